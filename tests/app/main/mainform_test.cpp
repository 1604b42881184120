// The main window made from its component table: every deck field bound by name, the
// table's rectangles, and the hidden hardware form a test can stand in for.
#include <array>
#include <chrono>
#include <map>

#include "MainTestSupport.h"
#include "controls/MMCtrl.h"
#include "devices/MMConect.h"
#include "displays/MMLevel.h"
#include "engine/MMEngine.h"
#include "layouts/MainLayout.h"
#include "main/CommandWord.h"
#include "main/DriveList.h"
#include "main/MainFadeView.h"

using maintest::MainFormFixture;

// Compares the form with the layout table it is made from, then works its controls by calling
// their handlers directly and reads the outcome from the deck views, the desk and the controls
// themselves. The early cases look at bindings, rectangles and styles; the later ones follow a
// click, a drag or a pointer move through to the state it changes. The hardware form and the drive
// list are tried last, each with a double called through its base type.
class MainFormTable : public MainFormFixture {};

TEST_F(MainFormTable, EveryDeckFieldIsBound) {
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = Form->Services->Controler(D);
    TDeck& Dk = *Form->Desk->Decks[D];
    // The pointers are compared untyped, so a failure names a field only by its index in this
    // list, counted from 0: field 10 is ledTrack.
    const void* Fields[] = {Dk.Channel(), Dk.Sampler(),      P.ledPlayState,    P.ledCueState,   P.ledPitch,
                            P.ledPreload, P.ledMSec1,        P.ledMSec2,        P.ledSec,        P.ledMin,
                            P.ledTrack,   P.ledPitch1,       P.ledPitch2,       P.ledPitch3,     P.ledBeat,
                            P.PosSlider,  P.PitchSlider,     P.VolumeSlider,    P.PanningSlider, P.btnPlay,
                            P.btnCue,     P.btnCuePlay,      P.btnPitchTempo,   P.btnSinglePlay, P.btnLoop,
                            P.btnShuffle, P.btnTrackForward, P.btnTrackBackward};
    for (size_t I = 0; I < std::size(Fields); ++I) EXPECT_NE(Fields[I], nullptr) << "deck " << D << " field " << I;
    // The reference starts out at the view's own index, so a read through it gives -1, the value
    // for no entry, until one of the two is changed.
    EXPECT_EQ(P.ListIndexRef, &P.ListIndex);
    EXPECT_EQ(P.ListIndex, -1);
    EXPECT_TRUE(Dk.Idle());
    EXPECT_EQ(P.VisualMode, 1);
  }
  // Only the first two decks have cue images. The third deck's pointers stay null, so code that
  // runs over all decks has to test them before use.
  for (int32_t D = 0; D < 2; ++D) {
    EXPECT_NE(Form->Services->Controler(D).ImgCueMem, nullptr);
    for (auto* Img : Form->Services->Controler(D).ImgCuePt) EXPECT_NE(Img, nullptr);
  }
  EXPECT_EQ(Form->Services->Controler(2).ImgCueMem, nullptr) << "deck 3 has no cue images";
  EXPECT_EQ(Form->Services->Controler(2).ImgCuePt[5], nullptr);
  EXPECT_EQ(Form->Services->Controler(2).ledFadeVolume, nullptr);
  // An unknown name gives null and no exception; the rectangle test relies on this when it looks
  // up each table entry.
  EXPECT_EQ(Form->FindComponent("NoSuchControl"), nullptr);
  // The first and third decks sit on different engines: the third plays through the ripper's, so
  // what is done to PlayerEngine1 does not stand for it.
  EXPECT_EQ(Form->Desk->Decks[0]->Channel()->Engine(), Form->Desk->Mixer->PlayerEngine1);
  EXPECT_EQ(Form->Desk->Decks[2]->Channel()->Engine(), Form->Desk->Mixer->RipperEngine);
  EXPECT_EQ(Form->Caption(), "Korvana 4.8");
}

TEST_F(MainFormTable, RectanglesMatchTheWindow) {
  for (const TLayoutItem& I : MainLayoutItems()) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(I.Name));
    // Both a name without a component and a component that is not a TControl end up as null here,
    // as dynamic_cast passes null through. Such entries have no place on the window to compare.
    if (!C) continue;
    TRect R;
    ASSERT_TRUE(MainLayoutRect(I.Name, R)) << I.Name;
    // A control's own Left and Top count from its parent, and many controls sit on panels. Going
    // through screen coordinates gives the corner relative to the form's client area, which is
    // what MainLayoutRect reports.
    TPoint P = Form->ScreenToClient(C->ClientToScreen(TPoint{0, 0}));
    EXPECT_EQ(P.x, R.left) << I.Name;
    EXPECT_EQ(P.y, R.top) << I.Name;
    // The LED labels take the width of their characters.
    if (I.Class != "TMMLEDLABEL" && I.Class != "TMMBitmapLabel") {
      EXPECT_EQ(C->Width(), R.right - R.left) << I.Name;
    }
  }
  TRect R;
  ASSERT_TRUE(MainLayoutRect("btnPlay2", R));
  EXPECT_EQ(R.left, 464 + 8);
  EXPECT_FALSE(MainLayoutRect("btnPlay4", R));
  // The cross-fade panel between the decks in two-list mode.
  ASSERT_TRUE(MainLayoutRect("FadeClientPanel", R));
  EXPECT_EQ(R.left, 336);
  // The mixer's meters are upright; a deck's display meters lie left over right in the
  // display's box, as wide as it and a third of it high; its spectrum fills the box.
  ASSERT_TRUE(MainLayoutRect("Level_L1_2", R));
  EXPECT_EQ(R.right - R.left, 6);
  EXPECT_EQ(R.bottom - R.top, 101);
  TRect Strip, Spectrum;
  ASSERT_TRUE(MainLayoutRect("ImageVisual2", Strip));
  ASSERT_TRUE(MainLayoutRect("Spectrum2", Spectrum));
  EXPECT_TRUE(Spectrum.left == Strip.left && Spectrum.top == Strip.top && Spectrum.right == Strip.right &&
              Spectrum.bottom == Strip.bottom);
  // Row is the distance from the display's top edge. With a height of 13 the left meter covers
  // rows 4 to 16 and the right one 23 to 35, so they do not overlap.
  const struct {
    const char* Name;
    int32_t Row;
  } Meters[] = {{"Level_L2", 4}, {"Level_R2", 23}};
  for (const auto& T : Meters) {
    ASSERT_TRUE(MainLayoutRect(T.Name, R));
    EXPECT_EQ(R.left, Strip.left) << T.Name;
    EXPECT_EQ(R.right, Strip.right) << T.Name;
    EXPECT_EQ(R.top, Strip.top + T.Row) << T.Name;
    EXPECT_EQ(R.bottom - R.top, 13) << T.Name;
  }
  ASSERT_TRUE(MainLayoutRect("ledPreload1", R));
  EXPECT_EQ(R.right - R.left, 4);
  EXPECT_EQ(R.bottom - R.top, 15);
  ASSERT_TRUE(MainLayoutRect("ScrollLabel1", R));
  EXPECT_EQ(R.right - R.left, 164);
  EXPECT_EQ(R.bottom - R.top, 15);
}

// The display feed reaches every meter and read-out by name; the record levels are the
// recorder's connector's level displays, left and right.
// clang-format off
TEST_F(MainFormTable, TheFeedFindsEveryMeterAndTheRecorderFeedsItsLevels) {
  const void* Fed[] = {Form->Desk->Feed->LevelLS,          Form->Desk->Feed->LevelRS,          Form->Desk->Feed->LevelLMaster,       Form->Desk->Feed->LevelRMaster,
                       Form->Desk->Feed->LevelLMonitor,    Form->Desk->Feed->LevelRMonitor,    Form->Desk->Feed->AGCInputMeter,      Form->Desk->Feed->AGCOutputMeter,
                       Form->Desk->Feed->AGCGainMeter,     Form->Desk->Feed->LimitMeter,       Form->Desk->Feed->labelInputLevelInt, Form->Desk->Feed->labelInputLevelFloat,
                       Form->Desk->Feed->labelOutputLevelInt, Form->Desk->Feed->labelOutputLevelFloat, Form->Desk->Feed->labelAGCLevelInt,
                       Form->Desk->Feed->labelLimitLevelInt};
  // clang-format on
  for (size_t I = 0; I < std::size(Fed); ++I) EXPECT_NE(Fed[I], nullptr) << "feed field " << I;
  // All three decks need their four meters here, unlike the cue images, which the third deck
  // lacks.
  for (int32_t D = 0; D < DeckCount; ++D)
    for (TMMLevel* L : {Form->Desk->Feed->DeckFeed[D].LevelL, Form->Desk->Feed->DeckFeed[D].LevelR,
                        Form->Desk->Feed->DeckFeed[D].LevelL2, Form->Desk->Feed->DeckFeed[D].LevelR2})
      EXPECT_NE(L, nullptr) << "deck " << D;
  ASSERT_NE(Form->Desk->Recorder->RecConnector, nullptr);
  const struct {
    const char* Name;
    TMMChannel Channel;
  } Record[] = {{"Level_L_Record", chLeft}, {"Level_R_Record", chRight}};
  for (int32_t K = 0; K < 2; ++K) {
    auto* L = Get<TMMLevel>(Record[K].Name);
    // The cast brings the control to the display base type before the addresses are compared.
    // Equality shows that the connector drives the very meter on the panel, with index 0 for left
    // and 1 for right.
    EXPECT_EQ(static_cast<TMMLevelDisplay*>(L), Form->Desk->Recorder->RecConnector->Level(K)) << Record[K].Name;
    EXPECT_EQ(L->Channel(), Record[K].Channel) << Record[K].Name;
    EXPECT_EQ(L->Parent()->Name(), "RecordPanel");
  }
  for (const char* Name : {"AGCInputLevel", "AGCOutputLevel"})
    EXPECT_EQ(Get<TMMLevel>(Name)->Parent()->Name(), "DynamicsPanel") << Name;
}

TEST_F(MainFormTable, TheWindowDrawsItsOwnFrameAndItsFadersStandUpright) {
  EXPECT_EQ(Form->BorderStyle(), TFormBorderStyle(bsNone)) << "a frame of the desktop's would cut the design";
  EXPECT_EQ(Form->Width(), 800);
  EXPECT_EQ(Form->Height(), 600);
  for (const char* Name : {"PitchSlider1", "VolumeSlider2", "MasterVolume", "MonitorVolume"})
    EXPECT_EQ(Get<TMMBitmapSlider>(Name)->Orientation(), orVertical) << Name;
  for (const char* Name : {"PosSlider1", "PanningSlider2", "MasterPanning", "SliderFadeTime"})
    EXPECT_EQ(Get<TMMBitmapSlider>(Name)->Orientation(), orHorizontal) << Name;
  EXPECT_TRUE(bool(Get<TControl>("btnClose")->OnClick));
  EXPECT_TRUE(bool(Get<TControl>("btnMinimize")->OnClick));
  // A drag on the title bar, or on the corners of the explorer, the mixer and the dynamics
  // panel, moves the window by the pointer's way.
  for (const char* Name : {"ImgTitleBar", "imgResizeCorner", "imgResizeCorner2", "imgResizeCorner4"}) {
    auto* Bar = Get<TControl>(Name);
    ASSERT_TRUE(Bar->OnMouseDown && Bar->OnMouseMove && Bar->OnMouseUp) << Name;
    // Read afresh for each handle, since the drag before it has already left the window 30 further
    // right and 20 further down.
    const int32_t Left = Form->Left(), Top = Form->Top();
    // The window moves by the pointer's distance from the press: 35 - 5 = 30 across and 25 - 5 =
    // 20 down. The release at the same point must add nothing to that.
    Bar->OnMouseDown(Bar, mbLeft, TShiftState(), 5, 5);
    Bar->OnMouseMove(Bar, TShiftState(), 35, 25);
    Bar->OnMouseUp(Bar, mbLeft, TShiftState(), 35, 25);
    EXPECT_EQ(Form->Left(), Left + 30) << Name;
    EXPECT_EQ(Form->Top(), Top + 20) << Name;
    // Were the drag still on, this move would shift the window again, as 10 differs from the
    // pressed 5.
    Bar->OnMouseMove(Bar, TShiftState(), 10, 10);
    EXPECT_EQ(Form->Left(), Left + 30) << Name << ": released, it no longer drags";
  }
  // The corners show the sizing cursor; the ripper panel's only that.
  for (const char* Name : {"imgResizeCorner", "imgResizeCorner2", "imgResizeCorner3", "imgResizeCorner4"})
    EXPECT_EQ(Get<TControl>(Name)->Cursor(), 2008) << Name;
  EXPECT_FALSE(bool(Get<TControl>("imgResizeCorner3")->OnMouseDown));
}

TEST_F(MainFormTable, TheTimeButtonAndImagesSwitchElapsedAndRemaining) {
  for (int32_t D = 0; D < DeckCount; ++D) {
    const std::string N = std::to_string(D + 1);
    auto* Button = Get<TControl>("btnTime" + N);
    auto* Elapsed = Get<TControl>("imgElapsed" + N);
    auto* Remaining = Get<TControl>("imgRemaining" + N);
    // TimeMode starts at 0, elapsed. The button and both images flip the same mode, and the image
    // on show is the one for the current mode, so clicking it leads to the other. Three clicks
    // take each deck through 1, 0 and 1.
    Button->OnClick(Button);
    EXPECT_EQ(Form->Services->Controler(D).TimeMode, 1) << N;
    EXPECT_TRUE(Remaining->Visible());
    EXPECT_FALSE(Elapsed->Visible());
    Remaining->OnClick(Remaining);
    EXPECT_EQ(Form->Services->Controler(D).TimeMode, 0) << N;
    EXPECT_FALSE(Remaining->Visible());
    EXPECT_TRUE(Elapsed->Visible());
    Elapsed->OnClick(Elapsed);
    EXPECT_EQ(Form->Services->Controler(D).TimeMode, 1) << N;
    // The check depends on the order of the loop. On the first deck's turn the second is still
    // untouched at 0; on later turns the first deck must still hold the 1 its own turn left.
    EXPECT_EQ(Form->Services->Controler(D == 0 ? 1 : 0).TimeMode, D == 0 ? 0 : 1) << "only the sender's deck";
  }
  // Inside another handler of the window a click does nothing.
  Form->EnterHandler();
  Get<TControl>("btnTime1")->OnClick(Get<TControl>("btnTime1"));
  Form->LeaveHandler();
  EXPECT_EQ(Form->Services->Controler(0).TimeMode, 1);
}

// The cross-fade panel's controls: on the panel, where the two-list layout puts them,
// and bound to automatic play, the fade modes and the fade display.
TEST_F(MainFormTable, TheCrossFadePanelReachesAutomaticPlayAndTheFadeModes) {
  const char* Names[] = {"imgCrossFade", "DragTargetFadeTimes", "Clock",        "FadeTimes",      "ledSeparator4",
                         "ledAutoPilot", "btnAutoFade",         "btnStartFade", "btnShowWaitList"};
  std::vector<std::string> All(std::begin(Names), std::end(Names));
  for (int32_t I = 1; I <= 6; ++I) All.push_back("btnFadeMode" + std::to_string(I));
  std::map<std::string, TRect> Before;
  for (const std::string& N : All) {
    auto* C = Get<TControl>(N);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Parent()->Name(), "FadeClientPanel") << N;
    TRect R;
    ASSERT_TRUE(MainLayoutRect(N, R)) << N;
    // Taken from the control, so relative to the panel, while R only proves that the table knows
    // the name. The edges are stored, hence the subtraction when widths are compared below.
    Before[N] = TRect{C->Left(), C->Top(), C->Left() + C->Width(), C->Top() + C->Height()};
  }
  // The table is the two-list layout: placing the panel for it moves nothing.
  Form->Painter->LayoutFadePanel(false);
  for (const std::string& N : All) {
    auto* C = Get<TControl>(N);
    EXPECT_EQ(C->Left(), Before[N].left) << N;
    EXPECT_EQ(C->Top(), Before[N].top) << N;
    EXPECT_EQ(C->Width(), Before[N].right - Before[N].left) << N;
  }
  EXPECT_FALSE(Get<TControl>("btnFadeMode1")->Visible()) << "the fade modes come with the wait list";
  EXPECT_FALSE(Get<TControl>("ledAutoPilot")->Visible());
  EXPECT_TRUE(Get<TControl>("FadeTimes")->Visible());
  EXPECT_FALSE(Get<TControl>("Clock")->Visible());

  // The automatic-play switch, by click and by its key.
  auto* Manual = Get<TMMBitmapSlider>("SliderManualFade");
  // Moved off the centre first, so that the 0 expected after the click can only come from the
  // reset.
  Manual->SetPosition(20000);
  // ASSERT_TRUE returns from the lambda alone: after an unbound button the test goes on, but the
  // empty handler is not called.
  auto Click = [&](const std::string& Name) {
    auto* B = Get<TControl>(Name);
    ASSERT_TRUE(bool(B->OnClick)) << Name << " is bound";
    B->OnClick(B);
  };
  Click("btnAutoFade");
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_FALSE(Form->Desk->Auto->SingleFade);
  EXPECT_EQ(Form->Tag2(Get<TControl>("btnAutoFade")), 1);
  EXPECT_EQ(Manual->Position(), 0) << "the manual cross-fader goes to the centre";
  // The key command works the same switch as the click, so it turns automatic play off again, and
  // Tag2, which carries the button's state, follows back to 0.
  EXPECT_TRUE(Form->Desk->Commands->Execute((MakeCommand(CommandDown, 18, 'A'))));
  EXPECT_FALSE(Form->Desk->Auto->AutoPilot);
  EXPECT_EQ(Form->Tag2(Get<TControl>("btnAutoFade")), 0);

  // A fade-mode button selects its curve, and the fade display shows it.
  TControl* View = Get<TControl>("FadeTimes");
  // Element 0 is the fade time and 1 to 4 are the points: fade-out start and end, then fade-in
  // start and end. The lambda returns a value, so it has to use EXPECT; ASSERT needs a void
  // function.
  auto Shown = [&] {
    std::array<int32_t, 5> F{};
    EXPECT_TRUE(ReadFadeFromView(View, F.data()));
    return F;
  };
  const struct {
    const char* Button;
    std::array<int32_t, 4> Points;
  } Modes[] = {{"btnFadeMode2", {750, 1000, 0, 250}},
               {"btnFadeMode6", {50, 1000, 500, 500}},
               {"btnFadeMode1", {500, 500, 500, 500}}};
  // One click must reach three places: the chosen curve in FadeTimes, the display, and the working
  // copy in FadePoints. Mode 1 comes last and leaves a fade-out start of 500, so the 100 dragged
  // below is a visible change.
  for (const auto& M : Modes) {
    Click(M.Button);
    const TMMFadeTimeRec& F = Form->Desk->Auto->FadeTimes;
    EXPECT_EQ((std::array<int32_t, 4>{F.FadeOutStart, F.FadeOutEnd, F.FadeInStart, F.FadeInEnd}), M.Points) << M.Button;
    const std::array<int32_t, 5> S = Shown();
    EXPECT_EQ((std::array<int32_t, 4>{S[1], S[2], S[3], S[4]}), M.Points) << M.Button;
    EXPECT_EQ(Form->Desk->Auto->FadePoints.FadeOutStart, M.Points[0]) << M.Button;
  }
  // A curve dragged on the display becomes the working curve; the fade time stays the slider's.
  const int32_t Dragged[5] = {9000, 100, 800, 200, 900};
  ShowFadeOnView(View, Dragged);
  Form->Desk->Auto->FadeTimesTrackEnd(View);
  EXPECT_EQ(Form->Desk->Auto->FadePoints.FadeOutStart, 100);
  EXPECT_EQ(Form->Desk->Auto->FadePoints.FadeInEnd, 900);
  EXPECT_EQ(Form->Desk->Auto->FadePoints.FadeTime, Form->Desk->Auto->FadeTimes.FadeTime);
  EXPECT_NE(Form->Desk->Auto->FadePoints.FadeTime, 9000);
  // The slider's fade time reaches the display.
  Get<TMMBitmapSlider>("SliderFadeTime")->SetPosition(4500);
  EXPECT_EQ(Shown()[0], 4500);

  // The clock takes the fade display's place and gives it back.
  Form->Panels->ShowClock(true);
  EXPECT_TRUE(Get<TControl>("Clock")->Visible());
  EXPECT_FALSE(View->Visible());
  EXPECT_FALSE(Get<TControl>("ledFadeSec")->Visible());
  Form->Panels->ShowClock(false);
  EXPECT_FALSE(Get<TControl>("Clock")->Visible());
  EXPECT_TRUE(View->Visible());
}

// Resting the pointer on a button of the shown window shows its hint while "ShowToolTips"
// is on, as the settings put it in force; with it off none shows.
TEST_F(MainFormTable, AButtonShowsItsHintOnHoverWhileToolTipsAreOn) {
  ASSERT_TRUE(Form->FormCreate());
  auto* Play = Get<TControl>("btnPlay1");
  Form->Show();
  // Clears any earlier hint, so that an old window is not taken for a new one, then sends the move
  // straight to the button and pumps messages until a hint shows or five seconds pass. With hints
  // off the loop runs its full time, as only the wait can prove that none comes. The result is the
  // hint's text, or an empty string.
  auto Hover = [&] {
    Application->CancelHint();
    Play->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < End &&
           !(Application->HintWindow() && Application->HintWindow()->Visible()))
      vcltest::Pump();
    return Application->HintWindow() && Application->HintWindow()->Visible() ? Application->HintWindow()->Caption()
                                                                             : std::string();
  };
  // Off comes first and on last, so the hint is still up when the press below has to end it.
  // Changing AppSettings alone is not enough; ApplySettings puts it in force.
  for (bool On : {false, true}) {
    AppSettings.ShowToolTips = On;
    Form->ApplySettings();
    EXPECT_EQ(Hover(), On ? "Play-Pause" : "") << On;
  }
  // A press ends the hint (a menu may open at a right press).
  Play->Perform(WM_MBUTTONDOWN, 0, MAKELPARAM(5, 5));
  Play->Perform(WM_MBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Application->HintControl(), nullptr);
  Application->CancelHint();
  Form->Hide();
  // Stops the timer's ticks, which would otherwise go on after the window is hidden.
  Form->Slow->Timer()->SetEnabled(false);
}

TEST_F(MainFormTable, HardwareFormAnswersNoUnitAndCanBeReplaced) {
  THWForm Plain(nullptr);
  EXPECT_FALSE(Plain.RemoteConnected());
  EXPECT_FALSE(Plain.FadersActive());
  EXPECT_FALSE(Plain.AnyRemoteHold());
  // Nothing to compare: without a unit the call just has to return.
  Plain.SetLamp(3, 1, true);
  maintest::RecordingHWForm Recording(nullptr);
  // The calls go through the base type, as the program's do, so they reach the double only as long
  // as these methods stay virtual.
  THWForm* HW = &Recording;
  EXPECT_TRUE(HW->RemoteConnected());
  HW->SetLamp(8, 2, true);
  HW->ShowText(1, "Title", false, false);
  // Stops the test here if a call is missing, because the lines below index Calls directly.
  ASSERT_EQ(Recording.Calls.size(), 2u);
  // The third argument, true, is logged as the word blink; the two false flags of ShowText leave
  // no trace in its entry.
  EXPECT_EQ(Recording.Calls[0], "SetLamp 8 2 blink");
  EXPECT_EQ(Recording.Calls[1], "ShowText 1 Title");
}

namespace {

// Counts uses per kind and ignores the letter, so all drives share the two counters. Kind is the
// index and must be 0 or 1. Adding and releasing return the count after the change, so the first
// AddUse gives 1.
class DriveListDouble : public TMainDriveList {
 public:
  int32_t Uses[2] = {};
  bool HasDrive(char Letter) override { return Letter == 'E'; }
  int32_t AddUse(char, int32_t Kind) override { return ++Uses[Kind]; }
  int32_t ReleaseUse(char, int32_t Kind) override { return --Uses[Kind]; }
  int32_t GetUseCount(char, int32_t Kind) override { return Uses[Kind]; }
  int32_t GetLockCount(char) override { return 0; }
  std::string MediaLabel(char) override { return "MIXCD"; }
};

}  // namespace

TEST(MainDriveList, ADoubleStandsInAndTheProgramsListComesBack) {
  DriveListDouble Double;
  // The double lives on this test's stack and is only lent to the program, so it has to be taken
  // out again before the test ends.
  SetMainDriveList(&Double);
  EXPECT_TRUE(MainDriveList().HasDrive('E'));
  EXPECT_EQ(MainDriveList().AddUse('E', 1), 1);
  EXPECT_EQ(MainDriveList().MediaLabel('E'), "MIXCD");
  // Null brings the program's own list back. The checks above use EXPECT, which carries on after a
  // failure; an ASSERT could return early and leave the global list pointing at a dead object.
  SetMainDriveList(nullptr);
  // Both sides must be base pointers for the addresses to be comparable.
  EXPECT_NE(&MainDriveList(), static_cast<TMainDriveList*>(&Double));
  EXPECT_FALSE(MainDriveList().HasDrive('Q')) << "no CD drive on a test machine";
}
