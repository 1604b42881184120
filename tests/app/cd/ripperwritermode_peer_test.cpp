// The ripper window in writer mode on the simulated recorder: the recorder list, the disc
// status and buttons, the disc-format choice of a new list, and an appendable data disc
// whose last session is imported while the status timer keeps ticking.
#include "RipperTestSupport.h"
#include "WriterRunSupport.h"
#include "aspi/SimDrives.h"
#include "base/Clock.h"
#include "cd/WriterSelect.h"

using namespace rippertest;

class RipperWriterMode : public TRipperTest {
 protected:
  void SetUp() override {
    TRipperTest::SetUp();
    AddDrive("W", {{"Kind", "recorder"}, {"Vendor", "DRENNIC"}, {"Product", "CRD-BP1900P"}, {"Letter", "F"}});
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
  }
  // The window made in writer mode, its devices activated as the CD panel's first show does.
  void MakeWriter() {
    AppSettings.CDAMode = rmWriter;
    MakeRipper();
    Ripper->SetRunUI(&Answers);
    Ripper->ActivateDevices();
    Ripper->Timer2Timer(nullptr);
    Ripper->Timer1->SetEnabled(false);
  }
  void Add(const std::string& File) {
    TAudioFileInfo info;
    InitFileInfo(info);
    ReadFileInfo(File, info);
    info.FileName = File;
    List->Items()->Add(FileInfoToListLine(info));
  }
  writertest::TRunAnswers Answers;
};

TEST_F(RipperWriterMode, StatusButtonsAndTheFormatOfANewList) {
  MakeWriter();
  ASSERT_EQ(Combo->Items()->Count(), 1);
  EXPECT_EQ(Combo->Items()->Strings(0), "<F:>   DRENNIC - CRD-BP1900P");
  ASSERT_TRUE(Ripper->SelectedRecorder());
  Ripper->UpdateDiscStatus();
  EXPECT_EQ(Status->Caption(), LoadLangStr(6745));
  EXPECT_FALSE(Copy->Enabled()) << "an empty list writes nothing";
  EXPECT_FALSE(Encode->Enabled()) << "a CD-R cannot be erased";
  const std::string wav = Path("a.wav");
  ASSERT_EQ(Shell("sox -D -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3 pinknoise vol 0.5 2>&1"), "");
  Add(wav);
  Ripper->UpdateDiscUsage();
  Ripper->UpdateDiscStatus();
  EXPECT_TRUE(Copy->Enabled());
  EXPECT_TRUE(CDDBButton->Enabled());
  // 3 s and the 2-second lead: 5 s of 74 minutes.
  EXPECT_EQ(Ripper->DiscUsagePercent(), AudioUsagePercent(5000));

  // A new list asks for the format: the data disc is chosen by a click on its button.
  TWriterFormatSelection* shown = nullptr;
  auto find = [&] {
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (auto* d = dynamic_cast<TWriterFormatSelection*>(Screen->Forms(i)); d && d->Visible()) shown = d;
  };
  vcltest::TScript script;
  script.Steps = {[&] {
                    find();
                    ASSERT_TRUE(shown);
                    EXPECT_TRUE(shown->GetAudioCD());
                    vcltest::QueueChildClick(shown->Handle(), shown->radioDataCD->Handle(), 5, 5);
                  },
                  [&] {
                    EXPECT_FALSE(shown->GetAudioCD());
                    EXPECT_TRUE(shown->radioDataCD->Checked());
                    vcltest::QueueChildClick(shown->Handle(), shown->btnOK->Handle(), 10, 10);
                  }};
  Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
  ASSERT_TRUE(Ripper->NewWriterList());
  EXPECT_TRUE(shown);
  EXPECT_EQ(AppSettings.CDWDiscMode, 0);
  EXPECT_EQ(List->Items()->Count(), 0);
}

TEST_F(RipperWriterMode, AnAppendableDiscHasItsSessionImported) {
  AppSettings.CDWDiscMode = 0;
  AppSettings.CDWMultiSession = true;
  AppSettings.CDWEject = false;
  AppSettings.CDWImportSession = false;
  WriteWholeFile(Path("first.txt"), std::string(300000, 'f'));
  MakeWriter();
  Add(Path("first.txt"));
  TVirtualClock clock;
  Ripper->WriteCD();
  ASSERT_FALSE(Answers.Shown.empty());
  ASSERT_EQ(Answers.Shown.back(), "plain " + LoadLangStr(6007));
  // The disc stays appendable: its session is imported while the status timer ticks.
  AppSettings.CDWImportSession = true;
  List->Items()->Clear();
  Ripper->Timer1->SetEnabled(true);
  Ripper->UpdateDiscStatus();
  EXPECT_GE(Ripper->ImportedBytes(), 300000);
  EXPECT_EQ(Ripper->DiscUsagePercent(), DataUsagePercent(Ripper->ImportedBytes()));
  EXPECT_FALSE(Ripper->Runner()->Running());
  // The second session is merged with the first: the statistics show three columns.
  WriteWholeFile(Path("second.txt"), "second\n");
  Add(Path("second.txt"));
  Answers.Shown.clear();
  Ripper->WriteCD();
  EXPECT_EQ(Answers.Shown, (std::vector<std::string>{"data statistics 1 1 2", "plain " + LoadLangStr(6007)}));
}
