// The window's menus once every one is made: the recorder's device entries, the
// program's menu look on each cool menu, and the submenu items that keep the selection
// bar off their check column.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Main.h"
#include "MainFadeView.h"
#include "MainListsPane.h"
#include "MenuItems.h"
#include "devices/MMWavIn.h"
#include "dialogs/Help.h"
#include "engine/MMEngine.h"
#include "layouts/MainLayout.h"
#include "lists/ListViews.h"
#include "rtl/Classes.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Menus.h"

namespace {

// Every cool menu of the window: the ones it owns and the lists' column menu. The
// ripper's menus are plain ones.
std::vector<TCoolMenu*> WindowCoolMenus(TMainForm& F) {
  std::vector<TCoolMenu*> Menus;
  for (int32_t I = 0; I < F.ComponentCount(); ++I)
    if (auto* M = dynamic_cast<TCoolMenu*>(F.Components(I))) Menus.push_back(M);
  if (F.ListsPane)
    if (TCoolMenu* Columns = F.ListsPane->Views().ColumnPopup()) Menus.push_back(Columns);
  return Menus;
}

TCoolMenuItem* FindCoolItem(TMenuItem* Root, const std::string& Name) {
  for (int32_t I = 0; I < Root->Count(); ++I) {
    TMenuItem* Item = Root->Items(I);
    if (Item->Name() == Name) return dynamic_cast<TCoolMenuItem*>(Item);
    if (TCoolMenuItem* Found = FindCoolItem(Item, Name)) return Found;
  }
  return nullptr;
}

// The named items, wherever in the window's menus they are, lose the full selection bar.
void ClearBarOption(TMainForm& F, std::initializer_list<const char*> Names) {
  const std::vector<TCoolMenu*> Menus = WindowCoolMenus(F);
  for (const char* Name : Names)
    for (TCoolMenu* M : Menus)
      if (TCoolMenuItem* Item = FindCoolItem(M->Items(), Name)) Item->Look.Options &= ~omDrawBarIfNeeded;
}

}  // namespace

void TMainForm::BuildMenus() {
  BuildFadeTimePopup();
  BuildBPMPopup();
  BuildRecordingDeviceMenu();
  // A right click on a fader or a band slider resets it and opens no menu, not even the
  // panel's under it: their menu is an empty one that never opens by itself.
  EmptyPopup = new TPopupMenu(this);
  EmptyPopup->SetName("EmptyPopup");
  EmptyPopup->SetAutoPopup(false);
  for (const TLayoutItem& I : MainLayoutItems())
    if ((I.Class == "TMMBitmapSlider" || I.Class == "TMMBitmapMixerSlider") && I.Name.rfind("PosSlider", 0) != 0)
      if (auto* C = dynamic_cast<TControl*>(FindComponent(I.Name))) C->SetPopupMenu(EmptyPopup);
  // The lists' and the trees' menus end with the options dialog, as the window's own
  // does, an optional item there; then the item that shows their optional items.
  if (ListsPane) {
    AddOptionsItem(ListsPane->ListPopup(), "menOptions2", MenuTagOptional);
    AddOptionsItem(ListsPane->GroupsPopup(), "menOptions4", MenuTagOptional);
    AddExpandItem(ListsPane->ListPopup(), "menListExpand", &TMainForm::menListExpandClick);
    AddExpandItem(ListsPane->GroupsPopup(), "menGroupsExpand", &TMainForm::menGroupsExpandClick);
  }
  ApplyMenuLooks();
  PrepareCoolSubmenus();
}

TMenuItem* AddMenuItem(TComponent* Owner, TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                       const TNotifyEvent& Click, int32_t Tag, bool Plain) {
  TMenuItem* Item = Plain ? new TMenuItem(Owner) : new TCoolMenuItem(Owner);
  Item->SetName(Name);
  Item->SetCaption(Caption);
  Item->SetTag(Tag);
  if (Click) Item->OnClick = Click;
  Parent->Add(Item);
  return Item;
}

TMenuItem* TMainForm::AddMenuItem(TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                                  void (TMainForm::*Click)(TObject*), int32_t Tag, bool Plain) {
  return ::AddMenuItem(this, Parent, Name, Caption, Click ? TNotifyEvent(this, Click) : TNotifyEvent(), Tag, Plain);
}

void TMainForm::AddOptionsItem(TPopupMenu* Menu, const char* Name, int32_t Tag) {
  if (!Menu) return;
  // A cool menu's look reaches only its cool items.
  const bool Plain = !dynamic_cast<TCoolMenu*>(Menu);
  AddMenuItem(Menu->Items(), std::string(Name) + "Sep", "-", nullptr, Tag, Plain);
  AddMenuItem(Menu->Items(), Name, "Options...", &TMainForm::menOptionsClick, Tag, Plain);
}

void TMainForm::AddExpandItem(TPopupMenu* Menu, const char* Name, void (TMainForm::*Click)(TObject*)) {
  if (!Menu) return;
  // Hidden until a menu collapses its optional items.
  AddMenuItem(Menu->Items(), Name, "XYZ", Click, MenuTagExpand, !dynamic_cast<TCoolMenu*>(Menu))->SetVisible(false);
}

void TMainForm::menListExpandClick(TObject*) { ExpandPopup(ListsPane ? ListsPane->ListPopup() : nullptr, true); }

void TMainForm::menGroupsExpandClick(TObject*) { ExpandPopup(ListsPane ? ListsPane->GroupsPopup() : nullptr, true); }

void TMainForm::BuildRecordingDeviceMenu() {
  auto* Devices = dynamic_cast<TMenuItem*>(FindComponent("menRecordingDevice"));
  if (!Devices) return;
  while (Devices->Count() > 0) {
    TMenuItem* M = Devices->Items(Devices->Count() - 1);
    Devices->Remove(M);
    M->Free();
  }
  TStrings* Names = WaveInDevices();
  for (int32_t K = 0; Names && K < Names->Count(); ++K) {
    auto* M = new TCoolMenuItem(this);
    M->SetCaption(Names->Strings(K));
    M->SetTag(K);
    M->SetRadioItem(true);
    M->SetChecked(K == Desk->Mixer->RecordInput());
    M->OnClick = TNotifyEvent(Desk->Mixer.get(), &TMixer::menRecordingDeviceClick);
    Devices->Add(M);
  }
}

void TMainForm::ApplyMenuLooks() {
  for (TCoolMenu* M : WindowCoolMenus(*this)) ApplyMenuLook(M);
  ClearBarOption(*this, {"menResetCues", "menResetFades", "menResetPlayCounter"});
}

void TMainForm::PrepareCoolSubmenus() {
  ClearBarOption(*this, {"menRecordingDevice", "menRecordingFormat", "menSystem", "menGroupsBackup",
                         "menGroupsFileUpdate", "menGroupsPrint", "menListExport", "menColAlign"});
}

// ---------------------------------------------------------------------------------
// The fade display's menu.

void TMainForm::BuildFadeTimePopup() {
  FadeTimePopup = new TCoolMenu(this);
  FadeTimePopup->SetName("FadeTimePopup");
  FadeTimePopup->OnPopup = TNotifyEvent(this, &TMainForm::FadeTimePopupPopup);
  TMenuItem* Root = FadeTimePopup->Items();
  // The curves carry their fade mode in Tag, the default curve -1.
  AddMenuItem(Root, "menDefaultFade", LoadLangStr(4000), &TMainForm::menFadeClick, -1);
  for (int32_t K = 0; K < 6; ++K)
    AddMenuItem(Root, "menFade" + std::to_string(K + 1), LoadLangStr(4001 + K), &TMainForm::menFadeClick, K);
  AddMenuItem(Root, "menFadeN1", "-", nullptr);
  AddMenuItem(Root, "menFadeLocked", LoadLangStr(4007), &TMainForm::menFadeLockedClick);
  AddMenuItem(Root, "menFadeN2", "-", nullptr);
  AddMenuItem(Root, "menShowClock", LoadLangStr(4008), &TMainForm::menShowClockClick);
  AddMenuItem(Root, "menShowFades", LoadLangStr(4009), &TMainForm::menShowFadesClick);
  // The fade display and the clock in its place open it.
  for (const char* Name : {"DragTargetFadeTimes", "FadeTimes", "Clock"})
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name))) C->SetPopupMenu(FadeTimePopup);
}

void TMainForm::FadeTimePopupPopup(TObject*) {
  const bool Fades = Desk->Auto->View && Desk->Auto->View->Visible();
  TMenuItem* Root = FadeTimePopup->Items();
  // The items above the clock's act on the shown curve only.
  for (int32_t I = 0; I < Root->Count() && Root->Items(I)->Name() != "menShowClock"; ++I)
    Root->Items(I)->SetEnabled(Fades);
  if (auto* Locked = dynamic_cast<TMenuItem*>(FindComponent("menFadeLocked")))
    Locked->SetChecked(Fades && FadeViewLocked(Desk->Auto->View));
  if (auto* M = dynamic_cast<TMenuItem*>(FindComponent("menShowClock"))) M->SetVisible(Fades);
  if (auto* M = dynamic_cast<TMenuItem*>(FindComponent("menShowFades"))) M->SetVisible(!Fades);
}

void TMainForm::menFadeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) Desk->Auto->SetFadePreset((int32_t(C->Tag())));
}

void TMainForm::menFadeLockedClick(TObject*) {
  SetFadeViewLocked(Desk->Auto->View, !FadeViewLocked(Desk->Auto->View));
  AppSettings.FadeLocked = FadeViewLocked(Desk->Auto->View);
}

// ---------------------------------------------------------------------------------
// The deck's tempo menu.

void TMainForm::BuildBPMPopup() {
  BPMPopup = new TCoolMenu(this);
  BPMPopup->SetName("BPMPopup");
  // Opened by the read-out's image itself, never by a right click alone.
  BPMPopup->SetAutoPopup(false);
  BPMPopup->OnPopup = TNotifyEvent(this, &TMainForm::BPMPopupPopup);
  TMenuItem* Root = BPMPopup->Items();
  // The detector's ranges carry their index in Tag.
  const char* Ranges[4] = {"50..100", "75..150", "100..200", "150..300"};
  for (int32_t K = 0; K < 4; ++K) {
    TMenuItem* M = AddMenuItem(Root, "menBPMRange" + std::to_string(K + 1), Ranges[K], &TMainForm::menBPMRangeClick, K);
    M->SetRadioItem(true);
    M->SetChecked(K == 1);
  }
  AddMenuItem(Root, "menBPMN1", "-", nullptr);
  AddMenuItem(Root, "menBPMReset", LoadLangStr(4015), &TMainForm::menBPMResetClick);
  AddMenuItem(Root, "menBPMSave", LoadLangStr(1005), &TMainForm::menBPMSaveClick);
  for (int32_t D = 0; D < DeckCount; ++D)
    if (auto* C = dynamic_cast<TControl*>(FindComponent("ImgPitch" + std::to_string(D + 1)))) C->SetPopupMenu(BPMPopup);
}

void TMainForm::imgPitchMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  const int32_t D = DeckOf(Sender);
  auto* C = dynamic_cast<TControl*>(Sender);
  if (Button != mbRight || D < 0 || !C || !AppSettings.AutoBPM || !Desk->Decks[D]->View().BPMMode) return;
  BPMPopupDeck = D;
  BPMPopup->SetPopupComponent(C);
  const TPoint P = C->ClientToScreen(TPoint{X, Y});
  BPMPopup->Popup(P.x, P.y);
}

void TMainForm::BPMPopupPopup(TObject*) {
  const int32_t Range = Desk->Decks[BPMPopupDeck]->View().BPMRange;
  if (auto* M = dynamic_cast<TMenuItem*>(FindComponent("menBPMRange" + std::to_string(Range + 1)))) M->SetChecked(true);
  if (auto* M = dynamic_cast<TMenuItem*>(FindComponent("menBPMSave"))) M->SetEnabled(UserHasRight(0x80));
}

void TMainForm::menBPMRangeClick(TObject* Sender) {
  auto* M = dynamic_cast<TMenuItem*>(Sender);
  if (!M) return;
  TDeckView& P = Desk->Decks[BPMPopupDeck]->View();
  P.BPMRange = uint8_t(std::clamp<intptr_t>(M->Tag(), 0, 3));
  if (TVIRurerFileChannel* C = Desk->Decks[BPMPopupDeck]->Channel()) C->SetBPMRange(P.BPMRange);
  M->SetChecked(true);
}

void TMainForm::menBPMResetClick(TObject*) {
  const int32_t D = BPMPopupDeck;
  TDeckView& P = Desk->Decks[D]->View();
  if (Desk->Decks[D]->Empty() || !Desk->Decks[D]->Channel()) return;
  Desk->Decks[D]->Channel()->ResetBPM();
  // The title's stored tempo goes with it, so the detected one shows.
  TAudioFileInfo Info;
  ListLineToFileInfo(P.FileLine, Info);
  Info.BPM = 0;
  P.FileLine = FileInfoToListLine(Info);
  Desk->Decks[D]->ShowPitchValue((Desk->Decks[D]->SliderPercent()));
}

void TMainForm::menBPMSaveClick(TObject*) { Desk->Decks[BPMPopupDeck]->SaveBPM(); }
