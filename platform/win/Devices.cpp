#include "win/Devices.h"

#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

#include "win/Sync.h"

namespace {

struct TNamespaces {
  std::mutex Lock;
  std::vector<std::pair<std::string, TDeviceOpener>> List;
};

TNamespaces& Namespaces() {
  static TNamespaces N;
  return N;
}

bool StartsWithNoCase(const std::string& S, const std::string& Prefix) {
  if (S.size() < Prefix.size()) return false;
  for (size_t I = 0; I < Prefix.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(S[I])) != std::tolower(static_cast<unsigned char>(Prefix[I])))
      return false;
  return true;
}

}  // namespace

void RegisterDeviceNamespace(const std::string& Prefix, TDeviceOpener Open) {
  auto& N = Namespaces();
  std::lock_guard<std::mutex> Guard(N.Lock);
  for (auto& E : N.List)
    if (E.first == Prefix) {
      E.second = Open;
      return;
    }
  N.List.emplace_back(Prefix, Open);
}

bool IsDevicePath(const std::string& Path) { return Path.rfind("\\\\?\\", 0) == 0 || Path.rfind("\\\\.\\", 0) == 0; }

namespace {
thread_local DWORD OpenAccess = 0;
}  // namespace

DWORD DeviceOpenAccess() { return OpenAccess; }

HANDLE OpenDevicePath(const std::string& Path, DWORD DesiredAccess) {
  // The longest prefix that matches wins: "\\.\" reaches the kernel's names unless a more
  // particular layer claims the path.
  TDeviceOpener Open = nullptr;
  size_t Longest = 0;
  {
    auto& N = Namespaces();
    std::lock_guard<std::mutex> Guard(N.Lock);
    for (const auto& E : N.List)
      if (StartsWithNoCase(Path, E.first) && E.first.size() >= Longest) {
        Open = E.second;
        Longest = E.first.size();
      }
  }
  DWORD Error = ERROR_FILE_NOT_FOUND;
  OpenAccess = DesiredAccess;
  std::shared_ptr<TDeviceObject> Device = Open ? Open(Path, Error) : nullptr;
  OpenAccess = 0;
  if (!Device) {
    SetLastError(Error ? Error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateHandle(std::move(Device));
}

BOOL DeviceIoControl(HANDLE Device, DWORD IoControlCode, LPVOID InBuffer, DWORD InBufferSize, LPVOID OutBuffer,
                     DWORD OutBufferSize, DWORD* BytesReturned, LPOVERLAPPED Overlapped) {
  auto Object = ReferenceHandleAs<TDeviceObject>(Device);
  if (!Object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((!InBuffer && InBufferSize) || (!OutBuffer && OutBufferSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD Returned = 0, Error = 0;
  const BOOL Ok = Object->Control(IoControlCode, InBuffer, InBufferSize, OutBuffer, OutBufferSize, Returned, Error);
  if (BytesReturned) *BytesReturned = Returned;
  if (Overlapped) {
    Overlapped->Internal = Ok ? 0 : Error;
    Overlapped->InternalHigh = Returned;
    if (Overlapped->hEvent) SetEvent(Overlapped->hEvent);
  }
  SetLastError(Ok ? ERROR_SUCCESS : Error);
  return Ok;
}
