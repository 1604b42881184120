// The stream channel: a looping driver buffer refilled half by half from its owner's
// OnLoadData, driven by the buffer's notifications or, without them, by a timer of a
// quarter buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "MMEngine.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "devices/MMDSound.h"
#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TVIRurerChannel, P) {
  using C = TVIRurerChannel;
  P.Integer("BufferSize", &C::BufferSize, &C::SetBufferSize).Default(4096);
  P.Integer("Volume", &C::Volume, &C::SetVolume).Default(0);
  P.Integer("Panning", &C::Panning, &C::SetPanning).Default(0);
  P.Float("Pitch", &C::Pitch, &C::SetPitch);
  // Not stored, because Open sets the frequency to the format's sample rate and then derives it
  // again from Pitch.
  P.Float("Frequency", &C::Frequency, &C::SetFrequency).Stored(false);
  P.Boolean("Muted", &C::Muted, &C::SetMuted).Default(0);
  P.Object("Engine", &C::Engine, &C::SetEngine);
  P.Boolean("Monitor", &C::Monitor, &C::SetMonitor).Default(0);
}

// Notify (auto-reset), close (manual-reset), done (auto-reset), and what the timer
// callback reads.
struct TMMStreamBlock : TMMThreadBlock {
  static constexpr bool Kinds[3] = {false, true, false};
  TMMStreamBlock() : TMMThreadBlock(3, Kinds) {}
  HANDLE Notify() const { return Events[0]; }
  HANDLE CloseEvent() const { return Events[1]; }
  HANDLE Done() const { return Events[2]; }
  // Atomic, because the channel writes these while the timer callback reads them on another
  // thread.
  std::atomic<bool> Playing{false};
  std::atomic<UINT> TimerID{0};
};

// Runs the refills away from the owner's thread. It holds its own share of the block, so the
// events stay valid after the channel has dropped its reference.
class TMMChannelNotiyThread : public TMMThreadEx {
 public:
  TMMChannelNotiyThread(TVIRurerChannel* Channel, std::shared_ptr<TMMStreamBlock> Block)
      : TMMThreadEx(true), FChannel(Channel), FBlock(std::move(Block)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    SetPriorityIndex(TThreadPriority(std::clamp(EngineSettings.PlayPriority, 0, 6)));
    // The close event comes first because the wait reports the lowest signalled index: with both
    // events set, closing wins over another refill.
    const HANDLE Handles[2] = {FBlock->CloseEvent(), FBlock->Notify()};
    try {
      for (;;) {
        const DWORD R = WaitForMultipleObjects(2, Handles, FALSE, INFINITE);
        if (R == WAIT_OBJECT_0) {
          if (FBlock->Closing.load()) break;
          // The event is manual-reset, so a signal without Closing has to be cleared by hand or
          // the loop would spin on it.
          ResetEvent(FBlock->CloseEvent());
        } else if (R == WAIT_OBJECT_0 + 1) {
          // A closing channel is not touched any more.
          if (!FBlock->Closing.load()) FChannel->NotifyStep();
        } else {
          break;
        }
      }
    } catch (...) {
      // Close waits on this event, so it is set on the way out of a failed refill as well.
      SetEvent(FBlock->Done());
      throw;
    }
    SetEvent(FBlock->Done());
  }

 private:
  TVIRurerChannel* FChannel;
  std::shared_ptr<TMMStreamBlock> FBlock;
};

namespace {
// Only signals the event; the refill itself runs on the channel's thread. Ticks that arrive before
// Open has stored the timer's ID fail the comparison and are dropped.
void StreamTimer(UINT ID, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR) {
  auto* Block = reinterpret_cast<TMMStreamBlock*>(User);
  if (ID == Block->TimerID.load() && Block->Playing.load()) SetEvent(Block->Notify());
}
}  // namespace

TVIRurerChannel::TVIRurerChannel(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  FFormat.resize(sizeof(WAVEFORMATEX));
  PcmMakeFormat(reinterpret_cast<WAVEFORMATEX*>(FFormat.data()), 16, 2, 44100);
  ChannelCreated();
}

TVIRurerChannel::~TVIRurerChannel() {
  EngineChannelDied(this);
  Destroying();
  Close();
  ChannelDestroyed(this);
}

void TVIRurerChannel::Notification(TComponent* AComponent, TOperation Operation) {
  TMMNonVisualComponent::Notification(AComponent, Operation);
  ChannelNotification(AComponent, Operation);
}

void TVIRurerChannel::SetEngine(TVIRurerEngine* Value) { ChannelSetEngine(this, Value); }

// Copies the format's bytes and ignores null. A buffer that is already open is not created again;
// the next Open uses the new format.
void TVIRurerChannel::SetFormat(const WAVEFORMATEX* Format) {
  if (!Format) return;
  const int32_t Size = WaveFormatSize(Format);
  FFormat.assign(reinterpret_cast<const uint8_t*>(Format), reinterpret_cast<const uint8_t*>(Format) + Size);
}

void TVIRurerChannel::SetMonitor(bool Value) {
  FMonitor = Value && FEngine && FEngine->MonitorEngine();
  if (FEngine && FBuffer) FEngine->SetMonitorAudible(FBuffer, Value);
}

// Does nothing when a buffer already exists, so Play can call it each time. Without an assigned
// engine it borrows the default one, which Close gives back.
void TVIRurerChannel::Open() {
  if (!FEngine) {
    FEngine = GetDefaultEngine(Owner());
    FDefaultEngine = true;
  }
  if (!FEngine || FBuffer) return;
  FEngine->Open();
  FBlock = std::make_shared<TMMStreamBlock>();
  auto* Thread = TThread::Create<TMMChannelNotiyThread>(this, FBlock);
  FThreadID = Thread->ThreadID();
  try {
    // With a buffer of 4096 bytes the notifications sit at offsets 2048 and 4095, and the timer
    // period is the playing time of 1024 bytes.
    FEngine->CreateNotifiedBuffer(
        0x1C1E0, FBufferSize, GetFormat(), FMonitor,
        {{DWORD(FBufferSize / 2), FBlock->Notify()}, {DWORD(FBufferSize - 1), FBlock->Notify()}},
        WaveBytesToMs(GetFormat(), FBufferSize / 4), StreamTimer, reinterpret_cast<DWORD_PTR>(FBlock.get()), FBuffer,
        FNotify, FTimerID);
  } catch (...) {
    // The thread has not run yet. Closing is set before it is resumed, so its first wait returns
    // on the close event and it ends without touching the channel.
    FBlock->Closing = true;
    SetEvent(FBlock->CloseEvent());
    Thread->Resume();
    FBlock.reset();
    throw;
  }
  FBlock->TimerID = FTimerID;
  SetVolumeAndPan(FVolume, FPanning);
  FFrequency = GetFormat()->nSamplesPerSec;
  SetPitch(FPitch);
  FEngine->AddChannel(this);
  Thread->Resume();
}

// The order matters: the buffer is stopped while it still exists, its notification and timer go
// next, then the buffer itself, and the thread is told to end last.
void TVIRurerChannel::Close() {
  if (FEngine && FBuffer) {
    Stop();
    FEngine->RemoveChannel(this);
    if (FNotify) LayerBFreeNotification(FBuffer, &FNotify);
    if (FTimerID) {
      // The timer holds a plain pointer to the block, so it is killed before the channel gives up
      // its reference.
      timeKillEvent(FTimerID);
      timeEndPeriod(1);
      FTimerID = 0;
    }
    {
      // NotifyStep, FillHalf and the level reading use the buffer under this lock, so it is freed
      // under it too.
      TMMSectionLock L(&FLock);
      FEngine->FreeBuffer(FBuffer);
    }
    // The local reference keeps the events alive until the wait below is over.
    std::shared_ptr<TMMStreamBlock> Block = std::move(FBlock);
    Block->Closing = true;
    SetEvent(Block->CloseEvent());
    // On its own thread (a failed refill) the thread ends after this call returns.
    if (GetCurrentThreadId() != FThreadID) EngineWaitThreadEnd(Block->Done(), "Stream channel");
    FThreadID = 0;
  }
  if (FDefaultEngine) {
    TVIRurerEngine* E = FEngine;
    FEngine = nullptr;
    FDefaultEngine = false;
    ReleaseDefaultEngine(E);
  }
}

void TVIRurerChannel::NotifyStep() {
  DWORD Play = 0, Write = 0;
  {
    TMMSectionLock L(&FLock);
    if (!FBuffer || LayerBGetPosition(FBuffer, &Play, &Write) != 0) return;
  }
  const int32_t Half = FBufferSize / 2;
  // The half due for refilling starts at FWritePos and must not be written while it plays. With
  // halves of 2048 and FWritePos 0, a cursor at 1000 returns here, while one at 2100 lets the
  // first half be refilled.
  if (int32_t(Play) >= FWritePos && int32_t(Play) < FWritePos + Half) return;
  FEngine->NotifyBufferWritten(FBuffer);
  FillHalf(FNextHalf);
}

// Index -1 fills the whole buffer, 0 or 1 one half. SetPosition calls this with FLock already
// held, so the lock must be re-entrant.
void TVIRurerChannel::FillHalf(int32_t Index) {
  TMMSectionLock L(&FLock);
  if (!FBuffer) return;
  const int32_t Half = FBufferSize / 2;
  const DWORD Offset = Index < 0 ? 0 : DWORD(Half * Index);
  const DWORD Bytes = Index < 0 ? DWORD(FBufferSize) : DWORD(Half);
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(FBuffer, Offset, Bytes, &P1, &L1, &P2, &L2, 0) != 0) {
    Close();
    throw EVIRurerEngineError("DirectFSoundBuffer Lock failed");
  }
  try {
    // The range starts at 0 or at the half and ends inside the buffer, so it never wraps and the
    // first region holds all of it.
    if (OnLoadData) OnLoadData(this, static_cast<char*>(P1), int32_t(L1));
  } catch (...) {
    // The buffer must be unlocked even when the owner's handler throws; the exception then goes on
    // to the caller.
    FEngine->WriteMonitorCopy(FBuffer, Offset, L1, P1);
    LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
    throw;
  }
  FEngine->WriteMonitorCopy(FBuffer, Offset, L1, P1);
  LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
  // After -1 comes half 0, after 0 comes 1, after 1 comes 0 again. A full fill brings FWritePos
  // back to 0.
  FNextHalf = Index + 1 > 1 ? 0 : Index + 1;
  FWritePos += int32_t(L1);
  if (FWritePos >= FBufferSize) FWritePos -= FBufferSize;
}

void TVIRurerChannel::Play() {
  Open();
  if (!FEngine || !FEngine->GetOpened() || !FBuffer) return;
  if (!FPlaying) {
    FEngine->Start();
    FWritePos = 0;
    // Both halves are filled before the start, so the first notification finds the other half
    // ready to play.
    FillHalf(-1);
    DSCheck(FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING));
    FPlaying = true;
    FBlock->Playing = true;
  } else {
    SetPosition(0);
  }
}

void TVIRurerChannel::Stop() {
  if (!FPlaying) return;
  // Cleared before SetPosition, which would otherwise ask the owner for new data while stopping.
  FPlaying = false;
  if (FBlock) FBlock->Playing = false;
  FEngine->StopBuffer(FBuffer);
  SetPosition(0);
}

// Moves the cursor within the looping buffer. While playing, the old contents no longer fit, so
// both halves are loaded anew.
void TVIRurerChannel::SetPosition(int32_t Ms) {
  if (!FEngine || !FBuffer) return;
  TMMSectionLock L(&FLock);
  FEngine->SetBufferPosition(FBuffer, DWORD(WaveMsToBytes(GetFormat(), Ms)));
  if (FPlaying) {
    FWritePos = 0;
    FillHalf(-1);
  }
}

void TVIRurerChannel::SetVolumeAndPan(int32_t Volume, int32_t Pan) { SendVolumeAndPan({FBuffer}, Volume, Pan, FMuted); }

void TVIRurerChannel::SetPitch(double Value) {
  FPitch = std::clamp(Value, -100.0, 400.0);
  if (!FEngine || !FBuffer) return;
  // The channel's and the engine's pitch are percentages that add up. At 44100 Hz, 50 and 0 give
  // 66150 Hz; -100 gives 0, which is raised to 100.
  FFrequency = std::clamp((FPitch + FEngine->Pitch() + 100) * GetFormat()->nSamplesPerSec * 0.01, 100.0, 100000.0);
  FEngine->SetBufferFrequency(FBuffer, DWORD(FFrequency));
}

void TVIRurerChannel::SetFrequency(double Value) {
  FFrequency = std::clamp(Value, 100.0, 100000.0);
  if (!FEngine || !FBuffer) return;
  // The reverse of SetPitch's formula: 22050 Hz in a 44100 Hz format becomes a pitch of -50.
  FPitch = FFrequency * 100 / GetFormat()->nSamplesPerSec - 100;
  FEngine->SetBufferFrequency(FBuffer, DWORD(FFrequency));
}

// The six level values of a buffer: the peaks of 8820 bytes at the play cursor, after
// the channel's own volume and pan, and after those combined with the engine's
// software volume.
void ChannelBufferLevels(TVIRurerEngine* Engine, TMMCriticalSection& Lock, TSoundBufferHandle* Buffer,
                         const WAVEFORMATEX* Format, int32_t Volume, int32_t Pan, bool Muted, int32_t V[6]) {
  for (int I = 0; I < 6; ++I) V[I] = 0;
  int32_t PL = 0, PR = 0;
  bool Found = false;
  {
    TMMSectionLock L(&Lock);
    if (!Buffer) return;
    DWORD Play = 0, Write = 0;
    DSBCAPS Caps{};
    Caps.dwSize = sizeof(Caps);
    LayerBGetCaps(Buffer, &Caps);
    if (LayerBGetPosition(Buffer, &Play, &Write) != 0) return;
    void *P1 = nullptr, *P2 = nullptr;
    DWORD L1 = 0, L2 = 0;
    // A range from the play cursor can run past the buffer's end, so both regions are measured. In
    // 16-bit stereo at 44100 Hz, 8820 bytes are 50 ms.
    if (LayerBLock(Buffer, Play, std::min<DWORD>(8820, Caps.dwBufferBytes), &P1, &L1, &P2, &L2, 0) != 0) return;
    EngineRegionPeaks(Format, P1, L1, P2, L2, PL, PR, Found);
    LayerBUnlock(Buffer, P1, L1, P2, L2, 0);
  }
  if (!Found) return;
  int32_t GL, GR;
  EngineGains(Muted ? -10000 : Volume, Pan, GL, GR);
  // A gain of 16384 leaves the peak as it is; 8192 turns a peak of 20000 into 10000.
  V[0] = PL * GL / 16384;
  V[1] = PR * GR / 16384;
  // The larger magnitude wins but keeps its sign: -300 and 200 give -300.
  V[5] = std::abs(V[0]) > std::abs(V[1]) ? V[0] : V[1];
  int32_t OV = Volume, OP = Pan;
  if (Engine && Engine->SoftwareVolume()) {
    // Attenuations add up and stop at the minimum: -3000 and -8000 give -10000.
    OV = Engine->Muted() ? -10000 : std::clamp(Volume + Engine->Volume(), -10000, 0);
    OP = std::clamp(Pan + Engine->Panning(), -10000, 10000);
  }
  if (Muted) OV = -10000;
  EngineGains(OV, OP, GL, GR);
  V[4] = PL * GL / 16384;
  V[3] = PR * GR / 16384;
  V[2] = std::abs(V[4]) > std::abs(V[3]) ? V[4] : V[3];
}

void SplitChannelLevels(const int32_t V[6], int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight,
                        int32_t& OutLeft, int32_t& Peak) {
  Left = V[0];
  Right = V[1];
  OutPeak = V[2];
  OutRight = V[3];
  OutLeft = V[4];
  Peak = V[5];
}

void TVIRurerChannel::GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight, int32_t& OutLeft,
                                int32_t& Peak) {
  int32_t V[6] = {0, 0, 0, 0, 0, 0};
  // A stopped or muted channel reports zeros, so the mute flag passed on is always false.
  if (FPlaying && !FMuted) ChannelBufferLevels(FEngine, FLock, FBuffer, GetFormat(), FVolume, FPanning, false, V);
  SplitChannelLevels(V, Left, Right, OutPeak, OutRight, OutLeft, Peak);
}
