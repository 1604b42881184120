/*
 * Shows a sound level as a needle swinging over a scale, with a second needle that holds the
 * recent peak. RefreshPCMData and SetValue both end in UpdateMeter, which maps the level to a
 * needle position from 0 to 32767 and draws through DrawDirect when something moved.
 * DrawMeterFrame copies the cached face from FScaleImage to FFrameImage, adds the needles and puts
 * the result on the canvas in one step. Changes to the look clear FScaleValid, so the next frame
 * builds the face anew. FLock guards drawing and settings, while the peak timer works on atomics
 * and leaves the redraw to a later frame.
 */
#include "MMMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"

MM_IMPLEMENT_CLASS(TMMCustomMeter)

MM_IMPLEMENT_CLASS_PUBLISHED(TMMMeter, P) {
  P.Integer("Scale1Color", &TMMMeter::Scale1Color, &TMMMeter::SetScale1Color, "TColor").Default(clGreen);
  P.Integer("Scale2Color", &TMMMeter::Scale2Color, &TMMMeter::SetScale2Color, "TColor").Default(clYellow);
  P.Integer("Scale3Color", &TMMMeter::Scale3Color, &TMMMeter::SetScale3Color, "TColor").Default(clRed);
  P.Integer("NeedleColor", &TMMMeter::NeedleColor, &TMMMeter::SetNeedleColor, "TColor").Default(clWhite);
  P.Integer("PeakColor", &TMMMeter::PeakColor, &TMMMeter::SetPeakColor, "TColor").Default(clRed);
  P.Integer("NeedleOffset", &TMMMeter::NeedleOffset, &TMMMeter::SetNeedleOffset).Default(30);
  P.Integer("NeedleWidth", &TMMMeter::NeedleWidth, &TMMMeter::SetNeedleWidth).Default(1);
  P.Enum("ScaleOrigin", &TMMMeter::ScaleOrigin, &TMMMeter::SetScaleOrigin, {"soInner", "soOuter"}, "TMMScaleOrigin")
      .Default(soInner);
  P.Integer("ScaleHeight1", &TMMMeter::ScaleHeight1, &TMMMeter::SetScaleHeight1).Default(4);
  P.Integer("ScaleHeight2", &TMMMeter::ScaleHeight2, &TMMMeter::SetScaleHeight2).Default(8);
  P.Integer("ScaleAngle", &TMMMeter::ScaleAngle, &TMMMeter::SetScaleAngle).Default(90);
  P.Integer("ScaleTicks", &TMMMeter::ScaleTicks, &TMMMeter::SetScaleTicks).Default(41);
  P.Integer("ScaleTicksEnlargeEvery", &TMMMeter::ScaleTicksEnlargeEvery, &TMMMeter::SetScaleTicksEnlargeEvery)
      .Default(4);
  P.Integer("ScaleTicksTextEvery", &TMMMeter::ScaleTicksTextEvery, &TMMMeter::SetScaleTicksTextEvery).Default(8);
  P.Boolean("DrawScale", &TMMMeter::DrawScale, &TMMMeter::SetDrawScale).Default(true);
  P.Integer("TopSpace", &TMMMeter::TopSpace, &TMMMeter::SetTopSpace).Default(14);
  P.Integer("Point1", &TMMMeter::Point1, &TMMMeter::SetPoint1).Default(60);
  P.Integer("Point2", &TMMMeter::Point2, &TMMMeter::SetPoint2).Default(80);
  P.Enum("BitLength", &TMMMeter::BitLength, &TMMMeter::SetBitLength, {"b8Bit", "b16Bit"}, "TMMBits").Default(b8Bit);
  P.Enum("Channel", &TMMMeter::Channel, &TMMMeter::SetChannel, {"chBoth", "chLeft", "chRight"}, "TMMChannel")
      .Default(chBoth);
  P.Enum("Mode", &TMMMeter::Mode, &TMMMeter::SetMode, {"mMono", "mStereo", "mMultiChannel"}, "TMMMode").Default(mMono);
  P.Integer("Gain", &TMMMeter::Gain, &TMMMeter::SetGain).Default(0);
  P.Integer("Samples", &TMMMeter::Samples, &TMMMeter::SetSamples).Default(50);
  P.Integer("Sensitivy", &TMMMeter::Sensitivy, &TMMMeter::SetSensitivy).Default(-50);
  P.Boolean("LogAmp", &TMMMeter::LogAmp, &TMMMeter::SetLogAmp).Default(true);
  P.Enum("DecayMode", &TMMMeter::DecayMode, &TMMMeter::SetDecayMode,
         {"dmNone", "dmStepUp", "dmExponential", "dmUniform"}, "TMMDecayMode")
      .Default(dmNone);
  P.Integer("Decay", &TMMMeter::Decay, &TMMMeter::SetDecay).Default(1);
  P.Boolean("ShowPeak", &TMMMeter::ShowPeak, &TMMMeter::SetShowPeak).Default(true);
  P.Integer("PeakDelay", &TMMMeter::PeakDelay, &TMMMeter::SetPeakDelay).Default(20);
  P.Integer("PeakSpeed", &TMMMeter::PeakSpeed, &TMMMeter::SetPeakSpeed).Default(0);
  P.Object("BackGroundDIB", &TMMMeter::BackGroundDIB, &TMMMeter::SetBackGroundDIB);
  // Value is a live reading and not a setting, so it is kept out of the saved form.
  P.Integer("Value", &TMMMeter::Value, &TMMMeter::SetValue).Stored(false);
  P.Integer("DCOffsetL", &TMMMeter::DCOffsetL, &TMMMeter::SetDCOffsetL).Default(0);
  P.Integer("DCOffsetR", &TMMMeter::DCOffsetR, &TMMMeter::SetDCOffsetR).Default(0);
}

namespace {
using TGuard = std::lock_guard<std::recursive_mutex>;
constexpr double MeterPi = 3.14159265358979323846;
}  // namespace

TMMCustomMeter::TMMCustomMeter(TComponent* AOwner) : TMMGraphicControl(AOwner) {
  // The images must exist before SetBounds below, which sizes them through Geometry.
  FScaleFont = new TFont;
  FBackGroundDIB = new TBitmap;
  FFrameImage = new TBitmap;
  FScaleImage = new TBitmap;
  SetColor(clBlack);
  SetCaption("dB");
  FFont->SetStyle(TFontStyles{fsBold});
  FFont->SetColor(clSilver);
  SetParentFont(false);
  FScaleFont->Assign(FFont);
  SetBounds(Left(), Top(), 170, 90);
  // In the designer no timer is added; SetDesigning adds it when that state ends.
  if (!FComponentState.Contains(csDesigning)) FTimer.Add(&TMMCustomMeter::MeterPeakTimer, this, true);
}

TMMCustomMeter::~TMMCustomMeter() {
  // The timer goes first, because its callback works on a raw pointer to this object.
  FTimer.Remove();
  FreeAndNil(FFrameImage);
  FreeAndNil(FScaleImage);
  FreeAndNil(FBackGroundDIB);
  FreeAndNil(FScaleFont);
}

void TMMCustomMeter::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    // Held for the whole paint, so a data call can't move the needles or resize the images between
    // bevel and face.
    TGuard G(FLock);
    inherited::WndProc(Message);
    return;
  }
  if (Message.Msg == CM_FONTCHANGED && FScaleFont) {
    // The face is drawn from a copy taken under the lock: a data call may draw it on the
    // producer's thread while the GUI changes the font.
    TGuard G(FLock);
    FScaleFont->Assign(FFont);
    FScaleValid = false;
  }
  inherited::WndProc(Message);
}

HPALETTE TMMCustomMeter::GetPalette() {
  return FBackGroundDIB && !FBackGroundDIB->Empty() ? FBackGroundDIB->Palette() : nullptr;
}

void TMMCustomMeter::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  // Added() keeps a meter whose constructor already registered the timer from registering it
  // twice.
  if (!Value && !FTimer.Added()) {
    FTimer.Add(&TMMCustomMeter::MeterPeakTimer, this, true);
    TimerWanted();
  }
}

// Only the peak needle needs the timer, so it runs just while the meter is enabled and shows the
// peak. Call this after either of the two has changed.
void TMMCustomMeter::TimerWanted() { FTimer.Want(Enabled() && FShowPeak); }

void TMMCustomMeter::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TGuard G(FLock);
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Runs even if the size stayed the same. The test skips the call while there are no images to
  // size.
  if (FFrameImage) BevelChanged();
}

// Geometry comes first so that the repaint requested by ResetData meets images of the new size.
void TMMCustomMeter::BevelChanged() {
  Geometry();
  ResetData();
  inherited::BevelChanged();
}

void TMMCustomMeter::Geometry() {
  TGuard G(FLock);
  if (!FFrameImage) return;
  GetInnerRect(FInnerRect);
  FFaceWidth = FInnerRect.right - FInnerRect.left;
  FFaceHeight = FInnerRect.bottom - FInnerRect.top;
  // A bevel wider than the control gives a negative face size. The images are held at 0, and
  // DrawMeterFrame returns before it draws anything.
  FFrameImage->SetSize(std::max(FFaceWidth, 0), std::max(FFaceHeight, 0));
  FScaleImage->SetSize(std::max(FFaceWidth, 0), std::max(FFaceHeight, 0));
  // The cached face was made for the old size.
  FScaleValid = false;
}

// Turns a position of 0 to 32767 into a point on an arc whose centre lies FNeedleOffset below the
// face. FScaleAngle is the whole swing: 90 makes Theta run from 45 to 135 degrees. On a 160 by 80
// face with offset 30 and radius 96, position 0 is at (12, 42), 32767 at (148, 42), and the middle
// points straight up.
TPoint TMMCustomMeter::NeedlePoint(int32_t Position, int32_t Radius) const {
  const float Theta0 = float((180 - FScaleAngle) * MeterPi / 360);
  const float Theta = float(Theta0 + (MeterPi - 2 * double(Theta0)) * Position / 32767);
  return TPoint{FFaceWidth / 2 - int32_t(Round(std::cos(double(Theta)) * Radius)),
                FFaceHeight + FNeedleOffset - int32_t(Round(std::sin(double(Theta)) * Radius))};
}

// The amplitude at which the needle leaves its rest in linear mode: a sensitivity of -50 dB gives
// 32767 / 316.2, about 103.6.
float TMMCustomMeter::LinearFloor() const { return float(32767 / std::pow(10.0, -FSensitivy / 20.0)); }

// Draws the parts that don't move, namely background, ticks, numbers and caption, into
// FScaleImage. The caller has checked that the face isn't empty and holds FLock.
void TMMCustomMeter::BuildScale() {
  TCanvas* C = FScaleImage->Canvas();
  const TRect Face{0, 0, FFaceWidth, FFaceHeight};
  if (!FBackGroundDIB->Empty()) {
    C->StretchDraw(Face, FBackGroundDIB);
  } else {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(Face);
  }
  // The tick positions divide by FScaleTicks - 1, and the setter takes any count, so fewer than
  // two ticks must be kept out here.
  if (FDrawScale && FScaleTicks > 1) {
    C->Pen()->SetWidth(1);
    C->Brush()->SetStyle(bsClear);
    C->Font()->SetName("Small Fonts");
    C->Font()->SetSize(6);
    C->Font()->SetColor(FScaleFont->Color());
    C->Font()->SetStyle(TFontStyles{});
    // Two pixels less than the needle's radius, so the needle tip reaches just past the scale.
    const int32_t R = FFaceHeight + FNeedleOffset - FTopSpace - 2;
    const float Floor = LinearFloor();
    for (int32_t I = 0; I < FScaleTicks; ++I) {
      // The product is taken in 64 bits because the tick count has no upper limit. With 41 ticks,
      // tick 20 lies at 16383.
      const int32_t B = int32_t(int64_t(32767) * I / (FScaleTicks - 1));
      // The last tick is long whatever its number. An interval of 0 makes every tick long, and
      // testing it first avoids a remainder by zero.
      const bool Short = FEnlargeEvery != 0 && I != FScaleTicks - 1 && I % FEnlargeEvery != 0;
      // With heights 4 and 8, Mid is R - 4. Short ticks then run from R to R - 4 for soOuter and
      // from R - 4 to R - 8 for soInner, so they line up at the outer or the inner end.
      const int32_t Mid = R + FScaleHeight1 - FScaleHeight2;
      TPoint From, To;
      if (FScaleOrigin == soOuter) {
        From = NeedlePoint(B, R);
        To = NeedlePoint(B, Short ? Mid : R - FScaleHeight2);
      } else {
        From = NeedlePoint(B, Short ? Mid : R);
        To = NeedlePoint(B, R - FScaleHeight2);
      }
      TColor Colour = FColors[1];
      // The upper point is tested first and so wins if the two are set in reverse. With points 60
      // and 80 and 41 ticks, ticks 0 to 24 get the first colour, 25 to 32 the second and 33 to 40
      // the third.
      if (B > FPoint2 * 32767 * 0.01) {
        Colour = FColors[2];
      } else if (B <= FPoint1 * 32767 * 0.01) {
        Colour = FColors[0];
      }
      C->Pen()->SetColor(Colour);
      C->MoveTo(From.x, From.y);
      C->LineTo(To.x, To.y);
      if (FTextEvery > 0 && I % FTextEvery == 0) {
        int32_t Number;
        // In log mode the decibels are spread evenly: with 41 ticks and -50, tick 0 reads -50,
        // tick 8 reads -40 and tick 40 reads 0. In linear mode the amplitude is spread evenly and
        // converted, so tick 16 already reads -8. Both are the inverse of the mapping in
        // UpdateMeter and must change along with it.
        if (FLogAmp) {
          Number = (FScaleTicks - I - 1) * FSensitivy / (FScaleTicks - 1);
        } else {
          Number = int32_t(Round(20 * std::log10((Floor + (32767 - double(Floor)) * I / (FScaleTicks - 1)) / 32767)));
        }
        const TPoint At = NeedlePoint(B, R);
        // The digits centred on the tick, a minus sign hanging to the left.
        const int32_t X = At.x + C->TextWidth(IntToStr(std::abs(Number))) / 2 - C->TextWidth(IntToStr(Number)) + 1;
        const int32_t Y = At.y - C->TextHeight("0") - 3;
        C->TextOut(X, Y, IntToStr(Number));
      }
    }
  }
  const std::string Text = Caption();
  if (!Text.empty()) {
    C->Font()->Assign(FScaleFont);
    C->Brush()->SetStyle(bsClear);
    // Leaves a sixteenth of the height free below the caption: on a face 80 high the text ends at
    // 75.
    const int32_t Bottom = FFaceHeight - FFaceHeight / 16;
    RECT R{0, Bottom - C->TextHeight("W"), FFaceWidth, Bottom};
    DrawText(C->Handle(), Text.c_str(), -1, &R, DT_CENTER | DT_VCENTER | DT_EXPANDTABS);
  }
  C->Brush()->SetStyle(bsSolid);
  FScaleValid = true;
}

// Composes a whole frame off screen, so the window never shows a face without its needles. FLock
// must be held. Fast reuses the cached face; a normal paint builds it again each time.
void TMMCustomMeter::DrawMeterFrame(bool Fast) {
  if (FFaceWidth <= 0 || FFaceHeight <= 0) return;
  // A data frame before the first paint (or after a change) finds no face yet.
  if (!Fast || !FScaleValid) BuildScale();
  TCanvas* C = FFrameImage->Canvas();
  const TRect Face{0, 0, FFaceWidth, FFaceHeight};
  C->CopyRect(Face, FScaleImage->Canvas(), Face);
  const TPoint Pivot{FFaceWidth / 2, FFaceHeight + FNeedleOffset};
  const int32_t R = FFaceHeight + FNeedleOffset - FTopSpace;
  C->Pen()->SetWidth(FNeedleWidth);
  // The peak is drawn first, so the level needle covers it where both stand at the same position.
  if (FShowPeak) {
    const TPoint P = NeedlePoint(PeakValue(), R);
    C->Pen()->SetColor(FColors[4]);
    C->MoveTo(Pivot.x, Pivot.y);
    C->LineTo(P.x, P.y);
  }
  const TPoint N = NeedlePoint(Current(), R);
  C->Pen()->SetColor(FColors[3]);
  C->MoveTo(Pivot.x, Pivot.y);
  C->LineTo(N.x, N.y);
  FCanvas->CopyRect(FInnerRect, C, Face);
  // The handler runs under FLock, on whichever thread draws: the GUI thread for a paint, or the
  // caller's for a data frame.
  if (OnPostPaint) OnPostPaint(this);
}

// Draws at once instead of waiting for WM_PAINT. UpdateMeter already holds FLock when it calls
// this.
void TMMCustomMeter::DrawDirect() {
  PaintOnParent([this] { DrawMeterFrame(true); });
}

void TMMCustomMeter::Paint() {
  TGuard G(FLock);
  FBevel->PaintBevel(FCanvas, ClientRect(), true);
  DrawMeterFrame(false);
}

void TMMCustomMeter::SetPCMWaveFormat(const WAVEFORMATEX* Format) {
  // Checked before the casts below, which take bits and channels as they come and would otherwise
  // produce values outside the enums.
  if (!Format || !PcmIsValidFormat(Format)) throw EMMMeterError(LoadLibStr(62));
  TGuard G(FLock);
  SetBitLength(TMMBits(Format->wBitsPerSample / 8 - 1));
  SetMode(TMMMode(Format->nChannels - 1));
}

void TMMCustomMeter::RefreshPCMData(const void* Data) {
  TGuard G(FLock);
  // Blocks that arrive while the meter is hidden or disabled are dropped, so its position stays as
  // it was.
  if (!Enabled() || !Visible() || !Data) return;
  const int32_t M = FFeed.Peak(Data);
  // Tests the level before the gain; GainOverflow is the counterpart for the position after it.
  if (M >= 32767) PcmOverflow();
  UpdateMeter(M);
}

void TMMCustomMeter::UpdateMeter(int32_t Value) {
  TGuard G(FLock);
  // Widening first matters for the lowest 32-bit value, whose absolute value doesn't fit in 32
  // bits; it ends up as INT32_MAX.
  int32_t V = int32_t(std::min<int64_t>(std::llabs(int64_t(Value)), INT32_MAX));
  // Silence with the needle at rest needs no frame, unless the timer has moved the peak and set
  // FNeedRedraw.
  if (V == 0 && Current() == 0 && !FNeedRedraw) return;
  const int64_t Gained = FFeed.Gained(V);
  int64_t C;
  if (FLogAmp) {
    // The limit of 1e-5 keeps the logarithm finite for silence. It stands for -100 dB, below the
    // lowest sensitivity of -90, so it still ends at position 0. At a sensitivity of -50, a gained
    // level of 16384 is about -6 dB and puts the needle near 28820.
    const float DB = float(20 * std::log10(std::max(1e-5, double(Gained) / 32767)));
    C = std::max<int64_t>(0, Round((double(DB) - FSensitivy) * 32767 / -FSensitivy));
  } else {
    const float Floor = LinearFloor();
    // The same level in linear mode, with a floor of about 103.6, puts the needle near 16330.
    C = std::max<int64_t>(0, Round((Gained - double(Floor)) * 32767 / (32767 - double(Floor))));
  }
  if (C >= 32767) {
    GainOverflow();
    C = 32767;
  }
  if (C > PeakValue() && FShowPeak) {
    FPeakValue = int32_t(C);
    // The timer takes one off per call and lets the peak go when it reaches 0, so a delay of 20
    // holds it for 41 calls. Each higher peak starts the hold again.
    FHoldCounter = 2 * FPeakDelay + 1;
    FNeedRedraw = true;
  }
  if (C != Current() || FNeedRedraw) {
    // Cleared before drawing, so a request the timer makes during the frame is kept for the next
    // one.
    FNeedRedraw = false;
    // Stored even when nothing is drawn, so a later paint and Value show the current position.
    FCurrent = int32_t(C);
    if (Enabled() && Visible()) DrawDirect();
  }
}

// Puts both needles at rest and forgets the decay, so the next block starts from nothing. The
// repaint is requested after this lock is released.
void TMMCustomMeter::ResetData() {
  {
    TGuard G(FLock);
    FPeakValue = 0;
    FHoldCounter = 0;
    FCurrent = 0;
    FFeed.ResetDecay();
  }
  Invalidate();
}

// Ages the peak without taking FLock and without drawing. It sets FNeedRedraw, and the next
// UpdateMeter draws a frame even if the level needle hasn't moved.
void TMMCustomMeter::MeterPeakTimer(TMMTimerClient*, void* Owner) {
  auto* M = static_cast<TMMCustomMeter*>(Owner);
  const int32_t Peak = M->FPeakValue.load(std::memory_order_relaxed);
  // No peak is standing, so there is nothing to count down.
  if (Peak <= 0) return;
  const int32_t Hold = M->FHoldCounter.load(std::memory_order_relaxed) - 1;
  M->FHoldCounter.store(Hold, std::memory_order_relaxed);
  if (Hold > 0) return;
  const int32_t Speed = M->FPeakSpeed.load(std::memory_order_relaxed);
  const int32_t Needle = M->FCurrent.load(std::memory_order_relaxed);
  // Speed 0 drops the peak straight onto the needle. Otherwise it falls by 500 every Speed calls
  // and never below the needle: a peak of 20000 over a needle at 19800 goes to 19800, not 19500.
  if (Speed == 0) {
    M->FPeakValue.store(Needle, std::memory_order_relaxed);
    M->FHoldCounter.store(0, std::memory_order_relaxed);
  } else {
    M->FPeakValue.store(std::max(Peak - 500, Needle), std::memory_order_relaxed);
    M->FHoldCounter.store(Speed, std::memory_order_relaxed);
  }
  M->FNeedRedraw.store(true, std::memory_order_relaxed);
}

void TMMCustomMeter::GainOverflow() {
  if (OnGainOverflow) OnGainOverflow(this);
}

void TMMCustomMeter::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// Converts the needle position back to a percentage of full scale. In log mode the position
// becomes decibels and then an amplitude, and the gain is divided out: at -50 and gain 0, position
// 16384 is about -25 dB, or 6 percent.
int32_t TMMCustomMeter::Value() const {
  TGuard G(FLock);
  const int32_t C = Current();
  // Needed in log mode, where position 0 would otherwise convert to the amplitude of the
  // sensitivity floor instead of zero.
  if (C == 0) return 0;
  if (!FLogAmp) return int32_t(Round(C * 100.0L / 32767));
  const long double S = FSensitivy;
  return int32_t(Round(std::pow(10.0L, (S - S * C / 32767) * 0.05L) * 8 / (FFeed.Gain() + 8) * 100));
}

// Takes the same way as audio, so gain, peak hold and the overflow event apply here too. 100
// becomes 32767, and values outside 0 to 100 are limited.
void TMMCustomMeter::SetValue(int32_t Percent) {
  UpdateMeter(int32_t(Round(std::clamp(Percent, 0, 100) * 32767 * 0.01L)));
}

// --- properties ----------------------------------------------------------------------

void TMMCustomMeter::Changed() {
  {
    TGuard G(FLock);
    FScaleValid = false;
  }
  Invalidate();
}

void TMMCustomMeter::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  inherited::SetEnabled(Value);
  ResetData();
  // Reads Enabled(), so it has to follow the inherited call.
  TimerWanted();
}

// Indices 0 to 2 are the scale's colours from low to high, 3 is the needle and 4 the peak. Other
// indices are ignored.
void TMMCustomMeter::SetColor(int32_t Index, TColor Value) {
  if (Index < 0 || Index > 4 || FColors[Index] == Value) return;
  TGuard G(FLock);
  FColors[Index] = Value;
  Changed();
}

// Value is limited before it is compared, so repeating an out-of-range value causes no second
// repaint.
#define MM_METER_SETTER(Name, Field, Expr)        \
  void TMMCustomMeter::Set##Name(int32_t Value) { \
    Value = (Expr);                               \
    if (Value == Field) return;                   \
    TGuard G(FLock);                              \
    Field = Value;                                \
    Changed();                                    \
  }
// The tick settings pass through unlimited, since BuildScale checks them where it divides. The
// sensitivity must stay below zero, because UpdateMeter and LinearFloor are built on a negative
// floor and the former divides by it.
MM_METER_SETTER(NeedleOffset, FNeedleOffset, std::max(Value, 0))
MM_METER_SETTER(NeedleWidth, FNeedleWidth, std::max(Value, 0))
MM_METER_SETTER(ScaleHeight1, FScaleHeight1, std::max(Value, 0))
MM_METER_SETTER(ScaleHeight2, FScaleHeight2, std::max(Value, 0))
MM_METER_SETTER(ScaleTicks, FScaleTicks, Value)
MM_METER_SETTER(ScaleTicksEnlargeEvery, FEnlargeEvery, Value)
MM_METER_SETTER(ScaleTicksTextEvery, FTextEvery, Value)
MM_METER_SETTER(TopSpace, FTopSpace, Value)
MM_METER_SETTER(Point1, FPoint1, std::clamp(Value, 1, 100))
MM_METER_SETTER(Point2, FPoint2, std::clamp(Value, 1, 100))
MM_METER_SETTER(Sensitivy, FSensitivy, std::clamp(Value, -90, -9))
#undef MM_METER_SETTER

void TMMCustomMeter::SetScaleAngle(int32_t Value) {
  if (Value == FScaleAngle) return;
  TGuard G(FLock);
  // At 180 the needle rests level with its pivot; a larger swing would start below it.
  FScaleAngle = std::clamp(Value, 45, 180);
  Changed();
}

void TMMCustomMeter::SetScaleOrigin(TMMScaleOrigin Value) {
  if (Value == FScaleOrigin) return;
  TGuard G(FLock);
  FScaleOrigin = Value;
  Changed();
}

void TMMCustomMeter::SetDrawScale(bool Value) {
  if (Value == FDrawScale) return;
  TGuard G(FLock);
  FDrawScale = Value;
  Changed();
}

// The feed takes the lock itself and reports whether the value really changed, so an equal value
// causes no repaint.
void TMMCustomMeter::SetBitLength(TMMBits Value) {
  if (FFeed.SetBitLength(FLock, Value)) Changed();
}

void TMMCustomMeter::SetChannel(TMMChannel Value) {
  if (FFeed.SetChannel(FLock, Value)) Changed();
}

void TMMCustomMeter::SetMode(TMMMode Value) {
  if (FFeed.SetMode(FLock, Value)) Changed();
}

void TMMCustomMeter::SetGain(int32_t Value) {
  if (FFeed.SetGain(FLock, Value)) Changed();
}

// The face doesn't depend on this setting, so nothing is redrawn; the same goes for the decay and
// DC offset setters.
void TMMCustomMeter::SetSamples(int32_t Value) { FFeed.SetSamples(FLock, Value); }

void TMMCustomMeter::SetLogAmp(bool Value) {
  if (Value == FLogAmp) return;
  TGuard G(FLock);
  FLogAmp = Value;
  // The numbers along the scale differ between the two modes, so the face has to be built again.
  Changed();
}

void TMMCustomMeter::SetDecayMode(TMMDecayMode Value) { FFeed.SetDecayMode(FLock, Value); }

void TMMCustomMeter::SetDecay(int32_t Value) { FFeed.SetDecay(FLock, Value); }

void TMMCustomMeter::SetShowPeak(bool Value) {
  if (Value == FShowPeak) return;
  {
    TGuard G(FLock);
    FShowPeak = Value;
    // With no hold left, a peak from before the switch starts to fall on the timer's next call.
    FHoldCounter = 0;
  }
  TimerWanted();
  Changed();
}

void TMMCustomMeter::SetPeakDelay(int32_t Value) {
  if (SetPeakHold(FLock, FPeakDelay, FHoldCounter, Value)) Changed();
}

void TMMCustomMeter::SetPeakSpeed(int32_t Value) {
  if (SetPeakHold(FLock, FPeakSpeed, FHoldCounter, Value)) Changed();
}

void TMMCustomMeter::SetDCOffsetL(int32_t Value) { FFeed.SetDCOffsetL(FLock, Value); }

void TMMCustomMeter::SetDCOffsetR(int32_t Value) { FFeed.SetDCOffsetR(FLock, Value); }

// Assigns into the meter's own bitmap, which stays the same object until the destructor frees it.
// BuildScale stretches the picture over the face, and an empty one brings back the plain colour.
void TMMCustomMeter::SetBackGroundDIB(TBitmap* Value) {
  TGuard G(FLock);
  FBackGroundDIB->Assign(Value);
  Changed();
}
