// The combo box: the drop-down list widened by ListBoxWidth on every drop, the window
// made without a caption, the selected item kept across a new window, and owner-drawn
// items with the selection colours and the dotted focus frame.
#include <gtest/gtest.h>

#include "ComboTestSupport.h"
#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "win/StdControls.h"

namespace {

using vcltest::Rgb;

using TSpyCombo = ctltest::TListSpyCombo;

class MMComboTest : public ctltest::FormFixture {
 protected:
  TSpyCombo* NewCombo(TComboBoxStyle Style = csDropDownList) {
    auto* C = new TSpyCombo(Form);
    C->SetParent(Form);
    C->SetBounds(20, 20, 120, 24);
    C->SetStyle(Style);
    for (const char* T : {"red", "green", "blue", "cyan"}) C->Items()->Add(T);
    vcltest::Pump();
    return C;
  }
  // A click on the combo box's field, away from the last one (no double click).
  void ClickField(TSpyCombo* C) {
    Clock.Advance(1000);
    Click(C, 40, C->Height() / 2);
  }
  static int32_t ListWidth(HWND List) {
    RECT R;
    GetWindowRect(List, &R);
    return R.right - R.left;
  }
  TVirtualClock Clock;
};

TEST_F(MMComboTest, ListBoxWidthWidensTheListOnEveryDrop) {
  struct TCase {
    int32_t Set, Stored, Shown;
  };
  // 0 stores the control's width; the list keeps the platform's width for both.
  for (TCase T : {TCase{-1, -1, 120}, TCase{0, 120, 120}, TCase{300, 300, 300}}) {
    SCOPED_TRACE(T.Set);
    TSpyCombo* C = NewCombo();
    EXPECT_EQ(C->ListBoxWidth(), -1);
    C->SetListBoxWidth(T.Set);
    EXPECT_EQ(C->ListBoxWidth(), T.Stored);
    for (int Drop = 0; Drop < 2; ++Drop) {
      ClickField(C);
      ASSERT_TRUE(C->DroppedDown());
      ASSERT_NE(C->List, nullptr);
      EXPECT_EQ(ListWidth(C->List), T.Shown) << "drop " << Drop;
      RECT R, Field;
      GetWindowRect(C->List, &R);
      GetWindowRect(C->Handle(), &Field);
      EXPECT_EQ(R.left, Field.left) << "at the platform's place";
      EXPECT_EQ(R.top, Field.bottom);
      ClickField(C);
      EXPECT_FALSE(C->DroppedDown());
    }
    delete C;
  }
}

TEST_F(MMComboTest, TheWindowHasNoCaptionAndANewWindowKeepsTheSelectedItem) {
  auto* C = new TMMComboBox(Form);
  C->SetText("Combo1");
  C->SetStyle(csDropDown);
  C->SetParent(Form);
  EXPECT_EQ(GetWindowText(C->Handle()), "");
  // Sorting makes the window again: the same item stays chosen, wherever it went.
  for (const char* T : {"red", "green", "blue", "cyan"}) C->Items()->Add(T);
  C->SetItemIndex(1);
  HWND Old = C->Handle();
  C->SetSorted(true);
  EXPECT_NE(C->Handle(), Old);
  EXPECT_EQ(C->Items()->Strings(0), "blue");
  EXPECT_EQ(C->Items()->Strings(C->ItemIndex()), "green");
  C->SetSorted(false);
  EXPECT_EQ(C->Items()->Strings(C->ItemIndex()), "green");
  // Nothing chosen stays nothing chosen.
  C->SetItemIndex(-1);
  C->SetStyle(csDropDownList);
  EXPECT_EQ(C->ItemIndex(), -1);
  delete C;
}

TEST_F(MMComboTest, OwnerDrawnItemsShowTheSelectionColoursAndTheDottedFocusFrame) {
  TSpyCombo* C = NewCombo(csOwnerDrawFixed);
  C->SetSelectedColor(clRed);
  C->SetSelectedFontColor(clYellow);
  C->SetFocusColor(clLime);
  C->SetItemIndex(1);
  C->SetFocus();
  // The field shows the chosen item selected and focused, in the field's client area
  // less 2 pixels all round.
  POINT O{0, 0};
  ClientToScreen(C->Handle(), &O);
  ScreenToClient(Form->Handle(), &O);
  RECT Client;
  GetClientRect(C->Handle(), &Client);
  const int32_t Top = O.y + 2, Left = O.x + 2, Right = O.x + Client.right - GetSystemMetrics(SM_CXVSCROLL) - 2;
  auto Frame = [&](const mmwindows::TImage& I, TColor Colour) {
    int32_t N = 0;
    for (int32_t X = Left; X < Right; ++X) N += I.At(X, Top) == Rgb(Colour);
    return N;
  };
  mmwindows::TImage F = Picture();
  const int32_t W = Right - Left;
  EXPECT_GT(Frame(F, clLime), W / 3) << "a dotted frame in FocusColor";
  EXPECT_GT(Frame(F, clRed), W / 3) << "over SelectedColor";
  EXPECT_EQ(F.At(Right - 10, Top + 6), Rgb(clRed));
  bool Text = false;
  for (int32_t X = Left + 1; X < Right - 1 && !Text; ++X)
    for (int32_t Y = Top + 1; Y < O.y + Client.bottom - 3; ++Y) Text |= F.At(X, Y) == Rgb(clYellow);
  EXPECT_TRUE(Text) << "the text in SelectedFontColor";
  C->SetFocusRect(false);
  C->Invalidate();
  F = Picture();
  EXPECT_EQ(Frame(F, clLime), 0);
  EXPECT_EQ(Frame(F, clRed), W);

  // The dropped list: row 1 in the selection colours, the others plain.
  C->SetDroppedDown(true);
  vcltest::Pump();
  ASSERT_NE(C->List, nullptr);
  HWND Inner = GetWindow(C->List, GW_CHILD);
  ASSERT_NE(Inner, nullptr);
  mmwindows::TImage L = mmwindows::CaptureWindow(C->List);
  RECT Row;
  ASSERT_NE(SendMessage(Inner, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&Row)), LB_ERR);
  POINT P{0, 0};
  ClientToScreen(Inner, &P);
  RECT Outer;
  GetWindowRect(C->List, &Outer);
  OffsetRect(&Row, P.x - Outer.left, P.y - Outer.top);
  EXPECT_EQ(L.At(Row.right - 10, (Row.top + Row.bottom) / 2), Rgb(clRed));
  EXPECT_EQ(L.At(Row.right - 10, Row.bottom + 4), Rgb(clWindow)) << "row 2 is plain";
  C->SetDroppedDown(false);
  delete C;
}

}  // namespace
