/*
 * Evens out the loudness of 16-bit audio frame by frame and records what it did for meters.
 * BufferReady and BufferLoad hand their samples to ProcessBuffer, where Process measures the
 * level, looks up a wanted gain in FCurve, eases the gain towards it, limits the peak and reports
 * to Meter. Setters store a limited setting and then refresh either the curve (CalcGainTable) or
 * the factors and rates (CalcCoefficients). OpenHistory has to come before Start, because
 * ResetHistory does nothing without a history; ProcessBuffer depends on the open history, not on
 * the running flag.
 */
#include "MMAGC.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/MMAlloc.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"
#include "win/Memory.h"
#include "win/RegIniFile.h"

// The defaults have to agree with the field initialisers in the class: under the VCL streaming
// convention a property at its default is not written.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMAGC, P) {
  P.Object("Input", &TMMAGC::GetInput, &TMMAGC::SetInput);
  P.Object("Output", &TMMAGC::GetOutput, &TMMAGC::SetOutput);
  P.Boolean("Enabled", &TMMAGC::Enabled, &TMMAGC::SetEnabled).Default(1);
  P.Boolean("CalcTable", &TMMAGC::CalcTable, &TMMAGC::SetCalcTable).Default(1);
  P.Boolean("SoftBypass", &TMMAGC::SoftBypass, &TMMAGC::SetSoftBypass).Default(1);
  P.Float("Threshold", &TMMAGC::Threshold, &TMMAGC::SetThreshold);
  P.Float("Target", &TMMAGC::Target, &TMMAGC::SetTarget);
  P.Float("Scope", &TMMAGC::Scope, &TMMAGC::SetScope);
  P.Float("Limiter", &TMMAGC::Limiter, &TMMAGC::SetLimiter);
  P.Integer("TimeAttack", &TMMAGC::TimeAttack, &TMMAGC::SetTimeAttack).Default(10);
  P.Integer("TimeRelease", &TMMAGC::TimeRelease, &TMMAGC::SetTimeRelease).Default(200);
  P.Float("InputGain", &TMMAGC::InputGain, &TMMAGC::SetInputGain);
  P.Float("OutputGain", &TMMAGC::OutputGain, &TMMAGC::SetOutputGain);
}

namespace {

constexpr uint16_t SInvalidWaveFormat = 62;
constexpr auto Relaxed = std::memory_order_relaxed;

template <typename T>
T Load(const T& Value) {
  return std::atomic_ref<T>(const_cast<T&>(Value)).load(Relaxed);
}

template <typename T>
void Store(T& Place, T Value) {
  std::atomic_ref<T>(Place).store(Value, Relaxed);
}

// Nearest, halves to even.
int32_t Nint(float X) { return int32_t(std::nearbyint(X)); }

// Rounded and limited to 16 bits, limited first so that no conversion sees a value
// beyond the integers (or NaN).
int16_t Clip(float X) {
  // Written as a negated test so that NaN, for which the comparison is false, also ends here.
  if (!(X > -32768.0f)) return -32768;
  if (X > 32767.0f) return 32767;
  return int16_t(Nint(X));
}

// The level of each step of the curve's input, in dB: the same for every curve.
const float* InputLevels() {
  // Built once, on the first call. Step i stands for the amplitude 4 * i, so step 8192 is 32768,
  // the reference value, and the steps above it cover levels raised by the input gain.
  static const std::vector<float> Levels = [] {
    std::vector<float> v(AGCTableSize);
    for (int32_t i = 0; i < AGCTableSize; ++i) v[size_t(i)] = ValueToDB(4 * i, 32768);
    return v;
  }();
  return Levels.data();
}

// Value limited to Min … Max; a value that is not a number keeps Current.
float Limit(float Value, float Min, float Max, float Current) {
  // std::max and std::min would pass a NaN through, since they return their first argument when
  // the comparison is false.
  if (std::isnan(Value)) return Current;
  return std::min(std::max(Value, Min), Max);
}

}  // namespace

TMMAGC::TMMAGC(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

// Gives the block back to the global heap, so a history taken from an allocator must have been
// closed with that allocator before.
TMMAGC::~TMMAGC() { CloseHistory(nullptr); }

void TMMAGC::Loaded() {
  // The base goes first: CalcGainTable does nothing while csLoading is still set.
  TMMDSPComponent::Loaded();
  CalcGainTable();
}

void TMMAGC::SetPWaveFormat(const WAVEFORMATEX* Format) {
  if (Format && !ComponentState().Contains(csDesigning) && !PcmIsValidFormat(Format))
    throw EMMAGCError(LoadLibStr(SInvalidWaveFormat));
  TMMDSPComponent::SetPWaveFormat(Format);
}

void TMMAGC::Opened() {
  OpenHistory(nullptr);
  TMMDSPComponent::Opened();
}

void TMMAGC::Closed() {
  CloseHistory(nullptr);
  TMMDSPComponent::Closed();
}

void TMMAGC::Started() {
  Start();
  TMMDSPComponent::Started();
}

void TMMAGC::Paused() {
  // Silences the meters only; the gains, the level window and the history stay for Restarted.
  FPausedMeter.store(true, Relaxed);
  TMMDSPComponent::Paused();
}

void TMMAGC::Restarted() {
  FPausedMeter.store(false, Relaxed);
  TMMDSPComponent::Restarted();
}

void TMMAGC::Stopped() {
  Stop();
  TMMDSPComponent::Stopped();
}

void TMMAGC::Reset() {
  ResetHistory();
  TMMDSPComponent::Reset();
}

void TMMAGC::BufferReady(PWaveHdr lpWaveHdr) {
  ProcessBuffer(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded), false);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMAGC::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // The base call comes first, so that the samples and the byte count it loads are the ones
  // processed.
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  ProcessBuffer(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded), false);
}

// 16-bit PCM of one or two channels; the routines read nothing else.
bool TMMAGC::Processable() const {
  const WAVEFORMATEX* f = FPWaveFormat;
  return PcmIsValidFormat(f) && f->wBitsPerSample == 16 && f->nChannels <= 2;
}

void TMMAGC::OpenHistory(TMMAllocator* Allocator) {
  if (FHistoryOpen.load(Relaxed) || !Processable()) return;
  const uint32_t bytes = AGCHistoryLength * sizeof(TMMAGCHistoryEntry);
  void* block = Allocator ? Allocator->Alloc(GMEM_FIXED | GMEM_ZEROINIT, bytes) : GlobalBlockAlloc(bytes);
  if (!block) OutOfMemoryError();
  // An allocator hands back what the block's last user left in it.
  std::memset(block, 0, bytes);
  FHistory = static_cast<TMMAGCHistoryEntry*>(block);
  // At least one frame per history block, because Meter and GetMeter divide by this number.
  FBlockFrames.store(std::max(WaveMsToSamples(FPWaveFormat, 40) / FPWaveFormat->nBlockAlign, 1), Relaxed);
  FHistoryOpen.store(true, Relaxed);
}

// Allocator must be the one OpenHistory was given, nil for the global heap, as it decides how the
// block is freed. A second call finds FHistory nil and frees nothing.
void TMMAGC::CloseHistory(TMMAllocator* Allocator) {
  Stop();
  FHistoryOpen.store(false, Relaxed);
  if (!FHistory) return;
  if (Allocator)
    Allocator->Free(FHistory);
  else
    GlobalBlockFree(FHistory);
  FHistory = nullptr;
}

void TMMAGC::Start() {
  if (FRunning.load(Relaxed)) return;
  // Set before CalcCoefficients, which returns at once while this flag is clear. The gains and the
  // level window carry over from the previous run.
  FRunning.store(true, Relaxed);
  ResetHistory();
  CalcCoefficients();
}

void TMMAGC::Stop() { FRunning.store(false, Relaxed); }

void TMMAGC::ResetHistory() {
  if (!FHistoryOpen.load(Relaxed)) return;
  // Frame numbers passed to GetMeter therefore count from the latest reset.
  FFrameCounter.store(0, Relaxed);
  for (int32_t i = 0; i < AGCHistoryLength; ++i) {
    Store(FHistory[i].InputEnergy, int64_t(0));
    Store(FHistory[i].OutputEnergy, int64_t(0));
    Store(FHistory[i].AGCReduction, 0.0f);
    Store(FHistory[i].LimiterReduction, 0.0f);
  }
}

// Window and sum are cleared together, since Process keeps the sum by adding the new value and
// subtracting the one it replaces.
void TMMAGC::ResetLevel() {
  for (int32_t& v : FLevelWindow) Store(v, 0);
  FLevelSum.store(0, Relaxed);
  FLevelPos.store(0, Relaxed);
}

void TMMAGC::Meter(int64_t InputEnergy, int64_t OutputEnergy, float AGCReduction, float LimiterReduction) {
  const int64_t frame = FFrameCounter.load(Relaxed);
  const int32_t n = FBlockFrames.load(Relaxed);
  // The history is a ring of blocks. With 441 frames per block, frame 1000 falls into entry 2, and
  // frame 112896 (256 * 441) is back at entry 0, where the first frame of a block overwrites the
  // old figures and the following ones add to them.
  TMMAGCHistoryEntry& e = FHistory[(frame / n) % AGCHistoryLength];
  if (frame % n == 0) {
    Store(e.InputEnergy, InputEnergy);
    Store(e.OutputEnergy, OutputEnergy);
    Store(e.AGCReduction, AGCReduction);
    Store(e.LimiterReduction, LimiterReduction);
  } else {
    Store(e.InputEnergy, Load(e.InputEnergy) + InputEnergy);
    Store(e.OutputEnergy, Load(e.OutputEnergy) + OutputEnergy);
    Store(e.AGCReduction, std::max(Load(e.AGCReduction), AGCReduction));
    Store(e.LimiterReduction, std::max(Load(e.LimiterReduction), LimiterReduction));
  }
  FFrameCounter.store(frame + 1, Relaxed);
}

template <int Channels>
void TMMAGC::Process(int16_t* Data, int32_t Frames, bool MeterOnly) {
  // Read once per buffer, so a changed factor or rate takes effect with the next buffer; the two
  // gains are read per frame because SetEnabled may reset them meanwhile.
  const float fin = FInputFactor.load(Relaxed), fout = FOutputFactor.load(Relaxed);
  const float limit = FLimitLevel.load(Relaxed), recovery = FRecovery.load(Relaxed);
  const float attack = FAttack.load(Relaxed), release = FRelease.load(Relaxed), glide = FGlide.load(Relaxed);
  const bool enabled = Enabled(), soft = SoftBypass();
  for (int32_t f = 0; f < Frames; ++f) {
    int16_t* s = Data + size_t(f) * Channels;
    const float l = s[0], r = Channels == 2 ? s[1] : s[0];
    float g = FGain.load(Relaxed), h = FLimitGain.load(Relaxed);
    const int32_t p = Nint(std::max(std::fabs(l * fin), std::fabs(r * fin)));
    // Quartering before squaring keeps the value within the 32-bit window slots: a full-scale
    // sample at +12 dB input gain gives a peak near 130450, q near 32600 and a square of about
    // 1.06 billion.
    const int64_t q = p / 4, level = q * q;
    // The samples stay untouched when only metering, or when the control is off and no fade is
    // left: under SoftBypass the gain must be back at exactly 1, and the limiter gain must be 1 in
    // either case. The level window stands still for such frames.
    if (MeterOnly || !(enabled || (soft && g != 1) || h != 1)) {
      Meter(level, level, 0, 0);
      continue;
    }
    // The running mean over the level window.
    const int32_t pos = FLevelPos.load(Relaxed);
    // The floor of 0 protects the square root below, as ResetLevel on another thread can clear the
    // sum and the window between these steps.
    const int64_t sum = std::max<int64_t>(FLevelSum.load(Relaxed) + level - Load(FLevelWindow[pos]), 0);
    Store(FLevelWindow[pos], int32_t(level));
    FLevelSum.store(sum, Relaxed);
    FLevelPos.store((pos + 1) % AGCLevelWindow, Relaxed);
    // Dividing by 31 instead of 1000 undoes the quartering and makes a sine read close to its
    // peak. For a peak of 16000, q * q averages 8 million, the sum is 8 billion, a 31st of it is
    // about 258 million, and the root is 16064, which selects step 4016.
    const int32_t m = Nint(std::sqrt(float(sum) * (1.0f / 31)));
    // The limit is needed: a full-scale square wave at +12 dB input gain would reach a step of
    // about 46300.
    const int32_t index = std::min(m / 4, AGCTableSize - 1);

    if (enabled) {
      const float d = Load(FCurve[index]) - g;
      // A gain that has to rise moves at the release rate and one that has to fall at the attack
      // rate, so with the default times loud passages are pulled down faster than quiet ones are
      // lifted.
      g = g + d * (d > 0 ? release : attack);
    } else {
      g = g + (1 - g) * glide;
      // The glide only approaches 1; snapping to it lets the test for an untouched frame succeed.
      if (g > 0.997f && g < 1.006f) g = 1;
    }
    const float lg = g * l * fin, rg = g * r * fin;
    if (h < 1) h = std::min(h * recovery, 1.0f);
    // Peaks of either sign drive the limiter.
    const float peak = std::max(std::fabs(lg), std::fabs(rg));
    // The limiter gain drops within the same frame, before the sample is written: a peak of 40000
    // against a limit of 32768 gives 0.8192. The recovery above then raises it gradually.
    if (enabled && peak * h > limit) h = limit / peak;
    const int16_t lo = Clip(lg * h * fout);
    s[0] = lo;
    int32_t out = std::abs(int32_t(lo));
    if (Channels == 2) {
      const int16_t ro = Clip(rg * h * fout);
      s[1] = ro;
      out = std::max(out, std::abs(int32_t(ro)));
    }
    FGain.store(g, Relaxed);
    FLimitGain.store(h, Relaxed);
    Meter(level, int64_t(out / 4) * (out / 4), 1 - g, 1 - h);
  }
}

// An open history implies a 16-bit format of one or two channels, as OpenHistory checked it; the
// format must not change to another kind while it is open. Bytes beyond the last whole frame are
// left alone.
void TMMAGC::ProcessBuffer(void* Data, int32_t Bytes, bool MeterOnly) {
  if (!FHistoryOpen.load(Relaxed) || !Data || Bytes <= 0) return;
  const int32_t channels = FPWaveFormat->nChannels;
  const int32_t frames = Bytes / (2 * channels);
  if (channels == 1)
    Process<1>(static_cast<int16_t*>(Data), frames, MeterOnly);
  else
    Process<2>(static_cast<int16_t*>(Data), frames, MeterOnly);
}

int32_t TMMAGC::GetMeter(int32_t Kind, int32_t Frame, bool Wanted) {
  const int32_t idle = Kind == 2 || Kind == 3 ? 32768 : 0;
  if (!Wanted || !FHistoryOpen.load(Relaxed) || !FRunning.load(Relaxed) || FPausedMeter.load(Relaxed) || Frame < 0)
    return idle;
  const int32_t n = FBlockFrames.load(Relaxed);
  // The ring holds the latest 256 blocks, so a Frame further back reads the figures of a newer
  // block.
  const TMMAGCHistoryEntry& e = FHistory[(Frame / n) % AGCHistoryLength];
  switch (Kind) {
    // The factor 32 reverses the quartering (16) and the mean of a sine's square (2): for a peak
    // of 16000 the mean energy of 8 million becomes 256 million, whose root is 16000. A block
    // still being filled reads low, since the division is by its full length.
    case 0: return Nint(float(std::sqrt(double(Load(e.InputEnergy)) / n * 32)));
    case 1: return Nint(float(std::sqrt(double(Load(e.OutputEnergy)) / n * 32)));
    // Exceeds 32768 when the control amplified throughout the block: a steady gain of 1.5 is
    // stored as -0.5 and reads 49152.
    case 2: return Nint((1 - Load(e.AGCReduction)) * 32768);
    case 3: return Nint((1 - Load(e.LimiterReduction)) * 32768);
    default: return 0;
  }
}

void TMMAGC::CalcGainTable() {
  const TComponentState state = ComponentState();
  if (state.Contains(csDesigning) || state.Contains(csLoading) || !FCalcTable) return;
  // Each start sets the same levels several times: the curve of the levels it already holds
  // is not worked out again.
  if (!std::equal(FLevels, FLevels + 3, FCurveLevels)) {
    const float threshold = FLevels[0], target = FLevels[1], scope = FLevels[2];
    // With the initial settings of -42, -15 and 15, k is -30. An input at -50 dB keeps gain 1, -36
    // dB gets 7.5 dB, -30 dB the full 15 dB, -20 dB gets 5 dB, and -5 dB is lowered by 10 dB. When
    // k equals the threshold the middle branch is never taken, so its divisor cannot be zero.
    const float k = std::max(threshold, target - scope);
    const float* const levels = InputLevels();
    for (int32_t i = 0; i < AGCTableSize; ++i) {
      const float m = levels[i];
      float gain;
      if (m < threshold)
        gain = 1;
      else if (m < k)
        gain = DBToGain(scope * (m - threshold) / (k - threshold));
      else
        gain = DBToGain(std::min(std::max(target - m, -scope), scope));
      Store(FCurve[i], gain);
    }
    std::copy(FLevels, FLevels + 3, FCurveLevels);
  }
  // Fires also when the levels matched and the existing curve was kept.
  if (OnChange) OnChange(this);
}

void TMMAGC::CalcCoefficients() {
  // Settings changed while stopped are only stored; Start calls this again and applies them.
  if (!FRunning.load(Relaxed) || !FPWaveFormat) return;
  const WAVEFORMATEX* f = FPWaveFormat;
  // At least 1, because the rates divide by it. A rate of 5 / n leaves about e^-5, or 0.7 %, of a
  // step after n frames when n is large.
  auto frames = [f](int32_t Ms) { return float(std::max(WaveMsToSamples(f, Ms), 1)); };
  FInputFactor.store(float(ScaleByDB(32768, FInputGain)) / 32768, Relaxed);
  FOutputFactor.store(float(ScaleByDB(32768, FOutputGain)) / 32768, Relaxed);
  FLimitLevel.store(float(ScaleByDB(32768, FLimiter)), Relaxed);
  // The limiter recovers by 40 dB per second: the factor multiplied once per frame makes 100 in a
  // second, so a limiter gain of 0.5 needs about 0.15 s to return to 1.
  FRecovery.store(float(std::pow(10.0, 2.0 / std::max<double>(f->nSamplesPerSec, 1))), Relaxed);
  // The times are milliseconds: 99 % of a step is closed in that time.
  FAttack.store(5 / frames(FTimes[0]), Relaxed);
  FRelease.store(5 / frames(FTimes[1]), Relaxed);
  FGlide.store(5 / frames(6000), Relaxed);
}

void TMMAGC::SetGainTable(const float* Curve) {
  if (!Curve) return;
  for (int32_t i = 0; i < AGCTableSize; ++i) Store(FCurve[i], Curve[i]);
  // NaN equals nothing, so the next CalcGainTable that is not skipped replaces this curve even if
  // the levels are unchanged.
  std::fill(FCurveLevels, FCurveLevels + 3, NAN);
}

void TMMAGC::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  FEnabled.store(Value, Relaxed);
  // Under SoftBypass the gains stay as they are and Process glides them back to 1; without it they
  // jump to 1 here.
  if (!SoftBypass()) {
    FGain.store(1, Relaxed);
    FLimitGain.store(1, Relaxed);
    ResetLevel();
  }
}

void TMMAGC::SetLevels(int32_t Index, float Value) {
  if (Index < 0 || Index > 2) return;
  const float v = Index == 2 ? Limit(Value, 0, 40, FLevels[2]) : Limit(Value, -110, 0, FLevels[Index]);
  // Compared after limiting, so asking for -200 dB while -110 is held neither rebuilds the curve
  // nor fires OnChange.
  if (v == FLevels[Index]) return;
  FLevels[Index] = v;
  CalcGainTable();
}

void TMMAGC::SetTimes(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > 1) return;
  Value = std::max(Value, 1);
  if (Value == FTimes[Index]) return;
  FTimes[Index] = Value;
  CalcCoefficients();
}

void TMMAGC::SetInputGain(float Value) {
  Value = Limit(Value, -110, 12, FInputGain);
  if (Value == FInputGain) return;
  FInputGain = Value;
  CalcCoefficients();
}

void TMMAGC::SetOutputGain(float Value) {
  Value = Limit(Value, -110, 12, FOutputGain);
  if (Value == FOutputGain) return;
  FOutputGain = Value;
  CalcCoefficients();
}

void TMMAGC::SetLimiter(float Value) {
  Value = Limit(Value, -18, 0, FLimiter);
  if (Value == FLimiter) return;
  FLimiter = Value;
  CalcCoefficients();
}

// Writes the fields directly instead of through the setters, so that the curve and the factors are
// worked out once and OnChange fires at most once. The enabled state is not part of the set.
void TMMAGC::SetParams(const TMMAGCParams& Params) {
  FInputGain = Limit(Params.InputGain, -110, 12, FInputGain);
  FOutputGain = Limit(Params.OutputGain, -110, 12, FOutputGain);
  FLevels[0] = Limit(Params.Threshold, -110, 0, FLevels[0]);
  FLevels[1] = Limit(Params.Target, -110, 0, FLevels[1]);
  FLevels[2] = Limit(Params.Scope, 0, 40, FLevels[2]);
  FTimes[0] = std::max(Params.TimeAttack, 1);
  FTimes[1] = std::max(Params.TimeRelease, 1);
  FLimiter = Limit(Params.Limiter, -18, 0, FLimiter);
  CalcGainTable();
  CalcCoefficients();
}

void TMMAGC::LoadFromIni(TRegIniFile* Ini, const std::string& Section) {
  try {
    // Stored without SetEnabled, so the current gains are not reset.
    FEnabled.store(Ini->ReadBool(Section, "Enabled", Enabled()), Relaxed);
    // As the setters limit them; a text that is no finite number keeps the setting.
    auto level = [&](const char* Name, const char* Default, float Min, float Max, float& Setting) {
      long double v;
      if (!TryStrToFloat(FixDecimalSeparator(Ini->ReadString(Section, Name, Default)), v)) return;
      const float f = float(v);
      if (std::isfinite(f)) Setting = std::min(std::max(f, Min), Max);
    };
    // A missing level or gain falls back to the fixed text given here, whereas a missing Enabled,
    // Attack or Release keeps the current setting.
    level("Threshold", "-42.0", -110, 0, FLevels[0]);
    level("Target", "-15.0", -110, 0, FLevels[1]);
    level("Scope", "15.0", 0, 40, FLevels[2]);
    level("InputGain", "0.0", -110, 12, FInputGain);
    level("OutputGain", "0.0", -110, 12, FOutputGain);
    level("Limiter", "0.0", -18, 0, FLimiter);
    FTimes[0] = std::max(Ini->ReadInteger(Section, "Attack", FTimes[0]), 1);
    FTimes[1] = std::max(Ini->ReadInteger(Section, "Release", FTimes[1]), 1);
    CalcGainTable();
    CalcCoefficients();
  } catch (...) {
  }
}

// The key names must match those in LoadFromIni. CalcTable and SoftBypass are not saved.
void TMMAGC::SaveToIni(TRegIniFile* Ini, const std::string& Section) {
  try {
    Ini->WriteBool(Section, "Enabled", Enabled());
    Ini->WriteString(Section, "Threshold", FloatToStr(FLevels[0]));
    Ini->WriteString(Section, "Target", FloatToStr(FLevels[1]));
    Ini->WriteString(Section, "Scope", FloatToStr(FLevels[2]));
    Ini->WriteString(Section, "InputGain", FloatToStr(FInputGain));
    Ini->WriteString(Section, "OutputGain", FloatToStr(FOutputGain));
    Ini->WriteString(Section, "Limiter", FloatToStr(FLimiter));
    Ini->WriteInteger(Section, "Attack", FTimes[0]);
    Ini->WriteInteger(Section, "Release", FTimes[1]);
  } catch (...) {
  }
}
