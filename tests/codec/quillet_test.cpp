// The decoder exports: status texts, opening and the ring rules, frame sync, end of
// stream, reset, output sizes and concealment statuses, on hand-made frames.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Mp3Decoder.h"
#include "QuilletTestSupport.h"

namespace {

constexpr int32_t StereoFrameBytes = 1152 * 2 * 2;

struct TGranule {
  uint32_t Part23 = 0, BigValues = 0, GlobalGain = 0, Sfc = 0, Tables = 0;
};

// MPEG-1 stereo side information: main_data_begin and the four granule/channel records.
std::vector<uint8_t> SideMpeg1Stereo(uint32_t MainDataBegin, const TGranule& First = {}) {
  TBitWriter w;
  w.Put(MainDataBegin, 9);
  w.Put(0, 3);
  w.Put(0, 8);
  for (int i = 0; i < 4; ++i) {
    const TGranule g = i == 0 ? First : TGranule();
    w.Put(g.Part23, 12);
    w.Put(g.BigValues, 9);
    w.Put(g.GlobalGain, 8);
    w.Put(g.Sfc, 4);
    w.Put(0, 1);  // no window switching
    w.Put(g.Tables, 15);
    w.Put(0, 7);  // region counts
    w.Put(0, 3);  // preflag, scalefac_scale, count1 table
  }
  return w.Bytes();
}

struct TDecoder {
  HMP3DECODER H = nullptr;
  explicit TDecoder(uint32_t Shift = 0, uint32_t EightBit = 0, uint32_t Mono = 0) {
    EXPECT_EQ(Quillet().Open(&H, Shift, EightBit, Mono), S_OK_);
  }
  ~TDecoder() {
    if (H) Quillet().Close(H);
  }
  int32_t Feed(const std::vector<uint8_t>& d, size_t from = 0, size_t n = size_t(-1)) {
    n = std::min(n, d.size() - from);
    int32_t acc = -1;
    EXPECT_EQ(Quillet().Feed(H, d.data() + from, int32_t(n), &acc), S_OK_);
    return acc;
  }
  std::pair<Mp3Status, int32_t> Decode(int32_t Size = 1 << 16) {
    std::vector<uint8_t> buf(size_t(std::max(Size, 1)));
    int32_t w = -1;
    Mp3Status s = Quillet().Decode(H, buf.data(), Size, &w);
    return {s, w};
  }
  int32_t Free() {
    int32_t v = -1;
    Quillet().GetFreeSpace(H, &v);
    return v;
  }
  int32_t Buffered() {
    int32_t v = -1;
    Quillet().GetBuffered(H, &v);
    return v;
  }
};

TEST(QuilletExports, VersionAndStatusTexts) {
  TQuillet& q = Quillet();
  EXPECT_EQ(q.GetVersion(), 1136u);
  const std::pair<Mp3Status, const char*> texts[] = {
      {0x00000000, "(Mp3Status) success: no error"},
      {0xC0000001, "(Mp3Status) error: at least one parameter is wrong"},
      {0xC0000002, "(Mp3Status) error: not enough memory"},
      {0xC0000003, "(Mp3Status) error: invalid handle"},
      {0x80010001, "(Mp3Status) error: I/O - generic error"},
      {0x80010002, "(Mp3Status) error: I/O - open failed"},
      {0x80010003, "(Mp3Status) error: I/O - close failed"},
      {0x80010004, "(Mp3Status) error: I/O - read error"},
      {0x41010001, "(Mp3Status) info: Decoder - CRC error"},
      {0x41010002, "(Mp3Status) info: Decoder - not enough main data present"},
      {0xC1010001, "(Mp3Status) error: Decoder - generic error"},
      {0xC1010002, "(Mp3Status) error: Decoder - wrong MPEG layer"},
      {0xC1010003, "(Mp3Status) error: Decoder - buffer is too small"},
      {0x81010001, "(Mp3Status) warning: Decoder - sync searched"},
      {0x81010002, "(Mp3Status) warning: Decoder - sync lost"},
      {0x81010003, "(Mp3Status) warning: Decoder - sync need data"},
      {0x81010004, "(Mp3Status) warning: Decoder - sync eof"},
      {0x12345678, "(Mp3Status) unknown status"},
      {0x81010005, "(Mp3Status) unknown status"},
  };
  for (auto& [code, text] : texts) EXPECT_STREQ(q.GetStatusText(code), text) << std::hex << code;
}

TEST(QuilletExports, OpenRefusesBadArguments) {
  TQuillet& q = Quillet();
  std::vector<uint8_t> mem(16384);
  EXPECT_EQ(q.Open(nullptr, 0, 0, 0), S_E_PARAMETER);
  EXPECT_EQ(q.OpenBuffer(nullptr, mem.data(), 16384, 0, 0, 0), S_E_PARAMETER);
  HMP3DECODER h = reinterpret_cast<HMP3DECODER>(uintptr_t(0x1234));
  EXPECT_EQ(q.OpenBuffer(&h, mem.data(), 2047, 0, 0, 0), 0xC1010003u);
  EXPECT_EQ(h, nullptr);
}

TEST(QuilletExports, NullHandleIsRefused) {
  TQuillet& q = Quillet();
  int32_t v = 7;
  uint8_t buf[16];
  EXPECT_EQ(q.Close(nullptr), S_E_HANDLE);
  EXPECT_EQ(q.Reset(nullptr), S_E_HANDLE);
  EXPECT_EQ(q.Decode(nullptr, buf, 16, &v), S_E_HANDLE);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(q.Feed(nullptr, buf, 16, &v), S_E_HANDLE);
  EXPECT_EQ(q.GetFreeSpace(nullptr, &v), S_E_HANDLE);
  EXPECT_EQ(q.GetBuffered(nullptr, &v), S_E_HANDLE);
  EXPECT_EQ(q.SetEndOfInput(nullptr), S_E_HANDLE);
  EXPECT_EQ(q.IsEndOfStream(nullptr), 0);
}

// Ring sizes: its own ring is 8192 bytes; caller memory gives the largest power of two
// that fits (at most 65536), and nothing is ever written past it.
TEST(QuilletExports, RingSizesAndFeeding) {
  TQuillet& q = Quillet();
  struct TCase {
    int32_t Length;  // 0: a ring of its own
    int32_t Ring;
  } cases[] = {{0, 8192}, {2048, 2048}, {16384, 16384}, {3000, 2048}, {100000, 65536}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    std::vector<uint8_t> mem(size_t(c.Length) + 64, 0xA5);
    HMP3DECODER h = nullptr;
    if (c.Length) {
      ASSERT_EQ(q.OpenBuffer(&h, mem.data(), c.Length, 0, 0, 0), S_OK_);
    } else {
      ASSERT_EQ(q.Open(&h, 0, 0, 0), S_OK_);
    }
    int32_t free = -1, held = -1, acc = -1;
    q.GetFreeSpace(h, &free);
    q.GetBuffered(h, &held);
    EXPECT_EQ(free, c.Ring);
    EXPECT_EQ(held, 0);
    std::vector<uint8_t> data(size_t(c.Ring) + 1808, 0x11);
    q.Feed(h, data.data(), int32_t(data.size()), &acc);
    EXPECT_EQ(acc, c.Ring);
    q.GetFreeSpace(h, &free);
    q.GetBuffered(h, &held);
    EXPECT_EQ(free, 0);
    EXPECT_EQ(held, c.Ring);
    if (c.Length) {
      for (size_t i = size_t(c.Ring); i < mem.size(); ++i) ASSERT_EQ(mem[i], 0xA5) << "written past the ring at " << i;
    }
    q.Close(h);
  }
}

TEST(QuilletExports, EndOfInputOnEmptyRingAndReset) {
  TQuillet& q = Quillet();
  TDecoder d;
  q.SetEndOfInput(d.H);
  EXPECT_EQ(d.Decode().first, S_EOF);
  EXPECT_NE(q.IsEndOfStream(d.H), 0);
  d.Feed(Frames(TFrameDesc(), 3));
  EXPECT_EQ(d.Decode().first, S_EOF) << "the end stays until reset";
  EXPECT_EQ(q.Reset(d.H), S_OK_);
  EXPECT_EQ(q.IsEndOfStream(d.H), 0);
  EXPECT_EQ(d.Buffered(), 0);
  d.Feed(Frames(TFrameDesc(), 3));
  q.SetEndOfInput(d.H);
  TDecodeResult r = DecodeAll(d.H, {});
  EXPECT_EQ(r.Count(S_OK_), 3u);
  EXPECT_EQ(r.Pcm.size(), size_t(3 * StereoFrameBytes));
}

// Garbage before the first frame costs search steps until a frame and its successor are
// both buffered; then every frame decodes.
TEST(QuilletSync, GarbagePrefixThenFrames) {
  std::vector<uint8_t> s(1000, 0);
  Append(s, Frames(TFrameDesc(), 5));
  TDecoder d;
  TDecodeResult r = DecodeAll(d.H, s, 300);
  ASSERT_FALSE(r.Statuses.empty());
  size_t firstOk = size_t(std::find(r.Statuses.begin(), r.Statuses.end(), S_OK_) - r.Statuses.begin());
  ASSERT_LT(firstOk, r.Statuses.size());
  for (size_t i = 0; i < firstOk; ++i) EXPECT_EQ(r.Statuses[i], S_SEARCHED);
  EXPECT_EQ(r.Count(S_OK_), 5u);
  EXPECT_EQ(r.Statuses.back(), S_EOF);
  EXPECT_EQ(r.Pcm.size(), size_t(5 * StereoFrameBytes));
}

TEST(QuilletSync, StreamsThatNeverSynchronise) {
  TFrameDesc layer2;
  layer2.LayerField = 2;
  std::vector<uint8_t> freeFormat;
  for (int i = 0; i < 5; ++i) {  // bitrate index 0 with a plausible frame length
    std::vector<uint8_t> f(418, 0);
    f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x00, f[3] = 0x00;
    Append(freeFormat, f);
  }
  TFrameDesc one;
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"layer II", Frames(layer2, 5)}, {"free format", freeFormat}, {"single frame", Frames(one, 1)}};
  for (auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    TDecoder d;
    TDecodeResult r = DecodeAll(d.H, data);
    EXPECT_TRUE(r.Pcm.empty());
    EXPECT_EQ(r.Count(S_OK_), 0u);
    EXPECT_EQ(r.Statuses.back(), S_EOF);
    EXPECT_NE(Quillet().IsEndOfStream(d.H), 0);
  }
}

TEST(QuilletSync, PartialFrameNeedsDataThenDecodes) {
  std::vector<uint8_t> s = Frames(TFrameDesc(), 3);
  const size_t frame = s.size() / 3;
  TDecoder d;
  d.Feed(s, 0, 2 * frame + frame / 2);
  EXPECT_EQ(d.Decode(), std::make_pair(S_OK_, StereoFrameBytes));
  EXPECT_EQ(d.Decode(), std::make_pair(S_OK_, StereoFrameBytes));
  EXPECT_EQ(d.Decode(), std::make_pair(S_NEEDDATA, 0));
  d.Feed(s, 2 * frame + frame / 2);
  EXPECT_EQ(d.Decode(), std::make_pair(S_OK_, StereoFrameBytes));
  EXPECT_EQ(d.Decode().first, S_NEEDDATA);
}

TEST(QuilletSync, RateChangeLosesSyncAndResynchronises) {
  TFrameDesc a, b;
  b.RateIndex = 1;  // 48000 Hz
  std::vector<uint8_t> s = Frames(a, 12);
  Append(s, Frames(b, 5));
  TDecoder d;
  TDecodeResult r = DecodeAll(d.H, s);
  EXPECT_EQ(r.Count(S_LOST), 1u);
  EXPECT_EQ(r.Count(S_OK_), 17u);
  EXPECT_EQ(r.Pcm.size(), size_t(17 * StereoFrameBytes));
}

// Free plus buffered is the ring size between frames, and one less while a search has
// stopped inside a byte.
TEST(QuilletSync, FreeAndBufferedAroundASearch) {
  TDecoder d;
  d.Feed(std::vector<uint8_t>(100, 0));
  EXPECT_EQ(d.Decode().first, S_SEARCHED);
  EXPECT_EQ(d.Free() + d.Buffered(), 8191);
  TDecoder e;
  e.Feed(Frames(TFrameDesc(), 3));
  EXPECT_EQ(e.Decode().first, S_OK_);
  EXPECT_EQ(e.Free() + e.Buffered(), 8192);
}

TEST(QuilletDecode, SmallBufferThenRetryAndNullBuffer) {
  TDecoder d;
  d.Feed(Frames(TFrameDesc(), 3));
  EXPECT_EQ(d.Decode(StereoFrameBytes - 1), std::make_pair(0xC1010003u, 0));
  EXPECT_EQ(d.Decode(StereoFrameBytes), std::make_pair(S_OK_, StereoFrameBytes));
  int32_t w = -1;
  EXPECT_EQ(Quillet().Decode(d.H, nullptr, 0, &w), S_OK_);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(d.Decode(), std::make_pair(S_OK_, StereoFrameBytes)) << "the null buffer left the frame in the ring";
  EXPECT_EQ(d.Decode(), std::make_pair(S_OK_, StereoFrameBytes));
  EXPECT_EQ(d.Decode().first, S_NEEDDATA);
}

// Output bytes per frame for the output options, and the value of silence.
TEST(QuilletDecode, OutputFormats) {
  struct TCase {
    uint32_t Version, Shift, EightBit, Mono, Mode;
    size_t Bytes;
    uint8_t Silence;
  } cases[] = {
      {0, 0, 0, 0, 0, 4608, 0}, {0, 1, 0, 0, 0, 2304, 0}, {0, 2, 0, 0, 0, 1152, 0}, {0, 0, 1, 0, 0, 2304, 128},
      {0, 0, 0, 1, 0, 2304, 0}, {0, 0, 0, 0, 3, 2304, 0}, {1, 0, 0, 0, 0, 2304, 0}, {2, 2, 1, 1, 0, 144, 128},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.Version << " shift " << c.Shift << " 8-bit " << c.EightBit
                                    << " mono " << c.Mono << " mode " << c.Mode);
    TFrameDesc f;
    f.Version = c.Version;
    f.Mode = c.Mode;
    f.BitrateIndex = c.Version ? 8 : 9;
    TDecoder d(c.Shift, c.EightBit, c.Mono);
    TDecodeResult r = DecodeAll(d.H, Frames(f, 4));
    ASSERT_EQ(r.Count(S_OK_), 4u);
    EXPECT_EQ(r.Pcm.size(), 4 * c.Bytes);
    EXPECT_TRUE(std::all_of(r.Pcm.begin(), r.Pcm.end(), [&](uint8_t b) { return b == c.Silence; }));
  }
}

// Concealment statuses: missing main data at the start, a CRC error and the frame after
// it that reaches back into the emptied reservoir.
TEST(QuilletDecode, MissingMainDataAndCrcErrors) {
  auto frame = [](uint32_t mdb, bool crc, bool bad) {
    TFrameDesc f;
    f.Crc = crc;
    f.BadCrc = bad;
    f.Side = SideMpeg1Stereo(mdb);
    return MakeFrame(f);
  };
  struct TCase {
    const char* Name;
    std::vector<std::vector<uint8_t>> Frames;
    std::vector<Mp3Status> Expect;
  } cases[] = {
      {"reservoir empty at the start",
       {frame(100, false, false), frame(0, false, false), frame(0, false, false)},
       {S_I_MAINDATA, S_OK_, S_OK_}},
      {"good CRC reaching back",
       {frame(0, true, false), frame(0, true, false), frame(10, true, false)},
       {S_OK_, S_OK_, S_OK_}},
      {"CRC error empties the reservoir",
       {frame(0, true, false), frame(0, true, true), frame(10, true, false), frame(0, true, false)},
       {S_OK_, S_I_CRC, S_I_MAINDATA, S_OK_}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> s;
    for (auto& f : c.Frames) Append(s, f);
    TDecoder d;
    TDecodeResult r = DecodeAll(d.H, s);
    std::vector<Mp3Status> produced;
    for (Mp3Status st : r.Statuses)
      if (st != S_EOF) produced.push_back(st);
    EXPECT_EQ(produced, c.Expect);
    EXPECT_EQ(r.Pcm.size(), c.Frames.size() * StereoFrameBytes) << "concealed frames have full length";
    EXPECT_TRUE(std::all_of(r.Pcm.begin(), r.Pcm.end(), [](uint8_t b) { return b == 0; }))
        << "concealment right after open is silent";
  }
}

// A granule claiming more than 288 value pairs is silenced without an error.
TEST(QuilletDecode, OversizedBigValuesIsSilence) {
  TGranule g;
  g.Part23 = 4000;
  g.BigValues = 300;
  g.GlobalGain = 200;
  g.Tables = 15 << 10 | 15 << 5 | 15;
  TFrameDesc f;
  f.Side = SideMpeg1Stereo(0, g);
  f.Main.assign(380, 0x5A);
  std::vector<uint8_t> s = Frames(f, 3);
  TDecoder d;
  TDecodeResult r = DecodeAll(d.H, s);
  EXPECT_EQ(r.Count(S_OK_), 3u);
  EXPECT_EQ(r.Pcm.size(), size_t(3 * StereoFrameBytes));
  EXPECT_TRUE(std::all_of(r.Pcm.begin(), r.Pcm.end(), [](uint8_t b) { return b == 0; }));
}

// Intensity stereo, built by hand: the left channel carries every line (value pairs
// (1, 0) of table 1), the right channel only intensity positions. MPEG-1 position 3 gives
// both channels half the value; MPEG-2 position 2 (intensity scale 0) keeps the left and
// scales the right by 2^(-1/4). In MPEG-2 the illegal position is 2^slen - 1 of the scale
// factor's own length: 3 in 2 bits leaves the bands as coded (the right channel silent),
// while 7 in 4 bits is a position (the left scaled by 2^(-1), the right kept). The mono flag
// gives the mean of the two channels.
TEST(QuilletDecode, IntensityStereoAndItsMonoMix) {
  struct TCase {
    const char* Name;
    uint32_t Version, Slen, Position;
    double RightOverLeft;
  } cases[] = {{"MPEG-1, position 3", 0, 3, 3, 1.0},
               {"MPEG-2, position 2", 1, 3, 2, 0.8408964152537145},
               {"MPEG-2, position 3 of 2 bits: illegal", 1, 2, 3, 0.0},
               {"MPEG-2, position 7 of 4 bits", 1, 4, 7, 2.0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool lsf = c.Version != 0;
    const uint32_t granules = lsf ? 1 : 2;
    TBitWriter side, main;
    side.Put(0, lsf ? 8 : 9);  // main_data_begin
    side.Put(0, lsf ? 2 : 3);  // private bits
    if (!lsf) side.Put(0, 8);  // scfsi
    for (uint32_t gr = 0; gr < granules; ++gr) {
      for (uint32_t ch = 0; ch < 2; ++ch) {
        side.Put(ch == 0 ? 864 : 21 * c.Slen, 12);                          // part2_3_length
        side.Put(ch == 0 ? 288 : 0, 9);                                     // big_values
        side.Put(180, 8);                                                   // global_gain
        side.Put(ch == 0 ? 0 : (lsf ? 2 * 43 * c.Slen : 13), lsf ? 9 : 4);  // scalefac_compress
        side.Put(0, 1);                                                     // no window switching
        side.Put(1 << 10 | 1 << 5 | 1, 15);                                 // table 1 everywhere
        side.Put(15, 4);
        side.Put(7, 3);
        if (!lsf) side.Put(0, 1);  // preflag
        side.Put(0, 2);            // scalefac_scale, count1 table
      }
      for (int pair = 0; pair < 288; ++pair) main.Put(0b010, 3);  // (1, 0), positive
      // 21 intensity positions (MPEG-1 slen 3/3; MPEG-2 intensity class slen/slen/slen).
      for (int band = 0; band < 21; ++band) main.Put(c.Position, c.Slen);
    }
    TFrameDesc f;
    f.Version = c.Version;
    f.BitrateIndex = lsf ? 8 : 9;
    f.Mode = 1;
    f.ModeExt = 1;  // intensity, no mid/side
    f.Side = side.Bytes();
    f.Main = main.Bytes();
    std::vector<uint8_t> s = Frames(f, 4);

    TDecoder stereo, mono(0, 0, 1);
    TDecodeResult rs = DecodeAll(stereo.H, s), rm = DecodeAll(mono.H, s);
    ASSERT_EQ(rs.Count(S_OK_), 4u);
    ASSERT_EQ(rm.Count(S_OK_), 4u);
    std::vector<int16_t> st(rs.Pcm.size() / 2), mo(rm.Pcm.size() / 2);
    std::memcpy(st.data(), rs.Pcm.data(), rs.Pcm.size());
    std::memcpy(mo.data(), rm.Pcm.data(), rm.Pcm.size());
    ASSERT_EQ(mo.size() * 2, st.size());
    double peak = 0;
    for (size_t i = 0; i < mo.size(); ++i) {
      const double l = st[2 * i], r = st[2 * i + 1];
      peak = std::max(peak, std::fabs(l));
      ASSERT_NEAR(r, l * c.RightOverLeft, 1.5) << i;
      ASSERT_NEAR(mo[i], (l + r) / 2, 1.5) << i;
    }
    EXPECT_GT(peak, 1000) << "the hand-made lines are audible";
  }
}

// A mixed block keeps its low subbands long: 4 at 8000 Hz (MPEG-2.5), 2 elsewhere. One
// line in subband 3 therefore decodes exactly as in a plain long block at 8000 Hz, and
// differently at 22050 Hz, where subband 3 is already short.
TEST(QuilletDecode, MixedBlockLongPartAt8000Hz) {
  auto stream = [](uint32_t Version, uint32_t RateIndex, bool Mixed) {
    TBitWriter side, main;
    side.Put(0, 8);    // main_data_begin
    side.Put(0, 1);    // private bit (mono)
    side.Put(33, 12);  // part2_3_length: no scale factor bits, 30 pairs of table 1
    side.Put(30, 9);
    side.Put(190, 8);
    side.Put(0, 9);  // scalefac_compress: all slen 0
    side.Put(Mixed ? 1 : 0, 1);
    if (Mixed) {
      side.Put(2, 2);  // short blocks
      side.Put(1, 1);  // mixed
      side.Put(1, 5);
      side.Put(1, 5);
      side.Put(0, 9);  // subblock gains
    } else {
      side.Put(1 << 10 | 1 << 5 | 1, 15);
      side.Put(15, 4);
      side.Put(7, 3);
    }
    side.Put(0, 2);
    for (int pair = 0; pair < 29; ++pair) main.Put(1, 1);  // (0, 0)
    main.Put(0b0010, 4);                                   // (0, 1), positive: line 59
    TFrameDesc f;
    f.Version = Version;
    f.RateIndex = RateIndex;
    f.BitrateIndex = 8;
    f.Mode = 3;
    f.Side = side.Bytes();
    f.Main = main.Bytes();
    TDecoder d;
    return DecodeAll(d.H, Frames(f, 4)).Pcm;
  };
  const std::vector<uint8_t> mixed8k = stream(2, 2, true), long8k = stream(2, 2, false);
  ASSERT_EQ(mixed8k.size(), 4u * 1152);
  EXPECT_TRUE(std::any_of(long8k.begin(), long8k.end(), [](uint8_t b) { return b != 0; }));
  EXPECT_EQ(mixed8k, long8k);
  EXPECT_NE(stream(1, 0, true), stream(1, 0, false)) << "at 22050 Hz subband 3 is short";
}

// Integer output is the float output's sum rounded and limited to 16 bits, and 8-bit output
// is that value's top byte made unsigned; float output is not limited. A hand-made mono
// frame whose every other line is loud drives the sums far past full scale both ways.
TEST(QuilletDecode, FloatOutputIsTheUnlimitedSum) {
  TBitWriter side, main;
  side.Put(0, 9);  // main_data_begin
  side.Put(0, 5);  // private bits
  side.Put(0, 4);  // scfsi
  for (int gr = 0; gr < 2; ++gr) {
    side.Put(864, 12);  // part2_3_length: 288 pairs of 3 bits, no scale factors
    side.Put(288, 9);
    side.Put(190, 8);  // global_gain
    side.Put(0, 4);
    side.Put(0, 1);
    side.Put(1 << 10 | 1 << 5 | 1, 15);  // table 1 everywhere
    side.Put(15, 4);
    side.Put(7, 3);
    side.Put(0, 3);
    for (int pair = 0; pair < 288; ++pair) main.Put(pair % 3 ? 0b010 : 0b011, 3);  // (1, 0), mixed signs
  }
  TFrameDesc f;
  f.Mode = 3;
  f.Side = side.Bytes();
  f.Main = main.Bytes();
  const std::vector<uint8_t> s = Frames(f, 4);

  auto decode = [&](uint32_t EightBit, bool Float) {
    mp3_Decoder* d = mp3_Decoder::Create(8192, nullptr, 0, EightBit, 0);
    EXPECT_EQ(d->Feed(s.data(), int32_t(s.size())), int32_t(s.size()));
    d->SetEndOfInput();
    std::vector<uint8_t> out, buf(8192);
    for (int guard = 0; guard < 20; ++guard) {
      int32_t w = -1;
      const Mp3Status st =
          Float ? d->DecodeFloat(buf.data(), int32_t(buf.size()), &w) : d->Decode(buf.data(), int32_t(buf.size()), &w);
      if (st == MP3S_W_SYNC_EOF) break;
      EXPECT_EQ(st, MP3S_OK);
      EXPECT_EQ(w, int32_t(1152 * (Float ? 4 : EightBit ? 1 : 2)));
      out.insert(out.end(), buf.begin(), buf.begin() + w);
    }
    d->Destroy();
    return out;
  };
  const std::vector<uint8_t> fb = decode(0, true), ib = decode(0, false), ub = decode(1, false);
  ASSERT_EQ(fb.size(), 4u * 4608);
  std::vector<float> fl(fb.size() / 4);
  std::vector<int16_t> in(ib.size() / 2);
  std::memcpy(fl.data(), fb.data(), fb.size());
  std::memcpy(in.data(), ib.data(), ib.size());
  ASSERT_EQ(in.size(), fl.size());
  ASSERT_EQ(ub.size(), fl.size());
  size_t high = 0, low = 0, inside = 0;
  for (size_t i = 0; i < fl.size(); ++i) {
    const double v = std::nearbyint(double(fl[i]) * 32768.0);
    const int32_t limited = int32_t(std::clamp(v, -32768.0, 32767.0));
    ASSERT_EQ(in[i], limited) << i;
    ASSERT_EQ(ub[i], uint8_t((limited + 32768) >> 8)) << i;
    high += fl[i] > 1.0f;
    low += fl[i] < -1.0f;
    inside += limited > -32768 && limited < 32767;
  }
  EXPECT_GT(high, 0u) << "float output goes past full scale, unlimited";
  EXPECT_GT(low, 0u);
  EXPECT_GT(inside, 0u);
  EXPECT_NE(std::find(ub.begin(), ub.end(), 255), ub.end());
  EXPECT_NE(std::find(ub.begin(), ub.end(), 0), ub.end());
}

}  // namespace
