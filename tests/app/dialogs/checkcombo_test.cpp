// The checked combo box, headless: the text rules (the 256-character limit, the entry
// removed alone), ticking in code and by the user, the drop-down's lines and the click
// that closes it without opening it again.
#include <gtest/gtest.h>

#include <string>

#include "DialogTestSupport.h"
#include "dialogs/CheckCombo.h"

namespace {

using vcltest::Pump;

TEST(CheckComboText, AddingAndRemovingEntries) {
  struct TCase {
    std::string Text, Item;
    bool Add;
    std::string Want;
    bool Fits;
  };
  const std::string long250(250, 'x');
  const TCase cases[] = {
      {"", "Title", true, "Title", true},
      {"Title", "Artist", true, "Title,Artist", true},
      {"Title,Artist", "Artist", true, "Title,Artist", true},
      {"Title", "Tit", true, "Title,Tit", true},         // a substring is no entry
      {long250, "abcd", true, long250 + ",abcd", true},  // 255 characters
      {long250, "abcde", true, long250, false},          // would reach 256
      {"Title,Tit", "Tit", false, "Title", true},        // only its own entry goes
      {"Tit,Title", "Tit", false, "Title", true},
      {"Title,Tit,Year", "Tit", false, "Title,Year", true},
      {"Title", "Title", false, "", true},
      {"Title,Year", "Genre", false, "Title,Year", true},
  };
  for (const TCase& c : cases) {
    bool fits = true;
    const std::string got = c.Add ? CheckComboAddText(c.Text, c.Item, fits) : CheckComboRemoveText(c.Text, c.Item);
    EXPECT_EQ(got, c.Want) << c.Text << " / " << c.Item;
    EXPECT_EQ(fits, c.Fits) << c.Text << " / " << c.Item;
  }
}

class CheckComboTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 300, 200);
    Combo = new TCheckedComboBox(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(10, 10, 150, 24);
    Combo->OnChange = TNotifyEvent(this, &CheckComboTest::Changed);
    Form->Show();
    Pump();
  }
  void TearDown() override {
    Form->Free();
    DialogTest::TearDown();
  }
  void Changed(TObject*) { ++Changes; }
  void Fill(int32_t Count, const std::string& Stem) {
    Combo->Items()->Clear();
    for (int32_t i = 0; i < Count; ++i) Combo->Items()->Add(Stem + std::to_string(i));
  }
  TForm* Form = nullptr;
  TCheckedComboBox* Combo = nullptr;
  int32_t Changes = 0;
};

TEST_F(CheckComboTest, TickingInCodeAndByTheUser) {
  Combo->Items()->Add("Title");
  Combo->Items()->Add("Tit");
  Combo->Items()->Add(std::string(252, 'y'));  // 3 + 1 + 252 reaches 256 beside "Tit"
  Combo->SetChecked(0, true);
  Combo->SetChecked(1, true);
  EXPECT_EQ(Combo->Text(), "Title,Tit");
  EXPECT_EQ(Changes, 2);
  Combo->SetChecked(1, true);  // no change, no event
  Combo->SetChecked(7, true);  // beyond the items
  EXPECT_EQ(Changes, 2);
  EXPECT_FALSE(Combo->Checked(7));
  Combo->SetChecked(1, false);
  EXPECT_EQ(Combo->Text(), "Title");
  EXPECT_FALSE(Combo->Checked(1));

  // No room: the message, the text kept, and in code the item stays unticked.
  vcltest::Headless().ClearMessageBoxes();
  Combo->SetChecked(0, false);
  Combo->SetChecked(1, true);
  Combo->SetChecked(2, true);
  ASSERT_EQ(vcltest::Headless().MessageBoxes().size(), 1u);
  EXPECT_EQ(vcltest::Headless().MessageBoxes()[0].Text, "There is no room for Selected");
  EXPECT_FALSE(Combo->Checked(2));
  EXPECT_EQ(Combo->Text(), "Tit");
  // The user's tick in the drop-down stays set though its text found no room.
  Combo->FListBox->SetItemIndex(2);
  Combo->FListBox->SetChecked(2, true);
  const int32_t before = Changes;
  Combo->ItemClicked();
  EXPECT_TRUE(Combo->Checked(2));
  EXPECT_EQ(Combo->Text(), "Tit");
  EXPECT_EQ(Changes, before + 1);

  // New items clear the ticks and the text.
  Fill(3, "Col");
  EXPECT_EQ(Combo->Text(), "");
  EXPECT_FALSE(Combo->Checked(0));
  EXPECT_EQ(Combo->FListBox->Items()->Count(), 3);
}

TEST_F(CheckComboTest, DropDownLinesAndTheClosingClick) {
  for (const auto& [set, want] : {std::pair{5, 6}, {13, 6}, {11, 11}, {12, 12}, {6, 6}}) {
    Combo->SetDropDownLines(set);
    EXPECT_EQ(Combo->DropDownLines(), want) << set;
  }
  Fill(11, "Item");
  Combo->SetColumns(2);
  Combo->DropDown();
  Pump();
  EXPECT_EQ(Combo->DropDownLines(), 6);
  EXPECT_TRUE(Combo->DroppedDown());
  EXPECT_EQ(Combo->FDropDownForm->Height(), Combo->FListBox->ItemHeight() * 6 + 4);
  EXPECT_EQ(Combo->FDropDownForm->Width(), Combo->Width());
  const TPoint below = Form->ClientToScreen(TPoint{Combo->Left(), Combo->Top() + Combo->Height()});
  EXPECT_EQ(Combo->FDropDownForm->Left(), below.x);
  EXPECT_EQ(Combo->FDropDownForm->Top(), below.y);

  // The press on the button deactivates the drop-down: it closes with the mouse over
  // the button, and the button's click that follows does not open it again.
  const TPoint overButton = Combo->FButton->ClientToScreen(TPoint{5, 5});
  SetCursorPos(overButton.x, overButton.y);
  Combo->CloseUp();
  Pump();
  EXPECT_FALSE(Combo->DroppedDown());
  Combo->FButton->Click();
  Pump();
  EXPECT_FALSE(Combo->DroppedDown());
  Combo->FButton->Click();
  Pump();
  EXPECT_TRUE(Combo->DroppedDown());
  // Closed elsewhere, the next click opens it.
  SetCursorPos(0, 0);
  Combo->CloseUp();
  Combo->FButton->Click();
  Pump();
  EXPECT_TRUE(Combo->DroppedDown());
  Combo->CloseUp();
}

TEST_F(CheckComboTest, HeightFollowsTheFontAndPartsFollowTheSize) {
  Combo->Font()->SetSize(20);
  Pump();
  const int32_t big = Combo->Height();
  Combo->Font()->SetSize(8);
  Pump();
  EXPECT_LT(Combo->Height(), big);
  EXPECT_EQ(Combo->FEdit->Height(), Combo->Height());
  EXPECT_EQ(Combo->FButton->Height(), Combo->Height() - 2);
  Combo->SetWidth(200);
  EXPECT_EQ(Combo->FEdit->Width(), 200 - 16 - 3);
  EXPECT_EQ(Combo->FButton->Left(), Combo->FEdit->Width() + 1);
  Combo->SetEnabled(false);
  EXPECT_FALSE(Combo->FEdit->Enabled());
  EXPECT_FALSE(Combo->FButton->Enabled());
}

}  // namespace
