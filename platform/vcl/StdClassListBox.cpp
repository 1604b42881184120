// The standard "LISTBOX" class: strings or owner-drawn items (with the no-data style a
// count alone), single, multiple and extended selection by mouse and keys, one or
// several columns, tab stops, its scroll bars and notifications.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "vcl/StdControlsPrivate.h"
#include "win/Resources.h"
#include "win/WinMath.h"

using namespace mmwindows::internal;

namespace {

// Above this many items a request for storage is refused rather than tried.
constexpr size_t MaxItems = size_t(1) << 27;
// LB_SETTABSTOPS refuses a larger count before it reads anything from the caller's array.
constexpr int32_t MaxTabStops = 1024;

// One list's whole state, made at WM_NCCREATE and freed at WM_NCDESTROY. Arrays the style keeps
// hold one entry per item, so an insertion or removal must touch each of them; arrays the style
// does not keep stay empty, which is why readers test the style or Data.empty() before indexing.
struct TListState {
  // Items: the strings (with strings), the data words (without no-data), the selection
  // marks and, for variable owner draw, the heights. Count is Selected.size().
  std::vector<std::string> Texts;
  // In a list without strings this word is the item itself, as given when it was inserted; with
  // strings it starts at 0 and is set by LB_SETITEMDATA.
  std::vector<ULONG_PTR> Data;
  // Kept in single-selection lists too, because its size is the item count; there the marks stay 0
  // and Cur alone tells what is selected.
  std::vector<uint8_t> Selected;
  std::vector<int32_t> Heights;
  // -1 means none. Lists with multiple or extended selection leave it at -1 and use the marks.
  int32_t Cur = -1;    // the single selection
  // Stays 0 in an empty list, so it is an index only after a check of the count.
  int32_t Caret = 0;   // the focus item
  int32_t Anchor = 0;  // where a Shift range starts
  // Changed only by SetTop and Reset. SetTop keeps it within MaxTop and, with several columns, on
  // a multiple of the rows per column.
  int32_t Top = 0;     // the first item shown (multi-column: of the first column shown)
  int32_t ItemHeight = 0;
  // 0 until LB_SETCOLUMNWIDTH sets it; a quarter of the client width serves meanwhile.
  int32_t ColumnWidth = 0;
  int32_t HorizontalExtent = 0;
  std::vector<int32_t> Tabs;  // pixels
  HFONT Font = nullptr;
  bool Tracking = false;
  // MoveTo only sets this. Whoever starts a gesture clears it first and sends LBN_SELCHANGE
  // afterwards if it is set, so selections made by messages such as LB_SETSEL stay silent.
  bool Changed = false;  // the selection changed during a gesture
  // Taken once at WM_NCCREATE. It decides which arrays exist, so following a later style change
  // would leave them out of step with the items.
  DWORD Style = 0;
};

// The style now on the window, which may differ from TListState::Style. Notify and
// UpdateScrollBars read it, so LBS_NOTIFY and LBS_DISABLENOSCROLL can be switched on a living
// list.
DWORD ListBoxStyleOf(HWND Wnd) { return DWORD(GetWindowLongPtr(Wnd, GWL_STYLE)); }

bool OwnerDraw(DWORD Style) { return (Style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// A list that is not owner-drawn has strings whether or not LBS_HASSTRINGS is given.
bool HasStrings(DWORD Style) { return !OwnerDraw(Style) || (Style & LBS_HASSTRINGS); }
// No data is kept only for fixed owner-drawn lists without sorting and strings.
bool NoData(DWORD Style) {
  return (Style & LBS_NODATA) && (Style & LBS_OWNERDRAWFIXED) && !(Style & (LBS_SORT | LBS_HASSTRINGS));
}
bool Multi(DWORD Style) { return (Style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
// Several columns rule out variable heights: finding a cell there is a division by the rows per
// column, which needs one height for the whole list.
bool Variable(DWORD Style) { return (Style & LBS_OWNERDRAWVARIABLE) && !(Style & LBS_MULTICOLUMN); }

// The cast cannot lose anything, since Insert and SetCount hold the size to MaxItems, 2^27.
int32_t Count(const TListState& S) { return int32_t(S.Selected.size()); }

int32_t HeightOf(const TListState& S, int32_t Index) {
  // An index without a height falls back to the common one, as when ItemRect is asked for item 0
  // of an empty list. The floor of 1 makes each walk over items advance.
  if (Variable(S.Style) && Index >= 0 && Index < int32_t(S.Heights.size()))
    return std::max(1, S.Heights[size_t(Index)]);
  return std::max(1, S.ItemHeight);
}

RECT ClientOf(HWND Wnd) {
  RECT r;
  GetClientRect(Wnd, &r);
  return r;
}

int32_t RowsPerColumn(HWND Wnd, const TListState& S) {
  // Whole rows only: a client height of 100 with items of 16 gives 6. The floor of 1 lets callers
  // divide by the result even when the window has no height.
  return std::max<int32_t>(1, ClientOf(Wnd).bottom / std::max(1, S.ItemHeight));
}

int32_t ColumnWidth(HWND Wnd, const TListState& S) {
  // Without a set width, a client area 200 wide gives columns of 50. The floor of 1 keeps the
  // divisions by this width valid.
  return S.ColumnWidth > 0 ? S.ColumnWidth : std::max<int32_t>(1, ClientOf(Wnd).right / 4);
}

// The items that fit in the client area from the top one (at least one).
int32_t PageSize(HWND Wnd, const TListState& S) {
  RECT c = ClientOf(Wnd);
  // Rows times whole columns: 6 rows and 200 / 50 = 4 columns make a page of 24 items.
  if (S.Style & LBS_MULTICOLUMN) return RowsPerColumn(Wnd, S) * std::max<int32_t>(1, c.right / ColumnWidth(Wnd, S));
  int32_t n = 0, y = 0;
  for (int32_t i = S.Top; i < Count(S); ++i) {
    y += HeightOf(S, i);
    if (y > c.bottom) break;
    ++n;
  }
  // With one height the division replaces the walk's count, because the walk ends at the last
  // item. With room for 10 and only 3 items left below the top, the walk says 3 while the page is
  // still 10.
  if (!Variable(S.Style)) n = c.bottom / std::max(1, S.ItemHeight);
  return std::max(1, n);
}

// The rectangle of an item in client coordinates (it may lie outside the client area).
RECT ItemRect(HWND Wnd, const TListState& S, int32_t Index) {
  RECT c = ClientOf(Wnd);
  if (S.Style & LBS_MULTICOLUMN) {
    int32_t rows = RowsPerColumn(Wnd, S), width = ColumnWidth(Wnd, S);
    // Columns count from the first one shown. With 6 rows, Top 12 and columns of 50, item 20 is in
    // column 3 - 2 = 1, row 2, so with items of 16 its rectangle is 50, 32, 100, 48. Items before
    // the top get a negative column.
    int32_t column = (Index / rows) - (S.Top / rows), row = Index % rows;
    return RECT{column * width, row * S.ItemHeight, (column + 1) * width, (row + 1) * S.ItemHeight};
  }
  // A horizontal extent wider than the window widens the rows; a smaller one changes nothing.
  int32_t right = std::max(c.right, S.HorizontalExtent);
  if (!Variable(S.Style)) {
    // The product needs 64 bits: 2^27 items of 255 pixels go far past 32. Clamping to half the
    // range leaves room to add the item height for the bottom edge.
    int64_t top = int64_t(Index - S.Top) * S.ItemHeight;
    top = std::clamp<int64_t>(top, INT32_MIN / 2, INT32_MAX / 2);
    return RECT{0, int32_t(top), right, int32_t(top) + S.ItemHeight};
  }
  // Variable heights have to be summed between the top item and this one, so the cost grows with
  // the distance; items above the top come out with a negative y.
  int32_t y = 0;
  if (Index >= S.Top)
    for (int32_t i = S.Top; i < Index; ++i) y += HeightOf(S, i);
  else
    for (int32_t i = Index; i < S.Top; ++i) y -= HeightOf(S, i);
  return RECT{0, y, right, y + HeightOf(S, Index)};
}

// The item at a client point; Outside tells whether the point lies beyond the items.
int32_t ItemAt(HWND Wnd, const TListState& S, POINT P, bool& Outside) {
  RECT c = ClientOf(Wnd);
  Outside = !PtInRect(&c, P);
  int32_t n = Count(S);
  // An empty list still answers 0, so callers that go on to index an item must check the count
  // themselves.
  if (n == 0) {
    Outside = true;
    return 0;
  }
  if (S.Style & LBS_MULTICOLUMN) {
    int32_t rows = RowsPerColumn(Wnd, S), width = ColumnWidth(Wnd, S);
    // Points outside the window are pulled to the nearest row, and those left of it to the first
    // shown column, so a drag beyond the edge still finds an item.
    int32_t column = std::max(0, P.x) / width, row = std::clamp(P.y / std::max(1, S.ItemHeight), 0, rows - 1);
    // With 6 rows, 20 items and Top 0, a point in column 3, row 4 gives 22, past the end; the
    // answer is then item 19 with Outside set.
    int64_t index = int64_t(S.Top / rows + column) * rows + row;
    if (index >= n) {
      Outside = true;
      index = n - 1;
    }
    return int32_t(index);
  }
  int32_t y = 0, i = S.Top;
  // Above the window the answer is the item just before the top. A drag held there therefore
  // scrolls up one item for each mouse move, as MoveTo brings that item into view.
  if (P.y < 0) return std::max(0, S.Top - 1);
  for (; i < n; ++i) {
    int32_t h = HeightOf(S, i);
    if (P.y < y + h) return i;
    y += h;
  }
  Outside = true;
  return n - 1;
}

// Positions count columns in a multi-column list and items otherwise, and Scroll converts them
// back the same way. It must run after any change to the count, the top, the heights or the window
// size.
void UpdateScrollBars(HWND Wnd, TListState& S) {
  DWORD style = ListBoxStyleOf(Wnd);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | ((style & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
  if (style & LBS_MULTICOLUMN) {
    int32_t rows = RowsPerColumn(Wnd, S);
    // Rounded up, so a partly filled column counts: 20 items in 6 rows make 25 / 6 = 4 columns.
    // The range is inclusive, hence nMax 3.
    int32_t columns = (Count(S) + rows - 1) / rows;
    si.nMin = 0;
    si.nMax = std::max(0, columns - 1);
    si.nPage = UINT(std::max(1, PageSize(Wnd, S) / rows));
    si.nPos = S.Top / rows;
    if (S.Style & WS_HSCROLL) SetScrollInfo(Wnd, SB_HORZ, &si, TRUE);
    return;
  }
  if (!(S.Style & WS_VSCROLL)) return;
  si.nMin = 0;
  si.nMax = std::max(0, Count(S) - 1);
  si.nPage = UINT(PageSize(Wnd, S));
  si.nPos = S.Top;
  SetScrollInfo(Wnd, SB_VERT, &si, TRUE);
}

int32_t MaxTop(HWND Wnd, const TListState& S) {
  int32_t n = Count(S);
  if (S.Style & LBS_MULTICOLUMN) {
    int32_t rows = RowsPerColumn(Wnd, S);
    int32_t perPage = std::max(1, PageSize(Wnd, S) / rows);
    int32_t columns = (n + rows - 1) / rows;
    // A multiple of the rows, so the last page starts at a column: 4 columns with 3 per page give
    // (4 - 3) * 6 = 6.
    return std::max(0, columns - perPage) * rows;
  }
  // 30 items with a page of 10 give 20, which leaves the last page full.
  if (!Variable(S.Style)) return std::max(0, n - PageSize(Wnd, S));
  // Variable heights: the first item from which the rest fits.
  int32_t bottom = ClientOf(Wnd).bottom, y = 0, i = n;
  while (i > 0 && y + HeightOf(S, i - 1) <= bottom) y += HeightOf(S, --i);
  // A last item taller than the window stops the walk at once with i == n; the limit then makes
  // that item the top. An empty list gives 0.
  return std::min(i, std::max(0, n - 1));
}

void Redraw(HWND Wnd) { InvalidateRect(Wnd, nullptr, TRUE); }

// The one way to scroll. Top is 64 bits wide so that callers can add a page or pass INT32_MAX
// without overflow. Passing the current top is useful too: after the count or a size changed, it
// pulls the top back into range.
void SetTop(HWND Wnd, TListState& S, int64_t Top) {
  int32_t top = int32_t(std::clamp<int64_t>(Top, 0, MaxTop(Wnd, S)));
  // Rounds down to the start of a column: with 6 rows, 14 becomes 12. ItemRect and ItemAt divide
  // by the rows and rely on this.
  if (S.Style & LBS_MULTICOLUMN) top -= top % RowsPerColumn(Wnd, S);
  if (top != S.Top) {
    S.Top = top;
    Redraw(Wnd);
  }
  // Done even when the top stayed, because the range or page may have changed.
  UpdateScrollBars(Wnd, S);
}

// Scrolls so that an item is shown whole.
void ShowItem(HWND Wnd, TListState& S, int32_t Index) {
  if (Index < 0 || Index >= Count(S)) return;
  // An item above the view becomes the top one, the shortest scroll that shows it.
  if (Index < S.Top) {
    SetTop(Wnd, S, Index);
    return;
  }
  if (S.Style & LBS_MULTICOLUMN) {
    int32_t rows = RowsPerColumn(Wnd, S), perPage = std::max(1, PageSize(Wnd, S) / rows);
    int32_t column = Index / rows, first = S.Top / rows;
    // The item's column becomes the last one shown: column 5 with 3 per page makes column 3 the
    // first, so with 6 rows Top is 18.
    if (column >= first + perPage) SetTop(Wnd, S, int64_t(column - perPage + 1) * rows);
    return;
  }
  RECT r = ItemRect(Wnd, S, Index);
  int32_t bottom = ClientOf(Wnd).bottom;
  int32_t top = S.Top;
  // Items are dropped from the top until this one's bottom fits. With items of 16, a client height
  // of 100 and Top 0, item 9 ends at 160; dropping 4 brings it to 96, so Top is 4. Stopping at
  // Index lets an item taller than the window start at its upper edge.
  while (r.bottom > bottom && top < Index) {
    r.top -= HeightOf(S, top);
    r.bottom -= HeightOf(S, top);
    ++top;
  }
  SetTop(Wnd, S, top);
}

void Notify(HWND Wnd, WORD Code) {
  // A failure for want of space is reported even without LBS_NOTIFY; the other codes need that
  // style.
  if ((ListBoxStyleOf(Wnd) & LBS_NOTIFY) || Code == LBN_ERRSPACE) NotifyParent(Wnd, Code);
}

// An index as the messages take it; anything beyond 32 bits is no index.
int32_t Index32(WPARAM W) {
  // INT32_MIN marks the failure because -1 has a meaning of its own: the end for an insertion, no
  // selection for LB_SETCURSEL. Plain truncation would turn 2^32 into item 0.
  int64_t v = int64_t(W);
  return v < INT32_MIN || v > INT32_MAX ? INT32_MIN : int32_t(v);
}

// Compared in 64 bits, so a large value cannot wrap into range; after true, the cast to int32_t is
// exact.
bool Valid(const TListState& S, WPARAM Index) { return int64_t(Index) >= 0 && int64_t(Index) < Count(S); }

// Inserts an item at Index (-1: the end); the index, or LB_ERR / LB_ERRSPACE.
LRESULT Insert(HWND Wnd, TListState& S, int32_t Index, LPARAM L, bool Sort) {
  int32_t n = Count(S);
  if (Index < -1 || Index > n) return LB_ERR;
  if (size_t(n) + 1 > MaxItems) {
    Notify(Wnd, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  std::string text;
  // A null pointer inserts an empty string.
  if (HasStrings(S.Style)) text = L ? reinterpret_cast<LPCSTR>(L) : "";
  if (Index == -1) Index = n;
  // Only LB_ADDSTRING passes Sort; LB_INSERTSTRING puts the item where it is told even in a sorted
  // list. The binary search expects the strings to be in order already.
  if (Sort && (S.Style & LBS_SORT) && HasStrings(S.Style)) {
    // Case-insensitive order; an equal string goes after its equals.
    Index =
        int32_t(std::upper_bound(S.Texts.begin(), S.Texts.end(), text,
                                 [](const std::string& A, const std::string& B) { return AnsiCompareText(A, B) < 0; }) -
                S.Texts.begin());
  }
  try {
    if (HasStrings(S.Style)) S.Texts.insert(S.Texts.begin() + Index, text);
    if (!NoData(S.Style)) S.Data.insert(S.Data.begin() + Index, HasStrings(S.Style) ? 0 : ULONG_PTR(L));
    // A provisional height, so that the array is in step before the parent is asked for the real
    // one.
    if (Variable(S.Style)) S.Heights.insert(S.Heights.begin() + Index, S.ItemHeight);
    // Goes last because its size is the item count: after a failure, an array longer than this one
    // holds the new entry and one of equal length does not. The handler below depends on this
    // order.
    S.Selected.insert(S.Selected.begin() + Index, 0);
  } catch (const std::bad_alloc&) {
    // What was inserted before the failure is taken back, so the arrays stay in step.
    if (HasStrings(S.Style) && S.Texts.size() > S.Selected.size()) S.Texts.erase(S.Texts.begin() + Index);
    if (!NoData(S.Style) && S.Data.size() > S.Selected.size()) S.Data.erase(S.Data.begin() + Index);
    if (Variable(S.Style) && S.Heights.size() > S.Selected.size()) S.Heights.erase(S.Heights.begin() + Index);
    Notify(Wnd, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  if (Variable(S.Style)) {
    MEASUREITEMSTRUCT m;
    m.CtlType = ODT_LISTBOX;
    m.CtlID = UINT(GetDlgCtrlID(Wnd));
    m.itemID = UINT(Index);
    // The common height is offered first and stands if the parent leaves the field alone.
    m.itemHeight = UINT(S.ItemHeight);
    m.itemData = S.Data.empty() ? 0 : S.Data[size_t(Index)];
    SendMessage(GetParent(Wnd), WM_MEASUREITEM, WPARAM(m.CtlID), reinterpret_cast<LPARAM>(&m));
    // The same upper limit as LB_SETITEMHEIGHT. An answer of 0 is stored as it is, and HeightOf
    // treats it as 1.
    S.Heights[size_t(Index)] = int32_t(std::min<UINT>(m.itemHeight, 255));
  }
  // The selection stays with its item: with item 3 selected, an insertion at 3 makes it 4. No
  // selection, -1, is below any index and does not move.
  if (S.Cur >= Index) ++S.Cur;
  // Strictly greater, so the caret 0 of an empty list stays 0 at the first insertion instead of
  // pointing past the only item.
  if (S.Caret > Index) ++S.Caret;
  if (S.Anchor > Index) ++S.Anchor;
  UpdateScrollBars(Wnd, S);
  Redraw(Wnd);
  return Index;
}

LRESULT Delete(HWND Wnd, TListState& S, WPARAM W) {
  if (!Valid(S, W)) return LB_ERR;
  int32_t i = int32_t(W);
  if (HasStrings(S.Style)) S.Texts.erase(S.Texts.begin() + i);
  if (!NoData(S.Style)) S.Data.erase(S.Data.begin() + i);
  if (Variable(S.Style)) S.Heights.erase(S.Heights.begin() + i);
  S.Selected.erase(S.Selected.begin() + i);
  // Removing the selected item leaves no selection rather than passing it to a neighbour, and no
  // notification is sent.
  if (S.Cur == i)
    S.Cur = -1;
  else if (S.Cur > i)
    --S.Cur;
  // Of 5 items, deleting item 4 with the caret on it leaves 4 and moves the caret to 3. Deleting
  // item 2 with the caret on it keeps 2, now the item that followed. An emptied list ends at 0.
  if (S.Caret > i || S.Caret >= Count(S)) S.Caret = std::max(0, S.Caret - 1);
  if (S.Anchor > i || S.Anchor >= Count(S)) S.Anchor = std::max(0, S.Anchor - 1);
  // The shorter list may no longer allow the old top. SetTop redraws only if the top moves, hence
  // the separate redraw after it.
  SetTop(Wnd, S, S.Top);
  Redraw(Wnd);
  return Count(S);
}

void Reset(HWND Wnd, TListState& S) {
  // Clearing a vector keeps its capacity, so storage reserved with LB_INITSTORAGE outlives a
  // reset. Font, tab stops, column width and common item height stay as well.
  S.Texts.clear();
  S.Data.clear();
  S.Selected.clear();
  S.Heights.clear();
  S.Cur = -1;
  S.Caret = S.Anchor = S.Top = 0;
  UpdateScrollBars(Wnd, S);
  Redraw(Wnd);
}

// Sets the count of a no-data list; LB_ERR for any other.
LRESULT SetCount(HWND Wnd, TListState& S, WPARAM W) {
  if (!NoData(S.Style)) return LB_ERR;
  size_t n = size_t(W);
  // The limit is checked before the resize, and the casts of n to int32_t further down depend on
  // it.
  if (int64_t(W) < 0 || n > MaxItems) {
    Notify(Wnd, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  try {
    // Items that remain keep their marks, and added ones start unselected.
    S.Selected.resize(n, 0);
  } catch (const std::bad_alloc&) {
    Notify(Wnd, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  // A selection that was cut off becomes none, while caret and anchor move to the new last item,
  // or to 0 when the list is empty.
  if (S.Cur >= int32_t(n)) S.Cur = -1;
  S.Caret = std::min(S.Caret, std::max(0, int32_t(n) - 1));
  S.Anchor = std::min(S.Anchor, std::max(0, int32_t(n) - 1));
  SetTop(Wnd, S, S.Top);
  UpdateScrollBars(Wnd, S);
  Redraw(Wnd);
  return 0;
}

bool IsSelected(const TListState& S, int32_t Index) {
  // This also keeps an index of -1 from matching a Cur of -1, which would report a selected item
  // where there is none.
  if (Index < 0 || Index >= Count(S)) return false;
  return Multi(S.Style) ? S.Selected[size_t(Index)] != 0 : Index == S.Cur;
}

// The single selection; true when it changed.
bool Select(HWND Wnd, TListState& S, int32_t Index) {
  // Choosing the same item again is no change, so MoveTo records none and no LBN_SELCHANGE
  // follows.
  if (Index == S.Cur) return false;
  S.Cur = Index;
  // Clearing the selection leaves the caret where it was, and KeyDown starts from there.
  if (Index >= 0) S.Caret = S.Anchor = Index;
  Redraw(Wnd);
  return true;
}

// Multiple selection: marks From..To (either order) with Value; true when any changed.
bool Mark(TListState& S, int32_t From, int32_t To, bool Value) {
  if (From > To) std::swap(From, To);
  // Both ends are clamped, so callers may pass unchecked values, even the INT32_MIN of Index32. In
  // an empty list To becomes -1 and the loop does not run.
  From = std::max(From, 0);
  To = std::min(To, Count(S) - 1);
  bool changed = false;
  for (int32_t i = From; i <= To; ++i) {
    // The old mark has to be compared before the next line overwrites it.
    changed = changed || (S.Selected[size_t(i)] != 0) != Value;
    S.Selected[size_t(i)] = Value ? 1 : 0;
  }
  return changed;
}

void Paint(HWND Wnd, HDC DC, TListState& S) {
  RECT client = ClientOf(Wnd);
  HBRUSH brush = ControlBrush(Wnd, DC, WM_CTLCOLORLISTBOX, COLOR_WINDOW);
  // Read after the brush was asked for, since a parent answering WM_CTLCOLORLISTBOX sets its text
  // colour in the DC.
  COLORREF textColor = GetTextColor(DC);
  HGDIOBJ oldFont = SelectObject(DC, ControlFont(S.Font));
  bool enabled = IsWindowEnabled(Wnd) != FALSE, focused = GetFocus() == Wnd;
  int32_t n = Count(S);
  RECT covered{0, 0, 0, 0};
  // Only the items in the part being painted are drawn (an owner repaints one row so).
  RECT clip, common;
  // With nothing to paint the clip becomes an empty rectangle, which no item intersects.
  if (GetClipBox(DC, &clip) == NULLREGION) clip = RECT{0, 0, 0, 0};
  int32_t last = S.Top;
  for (int32_t i = S.Top; i < n; ++i) {
    RECT r = ItemRect(Wnd, S, i);
    // Items run downwards, or column by column to the right, so the first one past the bottom or
    // the right edge ends the walk.
    if (r.top >= client.bottom || r.left >= client.right) break;
    last = i;
    // Counted before the clip test: a skipped item still occupies its place, and the background
    // fill below must not paint over it.
    UnionRect(&covered, &covered, &r);
    if (!IntersectRect(&common, &r, &clip)) continue;
    bool selected = IsSelected(S, i), focus = focused && i == S.Caret;
    if (OwnerDraw(S.Style)) {
      DRAWITEMSTRUCT item;
      item.CtlType = ODT_LISTBOX;
      item.CtlID = UINT(GetDlgCtrlID(Wnd));
      item.itemID = UINT(i);
      item.itemAction = ODA_DRAWENTIRE;
      item.itemState = (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      item.hwndItem = Wnd;
      item.hDC = DC;
      item.rcItem = r;
      item.itemData = S.Data.empty() ? 0 : S.Data[size_t(i)];
      // The owner may change fonts, colours or clipping while drawing; restoring the DC gives the
      // next item the same starting state.
      int saved = SaveDC(DC);
      SendMessage(GetParent(Wnd), WM_DRAWITEM, WPARAM(item.CtlID), reinterpret_cast<LPARAM>(&item));
      RestoreDC(DC, saved);
      continue;
    }
    FillRect(DC, &r, selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : brush);
    SetBkMode(DC, TRANSPARENT);
    // Disabled wins over selected for the text colour, although a selected row keeps its highlight
    // background.
    SetTextColor(DC, !enabled ? GetSysColor(COLOR_GRAYTEXT) : selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor);
    const std::string& text = S.Texts[size_t(i)];
    if (S.Style & LBS_USETABSTOPS)
      TabbedTextOut(DC, r.left + 2, r.top, text.c_str(), int32_t(text.size()), int32_t(S.Tabs.size()),
                    S.Tabs.empty() ? nullptr : S.Tabs.data(), r.left + 2);
    else
      TextOut(DC, r.left + 2, r.top, text.c_str(), int32_t(text.size()));
    if (focus) DrawFocusRect(DC, &r);
  }
  (void)last;
  // What no item covers takes the background.
  if (IsRectEmpty(&covered)) {
    FillRect(DC, &client, brush);
  } else {
    RECT below{client.left, covered.bottom, client.right, client.bottom};
    RECT right{covered.right, client.top, client.right, covered.bottom};
    if (!IsRectEmpty(&below)) FillRect(DC, &below, brush);
    if (!IsRectEmpty(&right)) FillRect(DC, &right, brush);
  }
  // An empty list with the focus shows the frame where the first item would be.
  if (n == 0 && focused && !OwnerDraw(S.Style)) {
    RECT r = ItemRect(Wnd, S, 0);
    DrawFocusRect(DC, &r);
  }
  SelectObject(DC, oldFont);
}

// Moves the caret to Index as a key or click does, with the selection rules of the
// style; Shift and Control as held.
void MoveTo(HWND Wnd, TListState& S, int32_t Index, bool Shift, bool Control, bool Click) {
  int32_t n = Count(S);
  if (n == 0) return;
  // Callers pass targets past either end, such as item 0 minus a page; the clamp turns them into
  // the first or last item.
  Index = std::clamp(Index, 0, n - 1);
  bool changed = false;
  // Without selection only the caret moves, and no change is recorded.
  if (S.Style & LBS_NOSEL) {
    S.Caret = Index;
  } else if (S.Style & LBS_EXTENDEDSEL) {
    if (Shift) {
      // The range from the anchor, the rest cleared unless Control keeps it.
      if (!Control) changed = Mark(S, 0, n - 1, false);
      // The call to Mark stands left of the ||; the other way round, a change from the clearing
      // would skip it and leave the range unmarked. The anchor is not moved: after a click on 3,
      // Shift with 6 selects 3 to 6, and Shift with 1 then selects 1 to 3.
      changed = Mark(S, S.Anchor, Index, true) || changed;
    } else if (Control) {
      // Only a click, or the space bar acting as one, flips the item; otherwise Control leaves the
      // marks alone.
      if (Click) {
        S.Selected[size_t(Index)] ^= 1;
        changed = true;
      }
      S.Anchor = Index;
    } else {
      changed = Mark(S, 0, n - 1, false);
      changed = Mark(S, Index, Index, true) || changed;
      // The next Shift range starts from this item.
      S.Anchor = Index;
    }
    S.Caret = Index;
  } else if (S.Style & LBS_MULTIPLESEL) {
    // Each click flips its own item and leaves the others as they are.
    if (Click) {
      S.Selected[size_t(Index)] ^= 1;
      changed = true;
    }
    S.Caret = Index;
  } else {
    changed = Select(Wnd, S, Index);
  }
  S.Caret = Index;
  ShowItem(Wnd, S, Index);
  Redraw(Wnd);
  // Set but never cleared here; the caller clears it before the gesture and notifies the parent
  // after it.
  if (changed) S.Changed = true;
}

// Returns false for a key it does not use, and ListProc then hands the message to the default
// procedure.
bool KeyDown(HWND Wnd, TListState& S, WPARAM Key) {
  int32_t n = Count(S);
  if (n == 0) return false;
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // One less than the full page, so an item from the old view stays visible as a guide: 10 visible
  // items move the caret by 9.
  int32_t page = std::max(1, PageSize(Wnd, S) - 1), rows = RowsPerColumn(Wnd, S);
  // A single-selection list steps from the selected item, and from the caret only when nothing is
  // selected.
  int32_t from = Multi(S.Style) ? S.Caret : (S.Cur < 0 ? S.Caret : S.Cur);
  int32_t to;
  bool multiColumn = (S.Style & LBS_MULTICOLUMN) != 0;
  switch (Key) {
    case VK_UP: to = from - 1; break;
    case VK_DOWN: to = from + 1; break;
    // Going back by a whole column's rows lands in the same row of the column to the left.
    case VK_LEFT: to = multiColumn ? from - rows : from - 1; break;
    case VK_RIGHT: to = multiColumn ? from + rows : from + 1; break;
    case VK_PRIOR: to = from - page; break;
    case VK_NEXT: to = from + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_SPACE:
      if (!(S.Style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) return false;
      S.Changed = false;
      if (S.Style & LBS_MULTIPLESEL) {
        // Shift and Control are passed as false: with LBS_MULTIPLESEL the space bar only flips the
        // caret's item.
        MoveTo(Wnd, S, S.Caret, false, false, true);
      } else {
        MoveTo(Wnd, S, S.Caret, shift, control, true);
      }
      if (S.Changed) Notify(Wnd, LBN_SELCHANGE);
      return true;
    default: return false;
  }
  // Without a selection the first step selects the item the caret is on.
  if (!Multi(S.Style) && S.Cur < 0 && (Key == VK_UP || Key == VK_DOWN || Key == VK_LEFT || Key == VK_RIGHT)) to = from;
  S.Changed = false;
  // In a multiple-selection list the keys only move the caret.
  bool moveOnly = (S.Style & LBS_MULTIPLESEL) || ((S.Style & LBS_EXTENDEDSEL) && control && !shift);
  if (moveOnly) {
    // This path bypasses MoveTo, so it has to clamp the target itself.
    S.Caret = std::clamp(to, 0, n - 1);
    ShowItem(Wnd, S, S.Caret);
    Redraw(Wnd);
  } else {
    // MoveTo clamps the target, so Up on item 0 of a single-selection list changes nothing and
    // sends no notification.
    MoveTo(Wnd, S, to, shift, control, false);
  }
  if (S.Changed) Notify(Wnd, LBN_SELCHANGE);
  return true;
}

// Type-ahead: the next item whose string starts with the character.
void CharKey(HWND Wnd, TListState& S, WPARAM Code) {
  // Codes below 32 are control characters such as Backspace and Enter, which arrive as WM_CHAR
  // too.
  if (!HasStrings(S.Style) || Code < 32 || Count(S) == 0) return;
  std::string prefix;
  AppendUtf8(prefix, uint32_t(Code));
  int32_t n = Count(S), start = Multi(S.Style) ? S.Caret : S.Cur;
  for (int32_t step = 1; step <= n; ++step) {
    // Wraps round and tests the starting item last. From 3 of 5 items the order is 4, 0, 1, 2, 3,
    // so typing the same letter again steps through the matches. Without a selection it begins at
    // item 0.
    int32_t i = ((start < 0 ? -1 : start) + step) % n;
    // The character may take several bytes in UTF-8, so as many bytes of the text are compared as
    // the prefix has.
    if (AnsiSameText(S.Texts[size_t(i)].substr(0, prefix.size()), prefix)) {
      S.Changed = false;
      MoveTo(Wnd, S, i, false, false, false);
      if (S.Changed) Notify(Wnd, LBN_SELCHANGE);
      return;
    }
  }
}

LRESULT FindString(const TListState& S, WPARAM Start, LPARAM L, bool Exact) {
  int32_t n = Count(S);
  if (n == 0 || !L) return LB_ERR;
  int32_t start = Index32(Start);
  // A start out of range, like -1, searches from item 0. Otherwise the search begins after the
  // start, wraps round and tests the start itself last.
  if (start < -1 || start >= n) start = -1;
  for (int32_t step = 1; step <= n; ++step) {
    int32_t i = (start + step) % n;
    if (HasStrings(S.Style)) {
      std::string key = reinterpret_cast<LPCSTR>(L);
      const std::string& text = S.Texts[size_t(i)];
      if (Exact ? AnsiSameText(text, key) : AnsiSameText(text.substr(0, key.size()), key)) return i;
    } else if (!S.Data.empty() && S.Data[size_t(i)] == ULONG_PTR(L)) {
      // Without strings the data word is compared with L as a value; what it may point to is not
      // read.
      return i;
    }
  }
  return LB_ERR;
}

LRESULT Scroll(HWND Wnd, TListState& S, WORD Code, bool Horizontal) {
  // A step is counted in items, so one column to the side is a whole column's worth of rows.
  int32_t step = Horizontal && (S.Style & LBS_MULTICOLUMN) ? RowsPerColumn(Wnd, S) : 1;
  int32_t page = std::max(1, PageSize(Wnd, S) - (Horizontal ? 0 : 1));
  if (Horizontal && (S.Style & LBS_MULTICOLUMN)) page = std::max(step, PageSize(Wnd, S));
  SCROLLINFO si;
  // The message word holds only 16 bits of the thumb position, so the full one is read from the
  // bar.
  si.fMask = SIF_TRACKPOS;
  GetScrollInfo(Wnd, Horizontal ? SB_HORZ : SB_VERT, &si);
  switch (Code) {
    case SB_LINEUP: SetTop(Wnd, S, int64_t(S.Top) - step); break;
    case SB_LINEDOWN: SetTop(Wnd, S, int64_t(S.Top) + step); break;
    case SB_PAGEUP: SetTop(Wnd, S, int64_t(S.Top) - page); break;
    case SB_PAGEDOWN: SetTop(Wnd, S, int64_t(S.Top) + page); break;
    case SB_TOP: SetTop(Wnd, S, 0); break;
    case SB_BOTTOM: SetTop(Wnd, S, INT32_MAX); break;
    case SB_THUMBTRACK:
    // The thumb of a multi-column list counts columns: position 2 with 6 rows makes item 12 the
    // top.
    case SB_THUMBPOSITION: SetTop(Wnd, S, int64_t(si.nTrackPos) * step); break;
  }
  return 0;
}

LRESULT ListProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) {
    // Made at the first creation message, so that later handlers find it; WM_NCCREATE itself still
    // goes on to the default procedure.
    auto* s = MakeControlState<TListState>(Wnd);
    auto* create = reinterpret_cast<const CREATESTRUCT*>(L);
    s->Style = create ? DWORD(create->style) : 0;
    s->ItemHeight = ControlFontHeight(nullptr);
  }
  auto* s = ControlState<TListState>(Wnd);
  // Windows sends some messages before WM_NCCREATE, and more can come once the state is freed;
  // they get the default handling.
  if (!s) return DefVisualWindowProc(Wnd, Msg, W, L);
  TListState& S = *s;
  // The scroll-bar bits move with SetScrollInfo; the list's own rules keep to the style
  // it was made with, as the class does.
  switch (Msg) {
    case WM_CREATE: {
      if (OwnerDraw(S.Style)) {
        // A fixed owner-drawn list asks its parent for the height once.
        MEASUREITEMSTRUCT m;
        m.CtlType = ODT_LISTBOX;
        m.CtlID = UINT(GetDlgCtrlID(Wnd));
        m.itemHeight = UINT(S.ItemHeight);
        SendMessage(GetParent(Wnd), WM_MEASUREITEM, WPARAM(m.CtlID), reinterpret_cast<LPARAM>(&m));
        // An answer of 0 keeps the height taken from the font.
        if (m.itemHeight > 0) S.ItemHeight = int32_t(std::min<UINT>(m.itemHeight, 255));
      }
      UpdateScrollBars(Wnd, S);
      break;
    }
    case WM_NCDESTROY: FreeControlState<TListState>(Wnd); break;
    // Asks the dialog manager to leave arrow keys and characters to the list instead of using them
    // to move between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // Reports the erasing as done, because Paint fills the background itself; erasing first would
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // A sender may pass its own DC in W; BeginPaint and EndPaint are then both left out.
      HDC dc = W ? reinterpret_cast<HDC>(W) : BeginPaint(Wnd, &ps);
      Paint(Wnd, dc, S);
      if (!W) EndPaint(Wnd, &ps);
      return 0;
    }
    case WM_SIZE:
      // A taller window can make the old top too large: 30 items with Top 20 and a page grown from
      // 10 to 15 go back to 15.
      SetTop(Wnd, S, S.Top);
      UpdateScrollBars(Wnd, S);
      Redraw(Wnd);
      break;
    case WM_SETFONT:
      S.Font = reinterpret_cast<HFONT>(W);
      // Owner-drawn items keep the height their parent gave, whatever the font.
      if (!OwnerDraw(S.Style)) S.ItemHeight = ControlFontHeight(S.Font);
      if (L) Redraw(Wnd);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(S.Font);
    case WM_ENABLE: Redraw(Wnd); return 0;
    case WM_SETFOCUS:
      Redraw(Wnd);
      Notify(Wnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Redraw(Wnd);
      Notify(Wnd, LBN_KILLFOCUS);
      return 0;
    case WM_VSCROLL: return Scroll(Wnd, S, LOWORD(W), false);
    case WM_HSCROLL: return Scroll(Wnd, S, LOWORD(W), true);
    case WM_MOUSEWHEEL: {
      // Three lines a notch, as the desktop's setting says.
      UINT lines = 3;
      SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      // The wheel distance is signed: -240 is two notches towards the user, which at three lines
      // each moves the top down by 6.
      int32_t notches = int16_t(HIWORD(W)) / WHEEL_DELTA;
      if (notches) SetTop(Wnd, S, int64_t(S.Top) - int64_t(notches) * int32_t(lines));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != Wnd) SetFocus(Wnd);
      // Read as signed 16-bit values, since coordinates left of or above the client area are
      // negative.
      POINT p{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))};
      bool outside;
      int32_t index = ItemAt(Wnd, S, p, outside);
      if (Msg == WM_LBUTTONDBLCLK && !outside) {
        // The first click of the pair has already moved the selection, so the second one on an
        // item only notifies.
        Notify(Wnd, LBN_DBLCLK);
        return 0;
      }
      if (Count(S) == 0) return 0;
      S.Changed = false;
      MoveTo(Wnd, S, index, (W & MK_SHIFT) != 0, (W & MK_CONTROL) != 0, true);
      S.Tracking = true;
      // Capture keeps the mouse moves and the button release coming when the pointer leaves the
      // window.
      SetCapture(Wnd);
      if (S.Changed) Notify(Wnd, LBN_SELCHANGE);
      return 0;
    }
    case WM_MOUSEMOVE:
      // With LBS_MULTIPLESEL a click flips one item, and dragging does nothing more.
      if (S.Tracking && GetCapture() == Wnd && Count(S) > 0 && !(S.Style & LBS_MULTIPLESEL)) {
        POINT p{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))};
        bool outside;
        int32_t index = ItemAt(Wnd, S, p, outside);
        RECT c = ClientOf(Wnd);
        // Below the window the target is the item after the last one at the bottom edge, so each
        // mouse move scrolls down by one.
        if (p.y >= c.bottom) index = std::min(Count(S) - 1, ItemAt(Wnd, S, POINT{p.x, c.bottom - 1}, outside) + 1);
        if (index != S.Caret || (S.Style & LBS_EXTENDEDSEL)) {
          S.Changed = false;
          // Dragging extends an extended selection from its anchor.
          MoveTo(Wnd, S, index, (S.Style & LBS_EXTENDEDSEL) != 0, (W & MK_CONTROL) != 0, false);
          if (S.Changed) Notify(Wnd, LBN_SELCHANGE);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (S.Tracking) {
        // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED back to this
        // procedure.
        S.Tracking = false;
        if (GetCapture() == Wnd) ReleaseCapture();
      }
      return 0;
    // Another window took the capture, so the drag ends without a button release.
    case WM_CAPTURECHANGED: S.Tracking = false; return 0;
    case WM_KEYDOWN:
      if (KeyDown(Wnd, S, W)) return 0;
      break;
    case WM_CHAR: CharKey(Wnd, S, W); return 0;

    case LB_ADDSTRING: return Insert(Wnd, S, -1, L, true);
    case LB_INSERTSTRING: return Insert(Wnd, S, Index32(W), L, false);
    case LB_DELETESTRING: return Delete(Wnd, S, W);
    case LB_RESETCONTENT: Reset(Wnd, S); return 0;
    case LB_GETCOUNT: return Count(S);
    case LB_SETCOUNT: return SetCount(Wnd, S, W);
    case LB_INITSTORAGE: {
      // A reservation is only a hint: what cannot be had is reported, nothing is lost.
      size_t more = size_t(W);
      // Checked before the addition below, so the sum cannot overflow.
      if (more > MaxItems) return LB_ERRSPACE;
      try {
        size_t want = S.Selected.size() + more;
        S.Selected.reserve(want);
        if (!NoData(S.Style)) S.Data.reserve(want);
        if (HasStrings(S.Style)) S.Texts.reserve(want);
      } catch (const std::bad_alloc&) {
        return LB_ERRSPACE;
      }
      return LRESULT(S.Selected.capacity());
    }
    case LB_GETTEXT:
      if (!Valid(S, W) || !L) return LB_ERR;
      if (HasStrings(S.Style)) {
        const std::string& text = S.Texts[size_t(W)];
        // Copies the terminating zero as well, but returns the length without it. No buffer size
        // comes with the message, so the caller must provide LB_GETTEXTLEN plus one bytes.
        std::memcpy(reinterpret_cast<char*>(L), text.c_str(), text.size() + 1);
        return LRESULT(text.size());
      } else {
        ULONG_PTR data = S.Data.empty() ? 0 : S.Data[size_t(W)];
        // Without strings the caller's buffer receives the data word itself, and LB_GETTEXTLEN
        // reports the size of that word.
        std::memcpy(reinterpret_cast<void*>(L), &data, sizeof(data));
        return LRESULT(sizeof(data));
      }
    case LB_GETTEXTLEN:
      if (!Valid(S, W)) return LB_ERR;
      return HasStrings(S.Style) ? LRESULT(S.Texts[size_t(W)].size()) : LRESULT(sizeof(ULONG_PTR));
    case LB_GETITEMDATA:
      if (!Valid(S, W)) return LB_ERR;
      return S.Data.empty() ? 0 : LRESULT(S.Data[size_t(W)]);
    case LB_SETITEMDATA:
      if (!Valid(S, W)) return LB_ERR;
      if (!S.Data.empty()) S.Data[size_t(W)] = ULONG_PTR(L);
      return TRUE;
    case LB_GETCURSEL:
      // With multiple selection this is the caret's item, which need not be selected.
      if (Multi(S.Style)) return Count(S) ? S.Caret : LB_ERR;
      return S.Cur >= 0 ? S.Cur : LB_ERR;
    case LB_SETCURSEL: {
      if (Multi(S.Style)) return LB_ERR;
      int32_t index = Index32(W);
      if (index < -1 || index >= Count(S)) index = -1;
      Select(Wnd, S, index);
      if (index >= 0) ShowItem(Wnd, S, index);
      // Clearing with -1 also returns LB_ERR, although the selection was removed.
      return index >= 0 ? index : LB_ERR;
    }
    case LB_GETSEL:
      if (!Valid(S, W)) return LB_ERR;
      return IsSelected(S, int32_t(W)) ? 1 : 0;
    case LB_SETSEL: {
      if (!Multi(S.Style)) return LB_ERR;
      // Here the index comes in L and the new state in W; -1 means all items.
      int32_t index = int32_t(L);
      if (index == -1) {
        Mark(S, 0, Count(S) - 1, W != 0);
      } else {
        if (index < 0 || index >= Count(S)) return LB_ERR;
        Mark(S, index, index, W != 0);
      }
      Redraw(Wnd);
      return 0;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
      if (!Multi(S.Style) || Count(S) == 0) return LB_ERR;
      int32_t from, to;
      bool value = true;
      if (Msg == LB_SELITEMRANGE) {
        value = W != 0;
        from = LOWORD(uintptr_t(L));
        to = HIWORD(uintptr_t(L));
      } else {
        from = Index32(W);
        to = Index32(WPARAM(L));
        // In the Ex form the order carries the meaning: 3 to 7 selects these items, 7 to 3 clears
        // them.
        if (from > to) {
          std::swap(from, to);
          value = false;
        }
      }
      Mark(S, from, to, value);
      Redraw(Wnd);
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!Multi(S.Style)) return LB_ERR;
      // Counts entries equal to 1, so the marks must stay exactly 0 or 1.
      return LRESULT(std::count(S.Selected.begin(), S.Selected.end(), uint8_t(1)));
    }
    case LB_GETSELITEMS: {
      if (!Multi(S.Style)) return LB_ERR;
      if (!L || Index32(W) <= 0) return 0;
      auto* out = reinterpret_cast<int32_t*>(L);
      int32_t max = Index32(W), got = 0;
      // Writes at most as many indices as the caller has room for, in ascending order, and returns
      // the number written.
      for (int32_t i = 0; i < Count(S) && got < max; ++i)
        if (S.Selected[size_t(i)]) out[got++] = i;
      return got;
    }
    case LB_GETTOPINDEX: return S.Top;
    case LB_SETTOPINDEX:
      if (Index32(W) < 0 || (Index32(W) >= Count(S) && Count(S) > 0)) return LB_ERR;
      SetTop(Wnd, S, Index32(W));
      return 0;
    case LB_GETCARETINDEX: return Count(S) ? S.Caret : (Multi(S.Style) ? 0 : LB_ERR);
    case LB_SETCARETINDEX:
      if (!Valid(S, W)) return LB_ERR;
      S.Caret = int32_t(W);
      // A nonzero L moves the caret without scrolling. Selection and anchor stay as they are in
      // either case.
      if (!L) ShowItem(Wnd, S, S.Caret);
      Redraw(Wnd);
      return 0;
    case LB_GETANCHORINDEX: return S.Anchor;
    case LB_SETANCHORINDEX:
      if (!Valid(S, W)) return LB_ERR;
      S.Anchor = int32_t(W);
      return 0;
    case LB_GETITEMRECT: {
      if (!L) return LB_ERR;
      // Item 0 is accepted even in an empty list and gives the place where the first item would
      // be.
      if (!(W == 0 || Valid(S, W))) return LB_ERR;
      *reinterpret_cast<RECT*>(L) = ItemRect(Wnd, S, int32_t(W));
      RECT c = ClientOf(Wnd), r = *reinterpret_cast<RECT*>(L), both;
      // The rectangle is filled in either way; the result only tells whether part of the item is
      // visible.
      return IntersectRect(&both, &c, &r) ? 1 : 0;
    }
    case LB_ITEMFROMPOINT: {
      POINT p{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))};
      bool outside;
      int32_t index = ItemAt(Wnd, S, p, outside);
      return LRESULT(MAKELONG(WORD(index), WORD(outside ? 1 : 0)));
    }
    case LB_GETITEMHEIGHT:
      if (Variable(S.Style)) return Valid(S, W) ? HeightOf(S, int32_t(W)) : LB_ERR;
      return S.ItemHeight;
    case LB_SETITEMHEIGHT: {
      int32_t h = LOWORD(uintptr_t(L));
      if (h <= 0 || h > 255) return LB_ERR;
      if (Variable(S.Style)) {
        if (!Valid(S, W)) return LB_ERR;
        S.Heights[size_t(W)] = h;
      } else {
        S.ItemHeight = h;
      }
      // Other heights change how many items fit, and so how far down the top may be.
      SetTop(Wnd, S, S.Top);
      UpdateScrollBars(Wnd, S);
      Redraw(Wnd);
      return 0;
    }
    case LB_SETCOLUMNWIDTH:
      S.ColumnWidth = std::max<int32_t>(1, int32_t(W));
      UpdateScrollBars(Wnd, S);
      Redraw(Wnd);
      return 0;
    case LB_SETHORIZONTALEXTENT: S.HorizontalExtent = std::max<int32_t>(0, int32_t(W)); return 0;
    case LB_GETHORIZONTALEXTENT: return S.HorizontalExtent;
    case LB_SETTABSTOPS: {
      // Dialog units (a quarter of the base width) become pixels; the count is what the
      // caller says the array holds, within reason.
      int32_t n = Index32(W);
      if (!(S.Style & LBS_USETABSTOPS) || n < 0 || n > MaxTabStops || (n > 0 && !L)) return FALSE;
      S.Tabs.clear();
      const auto* stops = reinterpret_cast<const int32_t*>(L);
      // With a base width of 8, a stop at 20 dialog units lies at 20 * 8 / 4 = 40 pixels.
      for (int32_t i = 0; i < n; ++i) S.Tabs.push_back(MulDiv(stops[i], LOWORD(GetDialogBaseUnits()), 4));
      Redraw(Wnd);
      return TRUE;
    }
    case LB_FINDSTRING: return FindString(S, W, L, false);
    case LB_FINDSTRINGEXACT: return FindString(S, W, L, true);
    case LB_SELECTSTRING: {
      LRESULT found = FindString(S, W, L, false);
      if (found < 0) return LB_ERR;
      if (Multi(S.Style)) {
        S.Caret = int32_t(found);
        // The found item is added to the selection; other marks stay, and no LBN_SELCHANGE is
        // sent.
        Mark(S, S.Caret, S.Caret, true);
      } else {
        Select(Wnd, S, int32_t(found));
      }
      ShowItem(Wnd, S, int32_t(found));
      Redraw(Wnd);
      return found;
    }
    case LB_DIR:
    case LB_ADDFILE: return LB_ERR;
    case LB_GETLOCALE:
    case LB_SETLOCALE: return 0;
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

}  // namespace

namespace mmwindows::internal {

// CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK, on which LBN_DBLCLK depends.
void RegisterListBoxClass() { RegisterControlClass("LISTBOX", ListProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW); }

}  // namespace mmwindows::internal
