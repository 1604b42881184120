// The list operations on the main window's real list box: selection carried through
// moves and removal, the caret, highlight slots and the drop rows, as with the list
// the other tests use.
#include <gtest/gtest.h>

#include "ListsTestSupport.h"
#include "comps/controls/ControlsTestSupport.h"
#include "controls/MMLstBox.h"
#include "lists/ListBoxControl.h"

namespace {

// Runs the list operations of TMainLists against a real TMMListBox, wrapped in a
// TMMListBoxControl, while the recording host still answers for everything else. The control is
// registered with the host under liDeck1, so operations that name a list by its number reach the
// same box as those given the control directly. Tests fill the box, set selection and caret on it,
// call Lists and read the result back from the box.
class ListOnListBoxTest : public ctltest::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    if (!Form) return;
    Box = new TMMListBox(Form);
    Box->SetParent(Form);
    // At 16 pixels a row, a height of 164 shows ten whole rows. The visible row count and the drop
    // points in the tests depend on both numbers.
    Box->SetBounds(10, 10, 200, 164);
    Box->SetScrollBars(ssNone);
    Box->SetStyle(lbOwnerDrawFixed);
    Box->SetItemHeight(16);
    Box->SetMultiSelect(true);
    Box->SetExtendedSelect(true);
    vcltest::Pump();
    Control = std::make_unique<TMMListBoxControl>(Box, liDeck1);
    Host.Real[liDeck1] = Control.get();
  }
  // Each line is named after its starting row, so Order() shows directly where every line came
  // from.
  void Fill(int32_t Count) {
    Box->Items()->Clear();
    for (int32_t i = 0; i < Count; ++i) Box->Items()->Add(TestLine("/" + std::to_string(i), i + 1));
  }
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Box->Items()->Count(); ++i)
      out.push_back(ListLineFileName(Box->Items()->Strings(i)).substr(1));
    return out;
  }
  std::vector<int32_t> SelectedRows() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < Box->Items()->Count(); ++i)
      if (Box->Selected(i)) out.push_back(i);
    return out;
  }
  TMMListBox* Box = nullptr;
  std::unique_ptr<TMMListBoxControl> Control;
  TRecordingListHost Host;
  TMainLists Lists{Host};
};

TEST_F(ListOnListBoxTest, MovesRemovalAndMarks) {
  Fill(5);
  for (int32_t i : {0, 1}) Box->SetSelected(i, true);
  // Target 3 is counted before the lines are taken out: rows 0 and 1 land in front of the line
  // that was row 3, giving 2, 0, 1, 3, 4.
  Lists.MoveSelectedLines(Control.get(), 3);
  EXPECT_EQ(Order(), (std::vector<std::string>{"2", "0", "1", "3", "4"}));
  EXPECT_TRUE(SelectedRows().empty());

  Fill(5);
  // The caret sits on a line about to be removed. Three lines remain, so row 3 no longer exists
  // and the caret moves to the last one, row 2, which also becomes selected.
  Box->SetItemIndex(3);
  for (int32_t i : {1, 3}) Box->SetSelected(i, true);
  Lists.RemoveSelectedLines(Control.get(), false);
  EXPECT_EQ(Order(), (std::vector<std::string>{"0", "2", "4"}));
  EXPECT_EQ(Box->ItemIndex(), 2) << "the caret stays within the list";
  EXPECT_EQ(SelectedRows(), std::vector<int32_t>{2});

  Fill(3);
  Host.DeckLines[0] = Box->Items()->Strings(1);
  Lists.ShowCurrentTitle(liDeck1, false);
  EXPECT_EQ(Box->HighLightIndex(0), 1);
  EXPECT_EQ(Control->VisibleRows(), 10);
  // Pixel 17 lies in the second row, 17 / 16 = 1. Pixel 150 would be row 9, but with three lines
  // the result is held at 3, the place after the last line.
  EXPECT_EQ(TMainLists::DropRowAt(Control.get(), 17), 1);
  EXPECT_EQ(TMainLists::DropRowAt(Control.get(), 150), 3);
}

// What the list box says is selected is what the buffer, a second list and the menu's
// commands take: the selected lines in list order, or on a single-select list the caret's.
TEST_F(ListOnListBoxTest, TheSelectionGoesToTheBufferAndAnotherList) {
  Fill(6);
  // Selected out of order on purpose: the results must follow the list, not the order of
  // selecting.
  for (int32_t i : {4, 1, 2}) Box->SetSelected(i, true);
  Lists.CopySelectionToBuffer(Control.get());
  ASSERT_EQ(Lists.ListBuffer()->Count(), 3);
  EXPECT_EQ(ListLineFileName(Lists.ListBuffer()->Strings(0)), "/1");
  EXPECT_EQ(ListLineFileName(Lists.ListBuffer()->Strings(2)), "/4");
  // Row 0 is passed in but is not selected, and the selection is what counts.
  EXPECT_EQ(TMainLists::CommandEntries(Control.get(), 0), (std::vector<int32_t>{1, 2, 4}));

  auto* Other = new TMMListBox(Form);
  Other->SetParent(Form);
  Other->SetBounds(220, 10, 200, 164);
  TMMListBoxControl Target(Other, liDeck2);
  Host.Real[liDeck2] = &Target;
  Lists.InsertFromControl(Control.get(), &Target, -1);
  ASSERT_EQ(Other->Items()->Count(), 3);
  EXPECT_EQ(ListLineFileName(Other->Items()->Strings(1)), "/2");

  Box->SetMultiSelect(false);
  Box->SetItemIndex(5);
  Lists.CopySelectionToBuffer(Control.get());
  ASSERT_EQ(Lists.ListBuffer()->Count(), 1);
  EXPECT_EQ(ListLineFileName(Lists.ListBuffer()->Strings(0)), "/5");
  // The buffer still holds "/5" from the copy above, so an unchanged target shows that the
  // insertion goes by the control's selection.
  Box->Items()->Clear();
  Lists.InsertFromControl(Control.get(), &Target, -1);
  EXPECT_EQ(Other->Items()->Count(), 3) << "nothing selected, nothing inserted";
}

}  // namespace
