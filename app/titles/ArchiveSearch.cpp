// The archive search: wildcard masks and tempo ranges over every group of the archive.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Archive.h"
#include "Global.h"
#include "core/MMString.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Paths.h"

namespace {

// How many lines ahead a search loop asks for the line it reads.
constexpr int32_t PrefetchDistance = 8;

std::vector<uint32_t> CodePoints(std::string_view Text) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (pos < Text.size()) out.push_back(DecodeUtf8(Text, pos));
  return out;
}

bool IsAscii(std::string_view Text) {
  for (char c : Text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Whether the piece matches the text at the position ("?" matches any one character).
template <class TChars>
bool PieceAt(const std::vector<uint32_t>& Piece, const TChars& Text, size_t At) {
  for (size_t k = 0; k < Piece.size(); ++k)
    if (Piece[k] != '?' && Piece[k] != uint32_t(Text[At + k])) return false;
  return true;
}

// The first position in From..Last at which the piece matches, or npos.
template <class TChars>
size_t FindPiece(const std::vector<uint32_t>& Piece, const TChars& Text, size_t From, size_t Last) {
  for (size_t at = From; at <= Last; ++at) {
    if (Piece[0] != '?' && Piece[0] != uint32_t(Text[at])) continue;
    if (PieceAt(Piece, Text, at)) return at;
  }
  return std::string::npos;
}

// The field and trimming of the list-line readers, so that the search reads the field
// where it stands in the line; 0 for a reader it does not know.
int32_t ReaderField(TListLineTextReader Field, bool& Trim) {
  Trim = true;
  if (Field == ListLineArtist) {
    Trim = false;
    return 1;
  }
  const TListLineTextReader trimmed[] = {ListLineTitle,   ListLineVersion, ListLineAlbum,   ListLineYear,
                                         ListLineComment, ListLineGenre,   ListLineFileType};
  for (int32_t i = 0; i < int32_t(std::size(trimmed)); ++i)
    if (Field == trimmed[i]) return i + 2;
  if (Field == ListLineMediaLabel) return 28;
  return 0;
}

// The tempo of a line (ListLineBPM), each distinct tempo text converted once: the
// texts are short and few (a tempo is written with one decimal or as the system's
// 15-digit form), so a table of slots indexed by a hash of the text keeps them.
class TTempoCache {
 public:
  float Tempo(const std::string& Line) {
    std::string_view text = TrimListText(ListLineFieldView(Line, 9));
    if (text.size() > sizeof(TSlot::Text)) return ReadTempoText(std::string(text));
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, text.data(), std::min<size_t>(text.size(), 8));
    if (text.size() > 8) std::memcpy(&tail, text.data() + 8, std::min<size_t>(text.size() - 8, 8));
    if (text.size() > 16) tail ^= uint64_t(static_cast<unsigned char>(text[16])) << 8 * (text.size() - 16);
    uint64_t hash = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ text.size();
    TSlot& slot = FSlots[(hash ^ hash >> 29) % FSlots.size()];
    if (slot.Length != text.size() + 1 || std::memcmp(slot.Text, text.data(), text.size()) != 0) {
      slot.Length = uint8_t(text.size() + 1);
      std::memcpy(slot.Text, text.data(), text.size());
      slot.Tempo = ReadTempoText(std::string(text));
    }
    return slot.Tempo;
  }

 private:
  struct TSlot {
    uint8_t Length = 0;  // the text's length + 1; 0 while the slot is empty
    char Text[23];
    float Tempo;
  };
  std::vector<TSlot> FSlots = std::vector<TSlot>(4096);
};

void SearchLinesByTempo(TStrings* Lines, TSearchList& Result, float From, float To, TTempoCache& Cache) {
  if (!Lines) return;
  TLineReader read(Lines);
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    read.Prefetch(i + PrefetchDistance, 256);  // the tempo stands far into the line
    const std::string& line = read(i);
    float tempo = Cache.Tempo(line);
    if (tempo != 0 && ((To != 0 && From <= tempo && tempo <= To) || tempo == From)) Result.Add(line, Lines->Objects(i));
  }
}

// As SearchLinesByTempo, through the list's order of its tempos: only the lines in the range
// are read, in the list's order.
void SearchTempoOrder(TTitleList* Lines, TSearchList& Result, float From, float To, TTempoCache& Cache) {
  const auto& order = Lines->TempoOrder([&](const std::string& Line) { return Cache.Tempo(Line); });
  // A range that ends below its start holds only its start.
  const float last = To != 0 ? std::max(From, To) : From;
  auto at = std::lower_bound(order.begin(), order.end(), std::make_pair(From, INT32_MIN));
  std::vector<int32_t> lines;
  for (; at != order.end() && at->first <= last; ++at) {
    const float tempo = at->first;
    if (tempo != 0 && ((To != 0 && From <= tempo && tempo <= To) || tempo == From)) lines.push_back(at->second);
  }
  std::sort(lines.begin(), lines.end());
  for (int32_t i : lines) Result.Add(Lines->Line(i), Lines->Objects(i));
}

// "m:ss" of a length below an hour, as MsToTimeStr writes it without milliseconds.
void AppendLength(std::string& Out, int32_t Ms) {
  if (Ms < 0 || Ms >= 3600000) {
    Out += MsToTimeStr(Ms, false);
    return;
  }
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, Ms / 60000).ptr;
  int32_t seconds = Ms / 1000 % 60;
  *end++ = ':';
  *end++ = char('0' + seconds / 10);
  *end++ = char('0' + seconds % 10);
  Out.append(buffer, end);
}

// The field after the given one: from its closing "|" to the next; empty past the end.
std::string_view NextField(std::string_view Line, std::string_view Field) {
  if (Field.data() == nullptr) return {};
  size_t start = size_t(Field.data() + Field.size() - Line.data()) + 1;
  if (start >= Line.size()) return {};
  size_t close = Line.find('|', start);
  return close == std::string_view::npos ? std::string_view() : Line.substr(start, close - start);
}

void AppendTitleKey(std::string& Out, const std::string& Line) {
  std::string_view artist = ListLineFieldView(Line, 1);
  std::string_view title = NextField(Line, artist);
  std::string_view version = NextField(Line, title);
  Out.append(artist);
  Out += " - ";
  Out.append(TrimListText(title));
  Out += " - ";
  Out.append(TrimListText(version));
  Out += " - ";
  AppendLength(Out, ListLineLength(Line));
}

}  // namespace

TMaskMatcher::TMaskMatcher(const std::string& Mask) {
  std::vector<uint32_t> m = CodePoints(Mask);
  // A trailing run of two or more stars needs one character at least: "*" matches
  // only as the whole rest of the mask, so the run ends as "?*".
  size_t run = 0;
  while (run < m.size() && m[m.size() - 1 - run] == '*') ++run;
  if (run >= 2) {
    m.resize(m.size() - run);
    m.push_back('?');
    m.push_back('*');
  }
  FPieces.emplace_back();
  for (size_t j = 0; j < m.size(); ++j) {
    if (m[j] != '*') {
      FPieces.back().push_back(m[j]);
    } else if (j == 0 || m[j - 1] != '*') {  // a run of stars in between acts as one
      FStar = true;
      FPieces.emplace_back();
    }
  }
}

template <class TChars>
bool TMaskMatcher::MatchChars(const TChars& Text, size_t Length) const {
  const std::vector<uint32_t>& first = FPieces.front();
  if (!FStar) return Length == first.size() && PieceAt(first, Text, 0);
  const std::vector<uint32_t>& last = FPieces.back();
  if (Length < first.size() + last.size()) return false;
  if (!PieceAt(first, Text, 0) || !PieceAt(last, Text, Length - last.size())) return false;
  size_t pos = first.size(), end = Length - last.size();
  for (size_t p = 1; p + 1 < FPieces.size(); ++p) {
    const std::vector<uint32_t>& piece = FPieces[p];
    if (piece.empty()) continue;
    if (end - pos < piece.size()) return false;
    size_t at = FindPiece(piece, Text, pos, end - piece.size());
    if (at == std::string::npos) return false;
    pos = at + piece.size();
  }
  return true;
}

std::string TMaskMatcher::PlainPiece() const {
  std::string best, run;
  for (const std::vector<uint32_t>& piece : FPieces) {
    for (size_t k = 0; k <= piece.size(); ++k) {
      if (k < piece.size() && piece[k] != '?' && piece[k] != 0 && piece[k] < 0x80) {
        run += char(piece[k]);
        continue;
      }
      if (run.size() > best.size()) best = run;
      run.clear();
    }
  }
  return best;
}

// ASCII text is matched byte by byte; other text by its characters, so that "?" takes
// one character however many bytes it has.
bool TMaskMatcher::Matches(std::string_view Text) const {
  if (IsAscii(Text)) return MatchChars(reinterpret_cast<const unsigned char*>(Text.data()), Text.size());
  FText.clear();
  size_t pos = 0;
  while (pos < Text.size()) FText.push_back(DecodeUtf8(Text, pos));
  return MatchChars(FText.data(), FText.size());
}

bool MatchMask(const std::string& Text, const std::string& Mask) { return TMaskMatcher(Mask).Matches(Text); }

bool MatchMaskStr(const std::string& Text, const std::string& Mask) { return MatchMask(Text, Mask); }

TSearchList::TSearchList() : FLines(std::make_unique<TTitleList>()), FKeys(std::make_unique<TTextTable>()) {}

void TSearchList::Add(const std::string& Line, TObject* Object) {
  FKey.clear();
  AppendTitleKey(FKey, Line);
  if (IsAscii(FKey)) {
    for (char& c : FKey)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  } else {
    FKey = FoldNameCase(FKey);
  }
  bool added;
  FKeys->Id(FKey, added);
  if (!added) return;
  FLines->AddObject(Line, Object);
}

std::unique_ptr<TStringList> TSearchList::ReleaseLines() {
  std::unique_ptr<TStringList> lines = std::move(FLines);
  FLines = std::make_unique<TTitleList>();
  FKeys = std::make_unique<TTextTable>();
  return lines;
}

void SearchLinesByMask(TStrings* Lines, TSearchList& Result, const std::string& Mask, TListLineTextReader Field) {
  if (!Lines || !Field || Mask == "*" || Mask == "?") return;
  TMaskMatcher matcher(Mask);
  bool trim;
  const int32_t field = ReaderField(Field, trim);
  std::string text;
  TLineReader read(Lines);
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    read.Prefetch(i + PrefetchDistance, field && field < 9 ? 128 : 192);
    const std::string& line = read(i);
    std::string_view view;
    if (field) {
      view = ListLineFieldView(line, field);
      if (trim) view = TrimListText(view);
    } else {
      text = Field(line);
      view = text;
    }
    if (!view.empty() && matcher.Matches(view)) Result.Add(line, Lines->Objects(i));
  }
}

namespace {

// The mask's letters before its first wildcard, when they are plain ASCII (a line's
// field then matches them exactly where its bytes begin with them); empty otherwise.
std::string_view AsciiHead(const std::string& Mask) {
  std::string_view head(Mask);
  head = head.substr(0, head.find_first_of("*?"));
  return IsAscii(head) ? head : std::string_view();
}

// As SearchLinesByMask, through the list's order of the field: only the lines whose
// field begins with the mask's head are read, in the list's order.
void SearchFieldOrder(TTitleList* Lines, TSearchList& Result, const std::string& Mask, std::string_view Head,
                      int32_t Field, bool Trim) {
  const std::vector<int32_t>& order = Lines->FieldOrder(Field, Trim);
  // The texts read side by side: the lines themselves lie apart in memory.
  const TTitleList::TFieldTexts& texts = Lines->FieldTexts(Field, Trim);
  auto text = [&](int32_t Index) { return texts.View(Index); };
  auto from = std::lower_bound(order.begin(), order.end(), Head,
                               [&](int32_t Index, std::string_view Key) { return text(Index) < Key; });
  std::vector<int32_t> lines;
  for (auto at = from; at != order.end() && text(*at).substr(0, Head.size()) == Head; ++at) lines.push_back(*at);
  std::sort(lines.begin(), lines.end());
  TMaskMatcher matcher(Mask);
  for (int32_t i : lines) {
    std::string_view view = text(i);
    if (!view.empty() && matcher.Matches(view)) Result.Add(Lines->Line(i), Lines->Objects(i));
  }
}

// As SearchLinesByMask, through the list's texts of the field side by side: only the lines
// whose text holds the mask's plain letters are matched (every line when it has none), in
// the list's order.
void SearchFieldTexts(TTitleList* Lines, TSearchList& Result, const std::string& Mask, int32_t Field, bool Trim) {
  const TTitleList::TFieldTexts& texts = Lines->FieldTexts(Field, Trim);
  TMaskMatcher matcher(Mask);
  auto match = [&](int32_t Index) {
    std::string_view view = texts.View(Index);
    if (!view.empty() && matcher.Matches(view)) Result.Add(Lines->Line(Index), Lines->Objects(Index));
  };
  const std::string piece = matcher.PlainPiece();
  const int32_t n = Lines->Count();
  if (piece.empty()) {
    for (int32_t i = 0; i < n; ++i) match(i);
    return;
  }
  const std::string_view all(texts.Text);
  for (size_t at = all.find(piece); at != std::string_view::npos;) {
    const auto next = std::upper_bound(texts.Starts.begin(), texts.Starts.end(), uint32_t(at));
    const int32_t index = int32_t(next - texts.Starts.begin()) - 1;
    match(index);
    at = all.find(piece, *next);
  }
}

}  // namespace

std::unique_ptr<TStringList> TArchive::SearchByMask(TStringList* Current, const std::string& Mask,
                                                    TListLineTextReader Field) {
  TSearchList found;
  std::string mask = UpperCaseUmlaut(Mask);
  if (Current) {
    SearchLinesByMask(Current, found, mask, Field);
  } else {
    // The archive's lists keep an order of the field between searches, and its texts side
    // by side for a mask that begins with a wildcard.
    bool trim;
    const int32_t field = ReaderField(Field, trim);
    const std::string_view head = AsciiHead(mask);
    int32_t n = FGroupTree.ItemCount();
    for (int32_t i = 1; i <= n; ++i) {
      TStringList* lines = NodeList(FGroupTree.Items(i));
      auto* titles = dynamic_cast<TTitleList*>(lines);
      if (titles && field && !head.empty() && mask != "*" && mask != "?")
        SearchFieldOrder(titles, found, mask, head, field, trim);
      else if (titles && field && mask != "*" && mask != "?")
        SearchFieldTexts(titles, found, mask, field, trim);
      else
        SearchLinesByMask(lines, found, mask, Field);
    }
  }
  return found.ReleaseLines();
}

std::unique_ptr<TStringList> TArchive::SearchByTempo(TStringList* Current, float From, float To) {
  TSearchList found;
  TTempoCache cache;
  if (Current) {
    SearchLinesByTempo(Current, found, From, To, cache);
  } else {
    // The archive's lists keep an order of their tempos between searches.
    int32_t n = FGroupTree.ItemCount();
    for (int32_t i = 1; i <= n; ++i) {
      TStringList* lines = NodeList(FGroupTree.Items(i));
      if (auto* titles = dynamic_cast<TTitleList*>(lines))
        SearchTempoOrder(titles, found, From, To, cache);
      else
        SearchLinesByTempo(lines, found, From, To, cache);
    }
  }
  return found.ReleaseLines();
}

bool TArchive::ArchiveSearch(const TSearchCriteria& Criteria) {
  std::unique_ptr<TStringList> results;
  bool any = false;
  try {
    if (!Criteria.TempoFrom.empty()) {
      TFormatSettings dot;
      long double from = 0, to = 0;
      if (TryStrToFloat(Criteria.TempoFrom, from, dot) &&
          (Criteria.TempoTo.empty() || TryStrToFloat(Criteria.TempoTo, to, dot)) && (from != 0 || to != 0)) {
        results = SearchByTempo(nullptr, float(from), float(to));
        any = true;
      }
    }
    const std::pair<const std::string*, TListLineTextReader> masks[] = {
        {&Criteria.Title, ListLineTitle},    {&Criteria.Artist, ListLineArtist}, {&Criteria.Version, ListLineVersion},
        {&Criteria.Album, ListLineAlbum},    {&Criteria.Year, ListLineYear},     {&Criteria.Genre, ListLineGenre},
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
  if (int32_t item = other->GetTextItem(name))
    RemoveNode(use == liGroupTree ? liSortedTree : liGroupTree, other->Items(item), false, false);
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
