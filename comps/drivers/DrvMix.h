#pragma once
// The software mixer of the block drivers: every playing sound buffer is mixed into one
// 32-bit stereo accumulator per block, with Q14 gains, a Q15 step (rate conversion),
// direction, looping and click-free ramps; the accumulator is then scaled by the master
// gains, clipped and written in the card's layout. Integer arithmetic throughout.
//
// The routines run in the card's block thread and take no lock. The fields of the mixing
// record that other threads change while a buffer plays are relaxed atomics: a routine
// reads gains, step and requests once per call, direction, looping and mixing once per
// frame (or once per short run of frames on the unity-step path).
#include <atomic>
#include <cstdint>
#include <cstring>

#include "winmm/MMSystem.h"

// A field written and read by different threads without ordering: plain loads and
// stores on the machine, and no data race for the language.
template <typename T>
class TRelaxed {
 public:
  constexpr TRelaxed(T V = T()) : FValue(V) {}
  TRelaxed(const TRelaxed&) = delete;
  // Assigning one field from another copies the value.
  TRelaxed& operator=(const TRelaxed& Other) { return *this = T(Other); }
  operator T() const { return FValue.load(std::memory_order_relaxed); }
  TRelaxed& operator=(T V) {
    FValue.store(V, std::memory_order_relaxed);
    return *this;
  }
  T Exchange(T V) { return FValue.exchange(V, std::memory_order_acq_rel); }

 private:
  std::atomic<T> FValue;
};

// The mixing record that every block-driver sound buffer embeds, cleared when the buffer
// is made. The pointer fields and the two 64-bit pairs are native words here.
struct TSoundMixState {
  TRelaxed<uint8_t*> Data;           // sample memory, 4 spare bytes behind it
  TRelaxed<int32_t> Size;            // bytes
  TRelaxed<int32_t> DescFlags;       // bit 0: primary buffer
  TRelaxed<int32_t> PlayCursor;      // bytes
  TRelaxed<int32_t> MixPosition;     // bytes: the next frame to mix; also the write cursor
  TRelaxed<int64_t> DevicePosition;  // the device's sample position when the play cursor was fixed; -1: none
  TRelaxed<int32_t> LastMixed;       // mix position after the last block; 0 or -1: none
  TRelaxed<int32_t> BaseRate;        // Hz of the format
  TRelaxed<int32_t> Volume;          // hundredths of a decibel, -10000..0
  TRelaxed<int32_t> Pan;             // -10000..10000
  TRelaxed<int32_t> Rate;            // Hz now
  TRelaxed<int32_t> LeftGain;        // Q14
  TRelaxed<int32_t> RightGain;       // Q14
  TRelaxed<int32_t> BlocksQueued;    // mixed, not yet played
  TRelaxed<const WAVEFORMATEX*> Format;
  TRelaxed<int32_t> Locked;
  TRelaxed<int32_t> Mixing;        // the mixer may read the buffer
  TRelaxed<int32_t> InBlock;       // -1 while a block pass works on it
  TRelaxed<int32_t> StopRequest;   // ramp down and stop
  TRelaxed<int32_t> StartRequest;  // ramp up from 0 in the next block
  TRelaxed<int32_t> Started;
  TRelaxed<int32_t> Looping;
  TRelaxed<uint32_t> Step;         // Q15 source frames per output frame
  TRelaxed<int32_t> StopPosition;  // bytes, where a finished stop ramp leaves the buffer
  TRelaxed<int32_t> FrameBytes;
  TRelaxed<uint64_t> SourcePosition;  // Q15 frames
  TRelaxed<int32_t> FadedOut;         // -1 once a stop ramp reached 0 on both sides
  TRelaxed<int32_t> Direction;        // 1 forward, -1 backward
  TRelaxed<void*> Resampler;          // the buffer's resampler instance, nil when none
  // Counts the hand-overs of sample data (an unlock, a play): the writer counts with
  // release, the mixer reads it with acquire before it reads the data.
  std::atomic<uint32_t> Commits{0};
};

// Voice routines: mix Bytes of 16-bit stereo output (4 bytes a frame) from the buffer
// into the accumulator (Add) or over it; the block bytes produced.
int32_t MixVoice(TSoundMixState& State, int32_t* Accumulator, int32_t Bytes, bool Add);
int32_t MixVoiceAdd(int32_t Bytes, int32_t* Accumulator, TSoundMixState& State);
int32_t MixVoiceSet(int32_t Bytes, int32_t* Accumulator, TSoundMixState& State);

// Clip routines: AccumulatorBytes (8 a frame) of the accumulator scaled by the master
// gains (Q14; both 16384: no multiplication), clipped to 16 bits and written. Output may
// start at the accumulator (in place).
void MixClipStereo16(const int32_t* Accumulator, void* Output, uint32_t AccumulatorBytes, int32_t LeftGain,
                     int32_t RightGain);
void MixClipStereo32(const int32_t* Accumulator, void* Output, uint32_t AccumulatorBytes, int32_t LeftGain,
                     int32_t RightGain);
void MixClipSplit16(const int32_t* Accumulator, void* Left, void* Right, uint32_t AccumulatorBytes, int32_t LeftGain,
                    int32_t RightGain);
void MixClipSplit32(const int32_t* Accumulator, void* Left, void* Right, uint32_t AccumulatorBytes, int32_t LeftGain,
                    int32_t RightGain);

using TDrvMixVoiceProc = int32_t (*)(TSoundMixState& State, int32_t* Accumulator, int32_t Bytes, bool Add);
using TDrvMixBlockProc = int32_t (*)(int32_t Bytes, int32_t* Accumulator, TSoundMixState& State);
using TDrvMixClipProc = void (*)(const int32_t* Accumulator, void* Output, uint32_t AccumulatorBytes, int32_t LeftGain,
                                 int32_t RightGain);
using TDrvMixHookProc = void (*)();

extern TDrvMixVoiceProc DrvMixVoice;
extern TDrvMixBlockProc DrvMixAdd;
extern TDrvMixBlockProc DrvMixSet;
extern TDrvMixClipProc DrvMixClip;
extern TDrvMixHookProc DrvMixBegin;
extern TDrvMixHookProc DrvMixEnd;

// Fills the procedure cells, once.
void DrvMixInit();

// How 16-bit sources are interpolated, process-wide, read once per block: linearly (the
// programs), or by the resampler library on the buffer's own instance (the wave-interface
// bridge turns this on at start). 8-bit sources are always interpolated linearly.
void DrvMixSetResampling(bool On);
bool DrvMixResampling();

namespace drvmix {

// A sample as a signed 16-bit value (8-bit samples are unsigned).
template <bool Bits16>
inline int32_t SampleAt(const uint8_t* Data, int64_t Index) {
  if constexpr (Bits16) {
    int16_t V;
    std::memcpy(&V, Data + Index * 2, 2);
    return V;
  } else {
    return (int32_t(Data[Index]) - 128) * 256;
  }
}

// Run frames from Src read as they stand (a unity step on whole frames), scaled by steady Q14
// gains below 2^16, into the accumulator (added, or stored).
template <bool Bits16, bool Stereo, bool Add>
void UnityRun(const uint8_t* Src, int32_t* Out, int32_t Run, int32_t GL, int32_t GR) {
  for (int32_t K = 0; K < Run; ++K) {
    int32_t L, R;
    if constexpr (Stereo) {
      L = SampleAt<Bits16>(Src, 2 * K);
      R = SampleAt<Bits16>(Src, 2 * K + 1);
    } else {
      L = R = SampleAt<Bits16>(Src, K);
    }
    L = (L * GL) >> 14;
    R = (R * GR) >> 14;
    if constexpr (Add) {
      Out[2 * K] += L;
      Out[2 * K + 1] += R;
    } else {
      Out[2 * K] = L;
      Out[2 * K + 1] = R;
    }
  }
}

// The frame at fraction Frac (Q15) between frames I and J, by linear interpolation.
template <bool Bits16, bool Stereo>
inline void LinearAt(const uint8_t* Data, int64_t I, int64_t J, int32_t Frac, int32_t& L, int32_t& R) {
  constexpr int64_t C = Stereo ? 2 : 1;
  L = SampleAt<Bits16>(Data, C * I);
  if (Frac != 0) L += ((SampleAt<Bits16>(Data, C * J) - L) * Frac) >> 15;
  if constexpr (Stereo) {
    R = SampleAt<Bits16>(Data, C * I + 1);
    if (Frac != 0) R += ((SampleAt<Bits16>(Data, C * J + 1) - R) * Frac) >> 15;
  } else {
    R = L;
  }
}

}  // namespace drvmix
