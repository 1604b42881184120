// The pictures presented for a top-level window: after an update only the windows that
// drew are composed again, and every presented picture equals a full composition.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "headless/Headless.h"
#include "present/Present.h"
#include "win/Windows.h"

namespace {

void PumpPresents() {
  MSG msg;
  for (int i = 0; i < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

mmpresent::THeadlessPresentation& PresentedScreen() {
  return dynamic_cast<mmpresent::THeadlessPresentation&>(mmpresent::Presentation());
}

void PaintFill(HWND Wnd, COLORREF Color, const RECT* Part = nullptr) {
  HDC dc = GetDC(Wnd);
  RECT r;
  GetClientRect(Wnd, &r);
  HBRUSH brush = CreateSolidBrush(Color);
  FillRect(dc, Part ? Part : &r, brush);
  DeleteObject(brush);
  ReleaseDC(Wnd, dc);
}

class PaintCompose : public ::testing::Test {
 protected:
  HWND Top = nullptr, Left = nullptr, Right = nullptr, Inner = nullptr;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(mmpresent::StartPresentation("headless", error)) << error;
    mmwindows::ConnectPresentation();
    WNDCLASS cls{};
    WNDCLASS existing;
    cls.lpfnWndProc = DefWindowProc;
    cls.lpszClassName = "PaintComposeWnd";
    if (!GetClassInfo(nullptr, cls.lpszClassName, &existing)) {
      ASSERT_NE(RegisterClass(&cls), 0);
    }
    // A 320x240 window; Left (40x30) at one side, Right (bordered, with a client edge) at
    // the other holding Inner.
    Top = CreateWindowEx(0, "PaintComposeWnd", "", WS_POPUP | WS_VISIBLE, 100, 100, 320, 240, nullptr, nullptr, nullptr,
                         nullptr);
    Left =
        CreateWindowEx(0, "PaintComposeWnd", "", WS_CHILD | WS_VISIBLE, 10, 10, 40, 30, Top, nullptr, nullptr, nullptr);
    Right = CreateWindowEx(WS_EX_CLIENTEDGE, "PaintComposeWnd", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 200, 150, 100,
                           80, Top, nullptr, nullptr, nullptr);
    Inner =
        CreateWindowEx(0, "PaintComposeWnd", "", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, Right, nullptr, nullptr, nullptr);
    ASSERT_TRUE(Top && Left && Right && Inner);
    PumpPresents();
    PaintFill(Top, RGB(0, 0, 200));
    PaintFill(Left, RGB(200, 0, 0));
    PaintFill(Right, RGB(0, 200, 0));
    PaintFill(Inner, RGB(200, 200, 0));
    PumpPresents();
  }
  void TearDown() override {
    if (Top) DestroyWindow(Top);
    PumpPresents();
  }

  // The pixels composed for Step, after the shown picture was checked against a full
  // composition.
  uint64_t Composed(const std::function<void()>& Step) {
    uint64_t before = mmwindows::ComposedPixels();
    Step();
    PumpPresents();
    uint64_t count = mmwindows::ComposedPixels() - before;
    mmpresent::TFrame shown;
    EXPECT_TRUE(PresentedScreen().Snapshot(Top, shown));
    mmwindows::TImage full = mmwindows::CaptureWindow(Top);
    EXPECT_EQ(shown.Width, full.Width);
    EXPECT_EQ(shown.Height, full.Height);
    EXPECT_TRUE(shown.Pixels == full.Pixels);
    return count;
  }
};

TEST_F(PaintCompose, AnUpdateComposesOnlyTheWindowsThatDrewAndEveryPictureIsWhole) {
  const uint64_t all = 320 * 240;
  RECT corner{0, 0, 8, 8};
  struct TStep {
    const char* What;
    std::function<void()> Step;
    uint64_t Expected;
  };
  const std::vector<TStep> steps = {
      {"left, first", [&] { PaintFill(Left, RGB(1, 2, 3)); }, 40 * 30},
      {"left, again", [&] { PaintFill(Left, RGB(4, 5, 6)); }, 40 * 30},
      {"inner", [&] { PaintFill(Inner, RGB(7, 8, 9)); }, 20 * 20},
      // The other picture catches up on Inner by copying; only Left is composed.
      {"left after inner", [&] { PaintFill(Left, RGB(10, 11, 12)); }, 40 * 30},
      {"both children at once",
       [&] {
         PaintFill(Left, RGB(13, 14, 15));
         PaintFill(Inner, RGB(16, 17, 18));
       },
       40 * 30 + 20 * 20},
      // The parent's picture lies under everything, but only the corner it drew changed.
      {"a corner of the parent", [&] { PaintFill(Top, RGB(19, 20, 21), &corner); }, 8 * 8},
      // Too many changes between two pictures to keep each one's place: all of it.
      {"many changes of the parent",
       [&] {
         for (int i = 0; i < 40; ++i) PaintFill(Top, RGB(i, 20, 21), &corner);
       },
       all},
      {"the bordered child", [&] { PaintFill(Right, RGB(22, 23, 24)); }, 94 * 74},
      {"a paint that drew nothing",
       [&] {
         InvalidateRect(Left, nullptr, FALSE);
         UpdateWindow(Left);
       },
       0},
      {"a child moved", [&] { SetWindowPos(Left, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, all},
      {"left after the move", [&] { PaintFill(Left, RGB(25, 26, 27)); }, 40 * 30},
      {"a child hidden", [&] { ShowWindow(Inner, SW_HIDE); }, all},
  };
  // Two pictures take turns, so the first two updates after the window appears are whole.
  Composed([&] { PaintFill(Left, RGB(30, 30, 30)); });
  Composed([&] { PaintFill(Left, RGB(31, 31, 31)); });
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    EXPECT_EQ(Composed(step.Step), step.Expected);
  }
}

// The two pictures can differ in size after a resize: the older one, back at the window's
// size, is composed whole (copying what changed from the newest would write past its end).
TEST_F(PaintCompose, AWindowResizedAndBackGetsWholePictures) {
  Composed([&] { PaintFill(Left, RGB(30, 30, 30)); });
  Composed([&] { PaintFill(Left, RGB(31, 31, 31)); });
  // Grown without a repaint, one picture takes the new size; back at the old size, the
  // other one is the picture to bring up to date.
  const UINT size = SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Composed([&] { SetWindowPos(Top, nullptr, 0, 0, 400, 300, size); });
    EXPECT_EQ(Composed([&] { SetWindowPos(Top, nullptr, 0, 0, 320, 240, size); }), 320u * 240u);
    Composed([&] { PaintFill(Left, RGB(40, 41, 42)); });
    Composed([&] { PaintFill(Inner, RGB(43, 44, 45)); });
  }
}

TEST_F(PaintCompose, AnXorLineOnTheScreenRecomposesTheWindowAndLeavesNoTraceWhenDrawnTwice) {
  Composed([&] { PaintFill(Left, RGB(30, 30, 30)); });
  Composed([&] { PaintFill(Left, RGB(31, 31, 31)); });
  auto line = [] {
    HDC dc = GetDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    SetROP2(dc, R2_XORPEN);
    MoveToEx(dc, 90, 120, nullptr);
    LineTo(dc, 400, 120);
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(nullptr, dc);
  };
  // The screen's DC, once asked for, lies over every window from then on.
  Composed([] { ReleaseDC(nullptr, GetDC(nullptr)); });
  mmpresent::TFrame before;
  ASSERT_TRUE(PresentedScreen().Snapshot(Top, before));
  // Only the part of the line over the window: its client row from x 0 to 300.
  EXPECT_EQ(Composed(line), 300u);
  mmpresent::TFrame crossed;
  ASSERT_TRUE(PresentedScreen().Snapshot(Top, crossed));
  EXPECT_EQ(crossed.At(5, 20), 0xFFFF37u);
  EXPECT_EQ(Composed(line), 300u);
  mmpresent::TFrame after;
  ASSERT_TRUE(PresentedScreen().Snapshot(Top, after));
  EXPECT_TRUE(after.Pixels == before.Pixels);
  EXPECT_EQ(Composed([&] { PaintFill(Left, RGB(32, 32, 32)); }), 40u * 30u);
}

}  // namespace
