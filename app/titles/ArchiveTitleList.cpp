// The title list: a string list whose texts live in its own storage.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Archive.h"

// Opens the list's update bracket for one change: the change is reported once, when
// both the string list's entry and the text are in place. The field orders no longer
// hold.
class TTitleList::TChange {
 public:
  // CustomSort and AddStrings hold one of these around calls that open their own, so brackets
  // nest. FTempoOrdered is a flag of its own because an empty tempo order can also be a finished
  // one, when no line has a tempo.
  explicit TChange(TTitleList* List) : FList(List) {
    FList->BeginUpdate();
    FList->FFieldOrders.clear();
    FList->FFieldTexts.clear();
    FList->FTempoOrder.clear();
    FList->FTempoOrdered = false;
  }
  // Closing the bracket here covers early returns and exceptions from the string list too.
  ~TChange() { FList->EndUpdate(); }
  TChange(const TChange&) = delete;
  TChange& operator=(const TChange&) = delete;

 private:
  TTitleList* FList;
};

int32_t TTitleList::AddLine(std::string&& S, TObject* AObject) {
  // In a sorted list the text decides the place, so S goes the ordinary way and isn't moved from.
  if (Sorted()) return AddObject(S, AObject);
  TChange change(this);
  int32_t index = int32_t(FLines.size());
  // The string list's entry holds only an empty text; entry i and FLines[i] belong together, so
  // both must grow, shrink and move in step.
  TStringList::InsertItem(index, std::string(), AObject);
  FLines.push_back(std::move(S));
  return index;
}

void TTitleList::InsertItem(int32_t Index, const std::string& S, TObject* AObject) {
  TChange change(this);
  TStringList::InsertItem(Index, std::string(), AObject);
  FLines.insert(FLines.begin() + Index, S);
}

void TTitleList::Put(int32_t Index, const std::string& S) {
  TChange change(this);
  TStringList::Put(Index, std::string());  // checks the index and the sorted state
  FLines[size_t(Index)] = S;
}

void TTitleList::AddStrings(TStrings* Strings) {
  auto* titles = dynamic_cast<TTitleList*>(Strings);
  if (!titles || titles == this) {
    TStringList::AddStrings(Strings);
    return;
  }
  TChange change(this);
  // With room for 100, 90 lines present and 20 to come, 110 is too many and the room becomes
  // max(110, 200) = 200.
  int32_t n = titles->Count();
  // Room grows by doubling, so that lists added one after another move the lines
  // already there only a few times.
  if (!Sorted() && Count() + n > Capacity()) SetCapacity(std::max(Count() + n, 2 * Capacity()));
  for (int32_t i = 0; i < n; ++i) AddObject(titles->Line(i), titles->Objects(i));
}

void TTitleList::Clear() {
  // Clearing an empty list reports no change and keeps the orders already worked out.
  if (Count() == 0) return;
  TChange change(this);
  TStringList::Clear();
  FLines.clear();
  // clear() alone keeps the vector's memory; this asks for it to be given back.
  FLines.shrink_to_fit();
}

void TTitleList::Delete(int32_t Index) {
  TChange change(this);
  TStringList::Delete(Index);
  FLines.erase(FLines.begin() + Index);
}

void TTitleList::Exchange(int32_t Index1, int32_t Index2) {
  TChange change(this);
  TStringList::Exchange(Index1, Index2);
  std::swap(FLines[size_t(Index1)], FLines[size_t(Index2)]);
}

const std::vector<int32_t>& TTitleList::FieldOrder(int32_t Field, bool Trim) {
  // Each field has two cache slots: field 3 uses key 6 untrimmed and 7 trimmed. The result holds
  // until the next TChange empties the cache.
  auto [at, made] = FFieldOrders.try_emplace(2 * Field + (Trim ? 1 : 0));
  if (!made) return at->second;
  const int32_t n = int32_t(FLines.size());
  std::vector<std::pair<std::string_view, int32_t>> keys(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    std::string_view text = ListLineFieldView(FLines[size_t(i)], Field);
    keys[size_t(i)] = {Trim ? TrimListText(text) : text, i};
  }
  // Pairs compare by the text's bytes, then by index, so lines with equal texts keep their list
  // order. This isn't the order CompareStrings gives.
  std::sort(keys.begin(), keys.end());
  std::vector<int32_t>& order = at->second;
  order.reserve(size_t(n));
  for (const auto& key : keys) order.push_back(key.second);
  return order;
}

const TTitleList::TFieldTexts& TTitleList::FieldTexts(int32_t Field, bool Trim) {
  auto [at, made] = FFieldTexts.try_emplace(2 * Field + (Trim ? 1 : 0));
  TFieldTexts& texts = at->second;
  if (!made) return texts;
  // Starts has one entry more than there are lines. Texts "ab", "" and "c" give Starts 0, 3, 4, 6;
  // text i is Starts[i + 1] - Starts[i] - 1 bytes long, the 1 being its closing zero.
  texts.Starts.reserve(FLines.size() + 1);
  for (const std::string& line : FLines) {
    std::string_view text = ListLineFieldView(line, Field);
    if (Trim) text = TrimListText(text);
    texts.Starts.push_back(uint32_t(texts.Text.size()));
    texts.Text.append(text);
    texts.Text += '\0';
  }
  texts.Starts.push_back(uint32_t(texts.Text.size()));
  return texts;
}

const std::vector<std::pair<float, int32_t>>& TTitleList::TempoOrder(
    const std::function<float(const std::string&)>& Tempo) {
  // Tempo is called only on the first request after a change; until the next change a different
  // function gets the same order back.
  if (FTempoOrdered) return FTempoOrder;
  FTempoOrdered = true;
  for (int32_t i = 0; i < int32_t(FLines.size()); ++i) {
    const float tempo = Tempo(FLines[size_t(i)]);
    // NaN has no place in an ordering and would break the sort, so the result can be shorter than
    // the list.
    if (!std::isnan(tempo)) FTempoOrder.emplace_back(tempo, i);
  }
  std::sort(FTempoOrder.begin(), FTempoOrder.end());
  return FTempoOrder;
}

void TTitleList::DoSetCapacity(int32_t NewCapacity) {
  TStringList::DoSetCapacity(NewCapacity);
  FLines.reserve(size_t(NewCapacity));
}

bool TTitleList::Find(const std::string& S, int32_t& Index) {
  // The first entry not below S; with duplicates that is the first of them.
  int32_t lo = 0, hi = int32_t(FLines.size()) - 1;
  bool found = false;
  while (lo <= hi) {
    // A match doesn't end the search, it goes on to the left. In a, b, b, c the key b matches at
    // 1, then a at 0 is below it, and Index is 1. Without a match Index is where S would be
    // inserted, up to the line count.
    int32_t mid = lo + (hi - lo) / 2;
    int32_t c = CompareStrings(FLines[size_t(mid)], S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = lo;
  return found;
}

int32_t TTitleList::IndexOf(const std::string& S) {
  if (Sorted()) {
    int32_t index;
    return Find(S, index) ? index : -1;
  }
  for (size_t i = 0; i < FLines.size(); ++i)
    if (CompareStrings(FLines[i], S) == 0) return int32_t(i);
  return -1;
}

namespace {

int32_t CompareTitleLines(TStringList* List, int32_t Index1, int32_t Index2) {
  // The cast holds because CustomSort passes itself as the list. The texts must come from Line, as
  // the string list's own entries are empty.
  auto* titles = static_cast<TTitleList*>(List);
  return List->CaseSensitive() ? AnsiCompareStr(titles->Line(Index1), titles->Line(Index2))
                               : AnsiCompareText(titles->Line(Index1), titles->Line(Index2));
}

}  // namespace

void TTitleList::Sort() {
  if (!Sorted()) CustomSort(CompareTitleLines);
}

void TTitleList::CustomSort(TStringListSortCompare Compare) {
  // The string list's heap sort, exchanging entry and text together, so that equal
  // lines end where a string list puts them.
  int32_t n = Count();
  if (Sorted() || !Compare || n < 2) return;
  TChange change(this);
  // Sinks the entry at Root until neither child is greater; End is the first index outside the
  // heap. Compare takes indexes, so every exchange must be complete before the next comparison.
  auto siftDown = [&](int32_t Root, int32_t End) {
    for (;;) {
      int32_t child = 2 * Root + 1;
      if (child >= End) return;
      if (child + 1 < End && Compare(this, child, child + 1) < 0) ++child;
      if (Compare(this, Root, child) >= 0) return;
      Exchange(Root, child);
      Root = child;
    }
  };
  // Starts at the last entry with a child: for n = 5 that is 1, since 2 to 4 are leaves.
  for (int32_t i = n / 2 - 1; i >= 0; --i) siftDown(i, n);
  for (int32_t end = n - 1; end > 0; --end) {
    // The greatest entry sits at 0; it moves behind the shrinking heap, which leaves ascending
    // order.
    Exchange(0, end);
    siftDown(0, end);
  }
}

void TTitleList::Reorder(const std::vector<int32_t>& Order) {
  const size_t n = FLines.size();
  // Order[k] is the old index of the line that goes to k: {2, 0, 1} turns a, b, c into c, a, b. It
  // must name each index once, because a line named twice has already been moved out. A wrong
  // length changes nothing.
  if (Order.size() != n) return;
  TChange change(this);
  std::vector<TObject*> objects(n);
  std::vector<std::string> lines(n);
  for (size_t k = 0; k < n; ++k) {
    // Everything is collected first, since writing in place would overwrite objects still to be
    // read.
    objects[k] = Objects(Order[k]);
    lines[k] = std::move(FLines[size_t(Order[k])]);
  }
  for (size_t k = 0; k < n; ++k)
    if (objects[k] != Objects(int32_t(k))) SetObjects(int32_t(k), objects[k]);
  FLines = std::move(lines);
}
