// The dialogs the main window opens, reached through its own hooks: the options dialog
// from its menu entry, the title editor from a title, run modally and closed as a user
// closes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DeckTestSupport.h"
#include "MainTestSupport.h"
#include "app/dialogs/DialogTestSupport.h"
#include "dialogs/FileInfo.h"
#include "dialogs/Options.h"
#include "main/MainMonitor.h"
#include "titles/Global.h"
#include "titles/users.h"

namespace {

using maintest::MainFormFixture;

// The shown form of a class, or none.
template <typename F>
F* DialogsTestShownForm() {
  for (int32_t I = 0; I < Screen->FormCount(); ++I)
    if (auto* Form = dynamic_cast<F*>(Screen->Forms(I)); Form && Form->Visible()) return Form;
  return nullptr;
}

class MainDialogs : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (!Form) return;
    dialogtest::UseProgramSkins();
    Form->UserHasRight = [](int32_t) { return true; };
  }
  void TearDown() override {
    Application->OnIdle = TIdleEvent();
    MainFormFixture::TearDown();
  }
  // Runs Action with Steps played while it waits modally.
  template <typename A>
  void WithScript(std::vector<std::function<void()>> Steps, A Action) {
    Script.Steps = std::move(Steps);
    Script.Next = 0;
    Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
    Action();
    Application->OnIdle = TIdleEvent();
  }
  vcltest::TScript Script;
};

TEST_F(MainDialogs, OptionsMenuOpensTheOptionsDialog) {
  bool Seen = false;
  const int32_t Saves = Form->SettingsSaves;
  WithScript({[&] {
               auto* D = DialogsTestShownForm<TOptionForm>();
               ASSERT_NE(D, nullptr) << "the options dialog is not shown";
               Seen = true;
               EXPECT_TRUE(Form->OptionsDialogOpen);
               D->SetModalResult(mrCancel);
             }},
             [&] { Form->menOptionsClick(nullptr); });
  EXPECT_TRUE(Seen);
  EXPECT_FALSE(Form->OptionsDialogOpen);
  EXPECT_EQ(Form->SettingsSaves, Saves) << "cancelled: nothing saved";
}

TEST_F(MainDialogs, TitleEditorGivesBackWhatWasConfirmed) {
  struct TCase {
    TModalResult Close;
    bool Changed;
    const char* Title;
  } Cases[] = {{mrOk, true, "New Title"}, {mrCancel, false, "Old Title"}};
  for (const TCase& C : Cases) {
    TAudioFileInfo Info;
    Info.FileName = "/tmp/none.wav";
    Info.Title = "Old Title";
    Info.Artist = "Someone";
    bool Changed = true;
    WithScript({[&] {
                 auto* E = DialogsTestShownForm<TFileInfoEditor>();
                 ASSERT_NE(E, nullptr) << "the title editor is not shown";
                 EXPECT_TRUE(Form->FileInfoEditorOpen);
                 EXPECT_EQ(E->editTitle->Text(), "Old Title");
                 E->editTitle->SetText("New Title");
                 if (C.Close == mrOk)
                   E->btnOKClick(nullptr);
                 else
                   E->btnCancelClick(nullptr);
               }},
               [&] { Changed = Form->EditFileInfo(Info, true, true); });
    EXPECT_EQ(Changed, C.Changed) << C.Title;
    EXPECT_EQ(Info.Title, C.Title);
    EXPECT_EQ(Info.Artist, "Someone");
    EXPECT_FALSE(Form->FileInfoEditorOpen);
  }
}

// The CD panel comes with the start-up's first slow tick and is closed with the window:
// its encoder list is stored then (an empty list removes the file).
using MainCDPanel = DeckFixture;

TEST_F(MainCDPanel, MadeAtStartAndClosedWithTheWindow) {
  Form->SlowTimerTimer(nullptr);
  ASSERT_TRUE(Form->StartupDone);
  ASSERT_NE(Form->RipperWindow, nullptr);
  EXPECT_NE(Form->FindComponent("RipperList"), nullptr);
  const std::string Saved = RipperPath;
  RipperPath = (FFolder / "rip") + "/";
  std::filesystem::create_directories(RipperPath);
  { std::ofstream(RipperPath + "ENCODER.LST") << "stale\n"; }
  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  EXPECT_FALSE(std::filesystem::exists(RipperPath + "ENCODER.LST")) << "the CD panel was not closed";
  RipperPath = Saved;
}

}  // namespace
