/*
 * Wraps GDI drawing: fonts, pens and brushes keep plain properties and create their handles when
 * first asked, and a canvas selects them into its device context just before drawing. A property
 * change drops the handle where it matters and notifies the canvas, which marks the object as not
 * selected; the next drawing call selects it anew through RequiredState. A bitmap owns a pixel
 * surface behind a handle and offers a canvas on a memory DC. Whatever replaces that handle must
 * reselect it in the DC before deleting the old one. The last part reads and writes BMP data,
 * reusing loaded palette indexes while the pixels are unchanged.
 */
#include "vcl/Graphics.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "win/Resources.h"

MM_IMPLEMENT_CLASS(TGraphicsObject)
MM_IMPLEMENT_CLASS(TFont)
MM_IMPLEMENT_CLASS(TPen)
MM_IMPLEMENT_CLASS(TBrush)
MM_IMPLEMENT_CLASS(TCanvas)
MM_IMPLEMENT_CLASS(TGraphic)
MM_IMPLEMENT_CLASS(TBitmap)

int32_t ColorToRGB(TColor Color) {
  // Negative values name system colours by their low byte: 0x8000000F asks GetSysColor for index
  // 15. Others are already RGB.
  if (Color < 0) return int32_t(GetSysColor(Color & 0xFF));
  return Color;
}

namespace {
// Setters store and report only real changes.
template <typename T, typename V>
bool Store(T& Field, const V& Value) {
  // Without this test, setting the same value again would drop handles and send change events for
  // nothing.
  if (Field == Value) return false;
  Field = Value;
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------------
// Graphics objects.

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

TFont::TFont() = default;
TFont::~TFont() { FreeHandle(); }

void TFont::FreeHandle() {
  // Handle() creates under the same lock, so creation and deletion cannot overlap. A handle
  // fetched earlier is no longer valid after this; the next Handle() call makes a new one.
  std::lock_guard<std::mutex> G(FHandleLock);
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TFont::Changed() {
  // The handle goes first, so a listener that asks for it during the event gets one with the new
  // properties.
  FreeHandle();
  inherited::Changed();
}

void TFont::Assign(TPersistent* Source) {
  if (auto* F = dynamic_cast<TFont*>(Source)) {
    if (F == this) return;
    // Fields are copied directly and reported once; going through the setters would send an event
    // for each difference.
    FColor = F->FColor;
    FHeight = F->FHeight;
    FName = F->FName;
    FStyle = F->FStyle;
    FPitch = F->FPitch;
    FCharset = F->FCharset;
    Changed();
    return;
  }
  inherited::Assign(Source);
}

HFONT TFont::Handle() const {
  std::lock_guard<std::mutex> G(FHandleLock);
  // Created on first request and kept until a property that is part of it changes.
  if (!FHandle) {
    LOGFONT L;
    L.lfHeight = FHeight;
    L.lfWeight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    L.lfItalic = FStyle.Contains(fsItalic);
    L.lfUnderline = FStyle.Contains(fsUnderline);
    L.lfStrikeOut = FStyle.Contains(fsStrikeOut);
    L.lfCharSet = FCharset;
    L.lfQuality = DEFAULT_QUALITY;
    L.lfPitchAndFamily = FPitch == fpFixed ? FIXED_PITCH : FPitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
    // At most LF_FACESIZE - 1 = 31 bytes are copied; a longer name is cut.
    std::strncpy(L.lfFaceName, FName.c_str(), LF_FACESIZE - 1);
    FHandle = CreateFontIndirect(&L);
  }
  return FHandle;
}

void TFont::SetColor(TColor Value) {
  // The colour is not part of the font handle.
  if (Store(FColor, Value)) inherited::Changed();
}
void TFont::SetHeight(int32_t Value) {
  // A negative height is the em height in pixels, a positive one the height of the whole cell.
  if (Store(FHeight, Value)) Changed();
}
int32_t TFont::Size() const {
  // The sign is turned round, so the usual negative height gives a positive size. At 96 pixels per
  // inch, -13 gives 936, and (1872 + 96) / 192 = 10 points.
  int64_t N = -int64_t(FHeight) * 72;
  // Rounded halves away from zero, as the run time's MulDiv does.
  int64_t Q = (std::abs(N) * 2 + FPixelsPerInch) / (2 * FPixelsPerInch);
  return int32_t(N < 0 ? -Q : Q);
}
void TFont::SetSize(int32_t Value) {
  int64_t N = int64_t(Value) * FPixelsPerInch;
  // The reverse of Size(), rounded the same way: 10 points at 96 pixels per inch give 960, and
  // (1920 + 72) / 144 = 13, stored as -13.
  int64_t Q = (std::abs(N) * 2 + 72) / 144;
  SetHeight(-int32_t(N < 0 ? -Q : Q));
}
void TFont::SetName(const std::string& Value) {
  // An empty name is ignored and the font keeps the one it has.
  if (!Value.empty() && Store(FName, Value)) Changed();
}
void TFont::SetStyle(TFontStyles Value) {
  if (Store(FStyle, Value)) Changed();
}
void TFont::SetPitch(TFontPitch Value) {
  if (Store(FPitch, Value)) Changed();
}
void TFont::SetCharset(TFontCharset Value) {
  if (Store(FCharset, Value)) Changed();
}

TPen::~TPen() { FreeHandle(); }

void TPen::FreeHandle() {
  std::lock_guard<std::mutex> G(FHandleLock);
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TPen::Assign(TPersistent* Source) {
  if (auto* P = dynamic_cast<TPen*>(Source)) {
    if (P == this) return;
    // Unlike TFont, a pen has no Changed of its own that frees the handle, so each change that
    // affects the handle must free it here and in the setters, before the event goes out.
    FreeHandle();
    FColor = P->FColor;
    FWidth = P->FWidth;
    FStyle = P->FStyle;
    FMode = P->FMode;
    Changed();
    return;
  }
  inherited::Assign(Source);
}

HPEN TPen::Handle() const {
  std::lock_guard<std::mutex> G(FHandleLock);
  if (!FHandle) {
    // Indexed by TPenStyle, so the entries must stay in the order of that enumeration.
    static const int32_t Styles[] = {int32_t(PS_SOLID),      int32_t(PS_DASH),       int32_t(PS_DOT),
                                     int32_t(PS_DASHDOT),    int32_t(PS_DASHDOTDOT), int32_t(PS_NULL),
                                     int32_t(PS_INSIDEFRAME)};
    // A system colour is resolved when the pen is created and stays that way until the handle is
    // made again.
    FHandle = CreatePen(Styles[FStyle], FWidth, COLORREF(ColorToRGB(FColor)));
  }
  return FHandle;
}

void TPen::SetColor(TColor Value) {
  if (FColor == Value) return;
  FreeHandle();
  FColor = Value;
  Changed();
}
void TPen::SetWidth(int32_t Value) {
  // Negative widths are ignored. Zero is accepted; GDI draws such a pen one pixel wide.
  if (Value < 0 || FWidth == Value) return;
  FreeHandle();
  FWidth = Value;
  Changed();
}
void TPen::SetStyle(TPenStyle Value) {
  if (FStyle == Value) return;
  FreeHandle();
  FStyle = Value;
  Changed();
}
void TPen::SetMode(TPenMode Value) {
  // The mix mode belongs to the DC, not to the pen handle.
  if (Store(FMode, Value)) Changed();
}

TBrush::~TBrush() { FreeHandle(); }

void TBrush::FreeHandle() {
  std::lock_guard<std::mutex> G(FHandleLock);
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TBrush::Assign(TPersistent* Source) {
  if (auto* B = dynamic_cast<TBrush*>(Source)) {
    if (B == this) return;
    // As with the pen, the handle is dropped by hand before the single event.
    FreeHandle();
    FColor = B->FColor;
    FStyle = B->FStyle;
    FBitmap = B->FBitmap;
    Changed();
    return;
  }
  inherited::Assign(Source);
}

HBRUSH TBrush::Handle() const {
  std::lock_guard<std::mutex> G(FHandleLock);
  if (!FHandle) {
    // A bitmap that has a handle wins over style and colour; after that a clear style wins over
    // the colour.
    if (FBitmap && FBitmap->Handle()) {
      FHandle = CreatePatternBrush(FBitmap->Handle());
    } else if (FStyle == bsClear) {
      LOGBRUSH L;
      L.lbStyle = BS_NULL;
      FHandle = CreateBrushIndirect(&L);
    } else {
      // Hatched styles are drawn solid.
      FHandle = CreateSolidBrush(COLORREF(ColorToRGB(FColor)));
    }
  }
  return FHandle;
}

void TBrush::SetColor(TColor Value) {
  // Setting the colour, even the same one, makes a clear brush solid. Code that wants a clear
  // brush must therefore set the style after the colour.
  if (FColor == Value && FStyle != bsClear) return;
  FreeHandle();
  FColor = Value;
  if (FStyle == bsClear) FStyle = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  if (FStyle == Value) return;
  FreeHandle();
  FStyle = Value;
  Changed();
}
void TBrush::SetBitmap(TBitmap* Value) {
  if (FBitmap == Value) return;
  FreeHandle();
  // The brush keeps the pointer and does not free the bitmap, so the bitmap must live as long as
  // the brush may still need to create a handle from it.
  FBitmap = Value;
  Changed();
}

// ---------------------------------------------------------------------------------
// The canvas.

TCanvas::TCanvas() {
  FFont = new TFont;
  // These three events are how the canvas learns that a selected object is out of date.
  FFont->OnChange = TNotifyEvent(this, &TCanvas::FontChanged);
  FPen = new TPen;
  FPen->OnChange = TNotifyEvent(this, &TCanvas::PenChanged);
  FBrush = new TBrush;
  FBrush->OnChange = TNotifyEvent(this, &TCanvas::BrushChanged);
}

TCanvas::~TCanvas() {
  // The DC's original objects are put back before the font, pen and brush are freed, as GDI
  // objects should not be deleted while selected.
  SetHandle(nullptr);
  FFont->Free();
  FPen->Free();
  FBrush->Free();
}

HDC TCanvas::Handle() {
  // Whoever draws on the handle itself draws with the canvas's objects and colours.
  RequiredState(TCanvasStates{csHandleValid, csFontValid, csPenValid, csBrushValid});
  return FHandle;
}

void TCanvas::FreeHandle() { SetHandle(nullptr); }

void TCanvas::SetHandle(HDC Value) {
  if (FHandle == Value) return;
  if (FHandle) {
    // The old DC gets its own objects back before it is let go. The canvas does not delete it;
    // that is up to whoever supplied it. The flags cleared on the way make the next drawing call
    // select everything into the new DC.
    DeselectHandles();
    FHandle = nullptr;
    FState.Exclude(csHandleValid);
  }
  if (Value) {
    FState.Include(csHandleValid);
    FHandle = Value;
  }
}

void TCanvas::DeselectHandles() {
  if (!FHandle) return;
  // A null field means that nothing of that kind was replaced in this DC.
  if (FOldFont) SelectObject(FHandle, FOldFont);
  if (FOldPen) SelectObject(FHandle, FOldPen);
  if (FOldBrush) SelectObject(FHandle, FOldBrush);
  FOldFont = FOldPen = FOldBrush = nullptr;
  // With the flags gone, the next drawing call selects the canvas's objects again.
  FState -= TCanvasStates{csFontValid, csPenValid, csBrushValid};
}

void TCanvas::RequiredState(TCanvasStates ReqState) {
  // Only what is missing gets done, so a run of drawing calls with unchanged objects costs no
  // selecting.
  TCanvasStates Needed = ReqState - FState;
  if (Needed.Empty()) return;
  if (Needed.Contains(csHandleValid)) {
    // The handle comes first, because the steps below select into it. A CreateHandle that supplies
    // no DC ends in the exception.
    CreateHandle();
    if (!FHandle) throw EInvalidGraphicOperation(SNoCanvasHandle);
    FState.Include(csHandleValid);
  }
  if (Needed.Contains(csFontValid)) {
    HGDIOBJ Old = SelectObject(FHandle, FFont->Handle());
    // Just the first object displaced is the DC's own; later ones are the canvas's earlier fonts.
    // After the DC's font, then font 1, then font 2, the field still holds the DC's font.
    if (!FOldFont) FOldFont = Old;
    SetTextColor(FHandle, COLORREF(ColorToRGB(FFont->Color())));
    FState.Include(csFontValid);
  }
  if (Needed.Contains(csPenValid)) {
    HGDIOBJ Old = SelectObject(FHandle, FPen->Handle());
    if (!FOldPen) FOldPen = Old;
    // Indexed by TPenMode, so the order must match that enumeration.
    static const int32_t Mix[] = {R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,
                                  R2_COPYPEN,     R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                                  R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN,    R2_NOTMERGEPEN,
                                  R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
    SetROP2(FHandle, Mix[FPen->Mode()]);
    FState.Include(csPenValid);
  }
  if (Needed.Contains(csBrushValid)) {
    HGDIOBJ Old = SelectObject(FHandle, FBrush->Handle());
    if (!FOldBrush) FOldBrush = Old;
    COLORREF Bk = COLORREF(ColorToRGB(FBrush->Color()));
    // The brush colour doubles as the background of text and of the gaps in dashed lines. That is
    // why text and line calls ask for a valid brush as well.
    SetBkColor(FHandle, Bk);
    SetBkMode(FHandle, FBrush->Style() == bsClear ? TRANSPARENT : OPAQUE);
    FState.Include(csBrushValid);
  }
}

// Nothing is selected yet, so several property changes in a row cost one selection at the next
// drawing call. The two below work alike.
void TCanvas::FontChanged(TObject*) { FState.Exclude(csFontValid); }
void TCanvas::PenChanged(TObject*) { FState.Exclude(csPenValid); }
void TCanvas::BrushChanged(TObject*) { FState.Exclude(csBrushValid); }

void TCanvas::Refresh() { DeselectHandles(); }

void TCanvas::Changing() {
  // Drawing methods call this before the output and Changed after it. A bitmap listens to the
  // canvas's OnChange to learn that its pixels were modified.
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::SetCopyMode(TCopyMode Value) { FCopyMode = Value; }

TPoint TCanvas::PenPos() {
  RequiredState(TCanvasStates{csHandleValid});
  POINT P;
  GetCurrentPositionEx(FHandle, &P);
  return P;
}

TColor TCanvas::Pixels(int32_t X, int32_t Y) {
  RequiredState(TCanvasStates{csHandleValid});
  COLORREF C = GetPixel(FHandle, X, Y);
  // GetPixel reports a point outside the clipping region as CLR_INVALID, which is returned as -1.
  return C == CLR_INVALID ? TColor(-1) : TColor(C);
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor Value) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csPenValid});
  SetPixel(FHandle, X, Y, COLORREF(ColorToRGB(Value)));
  Changed();
}

TRect TCanvas::ClipRect() {
  RequiredState(TCanvasStates{csHandleValid});
  RECT R;
  GetClipBox(FHandle, &R);
  return R;
}

void TCanvas::MoveTo(int32_t X, int32_t Y) {
  // Moving draws nothing, so no change events are sent.
  RequiredState(TCanvasStates{csHandleValid});
  MoveToEx(FHandle, X, Y, nullptr);
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  Changing();
  // GDI leaves out the end point: a line from 0 to 10 covers pixels 0 to 9.
  RequiredState(TCanvasStates{csHandleValid, csPenValid, csBrushValid});
  ::LineTo(FHandle, X, Y);
  Changed();
}

void TCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csPenValid, csBrushValid});
  ::Arc(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Changed();
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csPenValid, csBrushValid});
  ::Ellipse(FHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csPenValid, csBrushValid});
  ::Pie(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csPenValid, csBrushValid});
  ::Polyline(FHandle, Points.data(), int32_t(Points.size()));
  Changed();
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Changing();
  // The pen draws the outline and the brush fills the inside. GDI leaves out the right and bottom
  // coordinates, so 0, 0, 10, 10 covers pixels 0 to 9.
  RequiredState(TCanvasStates{csHandleValid, csPenValid, csBrushValid});
  ::Rectangle(FHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::FillRect(const TRect& R) {
  Changing();
  // No pen is needed, since filling draws no outline. Right and bottom edges are excluded.
  RequiredState(TCanvasStates{csHandleValid, csBrushValid});
  ::FillRect(FHandle, &R, FBrush->Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csBrushValid});
  ::FrameRect(FHandle, &R, FBrush->Handle());
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& R) {
  Changing();
  // GDI draws this rectangle by XOR, so a second call with the same rectangle removes it.
  RequiredState(TCanvasStates{csHandleValid});
  ::DrawFocusRect(FHandle, &R);
  Changed();
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csFontValid, csBrushValid});
  ::TextOut(FHandle, X, Y, Text.data(), int32_t(Text.size()));
  // GDI's TextOut leaves the current position alone by default; moving it to the end of the text
  // lets a following LineTo or PenPos continue from there.
  MoveToEx(FHandle, X + TextWidth(Text), Y, nullptr);
  Changed();
}

void TCanvas::TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid, csFontValid, csBrushValid});
  UINT Options = ETO_CLIPPED;
  // With ETO_OPAQUE the whole of R is filled with the brush colour first, not just the area behind
  // the letters. A clear brush leaves what is there.
  if (FBrush->Style() != bsClear) Options |= ETO_OPAQUE;
  ExtTextOut(FHandle, X, Y, Options, &R, Text.data(), UINT(Text.size()), nullptr);
  Changed();
}

TSize TCanvas::TextExtent(const std::string& Text) {
  // Neither pen nor brush affects the size, and no change events are sent because nothing is
  // drawn. The text counts as a single line.
  RequiredState(TCanvasStates{csHandleValid, csFontValid});
  SIZE S;
  GetTextExtentPoint32(FHandle, Text.data(), int32_t(Text.size()), &S);
  return S;
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* Graphic) {
  // Leaves before Changing, so an empty graphic sends no events.
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  RequiredState(TCanvasStates{csHandleValid});
  Graphic->Draw(this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
  if (!Graphic) return;
  Changing();
  RequiredState(TCanvasStates{csHandleValid});
  // The graphic is stretched to the size of R, while Draw above keeps its natural size.
  Graphic->Draw(this, R);
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
  if (!Canvas) return;
  Changing();
  // Text and background colours matter when a monochrome source is copied to a colour target: 0
  // bits take the text colour and 1 bits the background. The source needs its brush for the
  // opposite case, where pixels of its background colour become 1.
  RequiredState(TCanvasStates{csHandleValid, csFontValid, csBrushValid});
  Canvas->RequiredState(TCanvasStates{csHandleValid, csBrushValid});
  StretchBlt(FHandle, Dest.left, Dest.top, Dest.right - Dest.left, Dest.bottom - Dest.top, Canvas->FHandle, Source.left,
             Source.top, Source.right - Source.left, Source.bottom - Source.top, DWORD(FCopyMode));
  Changed();
}

void TCanvas::Lock() {
  FLock.lock();
  // The count is raised after the lock is taken and lowered before it is released, so it changes
  // only while the lock is held.
  FLockCount.fetch_add(1);
}

void TCanvas::Unlock() {
  FLockCount.fetch_sub(1);
  FLock.unlock();
}

bool TCanvas::TryLock() {
  if (!FLock.try_lock()) return false;
  FLockCount.fetch_add(1);
  return true;
}

void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width) {
  if (!Canvas) return;
  Canvas->Pen()->SetWidth(1);
  // Work on the inclusive corners; each ring's top-left line stops short of the corner
  // that the bottom-right line then takes.
  Rect.bottom -= 1;
  Rect.right -= 1;
  // Each pass draws one ring and moves inwards. The last polyline ends at left - 1 because GDI
  // leaves out the end point, so the corner pixel itself is still drawn.
  for (int32_t I = 0; I < Width; ++I) {
    Canvas->Pen()->SetColor(TopColor);
    Canvas->Polyline({TPoint{Rect.left, Rect.bottom}, TPoint{Rect.left, Rect.top}, TPoint{Rect.right, Rect.top}});
    Canvas->Pen()->SetColor(BottomColor);
    Canvas->Polyline(
        {TPoint{Rect.right, Rect.top}, TPoint{Rect.right, Rect.bottom}, TPoint{Rect.left - 1, Rect.bottom}});
    InflateRect(&Rect, -1, -1);
  }
  // Rect comes back exclusive again and smaller by Width on each side: 0, 0, 10, 10 with a width
  // of 1 becomes 1, 1, 9, 9, ready for drawing the inside. The pen keeps its width of 1 and the
  // last colour set.
  Rect.bottom += 1;
  Rect.right += 1;
}

// ---------------------------------------------------------------------------------
// Graphics.

void TGraphic::SetTransparent(bool Value) {
  if (Store(FTransparent, Value)) Changed(this);
}

void TGraphic::Changed(TObject*) {
  // Set before the event, so that a listener already sees the graphic as modified.
  FModified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  // The holder frees the stream, and with it closes the file, even when loading throws.
  TObjectPtr<TFileStream> S(new TFileStream(FileName, fmOpenRead | fmShareDenyWrite));
  LoadFromStream(S.get());
}

void TGraphic::SaveToFile(const std::string& FileName) {
  // The picture is built in memory first, so a failure while encoding happens before the file is
  // touched.
  TMemoryStream S;
  SaveToStream(&S);
  S.SaveToFile(FileName);
}

// The canvas of a bitmap: a memory DC with the bitmap selected.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Bitmap) : FBitmap(Bitmap) {}
  // The base destructor cannot reach this class's override, so the memory DC has to be given back
  // here.
  ~TBitmapCanvas() override { FreeHandle(); }

  // Gives back the memory DC with the bitmap taken out of it.
  void FreeHandle() override {
    HDC DC = FContext;
    if (!DC) return;
    FContext = nullptr;
    // The order matters: the DC's original font, pen and brush go back first, then its original
    // bitmap, and then the DC can be deleted with nothing of ours in it.
    SetHandle(nullptr);
    if (FOldBitmap) SelectObject(DC, FOldBitmap);
    FOldBitmap = nullptr;
    DeleteDC(DC);
  }

  // Selects the bitmap's current handle (or the stock bitmap when it has none).
  void SelectBitmap() {
    // Without a DC there is nothing to do; CreateHandle selects the bitmap when the DC is made.
    if (!FContext) return;
    HGDIOBJ Old = SelectObject(FContext, FBitmap->FHandle ? HGDIOBJ(FBitmap->FHandle) : FOldBitmap);
    // Remembered once, because later calls displace the bitmap's own earlier handles.
    if (!FOldBitmap) FOldBitmap = Old;
  }

 protected:
  void CreateHandle() override {
    FContext = CreateCompatibleDC(nullptr);
    SetHandle(FContext);
    FOldBitmap = nullptr;
    if (FBitmap->FHandle) FOldBitmap = SelectObject(FContext, FBitmap->FHandle);
  }

 private:
  TBitmap* FBitmap;
  HDC FContext = nullptr;
  HGDIOBJ FOldBitmap = nullptr;
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
  // The canvas goes first, since its DC still holds the bitmap, and GDI does not delete a selected
  // bitmap.
  if (FCanvas) {
    FCanvas->FreeHandle();
    FCanvas->Free();
  }
  if (FHandle) DeleteObject(FHandle);
  if (FPaletteHandle) DeleteObject(FPaletteHandle);
}

void TBitmap::SetPalette(std::vector<uint32_t> Value) {
  FPalette = std::move(Value);
  // The indexes point into the old table, so they go with it. Callers that have new indexes must
  // set them after this call. No change event is sent from here.
  FIndexes.clear();
  if (FPaletteHandle) DeleteObject(FPaletteHandle);
  FPaletteHandle = nullptr;
}

HPALETTE TBitmap::Palette() {
  // The palette is built once and kept until SetPalette drops it.
  if (FPaletteHandle || Empty()) return FPaletteHandle;
  int32_t Bits = DIBBitCount();
  if (Bits > 8) return nullptr;
  std::vector<uint32_t> Table = DIBColorTable();
  // Four bytes of header plus four for each entry; 256 colours take 1028 bytes.
  std::vector<uint8_t> Block(4 + 4 * Table.size());
  auto* L = reinterpret_cast<LOGPALETTE*>(Block.data());
  // The version number that CreatePalette expects.
  L->palVersion = 0x300;
  L->palNumEntries = WORD(Table.size());
  for (size_t I = 0; I < Table.size(); ++I)
    L->palPalEntry[I] = PALETTEENTRY{BYTE(Table[I] >> 16), BYTE(Table[I] >> 8), BYTE(Table[I]), 0};
  FPaletteHandle = CreatePalette(L);
  return FPaletteHandle;
}

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == FHandleType) return;
  FHandleType = Value;
  Changed(this);
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = new TBitmapCanvas(this);
    // Drawing on the canvas thereby marks the bitmap as modified and passes on its change event.
    FCanvas->OnChange = TNotifyEvent(this, &TBitmap::CanvasChanged);
  }
  return FCanvas;
}

void TBitmap::CanvasChanged(TObject*) { Changed(this); }

void TBitmap::Reselect() {
  // To be called after FHandle changes and before the old handle is deleted. A canvas that does
  // not exist yet needs nothing.
  if (FCanvas) static_cast<TBitmapCanvas*>(FCanvas)->SelectBitmap();
}

void TBitmap::Rebuild(int32_t AWidth, int32_t AHeight, bool Mono) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  HBITMAP Old = FHandle;
  std::shared_ptr<TGdiSurface> OldSurface = Old ? GetBitmapSurface(Old) : nullptr;
  FHandle = nullptr;
  if (AWidth > 0 && AHeight > 0) {
    // The product is taken in 64 bits so that it cannot overflow. 16384 by 16384 is exactly the
    // limit and still passes. On refusal the old handle is put back, and the other fields have not
    // been touched yet.
    if (int64_t(AWidth) * AHeight > (int64_t(1) << 28)) {
      FHandle = Old;
      throw EOutOfResources(SOutOfResources);
    }
    auto Surface = std::make_shared<TGdiSurface>(AWidth, AHeight, Mono);
    {
      // New pixels are white; a change of depth converts as a blit would (only white
      // stays white in monochrome).
      std::lock_guard<std::mutex> G(Surface->Lock());
      std::fill(Surface->Bits(), Surface->Bits() + size_t(AWidth) * AHeight, 0xFFFFFFu);
      if (OldSurface) {
        std::lock_guard<std::mutex> G2(OldSurface->Lock());
        // The overlap is copied from the top-left corner: growing adds white at the right and
        // bottom, shrinking cuts there.
        int32_t W = std::min(AWidth, OldSurface->Width()), H = std::min(AHeight, OldSurface->Height());
        for (int32_t Y = 0; Y < H; ++Y)
          for (int32_t X = 0; X < W; ++X) {
            uint32_t P = OldSurface->At(X, Y);
            Surface->At(X, Y) = Mono && !OldSurface->Monochrome() ? (P == 0xFFFFFF ? 0xFFFFFF : 0) : P;
          }
      }
    }
    FHandle = CreateSurfaceBitmap(Surface);
  }
  FWidth = FHandle ? AWidth : 0;
  FHeight = FHandle ? AHeight : 0;
  FMonoSurface = Mono;
  // Indexes were laid out for the old size and pixels, so they no longer fit.
  FIndexes.clear();
  Reselect();
  if (Old) DeleteObject(Old);
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth == FWidth && AHeight == FHeight) return;
  Rebuild(AWidth, AHeight, FMonoSurface);
  Changed(this);
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == Monochrome()) return;
  // Turning monochrome off gives the device format, whatever the format was before it was turned
  // on.
  SetPixelFormat(Value ? pf1bit : pfDevice);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  SetPalette({});
  bool Mono = Value == pf1bit;
  // The surface is rebuilt only when it changes between monochrome and colour. The other formats
  // leave the pixels alone and just decide how the picture is written by WriteDIB.
  if (Mono != FMonoSurface) Rebuild(FWidth, FHeight, Mono);
  Changed(this);
}

void TBitmap::SetHandle(HBITMAP Value) {
  if (Value == FHandle) return;
  HBITMAP Old = FHandle;
  FHandle = nullptr;
  FWidth = FHeight = 0;
  SetPalette({});
  // The bitmap takes over the handle and will delete it later. A handle without a surface leaves
  // the bitmap empty.
  if (auto Surface = Value ? GetBitmapSurface(Value) : nullptr) {
    std::lock_guard<std::mutex> G(Surface->Lock());
    FHandle = Value;
    FWidth = Surface->Width();
    FHeight = Surface->Height();
    FMonoSurface = Surface->Monochrome();
    FPixelFormat = FMonoSurface ? pf1bit : pfDevice;
  }
  Reselect();
  if (Old) DeleteObject(Old);
  Changed(this);
}

HBITMAP TBitmap::ReleaseHandle() {
  HBITMAP H = FHandle;
  FHandle = nullptr;
  FWidth = FHeight = 0;
  // Takes the bitmap out of the DC, so the caller, who now owns the handle, can select it
  // elsewhere or delete it.
  Reselect();
  return H;
}

TColor TBitmap::TransparentColor() {
  // Otherwise the colour of the bottom-left pixel counts, or clDefault when there are no pixels.
  if (FTransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
  if (Empty()) return clDefault;
  return Canvas()->Pixels(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor Value) {
  // clDefault stands for automatic choice, so the mode follows from the colour and both are
  // compared.
  if (FTransparentColor == Value && FTransparentMode == (Value == clDefault ? tmAuto : tmFixed)) return;
  FTransparentColor = Value;
  FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == FTransparentMode) return;
  if (Value == tmAuto) {
    SetTransparentColor(clDefault);
  } else {
    // Fixes the colour in effect at this moment, normally the bottom-left pixel's, so later
    // drawing on that pixel does not change it. On an empty bitmap that colour is clDefault and
    // the mode stays automatic.
    SetTransparentColor(TransparentColor());
  }
}

void TBitmap::Assign(TPersistent* Source) {
  auto* B = dynamic_cast<TBitmap*>(Source);
  // Other kinds of source are left to the base class; a null source goes on below.
  if (!B && Source) {
    inherited::Assign(Source);
    return;
  }
  if (B == this) return;
  if (!B) {
    // Nil empties the bitmap.
    TBitmap Empty;
    Assign(&Empty);
    return;
  }
  // The pixels are copied to a new surface before any field here changes, so the two bitmaps share
  // no pixels afterwards.
  HBITMAP Copy = nullptr;
  if (B->FHandle) {
    auto From = GetBitmapSurface(B->FHandle);
    std::lock_guard<std::mutex> G(From->Lock());
    auto Surface = std::make_shared<TGdiSurface>(From->Width(), From->Height(), From->Monochrome());
    for (int32_t Y = 0; Y < From->Height(); ++Y) From->ReadRgb(0, Y, From->Width(), &Surface->At(0, Y));
    Copy = CreateSurfaceBitmap(Surface);
  }
  // The source's indexes are worth copying only if nothing was drawn on it since they were loaded.
  bool IndexesValid =
      !B->FIndexes.empty() && B->FHandle && GetBitmapSurface(B->FHandle)->Generation() == B->FIndexGeneration;
  HBITMAP Old = FHandle;
  FHandle = Copy;
  FWidth = B->FWidth;
  FHeight = B->FHeight;
  FMonoSurface = B->FMonoSurface;
  FPixelFormat = B->FPixelFormat;
  SetPalette(B->FPalette);
  if (IndexesValid) {
    // Must follow SetPalette, which clears them. The generation is that of the new surface, as
    // later checks compare against it.
    FIndexes = B->FIndexes;
    FIndexGeneration = GetBitmapSurface(Copy)->Generation();
  }
  FHandleType = B->FHandleType;
  FTransparent = B->FTransparent;
  FTransparentColor = B->FTransparentColor;
  FTransparentMode = B->FTransparentMode;
  Reselect();
  if (Old) DeleteObject(Old);
  Changed(this);
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty() || !ACanvas) return;
  // Fetching the handle also selects font and brush, so the text and background colours used for
  // monochrome copies are set.
  HDC Dest = ACanvas->Handle();
  HDC Src = Canvas()->Handle();
  int32_t W = Rect.right - Rect.left, H = Rect.bottom - Rect.top;
  if (!FTransparent) {
    StretchBlt(Dest, Rect.left, Rect.top, W, H, Src, 0, 0, FWidth, FHeight, DWORD(ACanvas->CopyMode()));
    return;
  }
  // Transparent: a mask of the transparent colour keeps those pixels of the
  // destination, the rest is painted from the bitmap.
  COLORREF Key = COLORREF(ColorToRGB(TransparentColor()));
  // For a key pixel the mask is 1: the destination is ANDed with white and stays, then ORed with
  // black and still stays. For any other pixel the mask is 0: the destination becomes black and
  // then takes the source colour.
  HDC MaskDC = CreateCompatibleDC(nullptr);
  HBITMAP Mask = CreateBitmap(FWidth, FHeight, 1, 1, nullptr);
  HGDIOBJ OldMask = SelectObject(MaskDC, Mask);
  // When copying colour to monochrome, GDI turns pixels of the source's background colour into 1
  // and the rest into 0.
  COLORREF OldBk = SetBkColor(Src, Key);
  BitBlt(MaskDC, 0, 0, FWidth, FHeight, Src, 0, 0, SRCCOPY);  // key pixels -> 1
  SetBkColor(Src, OldBk);
  // Black text and white background make the mask's 0 bits black and its 1 bits white when it is
  // stretched onto the destination.
  COLORREF OldText = SetTextColor(Dest, RGB(0, 0, 0));
  COLORREF OldDestBk = SetBkColor(Dest, RGB(255, 255, 255));
  // Destination keeps its pixels where the mask is 1; gets the source where it is 0.
  StretchBlt(Dest, Rect.left, Rect.top, W, H, MaskDC, 0, 0, FWidth, FHeight, SRCAND);
  // Key pixels are blackened in a copy, so the bitmap itself is not altered by being drawn.
  HDC ImgDC = CreateCompatibleDC(nullptr);
  HBITMAP Img = CreateBitmap(FWidth, FHeight, 1, 32, nullptr);
  HGDIOBJ OldImg = SelectObject(ImgDC, Img);
  BitBlt(ImgDC, 0, 0, FWidth, FHeight, Src, 0, 0, SRCCOPY);
  // The reverse of the colours above: here the 1 bits must turn black and the 0 bits white.
  SetTextColor(ImgDC, RGB(255, 255, 255));
  SetBkColor(ImgDC, RGB(0, 0, 0));
  BitBlt(ImgDC, 0, 0, FWidth, FHeight, MaskDC, 0, 0, SRCAND);  // key pixels -> black
  StretchBlt(Dest, Rect.left, Rect.top, W, H, ImgDC, 0, 0, FWidth, FHeight, SRCPAINT);
  // The canvas believes its colours are still set, so they must be put back for its next text.
  SetTextColor(Dest, OldText);
  SetBkColor(Dest, OldDestBk);
  SelectObject(ImgDC, OldImg);
  DeleteObject(Img);
  DeleteDC(ImgDC);
  SelectObject(MaskDC, OldMask);
  DeleteObject(Mask);
  DeleteDC(MaskDC);
}

// ---------------------------------------------------------------------------------
// BMP files.

namespace {

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic(SInvalidBitmap); }

// Rows are padded to whole groups of four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) /
// 32 = 8 groups, 32 bytes.
int32_t BmpStride(int32_t Width, int32_t Bits) { return int32_t(((int64_t(Width) * Bits + 31) / 32) * 4); }

}  // namespace

void TBitmap::LoadFromStream(TStream* Stream) {
  // All reading and checking works on local variables, so an exception leaves the bitmap as it
  // was, though the stream has moved on.
  if (!Stream) InvalidBitmap();
  uint8_t File[14];
  if (Stream->Read(File, 14) != 14 || File[0] != 'B' || File[1] != 'M') InvalidBitmap();
  uint32_t OffBits = GetLE32(File + 10);
  uint8_t SizeBytes[4];
  if (Stream->Read(SizeBytes, 4) != 4) InvalidBitmap();
  uint32_t HeaderSize = GetLE32(SizeBytes);
  // 12 is the old core header with 16-bit sizes; 40 and more are the later information headers.
  if (HeaderSize != 12 && (HeaderSize < 40 || HeaderSize > 1024)) InvalidBitmap();
  std::vector<uint8_t> Header(HeaderSize);
  // The size field is put back in front, so the offsets below count from the start of the header.
  std::memcpy(Header.data(), SizeBytes, 4);
  if (Stream->Read(Header.data() + 4, int32_t(HeaderSize - 4)) != int32_t(HeaderSize - 4)) InvalidBitmap();
  int32_t Width, Height, Bits;
  uint32_t Compression = 0, ClrUsed = 0;
  bool Core = HeaderSize == 12;
  if (Core) {
    Width = GetLE16(&Header[4]);
    Height = int16_t(GetLE16(&Header[6]));
    Bits = GetLE16(&Header[10]);
  } else {
    Width = int32_t(GetLE32(&Header[4]));
    Height = int32_t(GetLE32(&Header[8]));
    Bits = GetLE16(&Header[14]);
    Compression = GetLE32(&Header[16]);
    ClrUsed = GetLE32(&Header[32]);
  }
  bool TopDown = Height < 0;
  // The smallest 32-bit number has no positive counterpart; it becomes 0, which the next check
  // refuses.
  if (TopDown) Height = Height == INT32_MIN ? 0 : -Height;
  if (Width <= 0 || Height <= 0 || int64_t(Width) * Height > MaxPixels) InvalidBitmap();
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32) InvalidBitmap();
  // Colour masks of a 32-bit BI_BITFIELDS file: after a 40-byte header, or inside a larger one.
  uint32_t Masks[3] = {0xFF0000, 0xFF00, 0xFF};
  std::vector<uint8_t> Extra;
  if (Compression == 3 && Bits == 32) {
    if (HeaderSize >= 52) {
      for (int I = 0; I < 3; ++I) Masks[I] = GetLE32(&Header[40 + 4 * I]);
    } else {
      uint8_t M[12];
      if (Stream->Read(M, 12) != 12) InvalidBitmap();
      for (int I = 0; I < 3; ++I) Masks[I] = GetLE32(M + 4 * I);
      // The masks count as part of the header, so that the position computed below stays right.
      HeaderSize += 12;
    }
  } else if (Compression != 0) {
    InvalidBitmap();  // run-length and other compressions are not read
  }
  std::vector<uint32_t> Palette;
  if (Bits <= 8) {
    // Zero means a full table, 16 entries at 4 bits. A table longer than the indexes can reach is
    // refused.
    uint32_t Count = ClrUsed ? ClrUsed : (1u << Bits);
    if (Count > (1u << Bits)) InvalidBitmap();
    int32_t Entry = Core ? 3 : 4;
    std::vector<uint8_t> Raw(size_t(Count) * Entry);
    if (Stream->Read(Raw.data(), int32_t(Raw.size())) != int32_t(Raw.size())) InvalidBitmap();
    for (uint32_t I = 0; I < Count; ++I) {
      const uint8_t* E = &Raw[size_t(I) * Entry];
      // The file stores blue, green, red; the table here is 0xRRGGBB.
      Palette.push_back((uint32_t(E[2]) << 16) | (uint32_t(E[1]) << 8) | E[0]);
    }
    HeaderSize += uint32_t(Raw.size());
  }
  // Skip to the pixels when the file says they start later.
  uint32_t Consumed = 14 + HeaderSize;
  // An offset that lies before the bytes already read is ignored, and the pixels are taken from
  // the current position. A gap may be at most 1 MiB.
  if (OffBits > Consumed) {
    if (OffBits - Consumed > (1u << 20)) InvalidBitmap();
    std::vector<uint8_t> Gap(OffBits - Consumed);
    if (Stream->Read(Gap.data(), int32_t(Gap.size())) != int32_t(Gap.size())) InvalidBitmap();
  }
  int32_t Stride = BmpStride(Width, Bits);
  // A header that claims more pixels than the stream holds costs no memory.
  if (Stream->Size() - Stream->Position() < int64_t(Stride) * Height) InvalidBitmap();
  std::vector<uint8_t> Data(size_t(Stride) * Height);
  if (Stream->Read(Data.data(), int32_t(Data.size())) != int32_t(Data.size())) InvalidBitmap();

  // Only a table of black and then white gives a monochrome surface; other two-colour pictures
  // need a colour surface to keep their colours.
  bool Mono = Bits == 1 && Palette.size() == 2 && Palette[0] == 0 && Palette[1] == 0xFFFFFF;
  auto Surface = std::make_shared<TGdiSurface>(Width, Height, Mono);
  std::vector<uint8_t> Indexes;
  if (Bits <= 8) Indexes.resize(size_t(Width) * Height);
  // Counts the zero bits below the mask: 0xFF00 gives 8. An empty mask gives 0 instead of looping
  // forever.
  auto Shift = [](uint32_t Mask) {
    int S = 0;
    while (Mask && !(Mask & 1)) {
      Mask >>= 1;
      ++S;
    }
    return S;
  };
  for (int32_t Y = 0; Y < Height; ++Y) {
    // Rows are stored from the bottom up unless the height was negative: with 3 rows, picture row
    // 0 is file row 2.
    const uint8_t* Row = &Data[size_t(TopDown ? Y : Height - 1 - Y) * Stride];
    for (int32_t X = 0; X < Width; ++X) {
      uint32_t P = 0;
      if (Bits <= 8) {
        // The leftmost pixel sits in the highest bits. At 1 bit, pixel 9 is bit 6 of byte 1.
        uint32_t Index = Bits == 8   ? Row[X]
                         : Bits == 4 ? (Row[X / 2] >> (X % 2 ? 0 : 4)) & 15
                                     : (Row[X / 8] >> (7 - X % 8)) & 1;
        // An index past the end of the table shows as black, but the index itself is kept.
        P = Index < Palette.size() ? Palette[Index] : 0;
        Indexes[size_t(Y) * Width + X] = uint8_t(Index);
      } else if (Bits == 24) {
        P = (uint32_t(Row[X * 3 + 2]) << 16) | (uint32_t(Row[X * 3 + 1]) << 8) | Row[X * 3];
      } else {
        uint32_t V = GetLE32(Row + X * 4);
        uint32_t C[3];
        for (int K = 0; K < 3; ++K) {
          uint32_t Part = (V & Masks[K]) >> Shift(Masks[K]);
          uint32_t Max = Masks[K] >> Shift(Masks[K]);
          // Stretches a channel to 0..255 with rounding: 16 of 31 gives (4080 + 15) / 31 = 132.
          // Eight-bit channels stay as they are, and an empty mask gives 0.
          C[K] = Max ? (Part * 255 + Max / 2) / Max : 0;
        }
        P = (C[0] << 16) | (C[1] << 8) | C[2];
      }
      Surface->At(X, Y) = P;
    }
  }
  HBITMAP Old = FHandle;
  FHandle = CreateSurfaceBitmap(Surface);
  FWidth = Width;
  FHeight = Height;
  FMonoSurface = Mono;
  FPixelFormat = Bits == 1 ? pf1bit : Bits == 4 ? pf4bit : Bits == 8 ? pf8bit : Bits == 24 ? pf24bit : pf32bit;
  SetPalette(Palette);
  // Set after SetPalette, which clears the indexes, and with the generation read after the last
  // pixel was written. Any later drawing then makes the two numbers differ, and saving stops using
  // the indexes.
  FIndexes = std::move(Indexes);
  FIndexGeneration = Surface->Generation();
  FHandleType = bmDIB;
  Reselect();
  if (Old) DeleteObject(Old);
  Changed(this);
}

void TBitmap::LoadFromResourceName(HINSTANCE Instance, const std::string& ResName) {
  HRSRC Info = FindResource(Instance, ResName.c_str(), RT_BITMAP);
  HGLOBAL Data = Info ? LoadResource(Instance, Info) : nullptr;
  const uint8_t* Dib = Data ? static_cast<const uint8_t*>(LockResource(Data)) : nullptr;
  const DWORD Size = Info ? SizeofResource(Instance, Info) : 0;
  // A missing resource and one that cannot be loaded both end here.
  if (!Dib) throw EResNotFound(Format("Resource %s not found", {ResName}));
  if (Size < 16) InvalidBitmap();
  // A resource is the file without its 14-byte header: the header is put back in front,
  // its pixel offset after the information header and the colour table.
  const uint32_t HeaderSize = GetLE32(Dib);
  uint32_t Colours = 0;
  if (HeaderSize >= 40 && Size >= 40) {
    const uint32_t Bits = GetLE16(Dib + 14), Used = GetLE32(Dib + 32);
    // Counted in bytes: an 8-bit picture with no stated count has 256 * 4 = 1024. Above 8 bits
    // there is no table, but three colour masks may follow a 40-byte header.
    Colours = Bits <= 8 ? (Used ? Used : 1u << Bits) * 4 : (GetLE32(Dib + 16) == 3 && HeaderSize == 40 ? 12 : 0);
  } else if (HeaderSize == 12) {
    Colours = (1u << std::min<uint32_t>(GetLE16(Dib + 10), 8)) * 3;
  }
  TMemoryStream Stream;
  uint8_t File[14] = {'B', 'M'};
  PutLE32(File + 2, 14 + Size);
  // For that 8-bit picture the pixels start at 14 + 40 + 1024 = 1078.
  PutLE32(File + 10, 14 + HeaderSize + Colours);
  Stream.WriteBuffer(File, 14);
  Stream.WriteBuffer(Dib, int32_t(Size));
  // Loading reads from the current position, which is at the end after writing.
  Stream.SetPosition(0);
  LoadFromStream(&Stream);
}

int32_t TBitmap::DIBBitCount() const {
  switch (FPixelFormat) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    // 15 and 16 bits are written as 24, so no colour is lost to the smaller format.
    case pf15bit:
    case pf16bit:
    case pf24bit: return 24;
    default: return 32;
  }
}

std::vector<uint32_t> TBitmap::DIBColorTable() const {
  int32_t Bits = DIBBitCount();
  if (Bits > 8) return {};
  size_t Max = size_t(1) << Bits;
  std::vector<uint32_t> Palette = FPalette;
  // A 1-bit picture without its own table gets black and white.
  if (Palette.empty() && Bits == 1) Palette = {0, 0xFFFFFF};
  if (Palette.empty() && FHandle) {
    // A colour table from the colours the picture uses, in order of appearance.
    auto Surface = GetBitmapSurface(FHandle);
    std::lock_guard<std::mutex> G(Surface->Lock());
    std::vector<uint32_t> Row(static_cast<size_t>(FWidth));
    // Stops as soon as the table is full; colours found later are matched to their nearest entry
    // in WriteDIB.
    for (int32_t Y = 0; Y < FHeight && Palette.size() < Max; ++Y) {
      Surface->ReadRgb(0, Y, FWidth, Row.data());
      for (uint32_t P : Row) {
        if (Palette.size() == Max) break;
        if (std::find(Palette.begin(), Palette.end(), P) == Palette.end()) Palette.push_back(P);
      }
    }
  }
  // At least one entry and no more than the bit count can address. A loaded table shorter than
  // that keeps its length.
  Palette.resize(std::min(Max, std::max<size_t>(Palette.size(), 1)));
  return Palette;
}

void TBitmap::WriteDIB(const std::vector<uint32_t>& Palette, uint8_t* Info, uint8_t* Bits) const {
  const int32_t BitCount = DIBBitCount();
  const int32_t Stride = BmpStride(FWidth, BitCount);
  // Info must have room for 40 bytes plus 4 for each palette entry, and Bits for the stride times
  // the height.
  std::memset(Info, 0, 40 + Palette.size() * 4);
  PutLE32(&Info[0], 40);
  PutLE32(&Info[4], uint32_t(FWidth));
  // A positive height announces rows from the bottom up, which is how they are written below.
  PutLE32(&Info[8], uint32_t(FHeight));
  PutLE16(&Info[12], 1);
  PutLE16(&Info[14], uint16_t(BitCount));
  PutLE32(&Info[20], uint32_t(Stride) * uint32_t(FHeight));
  PutLE32(&Info[24], 3780);  // 96 dpi in pixels per metre
  PutLE32(&Info[28], 3780);
  PutLE32(&Info[32], uint32_t(Palette.size()));
  for (size_t I = 0; I < Palette.size(); ++I) {
    uint8_t* E = &Info[40 + I * 4];
    E[0] = uint8_t(Palette[I]);
    E[1] = uint8_t(Palette[I] >> 8);
    E[2] = uint8_t(Palette[I] >> 16);
  }
  // Needed for the |= of the 1-bit and 4-bit cases, and it leaves the padding at zero.
  std::memset(Bits, 0, size_t(Stride) * size_t(FHeight));
  if (!FHandle) return;
  auto Surface = GetBitmapSurface(FHandle);
  std::lock_guard<std::mutex> G(Surface->Lock());
  // The indexes as loaded while nothing was drawn since; else each colour's nearest.
  const bool Loaded = !FIndexes.empty() && Surface->Generation() == FIndexGeneration && Palette == FPalette;
  // Remembers the result for each colour, so the search through the palette runs once per colour
  // and not once per pixel.
  std::unordered_map<uint32_t, uint32_t> Nearest;
  auto IndexOf = [&](uint32_t P) -> uint32_t {
    auto It = Nearest.find(P);
    if (It != Nearest.end()) return It->second;
    uint32_t Best = NearestColorIndex(Palette.data(), uint32_t(Palette.size()), P);
    Nearest.emplace(P, Best);
    return Best;
  };
  std::vector<uint32_t> Pixels(static_cast<size_t>(FWidth));
  for (int32_t Y = 0; Y < FHeight; ++Y) {
    uint8_t* Row = &Bits[size_t(FHeight - 1 - Y) * Stride];
    Surface->ReadRgb(0, Y, FWidth, Pixels.data());
    for (int32_t X = 0; X < FWidth; ++X) {
      uint32_t P = Pixels[size_t(X)];
      uint32_t Index = 0;
      if (BitCount <= 8) Index = Loaded ? FIndexes[size_t(Y) * FWidth + X] : IndexOf(P);
      switch (BitCount) {
        case 1: Row[X / 8] |= uint8_t(Index << (7 - X % 8)); break;
        case 4: Row[X / 2] |= uint8_t(Index << (X % 2 ? 0 : 4)); break;
        case 8: Row[X] = uint8_t(Index); break;
        case 24:
          Row[X * 3] = uint8_t(P);
          Row[X * 3 + 1] = uint8_t(P >> 8);
          Row[X * 3 + 2] = uint8_t(P >> 16);
          break;
        // Little-endian order puts blue first, then green and red.
        default: PutLE32(Row + X * 4, P); break;
      }
    }
  }
}

void TBitmap::SaveToStream(TStream* Stream) {
  if (!Stream) return;
  std::vector<uint32_t> Palette = DIBColorTable();
  uint32_t InfoSize = 40 + uint32_t(Palette.size()) * 4;
  uint32_t OffBits = 14 + InfoSize;
  // A 10 by 10 picture at 24 bits has no table: the pixels start at 54, take 32 * 10 = 320 bytes,
  // and the file is 374 bytes long.
  uint32_t ImageSize = uint32_t(BmpStride(FWidth, DIBBitCount())) * uint32_t(FHeight);
  std::vector<uint8_t> Out(OffBits + ImageSize, 0);
  Out[0] = 'B';
  Out[1] = 'M';
  PutLE32(&Out[2], OffBits + ImageSize);
  PutLE32(&Out[10], OffBits);
  WriteDIB(Palette, &Out[14], &Out[OffBits]);
  Stream->WriteBuffer(Out.data(), int32_t(Out.size()));
}

void GetDIBSizes(TBitmap* Bitmap, DWORD& InfoHeaderSize, DWORD& ImageSize) {
  InfoHeaderSize = ImageSize = 0;
  if (!Bitmap || Bitmap->Empty()) return;
  // Must agree with what WriteDIB writes, because callers size their buffers for GetDIB from it.
  // Both results stay 0 for an empty bitmap.
  InfoHeaderSize = DWORD(40 + Bitmap->DIBColorTable().size() * 4);
  ImageSize = DWORD(BmpStride(Bitmap->Width(), Bitmap->DIBBitCount())) * DWORD(Bitmap->Height());
}

bool GetDIB(TBitmap* Bitmap, HPALETTE, void* BitmapInfo, void* Bits) {
  if (!Bitmap || Bitmap->Empty() || !BitmapInfo || !Bits) return false;
  // The table may be gathered from the pixels, so drawing between GetDIBSizes and this call can
  // make it longer than the buffer that was measured.
  Bitmap->WriteDIB(Bitmap->DIBColorTable(), static_cast<uint8_t*>(BitmapInfo), static_cast<uint8_t*>(Bits));
  return true;
}
