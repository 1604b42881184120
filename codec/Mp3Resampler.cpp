/*
 * Converts blocks between two rates by overlap-add: the lowpass is cut into L * M branches, one
 * for each pair of output and input phase, and each branch is applied as a product of spectra.
 * Setup designs the filter and stores the branch spectra, and has to return true before Run is of
 * use. Run transforms the M input phases, sums their products per output phase, transforms back
 * and adds the result to FAcc, which carries the filter tail into the next block. The caller fills
 * the input block, sets InputFill, runs, and takes the output before the next run overwrites it.
 */
#include "Mp3Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

namespace Fft1024 {

namespace {

// Twiddles of the five passes, pass p of size 1024 / 4^p with a quarter q: W^j, W^2j,
// W^3j for j < q, stored contiguously per pass so that the inner loops run over j.
struct TTwiddles {
  // The quarters of the five passes add up to 256 + 64 + 16 + 4 + 1 = 341 entries per power.
  float Re[3][341], Im[3][341];
  int32_t Offset[5];
  TTwiddles() {
    int32_t o = 0, p = 0;
    for (int32_t s = Size; s >= 4; s /= 4, ++p) {
      Offset[p] = o;
      const int32_t q = s / 4;
      for (int32_t j = 0; j < q; ++j)
        for (int32_t r = 1; r <= 3; ++r) {
          const double a = -2.0 * M_PI * double(r * j) / double(s);
          Re[r - 1][o + j] = float(std::cos(a));
          Im[r - 1][o + j] = float(std::sin(a));
        }
      o += q;
    }
  }
};

// The table is built on the first call; the language guarantees that a local static is initialised
// once even when threads arrive together.
const TTwiddles& Twiddles() {
  static const TTwiddles t;
  return t;
}

}  // namespace

// Decimation in frequency: each pass splits its blocks into quarters, combines them and twiddles
// the results afterwards, which leaves the bins digit-reversed. Inverse expects exactly that
// order.
void Forward(float* Re, float* Im) {
  const TTwiddles& tw = Twiddles();
  int32_t p = 0;
  for (int32_t s = Size; s >= 4; s /= 4, ++p) {
    const int32_t q = s / 4;
    const float *w1r = tw.Re[0] + tw.Offset[p], *w1i = tw.Im[0] + tw.Offset[p];
    const float *w2r = tw.Re[1] + tw.Offset[p], *w2i = tw.Im[1] + tw.Offset[p];
    const float *w3r = tw.Re[2] + tw.Offset[p], *w3i = tw.Im[2] + tw.Offset[p];
    for (int32_t start = 0; start < Size; start += s) {
      float *ar = Re + start, *ai = Im + start;
      float *br = ar + q, *bi = ai + q, *cr = br + q, *ci = bi + q, *dr = cr + q, *di = ci + q;
      for (int32_t j = 0; j < q; ++j) {
        const float t0r = ar[j] + cr[j], t0i = ai[j] + ci[j];
        const float t1r = ar[j] - cr[j], t1i = ai[j] - ci[j];
        const float t2r = br[j] + dr[j], t2i = bi[j] + di[j];
        const float t3r = br[j] - dr[j], t3i = bi[j] - di[j];
        // y1 = t1 - i t3, y3 = t1 + i t3
        const float y1r = t1r + t3i, y1i = t1i - t3r;
        const float y3r = t1r - t3i, y3i = t1i + t3r;
        const float y2r = t0r - t2r, y2i = t0i - t2i;
        ar[j] = t0r + t2r;
        ai[j] = t0i + t2i;
        br[j] = y1r * w1r[j] - y1i * w1i[j];
        bi[j] = y1r * w1i[j] + y1i * w1r[j];
        cr[j] = y2r * w2r[j] - y2i * w2i[j];
        ci[j] = y2r * w2i[j] + y2i * w2r[j];
        dr[j] = y3r * w3r[j] - y3i * w3i[j];
        di[j] = y3r * w3i[j] + y3i * w3r[j];
      }
    }
  }
}

// Runs the passes of Forward backwards, from blocks of 4 (p = 4) up to 1024. Each pass leaves a
// factor of 4, so 4^5 = 1024 in all, which Setup divides out of the branch taps beforehand.
void Inverse(float* Re, float* Im) {
  const TTwiddles& tw = Twiddles();
  int32_t p = 4;
  for (int32_t s = 4; s <= Size; s *= 4, --p) {
    const int32_t q = s / 4;
    const float *w1r = tw.Re[0] + tw.Offset[p], *w1i = tw.Im[0] + tw.Offset[p];
    const float *w2r = tw.Re[1] + tw.Offset[p], *w2i = tw.Im[1] + tw.Offset[p];
    const float *w3r = tw.Re[2] + tw.Offset[p], *w3i = tw.Im[2] + tw.Offset[p];
    for (int32_t start = 0; start < Size; start += s) {
      float *ar = Re + start, *ai = Im + start;
      float *br = ar + q, *bi = ai + q, *cr = br + q, *ci = bi + q, *dr = cr + q, *di = ci + q;
      for (int32_t j = 0; j < q; ++j) {
        // Undo the twiddles (conjugates), then the inverse 4-point transform.
        const float u1r = br[j] * w1r[j] + bi[j] * w1i[j], u1i = bi[j] * w1r[j] - br[j] * w1i[j];
        const float u2r = cr[j] * w2r[j] + ci[j] * w2i[j], u2i = ci[j] * w2r[j] - cr[j] * w2i[j];
        const float u3r = dr[j] * w3r[j] + di[j] * w3i[j], u3i = di[j] * w3r[j] - dr[j] * w3i[j];
        const float t0r = ar[j] + u2r, t0i = ai[j] + u2i;
        const float t1r = ar[j] - u2r, t1i = ai[j] - u2i;
        const float t2r = u1r + u3r, t2i = u1i + u3i;
        const float t3r = u1r - u3r, t3i = u1i - u3i;
        ar[j] = t0r + t2r;
        ai[j] = t0i + t2i;
        cr[j] = t0r - t2r;
        ci[j] = t0i - t2i;
        // x1 = t1 + i t3, x3 = t1 - i t3
        br[j] = t1r - t3i;
        bi[j] = t1i + t3r;
        dr[j] = t1r + t3i;
        di[j] = t1i - t3r;
      }
    }
  }
}

}  // namespace Fft1024

void FirTransposed(const float* Coef, int32_t Taps, float* State, const float* In, float* Out, int32_t Count) {
  for (int32_t n = 0; n < Count; ++n) {
    const float x = In[n];
    const float y = Coef[0] * x + (Taps > 1 ? State[0] : 0.0f);
    // The ascending order matters: State[i + 1] must still hold the value of the previous sample
    // when it is read. The output is formed first for the same reason.
    for (int32_t i = 0; i + 2 < Taps; ++i) State[i] = Coef[i + 1] * x + State[i + 1];
    if (Taps > 1) State[Taps - 2] = Coef[Taps - 1] * x;
    Out[n] = y;
  }
}

namespace {

// Modified Bessel function of order 0, summed until the newest term is negligible.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int32_t k = 1; k < 1000; ++k) {
    const double f = x / 2 / k;
    // Each term is (x/2)^2k / (k!)^2, derived from the one before. For x = 2 the sum runs 1, 2,
    // 2.25.
    term *= f * f;
    sum += term;
    if (term < 1e-21 * sum) break;
  }
  return sum;
}

}  // namespace

void Mp3Resampler::Free() {
  FTaps = {};
  FSpecRe = {};
  FSpecIm = {};
  FOffset = {};
  FAcc = {};
  FIn = {};
  FOut = {};
  FXRe = {};
  FXIm = {};
  FWork = {};
  FMode = 0;
  InputFill = OutputPending = 0;
}

bool Mp3Resampler::Setup(uint32_t InRate, uint32_t OutRate, float Lowpass, int32_t Channels) {
  Free();
  if (InRate == 0 || OutRate == 0 || Channels < 1 || Channels > 2) return false;
  const uint64_t g = std::gcd(uint64_t(InRate), uint64_t(OutRate));
  // The filter is designed at the lowest common multiple of the rates. For 48000 to 32000 Hz, g is
  // 16000, L is 2, M is 3 and the common rate is 96000 Hz.
  const double lcm = double(uint64_t(InRate) / g * OutRate);
  // The cap at 0.475 of the lower rate keeps the transition width d above zero, as it is a divisor
  // below. In the example the cap is 15200 Hz.
  const float fc = std::min(Lowpass, 0.475f * float(std::min(InRate, OutRate)));
  const float A = 90.0f;
  // The stopband starts at OutRate - fc, so what lies between OutRate / 2 and that edge folds back
  // to above fc when decimated. The example gives fs = 0.175 and d = 0.0167 of the common rate.
  const float fs = float((double(OutRate) - fc) / lcm);
  float d = float((double(OutRate) - 2.0 * fc) / lcm);
  FL = int32_t(OutRate / g);
  FM = int32_t(InRate / g);
  FChannels = Channels;
  // Equal factors are both 1 after the division by g. Otherwise L * M is limited because each
  // branch stores a full spectrum: 44100 to 48000 Hz gives 160 * 147 and is refused. The product
  // is taken in 64 bits since the reduced rates can be large.
  if (FL == FM)
    FMode = fs != 0 ? 1 : 0;
  else if (int64_t(FL) * FM >= 256)
    return false;
  else
    FMode = 1;
  FD = d;
  try {
    if (FMode == 0) {
      // Nothing to filter: the blocks pass through unchanged.
      FT = 1;
      FB = 1024;
      FDelay = 0;
      FIn.assign(size_t(Channels) * FB, 0.0f);
      FOut.assign(size_t(Channels) * FB, 0.0f);
      return true;
    }
    // Kaiser's length estimate for the attenuation A and a transition 1.66 d wide; the example
    // gives about 207.5.
    const float n = (A - 7.95f) / (d * 1.66f * 14.36f) + 1.0f;
    // Written as a negated range test so that a NaN is refused too.
    if (!(n >= 1.0f && n <= 2048.0f)) return false;
    // The filter's centre, (N - 1) / 2 at the common rate, must fall on an output sample:
    // a delay of a fraction of a sample is one the stated delay cannot carry, and the coded
    // waveform would lie that fraction off the input.
    FN = int32_t(n);
    // Rounds up until FN - 1 is a multiple of 2 FM. In the example 207 becomes 211, as 206 % 6 = 2
    // and 4 are added.
    FN += (2 * FM - (FN - 1) % (2 * FM)) % (2 * FM);
    if (FN > 2048) return false;
    const int32_t N = FN, LM = FL * FM;
    const double beta = A < 25 || A > 140 ? 0.0
                        : A > 50          ? 0.1102 * (double(A) - 8.7)
                                          : 0.5842 * std::pow(double(A) - 21, 0.4) + 0.07886 * (double(A) - 21);
    const double i0b = BesselI0(beta);
    std::vector<double> w(size_t(N), 1.0), tap(size_t(N), 0.0);
    const double twoPi = double(6.2831855f);
    // The middle of the widened transition, which ends at the stopband edge fs.
    const double c = double(fs) - double(d) * 1.66 * 0.5;
    if (N % 2) {
      const int32_t h = (N - 1) / 2;
      for (int32_t i = 1; i <= h; ++i) {
        const double t = double(i) / h;
        // At i = h, t is 1; the 4e-16 keeps the argument of the root from reaching or passing
        // below zero.
        w[size_t(h + i)] = w[size_t(h - i)] = BesselI0(beta * std::sqrt(1 - (t * t - 4e-16))) / i0b;
      }
      // The limit of sin(twoPi c i) / i for i towards 0, which the loop cannot compute. The window
      // is still 1 here from its initial fill.
      tap[size_t(h)] = w[size_t(h)] * twoPi * c;
      for (int32_t i = 1; i <= h; ++i) {
        tap[size_t(h + i)] = w[size_t(h + i)] * std::sin(twoPi * c * i) / i;
        tap[size_t(h - i)] = w[size_t(h - i)] * std::sin(twoPi * c * i) / i;
      }
    } else {
      const int32_t h = N / 2;
      for (int32_t i = 0; i < h; ++i) {
        const double t = (i + 0.5) / h;
        w[size_t(h + i)] = w[size_t(h - 1 - i)] = BesselI0(beta * std::sqrt(1 - t * t - 4e-16)) / i0b;
        tap[size_t(h + i)] = tap[size_t(h - 1 - i)] = w[size_t(h + i)] * std::sin(twoPi * c * (i + 0.5)) / (i + 0.5);
      }
    }
    // Scaling the sum to 1 gives unity gain at DC and absorbs any constant factor left out of the
    // sinc.
    double sum = 0;
    for (double t : tap) sum += t;
    for (double& t : tap) t *= 1.0 / sum;
    // Keeps FT at 1015 or less, so a block still yields at least 10 new values per branch.
    if (N / LM > 1014) return false;
    FT = (N + LM - 1) / LM;
    // B inputs convolved with T taps give B + T - 1 = 1024 values, exactly one transform, so
    // nothing wraps round. The example has T = 36 and B = 989.
    FB = 1025 - FT;
    tap.resize(size_t(LM) * FT, 0.0);
    // Exact because of the rounding of FN: 210 / 6 = 35 output samples in the example.
    FDelay = (N - 1) / (2 * FM);
    FTaps = tap;
    // Makes up for the interpolation, where only one in L samples at the common rate is non-zero.
    for (double& t : FTaps) t *= FL;

    // Branch (b, e): output phase b, input phase e; its taps are h[r + j L M] with
    // r = (b M - e L) mod L M, and it feeds output a + off from input a.
    const size_t bins = Fft1024::Size;
    FSpecRe.assign(size_t(LM) * bins, 0.0f);
    FSpecIm.assign(size_t(LM) * bins, 0.0f);
    FOffset.assign(size_t(LM), 0);
    for (int32_t b = 0; b < FL; ++b)
      for (int32_t e = 0; e < FM; ++e) {
        // v lies strictly between -LM and LM, so a single correction brings r into 0..LM-1. With L
        // = 2 and M = 3, b = 0 and e = 1 give v = -2, off = -1 and r = 4.
        const int32_t v = b * FM - e * FL;
        const int32_t off = v < 0 ? -1 : 0;
        const int32_t r = v - off * LM;
        const size_t k = size_t(b * FM + e);
        FOffset[k] = int8_t(off);
        float* re = &FSpecRe[k * bins];
        float* im = &FSpecIm[k * bins];
        // The 1/1024 cancels the gain of the unscaled inverse transform, so Run needs no scaling
        // step.
        for (int32_t j = 0; j < FT; ++j) re[j] = float(FTaps[size_t(r + j * LM)] / 1024.0);
        Fft1024::Forward(re, im);
      }
    FAcc.assign(size_t(Channels) * FL * (FB + FT), 0.0f);
    FIn.assign(size_t(FM) * Channels * FB, 0.0f);
    FOut.assign(size_t(FL) * Channels * FB, 0.0f);
    FXRe.assign(size_t(FM) * bins, 0.0f);
    FXIm.assign(size_t(FM) * bins, 0.0f);
    FWork.assign(4 * bins, 0.0f);
  } catch (const std::bad_alloc&) {
    // Empties whatever was assigned before the allocation failed, so no half-built filter remains.
    Free();
    return false;
  }
  return true;
}

void Mp3Resampler::Run() {
  const int32_t ch = FChannels;
  // InputFill counts single values, not frames, and must lie between 0 and the size of the block.
  std::fill(FIn.begin() + InputFill, FIn.end(), 0.0f);
  InputFill = 0;
  OutputPending = int32_t(FOut.size());
  if (FMode != 1) {
    std::copy(FIn.begin(), FIn.end(), FOut.begin());
    return;
  }
  constexpr int32_t bins = Fft1024::Size;
  const int32_t B = FB, T = FT, L = FL, M = FM;
  // Input phase e of each channel, packed as real (channel 0) and imaginary (channel 1)
  // parts: a filter with real taps keeps the two apart.
  for (int32_t e = 0; e < M; ++e) {
    float* re = &FXRe[size_t(e) * bins];
    float* im = &FXIm[size_t(e) * bins];
    const float* x = FIn.data() + size_t(e) * ch;
    const int32_t step = M * ch;
    // Takes every M-th frame, beginning with frame e. With M = 3 and two channels, phase 1 starts
    // at index 2 and advances by 6.
    for (int32_t a = 0; a < B; ++a) re[a] = x[size_t(a) * step];
    if (ch == 2)
      for (int32_t a = 0; a < B; ++a) im[a] = x[size_t(a) * step + 1];
    else
      std::fill(im, im + B, 0.0f);
    std::fill(re + B, re + bins, 0.0f);
    std::fill(im + B, im + bins, 0.0f);
    Fft1024::Forward(re, im);
  }
  float *s0r = FWork.data(), *s0i = s0r + bins, *s1r = s0i + bins, *s1i = s1r + bins;
  for (int32_t b = 0; b < L; ++b) {
    // The first product of each sum assigns instead of adding, so the work spectra need no
    // clearing.
    bool used[2] = {false, false};
    for (int32_t e = 0; e < M; ++e) {
      const size_t k = size_t(b * M + e);
      // Branches with an offset are summed apart because their result has to move by one position,
      // which is done after the inverse transform.
      const int32_t which = FOffset[k] ? 1 : 0;
      float* sr = which ? s1r : s0r;
      float* si = which ? s1i : s0i;
      const float* gr = &FSpecRe[k * bins];
      const float* gi = &FSpecIm[k * bins];
      const float* xr = &FXRe[size_t(e) * bins];
      const float* xi = &FXIm[size_t(e) * bins];
      if (!used[which]) {
        for (int32_t i = 0; i < bins; ++i) {
          sr[i] = gr[i] * xr[i] - gi[i] * xi[i];
          si[i] = gr[i] * xi[i] + gi[i] * xr[i];
        }
        used[which] = true;
      } else {
        for (int32_t i = 0; i < bins; ++i) {
          sr[i] += gr[i] * xr[i] - gi[i] * xi[i];
          si[i] += gr[i] * xi[i] + gi[i] * xr[i];
        }
      }
    }
    if (used[0]) Fft1024::Inverse(s0r, s0i);
    if (used[1]) Fft1024::Inverse(s1r, s1i);
    for (int32_t c = 0; c < ch; ++c) {
      // The real part belongs to channel 0 and the imaginary part to channel 1, each with an
      // accumulator of its own per output phase.
      float* acc = &FAcc[(size_t(c) * L + b) * size_t(B + T)];
      const float* t0 = c ? s0i : s0r;
      const float* t1 = c ? s1i : s1r;
      if (used[0])
        for (int32_t i = 0; i < bins; ++i) acc[i] += t0[i];
      // A negative v means the input sample comes later than the output of the same step, so it
      // counts from the next step on. The last index written is 1024, the final one of the B + T =
      // 1025 values.
      if (used[1])
        for (int32_t i = 0; i < bins; ++i) acc[i + 1] += t1[i];
      float* out = FOut.data() + size_t(b) * ch + c;
      const int32_t step = L * ch;
      for (int32_t a = 0; a < B; ++a) out[size_t(a) * step] = acc[a];
      // The first B values are complete; the T behind them still await input from the next block
      // and move to the front. The ranges overlap when T exceeds B, hence memmove.
      std::memmove(acc, acc + B, sizeof(float) * size_t(T));
      std::fill(acc + T, acc + B + T, 0.0f);
    }
  }
}
