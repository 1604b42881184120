#pragma once
// The tempo counter's measuring: the tapped tempo, the tempo as the display shows it,
// and the counting state of the beat lamp and the manual taps, shared by the output's
// notification thread, the ring buffer's thread, the manual timer's thread and the main
// thread under one lock.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

// Beats per minute of Taps intervals over ElapsedMs; 0 when no time passed.
double TapTempo(int64_t ElapsedMs, int32_t Taps);

// The tempo as the two display labels show it: the whole beats (below 0 counts as 0) and
// the hundredths, rounded and limited to 99 (127.996 shows 127 and 99).
struct TBPMDisplay {
  int32_t Int = 0;
  int32_t Frac = 0;
  // What OK stores: exactly what is shown.
  double Value() const { return Int + Frac * 0.01; }
};
TBPMDisplay BPMDisplay(double Bpm);

// The filter's three bands for a range of MinTenthsHz..MaxTenthsHz (tenths of a hertz)
// at a gain in tenths of a decibel: everything below and above the range cut by 99 dB,
// the top band ending at half the sample rate. Worked out in double, kept as float, as
// the equaliser's bands hold them.
struct TBPMFilterBand {
  float F1 = 0;
  float F2 = 0;
  float Gain = 0;
};
std::array<TBPMFilterBand, 3> BPMFilterBands(int32_t MinTenthsHz, int32_t MaxTenthsHz, int32_t GainTenthsDb,
                                             double SampleRate);

// Which equaliser filters: the heard one only with the filter and its preview on, the
// beat lamp's whenever the filter is on and the heard one is not.
struct TBPMFilterSwitches {
  bool Heard = false;
  bool Analysis = false;
};
TBPMFilterSwitches BPMFilterSwitches(bool FilterOn, bool Preview);

// The gain as its two labels show it: whole decibels (truncated) and the tenth, rounded
// and limited to 9.
struct TGainDisplay {
  int32_t Int = 0;
  int32_t Frac = 0;
};
TGainDisplay GainDisplay(double Db);

// One step of the held arrow keys: Direction (-1 or +1) times 5 s from Position, never
// before the start nor past the end and, on a title longer than 10 s, never into its
// last 10 s.
int64_t BPMSeekStep(int64_t PositionMs, int32_t Direction, int64_t LengthMs);

// The counting state of automatic mode's beat lamp and count.
class TBeatCounter {
 public:
  // Counting starts: counters cleared, the first beat pending. The two lengths are in
  // sample frames of the title's format.
  void Start(int64_t MinBeatLength, int64_t IdleReset);
  void Stop();
  bool Counting() const;
  int32_t Beats() const;
  // One buffer of 16-bit PCM that reached the end of the chain: the first channel's
  // samples, the counter advancing by the channel count per frame. Answers whether the
  // lamp is on after it (Lamp) and whether the lamp changed meanwhile.
  void Process(const int16_t* Samples, int32_t Frames, int32_t Channels, bool& Lamp);

 private:
  mutable std::mutex FLock;
  bool FCounting = false;
  bool FFirstPending = false;
  bool FInBeat = false;
  bool FLamp = false;
  int32_t FBeats = 0;
  int64_t FCounter = 0;
  int64_t FFirstBeat = 0;
  int64_t FBeatStart = 0;
  int64_t FLastEvent = 0;
  int64_t FMinBeat = 0;
  int64_t FIdleReset = 0;
};

// Manual tapping: the count, the first counted and the last tap, and the caption.
class TTapCounter {
 public:
  struct TState {
    bool Running = false;  // a sequence is under way
    int32_t Count = 0;     // counted taps (the arming press excluded)
    double Tempo = 0;      // 0 until two taps were counted
    std::string Caption;   // the trigger button's
  };
  // A press at Now (ms of the platform clock). Texts: "Trigger", "Ready".
  TState Press(uint32_t Now, const std::string& Trigger, const std::string& Ready);
  // The timer's tick: true when the sequence ended (2.5 s after the last tap, or 60 s
  // after the first counted one).
  bool Tick(uint32_t Now);
  void Stop();
  TState State() const;

 private:
  mutable std::mutex FLock;
  TState FState;
  uint32_t FFirst = 0;
  uint32_t FLast = 0;
};
