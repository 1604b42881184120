/*
 * Implements a list box whose strings are kept in a string list of its own, while the window is
 * told of additions and removals by message. TMMListBoxStrings changes its list first and then
 * informs the window, or sends just the new count after a bulk load. TMMListBox makes the window,
 * saves strings, top row and selection when it is destroyed and restores them when it is made
 * again. Its WndProc turns window messages into drawing, dragging and events. The highlighted rows
 * and their font colours are shared between threads under FStateLock.
 */
#include "MMLstBox.h"

#include <algorithm>
#include <vector>

#include "Farrowin.h"
#include "MMMouse.h"
#include "win/ShellApi.h"
#include "win/SysInfo.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS(TMMListBoxStrings)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMListBox, P) {
  using L = TMMListBox;
  P.Boolean("TabStop", &L::TabStop, &L::SetTabStop).Default(1);
  P.Enum("Align", &L::Align, &L::SetAlign, {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}, "TAlign")
      .Default(alNone);
  // A colour, font, frame or hint setting taken from the parent is not stored: reading it
  // back would cut the tie to the parent.
  P.Integer("Color", &L::Color, &L::SetColor, "TColor").Default(clWindow).Stored([](L* C) {
    return !C->ParentColor();
  });
  P.Boolean("Ctl3D", &L::Ctl3D, &L::SetCtl3D).Default(1).Stored([](L* C) { return !C->ParentCtl3D(); });
  P.Integer("DragCursor", &L::DragCursor, &L::SetDragCursor, "TCursor").Default(crDrag);
  P.Enum("DragMode", &L::DragMode, &L::SetDragMode, {"dmManual", "dmAutomatic"}, "TDragMode").Default(dmManual);
  P.Boolean("Enabled", &L::Enabled, &L::SetEnabled).Default(1);
  P.Object("Font", &L::Font, &L::SetFont).Stored([](L* C) { return !C->ParentFont(); });
  P.Enum("ImeMode", &L::ImeMode, &L::SetImeMode,
         {"imDisable", "imClose", "imOpen", "imDontCare", "imSAlpha", "imAlpha", "imHira", "imSKata", "imKata",
          "imChinese", "imSHanguel", "imHanguel"},
         "TImeMode")
      .Default(imDontCare);
  P.String("ImeName", &L::ImeName, &L::SetImeName);
  P.Boolean("ParentColor", &L::ParentColor, &L::SetParentColor).Default(0);
  P.Boolean("ParentCtl3D", &L::ParentCtl3D, &L::SetParentCtl3D).Default(1);
  P.Boolean("ParentFont", &L::ParentFont, &L::SetParentFont).Default(1);
  P.Boolean("ParentShowHint", &L::ParentShowHint, &L::SetParentShowHint).Default(1);
  P.Object("PopupMenu", &L::PopupMenu, &L::SetPopupMenu);
  P.Boolean("ShowHint", &L::ShowHint, &L::SetShowHint).Stored([](L* C) { return !C->ParentShowHint(); });
  P.Integer("TabOrder", &L::TabOrder, &L::SetTabOrder).Default(-1);
  P.Boolean("Visible", &L::Visible, &L::SetVisible).Default(1);
  P.Integer("Left", &L::Left, &L::SetLeft);
  P.Integer("Top", &L::Top, &L::SetTop);
  P.Integer("Width", &L::Width, &L::SetWidth);
  P.Integer("Height", &L::Height, &L::SetHeight);
  P.Integer("Tag2", &L::Tag2, &L::SetTag2).Default(0);
  P.Enum("BorderStyle", &L::BorderStyle, &L::SetBorderStyle, {"bsNone", "bsSingle"}, "TBorderStyle").Default(bsSingle);
  P.Integer("Columns", &L::Columns, &L::SetColumns).Default(0);
  P.Boolean("ExtendedSelect", &L::ExtendedSelect, &L::SetExtendedSelect).Default(1);
  P.Boolean("IntegralHeight", &L::IntegralHeight, &L::SetIntegralHeight).Default(0);
  P.Integer("ItemHeight", &L::ItemHeight, &L::SetItemHeight).Default(16);
  P.Boolean("MultiSelect", &L::MultiSelect, &L::SetMultiSelect).Default(0);
  P.Boolean("Sorted", &L::Sorted, &L::SetSorted).Default(0);
  P.Enum("Style", &L::Style, &L::SetStyle, {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable"}, "TListBoxStyle")
      .Default(lbStandard);
  P.Integer("TabWidth", &L::TabWidth, &L::SetTabWidth).Default(0);
  P.Enum("ScrollBars", &L::ScrollBars, &L::SetScrollBars, {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"},
         "TScrollStyle")
      .Default(ssBoth);
  P.Boolean("FocusRect", &L::FocusRect, &L::SetFocusRect).Default(1);
  P.Integer("FocusColor", &L::FocusColor, &L::SetFocusColor, "TColor").Default(clGray);
  P.Integer("SelectedColor", &L::SelectedColor, &L::SetSelectedColor, "TColor").Default(clHighlight);
  P.Integer("SelectedFontColor", &L::SelectedFontColor, &L::SetSelectedFontColor, "TColor").Default(clHighlightText);
  P.Integer("DisabledColor", &L::DisabledColor, &L::SetDisabledColor, "TColor").Default(clGray);
  P.Integer("HighLightFontColor", &L::HighLightFontColor, &L::SetHighLightFontColor, "TColor").Default(clHighlightText);
  P.Integer("HighLight2FontColor", &L::HighLight2FontColor, &L::SetHighLight2FontColor, "TColor")
      .Default(clHighlightText);
  P.Integer("HighLight3FontColor", &L::HighLight3FontColor, &L::SetHighLight3FontColor, "TColor")
      .Default(clHighlightText);
  P.Boolean("DragAccept", &L::DragAccept, &L::SetDragAccept).Default(0);
}

namespace {

// The library's classes take every list-box message also at its number + 2048.
constexpr int32_t LibraryMessageBase = 2048;

// Windows 4 and later draw the sunken client edge themselves.
bool NewStyleControls() { return (GetVersion() & 0xFF) >= 4; }

// The casts to int16_t keep the sign: a point left of or above the window has negative
// coordinates, and a low word of 0xFFFB means -5, not 65531.
TPoint ListPointOf(LPARAM L) { return TPoint{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))}; }

[[noreturn]] void IndexError(int32_t Index) {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

// ---------------------------------------------------------------------------------
// TMMListBoxStrings

namespace {

// The list box's window, when it has one: the strings are kept here meanwhile, and the
// window made later hears their count.
HWND WindowOf(TMMListBox* ListBox) { return ListBox && ListBox->HandleAllocated() ? ListBox->Handle() : nullptr; }

}  // namespace

// Both list-box failures, LB_ERR and LB_ERRSPACE, are negative. The string is already in the list
// when this throws. During an update the refresh is left to SetUpdateState, which does it once at
// the end.
void TMMListBoxStrings::Inserted(LRESULT Result) {
  if (Result < 0) throw EOutOfResources("Unable to insert a line");
  if (!FUpdating) FListBox->Refresh();
}

// The list takes the string first, so it is complete if the window asks for a row to be drawn
// while it handles the message. In a bulk load the window is not told here; the count follows
// later.
int32_t TMMListBoxStrings::AddObject(const std::string& S, TObject* AObject) {
  int32_t Result = TStringList::AddObject(S, AObject);
  HWND wnd = WindowOf(FListBox);
  if (!FBulk && wnd)
    Inserted(SendMessage(wnd, LB_ADDSTRING + FListBox->MessageBase(), 0, reinterpret_cast<LPARAM>(S.c_str())));
  return Result;
}

void TMMListBoxStrings::Insert(int32_t Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TMMListBoxStrings::InsertObject(int32_t Index, const std::string& S, TObject* AObject) {
  TStringList::InsertObject(Index, S, AObject);
  HWND wnd = WindowOf(FListBox);
  if (!FBulk && wnd)
    Inserted(SendMessage(wnd, LB_INSERTSTRING + FListBox->MessageBase(), WPARAM(Index),
                         reinterpret_cast<LPARAM>(S.c_str())));
}

void TMMListBoxStrings::Delete(int32_t Index) {
  TStringList::Delete(Index);
  // Without a window, or in a bulk load, only the list changes; a later SendCount brings the
  // window into line.
  if (FBulk || !WindowOf(FListBox)) return;
  FListBox->DeleteString(Index);
  FListBox->Invalidate();
}

void TMMListBoxStrings::Clear() {
  TStringList::Clear();
  // No real count equals -1, so the end of a bulk update sends the count even if the list is
  // filled to its old size. With 5 strings cleared and 5 loaded, comparing 5 with 5 would send
  // nothing and leave the window empty.
  FOldCount = -1;
  if (WindowOf(FListBox)) FListBox->ResetContent();
}

// The selected row is read before the list changes and set again afterwards, so replacing a string
// leaves the selection where it was. Both steps are skipped without a window or in a bulk load.
void TMMListBoxStrings::Put(int32_t Index, const std::string& S) {
  HWND wnd = FBulk ? nullptr : WindowOf(FListBox);
  int32_t index = wnd ? FListBox->ItemIndex() : -1;
  TStringList::Put(Index, S);
  if (!wnd) return;
  FListBox->SetItemIndex(index);
  if (!FUpdating) FListBox->Invalidate();
}

void TMMListBoxStrings::PutObject(int32_t Index, TObject* AObject) {
  HWND wnd = FBulk ? nullptr : WindowOf(FListBox);
  int32_t index = wnd ? FListBox->ItemIndex() : -1;
  TStringList::PutObject(Index, AObject);
  if (!wnd) return;
  FListBox->SetItemIndex(index);
  if (!FUpdating) FListBox->Invalidate();
}

void TMMListBoxStrings::AddStrings(TStrings* Strings) {
  if (!Strings) return;
  SetCapacity(Count() + Strings->Count());
  // Set before the strings are added, so that AddObject sends no message for each of them. It
  // stays set until SetUpdateState ends the update and sends the count once.
  FBulk = true;
  TStringList::AddStrings(Strings);
}

// Brings the window into line with the list at one stroke. It is also used outside bulk loads:
// after a window is made, and before a selection is set in the middle of an update.
void TMMListBoxStrings::SendCount() {
  HWND wnd = WindowOf(FListBox);
  if (!wnd) return;
  const int32_t base = FListBox->MessageBase();
  if (SendMessage(wnd, LB_SETCOUNT + base, WPARAM(Count()), 0) != LB_ERR) return;
  // A window that keeps its own items (the standard style, the sorted style) takes no
  // count: it hears every string, or it would show none of them.
  SendMessage(wnd, LB_RESETCONTENT + base, 0, 0);
  for (int32_t i = 0; i < Count(); ++i)
    SendMessage(wnd, LB_ADDSTRING + base, 0, reinterpret_cast<LPARAM>(Strings(i).c_str()));
}

// Brackets a run of changes. At the start the count is noted and the window's redrawing is
// switched off. At the end the count is sent while redrawing is still off, and only then is the
// window switched on and refreshed, so the steps between are not seen.
void TMMListBoxStrings::SetUpdateState(bool Updating) {
  HWND wnd = WindowOf(FListBox);
  FUpdating = Updating;
  if (Updating) {
    FOldCount = Count();
    if (wnd) SendMessage(wnd, WM_SETREDRAW, FALSE, 0);
    TStringList::SetUpdateState(true);
    return;
  }
  TStringList::SetUpdateState(false);
  if (FBulk) {
    // The rows hold no text of their own in a window that takes a count, so an unchanged count
    // needs no message; the refresh below draws the new strings.
    if (Count() != FOldCount) SendCount();
    FBulk = false;
  }
  if (!wnd) return;
  SendMessage(wnd, WM_SETREDRAW, TRUE, 0);
  FListBox->Refresh();
}

// ---------------------------------------------------------------------------------
// TMMListBox

TMMListBox::TMMListBox(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks};
  if (!NewStyleControls()) FControlStyle.Include(csFramed);
  FWidth = 121;
  FHeight = 97;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  FItems = new TMMListBoxStrings(this);
  FItems->OnChange = TNotifyEvent(this, &TMMListBox::StringsChange);
  FItems->OnChanging = TNotifyEvent(this, &TMMListBox::StringsChanging);
  FCanvas = new TControlCanvas;
  FCanvas->SetControl(this);
  FBrush = new TBrush;
  FSelectedItems = new TList;
}

// The window is destroyed here and not left to the base class: in the base destructor this class's
// DestroyWnd would no longer be called.
TMMListBox::~TMMListBox() {
  // The window's end saves the items; they must still be there.
  DestroyHandle();
  FCanvas->Free();
  FItems->Free();
  if (FSaveItems) FSaveItems->Free();
  FSelectedItems->Free();
  FBrush->Free();
}

void TMMListBox::StringsChange(TObject*) {
  if (OnChange) OnChange(this);
}

void TMMListBox::StringsChanging(TObject*) {
  if (OnChanging) OnChanging(this);
}

// LB_ERR is -1, so ItemIndex then reads as no selection, while Selected turns it into an index
// exception.
LRESULT TMMListBox::Send(UINT Msg, WPARAM W, LPARAM L) {
  // Without a parent no window can be made: the list answers as an empty one.
  if (!HandleAllocated() && !Parent()) return LB_ERR;
  return SendMessage(Handle(), Msg, W, L);
}

// Chooses the window class and the matching message numbers together. With the library's class
// LB_ADDSTRING goes out as 384 + 2048 = 2432, with the system's as 384. The styles set here are
// fixed for the life of the window, so changing most of them means making it again.
void TMMListBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  FMessageBase = ControlsDllLoaded() ? LibraryMessageBase : 0;
  CreateSubClass(Params, FMessageBase ? "MMLISTBOX" : "LISTBOX");
  static const DWORD styles[] = {0, LBS_OWNERDRAWFIXED, LBS_OWNERDRAWVARIABLE};
  static const DWORD scrollBars[] = {0, WS_HSCROLL, WS_VSCROLL, WS_HSCROLL | WS_VSCROLL};
  // The two tables are indexed by the enum values, so their order must follow TListBoxStyle and
  // TScrollStyle: value 3 of the scroll bars means both.
  Params.Style |= LBS_NOTIFY | LBS_NODATA | styles[FStyle] | scrollBars[FScrollBars];
  if (FSorted) Params.Style |= LBS_SORT;
  if (FMultiSelect) Params.Style |= FExtendedSelect ? LBS_EXTENDEDSEL : LBS_MULTIPLESEL;
  if (!FIntegralHeight) Params.Style |= LBS_NOINTEGRALHEIGHT;
  if (FColumns > 0) Params.Style |= LBS_MULTICOLUMN;
  if (FBorderStyle == bsSingle) Params.Style |= WS_BORDER;
  if (FTabWidth > 0) Params.Style |= LBS_USETABSTOPS;
  // The sunken edge takes the place of the plain border; with both styles the list would get two
  // frames.
  if (NewStyleControls() && FCtl3D && FBorderStyle == bsSingle) {
    Params.Style &= ~DWORD(WS_BORDER);
    Params.ExStyle |= WS_EX_CLIENTEDGE;
  }
  Params.WindowClass.style &= ~UINT(CS_HREDRAW | CS_VREDRAW);
}

void TMMListBox::CreateWnd() {
  // Read before the window is made, because the size messages during its creation may already
  // change FWidth and FHeight.
  const int32_t w = FWidth, h = FHeight;
  TWinControl::CreateWnd();
  // The class may have chosen another size (integral height): the control's holds.
  SetWindowPos(FHandle, nullptr, FLeft, FTop, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  if (FTabWidth != 0) {
    // A single value sets evenly spaced stops: a width of 20 gives stops at 20, 40, 60 and so on,
    // in dialog units.
    int32_t tab = FTabWidth;
    SendMessage(FHandle, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tab));
  }
  SetColumnWidth();
  if (FSaveItems) {
    // Taken out of the field before it is used: if the window were destroyed during the restore,
    // DestroyWnd would save into a new list and not into the one being read.
    TStringList* saved = FSaveItems;
    FSaveItems = nullptr;
    FItems->Assign(saved);
    // Inside an update of the strings the window would hear of them only at its end.
    if (FItems->Updating()) FItems->SendCount();
    // Top row and selection come after the strings, since an empty window has no rows for them to
    // refer to.
    SetTopIndex(FSaveTopIndex);
    SetItemIndex(FSaveItemIndex);
    saved->Free();
  } else if (FItems->Count() > 0) {
    // Strings given before there was a window.
    FItems->SendCount();
  }
  if (FDragAccept && !ComponentState().Contains(csDesigning)) DragAcceptFiles(FHandle, TRUE);
}

// The top row and the selection are known only to the window, so they are asked for before the
// base class destroys it. An empty list saves nothing.
void TMMListBox::DestroyWnd() {
  if (FHandle && FItems->Count() > 0) {
    if (!FSaveItems) FSaveItems = new TStringList;
    FSaveItems->Assign(FItems);
    FSaveTopIndex = TopIndex();
    FSaveItemIndex = ItemIndex();
  }
  FCanvas->FreeHandle();
  TWinControl::DestroyWnd();
}

void TMMListBox::SetColumnWidth() {
  // This is the width less 2, shared among the columns and rounded up: 121 pixels in 3 columns
  // give (121 + 3 - 3) / 3 = 40.
  if (FColumns > 0 && FWidth > 0 && FHandle)
    SendMessage(FHandle, LB_SETCOLUMNWIDTH, WPARAM((FWidth + FColumns - 3) / FColumns), 0);
}

int32_t TMMListBox::ItemIndex() { return int32_t(Send(LB_GETCURSEL + FMessageBase, 0, 0)); }

// In a multi-select list LB_GETCURSEL reports the row with the focus, so moving there takes three
// steps: clear the whole selection, move the focus, select the row.
void TMMListBox::SetItemIndex(int32_t Value) {
  if (ItemIndex() == Value) return;
  if (!FMultiSelect) {
    Send(LB_SETCURSEL + FMessageBase, WPARAM(Value), 0);
    return;
  }
  // For LB_SETSEL an index of -1 means every row, so this one call deselects them all.
  SetSelected(-1, false);
  Send(LB_SETCARETINDEX + FMessageBase, WPARAM(Value), 0);
  // -1 clears the selection; as an index for the selection it would select every item.
  if (Value >= 0) SetSelected(Value, true);
}

int32_t TMMListBox::SelCount() { return int32_t(Send(LB_GETSELCOUNT + FMessageBase, 0, 0)); }

bool TMMListBox::Selected(int32_t Index) {
  LRESULT r = Send(LB_GETSEL + FMessageBase, WPARAM(Index), 0);
  if (r == LB_ERR) IndexError(Index);
  return r != 0;
}

// A single-select list has only its current row, so the call goes to SetItemIndex. That method
// calls back here only in multi-select mode, so the two do not go round in a circle.
void TMMListBox::SetSelected(int32_t Index, bool Value) {
  if (!FMultiSelect) {
    SetItemIndex(Value ? Index : -1);
    return;
  }
  // During an update the window may not know the newest items yet.
  if (FItems->Updating()) FItems->SendCount();
  if (Send(LB_SETSEL + FMessageBase, Value ? TRUE : FALSE, LPARAM(Index)) == LB_ERR) IndexError(Index);
}

int32_t TMMListBox::TopIndex() { return int32_t(Send(LB_GETTOPINDEX + FMessageBase, 0, 0)); }

void TMMListBox::SetTopIndex(int32_t Value) {
  if (TopIndex() == Value) return;
  Send(LB_SETTOPINDEX + FMessageBase, WPARAM(Value), 0);
  Invalidate();
}

// The list holds row numbers stored as pointers, not objects. It belongs to the control and is
// emptied and filled again by each call, so a caller must not free it and must copy what it wants
// to keep.
TList* TMMListBox::SelectedItems() {
  FSelectedItems->Clear();
  if (FMultiSelect) {
    int32_t n = SelCount();
    if (n > 0) {
      std::vector<int32_t> items(static_cast<size_t>(n));
      int32_t got = int32_t(Send(LB_GETSELITEMS + FMessageBase, WPARAM(n), reinterpret_cast<LPARAM>(items.data())));
      // LB_ERR would come back as -1; the clamp turns it into no rows and keeps the index within
      // the vector.
      for (int32_t i = 0; i < std::clamp(got, 0, n); ++i)
        FSelectedItems->Add(reinterpret_cast<void*>(intptr_t(items[size_t(i)])));
    }
  } else if (FItems->Count() > 0) {
    int32_t index = ItemIndex();
    if (index >= 0) FSelectedItems->Add(reinterpret_cast<void*>(intptr_t(index)));
  }
  return FSelectedItems;
}

// Looks through the rows from the first visible one. A point outside the client area gives -1. A
// point on empty space gives -1 when Existing is set, otherwise the count, which is the place for
// an item appended there: 5 in a list of 5.
int32_t TMMListBox::ItemAtPos(TPoint Pos, bool Existing) {
  if (!HandleAllocated()) return -1;
  RECT client;
  GetClientRect(FHandle, &client);
  if (!PtInRect(&client, Pos)) return -1;
  const int32_t count = FItems->Count();
  for (int32_t i = std::max(0, TopIndex()); i < count; ++i) {
    RECT r{};
    if (SendMessage(FHandle, LB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r)) == LB_ERR) break;
    if (PtInRect(&r, Pos)) return i;
    // The rest lie further down or further right.
    if (r.top >= client.bottom || r.left >= client.right) break;
  }
  return Existing ? -1 : count;
}

// An index equal to the count gives the place just below the last row: if that row runs from 48 to
// 64, the result runs from 64 to 80. An index beyond that gives an empty rectangle.
TRect TMMListBox::ItemRect(int32_t Index) {
  const int32_t count = FItems->Count();
  RECT r{0, 0, 0, 0};
  if (Index == 0 || Index < count) {
    Send(LB_GETITEMRECT, WPARAM(Index), reinterpret_cast<LPARAM>(&r));
  } else if (Index == count) {
    Send(LB_GETITEMRECT, WPARAM(count - 1), reinterpret_cast<LPARAM>(&r));
    OffsetRect(&r, 0, r.bottom - r.top);
  }
  return r;
}

int32_t TMMListBox::ItemHeight() {
  // In the standard style the window sets the row height itself, so the first row is measured.
  // FItemHeight answers for the other styles, and when there is no window or no row to measure.
  if (HandleAllocated() && FStyle == lbStandard) {
    RECT r{};
    if (SendMessage(FHandle, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)) != LB_ERR) return r.bottom - r.top;
  }
  return FItemHeight;
}

void TMMListBox::SetItemHeight(int32_t Value) {
  if (Value <= 0) return;
  SetRecreating(FItemHeight, Value);
}

void TMMListBox::SetColumns(int32_t Value) {
  if (FColumns == Value) return;
  // From one number of columns to another only the width changes. Going to or from 0 switches
  // LBS_MULTICOLUMN, which a window takes only when it is made.
  if (FColumns != 0 && Value != 0) {
    FColumns = Value;
    SetColumnWidth();
    return;
  }
  FColumns = Value;
  RecreateWnd();
}

void TMMListBox::SetTabWidth(int32_t Value) { SetRecreating(FTabWidth, std::max(0, Value)); }

void TMMListBox::SetCtl3D(bool Value) {
  if (FCtl3D == Value) return;
  FCtl3D = Value;
  FParentCtl3D = false;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TMMListBox::SetFocusRect(bool Value) {
  if (FFocusRect == Value) return;
  FFocusRect = Value;
  Invalidate();
}

// DrawItemMessage uses the entries by position: 0 for the focus frame, 1 and 2 for background and
// font of a selected row, 3 for the background of a disabled list. An index outside the list gives
// clNone.
TColor TMMListBox::Colors(int32_t Index) const {
  return Index >= 0 && Index < int32_t(FColors.size()) ? FColors[size_t(Index)] : clNone;
}

void TMMListBox::SetColors(int32_t Index, TColor Value) {
  if (Index >= 0 && Index < int32_t(FColors.size())) {
    if (FColors[size_t(Index)] == Value) return;
    FColors[size_t(Index)] = Value;
  }
  Invalidate();
}

TColor TMMListBox::HighLightFontColors(int32_t Index) const {
  std::lock_guard<std::recursive_mutex> guard(FStateLock);
  return Index >= 0 && Index < 3 ? FHighLightFontColors[size_t(Index)] : clNone;
}

void TMMListBox::SetHighLightFontColors(int32_t Index, TColor Value) {
  if (Index < 0 || Index >= 3) return;
  int32_t item;
  {
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    if (FHighLightFontColors[size_t(Index)] == Value) return;
    FHighLightFontColors[size_t(Index)] = Value;
    item = FHighLight[size_t(Index)];
  }
  // Called after the lock is released. From another thread ItemRect waits for the window's thread,
  // and that thread may itself be waiting for FStateLock in DrawItemMessage; with the lock still
  // held neither would go on.
  RepaintItem(item);
}

int32_t TMMListBox::HighLightIndex(int32_t Which) const {
  std::lock_guard<std::recursive_mutex> guard(FStateLock);
  return Which >= 0 && Which < 3 ? FHighLight[size_t(Which)] : -1;
}

// Moves one of the three marks, with -1 meaning no row. Both row numbers are at hand when the lock
// is released, so the repaints run without it, as in SetHighLightFontColors.
void TMMListBox::SetHighLightIndex(int32_t Which, int32_t Index) {
  if (Which < 0 || Which >= 3) return;
  int32_t old;
  {
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    old = FHighLight[size_t(Which)];
    if (old == Index) return;
    FHighLight[size_t(Which)] = Index;
  }
  // The old row is painted after the change: painted at once, it would keep the mark.
  RepaintItem(old);
  RepaintItem(Index);
}

void TMMListBox::RepaintItem(int32_t Index) {
  if (Index < 0 || !HandleAllocated()) return;
  RECT r = ItemRect(Index);
  HWND wnd = FHandle;
  if (GetWindowThreadProcessId(wnd, nullptr) != GetCurrentThreadId()) {
    // Painted when the window's thread gets to it.
    InvalidateRect(wnd, &r, FALSE);
    return;
  }
  // Only this row: the paint handler leaves the rest of the window as it is.
  FHighLightRepaint = true;
  InvalidateRect(wnd, &r, FALSE);
  UpdateWindow(wnd);
  FHighLightRepaint = false;
}

void TMMListBox::SetDragAccept(bool Value) {
  if (FDragAccept == Value) return;
  FDragAccept = Value;
  if (!ComponentState().Contains(csDesigning) && HandleAllocated()) DragAcceptFiles(FHandle, Value ? TRUE : FALSE);
}

void TMMListBox::ResetContent() { Send(LB_RESETCONTENT + FMessageBase, 0, 0); }

void TMMListBox::DeleteString(int32_t Index) { Send(LB_DELETESTRING + FMessageBase, WPARAM(Index), 0); }

// True means that a handler has painted the area; the callers then leave out their own filling or
// erasing.
bool TMMListBox::DrawBackGround(TRect Rect) {
  if (!OnDrawBackGround) return false;
  OnDrawBackGround(this, Rect);
  return true;
}

void TMMListBox::DoFocusChanged() {
  if (OnFocusChanged) OnFocusChanged(this);
}

void TMMListBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  if (OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  FCanvas->FillRect(Rect);
  if (Index < FItems->Count()) FCanvas->TextOut(Rect.left + 2, Rect.top, FItems->Strings(Index));
}

void TMMListBox::MeasureItem(int32_t Index, int32_t& Height) {
  if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

// Packs keys and distance into one word each, the way WM_MOUSEWHEEL does. The distance keeps its
// sign as a 16-bit value: -120 travels as 0xFF88.
LRESULT TMMListBox::DoMouseWheelMsg(TShiftState Shift, int32_t WheelDelta, LPARAM Pos) {
  return Perform(CM_MOUSEWHEEL, MAKEWPARAM(WORD(Shift.Bits()), WORD(int16_t(WheelDelta))), Pos);
}

// Draws one row in layers: the control's font and background, then the selected colours, then a
// highlight's font colour, and the focus frame last. A later layer overrides an earlier one, so a
// highlighted row that is selected keeps the selected background but shows the highlight's font
// colour.
void TMMListBox::DrawItemMessage(DRAWITEMSTRUCT& Item) {
  if (OnMeasureListItem) OnMeasureListItem(this, &Item);
  const TOwnerDrawState state = OwnerDrawState(Item.itemState);
  FCanvas->FreeHandle();
  FCanvas->SetHandle(Item.hDC);
  // The record's device context is the window's only for this message.
  struct TRelease {
    TCanvas* Canvas;
    ~TRelease() { Canvas->SetHandle(nullptr); }
  } release{FCanvas};
  FCanvas->Font()->Assign(Font());
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(Enabled() ? Color() : FColors[3]);
  const int32_t index = int32_t(Item.itemID);
  const TRect rect = Item.rcItem;
  // An empty list that has the focus reports its item as -1, which goes to the background branch.
  if (index >= 0 && index < FItems->Count()) {
    if (state.Contains(odSelected)) {
      FCanvas->Font()->SetColor(FColors[2]);
      FCanvas->Brush()->SetColor(FColors[1]);
    }
    // Copied under the lock, so that marks and colours fit together and no handler runs while it
    // is held.
    std::array<int32_t, 3> highLight;
    std::array<TColor, 3> fontColors;
    {
      std::lock_guard<std::recursive_mutex> guard(FStateLock);
      highLight = FHighLight;
      fontColors = FHighLightFontColors;
    }
    // When several marks lie on the same row, the second wins over the first and the first over
    // the third.
    if (index == highLight[1])
      FCanvas->Font()->SetColor(fontColors[1]);
    else if (index == highLight[0])
      FCanvas->Font()->SetColor(fontColors[0]);
    else if (index == highLight[2])
      FCanvas->Font()->SetColor(fontColors[2]);
    DrawItem(index, rect, state);
  } else if (!DrawBackGround(rect)) {
    FCanvas->FillRect(rect);
  }
  if (FFocusRect && state.Contains(odFocused)) {
    FCanvas->Pen()->SetColor(FColors[0]);
    FCanvas->Pen()->SetStyle(psDot);
    FCanvas->Brush()->SetStyle(bsClear);
    FCanvas->Rectangle(rect);
    FCanvas->Pen()->SetStyle(psSolid);
    FCanvas->Brush()->SetStyle(bsSolid);
  }
}

bool TMMListBox::AllowMouse(TMessage& M) {
  bool allow = true;
  if (OnAllowMouse) {
    const TPoint p = ListPointOf(M.LParam);
    const bool left = M.Msg == WM_LBUTTONDOWN || M.Msg == WM_LBUTTONDBLCLK;
    OnAllowMouse(this, left ? mbLeft : mbRight, p.x, p.y, allow);
  }
  return allow;
}

void TMMListBox::PassOn(TMessage& M) {
  // The window takes the press; the control's events come as for any control, but not
  // its automatic drag start (done here) nor a double click of its own (the window tells
  // of it).
  const TDragMode dragMode = FDragMode;
  const TControlStyle style = FControlStyle;
  FDragMode = dmManual;
  FControlStyle.Exclude(csDoubleClicks);
  // The two settings must come back on an exception as well; otherwise a handler that throws would
  // leave the list without automatic dragging and double clicks.
  try {
    TWinControl::WndProc(M);
  } catch (...) {
    FDragMode = dragMode;
    FControlStyle = style;
    throw;
  }
  FDragMode = dragMode;
  FControlStyle = style;
}

void TMMListBox::LButtonDown(TMessage& M) {
  const TShiftState shift = KeysToShiftState(WORD(M.WParam));
  const bool held = shift.Contains(ssShift) || shift.Contains(ssCtrl);
  // Shift alone extends the selection, so that press must reach the window. Without keys, or with
  // Ctrl, a press on a selected row starts the drag before the window can reduce the selection to
  // that row.
  if (FDragMode == dmAutomatic && FMultiSelect && (!shift.Contains(ssShift) || shift.Contains(ssCtrl))) {
    // A press on a selected item drags the selection as it is.
    int32_t item = ItemAtPos(ListPointOf(M.LParam), true);
    if (item >= 0 && Selected(item)) {
      BeginDrag(false);
      return;
    }
  }
  PassOn(M);
  // With Shift or Ctrl held in a multi-select list the press was meant to change the selection, so
  // no drag follows it.
  if (FDragMode == dmAutomatic && !(FMultiSelect && held)) BeginDrag(false);
}

void TMMListBox::DragCanceled() {
  // The window still tracks the press that began the drag: a press and release where the
  // mouse is now end it.
  if (!HandleAllocated()) return;
  POINT p;
  GetCursorPos(&p);
  ::ScreenToClient(FHandle, &p);
  TMessage m{};
  m.Msg = WM_LBUTTONDOWN;
  m.LParam = MAKELPARAM(WORD(p.x), WORD(p.y));
  // Sent to the window's own procedure directly, so the control raises no mouse events for a press
  // nobody made.
  DefaultHandler(m);
  m.Msg = WM_LBUTTONUP;
  DefaultHandler(m);
}

void TMMListBox::WndProc(TMessage& M) {
  MMMouse::TMouse* mouse = MMMouse::Mouse;
  // The wheel driver's message number is known only at run time, so it cannot be a case below. The
  // test for 0 keeps WM_NULL from being taken for it.
  if (mouse && mouse->WheelPresent && mouse->RollMessage != 0 && M.Msg == mouse->RollMessage) {
    M.Result = DoMouseWheelMsg(MMRollShiftState(), int16_t(LOWORD(uintptr_t(M.WParam))), M.LParam);
    return;
  }
  if ((M.Msg == WM_LBUTTONDOWN || M.Msg == WM_LBUTTONDBLCLK) && FDragMode == dmAutomatic && !Dragging() &&
      !ComponentState().Contains(csDesigning))
    FControlState.Include(csLButtonDown);
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (!AllowMouse(M)) {
        M.Result = 1;
        return;
      }
      if (M.Msg == WM_LBUTTONDOWN && !Dragging())
        LButtonDown(M);
      else
        PassOn(M);
      return;
    case WM_PAINT:
      // Every paint draws every visible item, except the repaint of a highlight row.
      if (!FHighLightRepaint) InvalidateRect(FHandle, nullptr, FALSE);
      TWinControl::WndProc(M);
      // An empty list has no rows that would bring the background up, so it is drawn here, and the
      // canvas then gives its device context back.
      if (FItems->Count() == 0) {
        DrawBackGround(ClientRect());
        FCanvas->FreeHandle();
      }
      return;
    case WM_ERASEBKGND:
      if (DrawBackGround(ClientRect())) {
        FCanvas->FreeHandle();
        M.Result = 1;
        return;
      }
      break;
    case CN_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(M.WParam);
      FBrush->SetColor(Color());
      SetTextColor(dc, COLORREF(ColorToRGB(Font()->Color())));
      SetBkColor(dc, COLORREF(ColorToRGB(Color())));
      // The window uses the brush after this message has returned, so it must be one that the
      // control keeps, not a local one.
      M.Result = reinterpret_cast<LRESULT>(FBrush->Handle());
      return;
    }
    case CN_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(M.LParam);
      int32_t height = FItemHeight;
      if (FStyle == lbOwnerDrawVariable) MeasureItem(int32_t(item->itemID), height);
      // A handler may set a negative height, which as an unsigned number would become a huge row.
      item->itemHeight = UINT(std::max(height, 0));
      M.Result = TRUE;
      return;
    }
    case CN_DRAWITEM:
      DrawItemMessage(*reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam));
      M.Result = TRUE;
      return;
    case CN_COMMAND:
      switch (HIWORD(uintptr_t(M.WParam))) {
        case LBN_SELCHANGE:
          Changed();
          Click();
          break;
        case LBN_DBLCLK: DblClick(); break;
      }
      return;
    case WM_DROPFILES:
      MMDropFiles(this, reinterpret_cast<HDROP>(M.WParam), OnStartDrop, OnFileDrop, OnStopDrop);
      M.Result = 0;
      return;
    case WM_MOUSEWHEEL: {
      const TShiftState shift = KeysToShiftState(LOWORD(uintptr_t(M.WParam)));
      M.Result = DoMouseWheelMsg(shift, int16_t(HIWORD(uintptr_t(M.WParam))), M.LParam);
      // A result of 0 means that nobody handled the wheel, and the window then scrolls by itself.
      if (M.Result == 0) DefaultHandler(M);
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TWinControl::WndProc(M);
      DoFocusChanged();
      return;
    case WM_SIZE:
      TWinControl::WndProc(M);
      // The column width depends on FWidth, so the base class takes in the new size first.
      SetColumnWidth();
      return;
    case CM_CTL3DCHANGED:
      // The sunken edge is chosen in CreateParams, so the window must be made again to gain or
      // lose it. Without a border there is no edge to change.
      if (NewStyleControls() && FBorderStyle == bsSingle) RecreateWnd();
      break;
  }
  TWinControl::WndProc(M);
}
