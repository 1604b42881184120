// Header columns.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "titles/Columns.h"
#include "win/Registry.h"

namespace {

// Checks a list header's columns: their widths, the borders found near an x position, the sort
// column and the layout kept in the registry. Each test builds THeaderColumns from a default
// table. Construction also takes stored values from below SettingsKey, so that key is set first
// and a layout has to be written before the set is built.
class Columns : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    SettingsKey = "Software\\Drennic\\TOLLIMAR";
  }
};

TEST_F(Columns, WidthsGrowWithTheLineCount) {
  THeaderColumns set(DefaultColumnTable(true, "Play1"), "Play1", 4);
  // From 100 lines on the number column gets 6 more and the artist column gives up 3; from 1000 on
  // it is 14 and 7.
  struct {
    int32_t Lines, Number, Artist;
  } cases[] = {{99, 22, 162}, {100, 28, 159}, {999, 28, 159}, {1000, 36, 155}};
  for (auto& c : cases) {
    EXPECT_EQ(set.GetWidth(0, c.Lines), c.Number) << c.Lines;
    EXPECT_EQ(set.GetWidth(1, c.Lines), c.Artist) << c.Lines;
  }
  // The width is given as seen at 150 lines, so the extra 6 does not count as part of it: 30 - 6 =
  // 24 at 50 lines.
  set.SetWidth(0, 150, 30);
  EXPECT_EQ(set.GetWidth(0, 50), 24);
  set.SetWidth(0, 150, 0);
  EXPECT_EQ(set.GetWidth(0, 150), 0) << "a hidden column gets no extra";
  EXPECT_EQ(set.VisibleCount(), 4);
}

TEST_F(Columns, BordersAndNeighbours) {
  THeaderColumns set(DefaultColumnTable(true, "Play1"), "Play1", 4);
  // With 10 lines column 0 ends at 22 and column 1 at 22 + 162 = 184; a border is hit up to 3 to
  // either side.
  for (int32_t x = 19; x <= 25; ++x) EXPECT_EQ(set.BorderAt(x, 10), 0) << x;
  for (int32_t x = 181; x <= 187; ++x) EXPECT_EQ(set.BorderAt(x, 10), 1) << x;
  EXPECT_EQ(set.BorderAt(100, 10), -1);
  EXPECT_EQ(set.ColumnAt(23, 10), 1);
  EXPECT_EQ(set.ColumnAt(10000, 10), -1);
  EXPECT_EQ(set.PrevVisible(0), -1);
  EXPECT_EQ(set.NextVisible(4), 5);
  set.SetWidth(2, 10, 0);
  EXPECT_EQ(set.NextVisible(1), 3);
  EXPECT_EQ(set.PrevVisible(3), 1);
}

TEST_F(Columns, SortColumnsAndReset) {
  THeaderColumns file(DefaultColumnTable(true, "File"), "File", 7);
  THeaderColumns file2(DefaultColumnTable(true, "File2"), "File2", 7);
  EXPECT_EQ(file.ActiveColumn(), 1);
  EXPECT_EQ(file2.ActiveColumn(), 0);
  file.SetActive(5, true);  // the year column
  EXPECT_EQ(file.PreviousActive(), 1);
  file.SetWidth(5, 10, 99);
  // Widths return to the table's, here from 99 to 40, but the chosen sort column stays.
  file.ResetToDefaults();
  EXPECT_EQ(file.ActiveColumn(), 5);
  EXPECT_EQ(file.GetWidth(5, 10), 40);
  THeaderColumns small(DefaultColumnTable(false, "Ripper"), "Ripper", 4);
  EXPECT_EQ(small.GetWidth(4, 10), 31);
}

TEST_F(Columns, StoredLayoutOverridesTheDefaults) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\" + SettingsKey + "\\Columns\\1024\\Play2\\1", true));
  reg.WriteInteger("Width", 200);
  reg.WriteInteger("ID", 'a');
  reg.WriteInteger("Align", 2);
  reg.WriteBool("Active", true);
  ASSERT_TRUE(reg.OpenKey("\\" + SettingsKey + "\\Columns\\1024\\Play2\\2", true));
  reg.WriteString("Width", "not a number");
  reg.CloseKey();
  THeaderColumns set(DefaultColumnTable(true, "Play2"), "Play2", 4);
  EXPECT_EQ(set.GetWidth(1, 10), 200);
  EXPECT_EQ(set.GetID(1), 'a');
  EXPECT_EQ(set.GetAlign(1), 2);
  EXPECT_EQ(set.ActiveColumn(), 1);
  EXPECT_EQ(set.GetWidth(2, 10), 162) << "a value of another type keeps the default";
  THeaderColumns other(DefaultColumnTable(false, "Play2"), "Play2", 4, false);
  EXPECT_EQ(other.GetWidth(1, 10), 120) << "the 800 layout has its own key";
}

}  // namespace
