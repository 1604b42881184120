// The driver selector and the engine: device selection, the primary buffer, the clock,
// the hidden window of the channels' messages, the buffer operations with their monitor
// copies and the sound hook, software volume and levels.
#include "MMEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "devices/Callback.h"
#include "devices/MMDSound.h"
#include "rtl/Classes.h"
#include "rtl/TypInfo.h"
#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "wave/MMPCMSup.h"
#include "win/IniFiles.h"
#include "win/Library.h"
#include "win/Log.h"
#include "win/Sync.h"
#include "win/WinMath.h"
#include "winmm/MMTimer.h"

// The capabilities are read-only and never stored: they come from the driver.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMDSSoundCaps, P) {
  using C = TMMDSSoundCaps;
  for (auto [Name, Get] : {std::pair{"ContinuousRate", &C::ContinuousRate},
                           {"EmulDriver", &C::EmulDriver},
                           {"Certified", &C::Certified},
                           {"Primary16Bit", &C::Primary16Bit},
                           {"Primary8Bit", &C::Primary8Bit},
                           {"PrimaryMono", &C::PrimaryMono},
                           {"PrimaryStereo", &C::PrimaryStereo},
                           {"Secondary16Bit", &C::Secondary16Bit},
                           {"Secondary8Bit", &C::Secondary8Bit},
                           {"SecondaryMono", &C::SecondaryMono},
                           {"SecondaryStereo", &C::SecondaryStereo}})
    P.Boolean(Name, Get).Stored(false);
  for (auto [Name, Get] : {std::pair{"MinSecondarySampleRate", &C::MinSecondarySampleRate},
                           {"MaxSecondarySampleRate", &C::MaxSecondarySampleRate},
                           {"PrimaryBuffers", &C::PrimaryBuffers},
                           {"MaxHWMixingAllBuffers", &C::MaxHWMixingAllBuffers},
                           {"MaxHWMixingStaticBuffers", &C::MaxHWMixingStaticBuffers},
                           {"MaxHWMixingStreamingBuffers", &C::MaxHWMixingStreamingBuffers},
                           {"FreeHWMixingAllBuffers", &C::FreeHWMixingAllBuffers},
                           {"FreeHWMixingStaticBuffers", &C::FreeHWMixingStaticBuffers},
                           {"FreeHWMixingStreamingBuffers", &C::FreeHWMixingStreamingBuffers},
                           {"MaxHW3DAllBuffers", &C::MaxHW3DAllBuffers},
                           {"MaxHW3DStaticBuffers", &C::MaxHW3DStaticBuffers},
                           {"MaxHW3DStreamingBuffers", &C::MaxHW3DStreamingBuffers},
                           {"FreeHW3DAllBuffers", &C::FreeHW3DAllBuffers},
                           {"FreeHW3DStaticBuffers", &C::FreeHW3DStaticBuffers},
                           {"FreeHW3DStreamingBuffers", &C::FreeHW3DStreamingBuffers},
                           {"TotalHWMemBytes", &C::TotalHWMemBytes},
                           {"FreeHWMemBytes", &C::FreeHWMemBytes},
                           {"MaxContigFreeHWMemBytes", &C::MaxContigFreeHWMemBytes},
                           {"UnlockTransferRateHWBuffers", &C::UnlockTransferRateHWBuffers},
                           {"PlayCPUOverheadSWBuffers", &C::PlayCPUOverheadSWBuffers}})
    P.Integer(Name, Get).Stored(false);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TVIRurerDriver, P) {
  P.Integer("DriverID", &TVIRurerDriver::DriverID, &TVIRurerDriver::SetDriverID).Default(0);
  P.String("DriverName", &TVIRurerDriver::DriverName, &TVIRurerDriver::SetDriverName).Stored(false);
  P.String("DriverShort", &TVIRurerDriver::DriverShort, &TVIRurerDriver::SetDriverShort).Stored(false);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TVIRurerEngine, P) {
  using E = TVIRurerEngine;
  P.Object("AudioDriver", &E::AudioDriver, &E::SetAudioDriver);
  P.Integer("DeviceID", &E::DeviceID, &E::SetDeviceID, "TMMDeviceId").Default(0);
  P.Integer("SampleRate", &E::SampleRate, &E::SetSampleRate).Default(44100);
  P.Enum("BitLength", &E::BitLength, &E::SetBitLength, {"b8Bit", "b16Bit"}, "TMMBits").Default(b16Bit);
  P.Enum("Mode", &E::Mode, &E::SetMode, {"mMono", "mStereo", "mMultiChannel"}, "TMMMode").Default(mStereo);
  P.String("ProductName", &E::ProductName, &E::SetProductName).Stored(false);
  P.Enum("Level", &E::Level, &E::SetLevel, {"prNormal", "prPriority", "prExclusive"}, "TMMDSLevel").Default(prPriority);
  P.Object("Caps", &E::GetCaps).Stored(false);
  P.Boolean("SoftwareVolume", &E::SoftwareVolume, &E::SetSoftwareVolume).Default(0);
  P.Integer("Volume", &E::Volume, &E::SetVolume).Default(0);
  P.Integer("Panning", &E::Panning, &E::SetPanning).Default(0);
  P.Boolean("Muted", &E::Muted, &E::SetMuted).Default(0);
  P.Float("Pitch", &E::Pitch, &E::SetPitch);
  P.Boolean("EnablePosition", &E::EnablePosition, &E::SetEnablePosition).Default(0);
  P.Object("MonitorEngine", &E::MonitorEngine, &E::SetMonitorEngine);
}

TMMEngineSettings EngineSettings;
std::string DefaultDriverShort = "DS";
std::string EngineIniFolder;
int32_t EngineGainTable[400];
bool EngineEdgeRamp = true;

namespace {

void BuildGainTable() {
  for (int I = 50; I < 400; ++I)
    EngineGainTable[I] = int32_t(Round(32768.0 * std::pow(10.0, (I * 0.0025 - 1) * 40 * 0.05)));
  for (int I = 0; I < 50; ++I) EngineGainTable[I] = EngineGainTable[50] * I / 50;
}

struct TGainTableInit {
  TGainTableInit() { BuildGainTable(); }
} GainTableInit;

std::mutex& LiveLock() {
  static std::mutex M;
  return M;
}
std::map<TMMEngineClient*, WPARAM>& LiveSet() {
  static std::map<TMMEngineClient*, WPARAM> S;
  return S;
}
WPARAM LastSerial = 0;

TVIRurerDriver* GDefaultDriver = nullptr;
int32_t GDefaultDriverCount = 0;
TVIRurerEngine* GDefaultEngine = nullptr;
int32_t GDefaultEngineCount = 0;

bool Designing(TComponent* C) { return C->ComponentState().Contains(csDesigning); }
bool BeingDestroyed(TComponent* C) { return C->ComponentState().Contains(csDestroying); }

}  // namespace

// ---------------------------------------------------------------------------------

void EngineApplyRamp(const WAVEFORMATEX* Format, void* Block, int32_t Bytes, bool Rising) {
  if (!EngineEdgeRamp || !Format || Format->wFormatTag != WAVE_FORMAT_PCM || Format->wBitsPerSample != 16 ||
      Format->nChannels != 2 || Bytes < 1600)
    return;
  auto* S = static_cast<int16_t*>(Block);
  const int32_t Frames = Bytes / 4;
  for (int32_t K = 0; K < 400; ++K) {
    const int32_t Frame = Rising ? K : Frames - 1 - K;
    for (int C = 0; C < 2; ++C) S[Frame * 2 + C] = int16_t((S[Frame * 2 + C] * EngineGainTable[K]) >> 15);
  }
}

void EngineRegionPeaks(const WAVEFORMATEX* Format, const void* P1, DWORD L1, const void* P2, DWORD L2, int32_t& Left,
                       int32_t& Right, bool& Found) {
  Left = Right = 0;
  Found = false;
  auto Take = [&](const void* P, DWORD L) {
    if (!P || L == 0) return;
    int16_t L16 = 0, R16 = 0;
    PcmGetPeak(Format, P, int32_t(L), L16, R16);
    int32_t PL = L16, PR = R16;
    if (Format->wBitsPerSample == 8) {
      PL = PL * 255 - 32640;
      PR = PR * 255 - 32640;
    }
    if (!Found || std::abs(PL) > std::abs(Left)) Left = PL;
    if (!Found || std::abs(PR) > std::abs(Right)) Right = PR;
    Found = true;
  };
  Take(P1, L1);
  Take(P2, L2);
}

void EngineGains(int32_t Volume, int32_t Pan, int32_t& LeftGain, int32_t& RightGain) {
  const int32_t Gain = int32_t(16384.0 * std::pow(10.0, Volume / 2000.0));
  const int32_t P = MulDiv(std::clamp(Pan, -10000, 10000), 32768, 10000);
  LeftGain = RightGain = Gain;
  if (P > 0)
    LeftGain = MulDiv(32768 - std::abs(P), Gain, 32768);
  else if (P < 0)
    RightGain = MulDiv(32768 - std::abs(P), Gain, 32768);
}

void TMMEngineClient::ChannelCreated() {
  if (WinNT3) throw EVIRurerEngineError(LoadLibStr(51));
  if (!MMDSoundLoad()) throw EVIRurerEngineError(LoadLibStr(40) + " DSOUND.DLL...");
  EngineChannelBorn(this);
}

void TMMEngineClient::ChannelDestroyed(TComponent* Self) {
  if (FEngine && !FDefaultEngine) FEngine->RemoveFreeNotification(Self);
}

void TMMEngineClient::SendVolumeAndPan(std::initializer_list<TSoundBufferHandle*> Buffers, int32_t Volume, int32_t Pan,
                                       bool Muted) {
  if (!FEngine || !*Buffers.begin()) return;
  const bool Soft = FEngine->SoftwareVolume();
  if (Volume != -100000) {
    int32_t V = Volume;
    if (Muted || (Soft && FEngine->Muted()))
      V = -10000;
    else if (Soft)
      V = std::clamp(V + FEngine->Volume(), -10000, 0);
    for (TSoundBufferHandle* B : Buffers)
      if (B) FEngine->SetBufferVolume(B, V);
  }
  if (Pan != -100000) {
    const int32_t P = Soft ? std::clamp(Pan + FEngine->Panning(), -10000, 10000) : Pan;
    for (TSoundBufferHandle* B : Buffers)
      if (B) FEngine->SetBufferPan(B, P);
  }
}

void TMMEngineClient::ChangeGain(TGain Which, int32_t Value, int32_t& Volume, int32_t& Pan, bool& Muted,
                                 TSoundBufferHandle* Buffer) {
  if (Which == gVolume) Volume = std::clamp(Value, -10000, 0);
  if (Which == gPan) Pan = std::clamp(Value, -10000, 10000);
  if (Which == gMute) Muted = Value != 0;
  SendVolumeAndPan({Buffer}, Which == gPan ? -100000 : Volume, Which == gPan ? Pan : -100000, Muted);
}

void TMMEngineClient::ChannelSetEngine(TComponent* Self, TVIRurerEngine* Value) {
  if (Value == FEngine) return;
  if (FEngine) {
    EngineClose();
    if (!FDefaultEngine) FEngine->RemoveFreeNotification(Self);
  }
  FEngine = Value;
  if (Value) Value->FreeNotification(Self);
}

void TMMEngineClient::ChannelNotification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FEngine && !FDefaultEngine) {
    EngineClose();
    FEngine = nullptr;
  }
}

void EngineChannelBorn(TMMEngineClient* Channel) {
  std::lock_guard<std::mutex> G(LiveLock());
  LiveSet()[Channel] = ++LastSerial;
}
void EngineChannelDied(TMMEngineClient* Channel) {
  std::lock_guard<std::mutex> G(LiveLock());
  LiveSet().erase(Channel);
}
bool EngineChannelAlive(TMMEngineClient* Channel, WPARAM Serial) {
  std::lock_guard<std::mutex> G(LiveLock());
  const auto It = LiveSet().find(Channel);
  return It != LiveSet().end() && It->second == Serial;
}

void EnginePostToChannel(HWND Window, UINT Msg, TMMEngineClient* Channel) {
  WPARAM Serial = 0;
  {
    std::lock_guard<std::mutex> G(LiveLock());
    const auto It = LiveSet().find(Channel);
    if (It == LiveSet().end()) return;
    Serial = It->second;
  }
  PostMessage(Window, Msg, Serial, reinterpret_cast<LPARAM>(Channel));
}

TMMThreadBlock::TMMThreadBlock(int32_t Count, const bool* ManualReset) {
  for (int32_t I = 0; I < Count; ++I) Events.push_back(CreateEvent(nullptr, ManualReset[I], FALSE, nullptr));
}
TMMThreadBlock::~TMMThreadBlock() {
  for (HANDLE E : Events)
    if (E) CloseHandle(E);
}

bool EngineWaitThreadEnd(HANDLE Done, const char* Who) {
  if (WaitForSingleObject(Done, 5000) == WAIT_OBJECT_0) return true;
  LogMessage(std::string(Who) + ": thread did not end within 5000 ms; left to end by itself");
  return false;
}

// ---------------------------------------------------------------------------------

TMMDSSoundCaps::TMMDSSoundCaps() { FCaps.dwSize = sizeof(DSCAPS); }

// ---------------------------------------------------------------------------------

TVIRurerDriver::TVIRurerDriver(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  SetDriverID(0);
  if (!GDefaultDriver) {
    GDefaultDriver = this;
    GDefaultDriverCount = 1;
  }
}

TVIRurerDriver::~TVIRurerDriver() {
  Destroying();
  while (!FEngines.empty()) {
    TVIRurerEngine* E = FEngines.back();
    E->Close();
    RemoveEngine(E);
  }
  if (GDefaultDriver == this) {
    GDefaultDriver = nullptr;
    GDefaultDriverCount = 0;
  }
}

int32_t TVIRurerDriver::GetDriverCount() {
  LayerEnsureDrivers();
  return LayerGetDriverCount();
}

std::string TVIRurerDriver::GetDriverName(int32_t N) {
  char Text[512] = "";
  if (N < 0 || N >= GetDriverCount() || LayerGetDriverName(N, Text) != 0)
    throw EVIRurerEngineError(Format("Invalid DriverID (%d)", N));
  return Text;
}

int32_t TVIRurerDriver::GetDeviceCount() { return FTable ? std::max(LayerGetDeviceCount(FTable), 0) : 0; }

std::string TVIRurerDriver::GetDeviceName(int32_t N) {
  char Text[512] = "";
  if (!FTable || N < 0 || N >= GetDeviceCount() || LayerGetDeviceName(N, FTable, Text) != 0)
    throw EVIRurerEngineError(Format("Invalid DeviceID (%d)", N));
  std::string S = Text;
  const size_t At = S.find("DirectSound Driver");
  if (At != std::string::npos) S.erase(At, 18);
  return Trim(S);
}

void TVIRurerDriver::SetDriverID(int32_t Value) {
  if (Value != FDriverID && Value >= 0 && Value < GetDriverCount()) {
    FTable = LayerGetDriver(Value);
    FDriverID = Value;
    char Text[512] = "";
    LayerGetDriverName(Value, Text);
    FDriverName = Text;
    Text[0] = 0;
    LayerGetDriverID(Value, Text);
    FDriverShort = Text;
  } else if (Value != FDriverID || !FTable) {
    FDriverID = -1;
    FTable = nullptr;
    FDriverName = "No Driver Selected";
    FDriverShort.clear();
  }
  for (TVIRurerEngine* E : std::vector<TVIRurerEngine*>(FEngines)) {
    try {
      E->SetDeviceID(E->DeviceID() == -2 ? 0 : E->DeviceID());
    } catch (const Exception&) {
      // an open engine keeps its device
    }
  }
}

void TVIRurerDriver::SetDriverName(const std::string& Value) {
  const int32_t Count = GetDriverCount();
  for (int32_t N = 0; N < Count; ++N) {
    char Text[512] = "";
    if (LayerGetDriverName(N, Text) == 0 && SameText(Text, Value)) {
      SetDriverID(N);
      return;
    }
  }
}

void TVIRurerDriver::SetDriverShort(const std::string& Value) {
  const int32_t Count = GetDriverCount();
  for (int32_t N = 0; N < Count; ++N) {
    char Text[512] = "";
    if (LayerGetDriverID(N, Text) == 0 && SameText(Text, Value)) {
      SetDriverID(N);
      return;
    }
  }
}

void TVIRurerDriver::AddEngine(TVIRurerEngine* Engine) {
  if (std::find(FEngines.begin(), FEngines.end(), Engine) == FEngines.end()) FEngines.push_back(Engine);
}

void TVIRurerDriver::RemoveEngine(TVIRurerEngine* Engine) {
  FEngines.erase(std::remove(FEngines.begin(), FEngines.end(), Engine), FEngines.end());
}

TVIRurerDriver* GetDefaultDriver() {
  if (!GDefaultDriver) {
    auto* D = new TVIRurerDriver(nullptr);
    // The constructor made it the default with one user.
    D->SetDriverShort(DefaultDriverShort);
    return D;
  }
  ++GDefaultDriverCount;
  return GDefaultDriver;
}

void ReleaseDefaultDriver(TVIRurerDriver* Driver) {
  if (!Driver || Driver != GDefaultDriver) return;
  if (--GDefaultDriverCount <= 0) delete Driver;
}

TVIRurerEngine* GetDefaultEngine(TComponent* Owner) {
  if (!GDefaultEngine) return new TVIRurerEngine(Owner);
  ++GDefaultEngineCount;
  return GDefaultEngine;
}

void ReleaseDefaultEngine(TVIRurerEngine* Engine) {
  if (!Engine || Engine != GDefaultEngine) return;
  if (--GDefaultEngineCount <= 0) delete Engine;
}

TVIRurerDriver* DefaultDriver() { return GDefaultDriver; }
TVIRurerEngine* DefaultEngine() { return GDefaultEngine; }

// ---------------------------------------------------------------------------------
// The clock.

struct TMMEngineClock {
  static constexpr bool Kinds[3] = {false, false, false};  // notify, close, done: auto-reset
  TMMEngineClock() : Block(3, Kinds) {}
  TMMThreadBlock Block;
  std::shared_ptr<TMMCriticalSection> Lock;
  int64_t Clock = 0;  // under Lock
  int32_t BlockBytes = 0;
  std::atomic<bool> Started{false};
  UINT TimerID = 0;
  HANDLE Notify() const { return Block.Events[0]; }
  HANDLE CloseEvent() const { return Block.Events[1]; }
  HANDLE Done() const { return Block.Events[2]; }
};

class TMMEngineNotifyThread : public TMMThreadEx {
 public:
  explicit TMMEngineNotifyThread(std::shared_ptr<TMMEngineClock> Clock) : TMMThreadEx(true), FClock(std::move(Clock)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    const HANDLE Handles[2] = {FClock->Notify(), FClock->CloseEvent()};
    for (;;) {
      const DWORD R = WaitForMultipleObjects(2, Handles, FALSE, INFINITE);
      if (R == WAIT_OBJECT_0) {
        TMMSectionLock L(FClock->Lock.get());
        FClock->Clock += FClock->BlockBytes;
      } else if (R == WAIT_OBJECT_0 + 1) {
        if (FClock->Block.Closing.load()) break;
      } else {
        break;
      }
    }
    SetEvent(FClock->Done());
  }

 private:
  std::shared_ptr<TMMEngineClock> FClock;
};

void EngineClockTimer(UINT ID, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR) {
  auto* Clock = reinterpret_cast<TMMEngineClock*>(User);
  if (ID == Clock->TimerID && Clock->Started.load()) SetEvent(Clock->Notify());
}

// ---------------------------------------------------------------------------------
// The engine.

TVIRurerEngine::TVIRurerEngine(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  if (WinNT3) throw EVIRurerEngineError(LoadLibStr(51));
  if (!MMDSoundLoad()) throw EVIRurerEngineError(LoadLibStr(40) + " DSOUND.DLL...");
  // The sound hook is bound before the first engine makes a buffer (once per run).
  CallbackLoad();
  FLock = std::make_shared<TMMCriticalSection>();
  FCaps = new TMMDSSoundCaps();
  PcmMakeFormat(&FFormat, 16, 2, 44100);
  SetDeviceID(0);
  FWindowHandle = AllocateHWnd(TWndMethod(this, &TVIRurerEngine::WndProc));
  FSampleTimer = new TTimer(nullptr);
  FSampleTimer->SetEnabled(false);
  FSampleTimer->SetInterval(250);
  FSampleTimer->SetOnTimer(TNotifyEvent(this, &TVIRurerEngine::CheckSampleEnds));
  if (!GDefaultEngine) {
    GDefaultEngine = this;
    GDefaultEngineCount = 1;
  }
}

TVIRurerEngine::~TVIRurerEngine() {
  Destroying();
  Close();
  if (FMonitorEngine) FMonitorEngine->RemoveFreeNotification(this);
  delete FSampleTimer;
  delete FCaps;
  DeallocateHWnd(FWindowHandle);
  FreeMonitorCopies();
  if (GDefaultEngine == this) {
    GDefaultEngine = nullptr;
    GDefaultEngineCount = 0;
  }
  SetAudioDriver(nullptr);
  if (FDefaultDriver) {
    FDefaultDriver->RemoveEngine(this);
    ReleaseDefaultDriver(FDefaultDriver);
    FDefaultDriver = nullptr;
  }
}

void TVIRurerEngine::Notification(TComponent* AComponent, TOperation Operation) {
  TMMNonVisualComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // A monitor engine going away is already past its own destructor, which freed its copies:
  // only the reference goes.
  if (AComponent == FMonitorEngine) FMonitorEngine = nullptr;
  if (AComponent == FAudioDriver) SetAudioDriver(nullptr);
}

void TVIRurerEngine::SetMonitorEngine(TVIRurerEngine* Value) {
  if (Value == this || Value == FMonitorEngine) return;
  if (FMonitorEngine) {
    FMonitorEngine->FreeMonitorCopies();
    FMonitorEngine->RemoveFreeNotification(this);
  }
  FMonitorEngine = Value;
  if (Value) Value->FreeNotification(this);
}

void TVIRurerEngine::SetAudioDriver(TVIRurerDriver* Value) {
  if (Value == FAudioDriver) return;
  Close();
  if (FAudioDriver) {
    FAudioDriver->RemoveEngine(this);
    FAudioDriver->RemoveFreeNotification(this);
  }
  if (FDefaultDriver) {
    FDefaultDriver->RemoveEngine(this);
    ReleaseDefaultDriver(FDefaultDriver);
    FDefaultDriver = nullptr;
  }
  FAudioDriver = Value;
  if (Value) {
    Value->AddEngine(this);
    Value->FreeNotification(this);
  }
  if (!BeingDestroyed(this)) SetDeviceID(FDeviceID == -2 ? 0 : FDeviceID);
}

TVIRurerDriver* TVIRurerEngine::GetDriver() {
  if (FAudioDriver) return FAudioDriver;
  if (!FDefaultDriver) {
    FDefaultDriver = GetDefaultDriver();
    FDefaultDriver->AddEngine(this);
  }
  return FDefaultDriver;
}

TSoundDriverTable* TVIRurerEngine::GetDriverTable() { return GetDriver()->Table(); }

int32_t TVIRurerEngine::GetDeviceCount() { return GetDriver()->GetDeviceCount(); }

std::string TVIRurerEngine::GetDeviceName(int32_t N) {
  if (N < 0 || N >= GetDeviceCount()) return "";
  return GetDriver()->GetDeviceName(N);
}

void TVIRurerEngine::SetDeviceID(TMMDeviceId Value) {
  if (GetOpened()) throw EVIRurerEngineError(LoadLibStr(60));
  try {
    const int32_t Count = GetDeviceCount();
    if (Count == 0 || Value < 0 || Value >= Count || !GetDriverTable()) {
      FDeviceID = -2;
      FProductName = "No playback devices found";
      return;
    }
    FDeviceID = Value;
    if (Designing(this)) GetCaps();
    FProductName = GetDeviceName(FDeviceID);
  } catch (const Exception&) {
    FDeviceID = -2;
    FProductName = "No playback devices found";
  }
}

void TVIRurerEngine::SetLevel(TMMDSLevel Value) {
  if (GetOpened()) throw EVIRurerEngineError(LoadLibStr(60));
  FLevel = Value;
}

void TVIRurerEngine::SetSampleRate(int32_t Value) {
  FSampleRate = std::clamp(Value, 8000, 44100);
  UpdateFormat();
}

void TVIRurerEngine::SetBitLength(TMMBits Value) {
  FBitLength = Value;
  UpdateFormat();
}

void TVIRurerEngine::SetMode(TMMMode Value) {
  FMode = Value;
  UpdateFormat();
}

void TVIRurerEngine::UpdateFormat() {
  PcmMakeFormat(&FFormat, (int(FBitLength) + 1) * 8, int(FMode) + 1, FSampleRate);
  if (Designing(this)) return;
  if (FLevel != prNormal && FPrimary && LayerBSetFormat(FPrimary, &FFormat) != 0)
    throw EVIRurerEngineError("DirectSound PrimaryBuffer SetFormat failed");
}

void TVIRurerEngine::ReadDriverSettings(int32_t& BufferSize, int32_t& NumBuffers, int32_t& WriteDirect) {
  const std::string Short = GetDriver()->DriverShort();
  if (Short == "MME") {
    BufferSize = EngineSettings.MMEBufferSize;
    NumBuffers = EngineSettings.MMENumBuffers;
    WriteDirect = EngineSettings.MMEWriteDirect;
  } else if (Short == "KERNEL") {
    BufferSize = EngineSettings.KernelBufferSize;
    NumBuffers = EngineSettings.KernelNumBuffers;
    WriteDirect = EngineSettings.KernelWriteDirect;
  } else {
    BufferSize = NumBuffers = WriteDirect = 0;
  }
  try {
    std::string Folder = EngineIniFolder;
    if (Folder.empty()) Folder = ExtractFilePath(GetModuleFileName(nullptr));
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    TIniFile Ini(Folder + "MMDriver.ini");
    const std::string Section = FProductName + "." + Short + (WinNT ? ".NT" : ".WIN");
    BufferSize = Ini.ReadInteger(Section, "BufferSize", BufferSize);
    NumBuffers = Ini.ReadInteger(Section, "NumBuffers", NumBuffers);
    WriteDirect = Ini.ReadInteger(Section, "WriteDirect", WriteDirect);
  } catch (...) {
    // the start values stand
  }
}

void TVIRurerEngine::InitDevice() {
  if (!DSoundBound || GetOpened()) return;
  if (GetDeviceCount() == 0) throw EVIRurerEngineError(LoadLibStr(50));
  if (FDeviceID == -2) throw EVIRurerEngineError(LoadLibStr(61));
  DSCheck(LayerInit(FDeviceID, GetDriverTable()));
}

void TVIRurerEngine::SetPrimaryVolume() {
  if (!FPrimary || FSoftwareVolume) return;
  LayerBSetVolume(FPrimary, FMuted ? -10000 : FVolume);
  LayerBSetPan(FPrimary, FPanning);
}

void TVIRurerEngine::DoOpen(bool WithVolume) {
  if (!DSoundBound || GetOpened()) return;
  if (GetDeviceCount() == 0) throw EVIRurerEngineError(LoadLibStr(50));
  if (FDeviceID == -2) throw EVIRurerEngineError(LoadLibStr(61));
  try {
    int32_t BufferSize, NumBuffers, WriteDirect;
    ReadDriverSettings(BufferSize, NumBuffers, WriteDirect);
    DSCheck(LayerCreate(FDeviceID, GetDriverTable(), NumBuffers, BufferSize, WriteDirect, FHandle));
    HWND Wnd = FWindow;
    if (!Wnd)
      if (auto* W = dynamic_cast<TWinControl*>(Owner())) Wnd = W->Handle();
    // Without a window of the owner's the engine's own window takes the level, so that
    // the primary format can be set.
    if (!Wnd) Wnd = FWindowHandle;
    DSCheck(LayerSetLevel(FHandle, Wnd, int32_t(FLevel) + 1));
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0xC1, 0, 0, nullptr};
    HRESULT R = LayerCreateBuffer(FHandle, &Desc, FPrimary);
    if (R == DSERR_CONTROLUNAVAIL) {
      Desc.dwFlags &= ~DWORD(0xC0);
      R = LayerCreateBuffer(FHandle, &Desc, FPrimary);
    }
    DSCheck(R);
    if (!Designing(this) && WithVolume) {
      SetPrimaryVolume();
      if (GetDriver()->DriverShort() == "MME") LayerBPlay(FPrimary, 0, 0, DSBPLAY_LOOPING);
      UpdateFormat();
    }
    if (FEnablePosition) {
      auto Clock = std::make_shared<TMMEngineClock>();
      Clock->Lock = FLock;
      Clock->BlockBytes = WaveMsToBytes(&FFormat, 250);
      FClock = Clock;
      auto* Thread = TThread::Create<TMMEngineNotifyThread>(Clock);
      DSBUFFERDESC CDesc{sizeof(DSBUFFERDESC), 0x1C102, DWORD(Clock->BlockBytes), 0, &FFormat};
      bool Notify = true;
      R = LayerCreateBuffer(FHandle, &CDesc, FClockBuffer);
      if (R != 0) {
        CDesc.dwFlags &= ~DWORD(0x100);
        Notify = false;
        R = LayerCreateBuffer(FHandle, &CDesc, FClockBuffer);
      }
      if (R != 0) {
        // Let the suspended thread end on its own.
        Clock->Block.Closing = true;
        SetEvent(Clock->CloseEvent());
        Thread->Resume();
        DSCheck(R);
      }
      if (Notify) {
        DSBPOSITIONNOTIFY N{DWORD(Clock->BlockBytes - 1), Clock->Notify()};
        Notify = LayerBSetNotification(FClockBuffer, 1, &N, &FClockNotify) == 0;
      }
      if (!Notify) {
        timeBeginPeriod(1);
        Clock->TimerID = timeSetEvent(UINT(std::max(WaveBytesToMs(&FFormat, Clock->BlockBytes - 1), 1)), 1,
                                      EngineClockTimer, reinterpret_cast<DWORD_PTR>(Clock.get()), TIME_PERIODIC);
        FTimerID = Clock->TimerID;
      }
      Thread->Resume();
    }
  } catch (...) {
    Close();
    throw;
  }
}

void TVIRurerEngine::DoStart() {
  if (FStarted) return;
  DoOpen(true);
  if (!GetOpened()) return;
  DSCheck(LayerBPlay(FPrimary, 0, 0, DSBPLAY_LOOPING));
  if (FClockBuffer) DSCheck(LayerBPlay(FClockBuffer, 0, 0, DSBPLAY_LOOPING));
  FStarted = true;
  if (FClock) FClock->Started = true;
}

void TVIRurerEngine::Close() {
  ReleaseChannels();
  if (!GetOpened() && !FHandle) return;
  FStarted = false;
  if (FClock) {
    FClock->Started = false;
    if (FTimerID) {
      timeKillEvent(FTimerID);
      timeEndPeriod(1);
      FTimerID = 0;
    }
    FClock->Block.Closing = true;
    SetEvent(FClock->CloseEvent());
    EngineWaitThreadEnd(FClock->Done(), "Engine clock");
    FClock.reset();
  }
  if (FClockNotify) LayerBFreeNotification(FClockBuffer, &FClockNotify);
  if (FClockBuffer) {
    LayerBStop(FClockBuffer);
    LayerFreeBuffer(FClockBuffer);
  }
  if (FPrimary) {
    LayerBStop(FPrimary);
    LayerFreeBuffer(FPrimary);
  }
  FreeMonitorCopies();
  if (FHandle) LayerFree(FHandle);
}

void TVIRurerEngine::ConfigureDriver(HWND Window) {
  const bool WasOpen = GetOpened();
  if (!WasOpen) DoOpen(false);
  if (FHandle) LayerConfigure(FHandle, Window);
  if (!WasOpen) Close();
}

int32_t TVIRurerEngine::GetLatency() {
  if (!DSoundBound || FDeviceID == -2) return 0;
  try {
    int32_t BufferSize, NumBuffers, WriteDirect, Latency = 0;
    ReadDriverSettings(BufferSize, NumBuffers, WriteDirect);
    if (LayerGetDeviceLatency(FDeviceID, GetDriverTable(), NumBuffers, BufferSize, &Latency) != 0) return 0;
    return Latency;
  } catch (...) {
    return 0;
  }
}

int64_t TVIRurerEngine::GetPlayPosition() {
  TMMSectionLock L(FLock.get());
  if (!FClockBuffer || !FClock) return 0;
  DWORD Play = 0, Write = 0;
  LayerBGetPosition(FClockBuffer, &Play, &Write);
  return FClock->Clock + int64_t(Play);
}

TMMDSSoundCaps* TVIRurerEngine::GetCaps() {
  if (FDeviceID == -2) return FCaps;
  const bool WasOpen = GetOpened();
  if (!WasOpen) {
    if (!Designing(this)) throw EVIRurerEngineError("Engine not Open");
    DoOpen(false);
  }
  DSCAPS Caps{};
  Caps.dwSize = sizeof(Caps);
  if (LayerGetCaps(FHandle, &Caps) == 0) FCaps->Assign(Caps);
  if (!WasOpen) Close();
  return FCaps;
}

void TVIRurerEngine::SetWindow(HWND Handle) {
  FWindow = Handle;
  if (FHandle) DSCheck(LayerSetLevel(FHandle, Handle, int32_t(FLevel) + 1));
}

void TVIRurerEngine::SetMuted(bool Value) {
  if (Value == FMuted) return;
  FMuted = Value;
  if (FSoftwareVolume)
    ApplySoftwareVolume();
  else if (FPrimary)
    LayerBSetVolume(FPrimary, FMuted ? -10000 : FVolume);
}

void TVIRurerEngine::SetVolume(int32_t Value) {
  Value = std::clamp(Value, -10000, 0);
  if (Value == FVolume) return;
  FVolume = Value;
  if (FSoftwareVolume)
    ApplySoftwareVolume();
  else if (FPrimary && !FMuted)
    LayerBSetVolume(FPrimary, FVolume);
}

void TVIRurerEngine::SetPanning(int32_t Value) {
  Value = std::clamp(Value, -10000, 10000);
  if (Value == FPanning) return;
  FPanning = Value;
  if (FSoftwareVolume)
    ApplySoftwareVolume();
  else if (FPrimary)
    LayerBSetPan(FPrimary, FPanning);
}

void TVIRurerEngine::SetSoftwareVolume(bool Value) {
  if (Value == FSoftwareVolume) return;
  FSoftwareVolume = Value;
  if (FPrimary) {
    if (Value) {
      LayerBSetVolume(FPrimary, 0);
      LayerBSetPan(FPrimary, 0);
    } else {
      LayerBSetVolume(FPrimary, FMuted ? -10000 : FVolume);
      LayerBSetPan(FPrimary, FPanning);
    }
  }
  ApplySoftwareVolume();
}

void TVIRurerEngine::WndProc(TMessage& Message) {
  if (!BeingDestroyed(this) && Message.LParam != 0 &&
      (Message.Msg == MM_ENGINE_PLAYEND || Message.Msg == MM_ENGINE_ERROR)) {
    auto* Channel = reinterpret_cast<TMMEngineClient*>(Message.LParam);
    if (EngineChannelAlive(Channel, Message.WParam)) Channel->EngineMessage(Message.Msg);
    return;
  }
  Message.Result = DefWindowProc(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
}

// ---------------------------------------------------------------------------------
// Channel lists.

namespace {
template <typename T>
void AddOnce(std::vector<T*>& List, T* Item) {
  if (std::find(List.begin(), List.end(), Item) == List.end()) List.push_back(Item);
}
template <typename T>
void RemoveItem(std::vector<T*>& List, T* Item) {
  List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}
}  // namespace

void TVIRurerEngine::AddChannel(TMMEngineClient* Channel) { AddOnce(FChannels, Channel); }
void TVIRurerEngine::RemoveChannel(TMMEngineClient* Channel) { RemoveItem(FChannels, Channel); }
void TVIRurerEngine::AddSampleChannel(TMMEngineClient* Channel) { AddOnce(FSampleChannels, Channel); }
void TVIRurerEngine::RemoveSampleChannel(TMMEngineClient* Channel) { RemoveItem(FSampleChannels, Channel); }
void TVIRurerEngine::AddFileChannel(TMMEngineClient* Channel) { AddOnce(FFileChannels, Channel); }
void TVIRurerEngine::RemoveFileChannel(TMMEngineClient* Channel) { RemoveItem(FFileChannels, Channel); }

void TVIRurerEngine::ReleaseChannels() {
  // Each list from its last entry; a channel that does not remove itself is dropped.
  for (auto* List : {&FChannels, &FSampleChannels, &FFileChannels})
    while (!List->empty()) {
      TMMEngineClient* C = List->back();
      C->EngineClose();
      if (!List->empty() && List->back() == C) List->pop_back();
    }
}

void TVIRurerEngine::ApplySoftwareVolume() {
  for (auto* List : {&FChannels, &FSampleChannels, &FFileChannels})
    for (TMMEngineClient* C : std::vector<TMMEngineClient*>(*List)) C->EngineApplyVolume();
  TMMSectionLock L(FLock.get());
  for (TMMMonitorCopy* M : FMonitorCopies) {
    LayerBSetVolume(M->Copy, (FMuted || !M->Audible) ? -10000 : FVolume);
    LayerBSetPan(M->Copy, FPanning);
  }
}

void TVIRurerEngine::SetPitch(double Value) {
  FPitch = std::clamp(Value, -100.0, 400.0);
  for (auto* List : {&FChannels, &FSampleChannels, &FFileChannels})
    for (TMMEngineClient* C : std::vector<TMMEngineClient*>(*List)) C->EngineApplyPitch();
}

void TVIRurerEngine::GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight, int32_t& OutLeft,
                               int32_t& Peak) {
  int32_t Sum[6] = {0, 0, 0, 0, 0, 0};
  auto Add = [&](const int32_t* V) {
    for (int I = 0; I < 6; ++I) Sum[I] += V[I];
  };
  int32_t V[6];
  for (auto* List : {&FChannels, &FSampleChannels, &FFileChannels})
    for (TMMEngineClient* C : *List) {
      C->EngineLevels(V);
      Add(V);
    }
  int32_t ML, MR, MP;
  GetMonitorLevels(ML, MR, MP);
  Sum[0] += ML;
  Sum[1] += MR;
  Sum[5] += MP;
  for (int I = 0; I < 6; ++I) Sum[I] = std::clamp(Sum[I], -32768, 32767);
  Left = Sum[0];
  Right = Sum[1];
  OutPeak = Sum[2];
  OutRight = Sum[3];
  OutLeft = Sum[4];
  Peak = Sum[5];
}

void TVIRurerEngine::RefreshFileChannels() {
  for (TMMEngineClient* C : std::vector<TMMEngineClient*>(FFileChannels)) C->EngineRefresh();
}

// ---------------------------------------------------------------------------------
// Buffer operations.

HRESULT TVIRurerEngine::CreateBuffer(const DSBUFFERDESC* Desc, TSoundBufferHandle*& Buffer, bool Audible) {
  HRESULT R;
  {
    TMMSectionLock L(FLock.get());
    R = LayerCreateBuffer(FHandle, Desc, Buffer);
  }
  if (R == 0 && FMonitorEngine) {
    try {
      FMonitorEngine->AddMonitorCopy(Desc, Buffer, Audible);
    } catch (const Exception& E) {
      LogMessage(std::string("Monitor copy not made: ") + E.Message());
    }
  }
  if (R == 0 && CallbackBound && SBInit) SBInit(Buffer);
  return R;
}

void TVIRurerEngine::CreateNotifiedBuffer(DWORD Flags, int32_t Bytes, const WAVEFORMATEX* Format, bool Audible,
                                          const std::vector<DSBPOSITIONNOTIFY>& Points, int32_t PeriodMs,
                                          LPTIMECALLBACK Timer, DWORD_PTR User, TSoundBufferHandle*& Buffer,
                                          void*& Notify, UINT& TimerID) {
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), Flags, DWORD(Bytes), 0, const_cast<WAVEFORMATEX*>(Format)};
  bool Notified = true;
  HRESULT R = CreateBuffer(&Desc, Buffer, Audible);
  if (R != 0) {
    Desc.dwFlags &= ~DWORD(0x100);
    Notified = false;
    R = CreateBuffer(&Desc, Buffer, Audible);
  }
  DSCheck(R);
  if (Notified) {
    Notified = LayerBSetNotification(Buffer, int32_t(Points.size()), Points.data(), &Notify) == 0;
    if (!Notified) Notify = nullptr;
  }
  if (!Notified) {
    timeBeginPeriod(1);
    TimerID = timeSetEvent(UINT(std::max(PeriodMs, 1)), 1, Timer, User, TIME_PERIODIC);
  }
}

void TVIRurerEngine::FreeBuffer(TSoundBufferHandle*& Buffer) {
  if (!Buffer) return;
  if (CallbackBound && SBRelease) SBRelease(Buffer);
  if (FMonitorEngine) FMonitorEngine->RemoveMonitorCopy(Buffer);
  LayerFreeBuffer(Buffer);
  Buffer = nullptr;
}

HRESULT TVIRurerEngine::PlayBuffer(TSoundBufferHandle* Buffer, DWORD Reserved, DWORD Priority, DWORD Flags) {
  const HRESULT R = LayerBPlay(Buffer, Reserved, Priority, Flags);
  if (TMMMonitorCopy* M = FindMonitorCopy(Buffer)) {
    DWORD Play = 0, Write = 0;
    LayerBGetPosition(Buffer, &Play, &Write);
    LayerBSetPosition(M->Copy, Play);
    LayerBPlay(M->Copy, Reserved, Priority, Flags);
  }
  if (CallbackBound && SBPlay) SBPlay(Buffer);
  return R;
}

HRESULT TVIRurerEngine::SetBufferPosition(TSoundBufferHandle* Buffer, DWORD Pos) {
  const HRESULT R = LayerBSetPosition(Buffer, Pos);
  TMMMonitorCopy* M = FindMonitorCopy(Buffer);
  if (M) {
    DWORD Hz = 0;
    LayerBGetFrequency(Buffer, &Hz);
    LayerBSetFrequency(M->Copy, DWORD(int64_t(Hz) + GetMonitorRateOffset()));
    LayerBSetPosition(M->Copy, Pos);
  }
  if (CallbackBound && SBSetPosition) SBSetPosition(Buffer, M ? M->Copy : nullptr);
  return R;
}

HRESULT TVIRurerEngine::SetBufferVolume(TSoundBufferHandle* Buffer, LONG Volume) {
  return LayerBSetVolume(Buffer, Volume);
}

HRESULT TVIRurerEngine::SetBufferPan(TSoundBufferHandle* Buffer, LONG Pan) { return LayerBSetPan(Buffer, Pan); }

HRESULT TVIRurerEngine::SetBufferFrequency(TSoundBufferHandle* Buffer, DWORD Hz) {
  const HRESULT R = LayerBSetFrequency(Buffer, Hz);
  TMMMonitorCopy* M = FindMonitorCopy(Buffer);
  if (M) LayerBSetFrequency(M->Copy, DWORD(int64_t(Hz) + GetMonitorRateOffset()));
  if (CallbackBound && SBSetFrequency) SBSetFrequency(Buffer, M ? M->Copy : nullptr);
  return R;
}

HRESULT TVIRurerEngine::SetBufferDirection(TSoundBufferHandle* Buffer, int32_t Direction) {
  const HRESULT R = LayerBSetDirection(Buffer, Direction);
  if (TMMMonitorCopy* M = FindMonitorCopy(Buffer)) LayerBSetDirection(M->Copy, Direction);
  return R;
}

HRESULT TVIRurerEngine::StopBuffer(TSoundBufferHandle* Buffer) {
  const HRESULT R = LayerBStop(Buffer);
  if (TMMMonitorCopy* M = FindMonitorCopy(Buffer)) {
    LayerBStop(M->Copy);
    DWORD Hz = 0;
    LayerBGetFrequency(Buffer, &Hz);
    LayerBSetFrequency(M->Copy, DWORD(int64_t(Hz) + GetMonitorRateOffset()));
  }
  if (CallbackBound && SBStop) SBStop(Buffer);
  return R;
}

HRESULT TVIRurerEngine::ResetBuffer(TSoundBufferHandle* Buffer) {
  const HRESULT R = LayerBReset(Buffer);
  if (TMMMonitorCopy* M = FindMonitorCopy(Buffer)) {
    LayerBReset(M->Copy);
    DWORD Hz = 0;
    LayerBGetFrequency(Buffer, &Hz);
    LayerBSetFrequency(M->Copy, DWORD(int64_t(Hz) + GetMonitorRateOffset()));
  }
  return R;
}

void TVIRurerEngine::WriteMonitorCopy(TSoundBufferHandle* Buffer, DWORD Offset, DWORD Size, const void* Data) {
  TMMMonitorCopy* M = FindMonitorCopy(Buffer);
  if (!M || !Data || Size == 0) return;
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(M->Copy, Offset, Size, &P1, &L1, &P2, &L2, 0) != 0) return;
  const auto* S = static_cast<const uint8_t*>(Data);
  if (P1) std::memcpy(P1, S, std::min(L1, Size));
  if (P2 && Size > L1) std::memcpy(P2, S + L1, std::min(L2, Size - L1));
  LayerBUnlock(M->Copy, P1, L1, P2, L2, -1);
}

void TVIRurerEngine::NotifyBufferWritten(TSoundBufferHandle* Buffer) {
  if (!CallbackBound || !SBAdjustSpeed) return;
  TMMMonitorCopy* M = FindMonitorCopy(Buffer);
  SBAdjustSpeed(Buffer, M ? M->Copy : nullptr);
}

void TVIRurerEngine::SetMonitorAudible(TSoundBufferHandle* Buffer, bool On) {
  TMMMonitorCopy* M = FindMonitorCopy(Buffer);
  if (!M || M->Audible == On) return;
  M->Audible = On;
  TVIRurerEngine* Mon = FMonitorEngine;
  if (On) {
    LayerBSetPan(M->Copy, Mon->FPanning);
    LayerBSetVolume(M->Copy, Mon->FMuted ? -10000 : Mon->FVolume);
  } else {
    LayerBSetVolume(M->Copy, -10000);
  }
}

void TVIRurerEngine::AddMonitorCopy(const DSBUFFERDESC* Desc, TSoundBufferHandle* Source, bool Audible) {
  DoOpen(true);
  TMMSectionLock L(FLock.get());
  DSBUFFERDESC D = *Desc;
  D.dwFlags &= ~DWORD(0x80000100);
  TSoundBufferHandle* Copy = nullptr;
  DSCheck(LayerCreateBuffer(FHandle, &D, Copy));
  LayerBSetVolume(Copy, (Audible && !FMuted) ? FVolume : -10000);
  LayerBSetPan(Copy, FPanning);
  FMonitorCopies.push_back(new TMMMonitorCopy{Audible, Desc->dwBufferBytes, Desc->lpwfxFormat, Source, Copy});
}

void TVIRurerEngine::RemoveMonitorCopy(TSoundBufferHandle* Source) {
  TMMSectionLock L(FLock.get());
  for (auto It = FMonitorCopies.begin(); It != FMonitorCopies.end(); ++It)
    if ((*It)->Source == Source) {
      TMMMonitorCopy* M = *It;
      FMonitorCopies.erase(It);
      LayerBStop(M->Copy);
      LayerFreeBuffer(M->Copy);
      delete M;
      return;
    }
}

void TVIRurerEngine::FreeMonitorCopies() {
  TMMSectionLock L(FLock.get());
  while (!FMonitorCopies.empty()) {
    TMMMonitorCopy* M = FMonitorCopies.back();
    FMonitorCopies.pop_back();
    LayerBStop(M->Copy);
    LayerFreeBuffer(M->Copy);
    delete M;
  }
}

TMMMonitorCopy* TVIRurerEngine::FindMonitorCopy(TSoundBufferHandle* Source) {
  if (!FMonitorEngine || !Source) return nullptr;
  TMMSectionLock L(FLock.get());
  TMMSectionLock M(FMonitorEngine->FLock.get());
  for (TMMMonitorCopy* C : FMonitorEngine->FMonitorCopies)
    if (C->Source == Source) return C;
  return nullptr;
}

int32_t TVIRurerEngine::GetMonitorRateOffset() {
  if (CallbackBound || !FMonitorEngine) return 0;
  const std::string Short = GetDriver()->DriverShort();
  if (Short != "DS" && Short != "MME" && Short != "KERNEL") return 0;
  if (RateCorrection > 0 && FMonitorEngine->RateCorrection > 0 && FDeviceID != FMonitorEngine->FDeviceID)
    return int32_t(Round(RateCorrection - FMonitorEngine->RateCorrection));
  return 0;
}

void TVIRurerEngine::GetMonitorLevels(int32_t& Left, int32_t& Right, int32_t& Peak) {
  Left = Right = Peak = 0;
  if (FMuted) return;
  TMMSectionLock L(FLock.get());
  for (TMMMonitorCopy* M : FMonitorCopies) {
    DWORD Status = 0;
    if (!M->Audible || LayerBGetStatus(M->Copy, &Status) != 0 || !(Status & DSBSTATUS_PLAYING)) continue;
    DWORD Play = 0, Write = 0;
    LayerBGetPosition(M->Copy, &Play, &Write);
    void *P1 = nullptr, *P2 = nullptr;
    DWORD L1 = 0, L2 = 0;
    if (LayerBLock(M->Copy, Play, std::min<DWORD>(8820, M->BufferBytes), &P1, &L1, &P2, &L2, 0) != 0) continue;
    int32_t PL, PR;
    bool Found;
    EngineRegionPeaks(M->Format, P1, L1, P2, L2, PL, PR, Found);
    LayerBUnlock(M->Copy, P1, L1, P2, L2, 0);
    if (!Found) continue;
    int32_t GL, GR;
    EngineGains(FVolume, FPanning, GL, GR);
    Left += PL * GL / 16384;
    Right += PR * GR / 16384;
  }
  Peak = std::abs(Left) > std::abs(Right) ? Left : Right;
}

// ---------------------------------------------------------------------------------
// The sample channels' tick.

void TVIRurerEngine::SampleStarted() {
  if (++FRunningSamples == 1) FSampleTimer->SetEnabled(true);
}

void TVIRurerEngine::SampleStopped() {
  if (FRunningSamples > 0 && --FRunningSamples == 0) FSampleTimer->SetEnabled(false);
}

// Only the tests read it: a tick left running with no sample playing shows nowhere else.
bool TVIRurerEngine::SampleTimerEnabled() const { return FSampleTimer->Enabled(); }

void TVIRurerEngine::CheckSampleEnds(TObject*) {
  for (TMMEngineClient* C : std::vector<TMMEngineClient*>(FSampleChannels)) C->EngineTick();
}
