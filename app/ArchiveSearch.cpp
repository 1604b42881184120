// The archive search: wildcard masks and tempo ranges over every group of the archive.
#include <algorithm>
#include <cmath>

#include "Archive.h"
#include "Global.h"
#include "MMString.h"
#include "MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Paths.h"

namespace {

// Finds lines of the title lists whose fields fit wildcard masks or whose tempo lies in a range,
// and shows them as the search results group. ArchiveSearch applies the tempo range first and then
// each filled-in mask; the first criterion scans the group tree, the later ones only the lines
// that are left. Each pass gathers its hits in a TSearchList, which drops repeated titles, and
// hands back a new list. The final list is sorted and put into the tree in use.
std::vector<uint32_t> CodePoints(const std::string& Text) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (pos < Text.size()) out.push_back(DecodeUtf8(Text, pos));
  return out;
}

}  // namespace

TMaskMatcher::TMaskMatcher(const std::string& Mask) : FMask(CodePoints(Mask)) {
  FAscii = std::all_of(Mask.begin(), Mask.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The recursive rule of the search as a table over (text position, mask position):
// a remaining mask of exactly "*" matches; a used-up text matches only a used-up mask;
// "*" matches here or swallows one character; "?" any one; others themselves.
bool TMaskMatcher::Matches(const std::string& Text) const {
  const std::vector<uint32_t>& m = FMask;
  const size_t k = m.size();
  // An ASCII mask needs no decoding of the text: its other bytes never equal a mask
  // character but through "?", and a multi-byte character then counts once per byte,
  // so such texts are decoded.
  bool ascii = FAscii && std::all_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The decoded text and both table rows are members reused from call to call, so one matcher must
  // not run Matches in two threads at once.
  if (!ascii) FText = CodePoints(Text);
  const size_t n = ascii ? Text.size() : FText.size();
  auto at = [&](size_t i) { return ascii ? uint32_t(static_cast<unsigned char>(Text[i])) : FText[i]; };
  // A plain prefix of the mask settles most texts at once.
  for (size_t j = 0; j < k && m[j] != '*'; ++j) {
    // A letter or "?" still ahead needs a character, so a used-up text fails here: mask "AB*"
    // rejects "A" before the table is built.
    if (j >= n) return false;
    if (m[j] != '?' && m[j] != at(j)) return false;
  }
  FRow.assign(k + 1, 0);
  FNext.assign(k + 1, 0);
  // Both loops run backwards, so FRow[j + 1] and the row of i + 1 in FNext are ready when they are
  // read. The tests must keep their order: m[j] exists only for j < k and at(i) only for i < n. By
  // these rules "A*" fits "A", while "A**" needs one more character.
  for (size_t i = n + 1; i-- > 0;) {
    for (size_t j = k + 1; j-- > 0;) {
      bool r;
      if (j + 1 == k && m[j] == '*')
        r = true;
      else if (i == n)
        r = j == k;
      else if (j == k)
        r = false;
      else if (m[j] == '*')
        r = FRow[j + 1] || FNext[j];
      else
        r = (m[j] == '?' || m[j] == at(i)) && FNext[j + 1];
      FRow[j] = r;
    }
    std::swap(FRow, FNext);
  }
  // The last swap moved the row of text position 0 into FNext; its entry 0 is the whole text
  // against the whole mask.
  return FNext[0] != 0;
}

bool MatchMask(const std::string& Text, const std::string& Mask) { return TMaskMatcher(Mask).Matches(Text); }

bool MatchMaskStr(const std::string& Text, const std::string& Mask) { return MatchMask(Text, Mask); }

std::string TSearchList::TitleKey(const std::string& Line) {
  return ListLineArtist(Line) + " - " + ListLineTitle(Line) + " - " + ListLineVersion(Line) + " - " +
         MsToTimeStr(ListLineLength(Line), false);
}

void TSearchList::Add(const std::string& Line, TObject* Object) {
  // The key ignores case and joins artist, title, version and length, so a title found in two
  // groups goes in once, and the first line keeps its object.
  if (!FKeys.insert(FoldNameCase(TitleKey(Line))).second) return;
  FLines.AddObject(Line, Object);
}

void SearchLinesByMask(TStrings* Lines, TSearchList& Result, const std::string& Mask, TListLineTextReader Field) {
  // A lone "*" or "?" counts as no criterion and adds nothing.
  if (!Lines || !Field || Mask == "*" || Mask == "?") return;
  TMaskMatcher matcher(Mask);
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string line = Lines->Strings(i);
    std::string text = Field(line);
    if (!text.empty() && matcher.Matches(text)) Result.Add(line, Lines->Objects(i));
  }
}

void SearchLinesByTempo(TStrings* Lines, TSearchList& Result, float From, float To) {
  if (!Lines) return;
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string line = Lines->Strings(i);
    float tempo = ListLineBPM(line);
    // Tempo 0 never matches. With To at 0 only From itself counts: 120 and 0 finds 120 alone, 120
    // and 130 finds both ends and what lies between.
    if (tempo != 0 && ((To != 0 && From <= tempo && tempo <= To) || tempo == From)) Result.Add(line, Lines->Objects(i));
  }
}

std::unique_ptr<TStringList> TArchive::SearchByMask(TStringList* Current, const std::string& Mask,
                                                    TListLineTextReader Field) {
  TSearchList found;
  std::string mask = UpperCaseUmlaut(Mask);
  if (Current) {
    SearchLinesByMask(Current, found, mask, Field);
  } else {
    int32_t n = FGroupTree.ItemCount();
    for (int32_t i = 1; i <= n; ++i) SearchLinesByMask(NodeList(FGroupTree.Items(i)), found, mask, Field);
  }
  auto result = std::make_unique<TStringList>();
  result->Assign(&found.Lines());
  return result;
}

std::unique_ptr<TStringList> TArchive::SearchByTempo(TStringList* Current, float From, float To) {
  TSearchList found;
  if (Current) {
    SearchLinesByTempo(Current, found, From, To);
  } else {
    int32_t n = FGroupTree.ItemCount();
    for (int32_t i = 1; i <= n; ++i) SearchLinesByTempo(NodeList(FGroupTree.Items(i)), found, From, To);
  }
  auto result = std::make_unique<TStringList>();
  result->Assign(&found.Lines());
  return result;
}

bool TArchive::ArchiveSearch(const TSearchCriteria& Criteria) {
  std::unique_ptr<TStringList> results;
  bool any = false;
  try {
    if (!Criteria.TempoFrom.empty()) {
      TFormatSettings dot;
      long double from = 0, to = 0;
      if (TryStrToFloat(Criteria.TempoFrom, from, dot) && (Criteria.TempoTo.empty() || TryStrToFloat(Criteria.TempoTo, to, dot)) &&
          (from != 0 || to != 0)) {
        results = SearchByTempo(nullptr, float(from), float(to));
        any = true;
      }
    }
    const std::pair<const std::string*, TListLineTextReader> masks[] = {
        {&Criteria.Title, ListLineTitle},     {&Criteria.Artist, ListLineArtist}, {&Criteria.Version, ListLineVersion},
        {&Criteria.Album, ListLineAlbum},     {&Criteria.Year, ListLineYear},     {&Criteria.Genre, ListLineGenre},
        {&Criteria.Comment, ListLineComment}};
    for (auto& [mask, field] : masks) {
      if (mask->empty()) continue;
      // The previous result is the input of this call and lives until the assignment replaces it.
      // Null, for the first criterion, means the whole group tree.
      results = SearchByMask(any ? results.get() : nullptr, *mask, field);
      any = true;
    }
  } catch (...) {
  }
  int32_t use = ArchiveListIndex();
  TOutlineModel* other = use == liGroupTree ? &FSortedTree : &FGroupTree;
  const std::string& name = UsedGroupNames[sgSearchResults];
  // A results group in the other tree is removed, so that the results stand only in the tree in
  // use.
  if (int32_t item = other->GetTextItem(name)) RemoveNode(use == liGroupTree ? liSortedTree : liGroupTree, other->Items(item), false, false);
  TOutlineModel* tree = GetGroupTree(use);
  int32_t item = tree->GetTextItem(name);
  bool found = any && results && results->Count() > 0;
  if (found) {
    SortList(results.get(), SortColumn[0]);
    if (item == 0) item = tree->AddChildNode(tree->Root(), name, NewTitleList(use))->Index();
    NodeList(tree->Items(item))->Assign(results.get());
    ShowGroup(use, item);
  } else if (item) {
    // Without hits an existing results group is emptied but kept.
    NodeList(tree->Items(item))->Clear();
    ShowGroup(use, item);
  }
  return found;
}
