/*
 * Draws spots, bars, curves and pixels onto a DIB canvas and works out which FFT bins each
 * spectrum column covers. Colours are looked up in the shared VisColors table at each drawing, so
 * a newly loaded scheme shows the next time a routine runs. A spot's step from 0 to 15 becomes a
 * table entry through SpotColorEntry, and the level bars and the equaliser curve first pass it
 * through VisibleStep. Only the spectrum bars carry state from call to call, in the caller's
 * BarRect, so they have to be drawn from left to right.
 */
#include "SkinVisuals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rtl/SysUtils.h"
#include "skins/Skins.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "win/Windows.h"

namespace {

// Spots use entries 17 down to 2 and the oscilloscope 18 to 21, so the peak colour at 23 overlaps
// neither.
constexpr int32_t PeakEntry = 23;
constexpr int32_t OscopeEntry = 18;

void Fill(TMMDIBCanvas* DIB, const TRect& R, int32_t Entry) {
  DIB->SetDrawColor(TColor(VisColorValue(Entry)));
  DIB->DIBFillRect(R);
}

}  // namespace

void CopySkinBlock(TMMBitmapList* List, int32_t Index, TMMDIBCanvas* DIB, int32_t X, int32_t Y, int32_t W, int32_t H,
                   int32_t XSrc, int32_t YSrc) {
  if (!List || Index < 0 || Index >= List->GetCount()) return;
  TBitmap* B = List->GetBitmap(Index);
  if (!B) return;
  B->Canvas()->Lock();
  BitBlt(DIB->Handle(), X, Y, W, H, B->Canvas()->Handle(), XSrc, YSrc, SRCCOPY);
  B->Canvas()->Unlock();
}

// The table runs against the steps: step 0 gives entry 17, step 4 entry 13 and step 15 entry 2.
int32_t SpotColorEntry(int32_t Step) { return 17 - std::clamp(Step, 0, 15); }

// The mask drops the top byte, so comparisons such as the one in VisibleStep see red, green and
// blue alone.
uint32_t VisColorValue(int32_t Entry) { return VisColors[std::clamp(Entry, 0, VisColorCount - 1)].Color & 0xFFFFFF; }

int32_t VisibleStep(int32_t Step) {
  if (VisColorValue(SpotColorEntry(Step)) == VisColorValue(0)) Step = std::min(Step + 1, 15);
  return Step;
}

void DrawLevelBarHoriz(TMMDIBCanvas* DIB, const TRect& Rect, int32_t SpotWidth, int32_t SpotSpace, int32_t BarHeight,
                       int32_t CanvasWidth, int32_t Lit, int32_t Peak, int32_t NumPeaks) {
  // BarHeight is used as the bottom coordinate and is not added to Rect.top.
  TRect S{Rect.left, Rect.top, Rect.left + SpotWidth, BarHeight};
  // Lit and Peak count spots from 1. With both at 10, nine spots are lit and the tenth place goes
  // to the peak colour below.
  if (Peak > 0 && Lit >= Peak) --Lit;
  int32_t Step = 0;
  for (int32_t I = 0; I < Lit; ++I) {
    // The threshold counts spots, not pixels. With CanvasWidth 60 it is 17: spots 0 to 16 keep
    // step 4, spot 17 takes step 5, and spot 27 reaches 15 if VisibleStep skips nothing.
    Step = I < CanvasWidth / 2 - 13 ? 4 : std::min(Step + 1, 15);
    Step = VisibleStep(Step);
    Fill(DIB, S, SpotColorEntry(Step));
    S.left += SpotWidth + SpotSpace;
    S.right += SpotWidth + SpotSpace;
  }
  if (NumPeaks > 0 && Peak > Lit) {
    S.left = Rect.left + (Peak - 1) * (SpotWidth + SpotSpace);
    S.right = S.left + SpotWidth;
    Fill(DIB, S, PeakEntry);
  }
}

void DrawLevelBarVert(TMMDIBCanvas* DIB, const TRect& Rect, int32_t SpotWidth, int32_t SpotSpace, int32_t CanvasHeight,
                      int32_t Lit, int32_t Peak, int32_t NumPeaks) {
  TRect S{Rect.left, Rect.bottom - SpotWidth, Rect.right, Rect.bottom};
  const int32_t M = (Rect.bottom - Rect.top) / 2 + 1;
  // K sets how far below the middle the colours begin to change. For a Rect and canvas 100 high, M
  // is 51 and K 16, so spots 0 to 34 stay at step 4.
  const int32_t K = CanvasHeight <= 23 ? 7 : CanvasHeight < 100 ? 13 : 16;
  if (Peak > 0 && Lit >= Peak) --Lit;
  int32_t Step = 0;
  for (int32_t I = 0; I < Lit; ++I) {
    Step = I < M - K ? 4 : std::min(Step + 1, 15);
    // The result is kept in Step, so after a skipped colour the next spot goes on from the
    // replacement and does not repeat it.
    Step = VisibleStep(Step);
    Fill(DIB, S, SpotColorEntry(Step));
    S.top -= SpotWidth + SpotSpace;
    S.bottom -= SpotWidth + SpotSpace;
  }
  if (NumPeaks > 0 && Peak > Lit) {
    S.bottom = Rect.bottom - (Peak - 1) * (SpotWidth + SpotSpace);
    S.top = S.bottom - SpotWidth;
    Fill(DIB, S, PeakEntry);
  }
}

void DrawSpots(TMMDIBCanvas* DIB, int32_t Width, int32_t Height, int32_t SpotWidth, int32_t SpotSpace, bool FromTop,
               const std::vector<int32_t>& Positions, uint32_t Color) {
  const int32_t Step = SpotWidth + SpotSpace;
  if (SpotWidth <= 0 || Step <= 0) return;
  DIB->SetDrawColor(TColor(Color));
  for (int32_t P : Positions) {
    const int32_t Top = FromTop ? P * Step : Height - SpotWidth - P * Step;
    // Spots partly on the canvas are still drawn. With Height 20, SpotWidth 2 and SpotSpace 1,
    // position 6 has its top at 0 and position 7 at -3, which is left out.
    if (P < 0 || Top + SpotWidth <= 0 || Top >= Height) continue;
    DIB->DIBFillRect(TRect{0, Top, Width, Top + SpotWidth});
  }
}

int32_t SpectrumBarPitch(int32_t BarWidth) { return BarWidth > 1 ? BarWidth + 1 : 1; }

void DrawSpectrumBar(TMMDIBCanvas* DIB, TRect& BarRect, const TRect& Rect, int32_t BarWidth, int32_t SpotHeight,
                     int32_t NumPeaks, int32_t Spots, int32_t Peak, int32_t Rows) {
  const int32_t W = std::max(BarWidth, 1);
  // Only a bar at column 0 sets the horizontal place; later bars rely on the step to the right
  // made at the end of the previous call.
  if (Rect.left == 0) {
    BarRect.left = 0;
    BarRect.right = W;
  }
  BarRect.bottom = Rect.bottom;
  BarRect.top = BarRect.bottom - SpotHeight;
  // More rows than the sixteen colour steps stretch the steps over them.
  Rows = std::max<int32_t>(Rows, 16);
  // NumPeaks rows at the top are kept free of spots.
  const int32_t N = std::min(Spots, Rows - NumPeaks);
  for (int32_t I = 0; I < N; ++I) {
    // With 32 rows each step covers two of them: rows 0 and 1 take step 0, rows 30 and 31 step 15.
    Fill(DIB, BarRect, SpotColorEntry(I * 16 / Rows));
    --BarRect.top;
    --BarRect.bottom;
  }
  // The band's columns take in the gap after its bar: the peak line lies across the bar.
  if (NumPeaks > 0) {
    DIB->SetDrawColor(TColor(VisColorValue(PeakEntry)));
    DIB->DIBHLine(Rect.left, std::min(Rect.right, Rect.left + W), Rect.bottom - Peak);
  }
  // This runs even when no spot was drawn, or a silent band would shift the bars after it.
  const int32_t Step = SpectrumBarPitch(W);
  BarRect.left += Step;
  BarRect.right += Step;
}

void SpectrumBandScale(int32_t Width, int32_t BarWidth, int32_t FFTLength, int32_t SampleRate, int32_t* X1,
                       int32_t* X2) {
  const int32_t Pitch = SpectrumBarPitch(BarWidth);
  // The last bar needs no gap, hence the added column: Width 11 with bars of 3 and a pitch of 4
  // gives 12 / 4 = 3 bands. The cap matters at pitch 1, where the sum would give one band too
  // many.
  const int32_t N = std::min((Width + 1) / Pitch, Width);
  // Fewer than one band reads nothing (the band table needs S[N - 1]).
  if (N < 1 || FFTLength < 2 || SampleRate < 1) return;
  const int32_t Last = FFTLength / 2 - 1;
  std::vector<double> F(static_cast<size_t>(N)), Edge(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) F[size_t(I)] = std::pow(20000.0, (2.0 * I + 1) / (2.0 * N));
  Edge[0] = 0;
  // The geometric mean of two neighbouring centres is 20000^(I/N); for four bands Edge[2] is about
  // 141 Hz.
  for (int32_t I = 1; I < N; ++I) Edge[size_t(I)] = std::sqrt(F[size_t(I)] * F[size_t(I) - 1]);
  std::vector<int32_t> X(static_cast<size_t>(N) + 1, 0), S(static_cast<size_t>(N) + 1, 0);
  int32_t J = 0;
  for (int32_t K = 1; K < N; ++K) {
    const double M = std::pow(FFTLength / 2.0, double(K) / (N + 10)) * SampleRate / FFTLength;
    while (M > Edge[size_t(J)] && J < N - 1) ++J;
    // J steps back to an edge below M. It is not reset for the next K, which works because M grows
    // with K.
    J = std::max(J - 1, 0);
    // Turns the edge from Hz into a bin: 1000 Hz with 1024 points at 44100 Hz is 23.2, so bin 23.
    X[size_t(K)] = int32_t(std::clamp<int64_t>(Round(Edge[size_t(J)] * FFTLength / SampleRate), 0, Last));
  }
  // Low bands often share a bin, so each collision pushes this start and all later ones up by one.
  // Starts 0, 0, 0, 1, 2 become 0, 1, 2, 3, 4.
  int32_t Shift = 0;
  for (int32_t K = 1; K < N; ++K) {
    S[size_t(K)] = X[size_t(K)] + Shift;
    if (S[size_t(K)] <= S[size_t(K) - 1]) {
      ++Shift;
      ++S[size_t(K)];
    }
  }
  S[size_t(N)] = Last;
  for (int32_t K = 0; K < N; ++K) {
    int32_t End = S[size_t(K) + 1];
    if (K == N - 1 && S[size_t(K)] == Last) End = X[size_t(K)];
    // Many narrow bands push the starts past the last bin: they stay on it.
    const int32_t First = std::min(S[size_t(K)], Last);
    // After the shifts the closing S[N] can lie below the last start; the clamp keeps the end from
    // falling before the first bin.
    End = std::clamp(End, First, Last);
    for (int32_t C = K * Pitch; C < std::min((K + 1) * Pitch, Width); ++C) {
      X1[C] = First;
      X2[C] = End;
    }
  }
  // The columns right of the last bar start no band.
  for (int32_t C = N * Pitch; C < Width; ++C) {
    X1[C] = -1;
    X2[C] = 0;
  }
}

void DrawOscopeLine(TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Samples) {
  const int32_t H = Rect.bottom - Rect.top;
  const int32_t Mid = H / 2;
  for (int32_t X = 0; X < Rect.right; ++X) {
    // Samples must hold at least Rect.right values. With H 16, a sample of 8192 gives Y 4 and so
    // step 2, entry 20; louder samples stop at 6 rows from the middle.
    const int32_t Y = std::clamp(int32_t(2 * int64_t(Samples[X]) * H / 65535), -6, 6);
    const int32_t Step = (std::abs(Y) + 1) / 2;
    DIB->DIBSetPixel(X, Mid - Y, DIB->NearestColor(TColor(VisColorValue(OscopeEntry + Step))));
  }
}

void DrawPreloadBar(TMMDIBCanvas* DIB, const TRect& Rect, int32_t CanvasWidth, int32_t SpotWidth, int32_t Spots) {
  TRect S{0, Rect.bottom - SpotWidth, CanvasWidth, Rect.bottom};
  for (int32_t I = 0; I < Spots; ++I) {
    // Up to 16 spots take one step each. With 20, spots 0 to 3 alternate between steps 0 and 1,
    // and spots 4 to 19 run through 0 to 15.
    const int32_t Step = Spots <= 16 ? I : I < Spots - 16 ? (I & 1) : I - (Spots - 16);
    Fill(DIB, S, SpotColorEntry(Step));
    --S.top;
    --S.bottom;
  }
}

void DrawEQResponse(TMMDIBCanvas* DIB, int32_t Width, int32_t Height, const std::vector<double>& V) {
  const int32_t Mid = Height / 2;
  DIB->SetDrawColor(TColor(0x808080));
  DIB->DIBLine(0, Mid, Width, Mid);
  const int32_t Bands = int32_t(V.size());
  if (Bands < 2 || Height <= 0) return;
  // Neighbours beyond either end count as 0, which also covers the band after the last one when X
  // reaches Width.
  auto Band = [&](int32_t B) { return B < 0 || B >= Bands ? 0.0 : V[size_t(B)]; };
  const double Segment = double(Width) / (Bands - 1);
  for (int32_t X = 0; X <= Width; ++X) {
    // With Width 90 and ten bands a segment is 10 pixels, so X 25 lies halfway between bands 2 and
    // 3.
    const double P = X / Segment;
    const int32_t E = int32_t(P);
    const double T = P - E;
    const double P0 = Band(E - 1), P1 = Band(E), P2 = Band(E + 1), P3 = Band(E + 2);
    const double Curve = ((2 * P1) + (-P0 + P2) * T + (2 * P0 - 5 * P1 + 4 * P2 - P3) * T * T +
                          (-P0 + 3 * P1 - 3 * P2 + P3) * T * T * T) /
                         2;
    const int32_t C = int32_t(Curve);
    const int32_t Y = std::clamp(Mid + C, 0, Height - 1);
    // The colour follows the height above the bottom. With Height 30, C of -15 gives step 15, 0
    // gives 8 and 15 gives 0.
    int32_t Step = std::clamp(int32_t(std::lround((Mid - C) / (Height / 15.0))), 0, 15);
    Step = VisibleStep(Step);
    DIB->SetDrawColor(TColor(VisColorValue(SpotColorEntry(Step))));
    if (X == 0)
      DIB->DIBMoveTo(0, Y);
    else
      DIB->DIBLineTo(X, Y);
  }
}
