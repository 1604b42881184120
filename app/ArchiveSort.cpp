// The sort keys of list lines and the sorting of title lists.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "Archive.h"
#include "MMString.h"
#include "MMUtils.h"
#include "rtl/SysUtils.h"

namespace {

const char* const NoTrackKey = "2147483647";

// The keys of one line for one column, as collation keys compared byte by byte.
struct TLineKeys {
  std::string Key;
  bool Empty = true;
  bool NoTrack = false;
  std::string Title, Artist, Version;
};

TLineKeys MakeKeys(const std::string& Line, char Column) {
  TLineKeys k;
  k.Title = AnsiCompareTextKey(ListLineTitle(Line));
  k.Artist = AnsiCompareTextKey(ListLineArtist(Line));
  k.Version = AnsiCompareTextKey(ListLineVersion(Line));
  if (Column == '2' || Column == '3') {
    k.Key = Column == '2' ? k.Title : k.Artist;
    k.Empty = Column == '2' ? ListLineTitle(Line).empty() : ListLineArtist(Line).empty();
    return k;
  }
  std::string key = ListSortKey(Line, Column);
  k.Empty = key.empty();
  k.NoTrack = Column == '`' && key == NoTrackKey;
  k.Key = AnsiCompareTextKey(key);
  return k;
}

int32_t Cmp(const std::string& A, const std::string& B) { return A < B ? -1 : (A == B ? 0 : 1); }

// The key of column 2 or 3 taken from the precomputed fields.
const std::string& FieldKey(const TLineKeys& K, char Column) { return Column == '2' ? K.Title : K.Artist; }

int32_t CompareKeys(const TLineKeys& A, const TLineKeys& B, char Column, bool Restarted = false) {
  const std::string& ka = Restarted ? FieldKey(A, Column) : A.Key;
  const std::string& kb = Restarted ? FieldKey(B, Column) : B.Key;
  bool ea = Restarted ? ka.empty() : A.Empty, eb = Restarted ? kb.empty() : B.Empty;
  if (ea != eb) return ea ? 1 : -1;
  if (ka == kb) {
    int32_t r = 0;
    if (Column == '3')
      r = Cmp(A.Title, B.Title);
    else if (Column == '2')
      r = Cmp(A.Artist, B.Artist);
    else if (Column == '`' && A.NoTrack)
      return CompareKeys(A, B, '3', true);
    else if (Column == '`' && A.Artist == B.Artist)
      return CompareKeys(A, B, '2', true);
    if (r) return r;
    return Cmp(A.Version, B.Version);
  }
  return Cmp(ka, kb);
}

}  // namespace

std::string ListSortKey(const std::string& Line, char ColumnId) {
  switch (ColumnId) {
    case '2': return ListLineTitle(Line);
    case '3': return ListLineArtist(Line);
    case '4': return ListLineAlbum(Line);
    case '5': return ListLineVersion(Line);
    case '6': {
      std::string year = ListLineYear(Line);
      return year == "0" || year == "0000" ? std::string() : year;
    }
    case '7': return ListLineFileType(Line);
    case '8':
      // The time padded, so that 10:05 sorts after 9:59 as times do.
      return PadLeft(MsToTimeStr(ListLineLength(Line), false), U'0', 8);
    case '9': return ListLineGenre(Line);
    case '`': {
      int32_t track = ListLineTrack(Line);
      return track < 0 ? std::string(NoTrackKey) : Format("%4.d", {TVarRec(track)});
    }
    case 'a': return ListLineComment(Line);
    case 'b': {
      float bpm = ListLineBPM(Line);
      int64_t rounded = std::isfinite(bpm) && std::fabs(bpm) < 1e9f ? Round(bpm) : 0;
      return rounded == 0 ? std::string() : PadLeft(IntToStr(rounded), U'0', 3);
    }
    default: return std::string();
  }
}

int32_t CompareListLines(const std::string& A, const std::string& B, char ColumnId) {
  int32_t r = CompareKeys(MakeKeys(A, ColumnId), MakeKeys(B, ColumnId), ColumnId);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void SortList(TStringList* List, char ColumnId) {
  if (!List || List->Count() < 2 || ColumnId == '_') return;
  const int32_t n = List->Count();
  std::vector<std::string> lines(static_cast<size_t>(n));
  std::vector<TObject*> objects(static_cast<size_t>(n));
  std::vector<TLineKeys> keys(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    lines[size_t(i)] = List->Strings(i);
    objects[size_t(i)] = List->Objects(i);
    keys[size_t(i)] = MakeKeys(lines[size_t(i)], ColumnId);
  }
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return CompareKeys(keys[size_t(a)], keys[size_t(b)], ColumnId) < 0; });
  List->BeginUpdate();
  List->Clear();
  for (int32_t i : order) List->AddObject(std::move(lines[size_t(i)]), objects[size_t(i)]);
  List->EndUpdate();
}

void SortUniqueList(TStringList* List, char ColumnId) {
  if (!List || List->Count() < 2) return;
  SortList(List, ColumnId);
  std::vector<std::pair<std::string, TObject*>> kept;
  TLineKeys previous;
  for (int32_t i = 0; i < List->Count(); ++i) {
    std::string line = List->Strings(i);
    TLineKeys keys = MakeKeys(line, ColumnId);
    if (!kept.empty() && CompareKeys(previous, keys, ColumnId) == 0) continue;
    kept.emplace_back(std::move(line), List->Objects(i));
    previous = std::move(keys);
  }
  if (kept.size() == size_t(List->Count())) return;
  List->BeginUpdate();
  List->Clear();
  for (auto& [line, object] : kept) List->AddObject(line, object);
  List->EndUpdate();
}

int32_t FindSortedLine(TStringList* List, const std::string& Line, char ColumnId, bool& Found) {
  Found = false;
  TLineKeys key = MakeKeys(Line, ColumnId);
  int32_t lo = 0, hi = List ? List->Count() : 0;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    int32_t c = CompareKeys(MakeKeys(List->Strings(mid), ColumnId), key, ColumnId);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) Found = true;
      hi = mid;
    }
  }
  return lo;
}
