// The options dialog's frame: its pages and when they show, filling and storing them,
// OK and Cancel, the texts, and the Preferences, Options and Server pages.
#include "dialogs/Options.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cd/MMCDRead.h"
#include "cd/Writer.h"
#include "controls/FoldrDlg.h"
#include "controls/MMSpin.h"
#include "core/MMUtils.h"
#include "dialogs/Latency.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "vcl/Dialogs.h"
#include "win/IniFiles.h"
#include "win/Resources.h"

// The constructor builds the controls, FormShow fills them from AppSettings and the host, and
// FormDestroy either stores them or undoes what took effect while the dialog was open. Language
// and skin apply the moment they are chosen, so FillPreferences notes the old values for Cancel.
// FShown marks the span between filling and storing and lets FormDestroy act only once per
// showing. ShowOptionsDialog is the way in: it runs the form through RunOptionsForm and, after OK,
// calls OptionsFollowUp. TOptionsHost carries the effects on the rest of the program, and
// OptionsLastPage leads the next opening back to the page last used.
MM_IMPLEMENT_CLASS(TOptionForm)

int32_t OptionsLastPage = 0;

namespace {

// The Options page's switches, in the order of their boxes.
struct TOptionSwitch {
  // The component name the box gets in BuildOptions.
  const char* Name;
  // The id LoadTexts passes to LoadLangStr for the box's caption, so a language change needs only
  // this number.
  int32_t TextId;
  bool TAppSettings::*Setting;  // none: HandleType or the shell entry
};
// An entry's position is also its index in ckbSwitches and its place on the page. The constants
// below and the literal 30 in BuildOptions and StoreOptionsPage count on these positions: an entry
// inserted before them means all three must move along.
constexpr TOptionSwitch OptionSwitches[TOptionForm::SwitchCount] = {
    {"ckbLoadWaveFiles", 2003, &TAppSettings::LoadWaves},
    {"ckbLoadSubDirs", 2004, &TAppSettings::SubDirs},
    {"ckbShowToolTips", 2005, &TAppSettings::ShowToolTips},
    {"ckbSoftPitch", 2006, &TAppSettings::SoftPitch},
    {"ckbAutoPlay", 2007, &TAppSettings::AutoPlayMode},
    {"ckbWarnBeforeLoad", 2129, &TAppSettings::WarnBeforeLoad},
    {"ckbLoadOnlyIfStopped", 2130, &TAppSettings::LoadOnlyIfStopped},
    {"ckbDblClickLoad", 2008, &TAppSettings::DblClickLoad},
    {"ckbReloadCurrent", 2009, &TAppSettings::ReloadCurrent},
    {"ckbRemoveDoneFiles", 2106, &TAppSettings::RemoveDoneFiles},
    {"ckbBlinkBeforeDone", 2010, &TAppSettings::BlinkBeforeDone},
    {"ckbUseNormalization", 2011, &TAppSettings::UseNormalization},
    {"ckbUseSilenceDetection", 2012, &TAppSettings::UseSilenceDetection},
    {"ckbHandleType", 2013, nullptr},
    {"ckbChangeScreen", 2014, &TAppSettings::ChangeScreen},
    {"ckbDeleteDataFiles", 2015, &TAppSettings::DeleteDataFiles},
    {"ckbScanVBRFiles", 2016, &TAppSettings::ScanVBRFiles},
    {"ckbCheckPlayLists", 2017, &TAppSettings::CheckPlayLists},
    {"ckbSaveID3Tags", 2018, &TAppSettings::SaveID3Tags},
    {"ckbWriteID3v2Tags", 2019, &TAppSettings::WriteID3v2Tags},
    {"ckbLockMain", 2020, &TAppSettings::LockMain},
    {"ckbShowListColumns", 2021, &TAppSettings::ShowListColumns},
    {"ckbShowMixerLevels", 2022, &TAppSettings::ShowMixerLevels},
    {"ckbShowMixerBeats", 2159, &TAppSettings::ShowMixerBeats},
    {"ckbAutoCue", 2112, &TAppSettings::AutoCue},
    {"ckbAutoBPM", 2160, &TAppSettings::AutoBPM},
    {"ckbAutoSave", 2111, &TAppSettings::AutoSave},
    {"ckbAlternateCuePlay", 2023, &TAppSettings::AlternateCuePlay},
    {"ckbCueMemDirectStart", 2168, &TAppSettings::CueMemDirectStart},
    {"ckbStartExklusive", 2133, nullptr},
    {"ckbAggressiveRefresh", 2164, &TAppSettings::AggressiveRefresh},
    {"ckbWarnBeforeRemove", 2166, &TAppSettings::WarnBeforeRemove},
    {"ckbHiddenMenus", 2165, &TAppSettings::HiddenMenus},
    {"ckbCreateDataBackup", 2169, &TAppSettings::CreateDataBackup},
};
// The entries without a setting pointer, counted from 0 in the table above. FillOptionsPage and
// StoreOptionsPage skip them in their loops and treat each one by hand.
constexpr int32_t SwitchHandleType = 13;
constexpr int32_t SwitchStartExklusive = 29;

// The read and both writes of the shell entry use this one name, so they address the same file.
constexpr const char* SystemIni = "System.ini";

// A missing entry gives the empty default, which ShellEntryIsProgram takes as "not the program".
// The buffer bounds the result: a longer entry comes back cut to 1023 characters.
std::string ReadShellEntry() {
  char buffer[1024] = {};
  GetPrivateProfileString("boot", "shell", "", buffer, sizeof(buffer), SystemIni);
  return buffer;
}

// The speed spins count in steps of 0.05: 1 gives "0.05", 20 gives "1.00" and the largest value,
// 100, gives "5.00".
std::string SpeedText(int32_t Value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%1.2f", Value * 0.05);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The host's defaults that need the program's dialogs.

int32_t TOptionsHost::ScreenWidth() { return Screen->Width() >= 1024 ? 1024 : 800; }

// True only when the latency dialog was closed with OK and also reports a change; OK on its own is
// not enough. The form is a local, so Changed is read before it goes.
bool TOptionsHost::RunLatencyDialog() {
  TLatencyForm form(nullptr);
  return form.ShowModal() == mrOk && form.Changed;
}

// Chosen is written only after the folder dialog was confirmed; on false it still holds what the
// caller put there.
bool TOptionsHost::BrowseFolder(const std::string& Start, const std::string& Title, const std::string& Prompt,
                                std::string& Chosen) {
  FoldrDlg::TFolderDialog dialog(nullptr);
  dialog.SetTitle(Title);
  dialog.SetText(Prompt);
  dialog.SetDirectory(Start);
  if (!dialog.Execute()) return false;
  Chosen = dialog.Directory();
  return true;
}

// The program's input box; the name it gives is cut by the caller.
bool TOptionsHost::InputText(const std::string& Caption, const std::string& Prompt, std::string& Text) {
  return InputQuery(Caption, Prompt, Text);
}

bool TOptionsHost::Confirm(const std::string& Text) { return ConfirmDlg(Text); }

// Saving comes first, so whoever is told of the change finds the settings already written.
void TOptionsHost::SaveSettingsNow() {
  SaveSettings(false);
  NotifyArchiveChanged();
}

void TOptionsHost::ShowInfo(const std::string& Text) { AppMessageBox(Text, MB_OK | MB_ICONINFORMATION); }

void TOptionsHost::ShowError(const std::string& Text) { AppMessageBox(Text, MB_OK | MB_ICONERROR); }

// ---------------------------------------------------------------------------------

namespace {
// The mixing program's file.
constexpr const char* ProgramFileName = "tollimar";
}  // namespace

// The folder and the name are joined with no separator between them, so AppPath has to end with
// one. The result contains ProgramFileName, which is how ShellEntryIsProgram recognises the entry
// once StoreOptionsPage has written it.
std::string ExclusiveShellCommand() {
  // The long folder stands where no short names exist.
  return AppPath + ProgramFileName;
}

// Both sides are put in upper case and the name may stand anywhere in the entry, so a folder
// before it, an extension after it or other casing does not matter. An empty entry gives false.
bool ShellEntryIsProgram(const std::string& Shell) {
  return UpperCase(Shell).find(UpperCase(ProgramFileName)) != std::string::npos;
}

// ---------------------------------------------------------------------------------
// Building the form.

TOptionForm::TOptionForm(TComponent* AOwner, TOptionsHost& Host) : TForm(AOwner), FHost(Host) {
  // The order here matters: pages first, then their contents, then the event handlers, then which
  // tabs show, and last the page to open. Nothing is filled yet; that waits for FormShow.
  SetName("OptionForm");
  SetBorderStyle(bsDialog);
  SetClientWidth(600);
  SetClientHeight(470);
  // Lets the form see key presses before the focused control does.
  SetKeyPreview(true);
  OptionSheet = AddControl<TPageControl>(this, "OptionSheet", 8, 8, 584, 420);
  // The order of the AddPage calls sets the page indexes, and OptionsLastPage keeps such an index
  // from one opening to the next. The captions given here stand until LoadTexts replaces them; the
  // one of the fader page is not replaced.
  PreferenceOptionsPage = AddPage("PreferenceOptionsPage", "Preferences");
  GeneralOptionsPage = AddPage("GeneralOptionsPage", "Options");
  AudioOptionsPage = AddPage("AudioOptionsPage", "Audio I/O");
  FileOptionsPage = AddPage("FileOptionsPage", "File storage");
  CDAOptionsPage = AddPage("CDAOptionsPage", "CDDA-Copy");
  CDWOptionsPage = AddPage("CDWOptionsPage", "CD-Writer");
  RemoteOptionsPage = AddPage("RemoteOptionsPage", "Remote Control");
  FaderOptionsPage = AddPage("FaderOptionsPage", "Fader Start");
  UserOptionsPage = AddPage("UserOptionsPage", "Users");
  ServerOptionsPage = AddPage("ServerOptionsPage", "Server");
  btnOK = AddButton(this, "btnOK", 420, 436, 80);
  // Enter presses the default button and Escape the cancel button. Their modal results close the
  // dialog and are what FormDestroy later reads to choose between storing and undoing.
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = AddButton(this, "btnCancel", 510, 436, 80);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  btnTestCards = AddButton(this, "btnTestCards", 8, 436, 120);
  btnTestCards->SetVisible(false);
  btnLatencySetup = AddButton(this, "btnLatencySetup", 136, 436, 120);
  btnLatencySetup->SetVisible(false);
  btnLatencySetup->OnClick = TNotifyEvent(this, &TOptionForm::btnLatencySetupClick);
  btnTestCards->OnClick = TNotifyEvent(this, &TOptionForm::btnTestCardsClick);
  Gauge = AddControl<TPanel>(this, "Gauge", 264, 436, 150, 25);
  Gauge->SetVisible(false);
  // Both timers belong to the form and start disabled. FormShow switches this one on as its last
  // step, so its first tick comes about 250 ms later, when the pages are filled.
  InitTimer = new TTimer(this);
  InitTimer->SetEnabled(false);
  InitTimer->SetInterval(250);
  InitTimer->SetOnTimer(TNotifyEvent(this, &TOptionForm::InitTimerTimer));
  TestTimer = new TTimer(this);
  TestTimer->SetEnabled(false);
  TestTimer->SetInterval(100);
  TestTimer->SetOnTimer(TNotifyEvent(this, &TOptionForm::TestTimerTimer));
  // Every page is built even when its tab stays hidden, because LoadTexts and the Fill methods
  // reach its controls without asking whether the user can see them.
  BuildPreferences();
  BuildOptions();
  BuildAudio();
  BuildStorage();
  BuildCDDA();
  BuildWriter();
  BuildUsers();
  BuildServer();
  BuildRemote();
  BuildFaders();
  // Connected only after the pages are built, so that building them does not run the handlers.
  OptionSheet->OnChanging = TTabChangingEvent(this, &TOptionForm::OptionSheetChanging);
  OptionSheet->OnChange = TNotifyEvent(this, &TOptionForm::OptionSheetChange);
  OnShow = TNotifyEvent(this, &TOptionForm::FormShow);
  OnCloseQuery = TCloseQueryEvent(this, &TOptionForm::FormCloseQuery);

  // The remote settings the hidden pages hold, as they are now: Cancel puts them back.
  FHost.ReadRemoteSettings(FRemoteCopy);
  // Starts equal to the copy kept for Cancel; FillRemotePage reads the settings again when the
  // dialog is shown.
  FRemoteShown = FRemoteCopy;
  // The pages the user may see.
  RemoteOptionsPage->SetTabVisible(false);
  // Hiding a tab takes it away from the user only. The controls of this page and of the remote
  // page are still filled, and still stored on OK.
  FaderOptionsPage->SetTabVisible(false);
  // The user administration shows only for the first user, index 0. The test for a null Users
  // comes first because the calls after it go through that pointer.
  UserOptionsPage->SetTabVisible(Users && Users->Count() > 0 && Users->CurrentIndex() == 0);
  ServerOptionsPage->SetTabVisible(true);
  FileOptionsPage->SetTabVisible(Users && Users->HasRight(urOwnArchive));
  // Must come after the tabs are shown or hidden: a page that was open last time can be hidden for
  // the present user. A bad index or a hidden tab leads to page 0, the preferences, whose tab is
  // not hidden here.
  int32_t page = OptionsLastPage;
  if (page < 0 || page >= OptionSheet->PageCount() || !OptionSheet->Pages(page)->TabVisible()) page = 0;
  OptionSheet->SetActivePageIndex(page);
  // Called by hand for the first page. FShown is still false, so only the audio buttons are
  // updated and neither the drives nor the latency labels are touched.
  OptionSheetChange(OptionSheet);
}

// Catches a form freed without an explicit FormDestroy call. After RunOptionsForm it does nothing,
// since FShown is already cleared by then.
TOptionForm::~TOptionForm() { FormDestroy(); }

// The form owns the page, so nobody else has to delete it; attaching it to OptionSheet puts it
// behind the pages added before.
TTabSheet* TOptionForm::AddPage(const char* Name, const std::string& Caption) {
  auto* page = new TTabSheet(this);
  page->SetName(Name);
  page->SetPageControl(OptionSheet);
  page->SetCaption(Caption);
  return page;
}

TLabel* TOptionForm::AddLabel(TWinControl* Parent, int32_t X, int32_t Y, int32_t W) {
  return AddControl<TLabel>(Parent, nullptr, X, Y, W, 16);
}

TGroupBox* TOptionForm::AddGroup(TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return AddControl<TGroupBox>(Parent, nullptr, X, Y, W, H);
}

TCheckBox* TOptionForm::AddCheckBox(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W) {
  return AddControl<TCheckBox>(Parent, Name, X, Y, W, 18);
}

TEdit* TOptionForm::AddEdit(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W) {
  return AddControl<TEdit>(Parent, Name, X, Y, W, 22);
}

// The drop-down list style allows no typed text, so a combo's ItemIndex tells the whole choice,
// with -1 for none.
TComboBox* TOptionForm::AddCombo(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W) {
  auto* combo = AddControl<TComboBox>(Parent, Name, X, Y, W, 24);
  combo->SetStyle(csDropDownList);
  return combo;
}

TButton* TOptionForm::AddButton(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W) {
  return AddControl<TButton>(Parent, Name, X, Y, W, 25);
}

// Needs an edit that already has its name, parent and bounds. The spin's name comes from the
// edit's by dropping the first four characters: "editPitchRange" gives "spinPitchRange". The spin
// sits directly at the edit's right edge.
TMMSpinButton* TOptionForm::AddSpin(TEdit* Associate, int32_t Min, int32_t Max) {
  auto* spin = new TMMSpinButton(this);
  spin->SetName(("spin" + Associate->Name().substr(4)).c_str());
  spin->SetParent(Associate->Parent());
  spin->SetMinValue(Min);
  spin->SetMaxValue(Max);
  spin->SetBounds(Associate->Left() + Associate->Width(), Associate->Top(), 16, 22);
  // The edit's arrow keys step the spin.
  spin->SetFocusControl(Associate);
  return spin;
}

void TOptionForm::BuildPreferences() {
  TWinControl* p = PreferenceOptionsPage;
  grpLanguage = AddGroup(p, 8, 8, 270, 70);
  lblLanguage = AddLabel(grpLanguage, 10, 18, 250);
  comboLanguage = AddCombo(grpLanguage, "comboLanguage", 10, 38, 250);
  // Sorting means an item's position says nothing about its place in AvailableLanguages, which is
  // why FillPreferences stores an index with each item.
  comboLanguage->SetSorted(true);
  comboLanguage->OnChange = TNotifyEvent(this, &TOptionForm::comboLanguageClick);
  grpSkins = AddGroup(p, 290, 8, 270, 70);
  lblSkins = AddLabel(grpSkins, 10, 18, 250);
  comboSkins = AddCombo(grpSkins, "comboSkins", 10, 38, 250);
  comboSkins->SetSorted(true);
  comboSkins->OnChange = TNotifyEvent(this, &TOptionForm::comboSkinsClick);
  // Shown, never filled nor stored.
  grpInternet = AddGroup(p, 8, 90, 270, 150);
  for (int32_t i = 0; i < 3; ++i)
    radioConnection[i] = AddControl<TRadioButton>(grpInternet, ("radioConnection" + std::to_string(i + 1)).c_str(), 10,
                                                  20 + i * 22, 250, 18);
  ckbCheckVersion = AddCheckBox(grpInternet, "ckbCheckVersion", 10, 88, 250);
  grpProxy = AddGroup(grpInternet, 10, 108, 250, 38);
  editProxy = AddEdit(grpProxy, "editProxy", 8, 12, 230);
  // Disabling the group is enough to keep all controls inside it from input.
  grpInternet->SetEnabled(false);
  grpPitch = AddGroup(p, 290, 90, 270, 150);
  // The addresses of the members, so that one loop can create the four edit and spin pairs and
  // still leave each in its own named field. The three arrays must keep the same order, which is
  // also the order of the labels' text ids.
  TEdit** edits[4] = {&editPitchRange, &editBendSpeed, &editMatchSpeed, &editBrakeSpeed};
  TMMSpinButton** spins[4] = {&spinPitchRange, &spinBendSpeed, &spinMatchSpeed, &spinBrakeSpeed};
  const char* names[4] = {"editPitchRange", "editBendSpeed", "editMatchSpeed", "editBrakeSpeed"};
  // Only the first row, the pitch range, can be typed into; its spin runs from 1 to 13, which is 4
  // % to 52 %. The three speed edits are read-only and change through their spins, from 1 to 100.
  for (int32_t i = 0; i < 4; ++i) {
    lblPitch[i] = AddLabel(grpPitch, 10, 22 + i * 30, 160);
    *edits[i] = AddEdit(grpPitch, names[i], 180, 20 + i * 30, 50);
    (*edits[i])->SetReadOnly(i > 0);
    *spins[i] = AddSpin(*edits[i], 1, i == 0 ? 13 : 100);
    (*spins[i])->OnChange = TNotifyEvent(this, &TOptionForm::spinPitchChange);
  }
  // Two digits are enough, since the largest range is 13 * 4 = 52. The typed text takes effect
  // when the edit is left, in editPitchRangeExit.
  editPitchRange->SetMaxLength(2);
  editPitchRange->OnExit = TNotifyEvent(this, &TOptionForm::editPitchRangeExit);
}

void TOptionForm::BuildOptions() {
  grpOptions = AddGroup(GeneralOptionsPage, 8, 8, 560, 380);
  // Two columns of 17 rows. Switch 29, for example, falls in column 29 / 17 = 1 and row 29 % 17 =
  // 12, at x = 285 and y = 270.
  for (int32_t i = 0; i < SwitchCount; ++i)
    ckbSwitches[i] = AddCheckBox(grpOptions, OptionSwitches[i].Name, 10 + (i / 17) * 275, 18 + (i % 17) * 21, 265);
  // Second names for boxes that are already in ckbSwitches, not further controls. LoadTexts gives
  // them their captions through the array.
  ckbStartExklusive = ckbSwitches[SwitchStartExklusive];
  ckbAggressiveRefresh = ckbSwitches[30];
}

void TOptionForm::BuildServer() {
  grpServer = AddGroup(ServerOptionsPage, 8, 8, 560, 170);
  ckbServerEnabled = AddCheckBox(grpServer, "ckbServerEnabled", 10, 20, 300);
  // As in BuildPreferences, member addresses let a loop create the edits. Their order must match
  // the text ids from 2172 on, which LoadTexts counts up along lblServer.
  TEdit** edits[4] = {&editTelnetPort, &editHTTPPort, &editHTTPDocPath, &editHTTPDefaultDoc};
  const char* names[4] = {"editTelnetPort", "editHTTPPort", "editHTTPDocPath", "editHTTPDefaultDoc"};
  for (int32_t i = 0; i < 4; ++i) {
    lblServer[i] = AddLabel(grpServer, 10, 50 + i * 28, 200);
    *edits[i] = AddEdit(grpServer, names[i], 220, 48 + i * 28, 200);
  }
}

namespace {
// The entries of the remote pages' lists, by value.
const char* const RemotePorts[5] = {"COM1", "COM2", "COM3", "COM4", "USB"};
// One list per slider, A to C. A function's position is the number stored for it, so a new
// function belongs at the end; inserting one would change what stored numbers mean.
const std::vector<std::string> SliderFunctions[3] = {{"Pitch Player A", "Volume Player A"},
                                                     {"Pitch Player B", "Volume Player B"},
                                                     {"Sampler Pitch", "Sampler Volume", "Manual Fade"}};
// The position is the stored Target of a fader, counted from 0.
const char* const FaderTargetNames[13] = {"Player A", "Player B", "Player C", "Monitor",  "Sample 1",
                                          "Sample 2", "Sample 3", "Sample 4", "Sample 5", "Sample 6",
                                          "Sample 7", "Sample 8", "Sample 9"};
// The unit switches in the order of TOptionForm::ckbRC, their names and text ids (0: the
// form's caption stands).
constexpr bool TRemoteUnitSettings::*RemoteSwitches[TOptionForm::RemoteSwitchCount] = {
    &TRemoteUnitSettings::Active,        &TRemoteUnitSettings::Levels,     &TRemoteUnitSettings::Scroll,
    &TRemoteUnitSettings::AdjustSliders, &TRemoteUnitSettings::FaderStart, &TRemoteUnitSettings::FaderStop,
    &TRemoteUnitSettings::PulseStart,    &TRemoteUnitSettings::Master};
const char* const RemoteSwitchNames[TOptionForm::RemoteSwitchCount] = {
    "ckbRCActive",     "ckbRCLevels",    "ckbRCScroll",     "ckbRCAdjustSliders",
    "ckbRCFaderStart", "ckbRCFaderStop", "ckbRCPulseStart", "ckbRCMaster"};
const char* const RemoteSwitchCaptions[TOptionForm::RemoteSwitchCount] = {
    "RC Active",   "Level Meters", "Text Scrolling", "Adjust Sliders",
    "Fader Start", "Fader Stop",   "Pulse Start",    "Master"};
// Same order as the three arrays above. The last switch has no text id, so LoadTexts passes over
// it and "Master" stays in every language.
constexpr int32_t RemoteSwitchTexts[TOptionForm::RemoteSwitchCount] = {2100, 2101, 2102, 2103, 2161, 2162, 2163, 0};

// Clearing the list also drops the choice, so callers select an entry after this, not before.
void FillRemoteList(TComboBox* Combo, const std::vector<std::string>& Entries) {
  Combo->Items()->Clear();
  for (const std::string& e : Entries) Combo->Items()->Add(e);
}

// A list's entry for a stored value (none when the value is not listed), and the value
// back: the entry's, or the stored one while no entry is chosen.
void SelectRemoteEntry(TComboBox* Combo, int32_t Value, int32_t First) {
  // First is the value of the top entry. With the ports First is 1: a stored 5 gives index 4,
  // "USB", and a stored 0 gives -1, so nothing is chosen. The list has to be filled already,
  // because its count is the upper bound.
  int32_t i = Value - First;
  Combo->SetItemIndex(i >= 0 && i < Combo->Items()->Count() ? i : -1);
}
// The way back from SelectRemoteEntry. A stored 7 that no entry stands for shows as no choice and
// comes back as 7, so opening the dialog and pressing OK does not lose it.
int32_t RemoteEntryValue(TComboBox* Combo, int32_t Stored, int32_t First) {
  return Combo->ItemIndex() >= 0 ? Combo->ItemIndex() + First : Stored;
}
}  // namespace

void TOptionForm::BuildRemote() {
  TWinControl* p = RemoteOptionsPage;
  // Six function rows down the left side: the sliders A to C, then the buttons A to C.
  auto addRow = [&](int32_t Row, const char* Kind, TGroupBox*& Group, TLabel*& Label, TComboBox*& Combo) {
    // Rows 0 to 2 and 3 to 5 both run from A to C: row 4 gives 4 % 3 = 1, so 'B'.
    const std::string letter(1, char('A' + Row % 3));
    Group = AddGroup(p, 8, 6 + Row * 62, 250, 58);
    Group->SetCaption(std::string(" ") + Kind + " " + letter + " ");
    Label = AddLabel(Group, 10, 14, 230);
    Combo = AddCombo(Group, ("combo" + std::string(Kind) + letter).c_str(), 10, 30, 230);
  };
  // Kind is part of the component names, which gives "comboSliderA" to "comboSliderC" here and
  // "comboButtonA" to "comboButtonC" below.
  for (int32_t i = 0; i < 3; ++i) addRow(i, "Slider", grpSlider[i], lblSlider[i], comboSlider[i]);
  for (int32_t i = 0; i < 3; ++i) addRow(3 + i, "Button", grpButton[i], lblButton[i], comboButton[i]);
  RCTab = AddControl<TPageControl>(p, "RCTab", 270, 8, 296, 370);
  // Two units with the same controls, one sheet each; n is also the index into the Units of the
  // remote settings.
  for (int32_t n = 0; n < 2; ++n) {
    RCSheet[n] = new TTabSheet(this);
    RCSheet[n]->SetPageControl(RCTab);
    RCSheet[n]->SetCaption("RC " + std::to_string(n + 1));
    grpRCSettings[n] = AddGroup(RCSheet[n], 8, 8, 270, 320);
    lblRCPort[n] = AddLabel(grpRCSettings[n], 10, 22, 100);
    lblRCPort[n]->SetCaption("Port");
    comboRCPort[n] = AddCombo(grpRCSettings[n], nullptr, 120, 18, 140);
    for (int32_t k = 0; k < RemoteSwitchCount; ++k) {
      ckbRC[n][k] = AddCheckBox(grpRCSettings[n], nullptr, 10, 52 + k * 26, 250);
      // The unit's number is added so that the names differ between the two sheets: "ckbRCActive1"
      // and "ckbRCActive2".
      ckbRC[n][k]->SetName((RemoteSwitchNames[k] + std::to_string(n + 1)).c_str());
      ckbRC[n][k]->SetCaption(RemoteSwitchCaptions[k]);
    }
  }
}

void TOptionForm::BuildFaders() {
  grpFaders = AddGroup(FaderOptionsPage, 8, 8, 560, 370);
  // One row per fader, 42 pixels apart; the row index is the index into the Faders of the remote
  // settings. The captions on this page are set here and LoadTexts leaves them as they are.
  for (int32_t i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i + 1);
    const int32_t y = 22 + i * 42;
    lblFader[i] = AddLabel(grpFaders, 10, y + 4, 70);
    lblFader[i]->SetCaption("Fader " + n);
    comboFaderTarget[i] = AddCombo(grpFaders, ("comboFaderTarget" + n).c_str(), 84, y, 150);
    ckbFaderStart[i] = AddCheckBox(grpFaders, ("ckbFaderStart" + n).c_str(), 250, y + 3, 100);
    ckbFaderStart[i]->SetCaption("Fade Start");
    ckbFaderStop[i] = AddCheckBox(grpFaders, ("ckbFaderStop" + n).c_str(), 350, y + 3, 100);
    ckbFaderStop[i]->SetCaption("Fade Stop");
    ckbFaderPulse[i] = AddCheckBox(grpFaders, ("ckbFaderPulse" + n).c_str(), 450, y + 3, 100);
    ckbFaderPulse[i]->SetCaption("Pulse Start");
  }
}

// ---------------------------------------------------------------------------------
// Texts.

void TOptionForm::LoadTexts() {
  // Runs when the dialog is shown and again at each language choice, so it must be repeatable and
  // must not lose what the user has already chosen or typed. It sets captions, and only where a
  // list's own entries are translated does it touch a list.
  SetCaption(LoadLangStr(2110));
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  btnTestCards->SetCaption(LoadLangStr(2107));
  btnLatencySetup->SetCaption(LoadLangStr(2167));
  // Preferences.
  PreferenceOptionsPage->SetCaption(LoadLangStr(2000));
  grpLanguage->SetCaption(LoadLangStr(2113));
  lblLanguage->SetCaption(LoadLangStr(2114));
  grpSkins->SetCaption(LoadLangStr(2131));
  lblSkins->SetCaption(LoadLangStr(2132));
  grpInternet->SetCaption(LoadLangStr(2115));
  // Ids counted up from a first one, here 2116 to 2118, depend on the texts standing in one
  // unbroken row in every language.
  for (int32_t i = 0; i < 3; ++i) radioConnection[i]->SetCaption(LoadLangStr(2116 + i));
  ckbCheckVersion->SetCaption(LoadLangStr(2119));
  grpProxy->SetCaption(LoadLangStr(2120));
  grpPitch->SetCaption(LoadLangStr(2025));
  for (int32_t i = 0; i < 4; ++i) lblPitch[i]->SetCaption(LoadLangStr(2026 + i));
  // Options.
  GeneralOptionsPage->SetCaption(LoadLangStr(2001));
  grpOptions->SetCaption(LoadLangStr(2002));
  for (int32_t i = 0; i < SwitchCount; ++i) ckbSwitches[i]->SetCaption(LoadLangStr(OptionSwitches[i].TextId));
  // Audio I/O.
  AudioOptionsPage->SetCaption(LoadLangStr(2024));
  grpDriver->SetCaption(LoadLangStr(2030));
  lblDriver->SetCaption(LoadLangStr(2031));
  // Both decks share one text with a place for the letter, so there is a single id for the pair.
  grpRole[arPlayerA]->SetCaption(FormatLangStr(2032, "A"));
  lblRole[arPlayerA]->SetCaption(FormatLangStr(2033, "A"));
  grpRole[arPlayerB]->SetCaption(FormatLangStr(2032, "B"));
  lblRole[arPlayerB]->SetCaption(FormatLangStr(2033, "B"));
  grpRole[arSampler]->SetCaption(LoadLangStr(2036));
  lblRole[arSampler]->SetCaption(LoadLangStr(2037));
  grpRole[arRipper]->SetCaption(LoadLangStr(2038));
  lblRole[arRipper]->SetCaption(LoadLangStr(2039));
  grpRole[arMonitor]->SetCaption(LoadLangStr(2034));
  lblRole[arMonitor]->SetCaption(LoadLangStr(2035));
  grpSetup->SetCaption(LoadLangStr(2040));
  lblBufferSize->SetCaption(LoadLangStr(2041));
  lblPreload->SetCaption(LoadLangStr(2042));
  ckbMonitorEnabled->SetCaption(LoadLangStr(2043));
  ckbSoftFades->SetCaption(LoadLangStr(2044));
  ckbLowestLatency->SetCaption(LoadLangStr(2045));
  // File storage.
  FileOptionsPage->SetCaption(LoadLangStr(2046));
  grpFolders->SetCaption(LoadLangStr(2047));
  for (int32_t i = 0; i < 5; ++i) {
    lblFolder[i]->SetCaption(LoadLangStr(2048 + i));
    btnBrowse[i]->SetCaption(LoadLangStr(2053));
  }
  grpFileName->SetCaption(LoadLangStr(2054));
  for (int32_t i = 0; i < 3; ++i) lblFileName[i]->SetCaption(LoadLangStr(2055 + i));
  // CDDA-Copy.
  CDAOptionsPage->SetCaption(LoadLangStr(2059));
  grpCDDB->SetCaption(LoadLangStr(2064));
  btnGetSites->SetCaption(LoadLangStr(2065));
  lblEmail->SetCaption(LoadLangStr(2067));
  grpCDAConfig->SetCaption(LoadLangStr(2073));
  ckbReadCDText->SetCaption(LoadLangStr(2075));
  ckbForceGeneric->SetCaption(LoadLangStr(2109));
  ckbEncodeDirect->SetCaption(LoadLangStr(2071));
  ckbWriteWaveFile->SetCaption(LoadLangStr(2072));
  ckbInternalCodec->SetCaption(LoadLangStr(2077));
  grpCDADrive->SetCaption(LoadLangStr(2099));
  // Replacing the entries can lose the choice, so the index is kept and set again. SetStrings
  // replaces existing items, so the list must already hold its three modes.
  int32_t mode = comboCDACopyMode->ItemIndex();
  for (int32_t i = 0; i < 3; ++i) comboCDACopyMode->Items()->SetStrings(i, LoadLangStr(2079 + i));
  comboCDACopyMode->SetItemIndex(mode);
  grpCompression->SetCaption(LoadLangStr(2068));
  lblCompression[0]->SetCaption(LoadLangStr(2069));
  lblCompression[1]->SetCaption(LoadLangStr(2070));
  // CD-Writer.
  CDWOptionsPage->SetCaption(LoadLangStr(2200));
  grpCDWDrive->SetCaption(LoadLangStr(2099));
  grpCDWOptions->SetCaption(LoadLangStr(2201));
  lblCDW[0]->SetCaption(LoadLangStr(2202));
  lblCDW[1]->SetCaption(LoadLangStr(2203));
  for (int32_t i = 0; i < 4; ++i) ckbCDWCaps[i]->SetCaption(LoadLangStr(2204 + i));
  // Listed in the order of the text ids 2208 to 2213, not by their places on the page.
  TCheckBox* writerBoxes[6] = {ckbCDWImportSessions, ckbCDWMode2,     ckbCDWCloseDisc,
                               ckbCDWUseBurnProof,   ckbCDWEjectDisc, ckbCDWBeep};
  for (int32_t i = 0; i < 6; ++i) writerBoxes[i]->SetCaption(LoadLangStr(2208 + i));
  lblCDW[2]->SetCaption(LoadLangStr(2214));
  ckbCDWEnableCaching->SetCaption(LoadLangStr(2215));
  for (int32_t i = 0; i < 3; ++i) {
    lblCDW[3 + i]->SetCaption(LoadLangStr(2216 + i));
    radioCDWPriority[i]->SetCaption(LoadLangStr(2219 + i));
  }
  // Remote Control.
  RemoteOptionsPage->SetCaption(LoadLangStr(2086));
  for (int32_t i = 0; i < 3; ++i) {
    grpSlider[i]->SetCaption(LoadLangStr(2087 + i));
    lblSlider[i]->SetCaption(LoadLangStr(2093 + i));
    grpButton[i]->SetCaption(LoadLangStr(2090 + i));
    lblButton[i]->SetCaption(LoadLangStr(2096 + i));
    // The button lists hold translated names and are filled again here. At the first call they are
    // still empty, and FillRemotePage selects the stored entries afterwards.
    FillButtonFunctions(i);
  }
  for (int32_t n = 0; n < 2; ++n) {
    grpRCSettings[n]->SetCaption(LoadLangStr(2099));
    for (int32_t k = 0; k < RemoteSwitchCount; ++k)
      if (RemoteSwitchTexts[k]) ckbRC[n][k]->SetCaption(LoadLangStr(RemoteSwitchTexts[k]));
  }
  // Users.
  UserOptionsPage->SetCaption(LoadLangStr(2134));
  grpUsers->SetCaption(LoadLangStr(2135));
  for (int32_t i = 0; i < 3; ++i) lblUsers[i]->SetCaption(LoadLangStr(2136 + i));
  btnNewUser->SetCaption(LoadLangStr(2139));
  btnDeleteUser->SetCaption(LoadLangStr(2140));
  for (int32_t i = 0; i < 15; ++i) {
    // Boxes by bit: 2145.. in the order of the rights table, 0x4000 last.
    static constexpr int32_t ids[15] = {2145, 2146, 2147, 2148, 2150, 2151, 2152, 2153,
                                        2154, 2155, 2156, 2157, 2149, 2158, 2177};
    ckbRights[i]->SetCaption(LoadLangStr(ids[i]));
  }
  // Server.
  ServerOptionsPage->SetCaption(LoadLangStr(2170));
  grpServer->SetCaption(LoadLangStr(2171));
  for (int32_t i = 0; i < 4; ++i) lblServer[i]->SetCaption(LoadLangStr(2172 + i));
  ckbServerEnabled->SetCaption(LoadLangStr(2176));
}

// ---------------------------------------------------------------------------------
// Showing, page changes, closing.

void TOptionForm::FormShow(TObject*) {
  // Everything is filled before FShown is set. If filling broke off, FormDestroy would therefore
  // store nothing from half-filled pages and would undo nothing from old values not yet noted.
  LoadTexts();
  FillSkins();
  FillPreferences();
  FillOptionsPage();
  FillAudioPage();
  FillStoragePage();
  FillCDDAPage();
  FillWriterPage();
  FillRemotePage();
  FillUsersPage();
  FillServerPage();
  FShown = true;
  UpdateAudioButtons();
  InitTimer->SetEnabled(true);
}

void TOptionForm::OptionSheetChanging(TObject*, bool& AllowChange) {
  // Leaving the CD copy page is refused while CheckEmail returns false. Moves away from other
  // pages keep the AllowChange they came with.
  if (OptionSheet->ActivePage() == CDAOptionsPage) AllowChange = CheckEmail();
}

void TOptionForm::OptionSheetChange(TObject*) {
  // The buttons are updated at every change, even at the constructor's call. The drive list and
  // the latency labels wait for FShown and are renewed each time their page is entered.
  UpdateAudioButtons();
  if (FShown && OptionSheet->ActivePage() == CDAOptionsPage) FillCDDrives();
  if (FShown && OptionSheet->ActivePage() == AudioOptionsPage) UpdateLatencyLabels();
}

void TOptionForm::FormCloseQuery(TObject*, bool& CanClose) {
  // OK pressed on the CD copy page involves no page change, so the check of OptionSheetChanging
  // has to be made here too. Cancel is not held up by it.
  if (ModalResult() == mrOk && OptionSheet->ActivePage() == CDAOptionsPage) CanClose = CheckEmail();
}

void TOptionForm::FormDestroy() {
  // Called by RunOptionsForm and again by the destructor. The first call clears the flag and the
  // second returns here, so nothing is stored or undone twice. A form that was never shown leaves
  // here as well.
  if (!FShown) return;
  FShown = false;
  if (ModalResult() == mrOk) {
    // Anything other than OK, closing the window included, takes the branch below.
    // StoreOptionsPage also sets RestartFlag, which RunOptionsForm reads afterwards.
    StorePreferences();
    StoreOptionsPage();
    StoreAudioPage();
    StoreStoragePage();
    StoreCDDAPage();
    StoreWriterPage();
    StoreUsersPage();
    StoreServerPage();
    StoreRemotePage();
    // AppSettings already holds the chosen skin since comboSkinsClick; here the name is also
    // written to the registry.
    RegWriteVariant(HKEY_CURRENT_USER, FixedSettingsKey, "SelectedSkin", Variant(AppSettings.SelectedSkin));
  } else {
    AppSettings.CDDBEmail = FOldEmail;
    AppSettings.CDDBPort = FOldPort;
    AppSettings.CDDBServer = FOldServer;
    // Skin and language go back only if they were changed, which spares a reload on a plain
    // Cancel. The setting is put back before the host reloads, so that it already finds the old
    // name.
    if (AppSettings.SelectedSkin != FOldSkin) {
      AppSettings.SelectedSkin = FOldSkin;
      LoadSkinScheme(FOldSkin, false);
      FHost.LoadSkin();
    }
    if (AppSettings.Language != FOldLanguage) {
      AppSettings.Language = FOldLanguage;
      SelectLanguage(AppSettings.Language);
    }
    // Each recorder's speed as it was at the opening.
    if (FWriters)
      for (auto& writer : WriterDevices) writer->SpeedIndex = writer->Spare;
    FHost.WriteRemoteSettings(FRemoteCopy);
    // Engines that were closed while the dialog was open must run again after Cancel too.
    if (EngineClosedMark) FHost.ReopenEngines();
  }
  // Done after OK and Cancel alike. With no active page the index is -1, and max turns that into
  // page 0.
  OptionsLastPage = std::max(0, OptionSheet->ActivePageIndex());
}

// ---------------------------------------------------------------------------------
// Preferences.

void TOptionForm::FillSkins() {
  // Each folder under SkinPath that IsSkinUsable accepts for the host's screen width, 1024 or 800
  // by default, becomes an entry named after the folder.
  comboSkins->Items()->Clear();
  TSearchRec found;
  if (FindFirst(SkinPath + "*", faDirectory, found) == 0) {
    do {
      // A search for faDirectory reports ordinary files as well as folders, so the attribute is
      // tested again; "." and ".." are folders but not skins.
      if (found.Name == "." || found.Name == ".." || !(found.Attr & faDirectory)) continue;
      if (IsSkinUsable(FHost.ScreenWidth(), found.Name)) comboSkins->Items()->Add(found.Name);
    } while (FindNext(found) == 0);
    // Only a search that FindFirst opened is closed.
    FindClose(found);
  }
  // IndexOf gives -1 when the current skin is not in the list. Then nothing is selected, and the
  // setting stays until the user picks a skin.
  comboSkins->SetItemIndex(comboSkins->Items()->IndexOf(AppSettings.SelectedSkin));
}

void TOptionForm::FillPreferences() {
  spinPitchRange->SetMaxValue(13);
  spinPitchRange->SetValue(AppSettings.PitchScale);
  spinBendSpeed->SetValue(AppSettings.PitchSpeed);
  spinMatchSpeed->SetValue(AppSettings.PitchToSpeed);
  spinBrakeSpeed->SetValue(AppSettings.BrakeSpeed);
  for (auto [edit, spin] : {std::pair<TEdit*, TMMSpinButton*>{editPitchRange, spinPitchRange},
                            {editBendSpeed, spinBendSpeed},
                            {editMatchSpeed, spinMatchSpeed},
                            {editBrakeSpeed, spinBrakeSpeed}})
    edit->SetEnabled(spin->Enabled());
  // Called directly so that the texts are right even if setting a spin to the value it already had
  // raises no change event.
  ShowSpinTexts();
  // Noted before the user can change anything. The scale lets StorePreferences see a change;
  // language and skin are what FormDestroy goes back to on Cancel.
  FOldPitchScale = AppSettings.PitchScale;
  FOldLanguage = AppSettings.Language;
  FOldSkin = AppSettings.SelectedSkin;
  comboLanguage->Items()->Clear();
  // Each item carries its place in this list plus 1, so that an item without an object, which
  // reads as 0, can stand for the built-in language.
  const std::vector<TLanguageEntry>& languages = AvailableLanguages();
  // Objects index the library names.
  for (size_t i = 0; i < languages.size(); ++i)
    comboLanguage->Items()->AddObject(languages[i].Name, reinterpret_cast<TObject*>(intptr_t(i + 1)));
  // With no language libraries the built-in one is the single entry. It has no object, so
  // SelectedLanguageFile returns an empty name for it.
  if (comboLanguage->Items()->Count() == 0) {
    comboLanguage->Items()->Add(LoadString(HInstance(), 10000) + " (Default)");
    comboLanguage->SetItemIndex(0);
  } else if (!AppSettings.Language.empty()) {
    // The setting may hold a folder too, so only its file name is compared, without regard to
    // case.
    std::string wanted = UpperCase(ExtractFileName(AppSettings.Language));
    for (int32_t i = 0; i < comboLanguage->Items()->Count(); ++i) {
      // Back from the item's object to the index in languages: object 3 is languages[2], wherever
      // sorting has put the item.
      auto n = size_t(reinterpret_cast<intptr_t>(comboLanguage->Items()->Objects(i)) - 1);
      if (UpperCase(languages[n].FileName).find(wanted) != std::string::npos) {
        comboLanguage->SetItemIndex(i);
        break;
      }
    }
  } else {
    // With no language set, the entry bearing the built-in language's name is selected, or none if
    // the list has no such name.
    comboLanguage->SetItemIndex(comboLanguage->Items()->IndexOf(LoadString(HInstance(), 10000)));
  }
}

void TOptionForm::ShowSpinTexts() {
  // The spin counts steps of 4 %: 3 shows as "12".
  editPitchRange->SetText(std::to_string(spinPitchRange->Value() * 4));
  editBendSpeed->SetText(SpeedText(spinBendSpeed->Value()));
  editMatchSpeed->SetText(SpeedText(spinMatchSpeed->Value()));
  editBrakeSpeed->SetText(SpeedText(spinBrakeSpeed->Value()));
}

void TOptionForm::spinPitchChange(TObject*) { ShowSpinTexts(); }

void TOptionForm::editPitchRangeExit(TObject*) {
  // The range goes in steps of 4 %: a typed percentage between two steps takes the wider
  // one, so that the range covers it; the edit then shows what is kept.
  const int32_t typed = StrToIntDef(Trim(editPitchRange->Text()), spinPitchRange->Value() * 4);
  // Adding 3 before dividing rounds up: 10 gives 13 / 4 = 3 steps, so 12 %, while 8 gives 11 / 4 =
  // 2 and stays 8 %. 0 is raised to 1 step, 4 %, and 99 comes down to 13 steps, 52 %. Text that is
  // not a number gives back the current steps, so calling this twice changes nothing.
  spinPitchRange->SetValue(LimitLong((typed + 3) / 4, spinPitchRange->MinValue(), spinPitchRange->MaxValue()));
  ShowSpinTexts();
}

namespace {
// The library file of the selected language entry; empty for the built-in entry.
std::string SelectedLanguageFile(TComboBox* Combo) {
  // The item's object is the list index plus 1. Without a choice, without an object or with an
  // index outside the list, the result is the empty name.
  int32_t i = Combo->ItemIndex();
  if (i < 0) return std::string();
  auto n = reinterpret_cast<intptr_t>(Combo->Items()->Objects(i));
  const std::vector<TLanguageEntry>& languages = AvailableLanguages();
  return n > 0 && size_t(n) <= languages.size() ? languages[size_t(n - 1)].FileName : std::string();
}
}  // namespace

void TOptionForm::comboLanguageClick(TObject*) {
  if (comboLanguage->ItemIndex() < 0) return;
  // Applied at once so that the dialog shows itself in the new language. The host's own texts
  // follow only in StorePreferences, after OK.
  AppSettings.Language = SelectedLanguageFile(comboLanguage);
  SelectLanguage(AppSettings.Language);
  LoadTexts();
}

void TOptionForm::comboSkinsClick(TObject*) {
  int32_t i = comboSkins->ItemIndex();
  if (i < 0) return;
  std::string skin = comboSkins->Items()->Strings(i);
  // Picking the skin already in use would only load it again.
  if (skin == AppSettings.SelectedSkin) return;
  AppSettings.SelectedSkin = skin;
  LoadSkinScheme(skin, false);
  FHost.LoadSkin();
}

void TOptionForm::StorePreferences() {
  // A range typed and confirmed with Enter, without leaving the edit, counts too.
  editPitchRangeExit(nullptr);
  AppSettings.PitchScale = spinPitchRange->Value();
  AppSettings.PitchSpeed = spinBendSpeed->Value();
  AppSettings.PitchToSpeed = spinMatchSpeed->Value();
  AppSettings.BrakeSpeed = spinBrakeSpeed->Value();
  // An unchanged scale leaves each deck's own PitchScale alone. A changed one overrides all three,
  // and the host call with -1 follows when every deck has the new value.
  if (AppSettings.PitchScale != FOldPitchScale) {
    for (int32_t deck = 0; deck < 3; ++deck) {
      AppSettings.Player[deck].PitchScale = AppSettings.PitchScale;
      FHost.SetPitchRange(deck);
    }
    FHost.SetPitchRange(-1);
  }
  // With nothing selected the language setting is kept; an empty name from SelectedLanguageFile
  // would otherwise replace it.
  if (comboLanguage->ItemIndex() >= 0) {
    AppSettings.Language = SelectedLanguageFile(comboLanguage);
    SelectLanguage(AppSettings.Language);
    FHost.LoadLanguageTexts();
  }
}

// ---------------------------------------------------------------------------------
// Options.

void TOptionForm::FillOptionsPage() {
  // The pointer to member links each box to its field of AppSettings, so a plain switch needs only
  // its table entry. The two entries without one are set below.
  for (int32_t i = 0; i < SwitchCount; ++i)
    if (OptionSwitches[i].Setting) ckbSwitches[i]->SetChecked(AppSettings.*OptionSwitches[i].Setting);
  ckbSwitches[SwitchHandleType]->SetChecked(AppSettings.HandleType != 0);
  // This box shows what the shell entry says now; AppSettings has no part in it.
  ckbStartExklusive->SetChecked(ShellEntryIsProgram(ReadShellEntry()));
}

void TOptionForm::StoreOptionsPage() {
  for (int32_t i = 0; i < SwitchCount; ++i)
    // AggressiveRefresh is the audio page's to store: it re-opens the engines.
    if (OptionSwitches[i].Setting && i != 30) AppSettings.*OptionSwitches[i].Setting = ckbSwitches[i]->Checked();
  // Back to a number, since HandleType is not a bool; any value other than 0 had shown as checked.
  AppSettings.HandleType = ckbSwitches[SwitchHandleType]->Checked() ? 1 : 0;
  // From here the host takes over what was just stored, so these calls must stay below the loop.
  // The draw mode is passed on only when it differs from the one in use.
  FHost.SetShowHints(AppSettings.ShowToolTips);
  if (AppSettings.HandleType != FHost.BitmapDrawMode()) FHost.SetBitmapDrawMode(AppSettings.HandleType);
  FHost.SetShowListColumns(AppSettings.ShowListColumns);
  FHost.UpdateLevelMeters();
  // The exclusive shell: "System.ini" changes only when the box and the entry disagree.
  RestartFlag = false;
  // Read again instead of relying on the state at opening, so the decision rests on the entry as
  // it is now.
  bool isProgram = ShellEntryIsProgram(ReadShellEntry());
  if (ckbStartExklusive->Checked() && !isProgram) {
    WritePrivateProfileString("boot", "shell", ExclusiveShellCommand().c_str(), SystemIni);
    RestartFlag = true;
  } else if (!ckbStartExklusive->Checked() && isProgram) {
    // Gives the shell entry back to the Windows Explorer. Like the other write it asks for a
    // restart.
    WritePrivateProfileString("boot", "shell", "explorer.exe", SystemIni);
    RestartFlag = true;
  }
}

// ---------------------------------------------------------------------------------
// Server.

void TOptionForm::FillServerPage() {
  ckbServerEnabled->SetChecked(AppSettings.ServerEnabled);
  // Ports are kept as text, so they go in and out of the edits without conversion.
  editTelnetPort->SetText(AppSettings.TelenetPort);
  editHTTPPort->SetText(AppSettings.HttpPort);
  editHTTPDocPath->SetText(AppSettings.HttpDocDir);
  editHTTPDefaultDoc->SetText(AppSettings.HttpDocDefault);
}

void TOptionForm::StoreServerPage() {
  // Without its tab the page could not have been edited, so its settings stay untouched.
  if (!ServerOptionsPage->TabVisible()) return;
  AppSettings.ServerEnabled = ckbServerEnabled->Checked();
  AppSettings.TelenetPort = editTelnetPort->Text();
  AppSettings.HttpPort = editHTTPPort->Text();
  AppSettings.HttpDocDir = editHTTPDocPath->Text();
  AppSettings.HttpDocDefault = editHTTPDefaultDoc->Text();
}

// ---------------------------------------------------------------------------------
// Remote Control and Fader Start: no user reaches them, but they show the settings and
// hand them back as shown.

void TOptionForm::FillRemotePage() {
  FRemoteShown = FRemoteCopy;
  // Read afresh over the copy taken by the constructor. FRemoteCopy itself stays as it was,
  // because Cancel writes it back.
  FHost.ReadRemoteSettings(FRemoteShown);
  const TRemoteSettings& r = FRemoteShown;
  for (int32_t i = 0; i < 3; ++i) {
    // Each list is filled before its entry is selected, since SelectRemoteEntry checks the value
    // against the number of items.
    FillRemoteList(comboSlider[i], SliderFunctions[i]);
    SelectRemoteEntry(comboSlider[i], r.Sliders[i], 0);
    FillButtonFunctions(i);
    SelectRemoteEntry(comboButton[i], r.Buttons[i], 0);
  }
  for (int32_t n = 0; n < 2; ++n) {
    FillRemoteList(comboRCPort[n], {std::begin(RemotePorts), std::end(RemotePorts)});
    // Ports count from 1, so "COM1" is stored as 1; the other lists count from 0.
    SelectRemoteEntry(comboRCPort[n], r.Units[n].Port, 1);
    for (int32_t k = 0; k < RemoteSwitchCount; ++k) ckbRC[n][k]->SetChecked(r.Units[n].*RemoteSwitches[k]);
  }
  for (int32_t i = 0; i < 8; ++i) {
    FillRemoteList(comboFaderTarget[i], {std::begin(FaderTargetNames), std::end(FaderTargetNames)});
    SelectRemoteEntry(comboFaderTarget[i], r.Faders[i].Target, 0);
    ckbFaderStart[i]->SetChecked(r.Faders[i].Start);
    ckbFaderStop[i]->SetChecked(r.Faders[i].Stop);
    ckbFaderPulse[i]->SetChecked(r.Faders[i].Pulse);
  }
}

// A button row's functions, named as the main window's hints name that letter's button:
// the pitch range, the monitor of deck A, B or C, the loop sampler's start, stop or play.
// Filled again with each language; the chosen entry stays.
void TOptionForm::FillButtonFunctions(int32_t Row) {
  // One line of text ids per row A to C. Each has three entries, so a kept index means the same
  // function after a change of language.
  static constexpr int32_t Texts[3][3] = {{3028, 3057, 3116}, {3028, 3058, 3117}, {3028, 3114, 3118}};
  TComboBox* c = comboButton[Row];
  const int32_t chosen = c->ItemIndex();
  c->Items()->Clear();
  for (int32_t id : Texts[Row]) c->Items()->Add(LoadLangStr(id));
  c->SetItemIndex(chosen);
}

void TOptionForm::StoreRemotePage() {
  // Starting from the settings as shown means that values with no matching entry, and fields
  // without a control, go back unchanged.
  TRemoteSettings r = FRemoteShown;
  for (int32_t i = 0; i < 3; ++i) {
    r.Sliders[i] = RemoteEntryValue(comboSlider[i], r.Sliders[i], 0);
    r.Buttons[i] = RemoteEntryValue(comboButton[i], r.Buttons[i], 0);
  }
  for (int32_t n = 0; n < 2; ++n) {
    // The same first value, 1, as when filling: "COM3" is index 2 and is stored as 3.
    r.Units[n].Port = RemoteEntryValue(comboRCPort[n], r.Units[n].Port, 1);
    for (int32_t k = 0; k < RemoteSwitchCount; ++k) r.Units[n].*RemoteSwitches[k] = ckbRC[n][k]->Checked();
  }
  for (int32_t i = 0; i < 8; ++i) {
    r.Faders[i].Target = RemoteEntryValue(comboFaderTarget[i], r.Faders[i].Target, 0);
    r.Faders[i].Start = ckbFaderStart[i]->Checked();
    r.Faders[i].Stop = ckbFaderStop[i]->Checked();
    r.Faders[i].Pulse = ckbFaderPulse[i]->Checked();
  }
  FHost.WriteRemoteSettings(r);
}

// ---------------------------------------------------------------------------------

void OptionsFollowUp(TOptionsHost& Host, bool RestartRequested) {
  // Runs after the form is gone and its settings are stored. Saving comes before the restart
  // question, so agreeing to the shutdown cannot cost the new settings.
  Host.UpdateScreen();
  Host.CheckMonitorDevices();
  Host.RestartServer(AppSettings.ServerEnabled);
  Host.SaveSettingsNow();
  Host.UpdateLevelMeters();
  // The question is asked only when the shell entry was changed; refusing leaves the program
  // running with the new entry in place.
  if (RestartRequested && Host.Confirm(LoadLangStr(90))) Host.RequestShutdown();
}

int32_t RunOptionsForm(TOptionsHost& Host, bool& RestartRequested) {
  auto form = std::make_unique<TOptionForm>(nullptr, Host);
  int32_t result = form->ShowModal();
  // Stores or undoes now, while the form still exists, because RestartFlag gets its value in there
  // and is read on the next line.
  form->FormDestroy();
  // Set in either case, so the caller need not clear it; after Cancel it is always false.
  RestartRequested = result == mrOk && form->RestartFlag;
  return result;
}

bool ShowOptionsDialog(TOptionsHost& Host) {
  // One dialog at a time, and only for a user with the right to it.
  static bool open = false;
  // A call made while the dialog is open returns false at once, as it does with no user list or
  // without the right.
  if (open || !Users || !Users->HasRight(urOptions)) return false;
  open = true;
  // Clears the flag on every way out, an exception included. OptionsFollowUp still runs under it,
  // so the dialog cannot be opened again while the restart question is showing.
  struct TOpen {
    ~TOpen() { open = false; }
  } closing;
  bool restart = false;
  bool ok = RunOptionsForm(Host, restart) == mrOk;
  if (ok) OptionsFollowUp(Host, restart);
  return ok;
}
