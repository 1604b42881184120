/*
 * Draws the two volume lines of a cross-fade and a position marker, and turns mouse drags into new
 * per-mille points. The points, colours and marker sit behind one state lock, because a marker
 * update may draw from another thread while the GUI thread edits. Setters change state under the
 * lock and repaint after leaving it; drawing copies the state first and works from the copy. A
 * drag runs from press through moves to release: the press picks one of four line ends, each move
 * shifts it and notifies, and the release clears the choice and notifies once more.
 */
#include "MMFadeTime.h"

#include <algorithm>
#include <cmath>

#include "rtl/TypInfo.h"
#include "win/WinMath.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMFadeTime, P) {
  // The defaults given here for colours, fade time and locator repeat the field initialisers in
  // the class, so change both together.
  P.Integer("FadeInColor", &TMMFadeTime::FadeInColor, &TMMFadeTime::SetFadeInColor, "TColor").Default(16711680);
  P.Integer("FadeOutColor", &TMMFadeTime::FadeOutColor, &TMMFadeTime::SetFadeOutColor, "TColor").Default(255);
  P.Integer("LocatorColor", &TMMFadeTime::LocatorColor, &TMMFadeTime::SetLocatorColor, "TColor").Default(16777215);
  P.Integer("FadeTime", &TMMFadeTime::FadeTime, &TMMFadeTime::SetFadeTime).Default(3000);
  P.Integer("FadeInStart", &TMMFadeTime::FadeInStart, &TMMFadeTime::SetFadeInStart);
  P.Integer("FadeInEnd", &TMMFadeTime::FadeInEnd, &TMMFadeTime::SetFadeInEnd);
  P.Integer("FadeOutStart", &TMMFadeTime::FadeOutStart, &TMMFadeTime::SetFadeOutStart);
  P.Integer("FadeOutEnd", &TMMFadeTime::FadeOutEnd, &TMMFadeTime::SetFadeOutEnd);
  P.Integer("Locator", &TMMFadeTime::Locator, &TMMFadeTime::SetLocator).Default(-1);
  P.Enum("DragMode", &TMMFadeTime::DragMode, &TMMFadeTime::SetDragMode, {"dmManual", "dmAutomatic"}, "TDragMode")
      .Default(dmManual);
  P.Integer("DragCursor", &TMMFadeTime::DragCursor, &TMMFadeTime::SetDragCursor, "TCursor").Default(crDrag);
}

const TMMFadeTimeRec DefaultFadeCurve = {3000, 50, 950, 50, 950};
const TMMFadeTimeRec FadePresets[6] = {
    {3000, 500, 500, 500, 500}, {3000, 750, 1000, 0, 250}, {3000, 50, 750, 250, 950},
    {3000, 250, 1000, 0, 750},  {3000, 500, 500, 0, 950},  {3000, 50, 1000, 500, 500},
};

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// Leaves FadeTime out, so two records with the same shape but different lengths count as equal.
bool SamePoints(const TMMFadeTimeRec& A, const TMMFadeTimeRec& B) {
  return A.FadeOutStart == B.FadeOutStart && A.FadeOutEnd == B.FadeOutEnd && A.FadeInStart == B.FadeInStart &&
         A.FadeInEnd == B.FadeInEnd;
}

}  // namespace

TMMFadeTime::TMMFadeTime(TComponent* AOwner) : TMMDIBControl(AOwner) { SetDragMode(dmManual); }

void TMMFadeTime::SetFade(const TMMFadeTimeRec& Rec) {
  {
    TGuard L(FStateLock);
    // Stored before the comparison, since the early return below would otherwise drop a new time
    // that comes with unchanged points.
    FFadeTime = Rec.FadeTime;
    // GetFade takes the same lock again on this thread, which works only because the mutex is
    // recursive.
    if (SamePoints(Rec, GetFade())) return;
    FPoints[0] = Rec.FadeInStart;
    FPoints[1] = Rec.FadeInEnd;
    FPoints[2] = Rec.FadeOutStart;
    FPoints[3] = Rec.FadeOutEnd;
  }
  Invalidate();
}

TMMFadeTimeRec TMMFadeTime::GetFade() const {
  TGuard L(FStateLock);
  // The fade-out pair comes first in the record, while FPoints holds the fade-in pair first; hence
  // the order 2, 3, 0, 1.
  return TMMFadeTimeRec{FFadeTime, FPoints[2], FPoints[3], FPoints[0], FPoints[1]};
}

int32_t TMMFadeTime::FindPreset(const TMMFadeTimeRec& Rec) {
  if (SamePoints(Rec, DefaultFadeCurve)) return -1;
  for (int32_t I = 0; I < 6; ++I)
    if (SamePoints(Rec, FadePresets[I])) return I;
  return -1;
}

TColor TMMFadeTime::GetColors(int32_t Index) const {
  TGuard L(FStateLock);
  return Index >= 0 && Index < 3 ? FColors[Index] : clNone;
}

void TMMFadeTime::SetColors(int32_t Index, TColor Value) {
  if (Index < 0 || Index >= 3) return;
  {
    TGuard L(FStateLock);
    if (FColors[Index] == Value) return;
    FColors[Index] = Value;
  }
  Invalidate();
}

int32_t TMMFadeTime::GetFadePoints(int32_t Index) const {
  TGuard L(FStateLock);
  return Index >= 0 && Index < 4 ? FPoints[Index] : 0;
}

void TMMFadeTime::SetFadePoints(int32_t Index, int32_t Value) {
  if (Index < 0 || Index >= 4) return;
  {
    TGuard L(FStateLock);
    if (FPoints[Index] == Value) return;
    FPoints[Index] = Value;
  }
  Invalidate();
}

int32_t TMMFadeTime::Locator() const {
  TGuard L(FStateLock);
  return FLocator;
}

void TMMFadeTime::SetLocator(int32_t Value) {
  {
    TGuard L(FStateLock);
    if (FLocator == Value) return;
    FLocator = Value;
  }
  // Called with the state lock released. DrawDIB takes that lock while drawing, so holding it here
  // would take the locks in the opposite order and could deadlock two threads.
  RedrawNow(true);
}

int32_t TMMFadeTime::PerMilleOf(int32_t PerMille, int32_t Value) { return MulDiv(Value, PerMille, 1000); }

int32_t TMMFadeTime::PerMilleToX(int32_t P) {
  const int32_t E = GetBevelExtent();
  // Per mille 0 and 1000 fall on the first and last pixel inside the bevel. With width 205 and
  // bevel 2 the span is 200, so 500 gives 100 + 2 = 102, and XToPerMille(102) gives 500 back.
  return MulDiv(P, Width() - 2 * E - 1, 1000) + E;
}

int32_t TMMFadeTime::XToPerMille(int32_t X) {
  const int32_t E = GetBevelExtent();
  return MulDiv(X - E, 1000, Width() - 2 * E - 1);
}

void TMMFadeTime::DrawDIB(const TRect& Rect) {
  TMMDIBCanvas* DIB = DIBCanvas();
  const int32_t H = Rect.bottom, Wc = Rect.right;
  int32_t P[4], Loc, Part;
  TColor C[3];
  {
    // One locked copy keeps both ends of a line from the same moment, even if a drag changes them
    // during the drawing.
    TGuard L(FStateLock);
    std::copy(FPoints, FPoints + 4, P);
    std::copy(FColors, FColors + 3, C);
    Loc = FLocator;
    Part = FPart;
  }
  auto FadeOut = [&] {
    DIB->SetDrawColor(C[1]);
    DIB->DIBMoveTo(0, 0);
    DIB->DIBLineTo(PerMilleToX(P[2]), 0);
    DIB->DIBLineTo(PerMilleToX(P[3]), H);
  };
  auto FadeIn = [&] {
    DIB->SetDrawColor(C[0]);
    DIB->DIBMoveTo(Wc, 0);
    DIB->DIBLineTo(PerMilleToX(P[1]), 0);
    DIB->DIBLineTo(PerMilleToX(P[0]), H);
  };
  // While a fade-out point is dragged, its line lies on top and the locator is hidden.
  if (Part == 3 || Part == 4) {
    FadeIn();
    FadeOut();
    return;
  }
  FadeOut();
  FadeIn();
  if (Loc >= 0) {
    DIB->SetDrawColor(C[2]);
    DIB->DIBMoveTo(PerMilleToX(Loc), 0);
    DIB->DIBLineTo(PerMilleToX(Loc), H);
  }
}

bool TMMFadeTime::OnLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // C^2 div L^2 <= 5, that is C^2 < 6 L^2; wide enough for points anywhere in 32 bits.
  const __int128 DY = __int128(Y2) - Y1, DX = __int128(X2) - X1;
  // C divided by the line's length is the distance from the point, so the test accepts less than
  // about 2.45 pixels. For a line from (0,0) to (10,0), Y = 2 gives 400 < 600, a hit; Y = 3 gives
  // 900, a miss.
  const __int128 C = DY * X - DX * Y + __int128(Y1) * X2 - __int128(X1) * Y2;
  const __int128 L2 = DY * DY + DX * DX;
  // Coinciding ends define no direction, so nothing hits them.
  if (L2 == 0) return false;
  const __int128 Limit = __int128(1) << 62;
  // Below 2^62 the square of C stays under 2^124 and fits the 128-bit type; larger values go
  // through floating point.
  if (C < Limit && C > -Limit && L2 < Limit) return C * C < 6 * L2;
  const long double Cf = static_cast<long double>(C), Lf = static_cast<long double>(L2);
  return Cf * Cf < 6 * Lf;
}

bool TMMFadeTime::OnFadeOut(int32_t X, int32_t Y) {
  return OnLine(X, Y, PerMilleToX(FadeOutStart()), 0, PerMilleToX(FadeOutEnd()), Height());
}

bool TMMFadeTime::OnFadeIn(int32_t X, int32_t Y) {
  return OnLine(X, Y, PerMilleToX(FadeInStart()), Height(), PerMilleToX(FadeInEnd()), 0);
}

void TMMFadeTime::WndProc(TMessage& M) {
  if ((M.Msg == WM_LBUTTONDOWN || M.Msg == WM_LBUTTONDBLCLK) && DragMode() == dmAutomatic) {
    // A press on a point still moves the point: the drag starts in MouseDown, and only
    // where no point is hit.
    SetDragMode(dmManual);
    // Tells MouseDown that this press may become a drag of the control, as DragMode reads manual
    // for the duration of the call.
    FAutoDragPress = true;
    inherited::WndProc(M);
    FAutoDragPress = false;
    SetDragMode(dmAutomatic);
    return;
  }
  inherited::WndProc(M);
}

void TMMFadeTime::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && !FLocked) {
    int32_t Part = 0;
    // Fade-out is tested first and wins where the lines cross. The half of the height picks the
    // end: fade-out finishes at the bottom, fade-in starts there.
    if (OnFadeOut(X, Y))
      Part = Y >= Height() / 2 ? 4 : 3;
    else if (OnFadeIn(X, Y))
      Part = Y >= Height() / 2 ? 1 : 2;
    if (Part != 0) {
      TGuard L(FStateLock);
      FPart = Part;
      FAnchor = XToPerMille(X);
      FTracking = true;
      return;
    }
  }
  if (Button == mbLeft && FAutoDragPress) BeginDrag(true);
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMFadeTime::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Tested before FLocked, so locking the control stops new drags but lets a running one continue.
  if (FTracking) {
    {
      TGuard L(FStateLock);
      const int32_t D = XToPerMille(X) - FAnchor;
      const int32_t I = FPart - 1;  // FadeInStart, FadeInEnd, FadeOutStart, FadeOutEnd
      // The sum is 64-bit so that it cannot overflow before clamping. Points set by code may lie
      // outside 2 to 990: one at 1000 jumps to 990 on the first move, even with D = 0.
      FPoints[I] = int32_t(std::clamp<int64_t>(int64_t(FPoints[I]) + D, 2, 990));
      // The partner on the same line is pushed, so that a line never runs backwards.
      switch (FPart) {
        // With FadeInEnd at 950, dragging FadeInStart to 960 takes FadeInEnd to 960 as well.
        case 1: FPoints[1] = std::max(FPoints[1], FPoints[0]); break;
        case 2: FPoints[0] = std::min(FPoints[0], FPoints[1]); break;
        case 3: FPoints[3] = std::max(FPoints[3], FPoints[2]); break;
        case 4: FPoints[2] = std::min(FPoints[2], FPoints[3]); break;
      }
      // The anchor becomes the current mouse position, so D is the step since the previous move,
      // not since the press.
      FAnchor += D;
    }
    DoTrack();
    RedrawNow(true);
  } else if (!FLocked) {
    SetCursor(OnFadeOut(X, Y) || OnFadeIn(X, Y) ? crSizeWE : crDefault);
  }
  inherited::MouseMove(Shift, X, Y);
}

void TMMFadeTime::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && FTracking) {
    {
      TGuard L(FStateLock);
      FTracking = false;
      // Cleared before the repaint, because DrawDIB hides the locator while a fade-out part is
      // set.
      FPart = 0;
    }
    Invalidate();
    // Fires after any press that caught a line, even if the mouse never moved.
    DoTrackEnd();
  }
  inherited::MouseUp(Button, Shift, X, Y);
}

void TMMFadeTime::DoTrack() {
  if (OnTrack) OnTrack(this);
}

void TMMFadeTime::DoTrackEnd() {
  if (OnTrackEnd) OnTrackEnd(this);
}
