// Invalidation, painting, device contexts, scrolling, and the composition of the
// top-level windows' pictures for the presentation.
#include <algorithm>
#include <cstring>

#include "win/Sync.h"
#include "win/Threads.h"
#include "win/WindowsPrivate.h"

using namespace mmwindows;
using namespace mmwindows::internal;

namespace {

bool Intersect(RECT& Out, const RECT& A, const RECT& B) { return IntersectRect(&Out, &A, &B) != FALSE; }

uint32_t Rgb(COLORREF C) { return (uint32_t(GetRValue(C)) << 16) | (uint32_t(GetGValue(C)) << 8) | GetBValue(C); }

// One piece of a composed picture: a back-buffer placed at Origin and cut to Clip, or
// a frame of Edge pixels around Clip (the non-client border of a child window).
struct TPiece {
  std::shared_ptr<TGdiSurface> Surface;
  POINT Origin{};
  RECT Clip{};
  RECT Frame{};  // for border pieces: the window rectangle
  DWORD Style = 0;
  DWORD ExStyle = 0;
};

struct TComposition {
  int32_t Width = 0, Height = 0;
  std::vector<TPiece> Pieces;
  POINT ScreenOrigin{};  // of the client area, for the overlay
  bool Overlay = false;
  uint64_t Signature = 0;
};

void CollectLocked(const TVisualWindow& W, POINT Origin, RECT Clip, TComposition& C) {
  TPiece own;
  own.Surface = W.Surface;
  own.Origin = Origin;
  own.Clip = Clip;
  C.Signature += W.Surface->Generation() * 1315423911u + uint64_t(Origin.x) * 31 + uint64_t(Origin.y) * 131;
  C.Pieces.push_back(own);
  for (auto it = W.Children.rbegin(); it != W.Children.rend(); ++it) {
    auto* child = FindLocked(*it);
    if (!child || !child->Visible) continue;
    RECT wr = child->Bounds;
    OffsetRect(&wr, Origin.x, Origin.y);
    RECT clip;
    if (!Intersect(clip, Clip, wr)) continue;
    TMargins m = NonClientLocked(*child);
    if (m.Left || m.Top || m.Right || m.Bottom) {
      TPiece border;
      border.Clip = clip;
      border.Frame = wr;
      border.Style = child->WStyle;
      border.ExStyle = child->WExStyle;
      C.Pieces.push_back(border);
    }
    // The scroll bars, from the child's frame picture.
    for (RECT bar : FramePiecesLocked(*child)) {
      OffsetRect(&bar, wr.left, wr.top);
      TPiece piece;
      if (!Intersect(piece.Clip, clip, bar)) continue;
      piece.Surface = child->Frame;
      piece.Origin = POINT{wr.left, wr.top};
      C.Pieces.push_back(piece);
      C.Signature += child->Frame->Generation() * 40503u + uint64_t(bar.left) * 7 + uint64_t(bar.top) * 17;
    }
    RECT inner{wr.left + m.Left, wr.top + m.Top, wr.right - m.Right, wr.bottom - m.Bottom};
    RECT innerClip;
    if (!Intersect(innerClip, clip, inner)) continue;
    CollectLocked(*child, POINT{inner.left, inner.top}, innerClip, C);
  }
  C.Signature += W.Children.size() * 7919;
}

bool CompositionLocked(HWND Wnd, bool WithOverlay, TComposition& C) {
  auto* w = FindLocked(Wnd);
  if (!w) return false;
  RECT client = ClientRectLocked(*w);
  C.Width = client.right;
  C.Height = client.bottom;
  CollectLocked(*w, POINT{0, 0}, client, C);
  auto& tree = Tree();
  if (WithOverlay && !w->Child && tree.Overlay) {
    C.Overlay = true;
    C.ScreenOrigin = ClientOriginLocked(*w);
    C.Signature += tree.Overlay->Generation() * 2654435761u;
  }
  C.Signature += uint64_t(C.Width) * 65537 + uint64_t(C.Height);
  return true;
}

void PutPixel(TImage& Image, const RECT& Clip, int32_t X, int32_t Y, uint32_t Pixel) {
  if (X >= Clip.left && X < Clip.right && Y >= Clip.top && Y < Clip.bottom) Image.Pixels[size_t(Y) * Image.Width + X] = Pixel;
}

// One ring of a frame: top and left in TopLeft, bottom and right in BottomRight.
void Ring(TImage& Image, const RECT& Clip, const RECT& R, uint32_t TopLeft, uint32_t BottomRight) {
  for (int32_t x = R.left; x < R.right; ++x) {
    PutPixel(Image, Clip, x, R.top, TopLeft);
    PutPixel(Image, Clip, x, R.bottom - 1, BottomRight);
  }
  for (int32_t y = R.top; y < R.bottom; ++y) {
    PutPixel(Image, Clip, R.left, y, TopLeft);
    PutPixel(Image, Clip, R.right - 1, y, BottomRight);
  }
}

TImage Compose(const TComposition& C, const std::shared_ptr<TGdiSurface>& Overlay) {
  TImage image;
  image.Width = C.Width;
  image.Height = C.Height;
  image.Pixels.assign(size_t(C.Width) * size_t(C.Height), 0xFFFFFF);
  for (auto& piece : C.Pieces) {
    if (!piece.Surface) {
      RECT r = piece.Frame;
      if (piece.Style & WS_BORDER) {
        uint32_t frame = Rgb(GetSysColor(COLOR_WINDOWFRAME));
        Ring(image, piece.Clip, r, frame, frame);
        InflateRect(&r, -1, -1);
      }
      if (piece.ExStyle & WS_EX_CLIENTEDGE) {
        Ring(image, piece.Clip, r, Rgb(GetSysColor(COLOR_BTNSHADOW)), Rgb(GetSysColor(COLOR_BTNHIGHLIGHT)));
        InflateRect(&r, -1, -1);
        Ring(image, piece.Clip, r, Rgb(GetSysColor(COLOR_3DDKSHADOW)), Rgb(GetSysColor(COLOR_3DLIGHT)));
      }
      continue;
    }
    std::lock_guard<std::mutex> guard(piece.Surface->Lock());
    const TGdiSurface& s = *piece.Surface;
    RECT src{piece.Origin.x, piece.Origin.y, piece.Origin.x + s.Width(), piece.Origin.y + s.Height()};
    RECT r;
    if (!Intersect(r, src, piece.Clip)) continue;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const uint32_t* from = s.Bits() + size_t(y - piece.Origin.y) * s.Width() + (r.left - piece.Origin.x);
      std::memcpy(&image.Pixels[size_t(y) * image.Width + r.left], from, size_t(r.right - r.left) * 4);
    }
  }
  if (C.Overlay && Overlay) {
    std::lock_guard<std::mutex> guard(Overlay->Lock());
    for (int32_t y = 0; y < image.Height; ++y) {
      int32_t sy = y + C.ScreenOrigin.y;
      if (sy < 0 || sy >= Overlay->Height()) continue;
      for (int32_t x = 0; x < image.Width; ++x) {
        int32_t sx = x + C.ScreenOrigin.x;
        if (sx < 0 || sx >= Overlay->Width()) continue;
        image.Pixels[size_t(y) * image.Width + x] ^= Overlay->At(sx, sy) & 0xFFFFFF;
      }
    }
  }
  return image;
}

void PresentOne(HWND Wnd) {
  TComposition c;
  std::shared_ptr<TGdiSurface> overlay;
  {
    TTreeGuard guard;
    auto* w = FindLocked(Wnd);
    if (!w || !w->Native || !w->NativeShown) return;
    if (!CompositionLocked(Wnd, true, c)) return;
    w->PresentedSignature = c.Signature;
    overlay = Tree().Overlay;
  }
  TImage image = Compose(c, overlay);
  auto frame = std::make_shared<mmpresent::TFrame>();
  frame->Width = image.Width;
  frame->Height = image.Height;
  frame->Pixels = std::move(image.Pixels);
  mmpresent::Presentation().Present(Wnd, frame);
}

void PresentDirtyNow() {
  std::set<HWND> dirty;
  {
    TTreeGuard guard;
    dirty = std::move(Tree().PresentDirty);
    Tree().PresentDirty.clear();
    Tree().PresentPosted = false;
  }
  for (HWND h : dirty) PresentOne(h);
}

class TLayerSink : public mmpresent::TPresentationSink {
 public:
  void Event(const mmpresent::TEvent& Event) override { HandleEvent(Event); }
  void FrameTick() override { PresentChanged(); }
};

TLayerSink& LayerSink() {
  static TLayerSink* sink = new TLayerSink;
  return *sink;
}

bool NeedsPaintLocked(const TVisualWindow& W) { return W.Redraw && !IsRectEmpty(&W.Update); }

// The first window of the thread that needs painting, parents before their children and
// the topmost first; hidden windows and what they hold are left alone.
HWND FindPaintLocked(HWND Wnd, DWORD ThreadId) {
  auto* w = FindLocked(Wnd);
  if (!w || !w->Visible) return nullptr;
  if (w->ThreadId == ThreadId && NeedsPaintLocked(*w)) return Wnd;
  for (HWND c : w->Children)
    if (HWND found = FindPaintLocked(c, ThreadId)) return found;
  return nullptr;
}

// The message core's question when a thread's queue holds nothing else.
HWND NextWindowToPaint(DWORD ThreadId, HWND Filter) {
  TTreeGuard guard;
  if (Filter) {
    auto* w = FindLocked(Filter);
    return w && w->ThreadId == ThreadId && NeedsPaintLocked(*w) && VisibleLocked(*w) ? Filter : nullptr;
  }
  for (HWND top : Tree().TopLevel)
    if (HWND found = FindPaintLocked(top, ThreadId)) return found;
  return nullptr;
}

struct TInstallPaintHook {
  TInstallPaintHook() { SetPaintHook(NextWindowToPaint); }
} InstallPaintHook;

std::shared_ptr<TGdiSurface> OverlayLocked() {
  auto& tree = Tree();
  if (!tree.Overlay) {
    RECT screen = mmpresent::Presentation().ScreenRect();
    // Zero is "no change": the overlay is combined by exclusive or.
    tree.Overlay = std::make_shared<TGdiSurface>(screen.right - screen.left, screen.bottom - screen.top);
  }
  return tree.Overlay;
}

}  // namespace

namespace mmwindows::internal {

bool InvalidateLocked(TVisualWindow& W, const RECT* R, bool Erase) {
  RECT client = ClientRectLocked(W), r;
  if (R) {
    if (!Intersect(r, *R, client)) return false;
  } else {
    r = client;
    if (IsRectEmpty(&r)) return false;
  }
  bool wasValid = IsRectEmpty(&W.Update) != FALSE;
  if (wasValid)
    W.Update = r;
  else
    UnionRect(&W.Update, &W.Update, &r);
  W.Erase = W.Erase || Erase;
  return wasValid && W.Redraw && VisibleLocked(W);
}

void InvalidateTreeLocked(TVisualWindow& W, std::vector<HWND>& Paint) {
  InvalidateLocked(W, nullptr, true);
  if (!IsRectEmpty(&W.Update) && W.Redraw) Paint.push_back(W.Handle);
  for (HWND c : W.Children)
    if (auto* child = FindLocked(c))
      if (child->Visible) InvalidateTreeLocked(*child, Paint);
}

void RequestPaints(const std::vector<HWND>& Windows) {
  for (HWND h : Windows) WindowNeedsPaint(h);
}

void RequestPresent(HWND Wnd) {
  bool post = false;
  {
    TTreeGuard guard;
    HWND root = RootLocked(Wnd);
    auto* w = FindLocked(root);
    if (!w || !w->Native) return;
    auto& tree = Tree();
    tree.PresentDirty.insert(root);
    post = !tree.PresentPosted;
    tree.PresentPosted = true;
  }
  if (post) mmpresent::Presentation().Post(PresentDirtyNow);
}

void RequestPresentAll() {
  std::vector<HWND> tops;
  {
    TTreeGuard guard;
    tops = Tree().TopLevel;
  }
  for (HWND h : tops) RequestPresent(h);
}

}  // namespace mmwindows::internal

void mmwindows::ConnectPresentation() {
  auto& presentation = mmpresent::Presentation();
  if (presentation.Sink() == &LayerSink()) return;
  presentation.SetSink(&LayerSink());
  // The drawing layer reports the display's size from here.
  RECT screen = presentation.ScreenRect();
  SetScreenSize(screen.right - screen.left, screen.bottom - screen.top);
}

namespace mmwindows::internal {

void SyncNative(HWND Wnd) {
  ConnectPresentation();
  auto& presentation = mmpresent::Presentation();
  bool create = false, destroy = false, show = false, hide = false;
  mmpresent::TWindowParams params;
  {
    TTreeGuard guard;
    auto* w = FindLocked(Wnd);
    if (!w) return;
    if (w->Child) {
      destroy = w->Native;
      w->Native = w->NativeShown = false;
    } else {
      bool want = w->Visible && !w->Minimized;
      if (want && !w->Native) create = w->Native = true;
      if (w->Native && want != w->NativeShown) {
        show = want;
        hide = !want;
        w->NativeShown = want;
      }
      {
        mmkernel::TKernelGuard kernel(mmkernel::WindowLock());
        params.Title = w->Text;
      }
      RECT client = ClientRectLocked(*w);
      POINT origin = ClientOriginLocked(*w);
      OffsetRect(&client, origin.x, origin.y);
      params.Client = client;
      params.Caption = (w->WStyle & WS_CAPTION) == WS_CAPTION;
      params.Sizeable = (w->WStyle & WS_THICKFRAME) != 0;
      params.ToolWindow = (w->WExStyle & WS_EX_TOOLWINDOW) != 0;
      params.StayOnTop = (w->WExStyle & WS_EX_TOPMOST) != 0;
      params.Popup = !params.Caption;
      params.Owner = w->OwnerWnd;
      if (!w->Native) return;
    }
  }
  if (destroy) {
    presentation.DestroyWindow(Wnd);
    return;
  }
  if (create) presentation.CreateWindow(Wnd, params);
  presentation.SetTitle(Wnd, params.Title);
  presentation.SetBounds(Wnd, params.Client);
  if (show || hide) presentation.Show(Wnd, show, false);
  RequestPresent(Wnd);
}

}  // namespace mmwindows::internal

namespace mmwindows {

void PresentChanged() {
  std::vector<HWND> changed;
  {
    TTreeGuard guard;
    for (HWND h : Tree().TopLevel) {
      auto* w = FindLocked(h);
      if (!w || !w->Native || !w->NativeShown) continue;
      TComposition c;
      if (CompositionLocked(h, true, c) && c.Signature != w->PresentedSignature) changed.push_back(h);
    }
  }
  for (HWND h : changed) PresentOne(h);
}

TImage CaptureWindow(HWND hWnd) {
  TComposition c;
  std::shared_ptr<TGdiSurface> overlay;
  {
    TTreeGuard guard;
    if (!CompositionLocked(hWnd, true, c)) return TImage();
    overlay = Tree().Overlay;
  }
  return Compose(c, overlay);
}

std::shared_ptr<TGdiSurface> WindowSurface(HWND hWnd) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  return w ? w->Surface : nullptr;
}

}  // namespace mmwindows

// ---------------------------------------------------------------------------------
// Invalidation.

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  bool post;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) {
      if (!hWnd) {  // the whole screen
        std::vector<HWND> all;
        for (HWND top : Tree().TopLevel)
          if (auto* t = FindLocked(top))
            if (VisibleLocked(*t)) InvalidateTreeLocked(*t, all);
        Tree().Deferred.push_back([all] { RequestPaints(all); });
        return TRUE;
      }
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    post = InvalidateLocked(*w, lpRect, bErase != FALSE);
  }
  if (post) WindowNeedsPaint(hWnd);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    w->Update = RECT{};
    w->Erase = false;
    return TRUE;
  }
  // The update region is kept as a rectangle: validating a part that covers a whole
  // side shrinks it, anything else leaves it as it was.
  RECT& u = w->Update;
  const RECT& v = *lpRect;
  if (v.left <= u.left && v.right >= u.right) {
    if (v.top <= u.top && v.bottom > u.top) u.top = std::min(v.bottom, u.bottom);
    if (v.bottom >= u.bottom && v.top < u.bottom) u.bottom = std::max(v.top, u.top);
  }
  if (v.top <= u.top && v.bottom >= u.bottom) {
    if (v.left <= u.left && v.right > u.left) u.left = std::min(v.right, u.right);
    if (v.right >= u.right && v.left < u.right) u.right = std::max(v.left, u.left);
  }
  if (IsRectEmpty(&u)) {
    u = RECT{};
    w->Erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, RECT* lpRect, BOOL) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) return FALSE;
  if (lpRect) *lpRect = w->Update;
  return IsRectEmpty(&w->Update) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  bool paint;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) return FALSE;
    paint = !IsRectEmpty(&w->Update) && VisibleLocked(*w);
  }
  if (paint) SendMessage(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags) {
  RECT region;
  if (hrgnUpdate && GetRgnBox(hrgnUpdate, &region) != ERROR) lprcUpdate = &region;
  std::vector<HWND> targets;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) return FALSE;
    targets.push_back(hWnd);
    if (flags & RDW_ALLCHILDREN) {
      for (size_t i = 0; i < targets.size(); ++i)
        if (auto* t = FindLocked(targets[i]))
          for (HWND c : t->Children) targets.push_back(c);
    }
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    const RECT* r = i == 0 ? lprcUpdate : nullptr;
    if (flags & RDW_INVALIDATE) InvalidateRect(targets[i], r, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_VALIDATE) ValidateRect(targets[i], r);
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
    for (HWND h : targets) UpdateWindow(h);
  return TRUE;
}

// ---------------------------------------------------------------------------------
// Painting and device contexts.

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint) {
  RECT update, client;
  bool erase;
  std::shared_ptr<TGdiSurface> surface;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w || !lpPaint) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    update = w->Update;
    erase = w->Erase;
    w->Update = RECT{};
    w->Erase = false;
    surface = w->Surface;
    client = ClientRectLocked(*w);
  }
  HDC dc = CreateSurfaceDC(surface, POINT{0, 0}, client);
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  {
    TTreeGuard guard;
    Tree().DCs[dc] = hWnd;
  }
  *lpPaint = PAINTSTRUCT();
  lpPaint->hdc = dc;
  lpPaint->rcPaint = update;
  lpPaint->fErase = erase && !SendMessage(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? TRUE : FALSE;
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (!lpPaint || !lpPaint->hdc) return FALSE;
  {
    TTreeGuard guard;
    Tree().DCs.erase(lpPaint->hdc);
    Tree().OrphanDCs.erase(lpPaint->hdc);
  }
  DeleteDC(lpPaint->hdc);
  RequestPresent(hWnd);
  return TRUE;
}

HDC GetDC(HWND hWnd) {
  std::shared_ptr<TGdiSurface> surface;
  RECT client;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) {
      if (hWnd && hWnd != GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      hWnd = nullptr;
      surface = OverlayLocked();
      client = RECT{0, 0, surface->Width(), surface->Height()};
    } else {
      surface = w->Surface;
      client = ClientRectLocked(*w);
    }
  }
  HDC dc = CreateSurfaceDC(surface, POINT{0, 0}, client);
  TTreeGuard guard;
  Tree().DCs[dc] = hWnd;
  return dc;
}

HDC GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

int ReleaseDC(HWND hWnd, HDC hDC) {
  HWND owner = nullptr;
  bool orphan = false;
  {
    TTreeGuard guard;
    auto it = Tree().DCs.find(hDC);
    if (it == Tree().DCs.end()) {
      // A context on a window that went away is still given back.
      orphan = Tree().OrphanDCs.erase(hDC) != 0;
      if (!orphan) return 0;
    } else {
      owner = it->second;
      Tree().DCs.erase(it);
    }
  }
  if (orphan) {
    DeleteDC(hDC);
    return 1;
  }
  (void)hWnd;
  DeleteDC(hDC);
  if (owner)
    RequestPresent(owner);
  else
    RequestPresentAll();
  return 1;
}

HWND WindowFromDC(HDC hDC) {
  TTreeGuard guard;
  auto it = Tree().DCs.find(hDC);
  return it == Tree().DCs.end() ? nullptr : it->second;
}

int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip, HRGN hrgnUpdate,
                   RECT* prcUpdate, UINT flags) {
  RECT area, uncovered{};
  std::shared_ptr<TGdiSurface> surface;
  std::vector<HWND> children;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) return ERROR;
    area = ClientRectLocked(*w);
    if (prcScroll && !Intersect(area, area, *prcScroll)) area = RECT{};
    if (prcClip && !Intersect(area, area, *prcClip)) area = RECT{};
    surface = w->Surface;
    if (flags & SW_SCROLLCHILDREN) children = w->Children;
  }
  if (!IsRectEmpty(&area) && (dx || dy)) {
    std::lock_guard<std::mutex> guard(surface->Lock());
    int32_t width = area.right - area.left, height = area.bottom - area.top;
    std::vector<uint32_t> copy(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&copy[size_t(y) * width], &surface->At(area.left, area.top + y), size_t(width) * 4);
    for (int32_t y = 0; y < height; ++y) {
      int32_t ty = area.top + y + dy;
      if (ty < area.top || ty >= area.bottom) continue;
      for (int32_t x = 0; x < width; ++x) {
        int32_t tx = area.left + x + dx;
        if (tx >= area.left && tx < area.right) surface->At(tx, ty) = copy[size_t(y) * width + x];
      }
    }
    surface->Touch();
    // The strip the scroll uncovered (one side in each direction).
    RECT horizontal{}, vertical{};
    if (dx > 0) horizontal = RECT{area.left, area.top, std::min(area.left + dx, area.right), area.bottom};
    if (dx < 0) horizontal = RECT{std::max(area.right + dx, area.left), area.top, area.right, area.bottom};
    if (dy > 0) vertical = RECT{area.left, area.top, area.right, std::min(area.top + dy, area.bottom)};
    if (dy < 0) vertical = RECT{area.left, std::max(area.bottom + dy, area.top), area.right, area.bottom};
    UnionRect(&uncovered, &horizontal, &vertical);
  }
  for (HWND c : children) {
    RECT r;
    GetWindowRect(c, &r);
    POINT p{r.left, r.top};
    ScreenToClient(hWnd, &p);
    SetWindowPos(c, nullptr, p.x + dx, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (prcUpdate) *prcUpdate = uncovered;
  if (hrgnUpdate) SetRectRgn(hrgnUpdate, uncovered.left, uncovered.top, uncovered.right, uncovered.bottom);
  if ((flags & SW_INVALIDATE) && !IsRectEmpty(&uncovered)) InvalidateRect(hWnd, &uncovered, (flags & SW_ERASE) ? TRUE : FALSE);
  RequestPresent(hWnd);
  return IsRectEmpty(&uncovered) ? NULLREGION : SIMPLEREGION;
}
