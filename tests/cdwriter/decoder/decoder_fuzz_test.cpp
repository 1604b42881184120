// Bounded fuzz with fixed seeds, run under the address and undefined-behaviour sanitizers:
// streams of lame, twolame and the test's layer I encoder, mutated (bits flipped, bytes cut,
// inserted, dropped and repeated, side information overwritten), decoded through the
// streaming and the static input with random settings; the same files scanned; and byte
// arrays read as property arrays. Every answer must be one of the documented codes,
// every write must stay inside its buffer, and every stream must come to an end.
#include <random>

#include "../../comps/mpeg/Layer1Encoder.h"
#include "DecoderTestSupport.h"
#include "decoder/MpegScanner.h"

using namespace DecoderTest;

namespace {

// Feeds damaged MPEG streams and damaged property arrays to the decoder, the file scanner and the
// array reader, and fails on an unexpected answer, a write past a buffer or a stream that does not
// end. The fixture encodes eight seed streams once for the suite; a test has Mutate damage a copy
// of one and hands it to Exercise or to the scanner. One generator with a fixed seed supplies a
// test's damage and settings alike, so adding or moving a draw changes the rounds after it. The
// property array test needs no seeds and stands outside the fixture.
class DecoderFuzz : public TPeerTest {
 protected:
  static void SetUpTestSuite() {
    // The base call makes FFiles, which the paths below need. Returning early after it leaves
    // FSeeds empty, and SetUp then skips each test.
    TPeerTest::SetUpTestSuite();
    if (!HavePeers("lame twolame sox")) return;
    const fs::path src = FFiles->Path("src.wav");
    Shell("sox -R -n -r 44100 -c 2 -b 16 " + src.string() +
          " synth 1 sine 100-15000 pinknoise gain -6 : synth 0.05 whitenoise gain -2 : synth 0.4 sine 440");
    const std::string s = src.string();
    for (const std::string& cmd :
         {"lame --quiet -b 128 " + s, "lame --quiet -V 4 -m s -p " + s, "lame --quiet --resample 22.05 -b 32 " + s,
          "lame --quiet --resample 8 -b 16 -m m " + s, "twolame --quiet -b 192 " + s,
          "twolame --quiet -m m -b 64 " + s}) {
      const fs::path out = FFiles->Path("seed" + std::to_string(FSeeds.size()));
      if (Shell(cmd + " " + out.string())) FSeeds.push_back(ReadFileBytes(out));
    }
    std::vector<int16_t> pcm(44100);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(12000 * std::sin(double(i) * 0.07));
    FSeeds.push_back(Layer1Enc::Encode(pcm, {44100, 10, 1, 2, true}));
    FSeeds.push_back(Layer1Enc::Encode(pcm, {22050, 8, 3, 0, false}));
  }
  static void TearDownTestSuite() {
    TPeerTest::TearDownTestSuite();
    // FSeeds is static and outlives the suite: without this, a repeated run in one process would
    // append eight more seeds to the old ones.
    FSeeds.clear();
  }
  void SetUp() override {
    if (FSeeds.size() < 8) GTEST_SKIP() << "lame, twolame or sox is missing: run scripts/setup";
  }
  static inline std::vector<std::vector<uint8_t>> FSeeds;
};

// Takes the stream by value, so the seed stays whole for later rounds, and makes 1 to 12 edits in
// turn, each working on the result of the one before. The result may be empty.
std::vector<uint8_t> Mutate(std::mt19937& rng, std::vector<uint8_t> s) {
  const int edits = 1 + int(rng() % 12);
  // A cut at 0 empties the stream; the loop must stop there, because the next position is drawn
  // modulo the size.
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const size_t at = rng() % s.size();
    switch (rng() % 7) {
      case 0:  // bits
        for (int i = 0; i < 8; ++i) s[(at + rng() % 64) % s.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:  // a cut
        s.resize(at);
        break;
      case 2: {  // random bytes in
        std::vector<uint8_t> junk(rng() % 700);
        for (uint8_t& b : junk) b = uint8_t(rng());
        s.insert(s.begin() + long(at), junk.begin(), junk.end());
        break;
      }
      case 3:  // bytes out
        // The end is held to the size: with 100 bytes left after the position and a draw of 800,
        // only those 100 go.
        s.erase(s.begin() + long(at), s.begin() + long(std::min(s.size(), at + rng() % 900)));
        break;
      case 4: {  // a piece again
        const size_t n = std::min(s.size() - at, size_t(rng() % 3000));
        // The piece is copied out first, since inserting a vector's own range into itself is not
        // allowed.
        std::vector<uint8_t> piece(s.begin() + long(at), s.begin() + long(at + n));
        s.insert(s.begin() + long(rng() % s.size()), piece.begin(), piece.end());
        break;
      }
      case 5:  // side information and header bits of many frames, by the sync pattern
        // The bound of 40 keeps the write inside: the furthest byte touched is i + 4 + 35 = i +
        // 39. About one sync match in three gets one random byte behind its four header bytes.
        for (size_t i = at; i + 40 < s.size() && i < at + 20000; ++i)
          if (s[i] == 0xFF && (s[i + 1] & 0xE0) == 0xE0 && rng() % 3 == 0) s[i + 4 + rng() % 36] = uint8_t(rng());
        break;
      default:  // a sync-looking word
        if (at + 4 <= s.size()) {
          s[at] = 0xFF;
          // With the 0xFF before it, the OR sets the eleven sync bits and leaves the other five
          // random. The fourth byte keeps its old value.
          s[at + 1] = uint8_t(0xE0 | rng());
          s[at + 2] = uint8_t(rng());
        }
    }
  }
  return s;
}

bool Known(int32_t r) { return r == decOk || r == decBadFrame || r == decNeedData || r == decEndOfInput; }

// Decodes into a buffer with a guard after the 4608 bytes.
void Exercise(std::mt19937& rng, const std::vector<uint8_t>& In, bool Streaming) {
  TSettings settings;
  // The draws run from -1 to 4 for the channels and from -1 to 3 for the downsampling, so negative
  // settings are tried too.
  settings.ChannelMode = int32_t(rng() % 6) - 1;
  settings.Downsample = int32_t(rng() % 5) - 1;
  int8_t eq[64];
  for (int8_t& v : eq) v = int8_t(rng());
  if (rng() % 3 == 0) settings.Equalizer = eq;
  TDecoder d(settings);
  const TRegisteredBlock block(In);
  ASSERT_EQ(Decoder_InputNew(d.D, Streaming ? "" : block.InputName.c_str(), -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(d.D), decOk);
  // 4608 bytes hold 1152 samples of two channels at two bytes each. The 64 bytes of 0xA5 behind
  // them must still be there after each decode.
  std::vector<uint8_t> buffer(4608 + 64, 0xA5);
  size_t fed = 0;
  bool ended = false;
  // The step limit turns an endless decode into a failure: ended stays false and the last check
  // reports it.
  for (size_t step = 0; step < In.size() * 2 + 10000 && !ended; ++step) {
    // Only the static input is moved. The fraction reaches 999 / 900 = 1.11, so targets beyond the
    // end occur as well.
    if (rng() % 50 == 0 && !Streaming) Decoder_SeekFraction(d.D, float(rng() % 1000) / 900.0f);
    const int32_t r = Decoder_Decode(d.D, buffer.data());
    ASSERT_TRUE(Known(r)) << r;
    const FrameInfo& f = d.D->Frame;
    if (r == decOk) {
      ASSERT_LE(f.SamplesPerChannel * f.Channels * 2, 4608);
    }
    for (size_t i = 4608; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "written past the frame";
    if (r == decNeedData) {
      // Asking for more is the normal end of a streaming input once all bytes are fed. A static
      // input has its whole block from the start, so the same answer fails the assertion.
      if (!Streaming || fed >= In.size()) {
        ended = Streaming;
        ASSERT_TRUE(Streaming);
        continue;
      }
      const size_t n = std::min(In.size() - fed, size_t(1 + rng() % 5000));
      const int32_t taken = Decoder_InputSendMessage(d.D, miAppend, const_cast<uint8_t*>(In.data() + fed), int32_t(n));
      ASSERT_GE(taken, 0);
      // Advances by what was taken, not by what was offered, so the rest of a partial append is
      // offered again later.
      fed += size_t(taken);
    }
    if (r == decEndOfInput) ended = true;
  }
  EXPECT_TRUE(ended) << "the stream never ended";
}

TEST_F(DecoderFuzz, MutatedStreams) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 96; ++round) {
    SCOPED_TRACE(round);
    const std::vector<uint8_t> s = Mutate(rng, FSeeds[size_t(round) % FSeeds.size()]);
    Exercise(rng, s, round % 2 == 0);
    // A failed ASSERT in Exercise leaves only Exercise, so the test has to look for it and stop by
    // itself.
    if (HasFatalFailure()) return;
  }
  // Random bytes alone.
  std::vector<uint8_t> noise(20000);
  for (uint8_t& b : noise) b = uint8_t(rng());
  Exercise(rng, noise, true);
  Exercise(rng, noise, false);
}

TEST_F(DecoderFuzz, ScannedFiles) {
  std::mt19937 rng(77);
  // One scanner serves all 60 rounds, so anything a damaged file leaves in it meets the next scan.
  MpegScanner* scanner = nullptr;
  ASSERT_EQ(MpegScanner_New(&scanner), 0);
  const fs::path file = FFiles->Path("fuzz.mp3");
  for (int round = 0; round < 60; ++round) {
    WriteWholeFile(file, Mutate(rng, FSeeds[size_t(round) % FSeeds.size()]));
    MpegFileInfo info = {};
    int stop = int(rng() % 400);
    // Answers 1 when the counter reaches zero: a stop of 3 ends at the third record, while 0 goes
    // straight to -1 and lets the scan run through. The counter travels through User because a
    // lambda used as a function pointer cannot capture.
    const MpegScanCallback countdown = [](void* User, const MpegFrameRecord*) {
      return --*static_cast<int*>(User) == 0 ? 1 : 0;
    };
    const int32_t r =
        MpegScanner_Scan(scanner, file.c_str(), rng() % 2 ? nullptr : countdown, &stop, &info, int32_t(rng() % 512),
                         int32_t(rng() % 4 ? 0 : rng() % 3000), int32_t(rng() % 3 ? 0 : rng() % 50));
    ASSERT_TRUE(r == 0 || r == msAborted || r == msNoSync || r == msReadError) << r;
    ASSERT_GE(info.Frames, 0);
    ASSERT_GE(info.Duration, 0);
  }
  MpegScanner_Delete(scanner);
}

TEST(PropertyArrayFuzz, RandomAndMutatedBytes) {
  std::mt19937 rng(5);
  PropertyStore* store = nullptr;
  ASSERT_EQ(PropertyStore_New(&store), decOk);
  PropertyStore_SetInt(store, "mpeg/level", 1);
  PropertyStore_SetString(store, "title", "a title of some length");
  PropertyStore_SetInt(store, "x", -7);
  PropertyArray* a = nullptr;
  ASSERT_EQ(PropertyStore_ToArray(store, &a), decOk);
  std::vector<uint8_t> good(size_t(PropertyArray_SerializedSize(a)));
  ASSERT_EQ(PropertyArray_Serialize(a, good.data()), int32_t(good.size()));
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    if (round % 4 == 0) {
      bytes.resize(rng() % 200);
      for (uint8_t& b : bytes) b = uint8_t(rng());
    } else {
      // The limit is drawn again on each pass: the first pass always runs, and a fifth never does,
      // since the limit is at most 4.
      for (int i = 0; i < 1 + int(rng() % 4); ++i) bytes[rng() % bytes.size()] = uint8_t(rng());
      bytes.resize(rng() % 3 ? bytes.size() : rng() % (bytes.size() + 1));
    }
    const size_t scratch = rng() % 400;
    // Whole 64-bit words keep the memory aligned and leave 57 to 64 guard bytes: a scratch of 399
    // gives 57 words, 456 bytes, 57 of them behind the scratch.
    std::vector<uint64_t> memory(scratch / 8 + 8, 0x3C3C3C3C3C3C3C3CULL);
    PropertyArray out = {};
    const int32_t r = PropertyArray_Deserialize(&out, bytes.data(), bytes.size(), memory.data(), scratch);
    // Damage may go unnoticed, so success is allowed too; the answer is then the number of bytes
    // used, at least 4 and at most those given.
    ASSERT_TRUE(r == decInvalidArgument || (r >= 4 && size_t(r) <= bytes.size())) << r;
    const auto* raw = reinterpret_cast<const uint8_t*>(memory.data());
    for (size_t i = scratch; i < memory.size() * 8; ++i) ASSERT_EQ(raw[i], 0x3C) << "round " << round;
    for (int32_t i = 0; r > 0 && i < out.Count; ++i) ASSERT_NE(out.Entries[i].Name, nullptr);
  }
  PropertyStore_Delete(store);
}

}  // namespace
