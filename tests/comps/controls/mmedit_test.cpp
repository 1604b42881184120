// The number edit: characters refused with a beep, the value clamped when the focus
// leaves, the alignment style, cut and paste only while enabled and writable.
#include <gtest/gtest.h>

#include "controls/MMEdit.h"
#include "platform/vcl/VclTestSupport.h"

using vcltest::Pump;

namespace {

// Each test gets a fresh form with one number edit on it, drives it with synthetic keys or window
// messages, and reads the result from the edit's text or the presentation's record of beeps. The
// form owns the edit, so freeing the form is the whole clean-up.
class MMNumberEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 300, 200);
    Form->Show();
    Edit = new TMMNumberEdit(Form);
    Edit->SetName("Number");
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 100, 24);
    Pump();
    // Cleared last, so that the beeps a test counts come from its own input.
    vcltest::Headless().ClearBeeps();
  }
  void TearDown() override {
    Form->Free();
    Pump();
  }
  void Type(const std::string& Text) {
    for (char c : Text) {
      // A lower-case letter's key code is its upper-case character, so 'a' (97) becomes 65. Digits
      // and signs share one key code, as the character itself goes along as text.
      uint32_t vk = c == '\r' ? VK_RETURN : c >= 'a' && c <= 'z' ? uint32_t(c - 32) : VK_OEM_2;
      vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyDown, 0, 0, 0, vk, std::string(1, c));
    }
  }
  void Leave() {
    Form->SetFocus();
    Pump();
  }
  TForm* Form = nullptr;
  TMMNumberEdit* Edit = nullptr;
};

TEST_F(MMNumberEditTest, ANewEditShowsZeroAndRefusesWhatIsNoNumber) {
  EXPECT_EQ(Edit->Text(), "0") << "not its name";
  Edit->SetFocus();
  Pump();
  Type("1a2\r");
  EXPECT_EQ(Edit->Text(), "12");
  EXPECT_EQ(vcltest::Headless().Beeps(), (std::vector<UINT>{0, 0})) << "the letter and Enter";
  EXPECT_NE(GetWindowLongPtr(Edit->Handle(), GWL_STYLE) & ES_MULTILINE, 0);
}

TEST_F(MMNumberEditTest, TheValueIsClampedWhenTheFocusLeaves) {
  struct TCase {
    std::string Typed;
    int32_t Min, Max;
    std::string Shown;
  };
  // With both limits 0 nothing is clamped, so -7 stays. Text that is no number ends at the
  // minimum: a lone minus gives -3 although 0 lies between -3 and 3.
  for (const TCase& c : {TCase{"1-2", 5, 100, "5"}, TCase{"5000", 0, 1000, "1000"}, TCase{"-7", 0, 0, "-7"},
                         TCase{"+42", 0, 1000, "42"}, TCase{"-", -3, 3, "-3"}}) {
    Edit->SetMinValue(c.Min);
    Edit->SetMaxValue(c.Max);
    Edit->SetFocus();
    Pump();
    // Typing replaces the selection; otherwise a case would add to the text the last one left.
    Edit->SelectAll();
    Type(c.Typed);
    Leave();
    EXPECT_EQ(Edit->Text(), c.Shown) << c.Typed;
  }
  Edit->SetMinValue(0);
  Edit->SetMaxValue(1000);
  Edit->SetValue(5000);
  EXPECT_EQ(Edit->Text(), "1000");
  Edit->SetText("no number");
  EXPECT_EQ(Edit->Value(), 0);
  EXPECT_EQ(Edit->Text(), "no number") << "reading leaves the text";
  std::string big(100000, '9');
  // A number that overflows reads as 0, not as the maximum of 1000.
  Edit->SetText(big);
  EXPECT_EQ(Edit->Value(), 0) << "too big for a number";
}

TEST_F(MMNumberEditTest, PasteIsNotFilteredButOnlyReachesAWritableEnabledEdit) {
  mmpresent::Presentation().SetClipboardText("12x");
  Edit->SelectAll();
  Edit->SetReadOnly(true);
  SendMessage(Edit->Handle(), WM_PASTE, 0, 0);
  EXPECT_EQ(Edit->Text(), "0");
  Edit->SetReadOnly(false);
  Edit->SetEnabled(false);
  SendMessage(Edit->Handle(), WM_PASTE, 0, 0);
  EXPECT_EQ(Edit->Text(), "0");
  Edit->SetEnabled(true);
  Edit->SelectAll();
  SendMessage(Edit->Handle(), WM_PASTE, 0, 0);
  EXPECT_EQ(Edit->Text(), "12x");
  // The alignment is the window's style; a change makes a new window.
  Edit->SetAlignment(taRightJustify);
  // The handle is asked for again, since the earlier one belonged to the replaced window.
  EXPECT_NE(GetWindowLongPtr(Edit->Handle(), GWL_STYLE) & ES_RIGHT, 0);
  EXPECT_EQ(Edit->Text(), "12x");
}

}  // namespace
