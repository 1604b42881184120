/*
 * Each request becomes one line of text in a process-wide list guarded by RequestLock, so several
 * threads may ask, read and clear at once.
 */
#include "win/SystemChanges.h"

#include <mutex>

#include "win/Log.h"

namespace {

std::mutex RequestLock;
// The list is built on first use. Callers hold RequestLock for as long as they use the reference.
std::vector<std::string>& Requests() {
  static std::vector<std::string> List;
  return List;
}

void Record(const std::string& Request) {
  LogMessage("System change asked (not made here): " + Request);
  std::lock_guard<std::mutex> Guard(RequestLock);
  Requests().push_back(Request);
}

}  // namespace

BOOL ExitWindowsEx(UINT Flags, DWORD) {
  Record("ExitWindowsEx " + std::to_string(Flags));
  return TRUE;
}

bool EnableShutdownPrivilege() {
  Record("EnableShutdownPrivilege");
  return true;
}

int32_t ChangeDisplayMode(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  // Only three zeros mean restore: 0, 0, 16 is recorded as "ChangeDisplaySettings 0x0x16".
  if (Width == 0 && Height == 0 && BitsPerPixel == 0)
    Record("ChangeDisplaySettings restore");
  else
    Record("ChangeDisplaySettings " + std::to_string(Width) + "x" + std::to_string(Height) + "x" +
           std::to_string(BitsPerPixel));
  return DISP_CHANGE_SUCCESSFUL;
}

std::vector<std::string> SystemChangeRequests() {
  std::lock_guard<std::mutex> Guard(RequestLock);
  return Requests();
}

void ClearSystemChangeRequests() {
  std::lock_guard<std::mutex> Guard(RequestLock);
  Requests().clear();
}
