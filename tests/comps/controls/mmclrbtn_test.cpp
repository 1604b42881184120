// The colour button and its pop-up: the face's swatch, divider and focus frame; the
// pop-up's cells, hit test and colour matching; choosing by mouse and keys (the swatch
// as row 5), the close rules, the task's windows disabled while it is open, dropping
// upwards at the screen's bottom, and the full colour dialog through the pop-up's button.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "controls/MMClrBtn.h"

namespace {

using vcltest::Rgb;

struct TClrLog {
  int Changes = 0;
  void Change(TObject*) { ++Changes; }
};

class MMClrBtnTest : public ctltest::FormFixture {
 protected:
  TMMColorButton* NewButton(TColor Value) {
    auto* B = new TMMColorButton(Form);
    B->SetParent(Form);
    B->SetLeft(30);
    B->SetTop(40);
    B->SetValue(Value);
    B->OnChange = TNotifyEvent(&Log, &TClrLog::Change);
    vcltest::Pump();
    return B;
  }
  // Input to the open pop-up, in its client coordinates.
  void PopUpInput(TMMColorButton* B, ctltest::K Kind, int32_t X, int32_t Y, uint32_t Vk = 0) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = B->PopUp()->Handle();
    E.X = X;
    E.Y = Y;
    E.VirtualKey = Vk;
    if (Kind == ctltest::K::MouseDown || Kind == ctltest::K::MouseUp) E.Button = mmpresent::pmLeft;
    if (Kind == ctltest::K::MouseDown) E.Modifiers = mmpresent::pmLeft;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  }
  void PopUpClick(TMMColorButton* B, int32_t X, int32_t Y) {
    Clock.Advance(1000);
    PopUpInput(B, ctltest::K::MouseDown, X, Y);
    PopUpInput(B, ctltest::K::MouseUp, X, Y);
  }
  void PopUpKey(TMMColorButton* B, UINT Vk) {
    PopUpInput(B, ctltest::K::KeyDown, 0, 0, Vk);
    PopUpInput(B, ctltest::K::KeyUp, 0, 0, Vk);
  }
  void FaceClick(TMMColorButton* B) {
    Clock.Advance(1000);
    Click(B, 10, 10);
  }
  void KeyIn(TMMColorButton*, UINT Vk) {
    mmpresent::TEvent E;
    E.Window = Form->Handle();
    E.VirtualKey = Vk;
    E.Kind = ctltest::K::KeyDown;
    vcltest::Headless().Inject(E);
    E.Kind = ctltest::K::KeyUp;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  }
  bool IsOpen(TMMColorButton* B) { return B->PopUp() && B->PopUp()->Open() && IsWindowVisible(B->PopUp()->Handle()); }
  TClrLog Log;
  TVirtualClock Clock;
};

TEST_F(MMClrBtnTest, CellsHitTestAndColourMatching) {
  TMMColorButton* B = NewButton(clRed);
  B->DropDown();
  TMMColorPopUp* P = B->PopUp();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->ClientWidth(), 78);
  EXPECT_EQ(P->ClientHeight(), 119);
  EXPECT_EQ(P->Selected(), 4);
  EXPECT_FALSE(P->ShowSwatch());
  struct TCase {
    int32_t X, Y, Hit;
  };
  // Without the swatch its place is nothing; left of or above the grid is no cell.
  for (TCase C : {TCase{0, 0, 0}, TCase{17, 17, 0}, TCase{18, 0, 1}, TCase{71, 89, 19}, TCase{72, 0, -1},
                  TCase{0, 90, -1}, TCase{60, 100, -1}, TCase{-5, 5, -1}, TCase{5, -5, -1}})
    EXPECT_EQ(P->HitTest(C.X, C.Y), C.Hit) << C.X << "," << C.Y;
  P->CloseUp(false);
  B->SetShowCurrent(true);
  B->DropDown();
  EXPECT_TRUE(P->ShowSwatch());
  for (TCase C : {TCase{54, 95, -2}, TCase{72, 113, -2}, TCase{53, 95, -1}, TCase{73, 113, -1}})
    EXPECT_EQ(P->HitTest(C.X, C.Y), C.Hit) << C.X << "," << C.Y;
  // A colour of the palette by its RGB value, system colours resolved.
  for (int32_t I = 0; I < 20; ++I) EXPECT_EQ(P->IndexOfColor(TMMColorPopUp::StandardColors[I]), I);
  int32_t Matched = 0;
  for (TColor S : {clBtnFace, clBtnShadow, clBtnHighlight, clWindow, clWindowText, clHighlight, clBtnText}) {
    int32_t Expected = -1;
    for (int32_t I = 19; I >= 0; --I)
      if (ColorToRGB(S) == ColorToRGB(P->Palette(I))) Expected = I;
    EXPECT_EQ(P->IndexOfColor(S), Expected);
    Matched += Expected >= 0;
  }
  EXPECT_GT(Matched, 0) << "some system colour is a palette colour";
  EXPECT_EQ(P->IndexOfColor(TColor(0x123456)), -1);
  P->CloseUp(false);
  EXPECT_EQ(Log.Changes, 0);
}

TEST_F(MMClrBtnTest, AClickDropsThePopUpBelowAndAClickOnACellChoosesIt) {
  TMMColorButton* B = NewButton(clRed);
  FaceClick(B);
  ASSERT_TRUE(IsOpen(B));
  TMMColorPopUp* P = B->PopUp();
  // Below the button's lower-left corner, with the mouse, the other windows disabled.
  const TPoint Corner = B->ClientToScreen(TPoint{0, B->Height()});
  RECT W;
  GetWindowRect(P->Handle(), &W);
  EXPECT_EQ(W.left, Corner.x);
  EXPECT_EQ(W.top, Corner.y);
  EXPECT_EQ(GetCapture(), P->Handle());
  EXPECT_FALSE(IsWindowEnabled(Form->Handle()));
  EXPECT_EQ(P->Button()->Caption(), "&Other...");
  // The picture (of the client area): the selected cell framed black, white, black;
  // the others bevelled.
  mmwindows::TImage I = mmwindows::CaptureWindow(P->Handle());
  auto Px = [&](int32_t X, int32_t Y) { return I.At(X, Y); };
  EXPECT_EQ(Px(0, 18), Rgb(clBlack)) << "cell 4's outer frame";
  EXPECT_EQ(Px(1, 19), Rgb(clWhite));
  EXPECT_EQ(Px(2, 20), Rgb(clBlack));
  EXPECT_EQ(Px(3, 21), Rgb(clRed));
  EXPECT_EQ(Px(9, 27), Rgb(clRed));
  EXPECT_EQ(Px(18, 0), Rgb(clBtnFace)) << "cell 1's outer frame";
  EXPECT_EQ(Px(19, 1), Rgb(clBtnShadow));
  EXPECT_EQ(Px(20, 2), Rgb(clBtnText));
  EXPECT_EQ(Px(27, 9), Rgb(clBlack));
  EXPECT_EQ(Px(40, 91), Rgb(clBtnShadow));
  EXPECT_EQ(Px(40, 92), Rgb(clBtnHighlight));
  EXPECT_EQ(Px(63, 104), Rgb(clBtnFace)) << "no swatch for a palette colour";
  // Moving over cell 12 selects it; the release chooses it.
  PopUpInput(B, ctltest::K::MouseMove, 9, 63);
  EXPECT_EQ(P->Selected(), 12);
  PopUpClick(B, 9, 63);
  EXPECT_FALSE(IsOpen(B));
  EXPECT_EQ(B->Value(), TColor(16711680));
  EXPECT_EQ(Log.Changes, 1);
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
  EXPECT_NE(GetCapture(), P->Handle());
  EXPECT_TRUE(B->Focused());
  // The same colour again: no OnChange.
  B->SetValue(TColor(16711680));
  EXPECT_EQ(Log.Changes, 1);
}

TEST_F(MMClrBtnTest, KeysWalkTheGridWithTheSwatchAsRowFive) {
  // A colour outside the palette: no cell, the swatch shown and selected.
  TMMColorButton* B = NewButton(TColor(0x123456));
  B->SetFocus();
  KeyIn(B, VK_SPACE);
  ASSERT_TRUE(IsOpen(B));
  TMMColorPopUp* P = B->PopUp();
  EXPECT_EQ(P->Selected(), -1);
  EXPECT_TRUE(P->ShowSwatch());
  mmwindows::TImage I = mmwindows::CaptureWindow(P->Handle());
  EXPECT_EQ(I.At(63, 104), Rgb(TColor(0x123456)));
  EXPECT_EQ(I.At(54, 95), Rgb(clBlack)) << "the swatch drawn selected";
  EXPECT_EQ(I.At(55, 96), Rgb(clWhite));
  // Enter keeps the value.
  PopUpKey(B, VK_RETURN);
  EXPECT_FALSE(IsOpen(B));
  EXPECT_EQ(B->Value(), TColor(0x123456));
  EXPECT_EQ(Log.Changes, 0);

  B->DropDown();
  struct TStep {
    UINT Vk;
    int32_t Selected;
  };
  // From the swatch (row 5, column 3).
  for (TStep S : {TStep{VK_UP, 19}, TStep{VK_DOWN, -1}, TStep{VK_LEFT, -1}, TStep{VK_HOME, 0}, TStep{VK_LEFT, 0},
                  TStep{VK_UP, 0}, TStep{VK_RIGHT, 1}, TStep{VK_DOWN, 5}, TStep{VK_DOWN, 9}, TStep{VK_DOWN, 13},
                  TStep{VK_DOWN, 17}, TStep{VK_DOWN, 17}, TStep{VK_RIGHT, 18}, TStep{VK_RIGHT, 19}, TStep{VK_RIGHT, 19},
                  TStep{VK_DOWN, -1}, TStep{VK_HOME, 0}, TStep{VK_END, -1}}) {
    PopUpKey(B, S.Vk);
    EXPECT_EQ(P->Selected(), S.Selected) << "key " << S.Vk;
  }
  PopUpKey(B, VK_UP);
  PopUpKey(B, VK_ESCAPE);
  EXPECT_FALSE(IsOpen(B));
  EXPECT_EQ(B->Value(), TColor(0x123456));
  // A palette colour without ShowCurrent: no swatch, End and Down stop at row 4.
  B->SetValue(clWhite);
  B->DropDown();
  EXPECT_FALSE(P->ShowSwatch());
  for (TStep S : {TStep{VK_END, 19}, TStep{VK_DOWN, 19}, TStep{VK_LEFT, 18}}) {
    PopUpKey(B, S.Vk);
    EXPECT_EQ(P->Selected(), S.Selected) << "key " << S.Vk;
  }
  PopUpKey(B, VK_RETURN);
  EXPECT_EQ(B->Value(), TColor(15793151));
}

TEST_F(MMClrBtnTest, APressOutsideAndTheButtonClose) {
  TMMColorButton* B = NewButton(clLime);
  // A press outside closes without a choice.
  FaceClick(B);
  ASSERT_TRUE(IsOpen(B));
  Clock.Advance(1000);
  Press(Form, 400, 250);
  Release(Form, 400, 250);
  EXPECT_FALSE(IsOpen(B));
  EXPECT_EQ(B->Value(), clLime);
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
  // The focus going to another window closes it.
  FaceClick(B);
  ASSERT_TRUE(IsOpen(B));
  auto* Other = new TForm(nullptr);
  Other->SetBounds(500, 30, 100, 100);
  Other->Show();
  ::SetFocus(Other->Handle());
  vcltest::Pump();
  EXPECT_FALSE(IsOpen(B));
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
  Other->Free();
  vcltest::Pump();
  // Tab focuses the pop-up's button, which keeps it open; Escape there closes it.
  B->SetButtonCaption("");
  EXPECT_EQ(B->ButtonCaption(), "&Other...");
  B->SetButtonCaption("More");
  FaceClick(B);
  TMMColorPopUp* P = B->PopUp();
  EXPECT_EQ(P->Button()->Caption(), "More");
  PopUpKey(B, VK_TAB);
  EXPECT_TRUE(P->Button()->Focused());
  EXPECT_TRUE(IsOpen(B));
  PopUpKey(B, VK_ESCAPE);
  EXPECT_FALSE(IsOpen(B));
  // The button closes it and opens the full colour dialog with the value; its answer
  // becomes the value.
  mmpresent::THeadlessPresentation::TColorAnswer A;
  A.Ok = true;
  A.Color = 0x00ABCDEF;
  vcltest::Headless().ClearColorRequests();
  vcltest::Headless().QueueColorAnswer(A);
  FaceClick(B);
  PopUpClick(B, 10, 100);
  vcltest::Pump();
  EXPECT_FALSE(IsOpen(B));
  auto Requests = vcltest::Headless().ColorRequests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_TRUE(Requests[0].FullOpen);
  EXPECT_EQ(Requests[0].Color, COLORREF(ColorToRGB(clLime)));
  EXPECT_EQ(B->Value(), TColor(0xABCDEF));
  EXPECT_EQ(Log.Changes, 1);
  // Cancelled: the value stays.
  FaceClick(B);
  PopUpClick(B, 10, 100);
  vcltest::Pump();
  EXPECT_EQ(B->Value(), TColor(0xABCDEF));
  vcltest::Headless().ClearColorRequests();
}

TEST_F(MMClrBtnTest, NearTheScreensBottomThePopUpOpensAbove) {
  Form->SetTop(Screen->Height() - 80);
  TMMColorButton* B = NewButton(clRed);
  B->DropDown();
  ASSERT_TRUE(IsOpen(B));
  RECT W;
  GetWindowRect(B->PopUp()->Handle(), &W);
  const TPoint Top = B->ClientToScreen(TPoint{0, 0});
  EXPECT_EQ(W.bottom, Top.y) << "its bottom on the button's top";
  EXPECT_EQ(W.left, Top.x);
  B->PopUp()->CloseUp(false);
}

TEST_F(MMClrBtnTest, TheFaceShowsTheSwatchDividerAndFocusFrame) {
  TMMColorButton* B = NewButton(clRed);
  B->SetFocusColor(clYellow);
  ASSERT_EQ(B->Width(), 43);
  ASSERT_EQ(B->Height(), 21);
  ASSERT_EQ(B->Glyph()->Width(), 9);
  // Unfocused the inner rectangle is (2, 2, 41, 19): 39 wide less the glyph's 11 and 2
  // leaves the swatch's 26 columns, shrunk by 4 and 2.
  mmwindows::TImage I = Picture();
  EXPECT_EQ(At(I, B, 6, 4), Rgb(clBlack));
  EXPECT_EQ(At(I, B, 15, 10), Rgb(clRed));
  EXPECT_EQ(At(I, B, 23, 16), Rgb(clBlack));
  EXPECT_EQ(At(I, B, 28, 10), Rgb(clBtnShadow));
  EXPECT_EQ(At(I, B, 29, 10), Rgb(clBtnHighlight));
  EXPECT_EQ(At(I, B, 0, 0), Rgb(clBtnHighlight));
  // The arrow right of the divider.
  bool Arrow = false;
  for (int32_t X = 30; X < 41; ++X)
    for (int32_t Y = 4; Y < 17; ++Y) Arrow |= At(I, B, X, Y) == Rgb(clBlack);
  EXPECT_TRUE(Arrow);
  // Focused: a dark frame moves it in by one; the dotted frame in FocusColor.
  B->SetFocus();
  I = Picture();
  EXPECT_EQ(At(I, B, 0, 0), Rgb(clWindowFrame));
  EXPECT_EQ(At(I, B, 4, 4), Rgb(clYellow));
  EXPECT_NE(At(I, B, 5, 4), Rgb(clYellow));
  EXPECT_EQ(At(I, B, 6, 4), Rgb(clYellow));
  EXPECT_EQ(At(I, B, 27, 10), Rgb(clBtnShadow)) << "37 - 11 - 2 = 24 columns from 3";
  // Disabled: no swatch.
  B->SetEnabled(false);
  I = Picture();
  EXPECT_EQ(At(I, B, 15, 10), Rgb(clBtnFace));
  EXPECT_EQ(B->Face()->State(), bsDisabled);
  B->SetEnabled(true);
  I = Picture();
  EXPECT_EQ(B->Face()->State(), bsUp);
  EXPECT_EQ(At(I, B, 15, 10), Rgb(clRed));
}

}  // namespace
