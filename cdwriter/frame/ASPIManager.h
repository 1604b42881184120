#pragma once
// The SCSI manager: loads the ASPI layer by name, asks each host adapter who it is,
// scans its targets and LUNs, lets the device factory build one object per unit that
// answers INQUIRY, keeps them until shutdown and finds them again. It owns the trace
// file "ASPI.LOG" in the user's data folder, opened anew at every start-up.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/ASPIDevice.h"

// One host adapter with the units found on it, in scan order.
class ASPIHostAdapter {
 public:
  ASPIHostAdapter(uint8_t Number, const SRB_HAInquiry& Inquiry);
  ~ASPIHostAdapter();

  void ScanDevices(bool ScanAllLUNs, bool ScanWideTargets);
  void FreeDevices();
  // The device factory (models/DeviceFactory.cpp): the object for a unit whose INQUIRY
  // answered, or null when the unit gets none.
  std::unique_ptr<ASPIDevice> CreateDevice(uint8_t Target, uint8_t Lun, const uint8_t Inquiry[36]);

  std::vector<std::unique_ptr<ASPIDevice>> Devices;
  std::string ManagerId;
  std::string AdapterId;
  uint8_t AdapterNumber = 0;
  uint8_t OwnScsiId = 0;
  uint8_t MaximumTargets = 0;
  uint32_t MaximumTransferLength = 0;
  uint16_t AlignmentMask = 0;
  uint32_t ResidualSupported = 0;
};

// The ASPI layer's entry points.
using TGetASPI32SupportInfo = DWORD (*)();
using TSendASPI32Command = DWORD (*)(void* Srb);
using TRegisterASPI32Client = BOOL (*)(uintptr_t Value);

// The manager state: one per loaded library.
struct TASPIManager {
  HMODULE Module = nullptr;
  TGetASPI32SupportInfo GetSupportInfo = nullptr;
  TSendASPI32Command SendCommand = nullptr;
  TRegisterASPI32Client RegisterClient = nullptr;
  DWORD PlatformId = 0;
  uint8_t AdapterCount = 0;
  // One slot per adapter number; null when the inquiry of that adapter failed.
  std::vector<std::unique_ptr<ASPIHostAdapter>> Adapters;
  uint32_t TransferLimit = 0;
  std::FILE* Trace = nullptr;
};
TASPIManager& ASPIManager();

// The start-up export's body: raises -1 with the cause as secondary when RaiseErrors.
// LibraryName is for tests; the export gives none.
int32_t ASPIStartup(bool ScanAllLUNs, bool ScanWideTargets, bool RaiseErrors, const char* LibraryName = nullptr);
// Library null: the platform's names ("WNASPINT" on the NT family, else "WNASPI9X",
// then "WNASPI32"). 1 or a code.
int32_t ASPIInit(const char* LibraryName, uint32_t TransferLimit, bool ScanAllLUNs, bool ScanWideTargets,
                 bool OpenTrace);
int32_t ASPILoadManager(const char* LibraryName);
void ASPIScanAdapters(bool ScanAllLUNs, bool ScanWideTargets);
bool ASPIHostAdapterInquiry(uint8_t Adapter, SRB_HAInquiry& Out);
// The get-device-type request: type and the byte after it; type 31 and 0 on failure.
bool ASPIGetDeviceType(uint8_t Adapter, uint8_t Target, uint8_t Lun, uint8_t& Type, uint8_t& NextByte);
// The first device whose product id (when one is given) equals ProductId ignoring case,
// whose address matches (adapter 255: any), and whose type bit is in TypeMask.
ASPIDevice* ASPIFindDevice(uint32_t TypeMask, uint8_t Adapter, uint8_t Target, uint8_t Lun, const char* ProductId);
// Destroys every device, unloads the layer and closes the trace: 0, or the result of
// closing the trace file.
int32_t ASPIShutdown();
// Sends an SRB through the loaded layer; SS_NO_ASPI when none is loaded.
DWORD ASPISendCommand(void* Srb);
// The trace file's path: "ASPI.LOG" in the user's data folder.
std::string ASPITracePath();
