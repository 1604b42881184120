// Adding titles made by sox and lame: folders with and without waves, shell drops of
// titles and list files, failures reported once, loading entries and groups into decks,
// and a group's titles read again after their tags changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ListsTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace {

using apptest::Quote;

class ListAddTest : public apptest::TAppTest {
 protected:
  TRecordingListHost Host;
  TMainLists Lists{Host};
  std::string Music;

  void SetUp() override {
    apptest::TAppTest::SetUp();
    AppSettings = TAppSettings();
    AudioFileFilter = LoadLangStr(41);
    Music = Path("music");
    std::filesystem::create_directories(Music + "/sub");
    ASSERT_EQ(apptest::Run("sox -n -r 44100 -c 2 -b 16 " + Quote(Music + "/A.WAV") + " synth 0.5 sine 440 2>/dev/null"),
              0);
    ASSERT_EQ(apptest::Run("lame --quiet " + Quote(Music + "/A.WAV") + " " + Quote(Music + "/B.MP3")), 0);
    std::filesystem::copy_file(Music + "/B.MP3", Music + "/sub/c.mp3");
    WriteWholeFile(Music + "/notes.txt", "not music");
  }
  void TearDown() override {
    AppSettings = TAppSettings();
    apptest::TAppTest::TearDown();
  }
  std::vector<std::string> Names(TTestListBox& List) {
    std::vector<std::string> out;
    for (auto& p : List.Paths()) out.push_back(p.substr(Music.size() + 1));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (auto& c : Host.Calls)
      if (c.rfind("Message ", 0) == 0) out.push_back(c.substr(8));
    return out;
  }
};

TEST_F(ListAddTest, FolderWithAndWithoutWaves) {
  struct Case {
    bool Waves, SubDirs;
    std::vector<std::string> Names;
  };
  const Case cases[] = {
      {false, true, {"B.MP3", "sub/c.mp3"}},
      {true, true, {"A.WAV", "B.MP3", "sub/c.mp3"}},
      {true, false, {"A.WAV", "B.MP3"}},
  };
  for (const Case& c : cases) {
    AppSettings.LoadWaves = c.Waves;
    AppSettings.SubDirs = c.SubDirs;
    Host.FileList.Fill({});
    Host.DialogFolder = Music;
    Host.LoopingSeen = 0;
    Lists.btnFileListAddDirClick();
    EXPECT_EQ(Names(Host.FileList), c.Names) << "waves " << c.Waves << " sub-folders " << c.SubDirs;
    EXPECT_EQ(Host.LoopingSeen, 1) << "the decks loop while the folder is added";
    EXPECT_FALSE(Host.Looping);
    EXPECT_EQ(Host.FileList.Updates, 0);
  }
  // Adding the folder again adds nothing and reports nothing.
  Lists.btnFileListAddDirClick();
  EXPECT_EQ(Host.FileList.Lines.Count(), 2);
  EXPECT_TRUE(Messages().empty());
  // Read-only archive: nothing happens.
  Host.Rights[rtArchiveReadOnly] = true;
  Host.FileList.Fill({});
  Lists.btnFileListAddDirClick();
  EXPECT_EQ(Host.FileList.Lines.Count(), 0);
}

// A link back up the tree and mounts of the kernel and of another machine inside the
// folder: the walk ends and enters none of them.
TEST_F(ListAddTest, FolderWalksNeitherLoopNorLeaveTheMusic) {
  std::filesystem::create_directory_symlink(Music, Music + "/sub/loop");
  for (const char* m : {"proc", "net"}) {
    std::filesystem::create_directories(Music + "/" + m);
    std::filesystem::copy_file(Music + "/B.MP3", Music + "/" + m + "/d.mp3");
  }
  std::string table = Path("mounts");
  std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\nproc " << Music << "/proc proc rw 0 0\nhost:/x " << Music
                       << "/net nfs4 rw 0 0\n";
  setenv("MM_MOUNT_TABLE", table.c_str(), 1);
  Host.DialogFolder = Music;
  Lists.btnFileListAddDirClick();
  unsetenv("MM_MOUNT_TABLE");
  EXPECT_EQ(Names(Host.FileList), (std::vector<std::string>{"B.MP3", "sub/c.mp3"}));
}

TEST_F(ListAddTest, AbortStopsAfterTheCurrentFile) {
  AppSettings.LoadWaves = true;
  Host.DialogFolder = Music;
  Host.AbortAfter = 1;
  Lists.btnFileListAddDirClick();
  EXPECT_EQ(Host.Progress.size(), 1u);
  EXPECT_EQ(Host.FileList.Lines.Count(), 0) << "aborted at the first file's progress step";
  Host.Abort = false;
  Host.AbortAfter = 2;
  Host.Progress.clear();
  Lists.btnFileListAddDirClick();
  EXPECT_EQ(Host.FileList.Lines.Count(), 1) << "the first file stays";
}

TEST_F(ListAddTest, OpenDialogAddsFilesAndFoldersAndReportsFailures) {
  Host.DialogFiles = {Music + "/B.MP3", Music + "/sub", Music + "/notes.txt", Music + "/gone.mp3"};
  Lists.btnFileListAddFileClick();
  EXPECT_EQ(Names(Host.FileList), (std::vector<std::string>{"B.MP3", "sub/c.mp3"}));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "2 file(s) could not be loaded !");
  // Into a deck: one file, moved to the top and loaded.
  Host.Deck1.Fill({TestLine("/x/OLD.mp3", 1)});
  Host.DialogFiles = {Music + "/A.WAV"};
  Lists.LoadFilesIntoList(&Host.Deck1, LoadLangStr(40), true);
  EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "OpenFilesDialog WAV single"), Host.Calls.end());
  ASSERT_EQ(Host.Deck1.Lines.Count(), 2);
  EXPECT_EQ(ListLineFileName(Host.Deck1.Lines.Strings(0)), Music + "/A.WAV");
  ASSERT_EQ(Host.Loaded.size(), 1u);
  EXPECT_EQ(ListLineFileName(Host.Loaded[0].second), Music + "/A.WAV");
}

TEST_F(ListAddTest, ShellDrops) {
  auto drop = [&](int32_t List, const std::vector<std::string>& Paths) {
    Host.Calls.clear();
    Lists.ListBoxStartDrop(List);
    for (auto& p : Paths) Lists.ListBoxFileDrop(List, p, 10, 10);
    Lists.ListBoxStopDrop(List);
  };
  drop(liFileList, {Music + "/A.WAV"});
  EXPECT_EQ(Names(Host.FileList), std::vector<std::string>{"A.WAV"}) << "drops take waves";
  drop(liFileList, {Music + "/A.WAV"});
  EXPECT_EQ(Host.FileList.Lines.Count(), 1);
  EXPECT_TRUE(Messages().empty()) << "a listed path is no failure";
  drop(liFileList, {Music + "/notes.txt", Music + "/x.doc", "http://host/a.mp3"});
  EXPECT_EQ(Messages(), std::vector<std::string>{"3 file(s) could not be loaded !"});
  drop(liFileList, {Music + "/notes.txt"});
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to load \"notes.txt\" !"});

  // List files: ignored on the file list, replacing a deck list.
  std::string m3u = Music + "/list.m3u";
  std::ofstream(m3u) << "#EXTM3U\nB.MP3\nsub/c.mp3\n";
  drop(liFileList, {m3u});
  EXPECT_EQ(Host.FileList.Lines.Count(), 1);
  EXPECT_TRUE(Messages().empty());
  Host.Deck1.Fill({TestLine("/old/1.mp3", 1), TestLine("/old/2.mp3", 2)});
  drop(liDeck1, {m3u});
  EXPECT_EQ(Names(Host.Deck1), (std::vector<std::string>{"B.MP3", "sub/c.mp3"}));
  for (auto& row : Host.Deck1.Lines.Rows) EXPECT_NE(ListLineEntryID(row.Text), -1);
  // A list file that cannot be read leaves the deck list as it was.
  std::string bad = Music + "/bad.lst";
  std::filesystem::create_directory(bad);
  drop(liDeck1, {bad});
  EXPECT_EQ(Names(Host.Deck1), (std::vector<std::string>{"B.MP3", "sub/c.mp3"}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to load \"bad.lst\" !"});
  std::string binary = Music + "/binary.m3u";
  WriteWholeFile(binary, std::string("\x00\xff\x01garbage\n\x7f\x80\n", 14));
  drop(liDeck1, {binary});
  EXPECT_EQ(Names(Host.Deck1), (std::vector<std::string>{"B.MP3", "sub/c.mp3"}));
  EXPECT_FALSE(Messages().empty());

  // Trees: onto the node under the point; no node there is a failure.
  Host.NodeTitles[liGroupList];
  drop(liGroupList, {Music + "/B.MP3"});
  EXPECT_EQ(Host.NodeTitles[liGroupList].Count(), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "ShowGroup 4"), Host.Calls.end());
  Host.Calls.clear();
  Lists.ListBoxStartDrop(liGroupList);
  Lists.ListBoxFileDrop(liGroupList, Music + "/A.WAV", 10, -5);
  Lists.ListBoxStopDrop(liGroupList);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to load \"A.WAV\" !"});
  // The ripper list takes drops only in its CD mode 1; a read-only archive none.
  drop(liRipper, {Music + "/B.MP3"});
  EXPECT_EQ(Host.Ripper.Lines.Count(), 0);
  AppSettings.CDAMode = 1;
  drop(liRipper, {Music + "/B.MP3"});
  EXPECT_EQ(Host.Ripper.Lines.Count(), 1);
  Host.Rights[rtArchiveReadOnly] = true;
  drop(liFileList, {Music + "/B.MP3"});
  EXPECT_EQ(Host.FileList.Lines.Count(), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to load \"B.MP3\" !"});
}

// The deck list's load button: a play-list file chosen in the play-list folder replaces
// the deck's lines, or follows them; missing titles are counted, and a file that cannot be
// read leaves the list as it was.
TEST_F(ListAddTest, TheLoadButtonReadsAPlayListFileIntoADeckList) {
  std::string m3u = Music + "/list.m3u";
  std::ofstream(m3u) << "#EXTM3U\nB.MP3\nsub/c.mp3\ngone.mp3\n";
  std::string bad = Music + "/bad.lst";
  std::filesystem::create_directory(bad);
  struct TRestore {
    std::string Lists = PlayListPath, Selected = SelectedPath;
    ~TRestore() {
      PlayListPath = Lists;
      SelectedPath = Selected;
    }
  } Restore;
  PlayListPath = Path("lists") + "/";
  struct {
    std::string File;
    bool Append;
    std::vector<std::string> Names;
    std::string Message;
  } Cases[] = {
      {m3u, false, {"B.MP3", "sub/c.mp3"}, "1 file(s) could not be loaded !"},
      {m3u, true, {"A.WAV", "B.MP3", "sub/c.mp3"}, "1 file(s) could not be loaded !"},
      {bad, false, {"A.WAV"}, "Unable to load \"bad.lst\" !"},
  };
  for (const auto& C : Cases) {
    Host.Deck1.Fill({TestLine(Music + "/A.WAV", 1)});
    Host.Calls.clear();
    Host.DialogFiles = {C.File};
    Host.DialogOk = true;
    Lists.btnListLoadClick(liDeck1, C.Append);
    std::vector<std::string> Names_ = Names(Host.Deck1);
    EXPECT_EQ(Names_, C.Names) << C.File << " " << C.Append;
    EXPECT_EQ(Messages(), std::vector<std::string>{C.Message}) << C.File;
    EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "OpenListFileDialog " + PlayListPath), Host.Calls.end());
    for (auto& row : Host.Deck1.Lines.Rows) EXPECT_NE(ListLineEntryID(row.Text), -1) << row.Text;
  }
  EXPECT_EQ(SelectedPath, Music + "/") << "the dialog's folder is kept";
  // Cancel, the file list and the ripper list load nothing.
  Host.DialogOk = false;
  Lists.btnListLoadClick(liDeck1, false);
  EXPECT_EQ(Names(Host.Deck1), std::vector<std::string>{"A.WAV"});
  Host.DialogOk = true;
  Host.DialogFiles = {m3u};
  for (int32_t List : {liRipper, liFileList}) {
    Host.Calls.clear();
    Lists.btnListLoadClick(List, false);
    EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "OpenListFileDialog " + PlayListPath), 0) << List;
  }
}

// The deck list's save button: the list written to the file chosen in the play-list
// folder, read back as the same titles; a write that fails (a full disk) is reported and
// leaves the file that was there as it was; an empty list, Cancel and the other lists
// write nothing.
TEST_F(ListAddTest, TheSaveButtonWritesADeckListToAPlayListFile) {
  struct TRestore {
    std::string Lists = PlayListPath;
    ~TRestore() { PlayListPath = Lists; }
  } Restore;
  PlayListPath = Path("lists") + "/";
  std::filesystem::create_directories(PlayListPath);
  const std::string A = Music + "/A.WAV", B = Music + "/B.MP3";
  Host.Deck2.Fill({TestLine(A, 1), TestLine(B, 2)});
  for (const char* Name : {"deck.lst", "deck.m3u", "deck.pls"}) {
    SCOPED_TRACE(Name);
    const std::string Target = PlayListPath + Name;
    Host.Calls.clear();
    Host.DialogFiles = {Target};
    Host.DialogOk = true;
    Lists.btnListSaveClick(liDeck2);
    EXPECT_EQ(Host.Calls.front(), "SaveListFileDialog " + PlayListPath);
    EXPECT_TRUE(Messages().empty());
    TStringList Back;
    int32_t Missing = 0;
    ASSERT_TRUE(LoadListFile(&Back, Target, false, Missing, true));
    ASSERT_EQ(Back.Count(), 2);
    EXPECT_EQ(ListLineFileName(Back.Strings(0)), A);
    EXPECT_EQ(ListLineFileName(Back.Strings(1)), B);
    EXPECT_EQ(Missing, 0);
  }
  // A full disk: the child's write fails and says so; the old file stays whole.
  const std::string Target = PlayListPath + "deck.lst";
  const std::string Before = ReadWholeFile(Target);
  Host.Deck2.Fill({TestLine(A, 1), TestLine(B, 2), TestLine(Music + "/sub/c.mp3", 3)});
  Host.Calls.clear();
  auto SaveReported = [&] {
    Lists.btnListSaveClick(liDeck2);
    return Messages() == std::vector<std::string>{"Unable to save file !"};
  };
  EXPECT_EQ(apptest::WithFullDisk(16, SaveReported), 1) << "the failed write is reported";
  EXPECT_EQ(ReadWholeFile(Target), Before);
  // Cancel, an empty list and lists other than the decks' write nothing.
  Host.DialogOk = false;
  Lists.btnListSaveClick(liDeck2);
  EXPECT_EQ(ReadWholeFile(Target), Before);
  Host.DialogOk = true;
  Host.Deck1.Fill({});
  Host.Ripper.Fill({TestLine(A, 1)});
  Host.FileList.Fill({TestLine(A, 1)});
  Host.Calls.clear();
  for (int32_t List : {liDeck1, liRipper, liFileList}) Lists.btnListSaveClick(List);
  EXPECT_TRUE(Host.Calls.empty());
  EXPECT_EQ(ReadWholeFile(Target), Before);
}

TEST_F(ListAddTest, LoadingDecksByDragging) {
  TDragPart fileList{TDragPart::dpList, liFileList};
  Host.FileList.Fill({TestLine(Music + "/A.WAV"), TestLine(Music + "/B.MP3")});
  int32_t cursor = 0;
  EXPECT_FALSE(Lists.PlayerDragOver(fileList, 2, cursor)) << "nothing selected";
  Host.FileList.Select({0, 1});
  EXPECT_FALSE(Lists.PlayerDragOver(fileList, 2, cursor)) << "two selected";
  Host.FileList.Select({1});
  ASSERT_TRUE(Lists.PlayerDragOver(fileList, 2, cursor));
  EXPECT_EQ(cursor, crDragMove);
  // Onto the ripper's player: in the ripper list only while loading.
  Lists.PlayerDragDrop(fileList, 2);
  ASSERT_EQ(Host.Loaded.size(), 1u);
  EXPECT_EQ(Host.Loaded[0].first, 2);
  EXPECT_EQ(ListLineFileName(Host.Loaded[0].second), Music + "/B.MP3");
  EXPECT_EQ(Host.Ripper.Lines.Count(), 0);
  EXPECT_EQ(Host.Ripper.Updates, 0);

  // LoadOnlyIfStopped: a playing deck is left alone, a paused one loads.
  AppSettings.LoadOnlyIfStopped = true;
  Host.States[0] = {true, false, false};
  Lists.PlayerDragDrop(fileList, 0);
  EXPECT_EQ(Host.Loaded.size(), 1u);
  Host.States[0] = {true, true, false};
  Lists.PlayerDragDrop(fileList, 0);
  ASSERT_EQ(Host.Loaded.size(), 2u);
  EXPECT_EQ(ListLineFileName(Host.Deck1.Lines.Strings(0)), Music + "/B.MP3") << "inserted at the top";

  // A group: with Ctrl appended, without it replaces the deck's list.
  TDragPart tree{TDragPart::dpTree, liGroupList};
  Host.NodeTitles[liGroupList].Add(TestLine(Music + "/sub/c.mp3"));
  Host.Deck2.Fill({TestLine("/old.mp3", 3)});
  Host.Ctrl = true;
  ASSERT_TRUE(Lists.PlayerDragOver(tree, 1, cursor));
  EXPECT_EQ(cursor, crDragCopy);
  Lists.PlayerDragDrop(tree, 1);
  EXPECT_EQ(Host.Deck2.Lines.Count(), 2);
  Host.Ctrl = false;
  Lists.PlayerDragDrop(tree, 1);
  EXPECT_EQ(Host.Deck2.Lines.Count(), 1);
  EXPECT_FALSE(Lists.PlayerDragOver(tree, 2, cursor)) << "the ripper's player takes groups in CD mode 1 only";

  // The fade-time display onto deck 2: its title takes the curve, at least 100 ms.
  TDragPart fade{TDragPart::dpFade, -1};
  Host.DeckLines[1] = Host.Deck2.Lines.Strings(0);
  ASSERT_TRUE(Lists.PlayerDragOver(fade, 1, cursor));
  EXPECT_EQ(cursor, crDragFade);
  Lists.PlayerDragDrop(fade, 1);
  EXPECT_EQ(ListLineFades(Host.Deck2.Lines.Strings(0)).FadeTime, 100);
  EXPECT_EQ(Host.DeckLines[1], Host.Deck2.Lines.Strings(0));
  EXPECT_GT(Host.Deck2.FocusCalls, 0);
}

TEST_F(ListAddTest, DoubleClicks) {
  Host.Deck1.Fill({TestLine(Music + "/A.WAV", 1), TestLine(Music + "/B.MP3", 2)});
  Host.Deck1.Caret = 1;
  Lists.ListBoxDblClick(liDeck1);
  EXPECT_EQ(Host.Calls.back(), "PlayInMonitor 0 1") << "without DblClickLoad: pre-listen";
  AppSettings.DblClickLoad = true;
  AppSettings.AutoPlayMode = true;
  Lists.ListBoxDblClick(liDeck1);
  ASSERT_EQ(Host.Loaded.size(), 1u);
  EXPECT_EQ(Host.Calls.back(), "TogglePlay 0");
  AppSettings.WarnBeforeLoad = true;
  Host.States[0].Started = true;
  Host.Confirm = false;
  Lists.ListBoxDblClick(liDeck1);
  EXPECT_EQ(Host.Confirms.back(), "Stop the player and load new track ?");
  EXPECT_EQ(Host.Loaded.size(), 1u);
}

// The disk search over a drive map of two folders: one sub-group of "FIND RESULTS" per
// drive holding its titles; an abort after the first drive keeps what was found.
TEST_F(ListAddTest, DiskSearchFillsFindResults) {
  std::string other = Path("other");
  std::filesystem::create_directories(other);
  std::filesystem::copy_file(Music + "/B.MP3", other + "/e.mp3");
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + std::string(DriveMapKey), true));
    reg.WriteString("C", Music);
    reg.WriteString("D", other);
  }
  Host.Trees.Callbacks.ShowGroup = [this](int32_t List, int32_t Item) { Lists.ShowGroup(List, Item); };
  Lists.EnsureDefaultGroup();
  Lists.menGroupsSearchDiskClick();
  TOutlineModel& tree = Host.Trees.GroupTree();
  ASSERT_EQ(tree.ItemCount(), 4);
  EXPECT_EQ(tree.Items(1)->Text(), "FIND RESULTS");
  EXPECT_EQ(tree.Items(2)->Text(), "DRIVE C:\\");
  EXPECT_EQ(tree.Items(3)->Text(), "DRIVE D:\\");
  EXPECT_EQ(tree.Items(4)->Text(), "DEFAULT");
  EXPECT_EQ(TArchive::NodeList(tree.Items(2))->Count(), 2) << "B.MP3 and sub/c.mp3";
  EXPECT_EQ(TArchive::NodeList(tree.Items(3))->Count(), 1);
  EXPECT_FALSE(Host.Looping);
  EXPECT_EQ(std::count(Host.Progress.begin(), Host.Progress.end(), "Searching..."), 3);
  // Again, aborted at the first drive's second title: the earlier results are replaced,
  // the title found before the abort stays, the second drive is not searched.
  Host.Progress.clear();
  Host.AbortAfter = 3;
  Lists.menGroupsSearchDiskClick();
  ASSERT_EQ(tree.ItemCount(), 3);
  EXPECT_EQ(tree.Items(2)->Text(), "DRIVE C:\\");
  EXPECT_EQ(TArchive::NodeList(tree.Items(2))->Count(), 1);
}

// A title tagged anew after it joined a group: "Update" takes the new tags and keeps what
// the user set, and what the tags leave empty.
TEST_F(ListAddTest, UpdateTakesTheTagsOfATitleTaggedAnew) {
  Lists.AddGroup(liGroupList, 0, "ROCK");
  TStringList* rock = Host.Trees.GetGroupFiles(liGroupList, 1);
  TAudioFileInfo info;
  ListLineToFileInfo(MakeListLine(Music + "/B.MP3"), info);
  const int32_t length = info.Length;
  ASSERT_GT(length, 400);
  info.Album = "MINE";
  info.CuePoints.Count = 1;
  info.CuePoints.Positions[0] = 250;
  rock->Add(FileInfoToListLine(info));
  ASSERT_EQ(apptest::Run("lame --quiet --ta 'New Artist' --tt 'New Title' " + Quote(Music + "/A.WAV") + " " +
                         Quote(Music + "/B.MP3")),
            0);
  Lists.menGroupsFileUpdateClick(1);
  const std::string line = rock->Strings(0);
  EXPECT_EQ(ListLineArtist(line), "NEW ARTIST");
  EXPECT_EQ(ListLineTitle(line), "NEW TITLE");
  EXPECT_EQ(ListLineAlbum(line), "MINE") << "the tag has no album";
  EXPECT_EQ(ListLineCues(line).Positions[0], 250);
  EXPECT_EQ(ListLineLength(line), length);
  EXPECT_TRUE(Host.Confirms.empty()) << "nothing is missing";
}

}  // namespace
