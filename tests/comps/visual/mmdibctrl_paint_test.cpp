// The DIB control and its graphic-control base on the headless presentation: sizes,
// frames drawn by paint and at once, handlers, backgrounds, palette animation and text,
// as the window's picture shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "comps/core/MMObjVisSupport.h"
#include "visual/MMDibCtrl.h"

using namespace mmobjvistest;
using vcltest::Rgb;

namespace {

// Handlers that fill the DIB or a part of it with one colour.
struct TFill {
  TColor Colour = clRed;
  TRect Part{0, 0, 1000, 1000};
  int32_t Calls = 0;
  // Ignores the rectangle passed in and fills Part instead. The one signature serves both OnClear
  // and OnDrawDIB.
  void Draw(TObject*, TMMDIBCanvas* DIB, const TRect&) {
    ++Calls;
    DIB->SetDrawColor(Colour);
    DIB->DIBFillRect(Part);
  }
};

struct TRaise {
  void Draw(TObject*, TMMDIBCanvas*, const TRect&) { throw Exception("handler failed"); }
};

class TCountingControl : public TMMDIBControl {
 public:
  using TMMDIBControl::TMMDIBControl;
  int32_t DrawCalls = 0;
  TRect LastRect{};
  // The loading state, as the property stream sets and ends it.
  void BeginLoading() { FComponentState.Include(csLoading); }
  // Pairs with BeginLoading. The flag goes first and Loaded follows, which is where settings held
  // back during loading take effect.
  void EndLoading() {
    FComponentState.Exclude(csLoading);
    Loaded();
  }

 protected:
  void DrawDIB(const TRect& Rect) override {
    ++DrawCalls;
    LastRect = Rect;
  }
};

class MMDIBControlPaint : public VisualFixture {
 protected:
  void SetUp() override { StartOn("headless"); }
  TCountingControl* Make(int32_t X, int32_t Y, int32_t W, int32_t H) {
    auto* C = new TCountingControl(Form);
    C->SetParent(Form);
    C->SetBounds(X, Y, W, H);
    return C;
  }
  // The colour shown at a point of a control's inner area.
  uint32_t At(const mmwindows::TImage& Image, TMMDIBControl* C, int32_t X, int32_t Y) {
    // Captures are in window coordinates, so (0, 0) here means the DIB's first pixel inside the
    // bevel. For a control at (10, 10) with a one-pixel bevel, (5, 5) is read at (16, 16).
    return Image.At(C->Left() + C->InnerRect().left + X, C->Top() + C->InnerRect().top + Y);
  }
};

TEST_F(MMDIBControlPaint, SizesFollowTheBevel) {
  auto* C = new TMMDIBControl(Form);
  EXPECT_EQ(C->Width(), 194);
  EXPECT_EQ(C->Height(), 90);
  EXPECT_EQ(C->Color(), clBlack);
  C->SetBounds(0, 0, 1, 1);
  EXPECT_EQ(C->Width(), 7) << "a one-pixel bevel: 2 x 1 + 5";
  EXPECT_EQ(C->Height(), 7);
  EXPECT_EQ(C->DIBWidth(), 5);
  EXPECT_EQ(C->DIBCanvas()->Width(), 5);
  EXPECT_EQ(C->DIBCanvas()->Height(), 5);
  C->SetBounds(0, 0, 20, 20);
  // The border alone takes 2 x 9 of the 20 pixels, which leaves less than the floor of 4.
  C->Bevel()->SetBorderWidth(9);
  EXPECT_EQ(C->DIBWidth(), 4) << "the DIB is never smaller than 4 x 4";
  EXPECT_EQ(C->DIBCanvas()->Height(), 4);
}

TEST_F(MMDIBControlPaint, HandlersReplaceTheBackgroundAndTheDrawing) {
  TCountingControl* C = Make(10, 10, 40, 30);
  C->SetColor(clRed);
  auto Image = Picture();
  EXPECT_EQ(At(Image, C, 5, 5), 0xFF0000u) << "the background is the colour";
  EXPECT_EQ(Image.At(C->Left(), C->Top() + 5), Rgb(C->Bevel()->OuterShadowColor())) << "the bevel around it";
  EXPECT_GT(C->DrawCalls, 0);
  EXPECT_EQ(C->LastRect, (TRect{0, 0, 38, 28}));

  // The background fills the whole DIB but the drawing just its 4 x 4 corner, so (10, 10) shows
  // the one and (1, 1) the other.
  TFill Clear{clBlue}, Draw{clLime, TRect{0, 0, 4, 4}};
  C->OnClear = TMMDIBClear(&Clear, &TFill::Draw);
  C->OnDrawDIB = TMMDIBDraw(&Draw, &TFill::Draw);
  int32_t Before = C->DrawCalls;
  C->RedrawNow(true);
  Image = mmwindows::CaptureWindow(Form->Handle());
  EXPECT_EQ(C->DrawCalls, Before) << "OnDrawDIB replaces DrawDIB";
  EXPECT_EQ(At(Image, C, 10, 10), 0x0000FFu) << "OnClear replaces the background";
  EXPECT_EQ(At(Image, C, 1, 1), 0x00FF00u);

  // Without clearing, a frame draws over the last one.
  Draw.Colour = clYellow;
  // The patch moves away from the corner, so lime at (1, 1) can only come from the frame before.
  Draw.Part = TRect{20, 20, 22, 22};
  C->RedrawNow(false);
  Image = mmwindows::CaptureWindow(Form->Handle());
  EXPECT_EQ(At(Image, C, 1, 1), 0x00FF00u) << "the last frame stays";
  EXPECT_EQ(At(Image, C, 21, 21), 0xFFFF00u);
}

TEST_F(MMDIBControlPaint, AFrameDrawnFromAWorkerShowsAtOnce) {
  TCountingControl* C = Make(30, 20, 60, 40);
  // Pending messages are handled first, so that no later paint can be credited with the worker's
  // frame.
  vcltest::Pump();
  TFill Draw{clAqua};
  C->OnDrawDIB = TMMDIBDraw(&Draw, &TFill::Draw);
  std::thread Worker([C] { C->RedrawNow(true); });
  Worker.join();
  // No message is handled in between: the frame is in the window's picture already.
  auto Image = mmwindows::CaptureWindow(Form->Handle());
  EXPECT_EQ(At(Image, C, 0, 0), 0x00FFFFu);
  EXPECT_EQ(At(Image, C, 57, 37), 0x00FFFFu);
  EXPECT_EQ(Image.At(C->Left() - 1, C->Top()), Rgb(FormColour)) << "nothing outside the control";

  C->Hide();
  vcltest::Pump();
  int32_t Calls = Draw.Calls;
  C->RedrawNow(true);
  EXPECT_EQ(Draw.Calls, Calls) << "a hidden control draws nothing";
}

TEST_F(MMDIBControlPaint, AHandlerThatRaisesLeavesTheLockFree) {
  TCountingControl* C = Make(10, 10, 40, 30);
  TRaise Raise;
  for (bool Clear : {true, false}) {
    C->OnClear = Clear ? TMMDIBClear(&Raise, &TRaise::Draw) : TMMDIBClear();
    // One handler at a time raises: the background step in the first pass, the drawing step in the
    // second. Each pass removes the other handler, so the step under test is unmistakable.
    C->OnDrawDIB = Clear ? TMMDIBDraw() : TMMDIBDraw(&Raise, &TRaise::Draw);
    EXPECT_THROW(C->RedrawNow(true), Exception);
    EXPECT_TRUE(C->DIBCanvas()->Idle());
    // The probe is a different control on a different thread: it would be held up only if the
    // failed frame had left a lock held that DIB canvases share.
    auto Other = std::async(std::launch::async, [] {
      TObjectPtr<TMMDIBGraphicControl> O(new TMMDIBGraphicControl(nullptr));
      O->DIBCanvas()->BeginDraw();
      O->DIBCanvas()->EndDraw();
    });
    ASSERT_EQ(Other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "another thread's BeginDraw goes through";
  }
}

TEST_F(MMDIBControlPaint, BackgroundSwitchesAndTheOrderOfLoading) {
  TCountingControl* C = Make(10, 10, 40, 30);
  TBitmap Back;
  Back.SetSize(2, 2);
  C->SetPaletteRealize(true);
  C->SetUseBackGroundDIB(true);
  EXPECT_FALSE(C->UseBackGroundDIB()) << "no background to use";
  // Asking for a background that is not there turns the palette switch off too, though it was set
  // on its own just before.
  EXPECT_FALSE(C->PaletteRealize());

  // A stream that sets UseBackGroundDIB before BackGroundDIB.
  C->BeginLoading();
  // While loading, the request is merely remembered and reads back as false; EndLoading applies it
  // once the background is there, so this order of properties works too.
  C->SetUseBackGroundDIB(true);
  C->SetBackGroundDIB(&Back);
  EXPECT_FALSE(C->UseBackGroundDIB());
  C->EndLoading();
  EXPECT_TRUE(C->UseBackGroundDIB());
  EXPECT_TRUE(C->PaletteRealize());
  EXPECT_FALSE(C->DIBCanvas()->BackGroundBitmap()->Empty());
  EXPECT_NE(C->GetPalette(), nullptr);

  // At run time a new background keeps the switches; at design time it sets them.
  TCountingControl* D = Make(60, 10, 40, 30);
  D->SetBackGroundDIB(&Back);
  EXPECT_FALSE(D->UseBackGroundDIB());
  EXPECT_TRUE(D->DIBCanvas()->BackGroundBitmap()->Empty());
  D->ChangeDesigning(true);
  // The background is taken out first so that the next assignment goes from none to one in design
  // mode, which switches both on. Removing it again clears all three switches, including
  // PaletteMapped set by hand.
  D->SetBackGroundDIB(nullptr);
  D->SetPaletteMapped(true);
  D->SetBackGroundDIB(&Back);
  EXPECT_TRUE(D->UseBackGroundDIB());
  EXPECT_TRUE(D->PaletteRealize());
  D->SetBackGroundDIB(nullptr);
  EXPECT_FALSE(D->UseBackGroundDIB());
  EXPECT_FALSE(D->PaletteRealize());
  EXPECT_FALSE(D->PaletteMapped());
  EXPECT_EQ(D->GetPalette(), nullptr);
}

TEST_F(MMDIBControlPaint, TheColourFallbackTakesTheNearestEntryAtEightBits) {
  TCountingControl* Eight = Make(10, 10, 30, 20);
  TCountingControl* Deep = Make(50, 10, 30, 20);
  Deep->SetBitsPerPixel(24);
  // TColor keeps red in its lowest byte, while captures read as 0xRRGGBB: 0x0A0AFA is seen as
  // 0xFA0A0A at 24 bits.
  for (auto* C : {Eight, Deep}) C->SetColor(TColor(0x0A0AFA));  // RGB(250, 10, 10)
  auto Image = Picture();
  EXPECT_EQ(At(Image, Eight, 3, 3), 0xFF0000u) << "the static red";
  EXPECT_EQ(At(Image, Deep, 3, 3), 0xFA0A0Au);
}

TEST_F(MMDIBControlPaint, PaletteAnimationShowsAtTheNextFrame) {
  TCountingControl* C = Make(10, 10, 30, 20);
  C->SetPaletteRealize(true);
  C->DIBCanvas()->SetAnimatedCount(1);
  struct TAnimated {
    void Clear(TObject*, TMMDIBCanvas* DIB, const TRect&) {
      // Drawn by palette index instead of colour, so changing the animated entry recolours the
      // next frame without any change to this handler.
      DIB->SetDrawIndex(uint32_t(DIB->AnimatedIndex(0)));
      DIB->DIBClear();
    }
  } Animated;
  C->OnClear = TMMDIBClear(&Animated, &TAnimated::Clear);
  auto Shown = [&] {
    C->RedrawNow(true);
    return At(mmwindows::CaptureWindow(Form->Handle()), C, 5, 5);
  };
  C->DIBCanvas()->SetAnimatedColor(0, clRed);
  EXPECT_EQ(Shown(), 0xFF0000u);
  // Between BeginAnimate and EndAnimate colour changes are held back: the new frame drawn by Shown
  // is still red, and blue arrives only after the batch ends.
  C->DIBCanvas()->BeginAnimate();
  C->DIBCanvas()->SetAnimatedColor(0, clBlue);
  EXPECT_EQ(Shown(), 0xFF0000u) << "inside a batch the old colour shows";
  C->DIBCanvas()->EndAnimate();
  EXPECT_EQ(Shown(), 0x0000FFu);
}

TEST_F(MMDIBControlPaint, CanvasTextOnTheEightBitDibKeepsItsColourAndPlace) {
  TCountingControl* C = Make(10, 10, 60, 30);
  TSize Extent{};
  TEXTMETRIC Metrics{};
  struct TText {
    TSize* Extent;
    TEXTMETRIC* Metrics;
    void Draw(TObject*, TMMDIBCanvas* DIB, const TRect& R) {
      DIB->Font()->SetColor(clYellow);
      DIB->Font()->SetName("Arial");
      DIB->Font()->SetHeight(-12);
      DIB->Brush()->SetStyle(bsClear);
      DIB->TextOut(4, 3, "Hg");
      *Extent = DIB->TextExtent("Hg");
      GetTextMetrics(DIB->Handle(), Metrics);
      // In the 58-pixel DIB this H starts at column 55; the scan below stops before W - 4 = 54 and
      // so sees only the first text.
      DIB->TextOut(R.right - 3, 3, "H");  // cut by the DIB's edge
    }
  } Text{&Extent, &Metrics};
  C->OnDrawDIB = TMMDIBDraw(&Text, &TText::Draw);
  C->SetColor(clNavy);
  C->RedrawNow(true);
  auto Image = mmwindows::CaptureWindow(Form->Handle());
  ASSERT_GT(Extent.cx, 0);
  int32_t Lowest = -1, Yellow = 0;
  const int32_t W = C->DIBWidth(), H = C->DIBHeight();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W - 4; ++X) {
      uint32_t P = At(Image, C, X, Y);
      ASSERT_TRUE(P == 0xFFFF00u || P == 0x000080u)
          << "only the text's and the background's entries, at " << X << "," << Y;
      if (P != 0xFFFF00u) continue;
      ++Yellow;
      EXPECT_GE(X, 4);
      EXPECT_LT(X, 4 + Extent.cx);
      EXPECT_GE(Y, 3);
      EXPECT_LT(Y, 3 + Extent.cy);
      // Only the left half counts, as the g reaches below the baseline and would push Lowest down.
      if (X < 4 + Extent.cx / 2) Lowest = std::max(Lowest, Y);  // the H
    }
  EXPECT_GT(Yellow, 10);
  // tmAscent counts from the cell's top at row 3, so an ascent of 11 puts the last row above the
  // baseline at 3 + 11 - 1 = 13.
  EXPECT_EQ(Lowest, 3 + Metrics.tmAscent - 1) << "the H stands on the baseline";
  int32_t Clipped = 0;
  // Column W - 2 lies inside the three columns of the cut H that fit.
  for (int32_t Y = 0; Y < H; ++Y) Clipped += At(Image, C, W - 2, Y) == 0xFFFF00u;
  EXPECT_GT(Clipped, 0) << "the cut letter shows inside";
  for (int32_t Y = 0; Y < C->Height(); ++Y)
    EXPECT_EQ(Image.At(C->Left() + C->Width() - 1, C->Top() + Y) == 0xFFFF00u, false) << "and not on the bevel";
}

}  // namespace
