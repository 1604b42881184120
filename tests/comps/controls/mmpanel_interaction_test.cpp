// The marker panel under the mouse, each case a gesture through the presentation's input
// with the panel's events recorded in order: the click on empty space that moves the
// locator and drags it on, the pair drag and its snap, the corral, the list markers,
// Locked, the other button, cancel mode, and the window scrolling along.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "controls/MMPanel.h"

namespace {

using ctltest::FormFixture;
using ctltest::Left;
using ctltest::Right;
using ctltest::TEventLog;

// Handlers append short tokens to one shared log, so a test can compare the order of different
// events as a single string.
struct TPanelRecorder {
  TEventLog Log;
  bool ClearHelp = false;
  void Begin(TObject*) { Log.Add("begin"); }
  void Track(TObject*) { Log.Add("track"); }
  void End(TObject*) { Log.Add("end"); }
  void Locator(TObject*, int32_t& V) { Log.Add("loc:" + std::to_string(V)); }
  void MarkerA(TObject*, int32_t& V) { Log.Add("a:" + std::to_string(V)); }
  void MarkerB(TObject*, int32_t& V) { Log.Add("b:" + std::to_string(V)); }
  // V is passed by reference: writing -1 back stands for an application that takes the help
  // locator away in the middle of a drag. The value is logged before it is changed.
  void Help(TObject*, int32_t& V) {
    Log.Add("help:" + std::to_string(V));
    if (ClearHelp) V = -1;
  }
  // The digit after "pair" is the numeric value of the shift argument, so the log also tells which
  // kind of pair drag ran.
  void Pair(TObject*, TMarkerShift S, int32_t& A, int32_t& B) {
    Log.Add("pair" + std::to_string(int(S)) + ":" + std::to_string(A) + "-" + std::to_string(B));
  }
  void Range(TObject*, int32_t Min, int32_t Max) {
    Log.Add("range:" + std::to_string(Min) + "-" + std::to_string(Max));
  }
  void Down(TObject*, TMouseButton B, TShiftState, int32_t, int32_t) { Log.Add(B == mbLeft ? "down" : "rdown"); }
  void Up(TObject*, TMouseButton B, TShiftState, int32_t, int32_t) { Log.Add(B == mbLeft ? "up" : "rup"); }
  void Moved(TObject*, TShiftState, int32_t, int32_t) { Log.Add("move"); }
  void ListChanged(TObject*) { Log.Add("list"); }
};

class MarkerPanelMouse : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    P = new TMMMarkerPanel(Form);
    P->SetParent(Form);
    P->SetBounds(10, 10, 103, 42);  // 101 inner columns: 10 units a column
    P->OnTrackBegin = TNotifyEvent(&R, &TPanelRecorder::Begin);
    P->OnTrack = TNotifyEvent(&R, &TPanelRecorder::Track);
    P->OnTrackEnd = TNotifyEvent(&R, &TPanelRecorder::End);
    P->OnLocatorChanged = TMarkerChangeEvent(&R, &TPanelRecorder::Locator);
    P->OnMarkerAChanged = TMarkerChangeEvent(&R, &TPanelRecorder::MarkerA);
    P->OnMarkerBChanged = TMarkerChangeEvent(&R, &TPanelRecorder::MarkerB);
    P->OnHelpLocatorChanged = TMarkerChangeEvent(&R, &TPanelRecorder::Help);
    P->OnMarkersChanged = TMarkersChangeEvent(&R, &TPanelRecorder::Pair);
    P->OnRangeChanged = TRangeChangeEvent(&R, &TPanelRecorder::Range);
    P->OnMouseDown = TMouseEvent(&R, &TPanelRecorder::Down);
    P->OnMouseUp = TMouseEvent(&R, &TPanelRecorder::Up);
    P->OnMouseMove = TMouseMoveEvent(&R, &TPanelRecorder::Moved);
    vcltest::Pump();
  }
  // Turns a position into the column to click. With the window 0 to 1000 over 101 columns there
  // are 100 steps, so Col(500) is 1 + 50 = 51.
  int32_t Col(int32_t Pos) { return P->PosToPixel(Pos); }
  TMMMarkerPanel* P = nullptr;
  TPanelRecorder R;
};

TEST_F(MarkerPanelMouse, AClickOnEmptySpaceMovesTheLocatorAndDragsItOn) {
  P->SetLocator(100);
  Press(P, Col(500), 20);
  // One physical press gives all five entries: the locator jumps, a release and a move pass
  // through, and the repeated press finds the locator under it. "down" comes last, after the
  // nested drag has begun.
  EXPECT_EQ(R.Log.Joined(), "loc:500 up move begin down") << "the press again on the locator starts its drag";
  EXPECT_TRUE(P->Dragging());
  R.Log.Clear();
  Move(P, Col(700), 20);
  Release(P, Col(700), 20);
  // No "move" or "up" appears here: while a drag runs, the pointer's events are reported as loc,
  // track and end.
  EXPECT_EQ(R.Log.Joined(), "loc:700 track end");
  EXPECT_EQ(P->Locator(), 700);
  EXPECT_FALSE(P->Dragging());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MarkerPanelMouse, ARightClickOnTheLocatorStartsNothing) {
  P->SetLocator(500);
  Click(P, Col(500), 20, Right);
  EXPECT_EQ(R.Log.Joined(), "rdown rup");
  EXPECT_EQ(P->Locator(), 500);
}

TEST_F(MarkerPanelMouse, TheRightButtonDragsThePairAndTheGridCatchesTheOtherMarker) {
  P->SetUseMarkers(true);
  P->SetCorralLocator(false);
  P->SetMarkerA(200);
  P->SetMarkerB(450);
  P->SetLocator(-1);
  Drag(P, Col(200), 20, Col(300), 20, Right, 0, 2);
  // A is grabbed and goes from 200 to 300 in two steps, by way of 250. B follows at the same
  // distance of 250, giving 500 and then 550.
  EXPECT_EQ(R.Log.Joined(), "begin pair4:250-500 track pair4:300-550 track end");
  EXPECT_EQ(P->MarkerA(), 300);
  EXPECT_EQ(P->MarkerB(), 550);
  R.Log.Clear();
  // With the grid, the marker away from the pointer lands on a line: B on 600, not A.
  P->SetSnapToGrid(true);
  P->SetGridWidthX(100);
  Drag(P, Col(550), 20, Col(610), 20, Right, 0, 1);
  // The pointer takes B to 610, which snaps to the line at 600. A keeps the distance of 250 and
  // ends on 350, between two lines. Grabbing B logs 5 where grabbing A logged 4.
  EXPECT_EQ(R.Log.Joined(), "begin pair5:350-600 track end");
  EXPECT_EQ(P->MarkerA(), 350);
  EXPECT_EQ(P->MarkerB(), 600);
}

TEST_F(MarkerPanelMouse, TheCorralStopsTheMarkersOnePixelFromTheLocator) {
  P->SetUseMarkers(true);
  P->SetMarkerA(100);
  P->SetMarkerB(900);
  P->SetLocator(500);
  Drag(P, Col(100), 20, Col(800), 20);
  // A column is worth 10 units here, so A stops at 500 - 10 and B below at 500 + 10.
  EXPECT_EQ(P->MarkerA(), 490) << "one pixel's worth of units left of the locator";
  Drag(P, Col(900), 20, Col(200), 20);
  EXPECT_EQ(P->MarkerB(), 510);
  Drag(P, Col(500), 20, Col(950), 20);
  // B now stands at 510. The locator may reach a marker's own position, while a dragged marker
  // keeps one pixel away from the locator.
  EXPECT_EQ(P->Locator(), 510) << "the locator stays between the markers";
}

TEST_F(MarkerPanelMouse, AListMarkerMovesTheHelpLocatorAndTheListChangesOnce) {
  TMMMarkerList List;
  TMarkerRecord M{};
  M.ID = 1;
  M.Offset = 300;
  M.Visible = true;
  M.Name = "Cue";
  List.AddMarker(M);
  // Attached after AddMarker, so that adding the marker leaves no "list" entry in the log.
  List.OnChange = TNotifyEvent(&R, &TPanelRecorder::ListChanged);
  P->SetMarkerList(&List);
  P->SetLocator(-1);
  Drag(P, Col(300), 20, Col(600), 20, Left, 0, 2);
  // The help locator follows the pointer through 450 and 600 while the marker waits. The release
  // stores the offset, takes the help locator back to -1 and reports the list change once, before
  // "end".
  EXPECT_EQ(R.Log.Joined(), "begin help:450 track help:600 track help:-1 list end");
  EXPECT_EQ(List.GetMarker(0).Offset, 600);
  EXPECT_EQ(P->HelpLocator(), -1);
  R.Log.Clear();
  // A handler that takes the help locator away leaves the marker where it was.
  R.ClearHelp = true;
  Drag(P, Col(600), 20, Col(200), 20, Left, 0, 1);
  EXPECT_EQ(List.GetMarker(0).Offset, 600);
  // The handler's -1 after "help:200" leaves no position to store, so the offset stays 600. The
  // release still goes through its closing events, "list" included.
  EXPECT_EQ(R.Log.Joined(), "begin help:200 track help:-1 list end");
  // A list changed under the drag: the release moves nothing that is gone.
  R.ClearHelp = false;
  Press(P, Col(600), 20);
  Move(P, Col(700), 20);
  List.Delete(0);
  Release(P, Col(700), 20);
  EXPECT_EQ(List.Count(), 0);
  // The list is empty and the locator is at -1, so this press hits empty space and starts a
  // locator drag. Detaching the list during it must not keep the release from ending the drag.
  Press(P, Col(100), 20);
  Move(P, Col(150), 20);
  P->SetMarkerList(nullptr);
  Release(P, Col(150), 20);
  EXPECT_FALSE(P->Dragging());
}

TEST_F(MarkerPanelMouse, ALockedPanelStartsNoDragAndShowsTheCursorOnlyOverItsMarkers) {
  P->SetUseMarkers(true);
  P->SetMarkerA(200);
  P->SetMarkerB(800);
  P->SetLocator(500);
  P->SetDefaultHint("Wave");
  P->SetLocked(true);
  Drag(P, Col(500), 20, Col(600), 20);
  Drag(P, Col(300), 20, Col(400), 20);
  EXPECT_EQ(P->Locator(), 500);
  // A locked panel passes the plain mouse events on instead: each gesture is one press, the four
  // moves of a default Drag and one release. The second one, on empty space, must not move the
  // locator either.
  EXPECT_EQ(R.Log.Joined(), "down move move move move up down move move move move up");
  // With no button held this is hovering. While locked, the locator gets the default cursor, but
  // marker A at 200 still shows its own.
  Move(P, Col(500), 20, 0);
  EXPECT_EQ(P->Cursor(), crDefault);
  EXPECT_EQ(P->Hint(), "Wave") << "hints stay as they are";
  Move(P, Col(200), 20, 0);
  EXPECT_EQ(P->Cursor(), 2011);
  P->SetLocked(false);
  Move(P, Col(500), 20, 0);
  EXPECT_EQ(P->Cursor(), 2011);
  EXPECT_EQ(P->Hint(), "Locator");
  // With grips drawn, hovering over a marker gives cursor 2001 in place of 2011.
  P->SetDrawGriff(true);
  Move(P, Col(800), 20, 0);
  EXPECT_EQ(P->Cursor(), 2001);
  EXPECT_EQ(P->Hint(), "Marker B");
  Move(P, Col(350), 20, 0);
  EXPECT_EQ(P->Cursor(), crDefault);
  EXPECT_EQ(P->Hint(), "Wave");
  P->SetCursor(crCross);
  Move(P, Col(350), 20, 0);
  EXPECT_EQ(P->Cursor(), crCross) << "the user's cursor is kept away from the items";
}

TEST_F(MarkerPanelMouse, TheOtherButtonIsSwallowedAndCancelModeEndsTheDrag) {
  P->SetLocator(300);
  Press(P, Col(300), 20);
  Press(P, Col(300), 20, Right, Left);
  Move(P, Col(400), 20, Left | Right);
  Release(P, Col(400), 20, Right, Left);
  // A press straight on the locator logs "begin" without "down". The right button's press and
  // release leave no entry and do not end the left button's drag.
  EXPECT_EQ(R.Log.Joined(), "begin loc:400 track");
  EXPECT_TRUE(P->Dragging());
  R.Log.Clear();
  P->Perform(WM_CANCELMODE, 0, 0);
  EXPECT_EQ(R.Log.Joined(), "end");
  EXPECT_FALSE(P->Dragging());
  Release(P, Col(400), 20);
}

TEST_F(MarkerPanelMouse, DraggingPastTheEdgeScrollsHalfAWindowAndMovesThePointer) {
  P->SetRange(0, 10000, 0, 1000, 500);
  P->SetDisplayX(0, 1000);
  P->SetLocator(500);
  // Setting the range and the window may fire OnRangeChanged; clearing the log makes it start at
  // the press.
  R.Log.Clear();
  Press(P, Col(500), 20);
  Move(P, 98, 20);
  // Column 98 is position 97 * 10 = 970. The new window starts half a window before it, at 970 -
  // 500 = 470, and the range event comes before the locator's.
  EXPECT_EQ(R.Log.Joined(), "begin range:470-1470 loc:970 track");
  EXPECT_EQ(P->DispMinX(), 470);
  EXPECT_EQ(P->DispMaxX(), 1470);
  POINT Cursor;
  GetCursorPos(&Cursor);
  // In the new window 970 lies at column 1 + (970 - 470) / 10 = 51, so the pointer is put there to
  // stay on the locator. Its row, 20, is kept.
  EXPECT_EQ(Cursor.x, P->ClientToScreen(TPoint{P->PosToPixel(970), 0}).x);
  EXPECT_EQ(Cursor.y, P->ClientToScreen(TPoint{0, 20}).y);
  // The picture was made anew for the new window: the locator stands at its new column.
  auto I = Picture();
  EXPECT_EQ(At(I, P, P->PosToPixel(970), 30), vcltest::Rgb(clLime) ^ vcltest::Rgb(P->Color()));
  Release(P, 98, 20);
}

}  // namespace
