// Engine A's analysis front and hybrid filterbank: the polyphase analysis against a plain
// form of the standard's filter, the spectra's position in time, the MDCT's interleaving,
// butterflies and mixed blocks, and a block sequence rebuilt by a plain inverse (IMDCT,
// overlap-add, inverse butterflies).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enca/psy/psy_chan.h"
#include "enca/psy/psy_conf.h"
#include "enca/psy/tra_chan.h"
#include "mpegaudio/MpegAudioTables.h"

namespace {

std::vector<float> Noise(size_t n, float amplitude, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> v(n);
  for (float& x : v) x = d(g);
  return v;
}

// The standard's analysis filter, written plainly in double precision.
struct PlainAnalysis {
  double X[512] = {};
  void Group(const float* in, double* s) {
    for (int32_t i = 511; i >= 32; --i) X[i] = X[i - 32];
    for (int32_t i = 0; i < 32; ++i) X[i] = in[31 - i];
    double y[64];
    for (int32_t i = 0; i < 64; ++i) {
      y[i] = 0;
      for (int32_t j = 0; j < 8; ++j)
        y[i] += double(MpegTables::FilterbankWindow[i + 64 * j]) / 2097152.0 * X[i + 64 * j];
    }
    for (int32_t k = 0; k < 32; ++k) {
      s[k] = 0;
      for (int32_t i = 0; i < 64; ++i) s[k] += std::cos((2 * k + 1) * (i - 16) * M_PI / 64) * y[i];
    }
  }
};

TEST(EncaAnalysis, PolyphaseMatchesTheStandardFilter) {
  EXPECT_NEAR(MpegTables::FilterbankWindow[256] / 2097152.0, 0.0357808, 1e-6);
  PolyPhaseAnalyseChannel* p = CreatePolyPhaseAnalyseChannel();
  ASSERT_NE(p, nullptr);
  PlainAnalysis ref;
  const std::vector<float> in = Noise(576 * 40, 20000, 7);
  float out[576];
  double worst = 0;
  for (int32_t g = 0; g < 40; ++g) {
    ASSERT_EQ(AdvancePolyPhaseAnalyseChannel(p, in.data() + 576 * g, out), 1);
    for (int32_t t = 0; t < 18; ++t) {
      double s[32];
      ref.Group(in.data() + 576 * g + 32 * t, s);
      for (int32_t k = 0; k < 32; ++k) worst = std::max(worst, std::abs(out[32 * t + k] - s[k]));
    }
  }
  EXPECT_LT(worst, 0.05) << "float rounding on a 20000 signal";
  DeletePolyPhaseAnalyseChannel(p);
}

struct Fixture {
  PsyConf* Conf = nullptr;
  PsyChannel* Chan = nullptr;
  explicit Fixture(float rate = 44100, int32_t bitrate = 64000) {
    EXPECT_EQ(CreatePsyConf(&Conf, rate, bitrate, false), nullptr);
    EXPECT_EQ(CreatePsyChannel(&Chan, Conf), nullptr);
  }
  ~Fixture() {
    DeletePsyChannel(Chan);
    DeletePsyConf(Conf);
  }
};

// |DFT| of the windowed samples x[from .. from + n), zero before the signal's start.
std::vector<double> WindowedMagnitudes(const std::vector<float>& x, int64_t from, int32_t n) {
  std::vector<double> m(size_t(n / 2));
  for (int32_t k = 0; k < n / 2; ++k) {
    double re = 0, im = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int64_t t = from + j;
      const double v = t < 0 ? 0 : x[size_t(t)];
      const double w = std::pow(std::sin(3.141592654 / n * (j + 0.5)), 2);
      re += v * w * std::cos(2 * M_PI * j * k / n);
      im -= v * w * std::sin(2 * M_PI * j * k / n);
    }
    m[size_t(k)] = k ? std::hypot(re, im) : std::abs(re);
  }
  return m;
}

TEST(EncaAnalysis, SpectraSitWhereTheirWindowsSay) {
  Fixture f;
  ASSERT_NE(f.Chan, nullptr);
  // A granule of silence after creation: every spectrum is zero.
  std::vector<float> zeros(576, 0.0f);
  AdvancePsyChannel(f.Chan, zeros.data());
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t k = 0; k < 1024; ++k) ASSERT_EQ(GetFifoBufferFrame(f.Chan->LongSpectra, i)[k], 0) << i;
  for (int32_t i = 0; i < 9; ++i)
    for (int32_t k = 0; k < 256; ++k) ASSERT_EQ(GetFifoBufferFrame(f.Chan->ShortSpectra, i)[k], 0) << i;
  EXPECT_EQ(GetPsyChannelBlockType(f.Chan), 0);

  // Four granules of noise after it: the long spectrum of the last one covers samples
  // s - 1264 .. s - 241 and its short spectra are centred at s - 176, s + 16, s + 208.
  std::vector<float> x(576, 0.0f);
  const std::vector<float> n = Noise(576 * 4, 1000, 3);
  x.insert(x.end(), n.begin(), n.end());
  for (int32_t g = 1; g < 5; ++g) AdvancePsyChannel(f.Chan, x.data() + 576 * g);
  const int64_t s = 576 * 4;
  const std::vector<double> lm = WindowedMagnitudes(x, s - 1264, 1024);
  const float* ls = GetFifoBufferFrame(f.Chan->LongSpectra, 0);
  for (int32_t k = 0; k < 512; k += 7) EXPECT_NEAR(std::hypot(ls[2 * k], ls[2 * k + 1]), lm[size_t(k)], 0.05) << k;
  const int64_t starts[3] = {s - 304, s - 112, s + 80};  // frames 2, 1, 0
  for (int32_t i = 0; i < 3; ++i) {
    const std::vector<double> sm = WindowedMagnitudes(x, starts[i], 256);
    const float* ss = GetFifoBufferFrame(f.Chan->ShortSpectra, 2 - i);
    for (int32_t k = 0; k < 128; k += 5)
      EXPECT_NEAR(std::hypot(ss[2 * k], ss[2 * k + 1]), sm[size_t(k)], 0.02) << i << " " << k;
  }
}

// The standard's windows.
double Win(int32_t type, int32_t i) {
  const double normal = std::sin(M_PI / 36 * (i + 0.5));
  switch (type) {
    case 1: return i < 18 ? normal : i < 24 ? 1 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0;
    case 3: return i < 6 ? 0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : normal;
    default: return normal;
  }
}

// A plain decoder for the hybrid filterbank's second stage: inverse butterflies, IMDCT,
// windows, overlap-add and the frequency inversion.
struct PlainInverse {
  double Overlap[32][18] = {};
  int32_t K;
  explicit PlainInverse(int32_t k) : K(k) {}
  void Granule(int32_t type, const float* spectrum, double* out /* 18 x 32, time-major */) {
    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    double xr[576];
    for (int32_t i = 0; i < 576; ++i) xr[i] = spectrum[i];
    const int32_t boundaries = type == 2 ? 0 : type == 5 ? K - 1 : 31;
    for (int32_t sb = 0; sb < boundaries; ++sb)
      for (int32_t i = 0; i < 8; ++i) {
        const double cs = 1 / std::sqrt(1 + c[i] * c[i]), ca = c[i] * cs;
        const double bu = xr[18 * sb + 17 - i], bd = xr[18 * sb + 18 + i];
        xr[18 * sb + 17 - i] = bu * cs - bd * ca;
        xr[18 * sb + 18 + i] = bd * cs + bu * ca;
      }
    for (int32_t sb = 0; sb < 32; ++sb) {
      int32_t t = type;
      if (type >= 4) t = sb < K ? 0 : type - 3;
      double y[36] = {};
      if (t == 2) {
        for (int32_t j = 0; j < 3; ++j)
          for (int32_t i = 0; i < 12; ++i) {
            double v = 0;
            for (int32_t k = 0; k < 6; ++k)
              v += xr[18 * sb + 3 * k + j] * std::cos(M_PI / 24 * (2 * i + 7) * (2 * k + 1));
            y[6 + 6 * j + i] += v * std::sin(M_PI / 12 * (i + 0.5));
          }
      } else {
        for (int32_t i = 0; i < 36; ++i) {
          double v = 0;
          for (int32_t k = 0; k < 18; ++k) v += xr[18 * sb + k] * std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1));
          y[i] = v * Win(t, i);
        }
      }
      for (int32_t i = 0; i < 18; ++i) {
        double v = y[i] + Overlap[sb][i];
        Overlap[sb][i] = y[18 + i];
        if ((sb & 1) && (i & 1)) v = -v;
        out[32 * i + sb] = v;
      }
    }
  }
};

TEST(EncaAnalysis, MdctBlockSequencesRebuild) {
  // Normal, start, short, stop, normal; then the mixed forms.
  const int32_t sequences[2][6] = {{0, 0, 1, 2, 3, 0}, {0, 0, 4, 5, 6, 0}};
  for (const auto& seq : sequences) {
    const int32_t sfb[23] = {0,  4,  8,   12,  16,  20,  24,  30,  36,  44,  52, 62,
                             74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576};
    MdctState* m = CreateMdct(0, sfb);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->K, 2);
    PlainInverse inv(m->K);
    std::vector<std::vector<float>> in;
    double worst = 0;
    for (int32_t g = 0; g < 6; ++g) {
      in.push_back(Noise(576, 32768, uint32_t(100 + g)));
      float spectrum[576];
      AdvanceMdct(m, seq[g], in.back().data(), spectrum);
      double out[576];
      inv.Granule(seq[g], spectrum, out);
      if (g == 0) continue;  // the first granule rebuilds the zeros before the signal
      for (int32_t i = 0; i < 576; ++i) worst = std::max(worst, std::abs(out[i] - in[size_t(g - 1)][size_t(i)]));
    }
    EXPECT_LT(worst, 32768 * 1e-4) << seq[2];
    DeleteMdct(m);
  }
}

TEST(EncaAnalysis, MdctLayouts) {
  const int32_t sfb[23] = {0,  4,  8,   12,  16,  20,  24,  30,  36,  44,  52, 62,
                           74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576};
  float spectrum[576];
  // Silence gives zeros for every window.
  for (int32_t type = 0; type <= 6; ++type) {
    MdctState* m = CreateMdct(0, sfb);
    const std::vector<float> zero(576, 0.0f);
    AdvanceMdct(m, type, zero.data(), spectrum);
    for (float v : spectrum) ASSERT_EQ(v, 0) << type;
    DeleteMdct(m);
  }
  // One subband only (subband 4, a short block): its lines stay in its 18 slots, window
  // by window interleaved, untouched by butterflies.
  std::vector<float> in(576, 0.0f);
  for (int32_t t = 0; t < 18; ++t) in[size_t(32 * t + 4)] = float(1000 * std::sin(0.7 * t) + 300);
  MdctState* a = CreateMdct(0, sfb);
  MdctState* b = CreateMdct(0, sfb);
  AdvanceMdct(a, 2, in.data(), spectrum);
  float second[576];
  AdvanceMdct(a, 2, in.data(), second);
  for (int32_t i = 0; i < 576; ++i) {
    if (i / 18 == 4) continue;
    ASSERT_EQ(second[i], 0) << i;
  }
  // Window 0 covers history 6..17, the previous granule's samples: zeros for a fresh state,
  // the first granule's samples in the second.
  float fresh[576];
  AdvanceMdct(b, 2, in.data(), fresh);
  for (int32_t k = 0; k < 6; ++k) EXPECT_NE(second[18 * 4 + 3 * k], 0) << k;
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(fresh[18 * 4 + 3 * k + 0], 0) << "window 0 of the first granule sees zeros";
  DeleteMdct(a);
  DeleteMdct(b);

  // Mixed short at 44100 Hz: K = 2; subbands 0 and 1 long and alias-reduced together, the
  // boundary to subband 2 untouched. A long block of the same input differs there.
  std::vector<float> n = Noise(576, 1000, 9);
  MdctState* mixed = CreateMdct(0, sfb);
  MdctState* shrt = CreateMdct(0, sfb);
  MdctState* lng = CreateMdct(0, sfb);
  float mx[576], sh[576], lg[576];
  AdvanceMdct(mixed, 5, n.data(), mx);
  AdvanceMdct(shrt, 2, n.data(), sh);
  AdvanceMdct(lng, 0, n.data(), lg);
  for (int32_t i = 36; i < 576; ++i) ASSERT_EQ(mx[i], sh[i]) << "above K the short block, no butterfly: " << i;
  // Subbands 0 and 1 equal the long block's, butterfly 0/1 included, except where the
  // long block also reduces the boundary 1/2 (lines 28..35).
  for (int32_t i = 0; i < 28; ++i) EXPECT_EQ(mx[i], lg[i]) << i;
  EXPECT_NE(mx[35], lg[35]) << "the boundary 1/2 is reduced in the long block only";
  DeleteMdct(mixed);
  DeleteMdct(shrt);
  DeleteMdct(lng);

  // K: 2 at every rate but 8000 Hz.
  for (float rate : {48000.0f, 22050.0f, 8000.0f}) {
    PsyConf* c = nullptr;
    ASSERT_EQ(CreatePsyConf(&c, rate, 32000, false), nullptr);
    TransformChannel* t = nullptr;
    ASSERT_EQ(CreateTransformChannel(&t, c), nullptr);
    EXPECT_EQ(t->Mdct->K, rate == 8000 ? 4 : 2) << rate;
    DeleteTransformChannel(t);
    DeletePsyConf(c);
  }
}

}  // namespace
