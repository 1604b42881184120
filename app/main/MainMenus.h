#pragma once
// The main window's popup menus: the window's own (load, save, the system submenu, log-in
// and exit), the fade display's, the decks' tempo menu, the pads' menu and the empty menu
// of the faders; the options and expand items the lists' and trees' menus end with; the
// collapsible items of every menu, and the menus' look once they are all made.
#include <cstdint>
#include <string>

#include "vcl/Controls.h"

class TMainForm;
class TMenuItem;
class TPopupMenu;
class TCoolMenu;

class TMainMenus {
 public:
  explicit TMainMenus(TMainForm& Form) : F(Form) {}
  TMainMenus(const TMainMenus&) = delete;
  TMainMenus& operator=(const TMainMenus&) = delete;

  // The window's popup menu: "Load..." (shown when it opens on a list), save, the system
  // submenu (options, control panel, task manager, shut down), the expand item and exit.
  // The window and its panels open it where no control has a menu of its own.
  TCoolMenu* MainPopup = nullptr;
  void BuildMainPopup();
  void MainPopupPopup(TObject* Sender);
  // The pads' menu (made with the pads; they open it themselves).
  TCoolMenu* SamplePopup = nullptr;
  void BuildSamplePopup();
  // The fade display's menu: the default curve, the six fade modes, the curve's lock and
  // the clock in the display's place.
  TCoolMenu* FadeTimePopup = nullptr;
  // The deck's tempo menu, on its pitch read-out's image while the read-out shows the
  // detected tempo: the detector's range, a reset and the tempo saved to the title.
  TCoolMenu* BPMPopup = nullptr;
  int32_t BPMPopupDeck = 0;
  void imgPitchMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // The menus' last creation steps, in this order: the fade display's and the tempo
  // menus, the recorder's device entries (one radio item per input device), the faders'
  // empty menu, the options and expand items of the lists' and trees' menus, the
  // program's look on every menu, and the submenu items drawn without the full selection
  // bar. (The column menu takes its tags and texts when the lists make it.)
  void BuildMenus();
  void BuildRecordingDeviceMenu();
  // Appends a separator and an "Options..." item (Name) that opens the options dialog,
  // both with the Tag given (the collapsible marks of an optional item).
  void AddOptionsItem(TPopupMenu* Menu, const char* Name, int32_t Tag = 0);
  // Appends the expand item (Name) of a menu with collapsible items.
  void AddExpandItem(TPopupMenu* Menu, const char* Name, void (TMainMenus::*Click)(TObject*));

  // A menu about to open collapses its optional items while the settings hide them; the
  // expand item shows them and opens the menu again where it was.
  void PreparePopup(TPopupMenu* Menu);
  void ExpandPopup(TPopupMenu* Menu, bool OpenAgain);
  // Set while the expand item opens its menu again, so the menu stays expanded.
  bool PopupReentry = false;

  // The menus' commands.
  void menMainExpandClick(TObject* Sender);
  void menSamplerExpandClick(TObject* Sender);
  void menListExpandClick(TObject* Sender);
  void menGroupsExpandClick(TObject* Sender);
  void menLoadFile2Click(TObject* Sender);
  void menSaveOptionsClick(TObject* Sender);
  void menControlPanelClick(TObject* Sender);
  void menTaskManagerClick(TObject* Sender);
  void menShutDownClick(TObject* Sender);
  void menExitClick(TObject* Sender);
  void menOptionsClick(TObject* Sender);
  void menLogInClick(TObject* Sender);
  void menShowClockClick(TObject* Sender);
  void menShowFadesClick(TObject* Sender);
  void FadeTimePopupPopup(TObject* Sender);
  void menFadeClick(TObject* Sender);
  void menFadeLockedClick(TObject* Sender);
  void BPMPopupPopup(TObject* Sender);
  void menBPMRangeClick(TObject* Sender);
  void menBPMResetClick(TObject* Sender);
  void menBPMSaveClick(TObject* Sender);
  // The about button (in the window's layout; the about box comes with the dialogs).
  void btnAboutClick(TObject* Sender);

 private:
  // An item of the window's menus made at run time (see AddMenuItem in MenuItems.h),
  // its command one of the menus'.
  TMenuItem* AddMenuItem(TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                         void (TMainMenus::*Click)(TObject*), int32_t Tag = 0, bool Plain = false);
  void BuildFadeTimePopup();
  void BuildBPMPopup();
  void ApplyMenuLooks();
  void PrepareCoolSubmenus();

  TMainForm& F;
  // The faders' and band sliders' menu: a right click resets them and opens none.
  TPopupMenu* EmptyPopup = nullptr;
};
