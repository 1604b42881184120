// The archive files: loading files written on Windows, saving and loading again.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "AppTestSupport.h"
#include "rtl/Text.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace {

// A list line of layout 10 for a path, with an artist and a title.
std::string ArchiveLine(const std::string& Path, const std::string& Artist, const std::string& Title,
                        const std::string& Album = "", int32_t Track = -1, int32_t Length = 200000) {
  TAudioFileInfo info;
  info.FileName = Path;
  info.Artist = Artist;
  info.Title = Title;
  info.Album = Album;
  info.Track = Track;
  info.Length = Length;
  info.EntryID = 7;
  return FileInfoToListLine(info);
}

// Fixture for the tests that read and write archive files. Each test puts index and group files
// into Data, loads them with a TArchive and compares the resulting outline as text from Tree.
class ArchiveFiles : public apptest::TAppTest {
 protected:
  void SetUp() override {
    // The base class goes first; DataPath is read only after its SetUp has run.
    TAppTest::SetUp();
    // Both name tables are put back to the built-in names, so the group names expected below do
    // not depend on a language setting.
    for (int i = 0; i < sgCount; ++i) UsedGroupNames[i] = LanguageGroupNames[i] = BuiltInGroupNames[i];
    Data = DataPath;
  }
  // Data and Name are joined without a separator, so Data has to end with one.
  void Put(const std::string& Name, const std::string& Bytes) { WriteWholeFile(Data + Name, Bytes); }
  // Gives one string per node in outline order: Level() - 1 spaces, the text, then a colon and the
  // line count if the node has a list. A second-level node with an empty list reads " CLASSIC:0",
  // while a folder without a list has no colon, so the two cannot be confused. Items count from 1.
  std::vector<std::string> Tree(TOutlineModel& M) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= M.ItemCount(); ++i) {
      TOutlineNode* n = M.Items(i);
      TStringList* list = TArchive::NodeList(n);
      out.push_back(std::string(size_t(n->Level() - 1), ' ') + n->Text() +
                    (list ? ":" + std::to_string(list->Count()) : std::string()));
    }
    return out;
  }
  std::string Data;
};

TEST_F(ArchiveFiles, IndexFilesAndTheirBackups) {
  TArchive archive;
  // This group is in no file, so its absence after the load proves that loading replaced the old
  // tree.
  archive.FindOrAddGroup("OLD");
  Put("PLAYLIST.~ID", "X\r\n");
  archive.LoadArchive(Data, false, false);
  EXPECT_EQ(Tree(archive.GroupTree()), (std::vector<std::string>{"DEFAULT:0"})) << "a backup index alone starts a load";

  // TOO DEEP has three tabs below a node with one, where two would be the deepest step allowed.
  // POP is well formed but comes after the jump, so it is dropped too.
  Put("GROUPS.~ID", "ROCK\r\n\tCLASSIC\r\n\t\t\tTOO DEEP\r\nPOP\r\n");
  archive.LoadArchive(Data, false, false);
  EXPECT_EQ(Tree(archive.GroupTree()), (std::vector<std::string>{"ROCK:0", " CLASSIC:0"}))
      << "a depth jump refuses the rest; the nodes before stay";

  // Both backups have to go, since one alone was enough to start a load above. The tree expected
  // next is the one from the previous load, which shows that a load without an index leaves the
  // archive untouched.
  std::filesystem::remove(Data + "GROUPS.~ID");
  std::filesystem::remove(Data + "PLAYLIST.~ID");
  archive.LoadArchive(Data, false, false);
  EXPECT_EQ(Tree(archive.GroupTree()), (std::vector<std::string>{"ROCK:0", " CLASSIC:0"})) << "no index: no load";
}

TEST_F(ArchiveFiles, GroupFilesWrittenOnWindows) {
  // Files written on Windows (tests/data/app/archive-windows): Windows-1252, upper
  // case, Windows paths. GROUPS.GPS counts nine groups but names six: ROCK.GRP by the
  // Windows path of the original installation (found by its name here), OLDIES.GRP, a
  // ".TXT" on another drive (taken as MIX.GRP here), an empty entry, NEW.GRP and
  // LIST.GRP. ROCK.GRP holds a line, an empty key and value, a line without "=", an
  // empty value, and sections one and two levels deep; OLDIES.GRP a UTF-8 section
  // name; MIX.GRP two lines under one key, the second of layout 11 (refused); NEW.GRP a
  // section the index does not name; LIST.GRP no section (a bare list).
  apptest::CopyTestData("app/archive-windows", Data);
  TArchive archive;
  archive.LoadArchive(Data, false, false);
  // The counts show what was refused: ROCK keeps one line although its file has further entries
  // with an empty key, no "=" or an empty value, and MIX keeps one of its two.
  EXPECT_EQ(Tree(archive.GroupTree()), (std::vector<std::string>{"ROCK:1", " CLASSIC:1", "  ROCK.CLASSIC.EARLY:1",
                                                                 "MÜNCHEN:1", "MIX:1", "NEW:1", "LIST:1"}));
  TStringList* rock = archive.FindGroupFiles(liGroupTree, "ROCK");
  ASSERT_EQ(rock->Count(), 1);
  EXPECT_EQ(ListLineArtist(rock->Strings(0)), "ÄRZTE");
  EXPECT_EQ(ListLineFileName(rock->Strings(0)), "/MUSIC/A.MP3") << "the drive map made the path native";
}

TEST_F(ArchiveFiles, SavedArchivesLoadAgain) {
  TArchive archive;
  // The titles go in as B, then A, so that the sort before saving has something to do.
  TStringList* rock = archive.FindOrAddGroup("Rock");
  rock->Add(ArchiveLine("/m/b.mp3", "B", "Zwei"));
  rock->Add(ArchiveLine("/m/a.mp3", "A", "Eins"));
  // The 1 is the outline index of the parent, here Rock, the first node added.
  archive.FindOrAddSubGroup(1, "Classic")->Add(ArchiveLine("/m/c.mp3", "C", "Drei"));
  // A slash cannot be part of a file name; the last check of this test expects AC_DC.GRP for this
  // group.
  archive.FindOrAddGroup("AC/DC")->Add(ArchiveLine("/m/d.mp3", "D", "Vier"));
  archive.FindOrAddGroup("Empty");
  // Z is added before Y on purpose: a play list that got sorted on the way would fail the order
  // check below. The pointer is used again after the save, so the archive has to keep this list
  // alive until then.
  TStringList* list = archive.FindOrAddPlayList("Friday");
  list->Add(ArchiveLine("/m/z.mp3", "Z", "Last"));
  list->Add(ArchiveLine("/m/y.mp3", "Y", "First"));
  TOutlineNode* folder = archive.PlayListTree().AddChildNode(archive.PlayListTree().Root(), "PLAYED SONGS");
  archive.PlayListTree().AddChildNode(folder, "2024-01-01", archive.NewTitleList(liPlayListTree))->Data();
  archive.FindOrAddPlayList("Empty List");
  archive.SortArchiveGroups();
  ASSERT_TRUE(archive.SaveArchive(Data, true));
  EXPECT_FALSE(archive.Modified);

  TArchive again;
  again.LoadArchive(Data, false, true);
  EXPECT_EQ(Tree(again.GroupTree()), Tree(archive.GroupTree()));
  EXPECT_EQ(Tree(again.PlayListTree()), Tree(archive.PlayListTree()));
  for (int32_t i = 1; i <= archive.GroupTree().ItemCount(); ++i) {
    TStringList* x = TArchive::NodeList(archive.GroupTree().Items(i));
    TStringList* y = TArchive::NodeList(again.GroupTree().Items(i));
    // An assertion that stops the test, because the loop below reads both lists up to the count of
    // the first.
    ASSERT_EQ(x->Count(), y->Count());
    for (int32_t k = 0; k < x->Count(); ++k) EXPECT_EQ(x->Strings(k), y->Strings(k));
  }
  EXPECT_EQ(TArchive::NodeList(again.PlayListTree().Items(1))->Strings(0), list->Strings(0))
      << "play lists keep their order";
  // Saving what was loaded writes the same files.
  std::string grp = ReadWholeFile(Data + "ROCK.GRP"), idx = ReadWholeFile(Data + "GROUPS.IDX");
  // The texts were read before this save because it writes the same files again. It also turns the
  // index of the first save into GROUPS.~ID, which therefore equals idx.
  ASSERT_TRUE(again.SaveArchive(Data, true));
  EXPECT_EQ(ReadWholeFile(Data + "ROCK.GRP"), grp);
  EXPECT_EQ(ReadWholeFile(Data + "GROUPS.IDX"), idx);
  EXPECT_EQ(ReadWholeFile(Data + "GROUPS.~ID"), idx) << "the previous index stays as the backup";
  EXPECT_TRUE(std::filesystem::exists(Data + "AC_DC.GRP"));
}

TEST_F(ArchiveFiles, HostileCountsAndEntries) {
  Put("GROUPS.IDX", "A\r\n");
  Put("A.GRP", "[A]\r\n1=" + ArchiveLine("/m/a.mp3", "A", "A") + "\r\n");
  // Counts of -1 and 0 read no entry, so group A stays empty. The largest int32_t promises far
  // more than the two entries present: the load still has to end, with A.GRP read once and the
  // second entry, the list file itself, adding nothing to A.
  for (const char* count : {"-1", "0", "2147483647"}) {
    Put("GROUPS.GPS", std::string("[Groups]\r\nNumGroups=") + count + "\r\nGroup1=A.GRP\r\nGroup2=GROUPS.GPS\r\n");
    TArchive archive;
    archive.LoadArchive(Data, false, false);
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    int32_t expected = std::string(count) == "2147483647" ? 1 : 0;
    EXPECT_EQ(TArchive::NodeList(archive.GroupTree().Items(1))->Count(), expected) << count;
  }
}

TEST_F(ArchiveFiles, KeepStateExpandsWhatStillHasChildren) {
  Put("GROUPS.IDX", "A\r\n\tA1\r\nB\r\n\tB1\r\n");
  TArchive archive;
  archive.LoadArchive(Data, false, false);
  // The outline is A = 1, A1 = 2, B = 3, B1 = 4, so A and B are expanded and B is selected.
  archive.GroupTree().Items(1)->Expand();
  archive.GroupTree().Items(3)->Expand();
  archive.GroupTree().SetSelectedItem(3);
  // B keeps index 3 but loses its child. The second argument of the next load asks to keep the
  // state: A stays expanded, B does not, and the selection remains on 3.
  Put("GROUPS.IDX", "A\r\n\tA1\r\nB\r\nC\r\n");
  archive.LoadArchive(Data, true, false);
  EXPECT_TRUE(archive.GroupTree().Items(1)->Expanded());
  EXPECT_FALSE(archive.GroupTree().Items(3)->Expanded());
  EXPECT_EQ(archive.GroupTree().SelectedItem(), 3);
}

TEST_F(ArchiveFiles, NodeFileNamesAndLinkFiles) {
  TArchive archive;
  archive.FindOrAddGroup("Rock");
  archive.FindOrAddSubGroup(1, "Classic");
  archive.FindOrAddPlayList("Friday");
  archive.PlayListTree().AddChildNode(archive.PlayListTree().Root(), "FOLDER");
  EXPECT_EQ(archive.GetNodeFileName(liGroupTree, archive.GroupTree().Items(1)), Data + "ROCK.GRP");
  // A subgroup has no file of its own, so the name is empty; its titles are stored as a section in
  // the file of the top group.
  EXPECT_EQ(archive.GetNodeFileName(liGroupTree, archive.GroupTree().Items(2)), "");
  EXPECT_EQ(archive.GetNodeFileName(liPlayListTree, archive.PlayListTree().Items(1)), Data + "FRIDAY.LST");
  // A play list node without a title list is a folder and gets .PLG instead of .LST.
  EXPECT_EQ(archive.GetNodeFileName(liPlayListTree, archive.PlayListTree().Items(2)), Data + "FOLDER.PLG");
  // Both files get the same content, so only the case of the extension can make the results
  // differ: .KRV is followed to the path in its first line, .krv comes back unchanged.
  WriteWholeFile(Path("song.KRV"), ArchiveLine(Path("song.mp3"), "A", "B") + "\r\n");
  WriteWholeFile(Path("song.krv"), ArchiveLine(Path("song.mp3"), "A", "B") + "\r\n");
  EXPECT_EQ(ResolveLinkFile(Path("song.KRV")), Path("song.mp3"));
  EXPECT_EQ(ResolveLinkFile(Path("song.krv")), Path("song.krv"));
  WriteWholeFile(Path("bare.KRV"), "not a list line\r\n");
  EXPECT_EQ(ResolveLinkFile(Path("bare.KRV")), "") << "a first line without a path names nothing";
}

// Random edits applied to a string list and a title list leave both with the same
// lines, objects and change notifications; the sorts put equal lines in the same place.
TEST(TitleList, BehavesAsAStringList) {
  struct TCounter {
    // The counters are declared before the lists and so are destroyed after them; the events keep
    // pointers to them.
    int32_t Changes = 0;
    void Changed(TObject*) { ++Changes; }
  } plainCount, titleCount;
  TStringList plain;
  TTitleList titles;
  plain.OnChange = TNotifyEvent(&plainCount, &TCounter::Changed);
  titles.OnChange = TNotifyEvent(&titleCount, &TCounter::Changed);
  // The fixed seed repeats the same edits on each run of a build, so a reported step number can be
  // reached again.
  std::mt19937 rng(3);
  auto state = [](TStringList& L) {
    std::vector<std::pair<std::string, TObject*>> out;
    for (int32_t i = 0; i < L.Count(); ++i) out.emplace_back(L.Strings(i), L.Objects(i));
    return out;
  };
  for (int32_t step = 0; step < 3000; ++step) {
    int32_t n = plain.Count();
    // Up to 39 copies of one of three letters, so empty and duplicate lines turn up often.
    std::string text = std::string(size_t(rng() % 40), char('a' + rng() % 3));
    // The step number serves as a distinct, non-null pointer. There is no object behind it, so the
    // lists may only store and compare it.
    auto* object = reinterpret_cast<TObject*>(intptr_t(step + 1));
    int32_t a = n ? int32_t(rng() % uint32_t(n)) : 0, b = n ? int32_t(rng() % uint32_t(n)) : 0;
    // The comma joins the two calls into one statement, so an if in front covers both lists. Clear
    // runs about once in 180 steps and Sort once in 450, which gives the lists time to grow
    // between them.
    switch (rng() % 9) {
      case 0: plain.AddObject(text, object), titles.AddObject(text, object); break;
      case 1: plain.InsertObject(a, text, object), titles.InsertObject(a, text, object); break;
      // clang-format off
      case 2: if (n) plain.Delete(a), titles.Delete(a); break;
      case 3: if (n) plain.Exchange(a, b), titles.Exchange(a, b); break;
      case 4: if (n) plain.SetStrings(a, text), titles.SetStrings(a, text); break;
      case 5: if (n) plain.Move(a, b), titles.Move(a, b); break;
      case 6: if (rng() % 20 == 0) plain.Clear(), titles.Clear(); break;
      case 7: if (rng() % 50 == 0) plain.Sort(), titles.Sort(); break;
      // clang-format on
      case 8: titles.AddLine(std::string(text), object), plain.AddObject(text, object); break;
    }
    // Checked after each edit, so a failure names the first step at which the lists differ.
    ASSERT_EQ(state(titles), state(plain)) << "step " << step;
    ASSERT_EQ(titles.IndexOf(text), plain.IndexOf(text)) << "step " << step;
    ASSERT_EQ(titleCount.Changes, plainCount.Changes) << "step " << step;
  }
  EXPECT_THROW(titles.Line(titles.Count()), EStringListError);
  // Count() + 1 is used because inserting at Count() is an append; the run above already inserts
  // at 0 into an empty list.
  EXPECT_THROW(titles.InsertObject(titles.Count() + 1, "x", nullptr), EStringListError);
  TTitleList copy;
  copy.Assign(&titles);
  EXPECT_EQ(state(copy), state(plain));
  copy.AddStrings(&plain);
  EXPECT_EQ(copy.Count(), 2 * plain.Count());
  std::vector<int32_t> reversed;
  // For three lines this gives 2, 1, 0. A reversal is its own inverse, so the checks hold whether
  // Reorder reads the entries as old or as new positions.
  for (int32_t i = titles.Count(); i-- > 0;) reversed.push_back(i);
  titles.Reorder(reversed);
  EXPECT_EQ(titles.Strings(0), plain.Strings(plain.Count() - 1));
  EXPECT_EQ(titles.Objects(0), plain.Objects(plain.Count() - 1));
  plain.SetSorted(true);
  titles.SetSorted(true);
  EXPECT_EQ(state(titles), state(plain));
  int32_t at1 = 0, at2 = 0;
  // The positions are compared as well, whether or not the text was found.
  EXPECT_EQ(titles.Find("aaa", at1), plain.Find("aaa", at2));
  EXPECT_EQ(at1, at2);
  EXPECT_EQ(titles.IndexOf("AAA"), plain.IndexOf("AAA")) << "sorted, without case";
}

}  // namespace
