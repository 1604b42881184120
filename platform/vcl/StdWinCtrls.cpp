// The library's edits, combo boxes and buttons over the standard window classes.
#include "vcl/StdWinCtrls.h"

#include <algorithm>

#include "rtl/Text.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "win/StdControls.h"

MM_IMPLEMENT_CLASS(TCustomEdit)
MM_IMPLEMENT_CLASS_PUBLISHED(TEdit, P) {
  P.String(
      "Text", [](TEdit* E) { return E->Text(); }, [](TEdit* E, const std::string& V) { E->SetText(V); });
  P.Boolean("AutoSelect", &TEdit::AutoSelect, &TEdit::SetAutoSelect).Default(1);
  P.Boolean("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly).Default(0);
  P.Integer("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength).Default(0);
  P.Enum("CharCase", &TEdit::CharCase, &TEdit::SetCharCase, {"ecNormal", "ecUpperCase", "ecLowerCase"}, "TEditCharCase")
      .Default(0);
  P.Enum("BorderStyle", &TEdit::BorderStyle, &TEdit::SetBorderStyle, {"bsNone", "bsSingle"}, "TBorderStyle").Default(1);
}
MM_IMPLEMENT_CLASS(TComboBoxStrings)
MM_IMPLEMENT_CLASS(TCustomComboBox)
MM_IMPLEMENT_CLASS_PUBLISHED(TComboBox, P) {
  // The names stand for the ordinals of the style, in the same order as the style table in
  // CreateParams.
  P.Enum("Style", &TComboBox::Style, &TComboBox::SetStyle,
         {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"}, "TComboBoxStyle")
      .Default(0);
  P.Boolean("Sorted", &TComboBox::Sorted, &TComboBox::SetSorted).Default(0);
  P.Integer("ItemHeight", &TComboBox::ItemHeight, &TComboBox::SetItemHeight).Default(16);
  P.Integer("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount).Default(8);
  P.Integer("MaxLength", &TComboBox::MaxLength, &TComboBox::SetMaxLength).Default(0);
}
MM_IMPLEMENT_CLASS(TButtonControl)
MM_IMPLEMENT_CLASS_PUBLISHED(TButton, P) {
  P.String(
      "Caption", [](TButton* B) { return B->Caption(); }, [](TButton* B, const std::string& V) { B->SetCaption(V); });
  P.Boolean("Default", &TButton::Default, &TButton::SetDefault).Default(0);
  P.Boolean("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(0);
  P.Integer("ModalResult", &TButton::ModalResult, &TButton::SetModalResult).Default(0);
  P.Boolean("Enabled", &TButton::Enabled, &TButton::SetEnabled).Default(1);
  P.Integer("Left", &TButton::Left, &TButton::SetLeft);
  P.Integer("Top", &TButton::Top, &TButton::SetTop);
  P.Integer("Width", &TButton::Width, &TButton::SetWidth);
  P.Integer("Height", &TButton::Height, &TButton::SetHeight);
}
MM_IMPLEMENT_CLASS(TCustomCheckBox)
MM_IMPLEMENT_CLASS_PUBLISHED(TCheckBox, P) {
  P.String(
      "Caption", [](TCheckBox* B) { return B->Caption(); },
      [](TCheckBox* B, const std::string& V) { B->SetCaption(V); });
  P.Boolean(
       "Checked", [](TCheckBox* B) { return B->Checked(); }, [](TCheckBox* B, bool V) { B->SetChecked(V); })
      .Default(0);
  P.Enum("State", &TCheckBox::State, &TCheckBox::SetState, {"cbUnchecked", "cbChecked", "cbGrayed"}, "TCheckBoxState")
      .Default(0);
  P.Boolean("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed).Default(0);
  // The default, 1, is taRightJustify: the text stands to the right of the box, because
  // CreateParams adds BS_LEFTTEXT for taLeftJustify alone.
  P.Enum("Alignment", &TCheckBox::Alignment, &TCheckBox::SetAlignment, {"taLeftJustify", "taRightJustify", "taCenter"},
         "TAlignment")
      .Default(1);
  P.Boolean("Enabled", &TCheckBox::Enabled, &TCheckBox::SetEnabled).Default(1);
  P.Integer("Left", &TCheckBox::Left, &TCheckBox::SetLeft);
  P.Integer("Top", &TCheckBox::Top, &TCheckBox::SetTop);
  P.Integer("Width", &TCheckBox::Width, &TCheckBox::SetWidth);
  P.Integer("Height", &TCheckBox::Height, &TCheckBox::SetHeight);
}
MM_IMPLEMENT_CLASS_PUBLISHED(TRadioButton, P) {
  P.String(
      "Caption", [](TRadioButton* B) { return B->Caption(); },
      [](TRadioButton* B, const std::string& V) { B->SetCaption(V); });
  P.Boolean(
       "Checked", [](TRadioButton* B) { return B->Checked(); }, [](TRadioButton* B, bool V) { B->SetChecked(V); })
      .Default(0);
  P.Boolean("Enabled", &TRadioButton::Enabled, &TRadioButton::SetEnabled).Default(1);
  P.Integer("Left", &TRadioButton::Left, &TRadioButton::SetLeft);
  P.Integer("Top", &TRadioButton::Top, &TRadioButton::SetTop);
  P.Integer("Width", &TRadioButton::Width, &TRadioButton::SetWidth);
  P.Integer("Height", &TRadioButton::Height, &TRadioButton::SetHeight);
}

// ---------------------------------------------------------------------------------
// Edits.

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  // The class keeps the mouse while it selects.
  FControlStyle = TControlStyle{csClickEvents, csSetCaption, csDoubleClicks};
  FWidth = 121;
  FHeight = 25;
  FTabStop = true;
  // The window colour is kept by not following the parent's colour.
  FColor = clWindow;
  FParentColor = false;
}

// Turns the properties that are window styles into style bits. They are read when the window is
// made, so a later change needs either a message to the window or a new window.
void TCustomEdit::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  CreateSubClass(Params, "EDIT");
  Params.Style |= ES_AUTOHSCROLL;
  if (FReadOnly) Params.Style |= ES_READONLY;
  // An edit hides its selection without the focus unless told otherwise, so the style bit is the
  // reverse of the property.
  if (!FHideSelection) Params.Style |= ES_NOHIDESEL;
  if (FCharCase == ecUpperCase) Params.Style |= ES_UPPERCASE;
  if (FCharCase == ecLowerCase) Params.Style |= ES_LOWERCASE;
  if (FBorderStyle == bsSingle) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  // A limit of 0 means the class's own maximum, so MaxLength 0, and a negative one brought up to
  // 0, puts no limit of its own on the text.
  SendMessage(FHandle, EM_LIMITTEXT, WPARAM(std::max(FMaxLength, 0)), 0);
  // A null font handle makes the window draw with the default font instead of one of its own.
  SendMessage(FHandle, WM_SETFONT, 0, 0);
  if (FPasswordChar) SendMessage(FHandle, EM_SETPASSWORDCHAR, WPARAM(FPasswordChar), 0);
}

// The field outlives the window and CreateWnd sends it again, so the mask survives a recreation.
// Zero shows the plain text again.
void TCustomEdit::SetPasswordChar(char32_t Value) {
  if (FPasswordChar == Value) return;
  FPasswordChar = Value;
  if (FHandle) SendMessage(FHandle, EM_SETPASSWORDCHAR, WPARAM(Value), 0);
}

void TCustomEdit::DestroyWnd() {
  // The text the user typed outlives the window.
  {
    // Read before the inherited call destroys the window, which holds the only copy of what was
    // typed. It is also read before the lock is taken, so no window call runs while the lock is
    // held.
    std::string text = GetWindowText(FHandle);
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    FText = text;
  }
  TWinControl::DestroyWnd();
}

// While there is a window its text counts, since typing does not update FText; the stored text
// serves only without one.
std::string TCustomEdit::GetText() const {
  if (FHandle) return GetWindowText(FHandle);
  return TWinControl::GetText();
}

void TCustomEdit::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  if (FHandle) SendMessage(FHandle, EM_SETREADONLY, Value ? TRUE : FALSE, 0);
}

void TCustomEdit::SetMaxLength(int32_t Value) {
  if (FMaxLength == Value) return;
  FMaxLength = Value;
  if (FHandle) SendMessage(FHandle, EM_LIMITTEXT, WPARAM(std::max(Value, 0)), 0);
}

void TCustomEdit::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // The border is a style bit set in CreateParams, so the window is made again; DestroyWnd saves
  // the typed text on the way. The case and the hidden selection work the same way.
  RecreateWnd();
}

void TCustomEdit::SetCharCase(TEditCharCase Value) {
  if (FCharCase == Value) return;
  FCharCase = Value;
  RecreateWnd();
}

void TCustomEdit::SetHideSelection(bool Value) {
  if (FHideSelection == Value) return;
  FHideSelection = Value;
  RecreateWnd();
}

// The selection exists only in the window, so these methods go through Handle(), which makes the
// window when there is none yet.
int32_t TCustomEdit::SelStart() {
  DWORD from = 0;
  SendMessage(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), 0);
  return int32_t(from);
}

// Both ends are set to the same position, so this drops the selection and moves the caret. A
// caller that wants a range sets SelStart first and SelLength after it.
void TCustomEdit::SetSelStart(int32_t Value) { SendMessage(Handle(), EM_SETSEL, WPARAM(Value), Value); }

int32_t TCustomEdit::SelLength() {
  DWORD from = 0, to = 0;
  SendMessage(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  return int32_t(to - from);
}

void TCustomEdit::SetSelLength(int32_t Value) {
  // The start stays and the end moves: a start of 3 and a length of 4 select from 3 to 7.
  int32_t start = SelStart();
  SendMessage(Handle(), EM_SETSEL, WPARAM(start), start + Value);
}

// Utf8Copy counts from 1 and the selection from 0, hence the 1 added. With "cd" selected in
// "abcdef", SelStart is 2 and the copy begins at the third character.
std::string TCustomEdit::SelText() { return Utf8Copy(Text(), SelStart() + 1, SelLength()); }

void TCustomEdit::SetSelText(const std::string& Value) {
  // Without a selection the text is inserted at the caret. The 0 keeps the replacement out of the
  // edit's undo.
  SendMessage(Handle(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(Value.c_str()));
}

// The pair 0 and -1 is the message's way to select everything, whatever the length.
void TCustomEdit::SelectAll() { SendMessage(Handle(), EM_SETSEL, 0, -1); }
void TCustomEdit::ClearSelection() { SendMessage(Handle(), WM_CLEAR, 0, 0); }
void TCustomEdit::CopyToClipboard() { SendMessage(Handle(), WM_COPY, 0, 0); }
void TCustomEdit::CutToClipboard() { SendMessage(Handle(), WM_CUT, 0, 0); }
void TCustomEdit::PasteFromClipboard() { SendMessage(Handle(), WM_PASTE, 0, 0); }
// Asks FHandle and not Handle(), so the question does not create a window; without one the answer
// is false.
bool TCustomEdit::Modified() { return FHandle && SendMessage(FHandle, EM_GETMODIFY, 0, 0) != 0; }
void TCustomEdit::SetModified(bool Value) { SendMessage(Handle(), EM_SETMODIFY, Value ? TRUE : FALSE, 0); }

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::WndProc(TMessage& M) {
  switch (M.Msg) {
    // The parent sends the edit's own WM_COMMAND back as CN_COMMAND. Only EN_CHANGE is acted on,
    // and none of them goes on to the inherited procedure.
    case CN_COMMAND:
      if (HIWORD(M.WParam) == EN_CHANGE) {
        // Sent through the window procedure so that an overriding class can see the change; here
        // the message ends in the case below. OnChange fires afterwards.
        Perform(CM_TEXTCHANGED, 0, 0);
        Change();
      }
      return;
    // The high bit of the key state says that the left button is down. A focus that comes by a
    // click then leaves the caret to the click.
    case CM_ENTER:
      // The whole text is selected when the focus comes by the keyboard.
      if (FAutoSelect && !(GetKeyState(VK_LBUTTON) & 0x8000)) SelectAll();
      break;
    case CM_TEXTCHANGED:
    // The window class keeps and draws its own text, so the inherited handling is left out.
    case CM_FONTCHANGED: return;
  }
  TWinControl::WndProc(M);
}

// ---------------------------------------------------------------------------------
// Combo boxes.

TOwnerDrawState OwnerDrawState(UINT ItemState) {
  TOwnerDrawState state;
  if (ItemState & ODS_SELECTED) state.Include(odSelected);
  if (ItemState & ODS_GRAYED) state.Include(odGrayed);
  if (ItemState & ODS_DISABLED) state.Include(odDisabled);
  if (ItemState & ODS_CHECKED) state.Include(odChecked);
  if (ItemState & ODS_FOCUS) state.Include(odFocused);
  if (ItemState & ODS_DEFAULT) state.Include(odDefault);
  if (ItemState & ODS_COMBOBOXEDIT) state.Include(odComboBoxEdit);
  return state;
}

// A list is left here only when no window has taken the items over.
TComboBoxStrings::~TComboBoxStrings() {
  if (FSaved) FSaved->Free();
}

// Holds the items while the combo box has no window, and is made on first use. CreateWnd moves its
// contents into the window and clears the pointer; DestroyWnd fills a new one. Each method of the
// list therefore first asks which of the two stores is in use.
TStringList* TComboBoxStrings::Saved() {
  if (!FSaved) FSaved = new TStringList;
  return FSaved;
}

namespace {

// HandleAllocated is asked first because Handle() would create the window, and filling the list
// must not do that.
HWND WindowOf(TCustomComboBox* Owner) { return Owner->HandleAllocated() ? Owner->Handle() : nullptr; }

}  // namespace

int32_t TComboBoxStrings::Add(const std::string& S) {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) return Saved()->Add(S);
  // The window picks the place: with CBS_SORT the returned index can lie anywhere in the list, not
  // just at its end.
  LRESULT r = SendMessage(wnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(S.c_str()));
  // Both failure codes, CB_ERR and CB_ERRSPACE, are negative.
  if (r < 0) throw EOutOfResources("Unable to insert a line");
  return int32_t(r);
}

void TComboBoxStrings::Insert(int32_t Index, const std::string& S) {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) {
    Saved()->Insert(Index, S);
    return;
  }
  // Unlike CB_ADDSTRING, this message puts the item at the given index even in a sorted list.
  if (SendMessage(wnd, CB_INSERTSTRING, WPARAM(Index), reinterpret_cast<LPARAM>(S.c_str())) < 0)
    throw EOutOfResources("Unable to insert a line");
}

void TComboBoxStrings::Delete(int32_t Index) {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) {
    Saved()->Delete(Index);
    return;
  }
  SendMessage(wnd, CB_DELETESTRING, WPARAM(Index), 0);
}

void TComboBoxStrings::Clear() {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) {
    Saved()->Clear();
    return;
  }
  // Besides the items this empties the edit field and the choice.
  SendMessage(wnd, CB_RESETCONTENT, 0, 0);
}

std::string TComboBoxStrings::Get(int32_t Index) {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) return Saved()->Strings(Index);
  // The length leaves out the closing zero, but CB_GETLBTEXT writes it. For "abc" the length is 3,
  // the buffer holds 4 and is cut back to 3.
  LRESULT n = SendMessage(wnd, CB_GETLBTEXTLEN, WPARAM(Index), 0);
  if (n < 0) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  std::string text(size_t(n) + 1, '\0');
  SendMessage(wnd, CB_GETLBTEXT, WPARAM(Index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(n));
  return text;
}

int32_t TComboBoxStrings::GetCount() {
  HWND wnd = WindowOf(FOwner);
  return wnd ? int32_t(SendMessage(wnd, CB_GETCOUNT, 0, 0)) : Saved()->Count();
}

TObject* TComboBoxStrings::GetObject(int32_t Index) {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) return Saved()->Objects(Index);
  // The object's pointer is the item data of the window, so it travels with the item when the list
  // is sorted or changed.
  LRESULT data = SendMessage(wnd, CB_GETITEMDATA, WPARAM(Index), 0);
  if (data == CB_ERR) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return reinterpret_cast<TObject*>(data);
}

void TComboBoxStrings::PutObject(int32_t Index, TObject* AObject) {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) {
    Saved()->SetObjects(Index, AObject);
    return;
  }
  SendMessage(wnd, CB_SETITEMDATA, WPARAM(Index), reinterpret_cast<LPARAM>(AObject));
}

void TComboBoxStrings::SetUpdateState(bool Updating) {
  HWND wnd = WindowOf(FOwner);
  if (!wnd) return;
  SendMessage(wnd, WM_SETREDRAW, Updating ? FALSE : TRUE, 0);
  // Turning redraw on again does not paint what changed in the meantime, so the whole window is
  // invalidated.
  if (!Updating) InvalidateRect(wnd, nullptr, TRUE);
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks};
  FWidth = 145;
  FHeight = 25;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  FItems = new TComboBoxStrings(this);
  FCanvas = new TCanvas;
}

TCustomComboBox::~TCustomComboBox() {
  // The window goes first, while the items and the canvas still exist: DestroyWnd copies the items
  // out through FItems. It must also happen here, because in a base class destructor the virtual
  // call would no longer reach this class's DestroyWnd.
  DestroyHandle();
  FCanvas->Free();
  FItems->Free();
}

void TCustomComboBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  CreateSubClass(Params, "COMBOBOX");
  // Indexed by FStyle, so the order must follow the enum: csOwnerDrawFixed, 3, gives a drop-down
  // list with CBS_OWNERDRAWFIXED. Both owner-drawn styles have no edit field.
  static const DWORD styles[] = {CBS_DROPDOWN, CBS_SIMPLE, CBS_DROPDOWNLIST, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED,
                                 CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE};
  // CBS_HASSTRINGS makes an owner-drawn list keep the texts too; without it the window would store
  // only the item data, and the items could not be read back.
  Params.Style |= WS_VSCROLL | CBS_HASSTRINGS | CBS_AUTOHSCROLL | styles[FStyle];
  if (FSorted) Params.Style |= CBS_SORT;
  // The height given is the dropped list's.
  Params.Height = FItemHeight * FDropDownCount + FHeight;
}

void TCustomComboBox::CreateWnd() {
  TWinControl::CreateWnd();
  if (FItems->FSaved) {
    TStringList* saved = FItems->FSaved;
    // The window now exists, so AddObject below writes into it. Clearing the pointer first leaves
    // the old list to this method, which frees it after the copy.
    FItems->FSaved = nullptr;
    for (int32_t i = 0; i < saved->Count(); ++i) FItems->AddObject(saved->Strings(i), saved->Objects(i));
    saved->Free();
  }
  SendMessage(FHandle, CB_LIMITTEXT, WPARAM(std::max(FMaxLength, 0)), 0);
  // The choice can only be set once the items are in. From here on the window keeps it, and the
  // field goes back to -1, no choice.
  if (FSavedIndex >= 0) SendMessage(FHandle, CB_SETCURSEL, WPARAM(FSavedIndex), 0);
  FSavedIndex = -1;
  // The window chose its height (its field's): the control follows.
  RECT r;
  // CreateParams asked for room for the dropped list as well: with items 16 high, 8 rows and a
  // field of 25 that is 153. The window's rectangle holds just the closed field.
  GetWindowRect(FHandle, &r);
  FHeight = r.bottom - r.top;
}

void TCustomComboBox::DestroyWnd() {
  // The items and the choice outlive the window.
  if (FHandle) {
    // Everything is read while the window is alive. The copy goes into a separate list, because
    // FItems still reads from the window at this point.
    FSavedIndex = int32_t(SendMessage(FHandle, CB_GETCURSEL, 0, 0));
    auto* saved = new TStringList;
    int32_t n = int32_t(SendMessage(FHandle, CB_GETCOUNT, 0, 0));
    for (int32_t i = 0; i < n; ++i) saved->AddObject(FItems->Strings(i), FItems->Objects(i));
    std::string text = GetWindowText(FHandle);
    {
      std::lock_guard<std::recursive_mutex> guard(FStateLock);
      FText = text;
    }
    TWinControl::DestroyWnd();
    // Calls on FItems during the destruction may have started a new list; it is freed so that the
    // copy can take its place.
    if (FItems->FSaved) FItems->FSaved->Free();
    FItems->FSaved = saved;
    return;
  }
  TWinControl::DestroyWnd();
}

std::string TCustomComboBox::GetText() const {
  // The window's text comes first. Without a window the saved index is checked against the count,
  // because SetItemIndex stores it unchecked.
  if (FHandle) return GetWindowText(FHandle);
  // A list without an edit shows its chosen item, also before it has a window.
  if (FStyle != csDropDown && FStyle != csSimple && FSavedIndex >= 0 && FSavedIndex < FItems->Count())
    return FItems->Strings(FSavedIndex);
  return TWinControl::GetText();
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  RecreateWnd();
}

void TCustomComboBox::SetSorted(bool Value) {
  if (FSorted == Value) return;
  FSorted = Value;
  // Sorting is a creation style. The new window gets the items through CB_ADDSTRING, which puts
  // them in order; after switching it off they stay in the order they had.
  RecreateWnd();
}

void TCustomComboBox::SetItemHeight(int32_t Value) {
  // A height of zero or less is ignored and the old one kept, since CreateParams multiplies it to
  // get the height of the dropped list.
  if (Value <= 0 || FItemHeight == Value) return;
  FItemHeight = Value;
  RecreateWnd();
}

void TCustomComboBox::SetMaxLength(int32_t Value) {
  FMaxLength = Value;
  if (FHandle) SendMessage(FHandle, CB_LIMITTEXT, WPARAM(std::max(Value, 0)), 0);
}

int32_t TCustomComboBox::ItemIndex() {
  // CB_GETCURSEL answers -1 when nothing is chosen, the same value FSavedIndex uses.
  return FHandle ? int32_t(SendMessage(FHandle, CB_GETCURSEL, 0, 0)) : FSavedIndex;
}

void TCustomComboBox::SetItemIndex(int32_t Value) {
  if (!FHandle) {
    FSavedIndex = Value;
    return;
  }
  // The message sends no CBN_SELCHANGE, so a choice made by code does not fire OnChange. The value
  // -1 clears the choice.
  SendMessage(FHandle, CB_SETCURSEL, WPARAM(Value), 0);
}

bool TCustomComboBox::DroppedDown() { return FHandle && SendMessage(FHandle, CB_GETDROPPEDSTATE, 0, 0) != 0; }

void TCustomComboBox::SetDroppedDown(bool Value) { SendMessage(Handle(), CB_SHOWDROPDOWN, Value ? TRUE : FALSE, 0); }

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  // A handler takes over the whole drawing of the item. It finds the canvas ready, with the DC,
  // font and colours set by the CN_DRAWITEM case.
  if (OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  FCanvas->FillRect(Rect);
  if (Index >= 0 && Index < FItems->Count()) FCanvas->TextOut(Rect.left + 2, Rect.top, FItems->Strings(Index));
}

// Height comes in as ItemHeight and stays so when there is no handler.
void TCustomComboBox::MeasureItem(int32_t Index, int32_t& Height) {
  if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

void TCustomComboBox::WndProc(TMessage& M) {
  switch (M.Msg) {
    // The combo box's notifications, sent back by the parent. A choice from the list and typing in
    // the field both end in Change, so OnChange covers both.
    case CN_COMMAND:
      switch (HIWORD(M.WParam)) {
        case CBN_SELCHANGE:
          Perform(CM_TEXTCHANGED, 0, 0);
          Change();
          break;
        case CBN_EDITCHANGE: Change(); break;
        case CBN_DROPDOWN:
          if (OnDropDown) OnDropDown(this);
          break;
      }
      return;
    case CN_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(M.LParam);
      int32_t height = FItemHeight;
      // Only the variable style asks for each item; the others use the one height.
      if (FStyle == csOwnerDrawVariable) MeasureItem(int32_t(item->itemID), height);
      // Keeps a handler's zero or negative height from reaching the window; it becomes 1.
      item->itemHeight = UINT(std::max(height, 1));
      M.Result = TRUE;
      return;
    }
    case CN_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam);
      TOwnerDrawState state = OwnerDrawState(item->itemState);
      // The DC is lent for this one message, so the canvas gives it back before returning.
      FCanvas->SetHandle(item->hDC);
      FCanvas->Font()->Assign(Font());
      FCanvas->Brush()->SetColor(Color());
      // The highlight colours replace the normal ones before the drawing, so the default drawing
      // and a handler both start from them.
      if (state.Contains(odSelected)) {
        FCanvas->Brush()->SetColor(clHighlight);
        FCanvas->Font()->SetColor(clHighlightText);
      }
      TRect r = item->rcItem;
      // The ID is unsigned, and an empty field comes as its largest value, which the cast turns
      // into -1. Then only the background is filled.
      if (int32_t(item->itemID) >= 0)
        DrawItem(int32_t(item->itemID), r, state);
      else
        FCanvas->FillRect(r);
      // Drawn last, over the item, and also when a handler has done the drawing.
      if (state.Contains(odFocused)) DrawFocusRect(item->hDC, &item->rcItem);
      FCanvas->SetHandle(nullptr);
      M.Result = TRUE;
      return;
    }
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED: return;
  }
  TWinControl::WndProc(M);
}

// ---------------------------------------------------------------------------------
// Buttons.

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) {
  // The class tracks the mouse and reports the click itself.
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks};
  FTabStop = true;
  FColor = clBtnFace;
}

void TButtonControl::CreateWnd() {
  TWinControl::CreateWnd();
  SendMessage(FHandle, WM_SETFONT, 0, 0);
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 75;
  FHeight = 25;
}

void TButton::CreateParams(TCreateParams& Params) {
  TButtonControl::CreateParams(Params);
  CreateSubClass(Params, "BUTTON");
  Params.Style |= FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::SetDefault(bool Value) {
  if (FDefault == Value) return;
  FDefault = Value;
  // The style is changed in the living window and redrawn at once; CreateParams picks it for a
  // window made later.
  if (FHandle) SendMessage(FHandle, BM_SETSTYLE, Value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click() {
  // A button with a modal result closes its form with it.
  if (FModalResult != 0) {
    // Climbs to the outermost parent. When that is no form the cast gives null and the button only
    // clicks.
    TWinControl* top = this;
    while (top->Parent()) top = top->Parent();
    if (auto* form = dynamic_cast<TCustomForm*>(top)) form->SetModalResult(FModalResult);
  }
  // The result is set before the inherited Click runs the handler, so the handler can still change
  // it, or set it back to 0 to keep the form open.
  TButtonControl::Click();
}

void TButton::WndProc(TMessage& M) {
  if (M.Msg == CN_COMMAND) {
    if (HIWORD(M.WParam) == BN_CLICKED) Click();
    return;
  }
  if (M.Msg == CM_DIALOGKEY) {
    // Enter clicks the focused button, or the default button while no button has the
    // focus; Escape clicks the cancel button.
    TWinControl* focused = FindControl(GetFocus());
    // With the focus on a Cancel button, Enter clicks that one and not the default button. Check
    // boxes and radio buttons are not TButton, so with the focus on them the default button still
    // answers.
    bool active = dynamic_cast<TButton*>(focused) ? focused == this : FDefault;
    if (((M.WParam == VK_RETURN && active) || (M.WParam == VK_ESCAPE && FCancel)) &&
        KeyDataToShiftState(M.LParam).Empty() && CanFocus()) {
      Click();
      // Marks the key as used, so that the sender can stop offering it to other controls.
      M.Result = 1;
    }
    return;
  }
  TButtonControl::WndProc(M);
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 97;
  FHeight = 17;
}

void TCustomCheckBox::CreateParams(TCreateParams& Params) {
  TButtonControl::CreateParams(Params);
  CreateSubClass(Params, "BUTTON");
  // The plain styles are used, not the automatic ones, so the window never steps its check itself;
  // the CN_COMMAND handler below does it.
  Params.Style |= (FAllowGrayed ? BS_3STATE : BS_CHECKBOX) | (FAlignment == taLeftJustify ? BS_LEFTTEXT : 0);
}

void TCustomCheckBox::CreateWnd() {
  TButtonControl::CreateWnd();
  // The enum's values 0, 1 and 2 are the window's unchecked, checked and indeterminate, so they
  // pass unconverted.
  SendMessage(FHandle, BM_SETCHECK, WPARAM(FState), 0);
}

void TCustomCheckBox::DestroyWnd() {
  // Takes the last state from the window before it goes; CreateWnd sets it in the next one.
  FState = State();
  TButtonControl::DestroyWnd();
}

TCheckBoxState TCustomCheckBox::State() {
  // The window's answer refreshes the field, which stays valid once the window is gone.
  if (FHandle) FState = TCheckBoxState(SendMessage(FHandle, BM_GETCHECK, 0, 0));
  return FState;
}

void TCustomCheckBox::SetState(TCheckBoxState Value) {
  // Setting the present state again ends here, so it raises no click.
  if (State() == Value) return;
  FState = Value;
  if (FHandle) SendMessage(FHandle, BM_SETCHECK, WPARAM(Value), 0);
  // A change made by code clicks as well. BM_SETCHECK sends no BN_CLICKED, so this does not come
  // round again through WndProc.
  Click();
}

void TCustomCheckBox::SetAllowGrayed(bool Value) {
  if (FAllowGrayed == Value) return;
  FAllowGrayed = Value;
  // Without a window nothing needs redoing, as CreateParams reads the field when one is made.
  if (FHandle) RecreateWnd();
}

void TCustomCheckBox::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  if (FHandle) RecreateWnd();
}

void TCustomCheckBox::WndProc(TMessage& M) {
  if (M.Msg == CN_COMMAND) {
    // A click steps the state: unchecked, checked, then grayed when allowed.
    if (HIWORD(M.WParam) == BN_CLICKED) {
      TCheckBoxState next = State() == cbUnchecked                   ? cbChecked
                            : (State() == cbChecked && FAllowGrayed) ? cbGrayed
                                                                     : cbUnchecked;
      // With AllowGrayed the states run 0, 1, 2, 0, and without it 0, 1, 0. SetState updates the
      // window and calls Click, so one press of the mouse gives one click.
      SetState(next);
    }
    return;
  }
  TButtonControl::WndProc(M);
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 113;
  FHeight = 17;
}

void TRadioButton::CreateParams(TCreateParams& Params) {
  TButtonControl::CreateParams(Params);
  CreateSubClass(Params, "BUTTON");
  // Not the automatic style: clearing the other buttons of the group is left to SetChecked.
  Params.Style |= BS_RADIOBUTTON;
}

void TRadioButton::CreateWnd() {
  TButtonControl::CreateWnd();
  SendMessage(FHandle, BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TRadioButton::DestroyWnd() {
  // Saves the check from the window before it is destroyed, for CreateWnd to restore.
  FChecked = Checked();
  TButtonControl::DestroyWnd();
}

bool TRadioButton::Checked() {
  if (FHandle) FChecked = SendMessage(FHandle, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
  return FChecked;
}

void TRadioButton::SetChecked(bool Value) {
  // Checking a checked button ends here, without a click and without touching the others.
  if (Checked() == Value) return;
  FChecked = Value;
  if (FHandle) SendMessage(FHandle, BM_SETCHECK, Value ? BST_CHECKED : BST_UNCHECKED, 0);
  // Clearing stops here. It raises no click, and it also ends the calls the loop below makes on
  // the other buttons, so they never call back.
  if (!Value) return;
  // The other radio buttons of the same parent are cleared.
  if (FParent)
    for (int32_t i = 0; i < FParent->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TRadioButton*>(FParent->Controls(i)); other && other != this)
        other->SetChecked(false);
  // Comes after the others are cleared, so a click handler finds this button as the only checked
  // one under the parent.
  Click();
}

void TRadioButton::WndProc(TMessage& M) {
  if (M.Msg == CN_COMMAND) {
    // A click can only check the button, never clear it; another button of the parent does that.
    if (HIWORD(M.WParam) == BN_CLICKED) SetChecked(true);
    return;
  }
  TButtonControl::WndProc(M);
}
