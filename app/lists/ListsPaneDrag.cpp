// Dragging lines between the window's lists: the drag's start and end, acceptance and
// the cursor while over a list, the drop marker, the drop, and the drag timer that
// scrolls a list the pointer left near its edge.
#include <algorithm>

#include "controls/MMGroups.h"
#include "controls/MMLstBox.h"
#include "core/MMWndUtl.h"
#include "lists/ListsPane.h"
#include "skins/Skins.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

TDragPart TListsPane::PartOf(TObject* Control, int32_t X, int32_t Y) const {
  if (const int32_t Tree = TreeIndexOf(Control); Tree >= 0) return TreePart(Tree, X, Y);
  TDragPart P;
  for (int32_t I = 0; I < 4; ++I)
    if (Control && Control == FBoxes[size_t(I)]) {
      P.Kind = TDragPart::dpList;
      P.ListIndex = I;
    }
  return P;
}

// The list box or tree of a list index.
TControl* TListsPane::DragControl(int32_t ListIndex) const {
  return ListIndex >= liGroupList ? static_cast<TControl*>(Tree(ListIndex)) : Box(ListIndex);
}

void TListsPane::SetSourceCursor(int32_t Cursor) {
  if (Cursor == crDragKeep) return;
  if (TControl* C = DragControl(FDragSource)) C->SetDragCursor(TCursor(Cursor));
}

// The marker stands left of the list at its row's top edge, 6 pixels wide and 7 high: a
// bar through its middle rows ending in a point, crossed by two strokes. It is drawn
// inverted on the window's overlay, so drawing it again takes it away; the strokes leave
// out the bar's rows, so that no pixel is inverted twice.
void TListsPane::XorDropMarker() {
  TMMListBox* B = Box(FMarkerList);
  if (!B || FMarkerRow < 0 || !B->HandleAllocated()) return;
  const int32_t X = -5, Y = FMarkerRow * std::max(1, B->ItemHeight()) - 4;
  TPen Pen;
  Pen.SetColor(ListDragPointer);
  auto Line = [&](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    DrawXorLine(B, TPoint{X1, Y1}, TPoint{X2, Y2}, &Pen, R2_XORPEN);
  };
  for (int32_t Row = Y + 2; Row <= Y + 4; ++Row) Line(X, Row, X + 5, Row);
  Line(X + 5, Y + 3, X + 6, Y + 3);
  for (int32_t Stroke : {X + 2, X + 3}) {
    Line(Stroke, Y, Stroke, Y + 2);
    Line(Stroke, Y + 5, Stroke, Y + 7);
  }
}

void TListsPane::ShowDropMarker(int32_t List, int32_t Row) {
  if (List == FMarkerList && Row == FMarkerRow) return;
  XorDropMarker();
  FMarkerList = List;
  FMarkerRow = Row;
  XorDropMarker();
}

void TListsPane::BindListBox(TMMListBox* Box) {
  Box->OnMouseUp = TMouseEvent(this, &TListsPane::ListMouseUp);
  Box->OnMouseDown = TMouseEvent(this, &TListsPane::ListMouseDown);
  Box->OnStartDrag = TStartDragEvent(this, &TListsPane::ListStartDrag);
  Box->OnDragOver = TDragOverEvent(this, &TListsPane::ListDragOver);
  Box->OnDragDrop = TDragDropEvent(this, &TListsPane::ListDragDrop);
  Box->OnEndDrag = TEndDragEvent(this, &TListsPane::ListEndDrag);
}

void TListsPane::ListMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TMMListBox*>(Sender);
  // A press on an entry drags once the mouse moves on with the button held.
  if (Button == mbLeft && B && B->ItemAtPos(TPoint{X, Y}, true) >= 0) B->BeginDrag(false);
}

void TListsPane::ListStartDrag(TObject* Sender, TDragObject*&) {
  FDragSource = PartOf(Sender).ListIndex;
  FDragLeft = -1;
  FLists->ListBoxStartDrag();
  FDragTimer->SetEnabled(true);
}

void TListsPane::ListDragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  const TDragPart From = PartOf(Source), To = PartOf(Sender, X, Y);
  Accept = FLists->AcceptDrag(From, To);
  // Over a tree the node under the pointer is the target: it shows highlighted.
  if (TMMGroupList* T = Tree(To.ListIndex))
    T->SetHighLightIndex(Accept && State != dsDragLeave && To.OverNode ? To.Item : -1);
  if (State == dsDragLeave) {
    FLists->DragLeft(To);
    FDragLeft = To.ListIndex;
    ShowDropMarker(-1, -1);
    return;
  }
  if (State == dsDragEnter || To.Kind == TDragPart::dpTree) {
    FDragLeft = -1;
    SetSourceCursor(FLists->DragEntered(From, To));
  }
  TListControl* L = Control(To.ListIndex);
  if (Accept && L)
    ShowDropMarker(To.ListIndex, TMainLists::DropMarkerRow(L, Y));
  else
    ShowDropMarker(-1, -1);
}

void TListsPane::ListDragDrop(TObject* Sender, TObject* Source, int32_t X, int32_t Y) {
  ShowDropMarker(-1, -1);
  if (TMMGroupList* T = Tree(TreeIndexOf(Sender))) T->SetHighLightIndex(-1);
  FLists->ListBoxDragDrop(PartOf(Source), PartOf(Sender, X, Y), X, Y);
}

void TListsPane::ListEndDrag(TObject*, TObject*, int32_t, int32_t) {
  ShowDropMarker(-1, -1);
  FDragTimer->SetEnabled(false);
  FLists->ListBoxEndDrag();
  if (TControl* C = DragControl(FDragSource)) C->SetDragCursor(crDrag);
  for (TMMGroupList* T : FTrees) T->SetHighLightIndex(-1);
  FDragSource = FDragLeft = -1;
}

void TListsPane::DragTimerTimer(TObject*) {
  const TDragPart From = PartOf(DragControl(FDragSource));
  // The pointer in the client coordinates of the list it left.
  TPoint P{-1, -1};
  if (TMMListBox* Left = Box(FDragLeft)) {
    POINT Pointer{0, 0};
    GetCursorPos(&Pointer);
    P = Left->ScreenToClient(TPoint{Pointer.x, Pointer.y});
  }
  SetSourceCursor(FLists->DragTimerExpired(From, P.x, P.y, Screen->PixelsPerInch()));
}
