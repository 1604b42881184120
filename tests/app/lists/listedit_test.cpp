// The list operations: lookups, the list buffer's entry-id and duplicate rules, moving
// and removing lines, shuffling, the title marks, the stream title and the drag rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "ListsTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "rtl/SysUtils.h"
#include "skins/Skins.h"
#include "win/Files.h"

namespace {

// Each test runs real TMainLists code against a recording host. The test fills list boxes and host
// fields such as DeckLines, States and Writer, calls one operation, then reads back the rows, the
// selection and the log in Host.Calls. Lists and host share that state, so a test that runs
// several cases on one host must set again whatever the case before it changed.
class ListEditTest : public apptest::TAppTest {
 protected:
  // Host stands before Lists because members are built in declaration order and Lists is
  // constructed from it; destruction runs the other way, so Lists goes first.
  TRecordingListHost Host;
  TMainLists Lists{Host};
};

// Cuts each row's path down to its file name, so an expected order can be written without
// directories.
std::vector<std::string> Names(TTestListBox& List) {
  std::vector<std::string> out;
  for (auto& path : List.Paths()) out.push_back(ExtractFileName(path));
  return out;
}

// The rows are near misses for one lookup: row 0 has the path but another id, row 1 has the id but
// a longer path, and row 2 matches in both once case is ignored. Asking for id 7 must therefore
// pass over the first path match and return 2.
TEST_F(ListEditTest, FindListLinePrefersTheSameEntryId) {
  TTestListBox& list = Host.Deck1;
  list.Fill({TestLine("/m/A.mp3", 5), TestLine("/m/A.mp3.bak", 7), TestLine("/m/a.MP3", 7), TestLine("/m/B.mp3", 9)});
  EXPECT_EQ(TMainLists::FindListLine(list.Items(), TestLine("/m/A.mp3", 7)), 2);
  EXPECT_EQ(TMainLists::FindListLine(list.Items(), TestLine("/m/A.mp3", 8)), 0) << "no same id: the first match";
  EXPECT_EQ(TMainLists::FindListLine(list.Items(), TestLine("/m/A.mp3", -1)), 0);
  EXPECT_EQ(TMainLists::FindListLine(list.Items(), TestLine("/m/C.mp3", -1)), -1);
  // The wanted path is the start of rows 0 to 2, so a comparison that stops at the end of the
  // shorter text would wrongly find row 0.
  EXPECT_EQ(TMainLists::FindListLine(list.Items(), TestLine("/m/A.mp", -1)), -1) << "a path prefix is no match";
  EXPECT_EQ(TMainLists::FindListLine(list.Items(), ""), -1);
  // This lookup ignores the directory as well as the case, and its second argument is the row
  // where the search begins. Starting at 1 skips row 0, and row 1 fails on its longer name, so the
  // next call gives 2.
  EXPECT_EQ(TMainLists::FindFileNameInList(list.Items(), 0, TestLine("/other/b.MP3")), 3);
  EXPECT_EQ(TMainLists::FindFileNameInList(list.Items(), 1, TestLine("/x/A.mp3")), 2);
}

// Paste, copy and insert: which targets give new entry ids and which keep each title once.
TEST_F(ListEditTest, EntryIdAndDuplicateRules) {
  struct Case {
    const char* Name;
    int32_t Target;
    bool PlayLists, Writer;
    int Op;        // 0 paste, 1 copy one line, 2 insert the selection
    // A target that takes everything ends with 1 + 2 * 2 = 5 lines. One that keeps each title once
    // ends with 2, as A is already there and B enters only in the first round. The reader's ripper
    // list takes nothing and stays at 1.
    size_t Lines;  // lines after two pastes of A and B into a target already holding A
    bool NewIds;
  };
  // The same target can follow different rules for different operations: a play list's file list
  // drops duplicates on a paste but takes them, with new ids, on a copy. The two rules are also
  // independent, since the writer's list drops duplicates and still gives B an id.
  const Case cases[] = {
      {"paste into the file list", liFileList, false, false, 0, 2, false},
      {"paste into the file list of a play list", liFileList, true, false, 0, 2, false},
      {"paste into a deck list", liDeck2, false, false, 0, 5, true},
      {"paste into the ripper list", liRipper, false, false, 0, 1, false},
      {"paste into the writer's list", liRipper, false, true, 0, 2, true},
      {"copy into the archive's file list", liFileList, false, false, 1, 2, false},
      {"copy into a play list's file list", liFileList, true, false, 1, 5, true},
      {"insert into a deck list", liDeck1, false, false, 2, 5, true},
      {"insert into the archive's file list", liFileList, false, false, 2, 2, false},
  };
  for (const Case& c : cases) {
    // A new host for each case keeps lines, flags and the list buffer of one case out of the next.
    TRecordingListHost host;
    TMainLists lists{host};
    host.PlayLists = c.PlayLists;
    host.Writer = c.Writer;
    TTestListBox& target = *static_cast<TTestListBox*>(host.ListControl(c.Target));
    target.Fill({TestLine("/m/A.mp3", -1)});
    // The source has to be another box than the target, so deck 2 supplies the lines when deck 1
    // receives them.
    TTestListBox& source = c.Target == liDeck1 ? host.Deck2 : host.Deck1;
    // The path of A differs from the target's only in case, so the duplicate rule holds only if
    // paths are compared without regard to case. The ids 11 and 12 show whether a target clears or
    // replaces the id that comes with a line.
    source.Fill({TestLine("/M/a.mp3", 11), TestLine("/m/B.mp3", 12)});
    source.Select({0, 1});
    // The second round offers B again after the first has added it, which tests duplicates against
    // inserted lines and not just against the original A. It also shows that the same source line
    // gets a different id each time.
    for (int round = 0; round < 2; ++round) {
      if (c.Op == 0) {
        lists.CopySelectionToBuffer(&source);
        lists.PasteBufferToList(&target, -1);
      } else if (c.Op == 1) {
        // The last argument is the source row, so two calls are needed to bring over A and B.
        lists.CopyListLines(&source, &target, -1, 0);
        lists.CopyListLines(&source, &target, -1, 1);
      } else {
        lists.InsertFromControl(&source, &target, -1);
      }
    }
    ASSERT_EQ(target.Lines.Rows.size(), c.Lines) << c.Name;
    std::set<int32_t> ids;
    // Row 0 is the line the test put there with id -1. The index -1 passed above appends, so the
    // inserted lines begin at row 1.
    for (size_t i = 1; i < target.Lines.Rows.size(); ++i) {
      int32_t id = ListLineEntryID(target.Lines.Rows[i].Text);
      if (c.NewIds) {
        EXPECT_NE(id, -1) << c.Name;
        EXPECT_TRUE(ids.insert(id).second) << c.Name << ": every inserted line has its own id";
      } else {
        EXPECT_EQ(id, -1) << c.Name;
      }
    }
    EXPECT_EQ(target.Updates, 0) << c.Name << ": the update bracket is closed";
  }
}

TEST_F(ListEditTest, PasteKeepsObjectsAndOrderAtTheIndex) {
  Host.Ripper.Fill({TestLine("/m/A.mp3"), TestLine("/m/B.mp3")});
  // The value is a plain number kept in the object slot and is never followed as a pointer. It
  // shows that the slot travels with its line through the buffer into the other list.
  Host.Ripper.Lines.SetObjects(1, reinterpret_cast<TObject*>(intptr_t(0x100)));
  Host.Ripper.Select({1});
  Lists.CopySelectionToBuffer(&Host.Ripper);
  Host.Deck1.Fill({TestLine("/m/X.mp3", 1), TestLine("/m/Y.mp3", 2)});
  // Index 1 is the row the pasted line takes, which pushes Y.mp3 from row 1 to row 2.
  Lists.PasteBufferToList(&Host.Deck1, 1);
  EXPECT_EQ(Names(Host.Deck1), (std::vector<std::string>{"X.mp3", "B.mp3", "Y.mp3"}));
  EXPECT_EQ(reinterpret_cast<intptr_t>(Host.Deck1.Lines.Objects(1)), 0x100);
  // A list that allows one selected line gives its current line.
  TTestListBox single{liDeck2, false};
  single.Fill({TestLine("/m/P.mp3"), TestLine("/m/Q.mp3")});
  // Nothing is selected here; the caret alone decides that Q.mp3 is the line copied.
  single.Caret = 1;
  Lists.CopySelectionToBuffer(&single);
  ASSERT_EQ(Lists.ListBuffer()->Count(), 1);
  EXPECT_EQ(ListLineFileName(Lists.ListBuffer()->Strings(0)), "/m/Q.mp3");
}

TEST_F(ListEditTest, MovingLines) {
  struct Case {
    const char* Name;
    std::vector<int32_t> Selected;
    int32_t Target;
    std::vector<std::string> Order;
    std::vector<int32_t> SelectedAfter;
  };
  const Case cases[] = {
      {"two lines down", {0, 1}, 3, {"2", "0", "1", "3", "4"}, {}},
      {"two lines to the top", {2, 4}, -1, {"2", "4", "0", "1", "3"}, {}},
      {"two lines up", {3, 4}, 1, {"0", "3", "4", "1", "2"}, {}},
      {"to the end", {0, 2}, 5, {"1", "3", "4", "0", "2"}, {}},
      {"one line keeps its selection", {1}, 4, {"0", "2", "3", "1", "4"}, {3}},
      {"past the end", {0}, 99, {"1", "2", "3", "4", "0"}, {4}},
  };
  for (const Case& c : cases) {
    TTestListBox& list = Host.Deck1;
    list.Fill({TestLine("/0"), TestLine("/1"), TestLine("/2"), TestLine("/3"), TestLine("/4")});
    list.Select(c.Selected);
    // A scroll position other than 0 is needed to show that the move restores it, as 0 could also
    // be the result of a reset.
    list.Top = 1;
    Lists.MoveSelectedLines(&list, c.Target);
    std::vector<std::string> order;
    for (auto& path : list.Paths()) order.push_back(path.substr(1));
    EXPECT_EQ(order, c.Order) << c.Name;
    EXPECT_EQ(list.SelectedIndexes(), c.SelectedAfter) << c.Name;
    EXPECT_EQ(list.Top, 1) << c.Name;
  }
  Host.Deck1.Fill({TestLine("/0"), TestLine("/1"), TestLine("/2")});
  Lists.MoveListLine(&Host.Deck1, 2, -1);
  EXPECT_EQ(Host.Deck1.Paths(), (std::vector<std::string>{"/2", "/0", "/1"})) << "-1 is the top, not the end";
}

// Removal has effects beyond the list: the caret must land on a remaining row, a deck that holds
// the removed title may be ejected, and the monitor may have to stop. The final argument false
// takes out the lines without touching their files.
TEST_F(ListEditTest, RemovalPlacesTheCaretAndEjectsAnIdleDeck) {
  TTestListBox& list = Host.Deck1;
  list.Fill({TestLine("/a", 1), TestLine("/b", 2), TestLine("/c", 3)});
  list.Caret = 2;
  // The last row goes, so the caret has no row left at 2 and moves up to 1, which also becomes the
  // selected row.
  Lists.RemoveListLine(&list, 2, false);
  EXPECT_EQ(list.Caret, 1);
  EXPECT_EQ(list.SelectedIndexes(), std::vector<int32_t>{1});

  // The loaded title's line: an idle deck is ejected with its removal flag raised; a
  // playing deck keeps playing.
  for (bool playing : {false, true}) {
    Host.Calls.clear();
    list.Fill({TestLine("/a", 1), TestLine("/b", 2), TestLine("/c", 3)});
    // The deck holds the text of its loaded line, here /b. The selection below removes /b together
    // with /c, so the loaded title is one of several removed lines.
    Host.DeckLines[0] = list.Lines.Strings(1);
    Host.States[0].Started = playing;
    list.Select({1, 2});
    Lists.RemoveSelectedLines(&list, false);
    EXPECT_EQ(list.Paths(), std::vector<std::string>{"/a"});
    // The count must be exactly one: two lines are removed, but only one of them is the deck's
    // title.
    bool ejected = std::count(Host.Calls.begin(), Host.Calls.end(), "EjectPlayer 0 removing") == 1;
    EXPECT_EQ(ejected, !playing);
    // The removal flag may be up only while the eject runs. It has to be down again afterwards,
    // whether or not the deck was ejected.
    EXPECT_FALSE(Host.Removing[0]);
  }
  // A paused deck does not play.
  Host.Calls.clear();
  list.Fill({TestLine("/a", 1)});
  Host.DeckLines[0] = list.Lines.Strings(0);
  Host.States[0] = {true, true, false};
  Lists.RemoveListLine(&list, 0, false);
  // The flag has to be the first call logged, ahead of the eject, because the eject is recorded as
  // "removing" only when it finds the flag raised.
  EXPECT_EQ(Host.Calls.front(), "Removing 0 on");
  EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "EjectPlayer 0 removing"), Host.Calls.end());

  // The monitor playing the removed line stops; playing another line it goes on.
  Host.Calls.clear();
  Host.FileList.Fill({TestLine("/a"), TestLine("/b")});
  Host.MonitorList = liFileList;
  Host.MonitorIndex = 1;
  Lists.RemoveListLine(&Host.FileList, 0, false);
  EXPECT_TRUE(std::find(Host.Calls.begin(), Host.Calls.end(), "StopMonitor") == Host.Calls.end());
  // After the first removal /b has moved up to row 0, so the monitor is pointed there before that
  // row is removed too.
  Host.MonitorIndex = 0;
  Lists.RemoveListLine(&Host.FileList, 0, false);
  EXPECT_FALSE(std::find(Host.Calls.begin(), Host.Calls.end(), "StopMonitor") == Host.Calls.end());
}

// Works on real files, because passing true to the removal calls deletes from the disk as well as
// from the list.
class ListRemoveFilesTest : public apptest::TAppTest {
 protected:
  TRecordingListHost Host;
  TMainLists Lists{Host};
  // The parent directory is made first, since names such as "a/ONE.mp3" lie in a subdirectory that
  // does not exist yet. The one-byte content only makes the file present.
  void Make(const std::string& Name) {
    std::filesystem::create_directories(std::filesystem::path(Path(Name)).parent_path());
    WriteWholeFile(Path(Name), "x");
  }
  bool Exists(const std::string& Name) { return std::filesystem::exists(Path(Name)); }
};

TEST_F(ListRemoveFilesTest, OnlyTheNamedFileAndItsCompanionsGo) {
  // The companions are spelled in mixed case, such as ONE.SCN and one.sdd beside ONE.mp3, so they
  // are found only if the match ignores case even where the file system does not.
  for (const char* name : {"a/ONE.mp3", "a/ONE.SCN", "a/one.sdd", "a/TWO.mp3", "a/TWO.scn", "a/TWO.SDD", "b/THREE.mp3",
                           "a/KEEP.mp3", "a/RO.mp3"})
    Make(name);
  chmod(Path("a/RO.mp3").c_str(), 0444);
  TTestListBox& list = Host.Deck1;
  // THREE.mp3 is listed in a/, where it does not exist: the file of that name in b/ stays.
  list.Fill({TestLine(Path("a/ONE.mp3"), 1), TestLine(Path("a/KEEP.mp3"), 2), TestLine(Path("a/TWO.mp3"), 3),
             TestLine(Path("a/THREE.mp3"), 4), TestLine(Path("a/RO.mp3"), 5)});
  Lists.RemoveListLine(&list, 0, true);
  EXPECT_FALSE(Exists("a/ONE.mp3") || Exists("a/ONE.SCN") || Exists("a/one.sdd"));
  // The rows have moved up after the first removal: KEEP is now 0, TWO 1, THREE 2 and RO 3. The
  // selection therefore spares only KEEP.
  list.Select({1, 2, 3});
  Lists.RemoveSelectedLines(&list, true);
  EXPECT_FALSE(Exists("a/TWO.mp3") || Exists("a/TWO.scn") || Exists("a/TWO.SDD")) << "companions go with several lines";
  EXPECT_FALSE(Exists("a/RO.mp3")) << "a read-only file is deleted";
  EXPECT_TRUE(Exists("b/THREE.mp3"));
  EXPECT_TRUE(Exists("a/KEEP.mp3"));
  EXPECT_EQ(list.Paths(), std::vector<std::string>{Path("a/KEEP.mp3")});
  // A file that was missing from the start, like a/THREE.mp3, counts as done and must not wait for
  // another try.
  EXPECT_EQ(Lists.PendingDeletions()->Count(), 0);
}

TEST_F(ListRemoveFilesTest, AFileHeldOpenIsDeletedWhenTheWindowGoes) {
  Make("HELD.mp3");
  Make("HELD.SCN");
  // Share mode 0 denies every other access while the handle is open, so the deletion below has to
  // fail.
  HANDLE held =
      CreateFile(Path("HELD.mp3").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Host.FileList.Fill({TestLine(Path("HELD.mp3"))});
  Lists.RemoveListLine(&Host.FileList, 0, true);
  EXPECT_EQ(Host.FileList.Lines.Count(), 0) << "the line goes all the same";
  EXPECT_TRUE(Exists("HELD.mp3"));
  // The failed deletion is remembered here, as the line that named the file is already gone from
  // the list. Without this entry nothing would lead back to the file.
  ASSERT_EQ(Lists.PendingDeletions()->Count(), 1);
  // The handle must be closed before the retry, or the second attempt would fail like the first.
  // The retry takes the companion file along with the title.
  CloseHandle(held);
  Lists.RetryPendingDeletions();
  EXPECT_FALSE(Exists("HELD.mp3") || Exists("HELD.SCN"));
}

TEST_F(ListEditTest, ShuffleKeepsTheCurrentTitleFirst) {
  Host.Shuffle[0] = true;
  TTestListBox& list = Host.Deck1;
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) lines.push_back(TestLine("/t" + std::to_string(i), i + 1));
  list.Fill(lines);
  // The deck's current title starts at row 7, so finding it at row 0 afterwards is the work of the
  // shuffle.
  Host.DeckLines[0] = lines[7];
  // A fixed seed makes the random order the same on each run, so the check that the order changed
  // cannot fail by chance.
  RandSeed = 1234;
  Lists.ShufflePlayList(liDeck1, true);
  EXPECT_EQ(list.Lines.Strings(0), lines[7]);
  // The deck's list position counts from 0 while the track number shown counts from 1, so the
  // first row gives 0 and 1.
  EXPECT_EQ(Host.DeckPos[0], 0);
  EXPECT_EQ(Host.TrackNumbers[0], 1);
  std::vector<std::string> after;
  for (auto& row : list.Lines.Rows) after.push_back(row.Text);
  EXPECT_NE(after, lines) << "the order changed";
  // Sorting both sides compares the content without the order and would expose a lost or doubled
  // line. It has to come after the check for a changed order, which it would otherwise defeat.
  std::sort(after.begin(), after.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(after, lines) << "every line stays once";
  // Without keeping, the deck's list position follows its title wherever it lands.
  Lists.ShufflePlayList(liDeck1, false);
  EXPECT_EQ(list.Lines.Strings(Host.DeckPos[0]), Host.DeckLines[0]);
  // A deck without shuffle mode keeps its order.
  Host.Shuffle[0] = false;
  std::vector<std::string> before;
  for (auto& row : list.Lines.Rows) before.push_back(row.Text);
  Lists.ShufflePlayList(liDeck1, false);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(list.Lines.Strings(int32_t(i)), before[i]);
}

// In wait-list mode both decks take their titles from deck 2's list, so that one box carries the
// marks of both. Slot 0 normally marks deck 1's title and slot 2 deck 2's, with the colour telling
// whether that deck plays.
TEST_F(ListEditTest, WaitListMarks) {
  Host.WaitList = true;
  TTestListBox& list = Host.Deck2;
  list.Fill({TestLine("/a", 1), TestLine("/b", 2), TestLine("/c", 3)});
  struct Case {
    const char* Name;
    int32_t Line1, Line2;
    bool Plays1, Plays2;
    int32_t Slot0, Slot2;
    TColor Colour0, Colour2;
  };
  const Case cases[] = {
      {"same line, neither plays", 1, 1, false, false, -1, 1, 0, ListFontColorHigh3},
      {"same line, deck 2 plays", 1, 1, false, true, 1, -1, ListFontColorHigh1, 0},
      {"different lines", 0, 2, true, false, 0, 2, ListFontColorHigh1, ListFontColorHigh3},
      {"deck 1 holds nothing", -1, 2, false, true, -1, 2, ListFontColorHigh3, ListFontColorHigh1},
  };
  for (const Case& c : cases) {
    Host.DeckLines[0] = c.Line1 < 0 ? "" : list.Lines.Strings(c.Line1);
    Host.DeckLines[1] = list.Lines.Strings(c.Line2);
    Host.States[0].Started = c.Plays1;
    Host.States[1].Started = c.Plays2;
    // Only deck 1 is named, yet both slots are checked: in this mode one call must refresh the
    // marks of both decks.
    Lists.ShowCurrentTitle(liDeck1, true);
    EXPECT_EQ(list.Slots[0], c.Slot0) << c.Name;
    EXPECT_EQ(list.Slots[2], c.Slot2) << c.Name;
    // A slot at -1 marks no row, so its colour has no effect and the value in the table is not
    // compared.
    if (c.Slot0 >= 0) {
      EXPECT_EQ(list.SlotColors[0], c.Colour0) << c.Name;
    }
    if (c.Slot2 >= 0) {
      EXPECT_EQ(list.SlotColors[2], c.Colour2) << c.Name;
    }
  }
  EXPECT_EQ(Host.Deck1.Slots[0], -1) << "deck 1's own list is not marked in wait-list mode";
}

TEST_F(ListEditTest, CurrentTitleScrollsIntoViewAndTheMonitorMarkFollows) {
  TTestListBox& list = Host.Deck1;
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) lines.push_back(TestLine("/t" + std::to_string(i), i + 1));
  list.Fill(lines);
  Host.DeckLines[0] = lines[30];
  Lists.ShowCurrentTitle(liDeck1, true);
  // The box shows 10 rows, and the title is placed five rows below the top: 30 - 5 = 25. For row
  // 48 the same sum gives 43, which is cut to 50 - 10 = 40 so that the last page stays full.
  EXPECT_EQ(list.Top, 25);
  EXPECT_EQ(list.Slots[0], 30);
  EXPECT_EQ(list.SlotColors[0], ListFontColorHigh1);
  EXPECT_EQ(Host.TrackNumbers[0], 31);
  Host.DeckLines[0] = lines[48];
  Lists.ShowCurrentTitle(liDeck1, true);
  EXPECT_EQ(list.Top, 40) << "clamped to the last page";
  Host.MonitorList = liDeck1;
  // The index is deliberately stale: the monitor's text is that of row 5. The mark must be found
  // again by the text, and the host's index corrected from 3 to 5.
  Host.MonitorIndex = 3;
  Host.MonitorText = lines[5];
  Lists.ShowCurrentTitle(liDeck1, false);
  EXPECT_EQ(Host.MonitorIndex, 5);
  EXPECT_EQ(list.Slots[1], 5);
}

// The stream title comes from the line of the deck that automatic play is using. The separator
// appears only when artist and title are both present, so a single part stands alone.
TEST_F(ListEditTest, StreamTitle) {
  struct Case {
    const char* Artist;
    const char* Title;
    const char* Stream;
  };
  const Case cases[] = {
      {"ARTIST", "TITLE", "ARTIST - TITLE"}, {"ARTIST", "", "ARTIST"}, {"", "TITLE", "TITLE"}, {"", "", ""}};
  Host.AutoPlay = true;
  Host.AutoDeck = 1;
  for (const Case& c : cases) {
    Host.DeckLines[1] = TestLine("/a.mp3", 1, c.Artist, c.Title);
    Lists.UpdateStreamTitle();
    // An ASSERT is used because back() on an empty vector is undefined; the test has to stop here
    // if nothing was sent.
    ASSERT_FALSE(Host.StreamTitles.empty());
    EXPECT_EQ(Host.StreamTitles.back(), c.Stream);
  }
  // With no automatic deck an empty title is still sent, which clears the old one. That differs
  // from automatic play being off, where nothing is sent and the count stays the same.
  Host.AutoDeck = -1;
  Lists.UpdateStreamTitle();
  EXPECT_EQ(Host.StreamTitles.back(), "");
  size_t sent = Host.StreamTitles.size();
  Host.AutoPlay = false;
  Lists.UpdateStreamTitle();
  EXPECT_EQ(Host.StreamTitles.size(), sent) << "nothing without automatic play";
}

// Checks the operation code for pairs of drag source and target, with and without Ctrl. As the
// drops in ListDragTest show, 1 moves the lines and 2 copies them. The codes -1 and -13 are listed
// separately, so replacing one by the other fails the table.
TEST_F(ListEditTest, DragOperationTable) {
  using K = TDragPart;
  auto list = [](int32_t Index) { return TDragPart{K::dpList, Index}; };
  auto tree = [](int32_t Index, bool Over, bool Lines, bool Selected = false) {
    TDragPart p{K::dpTree, Index};
    p.HasNodes = true;
    p.OverNode = Over;
    p.NodeHasLines = Lines;
    p.NodeSelected = Selected;
    return p;
  };
  TDragPart header{K::dpHeader, liDeck1};
  TDragPart other{};
  TDragPart emptyTree{K::dpTree, liPlayLists};
  // Starts as an ordinary folder target and differs only in the blocked flag, so the result for
  // this row is due to that flag.
  TDragPart blocked = tree(liPlayLists, true, false);
  blocked.FolderBlocked = true;
  struct Case {
    const char* Name;
    TDragPart Source, Target;
    bool PlayLists, Writer;
    // Ctrl changes the result in just three rows: the two between the decks, and the file list
    // dropped on a group. There it turns 1 into 2; elsewhere both columns must agree.
    int32_t Plain, WithCtrl;
  };
  // The same box can give different results under the host's flags. Index 2 takes a deck's lines
  // with 2 when it is the writer's list but gives -1 for the reader's, and index 3 gives 3 for the
  // archive but 2 for a play list.
  const Case cases[] = {
      {"deck 1 to deck 2", list(0), list(1), false, false, 1, 2},
      {"deck 2 to deck 1", list(1), list(0), false, false, 1, 2},
      {"deck to itself", list(0), list(0), false, false, 1, 1},
      {"deck to the writer's list", list(0), list(2), false, true, 2, 2},
      {"deck to the reader's list", list(0), list(2), false, false, -1, -1},
      {"deck to the archive", list(1), list(3), false, false, 3, 3},
      {"deck to a play list", list(1), list(3), true, false, 2, 2},
      {"deck to a node with lines", list(0), tree(liPlayLists, true, true), false, false, 2, 2},
      {"deck to a folder", list(0), tree(liPlayLists, true, false), false, false, -13, -13},
      {"deck to a group", list(0), tree(liGroupList, true, false), false, false, 2, 2},
      {"deck to empty tree space", list(0), tree(liGroupList, false, false), false, false, -13, -13},
      {"deck to another control", list(0), other, false, false, -1, -1},
      {"ripper to a deck", list(2), list(0), false, false, 2, 2},
      {"ripper to the file list", list(2), list(3), false, false, 2, 2},
      {"ripper to itself, writer", list(2), list(2), false, true, 1, 1},
      {"ripper to itself, reader", list(2), list(2), false, false, -13, -13},
      {"ripper to a tree", list(2), tree(liGroupList, true, true), false, false, -13, -13},
      {"tree to a deck", tree(liGroupList, true, true), list(1), false, false, 2, 2},
      {"tree to the writer's list", tree(liGroupList, true, true), list(2), false, true, 2, 2},
      {"tree to the file list", tree(liGroupList, true, true), list(3), false, false, -13, -13},
      {"tree to a tree", tree(liPlayLists, true, true), tree(liPlayLists, true, false), false, false, 1, 1},
      {"folder to a blocked place", tree(liPlayLists, true, false), blocked, false, false, -13, -13},
      {"tree to an empty tree", tree(liGroupList, true, true), emptyTree, false, false, -13, -13},
      {"file list to a deck", list(3), list(0), false, false, 2, 2},
      {"file list to itself, play list", list(3), list(3), true, false, 1, 1},
      {"file list to itself, archive", list(3), list(3), false, false, -1, -1},
      {"file list to a group", list(3), tree(liGroupList, true, false), false, false, 1, 2},
      {"file list to its own node", list(3), tree(liGroupList, true, true, true), false, false, -13, -13},
      {"file list to a folder", list(3), tree(liPlayLists, true, false), false, false, -13, -13},
      {"header to the play lists", header, tree(liPlayLists, false, false), false, false, 4, 4},
      {"header to a group", header, tree(liGroupList, true, true), false, false, -13, -13},
      {"header to a list", header, list(1), false, false, -13, -13},
  };
  for (const Case& c : cases) {
    Host.PlayLists = c.PlayLists;
    Host.Writer = c.Writer;
    // The case before leaves Ctrl pressed, so it must be released before the plain result is read.
    Host.Ctrl = false;
    EXPECT_EQ(Lists.GetDragOperation(c.Source, c.Target), c.Plain) << c.Name;
    Host.Ctrl = true;
    EXPECT_EQ(Lists.GetDragOperation(c.Source, c.Target), c.WithCtrl) << c.Name << " with Ctrl";
  }
}

// Acceptance depends on more than the pair of controls: the source must hold lines, and read-only
// rights, a missing node or the sorted archive can each refuse a drop.
TEST_F(ListEditTest, DragAcceptance) {
  using K = TDragPart;
  auto list = [](int32_t Index) { return TDragPart{K::dpList, Index}; };
  auto tree = [](int32_t Index, bool Lines) {
    TDragPart p{K::dpTree, Index};
    p.HasNodes = p.OverNode = true;
    p.NodeHasLines = Lines;
    return p;
  };
  // Every list gets a line first, because an empty source is refused whatever the target, which
  // would hide the rule a row is meant to check.
  for (TTestListBox* l : {&Host.Deck1, &Host.Deck2, &Host.Ripper, &Host.FileList}) l->Fill({TestLine("/a")});
  struct Case {
    const char* Name;
    TDragPart Source, Target;
    bool PlayLists, Writer, ReadOnly, NodeSelected, Archiv, Accepted;
  };
  const Case cases[] = {
      {"deck to deck", list(0), list(1), false, false, false, true, false, true},
      {"file list to itself, archive", list(3), list(3), false, false, false, true, false, false},
      {"file list to itself, play list", list(3), list(3), true, false, false, true, false, true},
      {"deck to the file list without a node", list(0), list(3), false, false, false, false, false, false},
      {"deck to the file list of the sorted archive", list(0), list(3), false, false, false, true, true, false},
      {"deck to the file list, read-only", list(0), list(3), false, false, true, true, false, false},
      {"tree to the file list", tree(liGroupList, true), list(3), false, false, false, true, false, false},
      {"tree without lines to a deck", tree(liGroupList, false), list(0), false, false, false, true, false, false},
      {"tree to a deck", tree(liGroupList, true), list(0), false, false, false, true, false, true},
      {"deck to the reader's list", list(0), list(2), false, false, false, true, false, false},
      {"deck to the writer's list", list(0), list(2), false, true, false, true, false, true},
      {"ripper to itself, reader", list(2), list(2), false, false, false, true, false, false},
      {"ripper to a deck", list(2), list(1), false, false, false, true, false, true},
      {"deck to the sorted archive", list(0), tree(liArchivList, true), false, false, false, true, false, false},
      {"deck to a tree, read-only", list(0), tree(liGroupList, true), false, false, true, true, false, false},
      {"header to the play lists", TDragPart{K::dpHeader, 0}, tree(liPlayLists, false), false, false, false, true,
       false, true},
      {"header to a list", TDragPart{K::dpHeader, 0}, list(1), false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    Host.PlayLists = c.PlayLists;
    Host.Writer = c.Writer;
    Host.Rights[rtArchiveReadOnly] = c.ReadOnly;
    Host.NodeSelected = c.NodeSelected;
    Host.Archiv = c.Archiv;
    EXPECT_EQ(Lists.AcceptDrag(c.Source, c.Target), c.Accepted) << c.Name;
  }
  // This pair is the first row of the table, accepted while deck 1 held a line. With the rights
  // cleared below, the empty list is the only thing left to refuse it.
  Host.Deck1.Fill({});
  Host.Rights[rtArchiveReadOnly] = false;
  EXPECT_FALSE(Lists.AcceptDrag(list(0), list(1))) << "an empty list gives nothing";
}

// A drop row is the top row plus the point's height divided by the line height, limited to the
// number of lines. With top 5 and 16 pixels a line, y = 17 gives 5 + 1 = 6.
TEST_F(ListEditTest, DropRows) {
  TTestListBox& list = Host.Deck1;
  list.Rows = 10;
  list.LineHeight = 16;
  std::vector<std::string> lines(30, TestLine("/x"));
  list.Fill(lines);
  list.Top = 5;
  EXPECT_EQ(TMainLists::DropRowAt(&list, 0), 5);
  EXPECT_EQ(TMainLists::DropRowAt(&list, 17), 6);
  // The last visible row is split at half its height, 8 pixels. An offset of 7 still means row 5 +
  // 9 = 14, while 9 means the place after it, 15; otherwise no point inside the box could name the
  // place below that row.
  EXPECT_EQ(TMainLists::DropRowAt(&list, 9 * 16 + 7), 14) << "upper half of the last row";
  EXPECT_EQ(TMainLists::DropRowAt(&list, 9 * 16 + 9), 15) << "lower half of a full list's last row";
  list.Fill({TestLine("/a"), TestLine("/b")});
  list.Top = 0;
  EXPECT_EQ(TMainLists::DropRowAt(&list, 100), 2) << "below the lines: the count";
  EXPECT_EQ(TMainLists::DropMarkerRow(&list, 100), 2);
  EXPECT_EQ(TMainLists::DropMarkerRow(&list, 17), 1);
}

TEST_F(ListEditTest, FadeDropRewritesTheLineAndTheDecksTitle) {
  TTestListBox& list = Host.Deck2;
  list.Fill({TestLine("/a", 1), TestLine("/b", 2)});
  // The deck holds its own copy of the line's text. The drop has to rewrite that copy too, or the
  // deck would keep the old fades and no longer match its row.
  Host.DeckLines[1] = list.Lines.Strings(1);
  TMMFadeTimeRec fades{5000, 100, 900, 50, 800};
  Lists.DropFadeOnLine(&list, 1, fades);
  TMMFadeTimeRec read = ListLineFades(list.Lines.Strings(1));
  EXPECT_EQ(read.FadeTime, 5000);
  EXPECT_EQ(read.FadeInEnd, 800);
  EXPECT_EQ(Host.DeckLines[1], list.Lines.Strings(1));
  EXPECT_EQ(Host.Calls.back(), "EntryFadesChanged 1");
  // Only the changed row is repainted, and only once.
  ASSERT_EQ(list.Repaints.size(), 1u);
  EXPECT_EQ(list.Repaints[0].first, 1);
}

TEST_F(ListEditTest, ListButtons) {
  Host.Deck1.Fill({TestLine("/a"), TestLine("/b"), TestLine("/c")});
  Lists.btnListSelectAllClick(liDeck1);
  EXPECT_EQ(Host.Deck1.SelCount(), 3);
  Lists.btnListSelectAllClick(liDeck1);
  EXPECT_EQ(Host.Deck1.SelCount(), 0) << "all selected: the button deselects";
  // Nothing is selected at this point, so inverting the selection selects all three lines.
  Lists.btnListInvSelectionClick(liDeck1);
  EXPECT_EQ(Host.Deck1.SelCount(), 3);
  Host.Deck1.Select({1});
  Host.Confirm = false;
  Lists.btnListRemoveClick(liDeck1);
  EXPECT_EQ(Host.Deck1.Lines.Count(), 3) << "not confirmed";
  EXPECT_EQ(Host.Confirms.back(), "Remove selected file(s) from list ?");
  // Confirm is still false, so the removal can succeed only because no question is asked at all.
  Host.Warn = false;
  Lists.btnListRemoveClick(liDeck1);
  EXPECT_EQ(Host.Deck1.Lines.Count(), 2) << "no warning asked for";
  Host.Confirm = true;
  // Warnings are still off here, yet the question for clearing the whole list is recorded; that
  // setting does not silence it.
  Lists.btnListNewClick(liDeck1);
  EXPECT_EQ(Host.Confirms.back(), "Remove all files from list ?");
  EXPECT_EQ(Host.Deck1.Lines.Count(), 0);
  // The ripper list: the writer opens its new disc; the reader's list stays.
  Host.Ripper.Fill({TestLine("/a")});
  // The object value of a ripper row packs several fields into one number. Selecting may change
  // only bits 8-15, so 0x10005 becomes 0x10105 and then returns to 0x10005, with the bits on both
  // sides kept.
  Host.Ripper.Lines.SetObjects(0, reinterpret_cast<TObject*>(intptr_t(0x10005)));
  Lists.SelectAllLines(&Host.Ripper);
  EXPECT_EQ(reinterpret_cast<intptr_t>(Host.Ripper.Lines.Objects(0)), 0x10105) << "check image 1 in bits 8-15";
  Lists.DeselectAllLines(&Host.Ripper);
  EXPECT_EQ(reinterpret_cast<intptr_t>(Host.Ripper.Lines.Objects(0)), 0x10005);
  Host.Reader = true;
  Lists.btnListNewClick(liRipper);
  EXPECT_EQ(Host.Ripper.Lines.Count(), 1);
  // Reader is still set, so this also shows that the writer's rule comes first when both flags are
  // on.
  Host.Writer = true;
  Lists.btnListNewClick(liRipper);
  EXPECT_EQ(Host.Calls.back(), "WriterNewList");
}

}  // namespace
