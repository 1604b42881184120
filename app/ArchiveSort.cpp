// The sort keys of list lines and the sorting of title lists.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "Archive.h"
#include "MMString.h"
#include "MMUtils.h"
#include "rtl/SysUtils.h"

namespace {

const char* const NoTrackKey = "2147483647";

const std::string NoKey;

// The collation keys of the texts of one sort, each distinct text's made once and
// shared by its lines (titles, albums, genres and versions repeat).
class TKeyPool {
 public:
  const std::string* Key(const std::string& Text) {
    auto it = FKeys.find(Text);
    if (it == FKeys.end()) it = FKeys.emplace(Text, AnsiCompareTextKey(Text)).first;
    return &it->second;
  }

 private:
  std::unordered_map<std::string, std::string> FKeys;
};

// The keys of one line for one column, as collation keys compared byte by byte.
struct TLineKeys {
  const std::string* Key = &NoKey;
  bool Empty = true;
  bool NoTrack = false;
  const std::string *Title = &NoKey, *Artist = &NoKey, *Version = &NoKey;
};

// Only the keys the column compares are made: for the title column the title is the
// key and the artist breaks ties, for the artist column the other way round, the track
// column falls back on both; every column ends with the version.
TLineKeys MakeKeys(const std::string& Line, char Column, TKeyPool& Pool) {
  TLineKeys k;
  k.Version = Pool.Key(ListLineVersion(Line));
  if (Column == '2' || Column == '3') {
    std::string title = ListLineTitle(Line), artist = ListLineArtist(Line);
    k.Empty = (Column == '2' ? title : artist).empty();
    k.Key = Pool.Key(Column == '2' ? title : artist);
    (Column == '2' ? k.Artist : k.Title) = Pool.Key(Column == '2' ? artist : title);
    return k;
  }
  if (Column == '`') {
    k.Title = Pool.Key(ListLineTitle(Line));
    k.Artist = Pool.Key(ListLineArtist(Line));
  }
  std::string key = ListSortKey(Line, Column);
  k.Empty = key.empty();
  k.NoTrack = Column == '`' && key == NoTrackKey;
  k.Key = Pool.Key(key);
  return k;
}

int32_t Cmp(const std::string* A, const std::string* B) {
  if (A == B) return 0;
  int c = A->compare(*B);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

// The key of column 2 or 3 taken from the precomputed fields.
const std::string* FieldKey(const TLineKeys& K, char Column) { return Column == '2' ? K.Title : K.Artist; }

int32_t CompareKeys(const TLineKeys& A, const TLineKeys& B, char Column, bool Restarted = false) {
  const std::string* ka = Restarted ? FieldKey(A, Column) : A.Key;
  const std::string* kb = Restarted ? FieldKey(B, Column) : B.Key;
  bool ea = Restarted ? ka->empty() : A.Empty, eb = Restarted ? kb->empty() : B.Empty;
  if (ea != eb) return ea ? 1 : -1;
  int32_t c = Cmp(ka, kb);
  if (c == 0) {
    int32_t r = 0;
    if (Column == '3')
      r = Cmp(A.Title, B.Title);
    else if (Column == '2')
      r = Cmp(A.Artist, B.Artist);
    else if (Column == '`' && A.NoTrack)
      return CompareKeys(A, B, '3', true);
    else if (Column == '`' && Cmp(A.Artist, B.Artist) == 0)
      return CompareKeys(A, B, '2', true);
    if (r) return r;
    return Cmp(A.Version, B.Version);
  }
  return c;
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
  TKeyPool pool;
  int32_t r = CompareKeys(MakeKeys(A, ColumnId, pool), MakeKeys(B, ColumnId, pool), ColumnId);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void SortList(TStringList* List, char ColumnId) {
  if (!List || List->Count() < 2 || ColumnId == '_') return;
  const size_t n = size_t(List->Count());
  TKeyPool pool;
  std::vector<TLineKeys> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = MakeKeys(List->Strings(int32_t(i)), ColumnId, pool);
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return CompareKeys(keys[size_t(a)], keys[size_t(b)], ColumnId) < 0; });
  keys.clear();
  keys.shrink_to_fit();
  // The lines are put in order by exchanges, which move no text: position k receives
  // the line first at order[k].
  std::vector<int32_t> where(n), who(n);  // where a line is now; which line a position holds
  std::iota(where.begin(), where.end(), 0);
  std::iota(who.begin(), who.end(), 0);
  List->BeginUpdate();
  for (size_t k = 0; k < n; ++k) {
    int32_t line = order[k], from = where[size_t(line)];
    if (size_t(from) == k) continue;
    List->Exchange(int32_t(k), from);
    int32_t displaced = who[k];
    where[size_t(displaced)] = from;
    who[size_t(from)] = displaced;
    who[k] = line;
    where[size_t(line)] = int32_t(k);
  }
  List->EndUpdate();
}

void SortUniqueList(TStringList* List, char ColumnId) {
  if (!List || List->Count() < 2) return;
  SortList(List, ColumnId);
  std::vector<std::pair<std::string, TObject*>> kept;
  TKeyPool pool;
  TLineKeys previous;
  for (int32_t i = 0; i < List->Count(); ++i) {
    std::string line = List->Strings(i);
    TLineKeys keys = MakeKeys(line, ColumnId, pool);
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
  TKeyPool pool;
  TLineKeys key = MakeKeys(Line, ColumnId, pool);
  int32_t lo = 0, hi = List ? List->Count() : 0;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    int32_t c = CompareKeys(MakeKeys(List->Strings(mid), ColumnId, pool), key, ColumnId);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) Found = true;
      hi = mid;
    }
  }
  return lo;
}
