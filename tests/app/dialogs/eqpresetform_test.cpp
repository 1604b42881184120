// The equaliser preset chooser, headless, over a main window double: saving (overwrite
// in any case, gains in tenths), loading with its preview and the Cancel that puts the
// equaliser back, deleting, the close rule, the typing limit, and "eq.eqp" written anew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DialogTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMLstBox.h"
#include "dialogs/EQPreset.h"

namespace {

namespace fs = std::filesystem;
using namespace dialogtest;

// Plays the main window for the form: the equaliser's state lies in plain fields that a test sets
// before and reads after. Gains here are in decibels, while the presets hold tenths, so the form
// has to convert both ways.
struct TEQHostDouble : TEQPresetHost {
  TEQPresetList List;
  std::string File;
  std::array<double, EQPresetBands> Gains{};
  uint8_t On = 0, Step = 0;
  int32_t GainSets = 0;
  // Handed out by reference, so what the form stores or deletes is seen in List by the test.
  TEQPresetList& EQPresets() override { return List; }
  std::string EQPresetFile() override { return File; }
  std::array<double, EQPresetBands> EQGains() override { return Gains; }
  void SetEQGains(const std::array<double, EQPresetBands>& Db) override {
    Gains = Db;
    ++GainSets;
  }
  void EQPreAmp(uint8_t& AOn, uint8_t& AStep) override {
    AOn = On;
    AStep = Step;
  }
  void SetEQPreAmp(uint8_t AOn, uint8_t AStep) override {
    On = AOn;
    Step = AStep;
  }
};

// First is in tenths and each band is one higher: "Rock" with 10 runs from 1.0 to 2.3 dB.
TEQPresetRecord EQFormPreset(const std::string& Name, int32_t First, uint8_t Step) {
  TEQPresetRecord P;
  P.Name = Name;
  P.PreAmpOn = 1;
  P.PreAmpStep = Step;
  for (int32_t I = 0; I < EQPresetBands; ++I) P.Gains[size_t(I)] = First + I;
  return P;
}

// A file that does not exist reads as an empty string, which then differs from the records
// expected.
std::string EQFormFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class EQPresetWindow : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    Folder = fs::temp_directory_path() / ("eqpresetform-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    Host.File = (Folder / "eq.eqp").string();
    // Stored in memory alone. No file exists yet, so one that appears during a test was written by
    // the form.
    Host.List.Store(EQFormPreset("Rock", 10, 2));
    Host.List.Store(EQFormPreset("jazz", -20, 5));
    // This global outlives the forms and decides what the next one selects, so it is cleared
    // before and after each test.
    LastEQPreset.clear();
  }
  void TearDown() override {
    std::error_code E;
    // With the error code a failed removal does not throw, and the rest of the teardown still
    // runs.
    fs::remove_all(Folder, E);
    LastEQPreset.clear();
    DialogTest::TearDown();
  }
  // The list's records as the file must hold them, in list order.
  std::string Expected() {
    std::string Out;
    for (int32_t I = 0; I < Host.List.Count(); ++I) {
      uint8_t B[EQPresetRecordSize];
      WriteEQPresetRecord(Host.List.Preset(I), B);
      Out.append(reinterpret_cast<const char*>(B), sizeof B);
    }
    return Out;
  }
  fs::path Folder;
  TEQHostDouble Host;
};

TEST_F(EQPresetWindow, SavingOverwritesByNameInAnyCaseAndWritesTheFile) {
  // The two odd gains show the rounding to tenths: 3.46 dB becomes 35 and -12.04 dB becomes -120.
  Host.Gains.fill(0);
  Host.Gains[0] = 3.46;
  Host.Gains[13] = -12.04;
  Host.On = 1;
  Host.Step = 7;
  TObjectPtr<TEQPresetForm> F(new TEQPresetForm(nullptr, &Host));
  F->SetMode(TEQPresetForm::pmSave);
  // With no last preset set, the form offers this name.
  EXPECT_EQ(F->editPreset->Text(), "Default");
  EXPECT_EQ(F->btnOK->Caption(), "Save");
  // An empty name keeps the window open.
  F->editPreset->SetText("");
  F->btnOKClick(nullptr);
  // mrNone means that the dialog has no result yet, which is what keeps a modal window open.
  EXPECT_EQ(F->ModalResult(), mrNone);
  F->editPreset->SetText("ROCK");
  F->btnOKClick(nullptr);
  EXPECT_EQ(F->ModalResult(), mrOk);
  // "ROCK" replaced "Rock", so there are still two presets, and the stored name takes the new
  // spelling.
  ASSERT_EQ(Host.List.Count(), 2);
  const int32_t Index = Host.List.IndexOf("rock");
  ASSERT_GE(Index, 0);
  const TEQPresetRecord& P = Host.List.Preset(Index);
  EXPECT_EQ(P.Name, "ROCK");
  EXPECT_EQ(P.Gains[0], 35);
  EXPECT_EQ(P.Gains[13], -120);
  EXPECT_EQ(P.PreAmpOn, 1);
  EXPECT_EQ(P.PreAmpStep, 7);
  EXPECT_EQ(LastEQPreset, "ROCK");
  EXPECT_EQ(EQFormFileBytes(Host.File), Expected());
  // The next window selects the last preset and offers its name.
  TObjectPtr<TEQPresetForm> G(new TEQPresetForm(nullptr, &Host));
  EXPECT_EQ(G->editPreset->Text(), "ROCK");
  EXPECT_EQ(G->PresetList->ItemIndex(), Index);
}

TEST_F(EQPresetWindow, ALoadPreviewsAndCancelPutsTheEqualiserBack) {
  Host.Gains.fill(1.25);
  Host.On = 0;
  Host.Step = 1;
  const auto Before = Host.Gains;
  struct TWay {
    const char* Name;
    bool OK;
  };
  for (const TWay& W : {TWay{"cancel", false}, TWay{"ok", true}}) {
    SCOPED_TRACE(W.Name);
    // The OK pass leaves the preset's values in the host, so each pass starts again from the same
    // state.
    Host.Gains = Before;
    Host.On = 0;
    Host.Step = 1;
    LastEQPreset.clear();
    TObjectPtr<TEQPresetForm> F(new TEQPresetForm(nullptr, &Host));
    F->SetMode(TEQPresetForm::pmLoad);
    EXPECT_FALSE(F->ClientEdit->Visible());
    EXPECT_EQ(F->btnOK->Caption(), "Load");
    const int32_t Jazz = Host.List.IndexOf("jazz");
    F->PresetList->SetItemIndex(Jazz);
    // The handler is called directly after the selection is set, in place of a user's click on the
    // row.
    F->PresetListClick(nullptr);
    // The click alone already changed the equaliser.
    EXPECT_DOUBLE_EQ(Host.Gains[0], -2.0);
    // "jazz" starts at -20 tenths, so its last band holds -20 + 13 = -7, which is -0.7 dB.
    EXPECT_DOUBLE_EQ(Host.Gains[13], -0.7);
    EXPECT_EQ(Host.Step, 5);
    if (W.OK) {
      F->btnOKClick(nullptr);
      EXPECT_EQ(F->ModalResult(), mrOk);
      EXPECT_DOUBLE_EQ(Host.Gains[0], -2.0);
      EXPECT_EQ(LastEQPreset, "jazz");
    } else {
      Key(F->Handle(), VK_ESCAPE);
      vcltest::Pump();
      EXPECT_EQ(F->ModalResult(), mrCancel);
      // Cancel must restore the gains and also both preamp values, since the preview changed them
      // as well.
      EXPECT_EQ(Host.Gains, Before);
      EXPECT_EQ(Host.On, 0);
      EXPECT_EQ(Host.Step, 1);
      // A preview that was cancelled is not remembered as the last preset; OK is what records the
      // name.
      EXPECT_EQ(LastEQPreset, "");
    }
  }
  EXPECT_FALSE(fs::exists(Host.File));  // loading writes nothing
}

TEST_F(EQPresetWindow, DeletingNeedsASelectionAndRewritesTheFile) {
  LastEQPreset = "Rock";
  TObjectPtr<TEQPresetForm> F(new TEQPresetForm(nullptr, &Host));
  F->SetMode(TEQPresetForm::pmDelete);
  EXPECT_EQ(F->btnOK->Caption(), "Delete");
  // With nothing selected, OK deletes nothing and the window stays open.
  F->PresetList->SetItemIndex(-1);
  F->btnOKClick(nullptr);
  EXPECT_EQ(F->ModalResult(), mrNone);
  F->PresetList->SetItemIndex(Host.List.IndexOf("Rock"));
  F->btnOKClick(nullptr);
  EXPECT_EQ(F->ModalResult(), mrOk);
  EXPECT_EQ(Host.List.Count(), 1);
  EXPECT_EQ(Host.List.Preset(0).Name, "jazz");
  // The deleted preset was also the last one used, so its name is forgotten; otherwise the next
  // window would look for an entry that is gone.
  EXPECT_EQ(LastEQPreset, "");
  EXPECT_EQ(EQFormFileBytes(Host.File), Expected());
}

TEST_F(EQPresetWindow, NamesAreTypedUpToThirtyCharacters) {
  TObjectPtr<TEQPresetForm> F(new TEQPresetForm(nullptr, &Host));
  F->editPreset->SetText("");
  // Of 35 typed characters 30 are kept. The first is an umlaut that takes two bytes in UTF-8, so
  // the result is 31 bytes long, which shows that the limit counts characters and not bytes.
  for (int32_t I = 0; I < 35; ++I) SendMessage(F->editPreset->Handle(), WM_CHAR, I == 0 ? 0xE4 : 'a', 0);
  const std::string Typed = F->editPreset->Text();
  EXPECT_EQ(Typed, "\xC3\xA4" + std::string(29, 'a'));
}

}  // namespace
