/*
 * Combines a read-only edit, a button and a borderless form holding a check list into a combo box
 * with several choices. The edit's text is the comma-separated list of ticked items, and two free
 * functions compute it when an item is added or removed. Ticks arrive either from code through
 * SetChecked or from the user through ItemClicked, and both update the text and then call Changed.
 * Replacing the items clears ticks and text.
 */
#include "CheckCombo.h"

#include <algorithm>

#include "skins/Dialoge.h"
#include "win/Windows.h"

namespace {

constexpr int32_t kCheckComboButtonWidth = 16;

// The entries of a comma-separated text.
std::vector<std::string> CheckComboEntries(const std::string& Text) {
  // There is at least one entry: an empty text gives one empty entry, and "a,b," gives "a", "b"
  // and an empty one.
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(',', start);
    entries.push_back(Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return entries;
}

// The drop-down's arrow: a small black triangle pointing down, centred in 7 x 4 pixels.
void DrawCheckComboArrow(TBitmap* Glyph) {
  Glyph->SetSize(7, 4);
  TCanvas* C = Glyph->Canvas();
  C->Brush()->SetColor(clSilver);
  C->FillRect(TRect(0, 0, 7, 4));
  C->Pen()->SetColor(clBlack);
  // LineTo leaves out its end point, so the rows are 7, 5, 3 and 1 pixels wide.
  for (int32_t row = 0; row < 4; ++row) {
    C->MoveTo(row, row);
    C->LineTo(7 - row, row);
  }
}

}  // namespace

std::string CheckComboAddText(const std::string& Text, const std::string& Item, bool& Fits) {
  // One character is reserved for the comma, even when the text is empty. If the limit were 10,
  // lengths 5 and 4 would fit (10 < 11) and 5 and 5 would not (11 < 11).
  Fits = int32_t(Text.size() + Item.size()) + 1 < CheckComboMaxText + 1;
  if (!Fits) return Text;
  if (Text.empty()) return Item;
  // Whole entries are compared, so "Rock" is not taken as present in "Hard Rock". An item must not
  // contain a comma, or it would be split and never match.
  for (const std::string& entry : CheckComboEntries(Text))
    if (entry == Item) return Text;
  return Text + "," + Item;
}

std::string CheckComboRemoveText(const std::string& Text, const std::string& Item) {
  std::vector<std::string> entries = CheckComboEntries(Text);
  const auto own = std::find(entries.begin(), entries.end(), Item);
  if (own == entries.end()) return Text;
  // Only the first match goes: "A,B,C" without "B" becomes "A,C".
  entries.erase(own);
  std::string result;
  for (size_t i = 0; i < entries.size(); ++i) result += (i ? "," : "") + entries[i];
  // An empty last entry leaves a comma behind: "A,B," without "B" is joined to "A," and cut to
  // "A".
  if (!result.empty() && result.back() == ',') result.pop_back();
  return result;
}

MM_IMPLEMENT_CLASS(TCheckedComboBox)

TCheckedComboBox::TCheckedComboBox(TComponent* AOwner) : TCustomPanel(AOwner), FItems(new TStringList) {
  SetBevelOuter(bvLowered);
  SetCaption("");
  SetBounds(Left(), Top(), 121, 24);
  FItems->OnChange = TNotifyEvent(this, &TCheckedComboBox::ItemsChanged);

  FEdit = new TEdit(this);
  FEdit->SetParent(this);
  FEdit->SetReadOnly(true);
  FEdit->SetParentColor(false);
  FEdit->SetColor(clWhite);
  FEdit->SetMaxLength(CheckComboMaxText);
  FEdit->OnEnter = TNotifyEvent(this, &TCheckedComboBox::EditEnter);
  FEdit->OnExit = TNotifyEvent(this, &TCheckedComboBox::EditExit);

  FButton = new TSpeedButton(this);
  FButton->SetParent(this);
  FButton->SetLayout(blGlyphRight);
  DrawCheckComboArrow(FButton->Glyph());
  FButton->OnClick = TNotifyEvent(this, &TCheckedComboBox::ButtonClick);

  FDropDownForm = new TForm(this);
  FDropDownForm->SetBorderStyle(bsNone);
  FDropDownForm->SetColor(clWindow);
  FDropDownForm->OnDeactivate = TNotifyEvent(this, &TCheckedComboBox::DropDownDeactivate);
  FListBox = new TCheckListBox(FDropDownForm);
  FListBox->SetParent(FDropDownForm);
  FListBox->SetAlign(alClient);
  FListBox->OnClickCheck = TNotifyEvent(this, &TCheckedComboBox::ListBoxClickCheck);
  FListBox->OnKeyDown = TKeyEvent(this, &TCheckedComboBox::ListBoxKeyDown);
  LayoutParts();
}

TCheckedComboBox::~TCheckedComboBox() {
  // Detached first, so that freeing the list cannot call ItemsChanged.
  FItems->OnChange = TNotifyEvent();
  delete FItems;
}

void TCheckedComboBox::ListBoxClickCheck(TObject*) { ItemClicked(); }

void TCheckedComboBox::SetDropDownLines(int32_t Value) {
  // Values outside 6 to 12 are ignored, not clamped: 13 leaves the old setting.
  if (Value >= 6 && Value <= 12) FDropDownLines = Value;
}

std::string TCheckedComboBox::Text() const { return FEdit->Text(); }

bool TCheckedComboBox::Checked(int32_t Index) const {
  return Index >= 0 && Index < FListBox->Items()->Count() && FListBox->Checked(Index);
}

void TCheckedComboBox::SetChecked(int32_t Index, bool Value) {
  if (Index < 0 || Index >= FListBox->Items()->Count()) return;
  const bool was = FListBox->Checked(Index);
  if (Value == was) return;
  const std::string item = FListBox->Items()->Strings(Index);
  if (Value) {
    // The text is changed before the tick, so an item without room stays unticked and no change is
    // reported.
    if (!AddItemText(item)) return;
  } else {
    RemoveItemText(item);
  }
  FListBox->SetChecked(Index, Value);
  Changed();
}

bool TCheckedComboBox::AddItemText(const std::string& Item) {
  bool fits = false;
  const std::string text = CheckComboAddText(FEdit->Text(), Item, fits);
  if (!fits) {
    AppMessageBox("There is no room for Selected", MB_OK);
    return false;
  }
  FEdit->SetText(text);
  return true;
}

void TCheckedComboBox::RemoveItemText(const std::string& Item) {
  FEdit->SetText(CheckComboRemoveText(FEdit->Text(), Item));
}

void TCheckedComboBox::Changed() {
  if (OnChange) OnChange(this);
}

void TCheckedComboBox::ItemClicked() {
  // The list box has already toggled the tick when this runs, so Checked gives the new state.
  const int32_t index = FListBox->ItemIndex();
  if (index < 0 || index >= FListBox->Items()->Count()) return;
  // A tick the user made stays even when its text finds no room.
  if (FListBox->Checked(index))
    AddItemText(FListBox->Items()->Strings(index));
  else
    RemoveItemText(FListBox->Items()->Strings(index));
  Changed();
}

void TCheckedComboBox::ItemsChanged(TObject*) {
  FListBox->Items()->Clear();
  FEdit->SetText("");
  FListBox->Items()->Assign(FItems);
  for (int32_t i = 0; i < FListBox->Items()->Count(); ++i) FListBox->SetChecked(i, false);
}

void TCheckedComboBox::ButtonClick(TObject*) { DropDown(); }

bool TCheckedComboBox::DroppedDown() const { return FDropDownForm->Visible(); }

void TCheckedComboBox::DropDown() {
  // The click that closed the drop-down does not open it again.
  if (FButton->Tag() == 1) {
    FButton->SetTag(0);
    return;
  }
  Click();
  // With several columns the line count follows from the items: 25 items in 3 columns give 25 / 3
  // + 1 = 9 lines. Six items give 3, which the clamp raises to 6.
  if (FColumns > 1) FDropDownLines = FItems->Count() / FColumns + 1;
  FDropDownLines = std::clamp(FDropDownLines, 6, 12);
  FDropDownForm->SetFont(Font());
  FListBox->SetFont(Font());
  const int32_t height = FListBox->ItemHeight() * FDropDownLines + 4;
  const TPoint origin = Parent() ? Parent()->ClientToScreen(TPoint(Left(), Top())) : TPoint(Left(), Top());
  int32_t top = origin.y + Height();
  // The list opens above the control when it would pass the screen's bottom. On a screen 768 high,
  // a control at 700 with height 24 and a list of 160 would end at 884, so the list starts at 540.
  if (top + height > Screen->Height()) top = origin.y - height;
  FDropDownForm->SetBounds(origin.x, top, Width(), height);
  FDropDownForm->Show();
}

void TCheckedComboBox::CloseUp() {
  POINT cursor{};
  GetCursorPos(&cursor);
  const TPoint p = FButton->ScreenToClient(TPoint(cursor.x, cursor.y));
  // Pressing the button while the list is open first deactivates the form and comes here; the
  // button's click follows and calls DropDown. The tag carries the pointer's position over to that
  // click. It is written on each close, so an old 1 does not linger.
  const bool over = p.x > 0 && p.y > 0 && p.x < FButton->Width() - 1 && p.y < FButton->Height() - 1;
  FButton->SetTag(over ? 1 : 0);
  FDropDownForm->Close();
}

void TCheckedComboBox::DropDownDeactivate(TObject*) { CloseUp(); }

void TCheckedComboBox::ListBoxKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_ESCAPE) {
    Key = 0;
    CloseUp();
  }
}

void TCheckedComboBox::EditEnter(TObject*) {
  FEdit->SetColor(clWhite);
  // The inner edit holds the focus, so its events are passed on with the whole control as sender.
  if (OnEnter) OnEnter(this);
}

void TCheckedComboBox::EditExit(TObject*) {
  FEdit->SetColor(FNotFocusColor);
  if (OnExit) OnExit(this);
}

void TCheckedComboBox::SetEnabled(bool Value) {
  TCustomPanel::SetEnabled(Value);
  FButton->SetEnabled(Value);
  FEdit->SetEnabled(Value);
}

void TCheckedComboBox::AdjustHeight() {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, Font()->Handle());
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  DeleteDC(dc);
  // New-style controls with the 3-D look: eight border heights around the text.
  const int32_t height = int32_t(tm.tmHeight) + 8 * GetSystemMetrics(SM_CYBORDER);
  // LayoutParts still runs when the height is already right and no resize follows.
  if (height != Height()) SetHeight(height);
  LayoutParts();
}

void TCheckedComboBox::LayoutParts() {
  FButton->SetHeight(Height() - 2);
  FEdit->SetHeight(Height());
  // At width 121 the edit gets 121 - 16 - 3 = 102 and the button starts at 103. The edit's width
  // must be set first, because the button's position is read from it.
  FEdit->SetWidth(Width() - kCheckComboButtonWidth - 3);
  FButton->SetBounds(FEdit->Width() + 1, 0, kCheckComboButtonWidth, Height() - 2);
}

void TCheckedComboBox::Resize() {
  TCustomPanel::Resize();
  // Sizing can happen before the parts exist, as with SetBounds in the constructor.
  if (FEdit && FButton) LayoutParts();
}

void TCheckedComboBox::CreateWnd() {
  TCustomPanel::CreateWnd();
  AdjustHeight();
}

void TCheckedComboBox::WndProc(TMessage& Message) {
  // The base class handles the message first, so the height is measured afterwards.
  TCustomPanel::WndProc(Message);
  if (Message.Msg == CM_FONTCHANGED) AdjustHeight();
}
