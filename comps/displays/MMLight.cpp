/*
 * Lights three lamps by how loud the low, middle and high parts of a PCM block are. RefreshPCMData
 * runs the chain under FLock: FFFT.Analyse fills FFFTData, CalcLevels turns it into FMagnitude,
 * CalcBandValues folds the bins into FLights, and UpdateLights writes palette colours before the
 * DIB is copied out. Paint enters the same chain at RefreshLights and so reuses the last
 * magnitudes. Changes of size, shape, rate or FFT length go through Rebuild, which redraws the DIB
 * and clears the analysis. CalcBands must have run for the current rate and length before band
 * values mean anything.
 */
#include "MMLight.h"

#include <algorithm>
#include <cmath>

#include "MMDispCtl.h"
#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"
#include "win/Threads.h"

// The gain defaults of 100 match the field initialisers through GetGain: 0.05 * 2000 is 100 for
// the bands and 1.0 * 100 is 100 for the amplitude.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMLight, P) {
  PublishPCMLayout(P);
  P.Integer("SampleRate", &TMMLight::SampleRate, &TMMLight::SetSampleRate).Default(11025);
  P.Integer("FFTLength", &TMMLight::FFTLength, &TMMLight::SetFFTLength).Default(128);
  P.Enum("Window", &TMMLight::Window, &TMMLight::SetWindow,
         {"fwRectangular", "fwHamming", "fwHanning", "fwBlackman", "fwGaussian", "fwWelch", "fwParzen"}, "TMMFFTWindow")
      .Default(fwHamming);
  P.Enum("DecayMode", &TMMLight::DecayMode, &TMMLight::SetDecayMode,
         {"dmNone", "dmStepUp", "dmExponential", "dmUniform"}, "TMMDecayMode")
      .Default(dmNone);
  P.Integer("Decay", &TMMLight::Decay, &TMMLight::SetDecay).Default(1);
  P.Integer("AmplitudeScale", &TMMLight::AmplitudeScale, &TMMLight::SetAmplitudeScale).Default(100);
  P.Integer("GainBass", &TMMLight::GainBass, &TMMLight::SetGainBass).Default(100);
  P.Integer("GainMiddle", &TMMLight::GainMiddle, &TMMLight::SetGainMiddle).Default(100);
  P.Integer("GainTreble", &TMMLight::GainTreble, &TMMLight::SetGainTreble).Default(100);
  P.Enum("PeakMode", &TMMLight::PeakMode, &TMMLight::SetPeakMode, {"pmRMS", "pmPeak", "pmAverage"}, "TMMLightPeakMode")
      .Default(pmPeak);
  P.Enum("Kind", &TMMLight::Kind, &TMMLight::SetKind, {"lkCircle", "lkSphere"}, "TMMLightKind").Default(lkCircle);
  P.Enum("Arrange", &TMMLight::Arrange, &TMMLight::SetArrange, {"laLine", "laTriangle"}, "TMMLightArrange")
      .Default(laLine);
  P.Integer("TriangleDist", &TMMLight::TriangleDist, &TMMLight::SetTriangleDist).Default(10);
  P.Integer("ZoneCount", &TMMLight::ZoneCount, &TMMLight::SetZoneCount).Default(60);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

// The buffers are sized once for the longest FFT, 4096 values and 2048 bins, so SetFFTLength never
// has to resize them while a producer is running.
TMMLight::TMMLight(TComponent* AOwner) : TMMDIBGraphicControl(AOwner), FFFTData(4096), FMagnitude(2048) {
  SetPaletteRealize(true);
  SetColor(clBlack);
  SetFFTLength(128);
  SetBounds(Left(), Top(), 194, 90);
  // Until here Rebuild returns early, so the setters above cost no drawing. The two calls below
  // then do the work once.
  FCreating = false;
  CalcBands();
  Rebuild();
}

TMMLight::~TMMLight() = default;

// CalcBands and Rebuild do nothing while properties are being read in, so both are caught up here,
// after the inherited call has ended the loading state.
void TMMLight::Loaded() {
  inherited::Loaded();
  TGuard G(FLock);
  CalcBands();
  Rebuild();
}

void TMMLight::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    // Paint locks FLock as well, but only inside the inherited handling. Taking it here first
    // keeps it ahead of the canvas lock, and the mutex is recursive, so the second lock is
    // harmless.
    TGuard G(FLock);
    inherited::WndProc(Message);
    return;
  }
  inherited::WndProc(Message);
}

// --- layout and lights -------------------------------------------------------------------

void TMMLight::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TGuard G(FLock);
  const int32_t B = GetBevelExtent();
  // The minimum leaves at least 5 pixels between the bevels: with an extent of 2 the control can't
  // get narrower than 9.
  inherited::SetBounds(ALeft, ATop, std::max(AWidth, 2 * B + 5), std::max(AHeight, 2 * B + 5));
  BevelChanged();
}

void TMMLight::BevelChanged() {
  {
    // The scope releases this lock before the inherited call. When SetBounds is the caller, its
    // own guard still holds the mutex.
    TGuard G(FLock);
    Layout();
  }
  inherited::BevelChanged();
}

// Gives the DIB the size of the inner rectangle, so RefreshLights can copy it without scaling. The
// minimum of 4 keeps the DIB from having an empty or negative size. The lights must be drawn again
// for the new size, hence Rebuild.
void TMMLight::Layout() {
  GetInnerRect(FDrawRect);
  FColumns = std::max(FDrawRect.right - FDrawRect.left, 4);
  FRows = std::max(FDrawRect.bottom - FDrawRect.top, 4);
  DIBCanvas()->SetBounds(0, 0, FColumns, FRows);
  Rebuild();
}

// The enum values are one less than bytes per sample and channels, so 8-bit mono at length 128
// needs 128 bytes and 16-bit stereo needs 2 * 2 * 128 = 512.
void TMMLight::CalcBufferBytes() { FBufferBytes = (FBitLength + 1) * (FMode + 1) * FFFT.Length(); }

void TMMLight::CalcBands() {
  if (Loading()) return;
  // The inner edges are geometric means, about 335 and 1146 Hz. At 11025 Hz and length 128 they
  // round to bins 4 and 13, which gives the bands 0 to 3, 4 to 12 and 13 to 62; FBandEnd is
  // exclusive.
  const float Edges[3] = {0.0f, float(std::sqrt(150.0 * 750.0)), float(std::sqrt(750.0 * 1750.0))};
  const int32_t N = FFFT.Length();
  for (int32_t Q = 0; Q < 3; ++Q) {
    const int32_t Bin = int32_t(std::clamp<int64_t>(Round(double(Edges[Q]) / FSampleRate * N), 0, N / 2));
    FBandFirst[Q] = Bin;
    if (Q > 0) FBandEnd[Q - 1] = Bin;
  }
  FBandEnd[2] = N / 2 - 1;
  // An end of 0 marks a band of at most one bin; CalcBandValues then takes the magnitude at
  // FBandFirst alone.
  for (int32_t Q = 0; Q < 3; ++Q)
    if (FBandEnd[Q] <= FBandFirst[Q] + 1) FBandEnd[Q] = 0;
  // A band that starts on the same bin as the one below is dropped with -1. The loop runs
  // downwards so that each test sees the lower band's real start: with starts 0, 0, 0 both upper
  // bands go, whereas upwards the third would be compared with the -1 just written and stay.
  for (int32_t Q = 2; Q >= 1; --Q)
    if (FBandFirst[Q] == FBandFirst[Q - 1]) {
      FBandFirst[Q] = -1;
      FBandEnd[Q] = 0;
    }
}

// TColor keeps red in the lowest byte and green in the next, so the lights are red, green and
// yellow. Level 255 gives 0x0000FF, 0x00FF00 and 0x00FFFF.
TColor TMMLight::LightColor(int32_t I, int32_t V) {
  const uint32_t C = uint32_t(std::clamp(V, 0, 255));
  if (I == 0) return TColor(C);
  if (I == 1) return TColor(C << 8);
  return TColor(C | (C << 8));
}

// Takes the height of an ellipse at the zone's distance from the centre as its brightness. With 60
// zones and both factors 1, the outermost zone 0 has D = 59 and G = 10, giving 42, while zone 59
// has D = 0 and G = 60, giving 255.
int32_t TMMLight::Shade(int32_t Z) const {
  if (FSphereHorz == 0 || FSphereVert == 0) return 0;
  const int32_t Zones = FZoneCount;
  // The cap matters when FSphereHorz is below 1: at 0.5, D stops at 30, so Q stays within 60 and
  // the root below is of a number that isn't negative.
  const int32_t D = std::min(Zones - Z - 1, int32_t(std::trunc(double(Zones * FSphereHorz))));
  const double Q = double(D) / double(FSphereHorz);
  const int32_t G = int32_t(std::trunc(double(FSphereVert) * std::sqrt(std::max(0.0, double(Zones) * Zones - Q * Q))));
  return int32_t(std::trunc(float(G / (Zones * double(FSphereVert))) * 255.0));
}

void TMMLight::DrawLights(TMMDIBCanvas* DIB) {
  // Emptied first, so the early return for a radius of 0 or less leaves no old squares for
  // LightRect to report.
  for (TRect& R : FLightRects) R = TRect{};
  int32_t W = FColumns, H = FRows;
  const int32_t D = FTriangleDist / 2;
  int32_t R;
  bool Column = false;
  // A line is split into three square cells along the longer side, and the radius is half a cell
  // less the margin D. For 180 by 80 with D = 5 the cells are 60 wide, R is 25, and the lights
  // start at x = 5, 65 and 125.
  if (FArrange == laLine) {
    if (H > W) {
      Column = true;
      if (H / 3 > W) {
        H = 3 * W;
      } else {
        W = H / 3;
      }
      R = (H / 3) / 2 - D;
    } else {
      if (W / 3 > H) {
        W = 3 * H;
      } else {
        H = W / 3;
      }
      R = (W / 3) / 2 - D;
    }
  } else {
    // Two lights side by side need 4 * (R + D) in width. A square of 100 with D = 5 gives R = 20,
    // W = 100 and H = 93, the height of an equilateral triangle of centres plus a radius and
    // margin at each end.
    W = std::min(W, H);
    R = (W - 4 * D) / 4;
    W = 4 * (R + D);
    H = int32_t(std::trunc((std::sqrt(3.0) + 2) * (R + D)));
  }
  if (R <= 0) return;
  const int32_t AL = (FColumns - W) / 2, AT = (FRows - H) / 2;
  for (int32_t I = 0; I < 3; ++I) {
    int32_t L, T;
    if (FArrange == laLine && !Column) {
      L = AL + 2 * I * R + (2 * I + 1) * D;
      T = AT + D;
    } else if (FArrange == laLine) {
      L = AL + D;
      T = AT + 2 * I * R + (2 * I + 1) * D;
    } else {
      // Bass is top left, middle at the bottom and treble top right. In the 100 by 100 case the
      // centres are (25,25), (50,68) and (75,25), all about 50 apart.
      const TPoint C[3] = {{W / 2 - R - D, R + D}, {W / 2, H - D - R}, {W / 2 + R + D, R + D}};
      L = AL + C[I].x - R;
      T = AT + C[I].y - R;
    }
    FLightRects[I] = TRect{L, T, L + 2 * R, T + 2 * R};
    const int32_t CX = L + R, CY = T + R, S = 2 * R;
    if (FKind == lkCircle) {
      DIB->SetDrawIndex(uint32_t(DIB->AnimatedIndex(I)));
      DIB->DIBEllipse(CX, CY, R, R);
    } else {
      // Zones are painted from the rim inwards, each smaller ellipse covering the middle of the
      // last, so only rings of the earlier colours remain. Reversing the order would leave just
      // the outermost zone visible. UpdateLights relies on the same FZoneCount * I + Z numbering.
      for (int32_t Z = 0; Z < FZoneCount; ++Z) {
        DIB->SetDrawIndex(uint32_t(DIB->AnimatedIndex(FZoneCount * I + Z)));
        const int32_t RX = (S - 2 * int32_t(std::trunc(double(S) / FZoneCount * 0.5 * Z))) / 2;
        const int32_t RY = (S - 2 * int32_t(std::trunc(Z * (double(S) / FZoneCount * 0.5)))) / 2;
        DIB->DIBEllipse(CX, CY, RX, RY);
      }
    }
  }
}

void TMMLight::ClearData() {
  std::fill(FMagnitude.begin(), FMagnitude.end(), 0);
  std::fill(FFFTData.begin(), FFFTData.end(), int16_t(0));
  FBinDecay.Reset(FFFT.Length() / 2);
  // A fresh record has Level -1, which no computed level equals, so the next UpdateLights sends
  // the colours of all three lights again.
  for (TLightRec& L : FLights) L = TLightRec{};
}

void TMMLight::Rebuild() {
  if (Loading() || FCreating) return;
  TMMDIBCanvas* DIB = DIBCanvas();
  // Set before drawing, because DrawLights asks for the indices of these entries: 3 for circles,
  // or 180 for spheres of 60 zones.
  DIB->SetAnimatedCount(FKind == lkSphere ? 3 * FZoneCount : 3);
  DrawOnDIB(DIB, [&] {
    DIB->SetDrawColor(Color());
    DIB->DIBClear();
    ClearData();
    DrawLights(DIB);
  });
  Invalidate();
}

// --- analysis ----------------------------------------------------------------------------

void TMMLight::SetPCMWaveFormat(const WAVEFORMATEX* Format) {
  if (!Format || !PcmIsValidFormat(Format)) throw EMMLightError(LoadLibStr(62));
  // One lock spans the three setters, so no block is analysed with only part of the new format in
  // place. The casts rest on the check above: 8 or 16 bits become 0 or 1, and so do 1 or 2
  // channels.
  TGuard G(FLock);
  SetSampleRate(int32_t(Format->nSamplesPerSec));
  SetBitLength(TMMBits(Format->wBitsPerSample / 8 - 1));
  SetMode(TMMMode(Format->nChannels - 1));
}

void TMMLight::CalcLevels() {
  // The decay moves on once per block, before any bin is applied to it.
  FBinDecay.Advance();
  const double Amp = FAmpFactor;
  for (int32_t K = 0; K < FFFT.Length() / 2; ++K) {
    int32_t M = int32_t(std::trunc(std::sqrt(double(BinPower(FFFTData.data(), K))) * Amp));
    M = FBinDecay.Apply(FDecayMode, K, M);
    FMagnitude[size_t(K)] = M;
  }
}

void TMMLight::CalcBandValues() {
  int32_t Light = 0;
  for (int32_t Q = 0; Q < 3; ++Q) {
    const int32_t First = FBandFirst[Q], End = FBandEnd[Q];
    if (First == -1) continue;
    // This is already the result for a single-bin band, whose End is 0.
    int64_t A = FMagnitude[size_t(First)];
    if (End > 0) {
      switch (FPeakMode) {
        case pmRMS: {
          float X = float(A);
          for (int32_t K = First; K < End; ++K) {
            const double M = FMagnitude[size_t(K)];
            X = float(double(X) + M * (M + 0.1));
          }
          A = int64_t(std::trunc(std::sqrt(double(X) / std::max(End - First, 1))));
          break;
        }
        case pmPeak:
          for (int32_t K = First; K < End; ++K) A = std::max<int64_t>(A, FMagnitude[size_t(K)]);
          break;
        case pmAverage: {
          // Count starts at 1 for the value already in A, so sum and divisor stay in step: bins of
          // 10, 20 and 30 give 70 / 4 = 17.
          int32_t Count = 1;
          for (int32_t K = First; K < End; ++K, ++Count) A += FMagnitude[size_t(K)];
          A /= Count;
          break;
        }
      }
    }
    // Light advances only for a band in use, so the values fill the lights from the first one
    // without gaps.
    FLights[Light++].Value = int32_t(std::min<int64_t>(A, INT32_MAX));
  }
}

void TMMLight::UpdateLights() {
  CalcBandValues();
  TMMDIBCanvas* DIB = DIBCanvas();
  DIB->BeginAnimate();
  // BeginAnimate must be matched by EndAnimate on both ways out, hence the catch that ends the
  // animation and throws on.
  try {
    for (int32_t I = 0; I < 3; ++I) {
      // Higher bands get more weight. At the default gains a value of 1000 gives levels 50, 100
      // and 200; at 2000 the treble would reach 400 and is cut to 255.
      const double Factor = I == 0 ? 1 : I == 1 ? 2 : 4;
      const int32_t Level = int32_t(std::clamp(std::trunc(double(FGains[I]) * Factor * FLights[I].Value), 0.0, 255.0));
      // An unchanged level costs no palette work, which for spheres saves FZoneCount entries.
      if (Level == FLights[I].Level) continue;
      FLights[I].Level = Level;
      if (FKind == lkCircle) {
        DIB->SetAnimatedColor(I, LightColor(I, Level));
      } else {
        for (int32_t Z = 0; Z < FZoneCount; ++Z)
          DIB->SetAnimatedColor(FZoneCount * I + Z, LightColor(I, int32_t(std::trunc(Level * (1.0 / 255) * Shade(Z)))));
      }
    }
  } catch (...) {
    DIB->EndAnimate();
    throw;
  }
  DIB->EndAnimate();
}

// The parameter is there only to fit the callback type that PaintDirect takes. Callers hold FLock.
void TMMLight::RefreshLights(bool) {
  UpdateLights();
  TMMDIBCanvas* DIB = DIBCanvas();
  DrawOnDIB(DIB, [&] { DIB->BlitTo(FCanvas->Handle(), FDrawRect, 0, 0); });
}

void TMMLight::RefreshPCMData(const void* Data) {
  TGuard G(FLock);
  if (!Enabled() || !Visible() || !Data) return;
  // The event handler runs on the calling thread with FLock held; since the mutex is recursive, it
  // may set properties from there.
  if (FFFT.Analyse(Data, FBitLength, FMode, FChannel, 0, FFFTData.data())) PcmOverflow();
  CalcLevels();
  PaintDirect(false, TMMPaintDirectProc(this, &TMMLight::RefreshLights));
}

void TMMLight::ResetData() {
  {
    TGuard G(FLock);
    ClearData();
  }
  // Refresh can paint at once, which belongs to the GUI thread; other threads only mark the
  // control for painting.
  if (GetCurrentThreadId() == MainThreadID) {
    Refresh();
  } else {
    Invalidate();
  }
}

void TMMLight::Paint() {
  TGuard G(FLock);
  FBevel->PaintBevel(FCanvas, ClientRect(), true);
  RefreshLights(true);
}

void TMMLight::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- properties --------------------------------------------------------------------------

void TMMLight::SetBitsPerPixel(int32_t Value) {
  if (Value != 8) throw EMMDIBError("Bitlength not supported yet");
  inherited::SetBitsPerPixel(Value);
}

void TMMLight::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  inherited::SetEnabled(Value);
  TGuard G(FLock);
  Rebuild();
}

MM_DISPLAY_PCM_SETTERS(TMMLight, (void)0)

void TMMLight::SetSampleRate(int32_t Value) {
  if (Value == FSampleRate) return;
  TGuard G(FLock);
  // The lower limit also keeps the divisor in CalcBands away from zero.
  FSampleRate = std::clamp(Value, 8000, 100000);
  CalcBands();
  Rebuild();
}

void TMMLight::SetFFTLength(int32_t Value) {
  const int32_t P = PowerOfTwoIn(Value, 8, 4096);
  TGuard G(FLock);
  // FBufferBytes is still 0 on the constructor's call, so that call goes through even if the FFT
  // already has this length.
  if (P == FFFT.Length() && FBufferBytes) return;
  FFFT.SetLength(P);
  CalcBands();
  CalcBufferBytes();
  Rebuild();
}

void TMMLight::SetWindow(TMMFFTWindow Value) {
  TGuard G(FLock);
  if (Value != FFFT.Window()) FFFT.SetWindow(Value);
}

void TMMLight::SetDecayMode(TMMDecayMode Value) {
  if (Value == FDecayMode) return;
  TGuard G(FLock);
  FDecayMode = Value;
  // Values kept under the old mode must not feed the new one. The decay holds one entry per bin,
  // half the FFT length.
  FBinDecay.Reset(FFFT.Length() / 2);
}

void TMMLight::SetDecay(int32_t Value) {
  Value = std::clamp(Value, 1, 16);
  if (Value == FDecay) return;
  TGuard G(FLock);
  FDecay = Value;
  FBinDecay.SetDecay(Value);
  if (FDecayMode == dmUniform) FBinDecay.Reset(FFFT.Length() / 2);
}

// Rounding undoes the float error of the stored factor, so SetGain can recognise an unchanged
// value: 100 is kept as 0.05 and reads back as 100.
int32_t TMMLight::GetGain(int32_t Index) const {
  if (Index == 0) return int32_t(Round(double(FAmpFactor) * 100));
  return int32_t(Round(double(FGains[Index - 1]) * 2000));
}

void TMMLight::SetGain(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > 3) return;
  Value = std::clamp(Value, 0, 1000);
  if (Value == GetGain(Index)) return;
  TGuard G(FLock);
  if (Index == 0) {
    FAmpFactor = float(Value * 0.01);
  } else {
    FGains[Index - 1] = float(Value * 0.0005);
  }
  ClearData();
}

void TMMLight::SetPeakMode(TMMLightPeakMode Value) {
  if (Value == FPeakMode) return;
  FPeakMode = Value;
  // The magnitudes are kept, so the repaint combines them in the new mode without waiting for
  // data.
  Refresh();
}

// The value is limited before the comparison, so setting the same out-of-range value twice
// rebuilds only once.
#define MM_LIGHT_SHAPE_SETTER(Name, Field, Type, Fix) \
  void TMMLight::Set##Name(Type Value) {              \
    Value = Fix;                                      \
    if (Value == Field) return;                       \
    TGuard G(FLock);                                  \
    Field = Value;                                    \
    Rebuild();                                        \
  }
// At least one zone keeps the divisions by FZoneCount defined, and a distance of at least 2 leaves
// D at 1 or more.
MM_LIGHT_SHAPE_SETTER(Kind, FKind, TMMLightKind, Value)
MM_LIGHT_SHAPE_SETTER(Arrange, FArrange, TMMLightArrange, Value)
MM_LIGHT_SHAPE_SETTER(TriangleDist, FTriangleDist, int32_t, std::max(Value, 2))
MM_LIGHT_SHAPE_SETTER(SphereHorz, FSphereHorz, float, std::max(Value, 0.0f))
MM_LIGHT_SHAPE_SETTER(SphereVert, FSphereVert, float, std::max(Value, 0.0f))
MM_LIGHT_SHAPE_SETTER(ZoneCount, FZoneCount, int32_t, std::max(Value, 1))
