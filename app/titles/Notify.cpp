/*
 * Runs the exchange between workstations as short rounds of open, change and close on
 * "notify.dat", with the state shared through State(). OpenNotifyFile takes the lock and loads the
 * ini, and CloseNotifyFile writes it back and then releases the lock, so each successful open
 * needs its close. NotifyInit settles who is server and sets Active, without which the later
 * Notify calls do nothing. NotifyMarkChanged notes a change, NotifyArchiveChanged stamps it on the
 * server, and NotifyCheckUpdate finds the stamp on a client.
 */
#include "Notify.h"

#include <memory>

#include "Global.h"
#include "MMBigIni.h"
#include "TitleInfo.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "users.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Sync.h"
#include "win/SysInfo.h"

TNotifyCallbacks NotifyCallbacks;

namespace {

struct TNotifyState {
  std::string Path;
  std::string ComputerName;
  bool IsServer = true;
  bool Active = false;
  bool Busy = false;
  bool Changed = false;
  TDateTime LastUpdateSeen = 0;
  std::unique_ptr<TBigIniFile> Ini;
  HANDLE Lock = INVALID_HANDLE_VALUE;
};

TNotifyState& State() {
  static TNotifyState state;
  return state;
}

std::string LockPath() { return ChangeFileExt(State().Path, ".lck"); }

// The exclusive lock on the lock file beside "notify.dat", waiting at most 5 s.
bool AcquireLock() {
  TNotifyState& s = State();
  // The lock is not counted: a second call succeeds at once, and a single ReleaseLock gives it up.
  if (s.Lock != INVALID_HANDLE_VALUE) return true;
  // Opened with full sharing, so other workstations can open the file as well and the byte lock
  // alone decides who goes on.
  HANDLE file = CreateFile(LockPath().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD start = GetTickCount();
  while (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, nullptr)) {
    // An error other than a held lock ends the wait at once. The unsigned difference survives the
    // wrap of the tick count: from 0xFFFFFFF0 to 0x10 it gives 32 ms.
    if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount() - start >= DWORD(NotifyLockWaitMs)) {
      CloseHandle(file);
      LogMessage("Notify: the lock of " + State().Path + " could not be had");
      return false;
    }
    Sleep(20);
  }
  s.Lock = file;
  return true;
}

void ReleaseLock() {
  TNotifyState& s = State();
  if (s.Lock == INVALID_HANDLE_VALUE) return;
  UnlockFileEx(s.Lock, 0, 1, 0, nullptr);
  CloseHandle(s.Lock);
  s.Lock = INVALID_HANDLE_VALUE;
}

// Loads the file under the lock; false when it cannot be read.
bool LoadUnderLock() {
  TNotifyState& s = State();
  if (!AcquireLock()) return false;
  try {
    s.Ini = std::make_unique<TBigIniFile>(s.Path);
    return true;
  } catch (const Exception& e) {
    LogMessage("Notify: " + e.Message());
    s.Ini.reset();
    ReleaseLock();
    return false;
  }
}

void FreeUnderLock() {
  TNotifyState& s = State();
  if (s.Ini) {
    try {
      // After a failed write the ini is still marked as changed, so its destructor below tries
      // once more, still under the lock.
      s.Ini->UpdateFile();
    } catch (const Exception& e) {
      LogMessage("Notify: " + e.Message());
    }
    s.Ini.reset();
  }
  ReleaseLock();
}

bool CancelPressed() { return NotifyCallbacks.Cancelled && NotifyCallbacks.Cancelled(); }

void Pause() {
  if (NotifyCallbacks.ProcessMessages) NotifyCallbacks.ProcessMessages();
  Sleep(DWORD(NotifyPollMs));
}

std::string Stamp() { return DateTimeToStr(Now()); }

}  // namespace

// True means that s.Ini is loaded and the lock is held. With Wait set, a client, or a start with
// "N", first waits for the file and then for a decision about the server; Cancel closes the main
// window and gives false.
bool OpenNotifyFile(bool Wait) {
  TNotifyState& s = State();
  if (s.Ini) return true;
  bool switchN = HasCmdLineSwitch("N");
  bool cancelled = false;
  bool dialog = false;
  try {
    if (Wait && (!s.IsServer || switchN)) {
      dialog = !s.IsServer;
      if (dialog && NotifyCallbacks.Waiting) NotifyCallbacks.Waiting(true);
      while (!FileExists(s.Path) && !(cancelled = CancelPressed())) {
        if (switchN) {
          CreateDirPath(ExtractFilePath(s.Path));
          if (AcquireLock()) {
            // Looked up again under the lock: another workstation may have created and filled the
            // file since the loop's test, and it must not be emptied.
            if (!FileExists(s.Path)) ReplaceFileContents(s.Path.c_str(), "");
            ReleaseLock();
          }
        }
        Pause();
      }
      while (!cancelled) {
        if (LoadUnderLock()) {
          TStringList servers;
          s.Ini->ReadSection("Server", &servers);
          bool decided = false;
          if (!s.IsServer && switchN && servers.Count() == 0) {
            s.IsServer = true;
            decided = true;
          } else if (servers.Count() > 0) {
            s.IsServer = false;
            decided = true;
          }
          // The lock is given up between polls, as the server could not register itself otherwise.
          FreeUnderLock();
          if (decided) break;
        }
        if ((cancelled = CancelPressed())) break;
        Pause();
      }
      if (dialog && NotifyCallbacks.Waiting) NotifyCallbacks.Waiting(false);
      dialog = false;
      if (cancelled) {
        if (NotifyCallbacks.CloseMainWindow) NotifyCallbacks.CloseMainWindow();
        return false;
      }
    }
    CreateDirPath(ExtractFilePath(s.Path));
    return LoadUnderLock();
  } catch (...) {
    FreeUnderLock();
    if (dialog && NotifyCallbacks.Waiting) NotifyCallbacks.Waiting(false);
    return false;
  }
}

void CloseNotifyFile() { FreeUnderLock(); }

bool NotifyInit() {
  TNotifyState& s = State();
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetComputerName(name, &size)) return false;
  s.ComputerName = name;
  s.Path = IncludeTrailingPathDelimiter(DataPath) + "notify.dat";
  // A first assumption from the folder; OpenNotifyFile may change it, so UsersIsDataServer is set
  // after that call.
  s.IsServer = !IsRemotePath(DataPath);
  if (!OpenNotifyFile(true)) return false;
  if (s.IsServer) {
    // Clients and stamps left from an earlier run go when the server starts.
    s.Ini->EraseSection("Clients");
    s.Ini->EraseSection("Update");
    s.Ini->WriteString("Server", s.ComputerName, Stamp());
  } else {
    s.Ini->WriteString("Clients", s.ComputerName, Stamp());
  }
  UsersIsDataServer = s.IsServer;
  s.Active = true;
  s.Busy = false;
  s.Changed = false;
  s.LastUpdateSeen = 0;
  CloseNotifyFile();
  return true;
}

void NotifyDone(bool RemoveUpdate) {
  TNotifyState& s = State();
  if (!s.Active || !OpenNotifyFile(false)) return;
  s.Active = false;
  if (RemoveUpdate) s.Ini->DeleteKey("Update", s.ComputerName);
  s.Ini->DeleteKey(s.IsServer ? "Server" : "Clients", s.ComputerName);
  CloseNotifyFile();
}

void NotifyBeginChange() {
  // A flag, not a count: one NotifyEndChange ends any number of begins. Changes marked in between
  // are not noted.
  if (State().Active) State().Busy = true;
}

void NotifyEndChange() {
  if (State().Active) State().Busy = false;
}

void NotifyMarkChanged() {
  if (State().Active && !State().Busy) State().Changed = true;
}

void NotifyArchiveChanged() {
  TNotifyState& s = State();
  if (!s.Active || s.Busy || !s.Changed || !s.IsServer) return;
  if (!OpenNotifyFile(false)) return;
  s.Ini->WriteString("Update", s.ComputerName, Stamp());
  // Cleared after the file could be opened, so a failed open leaves the change to be stamped by
  // the next call.
  s.Changed = false;
  CloseNotifyFile();
}

bool NotifyCheckUpdate() {
  TNotifyState& s = State();
  if (!s.Active || s.IsServer) return false;
  if (!OpenNotifyFile(false)) return false;
  bool result = false;
  TStringList keys;
  s.Ini->ReadSection("Update", &keys);
  for (int32_t i = 0; i < keys.Count(); ++i) {
    std::string key = keys.Strings(i);
    if (SameText(key, s.ComputerName)) continue;
    TDateTime stamp;
    if (!TryStrToDateTime(s.Ini->ReadString("Update", key, ""), stamp)) break;
    if (stamp > s.LastUpdateSeen) {
      // Ends at the newest stamp read, so the next call reports just what is later. It starts at
      // 0, which lets a client's first check report a stamp already present.
      s.LastUpdateSeen = stamp;
      result = true;
    }
  }
  CloseNotifyFile();
  return result;
}
