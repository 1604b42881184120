// The LED: switched without a caption only the lamp is drawn, at once; the owner's
// painting; the bevel moving the lamp; a caption taller than the LED.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "controls/MMLEDS.h"
#include "gdi/Gdi.h"

namespace {

using vcltest::Rgb;

class MMLEDTest : public ctltest::FormFixture {
 protected:
  TMMLED* NewLED() {
    auto* L = new TMMLED(Form);
    L->SetParent(Form);
    L->SetBounds(20, 20, 40, 20);
    L->Bevel()->SetBevelOuter(bvRaised);
    vcltest::Pump();
    return L;
  }
  // Paints a colour into the form's window over the LED's rectangle, behind the VCL's back.
  void Smear(TMMLED* L, TColor C) {
    HDC DC = GetDC(Form->Handle());
    HBRUSH B = CreateSolidBrush(COLORREF(ColorToRGB(C)));
    RECT R = L->BoundsRect();
    FillRect(DC, &R, B);
    DeleteObject(B);
    ReleaseDC(Form->Handle(), DC);
  }
};

}  // namespace

TEST_F(MMLEDTest, SwitchingWithoutACaptionDrawsOnlyTheLampAtOnce) {
  TMMLED* L = NewLED();
  EXPECT_TRUE(L->Enabled());
  EXPECT_EQ(L->Width(), 40);
  auto I = Picture();
  EXPECT_EQ(At(I, L, 20, 10), Rgb(clLime));
  EXPECT_EQ(At(I, L, 0, 0), Rgb(clBtnHighlight));  // the raised bevel
  Smear(L, clFuchsia);
  L->SetEnabled(false);
  // No message is handled: the lamp is drawn at once, and the bevel is left alone.
  I = mmwindows::CaptureWindow(Form->Handle());
  EXPECT_EQ(At(I, L, 20, 10), Rgb(clGreen));
  EXPECT_EQ(At(I, L, 1, 1), Rgb(clGreen));  // the lamp reaches the bevel's inside
  EXPECT_EQ(At(I, L, 0, 0), Rgb(clFuchsia));
  EXPECT_EQ(At(I, L, 39, 19), Rgb(clFuchsia));
  EXPECT_TRUE(L->ControlState().Contains(csLButtonDown) == false);
  // The control itself stays enabled: it still takes clicks.
  EXPECT_TRUE(L->TControl::Enabled());
  L->SetLEDColor(clYellow);
  L->SetEnabled(true);
  I = Picture();
  EXPECT_EQ(At(I, L, 20, 10), Rgb(clYellow));
}

TEST_F(MMLEDTest, TheOwnersPaintingReplacesTheLamp) {
  TMMLED* L = NewLED();
  std::vector<TRect> Calls;
  struct TPainter {
    std::vector<TRect>* Calls;
    void Paint(TObject*, TCanvas* C, const TRect& R) {
      Calls->push_back(R);
      C->Brush()->SetColor(clNavy);
      C->FillRect(TRect{0, 0, 4, 4});
    }
  } Painter{&Calls};
  L->OnPaint = TMMPaintEvent(&Painter, &TPainter::Paint);
  Smear(L, clFuchsia);
  L->SetEnabled(false);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].right, 40);
  EXPECT_EQ(Calls[0].bottom, 20);
  auto I = mmwindows::CaptureWindow(Form->Handle());
  EXPECT_EQ(At(I, L, 2, 2), Rgb(clNavy));
  EXPECT_EQ(At(I, L, 20, 10), Rgb(clFuchsia));  // nothing else drawn
}

TEST_F(MMLEDTest, TheBevelMovesTheLampAndACaptionIsCentredAndClipped) {
  TMMLED* L = NewLED();
  auto I = Picture();
  EXPECT_EQ(At(I, L, 1, 10), Rgb(clLime));  // the lamp reaches the bevel's inside
  EXPECT_EQ(At(I, L, 20, 18), Rgb(clLime));
  L->Bevel()->SetBorderWidth(3);
  I = Picture();
  // The lamp moves in by the border on every side.
  EXPECT_EQ(At(I, L, 2, 2), Rgb(clBtnFace));  // the border, no longer lamp
  EXPECT_EQ(At(I, L, 3, 10), Rgb(clBtnFace));
  EXPECT_EQ(At(I, L, 4, 10), Rgb(clLime));
  EXPECT_EQ(At(I, L, 20, 16), Rgb(clBtnFace));
  EXPECT_EQ(At(I, L, 20, 15), Rgb(clLime));
  EXPECT_EQ(At(I, L, 5, 5), Rgb(clLime));

  // A caption 40 pixels tall on a 20-pixel LED: drawn over the lamp, never beside it.
  const uint32_t Around = At(I, L, -2, 10);
  L->Font()->SetHeight(40);
  L->Font()->SetColor(clRed);
  L->SetCaption("W");
  I = Picture();
  int Red = 0;
  for (int32_t Y = 0; Y < 20; ++Y)
    for (int32_t X = 0; X < 40; ++X) Red += At(I, L, X, Y) == Rgb(clRed);
  EXPECT_GT(Red, 0);
  for (int32_t X = 0; X < 40; ++X) {
    EXPECT_EQ(At(I, L, X, -1), Around) << X;
    EXPECT_EQ(At(I, L, X, 20), Around) << X;
  }
}
