#pragma once
// The kernel emulation's parts that its files share. Not for the system's code.
#include <string>
#include <utility>
#include <vector>

#include "ntkernel/Wdm.h"

namespace mmkernel {

// Raises the calling thread's interrupt level for its lifetime.
class TIrqlScope {
 public:
  explicit TIrqlScope(KIRQL Level);
  ~TIrqlScope();
  TIrqlScope(const TIrqlScope&) = delete;
  TIrqlScope& operator=(const TIrqlScope&) = delete;

 private:
  KIRQL FOld = PASSIVE_LEVEL;
};

// A line in the platform's log.
void NtkReport(const std::string& Text);

// The registry path of the device-interface classes' keys, "DeviceClasses" in
// "\Registry\Machine\System\CurrentControlSet\Control".
extern const char* const DeviceClassesPath;
std::string GuidKeyName(const GUID& G);

// The instance path of a root-enumerated device ("ROOT\SIMGSIF\0000"), "" for another.
std::string InstancePathOf(DEVICE_OBJECT* Pdo);

// Writes a REG_DWORD into "Control" or "Device Parameters" of an interface, its keys opened
// level by level through the observed services as the system opens them.
bool WriteInterfaceValue(const std::string& Link, const char* Key, const char* Name, ULONG Value);
// Forgets an interface of a device that is gone.
void ForgetInterface(const std::string& Link);

// The kernel-streaming stand-in's filters of an interface class: each one's link as a driver
// sees it ("\??\...") and its "Device Parameters" key under HKLM.
std::vector<std::pair<std::string, std::string>> KsInterfaceLinks(const GUID& Class);
// A kernel handle over a user-side device handle (which it closes with itself).
HANDLE WrapDeviceHandle(HANDLE DeviceHandle);

// The simulated cards start after the first driver's start request, and end with the kernel.
void GsifCardsKernelStarted();
void GsifCardsShutdown();

// The DPC and worker threads, made before a driver needs them (so that no thread is made
// at DISPATCH_LEVEL).
void StartKernelThreads();

}  // namespace mmkernel
