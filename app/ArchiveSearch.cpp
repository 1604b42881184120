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

std::vector<uint32_t> CodePoints(const std::string& Text) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (pos < Text.size()) out.push_back(DecodeUtf8(Text, pos));
  return out;
}

}  // namespace

// The recursive rule of the search as a table over (text position, mask position):
// a remaining mask of exactly "*" matches; a used-up text matches only a used-up mask;
// "*" matches here or swallows one character; "?" any one; others themselves.
bool MatchMask(const std::string& Text, const std::string& Mask) {
  std::vector<uint32_t> t = CodePoints(Text), m = CodePoints(Mask);
  const size_t n = t.size(), k = m.size();
  // row[j]: the match of text from i and mask from j, computed from the end of the text.
  std::vector<uint8_t> next(k + 1), row(k + 1);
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
        r = row[j + 1] || next[j];
      else
        r = (m[j] == '?' || m[j] == t[i]) && next[j + 1];
      row[j] = r;
    }
    std::swap(row, next);
  }
  return next[0] != 0;
}

bool MatchMaskStr(const std::string& Text, const std::string& Mask) { return MatchMask(Text, Mask); }

std::string TSearchList::TitleKey(const std::string& Line) {
  return ListLineArtist(Line) + " - " + ListLineTitle(Line) + " - " + ListLineVersion(Line) + " - " +
         MsToTimeStr(ListLineLength(Line), false);
}

void TSearchList::Add(const std::string& Line, TObject* Object) {
  std::string key = FoldNameCase(TitleKey(Line));
  auto at = std::lower_bound(FKeys.begin(), FKeys.end(), key);
  if (at != FKeys.end() && *at == key) return;
  FKeys.insert(at, key);
  FLines.AddObject(Line, Object);
}

void SearchLinesByMask(TStrings* Lines, TSearchList& Result, const std::string& Mask, TListLineTextReader Field) {
  if (!Lines || !Field || Mask == "*" || Mask == "?") return;
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string line = Lines->Strings(i);
    std::string text = Field(line);
    if (!text.empty() && MatchMask(text, Mask)) Result.Add(line, Lines->Objects(i));
  }
}

void SearchLinesByTempo(TStrings* Lines, TSearchList& Result, float From, float To) {
  if (!Lines) return;
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string line = Lines->Strings(i);
    float tempo = ListLineBPM(line);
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
      results = SearchByMask(any ? results.get() : nullptr, *mask, field);
      any = true;
    }
  } catch (...) {
  }
  int32_t use = ArchiveListIndex();
  TOutlineModel* other = use == liGroupTree ? &FSortedTree : &FGroupTree;
  const std::string& name = UsedGroupNames[sgSearchResults];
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
    NodeList(tree->Items(item))->Clear();
    ShowGroup(use, item);
  }
  return found;
}
