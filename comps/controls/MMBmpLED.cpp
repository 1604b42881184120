/*
 * Shows numbers and text by copying fixed cells out of a bitmap: a digit turns its value into a
 * column of an eleven-cell strip, a label turns characters into cells of a 31 x 3 font. A setter
 * that takes FStateLock releases it before it draws or invalidates, because drawing takes the
 * canvas before the state. A new bitmap passes through BitmapChanged, which refits the control to
 * the new cells. Digits form a chain through FConnect and hand the higher decimal places along it;
 * the label's timer moves FScrollPos and redraws.
 */
#include "MMBmpLED.h"

#include <algorithm>
#include <mutex>

#include "MMSkinUtl.h"
#include "rtl/Text.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS(TMMCustomBitmapLEDDigit)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapLEDDigit, P) {
  P.Integer("NumGlyphs", &TMMBitmapLEDDigit::NumGlyphs, &TMMBitmapLEDDigit::SetNumGlyphs);
  P.Integer("GlyphIndex", &TMMBitmapLEDDigit::GlyphIndex, &TMMBitmapLEDDigit::SetGlyphIndex).Default(0);
  P.Boolean("Enabled", &TMMBitmapLEDDigit::DigitEnabled, &TMMBitmapLEDDigit::SetDigitEnabled).Default(true);
  P.Integer("MinValue", &TMMBitmapLEDDigit::MinValue, &TMMBitmapLEDDigit::SetMinValue).Default(0);
  P.Integer("MaxValue", &TMMBitmapLEDDigit::MaxValue, &TMMBitmapLEDDigit::SetMaxValue).Default(9);
  P.Integer("Value", &TMMBitmapLEDDigit::Value, &TMMBitmapLEDDigit::SetValue).Default(0);
  P.Boolean("ZeroBlank", &TMMBitmapLEDDigit::ZeroBlank, &TMMBitmapLEDDigit::SetZeroBlank).Default(false);
  P.Boolean("CascadeValues", &TMMBitmapLEDDigit::CascadeValues, &TMMBitmapLEDDigit::SetCascadeValues).Default(false);
}
MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapLabel, P) {
  P.Boolean("AutoSize", &TMMBitmapLabel::AutoSize, &TMMBitmapLabel::SetAutoSize).Default(true);
  P.Integer("NumChars", &TMMBitmapLabel::NumChars, &TMMBitmapLabel::SetNumChars).Default(12);
  P.Integer("CharSpace", &TMMBitmapLabel::CharSpace, &TMMBitmapLabel::SetCharSpace).Default(0);
  P.Integer("ScrollSpeed", &TMMBitmapLabel::ScrollSpeed, &TMMBitmapLabel::SetScrollSpeed).Default(100);
  P.Integer("StartStep", &TMMBitmapLabel::StartStep, &TMMBitmapLabel::SetStartStep).Default(0);
  P.Integer("CurrentStep", &TMMBitmapLabel::CurrentStep, &TMMBitmapLabel::SetCurrentStep).Default(0);
  P.Boolean("AutoScroll", &TMMBitmapLabel::AutoScroll, &TMMBitmapLabel::SetAutoScroll).Default(false);
  P.Enum("ScrollDirection", &TMMBitmapLabel::ScrollDirection, &TMMBitmapLabel::SetScrollDirection,
         {"sdLeft", "sdRight"}, "TMMScrollDirection")
      .Default(sdLeft);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------------------------
// The LED digit.

TMMBitmapLEDDigit::TMMBitmapLEDDigit(TComponent* AOwner) : TMMCustomBitmapLEDDigit(AOwner) {
  SetColor(clBlack);
  SetBounds(Left(), Top(), 11, 21);
}

// The strip has eleven columns, blank and 0 to 9, and FNumGlyphs rows: a 110 x 42 bitmap with two
// rows forces 10 x 21. Paint relies on this, as it uses the control's size as the cell size.
void TMMBitmapLEDDigit::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (TBitmap* B = GetBitmap()) {
    AWidth = B->Width() / 11;
    AHeight = B->Height() / std::max(FNumGlyphs, 1);
  }
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMBitmapLEDDigit::BitmapChanged() {
  if (HasBitmap()) SetBounds(Left(), Top(), Width(), Height());
  inherited::BitmapChanged();
}

void TMMBitmapLEDDigit::SetNumGlyphs(int32_t Value) {
  if (Value == FNumGlyphs) return;
  {
    TGuard G(FStateLock);
    FNumGlyphs = std::max(Value, 1);
    // FGlyphIndex must stay below FNumGlyphs, or Paint would copy from below the strip: going from
    // three rows to one pulls index 2 back to 0.
    FGlyphIndex = std::min(FGlyphIndex, FNumGlyphs - 1);
  }
  if (HasBitmap()) SetBounds(Left(), Top(), Width(), Height());
}

void TMMBitmapLEDDigit::SetGlyphIndex(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (Value == FGlyphIndex) return;
    FGlyphIndex = std::clamp(Value, 0, FNumGlyphs - 1);
  }
  Invalidate();
}

void TMMBitmapLEDDigit::SetDigitEnabled(bool Value) {
  {
    TGuard G(FStateLock);
    if (Value == FDigitEnabled) return;
    FDigitEnabled = Value;
  }
  Invalidate();
}

void TMMBitmapLEDDigit::SetZeroBlank(bool Value) {
  {
    TGuard G(FStateLock);
    if (Value == FZeroBlank) return;
    FZeroBlank = Value;
  }
  Invalidate();
}

void TMMBitmapLEDDigit::SetMinValue(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (Value < 0 || Value > 9 || Value == FMinValue) return;
    FMinValue = Value;
    FValue = std::max(FValue, Value);
  }
  Invalidate();
}

void TMMBitmapLEDDigit::SetMaxValue(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (Value < 0 || Value > 9 || Value == FMaxValue) return;
    FMaxValue = Value;
    FValue = std::min(FValue, Value);
  }
  Invalidate();
}

int32_t TMMBitmapLEDDigit::Value() const {
  TGuard G(FStateLock);
  return FValue;
}

void TMMBitmapLEDDigit::SetValue(int32_t Value) {
  // The tens are passed on before the own lock is taken and before the equality test, so the chain
  // follows even when this digit stays the same. For 407 this digit keeps 7, the next gets 40 and
  // shows 0, and a third gets 4, provided the first two have CascadeValues set.
  if (FCascadeValues && FConnect)
    if (auto* Next = dynamic_cast<TMMBitmapLEDDigit*>(FConnect)) Next->SetValue(Value / 10);
  Value %= 10;
  {
    TGuard G(FStateLock);
    // A negative remainder, such as -3 from -13, lies below FMinValue, which SetMinValue keeps at
    // 0 or more, so it leaves the digit as it was.
    if (Value == FValue || Value < FMinValue || Value > FMaxValue) return;
    FValue = Value;
  }
  if (FComponentState.Contains(csDesigning))
    Refresh();
  else
    RedrawNow();
}

void TMMBitmapLEDDigit::SetConnect(TMMCustomBitmapLEDDigit* Value) {
  if (Value == FConnect) return;
  // Following the chain from the new digit must not come back here.
  for (TMMCustomBitmapLEDDigit* D = Value; D;) {
    // Links are made through this check alone, so the existing chain has an end and the walk
    // stops; it also catches a digit connected to itself.
    if (D == this) return;
    auto* Digit = dynamic_cast<TMMBitmapLEDDigit*>(D);
    D = Digit ? Digit->FConnect : nullptr;
  }
  if (FConnect) FConnect->RemoveFreeNotification(this);
  FConnect = Value;
  // This lets Notification clear FConnect when the other digit is destroyed, so that SetValue does
  // not follow a dangling pointer.
  if (Value) Value->FreeNotification(this);
}

void TMMBitmapLEDDigit::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FConnect) FConnect = nullptr;
}

TPoint TMMBitmapLEDDigit::CurrentCell() const {
  TGuard G(FStateLock);
  const bool Blank = FZeroBlank && FValue == 0;
  // The condition covers both tests: a digit switched off or a blanked zero gives column 0, value
  // 7 gives column 8.
  return TPoint{!FDigitEnabled || Blank ? 0 : FValue + 1, FGlyphIndex};
}

void TMMBitmapLEDDigit::Paint() {
  TBitmap* B = GetBitmap();
  if (!B) {
    if (FComponentState.Contains(csDesigning)) DrawPlaceholder();
    return;
  }
  const TPoint Cell = CurrentCell();
  const int32_t W = Width(), H = Height();
  const TRect Source{Cell.x * W, Cell.y * H, (Cell.x + 1) * W, (Cell.y + 1) * H};
  std::lock_guard<TCanvas> EntryLock(*B->Canvas());
  if (OnPaint) {
    OnPaint(this, FCanvas, TRect{0, 0, W, H}, Source);
  } else {
    FCanvas->SetCopyMode(cmSrcCopy);
    FCanvas->CopyRect(TRect{0, 0, W, H}, B->Canvas(), Source);
  }
}

void TMMBitmapLEDDigit::RedrawNow() {
  PaintOnParent([this] { Paint(); });
}

// Published interface: the programs do not call it.
void TMMBitmapLEDDigit::DoRollForward() {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  if (OnRollForward) OnRollForward(this);
}

// Published interface: the programs do not call it.
void TMMBitmapLEDDigit::DoRollBackward() {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  if (OnRollBackward) OnRollBackward(this);
}

// ---------------------------------------------------------------------------------
// The bitmap label.

int32_t BitmapLabelCell(uint32_t CodePoint) {
  // The position in this string is part of the font layout: '.' at index 0 is cell 42 and '+' at
  // index 8 is cell 50, so reordering it would show wrong signs.
  static const char32_t Punctuation[] = U".:()-'!_+\\/[]^&%,=$#";
  const uint32_t C = UpCaseCodePoint(CodePoint);
  if (C >= 'A' && C <= 'Z') return int32_t(C - 'A');
  if (C >= '0' && C <= '9') return 31 + int32_t(C - '0');
  switch (C) {
    case '"': return 26;
    case '@': return 27;
    case '?': return 65;
    case '*': return 66;
    case 0xDC: return 62;  // U-umlaut
    case 0xD6: return 63;  // O-umlaut
    case 0xC4: return 64;  // A-umlaut
    default: break;
  }
  for (int32_t K = 0; Punctuation[K]; ++K)
    if (C == Punctuation[K]) return 42 + K;
  // The last cell of the 31 x 3 font, column 30 of row 2; a space ends here too.
  return 92;
}

TMMBitmapLabel::TMMBitmapLabel(TComponent* AOwner) : TMMCustomBitmapListControl(AOwner) {
  SetColor(clBlack);
  SetBounds(Left(), Top(), 11, 13);
}

TMMBitmapLabel::~TMMBitmapLabel() {
  // The timer is created without an owner, so the label has to delete it.
  delete FTimer;
  FTimer = nullptr;
}

int32_t TMMBitmapLabel::NumChars() const {
  TGuard G(FStateLock);
  return FNumChars;
}
int32_t TMMBitmapLabel::StartStep() const {
  TGuard G(FStateLock);
  return FScrollPos.Start;
}
int32_t TMMBitmapLabel::CurrentStep() const {
  TGuard G(FStateLock);
  return FScrollPos.Current;
}

int32_t TMMBitmapLabel::CaptionLength() const { return Utf8Length(Caption()); }

// Settles the number of characters and the size together. No gap follows the last cell, so n cells
// need n * Pitch - FCharSpace, and the division reverses this: with cells of 10 and a gap of 2, a
// width of 60 gives (60 + 2) / 12 = 5 characters and is cut to 58. While loading or without a
// bitmap nothing changes. Under alTop and alBottom the given width stays; in AutoSize the
// caption's length sets the count.
void TMMBitmapLabel::CalcSize(int32_t& AWidth, int32_t& AHeight) {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  TBitmap* B = GetBitmap();
  if (!B) return;
  TGuard G(FStateLock);
  const int64_t Pitch = int64_t(FCellW) + FCharSpace;
  if (FAutoSize)
    FNumChars = CaptionLength();
  else
    FNumChars = Pitch > 0 ? int32_t((int64_t(AWidth) + FCharSpace) / Pitch) : 0;  // no cells: no characters
  // In 64 bits; a width beyond what a control can have is cut to it.
  if (Align() != alTop && Align() != alBottom)
    AWidth = int32_t(std::clamp<int64_t>(Pitch * FNumChars - FCharSpace, 0, INT32_MAX));
  AHeight = B->Height() / 3;
}

void TMMBitmapLabel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  CalcSize(AWidth, AHeight);
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMBitmapLabel::AdjustBounds() {
  int32_t W = Width(), H = Height();
  CalcSize(W, H);
  if (W == Width() && H == Height()) {
    Invalidate();
    return;
  }
  inherited::SetBounds(Left(), Top(), W, H);
}

void TMMBitmapLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
}

void TMMBitmapLabel::SetNumChars(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (Value == FNumChars) return;
    FNumChars = std::max(Value, 0);
  }
  // The width asked for is the one of the new number of characters.
  int32_t W =
      int32_t(std::clamp<int64_t>((int64_t(FCellW) + FCharSpace) * std::max(Value, 0) - FCharSpace, 0, INT32_MAX));
  int32_t H = Height();
  // CalcSize sets FNumChars again from this width: five cells of 10 with gaps of 2 ask for 58,
  // which gives five back. In AutoSize the caption's length replaces the number asked for.
  CalcSize(W, H);
  inherited::SetBounds(Left(), Top(), W, H);
}

void TMMBitmapLabel::SetCharSpace(int32_t Value) {
  if (Value < 0 || Value == FCharSpace) return;
  FCharSpace = Value;
  AdjustBounds();
}

void TMMBitmapLabel::SetScrollSpeed(int32_t Value) {
  if (Value == FScrollSpeed) return;
  FScrollSpeed = Value;
  if (FTimer) FTimer->SetInterval(uint32_t(std::max(Value, 0)));
}

void TMMBitmapLabel::SetAutoScroll(bool Value) {
  if (Value == FAutoScroll) return;
  FAutoScroll = Value;
  if (Value)
    StartScroll();
  else if (FTimer)
    FTimer->SetEnabled(false);
  {
    TGuard G(FStateLock);
    FScrollPos.Current = FScrollPos.Start;
  }
  Invalidate();
}

void TMMBitmapLabel::SetScrollDirection(TMMScrollDirection Value) {
  if (Value == FScrollDirection) return;
  FScrollDirection = Value;
  if (!FComponentState.Contains(csDesigning)) return;
  TGuard G(FStateLock);
  // In the designer the start follows the direction: with 12 characters, sdRight moves a start of
  // 0 to 12, and sdLeft moves 12 back to 0. Other start positions are left as set.
  if (Value == sdRight && FScrollPos.Start == 0) FScrollPos.Start = FNumChars;
  if (Value == sdLeft && FScrollPos.Start == FNumChars) FScrollPos.Start = 0;
}

void TMMBitmapLabel::SetCurrentStep(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (!FScrollPos.SetCurrent(Value, CaptionLength())) return;
  }
  // Called after the lock is released: DrawText takes the control's canvas, which comes before the
  // state in the lock order.
  DrawText();
}

void TMMBitmapLabel::SetStartStep(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (!FScrollPos.SetStart(Value, CaptionLength())) return;
  }
  DrawText();
}

void TMMBitmapLabel::WndProc(TMessage& Message) {
  if (Message.Msg == CM_TEXTCHANGED) {
    if (FAutoSize)
      AdjustBounds();
    else
      DrawText();
    if (OnChange) OnChange(this);
    return;
  }
  inherited::WndProc(Message);
}

void TMMBitmapLabel::Loaded() {
  inherited::Loaded();
  AdjustBounds();
}

void TMMBitmapLabel::BitmapChanged() {
  if (TBitmap* B = GetBitmap()) {
    {
      TGuard G(FStateLock);
      // The cell size must be in place before AdjustBounds, which computes with it: a 310 x 39
      // font gives cells of 10 x 13.
      FCellW = B->Width() / 31;
      FCellH = B->Height() / 3;
    }
    AdjustBounds();
  }
  inherited::BitmapChanged();
}

std::string TMMBitmapLabel::ShownText() const {
  TGuard G(FStateLock);
  // FScrollPos counts from 0, Utf8Copy from 1. Caption HELLO at position 2 with five characters
  // gives LLO and two spaces.
  std::string Text = Utf8Copy(Caption(), FScrollPos.Current + 1, FNumChars);
  Text.append(size_t(std::max(FNumChars - Utf8Length(Text), 0)), ' ');
  return Text;
}

void TMMBitmapLabel::DrawCells() {
  TBitmap* B = GetBitmap();
  if (!B) {
    if (FComponentState.Contains(csDesigning)) DrawPlaceholder();
    return;
  }
  if (!Visible()) return;
  TGuard G(FStateLock);
  std::lock_guard<TCanvas> EntryLock(*B->Canvas());
  const int64_t Pitch = int64_t(FCellW) + FCharSpace;
  if (FCellW <= 0 || FCellH <= 0) return;
  // Only the characters that can show (the visible part of the control), composed first
  // and shown in one transfer, so that no picture holds half a text.
  const TRect Clip = FCanvas->ClipRect();
  const int32_t Left = std::max(Clip.left, 0);
  const int32_t Right = int32_t(std::min<int64_t>({int64_t(Clip.right), Pitch * FNumChars, int64_t(Width())}));
  if (Right <= Left) return;
  TBitmap Text;
  Text.SetSize(Right - Left, FCellH);
  TCanvas* T = Text.Canvas();
  T->Brush()->SetColor(Color());
  T->FillRect(TRect{0, 0, Right - Left, FCellH});
  const std::string Caption = this->Caption();
  size_t Pos = Utf8ByteOffset(Caption, FScrollPos.Current + 1);
  for (int32_t I = 0; I < FNumChars; ++I) {
    const int64_t X = Pitch * I;
    if (X >= Right) break;
    // Decoding comes before the skip below because it moves Pos to the next character; past the
    // end of the caption the remaining cells show spaces.
    const uint32_t C = Pos < Caption.size() ? DecodeUtf8(Caption, Pos) : ' ';
    if (X + FCellW <= Left) continue;
    const int32_t K = CharToCell(C);
    // Cell 50 lies in column 19 of row 1, so with cells of 10 x 13 it is read from 190, 13.
    const int32_t SX = K % 31 * FCellW, SY = K / 31 * FCellH;
    T->CopyRect(TRect{int32_t(X - Left), 0, int32_t(X - Left) + FCellW, FCellH}, B->Canvas(),
                TRect{SX, SY, SX + FCellW, SY + FCellH});
  }
  FCanvas->SetCopyMode(cmSrcCopy);
  FCanvas->Draw(Left, 0, &Text);
}

void TMMBitmapLabel::DrawText() {
  PaintOnParent([this] { DrawCells(); });
}

void TMMBitmapLabel::Paint() {
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(Color());
  // DrawCells covers just the text cells, so the whole control is filled first.
  FCanvas->FillRect(TRect{0, 0, Width(), Height()});
  DrawCells();
}

// Creates the timer on first use, switched off until its interval and handler are set. A position
// that has already run out of the caption in the present direction goes back to the start. OnBegin
// is raised before the timer is switched on, so it precedes the first tick.
void TMMBitmapLabel::StartScroll() {
  if (!FTimer) {
    FTimer = new TTimer(nullptr);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(uint32_t(std::max(FScrollSpeed, 0)));
    FTimer->SetOnTimer(TNotifyEvent(this, &TMMBitmapLabel::TimerTick));
  } else if (FTimer->Enabled()) {
    return;
  }
  {
    TGuard G(FStateLock);
    if (FScrollDirection == sdLeft && CaptionLength() < FScrollPos.Current) FScrollPos.Current = FScrollPos.Start;
    if (FScrollDirection == sdRight && FScrollPos.Current <= 0) FScrollPos.Current = FScrollPos.Start;
  }
  if (OnBegin) OnBegin(this);
  FTimer->SetEnabled(true);
}

void TMMBitmapLabel::TimerTick(TObject*) {
  // A tick that comes after the timer was switched off must not move the text.
  if (!FTimer || !FTimer->Enabled()) return;
  bool AtEnd;
  {
    TGuard G(FStateLock);
    FScrollPos.Step(FScrollDirection == sdLeft);
  }
  if (Visible()) DrawText();
  {
    TGuard G(FStateLock);
    AtEnd = FScrollPos.Ended(FScrollDirection == sdLeft, CaptionLength(), FAutoScroll);
    if (AtEnd && !FAutoScroll) FTimer->SetEnabled(false);
  }
  // The handler runs after the lock is released, so a slow one does not hold up other threads that
  // read the state; reaching the end raises OnEnd in place of OnStep.
  const TNotifyEvent& E = AtEnd ? OnEnd : OnStep;
  if (E) E(this);
}
