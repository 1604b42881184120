#pragma once
// What the user's processes share: the runtime folder, names of kernel objects, global
// atoms, registered window messages, and the top-level windows of every process.
//
// The runtime folder is $MM_RUNTIME_DIR, else $XDG_RUNTIME_DIR/tollimar, else a folder
// of the user's own under the temporary folder; it is made with mode 0700 and refused
// when another user owns it. Names live there as lock files: a process holding a
// handle of a name holds a lock on its file, so a name disappears with its last handle,
// also when a process dies. Waiting on a named object across processes is not offered:
// a named object is shared by name within a process, and only its existence is seen by
// the other processes.
//
// Each process that has a top-level window serves its windows on a UNIX-domain socket
// in the runtime folder and accepts only peers of its own user. Windows of another
// process have handles of their own here (IsRemoteWindow); EnumWindows and FindWindow
// list them after the process's own, GetClassName, GetWindowText and IsIconic answer
// for them, PostMessage and SendMessage reach them (a send waits for the receiver, and
// the sender meanwhile handles what is sent to it), SetForegroundWindow asks their
// process to raise them.
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"

using ATOM = WORD;

// "" when there is none that is safe to use.
std::string RuntimeFolder();
// A folder of the user's own in the temporary folder ($TMPDIR, else /tmp), named
// "<Name>-<user id>": made with access for the user alone, refused when it is a link or
// another user's. "" when there is none that is safe to use.
std::string PrivateTempFolder(const std::string& Name);

// A name held by this process: true when no other holder existed (this process is the
// first), false when one did. The lock file stays; the lock goes with Release.
class TNameLock {
 public:
  TNameLock() = default;
  ~TNameLock() { Release(); }
  TNameLock(const TNameLock&) = delete;
  TNameLock& operator=(const TNameLock&) = delete;
  // Kind keeps the names of events, mutexes and semaphores apart.
  bool Acquire(const std::string& Kind, const std::string& Name);
  void Release();
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

// Global atoms shared by the user's processes: names of at most 255 characters (a
// longer name is refused: 0), compared without case, reference counted.
ATOM GlobalAddAtom(LPCSTR lpString);
ATOM GlobalFindAtom(LPCSTR lpString);
ATOM GlobalDeleteAtom(ATOM nAtom);
UINT GlobalGetAtomName(ATOM nAtom, LPSTR lpBuffer, int nSize);
UINT GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize);
ATOM GlobalAddAtomA(LPCSTR lpString);
ATOM GlobalFindAtomA(LPCSTR lpString);

// The number of a registered message, the same in every process of the user; 0 when
// the shared table cannot be used (the caller then numbers the name itself).
UINT SharedWindowMessage(const std::string& Name);

// Windows of other processes.
bool IsRemoteWindow(HWND Window);
struct TRemoteWindow {
  HWND Handle;
  std::string ClassName;
  std::string Text;
  bool Iconic;
};
// The top-level windows of the user's other processes.
std::vector<TRemoteWindow> RemoteTopLevelWindows();
bool RemoteWindowInfo(HWND Window, TRemoteWindow& Info);
BOOL RemotePostMessage(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam);
bool RemoteSendMessage(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result);
BOOL RemoteSetForegroundWindow(HWND Window);
// Starts serving this process's windows (once; the platform calls it when the first
// top-level window is made).
void EnsureWindowService();
