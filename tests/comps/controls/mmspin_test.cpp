// The spin button: auto-repeat on virtual time stopping at the end of the range, the
// middle strip, the range rules, the layout table and minimum sizes, the keys, the edit
// hook (keys swallowed, a second hook refused, the edit going first) and the focus
// outlines.
#include <gtest/gtest.h>

#include <climits>

#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "controls/MMEdit.h"
#include "controls/MMSpin.h"

namespace {

using ctltest::TEventLog;
using vcltest::Rgb;

// A control over the standard edit window that is not one of the library's edits.
class TPlainEdit : public TWinControl {
 public:
  explicit TPlainEdit(TComponent* AOwner) : TWinControl(AOwner) { SetTabStop(true); }

 protected:
  void CreateParams(TCreateParams& Params) override {
    TWinControl::CreateParams(Params);
    CreateSubClass(Params, "EDIT");
  }
};

// The keys that reach the edit's own procedure.
std::vector<WPARAM> EditKeys;
WNDPROC EditProc = nullptr;
LRESULT SpyProc(HWND W, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg == WM_KEYDOWN) EditKeys.push_back(wParam);
  return CallWindowProc(EditProc, W, Msg, wParam, lParam);
}

struct TSpinLog {
  TEventLog Log;
  TMMSpinButton* S = nullptr;
  void Change(TObject*) { Log.Add("change " + std::to_string(S->Value())); }
  void Up(TObject*) { Log.Add("up"); }
  void Down(TObject*) { Log.Add("down"); }
};

class MMSpinTest : public ctltest::FormFixture {
 protected:
  TMMSpinButton* NewSpin(int32_t X = 20, int32_t W = 21, int32_t H = 28) {
    auto* S = new TMMSpinButton(Form);
    S->SetParent(Form);
    S->SetBounds(X, 20, W, H);
    L.S = S;
    S->OnChange = TNotifyEvent(&L, &TSpinLog::Change);
    S->OnUpClick = TNotifyEvent(&L, &TSpinLog::Up);
    S->OnDownClick = TNotifyEvent(&L, &TSpinLog::Down);
    vcltest::Pump();
    return S;
  }
  static TRect BoundsOf(TControl* C) { return C->BoundsRect(); }
  void KeyTo(WORD Vk, bool Down) {
    mmpresent::TEvent E;
    E.Kind = Down ? ctltest::K::KeyDown : ctltest::K::KeyUp;
    E.Window = Form->Handle();
    E.VirtualKey = Vk;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  }
  TSpinLog L;
};

}  // namespace

TEST_F(MMSpinTest, HoldingTheUpButtonRepeatsAndStopsAtTheMaximum) {
  TVirtualClock Clock;
  TMMSpinButton* S = NewSpin();
  S->SetMaxValue(4);
  TMMTimerSpeedButton* Up = S->UpButton();
  Press(Up, 5, 5);
  EXPECT_EQ(S->Value(), 0);
  Clock.Advance(399);
  vcltest::Pump();
  EXPECT_EQ(S->Value(), 0);
  Clock.Advance(1);
  vcltest::Pump();
  EXPECT_EQ(S->Value(), 1) << "the first repeat after 400 ms";
  Clock.Advance(50);
  vcltest::Pump();
  EXPECT_EQ(S->Value(), 2) << "then every 50 ms";
  for (int I = 0; I < 10; ++I) {
    Clock.Advance(50);
    vcltest::Pump();
  }
  EXPECT_EQ(S->Value(), 4);
  EXPECT_FALSE(Up->TControl::Enabled());
  Release(Up, 5, 5);
  EXPECT_EQ(S->Value(), 4);
  EXPECT_EQ(GetCapture(), nullptr);
  // A click (press and release) steps once; the down button works the other way.
  Click(S->DownButton(), 5, 5);
  EXPECT_EQ(S->Value(), 3);
  EXPECT_TRUE(Up->TControl::Enabled());
}

TEST_F(MMSpinTest, TheMiddleStripMovesOnePercentAPixel) {
  for (bool Vertical : {true, false}) {
    SCOPED_TRACE(Vertical ? "vertical" : "horizontal");
    TMMSpinButton* S = NewSpin(Vertical ? 20 : 80, 60, 60);
    S->SetOrientation(Vertical ? orVertical : orHorizontal);
    S->SetMiddleButton(true);
    S->SetValue(50);
    TMMTimerSpeedButton* M = S->MiddleStrip();
    ASSERT_NE(M, nullptr);
    Press(M, 1, 1);
    EXPECT_TRUE(M->Dragged());
    Move(M, Vertical ? 1 : 11, Vertical ? -9 : 1);  // up, or right
    EXPECT_EQ(S->Value(), Vertical ? 60 : 40);
    Move(M, Vertical ? 1 : -9, Vertical ? 11 : 1);  // down, or left
    EXPECT_EQ(S->Value(), Vertical ? 40 : 60);
    Release(M, 1, 1);
    EXPECT_FALSE(M->Dragged());
    Move(M, 5, 5, 0);  // no longer dragged: nothing changes
    EXPECT_EQ(S->Value(), Vertical ? 40 : 60);
  }
}

TEST_F(MMSpinTest, RangeRulesAndTheOrderOfEvents) {
  TMMSpinButton* S = NewSpin();
  S->SetValue(10);
  L.Log.Clear();
  S->SetMinValue(20);
  EXPECT_EQ(S->Value(), 20);
  EXPECT_EQ(L.Log.Joined(), "change 20");
  EXPECT_FALSE(S->DownButton()->TControl::Enabled());
  L.Log.Clear();
  Click(S->UpButton(), 5, 5);
  EXPECT_EQ(L.Log.Joined(), "change 21 up");
  // At the maximum the Up key still clicks the disabled up button: no change.
  S->SetValue(100);
  L.Log.Clear();
  S->SetFocus();
  KeyTo(VK_UP, true);
  KeyTo(VK_UP, false);
  EXPECT_EQ(L.Log.Joined(), "up");
  EXPECT_EQ(S->Value(), 100);
  KeyTo(VK_DOWN, true);
  KeyTo(VK_DOWN, false);
  EXPECT_EQ(S->Value(), 99);
  EXPECT_EQ(S->CurrentButton(), S->DownButton());
  EXPECT_EQ(S->Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  // The ends of the numbers.
  S->SetMinValue(INT_MIN);
  S->SetMaxValue(INT_MAX);
  S->SetIncrement(INT_MAX);
  S->SetValue(INT_MAX - 1);
  Click(S->UpButton(), 5, 5);
  EXPECT_EQ(S->Value(), INT_MAX);
  S->SetValue(INT_MIN + 1);
  Click(S->DownButton(), 5, 5);
  EXPECT_EQ(S->Value(), INT_MIN);
  S->SetMiddleButton(true);
  S->SetValue(0);
  Drag(S->MiddleStrip(), 1, 1, 1, -3000);
  EXPECT_EQ(S->Value(), INT_MAX);
  S->SetEnabled(false);
  EXPECT_FALSE(S->UpButton()->TControl::Enabled());
  EXPECT_FALSE(S->MiddleStrip()->TControl::Enabled());
}

TEST_F(MMSpinTest, TheLayoutTableAndTheMinimumSizes) {
  TMMSpinButton* S = NewSpin(20, 1, 1);
  const int32_t B = S->GetBevelExtent();
  ASSERT_EQ(B, 1);
  EXPECT_EQ(S->Width(), 21);
  EXPECT_EQ(S->Height(), 28);
  S->SetButtonFace(true);
  S->SetMiddleButton(true);
  S->SetBounds(20, 20, 1, 1);
  EXPECT_EQ(S->Width(), 23);
  EXPECT_EQ(S->Height(), 38);
  struct TCase {
    TMMOrientation O;
    bool Face, Middle;
    TRect Up, Down, Middle_;
  };
  // A 40 x 60 spin, or 60 x 40 lying: (left, top, right, bottom).
  const TCase Cases[] = {
      {orVertical, false, false, {1, 1, 39, 30}, {1, 30, 39, 59}, {}},
      {orVertical, true, true, {1, 1, 39, 27}, {1, 33, 39, 59}, {1, 28, 39, 32}},
      {orVertical, false, true, {1, 1, 39, 27}, {1, 33, 39, 59}, {2, 28, 38, 32}},
      {orHorizontal, false, false, {30, 1, 59, 39}, {1, 1, 30, 39}, {}},
      {orHorizontal, true, true, {33, 1, 59, 39}, {1, 1, 27, 39}, {28, 1, 32, 39}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.O) + " " + std::to_string(C.Face) + " " + std::to_string(C.Middle));
    S->SetOrientation(C.O);
    S->SetButtonFace(C.Face);
    S->SetMiddleButton(C.Middle);
    if (C.O == orVertical) {
      S->SetBounds(20, 20, 40, 60);
    } else {
      S->SetBounds(20, 20, 60, 40);
    }
    EXPECT_EQ(BoundsOf(S->UpButton()), C.Up);
    EXPECT_EQ(BoundsOf(S->DownButton()), C.Down);
    if (C.Middle) {
      EXPECT_EQ(BoundsOf(S->MiddleStrip()), C.Middle_);
    }
    Picture();
  }
}

TEST_F(MMSpinTest, TheHookedEditsArrowsStepTheSpinAndNeverReachIt) {
  auto* E = new TEdit(Form);
  E->SetParent(Form);
  E->SetBounds(100, 20, 80, 24);
  EditKeys.clear();
  EditProc = WNDPROC(SetWindowLongPtr(E->Handle(), GWL_WNDPROC, LONG_PTR(&SpyProc)));
  TMMSpinButton* S = NewSpin();
  S->SetFocusControl(E);
  EXPECT_EQ(S->FocusControl(), E);
  E->SetFocus();
  vcltest::Pump();
  KeyTo(VK_UP, true);
  KeyTo(VK_UP, false);
  EXPECT_EQ(S->Value(), 1);
  KeyTo(VK_HOME, true);
  EXPECT_EQ(EditKeys, (std::vector<WPARAM>{VK_HOME})) << "only what the spin leaves reaches the edit";
  // A press on a button hands the focus to the edit.
  Form->SetFocus();
  Click(S->UpButton(), 5, 5);
  EXPECT_TRUE(E->Focused());
  EXPECT_EQ(S->Value(), 2);

  // A second spin may not hook the same edit.
  vcltest::Headless().ClearMessageBoxes();
  TMMSpinButton* S2 = NewSpin(60);
  S2->SetFocusControl(E);
  EXPECT_EQ(S2->FocusControl(), nullptr);
  auto Boxes = vcltest::Headless().MessageBoxes();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Control is already Hooked");
  EXPECT_EQ(Boxes[0].Type & MB_ICONERROR, MB_ICONERROR);
  // Once the first lets go, the second may.
  S->SetFocusControl(nullptr);
  EXPECT_EQ(WNDPROC(GetWindowLongPtr(E->Handle(), GWL_WNDPROC)), &SpyProc);
  S2->SetFocusControl(E);
  EXPECT_EQ(S2->FocusControl(), E);
  // The edit goes before its spin; the spin forgets it, and goes later without harm.
  delete E;
  EXPECT_EQ(S2->FocusControl(), nullptr);
  delete S2;
  delete S;
}

TEST_F(MMSpinTest, OnlyTheLibrarysEditsAreHooked) {
  auto* P = new TPlainEdit(Form);
  P->SetParent(Form);
  P->SetBounds(100, 20, 80, 24);
  const LONG_PTR Proc = GetWindowLongPtr(P->Handle(), GWL_WNDPROC);
  TMMSpinButton* S = NewSpin();
  S->SetFocusControl(P);
  EXPECT_EQ(S->FocusControl(), P) << "kept as the partner that takes the focus";
  EXPECT_EQ(GetWindowLongPtr(P->Handle(), GWL_WNDPROC), Proc) << "not hooked";
  P->SetFocus();
  KeyTo(VK_UP, true);
  KeyTo(VK_UP, false);
  EXPECT_EQ(S->Value(), 0);
  // An edit of the library's family is, a number edit among them.
  auto* N = new TMMNumberEdit(Form);
  N->SetParent(Form);
  const LONG_PTR Before = GetWindowLongPtr(N->Handle(), GWL_WNDPROC);
  S->SetFocusControl(N);
  EXPECT_NE(GetWindowLongPtr(N->Handle(), GWL_WNDPROC), Before);
  N->SetFocus();
  KeyTo(VK_UP, true);
  KeyTo(VK_UP, false);
  EXPECT_EQ(S->Value(), 1);
  delete S;
  delete N;
  delete P;
}

TEST_F(MMSpinTest, FocusOutlinesAroundTheButtons) {
  TMMSpinButton* S = NewSpin(20, 21, 28);
  S->SetFocusColor(clRed);
  auto Before = Picture();
  S->SetFocus();
  auto I = Picture();
  TMMTimerSpeedButton* Up = S->UpButton();
  TMMTimerSpeedButton* Down = S->DownButton();
  auto At2 = [&](TControl* C, int32_t X, int32_t Y) { return At(I, S, C->Left() + X, C->Top() + Y); };
  EXPECT_EQ(At2(Up, 1, 1), Rgb(clRed));
  EXPECT_EQ(At2(Up, Up->Width() - 2, 3), Rgb(clRed));
  EXPECT_EQ(At2(Down, 1, Down->Height() - 2), Rgb(clRed));
  EXPECT_NE(At(Before, S, Up->Left() + 1, Up->Top() + 1), Rgb(clRed));
  // With faces, no outline.
  S->SetButtonFace(true);
  I = Picture();
  EXPECT_NE(At2(Up, 1, 1), Rgb(clRed));
}
