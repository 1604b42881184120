/*
 * Turns sample magnitudes into a number of lit spots and paints them as a coloured bar with a peak
 * marker. Data runs from RefreshPCMData through UpdateLevel, which scales it and asks for
 * DrawLevel when the picture must change. Changes of size or spot layout run through Geometry and
 * CalcNumSpots, which settle the layout and then have BuildInactiveBar render the unlit bar that
 * drawing starts from. The FShown fields remember what the window holds, so a normal update
 * redraws only the spots that differ. The timer callback only lowers the peak and raises
 * FNeedRedraw; the next UpdateLevel makes that visible.
 */
#include "MMLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"

MM_IMPLEMENT_CLASS(TMMCustomLevel)

MM_IMPLEMENT_CLASS_PUBLISHED(TMMLevel, P) {
  // The defaults from here on repeat the initial values of the fields that the class itself holds,
  // such as 50 and 85 for the two points and -35 for Sensitivy, so change both places together.
  P.Enum("Kind", &TMMLevel::Kind, &TMMLevel::SetKind, {"lkHorizontal", "lkVertical"}, "TMMLevelKind")
      .Default(lkHorizontal);
  P.Integer("SpotSpace", &TMMLevel::SpotSpace, &TMMLevel::SetSpotSpace).Default(1);
  P.Integer("SpotWidth", &TMMLevel::SpotWidth, &TMMLevel::SetSpotWidth).Default(1);
  P.Integer("Bar1Color", &TMMLevel::Bar1Color, &TMMLevel::SetBar1Color, "TColor").Default(clAqua);
  P.Integer("Bar2Color", &TMMLevel::Bar2Color, &TMMLevel::SetBar2Color, "TColor").Default(clAqua);
  P.Integer("Bar3Color", &TMMLevel::Bar3Color, &TMMLevel::SetBar3Color, "TColor").Default(clRed);
  P.Integer("Inactive1Color", &TMMLevel::Inactive1Color, &TMMLevel::SetInactive1Color, "TColor").Default(clTeal);
  P.Integer("Inactive2Color", &TMMLevel::Inactive2Color, &TMMLevel::SetInactive2Color, "TColor").Default(clTeal);
  P.Integer("Inactive3Color", &TMMLevel::Inactive3Color, &TMMLevel::SetInactive3Color, "TColor").Default(clMaroon);
  P.Boolean("InactiveDoted", &TMMLevel::InactiveDoted, &TMMLevel::SetInactiveDoted).Default(false);
  P.Boolean("ActiveDoted", &TMMLevel::ActiveDoted, &TMMLevel::SetActiveDoted).Default(false);
  P.Integer("Point1", &TMMLevel::Point1, &TMMLevel::SetPoint1).Default(50);
  P.Integer("Point2", &TMMLevel::Point2, &TMMLevel::SetPoint2).Default(85);
  P.Enum("Direction", &TMMLevel::Direction, &TMMLevel::SetDirection, {"dirNormal", "dirReversed", "dirSymetric"},
         "TMMLevelDirection")
      .Default(dirNormal);
  P.Enum("BitLength", &TMMLevel::BitLength, &TMMLevel::SetBitLength, {"b8Bit", "b16Bit"}, "TMMBits").Default(b8Bit);
  P.Enum("Channel", &TMMLevel::Channel, &TMMLevel::SetChannel, {"chBoth", "chLeft", "chRight"}, "TMMChannel")
      .Default(chBoth);
  P.Enum("Mode", &TMMLevel::Mode, &TMMLevel::SetMode, {"mMono", "mStereo", "mMultiChannel"}, "TMMMode").Default(mMono);
  P.Integer("Gain", &TMMLevel::Gain, &TMMLevel::SetGain).Default(0);
  P.Integer("Samples", &TMMLevel::Samples, &TMMLevel::SetSamples).Default(50);
  P.Integer("Sensitivy", &TMMLevel::Sensitivy, &TMMLevel::SetSensitivy).Default(-35);
  P.Boolean("LogAmp", &TMMLevel::LogAmp, &TMMLevel::SetLogAmp).Default(true);
  P.Integer("NumPeaks", &TMMLevel::NumPeaks, &TMMLevel::SetNumPeaks).Default(1);
  P.Integer("PeakDelay", &TMMLevel::PeakDelay, &TMMLevel::SetPeakDelay).Default(20);
  P.Integer("PeakSpeed", &TMMLevel::PeakSpeed, &TMMLevel::SetPeakSpeed).Default(0);
  P.Enum("DecayMode", &TMMLevel::DecayMode, &TMMLevel::SetDecayMode,
         {"dmNone", "dmStepUp", "dmExponential", "dmUniform"}, "TMMDecayMode")
      .Default(dmNone);
  P.Integer("Decay", &TMMLevel::Decay, &TMMLevel::SetDecay).Default(1);
  P.Integer("Value", &TMMLevel::Value, &TMMLevel::SetValue).Stored(false);
  P.Integer("DCOffsetL", &TMMLevel::DCOffsetL, &TMMLevel::SetDCOffsetL).Default(0);
  P.Integer("DCOffsetR", &TMMLevel::DCOffsetR, &TMMLevel::SetDCOffsetR).Default(0);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

TMMCustomLevel::TMMCustomLevel(TComponent* AOwner) : TMMDIBGraphicControl(AOwner) {
  // The image has to exist before SetBounds below, because SetBounds skips the layout while
  // FBarImage is null.
  FBarImage = new TMMDIBCanvas(this);
  SetColor(clBlack);
  SetBounds(Left(), Top(), 200, 17);
  if (!Designing()) FTimer.Add(&TMMCustomLevel::LevelPeakTimer, this, true);
}

TMMCustomLevel::~TMMCustomLevel() {
  // The timer goes first, since its callback works on this object's atomic fields through a raw
  // pointer.
  FTimer.Remove();
  FreeAndNil(FBarImage);
}

void TMMCustomLevel::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    // The bar's lock comes before the canvas lock that painting takes.
    TGuard G(FLock);
    inherited::WndProc(Message);
    return;
  }
  if (Message.Msg == CM_COLORCHANGED) {
    TGuard G(FLock);
    // The background colour is painted into the unlit image, so a new colour needs a new image
    // before the inherited handler runs. The lock ends with this block and is not held by this
    // method for the inherited call.
    BuildInactiveBar();
  }
  inherited::WndProc(Message);
}

void TMMCustomLevel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TGuard G(FLock);
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FBarImage) BevelChanged();
}

void TMMCustomLevel::BevelChanged() {
  {
    TGuard G(FLock);
    Geometry();
  }
  inherited::BevelChanged();
}

void TMMCustomLevel::Geometry() {
  if (!FBarImage) return;
  FShownKnown = false;
  GetInnerRect(FInnerRect);
  // At least one pixel each way, so a control shrunk to nothing still has a valid DIB. Both DIBs
  // get the same size because drawing copies between them at equal coordinates.
  FBarWidth = std::max(1, FInnerRect.right - FInnerRect.left);
  FBarHeight = std::max(1, FInnerRect.bottom - FInnerRect.top);
  DIBCanvas()->SetBounds(0, 0, FBarWidth, FBarHeight);
  FBarImage->SetBounds(0, 0, FBarWidth, FBarHeight);
  CalcNumSpots();
}

void TMMCustomLevel::SetBitsPerPixel(int32_t Value) {
  if (Value != 8 && Value != 24) throw EMMDIBError("Bitlength not supported yet");
  TGuard G(FLock);
  // Both DIBs change depth together: pixels are copied from the bar image by its bare surface
  // pointer, which carries no format of its own.
  DIBCanvas()->SetBitsPerPixel(Value);
  FBarImage->SetBitsPerPixel(Value);
  BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::Loaded() {
  // The inherited call comes first because BuildInactiveBar does nothing while csLoading is set;
  // the setters called during loading therefore leave the image to this method.
  inherited::Loaded();
  {
    TGuard G(FLock);
    BuildInactiveBar();
  }
  Invalidate();
}

void TMMCustomLevel::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  // The constructor registers the timer only outside design mode, so a bar that leaves design mode
  // is registered here, once.
  if (!Value && !FTimer.Added()) {
    FTimer.Add(&TMMCustomLevel::LevelPeakTimer, this, true);
    TimerWanted();
  }
}

void TMMCustomLevel::TimerWanted() { FTimer.Want(Enabled() && FNumPeaks > 0); }

TMMSpotBar TMMCustomLevel::Bar() const {
  TMMSpotBar B;
  B.Vertical = FKind != lkHorizontal;
  // The symmetric direction counts as reversed for the placing of spots; what sets it apart is
  // handled in DrawLevelBar and ChangedSpots.
  B.Reversed = FDirection != dirNormal;
  B.Width = FBarWidth;
  B.Height = FBarHeight;
  B.SpotWidth = FSpotWidth;
  B.SpotSpace = FSpotSpace;
  B.Spots = FNumSpots;
  B.Margin = FFirstOffset;
  B.Zone1End = FZone1Spots;
  B.Zone2End = FZone2Spots;
  return B;
}

void TMMCustomLevel::CalcNumSpots() {
  FSpotWidth = std::max(FSpotWidth, 1);
  TMMSpotBar B = Bar();
  // Calc works out the spot count, margin and zone ends from the sizes and the two percentages.
  // They are copied back into the fields so that later calls of Bar, and with it SpotRect and
  // ZoneOf, describe the same layout.
  B.Calc(FPoint1, FPoint2);
  FNumSpots = B.Spots;
  FFirstOffset = B.Margin;
  FZone1Spots = B.Zone1End;
  FZone2Spots = B.Zone2End;
  BuildInactiveBar();
  // Level and peak are counts of spots in the old layout and mean nothing in the new one, so the
  // bar starts from zero until the next UpdateLevel.
  FPeakSpot = 0;
  FCurrentSpots = 0;
}

int32_t TMMCustomLevel::ZoneOf(int32_t Spot) const { return Bar().ZoneOf(Spot); }

TRect TMMCustomLevel::SpotRect(int32_t Spot) const { return Bar().SpotRect(Spot); }

void TMMCustomLevel::DrawLevelBar(TMMDIBCanvas* DIB, int32_t Count, bool Inactive, int32_t Peak, int32_t From,
                                  int32_t To) {
  // FColors holds three lit colours followed by three unlit ones, so a spot in zone 1 takes entry
  // 1 when lit and 4 when not. ZoneOf must stay within 0 to 2.
  const int32_t Base = Inactive ? 3 : 0;
  const int32_t Doted = (Inactive ? FInactiveDoted : FActiveDoted) ? 1 : 0;
  auto Spot = [&](int32_t I, int32_t Zone) {
    if (I < From || I > To) return;
    DIB->SetDrawColor(FColors[Base + Zone]);
    DIB->DIBFillRectLines(SpotRect(I), Doted);
  };
  int32_t Marker = Peak;
  if (Inactive || FDirection != dirSymetric) {
    for (int32_t I = 1; I <= Count; ++I) Spot(I, ZoneOf(I));
  } else {
    Count = std::clamp(Count, 1, FNumSpots);
    // Five spots around the level, in the colour of its zone; the DIB clips the rest.
    for (int32_t I = Count - 2; I <= Count + 2; ++I) Spot(I, ZoneOf(Count));
    // The marker moves up by two to match the upper edge of the five-spot block. With a level of 5
    // the block is spots 3 to 7; a peak of 9 and one marker spot light spot 11.
    Marker = Peak + 2;
  }
  if (FNumPeaks > 0 && Peak > Count)
    for (int32_t I = Marker; I > Marker - FNumPeaks; --I) Spot(I, ZoneOf(I));
}

void TMMCustomLevel::BuildInactiveBar() {
  // Cleared before the early return, so the next drawing is whole even when no image is built. The
  // caller must hold the bar's lock.
  FShownKnown = false;
  if (FComponentState.Contains(csLoading) || !FBarImage || OnDrawBar) return;
  DrawOnDIB(FBarImage, [&] {
    FBarImage->SetDrawColor(Color());
    FBarImage->DIBClear();
    DrawLevelBar(FBarImage, FNumSpots, true, 0);
  });
}

void TMMCustomLevel::ChangedSpots(int32_t Count, int32_t Peak, int32_t Count2, int32_t Peak2,
                                  TSpotSpan (&Spans)[4]) const {
  for (TSpotSpan& S : Spans) S = TSpotSpan{};
  // As DrawLevelBar lights them: the lit spots, and the marker's spots above them.
  const bool Symmetric = FDirection == dirSymetric;
  if (Symmetric) {
    Count = std::clamp(Count, 1, FNumSpots);
    Count2 = std::clamp(Count2, 1, FNumSpots);
  }
  // In the plain directions only the spots between the two levels change: going from 10 to 14, or
  // back, gives 11 to 14. A symmetric move from 5 to 8 gives 3 to 7 and 6 to 10, in full because a
  // new zone recolours the entire block.
  if (Count != Count2) {
    if (Symmetric) {
      // Five spots in the colour of the level's zone, there and here.
      Spans[0].Take(Count - 2, Count + 2);
      Spans[1].Take(Count2 - 2, Count2 + 2);
    } else {
      Spans[0].Take(std::min(Count, Count2) + 1, std::max(Count, Count2));
    }
  }
  const int32_t Top = Symmetric ? Peak + 2 : Peak, Top2 = Symmetric ? Peak2 + 2 : Peak2;
  const bool Shown = FNumPeaks > 0 && Peak > Count, Shown2 = FNumPeaks > 0 && Peak2 > Count2;
  // Old and new marker share one span. With two marker spots, a peak falling from 12 to 11 gives
  // 10 to 12: spot 12 is cleared and spot 10 lit. A marker that is hidden before and after adds
  // nothing.
  if (Shown != Shown2 || (Shown && Top != Top2)) {
    if (Shown) Spans[2].Take(Top - FNumPeaks + 1, Top);
    if (Shown2) Spans[2].Take(Top2 - FNumPeaks + 1, Top2);
  }
  // Spans that overlap or touch become one.
  for (bool Merged = true; Merged;) {
    // Each merge can make a span reach another one that was already compared, so the passes repeat
    // until one changes nothing. Afterwards no spot is drawn or copied twice.
    Merged = false;
    for (TSpotSpan& A : Spans)
      for (TSpotSpan& B : Spans)
        if (&A != &B && A.From <= A.To && B.From <= B.To && A.From <= B.To + 1 && B.From <= A.To + 1) {
          A.Take(B.From, B.To);
          B = TSpotSpan{};
          Merged = true;
        }
  }
}

void TMMCustomLevel::DrawSpan(TMMDIBCanvas* DIB, const TSpotSpan& Span, int32_t Spots, int32_t Peak) {
  if (Span.From > Span.To) return;
  const TRect First = SpotRect(Span.From), Last = SpotRect(Span.To);
  // The first spot may lie right of or below the last, depending on direction and kind, hence the
  // min and max. Clipping to the bar is needed because a symmetric block can pass the ends: level
  // 1 covers spots -1 to 3.
  const TRect R{std::max(0, std::min(First.left, Last.left)), std::max(0, std::min(First.top, Last.top)),
                std::min(FBarWidth, std::max(First.right, Last.right)),
                std::min(FBarHeight, std::max(First.bottom, Last.bottom))};
  if (R.left >= R.right || R.top >= R.bottom) return;
  // The unlit picture is put back first, which erases spots that went dark; then the lit ones
  // within the span are drawn over it.
  DIB->DIBCopyRect(FBarImage->Surface(), R.left, R.top, R.right - R.left, R.bottom - R.top, R.left, R.top);
  DrawLevelBar(DIB, Spots, false, Peak, Span.From, Span.To);
  DIB->BlitTo(
      FCanvas->Handle(),
      TRect{FInnerRect.left + R.left, FInnerRect.top + R.top, FInnerRect.left + R.right, FInnerRect.top + R.bottom},
      R.left, R.top);
}

namespace {

// The smallest rectangle (top-down rows) that holds every pixel in which two pictures of
// Width x Height, rows bottom-up Stride bytes apart, differ; empty when none does.
TRect ChangedPixels(const uint8_t* A, const uint8_t* B, int32_t Width, int32_t Height, size_t Stride,
                    int32_t BytesPerPixel) {
  // Starts inside out, with left beyond right, so it stays empty unless some row differs.
  TRect R{Width, Height, 0, 0};
  const size_t RowBytes = size_t(Width) * size_t(BytesPerPixel);
  for (int32_t Y = 0; Y < Height; ++Y) {
    // Row Y counts from the top while the memory starts with the bottom row: in a picture 17 high,
    // row 0 is at 16 times Stride.
    const size_t At = size_t(Height - 1 - Y) * Stride;
    if (std::memcmp(A + At, B + At, RowBytes) == 0) continue;
    // Neither search needs a bound, since the row comparison has just shown that at least one
    // pixel differs. That comparison leaves out the padding at the end of the row.
    int32_t First = 0, Last = Width - 1;
    while (std::memcmp(A + At + size_t(First) * BytesPerPixel, B + At + size_t(First) * BytesPerPixel,
                       size_t(BytesPerPixel)) == 0)
      ++First;
    while (std::memcmp(A + At + size_t(Last) * BytesPerPixel, B + At + size_t(Last) * BytesPerPixel,
                       size_t(BytesPerPixel)) == 0)
      --Last;
    R = TRect{std::min(R.left, First), std::min(R.top, Y), std::max(R.right, Last + 1), std::max(R.bottom, Y + 1)};
  }
  return R;
}

}  // namespace

void TMMCustomLevel::Invalidate() {
  FShownKnown = false;
  inherited::Invalidate();
}

void TMMCustomLevel::DrawLevel(bool Whole) {
  if (OnPaint) OnPaint(this);
  TMMDIBCanvas* DIB = DIBCanvas();
  const int32_t Spots = FCurrentSpots, Peak = PeakSpot();
  if (!Whole && FShownKnown && !OnDrawBar && Enabled()) {
    // The DIB holds what the window shows: only the spots that change are drawn on it
    // and copied to the window.
    TSpotSpan Spans[4];
    ChangedSpots(FShownSpots, FShownPeak, Spots, Peak, Spans);
    // Recorded before the early return. The marks can change without any visible difference, for
    // example when a peak falls from 5 to 4 beneath a level of 6.
    FShownSpots = Spots;
    FShownPeak = Peak;
    if (std::all_of(std::begin(Spans), std::end(Spans), [](const TSpotSpan& S) { return S.From > S.To; })) return;
    FBarImage->BeginDraw();
    FBarImage->EndDraw();
    DrawOnDIB(DIB, [&] {
      for (const TSpotSpan& S : Spans) DrawSpan(DIB, S, Spots, Peak);
    });
    return;
  }
  // The image of the unlit spots has the DIB's size once built; build it when a change
  // of size or depth left it behind (a bar that was loading or drew by its handler).
  const bool CopyBar = !OnDrawBar;
  if (CopyBar) {
    FBarImage->BeginDraw();
    FBarImage->EndDraw();
  }
  DrawOnDIB(DIB, [&] {
    TRect Copy{0, 0, FBarWidth, FBarHeight};
    if (!CopyBar) {
      // The handler gets its own rectangle by reference and may alter it without affecting the
      // area copied to the window.
      TRect R{0, 0, FBarWidth, FBarHeight};
      OnDrawBar(this, DIB, R, Spots, Peak);
      // What the handler drew is compared with what the window shows: only the rows and
      // columns that changed are copied.
      const size_t Stride = (size_t(DIB->Width()) * size_t(DIB->BitsPerPixel() / 8) + 3) & ~size_t(3);
      const size_t Bytes = Stride * size_t(DIB->Height());
      const uint8_t* Bits = DIB->Surface();
      // Without a known window picture, or when the stored pixels have another size, Copy remains
      // the whole bar.
      if (!Whole && FShownKnown && Bits && FShownBits.size() == Bytes) {
        Copy = ChangedPixels(Bits, FShownBits.data(), DIB->Width(), DIB->Height(), Stride, DIB->BitsPerPixel() / 8);
        Copy.right = std::min(Copy.right, FBarWidth);
        Copy.bottom = std::min(Copy.bottom, FBarHeight);
      }
      if (Bits) FShownBits.assign(Bits, Bits + Bytes);
    } else {
      DIB->DIBCopyRect(FBarImage->Surface(), 0, 0, FBarWidth, FBarHeight, 0, 0);
      if (Enabled()) DrawLevelBar(DIB, Spots, false, Peak);
    }
    if (Copy.left < Copy.right && Copy.top < Copy.bottom)
      DIB->BlitTo(FCanvas->Handle(),
                  TRect{FInnerRect.left + Copy.left, FInnerRect.top + Copy.top, FInnerRect.left + Copy.right,
                        FInnerRect.top + Copy.bottom},
                  Copy.left, Copy.top);
  });
  FShownSpots = Spots;
  FShownPeak = Peak;
  // A disabled bar without a handler shows only unlit spots, so FShownSpots does not describe the
  // window and the next drawing has to be whole.
  FShownKnown = OnDrawBar || Enabled();
}

void TMMCustomLevel::Paint() {
  TGuard G(FLock);
  inherited::Paint();
  DrawLevel(true);
}

void TMMCustomLevel::SetPCMWaveFormat(const WAVEFORMATEX* Format) {
  if (!Format || !PcmIsValidFormat(Format)) throw EMMLevelError(LoadLibStr(62));
  TGuard G(FLock);
  // The enums start at zero: 8 bits gives 0 and 16 gives 1, one channel gives 0 and two give 1.
  // The lock spans both setters, so no block is measured with half of the new format; it is
  // recursive, so they can take it again.
  SetBitLength(TMMBits(Format->wBitsPerSample / 8 - 1));
  SetMode(TMMMode(Format->nChannels - 1));
}

void TMMCustomLevel::RefreshPCMData(const void* Data) {
  TGuard G(FLock);
  if (!Enabled() || !Visible() || !Data) return;
  // Data must hold BufferBytes bytes for the current format.
  const int32_t M = FFeed.Peak(Data);
  if (M >= 32767) PcmOverflow();
  UpdateLevel(M);
}

void TMMCustomLevel::UpdateLevel(int32_t Value) {
  TGuard G(FLock);
  // The absolute value is taken in 64 bits because that of INT32_MIN does not fit in 32; it is
  // then capped at INT32_MAX.
  int32_t V = int32_t(std::min<int64_t>(std::llabs(int64_t(Value)), INT32_MAX));
  // A bar at rest ignores silence; an inverted bar rests full.
  const int32_t Rest = FInverted ? FNumSpots : 0;
  // FNeedRedraw lets silence through after the timer has moved the peak; otherwise the marker
  // would stay on screen while the input is silent.
  if (V == 0 && FCurrentSpots == Rest && !FNeedRedraw) return;
  const int64_t Gained = FFeed.Gained(V);
  int32_t Spots;
  if (FLogAmp) {
    // Decibels below full scale, spread over the bar from FSensitivy to 0. With -35 and 70 spots,
    // a gained value of 3277 is about -20 dB and lights 15 * 70 / 35 = 30 spots. The lower limit
    // of 1e-6 avoids the logarithm of zero.
    const float DB = float(20 * std::log10(std::max(1e-6, double(Gained) / 32767)));
    Spots = int32_t(std::max<int64_t>(0, Round((double(DB) - FSensitivy) * FNumSpots / -FSensitivy)));
  } else {
    // The linear scale starts at the magnitude that lies at FSensitivy decibels: about 583 for
    // -35. With 70 spots, a gained value of 16675 is halfway from there to 32767 and lights 35.
    const float Floor = float(32767 / std::pow(10.0, -FSensitivy / 20.0));
    Spots = int32_t(std::max<int64_t>(0, Round((Gained - double(Floor)) * FNumSpots / (32767 - double(Floor)))));
  }
  if (FDirection == dirSymetric) Spots /= 2;
  // Beyond full scale an inverted count would go below zero.
  if (FInverted) Spots = std::max(0, FNumSpots - Spots);
  if (Spots > FNumSpots) {
    GainOverflow();
    Spots = FNumSpots;
  }
  if (Spots >= PeakSpot() && Spots > 0 && FNumPeaks > 0) {
    FPeakSpot = Spots;
    // The timer counts down before it tests, so the default delay of 20 holds the marker for 41
    // ticks. A level that reaches the peak again restarts the hold.
    FHoldCounter = 2 * FPeakDelay + 1;
    FNeedRedraw = true;
  }
  if (Spots == FCurrentSpots && !FNeedRedraw) return;
  // Cleared before drawing, so a tick that arrives during the drawing leaves its request for the
  // next update.
  FNeedRedraw = false;
  FCurrentSpots = Spots;
  if (Enabled() && Visible()) PaintDirect(false, TMMPaintDirectProc(this, &TMMCustomLevel::DrawLevel));
}

void TMMCustomLevel::ResetData() {
  {
    TGuard G(FLock);
    FPeakSpot = 0;
    FHoldCounter = 0;
    FCurrentSpots = 0;
    FFeed.ResetDecay();
  }
  Invalidate();
}

void TMMCustomLevel::LevelPeakTimer(TMMTimerClient*, void* Owner) {
  auto* L = static_cast<TMMCustomLevel*>(Owner);
  const int32_t Peak = L->FPeakSpot.load(std::memory_order_relaxed);
  // No marker is held, so there is nothing to count down or redraw.
  if (Peak <= 0) return;
  const int32_t Hold = L->FHoldCounter.load(std::memory_order_relaxed) - 1;
  L->FHoldCounter.store(Hold, std::memory_order_relaxed);
  if (Hold > 0) return;
  const int32_t Speed = L->FPeakSpeedTick.load(std::memory_order_relaxed);
  // Speed 0 drops the marker at once. Otherwise it sinks one spot each time Speed ticks have
  // passed: with 2, the next tick leaves 1 and the one after moves it.
  if (Speed == 0) {
    L->FPeakSpot.store(0, std::memory_order_relaxed);
    L->FHoldCounter.store(0, std::memory_order_relaxed);
  } else {
    L->FPeakSpot.store(Peak - 1, std::memory_order_relaxed);
    L->FHoldCounter.store(Speed, std::memory_order_relaxed);
  }
  L->FNeedRedraw.store(true, std::memory_order_relaxed);
}

void TMMCustomLevel::GainOverflow() {
  if (OnGainOverflow) OnGainOverflow(this);
}

void TMMCustomLevel::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

int32_t TMMCustomLevel::PercentOf(int32_t Spots) const {
  // Answered apart because the decibel formula does not reach zero: at -35 it would give about 2
  // percent for no spots.
  if (Spots == 0) return 0;
  if (!FLogAmp) return int32_t(Round(Spots * 100.0L / FNumSpots));
  const long double S = FSensitivy;
  // Reverses the decibel scale and takes the gain out again. With -35, gain 0 and 30 of 70 spots
  // the exponent is -20 * 0.05 = -1, which gives 10 percent; a gain of 8 halves that to 5.
  return int32_t(Round(std::pow(10.0L, (S - S * Spots / FNumSpots) * 0.05L) * 8 / (FFeed.Gain() + 8) * 100));
}

int32_t TMMCustomLevel::Value() const {
  TGuard G(FLock);
  return PercentOf(FCurrentSpots);
}

int32_t TMMCustomLevel::PeakValue() const {
  TGuard G(FLock);
  return PercentOf(FPeakSpot.load(std::memory_order_relaxed));
}

void TMMCustomLevel::SetValue(int32_t Percent) {
  UpdateLevel(int32_t(Round(std::clamp(Percent, 0, 100) * 32767 * 0.01L)));
}

// --- properties ----------------------------------------------------------------------

void TMMCustomLevel::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  inherited::SetEnabled(Value);
  if (!Value) {
    ResetData();
  } else {
    TGuard G(FLock);
    CalcNumSpots();
  }
  TimerWanted();
}

void TMMCustomLevel::SetKind(TMMLevelKind Value) {
  if (!SetUnderLock(FLock, FKind, Value)) return;
  // Turning the bar swaps its sides when they do not suit the new kind, so 200 by 17 becomes 17 by
  // 200. SetBounds then redoes the layout itself; a bar that keeps its size needs the explicit
  // BevelChanged.
  if ((Value == lkHorizontal && Height() > Width()) || (Value == lkVertical && Height() < Width())) {
    SetBounds(Left(), Top(), Height(), Width());
  } else {
    BevelChanged();
  }
}

void TMMCustomLevel::SetSpotSpace(int32_t Value) {
  Value = std::clamp(Value, 0, 10);
  if (Value == FSpotSpace) return;
  TGuard G(FLock);
  FSpotSpace = Value;
  CalcNumSpots();
  Invalidate();
}

void TMMCustomLevel::SetSpotWidth(int32_t Value) {
  const int32_t L = FKind == lkHorizontal ? FBarWidth : FBarHeight;
  // A spot may take up to a third of the bar's length, 65 pixels of 196 for example. The upper
  // limit is applied only here; CalcNumSpots enforces just the minimum of 1.
  Value = std::clamp(Value, 1, std::max(1, L / 3));
  if (Value == FSpotWidth) return;
  TGuard G(FLock);
  FSpotWidth = Value;
  CalcNumSpots();
  Invalidate();
}

void TMMCustomLevel::SetColor(int32_t Index, TColor Value) {
  if (Index < 0 || Index > 5 || FColors[Index] == Value) return;
  TGuard G(FLock);
  FColors[Index] = Value;
  BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::SetInactiveDoted(bool Value) {
  if (Value == FInactiveDoted) return;
  TGuard G(FLock);
  FInactiveDoted = Value;
  BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::SetActiveDoted(bool Value) {
  if (Value == FActiveDoted) return;
  TGuard G(FLock);
  FActiveDoted = Value;
  BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::SetPoint1(int32_t Value) {
  Value = std::clamp(Value, 1, 100);
  if (Value == FPoint1) return;
  TGuard G(FLock);
  FPoint1 = Value;
  CalcNumSpots();
  Invalidate();
}

void TMMCustomLevel::SetPoint2(int32_t Value) {
  Value = std::clamp(Value, 1, 100);
  if (Value == FPoint2) return;
  TGuard G(FLock);
  FPoint2 = Value;
  CalcNumSpots();
  Invalidate();
}

void TMMCustomLevel::SetDirection(TMMLevelDirection Value) {
  if (Value == FDirection) return;
  TGuard G(FLock);
  FDirection = Value;
  // Only the unlit image is rebuilt; without CalcNumSpots the current level and peak carry over to
  // the new direction.
  BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::SetBitLength(TMMBits Value) {
  if (FFeed.SetBitLength(FLock, Value)) Invalidate();
}

void TMMCustomLevel::SetChannel(TMMChannel Value) {
  if (FFeed.SetChannel(FLock, Value)) Invalidate();
}

void TMMCustomLevel::SetMode(TMMMode Value) {
  if (FFeed.SetMode(FLock, Value)) Invalidate();
}

void TMMCustomLevel::SetGain(int32_t Value) {
  if (FFeed.SetGain(FLock, Value)) Invalidate();
}

void TMMCustomLevel::SetSamples(int32_t Value) { FFeed.SetSamples(FLock, Value); }

void TMMCustomLevel::SetSensitivy(int32_t Value) {
  TGuard G(FLock);
  // Staying below zero keeps FSensitivy usable as a divisor in UpdateLevel and PercentOf, and
  // keeps the linear scale's starting point under 32767. The lit count follows with the next
  // UpdateLevel.
  FSensitivy = std::clamp(Value, -90, -9);
}

void TMMCustomLevel::SetLogAmp(bool Value) {
  if (Value == FLogAmp) return;
  TGuard G(FLock);
  FLogAmp = Value;
  Invalidate();
}

void TMMCustomLevel::SetNumPeaks(int32_t Value) {
  Value = std::clamp(Value, 0, 5);
  if (Value == FNumPeaks) return;
  {
    TGuard G(FLock);
    FNumPeaks = Value;
    // Ends any hold in progress, so a peak still set begins to fall on the next tick.
    FHoldCounter = 0;
  }
  TimerWanted();
  Invalidate();
}

void TMMCustomLevel::SetPeakDelay(int32_t Value) {
  if (SetPeakHold(FLock, FPeakDelay, FHoldCounter, Value)) Invalidate();
}

void TMMCustomLevel::SetPeakSpeed(int32_t Value) {
  if (SetPeakHold(FLock, FPeakSpeedTick, FHoldCounter, Value)) Invalidate();
}

void TMMCustomLevel::SetDecayMode(TMMDecayMode Value) { FFeed.SetDecayMode(FLock, Value); }

void TMMCustomLevel::SetDecay(int32_t Value) { FFeed.SetDecay(FLock, Value); }

void TMMCustomLevel::SetDCOffsetL(int32_t Value) { FFeed.SetDCOffsetL(FLock, Value); }

void TMMCustomLevel::SetDCOffsetR(int32_t Value) { FFeed.SetDCOffsetR(FLock, Value); }

void TMMCustomLevel::SetInverted(bool Value) {
  TGuard G(FLock);
  FInverted = Value;
}

void TMMCustomLevel::SetOnDrawBar(const TMMLevelDrawBar& Value) {
  TGuard G(FLock);
  // BuildInactiveBar does nothing while a handler is set, so the unlit image may be out of date
  // when the handler goes and is rebuilt then. The lock keeps the delegate from changing while the
  // feeding thread draws with it.
  const bool Removed = OnDrawBar && !Value;
  OnDrawBar = Value;
  if (Removed) BuildInactiveBar();
  Invalidate();
}
