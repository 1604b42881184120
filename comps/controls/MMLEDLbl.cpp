/*
 * Shows a caption as LED characters by copying cells out of a font bitmap that is recoloured in
 * advance. A change of font or colour goes through LoadFont, which rebuilds that bitmap and its
 * cell size; AdjustBounds then fits the control to whole characters with CalcSize. Painting and
 * the scroll timer both end in DrawCells, which takes the padded text from ShownText and draws it
 * into the buffer or straight onto the canvas. The caption is counted in characters, not bytes, so
 * multi-byte text scrolls and pads by whole cells.
 */
#include "MMLEDLbl.h"

#include <algorithm>
#include <mutex>

#include "rtl/Text.h"
#include "rtl/TypInfo.h"
#include "visual/MMBmpUtl.h"
#include "win/Resources.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMLEDLABEL, P) {
  P.Boolean("AutoSize", &TMMLEDLABEL::AutoSize, &TMMLEDLABEL::SetAutoSize).Default(true);
  P.Enum("Alignment", &TMMLEDLABEL::Alignment, &TMMLEDLABEL::SetAlignment,
         {"taLeftJustify", "taRightJustify", "taCenter"}, "TAlignment")
      .Default(taLeftJustify);
  P.Enum("FontSize", &TMMLEDLABEL::FontSize, &TMMLEDLABEL::SetFontSize, {"fs11x13", "fs16x20", "fs11x13_bold"},
         "TMMLEDFontSize")
      .Default(fs16x20);
  P.Boolean("DrawInactive", &TMMLEDLABEL::DrawInactive, &TMMLEDLABEL::SetDrawInactive).Default(true);
  P.Integer("InactiveColor", &TMMLEDLABEL::InactiveColor, &TMMLEDLABEL::SetInactiveColor, "TColor").Default(32768);
  P.Integer("LEDColor", &TMMLEDLABEL::LEDColor, &TMMLEDLABEL::SetLEDColor, "TColor").Default(65280);
  P.Integer("NumChars", &TMMLEDLABEL::NumChars, &TMMLEDLABEL::SetNumChars).Default(12);
  P.Integer("LEDSpace", &TMMLEDLABEL::LEDSpace, &TMMLEDLABEL::SetLEDSpace).Default(1);
  P.Integer("ScrollSpeed", &TMMLEDLABEL::ScrollSpeed, &TMMLEDLABEL::SetScrollSpeed).Default(100);
  P.Integer("StartStep", &TMMLEDLABEL::StartStep, &TMMLEDLABEL::SetStartStep).Default(0);
  P.Integer("CurrentStep", &TMMLEDLABEL::CurrentStep, &TMMLEDLABEL::SetCurrentStep).Default(0);
  P.Boolean("AutoScroll", &TMMLEDLABEL::AutoScroll, &TMMLEDLABEL::SetAutoScroll).Default(false);
  P.Boolean("DoubleBuffer", &TMMLEDLABEL::DoubleBuffer, &TMMLEDLABEL::SetDoubleBuffer).Default(false);
  P.Integer("Tag2", &TMMLEDLABEL::Tag2, &TMMLEDLABEL::SetTag2).Default(0);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

namespace {

// The platform's largest bitmap.
constexpr int64_t MaxBufferPixels = int64_t(1) << 28;

const char* FontName(TMMLEDFontSize Size) {
  switch (Size) {
    case fs11x13: return "FONT_11X13";
    case fs11x13_bold: return "FONT_11X13_BOLD";
    default: return "FONT_16X20";
  }
}

}  // namespace

// The result stays within 32..157, which DrawCells relies on: less 32 it is a cell number 0..125,
// and the font picture holds 2 rows of 63 cells. Capital and small umlauts share one cell, so 196
// and 228 both give 135, while a code such as 200 falls back to the space.
int32_t LEDFontCode(uint32_t CodePoint) {
  const int32_t Code = CodePointToWin1252(CodePoint);
  switch (Code) {
    case 177: return 150;
    case 196:
    case 228: return 135;
    case 214:
    case 246: return 140;
    case 220:
    case 252: return 137;
    case 223: return 149;
    default: return Code >= 32 && Code <= 157 ? Code : 32;
  }
}

TMMLEDLABEL::TMMLEDLABEL(TComponent* AOwner) : TMMGraphicControl(AOwner) {
  FFont = new TBitmap;
  FTimer = new TTimer(nullptr);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(uint32_t(FScrollSpeed));
  FTimer->SetOnTimer(TNotifyEvent(this, &TMMLEDLABEL::TimerTick));
  FBevel->SetBorderSpace(2);
  SetColor(clBlack);
  // The cell size comes from the font, so it must be loaded before SetBounds works out a width
  // from it.
  LoadFont();
  SetBounds(Left(), Top(), 11, 13);
}

TMMLEDLABEL::~TMMLEDLABEL() {
  // The timer goes first, so that no tick can draw with a bitmap that is already deleted.
  delete FTimer;
  FTimer = nullptr;
  delete FBuffer;
  FBuffer = nullptr;
  delete FFont;
  FFont = nullptr;
}

TAlignment TMMLEDLABEL::Alignment() const {
  TGuard G(FStateLock);
  return FAlignment;
}
int32_t TMMLEDLABEL::NumChars() const {
  TGuard G(FStateLock);
  return FNumChars;
}
int32_t TMMLEDLABEL::StartStep() const {
  TGuard G(FStateLock);
  return FScrollPos.Start;
}
int32_t TMMLEDLABEL::CurrentStep() const {
  TGuard G(FStateLock);
  return FScrollPos.Current;
}

int32_t TMMLEDLABEL::CaptionLength() const { return Utf8Length(Caption()); }

void TMMLEDLABEL::LoadFont() {
  if (!FFont) return;
  {
    std::lock_guard<TCanvas> CanvasLock(*FCanvas);
    TGuard G(FStateLock);
    // A fresh copy each time: every change of colour starts from the resource's picture.
    FFont->LoadFromResourceName(HInstance(), FontName(FFontSize));
    // The picture is 63 cells wide and two rows high with 2 pixels between the rows, hence the 2
    // taken off before halving.
    FCellW = FFont->Width() / 63;
    FCellH = (FFont->Height() - 2) / 2;
    RecolorBitmap(FFont->Handle(), true, FLEDColor, Color(), FDrawInactive ? FInactiveColor : Color());
  }
  AdjustBounds();
}

// Fits the size to whole characters and sets FNumChars on the way. The last cell has no gap after
// it, so N characters need N * pitch - LEDSpace + 1 pixels plus the bevel on both sides. With a
// bevel extent of 4, cells 11 wide and LEDSpace 3 the pitch is 13: a width of 115 gives (115 + 3 -
// 8 - 1) / 13 = 8 characters and shrinks to 8 + 104 - 3 + 1 = 110. Put in again, 110 gives 8
// characters and 110 once more, so repeated calls do not shrink the control.
void TMMLEDLABEL::CalcSize(int32_t& AWidth, int32_t& AHeight) {
  // While the properties are being read the size stays as given; Loaded fits it once all of them
  // are known.
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  TGuard G(FStateLock);
  const int64_t B = GetBevelExtent(), P = Pitch();
  if (FAutoSize)
    FNumChars = CaptionLength();
  else
    FNumChars = int32_t(std::clamp<int64_t>((int64_t(AWidth) + FLEDSpace - 2 * B - 1) / P, 0, INT32_MAX));
  // With top or bottom alignment the width is left as passed in; only the number of characters
  // follows it.
  if (Align() != alTop && Align() != alBottom)
    AWidth = int32_t(std::clamp<int64_t>(2 * B + P * FNumChars - FLEDSpace + 1, 0, INT32_MAX));
  AHeight = int32_t(std::min<int64_t>(2 * B + FCellH, INT32_MAX));
}

// Replaces the buffer with one for the given outer size. When the inner area is empty or too large
// FBuffer stays null, and DrawCells then draws straight onto the canvas.
void TMMLEDLABEL::RenewBuffer(int32_t AWidth, int32_t AHeight) {
  std::lock_guard<TCanvas> CanvasLock(*FCanvas);
  TGuard G(FStateLock);
  delete FBuffer;
  FBuffer = nullptr;
  // The inner area; none larger than the platform's largest bitmap.
  const int64_t B = GetBevelExtent(), W = AWidth - 2 * B, H = AHeight - 2 * B;
  if (W > 0 && H > 0 && W * H <= MaxBufferPixels) {
    FBuffer = new TBitmap;
    FBuffer->SetSize(int32_t(W), int32_t(H));
  }
}

void TMMLEDLABEL::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  CalcSize(AWidth, AHeight);
  // The buffer must match the new inner area before the control takes the new size, since a
  // repaint may follow at once. Without a buffer there is nothing to renew.
  if ((AWidth != Width() || AHeight != Height()) && FBuffer) RenewBuffer(AWidth, AHeight);
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMLEDLABEL::AdjustBounds() {
  int32_t W = Width(), H = Height();
  CalcSize(W, H);
  if (W == Width() && H == Height()) {
    Invalidate();
    return;
  }
  // The size is settled: set it without calculating it again.
  if (FBuffer) RenewBuffer(W, H);
  inherited::SetBounds(Left(), Top(), W, H);
}

void TMMLEDLABEL::BevelChanged() {
  AdjustBounds();
  inherited::BevelChanged();
}

void TMMLEDLABEL::Loaded() {
  inherited::Loaded();
  // The order matters: the size is fitted first, so that the buffer is made for the final size.
  // SetDoubleBuffer only noted the flag during loading, and makes the buffer now.
  AdjustBounds();
  SetDoubleBuffer(FDoubleBuffer);
}

void TMMLEDLABEL::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_COLORCHANGED:
      // The background colour is part of the recoloured font picture, so a new Color means a new
      // picture and not just a repaint.
      LoadFont();
      Invalidate();
      return;
    case CM_TEXTCHANGED:
      AdjustBounds();
      Invalidate();
      return;
    default: break;
  }
  inherited::WndProc(Message);
}

// The state lock is released before LoadFont, which takes the canvas lock first and the state lock
// second. Calling it with the state lock held would turn that order round and could deadlock with
// a thread that is drawing.
#define MM_LED_FONT_SETTER(Name, Type, Field) \
  void TMMLEDLABEL::Name(Type Value) {        \
    {                                         \
      TGuard G(FStateLock);                   \
      if (Value == Field) return;             \
      Field = Value;                          \
    }                                         \
    LoadFont();                               \
    Invalidate();                             \
  }
MM_LED_FONT_SETTER(SetFontSize, TMMLEDFontSize, FFontSize)
MM_LED_FONT_SETTER(SetDrawInactive, bool, FDrawInactive)
MM_LED_FONT_SETTER(SetLEDColor, TColor, FLEDColor)
MM_LED_FONT_SETTER(SetInactiveColor, TColor, FInactiveColor)
#undef MM_LED_FONT_SETTER

void TMMLEDLABEL::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
}

void TMMLEDLABEL::SetNumChars(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (Value == FNumChars) return;
    FNumChars = std::max(Value, 0);
  }
  const int64_t B = GetBevelExtent();
  // The width for that many characters, by the same formula as in CalcSize. SetBounds runs
  // CalcSize on it, so with AutoSize on the caption's length decides again.
  int32_t W = int32_t(std::clamp<int64_t>(2 * B + int64_t(Pitch()) * std::max(Value, 0) - FLEDSpace + 1, 0, INT32_MAX));
  int32_t H = Height();
  SetBounds(Left(), Top(), W, H);
}

void TMMLEDLABEL::SetLEDSpace(int32_t Value) {
  // A space of 1 makes the pitch equal to the cell width. Much smaller values would bring it to
  // zero, which CalcSize divides by: cells 11 wide with a space of -10 give 11 - 10 - 1 = 0.
  if (Value <= 0 || Value == FLEDSpace) return;
  {
    TGuard G(FStateLock);
    FLEDSpace = Value;
  }
  AdjustBounds();
}

void TMMLEDLABEL::SetAlignment(TAlignment Value) {
  {
    TGuard G(FStateLock);
    if (Value == FAlignment) return;
    FAlignment = Value;
  }
  Invalidate();
}

void TMMLEDLABEL::SetScrollSpeed(int32_t Value) {
  if (Value == FScrollSpeed) return;
  FScrollSpeed = Value;
  // The property keeps the value as given, but the timer gets at least 0: cast to unsigned, -1
  // would become an interval of 4294967295.
  FTimer->SetInterval(uint32_t(std::max(Value, 0)));
}

void TMMLEDLABEL::SetAutoScroll(bool Value) {
  if (Value == FAutoScroll) return;
  FAutoScroll = Value;
  if (Value)
    StartScroll();
  else
    FTimer->SetEnabled(false);
  Invalidate();
}

void TMMLEDLABEL::SetCurrentStep(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (!FScrollPos.SetCurrent(Value, CaptionLength())) return;
  }
  Invalidate();
}

void TMMLEDLABEL::SetStartStep(int32_t Value) {
  {
    TGuard G(FStateLock);
    if (!FScrollPos.SetStart(Value, CaptionLength())) return;
  }
  Invalidate();
}

void TMMLEDLABEL::SetDoubleBuffer(bool Value) {
  // Setting true again is let through while there is no buffer; that is how Loaded gets one made
  // for a flag stored earlier.
  if (Value == FDoubleBuffer && (!Value || FBuffer)) return;
  FDoubleBuffer = Value;
  if (Value) {
    if (FComponentState.Contains(csDesigning) || FComponentState.Contains(csReading) ||
        FComponentState.Contains(csLoading))
      return;
    RenewBuffer(Width(), Height());
  } else {
    std::lock_guard<TCanvas> CanvasLock(*FCanvas);
    TGuard G(FStateLock);
    delete FBuffer;
    FBuffer = nullptr;
  }
  Repaint();
}

// Builds the visible window of N characters over the caption. The lock is held throughout, so the
// length, the caption and the scroll position belong together.
std::string TMMLEDLABEL::ShownText() const {
  TGuard G(FStateLock);
  const std::string C = Caption();
  const int32_t Length = Utf8Length(C), N = FNumChars;
  std::string Text;
  switch (FAlignment) {
    case taRightJustify:
      // The last N characters: with 10 characters and N = 4 the copy starts at the 7th. A shorter
      // caption is filled up with spaces on the left.
      Text = Utf8Copy(C, Length - N + 1, N);
      Text.insert(0, size_t(std::max(N - Utf8Length(Text), 0)), ' ');
      break;
    case taCenter: {
      // The middle N characters: 10 characters with N = 4 start at (10 - 4) / 2 + 1 = 4. With 3
      // characters and N = 8 the start is held at 1 and the 5 spaces are split 2 before and 3
      // after.
      Text = Utf8Copy(C, std::max((Length - N) / 2 + 1, 1), N);
      const int32_t Pad = std::max(N - Utf8Length(Text), 0);
      Text.insert(0, size_t(Pad / 2), ' ');
      Text.append(size_t(Pad - Pad / 2), ' ');
      break;
    }
    default:
      Text = Utf8Copy(C, FScrollPos.Current + 1, N);
      Text.append(size_t(std::max(N - Utf8Length(Text), 0)), ' ');
      break;
  }
  return Text;
}

// With a buffer the cells are drawn from its corner at 0, and the bevel offset comes in only when
// the finished picture goes to the canvas. Without one the cells go directly inside the bevel. The
// spaces from ShownText are drawn as cells too, so they overwrite what stood there before.
void TMMLEDLABEL::DrawCells(bool Present) {
  TGuard G(FStateLock);
  const int32_t B = GetBevelExtent(), P = Pitch();
  TCanvas* Target = FBuffer ? FBuffer->Canvas() : FCanvas;
  const int32_t X0 = FBuffer ? 0 : B, Y0 = FBuffer ? 0 : B;
  // Only the characters that can show.
  const int32_t Right = FBuffer ? FBuffer->Width() : FCanvas->ClipRect().right;
  const std::string Text = ShownText();
  Target->SetCopyMode(cmSrcCopy);
  size_t Pos = 0;
  for (int64_t I = 0; Pos < Text.size(); ++I) {
    const uint32_t C = DecodeUtf8(Text, Pos);
    const int64_t X = X0 + I * P;
    if (X >= Right) break;
    const int32_t Code = LEDFontCode(C) - 32;
    // For font code 137 the cell number is 105: column 105 % 63 = 42 in row 105 / 63 = 1. With
    // cells 20 high that row starts at 22, below the gap of 2 pixels.
    const int32_t SX = Code % 63 * FCellW, SY = Code / 63 * (FCellH + 2);
    Target->CopyRect(TRect{int32_t(X), Y0, int32_t(X) + FCellW, Y0 + FCellH}, FFont->Canvas(),
                     TRect{SX, SY, SX + FCellW, SY + FCellH});
  }
  if (!FBuffer || !Present) return;
  const TRect Inner{B, B, Width() - B, Height() - B};
  // A handler takes the place of the copy to the canvas, so it must put the picture on the screen
  // itself. It runs with the state lock held.
  if (OnDrawBitmap) {
    OnDrawBitmap(this, FBuffer, Inner);
  } else {
    FCanvas->SetCopyMode(cmSrcCopy);
    FCanvas->Draw(B, B, FBuffer);
  }
}

void TMMLEDLABEL::DrawText() {
  PaintOnParent([this] { DrawCells(true); });
}

void TMMLEDLABEL::Paint() {
  inherited::Paint();
  DrawCells(true);
}

void TMMLEDLABEL::StartScroll() {
  if (FTimer->Enabled()) return;
  {
    TGuard G(FStateLock);
    if (CaptionLength() < FScrollPos.Current) FScrollPos.Current = FScrollPos.Start;
    // Only the left-justified text follows the scroll position, so scrolling switches to that
    // alignment and leaves it set afterwards.
    FAlignment = taLeftJustify;
  }
  if (OnBegin) OnBegin(this);
  FTimer->SetEnabled(true);
}

// One scroll step: move, draw, then report. A tick that still arrives after the timer was stopped
// does nothing. The events are called after the state lock is released, and a step that reaches
// the end raises OnEnd instead of OnStep.
void TMMLEDLABEL::TimerTick(TObject*) {
  if (!FTimer->Enabled()) return;
  {
    TGuard G(FStateLock);
    FScrollPos.Step(true);
  }
  if (Visible() || FComponentState.Contains(csDesigning)) DrawText();
  bool AtEnd;
  {
    TGuard G(FStateLock);
    AtEnd = FScrollPos.Ended(true, CaptionLength(), FAutoScroll);
    if (AtEnd && !FAutoScroll) FTimer->SetEnabled(false);
  }
  const TNotifyEvent& E = AtEnd ? OnEnd : OnStep;
  if (E) E(this);
}
