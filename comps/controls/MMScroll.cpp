/*
 * Maps values of a range to pixels of a track and back, and moves, resizes, centres or widens the
 * slider by mouse through that mapping. A press records what it hit in FMode and its distance from
 * the edge in FOffset; moves compute new bounds from both, and the release clears the mode.
 * InternalSetSlider orders and clamps the bounds, and SetSlider adds the closing event. FStateLock
 * guards range, slider and locator, and is released before repaints and events. The locator is an
 * XOR line whose drawn pixel is remembered, so it moves without a full paint.
 */
#include "MMScroll.h"

#include <algorithm>
#include <mutex>

#include "core/MMUtils.h"
#include "rtl/TypInfo.h"

// The defaults repeat the field initialisers. VCL-style streaming leaves out a property that
// equals its default, so the two must be changed together.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMScrollPanel, P) {
  P.Enum("Kind", &TMMScrollPanel::Kind, &TMMScrollPanel::SetKind, {"spHorizontal", "spVertical"}, "TMMScrollPanelKind")
      .Default(spHorizontal);
  P.Integer("RangeMin", &TMMScrollPanel::RangeMin, &TMMScrollPanel::SetRangeMin).Default(0);
  P.Integer("RangeMax", &TMMScrollPanel::RangeMax, &TMMScrollPanel::SetRangeMax).Default(1000);
  P.Boolean("Sizeable", &TMMScrollPanel::Sizeable, &TMMScrollPanel::SetSizeable).Default(true);
  P.Integer("SliderMin", &TMMScrollPanel::SliderMin, &TMMScrollPanel::SetSliderMin).Default(200);
  P.Integer("SliderMax", &TMMScrollPanel::SliderMax, &TMMScrollPanel::SetSliderMax).Default(500);
  P.Integer("Locator", &TMMScrollPanel::Locator, &TMMScrollPanel::SetLocator).Default(-1);
  P.Integer("LocatorColor", &TMMScrollPanel::LocatorColor, &TMMScrollPanel::SetLocatorColor, "TColor")
      .Default(clYellow);
  P.Integer("SliderColor", &TMMScrollPanel::SliderColor, &TMMScrollPanel::SetSliderColor, "TColor").Default(clBtnFace);
  P.Integer("SliderLight", &TMMScrollPanel::SliderLight, &TMMScrollPanel::SetSliderLight, "TColor")
      .Default(clBtnHighlight);
  P.Integer("SliderShadow", &TMMScrollPanel::SliderShadow, &TMMScrollPanel::SetSliderShadow, "TColor").Default(clBlack);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

namespace {

// A * B div C with a 128-bit product, truncated; cut to 32 bits.
int64_t MulDiv64(int64_t A, int64_t B, int64_t C) {
  // Both factors can be wide, so the product is formed in 128 bits before dividing. C must not be
  // 0; both callers test their divisor first.
  const __int128 Q = static_cast<__int128>(A) * B / C;
  return int64_t(std::clamp<__int128>(Q, INT64_MIN, INT64_MAX));
}

}  // namespace

TMMScrollPanel::TMMScrollPanel(TComponent* AOwner) : TMMGraphicControl(AOwner) {
  // Otherwise the control's Name would become its caption, and Paint would write it on the slider.
  FControlStyle.Exclude(csSetCaption);
  FBevel->SetBorderSpace(1);
  FBevel->SetBorderSpaceColor(clBtnFace);
  SetCaption("");
  SetBounds(Left(), Top(), 100, 22);
}

int32_t TMMScrollPanel::RangeMin() const {
  TGuard G(FStateLock);
  return FRangeMin;
}
int32_t TMMScrollPanel::RangeMax() const {
  TGuard G(FStateLock);
  return FRangeMax;
}
int32_t TMMScrollPanel::SliderMin() const {
  TGuard G(FStateLock);
  return FSliderMin;
}
int32_t TMMScrollPanel::SliderMax() const {
  TGuard G(FStateLock);
  return FSliderMax;
}
int32_t TMMScrollPanel::Locator() const {
  TGuard G(FStateLock);
  return FLocator;
}

// ---------------------------------------------------------------------------------
// Mapping.

int32_t TMMScrollPanel::ValueToPixel(int64_t Value) const {
  // Track is the distance between the first and last pixel inside the bevel. With length 100 and
  // bevel 2 it is 95: over 0..1000, value 0 lands on pixel 2, 500 on 49 and 1000 on 97.
  const int64_t B = GetBevelExtent(), Track = int64_t(Length()) - 2 * B - 1;
  const int64_t Range = int64_t(FRangeMax) - FRangeMin;
  // A track of no pixels or a range of no width: every value at the bevel.
  if (Track <= 0 || Range <= 0) return int32_t(std::clamp<int64_t>(B, -32700, 32700));
  return int32_t(std::clamp<int64_t>(MulDiv64(Value - FRangeMin, Track, Range) + B, -32700, 32700));
}

int32_t TMMScrollPanel::PixelToValue(int64_t Pixel) const {
  const int64_t B = GetBevelExtent(), Track = int64_t(Length()) - 2 * B - 1;
  if (Track <= 0) return FRangeMin;
  // Both directions truncate, so a round trip can lose a little: in the example above pixel 49
  // gives 47 * 1000 / 95 = 494, not 500. Pixels off the track give values outside the range, which
  // the mouse code clamps.
  const int64_t V = MulDiv64(Pixel - B, int64_t(FRangeMax) - FRangeMin, Track) + FRangeMin;
  return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

void TMMScrollPanel::SliderPixels(int32_t& Start, int32_t& End) const {
  Start = ValueToPixel(FSliderMin);
  End = ValueToPixel(FSliderMax);
  if (End - Start <= 14) {
    // A short slider grows evenly about its middle: 50..54 gives A = 5 and becomes 45..59. At an
    // end the limits keep room for it: 2..6 on a track starting at 2 becomes 2..17.
    const int32_t A = (Start - End + 15) / 2;
    const int32_t Lo = ValueToPixel(FRangeMin), Hi = ValueToPixel(FRangeMax);
    Start = LimitLong(Start - A, Lo, Hi - 15);
    End = LimitLong(End + A, Lo + 15, Hi);
  }
}

int32_t TMMScrollPanel::HitTest(int32_t P) const {
  int32_t S, E;
  SliderPixels(S, E);
  // The grips are the five pixels at either end and are tested before the body. A slider of 15
  // pixels therefore keeps five in the middle for dragging; when not sizeable, the grips count as
  // body.
  if (FSizeable && P >= S && P <= S + 4) return 1;
  if (FSizeable && P >= E - 4 && P <= E) return 2;
  if (P >= S && P <= E) return 3;
  if (P >= ValueToPixel(FRangeMin) && P <= ValueToPixel(FRangeMax)) return 4;
  return 0;
}

// ---------------------------------------------------------------------------------
// Setters.

void TMMScrollPanel::SetRange(int32_t AMin, int32_t AMax) {
  int32_t SMin, SMax;
  {
    TGuard G(FStateLock);
    if (AMin > AMax) std::swap(AMin, AMax);
    if (AMin == FRangeMin && AMax == FRangeMax) return;
    FRangeMin = AMin;
    FRangeMax = AMax;
    SMin = std::max(FSliderMin, FRangeMin);
    SMax = std::min(FSliderMax, FRangeMax);
  }
  // Called with the lock released. If the slider already fits the new range this returns without
  // repainting, so the Invalidate below is needed to show the new scale.
  SetSlider(SMin, SMax);
  Invalidate();
}

void TMMScrollPanel::SetSlider(int32_t AMin, int32_t AMax) {
  {
    TGuard G(FStateLock);
    if (AMin == FSliderMin && AMax == FSliderMax) return;
  }
  InternalSetSlider(AMin, AMax);
  DoTrackEnd();
}

void TMMScrollPanel::InternalSetSlider(int32_t AMin, int32_t AMax) {
  {
    TGuard G(FStateLock);
    if (AMin > AMax) std::swap(AMin, AMax);
    // Equal bounds are spread by one, downward at the range's end: in 0..1000, 1000..1000 becomes
    // 999..1000 and 300..300 becomes 300..301. The 64-bit sums keep the extreme integers from
    // wrapping.
    if (AMin == AMax) {
      if (AMax == FRangeMax)
        AMin = int32_t(std::max<int64_t>(int64_t(AMin) - 1, INT32_MIN));
      else
        AMax = int32_t(std::min<int64_t>(int64_t(AMax) + 1, INT32_MAX));
    }
    if (AMin == FSliderMin && AMax == FSliderMax) return;
    FSliderMax = std::clamp(AMax, FRangeMin, FRangeMax);
    FSliderMin = std::clamp(AMin, FRangeMin, FRangeMax);
  }
  // Outside the lock, because painting takes the canvas first and the state second; the opposite
  // order could deadlock with a locator drawn on another thread.
  Refresh();
}

void TMMScrollPanel::SetKind(TMMScrollPanelKind Value) {
  if (Value == FKind) return;
  FKind = Value;
  // The sides are exchanged when the shape contradicts the new kind: a panel of 100 x 22 made
  // vertical becomes 22 x 100.
  if ((Value == spHorizontal && Height() > Width()) || (Value == spVertical && Width() > Height()))
    SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TMMScrollPanel::SetLocator(int32_t Value) {
  bool Draw;
  {
    TGuard G(FStateLock);
    if (Value == FLocator) return;
    FLocator = Value;
    // Pixels are compared, not values: with 95 pixels for 0..1000 about ten neighbouring values
    // share one, and those updates cost no drawing.
    const int32_t P = Value >= 0 ? ValueToPixel(Value) : -1;
    Draw = P != FLocatorPixel;
  }
  if (Draw) DrawLocator();
}

void TMMScrollPanel::SetLocatorColor(TColor Value) {
  if (Value == FLocatorColor) return;
  FLocatorColor = Value;
  Invalidate();
}

void TMMScrollPanel::SetSliderColors(int32_t Index, TColor Value) {
  if (Index < 0 || Index > 2 || Value == FSliderColors[Index]) return;
  FSliderColors[Index] = Value;
  Invalidate();
}

void TMMScrollPanel::WndProc(TMessage& Message) {
  if (Message.Msg == CM_TEXTCHANGED) {
    Invalidate();
    return;
  }
  inherited::WndProc(Message);
}

void TMMScrollPanel::DoTrack() {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  const TMMScrollChangeEvent& E = FMode == 1 || FMode == 2 ? OnTrackSize : OnTrack;
  if (E) E(this, SliderMin(), SliderMax());
}

void TMMScrollPanel::DoTrackEnd() {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  if (OnTrackEnd) OnTrackEnd(this, SliderMin(), SliderMax());
}

// ---------------------------------------------------------------------------------
// Mouse.

void TMMScrollPanel::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button != mbLeft || Shift.Contains(ssDouble)) return;
  const int32_t P = FKind == spHorizontal ? X : Y;
  bool Centre = false, Look = false;
  int32_t NewMin = 0, NewMax = 0;
  {
    TGuard G(FStateLock);
    FMode = HitTest(P);
    const int64_t V = PixelToValue(P);
    // Keeps the grabbed edge from jumping to the pointer: a slider starting at 200 and pressed at
    // 230 stores 30, so moving to 330 puts its start at 300.
    FOffset = FMode == 2 ? FSliderMax - V : V - FSliderMin;
    // A slider that covers the whole range cannot be dragged, so it gets no pressed look.
    if (FMode == 3 && !Covered()) Look = FPressedLook = true;
    if (FMode == 4) {
      const int64_t Len = int64_t(FSliderMax) - FSliderMin;
      // Centres the slider on the click and stops at the ends: 200..500 clicked at 50 in 0..1000
      // becomes 0..300, not -100..200.
      NewMin = int32_t(std::clamp<int64_t>(V - Len / 2, FRangeMin, std::max<int64_t>(FRangeMin, FRangeMax - Len)));
      NewMax = int32_t(std::clamp<int64_t>(V + Len / 2, std::min<int64_t>(Len + FRangeMin, FRangeMax), FRangeMax));
      Centre = true;
    }
  }
  if (Look) Invalidate();
  if (Centre) SetSlider(NewMin, NewMax);
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMScrollPanel::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t P = FKind == spHorizontal ? X : Y;
  int32_t Hit, Mode;
  int32_t NewMin = 0, NewMax = 0;
  {
    TGuard G(FStateLock);
    Hit = HitTest(P);
    Mode = FMode;
    // The values spanned by 15 pixels, the shortest slider drawn. In the example above this is 136
    // - (-21) = 157, so a grip cannot pull the slider shorter than it looks.
    const int64_t MinLen = std::max<int64_t>(int64_t(PixelToValue(15)) - PixelToValue(0), 1);
    const int64_t V = PixelToValue(P);
    switch (Mode) {
      case 3: {
        const int64_t Len = int64_t(FSliderMax) - FSliderMin;
        // The length stays fixed while dragging: a slider of 300 in 0..1000 can start at 700 at
        // the latest.
        const int64_t L = std::clamp<int64_t>(V - FOffset, FRangeMin, std::max<int64_t>(FRangeMin, FRangeMax - Len));
        NewMin = int32_t(L);
        NewMax = int32_t(std::min<int64_t>(L + Len, INT32_MAX));
        break;
      }
      case 1:
        // The start may come no nearer to the end than MinLen. The inner max keeps the clamp's
        // limits in order when the end itself lies within MinLen of RangeMin.
        NewMin =
            int32_t(std::clamp<int64_t>(V - FOffset, FRangeMin, std::max<int64_t>(FRangeMin, FSliderMax - MinLen)));
        NewMax = FSliderMax;
        break;
      case 2:
        NewMin = FSliderMin;
        NewMax =
            int32_t(std::clamp<int64_t>(V + FOffset, std::min<int64_t>(MinLen + FSliderMin, FRangeMax), FRangeMax));
        break;
      default: break;
    }
  }
  SetCursor(Hit == 1 || Hit == 2 ? (FKind == spVertical ? crSizeNS : crSizeWE) : crDefault);
  if (Mode == 1 || Mode == 2 || Mode == 3) {
    // InternalSetSlider instead of SetSlider, so that OnTrackEnd waits for the button's release.
    InternalSetSlider(NewMin, NewMax);
    DoTrack();
  }
  inherited::MouseMove(Shift, X, Y);
}

void TMMScrollPanel::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    bool Look;
    {
      TGuard G(FStateLock);
      FMode = 0;
      Look = FPressedLook;
      FPressedLook = false;
    }
    if (Look) Invalidate();
    DoTrackEnd();
  }
  inherited::MouseUp(Button, Shift, X, Y);
}

void TMMScrollPanel::DblClick() {
  POINT At;
  GetCursorPos(&At);
  const TPoint P = ScreenToClient(TPoint{At.x, At.y});
  if (FSizeable && HitTest(FKind == spHorizontal ? P.x : P.y) == 3) {
    int32_t NewMin = 0, NewMax = 0;
    bool Set = false;
    {
      TGuard G(FStateLock);
      // Toggles between the whole range and the bounds saved before widening. Two zeros mean
      // nothing is saved, and a covering slider then stays as it is.
      if (Covered()) {
        if (FSaved[0] != 0 || FSaved[1] != 0) {
          NewMin = FSaved[0];
          NewMax = FSaved[1];
          FSaved[0] = FSaved[1] = 0;
          Set = true;
        }
      } else {
        FSaved[0] = FSliderMin;
        FSaved[1] = FSliderMax;
        NewMin = FRangeMin;
        NewMax = FRangeMax;
        Set = true;
      }
    }
    if (Set) SetSlider(NewMin, NewMax);
  }
  inherited::DblClick();
}

// ---------------------------------------------------------------------------------
// Drawing.

void TMMScrollPanel::Paint() {
  TGuard G(FStateLock);
  const TRect Inner = FBevel->PaintBevel(FCanvas, ClientRect(), true);
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(Color());
  FCanvas->FillRect(Inner);
  const int32_t B = GetBevelExtent();
  int32_t S, E;
  SliderPixels(S, E);
  TRect R = FKind == spHorizontal ? TRect{S, B, E + 1, Height() - B} : TRect{B, S, Width() - B, E + 1};
  if (R.right > R.left && R.bottom > R.top) {
    const TColor Light = FPressedLook ? FSliderColors[2] : FSliderColors[1];
    const TColor Shadow = FPressedLook ? FSliderColors[1] : FSliderColors[2];
    Frame3D(FCanvas, R, Light, Shadow, 1);
    FCanvas->Brush()->SetColor(FSliderColors[0]);
    FCanvas->FillRect(R);
  }
  const std::string Text = Caption();
  if (FKind == spHorizontal && !Text.empty()) {
    FCanvas->Font()->Assign(Font());
    const TSize T = FCanvas->TextExtent(Text);
    if (T.cx < E - S - 4) {
      FCanvas->Brush()->SetStyle(bsClear);
      FCanvas->TextOut(S + (E - S - T.cx) / 2, (Height() - T.cy) / 2, Text);
      FCanvas->Brush()->SetStyle(bsSolid);
    }
  }
  // The fill has erased the old line. Were its pixel still remembered, PaintLocator would XOR it
  // once more and leave a stray line.
  FLocatorPixel = -1;
  PaintLocator();
}

// The XOR line: drawn again where it stands (which takes it away), then at the locator's
// pixel when that lies on the track.
void TMMScrollPanel::PaintLocator() {
  TGuard G(FStateLock);
  const int32_t B = GetBevelExtent(), L = Length();
  const int32_t Across = FKind == spHorizontal ? Height() : Width();
  FCanvas->Pen()->SetWidth(1);
  FCanvas->Pen()->SetStyle(psSolid);
  FCanvas->Pen()->SetColor(FLocatorColor);
  FCanvas->Pen()->SetMode(pmXor);
  auto Line = [&](int32_t P) {
    if (FKind == spHorizontal) {
      FCanvas->MoveTo(P, B + 1);
      FCanvas->LineTo(P, Across - (B + 1));
    } else {
      FCanvas->MoveTo(B + 1, P);
      FCanvas->LineTo(Across - (B + 1), P);
    }
  };
  if (FLocatorPixel >= 0) Line(FLocatorPixel);
  FLocatorPixel = -1;
  if (FLocator >= 0) {
    const int32_t P = ValueToPixel(FLocator);
    if (P >= B && P <= L - B - 1) {
      Line(P);
      FLocatorPixel = P;
    }
  }
  // Back to normal drawing, or later lines on this canvas would be XORed too.
  FCanvas->Pen()->SetMode(pmCopy);
}

void TMMScrollPanel::DrawLocator() {
  if (!Visible() && !FComponentState.Contains(csDesigning)) return;
  PaintOnParent([this] { PaintLocator(); });
}
