#include "vcl/ExtCtrls.h"

MM_IMPLEMENT_CLASS(TCustomPanel)
MM_IMPLEMENT_CLASS(TPanel)

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption,
                                csOpaque,          csDoubleClicks, csReplicatable};
  FWidth = 185;
  FHeight = 41;
  FColor = clBtnFace;
  FParentColor = false;
}

void TCustomPanel::FrameChanged() {
  Realign();
  Invalidate();
}

void TCustomPanel::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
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
  RecreateWnd();
}

void TCustomPanel::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FBorderStyle == bsSingle) Params.Style |= WS_BORDER;
}

void TCustomPanel::AlignControls(TControl* AControl, TRect& Rect) {
  int32_t size = FBorderWidth;
  if (FBevelOuter != bvNone) size += FBevelWidth;
  if (FBevelInner != bvNone) size += FBevelWidth;
  InflateRect(&Rect, -size, -size);
  TCustomControl::AlignControls(AControl, Rect);
}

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
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->Font()->Assign(FFont);
  int32_t height = FCanvas->TextHeight("W");
  Rect.top = (Rect.top + Rect.bottom - height) >> 1;
  Rect.bottom = Rect.top + height;
  // The handle carries the canvas's clear brush and font colour.
  HDC dc = FCanvas->Handle();
  UINT align = FAlignment == taLeftJustify ? DT_LEFT : FAlignment == taRightJustify ? DT_RIGHT : DT_CENTER;
  DrawText(dc, text.c_str(), int32_t(text.size()), &Rect, DT_EXPANDTABS | DT_VCENTER | align);
}

void TCustomPanel::WndProc(TMessage& Message) {
  if (Message.Msg == WM_SIZE && FFullRepaint) Invalidate();
  TCustomControl::WndProc(Message);
}

MM_IMPLEMENT_CLASS(TTimer)

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  FWindowHandle = AllocateHWnd(TWndMethod(this, &TTimer::WndProc));
}

TTimer::~TTimer() {
  FEnabled = false;
  UpdateTimer();
  DeallocateHWnd(FWindowHandle);
}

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

void TTimer::SetOnTimer(const TNotifyEvent& Value) {
  OnTimer = Value;
  UpdateTimer();
}

void TTimer::WndProc(TMessage& Message) {
  if (Message.Msg == WM_TIMER) {
    if (OnTimer) OnTimer(this);
  } else {
    Message.Result = DefWindowProc(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
  }
}
