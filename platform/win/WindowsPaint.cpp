// Invalidation, painting, device contexts, scrolling, and the composition of the
// top-level windows' pictures for the presentation.
#include <algorithm>
#include <atomic>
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
  uint64_t Generation = 0;  // of Surface when the piece was collected
  POINT Origin{};
  RECT Clip{};
  RECT Frame{};  // for border pieces: the window rectangle
  DWORD Style = 0;
  DWORD ExStyle = 0;
};

bool SamePoint(const POINT& A, const POINT& B) { return A.x == B.x && A.y == B.y; }
bool SameRect(const RECT& A, const RECT& B) { return EqualRect(&A, &B) != FALSE; }

// Whether two pieces sit in the same place and show the same thing (their pixels aside).
bool SamePlace(const TPiece& A, const TPiece& B) {
  return A.Surface == B.Surface && SamePoint(A.Origin, B.Origin) && SameRect(A.Clip, B.Clip) &&
         SameRect(A.Frame, B.Frame) && A.Style == B.Style && A.ExStyle == B.ExStyle;
}

// The colours of the child windows' borders.
enum { ccFrame, ccShadow, ccHighlight, ccDarkShadow, ccLight, ccCount };

struct TComposition {
  int32_t Width = 0, Height = 0;
  std::vector<TPiece> Pieces;
  POINT ScreenOrigin{};  // of the client area, for the overlay
  bool Overlay = false;
  uint64_t OverlayGeneration = 0;
  uint32_t Colors[ccCount]{};
  uint64_t Signature = 0;
};

void CollectLocked(const TVisualWindow& W, POINT Origin, RECT Clip, TComposition& C) {
  TPiece own;
  own.Surface = W.Surface;
  own.Generation = W.Surface->Generation();
  own.Origin = Origin;
  own.Clip = Clip;
  C.Signature += own.Generation * 1315423911u + uint64_t(Origin.x) * 31 + uint64_t(Origin.y) * 131;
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
      piece.Generation = child->Frame->Generation();
      piece.Origin = POINT{wr.left, wr.top};
      C.Pieces.push_back(piece);
      C.Signature += piece.Generation * 40503u + uint64_t(bar.left) * 7 + uint64_t(bar.top) * 17;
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
    C.OverlayGeneration = tree.Overlay->Generation();
    C.Signature += C.OverlayGeneration * 2654435761u;
  }
  C.Signature += uint64_t(C.Width) * 65537 + uint64_t(C.Height);
  const int colors[ccCount] = {COLOR_WINDOWFRAME, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT};
  for (int i = 0; i < ccCount; ++i) C.Colors[i] = Rgb(GetSysColor(colors[i]));
  return true;
}

using TArea = std::vector<RECT>;

// Adds R to A unless A already holds all of it.
void AddRect(TArea& A, const RECT& R) {
  if (IsRectEmpty(&R)) return;
  for (const RECT& has : A) {
    RECT common;
    if (Intersect(common, has, R) && SameRect(common, R)) return;
  }
  A.push_back(R);
}

// Adds to A what changed of Surface since Generation, its pixel (0, 0) at Origin of the
// picture, cut to Clip.
void AddChanges(TArea& A, const TGdiSurface& Surface, uint64_t Generation, POINT Origin, const RECT& Clip) {
  RECT r = Surface.ChangedSince(Generation);
  OffsetRect(&r, Origin.x, Origin.y);
  if (Intersect(r, r, Clip)) AddRect(A, r);
}

// The parts of the picture that differ between two compositions; all of it when they
// are not laid out alike.
TArea ChangedArea(const TComposition& Was, const TComposition& Now, const std::shared_ptr<TGdiSurface>& Overlay) {
  const RECT whole{0, 0, Now.Width, Now.Height};
  const TArea all{whole};
  if (Was.Width != Now.Width || Was.Height != Now.Height || Was.Pieces.size() != Now.Pieces.size() ||
      Was.Overlay != Now.Overlay || std::memcmp(Was.Colors, Now.Colors, sizeof Now.Colors) != 0)
    return all;
  if (Now.Overlay && !SamePoint(Was.ScreenOrigin, Now.ScreenOrigin)) return all;
  TArea changed;
  for (size_t i = 0; i < Now.Pieces.size(); ++i) {
    const TPiece& was = Was.Pieces[i];
    const TPiece& now = Now.Pieces[i];
    if (!SamePlace(was, now)) return all;
    // Parents come before their children: a child's change is mostly inside its parent's.
    if (now.Surface && was.Generation != now.Generation)
      AddChanges(changed, *now.Surface, was.Generation, now.Origin, now.Clip);
  }
  if (Now.Overlay && Was.OverlayGeneration != Now.OverlayGeneration) {
    if (!Overlay) return all;
    AddChanges(changed, *Overlay, Was.OverlayGeneration, POINT{-Now.ScreenOrigin.x, -Now.ScreenOrigin.y}, whole);
  }
  return changed;
}

void PutPixel(uint32_t* Pixels, int32_t Width, const RECT& Clip, int32_t X, int32_t Y, uint32_t Pixel) {
  if (X >= Clip.left && X < Clip.right && Y >= Clip.top && Y < Clip.bottom) Pixels[size_t(Y) * Width + X] = Pixel;
}

// One ring of a frame: top and left in TopLeft, bottom and right in BottomRight.
void Ring(uint32_t* Pixels, int32_t Width, const RECT& Clip, const RECT& R, uint32_t TopLeft, uint32_t BottomRight) {
  for (int32_t x = R.left; x < R.right; ++x) {
    PutPixel(Pixels, Width, Clip, x, R.top, TopLeft);
    PutPixel(Pixels, Width, Clip, x, R.bottom - 1, BottomRight);
  }
  for (int32_t y = R.top; y < R.bottom; ++y) {
    PutPixel(Pixels, Width, Clip, R.left, y, TopLeft);
    PutPixel(Pixels, Width, Clip, R.right - 1, y, BottomRight);
  }
}

std::atomic<uint64_t> ComposedPixelCount{0};

// Draws Area of the composed picture into Pixels (C.Width by C.Height); the rest of
// Pixels is left as it was.
void ComposeArea(const TComposition& C, const std::shared_ptr<TGdiSurface>& Overlay, uint32_t* Pixels, RECT Area) {
  if (!Intersect(Area, Area, RECT{0, 0, C.Width, C.Height})) return;
  ComposedPixelCount.fetch_add(uint64_t(Area.right - Area.left) * uint64_t(Area.bottom - Area.top),
                               std::memory_order_relaxed);
  const int32_t width = C.Width;
  // What no piece covers is white. The first piece drawn is mostly the window's own
  // picture over all of the area, and then nothing needs the white.
  bool started = false;
  auto start = [&](const RECT* Covers) {
    if (started) return;
    started = true;
    if (Covers && SameRect(*Covers, Area)) return;
    for (int32_t y = Area.top; y < Area.bottom; ++y)
      std::fill_n(Pixels + size_t(y) * width + Area.left, Area.right - Area.left, 0xFFFFFFu);
  };
  for (auto& piece : C.Pieces) {
    RECT clip;
    if (!Intersect(clip, piece.Clip, Area)) continue;
    if (!piece.Surface) {
      start(nullptr);
      RECT r = piece.Frame;
      if (piece.Style & WS_BORDER) {
        Ring(Pixels, width, clip, r, C.Colors[ccFrame], C.Colors[ccFrame]);
        InflateRect(&r, -1, -1);
      }
      if (piece.ExStyle & WS_EX_CLIENTEDGE) {
        Ring(Pixels, width, clip, r, C.Colors[ccShadow], C.Colors[ccHighlight]);
        InflateRect(&r, -1, -1);
        Ring(Pixels, width, clip, r, C.Colors[ccDarkShadow], C.Colors[ccLight]);
      }
      continue;
    }
    std::lock_guard<std::mutex> guard(piece.Surface->Lock());
    const TGdiSurface& s = *piece.Surface;
    RECT src{piece.Origin.x, piece.Origin.y, piece.Origin.x + s.Width(), piece.Origin.y + s.Height()};
    RECT r;
    if (!Intersect(r, src, clip)) continue;
    start(&r);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const uint32_t* from = s.Bits() + size_t(y - piece.Origin.y) * s.Width() + (r.left - piece.Origin.x);
      std::memcpy(Pixels + size_t(y) * width + r.left, from, size_t(r.right - r.left) * 4);
    }
  }
  start(nullptr);
  if (C.Overlay && Overlay) {
    // The overlay starts black (no change): only where it was ever drawn on can it
    // change the picture. In client coordinates, cut to the area.
    RECT drawn = Overlay->ChangedBounds();
    OffsetRect(&drawn, -C.ScreenOrigin.x, -C.ScreenOrigin.y);
    std::lock_guard<std::mutex> guard(Overlay->Lock());
    RECT screen{-C.ScreenOrigin.x, -C.ScreenOrigin.y, Overlay->Width() - C.ScreenOrigin.x,
                Overlay->Height() - C.ScreenOrigin.y};
    RECT r;
    if (Intersect(r, screen, Area) && Intersect(r, r, drawn))
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
          Pixels[size_t(y) * width + x] ^= Overlay->At(x + C.ScreenOrigin.x, y + C.ScreenOrigin.y) & 0xFFFFFF;
  }
}

TImage Compose(const TComposition& C, const std::shared_ptr<TGdiSurface>& Overlay) {
  TImage image;
  image.Width = C.Width;
  image.Height = C.Height;
  image.Pixels.resize(size_t(C.Width) * size_t(C.Height));
  ComposeArea(C, Overlay, image.Pixels.data(), RECT{0, 0, C.Width, C.Height});
  return image;
}

// One of the pictures a window presents in turn. The presentation gets it through a
// handle whose release clears Shown; until then the picture is not written.
struct TPresentBuffer {
  std::shared_ptr<mmpresent::TFrame> Frame;
  std::shared_ptr<std::atomic<bool>> Shown = std::make_shared<std::atomic<bool>>(false);
  TArea Stale;  // where the picture differs from the newest one
  bool Busy() const { return Shown->load(std::memory_order_acquire); }
};

// What a top-level window presented last, so the next picture redraws only what changed.
// Two pictures take turns: the presentation keeps the one shown, the other is brought up
// to date once the presentation has let it go. Used under PresentLock.
struct TPresentCache {
  TComposition Last;  // what the newest picture shows
  bool HasLast = false;
  TPresentBuffer Buffers[2];
  int Newest = -1;
};

std::mutex& PresentLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The picture to present for C: one of the cache's two, brought up to date.
mmpresent::TFramePtr UpdatedFrame(TPresentCache& Cache, TComposition& C, const std::shared_ptr<TGdiSurface>& Overlay) {
  const RECT all{0, 0, C.Width, C.Height};
  TArea changed = Cache.HasLast ? ChangedArea(Cache.Last, C, Overlay) : TArea{all};
  const int newest = std::max(Cache.Newest, 0);
  int target = -1;
  for (int i : {1 - newest, newest})
    if (!Cache.Buffers[i].Busy()) {
      target = i;
      break;
    }
  if (target < 0) {  // both still shown: a new picture takes the older one's place
    target = 1 - newest;
    Cache.Buffers[target] = TPresentBuffer();
  }
  TPresentBuffer& buffer = Cache.Buffers[target];
  auto& frame = buffer.Frame;
  if (!frame || frame->Width != C.Width || frame->Height != C.Height) {
    frame = std::make_shared<mmpresent::TFrame>();
    frame->Width = C.Width;
    frame->Height = C.Height;
    frame->Pixels.resize(size_t(C.Width) * size_t(C.Height));
    changed = TArea{all};
  } else if (target != Cache.Newest) {
    // What changed since this picture was shown comes from the newest one, unless that one
    // has another size (the window was resized and came back to this picture's size).
    const auto& from = Cache.Buffers[Cache.Newest].Frame;
    if (!from || from->Width != C.Width || from->Height != C.Height) {
      changed = TArea{all};
    } else {
      for (const RECT& stale : buffer.Stale) {
        RECT r;
        if (!Intersect(r, stale, all)) continue;
        for (int32_t y = r.top; y < r.bottom; ++y)
          std::memcpy(&frame->Pixels[size_t(y) * C.Width + r.left], &from->Pixels[size_t(y) * C.Width + r.left],
                      size_t(r.right - r.left) * 4);
      }
    }
  }
  for (const RECT& r : changed) ComposeArea(C, Overlay, frame->Pixels.data(), r);
  frame->Partial = true;
  frame->Changed = changed;
  buffer.Stale.clear();
  TArea& other = Cache.Buffers[1 - target].Stale;
  for (const RECT& r : changed) AddRect(other, r);
  if (other.size() > 16) other = TArea{all};
  Cache.Newest = target;
  Cache.Last = std::move(C);
  Cache.HasLast = true;
  buffer.Shown->store(true, std::memory_order_relaxed);
  // The handle keeps the picture alive should the window go first.
  return mmpresent::TFramePtr(frame.get(), [keep = frame, shown = buffer.Shown](const mmpresent::TFrame*) {
    shown->store(false, std::memory_order_release);
  });
}

void PresentOne(HWND Wnd) {
  std::lock_guard<std::mutex> presenting(PresentLock());
  TComposition c;
  std::shared_ptr<TGdiSurface> overlay;
  std::shared_ptr<TPresentCache> cache;
  {
    TTreeGuard guard;
    auto* w = FindLocked(Wnd);
    if (!w || !w->Native || !w->NativeShown) return;
    if (!CompositionLocked(Wnd, true, c)) return;
    w->PresentedSignature = c.Signature;
    overlay = Tree().Overlay;
    if (!w->PresentCache) w->PresentCache = std::make_shared<TPresentCache>();
    cache = std::static_pointer_cast<TPresentCache>(w->PresentCache);
  }
  mmpresent::Presentation().Present(Wnd, UpdatedFrame(*cache, c, overlay));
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

void ActivateNative(HWND Wnd) {
  {
    TTreeGuard guard;
    auto* w = FindLocked(Wnd);
    if (!w || w->Child || !w->Native || !w->NativeShown) return;
  }
  mmpresent::Presentation().Show(Wnd, true, true);
}

void SyncNative(HWND Wnd) {
  ConnectPresentation();
  auto& presentation = mmpresent::Presentation();
  bool create = false, destroy = false, show = false, hide = false, iconify = false, restore = false;
  mmpresent::TWindowParams params;
  {
    TTreeGuard guard;
    auto* w = FindLocked(Wnd);
    if (!w) return;
    if (w->Child) {
      destroy = w->Native;
      w->Native = w->NativeShown = false;
    } else {
      // A minimised window stays shown, as an icon of the desktop.
      bool want = w->Visible;
      if (want && !w->Native) create = w->Native = true;
      if (w->Native && want != w->NativeShown) {
        show = want;
        hide = !want;
        w->NativeShown = want;
      }
      bool iconic = want && w->Minimized;
      if (w->Native && iconic != w->NativeIconic) {
        iconify = iconic;
        restore = !iconic;
        w->NativeIconic = iconic;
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
  if (iconify || restore) presentation.SetIconic(Wnd, iconify);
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

uint64_t ComposedPixels() { return ComposedPixelCount.load(std::memory_order_relaxed); }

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
    surface->Touch(area);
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
  if ((flags & SW_INVALIDATE) && !IsRectEmpty(&uncovered))
    InvalidateRect(hWnd, &uncovered, (flags & SW_ERASE) ? TRUE : FALSE);
  RequestPresent(hWnd);
  return IsRectEmpty(&uncovered) ? NULLREGION : SIMPLEREGION;
}
