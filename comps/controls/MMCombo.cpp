/*
 * Extends the platform combo box through its window messages and its window's life cycle.
 * DestroyWnd and CreateWnd form a pair: the first notes the selected item, the second finds it
 * again in the refilled list. Owner-drawn items arrive as CN_DRAWITEM and are painted on a
 * borrowed device context. The drop-down list is widened when it asks for its colours, since that
 * message carries its window handle.
 */
#include "controls/MMCombo.h"

#include "win/StdControls.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMComboBox, P) {
  P.Boolean("FocusRect", &TMMComboBox::FocusRect, &TMMComboBox::SetFocusRect).Default(1);
  P.Integer("FocusColor", &TMMComboBox::FocusColor, &TMMComboBox::SetFocusColor, "TColor").Default(clGray);
  P.Integer("SelectedColor", &TMMComboBox::SelectedColor, &TMMComboBox::SetSelectedColor, "TColor")
      .Default(clHighlight);
  P.Integer("SelectedFontColor", &TMMComboBox::SelectedFontColor, &TMMComboBox::SetSelectedFontColor, "TColor")
      .Default(clHighlightText);
  P.Integer("ListBoxWidth", &TMMComboBox::ListBoxWidth, &TMMComboBox::SetListBoxWidth).Default(-1);
}

TMMComboBox::TMMComboBox(TComponent* AOwner) : TComboBox(AOwner) {}

// For 0 the width is taken once: a later resize at run time doesn't change it, while one in the
// designer does (see WM_SIZE).
void TMMComboBox::SetListBoxWidth(int32_t Value) { FListBoxWidth = Value == 0 ? Width() : Value; }

void TMMComboBox::CreateParams(TCreateParams& Params) {
  TComboBox::CreateParams(Params);
  // The field shows the chosen item, never the control's name.
  Params.Caption.clear();
  Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TMMComboBox::DestroyWnd() {
  // The selection lives in the window, so it must be read before the inherited call destroys it.
  // With nothing selected the index is -1 and CreateWnd restores nothing.
  if (HandleAllocated()) {
    FSavedItemIndex = ItemIndex();
    if (FSavedItemIndex >= 0 && FSavedItemIndex < Items()->Count()) {
      FSavedItemText = Items()->Strings(FSavedItemIndex);
      FSavedItemObject = Items()->Objects(FSavedItemIndex);
    }
  }
  TComboBox::DestroyWnd();
}

void TMMComboBox::CreateWnd() {
  // The inherited call comes first, because the items must be back before the search below.
  TComboBox::CreateWnd();
  FListHandle = nullptr;
  if (FSavedItemIndex < 0) return;
  // A sorted list may have moved the item: follow it, not its old place.
  int32_t Index = FSavedItemIndex;
  TStrings* L = Items();
  // Text and object must both match, which tells items with equal text but different objects
  // apart. Example: an item saved at 2 that sorting moved to 1 fails the test at 2 and is found by
  // the loop. Among identical items the saved place wins, then the first match.
  const auto Same = [&](int32_t I) {
    return I >= 0 && I < L->Count() && L->Strings(I) == FSavedItemText && L->Objects(I) == FSavedItemObject;
  };
  if (!Same(Index))
    for (int32_t I = 0; I < L->Count(); ++I)
      if (Same(I)) {
        Index = I;
        break;
      }
  SetItemIndex(Index);
  // Forgotten once used, so a later CreateWnd can't bring back an old choice.
  FSavedItemIndex = -1;
  FSavedItemText.clear();
  FSavedItemObject = nullptr;
}

void TMMComboBox::WidenList(HWND List) {
  if (List != FListHandle) FListHandle = List;
  // A width equal to the control's needs no move.
  if (FListBoxWidth <= 0 || FListBoxWidth == Width() || !IsWindow(List)) return;
  RECT R;
  GetWindowRect(List, &R);
  // Position and height stay. The comparison also ends the cycle in which the move repaints the
  // list and the repaint asks for colours again.
  if (R.right - R.left != FListBoxWidth) MoveWindow(List, R.left, R.top, FListBoxWidth, R.bottom - R.top, TRUE);
}

void TMMComboBox::DrawOwnerItem(const DRAWITEMSTRUCT& Item) {
  TCanvas* C = Canvas();
  const TOwnerDrawState State = OwnerDrawState(Item.itemState);
  // Windows passes item -1 for an empty combo box; the cast makes it negative, and just the
  // background is filled.
  const int32_t Index = int32_t(Item.itemID);
  // The canvas borrows the message's DC, so font and brush are set after this and the DC is let go
  // at the end; it is valid only during the message.
  C->SetHandle(Item.hDC);
  C->Font()->Assign(Font());
  C->Brush()->SetColor(Color());
  C->Brush()->SetStyle(bsSolid);
  const TRect R = Item.rcItem;
  if (Index >= 0 && State.Contains(odSelected)) {
    C->Font()->SetColor(FSelectedFontColor);
    C->Brush()->SetColor(FSelectedColor);
  }
  if (Index < 0)
    C->FillRect(R);
  else
    DrawItem(Index, R, State);
  if (FFocusRect && State.Contains(odFocused)) {
    C->Pen()->SetColor(FFocusColor);
    C->Pen()->SetStyle(psDot);
    // A clear brush leaves the item's text visible inside the frame.
    C->Brush()->SetStyle(bsClear);
    C->Rectangle(R);
  }
  C->SetHandle(nullptr);
}

void TMMComboBox::WndProc(TMessage& M) {
  switch (M.Msg) {
    case CN_COMMAND:
      // The next drop-down is widened again.
      if (HIWORD(M.WParam) == CBN_CLOSEUP) FListHandle = nullptr;
      break;
    case CN_DRAWITEM:
      DrawOwnerItem(*reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam));
      M.Result = TRUE;
      return;
  }
  // The inherited handler runs first so that its result, the list's background brush, is in place;
  // widening doesn't touch it.
  TComboBox::WndProc(M);
  switch (M.Msg) {
    case WM_CTLCOLORLISTBOX: WidenList(reinterpret_cast<HWND>(M.LParam)); break;
    case WM_SIZE:
      // In the designer the list width follows the control. During loading it doesn't, or the
      // stored ListBoxWidth could be overwritten.
      if (ComponentState().Contains(csDesigning) && !ComponentState().Contains(csLoading)) FListBoxWidth = Width();
      break;
  }
}
