#include "drivers/DrvMix.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Resampler.h"

TDrvMixVoiceProc DrvMixVoice = nullptr;
TDrvMixBlockProc DrvMixAdd = nullptr;
TDrvMixBlockProc DrvMixSet = nullptr;
TDrvMixClipProc DrvMixClip = nullptr;
TDrvMixHookProc DrvMixBegin = nullptr;
TDrvMixHookProc DrvMixEnd = nullptr;

namespace {

std::atomic<bool> UseResampler{false};
std::once_flag Started;

// Frames handled between two reads of direction, looping and mixing on the unity-step
// path: a change made by another thread takes effect within this many frames.
constexpr int32_t RunFrames = 64;

template <bool Bits16, bool Stereo, bool StopAtLastFrame>
int32_t MixFormat(TSoundMixState& S, int32_t* A, int32_t B, bool Add) {
  const int32_t Size = S.Size;
  uint8_t* const Data = S.Data;
  constexpr int Channels = Stereo ? 2 : 1;
  constexpr int FrameBytes = (Bits16 ? 2 : 1) * Channels;
  const int64_t F = Size / FrameBytes;
  int32_t N = B / 4;
  if (N <= 0 || F <= 0 || !Data) return 0;

  const int32_t Inc = N <= 256 ? 16384 / N : 64;
  // Gains above four times unity are not meaningful; limited, no product can overflow.
  const int32_t TargetL = std::clamp<int32_t>(S.LeftGain, 0, 65535);
  const int32_t TargetR = std::clamp<int32_t>(S.RightGain, 0, 65535);
  const bool StopReq = S.StopRequest != 0;
  bool Ramping = !StopReq && S.StartRequest != 0;
  int32_t GL = S.StartRequest != 0 ? 0 : TargetL;
  int32_t GR = S.StartRequest != 0 ? 0 : TargetR;
  const int64_t Step = int64_t(S.Step);
  int64_t P = int64_t(S.SourcePosition);

  void* const Instance = S.Resampler;
  const Resampler::TResampleProcess Process = Resampler::ResampleProcess;
  const bool Resample = Bits16 && Instance && Process && UseResampler.load(std::memory_order_relaxed);

  int32_t* Out = A;
  bool Finish = false;
  while (N > 0) {
    const bool Forward = S.Direction == 1;
    int64_t I = P >> 15;
    if (!Forward && I >= F) {
      // Backward from beyond the data (a position set from outside): the last frame.
      P = (F - 1) << 15;
      I = F - 1;
    }
    if (Forward ? (I >= F || I < 0) : I <= 0) {
      // Past the end: wrap, keeping the fraction forward; backward to the last frame.
      P = Forward ? (P & 32767) : ((F - 1) << 15);
      if (S.Looping != 0 && S.Mixing != 0) continue;
      Finish = true;
      break;
    }
    const int32_t Frac = int32_t(P & 32767);

    // The unity step forward on a whole frame, gains steady: the sample as it stands.
    if (Forward && Step == 32768 && Frac == 0 && !StopReq && !Ramping && !Resample) {
      const int32_t Run = int32_t(std::min<int64_t>({int64_t(N), F - I, int64_t(RunFrames)}));
      const uint8_t* Src = Data + I * FrameBytes;
      if (Add)
        drvmix::UnityRun<Bits16, Stereo, true>(Src, Out, Run, GL, GR);
      else
        drvmix::UnityRun<Bits16, Stereo, false>(Src, Out, Run, GL, GR);
      Out += 2 * Run;
      P += int64_t(Run) << 15;
      N -= Run;
      continue;
    }

    int32_t SL, SR;
    if (Resample) {
      int32_t Values[2] = {0, 0};
      int64_t Pos = P;
      Process(Instance, reinterpret_cast<const int16_t*>(Data), &Pos, Values, int32_t(Step), Forward ? 1 : -1,
              Channels);
      SL = Values[0];
      SR = Stereo ? Values[1] : Values[0];
    } else {
      const int64_t J = I + 1 < F ? I + 1 : 0;  // the last frame reads the first one
      drvmix::LinearAt<Bits16, Stereo>(Data, I, J, Frac, SL, SR);
    }
    const int32_t L = int32_t((int64_t(SL) * GL) >> 14);
    const int32_t R = int32_t((int64_t(SR) * GR) >> 14);
    if (Add) {
      Out[0] += L;
      Out[1] += R;
    } else {
      Out[0] = L;
      Out[1] = R;
    }
    P = Forward ? P + Step : P - Step;

    if (StopReq) {
      if (GL > 0 || GR > 0) {
        GL = std::max(GL - Inc, 0);
        GR = std::max(GR - Inc, 0);
      } else {
        // Mixed at gain 0: not counted.
        S.FadedOut = -1;
        Finish = true;
        break;
      }
    } else if (Ramping) {
      if (GL < TargetL || GR < TargetR) {
        if (GL < TargetL) GL = std::min(GL + Inc, TargetL);
        if (GR < TargetR) GR = std::min(GR + Inc, TargetR);
      }
      if (GL >= TargetL && GR >= TargetR) Ramping = false;
    }
    Out += 2;
    --N;
  }

  if (!Finish) {
    if (StopAtLastFrame && StopReq && GL <= 0 && GR <= 0) {
      S.FadedOut = -1;
      Finish = true;
    } else {
      const bool Forward = S.Direction == 1;
      const int64_t I = P >> 15;
      if (Forward ? (I >= F || I < 0) : (I < 0 || I >= F)) {
        // The block ended exactly at the end: as the next frame would.
        P = Forward ? (P & 32767) : ((F - 1) << 15);
        if (S.Looping == 0 || S.Mixing == 0) Finish = true;
      }
    }
  }

  bool Store = true;
  if (Finish) {
    S.SourcePosition = 0;
    S.MixPosition = 0;
    if (S.StopRequest == 0 && S.Looping == 0)
      S.Mixing = 0;
    else
      Store = false;
  }
  if (Store) {
    S.SourcePosition = uint64_t(P);
    S.MixPosition = int32_t((P >> 15) * FrameBytes);
  }
  S.StartRequest = 0;
  return B - 4 * N;
}

inline int32_t Clip16(int32_t V) { return V < -32768 ? -32768 : V > 32767 ? 32767 : V; }

inline int32_t Scale(int32_t V, int32_t Gain) { return int32_t((int64_t(V) * Gain) >> 14); }

// One clip loop for the four layouts. Frames are read before they are written, and an
// output frame is never larger than an accumulator frame, so the clip may run in place.
template <typename TOut, int Shift, bool Split>
void ClipTo(const int32_t* A, TOut* L, TOut* R, uint32_t Bytes, int32_t LG, int32_t RG) {
  const uint32_t Frames = Bytes / 8;
  if (Frames == 0) return;
  const bool Unity = LG == 16384 && RG == 16384;
  for (uint32_t K = 0; K < Frames; ++K) {
    int32_t VL = A[2 * K], VR = A[2 * K + 1];
    if (!Unity) {
      VL = Scale(VL, LG);
      VR = Scale(VR, RG);
    }
    const TOut OL = TOut(uint32_t(Clip16(VL)) << Shift);
    const TOut OR = TOut(uint32_t(Clip16(VR)) << Shift);
    if constexpr (Split) {
      L[K] = OL;
      R[K] = OR;
    } else {
      L[2 * K] = OL;
      L[2 * K + 1] = OR;
    }
  }
}

// The hooks around a block pass; the mixer needs nothing there.
void BlockHook() {}

}  // namespace

int32_t MixVoice(TSoundMixState& State, int32_t* Accumulator, int32_t Bytes, bool Add) {
  if (Bytes < 0 || State.Size <= 0) return 0;
  // What the owner wrote before its last hand-over is visible from here on.
  (void)State.Commits.load(std::memory_order_acquire);
  const WAVEFORMATEX* F = State.Format;
  if (!F) return 0;
  const bool Stereo = F->nChannels == 2;
  if (F->nChannels != 1 && !Stereo) return 0;
  switch (F->wBitsPerSample) {
    case 8:
      return Stereo ? MixFormat<false, true, false>(State, Accumulator, Bytes, Add)
                    : MixFormat<false, false, false>(State, Accumulator, Bytes, Add);
    case 16:
      return Stereo ? MixFormat<true, true, true>(State, Accumulator, Bytes, Add)
                    : MixFormat<true, false, false>(State, Accumulator, Bytes, Add);
    default: return 0;
  }
}

int32_t MixVoiceAdd(int32_t Bytes, int32_t* Accumulator, TSoundMixState& State) {
  return MixVoice(State, Accumulator, Bytes, true);
}

int32_t MixVoiceSet(int32_t Bytes, int32_t* Accumulator, TSoundMixState& State) {
  return MixVoice(State, Accumulator, Bytes, false);
}

void MixClipStereo16(const int32_t* Accumulator, void* Output, uint32_t AccumulatorBytes, int32_t LeftGain,
                     int32_t RightGain) {
  ClipTo<int16_t, 0, false>(Accumulator, static_cast<int16_t*>(Output), nullptr, AccumulatorBytes, LeftGain, RightGain);
}

void MixClipStereo32(const int32_t* Accumulator, void* Output, uint32_t AccumulatorBytes, int32_t LeftGain,
                     int32_t RightGain) {
  ClipTo<int32_t, 16, false>(Accumulator, static_cast<int32_t*>(Output), nullptr, AccumulatorBytes, LeftGain,
                             RightGain);
}

void MixClipSplit16(const int32_t* Accumulator, void* Left, void* Right, uint32_t AccumulatorBytes, int32_t LeftGain,
                    int32_t RightGain) {
  ClipTo<int16_t, 0, true>(Accumulator, static_cast<int16_t*>(Left), static_cast<int16_t*>(Right), AccumulatorBytes,
                           LeftGain, RightGain);
}

void MixClipSplit32(const int32_t* Accumulator, void* Left, void* Right, uint32_t AccumulatorBytes, int32_t LeftGain,
                    int32_t RightGain) {
  ClipTo<int32_t, 16, true>(Accumulator, static_cast<int32_t*>(Left), static_cast<int32_t*>(Right), AccumulatorBytes,
                            LeftGain, RightGain);
}

void DrvMixInit() {
  std::call_once(Started, [] {
    DrvMixVoice = &MixVoice;
    DrvMixAdd = &MixVoiceAdd;
    DrvMixSet = &MixVoiceSet;
    DrvMixClip = &MixClipStereo16;
    DrvMixBegin = &BlockHook;
    DrvMixEnd = &BlockHook;
  });
}

void DrvMixSetResampling(bool On) { UseResampler.store(On, std::memory_order_relaxed); }
bool DrvMixResampling() { return UseResampler.load(std::memory_order_relaxed); }
