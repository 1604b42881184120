// The tempo counter's measuring.
#include "BPMCount.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int32_t BeatLevel = 32000;
constexpr int32_t QuietLevel = 5000;
constexpr int32_t ReadyTaps = 10;
constexpr uint32_t TapPause = 2500;
constexpr uint32_t TapSpan = 60000;
constexpr double CutGain = -99;
constexpr int64_t SeekStepMs = 5000;
constexpr int64_t SeekReserveMs = 10000;
}  // namespace

double TapTempo(int64_t ElapsedMs, int32_t Taps) {
  if (ElapsedMs <= 0) return 0;
  return Taps * 60.0 / (ElapsedMs * 0.001);
}

TBPMDisplay BPMDisplay(double Bpm) {
  TBPMDisplay D;
  if (!(Bpm > 0)) return D;
  const double whole = std::trunc(Bpm);
  D.Int = int32_t(std::min(whole, 999.0));
  // Halves to even, as the display's rounding does.
  D.Frac = int32_t(std::min(std::nearbyint(std::fabs(Bpm - whole) * 100), 99.0));
  return D;
}

std::array<TBPMFilterBand, 3> BPMFilterBands(int32_t MinTenthsHz, int32_t MaxTenthsHz, int32_t GainTenthsDb,
                                             double SampleRate) {
  const double low = MinTenthsHz * 0.1;
  const double high = MaxTenthsHz * 0.1;
  return {{{0.0f, float(low - 1), float(CutGain)},
           {float(low), float(high), float(GainTenthsDb * 0.1)},
           {float(high + 1), float(SampleRate / 2), float(CutGain)}}};
}

TBPMFilterSwitches BPMFilterSwitches(bool FilterOn, bool Preview) {
  TBPMFilterSwitches S;
  S.Heard = FilterOn && Preview;
  S.Analysis = FilterOn && !S.Heard;
  return S;
}

TGainDisplay GainDisplay(double Db) {
  TGainDisplay D;
  const double whole = std::trunc(Db);
  D.Int = int32_t(whole);
  D.Frac = int32_t(std::min(std::nearbyint(std::fabs(Db - whole) * 10), 9.0));
  return D;
}

int64_t BPMSeekStep(int64_t PositionMs, int32_t Direction, int64_t LengthMs) {
  int64_t next = PositionMs + int64_t(Direction) * SeekStepMs;
  next = std::min(next, LengthMs > SeekReserveMs ? LengthMs - SeekReserveMs : LengthMs);
  return std::max<int64_t>(next, 0);
}

void TBeatCounter::Start(int64_t MinBeatLength, int64_t IdleReset) {
  std::lock_guard<std::mutex> guard(FLock);
  FMinBeat = MinBeatLength;
  FIdleReset = IdleReset;
  FBeats = 0;
  FCounter = 0;
  FInBeat = false;
  FLamp = false;
  FFirstPending = true;
  FCounting = true;
}

void TBeatCounter::Stop() {
  std::lock_guard<std::mutex> guard(FLock);
  FCounting = false;
  FInBeat = false;
  FLamp = false;
}

bool TBeatCounter::Counting() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FCounting;
}

int32_t TBeatCounter::Beats() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FBeats;
}

void TBeatCounter::Process(const int16_t* Samples, int32_t Frames, int32_t Channels, bool& Lamp) {
  std::lock_guard<std::mutex> guard(FLock);
  Lamp = FLamp;
  if (!FCounting || Channels < 1) return;
  for (int32_t f = 0; f < Frames; ++f) {
    // The magnitude in 16 bits: -32768 stays below the beat level.
    const int32_t s = int16_t(std::abs(int32_t(Samples[size_t(f) * size_t(Channels)])));
    if (s > BeatLevel) {
      if (!FInBeat) {
        ++FBeats;
        if (FFirstPending) {
          FFirstBeat = FCounter;
          FFirstPending = false;
        }
        FLamp = true;
        FBeatStart = FCounter;
        FLastEvent = FCounter;
      }
      FInBeat = true;
    } else if (FInBeat && s < QuietLevel && FCounter - FBeatStart > FMinBeat) {
      FLamp = false;
      FInBeat = false;
      FLastEvent = FCounter;
    }
    if (!FFirstPending && !FInBeat && FCounter - FLastEvent > FIdleReset) {
      FFirstPending = true;
      FLamp = false;
    }
    FCounter += Channels;
  }
  Lamp = FLamp;
}

TTapCounter::TState TTapCounter::Press(uint32_t Now, const std::string& Trigger, const std::string& Ready) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FState.Running) {
    FState = TState();
    FState.Running = true;
    FFirst = FLast = Now;
    FState.Caption = Trigger + " (" + std::to_string(ReadyTaps) + ")";
    return FState;
  }
  ++FState.Count;
  FLast = Now;
  if (FState.Count == 1) FFirst = Now;
  if (FState.Count >= 2) FState.Tempo = TapTempo(int64_t(FLast - FFirst), FState.Count - 1);
  if (FState.Count < ReadyTaps)
    FState.Caption = Trigger + " (" + std::to_string(ReadyTaps - FState.Count) + ")";
  else if (FState.Count == ReadyTaps)
    FState.Caption = Trigger + " - " + Ready;
  return FState;
}

bool TTapCounter::Tick(uint32_t Now) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FState.Running) return false;
  if (Now - FLast > TapPause || (FState.Count > 0 && Now - FFirst > TapSpan)) {
    FState.Running = false;
    return true;
  }
  return false;
}

void TTapCounter::Stop() {
  std::lock_guard<std::mutex> guard(FLock);
  FState.Running = false;
}

TTapCounter::TState TTapCounter::State() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FState;
}
