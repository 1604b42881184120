#pragma once
// The options dialog: the program-wide settings on pages (preferences, switches, audio
// devices, folders and file names, CD copying, users, the command server). It works on
// the settings record; OK stores every page and applies what acts at once, Cancel puts
// back what the dialog changed while open (language, skin, the CD database fields, the
// engines). The main window is reached through TOptionsHost.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "titles/Global.h"
#include "titles/users.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "winmm/MMSystem.h"

// What the dialog asks of the main window and of the sound devices. The defaults do
// nothing, so that a window that has none of a part still opens the dialog.
class TMMACM;
class TMMSpinButton;
class TMMCDDB;
struct TMMCDDBSite;
class TMMCDReader;
class TMMCDDeviceList;
class TVIRurerDriver;
class TVIRurerEngine;
struct TAppSettings;

// The remote units' and the fader-start device's settings, as the hidden Remote Control
// and Fader Start pages hold them.
struct TRemoteUnitSettings {
  bool Active = false;
  int32_t Port = 1;  // 1-4 COM1-COM4, 5 USB
  bool Levels = true, Scroll = true, AdjustSliders = false;
  bool FaderStart = true, FaderStop = true, PulseStart = false, Master = false;
  bool operator==(const TRemoteUnitSettings&) const = default;
};
struct TFaderChannelSettings {
  int32_t Target = 0;  // 0-2 a deck, 3 the monitor, 4-12 sampler pads 1-9
  bool Start = true, Stop = false, Pulse = false;
  bool operator==(const TFaderChannelSettings&) const = default;
};
struct TRemoteSettings {
  TRemoteUnitSettings Units[2];
  // The screen slider of each fader row: A and B 0 pitch, 1 volume of players 1 and 2;
  // C 0 sampler pitch, 1 sampler volume, 2 manual fade.
  int32_t Sliders[3] = {0, 0, 2};
  // The function of the decks' buttons A, B and C: 0 pitch range, 1 monitor player, 2 loop
  // sampler.
  int32_t Buttons[3] = {0, 0, 0};
  TFaderChannelSettings Faders[8];
  bool operator==(const TRemoteSettings&) const = default;
};

class TOptionsHost {
 public:
  TOptionsHost();
  virtual ~TOptionsHost();
  TOptionsHost(const TOptionsHost&) = delete;
  TOptionsHost& operator=(const TOptionsHost&) = delete;

  // Skin, language, display.
  virtual void LoadSkin() {}  // after LoadSkinScheme: the main window takes the new skin
  virtual void LoadLanguageTexts() {}
  // The pitch range of a deck (0..2) or of the sampler (-1) changed.
  virtual void SetPitchRange(int32_t /*Deck*/) {}
  virtual void SetShowHints(bool /*On*/) {}
  virtual int32_t BitmapDrawMode() { return 0; }
  virtual void SetBitmapDrawMode(int32_t /*Mode*/) {}  // and repaint the panels
  virtual void SetShowListColumns(bool /*On*/) {}
  virtual void UpdateLevelMeters() {}
  // The layout width the skins are offered for: 800 or 1024.
  virtual int32_t ScreenWidth();

  // Sound devices: the registered driver interfaces and their devices. By default the
  // dialog's own driver selector and engine (OptionDriver, OptionEngine) answer.
  virtual int32_t DriverCount();
  virtual std::string DriverName(int32_t Driver);   // long name
  virtual std::string DriverShort(int32_t Driver);  // "DS", "MME", "ASIO", "EASI", "KERNEL"
  virtual int32_t DeviceCount(int32_t Driver);
  virtual std::string DeviceName(int32_t Driver, int32_t Device);
  // The latency (ms) the engines would have on the device, which is not opened; false
  // when the driver has no such device.
  virtual bool DeviceLatency(int32_t Driver, int32_t Device, int32_t& Ms);
  // The driver's own set-up of an ASIO or EASI device; its errors are ignored.
  virtual void ConfigureDevice(int32_t Driver, int32_t Device);
  // The soundcard test's engine: opens the device and starts it; false when it fails.
  virtual bool StartDeviceClock(int32_t Driver, int32_t Device);
  // Bytes the started device has played; its product name; closing it.
  virtual int64_t DeviceClockPosition();
  virtual std::string DeviceClockName();
  virtual void StopDeviceClock();
  // The main window's engines.
  virtual int32_t EngineDriver() { return 0; }
  // The device of an engine: 0 player A, 1 player B, 2 monitor, 3 sampler, 4 CD player.
  virtual int32_t EngineDevice(int32_t /*Role*/) { return -1; }
  // Closes all engines; the decks remember their files.
  virtual void CloseEngines() {}
  // Holds the main window's slow timer while another interface's engines are closed;
  // reopening the engines starts it again.
  virtual void StopSlowTimer() {}
  // Opens the engines on the stored driver and devices and reloads the decks' files.
  virtual void ReopenEngines() {}
  virtual void SetAggressiveRefresh(bool /*On*/) {}
  // Whether an open engine's device is only emulated (0 player A, 1 player B, 2 monitor,
  // 3 sampler, 4 CD player); false when that cannot be told.
  virtual bool EngineEmulated(int32_t /*Role*/, bool& /*Emulated*/) { return false; }
  // The latency dialog, modal; true when it ended with OK and changed something.
  virtual bool RunLatencyDialog();

  // Folders and the archive.
  // The folder browser with its title and prompt, started in Start; true with the chosen
  // folder when confirmed.
  virtual bool BrowseFolder(const std::string& Start, const std::string& Title, const std::string& Prompt,
                            std::string& Chosen);
  // The data folder moved: leave the old folder's coordination, join the new one.
  virtual void LeaveDataFolder() {}
  virtual void JoinDataFolder() {}
  virtual void LoadArchive(const std::string& /*Folder*/) {}
  virtual void ApplyUserRights() {}

  // The ripper window's CD reader, whose drives the CDDA-Copy page edits; none without
  // the ripper window and when the program was started with the switch "S".
  virtual TMMCDReader* RipperReader();
  // The program's CD database client (none: Get List is disabled).
  virtual TMMCDDB* CDDBClient();
  // Fetches the client's site list with the progress window shown and the other windows
  // disabled; a dial-up connection opened for it is hung up again. False when it failed.
  virtual bool FetchCDDBSites(TMMCDDB& Client);
  // The site chooser; the chosen site's index, -1 for none.
  virtual int32_t ChooseCDDBSite(const std::vector<TMMCDDBSite>& Sites);
  // The CD recorders (WriterDevices): true when the list exists, made now when missing.
  virtual bool InitWriterDevices();

  // Questions and messages.
  virtual bool InputText(const std::string& Caption, const std::string& Prompt, std::string& Text);
  virtual bool Confirm(const std::string& Text);
  virtual void ShowInfo(const std::string& Text);
  virtual void ShowError(const std::string& Text);

  // After OK: repaint, the monitor devices checked again with MonitorEnabled, the command
  // server's window made anew (when enabled), and, when the shell entry changed and the
  // user agrees to close, the program closed to restart the system.
  virtual void UpdateScreen() {}
  virtual void CheckMonitorDevices() {}
  virtual void RestartServer(bool /*Enabled*/) {}
  // Every setting written at once (failures silent) and the shared data stamped.
  virtual void SaveSettingsNow();
  virtual void RequestShutdown() {}

  // The log-out password's hash (empty: none), and its change on OK.
  virtual std::string LogOutPasswordHash() { return std::string(); }
  virtual void SetLogOutPasswordHash(const std::string& /*Hash*/) {}

  // The remote units' settings and the fader-start table: read when the dialog is made,
  // written back on OK (as the hidden pages hold them) and on Cancel (as they were).
  virtual void ReadRemoteSettings(TRemoteSettings& /*Settings*/) {}
  virtual void WriteRemoteSettings(const TRemoteSettings& /*Settings*/) {}

 private:
  // The driver selector set to a driver, and the engine on it (made when first needed).
  TVIRurerDriver* OptionDriver(int32_t Driver);
  TVIRurerEngine* OptionEngine(int32_t Driver);
  TVIRurerDriver* FOptionDriver = nullptr;
  TVIRurerEngine* FOptionEngine = nullptr;
};

// Where the "shell" entry of "System.ini" points when the program starts as the only
// shell: the program's folder and file.
std::string ExclusiveShellCommand();
// True when a "shell" entry names this program (compared upper-cased).
bool ShellEntryIsProgram(const std::string& Shell);

// The example of a ripped file's name: the tokens that are not "None", joined by the
// separator.
std::string FileNameExample(const std::string& Separator, const std::string Tokens[4]);

// The auto-cue levels and the preload choices of the audio page.
inline constexpr int32_t AutoCueLevels[6] = {2, 10, 33, 104, 328, 1036};
inline constexpr int32_t PreloadChoices[3] = {500, 1000, 2000};

// The rights mask the users page builds from its boxes (ids of the check boxes in
// RightsBoxBits order).
int32_t CollectRightsMask(const bool Checked[15]);
// The bits of the fifteen rights boxes, in the order of TOptionForm::ckbRights.
inline constexpr int32_t RightsBoxBits[15] = {0x1,   0x2,   0x4,   0x8,   0x10,   0x20,   0x40,  0x80,
                                              0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};
inline constexpr int32_t NewUserRights = int32_t(0xFFFFBFF3);

class TOptionForm : public TForm {
  MM_DECLARE_CLASS(TOptionForm, TForm)
 public:
  TOptionForm(TComponent* AOwner, TOptionsHost& Host);
  ~TOptionForm() override;

  TPageControl* OptionSheet = nullptr;
  TTabSheet* PreferenceOptionsPage = nullptr;
  TTabSheet* GeneralOptionsPage = nullptr;
  TTabSheet* AudioOptionsPage = nullptr;
  TTabSheet* FileOptionsPage = nullptr;
  TTabSheet* CDAOptionsPage = nullptr;
  TTabSheet* CDWOptionsPage = nullptr;
  TTabSheet* RemoteOptionsPage = nullptr;
  TTabSheet* FaderOptionsPage = nullptr;
  TTabSheet* UserOptionsPage = nullptr;
  TTabSheet* ServerOptionsPage = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
  TButton* btnTestCards = nullptr;
  TButton* btnLatencySetup = nullptr;
  TPanel* Gauge = nullptr;  // the soundcard test's progress
  int32_t GaugeProgress = 0;
  TTimer* TestTimer = nullptr;

  // Preferences.
  TGroupBox* grpLanguage = nullptr;
  TLabel* lblLanguage = nullptr;
  TComboBox* comboLanguage = nullptr;
  TGroupBox* grpSkins = nullptr;
  TLabel* lblSkins = nullptr;
  TComboBox* comboSkins = nullptr;
  TGroupBox* grpInternet = nullptr;
  TRadioButton* radioConnection[3] = {};
  TCheckBox* ckbCheckVersion = nullptr;
  TGroupBox* grpProxy = nullptr;
  TEdit* editProxy = nullptr;
  TGroupBox* grpPitch = nullptr;
  TLabel* lblPitch[4] = {};
  TEdit* editPitchRange = nullptr;
  TMMSpinButton* spinPitchRange = nullptr;
  TEdit* editBendSpeed = nullptr;
  TMMSpinButton* spinBendSpeed = nullptr;
  TEdit* editMatchSpeed = nullptr;
  TMMSpinButton* spinMatchSpeed = nullptr;
  TEdit* editBrakeSpeed = nullptr;
  TMMSpinButton* spinBrakeSpeed = nullptr;

  // Options: the switches in the order of the table of OptionSwitches.
  TGroupBox* grpOptions = nullptr;
  static constexpr int32_t SwitchCount = 34;
  TCheckBox* ckbSwitches[SwitchCount] = {};
  TCheckBox* ckbStartExklusive = nullptr;  // one of the switches
  TCheckBox* ckbAggressiveRefresh = nullptr;

  // Audio I/O.
  enum TAudioRole { arPlayerA, arPlayerB, arMonitor, arSampler, arRipper, arCount };
  TGroupBox* grpDriver = nullptr;
  TLabel* lblDriver = nullptr;
  TComboBox* comboDriver = nullptr;
  TGroupBox* grpRole[arCount] = {};
  TLabel* lblRole[arCount] = {};
  TComboBox* comboDevice[arCount] = {};
  TLabel* lblLatency[arCount] = {};
  TButton* btnConfig[arCount] = {};
  TGroupBox* grpSetup = nullptr;
  TLabel* lblBufferSize = nullptr;
  TComboBox* comboBufferSize = nullptr;
  TLabel* lblPreload = nullptr;
  TComboBox* comboPreloadSize = nullptr;
  TComboBox* comboAutoCueLevel = nullptr;
  TCheckBox* ckbMonitorEnabled = nullptr;
  TCheckBox* ckbSoftFades = nullptr;
  TCheckBox* ckbLowestLatency = nullptr;
  TCheckBox* ckbHQResampling = nullptr;

  // File storage.
  TGroupBox* grpFolders = nullptr;
  TLabel* lblFolder[5] = {};
  TEdit* editFolder[5] = {};  // data, ripper, MP3, record, cue
  TButton* btnBrowse[5] = {};
  TGroupBox* grpFileName = nullptr;
  TLabel* lblFileName[3] = {};
  TEdit* editSeparator = nullptr;
  TComboBox* comboFileToken[4] = {};
  TLabel* lblExample = nullptr;

  // CDDA-Copy.
  TGroupBox* grpCDDB = nullptr;
  TButton* btnGetSites = nullptr;
  TLabel* lblEmail = nullptr;
  TEdit* editLocation = nullptr;
  TEdit* editServer = nullptr;
  TEdit* editPort = nullptr;
  TEdit* editEmail = nullptr;
  TGroupBox* grpCDAConfig = nullptr;
  TCheckBox* ckbReadCDText = nullptr;
  TCheckBox* ckbForceGeneric = nullptr;
  TCheckBox* ckbEncodeDirect = nullptr;
  TCheckBox* ckbWriteWaveFile = nullptr;
  TCheckBox* ckbInternalCodec = nullptr;
  TEdit* edBlockCount = nullptr;
  TMMSpinButton* spinBlockcount = nullptr;
  TGroupBox* grpCDADrive = nullptr;
  TComboBox* comboCDADrives = nullptr;
  TComboBox* comboCDADriveType = nullptr;
  TComboBox* comboCDACopyMode = nullptr;
  TComboBox* comboCDASpeed = nullptr;
  TMMCDReader* CDReader = nullptr;  // probes the chosen drive's speeds; made with the drive list
  TTimer* InitTimer = nullptr;
  TGroupBox* grpCompression = nullptr;
  TLabel* lblCompression[2] = {};
  TComboBox* comboFormatTag = nullptr;
  TComboBox* comboFormats = nullptr;
  TMMACM* ACM = nullptr;  // the codec manager's formats (made when first needed)

  // CD-Writer.
  TGroupBox* grpCDWDrive = nullptr;
  TGroupBox* grpCDWOptions = nullptr;
  TLabel* lblCDW[7] = {};
  TComboBox* comboCDWDevices = nullptr;
  TComboBox* comboCDWSpeeds = nullptr;
  TCheckBox* ckbCDWImportSessions = nullptr;
  TCheckBox* ckbCDWMode2 = nullptr;
  TCheckBox* ckbCDWCloseDisc = nullptr;
  TCheckBox* ckbCDWUseBurnProof = nullptr;
  TCheckBox* ckbCDWEjectDisc = nullptr;
  TCheckBox* ckbCDWBeep = nullptr;
  // What the recorder can do; shown, not changed by the user.
  TCheckBox* ckbCDWCaps[6] = {};  // track-at-once, disc-at-once, CD-Text, burn-proof, MCN/ISRC, rewritable
  TEdit* editCDWGaps = nullptr;
  TMMSpinButton* spinCDWGaps = nullptr;
  TCheckBox* ckbCDWEnableCaching = nullptr;
  TEdit* editCDWCacheSize = nullptr;
  TMMSpinButton* spinCDWCacheSize = nullptr;
  TUpDown* sliderCDWRatio = nullptr;
  TLabel* lblCDWRatioPercent = nullptr;
  TRadioButton* radioCDWPriority[3] = {};  // low, normal, high

  // Users.
  TGroupBox* grpUsers = nullptr;
  TLabel* lblUsers[3] = {};
  TComboBox* comboUsers = nullptr;
  TEdit* editLogInPassword = nullptr;
  TEdit* editLogOutPassword = nullptr;
  TButton* btnNewUser = nullptr;
  TButton* btnDeleteUser = nullptr;
  TCheckBox* ckbRights[15] = {};  // in RightsBoxBits order

  // Server.
  TGroupBox* grpServer = nullptr;
  TLabel* lblServer[4] = {};
  TCheckBox* ckbServerEnabled = nullptr;
  TEdit* editTelnetPort = nullptr;
  TEdit* editHTTPPort = nullptr;
  TEdit* editHTTPDocPath = nullptr;
  TEdit* editHTTPDefaultDoc = nullptr;

  // Remote Control (hidden): per unit under RCTab the port and the switches in the order
  // Active, Levels, Scroll, AdjustSliders, FaderStart, FaderStop, PulseStart, Master; the
  // slider rows A to C and the button rows A to C.
  static constexpr int32_t RemoteSwitchCount = 8;
  TPageControl* RCTab = nullptr;
  TTabSheet* RCSheet[2] = {};
  TGroupBox* grpRCSettings[2] = {};
  TLabel* lblRCPort[2] = {};
  TComboBox* comboRCPort[2] = {};
  TCheckBox* ckbRC[2][RemoteSwitchCount] = {};
  TGroupBox* grpSlider[3] = {};
  TLabel* lblSlider[3] = {};
  TComboBox* comboSlider[3] = {};
  // The function rows of the decks' buttons A to C.
  TGroupBox* grpButton[3] = {};
  TLabel* lblButton[3] = {};
  TComboBox* comboButton[3] = {};
  // Fader Start (hidden): each fader's target and its start, stop and pulse boxes.
  TGroupBox* grpFaders = nullptr;
  TLabel* lblFader[8] = {};
  TComboBox* comboFaderTarget[8] = {};
  TCheckBox* ckbFaderStart[8] = {};
  TCheckBox* ckbFaderStop[8] = {};
  TCheckBox* ckbFaderPulse[8] = {};

  // Frame.
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormDestroy();
  void OptionSheetChanging(TObject* Sender, bool& AllowChange);
  void OptionSheetChange(TObject* Sender);
  void LoadTexts();
  // Preferences.
  void comboLanguageClick(TObject* Sender);
  void comboSkinsClick(TObject* Sender);
  void spinPitchChange(TObject* Sender);
  // A typed pitch range: the spin takes the step that covers it.
  void editPitchRangeExit(TObject* Sender);
  void FillSkins();
  void FillPreferences();
  void StorePreferences();
  // Options.
  void FillOptionsPage();
  void StoreOptionsPage();
  // Audio I/O.
  void comboDriverClick(TObject* Sender);
  void comboDeviceClick(TObject* Sender);
  void comboBufferSizeClick(TObject* Sender);
  void ckbLowestLatencyClick(TObject* Sender);
  void btnLatencySetupClick(TObject* Sender);
  void btnConfigClick(TObject* Sender);
  void btnTestCardsClick(TObject* Sender);
  void TestTimerTimer(TObject* Sender);
  void FillAudioPage();
  void FillDeviceLists(bool SelectFirst);
  void SelectStoredDevices();
  void UpdateLatencyLabels();
  void StoreAudioPage();
  void CloseEngines();
  // File storage.
  void comboFileTokenChange(TObject* Sender);
  void btnBrowseClick(TObject* Sender);
  void FillStoragePage();
  void StoreStoragePage();
  // CDDA-Copy.
  void spinBlockcountChange(TObject* Sender);
  void edBlockCountExit(TObject* Sender);
  bool CheckEmail();
  void btnGetSitesClick(TObject* Sender);
  void InitTimerTimer(TObject* Sender);
  void FillCDDrives();
  void comboCDADrivesClick(TObject* Sender);
  void comboCDACopyModeClick(TObject* Sender);
  void comboCDADriveTypeClick(TObject* Sender);
  void comboCDASpeedClick(TObject* Sender);
  // The page's copy of the ripper's drives; filled when the page is first visited.
  TMMCDDeviceList& Drives() { return *FDrives; }
  bool DrivesFilled() const { return FDrivesFilled; }
  void ckbInternalCodecClick(TObject* Sender);
  void FillCompressionFormats();
  void comboFormatTagClick(TObject* Sender);
  void ACMCodecEnum(TObject* Sender, int32_t FormatTag, const std::string& Description, bool& Continue);
  void ACMFormatEnum(TObject* Sender, PWAVEFORMATEX Format, const std::string& Description, bool& Continue);
  void FillCDDAPage();
  void StoreCDDAPage();
  // CD-Writer.
  void comboCDWDevicesClick(TObject* Sender);
  void comboCDWSpeedsClick(TObject* Sender);
  void spinCDWClick(TObject* Sender, TUDBtnType Button);
  void spinCDWChange(TObject* Sender);
  void FillWriterPage();
  void FillWriterSpeeds();
  void StoreWriterPage();
  // Users.
  void comboUsersClick(TObject* Sender);
  void editLogInPasswordExit(TObject* Sender);
  void editPasswordChange(TObject* Sender);
  void btnNewUserClick(TObject* Sender);
  void btnDeleteUserClick(TObject* Sender);
  void ckbRightsClick(TObject* Sender);
  void FillUsersPage();
  void ShowUserRights();
  void CollectUserRights();
  void StoreUsersPage();
  // Server.
  void FillServerPage();
  void StoreServerPage();
  // Remote Control and Fader Start.
  void FillRemotePage();
  void FillButtonFunctions(int32_t Row);
  void StoreRemotePage();

  // State the tests look at.
  bool MonitorAllowed = false;
  bool EngineClosedMark = false;
  bool RestartFlag = false;  // the "shell" entry changed: the program offers to close
  const TUsers& PrivateUsers() const { return FUsers; }

 private:
  TTabSheet* AddPage(const char* Name, const std::string& Caption);
  template <class T>
  T* AddControl(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H);
  TCheckBox* AddCheckBox(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W);
  TEdit* AddEdit(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W);
  TComboBox* AddCombo(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W);
  TLabel* AddLabel(TWinControl* Parent, int32_t X, int32_t Y, int32_t W);
  TGroupBox* AddGroup(TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H);
  TButton* AddButton(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W);
  TMMSpinButton* AddSpin(TEdit* Associate, int32_t Min, int32_t Max);
  void BuildPreferences();
  void BuildOptions();
  void BuildAudio();
  void BuildStorage();
  void BuildCDDA();
  void BuildWriter();
  void ShowWriterSpinTexts();
  void BuildUsers();
  void BuildServer();
  void BuildRemote();
  void BuildFaders();
  void ShowSpinTexts();
  void UpdateAudioButtons();
  int32_t SelectedUser();
  void SetUserPassword(int32_t Index, const std::string& Password);
  std::string CurrentDriverShort();
  bool StartClockTest(int32_t Device);
  void WriteMeasuredClock(const std::string& Device, double Value);
  void EndClockTest();

  TOptionsHost& FHost;
  int32_t FOptionDriver = 0;  // the driver interface the audio page shows
  // The soundcard test: the device under test, the last one measured and the name its
  // value went under, when and where its clock started, and whether it failed to start.
  int32_t FTestDevice = 0, FLastMeasured = -1;
  std::string FLastMeasuredName;
  uint32_t FTestStart = 0;
  int64_t FTestStartPos = 0;
  bool FTestFailed = false;
  TUsers FUsers;
  // Remembered at show time for Cancel.
  std::string FOldEmail, FOldServer, FOldPort, FOldLanguage, FOldSkin;
  int32_t FOldPitchScale = 0;
  // The remote settings when the dialog was made (put back on Cancel) and as filled.
  TRemoteSettings FRemoteCopy, FRemoteShown;
  bool FShown = false;
  bool FWriters = false;  // the recorder list exists
  std::unique_ptr<TMMCDDeviceList> FDrives;
  bool FDrivesFilled = false;
  std::vector<TEncoderFormat> FEncoderFormats;  // the format list's entries (internal encoder)
  // The codec manager's enumeration: the format to preselect and the entry found for it,
  // the running number of the counted formats, and on OK the entry whose format is taken.
  void ListACMFormats(int32_t Tag, const TFormatBytes& Preselect);
  bool InternalEncoderInUse();
  TFormatBytes FPreselect;
  int32_t FPreselected = 0, FFormatCount = 0, FFormatWanted = -1;
  bool FSettingRights = false;
  // The password fields show eight "*" for a set password until edited.
  bool FLogInEdited = false, FLogOutEdited = false, FFillingPassword = false;
  int32_t FLogInUser = -1;
  std::string FLogOutHash;
};

// A control of the form on a parent, named (when Name is given) and placed.
template <class T>
T* TOptionForm::AddControl(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* control = new T(this);
  if (Name) control->SetName(Name);
  control->SetParent(Parent);
  control->SetBounds(X, Y, W, H);
  return control;
}

// The page that was active when the dialog last closed (0 at start, not saved).
extern int32_t OptionsLastPage;

// The dialog's modal run as the main window's options command wants it: shows it, stores
// (OK) or puts back (Cancel) and frees it; the modal result (1 OK), and whether the shell
// entry changed, so that the program offers to close. The caller does the follow-up.
int32_t RunOptionsForm(TOptionsHost& Host, bool& RestartRequested);
// The engines' copies of the audio settings, read when an engine opens a device or a deck
// loads: the buffer counts of the wave-interface and kernel drivers, the kernel's lowest
// latency, the decks' preload, soft fades and the silence level. OK runs it; so does the
// program's start, after the settings are read.
void ApplyEngineSettings(const TAppSettings& Settings);
// The options menu command: shows the dialog modally and frees it (nothing while one is
// open, or when the current user lacks the right to the options); on OK the follow-up:
// the host repaints, checks the monitor devices and restarts the server, the settings
// are saved (failures silent) and the shared data stamped, the level meters re-applied,
// and a changed shell entry offers to close the program. True on OK.
bool ShowOptionsDialog(TOptionsHost& Host);
// The follow-up after OK, on its own (ShowOptionsDialog runs it).
void OptionsFollowUp(TOptionsHost& Host, bool RestartRequested);
