// A bounded, seeded fuzz of the decoder's readers: random bytes and mutations of streams
// made by twolame and lame, opened, described, read and sought on both layer III roads;
// the seek-table and ID3v1 readers on random and cut files; a mapped file cut short while
// it is read. Nothing may crash, hang or read outside its buffers (the address sanitizer
// runs this).
#include <random>

#include "MpegTestSupport.h"
#include "mpeg/MMMPEG.h"
#include "mpeg/dll/QuilletDLL.h"

namespace {

using namespace MpegTest;

void UseCodec(bool Use) {
  static const std::string name = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = Use ? name : "NoSuchCodec.dll";
}

// Opens, describes, reads and seeks the file; every answer must be a code of the table.
void Exercise(const std::string& Name, std::mt19937& Rng) {
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  const int32_t open = MpegOpenFile(h, Name);
  ASSERT_TRUE(open == 0 || open == MPEG_ERR_NOHEADER || open == MPEG_ERR_NOTFOUND) << open;
  TMpegStreamInfo info;
  MpegGetInfo(h, info);
  uint8_t tag[128];
  MpegReadID3v1(h, tag);
  if (open == 0 && MpegStart(h) == 0) {
    std::vector<uint8_t> buf(5000);
    for (int i = 0; i < 400 && !MpegIsEOF(h); ++i) {
      const int32_t n = MpegRead(h, buf.data(), int32_t(Rng() % buf.size()) + 1);
      ASSERT_TRUE(n >= 0 || n == MPEG_ERR_READ) << n;
      if (n < 0) break;
      if (Rng() % 16 == 0) MpegSeek(h, int32_t(Rng() % 64) - 8);
    }
    MpegStop(h);
  }
  MpegFree(h);
}

TEST(MpegFuzz, RandomAndMutatedStreams) {
  TFolder dir;
  std::vector<std::vector<uint8_t>> seeds;
  const fs::path wav = Signal(dir, 44100, 2, 0.5);
  for (const char* cmd : {"twolame --quiet -b 128 -p", "twolame --quiet -b 48 -m m", "lame --quiet -b 128",
                          "lame --quiet -V 5", "lame --quiet --resample 22.05 -b 32 -p"}) {
    const fs::path out = dir / "seed";
    ASSERT_TRUE(Shell(std::string(cmd) + " " + wav.string() + " " + out.string())) << cmd;
    seeds.push_back(ReadFileBytes(out));
  }
  std::mt19937 rng(20240611);
  const fs::path f = dir / "fuzz.mp3";
  for (bool codec : {true, false}) {
    UseCodec(codec);
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> data;
      if (round % 10 == 0) {
        data.resize(rng() % 20000);
        for (uint8_t& b : data) b = uint8_t(rng());
      } else {
        data = seeds[size_t(rng()) % seeds.size()];
        const int edits = 1 + int(rng() % 40);
        for (int e = 0; e < edits && !data.empty(); ++e) {
          const size_t at = rng() % data.size();
          switch (rng() % 4) {
            case 0: data[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: data[at] = uint8_t(rng()); break;
            case 2:
              data.erase(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + rng() % 64)));
              break;
            default: data.insert(data.begin() + long(at), size_t(rng() % 64), uint8_t(rng())); break;
          }
        }
        if (round % 7 == 0) data.resize(rng() % (data.size() + 1));  // cut anywhere
      }
      WriteWholeFile(f, data);
      SCOPED_TRACE(testing::Message() << (codec ? "codec" : "own") << " round " << round << ", " << data.size()
                                      << " bytes");
      Exercise(f.string(), rng);
    }
  }
  UseCodec(true);
}

// Seek tables that are short, odd, zero or absurd, beside a VBR stream; ID3v1 searches
// in files of fewer than 131 bytes.
TEST(MpegFuzz, SeekTablesAndSmallFiles) {
  TFolder dir;
  const fs::path mp3 = dir / "v.mp3", scn = dir / "v.scn";
  ASSERT_TRUE(Shell("lame --quiet -V 5 " + Signal(dir, 44100, 2, 0.5).string() + " " + mp3.string()));
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> t(rng() % 300);
    for (uint8_t& b : t) b = uint8_t(rng() % 4 == 0 ? 0 : rng());
    WriteWholeFile(scn, t);
    Exercise(mp3.string(), rng);
  }
  for (size_t n : {0u, 1u, 3u, 4u, 100u, 130u, 131u}) {
    std::vector<uint8_t> small(n, 'T');
    if (n >= 4) small[0] = 0xFF, small[1] = 0xFB, small[2] = 0x90;
    WriteWholeFile(dir / "small.mp3", small);
    Exercise((dir / "small.mp3").string(), rng);
  }
}

// Another program cuts the file short while it is read through its mapping.
TEST(MpegFuzz, MappedFileCutWhileRead) {
  TFolder dir;
  const fs::path mp3 = dir / "cut.mp2";
  ASSERT_TRUE(Shell("twolame --quiet -b 192 " + Signal(dir, 44100, 2, 2).string() + " " + mp3.string()));
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, mp3.string()), 0);
  ASSERT_EQ(MpegStart(h), 0);
  std::vector<uint8_t> buf(4608);
  ASSERT_GT(MpegRead(h, buf.data(), int32_t(buf.size())), 0);
  fs::resize_file(mp3, 3000);
  int32_t reads = 0;
  for (; reads < 200 && !MpegIsEOF(h); ++reads) ASSERT_GE(MpegRead(h, buf.data(), int32_t(buf.size())), 0);
  EXPECT_TRUE(MpegIsEOF(h)) << "the cut file ends early, without a fault";
  MpegFree(h);
}

}  // namespace
