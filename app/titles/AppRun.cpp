/*
 * Lets the first copy of the program hold a semaphore while a later copy finds the first one's
 * window, restores it and exits. CheckRunningInstance tries CreateMarker, then turns to
 * WaitForInstanceWindow, which repeats both the window search and the marker attempt. Marker stays
 * open, so the name exists as long as this process does.
 */
#include "AppRun.h"

#include <cstdlib>

#include "base/Clock.h"
#include "base/Handles.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "vcl/Forms.h"
#include "win/Sync.h"
#include "win/Windows.h"

std::function<void()> EndThisInstance = [] { std::exit(0); };

namespace {

HANDLE Marker = nullptr;

std::string Title() { return Utf8Copy(Application->Title(), 1, 255); }

// The semaphore named by the title; true when this copy is the first.
bool CreateMarker() {
  HANDLE handle = CreateSemaphore(nullptr, 0, 1, Title().c_str());
  // Without a semaphore nothing can be told about other copies, so this one runs.
  if (!handle) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    Marker = handle;
    return true;
  }
  // Left open, this handle would keep the name alive after the other copy ended.
  CloseHandle(handle);
  return false;
}

HWND FindOtherCopy() {
  HWND found = nullptr;
  EnumWindows(FindInstanceWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

BOOL FindInstanceWindow(HWND Window, LPARAM Data) {
  // This copy's own window has the same class and title.
  if (Window == Application->Handle()) return TRUE;
  char className[256] = {};
  GetClassName(Window, className, sizeof className);
  if (!SameText(className, "TApplication")) return TRUE;
  if (!AnsiSameText(GetWindowText(Window), Title())) return TRUE;
  *reinterpret_cast<HWND*>(Data) = Window;
  return FALSE;
}

HWND WaitForInstanceWindow(const std::function<HWND()>& Find) {
  HWND window = Find();
  // The other copy may still be starting: look again for a while.
  DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps to zero.
  while (!window && GetTickCount() - start < InstanceWaitMs) {
    Sleep(InstanceRetryMs);
    if (CreateMarker()) return nullptr;  // the other copy ended: this one is the first
    window = Find();
  }
  return window;
}

void CheckRunningInstance(const TInstanceHandOver& HandOver) {
  if (CreateMarker()) return;
  HWND other = WaitForInstanceWindow(FindOtherCopy);
  if (!other) return;
  char className[256] = {};
  GetClassName(other, className, sizeof className);
  if (std::string(className) != "TApplication" && !(GetWindowText(other) == Title() && IsIconic(other))) return;
  PostMessage(other, WM_SYSCOMMAND, SC_RESTORE, 0);
  SetForegroundWindow(other);
  if (HandOver && !HandOver()) return;
  EndThisInstance();
}
