// The list box window class "MMListBox".
#include "ListBoxClass.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "ComboBoxClass.h"
#include "win/Files.h"
#include "win/Heap.h"
#include "win/Log.h"
#include "win/WinStrings.h"

namespace farrowin {

namespace {

// The process-wide auto-scroll direction: the keys' codes of the direction the focus item
// moves in while the pointer is held outside the list (0: none).
std::atomic<UINT> AutoScrollDirection{0};

// Each coordinate is a signed 16-bit half of the message parameter. While the mouse is captured a
// pointer left of the list sends 0xFFFF, which must read as -1; without the cast it would be 65535
// and look like a point far to the right.
int16_t PointX(LPARAM L) { return int16_t(LOWORD(uintptr_t(L))); }
int16_t PointY(LPARAM L) { return int16_t(HIWORD(uintptr_t(L))); }

bool OwnerDraw(const TListBoxState& S) { return (S.Style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
bool Variable(const TListBoxState& S) { return (S.Style & LBS_OWNERDRAWVARIABLE) != 0; }
// Decides how an item's value is read throughout: true means a text that InsertItem copies into
// the list's heap, false means a plain number kept in ItemData. An owner-drawn list has texts only
// with LBS_HASSTRINGS, and LBS_NODATA overrules both.
bool HasStrings(const TListBoxState& S) {
  if (S.Style & LBS_NODATA) return false;
  return !OwnerDraw(S) || (S.Style & LBS_HASSTRINGS) != 0;
}
// Also true for extended selection, since Create adds LBS_MULTIPLESEL to LBS_EXTENDEDSEL. Code
// that treats the two differently therefore has to test Extended first.
bool Multi(const TListBoxState& S) { return (S.Style & LBS_MULTIPLESEL) != 0; }
bool Extended(const TListBoxState& S) { return (S.Style & LBS_EXTENDEDSEL) != 0; }
bool MultiColumn(const TListBoxState& S) { return (S.Style & LBS_MULTICOLUMN) != 0; }
bool Notifying(const TListBoxState& S) { return (S.Style & LBS_NOTIFY) != 0; }
bool RedrawOff(const TListBoxState& S) { return (S.Style & LBS_NOREDRAW) != 0; }
// Takes 64 bits so that message parameters and computed targets can be checked before they are
// narrowed to an item index.
bool Valid(const TListBoxState& S, int64_t Index) { return Index >= 0 && Index < S.Count; }

UINT ControlId(HWND hWnd) { return UINT(GetWindowLongPtr(hWnd, GWLP_ID)); }

void Notify(TListBoxState& S, WORD Code) {
  if (S.Owner)
    SendMessage(S.Owner, WM_COMMAND, MAKEWPARAM(WORD(ControlId(S.Self)), Code), reinterpret_cast<LPARAM>(S.Self));
}

// Counts whole columns, and at least one: a width of 400 with columns of 150 gives 2. The lower
// bound keeps paging and MaxTop working in a window narrower than a column.
int32_t VisibleColumns(const TListBoxState& S) { return std::max(1, S.Width / std::max(1, S.ColumnWidth)); }

int32_t HeightOf(const TListBoxState& S, int32_t Index) {
  return Variable(S) && Valid(S, Index) ? S.Items[Index].Height : S.ItemHeight;
}

// ---------------------------------------------------------------------------------
// The item array: grows by 16 slots, gives back 16 when more than 32 stay free.

constexpr int32_t Step = 16;

// Makes room for Needed items in all, rounded up to whole steps: 17 becomes 32 slots. On failure
// the old block and Capacity stay as they were, so a caller can report the error and go on with
// the list. Success may move the block, so pointers into S.Items do not survive the call.
bool Reserve(TListBoxState& S, int64_t Needed) {
  if (Needed <= S.Capacity) return true;
  const int64_t slots = (Needed + Step - 1) / Step * Step;
  if (slots > INT32_MAX) return false;
  const SIZE_T bytes = SIZE_T(slots) * sizeof(TListBoxItem);
  void* items =
      S.Items ? HeapReAlloc(S.Heap, HEAP_ZERO_MEMORY, S.Items, bytes) : HeapAlloc(S.Heap, HEAP_ZERO_MEMORY, bytes);
  if (!items) return false;
  S.Items = static_cast<TListBoxItem*>(items);
  S.Capacity = int32_t(slots);
  return true;
}

// Gives back one step per deletion: with 64 slots and 31 items 33 are free, so the block drops to
// 48. The 17 slots still free keep alternating insertions and deletions from resizing each time.
// If the reallocation fails, the larger block simply stays in use.
void ShrinkAfterDeletion(TListBoxState& S) {
  if (S.Capacity - S.Count <= 2 * Step) return;
  const int32_t slots = S.Capacity - Step;
  if (void* items = HeapReAlloc(S.Heap, 0, S.Items, SIZE_T(slots) * sizeof(TListBoxItem))) {
    S.Items = static_cast<TListBoxItem*>(items);
    S.Capacity = slots;
  }
}

// After many items went at once: the block ends as a run of single shrinks would leave it
// (at most two steps beyond the count), in one reallocation. Shrinking step by step would
// copy the whole block once a step with an allocator that moves every block it resizes.
void ShrinkToCount(TListBoxState& S) {
  // With 160 slots and 10 items the excess over the permitted 32 free slots is 118, which rounds
  // up to 8 steps or 128 slots. 32 slots remain, the size at which single shrinks would stop too.
  const int64_t excess = int64_t(S.Capacity) - S.Count - 2 * Step;
  if (excess <= 0) return;
  const int32_t slots = S.Capacity - int32_t((excess + Step - 1) / Step * Step);
  if (void* items = HeapReAlloc(S.Heap, 0, S.Items, SIZE_T(slots) * sizeof(TListBoxItem))) {
    S.Items = static_cast<TListBoxItem*>(items);
    S.Capacity = slots;
  }
}

void ErrSpace(TListBoxState& S) { Notify(S, LBN_ERRSPACE); }

// ---------------------------------------------------------------------------------
// Geometry.

void UpdatePage(TListBoxState& S) { S.PageSize = std::max(1, S.Height / std::max(1, S.ItemHeight)); }

// The rectangle of an item relative to the top item, whether or not it is visible.
RECT ItemRect(const TListBoxState& S, int32_t Index) {
  RECT r{0, 0, 0, 0};
  if (MultiColumn(S)) {
    // The division has to round down for items before the top one, because C++ rounds toward zero.
    // With 10 rows to a column, top item 20 and item 15, d is -5, the column is -1 and the row is
    // -5 + 10 = 5, so the item lies one column to the left in the sixth row.
    const int64_t d = int64_t(Index) - S.TopItem;
    int64_t column = d >= 0 ? d / S.PageSize : -((-d + S.PageSize - 1) / S.PageSize);
    const int64_t row = d - column * S.PageSize;
    r.left = LONG(std::clamp<int64_t>(column * S.ColumnWidth, -0x3FFFFFFF, 0x3FFFFFFF));
    r.right = r.left + S.ColumnWidth;
    r.top = LONG(row * S.ItemHeight);
    r.bottom = r.top + S.ItemHeight;
    return r;
  }
  // With variable heights the distance is summed item by item, downward or upward from the top
  // item, so the cost grows with the distance. The sum stops near 0x3FFFFFFF, and the clamp below
  // keeps top plus height within a LONG.
  int64_t top = 0;
  if (Variable(S)) {
    if (Index >= S.TopItem)
      for (int32_t i = S.TopItem; i < Index && top < 0x3FFFFFFF; ++i) top += HeightOf(S, i);
    else
      for (int32_t i = Index; i < S.TopItem && top > -0x3FFFFFFF; ++i) top -= HeightOf(S, i);
  } else {
    top = (int64_t(Index) - S.TopItem) * S.ItemHeight;
  }
  r.top = LONG(std::clamp<int64_t>(top, -0x3FFFFFFF, 0x3FFFFFFF));
  r.bottom = r.top + HeightOf(S, Index);
  // Horizontal scrolling happens here: the rectangle is shifted left by the scroll position and is
  // as wide as the window or the extent, whichever is larger. Drawing and hit results that use the
  // rectangle follow the position without further work.
  r.left = -S.HorizontalPosition;
  r.right = std::max(S.Width, S.HorizontalExtent) - S.HorizontalPosition;
  return r;
}

// The item nearest to a client point; -1 in an empty list.
int32_t ItemFromPoint(const TListBoxState& S, int32_t X, int32_t Y) {
  if (S.Count == 0) return -1;
  int64_t index;
  if (MultiColumn(S)) {
    // A column holds PageSize rows, so a point in the partial row below them is counted to the
    // last row. With 10 rows of 16 pixels, Y = 170 gives 10, which is limited to 9. Otherwise it
    // would name the first item of the next column.
    const int64_t column = X < 0 ? 0 : X / S.ColumnWidth;
    const int64_t row = std::clamp<int64_t>(Y < 0 ? 0 : Y / S.ItemHeight, 0, S.PageSize - 1);
    index = S.TopItem + column * S.PageSize + row;
  } else if (Variable(S)) {
    index = S.TopItem;
    // Above the window the answer is the item just before the top one. Below, heights are added
    // until the next item would pass Y: with heights 20, 30 and 25 and Y = 45 the sum stops at 20,
    // so the second visible item is meant.
    if (Y < 0) {
      index = std::max(0, S.TopItem - 1);
    } else {
      int64_t top = 0;
      while (index < S.Count - 1 && top + HeightOf(S, int32_t(index)) <= Y) top += HeightOf(S, int32_t(index++));
    }
  } else {
    index = Y < 0 ? int64_t(S.TopItem) - 1 : S.TopItem + Y / S.ItemHeight;
  }
  // The final clamp is what makes the result the nearest item: the empty space below a short list
  // yields its last item. Callers that care whether the point was really inside must test that
  // themselves, as LB_ITEMFROMPOINT does.
  return int32_t(std::clamp<int64_t>(index, 0, S.Count - 1));
}

// The largest top item: the last full page (multi-column: the first column of it).
int32_t MaxTop(const TListBoxState& S) {
  if (S.Count == 0) return 0;
  // The result is a whole number of columns. 95 items in columns of 10 make 10 columns; with 3 of
  // them visible the largest top item is (10 - 3) * 10 = 70.
  if (MultiColumn(S)) {
    const int64_t columns = (int64_t(S.Count) + S.PageSize - 1) / S.PageSize;
    return int32_t(std::max<int64_t>(0, columns - VisibleColumns(S)) * S.PageSize);
  }
  // Walks back from the last item while one more still fits the height. The last item counts even
  // when it is taller than the window, so the result stays a valid index.
  if (Variable(S)) {
    int32_t index = S.Count - 1;
    int64_t used = HeightOf(S, index);
    while (index > 0 && used + HeightOf(S, index - 1) <= S.Height) used += HeightOf(S, --index);
    return index;
  }
  return std::max(0, S.Count - S.PageSize);
}

// ---------------------------------------------------------------------------------
// Scroll bars.

void UpdateScrollBars(TListBoxState& S) {
  // With redraw off the bars are left alone. Callers that change what shows also go through
  // Invalidate or set RedrawPending, and OnSetRedraw then updates the bars once.
  if (RedrawOff(S)) return;
  const DWORD style = S.ScrollStyles;
  const UINT disable = (S.Style & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0;
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | disable, 0, 0, 0, 0, 0};
  // The bar counts columns here, not items. For 95 items, 10 rows and 3 visible columns the range
  // is 0 to 9 with a page of 3, which lets the thumb reach 9 - 3 + 1 = 7, the column of MaxTop's
  // item 70.
  if (MultiColumn(S)) {
    if (style & WS_HSCROLL) {
      si.nMax = std::max(0, (S.Count + S.PageSize - 1) / S.PageSize - 1);
      si.nPage = UINT(VisibleColumns(S));
      si.nPos = S.TopItem / S.PageSize;
      SetScrollInfo(S.Self, SB_HORZ, &si, TRUE);
    }
    return;
  }
  // Rows follow the same arithmetic: 100 items with a page of 10 give the range 0 to 99 and a last
  // position of 90, equal to MaxTop for items of one height.
  if (style & WS_VSCROLL) {
    si.nMax = std::max(0, S.Count - 1);
    si.nPage = UINT(S.PageSize);
    si.nPos = S.TopItem;
    SetScrollInfo(S.Self, SB_VERT, &si, TRUE);
  }
  // Measured in pixels. An extent of 500 in a window of 200 gives a last position of 300, the
  // limit SetHorizontalPosition applies too. The two must stay in step, or the thumb and the drawn
  // text would disagree.
  if ((style & WS_HSCROLL) && S.HorizontalExtent > 0) {
    si.nMax = S.HorizontalExtent - 1;
    si.nPage = UINT(std::max(0, S.Width));
    si.nPos = S.HorizontalPosition;
    SetScrollInfo(S.Self, SB_HORZ, &si, TRUE);
  }
}

// ---------------------------------------------------------------------------------
// Painting.

bool CanDraw(TListBoxState& S) {
  // A drawing that is suppressed leaves RedrawPending behind, so that OnSetRedraw knows it must
  // repaint when drawing is allowed again. A hidden window needs no such mark.
  if (RedrawOff(S)) {
    S.Style |= RedrawPending;
    return false;
  }
  return IsWindowVisible(S.Self) != FALSE;
}

// A null rectangle means the whole client area. With redraw off the rectangle is forgotten and
// only the pending mark is kept, so the later repaint covers everything.
void Invalidate(TListBoxState& S, const RECT* R = nullptr) {
  if (RedrawOff(S)) {
    S.Style |= RedrawPending;
    return;
  }
  InvalidateRect(S.Self, R, TRUE);
}

// The owner's brush, with the text and background colours it set in the device context.
HBRUSH ControlColor(TListBoxState& S, HDC DC) {
  // The order matters: default colours first, then the owner's message, which may replace them,
  // and the grey text of a disabled list last, so that it wins over the owner's text colour.
  // Without an owner, or when it answers null, the system's window brush is used.
  SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(DC, GetSysColor(COLOR_WINDOW));
  HBRUSH brush = S.Owner
                     ? reinterpret_cast<HBRUSH>(SendMessage(S.Owner, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(DC),
                                                            reinterpret_cast<LPARAM>(S.Self)))
                     : nullptr;
  if (!IsWindowEnabled(S.Self)) SetTextColor(DC, GetSysColor(COLOR_GRAYTEXT));
  return brush ? brush : GetSysColorBrush(COLOR_WINDOW);
}

HFONT FontOf(const TListBoxState& S) { return S.Font ? S.Font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

// The focus frame needs three things at once: the caret switched on, the focus in the list, and
// this being the focus item. Code that changes one of them must redraw the item afterwards, as
// SetFocusItem and LB_CARETOFF do.
bool HasCaret(const TListBoxState& S, int32_t Index) { return S.CaretOn && S.InFocus && Index == S.FocusItem; }

// Expects a device context in which the caller has already selected the font and called
// ControlColor, as Paint and RedrawItem do. An owner-drawn list is handed on by message; otherwise
// the text is drawn here, and its opaque background erases the old contents.
void DrawItem(TListBoxState& S, HDC DC, int32_t Index, UINT Action) {
  const RECT r = ItemRect(S, Index);
  // A wide horizontal extent makes items far wider than the window: fill and frame what
  // shows.
  RECT shown = r;
  // One pixel is left over on both sides, so that the upright edges of the focus frame fall
  // outside the view when the item is wider than the window. An item from -300 to 1700 in a window
  // of 200 becomes -1 to 201.
  shown.left = std::max<LONG>(shown.left, -1);
  shown.right = std::min<LONG>(shown.right, S.Width + 1);
  if (OwnerDraw(S)) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTBOX;
    dis.CtlID = ControlId(S.Self);
    // In an empty list the index is -1, so the owner sees an itemID of all one bits, no selection
    // and item data 0.
    dis.itemID = UINT(Index);
    dis.itemAction = Action;
    if (Valid(S, Index) && S.Items[Index].Selected) dis.itemState |= ODS_SELECTED;
    if (HasCaret(S, Index)) dis.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(S.Self)) dis.itemState |= ODS_DISABLED;
    dis.hwndItem = S.Self;
    dis.hDC = DC;
    dis.rcItem = r;
    dis.itemData = Valid(S, Index) ? S.Items[Index].ItemData : 0;
    // The owner may select other objects or colours; restoring the saved state undoes that as well
    // as the clipping, so the next item starts from the same context. The owner gets the full item
    // rectangle, and the clip keeps its drawing inside the client area.
    const int32_t saved = SaveDC(DC);
    IntersectClipRect(DC, 0, 0, S.Width, S.Height);
    if (S.Owner) SendMessage(S.Owner, WM_DRAWITEM, WPARAM(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
    RestoreDC(DC, saved);
    return;
  }
  if (Valid(S, Index)) {
    const COLORREF text = GetTextColor(DC), back = GetBkColor(DC);
    if (S.Items[Index].Selected) {
      SetBkColor(DC, GetSysColor(COLOR_HIGHLIGHT));
      SetTextColor(DC, IsWindowEnabled(S.Self) ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_GRAYTEXT));
    }
    const char* t = S.Items[Index].Text ? S.Items[Index].Text : "";
    const size_t n = std::strlen(t);
    // TabbedTextOut takes no rectangle to fill or clip to. An empty opaque text therefore clears
    // the line first, and a clip region holds the tabbed text inside it. The tab origin moves with
    // r.left, so the columns scroll together with the text.
    if (S.Style & LBS_USETABSTOPS) {
      ExtTextOut(DC, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &shown, "", 0, nullptr);
      const int32_t saved = SaveDC(DC);
      IntersectClipRect(DC, shown.left, shown.top, shown.right, shown.bottom);
      TabbedTextOut(DC, r.left + 1, r.top, t, int32_t(std::min<size_t>(n, INT32_MAX)), S.TabCount, S.TabStops,
                    r.left + 1);
      RestoreDC(DC, saved);
    } else {
      ExtTextOut(DC, r.left + 1, r.top, ETO_OPAQUE | ETO_CLIPPED, &shown, t, UINT(n), nullptr);
    }
    // Paint draws many items with one context, so the highlight colours of a selected item must
    // not reach the next one.
    SetTextColor(DC, text);
    SetBkColor(DC, back);
  }
  // An empty list with the focus shows the frame where its first item would be; index 0 stands for
  // that place although no such item exists.
  if (HasCaret(S, Index) || (S.Count == 0 && S.CaretOn && S.InFocus && Index == 0)) DrawFocusRect(DC, &shown);
}

// Draws one item now (after a change of its selection or focus).
void RedrawItem(TListBoxState& S, int32_t Index, UINT Action) {
  if (!Valid(S, Index) && !(S.Count == 0 && Index == 0)) return;
  const RECT r = ItemRect(S, Index);
  // Items outside the window are dropped before CanDraw is asked, so a change to an invisible item
  // with redraw off does not mark a repaint as pending.
  if (r.bottom <= 0 || r.top >= S.Height || r.right <= 0 || r.left >= S.Width) return;
  if (!CanDraw(S)) return;
  HDC dc = GetDC(S.Self);
  if (!dc) return;
  HGDIOBJ oldFont = SelectObject(dc, FontOf(S));
  HBRUSH brush = ControlColor(S, dc);
  IntersectClipRect(dc, 0, 0, S.Width, S.Height);
  // DrawItem writes no background when there is no item, so the line is filled first; otherwise
  // the old focus frame would stay when the caret leaves. An owner-drawn list gets item -1 and
  // draws the place itself.
  if (S.Count == 0) {
    if (OwnerDraw(S)) {
      DrawItem(S, dc, -1, ODA_FOCUS);
    } else {
      FillRect(dc, &r, brush);
      DrawItem(S, dc, 0, Action);
    }
  } else {
    DrawItem(S, dc, Index, Action);
  }
  SelectObject(dc, oldFont);
  ReleaseDC(S.Self, dc);
}

void Paint(TListBoxState& S, HDC DC) {
  HGDIOBJ oldFont = SelectObject(DC, FontOf(S));
  HBRUSH brush = ControlColor(S, DC);
  int32_t bottom = 0, right = 0;
  // Starts at the top item and ends at the first one beyond the lower edge, or the right edge with
  // columns, so the cost depends on what shows and not on Count. The edges reached are remembered
  // for the filling below.
  for (int32_t i = S.TopItem; i < S.Count; ++i) {
    const RECT r = ItemRect(S, i);
    if (MultiColumn(S) ? r.left >= S.Width : r.top >= S.Height) break;
    DrawItem(S, DC, i, ODA_DRAWENTIRE);
    bottom = MultiColumn(S) ? (i == S.Count - 1 ? r.bottom : S.Height) : r.bottom;
    right = r.right;
  }
  if (S.Count == 0 && S.CaretOn && S.InFocus) {
    if (OwnerDraw(S))
      DrawItem(S, DC, -1, ODA_FOCUS);
    else
      DrawItem(S, DC, 0, ODA_FOCUS);
    bottom = OwnerDraw(S) ? 0 : S.ItemHeight;
    right = S.Width;
  }
  // OnEraseBackground fills nothing for lists drawn here, which avoids flicker but leaves the
  // space without items to this code. Owner-drawn lists had their background filled there already.
  if (!OwnerDraw(S)) {
    // The space below the last item and right of the last column.
    if (MultiColumn(S)) {
      // The last column may be only partly used: the space under its last item is filled
      // separately from the area to the right of the columns.
      if (S.Count > 0) {
        const RECT last = ItemRect(S, S.Count - 1);
        RECT below{last.left, last.bottom, last.right, S.Height};
        if (below.top < below.bottom) FillRect(DC, &below, brush);
        RECT rest{right, 0, S.Width, S.Height};
        if (rest.left < rest.right) FillRect(DC, &rest, brush);
      } else {
        RECT all{0, bottom, S.Width, S.Height};
        FillRect(DC, &all, brush);
      }
    } else {
      RECT below{0, std::max(0, bottom), S.Width, S.Height};
      if (below.top < below.bottom) FillRect(DC, &below, brush);
    }
  }
  SelectObject(DC, oldFont);
}

// ---------------------------------------------------------------------------------
// Scrolling.

void SetTop(TListBoxState& S, int64_t Index) {
  // Every index may be passed; it is limited to 0 up to MaxTop. With columns the top item must
  // also be the first of a column, so 37 becomes 30 with 10 rows. ItemRect and the scroll bar
  // position rely on that.
  int32_t top = int32_t(std::clamp<int64_t>(Index, 0, MaxTop(S)));
  if (MultiColumn(S)) top -= top % S.PageSize;
  if (top == S.TopItem) return;
  const int32_t old = S.TopItem;
  if (!RedrawOff(S) && IsWindowVisible(S.Self)) {
    if (MultiColumn(S)) {
      // Going from item 0 to item 20 with 10 rows and columns of 150 gives -300, so the picture
      // moves left. TopItem changes before the window is scrolled, because painting the uncovered
      // strip starts from it. A move of a full width or more leaves nothing to reuse, and the
      // whole window is invalidated.
      const int64_t dx = (int64_t(old) - top) / S.PageSize * S.ColumnWidth;
      S.TopItem = top;
      if (std::abs(dx) < S.Width)
        ScrollWindowEx(S.Self, int(dx), 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
      else
        InvalidateRect(S.Self, nullptr, TRUE);
    } else {
      int64_t dy = 0;
      // Heights between the old and the new top are summed, but no further than just beyond the
      // window height, since from there on everything is repainted anyway. A larger top index
      // makes the distance negative, which moves the picture up.
      if (Variable(S)) {
        for (int32_t i = std::min(old, top); i < std::max(old, top) && std::abs(dy) <= S.Height; ++i)
          dy += HeightOf(S, i);
        if (top > old) dy = -dy;
      } else {
        dy = (int64_t(old) - top) * S.ItemHeight;
      }
      S.TopItem = top;
      if (std::abs(dy) < S.Height)
        ScrollWindowEx(S.Self, 0, int(dy), nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
      else
        InvalidateRect(S.Self, nullptr, TRUE);
    }
  } else {
    // Nothing can be scrolled on the screen, so only the state changes. RedrawPending is set for
    // suppressed drawing; a window that is merely hidden is painted when it is shown.
    S.TopItem = top;
    if (RedrawOff(S)) S.Style |= RedrawPending;
  }
  UpdateScrollBars(S);
}

// Scrolls so that the item is visible.
void MakeVisible(TListBoxState& S, int32_t Index) {
  if (!Valid(S, Index)) return;
  // An item above the view becomes the top one, while an item below the view is brought in at the
  // lower or right edge. An item that is already visible causes no scrolling.
  if (Index < S.TopItem) {
    SetTop(S, Index);
    return;
  }
  if (MultiColumn(S)) {
    // With 2 visible columns of 10 rows and top item 0, item 25 lies in column 2, outside the
    // view. The new top is (2 - 2 + 1) * 10 = 10, which shows columns 1 and 2.
    const int32_t columns = VisibleColumns(S);
    if (int64_t(Index) >= int64_t(S.TopItem) + int64_t(columns) * S.PageSize)
      SetTop(S, (int64_t(Index) / S.PageSize - columns + 1) * S.PageSize);
    return;
  }
  if (Variable(S)) {
    // Adds the heights from the top item through Index, then drops items at the top until the rest
    // fits. Four items of 40 in a window of 100 go from 160 to 120 to 80, so the top moves by two.
    // An item taller than the window ends up as the top item itself.
    int32_t top = S.TopItem;
    int64_t used = 0;
    for (int32_t i = top; i <= Index; ++i) used += HeightOf(S, i);
    while (used > S.Height && top < Index) used -= HeightOf(S, top++);
    SetTop(S, top);
    return;
  }
  // With a page of 10 and top item 0, item 12 makes the top 12 - 10 + 1 = 3, so it becomes the
  // last full row.
  if (Index >= S.TopItem + S.PageSize) SetTop(S, int64_t(Index) - S.PageSize + 1);
}

void SetHorizontalPosition(TListBoxState& S, int64_t Position) {
  // The position runs from 0 to the part of the extent that does not fit. When the window is at
  // least as wide as the extent the limit is 0 and the request has no effect.
  const int32_t pos = int32_t(std::clamp<int64_t>(Position, 0, std::max(0, S.HorizontalExtent - S.Width)));
  if (pos == S.HorizontalPosition) return;
  S.HorizontalPosition = pos;
  Invalidate(S);
  UpdateScrollBars(S);
}

// ---------------------------------------------------------------------------------
// Selection and the caret.

void SetFocusItem(TListBoxState& S, int32_t Index) {
  if (Index == S.FocusItem) return;
  const int32_t old = S.FocusItem;
  // The new index is stored before both items are drawn, because DrawItem asks HasCaret: the old
  // item then loses its frame and the new one gains it. The index itself is not checked here;
  // callers pass a valid one.
  S.FocusItem = Index;
  if (S.CaretOn && S.InFocus) {
    RedrawItem(S, old, ODA_FOCUS);
    RedrawItem(S, Index, ODA_FOCUS);
  }
}

// Changes one item's flag and draws it only when the flag really changes, so SelectRange can run
// over the whole list without redrawing unchanged items. S.SelectedItem is left alone; keeping it
// in step is the caller's task.
void SetItemSelected(TListBoxState& S, int32_t Index, bool Selected) {
  if (!Valid(S, Index) || (S.Items[Index].Selected != 0) == Selected) return;
  S.Items[Index].Selected = Selected ? 1 : 0;
  RedrawItem(S, Index, ODA_SELECT);
}

// Single selection: the one selected item (-1: none).
void SelectSingle(TListBoxState& S, int32_t Index) {
  if (!Valid(S, Index)) Index = -1;
  if (Index == S.SelectedItem) return;
  const int32_t old = S.SelectedItem;
  // In a single-selection list the index and the items' Selected flags describe the same thing, so
  // both are changed here together. An invalid index such as -1 just clears the old item.
  S.SelectedItem = Index;
  SetItemSelected(S, old, false);
  SetItemSelected(S, Index, true);
}

// Multiple selection: First..Last (either order) set to Selected; with Exclusive everything
// else is deselected.
void SelectRange(TListBoxState& S, int64_t First, int64_t Last, bool Selected, bool Exclusive) {
  if (S.Count == 0) return;
  // Limits outside the list are pulled to its ends, so a range wholly beyond the end still touches
  // the last item. Exclusive visits every item, as old selections can lie anywhere.
  const int64_t lo = std::clamp<int64_t>(std::min(First, Last), 0, S.Count - 1);
  const int64_t hi = std::clamp<int64_t>(std::max(First, Last), 0, S.Count - 1);
  if (Exclusive) {
    for (int32_t i = 0; i < S.Count; ++i) SetItemSelected(S, i, i >= lo && i <= hi ? Selected : false);
  } else {
    for (int64_t i = lo; i <= hi; ++i) SetItemSelected(S, int32_t(i), Selected);
  }
  // The higher index is remembered, whichever end was given first, and GetCurSel reports it while
  // it stays selected. Deselecting leaves the old value, which GetCurSel therefore checks against
  // the item's flag.
  if (Selected) S.SelectedItem = int32_t(hi);
}

void MarkComboSelection(TListBoxState& S) {
  if (S.Combo) S.Combo->Flags |= cbfSelectionChanged;
}

// Moves the caret to an item by the keyboard or the mouse, selecting as the style says.
void MoveCaretTo(TListBoxState& S, int32_t Index, bool Shift, bool Toggle) {
  if (!Valid(S, Index)) return;
  if (Extended(S)) {
    // The anchor is the fixed end of a range. With the anchor at 5, Shift at item 9 selects 5 to
    // 9, and Shift at item 3 then selects 3 to 5. Without Shift, or with no valid anchor, the
    // range starts anew at this item.
    if (!Shift || !Valid(S, S.AnchorItem)) S.AnchorItem = Index;
    SetFocusItem(S, Index);
    MakeVisible(S, Index);
    if (Toggle)
      SetItemSelected(S, Index, !S.Items[Index].Selected);
    else
      SelectRange(S, S.AnchorItem, Index, true, true);
    return;
  }
  SetFocusItem(S, Index);
  MakeVisible(S, Index);
  if (Multi(S)) {
    if (Toggle)
      SetItemSelected(S, Index, !S.Items[Index].Selected);
    else
      SetItemSelected(S, Index, true);
  } else {
    SelectSingle(S, Index);
  }
}

// ---------------------------------------------------------------------------------
// Items.

int CompareTexts(const char* A, const char* B) { return lstrcmpi(A, B); }

// Asks the owner to order a value against an existing item. The new one travels as item 1 with the
// id -1, as it has no place in the list yet; a negative answer means it belongs before the item.
// Without an owner everything compares as equal.
int CompareByOwner(TListBoxState& S, ULONG_PTR New, int32_t Index) {
  COMPAREITEMSTRUCT cis{};
  cis.CtlType = ODT_LISTBOX;
  cis.CtlID = ControlId(S.Self);
  cis.hwndItem = S.Self;
  cis.itemID1 = UINT(-1);
  cis.itemData1 = New;
  cis.itemID2 = UINT(Index);
  cis.itemData2 = S.Items[Index].ItemData;
  cis.dwLocaleId = S.Locale;
  return S.Owner ? int(SendMessage(S.Owner, WM_COMPAREITEM, WPARAM(cis.CtlID), reinterpret_cast<LPARAM>(&cis))) : 0;
}

// The groups of the directory-aware order: plain names, "[folders]", "[-x-]" drives.
int GroupOf(const char* Text, std::string& Name) {
  const size_t n = std::strlen(Text);
  // The drive form must be tested before the folder form, since "[-c-]" has brackets at both ends
  // too. It yields group 2 with the name "c", while "[docs]" yields group 1 with "docs".
  if (n == 5 && Text[0] == '[' && Text[1] == '-' && Text[3] == '-' && Text[4] == ']') {
    Name.assign(1, Text[2]);
    return 2;
  }
  if (n >= 2 && Text[0] == '[' && Text[n - 1] == ']') {
    Name.assign(Text + 1, n - 2);
    return 1;
  }
  Name = Text;
  return 0;
}

int CompareDirectoryAware(const char* A, const char* B) {
  std::string a, b;
  // The group decides first and the bare name only within a group, without regard to case. Thus
  // "zeta.txt" comes before "[alpha]", and "[alpha]" before "[-a-]".
  const int ga = GroupOf(A, a), gb = GroupOf(B, b);
  if (ga != gb) return ga < gb ? -1 : 1;
  return lstrcmpi(a.c_str(), b.c_str());
}

enum class TOrder { None, Sorted, Directory };

// A binary search that needs the list to be in the same order already; items placed by index can
// break that. Equal items send it to the right, so a new item lands behind its equals: "b" into
// "b", "b", "d" gives index 2.
int32_t InsertionPoint(TListBoxState& S, const char* Text, ULONG_PTR Data, TOrder Order) {
  int32_t lo = 0, hi = S.Count;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    int c;
    if (Order == TOrder::Directory)
      c = CompareDirectoryAware(Text, S.Items[mid].Text ? S.Items[mid].Text : "");
    else if (HasStrings(S))
      c = CompareTexts(Text, S.Items[mid].Text ? S.Items[mid].Text : "");
    else
      c = CompareByOwner(S, Data, mid);
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Inserts an item (Index -1: at the end); the index, or LB_ERRSPACE with the list unchanged.
LRESULT InsertItem(TListBoxState& S, int64_t Index, LPARAM Value, TOrder Order) {
  const bool strings = HasStrings(S);
  const char* text = strings && Value ? reinterpret_cast<const char*>(Value) : "";
  // A list with texts starts each item with data 0, to be set later by LB_SETITEMDATA. Without
  // texts the value itself becomes the data.
  const ULONG_PTR data = strings ? 0 : ULONG_PTR(Value);
  if (Order != TOrder::None)
    Index = InsertionPoint(S, text, data, Order);
  else if (Index < 0 || Index > S.Count)
    Index = S.Count;
  // Both things that can fail, the slot and the copy of the text, are obtained before any item
  // moves. That is what leaves the list unchanged on an error; slots reserved in vain stay for the
  // next insertion.
  if (S.Count == INT32_MAX || !Reserve(S, int64_t(S.Count) + 1)) {
    ErrSpace(S);
    return LB_ERRSPACE;
  }
  char* copy = nullptr;
  if (strings) {
    const size_t n = std::strlen(text);
    copy = static_cast<char*>(HeapAlloc(S.Heap, 0, n + 1));
    if (!copy) {
      ErrSpace(S);
      return LB_ERRSPACE;
    }
    std::memcpy(copy, text, n + 1);
  }
  const int32_t at = int32_t(Index);
  // The items are moved as raw bytes, so the text pointers move along and stay owned by their
  // items. The slot that opens still holds old bytes and must be written whole.
  std::memmove(&S.Items[at + 1], &S.Items[at], size_t(S.Count - at) * sizeof(TListBoxItem));
  S.Items[at] = TListBoxItem{copy, 0, S.ItemHeight, data};
  ++S.Count;
  // The item is already in place and counted when the owner is asked for its height. The answer is
  // limited to 1 up to 32767, since an item without height would take up no room in the sums of
  // ItemRect and MaxTop.
  if (Variable(S)) {
    MEASUREITEMSTRUCT mis{ODT_LISTBOX, ControlId(S.Self), UINT(at), 0, UINT(S.ItemHeight), S.Items[at].ItemData};
    if (S.Owner) SendMessage(S.Owner, WM_MEASUREITEM, WPARAM(mis.CtlID), reinterpret_cast<LPARAM>(&mis));
    S.Items[at].Height = int32_t(std::clamp<UINT>(mis.itemHeight, 1, 0x7FFF));
  }
  // Indices at or behind the new place move along, so they still name the same items: focus 3
  // becomes 4 after an insertion at 3. An index of -1 stays, as it is below every place.
  if (S.Count == 1)
    S.FocusItem = 0;
  else if (S.FocusItem >= at)
    ++S.FocusItem;
  if (S.SelectedItem >= at) ++S.SelectedItem;
  if (S.AnchorItem >= at) ++S.AnchorItem;
  UpdateScrollBars(S);
  RECT r = ItemRect(S, at);
  // Items before the new one keep their place, so only the area from it downward is repainted, or
  // from its column to the right. If it went in above the view, the limit of 0 turns this into the
  // whole window, whose contents have moved by one.
  RECT rest{0, MultiColumn(S) ? 0 : std::max<LONG>(0, r.top), S.Width, S.Height};
  if (MultiColumn(S)) rest.left = std::max<LONG>(0, r.left);
  Invalidate(S, &rest);
  return at;
}

// A list that draws itself reports only items with data other than 0, since otherwise there is
// nothing the owner could have to release. Owner-drawn items are reported whatever their data.
void SendDeleteItem(TListBoxState& S, int32_t Index) {
  // A no-data list holds nothing of the owner's.
  if (!S.Owner || (S.Style & LBS_NODATA) || (!OwnerDraw(S) && S.Items[Index].ItemData == 0)) return;
  DELETEITEMSTRUCT dis{ODT_LISTBOX, ControlId(S.Self), UINT(Index), S.Self, S.Items[Index].ItemData};
  SendMessage(S.Owner, WM_DELETEITEM, WPARAM(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
}

LRESULT DeleteItem(TListBoxState& S, int64_t Index) {
  if (!Valid(S, Index)) return LB_ERR;
  const int32_t at = int32_t(Index);
  // The owner is told while the item still exists with its text and old index. Because it can send
  // messages back during the call, the index is checked again before anything is freed.
  SendDeleteItem(S, at);
  if (!Valid(S, at)) return LB_ERR;  // the owner changed the list meanwhile
  if (S.Items[at].Text) HeapFree(S.Heap, 0, S.Items[at].Text);
  std::memmove(&S.Items[at], &S.Items[at + 1], size_t(S.Count - at - 1) * sizeof(TListBoxItem));
  --S.Count;
  // Indices behind the gap go down by one; one that named the removed item takes the value in
  // Gone. Deleting item 4 turns a selection at 6 into 5. A single selection on the item itself is
  // lost, while the focus goes to the item that moved up, or to the new last one.
  auto follow = [&](int32_t& Item, int32_t Gone) {
    if (Item > at)
      --Item;
    else if (Item == at)
      Item = Gone;
  };
  follow(S.SelectedItem, Multi(S) ? std::min(at, S.Count - 1) : -1);
  follow(S.AnchorItem, std::min(at, S.Count - 1));
  follow(S.FocusItem, std::max(0, std::min(at, S.Count - 1)));
  if (S.FocusItem >= S.Count) S.FocusItem = std::max(0, S.Count - 1);
  ShrinkAfterDeletion(S);
  // Fewer items can make the old top too large; it is brought back before the scroll bars read it.
  if (S.TopItem > MaxTop(S)) S.TopItem = MaxTop(S);
  UpdateScrollBars(S);
  Invalidate(S);
  return S.Count;
}

void ResetContent(TListBoxState& S) {
  // Two passes on purpose: all deletion messages go out while the texts and indices are intact,
  // and only then is memory freed. Destroy uses the same way, so closing the window reports the
  // items too.
  for (int32_t i = 0; i < S.Count; ++i) SendDeleteItem(S, i);
  for (int32_t i = 0; i < S.Count; ++i)
    if (S.Items[i].Text) HeapFree(S.Heap, 0, S.Items[i].Text);
  if (S.Items) HeapFree(S.Heap, 0, S.Items);
  // An empty block and Capacity 0 belong together: Reserve allocates a new block when Items is
  // null. The tab stops, the extent and the item height outlive the reset.
  S.Items = nullptr;
  S.Capacity = 0;
  S.Count = 0;
  S.TopItem = 0;
  S.SelectedItem = -1;
  S.FocusItem = 0;
  S.AnchorItem = -1;
  S.HorizontalPosition = std::min(S.HorizontalPosition, std::max(0, S.HorizontalExtent - S.Width));
  UpdateScrollBars(S);
  Invalidate(S);
}

// Prefix (or exact) search after Start, wrapping to the beginning.
LRESULT FindItem(TListBoxState& S, int64_t Start, LPARAM Value, bool Exact) {
  if (S.Count == 0) return LB_ERR;
  // The start item itself is examined last. With 5 items and Start 3 the order is 4, 0, 1, 2, 3,
  // which lets repeated searches step through the matches; -1 begins at item 0.
  const int32_t first = Start < 0 || Start >= S.Count ? 0 : int32_t(Start) + 1;
  const bool strings = HasStrings(S);
  const char* text = strings && Value ? reinterpret_cast<const char*>(Value) : "";
  const size_t n = std::strlen(text);
  auto prefixOf = [&](const std::string& Name) {
    return Name.size() >= n && lstrcmpi(Name.substr(0, n).c_str(), text) == 0;
  };
  for (int32_t k = 0; k < S.Count; ++k) {
    const int32_t i = (first + k) % S.Count;
    if (!strings) {
      // Without texts there is no prefix to compare. A sorted list asks the owner for equality in
      // an exact search; in the other cases the values must be the same number.
      if (Exact && (S.Style & LBS_SORT)) {
        if (CompareByOwner(S, ULONG_PTR(Value), i) == 0) return i;
      } else if (S.Items[i].ItemData == ULONG_PTR(Value)) {
        return i;
      }
      continue;
    }
    const char* item = S.Items[i].Text ? S.Items[i].Text : "";
    if (Exact) {
      if (lstrcmpi(item, text) == 0) return i;
      continue;
    }
    if (prefixOf(item)) return i;
    std::string name;
    // A prefix search also looks inside the brackets, so "do" finds "[docs]" and "c" finds
    // "[-c-]". An exact search needs the brackets.
    if (GroupOf(item, name) != 0 && prefixOf(name)) return i;
  }
  return LB_ERR;
}

// ---------------------------------------------------------------------------------
// LB_DIR and LB_ADDFILE.

LRESULT AddDirectoryEntry(TListBoxState& S, const std::string& Text) {
  // Directory entries are put in directory order even without LBS_SORT. The text may be a
  // temporary, as InsertItem makes its own copy.
  return InsertItem(S, -1, reinterpret_cast<LPARAM>(Text.c_str()), TOrder::Directory);
}

LRESULT ListDirectory(TListBoxState& S, UINT Attributes, const char* Spec) {
  // The result is the index of the last item added, or LB_ERR when none was.
  LRESULT last = LB_ERR;
  if (Spec && *Spec) {
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(Spec, &data);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A pattern without a match is no failure, so drives can still be added after it. Other
      // errors end the call at once.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) return LB_ERR;
    } else {
      do {
        LRESULT r = LB_OKAY;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          // The entry for the directory itself is left out, but the parent stays and appears as
          // "[..]". The continue below jumps to the loop's condition, so the next entry is still
          // fetched.
          if ((Attributes & DDL_DIRECTORY) && std::strcmp(data.cAlternateFileName, ".") != 0 &&
              std::strcmp(data.cFileName, ".") != 0)
            r = AddDirectoryEntry(S, "[" + std::string(data.cFileName) + "]");
          else
            continue;
        } else {
          constexpr DWORD mask = DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_ARCHIVE;
          // With DDL_EXCLUSIVE the four attribute bits must match exactly: asking for read-only
          // files leaves out one that is read-only and hidden. Without it files are listed
          // whatever their attributes.
          if ((Attributes & DDL_EXCLUSIVE) && (data.dwFileAttributes & mask) != (Attributes & mask)) continue;
          r = AddDirectoryEntry(S, data.cFileName);
        }
        if (r == LB_ERRSPACE) {
          FindClose(find);
          return LB_ERRSPACE;
        }
        last = r;
      } while (FindNextFile(find, &data));
      // The error is fetched before FindClose, which could replace it. Only the end of the listing
      // counts as success; items added before another error stay in the list.
      const DWORD error = GetLastError();
      FindClose(find);
      if (error != ERROR_NO_MORE_FILES) return LB_ERR;
    }
  }
  if (Attributes & DDL_DRIVES) {
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      const char drive[] = {'[', '-', letter, '-', ']', 0};
      const LRESULT r = InsertItem(S, -1, reinterpret_cast<LPARAM>(drive), TOrder::None);
      if (r < 0) return r;
      last = r;
    }
  }
  return last;
}

// ---------------------------------------------------------------------------------
// The list-box messages at their standard numbers.

LRESULT GetCurSel(const TListBoxState& S) {
  if (S.Count == 0) return Multi(S) ? 0 : LB_ERR;
  // A multiple-selection list has no single current item. The last one selected is reported while
  // it is still selected, and the caret item otherwise, even if that one is not selected.
  if (Multi(S)) {
    if (Valid(S, S.SelectedItem) && S.Items[S.SelectedItem].Selected) return S.SelectedItem;
    return S.FocusItem;
  }
  if (S.SelectedItem >= S.Count) return 0;
  return S.SelectedItem;
}

}  // namespace

int32_t FontHeight(HWND hWnd, HFONT Font) {
  HDC dc = GetDC(hWnd);
  HGDIOBJ old = SelectObject(dc, Font ? Font : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hWnd, dc);
  // The metrics start as zeros, so a failed query also ends in 1 here. ItemHeight is used as a
  // divisor in ItemFromPoint and Resize and must not become 0.
  return std::max<int32_t>(1, tm.tmHeight);
}

LRESULT ListBoxMessage(TListBoxState& S, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Only the low 32 bits count, read as signed. A caller that passes a 32-bit -1 without extending
  // it sends 0xFFFFFFFF, and that still arrives as -1.
  const int64_t index = int64_t(intptr_t(wParam) == -1 ? -1 : int64_t(int32_t(uint32_t(wParam))));
  switch (Msg) {
    case LB_ADDSTRING: return InsertItem(S, -1, lParam, (S.Style & LBS_SORT) ? TOrder::Sorted : TOrder::None);
    case LB_INSERTSTRING:
      // The index is checked here because InsertItem would quietly append for a wrong one. The
      // place asked for is used even when the list has LBS_SORT.
      if (index < -1 || index > S.Count) return LB_ERR;
      return InsertItem(S, index, lParam, TOrder::None);
    case LB_ADDFILE:
      if (!lParam) return LB_ERR;
      return AddDirectoryEntry(S, reinterpret_cast<const char*>(lParam));
    case LB_DELETESTRING: return DeleteItem(S, index);
    case LB_RESETCONTENT: ResetContent(S); return LB_OKAY;
    case LB_GETCOUNT: return S.Count;
    case LB_GETTEXT: {
      if (!Valid(S, index) || !lParam) return LB_ERR;
      // Lists without texts write the item data itself into the buffer, pointer-sized. With texts
      // the buffer needs one byte more than LB_GETTEXTLEN reports, for the closing zero.
      if (!HasStrings(S)) {
        std::memcpy(reinterpret_cast<void*>(lParam), &S.Items[index].ItemData, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      const char* t = S.Items[index].Text ? S.Items[index].Text : "";
      const size_t n = std::strlen(t);
      std::memcpy(reinterpret_cast<char*>(lParam), t, n + 1);
      return LRESULT(n);
    }
    case LB_GETTEXTLEN:
      if (!Valid(S, index)) return LB_ERR;
      if (!HasStrings(S)) return sizeof(ULONG_PTR);
      return LRESULT(S.Items[index].Text ? std::strlen(S.Items[index].Text) : 0);
    case LB_GETITEMDATA:
      if (!Valid(S, index)) return LB_ERR;
      return LRESULT(S.Items[index].ItemData);
    case LB_SETITEMDATA:
      if (!Valid(S, index)) return LB_ERR;
      S.Items[index].ItemData = ULONG_PTR(lParam);
      return TRUE;
    case LB_FINDSTRING: return FindItem(S, index, lParam, false);
    case LB_FINDSTRINGEXACT: return FindItem(S, index, lParam, true);
    case LB_SELECTSTRING: {
      const LRESULT found = FindItem(S, index, lParam, false);
      if (found < 0) return LB_ERR;
      // With multiple selection only the caret moves to the match and the selection stays as it
      // is.
      if (Multi(S))
        SetFocusItem(S, int32_t(found));
      else {
        SetFocusItem(S, int32_t(found));
        SelectSingle(S, int32_t(found));
      }
      MakeVisible(S, int32_t(found));
      return found;
    }
    case LB_DIR: return ListDirectory(S, UINT(wParam), reinterpret_cast<const char*>(lParam));
    case LB_SETCURSEL:
      if (Multi(S)) return LB_ERR;
      // An index outside the list removes the selection, as -1 does.
      if (index >= 0 && Valid(S, index)) {
        SetFocusItem(S, int32_t(index));
        MakeVisible(S, int32_t(index));
      }
      // Clearing the selection also answers LB_ERR, so a caller passing -1 cannot read that as a
      // failure. The caret keeps its place then.
      SelectSingle(S, Valid(S, index) ? int32_t(index) : -1);
      MarkComboSelection(S);
      return Valid(S, index) ? LRESULT(index) : LB_ERR;
    case LB_GETCURSEL: return GetCurSel(S);
    case LB_SETSEL: {
      if (!Multi(S)) return LB_ERR;
      // The parameters are swapped compared with most messages: the item is in lParam and the new
      // state in wParam. Item -1 means the whole list.
      const int64_t item = int64_t(int32_t(lParam));
      if (item == -1) {
        if (S.Count > 0) SelectRange(S, 0, S.Count - 1, wParam != 0, false);
        return LB_OKAY;
      }
      if (!Valid(S, item)) return LB_ERR;
      SetItemSelected(S, int32_t(item), wParam != 0);
      if (wParam) S.SelectedItem = int32_t(item);
      return LB_OKAY;
    }
    case LB_GETSEL:
      if (!Valid(S, index)) return LB_ERR;
      return S.Items[index].Selected ? 1 : 0;
    case LB_GETSELCOUNT: {
      if (!Multi(S)) return LB_ERR;
      LRESULT n = 0;
      for (int32_t i = 0; i < S.Count; ++i) n += S.Items[i].Selected ? 1 : 0;
      return n;
    }
    case LB_GETSELITEMS: {
      if (!Multi(S) || !lParam) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      // The buffer's capacity comes in wParam and the copy stops there; a negative one copies
      // nothing. The indices come out in ascending order.
      const int64_t max = int64_t(int32_t(uint32_t(wParam)));
      int64_t n = 0;
      for (int32_t i = 0; i < S.Count && n < max; ++i)
        if (S.Items[i].Selected) out[n++] = i;
      return LRESULT(n);
    }
    case LB_SELITEMRANGE:
      if (!Multi(S)) return LB_ERR;
      // Both ends share one parameter as 16-bit halves, so items beyond 65535 need
      // LB_SELITEMRANGEEX.
      SelectRange(S, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)), wParam != 0, false);
      return LB_OKAY;
    case LB_SELITEMRANGEEX: {
      if (!Multi(S)) return LB_ERR;
      const int64_t first = int32_t(uint32_t(wParam)), last = int32_t(uint32_t(lParam));
      if (first < 0 || last < 0) return LB_ERR;
      // The order of the ends carries the wish: 3 and 8 select items 3 to 8, while 8 and 3
      // deselect the same items.
      SelectRange(S, first, last, first <= last, false);
      return LB_OKAY;
    }
    case LB_GETTOPINDEX: return S.TopItem;
    case LB_SETTOPINDEX:
      if (index < 0 || (S.Count > 0 && index >= S.Count) || (S.Count == 0 && index > 0)) return LB_ERR;
      SetTop(S, index);
      return LB_OKAY;
    case LB_SETTABSTOPS: {
      if (!(S.Style & LBS_USETABSTOPS)) return TRUE;
      const int64_t n = int64_t(int32_t(uint32_t(wParam)));
      if (n < 0 || (n > 0 && !lParam)) return FALSE;
      // The new array is complete before the old one is freed, so a failed allocation keeps the
      // previous tab stops. A count of 0 removes them.
      int32_t* stops = nullptr;
      if (n > 0) {
        stops = static_cast<int32_t*>(HeapAlloc(S.Heap, 0, SIZE_T(n) * sizeof(int32_t)));
        if (!stops) return FALSE;
        std::memcpy(stops, reinterpret_cast<const int*>(lParam), SIZE_T(n) * sizeof(int32_t));
      }
      if (S.TabStops) HeapFree(S.Heap, 0, S.TabStops);
      S.TabStops = stops;
      S.TabCount = int32_t(n);
      Invalidate(S);
      return TRUE;
    }
    case LB_GETHORIZONTALEXTENT: return S.HorizontalExtent;
    case LB_SETHORIZONTALEXTENT:
      if (!(S.ScrollStyles & WS_HSCROLL) || MultiColumn(S)) return LB_OKAY;
      S.HorizontalExtent = std::max<int32_t>(1, int32_t(std::min<uint64_t>(wParam, 0x3FFFFFFF)));
      // A smaller extent can leave the view scrolled too far right, so the position is pulled back
      // before the bar is updated.
      S.HorizontalPosition = std::min(S.HorizontalPosition, std::max(0, S.HorizontalExtent - S.Width));
      UpdateScrollBars(S);
      Invalidate(S);
      return LB_OKAY;
    case LB_SETCOLUMNWIDTH:
      S.ColumnWidth = std::max<int32_t>(1, int32_t(std::min<uint64_t>(wParam, 0x3FFFFFFF)));
      if (MultiColumn(S)) {
        UpdateScrollBars(S);
        Invalidate(S);
      }
      return LB_OKAY;
    case LB_GETITEMRECT: {
      // The rectangle is delivered for items outside the view as well; the result tells whether
      // part of it shows. Index 0 is accepted in an empty list, for the place where the caret
      // frame is drawn.
      if (!lParam || !(Valid(S, index) || (S.Count == 0 && index == 0))) return LB_ERR;
      *reinterpret_cast<RECT*>(lParam) = ItemRect(S, int32_t(index));
      const RECT& r = *reinterpret_cast<RECT*>(lParam);
      return r.bottom > 0 && r.top < S.Height && r.right > 0 && r.left < S.Width ? 1 : 0;
    }
    case LB_SETANCHORINDEX:
      if (index != -1 && !Valid(S, index)) return LB_ERR;
      S.AnchorItem = int32_t(index);
      return LB_OKAY;
    case LB_GETANCHORINDEX: return S.AnchorItem;
    case LB_SETCARETINDEX:
      if (!Valid(S, index)) return LB_ERR;
      SetFocusItem(S, int32_t(index));
      MakeVisible(S, int32_t(index));
      return LB_OKAY;
    case LB_GETCARETINDEX: return S.Count == 0 ? 0 : S.FocusItem;
    case LB_SETITEMHEIGHT: {
      const int64_t height = int64_t(LOWORD(uintptr_t(lParam)));
      if (height < 1 || height > 255) return LB_ERR;
      // With variable heights just the one item changes. Otherwise the height is shared, and
      // PageSize has to be computed anew before MaxTop uses it.
      if (Variable(S)) {
        if (!Valid(S, index)) return LB_ERR;
        S.Items[index].Height = int32_t(height);
      } else {
        S.ItemHeight = int32_t(height);
        UpdatePage(S);
      }
      if (S.TopItem > MaxTop(S)) S.TopItem = MaxTop(S);
      UpdateScrollBars(S);
      Invalidate(S);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT:
      if (Variable(S)) return Valid(S, index) ? S.Items[index].Height : LB_ERR;
      return S.ItemHeight;
    case LB_CARETON:
      S.CaretOn = TRUE;
      if (S.InFocus) RedrawItem(S, S.FocusItem, ODA_FOCUS);
      return LB_OKAY;
    case LB_CARETOFF:
      if (S.CaretOn && S.InFocus) {
        // The flag is cleared before the item is drawn, since HasCaret decides whether the frame
        // appears. Without focus no frame is showing and nothing needs drawing.
        S.CaretOn = FALSE;
        RedrawItem(S, S.FocusItem, ODA_FOCUS);
      }
      S.CaretOn = FALSE;
      return LB_OKAY;
    case LB_SETLOCALE: {
      const DWORD old = S.Locale;
      S.Locale = DWORD(wParam);
      return LRESULT(old);
    }
    case LB_GETLOCALE: return LRESULT(S.Locale);
    case LB_SETCOUNT: {
      // Restricted to lists without texts, so changing the count neither creates nor frees any
      // strings.
      if (!OwnerDraw(S) || HasStrings(S)) return LB_ERR;
      const int64_t n = int64_t(int32_t(uint32_t(wParam)));
      if (n < 0) return LB_ERR;
      if (n > S.Count) {
        if (!Reserve(S, n)) {
          ErrSpace(S);
          return LB_ERRSPACE;
        }
        // The slots are written explicitly because those left from earlier items still hold old
        // values; only memory newly added to the block comes zeroed.
        for (int64_t i = S.Count; i < n; ++i) S.Items[i] = TListBoxItem{nullptr, 0, S.ItemHeight, 0};
        S.Count = int32_t(n);
      } else {
        // The owner hears of the removed items while they still lie within Count. The indices that
        // pointed past the new end are then corrected before the block shrinks.
        for (int64_t i = n; i < S.Count; ++i) SendDeleteItem(S, int32_t(i));
        S.Count = std::min(S.Count, int32_t(n));
        if (S.SelectedItem >= S.Count) S.SelectedItem = Multi(S) ? S.Count - 1 : -1;
        if (S.AnchorItem >= S.Count) S.AnchorItem = S.Count - 1;
        if (S.FocusItem >= S.Count) S.FocusItem = std::max(0, S.Count - 1);
        ShrinkToCount(S);
      }
      if (S.TopItem > MaxTop(S)) S.TopItem = MaxTop(S);
      UpdateScrollBars(S);
      Invalidate(S);
      return LB_OKAY;
    }
    case LB_INITSTORAGE: {
      const int64_t n = int64_t(int32_t(uint32_t(wParam)));
      // Adds to the capacity without touching Count: 16 slots and a request for 100 make 116,
      // rounded up to 128. The new capacity is the result.
      if (n < 0 || !Reserve(S, int64_t(S.Capacity) + n)) {
        ErrSpace(S);
        return LB_ERRSPACE;
      }
      return S.Capacity;
    }
    case LB_ITEMFROMPOINT: {
      const int32_t x = PointX(lParam), y = PointY(lParam);
      const bool outside = x < 0 || y < 0 || x >= S.Width || y >= S.Height;
      const int32_t item = ItemFromPoint(S, x, y);
      // The low word holds the nearest item and the high word is 1 when the point lies outside the
      // client area or the list is empty. Larger indices lose their upper bits in the 16-bit half.
      return LRESULT(MAKELONG(WORD(item < 0 ? 0 : item), WORD(outside || item < 0 ? 1 : 0)));
    }
  }
  return DefWindowProc(S.Self, Msg, wParam, lParam);
}

// Null before Create has stored the state and again after Destroy has removed it; Handle passes
// other messages to the default procedure in those phases.
TListBoxState* ListStateOf(HWND hWnd) {
  return reinterpret_cast<TListBoxState*>(GetWindowLongPtr(hWnd, GWLP_USERDATA));
}

namespace {

// The message at its standard number, or 0 when it is no list-box message of this class.
UINT StandardNumber(UINT Msg) {
  // The list messages are accepted in a second range too, moved up by AliasOffset. The ones named
  // in the switch exist only at their standard numbers; their aliases give 0 and go on as ordinary
  // messages.
  if (Msg >= LB_ADDSTRING && Msg <= LB_ITEMFROMPOINT) return Msg;
  if (Msg < LB_ADDSTRING + AliasOffset || Msg > LB_ITEMFROMPOINT + AliasOffset) return 0;
  const UINT m = Msg - AliasOffset;
  switch (m) {
    case LB_DIR:
    case LB_SETTABSTOPS:
    case LB_GETHORIZONTALEXTENT:
    case LB_SETHORIZONTALEXTENT:
    case LB_SETANCHORINDEX:
    case LB_GETANCHORINDEX:
    case LB_CARETON:
    case LB_CARETOFF:
    case LB_SETLOCALE:
    case LB_GETLOCALE:
    case LB_INITSTORAGE: return 0;
  }
  return m;
}

// Asks the owner once, at creation, for the height shared by all items. Lists with variable
// heights ask in InsertItem instead, item by item.
void MeasureFixed(TListBoxState& S) {
  if (!(S.Style & LBS_OWNERDRAWFIXED) || !S.Owner) return;
  MEASUREITEMSTRUCT mis{ODT_LISTBOX, ControlId(S.Self), 0, 0, UINT(S.ItemHeight), 0};
  SendMessage(S.Owner, WM_MEASUREITEM, WPARAM(mis.CtlID), reinterpret_cast<LPARAM>(&mis));
  S.ItemHeight = int32_t(std::clamp<UINT>(mis.itemHeight, 1, 0x7FFF));
}

LRESULT Create(HWND hWnd, const CREATESTRUCT* Create, bool ComboList) {
  // The state lives in the process heap, while items, texts and tab stops live in a heap of the
  // list's own. A failure returns -1, which makes the window's creation fail, so what was
  // allocated must be freed first.
  auto* S = static_cast<TListBoxState*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(TListBoxState)));
  if (!S) return -1;
  S->Heap = HeapCreate(0, 65536, 0);
  if (!S->Heap) {
    HeapFree(GetProcessHeap(), 0, S);
    return -1;
  }
  S->Self = hWnd;
  DWORD style = DWORD(GetWindowLong(hWnd, GWL_STYLE));
  // The styles are made consistent once, so later code needs no tests for combinations: extended
  // selection implies multiple selection, and columns exclude variable heights because their rows
  // share one height.
  if (style & LBS_EXTENDEDSEL) style |= LBS_MULTIPLESEL;
  if (style & LBS_MULTICOLUMN) style &= ~LBS_OWNERDRAWVARIABLE;
  if (style & LBS_OWNERDRAWVARIABLE) style |= LBS_NOINTEGRALHEIGHT;
  // The no-data style means owner draw without strings here.
  if (style & LBS_NODATA) style &= ~LBS_HASSTRINGS;
  S->Style = style & 0xFFFF;
  // The creation parameter is read as the combo box state only for a combo's list; for a plain
  // list box it is ignored. The combo window then becomes the owner and receives the
  // notifications.
  S->Combo = ComboList && Create ? static_cast<TComboBoxState*>(Create->lpCreateParams) : nullptr;
  S->Owner = S->Combo ? S->Combo->Self : GetParent(hWnd);
  RECT client{};
  GetClientRect(hWnd, &client);
  S->Width = client.right;
  S->Height = client.bottom;
  S->SelectedItem = -1;
  S->AnchorItem = -1;
  S->ColumnWidth = 150;
  S->HorizontalExtent = (style & WS_HSCROLL) ? 1 : 0;
  S->ScrollStyles = style & (WS_HSCROLL | WS_VSCROLL);
  S->CaretOn = S->Combo ? FALSE : TRUE;
  S->ItemHeight = FontHeight(hWnd, nullptr);
  // The state is attached before the owner is asked for the item height, so messages the owner
  // sends back meanwhile find it. The page size comes after, since the answer may change the
  // height.
  SetWindowLongPtr(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(S));
  MeasureFixed(*S);
  UpdatePage(*S);
  UpdateScrollBars(*S);
  return 0;
}

void Destroy(HWND hWnd, TListBoxState* S) {
  KillTimer(hWnd, AutoScrollTimer);
  // The owner still gets its deletion messages here, while the state is attached. HeapDestroy then
  // releases what remains, such as the tab stops. The pointer is cleared before the state is
  // freed, so later messages to the window fall through to the default procedure.
  ResetContent(*S);
  HeapDestroy(S->Heap);
  SetWindowLongPtr(hWnd, GWLP_USERDATA, 0);
  HeapFree(GetProcessHeap(), 0, S);
}

void Resize(TListBoxState& S, int32_t Width, int32_t Height) {
  S.Width = std::max(0, Width);
  S.Height = std::max(0, Height);
  // The page follows the new height at once, because MaxTop and the scroll bars below depend on
  // it.
  UpdatePage(S);
  // A combo box sizes its own list.
  if (!S.Combo && !(S.Style & LBS_NOINTEGRALHEIGHT) && !Variable(S) && S.Height > S.ItemHeight &&
      S.Height % S.ItemHeight != 0) {
    // The window shrinks to a whole number of items; the WM_SIZE that follows finds it so.
    RECT w{};
    GetWindowRect(S.Self, &w);
    // A client height of 100 with items of 16 leaves a rest of 4, so the outer height shrinks by 4
    // and 96 remain. The borders are kept, as the rest is taken off the window's size. The bars
    // and the repaint are left to the message this causes.
    SetWindowPos(S.Self, nullptr, 0, 0, w.right - w.left, w.bottom - w.top - S.Height % S.ItemHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (S.TopItem > MaxTop(S)) S.TopItem = MaxTop(S);
  S.HorizontalPosition = std::min(S.HorizontalPosition, std::max(0, S.HorizontalExtent - S.Width));
  UpdateScrollBars(S);
  Invalidate(S);
}

void Scroll(TListBoxState& S, bool Vertical, WPARAM wParam) {
  const WORD code = LOWORD(wParam);
  int32_t track = HIWORD(wParam);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
  // The message carries the thumb position in 16 bits only. The full position is asked for, so
  // that long lists can be dragged beyond item 65535; if that fails, the short value is used.
  if ((code == SB_THUMBTRACK || code == SB_THUMBPOSITION) && GetScrollInfo(S.Self, Vertical ? SB_VERT : SB_HORZ, &si))
    track = si.nTrackPos;
  if (MultiColumn(S)) {
    if (Vertical) return;
    // Calculates in columns and converts back to an item at the end. SB_BOTTOM asks for far too
    // much on purpose: the clamp keeps the product within 32 bits and SetTop limits it to the last
    // page.
    const int64_t column = S.TopItem / S.PageSize;
    int64_t target = column;
    switch (code) {
      case SB_LINEUP: target = column - 1; break;
      case SB_LINEDOWN: target = column + 1; break;
      case SB_PAGEUP: target = column - VisibleColumns(S); break;
      case SB_PAGEDOWN: target = column + VisibleColumns(S); break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: target = track; break;
      case SB_TOP: target = 0; break;
      case SB_BOTTOM: target = INT32_MAX; break;
      default: return;
    }
    SetTop(S, std::clamp<int64_t>(target, 0, INT32_MAX / std::max(1, S.PageSize)) * S.PageSize);
    return;
  }
  if (!Vertical) {
    // One line is one pixel here and a page is the window's width; SetHorizontalPosition limits
    // the result.
    int64_t pos = S.HorizontalPosition;
    switch (code) {
      case SB_LINEUP: --pos; break;
      case SB_LINEDOWN: ++pos; break;
      case SB_PAGEUP: pos -= S.Width; break;
      case SB_PAGEDOWN: pos += S.Width; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: pos = track; break;
      case SB_TOP: pos = 0; break;
      case SB_BOTTOM: pos = S.HorizontalExtent; break;
      default: return;
    }
    SetHorizontalPosition(S, pos);
    return;
  }
  // The target may lie before the first item or past the end, as SetTop limits it.
  int64_t top = S.TopItem;
  switch (code) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= S.PageSize; break;
    case SB_PAGEDOWN: top += S.PageSize; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: top = track; break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = S.Count; break;
    default: return;
  }
  SetTop(S, top);
}

bool KeyDown(UINT Key) { return (GetKeyState(int(Key)) & 0x8000) != 0; }

// The item a navigation key moves the caret to (before it is limited to the list); false
// for other keys.
bool KeyTarget(const TListBoxState& S, UINT Key, int64_t& Target) {
  const int64_t caret = S.FocusItem;
  // A page key moves by one item less than a page, so one old line stays in view: 9 with a page of
  // 10. With columns it moves by everything visible, 30 for 3 columns of 10 rows.
  const int64_t page = MultiColumn(S) ? int64_t(S.PageSize) * VisibleColumns(S) : std::max(1, S.PageSize - 1);
  switch (Key) {
    case VK_PRIOR: Target = caret - page; return true;
    case VK_NEXT: Target = caret + page; return true;
    case VK_HOME: Target = 0; return true;
    case VK_END: Target = int64_t(S.Count) - 1; return true;
    case VK_UP: Target = caret - 1; return true;
    case VK_DOWN: Target = caret + 1; return true;
    case VK_LEFT: Target = MultiColumn(S) ? caret - S.PageSize : caret - 1; return true;
    case VK_RIGHT: Target = MultiColumn(S) ? caret + S.PageSize : caret + 1; return true;
  }
  return false;
}

void NotifySelectionByKey(TListBoxState& S) {
  if (!Notifying(S)) return;
  // The flag is set before the notification goes out, so it is in place when the combo box handles
  // it.
  if (S.Combo && !ComboIsSimple(*S.Combo)) S.Combo->Flags |= cbfNoRollUp;
  if (S.Count > 0) Notify(S, LBN_SELCHANGE);
}

LRESULT OnKeyDown(TListBoxState& S, WPARAM wParam, LPARAM lParam) {
  const UINT key = UINT(wParam);
  int64_t target = -1;
  // The owner may answer -2 when it handled the key itself, or an index to move to. Other negative
  // answers leave the key to the list's own handling.
  if ((S.Style & LBS_WANTKEYBOARDINPUT) && S.Owner) {
    const LRESULT r =
        SendMessage(S.Owner, WM_VKEYTOITEM, MAKEWPARAM(WORD(key), WORD(S.FocusItem)), reinterpret_cast<LPARAM>(S.Self));
    if (r == -2) return 0;
    if (r >= 0) target = r;
  }
  if (S.Count == 0) return 0;
  const bool shift = KeyDown(VK_SHIFT), control = KeyDown(VK_CONTROL);
  // The space key acts on the caret item: a multiple-selection list flips it, and an extended one
  // passes it to MoveCaretTo, where Control toggles and Shift extends. A single-selection list
  // ignores it here.
  if (target < 0 && key == VK_SPACE) {
    if (!Multi(S)) return 0;
    if (Extended(S))
      MoveCaretTo(S, S.FocusItem, shift, control);
    else
      SetItemSelected(S, S.FocusItem, !S.Items[S.FocusItem].Selected);
    NotifySelectionByKey(S);
    return 0;
  }
  if (target < 0 && !KeyTarget(S, key, target)) return DefWindowProc(S.Self, WM_KEYDOWN, wParam, lParam);
  // Targets beyond the ends are limited, so Page Down near the end goes to the last item. That
  // holds for an index from the owner as well.
  const int32_t item = int32_t(std::clamp<int64_t>(target, 0, S.Count - 1));
  MoveCaretTo(S, item, shift, false);
  NotifySelectionByKey(S);
  return 0;
}

LRESULT OnChar(TListBoxState& S, WPARAM wParam) {
  int64_t target = -1;
  if ((S.Style & LBS_WANTKEYBOARDINPUT) && S.Owner) {
    const LRESULT r = SendMessage(S.Owner, WM_CHARTOITEM, MAKEWPARAM(WORD(wParam), WORD(S.FocusItem)),
                                  reinterpret_cast<LPARAM>(S.Self));
    if (r == -2) return 0;
    if (r >= 0) target = r;
  }
  if (target < 0) {
    if (!HasStrings(S) || wParam < 0x20) return 0;
    // The character as UTF-8 text, searched from the caret item on.
    char text[5] = {};
    // The lead byte holds the upper bits and the bytes after it six bits each. U+00E9 becomes C3
    // A9, and U+20AC becomes E2 82 AC. The array starts as zeros, which ends the text.
    const uint32_t c = uint32_t(wParam);
    if (c < 0x80)
      text[0] = char(c);
    else if (c < 0x800) {
      text[0] = char(0xC0 | (c >> 6));
      text[1] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text[0] = char(0xE0 | (c >> 12));
      text[1] = char(0x80 | ((c >> 6) & 0x3F));
      text[2] = char(0x80 | (c & 0x3F));
    } else
      return 0;
    // The search begins behind the caret, so pressing the same letter repeatedly walks through the
    // items that start with it and wraps around.
    target = FindItem(S, S.FocusItem, reinterpret_cast<LPARAM>(text), false);
    if (target < 0) return 0;
  }
  if (!Valid(S, target)) return 0;
  MoveCaretTo(S, int32_t(target), false, false);
  NotifySelectionByKey(S);
  return 0;
}

// The auto-scroll direction for a pointer outside the list; 0 inside.
UINT OutsideDirection(const TListBoxState& S, int32_t X, int32_t Y) {
  // With columns the sideways directions are tested first, so they win at a corner. The results
  // are key codes because OnAutoScroll feeds them to KeyTarget.
  if (MultiColumn(S)) {
    if (X < 0) return VK_LEFT;
    if (X >= S.Width) return VK_RIGHT;
  }
  if (Y < 0) return VK_UP;
  if (Y >= S.Height) return VK_DOWN;
  return 0;
}

// Follows the pointer during a press. An extended list selects from the anchor to the item, and a
// single one moves its selection; a plain multiple-selection list moves only the caret, so
// dragging does not flip further items.
void TrackTo(TListBoxState& S, int32_t Item) {
  if (!Valid(S, Item)) return;
  if (Extended(S)) {
    SetFocusItem(S, Item);
    MakeVisible(S, Item);
    SelectRange(S, S.AnchorItem < 0 ? Item : S.AnchorItem, Item, true, true);
  } else if (Multi(S)) {
    SetFocusItem(S, Item);
    MakeVisible(S, Item);
  } else {
    SetFocusItem(S, Item);
    MakeVisible(S, Item);
    SelectSingle(S, Item);
  }
}

LRESULT OnMouseMove(TListBoxState& S, LPARAM lParam) {
  // Without a press in progress the pointer does nothing. Inside the list the item follows it
  // directly; outside the timer takes over, so that scrolling goes on while the pointer rests.
  if (!S.Captured) return 0;
  const int32_t x = PointX(lParam), y = PointY(lParam);
  const UINT direction = OutsideDirection(S, x, y);
  if (direction == 0) {
    KillTimer(S.Self, AutoScrollTimer);
    TrackTo(S, ItemFromPoint(S, x, y));
    return 0;
  }
  AutoScrollDirection.store(direction);
  // Setting a timer with the same id replaces it, so moving outside the list restarts the 50 ms
  // interval instead of adding timers.
  SetTimer(S.Self, AutoScrollTimer, 50, nullptr);
  return 0;
}

void OnAutoScroll(TListBoxState& S) {
  if (!S.Captured) {
    KillTimer(S.Self, AutoScrollTimer);
    return;
  }
  int64_t target = -1;
  // Each tick moves one item on from the caret, or one column sideways. The target is not limited
  // as in OnKeyDown: passing an end stops the timer, and the next move outside starts it again.
  if (S.Count == 0 || !KeyTarget(S, AutoScrollDirection.load(), target) || target < 0 || target >= S.Count) {
    KillTimer(S.Self, AutoScrollTimer);
    return;
  }
  TrackTo(S, int32_t(target));
}

// A combo box's list does not take the focus itself; it goes to the edit field, or to the combo
// window when there is none.
HWND FocusTargetOf(const TListBoxState& S) {
  if (!S.Combo) return S.Self;
  return S.Combo->Edit ? S.Combo->Edit : S.Combo->Self;
}

LRESULT OnButtonUp(TListBoxState& S) {
  // Also reached from WM_KILLFOCUS and after a drag detection. Captured is cleared before the
  // owner is notified, so a second release for the same press does nothing and LBN_SELCHANGE is
  // not sent twice.
  if (!S.Captured) return 0;
  KillTimer(S.Self, AutoScrollTimer);
  S.Captured = FALSE;
  if (GetCapture() == S.Self) ReleaseCapture();
  if (Notifying(S) && S.Count > 0) Notify(S, LBN_SELCHANGE);
  return 0;
}

LRESULT OnButtonDown(TListBoxState& S, WPARAM wParam, LPARAM lParam, bool Double) {
  const int32_t x = PointX(lParam), y = PointY(lParam);
  // A plain list box that has the focus but no caret ignores presses; a combo's list, which starts
  // without a caret, is exempt.
  if (S.InFocus && !S.CaretOn && !S.Combo) return 0;
  if (!S.InFocus && GetFocus() != FocusTargetOf(S)) SetFocus(FocusTargetOf(S));
  const bool inside = x >= 0 && y >= 0 && x < S.Width && y < S.Height;
  const int32_t item = inside ? ItemFromPoint(S, x, y) : -1;
  if (Valid(S, item)) {
    const bool shift = (wParam & MK_SHIFT) != 0, control = (wParam & MK_CONTROL) != 0;
    if (Extended(S)) {
      // A click sets the anchor and a Shift click keeps it, so the range runs from the earlier
      // item to this one. Control flips just the clicked item and leaves the others.
      if (!shift) S.AnchorItem = item;
      SetFocusItem(S, item);
      MakeVisible(S, item);
      if (control)
        SetItemSelected(S, item, !S.Items[item].Selected);
      else
        SelectRange(S, S.AnchorItem, item, true, true);
    } else if (Multi(S)) {
      SetFocusItem(S, item);
      MakeVisible(S, item);
      SetItemSelected(S, item, !S.Items[item].Selected);
    } else {
      SetFocusItem(S, item);
      MakeVisible(S, item);
      SelectSingle(S, item);
    }
  }
  // The mouse is captured even when no item was hit, so that moves and the release outside the
  // window still arrive. The change of selection is reported at the release, in OnButtonUp.
  S.Captured = TRUE;
  SetCapture(S.Self);
  if (Double) {
    if (Notifying(S)) Notify(S, LBN_DBLCLK);
    return 0;
  }
  if (!S.Combo && Valid(S, item)) {
    if (Notifying(S) && S.Owner) SendMessage(S.Owner, WM_LBTRACKPOINT, WPARAM(item), lParam);
    if ((GetWindowLong(S.Self, GWL_EXSTYLE) & WS_EX_DRAGDETECT) && S.Owner) {
      POINT p{x, y};
      // DragDetect expects screen coordinates and waits in a message loop of its own until the
      // pointer moves far enough or the button is released.
      ClientToScreen(S.Self, &p);
      if (DragDetect(S.Self, p)) SendMessage(S.Owner, WM_BEGINDRAG, 0, 0);
      // The release that ended the detection ends the press too.
      else if (!(GetKeyState(VK_LBUTTON) & 0x8000))
        OnButtonUp(S);
    }
  }
  return 0;
}

LRESULT OnWheel(TListBoxState& S, WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) & (MK_SHIFT | MK_CONTROL)) return DefWindowProc(S.Self, WM_MOUSEWHEEL, wParam, lParam);
  UINT lines = 0;
  if (!SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) || lines == 0) lines = 3;
  const int32_t delta = int16_t(HIWORD(wParam));
  // Whole notches count and smaller movements are ignored. A delta of 120 with 3 lines goes 3
  // items up and -240 goes 6 down; a page of 2 items limits each notch to 2.
  if (std::abs(delta) >= WHEEL_DELTA && lines != 0)
    SetTop(S, int64_t(S.TopItem) + int64_t(-delta / WHEEL_DELTA) * std::min<int64_t>(S.PageSize, lines));
  return 0;
}

LRESULT OnPaint(TListBoxState& S, WPARAM wParam) {
  // A device context in wParam is painted on directly, without BeginPaint.
  if (wParam) {
    if (!RedrawOff(S)) Paint(S, reinterpret_cast<HDC>(wParam));
    return 0;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(S.Self, &ps);
  // BeginPaint and EndPaint run even with redraw off: they validate the window, without which the
  // system would keep sending WM_PAINT. The skipped picture is noted as pending.
  if (RedrawOff(S))
    S.Style |= RedrawPending;
  else if (dc)
    Paint(S, dc);
  EndPaint(S.Self, &ps);
  return 0;
}

LRESULT OnEraseBackground(TListBoxState& S, WPARAM wParam) {
  // Fills the background only for owner-drawn lists, as Paint covers the whole client area in the
  // others. The result claims the erasing is done in both cases, so the default brush is not used.
  if (OwnerDraw(S) && !RedrawOff(S) && !(S.Style & RedrawPending)) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    HBRUSH brush = ControlColor(S, dc);
    RECT r{0, 0, S.Width, S.Height};
    FillRect(dc, &r, brush);
  }
  return 1;
}

LRESULT OnSetRedraw(TListBoxState& S, WPARAM wParam) {
  if (!wParam) {
    S.Style |= LBS_NOREDRAW;
    return 0;
  }
  S.Style &= ~LBS_NOREDRAW;
  // Repaints once, and only if something was suppressed meanwhile. The top item is limited again
  // first, because the scroll bars are updated from it.
  if (S.Style & RedrawPending) {
    S.Style &= ~RedrawPending;
    if (S.TopItem > MaxTop(S)) S.TopItem = MaxTop(S);
    UpdateScrollBars(S);
    InvalidateRect(S.Self, nullptr, TRUE);
  }
  return 0;
}

LRESULT Handle(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool ComboList) {
  TListBoxState* state = ListStateOf(hWnd);
  if (Msg == WM_NCCREATE) {
    const LONG style = GetWindowLong(hWnd, GWL_STYLE);
    // Swaps a plain border for the sunken edge while the window is being created, before its
    // client area is laid out.
    if (style & WS_BORDER) {
      SetWindowLong(hWnd, GWL_STYLE, style & ~LONG(WS_BORDER));
      SetWindowLong(hWnd, GWL_EXSTYLE, GetWindowLong(hWnd, GWL_EXSTYLE) | LONG(WS_EX_CLIENTEDGE));
    }
    return DefWindowProc(hWnd, Msg, wParam, lParam);
  }
  if (Msg == WM_CREATE) {
    if (state) return 0;
    return Create(hWnd, reinterpret_cast<const CREATESTRUCT*>(lParam), ComboList);
  }
  if (!state) return DefWindowProc(hWnd, Msg, wParam, lParam);
  TListBoxState& S = *state;
  if (const UINT m = StandardNumber(Msg)) return ListBoxMessage(S, m, wParam, lParam);
  switch (Msg) {
    case WM_DESTROY: Destroy(hWnd, state); return 0;
    case WM_SIZE: Resize(S, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam))); return 0;
    case WM_SETFOCUS:
      S.InFocus = TRUE;
      RedrawItem(S, S.FocusItem, ODA_FOCUS);
      Notify(S, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus during a press ends it as a release would. InFocus is cleared before the
      // item is drawn, so HasCaret leaves the frame out.
      if (S.Captured) OnButtonUp(S);
      S.InFocus = FALSE;
      if (S.CaretOn) {
        // Drawn without the caret now.
        RedrawItem(S, S.FocusItem, ODA_FOCUS);
      }
      Notify(S, LBN_KILLFOCUS);
      return 0;
    case WM_SETREDRAW: return OnSetRedraw(S, wParam);
    case WM_PAINT: return OnPaint(S, wParam);
    case WM_ERASEBKGND: return OnEraseBackground(S, wParam);
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_SETFONT:
      S.Font = reinterpret_cast<HFONT>(wParam);
      // A new font changes the row height and with it the page, the largest top item and the bars.
      // Owner-drawn lists keep the height the owner gave them.
      if (!OwnerDraw(S)) {
        S.ItemHeight = FontHeight(hWnd, S.Font);
        UpdatePage(S);
        if (S.TopItem > MaxTop(S)) S.TopItem = MaxTop(S);
        UpdateScrollBars(S);
      }
      if (lParam) Invalidate(S);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(S.Font);
    case WM_ENABLE: Invalidate(S); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: return OnKeyDown(S, wParam, lParam);
    case WM_CHAR: return OnChar(S, wParam);
    case WM_TIMER:
      if (wParam == AutoScrollTimer) OnAutoScroll(S);
      return 0;
    case WM_HSCROLL: Scroll(S, false, wParam); return 0;
    case WM_VSCROLL: Scroll(S, true, wParam); return 0;
    case WM_MOUSEMOVE: return OnMouseMove(S, lParam);
    case WM_LBUTTONDOWN: return OnButtonDown(S, wParam, lParam, false);
    case WM_LBUTTONDBLCLK: return OnButtonDown(S, wParam, lParam, true);
    case WM_LBUTTONUP: return OnButtonUp(S);
    case WM_MOUSEWHEEL: return OnWheel(S, wParam, lParam);
    case WM_DROPFILES:
      if (S.Combo || !S.Owner) return 0;
      return SendMessage(S.Owner, WM_DROPFILES, wParam, lParam);
  }
  return DefWindowProc(hWnd, Msg, wParam, lParam);
}

}  // namespace

LRESULT ListBoxWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return ListBoxProcedure(hWnd, Msg, wParam, lParam, false);
}

// No exception leaves the window procedure: the library's caller is another module.
LRESULT ListBoxProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool ComboList) {
  try {
    // Running out of memory in a std::string, for instance while names are compared, is reported
    // like a failed insertion: the owner gets LBN_ERRSPACE and the caller LB_ERRSPACE. Other
    // exceptions are logged and the message goes to the default procedure.
    return Handle(hWnd, Msg, wParam, lParam, ComboList);
  } catch (const std::bad_alloc&) {
    if (TListBoxState* S = ListStateOf(hWnd)) ErrSpace(*S);
    return LB_ERRSPACE;
  } catch (const std::exception& E) {
    LogMessage(std::string("MMListBox: ") + E.what());
  } catch (...) {
    LogMessage("MMListBox: unknown exception");
  }
  return DefWindowProc(hWnd, Msg, wParam, lParam);
}

}  // namespace farrowin
