// The cue sheet written for an analysed disc's image as cd-info and libcue read it.
#include <libcue.h>

#include <regex>

#include "AnalysisTestSupport.h"
#include "base/Clock.h"
#include "layout/DiscAnalysis.h"

namespace {

class DiscAnalysisPeer : public drivetest::TDriveTest {};

TEST_F(DiscAnalysisPeer, TheWrittenSheetReadByThePeers) {
  TVirtualClock clock;
  analysistest::MakeDisc(FFolder);
  AddDrive("R", {{"Disc", Path("disc.cue")}});
  Start();
  std::unique_ptr<TOwnedLayout> layout;
  auto r = Make<CDRomDevice>("R");
  ASSERT_EQ(drivetest::Raised([&] { layout = AnalyseDisc(*r, 4, cmSearchedIndexes, true, true, true); }), 1);
  // cd-info finds the image by the sheet's name.
  std::filesystem::create_hard_link(Path("disc.bin"), Path("copy.bin"));
  ASSERT_EQ(WriteCueSheet(*layout->Layout, Path("copy.cue"), "copy.bin", ""), 1);
  const std::string cue = ReadWholeFile(Path("copy.cue"));
  // cd-info: the simulated disc's TOC, less the data track's generated pregap, which
  // cd-info's image reader does not count.
  const std::string shown =
      layoutfiles::Shell("cd-info --no-header --no-device-info --no-cddb --cue-file '" + Path("copy.cue") + "' 2>&1");
  const struct {
    int Track;
    int32_t Start;
    const char* Type;
  } toc[] = {{1, 0, "audio"}, {2, 900, "audio"}, {3, 1650, "audio"}, {4, analysistest::DataStart - 225, "data"}};
  for (const auto& t : toc) {
    const std::regex line("\\n\\s*" + std::to_string(t.Track) + ": \\d\\d:\\d\\d:\\d\\d\\s+0*" +
                          std::to_string(t.Start) + " " + t.Type);
    EXPECT_TRUE(std::regex_search(shown, line)) << t.Track << "\n" << shown << cue;
  }
  EXPECT_TRUE(std::regex_search(
      shown, std::regex("170: \\d\\d:\\d\\d:\\d\\d\\s+0*" + std::to_string(analysistest::LeadOut - 225) + " leadout")))
      << shown;
  EXPECT_NE(shown.find("Media Catalog Number (MCN): 0731452345678"), std::string::npos) << shown;
  // libcue: every analysed point at its place in the image.
  Cd* cd = cue_parse_string(cue.c_str());
  ASSERT_NE(cd, nullptr) << cue;
  ASSERT_EQ(cd_get_ntrack(cd), 4);
  const DiscLayout& L = *layout->Layout;
  int checked = 0;
  for (int i = 0; i < L.CuePointCount - 1; ++i) {
    const CuePoint& p = L.CuePoints[i];
    if (p.Track == 1 && p.Index == 0) continue;  // the lead-in pregap is not in the image
    const Track* t = cd_get_track(cd, p.Track);
    // The data track's generated pregap lies outside the image.
    const int32_t inImage = CuePointAddress(p) - (p.Track == 4 && p.Index >= 1 ? 225 : 0);
    if (p.Track == 4 && p.Index == 0) {
      EXPECT_EQ(track_get_zero_pre(t), 225);  // PREGAP 00:03:00
      continue;
    }
    EXPECT_EQ(track_get_index(t, p.Index), inImage) << p.Track << "." << p.Index << "\n" << cue;
    ++checked;
  }
  EXPECT_EQ(checked, 7);
  cd_delete(cd);
}

}  // namespace
