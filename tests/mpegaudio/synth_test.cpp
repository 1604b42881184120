// The shared inner loops (hybrid filterbank, alias reduction, polyphase synthesis) against
// the standard's plain formulas, in every variant the processor can run: the decoders'
// tests only see the variant chosen for this processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegLayer3.h"
#include "mpegaudio/MpegSynth.h"

namespace {

using namespace MpegAudio;

// The AVX2 getter yields null where that variant cannot run, so it is listed only when present.
// The tests loop over this list, so both variants are held to the same reference.
std::vector<std::pair<std::string, const TSynthKernels*>> Variants() {
  std::vector<std::pair<std::string, const TSynthKernels*>> v{{"baseline", SynthKernelsBaseline()}};
  if (SynthKernelsAvx2()) v.push_back({"avx2", SynthKernelsAvx2()});
  return v;
}

// Worst difference relative to the largest reference value.
double Error(const double* Reference, const float* Got, size_t Count) {
  // The small starting peak keeps the division defined when the reference is all zeros, as in the
  // "no data" case. Otherwise one peak serves all values, so a tiny value is not judged by its own
  // size.
  double peak = 1e-9, worst = 0;
  for (size_t i = 0; i < Count; ++i) {
    peak = std::max(peak, std::fabs(Reference[i]));
    worst = std::max(worst, std::fabs(Reference[i] - Got[i]));
  }
  return worst / peak;
}

// The hybrid filterbank of one granule by the standard: the 36-point IMDCT (or three
// 12-point ones) of each subband, windowed, overlapped with the previous granule's second
// half, odd samples of odd subbands negated.
void ReferenceHybrid(const float* Lines, const THybridBlock& B, double (*Overlap)[32], double (*Out)[32]) {
  const TLayer3Tables& l3 = Layer3Tables();
  for (uint32_t sb = 0; sb < B.Subbands; ++sb) {
    double y[36] = {};
    // Subbands from Limit upwards carry no data and take neither branch: y stays zero, but the
    // previous granule's overlap is still put out below.
    if (sb < B.Limit && sb < B.LongSubbands) {
      // In a mixed block the subbands below Split keep the normal window 0 whatever the block type
      // is.
      const double* w = l3.Window[sb < B.Split ? 0 : B.BlockType];
      for (int i = 0; i < 36; ++i) {
        double s = 0;
        for (int k = 0; k < 18; ++k) s += Lines[18 * sb + k] * std::cos(M_PI / 72 * (2 * i + 1 + 18) * (2 * k + 1));
        y[i] = s * w[i];
      }
    } else if (sb < B.Limit) {
      // Each short window yields 12 values starting at 6 + 6 * win: 6 to 17, 12 to 23 and 18 to
      // 29. Neighbours overlap by six, so they are added up, and 0 to 5 and 30 to 35 stay zero.
      for (int win = 0; win < 3; ++win)
        for (int i = 0; i < 12; ++i) {
          double s = 0;
          for (int k = 0; k < 6; ++k)
            s += Lines[18 * sb + 3 * k + win] * std::cos(M_PI / 24 * (2 * i + 1 + 6) * (2 * k + 1));
          y[6 + 6 * win + i] += s * l3.Window[2][i];
        }
    }
    for (int t = 0; t < 18; ++t) {
      // The old overlap has to be used before the next line replaces it with this granule's second
      // half.
      Out[t][sb] = (Overlap[t][sb] + y[t]) * ((sb & 1) && (t & 1) ? -1 : 1);
      Overlap[t][sb] = y[18 + t];
    }
  }
}

TEST(SynthKernels, TheHybridFilterbankFollowsTheStandardsImdct) {
  struct TCase {
    const char* Name;
    THybridBlock Block;
  } cases[] = {
      {"long", {32, 32, 0, 0, 32}},
      {"start, data in 13 subbands", {13, 13, 0, 1, 32}},
      {"stop", {32, 32, 0, 3, 32}},
      {"mixed start", {32, 32, 2, 1, 32}},
      {"short", {32, 0, 0, 0, 32}},
      {"mixed short", {20, 2, 2, 0, 32}},
      {"mixed short at 8000 Hz", {32, 4, 4, 0, 32}},
      {"long at half rate", {16, 16, 0, 0, 16}},
      {"no data", {0, 0, 0, 0, 32}},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-8000.0f, 8000.0f);
  for (const auto& [name, k] : Variants())
    for (const TCase& c : cases) {
      SCOPED_TRACE(name + ": " + c.Name);
      // Two granules, so that the overlap of the first shows in the second.
      alignas(32) float overlap[18][32] = {}, out[18][32];
      // The reference keeps its own overlap in double precision, so rounding in the kernel cannot
      // leak into the values it is measured against.
      double refOverlap[18][32] = {}, refOut[18][32];
      for (int granule = 0; granule < 2; ++granule) {
        alignas(32) float lines[576] = {};
        // Only the lines below Limit get data and the rest stay zero: 13 subbands fill 18 * 13 =
        // 234 of the 576 lines.
        for (uint32_t i = 0; i < 18 * c.Block.Limit; ++i) lines[i] = value(rng);
        k->Hybrid(lines, c.Block, overlap, out);
        ReferenceHybrid(lines, c.Block, refOverlap, refOut);
        for (int t = 0; t < 18; ++t) {
          double r[32];
          float o[32];
          // Only the first Subbands columns are copied and compared. At half rate that is 16, and
          // the other columns of the outputs are not set by the reference.
          for (uint32_t sb = 0; sb < c.Block.Subbands; ++sb) r[sb] = refOut[t][sb], o[sb] = out[t][sb];
          ASSERT_LT(Error(r, o, c.Block.Subbands), 1e-5) << "granule " << granule << ", slot " << t;
        }
      }
    }
}

TEST(SynthKernels, AliasReductionTurnsEachBoundarysEightPairs) {
  const TLayer3Tables& l3 = Layer3Tables();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  for (const auto& [name, k] : Variants())
    for (uint32_t last : {0u, 1u, 3u, 17u, 31u}) {
      SCOPED_TRACE(name + ", last boundary " + std::to_string(last));
      alignas(32) float lines[576];
      double ref[576];
      // The value passes through the float array first, so both sides start from exactly the same
      // number.
      for (int i = 0; i < 576; ++i) ref[i] = lines[i] = value(rng);
      for (uint32_t sb = 1; sb <= last; ++sb)
        for (int i = 0; i < 8; ++i) {
          const double lo = ref[18 * sb - 1 - i], hi = ref[18 * sb + i];
          ref[18 * sb - 1 - i] = lo * l3.AliasCs[i] - hi * l3.AliasCa[i];
          ref[18 * sb + i] = hi * l3.AliasCs[i] + lo * l3.AliasCa[i];
        }
      k->AliasReduce(lines, last);
      // All 576 lines are compared, so lines beyond the last boundary must be unchanged. With last
      // = 0 that means every line.
      EXPECT_LT(Error(ref, lines, 576), 1e-6);
    }
}

// The standard's synthesis of one channel: V shifted by 64, matrixed, windowed, summed.
struct TReferenceSynth {
  std::vector<double> V = std::vector<double>(1024, 0.0);
  void Step(const float* S, double* Out) {
    // Source and target overlap and the data moves to higher indices, so the copy has to run from
    // the end. The oldest 64 values drop out.
    std::copy_backward(V.begin(), V.end() - 64, V.end());
    for (int i = 0; i < 64; ++i) {
      double s = 0;
      for (int k = 0; k < 32; ++k) s += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * S[k];
      V[i] = s;
    }
    for (int j = 0; j < 32; ++j) {
      double s = 0;
      // Each output sums 16 products, two per step of 128 in V. For i = 1 and j = 0 these are
      // V[128] with window value 64 and V[224] with window value 96. The division undoes the
      // table's scale of 65536.
      for (int i = 0; i < 8; ++i)
        s += V[128 * i + j] * MpegTables::FilterbankWindow[64 * i + j] / 65536.0 +
             V[128 * i + 96 + j] * MpegTables::FilterbankWindow[64 * i + 32 + j] / 65536.0;
      Out[j] = s;
    }
  }
};

TEST(SynthKernels, TheSynthesisFollowsTheStandardInBlocksOfAnyLength) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
  for (const auto& [name, k] : Variants()) {
    SCOPED_TRACE(name);
    TReferenceSynth ref;
    // The history of the kernel and that of the reference both outlive the blocks, so each block
    // must continue where the last one ended. The 99 slots in total run well past the 16 vectors
    // the reference remembers.
    alignas(32) float v[16][48] = {};
    uint32_t pos = 0;
    // Blocks of 18 (a granule), 36 (layer II), 12 (layer I) and odd counts in a row.
    for (uint32_t slots : {18u, 36u, 12u, 5u, 9u, 1u, 18u}) {
      std::vector<float> in(32 * slots), out(32 * slots);
      std::vector<double> expected(32 * slots);
      for (float& x : in) x = value(rng);
      k->Synth[0](v, pos, reinterpret_cast<const float(*)[32]>(in.data()), slots, out.data());
      // The reference takes one slot of 32 samples at a time, so its result does not depend on how
      // the slots are grouped into blocks.
      for (uint32_t s = 0; s < slots; ++s) ref.Step(&in[32 * s], &expected[32 * s]);
      EXPECT_LT(Error(expected.data(), out.data(), out.size()), 1e-5) << slots << " slots";
    }
  }
}

TEST(SynthKernels, Emit16RoundsTiesToEvenAndLimits) {
  // Ties go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and -2.5 gives -2. Values outside 16
  // bits stop at the limits, so 40000 gives 32767 and -32768.6 gives -32768.
  const float l[9] = {0.5f, 1.5f, -0.5f, -2.5f, 40000.0f, -40000.0f, 32767.4f, -32768.6f, 2.49f};
  const float r[9] = {-1.5f, 2.5f, 3.5f, 0.49f, -0.51f, 1e9f, -1e9f, 7.0f, -7.5f};
  const int16_t mono[9] = {0, 2, 0, -2, 32767, -32768, 32767, -32768, 2};
  const int16_t right[9] = {-2, 2, 4, 0, -1, 32767, -32768, 7, -8};
  int16_t out[18];
  // A null right channel means mono, with one sample per frame. With both channels the samples are
  // interleaved, which is why out has room for 18.
  Emit16(l, nullptr, 9, out);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], mono[i]) << i;
  Emit16(l, r, 9, out);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out[2 * i], mono[i]) << i;
    EXPECT_EQ(out[2 * i + 1], right[i]) << i;
  }
}

}  // namespace
