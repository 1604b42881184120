/*
 * Scrolls a block of text lines across a framed control, sideways, up and down, or both. A timer
 * client posts a message to a hidden window, and its handler runs one step: the positions advance,
 * the events fire and the new frame is painted at once. Axis 0 is horizontal and axis 1 vertical
 * throughout, and a position is the pixel offset of the text block inside the inner rectangle. The
 * travel limits come from that rectangle and the measured text size, so layout and text metrics
 * must be current before positions are reset. Drawing is composed on the DIB canvas and then
 * copied to the control.
 */
#include "MMScrlr.h"

#include <algorithm>

#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS(TMMCustomScroller)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMScroller, P) {
  P.Boolean("AutoSize", &TMMScroller::AutoSize, &TMMScroller::SetAutoSize).Default(true);
  P.Enum("Alignment", &TMMScroller::Alignment, &TMMScroller::SetAlignment,
         {"taLeftJustify", "taRightJustify", "taCenter"}, "TAlignment")
      .Default(taCenter);
  P.Boolean("AutoScroll", &TMMScroller::AutoScroll, &TMMScroller::SetAutoScroll).Default(false);
  P.Integer("ScrollSpeed", &TMMScroller::ScrollSpeed, &TMMScroller::SetScrollSpeed).Default(100);
  P.Integer("ScrollStepX", &TMMScroller::ScrollStepX, &TMMScroller::SetScrollStepX).Default(0);
  P.Integer("ScrollStepY", &TMMScroller::ScrollStepY, &TMMScroller::SetScrollStepY).Default(0);
  P.Integer("ScrollPosX", &TMMScroller::ScrollPosX, &TMMScroller::SetScrollPosX).Default(0);
  P.Integer("ScrollPosY", &TMMScroller::ScrollPosY, &TMMScroller::SetScrollPosY).Default(0);
  P.Integer("StartPosX", &TMMScroller::StartPosX, &TMMScroller::SetStartPosX);
  P.Integer("StartPosY", &TMMScroller::StartPosY, &TMMScroller::SetStartPosY);
  P.Integer("EndPosX", &TMMScroller::EndPosX, &TMMScroller::SetEndPosX);
  P.Integer("EndPosY", &TMMScroller::EndPosY, &TMMScroller::SetEndPosY);
// The start and end properties of an axis share one list of names, so both ends accept the same
// words.
#define MM_HORIZ {"hpLeftLeft", "hpLeftRight", "hpCenter", "hpRightLeft", "hpRightRight", "hpUser"}
#define MM_VERT \
  { "vpTopTop", "vpTopBottom", "vpCenter", "vpBottomTop", "vpBottomBottom", "vpUser" }
  P.Enum("HorizStart", &TMMScroller::HorizStart, &TMMScroller::SetHorizStart, MM_HORIZ, "TMMHorizPos")
      .Default(hpCenter);
  P.Enum("HorizEnd", &TMMScroller::HorizEnd, &TMMScroller::SetHorizEnd, MM_HORIZ, "TMMHorizPos").Default(hpCenter);
  P.Enum("VertStart", &TMMScroller::VertStart, &TMMScroller::SetVertStart, MM_VERT, "TMMVertPos").Default(vpCenter);
  P.Enum("VertEnd", &TMMScroller::VertEnd, &TMMScroller::SetVertEnd, MM_VERT, "TMMVertPos").Default(vpCenter);
#undef MM_HORIZ
#undef MM_VERT
}

// The order matters: the text list must exist before SetBounds, which measures the text through
// UpdateLayout, and the notify window before the timer client, whose ticks are posted to it.
// SetAutoScroll is what enables the timer.
TMMCustomScroller::TMMCustomScroller(TComponent* AOwner) : TMMDIBGraphicControl(AOwner) {
  FText = new TStringList;
  FText->OnChange = TNotifyEvent(this, &TMMCustomScroller::TextChanged);
  SetBounds(Left(), Top(), 100, 100);
  FNotifyWnd = AllocateHWnd(TWndMethod(this, &TMMCustomScroller::ScrollerWndProc));
  FTimerClient = MMTimerAddClient(FScrollSpeed, 1, &TMMCustomScroller::TimerTick, this);
}

TMMCustomScroller::~TMMCustomScroller() {
  FDestroying = true;
  // No tick runs once the client is gone (the service's lock is held around each one);
  // then the ticks already posted are taken back.
  MMTimerRemoveClient(FTimerClient);
  FTimerClient = nullptr;
  if (FNotifyWnd) {
    MSG Msg;
    while (PeekMessage(&Msg, FNotifyWnd, MM_SCROLLTICK, MM_SCROLLTICK, PM_REMOVE)) {
    }
    DeallocateHWnd(FNotifyWnd);
    FNotifyWnd = nullptr;
  }
  // Detached first, so that no change notice from the list can reach a half-destroyed scroller.
  FText->OnChange = nullptr;
  FText->Free();
  FText = nullptr;
}

// ---------------------------------------------------------------------------------
// The timer's path.

void TMMCustomScroller::TimerTick(TMMTimerClient*, void* Owner) {
  // Posting instead of stepping here moves the work to the thread that owns the notify window,
  // where painting and event handlers belong.
  auto* Self = static_cast<TMMCustomScroller*>(Owner);
  if (!Self || Self->FDestroying.load() || !Self->Enabled()) return;
  // FReady admits one tick at a time: the exchange succeeds only if it was true, and
  // ScrollerWndProc sets it again once the tick is handled. A slow step therefore makes ticks drop
  // out instead of piling up in the message queue.
  bool Ready = true;
  if (!Self->FReady.compare_exchange_strong(Ready, false)) return;
  PostMessage(Self->FNotifyWnd, MM_SCROLLTICK, 0, reinterpret_cast<LPARAM>(Self));
}

void TMMCustomScroller::ScrollerWndProc(TMessage& Message) {
  if (Message.Msg == MM_SCROLLTICK && Message.LParam == reinterpret_cast<LPARAM>(this)) {
    try {
      if (!FStepping) {
        const DWORD Now = timeGetTime();
        if (int64_t(Now - FLastStepTime) >= FScrollSpeed) Step();
        FLastStepTime = Now;
      }
    } catch (...) {
      // A raising handler must not end the scrolling: the next tick may come.
      FReady = true;
      Application->HandleException(this);
    }
    FReady = true;
  }
  Message.Result = DefWindowProc(FNotifyWnd, Message.Msg, Message.WParam, Message.LParam);
}

// Moves both axes by one step, fires the events and paints if a position differs from before.
// Example: limits -40 and 100, position 80, step 30. The sum 110 is clamped to 100, the end is
// reached, and unless a handler objects the position returns to -40 before anything is painted.
void TMMCustomScroller::Step() {
  // While this is set, SetScrollPos does not invalidate, because the step paints once at its end.
  // It must be cleared on every way out, hence the catch that rethrows.
  FStepping = true;
  bool Changed = false;
  try {
    bool Move[2];
    int32_t Start[2], End[2], Old[2];
    for (int32_t A = 0; A < 2; ++A) {
      Start[A] = GetStartPos(A);
      End[A] = GetEndPos(A);
      // An axis whose end does not lie beyond its start has no distance to travel and stands
      // still, without begin or end events. With both ends at the centre nothing moves.
      Move[A] = FScrollStep[A] != 0 && End[A] > Start[A];
      Old[A] = FScrollPos[A];
    }
    // The begin events of both axes come before either axis moves, so a handler still sees the
    // starting positions.
    for (int32_t A = 0; A < 2; ++A)
      if (Move[A] &&
          ((FScrollStep[A] > 0 && FScrollPos[A] == Start[A]) || (FScrollStep[A] < 0 && FScrollPos[A] == End[A])))
        ScrollBegin(A);
    for (int32_t A = 0; A < 2; ++A)
      if (Move[A])
        SetScrollPos(A, int32_t(std::clamp<int64_t>(int64_t(FScrollPos[A]) + FScrollStep[A], INT32_MIN, INT32_MAX)));
    ScrollStep();
    for (int32_t A = 0; A < 2; ++A) {
      if (!Move[A]) continue;
      const bool AtEnd =
          (FScrollStep[A] > 0 && FScrollPos[A] == End[A]) || (FScrollStep[A] < 0 && FScrollPos[A] == Start[A]);
      // If the handler refuses the reset, the axis stays at its limit, and the end event fires
      // again on following steps until the position, step or limits change.
      if (!AtEnd || !ScrollEnd(A)) continue;
      if (A == 0) {
        // The horizontal axis wraps alone to its opposite limit, whereas the vertical end below
        // sends both axes back to where they begin.
        SetScrollPos(0, FScrollPos[0] == End[0] ? Start[0] : End[0]);
      } else {
        ResetPositions();
      }
    }
    Changed = FScrollPos[0] != Old[0] || FScrollPos[1] != Old[1];
  } catch (...) {
    FStepping = false;
    throw;
  }
  FStepping = false;
  // Only the inner area is repainted, since a step leaves the bevel as it was.
  if (Changed) PaintDirect(false, TMMPaintDirectProc(this, &TMMCustomScroller::DrawFrame));
}

// ---------------------------------------------------------------------------------
// Positions.

int32_t TMMCustomScroller::GetStartPos(int32_t Axis) const {
  const int32_t W = FInnerRect.right - FInnerRect.left, H = FInnerRect.bottom - FInnerRect.top;
  if (Axis == 0) {
    switch (FHorizStart) {
      case hpLeftLeft: return -FTextWidth;
      case hpLeftRight: return 0;
      case hpCenter: return (W - FTextWidth) / 2;
      case hpRightLeft: return W - FTextWidth;
      case hpRightRight: return W;
      default: return FUserStart[0];
    }
  }
  switch (FVertStart) {
    case vpTopTop: return -FTextHeight;
    case vpTopBottom: return 0;
    case vpCenter: return (H - FTextHeight) / 2;
    case vpBottomTop: return H - FTextHeight;
    case vpBottomBottom: return H;
    default: return FUserStart[1];
  }
}

int32_t TMMCustomScroller::GetEndPos(int32_t Axis) const {
  const int32_t W = FInnerRect.right - FInnerRect.left, H = FInnerRect.bottom - FInnerRect.top;
  if (Axis == 0) {
    switch (FHorizEnd) {
      case hpLeftLeft: return -FTextWidth;
      case hpLeftRight: return 0;
      case hpCenter: return (W - FTextWidth) / 2;
      case hpRightLeft: return W - FTextWidth;
      case hpRightRight: return W;
      default: return FUserEnd[0];
    }
  }
  switch (FVertEnd) {
    case vpTopTop: return -FTextHeight;
    case vpTopBottom: return 0;
    case vpCenter: return (H - FTextHeight) / 2;
    case vpBottomTop: return H - FTextHeight;
    case vpBottomBottom: return H;
    default: return FUserEnd[1];
  }
}

void TMMCustomScroller::SetStartPos(int32_t Axis, int32_t Value) {
  if (Axis < 0 || Axis > 1 || Value == FUserStart[Axis]) return;
  // The stored coordinate counts only in user mode, so setting one also switches the axis to that
  // mode.
  FUserStart[Axis] = Value;
  if (Axis == 0)
    FHorizStart = hpUser;
  else
    FVertStart = vpUser;
  ResetPositions();
}

void TMMCustomScroller::SetEndPos(int32_t Axis, int32_t Value) {
  if (Axis < 0 || Axis > 1 || Value == FUserEnd[Axis]) return;
  FUserEnd[Axis] = Value;
  if (Axis == 0)
    FHorizEnd = hpUser;
  else
    FVertEnd = vpUser;
  ResetPositions();
}

void TMMCustomScroller::SetHorizStart(TMMHorizPos Value) {
  if (Value == FHorizStart) return;
  FHorizStart = Value;
  ResetPositions();
}

void TMMCustomScroller::SetHorizEnd(TMMHorizPos Value) {
  if (Value == FHorizEnd) return;
  FHorizEnd = Value;
  ResetPositions();
}

void TMMCustomScroller::SetVertStart(TMMVertPos Value) {
  if (Value == FVertStart) return;
  FVertStart = Value;
  ResetPositions();
}

void TMMCustomScroller::SetVertEnd(TMMVertPos Value) {
  if (Value == FVertEnd) return;
  FVertEnd = Value;
  ResetPositions();
}

// An axis with a negative step runs backwards and so begins at its end position; a zero or
// positive step begins at the start.
void TMMCustomScroller::ResetPositions() {
  for (int32_t A = 0; A < 2; ++A) SetScrollPos(A, FScrollStep[A] < 0 ? GetEndPos(A) : GetStartPos(A));
}

void TMMCustomScroller::SetScrollPos(int32_t Axis, int32_t Value) {
  if (Axis < 0 || Axis > 1) return;
  // The upper limit is raised to the start if the end lies below it, because std::clamp needs
  // ordered bounds. Such an axis is pinned to its start.
  const int32_t Start = GetStartPos(Axis), End = std::max(Start, GetEndPos(Axis));
  Value = std::clamp(Value, Start, End);
  if (Value == FScrollPos[Axis]) return;
  FScrollPos[Axis] = Value;
  if (!FStepping && !Loading()) Invalidate();
}

void TMMCustomScroller::SetScrollStep(int32_t Axis, int32_t Value) {
  if (Axis >= 0 && Axis < 2) FScrollStep[Axis] = Value;
}

void TMMCustomScroller::SetScrollSpeed(int32_t Value) {
  // Intervals are at least 25 and rounded down to a multiple of 25: 110 becomes 100, and 10
  // becomes 25.
  Value = std::max(Value, 25);
  if (Value == FScrollSpeed) return;
  FScrollSpeed = Value / 25 * 25;
  // A stopped timer needs no update here, as SetAutoScroll passes the interval on when it starts
  // the timer.
  if (FAutoScroll) MMTimerSetInterval(FTimerClient, FScrollSpeed);
}

void TMMCustomScroller::SetAutoScroll(bool Value) {
  // During loading the value is only remembered, since text, size and limits may still change;
  // Loaded applies it.
  if (Loading()) {
    FLoadedAutoScroll = Value;
    return;
  }
  if (Value == FAutoScroll) return;
  FAutoScroll = Value;
  if (!Value) {
    MMTimerDisable(FTimerClient);
    return;
  }
  ResetPositions();
  MMTimerSetInterval(FTimerClient, FScrollSpeed);
  MMTimerEnable(FTimerClient);
}

void TMMCustomScroller::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  if (Value) AdjustSize();
}

void TMMCustomScroller::AdjustSize() {
  TBitmap* B = BackGroundDIB();
  // Without a background picture there is no size to adopt, and the control keeps its own.
  if (!B || B->Empty()) return;
  const int32_t E = GetBevelExtent();
  // The bevel surrounds the picture on both sides: a 200 by 50 picture with a bevel extent of 2
  // gives 204 by 54.
  SetBounds(Left(), Top(), B->Width() + 2 * E, B->Height() + 2 * E);
}

void TMMCustomScroller::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  UpdateTextMetrics();
  Invalidate();
}

// Metrics come first, because the limits used by ResetPositions depend on the text size.
void TMMCustomScroller::TextChanged(TObject*) {
  UpdateTextMetrics();
  ResetPositions();
}

void TMMCustomScroller::UpdateTextMetrics() {
  if (!FText) return;
  TMMDIBCanvas* DIB = DIBCanvas();
  // DrawText selects no font itself, so this assignment also decides the font the lines are drawn
  // in.
  DIB->Font()->Assign(Font());
  // The DIB's canvas measures as the control's would: the same font, and a device
  // context that exists also before the control has a parent.
  const int32_t LineHeight = DIB->TextHeight("A");
  int32_t Widest = 0;
  for (int32_t I = 0; I < FText->Count(); ++I) Widest = std::max(Widest, DIB->TextWidth(FText->Strings(I)));
  // The cap at half the integer range keeps the subtractions in GetStartPos and GetEndPos from
  // overflowing with very long texts.
  FTextHeight = int32_t(std::min<int64_t>(int64_t(FText->Count()) * LineHeight, INT32_MAX / 2));
  FTextWidth = Widest;
}

void TMMCustomScroller::UpdateLayout() {
  GetInnerRect(FInnerRect);
  // The DIB is kept at least 4 by 4 pixels, even when the bevel leaves less room or none.
  DIBCanvas()->SetBounds(0, 0, std::max(FInnerRect.right - FInnerRect.left, 4),
                         std::max(FInnerRect.bottom - FInnerRect.top, 4));
  UpdateTextMetrics();
  Invalidate();
}

void TMMCustomScroller::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  UpdateLayout();
}

void TMMCustomScroller::BevelChanged() {
  UpdateLayout();
  inherited::BevelChanged();
}

void TMMCustomScroller::Loaded() {
  if (FAutoSize) AdjustSize();
  inherited::Loaded();
  // Must follow the inherited call, which ends the loading state; before it, SetAutoScroll would
  // merely store the value again.
  SetAutoScroll(FLoadedAutoScroll);
}

void TMMCustomScroller::WndProc(TMessage& Message) {
  if (Message.Msg == CM_FONTCHANGED) UpdateTextMetrics();
  inherited::WndProc(Message);
}

// ---------------------------------------------------------------------------------
// Events.

void TMMCustomScroller::ScrollBegin(int32_t Axis) { DoScrollBegin(Axis); }
bool TMMCustomScroller::ScrollEnd(int32_t Axis) { return DoScrollEnd(Axis); }
void TMMCustomScroller::ScrollStep() { DoScrollStep(); }

void TMMCustomScroller::DoScrollBegin(int32_t Axis) {
  const TNotifyEvent& E = Axis == 0 ? OnBeginX : OnBeginY;
  if (E) E(this);
}

bool TMMCustomScroller::DoScrollEnd(int32_t Axis) {
  // With no handler assigned the axis resets, so scrolling repeats by default.
  bool Reset = true;
  const TMMEndNotifyEvent& E = Axis == 0 ? OnEndX : OnEndY;
  if (E) E(this, Reset);
  return Reset;
}

void TMMCustomScroller::DoScrollStep() {
  if (OnStep) OnStep(this);
}

// ---------------------------------------------------------------------------------
// Drawing.

void TMMCustomScroller::Paint() { DrawFrame(true); }

void TMMCustomScroller::DrawBackGround() {
  if (OnDrawBackGround) {
    OnDrawBackGround(this, DIBCanvas(), FInnerRect);
    return;
  }
  inherited::DrawBackGround();
}

// A full frame paints the bevel too and draws into the rectangle it leaves; otherwise the known
// inner rectangle is used. Background and text are finished on the DIB before the single copy, so
// no half-drawn frame shows.
void TMMCustomScroller::DrawFrame(bool Full) {
  TRect Target = FInnerRect;
  if (Full) Target = FBevel->PaintBevel(FCanvas, ClientRect(), true);
  TMMDIBCanvas* DIB = DIBCanvas();
  DrawOnDIB(DIB, [&] {
    DrawBackGround();
    DrawText();
    DIB->BlitTo(FCanvas->Handle(), Target, 0, 0);
  });
}

void TMMCustomScroller::DrawText() {
  TMMDIBCanvas* DIB = DIBCanvas();
  // A clear brush lets the background show between the letters.
  DIB->Brush()->SetStyle(bsClear);
  const HDC DC = DIB->Handle();
  ::SetTextAlign(DC, FAlignment == taRightJustify ? TA_RIGHT : FAlignment == taCenter ? TA_CENTER : TA_LEFT);
  const int32_t LineHeight = DIB->TextHeight("A");
  // GDI takes X as the right edge or centre of a line under these alignments, so the offset moves
  // it there within the block. For a block at 10 that is 80 wide, centred lines are placed around
  // 50 and right-aligned ones end at 90.
  const int32_t XOffset = FAlignment == taRightJustify ? FTextWidth : FAlignment == taCenter ? FTextWidth / 2 : 0;
  GdiFlush();
  // Kept in 64 bits, so adding line heights cannot overflow near the integer limit.
  int64_t Y = FScrollPos[1];
  const int32_t X = FScrollPos[0];
  const int32_t Height = DIB->Height();
  for (int32_t I = 0; I < FText->Count() && Y < Height; ++I, Y += LineHeight) {
    // Lines wholly above the DIB are skipped, and the loop ends at the first one below it. With
    // 16-pixel lines and a position of -40, the first two lines end at -24 and -8 and are skipped;
    // the third, from -8 to 8, is drawn in part.
    if (Y + LineHeight <= 0) continue;
    const RECT R{X, int32_t(Y), int32_t(std::min<int64_t>(int64_t(X) + FTextWidth, INT32_MAX)),
                 int32_t(Y + LineHeight)};
    if (!RectVisible(DC, &R)) continue;
    const std::string Line = FText->Strings(I);
    ExtTextOut(DC, X + XOffset, int32_t(Y), ETO_CLIPPED, &R, Line.c_str(), UINT(Line.size()), nullptr);
  }
  // GDI may batch its calls; flushing makes the text reach the DIB's pixels before they are
  // accessed directly.
  GdiFlush();
}
