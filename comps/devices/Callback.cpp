/*
 * Binds an optional library's functions by name, and separately measures how busy the audio
 * threads are. Enter and Leave add busy milliseconds to a shared meter, and a 100 ms timer tick
 * turns them into the smoothed figure that is shown. The meter must be installed and started
 * before Enter counts anything.
 */
#include "Callback.h"

#include <memory>

#include "MMDSound.h"
#include "win/Library.h"
#include "winmm/MMTimer.h"

HMODULE CallbackLibrary = nullptr;
bool CallbackBound = false;
const char* CallbackLibraryName = "callback";
TSBInit SBInit = nullptr;
TSBRelease SBRelease = nullptr;
TSBPlay SBPlay = nullptr;
TSBStop SBStop = nullptr;
TSBSetPosition SBSetPosition = nullptr;
TSBSetFrequency SBSetFrequency = nullptr;
TSBAdjustSpeed SBAdjustSpeed = nullptr;

namespace {

template <class T>
void Bind(T& Proc, const char* Name) {
  // A name the library lacks leaves its pointer null, so each pointer needs its own check before a
  // call.
  Proc = reinterpret_cast<T>(GetProcAddress(CallbackLibrary, Name));
}

// The meter's fields are atomics: the tick may take a busy section half counted (the
// next tick makes up for it), but never reads a torn value.
struct TLoadMeter {
  TMMTimerClient* Client = nullptr;
  std::atomic<int32_t> StartCount{0};
  std::atomic<int32_t> Busy{0};
  std::atomic<DWORD> EnterTime{0};
  // Shared by all threads, so overlapping sections count once.
  std::atomic<int32_t> Nesting{0};
  std::atomic<float> Smoothed{0};
  std::atomic<int32_t> Shown{0};
};

std::atomic<TLoadMeter*> Meter{nullptr};

void MeterTick(TMMTimerClient*, void* Owner) {
  auto* M = static_cast<TLoadMeter*>(Owner);
  if (M->StartCount.load() <= 0) return;
  if (M->Nesting.load() > 0) {
    const DWORD Now = timeGetTime();
    // Charges an open section up to now and restarts its clock, so that Leave adds just the
    // remainder.
    M->Busy += int32_t(Now - M->EnterTime.exchange(Now));
  }
  // Milliseconds per 100 ms tick are percent. With 50 busy in each tick, the first gives 5.05
  // (shown 5) and the value settles at 50.5; the 0.05 makes up for the truncation below.
  const float S = float(M->Busy.exchange(0)) * 0.1f + M->Smoothed.load() * 0.9f + 0.05f;
  M->Smoothed = S;
  M->Shown = int32_t(S);
}

}  // namespace

void CallbackLoad() {
  if (CallbackBound) return;
  const UINT Old = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
  CallbackLibrary = LoadLibrary(CallbackLibraryName);
  SetErrorMode(Old);
  // CallbackBound stays false here, so a later call tries again.
  if (!CallbackLibrary) return;
  Bind(SBInit, "SBInit");
  Bind(SBRelease, "SBRelease");
  Bind(SBPlay, "SBPlay");
  Bind(SBStop, "SBStop");
  Bind(SBSetPosition, "SBSetPosition");
  Bind(SBSetFrequency, "SBSetFrequency");
  Bind(SBAdjustSpeed, "SBAdjustSpeed");
  CallbackBound = true;
}

void CPULoadStart() {
  TLoadMeter* M = Meter.load();
  if (!M) return;
  if (M->StartCount++ == 0) {
    M->Busy = 0;
    M->Nesting = 0;
    M->Smoothed = 0;
    M->Shown = 0;
    M->Client = MMTimerAddClient(100, 0, &MeterTick, M);
  }
}

void CPULoadStop() {
  TLoadMeter* M = Meter.load();
  if (!M || M->StartCount.load() <= 0) return;
  // Starts and stops pair up, and the last stop takes the timer client away.
  if (--M->StartCount == 0) {
    MMTimerRemoveClient(M->Client);
    M->Client = nullptr;
  }
}

void CPULoadEnter() {
  TLoadMeter* M = Meter.load();
  if (!M || M->StartCount.load() <= 0) return;
  if (M->Nesting++ == 0) M->EnterTime = timeGetTime();
}

void CPULoadLeave() {
  TLoadMeter* M = Meter.load();
  if (!M || M->StartCount.load() <= 0) return;
  if (--M->Nesting == 0) M->Busy += int32_t(timeGetTime() - M->EnterTime.load());
}

void CPULoadInstallMeter(bool Install) {
  if (Install) {
    if (!Meter.load()) Meter = new TLoadMeter;
    return;
  }
  TLoadMeter* M = Meter.exchange(nullptr);
  if (!M) return;
  if (M->Client) MMTimerRemoveClient(M->Client);
  delete M;
}

int32_t CPULoadShown() {
  TLoadMeter* M = Meter.load();
  return M ? M->Shown.load() : 0;
}
