#pragma once
// Unit Main: the main window with its decks and mixer, its records and the unit's
// start-up. One module over several sources (Main*.cpp); the window is built in code
// from the component table of layouts/MainLayout.h.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AutoPlay.h"
#include "CDPanel.h"
#include "CommandWord.h"
#include "Commands.h"
#include "Deck.h"
#include "DeckEvents.h"
#include "Desk.h"
#include "DeskServices.h"
#include "Editors.h"
#include "LevelLabels.h"
#include "MainMenus.h"
#include "MainPanels.h"
#include "MainRules.h"
#include "MainSystem.h"
#include "MonitorPlayer.h"
#include "Recorder.h"
#include "RemoteMirror.h"
#include "RemoteWheels.h"
#include "SamplerPads.h"
#include "SkinPainter.h"
#include "SlowTimer.h"
#include "StepRepeat.h"
#include "WindowCommands.h"
#include "core/MMObj.h"
#include "dialogs/CutterEdit.h"
#include "rtl/Classes.h"
#include "titles/Columns.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"

class TServerForm;
class TVIRurerEngine;
class TMMBitmapLabel;
class TMMBitmapList;
class TMMBitmapButton;
class TPopupMenu;
class TVIRurerFXChannel;
class TMMDIBCanvas;
class TCanvas;
class TBitmap;
class TMMHiTimer;
class TMMLevel;
class TMMSpectrum;
class TMMOscope;
class TMMBPM;
class TMMBitmapButton;
class TVIRurerFXChannel;
class TPopupMenu;
class TCoolMenu;
struct TSamplerPadInfo;
class TMenuItem;
class TMMWaveIn;
class TMMConnector;
class TMMRingBuffer;
class TMMVISPlugin;
class TCastForm;
class TTimer;
class TStrings;
class TStringList;
struct TMMCuePoint;
class TMainListsPane;
class TBMPDialog;

// ---------------------------------------------------------------------------------
// The main window.

// The logged-in user's rights; with no users set up, the built-in administrator's.
bool CurrentUserHasRight(int32_t Right);

class TMainForm;
// The CD panel with the window as its host.
std::unique_ptr<TCDPanel> MakeCDPanel(TMainForm& Form);
// The main window's skin painter, hosted by the window.
std::unique_ptr<TSkinPainter> NewWindowPainter(TMainForm& Form);
// The window as the host of the desk's display feed.
std::unique_ptr<TDisplayFeedHost> NewWindowDisplayHost(TMainForm& Form);
// The step images' repeat over the window's decks, cross-fade and lists.
std::unique_ptr<TStepRepeat> MakeStepRepeat(TMainForm& Form);
// The remote wheels over the window's decks, lists and remote units, and the group tree
// the window shows, as the remote units browse it.
std::unique_ptr<TRemoteWheels> MakeRemoteWheels(TMainForm& Form);
std::unique_ptr<TBrowseTree> MakeShownGroupTree(TMainForm& Form);

class TMainForm : public TForm,
                  public TServicesWindow,
                  public TSamplerPadsHost,
                  public TDeckHost,
                  public TAutoPlayHost,
                  public TWindowPort,
                  public TMonitorHost,
                  public TEditorsHost,
                  public TSlowTimerHost {
  MM_DECLARE_CLASS(TMainForm, TForm)
 public:
  explicit TMainForm(TComponent* AOwner);
  ~TMainForm() override;

  // The mixing desk: the decks and the other rooms, made with the window, which hosts them.
  const std::unique_ptr<TDesk> Desk = std::make_unique<TDesk>(*this, *this, *this, *this);
  // The window's popup menus and its panel switches.
  const std::unique_ptr<TMainMenus> Menus = std::make_unique<TMainMenus>(*this);
  const std::unique_ptr<TMainPanels> Panels = std::make_unique<TMainPanels>(*this);
  // The editors and dialogs the window hands titles and pads to.
  const std::unique_ptr<TEditors> Editors = std::make_unique<TEditors>(*this, *Desk);
  // What the command server and the hardware form may do to the desk and the window.
  const std::unique_ptr<TDeskServices> Services = std::make_unique<TDeskServices>(*Desk, *this, *this);
  // A component of the window by name; nil when there is none.
  TComponent* MainComponent(const std::string& Name) override { return FindComponent(Name); }
  // The second tag of a component of the table (0 for others).
  int32_t Tag2(TComponent* Component) const override;
  void SetTag2(TComponent* Component, int32_t Value) override;

  // What the decks, automatic play, the pads and the command server ask of the mixer.
  int32_t GetPlayerVolume(int32_t Deck) override { return Desk->Mixer->GetPlayerVolume(Deck); }
  void ApplyPlayerVolume(int32_t Deck) override { Desk->Mixer->ApplyPlayerVolume(Deck); }
  void ShowFadeVolume(int32_t Deck) override { Desk->Mixer->ShowFadeVolume(Deck); }
  bool OpenEngineDevice(TVIRurerEngine* Engine, int32_t& Device, bool Report, bool) override {
    return Desk->Mixer->OpenEngineDevice(Engine, Device, Report);
  }
  void ShowDeviceError(TVIRurerEngine* Engine) override { Desk->Mixer->ShowDeviceError(Engine); }

  // Pitch and tempo (a deck index outside 0..2: the sampler's pitch slider).
  void SetPitchRange(int32_t Deck);

  // A lamp image's glyph, mirrored to the remote lamp numbered by its Tag2.
  void SetLampGlyph(TMMBitmapListImage* Image, int32_t Glyph, bool Blink, bool ToRemote) override;

  // A click on a list's status line steps its mode; bound by the layout before the lists
  // pane is made.
  void labelStatusClick(TObject* Sender);

  // Loading and ejecting titles (the deck's own), and what the decks, pads and monitor
  // share: the medium checks and the CD drive claims.
  // The title's file or CD track is reachable; Changed when its path was moved to where
  // it is now.
  bool CheckMediaPresent(TAudioFileInfo& Info, bool Ask, bool& Changed) override;
  // Kind 0 a title of the drive held, 1 the drive read.
  bool AcquireCDDrive(const std::string& Line, int32_t Kind, bool Show) override;
  void ReleaseCDDrive(const std::string& Line, int32_t Kind) override;
  bool ReleaseDecksOnDrive(char Letter, bool Ask);
  void EjectRipperPlayer();

  // The lists as automatic play, the monitor and the desk's services ask for them (the
  // lists pane's).
  TStrings* GetListBox(int32_t List) override;
  int32_t DeckListNumber(int32_t Deck) override;
  int32_t FindListLine(int32_t List, const std::string& Line) override;
  void ShowCurrentTitle(int32_t Deck, bool Select) override;
  void RefreshList(int32_t List) override;
  void DeleteListLine(int32_t List, int32_t Index) override;
  bool CheckListEntryMedia(int32_t List, int32_t Index, bool Ask) override;
  void SelectListItem(int32_t List, int32_t Index) override;

  // The deck channels' events that are the window's (the others are the deck's).
  void AudioPlayerFadeToDone(TObject* Sender);
  void AudioPlayerBufferDone(TObject* Sender, int32_t Position, char* Data, int32_t Length);
  void AudioPlayerLoading(TObject* Sender);
  void AudioPlayerError(TObject* Sender);

  // The position keys' timer: a deck's position slider, or the monitor's.
  void PosTimerTimer(TObject* Sender);

  // The display feed (Desk->Feed) reads the window's Enabled state from here.
  void SetEnabled(bool Value) override;
  std::atomic<bool> WindowEnabled{true};

  // The slow timer: its first tick's deferred start-up, and its rounds over the decks.
  std::unique_ptr<TSlowTimer> Slow;
  void SlowStartUp() override;
  void SlowRound() override;
  // The command server window: freed, and made again while the setting "ServerEnabled" is
  // on (at start-up, and after the settings dialog).
  void RestartServerForm();
  TServerForm* ServerForm = nullptr;

  // The window's handler counter: a handler acts only when it is the only one running.
  int32_t EnterHandler() override { return ++HandlerCount; }
  void LeaveHandler() override { --HandlerCount; }
  std::atomic<int32_t> HandlerCount{0};
  bool StartupLoading = false;
  bool ClosingFlag = false;
  TTimer* PosTimer = nullptr;
  // The step images' repeat, whose handlers the layout binds by name.
  const std::unique_ptr<TStepRepeat> StepImages = MakeStepRepeat(*this);

  // The keyboard through the desk's key map, and the window's side of the key map.
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormKeyPress(TObject* Sender, char& Key);
  bool ContextKeyHook(TPoint Point);
  // The window lost the keyboard: the held command is released as its key-up would.
  void FormDeactivate(TObject*) { Desk->Commands->ReleaseHeld(); }
  const std::unique_ptr<TWindowCommands> WindowCommands = std::make_unique<TWindowCommands>(*this);
  // What the dispatcher asks of the lists, pads, monitor and panels.
  int32_t ListSelectedIndex(int32_t List) override;
  bool ListLoadKey();
  void SetWaitCursor(bool On) override;
  int32_t WaitCursorDepth = 0;

  // The lists: the deck lists, the ripper list and the file list as list boxes under
  // their headers, bound to the list views and the list operations (made with the window;
  // the decks find their lists here).
  std::unique_ptr<TMainListsPane> ListsPane;
  // The CD panel under the decks.
  const std::unique_ptr<TCDPanel> CDPanel = MakeCDPanel(*this);

  // The remote units' wheels and encoders, and their own state of decks 0 and 1.
  const std::unique_ptr<TRemoteWheels> Wheels = MakeRemoteWheels(*this);
  void RemoteJogWheel(int32_t Deck, int32_t Steps) override { Wheels->RemoteJogWheel(Deck, Steps); }
  void RemoteSearchWheel(int32_t Deck, int32_t Steps) override { Wheels->RemoteSearchWheel(Deck, Steps); }
  void RemotePitchEncoder(int32_t Deck, int32_t Steps) override { Wheels->RemotePitchEncoder(Deck, Steps); }
  void RemoteTrackEncoder(int32_t Deck, int32_t Steps) override { Wheels->RemoteTrackEncoder(Deck, Steps); }

  // Slow timer: start switches, blinking, time-outs and the update timer.
  void ApplyStartSwitches();
  void ResumeAutoPlay();
  void SlowHousekeeping(int32_t Deck);
  void SlowAfterDecks();
  void UpdateTimerTimer(TObject* Sender);
  void ScrollLabelEnd(TObject* Sender);
  // The last equaliser overflow (any thread); 0 none.
  std::atomic<uint32_t> OverflowTime{0};
  uint32_t ScrollEndTime[DeckCount] = {};
  // Request 1 reloads the archive, 2 saves the settings; nothing arms it.
  TMMHiTimer* UpdateTimer = nullptr;
  // The slow tick's clock.
  void UpdateClock();
  // The archive read anew from its folder, its trees repainted.
  void ReloadArchive();
  // The window's state collected into the settings, written, and the shared data stamped.
  void SaveSettingsNow(bool ReportErrors);

  // What the desk's services ask of the window (TServicesWindow).
  TListsPane* ListsView() override;
  // A named slider's position, kept within its range.
  int32_t SliderPosition(const std::string& Name) override;
  void SetSliderPosition(const std::string& Name, int32_t Position) override;
  void UpdatePitchRangeCaptions() override;
  void SetConfirmClose(bool Value) override { ConfirmClose = Value; }
  // The time button and the time-mode images: the sender's deck (its Tag) switches
  // between the elapsed and the remaining time.
  void btnTimeClick(TObject* Sender);

  // Start-up and shut-down: FormCreate runs once the window is built (false: the screen
  // or the sound library is missing and the program ends); the settings are put on the
  // decks and the mixer at the first slow tick and collected from them when it closes.
  bool FormCreate();
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  bool CheckScreen();
  bool CheckDirectSound();
  void ApplySettings();
  // The stored panels and modes through their switches, so what shows and what is fed
  // agree with the settings.
  void ShowStoredPanels();
  void CollectSettings();
  // The settings of the lower panels: the equalisers with their presets, the gain
  // control, the decks' visual modes and pre-amplifiers, the sampler with its pads; then,
  // once the engines are open, monitoring and the sampler's routing. Collected back at
  // close (the equalisers' bands and the gain control's own values written at once).
  void ApplyPanelSettings(bool FirstRun);
  void ApplyRoutingSettings();
  void CollectPanelSettings();
  bool SettingsPending = false;
  // The group stored at close selected again in the shown tree (1-based; below 1 none),
  // and the shown tree's selected group for the settings.
  void RestoreSelectedGroup();
  // The first run's question whether the skin's pictures show right; No draws them
  // through the device's bitmaps ("HandleType" 1).
  void AskBitmapsShown();
  int32_t SelectedGroupItem();
  // Switched to 1024x768 for the run with "ChangeScreen": the display-change result.
  int32_t ChangeTo1024x768();
  // The "Waiting for Server..." dialog of the shared data folder while it shows.
  TBMPDialog* WaitDialog = nullptr;
  void BindSharedDataWait();
  // The session ended after the window has gone, when the user asked for it.
  void EndSessionIfAsked();
  // What the pads ask of the window (TSamplerPadsHost).
  TForm* Window() override { return this; }
  void ShowDBLabels(TMMBitmapLabel* IntLabel, TMMBitmapLabel* FracLabel, float DB) override;
  void UpdateScreen() override { Update(); }
  bool HasRight(int32_t Right) override { return UserHasRight && UserHasRight(Right); }
  void PreparePopup(TPopupMenu* Menu) override { Menus->PreparePopup(Menu); }
  void EditSampleInfo(int32_t Pad) override { Editors->EditSampleInfo(Pad); }
  void EditSample(int32_t Pad) override { Editors->EditSample(Pad); }
  // The current user's rights (tests set their own).
  std::function<bool(int32_t Right)> UserHasRight = CurrentUserHasRight;
  // Makes the pads and binds their events and menu (at creation).
  void BindSamplerPads();

  // Dressing: language texts, skin and layout; title drag and the close button; the
  // switches' glyphs.
  void LoadLanguageTexts(bool AlsoGroupNames);
  void LoadSkin();
  void ApplyLayout();
  void ScaleControls(TWinControl* Parent);
  bool FitsTallWindow();
  // The explorer's normal place ends above the lower place: the window shows the explorer
  // with the mixer or the ripper below it at its own height.
  bool ExplorerAboveLowerPlace();
  void CenterOnScreen();
  void CreateColumnSets();
  TMMBitmapList* mainBitmapList = nullptr;
  int32_t LayoutWidth = 800;
  bool LargeLayout = false;
  double ScaleX = 1.0, ScaleY = 1.0;
  bool TallWindow = false;
  int32_t ExplorerHeight = 0;
  std::vector<std::unique_ptr<THeaderColumns>> ColumnSets;
  // The screen the layout fits to (the presentation's screen; tests set it).
  int32_t ScreenWidth();
  int32_t ScreenHeight();
  int32_t TestScreenWidth = 0, TestScreenHeight = 0;

  void SetWaitList(bool On) override { Panels->SetWaitList(On); }
  // A switch button's state (its Tag2) flipped and shown at once.
  void ToggleState(TMMBitmapButton* Button) override;
  void SetSwitch(TMMBitmapButton* Button, bool On) override;
  void btnCueGetGlyphIndex(TObject* Sender, bool Pressed, int32_t& Glyph);
  void LittleSliderGetThumbGlyphIndex(TObject* Sender, bool Pressed, int32_t& Glyph);
  void SwitchButtonGetGlyphIndex(TObject* Sender, bool Pressed, int32_t& Glyph);
  void imgMainMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgMainMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void imgMainMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnMinimizeClick(TObject* Sender);
  // The title bar's picture with the window's name on it.
  void ImgTitleBarPaint(TObject* Sender, TCanvas* Canvas, TRect DstRect, TRect SrcRect);
  // The title bar shows whether the program is the active one (glyph 0) or not (1).
  void WndProc(TMessage& Message) override;
  void btnCloseClick(TObject* Sender) override;
  uint8_t TitleDragging = 0;
  TPoint DragPoint{0, 0};
  int32_t CloseNesting = 0;
  bool RebootRequired = false;
  bool ShutDownWindows = false;
  // The close asks; the log-out password dialog (true: OK). Tests replace them.
  std::function<bool(const std::string& Text)> AskClose;
  std::function<bool()> PasswordDialog;
  // A window's close request (Close); tests record it.
  std::function<void()> CloseWindow;
  // The close asks first (the remote server clears it to close without a question).
  bool ConfirmClose = true;

  // The skin painter: the drawing handlers of the window's drawn controls and the
  // painters of its panels, images, digits and sliders over the skin.
  const std::unique_ptr<TSkinPainter> Painter = NewWindowPainter(*this);
  // The routing buttons' and strips' events and backgrounds, bound when the window is made.
  void BindDressing();

  // The program's start: the stored skin made current (the default one when it fails),
  // the layout for the screen and the window dressed with it. Test windows go without.
  void DressAtStart();
  // The window's panels repainted (a dialog changed how they draw).
  void RefreshPanels();
  // Whether the CD panel writes, for the monitor player.
  bool RipperWrites() override { return CDPanel->Writes(); }

  // The system changes made at start and given back at the end.
  TMainSystemState SystemState;
  // The audio files removed from a list while in use, deleted when the window goes.
  std::vector<std::string> PendingDeletes;
  // Tells what became of the settings databases (held by another process, set aside);
  // false when the user chose to end rather than start on settings that are not saved.
  bool TellRegistryNotices();
  void CheckRegistryReset();
  void ChangeSystemAtStart();
  void OfferDefaultPlayer();
  void ShowNewVersionNotice();
  void ApplyUserRights();
  void DisableMonitorButtons();
  void FormDestroy(TObject* Sender);
  // An exception no handler took: shown until confirmed; the program goes on.
  void ApplicationException(TObject* Sender, Exception* E);

 private:
  void BindDeckRecords();
  void BindDeckEvents();
  void DeckEvent(int32_t Deck, TDeckEvent Event);
  int32_t DeckOf(TObject* Sender);
  // The channel stopped where it stands.
  std::unique_ptr<TDeckEventForwarder> FDeckEvents;
  TMMBitmapSlider* Slider(const std::string& Name);
  TMMBitmapLabel* Label(const std::string& Name);

  std::map<TComponent*, int32_t> FTag2;

  // The keyboard and the key map.
  void SetUpCommands();
  // Automatic play's shuffle of a deck list.
  void ShuffleList(int32_t List, bool KeepCurrent) override;
  // Slow timer.
  void SetUpSlowParts();
  void SlowBlink(int32_t Deck);
  void SlowTimeouts(int32_t Deck);
};

// The dialogs' modal runs set as the hooks of the window, its editors and rooms (when the
// window is made): the options dialog, the cutter, the title editor and the loop samplers'
// presses, then the file dialogs and the sample editor below.
void InstallDialogHooks(TMainForm& F);
// The recorder's save dialog, the sampler's and the equaliser's open dialogs, the
// equaliser's preset window and the close button's log-out password.
void InstallFileDialogHooks(TMainForm& F);
// The sample editor ("Edit Samples") and the sample banks over the pads.
void InstallSampleEditorHooks(TMainForm& F);

// The screen's size and colour depth suffice; else Error holds the message.
bool ScreenUsable(int32_t Width, int32_t Height, int32_t BitsPerPixel, std::string& Error);
// How a start-up check's failure reaches the user (a message box; tests take it).
extern std::function<void(const std::string& Text)> ShowStartupError;

// The window's handler counter for a scope: Acts when no other handler runs.
struct TMainHandler {
  TMainForm* F;
  bool Acts;
  explicit TMainHandler(TMainForm* Form) : F(Form), Acts(Form->EnterHandler() == 1) {}
  ~TMainHandler() { F->LeaveHandler(); }
  TMainHandler(const TMainHandler&) = delete;
  TMainHandler& operator=(const TMainHandler&) = delete;
};

extern TMainForm* MainForm;

// The medium question: a message that closes itself after Ms, with a gauge.
extern std::function<void(const std::string& Text, int32_t Ms)> AskForMedia;
