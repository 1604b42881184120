// The library's edits, combo boxes and buttons over the standard classes: their
// events through the presentation's input, their state across a re-created window and
// their published properties through the property stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "rtl/Classes.h"
#include "vcl/StdCtrls.h"

using vcltest::Pump;

namespace {

// Exercises the library's edit, combo box and button classes on a live form, checking both the
// properties and the window underneath. Each test gets a fresh borderless form that owns its
// controls, and TearDown frees the form. Clicks and keys enter through the form's window, and the
// event handlers of TWinCtrlEvents write what fired, in order, into Log. Several setters replace
// the control's window, so the tests ask for the handle again after them and check that the state
// survived.
struct TWinCtrlEvents {
  std::vector<std::string> Log;
  void Change(TObject*) { Log.push_back("change"); }
  void Click(TObject*) { Log.push_back("click"); }
  void Draw(TWinControl*, int32_t Index, TRect, TOwnerDrawState State) {
    // A selected item 1 drawn in the combo box's field gives "draw 1 selected field".
    Log.push_back("draw " + std::to_string(Index) + (State.Contains(odSelected) ? " selected" : "") +
                  (State.Contains(odComboBoxEdit) ? " field" : ""));
  }
};

class StdWinCtrlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Form = new TForm(nullptr);
    // Without a border the client area starts at the window's corner, so a control's bounds can be
    // used directly as click positions.
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 400, 300);
    Form->Show();
    Pump();
  }
  void TearDown() override {
    Form->Free();
    Pump();
  }
  void Send(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Vk = 0, const std::string& Text = "") {
    // Positions are relative to the form, not the screen. Keys leave them at 0, since the focused
    // control receives them.
    vcltest::Input(Form->Handle(), Kind, X, Y, Kind == mmpresent::TEventKind::MouseDown ? mmpresent::pmLeft : 0, Vk,
                   Text);
  }
  void Click(int32_t X, int32_t Y) {
    Send(mmpresent::TEventKind::MouseDown, X, Y);
    Send(mmpresent::TEventKind::MouseUp, X, Y);
  }
  TForm* Form = nullptr;
};

TEST_F(StdWinCtrlsTest, AnEditTypesReportsChangesAndKeepsItsTextAcrossANewWindow) {
  TWinCtrlEvents ev;
  auto* edit = new TEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(10, 10, 150, 24);
  edit->SetText("start");
  // Assigned after the first text is set, so the log holds just the change made by typing.
  edit->OnChange = TNotifyEvent(&ev, &TWinCtrlEvents::Change);
  edit->SetFocus();
  Pump();
  EXPECT_EQ(edit->SelLength(), 5) << "AutoSelect on entry";
  // The five characters of "start" are selected, so this one key replaces them all.
  Send(mmpresent::TEventKind::KeyDown, 0, 0, 'X', "x");
  EXPECT_EQ(edit->Text(), "x");
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"change"}));
  // Nothing is selected after typing, so the text goes in at the caret behind the "x".
  edit->SetSelText("yz");
  EXPECT_EQ(edit->Text(), "xyz");
  edit->SetSelStart(1);
  edit->SetSelLength(1);
  EXPECT_EQ(edit->SelText(), "y");
  // A new window (the case style changes it) keeps what was typed.
  edit->SetCharCase(ecUpperCase);
  // The new style acts on later input; the text carried over keeps its small letters.
  EXPECT_EQ(edit->Text(), "xyz");
  EXPECT_NE(GetWindowLongPtr(edit->Handle(), GWL_STYLE) & ES_UPPERCASE, 0);
  edit->SetReadOnly(true);
  EXPECT_NE(GetWindowLongPtr(edit->Handle(), GWL_STYLE) & ES_READONLY, 0);
}

TEST_F(StdWinCtrlsTest, AComboBoxKeepsItsItemsAndChoiceAndDrawsItsOwnItems) {
  TWinCtrlEvents ev;
  auto* combo = new TComboBox(Form);
  combo->Items()->Add("one");
  combo->Items()->Add("two");
  // The choice is made while the combo box has no parent, so the control has to hold it until a
  // window exists.
  combo->SetItemIndex(1);
  combo->SetParent(Form);
  combo->SetBounds(10, 10, 150, 24);
  EXPECT_EQ(combo->Items()->Count(), 2);
  EXPECT_EQ(combo->ItemIndex(), 1) << "set before the window existed";
  EXPECT_EQ(SendMessage(combo->Handle(), CB_GETCOUNT, 0, 0), 2);
  combo->Items()->Add("alpha");
  combo->SetItemIndex(2);
  // Sorting makes a new window; the items and the chosen one stay.
  combo->SetSorted(true);
  EXPECT_EQ(combo->Items()->Strings(0), "alpha");
  // Index 2 was "alpha" before sorting. The order is now alpha, one, two, so the same index means
  // "two".
  EXPECT_EQ(combo->ItemIndex(), 2) << "the index is kept, not the item";
  EXPECT_EQ(combo->Text(), "two");
  // Owner drawing with the user's keys.
  combo->SetStyle(csOwnerDrawFixed);
  combo->OnDrawItem = TDrawItemEvent(&ev, &TWinCtrlEvents::Draw);
  combo->OnChange = TNotifyEvent(&ev, &TWinCtrlEvents::Change);
  combo->SetFocus();
  Pump();
  // Drops the first painting and the focus drawing, so the log starts with the key's effects.
  ev.Log.clear();
  // Up moves from 2 to 1. The change is reported first, and the field is drawn with the new item
  // afterwards.
  Send(mmpresent::TEventKind::KeyDown, 0, 0, VK_UP);
  EXPECT_EQ(combo->ItemIndex(), 1);
  ASSERT_GE(ev.Log.size(), 2u);
  EXPECT_EQ(ev.Log.front(), "change");
  EXPECT_EQ(ev.Log.back(), "draw 1 selected field");
}

TEST_F(StdWinCtrlsTest, ButtonsClickCheckAndCloseAModalForm) {
  TWinCtrlEvents ev;
  auto* check = new TCheckBox(Form);
  check->SetParent(Form);
  check->SetBounds(10, 10, 100, 20);
  check->SetCaption("Check");
  check->OnClick = TNotifyEvent(&ev, &TWinCtrlEvents::Click);
  Click(15, 20);
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"click"}));
  check->SetAllowGrayed(true);
  EXPECT_TRUE(check->Checked()) << "kept across the new window";
  TVirtualClock clock;
  clock.Advance(1000);
  // With the grayed state allowed, a click on a checked box leads to grayed instead of unchecked.
  Click(15, 20);
  EXPECT_EQ(check->State(), cbGrayed);

  auto* a = new TRadioButton(Form);
  auto* b = new TRadioButton(Form);
  a->SetParent(Form);
  b->SetParent(Form);
  a->SetBounds(10, 40, 100, 20);
  b->SetBounds(10, 60, 100, 20);
  a->SetChecked(true);
  clock.Advance(1000);
  // The click falls in the second button, y 60 to 80. Both share one parent, so checking it
  // unchecks the first.
  Click(15, 70);
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());

  auto* ok = new TButton(Form);
  ok->SetParent(Form);
  ok->SetBounds(200, 10, 75, 25);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  // The button type is a number in the low style bits and not a single flag, so it is masked out
  // before comparing.
  EXPECT_EQ(GetWindowLongPtr(ok->Handle(), GWL_STYLE) & BS_TYPEMASK, LONG_PTR(BS_DEFPUSHBUTTON));
  // Reset first, so that the mrOk read below can come from the click alone. The form is not
  // running modally here.
  Form->SetModalResult(mrNone);
  clock.Advance(1000);
  Click(230, 20);
  EXPECT_EQ(Form->ModalResult(), mrOk);
}

TEST_F(StdWinCtrlsTest, AButtonCopiedThroughThePropertyStreamKeepsItsState) {
  RegisterClasses({TCheckBox::StaticClass(), TButton::StaticClass()});
  // A new check box is unchecked, so the round with false would pass even if nothing were read.
  // The round with true shows that the state travels.
  for (bool checked : {false, true}) {
    auto* original = new TCheckBox(Form);
    original->SetCaption("Remember");
    original->SetChecked(checked);
    original->SetBounds(5, 6, 70, 18);
    TMemoryStream stream;
    stream.WriteComponent(original);
    // Writing leaves the position at the end, so the stream is rewound before reading.
    stream.SetPosition(0);
    auto* copy = new TCheckBox(Form);
    stream.ReadComponent(copy);
    EXPECT_EQ(copy->Caption(), "Remember");
    EXPECT_EQ(copy->Checked(), checked);
    EXPECT_EQ(copy->Width(), 70);
  }
  auto* button = new TButton(Form);
  button->SetCaption("Apply");
  // The value differs from a new button's mrNone, so finding it in the copy shows that it came
  // through the stream.
  button->SetModalResult(mrCancel);
  TMemoryStream stream;
  stream.WriteComponent(button);
  stream.SetPosition(0);
  auto* copy = new TButton(Form);
  stream.ReadComponent(copy);
  EXPECT_EQ(copy->Caption(), "Apply");
  EXPECT_EQ(copy->ModalResult(), mrCancel);
}

}  // namespace
