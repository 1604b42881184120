// The cross-fade panel: its places in either list mode, its step images, and no two of its
// controls overlapping at either layout.
#include "PaintTestSupport.h"

// Checks how the cross-fade panel is placed and drawn as the window switches between two play
// lists and the wait list. The first test gives the controls known bounds, then runs
// LayoutFadePanel through cases that each start from the state the previous one left. The second
// loads the skin and compares each arrow's pixels with a picture taken of its parent panel. The
// parameterised test passes its screen width to FadePanelControlsApartOnAScreen, which compares
// control rectangles instead of pixels. Both tests that use the skin set the screen width, apply
// the layout and load the skin, in that order, before measuring.
class PaintFadePanel : public PaintForm {};
class PaintFadePanelLayouts : public PaintLayouts {};

TEST_F(PaintFadePanel, FadePanelPlacesForBothModes) {
  // The window's own controls, placed for the picture.
  auto Own = [&](const char* Name, int32_t L, int32_t T, int32_t W, int32_t H) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // returns the control. A missing control is reported here and comes back as null.
    EXPECT_NE(C, nullptr) << Name;
    if (C) C->SetBounds(L, T, W, H);
    return C;
  };
  auto* Panel = dynamic_cast<TMMPanelFill*>(Own("FadeClientPanel", 336, 220, 128, 90));
  ASSERT_NE(Panel, nullptr);
  Panel->SetBitmapList(List);
  // Starts on picture 2, the one expected for two lists, so the first wait-list case has to step
  // it to 3.
  Panel->SetBitmapIndex(2);
  Own("PlayList1", 0, 0, 10, 10);
  TControl* Target2 = Own("DragTargetFadeTimes", 24, 19, 73, 20);
  auto* Digit = dynamic_cast<TMMCustomBitmapListControl*>(Form->FindComponent("ledFadeSec"));
  ASSERT_NE(Digit, nullptr);
  // The digit starts 6 to the right of the drag target (30 against 24), and the cases expect that
  // offset to last: at scale 1.28 the target goes to 34 and the digit to 40.
  Digit->SetBounds(30, 22, 8, 12);
  TControl* Fades = Own("FadeTimes", 24, 44, 73, 24);
  auto* Wait = dynamic_cast<TMMBitmapButton*>(Own("btnShowWaitList", 51, 80, 20, 10));
  ASSERT_NE(Wait, nullptr);
  TControl* Mode = Own("btnFadeMode4", 0, 60, 20, 10);
  // The expected values hold only in this order, as nothing is reset between cases. The third case
  // proves the way back: after two wait-list layouts the panel returns from 328 to 336 and the
  // target from 93 wide to 73.
  struct Case {
    bool WaitList;
    double Scale;
    int32_t PanelIndex, PanelLeft, TargetLeft, TargetWidth, DigitLeft, WaitBitmap, ModeLeft;
    int32_t Hint;
  } Cases[] = {
      {true, 1.0, 3, 328, 26, 93, 32, 31, 112, 3086},
      {true, 1.0, 3, 328, 26, 93, 32, 31, 112, 3086},  // again: the picture steps once
      {false, 1.0, 2, 336, 24, 73, 30, 49, 132, 3087},
      {true, 1.28, 3, 420, 34, 119, 40, 31, 144, 3086},
  };
  for (const Case& C : Cases) {
    // The scale must be set before the layout runs. At 1.28 the wait list's panel left of 328
    // becomes 419.84, expected as 420.
    Form->ScaleX = Form->ScaleY = C.Scale;
    // The first list's visibility is set opposite to the wait list's before the layout, so the
    // window's state agrees with the argument passed below.
    Form->FindComponent("PlayList1")
        ? dynamic_cast<TControl*>(Form->FindComponent("PlayList1"))->SetVisible(!C.WaitList)
        : void();
    Form->Painter->LayoutFadePanel(C.WaitList);
    EXPECT_EQ(Panel->BitmapIndex(), C.PanelIndex);
    EXPECT_EQ(Panel->Left(), C.PanelLeft);
    EXPECT_EQ(Panel->Width(), C.PanelIndex == 3 ? 150 : 120) << "the size of its picture";
    EXPECT_EQ(Target2->Left(), C.TargetLeft);
    EXPECT_EQ(Target2->Width(), C.TargetWidth);
    EXPECT_EQ(Fades->Width(), C.TargetWidth) << "the fade times take the target's width";
    EXPECT_EQ(Digit->Left(), C.DigitLeft) << "the digits move with the target";
    EXPECT_EQ(Wait->BitmapIndex(), C.WaitBitmap);
    EXPECT_EQ(Wait->Hint(), LoadLangStr(C.Hint));
    EXPECT_EQ(Mode->Left(), C.ModeLeft);
    EXPECT_EQ(Mode->Visible(), C.WaitList) << "the fade-mode buttons only with the wait list";
    EXPECT_EQ(Digit->BitmapBackIndex(), C.PanelIndex) << "the controls sit on the panel's picture";
  }
}

// The step images beside the pitch sliders, the fade-time slider and the cross-fader show
// their arrows from the skin, in either layout of the cross-fade panel.
TEST_F(PaintFadePanel, TheStepImagesShowTheirArrows) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  // The ripper is created and its button clicked first, since the loop below requires every step
  // image to be visible, the C pair included.
  Form->CDPanel->CreateRipperWindow();
  Form->Panels->btnRipperClick(Get<TControl>("btnRipper"));
  for (const bool WaitList : {false, true}) {
    Form->Painter->LayoutFadePanel(WaitList);
    vcltest::Pump();
    for (const char* Name :
         {"imgPitchStepA1", "imgPitchStepA2", "imgPitchStepB1", "imgPitchStepB2", "imgPitchStepC1", "imgPitchStepC2",
          "imgFadeTimeStep1", "imgFadeTimeStep2", "imgManualFadeStep1", "imgManualFadeStep2"}) {
      auto* I = Get<TMMBitmapListImage>(Name);
      ASSERT_NE(I, nullptr);
      ASSERT_TRUE(I->Visible()) << Name;
      TBitmap* Arrow = I->GetBitmap();
      ASSERT_NE(Arrow, nullptr) << Name;
      // Inside its panel, and drawn there.
      ASSERT_LE(I->Left() + I->Width(), I->Parent()->Width()) << Name << " " << WaitList;
      ASSERT_LE(I->Top() + I->Height(), I->Parent()->Height()) << Name << " " << WaitList;
      // The arrow's ink, around which the panel shows through (the picture's corner
      // colour is its transparent one).
      const mmwindows::TImage Shown = vcltest::Picture(I->Parent());
      // The bottom left pixel gives the transparent colour. Pixels of that colour are skipped
      // below, because the panel's background shows there and its colour isn't known here.
      const TColor Key = Arrow->Canvas()->Pixels(0, Arrow->Height() - 1);
      int32_t Ink = 0, Wrong = 0;
      for (int32_t Y = 0; Y < I->Height(); ++Y)
        for (int32_t X = 0; X < I->Width(); ++X) {
          const TColor C = Arrow->Canvas()->Pixels(X, Y);
          if (C == Key) continue;
          ++Ink;
          // The image's own offset is added because the picture was taken of the whole parent
          // panel.
          Wrong += Shown.At(I->Left() + X, I->Top() + Y) != vcltest::Rgb(C);
        }
      // Without a minimum of ink, an arrow that was blank or all one colour would pass with no
      // wrong pixels.
      EXPECT_GT(Ink, 8) << Name;
      EXPECT_EQ(Wrong, 0) << Name << " " << WaitList;
    }
  }
}

namespace {

// In both list modes no two shown controls of the cross-fade panel overlap, but for the
// fade display's layers: the drag target over the fade curve or the clock, with the fade
// time's digits and the automatic-play lamp on them; the panel covers no deck's control.
void FadePanelControlsApartOnAScreen(TMainForm* Form, int32_t Screen) {
  // A pair is excused only when both names are in this set, so a display layer lying over an
  // ordinary button still fails.
  const std::set<std::string> Display = {"DragTargetFadeTimes", "FadeTimes",     "Clock",       "ledFadeSec2",
                                         "ledFadeSec",          "ledSeparator4", "ledFadeMSec", "ledAutoPilot"};
  {
    PaintSkinPath Skin;
    Form->mainBitmapList = nullptr;
    Form->TestScreenWidth = Screen;
    Form->ApplyLayout();
    Form->LoadSkin();
    auto* Panel = dynamic_cast<TWinControl*>(Form->FindComponent("FadeClientPanel"));
    ASSERT_NE(Panel, nullptr);
    for (const bool Wait : {true, false}) {
      for (const bool Clock : {false, true}) {
        // The list mode and the clock are set anew in each pass, giving four combinations per
        // screen.
        Form->Panels->LayoutWaitList(Wait);
        Form->Panels->ShowClock(Clock);
        const std::string What =
            std::to_string(Screen) + (Wait ? " wait list" : " two lists") + (Clock ? ", clock" : "");
        std::vector<TControl*> Shown;
        for (int32_t I = 0; I < Panel->ControlCount(); ++I)
          if (Panel->Controls(I)->Visible()) Shown.push_back(Panel->Controls(I));
        // Guards against an empty pass: with few or no visible controls the pair checks below
        // would prove nothing.
        ASSERT_GT(Shown.size(), 15u) << What;
        for (size_t A = 0; A < Shown.size(); ++A) {
          const TControl* C = Shown[A];
          EXPECT_TRUE(C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= Panel->Width() &&
                      C->Top() + C->Height() <= Panel->Height())
              << What << ": " << C->Name() << " within the panel";
          // Starting at A + 1 compares each pair once and never a control with itself.
          for (size_t B = A + 1; B < Shown.size(); ++B) {
            const TControl* D = Shown[B];
            if (Display.count(C->Name()) && Display.count(D->Name())) continue;
            // Touching edges count as apart: a control at left 10 and 20 wide ends at 30, so a
            // neighbour starting at 30 passes.
            const bool Apart = C->Left() + C->Width() <= D->Left() || D->Left() + D->Width() <= C->Left() ||
                               C->Top() + C->Height() <= D->Top() || D->Top() + D->Height() <= C->Top();
            EXPECT_TRUE(Apart) << What << ": " << C->Name() << " (" << C->Left() << "," << C->Top() << " " << C->Width()
                               << "x" << C->Height() << ") and " << D->Name() << " (" << D->Left() << "," << D->Top()
                               << " " << D->Width() << "x" << D->Height() << ")";
          }
        }
        // Nor does the panel cover a control of either deck; where it overlaps a deck's
        // panel it stands in front of it.
        int32_t PanelOrder = -1;
        // The index in the form's control list serves as the stacking order, a higher one standing
        // further in front. If the panel were not found, -1 would fail the comparison below.
        for (int32_t I = 0; I < Form->ControlCount(); ++I)
          if (Form->Controls(I) == Panel) PanelOrder = I;
        for (const char* DeckName : {"PanelDeck1", "PanelDeck2"}) {
          auto* Deck = dynamic_cast<TWinControl*>(Form->FindComponent(DeckName));
          ASSERT_NE(Deck, nullptr);
          for (int32_t I = 0; I < Deck->ControlCount(); ++I) {
            const TControl* C = Deck->Controls(I);
            if (!C->Visible() || C->Width() <= 0 || C->Height() <= 0) continue;
            // A deck's controls are placed relative to the deck, so its origin is added to bring
            // them into the form's coordinates, where the panel's bounds are.
            const int32_t L = Deck->Left() + C->Left(), T = Deck->Top() + C->Top();
            const bool Apart = L + C->Width() <= Panel->Left() || Panel->Left() + Panel->Width() <= L ||
                               T + C->Height() <= Panel->Top() || Panel->Top() + Panel->Height() <= T;
            EXPECT_TRUE(Apart) << What << ": the panel covers " << C->Name();
          }
          const bool Overlaps =
              Deck->Left() < Panel->Left() + Panel->Width() && Panel->Left() < Deck->Left() + Deck->Width();
          // Having Overlaps in the loop condition skips the order check for a deck the panel
          // doesn't reach, where stacking makes no difference.
          for (int32_t I = 0; Overlaps && I < Form->ControlCount(); ++I)
            if (Form->Controls(I) == Deck) {
              EXPECT_GT(PanelOrder, I) << What << ": in front of " << DeckName;
            }
        }
      }
    }
  }
}

}  // namespace

TEST_P(PaintFadePanelLayouts, TheCrossFadePanelsControlsDoNotOverlapInEitherListMode) {
  // A failed ASSERT in the helper leaves only the helper, so any step added after this call would
  // still run.
  FadePanelControlsApartOnAScreen(Form, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Screens, PaintFadePanelLayouts, PaintScreens, PaintScreenName);
