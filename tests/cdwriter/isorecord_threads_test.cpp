// Data discs recorded on the fly on the simulated recorder: the track holds exactly the
// image file made at the same address, in mode 1 and in mode 2 form 1, with and without
// the read-ahead cache (the cache's thread makes this a threads test); a disc too small.
#include "IsoTestSupport.h"
#include "RecordingTestSupport.h"
#include "base/Clock.h"

namespace {

using drivetest::Raised;

class IsoRecord : public recordingtest::TRecordingTest {
 protected:
  // Fixed dates: the recording and the image file give the same bytes.
  static ISOParametersEx FixedParameters() {
    ISOParametersEx p = isotest::Parameters(0, true);
    p.DateMode = 2;
    p.FixedDate = isotest::Date(2003, 4, 5, 6, 7, 8);
    p.UseCreation = p.UseModification = 1;
    p.Creation = p.Modification = p.FixedDate;
    return p;
  }
  // The user data of the recorded track's sectors.
  std::string RecordedData(uint32_t Sectors, bool Mode2) {
    const std::string bin = ReadWholeFile(ImageOf("W") + ".bin");
    std::string data;
    for (uint32_t i = 0; i < Sectors && (i + 1) * 2352 <= bin.size(); ++i)
      data += bin.substr(size_t(i) * 2352 + (Mode2 ? 24 : 16), 2048);
    return data;
  }
};

TEST_F(IsoRecord, TheTrackIsTheImage) {
  isotest::MakeSourceFolder(Path("src"), 3 << 20);
  for (const bool mode2 : {false, true}) {
    for (const bool cache : {false, true}) {
      SCOPED_TRACE(std::string(mode2 ? "mode 2" : "mode 1") + (cache ? " through the cache" : ""));
      TVirtualClock clock;
      std::filesystem::remove_all(Path("data"));
      AddRecorder("W");
      Start();
      auto w = Writer("W");
      CacheSettings().Enabled = cache;
      const ISOParametersEx p = FixedParameters();
      auto reference = isotest::TreeOf(Path("src"));
      ASSERT_EQ(Raised([&] { WriteImageFile(*reference, p, 0, Path("ref.iso"), false, true); }), 1);
      const std::string image = ReadWholeFile(Path("ref.iso"));
      auto tree = isotest::TreeOf(Path("src"));
      WriteOptions o{};
      o.Progress = 1;
      o.SpeedIndex = 2;
      o.CloseSession = 1;
      o.MultiSession = 1;
      recordingtest::RecordingEvents().clear();
      ASSERT_EQ(Raised([&] { RecordCDFSDisc(*w, *tree, p, &o, mode2); }), 1);
      EXPECT_TRUE(RecordedData(uint32_t(image.size() / 2048), mode2) == image);
      const std::string cue = ReadWholeFile(ImageOf("W") + ".cue");
      EXPECT_NE(cue.find(mode2 ? "MODE2/2352" : "MODE1/2352"), std::string::npos) << cue;
      EXPECT_NE(cue.find("REM APPENDABLE"), std::string::npos) << cue;
      // The events of the generation: 32 with its blocks, batches of 33, 34.
      std::vector<int32_t> seq;
      uint32_t blocks = 0;
      for (const auto& e : recordingtest::RecordingEvents())
        if (e.Event >= 32 && e.Event <= 34) {
          if (e.Event == 33) blocks += uint32_t(e.Value0);
          if (seq.empty() || seq.back() != e.Event) seq.push_back(e.Event);
        }
      EXPECT_EQ(seq, (std::vector<int32_t>{32, 33, 34}));
      EXPECT_EQ(blocks, image.size() / 2048);
      ASPIShutdown();
      CacheSettings().Enabled = 0;
    }
  }
}

TEST_F(IsoRecord, ShortImagesArePaddedAndLargeOnesRefused) {
  TVirtualClock clock;
  WriteWholeFile(Path("small/a.txt"), "a");
  isotest::Sparse(Path("large/b.bin"), 1 << 20);
  AddRecorder("W", {{"Capacity", "00:04:00"}});
  Start();
  auto w = Writer("W");
  // The disc holds 150 blocks: a 533-block image does not fit, and nothing is written.
  auto large = isotest::TreeOf(Path("large"));
  WriteOptions o{};
  EXPECT_EQ(Raised([&] { RecordCDFSDisc(*w, *large, FixedParameters(), &o, false); }), -128);
  EXPECT_TRUE(Writes("W").empty());
  ASPIShutdown();
  // A short image gets its track padded to 300 blocks.
  AddRecorder("V");
  Start();
  auto v = Make<CDWriter>("V", 4, 0x0E01);
  auto small = isotest::TreeOf(Path("small"));
  ASSERT_EQ(Raised([&] { RecordCDFSDisc(*v, *small, FixedParameters(), &o, false); }), 1);
  uint32_t written = 0;
  for (auto& [address, count] : Writes("V")) written += count;
  EXPECT_EQ(written, 300u);
}

}  // namespace
