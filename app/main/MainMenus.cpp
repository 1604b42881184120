// The window's popup menus and their commands, the collapsible items of every menu, and
// the menus once every one is made: the recorder's device entries, the program's menu look
// on each cool menu, and the submenu items that keep the selection bar off their check
// column.
#include "MainMenus.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Main.h"
#include "MainFadeView.h"
#include "MainListsPane.h"
#include "MainPanels.h"
#include "MenuItems.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "core/MMUtils.h"
#include "devices/MMWavIn.h"
#include "dialogs/Help.h"
#include "dialogs/Passwd.h"
#include "engine/MMEngine.h"
#include "layouts/MainLayout.h"
#include "lists/ListViews.h"
#include "rtl/Classes.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Menus.h"
#include "win/ShellApi.h"

namespace {

// The user rights these menus test.
constexpr int32_t RightOptions = 0x800, RightSaveBPM = 0x80;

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

template <typename F>
void ForEachItem(TMenuItem* Root, const F& Fn) {
  for (int32_t I = 0; I < Root->Count(); ++I) {
    Fn(Root->Items(I));
    ForEachItem(Root->Items(I), Fn);
  }
}

// The item and the one after it in its menu.
void PopupShowPair(TMainForm& F, const char* Name, bool V, int32_t Count = 2) {
  auto* Item = dynamic_cast<TMenuItem*>(F.FindComponent(Name));
  if (!Item) return;
  TMenuItem* Parent = Item->Parent();
  int32_t At = -1;
  if (Parent)
    for (int32_t I = 0; I < Parent->Count(); ++I)
      if (Parent->Items(I) == Item) At = I;
  for (int32_t K = 0; K < Count; ++K) {
    if (K == 0)
      Item->SetVisible(V);
    else if (Parent && At >= 0 && At + K < Parent->Count())
      Parent->Items(At + K)->SetVisible(V);
  }
}

}  // namespace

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

TMenuItem* TMainMenus::AddMenuItem(TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                                   void (TMainMenus::*Click)(TObject*), int32_t Tag, bool Plain) {
  return ::AddMenuItem(&F, Parent, Name, Caption, Click ? TNotifyEvent(this, Click) : TNotifyEvent(), Tag, Plain);
}

// ---------------------------------------------------------------------------------
// The window's popup menu.

void TMainMenus::BuildMainPopup() {
  MainPopup = new TCoolMenu(&F);
  MainPopup->SetName("MainPopup");
  MainPopup->OnPopup = TNotifyEvent(this, &TMainMenus::MainPopupPopup);
  TMenuItem* Root = MainPopup->Items();
  // Optional items carry the collapsible marks; the expand item shows them all again.
  constexpr int32_t Optional = MenuTagOptional;
  AddMenuItem(Root, "menLoadFile2", "Load...", &TMainMenus::menLoadFile2Click);
  AddMenuItem(Root, "N2", "-", nullptr);
  AddMenuItem(Root, "menSaveOptions", "&Save Options", &TMainMenus::menSaveOptionsClick);
  TMenuItem* System = AddMenuItem(Root, "menSystem", "System", nullptr);
  AddMenuItem(Root, "", "-", nullptr);
  F.Desk->Recorder->BuildMenu(Root);
  AddMenuItem(System, "menOptions", "Options...", &TMainMenus::menOptionsClick);
  AddMenuItem(System, "menControlPanel", "Control Panel", &TMainMenus::menControlPanelClick, Optional);
  AddMenuItem(System, "menTaskManager", "Task Manager", &TMainMenus::menTaskManagerClick, Optional);
  AddMenuItem(System, "menShutDown", "Shutdown", &TMainMenus::menShutDownClick, Optional);
  AddMenuItem(Root, "menLogIn", "Login", &TMainMenus::menLogInClick);
  AddMenuItem(Root, "menMainExpand", "XYZ", &TMainMenus::menMainExpandClick, MenuTagExpand);
  AddMenuItem(Root, "menExit", "E&xit", &TMainMenus::menExitClick);
  F.SetPopupMenu(MainPopup);
  // The panels open it too, where no control of their own has a menu.
  for (const char* Name :
       {"PanelDeck1", "PanelDeck2", "FadeClientPanel", "LowerPanel", "ExplorerPanel", "ImgTitleBar", "RecordPanel"})
    if (auto* C = dynamic_cast<TControl*>(F.FindComponent(Name)); C && !C->PopupMenu()) C->SetPopupMenu(MainPopup);
}

void TMainMenus::MainPopupPopup(TObject* Sender) {
  auto* Menu = dynamic_cast<TPopupMenu*>(Sender);
  if (!Menu) Menu = MainPopup;
  if (!Menu) return;
  PreparePopup(Menu);
  PopupShowPair(F, "menSystem", F.UserHasRight(RightOptions));
  TComponent* On = Menu->PopupComponent();
  const std::string Name = On ? On->Name() : "";
  const bool OnList = Name == "PlayList1" || Name == "PlayList2" || Name == "FileList" || Name == "DragTargetPlayer1" ||
                      Name == "DragTargetPlayer2" || (Name == "RipperList" && AppSettings.CDAMode != 0);
  PopupShowPair(F, "menLoadFile2", OnList);
  const bool OnRecorder = Name == "RecordPanel";
  PopupShowPair(F, "menRecordingDevice", OnRecorder, 3);
  if (OnRecorder) {
    const bool Encoder =
        F.Editors->MP3EncoderAvailable ? F.Editors->MP3EncoderAvailable() : F.Desk->Recorder->EncoderAvailable;
    for (const char* N : {"menRecordMP3", "menRecordStream"})
      if (auto* Item = dynamic_cast<TMenuItem*>(F.FindComponent(N))) Item->SetVisible(Encoder);
  }
}

void TMainMenus::menMainExpandClick(TObject*) { ExpandPopup(MainPopup, true); }

void TMainMenus::menLoadFile2Click(TObject*) {
  if (F.ListsPane && MainPopup) F.ListsPane->LoadFromMainPopup(MainPopup->PopupComponent());
}

void TMainMenus::menSaveOptionsClick(TObject*) { F.SaveSettingsNow(false); }

void TMainMenus::menControlPanelClick(TObject*) { WinExec("CONTROL.EXE", SW_SHOWNORMAL); }
void TMainMenus::menTaskManagerClick(TObject*) { WinExec("TASKMAN.EXE", SW_SHOWNORMAL); }

void TMainMenus::menShutDownClick(TObject*) {
  F.ShutDownWindows = true;
  F.btnCloseClick(F.FindComponent("btnClose"));
}

void TMainMenus::menExitClick(TObject*) { F.btnCloseClick(F.FindComponent("btnClose")); }

void TMainMenus::menOptionsClick(TObject*) {
  if (F.Editors->OptionsDialogOpen || !F.UserHasRight(RightOptions) || !F.Editors->RunOptionsDialog) return;
  // The CD pages edit the ripper window's drives and recorders.
  if (!HasCmdLineSwitch("S") && !F.CDPanel->RipperWindow) F.CDPanel->CreateRipperWindow();
  // Devices that fail to open while it runs are reported again.
  F.Desk->Mixer->FailedDevices.clear();
  F.Editors->OptionsDialogOpen = true;
  try {
    // OK runs the follow-up: repaint, monitor buttons, the server, the settings saved.
    F.Editors->RunOptionsDialog();
  } catch (...) {
    F.Editors->OptionsDialogOpen = false;
    throw;
  }
  F.Editors->OptionsDialogOpen = false;
}

// Another user logs in: the window takes that user's rights (and the close asks for the
// log-out password when they may not close the program).
void TMainMenus::menLogInClick(TObject*) {
  if (RunLogInDialog()) F.ApplyUserRights();
}

void TMainMenus::btnAboutClick(TObject*) {
  // The about box comes with the dialogs: shown modeless, its credits scrolling.
  if (F.Editors->ShowAboutBox) F.Editors->ShowAboutBox();
}

// ---------------------------------------------------------------------------------
// The pads' menu.

void TMainMenus::BuildSamplePopup() {
  TSamplerPads* Pads = F.Desk->Pads.get();
  SamplePopup = new TCoolMenu(&F);
  SamplePopup->SetName("SamplePopup");
  SamplePopup->SetAutoPopup(false);
  SamplePopup->OnPopup = TNotifyEvent(Pads, &TSamplerPads::PopupOpens);
  struct TItem {
    const char* Name;
    const char* Caption;
    TNotifyEvent Click;
    int32_t Tag;
  };
  // The editor, the pad modes and the options are the optional items; the separator
  // above the modes follows them (the pads' PopupPopup).
  constexpr int32_t Optional = MenuTagOptional;
  auto Own = [this](void (TMainMenus::*Click)(TObject*)) { return TNotifyEvent(this, Click); };
  auto Pad = [Pads](void (TSamplerPads::*Click)(TObject*)) { return TNotifyEvent(Pads, Click); };
  const TItem Items[] = {
      {"menSamplePlay", "Play", Pad(&TSamplerPads::MenuPlayClick), 0},
      {"menSampleLoop", "Loop", Pad(&TSamplerPads::MenuLoopClick), 0},
      {"menSampleLoad", "Load...", Pad(&TSamplerPads::MenuLoadClick), 0},
      {"menSampleRemove", "Remove", Pad(&TSamplerPads::MenuRemoveClick), 0},
      {"menSampleClear", "Clear", Pad(&TSamplerPads::MenuClearClick), 0},
      {"menSampleN1", "-", TNotifyEvent(), 0},
      {"menSampleInfo", "Info...", Pad(&TSamplerPads::MenuInfoClick), 0},
      {"menSampleEdit", "Edit...", Pad(&TSamplerPads::MenuEditClick), Optional},
      {"menSampler", "Sampler...", Pad(&TSamplerPads::EditorClick), 0},
      {"menSampleN2", "-", TNotifyEvent(), 0},
      {"menSamplerSinglePlay", "Single Play", Pad(&TSamplerPads::MenuSinglePlayClick), Optional},
      {"menSamplerScratchMode", "Scratch Mode", Pad(&TSamplerPads::MenuScratchModeClick), Optional},
      {"menSampleN3", "-", TNotifyEvent(), Optional},
      {"menOptions3", "Options...", Own(&TMainMenus::menOptionsClick), Optional},
      {"menSamplerExpand", "XYZ", Own(&TMainMenus::menSamplerExpandClick), MenuTagExpand},
  };
  for (const TItem& I : Items) ::AddMenuItem(&F, SamplePopup->Items(), I.Name, I.Caption, I.Click, I.Tag);
  Pads->Popup = SamplePopup;
  for (int32_t K = 0; K < SamplerPadCount; ++K)
    if (TMMBitmapButton* B = Pads->PadButton(K)) B->SetPopupMenu(SamplePopup);
}

void TMainMenus::menSamplerExpandClick(TObject*) { ExpandPopup(SamplePopup, true); }

// ---------------------------------------------------------------------------------
// The menus' last creation steps.

void TMainMenus::BuildMenus() {
  BuildFadeTimePopup();
  BuildBPMPopup();
  BuildRecordingDeviceMenu();
  // A right click on a fader or a band slider resets it and opens no menu, not even the
  // panel's under it: their menu is an empty one that never opens by itself.
  EmptyPopup = new TPopupMenu(&F);
  EmptyPopup->SetName("EmptyPopup");
  EmptyPopup->SetAutoPopup(false);
  for (const TLayoutItem& I : MainLayoutItems())
    if ((I.Class == "TMMBitmapSlider" || I.Class == "TMMBitmapMixerSlider") && I.Name.rfind("PosSlider", 0) != 0)
      if (auto* C = dynamic_cast<TControl*>(F.FindComponent(I.Name))) C->SetPopupMenu(EmptyPopup);
  // The lists' and the trees' menus end with the options dialog, as the window's own
  // does, an optional item there; then the item that shows their optional items.
  if (F.ListsPane) {
    AddOptionsItem(F.ListsPane->ListPopup(), "menOptions2", MenuTagOptional);
    AddOptionsItem(F.ListsPane->GroupsPopup(), "menOptions4", MenuTagOptional);
    AddExpandItem(F.ListsPane->ListPopup(), "menListExpand", &TMainMenus::menListExpandClick);
    AddExpandItem(F.ListsPane->GroupsPopup(), "menGroupsExpand", &TMainMenus::menGroupsExpandClick);
  }
  ApplyMenuLooks();
  PrepareCoolSubmenus();
}

void TMainMenus::AddOptionsItem(TPopupMenu* Menu, const char* Name, int32_t Tag) {
  if (!Menu) return;
  // A cool menu's look reaches only its cool items.
  const bool Plain = !dynamic_cast<TCoolMenu*>(Menu);
  AddMenuItem(Menu->Items(), std::string(Name) + "Sep", "-", nullptr, Tag, Plain);
  AddMenuItem(Menu->Items(), Name, "Options...", &TMainMenus::menOptionsClick, Tag, Plain);
}

void TMainMenus::AddExpandItem(TPopupMenu* Menu, const char* Name, void (TMainMenus::*Click)(TObject*)) {
  if (!Menu) return;
  // Hidden until a menu collapses its optional items.
  AddMenuItem(Menu->Items(), Name, "XYZ", Click, MenuTagExpand, !dynamic_cast<TCoolMenu*>(Menu))->SetVisible(false);
}

void TMainMenus::menListExpandClick(TObject*) { ExpandPopup(F.ListsPane ? F.ListsPane->ListPopup() : nullptr, true); }

void TMainMenus::menGroupsExpandClick(TObject*) {
  ExpandPopup(F.ListsPane ? F.ListsPane->GroupsPopup() : nullptr, true);
}

void TMainMenus::BuildRecordingDeviceMenu() {
  auto* Devices = dynamic_cast<TMenuItem*>(F.FindComponent("menRecordingDevice"));
  if (!Devices) return;
  while (Devices->Count() > 0) {
    TMenuItem* M = Devices->Items(Devices->Count() - 1);
    Devices->Remove(M);
    M->Free();
  }
  TStrings* Names = WaveInDevices();
  for (int32_t K = 0; Names && K < Names->Count(); ++K) {
    auto* M = new TCoolMenuItem(&F);
    M->SetCaption(Names->Strings(K));
    M->SetTag(K);
    M->SetRadioItem(true);
    M->SetChecked(K == F.Desk->Mixer->RecordInput());
    M->OnClick = TNotifyEvent(F.Desk->Mixer.get(), &TMixer::menRecordingDeviceClick);
    Devices->Add(M);
  }
}

void TMainMenus::ApplyMenuLooks() {
  for (TCoolMenu* M : WindowCoolMenus(F)) ApplyMenuLook(M);
  ClearBarOption(F, {"menResetCues", "menResetFades", "menResetPlayCounter"});
}

void TMainMenus::PrepareCoolSubmenus() {
  ClearBarOption(F, {"menRecordingDevice", "menRecordingFormat", "menSystem", "menGroupsBackup", "menGroupsFileUpdate",
                     "menGroupsPrint", "menListExport", "menColAlign"});
}

// ---------------------------------------------------------------------------------
// Popup menus with collapsible items.

void TMainMenus::PreparePopup(TPopupMenu* Menu) {
  if (!Menu) return;
  if (!AppSettings.HiddenMenus) {
    ExpandPopup(Menu, false);
    return;
  }
  if (PopupReentry) return;
  ForEachItem(Menu->Items(), [](TMenuItem* Item) {
    if (MenuTagHas(Item, MenuTagCollapsible)) Item->SetTag(Item->Tag() & ~intptr_t(MenuTagShown));
    if (MenuTagHas(Item, MenuTagExpand)) Item->SetVisible(true);
  });
}

void TMainMenus::ExpandPopup(TPopupMenu* Menu, bool OpenAgain) {
  if (!Menu) return;
  ForEachItem(Menu->Items(), [](TMenuItem* Item) {
    if (MenuTagHas(Item, MenuTagCollapsible)) Item->SetTag(Item->Tag() | MenuTagShown);
    if (MenuTagHas(Item, MenuTagExpand)) Item->SetVisible(false);
  });
  if (!OpenAgain) return;
  PopupReentry = true;
  try {
    if (Menu->OnPopup) Menu->OnPopup(Menu);
  } catch (...) {
    PopupReentry = false;
    throw;
  }
  PopupReentry = false;
  // Opening the menu runs its handler once more: it must not collapse the items again.
  const TPoint P = Menu->PopupPoint();
  PopupReentry = true;
  try {
    Menu->Popup(P.x, P.y);
  } catch (...) {
    PopupReentry = false;
    throw;
  }
  PopupReentry = false;
}

// ---------------------------------------------------------------------------------
// The fade display's menu.

void TMainMenus::BuildFadeTimePopup() {
  FadeTimePopup = new TCoolMenu(&F);
  FadeTimePopup->SetName("FadeTimePopup");
  FadeTimePopup->OnPopup = TNotifyEvent(this, &TMainMenus::FadeTimePopupPopup);
  TMenuItem* Root = FadeTimePopup->Items();
  // The curves carry their fade mode in Tag, the default curve -1.
  AddMenuItem(Root, "menDefaultFade", LoadLangStr(4000), &TMainMenus::menFadeClick, -1);
  for (int32_t K = 0; K < 6; ++K)
    AddMenuItem(Root, "menFade" + std::to_string(K + 1), LoadLangStr(4001 + K), &TMainMenus::menFadeClick, K);
  AddMenuItem(Root, "menFadeN1", "-", nullptr);
  AddMenuItem(Root, "menFadeLocked", LoadLangStr(4007), &TMainMenus::menFadeLockedClick);
  AddMenuItem(Root, "menFadeN2", "-", nullptr);
  AddMenuItem(Root, "menShowClock", LoadLangStr(4008), &TMainMenus::menShowClockClick);
  AddMenuItem(Root, "menShowFades", LoadLangStr(4009), &TMainMenus::menShowFadesClick);
  // The fade display and the clock in its place open it.
  for (const char* Name : {"DragTargetFadeTimes", "FadeTimes", "Clock"})
    if (auto* C = dynamic_cast<TControl*>(F.FindComponent(Name))) C->SetPopupMenu(FadeTimePopup);
}

void TMainMenus::FadeTimePopupPopup(TObject*) {
  const bool Fades = F.Desk->Auto->View && F.Desk->Auto->View->Visible();
  TMenuItem* Root = FadeTimePopup->Items();
  // The items above the clock's act on the shown curve only.
  for (int32_t I = 0; I < Root->Count() && Root->Items(I)->Name() != "menShowClock"; ++I)
    Root->Items(I)->SetEnabled(Fades);
  if (auto* Locked = dynamic_cast<TMenuItem*>(F.FindComponent("menFadeLocked")))
    Locked->SetChecked(Fades && FadeViewLocked(F.Desk->Auto->View));
  if (auto* M = dynamic_cast<TMenuItem*>(F.FindComponent("menShowClock"))) M->SetVisible(Fades);
  if (auto* M = dynamic_cast<TMenuItem*>(F.FindComponent("menShowFades"))) M->SetVisible(!Fades);
}

void TMainMenus::menFadeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) F.Desk->Auto->SetFadePreset((int32_t(C->Tag())));
}

void TMainMenus::menFadeLockedClick(TObject*) {
  SetFadeViewLocked(F.Desk->Auto->View, !FadeViewLocked(F.Desk->Auto->View));
  AppSettings.FadeLocked = FadeViewLocked(F.Desk->Auto->View);
}

void TMainMenus::menShowClockClick(TObject*) { F.Panels->ShowClock(true); }
void TMainMenus::menShowFadesClick(TObject*) { F.Panels->ShowClock(false); }

// ---------------------------------------------------------------------------------
// The deck's tempo menu.

void TMainMenus::BuildBPMPopup() {
  BPMPopup = new TCoolMenu(&F);
  BPMPopup->SetName("BPMPopup");
  // Opened by the read-out's image itself, never by a right click alone.
  BPMPopup->SetAutoPopup(false);
  BPMPopup->OnPopup = TNotifyEvent(this, &TMainMenus::BPMPopupPopup);
  TMenuItem* Root = BPMPopup->Items();
  // The detector's ranges carry their index in Tag.
  const char* Ranges[4] = {"50..100", "75..150", "100..200", "150..300"};
  for (int32_t K = 0; K < 4; ++K) {
    TMenuItem* M =
        AddMenuItem(Root, "menBPMRange" + std::to_string(K + 1), Ranges[K], &TMainMenus::menBPMRangeClick, K);
    M->SetRadioItem(true);
    M->SetChecked(K == 1);
  }
  AddMenuItem(Root, "menBPMN1", "-", nullptr);
  AddMenuItem(Root, "menBPMReset", LoadLangStr(4015), &TMainMenus::menBPMResetClick);
  AddMenuItem(Root, "menBPMSave", LoadLangStr(1005), &TMainMenus::menBPMSaveClick);
  for (int32_t D = 0; D < DeckCount; ++D)
    if (auto* C = dynamic_cast<TControl*>(F.FindComponent("ImgPitch" + std::to_string(D + 1))))
      C->SetPopupMenu(BPMPopup);
}

void TMainMenus::imgPitchMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  auto* C = dynamic_cast<TControl*>(Sender);
  // The image's Tag is its deck.
  const int32_t D = C && C->Tag() >= 0 && C->Tag() < DeckCount ? int32_t(C->Tag()) : -1;
  if (Button != mbRight || D < 0 || !AppSettings.AutoBPM || !F.Desk->Decks[D]->View().BPMMode) return;
  BPMPopupDeck = D;
  BPMPopup->SetPopupComponent(C);
  const TPoint P = C->ClientToScreen(TPoint{X, Y});
  BPMPopup->Popup(P.x, P.y);
}

void TMainMenus::BPMPopupPopup(TObject*) {
  const int32_t Range = F.Desk->Decks[BPMPopupDeck]->View().BPMRange;
  if (auto* M = dynamic_cast<TMenuItem*>(F.FindComponent("menBPMRange" + std::to_string(Range + 1))))
    M->SetChecked(true);
  if (auto* M = dynamic_cast<TMenuItem*>(F.FindComponent("menBPMSave"))) M->SetEnabled(F.UserHasRight(RightSaveBPM));
}

void TMainMenus::menBPMRangeClick(TObject* Sender) {
  auto* M = dynamic_cast<TMenuItem*>(Sender);
  if (!M) return;
  TDeckView& P = F.Desk->Decks[BPMPopupDeck]->View();
  P.BPMRange = uint8_t(std::clamp<intptr_t>(M->Tag(), 0, 3));
  if (TVIRurerFileChannel* C = F.Desk->Decks[BPMPopupDeck]->Channel()) C->SetBPMRange(P.BPMRange);
  M->SetChecked(true);
}

void TMainMenus::menBPMResetClick(TObject*) {
  const int32_t D = BPMPopupDeck;
  TDeckView& P = F.Desk->Decks[D]->View();
  if (F.Desk->Decks[D]->Empty() || !F.Desk->Decks[D]->Channel()) return;
  F.Desk->Decks[D]->Channel()->ResetBPM();
  // The title's stored tempo goes with it, so the detected one shows.
  TAudioFileInfo Info;
  ListLineToFileInfo(P.FileLine, Info);
  Info.BPM = 0;
  P.FileLine = FileInfoToListLine(Info);
  F.Desk->Decks[D]->ShowPitchValue((F.Desk->Decks[D]->SliderPercent()));
}

void TMainMenus::menBPMSaveClick(TObject*) { F.Desk->Decks[BPMPopupDeck]->SaveBPM(); }
