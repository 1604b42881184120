// The MPEG codec module on streams built byte by byte in the test: header rules, frame
// and side-information sizes and the layer II table choice over every valid header,
// synchronisation, the ID3v2 skip, the Xing header and its table of contents, the module's
// answers, and the frames the layer decoders must abandon, silence or clip.
#include <cmath>

#include "../../codec/Layer3MixedReference.h"
#include "../../comps/mpeg/Layer1Encoder.h"
#include "DecoderTestSupport.h"
#include "mpegaudio/MpegLayer12.h"

using namespace DecoderTest;

namespace {

uint32_t HeaderWord(uint32_t Version, uint32_t Layer, uint32_t BitrateIndex, uint32_t RateIndex, uint32_t Mode,
                    uint32_t Extension = 0, uint32_t Padding = 0, bool Crc = false) {
  const uint32_t versionBits = Version == 0 ? 3 : Version == 1 ? 2 : 0;
  return 0xFFE00000u | versionBits << 19 | (4 - Layer) << 17 | (Crc ? 0u : 1u) << 16 | BitrateIndex << 12 |
         RateIndex << 10 | Padding << 9 | Mode << 6 | Extension << 4;
}

void PutWord(std::vector<uint8_t>& To, uint32_t Word) {
  for (int i = 0; i < 4; ++i) To.push_back(uint8_t(Word >> (24 - 8 * i)));
}

// A frame of the header's size: the header, then Body (zeros after it).
std::vector<uint8_t> MakeFrame(uint32_t Word, const std::vector<uint8_t>& Body = {}) {
  MpegAudio::THeaderFields h;
  EXPECT_TRUE(MpegCodec_ValidHeader(Word, h)) << std::hex << Word;
  std::vector<uint8_t> f;
  PutWord(f, Word);
  f.insert(f.end(), Body.begin(), Body.end());
  f.resize(h.FrameBytes(), 0);
  return f;
}

// Layer III MPEG-1 stereo at 128 kbit/s, 44100 Hz, side information all zero: silence.
std::vector<uint8_t> SilentFrame() { return MakeFrame(HeaderWord(0, 3, 9, 0, 0)); }

void Append(std::vector<uint8_t>& To, const std::vector<uint8_t>& From) {
  To.insert(To.end(), From.begin(), From.end());
}

TEST(MpegCodec, HeaderRules) {
  struct TCase {
    const char* Name;
    uint32_t Word;
    bool Valid;
  } cases[] = {
      {"MPEG-1 layer III", HeaderWord(0, 3, 9, 0, 0), true},
      {"free format", HeaderWord(0, 3, 0, 0, 0), false},
      {"bit-rate index 15", HeaderWord(0, 3, 15, 0, 0), false},
      {"sample-rate index 3", HeaderWord(0, 3, 9, 3, 0), false},
      {"layer code 0", HeaderWord(0, 3, 9, 0, 0) & ~(3u << 17), false},
      {"reserved version", (HeaderWord(0, 3, 9, 0, 0) & ~(3u << 19)) | 1u << 19, false},
      {"padding at 44100 Hz", HeaderWord(0, 3, 9, 0, 0, 0, 1), true},
      {"padding at 48000 Hz", HeaderWord(0, 3, 9, 1, 0, 0, 1), false},
      {"padding at 24000 Hz", HeaderWord(1, 3, 9, 1, 0, 0, 1), false},
      {"MPEG-2.5 layer III", HeaderWord(2, 3, 4, 2, 0), true},
      {"MPEG-2.5 layer II", HeaderWord(2, 2, 4, 2, 0), false},
      {"MPEG-2.5 layer I", HeaderWord(2, 1, 4, 2, 0), false},
      {"layer II 32 kbit/s stereo", HeaderWord(0, 2, 1, 0, 0), false},
      {"layer II 80 kbit/s joint", HeaderWord(0, 2, 5, 0, 1), false},
      {"layer II 56 kbit/s mono", HeaderWord(0, 2, 3, 0, 3), true},
      {"layer II 64 kbit/s stereo", HeaderWord(0, 2, 4, 0, 0), true},
      {"layer II 224 kbit/s mono", HeaderWord(0, 2, 11, 0, 3), false},
      {"layer II 384 kbit/s dual", HeaderWord(0, 2, 14, 0, 2), true},
      {"MPEG-2 layer II 8 kbit/s stereo", HeaderWord(1, 2, 1, 0, 0), true},
      {"no sync", HeaderWord(0, 3, 9, 0, 0) & ~(1u << 21), false},
  };
  for (const TCase& c : cases) {
    MpegAudio::THeaderFields h;
    EXPECT_EQ(MpegCodec_ValidHeader(c.Word, h), c.Valid) << c.Name;
  }
}

// The sizes the decoder uses against the formulas written out: frame sizes in integer
// arithmetic with every division cut, and the side information, for every valid header.
TEST(MpegCodec, FrameAndSideInformationSizes) {
  static const uint32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  int checked = 0;
  for (uint32_t version = 0; version < 3; ++version)
    for (uint32_t layer = 1; layer <= 3; ++layer)
      for (uint32_t bri = 1; bri < 15; ++bri)
        for (uint32_t sri = 0; sri < 3; ++sri)
          for (uint32_t mode = 0; mode < 4; ++mode)
            for (uint32_t pad = 0; pad < 2; ++pad) {
              MpegAudio::THeaderFields h;
              if (!MpegCodec_ValidHeader(HeaderWord(version, layer, bri, sri, mode, 0, pad), h)) continue;
              const uint32_t kbps = h.BitRate() / 1000, rate = rates[version][sri];
              uint32_t bytes;
              if (layer == 1)
                bytes = (12000 * kbps / rate) * 4 + pad * 4;
              else if (layer == 2)
                bytes = 144000 * kbps / rate + pad;
              else
                bytes = (version == 0 ? 144000 * kbps / rate : 144000 * kbps / rate / 2) + pad;
              ASSERT_EQ(h.FrameBytes(), bytes) << version << " " << layer << " " << bri << " " << sri << " " << pad;
              if (layer == 3) {
                const uint32_t side = version == 0 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
                ASSERT_EQ(h.SideInfoBytes(), side);
              }
              ++checked;
            }
  EXPECT_GT(checked, 1000);
}

// Layer II's allocation table: the shared choice against the rule "map a two-channel
// bit-rate index to the one-channel index (4 to 1, others minus 4), then the standard's
// lists by index and sample rate".
TEST(MpegCodec, Layer2AllocationTableChoice) {
  for (uint32_t version = 0; version < 2; ++version)
    for (uint32_t bri = 1; bri < 15; ++bri)
      for (uint32_t sri = 0; sri < 3; ++sri)
        for (uint32_t mode = 0; mode < 4; ++mode) {
          MpegAudio::THeaderFields h;
          if (!MpegCodec_ValidHeader(HeaderWord(version, 2, bri, sri, mode), h)) continue;
          uint32_t expected = 4;
          if (version == 0) {
            const uint32_t index = mode == 3 ? bri : bri == 4 ? 1 : bri - 4;
            const uint32_t rate = h.SampleRate();
            // 3-B.2c (32 and 48 kbit/s a channel) or 2d at 32 kHz; 2a up to 80 kbit/s and
            // at 48 kHz; 2b above.
            if (index <= 2)
              expected = rate == 32000 ? 3 : 2;
            else if (index <= 5 || rate == 48000)
              expected = 0;
            else
              expected = 1;
          }
          EXPECT_EQ(MpegAudio::Layer2AllocTable(h), expected) << version << " " << bri << " " << sri << " " << mode;
        }
}

TEST(MpegCodec, ModuleAnswers) {
  ModuleInfo info = {};
  ASSERT_EQ(MpegCodec_Descriptor.Query(&info, mqModule | mqDeviceCount | mqMaxOutput), decOk);
  EXPECT_STREQ(info.Name, "MPEG Audio Codec");
  EXPECT_STREQ(info.Description, "Version 1.2");
  EXPECT_EQ(info.Index, 1);
  EXPECT_EQ(info.MaxOutputBytes, 0) << "a module query answers bits 0 and 1 only";
  info = {};
  ASSERT_EQ(MpegCodec_Descriptor.Query(&info, mqDevice | mqMaxOutput | mqCaps), decOk);
  EXPECT_STREQ(info.Name, "MP1, MP2, MP3");
  EXPECT_STREQ(info.Description, "MPEG 1 or 2 audio");
  EXPECT_EQ(info.MaxOutputBytes, 4608);
  EXPECT_EQ(info.Flags, 3);
  info.Index = 1;
  EXPECT_EQ(MpegCodec_Descriptor.Query(&info, mqDevice), decInvalidArgument);
  for (const char* mime : {"audio/mpeg", "audio/x-mpeg", "audio/x-mp3", "unknown", "text/plain"})
    EXPECT_EQ(MpegCodec_Descriptor.Probe(mime, ""), decOk) << mime;
  // Get config writes the equalizer only where the block points.
  TDecoder d;
  ASSERT_EQ(Decoder_InputNew(d.D, nullptr, -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(d.D), decOk);
  CodecConfig none = {0, 0, nullptr};
  EXPECT_EQ(MpegCodec_Descriptor.GetConfig(d.D->Codec.Instance, &none, cfEqualizer), decInvalidArgument);
  EXPECT_EQ(MpegCodec_Descriptor.GetConfig(d.D->Codec.Instance, nullptr, cfChannels), decInvalidArgument);
  EXPECT_EQ(Decoder_SetChannels(d.D, cmRight), decOk);
  EXPECT_EQ(Decoder_GetChannels(d.D), cmRight);
}

// Headers that pass the sync test and fail the rules, and a first frame followed by
// garbage, are skipped; what follows decodes.
TEST(MpegCodec, Synchronisation) {
  std::vector<uint8_t> s;
  PutWord(s, HeaderWord(0, 3, 0, 0, 0));        // free format
  PutWord(s, HeaderWord(0, 3, 9, 1, 0, 0, 1));  // 48 kHz with padding
  s.insert(s.end(), {0x12, 0xFF, 0x34});
  for (int i = 0; i < 3; ++i) Append(s, SilentFrame());
  TDecoded d = DecodeStatic(s);
  EXPECT_EQ(d.Frames.size(), 3u);
  EXPECT_EQ(d.OtherErrors, 0);
  EXPECT_EQ(d.Pcm, std::vector<uint8_t>(3 * 4608, 0));

  // Right after opening the reader is out of sync: a frame followed by garbage is dropped.
  s = SilentFrame();
  s.insert(s.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  for (int i = 0; i < 3; ++i) Append(s, SilentFrame());
  EXPECT_EQ(DecodeStatic(s).Frames.size(), 3u);
  EXPECT_EQ(DecodeStreaming(s).Frames.size(), 3u);
  // The end of the input counts as a good successor.
  EXPECT_EQ(DecodeStatic(SilentFrame()).Frames.size(), 1u);
}

// clang-format off
std::vector<uint8_t> Id3v2(uint32_t Size) {
  std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, 0, uint8_t(Size >> 21 & 127), uint8_t(Size >> 14 & 127),
                            uint8_t(Size >> 7 & 127), uint8_t(Size & 127)};
  // clang-format on
  t.resize(10 + Size, 0);
  return t;
}

// A Xing frame (frames, bytes, table of contents) and the frames it describes.
std::vector<uint8_t> XingStream(uint32_t Frames, const std::vector<uint8_t>& Toc) {
  std::vector<uint8_t> body(32, 0);
  body.insert(body.end(), {'X', 'i', 'n', 'g', 0, 0, 0, 7});
  PutWord(body, Frames);
  PutWord(body, 1000 * 417);
  body.insert(body.end(), Toc.begin(), Toc.end());
  std::vector<uint8_t> s = MakeFrame(HeaderWord(0, 3, 9, 0, 0), body);
  for (int i = 0; i < 5; ++i) Append(s, SilentFrame());
  return s;
}

// A stream opened through a static input.
struct TOpened {
  TDecoder Dec;
  std::vector<uint8_t> Bytes;
  TRegisteredBlock Block;
  explicit TOpened(std::vector<uint8_t> Stream) : Bytes(std::move(Stream)), Block(Bytes) {
    EXPECT_EQ(Decoder_InputNew(Dec.D, Block.InputName.c_str(), -1), decOk);
    EXPECT_EQ(Decoder_InputOpen(Dec.D), decOk);
  }
  float FractionToByte(float F) { return MpegCodec_Descriptor.FractionToByte(Dec.D->Codec.Instance, F); }
};

TEST(MpegCodec, ScanStartId3v2AndXing) {
  std::vector<uint8_t> toc(100);
  for (int i = 0; i < 100; ++i) toc[size_t(i)] = uint8_t(i * 255 / 100);
  {
    std::vector<uint8_t> s = Id3v2(4096);
    Append(s, XingStream(1000, toc));
    TOpened o(s);
    const DecoderStatus& st = o.Dec.D->Status;
    EXPECT_EQ(o.Dec.D->Input.Position, 4106) << "decoding starts at the first frame";
    EXPECT_EQ(st.Duration, 26122);
    EXPECT_EQ(st.SampleRate, 44100);
    EXPECT_EQ(st.BitRate, int32_t((s.size() - 4106) / 26122 * 8));
    EXPECT_EQ(st.Channels, 2);
    EXPECT_EQ(st.ChangeFlags, dsFormat | dsRate | dsChannels);
    EXPECT_STREQ(st.MimeType, "audio/mpeg");
    int32_t v = 0;
    EXPECT_EQ(PropertyStore_GetInt(st.Store, "mpeg/layer", &v), decOk);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(PropertyStore_GetInt(st.Store, "mpeg/level", &v), decOk);
    EXPECT_EQ(v, 1);
    // The table, then the tag's share of the whole input.
    const double audio = double(s.size() - 4106), start = 4106;
    EXPECT_FLOAT_EQ(o.FractionToByte(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(o.FractionToByte(0.0f), float(start / (start + audio)));
    const double half = (toc[50] / 256.0 * audio + start) / (start + audio);
    EXPECT_FLOAT_EQ(o.FractionToByte(0.5f), float(half));
    const double between = ((toc[33] + 0.5 * (toc[34] - toc[33])) / 256.0 * audio + start) / (start + audio);
    EXPECT_NEAR(o.FractionToByte(0.335f), between, 1e-5);
    std::vector<uint8_t> out(4608);
    EXPECT_EQ(Decoder_Decode(o.Dec.D, out.data()), decOk);
    EXPECT_EQ(st.Duration, 26122) << "an exact duration stays";
  }
  {
    // Frame counts of 0 and 2^32 - 1, and a table that is not ascending: no division by
    // zero, bounded answers.
    std::vector<uint8_t> wild(100);
    for (int i = 0; i < 100; ++i) wild[size_t(i)] = uint8_t(i % 2 ? 250 : 3);
    TOpened zero(XingStream(0, wild));
    EXPECT_EQ(zero.Dec.D->Status.Duration, 0);
    EXPECT_EQ(zero.Dec.D->Status.BitRate, 0);
    for (float f : {0.0f, 0.25f, 0.505f, 0.99f, 1.0f}) {
      const float b = zero.FractionToByte(f);
      EXPECT_TRUE(b >= 0.0f && b <= 1.0f) << f;
    }
    EXPECT_EQ(Decoder_SeekFraction(zero.Dec.D, 0.505f), decOk);
    std::vector<uint8_t> out(4608);
    EXPECT_GE(Decoder_Decode(zero.Dec.D, out.data()), decEndOfInput);
    TOpened huge(XingStream(0xFFFFFFFFu, toc));
    EXPECT_EQ(huge.Dec.D->Status.Duration, INT32_MAX);
    EXPECT_EQ(huge.Dec.D->Status.BitRate, 0);
  }
  {
    // An ID3v2 tag larger than the input.
    std::vector<uint8_t> s = Id3v2(64);
    s[6] = 0x7F;
    TOpened o(s);
    EXPECT_EQ(o.Dec.D->Status.ChangeFlags, 0) << "no frame header: the scan fails";
    std::vector<uint8_t> out(4608);
    EXPECT_EQ(Decoder_Decode(o.Dec.D, out.data()), decEndOfInput);
  }
}

// ---------------------------------------------------------------------------------
// Frames the layer decoders abandon, silence or clip.

using TBits = Layer1Enc::TBits;

std::vector<uint8_t> Bytes(TBits& B) { return B.Bytes(); }

// Layer III MPEG-1 mono side information (17 bytes) with one granule field changed.
std::vector<uint8_t> Layer3Side(uint32_t MainDataBegin, uint32_t BigValues, bool SwitchedType0) {
  TBits b;
  b.Put(MainDataBegin, 9);
  b.Put(0, 5 + 4);
  for (int gr = 0; gr < 2; ++gr) {
    b.Put(0, 12);
    b.Put(gr == 0 ? BigValues : 0, 9);
    b.Put(150, 8);
    b.Put(0, 4);
    if (gr == 0 && SwitchedType0) {
      b.Put(1, 1);  // window switching
      b.Put(0, 2);  // block type 0
      b.Put(0, 1 + 10 + 9);
    } else {
      b.Put(0, 1 + 15 + 7);
    }
    b.Put(0, 3);
  }
  return Bytes(b);
}

std::vector<uint8_t> Layer3MonoFrame(uint32_t MainDataBegin, uint32_t BigValues = 0, bool SwitchedType0 = false) {
  return MakeFrame(HeaderWord(0, 3, 9, 0, 3), Layer3Side(MainDataBegin, BigValues, SwitchedType0));
}

TEST(MpegLayers, AbandonedAndSilentFrames) {
  // Layer I: allocation 15, scale factor 63.
  TBits alloc15;
  alloc15.Put(15, 4);
  TBits scf63;
  scf63.Put(3, 4);
  for (int sb = 1; sb < 32; ++sb) scf63.Put(0, 4);
  scf63.Put(63, 6);
  // Layer II joint stereo at 64 kbit/s (8 subbands in use) with mode extension 3 (bound 16).
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Frame;
  } cases[] = {
      {"layer I allocation 15", MakeFrame(HeaderWord(0, 1, 8, 0, 3), Bytes(alloc15))},
      {"layer I scale factor 63", MakeFrame(HeaderWord(0, 1, 8, 0, 3), Bytes(scf63))},
      {"layer II bound beyond the subbands in use", MakeFrame(HeaderWord(0, 2, 4, 0, 1, 3))},
      {"layer III big_values 289", Layer3MonoFrame(0, 289)},
      {"layer III window switching with block type 0", Layer3MonoFrame(0, 0, true)},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> s = c.Frame;
    const std::vector<uint8_t> good =
        c.Frame.size() == Layer3MonoFrame(0).size() ? Layer3MonoFrame(0) : MakeFrame(HeaderWord(0, 1, 8, 0, 3));
    Append(s, good);
    Append(s, c.Frame);
    Append(s, good);
    const TDecoded d = DecodeStatic(s);
    EXPECT_EQ(d.BadFrames, 2) << c.Name;
    EXPECT_EQ(d.Frames.size(), 4u) << c.Name << ": every frame after an abandoned one decodes";
    EXPECT_EQ(d.OtherErrors, 0) << c.Name;
  }
  // main_data_begin reaching before the first frame: a silent frame, no error.
  const TDecoded d = DecodeStatic(Layer3MonoFrame(100));
  ASSERT_EQ(d.Frames.size(), 1u);
  EXPECT_EQ(d.BadFrames, 0);
  EXPECT_EQ(d.Frames[0].SamplesPerChannel, 1152);
  EXPECT_EQ(d.Pcm, std::vector<uint8_t>(2304, 0));
}

// Tables 4 and 14, which the standard leaves unused, read no bits: the count1 quadruple
// that follows the big values decodes in the same place as after table 0.
TEST(MpegLayers, UnusedHuffmanTablesReadNothing) {
  auto frame = [](uint32_t Table) {
    TBits side;
    side.Put(0, 9 + 5 + 4);
    side.Put(5, 12);     // part2_3_length: one quadruple of table B and its sign
    side.Put(10, 9);     // big_values: lines 0-19
    side.Put(210, 8);    // global gain 1.0
    side.Put(0, 4 + 1);  // no scale-factor bits, no window switching
    for (int r = 0; r < 3; ++r) side.Put(Table, 5);
    side.Put(0, 4 + 3 + 1 + 1);
    side.Put(1, 1);   // count1 table B
    side.Put(0, 30);  // the second granule: nothing
    side.Put(0, 29);
    std::vector<uint8_t> body = side.Bytes();
    body.push_back(0x70);  // table B: 0111 is the quadruple (1, 0, 0, 0); sign +
    return MakeFrame(HeaderWord(0, 3, 9, 0, 3), body);
  };
  const std::vector<uint8_t> zero = DecodeStatic(frame(0)).Pcm;
  ASSERT_EQ(zero.size(), 2304u);
  EXPECT_NE(zero, std::vector<uint8_t>(2304, 0)) << "line 20 sounds";
  EXPECT_EQ(DecodeStatic(frame(4)).Pcm, zero);
  EXPECT_EQ(DecodeStatic(frame(14)).Pcm, zero);
  EXPECT_NE(DecodeStatic(frame(1)).Pcm, zero) << "a real table reads the bits as pairs";
}

// A mixed short block whose short part is silent decodes as a long block with the same
// lines: its long part reaches the first short band, after two subbands, or four at
// 8000 Hz (lines 0-71 there). The lines stop 8 short of that band, where the long block's
// next alias butterfly would reach.
TEST(MpegLayers, MixedBlocksAreLongUpToTheFirstShortBand) {
  struct TCase {
    const char* Name;
    uint32_t Version, RateIndex, Pairs;
  } cases[] = {{"22050 Hz", 1, 0, 14}, {"8000 Hz", 2, 2, 32}};
  for (const TCase& c : cases) {
    auto frame = [&](bool Mixed) {
      Layer3Ref::TBits main;
      for (uint32_t p = 0; p < c.Pairs; ++p) Layer3Ref::PutPair(main, int(p % 3) - 1, int(p % 5 == 0));
      Layer3Ref::TBits side;
      side.Put(0, 8 + 1);         // main_data_begin, private bits (mono)
      side.Put(main.Size(), 12);  // part2_3_length: no scale-factor bits
      side.Put(c.Pairs, 9);
      side.Put(180, 8);
      side.Put(0, 9);  // scalefac_compress: no bits
      if (Mixed) {
        side.Put(1, 1);  // window switching
        side.Put(2, 2);  // short
        side.Put(1, 1);  // mixed
        side.Put(1, 5), side.Put(1, 5);
        side.Put(0, 9);  // subblock gains
      } else {
        side.Put(0, 1);
        side.Put(1, 5), side.Put(1, 5), side.Put(1, 5);
        side.Put(7, 4), side.Put(7, 3);
      }
      side.Put(0, 2);
      std::vector<uint8_t> body = side.Bytes();
      body.insert(body.end(), main.Bytes().begin(), main.Bytes().end());
      return MakeFrame(HeaderWord(c.Version, 3, 8, c.RateIndex, 3), body);
    };
    const std::vector<uint8_t> mixed = DecodeStatic(frame(true)).Pcm, plain = DecodeStatic(frame(false)).Pcm;
    ASSERT_EQ(mixed.size(), 1152u) << c.Name;
    EXPECT_NE(plain, std::vector<uint8_t>(1152, 0)) << c.Name;
    EXPECT_EQ(mixed, plain) << c.Name;
  }
}

// Middle/side takes its 1/sqrt(2) in requantisation, which intensity bands must not keep:
// with the right channel silent every band is intensity coded, and middle/side on or off
// changes nothing.
TEST(MpegLayers, IntensityBandsUnderMiddleSide) {
  auto frame = [](uint32_t Extension) {
    Layer3Ref::TBits main;
    for (uint32_t p = 0; p < 40; ++p) Layer3Ref::PutPair(main, int(p % 3) - 1, int(p % 4 == 1));
    Layer3Ref::TBits side;
    side.Put(0, 9 + 3 + 8);  // main_data_begin, private bits, scfsi
    for (int gr = 0; gr < 2; ++gr) {
      side.Put(gr == 0 ? main.Size() : 0, 12), side.Put(gr == 0 ? 40 : 0, 9), side.Put(180, 8);
      side.Put(0, 4 + 1), side.Put(1, 5), side.Put(1, 5), side.Put(1, 5), side.Put(7, 4), side.Put(7, 3);
      side.Put(0, 3);
      side.Put(0, 30), side.Put(0, 29);  // the right channel: nothing
    }
    std::vector<uint8_t> body = side.Bytes();
    body.insert(body.end(), main.Bytes().begin(), main.Bytes().end());
    return MakeFrame(HeaderWord(0, 3, 9, 0, 1, Extension), body);
  };
  const std::vector<uint8_t> intensity = DecodeStatic(frame(1)).Pcm, both = DecodeStatic(frame(3)).Pcm;
  ASSERT_EQ(intensity.size(), 4608u);
  EXPECT_NE(intensity, std::vector<uint8_t>(4608, 0));
  EXPECT_EQ(both, intensity);
}

// The first frame publishes its level, MPEG-2.5's 0 included.
TEST(MpegCodec, LevelOfMpeg25) {
  std::vector<uint8_t> s = MakeFrame(HeaderWord(2, 3, 8, 2, 3));
  Append(s, s);
  TDecoder d;
  ASSERT_EQ(Decoder_InputNew(d.D, nullptr, -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(d.D), decOk);
  ASSERT_EQ(Decoder_InputSendMessage(d.D, miAppend, s.data(), int32_t(s.size())), int32_t(s.size()));
  std::vector<uint8_t> out(4608);
  ASSERT_EQ(Decoder_Decode(d.D, out.data()), decOk);
  int32_t level = -1;
  EXPECT_EQ(PropertyStore_GetInt(d.D->Status.Store, "mpeg/level", &level), decOk);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(d.D->Status.SampleRate, 8000);
  EXPECT_EQ(d.D->Frame.SamplesPerChannel, 576);
}

// Layer I frames of mono (or identical stereo) subband samples: subband 0 carries a slow
// sine of the given amplitude (1.0 = full scale), with the scale factor 2.0.
std::vector<uint8_t> Layer1Sine(double Amplitude, uint32_t Mode, int Frames) {
  std::vector<uint8_t> s;
  const uint32_t nch = Mode == 3 ? 1 : 2;
  int n = 0;
  for (int f = 0; f < Frames; ++f) {
    TBits b;
    b.Put(HeaderWord(0, 1, 14, 0, Mode), 32);
    for (int sb = 0; sb < 32; ++sb)
      for (uint32_t ch = 0; ch < nch; ++ch) b.Put(sb == 0 ? 14 : 0, 4);
    for (uint32_t ch = 0; ch < nch; ++ch) b.Put(0, 6);  // scale factor 2.0
    for (int i = 0; i < 12; ++i, ++n) {
      const double x = Amplitude / 2.0 * std::sin(2 * M_PI * n / 96.0);
      const uint32_t code = uint32_t(std::lround((x + 1.0) / 2.0 * 32766.0));
      for (uint32_t ch = 0; ch < nch; ++ch) b.Put(code, 15);
    }
    std::vector<uint8_t> frame = b.Bytes();
    MpegAudio::THeaderFields h;
    MpegCodec_ValidHeader(HeaderWord(0, 1, 14, 0, Mode), h);
    frame.resize(h.FrameBytes(), 0);
    Append(s, frame);
  }
  return s;
}

TEST(MpegLayers, ClippingNeverWraps) {
  const std::vector<int16_t> pcm = Samples16(DecodeStatic(Layer1Sine(1.9, 3, 20)).Pcm);
  ASSERT_EQ(pcm.size(), 20u * 384);
  EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 32767);
  EXPECT_EQ(*std::min_element(pcm.begin(), pcm.end()), -32768);
  int jump = 0;
  for (size_t i = 1; i < pcm.size(); ++i) jump = std::max(jump, std::abs(pcm[i] - pcm[i - 1]));
  EXPECT_LT(jump, 8000) << "a wrapped sample jumps by about 65536";
}

TEST(MpegLayers, MixOfIdenticalChannelsIsChannelZero) {
  const std::vector<uint8_t> s = Layer1Sine(0.7, 0, 20);
  TSettings mix, left;
  mix.ChannelMode = cmMix;
  left.ChannelMode = cmLeft;
  const std::vector<int16_t> a = Samples16(DecodeStatic(s, mix).Pcm), b = Samples16(DecodeStatic(s, left).Pcm);
  ASSERT_EQ(a.size(), 20u * 384);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), 1) << i;
  // Out-of-range settings count as stereo and no downsampling.
  TSettings odd;
  odd.ChannelMode = 9;
  odd.Downsample = -4;
  const TDecoded o = DecodeStatic(s, odd);
  ASSERT_FALSE(o.Frames.empty());
  EXPECT_EQ(o.Frames[0].Channels, 2);
  EXPECT_EQ(o.Frames[0].SampleRate, 44100);
}

}  // namespace
