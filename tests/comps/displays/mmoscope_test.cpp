// The oscilloscope on the headless presentation: its rules as a table, the rows of a
// sine probed in the picture, the columns of zoomed blocks, scroll mode with and
// without the window system's scrolling, scopes restarting together, the readout and
// the right-button selection.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "MMDisplaySupport.h"
#include "displays/MMOscope.h"
#include "win/Windows.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;
using vcltest::Rgb;

namespace {

constexpr TColor FG = 0x00FFFF;
constexpr TColor Back = 0x000000;

class MMOscopeTest : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 400, 300);
  }
  TMMOscope* Make(int32_t W = 194, int32_t H = 90) {
    auto* S = new TMMOscope(Form);
    S->Bevel()->SetBevelOuter(bvNone);
    S->SetParent(Form);
    S->SetBounds(0, 0, W, H);
    S->SetColor(0, FG);
    S->SetBitsPerPixel(24);
    return S;
  }
  // The row of a value as the control maps it (not spikes).
  static int32_t RowOf(TMMOscope* S, int32_t V) {
    const int32_t Y = int32_t((int64_t(V) * (S->Gain() + 8) / 8 + 32767) * S->Rows() / 65535);
    return S->Rows() - Y - 1;
  }
};

LPARAM At(int32_t X, int32_t Y) { return LPARAM((X & 0xFFFF) | ((Y & 0xFFFF) << 16)); }

TEST_F(MMOscopeTest, TheRulesOfTheScope) {
  TMMOscope* S = Make(100, 100);
  WAVEFORMATEX F = Format(16, 2, 96000);
  S->SetPCMWaveFormat(&F);
  EXPECT_EQ(S->SampleRate(), 88200);
  EXPECT_EQ(S->BitLength(), b16Bit);
  EXPECT_EQ(S->Mode(), mStereo);
  WAVEFORMATEX Bad = F;
  Bad.wBitsPerSample = 24;
  EXPECT_THROW(S->SetPCMWaveFormat(&Bad), EMMOscopeError);
  const int32_t Frame = 4;
  EXPECT_EQ(S->BufferBytes(), Frame * 100);
  struct {
    int32_t Zoom, Bytes;
  } Zooms[] = {{-1, ((Frame * 100) / 2 + 5) / 4 * 4}, {3, 3 * Frame * 100}, {0, 3 * Frame * 100}, {-9, 44}};
  for (auto& Z : Zooms) {
    S->SetZoom(Z.Zoom);
    EXPECT_EQ(S->BufferBytes(), Z.Bytes) << "zoom " << Z.Zoom;
  }
  EXPECT_EQ(S->Zoom(), -9);
  S->SetSteps(0);
  EXPECT_EQ(S->Steps(), 1);
  S->SetSteps(20);
  EXPECT_EQ(S->Steps(), 9);
  S->SetFFTLength(1000);
  EXPECT_EQ(S->FFTLength(), 512);
  S->SetScroll(true);
  EXPECT_EQ(S->BufferBytes(), Frame * 512);
  S->SetScroll(false);
  EXPECT_EQ(S->AmpDivisions(), 10);
  EXPECT_EQ(S->TimeDivisions(), 8);
  // A small control with a 2-pixel bevel and the time scale is raised to 46.
  S->Bevel()->SetBevelOuter(bvRaised);
  S->Bevel()->SetBevelOuterWidth(2);
  S->SetBounds(0, 0, 100, 10);
  S->SetDrawTimeScale(true);
  EXPECT_EQ(S->Height(), 46);
  S->Free();
}

// What the painter shows around and in the picture: the amplitude scales' ticks at every
// division with their labels in the scale colours, the dotted grid, and the disabled look:
// one line across the middle and no trace.
TEST_F(MMOscopeTest, ScalesGridAndTheDisabledLookAsPainted) {
  TMMOscope* S = Make(200, 100);
  const TColor Text = TColor(0x0080FF), Line = TColor(0xFF8000), Grid = TColor(0x00C000), Off = TColor(0xC000C0);
  S->SetColor(4, Text);
  S->SetColor(5, Line);
  S->SetColor(6, Grid);
  S->SetColor(3, Off);
  S->SetDrawAmpScale(true);
  S->SetDrawGrid(true);
  auto B = Block(16, 1, 200, {{20000, 1.0 / 40}});
  S->SetBitLength(b16Bit);
  S->RefreshPCMData(B.data());
  auto Image = Picture();
  const int32_t N = S->AmpDivisions(), Rows = S->Rows();
  // The ticks of the left scale run from its axis (control x 28) to x 26, one per division
  // from the bottom row up (the top one falls just above a control without a bevel).
  std::vector<int32_t> Ticks, Want;
  for (int32_t Y = 0; Y < 100; ++Y)
    if (Image.At(26, Y) == Rgb(Line)) Ticks.push_back(Y);
  for (int32_t D = N; D >= 0; --D)
    if (const int32_t Y = 100 - int32_t(D * int64_t(Rows) / N) - 1; Y >= 0) Want.push_back(Y);
  EXPECT_EQ(Ticks, Want);
  int32_t LeftText = 0, RightText = 0, GridDots = 0, Trace = 0;
  for (int32_t Y = 0; Y < 100; ++Y) {
    for (int32_t X = 0; X < 24; ++X) LeftText += Image.At(X, Y) == Rgb(Text);
    for (int32_t X = 176; X < 200; ++X) RightText += Image.At(X, Y) == Rgb(Text);
    for (int32_t X = 29; X < 171; ++X) {
      GridDots += Image.At(X, Y) == Rgb(Grid);
      Trace += Image.At(X, Y) == Rgb(FG);
    }
  }
  EXPECT_GT(LeftText, 5 * (N + 1)) << "the labels left";
  EXPECT_GT(RightText, 5 * (N + 1)) << "and right";
  EXPECT_GT(GridDots, 100);
  EXPECT_GT(Trace, 50);
  S->SetEnabled(false);
  S->RefreshPCMData(B.data());
  Image = Picture();
  int32_t Middle = 0;
  Trace = GridDots = 0;
  for (int32_t Y = 0; Y < 100; ++Y)
    for (int32_t X = 29; X < 171; ++X) {
      Middle += Image.At(X, Y) == Rgb(Off);
      Trace += Image.At(X, Y) == Rgb(FG);
      GridDots += Image.At(X, Y) == Rgb(Grid);
    }
  EXPECT_EQ(Middle, S->Columns() - 10) << "one line across the middle";
  EXPECT_EQ(Trace, 0);
  EXPECT_EQ(GridDots, 0);
  S->Free();
}

TEST_F(MMOscopeTest, OverflowsAndTheLineHandler) {
  TMMOscope* S = Make(64, 40);
  S->SetBitLength(b16Bit);
  TEvents Pcm, Gain;
  S->OnPcmOverflow = Pcm.Handler();
  S->OnGainOverflow = Gain.Handler();
  std::vector<int16_t> B(64, 0);
  B[3] = 32767;
  S->RefreshPCMData(B.data());
  EXPECT_EQ(Pcm.Calls, 1);
  EXPECT_EQ(Gain.Calls, 0);
  S->SetGain(32);
  B[3] = 16384;
  S->RefreshPCMData(B.data());
  EXPECT_EQ(Gain.Calls, 1) << "half scale at five times";
  struct TLine {
    TRect Got{};
    int Calls = 0;
    bool Raise = false;
    void Draw(TObject*, TMMDIBCanvas*, const TRect& R, const int16_t*) {
      Got = R;
      ++Calls;
      if (Raise) throw Exception("line");
    }
  } L;
  S->OnDrawLine = TMMOscopeDrawLine(&L, &TLine::Draw);
  S->RefreshPCMData(B.data());
  EXPECT_EQ(L.Calls, 1);
  EXPECT_EQ(L.Got.right, S->Columns());
  EXPECT_EQ(L.Got.bottom, S->Rows());
  EXPECT_EQ(Gain.Calls, 1) << "nothing of the kinds is drawn";
  L.Raise = true;
  EXPECT_THROW(S->RefreshPCMData(B.data()), Exception);
  EXPECT_TRUE(DrawingLockFree());
  S->OnDrawLine = TMMOscopeDrawLine();
  S->Free();
}

TEST_F(MMOscopeTest, ASineIsDrawnAtItsRows) {
  TMMOscope* S = Make(200, 101);
  WAVEFORMATEX F = Format(16, 2, 44100);
  S->SetPCMWaveFormat(&F);
  // Left louder than right; chBoth averages them.
  auto B = Block(16, 2, 200, {{20000, 1.0 / 40}, {10000, 1.0 / 40}});
  S->RefreshPCMData(B.data());
  auto Image = Picture();
  for (int32_t X = 0; X < 200; ++X) {
    const int32_t V = (SampleAt(B, 16, 2, X, 0) + SampleAt(B, 16, 2, X, 1)) / 2;
    ASSERT_EQ(S->DataBuffer()[X], V);
    int32_t Lit = 0;
    for (int32_t Y = 0; Y < S->Rows(); ++Y)
      if (Image.At(X, Y) == Rgb(FG)) {
        ++Lit;
        EXPECT_EQ(Y, RowOf(S, V)) << "column " << X;
      }
    EXPECT_EQ(Lit, 1) << "column " << X;
  }
  // Connected lines cross the middle row at the zero crossings, every 20 columns.
  S->SetKind(okConLines);
  S->RefreshPCMData(B.data());
  Image = Picture();
  const int32_t Mid = RowOf(S, 0);
  for (int32_t X = 1; X < 199; ++X) {
    const bool OnMid = Image.At(X, Mid) == Rgb(FG);
    const bool NearZero = std::abs(X % 20) <= 1 || std::abs(X % 20 - 20) <= 1;
    if (OnMid) {
      EXPECT_TRUE(NearZero) << "column " << X;
    }
  }
  for (int32_t X = 20; X < 199; X += 20) {
    bool Seen = false;
    for (int32_t D = -1; D <= 1; ++D) Seen = Seen || Image.At(X + D, Mid) == Rgb(FG);
    EXPECT_TRUE(Seen) << "crossing at " << X;
  }
  // Zoom: -2 repeats each frame in three columns, 3 shows every third frame.
  S->SetChannel(chRight);
  for (int32_t Zoom : {-2, 3}) {
    S->SetZoom(Zoom);
    auto Z = Block(16, 2, S->BufferBytes() / 4, {{20000, 1.0 / 40}, {10000, 1.0 / 37}});
    S->RefreshPCMData(Z.data());
    for (int32_t X = 0; X < 200; ++X) {
      const int32_t P = Zoom > 0 ? X * Zoom : X / 3;
      ASSERT_EQ(S->DataBuffer()[X], SampleAt(Z, 16, 2, P, 1)) << "zoom " << Zoom << " column " << X;
    }
  }
  S->Free();
}

TEST_F(MMOscopeTest, ScrollModeAddsColumnsAtTheRight) {
  for (bool Accelerate : {true, false}) {
    SCOPED_TRACE(Accelerate ? "window scrolled" : "DIB shifted");
    TMMOscope* S = Make(60, 40);
    S->SetBitLength(b16Bit);
    S->SetScroll(true);
    S->SetAccelerate(Accelerate);
    S->SetBarWidth(1);
    S->SetFFTLength(16);
    S->SetKind(okVertLines);
    Picture();
    std::vector<int16_t> Quiet(16, 0), Loud(16, 30000);
    // A burst in the 10th block: it shows at its write column.
    for (int32_t I = 0; I < 9; ++I) S->RefreshPCMData(Quiet.data());
    const int32_t Burst = S->WriteColumn();
    S->RefreshPCMData(Loud.data());
    ASSERT_GT(Burst, 0);
    auto Top = [&](const mmwindows::TImage& I, int32_t X) { return I.At(X, 2) == Rgb(FG); };
    auto Image = Picture();
    EXPECT_TRUE(Top(Image, Burst));
    EXPECT_FALSE(Top(Image, Burst - 1));
    // Fill the display: from then on the burst moves left one column per refresh.
    while (S->BarColumn() < S->Columns()) S->RefreshPCMData(Quiet.data());
    // The shifted DIB shows its first move one refresh later than the scrolled window.
    S->RefreshPCMData(Quiet.data());
    Image = Picture();
    int32_t Where = -1;
    for (int32_t X = 0; X < 60; ++X)
      if (Top(Image, X)) Where = X;
    ASSERT_GE(Where, 0);
    for (int32_t Step = 1; Step <= 3; ++Step) {
      S->RefreshPCMData(Quiet.data());
      Image = Picture();
      EXPECT_TRUE(Top(Image, Where - Step)) << "after " << Step;
      EXPECT_FALSE(Top(Image, Where - Step + 1)) << "after " << Step;
    }
    S->Free();
  }
}

TEST_F(MMOscopeTest, ScrollingScopesRestartTogether) {
  TMMOscope* A = Make(60, 40);
  TMMOscope* B = Make(60, 40);
  B->SetTop(50);
  std::vector<uint8_t> Quiet(128, 128);
  A->SetScroll(true);
  B->SetScroll(true);
  Picture();
  for (int32_t I = 0; I < 20; ++I) {
    A->RefreshPCMData(Quiet.data());
    B->RefreshPCMData(Quiet.data());
  }
  ASSERT_GT(A->BarColumn(), 15);
  ASSERT_GT(B->BarColumn(), 15);
  A->Repaint();
  EXPECT_EQ(A->BarColumn(), 1);
  B->RefreshPCMData(Quiet.data());
  EXPECT_EQ(B->BarColumn(), 1) << "restarted by the other's repaint";
  A->Free();
  B->Free();
}

TEST_F(MMOscopeTest, TheReadoutShowsTimeAndVolts) {
  TMMOscope* S = Make(200, 100);
  WAVEFORMATEX F = Format(16, 1, 8000);
  S->SetPCMWaveFormat(&F);
  auto B = Block(16, 1, 200, {{20000, 1.0 / 40}});
  S->RefreshPCMData(B.data());
  const auto Before = Picture();
  EXPECT_EQ(S->InfoText(99, 0), "12.5 ms 1.00 V");
  EXPECT_EQ(S->InfoText(0, 75), " 0.1 ms -0.52 V");
  for (TPoint P : {TPoint{30, 20}, TPoint{195, 95}}) {
    S->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At(P.x, P.y));
    ASSERT_TRUE(S->InfoMode());
    S->RefreshPCMData(Noise(S->BufferBytes(), 2).data());
    const std::string Text = S->InfoText(P.x, P.y);
    TBitmap Probe;
    Probe.Canvas()->Font()->SetName("MS Sans Serif");
    Probe.Canvas()->Font()->SetSize(8);
    const TRect Box = PlaceReadoutBox(P.x, P.y, Probe.Canvas()->TextWidth(Text), Probe.Canvas()->TextHeight(Text),
                                      S->Columns(), S->Rows());
    EXPECT_LE(Box.right, S->Columns());
    EXPECT_LE(Box.bottom, S->Rows());
    const std::string Diff = TextDiffers(Picture(), TPoint{0, 0}, Box, clWhite, [&](TCanvas* C) {
      C->Font()->SetName("MS Sans Serif");
      C->Font()->SetSize(8);
      C->Font()->SetColor(clInfoText);
      DrawReadoutBox(C, Box, Text);
    });
    EXPECT_EQ(Diff, "");
    S->Perform(WM_LBUTTONUP, 0, At(P.x, P.y));
    EXPECT_FALSE(S->InfoMode());
    const auto After = Picture();
    for (int32_t Y = 0; Y < 100; ++Y)
      for (int32_t X = 0; X < 200; ++X) {
        ASSERT_EQ(After.At(X, Y), Before.At(X, Y)) << X << "," << Y;
      }
  }
  S->Free();
}

TEST_F(MMOscopeTest, TheRightButtonSelectsColumns) {
  TMMOscope* S = Make(100, 40);
  S->SetUseSelection(true);
  struct TEnds {
    std::vector<std::pair<int32_t, int32_t>> Ends;
    void End(TObject*, int32_t A, int32_t B) { Ends.push_back({A, B}); }
  } E;
  S->OnSelectEnd = TMMOscopeSelect(&E, &TEnds::End);
  // A click without a move leaves nothing.
  S->Perform(WM_RBUTTONDOWN, MK_RBUTTON, At(30, 10));
  S->Perform(WM_RBUTTONUP, 0, At(30, 10));
  ASSERT_EQ(E.Ends.size(), 1u);
  EXPECT_EQ(E.Ends[0], std::make_pair(-1, -1));
  EXPECT_EQ(S->SelStart(), -1);
  // A drag from 20 to 50.
  S->Perform(WM_RBUTTONDOWN, MK_RBUTTON, At(20, 10));
  S->Perform(WM_MOUSEMOVE, MK_RBUTTON, At(50, 10));
  S->Perform(WM_RBUTTONUP, 0, At(50, 10));
  EXPECT_EQ(S->SelStart(), 20);
  EXPECT_EQ(S->SelEnd(), 50);
  // Moving it right stops with its end at Columns - 1.
  S->Perform(WM_RBUTTONDOWN, MK_RBUTTON, At(35, 10));
  S->Perform(WM_MOUSEMOVE, MK_RBUTTON, At(300, 10));
  S->Perform(WM_RBUTTONUP, 0, At(300, 10));
  EXPECT_EQ(S->SelEnd(), 99);
  EXPECT_EQ(S->SelEnd() - S->SelStart(), 30);
  // The end edge follows the mouse; reversing swaps the range.
  S->Perform(WM_RBUTTONDOWN, MK_RBUTTON, At(99, 10));
  S->Perform(WM_MOUSEMOVE, MK_RBUTTON, At(10, 10));
  S->Perform(WM_RBUTTONUP, 0, At(10, 10));
  EXPECT_EQ(S->SelStart(), 10);
  EXPECT_EQ(S->SelEnd(), 69);
  // Locked: no drag.
  S->SetLocked(true);
  S->Perform(WM_RBUTTONDOWN, MK_RBUTTON, At(80, 10));
  S->Perform(WM_RBUTTONUP, 0, At(80, 10));
  EXPECT_EQ(S->SelStart(), 10);
  S->Free();
}

}  // namespace
