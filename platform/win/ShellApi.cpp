/*
 * Hands documents to the desktop's opener, keeps the files of drops for the windows that receive
 * them, and logs program launches that are asked for but not made. A drop enters through MakeDrop,
 * is read by number through the DragQuery calls and stays in a process-wide table until DragFinish
 * removes it. The table and the launch log each have a mutex of their own, so their entry points
 * can be called from several threads.
 */
#include "win/ShellApi.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "win/Threads.h"
#include "win/Windows.h"

extern char** environ;

namespace {

HINSTANCE Result(intptr_t Code) { return reinterpret_cast<HINSTANCE>(Code); }

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR, int) {
  if (lpOperation && *lpOperation && strcasecmp(lpOperation, "open") != 0) return Result(SE_ERR_NOASSOC);
  if (!lpFile || !*lpFile) return Result(2);
  // Checked after the verb and the file name, so a refused call leaves no line in the record.
  if (const char* record = std::getenv("MM_SHELL_RECORD"); record && *record) {
    std::ofstream(record, std::ios::app) << (lpOperation ? lpOperation : "") << '\t' << lpFile << '\t'
                                         << (lpParameters ? lpParameters : "") << '\n';
    return Result(42);
  }
  pid_t child;
  const char* argv[] = {"xdg-open", lpFile, nullptr};
  // posix_spawnp looks the opener up in PATH and returns an error number, zero meaning it started.
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return Result(2);
  // The caller never waits for the desktop: the opener is reaped aside.
  StartDetachedThread([child] {
    int status = 0;
    // Without this wait the ended opener would stay a zombie; the id is captured by value because
    // the caller's frame may be gone by now.
    waitpid(child, &status, 0);
  });
  return Result(42);
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        int nShowCmd) {
  return ShellExecute(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd);
}

// ---------------------------------------------------------------------------------
// Files dropped on a window.

namespace {

struct TDrop {
  std::vector<std::string> Files;
  POINT Point{};
  bool InClient = true;
};

// Live drops by handle; a handle is a number, never an address, so a stale or forged one
// finds nothing.
struct TDrops {
  std::mutex Lock;
  std::map<uintptr_t, TDrop> Live;
  uintptr_t Next = 0x44520001;
};

TDrops& Drops() {
  // Never deleted, so threads still running while the process exits find the table intact.
  static auto* drops = new TDrops;
  return *drops;
}

// How many bytes of Text fit in Room without splitting a UTF-8 character.
size_t FitOnCharacter(const std::string& Text, size_t Room) {
  if (Text.size() <= Room) return Text.size();
  // Text[n] is the first byte left out; if it continues a character, the cut moves back to that
  // character's start. For "aé" (61 C3 A9) and Room 2, Text[2] is A9, so n becomes 1 and only "a"
  // is kept.
  size_t n = Room;
  // Back off over continuation bytes (at most three belong to one character).
  for (int i = 0; i < 3 && n > 0 && (uint8_t(Text[n]) & 0xC0) == 0x80; ++i) --n;
  return n;
}

}  // namespace

HDROP mmwindows::MakeDrop(std::vector<std::string> Files, POINT Point, bool InClient) {
  auto& drops = Drops();
  std::lock_guard<std::mutex> guard(drops.Lock);
  uintptr_t id = drops.Next++;
  drops.Live[id] = TDrop{std::move(Files), Point, InClient};
  return reinterpret_cast<HDROP>(id);
}

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  LONG ex = GetWindowLong(hWnd, GWL_EXSTYLE);
  SetWindowLong(hWnd, GWL_EXSTYLE, fAccept ? (ex | LONG(WS_EX_ACCEPTFILES)) : (ex & ~LONG(WS_EX_ACCEPTFILES)));
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  auto& drops = Drops();
  // Held until the copy is done, since name refers into the table and a DragFinish on another
  // thread could erase it.
  std::lock_guard<std::mutex> guard(drops.Lock);
  auto it = drops.Live.find(reinterpret_cast<uintptr_t>(hDrop));
  if (it == drops.Live.end()) return 0;
  const auto& files = it->second.Files;
  // Must come before the range check, which would refuse this index.
  if (iFile == 0xFFFFFFFFu) return UINT(files.size());
  if (iFile >= files.size()) return 0;
  const std::string& name = files[iFile];
  if (!lpszFile) return UINT(name.size());
  if (cch == 0) return 0;
  // One byte is kept for the zero, so a cch of 1 gives an empty string and the result 0.
  size_t n = FitOnCharacter(name, size_t(cch) - 1);
  std::memcpy(lpszFile, name.data(), n);
  lpszFile[n] = '\0';
  return UINT(n);
}

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  return DragQueryFile(hDrop, iFile, lpszFile, cch);
}

BOOL DragQueryPoint(HDROP hDrop, POINT* lppt) {
  auto& drops = Drops();
  std::lock_guard<std::mutex> guard(drops.Lock);
  auto it = drops.Live.find(reinterpret_cast<uintptr_t>(hDrop));
  // FALSE here leaves lppt untouched, while FALSE for a point outside the client area still fills
  // it in.
  if (it == drops.Live.end()) return FALSE;
  if (lppt) *lppt = it->second.Point;
  return it->second.InClient ? TRUE : FALSE;
}

void DragFinish(HDROP hDrop) {
  auto& drops = Drops();
  std::lock_guard<std::mutex> guard(drops.Lock);
  // Erasing an unknown handle does nothing, so finishing a drop twice is harmless.
  drops.Live.erase(reinterpret_cast<uintptr_t>(hDrop));
}

namespace {
std::mutex WinExecLock;
// Callers hold WinExecLock while they use the returned reference.
std::vector<std::string>& WinExecLog() {
  static std::vector<std::string> Log;
  return Log;
}
}  // namespace

UINT WinExec(LPCSTR lpCmdLine, UINT) {
  if (!lpCmdLine || !*lpCmdLine) return 2;
  std::lock_guard<std::mutex> Guard(WinExecLock);
  WinExecLog().push_back(lpCmdLine);
  return 33;
}

std::vector<std::string> WinExecRequests() {
  std::lock_guard<std::mutex> Guard(WinExecLock);
  // The copy is made before the guard is released, so the caller can read it without the lock.
  return WinExecLog();
}
