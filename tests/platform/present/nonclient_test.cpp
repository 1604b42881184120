// Child windows' frames and their standard scroll bars on the headless presentation:
// the layout and picture, SetScrollInfo and its companions, and the gestures of the
// mouse on the bars with their repeat on virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Clock.h"
#include "platform/vcl/VclTestSupport.h"

using vcltest::Pump;
using vcltest::Sys;

namespace {

struct TRecord {
  std::string What;
  int64_t Ms = 0;
  bool operator==(const TRecord&) const = default;
};
std::vector<TRecord> Records;
int64_t Start = 0;

std::string ScrollName(WORD Code) {
  static const char* names[] = {"lineup",     "linedown", "pageup", "pagedown", "thumbposition",
                                "thumbtrack", "top",      "bottom", "end"};
  return Code <= SB_ENDSCROLL ? names[Code] : "?";
}

// Records the scroll messages, the sizes and the mouse messages that reach the window.
LRESULT SpyProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  int64_t ms = (ClockNow() - Start) / 1000000;
  switch (Msg) {
    case WM_VSCROLL:
    case WM_HSCROLL: {
      std::string s = std::string(Msg == WM_VSCROLL ? "v:" : "h:") + ScrollName(LOWORD(W));
      if (LOWORD(W) == SB_THUMBTRACK || LOWORD(W) == SB_THUMBPOSITION) s += ":" + std::to_string(HIWORD(W));
      Records.push_back({s, ms});
      return 0;
    }
    case WM_SIZE: Records.push_back({"size:" + std::to_string(LOWORD(L)) + "x" + std::to_string(HIWORD(L)), ms}); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: Records.push_back({"client mouse", ms}); break;
    case WM_NCLBUTTONDOWN: Records.push_back({"nc down:" + std::to_string(W), ms}); break;
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (auto& r : Records) names.push_back(r.What);
  return names;
}

class NonClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    vcltest::RegisterTestClass("NonClientSpy", SpyProc, 0, COLOR_WINDOW);
    Top = CreateWindowEx(0, "NonClientSpy", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                         nullptr);
    ASSERT_NE(Top, nullptr);
  }
  void TearDown() override {
    if (Top) DestroyWindow(Top);
    Pump();
  }
  // A 120 x 100 child at (10, 10) with a one-pixel border and the given bars: its
  // vertical bar spans x 113..129 of the top window, alone y 11..109 (arrows 11..27 and
  // 93..109, the track between), above a horizontal bar y 11..93.
  HWND MakeChild(DWORD Bars, DWORD ExStyle = 0) {
    HWND child = CreateWindowEx(ExStyle, "NonClientSpy", "", WS_CHILD | WS_VISIBLE | WS_BORDER | Bars, 10, 10, 120, 100,
                                Top, nullptr, nullptr, nullptr);
    Pump();
    Records.clear();
    return child;
  }
  void Mouse(mmpresent::TEventKind Kind, int32_t X, int32_t Y) {
    vcltest::Input(Top, Kind, X, Y, Kind == mmpresent::TEventKind::MouseUp ? 0 : mmpresent::pmLeft);
  }
  void SetBar(HWND Wnd, int Bar, int Min, int Max, UINT Page, int Pos, UINT Extra = 0) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | Extra;
    si.nMin = Min;
    si.nMax = Max;
    si.nPage = Page;
    si.nPos = Pos;
    SetScrollInfo(Wnd, Bar, &si, TRUE);
  }
  HWND Top = nullptr;
};

TEST_F(NonClientTest, TheFrameAndTheBarsTakeTheirPlaceFromTheClientArea) {
  struct TCase {
    DWORD Style, ExStyle;
    LONG Width, Height;
  };
  for (TCase c : {TCase{0, 0, 118, 98}, TCase{WS_VSCROLL, 0, 102, 98}, TCase{WS_HSCROLL, 0, 118, 82},
                  TCase{WS_VSCROLL | WS_HSCROLL, 0, 102, 82}, TCase{WS_VSCROLL, WS_EX_CLIENTEDGE, 98, 94}}) {
    HWND child = MakeChild(c.Style, c.ExStyle);
    RECT r;
    GetClientRect(child, &r);
    EXPECT_EQ(r, (RECT{0, 0, c.Width, c.Height})) << c.Style << " " << c.ExStyle;
    POINT origin{0, 0};
    ClientToScreen(child, &origin);
    EXPECT_EQ(origin.x, 10 + (c.ExStyle ? 3 : 1));
    DestroyWindow(child);
  }
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 16);
}

TEST_F(NonClientTest, TheBarsAreDrawnWithArrowsTrackThumbAndCorner) {
  HWND child = MakeChild(WS_VSCROLL | WS_HSCROLL);
  SetBar(child, SB_VERT, 0, 99, 10, 0);
  SetBar(child, SB_HORZ, 0, 9, 0, 0);
  Pump();
  auto image = mmwindows::CaptureWindow(Top);
  EXPECT_EQ(image.At(10, 10), Sys(COLOR_WINDOWFRAME)) << "the border";
  EXPECT_EQ(image.At(50, 50), Sys(COLOR_WINDOW)) << "the client area";
  // The up arrow: raised face with the black triangle at its middle.
  EXPECT_EQ(image.At(113, 11), Sys(COLOR_3DLIGHT));
  EXPECT_EQ(image.At(128, 26), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(image.At(120, 18), Sys(COLOR_BTNTEXT));
  EXPECT_EQ(image.At(116, 14), Sys(COLOR_BTNFACE));
  // The thumb at the top of the track (8 pixels of a 50-pixel track), the dither below.
  EXPECT_EQ(image.At(114, 28), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(image.At(120, 31), Sys(COLOR_BTNFACE));
  uint32_t a = image.At(120, 50), b = image.At(121, 50);
  EXPECT_NE(a, b);
  EXPECT_TRUE((a == Sys(COLOR_BTNHIGHLIGHT) && b == Sys(COLOR_SCROLLBAR)) ||
              (b == Sys(COLOR_BTNHIGHLIGHT) && a == Sys(COLOR_SCROLLBAR)));
  // The corner between the bars.
  EXPECT_EQ(image.At(120, 100), Sys(COLOR_BTNFACE));

  // Moving the position moves the thumb: at the end of the range it sits above the down arrow.
  SetScrollPos(child, SB_VERT, 1000, TRUE);
  Pump();
  image = mmwindows::CaptureWindow(Top);
  EXPECT_EQ(image.At(120, 74), Sys(COLOR_BTNFACE));
  EXPECT_EQ(image.At(128, 76), Sys(COLOR_3DDKSHADOW));
  EXPECT_NE(image.At(120, 31), image.At(121, 31)) << "the dither where the thumb was";

  // A disabled bar: engraved arrows, no thumb.
  SetBar(child, SB_VERT, 0, 10, 20, 0, SIF_DISABLENOSCROLL);
  Pump();
  image = mmwindows::CaptureWindow(Top);
  EXPECT_EQ(image.At(120, 18), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(image.At(121, 20), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_NE(image.At(120, 31), image.At(121, 31)) << "no thumb";
}

TEST_F(NonClientTest, ScrollInfoKeepsThePositionInRangeAndShowsOrHidesTheBar) {
  HWND child = MakeChild(0);
  // A range to scroll shows the bar and narrows the client area (WM_SIZE).
  SetBar(child, SB_VERT, 0, 99, 10, 500);
  EXPECT_EQ(GetScrollPos(child, SB_VERT), 90) << "at most Max - Page + 1";
  EXPECT_EQ(Names(), (std::vector<std::string>{"size:102x98"}));
  EXPECT_NE(GetWindowLongPtr(child, GWL_STYLE) & WS_VSCROLL, 0);

  struct TCase {
    int Pos, Expected;
  };
  for (TCase c : {TCase{-5, 0}, TCase{45, 45}, TCase{91, 90}, TCase{INT32_MAX, 90}, TCase{INT32_MIN, 0}}) {
    SetScrollPos(child, SB_VERT, c.Pos, TRUE);
    EXPECT_EQ(GetScrollPos(child, SB_VERT), c.Expected) << c.Pos;
  }
  EXPECT_EQ(SetScrollPos(child, SB_VERT, 3, FALSE), 0) << "the previous position";
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(child, SB_VERT, &si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 99);
  EXPECT_EQ(si.nPage, 10u);
  EXPECT_EQ(si.nPos, 3);
  EXPECT_EQ(si.nTrackPos, 3);

  // A page that covers the range hides the bar again; the position only moves with it.
  Records.clear();
  SetScrollPos(child, SB_VERT, 7, TRUE);
  EXPECT_EQ(Names(), std::vector<std::string>{}) << "a position alone never shows or hides";
  SetBar(child, SB_VERT, 0, 99, 200, 50);
  EXPECT_EQ(Names(), (std::vector<std::string>{"size:118x98"}));
  EXPECT_EQ(GetWindowLongPtr(child, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(GetScrollPos(child, SB_VERT), 0);
  si.fMask = SIF_PAGE;
  GetScrollInfo(child, SB_VERT, &si);
  EXPECT_EQ(si.nPage, 100u) << "the page is cut to the range";

  // SIF_DISABLENOSCROLL keeps it shown, disabled; extremes of the range never overflow.
  Records.clear();
  SetBar(child, SB_HORZ, 5, 5, 0, 0, SIF_DISABLENOSCROLL);
  EXPECT_EQ(Names(), (std::vector<std::string>{"size:118x82"}));
  EXPECT_EQ(GetScrollPos(child, SB_HORZ), 5);
  SetBar(child, SB_HORZ, INT32_MIN, INT32_MAX, UINT32_MAX, 0);
  EXPECT_EQ(GetScrollPos(child, SB_HORZ), INT32_MIN + 1) << "one position beyond the page";
  SetBar(child, SB_HORZ, INT32_MIN, INT32_MAX, 0, INT32_MAX);
  EXPECT_EQ(GetScrollPos(child, SB_HORZ), INT32_MAX);
  Pump();
  mmwindows::CaptureWindow(Top);

  // ShowScrollBar and SetScrollRange; bad bars and windows are refused.
  Records.clear();
  EXPECT_TRUE(ShowScrollBar(child, SB_BOTH, FALSE));
  EXPECT_EQ(Names(), (std::vector<std::string>{"size:118x98"}));
  EXPECT_TRUE(SetScrollRange(child, SB_VERT, 10, 20, TRUE));
  int lo = 0, hi = 0;
  EXPECT_TRUE(GetScrollRange(child, SB_VERT, &lo, &hi));
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 20);
  EXPECT_FALSE(ShowScrollBar(child, 7, TRUE));
  EXPECT_EQ(SetScrollInfo(nullptr, SB_VERT, &si, TRUE), 0);
  EXPECT_FALSE(GetScrollInfo(child, SB_CTL, &si));
  EXPECT_FALSE(GetScrollInfo(child, SB_VERT, nullptr));
}

TEST_F(NonClientTest, AStyleSetLaterTakesEffectWithAFrameChange) {
  HWND child = MakeChild(0);
  SetWindowLongPtr(child, GWL_STYLE, GetWindowLongPtr(child, GWL_STYLE) | WS_HSCROLL);
  RECT r;
  GetClientRect(child, &r);
  EXPECT_EQ(r.bottom, 98);
  SetWindowPos(child, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  GetClientRect(child, &r);
  EXPECT_EQ(r.bottom, 82);
  EXPECT_EQ(Names(), (std::vector<std::string>{"size:118x82"}));
}

TEST_F(NonClientTest, ArrowsAndTrackScrollAtOnceThenRepeatWhileHeldOverThePart) {
  TVirtualClock clock;
  HWND child = MakeChild(WS_VSCROLL);
  SetBar(child, SB_VERT, 0, 99, 10, 0);
  Pump();
  Records.clear();
  Start = ClockNow();
  Mouse(mmpresent::TEventKind::MouseDown, 120, 100);  // the down arrow
  for (int i = 0; i < 40; ++i) {
    clock.Advance(10);
    Pump();
  }
  // Off the arrow the repeat pauses; back on it, it goes on.
  Mouse(mmpresent::TEventKind::MouseMove, 120, 50);
  for (int i = 0; i < 10; ++i) {
    clock.Advance(10);
    Pump();
  }
  Mouse(mmpresent::TEventKind::MouseMove, 120, 101);
  clock.Advance(50);
  Pump();
  Mouse(mmpresent::TEventKind::MouseUp, 120, 101);
  clock.Advance(200);
  Pump();
  std::vector<TRecord> expected{{"nc down:7", 0},    {"v:linedown", 0},   {"v:linedown", 250}, {"v:linedown", 300},
                                {"v:linedown", 350}, {"v:linedown", 400}, {"v:linedown", 550}, {"v:end", 550}};
  EXPECT_EQ(Names(), [&] {
    std::vector<std::string> n;
    for (auto& r : expected) n.push_back(r.What);
    return n;
  }());
  EXPECT_EQ(Records, expected);

  // The track: a page at a time, towards the pointer.
  Records.clear();
  Mouse(mmpresent::TEventKind::MouseDown, 120, 60);
  Mouse(mmpresent::TEventKind::MouseUp, 120, 60);
  EXPECT_EQ(Names(), (std::vector<std::string>{"nc down:7", "v:pagedown", "v:end"}));
  Records.clear();
  Mouse(mmpresent::TEventKind::MouseDown, 120, 15);
  Mouse(mmpresent::TEventKind::MouseUp, 120, 15);
  EXPECT_EQ(Names(), (std::vector<std::string>{"nc down:7", "v:lineup", "v:end"})) << "the up arrow";
  EXPECT_EQ(GetScrollPos(child, SB_VERT), 0) << "the window moves the position itself";
}

TEST_F(NonClientTest, TheThumbTracksThePointerAndReportsItsPlaceAtTheRelease) {
  HWND child = MakeChild(WS_VSCROLL);
  SetBar(child, SB_VERT, 0, 99, 10, 0);
  Pump();
  Records.clear();
  // The thumb: 8 pixels at the top of the 66-pixel track (y 27..35 of the top window);
  // 58 pixels of travel for 90 positions.
  Mouse(mmpresent::TEventKind::MouseDown, 120, 30);
  Mouse(mmpresent::TEventKind::MouseMove, 120, 59);  // 29 pixels: half way
  SCROLLINFO si;
  si.fMask = SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(child, SB_VERT, &si);
  EXPECT_EQ(si.nTrackPos, 45);
  EXPECT_EQ(si.nPos, 0);
  Mouse(mmpresent::TEventKind::MouseMove, 200, 59);   // off the bar sideways: the same place
  Mouse(mmpresent::TEventKind::MouseMove, 120, 500);  // past the end
  Mouse(mmpresent::TEventKind::MouseUp, 120, 500);
  EXPECT_EQ(Names(), (std::vector<std::string>{"nc down:7", "v:thumbtrack:45", "v:thumbtrack:90", "v:thumbposition:90",
                                               "v:end"}));
  // The client area heard nothing of it; after the release the mouse is its own again.
  Records.clear();
  Mouse(mmpresent::TEventKind::MouseDown, 50, 50);
  Mouse(mmpresent::TEventKind::MouseUp, 50, 50);
  EXPECT_EQ(Names(), (std::vector<std::string>{"client mouse", "client mouse"}));
}

TEST_F(NonClientTest, ADisabledBarOrWindowTakesNoGesture) {
  HWND child = MakeChild(WS_VSCROLL);
  SetBar(child, SB_VERT, 0, 5, 10, 0, SIF_DISABLENOSCROLL);
  Pump();
  Records.clear();
  Mouse(mmpresent::TEventKind::MouseDown, 120, 100);
  Mouse(mmpresent::TEventKind::MouseUp, 120, 100);
  EXPECT_EQ(Names(), (std::vector<std::string>{"nc down:7"}));
  SetBar(child, SB_VERT, 0, 99, 10, 0);
  EnableScrollBar(child, SB_VERT, ESB_DISABLE_BOTH);
  Records.clear();
  Mouse(mmpresent::TEventKind::MouseDown, 120, 100);
  Mouse(mmpresent::TEventKind::MouseUp, 120, 100);
  EXPECT_EQ(Names(), (std::vector<std::string>{"nc down:7"}));
  // A window destroyed during a gesture ends it.
  EnableScrollBar(child, SB_VERT, ESB_ENABLE_BOTH);
  Mouse(mmpresent::TEventKind::MouseDown, 120, 100);
  DestroyWindow(child);
  Mouse(mmpresent::TEventKind::MouseMove, 120, 101);
  Mouse(mmpresent::TEventKind::MouseUp, 120, 101);
  Records.clear();
  Mouse(mmpresent::TEventKind::MouseDown, 120, 100);
  EXPECT_EQ(Names(), (std::vector<std::string>{"client mouse"})) << "the top window's own client area";
}

}  // namespace
