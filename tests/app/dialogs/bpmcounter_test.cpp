// The tempo counter window, headless, on virtual time: manual taps with their display
// and captions, the sequence's time-out, the filter switches and range, the gain slider,
// the held arrow key, and what OK and Cancel store.
#include <gtest/gtest.h>

#include "../titles/TempoTestSupport.h"
#include "BPMHostDouble.h"
#include "DialogTestSupport.h"
#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMLEDS.h"
#include "controls/MMScroll.h"
#include "controls/MMSlider.h"
#include "dialogs/BPMCount.h"
#include "dsp/MMEQ.h"
#include "titles/Localize.h"
#include "titles/bpmList.h"

namespace {

using dialogtest::TBPMHostDouble;

// Each test works on one window that SetUp builds and shows: it calls the window's event handlers
// directly, as the controls would, then reads the result from captions, lamps, equalizers and
// AppSettings. The settings are given known values before the window is constructed, because the
// tests compare against them afterwards. Host is a member of the fixture and so outlives the
// window, which TearDown frees before the base class cleans up. A test may replace W, but must
// free the old window first.
class BPMCounterWindow : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    AppSettings.BPMAuto = false;
    AppSettings.BPMFilter = true;
    AppSettings.BPMPreview = false;
    AppSettings.BPMGain = 90;
    AppSettings.SaveID3Tags = false;
    // The tempo list is not owned by the window, so it is emptied before and after each test; the
    // OK test counts on finding exactly one saved line.
    BPMListClear();
    W = new TBPMCounter(nullptr, &Host);
    Info.FileName = "/nonexistent/Artist - Title.mp3";
    Info.Artist = "Artist";
    Info.Title = "Title";
    Info.BPM = 0;
    W->SetFileInfo(Info);
    W->Show();
  }
  void TearDown() override {
    if (W) W->Free();
    BPMListClear();
    DialogTest::TearDown();
  }
  void Tap() { W->btnTriggerMouseDown(W->btnTrigger, mbLeft, TShiftState(), 1, 1); }
  std::string Shown() { return W->labelBPMInt->Caption() + "." + W->labelBPMFloat->Caption(); }
  TBPMHostDouble Host;
  TAudioFileInfo Info;
  TBPMCounter* W = nullptr;
};

TEST_F(BPMCounterWindow, TapsShowTheTempoAndTheSequenceEndsAfterAPause) {
  TVirtualClock Clock(-1, false);
  ASSERT_TRUE(W->Lamp(W->ledManual));
  const std::string Trigger = LoadLangStr(5002);
  struct TStep {
    int32_t Beats;
    const char* Tempo;
    std::string Caption;
  };
  // Taps 500 ms apart give 60000 / 500 = 120. The first tap only starts the sequence, and the
  // second still shows no beat or tempo; the third shows both intervals at once, so the count
  // jumps from 0 to 2.
  const TStep Steps[] = {{0, "000.00", Trigger + " (10)"},
                         {0, "000.00", Trigger + " (9)"},
                         {2, "120.00", Trigger + " (8)"},
                         {3, "120.00", Trigger + " (7)"}};
  for (const TStep& S : Steps) {
    Tap();
    EXPECT_EQ(StrToIntDef(W->labelBeats->Caption(), 0), S.Beats);
    EXPECT_EQ(Shown(), S.Tempo);
    EXPECT_EQ(W->btnTrigger->Caption(), S.Caption);
    // The lamp is checked only from the third tap on, where a beat count is shown.
    EXPECT_TRUE(W->ledBeat->Enabled() || S.Beats == 0);
    W->btnTriggerMouseUp(W->btnTrigger, mbLeft, TShiftState(), 1, 1);
    EXPECT_FALSE(W->ledBeat->Enabled());
    Clock.Advance(500);
  }
  // Up to the tenth counted tap the caption counts down, then it reads ready.
  for (int32_t I = 4; I <= 10; ++I) {
    Tap();
    Clock.Advance(500);
  }
  EXPECT_EQ(W->btnTrigger->Caption(), Trigger + " - " + LoadLangStr(5003));
  // The clock is not advanced after this tap, so the pause is measured from here: 2400 ms keeps
  // the sequence alive, 2600 ms ends it.
  Tap();
  EXPECT_EQ(W->btnTrigger->Caption(), Trigger + " - " + LoadLangStr(5003));
  // More than 2.5 s after the last tap the timer ends the sequence; the tempo stays.
  Clock.Advance(2400);
  W->ManualTimerTimer(nullptr);
  EXPECT_EQ(W->btnTrigger->Caption(), Trigger + " - " + LoadLangStr(5003));
  Clock.Advance(200);
  W->ManualTimerTimer(nullptr);
  vcltest::Pump();
  EXPECT_EQ(W->btnTrigger->Caption(), LoadLangStr(5000));
  EXPECT_NE(Shown(), "000.00");
}

TEST_F(BPMCounterWindow, FilterSwitchesRangeAndGain) {
  struct TCase {
    bool Filter, Preview, Heard, Analysis;
  };
  // Equalizer1 is on only with both switches on, Equalizer2 only with the filter on and the
  // preview off, so they never run together.
  const TCase Cases[] = {
      {true, false, false, true}, {true, true, true, false}, {false, true, false, false}, {false, false, false, false}};
  for (const TCase& C : Cases) {
    // A click toggles, so it is sent only when the lamp differs from the wanted state.
    if (W->Lamp(W->ledFilterOn) != C.Filter) W->btnFilterOnClick(nullptr);
    if (W->Lamp(W->ledFilterPreview) != C.Preview) W->btnFilterPreviewClick(nullptr);
    EXPECT_EQ(W->Equalizer1->Enabled(), C.Heard) << C.Filter << C.Preview;
    EXPECT_EQ(W->Equalizer2->Enabled(), C.Analysis) << C.Filter << C.Preview;
  }
  // The panel counts in tenths: 500 and 2000 become a band from 50 to 200, with the neighbouring
  // filters ending at 49 and starting at 201.
  W->ScrollPanelTrack(W->ScrollPanel, 500, 2000);
  for (TMMEqualizer* Eq : {W->Equalizer1, W->Equalizer2}) {
    EXPECT_FLOAT_EQ(Eq->Filters()->GetFilter(0)->F2(), 49.0f);
    EXPECT_FLOAT_EQ(Eq->Filters()->GetFilter(1)->F1(), 50.0f);
    EXPECT_FLOAT_EQ(Eq->Filters()->GetFilter(1)->F2(), 200.0f);
    EXPECT_FLOAT_EQ(Eq->Filters()->GetFilter(2)->F1(), 201.0f);
    EXPECT_FLOAT_EQ(Eq->Filters()->GetFilter(2)->Gain(), -99.0f);
  }
  W->SliderGain->SetPosition(123);
  EXPECT_FLOAT_EQ(W->Equalizer2->Filters()->GetFilter(1)->Gain(), 12.3f);
  EXPECT_EQ(W->labelGainInt->Caption(), "12");
  EXPECT_EQ(W->labelGainFLoat->Caption(), "3");
  // A right click drops the 123 and returns to 90, the gain set in SetUp.
  W->SliderGainMouseDown(W->SliderGain, mbRight, TShiftState(), 0, 0);
  EXPECT_EQ(W->SliderGain->Position(), 90);
}

TEST_F(BPMCounterWindow, HeldArrowStopsTenSecondsBeforeTheEnd) {
  W->Slider->SetMaxValue(5 * 60000);
  W->Slider->SetPosition(4 * 60000 + 40000);
  W->PosTimer->SetTag(1);
  // The tag's sign gives the direction and each tick moves 5 s. From 4:40 two ticks reach 4:50,
  // and the other eight must not go past it.
  for (int32_t I = 0; I < 10; ++I) W->PosTimerTimer(nullptr);
  EXPECT_EQ(W->Slider->Position(), 4 * 60000 + 50000);
  W->PosTimer->SetTag(-1);
  W->PosTimerTimer(nullptr);
  EXPECT_EQ(W->Slider->Position(), 4 * 60000 + 45000);
}

TEST_F(BPMCounterWindow, OkStoresWhatIsShownAndCancelNothing) {
  // Without an open file Play does nothing, and no drive is reserved.
  W->btnPlayClick(nullptr);
  EXPECT_EQ(Host.Acquired, 0);
  // The fraction is cut, not rounded; rounding would show 128.00.
  W->ShowBPM(127.996);
  EXPECT_EQ(Shown(), "127.99");
  W->btnFilterPreviewClick(nullptr);
  W->SliderGain->SetPosition(40);
  W->btnCloseClick(nullptr);
  EXPECT_EQ(W->FileInfo().BPM, 0);
  EXPECT_TRUE(apptest::SavedTempoLines().empty());
  EXPECT_FALSE(AppSettings.BPMPreview);
  EXPECT_EQ(AppSettings.BPMGain, 90);

  W->Free();
  W = new TBPMCounter(nullptr, &Host);
  W->SetFileInfo(Info);
  W->ShowBPM(127.996);
  W->btnFilterPreviewClick(nullptr);
  W->btnAutoClick(nullptr);
  W->SliderGain->SetPosition(40);
  W->btnOKClick(nullptr);
  EXPECT_FLOAT_EQ(W->FileInfo().BPM, 127.99f);
  const std::vector<std::string> Saved = apptest::SavedTempoLines();
  ASSERT_EQ(Saved.size(), 1u);
  EXPECT_EQ(Saved[0].substr(Saved[0].rfind(';')), ";127.99");
  EXPECT_TRUE(AppSettings.BPMPreview);
  EXPECT_TRUE(AppSettings.BPMAuto);
  EXPECT_EQ(AppSettings.BPMGain, 40);
}

TEST_F(BPMCounterWindow, RunModalHandsBackTheTempoOnOkOnly) {
  // RunBPMCounter opens a window of its own, so it is looked up among the screen's forms, leaving
  // out the fixture's W.
  auto Shown = [this] {
    for (int32_t I = 0; I < Screen->FormCount(); ++I)
      if (auto* F = dynamic_cast<TBPMCounter*>(Screen->Forms(I)); F && F != W && F->Visible()) return F;
    return static_cast<TBPMCounter*>(nullptr);
  };
  for (bool Ok : {false, true}) {
    vcltest::TScript Script;
    Script.Steps = {[&] {
      TBPMCounter* F = Shown();
      ASSERT_TRUE(F);
      F->ShowBPM(98.5);
      WORD Key = VK_ESCAPE;
      if (Ok)
        F->btnOKClick(nullptr);
      else
        F->FormKeyDown(F, Key, TShiftState());
    }};
    // The call below returns only once its window closes, so the step that closes it has to run
    // from the idle event.
    Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
    TAudioFileInfo Title = Info;
    Title.BPM = 77;
    EXPECT_EQ(RunBPMCounter(Title, &Host), Ok);
    // Script ends with this pass of the loop, so the handler pointing to it is removed first.
    Application->OnIdle = TIdleEvent();
    EXPECT_FLOAT_EQ(Title.BPM, Ok ? 98.5f : 77.0f);
  }
}

}  // namespace
