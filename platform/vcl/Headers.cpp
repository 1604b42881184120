// The header control.
#include "vcl/Headers.h"

#include <algorithm>

// Paints a row of titled sections and lets the mouse resize them. Titles live in FSections and
// widths in FWidths, matched by position; SectionsChanged keeps the two equal in length, and Paint
// relies on that. A drag starts in MouseDown, which finds the section through EdgeAt, and
// continues through MouseMove to MouseUp; FDragSection is -1 while none is under way.
MM_IMPLEMENT_CLASS(THeader)

namespace {
constexpr int32_t DefaultSectionWidth = 50;
constexpr int32_t EdgeReach = 2;  // pixels either side of an edge that grab it
}  // namespace

THeader::THeader(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 250;
  FHeight = 25;
  FColor = clBtnFace;
  FSections = new TStringList;
  FSections->OnChange = TNotifyEvent(this, &THeader::SectionsChanged);
}

THeader::~THeader() {
  DestroyHandle();
  FSections->Free();
}

void THeader::SectionsChanged(TObject*) {
  // Widths stay with their position, not their title: a title inserted at the front takes over the
  // first old width, and the new width of 50 goes to the end.
  FWidths.resize(size_t(FSections->Count()), DefaultSectionWidth);
  Invalidate();
}

int32_t THeader::SectionWidth(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= FWidths.size()) return 0;
  return FWidths[size_t(Index)];
}

void THeader::SetSectionWidth(int32_t Index, int32_t Value) {
  if (Index < 0 || size_t(Index) >= FWidths.size()) return;
  FWidths[size_t(Index)] = std::max(Value, 0);
  Invalidate();
}

void THeader::Paint() {
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetColor(Color());
  int32_t x = 0;
  int32_t n = int32_t(FWidths.size());
  int32_t h = Height();
  int32_t w = Width();
  for (int32_t i = 0; i < n; ++i) {
    // The last section is stretched in the drawing only: widths 50 and 50 in a 250 pixel control
    // paint 0 to 50 and 50 to 250, while SectionWidth(1) stays 50.
    int32_t right = i == n - 1 ? std::max(w, x + FWidths[size_t(i)]) : x + FWidths[size_t(i)];
    TRect r = Rect(x, 0, right, h);
    c->FillRect(r);
    TRect text = r;
    Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
    text.left += 3;
    text.right -= 1;
    std::string title = FSections->Strings(i);
    c->TextRect(text, text.left, (h - c->TextHeight(title)) / 2, title);
    x = right;
  }
  if (x < w) c->FillRect(Rect(x, 0, w, h));
}

int32_t THeader::EdgeAt(int32_t X) const {
  int32_t edge = 0;
  // The last section reaches the right edge: it has no edge of its own to drag.
  for (size_t i = 0; i + 1 < FWidths.size(); ++i) {
    edge += FWidths[i];
    if (X >= edge - EdgeReach && X <= edge + EdgeReach) return int32_t(i);
  }
  if (!FWidths.empty()) {
    edge += FWidths.back();
    // A last section stored short of the right edge is grabbed at its stored edge: with widths 50
    // and 50 in 250 pixels, X from 98 to 102 gives 1.
    if (edge < Width() - EdgeReach && X >= edge - EdgeReach && X <= edge + EdgeReach)
      return int32_t(FWidths.size() - 1);
  }
  return -1;
}

void THeader::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !FAllowResize) return;
  FDragSection = EdgeAt(X);
  if (FDragSection < 0) return;
  FDragStart = 0;
  // The new width is measured from here: with widths 50 and 60, dragging the second edge to X =
  // 130 gives 130 - 50 = 80.
  for (int32_t i = 0; i < FDragSection; ++i) FDragStart += FWidths[size_t(i)];
  SetMouseCapture(true);
}

void THeader::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (FDragSection < 0) return;
  int32_t width = std::max(X - FDragStart, 0);
  if (width == FWidths[size_t(FDragSection)]) return;
  FWidths[size_t(FDragSection)] = width;
  Invalidate();
  if (OnSizing) OnSizing(this, FDragSection, width);
}

void THeader::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (FDragSection < 0) return;
  int32_t section = FDragSection;
  // Cleared before the capture goes and OnSized runs, so that a mouse move handled meanwhile finds
  // no drag.
  FDragSection = -1;
  SetMouseCapture(false);
  FWidths[size_t(section)] = std::max(X - FDragStart, 0);
  Invalidate();
  if (OnSized) OnSized(this, section, FWidths[size_t(section)]);
}
