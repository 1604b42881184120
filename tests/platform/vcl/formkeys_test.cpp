// The keyboard interface of forms, through the application's own message loop: Tab and
// Shift+Tab in tab order, the arrows among siblings, Enter and Escape on the default and
// cancel buttons, and a form that hears its controls' keys first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

// Drives a real form with injected key events and checks where the focus goes, what the edits hold
// and what the handlers logged. The fixture builds two edits and two buttons for each test. Key
// addresses each press and release to the form's own window and pumps messages after each, so
// finding the focused control is part of what is tested. Button clicks and the form's key handlers
// share one log, Keys, whose order the tests compare. The modal test queues its input from an idle
// script instead, because ShowModal does not return until the window is ended.
struct TKeyLog {
  std::vector<std::string> Log;
  void Click(TObject* Sender) { Log.push_back("click " + static_cast<TControl*>(Sender)->Caption()); }
  // Leaves Key unchanged, so a logged key still goes on to the focused control; the preview test
  // relies on this for the "b" that reaches the edit.
  void FormKey(TObject*, WORD& Key, TShiftState) { Log.push_back("form key " + std::to_string(Key)); }
  void FormChar(TObject*, char& Key) {
    // Zeroing the character swallows it. The key-down came earlier and is already logged, so only
    // the text is lost.
    if (Key == 'q') Key = 0;
  }
};

class FormKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(50, 50, 400, 300);
    // Creation order gives the initial tab order First, Second, Ok, Cancel, which the Tab test
    // expects.
    First = AddEdit(10);
    Second = AddEdit(40);
    Ok = AddButton("OK", 200);
    Cancel = AddButton("Cancel", 290);
    Ok->SetDefault(true);
    Cancel->SetCancel(true);
    Form->Show();
    Loop();
  }
  void TearDown() override {
    // The form has no owner, so the fixture must free it; the controls were created with the form
    // as owner and go with it.
    Form->Free();
    Loop();
  }
  TEdit* AddEdit(int32_t Top) {
    auto* e = new TEdit(Form);
    e->SetParent(Form);
    e->SetBounds(10, Top, 150, 24);
    return e;
  }
  TButton* AddButton(const std::string& Caption, int32_t Left) {
    auto* b = new TButton(Form);
    b->SetParent(Form);
    b->SetBounds(Left, 250, 75, 25);
    b->SetCaption(Caption);
    // The handler holds the address of Keys, a fixture member that outlives the form freed in
    // TearDown.
    b->OnClick = TNotifyEvent(&Keys, &TKeyLog::Click);
    return b;
  }
  // What the running program does with its messages.
  static void Loop() { Application->ProcessMessages(); }
  void Key(uint32_t VirtualKey, uint32_t Modifiers = 0, const std::string& Text = "") {
    for (auto kind : {mmpresent::TEventKind::KeyDown, mmpresent::TEventKind::KeyUp}) {
      mmpresent::TEvent e;
      e.Kind = kind;
      e.Window = Form->Handle();
      e.Modifiers = Modifiers;
      e.VirtualKey = VirtualKey;
      // Only the press carries text, so one stroke stands for one character.
      if (kind == mmpresent::TEventKind::KeyDown) e.Text = Text;
      vcltest::Headless().Inject(e);
      Loop();
    }
  }
  TWinControl* Focused() { return TWinControl::FindControl(GetFocus()); }

  TKeyLog Keys;
  TForm* Form = nullptr;
  TEdit *First = nullptr, *Second = nullptr;
  TButton *Ok = nullptr, *Cancel = nullptr;
};

TEST_F(FormKeysTest, TabAndShiftTabWalkTheTabOrderSkippingWhatCannotTakeTheFocus) {
  First->SetFocus();
  Loop();
  std::vector<TWinControl*> seen;
  for (int i = 0; i < 4; ++i) {
    Key(VK_TAB);
    seen.push_back(Focused());
  }
  EXPECT_EQ(seen, (std::vector<TWinControl*>{Second, Ok, Cancel, First})) << "round and back to the start";
  Key(VK_TAB, mmpresent::pmShift);
  EXPECT_EQ(Focused(), Cancel);

  // A set tab order counts before the order of insertion; hidden, disabled and
  // non-stopping controls are passed over.
  Second->SetTabOrder(0);
  First->SetTabOrder(1);
  // With Ok disabled and Cancel no tab stop, just Second and First remain in the round.
  Ok->SetEnabled(false);
  Cancel->SetTabStop(false);
  Second->SetFocus();
  Loop();
  Key(VK_TAB);
  EXPECT_EQ(Focused(), First);
  Key(VK_TAB);
  EXPECT_EQ(Focused(), Second) << "the disabled and the non-stopping button are passed over";
  First->SetVisible(false);
  Key(VK_TAB);
  EXPECT_EQ(Focused(), Second) << "alone in the order, the focus stays";
  // Moving the focus across the buttons must not click them.
  EXPECT_TRUE(Keys.Log.empty());
}

TEST_F(FormKeysTest, EnterClicksTheDefaultOrFocusedButtonAndEscapeTheCancelButton) {
  First->SetFocus();
  Loop();
  Key(VK_RETURN, 0, "\r");
  Cancel->SetFocus();
  Loop();
  Key(VK_RETURN, 0, "\r");
  First->SetFocus();
  Loop();
  Key(VK_ESCAPE, 0, "\x1b");
  Key(VK_RETURN, mmpresent::pmControl, "\r");
  // Four strokes give three clicks: Enter in the edit reaches the default OK, Enter on the focused
  // Cancel clicks that button instead, Escape in the edit reaches Cancel, and Ctrl+Enter adds
  // nothing.
  EXPECT_EQ(Keys.Log, (std::vector<std::string>{"click OK", "click Cancel", "click Cancel"}))
      << "Ctrl+Enter is no dialog key";
  EXPECT_EQ(First->Text(), "") << "the keys a button took type nothing";

  // The default button's modal result ends the form's modal state.
  Ok->SetModalResult(mrOk);
  // The focus is still in First, so this Enter reaches Ok as the default button.
  Key(VK_RETURN, 0, "\r");
  EXPECT_EQ(Form->ModalResult(), mrOk);
}

TEST_F(FormKeysTest, AFormWithKeyPreviewHearsTheKeysFirstButNotTheDialogKeys) {
  Form->OnKeyDown = TKeyEvent(&Keys, &TKeyLog::FormKey);
  Form->OnKeyPress = TKeyPressEvent(&Keys, &TKeyLog::FormChar);
  First->SetFocus();
  Loop();
  Key('A', 0, "a");
  EXPECT_TRUE(Keys.Log.empty()) << "without KeyPreview the form hears nothing";
  EXPECT_EQ(First->Text(), "a");

  Form->SetKeyPreview(true);
  Key('B', 0, "b");
  Key('Q', 0, "q");
  Key(VK_TAB);
  // 66 and 81 are the key codes of 'B' and 'Q'. Tab, code 9, is absent because it moved the focus
  // without reaching the form's handler.
  EXPECT_EQ(Keys.Log, (std::vector<std::string>{"form key 66", "form key 81"}));
  EXPECT_EQ(First->Text(), "ab") << "a character the form took never reaches the edit";
  EXPECT_EQ(Focused(), Second);
}

TEST_F(FormKeysTest, ArrowsMoveAmongTheFocusedControlsSiblingsOnly) {
  auto* group = new TPanel(Form);
  group->SetParent(Form);
  group->SetBounds(200, 10, 150, 100);
  auto* a = new TRadioButton(Form);
  auto* b = new TRadioButton(Form);
  for (auto [button, top] : {std::pair{a, 10}, std::pair{b, 40}}) {
    // The form owns the radio buttons but the panel is their parent, and the arrows go by parent:
    // from b, Down wraps to a.
    button->SetParent(group);
    button->SetBounds(10, top, 100, 20);
    // Without tab stops the buttons are out of the Tab round, yet the arrows must still reach
    // them.
    button->SetTabStop(false);
  }
  Loop();
  a->SetFocus();
  Loop();
  Key(VK_DOWN);
  EXPECT_EQ(Focused(), b);
  Key(VK_DOWN);
  EXPECT_EQ(Focused(), a) << "round within the group, never out to the edits";
  Key(VK_UP);
  EXPECT_EQ(Focused(), b);
}

}  // namespace

namespace {

// A modal window owns the keyboard and the mouse: what the desktop hands to a window under
// it (its keyboard focus stayed there, or a click landed on it) goes to the modal window,
// never to the window it disabled.
TEST_F(FormKeysTest, AModalWindowTakesTheKeysAndClicksThatReachTheWindowUnderIt) {
  Form->SetKeyPreview(true);
  Form->OnKeyDown = TKeyEvent(&Keys, &TKeyLog::FormKey);
  First->SetFocus();
  Loop();
  TForm modal(nullptr);
  modal.SetBorderStyle(bsNone);
  modal.SetBounds(500, 50, 100, 100);
  modal.SetKeyPreview(true);
  struct TModalKeys {
    TForm* Modal;
    std::vector<WORD> Heard;
    void Key(TObject*, WORD& K, TShiftState) {
      Heard.push_back(K);
      // Setting the result from inside the handler is what makes ShowModal return mrCancel.
      if (K == VK_ESCAPE) Modal->SetModalResult(mrCancel);
    }
  } modalKeys{&modal, {}};
  modal.OnKeyDown = TKeyEvent(&modalKeys, &TModalKeys::Key);
  HWND under = Form->Handle();
  vcltest::TScript script;
  script.Steps = {[&] {
                    // Every stroke and the click is aimed at the form underneath, whose edit had
                    // the focus before the modal window opened.
                    vcltest::QueueKeyStroke(under, VK_SPACE, " ", mmpresent::pmControl);
                    vcltest::QueueKeyStroke(under, 'A', "a");
                    vcltest::QueueChildClick(under, Ok->Handle(), 5, 5);
                    vcltest::QueueKeyStroke(under, VK_ESCAPE, "\x1b");
                  },
                  [&] {
                    // Escape went astray: the modal window is ended here instead.
                    if (modal.ModalResult() == mrNone) modal.SetModalResult(mrOk);
                  }};
  // The script must be hooked up before ShowModal blocks, and unhooked afterwards because it is a
  // local that dies with the test.
  Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
  EXPECT_EQ(modal.ShowModal(), mrCancel) << "Escape sent to the window under it closes the modal window";
  Application->OnIdle = nullptr;
  // Each stroke appears once and in the order queued; the click between 'A' and Escape leaves no
  // entry.
  EXPECT_EQ(modalKeys.Heard, (std::vector<WORD>{VK_SPACE, 'A', VK_ESCAPE}));
  EXPECT_EQ(Keys.Log, std::vector<std::string>{}) << "the window under the modal one heard no key and no click";
  EXPECT_EQ(First->Text(), "") << "nothing typed into the window under it";
}

}  // namespace
