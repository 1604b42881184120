// The archive search, the sort keys and the sorted archive tree.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "AppTestSupport.h"
#include "core/MMString.h"
#include "core/MMUtils.h"
#include "rtl/Text.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "win/Paths.h"

namespace {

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

std::vector<std::string> Titles(TStrings* L) {
  std::vector<std::string> out;
  for (int32_t i = 0; L && i < L->Count(); ++i) out.push_back(ListLineTitle(L->Strings(i)));
  return out;
}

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
  void SetUp() override {
    TAppTest::SetUp();
    for (int i = 0; i < sgCount; ++i) UsedGroupNames[i] = LanguageGroupNames[i] = BuiltInGroupNames[i];
  }
};

TEST_F(Search, MaskMatching) {
  struct {
    const char* Text;
    const char* Mask;
    bool Match;
    // clang-format off
  } cases[] = {{"NIGHT TRAIN", "NIG*", true}, {"NIGHT TRAIN", "*TRAIN", true}, {"NIGHT TRAIN", "*GHT*", true},
               {"NIGHT TRAIN", "N?GHT TRAIN", true}, {"NIGHT TRAIN", "NIGHT", false}, {"NIGHT", "NIGHT*", true},
               {"A", "A**", false}, {"", "*", true}, {"", "", true}, {"ÄRZTE", "?RZTE", true}, {"AB", "A?B", false}};
  // clang-format on
  for (auto& c : cases) EXPECT_EQ(MatchMask(c.Text, c.Mask), c.Match) << c.Text << " / " << c.Mask;
  // Answered at once however hostile the mask.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MatchMask(std::string(1024, 'A'), std::string(1000, '*') + "B"));
  EXPECT_TRUE(MatchMask(std::string(1024, 'A'), "*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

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
  EXPECT_EQ(archive.GroupTree().GetTextItem("SEARCH RESULTS"), 0);
  EXPECT_EQ(Titles(archive.FindGroupFiles(liSortedTree, "SEARCH RESULTS")), (std::vector<std::string>{"SLOW"}));
}

TEST_F(Search, SortKeysAndOrder) {
  struct {
    char Column;
    std::vector<std::string> Lines;
    std::vector<std::string> Sorted;
  } cases[] = {
      {'8', {Line("/a", "", "LONG", 0, "", -1, 605000), Line("/b", "", "SHORT", 0, "", -1, 599000)}, {"SHORT", "LONG"}},
      {'b',
       {Line("/a", "", "FAST", 128), Line("/b", "", "SLOW", 95), Line("/c", "", "NONE", 0)},
       {"SLOW", "FAST", "NONE"}},
      {'3',
       {Line("/a", "", "NOARTIST"), Line("/b", "B", "Y"), Line("/c", "B", "X"), Line("/d", "A", "Z")},
       {"Z", "X", "Y", "NOARTIST"}},
      {'`',
       {Line("/a", "Z", "NOTRACK"), Line("/b", "B", "TWO", 0, "", 2), Line("/c", "A", "ONE", 0, "", 1),
        Line("/d", "A", "ALSONOTRACK")},
       {"ONE", "TWO", "ALSONOTRACK", "NOTRACK"}},
      {'2',
       {Line("/a", "B", "SAME", 0, "", -1, 1, "V2"), Line("/b", "B", "SAME", 0, "", -1, 1, "V1"),
        Line("/c", "A", "SAME")},
       {"SAME", "SAME", "SAME"}},
  };
  for (auto& c : cases) {
    TStringList list;
    for (auto& l : c.Lines) list.Add(l);
    SortList(&list, c.Column);
    EXPECT_EQ(Titles(&list), c.Sorted) << c.Column;
  }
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

TEST_F(Search, SortedArchiveTree) {
  TArchive archive;
  TStringList* a = archive.FindOrAddGroup("A");
  a->Add(Line("/m/1.mp3", "Zed", "One", 0, "Album2"));
  a->Add(Line("/m/2.mp3", "Abba", "Two", 0, "Gold"));
  a->Add(Line("/m/3.mp3", "", "Three", 0, "", 4));
  a->Add(Line("/m/4.mp3", "Zed", "Four", 0, "Album1"));
  a->Add(Line("/m/5.mp3", "Zed", "Five"));
  TStringList* b = archive.FindOrAddGroup("B");
  b->Add(Line("/m/2.mp3", "Abba", "Two", 0, "Gold"));
  EXPECT_TRUE(archive.ArchiveTreeStale);
  archive.SetGroupsSorted(true);
  EXPECT_FALSE(archive.ArchiveTreeStale);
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
  archive.SortedTree().SetSelectedItem(5);
  archive.RenameArchiveNode(archive.SortedTree().Items(5), "abba", true, false);
  EXPECT_EQ(shape(), (std::vector<std::string>{"ALL TRACKS:6", "UNCATEGORIZED:1", "ABBA:1", " ALBUM1:1", " ALBUM2:1",
                                               " GOLD:1"}))
      << "renamed to an existing artist: merged";
  EXPECT_EQ(ListLineArtist(a->Strings(0)).substr(0, 4), "ABBA");
  for (int32_t i = 0; i < a->Count(); ++i)
    EXPECT_NE(ListLineArtist(a->Strings(i)), "ZED") << "every group line follows the rename";
  // Switching off and on without a change only shows the tree.
  archive.SetGroupsSorted(false);
  archive.SetGroupsSorted(true);
  EXPECT_FALSE(archive.ArchiveTreeStale);
  // The progress display: a step per title with text 109, closed by an empty text.
  std::vector<std::string> steps;
  archive.Callbacks.Progress = [&](const std::string& Text) { steps.push_back(Text); };
  archive.BuildArchiveTree(true, true);
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps.front(), LoadLangStr(109));
  EXPECT_FALSE(steps.front().empty());
  EXPECT_EQ(steps.back(), "");
}

// The whole sorted tree of a small archive, written out: node texts by level, and the
// titles of each node's list in order (a title in two groups twice in "ALL TRACKS", once
// under its artist); by album and by artist, by track and by title, and after a rename that
// merges two artists.
TEST_F(Search, TheSortedTreeOfASmallArchiveAsWrittenOut) {
  TArchive archive;
  TStringList* a = archive.FindOrAddGroup("A");
  a->Add(Line("/m/1.mp3", "Zed", "One", 0, "Blue", 2));
  a->Add(Line("/m/2.mp3", "Abba", "Two", 0, "Gold", 1));
  a->Add(Line("/m/3.mp3", "", "Three", 0, "", 4));
  a->Add(Line("/m/4.mp3", "Zed", "Four", 0, "Blue", 1));
  a->Add(Line("/m/5.mp3", "zed ", "Five"));
  TStringList* b = archive.FindOrAddGroup("B");
  b->Add(Line("/m/2.mp3", "Abba", "Two", 0, "Gold", 1));
  b->Add(Line("/m/6.mp3", "Grün", "Acht", 0, "gold", 3));
  auto tree = [&] {
    std::vector<std::string> out;
    TOutlineModel& t = archive.SortedTree();
    for (int32_t i = 1; i <= t.ItemCount(); ++i) {
      std::string row = std::string(size_t(t.Items(i)->Level() - 1), ' ') + t.Items(i)->Text() + ":";
      for (const std::string& title : Titles(TArchive::NodeList(t.Items(i)))) row += " " + title;
      out.push_back(row);
    }
    return out;
  };
  using Rows = std::vector<std::string>;
  const struct {
    char Column;
    bool ByAlbum;
    Rows Want;
  } cases[] = {
      {'`',
       true,
       {"ALL TRACKS: TWO FOUR TWO ONE ACHT THREE FIVE", "UNCATEGORIZED: THREE", "ABBA:", " GOLD: TWO",
        "GRÜN:", " GOLD: ACHT", "ZED: FIVE", " BLUE: FOUR ONE"}},
      {'`',
       false,
       {"ALL TRACKS: TWO FOUR TWO ONE ACHT THREE FIVE", "UNCATEGORIZED: THREE", "ABBA: TWO", "GRÜN: ACHT",
        "ZED: FOUR ONE FIVE"}},
      {'2',
       true,
       {"ALL TRACKS: ACHT FIVE FOUR ONE THREE TWO TWO", "UNCATEGORIZED: THREE", "ABBA:", " GOLD: TWO",
        "GRÜN:", " GOLD: ACHT", "ZED: FIVE", " BLUE: FOUR ONE"}},
      {'2',
       false,
       {"ALL TRACKS: ACHT FIVE FOUR ONE THREE TWO TWO", "UNCATEGORIZED: THREE", "ABBA: TWO", "GRÜN: ACHT",
        "ZED: FIVE FOUR ONE"}},
  };
  for (const auto& c : cases) {
    archive.SortColumn[1] = c.Column;
    archive.BuildArchiveTree(c.ByAlbum, false);
    EXPECT_EQ(tree(), c.Want) << "by " << c.Column << (c.ByAlbum ? " by album" : " by artist");
  }
  // Renamed to an existing artist: the two merge, albums and all.
  archive.SortColumn[1] = '`';
  archive.BuildArchiveTree(true, false);
  const int32_t item = archive.SortedTree().GetTextItem("GRÜN");
  ASSERT_GT(item, 0);
  archive.RenameArchiveNode(archive.SortedTree().Items(item), "abba", true, false);
  EXPECT_EQ(tree(), (Rows{"ALL TRACKS: TWO FOUR TWO ONE ACHT THREE FIVE", "UNCATEGORIZED: THREE",
                          "ABBA:", " GOLD: TWO ACHT", "ZED: FIVE", " BLUE: FOUR ONE"}));
}

TEST_F(Search, SortingFollowsTheCollationOnEveryCharacter) {
  // Titles and albums from every printable ASCII character (but the field bar), control
  // characters inside, letters beyond ASCII and the same texts in other case: the sort
  // of a list gives the order of the line comparison, plain ASCII texts and others
  // compared among each other.
  std::vector<std::string> alphabet;
  for (int c = 1; c < 128; ++c)
    if (c != '|' && c != '\r' && c != '\n') alphabet.push_back(std::string(1, char(c)));
  for (const char* c : {"ä", "Ä", "é", "ß", "Œ", "ÿ", "中", "\xFC"}) alphabet.push_back(c);
  std::mt19937 rng(11);
  TStringList list;
  std::vector<std::string> lines;
  for (int32_t i = 0; i < 3000; ++i) {
    std::string title = "A", album;
    for (size_t n = rng() % 6; n-- > 0;) title += alphabet[rng() % (rng() % 4 ? 95 : alphabet.size())];
    for (size_t n = rng() % 4; n-- > 0;) album += alphabet[rng() % alphabet.size()];
    if (i % 5 == 0) title = "ONE AND THE SAME BEGINNING " + title;  // beyond sixteen characters
    if (i % 7 == 0) title = AnsiLowerCase(title);
    lines.push_back(Line("/m/" + std::to_string(i), "X", title, 0, album));
  }
  for (char column : {'2', '4'}) {
    std::vector<std::string> expected = lines;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](auto& A, auto& B) { return CompareListLines(A, B, column) < 0; });
    TTitleList titles;
    list.Clear();
    for (auto& l : lines) list.Add(l), titles.Add(l);
    SortList(&list, column);
    SortList(&titles, column);
    std::vector<std::string> sorted, sortedTitles;
    for (int32_t i = 0; i < list.Count(); ++i)
      sorted.push_back(list.Strings(i)), sortedTitles.push_back(titles.Strings(i));
    EXPECT_TRUE(sorted == expected) << "by " << column;
    EXPECT_TRUE(sortedTitles == expected) << "by " << column;
  }
}

// The search rule as it is written: "*" as the whole rest of the mask matches; a used-up
// text matches only a used-up mask; "*" matches here or swallows one character; "?"
// any one; others themselves. Memoised over (text, mask) positions.
bool ReferenceMatch(const std::string& Text, const std::string& Mask) {
  auto points = [](const std::string& S) {
    std::vector<uint32_t> out;
    for (size_t pos = 0; pos < S.size();) out.push_back(DecodeUtf8(S, pos));
    return out;
  };
  std::vector<uint32_t> t = points(Text), m = points(Mask);
  std::vector<int8_t> memo((t.size() + 1) * (m.size() + 1), -1);
  std::function<bool(size_t, size_t)> match = [&](size_t i, size_t j) -> bool {
    int8_t& r = memo[i * (m.size() + 1) + j];
    if (r >= 0) return r;
    if (j + 1 == m.size() && m[j] == '*')
      r = true;
    else if (i == t.size())
      r = j == m.size();
    else if (j == m.size())
      r = false;
    else if (m[j] == '*')
      r = match(i, j + 1) || match(i + 1, j);
    else
      r = (m[j] == '?' || m[j] == t[i]) && match(i + 1, j + 1);
    return r;
  };
  return match(0, 0);
}

TEST_F(Search, MaskMatcherAgreesWithTheRuleOnEveryShortMaskAndText) {
  // Every mask of up to five characters from A, Ä, * and ? against every text of up to
  // four characters from A, B and Ä.
  std::vector<std::string> masks{""}, texts{""};
  for (size_t n = 0, from = 0; n < 5; ++n) {
    size_t to = masks.size();
    for (size_t k = from; k < to; ++k)
      for (const char* c : {"A", "Ä", "*", "?"}) masks.push_back(masks[k] + c);
    from = to;
  }
  for (size_t n = 0, from = 0; n < 4; ++n) {
    size_t to = texts.size();
    for (size_t k = from; k < to; ++k)
      for (const char* c : {"A", "B", "Ä"}) texts.push_back(texts[k] + c);
    from = to;
  }
  int32_t wrong = 0;
  for (auto& mask : masks) {
    TMaskMatcher matcher(mask);
    for (auto& text : texts)
      if (matcher.Matches(text) != ReferenceMatch(text, mask) && ++wrong < 10)
        ADD_FAILURE() << "'" << text << "' / '" << mask << "'";
  }
  EXPECT_EQ(wrong, 0);
}

// A generated archive of list lines written field by field, with what the search must
// read as the list-line readers do: blanks around texts, umlauts, tempo texts of every
// form, lengths beyond an hour, the same title in several groups and in other case.
class SearchEquivalence : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    std::mt19937 rng(7);
    auto pick = [&](const std::vector<std::string>& From) { return From[rng() % From.size()]; };
    const std::vector<std::string> words{"NIGHT", "TRAIN", "MOON", "ÄRGER", "GRÜN", "LOVE", "A", "ÖL", "STAR"};
    // clang-format off
    const std::vector<std::string> tempos{"",      "0",     "128",  "128.5", "1285",  "128,5", " 120 ", "12850",
                                          "abc",   "35",    "0350", "130",   "119.9", "120",   "nan",   "1e999",
                                          "128.300003051758", "95.5", "130.000001"};
    // clang-format on
    const std::vector<int32_t> lengths{0, 999, 59999, 60000, 599000, 3599999, 3600000, 7322000, -5000};
    for (int32_t g = 0; g < 4; ++g) {
      TStringList* list = FArchive.FindOrAddGroup("GROUP" + std::to_string(g));
      for (int32_t i = 0; i < 700; ++i) {
        // Drawn from the last part to the first (the order the digests below were made in).
        const std::string artistEnd = rng() % 8 ? "" : " ";
        const std::string artistSecond = rng() % 2 ? " " + pick(words) : "";
        std::string artist = pick(words) + artistSecond + artistEnd;
        const std::string titleSecond = pick(words);
        const std::string titleFirst = pick(words);
        std::string title = (rng() % 8 ? "" : "  ") + titleFirst + " " + titleSecond;
        std::string version = rng() % 3 ? "" : pick(words) + " MIX";
        int32_t length = rng() % 4 ? lengths[rng() % lengths.size()] : int32_t(rng() % 400000);
        std::vector<std::string> fields{artist,
                                        title,
                                        version,
                                        pick(words),
                                        std::to_string(1990 + rng() % 5),
                                        rng() % 4 ? "" : pick(words),
                                        pick(words),
                                        "MP3",
                                        pick(tempos),
                                        std::to_string(length)};
        for (int32_t f = 11; f <= 31; ++f) fields.push_back("0");
        auto lineOf = [&](const std::vector<std::string>& Fields) {
          std::string line = "/m/" + std::to_string(g) + "/" + std::to_string(i) + ".mp3|TAG|";
          for (auto& f : Fields) line += f + "|";
          return line;
        };
        std::string line = lineOf(fields);
        if (i % 5 == 0) line += "C1:1000|C2:2000|CI:1|";
        list->Add(line);
        // Now and then the same title again in another group: as it is, or with blanks
        // around title and version, the title in lower case and the length a little
        // longer within the same second.
        if (rng() % 10 == 0) {
          std::vector<std::string> same = fields;
          if (rng() % 2) {
            same[1] = " " + AnsiLowerCase(title) + " ";
            same[2] = version.empty() ? "  " : version + " ";
            if (length >= 0 && length % 1000 < 999) same[9] = std::to_string(length + 1);
          }
          FArchive.FindOrAddGroup("GROUP" + std::to_string((g + 1) % 4))
              ->Add(lineOf(same) + "F0:1|F1:2|F2:3|F3:4|F4:5|");
        }
      }
    }
  }

  // The plain path: every line of every group in item order, its field read by the
  // reader, the rule above, one line per title key (artist, title, version and length,
  // compared without case).
  std::vector<std::string> Plain(const std::function<bool(const std::string&)>& Test) {
    std::vector<std::string> found;
    std::set<std::string> keys;
    for (int32_t item = 1; item <= FArchive.GroupTree().ItemCount(); ++item) {
      TStringList* list = TArchive::NodeList(FArchive.GroupTree().Items(item));
      for (int32_t i = 0; list && i < list->Count(); ++i) {
        std::string line = list->Strings(i);
        if (!Test(line)) continue;
        std::string key = ListLineArtist(line) + " - " + ListLineTitle(line) + " - " + ListLineVersion(line) + " - " +
                          MsToTimeStr(ListLineLength(line), false);
        if (keys.insert(FoldNameCase(key)).second) found.push_back(line);
      }
    }
    return found;
  }

  static std::vector<std::string> Lines(TStrings* List) {
    std::vector<std::string> out;
    for (int32_t i = 0; List && i < List->Count(); ++i) out.push_back(List->Strings(i));
    return out;
  }

  TArchive FArchive;
};

TEST_F(SearchEquivalence, MasksAndTempoRangesFindWhatThePlainPathFinds) {
  const std::pair<TListLineTextReader, const char*> fields[] = {
      {ListLineTitle, "title"}, {ListLineArtist, "artist"},   {ListLineVersion, "version"}, {ListLineAlbum, "album"},
      {ListLineYear, "year"},   {ListLineComment, "comment"}, {ListLineGenre, "genre"}};
  const char* masks[] = {"NIGHT*", "*MOON*", "*ä*",    "?RGER*", "A",    "*A",   "A*", "**",     "*?", "ÖL",
                         "N*T*N",  "*R?N",   "*GRÜN ", "*GRÜN",  "199?", "*MIX", "",   "LOVE**", "*",  "?"};
  size_t nonEmpty = 0;
  for (const auto& [field, name] : fields)
    for (const char* mask : masks) {
      std::string upper = UpperCaseUmlaut(mask);
      std::vector<std::string> plain;
      if (upper != "*" && upper != "?")
        plain = Plain([&, field = field](const std::string& L) {
          std::string text = field(L);
          return !text.empty() && ReferenceMatch(text, upper);
        });
      nonEmpty += !plain.empty();
      EXPECT_EQ(Lines(FArchive.SearchByMask(nullptr, mask, field).get()), plain) << name << " / " << mask;
    }
  const std::pair<float, float> ranges[] = {{120, 130}, {128, 0},    {128.5f, 0},     {35, 35},   {0, 200},
                                            {130, 120}, {128.3f, 0}, {95.5f, 128.5f}, {400, 1000}};
  for (auto [from, to] : ranges) {
    std::vector<std::string> plain = Plain([&, from = from, to = to](const std::string& L) {
      float tempo = ListLineBPM(L);
      return tempo != 0 && ((to != 0 && from <= tempo && tempo <= to) || tempo == from);
    });
    nonEmpty += !plain.empty();
    EXPECT_EQ(Lines(FArchive.SearchByTempo(nullptr, from, to).get()), plain) << from << "-" << to;
  }
  EXPECT_GT(nonEmpty, 60u) << "the table finds something in most cases";
}

// The lists keep orders and texts of the searched fields between searches: each way a
// list changes must show in the next search as in the plain path.
TEST_F(SearchEquivalence, SearchesAfterEachChangeFindWhatThePlainPathFinds) {
  auto list = [&](int32_t Item) { return TArchive::NodeList(FArchive.GroupTree().Items(Item)); };
  const std::string added = Line("/m/new.mp3", "NEW ARTIST", "NIGHT NEW", 125);
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"a line added", [&] { list(1)->Add(added); }},
      {"a line inserted first", [&] { list(2)->Insert(0, Line("/m/first.mp3", "A", "NIGHT FIRST", 121)); }},
      {"a line put over another", [&] { list(1)->SetStrings(3, Line("/m/put.mp3", "B", "NIGHT PUT", 129.5f)); }},
      {"a line deleted", [&] { list(1)->Delete(0); }},
      {"two lines exchanged", [&] { list(2)->Exchange(0, list(2)->Count() - 1); }},
      {"a list sorted", [&] { list(3)->Sort(); }},
      {"lines of another list added", [&] { list(1)->AddStrings(list(2)); }},
      {"a list cleared", [&] { list(3)->Clear(); }},
  };
  auto check = [&](const std::string& When) {
    for (const char* mask : {"NIGHT*", "NIGHT NEW", "LOVE**", "*GHT NE*"})
      EXPECT_EQ(Lines(FArchive.SearchByMask(nullptr, mask, ListLineTitle).get()), Plain([&](const std::string& L) {
                  std::string text = ListLineTitle(L);
                  return !text.empty() && ReferenceMatch(text, mask);
                }))
          << When << " / " << mask;
    EXPECT_EQ(Lines(FArchive.SearchByTempo(nullptr, 120, 130).get()), Plain([&](const std::string& L) {
                const float tempo = ListLineBPM(L);
                return tempo != 0 && 120 <= tempo && tempo <= 130;
              }))
        << When;
  };
  check("before any change");
  for (const auto& [name, change] : changes) {
    change();
    check(name);
  }
  EXPECT_FALSE(FArchive.SearchByMask(nullptr, "NIGHT NEW", ListLineTitle)->Count() == 0);
}

TEST_F(SearchEquivalence, CombinedCriteriaKeepTheSortOrderOfTheFileList) {
  struct {
    TSearchCriteria Criteria;
    char Column;
  } cases[] = {{Criteria("120", "130", "", "*a*"), '3'},
               {Criteria("", "", "*N", ""), '2'},
               {Criteria("128", "0", "*"), 'b'},
               {Criteria("0", "200", "", "GRÜN*"), '8'},
               {Criteria("", "", "*O*", "*R*"), '`'}};
  for (auto& c : cases) {
    // The plain path: each criterion over what the one before found, then the sort.
    std::vector<std::string> found;
    bool any = false;
    if (!c.Criteria.TempoFrom.empty()) {
      float from = std::stof(c.Criteria.TempoFrom), to = std::stof(c.Criteria.TempoTo);
      found = Plain([&](const std::string& L) {
        float tempo = ListLineBPM(L);
        return tempo != 0 && ((to != 0 && from <= tempo && tempo <= to) || tempo == from);
      });
      any = true;
    }
    const std::pair<const std::string*, TListLineTextReader> masks[] = {{&c.Criteria.Title, ListLineTitle},
                                                                        {&c.Criteria.Artist, ListLineArtist}};
    for (auto [mask, field] : masks) {
      if (mask->empty()) continue;
      std::string upper = UpperCaseUmlaut(*mask);
      auto test = [&, field = field](const std::string& L) {
        std::string text = field(L);
        return upper != "*" && upper != "?" && !text.empty() && ReferenceMatch(text, upper);
      };
      if (any) {
        std::vector<std::string> kept;
        std::set<std::string> keys;
        for (auto& line : found)
          if (test(line) &&
              keys.insert(FoldNameCase(ListLineArtist(line) + " - " + std::string(TrimListText(ListLineTitle(line))) +
                                       " - " + std::string(TrimListText(ListLineVersion(line))) + " - " +
                                       std::to_string(ListLineLength(line))))
                  .second)
            kept.push_back(line);
        found = kept;
      } else {
        found = Plain(test);
      }
      any = true;
    }
    TStringList expected;
    for (auto& line : found) expected.Add(line);
    SortList(&expected, c.Column);
    FArchive.SortColumn[0] = c.Column;
    EXPECT_EQ(FArchive.ArchiveSearch(c.Criteria), expected.Count() > 0);
    EXPECT_EQ(Lines(FArchive.FindGroupFiles(liGroupTree, "SEARCH RESULTS")), Lines(&expected))
        << c.Criteria.Title << "/" << c.Criteria.Artist << "/" << c.Criteria.TempoFrom << " by " << c.Column;
  }
}

TEST_F(SearchEquivalence, SortingGivesTheOrderOfTheLineComparison) {
  // Every column: the sorted list is the stable order of the plain comparison of two
  // lines, objects moving with their lines.
  TStringList* group = FArchive.FindGroupFiles(liGroupTree, "GROUP0");
  ASSERT_TRUE(group);
  for (char column : std::string("23456789`ab_")) {
    TStringList list;
    std::vector<std::pair<std::string, TObject*>> expected;
    for (int32_t i = 0; i < group->Count() && i < 600; ++i) {
      TObject* object = reinterpret_cast<TObject*>(intptr_t(i + 1));
      list.AddObject(group->Strings(i), object);
      expected.emplace_back(group->Strings(i), object);
    }
    if (column != '_')
      std::stable_sort(expected.begin(), expected.end(),
                       [&](auto& A, auto& B) { return CompareListLines(A.first, B.first, column) < 0; });
    SortList(&list, column);
    std::vector<std::pair<std::string, TObject*>> sorted;
    for (int32_t i = 0; i < list.Count(); ++i) sorted.emplace_back(list.Strings(i), list.Objects(i));
    EXPECT_TRUE(sorted == expected) << "by " << column;
    // Kept once: from the sorted lines, a line that compares equal to the line kept
    // before it goes; a title list gives the same as a string list. The input is the
    // sorted order reversed, so that the sort has work to do.
    std::vector<std::pair<std::string, TObject*>> input(expected.rbegin(), expected.rend()), unique;
    std::vector<std::pair<std::string, TObject*>> reference = input;
    if (column != '_')
      std::stable_sort(reference.begin(), reference.end(),
                       [&](auto& A, auto& B) { return CompareListLines(A.first, B.first, column) < 0; });
    for (auto& entry : reference)
      if (unique.empty() || CompareListLines(unique.back().first, entry.first, column) != 0) unique.push_back(entry);
    EXPECT_GT(reference.size(), unique.size()) << "by " << column << ": the fixture repeats keys";
    TTitleList titles;
    list.Clear();
    for (auto& [line, object] : input) {
      titles.AddObject(line, object);
      list.AddObject(line, object);
    }
    SortUniqueList(&list, column);
    SortUniqueList(&titles, column);
    std::vector<std::pair<std::string, TObject*>> plainKept, titlesKept;
    for (int32_t i = 0; i < list.Count(); ++i) plainKept.emplace_back(list.Strings(i), list.Objects(i));
    for (int32_t i = 0; i < titles.Count(); ++i) titlesKept.emplace_back(titles.Strings(i), titles.Objects(i));
    EXPECT_TRUE(plainKept == unique) << "by " << column;
    EXPECT_TRUE(titlesKept == plainKept) << "by " << column;
  }
}

TEST_F(SearchEquivalence, TheSortedTreeOfAGeneratedArchiveStaysAsItWas) {
  // The whole sorted tree (node texts, levels, every list's lines in order) of the
  // generated archive, by album and by artist, for several sort columns, and after a
  // rename merging two artists: digests of the trees the straightforward
  // implementation built, so that a faster one must build the same. The rename changes
  // only the lines of the renamed titles, not others that share their file names.
  auto digest = [&] {
    uint64_t h = 0xCBF29CE484222325ULL;
    auto mix = [&](const std::string& Text) {
      for (unsigned char c : Text) h = (h ^ c) * 0x100000001B3ULL;
      h = (h ^ 0xFF) * 0x100000001B3ULL;
    };
    TOutlineModel& t = FArchive.SortedTree();
    for (int32_t i = 1; i <= t.ItemCount(); ++i) {
      mix(std::to_string(t.Items(i)->Level()) + t.Items(i)->Text());
      TStringList* list = TArchive::NodeList(t.Items(i));
      mix(list ? std::to_string(list->Count()) : "-");
      for (int32_t k = 0; list && k < list->Count(); ++k) mix(list->Strings(k));
    }
    return std::to_string(t.ItemCount()) + ":" + std::to_string(h);
  };
  std::vector<std::string> digests;
  for (char column : {'`', '2', '_'})
    for (bool byAlbum : {true, false}) {
      FArchive.SortColumn[1] = column;
      FArchive.BuildArchiveTree(byAlbum, false);
      digests.push_back(digest());
    }
  FArchive.SortColumn[1] = '`';
  FArchive.BuildArchiveTree(true, false);
  int32_t item = FArchive.SortedTree().GetTextItem("GRÜN LOVE");
  ASSERT_GT(item, 0);
  FArchive.RenameArchiveNode(FArchive.SortedTree().Items(item), "grün", true, false);
  digests.push_back(digest());
  EXPECT_EQ(digests,
            (std::vector<std::string>{"819:6053280060089735140", "91:2353582945914521262", "819:15571688669994411122",
                                      "91:2193866960777813430", "819:4358701132503374737", "91:11392897835792548947",
                                      "811:36577066258679822"}));
}

}  // namespace
