#pragma once
// A skins folder of its own for a test: the default skin copied from beside the test
// programs, and skins made from it; the selected skin and the colours reset; every
// skinned message answered and recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SkinTestSupport.h"
#include "controls/MMLblEx.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Dialoge.h"
#include "skins/SkinFiles.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Library.h"

namespace skintest {

namespace fs = std::filesystem;

inline fs::path ProgramSkins() { return fs::path(GetModuleFileName(nullptr)).parent_path() / "SKINS"; }

// Answers each skinned dialog with OK (or No) once it shows, and keeps its text.
struct TAnswerer {
  std::vector<std::string> Texts;
  void Idle(TObject*, bool& Done) {
    bool Answered = false;
    for (int32_t I = 0; I < Screen->FormCount(); ++I) {
      auto* D = dynamic_cast<TBMPDialog*>(Screen->Forms(I));
      if (!D || !D->Visible() || D->ModalResult() != mrNone || D->Mode() > TBMPDialog::dmQuestion) continue;
      Texts.push_back(D->Label2->Caption());
      D->SetModalResult(mrOk);
      Answered = true;
    }
    // Without an answer the loop may sleep until a message comes.
    Done = !Answered;
  }
};

class SkinsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    SavedSkinPath = SkinPath;
    SkinPath = (Dir.Path / "SKINS").string() + "/";
    fs::create_directories(Dir.Path / "SKINS");
    fs::copy(ProgramSkins() / DefaultSkinName, Dir.Path / "SKINS" / DefaultSkinName);
    AppSettings.SelectedSkin = DefaultSkinName;
    ResetSkinColors();
    Application->OnIdle = TIdleEvent(&Answers, &TAnswerer::Idle);
  }
  void TearDown() override {
    Application->OnIdle = TIdleEvent();
    SkinPath = SavedSkinPath;
    AppSettings.SelectedSkin = DefaultSkinName;
    ResetSkinColors();
  }
  fs::path Default() const { return Dir.Path / "SKINS" / DefaultSkinName; }
  // A copy of the default skin under another name.
  fs::path MakeSkin(const std::string& Name) {
    const fs::path P = Dir.Path / "SKINS" / Name;
    fs::remove_all(P);
    fs::copy(Default(), P);
    return P;
  }
  static void Write(const fs::path& P, const std::string& Bytes) {
    std::ofstream Out(P, std::ios::binary | std::ios::trunc);
    Out << Bytes;
  }
  TTempDir Dir;
  std::string SavedSkinPath;
  TAnswerer Answers;
};

}  // namespace skintest
