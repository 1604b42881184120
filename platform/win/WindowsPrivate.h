#pragma once
// The window layer's own state: the record it adds to every window and the tree of
// windows. Internal to win/Windows*.cpp.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "present/Present.h"
#include "win/Windows.h"

namespace mmwindows::internal {

struct TMargins {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The thickness of the standard scroll bars (SM_CXVSCROLL, SM_CYHSCROLL).
inline constexpr int32_t ScrollBarSize = 16;

// One of a window's own scroll bars (SB_HORZ, SB_VERT).
struct TScrollBarState {
  int32_t Min = 0, Max = 100;
  uint32_t Page = 0;
  int32_t Pos = 0;
  int32_t TrackPos = 0;
  UINT Arrows = 0;        // ESB_DISABLE_ bits
  bool NoScroll = false;  // shown disabled though there is nothing to scroll
};

// The gesture on a scroll bar that the left button holds.
struct TScrollTrack {
  bool Routing = false;  // the button is down: the mouse goes to Wnd's bar
  bool Active = false;   // DefWindowProc took the press
  HWND Wnd = nullptr;
  LRESULT Hit = 0;  // the hit code of the press, for the routed messages
  int Bar = 0;
  int Part = 0;           // what was pressed (WindowsScroll.cpp)
  POINT Pointer{};        // in window coordinates
  int32_t Grab = 0;       // the pointer's offset into the thumb
  bool Repeated = false;  // the timer has switched to the short period
};

// Guarded by TreeLock(). TreeLock may be taken before the kernel's lock or a surface's
// lock, never after them, and is never held while a window procedure or the
// presentation is called.
class TVisualWindow : public TWindowRecord {
 public:
  void Destroyed() override;

  bool Adopted = false;  // linked into the tree (once its handle exists)
  bool Gone = false;
  bool Child = false;  // WS_CHILD: Parent is its parent, else its owner
  HWND ParentWnd = nullptr;
  HWND OwnerWnd = nullptr;
  std::vector<HWND> Children;  // topmost first
  RECT Bounds{};               // window rectangle: parent's client coordinates, or screen for top-level
  DWORD WStyle = 0;            // style as this layer knows it (visibility, border, caption)
  DWORD WExStyle = 0;
  UINT ClassStyle = 0;
  bool Visible = false;
  bool Enabled = true;
  bool Redraw = true;                    // WM_SETREDRAW
  std::shared_ptr<TGdiSurface> Surface;  // the client area
  RECT Update{};                         // bounding box of the update region; empty when valid
  bool Erase = false;
  bool Native = false;  // the presentation shows it
  bool NativeShown = false;
  bool NativeIconic = false;  // the presentation shows it as an icon of the desktop
  uint64_t PresentedSignature = 0;
  std::shared_ptr<void> PresentCache;  // top-level: the pictures presented last (WindowsPaint.cpp)
  bool Minimized = false;
  bool Maximized = false;
  // The non-client scroll bars: their state, and their picture in window coordinates.
  TScrollBarState Bars[2];
  std::shared_ptr<TGdiSurface> Frame;
  bool FrameDirty = true;
};

std::recursive_mutex& TreeLock();

struct TTree {
  std::map<HWND, std::shared_ptr<TVisualWindow>> Windows;  // adopted windows
  std::vector<std::weak_ptr<TVisualWindow>> Pending;       // made, not yet adopted
  std::vector<HWND> TopLevel;                              // topmost first
  std::map<HDC, HWND> DCs;                                 // DCs from GetDC/BeginPaint
  std::set<HDC> OrphanDCs;                                 // from GetDC on windows that are gone, until ReleaseDC
  std::shared_ptr<TGdiSurface> Overlay;                    // the screen DC's surface
  std::set<HWND> PresentDirty;
  bool PresentPosted = false;
  uint64_t OverlayGeneration = 0;
  // Input state.
  HWND Capture = nullptr;
  HWND Focus = nullptr;
  HWND Active = nullptr;
  HWND MouseWindow = nullptr;  // the window the pointer was last over
  HCURSOR Cursor = nullptr;
  int CursorShow = 0;
  POINT CursorPos{};
  bool CursorClipped = false;
  RECT CursorClip{};
  BYTE Keys[256] = {};
  // Double clicks.
  HWND LastDownWindow = nullptr;
  UINT LastDownButton = 0;
  DWORD LastDownTime = 0;
  POINT LastDownPos{};
  bool LastWasDouble = false;
  TScrollTrack Track;
  // Work the outermost guard does after letting go of the lock (calls out).
  int GuardDepth = 0;
  std::vector<std::function<void()>> Deferred;
};

// The tree lock with newly made windows adopted first; deferred calls run when the
// outermost guard lets go.
class TTreeGuard {
 public:
  TTreeGuard();
  ~TTreeGuard();
  TTreeGuard(const TTreeGuard&) = delete;
  TTreeGuard& operator=(const TTreeGuard&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> FLock;
};

// Under TreeLock.
TTree& Tree();
// Links the windows made since the last call into the tree; under TreeLock.
void AdoptLocked();
// The record of an adopted window, or null; under TreeLock.
TVisualWindow* FindLocked(HWND Wnd);
// The frame, caption and scroll bars a window of these styles has around its client area.
TMargins NonClientFor(DWORD Style, DWORD ExStyle, bool Child);
TMargins NonClientLocked(const TVisualWindow& W);
RECT ClientRectLocked(const TVisualWindow& W);  // (0, 0, width, height)
// The client area's origin in screen coordinates.
POINT ClientOriginLocked(const TVisualWindow& W);
bool VisibleLocked(const TVisualWindow& W);  // it and its parents
HWND RootLocked(HWND Wnd);
// The deepest visible, enabled window at a point of Top's client area.
HWND HitTestLocked(HWND Top, POINT Client);

// Adds to the update region; returns true when the window's thread must hear that it
// needs painting (RequestPaints).
bool InvalidateLocked(TVisualWindow& W, const RECT* R, bool Erase);
// Invalidates the window and its descendants; the windows whose threads must hear of it.
void InvalidateTreeLocked(TVisualWindow& W, std::vector<HWND>& Paint);
// Tells the windows' threads that they need painting; not under TreeLock.
void RequestPaints(const std::vector<HWND>& Windows);
// Asks for the top-level window of Wnd to be presented (posted to the GUI thread).
void RequestPresent(HWND Wnd);
void RequestPresentAll();
// Makes or updates the presentation's window for a top-level window; not under TreeLock.
void SyncNative(HWND Wnd);
// Asks the desktop to activate the top-level window, when it shows there.
void ActivateNative(HWND Wnd);

// Scroll bars (WindowsScroll.cpp). The parts of the window rectangle (window
// coordinates) that the frame picture shows, drawn again first if it is out of date.
std::vector<RECT> FramePiecesLocked(TVisualWindow& W);
// The bar's rectangle in window coordinates; false when the window has no such bar.
bool BarRectLocked(const TVisualWindow& W, int Bar, RECT& R);
// WM_NCHITTEST of DefWindowProc, for a screen point.
LRESULT NonClientHitTest(HWND Wnd, POINT Screen);
// DefWindowProc's part in the NC mouse messages: true when it was a bar's gesture.
bool ScrollBarMouse(HWND Wnd, UINT Msg, WPARAM Hit, POINT Screen);

// Called by the presentation sink.
void HandleEvent(const mmpresent::TEvent& Event);

// WM_ACTIVATEAPP posted to every top-level window: the program as a whole became active
// (one of its windows took the activation while none had it) or inactive (it lost it).
void SendActivateApp(bool Active);

}  // namespace mmwindows::internal
