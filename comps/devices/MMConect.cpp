/*
 * Copies passing audio into a private buffer as PCM and hands it block by block to the bound
 * displays. Started prepares the buffer or converter and posts a start notice, which the shared
 * window's procedure turns into HandleStart and so into joining a drive. FeedDisplays refills the
 * buffer and rearms the bound families, while TriggerDisplays, run by the shared loop, the timer
 * or FeedDisplays itself, walks each family's offset through it; both work under FLock. Stopped
 * leaves the drive before it frees the buffers, and notices are acted on only for connectors in
 * the shared list.
 */
#include "MMConect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "wave/MMPCMSup.h"
#include "win/Messages.h"
#include "win/Threads.h"
#include "winmm/MMTimer.h"

// Under VCL streaming a value equal to its Default is not written out, so each Default has to
// match the field's initialiser in the class. Speed, for instance, is 5000 in both places.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMConnector, P) {
  P.Object("Input", &TMMConnector::GetInput, &TMMConnector::SetInput);
  P.Object("Output", &TMMConnector::GetOutput, &TMMConnector::SetOutput);
  P.Boolean("Enabled", &TMMConnector::Enabled, &TMMConnector::SetEnabled).Default(1);
  P.Boolean("AutoConvert", &TMMConnector::AutoConvert, &TMMConnector::SetAutoConvert).Default(1);
  P.Boolean("AutoTrigger", &TMMConnector::AutoTrigger, &TMMConnector::SetAutoTrigger).Default(1);
  P.Boolean("Synchronize", &TMMConnector::Synchronize, &TMMConnector::SetSynchronize).Default(1);
  P.Integer("Speed", &TMMConnector::Speed, &TMMConnector::SetSpeed).Default(5000);
  P.Enum("TriggerMethod", &TMMConnector::TriggerMethod, &TMMConnector::SetTriggerMethod, {"tmMessage", "tmTimer"},
         "TMMTriggerMethod")
      .Default(tmMessage);
  P.Enum("TriggerMode", &TMMConnector::TriggerMode, &TMMConnector::SetTriggerMode,
         {"tmNone", "tmUpFlank", "tmDownFlank"}, "TMMTriggerMode")
      .Default(tmNone);
  P.Integer("TriggerLevel", &TMMConnector::TriggerLevel, &TMMConnector::SetTriggerLevel).Default(0);
  P.Boolean("RefreshOnStop", &TMMConnector::RefreshOnStop, &TMMConnector::SetRefreshOnStop).Default(1);
  P.Boolean("RealTime", &TMMConnector::RealTime, &TMMConnector::SetRealTime).Default(1);
  // Kept out of the stream because the flag lives in the shared unit: setting it through one
  // connector sets it for all.
  P.Boolean("EnterIdle", &TMMConnector::EnterIdle, &TMMConnector::SetEnterIdle).Stored(false);
}

// The connectors of the process and their shared window and loop; main thread only.
struct TConnectorUnit {
  std::vector<TMMConnector*> List;
  // Atomic because LoopTimer and TimerTrigger may read it off the main thread.
  std::atomic<HWND> Window{nullptr};
  // Counts the connectors that joined the message drive, not those registered; FInDrive keeps
  // joins and leaves balanced.
  int32_t MessageDriven = 0;
  int32_t Largest = 5000;
  bool EnterIdle = false;
  bool IdleInstalled = false;
  // One loop message circulates while message-driven connectors run: a second one would
  // only run the same pass again, and each start would add to the main thread's load.
  bool LoopQueued = false;
  bool InPump = false;

  struct TIdleHandler {
    // A false Done tells a VCL application to go on idling rather than wait for a message, so with
    // this handler installed HandleMessage in Loop does not block on an empty queue.
    void Idle(TObject*, bool& Done) { Done = false; }
  } Handler;

  bool Registered(TMMConnector* C) const { return std::find(List.begin(), List.end(), C) != List.end(); }

  void RecomputeSpeed() {
    Largest = 1;
    for (TMMConnector* C : List) Largest = std::max(Largest, C->FSpeed);
  }

  void InstallIdle(TMMConnector* C) {
    if (!C->FAutoTrigger.load() || C->FTriggerMethod.load() != tmMessage || !EnterIdle || IdleInstalled) return;
    // OnIdle holds a single handler, so one set by the program is left in place.
    if (Application->OnIdle) return;
    Application->OnIdle = TIdleEvent(&Handler, &TIdleHandler::Idle);
    IdleInstalled = true;
  }

  void RemoveIdle() {
    if (MessageDriven > 0 || !IdleInstalled) return;
    // Cleared only while it is still this handler; the program may have set its own since.
    if (Application->OnIdle == TIdleEvent(&Handler, &TIdleHandler::Idle)) Application->OnIdle = nullptr;
    IdleInstalled = false;
  }

  // The next loop message comes a millisecond later, from the multimedia timer: the
  // handler never posts to its own queue, so a loop that handles messages until none
  // is left (ProcessMessages) always comes to an end.
  void PostLoop(bool Later) {
    if (LoopQueued || !Window.load()) return;
    LoopQueued = true;
    // A zero result means that no timer was available; the message is then posted at once so that
    // the loop goes on.
    if (Later && timeSetEvent(1, 0, &LoopTimer, 0, TIME_ONESHOT)) return;
    LoopQueued = PostMessage(Window.load(), MM_CONNECTOR_LOOP, 0, 0) != FALSE;
  }

  static void LoopTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

  void DropLoop() {
    if (MessageDriven > 0 || !Window.load()) return;
    MSG M;
    while (PeekMessage(&M, Window.load(), MM_CONNECTOR_LOOP, MM_CONNECTOR_LOOP, PM_REMOVE)) {
    }
  }

  void Pump() {
    InPump = true;
    // Clears InPump on every way out, including an exception from a display; a flag left set would
    // make Loop drop each later message.
    struct TEnd {
      bool& Flag;
      ~TEnd() { Flag = false; }
    } End{InPump};
    // A lower Speed spends more rounds on other messages before each pass: 5000 gives 1 round,
    // 4000 gives 1001, 1 gives 5000. These calls can also deliver start and trigger notices, which
    // is why the state is tested again below.
    for (int32_t I = 0; I < 5001 - Largest; ++I) Application->ProcessMessages();
    if (MessageDriven <= 0 || Application->Terminated()) return;
    // By index: a display's handler may make or free a connector.
    for (size_t I = 0; I < List.size(); ++I) {
      TMMConnector* C = List[I];
      if (C->FAutoTrigger.load() && C->FTriggerMethod.load() == tmMessage && C->FEnabled.load() && C->FRunning.load())
        C->TriggerDisplays();
    }
  }

  void Start(TMMConnector* C) {
    // The pointer comes from a message and may belong to a connector already gone, so it is looked
    // up in the list before it is used.
    if (Registered(C)) C->HandleStart();
  }

  void Trigger(TMMConnector* C) {
    if (!Registered(C)) return;
    if (C->Enabled() && C->IsRunning()) C->TriggerDisplays();
    // Gives back the count that TimerTrigger took when it posted this notice.
    C->FPending.fetch_sub(1);
  }

  void Loop() {
    // Cleared before the pump, so that a connector joining during it can post a message of its
    // own.
    LoopQueued = false;
    // A loop message met inside a pass is dropped: the outer pass posts the next.
    if (InPump) return;
    Pump();
    if (MessageDriven <= 0 || Application->Terminated() || List.empty()) return;
    if (EnterIdle) Application->HandleMessage();
    PostLoop(true);
  }
};

namespace {

constexpr const char* WindowClass = "TMMConnectorWindow";

TConnectorUnit& Unit() {
  // Created on first use and never deleted, so a timer callback that arrives late in shutdown
  // still finds it.
  static auto* U = new TConnectorUnit;
  return *U;
}

}  // namespace

void TConnectorUnit::LoopTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  // Runs on the multimedia timer's thread, so it only reads the atomic handle and posts; the pass
  // itself stays on the main thread.
  if (HWND W = Unit().Window.load()) PostMessage(W, MM_CONNECTOR_LOOP, 0, 0);
}

namespace {

LRESULT ConnectorWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TConnectorUnit& U = Unit();
  try {
    auto* C = reinterpret_cast<TMMConnector*>(LParam);
    switch (Msg) {
      case MM_CONNECTOR_START: U.Start(C); return 0;
      case MM_CONNECTOR_TRIGGER: U.Trigger(C); return 0;
      case MM_CONNECTOR_LOOP: U.Loop(); return 0;
      default: return DefWindowProc(Wnd, Msg, WParam, LParam);
    }
  } catch (std::exception&) {
    // Reported here so that the exception does not unwind through the system's message dispatch.
    Application->HandleException(nullptr);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Registration

TMMConnector::TMMConnector(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  FTimer = new TMMHiTimer(nullptr);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(20);
  FTimer->SetOnTimer(TNotifyEvent(this, &TMMConnector::TimerTriggerEvent));
  // At design time the connector stays out of the list until SetDesigning(false) registers it.
  if (!Designing()) Register();
}

void TMMConnector::TimerTriggerEvent(TObject*) { TimerTrigger(); }

TMMConnector::~TMMConnector() {
  Destroying();
  // Leaves the drive and frees the buffers while the timer, the lock and the registration still
  // exist.
  Stopped();
  if (FRegistered) {
    TConnectorUnit& U = Unit();
    if (U.Window) {
      // Only this connector's notices; the loop belongs to all.
      MSG M;
      std::vector<MSG> Keep;
      // Queued notices carry a raw pointer to their connector, so those of this one must not
      // outlive it. The range covers START (45557) and TRIGGER (45558) and stops short of LOOP
      // (45559).
      while (PeekMessage(&M, U.Window, MM_CONNECTOR_START, MM_CONNECTOR_TRIGGER, PM_REMOVE))
        if (reinterpret_cast<TMMConnector*>(M.lParam) != this) Keep.push_back(M);
      for (const MSG& K : Keep) PostMessage(U.Window, K.message, K.wParam, K.lParam);
    }
    Unregister();
  }
  FTimer->SetEnabled(false);
  delete FTimer;
}

void TMMConnector::Register() {
  if (FRegistered) return;
  TConnectorUnit& U = Unit();
  // Asks for a timer resolution of 1 ms, which the one-shot in PostLoop relies on. Windows wants
  // each begin matched by an end; FPeriodBegun records that one is owed.
  timeBeginPeriod(1);
  FPeriodBegun = true;
  if (U.List.empty()) {
    WNDCLASS Existing{};
    // Unregister destroys the window but not its class, so the class may still exist. With this
    // procedure it is reused; with another one the notices would go elsewhere, so it is removed
    // first.
    if (GetClassInfo(nullptr, WindowClass, &Existing) && Existing.lpfnWndProc != &ConnectorWndProc)
      UnregisterClass(WindowClass, nullptr);
    WNDCLASS Class{};
    Class.lpfnWndProc = &ConnectorWndProc;
    Class.lpszClassName = WindowClass;
    RegisterClass(&Class);
    U.Window = CreateWindow(WindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  U.List.push_back(this);
  U.RecomputeSpeed();
  FRegistered = true;
}

void TMMConnector::Unregister() {
  TConnectorUnit& U = Unit();
  if (FPeriodBegun) timeEndPeriod(1);
  FPeriodBegun = false;
  U.List.erase(std::remove(U.List.begin(), U.List.end(), this), U.List.end());
  FRegistered = false;
  if (U.List.empty()) {
    // Taken out of the atomic before it is destroyed, so a LoopTimer call from then on sees null
    // and posts nothing.
    if (HWND W = U.Window.exchange(nullptr)) DestroyWindow(W);
    // A loop message dies with the window; a flag left set would keep PostLoop silent once a new
    // window exists.
    U.LoopQueued = false;
  } else {
    U.RecomputeSpeed();
  }
}

void TMMConnector::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  if (!Value) Register();
}

bool TMMConnector::EnterIdle() const { return Unit().EnterIdle; }
void TMMConnector::SetEnterIdle(bool Value) { Unit().EnterIdle = Value; }

// ---------------------------------------------------------------------------------
// Properties

void TMMConnector::SetSpeed(int32_t Value) {
  FSpeed = std::clamp(Value, 1, 5000);
  if (!Designing()) Unit().RecomputeSpeed();
}

void TMMConnector::SetRealTime(bool Value) {
  if (Value == FRealTime.load()) return;
  // The mode decides at start whether a drive is joined or FeedDisplays runs the passes, so it
  // cannot change under an open connector.
  if (IsOpen()) throw EMMConnectorError(LoadLibStr(60));
  FRealTime.store(Value);
}

void TMMConnector::SetEnabled(bool Value) {
  if (Value == FEnabled.load()) return;
  FEnabled.store(Value);
  if (Designing()) return;
  if (!Value) {
    // FStartedFlag is kept, so enabling again can rejoin a drive without restarting the chain.
    LeaveDrive();
    FRunning.store(false);
    ResetDisplays();
  } else if (FStartedFlag.load() && FRealTime.load()) {
    Unit().InstallIdle(this);
    PostMessage(Unit().Window, MM_CONNECTOR_START, 0, reinterpret_cast<LPARAM>(this));
  }
}

void TMMConnector::SetAutoTrigger(bool Value) {
  if (Value == FAutoTrigger.load()) return;
  if (!Value) {
    // FRunning is untouched, so a direct call of TriggerDisplays still makes a pass with the drive
    // gone.
    LeaveDrive();
    FAutoTrigger.store(false);
    return;
  }
  FAutoTrigger.store(true);
  if (FStartedFlag.load() && FEnabled.load() && FRealTime.load() && !Designing()) {
    Unit().InstallIdle(this);
    PostMessage(Unit().Window, MM_CONNECTOR_START, 0, reinterpret_cast<LPARAM>(this));
  }
}

// A running connector leaves its old drive and joins the new one.
void TMMConnector::SetTriggerMethod(TMMTriggerMethod Value) {
  if (Value == FTriggerMethod.load()) return;
  const bool Moving = FInDrive;
  if (Moving) LeaveDrive();
  FTriggerMethod.store(Value);
  if (Moving) JoinDrive();
}

void TMMConnector::JoinDrive() {
  if (FInDrive || !FAutoTrigger.load()) return;
  FInDrive = true;
  // LeaveDrive undoes the drive recorded here, whatever the property says by then.
  FDrive = FTriggerMethod.load();
  if (FDrive == tmTimer) {
    FTimer->SetEnabled(true);
  } else {
    TConnectorUnit& U = Unit();
    ++U.MessageDriven;
    U.InstallIdle(this);
    U.PostLoop(false);
  }
}

void TMMConnector::LeaveDrive() {
  if (!FInDrive) return;
  FInDrive = false;
  if (FDrive == tmTimer) {
    FTimer->SetEnabled(false);
  } else {
    TConnectorUnit& U = Unit();
    --U.MessageDriven;
    U.RemoveIdle();
    U.DropLoop();
  }
}

bool TMMConnector::FamilyBound(int32_t Family) const {
  for (TMMPCMDisplay* D : FSlots[Family])
    if (D) return true;
  return false;
}

void TMMConnector::SetSlot(int32_t Family, int32_t Index, TMMPCMDisplay* Value) {
  // An index outside the family's slots is ignored without an error.
  const int32_t Slots = Family == fSpectrum ? 4 : 2;
  if (Index < 0 || Index >= Slots || FSlots[Family][Index] == Value) return;
  // A display sits in one slot of a pair; the spectrum slots have no such rule.
  if (Value && Family != fSpectrum && FSlots[Family][1 - Index] == Value) return;
  FSlots[Family][Index] = Value;
  FSlotComponents[Family][Index] = Value ? Value->DisplayComponent() : nullptr;
  // The family rests until FeedDisplays or PauseTick rearms it at offset 0, so no pass resumes at
  // the old offset with a changed block size.
  FRefresh[Family] = false;
  if (!Value) return;
  if (TComponent* C = FSlotComponents[Family][Index]) C->FreeNotification(this);
  UpdateDisplayFormats();
}

void TMMConnector::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  // The search goes on after a match, since one spectrum display may occupy several slots.
  for (int32_t F = 0; F < FamilyCount; ++F)
    for (int32_t I = 0; I < SlotsPerFamily; ++I)
      if (FSlots[F][I] && FSlotComponents[F][I] == AComponent) {
        FSlots[F][I] = nullptr;
        FSlotComponents[F][I] = nullptr;
      }
}

void TMMConnector::SetPWaveFormat(const WAVEFORMATEX* Format) {
  inherited::SetPWaveFormat(Format);
  UpdateDisplayFormats();
}

void TMMConnector::UpdateDisplayFormats() {
  const WAVEFORMATEX* F = PWaveFormat();
  if (!F) return;
  WAVEFORMATEX Display{};
  bool Usable;
  // Once started, the displays must get the format the buffer really holds. Before that it is a
  // forecast: PCM is taken as it is, anything else follows the converter's suggestion if
  // conversion is allowed and possible.
  if (FStartedFlag.load()) {
    Display = FDisplayFormat;
    Usable = FDirect || FConverted;
  } else if (F->wFormatTag == WAVE_FORMAT_PCM) {
    std::memcpy(&Display, F, sizeof Display);
    Display.cbSize = 0;
    Usable = true;
  } else {
    Usable = false;
    if (FAutoConvert) {
      ACMSuggestPCMFormat(F, Display);
      Usable = Display.wFormatTag == WAVE_FORMAT_PCM && ACMQueryConvert(F, &Display, true);
    }
  }
  if (!Usable) return;
  // Eight-bit PCM is unsigned with its midpoint at 128; wider samples are signed and rest at 0.
  FSilence = Display.wBitsPerSample == 8 ? 128 : 0;
  for (auto& Family : FSlots)
    for (TMMPCMDisplay* D : Family)
      if (D) D->SetPCMWaveFormat(&Display);
}

void TMMConnector::ResetDisplays() {
  for (auto& Family : FSlots)
    for (TMMPCMDisplay* D : Family)
      if (D) D->ResetData();
}

// ---------------------------------------------------------------------------------
// The chain

void TMMConnector::Started() {
  inherited::Started();
  const WAVEFORMATEX* F = PWaveFormat();
  if (Designing() || !F || FStartedFlag.load()) return;
  const int32_t Size = GetBufferSize();
  FDirect = FConverted = false;
  if (F->wFormatTag == WAVE_FORMAT_PCM) {
    std::memcpy(&FDisplayFormat, F, sizeof FDisplayFormat);
    FDisplayFormat.cbSize = 0;
    FCopyBuffer = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(Size)));
    FDisplayData = FCopyBuffer;
    FDisplayLength = Size;
    FDirect = true;
  } else if (FAutoConvert) {
    ACMSuggestPCMFormat(F, FDisplayFormat);
    if (FDisplayFormat.wFormatTag == WAVE_FORMAT_PCM) {
      FCopyBuffer = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(Size)));
      // The converter is bound to FCopyBuffer as its input, which is why FeedDisplays copies there
      // before it calls ACMDoConvert.
      FConvert = ACMBeginConvert(F, &FDisplayFormat, FCopyBuffer, Size, true);
    }
    if (FConvert) {
      FDisplayData = FConvert->OutputBuffer;
      FDisplayLength = FConvert->OutputSize;
      FConverted = true;
    } else if (FCopyBuffer) {
      GlobalBlockFree(FCopyBuffer);
    }
  }
  std::fill(std::begin(FRefresh), std::end(FRefresh), false);
  std::fill(std::begin(FPasses), std::end(FPasses), 0);
  if (!FDirect && !FConverted) return;
  Unit().RecomputeSpeed();
  // Set before UpdateDisplayFormats, which then takes FDisplayFormat and derives FSilence from it.
  FStartedFlag.store(true);
  UpdateDisplayFormats();
  if (FEnabled.load() && FRealTime.load()) {
    Unit().InstallIdle(this);
    // Posted instead of called, so the drive is joined on the window's thread. Without RealTime
    // nothing is posted and FeedDisplays triggers the passes.
    PostMessage(Unit().Window, MM_CONNECTOR_START, 0, reinterpret_cast<LPARAM>(this));
  }
}

void TMMConnector::HandleStart() {
  // The chain may have stopped while the notice was queued.
  if (!FStartedFlag.load()) return;
  FPending.store(0);
  FRunning.store(true);
  JoinDrive();
}

void TMMConnector::PauseTick(TMMTimerClient*, void* Owner) {
  auto* C = static_cast<TMMConnector*>(Owner);
  std::lock_guard<TMMCriticalSection> G(C->FLock);
  if (!C->FPausedFlag.load()) return;
  // Treats the silence as a buffer that has just arrived: the clock starts anew and the offsets
  // return to 0, so the displays keep moving during a pause.
  C->FArrival = GetMicroTime();
  for (int32_t F = 0; F < FamilyCount; ++F)
    if (C->FamilyBound(F)) {
      C->FRefresh[F] = true;
      C->FOffset[F] = 0;
    }
  C->FSpectrogramOffset[0] = C->FSpectrogramOffset[1] = 0;
}

void TMMConnector::FillSilence() {
  std::lock_guard<TMMCriticalSection> G(FLock);
  if (FDisplayData && FDisplayLength > 0) std::memset(FDisplayData, FSilence, size_t(FDisplayLength));
  FValidBytes = FDisplayLength;
}

void TMMConnector::Paused() {
  if (FStartedFlag.load() && !FPausedFlag.load() && !Designing()) {
    // Set before the fill, so a feed that begins afterwards returns without overwriting the
    // silence.
    FPausedFlag.store(true);
    FillSilence();
    if (FRealTime.load()) {
      int32_t Period = 25;
      // One tick per buffer length: 4096 bytes of 16-bit stereo at 44100 Hz, or 176400 bytes a
      // second, last about 23 ms. Buffers above 8191 bytes keep the 25 ms.
      if (GetBufferSize() <= 8191 && PWaveFormat()) Period = WaveBytesToMs(PWaveFormat(), GetBufferSize());
      FPauseClient = MMTimerAddClient(Period, 0, &TMMConnector::PauseTick, this);
      if (!FPauseClient) throw EOutOfResources("Not enough timers available");
    }
  }
  inherited::Paused();
}

void TMMConnector::RemovePauseClient() {
  if (FPauseClient) MMTimerRemoveClient(FPauseClient);
  FPauseClient = nullptr;
}

void TMMConnector::Restarted() {
  if (FPausedFlag.load()) {
    FPausedFlag.store(false);
    RemovePauseClient();
  }
  inherited::Restarted();
}

void TMMConnector::Reset() {
  if (FStartedFlag.load()) FillSilence();
  inherited::Reset();
}

void TMMConnector::Stopped() {
  if (FStartedFlag.load() && !Designing()) {
    // With this flag and FRunning down, TriggerDisplays turns back at its entry; a pass already
    // under way is waited for by the lock below.
    FStartedFlag.store(false);
    LeaveDrive();
    FRunning.store(false);
    FPausedFlag.store(false);
    RemovePauseClient();
    {
      std::lock_guard<TMMCriticalSection> G(FLock);
      if (FConvert) ACMEndConvert(FConvert);
      if (FCopyBuffer) GlobalBlockFree(FCopyBuffer);
      // TriggerDisplays tests this pointer under the lock, in case it got past the flags before
      // the stop.
      FDisplayData = nullptr;
      FDisplayLength = FValidBytes = 0;
      FDirect = FConverted = false;
    }
    if (FRefreshOnStop) ResetDisplays();
  }
  inherited::Stopped();
}

void TMMConnector::BufferReady(PWaveHdr lpWaveHdr) {
  PWaveHdr H = lpWaveHdr;
  // With Synchronize the linked header carries the moment that is heard.
  if (FSynchronize && H->LinkedHdr && int32_t(H->dwBytesRecorded) > 0) H = H->LinkedHdr;
  FeedDisplays(H->lpData, int32_t(H->dwBytesRecorded));
  inherited::BufferReady(lpWaveHdr);
}

void TMMConnector::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // Called first, so that the header is read after the chain has had its chance to fill it.
  inherited::BufferLoad(lpWaveHdr, MoreBuffers);
  FeedDisplays(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded));
}

void TMMConnector::FeedDisplays(const void* Data, int32_t Count) {
  if (!FEnabled.load() || FPausedFlag.load() || !Data || Count <= 0) return;
  {
    std::lock_guard<TMMCriticalSection> G(FLock);
    if (!FDirect && !FConverted) return;
    FArrival = GetMicroTime();
    // Started allocated FCopyBuffer with GetBufferSize bytes, so a longer buffer is cut to that.
    const int32_t N = std::min(Count, GetBufferSize());
    std::memcpy(FCopyBuffer, Data, size_t(N));
    if (FConverted) {
      const int32_t Out = ACMDoConvert(FConvert, N);
      // A failed or empty conversion does not rearm the displays.
      if (Out < 1) return;
      FDisplayData = FConvert->OutputBuffer;
      FValidBytes = Out;
    } else {
      FValidBytes = N;
    }
    for (int32_t F = 0; F < FamilyCount; ++F)
      if (FamilyBound(F)) {
        FRefresh[F] = true;
        FOffset[F] = 0;
      }
    FSpectrogramOffset[0] = FSpectrogramOffset[1] = 0;
  }
  // Without RealTime the pass runs on the feeding thread, once per buffer, and after the lock
  // above is released, since TriggerDisplays takes it itself.
  if (!FRealTime.load() && FAutoTrigger.load()) TriggerDisplays();
}

void TMMConnector::TimerTrigger() {
  if (!FEnabled.load()) return;
  if (!FRunning.load() && !(FStartedFlag.load() && !FRealTime.load())) return;
  // With AutoTrigger on, this path serves only tmTimer; with it off, an explicit call gets
  // through.
  if (FAutoTrigger.load() && FTriggerMethod.load() != tmTimer) return;
  // A notice still waiting makes another pointless, so a busy main thread does not collect a
  // backlog.
  if (FPending.load() > 0) return;
  if (GetCurrentThreadId() == MainThreadID) {
    TriggerDisplays();
    return;
  }
  FPending.fetch_add(1);
  PostMessage(Unit().Window, MM_CONNECTOR_TRIGGER, 0, reinterpret_cast<LPARAM>(this));
}

// ---------------------------------------------------------------------------------
// The display pass

// A display may grow between the producer's DataSize and this call (a GUI thread
// changes its samples or FFT length): its size is read again under its lock, so that it
// never reads past the block it is given.
bool TMMPCMDisplay::RefreshPCMBlock(const void* Data, int32_t Bytes) {
  std::recursive_mutex* Lock = DataLock();
  std::unique_lock<std::recursive_mutex> G;
  if (Lock) G = std::unique_lock<std::recursive_mutex>(*Lock);
  if (!Data || DataSize() > Bytes) return false;
  RefreshPCMData(Data);
  return true;
}

int32_t TMMConnector::BlockSize(int32_t Family) {
  // The largest display sets the stride, so the whole family is fed from the same start and stays
  // in step; a smaller one reads just the front of the block.
  int32_t Size = 0;
  for (TMMPCMDisplay* D : FSlots[Family])
    if (D) Size = std::max(Size, D->DataSize());
  return Size;
}

// A block is due once the clock has reached its time into the buffer.
bool TMMConnector::Due(int32_t Offset) {
  if (!FSynchronize) return true;
  const DWORD Rate = std::max<DWORD>(FDisplayFormat.nAvgBytesPerSec, 1);
  // At 176400 bytes a second, offset 4410 is due 25000 microseconds after FArrival. The product is
  // formed in double because it would overflow 32 bits.
  const int64_t At = int64_t(std::llround(double(Offset) * 1000000.0 / Rate));
  return At <= GetMicroTime() - FArrival;
}

void TMMConnector::PassFamily(int32_t Family) {
  if (!FRefresh[Family]) return;
  const int32_t Block = BlockSize(Family);
  if (Block <= 0 || !Due(FOffset[Family])) return;
  const int32_t Start = FOffset[Family];
  FOffset[Family] += Block;
  // With 5000 valid bytes and blocks of 2048, starts 0 and 2048 are fed; at 4096 the end would be
  // 6144, so the family rests until it is rearmed and the last 904 bytes are not shown.
  if (Start + Block > FValidBytes) {
    FRefresh[Family] = false;
    return;
  }
  for (TMMPCMDisplay* D : FSlots[Family])
    if (D) D->RefreshPCMBlock(FDisplayData + Start, FValidBytes - Start);
  ++FPasses[Family];
}

void TMMConnector::PassOscopes() {
  if (!FRefresh[fOscope]) return;
  const int32_t Block = BlockSize(fOscope);
  if (Block <= 0) return;
  int32_t Start = FOffset[fOscope];
  // Taken before the trigger search moves Start, so the distance to the crossing does not delay
  // the block.
  const bool Due = this->Due(Start);
  if (FTriggerMode != tmNone && !FPausedFlag.load() && Start < FValidBytes) {
    // Moves the block to the next level crossing in the remaining data, which makes a repeating
    // wave stand still on the screen. A result of 0 or less leaves Start where it was.
    const int32_t At = PcmFindCrossing(&FDisplayFormat, FDisplayData + Start, FValidBytes - Start, FTriggerLevel,
                                       FTriggerMode == tmUpFlank ? 1 : 2, 0);
    if (Due && At > 0) Start += At;
  }
  if (!Due) return;
  // The cast holds because SetOscope is the only way into these slots. Slot 0 decides the step for
  // both; slot 1 does so only when slot 0 is empty.
  auto* Reference = static_cast<TMMOscopeDisplay*>(FSlots[fOscope][0] ? FSlots[fOscope][0] : FSlots[fOscope][1]);
  // When scrolling and accelerated, the step is a quarter of the FFT length: 1024 in 16-bit stereo
  // gives 256 * 2 * 2 = 1024 bytes, so successive blocks may overlap.
  int32_t Step = Block;
  if (Reference && Reference->Scroll() && Reference->Accelerate())
    Step = Reference->FFTLength() / 4 * std::max<int32_t>(FDisplayFormat.wBitsPerSample / 8, 1) *
           std::max<int32_t>(FDisplayFormat.nChannels, 1);
  FOffset[fOscope] = Start + std::max(Step, 1);
  if (Start + Block > FValidBytes) {
    FRefresh[fOscope] = false;
    return;
  }
  for (TMMPCMDisplay* D : FSlots[fOscope])
    if (D) D->RefreshPCMBlock(FDisplayData + Start, FValidBytes - Start);
  ++FPasses[fOscope];
}

void TMMConnector::PassSpectrograms() {
  if (!FRefresh[fSpectrogram]) return;
  bool AnyDue = false, AnyFed = false;
  // Each spectrogram has its own offset, as the two may differ in block size and acceleration.
  for (int32_t I = 0; I < 2; ++I) {
    auto* D = static_cast<TMMSpectrogramDisplay*>(FSlots[fSpectrogram][I]);
    if (!D) continue;
    const int32_t Block = D->DataSize();
    const int32_t Start = FSpectrogramOffset[I];
    if (Block <= 0 || !Due(Start)) continue;
    AnyDue = true;
    // Accelerated, a 2048-byte block moves on by 512, so it shares three quarters with the one
    // before.
    FSpectrogramOffset[I] += D->Accelerate() ? std::max(Block / 4, 1) : Block;
    if (Start + Block > FValidBytes) continue;
    D->RefreshPCMBlock(FDisplayData + Start, FValidBytes - Start);
    AnyFed = true;
  }
  // The family rests once something was due but nothing fitted; when nothing was due it just waits
  // for the clock.
  if (AnyFed)
    ++FPasses[fSpectrogram];
  else if (AnyDue)
    FRefresh[fSpectrogram] = false;
}

void TMMConnector::TriggerDisplays() {
  if (!FEnabled.load()) return;
  // Without RealTime no start notice is posted, so FRunning cannot open the way and FStartedFlag
  // does.
  if (!FRunning.load() && !(FStartedFlag.load() && !FRealTime.load())) return;
  {
    std::lock_guard<TMMCriticalSection> G(FLock);
    if (!FDisplayData) return;
    PassFamily(fLevel);
    PassFamily(fMeter);
    PassOscopes();
    PassFamily(fLight);
    PassFamily(fSpectrum);
    PassSpectrograms();
  }
  // Called after the lock is released, so a slow handler does not hold FLock against the next
  // feed.
  if (OnTrigger) OnTrigger(this);
}
