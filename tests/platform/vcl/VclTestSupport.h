#pragma once
// Helpers for tests of windows and controls: the presentation to use, the main thread's
// messages handled, and colours as the pictures hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "headless/Headless.h"
#include "present/Present.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "win/Windows.h"

namespace vcltest {

// Starts the presentation of that kind once per process; false when it cannot start.
inline bool StartPresentationOnce(const std::string& Kind) {
  std::string error;
  if (!mmpresent::StartPresentation(Kind, error)) return false;
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  return std::string(mmpresent::Presentation().Name()) == Kind;
}

inline mmpresent::THeadlessPresentation& Headless() {
  return dynamic_cast<mmpresent::THeadlessPresentation&>(mmpresent::Presentation());
}

// Handles every message waiting on the main thread (and what that posts in turn).
inline void Pump() {
  MSG msg;
  for (int i = 0; i < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// An input event for a top-level window, handed to the presentation as the desktop
// does, and what follows it handled. Presses and releases are of the left button.
inline void Input(HWND Window, mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Modifiers = 0,
                  uint32_t VirtualKey = 0, const std::string& Text = "", int32_t WheelDelta = 0) {
  mmpresent::TEvent e;
  e.Kind = Kind;
  e.Window = Window;
  e.X = X;
  e.Y = Y;
  e.Button = Kind == mmpresent::TEventKind::MouseMove ? 0 : mmpresent::pmLeft;
  e.Modifiers = Modifiers;
  e.VirtualKey = VirtualKey;
  e.Text = Text;
  e.WheelDelta = WheelDelta;
  Headless().Inject(e);
  Pump();
}

// A key pressed and released, with the text it types.
inline void KeyStroke(HWND Window, uint32_t VirtualKey, const std::string& Text = "", uint32_t Modifiers = 0) {
  Input(Window, mmpresent::TEventKind::KeyDown, 0, 0, Modifiers, VirtualKey, Text);
  Input(Window, mmpresent::TEventKind::KeyUp, 0, 0, Modifiers, VirtualKey);
}

// Input for a modal window, left to its own loop (which gives the dialog keys their
// meaning): a key pressed and released, and a click on a child at a point of the child's
// client area.
inline void QueueKeyStroke(HWND Window, uint32_t VirtualKey, const std::string& Text = "", uint32_t Modifiers = 0) {
  mmpresent::TEvent e;
  e.Kind = mmpresent::TEventKind::KeyDown;
  e.Window = Window;
  e.VirtualKey = VirtualKey;
  e.Text = Text;
  e.Modifiers = Modifiers;
  Headless().Inject(e);
  e.Kind = mmpresent::TEventKind::KeyUp;
  Headless().Inject(e);
}
inline void QueueChildClick(HWND Window, HWND Child, int32_t X, int32_t Y) {
  POINT p{X, Y};
  ClientToScreen(Child, &p);
  ScreenToClient(Window, &p);
  mmpresent::TEvent e;
  e.Window = Window;
  e.X = p.x;
  e.Y = p.y;
  e.Button = mmpresent::pmLeft;
  e.Kind = mmpresent::TEventKind::MouseDown;
  e.Modifiers = mmpresent::pmLeft;
  Headless().Inject(e);
  e.Kind = mmpresent::TEventKind::MouseUp;
  e.Modifiers = 0;
  Headless().Inject(e);
}

// Registers a test's window class once per process.
inline void RegisterTestClass(const char* Name, WNDPROC Proc, UINT Style = 0, int Background = -1) {
  WNDCLASS existing;
  if (GetClassInfo(nullptr, Name, &existing)) return;
  WNDCLASS cls{};
  cls.style = Style;
  cls.lpfnWndProc = Proc;
  cls.lpszClassName = Name;
  if (Background >= 0) cls.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(Background + 1));
  ASSERT_NE(RegisterClass(&cls), 0);
}

// A TColor as the pictures hold it: 0x00RRGGBB.
inline uint32_t Rgb(TColor Color) {
  COLORREF c = COLORREF(ColorToRGB(Color));
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// A system colour (COLOR_...) as the pictures hold it.
inline uint32_t Sys(int Index) {
  COLORREF c = GetSysColor(Index);
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The picture of a control's window (children included).
inline mmwindows::TImage Picture(TWinControl* Control) {
  Pump();
  return mmwindows::CaptureWindow(Control->Handle());
}

// What the presentation shows of a top-level window, read back from it once the pictures
// posted to it have arrived (or after a second).
inline mmwindows::TImage Shown(HWND Window) {
  Pump();
  mmwindows::TImage Expected = mmwindows::CaptureWindow(Window);
  mmpresent::TFrame Frame;
  for (int i = 0; i < 200; ++i) {
    Pump();
    mmpresent::Presentation().WaitForWork(5);
    if (mmpresent::Presentation().Snapshot(Window, Frame) && Frame.Pixels == Expected.Pixels) break;
  }
  mmwindows::TImage Image;
  Image.Width = Frame.Width;
  Image.Height = Frame.Height;
  Image.Pixels = Frame.Pixels;
  return Image;
}
inline mmwindows::TImage Shown(TWinControl* Window) { return Shown(Window->Handle()); }

// What is wrong with an LED digit shown in Cell of a picture, "" when it shows one digit:
// between its top and bottom bars no row of the cell is all black (a digit whose
// segments leave a gap across its middle reads as two stacked digits), and it is about
// as tall as its cell.
inline std::string DigitFault(const mmwindows::TImage& Picture, TRect Cell) {
  std::vector<bool> Lit;
  for (int32_t Y = Cell.top; Y < Cell.bottom; ++Y) {
    bool Any = false;
    for (int32_t X = Cell.left; X < Cell.right; ++X) Any = Any || Picture.At(X, Y) != 0;
    Lit.push_back(Any);
  }
  const auto First = std::find(Lit.begin(), Lit.end(), true);
  const auto Last = std::find(Lit.rbegin(), Lit.rend(), true).base();
  if (!(First < Last)) return "shows nothing";
  if (!std::all_of(First, Last, [](bool B) { return B; })) return "has a dark row inside its digit";
  if (Last - First < Cell.bottom - Cell.top - 4) return "is not as tall as its cell";
  return "";
}

// A borderless 300 x 200 form at (200, 100) on the headless presentation, shown, for
// each test.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartPresentationOnce("headless"));
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(200, 100, 300, 200);
    Form->Show();
    Pump();
  }
  void TearDown() override {
    Form->Free();
    Pump();
  }
  TForm* Form = nullptr;
};

// Steps run one by one whenever a loop (a modal one too) has nothing else to do: hand
// Idle to Application->OnIdle.
struct TScript {
  std::vector<std::function<void()>> Steps;
  size_t Next = 0;
  void Idle(TObject*, bool& Done) {
    if (Next < Steps.size()) Steps[Next++]();
    // Idle again at once while steps are left: a step need not bring a message.
    Done = Next >= Steps.size();
  }
};

}  // namespace vcltest
