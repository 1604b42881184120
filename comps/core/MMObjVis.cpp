/*
 * Supplies the adjustable frame shared by the set's visual controls and the three bases that draw
 * it: a windowed control, a panel and a graphic control. Each base owns one TMMBevel and listens
 * to its OnChange, so a changed frame setting leads to a repaint, and in the panel to a new layout
 * of the children first. Painting runs from the outside in: the bevel draws its rings and returns
 * the rectangle left over, which the control then fills. The set's mouse cursors are also
 * installed in the global Screen object from here.
 */
#include "MMObjVis.h"

#include <mutex>

#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "win/Resources.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBevel, P) {
  const auto panelBevels = {"bvNone", "bvLowered", "bvRaised"};
  P.Enum("BevelInner", &TMMBevel::BevelInner, &TMMBevel::SetBevelInner, panelBevels, "TPanelBevel");
  P.Enum("BevelOuter", &TMMBevel::BevelOuter, &TMMBevel::SetBevelOuter, panelBevels, "TPanelBevel");
  P.Integer("BevelInnerWidth", &TMMBevel::BevelInnerWidth, &TMMBevel::SetBevelInnerWidth, "TBevelWidth");
  P.Integer("BevelOuterWidth", &TMMBevel::BevelOuterWidth, &TMMBevel::SetBevelOuterWidth, "TBevelWidth");
  P.Enum("BorderStyle", &TMMBevel::BorderStyle, &TMMBevel::SetBorderStyle, {"bsNone", "bsSingle"}, "TBorderStyle");
  P.Integer("BorderWidth", &TMMBevel::BorderWidth, &TMMBevel::SetBorderWidth, "TBorderWidth");
  P.Integer("BorderSpace", &TMMBevel::BorderSpace, &TMMBevel::SetBorderSpace, "TBorderWidth");
  P.Integer("BorderColor", &TMMBevel::BorderColor, &TMMBevel::SetBorderColor, "TColor");
  P.Integer("BorderSpaceColor", &TMMBevel::BorderSpaceColor, &TMMBevel::SetBorderSpaceColor, "TColor");
  P.Integer("InnerLightColor", &TMMBevel::InnerLightColor, &TMMBevel::SetInnerLightColor, "TColor");
  P.Integer("InnerShadowColor", &TMMBevel::InnerShadowColor, &TMMBevel::SetInnerShadowColor, "TColor");
  P.Integer("OuterLightColor", &TMMBevel::OuterLightColor, &TMMBevel::SetOuterLightColor, "TColor");
  P.Integer("OuterShadowColor", &TMMBevel::OuterShadowColor, &TMMBevel::SetOuterShadowColor, "TColor");
}
MM_IMPLEMENT_CLASS(TMMCustomControl)
MM_IMPLEMENT_CLASS(TMMCustomPanel)
MM_IMPLEMENT_CLASS(TMMGraphicControl)

// ---------------------------------------------------------------------------------
// TMMBevel

TMMBevel::TMMBevel() = default;

// Like the other setters, it returns early on an equal value, so OnChange fires only for a real
// change. Inside an update bracket Changed stays silent and the closing EndUpdate reports once.
void TMMBevel::SetBevelInner(TPanelBevel Value) {
  if (FBevelInner == Value) return;
  FBevelInner = Value;
  Changed();
}

void TMMBevel::SetBevelOuter(TPanelBevel Value) {
  if (FBevelOuter == Value) return;
  FBevelOuter = Value;
  Changed();
}

void TMMBevel::SetBevelInnerWidth(TBevelWidth Value) {
  if (FBevelInnerWidth == Value) return;
  FBevelInnerWidth = Value;
  Changed();
}

void TMMBevel::SetBevelOuterWidth(TBevelWidth Value) {
  if (FBevelOuterWidth == Value) return;
  FBevelOuterWidth = Value;
  Changed();
}

void TMMBevel::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  Changed();
}

void TMMBevel::SetBorderWidth(TBorderWidth Value) {
  if (FBorderWidth == Value) return;
  FBorderWidth = Value;
  Changed();
}

void TMMBevel::SetBorderSpace(TBorderWidth Value) {
  if (FBorderSpace == Value) return;
  FBorderSpace = Value;
  Changed();
}

void TMMBevel::SetColor(int32_t Index, TColor Value) {
  // An index outside 0 to 5 is ignored without an error.
  if (Index < 0 || Index > 5 || FColors[Index] == Value) return;
  FColors[Index] = Value;
  Changed();
}

void TMMBevel::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TMMBevel*>(Source);
  // A null source or one of another type goes to the inherited Assign.
  if (!source) {
    TMMObject::Assign(Source);
    return;
  }
  // A bevel copied onto itself keeps what it has: nothing to do, and nothing to refuse.
  if (source == this) return;
  // Thirteen setters follow; the bracket makes the owner repaint once instead of up to thirteen
  // times. OnChange fires at the end even when all values were equal.
  BeginUpdate();
  try {
    SetBevelInner(source->FBevelInner);
    SetBevelOuter(source->FBevelOuter);
    SetBevelInnerWidth(source->FBevelInnerWidth);
    SetBevelOuterWidth(source->FBevelOuterWidth);
    SetBorderStyle(source->FBorderStyle);
    SetBorderWidth(source->FBorderWidth);
    SetBorderSpace(source->FBorderSpace);
    SetBorderColor(source->BorderColor());
    SetBorderSpaceColor(source->BorderSpaceColor());
    SetOuterLightColor(source->OuterLightColor());
    SetOuterShadowColor(source->OuterShadowColor());
    SetInnerLightColor(source->InnerLightColor());
    SetInnerShadowColor(source->InnerShadowColor());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The frame's thickness on one side, which must equal what PaintBevel takes off there. With a
// border of 2, a space of 1, a raised outer bevel of 1, no inner bevel and a single line it is 2 +
// 1 + 1 + 1 = 5.
int32_t TMMBevel::GetTotalWidth() const {
  int32_t width = FBorderWidth + FBorderSpace;
  if (FBevelOuter != bvNone) width += FBevelOuterWidth;
  if (FBevelInner != bvNone) width += FBevelInnerWidth;
  if (FBorderStyle == bsSingle) ++width;
  return width;
}

// Frame3D draws one ring and shrinks Rect by its width, so each call starts where the last one
// ended. The order from the outside is line, outer bevel, border, inner bevel, space. With the
// widths of the example at GetTotalWidth, a 100 by 50 area starting at 0, 0 comes back as 5, 5,
// 95, 45.
TRect TMMBevel::PaintBevel(TCanvas* Canvas, TRect Rect, bool FillBorder) {
  if (FBorderStyle == bsSingle) Frame3D(Canvas, Rect, clWindowFrame, clWindowFrame, 1);
  // The first colour goes to the top and left edges, the second to the bottom and right. Shadow
  // first looks sunken, light first looks raised.
  if (FBevelOuter == bvLowered)
    Frame3D(Canvas, Rect, OuterShadowColor(), OuterLightColor(), FBevelOuterWidth);
  else if (FBevelOuter == bvRaised)
    Frame3D(Canvas, Rect, OuterLightColor(), OuterShadowColor(), FBevelOuterWidth);
  // An unfilled border keeps its width, so the inner rings and the returned rectangle stay the
  // same; only its pixels are left untouched.
  if (FillBorder)
    Frame3D(Canvas, Rect, BorderColor(), BorderColor(), FBorderWidth);
  else
    InflateRect(&Rect, -FBorderWidth, -FBorderWidth);
  if (FBevelInner == bvLowered)
    Frame3D(Canvas, Rect, InnerShadowColor(), InnerLightColor(), FBevelInnerWidth);
  else if (FBevelInner == bvRaised)
    Frame3D(Canvas, Rect, InnerLightColor(), InnerShadowColor(), FBevelInnerWidth);
  if (FBorderSpace != 0) Frame3D(Canvas, Rect, BorderSpaceColor(), BorderSpaceColor(), FBorderSpace);
  return Rect;
}

// ---------------------------------------------------------------------------------
// The visual bases.

namespace {

// Works in the control's own coordinates, with the origin at its top left corner, and takes Extent
// off all four sides.
TRect InnerRect(TControl* Control, int32_t Extent) {
  TRect r = Rect(0, 0, Control->Width(), Control->Height());
  InflateRect(&r, -Extent, -Extent);
  return r;
}

TRect RectToScreen(TControl* Control, const TRect& R) {
  TPoint a = Control->ClientToScreen(TPoint{R.left, R.top});
  TPoint b = Control->ClientToScreen(TPoint{R.right, R.bottom});
  return TRect{a.x, a.y, b.x, b.y};
}

}  // namespace

TMMCustomControl::TMMCustomControl(TComponent* AOwner) : TCustomControl(AOwner) {
  InstallLibCursors();
  // Promises that the control covers its whole area, so nothing has to be drawn behind it. Paint
  // keeps the promise by filling the border and the interior.
  FControlStyle.Include(csOpaque);
  FBevel = new TMMBevel;
  FBevel->OnChange = TNotifyEvent(this, &TMMCustomControl::DoBevelChange);
}

TMMCustomControl::~TMMCustomControl() {
  // The handler is detached first, so the bevel cannot call into a control that is being torn
  // down.
  FBevel->OnChange = nullptr;
  delete FBevel;
  FBevel = nullptr;
}

void TMMCustomControl::GetInnerRect(TRect& Rect) { Rect = InnerRect(this, GetBevelExtent()); }

// Repeats the logic of TMMComponent, because the visual bases descend from the control classes and
// not from it.
void TMMCustomControl::ChangeDesigning(bool Value) {
  if (Value != ComponentState().Contains(csDesigning)) SetDesigning(Value);
}

void TMMCustomControl::SetDesigning(bool Value) {
  TComponent::SetDesigning(Value);
  Invalidate();
}

void TMMCustomControl::BevelChanged() { Invalidate(); }

void TMMCustomControl::DoBevelChange(TObject*) { BevelChanged(); }

void TMMCustomControl::Paint() {
  TRect r = FBevel->PaintBevel(FCanvas, ClientRect(), true);
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->FillRect(r);
}

TMMCustomPanel::TMMCustomPanel(TComponent* AOwner) : TCustomPanel(AOwner) {
  InstallLibCursors();
  OnCustomPaint = nullptr;
  // The inherited panel's own border and bevels are switched off, so that the frame comes from
  // FBevel alone.
  FBorderWidth = 0;
  FBevelInner = bvNone;
  FBevelOuter = bvNone;
  FBevel = new TMMBevel;
  FBevel->OnChange = TNotifyEvent(this, &TMMCustomPanel::DoBevelChange);
  FFillBevel = true;
}

TMMCustomPanel::~TMMCustomPanel() {
  FBevel->OnChange = nullptr;
  delete FBevel;
  FBevel = nullptr;
}

void TMMCustomPanel::GetInnerRect(TRect& Rect) { Rect = InnerRect(this, GetBevelExtent()); }

TRect TMMCustomPanel::ClientRectToScreen(const TRect& Rect) { return RectToScreen(this, Rect); }

// A repaint is enough: the border takes the same width filled or not, so the children need no new
// layout.
void TMMCustomPanel::SetFillBevel(bool Value) {
  if (FFillBevel == Value) return;
  FFillBevel = Value;
  Invalidate();
}

void TMMCustomPanel::ChangeDesigning(bool Value) {
  if (Value != ComponentState().Contains(csDesigning)) SetDesigning(Value);
}

void TMMCustomPanel::SetDesigning(bool Value) {
  TComponent::SetDesigning(Value);
  Invalidate();
}

void TMMCustomPanel::BevelChanged() { Invalidate(); }

void TMMCustomPanel::DoBevelChange(TObject*) {
  // The bevel's extent decides how much room the aligned children get, so they are laid out again
  // before the repaint is requested.
  Realign();
  BevelChanged();
}

// The frame is taken off before the inherited layout runs, which keeps aligned children from
// covering it.
void TMMCustomPanel::AlignControls(TControl* AControl, TRect& Rect) {
  int32_t width = GetBevelExtent();
  InflateRect(&Rect, -width, -width);
  TCustomPanel::AlignControls(AControl, Rect);
}

void TMMCustomPanel::Paint() {
  // This handler replaces the whole painting, bevel and caption included. OnPaintBackground below
  // replaces only the fill of the inner rectangle.
  if (OnCustomPaint) {
    OnCustomPaint(this);
    return;
  }
  TRect r = FBevel->PaintBevel(FCanvas, ClientRect(), FFillBevel);
  if (OnPaintBackground) {
    OnPaintBackground(this, FCanvas, r);
  } else {
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->Brush()->SetColor(FColor);
    FCanvas->FillRect(r);
  }
  // Comes last so that the caption lies on top of the background.
  PaintCaption(r);
}

TMMGraphicControl::TMMGraphicControl(TComponent* AOwner) : TGraphicControl(AOwner) {
  InstallLibCursors();
  FControlStyle.Include(csOpaque);
  FBevel = new TMMBevel;
  FBevel->OnChange = TNotifyEvent(this, &TMMGraphicControl::DoBevelChange);
  FTransparent = false;
}

TMMGraphicControl::~TMMGraphicControl() {
  FBevel->OnChange = nullptr;
  delete FBevel;
  FBevel = nullptr;
}

void TMMGraphicControl::GetInnerRect(TRect& Rect) { Rect = InnerRect(this, GetBevelExtent()); }

TRect TMMGraphicControl::ClientRectToScreen(const TRect& Rect) { return RectToScreen(this, Rect); }

void TMMGraphicControl::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  // A transparent control must not claim to be opaque, or the parent would leave out what shows
  // through it.
  if (Value)
    FControlStyle.Exclude(csOpaque);
  else
    FControlStyle.Include(csOpaque);
  Refresh();
}

void TMMGraphicControl::ChangeDesigning(bool Value) {
  if (Value != ComponentState().Contains(csDesigning)) SetDesigning(Value);
}

void TMMGraphicControl::SetDesigning(bool Value) { TComponent::SetDesigning(Value); }

void TMMGraphicControl::BevelChanged() { Invalidate(); }

void TMMGraphicControl::DoBevelChange(TObject*) { BevelChanged(); }

void TMMGraphicControl::Paint() {
  TRect r = FBevel->PaintBevel(FCanvas, ClientRect(), true);
  // The frame is drawn in both modes, filled border included; only the interior keeps what the
  // parent painted.
  if (FTransparent) return;
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->FillRect(r);
}

// Draws at once, outside a paint message. A graphic control has no window of its own, so the
// canvas is lent the parent's device context, shifted and clipped so that Draw can work in the
// control's own coordinates. Draw is not called when the control is hidden, has no parent window,
// or lies wholly outside the visible region.
void TMMGraphicControl::PaintOnParent(const std::function<void()>& Draw) {
  TWinControl* P = Parent();
  // HandleAllocated is asked before Handle, since reading Handle would create a window that does
  // not exist yet.
  if (!Visible() || !P || !P->HandleAllocated()) return;
  HWND Wnd = P->Handle();
  HDC DC = GetDC(Wnd);
  if (!DC) return;
  FCanvas->Lock();
  // Runs on the normal and the error path alike. The canvas lets go of the context before it is
  // released, and the lock is given up last, so no other thread that locks the canvas finds it
  // with a dead handle.
  auto Finish = [&] {
    FCanvas->SetHandle(nullptr);
    ReleaseDC(Wnd, DC);
    FCanvas->Unlock();
  };
  try {
    RECT R = BoundsRect();
    // BoundsRect is in the parent's coordinates, so this test has to come before the origin is
    // moved.
    if (RectVisible(DC, &R)) {
      POINT Org;
      GetWindowOrgEx(DC, &Org);
      // With an origin of 0, 0 and the control at 40, 20 the new origin is -40, -20, so the point
      // 0, 0 lands on the parent's pixel 40, 20. The clip that follows is given in these shifted
      // coordinates and keeps Draw off the neighbouring controls.
      SetWindowOrgEx(DC, Org.x - Left(), Org.y - Top(), nullptr);
      IntersectClipRect(DC, 0, 0, Width(), Height());
      FCanvas->FreeHandle();
      FCanvas->SetHandle(DC);
      Draw();
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

// ---------------------------------------------------------------------------------
// Cursors.

HCURSOR LoadLibCursor(uint16_t Index) { return LoadCursor(HInstance(), MAKEINTRESOURCE(2000u + Index)); }

void InstallLibCursors() {
  // Each module carrying the set tries; the first one whose cursors load installs them.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // Screen answers an unknown cursor number with the default cursor, so a different handle at 2001
  // means the set is already installed.
  if (Screen->Cursors(2001) != Screen->Cursors(crDefault)) return;
  // The resource and the Screen entry share one number, 2001 to 2031. A cursor that does not load
  // is skipped, and its number goes on showing the default.
  for (uint16_t n = 1; n <= 31; ++n)
    if (HCURSOR cursor = LoadLibCursor(n)) Screen->SetCursors(2000 + n, cursor);
}

namespace {
// Installs the cursors while the module's static objects are built. The calls in the control
// constructors come back to the same test and return early once the cursors are there.
struct TCursorStartUp {
  TCursorStartUp() { InstallLibCursors(); }
} CursorStartUp;
}  // namespace
