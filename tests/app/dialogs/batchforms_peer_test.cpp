// The decode and normalise windows around their jobs, on titles made by sox and on
// virtual time: what they show while a batch runs and when it ends, the keys that
// cancel, the batch percentage of long lists and the normalise window's auto-start.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "RegionTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "core/MMUtils.h"
#include "dialogs/BatchForms.h"
#include "platform/win/kernel_support.h"
#include "titles/TitleInfo.h"
#include "wave/VIRurer.h"
#include "win/Clock.h"

namespace {

using apptest::Quote;

// Drives the decode and normalise windows through whole batches and checks captions, visibility,
// results and measured levels. Each test fills the form's Job with list lines built from paths,
// and Run shows the form and steps time until ModalResult leaves 0. A callback looks at the
// controls between steps, because the windows hide or disable several of them when a batch ends.
// The fixture sets up skins, dialog host and audio file classes before a form is made.
std::string TitleLine(const std::string& Path) {
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = Path;
  return FileInfoToListLine(info);
}

class BatchWindows : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    // The skins are looked for beside the test's executable, so the working directory does not
    // matter.
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    SetDialogHost(&Host);
    RegisterAudioFileClasses();
  }
  void TearDown() override {
    // The host is a member of this fixture, so the global pointer to it is cleared before the
    // fixture goes away.
    SetDialogHost(nullptr);
    vcltest::Pump();
    TAppTest::TearDown();
  }
  std::string Sox(const std::string& Name, const std::string& Args) {
    const std::string out = Path(Name);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
    EXPECT_EQ(apptest::Run("sox -D -n -r 44100 -c 2 -b 16 " + Quote(out) + " " + Args), 0);
    return out;
  }
  // Shows the window's batch and runs it to its end; EachTick runs between the steps.
  int32_t Run(TBatchToolForm& Form, const std::function<void()>& EachTick = {}) {
    Form.Show();
    // At most 200000 steps of 10 ms, about 2000 s of virtual time; a batch that never ends returns
    // 0, which fails the caller's comparison.
    for (int i = 0; i < 200000 && Form.ModalResult() == 0; ++i) {
      if (EachTick) EachTick();
      DelayMs(10, true);
    }
    return Form.ModalResult();
  }
  dialogtest::THost Host;
  TWatchdog FWatchdog{300};
  TVirtualClock FClock;
};

TEST_F(BatchWindows, TheDecodeWindowShowsTheTitleAndItsProgress) {
  const std::string wav = Sox("Song.wav", "synth 3 sine 440");
  const std::string out = Path("Out");
  std::filesystem::create_directories(out);
  TDecodeForm form(nullptr);
  EXPECT_EQ(form.Caption(), "Decode");
  form.Job->Folder = out;
  form.Job->Lines = {TitleLine(wav)};
  std::string title;
  bool cancelEnabled = false;
  EXPECT_EQ(Run(form,
                [&] {
                  // The caption is taken while the label is visible, as it is hidden again by the
                  // time Run returns.
                  if (form.Label1->Visible()) title = form.Label1->Caption();
                  // Latched once seen, because the button ends up disabled.
                  cancelEnabled = cancelEnabled || form.btnCancel->Enabled();
                }),
            mrOk);
  EXPECT_EQ(title, "Song.wav");
  EXPECT_TRUE(cancelEnabled);
  EXPECT_GE(form.Gauge->Progress(), 90) << "the gauge followed the title to its end";
  EXPECT_TRUE(std::filesystem::exists(out + "/Song.wav"));
  // The end: the title and the gauge hidden, Cancel disabled.
  EXPECT_FALSE(form.Label1->Visible());
  EXPECT_FALSE(form.Gauge->Visible());
  EXPECT_FALSE(form.btnCancel->Enabled());
}

TEST_F(BatchWindows, CtrlBreakEnterAndEscapeCancel) {
  const std::string wav = Sox("Long.wav", "synth 30 sine 300");
  const std::string out = Path("Out");
  std::filesystem::create_directories(out);
  for (WORD key : {WORD(VK_CANCEL), WORD(VK_RETURN), WORD(VK_ESCAPE)}) {
    TDecodeForm form(nullptr);
    form.Job->Folder = out;
    form.Job->Lines = {TitleLine(wav)};
    int ticks = 0;
    // FormKeyDown takes the key by reference and sets it to 0 when handled, so a copy is passed
    // and key stays intact for the messages.
    WORD swallowed = key;
    EXPECT_EQ(Run(form,
                  [&] {
                    // The third tick comes after two steps, 20 ms of virtual time, while the 30 s
                    // title is still being decoded.
                    if (++ticks == 3) form.FormKeyDown(&form, swallowed, TShiftState{});
                  }),
              mrCancel)
        << key;
    EXPECT_EQ(swallowed, 0) << key;
    EXPECT_FALSE(std::filesystem::exists(out + "/Long.wav")) << key;
  }
}

TEST_F(BatchWindows, TheNormaliseWindowShowsTheBatchPercentOfLongLists) {
  const std::string wav = Sox("Short.wav", "synth 0.2 sine 440");
  // Nine and ten titles lie on either side of the length from which the percentage is shown.
  for (size_t count : {9u, 10u}) {
    TNormalizeForm form(nullptr);
    EXPECT_EQ(form.Caption(), "Normalize");
    // Sized once up front: the job holds pointers to the elements, which a growing vector would
    // invalidate.
    std::vector<TLevelStats> stats(count);
    for (size_t i = 0; i < count; ++i) {
      form.Job->Lines.push_back(TitleLine(wav));
      form.Job->Stats.push_back(&stats[i]);
    }
    std::vector<std::string> shown;
    EXPECT_EQ(Run(form,
                  [&] {
                    // A caption is recorded only when it differs from the last one, so the list
                    // holds the changes and not every tick.
                    if (form.Label2->Visible() && (shown.empty() || shown.back() != form.Label2->Caption()))
                      shown.push_back(form.Label2->Caption());
                  }),
              mrOk);
    if (count == 9) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front(), "0 %");
      EXPECT_TRUE(form.Label2->Visible());
      // The share counts the titles before the current one: 9 of 10 gives 90, and 100 is not
      // reached.
      EXPECT_EQ(form.Label2->Caption(), "90 %") << "the last title's share";
    }
    EXPECT_GT(stats.back().Peak, 0) << count;
  }
}

TEST_F(BatchWindows, WithoutAutoStartTheNormaliseWindowWaits) {
  const std::string wav = Sox("Short.wav", "synth 0.2 sine 440");
  TNormalizeForm form(nullptr);
  TLevelStats stats;
  form.Job->Lines = {TitleLine(wav)};
  form.Job->Stats = {&stats};
  // Cleared before Show, which would otherwise start the batch.
  form.AutoStart = false;
  form.Show();
  DelayMs(100, true);
  EXPECT_FALSE(form.Job->Running());
  EXPECT_EQ(form.ModalResult(), 0);
  // A record that has not been measured holds a peak of -1.
  EXPECT_EQ(stats.Peak, -1);
  // Hidden first, so that the Show inside Run is a new showing and starts the same job with
  // AutoStart on.
  form.Hide();
  form.AutoStart = true;
  EXPECT_EQ(Run(form), mrOk);
  EXPECT_GT(stats.Peak, 0);
}

}  // namespace
