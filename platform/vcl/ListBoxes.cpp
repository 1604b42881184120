// The library's list box over the standard "LISTBOX" class.
#include "vcl/ListBoxes.h"

#include <algorithm>

#include "win/StdControls.h"

// Wraps the system list box around a string list that outlives the window. FItems holds the lines,
// and FillWindow copies them into the window when it is created or the list changes. The selection
// lives in the window while there is one and in FSavedIndex otherwise; DestroyWnd and CreateWnd
// hand it over. Owner drawing arrives in WndProc, which prepares FCanvas and passes each item to
// DrawItem.
MM_IMPLEMENT_CLASS(TCustomListBox)
MM_IMPLEMENT_CLASS(TListBox)

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks};
  FWidth = 121;
  FHeight = 97;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  FItems = new TStringList;
  FItems->OnChange = TNotifyEvent(this, &TCustomListBox::ItemsChanged);
  FCanvas = new TCanvas;
}

TCustomListBox::~TCustomListBox() {
  // The window goes first, while the items and the canvas that its messages use still exist.
  DestroyHandle();
  FCanvas->Free();
  FItems->Free();
}

void TCustomListBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  CreateSubClass(Params, "LISTBOX");
  // LBS_SORT is not added here: window indices must follow the order of FItems, since the two are
  // used interchangeably. LBS_NOINTEGRALHEIGHT keeps the system from trimming the height to whole
  // rows.
  Params.Style |= WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;
  if (FStyle == lbOwnerDrawFixed) Params.Style |= LBS_OWNERDRAWFIXED;
}

void TCustomListBox::CreateWnd() {
  TWinControl::CreateWnd();
  if (FStyle == lbOwnerDrawFixed) SendMessage(FHandle, LB_SETITEMHEIGHT, 0, FItemHeight);
  FillWindow();
  // Only possible after FillWindow, as an index can be selected only once its item exists.
  if (FSavedIndex >= 0) SendMessage(FHandle, LB_SETCURSEL, WPARAM(FSavedIndex), 0);
  FSavedIndex = -1;
}

void TCustomListBox::DestroyWnd() {
  // Asked before the window goes. With nothing selected the answer is LB_ERR, which is -1 and
  // matches the empty value of FSavedIndex.
  if (FHandle) FSavedIndex = int32_t(SendMessage(FHandle, LB_GETCURSEL, 0, 0));
  TWinControl::DestroyWnd();
}

void TCustomListBox::FillWindow() {
  if (!FHandle) return;
  // Painting is held back while the lines are replaced, so the list does not flicker; the
  // invalidation at the end repaints it once.
  SendMessage(FHandle, WM_SETREDRAW, FALSE, 0);
  SendMessage(FHandle, LB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    std::string text = FItems->Strings(i);
    SendMessage(FHandle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessage(FHandle, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TCustomListBox::ItemsChanged(TObject*) {
  if (!FHandle) return;
  // Read before FillWindow, whose reset drops the selection. It is restored by position, not by
  // text: with item 4 of 5 selected, deleting a line leaves 4 items and no selection.
  int32_t index = ItemIndex();
  FillWindow();
  if (index >= 0 && index < FItems->Count()) SendMessage(FHandle, LB_SETCURSEL, WPARAM(index), 0);
}

void TCustomListBox::SetStyle(TListBoxStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  // The owner-draw style is read by the list box when it is created, so a new window is needed.
  // Items and selection survive through CreateWnd and DestroyWnd.
  RecreateWnd();
}

void TCustomListBox::SetItemHeight(int32_t Value) {
  if (Value < 1 || FItemHeight == Value) return;
  FItemHeight = Value;
  if (FHandle && FStyle == lbOwnerDrawFixed) {
    SendMessage(FHandle, LB_SETITEMHEIGHT, 0, Value);
    InvalidateRect(FHandle, nullptr, TRUE);
  }
}

int32_t TCustomListBox::ItemIndex() {
  if (!FHandle) return FSavedIndex;
  return int32_t(SendMessage(FHandle, LB_GETCURSEL, 0, 0));
}

void TCustomListBox::SetItemIndex(int32_t Value) {
  if (!FHandle) {
    FSavedIndex = Value;
    return;
  }
  SendMessage(FHandle, LB_SETCURSEL, WPARAM(Value), 0);
}

TRect TCustomListBox::ItemRect(int32_t Index) {
  RECT r{};
  int32_t count = FItems->Count();
  if (Index >= 0 && Index < count) {
    SendMessage(Handle(), LB_GETITEMRECT, WPARAM(Index), reinterpret_cast<LPARAM>(&r));
  } else if (Index == count) {
    // Just below the last item, as the place where an item would be added.
    if (count > 0) {
      // The last item's box moved down by its own height: a last item at 32 to 48 gives 48 to 64.
      // An index outside 0 to count leaves the rectangle all zero.
      SendMessage(Handle(), LB_GETITEMRECT, WPARAM(count - 1), reinterpret_cast<LPARAM>(&r));
      int32_t h = r.bottom - r.top;
      r.top += h;
      r.bottom += h;
    } else {
      r = Rect(0, 0, ClientWidth(), FItemHeight);
    }
  }
  return r;
}

int32_t TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) {
  TRect client = ClientRect();
  if (Pos.x >= client.left && Pos.x < client.right && Pos.y >= client.top && Pos.y < client.bottom) {
    int32_t top = int32_t(SendMessage(Handle(), LB_GETTOPINDEX, 0, 0));
    // Starts at the first visible row and stops at the first one below the client area, so a long
    // list is not walked in full. The maximum covers an error result of -1.
    for (int32_t i = std::max(top, 0); i < FItems->Count(); ++i) {
      TRect r = ItemRect(i);
      if (r.top >= client.bottom) break;
      if (Pos.y >= r.top && Pos.y < r.bottom) return i;
    }
  }
  return Existing ? -1 : FItems->Count();
}

void TCustomListBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  if (OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  FCanvas->FillRect(Rect);
  if (Index >= 0 && Index < FItems->Count()) FCanvas->TextOut(Rect.left + 2, Rect.top, FItems->Strings(Index));
}

void TCustomListBox::WndProc(TMessage& M) {
  switch (M.Msg) {
    case CN_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(M.LParam);
      // A fixed-height list box is measured while its window is being created, so the height comes
      // from the field here; SetItemHeight sends later changes.
      item->itemHeight = UINT(FItemHeight);
      M.Result = TRUE;
      return;
    }
    case CN_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam);
      TOwnerDrawState state = OwnerDrawState(item->itemState);
      // The device context is lent for this message only, so the canvas lets go of it before
      // returning. Font and colours are set before DrawItem, so an OnDrawItem handler starts with
      // the selection colours in place.
      FCanvas->SetHandle(item->hDC);
      FCanvas->Font()->Assign(Font());
      FCanvas->Brush()->SetColor(Color());
      if (state.Contains(odSelected)) {
        FCanvas->Brush()->SetColor(clHighlight);
        FCanvas->Font()->SetColor(clHighlightText);
      }
      TRect r = item->rcItem;
      // The item number is -1 when an empty list box has the focus: there is no item to draw, only
      // background and focus frame.
      if (int32_t(item->itemID) >= 0)
        DrawItem(int32_t(item->itemID), r, state);
      else
        FCanvas->FillRect(r);
      // Drawn last, as painting the item would cover it.
      if (state.Contains(odFocused)) DrawFocusRect(item->hDC, &item->rcItem);
      FCanvas->SetHandle(nullptr);
      M.Result = TRUE;
      return;
    }
  }
  TWinControl::WndProc(M);
}
