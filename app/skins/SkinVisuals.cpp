#include "SkinVisuals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "skins/Skins.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "win/Windows.h"

namespace {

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

int32_t SpotColorEntry(int32_t Step) { return 17 - std::clamp(Step, 0, 15); }

uint32_t VisColorValue(int32_t Entry) { return VisColors[std::clamp(Entry, 0, VisColorCount - 1)].Color & 0xFFFFFF; }

int32_t VisibleStep(int32_t Step) {
  if (VisColorValue(SpotColorEntry(Step)) == VisColorValue(0)) Step = std::min(Step + 1, 15);
  return Step;
}

void DrawLevelBarHoriz(TMMDIBCanvas* DIB, const TRect& Rect, int32_t SpotWidth, int32_t SpotSpace, int32_t BarHeight,
                       int32_t CanvasWidth, int32_t Lit, int32_t Peak, int32_t NumPeaks) {
  TRect S{Rect.left, Rect.top, Rect.left + SpotWidth, BarHeight};
  if (Peak > 0 && Lit >= Peak) --Lit;
  int32_t Step = 0;
  for (int32_t I = 0; I < Lit; ++I) {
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

void DrawLevelBarVert(TMMDIBCanvas* DIB, const TRect& Rect, int32_t SpotWidth, int32_t SpotSpace,
                      int32_t CanvasHeight, int32_t Lit, int32_t Peak, int32_t NumPeaks) {
  TRect S{Rect.left, Rect.bottom - SpotWidth, Rect.right, Rect.bottom};
  const int32_t M = (Rect.bottom - Rect.top) / 2 + 1;
  const int32_t K = CanvasHeight <= 23 ? 7 : CanvasHeight < 100 ? 13 : 16;
  if (Peak > 0 && Lit >= Peak) --Lit;
  int32_t Step = 0;
  for (int32_t I = 0; I < Lit; ++I) {
    Step = I < M - K ? 4 : std::min(Step + 1, 15);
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
    if (P < 0 || Top + SpotWidth <= 0 || Top >= Height) continue;
    DIB->DIBFillRect(TRect{0, Top, Width, Top + SpotWidth});
  }
}

void DrawSpectrumBar(TMMDIBCanvas* DIB, TRect& BarRect, const TRect& Rect, int32_t BarMode, int32_t SpotHeight,
                     int32_t NumPeaks, int32_t Spots, int32_t Peak) {
  const int32_t W = BarMode;
  if (Rect.left == 0) {
    BarRect.left = 0;
    BarRect.right = W;
  }
  BarRect.bottom = Rect.bottom;
  BarRect.top = BarRect.bottom - SpotHeight;
  const int32_t N = std::min(Spots, 16 - NumPeaks);
  for (int32_t I = 0; I < N; ++I) {
    Fill(DIB, BarRect, SpotColorEntry(I));
    --BarRect.top;
    --BarRect.bottom;
  }
  if (NumPeaks > 0) {
    DIB->SetDrawColor(TColor(VisColorValue(PeakEntry)));
    DIB->DIBHLine(Rect.left, Rect.right, Rect.bottom - Peak);
  }
  const int32_t Step = W + (W > 1 ? 1 : 0);
  BarRect.left += Step;
  BarRect.right += Step;
}

void SpectrumXScale(int32_t Width, int32_t Space, int32_t BarMode, int32_t FFTLength, int32_t SampleRate, int32_t* X1,
                    int32_t* X2) {
  const int32_t W = std::max(BarMode, 1);
  const int32_t N = std::min((Width + 1) / std::max(Space + W, 1), Width);
  if (N <= 0 || FFTLength < 2 || SampleRate <= 0) return;
  const int32_t Half = FFTLength / 2;
  std::vector<double> F(static_cast<size_t>(N)), B(static_cast<size_t>(N), 0.0);
  for (int32_t I = 0; I < N; ++I) F[size_t(I)] = std::pow(20000.0, double(2 * I + 1) / (2.0 * N));
  for (int32_t I = 1; I < N; ++I) B[size_t(I)] = std::sqrt(F[size_t(I) - 1] * F[size_t(I)]);
  std::vector<int32_t> A(static_cast<size_t>(N), 0), X(A), E(A);
  int32_t J = 0;
  for (int32_t K = 1; K < N; ++K) {
    const double Freq = std::pow(Half, double(K) / (N + 10)) * SampleRate / FFTLength;
    while (Freq > B[size_t(J)] && J < N - 1) ++J;
    J = std::max(J - 1, 0);
    A[size_t(K)] = std::clamp(int32_t(std::lround(B[size_t(J)] * FFTLength / SampleRate)), 0, Half - 1);
  }
  int32_t Bump = 0;
  for (int32_t K = 1; K < N; ++K) {
    X[size_t(K)] = A[size_t(K)] + Bump;
    if (X[size_t(K)] <= X[size_t(K) - 1]) {
      ++X[size_t(K)];
      ++Bump;
    }
  }
  for (int32_t K = 0; K < N - 1; ++K) E[size_t(K)] = X[size_t(K) + 1];
  E[size_t(N) - 1] = X[size_t(N) - 1] == Half - 1 ? A[size_t(N) - 1] : Half - 1;
  for (int32_t I = 0; I < N; ++I)
    for (int32_t C = I * W; C < I * W + W && C < Width; ++C) {
      X1[C] = X[size_t(I)];
      X2[C] = E[size_t(I)];
    }
}

void DrawOscopeLine(TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Samples) {
  const int32_t H = Rect.bottom - Rect.top;
  const int32_t Mid = H / 2;
  for (int32_t X = 0; X < Rect.right; ++X) {
    const int32_t Y = std::clamp(int32_t(2 * int64_t(Samples[X]) * H / 65535), -6, 6);
    const int32_t Step = (std::abs(Y) + 1) / 2;
    DIB->DIBSetPixel(X, Mid - Y, DIB->NearestColor(TColor(VisColorValue(OscopeEntry + Step))));
  }
}

void DrawPreloadBar(TMMDIBCanvas* DIB, const TRect& Rect, int32_t CanvasWidth, int32_t SpotWidth, int32_t Spots) {
  TRect S{0, Rect.bottom - SpotWidth, CanvasWidth, Rect.bottom};
  for (int32_t I = 0; I < Spots; ++I) {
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
  auto Band = [&](int32_t B) { return B < 0 || B >= Bands ? 0.0 : V[size_t(B)]; };
  const double Segment = double(Width) / (Bands - 1);
  for (int32_t X = 0; X <= Width; ++X) {
    const double P = X / Segment;
    const int32_t E = int32_t(P);
    const double T = P - E;
    const double P0 = Band(E - 1), P1 = Band(E), P2 = Band(E + 1), P3 = Band(E + 2);
    const double Curve = ((2 * P1) + (-P0 + P2) * T + (2 * P0 - 5 * P1 + 4 * P2 - P3) * T * T +
                          (-P0 + 3 * P1 - 3 * P2 + P3) * T * T * T) /
                         2;
    const int32_t C = int32_t(Curve);
    const int32_t Y = std::clamp(Mid + C, 0, Height - 1);
    int32_t Step = std::clamp(int32_t(std::lround((Mid - C) / (Height / 15.0))), 0, 15);
    Step = VisibleStep(Step);
    DIB->SetDrawColor(TColor(VisColorValue(SpotColorEntry(Step))));
    if (X == 0)
      DIB->DIBMoveTo(0, Y);
    else
      DIB->DIBLineTo(X, Y);
  }
}
