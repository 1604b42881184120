// The time panel: the labelled step and grid width chosen to fit, in samples and in
// milliseconds, the ruler's ticks and labels, the zoom band both ways with its events,
// the band surviving a repaint from OnZooming, and the marker panel's right drag.
#include <gtest/gtest.h>

#include <memory>

#include "ControlsTestSupport.h"
#include "controls/MMTPanel.h"
#include "core/MMUtils.h"
#include "rtl/TypInfo.h"

namespace {

using vcltest::Rgb;

class MMTimePanelTest : public ctltest::FormFixture {
 protected:
  TMMTimePanel* NewPanel(int32_t W, int32_t H = 30) {
    Form->SetWidth(1200);  // wide rulers stay inside the form's picture
    auto* P = new TMMTimePanel(Form);
    P->SetParent(Form);
    P->SetBounds(0, 10, W, H);
    P->SetColor(clWhite);
    vcltest::Pump();
    return P;
  }
  static void SetWindow(TMMTimePanel* P, int32_t Max) {
    P->SetRange(0, Max, P->RangeMinY(), P->RangeMaxY(), P->BaseY());
    P->SetDisplayX(0, Max);
  }
  // The width of the label of Ms in the panel's font.
  static int32_t LabelWidth(TMMTimePanel* P, int32_t Ms) {
    TBitmap B;
    B.SetSize(4, 4);
    B.Canvas()->SetFont(P->Font());
    return B.Canvas()->TextWidth(P->TimeText(Ms));
  }
  WAVEFORMATEX Format44k() {
    WAVEFORMATEX F{};
    F.wFormatTag = 1;
    F.nChannels = 2;
    F.nSamplesPerSec = 44100;
    F.wBitsPerSample = 16;
    F.nBlockAlign = 4;
    F.nAvgBytesPerSec = 176400;
    return F;
  }
};

struct TRecorder {
  std::vector<std::pair<int32_t, int32_t>> Zooming, Ends;
  int Grid = 0;
  void OnZooming(TObject*, int32_t A, int32_t B) { Zooming.push_back({A, B}); }
  void OnEnd(TObject*, int32_t A, int32_t B) { Ends.push_back({A, B}); }
  void OnGrid(TObject*) { ++Grid; }
};

}  // namespace

TEST_F(MMTimePanelTest, TheStepIsTheSmallestWhoseLabelsFit) {
  TMMTimePanel* P = NewPanel(400);
  TRecorder Rec;
  P->OnGridChanged = TNotifyEvent(&Rec, &TRecorder::OnGrid);
  const WAVEFORMATEX F = Format44k();
  P->SetWaveFormat(&F);
  EXPECT_NE(P->WaveFormat(), &F);  // a copy
  SetWindow(P, 441000);            // 10 s
  // Labels 1.2 times as wide as the last time's: room for 10 of them, not for 20.
  const int32_t TW = LabelWidth(P, 10000) * 6 / 5;
  const int32_t E = P->GetBevelExtent();
  P->SetWidth(2 * E + 15 * TW);
  EXPECT_FLOAT_EQ(P->GridWidthX(), 22050.0f);  // 1000 ms in samples over GridStepsX 2
  EXPECT_GT(Rec.Grid, 0);
  P->SetGridStepsX(20);
  EXPECT_EQ(P->GridStepsX(), 10);
  EXPECT_FLOAT_EQ(P->GridWidthX(), 4410.0f);
  P->SetGridStepsX(0);
  EXPECT_EQ(P->GridStepsX(), 1);
  EXPECT_FLOAT_EQ(P->GridWidthX(), 44100.0f);
  // The grid width cannot be set from outside.
  P->SetGridWidthX(5.0f);
  EXPECT_FLOAT_EQ(P->GridWidthX(), 44100.0f);

  // Without a format, positions are milliseconds and the grid width is the step.
  P->SetWaveFormat(nullptr);
  SetWindow(P, 10000);
  EXPECT_EQ(P->PosToMs(1234), 1234);
  EXPECT_FLOAT_EQ(P->GridWidthX(), 1000.0f);
  // A window so wide that even ten-hour steps do not fit.
  P->SetWidth(60);
  SetWindow(P, 2147483647);
  EXPECT_FLOAT_EQ(P->GridWidthX(), 2147483647.0f);

  // A handler chooses instead; it is handed the current grid width.
  float Handed = 0;
  struct TCalc {
    float* Handed;
    void Calc(TObject*, TCanvas*, float& W) {
      *Handed = W;
      W = 777.0f;
    }
  } Calc{&Handed};
  P->OnCalcGridWidth = TMMGridCalcEvent(&Calc, &TCalc::Calc);
  P->CalcGridWidth();
  EXPECT_FLOAT_EQ(Handed, 2147483647.0f);
  EXPECT_FLOAT_EQ(P->GridWidthX(), 777.0f);
}

TEST_F(MMTimePanelTest, TimeTextsAndTheStoredZoomColour) {
  TMMTimePanel* P = NewPanel(200);
  EXPECT_EQ(P->TimeText(61234), "1:01.234");
  EXPECT_EQ(P->TimeText(3723004), "1:02:03.004");
  P->SetShowMsec(false);
  EXPECT_EQ(P->TimeText(61234), "1:01");
  EXPECT_EQ(P->TimeText(3723004), "1:02:03");
  const WAVEFORMATEX F = Format44k();
  P->SetWaveFormat(&F);
  EXPECT_EQ(P->PosToMs(22050), 500);
  EXPECT_EQ(P->PosToMs(66), 1);  // 1.4966 ms
  EXPECT_EQ(P->ZoomColor(), clSilver);
  PPropInfo Info = GetPropInfo(P, "ZoomColor");
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->Default, 0x00FFFF);
  EXPECT_EQ(P->Height(), 30);
  EXPECT_EQ(TMMTimePanel(nullptr).Height(), 20);
}

TEST_F(MMTimePanelTest, TheRulerDrawsATickAndALabelPerStep) {
  TMMTimePanel* P = NewPanel(400, 40);
  P->SetGridColor(clBlue);
  const WAVEFORMATEX F = Format44k();
  P->SetWaveFormat(&F);
  SetWindow(P, 441000);
  const int32_t E = P->GetBevelExtent();
  P->SetWidth(2 * E + 15 * (LabelWidth(P, 10000) * 6 / 5));
  auto I = Picture();
  // Ticks every second (GridStepsX times the grid width), from the first step on.
  for (int32_t S = 1; S < 10; ++S) {
    const int32_t X = P->PosToPixel(S * 44100);
    EXPECT_EQ(At(I, P, X, 40 - E - 2), Rgb(clBlue)) << S;
    EXPECT_NE(At(I, P, X + 2, 40 - E - 2), Rgb(clBlue)) << S;
  }
  // The label of the third second, drawn by the same call into a scratch bitmap.
  const std::string Text = P->TimeText(3000);
  EXPECT_EQ(Text, "0:03.000");
  TBitmap B;
  B.SetSize(P->Width(), P->Height());
  B.Canvas()->Brush()->SetColor(clWhite);
  B.Canvas()->FillRect(TRect{0, 0, P->Width(), P->Height()});
  B.Canvas()->SetFont(P->Font());
  B.Canvas()->Brush()->SetStyle(bsClear);
  const int32_t X = P->PosToPixel(3 * 44100), W = B.Canvas()->TextWidth(Text), H = B.Canvas()->TextHeight(Text);
  B.Canvas()->TextRect(TRect{X - W / 2, E, P->Width() - E, P->Height() - E}, X - W / 2, E, Text);
  int Ink = 0;
  for (int32_t Y = E; Y < E + H - 1; ++Y)
    for (int32_t Px = X - W / 2; Px < X + W / 2; ++Px) {
      ASSERT_EQ(At(I, P, Px, Y), uint32_t(ColorToRGB(B.Canvas()->Pixels(Px, Y))) & 0xFFFFFF) << Px << "," << Y;
      Ink += At(I, P, Px, Y) != Rgb(clWhite);
    }
  EXPECT_GT(Ink, 0);
}

TEST_F(MMTimePanelTest, TheZoomBandBothWaysRestoresTheScreen) {
  TMMTimePanel* P = NewPanel(400);
  SetWindow(P, 10000);
  TRecorder Rec;
  P->OnZooming = TMMZoomChangeEvent(&Rec, &TRecorder::OnZooming);
  P->OnZoomEnd = TMMZoomChangeEvent(&Rec, &TRecorder::OnEnd);
  const auto Before = Picture();
  for (auto [From, To] : {std::pair{100, 200}, std::pair{300, 150}}) {
    SCOPED_TRACE(From);
    Rec.Zooming.clear();
    Rec.Ends.clear();
    Press(P, From, 15, mmpresent::pmRight);
    EXPECT_TRUE(P->ZoomBandActive());
    Move(P, (From + To) / 2, 15, mmpresent::pmRight);
    Move(P, To, 15, mmpresent::pmRight);
    auto During = Picture();
    const int32_t Mid = (From + To) / 2;
    // Inside the band the picture is inverted through the zoom colour.
    EXPECT_EQ(At(During, P, Mid, 15), At(Before, P, Mid, 15) ^ Rgb(clSilver));
    EXPECT_EQ(At(During, P, std::max(From, To) + 5, 15), At(Before, P, std::max(From, To) + 5, 15));
    Release(P, To, 15, mmpresent::pmRight);
    EXPECT_FALSE(P->ZoomBandActive());
    EXPECT_EQ(Picture().Pixels, Before.Pixels);
    ASSERT_FALSE(Rec.Zooming.empty());
    EXPECT_EQ(Rec.Zooming.back(), std::pair(P->PixelToPos(From), P->PixelToPos(To)));
    ASSERT_EQ(Rec.Ends.size(), 1u);
    EXPECT_EQ(Rec.Ends[0], std::pair(P->PixelToPos(From), P->PixelToPos(To)));
  }
  EXPECT_EQ(P->DispMaxX(), 10000);  // the panel does not zoom itself
}

TEST_F(MMTimePanelTest, ARepaintDuringTheBandLeavesNoInvertedColumns) {
  TMMTimePanel* P = NewPanel(400);
  SetWindow(P, 10000);
  // The owner follows the band by changing the panel's window, which redraws the ruler.
  struct TFollower {
    TMMTimePanel* P;
    void OnZooming(TObject*, int32_t, int32_t) { P->SetDisplayX(P->DispMinX() + 100, P->DispMaxX()); }
  } Follower{P};
  P->OnZooming = TMMZoomChangeEvent(&Follower, &TFollower::OnZooming);
  Press(P, 100, 15, mmpresent::pmRight);
  Move(P, 150, 15, mmpresent::pmRight);
  Move(P, 250, 15, mmpresent::pmRight);
  Release(P, 250, 15, mmpresent::pmRight);
  auto After = Picture();
  P->Invalidate();
  auto Fresh = Picture();
  EXPECT_EQ(After.Pixels, Fresh.Pixels);
}

TEST_F(MMTimePanelTest, ARightDragOverMarkerADragsThePair) {
  TMMTimePanel* P = NewPanel(400);
  SetWindow(P, 10000);
  P->SetUseMarkers(true);
  P->SetCorralLocator(false);
  P->SetLocator(-1);
  P->SetMarkerA(2000);
  P->SetMarkerB(4000);
  const int32_t X = P->PosToPixel(2000);
  Press(P, X, 15, mmpresent::pmRight);
  EXPECT_FALSE(P->ZoomBandActive());
  Move(P, X + 40, 15, mmpresent::pmRight);
  Release(P, X + 40, 15, mmpresent::pmRight);
  EXPECT_GT(P->MarkerA(), 2000);
  EXPECT_EQ(P->MarkerB() - P->MarkerA(), 2000);
  // Over empty space the cursor is the magnifier unless the panel is locked.
  EXPECT_EQ(P->GetCursorAt(TPoint{300, 15}), TCursor(2009));
  P->SetLocked(true);
  EXPECT_NE(P->GetCursorAt(TPoint{300, 15}), TCursor(2009));
}
