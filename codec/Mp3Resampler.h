#pragma once
// The encoder front end's sample-rate converter: a rational L/M resampler (interpolate by
// L, lowpass, decimate by M) with a Kaiser-windowed sinc, run block by block as fast
// convolution over 1024-point transforms. At L = M = 1 it is a plain lowpass filter.
// Samples are floats on the 16-bit scale, interleaved by channel. Every buffer is
// allocated at set-up; a run allocates nothing.
#include <cstdint>
#include <vector>

// The 1024-point transform of the fast convolution: radix 4 in five passes, forward
// without scaling, inverse without the 1/1024. The bins stay in the transform's own
// (digit-reversed) order: only products of two spectra in that order are formed.
namespace Fft1024 {
constexpr int32_t Size = 1024;
void Forward(float* Re, float* Im);
void Inverse(float* Re, float* Im);
}  // namespace Fft1024

// A transposed direct-form FIR filter: one output per input. State holds Taps - 1 values.
// Nothing in the encoder calls it; it is the reference the converter is checked against.
void FirTransposed(const float* Coef, int32_t Taps, float* State, const float* In, float* Out, int32_t Count);

class Mp3Resampler {
 public:
  // Sets up for the two rates, the lowpass in Hz and the channel count; false when the
  // ratio or the filter cannot be built (L * M of 256 or more, too long a filter) or
  // memory runs out.
  bool Setup(uint32_t InRate, uint32_t OutRate, float Lowpass, int32_t Channels);
  void Free();

  bool Filtering() const { return FMode == 1; }
  int32_t L() const { return FL; }
  int32_t M() const { return FM; }
  int32_t Channels() const { return FChannels; }
  int32_t FilterLength() const { return FN; }  // taps before padding
  int32_t TapsPerBranch() const { return FT; }
  int32_t BlockFrames() const { return FB; }  // new output samples per branch and block
  int32_t Delay() const { return FDelay; }    // output samples
  float Transition() const { return FD; }
  // The designed filter, padded, at the gain of the direct form: y[m] = sum tap[k] x_L[mM - k].
  const std::vector<double>& Taps() const { return FTaps; }

  // The input block: M x channels x B values; the caller fills it and runs.
  float* InputBlock() { return FIn.data(); }
  int32_t InputBlockSize() const { return int32_t(FIn.size()); }
  int32_t InputFill = 0;
  // Converts one input block (zero-filled beyond InputFill) into OutputBlock(); the whole
  // output block (L x channels x B values) becomes pending and the input fill 0.
  void Run();
  const float* OutputBlock() const { return FOut.data(); }
  int32_t OutputBlockSize() const { return int32_t(FOut.size()); }
  int32_t OutputPending = 0;  // values not yet taken, at the end of the output block
  int32_t OutputTaken() const { return int32_t(FOut.size()) - OutputPending; }

 private:
  int32_t FL = 1, FM = 1, FMode = 0, FN = 0, FT = 0, FB = 0, FDelay = 0, FChannels = 0;
  float FD = 0;
  std::vector<double> FTaps;
  // Branch spectra by output phase b and input phase e (index b * M + e), 1024 each.
  std::vector<float> FSpecRe, FSpecIm;
  std::vector<int8_t> FOffset;  // -1 when the branch feeds the next output position
  // Per channel and output phase, the overlap accumulator of B + T values.
  std::vector<float> FAcc;
  std::vector<float> FIn, FOut;
  // Work spectra: per input phase, and the two sums per output phase.
  std::vector<float> FXRe, FXIm, FWork;
};
