/*
 * The fixture resets the settings globals, puts its own user list behind Users and builds the
 * dialog over a host double. Whatever the dialog asks then ends in the double's overrides, which
 * answer from plain fields the test sets or add a line to Calls, Messages, PitchRanges or
 * RemoteWrites. Tests set the fields first, call Open, work the controls, call Close and then read
 * the records. Input boxes are answered from an idle handler, because the click that opens one
 * does not return until the box has closed.
 */
#pragma once
// The options dialog in tests: a host that records what the dialog asks of the main
// window and answers with drivers, devices and recorders of the test's choosing, and a
// fixture that opens and closes the dialog as the main window does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/titles/AppTestSupport.h"
#include "base/Clock.h"
#include "cd/MMCDDB.h"
#include "cd/Writer.h"
#include "controls/MMSpin.h"
#include "core/MMUtils.h"
#include "dialogs/Options.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "titles/users.h"
#include "win/IniFiles.h"
#include "win/Library.h"

namespace optionstest {

// A driver is known by its position in the host's list, and a device by its position in Devices.
struct TDriverDouble {
  std::string Name, Short;
  std::vector<std::string> Devices;
};

struct TOptionsHostDouble : TOptionsHost {
  // The three cover different shapes: one driver with a plain device and two with a bracketed
  // suffix, one with plain names only, and one with no device at all.
  std::vector<TDriverDouble> Drivers = {{"DirectSound", "DS", {"Card", "Card - Front [32]", "Card - Rear [32]"}},
                                        {"Wave Out", "MME", {"Wave 1", "Wave 2"}},
                                        {"Kernel Driver", "KERNEL", {}}};
  int32_t EngineDriverIndex = 0;
  // Indexed by role, 0 to 4, with no range check in EngineDevice.
  int32_t EngineDevices[5] = {0, 0, 0, 0, 0};
  std::map<int32_t, int32_t> Latency;  // device -> ms; missing: does not open
  std::vector<std::string> Calls;
  std::vector<int32_t> PitchRanges;
  std::vector<std::string> Messages;
  bool ConfirmAnswer = true;
  std::string LogOutHash;

  void LoadSkin() override { Calls.push_back("LoadSkin"); }
  void LoadLanguageTexts() override { Calls.push_back("LoadLanguageTexts"); }
  void SetPitchRange(int32_t Deck) override { PitchRanges.push_back(Deck); }
  int32_t DriverCount() override { return int32_t(Drivers.size()); }
  std::string DriverName(int32_t D) override { return Drivers[size_t(D)].Name; }
  std::string DriverShort(int32_t D) override { return Drivers[size_t(D)].Short; }
  int32_t DeviceCount(int32_t D) override { return int32_t(Drivers[size_t(D)].Devices.size()); }
  std::string DeviceName(int32_t D, int32_t N) override { return Drivers[size_t(D)].Devices[size_t(N)]; }
  // The driver is ignored, so one Latency entry answers for that device number under each driver.
  // On false, Ms keeps what the caller had in it.
  bool DeviceLatency(int32_t, int32_t Device, int32_t& Ms) override {
    auto it = Latency.find(Device);
    if (it == Latency.end()) return false;
    Ms = it->second;
    return true;
  }
  int32_t EngineDriver() override { return EngineDriverIndex; }
  int32_t EngineDevice(int32_t Role) override { return EngineDevices[Role]; }
  // The soundcard test: each device's true rate; devices that do not start.
  std::map<int32_t, double> Rates;
  // Started is -1 while no clock runs. Opened survives StopDeviceClock, so the name can still be
  // read afterwards.
  int32_t Started = -1, Opened = -1;  // the engine keeps its product name when closed
  int64_t StartedNs = 0;
  // A device with no entry in Rates refuses to start and leaves the earlier Started, Opened and
  // StartedNs as they were.
  bool StartDeviceClock(int32_t, int32_t Device) override {
    if (!Rates.count(Device)) return false;
    Started = Opened = Device;
    StartedNs = ClockNow();
    return true;
  }
  // The position follows the program's clock, so a test decides how fast a device seems to run
  // through its rate. With a rate of 44100, half a second after the start gives 0.5 * 44100 * 4 =
  // 88200. A stopped clock reads 0.
  int64_t DeviceClockPosition() override {
    return Started < 0 ? 0 : int64_t(double(ClockNow() - StartedNs) * 1e-9 * Rates[Started] * 4.0);
  }
  // The name comes from the first driver, whichever driver the start was asked for. It needs an
  // earlier successful StartDeviceClock, since Opened is -1 until then and is used as an index.
  std::string DeviceClockName() override { return Drivers[0].Devices[size_t(Opened)]; }
  void StopDeviceClock() override { Started = -1; }
  std::map<int32_t, bool> Emulated;  // role -> emulated; missing: cannot be told
  bool EngineEmulated(int32_t Role, bool& Is) override {
    auto it = Emulated.find(Role);
    if (it == Emulated.end()) return false;
    Is = it->second;
    return true;
  }
  // Errors share Messages with the texts of Confirm and ShowInfo. The prefix tells them apart.
  void ShowError(const std::string& Text) override { Messages.push_back("error " + Text); }
  void UpdateScreen() override { Calls.push_back("UpdateScreen"); }
  void CheckMonitorDevices() override { Calls.push_back("CheckMonitorDevices"); }
  void RestartServer(bool Enabled) override { Calls.push_back(Enabled ? "RestartServer on" : "RestartServer off"); }
  void UpdateLevelMeters() override { Calls.push_back("UpdateLevelMeters"); }
  void RequestShutdown() override { Calls.push_back("RequestShutdown"); }
  // The CD database: the client, the sites a fetch brings (none: it fails), the choice.
  TMMCDDB* Client = nullptr;
  std::vector<TMMCDDBSite> FetchedSites;
  int32_t SiteChoice = -1;
  TMMCDDB* CDDBClient() override { return Client; }
  // The server and port are logged as they stand at the call, as "FetchCDDBSites server:port". The
  // client's site list is replaced even when the fetch fails, and is then empty.
  bool FetchCDDBSites(TMMCDDB& C) override {
    Calls.push_back("FetchCDDBSites " + C.Server() + ":" + std::to_string(C.Port()));
    C.Sites = FetchedSites;
    return !FetchedSites.empty();
  }
  // SiteChoice is handed back unchecked against the list, so a test can also answer with an index
  // outside it.
  int32_t ChooseCDDBSite(const std::vector<TMMCDDBSite>& Sites) override {
    Calls.push_back("ChooseCDDBSite " + std::to_string(Sites.size()));
    return SiteChoice;
  }
  void CloseEngines() override { Calls.push_back("CloseEngines"); }
  void ReopenEngines() override { Calls.push_back("ReopenEngines"); }
  void LeaveDataFolder() override { Calls.push_back("LeaveDataFolder"); }
  void JoinDataFolder() override { Calls.push_back("JoinDataFolder"); }
  void LoadArchive(const std::string& Folder) override { Calls.push_back("LoadArchive " + Folder); }
  void ApplyUserRights() override { Calls.push_back("ApplyUserRights"); }
  bool Confirm(const std::string& Text) override {
    Messages.push_back(Text);
    return ConfirmAnswer;
  }
  void ShowInfo(const std::string& Text) override { Messages.push_back(Text); }
  std::string LogOutPasswordHash() override { return LogOutHash; }
  void SetLogOutPasswordHash(const std::string& Hash) override { LogOutHash = Hash; }
  int32_t ScreenWidth() override { return 800; }
  // The remote settings as the hardware form holds them, and each write-back.
  TRemoteSettings Remote;
  std::vector<TRemoteSettings> RemoteWrites;
  void ReadRemoteSettings(TRemoteSettings& S) override { S = Remote; }
  // A write also becomes what the next read returns, so a dialog opened again sees the stored
  // settings.
  void WriteRemoteSettings(const TRemoteSettings& S) override {
    Remote = S;
    RemoteWrites.push_back(S);
  }
  // Reads the global WriterDevices, which a test fills before the dialog asks and TearDown empties
  // again.
  bool InitWriterDevices() override { return !WriterDevices.empty(); }
  // Compares the whole entry, so arguments belong to the name: "RestartServer on" is found,
  // "RestartServer" is not.
  bool Called(const std::string& Name) const { return std::find(Calls.begin(), Calls.end(), Name) != Calls.end(); }
};

class TOptionsTest : public apptest::TAppTest {
 protected:
  // The base fixture goes first, so the values set here win over its own. Both settings records
  // are assigned fresh defaults, which keeps one test's choices out of the next.
  void SetUp() override {
    apptest::TAppTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    AppSettings = TAppSettings();
    FileNameSettings() = TFileNameSettings();
    SettingsKey = "Software\\Drennic\\TOLLIMAR";
    ShortProgramName = "Tollimar";
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    OptionsLastPage = 0;
    SavedUsers = Users;
    // The program reaches its users through this global pointer. It points into the fixture from
    // here on, so TearDown has to put the old one back before List goes.
    Users = &List;
    AddUser(AdministratorName, "", AdministratorRights);
  }
  // The form goes first, while Users still points to List. Messages left over are pumped before
  // the base fixture takes down its part.
  void TearDown() override {
    Form.reset();
    WriterDevices.clear();
    Users = SavedUsers;
    vcltest::Pump();
    apptest::TAppTest::TearDown();
  }
  void AddUser(const std::string& Name, const std::string& Password, int32_t Rights) {
    TUserRecord r;
    MakeUserRecord(Name, Password, Rights, r);
    List.AddUser(r);
  }
  // The dialog as the main window shows it (filled, visible pages chosen).
  TOptionForm& Open() {
    // FormShow is called by hand, with the form itself as sender, because the test never shows the
    // window.
    Form = std::make_unique<TOptionForm>(nullptr, Host);
    Form->FormShow(Form.get());
    return *Form;
  }
  // Closes with OK or Cancel: the form stores or puts back as it goes.
  void Close(TModalResult Result) {
    // The result has to be set before FormDestroy, which decides by it whether to store or put
    // back.
    Form->SetModalResult(Result);
    Form->FormDestroy();
    Form.reset();
  }
  // "New user" answered in the program's input box: the name typed and Enter, or Esc.
  // Returns the box's caption and prompt.
  std::string NewUser(TOptionForm& F, const std::string& Typed, bool Enter = true) {
    std::string Shown;
    vcltest::TScript Script;
    // The step runs from the idle handler while Click is still waiting on the box. It writes to
    // this function's locals by reference, and a failed ASSERT inside leaves only the step, not
    // NewUser.
    Script.Steps = {[&] {
                      TCustomForm* Box = Screen->ActiveForm();
                      ASSERT_NE(Box, nullptr) << "no input box";
                      Shown = Box->Caption();
                      for (int32_t I = 0; I < Box->ComponentCount(); ++I)
                        if (auto* L = dynamic_cast<TLabel*>(Box->Components(I))) Shown += " / " + L->Caption();
                      // The text is put straight into the edit. Only the closing key travels as a
                      // keystroke.
                      if (auto* E = dynamic_cast<TEdit*>(Box->FindComponent("Edit"))) E->SetText(Typed);
                      vcltest::QueueKeyStroke(Box->Handle(), Enter ? VK_RETURN : VK_ESCAPE);
                    },
                    [] {}};
    Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
    F.btnNewUser->Click();
    // Script is a local, so the handler must be cleared before it goes out of scope.
    Application->OnIdle = TIdleEvent();
    return Shown;
  }
  // In the VCL, setting ItemIndex from code does not raise OnChange, so the handler is called here
  // as a user's choice would.
  static void Pick(TComboBox* Combo, int32_t Index) {
    Combo->SetItemIndex(Index);
    if (Combo->OnChange) Combo->OnChange(Combo);
  }
  static std::vector<std::string> Items(TComboBox* Combo) {
    std::vector<std::string> items;
    for (int32_t i = 0; i < Combo->Items()->Count(); ++i) items.push_back(Combo->Items()->Strings(i));
    return items;
  }
  // What the host was asked about the data folder, in order.
  std::vector<std::string> FolderCalls() const {
    // Keeps the order but drops unrelated calls: from "CloseEngines", "LeaveDataFolder",
    // "LoadArchive X" the last two remain. LoadArchive is matched by its beginning because the
    // folder follows it.
    std::vector<std::string> calls;
    for (const std::string& call : Host.Calls)
      if (call.find("DataFolder") != std::string::npos || call.rfind("LoadArchive", 0) == 0 ||
          call == "ApplyUserRights")
        calls.push_back(call);
    return calls;
  }
  // Gives an empty string when the entry is missing, and at most 1023 characters of a longer one.
  static std::string ShellEntry() {
    char buffer[1024] = {};
    GetPrivateProfileString("boot", "shell", "", buffer, sizeof buffer, "System.ini");
    return buffer;
  }

  TOptionsHostDouble Host;
  TUsers List;
  TUsers* SavedUsers = nullptr;
  // Declared last and so destroyed first, while Host and List still exist.
  std::unique_ptr<TOptionForm> Form;
};

}  // namespace optionstest
