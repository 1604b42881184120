#pragma once
// The presentation: the little the window layer needs of a real windowing system.
//
// The window layer keeps every window, its back-buffer and its messages itself; a
// presentation only shows the top-level windows (the composed picture of each), reports
// input on them, and offers the few services that belong to the desktop (cursor shapes
// and position, clipboard, message boxes, the screen size). Child windows never reach
// it. Two implementations exist: a headless one in platform/headless (tests, sanitizer
// builds, programs without a display) and the Qt one in platform/qt, a module of its own
// (libmmpresentqt.so beside this library) loaded only when a program asks for it.
//
// Threads: every call may come from any thread. Calls that change what is shown are
// carried out on the GUI thread (the main thread) in the order they were made; queries
// answer from state the presentation keeps. Events are delivered on the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/WinTypes.h"
#include "gdi/GdiTypes.h"

struct HICON__;
using HCURSOR = HICON__*;

namespace mmpresent {

// One composed picture of a top-level window's client area: 0x00RRGGBB, rows top-down.
struct TFrame {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
  // Where this picture differs from the one the window presented before it, when Partial;
  // otherwise anywhere. A presentation may redraw only these parts.
  bool Partial = false;
  std::vector<RECT> Changed;
  uint32_t At(int32_t X, int32_t Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
};
using TFramePtr = std::shared_ptr<const TFrame>;

enum class TEventKind {
  MouseMove,
  MouseDown,
  MouseUp,
  MouseWheel,
  MouseLeave,  // the pointer left the window
  KeyDown,
  KeyUp,
  Resized,    // the user resized the window: X, Y = new client width and height
  Moved,      // the window moved: X, Y = new screen position of the client area
  Close,      // the user asked to close the window
  Activated,  // the window became the active one
  Deactivated,
  DropFiles,  // files dropped from the desktop: Files at X, Y of the window
  TrayMouse,  // the mouse on a notification-area icon: Window, TrayId, TrayMessage
  Iconic      // the desktop made the window an icon (X = 1) or showed it again (X = 0)
};

// Buttons and modifier keys held (Modifiers), and the button of a press (Button).
inline constexpr uint32_t pmLeft = 0x01;
inline constexpr uint32_t pmRight = 0x02;
inline constexpr uint32_t pmShift = 0x04;
inline constexpr uint32_t pmControl = 0x08;
inline constexpr uint32_t pmMiddle = 0x10;
inline constexpr uint32_t pmAlt = 0x20;

struct TEvent {
  TEventKind Kind = TEventKind::MouseMove;
  HWND Window = nullptr;  // the top-level window
  int32_t X = 0;          // mouse: client coordinates of the top-level window
  int32_t Y = 0;
  uint32_t Button = 0;      // MouseDown/MouseUp: one of pmLeft, pmRight, pmMiddle
  uint32_t Modifiers = 0;   // keys and buttons held
  int32_t WheelDelta = 0;   // multiples of 120, positive away from the user
  uint32_t VirtualKey = 0;  // KeyDown/KeyUp: the Windows virtual-key code
  uint32_t ScanCode = 0;
  bool AutoRepeat = false;
  std::string Text;                // KeyDown: the characters the key types (UTF-8), if any
  std::vector<std::string> Files;  // DropFiles: native paths, in the order dropped
  uint32_t TrayId = 0;             // TrayMouse: the icon's id
  uint32_t TrayMessage = 0;        // TrayMouse: 512 moved, 513 left press, 515 left double click, 516 right press
};

// An icon in the desktop's notification area, known by its window and id; the picture
// is the program's icon.
struct TTrayIcon {
  HWND Window = nullptr;
  uint32_t Id = 0;
  std::string Tip;
};
enum class TTrayAction { Add, Modify, Delete };

// The window layer's side: it receives input and asks for fresh pictures.
class TPresentationSink {
 public:
  virtual ~TPresentationSink() = default;
  // On the GUI thread.
  virtual void Event(const TEvent& Event) = 0;
  // On the GUI thread, about every 16 ms while a window is shown: a chance to present
  // drawing that happened outside painting (a worker's canvas).
  virtual void FrameTick() {}
};

// How a top-level window looks.
struct TWindowParams {
  std::string Title;
  RECT Client;          // screen position and size of the client area
  bool Caption = true;  // a frame with a title bar
  bool Sizeable = true;
  bool ToolWindow = false;
  bool StayOnTop = false;
  bool Popup = false;    // no frame at all (menus, hints)
  HWND Owner = nullptr;  // a top-level window this one stays above
};

class TPresentation {
 public:
  virtual ~TPresentation() = default;
  // "headless" or "qt".
  virtual const char* Name() const = 0;
  // True when windows are really shown to a person.
  virtual bool Interactive() const = 0;

  // The sink that gets events; set by the window layer before any window is made.
  void SetSink(TPresentationSink* Sink) { FSink = Sink; }
  TPresentationSink* Sink() const { return FSink; }

  // Top-level windows, keyed by their handle.
  virtual void CreateWindow(HWND Window, const TWindowParams& Params) = 0;
  virtual void DestroyWindow(HWND Window) = 0;
  virtual void SetTitle(HWND Window, const std::string& Title) = 0;
  // Client area in screen coordinates.
  virtual void SetBounds(HWND Window, const RECT& Client) = 0;
  virtual void Show(HWND Window, bool Visible, bool Activate) = 0;
  virtual void SetStayOnTop(HWND Window, bool StayOnTop) = 0;
  // Makes a shown window an icon of the desktop, or shows it again as it was. Without a
  // desktop that keeps icons nothing changes.
  virtual void SetIconic(HWND Window, bool Iconic) {
    (void)Window;
    (void)Iconic;
  }
  // Replaces the picture of the window's client area.
  virtual void Present(HWND Window, TFramePtr Frame) = 0;
  // The mouse pointer's shape over the window (null: the arrow).
  virtual void SetCursor(HWND Window, HCURSOR Cursor) = 0;
  // What the window shows now, read back from the windowing system (for tests and
  // screenshots); false when the window is not shown. On the GUI thread.
  virtual bool Snapshot(HWND Window, TFrame& Frame) = 0;

  // Desktop services.
  virtual RECT ScreenRect() const = 0;
  virtual POINT CursorPos() const = 0;
  virtual void SetCursorPos(POINT Pos) = 0;
  virtual std::string ClipboardText() const = 0;
  virtual void SetClipboardText(const std::string& Text) = 0;
  // A modal box with the text; returns the button pressed (IDOK ...). The headless
  // presentation logs the text and answers IDOK.
  virtual int32_t MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type) = 0;

  // The desktop's colour chooser, modal: starts at Color (0x00BBGGRR) with the sixteen
  // custom colours, which come back as the user left them; FullOpen shows the custom
  // part at once. True with the colour chosen; false when cancelled (also by default,
  // and on Qt's offscreen platform, where nobody can answer). On the GUI thread.
  virtual bool ChooseColor(HWND Owner, COLORREF& Color, COLORREF (&Custom)[16], bool FullOpen) {
    (void)Owner, (void)Color, (void)Custom, (void)FullOpen;
    return false;
  }

  // The desktop's file chooser, modal. Filters are pairs of a description and its
  // patterns (";"-separated); FilterIndex counts from 1 and comes back as chosen. Files
  // holds the start name (at most one) and comes back with the chosen paths (several only
  // with MultiSelect). Save asks for a name to write, and with OverwritePrompt asks before
  // an existing file is chosen. False when cancelled (also by default and on Qt's
  // offscreen platform). On the GUI thread.
  struct TFileChoice {
    bool Save = false;
    bool MultiSelect = false;
    bool OverwritePrompt = false;
    bool MustExist = false;
    std::string Title;
    std::string InitialDir;
    std::vector<std::pair<std::string, std::string>> Filters;
    int32_t FilterIndex = 1;
    std::vector<std::string> Files;
  };
  virtual bool ChooseFile(HWND Owner, TFileChoice& Choice) {
    (void)Owner, (void)Choice;
    return false;
  }
  // The desktop's font chooser, modal: starts at Face, the height in pixels (character
  // height), bold, italic, underline, strike-out and (with Effects) Color; they come back
  // as chosen. False when cancelled, as ChooseColor.
  struct TFontChoice {
    std::string Face;
    int32_t PixelHeight = 0;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    bool Effects = false;
    COLORREF Color = 0;
  };
  virtual bool ChooseFont(HWND Owner, TFontChoice& Choice) {
    (void)Owner, (void)Choice;
    return false;
  }

  // Adds, changes or removes a notification-area icon. False when the desktop has no
  // notification area (the default), or for a change or removal of an icon not there.
  virtual bool Tray(TTrayAction Action, const TTrayIcon& Icon) {
    (void)Action, (void)Icon;
    return false;
  }

  // Runs Call on the GUI thread, after what is already queued there; never waits.
  virtual void Post(std::function<void()> Call) = 0;

  // Input as the windowing system delivers it, for tests: through the toolkit's own
  // event queue, on to the sink on the GUI thread.
  virtual void SendInput(const TEvent& Event) = 0;

  // The main thread's sleep. A presentation with an event loop of its own (Qt) installs
  // it as the main thread's event loop (win/Threads.h) while it is in force, so that the
  // platform's message waits sleep in it; HasEventLoop is true then. WaitForWork handles
  // its events, returning when some came, on Wake (from any thread) or after TimeoutMs
  // of real time (INFINITE: no limit); on the main thread.
  virtual bool HasEventLoop() const { return false; }
  virtual void WaitForWork(DWORD TimeoutMs) { (void)TimeoutMs; }
  virtual void Wake() {}

  // The desktop's warning sound (MessageBeep); the headless presentation counts them.
  virtual void Beep(UINT Type) { (void)Type; }

 protected:
  TPresentationSink* FSink = nullptr;
};

// The presentation in force. The first call chooses one: the one MM_PRESENTATION names
// when it can start; else the headless one.
TPresentation& Presentation();
// True once a presentation is in force.
bool PresentationStarted();

// Chooses the presentation before first use. Kind "qt" or "headless"; "" follows the
// environment variable MM_PRESENTATION, and without it the headless one. Returns false
// (with a one-line reason in Error) when the kind cannot be had; nothing is in force
// then. A second call after one succeeded changes nothing and returns true.
bool StartPresentation(const std::string& Kind, std::string& Error);

// Installs a presentation for a test; ends the one in force. Returns the new one.
TPresentation& InstallPresentation(std::unique_ptr<TPresentation> Presentation);

// Registration of the presentations: the headless one registers itself as the platform
// loads (headless/Headless.h), the modules as they load, tests their own. Make returns
// null with a reason in Error when it cannot start (no display). PresentationAvailable is
// true for a registered kind and for one whose module is there.
using TPresentationMaker = std::unique_ptr<TPresentation> (*)(std::string& Error);
void RegisterPresentation(const char* Kind, TPresentationMaker Make);
bool PresentationAvailable(const char* Kind);

}  // namespace mmpresent
