#include "MMLTimer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "MMHTimer.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "win/Messages.h"
#include "win/Resources.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMLongTimer, P) {
  P.Boolean("Enabled", &TMMLongTimer::Enabled, &TMMLongTimer::SetEnabled).Default(1);
  P.Integer("Interval", &TMMLongTimer::Interval, &TMMLongTimer::SetInterval).Default(1);
}

namespace {

const char* const LongTimerClass = "TMMLongTimerWindow";

struct TTickSource {
  UINT TimerID = 0;
  int32_t Count = 0;  // registered timers
  HWND Handle = nullptr;
  std::vector<TMMLongTimer*> List;
};

// Made and freed on the main thread; the tick callback gets it as its user word.
TTickSource* GSource = nullptr;

// Guards the list, the shared timer id and the timers' fields that the tick callback
// reads. Never held while the multimedia timer is killed (its callback takes it) or
// while a window is made, destroyed or handled.
std::mutex& SourceLock() {
  static std::mutex* Lock = new std::mutex;
  return *Lock;
}

LRESULT LongTimerWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

}  // namespace

// The pieces of a long timer that the tick source reaches.
struct TLongTimerAccess {
  // Under the source lock, on the multimedia timer's thread: true when the timer is due.
  static bool Count(TMMLongTimer* Timer) {
    if (Timer->FInterval == 0 || !Timer->FEnabled || !Timer->FOnTimer) return false;
    if (++Timer->FCount != Timer->FInterval) return false;
    Timer->FCount = 0;
    return true;
  }
  static void Fire(TMMLongTimer* Timer) { Timer->FireTimer(); }
};

namespace {

void LongTimerCallback(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  auto* Source = reinterpret_cast<TTickSource*>(dwUser);
  std::lock_guard<std::mutex> Guard(SourceLock());
  for (TMMLongTimer* Timer : Source->List)
    if (TLongTimerAccess::Count(Timer))
      PostMessage(Source->Handle, MM_TIMER, WPARAM(uTimerID), reinterpret_cast<LPARAM>(Timer));
}

LRESULT LongTimerWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TTickSource* Source = GSource;
  if (!Source) return 0;
  if (Msg != MM_TIMER) return DefWindowProc(hWnd, Msg, wParam, lParam);
  TMMLongTimer* Timer = nullptr;
  {
    std::lock_guard<std::mutex> Guard(SourceLock());
    auto* Candidate = reinterpret_cast<TMMLongTimer*>(lParam);
    // A timer freed while its tick was queued is no longer listed.
    if (wParam == WPARAM(Source->TimerID) && !Source->List.empty() &&
        std::find(Source->List.begin(), Source->List.end(), Candidate) != Source->List.end())
      Timer = Candidate;
  }
  if (Timer) {
    try {
      TLongTimerAccess::Fire(Timer);
    } catch (std::exception&) {
      Application->HandleException(Timer);
    }
  }
  return 0;
}

HWND CreateLongTimerWindow() {
  WNDCLASS Existing{};
  const bool Registered = GetClassInfo(HInstance(), LongTimerClass, &Existing);
  if (!Registered || Existing.lpfnWndProc != LongTimerWndProc) {
    if (Registered) UnregisterClass(LongTimerClass, HInstance());
    WNDCLASS Class{};
    Class.lpfnWndProc = LongTimerWndProc;
    Class.hInstance = HInstance();
    Class.lpszClassName = LongTimerClass;
    RegisterClass(&Class);
  }
  return CreateWindowEx(0, LongTimerClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, HInstance(), nullptr);
}

void SetTickSourceRunning(TTickSource* Source, bool Run) {
  UINT Running;
  {
    std::lock_guard<std::mutex> Guard(SourceLock());
    Running = Source->TimerID;
    Source->TimerID = 0;
  }
  if (Running) timeKillEvent(Running);
  if (!Run) return;
  const UINT Id = timeSetEvent(1000, 1000, LongTimerCallback, reinterpret_cast<DWORD_PTR>(Source), TIME_PERIODIC);
  if (Id == 0) throw EOutOfResources("Not enough timers available");
  std::lock_guard<std::mutex> Guard(SourceLock());
  Source->TimerID = Id;
}

void FreeTickSource() {
  TTickSource* Source = GSource;
  SetTickSourceRunning(Source, false);
  if (Source->Handle) DestroyWindow(Source->Handle);
  GSource = nullptr;
  delete Source;
}

}  // namespace

// ---------------------------------------------------------------------------------
// TMMLongTimer

TMMLongTimer::TMMLongTimer(TComponent* AOwner) : TMMNonVisualComponent(AOwner) { AddToTickSource(); }

TMMLongTimer::~TMMLongTimer() { SetEnabled(false); }

void TMMLongTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  {
    std::lock_guard<std::mutex> Guard(SourceLock());
    FEnabled = Value;
    FCount = 0;
  }
  if (Value)
    AddToTickSource();
  else
    RemoveFromTickSource();
}

void TMMLongTimer::SetInterval(int32_t Value) {
  if (Value == FInterval) return;
  std::lock_guard<std::mutex> Guard(SourceLock());
  FInterval = Value;
  FCount = 0;
}

void TMMLongTimer::SetOnTimer(TNotifyEvent Value) {
  std::lock_guard<std::mutex> Guard(SourceLock());
  FOnTimer = Value;
  FCount = 0;
}

void TMMLongTimer::FireTimer() {
  if (FOnTimer) FOnTimer(this);
}

void TMMLongTimer::AddToTickSource() {
  if (!GSource) {
    // Listed before the window is made: the window procedure answers nothing without it.
    GSource = new TTickSource;
    GSource->Handle = CreateLongTimerWindow();
    try {
      SetTickSourceRunning(GSource, true);
    } catch (...) {
      FreeTickSource();
      throw;
    }
  }
  std::lock_guard<std::mutex> Guard(SourceLock());
  auto& List = GSource->List;
  if (std::find(List.begin(), List.end(), this) == List.end()) {
    List.push_back(this);
    ++GSource->Count;
  }
}

void TMMLongTimer::RemoveFromTickSource() {
  if (!GSource) return;
  bool Last;
  {
    std::lock_guard<std::mutex> Guard(SourceLock());
    auto& List = GSource->List;
    auto It = std::remove(List.begin(), List.end(), this);
    if (It != List.end()) {
      List.erase(It, List.end());
      --GSource->Count;
    }
    Last = GSource->Count <= 0;
  }
  if (Last) FreeTickSource();
}
