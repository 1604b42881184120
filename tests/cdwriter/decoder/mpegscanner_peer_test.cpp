// The MPEG file scanner on files made by lame, twolame, id3v2 and by the test itself:
// frame counts against ffprobe's, durations, bit rates, ID3v1 texts, the flags word, the
// abort mask, the resynchronisation limit, the frame limit and the file errors.
#include <iostream>

#include "DecoderTestSupport.h"
#include "decoder/MpegScanner.h"

using namespace DecoderTest;

namespace {

// Runs the MPEG file scanner on encoder output and on byte vectors the tests cut, join or build,
// then checks the summary it fills in. Each test gets a new scanner from SetUp, and TearDown
// deletes it. The tests write their input to a file and pass its path to Scan, which stores the
// result in FInfo. Every Scan replaces FInfo, so its expectations have to come before the next
// one. Frame counts are compared with ffprobe's; other values are worked out from frame sizes,
// sample rates and file lengths.
class ScannerPeer : public TPeerTest {
 protected:
  void SetUp() override {
    RequirePeers("lame twolame ffprobe sox id3v2");
    ASSERT_EQ(MpegScanner_New(&FScanner), 0);
  }
  void TearDown() override { MpegScanner_Delete(FScanner); }

  // FInfo is cleared first, so a value left by an earlier scan cannot satisfy an expectation. With
  // the defaults no change aborts the scan and the whole file is counted.
  int32_t Scan(const fs::path& File, int32_t AbortMask = 0, int32_t Resync = 0, int32_t Limit = 0) {
    FInfo = {};
    return MpegScanner_Scan(FScanner, File.c_str(), nullptr, nullptr, &FInfo, AbortMask, Resync, Limit);
  }
  // The output path is appended as the last argument, so Command has to end where the tool expects
  // its output name. A failed command is recorded, but the path is still returned.
  static fs::path Make(const std::string& Command, const std::string& Name) {
    const fs::path f = FFiles->Path(Name);
    EXPECT_TRUE(Shell(Command + " " + f.string())) << Command;
    return f;
  }
  // The frames ffprobe reads (as packets: its decoded frames leave out whole frames of
  // the encoder's end padding that a LAME tag announces).
  static int FfprobeFrames(const fs::path& File) {
    const fs::path out = FFiles->Path("frames.txt");
    EXPECT_TRUE(
        Shell("ffprobe -v error -count_packets -select_streams a -show_entries stream=nb_read_packets -of csv=p=0 " +
              File.string() + " > " + out.string()));
    // The count comes back through a text file that each call overwrites; atoi yields 0 if ffprobe
    // wrote nothing.
    const std::vector<uint8_t> t = ReadFileBytes(out);
    return std::atoi(std::string(t.begin(), t.end()).c_str());
  }
  static void Write(const fs::path& File, const std::vector<uint8_t>& Bytes) { WriteWholeFile(File, Bytes); }

  // Null until SetUp succeeds: GoogleTest calls TearDown even after a fatal failure in SetUp, so
  // the pointer needs a defined value.
  MpegScanner* FScanner = nullptr;
  MpegFileInfo FInfo = {};
};

// A Xing or Info frame at the head (ffprobe does not count it), whatever the CRC.
bool TagFrameFirst(const std::vector<uint8_t>& File) {
  // The ID3v2 header is ten bytes long, so a shorter file is not asked for a tag size. The 200
  // bytes required below cover the furthest read, which ends at at + 40.
  const size_t at = File.size() >= 10 ? MpegCodec_Id3v2Size(File.data()) : 0;
  MpegAudio::THeaderFields h;
  if (at + 200 > File.size() ||
      !MpegCodec_ValidHeader(
          uint32_t(File[at]) << 24 | uint32_t(File[at + 1]) << 16 | uint32_t(File[at + 2]) << 8 | File[at + 3], h))
    return false;
  // The tag follows the 4-byte header and the layer III side information: 4 + 32 = 36 or 4 + 17 =
  // 21 for MPEG-1 stereo and mono, 4 + 17 = 21 or 4 + 9 = 13 for the lower versions.
  const size_t tag = at + (h.Version == MpegAudio::mvMpeg1 ? (h.Mode == 3 ? 21 : 36) : (h.Mode == 3 ? 13 : 21));
  return std::memcmp(&File[tag], "Xing", 4) == 0 || std::memcmp(&File[tag], "Info", 4) == 0;
}

TEST_F(ScannerPeer, FramesAndDurationLikeFfprobe) {
  struct TCase {
    const char* Name;
    std::string Command;
    // Samples per channel in one frame: layer III drops to 576 at the rates below 32000 Hz, while
    // layer II keeps 1152 at 24000 Hz too.
    uint32_t Samples, Rate;
  } cases[] = {
      {"44k_cbr.mp3", "lame --quiet -b 128 " + FFiles->Source(44100).string(), 1152, 44100},
      {"44k_vbr_crc_tags.mp3", "lame --quiet -V 2 -p --add-id3v2 --tt T " + FFiles->Source(44100).string(), 1152,
       44100},
      {"48k_mono.mp3", "lame --quiet -b 96 -m m " + FFiles->Source(48000, 1).string(), 1152, 48000},
      {"22k_joint.mp3", "lame --quiet -b 64 " + FFiles->Source(22050).string(), 576, 22050},
      {"8k_stereo.mp3", "lame --quiet -b 16 -m s " + FFiles->Source(8000).string(), 576, 8000},
      {"32k_layer2.mp2", "twolame --quiet -b 192 " + FFiles->Source(32000).string(), 1152, 32000},
      {"24k_layer2_mono.mp2", "twolame --quiet -m m -b 64 " + FFiles->Source(24000, 1).string(), 1152, 24000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path f = Make(c.Command, c.Name);
    ASSERT_EQ(Scan(f, 40), 0);
    // The scanner counts a Xing or Info frame like any other, so one is added to ffprobe's count
    // when the file starts with one.
    const int32_t expected = FfprobeFrames(f) + (TagFrameFirst(ReadFileBytes(f)) ? 1 : 0);
    EXPECT_EQ(FInfo.Frames, expected);
    const double own = double(FInfo.Frames) * c.Samples * 1000.0 / c.Rate;
    // The tolerance is one frame plus a millisecond, about 27 ms at 44100 Hz.
    EXPECT_NEAR(FInfo.Duration, own, c.Samples * 1000.0 / c.Rate + 1);
    EXPECT_EQ(FInfo.SampleRate, int32_t(c.Rate));
    std::cout << "  " << c.Name << ": " << FInfo.Frames << " frames, " << FInfo.Duration << " ms, " << FInfo.BitRate
              << " bit/s, flags " << std::hex << FInfo.Flags << std::dec << "\n";
  }
}

// Exactly 100 frames of constant bit rate, cut by the test at frame boundaries.
TEST_F(ScannerPeer, HundredFramesOfConstantBitRate) {
  // The -t option keeps lame from writing its Xing or Info frame, so the first frame is ordinary
  // audio.
  std::vector<uint8_t> file =
      ReadFileBytes(Make("lame --quiet -t -b 128 " + FFiles->Source(44100).string(), "cbr.mp3"));
  const std::vector<size_t> at = FrameOffsets(file);
  ASSERT_GT(at.size(), 100u);
  // Offset 100 is where the 101st frame starts; cutting there leaves frames 0 to 99 whole.
  file.resize(at[100]);
  const fs::path cut = FFiles->Path("cut100.mp3");
  Write(cut, file);
  ASSERT_EQ(Scan(cut), 0);
  EXPECT_EQ(FInfo.Frames, 100);
  // 100 * 1152 / 44100 s is 2612.2 ms, cut to whole milliseconds.
  EXPECT_EQ(FInfo.Duration, 2612);
  EXPECT_EQ(FInfo.BitRate, 128000);
  EXPECT_EQ(FInfo.Level, 1);
  EXPECT_EQ(FInfo.Layer, 3);
  EXPECT_EQ(FInfo.Mode, 1);
  EXPECT_EQ(FInfo.Channels, 2);
  EXPECT_EQ(FInfo.Flags, 0);
  EXPECT_EQ(FInfo.Title, nullptr);
  // A callback sees every frame and may stop the scan.
  struct TSeen {
    std::vector<MpegFrameRecord> Frames;
  } seen;
  ASSERT_EQ(MpegScanner_Scan(
                FScanner, cut.c_str(),
                [](void* User, const MpegFrameRecord* R) {
                  // The lambda captures nothing so that it converts to a plain function pointer;
                  // the vector arrives through User. The record is stored before the stop is
                  // requested, hence ten records against nine counted frames.
                  auto* s = static_cast<TSeen*>(User);
                  s->Frames.push_back(*R);
                  return s->Frames.size() == 10 ? 1 : 0;
                },
                &seen, &FInfo, 0, 0, 0),
            0);
  ASSERT_EQ(seen.Frames.size(), 10u);
  EXPECT_EQ(FInfo.Frames, 9) << "the frame that stopped the scan is not counted";
  EXPECT_EQ(seen.Frames[3].Index, 3);
  EXPECT_EQ(seen.Frames[3].BitRate, 128000);
  EXPECT_EQ(seen.Frames[3].Samples, 1152);
  EXPECT_EQ(size_t(seen.Frames[0].Position), at[1] + 4) << "after the first frame's look-ahead";
  EXPECT_EQ(size_t(seen.Frames[3].Position), at[4]) << "in sync: after the body";
  // A frame limit: the duration from the size and the first frame's bit rate.
  ASSERT_EQ(Scan(cut, 0, 0, 10), 0);
  EXPECT_EQ(FInfo.Frames, 10);
  // 128000 bit/s is 16000 bytes a second. The ten frames read last only 261 ms, yet the duration
  // covers the whole file.
  EXPECT_EQ(FInfo.Duration, int32_t(double(file.size()) / 16000.0 * 1000.0));
}

TEST_F(ScannerPeer, VariableBitRateAndTags) {
  const fs::path vbr = Make("lame --quiet -V 2 " + FFiles->Source(44100).string(), "vbr.mp3");
  ASSERT_TRUE(
      Shell("LANG=C.UTF-8 id3v2 -1 -t 'Abcd                          ' -a 'Käthe' -A Album -y 1999 -c Note -g 17 " +
            vbr.string()));
  ASSERT_EQ(Scan(vbr), 0);
  // Only this bit is tested, since other flags may be set as well.
  EXPECT_TRUE(FInfo.Flags & msBitRate);
  EXPECT_EQ(FInfo.Flags & msId3v1, msId3v1);
  const std::vector<uint8_t> file = ReadFileBytes(vbr);
  const double seconds = FInfo.Frames * 1152 / 44100.0;
  // The 128 bytes of the ID3v1 tag are not audio and stay out of the average.
  EXPECT_NEAR(FInfo.BitRate, double(file.size() - 128) * 8 / seconds, 2.0);
  EXPECT_EQ(FInfo.Level, 1);
  ASSERT_NE(FInfo.Title, nullptr);
  // The spaces that pad the title are trimmed.
  EXPECT_STREQ(FInfo.Title, "Abcd");
  EXPECT_STREQ(FInfo.Artist, "K\xC3\xA4the");
  EXPECT_STREQ(FInfo.Album, "Album");
  EXPECT_STREQ(FInfo.Year, "1999");
  EXPECT_STREQ(FInfo.Comment, "Note");
  EXPECT_EQ(FInfo.Genre, 17);
  // With a frame limit the Xing header gives duration and bit rate.
  ASSERT_EQ(Scan(vbr, 0, 0, 5), 0);
  // Five frames would last about 130 ms, so a value near the full length cannot come from counting
  // them.
  EXPECT_NEAR(FInfo.Duration, seconds * 1000, 30);
  EXPECT_GT(FInfo.BitRate, 64000);
}

TEST_F(ScannerPeer, ChangesAbortsAndErrors) {
  const fs::path a = Make("lame --quiet -t -b 128 " + FFiles->Source(44100).string(), "a.mp3");
  const fs::path b = Make("lame --quiet -t -b 128 -m m " + FFiles->Source(48000, 1).string(), "b.mp3");
  const fs::path c = Make("twolame --quiet -b 128 " + FFiles->Source(44100).string(), "c.mp2");
  std::vector<uint8_t> ab = ReadFileBytes(a), tail = ReadFileBytes(b);
  ab.insert(ab.end(), tail.begin(), tail.end());
  const fs::path both = FFiles->Path("ab.mp3");
  Write(both, ab);
  EXPECT_EQ(Scan(both, 40), msAborted) << "abort mask 40: the sample rate changed";
  ASSERT_EQ(Scan(both), 0);
  // An exact match: both parts are MPEG-1 layer III at 128 kbit/s, so neither the layer nor the
  // bit-rate flag may appear.
  EXPECT_EQ(FInfo.Flags, msSampleRate | msMode);
  // A property that changes within the file is reported as -1, while the unchanged ones below keep
  // their value.
  EXPECT_EQ(FInfo.SampleRate, -1);
  EXPECT_EQ(FInfo.Mode, -1);
  EXPECT_EQ(FInfo.Channels, -1);
  EXPECT_EQ(FInfo.Level, 1);
  EXPECT_EQ(FInfo.BitRate, 128000);
  std::vector<uint8_t> ac = ReadFileBytes(a), layer2 = ReadFileBytes(c);
  ac.insert(ac.end(), layer2.begin(), layer2.end());
  Write(both, ac);
  ASSERT_EQ(Scan(both), 0);
  EXPECT_TRUE(FInfo.Flags & msLayer);
  EXPECT_EQ(FInfo.Layer, -1);
  EXPECT_GT(FInfo.BitRate, 0) << "varying: the size over the time";

  // Garbage first: a resynchronisation limit of 1 finds no header.
  std::vector<uint8_t> g = {1, 2, 3, 4, 5};
  std::vector<uint8_t> body = ReadFileBytes(a);
  g.insert(g.end(), body.begin(), body.end());
  Write(both, g);
  EXPECT_EQ(Scan(both, 0, 1), msNoSync);
  EXPECT_EQ(Scan(both, 0, 2), msNoSync);
  // Five stray bytes precede the first header: a limit of 8 gets past them, 1 and 2 do not.
  ASSERT_EQ(Scan(both, 0, 8), 0);
  EXPECT_GT(FInfo.Frames, 100);

  // Tags alone, tiny files, a tag larger than its file.
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } cases[] = {{"empty", {}},
               {"one byte", {0xFF}},
               {"three bytes", {0xFF, 0xFB, 0x90}},
               {"ID3v2 claiming 256 MiB", {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 1, 2, 3}}};
  // A file without frames is no error: the scan succeeds with a count of 0. In the last case four
  // size bytes of 7F, seven bits each, claim 2^28 - 1 bytes in a file of 13.
  for (const TCase& t : cases) {
    Write(both, t.Bytes);
    EXPECT_EQ(Scan(both), 0) << t.Name;
    EXPECT_EQ(FInfo.Frames, 0) << t.Name;
    EXPECT_EQ(FInfo.Layer, -1) << t.Name;
  }
  std::vector<uint8_t> tag(128, 0);
  // The title starts right after the three letters TAG and the genre is the last byte; the zeros
  // between them end the title and leave the other texts empty.
  std::memcpy(tag.data(), "TAGTitle", 8);
  tag[127] = 12;
  Write(both, tag);
  ASSERT_EQ(Scan(both), 0);
  EXPECT_EQ(FInfo.Frames, 0);
  // With no frame to take them from, the stream properties are -1, the same value as for varying
  // ones.
  EXPECT_EQ(FInfo.Level, -1);
  EXPECT_EQ(FInfo.SampleRate, -1);
  EXPECT_EQ(FInfo.BitRate, -1);
  EXPECT_STREQ(FInfo.Title, "Title");
  EXPECT_STREQ(FInfo.Artist, "");
  EXPECT_EQ(FInfo.Genre, 12);
  EXPECT_EQ(FInfo.Flags, msId3v1);

  EXPECT_EQ(Scan(FFiles->Path("missing.mp3")), msNotFound);
  // The path goes through a regular file as if it were a folder, so opening fails for another
  // reason than a missing name and gives a different code.
  EXPECT_EQ(Scan(a / "not-a-folder"), msCannotOpen);
}

}  // namespace
