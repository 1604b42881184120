// A mixed-mode disc (audio, then a data track behind a two-part pregap) compiled from its
// cue sheet and recorded disc-at-once: the recorded disc keeps the data track's mode, as
// cd-info and bchunk read the image.
#include <regex>

#include "AnalysisTestSupport.h"
#include "RecordingTestSupport.h"
#include "base/Clock.h"
#include "layout/CueSheet.h"

namespace {

using namespace recordingtest;

class MixedDiscPeer : public TRecordingTest {};

TEST_F(MixedDiscPeer, DataAfterAudioKeepsItsMode) {
  TVirtualClock clock;
  analysistest::MakeDisc(FFolder);
  AddRecorder("W");
  Start();
  std::unique_ptr<CueSheet> sheet;
  ASSERT_EQ(drivetest::Raised([&] { sheet = CompileCueSheetFile(Path("disc.cue"), false); }), 1);
  // The data track's pregap: its first part in the audio form before it.
  const TrackInfo& data = sheet->Layout->Disc->Tracks[3];
  ASSERT_EQ(data.FirstPartLength, 75u);
  ASSERT_EQ(data.Pregap, 150u);
  auto w = Writer("W");
  DAORecord record{};
  record.Layout = sheet->Layout;
  record.Files = sheet->Files;
  record.FileCount = sheet->FileCount;
  ASSERT_EQ(drivetest::Raised([&] { w->RecordDiscAtOnce(record); }), 1);
  const std::string image = ImageOf("W");
  const std::string cue = ReadWholeFile(image + ".cue");
  EXPECT_NE(cue.find("TRACK 04 MODE1/2352"), std::string::npos) << cue;
  const std::string shown =
      layoutfiles::Shell("cd-info --no-header --no-device-info --no-cddb --cue-file '" + image + ".cue' 2>&1");
  EXPECT_NE(shown.find("CD-ROM Mixed"), std::string::npos) << shown;
  EXPECT_TRUE(std::regex_search(
      shown, std::regex("  4: \\d\\d:\\d\\d:\\d\\d\\s+0*" + std::to_string(analysistest::DataStart) + " data")))
      << shown;
  // bchunk gives the data track's 2048-byte blocks back.
  std::filesystem::create_directories(Path("out"));
  int code = 0;
  const std::string out =
      layoutfiles::Shell("cd '" + Path("out") + "' && bchunk '" + image + ".bin' '" + image + ".cue' back 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  const std::string back = ReadWholeFile(Path("out/back04.iso"));
  EXPECT_EQ(back.size(), 600u * 2048) << out;
  EXPECT_TRUE(back == layoutfiles::Noise(600 * 2048, 6));
}

}  // namespace
