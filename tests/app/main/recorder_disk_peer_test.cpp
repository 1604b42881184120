// The record panel recording the mix onto a record folder on a small disk of its own: when
// the disk fills, message 77 is shown, the recording stops, and the take so far is kept
// whole (a complete wave file of every second recorded) and offered in the save dialog.
#include <filesystem>

#include "RecorderTestSupport.h"
#include "TestChild.h"
#include "titles/Localize.h"

namespace {

class RecorderDisk : public maintest::RecorderFixture {
 protected:
  void PrepareSound() override { UseFileDevice(2); }
  bool Save(std::string& Name) override {
    Name = Answer;
    return true;
  }
  std::string Answer;
};

TEST_F(RecorderDisk, AFullDiskKeepsTheTakeSoFarAndOffersIt) {
  namespace fs = std::filesystem;
  if (TestChildRole() == "disk") {
    // The record folder is a file system of 1 MiB: about six seconds of CD audio.
    const std::string Disk = TestChildFolder();
    ASSERT_LE(fs::space(Disk).capacity, 1u << 20);
    RecordPath = Disk;
    Answer = Disk + "/take.wav";
    SetList(0, {Line(Title("a.wav", 20, 440))});
    ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
    ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
    Run(300);
    Form->Desk->Recorder->RecordClick(nullptr);
    Run(12000);
    EXPECT_FALSE(Form->Desk->Recorder->RecordingOn) << "the full disk stopped the recording";
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.front(), LoadLangStr(77));
    ASSERT_EQ(Dialogs.size(), 1u) << "the take is offered";
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Disk)) Names.push_back(E.path().filename());
    EXPECT_EQ(Names, std::vector<std::string>{"take.wav"}) << "saved, and no temporary take left";
    const soundtest::TWave Take = soundtest::ReadWave(Answer);
    EXPECT_EQ(Take.Channels, 2);
    EXPECT_EQ(Take.Rate, 44100);
    EXPECT_GT(Take.Frames(), 44100 * 4) << "the seconds recorded before the disk filled";
    EXPECT_LT(Take.Frames(), 44100 * 6);
    EXPECT_EQ(Take.RiffSize + 8, Take.FileSize) << "a complete wave file";
    return;
  }
  fs::create_directories(FFolder / "disk");
  EXPECT_EQ(WaitTestChild(StartTestChild("disk", FFolder / "disk", 1 << 20)), 0);
}

}  // namespace
