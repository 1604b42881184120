// The window's menus once every one is made: the recorder's device entries, the
// program's menu look on each cool menu, and the submenu items that keep the selection
// bar off their check column.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Main.h"
#include "MainLayout.h"
#include "MainListsPart.h"
#include "devices/MMWavIn.h"
#include "dialogs/Help.h"
#include "lists/ListViews.h"
#include "rtl/Classes.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"

namespace {

// Every cool menu of the window: the ones it owns and the lists' column menu. The
// ripper's menus are plain ones.
std::vector<TCoolMenu*> WindowCoolMenus(TMainForm& F) {
  std::vector<TCoolMenu*> Menus;
  for (int32_t I = 0; I < F.ComponentCount(); ++I)
    if (auto* M = dynamic_cast<TCoolMenu*>(F.Components(I))) Menus.push_back(M);
  if (F.ListsPart)
    if (TCoolMenu* Columns = F.ListsPart->Views().ColumnPopup()) Menus.push_back(Columns);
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
  BuildRecordingDeviceMenu();
  // A right click on a fader or a band slider resets it and opens no menu, not even the
  // panel's under it: their menu is an empty one that never opens by itself.
  EmptyPopup = new TPopupMenu(this);
  EmptyPopup->SetName("EmptyPopup");
  EmptyPopup->SetAutoPopup(false);
  for (const TLayoutItem& I : MainLayoutItems())
    if ((I.Class == "TMMBitmapSlider" || I.Class == "TMMBitmapMixerSlider") && I.Name.rfind("PosSlider", 0) != 0)
      if (auto* C = dynamic_cast<TControl*>(FindComponent(I.Name))) C->SetPopupMenu(EmptyPopup);
  // The lists' and the trees' menus end with the options dialog, as the window's own does.
  if (ListsPart) {
    AddOptionsItem(ListsPart->ListPopup(), "menOptions2");
    AddOptionsItem(ListsPart->GroupsPopup(), "menOptions4");
  }
  ApplyMenuLooks();
  PrepareCoolSubmenus();
}

void TMainForm::AddOptionsItem(TPopupMenu* Menu, const char* Name) {
  if (!Menu) return;
  // A cool menu takes cool items, so that its look reaches them.
  auto Make = [&]() -> TMenuItem* {
    if (dynamic_cast<TCoolMenu*>(Menu)) return new TCoolMenuItem(this);
    return new TMenuItem(this);
  };
  TMenuItem* Line = Make();
  Line->SetName(std::string(Name) + "Sep");
  Line->SetCaption("-");
  Menu->Items()->Add(Line);
  TMenuItem* Item = Make();
  Item->SetName(Name);
  Item->SetCaption("Options...");
  Item->OnClick = TNotifyEvent(this, &TMainForm::menOptionsClick);
  Menu->Items()->Add(Item);
}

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
    M->SetChecked(K == AppSettings.RecordDevice);
    M->OnClick = TNotifyEvent(this, &TMainForm::menRecordingDeviceClick);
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
