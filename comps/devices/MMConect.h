#pragma once
// The connector: a chain component that lets audio pass unchanged and shows it on up to
// fourteen display controls (two level bars, two meters, two oscilloscopes, two light
// organs, four spectrum analysers, two spectrograms). It copies every buffer that
// passes, converts it to PCM when needed, and feeds the displays block by block from a
// drive of its own: a message loop shared by every connector, a high-resolution timer,
// or the audio thread itself. With Synchronize a block is released only when the
// clock has reached it, so the displays move with the sound that is heard.
//
// The displays are reached through the small interfaces below, which the display
// controls implement. The copy into the display buffer and the display pass share a
// lock; the process-wide list, counts and idle handler change on the main thread only.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "MMDSound.h"
#include "core/MMDSPObj.h"
#include "core/MMHTimer.h"
#include "core/MMObj.h"
#include "rtl/SysUtils.h"
#include "wave/MMACMSup.h"

MM_DECLARE_EXCEPTION(EMMConnectorError, Exception);

// What the connector uses of a display control.
class TMMPCMDisplay {
 public:
  virtual ~TMMPCMDisplay() = default;
  // The control itself, for removal notices.
  virtual TComponent* DisplayComponent() = 0;
  // Raises the display's error ("Invalid WaveFormat") for a format that is not PCM.
  virtual void SetPCMWaveFormat(const WAVEFORMATEX* Format) = 0;
  // One block of DataSize bytes.
  virtual void RefreshPCMData(const void* Data) = 0;
  virtual void ResetData() = 0;
  // The bytes the display consumes per refresh.
  virtual int32_t DataSize() = 0;
  // Data holding Bytes bytes, from a producer that read DataSize before: passed to
  // RefreshPCMData under the display's lock when it holds what the display reads now,
  // skipped when the display has grown since (more samples, a longer FFT, more channels
  // or bits). True when passed on.
  bool RefreshPCMBlock(const void* Data, int32_t Bytes);

 protected:
  // The lock taken by the display's data calls and by every change of its size; nil for
  // a display without one, whose size is then read again just before the call.
  virtual std::recursive_mutex* DataLock() { return nullptr; }
};

class TMMLevelDisplay : public TMMPCMDisplay {};
class TMMMeterDisplay : public TMMPCMDisplay {};
class TMMLightDisplay : public TMMPCMDisplay {};
class TMMSpectrumDisplay : public TMMPCMDisplay {};

class TMMOscopeDisplay : public TMMPCMDisplay {
 public:
  virtual int32_t FFTLength() = 0;
  virtual bool Scroll() = 0;
  virtual bool Accelerate() = 0;
  // b8Bit 0, b16Bit 1 and mMono 0, mStereo 1.
  virtual int32_t BitLengthCode() = 0;
  virtual int32_t ModeCode() = 0;
};

class TMMSpectrogramDisplay : public TMMPCMDisplay {
 public:
  virtual bool Accelerate() = 0;
};

enum TMMTriggerMethod { tmMessage, tmTimer };
enum TMMTriggerMode { tmNone, tmUpFlank, tmDownFlank };

// The messages of the shared window (the connector in lParam).
inline constexpr UINT MM_CONNECTOR_START = 45557;
inline constexpr UINT MM_CONNECTOR_TRIGGER = 45558;
inline constexpr UINT MM_CONNECTOR_LOOP = 45559;

class TMMConnector : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMConnector, TMMDSPComponent)
 public:
  enum { fLevel, fMeter, fOscope, fLight, fSpectrum, fSpectrogram, FamilyCount };

  explicit TMMConnector(TComponent* AOwner);
  ~TMMConnector() override;

  // One display pass.
  void TriggerDisplays();
  void UpdateDisplayFormats();
  virtual void FeedDisplays(const void* Data, int32_t Count);
  virtual void TimerTrigger();

  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Started() override;
  void Paused() override;
  void Restarted() override;
  void Stopped() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool Value);
  bool AutoConvert() const { return FAutoConvert; }
  void SetAutoConvert(bool Value) { FAutoConvert = Value; }
  bool AutoTrigger() const { return FAutoTrigger.load(); }
  void SetAutoTrigger(bool Value);
  bool Synchronize() const { return FSynchronize; }
  void SetSynchronize(bool Value) { FSynchronize = Value; }
  int32_t Speed() const { return FSpeed; }
  void SetSpeed(int32_t Value);
  TMMTriggerMethod TriggerMethod() const { return FTriggerMethod.load(); }
  void SetTriggerMethod(TMMTriggerMethod Value);
  TMMTriggerMode TriggerMode() const { return FTriggerMode; }
  void SetTriggerMode(TMMTriggerMode Value) { FTriggerMode = Value; }
  int32_t TriggerLevel() const { return FTriggerLevel; }
  void SetTriggerLevel(int32_t Value) { FTriggerLevel = Value; }
  bool RefreshOnStop() const { return FRefreshOnStop; }
  void SetRefreshOnStop(bool Value) { FRefreshOnStop = Value; }
  bool RealTime() const { return FRealTime.load(); }
  // Refused while the connector is open.
  void SetRealTime(bool Value);
  // The process-wide flag of the shared loop.
  bool EnterIdle() const;
  void SetEnterIdle(bool Value);

  TMMLevelDisplay* Level(int32_t Index) const { return static_cast<TMMLevelDisplay*>(FSlots[fLevel][Index]); }
  void SetLevel(int32_t Index, TMMLevelDisplay* Value) { SetSlot(fLevel, Index, Value); }
  TMMMeterDisplay* Meter(int32_t Index) const { return static_cast<TMMMeterDisplay*>(FSlots[fMeter][Index]); }
  void SetMeter(int32_t Index, TMMMeterDisplay* Value) { SetSlot(fMeter, Index, Value); }
  TMMOscopeDisplay* Oscope(int32_t Index) const { return static_cast<TMMOscopeDisplay*>(FSlots[fOscope][Index]); }
  void SetOscope(int32_t Index, TMMOscopeDisplay* Value) { SetSlot(fOscope, Index, Value); }
  TMMLightDisplay* Light(int32_t Index) const { return static_cast<TMMLightDisplay*>(FSlots[fLight][Index]); }
  void SetLight(int32_t Index, TMMLightDisplay* Value) { SetSlot(fLight, Index, Value); }
  TMMSpectrumDisplay* Spectrum(int32_t Index) const {
    return static_cast<TMMSpectrumDisplay*>(FSlots[fSpectrum][Index]);
  }
  void SetSpectrum(int32_t Index, TMMSpectrumDisplay* Value) { SetSlot(fSpectrum, Index, Value); }
  TMMSpectrogramDisplay* Spectrogram(int32_t Index) const {
    return static_cast<TMMSpectrogramDisplay*>(FSlots[fSpectrogram][Index]);
  }
  void SetSpectrogram(int32_t Index, TMMSpectrogramDisplay* Value) { SetSlot(fSpectrogram, Index, Value); }

  bool IsStarted() const { return FStartedFlag.load(); }
  bool IsRunning() const { return FRunning.load(); }
  bool IsConverted() const { return FConverted; }
  const WAVEFORMATEX& DisplayFormat() const { return FDisplayFormat; }
  // Display passes fed per family.
  int32_t PassCount(int32_t Family) const { return FPasses[Family]; }

  TNotifyEvent OnTrigger;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void SetDesigning(bool Value) override;

 private:
  friend struct TConnectorUnit;
  static constexpr int32_t SlotsPerFamily = 4;

  bool Designing() const { return ComponentState().Contains(csDesigning); }
  void SetSlot(int32_t Family, int32_t Index, TMMPCMDisplay* Value);
  bool FamilyBound(int32_t Family) const;
  int32_t BlockSize(int32_t Family);
  bool Due(int32_t Offset);
  void PassFamily(int32_t Family);
  void PassOscopes();
  void PassSpectrograms();
  void FillSilence();
  void ResetDisplays();
  // Joining and leaving the drives.
  void JoinDrive();
  void LeaveDrive();
  void Register();
  void Unregister();
  void HandleStart();
  void TimerTriggerEvent(TObject*);
  void RemovePauseClient();
  static void PauseTick(TMMTimerClient* Client, void* Owner);

  std::atomic<bool> FEnabled{true};
  bool FAutoConvert = true;
  std::atomic<bool> FAutoTrigger{true};
  bool FSynchronize = true;
  int32_t FSpeed = 5000;
  std::atomic<TMMTriggerMethod> FTriggerMethod{tmMessage};
  TMMTriggerMode FTriggerMode = tmNone;
  int32_t FTriggerLevel = 0;
  bool FRefreshOnStop = true;
  std::atomic<bool> FRealTime{true};

  TMMPCMDisplay* FSlots[FamilyCount][SlotsPerFamily] = {};
  // The controls of the slots, kept so that a control going away is recognised without
  // calling into it.
  TComponent* FSlotComponents[FamilyCount][SlotsPerFamily] = {};
  TMMCriticalSection FLock;
  WAVEFORMATEX FDisplayFormat{};
  bool FDirect = false;
  bool FConverted = false;
  uint8_t* FCopyBuffer = nullptr;
  TACMConvertState* FConvert = nullptr;
  uint8_t* FDisplayData = nullptr;
  int32_t FDisplayLength = 0;
  int32_t FValidBytes = 0;
  uint8_t FSilence = 0;
  std::atomic<bool> FStartedFlag{false};
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FPausedFlag{false};
  bool FInDrive = false;  // counted in the drive it joined (main thread)
  TMMTriggerMethod FDrive = tmMessage;
  std::atomic<int32_t> FPending{0};
  int64_t FArrival = 0;
  bool FRefresh[FamilyCount] = {};
  int32_t FOffset[FamilyCount] = {};
  int32_t FSpectrogramOffset[2] = {};
  int32_t FPasses[FamilyCount] = {};
  TMMHiTimer* FTimer = nullptr;
  TMMTimerClient* FPauseClient = nullptr;
  bool FRegistered = false;
  bool FPeriodBegun = false;
};
