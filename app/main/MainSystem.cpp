// The machine's settings the program changes while it runs and gives back at its end,
// the file associations, the start-up's questions, the user's rights on the window's
// buttons, and the window's end (FormDestroy).
#include "MainSystem.h"

#include <filesystem>

#include "Main.h"
#include "MainListsPane.h"
#include "MainUnit.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "gdi/Gdi.h"
#include "lists/ListViews.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "titles/users.h"
#include "vcl/Menus.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/SysInfo.h"
#include "win/SystemChanges.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

// Changes machine settings for the length of a run and puts them back at its end, and asks the
// questions that come up around start-up. ChangeSystemAtStart records each old value and a flag in
// SystemState; FormDestroy calls the matching restore steps, which act on what those flags say was
// changed. TDontAskBox and AskWithDontAsk carry the questions that can be switched off, such as
// the one before the file types are registered. FileTypeKeys is the one table behind both checking
// and writing the associations. The rest sets buttons by user right, builds list hints and ends
// the Windows session on request.
TDontAskBox::TDontAskBox(TComponent* AOwner, const std::string& Text, bool Question) : TForm(AOwner) {
  SetName("DontAskBox");
  SetCaption(ProductName);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  lblText = new TLabel(this);
  lblText->SetName("lblText");
  lblText->SetParent(this);
  lblText->SetCaption(Text);
  lblText->SetLeft(20);
  lblText->SetTop(16);
  constexpr int32_t ButtonWidth = 75, ButtonHeight = 25, Gap = 8;
  // The box is at least wide enough for two buttons, their gap and 20 pixels on either side: 2 *
  // 75 + 8 + 40 = 198. A label 300 pixels wide makes it 340.
  const int32_t Width = std::max(lblText->Width() + 40, 2 * ButtonWidth + Gap + 40);
  SetClientWidth(Width);
  const int32_t ButtonTop = lblText->Top() + lblText->Height() + 16;
  auto AddButton = [this](const char* Name, int32_t Caption, int32_t Result) {
    auto* B = new TButton(this);
    B->SetName(Name);
    B->SetParent(this);
    B->SetCaption(LoadLangStr(Caption));
    B->SetModalResult(Result);
    return B;
  };
  btnYes = AddButton("btnYes", Question ? 1003 : 1000, Question ? IDYES : IDOK);
  btnYes->SetDefault(true);
  if (Question) {
    btnNo = AddButton("btnNo", 1004, IDNO);
    btnNo->SetCancel(true);
    // The pair is centred as one block. At the least width of 198, Left is (198 - 150 - 8) / 2 =
    // 20, so Yes covers 20 to 95 and No starts at 103.
    const int32_t Left = (Width - 2 * ButtonWidth - Gap) / 2;
    btnYes->SetBounds(Left, ButtonTop, ButtonWidth, ButtonHeight);
    btnNo->SetBounds(Left + ButtonWidth + Gap, ButtonTop, ButtonWidth, ButtonHeight);
  } else {
    // With a single button, Escape has to press the same one as Enter, so it is both default and
    // cancel.
    btnYes->SetCancel(true);
    btnYes->SetBounds((Width - ButtonWidth) / 2, ButtonTop, ButtonWidth, ButtonHeight);
  }
  // The box stands below the buttons, 20 pixels from the left and the bottom.
  SetClientHeight(ButtonTop + ButtonHeight + 40);
  ckbDontAsk = new TCheckBox(this);
  ckbDontAsk->SetName("ckbDontAsk");
  ckbDontAsk->SetParent(this);
  ckbDontAsk->SetCaption(LoadLangStr(47));
  // The width is twice that of the caption's text, which leaves room for the tick square beside
  // it.
  ckbDontAsk->SetBounds(20, ClientHeight() - 20, 2 * Canvas()->TextWidth(ckbDontAsk->Caption()), 17);
  ckbDontAsk->OnClick = TNotifyEvent(this, &TDontAskBox::ckbDontAskClick);
  SetActiveControl(btnYes);
}

void TDontAskBox::ckbDontAskClick(TObject*) {
  // The choice is passed on at each click and not when the box closes, so a tick counts even if
  // the question is then answered with No. The handler is assigned only after construction and may
  // be empty, hence the test.
  if (OnDontAsk) OnDontAsk(ckbDontAsk->Checked());
}

// True means Yes to a question or OK to a notice. False covers both a refusal and a box that may
// not show now, so a caller must take false as "do nothing"; in the second case OnDontAsk is not
// called either.
bool AskWithDontAsk(const std::string& Text, bool Question, const std::function<void(bool Checked)>& OnDontAsk) {
  if (!StartBoxMayShow()) return false;
  TObjectPtr<TDontAskBox> Box(new TDontAskBox(Application, Text, Question));
  Box->OnDontAsk = OnDontAsk;
  return Box->ShowModal() == (Question ? IDYES : IDOK);
}

// Held in a variable, so the way of asking can be replaced. When no box may show, the answer is
// no, and CheckRegistryReset then leaves the settings alone.
std::function<bool(const std::string& Text)> AskStartupQuestion = [](const std::string& Text) {
  if (!StartBoxMayShow()) return false;
  return AppMessageBox(Text, MB_YESNO | MB_ICONQUESTION) == IDYES;
};

namespace {

const char* const SchemesKey = "\\AppEvents\\Schemes";
const char* const SchemeAppsKey = "\\AppEvents\\Schemes\\Apps";

// Registry key names ignore case, so they are compared the same way.
bool SameTextSys(const std::string& A, const std::string& B) { return CompareText(A, B) == 0; }

// Empties the ".Current" sound of every event key below Path, keeping what it held.
void SilenceSoundsBelow(TRegistry& R, const std::string& Path, TMainSystemState& S, int32_t Depth) {
  // The depth limit bounds the recursion: levels 0 to 16 are read, anything deeper is left as it
  // is.
  if (Depth > 16 || !R.OpenKeyReadOnly(Path)) return;
  std::vector<std::string> Names;
  R.GetKeyNames(Names);
  // The one registry object is shared by the whole recursion, so the key is closed before another
  // is opened; the names are already copied into this call's own vector.
  R.CloseKey();
  for (const std::string& N : Names)
    if (SameTextSys(N, ".Current")) {
      const std::string Current = Path + "\\" + N;
      if (!R.OpenKey(Current, false)) return;
      // Only a sound that was set is emptied and noted. An event that was already silent gets no
      // entry, and the restore does not touch it.
      const std::string Old = R.ReadString("");
      if (!Old.empty()) {
        R.WriteString("", "");
        S.SilencedSounds.emplace_back(Current, Old);
      }
      R.CloseKey();
      // A key holding ".Current" is an event, and its other subkeys are not searched.
      return;
    }
  for (const std::string& N : Names) SilenceSoundsBelow(R, Path + "\\" + N, S, Depth + 1);
}

}  // namespace

void SilenceSoundScheme(TMainSystemState& S) {
  try {
    TRegistry R;
    R.SetRootKey(HKEY_CURRENT_USER);
    // The key is opened but not created: without it nothing is changed, the flag stays off and
    // RestoreSoundScheme does nothing.
    if (!R.OpenKey(SchemesKey, false)) return;
    S.SavedSoundScheme = R.ReadString("");
    R.WriteString("", ".None");
    R.CloseKey();
    // Set before the sweep, so that if the sweep throws halfway, the scheme and the sounds noted
    // so far are still put back.
    S.SoundSchemeSilenced = true;
    SilenceSoundsBelow(R, SchemeAppsKey, S, 0);
  } catch (const Exception& E) {
    LogMessage("The sound scheme was not silenced: " + E.Message());
  }
}

void RestoreSoundScheme(TMainSystemState& S) {
  if (!S.SoundSchemeSilenced) return;
  // Cleared first, so a second call has no effect, even after a failure here.
  S.SoundSchemeSilenced = false;
  try {
    TRegistry R;
    R.SetRootKey(HKEY_CURRENT_USER);
    if (R.OpenKey(SchemesKey, false)) {
      R.WriteString("", S.SavedSoundScheme);
      R.CloseKey();
    }
    for (const auto& [Path, Value] : S.SilencedSounds) {
      // The scheme's own sound of the event, where the event has one.
      std::string Sound = Value;
      // The last part of the path is swapped for the scheme's name: "...\Open\.Current" with the
      // scheme "Soft" gives "...\Open\Soft". If that key exists its sound is used, even an empty
      // one; otherwise the noted value goes back.
      const std::string Scheme = Path.substr(0, Path.rfind('\\') + 1) + S.SavedSoundScheme;
      if (!S.SavedSoundScheme.empty() && R.OpenKeyReadOnly(Scheme)) {
        Sound = R.ReadString("");
        R.CloseKey();
      }
      if (R.OpenKey(Path, false)) {
        R.WriteString("", Sound);
        R.CloseKey();
      }
    }
  } catch (const Exception& E) {
    LogMessage("The sound scheme was not restored: " + E.Message());
  }
  // Stands outside the try, so the list is emptied whether or not the restore went through.
  S.SilencedSounds.clear();
}

void ClearAudioCDAutoplay(TMainSystemState& S) {
  try {
    TRegistry R;
    R.SetRootKey(HKEY_CLASSES_ROOT);
    if (!R.OpenKey("\\AudioCD\\shell", true)) return;
    // Reading a missing value and an empty one gives the same text, so whether it existed is kept
    // apart; the restore needs this to choose between writing and deleting.
    S.AudioCDVerbExisted = R.ValueExists("");
    S.AudioCDVerb = R.ReadString("");
    R.WriteString("", "");
    R.CloseKey();
    S.AudioCDVerbCleared = true;
  } catch (const Exception& E) {
    LogMessage("The audio-CD verb was not cleared: " + E.Message());
  }
}

void RestoreAudioCDAutoplay(TMainSystemState& S) {
  if (!S.AudioCDVerbCleared) return;
  // The verb is put back at most once. A default value that was not there at the start is deleted
  // again, not left behind empty.
  S.AudioCDVerbCleared = false;
  try {
    TRegistry R;
    R.SetRootKey(HKEY_CLASSES_ROOT);
    if (!R.OpenKey("\\AudioCD\\shell", false)) return;
    if (S.AudioCDVerbExisted)
      R.WriteString("", S.AudioCDVerb);
    else
      R.DeleteValue("");
    R.CloseKey();
  } catch (const Exception& E) {
    LogMessage("The audio-CD verb was not restored: " + E.Message());
  }
}

// Off must come before On: the call with Off finds out whether the saver was active, and the call
// with On relies on that. A saver the user had switched off is therefore never switched on.
// LeaveScreenSaver turns both calls into nothing.
void SetScreenSaver(TMainSystemState& S, bool On) {
  if (S.LeaveScreenSaver) return;
  if (!On) {
    BOOL Active = FALSE;
    // A query that fails counts as inactive, and the setting is then left alone.
    S.ScreenSaverWasActive = SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &Active, 0) && Active;
  }
  if (S.ScreenSaverWasActive) SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, On ? 1 : 0, nullptr, 0);
}

// ---------------------------------------------------------------------------------
// File associations.

namespace {

// One key below the classes root with its default value. Compared tells whether
// FileTypesRegistered checks it; RegisterFileTypes writes it either way.
struct TFileTypeKey {
  std::string Key, Value;
  bool Compared;
};

// The stand-alone player is installed beside this program under its own file name.
const char* const PlayerFileName = "sevrano";

// Folder must end with a separator, since the file name is appended directly: "C:\App\" gives
// "C:\App\sevrano".
std::vector<TFileTypeKey> FileTypeKeys(const std::string& Folder) {
  const std::string Command = PlayerCommandLine(Folder);
  std::vector<TFileTypeKey> Keys;
  // ".wav" is written but not compared, so another program owning it does not bring the question
  // back.
  for (const char* Ext : {".krv", ".mp1", ".mp2", ".mp3", ".wma", ".wav", ".cda"})
    Keys.push_back({Ext, "Korvana.File", std::string(Ext) != ".wav"});
  Keys.push_back({"Korvana.File", "Digital Audio File", true});
  Keys.push_back({"Korvana.File\\DefaultIcon", Folder + PlayerFileName, true});
  Keys.push_back({"Korvana.File\\Shell", "Play", true});
  Keys.push_back({"Korvana.File\\Shell\\Open\\command", Command, true});
  Keys.push_back({"Korvana.File\\Shell\\Play", "&Play", true});
  Keys.push_back({"Korvana.File\\Shell\\Play\\command", Command, true});
  return Keys;
}

}  // namespace

// Quotes the program and five placeholders, so paths with spaces stay whole: "C:\App\sevrano" "%1"
// "%2" "%3" "%4" "%5".
std::string PlayerCommandLine(const std::string& Folder) {
  std::string Command = "\"" + Folder + PlayerFileName + "\"";
  for (int32_t I = 1; I <= 5; ++I) Command += " \"%" + std::to_string(I) + "\"";
  return Command;
}

bool FileTypesRegistered(HKEY Root, const std::string& Prefix, const std::string& Folder) {
  TRegistry R;
  R.SetRootKey(Root);
  for (const TFileTypeKey& K : FileTypeKeys(Folder)) {
    if (!K.Compared) continue;
    // Starts empty for each key, so a key that cannot be opened fails the comparison, as none of
    // the expected values is empty.
    std::string Value;
    if (R.OpenKeyReadOnly("\\" + Prefix + K.Key)) {
      Value = R.ReadString("");
      R.CloseKey();
    }
    if (Value != K.Value) return false;
  }
  return true;
}

// A key that cannot be opened is passed over and the others are still written. Exceptions go to
// the caller; OfferDefaultPlayer logs them.
void RegisterFileTypes(HKEY Root, const std::string& Prefix, const std::string& Folder) {
  TRegistry R;
  R.SetRootKey(Root);
  for (const TFileTypeKey& K : FileTypeKeys(Folder))
    if (R.OpenKey("\\" + Prefix + K.Key, true)) {
      R.WriteString("", K.Value);
      R.CloseKey();
    }
}

// Both the merged classes view and the machine's own classes must match. If the registry throws,
// the answer is yes, so the user is not asked.
bool IsDefaultPlayer(const std::string& Folder) {
  try {
    return FileTypesRegistered(HKEY_CLASSES_ROOT, "", Folder) &&
           FileTypesRegistered(HKEY_LOCAL_MACHINE, "Software\\Classes\\", Folder);
  } catch (const Exception&) {
    return true;
  }
}

bool NewerVersionFound(const std::string& Running, const std::string& Found) {
  return VersionToNumber(Running) < VersionToNumber(Found);
}

// ---------------------------------------------------------------------------------
// The window's steps.

void TMainForm::CheckRegistryReset() {
  if (!HasCmdLineSwitch("R")) return;
  if (!AskStartupQuestion(LoadLangStr(91))) return;
  TRegistry R;
  R.SetRootKey(HKEY_CURRENT_USER);
  if (!R.DeleteKey("\\" + SettingsKey)) LogMessage("The settings key was not deleted");
}

void TMainForm::ChangeSystemAtStart() {
  SystemState.HighlightSaved = true;
  SystemState.SavedHighlightColors[0] = GetSysColor(COLOR_HIGHLIGHT);
  SystemState.SavedHighlightColors[1] = GetSysColor(COLOR_HIGHLIGHTTEXT);
  // Must be read before SetScreenSaver, which looks at it first.
  SystemState.LeaveScreenSaver = HasCmdLineSwitch("A");
  SetScreenSaver(SystemState, false);
  ClearAudioCDAutoplay(SystemState);
  SilenceSoundScheme(SystemState);
  // Asks for a timer resolution of 1 ms. The flag is set only on success, because each
  // timeBeginPeriod needs exactly one timeEndPeriod with the same value, made in FormDestroy.
  if (timeBeginPeriod(1) == 0) SystemState.TimerPeriodSet = true;
}

// Returns whether the start may go on. All notices share one box; a single one of the in-use kind
// turns the whole box into a question, otherwise it only informs and the start continues.
bool TMainForm::TellRegistryNotices() {
  const std::vector<TRegistryNotice> Notices = RegistryNotices();
  if (Notices.empty() || !StartBoxMayShow()) return true;
  std::string Text;
  bool InUse = false;
  for (const TRegistryNotice& N : Notices) {
    if (!Text.empty()) Text += "\n\n";
    if (N.Kind == TRegistryNotice::rnInUse) {
      InUse = true;
      Text += "The settings are in use by another process (a second copy of " + ProductName +
              ", or another program):\n" + N.Path + "\n" + ProductName +
              " can start with them as they are, but nothing changed in this run will be saved to them.";
    } else if (!N.KeptAs.empty()) {
      Text += "The settings file\n" + N.Path + "\ncould not be used (" + N.Reason + "). It was kept, unchanged, as\n" +
              N.KeptAs + "\nand " + ProductName + " starts with new settings.";
    } else {
      Text += "The settings file\n" + N.Path + "\ncould not be used (" + N.Reason +
              ") and could not be moved aside: " + ProductName +
              " starts with new settings, and nothing changed in this run will be saved.";
    }
  }
  if (!InUse) {
    AppMessageBox(Text, MB_OK | MB_ICONEXCLAMATION);
    return true;
  }
  // Only an explicit No stops the start.
  return AppMessageBox(Text + "\n\nStart all the same?", MB_YESNO | MB_ICONEXCLAMATION) != IDNO;
}

void TMainForm::OfferDefaultPlayer() {
  // The setting is tested first, which spares the registry reads when the question is switched
  // off.
  if (!AppSettings.CheckDefaultPlayer || IsDefaultPlayer(AppPath)) return;
  try {
    // The box answers at once: ticked, the question is not asked again.
    const bool Yes =
        AskWithDontAsk(LoadLangStr(34), true, [](bool Checked) { AppSettings.CheckDefaultPlayer = !Checked; });
    if (!Yes) return;
    RegisterFileTypes(HKEY_CLASSES_ROOT, "", AppPath);
    RegisterFileTypes(HKEY_LOCAL_MACHINE, "Software\\Classes\\", AppPath);
  } catch (const Exception& E) {
    LogMessage("The file types were not registered: " + E.Message());
  }
}

void TMainForm::ShowNewVersionNotice() {
  TAppSettings& S = AppSettings;
  if (!S.RememberNewVersion || !S.FoundNewVersion) return;
  // Once the running program is as new as the version found, the stored find is out of date and is
  // cleared, so no notice appears.
  if (!NewerVersionFound(GetFileVersionStr(ParamStr(0)), S.NewVersionNumber)) {
    S.FoundNewVersion = false;
    S.NewVersionNumber.clear();
    return;
  }
  // This is a notice with one button, so the result has no use; only the tick matters.
  AskWithDontAsk(FormatLangStr(89, S.NewVersionNumber), false,
                 [](bool Checked) { AppSettings.RememberNewVersion = !Checked; });
}

void TMainForm::DisableMonitorButtons() {
  for (const char* Name : {"btnMonitorPlayer11", "btnMonitorPlayer12", "btnMonitorPlayer21", "btnMonitorPlayer22",
                           "btnMonitorPlayer23", "btnMonitorSampler"})
    if (auto* B = dynamic_cast<TControl*>(FindComponent(Name))) B->SetEnabled(false);
}

void TMainForm::ApplyUserRights() {
  // Without a Users object every right counts as missing.
  auto Right = [](int32_t R) { return Users && Users->HasRight(R); };
  auto Enable = [this](const char* Name, bool On) {
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name))) C->SetEnabled(On);
  };
  // The name may belong to a control or to a menu item, so both are tried; a name that is not
  // found is ignored.
  auto Disable = [this](const char* Name) {
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name)))
      C->SetEnabled(false);
    else if (auto* M = dynamic_cast<TMenuItem*>(FindComponent(Name)))
      M->SetEnabled(false);
  };
  auto* PlayLists = dynamic_cast<TControl*>(FindComponent("PlayLists"));
  // Rights 8 and 4 take away, while 64 and above grant. With the play lists visible the buttons
  // are on unless right 8 is held; otherwise they are on only without right 4 and with unsorted
  // groups.
  const bool ListButtons = PlayLists && PlayLists->Visible() ? !Right(8) : !(Right(4) || AppSettings.GroupsSorted);
  for (const char* Name : {"btnFileListNew", "btnFileListAddDir", "btnFileListAddFile", "btnFileListRemoveFile"})
    Enable(Name, ListButtons);
  if (Right(8))
    for (const char* Name : {"btnPlayList1Save", "btnPlayList2Save"}) Disable(Name);
  if (!Right(64))
    for (const char* Name : {"btnFileInfo1", "btnFileInfo2", "btnFileInfo3", "btnFileInfo4"}) Disable(Name);
  if (!Right(512)) Disable("btnSampleLoad");
  if (!Right(1024)) Disable("btnSwitchToRecord");
  if (!Right(2048))
    for (const char* Name : {"menOptions", "menOptions2", "menOptions3", "menOptions4", "menOptions5"}) Disable(Name);
}

// Item counts from 0. Item 0 with artist "A", title "B" and version "Live" gives "1. A - B
// (Live)"; without an artist the dash is dropped as well: "1. B (Live)".
std::string ListItemHint(int32_t ListIndex, int32_t Item, const std::string& Line) {
  // The trees and the play-list folders show their entries' own text.
  if (ListIndex > 3) return Line;
  const std::string Artist = ListLineArtist(Line), Title = ListLineTitle(Line), Version = ListLineVersion(Line);
  std::string Hint = std::to_string(Item + 1) + ". " + Artist;
  if (!Artist.empty() && !Title.empty()) Hint += " - ";
  Hint += Title;
  if (!Version.empty()) Hint += " (" + Version + ")";
  return Hint;
}

void TMainForm::ApplicationException(TObject*, Exception* E) {
  try {
    ShowMainMessage(E ? E->Message() : std::string(), 0);
  } catch (...) {
    // An error while showing the error is dropped.
  }
}

void TMainForm::FormDestroy(TObject*) {
  // The handler is cleared only if it is still this window's own, so one set by someone else
  // stays. The same holds for the hint handler below.
  if (Application && Application->OnException == TExceptionEvent(this, &TMainForm::ApplicationException))
    Application->OnException = TExceptionEvent();
  // The shared-data wait and the hints reach into this window.
  NotifyCallbacks = TNotifyCallbacks();
  if (Application && Application->OnShowHint == TShowHintEvent(ListsPane.get(), &TMainListsPane::ApplicationShowHint))
    Application->OnShowHint = TShowHintEvent();
  RestoreSoundScheme(SystemState);
  SetScreenSaver(SystemState, true);
  RestoreAudioCDAutoplay(SystemState);
  // Files removed from a list while in use go now, with their scan and sample companions.
  for (const std::string& Path : PendingDeletes) {
    std::error_code Error;
    // The error_code form does not throw on a failed delete, so one locked file does not stop the
    // rest of the clean-up.
    std::filesystem::remove(Path, Error);
    for (const char* Ext : {".SCN", ".SDD"}) {
      const std::string Companion = ChangeFileExt(Path, Ext);
      // The exact name is tried first, then one differing only in case, since the companion's
      // extension may be written ".scn" where case matters.
      const std::string Found = FileExists(Companion) ? Companion : FindFileIgnoringCase(Companion);
      if (!Found.empty()) std::filesystem::remove(Found, Error);
    }
  }
  PendingDeletes.clear();
  if (SystemState.TimerPeriodSet) {
    timeEndPeriod(1);
    SystemState.TimerPeriodSet = false;
  }
  if (SystemState.DisplayChanged) {
    ChangeDisplayMode(0, 0, 0);
    SystemState.DisplayChanged = false;
  }
  if (SystemState.HighlightSaved) {
    const int32_t Indexes[2] = {COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT};
    const COLORREF Colors[2] = {SystemState.SavedHighlightColors[0], SystemState.SavedHighlightColors[1]};
    SetSysColors(2, Indexes, Colors);
    SystemState.HighlightSaved = false;
  }
}

void TMainForm::EndSessionIfAsked() {
  if (!ShutDownWindows) return;
  // Cleared before the request, so a second call does not ask Windows again.
  ShutDownWindows = false;
  // A refused right does not stop the request.
  EnableShutdownPrivilege();
  // EWX_FORCE closes other programs without letting them object, so whatever this program must
  // save has to be saved before this call.
  ExitWindowsEx((RebootRequired ? EWX_REBOOT : EWX_POWEROFF) | EWX_FORCE, 0);
}
