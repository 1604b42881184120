// What the window's other parts ask of its lists: the lines of a list, the focused list,
// the caret, the clipboard keys, loading a title by key and the current-title marks.
#include "Main.h"
#include "MainListsPart.h"
#include "controls/MMLstBox.h"
#include "lists/MainLists.h"
#include "vcl/Menus.h"

// Null comes back both before the pane is bound and for a number that has no box, so callers must
// test it.
TStrings* TMainForm::GetListBox(int32_t List) {
  TMMListBox* Box = ListsPart ? ListsPart->Box(List) : nullptr;
  return Box ? Box->Items() : nullptr;
}

int32_t TMainForm::FocusedListTag() { return ListsPart ? ListsPart->FocusedList() : -1; }

// The caret's index; -1 also stands for a list that cannot be found.
int32_t TMainForm::ListSelectedIndex(int32_t List) {
  TListControl* L = ListsPart ? ListsPart->Control(List) : nullptr;
  return L ? L->ItemIndex() : -1;
}

void TMainForm::SelectListItem(int32_t List, int32_t Index) {
  TListControl* L = ListsPart ? ListsPart->Control(List) : nullptr;
  // Checked before either call, so a -1 from ListSelectedIndex or an index past the last line
  // changes nothing.
  if (!L || Index < 0 || Index >= L->Items()->Count()) return;
  ListsPart->Lists().SelectListItem(L, Index);
  L->SetItemIndex(Index);
}

void TMainForm::LoadListItemToPlayer(int32_t List, int32_t Deck) {
  if (!ListsPart) return;
  ListsPart->Lists().LoadListItemToPlayer(ListsPart->Control(List), Deck);
}

// Copy, cut and paste are handled on any focused control; they act on a focused list.
bool TMainForm::ListCopy() {
  // With no focused list the tag is -1; the null test then skips the copy, yet the result stays
  // true.
  if (TListControl* L = ListsPart ? ListsPart->Control(FocusedListTag()) : nullptr)
    ListsPart->Lists().CopySelectionToBuffer(L);
  return true;
}

bool TMainForm::ListCut() {
  if (TListControl* L = ListsPart ? ListsPart->Control(FocusedListTag()) : nullptr) {
    // The copy has to come first: once the lines are removed, the selection no longer holds them.
    ListsPart->Lists().CopySelectionToBuffer(L);
    ListsPart->Lists().RemoveSelectedLines(L, false);
  }
  return true;
}

bool TMainForm::ListPaste() {
  if (TListControl* L = ListsPart ? ListsPart->Control(FocusedListTag()) : nullptr)
    ListsPart->Lists().PasteBufferToList(L, L->ItemIndex());
  return true;
}

bool TMainForm::ListClearFocused() {
  const int32_t List = FocusedListTag();
  if (List < 0) return false;
  // ListsPart needs no test here, because FocusedListTag gives -1 without a pane and that has
  // already returned.
  ListsPart->Lists().btnListNewClick(List);
  return true;
}

bool TMainForm::ListSelectAll() {
  TListControl* L = ListsPart ? ListsPart->Control(FocusedListTag()) : nullptr;
  // Unlike copy, cut and paste, this reports false when no list has the focus.
  if (!L) return false;
  ListsPart->Lists().SelectAllLines(L);
  return true;
}

void TMainForm::ShowCurrentTitle(int32_t Deck, bool Select) {
  if (ListsPart) ListsPart->Lists().ShowCurrentTitle(DeckListNumber(Deck), Select);
}

void TMainForm::UpdateTitleEverywhere(const TAudioFileInfo& Info) {
  if (!ListsPart) return;
  // The loop does not stop at a match, since several decks can hold the same title.
  for (int32_t D = 0; D < DeckCount; ++D)
    if (!DeckEmpty(D) && SameListPath(ListLineFileName(Players[D].FileLine), Info.FileName))
      ListsPart->Lists().UpdatePlayerLine(D, Info);
  ListsPart->Lists().UpdateFileInfoInLists(nullptr, Info);
}

void TMainForm::RefreshList(int32_t List) {
  if (ListsPart) ListsPart->Lists().RefreshList(ListsPart->Control(List));
}

void TMainForm::menLoadFile2Click(TObject*) {
  if (ListsPart && MainPopup) ListsPart->LoadFromMainPopup(MainPopup->PopupComponent());
}

// Until this has run ListsPart is null and the lookups above give null or -1. A second call would
// build the new pane before the old one is destroyed.
void TMainForm::BindLists() { ListsPart = std::make_unique<TMainListsPane>(*this); }
