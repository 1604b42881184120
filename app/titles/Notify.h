#pragma once
// Coordination of the workstations that share one data folder through "notify.dat" in
// it: the workstation whose data folder is local is the server, the others clients;
// each registers its computer name, and the server stamps every change of the archive
// so that clients notice that they must reload it.
//
// Every open-change-write of the file runs under an exclusive lock on "notify.lck"
// beside it (waiting at most 5 s), the file is written new and renamed, and stamps are
// date and time, so that a change after midnight is seen. A stamp of the old form (a
// time alone) still reads.
#include <functional>
#include <string>

#include "rtl/SysUtils.h"

struct TNotifyCallbacks {
  // Shows (true) or closes (false) the "Waiting for Server..." dialog.
  std::function<void(bool Show)> Waiting;
  // True once the user pressed Cancel in that dialog.
  std::function<bool()> Cancelled;
  std::function<void()> ProcessMessages;
  // Cancel while waiting: the main window closes and the program ends.
  std::function<void()> CloseMainWindow;
};
extern TNotifyCallbacks NotifyCallbacks;

inline constexpr const char* SWaitingForServer = "Waiting for Server...";
inline constexpr int32_t NotifyPollMs = 500;
inline constexpr int32_t NotifyLockWaitMs = 5000;

bool NotifyInit();
void NotifyDone(bool RemoveUpdate);
bool OpenNotifyFile(bool Wait);
void CloseNotifyFile();
void NotifyBeginChange();
void NotifyEndChange();
void NotifyMarkChanged();
void NotifyArchiveChanged();
bool NotifyCheckUpdate();
