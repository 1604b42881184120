// The encoder exports as the programs bind them: opening and its defaults, the offered
// formats, the format and settings calls with their refusals, the engine choice, the
// encode and flush loop with its answers to short, odd and hostile input, and the
// determinism of the output.
#include <cmath>
#include <limits>

#include "EncoderTestSupport.h"
#include "Mp3Encoder.h"

namespace {

constexpr uint32_t U32Max = std::numeric_limits<uint32_t>::max();

TEST(EncoderExports, OpenGivesTheDefaults) {
  TEncoder e(44100, 2, 0);
  ASSERT_NE(e.H, nullptr);
  const mp3_EncoderSettings& s = e.Settings();
  EXPECT_EQ(s.InputFormat, 0u);
  EXPECT_EQ(s.PaddingMode, 0u);
  EXPECT_EQ(s.IntensityStereo, 1u);
  EXPECT_EQ(s.Reserved, 1u);
  EXPECT_EQ(s.MonoFallback, 1u);
  EXPECT_EQ(s.Crc, 0u);
  EXPECT_EQ(s.VbrQuality, 0u);
  EXPECT_EQ(s.PrivateBit + s.CopyrightBit + s.OriginalBit, 0u);
  // The engine's effective lowpass and delay are written back at every set-up.
  EXPECT_GT(s.Lowpass, 10000.0f);
  EXPECT_LE(s.Lowpass, 22050.0f);
  EXPECT_EQ(s.Delay, 1201u);
  // The default format: the input's rate and channels at 64000 bit/s per channel.
  const std::vector<uint8_t> mp3 = EncodeAll(e.H, TestMusic(44100, 2, 0.3));
  const TVerifyResult v = VerifyStream(mp3, {44100, 2, false, false, false, false, 0, 128000});
  EXPECT_TRUE(v.Ok()) << v.Error;
}

TEST(EncoderExports, BadOpensAndNullHandles) {
  // clang-format off
  struct {
    uint32_t Rate, Channels, Mode;
  } const bad[] = {{0, 2, 0},     {1, 2, 0},    {44000, 2, 0}, {96000, 2, 0}, {U32Max, 2, 0},
                   {44100, 0, 0}, {44100, 3, 0}, {44100, U32Max, 0}, {44100, 2, 3}, {44100, 2, U32Max}};
  // clang-format on
  for (const auto& b : bad) {
    HMP3ENCODER h = Quillet().EncoderOpen(b.Rate, b.Channels, b.Mode);
    EXPECT_EQ(h, nullptr) << b.Rate << " Hz, " << b.Channels << " channels, mode " << b.Mode;
    if (h) Quillet().EncoderClose(h);
  }
  TQuillet& q = Quillet();
  EXPECT_EQ(q.EncoderGetFormats(nullptr), nullptr);
  EXPECT_EQ(q.EncoderGetSettings(nullptr), nullptr);
  EXPECT_EQ(q.EncoderClose(nullptr), 0);
  const mp3_EncoderFormat f{44100, 2, 128000};
  EXPECT_EQ(q.EncoderSetFormat(nullptr, &f), 0);
  mp3_EncoderSettings s{};
  EXPECT_EQ(q.EncoderSetSettings(nullptr, &s), 0);
  int32_t consumed = 5;
  uint8_t out[8192];
  EXPECT_EQ(q.Encode(nullptr, out, 4, &consumed, out, 8192), -1);
  EXPECT_EQ(consumed, 0);
}

TEST(EncoderExports, FormatListForStereo44100) {
  TEncoder e(44100, 2, 0);
  const mp3_EncoderFormatList* l = Quillet().EncoderGetFormats(e.H);
  ASSERT_NE(l, nullptr);
  const std::vector<mp3_EncoderFormat> want = {
      {11025, 1, 8000},   {11025, 1, 16000},  {11025, 1, 18000},  {11025, 1, 20000},  {22050, 1, 24000},
      {22050, 1, 32000},  {22050, 1, 40000},  {22050, 1, 48000},  {44100, 1, 48000},  {22050, 1, 56000},
      {44100, 1, 56000},  {44100, 1, 64000},  {44100, 1, 80000},  {44100, 1, 96000},  {44100, 1, 112000},
      {44100, 1, 128000}, {11025, 2, 20000},  {11025, 2, 24000},  {11025, 2, 32000},  {22050, 2, 40000},
      {22050, 2, 48000},  {22050, 2, 56000},  {22050, 2, 64000},  {22050, 2, 80000},  {44100, 2, 96000},
      {44100, 2, 112000}, {44100, 2, 128000}, {44100, 2, 160000}, {44100, 2, 192000}, {44100, 2, 224000},
      {44100, 2, 256000}, {44100, 2, 320000}};
  ASSERT_EQ(l->Count, want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(l->Formats[i].SampleRate, want[i].SampleRate) << i;
    EXPECT_EQ(l->Formats[i].Channels, want[i].Channels) << i;
    EXPECT_EQ(l->Formats[i].Bitrate, want[i].Bitrate) << i;
  }
  // Without the mono fallback only stereo is offered; a mono input offers mono only.
  ASSERT_TRUE(e.Set([](mp3_EncoderSettings& s) { s.MonoFallback = 0; }));
  EXPECT_EQ(Quillet().EncoderGetFormats(e.H)->Count, 16u);
  TEncoder m(48000, 1, 0);
  const mp3_EncoderFormatList* ml = Quillet().EncoderGetFormats(m.H);
  ASSERT_GT(ml->Count, 0u);
  for (uint32_t i = 0; i < ml->Count; ++i) {
    EXPECT_EQ(ml->Formats[i].Channels, 1u);
    EXPECT_EQ(48000 % ml->Formats[i].SampleRate, 0u);
  }
}

TEST(EncoderExports, SetSettingsRefusesAndKeepsTheSettings) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct {
    const char* Name;
    std::function<void(mp3_EncoderSettings&)> Change;
  } const cases[] = {
      {"input format 2", [](mp3_EncoderSettings& s) { s.InputFormat = 2; }},
      {"padding mode 3", [](mp3_EncoderSettings& s) { s.PaddingMode = 3; }},
      {"VBR quality 101", [](mp3_EncoderSettings& s) { s.VbrQuality = 101; }},
      {"lowpass above half the rate", [](mp3_EncoderSettings& s) { s.Lowpass = 22051; }},
      {"lowpass not a number", [nan](mp3_EncoderSettings& s) { s.Lowpass = nan; }},
      {"lowpass infinite", [inf](mp3_EncoderSettings& s) { s.Lowpass = inf; }},
      {"lowpass negative", [](mp3_EncoderSettings& s) { s.Lowpass = -1; }},
  };
  for (const auto& c : cases) {
    TEncoder e(44100, 2, 0);
    const mp3_EncoderSettings before = e.Settings();
    EXPECT_FALSE(e.Set(c.Change)) << c.Name;
    EXPECT_EQ(std::memcmp(&before, &e.Settings(), sizeof before), 0) << c.Name;
  }
  TEncoder e(44100, 2, 0);
  EXPECT_EQ(Quillet().EncoderSetSettings(e.H, nullptr), 0);
  // Accepted: the written delay is replaced, the lowpass becomes the engine's.
  EXPECT_TRUE(e.Set([](mp3_EncoderSettings& s) {
    s.Lowpass = 12000;
    s.Delay = 77;
    s.Crc = 1;
  }));
  EXPECT_FLOAT_EQ(e.Settings().Lowpass, 12000.0f);
  EXPECT_EQ(e.Settings().Delay, 1201u);
  // Variable bit rate below 16000 Hz fails the set-up and leaves no engine: nothing is
  // taken or written.
  TEncoder low(11025, 1, 0);
  EXPECT_FALSE(low.Set([](mp3_EncoderSettings& s) { s.VbrQuality = 50; }));
  int32_t consumed = 9;
  uint8_t buf[8192] = {};
  EXPECT_EQ(Quillet().Encode(low.H, buf, 1000, &consumed, buf, 8192), 0);
  EXPECT_EQ(consumed, 0);
}

TEST(EncoderExports, SetFormatAnswers) {
  // clang-format off
  struct {
    uint32_t InRate, InChannels, Rate, Channels, Bitrate;
    bool Ok;
  } const cases[] = {
      {44100, 2, 44100, 3, 128000, false},  // more channels than the input
      {44100, 1, 44100, 2, 128000, false},
      {22050, 2, 44100, 2, 128000, false},  // a higher rate than the input
      {44100, 2, 44100, 0, 128000, false},
      {44100, 2, 44000, 2, 128000, false},  // a rate outside the nine
      {44100, 2, 0, 2, 7999, false},
      {44100, 2, 0, 2, 320001, false},
      {44100, 1, 44100, 1, 170000, false},  // above 160000 per channel on engine B
      {22050, 2, 22050, 2, 7000, false},    // below 8000 per channel
      {22050, 2, 22050, 2, 170000, false},  // above the MPEG-2 table
      {44100, 1, 44100, 1, 24000, false},   // below the MPEG-1 table
      {44100, 2, 44100, 2, 320000, true},
      {44100, 2, 22050, 2, 64000, true},
      {44100, 2, 44100, 1, 64000, true},
      {8000, 1, 8000, 1, 8000, true},
      {44100, 2, 44100, 2, 140000, true},   // between table entries
  };
  // clang-format on
  for (const auto& c : cases) {
    TEncoder e(c.InRate, c.InChannels, 0);
    ASSERT_NE(e.H, nullptr);
    EXPECT_EQ(e.SetFormat(c.Rate, c.Channels, c.Bitrate), c.Ok)
        << c.InRate << "/" << c.InChannels << " -> " << c.Rate << "/" << c.Channels << " at " << c.Bitrate;
  }
  EXPECT_EQ(Quillet().EncoderSetFormat(TEncoder(44100, 2).H, nullptr), 0);
  // Rate 0: the library picks the first whole divisor of the input in the row.
  TEncoder e(48000, 2, 0);
  ASSERT_TRUE(e.SetFormat(0, 2, 128000));
  const std::vector<uint8_t> mp3 = EncodeAll(e.H, TestMusic(48000, 2, 0.2));
  const TVerifyResult v = VerifyStream(mp3, {48000, 2, false, false, false, false, 0, 128000});
  EXPECT_TRUE(v.Ok()) << v.Error;
  // A set call resets VBR quality and lowpass; a later call with a bad format leaves no engine,
  // which takes and writes nothing.
  EXPECT_FALSE(e.SetFormat(44000, 2, 128000));
  int32_t consumed = 1;
  uint8_t buf[8192] = {};
  EXPECT_EQ(Quillet().Encode(e.H, buf, 4096, &consumed, buf, 8192), 0);
  EXPECT_EQ(consumed, 0);
}

TEST(EncoderEngine, ChoiceTable) {
  using E = Mp3Engine;
  // clang-format off
  struct {
    uint32_t In, Out, Mode, Vbr, Bitrate, InCh, OutCh;
    E Engine;
    bool Resampler, Downmix;
  } const rows[] = {
      {44100, 22050, 0, 0, 64000, 2, 2, E::B, true, false},    // ratio 2
      {48000, 16000, 0, 0, 48000, 2, 2, E::B, true, false},    // ratio 3
      {48000, 12000, 0, 0, 24000, 1, 1, E::B, true, false},    // ratio 4
      {48000, 8000, 0, 0, 16000, 2, 1, E::B, true, true},      // ratio 6, downmixed
      {48000, 32000, 0, 0, 128000, 2, 2, E::B, true, false},   // ratio 3/2
      {44100, 44100, 0, 0, 128000, 2, 1, E::B, false, false},  // equal rates: engine B mixes down itself
      {44100, 32000, 0, 0, 96000, 2, 2, E::A, false, false},
      {48000, 44100, 0, 0, 128000, 2, 2, E::A, false, false},
      {44100, 24000, 0, 0, 64000, 2, 2, E::A, false, false},
      {44100, 44100, 1, 0, 128000, 2, 2, E::A, false, false},  // 64000 per channel
      {44100, 44100, 2, 0, 80000, 2, 2, E::A, false, false},   // exactly 40000 per channel
      {44100, 44100, 1, 0, 78000, 2, 2, E::B, true, false},    // below 40000 per channel: ratio 1
      {44100, 22050, 1, 0, 64000, 2, 1, E::A, false, false},   // 64000 on one channel
      {44100, 22050, 2, 0, 32000, 2, 1, E::B, true, true},
      {44100, 44100, 1, 0, 320000, 2, 2, E::B, true, false},   // 320000 is never engine A's
      {44100, 32000, 1, 0, 64000, 2, 2, E::A, false, false},   // no simple ratio
      {44100, 44100, 0, 50, 0, 2, 2, E::B, false, false},      // variable bit rate
      {16000, 16000, 1, 1, 0, 1, 1, E::B, false, false},
      {11025, 11025, 0, 50, 0, 2, 2, E::None, false, false},   // VBR below 16000 Hz fails
      {44100, 44100, 3, 0, 128000, 2, 2, E::None, false, false},
  };
  // clang-format on
  for (const auto& r : rows) {
    const Mp3EngineChoice c = ChooseEncoderEngine(r.In, r.Out, r.Mode, r.Vbr, r.Bitrate, r.InCh, r.OutCh);
    EXPECT_EQ(c.Engine, r.Engine) << r.In << " -> " << r.Out << " mode " << r.Mode << " at " << r.Bitrate;
    EXPECT_EQ(c.Resampler, r.Resampler) << r.In << " -> " << r.Out << " mode " << r.Mode;
    EXPECT_EQ(c.Downmix, r.Downmix) << r.In << " -> " << r.Out << " mode " << r.Mode;
  }
  EXPECT_EQ(DefaultBitrate(8000, 1), 8000u);
  EXPECT_EQ(DefaultBitrate(12000, 2), 32000u);
  EXPECT_EQ(DefaultBitrate(32000, 2), 96000u);
  EXPECT_EQ(DefaultBitrate(44000, 2), 0u);
  uint32_t v = 0;
  EXPECT_EQ(CheckFrontEndVersion(0x00630011, &v), 0);
  EXPECT_EQ(v, 0x00630011u);
  EXPECT_EQ(CheckFrontEndVersion(0x00630012, nullptr), 3);
}

// Every route to engine A encodes: modes 1 and 2 at the larger bit rates, and mode 0 at a
// rate pair outside the simple ratios.
TEST(EncoderEngine, RoutesToEngineAEncode) {
  struct TRoute {
    uint32_t InRate, Channels, Mode, OutRate, Bitrate;
  } routes[] = {{44100, 2, 1, 44100, 128000}, {48000, 2, 2, 48000, 128000}, {48000, 2, 0, 44100, 128000}};
  for (const TRoute& r : routes) {
    TEncoder e(r.InRate, r.Channels, r.Mode);
    ASSERT_NE(e.H, nullptr) << r.InRate << " mode " << r.Mode;
    ASSERT_TRUE(e.SetFormat(r.OutRate, r.Channels, r.Bitrate));
    {
      // Below engine A's output space nothing moves, and that is no error.
      int32_t consumed = 3;
      uint8_t in[4096] = {}, out[5499];
      EXPECT_EQ(Quillet().Encode(e.H, in, 4096, &consumed, out, 5499), 0);
      EXPECT_EQ(consumed, 0);
    }
    const std::vector<uint8_t> stream = EncodeAll(e.H, TestMusic(r.InRate, r.Channels, 0.3));
    TVerifyExpect ex;
    ex.Rate = r.OutRate;
    ex.Channels = r.Channels;
    ex.StereoMode = -1;
    const TVerifyResult v = VerifyStream(stream, ex);
    ASSERT_TRUE(v.Ok()) << v.Error;
    EXPECT_GT(v.Frames, 10);
    // After the flush, input is refused: nothing taken, nothing written, no error.
    int32_t consumed = 3;
    uint8_t buf[8192] = {};
    EXPECT_EQ(Quillet().Encode(e.H, buf, 4096, &consumed, buf, 8192), 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(Quillet().Encode(e.H, nullptr, 0, &consumed, buf, 8192), 0);
  }
}

TEST(EncoderEncode, FlushOfAFreshHandle) {
  TEncoder e(44100, 2, 0);
  uint8_t out[8192];
  int32_t consumed = -1;
  std::vector<uint8_t> stream;
  int32_t w;
  int calls = 0;
  while ((w = Quillet().Encode(e.H, nullptr, 0, &consumed, out, 8192)) > 0) {
    stream.insert(stream.end(), out, out + w);
    ASSERT_LT(++calls, 1000);
  }
  EXPECT_EQ(w, 0);
  EXPECT_EQ(Quillet().Encode(e.H, nullptr, 0, &consumed, out, 8192), 0);
  EXPECT_EQ(Quillet().Encode(e.H, nullptr, 0, &consumed, out, 8192), 0);
  const TVerifyResult v = VerifyStream(stream, {44100, 2, false, false, false, false, 0, 128000});
  ASSERT_TRUE(v.Ok()) << v.Error;
  EXPECT_GT(v.Frames, 0);
  for (int16_t s : DecodeOurs(stream)) ASSERT_EQ(s, 0);
  // Input after a flush: engine B goes on with the same stream.
  const std::vector<uint8_t> more = EncodeAll(e.H, TestMusic(44100, 2, 0.2));
  EXPECT_GT(more.size(), 0u);
  stream.insert(stream.end(), more.begin(), more.end());
  const TVerifyResult v2 = VerifyStream(stream, {44100, 2, false, false, false, false, 0, 128000});
  EXPECT_TRUE(v2.Ok()) << v2.Error;
}

TEST(EncoderEncode, ShortAndNullArguments) {
  TEncoder e(44100, 2, 0);
  TQuillet& q = Quillet();
  uint8_t in[20000] = {}, out[8192];
  int32_t consumed = 7;
  // Whole values are taken; a piece shorter than one value cannot be: nothing moves.
  EXPECT_EQ(q.Encode(e.H, in, 1, &consumed, out, 8192), 0);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(q.Encode(e.H, in, 3, &consumed, out, 8192), 0);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(q.Encode(e.H, in, 1, &consumed, out, 8192), 0);
  // Half a stereo frame at the end of a buffer is taken and carried over.
  EXPECT_EQ(q.Encode(e.H, in, 6, &consumed, out, 8192), 0);
  EXPECT_EQ(consumed, 6);
  int32_t total = 0;
  for (int guard = 0; 10001 - total >= 2 && guard < 100; ++guard) {
    ASSERT_GE(q.Encode(e.H, in + total, 10001 - total, &consumed, out, 8192), 0);
    total += consumed;
  }
  EXPECT_EQ(total, 10000);
  EXPECT_EQ(q.Encode(e.H, in + total, 1, &consumed, out, 8192), 0);
  EXPECT_EQ(consumed, 0);
  // Pointers and lengths.
  EXPECT_EQ(q.Encode(e.H, in, 4, nullptr, out, 8192), -1);
  EXPECT_EQ(q.Encode(e.H, nullptr, 4, &consumed, out, 8192), -1);
  EXPECT_EQ(q.Encode(e.H, in, -4, &consumed, out, 8192), -1);
  EXPECT_EQ(q.Encode(e.H, in, 4, &consumed, nullptr, 8192), -1);
  EXPECT_EQ(q.EncoderSetFormat(e.H, nullptr), 0);
  // An output below engine B's minimum: -1, and what was taken stays for the next call.
  int32_t c2 = 0;
  int32_t w = 0;
  for (int i = 0; i < 64 && w != -1; ++i) w = q.Encode(e.H, in, 4608, &c2, out, 100);
  EXPECT_EQ(w, -1);
  EXPECT_GE(q.Encode(e.H, in, 4608, &c2, out, 8192), 0);
}

// The same input gives the same bytes through any split, twice, and after a re-initialisation.
TEST(EncoderEncode, SplitsAndRepeatsGiveTheSameBytes) {
  const std::vector<uint8_t> pcm = TestMusic(44100, 2, 1.0);
  TEncoder a(44100, 2, 0);
  const std::vector<uint8_t> ref = EncodeAll(a.H, pcm);
  ASSERT_FALSE(ref.empty());
  for (uint32_t seed : {1u, 2u, 3u}) {
    TEncoder b(44100, 2, 0);
    EXPECT_EQ(EncodeAll(b.H, pcm, RandomSplits(seed)), ref) << "split " << seed;
  }
  ASSERT_TRUE(a.SetFormat(44100, 2, 128000));
  EXPECT_EQ(EncodeAll(a.H, pcm), ref) << "after SetFormat";
  ASSERT_TRUE(a.Set([](mp3_EncoderSettings&) {}));
  EXPECT_EQ(EncodeAll(a.H, pcm), ref) << "after SetSettings";
  // The resampling route, with its blocks, does not depend on the split either.
  TEncoder r1(48000, 2, 0), r2(48000, 2, 0);
  ASSERT_TRUE(r1.SetFormat(32000, 2, 96000) && r2.SetFormat(32000, 2, 96000));
  const std::vector<uint8_t> in48 = TestMusic(48000, 2, 0.5);
  EXPECT_EQ(EncodeAll(r1.H, in48), EncodeAll(r2.H, in48, RandomSplits(9)));
}

// Float input that no encoder could code as it is still gives a valid stream.
TEST(EncoderEncode, HostileSamplesGiveValidStreams) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct {
    const char* Name;
    std::function<float(size_t)> Sample;
  } const cases[] = {
      {"not a number and infinite", [=](size_t i) { return i % 3 == 0   ? nan
                                                           : i % 3 == 1 ? inf
                                                                        : -inf; }},
      {"1e6 square", [](size_t i) { return (i / 50) % 2 ? 1e6f : -1e6f; }},
      {"1e30 square", [](size_t i) { return (i / 7) % 2 ? 1e30f : -1e30f; }},
      {"full-scale square", [](size_t i) { return (i / 100) % 2 ? 32767.0f : -32768.0f; }},
      {"DC", [](size_t) { return 20000.0f; }},
  };
  for (const auto& c : cases) {
    TEncoder e(44100, 2, 0);
    ASSERT_TRUE(e.Set([](mp3_EncoderSettings& s) { s.InputFormat = 1; }));
    std::vector<float> f(44100);
    for (size_t i = 0; i < f.size(); ++i) f[i] = c.Sample(i / 2);
    const std::vector<uint8_t> mp3 = EncodeAll(e.H, Floats(f));
    const TVerifyResult v = VerifyStream(mp3, {44100, 2, false, false, false, false, 0, 128000});
    EXPECT_TRUE(v.Ok()) << c.Name << ": " << v.Error;
    size_t bad = 0;
    DecodeOurs(mp3, &bad);
    EXPECT_EQ(bad, 0u) << c.Name;
  }
}

}  // namespace
