/*
 * Implements a bevelled panel, a paint box that leaves drawing to its handler, a group of radio
 * buttons built from a string list, and a timer driven by a hidden window. Panel setters store a
 * value and then trigger the cheapest sufficient refresh: repaint, realign or window recreation.
 * The radio group keeps its buttons in step with its list and uses FUpdating to tell its own
 * changes from the user's clicks. The timer's setters all go through one routine that stops and,
 * if allowed, restarts the system timer.
 */
#include "vcl/ExtCtrls.h"

#include <algorithm>

MM_IMPLEMENT_CLASS(TCustomPanel)
MM_IMPLEMENT_CLASS(TPanel)
MM_IMPLEMENT_CLASS(TPaintBox)

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  FControlStyle.Include(csReplicatable);
  FWidth = 105;
  FHeight = 105;
}

// Font and brush colour are reset before each OnPaint, so what a handler changed in them last time
// does not carry over.
void TPaintBox::Paint() {
  FCanvas->Font()->Assign(Font());
  FCanvas->Brush()->SetColor(Color());
  if (OnPaint) OnPaint(this);
}

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  // csOpaque fits because Paint covers the whole client area with frames and fill.
  FControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption,
                                csOpaque,          csDoubleClicks, csReplicatable};
  FWidth = 185;
  FHeight = 41;
  FColor = clBtnFace;
  // Cleared so the panel keeps clBtnFace instead of following its parent's colour.
  FParentColor = false;
}

// Bevels and border set the inset used by AlignControls, so a change must move the aligned
// children as well as repaint.
void TCustomPanel::FrameChanged() {
  Realign();
  Invalidate();
}

void TCustomPanel::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  // Alignment affects just the caption, so no realign is needed.
  Invalidate();
}

void TCustomPanel::SetBevelInner(TPanelBevel Value) {
  if (FBevelInner == Value) return;
  FBevelInner = Value;
  FrameChanged();
}

void TCustomPanel::SetBevelOuter(TPanelBevel Value) {
  if (FBevelOuter == Value) return;
  FBevelOuter = Value;
  FrameChanged();
}

void TCustomPanel::SetBevelWidth(TBevelWidth Value) {
  if (FBevelWidth == Value) return;
  FBevelWidth = Value;
  FrameChanged();
}

void TCustomPanel::SetBorderWidth(TBorderWidth Value) {
  if (FBorderWidth == Value) return;
  FBorderWidth = Value;
  FrameChanged();
}

void TCustomPanel::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // The border is a window style read in CreateParams, so it takes effect when the window is
  // created anew.
  RecreateWnd();
}

void TCustomPanel::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FBorderStyle == bsSingle) Params.Style |= WS_BORDER;
}

// Shrinks the area for aligned children by the frame that Paint draws; the two must stay in
// agreement. With border width 2, bevel width 1, a raised outer bevel and no inner one, the inset
// is 1 + 2 = 3 on each side.
void TCustomPanel::AlignControls(TControl* AControl, TRect& Rect) {
  int32_t size = FBorderWidth;
  if (FBevelOuter != bvNone) size += FBevelWidth;
  if (FBevelInner != bvNone) size += FBevelWidth;
  InflateRect(&Rect, -size, -size);
  TCustomControl::AlignControls(AControl, Rect);
}

// Frame3D shrinks r by the width it draws, so outer bevel, border and inner bevel nest in call
// order, and the fill and caption get what remains. Light comes from the top left: a lowered bevel
// swaps the two colours.
void TCustomPanel::Paint() {
  TRect r = ClientRect();
  auto bevel = [&](TPanelBevel Kind) {
    if (Kind == bvNone) return;
    TColor top = Kind == bvLowered ? clBtnShadow : clBtnHighlight;
    TColor bottom = Kind == bvLowered ? clBtnHighlight : clBtnShadow;
    Frame3D(FCanvas, r, top, bottom, FBevelWidth);
  };
  bevel(FBevelOuter);
  Frame3D(FCanvas, r, FColor, FColor, FBorderWidth);
  bevel(FBevelInner);
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->FillRect(r);
  PaintCaption(r);
}

void TCustomPanel::PaintCaption(TRect Rect) {
  std::string text = Caption();
  if (text.empty()) return;
  // A clear brush keeps the text from painting a background box over the panel.
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->Font()->Assign(FFont);
  int32_t height = FCanvas->TextHeight("W");
  // Centres one line of text: top 1, bottom 40 and height 13 give (41 - 13) >> 1 = 14, so the text
  // spans 14 to 27.
  Rect.top = (Rect.top + Rect.bottom - height) >> 1;
  Rect.bottom = Rect.top + height;
  // The handle carries the canvas's clear brush and font colour.
  HDC dc = FCanvas->Handle();
  UINT align = FAlignment == taLeftJustify ? DT_LEFT : FAlignment == taRightJustify ? DT_RIGHT : DT_CENTER;
  DrawText(dc, text.c_str(), int32_t(text.size()), &Rect, DT_EXPANDTABS | DT_VCENTER | align);
}

void TCustomPanel::WndProc(TMessage& Message) {
  // Bevels and centred caption depend on the size, so a resize has to repaint everything, not
  // merely the newly exposed strip.
  if (Message.Msg == WM_SIZE && FFullRepaint) Invalidate();
  TCustomControl::WndProc(Message);
}

MM_IMPLEMENT_CLASS(TCustomRadioGroup)
MM_IMPLEMENT_CLASS(TRadioGroup)

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner) : TCustomGroupBox(AOwner), FItems(new TStringList) {
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csOpaque, csReplicatable};
  // From here on, a change to the list rebuilds the buttons through ItemsChanged.
  FItems->OnChange = TNotifyEvent(this, &TCustomRadioGroup::ItemsChanged);
}

TCustomRadioGroup::~TCustomRadioGroup() {
  // The buttons go before the group's window and list.
  for (TRadioButton* button : FButtons) button->Free();
  FButtons.clear();
  // Unhooked before the delete so that the list cannot call back into a group being destroyed.
  FItems->OnChange = TNotifyEvent();
  delete FItems;
}

// An index out of range selects nothing: with 3 buttons, 3 becomes -1. SetChecked may fire a
// button's OnClick, and FUpdating makes ButtonClick ignore it, so setting the index from code does
// not raise the group's Click.
void TCustomRadioGroup::SetItemIndex(int32_t Value) {
  if (Value < -1 || Value >= int32_t(FButtons.size())) Value = -1;
  FItemIndex = Value;
  FUpdating = true;
  if (Value >= 0)
    FButtons[size_t(Value)]->SetChecked(true);
  else
    for (TRadioButton* button : FButtons) button->SetChecked(false);
  FUpdating = false;
}

void TCustomRadioGroup::SetColumns(int32_t Value) {
  // The lower bound also protects ArrangeButtons, which divides by FColumns.
  Value = std::clamp(Value, 1, 16);
  if (Value == FColumns) return;
  FColumns = Value;
  ArrangeButtons();
  Invalidate();
}

// Buttons are added and removed at the end and captions reassigned by position, so the selection
// follows the index, not the text. If item 2 is selected and item 0 is deleted, index 2 stays
// selected and now shows the former item 3, or becomes -1 if there was none.
void TCustomRadioGroup::ItemsChanged(TObject*) {
  FUpdating = true;
  size_t count = size_t(FItems->Count());
  while (FButtons.size() > count) {
    FButtons.back()->Free();
    FButtons.pop_back();
  }
  while (FButtons.size() < count) {
    auto* button = new TRadioButton(this);
    button->OnClick = TNotifyEvent(this, &TCustomRadioGroup::ButtonClick);
    button->SetParent(this);
    FButtons.push_back(button);
  }
  for (size_t i = 0; i < count; ++i) {
    FButtons[i]->SetCaption(FItems->Strings(int32_t(i)));
    FButtons[i]->SetTabStop(false);
  }
  FUpdating = false;
  if (FItemIndex >= int32_t(count)) FItemIndex = -1;
  SetItemIndex(FItemIndex);
  ArrangeButtons();
}

void TCustomRadioGroup::ButtonClick(TObject* Sender) {
  if (FUpdating) return;
  for (size_t i = 0; i < FButtons.size(); ++i)
    if (FButtons[i] == Sender) FItemIndex = int32_t(i);
  // Only the checked button takes the tab.
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->SetTabStop(int32_t(i) == FItemIndex);
  // Raised last, so a handler already sees the new FItemIndex.
  Click();
}

// Fills column by column, rounding the rows up. Five items in 2 columns give (5 + 1) / 2 = 3 rows,
// so item 4 lands in column 1, row 1. Pixels left over from dividing the height are halved into
// the top margin. The early return for no buttons also prevents a division by perColumn = 0.
void TCustomRadioGroup::ArrangeButtons() {
  if (FButtons.empty()) return;
  int32_t count = int32_t(FButtons.size());
  int32_t perColumn = (count + FColumns - 1) / FColumns;
  int32_t buttonWidth = (Width() - 10) / FColumns;
  int32_t textHeight = CaptionHeight();
  int32_t space = std::max(Height() - textHeight - 5, 0);
  int32_t buttonHeight = space / perColumn;
  int32_t topMargin = textHeight + 1 + (space % perColumn) / 2;
  for (int32_t i = 0; i < count; ++i)
    FButtons[size_t(i)]->SetBounds((i / perColumn) * buttonWidth + 8, (i % perColumn) * buttonHeight + topMargin,
                                   buttonWidth, buttonHeight);
}

void TCustomRadioGroup::WndProc(TMessage& Message) {
  // The inherited handling comes first, so the buttons are laid out after the group has processed
  // its font change.
  TCustomGroupBox::WndProc(Message);
  if (Message.Msg == CM_FONTCHANGED) ArrangeButtons();
}

void TCustomRadioGroup::Resize() {
  ArrangeButtons();
  TCustomGroupBox::Resize();
}

MM_IMPLEMENT_CLASS(TTimer)

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  FWindowHandle = AllocateHWnd(TWndMethod(this, &TTimer::WndProc));
}

TTimer::~TTimer() {
  // Disabling first means UpdateTimer just kills the timer, which has to happen while the window
  // still exists.
  FEnabled = false;
  UpdateTimer();
  DeallocateHWnd(FWindowHandle);
}

// Killing first makes each call a fresh start, so a changed setting begins a full new interval. A
// zero interval, no handler or a disabled timer leaves it stopped. The null callback makes ticks
// arrive as WM_TIMER in WndProc.
void TTimer::UpdateTimer() {
  KillTimer(FWindowHandle, 1);
  if (FEnabled && FInterval != 0 && OnTimer) SetTimer(FWindowHandle, 1, FInterval, nullptr);
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

// Starting depends on a handler being present, so assigning one can start the timer and clearing
// it stops it.
void TTimer::SetOnTimer(const TNotifyEvent& Value) {
  OnTimer = Value;
  UpdateTimer();
}

void TTimer::WndProc(TMessage& Message) {
  if (Message.Msg == WM_TIMER) {
    if (OnTimer) OnTimer(this);
  } else {
    // Messages other than ticks still need the system's default answer, as this procedure serves
    // the whole hidden window.
    Message.Result = DefWindowProc(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
  }
}
