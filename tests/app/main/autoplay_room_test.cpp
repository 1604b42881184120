// The automatic-play room without a window: its host holds three deck records, two lists
// and the fade panel's controls, made for real on the headless presentation. The room
// chooses the plan's curve from the list, shows presets on the fade-time control, and
// switches shuffle and Auto Play Mode on the controls it reaches by name.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "WindowPortDouble.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "lists/MainLists.h"
#include "main/AutoPlay.h"
#include "main/Deck.h"
#include "main/MainFadeView.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Settings.h"
#include "win/WinMath.h"

namespace {

class RoomHost : public TAutoPlayHost, public TAutoPlayDecks, public maintest::TWindowPortDouble {
 public:
  RoomHost() {
    auto* Time = Make<TMMBitmapSlider>("SliderFadeTime");
    Time->SetRange(0, 20000);
    Time->SetPosition(3000);
    auto* Manual = Make<TMMBitmapSlider>("SliderManualFade");
    Manual->SetRange(-327680, 327680);
    Manual->SetPosition(100000);
    Make<TMMBitmapButton>("btnAutoFade");
    MakeFadeView(Owner)->SetName("FadeTimes");
    for (int32_t D = 0; D < DeckCount; ++D) {
      Recs[D].btnShuffle = new TMMBitmapButton(Owner);
      Recs[D].btnShuffle->SetTag(D);
      Recs[D].ListIndexRef = &Recs[D].ListIndex;
    }
  }

  TDeckView& Controler(int32_t D) override { return Recs[D]; }
  TVIRurerFileChannel* Channel(int32_t) override { return nullptr; }
  TMMCriticalSection& ChannelLock(int32_t D) override { return Locks[D]; }
  bool DeckPlays(int32_t) override { return false; }
  void StandStill(int32_t, bool) override {}
  bool PlayPause(int32_t, int32_t, int32_t, bool, bool) override { return false; }
  void CancelLoopCapture(int32_t) override {}
  int32_t GetPlayerVolume(int32_t) override { return 0; }
  void ApplyPlayerVolume(int32_t) override {}
  void ShowFadeVolume(int32_t) override {}
  void RemoteShowShuffle(int32_t, bool) override {}
  void RemoteShowLoop(int32_t, bool) override {}
  void RemoteShowSinglePlay(int32_t, bool) override {}
  void SetRemoteLamp(int32_t, int32_t, bool) override {}
  int32_t DeckListNumber(int32_t D) override { return AppSettings.ShowWaitList && D == 0 ? 1 : D; }
  TStrings* GetListBox(int32_t L) override { return L >= 0 && L < 2 ? &Lists[L] : nullptr; }
  int32_t FindListLine(int32_t L, const std::string& Line) override {
    return TMainLists::FindListLine(GetListBox(L), Line);
  }
  void RefreshList(int32_t) override {}
  void ShowCurrentTitle(int32_t, bool) override {}
  // The lists' shuffle is tried with the window; here the room's request is kept.
  void ShuffleList(int32_t List, bool KeepCurrent) override { Shuffled.push_back({List, KeepCurrent}); }
  void ApplyDynamicsSwitch() override {}

  TDeckView Recs[DeckCount];
  TMMCriticalSection Locks[DeckCount];
  TStringList Lists[2];
  std::vector<std::pair<int32_t, bool>> Shuffled;
};

class AutoPlayRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    AppSettings = TAppSettings();
    Host = std::make_unique<RoomHost>();
    Room = std::make_unique<TAutoPlay>(*Host, *Host, *Host);
    Room->View = dynamic_cast<TControl*>(Host->MainComponent("FadeTimes"));
    Room->SetUp(Host->Owner);
  }
  void TearDown() override {
    Room.reset();
    Host.reset();
    AppSettings = TAppSettings();
  }
  static std::string Entry(const std::string& Path, const TMMFadeTimeRec& F) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.EntryID = 1;
    I.Fades = F;
    return FileInfoToListLine(I);
  }
  std::vector<int32_t> Shown() {
    int32_t F[5] = {};
    EXPECT_TRUE(ReadFadeFromView(Room->View, F));
    return std::vector<int32_t>(F, F + 5);
  }
  static std::vector<int32_t> Points(const TMMFadeTimeRec& F) {
    return {F.FadeTime, F.FadeOutStart, F.FadeOutEnd, F.FadeInStart, F.FadeInEnd};
  }
  std::unique_ptr<RoomHost> Host;
  std::unique_ptr<TAutoPlay> Room;
};

// Auto Play Mode with no deck playing waits for the first deck that starts; its plan takes
// the curve of its title's entry, else of the nearest entry above with one, else the
// working curve, and the control shows it.
TEST_F(AutoPlayRoom, ThePlanTakesTheCurveOfTheTitlesEntry) {
  const TMMFadeTimeRec None{}, A{4000, 100, 900, 200, 800}, B{2000, 0, 1000, 0, 1000};
  Host->Lists[0].Add(Entry("/m/one.wav", None));
  Host->Lists[0].Add(Entry("/m/two.wav", A));
  Host->Lists[0].Add(Entry("/m/three.wav", None));
  Host->Lists[0].Add(Entry("/m/four.wav", B));
  Room->FadePoints = {3000, 50, 950, 50, 950};
  struct Case {
    int32_t Entry;
    TMMFadeTimeRec Curve;
    bool FromControl;
  } const Cases[] = {{1, A, false}, {2, A, false}, {3, B, false}, {0, Room->FadePoints, true}};
  for (const Case& C : Cases) {
    Host->Recs[0].FileLine = Host->Lists[0].Strings(C.Entry);
    Room->SetAutoPlayMode(true, false);
    EXPECT_EQ(Room->AutoPlayDeck, -1) << "no deck plays";
    Room->PlayStarted(0);
    ASSERT_EQ(Room->AutoPlayDeck, 0) << C.Entry;
    EXPECT_EQ(Points(Room->Fade[0].FadeCurve), Points(C.Curve)) << C.Entry;
    EXPECT_EQ(Room->Fade[0].CurveFromControl, C.FromControl) << C.Entry;
    EXPECT_EQ(Shown(), Points(C.Curve)) << C.Entry;
    EXPECT_EQ(Room->Fade[0].FadeOutLength, MulDiv(C.Curve.FadeTime, C.Curve.FadeOutEnd - C.Curve.FadeOutStart, 1000))
        << C.Entry;
    Room->SetAutoPlayMode(false, false);
    EXPECT_EQ(Room->AutoPlayDeck, -1);
  }
}

// A preset keeps the slider's fade time (at least 100 ms); a negative index is the default.
TEST_F(AutoPlayRoom, PresetsReachTheControl) {
  auto* Time = dynamic_cast<TMMBitmapSlider*>(Host->MainComponent("SliderFadeTime"));
  struct Case {
    int32_t Slider, Index;
    std::vector<int32_t> Shown;
  } const Cases[] = {{3000, 0, {3000, 500, 500, 500, 500}},
                     {5000, 3, {5000, 250, 1000, 0, 750}},
                     {50, 5, {100, 50, 1000, 500, 500}},
                     {2500, -1, {2500, 50, 950, 50, 950}}};
  for (const Case& C : Cases) {
    Time->SetPosition(C.Slider);
    Room->SetFadePreset(C.Index);
    EXPECT_EQ(Shown(), C.Shown) << C.Index;
    EXPECT_EQ(Points(Room->FadePoints), C.Shown) << "the working curve follows the control";
  }
}

// The switches: Auto Play Mode's button flips and centres the manual fader; shuffle in the
// wait list switches both decks, which then step through deck 2's index, and asks for the
// one list in a new order with the loaded titles first.
TEST_F(AutoPlayRoom, TheSwitchesAndTheWaitList) {
  auto* Auto = Host->MainComponent("btnAutoFade");
  auto* Manual = dynamic_cast<TMMBitmapSlider*>(Host->MainComponent("SliderManualFade"));
  Room->AutoFadeClick(Auto);
  EXPECT_TRUE(Room->AutoPilot);
  EXPECT_EQ(Host->Tag2(Auto), 1);
  EXPECT_EQ(Manual->Position(), 0);
  Room->AutoFadeClick(Auto);
  EXPECT_FALSE(Room->AutoPilot);
  EXPECT_EQ(Host->Tag2(Auto), 0);

  AppSettings.ShowWaitList = true;
  Room->ShuffleClick(Host->Recs[0].btnShuffle);
  for (int32_t D : {0, 1}) {
    EXPECT_EQ(Host->Recs[D].Shuffle, 1) << D;
    EXPECT_EQ(Host->Tag2(Host->Recs[D].btnShuffle), 1) << D;
  }
  EXPECT_EQ(Host->Recs[0].ListIndexRef, &Host->Recs[1].ListIndex);
  EXPECT_EQ(Host->Shuffled, (std::vector<std::pair<int32_t, bool>>{{1, true}}));
  Room->ShuffleClick(Host->Recs[0].btnShuffle);
  EXPECT_EQ(Host->Recs[1].Shuffle, 0);
  EXPECT_EQ(Host->Recs[0].ListIndexRef, &Host->Recs[0].ListIndex);
  EXPECT_EQ(Host->Shuffled.size(), 1u) << "shuffle off keeps the order";
}

}  // namespace
