/*
 * Draws a colour button and runs its drop-down palette. The colour is kept in the colour button;
 * the face reads it through its parent while painting, the pop-up through its owner. A click or
 * Space reaches DropDown, which makes and places the pop-up and calls Popup. CloseUp undoes what
 * Popup set up and, when applying, hands the chosen colour to SetValue, which redraws and raises
 * OnChange. The two must stay paired, because between them other windows are disabled and the
 * mouse is captured.
 */
#include "controls/MMClrBtn.h"

#include <algorithm>

#include "vcl/Forms.h"
#include "win/Resources.h"
#include "win/StdControls.h"

MM_IMPLEMENT_CLASS(TMMCustomButton)
MM_IMPLEMENT_CLASS(TMMColorSpeedButton)
MM_IMPLEMENT_CLASS(TMMColorPopUp)
MM_IMPLEMENT_CLASS(TMMCustomColorButton)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMColorButton, P) {
  // The defaults repeat what the constructor and the field initialisers set (43 x 21, TabStop on,
  // colour 0). VCL streaming leaves out a value that equals its default, so a change on one side
  // needs the same change on the other.
  P.Integer("Value", &TMMColorButton::Value, &TMMColorButton::SetValue, "TColor").Default(0);
  P.Integer("FocusColor", &TMMColorButton::FocusColor, &TMMColorButton::SetFocusColor, "TColor").Default(0);
  P.Object("Glyph", &TMMColorButton::Glyph, &TMMColorButton::SetGlyph);
  P.Integer("NumGlyphs", &TMMColorButton::NumGlyphs, &TMMColorButton::SetNumGlyphs).Default(1);
  P.Object("CustomColors", &TMMColorButton::CustomColors, &TMMColorButton::SetCustomColors);
  P.String(
      "ButtonCaption", [](TMMColorButton* B) { return B->ButtonCaption(); },
      [](TMMColorButton* B, const std::string& V) { B->SetButtonCaption(V); });
  P.Boolean("ShowCurrent", &TMMColorButton::ShowCurrent, &TMMColorButton::SetShowCurrent).Default(0);
  P.Integer("Width", &TMMColorButton::Width, &TMMColorButton::SetWidth).Default(43);
  P.Integer("Height", &TMMColorButton::Height, &TMMColorButton::SetHeight).Default(21);
  P.Boolean("TabStop", &TMMColorButton::TabStop, &TMMColorButton::SetTabStop).Default(1);
  P.Boolean("Enabled", &TMMColorButton::Enabled, &TMMColorButton::SetEnabled).Default(1);
  P.Boolean("Visible", &TMMColorButton::Visible, &TMMColorButton::SetVisible).Default(1);
  P.Integer("TabOrder", &TMMColorButton::TabOrder, &TMMColorButton::SetTabOrder);
}

namespace {

constexpr const char* DefaultButtonCaption = "&Other...";

// LineTo leaves out its end point, so Y2 is exclusive: 2 to 19 paints rows 2..18. HLine treats X2
// the same way.
void VLine(TCanvas* C, int32_t X, int32_t Y1, int32_t Y2, TColor Color) {
  C->Pen()->SetColor(Color);
  C->MoveTo(X, Y1);
  C->LineTo(X, Y2);
}

void HLine(TCanvas* C, int32_t X1, int32_t X2, int32_t Y, TColor Color) {
  C->Pen()->SetColor(Color);
  C->MoveTo(X1, Y);
  C->LineTo(X2, Y);
}

// A frame of every second pixel, starting at the top-left corner.
void DottedFrame(TCanvas* C, const TRect& R, TColor Color) {
  // An empty rectangle has no edge to walk.
  if (R.right <= R.left || R.bottom <= R.top) return;
  int32_t N = 0;
  auto Dot = [&](int32_t X, int32_t Y) {
    if ((N++ & 1) == 0) C->SetPixels(X, Y, Color);
  };
  // The four loops walk clockwise and each stops short of its last corner, so the next side begins
  // there and no corner is counted twice. N runs on across the sides, which keeps the dots
  // alternating around corners: a 4 x 3 frame has 10 edge pixels and gets 5 dots.
  for (int32_t X = R.left; X < R.right - 1; ++X) Dot(X, R.top);
  for (int32_t Y = R.top; Y < R.bottom - 1; ++Y) Dot(R.right - 1, Y);
  for (int32_t X = R.right - 1; X > R.left; --X) Dot(X, R.bottom - 1);
  for (int32_t Y = R.bottom - 1; Y > R.top; --Y) Dot(R.left, Y);
}

// The walk starts at C itself, so a form yields itself; null, or a chain without a form, yields
// null.
TCustomForm* FormOf(TControl* C) {
  for (; C; C = C->Parent())
    if (auto* F = dynamic_cast<TCustomForm*>(C)) return F;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The pop-up's button.

void TMMCustomButton::KeyDown(WORD& Key, TShiftState Shift) {
  // Posted rather than sent, so the button finishes this key before the pop-up handles Escape and
  // hides it. The inherited handler still sees the key.
  if (Key == VK_ESCAPE && Parent() && Parent()->HandleAllocated())
    PostMessage(Parent()->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
  TButton::KeyDown(Key, Shift);
}

// ---------------------------------------------------------------------------------
// The face.

TMMCustomColorButton* TMMColorSpeedButton::ColorButton() const { return dynamic_cast<TMMCustomColorButton*>(Parent()); }

// The focus moves before the inherited press handling, so the face already belongs to a focused
// button when it is pressed. The check on Focused avoids setting the focus a second time.
void TMMColorSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TMMCustomColorButton* B = ColorButton();
  if (Button == mbLeft && B && B->CanFocus() && !B->Focused()) B->SetFocus();
  TMMSpeedButton::MouseDown(Button, Shift, X, Y);
}

// The look follows the parent's state: enabled, focused and value are read from the colour button
// at each paint, so a change there shows up once the face is invalidated.
void TMMColorSpeedButton::Paint() {
  TMMCustomColorButton* B = ColorButton();
  const bool Designing = FComponentState.Contains(csDesigning);
  const bool Enabled = !B || B->Enabled();
  // A disabled button also drops a drag in progress. In the designer the disabled state isn't
  // applied, so the swatch stays visible there.
  if (!Enabled && !Designing) {
    FState = bsDisabled;
    FDragging = false;
  } else if (FState == bsDisabled) {
    FState = bsUp;
  }
  const bool Focused = B && B->Focused();
  TCanvas* C = FCanvas;
  C->SetFont(Font());
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Brush()->SetStyle(bsSolid);
  // The push-button face: a dark frame while focused, then a bevel of one pixel.
  TRect R{0, 0, Width(), Height()};
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(R);
  // The focus frame takes one pixel on each side, and everything after it is laid out in the
  // smaller R.
  if (Focused) {
    C->Brush()->SetColor(clWindowFrame);
    C->FrameRect(R);
    InflateRect(&R, -1, -1);
  }
  // Two Frame3D calls of width 1 shrink R by 2 pixels a side. Pressed and raised use the same
  // widths, so the contents don't move with the state.
  if (FState == bsDown || FState == bsExclusive) {
    Frame3D(C, R, clWindowFrame, clBtnHighlight, 1);
    Frame3D(C, R, clBtnShadow, clBtnFace, 1);
  } else {
    Frame3D(C, R, clBtnHighlight, clWindowFrame, 1);
    Frame3D(C, R, clBtnFace, clBtnShadow, 1);
  }
  TBitmap* G = Glyph();
  // GW is one glyph plus 2 pixels, or 0 without a glyph; the max keeps a count of 0 from dividing.
  // Example, unfocused and 43 wide with a single glyph of 9 pixels: R spans 2..41, GW is 11 and Cw
  // is 39 - 11 - 2 = 26. The divider then stands at x 28 and 29 and the glyph gets 30..41.
  const int32_t GW = G && !G->Empty() ? G->Width() / std::max(NumGlyphs(), 1) + 2 : 0;
  const int32_t Cw = std::max<int32_t>(R.right - R.left - GW - 2, 0);
  if (GW > 0) DrawContents(C, TRect{R.left + Cw + 2, R.top, R.right, R.bottom});
  // Without room left of the divider, or when disabled at run time, there is no swatch.
  if ((Enabled || Designing) && Cw > 0) {
    TRect S{R.left, R.top, R.left + Cw, R.bottom};
    InflateRect(&S, -4, -2);
    C->Pen()->SetColor(clBlack);
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(B ? B->Value() : clBlack);
    C->Rectangle(S);
  }
  const int32_t X = R.left + Cw;
  VLine(C, X, R.top + 2, R.bottom - 2, clBtnShadow);
  VLine(C, X + 1, R.top + 2, R.bottom - 2, clBtnHighlight);
  if (Focused) {
    // The dots keep clear of the bevel: the right and bottom edges move in by one pixel before the
    // inset of one on all sides.
    TRect F{R.left, R.top, R.right - 1, R.bottom - 1};
    InflateRect(&F, -1, -1);
    DottedFrame(C, F, B->FocusColor());
  }
}

// ---------------------------------------------------------------------------------
// The pop-up.

TMMColorPopUp::TMMColorPopUp(TComponent* AOwner) : TMMCustomControl(AOwner) {
  FVisible = false;
  FBevel->SetBevelOuter(bvNone);
  FBevel->SetBevelInner(bvNone);
  FBevel->SetBorderWidth(0);
  FWidth = ClientW;
  FHeight = ClientH;
  // The pop-up both owns the button and is its parent. The caption set here is a placeholder,
  // since Popup replaces it with the colour button's ButtonCaption.
  FButton = new TMMCustomButton(this);
  FButton->SetParent(this);
  FButton->SetBounds(3, 95, 51, 18);
  FButton->SetCaption("&Custom...");
  FButton->OnClick = TNotifyEvent(this, &TMMColorPopUp::ButtonClick);
  FButton->OnExit = TNotifyEvent(this, &TMMColorPopUp::ButtonExit);
}

// Destroyed while open, the pop-up still has to give the disabled windows back, or they would stay
// unusable.
TMMColorPopUp::~TMMColorPopUp() {
  if (FDisabled) {
    TTaskWindowList* L = FDisabled;
    FDisabled = nullptr;
    EnableTaskWindows(L);
  }
}

// The link is the owner, not the parent: the pop-up is a top-level window and is given no parent
// control.
TMMCustomColorButton* TMMColorPopUp::ColorButton() const { return dynamic_cast<TMMCustomColorButton*>(Owner()); }

void TMMColorPopUp::CreateParams(TCreateParams& Params) {
  TMMCustomControl::CreateParams(Params);
  // The inherited styles are replaced, not extended, because this must be a pop-up window rather
  // than a child. WS_CLIPCHILDREN keeps Paint from drawing over the button.
  Params.Style = WS_POPUP | WS_DLGFRAME | WS_CLIPCHILDREN;
  Params.ExStyle = WS_EX_TOOLWINDOW;
  Params.WindowClass.style |= CS_SAVEBITS;
  TCustomForm* F = FormOf(ColorButton());
  // Owned by the form's window, the pop-up stays above it. Without a form, or before the form has
  // a window, it has no owner window.
  Params.WndParent = F && F->HandleAllocated() ? F->Handle() : nullptr;
}

int32_t TMMColorPopUp::IndexOfColor(TColor Color) const {
  // Both sides are resolved, so a system colour matches the palette entry with the same RGB value.
  const TColor Wanted = ColorToRGB(Color);
  for (int32_t I = 0; I < PaletteSize; ++I)
    if (ColorToRGB(FPalette[I]) == Wanted) return I;
  return -1;
}

// Cells are numbered row by row: (40, 20) gives column 40 / 18 = 2 and row 20 / 18 = 1, hence 6.
// From x 72 the column would be 4, so the strip right of the grid is no cell.
int32_t TMMColorPopUp::HitTest(int32_t X, int32_t Y) const {
  // Left of or above the grid is no cell (a division would round those towards it).
  if (X >= 0 && Y >= 0 && X / CellSize <= 3 && Y / CellSize <= 4) return X / CellSize + (Y / CellSize) * 4;
  if (FShowSwatch && X >= 54 && X <= 72 && Y >= 95 && Y <= 113) return -2;
  return -1;
}

void TMMColorPopUp::Select(int32_t Index) {
  // FSelected holds -1 for the swatch as well as for no choice; FShowSwatch tells the two apart.
  FSelected = Index == -2 ? -1 : Index;
  Invalidate();
}

void TMMColorPopUp::Popup() {
  TMMCustomColorButton* B = ColorButton();
  HandleNeeded();
  SetClientWidth(ClientW);
  SetClientHeight(ClientH);
  // The check keeps a second Popup without a CloseUp from overwriting the list that is needed to
  // enable the windows again.
  if (!FDisabled) FDisabled = DisableTaskWindows(Handle());
  FVisible = true;
  SetWindowPos(Handle(), nullptr, Left(), Top(), Width(), Height(), SWP_SHOWWINDOW | SWP_NOZORDER);
  ::SetFocus(Handle());
  // Raised after the window is shown and focused, so a focus message arriving before this can't
  // close the pop-up.
  FOpen = true;
  // The palette must be filled before IndexOfColor searches it; on the first opening it still
  // holds zeros, and black would match index 0 instead of 1.
  std::copy(std::begin(StandardColors), std::end(StandardColors), FPalette);
  FSelected = IndexOfColor(B ? B->Value() : clBlack);
  // A colour outside the palette gets its swatch even with ShowCurrent off; otherwise nothing
  // could be marked as the current choice.
  FShowSwatch = (B && B->ShowCurrent()) || FSelected == -1;
  if (B) FButton->SetCaption(B->ButtonCaption());
  // With the capture, a press elsewhere in the task also arrives in MouseDown, which closes the
  // pop-up.
  SetCapture(Handle());
  Invalidate();
}

// Safe to call again: every way out (mouse, keys, lost focus, the button) ends here, and calls
// after the first return at once. With Apply false, or with the swatch selected, the value stays
// as it was.
void TMMColorPopUp::CloseUp(bool Apply) {
  if (!FOpen) return;
  // Closed first: hiding moves the focus, and that loss must not close it again.
  FOpen = false;
  // The windows are enabled before the pop-up is hidden. With its owner form still disabled,
  // Windows would activate some other window, and the colour button couldn't take the focus below.
  // The field is cleared first so the list is handed back once.
  if (TTaskWindowList* L = FDisabled) {
    FDisabled = nullptr;
    EnableTaskWindows(L);
  }
  if (GetCapture() == Handle()) ReleaseCapture();
  FVisible = false;
  ShowWindow(Handle(), SW_HIDE);
  TMMCustomColorButton* B = ColorButton();
  if (B && B->CanFocus()) B->SetFocus();
  // Last, so OnChange runs with the pop-up gone and the other windows usable again.
  if (B && Apply && FSelected != -1) B->SetValue(FPalette[FSelected]);
}

void TMMColorPopUp::DrawCell(TCanvas* C, const TRect& Cell, TColor Color, bool IsSelected) {
  TRect R = Cell;
  C->Pen()->SetWidth(1);
  C->Pen()->SetStyle(psSolid);
  // The selected border is three rings, black, white and black, drawn outer, inner, then middle
  // with a clear brush. The plain border is also three pixels, so the colour fills the same 12 x
  // 12 of an 18 x 18 cell either way.
  if (IsSelected) {
    C->Brush()->SetStyle(bsClear);
    C->Pen()->SetColor(clBlack);
    C->Rectangle(R);
    TRect In = R;
    InflateRect(&In, -2, -2);
    C->Rectangle(In);
    InflateRect(&In, 1, 1);
    C->Pen()->SetColor(clWhite);
    C->Rectangle(In);
  } else {
    Frame3D(C, R, clBtnFace, clBtnFace, 1);
    Frame3D(C, R, clBtnShadow, clBtnHighlight, 1);
    Frame3D(C, R, clBtnText, clBtnFace, 1);
  }
  TRect F = Cell;
  InflateRect(&F, -3, -3);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FillRect(F);
}

void TMMColorPopUp::Paint() {
  // Drawn off-screen and copied in one step, so moving the selection doesn't flicker.
  TBitmap Off;
  Off.SetSize(ClientW, ClientH);
  TCanvas* C = Off.Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(TRect{0, 0, ClientW, ClientH});
  for (int32_t I = 0; I < PaletteSize; ++I) {
    // The inverse of HitTest: index 6 is column 2, row 1, at (36, 18).
    const int32_t X = (I % 4) * CellSize, Y = (I / 4) * CellSize;
    DrawCell(C, TRect{X, Y, X + CellSize, Y + CellSize}, FPalette[I], I == FSelected);
  }
  if (FShowSwatch) {
    TMMCustomColorButton* B = ColorButton();
    DrawCell(C, TRect{54, 95, 72, 113}, B ? B->Value() : clBlack, FSelected == -1);
  }
  HLine(C, 0, ClientW, 91, clBtnShadow);
  HLine(C, 0, ClientW, 92, clBtnHighlight);
  FCanvas->Draw(0, 0, &Off);
}

void TMMColorPopUp::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // The captured mouse reports points outside the client area too; those leave the selection
  // alone.
  if (X >= 0 && Y >= 0 && X < ClientWidth() && Y < ClientHeight()) {
    const int32_t H = HitTest(X, Y);
    // The swatch is -2 here but -1 in FSelected, hence the separate test. Selecting only on a
    // change avoids a repaint for each mouse move.
    if (H != -1 && (H == -2 ? FSelected != -1 : H != FSelected)) Select(H);
  }
  TMMCustomControl::MouseMove(Shift, X, Y);
}

void TMMColorPopUp::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TMMCustomControl::MouseDown(Button, Shift, X, Y);
  const TPoint P{X, Y};
  const TRect Client{0, 0, ClientWidth(), ClientHeight()};
  if (!PtInRect(&Client, P)) {
    CloseUp(false);
    return;
  }
  // The capture keeps the press from reaching the child button, so a press inside its bounds is
  // turned into a click here.
  const TRect Btn = FButton->BoundsRect();
  if (PtInRect(&Btn, P)) FButton->Click();
}

void TMMColorPopUp::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TMMCustomControl::MouseUp(Button, Shift, X, Y);
  // The press may already have closed the pop-up, and its release must not choose a cell.
  if (!FOpen) return;
  const int32_t H = HitTest(X, Y);
  if (H != -1) {
    Select(H);
    CloseUp(true);
  }
}

// Escape cancels and Enter applies; a consumed key is set to 0. The arrow keys change the
// selection without closing.
void TMMColorPopUp::KeyDown(WORD& Key, TShiftState Shift) {
  switch (Key) {
    case VK_TAB:
      // The focus goes to a child, which WM_KILLFOCUS accepts, so the pop-up stays open.
      FButton->SetFocus();
      Key = 0;
      return;
    case VK_ESCAPE:
      Key = 0;
      CloseUp(false);
      return;
    case VK_RETURN:
      Key = 0;
      CloseUp(true);
      return;
    case VK_HOME:
    case VK_END:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: break;
    default: TMMCustomControl::KeyDown(Key, Shift); return;
  }
  // The swatch is row 5 of column 3; without a selection the keys start there.
  int32_t Row, Col;
  if (FSelected >= 0) {
    Row = FSelected / 4;
    Col = FSelected % 4;
  } else if (FShowSwatch) {
    Row = 5;
    Col = 3;
  } else {
    TMMCustomControl::KeyDown(Key, Shift);
    return;
  }
  // Example: cell 6 is row 1, column 2, and Down gives 2 + 2 * 4 = 10. Down reaches the swatch
  // only from cell 19, and Up from the swatch returns there. Left or Right on the swatch keeps row
  // 5 and so selects it again.
  switch (Key) {
    case VK_HOME:
      Row = 0;
      Col = 0;
      break;
    case VK_END:
      Row = FShowSwatch ? 5 : 4;
      Col = 3;
      break;
    case VK_LEFT: Col = std::max(Col - 1, 0); break;
    case VK_RIGHT: Col = std::min(Col + 1, 3); break;
    case VK_UP: Row = std::max(Row - 1, 0); break;
    case VK_DOWN:
      if (Row < 4)
        ++Row;
      else if (Row == 4 && Col == 3 && FShowSwatch)
        Row = 5;
      break;
  }
  Key = 0;
  Select(Row == 5 ? -2 : Col + Row * 4);
}

void TMMColorPopUp::WndProc(TMessage& M) {
  switch (M.Msg) {
    // Claims Tab, the arrows and Enter for KeyDown; dialog navigation would otherwise take them.
    case WM_GETDLGCODE: M.Result = DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTTAB; return;
    case WM_KILLFOCUS: {
      TMMCustomControl::WndProc(M);
      // WParam is the window gaining the focus. Null, when no window of this thread gets it,
      // counts as leaving and closes the pop-up.
      HWND To = reinterpret_cast<HWND>(M.WParam);
      if (FOpen && HandleAllocated() && To != Handle() && !IsChild(Handle(), To)) CloseUp(false);
      return;
    }
  }
  TMMCustomControl::WndProc(M);
}

void TMMColorPopUp::ButtonClick(TObject*) {
  CloseUp(false);
  TMMCustomColorButton* B = ColorButton();
  // Posted, so the button's click handler has returned before the modal dialog starts its own
  // message loop.
  if (B && B->HandleAllocated()) PostMessage(B->Handle(), MM_OPENCOLORDIALOG, 0, 0);
}

// Hiding the pop-up can also raise this exit; FOpen is false by then and the nested CloseUp does
// nothing.
void TMMColorPopUp::ButtonExit(TObject*) { CloseUp(false); }

// ---------------------------------------------------------------------------------
// The colour button.

TMMCustomColorButton::TMMCustomColorButton(TComponent* AOwner) : TMMCustomControl(AOwner) {
  FWidth = 43;
  FHeight = 21;
  FTabStop = true;
  FBevel->SetBevelOuter(bvNone);
  FBevel->SetBevelInner(bvNone);
  FBevel->SetBorderWidth(0);
  FButtonCaption = DefaultButtonCaption;
  // The face has to exist before SetGlyph, which passes the bitmap on to it.
  FFace = new TMMColorSpeedButton(this);
  FFace->SetParent(this);
  FFace->SetBounds(0, 0, FWidth, FHeight);
  FFace->OnClick = TNotifyEvent(this, &TMMCustomColorButton::FaceClick);
  SetGlyph(nullptr);
  FColorDialog = new TColorDialog(this);
  FColorDialog->SetOptions(TColorDialogOptions{cdFullOpen});
}

TMMCustomColorButton::~TMMCustomColorButton() {
  // Closed while this object is still a colour button, so the pop-up's cast of its owner still
  // works and the windows it disabled are enabled again.
  if (FPopUp) FPopUp->CloseUp(false);
}

// An equal value neither repaints nor raises OnChange. While the form loads, the value is stored
// and repainted but OnChange stays quiet.
void TMMCustomColorButton::SetValue(TColor NewValue) {
  if (FValue == NewValue) return;
  FValue = NewValue;
  FFace->Invalidate();
  if (FPopUp && FPopUp->Open()) FPopUp->Invalidate();
  if (!FComponentState.Contains(csLoading)) Change();
}

void TMMCustomColorButton::Change() {
  if (OnChange) OnChange(this);
}

void TMMCustomColorButton::SetFocusColor(TColor Value) {
  if (FFocusColor == Value) return;
  FFocusColor = Value;
  FFace->Invalidate();
}

void TMMCustomColorButton::SetGlyph(TBitmap* Value) {
  if (Value) {
    FFace->SetGlyph(Value);
    return;
  }
  TBitmap Arrow;
  Arrow.LoadFromResourceName(HInstance(), "BM_CLRBTNDOWN");
  FFace->SetGlyph(&Arrow);
}

void TMMCustomColorButton::SetButtonCaption(const std::string& Value) {
  FButtonCaption = Value.empty() ? DefaultButtonCaption : Value;
  // A closed pop-up needs no update, because Popup fetches the caption at each opening.
  if (FPopUp && FPopUp->Visible()) FPopUp->Button()->SetCaption(FButtonCaption);
}

void TMMCustomColorButton::DropDown() {
  if (!FPopUp) FPopUp = new TMMColorPopUp(this);
  // The window and its client size come first, since Height below must include the frame before it
  // can decide the place.
  FPopUp->HandleNeeded();
  FPopUp->SetClientWidth(TMMColorPopUp::ClientW);
  FPopUp->SetClientHeight(TMMColorPopUp::ClientH);
  TPoint P = ClientToScreen(TPoint{0, Height()});
  // Example: button top at 700 and height 21, pop-up height 125, screen height 768. P.y is 721 and
  // 846 is past the end, so it becomes 721 - 146 = 575 and the pop-up ends at the button's top.
  if (P.y + FPopUp->Height() > Screen->Height()) P.y -= FPopUp->Height() + Height();
  FPopUp->SetBounds(P.x, P.y, FPopUp->Width(), FPopUp->Height());
  FPopUp->Popup();
}

void TMMCustomColorButton::FaceClick(TObject*) { DropDown(); }

void TMMCustomColorButton::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_SPACE) {
    Key = 0;
    DropDown();
    return;
  }
  TMMCustomControl::KeyDown(Key, Shift);
}

void TMMCustomColorButton::WndProc(TMessage& M) {
  switch (M.Msg) {
    case MM_OPENCOLORDIALOG:
      FColorDialog->SetColor(FValue);
      // A cancelled dialog leaves the value unchanged.
      if (FColorDialog->Execute()) SetValue(FColorDialog->Color());
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The inherited handler runs first, so the face repaints with the new focus state.
      TMMCustomControl::WndProc(M);
      FFace->Invalidate();
      return;
    case CM_ENABLEDCHANGED:
      TMMCustomControl::WndProc(M);
      // The face is a separate control, so the enabled state has to be passed on to it.
      FFace->SetEnabled(Enabled());
      FFace->Invalidate();
      return;
    case WM_SIZE:
      TMMCustomControl::WndProc(M);
      FFace->SetBounds(0, 0, ClientWidth(), ClientHeight());
      return;
  }
  TMMCustomControl::WndProc(M);
}
