// Engine B reached directly: frame sizing and padding, the flush, lowpass rules, channel
// handling, the bit demand, the quantiser and scalefactors, the Huffman coder and frame
// writer, and the analysis with its block switching and stereo decisions.
#include <cmath>
#include <random>

#include "EncBAnalysis.h"
#include "EncBEncoder.h"
#include "EncBFrameWriter.h"
#include "EncBQuantise.h"
#include "EncBRateControl.h"
#include "EncoderTestSupport.h"
#include "mpegaudio/MpegAudioTables.h"

namespace {

EncBParams Params(uint32_t Rate, uint32_t Bitrate, uint32_t In = 2, uint32_t Out = 2) {
  EncBParams p{};
  p.Rate = Rate;
  p.Bitrate = Bitrate;
  p.InputChannels = In;
  p.OutputChannels = Out;
  return p;
}

struct TRun {
  std::vector<uint8_t> Stream;
  EncBInfo Info{};
};

// Encodes Frames sample frames of Signal(channel, frame) granule by granule, then flushes.
TRun RunB(const EncBParams& P, size_t Frames, const std::function<float(uint32_t, size_t)>& Signal) {
  TRun r;
  EncBEncoder* e = nullptr;
  EXPECT_EQ(EncBOpen(&e, &P), 0);
  if (!e) return r;
  EncBGetInfo(e, &r.Info);
  std::vector<uint8_t> out(16384);
  std::vector<float> g(576 * P.InputChannels);
  for (size_t f = 0; f < Frames; f += 576) {
    const size_t n = std::min<size_t>(576, Frames - f);
    for (size_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < P.InputChannels; ++c) g[i * P.InputChannels + c] = Signal(c, f + i);
    int32_t w = 0;
    EXPECT_EQ(EncBEncode(e, g.data(), int32_t(n * P.InputChannels), out.data(), int32_t(out.size()), &w), 0);
    r.Stream.insert(r.Stream.end(), out.begin(), out.begin() + w);
  }
  for (int i = 0; i < 10000; ++i) {
    int32_t w = 0;
    EXPECT_EQ(EncBEncode(e, nullptr, 0, out.data(), int32_t(out.size()), &w), 0);
    if (!w) break;
    r.Stream.insert(r.Stream.end(), out.begin(), out.begin() + w);
  }
  EncBClose(e);
  return r;
}

float Music(uint32_t c, size_t i, uint32_t Rate) {
  const double t = double(i) / Rate;
  return float(6000 * std::sin(2 * M_PI * 440 * t + c) + 3000 * std::sin(2 * M_PI * 2500 * t) +
               500 * std::sin(2 * M_PI * 7000 * t * (1 + c)));
}

TEST(EncB, OpenChecks) {
  struct {
    EncBParams P;
    bool Ok;
  } const rows[] = {
      {Params(44100, 128000), true},        {Params(44100, 128000, 1, 2), false},  // one channel in, two out
      {Params(44100, 128000, 3, 2), false}, {Params(44000, 128000), false},
      {Params(44100, 340000), false},        // above 160000 per channel
      {Params(44100, 14000, 2, 2), false},   // below 8000 per channel
      {Params(44100, 24000, 1, 1), false},   // below the MPEG-1 table
      {Params(22050, 170000, 2, 2), false},  // above the MPEG-2 table
      {Params(8000, 8000, 1, 1), true},     {Params(48000, 320000), true},
  };
  for (const auto& r : rows) {
    EncBEncoder* e = reinterpret_cast<EncBEncoder*>(1);
    EXPECT_EQ(EncBOpen(&e, &r.P), r.Ok ? 0 : 1) << r.P.Rate << " " << r.P.Bitrate << " " << r.P.InputChannels;
    if (!r.Ok) {
      EXPECT_EQ(e, nullptr);
    }
    EncBClose(r.Ok ? e : nullptr);
  }
  EXPECT_EQ(EncBOpen(nullptr, nullptr), 1);
}

TEST(EncB, PaddingModesAndCycles) {
  struct {
    uint32_t Rate, Bitrate, Mode;
    uint32_t CycleFrames;
    std::vector<uint32_t> Sizes;  // the frame sizes that may appear
  } const rows[] = {
      {44100, 128000, 0, 49, {417, 418}},
      {44100, 128000, 1, 1, {417}},
      {44100, 128000, 2, 1, {418}},
      {48000, 128000, 0, 1, {384}},
      {44100, 140000, 0, 0, {417, 418, 522, 523}},  // between table entries: two rates alternate
      {44100, 100000, 1, 4, {313, 365}},
      {
          22050,
          100000,
          2,
          0,
          {},
      },
  };
  for (const auto& r : rows) {
    EncBParams p = Params(r.Rate, r.Bitrate);
    p.PaddingMode = r.Mode;
    const TRun run = RunB(p, size_t(r.Rate), [&](uint32_t c, size_t i) { return Music(c, i, r.Rate); });
    if (r.CycleFrames) {
      EXPECT_EQ(run.Info.CycleFrames, r.CycleFrames) << r.Rate << " " << r.Bitrate << " " << r.Mode;
    }
    TVerifyExpect ex{r.Rate, 2, false, false, false, false, int32_t(r.Mode), r.Bitrate};
    ex.CycleFrames = r.Mode == 0 ? run.Info.CycleFrames : 0;
    const TVerifyResult v = VerifyStream(run.Stream, ex);
    ASSERT_TRUE(v.Ok()) << r.Rate << " " << r.Bitrate << " mode " << r.Mode << ": " << v.Error;
    // The flush ends with the frame that holds the input and the delay, not on a whole
    // cycle; a whole cycle holds the bytes the information reports.
    const int32_t spf = r.Rate >= 32000 ? 1152 : 576;
    EXPECT_EQ(v.Frames, int32_t((r.Rate + 1201 + spf - 1) / spf)) << r.Rate << " " << r.Bitrate << " " << r.Mode;
    if (run.Info.CycleFrames <= v.FrameBytes.size() && (r.Mode != 2 || r.CycleFrames == 1)) {
      uint64_t cycleBytes = 0;
      for (uint32_t i = 0; i < run.Info.CycleFrames; ++i) cycleBytes += v.FrameBytes[i];
      EXPECT_EQ(cycleBytes, run.Info.CycleBytes) << r.Rate << " " << r.Bitrate;
    }
    int32_t mostly418 = 0;
    for (uint32_t s : v.FrameBytes) {
      if (!r.Sizes.empty()) {
        EXPECT_TRUE(std::find(r.Sizes.begin(), r.Sizes.end(), s) != r.Sizes.end()) << s << " bytes";
      }
      mostly418 += s == 418;
    }
    if (r.Rate == 44100 && r.Bitrate == 128000 && r.Mode == 0) {
      EXPECT_GT(mostly418, v.Frames / 2);
    }
    if (r.Bitrate == 140000) {
      const auto idx = v.BitrateIndex;
      EXPECT_TRUE(std::count(idx.begin(), idx.end(), 9u) > 0 && std::count(idx.begin(), idx.end(), 10u) > 0);
    }
  }
}

TEST(EncB, LowpassRules) {
  struct {
    EncBParams P;
    float Lowpass;
  } rows[] = {
      {Params(44100, 64000, 1, 1), 0.182f * 64000 + 1810},
      {Params(22050, 24000, 2, 2), 0.1125f * 24000 + 1600},
      {Params(44100, 128000), float((3343 - 288) / (2 * 2 * 1.85) * 44100 / 1152)},
      {Params(8000, 160000, 2, 2), 4000},  // capped at half the rate
      {Params(44100, 0), 0.32f * 44100},
      {Params(44100, 0), 0.38f * 44100},
  };
  rows[4].P.Vbr = 1, rows[4].P.Quality = 70;
  rows[5].P.Vbr = 1, rows[5].P.Quality = 71;
  for (const auto& r : rows) {
    EncBEncoder* e = nullptr;
    ASSERT_EQ(EncBOpen(&e, &r.P), 0) << r.P.Rate << " " << r.P.Bitrate;
    EncBInfo info{};
    EncBGetInfo(e, &info);
    EXPECT_NEAR(info.Lowpass, r.Lowpass, 0.5) << r.P.Rate << " " << r.P.Bitrate << " q" << r.P.Quality;
    EXPECT_LE(info.Lowpass, r.P.Rate / 2.0f);
    EXPECT_EQ(info.Delay, 1201u);
    EncBClose(e);
  }
}

TEST(EncB, ChannelsAndShortCalls) {
  // Two in, one out: the mean of both channels.
  const TRun mix = RunB(Params(44100, 64000, 2, 1), 44100, [](uint32_t c, size_t i) {
    return c == 0 ? float(16000 * std::sin(2 * M_PI * 1000 * double(i) / 44100)) : 0.0f;
  });
  const std::vector<int16_t> pcm = DecodeOurs(mix.Stream);
  double peak = 0;
  for (size_t i = 4000; i + 4000 < pcm.size(); ++i) peak = std::max(peak, std::fabs(double(pcm[i])));
  EXPECT_NEAR(peak, 8000, 400);
  // Short calls pad with zeros that count toward the flush: a 100-frame input gives the
  // frames that hold it and the delay.
  EncBParams p = Params(48000, 128000);
  const TRun shortRun = RunB(p, 100, [](uint32_t, size_t) { return 1000.0f; });
  const TVerifyResult v = VerifyStream(shortRun.Stream, {48000, 2, false, false, false, false, 0, 128000});
  ASSERT_TRUE(v.Ok()) << v.Error;
  EXPECT_EQ(v.Frames, 2) << "576 samples, then 1201 zeros: four granules";
}

TEST(EncB, RateControlTables) {
  struct {
    int32_t Quality;
    float Q;
    int32_t Bitrate;
  } const rows[] = {{0, 550, 40000}, {50, 1025, 60000}, {100, 3500, 96000}, {10, 587.5f, 44000}};
  for (const auto& r : rows) {
    RateControl rc;
    SetupRateControl(&rc, 2, 0, 3000, 0, 0, 4000, true, r.Quality, 0, false);
    EXPECT_FLOAT_EQ(rc.Q, r.Q) << r.Quality;
    EXPECT_EQ(rc.BitratePerChannel, r.Bitrate) << r.Quality;
  }
  // Silence: PE 0 and shares of 0.1; short blocks: PE 125 per channel and half each.
  for (const int32_t type : {BT_LONG, BT_SHORT}) {
    RateControl rc;
    SetupRateControl(&rc, 2, 0, 5000, 3000, 1500, 4000, false, 0, 64000, false);
    GranuleAnalysis g{};
    BandStatsResult s[2];
    for (EncBChannelAnalysis& a : g.Ch) {
      a.BlockType = type;
      a.BandCount = type == BT_SHORT ? 39 : 22;
      a.CodedBands = a.BandCount;
      for (int32_t b = 0; b <= a.BandCount; ++b) a.Start[b] = b * 576 / a.BandCount;
      for (int32_t b = 0; b < a.BandCount; ++b) a.Energy[b] = 0, a.Threshold[b] = 1;
    }
    for (int32_t c = 0; c < 2; ++c) {
      BandStats(g.Ch[c], &s[c]);
      EXPECT_FLOAT_EQ(ChannelPe(g.Ch[c], s[c]), type == BT_SHORT ? 125.0f : 0.0f);
    }
    float share[2];
    BitDemandCbr(&rc, &g, s, share);
    EXPECT_FLOAT_EQ(share[0], type == BT_SHORT ? 0.5f : 0.1f);
    EXPECT_FLOAT_EQ(share[1], type == BT_SHORT ? 0.5f : 0.1f);
  }
  // The correction factor stays within 0.85..1.15 whatever the bits used.
  RateControl rc;
  SetupRateControl(&rc, 1, 0, 5000, 3000, 1500, 4000, false, 0, 64000, false);
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    GranuleAnalysis g{};
    EncBChannelAnalysis& a = g.Ch[0];
    a.BlockType = BT_LONG;
    a.BandCount = a.CodedBands = 22;
    for (int32_t b = 0; b <= 22; ++b) a.Start[b] = b * 26;
    for (int32_t b = 0; b < 22; ++b) {
      for (int32_t k = a.Start[b]; k < a.Start[b + 1]; ++k) a.Spectrum[k] = float(rng() % 2000) - 1000;
      a.Energy[b] = 1e7f * float(1 + rng() % 10), a.Threshold[b] = 1e3f;
    }
    BandStatsResult s;
    BandStats(a, &s);
    float share[2];
    BitDemandCbr(&rc, &g, &s, share);
    RcLastBits(&rc, int32_t(500 + rng() % 3000));
    ASSERT_GE(rc.Correction, 0.85f);
    ASSERT_LE(rc.Correction, 1.15f);
  }
}

// A synthetic long-block channel with bands of 26 lines.
EncBChannelAnalysis LongChannel(float Amplitude, float Threshold) {
  EncBChannelAnalysis a{};
  a.BlockType = BT_LONG;
  a.BandCount = a.CodedBands = 22;
  for (int32_t b = 0; b <= 22; ++b) a.Start[b] = MpegTables::SfbLong[0][b];
  for (int32_t i = 0; i < 576; ++i) a.Spectrum[i] = Amplitude * float(std::sin(i * 0.7));
  for (int32_t b = 0; b < 22; ++b) {
    float e = 0;
    for (int32_t i = a.Start[b]; i < a.Start[b + 1]; ++i) e += a.Spectrum[i] * a.Spectrum[i];
    a.Energy[b] = e;
    a.Threshold[b] = Threshold;
  }
  return a;
}

TEST(EncB, QuantiserAndScalefactors) {
  using namespace EncBQuantiseDetail;
  // Bands at or below their threshold are left at zero.
  {
    EncBChannelAnalysis a = LongChannel(100, 1e9f);
    BandStatsResult s;
    BandStats(a, &s);
    int32_t off[EncBMaxBands];
    EstimateOffsets(a, s, off);
    for (int32_t b = 0; b < 22; ++b) EXPECT_EQ(off[b], SfZero) << b;
    EncBChannelRecord r{};
    r.BlockType = BT_LONG;
    DeriveScalefactors(a, off, true, &r);
    EXPECT_EQ(r.GlobalGain, 0);
  }
  // A whole granule left at zero: gain 0, part2_3_length = the scalefactor bits (0).
  {
    RateControl rc;
    SetupRateControl(&rc, 1, 0, 5000, 3000, 1500, 4000, false, 0, 64000, false);
    RcAddBits(&rc, 3000);
    GranuleAnalysis g{};
    g.Ch[0] = LongChannel(0, 1);
    GranuleRecord rec{};
    EncodeGranule(&rc, QuantiseSetup{0, 1, false}, &g, &rec);
    EXPECT_EQ(rec.Ch[0].GlobalGain, 0);
    EXPECT_EQ(rec.Ch[0].Huff.BigValues, 0);
    EXPECT_EQ(rec.Ch[0].Huff.Count1, 0);
    EXPECT_EQ(rec.Ch[0].Part23, ScalefactorBits(rec.Ch[0]));
  }
  // A loud granule: no line above 8191 and the gain within its field.
  for (const float amp : {1e6f, 1e12f}) {
    RateControl rc;
    SetupRateControl(&rc, 1, 0, 5000, 3000, 1500, 4000, false, 0, 64000, false);
    RcAddBits(&rc, 3000);
    GranuleAnalysis g{};
    g.Ch[0] = LongChannel(amp, 1);
    GranuleRecord rec{};
    EncodeGranule(&rc, QuantiseSetup{0, 1, false}, &g, &rec);
    for (int32_t i = 0; i < 576; ++i) ASSERT_LE(std::abs(rec.Ch[0].Q[i]), 8191) << amp;
    EXPECT_LE(rec.Ch[0].GlobalGain, 105) << amp;
    EXPECT_LE(rec.Ch[0].Part23, 4095) << amp;
  }
  // Offsets too far apart for 4/4/3/3 bits with steps of 2 switch to scalefac_scale 1.
  {
    EncBChannelAnalysis a = LongChannel(1000, 1);
    int32_t off[EncBMaxBands];
    for (int32_t b = 0; b < 22; ++b) off[b] = b < 6 ? -40 : -36;
    EncBChannelRecord r{};
    r.BlockType = BT_LONG;
    DeriveScalefactors(a, off, false, &r);
    EXPECT_EQ(r.ScalefacScale, 0);
    off[0] = 0;  // 40 quarter steps above the rest: 20 in steps of 2, beyond 4 bits
    DeriveScalefactors(a, off, false, &r);
    EXPECT_EQ(r.ScalefacScale, 1);
    for (int32_t b = 0; b < 21; ++b) EXPECT_LE(r.Sf[b], b < 11 ? 15 : 7) << b;
  }
}

TEST(EncB, HuffmanCoder) {
  int32_t starts[23];
  for (int32_t b = 0; b <= 22; ++b) starts[b] = MpegTables::SfbLong[0][b];
  const HuffBands bands{starts, 22, 576, BT_LONG};
  int32_t q[576] = {}, bandMax[EncBMaxBands] = {};
  HuffmanChoice c;
  EXPECT_EQ(HuffCount(bands, false, q, bandMax, &c), 0);
  EXPECT_EQ(c.BigValues, 0);
  EXPECT_EQ(c.Count1, 0);
  struct {
    int32_t Max;
    int32_t TableA, TableB;
  } const rows[] = {{16, 16, 24}, {15, 13, 15}, {8206, 23, 31}, {2, 2, 3}, {3, 5, 6}};
  for (const auto& r : rows) {
    std::fill(q, q + 576, 0);
    std::fill(bandMax, bandMax + EncBMaxBands, 0);
    for (int32_t i = 0; i < 40; ++i) q[i] = (i % 3 ? 1 : r.Max) * (i % 2 ? -1 : 1);
    for (int32_t b = 0; b < 22; ++b)
      for (int32_t i = starts[b]; i < starts[b + 1]; ++i) bandMax[b] = std::max(bandMax[b], std::abs(q[i]));
    HuffCount(bands, false, q, bandMax, &c);
    EXPECT_TRUE(c.Table[0] == r.TableA || c.Table[0] == r.TableB) << r.Max << ": table " << c.Table[0];
    EXPECT_GT(c.BigValues, 0);
    // The full search is never worse than the fixed split.
    HuffmanChoice full;
    HuffCount(bands, true, q, bandMax, &full);
    EXPECT_LE(full.Bits, c.Bits) << r.Max;
  }
  // Quadruples of 0 and 1 at the top are counted as count1.
  std::fill(q, q + 576, 0);
  std::fill(bandMax, bandMax + EncBMaxBands, 0);
  q[0] = 5, q[1] = 3, q[2] = 1, q[3] = 0, q[4] = 1, q[5] = 1;
  bandMax[0] = 5, bandMax[1] = 1;
  HuffCount(bands, false, q, bandMax, &c);
  EXPECT_EQ(c.BigValues, 1);
  EXPECT_EQ(c.Count1, 1);
}

TEST(EncB, FrameWriter) {
  // CRC on: protection bit 0 and the CRC in bytes 5 and 6 (the verifier recomputes it);
  // MPEG-2.5: sync 0xFFE and ID 0; header bits as asked.
  struct {
    uint32_t Rate, Bitrate;
    uint32_t Channels;
  } const rows[] = {{44100, 128000, 2}, {22050, 64000, 2}, {8000, 16000, 1}, {11025, 32000, 1}};
  for (const auto& r : rows) {
    EncBParams p = Params(r.Rate, r.Bitrate, r.Channels, r.Channels);
    p.Crc = 1, p.Private = 1, p.Original = 1;
    const TRun run = RunB(p, r.Rate / 2, [&](uint32_t c, size_t i) { return Music(c, i, r.Rate); });
    const TVerifyResult v = VerifyStream(run.Stream, {r.Rate, r.Channels, true, true, false, true, 0, r.Bitrate});
    EXPECT_TRUE(v.Ok()) << r.Rate << ": " << v.Error;
    ASSERT_GT(run.Stream.size(), 4u);
    EXPECT_EQ(run.Stream[1] & 1, 0);
    if (r.Rate < 16000) {
      EXPECT_EQ(run.Stream[1] & 0xF8, 0xE0);
    }
  }
  // Silence at a high rate overflows the reservoir: stuffing inside part2_3_length in
  // multiples of 4 bits, and a stream that stays valid.
  const TRun quiet = RunB(Params(32000, 320000), 32000, [](uint32_t, size_t) { return 0.0f; });
  const TVerifyResult v = VerifyStream(quiet.Stream, {32000, 2, false, false, false, false, 0, 320000});
  EXPECT_TRUE(v.Ok()) << v.Error;
  size_t bad = 0;
  for (int16_t s : DecodeOurs(quiet.Stream, &bad)) ASSERT_EQ(s, 0);
  EXPECT_EQ(bad, 0u);
}

// Feeds the analysis granule by granule and returns each granule's block types.
std::vector<std::pair<int32_t, int32_t>> BlockTypes(uint32_t Channels,
                                                    const std::function<float(uint32_t, size_t)>& Signal,
                                                    int32_t Granules) {
  AnalysisState* s = AnalysisCreate(44100, 128000, int32_t(Channels), 16000, false);
  std::vector<std::pair<int32_t, int32_t>> types;
  auto g = std::make_unique<GranuleAnalysis>();
  for (int32_t k = 0; k < Granules; ++k) {
    float l[576], r[576];
    for (size_t i = 0; i < 576; ++i) {
      l[i] = Signal(0, size_t(k) * 576 + i);
      r[i] = Signal(1, size_t(k) * 576 + i);
    }
    AnalysisFeed(s, l, r, 576);
    AnalyseGranule(s, k % 2, g.get());
    types.push_back({g->Ch[0].BlockType, Channels == 2 ? g->Ch[1].BlockType : -1});
  }
  AnalysisDelete(s);
  return types;
}

TEST(EncB, BlockSwitching) {
  // A click in the middle third of a granule (the look-ahead is the granule's new input).
  const size_t click = 576 * 6 + 192 + 96;
  auto clickAt = [&](uint32_t c, size_t i) { return c == 0 && i >= click && i < click + 8 ? 30000.0f : 0.0f; };
  const auto mono = BlockTypes(1, clickAt, 12);
  std::vector<int32_t> seen;
  for (const auto& t : mono) seen.push_back(t.first);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0}));
  // Only the first channel has the attack: both switch.
  for (const auto& t : BlockTypes(2, clickAt, 12)) EXPECT_EQ(t.first, t.second);
  EXPECT_EQ(BlockTypes(2, clickAt, 12)[7], std::make_pair(2, 2));
}

TEST(EncB, SilenceAndStereoDecisions) {
  // Silence: thresholds in quiet, no mid/side.
  AnalysisState* s = AnalysisCreate(44100, 128000, 2, 16000, false);
  auto g = std::make_unique<GranuleAnalysis>();
  float zero[576] = {};
  for (int k = 0; k < 4; ++k) {
    AnalysisFeed(s, zero, zero, 576);
    AnalyseGranule(s, k % 2, g.get());
  }
  EXPECT_EQ(g->MidSide, 0);
  float quiet[EncBMaxBands];
  EncBAnalysisDetail::QuietThresholds(44100, false, quiet);
  for (int32_t b = 0; b < g->Ch[0].CodedBands; ++b) EXPECT_FLOAT_EQ(g->Ch[0].Threshold[b], quiet[b]) << b;
  AnalysisDelete(s);
  // Identical channels: mid/side below 160000 bit/s, never at it; a band of noise panned
  // hard to one side gives intensity stereo at 96000 bit/s, never above.
  struct {
    uint32_t Bitrate;
    bool Panned;
    int32_t MidSide, Intensity;
  } const rows[] = {{159999, false, 1, 0}, {160000, false, 0, 0}, {96000, true, -1, 1}, {96001, true, -1, 0}};
  for (const auto& r : rows) {
    AnalysisState* a = AnalysisCreate(44100, r.Bitrate, 2, 16000, false);
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0, 3000);
    int32_t ms = 0, is = 0;
    for (int k = 0; k < 20; ++k) {
      float l[576], rr[576];
      for (int i = 0; i < 576; ++i) {
        const float x = float(3000 * std::sin(0.05 * (k * 576 + i)));
        const float hf = float(std::sin(2.4 * (k * 576 + i))) * n(rng);
        l[i] = x + (r.Panned ? 1.7320508f * hf : 0);
        rr[i] = r.Panned ? x * 0.5f + hf : x;
      }
      AnalysisFeed(a, l, rr, 576);
      AnalyseGranule(a, k % 2, g.get());
      ms += g->MidSide;
      is += g->Intensity;
    }
    if (r.MidSide >= 0) {
      EXPECT_EQ(ms > 0, r.MidSide == 1) << r.Bitrate;
    }
    EXPECT_EQ(is > 0, r.Intensity == 1) << r.Bitrate;
    AnalysisDelete(a);
  }
}

TEST(EncB, BandTablesFromTheSharedModule) {
  // The 8000 Hz widths engine B uses are the module's MPEG-2.5 8000 Hz rows; 11025 and
  // 12000 Hz use the 16000 Hz widths.
  const int32_t longW[22] = {12, 12, 12, 12, 12, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 76, 90, 2, 2, 2, 2, 2};
  const int32_t shortW[13] = {8, 8, 8, 12, 16, 20, 24, 28, 36, 2, 2, 2, 26};
  const uint16_t* l = EncBAnalysisDetail::LongBounds(8000);
  const uint16_t* s = EncBAnalysisDetail::ShortBounds(8000);
  for (int32_t b = 0; b < 22; ++b) EXPECT_EQ(l[b + 1] - l[b], longW[b]) << b;
  for (int32_t b = 0; b < 13; ++b) EXPECT_EQ(s[b + 1] - s[b], shortW[b]) << b;
  for (uint32_t rate : {11025u, 12000u}) {
    for (int32_t b = 0; b < 23; ++b)
      EXPECT_EQ(EncBAnalysisDetail::LongBounds(rate)[b], EncBAnalysisDetail::LongBounds(16000)[b]);
    for (int32_t b = 0; b < 14; ++b)
      EXPECT_EQ(EncBAnalysisDetail::ShortBounds(rate)[b], EncBAnalysisDetail::ShortBounds(16000)[b]);
  }
}

}  // namespace
