/*
 * Feeds 16-bit PCM from a processing chain to a visualisation plug-in, to a data handler, or to
 * both. The chain's calls fill a short history of sound, and a worker thread cuts waveform and
 * spectrum windows out of it and renders them. Plug-in library calls are made on that worker: the
 * public methods post a command to it and wait until it is done, while still handling their own
 * messages. FDataLock guards the history and the plug-in record on both sides, so no caller may
 * hold it while waiting for a command. Notices from the plug-in return through a hidden window.
 */
#include "MMPlugIn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/MMMulDiv.h"
#include "core/MMUtils.h"
#include "rtl/System.h"
#include "rtl/TypInfo.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TMMPlugInThread)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMVISPlugin, P) {
  P.Object("Input", &TMMVISPlugin::GetInput, &TMMVISPlugin::SetInput);
  P.Integer("Interval", &TMMVISPlugin::Interval, &TMMVISPlugin::SetInterval).Default(-1);
  P.Boolean("Enabled", &TMMVISPlugin::Enabled, &TMMVISPlugin::SetEnabled).Default(true);
  P.Enum("Priority", &TMMVISPlugin::Priority, &TMMVISPlugin::SetPriority,
         {"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"}, "TThreadPriority")
      .Default(tpNormal);
}

namespace {

// Order 10 means 1 << 10 = 1024 points per transform, of which half as many bins, 512, are kept.
constexpr int32_t FFTOrder = 10;
constexpr int32_t FFTPoints = 1 << FFTOrder;
constexpr int32_t SpectrumBins = 512;
// Bytes of one channel's waveform and spectrum input (16-bit samples).
constexpr int32_t WaveBytes = VISDataPoints * 2;
constexpr int32_t SpectrumBytes = FFTPoints * 2;
// All six floating-point exceptions masked, extended precision, rounding to nearest.
constexpr uint16_t PlugInControlWord = 0x133F;

// Index counts 16-bit samples, not frames or bytes: index 3 reads bytes 6 and 7. The copy avoids
// an unaligned or wrongly typed access to the byte buffer.
inline int16_t SampleAt(const uint8_t* Data, int32_t Index) {
  int16_t S;
  std::memcpy(&S, Data + size_t(Index) * 2, 2);
  return S;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The thread

TMMPlugInThread::TMMPlugInThread(TMMVISPlugin* Host) : TMMDSPThread(Host), FHost(Host) {}

MM_MEETS_FORCED_UNWIND void TMMPlugInThread::Execute() {
  TMMVISPlugin* H = FHost;
  const HANDLE Ready = H->FReadyEvent;
  const HANDLE Terminate = H->FTerminateEvent;
  const HANDLE Waits[2] = {Terminate, H->FDataEvent};
  SetPriorityIndex(H->FPriority);
  MSG Msg;
  // A thread has no message queue until it first asks for a message, and PostThreadMessage fails
  // without one. This must therefore come before the ready event, after which commands may be
  // posted.
  PeekMessage(&Msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  SetEvent(Ready);
  while (!Terminated()) {
    try {
      // Queued messages are taken before waiting, because the wait wakes only for input that has
      // arrived since the queue was last looked at.
      if (!PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        const DWORD R = MsgWaitForMultipleObjects(2, Waits, FALSE, H->WaitInterval(), QS_ALLINPUT);
        if (R == WAIT_OBJECT_0 || R == WAIT_FAILED) break;
        // New data and an elapsed interval both lead to a render; a wake by a message just goes
        // round to fetch it.
        if (R == WAIT_OBJECT_0 + 1 || R == WAIT_TIMEOUT) H->Render();
        continue;
      }
      if (Msg.message == WM_QUIT || (Msg.message >= MM_VIS_WAKEUP && Msg.message <= MM_VIS_QUIT)) {
        // The caller is released also when the command raised, once it is reported.
        try {
          // The lock is held for the whole command, so BufferReady and ModuleActive wait while a
          // plug-in loads, starts or quits, and do not see a half-changed record.
          std::lock_guard<TMMCriticalSection> G(H->FDataLock);
          H->HandleCommand(Msg.message);
        } catch (TForcedUnwind&) {
          // A forced unwind skips the code after this block, so the waiting caller has to be
          // released here.
          if (Msg.message >= MM_VIS_SELECT) ++H->FCommandsDone;
          SetEvent(H->FDoneEvent);
          throw;
        } catch (...) {
          Application->HandleException(this);
        }
        // Only the commands a caller waits for end its wait: a wake-up posted by a
        // setter would otherwise release the caller of a command still queued.
        if (Msg.message >= MM_VIS_SELECT) {
          ++H->FCommandsDone;
          SetEvent(H->FDoneEvent);
        }
      } else {
        TranslateMessage(&Msg);
        DispatchMessage(&Msg);
      }
    } catch (TForcedUnwind&) {
      throw;
    } catch (...) {
      Application->HandleException(this);
    }
  }
  // Tells StopPlugInSystem that the loop has ended; nothing of the host is touched after this.
  SetEvent(Ready);
}

// ---------------------------------------------------------------------------------
// TMMVISPlugin

TMMVISPlugin::TMMVISPlugin(TComponent* AOwner) : TMMDSPComponent(AOwner) { FInputAllowed = true; }

TMMVISPlugin::~TMMVISPlugin() {
  OnPlugInActivate = TNotifyEvent();
  OnPlugInQuit = TNotifyEvent();
  // A render still on its way to the main thread finds no handler.
  FHasOnData.store(false);
  FOnData = TMMVISPlugInDataEvent();
  // From here Notify posts nothing more, so no notice is sent to an object that is going away.
  FDestroying.store(true);
  if (FThread) StopPlugInSystem();
  GlobalBlockFree(FHistory);
}

void TMMVISPlugin::TakeParentWindow() {
  // The window is taken only at run time and only from an owner that is a windowed control;
  // otherwise FParentWnd keeps its value. Modules receive it as their parent window when loaded.
  if (!ComponentState().Contains(csDesigning))
    if (auto* Parent = dynamic_cast<TWinControl*>(Owner())) FParentWnd = Parent->Handle();
}

void TMMVISPlugin::SetDesigning(bool Value) {
  TMMDSPComponent::SetDesigning(Value);
  TakeParentWindow();
}

void TMMVISPlugin::StartPlugInSystem() {
  if (FThread) return;
  TakeParentWindow();
  // Made on the calling thread, so notices posted by the worker are handled there.
  FUtilWnd = AllocateHWnd(TWndMethod(this, &TMMVISPlugin::WndProc));
  FFFT = FFTCreateReal(FFTOrder);
  FWindow = new int32_t[FFTPoints];
  FFTBuildWindowTable(FWindow, fwHamming, FFTOrder);
  FReadyEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  FTerminateEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  FDoneEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Levels the two counters for the new thread: with 7 posted so far, done also becomes 7 and the
  // next command waits for 8.
  FCommandsDone.store(FCommandsPosted);
  FDataEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  try {
    FThread = new TMMPlugInThread(this);
  } catch (std::exception&) {
    FThread = nullptr;
  }
  if (!FThread) throw EMMPlugInError(LoadLibStr(88));
  // The thread object deletes itself, so StopPlugInSystem only forgets the pointer. This is set
  // before Resume, while the thread cannot yet have ended.
  FThread->SetFreeOnTerminate(true);
  FThreadId = FThread->ThreadID();
  FThread->Resume();
  if (WaitForSingleObject(FReadyEvent, 5000) != WAIT_OBJECT_0) throw EMMPlugInError(LoadLibStr(88));
}

void TMMVISPlugin::StopPlugInSystem() {
  // With the callback removed, modules that quit during the shutdown send no notices.
  VISSetNotify(FPlugIn, nullptr, nullptr);  // the thread is idle between commands
  // Needs the worker, so it comes before the terminate event. The events, FFT tables and hidden
  // window are released after the wait because the worker uses them.
  FreePlugIn();
  SetEvent(FTerminateEvent);
  // The thread frees itself once it has set the event.
  WaitForSingleObject(FReadyEvent, 5000);
  FThread = nullptr;
  for (HANDLE* E : {&FReadyEvent, &FTerminateEvent, &FDoneEvent, &FDataEvent}) {
    CloseHandle(*E);
    *E = nullptr;
  }
  FFTFreeReal(FFFT);
  delete[] FWindow;
  FWindow = nullptr;
  if (FUtilWnd) DeallocateHWnd(FUtilWnd);
  FUtilWnd = nullptr;
}

void TMMVISPlugin::WaitCommand(UINT Command) {
  // Each command takes the next number and is finished once FCommandsDone reaches it. If ticket 5
  // waits and a handler run meanwhile posts ticket 6, the inner wait may use up the event, but the
  // outer one then finds 6 >= 5 and returns.
  const uint64_t Ticket = ++FCommandsPosted;
  if (!PostThreadMessage(FThreadId, Command, 0, 0)) {
    // A command that could not be posted will never be counted as done, so its number is given
    // back and the caller does not wait.
    --FCommandsPosted;
    return;
  }
  // The caller goes on handling its own messages: the plug-in may make windows on its
  // thread or send to the parent window while the command runs. A handler run here may
  // wait for a command of its own and take the done event meant for this one, so the
  // count of commands done decides.
  while (FCommandsDone.load() < Ticket) {
    const DWORD R = MsgWaitForMultipleObjects(1, &FDoneEvent, FALSE, INFINITE, QS_ALLINPUT);
    if (R == WAIT_OBJECT_0 + 1) {
      Application->ProcessMessages();
    } else if (R != WAIT_OBJECT_0) {
      break;
    }
  }
}

void TMMVISPlugin::PostWakeup() {
  // The worker may be waiting without a time limit; any message makes it work out its interval
  // again. Nobody waits for this one.
  if (FThread) PostThreadMessage(FThreadId, MM_VIS_WAKEUP, 0, 0);
}

bool TMMVISPlugin::SelectPlugIn(const std::string& FileName) {
  StartPlugInSystem();
  // Set before the command is posted, because the worker reads the name. Only the descriptions are
  // read now; the library is loaded for use by OpenPlugIn or ActivateModule.
  FFileName = FileName;
  WaitCommand(MM_VIS_SELECT);
  return FPlugIn != nullptr;
}

void TMMVISPlugin::OpenPlugIn() {
  if (FPlugIn) WaitCommand(MM_VIS_OPEN);
}

void TMMVISPlugin::FreePlugIn() {
  if (FPlugIn) WaitCommand(MM_VIS_FREE);
}

void TMMVISPlugin::SetModuleIndex(int32_t Index) {
  // A negative index would name no module: refused like one past the end.
  if (!FPlugIn || Index < 0 || Index >= FPlugIn->ModuleCount) throw EMMPlugInError("Invalid Module index");
  // Only noted here; the running module changes at the next ActivateModule.
  FSelected = Index;
}

void TMMVISPlugin::ActivateModule() {
  if (FPlugIn) WaitCommand(MM_VIS_ACTIVATE);
}

void TMMVISPlugin::QuitModule() {
  if (!FPlugIn || FRunning >= FPlugIn->ModuleCount) return;
  WaitCommand(MM_VIS_QUIT);
  if (OnPlugInQuit) OnPlugInQuit(this);
}

bool TMMVISPlugin::PlugInLoaded() const { return FPlugIn != nullptr; }

bool TMMVISPlugin::ModuleActive() {
  // The worker may be replacing the plug-in, so the record is read under the lock.
  std::lock_guard<TMMCriticalSection> G(FDataLock);
  const PVISModule M = RunningModule();
  return M && M->Active;
}

void TMMVISPlugin::SignalData() {
  // The event resets itself, so several signals given before the worker waits again lead to one
  // render.
  if (FDataEvent) SetEvent(FDataEvent);
}

void TMMVISPlugin::SetEnabled(bool Value) {
  // Stored before the wake-up, so that the worker finds the new value when it computes its wait.
  FEnabled.store(Value);
  PostWakeup();
}

void TMMVISPlugin::SetPriority(TThreadPriority Value) {
  // Kept for a thread started later, which applies it at the start of Execute.
  FPriority = Value;
  if (FThread) FThread->SetPriority(Value);
}

// Published interface: the programs do not call it.
void TMMVISPlugin::SetOnData(const TMMVISPlugInDataEvent& Value) {
  FOnData = Value;
  // The worker tests this flag instead of the handler itself, which may be changing on another
  // thread.
  FHasOnData.store(bool(Value));
  if (Value) PostWakeup();
}

PVISModule TMMVISPlugin::RunningModule() const {
  // FRunning outlives a change of plug-in: index 3 gives null once a plug-in with two modules is
  // selected. Callers hold FDataLock, and must still check Module, which is null until the library
  // is loaded.
  if (!FPlugIn || FRunning < 0 || FRunning >= FPlugIn->ModuleCount) return nullptr;
  return &FPlugIn->Modules[FRunning];
}

// ---------------------------------------------------------------------------------
// On the thread

DWORD TMMVISPlugin::WaitInterval() {
  bool Active = false;
  int32_t Delay = 0;
  bool Selected = false;
  {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    const PVISModule M = RunningModule();
    Active = M && M->Active && M->Module;
    if (Active) Delay = M->Module->delayMs;
    Selected = FPlugIn != nullptr;
  }
  const bool HasOnData = FHasOnData.load();
  // With no input, nobody to serve or the component disabled, the worker sleeps until a message or
  // an event wakes it.
  if (!FEnabled.load() || !FHasInput.load() || (!HasOnData && !Active)) return INFINITE;
  const int32_t I = FInterval.load();
  int32_t T;
  if (I < 0 && Active)
    T = Delay;
  else if (I < 0 && HasOnData && !Selected)
    T = 25;
  else
    T = I;
  // The result stays within 0 to 50 ms, and longer values become 20: an active module's delay of
  // 40 stays 40, while 60 gives 20.
  if (T < 0) T = 0;
  if (T > 50) T = 20;
  return DWORD(T);
}

void TMMVISPlugin::Notify(void* Data, int32_t Kind) {
  auto* Self = static_cast<TMMVISPlugin*>(Data);
  // Called on the worker with FDataLock held, so it only posts; the handlers run later, when the
  // hidden window's thread gets the message.
  if (Self->FDestroying.load()) return;
  // The handlers belong to the main thread: whether one is assigned is asked there.
  if (Kind == 0 || Kind == 1)
    PostMessage(Self->FUtilWnd, Kind == 0 ? MM_VIS_ACTIVATED : MM_VIS_QUITTED, WPARAM(Self), 0);
}

void TMMVISPlugin::HandleCommand(UINT Command) {
  switch (Command) {
    case WM_QUIT: {
      const PVISModule M = RunningModule();
      if (M && M->Active) VISUnloadPlugIn(FPlugIn);
      break;
    }
    case MM_VIS_SELECT:
      // The old plug-in is freed and its pointer cleared first, so a failed read leaves null and
      // SelectPlugIn returns false.
      VISFreePlugIn(FPlugIn);
      FPlugIn = VISReadPlugIn(FFileName);
      break;
    case MM_VIS_OPEN:
      if (!FPlugIn) break;
      // Raised on the worker and reported by Execute; the caller of OpenPlugIn does not receive
      // it.
      if (!VISLoadPlugIn(FPlugIn, FParentWnd)) throw EMMPlugInError("Unable to open Module");
      VISSetNotify(FPlugIn, &TMMVISPlugin::Notify, this);
      break;
    case MM_VIS_FREE: VISFreePlugIn(FPlugIn); break;
    case MM_VIS_ACTIVATE: {
      if (!FPlugIn) break;
      // The old module quits only when another was chosen. Activating the same one again leaves it
      // running, because VISInitModule returns at once for an active module.
      if (FSelected != FRunning)
        if (const PVISModule Old = RunningModule()) VISQuitModule(Old, FPlugIn);
      FRunning = FSelected;
      // The control word belongs to the thread, so it is set here, on the worker, before the
      // library's code runs.
      Set8087CW(PlugInControlWord);
      const bool Loaded = VISLoadPlugIn(FPlugIn, FParentWnd);
      // The notices of a module started here reach the main thread too.
      if (Loaded) VISSetNotify(FPlugIn, &TMMVISPlugin::Notify, this);
      const PVISModule M = RunningModule();
      if (M && (!Loaded || !VISInitModule(M, FPWaveFormat))) VISQuitModule(M, FPlugIn);
      break;
    }
    case MM_VIS_QUIT:
      if (const PVISModule M = RunningModule()) VISQuitModule(M, FPlugIn);
      break;
    default:  // MM_VIS_WAKEUP: the next pass computes the wait again
      break;
  }
}

MM_MEETS_FORCED_UNWIND void TMMVISPlugin::Render() {
  try {
    // FRenderLock covers the whole pass, FDataLock only the copying, so the chain can deliver
    // sound while a module draws. M stays valid in between because the commands that free a
    // plug-in run on this same thread.
    std::lock_guard<TMMCriticalSection> RenderGuard(FRenderLock);
    PVISModule M = nullptr;
    {
      std::lock_guard<TMMCriticalSection> G(FDataLock);
      M = RunningModule();
      if (M && !M->Module) M = nullptr;  // "no module" below
      if (!FHasOnData.load() && !M) return;
      const int32_t B = FHistoryBlock;
      // Until two blocks have been collected, or while stopped or paused, the arrays are zeroed
      // below and shown as silence. If the history is long enough but its windows are used up, the
      // last values stay.
      if (FOpened && FStarted && !FPaused && FHistory && FHistoryBytes >= 2 * B) {
        const int32_t C = FChannels;
        const int32_t Copies = std::min(C, 2);
        if (FHistoryBytes - FWavePos >= C * WaveBytes) {
          const uint8_t* Src = FHistory + FWavePos;
          // Samples are interleaved: in stereo, point 5 of the second channel is sample 5 * 2 + 1
          // = 11. Channels beyond the second are ignored.
          for (int32_t k = 0; k < Copies; ++k)
            for (int32_t i = 0; i < VISDataPoints; ++i) FWaveData[k][i] = SampleAt(Src, i * C + k);
          if (C == 1) std::memcpy(FWaveData[1], FWaveData[0], sizeof(FWaveData[0]));
          // Each render moves on by one window, so several renders walk through the history until
          // BufferReady sends them back to its start.
          FWavePos += C * WaveBytes;
        }
        // The spectrum keeps its own position, as its windows differ in size: 1024 stereo frames
        // take 2 * 2048 = 4096 bytes.
        if (FHistoryBytes - FSpectrumPos >= C * SpectrumBytes) {
          const uint8_t* Src = FHistory + FSpectrumPos;
          // Without a module the mean of the channels is analysed once.
          const int32_t Inputs = (!M || C == 1) ? 1 : Copies;
          float X[FFTPoints];
          for (int32_t k = 0; k < Inputs; ++k) {
            for (int32_t i = 0; i < FFTPoints; ++i) {
              int32_t S;
              if (!M && C >= 2)
                S = (int32_t(SampleAt(Src, i * C)) + SampleAt(Src, i * C + 1)) / 2;
              else
                S = SampleAt(Src, i * C + k);
              // Window weights are fractions of 32768: a weight of 16384 turns a sample of 1000
              // into 500.
              X[i] = float(MulDivTrunc(S, FWindow[i], 32768));
            }
            FFTReal(FFFT, X);
            for (int32_t i = 0; i < SpectrumBins; ++i) {
              const double Re = X[2 * i] / 512.0, Im = X[2 * i + 1] / 512.0;
              // The magnitude is kept times 16: a bin with parts 1536 and 2048 gives 3 and 4, a
              // length of 5, stored as 80.
              FSpectrumData[k][i] = int32_t(std::nearbyint(std::sqrt(Re * Re + Im * Im) * 16.0));
            }
          }
          if (C == 1) std::memcpy(FSpectrumData[1], FSpectrumData[0], sizeof(FSpectrumData[0]));
          FSpectrumPos += C * SpectrumBytes;
        }
      } else {
        std::memset(FWaveData, 0, sizeof(FWaveData));
        std::memset(FSpectrumData, 0, sizeof(FSpectrumData));
      }
    }
    // FDataLock is free by now, so a handler on the main thread may call ModuleActive, which takes
    // it.
    if (FHasOnData.load()) SynchronizeDSPCall(TMMDSPProc(this, &TMMVISPlugin::FireData), this);
    if (M && M->Active) {
      TVisModuleRec* R = M->Module;
      for (int32_t k = 0; k < 2; ++k)
        for (int32_t i = 0; i < VISDataPoints; ++i) {
          // The signed sample is reduced to its top eight bits and stored as a byte: 32767 gives
          // 127, and -512 gives -2, stored as 254.
          R->waveformData[k][i] = uint8_t(int8_t(FWaveData[k][i] / 256));
          // A loud bin stays at full scale instead of wrapping.
          R->spectrumData[k][i] = uint8_t(std::min<int32_t>(255, FSpectrumData[k][i] / 256));
        }
      if (!VISRenderModule(M)) {
        std::lock_guard<TMMCriticalSection> G(FDataLock);
        // A failed render unloads the library but keeps the record, so the plug-in can be
        // activated again.
        VISUnloadPlugIn(FPlugIn);
      }
    }
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
  }
}

void TMMVISPlugin::FireData(TComponent*) {
  // Asked again because the handler may have been removed since Render tested the flag. It gets
  // pointers to the arrays themselves, which later renders overwrite.
  if (FOnData) FOnData(this, &FWaveData, &FSpectrumData);
}

void TMMVISPlugin::WndProc(TMessage& Message) {
  if ((Message.Msg == MM_VIS_ACTIVATED || Message.Msg == MM_VIS_QUITTED) && Message.WParam == WPARAM(this)) {
    const TNotifyEvent& E = Message.Msg == MM_VIS_ACTIVATED ? OnPlugInActivate : OnPlugInQuit;
    if (E) E(this);
    return;
  }
  Message.Result = DefWindowProc(FUtilWnd, Message.Msg, Message.WParam, Message.LParam);
}

// ---------------------------------------------------------------------------------
// The chain

void TMMVISPlugin::SetPWaveFormat(const WAVEFORMATEX* Format) {
  // SampleAt reads two bytes per sample, so other formats are refused; null is let through and
  // clears nothing here.
  if (Format && (Format->wFormatTag != WAVE_FORMAT_PCM || Format->wBitsPerSample != 16))
    throw EMMPlugInError(LoadLibStr(62));
  inherited::SetPWaveFormat(Format);
}

void TMMVISPlugin::SetInputLink(TMMDSPComponent* Component, const std::string& PropName) {
  inherited::SetInputLink(Component, PropName);
  FHasInput.store(Component != nullptr);
  PostWakeup();
}

void TMMVISPlugin::EmptyHistory() {
  // Callers hold FDataLock. The buffer is kept; with no bytes counted, Render shows silence.
  FHistoryBytes = 0;
  FWavePos = 0;
  FSpectrumPos = 0;
}

void TMMVISPlugin::Opened() {
  const bool Once = !FOpened;
  inherited::Opened();
  const WAVEFORMATEX* F = FPWaveFormat;
  if (!Once || !F || F->wFormatTag != WAVE_FORMAT_PCM || F->wBitsPerSample != 16 || F->nChannels == 0) return;
  {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    // At least 1, so that an empty history can never satisfy Render's test for two blocks.
    FHistoryBlock = std::max<int32_t>(1, BufferSize());
    GlobalBlockFree(FHistory);
    // Three blocks are enough: BufferReady appends a block only to fewer than two. With blocks of
    // 1000 bytes the worst case is 1999 + 1000 = 2999.
    FHistory = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(3 * FHistoryBlock)));
    FChannels = F->nChannels;
    EmptyHistory();
    FOpened = true;
  }
  // Called without FDataLock, because the worker takes that lock to run the command this waits
  // for.
  OpenPlugIn();
  if (FPlugIn) {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    if (const PVISModule M = RunningModule())
      if (M->Module) {
        // A module that was already loaded still carries the rate and channel count of an earlier
        // format.
        M->Module->sRate = int32_t(F->nSamplesPerSec);
        M->Module->nCh = F->nChannels;
      }
  }
  if (OnOpen) OnOpen(this);
}

void TMMVISPlugin::Closed() {
  {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    // Cleared together with the buffer under the lock, so neither BufferReady nor Render uses the
    // freed memory. The plug-in itself stays loaded.
    FOpened = false;
    GlobalBlockFree(FHistory);
    EmptyHistory();
  }
  inherited::Closed();
  if (OnClose) OnClose(this);
}

void TMMVISPlugin::Started() {
  {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    FStarted = true;
  }
  inherited::Started();
}

void TMMVISPlugin::Stopped() {
  {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    FStarted = false;
    // Emptied so that the next start does not show sound from before the stop.
    EmptyHistory();
  }
  inherited::Stopped();
}

void TMMVISPlugin::Paused() {
  {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    FPaused = true;
    EmptyHistory();
  }
  inherited::Paused();
}

void TMMVISPlugin::Restarted() {
  {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    // The history was emptied by the pause, so the display stays silent until enough sound has
    // come in again.
    FPaused = false;
  }
  inherited::Restarted();
}

void TMMVISPlugin::BufferReady(PWaveHdr lpWaveHdr) {
  if (FEnabled.load() && lpWaveHdr) {
    std::lock_guard<TMMCriticalSection> G(FDataLock);
    if (FOpened && FHistory && (FPlugIn || FHasOnData.load())) {
      const int32_t B = FHistoryBlock;
      int32_t N = FHistoryBytes;
      const PWaveHdr Next = lpWaveHdr->LinkedHdr;
      if (Next) {
        // A header with a linked one brings two buffers at once, which replace the whole history.
        N = 0;
      } else if (N >= 2 * B) {
        // The oldest block is dropped to make room: with full blocks of 4096 the history grows to
        // 8192, shrinks to 4096 and is filled up to 8192 again.
        std::memmove(FHistory, FHistory + B, size_t(N - B));
        N -= B;
      }
      auto Append = [&](const TMMWaveHdr* H) {
        // Limited to one block, so an oversized buffer cannot run past the end of the history.
        const int32_t Bytes = std::clamp<int32_t>(int32_t(H->dwBytesRecorded), 0, B);
        if (Bytes > 0 && H->lpData) std::memcpy(FHistory + N, H->lpData, size_t(Bytes));
        N += Bytes;
      };
      Append(lpWaveHdr);
      if (Next) Append(Next);
      FHistoryBytes = N;
      // New sound makes both readers start again at the oldest byte held.
      FWavePos = 0;
      FSpectrumPos = 0;
    }
  }
  // Passed on in every case, also when nothing was collected, and after the lock is released.
  inherited::BufferReady(lpWaveHdr);
}
