// The archive's trees as the window shows them: unique names, where new nodes go,
// removing and renaming, the pop-up menu's table, transfers between nodes and lists,
// changed title information carried into every list and tree, the titles read again
// from their files, and data backups made and put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ListsTestSupport.h"
#include "app/dialogs/RegionTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "titles/ArchiveUpkeep.h"
#include "titles/Global.h"
#include "titles/Localize.h"

namespace {

// Drives the archive's group, play-list and sorted trees through one TMainLists and checks the
// results in a recording host. The tests build small trees, call the menu method in question, then
// read the nodes, their title lists and what the host wrote down, such as questions, messages and
// printed lines. Host.Confirm and Host.Inputs hold the user's answers, so they must be set before
// the click. Nodes are addressed by their place in the tree, counted from 1, so the order of the
// adds decides what a later index means. Host stands ahead of Lists because Lists is built from
// it.
class ListGroupsTest : public apptest::TAppTest {
 protected:
  TRecordingListHost Host;
  TMainLists Lists{Host};
  void SetUp() override {
    apptest::TAppTest::SetUp();
    // The trees belong to Host, which exists before Lists, so the way back from a tree to the list
    // view can be joined up only here.
    Host.Trees.Callbacks.ShowGroup = [this](int32_t List, int32_t Item) { Lists.ShowGroup(List, Item); };
  }
  TOutlineModel& Tree(int32_t Index) { return *Host.Trees.GetGroupTree(Index); }
  // The tree as "NAME(level)" in item order.
  std::vector<std::string> Shape(int32_t Index) {
    std::vector<std::string> out;
    TOutlineModel& tree = Tree(Index);
    // Item numbers run from 1 up to and including ItemCount, and a top node has level 1, so a lone
    // group A reads "A(1)".
    for (int32_t i = 1; i <= tree.ItemCount(); ++i)
      out.push_back(tree.Items(i)->Text() + "(" + std::to_string(tree.Items(i)->Level()) + ")");
    return out;
  }
};

TEST_F(ListGroupsTest, UniqueNames) {
  // In an empty tree the name comes back in capitals and without a number.
  EXPECT_EQ(Lists.MakeUniqueNodeName(liGroupList, "rock"), "ROCK");
  Lists.AddGroup(liGroupList, 0, "ROCK");
  Lists.AddGroup(liGroupList, 0, "ROCK1");
  // ROCK and ROCK1 are taken, so 2 is the first free number. The mixed case of "Rock" does not
  // hide the clash.
  EXPECT_EQ(Lists.MakeUniqueNodeName(liGroupList, "Rock"), "ROCK2");
  // Fills every name from ROCK2 to ROCK99, so the next free number has three digits.
  for (int i = 2; i <= 99; ++i) Lists.AddGroup(liGroupList, 0, "ROCK" + std::to_string(i));
  EXPECT_EQ(Lists.MakeUniqueNodeName(liGroupList, "ROCK"), "ROCK100");
  // Capitals are made for letters beyond ASCII too.
  EXPECT_EQ(Lists.MakeUniqueNodeName(liGroupList, "Über"), "ÜBER");
  // An empty name gets no number and stays empty; AddGroup below answers such a name with -1 and
  // adds nothing.
  EXPECT_EQ(Lists.MakeUniqueNodeName(liGroupList, ""), "");
  int32_t count = Tree(liGroupList).ItemCount();
  EXPECT_EQ(Lists.AddGroup(liGroupList, 0, ""), -1);
  // Unlike MakeUniqueNodeName, AddGroup does not number a clash away: ROCK1 was added second, so
  // its index 2 comes back and the count stays the same.
  EXPECT_EQ(Lists.AddGroup(liGroupList, 0, "rock1"), 2) << "an existing name gives its node";
  EXPECT_EQ(Tree(liGroupList).ItemCount(), count);
}

// Item 0 given to AddGroup means the end of the top level, which is how A and B become neighbours
// there.
TEST_F(ListGroupsTest, WhereNewNodesGo) {
  Lists.AddGroup(liGroupList, 0, "A");
  Lists.AddGroup(liGroupList, 0, "B");
  Lists.AddSubGroup(liGroupList, 1, "A1");
  Lists.AddSubGroup(liGroupList, 1, "A2");
  EXPECT_TRUE(Tree(liGroupList).Items(1)->Expanded());
  // The new node becomes the next sibling of the given one, on its level. The tree is A, A1, A2, B
  // here, so item 2 is A1; after this add A2 has moved from 3 to 4, which is the index the next
  // line uses.
  Lists.AddGroup(liGroupList, 2, "AFTER A1");
  Lists.AddGroup(liGroupList, 4, "AFTER A2");
  // An index past the last item acts like 0: the node goes to the end of the top level.
  Lists.AddGroup(liGroupList, 99, "LAST");
  // For a sub-group 0 stands for the first node, so this one lands behind the other children of A,
  // while -1 is refused.
  Lists.AddSubGroup(liGroupList, 0, "INTO FIRST");
  EXPECT_EQ(Lists.AddSubGroup(liGroupList, -1, "NONE"), -1);
  EXPECT_EQ(Shape(liGroupList), (std::vector<std::string>{"A(1)", "A1(2)", "AFTER A1(2)", "A2(2)", "AFTER A2(2)",
                                                          "INTO FIRST(2)", "B(1)", "LAST(1)"}));
  for (int32_t i = 1; i <= Tree(liGroupList).ItemCount(); ++i)
    EXPECT_NE(TArchive::NodeList(Tree(liGroupList).Items(i)), nullptr) << "every group holds titles";

  // Play lists: a group of that tree is a folder; a play list goes after (as sibling)
  // or before a play list, and to the end of a folder.
  Lists.AddGroup(liPlayLists, 0, "FOLDER");
  // A missing title list is what tells a folder from a play list in this tree.
  EXPECT_EQ(TArchive::NodeList(Tree(liPlayLists).Items(1)), nullptr);
  // Item 1 is the folder, so P1 goes into it and becomes item 2. P2 is then put after item 2 and
  // P0 before it, which gives P0, P1, P2. Item 0 puts TOP at the end of the top level.
  Lists.AddPlayList(1, "P1", true);
  Lists.AddPlayList(2, "P2", true);
  Lists.AddPlayList(2, "P0", false);
  Lists.AddPlayList(0, "TOP", true);
  EXPECT_EQ(Shape(liPlayLists), (std::vector<std::string>{"FOLDER(1)", "P0(2)", "P1(2)", "P2(2)", "TOP(1)"}));
  EXPECT_TRUE(Tree(liPlayLists).Items(1)->Expanded());
}

TEST_F(ListGroupsTest, RemovingAndRenaming) {
  Lists.AddGroup(liGroupList, 0, "ROCK");
  Lists.AddGroup(liGroupList, 0, "POP");
  Host.Trees.GetGroupFiles(liGroupList, 2)->Add(TestLine("/m/pop.mp3"));
  // POP has to be the group on view before it is removed, because the checks below are about what
  // the file list shows once its group is gone.
  Lists.ShowGroup(liGroupList, 2);
  EXPECT_EQ(Host.FileList.Lines.Count(), 1);
  Host.Confirm = true;
  Lists.menGroupsRemoveClick(liGroupList, 2);
  EXPECT_EQ(Host.Confirms.back(), "Delete group \"POP\" ?");
  EXPECT_EQ(Shape(liGroupList), std::vector<std::string>{"ROCK(1)"});
  EXPECT_EQ(Tree(liGroupList).SelectedItem(), 1) << "the removed group was shown: item 1 is shown";
  // ROCK holds no titles, so showing it empties the file list.
  EXPECT_EQ(Host.FileList.Lines.Count(), 0);
  // Removing the last group does not leave the tree empty: a new DEFAULT group takes its place.
  Lists.menGroupsRemoveClick(liGroupList, 1);
  EXPECT_EQ(Shape(liGroupList), std::vector<std::string>{"DEFAULT(1)"});

  // Renaming to the own name: the node still holds it, so a number is appended.
  Host.Inputs = {"default"};
  Lists.menGroupsRenameClick(liGroupList, 1);
  EXPECT_EQ(Shape(liGroupList), std::vector<std::string>{"DEFAULT1(1)"});
  EXPECT_EQ(Host.InputBoxes.back(), std::make_pair(62, 63));
  // Play lists may not take a deck list's name: the box asks again.
  Lists.AddPlayList(0, "LIST", true);
  // The first two answers are deck list names in differing case and are both refused, the third is
  // taken. With the one box from the rename above that makes 1 + 3 = 4 boxes.
  Host.Inputs = {"playerA", "PlayerB", "Evening"};
  Lists.menGroupsRenameClick(liPlayLists, 1);
  EXPECT_EQ(Host.InputBoxes.size(), 4u);
  EXPECT_EQ(Shape(liPlayLists), std::vector<std::string>{"EVENING(1)"});
  // There is just one answer, and it is refused. The box that follows finds no answer left, which
  // counts as cancelling, so no node is added.
  Host.Inputs = {"PLAYERA"};
  Lists.menGroupsAddSubClick(liPlayLists, 1);
  EXPECT_EQ(Tree(liPlayLists).ItemCount(), 1) << "cancelled after the refused name";

  Host.Confirm = false;
  Lists.menGroupsClearClick(liGroupList);
  EXPECT_EQ(Tree(liGroupList).ItemCount(), 1);
  Host.Confirm = true;
  // A second group makes the clearing visible: DEFAULT1 and MORE both go, and one fresh DEFAULT
  // remains.
  Lists.AddGroup(liGroupList, 0, "MORE");
  Lists.menGroupsClearClick(liGroupList);
  EXPECT_EQ(Shape(liGroupList), std::vector<std::string>{"DEFAULT(1)"});
}

TEST_F(ListGroupsTest, DeepTreesExpandToTheNode) {
  // Deeper than the tree control nests: the adds beyond its limit fail and change nothing.
  int32_t parent = Lists.AddGroup(liGroupList, 0, "L0");
  int32_t levels = 1;
  for (int i = 1; i < 300; ++i) {
    int32_t added = Lists.AddSubGroup(liGroupList, parent, "L" + std::to_string(i));
    // A negative index reports the refused add. Leaving here keeps parent on the deepest node that
    // was really made, and levels equal to the number of nodes.
    if (added < 0) break;
    parent = added;
    ++levels;
  }
  // The bounds show that the limit was met before the loop ran out, without tying the test to its
  // exact value.
  EXPECT_GT(levels, 200);
  EXPECT_LT(levels, 300);
  EXPECT_EQ(Tree(liGroupList).ItemCount(), levels);
  // Adding a sub-group expands its parent, so all nodes are closed first; otherwise the check
  // below would pass without ExpandToNode.
  for (int32_t i = 1; i <= Tree(liGroupList).ItemCount(); ++i) Tree(liGroupList).Items(i)->Collapse();
  Lists.ExpandToNode(liGroupList, parent);
  // Each node has one child, so the items before parent are exactly its ancestors. The node itself
  // is not asked for.
  for (int32_t i = 1; i < parent; ++i) ASSERT_TRUE(Tree(liGroupList).Items(i)->Expanded()) << i;
}

// The nodes are added in the order the table counts on: G is item 1 and holds a title, SUB is item
// 2 and empty; FOLDER is 1 and INNER 2; in the sorted tree the all-tracks node is 1 and the artist
// 2.
TEST_F(ListGroupsTest, PopupTable) {
  Lists.AddGroup(liGroupList, 0, "G");
  Lists.AddSubGroup(liGroupList, 1, "SUB");
  Host.Trees.GetGroupFiles(liGroupList, 1)->Add(TestLine("/a"));
  Lists.AddGroup(liPlayLists, 0, "FOLDER");
  Lists.AddPlayList(1, "INNER", true);
  Host.Trees.SortedTree().AddChildNode(Host.Trees.SortedTree().Root(), UsedGroupNames[sgAllTracks],
                                       Host.Trees.NewTitleList(liArchivList));
  Host.Trees.SortedTree().AddChildNode(Host.Trees.SortedTree().Root(), "ARTIST", Host.Trees.NewTitleList(liArchivList));
  struct Case {
    const char* Name;
    // Popup is the item under the mouse, and 0 means there is none.
    int32_t Tree, Popup;
    bool ReadOnly;
    // Clear, Remove, Rename, AddGroup, AddSubGroup, AddFiles, PrintGroup, PrintSubGroups,
    // Normalize, the file update and backup sub-menus, updating the node, the archive
    std::string Enabled;
  };
  const Case cases[] = {
      {"group with titles and a sub-group", liGroupList, 1, false, "CRNGSFPUZBDA"},
      {"empty sub-group", liGroupList, 2, false, "CRNGSF--ZBDA"},
      {"no node", liGroupList, 0, false, "C--G----ZB-A"},
      {"read-only", liGroupList, 1, true, "------PU----"},
      {"play-list folder", liPlayLists, 1, false, "CRNGS--U----"},
      {"play list in a folder", liPlayLists, 2, false, "CRN-SF------"},
      {"nothing under the mouse in play lists", liPlayLists, 0, false, "C--GS-------"},
      {"sorted tree, first node", liArchivList, 1, false, "------------"},
      {"sorted tree, artist", liArchivList, 2, false, "--N---------"},
  };
  for (const Case& c : cases) {
    // Set on every pass, so that the read-only row does not reach the rows after it.
    Host.Rights[rtArchiveReadOnly] = c.ReadOnly;
    TMainLists::TGroupsPopupState s = Lists.GroupsPopupPopup(c.Tree, c.Popup);
    std::string got;
    got += s.Clear ? 'C' : '-';
    got += s.Remove ? 'R' : '-';
    got += s.Rename ? 'N' : '-';
    got += s.AddGroup ? 'G' : '-';
    got += s.AddSubGroup ? 'S' : '-';
    got += s.AddFiles ? 'F' : '-';
    got += s.PrintGroup ? 'P' : '-';
    got += s.PrintSubGroups ? 'U' : '-';
    got += s.NormalizeOn ? 'Z' : '-';
    // One letter covers two flags that have to agree. If they differ a '?' is written, which no
    // row expects, so the case fails.
    got += s.FileUpdateOn && s.BackupOn ? 'B' : (s.FileUpdateOn || s.BackupOn ? '?' : '-');
    got += s.UpdateGroup ? 'D' : '-';
    got += s.ArchiveUpdate ? 'A' : '-';
    EXPECT_EQ(got, c.Enabled) << c.Name;
    // The entry for adding below a node carries another text in the play-list tree.
    EXPECT_EQ(s.AddSubGroupText, c.Tree == liPlayLists ? 100 : 60) << c.Name;
    // This flag and the next two depend on the tree alone, while their "On" partners also follow
    // the rights. In the read-only row Normalize is still true although the letter Z is missing.
    EXPECT_EQ(s.Normalize, c.Tree == liGroupList) << c.Name;
    EXPECT_EQ(s.FileUpdate, c.Tree == liGroupList) << c.Name;
    EXPECT_EQ(s.Backup, c.Tree == liGroupList) << c.Name;
    EXPECT_EQ(s.Sorted, c.Tree != liPlayLists) << c.Name;
  }
}

TEST_F(ListGroupsTest, ChangedTitlesReachEveryListTreeAndDeck) {
  // Length and artist are set by hand because the test needs lines that share a file name and yet
  // are different titles.
  auto line = [](const std::string& Path, int32_t Length, const std::string& Artist) {
    TAudioFileInfo info;
    info.FileName = Path;
    info.Length = Length;
    info.Artist = Artist;
    return FileInfoToListLine(info);
  };
  Lists.AddGroup(liGroupList, 0, "G");
  TStringList* group = Host.Trees.GetGroupFiles(liGroupList, 1);
  group->Add(line("/cd1/01.mp3", 1000, "OLD"));
  group->Add(line("/copy/01.mp3", 1000, "OLD"));
  group->Add(line("/cd2/01.mp3", 2000, "OTHER"));
  // The first line differs from the edited title in its folder and in the case of its extension,
  // and must still be found.
  Host.Deck1.Fill({line("/copy/01.MP3", 1000, "OLD"), line("/cd2/01.mp3", 2000, "OTHER")});
  Host.FileList.Fill({line("/cd2/01.mp3", 2000, "OTHER")});
  // A deck keeps its own copy of the line it has loaded, apart from the list it came from. That is
  // why UpdatePlayerLine is called below besides the update of the lists.
  Host.DeckLines[0] = Host.Deck1.Lines.Strings(0);
  TAudioFileInfo edited;
  ListLineToFileInfo(group->Strings(0), edited);
  edited.Artist = "NEW";
  // The batch gathers the lists that were changed, so it has to be opened before the first update
  // and handed back to EndBatchUpdate after the last.
  auto batch = Lists.BeginBatchUpdate();
  Lists.UpdateFileInfoInLists(batch.get(), edited);
  Lists.UpdatePlayerLine(0, edited);
  EXPECT_EQ(ListLineArtist(group->Strings(0)), "NEW");
  EXPECT_EQ(ListLineArtist(group->Strings(1)), "NEW") << "the same title in another folder";
  EXPECT_EQ(ListLineArtist(group->Strings(2)), "OTHER") << "another title of the same name";
  EXPECT_EQ(ListLineArtist(Host.Deck1.Lines.Strings(0)), "NEW");
  EXPECT_EQ(ListLineArtist(Host.Deck1.Lines.Strings(1)), "OTHER");
  EXPECT_EQ(ListLineArtist(Host.FileList.Lines.Strings(0)), "OTHER");
  EXPECT_EQ(ListLineArtist(Host.DeckLines[0]), "NEW");
  EXPECT_EQ(Host.Calls.back(), "RefreshDeckTitle 0");
  // The batch holds deck 1's list and the group's list once, however often they match.
  Lists.UpdateFileInfoInLists(batch.get(), edited);
  // The group matched with two lines, and in two calls, but counts once. The file list is absent
  // because nothing in it matched.
  ASSERT_EQ(batch->Count(), 2);
  // A list on the screen is entered by its control, a node's list by its lines.
  EXPECT_EQ(batch->Items(0).Control, &Host.Deck1);
  EXPECT_EQ(batch->Items(1).Lines, group);
  // The batch is given away here, so nothing may be read from it afterwards.
  Lists.EndBatchUpdate(std::move(batch), true);
  EXPECT_EQ(std::count(Host.Progress.begin(), Host.Progress.end(), "Sorting Archive"), 2);
}

TEST_F(ListGroupsTest, TransfersBetweenNodesAndLists) {
  Lists.AddGroup(liGroupList, 0, "G");
  TStringList* group = Host.Trees.GetGroupFiles(liGroupList, 1);
  group->Add(TestLine("/m/A.mp3"));
  Host.Deck1.Fill({TestLine("/m/a.MP3", 5), TestLine("/m/B.mp3", 6), TestLine("/m/C.mp3", 7)});
  Host.Deck1.Select({0, 1});
  // Of the two selected titles a.MP3 is already held as A.mp3, as case does not count, so only B
  // is added: 1 + 1 = 2. C is not selected.
  Lists.AddSelectedToGroup(liGroupList, 1, &Host.Deck1);
  ASSERT_EQ(group->Count(), 2) << "a title the node holds is not added again";

  Host.FileList.Fill({TestLine("/m/B.mp3")});
  // The file list already shows B, so just A comes in and the count is 2. Lines in this list carry
  // the entry number -1.
  Lists.AddGroupToList(liGroupList, 1, -1, &Host.FileList);
  EXPECT_EQ(Host.FileList.Lines.Count(), 2);
  for (auto& row : Host.FileList.Lines.Rows) EXPECT_EQ(ListLineEntryID(row.Text), -1);
  Host.Deck2.Fill({TestLine("/m/B.mp3", 9)});
  // No check for duplicates here: the group's two titles join the one already there, 2 + 1 = 3.
  // Each new deck entry gets its own number, so that equal titles can be told apart.
  Lists.AddGroupToList(liGroupList, 1, 0, &Host.Deck2);
  ASSERT_EQ(Host.Deck2.Lines.Count(), 3) << "a deck list takes every title";
  EXPECT_NE(ListLineEntryID(Host.Deck2.Lines.Strings(0)), ListLineEntryID(Host.Deck2.Lines.Strings(1)));
  EXPECT_EQ(ListLineFileName(Host.Deck2.Lines.Strings(2)), "/m/B.mp3");

  Host.PrinterPresent = false;
  Lists.PrintLines(group);
  EXPECT_EQ(Host.Calls.back(), "Message Currently no standard-printer is selected");
  Host.PrinterPresent = true;
  // The list is lent to CollectGroupFiles and must live until PrintLines is done with what that
  // call returns.
  TStringList all;
  Lists.PrintLines(Lists.CollectGroupFiles(liGroupList, &all, 1));
  EXPECT_EQ(Host.Printed.size(), 2u);
}

TEST_F(ListGroupsTest, FileUpdateReadsTheTitlesFilesAgain) {
  // A second of wave each; the lines know nothing of their length, and carry what the
  // user set (artist, a cue point).
  auto line = [&](const std::string& Name) {
    const std::string path = Path(Name);
    regiontest::WriteWav(path, 44100);
    TAudioFileInfo info;
    info.FileName = path;
    info.Artist = "KEEP";
    // The count goes with the position: both are needed for the cue point to be part of the line.
    info.CuePoints.Count = 1;
    info.CuePoints.Positions[0] = 500;
    return FileInfoToListLine(info);
  };
  Lists.AddGroup(liGroupList, 0, "ROCK");
  Lists.AddSubGroup(liGroupList, 1, "LIVE");
  Lists.AddGroup(liGroupList, 0, "POP");
  // The three pointers are used until the end of the test, so an update has to change the lists in
  // place rather than replace them.
  TStringList* rock = Host.Trees.GetGroupFiles(liGroupList, 1);
  TStringList* live = Host.Trees.GetGroupFiles(liGroupList, 2);
  TStringList* pop = Host.Trees.GetGroupFiles(liGroupList, 3);
  rock->Add(line("a.wav"));
  // The missing file stands before a good one, so the length read for b.wav shows that the pass
  // goes on after a failure.
  live->Add(line("gone.wav"));
  live->Add(line("b.wav"));
  pop->Add(line("c.wav"));
  // The line was made while the file existed; now it names a title without a file.
  std::filesystem::remove(Path("gone.wav"));
  const std::string popBefore = pop->Strings(0);

  // ROCK and its sub-group: lengths read, the user's artist and cue kept (a wave has no
  // tags); the missing file stays while the user says no.
  Host.Confirm = false;
  // Item 1 covers ROCK and LIVE, three titles with one missing, so there is one question and it
  // names the number 1.
  Lists.menGroupsFileUpdateClick(1);
  EXPECT_EQ(ListLineLength(rock->Strings(0)), 1000);
  EXPECT_EQ(ListLineArtist(rock->Strings(0)), "KEEP");
  EXPECT_EQ(ListLineCues(rock->Strings(0)).Positions[0], 500);
  ASSERT_EQ(live->Count(), 2);
  EXPECT_EQ(ListLineLength(live->Strings(1)), 1000);
  ASSERT_EQ(Host.Confirms.size(), 1u);
  EXPECT_EQ(Host.Confirms[0], FormatLangStr(118, 1));
  EXPECT_EQ(pop->Strings(0), popBefore) << "another group is not read";
  EXPECT_FALSE(Host.Looping) << "the decks loop only while the files are read";
  // Asked again and answered yes: the missing title leaves the archive, logged.
  Host.Confirm = true;
  // Cleared so that a set flag below can come only from the update that follows.
  Host.Trees.Modified = false;
  Lists.menGroupsFileUpdateClick(2);
  ASSERT_EQ(live->Count(), 1);
  EXPECT_EQ(ListLineFileName(live->Strings(0)), Path("b.wav"));
  EXPECT_TRUE(Logged("gone.wav"));
  EXPECT_TRUE(Host.Trees.Modified) << "the archive is written at close";

  // The whole archive only after its question.
  Host.Confirm = false;
  Lists.menGroupArchivUpdateClick();
  EXPECT_EQ(Host.Confirms.back(), LoadLangStr(115));
  EXPECT_EQ(pop->Strings(0), popBefore);
  Host.Confirm = true;
  // With a yes POP is read as well, the one group that both earlier updates left out.
  Lists.menGroupArchivUpdateClick();
  EXPECT_EQ(ListLineLength(pop->Strings(0)), 1000);
}

TEST_F(ListGroupsTest, BackupSavedAndRestored) {
  auto shape = [&] { return Shape(liGroupList); };
  // The data folder's files and their bytes, and what else lies in it.
  auto dataFiles = [&] {
    // A file is written as "name=bytes" and a folder as "name/", so comparing two results compares
    // contents as well as names. Sorting is needed because a directory is walked in no fixed
    // order.
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(DataPath))
      out.push_back(e.path().filename().string() + (e.is_regular_file() ? "=" + ReadWholeFile(e.path()) : "/"));
    std::sort(out.begin(), out.end());
    return out;
  };
  Lists.AddGroup(liGroupList, 0, "ROCK");
  Host.Trees.GetGroupFiles(liGroupList, 1)->Add(TestLine("/m/a.mp3"));
  // ROCK has not been written to disk yet, so the backup can hold its file only if saving writes
  // the archive first.
  Lists.menGroupsSaveClick();
  std::vector<std::string> backups;
  for (auto& e : std::filesystem::directory_iterator(DataBackupPath())) backups.push_back(e.path().string());
  ASSERT_EQ(backups.size(), 1u);
  const std::string saved = backups[0];
  EXPECT_TRUE(std::filesystem::exists(saved + "/ROCK.GRP")) << "what changed is written first";

  // A group added after the save is gone after the restore, in the tree and on disk.
  Lists.AddGroup(liGroupList, 0, "JAZZ");
  // JAZZ must be on disk as well, so that the restore has a file to take away and not just a node.
  ASSERT_TRUE(Host.SaveArchive());
  ASSERT_TRUE(std::filesystem::exists(DataPath + "JAZZ.GRP"));
  // The folder the user would pick in the dialog; BackupStart records where that dialog opened.
  Host.BackupChoice = saved;
  Host.Confirm = false;
  Lists.menGroupsRestoreClick();
  EXPECT_EQ(Host.BackupStart, DataBackupPath());
  EXPECT_EQ(Host.Confirms.back(), FormatLangStr(116, std::filesystem::path(saved).filename().string()));
  EXPECT_EQ(shape(), (std::vector<std::string>{"ROCK(1)", "JAZZ(1)"})) << "not without a yes";
  Host.Confirm = true;
  Lists.menGroupsRestoreClick();
  EXPECT_EQ(shape(), (std::vector<std::string>{"ROCK(1)"}));
  ASSERT_NE(Host.Trees.GetGroupFiles(liGroupList, 1), nullptr);
  EXPECT_EQ(Host.Trees.GetGroupFiles(liGroupList, 1)->Count(), 1);
  EXPECT_FALSE(std::filesystem::exists(DataPath + "JAZZ.GRP"));
  // Searching backwards from position 0 can match only at the start, so this asks whether a name
  // begins with ".restore", as a left-over of the restore would.
  for (const std::string& f : dataFiles()) EXPECT_NE(f.rfind(".restore", 0), 0u) << f;

  // A damaged backup is refused by name, and the archive stays as it was, in the tree
  // and on disk.
  Lists.AddGroup(liGroupList, 0, "JAZZ");
  ASSERT_TRUE(Host.SaveArchive());
  // Taken after SaveArchive, so the snapshot holds both groups as written.
  const std::vector<std::string> before = dataFiles();
  // Apply spoils a copy of the backup, and Failing is the file name the refusal must mention.
  struct Damage {
    const char* Name;
    std::function<void(const std::string& Folder)> Apply;
    const char* Failing;
  };
  const Damage damages[] = {
      {"a group file missing", [](const std::string& F) { std::filesystem::remove(F + "/ROCK.GRP"); }, "ROCK.GRP"},
      {"an index that is no tree", [](const std::string& F) { WriteWholeFile(F + "/GROUPS.IDX", "\t\t\tDEEP\r\n"); },
       "GROUPS.IDX"},
      {"no list file", [](const std::string& F) { std::filesystem::remove(F + "/GROUPS.GPS"); }, "GROUPS.GPS"},
      {"no archive in it",
       [](const std::string& F) {
         std::filesystem::remove_all(F);
         std::filesystem::create_directories(F);
       },
       "GROUPS.IDX"},
  };
  for (const Damage& d : damages) {
    const std::string copy = Path("damaged");
    // Each case starts from a whole copy. Without the removal the damage of the case before would
    // remain, and copying onto existing files would throw.
    std::filesystem::remove_all(copy);
    std::filesystem::copy(saved, copy);
    d.Apply(copy);
    Host.BackupChoice = copy;
    // Emptied so that the comparison below proves the message to be the one call made.
    // Host.Confirm is still true, so the refusal comes from the damage and not from the user.
    Host.Calls.clear();
    Lists.menGroupsRestoreClick();
    EXPECT_EQ(Host.Calls, (std::vector<std::string>{"Message " + FormatLangStr(117, std::string(d.Failing))}))
        << d.Name;
    EXPECT_EQ(shape(), (std::vector<std::string>{"ROCK(1)", "JAZZ(1)"})) << d.Name;
    EXPECT_EQ(dataFiles(), before) << d.Name;
  }
}

}  // namespace
