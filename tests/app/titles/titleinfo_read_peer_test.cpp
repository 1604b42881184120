// Title information of files made by sox and lame, against ffprobe's durations.
#include <gtest/gtest.h>

#include <cmath>

#include "AppTestSupport.h"
#include "rtl/Classes.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"

namespace {

using apptest::Output;
using apptest::Quote;

// Reads the title information of real files and compares it with what outside tools say of them.
// Sox makes one wave file, lame encodes it in several ways, and ffprobe gives the duration to
// expect. SetUp clears the tempo list and the file name settings, which are shared by the whole
// program, so that no earlier test can colour a title.
class TitleReadPeer : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    BPMListClear();
    FileNameSettings() = TFileNameSettings();
  }
  // ffprobe prints seconds; if it prints nothing, atof gives 0 and the length check of the caller
  // fails.
  double ProbeMs(const std::string& File) {
    return std::atof(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(File)).c_str()) *
           1000;
  }
};

TEST_F(TitleReadPeer, WaveAndMpegFiles) {
  std::string wav = Path("Band - Tune (Club Mix).wav");
  ASSERT_EQ(apptest::Run("sox -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 3.3 sine 440 2>/dev/null"), 0);
  struct {
    const char* Name;
    std::string Options;
    const char* Type;
    int32_t BitRate;
    const char* Title;
  } cases[] = {
      {"Band - Tune (Club Mix).wav", "", "WAV", 0, "Tune"},
      {"cbr.mp3", "-b 128", "MP3", 128, "cbr"},
      {"vbr.mp3", "-V 4", "MP3", 0, "vbr"},
      {"tagged.mp3", "-b 192 --tt 'Tagged Song' --ta 'Some Band' --tn 4 --tg Rock", "MP3", 192, "Tagged Song"},
  };
  // The wave file has no lame options and is read as it is; it is also the source of the other
  // three, so it must exist before the loop.
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string file = Path(c.Name);
    if (!c.Options.empty()) {
      ASSERT_EQ(apptest::Run("lame --quiet " + c.Options + " " + Quote(wav) + " " + Quote(file)), 0);
    }
    TAudioFileInfo info;
    ASSERT_TRUE(ReadFileInfo(file, info));
    EXPECT_EQ(info.FileType, c.Type);
    EXPECT_EQ(info.Title, c.Title);
    // One MPEG frame of 1152 samples lasts 26.1 ms at 44100 Hz, so lengths may differ by about 27
    // ms.
    EXPECT_NEAR(info.Length, ProbeMs(file), 1152 * 1000.0 / 44100 + 1) << "within one frame";
    if (std::string(c.Type) == "MP3") {
      EXPECT_EQ(info.Layer, 3);
      // A variable bit rate is reported as 0.
      EXPECT_EQ(info.BitRate, c.BitRate);
    }
  }
  TAudioFileInfo tagged;
  ASSERT_TRUE(ReadFileInfo(Path("tagged.mp3"), tagged));
  EXPECT_EQ(tagged.Artist, "Some Band");
  EXPECT_EQ(tagged.Track, 4);
  EXPECT_EQ(tagged.Genre, "Rock");
  TAudioFileInfo wave;
  ASSERT_TRUE(ReadFileInfo(wav, wave));
  EXPECT_EQ(wave.Artist, "Band");
  EXPECT_EQ(wave.Version, "Club Mix");
  TStringList list;
  EXPECT_TRUE(AddFileToList(wav, &list));
  EXPECT_FALSE(AddFileToList(wav, &list)) << "a path already listed is not added again";
  EXPECT_FALSE(AddFileToList(Path("none.mp3"), &list));
}

}  // namespace
