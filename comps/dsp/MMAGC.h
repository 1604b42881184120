#pragma once
// Automatic gain control: a chain component that rides the level of 16-bit PCM of one
// or two channels towards a target level, with a peak limiter behind it. The level is
// the running mean of the squared peaks over the last 1000 frames; a 32768-entry gain
// curve built from Threshold, Target and Scope gives the wanted gain for it, which the
// gain follows at the attack and release rates. A history of 256 short blocks records
// input and output energy and the deepest reductions, so that meters can show what is
// audible now although the audio was processed ahead. Other formats pass untouched.
//
// ProcessBuffer runs on the chain's (or the file channel's load) thread; the setters,
// SetGainTable and GetMeter run on the main thread and the status timer's thread, and
// touch the shared values without a lock (a meter may read a block being filled):
// those values are relaxed atomics.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/MMDSPObj.h"

class TRegIniFile;
class TMMAllocator;

MM_DECLARE_EXCEPTION(EMMAGCError, Exception);

// Every setting in one call, in dB and milliseconds.
struct TMMAGCParams {
  float InputGain;
  float OutputGain;
  float Threshold;
  float Target;
  float Scope;
  int32_t TimeAttack;
  int32_t TimeRelease;
  float Limiter;
};

inline constexpr int32_t AGCTableSize = 32768;
inline constexpr int32_t AGCHistoryLength = 256;
inline constexpr int32_t AGCLevelWindow = 1000;

struct TMMAGCHistoryEntry {
  int64_t InputEnergy;
  int64_t OutputEnergy;
  float AGCReduction;      // the largest 1 − g of the block
  float LimiterReduction;  // the largest 1 − h of the block
};

class TMMAGC : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMAGC, TMMDSPComponent)
 public:
  explicit TMMAGC(TComponent* AOwner);
  ~TMMAGC() override;

  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Paused() override;
  void Restarted() override;
  void Stopped() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  // The history from Allocator (the global heap for nil); nothing while open or for a
  // format it does not process.
  void OpenHistory(TMMAllocator* Allocator);
  void Open() { OpenHistory(nullptr); }
  void CloseHistory(TMMAllocator* Allocator);
  void Start();
  void Stop();
  void ResetHistory();
  // With MeterOnly the samples stay as they are and only the history is filled.
  void ProcessBuffer(void* Data, int32_t Bytes, bool MeterOnly);
  // The meter for the history block holding Frame: 0 input level, 1 output level (in
  // sample units), 2 lowest gain, 3 lowest limiter gain (32768 = unity). While not
  // Wanted, closed, stopped or paused, or for a negative frame: 32768 for kinds 2 and
  // 3, 0 for the others.
  int32_t GetMeter(int32_t Kind, int32_t Frame, bool Wanted);

  // Builds the gain curve from Threshold, Target and Scope, then fires OnChange;
  // skipped at design time, while loading and without CalcTable.
  void CalcGainTable();
  // The factors and rates from the settings and the format; only while started.
  void CalcCoefficients();
  // Copies 32768 gains from Curve.
  void SetGainTable(const float* Curve);
  const float* GainTable() const { return FCurve; }
  void SetParams(const TMMAGCParams& Params);

  // Presets. Values beyond the setters' limits are limited, values that are not
  // numbers keep the current setting; nothing raises.
  void LoadFromIni(TRegIniFile* Ini, const std::string& Section);
  void SaveToIni(TRegIniFile* Ini, const std::string& Section);

  bool Enabled() const { return FEnabled.load(std::memory_order_relaxed); }
  void SetEnabled(bool Value);
  bool CalcTable() const { return FCalcTable; }
  void SetCalcTable(bool Value) { FCalcTable = Value; }
  bool SoftBypass() const { return FSoftBypass.load(std::memory_order_relaxed); }
  void SetSoftBypass(bool Value) { FSoftBypass.store(Value, std::memory_order_relaxed); }
  // 0 Threshold, 1 Target (−110 … 0 dB), 2 Scope (0 … 40 dB).
  float GetLevels(int32_t Index) const { return FLevels[Index]; }
  void SetLevels(int32_t Index, float Value);
  float Threshold() const { return FLevels[0]; }
  void SetThreshold(float Value) { SetLevels(0, Value); }
  float Target() const { return FLevels[1]; }
  void SetTarget(float Value) { SetLevels(1, Value); }
  float Scope() const { return FLevels[2]; }
  void SetScope(float Value) { SetLevels(2, Value); }
  // 0 TimeAttack, 1 TimeRelease, in ms, at least 1.
  int32_t GetTimes(int32_t Index) const { return FTimes[Index]; }
  void SetTimes(int32_t Index, int32_t Value);
  int32_t TimeAttack() const { return FTimes[0]; }
  void SetTimeAttack(int32_t Value) { SetTimes(0, Value); }
  int32_t TimeRelease() const { return FTimes[1]; }
  void SetTimeRelease(int32_t Value) { SetTimes(1, Value); }
  float Limiter() const { return FLimiter; }
  void SetLimiter(float Value);
  float InputGain() const { return FInputGain; }
  void SetInputGain(float Value);
  float OutputGain() const { return FOutputGain; }
  void SetOutputGain(float Value);

  // The gains now: g of the control and h of the limiter.
  float Gain() const { return FGain.load(std::memory_order_relaxed); }
  float LimiterGain() const { return FLimitGain.load(std::memory_order_relaxed); }

  TNotifyEvent OnChange;

 protected:
  void Loaded() override;

 private:
  template <int Channels>
  void Process(int16_t* Data, int32_t Frames, bool MeterOnly);
  void ResetLevel();
  void Meter(int64_t InputEnergy, int64_t OutputEnergy, float AGCReduction, float LimiterReduction);
  bool Processable() const;

  std::atomic<bool> FEnabled{true};
  bool FCalcTable = true;
  std::atomic<bool> FSoftBypass{true};
  float FLevels[3] = {-42, -15, 15};
  int32_t FTimes[2] = {10, 200};
  float FLimiter = 0;
  float FInputGain = 0;
  float FOutputGain = 0;

  std::atomic<bool> FHistoryOpen{false};
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FPausedMeter{false};
  std::atomic<float> FInputFactor{1};
  std::atomic<float> FOutputFactor{1};
  std::atomic<float> FLimitLevel{32768};
  std::atomic<float> FAttack{0};
  std::atomic<float> FRelease{0};
  std::atomic<float> FRecovery{1};
  std::atomic<float> FGlide{0};
  std::atomic<float> FGain{1};
  std::atomic<float> FLimitGain{1};
  float FCurve[AGCTableSize] = {};  // read and written through atomic_ref
  // The levels the curve was last worked out for (none yet, or a curve set from outside).
  float FCurveLevels[3] = {NAN, NAN, NAN};

  TMMAGCHistoryEntry* FHistory = nullptr;
  std::atomic<int32_t> FBlockFrames{1};
  std::atomic<int64_t> FFrameCounter{0};
  int32_t FLevelWindow[AGCLevelWindow] = {};  // through atomic_ref
  std::atomic<int32_t> FLevelPos{0};
  std::atomic<int64_t> FLevelSum{0};
};
