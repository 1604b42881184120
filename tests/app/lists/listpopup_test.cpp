// The lists' pop-up menu: its table, editing one and many titles, swapping, resetting,
// the normalisation skip rule, and copying and moving files without losing one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>

#include "ListsTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "titles/Settings.h"
#include "titles/users.h"

namespace {

// Runs the commands of the lists' pop-up menu on a recording host and checks the changed lines,
// the calls the host noted and, for copying and moving, the files on disk. A test fills a list
// box, selects entries, sets rights or prepared dialog answers in Host, and then calls the menu
// method with the list and an entry index. ListCopyTest builds on this fixture with real files in
// a source and a target folder. AppSettings is global, so it is put back to its defaults both
// before and after every test.
class ListPopupTest : public apptest::TAppTest {
 protected:
  TRecordingListHost Host;
  TMainLists Lists{Host};
  void SetUp() override {
    apptest::TAppTest::SetUp();
    AppSettings = TAppSettings();
  }
  void TearDown() override {
    AppSettings = TAppSettings();
    apptest::TAppTest::TearDown();
  }
};

// Id is the entry number that tells equal titles in a list apart, and -1 is a line without one.
// The length is the same throughout, so the tests differ only in what they pass.
std::string Line(const std::string& Path, const std::string& Artist, const std::string& Title, int32_t Id = -1) {
  TAudioFileInfo info;
  info.FileName = Path;
  info.Artist = Artist;
  info.Title = Title;
  info.EntryID = Id;
  info.Length = 1000;
  return FileInfoToListLine(info);
}

TEST_F(ListPopupTest, MenuTable) {
  struct Case {
    const char* Name;
    int32_t List;
    bool FromDeck, ReadOnly, CDMode;
    // LoadInPlayer, Remove, Delete, Load, ResetFades, Swap
    std::string Shown;
  };
  const Case cases[] = {
      {"deck list", liDeck1, false, false, false, "PRDLFS"},
      {"deck display", liDeck2, true, false, false, "-R-LFS"},
      {"file list", liFileList, false, false, false, "-RDL-S"},
      {"file list, read-only", liFileList, false, true, false, "------"},
      {"ripper list", liRipper, false, false, false, "P----S"},
      {"ripper list in CD mode", liRipper, false, false, true, "PRDL-S"},
  };
  for (const Case& c : cases) {
    // The whole set of rights is replaced, so nothing is carried over from the row before.
    Host.Rights = {{urDeleteFiles, true}, {rtArchiveReadOnly, c.ReadOnly}};
    AppSettings.CDAMode = c.CDMode ? 1 : 0;
    TListControl* list = Host.ListControl(c.List);
    // The cast is unchecked and relies on the recording host handing out test list boxes. One line
    // is enough, since the menu is asked for entry 0.
    static_cast<TTestListBox*>(list)->Fill({Line("/a.mp3", "A", "T")});
    TMainLists::TListPopupState s = Lists.ListPopupPopup(list, 0, c.FromDeck);
    std::string got;
    got += s.LoadInPlayer ? 'P' : '-';
    got += s.Remove ? 'R' : '-';
    got += s.Delete ? 'D' : '-';
    got += s.Load ? 'L' : '-';
    got += s.ResetFades ? 'F' : '-';
    got += s.Swap ? 'S' : '-';
    EXPECT_EQ(got, c.Shown) << c.Name;
  }
  // Rights and the entry decide the information items; the monitor the caption.
  Host.Rights = {{urFileInfo, true}};
  Host.Deck1.Fill({Line("/a.mp3", "A", "T"), Line("/b.wma", "B", "T"), Line("/Track01.cda", "C", "T")});
  EXPECT_TRUE(Lists.ListPopupPopup(&Host.Deck1, 0, false).Info);
  EXPECT_FALSE(Lists.ListPopupPopup(&Host.Deck1, 0, false).Edit);
  Host.Rights[urFileEditor] = true;
  EXPECT_TRUE(Lists.ListPopupPopup(&Host.Deck1, 0, false).Edit);
  // With both rights given it is the kind of file that still rules out editing, seen from its
  // extension.
  EXPECT_FALSE(Lists.ListPopupPopup(&Host.Deck1, 1, false).Edit) << "WMA";
  EXPECT_FALSE(Lists.ListPopupPopup(&Host.Deck1, 2, false).Edit) << "CD track";
  Host.MonitorOn = true;
  Host.MonitorList = liDeck1;
  // The monitor plays entry 1 of this list, so that entry alone gets the other caption; entry 0
  // keeps the usual one.
  Host.MonitorIndex = 1;
  EXPECT_EQ(Lists.ListPopupPopup(&Host.Deck1, 1, false).MonitorText, 4029);
  EXPECT_EQ(Lists.ListPopupPopup(&Host.Deck1, 0, false).MonitorText, 4028);
}

TEST_F(ListPopupTest, SwappingTwiceRestoresAndResetsTouchOnlyTheSelection) {
  TTestListBox& list = Host.Deck1;
  std::vector<std::string> lines = {Line("/1.mp3", "A1", "T1", 1), Line("/2.mp3", "A2", "T2", 2),
                                    Line("/3.mp3", "A3", "T3", 3), Line("/4.mp3", "A4", "T4", 4)};
  list.Fill(lines);
  list.Select({0, 2});
  Lists.menSwapArtistTitleClick(&list, 0);
  EXPECT_EQ(ListLineArtist(list.Lines.Strings(0)), "T1");
  EXPECT_EQ(ListLineArtist(list.Lines.Strings(1)), "A2");
  EXPECT_TRUE(Host.Trees.ArchiveTreeStale) << "artists changed: the sorted tree is stale";
  // The selection must have outlived the first swap, or this one would not reach both entries.
  // Whole lines are compared, so entry numbers and lengths have to come back as well.
  Lists.menSwapArtistTitleClick(&list, 0);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(list.Lines.Strings(int32_t(i)), lines[i]) << i;

  // Reset Cues on three selected entries; deck 1 holds one of them and is re-loaded.
  auto withCues = [](const std::string& L) {
    TAudioFileInfo info;
    // The line is taken apart and put together again, so the path, names and entry number stay
    // while the cues and fades are filled in.
    ListLineToFileInfo(L, info);
    info.CuePoints.Count = 2;
    info.CuePoints.Index = 1;
    info.CuePoints.Positions[0] = 500;
    info.StartPos = 100;
    info.EndPos = 900;
    info.CueMark = 3;
    info.Fades = {4000, 10, 990, 10, 990};
    return FileInfoToListLine(info);
  };
  for (auto& l : lines) l = withCues(l);
  list.Fill(lines);
  list.Select({0, 1, 3});
  // The deck holds the very line of entry 1, which is selected, so the reset must reach the deck
  // too.
  Host.DeckLines[0] = lines[1];
  Lists.menResetCuesClick(&list, 0);
  for (int32_t i : {0, 1, 3}) {
    // An empty cue block has the count 0 and the index -1. The start goes back to 0 and the end to
    // -1, which stands for no end set.
    TCueBlock cues = ListLineCues(list.Lines.Strings(i));
    EXPECT_EQ(cues.Count, 0) << i;
    EXPECT_EQ(cues.Index, -1) << i;
    EXPECT_EQ(ListLineStartPos(list.Lines.Strings(i)), 0) << i;
    EXPECT_EQ(ListLineEndPos(list.Lines.Strings(i)), -1) << i;
    EXPECT_EQ(ListLineFades(list.Lines.Strings(i)).FadeTime, 4000) << "fades stay";
  }
  EXPECT_EQ(list.Lines.Strings(2), lines[2]);
  EXPECT_EQ(list.SelectedIndexes(), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "StopPlayer 0"), Host.Calls.end());
  EXPECT_EQ(Host.DeckLines[0], list.Lines.Strings(1)) << "the deck took the reset line";
  // Index 2 is not selected, yet entry 0, which is, loses its fade time of 4000: the selection
  // decides and not the index passed in.
  Lists.menResetFadesClick(&list, 2);
  EXPECT_EQ(ListLineFades(list.Lines.Strings(0)).FadeTime, 0);
  // Changed fades make the automatic fade out of date, so it is planned again as the last step.
  EXPECT_EQ(Host.Calls.back(), "PlanAutoFade");
}

TEST_F(ListPopupTest, EditingTitles) {
  Host.Rights[urFileInfo] = true;
  TTestListBox& list = Host.Deck1;
  list.Fill({Line("/1.mp3", "A1", "T1", 1), Line("/2.mp3", "A2", "T2", 2), Line("/3.mp3", "A3", "T3", 3)});
  // One title that deck 1 plays: stopped and loaded anew.
  Host.DeckLines[0] = list.Lines.Strings(1);
  // The host notes whether the title was playing when the edit box opened, which is checked below.
  Host.States[0].Started = true;
  // The host answers the edit box with EditResult, and EditChanges says that the user changed
  // something.
  Host.EditChanges = true;
  Host.EditResult.Artist = "NEW";
  Host.EditResult.Title = "T2";
  Lists.EditListEntries(&list, 1);
  EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "EditFileInfo playing"), Host.Calls.end());
  EXPECT_EQ(ListLineArtist(list.Lines.Strings(1)), "NEW");
  EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "StopPlayer 0"), Host.Calls.end());
  // Asked first because back() on an empty vector is undefined. The loaded line already has the
  // new artist, so the list is changed before the deck loads it.
  ASSERT_FALSE(Host.Loaded.empty());
  EXPECT_EQ(ListLineArtist(Host.Loaded.back().second), "NEW");

  // Several titles: only the checked fields change; a comment is no structure change,
  // an artist is.
  list.Select({0, 2});
  // Cleared because the artist edited above may have set it already.
  Host.Trees.ArchiveTreeStale = false;
  Host.MultiValues.Comment = "LIVE";
  Host.MultiValues.Artist = "SOMEONE";
  // Both values are filled in but only the comment is checked, so the artist must stay A1 and the
  // sorted tree must not become stale.
  Host.MultiFields = TMainLists::efComment;
  Lists.EditListEntries(&list, 0);
  EXPECT_EQ(ListLineComment(list.Lines.Strings(0)), "LIVE");
  EXPECT_EQ(ListLineComment(list.Lines.Strings(2)), "LIVE");
  EXPECT_EQ(ListLineArtist(list.Lines.Strings(0)), "A1");
  EXPECT_EQ(ListLineComment(list.Lines.Strings(1)), "") << "not selected";
  EXPECT_FALSE(Host.Trees.ArchiveTreeStale);
  // The same values with the other field checked: now the artist is written to both selected
  // entries, and the sorted tree no longer fits.
  Host.MultiFields = TMainLists::efArtist;
  Lists.EditListEntries(&list, 0);
  EXPECT_EQ(ListLineArtist(list.Lines.Strings(2)), "SOMEONE");
  EXPECT_TRUE(Host.Trees.ArchiveTreeStale);
  EXPECT_EQ(list.Updates, 0);
}

// A title counts as measured when its peak and silence position are known and, if it is long, its
// average too. Without an average 50 seconds still pass and 3 minutes do not.
TEST_F(ListPopupTest, NormalisationSkipsMeasuredTitles) {
  struct Case {
    const char* Name;
    // Unknown values are -1 for the average and the silence, and 0 for the peak.
    int32_t Length, Peak, Average, Silence;
    bool Measured;
  };
  const Case cases[] = {
      {"3 minutes without an average", 180000, 20000, -1, 170000, false},
      {"50 seconds without an average", 50000, 20000, -1, 40000, true},
      {"3 minutes measured", 180000, 20000, 3000, 170000, true},
      {"no silence end", 180000, 20000, 3000, -1, false},
      {"no peak", 50000, 0, 3000, 40000, false},
  };
  for (const Case& c : cases) {
    TAudioFileInfo info;
    info.Length = c.Length;
    info.PeakLevel = c.Peak;
    info.AverageLevel = c.Average;
    info.SilenceStart = c.Silence;
    EXPECT_EQ(TMainLists::IsTitleMeasured(info), c.Measured) << c.Name;
  }
}

class ListCopyTest : public ListPopupTest {
 protected:
  std::string Source, Target;
  void SetUp() override {
    ListPopupTest::SetUp();
    Source = Path("src");
    Target = Path("dst");
    std::filesystem::create_directories(Source);
    std::filesystem::create_directories(Target);
    // Larger than the limit of 100000 bytes that the tests below put on a written file, so a copy
    // of it breaks off on the way.
    WriteWholeFile(Source + "/a.mp3", std::string(300000, 'a'));
    WriteWholeFile(Source + "/b.mp3", std::string(1000, 'b'));
    // The third line names a file that was not written, so a run over the whole selection meets
    // one failure among good files.
    Host.FileList.Fill(
        {Line(Source + "/a.mp3", "", ""), Line(Source + "/b.mp3", "", ""), Line(Source + "/gone.mp3", "", "")});
    Host.FileList.Select({0, 1, 2});
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (auto& c : Host.Calls)
      if (c.rfind("Message ", 0) == 0) out.push_back(c.substr(8));
    return out;
  }
};

TEST_F(ListCopyTest, CopiesEqualTheSourcesAndACopyOntoItselfIsRefused) {
  Host.DialogFolder = Target;
  Lists.menListCopyFileClick(&Host.FileList, 0);
  EXPECT_EQ(ReadWholeFile(Target + "/a.mp3"), ReadWholeFile(Source + "/a.mp3"));
  EXPECT_EQ(ReadWholeFile(Target + "/b.mp3"), ReadWholeFile(Source + "/b.mp3"));
  // One message for the one missing file; the other two are copied all the same.
  EXPECT_EQ(Messages(), std::vector<std::string>{"File not found !"});
  Host.Calls.clear();
  // The target is now the folder the files lie in. Opening a target for writing would empty its
  // own source, so the contents are checked as well as the messages.
  Host.DialogFolder = Source;
  Lists.menListCopyFileClick(&Host.FileList, 0);
  EXPECT_EQ(ReadWholeFile(Source + "/a.mp3"), std::string(300000, 'a'));
  // One refusal each for a.mp3 and b.mp3. The missing file has a message of its own, which is why
  // the matching ones are counted here.
  EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "Message Unable to write to file, disk full ?"), 2);
  EXPECT_EQ(ListLineFileName(Host.FileList.Lines.Strings(0)), Source + "/a.mp3") << "lines keep their paths";
}

TEST_F(ListCopyTest, AFullDiskLeavesTheOldTargetWhole) {
  WriteWholeFile(Target + "/a.mp3", "the old target");
  Host.DialogFolder = Target;
  Host.FileList.Select({0});
  // The size limit holds for a whole process and could not be raised again by an ordinary user, so
  // the copy runs in a child.
  pid_t child = fork();
  if (child == 0) {
    // By default this signal ends the process. Ignored, it lets the write fail with an error, as a
    // full disk would.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{rlim_t(100000), rlim_t(100000)};
    setrlimit(RLIMIT_FSIZE, &limit);
    Lists.menListCopyFileClick(&Host.FileList, 0);
    bool reported =
        std::count(Host.Calls.begin(), Host.Calls.end(), "Message Unable to write to file, disk full ?") == 1;
    // The child's Host is a copy the parent cannot see, so the result travels in the exit status.
    // _exit leaves at once, without the clean-up handlers that belong to the parent's test run.
    _exit(reported ? 0 : 1);
  }
  int status = 0;
  // The target may be looked at only after the child has ended.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure is reported";
  EXPECT_EQ(ReadWholeFile(Target + "/a.mp3"), "the old target");
  size_t left = 0;
  // Adds one for each name other than a.mp3, so a temporary file would be counted.
  for (auto& e : std::filesystem::directory_iterator(Target)) left += e.path().filename() != "a.mp3";
  EXPECT_EQ(left, 0u) << "no part-written file stays";
}

TEST_F(ListCopyTest, MovesAcrossFileSystemsKeepTheSourceUntilTheCopyIsComplete) {
  std::string other = "/dev/shm";
  struct stat a {
  }, b{};
  // A move between file systems has to copy and then delete, which is the case wanted here. It
  // needs a second device that exists and is writable.
  bool twoFileSystems = stat(other.c_str(), &b) == 0 && stat(Folder.c_str(), &a) == 0 && a.st_dev != b.st_dev &&
                        access(other.c_str(), W_OK) == 0;
  // The process number keeps runs at the same time apart. Without a second file system the
  // ordinary target folder is used.
  std::string target = twoFileSystems ? other + "/mm-move-" + std::to_string(getpid()) : Target;
  std::filesystem::create_directories(target);
  Host.DialogFolder = target;
  Host.FileList.Select({0});
  // A full disk on the way: the source stays.
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{rlim_t(100000), rlim_t(100000)};
    setrlimit(RLIMIT_FSIZE, &limit);
    Lists.menListMoveFileClick(&Host.FileList, 0);
    // Nothing is reported back; the parent judges by the files left on disk.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Within one file system a move can be a plain rename that writes no data, so the limit need not
  // stop it and the source may rightly be gone.
  if (twoFileSystems) {
    EXPECT_EQ(ReadWholeFile(Source + "/a.mp3"), std::string(300000, 'a')) << "an incomplete move keeps the source";
  }
  // The parent has no limit, so this move can finish, and the source goes once the target is
  // whole.
  Lists.menListMoveFileClick(&Host.FileList, 0);
  EXPECT_FALSE(std::filesystem::exists(Source + "/a.mp3"));
  EXPECT_EQ(ReadWholeFile(target + "/a.mp3"), std::string(300000, 'a'));
  // This folder lies outside the test's own, so it is removed here.
  if (twoFileSystems) std::filesystem::remove_all(target);
}

}  // namespace
