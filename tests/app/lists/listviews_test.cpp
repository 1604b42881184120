// The list views' type-ahead on the platform clock, the trees' node search and the
// wheel.
#include <gtest/gtest.h>

#include <iterator>

#include "ListsTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "base/Clock.h"

namespace {

// The tests type keys, turn the wheel, drag header borders and pick menu items through TMainLists
// and TListViews, then read the outcome from recording hosts. Input goes into a handler, the
// handler changes rows, caret, selection or column set, and the host keeps what it was told. One
// fixture covers type-ahead, prefix search and wheel on TMainLists alone; the other puts
// TListViews on top, sharing the same list host. Many steps build on the state left by earlier
// ones, such as a typed prefix, a hidden column or the column last right-clicked, so their order
// within a test matters.
class ListViewsTest : public apptest::TAppTest {
 protected:
  TRecordingListHost Host;
  TMainLists Lists{Host};
};

TEST_F(ListViewsTest, TypeAheadPausesOnTheClock) {
  // Must exist before the first key, because type-ahead measures its pauses on this clock and
  // Advance moves it without real waiting.
  TVirtualClock clock;
  std::vector<std::string> lines;
  // The artists are already in order with the blank one last, so the expected carets are simply
  // positions here: BEATLES 2, BLONDIE 3, CREAM 4.
  for (const char* artist : {"ABBA", "ACDC", "BEATLES", "BLONDIE", "CREAM", ""})
    lines.push_back(TestLine(std::string("/") + artist + ".mp3", -1, artist, "T"));
  Host.FileList.Fill(lines);
  // Type-ahead searches the sort column; '3' is the artist, and the titles are all "T", so a hit
  // can come from the artist alone.
  Host.SortColumn = '3';
  EXPECT_TRUE(Lists.ListBoxKeyPress(liFileList, "b"));
  EXPECT_EQ(Host.FileList.Caret, 2);
  clock.Advance(300);
  EXPECT_TRUE(Lists.ListBoxKeyPress(liFileList, "l"));
  EXPECT_EQ(Host.FileList.Caret, 3);
  EXPECT_EQ(Host.FileList.SelectedIndexes(), std::vector<int32_t>{3});
  // The pause counts from the latest key, not the first: "c" comes 1200 ms after "b" but 900 ms
  // after "l", so it still extends the prefix to "blc".
  clock.Advance(900);
  EXPECT_TRUE(Lists.ListBoxKeyPress(liFileList, "c")) << "a letter is swallowed without a match";
  EXPECT_EQ(Host.FileList.Caret, 3) << "within a second: \"BLC\" matches nothing and stays";
  EXPECT_EQ(Lists.TypeAheadText(), "blc");
  clock.Advance(1001);
  Lists.ListBoxKeyPress(liFileList, "c");
  EXPECT_EQ(Host.FileList.Caret, 4) << "after the pause the letter alone is searched";
  EXPECT_FALSE(Lists.ListBoxKeyPress(liFileList, "#")) << "other keys go to the list";
}

// Runs one lookup with the last argument true and then false and demands equal answers. It pins
// agreement, not the index itself, so it holds for hits and misses alike.
TEST_F(ListViewsTest, SortedSearchFindsWhatTheScanFinds) {
  // Mixed case, a non-ASCII initial and two blank artists are the rows where the sort order and
  // the prefix comparison could disagree. Sorting by '3' first is a precondition of the sorted
  // search.
  std::vector<std::string> artists = {"ABBA", "ABC", "ACDC", "ÄRZTE", "BEATLES", "blondie", "CREAM", "", ""};
  TStringList lines;
  for (auto& a : artists) lines.Add(TestLine("/" + a, -1, a, "T"));
  SortList(&lines, '3');
  // Besides plain hits, the inputs fall between entries ("abd"), run past a full name ("creamy")
  // and lie outside the letters in use ("z", "0").
  for (const char* typed : {"a", "ab", "abc", "abd", "ä", "b", "BL", "c", "cream", "creamy", "z", "0"}) {
    EXPECT_EQ(TMainLists::FindLineByColumnPrefix(&lines, typed, '3', true),
              TMainLists::FindLineByColumnPrefix(&lines, typed, '3', false))
        << typed;
  }
}

TEST_F(ListViewsTest, TreeNodesAndTheFirstNode) {
  TStringList nodes;
  for (const char* n : {"ABC", "ROCK", "ROCK AND ROLL", "ÜBER"}) nodes.Add(n);
  struct Case {
    const char* Typed;
    int32_t Index;
  };
  // A node also matches when it is itself the beginning of the typed text, and the first match
  // wins. So "rocky" finds ROCK, and "rock a" gives 1, not ROCK AND ROLL at 2. Case is ignored
  // beyond ASCII too, and -1 means no match.
  const Case cases[] = {{"a", 0}, {"ab", 0}, {"rock", 1}, {"rocky", 1}, {"rock a", 1}, {"über", 3}, {"x", -1}};
  for (const Case& c : cases) EXPECT_EQ(TMainLists::IndexOfLinePrefix(&nodes, c.Typed), c.Index) << c.Typed;
  Lists.AddGroup(liGroupList, 0, "ABC");
  Lists.AddGroup(liGroupList, 0, "DEF");
  // ABC is found at search index 0, which has to count as a hit; were 0 taken for "none", the
  // selection would never reach the first node.
  EXPECT_TRUE(Lists.ListBoxKeyPress(liGroupList, "a"));
  EXPECT_EQ(Host.TreeSelection.first, 1) << "the first node is reachable";
}

TEST_F(ListViewsTest, WheelScrollsSixUpAndFiveDown) {
  bool handled = false;
  Lists.ListBoxMouseWheelUp(liDeck1, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Host.SliderMoves, -6);
  Lists.ListBoxMouseWheelDown(liDeck1, handled);
  // SliderMoves is a running sum: -6 from the wheel up plus 5 from the wheel down leaves -1.
  EXPECT_EQ(Host.SliderMoves, -1);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The list views over the recording window: cell texts, sort columns, column sizing,
// the column menu, header double clicks and the keys.
#include "lists/ListViews.h"
#include "vcl/Menus.h"

namespace {

// Stands in for the window around the list views. Nodes, Expanded and Top are answers a test sets
// beforehand, while Sliders, Popups and Calls collect what the views asked for. The list argument
// is ignored, so one value serves whichever list is asked about.
class TRecordingViewHost : public TListViewHost {
 public:
  std::vector<std::pair<int32_t, int32_t>> Sliders;  // (max, position) as set
  int32_t Popups = 0;
  int32_t Tree = liGroupList;
  int32_t Nodes = 0, Expanded = 0, Top = 0;
  std::vector<std::string> Calls;
  void PopupColumnMenu(TPopupMenu*, int32_t, int32_t) override { ++Popups; }
  int32_t ActiveGroupTree() override { return Tree; }
  int32_t TreeNodeCount(int32_t) override { return Nodes; }
  int32_t TreeExpandedCount(int32_t) override { return Expanded; }
  // Logs the request without touching Expanded, so a test has to set the new count itself before
  // the next double click.
  void ExpandAllNodes(int32_t, bool Expand) override { Calls.push_back(Expand ? "expand" : "collapse"); }
  int32_t TreeTopRow(int32_t) override { return Top; }
  void SetTreeTopRow(int32_t, int32_t Row) override { Top = Row; }
  void SetListSlider(int32_t, int32_t Max, int32_t Position) override { Sliders.emplace_back(Max, Position); }
  void MarkArchiveChanged() override { Calls.push_back("ArchiveChanged"); }
};

// Members are constructed in the order declared, and Views takes references to the three above it,
// so it has to stay last.
class ListViewsViewTest : public apptest::TAppTest {
 protected:
  TRecordingListHost Host;
  TRecordingViewHost View;
  TMainLists Lists{Host};
  TListViews Views{Host, View, Lists, true};
};

TEST_F(ListViewsViewTest, CellTexts) {
  TAudioFileInfo info;
  info.FileName = "/m/a.mp3";
  info.Artist = "Artist";
  info.Title = "Title";
  info.Length = 200000;
  info.StartPos = 5000;
  info.EndPos = -1;
  info.Year = "0000";
  info.BPM = 0.4f;
  info.Track = 7;
  // Cells are read from this text line, not from the record, so later changes to info show up only
  // after the line is built again.
  std::string line = FileInfoToListLine(info);
  struct Case {
    char Id;
    int32_t Index;
    bool Prefix;
    const char* Text;
  };
  // An end of -1 means the title runs to its full length: 200000 - 5000 = 195000 ms, shown as
  // 3:15. Year "0000", a tempo that rounds to 0 and an unknown id give empty cells. The number
  // column counts from 1, so index 98 reads "99.".
  const Case cases[] = {
      {'2', 0, false, "TITLE"}, {'3', 0, false, "ARTIST"}, {'3', 0, true, "(07) ARTIST"}, {'6', 0, false, ""},
      {'b', 0, false, ""},      {'8', 0, false, "3:15"},   {'`', 98, false, "99."},       {'Z', 0, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ListColumnText(line, c.Id, c.Index, c.Prefix), c.Text) << c.Id;
  info.Track = 0;
  info.BPM = 127.6f;
  info.Year = "1999";
  info.EndPos = 65000;
  line = FileInfoToListLine(info);
  // Track 0 means no number and keeps the prefix's width with dashes.
  EXPECT_EQ(ListColumnText(line, '3', 0, true), "(--) ARTIST");
  EXPECT_EQ(ListColumnText(line, 'b', 0, false), "128");
  EXPECT_EQ(ListColumnText(line, '6', 0, false), "1999");
  EXPECT_EQ(ListColumnText(line, '8', 0, false), "1:00") << "the end minus the start";
  EXPECT_EQ(ListColumnCaption('`'), "#");
  EXPECT_EQ(ListColumnCaption('_'), "");
  // Lines of any shape give texts without a crash.
  for (const std::string& odd :
       {std::string(), std::string("|TAG|"), std::string(10000, 'x') + "|TAG|" + std::string(10000, '|')})
    for (char id : std::string("23456789`ab")) ListColumnText(odd, id, 0, true);
}

TEST_F(ListViewsViewTest, SetsAndSortColumns) {
  EXPECT_EQ(Views.GetHeaderColumns(liDeck1)->SetName(), "Play1");
  // The set is chosen from the host's state at the time of the call, so a set fetched earlier need
  // not be the one in force after a flag changes.
  Host.WaitList = true;
  EXPECT_EQ(Views.GetHeaderColumns(liDeck2)->SetName(), "Play3");
  EXPECT_EQ(Views.GetHeaderColumns(liFileList)->SetName(), "File");
  EXPECT_EQ(Views.GetSortColumnId(liFileList), '3');
  Host.Archiv = true;
  EXPECT_EQ(Views.GetHeaderColumns(liFileList)->SetName(), "File2");
  EXPECT_EQ(Views.GetSortColumnId(liFileList), '`') << "File2 sorts by its number column";
  EXPECT_EQ(Views.GetSortColumnId(liDeck1), '_');
  // A list without header columns yields null, which callers have to check before using the set.
  EXPECT_EQ(Views.GetHeaderColumns(liPlayLists), nullptr);
}

TEST_F(ListViewsViewTest, BorderDraggedHidesTheColumn) {
  std::vector<std::string> lines(5, TestLine("/x.mp3"));
  Host.Deck1.Fill(lines);
  Host.Deck1.HasFocus = true;
  THeaderColumns* set = Views.GetHeaderColumns(liDeck1);
  // Play1 at 1024: 22, 162, 162, 26, 38; the border of column 1 lies at 184.
  Views.ListHeaderMouseDown(liDeck1, mbLeft, {}, 185, 5);
  ASSERT_TRUE(Views.Resizing());
  Views.ListHeaderMouseMove(liDeck1, {}, 100, 5);
  Views.ListHeaderMouseUp(liDeck1, mbLeft, {}, 90, 5);
  EXPECT_FALSE(Views.Resizing());
  // The width comes from the release point, not the last move: 90 minus the left edge at 22 is 68.
  // Column 2 takes up the difference, 324 - 68 = 256.
  EXPECT_EQ(set->GetWidth(1, 5), 90 - 22);
  EXPECT_EQ(set->GetWidth(2, 5), 162 + 162 - 68);
  // To within 2 pixels of its left edge: hidden, its width to the next column.
  Views.ListHeaderMouseDown(liDeck1, mbLeft, {}, 22 + 68, 5);
  ASSERT_TRUE(Views.Resizing());
  Views.ListHeaderMouseUp(liDeck1, mbLeft, {}, 24, 5);
  EXPECT_EQ(set->GetWidth(1, 5), 0);
  // Worked out, 256 + 68 + 22 - 24 = 322. The 2 pixels between the left edge and the release go to
  // neither column.
  EXPECT_EQ(set->GetWidth(2, 5), 256 + 68 + 22 - 24) << "the next column takes the rest up to the release";
  // Now only 4 columns show: column 2's border (at 346) is grabbable, the last ones not.
  EXPECT_FALSE((Views.ListHeaderMouseDown(liDeck1, mbLeft, {}, 370, 5), Views.Resizing()));
  Host.Deck1.HasFocus = false;
  // The comma operator performs the press first and passes only the result of Resizing() to the
  // check.
  EXPECT_FALSE((Views.ListHeaderMouseDown(liDeck1, mbLeft, {}, 346, 5), Views.Resizing()))
      << "only a focused list sizes its columns";
}

// The column menu's items in order: tag, text, and a line where there is no tag.
TEST_F(ListViewsViewTest, ColumnMenuTagsAndTexts) {
  // Positions matter as well as tags: other tests reach Align, Hide and Reset as items 10, 12 and
  // 14, so an inserted entry shifts them.
  const struct {
    int32_t Tag;
    const char* Text;
  } Items[] = {{51, "Artist"}, {50, "Title"}, {52, "Album"},  {53, "Version"}, {97, "Comment"},
               {57, "Genre"},  {55, "Type"},  {54, "Year"},   {98, "BPM"},     {0, "-"},
               {99, "Align"},  {0, "-"},      {3227, "Hide"}, {0, "-"},        {3104, "Reset"}};
  TMenuItem* Root = Views.ColumnPopup()->Items();
  // Asserted rather than expected, since a longer menu would make the loop read past the end of
  // Items.
  ASSERT_EQ(Root->Count(), int32_t(std::size(Items)));
  for (int32_t i = 0; i < Root->Count(); ++i) {
    EXPECT_EQ(Root->Items(i)->Tag(), Items[i].Tag) << i;
    EXPECT_EQ(Root->Items(i)->Caption(), Items[i].Text) << i;
  }
  // The first nine tags are the column ids of their fields.
  EXPECT_EQ(char(Root->Items(0)->Tag()), '3');
  EXPECT_EQ(char(Root->Items(8)->Tag()), 'b');
  EXPECT_EQ(Root->Items(10)->Count(), 2) << "Align opens Left and Right";
}

TEST_F(ListViewsViewTest, ColumnMenuRules) {
  Host.Deck1.Fill({TestLine("/x.mp3")});
  THeaderColumns* set = Views.GetHeaderColumns(liDeck1);
  struct Case {
    int32_t X;
    int32_t Column;
    bool Editable;
  };
  // Columns end at 22, 184, 346, 372, 410.
  for (const Case& c : {Case{10, 0, false}, Case{100, 1, true}, Case{360, 3, true}, Case{400, 4, false}}) {
    Views.ListHeaderMouseUp(liDeck1, mbRight, {}, c.X, 5);
    EXPECT_EQ(Views.ColumnMenuColumn(), c.Column) << c.X;
    // Items 0 and 8 are the first and last fields, 10 is Align and 12 is Hide. The first and the
    // last column of the set stay fixed.
    for (int32_t i : {0, 8, 10, 12}) EXPECT_EQ(Views.ColumnMenuItem(i)->Enabled(), c.Editable) << c.X << " item " << i;
    EXPECT_TRUE(Views.ColumnMenuItem(14)->Enabled()) << "Reset always";
  }
  // The menu opens on fixed columns too, because Reset is still usable there.
  EXPECT_EQ(View.Popups, 4);
  Views.ListHeaderMouseUp(liDeck1, mbRight, {}, 100, 5);
  EXPECT_TRUE(Views.ColumnMenuItem(0)->Checked()) << "artist, column 1's field";
  EXPECT_TRUE(Views.ColumnMenuItem(10)->Items(0)->Checked()) << "left aligned";
  // The menu handlers act on the column remembered from the last right click, here 1. Item 2 is
  // Album with tag 52, the character '4', which becomes the column's id.
  Views.menColumnClick(Views.ColumnMenuItem(2));
  EXPECT_EQ(set->GetID(1), '4');
  Views.menColAlignClick(Views.ColumnMenuItem(10)->Items(1));
  EXPECT_EQ(set->GetAlign(1), 2);
  Views.menColHideClick();
  EXPECT_EQ(set->GetWidth(1, 1), 0);
  EXPECT_EQ(set->GetWidth(2, 1), 324);
  // With column 1 hidden the widths are 22, 0, 324, 26 and 38, so column 3 still spans 346 to 372
  // and 360 falls inside it.
  Views.ListHeaderMouseUp(liDeck1, mbRight, {}, 360, 5);
  EXPECT_EQ(Views.ColumnMenuColumn(), 3);
  EXPECT_TRUE(Views.ColumnMenuItem(12)->Enabled());
  Views.menColHideClick();
  EXPECT_EQ(set->GetWidth(2, 1), 350) << "the column before the last takes the width";
  Views.ListHeaderMouseUp(liDeck1, mbRight, {}, 200, 5);
  EXPECT_EQ(Views.ColumnMenuColumn(), 2);
  EXPECT_FALSE(Views.ColumnMenuItem(12)->Enabled()) << "Hide: only 3 columns are left";
  // Reset covers the whole set, not just the clicked column: column 2 was clicked last, yet column
  // 1 gets back its width and its field.
  Views.menColumnResetClick();
  EXPECT_EQ(set->GetWidth(1, 1), 162);
  EXPECT_EQ(set->GetID(1), '3');
}

TEST_F(ListViewsViewTest, HeaderDoubleClickSortsCarryingTheSelection) {
  std::vector<std::string> lines;
  for (const char* t : {"C", "A", "D", "B"}) lines.push_back(TestLine(std::string("/") + t, -1, "X", t));
  Host.FileList.Fill(lines);
  // Selects C and B by position; after sorting they have to be found again at 2 and 1.
  Host.FileList.Select({0, 3});
  THeaderColumns* set = Views.GetHeaderColumns(liFileList);
  // Columns 0 and 1 are 23 and 218 wide, so this lands 5 pixels into column 2. The double click
  // marks the sort column, and the rows are put in order by the separate SortFileList call.
  Views.ListHeaderDblClick(liFileList, 23 + 218 + 5);  // the title column
  EXPECT_TRUE(set->IsActive(2));
  EXPECT_EQ(View.Calls, std::vector<std::string>{"ArchiveChanged"});
  Views.SortFileList(&Host.FileList);
  EXPECT_EQ(Host.FileList.Paths(), (std::vector<std::string>{"/A", "/B", "/C", "/D"}));
  EXPECT_EQ(Host.FileList.SelectedIndexes(), (std::vector<int32_t>{1, 2})) << "B and C stay selected";
  Views.ListHeaderDblClick(liFileList, 5);
  EXPECT_TRUE(set->IsActive(2)) << "column 0 stands for the previous column outside the sorted tree";
  View.Nodes = 4;
  // With 1 of 4 nodes open the double click expands them all; once all 4 are open it collapses
  // them.
  View.Expanded = 1;
  Views.ListHeaderDblClick(liGroupList, 5);
  View.Expanded = 4;
  Views.ListHeaderDblClick(liGroupList, 5);
  EXPECT_EQ(View.Calls.back(), "collapse");
  EXPECT_EQ(View.Calls[View.Calls.size() - 2], "expand");
}

TEST_F(ListViewsViewTest, KeysAndSlider) {
  Host.FileList.Fill({TestLine("/a"), TestLine("/b")});
  Host.FileList.Select({1});
  Host.Confirm = true;
  Host.Warn = false;
  EXPECT_TRUE(Views.ListBoxKeyDown(liFileList, VK_DELETE, {}));
  // Only the selected row went, so the one left is at index 0, which the next selection relies on.
  EXPECT_EQ(Host.FileList.Lines.Rows.size(), 1u);
  Host.Rights[rtArchiveReadOnly] = true;
  Host.FileList.Select({0});
  EXPECT_FALSE(Views.ListBoxKeyDown(liFileList, VK_DELETE, {})) << "a read-only archive keeps its lines";
  EXPECT_FALSE(Views.ListBoxKeyDown(liDeck1, VK_DELETE, TShiftState{ssShift}));
  EXPECT_TRUE(Views.ListBoxKeyDown(liDeck1, VK_LEFT, {}));
  EXPECT_TRUE(Views.ListBoxKeyDown(liDeck1, VK_UP, TShiftState{ssCtrl}));
  // Plain Up is reported as unhandled so the list can move its caret itself; with Ctrl the views
  // take the key.
  EXPECT_FALSE(Views.ListBoxKeyDown(liDeck1, VK_UP, {}));
  // Space in a tree holds off type-ahead until it is released.
  Views.ListBoxKeyDown(liGroupList, VK_SPACE, {});
  // "#" is not a type-ahead key and would normally be passed on, so true here shows that the held
  // space swallows it.
  EXPECT_TRUE(Views.ListBoxKeyPress(liGroupList, "#"));
  Views.ListBoxKeyUp(liGroupList, VK_SPACE);
  EXPECT_FALSE(Views.ListBoxKeyPress(liGroupList, "#"));

  std::vector<std::string> many(30, TestLine("/m"));
  Host.Deck1.Fill(many);
  Host.Deck1.Top = 12;
  Views.UpdateListSlider(liDeck1);
  // The maximum is the highest top row, not the row count: 30 rows with 10 visible give 20.
  EXPECT_EQ(View.Sliders.back(), (std::pair<int32_t, int32_t>{20, 12}));
  Views.MoveListSlider(liDeck1, 50);
  EXPECT_EQ(Host.Deck1.Top, 20) << "clamped to the last page";
  Views.ListSliderChange(liDeck1, 3);
  EXPECT_EQ(Host.Deck1.Top, 3);
  View.Nodes = 3;
  // A top row of 2 is left over from a longer tree, and updating the slider has to bring it back
  // to 0 or the first nodes would stay out of view.
  View.Top = 2;
  Views.UpdateListSlider(liGroupList);
  EXPECT_EQ(View.Top, 0) << "a tree that fits scrolls to its first row";
}

}  // namespace
