// Engine A's interface reached directly: creation and its refusals, the information it
// reports (bandwidth, delay, padding cycle), the advance and flush states, whole sample
// frames, the built-in conversions with hostile samples, time stamps, the registry the
// caller opened, and the same bytes for the same input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "EncoderTestSupport.h"
#include "Mp3Verifier.h"
#include "enca/psycommon/registry.h"
#include "enca/wrap/encifc.h"

namespace {

std::string EncoderMessage(ErrorRecord* e) {
  std::string m = e && e->Message ? e->Message : "";
  DeleteError(e);
  return m;
}

EncoderInputFormat Input(int32_t Channels, float Rate, int32_t Conversion = 1) {
  return EncoderInputFormat{Channels, Rate, Conversion, 32768.0f, nullptr};
}

EncoderOutputFormat Output(int32_t Channels, float Rate, int32_t Bitrate, int32_t Tools = 0) {
  EncoderOutputFormat o{};
  o.Channels = Channels;
  o.SampleRate = Rate;
  o.Bitrate = Bitrate;
  o.StereoTools = Tools;
  return o;
}

// Everything one encoder writes for the input, fed in pieces of the given sizes.
std::vector<uint8_t> Encode(EncoderA* e, const std::vector<uint8_t>& In, size_t Piece = 8192, int32_t Room = 8192) {
  std::vector<uint8_t> out, buf(size_t(Room) + 16, 0xAB);
  size_t at = 0;
  for (int guard = 0; at < In.size() && guard < 100000; ++guard) {
    const int32_t n = int32_t(std::min(Piece, In.size() - at));
    int32_t c = 0, w = 0;
    EXPECT_EQ(AdvanceEncoder(e, In.data() + at, n, buf.data(), Room, &c, &w), nullptr);
    out.insert(out.end(), buf.begin(), buf.begin() + w);
    at += size_t(c);
    if (c == 0 && w == 0) break;
  }
  for (int guard = 0; guard < 1000; ++guard) {
    int32_t c = 0, w = 0;
    EXPECT_EQ(AdvanceEncoder(e, nullptr, 0, buf.data(), Room, &c, &w), nullptr);
    if (w == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + w);
  }
  for (size_t i = size_t(Room); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xAB) << "nothing written past the room";
  return out;
}

TEST(EncaEncoder, CreationRefusals) {
  EncoderA* e = nullptr;
  const EncoderInputFormat in2 = Input(2, 44100), in1 = Input(1, 44100);
  EXPECT_EQ(EncoderMessage(CreateEncoder(nullptr, &in2, nullptr, nullptr)), "invalid function parameter");
  struct TCase {
    EncoderInputFormat In;
    EncoderOutputFormat Out;
    const char* Error;
  } cases[] = {
      {in2, Output(0, 44100, 128000), "wrong number of channels on input"},
      {in2, Output(3, 44100, 128000), "wrong number of channels on input"},
      {in1, Output(2, 44100, 128000), "wrong number of channels on input"},
      {Input(2, 44100, 2), Output(2, 44100, 128000), "invalid castFunc"},
      {in2, Output(2, 44000, 128000), "not a valid ISO sampling rate"},
      {Input(1, 8000), Output(1, 8000, 80000), "bitrate too high"},
      {in2, Output(2, 44100, 24000), "no parameter set found"},
  };
  for (const TCase& c : cases) {
    e = reinterpret_cast<EncoderA*>(1);
    ErrorRecord* err = CreateEncoder(&e, &c.In, &c.Out, nullptr);
    ASSERT_NE(err, nullptr) << c.Error;
    // The first record names the module that failed first.
    EXPECT_NE(std::string(err->Message).find(c.Error), std::string::npos) << err->Message << " / " << c.Error;
    EXPECT_EQ(e, nullptr);
    DeleteError(err);
  }
}

TEST(EncaEncoder, InformationDelayAndPaddingCycle) {
  struct TCase {
    float InRate, OutRate;
    int32_t Bitrate, Quality, Padding;
    int32_t Delay, CycleFrames, CycleBytes;
  } cases[] = {
      {44100, 44100, 128000, 3, 0, 1633, 1, 1},
      {48000, 48000, 128000, 3, 0, 1633, 1, 384},
      {44100, 44100, 100000, 3, 1, 1633, 4, 3 * 313 + 365},
      {44100, 44100, 100000, 3, 2, 1633, 4, 3 * 314 + 366},
      {44100, 44100, 128000, 3, 2, 1633, 1, 418},
      {48000, 44100, 128000, 0, 0, 1668, 1, 1},
  };
  for (const TCase& c : cases) {
    EncoderConfig* cfg = nullptr;
    ASSERT_EQ(CreateEncoderConfig(&cfg), nullptr);
    SetEncoderConfig(cfg, ECFG_QUALITY, &c.Quality);
    SetEncoderConfig(cfg, ECFG_PADDING, &c.Padding);
    if (c.InRate != c.OutRate) {
      const float bw = 24000;
      SetEncoderConfig(cfg, ECFG_BANDWIDTH, &bw);
    }
    const EncoderInputFormat in = Input(2, c.InRate);
    const EncoderOutputFormat out = Output(2, c.OutRate, c.Bitrate, EST_MIDSIDE);
    EncoderA* e = nullptr;
    ASSERT_EQ(EncoderMessage(CreateEncoder(&e, &in, &out, cfg)), "") << c.Bitrate;
    EncoderInfo info{};
    ASSERT_EQ(GetEncoderInfo(e, &info), nullptr);
    EXPECT_EQ(info.Delay, c.Delay) << c.InRate << " " << c.Bitrate;
    EXPECT_EQ(info.CycleFrames, c.CycleFrames) << c.Bitrate << " padding " << c.Padding;
    EXPECT_EQ(info.CycleBytes, c.CycleBytes) << c.Bitrate << " padding " << c.Padding;
    EXPECT_EQ(info.MinOutputSpace, 5500);
    EXPECT_GT(info.Bandwidth, 10000);
    DeleteEncoder(e);
    DeleteEncoderConfig(cfg);
  }
}

// Every table bit rate of the version on a route to each coding rate, in mono and in
// stereo, as the front end creates engine A (the format chosen by SelectEncoderFormat, then
// the coding rate): the refusals the tuning table and the MPEG-2.5 table give, and
// otherwise a stream that the verifier passes frame by frame at that bit rate and that our
// decoder takes in every frame.
TEST(EncaEncoder, EveryTableBitRateOnEveryRoute) {
  struct TRoute {
    float In, Out;
  } const routes[] = {{48000, 48000}, {48000, 44100}, {44100, 32000}, {44100, 24000}, {48000, 22050},
                      {44100, 16000}, {44100, 12000}, {48000, 11025}, {44100, 8000}};
  static const int32_t kbit[2][14] = {{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  int32_t coded = 0, refused = 0;
  for (const TRoute& r : routes)
    for (int32_t ch = 1; ch <= 2; ++ch) {
      // Six frames' worth of input after the encoder's delay.
      const std::vector<uint8_t> pcm = TestMusic(uint32_t(r.In), uint32_t(ch), (6 * 1152 + 2000) / double(r.Out), 7);
      for (const int32_t k : kbit[r.Out >= 32000 ? 0 : 1]) {
        const int32_t bitrate = k * 1000;
        SCOPED_TRACE(std::to_string(int(r.In)) + " -> " + std::to_string(int(r.Out)) + " Hz, " + std::to_string(ch) +
                     " ch, " + std::to_string(bitrate));
        EncoderConfig* cfg = nullptr;
        ASSERT_EQ(CreateEncoderConfig(&cfg), nullptr);
        const int32_t quality = r.In == r.Out ? 5 : 0;
        SetEncoderConfig(cfg, ECFG_QUALITY, &quality);
        const EncoderInputFormat in = Input(ch, r.In);
        EncoderOutputFormat out = Output(ch, r.Out, bitrate);
        EncoderA* e = nullptr;
        std::string err = EncoderMessage(SelectEncoderFormat(&in, &out, cfg));
        if (err.empty()) {
          out.SampleRate = r.Out;
          err = EncoderMessage(CreateEncoder(&e, &in, &out, cfg));
        }
        DeleteEncoderConfig(cfg);
        // Stereo below 24000 bit/s has no row in the tuning table; MPEG-2.5 ends at 64000.
        const char* refusal = ch == 2 && bitrate < 24000          ? "bitrate invalid for this mode"
                              : r.Out <= 12000 && bitrate > 64000 ? "bitrate too high"
                                                                  : nullptr;
        if (refusal) {
          EXPECT_NE(err.find(refusal), std::string::npos) << err;
          EXPECT_EQ(e, nullptr);
          ++refused;
          continue;
        }
        ASSERT_EQ(err, "");
        const std::vector<uint8_t> stream = Encode(e, pcm);
        DeleteEncoder(e);
        const TVerifyResult v = VerifyStream(
            stream, {uint32_t(r.Out), uint32_t(ch), false, false, false, false, 0, uint32_t(bitrate), 0, -1});
        EXPECT_TRUE(v.Ok()) << v.Error;
        EXPECT_GE(v.Frames, 6);
        size_t bad = 0;
        DecodeOurs(stream, &bad);
        EXPECT_EQ(bad, 0u);
        ++coded;
      }
    }
  EXPECT_EQ(coded, 204);
  EXPECT_EQ(refused, 48);
}

TEST(EncaEncoder, AdvanceStatesAndArguments) {
  const EncoderInputFormat in = Input(2, 44100);
  const EncoderOutputFormat out = Output(2, 44100, 128000, EST_MIDSIDE);
  EncoderA* e = nullptr;
  ASSERT_EQ(CreateEncoder(&e, &in, &out, nullptr), nullptr);
  const std::vector<uint8_t> pcm = TestMusic(44100, 2, 0.5);
  std::vector<uint8_t> buf(8192);
  int32_t c = -1, w = -1;
  // Nothing moves without a handle, with a null input of some length, a negative length,
  // or below 5500 bytes of room.
  EXPECT_EQ(EncoderMessage(AdvanceEncoder(nullptr, pcm.data(), 4096, buf.data(), 8192, &c, &w)),
            "invalid function parameter");
  EXPECT_EQ(c + w, 0);
  DeleteError(AdvanceEncoder(e, nullptr, 4096, buf.data(), 8192, &c, &w));
  EXPECT_EQ(c + w, 0);
  DeleteError(AdvanceEncoder(e, pcm.data(), -4, buf.data(), 8192, &c, &w));
  EXPECT_EQ(c + w, 0);
  EXPECT_EQ(AdvanceEncoder(e, pcm.data(), 4096, buf.data(), 5499, &c, &w), nullptr);
  EXPECT_EQ(c + w, 0);
  // Only whole sample frames are taken.
  EXPECT_EQ(AdvanceEncoder(e, pcm.data(), 4097 + 2, buf.data(), 8192, &c, &w), nullptr);
  EXPECT_EQ(c, 4096);
  std::vector<uint8_t> stream(buf.begin(), buf.begin() + w);
  const std::vector<uint8_t> rest(pcm.begin() + 4096, pcm.end());
  const std::vector<uint8_t> more = Encode(e, rest);
  stream.insert(stream.end(), more.begin(), more.end());
  // After the flush: a second flush and more input write nothing and take nothing.
  EXPECT_EQ(AdvanceEncoder(e, nullptr, 0, buf.data(), 8192, &c, &w), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(AdvanceEncoder(e, pcm.data(), 4096, buf.data(), 8192, &c, &w), nullptr);
  EXPECT_EQ(c + w, 0);
  TVerifyExpect ex;
  ex.Rate = 44100;
  ex.Channels = 2;
  ex.PaddingMode = 0;
  ex.Bitrate = 128000;
  const TVerifyResult v = VerifyStream(stream, ex);
  ASSERT_TRUE(v.Ok()) << v.Error;
  // The delay's worth of samples and one more frame follow the input, in whole frames.
  EXPECT_GE(v.Frames * 1152, int32_t(pcm.size() / 4) + 1633);
  DeleteEncoder(e);
}

TEST(EncaEncoder, HostileFloatSamplesAndSmallRooms) {
  const EncoderInputFormat in = Input(2, 44100, 0);
  const EncoderOutputFormat out = Output(2, 44100, 320000);
  std::vector<float> pcm(2 * 44100 / 2);
  std::mt19937 rng(4);
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          1e6f,
                          -1e6f,
                          1e30f,
                          -1e30f,
                          0.5f};
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 3000) % 2 ? values[rng() % 8] : 0.25f * std::sin(i * 0.01f);
  EncoderA* e = nullptr;
  ASSERT_EQ(CreateEncoder(&e, &in, &out, nullptr), nullptr);
  // The smallest room the engine accepts: frames wait in the multiplexer.
  const std::vector<uint8_t> stream = Encode(e, Floats(pcm), 7000, 5500);
  DeleteEncoder(e);
  TVerifyExpect ex;
  ex.Rate = 44100;
  ex.Channels = 2;
  ex.Bitrate = 320000;
  ex.StereoMode = 0;
  const TVerifyResult v = VerifyStream(stream, ex);
  ASSERT_TRUE(v.Ok()) << v.Error;
  EXPECT_EQ(v.MaxMainDataBegin, 0);
  size_t bad = 0;
  DecodeOurs(stream, &bad);
  EXPECT_EQ(bad, 0u);
}

TEST(EncaEncoder, SameBytesForTheSameInput) {
  const std::vector<uint8_t> pcm = TestMusic(48000, 2, 0.6, 3);
  auto once = [&](size_t piece) {
    EncoderConfig* cfg = nullptr;
    CreateEncoderConfig(&cfg);
    const int32_t q = 0;
    SetEncoderConfig(cfg, ECFG_QUALITY, &q);
    const EncoderInputFormat in = Input(2, 48000);
    const EncoderOutputFormat out = Output(2, 44100, 128000, EST_MIDSIDE);
    EncoderA* e = nullptr;
    EXPECT_EQ(CreateEncoder(&e, &in, &out, cfg), nullptr);
    const std::vector<uint8_t> s = Encode(e, pcm, piece);
    DeleteEncoder(e);
    DeleteEncoderConfig(cfg);
    return s;
  };
  const std::vector<uint8_t> a = once(8192);
  ASSERT_GT(a.size(), 10000u);
  EXPECT_EQ(once(8192), a);
  EXPECT_EQ(once(4), a);
  EXPECT_EQ(once(3000), a);
}

TEST(EncaEncoder, TimeStampsAsAncillaryData) {
  const EncoderInputFormat in = Input(1, 22050);
  EncoderOutputFormat out = Output(1, 22050, 64000);
  out.TimeStampInterval = 1;
  EncoderA* e = nullptr;
  ASSERT_EQ(CreateEncoder(&e, &in, &out, nullptr), nullptr);
  const std::vector<uint8_t> stream = Encode(e, TestMusic(22050, 1, 0.5));
  DeleteEncoder(e);
  TVerifyExpect ex;
  ex.Rate = 22050;
  ex.Channels = 1;
  ex.Bitrate = 64000;
  const TVerifyResult v = VerifyStream(stream, ex);
  ASSERT_TRUE(v.Ok()) << v.Error;
  // The stamps travel last to first: the byte 3 ends every frame's main data.
  int32_t threes = 0;
  for (size_t i = 0; i + 1 < stream.size(); ++i) threes += stream[i] == 2 && stream[i + 1] == 3;
  EXPECT_GE(threes, v.Frames / 2);
}

TEST(EncaEncoder, RegistryOpenedByTheCaller) {
  EncoderConfig* cfg = nullptr;
  CreateEncoderConfig(&cfg);
  const int32_t one = 1;
  SetEncoderConfig(cfg, ECFG_FOREIGN_REGISTRY, &one);
  const EncoderInputFormat in = Input(1, 44100);
  const EncoderOutputFormat out = Output(1, 44100, 128000);
  // Without a registry of its own thread the parameters cannot be set: the encoder is
  // still made with the defaults.
  ASSERT_EQ(PrmInit(), PRM_OK);
  ASSERT_EQ(PrmSetParam("itm", "0"), PRM_OK);
  EncoderA* e = nullptr;
  ASSERT_EQ(CreateEncoder(&e, &in, &out, cfg), nullptr);
  EXPECT_TRUE(PrmIsOpen()) << "the caller's registry stays open";
  PrmDone();
  const std::vector<uint8_t> s = Encode(e, TestMusic(44100, 1, 0.3));
  EXPECT_TRUE(VerifyStream(s, TVerifyExpect{44100, 1}).Ok());
  DeleteEncoder(e);
  DeleteEncoderConfig(cfg);
}

}  // namespace
