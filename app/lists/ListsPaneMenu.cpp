// The lists' pop-up menu: opened by the right button on a list for the entry under the
// mouse, its items shown for that list and entry, and its commands.
#include <algorithm>
#include <string>

#include "controls/MMLstBox.h"
#include "lists/ListsPane.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

// The menu in its order: name, caption, handler ("" and nil: a separator named Name).
struct TListPopupItem {
  const char* Name;
  const char* Caption;
  // A pointer to member, so the table needs no object; BuildListPopup binds each handler to this
  // pane when it makes the item.
  void (TListsPane::*Click)(TObject*);
  int32_t Tag = 0;
};

// The optional items: the editors, the file operations, the resets and printing.
constexpr int32_t ListOptional = MenuTagOptional;

}  // namespace

// The items are owned by the window and found again there by Name in ListPopupPopup. A name
// changed in this table must change there too: a name that isn't found is passed over silently,
// and the item then keeps whatever state it had.
void TListsPane::BuildListPopup() {
  FListPopup = new TCoolMenu(&FWindow);
  FListPopup->SetName("ListPopup");
  // Without automatic opening the menu waits for ListMouseUp, which first records the list and the
  // entry that the handlers work on.
  FListPopup->SetAutoPopup(false);
  FListPopup->OnPopup = TNotifyEvent(this, &TListsPane::ListPopupPopup);
  const TListPopupItem Items[] = {
      {"menLoadPlayer", "Load in Player", &TListsPane::menLoadPlayerClick},
      {"menPlayFile", "Play in Monitor", &TListsPane::menPlayFileClick},
      {"ListSep1", "-", nullptr},
      {"menLoadFiles", "Load...", &TListsPane::menLoadFilesClick},
      {"menRemoveFiles", "Remove", &TListsPane::menRemoveFilesClick},
      {"menDeleteFiles", "Delete", &TListsPane::menDeleteFilesClick},
      {"ListSep2", "-", nullptr},
      {"menListSearch", "Search...", &TListsPane::menListSearchClick},
      {"ListSep6", "-", nullptr},
      {"menFileInfo", "Info...", &TListsPane::menFileInfoClick},
      {"menEditFile", "Edit...", &TListsPane::menEditFileClick, ListOptional},
      {"menBPMCount", "BPM...", &TListsPane::menBPMCountClick, ListOptional},
      {"menListNormalize", "Normalize...", &TListsPane::menListNormalizeClick, ListOptional},
      {"ListSep3", "-", nullptr, ListOptional},
      {"menListCopyFile", "Copy...", &TListsPane::menListCopyFileClick, ListOptional},
      {"menListMoveFile", "Move...", &TListsPane::menListMoveFileClick, ListOptional},
      {"menListDecodeMP3", "Decode MP3...", &TListsPane::menListDecodeMP3Click, ListOptional},
      {"ListSep4", "-", nullptr, ListOptional},
      {"menSwapArtistTitle", "Swap Artist - Ttile", &TListsPane::menSwapArtistTitleClick, ListOptional},
      {"ListSep5", "-", nullptr, ListOptional},
      {"menResetCues", "Reset Cues", &TListsPane::menResetCuesClick, ListOptional},
      {"menResetFades", "Reset Fades", &TListsPane::menResetFadesClick, ListOptional},
      {"menResetPlayCounter", "Reset Play Counter", &TListsPane::menResetPlayCounterClick, ListOptional},
      {"menListPrint", "Print...", &TListsPane::menListPrintClick, ListOptional},
  };
  for (const TListPopupItem& I : Items) {
    auto* M = new TCoolMenuItem(&FWindow);
    M->SetName(I.Name);
    M->SetCaption(I.Caption);
    M->SetTag(I.Tag);
    if (I.Click) M->OnClick = TNotifyEvent(this, I.Click);
    FListPopup->Items()->Add(M);
  }
}

// The mark is the Tag of the menu itself, not of an item: 1 means a deck's control opened it.
// ListMouseUp sets it back to 0 for the lists.
bool TListsPane::PopupFromDeck() const { return FListPopup && FListPopup->Tag() == 1; }

void TListsPane::ListMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TMMListBox*>(Sender);
  if (Button != mbRight || !B) return;
  FPopupList = B->Tag();
  // With true, ItemAtPos gives -1 for a point below the last entry instead of the index after it.
  // The choice of menu below and the handlers' tests for a negative index rest on this.
  FPopupIndex = B->ItemAtPos(TPoint{X, Y}, true);
  if (TListControl* L = Control(FPopupList)) L->SetPopupListIndex(FPopupList);
  const TPoint P = B->ClientToScreen(TPoint{X, Y});
  // Below the last entry the window's own menu opens, for this list.
  TPopupMenu* Window = WindowMenu();
  // A click under the last entry gives -1 and so the window's menu. If the window has none, the
  // list's own menu opens with index -1, and loading or playing an entry then does nothing.
  TPopupMenu* Menu = FPopupIndex < 0 && Window ? Window : FListPopup;
  // A mark left from a deck's control would hide "Play in Monitor" and turn "Remove" into an
  // eject, so it is cleared before the menu opens.
  if (Menu == FListPopup) FListPopup->SetTag(0);
  Menu->SetPopupComponent(B);
  if (ShowPopup) ShowPopup(Menu, P.x, P.y);
}

void TListsPane::ListPopupPopup(TObject*) {
  TListControl* L = PopupControl();
  if (!L) return;
  // This comes before the Show calls, so that where both touch an item's visibility, the state
  // asked for the clicked entry has the last word.
  PrepareMenu(FListPopup);
  const bool FromDeck = PopupFromDeck();
  const TMainLists::TListPopupState S = FLists->ListPopupPopup(L, FPopupIndex, FromDeck);
  auto Show = [&](const char* Name, bool V) {
    if (auto* M = dynamic_cast<TMenuItem*>(FWindow.FindComponent(Name))) M->SetVisible(V);
  };
  // The items before "Load..." only when no deck's control opened the menu.
  Show("menLoadPlayer", S.LoadInPlayer);
  Show("menPlayFile", !FromDeck);
  Show("ListSep1", !FromDeck);
  if (auto* M = dynamic_cast<TMenuItem*>(FWindow.FindComponent("menPlayFile")))
    M->SetCaption(LoadLangStr(S.MonitorText));
  Show("menLoadFiles", S.Load);
  Show("menRemoveFiles", S.Remove);
  Show("menDeleteFiles", S.Delete);
  // The separator goes with "Remove", so two separators don't stand together when the group above
  // "Search..." is hidden.
  Show("ListSep2", S.Remove);
  Show("menFileInfo", S.Info);
  // In the short form the expand item follows "Info...": without it the separator above
  // would be the last line.
  auto* Edit = dynamic_cast<TMenuItem*>(FWindow.FindComponent("menEditFile"));
  Show("ListSep6", S.Info || (Edit && !MenuItemCollapsed(Edit)));
  Show("menEditFile", S.Edit);
  Show("menBPMCount", S.BPM);
  // This item shows its state as a check mark; its visibility is not set here.
  if (auto* M = dynamic_cast<TMenuItem*>(FWindow.FindComponent("menListNormalize"))) M->SetChecked(S.Normalize);
  Show("ListSep3", S.InfoSeparator);
  Show("menSwapArtistTitle", S.Swap);
  Show("ListSep5", S.Swap);
  Show("menResetFades", S.ResetFades);
}

// The deck is the one the list control itself names, and the recorded list number serves only when
// there is no control. The result may be outside the decks, so callers test the range.
int32_t TListsPane::PopupDeck() const {
  TListControl* L = PopupControl();
  return L ? L->PopupListIndex() : FPopupList;
}

void TListsPane::menLoadPlayerClick(TObject*) {
  const int32_t Deck = PopupDeck();
  if (Deck < liDeck1 || Deck > liRipper || FPopupIndex < 0) return;
  // With this setting on, a playing deck keeps its title: the command ends before the entry's
  // medium is even checked.
  if (AppSettings.LoadOnlyIfStopped && DeckState(Deck).Playing()) return;
  if (CheckListEntryMedia(Deck, FPopupIndex)) LoadPlayer(Deck, FPopupIndex);
}

void TListsPane::menPlayFileClick(TObject*) {
  TListControl* L = PopupControl();
  if (!L) return;
  // The item works as a switch. If the monitor is already playing this very line of this list, the
  // command stops it; another line, or the same line number in another list, starts playing
  // instead.
  if (MonitorPlaying() && MonitorListIndex() == FPopupList && MonitorLineIndex() == FPopupIndex)
    StopMonitor();
  else if (L->Items()->Count() > 0 && FPopupIndex >= 0)
    PlayInMonitor(FPopupList, FPopupIndex);
}

void TListsPane::menLoadFilesClick(TObject*) {
  TListControl* L = PopupControl();
  if (!L) return;
  // The ripper list takes its file filter from the language texts, the other lists the common
  // audio filter. The last argument tells the loader whether a deck's control opened the menu.
  FLists->LoadFilesIntoList(L, FPopupList == liRipper ? LoadLangStr(40) : std::string(AudioFileFilter),
                            PopupFromDeck());
  if (FPopupList == liRipper) RipperListFilled();
}

void TListsPane::LoadFromMainPopup(TComponent* On) {
  auto* C = dynamic_cast<TControl*>(On);
  if (!C) return;
  const bool FromList = std::find(FBoxes.begin(), FBoxes.end(), C) != FBoxes.end();
  // A deck's read-out stands for its deck, whose list takes the titles and loads the first.
  if (!FromList && C->Name().rfind("DragTargetPlayer", 0) != 0) return;
  // List boxes and deck read-outs both carry their list's number in Tag, so one line serves both.
  const int32_t ListIndex = int32_t(C->Tag());
  FLists->menLoadFile2Click(ListIndex, !FromList);
  if (ListIndex == liRipper) RipperListFilled();
}

void TListsPane::menRemoveFilesClick(TObject*) {
  const int32_t Deck = PopupDeck();
  // From a deck, "Remove" ejects the deck's title and returns, so the selected lines of the list
  // stay untouched.
  if (PopupFromDeck() && Deck >= liDeck1 && Deck <= liRipper) {
    EjectDeckTitle(Deck);
    return;
  }
  FLists->btnListRemoveClick(FPopupList);
}

void TListsPane::menDeleteFilesClick(TObject*) {
  // Deleting needs the user's right, tested at the click itself, and is refused when the menu was
  // opened from a deck.
  if (!PopupFromDeck() && HasRight(urDeleteFiles)) FLists->btnListDeleteClick(FPopupList);
}

void TListsPane::menFileInfoClick(TObject*) { FLists->EditListEntries(PopupControl(), FPopupIndex); }
void TListsPane::menListCopyFileClick(TObject*) { FLists->menListCopyFileClick(PopupControl(), FPopupIndex); }
void TListsPane::menListMoveFileClick(TObject*) { FLists->menListMoveFileClick(PopupControl(), FPopupIndex); }

void TListsPane::menSwapArtistTitleClick(TObject*) { FLists->menSwapArtistTitleClick(PopupControl(), FPopupIndex); }

void TListsPane::menResetCuesClick(TObject*) { FLists->menResetCuesClick(PopupControl(), FPopupIndex); }
void TListsPane::menResetFadesClick(TObject*) { FLists->menResetFadesClick(PopupControl(), FPopupIndex); }

void TListsPane::menResetPlayCounterClick(TObject*) {
  FLists->menResetPlayCounterClick();
  // The reset is given neither list nor entry, so every box is repainted, not just the one
  // clicked. Slots without a box are passed over.
  for (TMMListBox* B : FBoxes)
    if (B) B->Invalidate();
}

void TListsPane::menListPrintClick(TObject*) { FLists->menListPrintClick(PopupControl()); }

// The entry tools.
void TListsPane::menEditFileClick(TObject*) { FLists->menEditFileClick(PopupControl(), FPopupIndex); }
void TListsPane::menBPMCountClick(TObject*) { FLists->menBPMCountClick(PopupControl(), FPopupIndex); }
void TListsPane::menListNormalizeClick(TObject*) { FLists->menListNormalizeClick(PopupControl(), FPopupIndex); }
void TListsPane::menListDecodeMP3Click(TObject*) { FLists->menListDecodeMP3Click(PopupControl(), FPopupIndex); }
void TListsPane::menListSearchClick(TObject*) { FLists->menListSearchClick(); }
