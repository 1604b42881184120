/*
 * Pins down how the pointer list and the string list behave: growth, index errors, editing and
 * sorting for the first, then sorted search, duplicates, name and value pairs, text formats,
 * change events and files for the second. Each test builds its own lists, so the tests do not
 * depend on one another. P makes pointer values out of small integers that are compared but never
 * dereferenced. ListMessageOf turns a raised error into its text, which lets an error be checked
 * like a return value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "rtl/Classes.h"

namespace {

// Only E and classes derived from it are turned into text; another exception passes through and
// fails the test. The text for "nothing raised" equals none of the expected messages, so a missing
// error shows as a mismatch.
template <typename E, typename F>
std::string ListMessageOf(F&& Body) {
  try {
    Body();
  } catch (const E& Error) {
    return Error.Message();
  }
  return "(nothing raised)";
}

// P(0) would be a null pointer, which Pack removes, so the tests use values from 1 upwards.
void* P(intptr_t V) { return reinterpret_cast<void*>(V); }

TEST(TListTest, CapacityGrowsInTheSteps) {
  TList List;
  std::vector<int32_t> Seen;
  for (int32_t I = 0; I < 90; ++I) {
    List.Add(P(I + 1));
    if (Seen.empty() || Seen.back() != List.Capacity()) Seen.push_back(List.Capacity());
  }
  // The step depends on the capacity reached: 4 up to a capacity of 12, then 16 up to 76, then a
  // quarter of the capacity, 76 / 4 = 19, which gives 95. The 77th item causes that last step, so
  // the loop has to run beyond it.
  EXPECT_EQ(Seen, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95}));
  EXPECT_EQ(List.Count(), 90);
  EXPECT_EQ(List.Items(89), P(90));
}

TEST(TListTest, IndexErrorsNameTheIndexAndLeaveTheListAlone) {
  TList List;
  for (int I = 1; I <= 3; ++I) List.Add(P(I));
  struct Case {
    const char* What;
    std::function<void()> Body;
    std::string Message;
  };
  // Insert accepts an index equal to Count, meaning the end, so with three items 4 is the first
  // one refused, while Items and Delete already refuse 3. A capacity of 2 is refused because it
  // could not hold the three items.
  std::vector<Case> Cases = {
      {"Items", [&] { List.Items(3); }, "List index out of bounds (3)"},
      {"Items(-1)", [&] { List.Items(-1); }, "List index out of bounds (-1)"},
      {"SetItems", [&] { List.SetItems(5, nullptr); }, "List index out of bounds (5)"},
      {"Delete", [&] { List.Delete(3); }, "List index out of bounds (3)"},
      {"Insert", [&] { List.Insert(4, nullptr); }, "List index out of bounds (4)"},
      {"Exchange", [&] { List.Exchange(0, 7); }, "List index out of bounds (7)"},
      {"Move", [&] { List.Move(0, 3); }, "List index out of bounds (3)"},
      {"First of empty", [] { TList().First(); }, "List index out of bounds (0)"},
      {"Capacity", [&] { List.SetCapacity(2); }, "List capacity out of bounds (2)"},
      {"Count", [&] { List.SetCount(-1); }, "List count out of bounds (-1)"},
  };
  for (auto& C : Cases) EXPECT_EQ(ListMessageOf<EListError>(C.Body), C.Message) << C.What;
  ASSERT_EQ(List.Count(), 3);
  EXPECT_EQ(List.Items(0), P(1));
  EXPECT_EQ(List.Items(2), P(3));
}

TEST(TListTest, EditingOperations) {
  TList List;
  for (int I = 1; I <= 5; ++I) List.Add(P(I));
  List.Insert(0, nullptr);
  List.Insert(6, nullptr);  // at the end
  List.Exchange(1, 5);      // nil 5 2 3 4 1 nil
  // The target index counts after the item has been taken out: without the 5 the list is nil 2 3 4
  // 1 nil, and index 4 lies between 4 and 1.
  List.Move(1, 4);          // nil 2 3 4 5 1 nil
  // Remove returns the index the item had, or -1 if it was not in the list.
  EXPECT_EQ(List.Remove(P(3)), 2);
  EXPECT_EQ(List.Remove(P(42)), -1);
  // Drops both nils and closes the gaps, which leaves 2 4 5 1.
  List.Pack();
  std::vector<void*> Items;
  for (int I = 0; I < List.Count(); ++I) Items.push_back(List.Items(I));
  EXPECT_EQ(Items, (std::vector<void*>{P(2), P(4), P(5), P(1)}));
  EXPECT_EQ(List.Extract(P(4)), P(4));
  EXPECT_EQ(List.IndexOf(P(4)), -1);
  // Three items are left after the Extract, so raising the count to 5 appends two null entries.
  List.SetCount(5);
  EXPECT_EQ(List.Items(4), nullptr);
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
  // Clear gives up the capacity as well, not just the items.
  EXPECT_EQ(List.Capacity(), 0);
}

TEST(TListTest, SortOrdersAndSurvivesAnInconsistentComparison) {
  TList List;
  for (intptr_t V : {5, 3, 9, 1, 7, 3}) List.Add(P(V));
  List.Sort([](void* A, void* B) -> int32_t {
    // The values are compared rather than subtracted, since a pointer-sized difference need not
    // fit into the int32_t result.
    intptr_t X = reinterpret_cast<intptr_t>(A), Y = reinterpret_cast<intptr_t>(B);
    return X < Y ? -1 : X > Y ? 1 : 0;
  });
  std::vector<void*> Items;
  for (int I = 0; I < List.Count(); ++I) Items.push_back(List.Items(I));
  EXPECT_EQ(Items, (std::vector<void*>{P(1), P(3), P(3), P(5), P(7), P(9)}));

  // A comparison that answers at random must neither read outside the list nor lose items.
  TList Big;
  for (int I = 1; I <= 500; ++I) Big.Add(P(I));
  // Being static, the generator can be used by the lambda below without a capture. The fixed seed
  // makes the sequence the same in each run of the program.
  static std::mt19937 Rng(7);
  Big.Sort([](void*, void*) -> int32_t { return int32_t(Rng() % 3) - 1; });
  int64_t Sum = 0;
  for (int I = 0; I < Big.Count(); ++I) Sum += reinterpret_cast<intptr_t>(Big.Items(I));
  // The numbers 1 to 500 add up to 125250, so a single lost or doubled item would change the sum.
  EXPECT_EQ(Sum, 500 * 501 / 2);
}

// ---------------------------------------------------------------------------------

class TTag : public TObject {
  MM_DECLARE_CLASS(TTag, TObject)
};
MM_IMPLEMENT_CLASS(TTag)

TEST(TStringListTest, SortedListFindsIgnoringCaseAndKeepsObjects) {
  TStringList List;
  List.SetSorted(true);
  // Only the addresses of the tags matter here; they are what Objects has to return for each
  // string after sorting.
  TTag A, B, G;
  List.AddObject("beta", &B);
  List.AddObject("Alpha", &A);
  List.AddObject("gamma", &G);
  int32_t Index = -1;
  ASSERT_TRUE(List.Find("ALPHA", Index));
  EXPECT_EQ(Index, 0);
  EXPECT_EQ(List.Objects(Index), &A);
  EXPECT_EQ(List.IndexOf("GAMMA"), 2);
  EXPECT_EQ(List.Objects(2), &G);
  EXPECT_FALSE(List.Find("delta", Index));
  EXPECT_EQ(Index, 2);  // where it would go
  // A position chosen by the caller could break the order that Find relies on, so a sorted list
  // takes new strings through Add.
  EXPECT_EQ(ListMessageOf<EStringListError>([&] { List.Insert(0, "x"); }),
            "Operation not allowed on sorted string list");
  EXPECT_EQ(ListMessageOf<EStringListError>([&] { List.Strings(3); }), "List index out of bounds (3)");
}

TEST(TStringListTest, DuplicatesOfASortedList) {
  struct Case {
    TDuplicates Mode;
    int32_t Count;
    bool Raises;
  };
  // "ONE" equals "one" here because case is ignored. dupIgnore returns the index of the existing
  // entry, dupAccept puts the new one in front of it, also at index 0, and dupError raises without
  // adding.
  for (Case C : {Case{dupIgnore, 2, false}, Case{dupAccept, 3, false}, Case{dupError, 2, true}}) {
    TStringList List;
    List.SetSorted(true);
    List.SetDuplicates(C.Mode);
    List.Add("one");
    List.Add("two");
    if (C.Raises) {
      EXPECT_EQ(ListMessageOf<EStringListError>([&] { List.Add("ONE"); }), "String list does not allow duplicates");
    } else {
      EXPECT_EQ(List.Add("ONE"), 0) << C.Mode;
    }
    EXPECT_EQ(List.Count(), C.Count) << C.Mode;
  }
}

TEST(TStringListTest, CaseSensitivityDecidesEqualityAndOrder) {
  TStringList List;
  List.SetSorted(true);
  List.Add("b");
  List.Add("B");  // the same entry while case does not count
  EXPECT_EQ(List.Count(), 1);
  List.Add("a");
  List.Add("C");
  // From here on b and B are different entries, so the next Add raises the count from 3 to 4.
  List.SetCaseSensitive(true);
  List.Add("B");
  EXPECT_EQ(List.Count(), 4);
  // Every entry is found after the switch: the list was re-sorted for the new order.
  for (const char* S : {"a", "b", "B", "C"}) EXPECT_GE(List.IndexOf(S), 0) << S;
  EXPECT_EQ(List.IndexOf("c"), -1);
}

TEST(TStringListTest, NamesAndValues) {
  TStringList List;
  List.Add("Path=/music");
  List.Add("Volume=80");
  List.Add("plain");
  EXPECT_EQ(List.IndexOfName("VOLUME"), 1);
  EXPECT_EQ(List.Values("path"), "/music");
  EXPECT_EQ(List.Names(2), "");
  // SetValues changes a known name in place, adds an unknown one at the end and removes the line
  // if the value is empty. Three of the four lines are left.
  List.SetValues("Volume", "90");
  List.SetValues("Pitch", "0");
  List.SetValues("Path", "");
  EXPECT_EQ(List.Text(), "Volume=90\r\nplain\r\nPitch=0\r\n");
}

TEST(TStringListTest, TextAndCommaText) {
  TStringList List;
  // CR LF, LF and CR each end a line, with CR LF counting once. The empty line before "last" is
  // kept, which makes six.
  List.SetText("one\r\ntwo\nthree\rfour\r\n\r\nlast");
  EXPECT_EQ(List.Count(), 6);
  EXPECT_EQ(List.Strings(3), "four");
  EXPECT_EQ(List.Strings(4), "");
  EXPECT_EQ(List.Strings(5), "last");

  List.Clear();
  for (const char* S : {"plain", "with blank", "a,b", "say \"hi\"", ""}) List.Add(S);
  // An item with a blank, a comma or a quote is put in quotes, and quotes inside it are doubled.
  // The empty last item shows only as the final comma.
  EXPECT_EQ(List.CommaText(), "plain,\"with blank\",\"a,b\",\"say \"\"hi\"\"\",");
  TStringList Back;
  // The x fills the empty field after the final comma, so five items come back and not six.
  Back.SetCommaText(List.CommaText() + "x");
  ASSERT_EQ(Back.Count(), 5);
  EXPECT_EQ(Back.Strings(3), "say \"hi\"");
  EXPECT_EQ(Back.Strings(4), "x");

  // Blanks separate like commas; an empty field between commas is kept.
  Back.SetCommaText(" a  b,,c , ");
  // Four items: the comma and blank at the end add none.
  EXPECT_EQ(Back.Text(), "a\r\nb\r\n\r\nc\r\n");
}

TEST(TStringListTest, UpdateBracketFiresOneChangingAndOneChange) {
  struct TCounter {
    int Changing = 0, Change = 0;
    void OnChanging(TObject*) { ++Changing; }
    void OnChange(TObject*) { ++Change; }
  } Counter;
  TStringList List;
  List.OnChanging = TNotifyEvent(&Counter, &TCounter::OnChanging);
  List.OnChange = TNotifyEvent(&Counter, &TCounter::OnChange);
  List.BeginUpdate();
  // Brackets nest, so the first EndUpdate below only closes the inner one and Change is still 0.
  // The outer one reports the three edits as one change.
  List.BeginUpdate();
  List.Add("a");
  List.Add("b");
  List.Delete(0);
  List.EndUpdate();
  EXPECT_EQ(Counter.Change, 0);
  List.EndUpdate();
  EXPECT_EQ(Counter.Changing, 1);
  EXPECT_EQ(Counter.Change, 1);
  List.Add("c");
  EXPECT_EQ(Counter.Changing, 2);
  EXPECT_EQ(Counter.Change, 2);
}

TEST(TStringListTest, FileRoundTrip) {
  // The process id in the name keeps test processes that run at the same time apart.
  auto Dir = std::filesystem::temp_directory_path() / ("sl_" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  std::string Name = (Dir / "list.txt").string();
  TStringList List;
  for (const char* S : {"Grüße", "", "zwei"}) List.Add(S);
  List.SaveToFile(Name);
  TStringList Back;
  Back.LoadFromFile(Name);
  EXPECT_TRUE(Back.Equals(&List));
  EXPECT_THROW(Back.LoadFromFile((Dir / "missing.txt").string()), EFOpenError);
  std::filesystem::remove_all(Dir);
}

}  // namespace
