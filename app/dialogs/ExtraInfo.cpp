/*
 * Edits the texts of a track list on a copy and writes them back when the window closes with OK.
 * SetTrackList fills FRows from the caller's block, ListViewChange puts a row into the three
 * edits, and editExit takes them back into the row. FormClose then passes row i to
 * SetTrackListEntry as entry i, so the order of the rows must stay that of the block. The block
 * remains the caller's and has to live until the form has closed.
 */
#include "ExtraInfo.h"

#include <cstring>

#include "rtl/LittleEndian.h"
#include "rtl/Text.h"
#include "skins/Dialoge.h"
#include "titles/Localize.h"
#include "win/Windows.h"

TExtraInfoEditor* ExtraInfoEditor = nullptr;

namespace {

// The text fields lie end to end: 8 + 80 = 88 and 88 + 80 = 168.
constexpr int32_t kTrackArtistOffset = 8;
constexpr int32_t kTrackTitleOffset = 88;
constexpr int32_t kTrackVersionOffset = 168;

// Never writes past Width. "Abba" in a field of 80 sets bytes 0 to 3 and a zero at 4, while bytes
// 5 to 79 keep their old content; a text of 80 bytes fills the field and gets no zero.
void PutTrackText(uint8_t* Field, int32_t Width, const std::string& Text) {
  const std::string bytes = Utf8ToWin1252(Text).substr(0, size_t(Width));
  std::memcpy(Field, bytes.data(), bytes.size());
  if (int32_t(bytes.size()) < Width) Field[bytes.size()] = 0;
}

}  // namespace

void SetTrackListEntry(TTrackListBlock& Block, int32_t Entry, const std::string& Artist, const std::string& Title,
                       const std::string& Version) {
  const size_t at = size_t(TrackListHeaderSize) + size_t(Entry) * TrackListEntrySize;
  // The order of the tests matters: the header must be there before the entry count at offset 8 is
  // read, and a negative Entry is turned away before the wrapped value of "at" is used. An entry
  // that fails a test leaves the block unchanged.
  if (Block.size() < size_t(TrackListHeaderSize) || Entry < 0 || Entry >= int32_t(GetLE32(Block.data() + 8)) ||
      at + TrackListEntrySize > Block.size())
    return;
  uint8_t* p = Block.data() + at;
  PutTrackText(p + kTrackArtistOffset, TrackArtistBytes, Artist);
  PutTrackText(p + kTrackTitleOffset, TrackTitleBytes, Title);
  PutTrackText(p + kTrackVersionOffset, TrackVersionBytes, Version);
}

MM_IMPLEMENT_CLASS(TExtraInfoEditor)

TExtraInfoEditor::TExtraInfoEditor(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption("Edit Extra Info");
  SetClientWidth(520);
  SetClientHeight(330);
  labelArtist = PlaceControl<TLabel>(this, this, "labelArtist", 8, 6, 200, 16);
  labelTitle = PlaceControl<TLabel>(this, this, "labelTitle", 208, 6, 200, 16);
  labelVersion = PlaceControl<TLabel>(this, this, "labelVersion", 408, 6, 96, 16);
  ListView = PlaceControl<TListBox>(this, this, "ListView", 8, 24, 504, 220);
  ListView->SetStyle(lbOwnerDrawFixed);
  editArtist = PlaceControl<TEdit>(this, this, "editArtist", 8, 252, 196, 21);
  editTitle = PlaceControl<TEdit>(this, this, "editTitle", 208, 252, 196, 21);
  editVersion = PlaceControl<TEdit>(this, this, "editVersion", 408, 252, 104, 21);
  editArtist->SetMaxLength(TrackArtistBytes);
  editTitle->SetMaxLength(TrackTitleBytes);
  editVersion->SetMaxLength(TrackVersionBytes);
  btnOK = PlaceControl<TButton>(this, this, "btnOK", 352, 290, 75, 25);
  btnCancel = PlaceControl<TButton>(this, this, "btnCancel", 437, 290, 75, 25);
  btnOK->SetDefault(true);
  btnCancel->SetCancel(true);
  btnOK->OnClick = TNotifyEvent(this, &TExtraInfoEditor::btnOKClick);
  btnCancel->OnClick = TNotifyEvent(this, &TExtraInfoEditor::btnCancelClick);
  ListView->OnClick = TNotifyEvent(this, &TExtraInfoEditor::ListViewChange);
  ListView->OnDrawItem = TDrawItemEvent(this, &TExtraInfoEditor::ListViewDrawItem);
  for (TEdit* E : {editArtist, editTitle, editVersion}) E->OnExit = TNotifyEvent(this, &TExtraInfoEditor::editExit);
  OnClose = TCloseEvent(this, &TExtraInfoEditor::FormClose);
  ExtraInfoEditor = this;
  FormCreate(this);
}

TExtraInfoEditor::~TExtraInfoEditor() {
  // A newer editor may have taken over the pointer, and that one must stay reachable.
  if (ExtraInfoEditor == this) ExtraInfoEditor = nullptr;
}

void TExtraInfoEditor::LoadTexts() {
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  labelArtist->SetCaption(LoadLangStr(51));
  labelTitle->SetCaption(LoadLangStr(50));
  labelVersion->SetCaption(LoadLangStr(53));
}

// Texts are UTF-8 and every font draws every script: there is no character set to pick.
void TExtraInfoEditor::SetCharset(uint8_t) {}

void TExtraInfoEditor::FormCreate(TObject*) {
  LoadTexts();
  FBlock = nullptr;
}

// Rows and list items are filled in step, so one index serves both. A null Block gives an empty
// list, and OK then writes nothing.
void TExtraInfoEditor::SetTrackList(TTrackListBlock* Block) {
  FBlock = Block;
  FRows.clear();
  ListView->Items()->BeginUpdate();
  ListView->Items()->Clear();
  if (Block)
    for (const TTrackListEntry& E : TrackListEntries(*Block)) {
      FRows.push_back(TRow{E.Artist, E.Title, E.Version});
      ListView->Items()->Add(E.Artist);
    }
  ListView->Items()->EndUpdate();
  FShown = -1;
}

void TExtraInfoEditor::ListViewChange(TObject*) {
  const int32_t index = ListView->ItemIndex();
  if (index < 0 || index >= int32_t(FRows.size())) return;
  FShown = index;
  editArtist->SetText(FRows[size_t(index)].Artist);
  editTitle->SetText(FRows[size_t(index)].Title);
  editVersion->SetText(FRows[size_t(index)].Version);
}

// Stores all three texts in the selected row, whichever edit was left; without a selection they
// are dropped.
void TExtraInfoEditor::editExit(TObject*) {
  const int32_t index = ListView->ItemIndex();
  if (index < 0 || index >= int32_t(FRows.size())) return;
  FRows[size_t(index)] = TRow{editArtist->Text(), editTitle->Text(), editVersion->Text()};
  // The list item holds the artist alone, so it has to follow the row.
  ListView->Items()->SetStrings(index, editArtist->Text());
}

void TExtraInfoEditor::ListViewDrawItem(TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState) {
  TCanvas* C = ListView->Canvas();
  C->FillRect(Rect);
  if (Index < 0 || Index >= int32_t(FRows.size())) return;
  const TRow& row = FRows[size_t(Index)];
  // The columns start at 0, 200 and 400 from the row's left edge, which puts them under the labels
  // at 8, 208 and 408, as the list itself starts at 8. Each text is inset by 2 on both sides: the
  // title runs from 202 to 398.
  const int32_t widths[3] = {200, 200, 96};
  const std::string* texts[3] = {&row.Artist, &row.Title, &row.Version};
  int32_t left = Rect.left;
  for (int32_t i = 0; i < 3; ++i) {
    RECT cell{left + 2, Rect.top, left + widths[i] - 2, Rect.bottom};
    DrawText(C->Handle(), texts[i]->c_str(), -1, &cell, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    left += widths[i];
  }
}

void TExtraInfoEditor::btnOKClick(TObject*) {
  // Set before Close, because FormClose reads the result to decide whether to write.
  SetModalResult(mrOk);
  Close();
}

void TExtraInfoEditor::btnCancelClick(TObject*) {
  SetModalResult(mrCancel);
  Close();
}

void TExtraInfoEditor::FormClose(TObject*, TCloseAction&) {
  // Any result other than mrOk discards the rows, and the block keeps its texts.
  if (ModalResult() != mrOk || !FBlock) return;
  for (size_t i = 0; i < FRows.size(); ++i)
    SetTrackListEntry(*FBlock, int32_t(i), FRows[i].Artist, FRows[i].Title, FRows[i].Version);
}
