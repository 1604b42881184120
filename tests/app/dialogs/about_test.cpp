// The about box: the two layouts alternating through the setting, closing by key and
// its guard during the splash, and the skin applied once per skin.
#include <gtest/gtest.h>

#include <unistd.h>
#include "DialogTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMScrlr.h"
#include "core/MMUtils.h"
#include "dialogs/About.h"
#include "visual/MMBmpLst.h"

#include <filesystem>

namespace {

class AboutBox : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    AboutMode = 0;
  }
  void TearDown() override {
    if (AboutDialog) AboutDialog->Free();
    DialogTest::TearDown();
  }
};

TEST_F(AboutBox, TheInformationWindowAlternatesItsLayouts) {
  TForm main(nullptr);
  struct {
    int32_t Mode, Picture, InterfaceLeft, ScrollerLeft;
    bool LogosShown;
  } expected[] = {{0, 0, 212, 24, true}, {1, 1, 36, 272, false}, {0, 0, 212, 24, true}};
  for (const auto& e : expected) {
    EXPECT_EQ(AboutMode, e.Mode);
    ShowAboutInfo(&main);
    ASSERT_NE(AboutDialog, nullptr);
    TAboutDialog* about = AboutDialog;
    ShowAboutInfo(&main);
    EXPECT_EQ(AboutDialog, about) << "one at a time";
    EXPECT_EQ(about->Layout(), e.Mode);
    EXPECT_EQ(about->imgAboutMain->BitmapIndex(), e.Picture);
    EXPECT_EQ(about->imgASIOLogo->Left(), e.InterfaceLeft);
    EXPECT_EQ(about->Scroller->Left(), e.ScrollerLeft);
    EXPECT_EQ(about->imgASIOLogo->Visible(), e.LogosShown);
    EXPECT_EQ(about->btnOK->Visible(), e.LogosShown);
    EXPECT_EQ(about->Scroller->Text()->Strings(0), "Korvana 4.8");
    EXPECT_EQ(AboutMode, 1 - e.Mode) << "the next opening shows the other layout";
    // Esc closes it, and the closed window frees itself.
    dialogtest::Key(about->Handle(), VK_ESCAPE);
    vcltest::Pump();
    EXPECT_EQ(AboutDialog, nullptr);
  }
}

// The information window's credits scroll into view: a few seconds after it opens the
// text area shows letters in the scroll colour, not only its background.
TEST_F(AboutBox, TheCreditsShowInTheTextArea) {
  TForm main(nullptr);
  ShowAboutInfo(&main);
  ASSERT_NE(AboutDialog, nullptr);
  const uint32_t Ink = vcltest::Rgb(AboutDialog->Scroller->Font()->Color());
  int32_t Letters = 0;
  for (int I = 0; I < 300 && Letters < 20; ++I) {
    DelayMs(10, true);
    // The scroller draws into the window's picture: the part of it the scroller covers.
    const mmwindows::TImage Window = vcltest::Picture(AboutDialog);
    const TControl* S = AboutDialog->Scroller;
    Letters = 0;
    for (int32_t Y = S->Top(); Y < S->Top() + S->Height() && Y < Window.Height; ++Y)
      for (int32_t X = S->Left(); X < S->Left() + S->Width() && X < Window.Width; ++X)
        Letters += Window.At(X, Y) == Ink;
  }
  EXPECT_GE(Letters, 20) << "the text area stays blank";
  AboutDialog->Close();
  vcltest::Pump();
}

// With the branding library beside the program the about box (the splash too) shows
// the second picture, the library's logo with its link, and the library's credits under
// the program's own product and copyright lines; the first layout always, the setting
// left at it. Without the library it is plain again.
TEST_F(AboutBox, TheBrandingLibraryGivesThePictureLogoAndCredits) {
  const std::string Branding = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "branding").string();
  ASSERT_TRUE(std::filesystem::exists(Branding + "/libmorrowend.so")) << Branding;
  setenv("MM_LIBRARY_PATH", Branding.c_str(), 1);
  TForm main(nullptr);
  for (int32_t Opening = 0; Opening < 2; ++Opening) {
    SCOPED_TRACE(Opening);
    AboutMode = 1;
    TAboutDialog* about = Opening == 0 ? (ShowAboutInfo(&main), AboutDialog) : ShowAboutSplash();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->Branded());
    EXPECT_EQ(about->Layout(), 0);
    EXPECT_EQ(AboutMode, 0);
    EXPECT_EQ(about->imgAboutMain->BitmapIndex(), 2);
    ASSERT_TRUE(about->imgLogo->Visible());
    EXPECT_EQ(about->imgLogo->Hint(), "https://drennic.example/partners");
    TBitmap* Logo = about->aboutBMPList->GetBitmap(about->imgLogo->BitmapIndex());
    ASSERT_NE(Logo, nullptr);
    EXPECT_EQ(Logo->Width(), 64);
    EXPECT_EQ(about->imgLogo->Width(), 64);
    EXPECT_EQ(about->imgLogo->Height(), 28);
    TStringList* Credits = about->Scroller->Text();
    ASSERT_GE(Credits->Count(), 5);
    EXPECT_EQ(Credits->Strings(0), "Korvana  4.8");
    EXPECT_EQ(Credits->Strings(1), "Copyright (C) Drennic");
    EXPECT_EQ(Credits->Strings(4), "Brought to you by the Drennic partner programme");
    about->btnOK->SetEnabled(true);
    about->Close();
    vcltest::Pump();
  }
  unsetenv("MM_LIBRARY_PATH");
  ShowAboutInfo(&main);
  ASSERT_NE(AboutDialog, nullptr);
  EXPECT_FALSE(AboutDialog->Branded());
  EXPECT_FALSE(AboutDialog->imgLogo->Visible());
  EXPECT_EQ(AboutDialog->Scroller->Text()->Strings(0), "Korvana 4.8");
}

TEST_F(AboutBox, TheSplashCannotBeClosedUntilTheMainWindowAllowsIt) {
  TAboutDialog* splash = ShowAboutSplash();
  EXPECT_FALSE(splash->btnClose->Enabled());
  EXPECT_FALSE(splash->btnOK->Visible());
  for (WORD key : {WORD(VK_ESCAPE), WORD(VK_RETURN), WORD(VK_CANCEL)}) {
    dialogtest::Key(splash->Handle(), key);
    vcltest::Pump();
    ASSERT_EQ(AboutDialog, splash) << key;
    EXPECT_TRUE(splash->Visible()) << key;
  }
  splash->btnOK->SetEnabled(true);
  splash->Close();
  vcltest::Pump();
  EXPECT_EQ(AboutDialog, nullptr);
}

TEST_F(AboutBox, ASkinIsAppliedOncePerSkin) {
  // The default skin under a second name beside it.
  namespace fs = std::filesystem;
  const fs::path skins = fs::temp_directory_path() / ("mm-about-skins-" + std::to_string(getpid()));
  fs::create_directories(skins);
  for (const char* name : {DefaultSkinName, "Second"})
    fs::copy(fs::path(SkinPath) / DefaultSkinName, skins / name, fs::copy_options::recursive);
  const std::string oldPath = SkinPath;
  SkinPath = skins.string() + "/";
  {
    TAboutDialog about(nullptr);
    EXPECT_EQ(about.aboutBMPList->GetCount(), 8);
    // A picture changed since: left alone by the same skin, read again with another.
    about.aboutBMPList->GetBitmap(3)->SetWidth(1);
    about.ApplySkin();
    EXPECT_EQ(about.aboutBMPList->GetBitmap(3)->Width(), 1) << "the same skin again reads nothing";
    AppSettings.SelectedSkin = "Second";
    about.ApplySkin();
    EXPECT_EQ(about.aboutBMPList->GetBitmap(3)->Width(), 467) << "another skin's pictures are read";
  }
  SkinPath = oldPath;
  AppSettings.SelectedSkin = DefaultSkinName;
  fs::remove_all(skins);
}

}  // namespace
