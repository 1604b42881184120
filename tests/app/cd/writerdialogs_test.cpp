// The recording's dialogs: the statistics in one or three columns, the audio figures, and
// the CD-Text and volume label edits of at most 80 characters read back on OK.
#include <gtest/gtest.h>

#include "cd/RipperRuns.h"
#include "cd/WriterCDText.h"
#include "cd/WriterDiscName.h"
#include "cd/WriterSum.h"
#include "core/MMUtils.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

using vcltest::Pump;

// Fills the recording's dialogs on a headless presentation and checks their captions, their
// columns and the text they return. The statistics window is filled by one call and then read
// directly through its labels. The edit dialogs hold the test until they are closed, so a script
// hung on Application->OnIdle beforehand types and clicks while their loop runs. What the user
// entered comes back through the strings passed to the call.
class WriterDialogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("headless")); }
  void TearDown() override {
    // The handler points at a script that was a local of the finished test, so it is taken off
    // before messages are pumped.
    Application->OnIdle = nullptr;
    Pump();
  }
};

TEST_F(WriterDialogs, DataStatisticsInOneOrThreeColumns) {
  // The third value, 3, 4 and 7, lands in row 2 of its column, which lets the checks tell the
  // columns apart.
  const TDirTreeTotals imported{1, 1, 3, 3000, 6144}, hardDisk{2, 2, 4, 2048 * 1024, 2048 * 1026},
      merged{3, 2, 7, 2050 * 1024, 2048 * 1030};
  {
    TWriterSumary d(nullptr);
    // Null for the imported and hard disk totals selects the single column, which holds the merged
    // figures under the hard disk's heading.
    d.ShowDataTotals(nullptr, nullptr, &merged);
    EXPECT_EQ(d.Caption(), "Directory/File Statistics");
    EXPECT_EQ(d.lblText[0]->Caption(), "Number of Directories");
    EXPECT_EQ(d.lblText[4]->Caption(), "Required Disc Space");
    EXPECT_FALSE(d.lblImported->Visible());
    EXPECT_FALSE(d.lblMerged->Visible());
    EXPECT_TRUE(d.lblHardDisk->Visible());
    EXPECT_EQ(d.lblHardDisk->Caption(), "Harddisk");
    EXPECT_EQ(d.lblHardDisk->Left(), d.lblImp[0]->Left()) << "the head moves to the first column";
    EXPECT_EQ(d.lblMergedV[0]->Left(), d.lblImp[0]->Left());
    for (int i = 0; i < 5; ++i) {
      EXPECT_FALSE(d.lblImp[i]->Visible());
      EXPECT_FALSE(d.lblHD[i]->Visible());
      EXPECT_TRUE(d.lblMergedV[i]->Visible());
    }
    EXPECT_EQ(d.lblMergedV[0]->Caption(), "3");
    EXPECT_EQ(d.lblMergedV[2]->Caption(), "7");
    // Row 3 is a size and goes through SizeToStr, unlike the plain counts above.
    EXPECT_EQ(d.lblMergedV[3]->Caption(), SizeToStr(2050 * 1024));
  }
  // A new window starts with its columns in their own places, not where the single column moved
  // them.
  TWriterSumary d(nullptr);
  d.ShowDataTotals(&imported, &hardDisk, &merged);
  EXPECT_TRUE(d.lblImported->Visible());
  EXPECT_EQ(d.lblImported->Caption(), "Imported");
  EXPECT_EQ(d.lblMerged->Caption(), "Merged");
  EXPECT_EQ(d.lblImp[2]->Caption(), "3");
  EXPECT_EQ(d.lblHD[2]->Caption(), "4");
  EXPECT_EQ(d.lblMergedV[2]->Caption(), "7");
  EXPECT_LT(d.lblImp[0]->Left(), d.lblHD[0]->Left());
  EXPECT_LT(d.lblHD[0]->Left(), d.lblMergedV[0]->Left());
}

TEST_F(WriterDialogs, AudioStatistics) {
  TWriterSumary d(nullptr);
  // The second, third and last arguments are read back from rows 1, 2 and 4 of the merged column;
  // the running time is text and is shown as given.
  d.ShowAudioTotals(2, 5, 7, 50 * 1024 * 1024, "42:10:05");
  EXPECT_EQ(d.Caption(), "Recording Information");
  EXPECT_EQ(d.lblText[1]->Caption(), "Number of Tracks");
  EXPECT_EQ(d.lblText[4]->Caption(), "Disc Running Time");
  EXPECT_EQ(d.lblHardDisk->Caption(), "Harddisk");
  EXPECT_EQ(d.lblMergedV[1]->Caption(), "5");
  EXPECT_EQ(d.lblMergedV[2]->Caption(), "7");
  EXPECT_EQ(d.lblMergedV[4]->Caption(), "42:10:05");
  EXPECT_EQ(d.btnContinue->Caption(), "Continue");
  EXPECT_EQ(d.btnCancel->ModalResult(), mrCancel);
}

TEST_F(WriterDialogs, TheEditsTakeEightyCharactersAndComeBackOnOK) {
  TWriterDialogs ui(nullptr);
  // The starting marks differ from what is expected, so a string the dialog left alone would fail.
  std::string artist = "?", title = "?", label = "?";
  vcltest::TScript script;
  // Sends keystrokes, so the edit's limit applies as it does to a user's typing. The focus is set
  // first because the keys are meant for that edit.
  auto typeInto = [](TEdit* Edit, int Count) {
    Edit->SetFocus();
    for (int i = 0; i < Count; ++i) vcltest::KeyStroke(Edit->Handle(), 'X', "x");
  };
  // Presses and releases the mouse five pixels inside the button, in the form's coordinates.
  auto clickOK = [](TForm* Form, TButton* OK) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, OK->Left() + 5, OK->Top() + 5);
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, OK->Left() + 5, OK->Top() + 5);
    // The click was handled here: a message wakes the dialog's loop to see its result.
    PostMessage(Form->Handle(), WM_NULL, 0, 0);
  };
  script.Steps = {[&] {
    TWriterCDTextInfo* d = nullptr;
    // The dialog is made inside ui.CDText, so the script has no pointer to it and looks it up
    // among the screen's forms.
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (auto* f = dynamic_cast<TWriterCDTextInfo*>(Screen->Forms(i))) d = f;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption(), "CD-Text Recording Information");
    EXPECT_EQ(d->lblArtist->Caption(), "&Artist");
    EXPECT_EQ(d->lblTitle->Caption(), "&Title");
    typeInto(d->editArtist, 90);
    d->editTitle->SetText("Songs");
    clickOK(d, d->btnOK);
  }};
  // This has to stand before CDText is called, which returns after the dialog has closed.
  Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
  ASSERT_TRUE(ui.CDText(artist, title));
  // Of the 90 characters typed, the first 80 were taken.
  EXPECT_EQ(artist, std::string(80, 'x'));
  EXPECT_EQ(title, "Songs");

  vcltest::TScript script2;
  script2.Steps = {[&] {
    TWriterVolumeID* d = nullptr;
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (auto* f = dynamic_cast<TWriterVolumeID*>(Screen->Forms(i))) d = f;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lblVolumeID->Caption(), "&Volume Label");
    typeInto(d->editVolumeId, 85);
    clickOK(d, d->btnOK);
  }};
  // The second script replaces the first, whose step was for the other dialog.
  Application->OnIdle = TIdleEvent(&script2, &vcltest::TScript::Idle);
  ASSERT_TRUE(ui.VolumeLabel(label));
  EXPECT_EQ(label, std::string(80, 'x'));
}

}  // namespace
