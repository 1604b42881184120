// The list box under random use, seeded: additions, insertions, deletions, bulk
// additions and updates, selections and top rows at any index, rectangles and hit tests
// anywhere, highlight slots and rows of any number, wheel turns of any delta, new windows
// of other styles. Every refused index is the documented error, and outside an update the
// window always knows as many items as the control keeps. (Inside an update the window
// may lag: an index it does not know yet is refused as any other.)
#include <gtest/gtest.h>

#include <random>

#include "controls/MMLstBox.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(MMListBoxFuzz, RandomUseKeepsTheWindowInStepWithTheStrings) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  TObjectPtr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(30, 30, 300, 240);
  auto* L = new TMMListBox(Form.get());
  L->SetParent(Form.get());
  L->SetBounds(8, 8, 200, 200);
  L->SetStyle(lbOwnerDrawFixed);
  Form->Show();
  std::mt19937 Random(20261213);
  auto Any = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(Random); };
  auto AnyIndex = [&]() -> int32_t {
    switch (Any(0, 3)) {
      case 0: return Any(INT32_MIN, INT32_MAX);
      case 1: return Any(-2, 2);
      default: return Any(-1, L->Items()->Count() + 1);
    }
  };
  int32_t Updates = 0;
  for (int Step = 0; Step < 3000; ++Step) {
    SCOPED_TRACE(Step);
    const int32_t N = L->Items()->Count();
    switch (Any(0, 17)) {
      case 0: L->Items()->Add("add " + std::to_string(Step)); break;
      case 1: L->Items()->Insert(Any(0, N), "insert"); break;
      case 2:
        if (N > 0) L->Items()->Delete(Any(0, N - 1));
        break;
      case 3:
        if (Any(0, 5) == 0) L->Clear();
        break;
      case 4: {
        TStringList More;
        for (int32_t I = Any(0, 300); I > 0; --I) More.Add("bulk");
        L->Items()->AddStrings(&More);
        break;
      }
      case 5:
        if (Updates < 3 && Any(0, 1)) {
          L->Items()->BeginUpdate();
          ++Updates;
        } else if (Updates > 0) {
          L->Items()->EndUpdate();
          --Updates;
        }
        break;
      case 6: {
        // A multiple selection selects the new current item: a refused index is an error.
        int32_t I = AnyIndex();
        try {
          L->SetItemIndex(I);
        } catch (const EListError&) {
          EXPECT_TRUE(L->MultiSelect() && (I < 0 || I >= L->Items()->Count() || Updates > 0));
        }
        break;
      }
      case 7: {
        int32_t I = AnyIndex();
        try {
          L->SetSelected(I, Any(0, 1) != 0);
        } catch (const EListError&) {
          EXPECT_TRUE(L->MultiSelect() && (I < -1 || I >= L->Items()->Count() || Updates > 0));
        }
        try {
          L->Selected(I);
        } catch (const EListError&) {
          EXPECT_TRUE(I < 0 || I >= L->Items()->Count() || Updates > 0);
        }
        break;
      }
      case 8: L->SetTopIndex(AnyIndex()); break;
      case 9: {
        const TRect R = L->ItemRect(AnyIndex());
        EXPECT_LE(R.top, R.bottom);
        const int32_t At = L->ItemAtPos(TPoint{Any(-50, 300), Any(-50, 300)}, Any(0, 1) != 0);
        EXPECT_GE(At, -1);
        EXPECT_LE(At, L->Items()->Count());
        break;
      }
      case 10: L->SetHighLightIndex(Any(-1, 3), AnyIndex()); break;
      case 11: L->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(Any(-32768, 32767))), 0); break;
      case 12: L->SetMultiSelect(Any(0, 1) != 0); break;
      case 13: L->SetStyle(TListBoxStyle(Any(0, 2))); break;
      case 14: L->SetColumns(Any(0, 3) == 0 ? Any(0, 4) : 0); break;
      case 15: L->SetSorted(Any(0, 4) == 0); break;
      case 16: {
        TList* S = L->SelectedItems();
        for (int32_t I = 0; I < S->Count(); ++I) EXPECT_LT(intptr_t(S->Items(I)), intptr_t(L->Items()->Count()));
        break;
      }
      case 17: L->SetBounds(8, 8, Any(0, 260), Any(0, 220)); break;
    }
    if (Step % 50 == 0) vcltest::Pump();
    if (Updates == 0) {
      ASSERT_EQ(SendMessage(L->Handle(), LB_GETCOUNT, 0, 0), L->Items()->Count());
    }
  }
  while (Updates-- > 0) L->Items()->EndUpdate();
  vcltest::Pump();
}

}  // namespace
