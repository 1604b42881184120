// The MPEG format class: acceptance by extension, then by content; what it tells of a
// file; and the component in a chain (silence while paused, loops, the channel choice
// that cannot change while the decoder runs).
#include "MpegTestSupport.h"
#include "mpeg/MMMPEG.h"

namespace {

using namespace MpegTest;

// The folder is created on first use and shared by the tests of this file, so streams made by one
// test can be found by another.
TFolder& Dir() {
  static TFolder d;
  return d;
}

// Encodes the test signal with lame only if no file of that name exists yet. The name alone is the
// key: a second call with the same Name but other Lame options returns the first file, so each set
// of options needs its own name.
fs::path Stream(const std::string& Name, const std::string& Lame) {
  const fs::path out = Dir() / Name;
  if (!fs::exists(out)) {
    // EXPECT rather than ASSERT, because a gtest ASSERT can only stand in a function returning
    // void; a failed encode still returns the path.
    EXPECT_TRUE(Shell("lame --quiet " + Lame + " " + Signal(Dir(), 44100, 2, 1).string() + " " + out.string()));
  }
  return out;
}

TEST(MpegFileClass, ExtensionFirstThenContent) {
  const fs::path mp3 = Stream("a.mp3", "-b 128");
  const std::vector<uint8_t> data = ReadFileBytes(mp3);
  struct TCase {
    const char* Name;
    bool Mpeg;  // content
    // Content decides for a missing or unknown extension (d, e.atx), while .ogg and .wav are
    // refused even with MPEG data inside. A matching extension is not enough either: h.mp3 holds
    // only filler.
    bool Accepted;
  } cases[] = {{"b.MP3", true, true},  {"c.mp2", true, true},  {"d", true, true},      {"e.atx", true, true},
               {"f.ogg", true, false}, {"g.wav", true, false}, {"h.mp3", false, false}};
  for (const TCase& c : cases) {
    const fs::path f = Dir() / c.Name;
    WriteWholeFile(f, c.Mpeg ? data : std::vector<uint8_t>(data.size(), 0x11));
    EXPECT_EQ(TMMMPEGFile::CanOpenFile(f.string(), nullptr, nullptr, 0), c.Accepted) << c.Name;
  }
  EXPECT_EQ(TMMMPEGFile::GetFileType(), ftMpeg);
  EXPECT_EQ(FindAudioFileClass(ftMpeg), FileClassOf<TMMMPEGFile>()) << "registered at start-up";
}

TEST(MpegFileClass, FileInformation) {
  TVIRurerFileInfo info;
  ASSERT_TRUE(TMMMPEGFile::GetFileInfo(Stream("vbr.mp3", "-V 2 --tt Song --ta Band --tn 3").string(), info, false,
                                       nullptr, nullptr, 0));
  EXPECT_EQ(info.FileType, ftMpeg);
  EXPECT_EQ(info.Layer, 3);
  EXPECT_EQ(info.BitRate, 0) << "VBR";
  // 1152 samples per frame at 44100 Hz: 1152 / 44100 * 1000 = 26.12245 ms.
  EXPECT_NEAR(info.FrameMs(), 26.12245, 1e-5);
  EXPECT_NEAR(info.Length, 1000, 120) << "one second, with the encoder's delay and padding";
  EXPECT_EQ(info.Tag.Title, "Song");
  EXPECT_EQ(info.Tag.Artist, "Band");
  EXPECT_EQ(info.Tag.Track, 3);
  EXPECT_FALSE(TMMMPEGFile::GetFileInfo((Dir() / "none.mp3").string(), info, false, nullptr, nullptr, 0));
}

// H keeps a raw pointer into Buf, so Buf must not be resized and the object must not be copied
// while H is in use. 4608 bytes are one stereo frame (1152 samples * 2 channels * 2 bytes), so a
// buffer takes three.
struct TChainFile {
  TMMMPEGFile File{nullptr};
  std::vector<uint8_t> Buf = std::vector<uint8_t>(4608 * 3);
  TMMWaveHdr H{};
  TChainFile() {
    H.lpData = reinterpret_cast<LPSTR>(Buf.data());
    H.dwBufferLength = DWORD(Buf.size());
  }
  bool Pull() {
    bool more = false;
    // The 0x55 pattern makes bytes that BufferLoad leaves untouched differ from real silence.
    std::fill(Buf.begin(), Buf.end(), 0x55);
    File.BufferLoad(&H, more);
    return more;
  }
};

TEST(MpegFileClass, InAChain) {
  const fs::path mp3 = Stream("chain.mp3", "-b 128");
  const std::vector<int16_t> title = Decode(mp3.string());

  TChainFile c;
  c.File.SetFileName(mp3.string());
  ASSERT_NE(c.File.PWaveFormat(), nullptr);
  EXPECT_EQ(c.File.PWaveFormat()->nChannels, 2);
  c.File.Opened();
  // Opened but not started: silence over the whole buffer.
  EXPECT_TRUE(c.Pull());
  EXPECT_EQ(c.H.dwBytesRecorded, c.Buf.size());
  EXPECT_EQ(c.Buf, std::vector<uint8_t>(c.Buf.size(), 0));
  // The channel choice cannot change while the decoder runs.
  try {
    c.File.SetChannelMode(cmLeft);
    ADD_FAILURE() << "no exception";
  } catch (const EMMMpegError& e) {
    EXPECT_EQ(e.Message(), "Change to property while device was open");
  }
  // Started and asked to loop twice: the title three times, then the end.
  c.File.Started();
  c.H.LoopRequest = -1;
  c.H.LoopCount = 2;
  c.H.LoopsLeft = 2;
  std::vector<int16_t> got;
  // Three passes of about one second need around 40 pulls, so the limit only stops a chain that
  // never reports its end.
  for (int guard = 0; guard < 1000; ++guard) {
    const bool more = c.Pull();
    const int16_t* s = reinterpret_cast<const int16_t*>(c.Buf.data());
    // Only the recorded bytes count, two per sample, since the last buffer may be partly filled.
    got.insert(got.end(), s, s + c.H.dwBytesRecorded / 2);
    if (!more) break;
  }
  c.File.Closed();
  // The size is asserted first because std::equal below would otherwise read past the end of got.
  ASSERT_EQ(got.size(), 3 * title.size());
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(std::equal(title.begin(), title.end(), got.begin() + long(k * title.size()))) << "pass " << k;
  // Must come after Closed, as the same call threw while the decoder was open.
  c.File.SetChannelMode(cmLeft);
  ASSERT_NE(c.File.Mpeg()->WaveFormat(), nullptr);
  EXPECT_EQ(c.File.Mpeg()->WaveFormat()->nChannels, 1) << "stopped, the choice changes the format";
}

}  // namespace
