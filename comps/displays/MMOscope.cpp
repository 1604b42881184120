/*
 * Draws a block of PCM as a waveform, either one block across the whole picture or, in scroll
 * mode, one column per block behind a moving bar. Layout sizes the sample array and the drawing
 * bitmap from the control's bounds, and CalcBufferBytes derives from them how many bytes a block
 * must hold. RefreshPCMData reduces a block to 16-bit values in FData and passes DrawToDIB on for
 * direct painting, while Paint draws the margins and scales before calling it with Clear set.
 * Feeding and painting share FData, the bitmap and the scroll columns, so both hold the recursive
 * FLock.
 */
#include "MMOscope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MMDispUtl.h"
#include "core/MMWavFmt.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "visual/MMBmpUtl.h"
#include "wave/MMPCMSup.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMOscope, P) {
  P.Enum("Kind", &TMMOscope::Kind, &TMMOscope::SetKind,
         {"okDots", "okConLines", "okVertLines", "okMirLines", "okSpikes"}, "TMMOscopeKind")
      .Default(okDots);
  P.Enum("Effect", &TMMOscope::Effect, &TMMOscope::SetEffect, {"efNone", "efPeak", "efSplit"}, "TMMOscopeEffect")
      .Default(efNone);
  PublishPCMLayout(P);
  P.Integer("SampleRate", &TMMOscope::SampleRate, &TMMOscope::SetSampleRate).Default(11025);
  P.Integer("Steps", &TMMOscope::Steps, &TMMOscope::SetSteps).Default(1);
  P.Integer("Zoom", &TMMOscope::Zoom, &TMMOscope::SetZoom).Default(1);
  P.Integer("Gain", &TMMOscope::Gain, &TMMOscope::SetGain).Default(0);
  P.Integer("BarWidth", &TMMOscope::BarWidth, &TMMOscope::SetBarWidth).Default(5);
  P.Boolean("DrawMidLine", &TMMOscope::DrawMidLine, &TMMOscope::SetDrawMidLine).Default(false);
  P.Boolean("DrawAmpScale", &TMMOscope::DrawAmpScale, &TMMOscope::SetDrawAmpScale).Default(false);
  P.Boolean("DrawTimeScale", &TMMOscope::DrawTimeScale, &TMMOscope::SetDrawTimeScale).Default(false);
  P.Boolean("DrawGrid", &TMMOscope::DrawGrid, &TMMOscope::SetDrawGrid).Default(false);
  PublishReadoutSwitches(P, true);
  P.Boolean("LowPass", &TMMOscope::LowPass, &TMMOscope::SetLowPass).Default(false);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

namespace {

constexpr int32_t OscopeScaleSpacing = 10;  // font height and least label spacing

// The scrolling scopes, restarted together.
TMMRestartGroup& Scopes() {
  static TMMRestartGroup G;
  return G;
}

}  // namespace

TMMOscope::TMMOscope(TComponent* AOwner) : TMMDisplayControl(AOwner), FRestart(Scopes()) {
  SetColor(clBlack);
  SetCursor(crCross);
  FActiveLast = 194;
  SetBounds(Left(), Top(), 194, 90);
  if (!Designing()) FRestart.Join();
}

TMMOscope::~TMMOscope() = default;

// The constructor joins the restart group only outside design mode. A control that leaves design
// mode later joins here, and ClearData then replaces the preview wave with silence.
void TMMOscope::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  if (!Value) {
    FRestart.Join();
    TGuard G(FLock);
    ClearData();
  }
}

// --- layout ----------------------------------------------------------------------------

void TMMOscope::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TGuard G(FLock);
  const int32_t B = GetBevelExtent();
  // The minimum leaves two pixels inside the bevel. The amplitude scale adds two bitmaps of 32
  // pixels, giving 66, and the time scale adds one strip of 40, giving 42.
  AWidth = std::max(AWidth, 2 * B + (FDrawAmpScale ? 66 : 2));
  AHeight = std::max(AHeight, 2 * B + (FDrawTimeScale ? 42 : 2));
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  BevelChanged();
}

void TMMOscope::AdjustBounds() {
  const int32_t B = GetBevelExtent();
  const int32_t W = std::max(Width(), 2 * B + (FDrawAmpScale ? 66 : 2));
  const int32_t H = std::max(Height(), 2 * B + (FDrawTimeScale ? 42 : 2));
  // With the size already sufficient only the layout is refreshed. Otherwise SetBounds takes the
  // larger size and calls BevelChanged itself. The control grows for a scale but does not shrink
  // when the scale is turned off.
  if (W == Width() && H == Height()) {
    BevelChanged();
  } else {
    SetBounds(Left(), Top(), W, H);
  }
}

TRect TMMOscope::ScaleFreeRect() { return ClientLessScales(FDrawAmpScale, FDrawTimeScale); }

// The order matters: FColumns and FRows come first because the array, the bitmap, the effect
// limits, the block size and the divisions are all computed from them. FData must be resized
// before ClearData, which writes FColumns entries. A new layout discards the old samples, the
// active range and the selection.
void TMMOscope::Layout() {
  const int32_t B = GetBevelExtent();
  TRect R = ScaleFreeRect();
  FDrawRect = TRect{R.left + B, R.top + B, R.right - B, R.bottom - B};
  FColumns = std::max(FDrawRect.right - FDrawRect.left, 4);
  FRows = std::max(FDrawRect.bottom - FDrawRect.top, 4);
  FData.assign(size_t(FColumns) + 40, 0);
  ClearData();
  DIBCanvas()->SetBounds(0, 0, FColumns, FRows);
  CalcEffectLimits();
  CalcBufferBytes();
  FActiveFirst = 0;
  FActiveLast = FColumns;
  FSel.Clear();
  CalcAmpDivisions();
}

// In scroll mode a block is FFFTLength frames, whatever the width. Otherwise a positive zoom takes
// FZoom frames per column, and a negative one spreads a frame over 1 - FZoom columns. For 100
// columns of 8-bit mono, zoom 3 needs 300 bytes, while zoom -1 gives 100 / 2 = 50, plus 5 is 55,
// cut to a multiple of four: 52.
void TMMOscope::CalcBufferBytes() {
  const int32_t Frame = (FBitLength + 1) * (FMode + 1);
  if (FScroll) {
    FBufferBytes = Frame * FFFTLength;
    return;
  }
  const int32_t N = Frame * FColumns;
  if (FZoom > 0) {
    FBufferBytes = N * FZoom;
  } else {
    FBufferBytes = ((N / (1 - FZoom)) + 5) / 4 * 4;
  }
}

void TMMOscope::CalcAmpDivisions() {
  FAmpDivisions = 2;
  // The finest division that still leaves ten rows per step wins. With 90 rows, 90 / 10 is 9 and
  // fails, 90 / 8 is 11, so there are 8 divisions. Below 40 rows the count stays at 2.
  for (int32_t D : {10, 8, 6, 4})
    if (FRows / D >= 10) {
      FAmpDivisions = D;
      break;
    }
}

// The limits are in rows and follow FRows, so they must be recomputed after a change of size or
// effect. With 90 rows the peak effect gets 30 and 60, the split effect 0 and 45. Without an
// effect the old limits remain, and the drawing code tests FEffect before using them.
void TMMOscope::CalcEffectLimits() {
  if (FEffect == efPeak) {
    FEffectLow = FRows / 3;
    FEffectHigh = FRows - FRows / 3;
  } else if (FEffect == efSplit) {
    FEffectLow = 0;
    FEffectHigh = FRows / 2;
  }
}

void TMMOscope::ClearData() {
  if (Designing()) {
    // A decaying wave of eight periods as a preview.
    double A = 1.0;
    for (int32_t I = 0; I < FColumns; ++I) {
      FData[size_t(I)] =
          int16_t(Round(std::sin(2 * 3.14159265358979323846 * I / ((FColumns - 1) * 0.125)) * A * 30719));
      A -= 1.0 / FColumns;
    }
  } else {
    std::fill(FData.begin(), FData.end(), int16_t(0));
  }
  FActiveFirst = 0;
  FActiveLast = FColumns;
  FSel.Clear();
}

// --- data ------------------------------------------------------------------------------

void TMMOscope::SetPCMWaveFormat(const WAVEFORMATEX* Format) {
  // The format is checked before the lock is taken and before any setter runs, so a rejected
  // format leaves the scope as it was.
  if (!Format || !PcmIsValidFormat(Format)) throw EMMOscopeError(LoadLibStr(62));
  TGuard G(FLock);
  SetSampleRate(int32_t(Format->nSamplesPerSec));
  // The enums count from zero: 8 bits become 0 and 16 become 1, mono becomes 0 and stereo 1. That
  // is why the frame size is computed as (FBitLength + 1) * (FMode + 1).
  SetBitLength(TMMBits(Format->wBitsPerSample / 8 - 1));
  SetMode(TMMMode(Format->nChannels - 1));
}

void TMMOscope::GetPCMWaveFormat(WAVEFORMATEX* Format) const {
  PcmMakeFormat(Format, (FBitLength + 1) * 8, FMode + 1, FSampleRate);
}

// A frame's value on the 16-bit scale.
int32_t TMMOscope::Sample(const TMMPcmFrames& F, int32_t Frame) const {
  int32_t S;
  if (FMode == mMono) {
    S = F.At(Frame, 0);
  } else if (FChannel == chBoth) {
    S = F.Bits16 ? (F.At(Frame, 0) + F.At(Frame, 1)) / 2 : (F.At(Frame, 0) + F.At(Frame, 1)) >> 1;
  } else {
    S = F.At(Frame, FChannel == chRight ? 1 : 0);
  }
  // Eight-bit samples are unsigned with their centre at 128, so 0 becomes -32768, 128 becomes 0
  // and 255 becomes 32512.
  return F.Bits16 ? S : (S - 128) * 256;
}

// Data must hold FBufferBytes bytes, since no length is passed. A null block, or one that arrives
// while the scope is disabled, hidden or in info mode, is dropped and FData keeps its previous
// values.
void TMMOscope::RefreshPCMData(const void* Data) {
  TGuard G(FLock);
  if (!Enabled() || !Visible() || InfoMode() || !Data) return;
  const TMMPcmFrames F(Data, FBitLength, FMode);
  const int32_t Frame = (FBitLength + 1) * (FMode + 1);
  // Frames the block holds: the rounded byte counts of negative zooms may leave the last
  // column's frame outside it.
  const int32_t Frames = std::max(1, FBufferBytes / Frame);
  if (!FScroll) {
    int32_t P = 0;
    // Fill is the number of neighbouring columns that show the same frame. Zoom -2 gives 3, so
    // columns 0 to 2 take frame 0 and columns 3 to 5 frame 1. A positive zoom skips instead: with
    // 3, the columns take frames 0, 3, 6 and so on.
    const int32_t Fill = FZoom <= 0 ? 1 - FZoom : 1;
    for (int32_t I = 0; I < FColumns; ++I) {
      FData[size_t(I)] = int16_t(Sample(F, std::min(P, Frames - 1)));
      if (FZoom > 0) {
        P += FZoom;
      } else if ((I + 1) % Fill == 0) {
        ++P;
      }
    }
  } else {
    // The minimum and the maximum of each channel in the order they occur.
    auto Pair = [&](int32_t Ch, int32_t& First, int32_t& Second) {
      int32_t Min = INT32_MAX, Max = INT32_MIN, MinAt = 0, MaxAt = 0;
      for (int32_t I = 0; I < Frames; ++I) {
        const int32_t V = F.At(I, Ch);
        if (V < Min) {
          Min = V;
          MinAt = I;
        }
        if (V > Max) {
          Max = V;
          MaxAt = I;
        }
      }
      // Keeping the order of occurrence lets the connected-line kind join the columns in the
      // direction the signal moved. In a constant block both positions are 0 and both values are
      // equal.
      First = MaxAt < MinAt ? Max : Min;
      Second = MaxAt < MinAt ? Min : Max;
    };
    int32_t A, B;
    if (FMode == mMono || FChannel == chLeft) {
      Pair(0, A, B);
    } else if (FChannel == chRight) {
      Pair(1, A, B);
    } else {
      int32_t A1, B1;
      Pair(0, A, B);
      Pair(1, A1, B1);
      A = (A + A1) / 2;
      B = (B + B1) / 2;
    }
    if (!F.Bits16) {
      A = (A - 128) * 256;
      B = (B - 128) * 256;
    }
    FData[0] = int16_t(A);
    FData[1] = int16_t(B);
  }
  if (FLowPass) {
    int32_t Prev = 0;
    for (int32_t I = 0; I < FColumns; ++I) {
      const int32_t V = FData[size_t(I)];
      // Prev holds the unfiltered neighbour, so the smoothing reaches back just one value and does
      // not accumulate. The values 0, 4000, 4000 become 0, 3000, 4000.
      FData[size_t(I)] = int16_t((Prev + 3 * V) / 4);
      Prev = V;
    }
  }
  PaintDirect(false, TMMPaintDirectProc(this, &TMMOscope::DrawToDIB));
}

void TMMOscope::ResetData() {
  ResetWith([this] { ClearData(); });
}

// --- drawing ---------------------------------------------------------------------------

int32_t TMMOscope::HeightOf(int32_t V) const {
  const int64_t S = FKind == okSpikes ? std::abs(V) : V;
  return int32_t(((S * FGainFactor) / 8 + FAmpOffset) * FRows / FAmpRange);
}

void TMMOscope::DrawValueLine(TMMDIBCanvas* DIB, int32_t X, int32_t V, uint32_t Colour, bool Effects) {
  // One value of the line kinds as a vertical line in Colour, with the effect's parts.
  const int32_t Rows = FRows, Mid = FRows / 2;
  const bool Over = (FKind == okSpikes ? std::abs(V) : V) >= 32767;
  if (Over) PcmOverflow();
  const int32_t Y = HeightOf(V);
  if (Y > Rows) GainOverflow();
  const int32_t R = Rows - Y - 1;
  const uint32_t EF = FPixels[2];
  // The callers below pass the ends in either order, so they are sorted before drawing.
  auto Line = [&](int32_t A, int32_t B, uint32_t C) {
    DIB->SetDrawIndex(C);
    DIB->DIBVLine(X, std::min(A, B), std::max(A, B));
  };
  switch (FKind) {
    case okVertLines:
      Line(R, Mid, Effects && FEffect == efSplit && R < FEffectHigh ? EF : Colour);
      // The peak effect repaints the outer five rows of a line that reaches beyond a limit. It
      // comes after the full line because it draws over it.
      if (Effects && FEffect == efPeak) {
        if (R < FEffectLow) Line(R + 5, R, EF);
        if (R > FEffectHigh) Line(R - 5, R, EF);
      }
      break;
    case okMirLines:
      if (Effects && FEffect == efSplit) {
        // The mirrored line runs between Y and its reflection Rows - Y - 1. With 90 rows a height
        // of 60 spans rows 29 to 60, and the split effect colours the part above the middle row 45
        // differently.
        Line(std::min(Y, Rows - Y - 1), Mid, EF);
        Line(Mid, std::max(Y, Rows - Y - 1), Colour);
      } else {
        Line(Y, Rows - Y - 1, Colour);
      }
      if (Effects && FEffect == efPeak) {
        if (Y < FEffectLow) {
          Line(Y + 5, Y, EF);
          Line(Rows - Y - 6, Rows - Y - 1, EF);
        }
        if (Y > FEffectHigh) {
          Line(Y - 5, Y, EF);
          Line(Rows - Y + 4, Rows - Y - 1, EF);
        }
      }
      break;
    case okSpikes:
      if (Effects && FEffect == efSplit && Y > FEffectHigh) {
        Line(R, Mid, EF);
        Line(Mid, Rows, Colour);
      } else {
        Line(R, Rows, Colour);
      }
      // R counts from the top and FEffectLow is a third of the rows, so with 90 rows the test R <
      // 60 selects spikes higher than 29 rows.
      if (Effects && FEffect == efPeak && R < 2 * FEffectLow) Line(R + 5, R, EF);
      break;
    default: break;
  }
}

// Paints the two middle rows across the full width, so the centre stays visible where the signal
// is silent or FSteps leaves columns out. The columns are drawn over it afterwards.
void TMMOscope::DrawBand(TMMDIBCanvas* DIB) {
  const int32_t Mid = FRows / 2;
  const uint32_t FG = FPixels[0], IN = FPixels[1], EF = FPixels[2];
  for (int32_t Row : {Mid, Mid - 1}) {
    DIB->SetDrawIndex(IN);
    DIB->DIBHLine(0, FActiveFirst, Row);
    uint32_t Active = FG;
    if (FEffect == efSplit && Row == Mid - 1) Active = EF;
    DIB->SetDrawIndex(Active);
    DIB->DIBHLine(FActiveFirst, FActiveLast + 1, Row);
    DIB->SetDrawIndex(IN);
    DIB->DIBHLine(FActiveLast + 1, FColumns, Row);
  }
}

void TMMOscope::DrawKind(TMMDIBCanvas* DIB) {
  const int32_t Rows = FRows;
  const bool Effect = FEffect != efNone;
  auto ColourOf = [&](int32_t X) { return X >= FActiveFirst && X <= FActiveLast ? FPixels[0] : FPixels[1]; };
  auto Mapped = [&](int32_t V, int32_t& Y) {
    if (V >= 32767) PcmOverflow();
    Y = HeightOf(V);
    if (Y > Rows) GainOverflow();
    return Rows - Y - 1;
  };
  switch (FKind) {
    case okDots:
      for (int32_t X = 0; X < FColumns; X += FSteps) {
        int32_t Y;
        const int32_t R = Mapped(FData[size_t(X)], Y);
        uint32_t C = ColourOf(X);
        if (Effect && C == FPixels[0] && (Y < FEffectLow || Y > FEffectHigh)) C = FPixels[2];
        DIB->DIBSetPixel(X, R, C);
      }
      break;
    case okConLines: {
      int32_t Y;
      int32_t R = Mapped(FData[0], Y);
      DIB->DIBMoveTo(0, R);
      int32_t X = FSteps;
      for (; X < FColumns; X += FSteps) {
        R = Mapped(FData[size_t(X)], Y);
        // A segment is coloured by its right end. The column at FActiveFirst itself is excluded
        // because the segment ending there starts outside the active range.
        uint32_t C = X > FActiveFirst && X <= FActiveLast ? FPixels[0] : FPixels[1];
        if (Effect && C == FPixels[0] && (Y < FEffectLow || Y > FEffectHigh)) C = FPixels[2];
        DIB->SetDrawIndex(C);
        DIB->DIBLineTo(X, R);
      }
      // X has now passed the last column, so this carries the trace level to the right edge. With
      // 194 columns and steps of 5 the last sample is at 190 and the line runs on to 195.
      DIB->DIBLineTo(X, R);
      break;
    }
    case okVertLines:
    case okMirLines: DrawBand(DIB); [[fallthrough]];
    case okSpikes:
      for (int32_t X = 0; X < FColumns; X += FSteps) {
        const uint32_t C = ColourOf(X);
        DrawValueLine(DIB, X, FData[size_t(X)], C, C == FPixels[0]);
      }
      break;
  }
}

// Draws the one column at FWriteColumn from the pair RefreshPCMData left in FData[0] and FData[1].
// The column is first cleared to the background colour, because after a shift it still holds older
// picture content.
void TMMOscope::DrawScrollColumn(TMMDIBCanvas* DIB) {
  const int32_t X = FWriteColumn, Rows = FRows;
  DIB->SetDrawColor(Color());
  DIB->DIBVLine(X, 0, Rows);
  const int32_t V0 = FData[0], V1 = FData[1];
  const uint32_t FG = FPixels[0];
  const bool Effect = FEffect != efNone;
  // The value of greater magnitude (the first on a tie).
  const int32_t Larger = std::abs(V1) > std::abs(V0) ? V1 : V0;
  switch (FKind) {
    case okDots:
    case okConLines:
      for (int32_t V : {V0, V1}) {
        if (V >= 32767) PcmOverflow();
        const int32_t Y = HeightOf(V);
        if (Y > Rows) GainOverflow();
        const int32_t R = Rows - Y - 1;
        const uint32_t C = Effect && (Y < FEffectLow || Y > FEffectHigh) ? FPixels[2] : FG;
        if (FKind == okDots) {
          DIB->DIBSetPixel(X, R, C);
        } else {
          DIB->SetDrawIndex(C);
          DIB->DIBLine(FLastPoint.x, FLastPoint.y, X, R);
          FLastPoint = TPoint{X, R};
        }
      }
      break;
    default:
      // The split effect colours the two halves separately, so both extremes are drawn. The
      // mirrored kind is symmetric and needs only the larger magnitude, as do the other effects.
      if (FEffect == efSplit && FKind != okMirLines) {
        DrawValueLine(DIB, X, V0, FG, true);
        DrawValueLine(DIB, X, V1, FG, true);
      } else {
        DrawValueLine(DIB, X, Larger, FG, true);
      }
      break;
  }
}

void TMMOscope::DrawGridLines(TMMDIBCanvas* DIB) {
  if (!FDrawGrid) return;
  DIB->SetDrawColor(FColors[6]);
  const float Q = float(32768.0 / FRows);
  for (int32_t C = 0; C <= FAmpDivisions; ++C)
    DIB->DIBHLineDotted(0, FColumns, FRows - int32_t(std::trunc(C * 32760.0L / FAmpDivisions / Q)) - 1, 1);
  const int32_t P = TimeDivisions();
  for (int32_t I = 0; I <= P; ++I) DIB->DIBVLineDotted(I * (FColumns - 1) / P, 0, FRows, 1);
}

void TMMOscope::DrawBar() {
  DrawScrollBar(FCanvas, DIBCanvas(), FAccelerate, FBarWidth, FWriteColumn, FBarColumn, FDrawRect, FRows, FAmpDivisions,
                GetBevelExtent(), FColors[7], FColors[8]);
}

// Clear forces a scrolling scope to start again from the left; a pending restart from the group
// does the same. A scope that is not scrolling is redrawn completely on each call. A handler in
// OnDrawLine replaces the background, scales' grid, trace and selection drawing altogether.
void TMMOscope::DrawToDIB(bool Clear) {
  if (FComponentState.Contains(csLoading) || FData.empty()) return;
  TMMDIBCanvas* DIB = DIBCanvas();
  DrawOnDIB(DIB, [&] {
    for (int32_t I = 0; I < 3; ++I) FPixels[I] = DIB->NearestColor(FColors[I]);
    if (OnDrawLine) {
      OnDrawLine(this, DIB, TRect{0, 0, FColumns, FRows}, FData.data());
      DIB->BlitTo(FCanvas->Handle(), FDrawRect, 0, 0);
    } else {
      const bool Restart = FRestart.Pending.load();
      if (!FScroll || Clear || Restart) {
        DrawBackGround();
        // The bar starts at column 0 and the trace FBarWidth columns behind it. With a width of 5
        // the first five blocks fall on columns -5 to -1, and the sixth is the first inside the
        // picture.
        FWriteColumn = -FBarWidth;
        FBarColumn = 0;
        FLastPoint = TPoint{0, FRows / 2};
        // Only the scope that starts the restart passes it on. Without the Restart test, scopes
        // that were asked to restart would keep asking each other.
        if (!Restart && FScroll) FRestart.RestartOthers();
      }
      if (!Enabled()) {
        DIB->SetDrawColor(FColors[3]);
        DIB->DIBHLine(5, FColumns - 5, FRows / 2);
      } else {
        if (!FScroll) {
          DrawSelection(DIB, true, false, FColors[10]);
          if (FDrawMidLine) {
            DIB->SetDrawColor(FColors[3]);
            DIB->DIBHLineDashed(0, FColumns, FRows / 2);
          }
          DrawGridLines(DIB);
        }
        if (FScroll) {
          DrawScrollColumn(DIB);
        } else {
          DrawKind(DIB);
        }
      }
      if (!FScroll) {
        // The selection is drawn in two passes, one before the trace and this one after it. The
        // locator comes last so that the trace does not cover it.
        DrawSelection(DIB, false, false, FColors[11]);
        DIB->SetDrawColor(FColors[12]);
        DIB->DIBVLine(FSel.Locator, 0, FRows);
        DIB->BlitTo(FCanvas->Handle(), FDrawRect, 0, 0);
      } else {
        if (Clear || Restart || !FAccelerate) {
          if (FBarColumn < FColumns) DrawBar();
          DIB->BlitTo(FCanvas->Handle(), FDrawRect, 0, 0);
          FRestart.Pending = false;
        } else if (FWriteColumn >= 0) {
          // Accelerated scrolling copies just the new column to the screen. After a clear, a
          // restart or without acceleration the whole bitmap is copied instead.
          BlitDIBColumn(DIB, FCanvas->Handle(), FDrawRect, FWriteColumn);
        }
        if (FBarColumn < FColumns) {
          if (FAccelerate) DrawBar();
          ++FWriteColumn;
          ++FBarColumn;
        } else {
          // Once the bar has passed the right edge both columns stop advancing and the picture
          // moves instead. With 194 columns and a bar of 5, each new block is then written at
          // column 189.
          ShiftPictureLeft(DIB, FAccelerate, FBarWidth, FColumns, FRows);
        }
      }
    }
  });
  // This runs after the drawing block has finished, but Paint still holds FLock. The lock is
  // recursive, so a handler may set properties from the same thread.
  if (OnPostPaint) OnPostPaint(this);
}

// --- scales and painting ---------------------------------------------------------------

void TMMOscope::PaintAmpScale() {
  if (!FDrawAmpScale) return;
  const int32_t H = Height() - (FDrawTimeScale ? 40 : 0), B = GetBevelExtent(), N = FAmpDivisions;
  const float Q = float(32768.0 / FRows);
  auto Offset = [&](int32_t D) { return int32_t(std::trunc(D * 32768.0L / N / Q)); };
  TBitmap Bmp;
  for (bool LeftSide : {true, false}) {
    TCanvas* C = ClearScaleBitmap(Bmp, this, 32, H, FColors[5], FColors[4]);
    const int32_t Axis = LeftSide ? 31 : 0, TickEnd = LeftSide ? 28 : 3, LabelX = LeftSide ? 26 : 29;
    C->MoveTo(Axis, H - B - 1);
    for (int32_t D = 0; D <= N; ++D) {
      const int32_t Y = H - B - Offset(D) - 1;
      C->LineTo(Axis, Y);
      C->LineTo(TickEnd, Y);
      C->MoveTo(Axis, Y);
    }
    // Spikes show magnitudes, so their labels run from 0 at the bottom to 1 at the top. The other
    // kinds are labelled outward from the middle: 8 divisions give 0.00, 0.25, 0.50, 0.75 and 1.00
    // with a sign on each side.
    if (FKind == okSpikes) {
      for (int32_t D = 0; D <= N; ++D)
        DrawRotatedText(C, LabelX, H - B - Offset(D) - 1, 1, OscopeScaleSpacing, "ARIAL",
                        Format("%4.2f", {double(D) / N}));
    } else {
      const int32_t Mid = FRows / 2;
      for (int32_t I = 0; I <= N / 2; ++I) {
        const std::string V = Format("%4.2f", {2.0 * I / N});
        DrawRotatedText(C, LabelX, H - B - Mid - Offset(I) - 1, 1, OscopeScaleSpacing, "ARIAL", I > 0 ? "+" + V : V);
        DrawRotatedText(C, LabelX, B + Mid + Offset(I) + 1, 1, OscopeScaleSpacing, "ARIAL", I > 0 ? "-" + V : V);
      }
    }
    FCanvas->Draw(LeftSide ? -3 : Width() - 29, 0, &Bmp);
  }
}

void TMMOscope::PaintTimeScale() {
  if (!FDrawTimeScale) return;
  const int32_t B = GetBevelExtent();
  TBitmap Bmp;
  TCanvas* C = ClearScaleBitmap(Bmp, this, 2 * B + FColumns, 40, FColors[5], FColors[4]);
  const int32_t P = TimeDivisions();
  WAVEFORMATEX F{};
  GetPCMWaveFormat(&F);
  // Per is the time between two marks, taken from the playing time of one block. A block of 40 ms
  // with 4 divisions gives labels 0.0, 10.0, 20.0, 30.0 and 40.0.
  const double Per = double(WaveBytesToMs(&F, FBufferBytes)) / P;
  C->MoveTo(B, 0);
  for (int32_t I = 0; I <= P; ++I) {
    const int32_t X = B + I * (FColumns - 1) / P;
    C->LineTo(X, 0);
    C->LineTo(X, 3);
    C->MoveTo(X, 0);
    DrawRotatedText(C, X, 6, 2, OscopeScaleSpacing, "ARIAL", Format("%4.1f", {I * Per}));
  }
  FCanvas->Draw(FDrawRect.left - B, FDrawRect.bottom + B + 3, &Bmp);
}

void TMMOscope::Paint() {
  TGuard G(FLock);
  const int32_t W = Width(), H = Height();
  FillScaleMargins(FCanvas, ParentColorOf(this), W, H, FDrawAmpScale, FDrawTimeScale);
  if (FDrawAmpScale && FDrawTimeScale) {
    FCanvas->Font()->SetColor(FColors[4]);
    FCanvas->Brush()->SetStyle(bsClear);
    DrawRotatedText(FCanvas, 16, H - 34, 1, OscopeScaleSpacing, "ARIAL", "V");
    DrawRotatedText(FCanvas, W - 14, H - 34, 0, OscopeScaleSpacing, "ARIAL", "V");
    DrawRotatedText(FCanvas, W - 30, H - 20, 0, OscopeScaleSpacing, "ARIAL", "mS");
    FCanvas->Brush()->SetStyle(bsSolid);
  }
  FBevel->PaintBevel(FCanvas, ScaleFreeRect(), true);
  PaintAmpScale();
  PaintTimeScale();
  // Passing true means that any repaint makes a scrolling scope start over from the left,
  // including those caused by the Invalidate calls in the property setters.
  DrawToDIB(true);
}

// --- readout and selection -------------------------------------------------------------

double TMMOscope::AmplitudeAt(int32_t X, int32_t Y) const {
  const TRect& D = FDrawRect;
  if (X < D.left || X >= D.right || Y < D.top || Y >= D.bottom) return 0;
  const int32_t DY = Y - D.top;
  if (FKind == okSpikes) return (FRows - DY - 1) * (10.0 / (FRows - 1)) * 0.1;
  float S = float(FRows * 0.5 - DY);
  // There is no row for minus zero, so the lower half is moved by one to end at full scale. With
  // 90 rows, row 0 gives 45 and reads 1.0, row 45 reads 0, and row 89 gives -44, becomes -45 and
  // reads -1.0.
  if (S < 0) S -= 1;
  return (10.0 / FRows) * double(S) * 0.2;
}

double TMMOscope::TimeAt(int32_t X, int32_t Y) const {
  const TRect& D = FDrawRect;
  if (X < D.left || X >= D.right || Y < D.top || Y >= D.bottom) return 0;
  WAVEFORMATEX F{};
  GetPCMWaveFormat(&F);
  // The time is that of the column's right edge: the last column reads the full block time and the
  // first one column's share. Points outside the picture read 0.
  return double(WaveBytesToMs(&F, FBufferBytes)) * (X + 1 - D.left) / FColumns;
}

std::string TMMOscope::InfoText(int32_t X, int32_t Y) const {
  return Format("%4.1f ms", {TimeAt(X, Y)}) + Format(" %4.2f V", {AmplitudeAt(X, Y)});
}

void TMMOscope::GainOverflow() {
  if (OnGainOverflow) OnGainOverflow(this);
}

void TMMOscope::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- properties ------------------------------------------------------------------------

void TMMOscope::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  inherited::SetEnabled(Value);
  Invalidate();
}

// Published property: the programs do not use it.
void TMMOscope::SetAccelerate(bool Value) {
  if (Value == FAccelerate) return;
  FAccelerate = Value;
  if (!Value && FScroll) Invalidate();
}

void TMMOscope::SetScroll(bool Value) {
  if (!SetUnderLock(FLock, FScroll, Value)) return;
  BevelChanged();
}

void TMMOscope::SetFFTLength(int32_t Value) {
  const int32_t P = PowerOfTwoIn(Value, 1, 4096);
  if (P == FFFTLength) return;
  TGuard G(FLock);
  FFFTLength = P;
  if (FScroll) {
    CalcBufferBytes();
    Invalidate();
  }
}

void TMMOscope::SetDrawMidLine(bool Value) {
  FDrawMidLine = Value;
  Invalidate();
}

void TMMOscope::SetKind(TMMOscopeKind Value) {
  if (Value == FKind) return;
  // The kind, range and offset change together under the lock, so HeightOf never combines a new
  // kind with the old mapping. Spikes map 0 to 32767, the other kinds shift the signed range up by
  // 32767.
  TGuard G(FLock);
  FKind = Value;
  FAmpRange = Value == okSpikes ? 32767 : 65535;
  FAmpOffset = Value == okSpikes ? 0 : 32767;
  Invalidate();
}

void TMMOscope::SetColor(int32_t Index, TColor Value) {
  // An index outside 0 to 12 is ignored. Colours 0 to 2 become the trace pixels in DrawToDIB, so a
  // change shows with the next drawing.
  if (Index < 0 || Index > 12 || FColors[Index] == Value) return;
  FColors[Index] = Value;
  Invalidate();
}

void TMMOscope::SetBarWidth(int32_t Value) {
  Value = std::max(Value, 1);
  if (Value == FBarWidth) return;
  FBarWidth = Value;
  Invalidate();
}

MM_DISPLAY_PCM_SETTERS(TMMOscope, Invalidate())

void TMMOscope::SetSampleRate(int32_t Value) {
  if (Value == FSampleRate) return;
  FSampleRate = std::clamp(Value, 8000, 88200);
  Invalidate();
}

void TMMOscope::SetSteps(int32_t Value) {
  Value = std::clamp(Value, 1, 9);
  if (Value == FSteps) return;
  FSteps = Value;
  Invalidate();
}

void TMMOscope::SetZoom(int32_t Value) {
  if (Value == 0 || Value == FZoom) return;
  TGuard G(FLock);
  FZoom = std::clamp(Value, -9, 9);
  CalcBufferBytes();
  Invalidate();
}

void TMMOscope::SetGain(int32_t Value) {
  // A gain out of range is ignored, not clamped. The factor counts eighths: 0 is stored as 8 and
  // leaves the signal unchanged, 8 as 16 doubles it, and -8 as 0 flattens it.
  if (Value < -8 || Value > 32 || Value + 8 == FGainFactor) return;
  FGainFactor = Value + 8;
  Invalidate();
}

void TMMOscope::SetEffect(TMMOscopeEffect Value) {
  // The lock keeps a block being drawn from seeing the new effect with the limits of the old one.
  TGuard G(FLock);
  FEffect = Value;
  CalcEffectLimits();
  Invalidate();
}

void TMMOscope::SetDrawAmpScale(bool Value) {
  if (!SetUnderLock(FLock, FDrawAmpScale, Value)) return;
  AdjustBounds();
  Invalidate();
}

void TMMOscope::SetDrawTimeScale(bool Value) {
  if (!SetUnderLock(FLock, FDrawTimeScale, Value)) return;
  AdjustBounds();
  Invalidate();
}

void TMMOscope::SetDrawGrid(bool Value) {
  FDrawGrid = Value;
  Invalidate();
}
