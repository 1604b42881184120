// The tree of windows: records, adoption, geometry, showing, relations, text,
// activation, the default procedure, metrics and message boxes.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "rtl/SysUtils.h"
#include "win/Log.h"
#include "win/Resources.h"
#include "win/Shared.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/WindowsPrivate.h"

using namespace mmwindows;
using namespace mmwindows::internal;

namespace mmwindows::internal {

// Holds the records of the program's windows in one tree under a recursive lock and carries out
// the window calls on it. A new record waits in Pending until it has a handle; each TTreeGuard
// adopts such records first, and FindLocked then finds them. Calls that change a window do so
// under a guard, release it, and afterwards send messages, adjust the kernel's style and ask for
// painting and presentation. Window procedures can change or destroy the window, so records are
// looked up again after a message. Two static objects hook MakeRecord and VisualDefault into the
// message core.
std::recursive_mutex& TreeLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;  // outlives static destructors
  return *lock;
}

// Allocated once and not deleted, like the lock, so that windows destroyed during program exit
// still find it.
TTree& Tree() {
  static TTree* tree = new TTree;
  return *tree;
}

namespace {

// Fixed metrics of the classic desktop scheme: forms size themselves from them.
constexpr int CaptionHeight = 19;
constexpr int SmallCaptionHeight = 15;
// A top-level window with a caption and a sizing frame has 4 pixels at the left, right and bottom
// and 4 + 19 = 23 at the top.
constexpr int SizingFrame = 4;
constexpr int FixedFrame = 3;

// Only Windows handles are 2 modulo 4; anything else is not ours.
bool PlausibleWindow(HWND Wnd) { return Wnd && (reinterpret_cast<uintptr_t>(Wnd) & 3) == 2; }

// Runs while the window is being created and has no handle yet, so the record is filled from the
// creation parameters and left in Pending.
std::shared_ptr<TWindowRecord> MakeRecord(const CREATESTRUCT& Create) {
  auto w = std::make_shared<TVisualWindow>();
  DWORD style = DWORD(Create.style);
  // WS_CHILD without a parent makes a top-level window. For a window that is not a child,
  // hwndParent names its owner.
  w->Child = (style & WS_CHILD) != 0 && Create.hwndParent != nullptr;
  w->ParentWnd = w->Child ? Create.hwndParent : nullptr;
  w->OwnerWnd = w->Child ? nullptr : Create.hwndParent;
  w->WStyle = style;
  w->WExStyle = Create.dwExStyle;
  WNDCLASS info;
  if (Create.lpszClass && GetClassInfo(nullptr, Create.lpszClass, &info)) w->ClassStyle = info.style;
  int x = Create.x, y = Create.y, cx = Create.cx, cy = Create.cy;
  // CW_USEDEFAULT in x replaces y as well, whatever y holds, and in cx it replaces cy.
  if (x == CW_USEDEFAULT) x = y = w->Child ? 0 : 64;
  if (cx == CW_USEDEFAULT) {
    cx = w->Child ? 0 : 640;
    cy = w->Child ? 0 : 480;
  }
  w->Bounds = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  w->Visible = (style & WS_VISIBLE) != 0;
  w->Enabled = (style & WS_DISABLED) == 0;
  // Needs no lock yet: the measurement reads this record alone, and no other thread can reach it
  // before it is in Pending.
  RECT client = ClientRectLocked(*w);
  w->Surface = std::make_shared<TGdiSurface>(0, 0);
  w->Surface->Resize(client.right, client.bottom, 0xFFFFFF);
  // The plain lock and not a TTreeGuard, which would adopt windows and run deferred calls in the
  // middle of a window's creation.
  std::lock_guard<std::recursive_mutex> guard(TreeLock());
  Tree().Pending.push_back(w);
  return w;
}

// Its constructor registers MakeRecord during static initialisation, so no call from the program
// is needed.
struct TInstallFactory {
  TInstallFactory() { SetWindowRecordFactory(MakeRecord); }
} InstallFactory;

void Unlink(std::vector<HWND>& List, HWND Wnd) { List.erase(std::remove(List.begin(), List.end(), Wnd), List.end()); }

// The list follows from Child and ParentWnd, so a window must be unlinked before either of them
// changes. A child whose parent has no record is counted among the top-level windows.
std::vector<HWND>& SiblingsLocked(TVisualWindow& W) {
  if (W.Child)
    if (auto* parent = FindLocked(W.ParentWnd)) return parent->Children;
  return Tree().TopLevel;
}

// The window is taken out first, so that the place is found in the list without it: with A, B, C,
// placing C after A gives A, C, B.
void PlaceLocked(TVisualWindow& W, HWND InsertAfter) {
  auto& list = SiblingsLocked(W);
  Unlink(list, W.Handle);
  if (InsertAfter == HWND_BOTTOM) {
    list.push_back(W.Handle);
  } else if (InsertAfter == HWND_TOP || InsertAfter == HWND_TOPMOST || InsertAfter == HWND_NOTOPMOST) {
    // There is no separate topmost band: the three values all put the window in front of its
    // siblings.
    list.insert(list.begin(), W.Handle);
  } else {
    auto it = std::find(list.begin(), list.end(), InsertAfter);
    // A window that is not among the siblings cannot serve as a mark, and W goes to the front.
    list.insert(it == list.end() ? list.begin() : it + 1, W.Handle);
  }
}

// Reads the stored text directly, without WM_GETTEXT, so no window procedure runs. The copy is
// made under the kernel's lock.
std::string KernelText(HWND Wnd) {
  auto record = FindWindowRecord(Wnd);
  if (!record) return "";
  mmkernel::TKernelGuard guard(mmkernel::WindowLock());
  return record->Text;
}

// Changes the kernel's style and leaves this layer's WStyle alone. Callers have let go of the tree
// before.
void SetKernelStyleBit(HWND Wnd, DWORD Bit, bool On) {
  LONG_PTR style = GetWindowLongPtr(Wnd, GWL_STYLE);
  LONG_PTR next = On ? (style | LONG_PTR(Bit)) : (style & ~LONG_PTR(Bit));
  if (next != style) SetWindowLongPtr(Wnd, GWL_STYLE, next);
}

// A window counts as within itself. The walk follows parents and not owners, and ends at the
// top-level window.
bool IsWithin(HWND Wnd, HWND Ancestor) {
  for (auto* w = FindLocked(Wnd); w; w = w->Child ? FindLocked(w->ParentWnd) : nullptr)
    if (w->Handle == Ancestor) return true;
  return false;
}

}  // namespace

// Links windows made since the last look into the tree. The message core assigns a
// handle only after the record is made, so the link happens at the first use after.
void AdoptLocked() {
  auto& tree = Tree();
  if (tree.Pending.empty()) return;
  std::vector<std::weak_ptr<TVisualWindow>> keep;
  std::vector<HWND> paint;
  for (auto& weak : tree.Pending) {
    auto w = weak.lock();
    // Records that died or were destroyed before their adoption are dropped by not being kept.
    if (!w || w->Gone) continue;
    HWND handle;
    {
      // The kernel's lock inside TreeLock is the permitted order; it is held just for reading the
      // handle.
      mmkernel::TKernelGuard guard(mmkernel::WindowLock());
      handle = w->Handle;
    }
    if (!handle) {
      keep.push_back(weak);
      continue;
    }
    tree.Windows[handle] = w;
    w->Adopted = true;
    if (w->Child && !FindLocked(w->ParentWnd)) w->Child = false;  // a parent that is gone
    // A new window starts on top of its siblings.
    SiblingsLocked(*w).insert(SiblingsLocked(*w).begin(), handle);
    if (w->Visible && VisibleLocked(*w) && InvalidateLocked(*w, nullptr, true)) paint.push_back(handle);
    if (!w->Child && w->Visible) {
      HWND h = handle;
      // SyncNative may not run under TreeLock, which is held here, so it waits for the outermost
      // guard to let go.
      tree.Deferred.push_back([h] { SyncNative(h); });
    }
  }
  tree.Pending = std::move(keep);
  if (!paint.empty()) tree.Deferred.push_back([paint] { RequestPaints(paint); });
}

// The pointer is good while TreeLock is held. After releasing it, look the window up again, since
// another thread or a message may have destroyed it.
TVisualWindow* FindLocked(HWND Wnd) {
  if (!PlausibleWindow(Wnd)) return nullptr;
  auto& windows = Tree().Windows;
  auto it = windows.find(Wnd);
  return it == windows.end() || it->second->Gone ? nullptr : it->second.get();
}

TMargins NonClientFor(DWORD Style, DWORD ExStyle, bool Child) {
  TMargins m;
  int f = 0, top = 0;
  if (Child) {
    if (Style & WS_BORDER) f = 1;
    // The two frames add up: a child with WS_BORDER and WS_EX_CLIENTEDGE has 3 pixels on each
    // side.
    if (ExStyle & WS_EX_CLIENTEDGE) f += 2;
  } else if ((Style & WS_CAPTION) == WS_CAPTION) {
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, which is why the test compares
    // the whole value. One of them alone falls through to the thinner frames below.
    f = (Style & WS_THICKFRAME) ? SizingFrame : FixedFrame;
    top = (ExStyle & WS_EX_TOOLWINDOW) ? SmallCaptionHeight : CaptionHeight;
  } else if (Style & WS_THICKFRAME) {
    f = SizingFrame;
  } else if ((Style & WS_DLGFRAME) || (ExStyle & WS_EX_DLGMODALFRAME)) {
    f = FixedFrame;
  } else if (Style & WS_BORDER) {
    f = 1;
  }
  m.Left = m.Right = m.Bottom = f;
  m.Top = f + top;
  // A child's own scroll bars lie inside its frame.
  if (Child) {
    // A child with WS_BORDER and WS_VSCROLL thus has a right margin of 17 and 1 on the other
    // sides. BarRectLocked places the bar in that strip.
    if (Style & WS_VSCROLL) m.Right += ScrollBarSize;
    if (Style & WS_HSCROLL) m.Bottom += ScrollBarSize;
  }
  return m;
}

TMargins NonClientLocked(const TVisualWindow& W) { return NonClientFor(W.WStyle, W.WExStyle, W.Child); }

RECT ClientRectLocked(const TVisualWindow& W) {
  TMargins m = NonClientLocked(W);
  // A window smaller than its frame has an empty client area, not a negative one; surfaces are
  // sized from this.
  int32_t w = std::max<int32_t>(0, W.Bounds.right - W.Bounds.left - m.Left - m.Right);
  int32_t h = std::max<int32_t>(0, W.Bounds.bottom - W.Bounds.top - m.Top - m.Bottom);
  return RECT{0, 0, w, h};
}

// Adds up the parents' origins recursively. With a top-level window at (100, 100) that has a fixed
// frame and caption, the origin is (103, 122); a frameless child at (10, 10) in it starts at (113,
// 132).
POINT ClientOriginLocked(const TVisualWindow& W) {
  TMargins m = NonClientLocked(W);
  POINT p{W.Bounds.left + m.Left, W.Bounds.top + m.Top};
  if (W.Child)
    if (auto* parent = FindLocked(W.ParentWnd)) {
      POINT o = ClientOriginLocked(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  return p;
}

bool VisibleLocked(const TVisualWindow& W) {
  const TVisualWindow* w = &W;
  while (w) {
    if (!w->Visible) return false;
    if (!w->Child) return true;
    w = FindLocked(w->ParentWnd);
  }
  // Reached when a child's parent has no record; such a window does not count as visible.
  return false;
}

HWND RootLocked(HWND Wnd) {
  auto* w = FindLocked(Wnd);
  while (w && w->Child) {
    auto* parent = FindLocked(w->ParentWnd);
    // With a parent missing, the highest window that still has a record is the root.
    if (!parent) break;
    w = parent;
  }
  return w ? w->Handle : nullptr;
}

HWND HitTestLocked(HWND Top, POINT Client) {
  auto* w = FindLocked(Top);
  if (!w) return nullptr;
  for (;;) {
    TVisualWindow* hit = nullptr;
    // The list is topmost first, so the first child that contains the point covers the others.
    // Hidden children let the point through.
    for (HWND c : w->Children) {
      auto* child = FindLocked(c);
      if (!child || !child->Visible) continue;
      const RECT& b = child->Bounds;
      if (Client.x >= b.left && Client.x < b.right && Client.y >= b.top && Client.y < b.bottom) {
        hit = child;
        break;
      }
    }
    // A disabled child takes no input: its parent gets it.
    if (!hit || !hit->Enabled) return w->Handle;
    // The next round compares with the bounds of hit's own children, which are relative to its
    // client area, so the point is moved there first.
    TMargins m = NonClientLocked(*hit);
    Client.x -= hit->Bounds.left + m.Left;
    Client.y -= hit->Bounds.top + m.Top;
    w = hit;
  }
}

// The window layer's guard: the tree lock, with newly made windows adopted first, and
// the deferred work (calls out) done once the outermost guard lets go.
TTreeGuard::TTreeGuard() : FLock(TreeLock()) {
  // Counted under the lock. The recursive lock lets a thread nest guards, and the depth tells the
  // destructor which one is the outermost.
  ++Tree().GuardDepth;
  AdoptLocked();
}

void SendActivateApp(bool Active) {
  std::vector<HWND> tops;
  {
    TTreeGuard guard;
    // Copied, so that the loop below runs without the lock and is not disturbed by windows coming
    // and going.
    tops = Tree().TopLevel;
  }
  // Posted: a window of another thread that is not handling messages holds no one up.
  for (HWND top : tops)
    if (IsWindow(top)) PostMessage(top, WM_ACTIVATEAPP, Active ? TRUE : FALSE, 0);
}

TTreeGuard::~TTreeGuard() {
  auto& tree = Tree();
  // An inner guard leaves the work in place, because an outer one still holds the lock.
  if (--tree.GuardDepth > 0 || tree.Deferred.empty()) return;
  // Taken out of the tree before unlocking: the calls may open guards of their own and defer more,
  // and another thread may add to the list.
  auto deferred = std::move(tree.Deferred);
  tree.Deferred.clear();
  // The deferred calls reach window threads and the presentation, which must not happen under
  // TreeLock. FLock then has nothing left to release.
  FLock.unlock();
  for (auto& call : deferred) call();
}

}  // namespace mmwindows::internal

// ---------------------------------------------------------------------------------
// Records going away.

void TVisualWindow::Destroyed() {
  std::vector<HWND> children;
  HWND root = nullptr, self = Handle;
  bool native;
  {
    TTreeGuard guard;
    auto& tree = Tree();
    // Looked up through the parent while the links still stand; it is the window to present again
    // once this one has disappeared.
    root = Child ? RootLocked(ParentWnd) : nullptr;
    children = Children;
    // A record that was not adopted is in no list of siblings; Gone makes AdoptLocked drop it from
    // Pending.
    if (Adopted) Unlink(SiblingsLocked(*this), self);
    Gone = true;
    native = Native;
    // Cleared under the lock, with the old value kept, so that the presentation's window is
    // destroyed once, after the guard is released.
    Native = false;
    if (tree.Capture == self) tree.Capture = nullptr;
    if (tree.Focus == self) tree.Focus = nullptr;
    if (tree.Active == self) tree.Active = nullptr;
    if (tree.MouseWindow == self) tree.MouseWindow = nullptr;
    if (tree.LastDownWindow == self) tree.LastDownWindow = nullptr;
    // Resetting the gesture makes a late RepeatTimer or mouse message find nothing to continue.
    if (tree.Track.Wnd == self) tree.Track = TScrollTrack{};
    for (auto it = tree.DCs.begin(); it != tree.DCs.end();) {
      if (it->second != self) {
        ++it;
        continue;
      }
      // The program may still hold these DCs and release them later, so they are remembered
      // without their window.
      tree.OrphanDCs.insert(it->first);
      it = tree.DCs.erase(it);
    }
    tree.PresentDirty.erase(self);
    // The tree gives up its reference here. What follows works from the copies made above and not
    // from members.
    tree.Windows.erase(self);
  }
  // Children go with their parent.
  for (HWND c : children)
    if (IsWindow(c)) DestroyWindow(c);
  if (native) mmpresent::Presentation().DestroyWindow(self);
  if (root) RequestPresent(root);
}

// ---------------------------------------------------------------------------------
// Relations.

HWND GetParent(HWND hWnd) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // As in Windows, a top-level window answers with its owner.
  return w->Child ? w->ParentWnd : w->OwnerWnd;
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  // Null stands for the desktop from here on and makes the window top-level.
  if (hWndNewParent == GetDesktopWindow()) hWndNewParent = nullptr;
  HWND old, oldRoot, newRoot;
  std::vector<HWND> paint;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWndChild);
    // A parent inside the window itself would close the chain into a loop, and the walks up the
    // tree would not end. IsWithin also refuses the window as its own parent.
    if (!w || (hWndNewParent && (!FindLocked(hWndNewParent) || IsWithin(hWndNewParent, hWndChild)))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    old = w->Child ? w->ParentWnd : nullptr;
    oldRoot = RootLocked(hWndChild);
    // Has to come before Child and ParentWnd change, since SiblingsLocked picks the list by them.
    Unlink(SiblingsLocked(*w), hWndChild);
    w->Child = hWndNewParent != nullptr;
    w->ParentWnd = hWndNewParent;
    SiblingsLocked(*w).insert(SiblingsLocked(*w).begin(), hWndChild);
    newRoot = RootLocked(hWndChild);
    if (VisibleLocked(*w)) InvalidateTreeLocked(*w, paint);
  }
  SetWindowLongPtr(hWndChild, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(hWndNewParent));
  RequestPaints(paint);
  // The window may have become top-level or stopped being so, which decides whether the
  // presentation has a window for it.
  SyncNative(hWndChild);
  // The old root must be drawn without the window. If the window was its own root there is no such
  // picture.
  if (oldRoot && oldRoot != hWndChild) RequestPresent(oldRoot);
  if (newRoot) RequestPresent(newRoot);
  // A window that was top-level gives the desktop, so that null means failure.
  return old ? old : GetDesktopWindow();
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w || !w->Child) return FALSE;
  // Starts at the parent, so that a window is not its own child; deeper descendants count too.
  return IsWithin(w->ParentWnd, hWndParent) ? TRUE : FALSE;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (uCmd == GW_CHILD) return w->Children.empty() ? nullptr : w->Children.front();
  if (uCmd == GW_OWNER) return w->Child ? nullptr : w->OwnerWnd;
  // The list is topmost first: GW_HWNDNEXT is the sibling just below, GW_HWNDPREV the one just
  // above.
  auto& list = SiblingsLocked(*w);
  auto it = std::find(list.begin(), list.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST: return list.empty() ? nullptr : list.front();
    case GW_HWNDLAST: return list.empty() ? nullptr : list.back();
    case GW_HWNDNEXT: return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.end() || it == list.begin() ? nullptr : *(it - 1);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND GetTopWindow(HWND hWnd) {
  if (!hWnd) {
    TTreeGuard guard;
    return Tree().TopLevel.empty() ? nullptr : Tree().TopLevel.front();
  }
  return GetWindow(hWnd, GW_CHILD);
}

HWND GetAncestor(HWND hWnd, UINT gaFlags) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) return nullptr;
  switch (gaFlags) {
    case GA_PARENT: return w->Child ? w->ParentWnd : GetDesktopWindow();
    case GA_ROOT: return RootLocked(hWnd);
    case GA_ROOTOWNER: {
      HWND root = RootLocked(hWnd);
      // Climbs from owner to owner and stops at the last one that still has a record.
      for (auto* r = FindLocked(root); r && r->OwnerWnd && FindLocked(r->OwnerWnd); r = FindLocked(r->OwnerWnd))
        root = r->OwnerWnd;
      return root;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Geometry.

// The rectangle of the desktop window, which has no record: the whole screen.
static BOOL DesktopRect(HWND hWnd, RECT* lpRect) {
  // Callers also come here for a null lpRect or an unknown window; both end in the error below.
  if (hWnd && hWnd == GetDesktopWindow() && lpRect) {
    *lpRect = mmpresent::Presentation().ScreenRect();
    return TRUE;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL GetClientRect(HWND hWnd, RECT* lpRect) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w || !lpRect) return DesktopRect(hWnd, lpRect);
  *lpRect = ClientRectLocked(*w);
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
  (void)bMenu;  // a menu bar is drawn inside the client area here
  if (!lpRect) return FALSE;
  // There is no window to ask, so WS_CHILD alone selects the child's frame. For a fixed frame with
  // caption, a client area (0, 0, 300, 200) becomes (-3, -22, 303, 203).
  TMargins m = NonClientFor(dwStyle, dwExStyle, (dwStyle & WS_CHILD) != 0);
  lpRect->left -= m.Left;
  lpRect->top -= m.Top;
  lpRect->right += m.Right;
  lpRect->bottom += m.Bottom;
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT* lpRect) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w || !lpRect) return DesktopRect(hWnd, lpRect);
  RECT r = w->Bounds;
  if (w->Child)
    if (auto* parent = FindLocked(w->ParentWnd)) {
      POINT o = ClientOriginLocked(*parent);
      OffsetRect(&r, o.x, o.y);
    }
  *lpRect = r;
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* lpPoint) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!lpPoint) return FALSE;
  // The desktop has no record, and its client coordinates are the screen's, so the point stays as
  // it is.
  if (!w) return hWnd && hWnd == GetDesktopWindow() ? TRUE : FALSE;
  POINT o = ClientOriginLocked(*w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* lpPoint) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!lpPoint) return FALSE;
  if (!w) return hWnd && hWnd == GetDesktopWindow() ? TRUE : FALSE;
  POINT o = ClientOriginLocked(*w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, POINT* lpPoints, UINT cPoints) {
  TTreeGuard guard;
  // Null, the desktop and unknown windows keep the origin (0, 0), which means screen coordinates.
  POINT from{}, to{};
  if (auto* w = FindLocked(hWndFrom)) from = ClientOriginLocked(*w);
  if (auto* w = FindLocked(hWndTo)) to = ClientOriginLocked(*w);
  // From an origin of (103, 122) to one of (13, 22) each point moves by (90, 100). The return
  // value packs the same two offsets as 16-bit halves.
  int32_t dx = from.x - to.x, dy = from.y - to.y;
  for (UINT i = 0; i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  return int(MAKELONG(WORD(int16_t(dx)), WORD(int16_t(dy))));
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  // Works in three stages: announce the change, apply it under a guard, then report what came of
  // it.
  WINDOWPOS pos{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // The ignored values are replaced by the present ones, so that the handler of
    // WM_WINDOWPOSCHANGING sees real numbers and the stage below can use them without testing the
    // flags.
    if (uFlags & SWP_NOMOVE) {
      pos.x = w->Bounds.left;
      pos.y = w->Bounds.top;
    }
    if (uFlags & SWP_NOSIZE) {
      pos.cx = w->Bounds.right - w->Bounds.left;
      pos.cy = w->Bounds.bottom - w->Bounds.top;
    }
  }
  // The handler may alter pos, so the geometry and the flags for applying it are read from there
  // afterwards.
  SendMessage(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  bool moved = false, sized = false, windowSized = false, shown = false, hidden = false, topLevel = false;
  RECT client{};
  POINT clientPos{};
  HWND root = nullptr;
  std::vector<HWND> paint;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    // The window may have been destroyed by that handler.
    if (!w) return FALSE;
    RECT old = w->Bounds;
    RECT oldClient = ClientRectLocked(*w);
    bool frameChanged = false;
    if (pos.flags & SWP_FRAMECHANGED) {
      // The frame follows the styles set since (SetWindowLong).
      if (auto record = FindWindowRecord(hWnd)) {
        mmkernel::TKernelGuard kernel(mmkernel::WindowLock());
        // Compared before the copy, to know below whether the frame has to be painted although the
        // size stayed.
        frameChanged = w->WStyle != record->Style || w->WExStyle != record->ExStyle;
        w->WStyle = record->Style;
        w->WExStyle = record->ExStyle;
      }
      w->FrameDirty = true;
    }
    RECT next{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    moved = next.left != old.left || next.top != old.top;
    sized = (next.right - next.left) != (old.right - old.left) || (next.bottom - next.top) != (old.bottom - old.top);
    // From here sized comes to mean that the client area changed as well, for instance through new
    // scroll bars; windowSized keeps to the outer size, for SWP_NOSIZE.
    windowSized = sized;
    w->Bounds = next;
    if (!(pos.flags & SWP_NOZORDER)) PlaceLocked(*w, pos.hwndInsertAfter);
    if ((pos.flags & SWP_SHOWWINDOW) && !w->Visible) shown = w->Visible = true;
    if ((pos.flags & SWP_HIDEWINDOW) && w->Visible) {
      w->Visible = false;
      hidden = true;
    }
    client = ClientRectLocked(*w);
    if (client.right != oldClient.right || client.bottom != oldClient.bottom) sized = true;
    // The client area kept its size but the frame did not stay the same, so the content is painted
    // anew.
    if (frameChanged && !sized && VisibleLocked(*w) && InvalidateLocked(*w, nullptr, true)) paint.push_back(hWnd);
    if (sized) {
      {
        // A thread may be drawing into the surface (a timer moving a locator): resize under its lock.
        std::lock_guard<std::mutex> surfaceGuard(w->Surface->Lock());
        w->Surface->Resize(client.right, client.bottom, 0xFFFFFF);
      }
      if (VisibleLocked(*w) && !(pos.flags & SWP_NOREDRAW)) {
        // Classes that ask for it and windows that shrink in either direction are painted whole.
        if ((w->ClassStyle & (CS_HREDRAW | CS_VREDRAW)) || client.right < oldClient.right ||
            client.bottom < oldClient.bottom) {
          if (InvalidateLocked(*w, nullptr, true)) paint.push_back(hWnd);
        } else {
          // Growing keeps the old content and paints the new strips. From 100 by 80 to 120 by 90
          // these are (100, 0, 120, 90) and (0, 80, 120, 90); a side that did not grow gives an
          // empty strip.
          RECT right{oldClient.right, 0, client.right, client.bottom};
          RECT bottom{0, oldClient.bottom, client.right, client.bottom};
          bool post = InvalidateLocked(*w, &right, true);
          // The call stands before the ||, since otherwise a true post would skip invalidating the
          // second strip.
          post = InvalidateLocked(*w, &bottom, true) || post;
          if (post) paint.push_back(hWnd);
        }
      }
    }
    if (shown && VisibleLocked(*w)) InvalidateTreeLocked(*w, paint);
    TMargins m = NonClientLocked(*w);
    clientPos = POINT{next.left + m.Left, next.top + m.Top};
    topLevel = !w->Child;
    root = RootLocked(hWnd);
  }
  if (shown) SetKernelStyleBit(hWnd, WS_VISIBLE, true);
  if (hidden) SetKernelStyleBit(hWnd, WS_VISIBLE, false);
  RequestPaints(paint);
  // The flags now tell what happened rather than what was asked: a move to the same place is
  // reported as SWP_NOMOVE.
  pos.flags |= (moved ? 0 : SWP_NOMOVE) | (windowSized ? 0 : SWP_NOSIZE);
  SendMessage(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  // WM_MOVE carries the client area's origin, not the window's corner, in signed 16-bit halves.
  if (moved) SendMessage(hWnd, WM_MOVE, 0, MAKELPARAM(WORD(int16_t(clientPos.x)), WORD(int16_t(clientPos.y))));
  if (sized) SendMessage(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
  if (topLevel) SyncNative(hWnd);
  // After SyncNative, so that the presentation has heard of the window before it is activated.
  if (topLevel && shown && !(uFlags & SWP_NOACTIVATE)) SetActiveWindow(hWnd);
  if (root) RequestPresent(root);
  return TRUE;
}

BOOL BringWindowToTop(HWND hWnd) { return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  bool was, show = nCmdShow != SW_HIDE, topLevel;
  // The other commands, such as SW_SHOWNOACTIVATE and the minimizing ones, leave the activation
  // alone.
  bool activate = nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOW || nCmdShow == SW_SHOWMAXIMIZED ||
                  nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWDEFAULT;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    was = w->Visible;
    topLevel = !w->Child;
  }
  // Sent before the state changes, and not at all if the window already is as asked.
  if (show != was) SendMessage(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  std::vector<HWND> paint;
  HWND root = nullptr;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) return was ? TRUE : FALSE;
    w->Visible = show;
    // Each command other than these three clears the flag, SW_HIDE included.
    w->Minimized = nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED || nCmdShow == SW_SHOWMINNOACTIVE;
    // Hiding or minimizing keeps Maximized as it was.
    if (nCmdShow == SW_SHOWMAXIMIZED || nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL)
      w->Maximized = nCmdShow == SW_SHOWMAXIMIZED;
    if (show && !was && VisibleLocked(*w)) InvalidateTreeLocked(*w, paint);
    root = RootLocked(hWnd);
  }
  SetKernelStyleBit(hWnd, WS_VISIBLE, show);
  RequestPaints(paint);
  if (topLevel) SyncNative(hWnd);
  if (topLevel && show && activate) SetActiveWindow(hWnd);
  // No other window takes over. With none active, the next SetActiveWindow also announces that the
  // program became active.
  if (topLevel && !show && GetActiveWindow() == hWnd) {
    TTreeGuard guard;
    Tree().Active = nullptr;
  }
  if (root) RequestPresent(root);
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  return w && VisibleLocked(*w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  // Tells of the window's own flag; a disabled parent does not show here.
  return w && w->Enabled ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool was;
  {
    TTreeGuard guard;
    auto* w = FindLocked(hWnd);
    if (!w) return FALSE;
    was = w->Enabled;
    w->Enabled = bEnable != FALSE;
    w->FrameDirty = true;  // the scroll bars look disabled
    if (!w->Enabled) {
      auto& tree = Tree();
      // A disabled window gets no mouse input, so neither it nor a descendant may go on holding
      // the capture.
      if (tree.Capture && IsWithin(tree.Capture, hWnd)) tree.Capture = nullptr;
    }
  }
  SetKernelStyleBit(hWnd, WS_DISABLED, !bEnable);
  if (was != (bEnable != FALSE)) {
    SendMessage(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    if (!bEnable) {
      // The focus must not remain in a disabled window or its children. SetFocus is called once
      // the guard is released.
      HWND focus = GetFocus();
      bool inside;
      {
        TTreeGuard guard;
        inside = focus && IsWithin(focus, hWnd);
      }
      if (inside) SetFocus(nullptr);
    }
  }
  // Tells whether the window was disabled before, not whether the call succeeded.
  return was ? FALSE : TRUE;
}

BOOL IsIconic(HWND hWnd) {
  // A window of another process has no record here; its state comes from RemoteWindowInfo.
  if (IsRemoteWindow(hWnd)) {
    TRemoteWindow info;
    return RemoteWindowInfo(hWnd, info) && info.Iconic ? TRUE : FALSE;
  }
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  return w && w->Minimized ? TRUE : FALSE;
}

BOOL SetWindowIconic(HWND hWnd, BOOL Iconic) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  if (!w) return FALSE;
  // Sets the flag alone: no message is sent and the presentation is not told.
  w->Minimized = Iconic != FALSE;
  return TRUE;
}

BOOL IsZoomed(HWND hWnd) {
  TTreeGuard guard;
  auto* w = FindLocked(hWnd);
  return w && w->Maximized ? TRUE : FALSE;
}

HWND WindowFromPoint(POINT Point) {
  TTreeGuard guard;
  for (HWND top : Tree().TopLevel) {
    auto* w = FindLocked(top);
    if (!w || !w->Visible || w->Minimized) continue;
    const RECT& b = w->Bounds;
    if (Point.x < b.left || Point.x >= b.right || Point.y < b.top || Point.y >= b.bottom) continue;
    POINT o = ClientOriginLocked(*w);
    // The first visible, unminimized top-level window under the point decides; those behind it are
    // not looked at, even when no child is hit.
    return HitTestLocked(top, POINT{Point.x - o.x, Point.y - o.y});
  }
  return nullptr;
}

HWND ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  TTreeGuard guard;
  auto* w = FindLocked(hWndParent);
  if (!w) return nullptr;
  RECT c = ClientRectLocked(*w);
  if (!PtInRect(&c, Point)) return nullptr;
  // Looks one level deep and, unlike HitTestLocked, takes hidden and disabled children too. Where
  // no child lies the parent itself is the answer.
  for (HWND h : w->Children) {
    auto* child = FindLocked(h);
    if (child && PtInRect(&child->Bounds, Point)) return h;
  }
  return hWndParent;
}

// ---------------------------------------------------------------------------------
// Text and classes.

BOOL SetWindowText(HWND hWnd, LPCSTR lpString) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  BOOL ok = SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")) ? TRUE : FALSE;
  // After the message, so that the presentation is updated with the new text as title.
  SyncNative(hWnd);
  return ok;
}

int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  if (IsRemoteWindow(hWnd)) {
    TRemoteWindow info;
    if (!RemoteWindowInfo(hWnd, info)) return 0;
    // One place is kept for the terminating zero: with nMaxCount 5 the text "Window" gives "Wind"
    // and the result 4.
    size_t n = std::min(info.Text.size(), size_t(nMaxCount - 1));
    std::memcpy(lpString, info.Text.data(), n);
    lpString[n] = 0;
    return int(n);
  }
  return int(SendMessage(hWnd, WM_GETTEXT, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLength(HWND hWnd) {
  if (IsRemoteWindow(hWnd)) {
    TRemoteWindow info;
    return RemoteWindowInfo(hWnd, info) ? int(info.Text.size()) : 0;
  }
  return int(SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

std::string GetWindowText(HWND hWnd) {
  int n = GetWindowTextLength(hWnd);
  // One more for the zero that the call below writes. The string is then cut to the count
  // returned, since the text may have changed between the two messages.
  std::string s(size_t(n) + 1, '\0');
  int got = GetWindowText(hWnd, s.data(), n + 1);
  s.resize(size_t(std::max(got, 0)));
  return s;
}

int GetClassName(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  if (IsRemoteWindow(hWnd)) {
    TRemoteWindow info;
    if (!lpClassName || nMaxCount <= 0 || !RemoteWindowInfo(hWnd, info)) return 0;
    size_t n = std::min(info.ClassName.size(), size_t(nMaxCount - 1));
    std::memcpy(lpClassName, info.ClassName.data(), n);
    lpClassName[n] = 0;
    return int(n);
  }
  auto record = FindWindowRecord(hWnd);
  if (!record || !record->Class || !lpClassName || nMaxCount <= 0) return 0;
  size_t n = std::min(record->Class->Name.size(), size_t(nMaxCount - 1));
  std::memcpy(lpClassName, record->Class->Name.data(), n);
  lpClassName[n] = 0;
  return int(n);
}

HWND FindWindow(LPCSTR lpClassName, LPCSTR lpWindowName) {
  std::vector<HWND> tops;
  {
    TTreeGuard guard;
    // Works on a copy, topmost first, so that the tree is not locked while records and texts are
    // read.
    tops = Tree().TopLevel;
  }
  for (HWND h : tops) {
    auto record = FindWindowRecord(h);
    if (!record || !record->Class) continue;
    // A null class name or title matches anything. Both must fit when both are given; the title is
    // compared exactly.
    if (lpClassName && !SameText(record->Class->Name, lpClassName)) continue;
    if (lpWindowName && KernelText(h) != lpWindowName) continue;
    return h;
  }
  // Then the top-level windows of the user's other processes.
  for (const TRemoteWindow& w : RemoteTopLevelWindows()) {
    if (lpClassName && !SameText(w.ClassName, lpClassName)) continue;
    if (lpWindowName && w.Text != lpWindowName) continue;
    return w.Handle;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Activation.

HWND GetActiveWindow() {
  TTreeGuard guard;
  return Tree().Active;
}

HWND SetActiveWindow(HWND hWnd) {
  HWND old, top;
  {
    TTreeGuard guard;
    // Activation belongs to top-level windows, so a child stands for its root.
    top = RootLocked(hWnd);
    if (!top) return nullptr;
    old = Tree().Active;
    // Activating the active window sends nothing, which also ends the recursion if a handler of
    // WM_ACTIVATE calls this again.
    if (old == top) return old;
    Tree().Active = top;
  }
  // No window was active before, so the whole program has just become active. The old window hears
  // of its loss before the new one hears of its gain.
  if (!old) SendActivateApp(true);
  if (old && IsWindow(old)) SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(top));
  SendMessage(top, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  return old;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL SetForegroundWindow(HWND hWnd) {
  if (IsRemoteWindow(hWnd)) return RemoteSetForegroundWindow(hWnd);
  if (!IsWindow(hWnd)) return FALSE;
  SetActiveWindow(hWnd);
  // The desktop brings it to the front with the keyboard's focus.
  if (HWND top = GetAncestor(hWnd, GA_ROOT)) ActivateNative(top);
  return TRUE;
}

// ---------------------------------------------------------------------------------
// The default procedure of visible windows.

namespace {

// What DefWindowProc does for visible windows beyond what the message core does.
bool VisualDefault(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) {
  // Returning true means the message is dealt with and Result is its answer; false leaves it to
  // the message core.
  Result = 0;
  switch (Msg) {
    case WM_NCCREATE: {
      // The window's handle exists from here on: it joins the tree at once.
      TTreeGuard guard;
      // Opening the guard was the whole work, as its constructor adopts pending windows. The
      // message then goes on to the core.
      break;
    }
    case WM_ERASEBKGND: {
      auto record = FindWindowRecord(hWnd);
      if (!record || !record->Class) return 0;
      HBRUSH brush = record->Class->Info.hbrBackground;
      if (!brush) return 0;
      // A brush number n + 1 stands for the system colour n.
      uintptr_t value = reinterpret_cast<uintptr_t>(brush);
      if (value <= COLOR_MENUBAR + 1) brush = GetSysColorBrush(int32_t(value) - 1);
      RECT r;
      GetClientRect(hWnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      Result = 1;
      return true;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Painting nothing still validates the update region; otherwise the window would be asked to
      // paint again and again.
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      Result = 0;
      return true;
    }
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      {
        TTreeGuard guard;
        if (auto* w = FindLocked(hWnd)) parent = w->Child ? w->ParentWnd : nullptr;
      }
      if (parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(uintptr_t(lParam)) == HTCLIENT) {
        auto record = FindWindowRecord(hWnd);
        HCURSOR cursor = record && record->Class ? record->Class->Info.hCursor : nullptr;
        // A class without a cursor gets the arrow.
        SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
        Result = TRUE;
        return true;
      }
      Result = FALSE;
      return true;
    }
    case WM_MOUSEWHEEL: {
      HWND parent = nullptr;
      {
        TTreeGuard guard;
        if (auto* w = FindLocked(hWnd)) parent = w->Child ? w->ParentWnd : nullptr;
      }
      // Each parent that leaves the wheel to the default passes it on in turn, up to the top-level
      // window, where the answer is 0.
      Result = parent ? SendMessage(parent, Msg, wParam, lParam) : 0;
      return true;
    }
    case WM_SYSCOMMAND:
      // The low four bits do not belong to the command and are masked off.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessage(hWnd, WM_CLOSE, 0, 0);
          Result = 0;
          return true;
        case SC_MINIMIZE:
          ShowWindow(hWnd, SW_MINIMIZE);
          Result = 0;
          return true;
        case SC_MAXIMIZE:
          ShowWindow(hWnd, SW_SHOWMAXIMIZED);
          Result = 0;
          return true;
        case SC_RESTORE:
          ShowWindow(hWnd, SW_RESTORE);
          Result = 0;
          return true;
      }
      Result = 0;
      return true;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        bool inside;
        {
          TTreeGuard guard;
          inside = focus && IsWithin(focus, hWnd);
        }
        // A focus already in the window or a descendant is left where it is.
        if (!inside) SetFocus(hWnd);
      }
      Result = 0;
      return true;
    case WM_SETREDRAW: {
      bool paint = false;
      {
        TTreeGuard guard;
        if (auto* w = FindLocked(hWnd)) {
          // Read before Redraw is overwritten: it takes the change from off to on, with something
          // waiting to be painted.
          paint = !w->Redraw && wParam != 0 && !IsRectEmpty(&w->Update) && VisibleLocked(*w);
          w->Redraw = wParam != 0;
        }
      }
      // What was invalidated meanwhile is painted now that drawing is on again.
      if (paint) WindowNeedsPaint(hWnd);
      Result = 0;
      return true;
    }
    case WM_NCHITTEST: {
      // Top-level frames belong to the desktop's own windows.
      bool child;
      {
        TTreeGuard guard;
        auto* w = FindLocked(hWnd);
        child = w && w->Child;
      }
      // The halves are read as signed, since screen coordinates may be negative: 0xFFF6 is -10,
      // not 65526.
      Result =
          child ? NonClientHitTest(hWnd, POINT{int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))})
                : HTCLIENT;
      return true;
    }
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
      // The answer is not needed: a press that hits no scroll bar ends here as well.
      ScrollBarMouse(hWnd, Msg, wParam, POINT{int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))});
      Result = 0;
      return true;
    case WM_MOUSEACTIVATE:
      Result = 1;  // MA_ACTIVATE
      return true;
    case WM_GETDLGCODE: Result = 0; return true;
  }
  return false;
}

struct TInstallDefault {
  TInstallDefault() { SetDefWindowProcHook(VisualDefault); }
} InstallDefault;

}  // namespace

LRESULT DefVisualWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // The default handling comes first, so that SyncNative finds the new text stored.
  LRESULT result = DefWindowProc(hWnd, Msg, wParam, lParam);
  // A top-level window's title follows its text.
  if (Msg == WM_SETTEXT) SyncNative(hWnd);
  return result;
}

// ---------------------------------------------------------------------------------
// The desktop.

int GetSystemMetrics(int nIndex) {
  // Only the screen's sizes ask the presentation: units read the fixed metrics when the
  // program starts, before it has chosen its presentation.
  auto screen = [] { return mmpresent::Presentation().ScreenRect(); };
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN: {
      RECT r = screen();
      return r.right - r.left;
    }
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: {
      RECT r = screen();
      return r.bottom - r.top;
    }
    case SM_CYFULLSCREEN: {
      RECT r = screen();
      // The full-screen height leaves room for a caption: 1080 gives 1061.
      return r.bottom - r.top - CaptionHeight;
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    // The same constant that NonClientFor reserves, so sizes a program computes from the metrics
    // fit the frame.
    case SM_CXHTHUMB: return ScrollBarSize;
    case SM_CYCAPTION:
    case SM_CYMENU: return CaptionHeight;
    case SM_CYSMCAPTION: return SmallCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS: return 1;
    case SM_CXDLGFRAME:
    // Like the sizing frame below, shared with NonClientFor and therefore in step with
    // AdjustWindowRectEx.
    case SM_CYDLGFRAME: return FixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return SizingFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CMOUSEBUTTONS: return 3;
  }
  // Metrics that are not listed give 0, without an error code.
  return 0;
}

BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, LPVOID pvParam, UINT) {
  // The setting is remembered so that it can be read back, and nothing else is done with it here.
  // Atomic because the call takes no lock.
  static std::atomic<bool> ScreenSaverActive{false};
  if (uiAction == SPI_GETWHEELSCROLLLINES && pvParam) {
    *static_cast<UINT*>(pvParam) = 3;
    return TRUE;
  }
  if (uiAction == SPI_GETSCREENSAVEACTIVE && pvParam) {
    *static_cast<BOOL*>(pvParam) = ScreenSaverActive ? TRUE : FALSE;
    return TRUE;
  }
  if (uiAction == SPI_SETSCREENSAVEACTIVE) {
    ScreenSaverActive = uiParam != 0;
    return TRUE;
  }
  return FALSE;
}

int MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  std::string text = lpText ? lpText : "", caption = lpCaption ? lpCaption : "Error";
  int result = IDOK;
  // The lambda refers to this function's locals, so RunOnMainThread must not return before it has
  // run; result is read right after.
  RunOnMainThread([&] { result = mmpresent::Presentation().MessageBox(hWnd, text, caption, uType); });
  return result;
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  return MessageBox(hWnd, lpText, lpCaption, uType);
}
