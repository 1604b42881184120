// The standard scroll bars of a window's non-client area: their state, layout, picture,
// hit test and the mouse gestures that scroll.
#include <algorithm>

#include "win/Sync.h"
#include "win/WindowsPrivate.h"

using namespace mmwindows;
using namespace mmwindows::internal;

namespace {

// Keeps the scroll bars of child windows: where they lie, how they look and what a press on them
// does. LayoutLocked turns a bar's stored state into pixels; the drawing, the search for the part
// under the pointer and the drag all work from its result and so agree with one another.
// ScrollBarMouse starts, follows and ends a gesture in the tree's shared Track record, and
// RepeatTimer carries it on while an arrow or the track is held. State changes under a TTreeGuard;
// scroll messages go out after it is released, since window procedures may call back in here.
constexpr int32_t MinThumb = 8;
constexpr DWORD FirstRepeat = 250;
// A held part scrolls at once on the press, again after FirstRepeat milliseconds, and from then on
// every NextRepeat milliseconds.
constexpr DWORD NextRepeat = 50;
// The window timer of a gesture; the procedure, not the window, receives it.
constexpr UINT_PTR ScrollTimerId = 0xFFFFFFF0u;

// Low is the left or top end, High the right or bottom one. spNone has to stay zero, because
// RepeatTimer tests the part as a truth value.
enum TPart { spNone, spArrowLow, spPageLow, spThumb, spPageHigh, spArrowHigh };

// A bar laid out along its axis: Along is x for a horizontal bar and y for a vertical
// one; the values are in window coordinates.
struct TLayout {
  RECT Bar{};
  bool Vertical = false;
  int32_t Start = 0, End = 0;  // the whole bar along its axis
  int32_t Arrow = 0;           // each arrow's length
  int32_t TrackStart = 0, TrackEnd = 0;
  int32_t ThumbStart = 0, ThumbLength = 0;  // ThumbLength 0: no thumb
  bool Enabled = false;
  int32_t Span = 0;  // positions the thumb can take, minus one
};

// Max is itself a position, and a page of P units stops P - 1 short of it: with Min 0, Max 100 and
// Page 10 the span is 91, so Pos runs from 0 to 91. Pages 0 and 1 give the same span. The sum is
// done in 64 bits because Max - Min of two 32-bit values may not fit in 32.
int64_t SpanOf(const TScrollBarState& S) {
  int64_t page = S.Page > 0 ? int64_t(S.Page) - 1 : 0;
  return std::max<int64_t>(0, int64_t(S.Max) - S.Min - page);
}

// SpanOf is at least zero, so the upper bound is not below the lower one, as std::clamp requires.
// With nothing to scroll the answer is Min.
int32_t ClampPos(const TScrollBarState& S, int64_t Pos) {
  return int32_t(std::clamp<int64_t>(Pos, S.Min, int64_t(S.Min) + SpanOf(S)));
}

// The caller chooses the position to lay out, Pos or the TrackPos of a drag. A missing bar gives
// an empty Bar, and each early return leaves ThumbLength at 0, which the users of the layout take
// as a bar without a thumb.
TLayout LayoutLocked(const TVisualWindow& W, int Bar, int32_t TrackPos) {
  TLayout l;
  if (!BarRectLocked(W, Bar, l.Bar)) return l;
  const TScrollBarState& s = W.Bars[Bar];
  l.Vertical = Bar == SB_VERT;
  l.Start = l.Vertical ? l.Bar.top : l.Bar.left;
  l.End = l.Vertical ? l.Bar.bottom : l.Bar.right;
  int32_t length = std::max(0, l.End - l.Start);
  int32_t thickness = l.Vertical ? l.Bar.right - l.Bar.left : l.Bar.bottom - l.Bar.top;
  // Arrows are square until the bar is too short for two of them, then they share it: a bar 20
  // long and 16 thick gets two arrows of 10 and an empty track.
  l.Arrow = std::min(thickness, length / 2);
  l.TrackStart = l.Start + l.Arrow;
  l.TrackEnd = l.End - l.Arrow;
  int64_t span = SpanOf(s);
  l.Span = int32_t(span);
  l.Enabled = W.Enabled && span > 0 && s.Arrows != ESB_DISABLE_BOTH && !s.NoScroll;
  int32_t track = l.TrackEnd - l.TrackStart;
  if (!l.Enabled || track <= 0) return l;
  int64_t range = int64_t(s.Max) - s.Min + 1;
  // The thumb covers the same share of the track as the page does of the range: a track of 168, a
  // page of 10 and a range of 101 give 16. With no page set the thumb is as long as the bar is
  // thick.
  int64_t thumb = s.Page == 0 ? thickness : std::max<int64_t>(MinThumb, int64_t(track) * s.Page / range);
  // The thumb is left out, but the bar stays enabled: its arrows and the two halves of its track
  // still scroll.
  if (thumb > track) return l;
  l.ThumbLength = int32_t(thumb);
  // An enabled bar has a span above zero, so the division holds. With 152 pixels of room, a span
  // of 91 and position 45 the offset is 75. The clamp below keeps the thumb in the track when
  // TrackPos lies outside a range that was changed meanwhile.
  int64_t offset = int64_t(track - thumb) * (int64_t(TrackPos) - s.Min) / span;
  l.ThumbStart = l.TrackStart + int32_t(std::clamp<int64_t>(offset, 0, track - thumb));
  return l;
}

// The tests run from the low end to the high end, so each one may rely on those before it. A pixel
// on a boundary belongs to the part that starts there.
TPart PartAt(const TLayout& L, POINT P) {
  if (!PtInRect(&L.Bar, P)) return spNone;
  int32_t along = L.Vertical ? P.y : P.x;
  if (along < L.TrackStart) return spArrowLow;
  if (along >= L.TrackEnd) return spArrowHigh;
  if (L.ThumbLength == 0) return along < (L.TrackStart + L.TrackEnd) / 2 ? spPageLow : spPageHigh;
  if (along < L.ThumbStart) return spPageLow;
  if (along >= L.ThumbStart + L.ThumbLength) return spPageHigh;
  return spThumb;
}

RECT Span(const TLayout& L, int32_t From, int32_t To) {
  RECT r = L.Bar;
  if (L.Vertical) {
    r.top = From;
    r.bottom = To;
  } else {
    r.left = From;
    r.right = To;
  }
  return r;
}

void FillColor(HDC DC, const RECT& R, COLORREF Color) {
  if (R.right <= R.left || R.bottom <= R.top) return;
  HBRUSH brush = CreateSolidBrush(Color);
  FillRect(DC, &R, brush);
  DeleteObject(brush);
}

// The track: the classic dither of the highlight and the scroll-bar colour, dark where
// the pressed page part is held.
void Track(HDC DC, const RECT& R, bool Pressed) {
  if (Pressed) {
    FillColor(DC, R, GetSysColor(COLOR_3DDKSHADOW));
    return;
  }
  FillColor(DC, R, GetSysColor(COLOR_SCROLLBAR));
  COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // The row's first pixel is picked so that x + y is even for each light dot. The pattern thus
  // depends on the window's coordinates and not on R, and the pieces before and after the thumb
  // match.
  for (int32_t y = R.top; y < R.bottom; ++y)
    for (int32_t x = R.left + ((R.left + y) & 1); x < R.right; x += 2) SetPixelV(DC, x, y, light);
}

void DrawBar(HDC DC, const TLayout& L, int PressedPart) {
  if (IsRectEmpty(&L.Bar)) return;
  UINT inactive = L.Enabled ? 0 : DFCS_INACTIVE;
  RECT low = Span(L, L.Start, L.Start + L.Arrow), high = Span(L, L.End - L.Arrow, L.End);
  DrawFrameControl(
      DC, &low, DFC_SCROLL,
      (L.Vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive | (PressedPart == spArrowLow ? DFCS_PUSHED : 0));
  DrawFrameControl(
      DC, &high, DFC_SCROLL,
      (L.Vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive | (PressedPart == spArrowHigh ? DFCS_PUSHED : 0));
  // Without a thumb the track is drawn as one unpressed piece, even while one of its halves is
  // held.
  if (L.ThumbLength == 0) {
    Track(DC, Span(L, L.TrackStart, L.TrackEnd), false);
    return;
  }
  Track(DC, Span(L, L.TrackStart, L.ThumbStart), PressedPart == spPageLow);
  Track(DC, Span(L, L.ThumbStart + L.ThumbLength, L.TrackEnd), PressedPart == spPageHigh);
  RECT thumb = Span(L, L.ThumbStart, L.ThumbStart + L.ThumbLength);
  DrawEdge(DC, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

// The picture has the size of the whole window, so the bars' rectangles in window coordinates
// serve for drawing as they are, though just the bars and their corner are painted.
void RenderFrameLocked(TVisualWindow& W) {
  int32_t width = W.Bounds.right - W.Bounds.left, height = W.Bounds.bottom - W.Bounds.top;
  if (!W.Frame) W.Frame = std::make_shared<TGdiSurface>(0, 0);
  {
    // Taken after TreeLock, which is the permitted order, and released again before the drawing
    // starts.
    std::lock_guard<std::mutex> guard(W.Frame->Lock());
    W.Frame->Resize(std::max(width, 0), std::max(height, 0), 0xC0C0C0);
  }
  HDC dc = CreateSurfaceDC(W.Frame);
  auto& track = Tree().Track;
  for (int bar : {SB_HORZ, SB_VERT}) {
    bool held = track.Active && track.Wnd == W.Handle && track.Bar == bar;
    // A dragged thumb is drawn at TrackPos: Pos does not follow the pointer by itself, it changes
    // when the program calls SetScrollInfo.
    TLayout l = LayoutLocked(W, bar, held ? W.Bars[bar].TrackPos : W.Bars[bar].Pos);
    int pressed = spNone;
    // An arrow or page part looks pressed while the pointer is on it and springs back when the
    // pointer slides off with the button still down.
    if (held && track.Part != spThumb && PartAt(l, track.Pointer) == track.Part) pressed = track.Part;
    DrawBar(dc, l, pressed);
  }
  RECT v, h;
  if (BarRectLocked(W, SB_VERT, v) && BarRectLocked(W, SB_HORZ, h))
    FillColor(dc, RECT{v.left, h.top, v.right, h.bottom}, GetSysColor(COLOR_BTNFACE));
  DeleteDC(dc);
  W.FrameDirty = false;
}

// Marks the bars for drawing again and asks for the window to be presented.
void FrameChangedLocked(TVisualWindow& W) {
  W.FrameDirty = true;
  HWND root = RootLocked(W.Handle);
  // Deferred because the presentation may not be called under TreeLock; the outermost guard runs
  // it after unlocking. The handle is captured rather than the record, which may be gone by then.
  if (root) Tree().Deferred.push_back([root] { RequestPresent(root); });
}

// Also the bounds check for TVisualWindow::Bars, which is indexed by these two values. SB_CTL and
// SB_BOTH are refused.
bool ValidBar(int Bar) { return Bar == SB_HORZ || Bar == SB_VERT; }

DWORD BarStyle(int Bar) { return Bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// Shows or hides the bars of the Which styles; the frame is laid out again (WM_SIZE when
// the client area changes).
void ShowBars(HWND Wnd, DWORD Which, bool Show) {
  LONG_PTR style = GetWindowLongPtr(Wnd, GWL_STYLE);
  LONG_PTR next = Show ? (style | LONG_PTR(Which)) : (style & ~LONG_PTR(Which));
  if (next == style) {
    // The kernel's style may have run ahead of the frame (SetWindowLong without
    // SWP_FRAMECHANGED): the frame follows it here as well.
    TTreeGuard guard;
    auto* w = FindLocked(Wnd);
    // The exclusive or leaves the bits in which the frame's style differs from the wanted one. If
    // none of the Which bits differ there is nothing to lay out, and SetWindowPos with its
    // messages is spared.
    if (!w || ((w->WStyle ^ DWORD(next)) & Which) == 0) return;
  } else {
    SetWindowLongPtr(Wnd, GWL_STYLE, next);
  }
  // Called with no guard held, as it sends messages. SWP_FRAMECHANGED makes it copy the kernel's
  // style into WStyle, from which the bars and the client area are measured.
  SetWindowPos(Wnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Must be called without TreeLock. The message has 16 bits for the position, so 70000 arrives as
// 4464; during a drag SIF_TRACKPOS of GetScrollInfo gives the full value.
void SendScroll(HWND Wnd, int Bar, WORD Code, int32_t Pos) {
  SendMessage(Wnd, Bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(Code, WORD(uint16_t(Pos))), 0);
}

// The horizontal codes have the same values as the vertical ones (SB_LINELEFT is SB_LINEUP), so
// one table does for both bars.
WORD CodeOf(int Part) {
  switch (Part) {
    case spArrowLow: return SB_LINEUP;
    case spArrowHigh: return SB_LINEDOWN;
    case spPageLow: return SB_PAGEUP;
    default: return SB_PAGEDOWN;
  }
}

POINT WindowPoint(const TVisualWindow& W, POINT Screen) {
  RECT r = W.Bounds;
  if (W.Child)
    if (auto* parent = FindLocked(W.ParentWnd)) {
      POINT o = ClientOriginLocked(*parent);
      OffsetRect(&r, o.x, o.y);
    }
  return POINT{Screen.x - r.left, Screen.y - r.top};
}

// The repeat of a held arrow or page part: once more while the pointer stays on it.
void RepeatTimer(HWND Wnd, UINT, UINT_PTR, DWORD) {
  int bar = 0, part = spNone;
  bool repeat = false, switchPeriod = false;
  {
    TTreeGuard guard;
    auto& track = Tree().Track;
    auto* w = FindLocked(Wnd);
    // The gesture has ended or the window is gone: part stays spNone, and the timer is stopped
    // below.
    if (!w || !track.Active || track.Wnd != Wnd) {
      repeat = false;
    } else {
      bar = track.Bar;
      part = track.Part;
      TLayout l = LayoutLocked(*w, bar, w->Bars[bar].Pos);
      // Laid out at the current Pos, so paging stops once the thumb has come under the pointer.
      // While the pointer is off the part nothing is sent, but the timer runs on and scrolling
      // resumes when it returns.
      repeat = PartAt(l, track.Pointer) == part;
      switchPeriod = !track.Repeated;
      track.Repeated = true;
    }
  }
  if (!part) {
    KillTimer(Wnd, ScrollTimerId);
    return;
  }
  if (switchPeriod) SetTimer(Wnd, ScrollTimerId, NextRepeat, RepeatTimer);
  if (repeat) SendScroll(Wnd, bar, CodeOf(part), 0);
}

// The thumb's position for the pointer, while it is dragged.
int32_t ThumbPosition(const TVisualWindow& W, const TLayout& L, int32_t Along, int32_t Grab) {
  const TScrollBarState& s = W.Bars[L.Vertical ? SB_VERT : SB_HORZ];
  int32_t room = (L.TrackEnd - L.TrackStart) - L.ThumbLength;
  if (room <= 0) return s.Pos;
  // Subtracting Grab keeps the thumb from jumping to the pointer. Rounding undoes the truncation
  // in LayoutLocked: offset 75 with 152 pixels of room and a span of 91 gives 45 again, where
  // truncating would give 44.
  int64_t start = std::clamp<int64_t>(int64_t(Along) - Grab - L.TrackStart, 0, room);
  // Rounded to the nearest position, as the thumb is placed by truncation.
  int64_t pos = s.Min + (start * L.Span + room / 2) / room;
  return ClampPos(s, pos);
}

}  // namespace

namespace mmwindows::internal {

// R is untouched when the answer is false. The test reads WStyle, the style the frame was last
// laid out with, which may differ from the kernel's until SWP_FRAMECHANGED.
bool BarRectLocked(const TVisualWindow& W, int Bar, RECT& R) {
  if (!W.Child || !ValidBar(Bar) || !(W.WStyle & BarStyle(Bar))) return false;
  int32_t width = W.Bounds.right - W.Bounds.left, height = W.Bounds.bottom - W.Bounds.top;
  // Has to agree with the child's branch of NonClientFor, or the bars would overlap the client
  // area or leave a gap beside it.
  int32_t f = ((W.WStyle & WS_BORDER) ? 1 : 0) + ((W.WExStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
  int32_t size = ScrollBarSize;
  bool both = (W.WStyle & (WS_VSCROLL | WS_HSCROLL)) == (WS_VSCROLL | WS_HSCROLL);
  // With both bars each gives up the corner square. A child of 200 by 100 with WS_BORDER has its
  // vertical bar at (183, 1, 199, 83) and its horizontal one at (1, 83, 183, 99).
  if (Bar == SB_VERT)
    R = RECT{width - f - size, f, width - f, height - f - (both ? size : 0)};
  else
    R = RECT{f, height - f - size, width - f - (both ? size : 0), height - f};
  // A window smaller than its frame keeps its bars inside it.
  R.left = std::max(R.left, f);
  R.top = std::max(R.top, f);
  if (R.right < R.left) R.right = R.left;
  if (R.bottom < R.top) R.bottom = R.top;
  return true;
}

std::vector<RECT> FramePiecesLocked(TVisualWindow& W) {
  std::vector<RECT> pieces;
  if (!W.Child || !(W.WStyle & (WS_VSCROLL | WS_HSCROLL))) return pieces;
  int32_t width = W.Bounds.right - W.Bounds.left, height = W.Bounds.bottom - W.Bounds.top;
  bool stale = W.FrameDirty || !W.Frame;
  if (!stale) {
    // Released before RenderFrameLocked, which locks the same non-recursive mutex. Comparing the
    // sizes catches a window that was resized without FrameDirty being set.
    std::lock_guard<std::mutex> guard(W.Frame->Lock());
    stale = W.Frame->Width() != width || W.Frame->Height() != height;
  }
  if (stale) RenderFrameLocked(W);
  RECT v, h;
  bool hasV = BarRectLocked(W, SB_VERT, v), hasH = BarRectLocked(W, SB_HORZ, h);
  if (hasV) pieces.push_back(v);
  if (hasH) pieces.push_back(h);
  if (hasV && hasH) pieces.push_back(RECT{v.left, h.top, v.right, h.bottom});
  return pieces;
}

LRESULT NonClientHitTest(HWND Wnd, POINT Screen) {
  TTreeGuard guard;
  auto* w = FindLocked(Wnd);
  if (!w) return HTNOWHERE;
  POINT p = WindowPoint(*w, Screen);
  int32_t width = w->Bounds.right - w->Bounds.left, height = w->Bounds.bottom - w->Bounds.top;
  if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return HTNOWHERE;
  TMargins m = NonClientLocked(*w);
  if (p.x >= m.Left && p.y >= m.Top && p.x < width - m.Right && p.y < height - m.Bottom) return HTCLIENT;
  RECT r;
  if (BarRectLocked(*w, SB_VERT, r) && PtInRect(&r, p)) return HTVSCROLL;
  if (BarRectLocked(*w, SB_HORZ, r) && PtInRect(&r, p)) return HTHSCROLL;
  // What is left is the border and the corner between two bars; neither scrolls.
  return HTBORDER;
}

bool ScrollBarMouse(HWND Wnd, UINT Msg, WPARAM Hit, POINT Screen) {
  enum { None, Press, Track, End } action = None;
  int bar = 0, part = spNone;
  int32_t trackPos = 0;
  bool wasThumb = false, changed = false;
  {
    TTreeGuard guard;
    auto& track = Tree().Track;
    auto* w = FindLocked(Wnd);
    if (!w) return false;
    POINT p = WindowPoint(*w, Screen);
    // A double click counts as a press, so that quick clicks on an arrow each scroll.
    if ((Msg == WM_NCLBUTTONDOWN || Msg == WM_NCLBUTTONDBLCLK) && (Hit == HTVSCROLL || Hit == HTHSCROLL)) {
      bar = Hit == HTVSCROLL ? SB_VERT : SB_HORZ;
      TLayout l = LayoutLocked(*w, bar, w->Bars[bar].Pos);
      part = PartAt(l, p);
      // A disabled bar still takes the press, but no gesture starts and no message is sent.
      if (!l.Enabled || part == spNone) return true;
      track.Active = true;
      track.Wnd = Wnd;
      track.Bar = bar;
      track.Part = part;
      track.Pointer = p;
      track.Repeated = false;
      // Has a meaning for the thumb alone: the distance from its start to the pointer, which
      // ThumbPosition keeps constant during the drag.
      track.Grab = (l.Vertical ? p.y : p.x) - l.ThumbStart;
      w->Bars[bar].TrackPos = w->Bars[bar].Pos;
      FrameChangedLocked(*w);
      action = Press;
    } else if (track.Active && track.Wnd == Wnd && (Msg == WM_NCMOUSEMOVE || Msg == WM_NCLBUTTONUP)) {
      bar = track.Bar;
      part = track.Part;
      track.Pointer = p;
      wasThumb = part == spThumb;
      if (wasThumb) {
        TLayout l = LayoutLocked(*w, bar, w->Bars[bar].TrackPos);
        int32_t pos = ThumbPosition(*w, l, l.Vertical ? p.y : p.x, track.Grab);
        changed = pos != w->Bars[bar].TrackPos;
        w->Bars[bar].TrackPos = pos;
        trackPos = pos;
      }
      if (Msg == WM_NCLBUTTONUP) {
        track.Active = false;
        track.Wnd = nullptr;
        action = End;
      } else {
        action = Track;
      }
      FrameChangedLocked(*w);
    } else {
      return false;
    }
  }
  switch (action) {
    case Press:
      if (part != spThumb) {
        SendScroll(Wnd, bar, CodeOf(part), 0);
        // If the button came up while the message above was handled, the timer finds no active
        // gesture at its first tick and stops itself.
        SetTimer(Wnd, ScrollTimerId, FirstRepeat, RepeatTimer);
      }
      break;
    case Track:
      if (wasThumb && changed) SendScroll(Wnd, bar, SB_THUMBTRACK, trackPos);
      break;
    case End:
      KillTimer(Wnd, ScrollTimerId);
      if (wasThumb) {
        // The release may carry a movement that no mouse move reported, so it is tracked once more
        // before the final position.
        if (changed) SendScroll(Wnd, bar, SB_THUMBTRACK, trackPos);
        SendScroll(Wnd, bar, SB_THUMBPOSITION, trackPos);
      }
      SendScroll(Wnd, bar, SB_ENDSCROLL, 0);
      break;
    default: break;
  }
  return true;
}

}  // namespace mmwindows::internal

// ---------------------------------------------------------------------------------
// The calls.

int SetScrollInfo(HWND hWnd, int nBar, const SCROLLINFO* lpsi, BOOL bRedraw) {
  if (!lpsi || !ValidBar(nBar)) return 0;
  int32_t pos;
  int show = -1;  // -1: leave, 0: hide, 1: show
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    TScrollBarState& s = w->Bars[nBar];
    if (lpsi->fMask & SIF_RANGE) {
      s.Min = lpsi->nMin;
      s.Max = lpsi->nMax;
    }
    if (lpsi->fMask & SIF_PAGE) s.Page = lpsi->nPage;
    // A page never covers more than the range.
    int64_t range = std::max<int64_t>(0, int64_t(s.Max) - s.Min + 1);
    // With a range of 0 to 100 a page of 500 becomes 101, the whole range, which leaves a span of
    // 0.
    if (int64_t(s.Page) > range) s.Page = uint32_t(range);
    if (lpsi->fMask & SIF_POS) s.Pos = lpsi->nPos;
    // Done even without SIF_POS, since a smaller range or larger page can leave the old position
    // outside.
    s.Pos = ClampPos(s, s.Pos);
    if (lpsi->fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) {
      // True when one page shows everything: for 0 to 100 a page of 101 does, while a page of 100
      // leaves one step to scroll. A call with SIF_POS alone does not get here and so neither
      // shows nor hides the bar.
      bool nothing = s.Min >= s.Max || int64_t(s.Page) > int64_t(s.Max) - s.Min;
      if (nothing && (lpsi->fMask & SIF_DISABLENOSCROLL)) {
        s.NoScroll = true;
        show = 1;
      } else {
        s.NoScroll = false;
        show = nothing ? 0 : 1;
      }
    }
    pos = s.Pos;
    if (bRedraw)
      FrameChangedLocked(*w);
    else
      w->FrameDirty = true;
  }
  // The decision was made under the guard, but ShowBars sends messages and has to run after it.
  if (show >= 0) ShowBars(hWnd, BarStyle(nBar), show == 1);
  return pos;
}

BOOL GetScrollInfo(HWND hWnd, int nBar, SCROLLINFO* lpsi) {
  if (!lpsi || !ValidBar(nBar)) return FALSE;
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const TScrollBarState& s = w->Bars[nBar];
  auto& track = Tree().Track;
  if (lpsi->fMask & SIF_RANGE) {
    lpsi->nMin = s.Min;
    lpsi->nMax = s.Max;
  }
  if (lpsi->fMask & SIF_PAGE) lpsi->nPage = s.Page;
  if (lpsi->fMask & SIF_POS) lpsi->nPos = s.Pos;
  if (lpsi->fMask & SIF_TRACKPOS)
    lpsi->nTrackPos = track.Active && track.Wnd == hWnd && track.Bar == nBar ? s.TrackPos : s.Pos;
  return TRUE;
}

int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  int32_t old = GetScrollPos(hWnd, nBar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = nPos;
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return old;
}

int GetScrollPos(HWND hWnd, int nBar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(hWnd, nBar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  // Checked here because SetScrollInfo returns a position, from which a failure cannot be told.
  if (!ValidBar(nBar) || !IsWindow(hWnd)) return FALSE;
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = nMinPos;
  si.nMax = nMaxPos;
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hWnd, int nBar, int* lpMinPos, int* lpMaxPos) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  if (!lpMinPos || !lpMaxPos || !GetScrollInfo(hWnd, nBar, &si)) return FALSE;
  *lpMinPos = si.nMin;
  *lpMaxPos = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  DWORD which = wBar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : ValidBar(wBar) ? BarStyle(wBar) : 0;
  if (!which || !IsWindow(hWnd)) return FALSE;
  ShowBars(hWnd, which, bShow != FALSE);
  return TRUE;
}

BOOL EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows) {
  int bars[2];
  int n = 0;
  if (wSBflags == UINT(SB_BOTH)) {
    bars[n++] = SB_HORZ;
    bars[n++] = SB_VERT;
  } else if (ValidBar(int(wSBflags))) {
    bars[n++] = int(wSBflags);
  } else {
    return FALSE;
  }
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) return FALSE;
  bool changed = false;
  for (int i = 0; i < n; ++i) {
    // The old value has to be compared before the next line overwrites it; a change in one bar is
    // enough for TRUE.
    changed = changed || w->Bars[bars[i]].Arrows != (wArrows & ESB_DISABLE_BOTH);
    w->Bars[bars[i]].Arrows = wArrows & ESB_DISABLE_BOTH;
  }
  if (changed) FrameChangedLocked(*w);
  return changed ? TRUE : FALSE;
}
