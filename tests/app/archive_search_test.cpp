// The archive search, the sort keys and the sorted archive tree.
#include <gtest/gtest.h>

#include <chrono>

#include "AppTestSupport.h"
#include "Archive.h"
#include "Global.h"

namespace {

// Builds an archive line through the program's own FileInfoToListLine, so the tests don't depend
// on its layout. The defaults leave tempo, album, track and version unset; Length is in
// milliseconds. Titles and artists read back in upper case, which is why the expected values below
// are written that way.
std::string Line(const std::string& Path, const std::string& Artist, const std::string& Title, float BPM = 0,
                 const std::string& Album = "", int32_t Track = -1, int32_t Length = 200000,
                 const std::string& Version = "") {
  TAudioFileInfo info;
  info.FileName = Path;
  info.Artist = Artist;
  info.Title = Title;
  info.Album = Album;
  info.Version = Version;
  info.Track = Track;
  info.Length = Length;
  info.BPM = BPM;
  info.EntryID = 1;
  return FileInfoToListLine(info);
}

// A null list gives no titles, so a search that leaves no results node compares equal to an empty
// expectation.
std::vector<std::string> Titles(TStrings* L) {
  std::vector<std::string> out;
  for (int32_t i = 0; L && i < L->Count(); ++i) out.push_back(ListLineTitle(L->Strings(i)));
  return out;
}

// The tempo bounds are passed as text, so an empty bound and "0" can be tested as separate inputs.
TSearchCriteria Criteria(const char* From, const char* To, const char* Title = "", const char* Artist = "") {
  TSearchCriteria c;
  c.TempoFrom = From;
  c.TempoTo = To;
  c.Title = Title;
  c.Artist = Artist;
  return c;
}

class Search : public apptest::TAppTest {
 protected:
  // Both name tables are filled from the built-in names before each test, so nothing an earlier
  // test left in them carries over.
  void SetUp() override {
    TAppTest::SetUp();
    for (int i = 0; i < sgCount; ++i) UsedGroupNames[i] = LanguageGroupNames[i] = BuiltInGroupNames[i];
  }
};

// A mask has to cover the whole text: "NIGHT" does not match "NIGHT TRAIN". A star may stand for
// nothing, as in "NIGHT*" on "NIGHT", while '?' needs exactly one character, so "A?B" fails on
// "AB" and "?RZTE" takes the whole Ä.
TEST_F(Search, MaskMatching) {
  struct {
    const char* Text;
    const char* Mask;
    bool Match;
  } cases[] = {{"NIGHT TRAIN", "NIG*", true}, {"NIGHT TRAIN", "*TRAIN", true}, {"NIGHT TRAIN", "*GHT*", true},
               {"NIGHT TRAIN", "N?GHT TRAIN", true}, {"NIGHT TRAIN", "NIGHT", false}, {"NIGHT", "NIGHT*", true},
               {"A", "A**", false}, {"", "*", true}, {"", "", true}, {"ÄRZTE", "?RZTE", true}, {"AB", "A?B", false}};
  for (auto& c : cases) EXPECT_EQ(MatchMask(c.Text, c.Mask), c.Match) << c.Text << " / " << c.Mask;
  // Answered at once however hostile the mask.
  auto start = std::chrono::steady_clock::now();
  // Masks on which a matcher that retries every split at every star would take exponential time:
  // one fails only at its final B, the other has many ways to match. The time limit covers both
  // calls together.
  EXPECT_FALSE(MatchMask(std::string(1024, 'A'), std::string(1000, '*') + "B"));
  EXPECT_TRUE(MatchMask(std::string(1024, 'A'), "*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Night Train is in both groups under different paths but with the same artist and title, and must
// be found once.
TEST_F(Search, CriteriaCombineAndTitlesAreListedOnce) {
  TArchive archive;
  TStringList* a = archive.FindOrAddGroup("A");
  a->Add(Line("/m/1.mp3", "Band", "Night Train", 128));
  a->Add(Line("/m/2.mp3", "Band", "Nightfall", 120));
  a->Add(Line("/m/3.mp3", "Other", "Night Owl", 130));
  a->Add(Line("/m/4.mp3", "Other", "Silence", 0));
  TStringList* b = archive.FindOrAddGroup("B");
  b->Add(Line("/m/1-copy.mp3", "Band", "Night Train", 128));
  b->Add(Line("/m/5.mp3", "Band", "Slow", 95.5f));

  // Found is in alphabetical order to suit the sort below. "128" to "0" finds only the 128 line
  // and not Night Owl at 130, so a zero upper bound is not an open end. "0" to "200" leaves out
  // Silence, whose tempo is 0. Masks made of a lone wildcard, like empty criteria, find nothing.
  struct {
    TSearchCriteria Criteria;
    std::vector<std::string> Found;
  } cases[] = {
      {Criteria("", "", "nig*"), {"NIGHT OWL", "NIGHT TRAIN", "NIGHTFALL"}},
      {Criteria("", "", "*train"), {"NIGHT TRAIN"}},
      {Criteria("128", "0"), {"NIGHT TRAIN"}},
      {Criteria("120", "130"), {"NIGHT OWL", "NIGHT TRAIN", "NIGHTFALL"}},
      {Criteria("0", "200"), {"NIGHT OWL", "NIGHT TRAIN", "NIGHTFALL", "SLOW"}},
      {Criteria("120", "130", "", "band"), {"NIGHT TRAIN", "NIGHTFALL"}},
      {Criteria("", "", "*"), {}},
      {Criteria("", "", "?"), {}},
      {Criteria("", ""), {}},
  };
  // All cases search the same archive, so each one also checks that the results of the search
  // before it are gone. Sorting the titles leaves the order of the results untested.
  for (auto& c : cases) {
    bool found = archive.ArchiveSearch(c.Criteria);
    TStringList* results = archive.FindGroupFiles(liGroupTree, "SEARCH RESULTS");
    EXPECT_EQ(found, !c.Found.empty());
    std::vector<std::string> titles = Titles(results);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, c.Found) << c.Criteria.Title << " " << c.Criteria.TempoFrom << "-" << c.Criteria.TempoTo;
  }
  // With the sorted tree in use the results go there, and the other tree loses its node.
  archive.SetGroupsSorted(true);
  archive.ArchiveSearch(Criteria("", "", "slow"));
  // Outline items count from 1, so 0 means there is no such node.
  EXPECT_EQ(archive.GroupTree().GetTextItem("SEARCH RESULTS"), 0);
  EXPECT_EQ(Titles(archive.FindGroupFiles(liSortedTree, "SEARCH RESULTS")), (std::vector<std::string>{"SLOW"}));
}

// Lines without the sorted value go last: no tempo, no artist, no track. Equal artists fall back
// on the title, X before Y. In the '2' case all titles are the same, so it shows only that no line
// is lost; the order among equals is checked at the end.
TEST_F(Search, SortKeysAndOrder) {
  struct {
    char Column;
    std::vector<std::string> Lines;
    std::vector<std::string> Sorted;
  } cases[] = {
      {'8', {Line("/a", "", "LONG", 0, "", -1, 605000), Line("/b", "", "SHORT", 0, "", -1, 599000)}, {"SHORT", "LONG"}},
      {'b', {Line("/a", "", "FAST", 128), Line("/b", "", "SLOW", 95), Line("/c", "", "NONE", 0)}, {"SLOW", "FAST", "NONE"}},
      {'3', {Line("/a", "", "NOARTIST"), Line("/b", "B", "Y"), Line("/c", "B", "X"), Line("/d", "A", "Z")},
       {"Z", "X", "Y", "NOARTIST"}},
      {'`',
       {Line("/a", "Z", "NOTRACK"), Line("/b", "B", "TWO", 0, "", 2), Line("/c", "A", "ONE", 0, "", 1),
        Line("/d", "A", "ALSONOTRACK")},
       {"ONE", "TWO", "ALSONOTRACK", "NOTRACK"}},
      {'2', {Line("/a", "B", "SAME", 0, "", -1, 1, "V2"), Line("/b", "B", "SAME", 0, "", -1, 1, "V1"), Line("/c", "A", "SAME")},
       {"SAME", "SAME", "SAME"}},
  };
  for (auto& c : cases) {
    TStringList list;
    for (auto& l : c.Lines) list.Add(l);
    SortList(&list, c.Column);
    EXPECT_EQ(Titles(&list), c.Sorted) << c.Column;
  }
  // Keys are compared as text, so numbers are padded on the left: track 5 gets three spaces, and
  // 605000 ms, 10:05, gets five minute digits, which puts 9:59 before it. A tempo of 0.4 comes
  // down to 0 and gives the empty key of an unknown one.
  EXPECT_EQ(ListSortKey(Line("/a", "", "", 128.4f), 'b'), "128");
  EXPECT_EQ(ListSortKey(Line("/a", "", "", 0.4f), 'b'), "");
  EXPECT_EQ(ListSortKey(Line("/a", "", "", 0, "", 5), '`'), "   5");
  EXPECT_EQ(ListSortKey(Line("/a", "", "", 0, "", -1, 605000), '8'), "00010:05");
  TStringList byTitle;
  byTitle.Add(Line("/b", "B", "SAME", 0, "", -1, 1, "V2"));
  byTitle.Add(Line("/b", "A", "SAME", 0, "", -1, 1, "V1"));
  SortList(&byTitle, '2');
  EXPECT_EQ(ListLineArtist(byTitle.Strings(0)), "A") << "equal titles by artist";
}

// ALL TRACKS holds six lines because Two, which is in both groups, counts twice there, yet GOLD
// lists it once. Three has no artist and goes to UNCATEGORIZED; Five has no album and sits on ZED
// itself.
TEST_F(Search, SortedArchiveTree) {
  TArchive archive;
  TStringList* a = archive.FindOrAddGroup("A");
  a->Add(Line("/m/1.mp3", "Zed", "One", 0, "Album2"));
  a->Add(Line("/m/2.mp3", "Abba", "Two", 0, "Gold"));
  a->Add(Line("/m/3.mp3", "", "Three"));
  a->Add(Line("/m/4.mp3", "Zed", "Four", 0, "Album1"));
  a->Add(Line("/m/5.mp3", "Zed", "Five"));
  TStringList* b = archive.FindOrAddGroup("B");
  b->Add(Line("/m/2.mp3", "Abba", "Two", 0, "Gold"));
  EXPECT_TRUE(archive.ArchiveTreeStale);
  archive.SetGroupsSorted(true);
  EXPECT_FALSE(archive.ArchiveTreeStale);
  // Writes the tree as one text per node, indented by a space per level below the top. The number
  // counts the node's own list without its albums, hence ABBA:0 above GOLD:1.
  auto shape = [&] {
    std::vector<std::string> out;
    TOutlineModel& t = archive.SortedTree();
    for (int32_t i = 1; i <= t.ItemCount(); ++i)
      out.push_back(std::string(size_t(t.Items(i)->Level() - 1), ' ') + t.Items(i)->Text() + ":" +
                    std::to_string(TArchive::NodeList(t.Items(i))->Count()));
    return out;
  };
  EXPECT_EQ(shape(), (std::vector<std::string>{"ALL TRACKS:6", "UNCATEGORIZED:1", "ABBA:0", " GOLD:1", "ZED:1",
                                               " ALBUM1:1", " ALBUM2:1"}));
  // Item 5 is ZED, after ALL TRACKS, UNCATEGORIZED, ABBA and GOLD. The new name is in lower case,
  // so the merge has to find ABBA regardless of case.
  archive.SortedTree().SetSelectedItem(5);
  archive.RenameArchiveNode(archive.SortedTree().Items(5), "abba", true, false);
  EXPECT_EQ(shape(), (std::vector<std::string>{"ALL TRACKS:6", "UNCATEGORIZED:1", "ABBA:1", " ALBUM1:1", " ALBUM2:1",
                                               " GOLD:1"}))
      << "renamed to an existing artist: merged";
  // The first line of group A was Zed's, so the rename must reach the groups' own lines as well as
  // the sorted tree.
  EXPECT_EQ(ListLineArtist(a->Strings(0)).substr(0, 4), "ABBA");
  for (int32_t i = 0; i < a->Count(); ++i)
    EXPECT_NE(ListLineArtist(a->Strings(i)), "ZED") << "every group line follows the rename";
  // Switching off and on without a change only shows the tree.
  archive.SetGroupsSorted(false);
  archive.SetGroupsSorted(true);
  EXPECT_FALSE(archive.ArchiveTreeStale);
}

}  // namespace
