/*
 * Maps device names to the openers that device layers register, and carries control codes to the
 * opened objects. OpenDevicePath picks an opener, runs it and wraps the object it returns in a
 * handle; DeviceIoControl gets the object back from that handle and calls its Control. Both
 * registration lists sit behind one lock, and the requested access reaches the opener through a
 * thread-local value instead of a parameter.
 */
#include "win/Devices.h"

#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

#include "win/Sync.h"

namespace {

// Lock guards both lists. List holds one entry per prefix spelling; Forms only grows, and its
// first match in order of registration wins.
struct TNamespaces {
  std::mutex Lock;
  std::vector<std::pair<std::string, TDeviceOpener>> List;
  std::vector<std::pair<TDeviceNameMatch, TDeviceOpener>> Forms;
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
      // Registering the same prefix again replaces its opener. The spelling must be identical
      // here, although lookups ignore case.
      E.second = Open;
      return;
    }
  N.List.emplace_back(Prefix, Open);
}

void RegisterDeviceName(TDeviceNameMatch Matches, TDeviceOpener Open) {
  auto& N = Namespaces();
  std::lock_guard<std::mutex> Guard(N.Lock);
  N.Forms.emplace_back(Matches, Open);
}

namespace {

// The opener of a registered name form that accepts Path, else null.
TDeviceOpener FormOpener(const std::string& Path) {
  auto& N = Namespaces();
  std::lock_guard<std::mutex> Guard(N.Lock);
  // The matchers run with the lock held, and it is not recursive: a matcher must not register
  // names or look up paths itself.
  for (const auto& [Matches, Open] : N.Forms)
    if (Matches(Path)) return Open;
  return nullptr;
}

}  // namespace

bool IsDevicePath(const std::string& Path) {
  return Path.rfind("\\\\?\\", 0) == 0 || Path.rfind("\\\\.\\", 0) == 0 || FormOpener(Path);
}

BOOL TDeviceObject::Read(void*, DWORD, DWORD* Done, OVERLAPPED*) {
  if (Done) *Done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL TDeviceObject::Write(const void*, DWORD, DWORD* Done, OVERLAPPED*) {
  if (Done) *Done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

namespace {
thread_local DWORD OpenAccess = 0;
}  // namespace

DWORD DeviceOpenAccess() { return OpenAccess; }

HANDLE OpenDevicePath(const std::string& Path, DWORD DesiredAccess) {
  // A registered name form wins, then the longest prefix that matches: "\\.\" reaches the
  // kernel's names unless a more particular layer claims the path.
  TDeviceOpener Open = FormOpener(Path);
  size_t Longest = 0;
  if (!Open) {
    auto& N = Namespaces();
    std::lock_guard<std::mutex> Guard(N.Lock);
    // With "\\.\" and a longer prefix both matching, the longer one wins in whatever order they
    // were registered. At equal length the later entry wins.
    for (const auto& E : N.List)
      if (StartsWithNoCase(Path, E.first) && E.first.size() >= Longest) {
        Open = E.second;
        Longest = E.first.size();
      }
  }
  DWORD Error = ERROR_FILE_NOT_FOUND;
  // Set only around the opener's call, so DeviceOpenAccess gives 0 at other times. The lock is
  // released by now, and the opener may use the registration functions.
  OpenAccess = DesiredAccess;
  std::shared_ptr<TDeviceObject> Device = Open ? Open(Path, Error) : nullptr;
  OpenAccess = 0;
  if (!Device) {
    // An opener that fails but clears Error still yields a failure code.
    SetLastError(Error ? Error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return CreateHandle(std::move(Device));
}

BOOL DeviceIoControl(HANDLE Device, DWORD IoControlCode, LPVOID InBuffer, DWORD InBufferSize, LPVOID OutBuffer,
                     DWORD OutBufferSize, DWORD* BytesReturned, LPOVERLAPPED Overlapped) {
  auto Object = ReferenceHandleAs<TDeviceObject>(Device);
  if (!Object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null buffer is accepted only with size 0, so Control never gets a null pointer with a
  // length.
  if ((!InBuffer && InBufferSize) || (!OutBuffer && OutBufferSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD Returned = 0, Error = 0;
  const BOOL Ok = Object->Control(IoControlCode, InBuffer, InBufferSize, OutBuffer, OutBufferSize, Returned, Error);
  if (BytesReturned) *BytesReturned = Returned;
  if (Overlapped) {
    // The results are stored before the event is set, so a thread woken by it finds them complete.
    Overlapped->Internal = Ok ? 0 : Error;
    Overlapped->InternalHigh = Returned;
    if (Overlapped->hEvent) SetEvent(Overlapped->hEvent);
  }
  // Comes after SetEvent, so the caller sees the request's own outcome as the last error.
  SetLastError(Ok ? ERROR_SUCCESS : Error);
  return Ok;
}
