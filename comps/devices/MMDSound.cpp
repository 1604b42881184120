/*
 * Resolves DirectSound entry points at run time, turns result codes into texts and exceptions, and
 * drives a linked list of clients from a single periodic timer. The entry points stay null until
 * MMDSoundLoad succeeds and are null again after MMDSoundFree. The first client added starts the
 * timer, each tick walks the list and credits time to clients that are not paused, and removing
 * the last client stops it.
 */
#include "MMDSound.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "win/Library.h"
#include "winmm/MMTimer.h"

HMODULE DSoundLibrary = nullptr;
bool DSoundBound = false;
const char* DSoundLibraryName = "DSOUND.DLL";
TDirectSoundCreate DirectSoundCreate = nullptr;
TDirectSoundEnumerateA DirectSoundEnumerateA = nullptr;
TDirectSoundEnumerateW DirectSoundEnumerateW = nullptr;
TDirectSoundCaptureCreate DirectSoundCaptureCreate = nullptr;
TDirectSoundEnumerateA DirectSoundCaptureEnumerateA = nullptr;
TDirectSoundEnumerateW DirectSoundCaptureEnumerateW = nullptr;
TDirectSoundEnumerateA DirectSoundEnumerate = nullptr;
TDirectSoundEnumerateA DirectSoundCaptureEnumerate = nullptr;

namespace {

template <class T>
void Bind(T& Proc, const char* Name) {
  // A name the library does not export leaves its pointer null, and MMDSoundLoad still returns
  // true.
  Proc = reinterpret_cast<T>(GetProcAddress(DSoundLibrary, Name));
}

}  // namespace

bool MMDSoundLoad() {
  if (DSoundBound) return true;
  const UINT Old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  DSoundLibrary = LoadLibrary(DSoundLibraryName);
  // Restored before the result is tested, so a failed load also leaves the process's error mode as
  // it was.
  SetErrorMode(Old);
  if (!DSoundLibrary) return false;
  DSoundBound = true;
  Bind(DirectSoundCreate, "DirectSoundCreate");
  Bind(DirectSoundEnumerateA, "DirectSoundEnumerateA");
  Bind(DirectSoundEnumerateW, "DirectSoundEnumerateW");
  Bind(DirectSoundCaptureCreate, "DirectSoundCaptureCreate");
  Bind(DirectSoundCaptureEnumerateA, "DirectSoundCaptureEnumerateA");
  Bind(DirectSoundCaptureEnumerateW, "DirectSoundCaptureEnumerateW");
  DirectSoundEnumerate = DirectSoundEnumerateA;
  DirectSoundCaptureEnumerate = DirectSoundCaptureEnumerateA;
  return true;
}

void MMDSoundFree() {
  // Clearing the flag and the pointers afterwards lets a later MMDSoundLoad bind afresh.
  if (DSoundLibrary) FreeLibrary(DSoundLibrary);
  DSoundLibrary = nullptr;
  DSoundBound = false;
  DirectSoundCreate = nullptr;
  DirectSoundEnumerateA = DirectSoundEnumerate = nullptr;
  DirectSoundEnumerateW = nullptr;
  DirectSoundCaptureCreate = nullptr;
  DirectSoundCaptureEnumerateA = DirectSoundCaptureEnumerate = nullptr;
  DirectSoundCaptureEnumerateW = nullptr;
}

std::string DSErrorText(HRESULT Code) {
  // HRESULT is signed and failure codes are negative; the cast lets them match the unsigned
  // hexadecimal labels.
  switch (uint32_t(Code)) {
    case 0x80004001: return "Unsupported";
    case 0x80004005: return "Undetermined error";
    case 0x80040110: return "Object does not support aggregation";
    case 0x8007000E: return "Out of memory";
    case 0x80070057: return "Invalid parameter";
    case 0x8878000A: return "Another caller already allocated resources";
    case 0x8878001E: return "Requested control unavailable";
    case 0x88780032: return "Invalid call for current object's state";
    case 0x88780046: return "Priority not enough for success";
    case 0x88780064: return "Bad format";
    case 0x88780078: return "No driver";
    case 0x88780082: return "Object already initialized";
    case 0x88780096: return "Buffer lost";
    case 0x887800A0: return "Other app has a higher priority level";
    case 0x887800AA: return "Initialize has not been called";
    default: return "Unknown error code";
  }
}

EDirectSoundError::EDirectSoundError(HRESULT Code) : EDSMixError(DSErrorText(Code)), FCode(Code) {}

void DSCheck(HRESULT Result) {
  // Success codes other than 0, such as S_FALSE (1), raise too.
  if (Result != 0) throw EDirectSoundError(Result);
}

// ---------------------------------------------------------------------------------
// The timer service. Its lock lives as long as the unit, and the list, the count and the
// timer id change only under it; the timer is killed outside it, because timeKillEvent
// waits for a running tick, whose callbacks take the lock.

namespace {

// Recursive because callbacks run with it held and may call MMTimerSetInterval, MMTimerDisable or
// MMTimerEnable on the same thread.
std::recursive_mutex TimerLock;
UINT TimerId = 0;
TMMTimerClient* Clients = nullptr;
int32_t ClientCount = 0;
std::atomic<int32_t> Reentry{0};

void TimerTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  // A tick that arrives while another is still running does nothing, so its 25 ms are credited to
  // no client.
  if (++Reentry == 1) {
    std::lock_guard<std::recursive_mutex> G(TimerLock);
    for (TMMTimerClient* C = Clients; C;) {
      TMMTimerClient* Next = C->Next;
      if (C->PauseCount == 0) {
        C->Elapsed += 25;
        // Intervals round up to whole ticks: with 60, Elapsed goes 25, 50, 75 and the callback
        // runs on the third tick. The surplus 15 is dropped, so the period is 75 ms.
        if (C->Elapsed >= C->Interval) {
          C->Elapsed = 0;
          if (C->Callback) C->Callback(C, C->Owner);
        }
      }
      C = Next;
    }
  }
  --Reentry;
}

// Compares addresses without reading through Client, so a pointer that is no longer in the list is
// not dereferenced. The caller must hold TimerLock.
bool Listed(TMMTimerClient* Client) {
  for (TMMTimerClient* C = Clients; C; C = C->Next)
    if (C == Client) return true;
  return false;
}

}  // namespace

TMMTimerClient* MMTimerAddClient(int32_t Interval, int32_t PauseCount, TMMTimerProc Callback, void* Owner) {
  std::lock_guard<std::recursive_mutex> G(TimerLock);
  if (ClientCount == 0) {
    timeBeginPeriod(25);
    TimerId = timeSetEvent(25, 0, &TimerTick, 0, TIME_PERIODIC);
    // Nothing has been counted or linked yet, so undoing the period request is enough and the next
    // call tries again.
    if (TimerId == 0) {
      timeEndPeriod(25);
      return nullptr;
    }
  }
  ++ClientCount;
  // A PauseCount of 1 creates a client that stays silent until one MMTimerEnable. Appending at the
  // tail makes callbacks run in the order clients were added.
  auto* Client = new TMMTimerClient{std::max(Interval, 25), Owner, Callback, PauseCount, 0, nullptr};
  TMMTimerClient** Tail = &Clients;
  while (*Tail) Tail = &(*Tail)->Next;
  *Tail = Client;
  return Client;
}

void MMTimerSetInterval(TMMTimerClient* Client, int32_t Interval) {
  std::lock_guard<std::recursive_mutex> G(TimerLock);
  if (!Client || !Listed(Client)) return;
  Client->Interval = std::max(Interval, 25);
  // The new interval is counted in full from here.
  Client->Elapsed = 0;
}

void MMTimerDisable(TMMTimerClient* Client) {
  std::lock_guard<std::recursive_mutex> G(TimerLock);
  if (!Client || !Listed(Client)) return;
  ++Client->PauseCount;
  Client->Elapsed = 0;
}

void MMTimerEnable(TMMTimerClient* Client) {
  std::lock_guard<std::recursive_mutex> G(TimerLock);
  if (!Client || !Listed(Client)) return;
  // Two disables need two enables; a surplus enable is ignored rather than taking the count below
  // 0.
  if (Client->PauseCount > 0) --Client->PauseCount;
}

void MMTimerRemoveClient(TMMTimerClient* Client) {
  UINT Kill = 0;
  {
    std::lock_guard<std::recursive_mutex> G(TimerLock);
    if (!Client) return;
    TMMTimerClient** Link = &Clients;
    while (*Link && *Link != Client) Link = &(*Link)->Next;
    // A client not in the list leaves the count and the timer untouched.
    if (!*Link) return;
    *Link = Client->Next;
    delete Client;
    if (--ClientCount == 0) {
      // Taking the id and clearing it under the lock lets a client added before the kill below
      // start a timer of its own, while the kill still names the old one.
      Kill = TimerId;
      TimerId = 0;
    }
  }
  if (Kill) {
    timeKillEvent(Kill);
    // Balances the timeBeginPeriod made when this timer was started.
    timeEndPeriod(25);
  }
}

int32_t MMTimerClientCount() {
  std::lock_guard<std::recursive_mutex> G(TimerLock);
  return ClientCount;
}

bool MMTimerRunning() {
  std::lock_guard<std::recursive_mutex> G(TimerLock);
  return TimerId != 0;
}
