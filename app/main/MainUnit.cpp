#include "MainUnit.h"

#include "cd/CDFrontEnd.h"
#include "cd/MMCDRead.h"
#include "cd/Writer.h"
#include "controls/MMBmpBtn.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "dialogs/About.h"
#include "mpeg/MMMpegStream.h"
#include "mpeg/dll/QuilletDLL.h"
#include "rtl/SysUtils.h"
#include "titles/AppRun.h"
#include "titles/Global.h"
#include "titles/RAS.h"
#include "titles/bpmList.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"

std::string SelectedSkinName = "Rudurerudo";

namespace {
TAboutDialog* Splash = nullptr;
// The splash's own timer, freed with it.
TTimer* SplashTimer = nullptr;
void SplashTimeUp(TObject*) { CloseStartupSplash(); }
}  // namespace

void ShowStartupSplash() {
  if (Splash) return;
  Splash = ShowAboutSplash();
  Splash->Repaint();
}

bool StartupSplashShown() { return Splash != nullptr; }

void HoldStartupSplash(int32_t Ms) {
  if (!Splash || SplashTimer) return;
  SplashTimer = new TTimer(Splash);
  SplashTimer->SetInterval(uint32_t(Ms));
  SplashTimer->SetOnTimer(TNotifyEvent(&SplashTimeUp));
}

void CloseStartupSplash() {
  if (SplashTimer) SplashTimer->SetEnabled(false);
  SplashTimer = nullptr;
  if (!Splash) return;
  // Its close frees it.
  Splash->btnOK->SetEnabled(true);
  Splash->Close();
  Splash = nullptr;
}

bool QuietStart = false;

bool StartBoxMayShow() {
  if (QuietStart) return false;
  // The splash stays on top of every other window: a box behind it could not be seen.
  CloseStartupSplash();
  return true;
}
std::string LogOutPasswordHash;

namespace {

int32_t MainUnitCount = 0;
size_t UnitsDone = 0;

std::string GeneralKey() { return SettingsKey + "\\General"; }

void InitCDFrontEnd() { InstallCDFrontEnd(AppSettings); }

}  // namespace

void ReadStartupValues() {
  LogOutPasswordHash = ReadLogOutPassword();
  SelectedSkinName =
      RegReadVariant(RegRoot, GeneralKey(), "SelectedSkin", Variant(std::string("Rudurerudo"))).AsString();
  if (SelectedSkinName.empty()) SelectedSkinName = "Rudurerudo";
  std::string Generic = RegReadVariant(RegRoot, RipperKey, "CDAForceGeneric", Variant(std::string())).AsString();
  AppSettings.CDAForceGeneric = uint8_t(StrToIntDef(Generic, 0)) != 0;
  CDPassThroughRequest = CDPassThroughRequest || AppSettings.CDAForceGeneric;
}

bool LogOutPasswordMatches(const std::string& Password) {
  return LogOutPasswordHash.empty() || PasswordMatches(LogOutPasswordHash, Password);
}

void SetLogOutPassword(const std::string& Password) { LogOutPasswordHash = WriteLogOutPassword(Password); }

void InitMainUnit() {
  if (MainUnitCount++ != 0) return;
  // Titles are read with file reads: another program may shorten one while it plays.
  MpegUseMemoryMapping = false;
  CheckRunningInstance();
  // The decoder group is optional: without it MPEG titles use the program's own decoder.
  LoadMP3DecoderDLL();
  ReadStartupValues();
}

void DoneMainUnit() {
  if (MainUnitCount == 0 || --MainUnitCount != 0) return;
  LogOutPasswordHash.clear();
}

const std::vector<TProgramUnit>& ProgramUnits() {
  // The title layer's globals first, the CD glue over them, unit Main last.
  static const std::vector<TProgramUnit> Units = {
      {"Global", InitGlobalsWithRipper, DoneGlobals},
      // The real-time driver's binding is opened by the first engine and let go at the end.
      {"Drivers", [] {}, LayerDoneDrivers},
      // The drives a moved title is looked for on, listed once; at the end the tags that
      // waited for a file in use are written.
      {"TitleInfo", ListFixedDrives, FlushPendingTagWrites},
      // The dial-up library, bound for the network operations' hang-up of what they dialled.
      {"RAS", LoadRasLibrary, FreeRasLibrary},
      // The tempo list of the local data folder, read at start and written at the end.
      {"bpmList", BPMListInit, BPMListDone},
      {"CDFrontEnd", InitCDFrontEnd, RemoveCDFrontEnd},
      // The recording library loads on the ripper window's first use; it goes at the end,
      // with the recorders' speeds stored.
      {"Writer", [] {}, FreeWriterLibrary},
      {"Main", InitMainUnit, DoneMainUnit},
  };
  return Units;
}

void InitProgramUnits() {
  for (const TProgramUnit& U : ProgramUnits()) {
    U.Init();
    ++UnitsDone;
  }
}

void DoneProgramUnits() {
  while (UnitsDone > 0) ProgramUnits()[--UnitsDone].Done();
}
