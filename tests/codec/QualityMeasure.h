#pragma once
// A fixed measure of coding quality, shared by the encoder tests and independent of both
// encoder engines. The decoded signal is aligned to its reference by cross-correlation,
// and the first and last 2048 samples are left out. Then:
// - segmental SNR: the mean over 1152-sample blocks of 10 log10(signal energy / error
//   energy), each block clamped to -10..60 dB; blocks below -60 dBFS are left out;
// - NMR (noise-to-mask ratio): 2048-sample frames with a sin^2 window and a hop of 1024;
//   input and error spectra (FFTW) are summed per one-Bark band up to the band limit; a
//   masker band z_m adds its power to band z scaled by 10^(-2.7 (z_m - z)) below it and
//   10^(-1.2 (z - z_m)) at or above it; the threshold is that sum lowered by 14.5 + z dB,
//   and at least the threshold in quiet (3.64 f^-0.8 - 6.5 e^(-0.6 (f - 3.3)^2) + 1e-3 f^4
//   dB SPL, f in kHz, a full-scale sine being 92 dB SPL); the frame NMR is 10 log10 of the
//   mean over bands of noise power / threshold, and the result the mean over frames above
//   -60 dBFS.
// Samples are interleaved 16-bit values; channels are measured apart and pooled.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct TQuality {
  double SegSnr = 0;   // dB
  double Nmr = 0;      // dB
  int64_t Offset = 0;  // decoded samples before the reference's first
};

namespace QualityDetail {

inline double Bark(double f) {
  const double a = f / 7500.0;
  return 13.0 * std::atan(0.00076 * f) + 3.5 * std::atan(a * a);
}

inline double QuietDbSpl(double fHz) {
  const double f = std::max(fHz, 20.0) / 1000.0;
  return 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 1e-3 * f * f * f * f;
}

// The lag of Dec against Ref (both one channel) within 0..MaxLag: the lag whose
// correlation, over the samples both have, divided by the root of Dec's energy there is
// greatest. The correlations of every lag come from one FFT product, the energies from
// running sums.
inline int64_t Align(const std::vector<double>& Ref, const std::vector<double>& Dec, int64_t MaxLag) {
  const int64_t n = int64_t(Ref.size()), nd = int64_t(Dec.size());
  if (n == 0 || nd == 0) return 0;
  int64_t m = 1;
  while (m < n + nd) m *= 2;
  const int64_t bins = m / 2 + 1;
  std::vector<double> a(static_cast<size_t>(m), 0.0), b(static_cast<size_t>(m), 0.0), corr(static_cast<size_t>(m));
  std::copy(Ref.begin(), Ref.end(), a.begin());
  std::copy(Dec.begin(), Dec.end(), b.begin());
  fftw_complex* fa = fftw_alloc_complex(size_t(bins));
  fftw_complex* fb = fftw_alloc_complex(size_t(bins));
  fftw_plan pa = fftw_plan_dft_r2c_1d(int(m), a.data(), fa, FFTW_ESTIMATE);
  fftw_plan pb = fftw_plan_dft_r2c_1d(int(m), b.data(), fb, FFTW_ESTIMATE);
  fftw_execute(pa);
  fftw_execute(pb);
  // conj(A) x B: its inverse at k is the sum over i of Ref[i] x Dec[i + k].
  for (int64_t k = 0; k < bins; ++k) {
    const double re = fa[k][0] * fb[k][0] + fa[k][1] * fb[k][1];
    const double im = fa[k][0] * fb[k][1] - fa[k][1] * fb[k][0];
    fa[k][0] = re;
    fa[k][1] = im;
  }
  fftw_plan pc = fftw_plan_dft_c2r_1d(int(m), fa, corr.data(), FFTW_ESTIMATE);
  fftw_execute(pc);
  fftw_destroy_plan(pa);
  fftw_destroy_plan(pb);
  fftw_destroy_plan(pc);
  fftw_free(fa);
  fftw_free(fb);
  std::vector<double> energy(size_t(nd) + 1, 0.0);
  for (int64_t i = 0; i < nd; ++i) energy[size_t(i) + 1] = energy[size_t(i)] + Dec[size_t(i)] * Dec[size_t(i)];
  int64_t best = 0;
  double bestC = -1e300;
  for (int64_t lag = 0; lag <= MaxLag; ++lag) {
    double c = 0;
    if (lag < nd) {
      const double e = energy[size_t(std::min(lag + n, nd))] - energy[size_t(lag)];
      c = e > 0 ? corr[size_t(lag)] / double(m) / std::sqrt(e) : 0.0;
    }
    if (c > bestC) bestC = c, best = lag;
  }
  return best;
}

}  // namespace QualityDetail

inline TQuality MeasureQuality(const std::vector<int16_t>& Ref, const std::vector<int16_t>& Dec, uint32_t Channels,
                               uint32_t Rate, double BandLimitHz, int64_t MaxLag = 6000) {
  using namespace QualityDetail;
  TQuality q;
  const size_t frames = Ref.size() / Channels;
  std::vector<double> mixR(frames), mixD(Dec.size() / Channels);
  for (size_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < Channels; ++c) mixR[i] += Ref[i * Channels + c];
  for (size_t i = 0; i < mixD.size(); ++i)
    for (uint32_t c = 0; c < Channels; ++c) mixD[i] += Dec[i * Channels + c];
  q.Offset = Align(mixR, mixD, MaxLag);
  const size_t skip = 2048;
  if (frames < 3 * skip) return q;
  const size_t first = skip, last = frames - skip;
  auto ref = [&](size_t i, uint32_t c) { return double(Ref[i * Channels + c]); };
  auto dec = [&](size_t i, uint32_t c) {
    const size_t j = i + size_t(q.Offset);
    return j < mixD.size() ? double(Dec[j * Channels + c]) : 0.0;
  };

  // Segmental SNR.
  const double floor60 = std::pow(10.0, -6.0) * 32768.0 * 32768.0;  // -60 dBFS mean square
  double snrSum = 0;
  int32_t blocks = 0;
  for (size_t b = first; b + 1152 <= last; b += 1152) {
    double s = 0, e = 0;
    for (size_t i = b; i < b + 1152; ++i)
      for (uint32_t c = 0; c < Channels; ++c) {
        const double x = ref(i, c), d = dec(i, c) - x;
        s += x * x;
        e += d * d;
      }
    if (s / (1152.0 * Channels) < floor60) continue;
    snrSum += std::clamp(10 * std::log10(s / std::max(e, 1e-9)), -10.0, 60.0);
    ++blocks;
  }
  q.SegSnr = blocks ? snrSum / blocks : 0;

  // NMR.
  const int32_t N = 2048, hop = 1024, bins = N / 2 + 1;
  std::vector<double> win(N);
  double wsum = 0;
  for (int32_t n = 0; n < N; ++n) {
    const double s = std::sin(M_PI * (n + 0.5) / N);
    win[size_t(n)] = s * s;
    wsum += win[size_t(n)];
  }
  const double fullScale = std::pow(32768.0 * wsum / 2, 2);  // peak bin power of a full-scale sine
  const double limit = std::min(BandLimitHz, Rate / 2.0);
  const int32_t bands = std::max(1, int32_t(std::ceil(Bark(limit))));
  std::vector<int32_t> bandOf(static_cast<size_t>(bins), -1);
  std::vector<double> quiet(static_cast<size_t>(bands), 1e300);
  for (int32_t k = 1; k < bins; ++k) {
    const double f = double(k) * Rate / N;
    if (f > limit) break;
    const int32_t z = std::min(bands - 1, int32_t(Bark(f)));
    bandOf[size_t(k)] = z;
    // The band's quiet threshold at its most sensitive line, as a power.
    const double p = fullScale * std::pow(10.0, (QuietDbSpl(f) - 92.0) / 10.0);
    quiet[size_t(z)] = std::min(quiet[size_t(z)], p);
  }
  std::vector<double> in(static_cast<size_t>(N)), err(static_cast<size_t>(N));
  fftw_complex* outIn = fftw_alloc_complex(size_t(bins));
  fftw_complex* outErr = fftw_alloc_complex(size_t(bins));
  fftw_plan pIn = fftw_plan_dft_r2c_1d(N, in.data(), outIn, FFTW_ESTIMATE);
  fftw_plan pErr = fftw_plan_dft_r2c_1d(N, err.data(), outErr, FFTW_ESTIMATE);
  double nmrSum = 0;
  int32_t nmrFrames = 0;
  std::vector<double> sig(static_cast<size_t>(bands)), noise(static_cast<size_t>(bands));
  for (size_t f0 = first; f0 + size_t(N) <= last; f0 += size_t(hop))
    for (uint32_t c = 0; c < Channels; ++c) {
      double ms = 0;
      for (int32_t n = 0; n < N; ++n) {
        const double x = ref(f0 + size_t(n), c);
        ms += x * x;
        in[size_t(n)] = x * win[size_t(n)];
        err[size_t(n)] = (dec(f0 + size_t(n), c) - x) * win[size_t(n)];
      }
      if (ms / N < floor60) continue;
      fftw_execute(pIn);
      fftw_execute(pErr);
      std::fill(sig.begin(), sig.end(), 0.0);
      std::fill(noise.begin(), noise.end(), 0.0);
      for (int32_t k = 1; k < bins; ++k) {
        const int32_t z = bandOf[size_t(k)];
        if (z < 0) continue;
        sig[size_t(z)] += outIn[k][0] * outIn[k][0] + outIn[k][1] * outIn[k][1];
        noise[size_t(z)] += outErr[k][0] * outErr[k][0] + outErr[k][1] * outErr[k][1];
      }
      double ratio = 0;
      for (int32_t z = 0; z < bands; ++z) {
        double spread = 0;
        for (int32_t m = 0; m < bands; ++m)
          spread += sig[size_t(m)] * (m > z ? std::pow(10.0, -2.7 * (m - z)) : std::pow(10.0, -1.2 * (z - m)));
        const double thr = std::max(spread * std::pow(10.0, -(14.5 + z) / 10.0), quiet[size_t(z)]);
        ratio += noise[size_t(z)] / thr;
      }
      nmrSum += 10 * std::log10(std::max(ratio / bands, 1e-30));
      ++nmrFrames;
    }
  fftw_destroy_plan(pIn);
  fftw_destroy_plan(pErr);
  fftw_free(outIn);
  fftw_free(outErr);
  q.Nmr = nmrFrames ? nmrSum / nmrFrames : 0;
  return q;
}
