// The sort keys of list lines and the sorting of title lists.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "Archive.h"
#include "ArchiveTexts.h"
#include "FindSorted.h"
#include "core/MMString.h"
#include "core/MMUtils.h"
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

int32_t Cmp(uint32_t A, uint32_t B) { return A < B ? -1 : (A == B ? 0 : 1); }

// The key of column 2 or 3 taken from the precomputed fields.
const std::string* FieldKey(const TLineKeys& K, char Column) { return Column == '2' ? K.Title : K.Artist; }

// The comparison of two lines by their keys for a column, on collation keys (TLineKeys)
// and on their ranks (TRankKeys below) alike: an empty key goes last, equal keys fall
// back on the other name, the track column on the title or the artist, and every column
// ends with the version. A restarted comparison counts no key as empty: the collation
// key of even an empty text is not.
template <typename TKeys>
int32_t CompareKeys(const TKeys& A, const TKeys& B, char Column, bool Restarted = false) {
  auto ka = Restarted ? FieldKey(A, Column) : A.Key;
  auto kb = Restarted ? FieldKey(B, Column) : B.Key;
  bool ea = !Restarted && A.Empty, eb = !Restarted && B.Empty;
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

// ---------------------------------------------------------------------------------
// The sort of a whole list. The comparison above orders collation keys byte by byte;
// here every distinct text is given a rank once (equal keys, equal ranks), so the
// sort compares whole numbers and keeps no key per line. The lines are read in place
// where the list allows, and the texts are kept once each in a few large blocks.

// The distinct texts of one sort, each with a number in the order of first sight.
class TTextIds : public TTextTable {
 public:
  explicit TTextIds(size_t Lines) : TTextTable(Lines) {}
  // The rank of every text: its place among the texts' collation keys.
  std::vector<uint32_t> Ranks() const;
};

// The collation keys of texts of plain ASCII without making them. The key of such a
// text is one primary weight per character, a zero weight, then one accent weight per
// character (three bytes each); the weights are taken from the key of each character
// alone, so they are the collation's own.
struct TAsciiWeights {
  uint32_t Primary[128], Accent[128];
  // One byte per character in the order of the primary weights (equal weights, equal
  // codes; 0 is below every code): the first characters of texts packed into numbers
  // order them as their keys' primary weights do.
  uint8_t Code[128];
  bool Valid = true;

  TAsciiWeights() {
    for (int c = 0; c < 128; ++c) {
      std::string key = AnsiCompareTextKey(std::string(1, char(c)));
      auto weight = [&](size_t At) {
        return uint32_t(uint8_t(key[At])) << 16 | uint32_t(uint8_t(key[At + 1])) << 8 | uint8_t(key[At + 2]);
      };
      if (key.size() != 9 || weight(3) != 0 || weight(0) == 0) {
        Valid = false;
        return;
      }
      Primary[c] = weight(0);
      Accent[c] = weight(6);
    }
    std::vector<uint32_t> weights(Primary, Primary + 128);
    std::sort(weights.begin(), weights.end());
    weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
    for (int c = 0; c < 128; ++c)
      Code[c] = uint8_t(1 + (std::lower_bound(weights.begin(), weights.end(), Primary[c]) - weights.begin()));
  }
  // The codes of the first sixteen characters, big-endian, 0 after the text's end.
  void Prefix(std::string_view Text, uint64_t& High, uint64_t& Low) const {
    High = Low = 0;
    for (size_t i = 0; i < 16; ++i) {
      uint64_t code = i < Text.size() ? Code[uint8_t(Text[i])] : 0;
      (i < 8 ? High : Low) |= code << (8 * (7 - i % 8));
    }
  }
  static bool IsAscii(std::string_view Text) {
    for (char c : Text)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }
  // The order of a text's key and a key made by AnsiCompareTextKey, weight by weight
  // (keys are whole three-byte weights, so this is their byte order).
  int32_t Compare(std::string_view Text, const std::string& Key) const {
    const size_t n = Text.size(), weights = Key.size() / 3;
    for (size_t i = 0; i < 2 * n + 1; ++i) {
      if (i >= weights) return 1;
      uint32_t a = i < n ? Primary[uint8_t(Text[i])] : i == n ? 0 : Accent[uint8_t(Text[i - n - 1])];
      uint32_t b =
          uint32_t(uint8_t(Key[3 * i])) << 16 | uint32_t(uint8_t(Key[3 * i + 1])) << 8 | uint8_t(Key[3 * i + 2]);
      if (a != b) return a < b ? -1 : 1;
    }
    return weights > 2 * n + 1 ? -1 : 0;
  }
  // The order of two texts' keys.
  int32_t Compare(std::string_view A, std::string_view B) const {
    const size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
      uint32_t a = Primary[uint8_t(A[i])], b = Primary[uint8_t(B[i])];
      if (a != b) return a < b ? -1 : 1;
    }
    // The shorter text meets its zero weight first.
    if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
    for (size_t i = 0; i < n; ++i) {
      uint32_t a = Accent[uint8_t(A[i])], b = Accent[uint8_t(B[i])];
      if (a != b) return a < b ? -1 : 1;
    }
    return 0;
  }
};

const TAsciiWeights& AsciiWeights() {
  static const TAsciiWeights weights;
  return weights;
}

std::vector<uint32_t> TTextIds::Ranks() const {
  const TAsciiWeights& ascii = AsciiWeights();
  const size_t m = Count();
  // The texts of plain ASCII are sorted by the codes of their first characters, the
  // full comparison deciding only between equal beginnings; the others by their keys,
  // made for them alone. The two sorted runs are then merged.
  struct TPlain {
    uint64_t High, Low;
    uint32_t Id;
  };
  std::vector<TPlain> plain;
  std::vector<uint32_t> others;
  std::vector<std::string> keys;
  std::vector<uint32_t> keyOf;  // the key of a text beyond ASCII
  plain.reserve(m);
  for (size_t i = 0; i < m; ++i) {
    if (ascii.Valid && TAsciiWeights::IsAscii(Text(i))) {
      TPlain p;
      ascii.Prefix(Text(i), p.High, p.Low);
      p.Id = uint32_t(i);
      plain.push_back(p);
    } else {
      if (keyOf.empty()) keyOf.assign(m, 0);
      keyOf[i] = uint32_t(keys.size());
      keys.push_back(AnsiCompareTextKey(std::string(Text(i))));
      others.push_back(uint32_t(i));
    }
  }
  auto comparePlain = [&](const TPlain& A, const TPlain& B) -> int32_t {
    if (A.High != B.High) return A.High < B.High ? -1 : 1;
    if (A.Low != B.Low) return A.Low < B.Low ? -1 : 1;
    return ascii.Compare(Text(A.Id), Text(B.Id));
  };
  std::sort(plain.begin(), plain.end(), [&](const TPlain& A, const TPlain& B) { return comparePlain(A, B) < 0; });
  std::sort(others.begin(), others.end(), [&](uint32_t A, uint32_t B) { return keys[keyOf[A]] < keys[keyOf[B]]; });
  std::vector<uint32_t> order;
  order.reserve(m);
  size_t p = 0, o = 0;
  auto crossLess = [&](const TPlain& A, uint32_t B) { return ascii.Compare(Text(A.Id), keys[keyOf[B]]) < 0; };
  while (p < plain.size() || o < others.size()) {
    if (o == others.size() || (p < plain.size() && crossLess(plain[p], others[o])))
      order.push_back(plain[p++].Id);
    else
      order.push_back(others[o++]);
  }
  std::vector<uint8_t> plainText(m, 1);
  for (uint32_t id : others) plainText[id] = 0;
  auto compare = [&](uint32_t A, uint32_t B) -> int32_t {
    if (plainText[A] && plainText[B]) return ascii.Compare(Text(A), Text(B));
    if (plainText[A]) return ascii.Compare(Text(A), keys[keyOf[B]]);
    if (plainText[B]) return -ascii.Compare(Text(B), keys[keyOf[A]]);
    int c = keys[keyOf[A]].compare(keys[keyOf[B]]);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
  std::vector<uint32_t> ranks(m);
  uint32_t rank = 0;
  for (size_t k = 0; k < m; ++k) {
    if (k > 0 && compare(order[k - 1], order[k]) != 0) ++rank;
    ranks[order[k]] = rank;
  }
  return ranks;
}

// The keys of one line as numbers: text ids while the lines are read, ranks after.
struct TRankKeys {
  uint32_t Key = 0, Title = 0, Artist = 0, Version = 0;
  int32_t Index = 0;  // the line's place before the sort
  bool Empty = true;
  bool NoTrack = false;
  bool Names = false;  // Title and Artist are set
};

// Same: the line's keys for another column, whose version, title and artist ids serve
// again.
TRankKeys MakeRankKeys(const std::string& Line, char Column, TTextIds& Ids, std::string& Scratch,
                       const TRankKeys* Same = nullptr) {
  TRankKeys k;
  std::string_view version = TrimListText(ListLineFieldView(Line, 3));
  k.Version = Same ? Same->Version : Ids.Id(version);
  std::string_view title, artist;
  if (Column == '2' || Column == '3' || Column == '`') {
    title = TrimListText(ListLineFieldView(Line, 2));
    artist = ListLineFieldView(Line, 1);
    k.Names = true;
    k.Title = Same && Same->Names ? Same->Title : Ids.Id(title);
    k.Artist = Same && Same->Names ? Same->Artist : Ids.Id(artist);
  }
  std::string_view key;
  uint32_t id = ~0u;  // the key's id when it is one of the above
  switch (Column) {
    case '2': key = title, id = k.Title; break;
    case '3': key = artist, id = k.Artist; break;
    case '4': key = TrimListText(ListLineFieldView(Line, 4)); break;
    case '5': key = version, id = k.Version; break;
    case '7': key = TrimListText(ListLineFieldView(Line, 8)); break;
    case '9': key = TrimListText(ListLineFieldView(Line, 7)); break;
    case 'a': key = TrimListText(ListLineFieldView(Line, 6)); break;
    default: Scratch = ListSortKey(Line, Column); key = Scratch;
  }
  k.Empty = key.empty();
  k.NoTrack = Column == '`' && key == NoTrackKey;
  k.Key = id != ~0u ? id : Ids.Id(key);
  return k;
}

uint32_t FieldKey(const TRankKeys& K, char Column) { return Column == '2' ? K.Title : K.Artist; }

// The keys of every line of the list for each column given, in the list's order, with
// ranks in place of ids; the columns share one table of texts.
std::vector<std::vector<TRankKeys>> RankKeys(TStringList* List, std::string_view Columns) {
  const int32_t n = List->Count();
  TTextIds ids(static_cast<size_t>(n));
  std::vector<std::vector<TRankKeys>> keys(Columns.size());
  for (auto& column : keys) column.resize(static_cast<size_t>(n));
  TLineReader read(List);
  std::string scratch;
  for (int32_t i = 0; i < n; ++i) {
    read.Prefetch(i + 8);
    const std::string& line = read(i);
    for (size_t c = 0; c < Columns.size(); ++c) {
      keys[c][size_t(i)] = MakeRankKeys(line, Columns[c], ids, scratch, c > 0 ? &keys[0][size_t(i)] : nullptr);
      keys[c][size_t(i)].Index = i;
    }
  }
  std::vector<uint32_t> ranks = ids.Ranks();
  for (auto& column : keys)
    for (TRankKeys& k : column) {
      k.Key = ranks[k.Key];
      k.Title = ranks[k.Title];
      k.Artist = ranks[k.Artist];
      k.Version = ranks[k.Version];
    }
  return keys;
}

std::vector<TRankKeys> RankKeys(TStringList* List, char Column) {
  return std::move(RankKeys(List, std::string_view(&Column, 1)).front());
}

// Puts the list's lines in the order given: position k receives the line now at
// Order[k].
void ApplyOrder(TStringList* List, const std::vector<int32_t>& Order) {
  const size_t n = Order.size();
  List->BeginUpdate();
  if (auto* titles = dynamic_cast<TTitleList*>(List)) {
    titles->Reorder(Order);
  } else {
    // Exchanges, which move no text.
    std::vector<int32_t> where(n), who(n);  // where a line is now; which line a position holds
    std::iota(where.begin(), where.end(), 0);
    std::iota(who.begin(), who.end(), 0);
    for (size_t k = 0; k < n; ++k) {
      int32_t line = Order[k], from = where[size_t(line)];
      if (size_t(from) == k) continue;
      List->Exchange(int32_t(k), from);
      int32_t displaced = who[k];
      where[size_t(displaced)] = from;
      who[size_t(from)] = displaced;
      who[k] = line;
      where[size_t(line)] = int32_t(k);
    }
  }
  List->EndUpdate();
}

// The keys sorted (stable), in sorted order.
std::vector<TRankKeys> SortedKeys(TStringList* List, char ColumnId) {
  std::vector<TRankKeys> keys = RankKeys(List, ColumnId);
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const TRankKeys& a, const TRankKeys& b) { return CompareKeys(a, b, ColumnId) < 0; });
  return keys;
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

std::vector<std::vector<int32_t>> SortedOrders(TStringList* List, std::string_view ColumnIds) {
  std::vector<std::vector<int32_t>> orders(ColumnIds.size());
  if (!List) return orders;
  std::vector<std::vector<TRankKeys>> keys;
  if (List->Count() >= 2) keys = RankKeys(List, ColumnIds);
  for (size_t c = 0; c < ColumnIds.size(); ++c) {
    std::vector<int32_t>& order = orders[c];
    if (List->Count() < 2 || ColumnIds[c] == '_') {
      order.resize(size_t(List->Count()));
      std::iota(order.begin(), order.end(), 0);
      continue;
    }
    std::vector<TRankKeys>& k = keys[c];
    const char column = ColumnIds[c];
    std::stable_sort(k.begin(), k.end(),
                     [&](const TRankKeys& a, const TRankKeys& b) { return CompareKeys(a, b, column) < 0; });
    order.reserve(k.size());
    for (const TRankKeys& key : k) order.push_back(key.Index);
    k = std::vector<TRankKeys>();
  }
  return orders;
}

std::vector<int32_t> SortedOrder(TStringList* List, char ColumnId) {
  std::vector<int32_t> order;
  if (!List) return order;
  if (List->Count() < 2 || ColumnId == '_') {
    order.resize(size_t(List->Count()));
    std::iota(order.begin(), order.end(), 0);
    return order;
  }
  std::vector<TRankKeys> keys = SortedKeys(List, ColumnId);
  order.reserve(keys.size());
  for (const TRankKeys& k : keys) order.push_back(k.Index);
  return order;
}

void SortList(TStringList* List, char ColumnId) {
  if (!List || List->Count() < 2 || ColumnId == '_') return;
  ApplyOrder(List, SortedOrder(List, ColumnId));
}

void SortUniqueList(TStringList* List, char ColumnId) {
  if (!List || List->Count() < 2) return;
  // Without a sort column the lines keep their order and each is still compared with
  // the line kept before it.
  std::vector<TRankKeys> keys = ColumnId == '_' ? RankKeys(List, ColumnId) : SortedKeys(List, ColumnId);
  std::vector<int32_t> order;
  order.reserve(keys.size());
  const TRankKeys* previous = nullptr;
  for (const TRankKeys& k : keys) {
    if (previous && CompareKeys(*previous, k, ColumnId) == 0) continue;
    order.push_back(k.Index);
    previous = &k;
  }
  if (order.size() == keys.size()) {
    ApplyOrder(List, order);
    return;
  }
  std::vector<std::pair<std::string, TObject*>> kept;
  kept.reserve(order.size());
  TLineReader read(List);
  for (int32_t index : order) kept.emplace_back(read(index), List->Objects(index));
  List->BeginUpdate();
  List->Clear();
  auto* titles = dynamic_cast<TTitleList*>(List);
  for (auto& [line, object] : kept) {
    if (titles)
      titles->AddLine(std::move(line), object);
    else
      List->AddObject(line, object);
  }
  List->EndUpdate();
}

int32_t FindSortedLine(TStringList* List, const std::string& Line, char ColumnId, bool& Found) {
  TKeyPool pool;
  TLineKeys key = MakeKeys(Line, ColumnId, pool);
  return FindSorted(
      List ? List->Count() : 0,
      [&](int32_t mid) { return CompareKeys(MakeKeys(List->Strings(mid), ColumnId, pool), key, ColumnId); }, Found);
}
