/*
 * Draws a segmented progress bar in two stages: the spots in their unlit colours are rendered into
 * FUnlit, and each frame copies that picture into the control's DIB, draws the lit spots over it
 * and blits the result. Setters change state under FStateLock, refresh the geometry or the unlit
 * picture, then call Invalidate once the lock is released. A change of progress skips the message
 * queue and goes through PaintDirect to DrawBar, the same method Paint uses. FUnlitValid tells
 * DrawBar whether the unlit picture can be copied.
 */
#include "MMEGauge.h"

#include <algorithm>
#include <mutex>

#include "core/MMMulDiv.h"
#include "core/MMUtils.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMLEDGauge, P) {
  // The defaults repeat the initial values of the fields in the class, such as 50 and 85 for the
  // two points, so change both together.
  P.Enum("Kind", &TMMLEDGauge::Kind, &TMMLEDGauge::SetKind, {"gkHorizontal", "gkVertical"}, "TMMLEDGaugeKind")
      .Default(gkHorizontal);
  P.Integer("SpotSpace", &TMMLEDGauge::SpotSpace, &TMMLEDGauge::SetSpotSpace).Default(1);
  P.Integer("SpotWidth", &TMMLEDGauge::SpotWidth, &TMMLEDGauge::SetSpotWidth).Default(1);
  P.Integer("Bar1Color", &TMMLEDGauge::Bar1Color, &TMMLEDGauge::SetBar1Color, "TColor").Default(clAqua);
  P.Integer("Bar2Color", &TMMLEDGauge::Bar2Color, &TMMLEDGauge::SetBar2Color, "TColor").Default(clAqua);
  P.Integer("Bar3Color", &TMMLEDGauge::Bar3Color, &TMMLEDGauge::SetBar3Color, "TColor").Default(clRed);
  P.Integer("Inactive1Color", &TMMLEDGauge::Inactive1Color, &TMMLEDGauge::SetInactive1Color, "TColor").Default(clTeal);
  P.Integer("Inactive2Color", &TMMLEDGauge::Inactive2Color, &TMMLEDGauge::SetInactive2Color, "TColor").Default(clTeal);
  P.Integer("Inactive3Color", &TMMLEDGauge::Inactive3Color, &TMMLEDGauge::SetInactive3Color, "TColor")
      .Default(clMaroon);
  P.Boolean("InactiveDoted", &TMMLEDGauge::InactiveDoted, &TMMLEDGauge::SetInactiveDoted).Default(false);
  P.Boolean("ActiveDoted", &TMMLEDGauge::ActiveDoted, &TMMLEDGauge::SetActiveDoted).Default(false);
  P.Integer("Point1", &TMMLEDGauge::Point1, &TMMLEDGauge::SetPoint1).Default(50);
  P.Integer("Point2", &TMMLEDGauge::Point2, &TMMLEDGauge::SetPoint2).Default(85);
  P.Enum("Direction", &TMMLEDGauge::Direction, &TMMLEDGauge::SetDirection, {"dirNormal", "dirReversed"},
         "TMMLEDGaugeDirection")
      .Default(int64_t(TMMLEDGaugeDirection::dirNormal));
  P.Integer("Progress", &TMMLEDGauge::Progress, &TMMLEDGauge::SetProgress).Default(0);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

TMMLEDGauge::TMMLEDGauge(TComponent* AOwner) : TMMDIBGraphicControl(AOwner) {
  // FUnlit has to exist before SetBounds, because BevelChanged returns early without it and the
  // first geometry would not be calculated.
  FUnlit = new TMMDIBCanvas(this);
  SetBounds(Left(), Top(), 200, 17);
  SetColor(clBlack);
}

TMMLEDGauge::~TMMLEDGauge() {
  FUnlit->Free();
  FUnlit = nullptr;
}

int32_t TMMLEDGauge::Progress() const {
  TGuard G(FStateLock);
  return FProgress;
}
int32_t TMMLEDGauge::Spots() const {
  TGuard G(FStateLock);
  return FBar.Spots;
}
int32_t TMMLEDGauge::Margin() const {
  TGuard G(FStateLock);
  return FBar.Margin;
}
int32_t TMMLEDGauge::Zone1End() const {
  TGuard G(FStateLock);
  return FBar.Zone1End;
}
int32_t TMMLEDGauge::Zone2End() const {
  TGuard G(FStateLock);
  return FBar.Zone2End;
}
int32_t TMMLEDGauge::DIBWidth() const {
  TGuard G(FStateLock);
  return FBar.Width;
}
int32_t TMMLEDGauge::DIBHeight() const {
  TGuard G(FStateLock);
  return FBar.Height;
}
TRect TMMLEDGauge::SpotRect(int32_t N) const {
  TGuard G(FStateLock);
  return FBar.SpotRect(N);
}

// Keeps at least two pixels of width inside the bevel: an extent of 2 gives a minimum of 6 by 4.
// Sizes pass unchanged during loading, and Loaded applies the limit afterwards.
void TMMLEDGauge::CheckSize(int32_t& AWidth, int32_t& AHeight) const {
  if (Loading()) return;
  const int32_t B = GetBevelExtent();
  AWidth = std::max(AWidth, 2 * B + 2);
  AHeight = std::max(AHeight, 2 * B);
}

void TMMLEDGauge::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  CheckSize(AWidth, AHeight);
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Runs after the inherited call so that the inner rectangle is taken from the new size.
  BevelChanged();
}

// Catches up on the size check and the unlit picture, both of which are skipped while csLoading is
// set.
void TMMLEDGauge::Loaded() {
  inherited::Loaded();
  int32_t W = Width(), H = Height();
  CheckSize(W, H);
  SetBounds(Left(), Top(), W, H);
  DrawUnlit();
  Invalidate();
}

void TMMLEDGauge::BevelChanged() {
  if (!FUnlit) return;  // during construction
  {
    // Sizes, spots and both DIBs change under one lock, so a SetProgress from another thread
    // cannot draw with the new width and the old spot count.
    TGuard G(FStateLock);
    GetInnerRect(FInnerRect);
    FBar.Width = std::max(FInnerRect.right - FInnerRect.left, 1);
    FBar.Height = std::max(FInnerRect.bottom - FInnerRect.top, 1);
    FUnlitValid = false;
    FUnlit->SetBounds(0, 0, FBar.Width, FBar.Height);
    DIBCanvas()->SetBounds(0, 0, FBar.Width, FBar.Height);
    CalcSpots();
  }
  inherited::BevelChanged();
}

// Brings everything derived from size, kind, direction, spot measures and points up to date, so it
// must follow a change to the spot layout. Its callers may already hold FStateLock and DrawUnlit
// takes it again, which is why the mutex is recursive.
void TMMLEDGauge::CalcSpots() {
  TGuard G(FStateLock);
  FBar.Vertical = FKind == gkVertical;
  FBar.Reversed = FDirection == TMMLEDGaugeDirection::dirReversed;
  FBar.Calc(FPoints[0], FPoints[1]);
  // Truncates, so a spot lights only when fully reached: with 33 spots, 50 % gives 16 and 2 %
  // gives none.
  FLitSpots = std::min(MulDivTrunc(FProgress, FBar.Spots, 100), FBar.Spots);
  DrawUnlit();
}

void TMMLEDGauge::DrawUnlit() {
  TGuard G(FStateLock);
  // Returning here leaves FUnlitValid as it was. With a handler set, changes of colour or layout
  // therefore do not reach the unlit picture.
  if (Loading() || !FUnlit || FOnDrawBar) return;
  DrawOnDIB(FUnlit, [&] {
    FUnlit->SetDrawColor(Color());
    FUnlit->DIBClear();
    // All spots are drawn, using the second half of FColors, the three inactive colours.
    FBar.Draw(FUnlit, FBar.Spots, &FColors[3], FInactiveDoted);
  });
  FUnlitValid = true;
}

void TMMLEDGauge::DrawBar(bool) {
  TGuard G(FStateLock);
  TMMDIBCanvas* DIB = DIBCanvas();
  // The unlit bar follows every change of size and depth; one left behind (a gauge that
  // was loading or drew by its handler) is rendered before it is copied.
  if (!FOnDrawBar && !FUnlitValid) DrawUnlit();
  DrawOnDIB(DIB, [&] {
    if (FOnDrawBar) {
      FOnDrawBar(this, DIB, TRect{0, 0, FBar.Width, FBar.Height}, FLitSpots);
    } else {
      DIB->SetDrawColor(Color());
      DIB->DIBClear();
      // The copy is skipped if the picture could not be rendered, for example during loading; the
      // lit spots then stand on the plain background.
      if (FUnlitValid) DIB->DIBCopyRect(FUnlit->Surface(), 0, 0, FBar.Width, FBar.Height, 0, 0);
      FBar.Draw(DIB, FLitSpots, FColors, FActiveDoted);
    }
    DIB->BlitTo(FCanvas->Handle(), FInnerRect, 0, 0);
  });
}

void TMMLEDGauge::Paint() {
  inherited::Paint();
  DrawBar(true);
}

void TMMLEDGauge::WndProc(TMessage& Message) {
  // The background colour is part of the unlit picture, so that is rendered again before the
  // inherited handling.
  if (Message.Msg == CM_COLORCHANGED) DrawUnlit();
  inherited::WndProc(Message);
}

void TMMLEDGauge::SetKind(TMMLEDGaugeKind Value) {
  {
    TGuard G(FStateLock);
    if (Value == FKind) return;
    FKind = Value;
  }
  // A 200 by 17 gauge switched to vertical becomes 17 by 200. BevelChanged still follows, since a
  // shape that already fits is not resized but its spots must be laid out along the other axis.
  if ((Value == gkHorizontal && Width() < Height()) || (Value == gkVertical && Height() < Width()))
    SetBounds(Left(), Top(), Height(), Width());
  BevelChanged();
  Invalidate();
}

void TMMLEDGauge::SetDirection(TMMLEDGaugeDirection Value) {
  {
    TGuard G(FStateLock);
    if (Value == FDirection) return;
    FDirection = Value;
    FBar.Reversed = Value == TMMLEDGaugeDirection::dirReversed;
    DrawUnlit();
  }
  Invalidate();
}

void TMMLEDGauge::SetSpotSpace(int32_t Value) {
  {
    TGuard G(FStateLock);
    Value = std::clamp(Value, 0, 10);
    if (Value == FBar.SpotSpace) return;
    FBar.SpotSpace = Value;
    CalcSpots();
  }
  Invalidate();
}

void TMMLEDGauge::SetSpotWidth(int32_t Value) {
  {
    TGuard G(FStateLock);
    // The limit depends on the bar's length at the time of the call: a bar 30 pixels long allows
    // spots up to 10 wide.
    const int32_t L = FKind == gkHorizontal ? FBar.Width : FBar.Height;
    Value = LimitLong(Value, 1, L / 3);
    if (Value == FBar.SpotWidth) return;
    FBar.SpotWidth = Value;
    CalcSpots();
  }
  Invalidate();
}

void TMMLEDGauge::SetPoints(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > 1) return;
  {
    TGuard G(FStateLock);
    Value = std::clamp(Value, 1, 100);
    if (Value == FPoints[Index]) return;
    FPoints[Index] = Value;
    CalcSpots();
  }
  Invalidate();
}

void TMMLEDGauge::SetColors(int32_t Index, TColor Value) {
  if (Index < 0 || Index > 5) return;
  {
    TGuard G(FStateLock);
    if (Value == FColors[Index]) return;
    FColors[Index] = Value;
    DrawUnlit();
  }
  Invalidate();
}

void TMMLEDGauge::SetInactiveDoted(bool Value) {
  {
    TGuard G(FStateLock);
    if (Value == FInactiveDoted) return;
    FInactiveDoted = Value;
    DrawUnlit();
  }
  Invalidate();
}

void TMMLEDGauge::SetActiveDoted(bool Value) {
  {
    TGuard G(FStateLock);
    if (Value == FActiveDoted) return;
    FActiveDoted = Value;
    DrawUnlit();
  }
  Invalidate();
}

void TMMLEDGauge::SetOnDrawBar(const TMMLEDDrawBar& Value) {
  {
    TGuard G(FStateLock);
    const bool Cleared = FOnDrawBar && !Value;
    FOnDrawBar = Value;
    // Needed because DrawUnlit did nothing while the handler was set, so the picture may show old
    // colours or spots.
    if (Cleared) DrawUnlit();
  }
  Invalidate();
}

void TMMLEDGauge::SetProgress(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (Value == FProgress) return;
    FProgress = std::clamp(Value, 0, 100);
    FLitSpots = std::min(MulDivTrunc(FProgress, FBar.Spots, 100), FBar.Spots);
  }
  if (FComponentState.Contains(csDesigning)) {
    Refresh();
    return;
  }
  // Called with the state lock released: the canvas comes before the state in the lock order, and
  // DrawBar takes the state lock itself.
  PaintDirect(false, TMMPaintDirectProc(this, &TMMLEDGauge::DrawBar));
}

void TMMLEDGauge::SetBitsPerPixel(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (Value == BitsPerPixel()) return;
    if (Value != 8 && Value != 24) throw EMMDIBError("Bitlength not supported yet");
    // Both DIBs change depth together because one is copied into the other. The flag is cleared
    // first so that DrawBar cannot copy the old picture if DrawUnlit returns early.
    FUnlitValid = false;
    FUnlit->SetBitsPerPixel(Value);
    DIBCanvas()->SetBitsPerPixel(Value);
    DrawUnlit();
  }
  Invalidate();
}
