// The wave editor's right button through the presentation's input: the click that
// leaves no selection, the menu on a selection, cut regions selected and resized
// between their neighbours with one change of the list, moving with the grid, the zoom
// band both ways with and without AutoZoom (and a repaint in the middle of it), the
// corral, and the cursors and hints over the selection.
#include <gtest/gtest.h>

#include "WaveEditorSupport.h"

namespace {

using namespace wetest;
using ctltest::Right;

// Drives a loaded wave editor with right-button presses, moves and releases, and compares what it
// reports with what it holds afterwards. The recorder turns calls from the editor, a cut list and
// a menu item into one text log, so a single comparison of the joined text proves order, values
// and the absence of extra calls. The fixture hooks the two end events; tests hook the others
// where they need them and clear the log between gestures. Gestures take client pixels while the
// log holds samples, so many expected values pass through the editor's own conversions.
struct TSelectionRecorder {
  ctltest::TEventLog Log;
  void SelectEnd(TObject*, int32_t A, int32_t B) { Log.Add("end:" + std::to_string(A) + "-" + std::to_string(B)); }
  void ZoomEnd(TObject*, int32_t A, int32_t B) { Log.Add("zoom:" + std::to_string(A) + "-" + std::to_string(B)); }
  void Selecting(TObject*, int32_t A, int32_t B) { Log.Add("sel:" + std::to_string(A) + "-" + std::to_string(B)); }
  void Zooming(TObject*, int32_t A, int32_t B) { Log.Add("zooming:" + std::to_string(A) + "-" + std::to_string(B)); }
  void ListChanged(TObject*) { Log.Add("cuts"); }
  void Chosen(TObject*) { Log.Add("chosen"); }
};

class WaveEditorMouse : public EditorFixture {
 protected:
  void SetUp() override {
    // Ed comes from the base SetUp, so this call has to stay ahead of everything that uses it.
    EditorFixture::SetUp();
    WriteTone(Dir("tone.wav"), 16000, 1);
    Load(Dir("tone.wav"));
    Ed->SetUseLocator(false);
    // Hooked after the load, so the log begins with the test's own gestures. The step events stay
    // unhooked here, which is why a plain drag logs just its end.
    Ed->OnSelectEnd = TRangeChangeEvent(&R, &TSelectionRecorder::SelectEnd);
    Ed->OnZoomEnd = TRangeChangeEvent(&R, &TSelectionRecorder::ZoomEnd);
  }
  // Several samples share one pixel: 16000 over 600 columns is about 27 each.
  // PixelToPos(Col(5000)) can therefore differ from 5000, and exact expectations take the same
  // round trip.
  int32_t Col(int32_t Pos) { return Ed->PosToPixel(Pos); }
  TSelectionRecorder R;
};

TEST_F(WaveEditorMouse, ARightClickLeavesNoSelection) {
  Click(Ed, Col(5000), 60, Right);
  // The log joins start and end with a dash, so a cleared selection, -1 and -1, reads -1--1.
  EXPECT_EQ(R.Log.Joined(), "end:-1--1");
  EXPECT_EQ(Ed->SelStart(), -1);
  Drag(Ed, Col(5000), 60, Col(7000), 60, Right);
  EXPECT_EQ(Ed->SelStart(), Ed->PixelToPos(Col(5000)));
  EXPECT_EQ(Ed->SelEnd(), Ed->PixelToPos(Col(7000)));
}

TEST_F(WaveEditorMouse, ARightClickInsideTheSelectionPopsItsMenuUpAtThePointer) {
  TObjectPtr<TPopupMenu> Menu(new TPopupMenu(nullptr));
  auto* Item = new TMenuItem(Menu.get());
  Item->SetCaption("Cut");
  Item->OnClick = TNotifyEvent(&R, &TSelectionRecorder::Chosen);
  Menu->Items()->Add(Item);
  Ed->SetSelectPopup(Menu.get());
  EXPECT_FALSE(Menu->AutoPopup());
  Ed->SetSelection(4000, 8000, true);
  const TPoint At = Ed->ClientToScreen(TPoint{Col(6000), 60});
  RECT Shown{};
  // The click below does not return until the menu is finished, so the menu's input has to come
  // from the idle event. One step runs per idle call, and Done stays false while steps remain so
  // that another call follows.
  struct TSteps {
    std::vector<std::function<void()>> Steps;
    size_t Next = 0;
    void Idle(TObject*, bool& Done) {
      if (Next < Steps.size()) Steps[Next++]();
      Done = Next >= Steps.size();
    }
  } Script;
  auto MenuInput = [&](mmpresent::TEventKind Kind) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Menu->Window();
    E.X = 20;
    E.Y = 8;
    E.Button = mmpresent::pmLeft;
    E.Modifiers = Kind == mmpresent::TEventKind::MouseDown ? mmpresent::pmLeft : 0;
    vcltest::Headless().Inject(E);
  };
  Script.Steps = {[&] {
                    mmpresent::THeadlessPresentation::TWindowState State;
                    // ASSERT_TRUE returns from this lambda alone; the script and the test run on
                    // with Shown still zero.
                    ASSERT_TRUE(vcltest::Headless().Window(Menu->Window(), State));
                    Shown = State.Params.Client;
                  },
                  [&] { MenuInput(mmpresent::TEventKind::MouseDown); },
                  [&] { MenuInput(mmpresent::TEventKind::MouseUp); }};
  Application->OnIdle = TIdleEvent(&Script, &TSteps::Idle);
  Click(Ed, Col(6000), 60, Right);
  // Script is a local, so the idle event must let go of it before the test ends.
  Application->OnIdle = nullptr;
  EXPECT_EQ(Shown.left, At.x);
  EXPECT_EQ(Shown.top, At.y);
  EXPECT_EQ(R.Log.Joined(), "end:4000-8000 chosen");
  EXPECT_EQ(Menu->PopupComponent(), Ed);
}

TEST_F(WaveEditorMouse, ACutRegionIsSelectedAndResizedBetweenItsNeighboursOnce) {
  TMMCutList Cuts;
  // The regions are 2000-3000, 6000-7000 and 10000-11000: the start is the first value and the
  // length the third.
  for (int32_t S : {2000, 6000, 10000}) Cuts.AddCut(TCutRegion{S, 0, 1000, 0, 0});
  Ed->Wave()->SetCutList(&Cuts);
  // Hooked after the three additions, so the log holds just the changes that the gestures make.
  Cuts.OnChange = TNotifyEvent(&R, &TSelectionRecorder::ListChanged);
  Click(Ed, Col(6500), 60, Right);
  EXPECT_EQ(R.Log.Joined(), "cuts end:6000-7000") << "exactly the region, set again at the release";
  R.Log.Clear();
  // The left edge is pulled from 6000 towards 1000 and stops at 3000, where the first region ends.
  // The length grows to 7000 - 3000 = 4000.
  Drag(Ed, Col(6000), 60, Col(1000), 60, Right);
  EXPECT_EQ(R.Log.Joined(), "cuts end:3000-7000") << "stopped by the region before, the list changed at the release";
  EXPECT_EQ(Cuts.GetCut(1).Start, 3000);
  EXPECT_EQ(Cuts.GetCut(1).Length, 4000);
  R.Log.Clear();
  Drag(Ed, Col(7000), 60, Col(15000), 60, Right);
  // The samples under one pixel, about 27. The right edge may stop short of 10000 by less than
  // this, so the two checks below allow a range instead of one value.
  const int32_t Unit = Ed->PixelToPos(2) - Ed->PixelToPos(1);
  EXPECT_LE(Cuts.GetCut(1).Start + Cuts.GetCut(1).Length, 10000) << "and by the region after";
  EXPECT_GT(Cuts.GetCut(1).Start + Cuts.GetCut(1).Length, 10000 - Unit);
  // The wave works on the caller's list, and Cuts goes out of scope before the fixture's editor
  // does, so it is detached first.
  Ed->Wave()->SetCutList(nullptr);
}

// While the button is held the handlers hear each step with the values as the gesture
// passes them: anchor first, so a drag to the left comes reversed, and the zoom band
// unfitted; the selection itself is kept in order.
TEST_F(WaveEditorMouse, SelectingAndZoomingTellTheValuesAsPassed) {
  Ed->OnSelecting = TRangeChangeEvent(&R, &TSelectionRecorder::Selecting);
  Ed->OnZooming = TRangeChangeEvent(&R, &TSelectionRecorder::Zooming);
  const int32_t A = Ed->PixelToPos(Col(7000)), B = Ed->PixelToPos(Col(3000));
  // The press logs twice: the old selection is cleared, then one sample is selected at the anchor,
  // such as 7000-7001.
  Press(Ed, Col(7000), 60, Right);
  EXPECT_EQ(R.Log.Joined(), "sel:-1--1 sel:" + std::to_string(A) + "-" + std::to_string(A + 1));
  R.Log.Clear();
  Move(Ed, Col(3000), 60, Right);
  EXPECT_EQ(R.Log.Joined(), "sel:" + std::to_string(A) + "-" + std::to_string(B));
  EXPECT_EQ(Ed->SelStart(), B);
  EXPECT_EQ(Ed->SelEnd(), A);
  Release(Ed, Col(3000), 60, Right);
  Ed->SetZoom(true);
  // Drops the end event of the selecting drag. In zoom mode the press and the move below then give
  // one entry between them.
  R.Log.Clear();
  Press(Ed, 300, 60, Right);
  Move(Ed, 150, 60, Right);
  EXPECT_EQ(R.Log.Joined(),
            "zooming:" + std::to_string(Ed->PixelToPos(300)) + "-" + std::to_string(Ed->PixelToPos(150)));
  Release(Ed, 150, 60, Right);
}

TEST_F(WaveEditorMouse, AMovedSelectionLandsOnTheGrid) {
  Ed->SetSnapToGrid(true);
  Ed->SetGridWidthX(1000);
  Ed->SetSelection(4300, 5300, true);
  // The pointer moves by about 650 samples, which would put 4300-5300 near 4950-5950. The grid of
  // 1000 pulls that to 5000-6000, and the length is kept.
  Drag(Ed, Col(4800), 60, Col(5450), 60, Right);
  EXPECT_EQ(Ed->SelStart(), 5000);
  EXPECT_EQ(Ed->SelEnd(), 6000);
}

TEST_F(WaveEditorMouse, TheCorralKeepsANewSelectionBetweenTheMarkers) {
  Ed->SetMarkerA(4000);
  Ed->SetMarkerB(8000);
  Drag(Ed, Col(6000), 60, Col(12000), 60, Right);
  EXPECT_EQ(Ed->SelEnd(), 8000);
  // Pressed where the first drag began, now the left edge of the selection. This side may end up
  // to a pixel inside marker A, while the right side met B exactly.
  Drag(Ed, Col(6000), 60, Col(1000), 60, Right);
  EXPECT_GE(Ed->SelStart(), 4000);
  EXPECT_LT(Ed->SelStart(), 4000 + Ed->PixelToPos(2) - Ed->PixelToPos(1)) << "within a pixel of A";
  R.Log.Clear();
  // A click between the markers would log end:-1--1; here not even that is reported.
  Click(Ed, Col(2000), 60, Right);
  EXPECT_EQ(R.Log.Joined(), "") << "outside the markers nothing is selected";
}

TEST_F(WaveEditorMouse, ZoomBandsGiveOneWindowEitherWayAndLeaveNoTrace) {
  Ed->SetZoom(true);
  // Read before the drag, because zooming changes which sample a pixel stands for.
  const int32_t From = Ed->PixelToPos(100), To = Ed->PixelToPos(300);
  Drag(Ed, 100, 60, 300, 60, Right);
  const int32_t Min = Ed->DispMinX(), Max = Ed->DispMaxX();
  EXPECT_EQ(Min, From);
  EXPECT_EQ(Max, To);
  EXPECT_EQ(R.Log.Joined(), "zoom:" + std::to_string(Min) + "-" + std::to_string(Max));
  // The full view is restored so that pixels 100 and 300 mean the same samples as in the first
  // drag.
  Ed->SetDisplayX(0, 16000);
  Drag(Ed, 300, 60, 100, 60, Right);
  EXPECT_EQ(Ed->DispMinX(), Min) << "dragged to the left: the same window";
  EXPECT_EQ(Ed->DispMaxX(), Max);
  // Without AutoZoom the window stays and the event tells the fitted range.
  Ed->SetDisplayX(0, 16000);
  Ed->SetAutoZoom(false);
  R.Log.Clear();
  const auto Before = Picture();
  Press(Ed, 200, 60, Right);
  Move(Ed, 205, 60, Right);
  EXPECT_NE(Picture().Pixels, Before.Pixels) << "the band shows";
  // A repaint wipes the inverted band from the screen. If the next move inverted the old columns
  // again to erase them, they would stay behind as a trace, which the last comparison would find.
  Ed->Repaint();
  Move(Ed, 180, 60, Right);
  Ed->Repaint();
  Release(Ed, 180, 60, Right);
  EXPECT_EQ(Ed->DispMinX(), 0);
  int32_t A = Ed->PixelToPos(200), B = Ed->PixelToPos(180);
  // FitWindow changes B and A in place and takes the lower bound first. The view has not moved, so
  // both pixels still convert as they did during the drag.
  Ed->FitWindow(B, A, 0, 16000, 600);
  EXPECT_EQ(R.Log.Joined(), "zoom:" + std::to_string(B) + "-" + std::to_string(A));
  EXPECT_EQ(Picture().Pixels, Before.Pixels) << "no inverted column is left after a repaint during the band";
}

TEST_F(WaveEditorMouse, CursorsAndHintsOverTheSelection) {
  Ed->SetDefaultHint("Wave");
  Ed->SetSelection(4000, 8000, true);
  // No button is held in these moves, so they show what the pointer's place alone selects.
  Move(Ed, Col(4000), 60, 0);
  EXPECT_EQ(Ed->Cursor(), crSizeWE);
  EXPECT_EQ(Ed->Hint(), "Resize Selection");
  Move(Ed, Col(6000), 60, 0);
  EXPECT_EQ(Ed->Cursor(), 2003);
  EXPECT_EQ(Ed->Hint(), "Move Selection");
  TMMCutList Cuts;
  Cuts.AddCut(TCutRegion{10000, 0, 2000, 0, 0});
  Ed->Wave()->SetCutList(&Cuts);
  Move(Ed, Col(11000), 60, 0);
  EXPECT_EQ(Ed->Cursor(), crDefault);
  EXPECT_EQ(Ed->Hint(), "Skiped Region");
  Move(Ed, Col(14000), 60, 0);
  EXPECT_EQ(Ed->Hint(), "Wave");
  Ed->SetZoom(true);
  // The pointer goes to the same spot again so that the cursor is chosen anew in zoom mode.
  Move(Ed, Col(14000), 60, 0);
  EXPECT_EQ(Ed->Cursor(), 2009);
  Ed->Wave()->SetCutList(nullptr);
}

}  // namespace
