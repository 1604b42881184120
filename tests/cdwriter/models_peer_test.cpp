// The MMC model classes end to end on the simulated drive, found by the scan under the
// product ids of their models: a recorder of raw disc-at-once only, a plain MMC
// recorder, and readers of three command variants. The recorded images are read back
// by bchunk, compared with cmp and shown by cd-info.
#include <filesystem>
#include <regex>

#include "ModelTestSupport.h"
#include "base/Clock.h"

namespace {

using namespace modeltest;
using namespace recordingtest;
using cdtest::Shell;
using drivetest::Raised;

class ModelsPeer : public TModelTest {
 protected:
  // Two audio tracks from sox, one file each.
  std::unique_ptr<layouttest::TLayout> TwoAudioTracks(std::vector<std::string>& Sources) {
    std::vector<layouttest::TTrackSpec> tracks(2);
    for (int i = 0; i < 2; ++i) {
      const std::string audio =
          cdtest::MakeAudio(FFolder, "s" + std::to_string(i), 2.0 + i, i ? "sine 440" : "pinknoise");
      Sources.push_back(Path("s" + std::to_string(i) + ".raw"));
      WriteWholeFile(Sources.back(), audio);
      tracks[i].FileName = Sources.back();
      tracks[i].Length = uint32_t(audio.size() / 2352);
    }
    tracks[1].Pregap = 150;
    return layouttest::Compile(tracks);
  }
  // bchunk's WAV tracks of an image compared with their sources by cmp, and the TOC as
  // cd-info shows it.
  void ExpectImage(const std::string& Drive, const std::vector<std::string>& Sources, const DiscLayout& Layout) {
    const std::string image = ImageOf(Drive);
    const std::string out = Path("out-" + Drive);
    std::filesystem::create_directories(out);
    int code = 0;
    const std::string split =
        Shell("cd '" + out + "' && bchunk -w '" + image + ".bin' '" + image + ".cue' back 2>&1", &code);
    ASSERT_EQ(code, 0) << split;
    for (size_t i = 0; i < Sources.size(); ++i) {
      const auto size = std::filesystem::file_size(Sources[i]);
      const std::string wav = out + "/back0" + std::to_string(i + 1) + ".wav";
      const std::string compared =
          Shell("cmp -n " + std::to_string(size) + " -i 44:0 '" + wav + "' '" + Sources[i] + "' 2>&1", &code);
      EXPECT_EQ(code, 0) << "track " << i + 1 << ": " << compared;
    }
    const std::string shown = Shell("cd-info --no-device-info --no-cddb --cue-file " + image + ".cue 2>&1");
    for (int i = 0; i < Layout.CuePointCount - 1; ++i) {
      const CuePoint& p = Layout.CuePoints[i];
      if (p.Index != 1) continue;
      char line[64];
      std::snprintf(line, sizeof(line), "%3d: \\d\\d:\\d\\d:\\d\\d  0*%d audio", p.Track, CuePointAddress(p));
      EXPECT_TRUE(std::regex_search(shown, std::regex(line))) << line << "\n" << shown;
    }
  }
};

TEST_F(ModelsPeer, RawOnlyAndPlainMmcRecorders) {
  TVirtualClock clock;
  AddRecorder("R", {{"Product", "CR-4804TE"}});    // 0802: raw disc-at-once only
  AddRecorder("P", {{"Product", "CRD-BP1900P"}});  // 0F0B: the cue sheet
  Start();
  std::vector<std::string> sources;
  auto layout = TwoAudioTracks(sources);

  auto* raw = dynamic_cast<TMmcRecorder*>(Found("R"));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->ModelId(), 0x0802);
  DAORecord record = layout->Record();
  record.Options.Progress = 0;
  ASSERT_EQ(Raised([&] { raw->RecordDiscAtOnce(record); }), 1);
  EXPECT_EQ(raw->WriteMode, wmRaw);  // raw, although the options did not ask for it
  EXPECT_EQ(record.Options.RawDiscAtOnce, 1);
  ExpectImage("R", sources, *layout->Layout);

  auto* plain = dynamic_cast<TMmcRecorder*>(Found("P"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->ModelId(), 0x0F0B);
  DAORecord cue = layout->Record();
  cue.Options.Progress = 0;
  ASSERT_EQ(Raised([&] { plain->RecordDiscAtOnce(cue); }), 1);
  EXPECT_EQ(plain->WriteMode, wmDiscAtOnce);
  ExpectImage("P", sources, *layout->Layout);
  EXPECT_TRUE(ReadWholeFile(ImageOf("R") + ".bin") == ReadWholeFile(ImageOf("P") + ".bin"));
}

TEST_F(ModelsPeer, ReadersOfThreeVariants) {
  const std::string first = cdtest::MakeAudio(FFolder, "t1", 2.0), second = cdtest::MakeAudio(FFolder, "t2", 1.0);
  WriteWholeFile(Path("disc.bin"), first + second);
  WriteWholeFile(Path("disc.cue"),
                 "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n");
  struct {
    const char* Name;
    const char* Product;
    uint16_t Model;
    const char* Read;  // the audio read command
  } readers[] = {{"M", "DVD-ROM SD-M1201", 0x202E, "BE"},
                 {"A", "CD-ROM UCR-415", 0x2001, "D8"},
                 {"C", "CD-ROM CR-503", 0x2003, "D4"}};
  for (auto& r : readers) AddDrive(r.Name, {{"Product", r.Product}, {"Disc", Path("disc.cue")}});
  Start();
  const uint32_t blocks = uint32_t(second.size() / 2352);
  for (auto& r : readers) {
    SCOPED_TRACE(r.Name);
    auto* d = dynamic_cast<CDRomDevice*>(Found(r.Name));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ModelId(), r.Model);
    ASSERT_EQ(d->WaitUntilReady(30), 1);
    // CD-DA needs no read parameters (and an MMC drive refuses the old vendor pages).
    ASSERT_EQ(d->SetReadParameters(rtAudio, 2352, true), 1);
    std::string read(second.size(), '\0');
    // Track 2 starts at 00:02:00, address 150, in transfers the size of the library's.
    for (uint32_t done = 0; done < blocks;) {
      const uint32_t n = std::min<uint32_t>(27, blocks - done);
      ASSERT_EQ(d->ReadAudioBlocks(&read[done * 2352], 2352, n, int32_t(150 + done), true), 1);
      done += n;
    }
    EXPECT_TRUE(read == second);
    bool sent = false;
    for (auto& cdb : aspi::FindSimDrive(r.Name)->CommandLog()) sent |= cdb[0] == std::stoul(r.Read, nullptr, 16);
    EXPECT_TRUE(sent) << r.Read;
  }
}

}  // namespace
