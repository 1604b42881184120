// The list views' keyboard and wheel: type-ahead in the lists and trees, and scrolling.
#include <algorithm>
#include <cctype>

#include "base/Clock.h"
#include "core/MMString.h"
#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"

namespace {

// The first Length characters (code points) of a text.
std::string HeadChars(const std::string& Text, size_t Length) {
  size_t at = 0;
  // Steps over a lead byte and then its continuation bytes, so the cut never splits a UTF-8
  // character: one character of "Äb" is two bytes.
  for (size_t n = 0; at < Text.size() && n < Length; ++n) {
    ++at;
    while (at < Text.size() && (static_cast<unsigned char>(Text[at]) & 0xC0) == 0x80) ++at;
  }
  return Text.substr(0, at);
}

size_t CharCount(const std::string& Text) {
  size_t n = 0;
  for (unsigned char c : Text) n += (c & 0xC0) != 0x80;
  return n;
}

// Letters and digits the list's own incremental search would take.
bool IsSearchChar(const std::string& Key) {
  if (Key.size() == 1) return std::isalnum(static_cast<unsigned char>(Key[0])) != 0;
  // The umlauts are two bytes each in UTF-8, so the one-byte test above can't take them.
  return Key == "Ä" || Key == "Ö" || Key == "Ü";
}

}  // namespace

// Compares over the shorter of the two texts, so an entry "Ro" also matches a typed "Rock". The
// first such entry wins.
int32_t TMainLists::IndexOfLinePrefix(TStrings* Lines, const std::string& Text) {
  if (!Lines || Text.empty()) return -1;
  size_t typed = CharCount(Text);
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string entry = Lines->Strings(i);
    size_t n = std::min(typed, CharCount(entry));
    // An empty entry would compare equal to any typed text at length 0.
    if (n == 0) continue;
    // A match on the first entry counts like any other: the first node is reachable.
    if (AnsiSameText(HeadChars(entry, n), HeadChars(Text, n))) return i;
  }
  return -1;
}

// Unlike IndexOfLinePrefix, a key shorter than the typed text is no match, as the whole of Text is
// compared.
int32_t TMainLists::FindLineByColumnPrefix(TStrings* Lines, const std::string& Text, char ColumnId, bool Sorted) {
  if (!Lines || Text.empty()) return -1;
  size_t typed = CharCount(Text);
  auto head = [&](int32_t i) { return HeadChars(ListSortKey(Lines->Strings(i), ColumnId), typed); };
  if (!Sorted) {
    for (int32_t i = 0; i < Lines->Count(); ++i)
      if (AnsiSameText(head(i), Text)) return i;
    return -1;
  }
  // Sorted by the column: keys ascend ignoring case, empty keys last.
  int32_t lo = 0, hi = Lines->Count();
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    std::string key = head(mid);
    // An empty key compares below any text but stands at the end, so it must send the search left.
    if (!key.empty() && AnsiCompareText(key, Text) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo is the first line not below Text, which may be past the end or merely greater, hence the
  // second comparison.
  return lo < Lines->Count() && AnsiSameText(head(lo), Text) ? lo : -1;
}

bool TMainLists::ListBoxKeyPress(int32_t ListIndex, const std::string& Key) {
  bool tree = ListIndex >= liGroupList && ListIndex <= liPlayLists;
  TListControl* list = tree ? nullptr : FHost.ListControl(ListIndex);
  TOutlineModel* model = tree ? FHost.Archive().GetGroupTree(ListIndex) : nullptr;
  int32_t count = tree ? (model ? model->ItemCount() : 0) : (list ? list->Items()->Count() : 0);
  if (count == 0) return false;
  TStringList nodeTexts;
  // Tree items count from 1 and these texts from 0, so a match is selected as match + 1.
  if (tree)
    for (int32_t i = 1; i <= count; ++i) nodeTexts.Add(model->Items(i)->Text());
  char column = '_';
  if (!tree) {
    column = ListIndex == liFileList && FHost.PlayListsVisible() ? '_' : FHost.SortColumnId(ListIndex);
    if (column == '_') column = FHost.FirstColumnId(ListIndex);
  }
  bool sorted = !tree && column == FHost.SortColumnId(ListIndex) && column != '_';
  // The first pass tries the key added to the text typed so far, even after a long pause; the
  // second tries the key alone.
  for (int pass = 0; pass < 2; ++pass) {
    FTypeAhead += Key;
    int32_t match = tree ? IndexOfLinePrefix(&nodeTexts, FTypeAhead)
                         : FindLineByColumnPrefix(list->Items(), FTypeAhead, column, sorted);
    if (match >= 0) {
      if (tree) {
        int32_t rows = FHost.TreeVisibleRows(ListIndex);
        // Centres the match within the scroll range: with 100 items and 20 rows, match 50 gives
        // top 40, match 95 gives 80.
        int32_t top = count > rows ? std::clamp(match - rows / 2, 0, count - rows) : 0;
        FHost.SelectTreeNode(ListIndex, match + 1, top);
      } else {
        int32_t rows = list->VisibleRows();
        int32_t top = list->TopIndex();
        // Scrolls only when the match is out of view; the inner max keeps the upper bound from
        // going negative on a short list.
        if (match < top || match >= top + rows)
          list->SetTopIndex(std::clamp(match - rows / 2, 0, std::max(0, count - rows)));
        SelectListItem(list, match);
        list->SetItemIndex(match);
      }
      FTypeAheadTime = GetTickCount();
      return true;
    }
    if (pass == 0) {
      uint32_t now = GetTickCount();
      // Within a second of the last key the unmatched text is kept, so "ro" then "x" leaves "rox"
      // and the selection stays.
      if (now - FTypeAheadTime <= 1000) {
        FTypeAheadTime = now;
        break;
      }
      FTypeAhead.clear();
    }
  }
  // An unmatched letter or digit is still reported as taken.
  return IsSearchChar(Key);
}

void TMainLists::ListBoxMouseWheelDown(int32_t ListIndex, bool& Handled) {
  FHost.MoveListSlider(ListIndex, 5);
  Handled = true;
}

void TMainLists::ListBoxMouseWheelUp(int32_t ListIndex, bool& Handled) {
  // Up goes 5 lines and then one more, as the program always has.
  FHost.MoveListSlider(ListIndex, -5);
  FHost.MoveListSlider(ListIndex, -1);
  Handled = true;
}
