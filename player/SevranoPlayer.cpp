/*
 * Builds the player window from a layout table and plays the lines of a hidden list box through
 * one audio channel. Files arrive by command line, drop or registered message as list lines;
 * LoadPlayer puts a line on the deck, PlayPause starts or pauses it, and the channel's end event
 * moves on to the next. FDeck holds the state they share: CurrentLine names the loaded entry,
 * PendingIndex the one to load next, and an IdleLock other than 1 holds back automatic loading and
 * advancing. The slow timer does the late start-up (settings, device), fills an empty deck and
 * makes the LEDs blink, while the faster status timer runs in its own thread and feeds the time
 * digits and displays. BindDeck must run after the components and the play list exist, and before
 * anything that uses FDeck.
 */
#include "SevranoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "LoadSave.h"
#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLEDLbl.h"
#include "controls/MMLstBox.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "engine/MMEngine.h"
#include "layouts/PlayerLayout.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "win/Files.h"
#include "win/Messages.h"
#include "win/Resources.h"
#include "win/Shared.h"
#include "win/ShellApi.h"
#include "win/Windows.h"

namespace SevranoPlayer {

MM_IMPLEMENT_CLASS(TMainForm)

UINT FileMessage() {
  // Windows gives each process that registers the same text the same number, so two running copies
  // agree on it. The static asks once; 0 means the registration failed, which DefaultHandler
  // checks for.
  static const UINT Message = RegisterWindowMessage("MM_FILE");
  return Message;
}

namespace {

// Posted when the window shows: its first slow tick.
constexpr UINT WM_FIRSTTICK = WM_USER + 1;

// How long the drop-out glyph stays before SlowTimerTimer puts the playing glyph back.
constexpr int32_t DropOutShowMs = 2000;
// The time CheckMedia gives its dialog for putting in the named disc before it looks for the file
// again.
constexpr int32_t MediaWaitMs = 30000;

using TMaker = std::function<TComponent*(TComponent*)>;
// Wraps a constructor as a plain function, so that a class can be picked at run time by the name
// in the layout table.
template <typename C>
TMaker Make() {
  return [](TComponent* Owner) -> TComponent* { return new C(Owner); };
}

// The keys must match the Class texts of the layout table letter for letter: the constructor looks
// them up with at(), which throws for a class that is not listed here.
const std::map<std::string, TMaker>& Makers() {
  static const std::map<std::string, TMaker> M = {
      {"TVIRurerDriver", Make<TVIRurerDriver>()},
      {"TVIRurerEngine", Make<TVIRurerEngine>()},
      {"TVIRurerFileChannel", Make<TVIRurerFileChannel>()},
      {"TPanel", Make<TPanel>()},
      {"TMMBitmapListImage", Make<TMMBitmapListImage>()},
      {"TMMBitmapLEDDigit", Make<TMMBitmapLEDDigit>()},
      {"TMMBitmapSlider", Make<TMMBitmapSlider>()},
      {"TMMBitmapButton", Make<TMMBitmapButton>()},
      {"TMMLEDGauge", Make<TMMLEDGauge>()},
      {"TMMLEDLABEL", Make<TMMLEDLABEL>()},
      {"TMMLevel", Make<TMMLevel>()},
      {"TMMSpectrum", Make<TMMSpectrum>()},
      {"TMMOscope", Make<TMMOscope>()},
  };
  return M;
}

// The object word of a list line: play count low, shuffle position high.
uint32_t ListWord(TStrings* List, int32_t Index) { return uint32_t(reinterpret_cast<uintptr_t>(List->Objects(Index))); }

// The name of a file without its folder.
std::string BareName(const std::string& Path) {
  // Takes either kind of slash, and a name without one comes back whole.
  size_t Slash = Path.find_last_of("/\\");
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

int64_t NowMs() { return int64_t(GetTickCount()); }

// The drag cursors of the program's resources become the screen's cursors 1 to 3.
struct TPlayerCursorStartUp {
  TPlayerCursorStartUp() { InstallPlayerCursors(); }
} PlayerCursorStartUp;

}  // namespace

void InstallPlayerCursors() {
  int32_t Number = 1;
  for (const char* Name : {"CR_TRACKDRAG", "CR_TRACKADD", "CR_TRACKDELETE"}) {
    // The number goes up even when a cursor fails to load, so the others keep their fixed numbers:
    // without CR_TRACKADD, CR_TRACKDELETE is still 3.
    if (HCURSOR Cursor = LoadCursor(HInstance(), Name)) Screen->SetCursors(Number, Cursor);
    ++Number;
  }
}

// The title text of a list line: artist and title joined by " - " (or the one present),
// with " (version)" when the text is not empty.
std::string LineTitleText(const std::string& Line) {
  // Artist "A", title "T" and version "Live" give "A - T (Live)"; with no artist it is "T (Live)",
  // and a version alone gives an empty text.
  TAudioFileInfo Info;
  ListLineToFileInfo(Line, Info);
  std::string Text = Info.Artist;
  if (!Info.Title.empty()) Text = Text.empty() ? Info.Title : Text + " - " + Info.Title;
  if (!Info.Version.empty() && !Text.empty()) Text += " (" + Info.Version + ")";
  return Text;
}

// A word of 0x00020005 means count 5 and shuffle position 2.
uint16_t PlayCount(TStrings* List, int32_t Index) { return uint16_t(ListWord(List, Index) & 0xFFFF); }
uint16_t ShufflePosition(TStrings* List, int32_t Index) { return uint16_t(ListWord(List, Index) >> 16); }
// Replaces both halves of the word at once, so a caller that changes one half must read the other
// first and pass it back.
void SetListWord(TStrings* List, int32_t Index, uint16_t Count, uint16_t Shuffle) {
  List->SetObjects(Index, reinterpret_cast<TObject*>(uintptr_t(uint32_t(Count) | uint32_t(Shuffle) << 16)));
}

// Compares only as many leading characters of each line as the path has, ignoring case, so a line
// matches although its tag data follows the path. The first match wins: of two lines for the same
// file, the upper one is found. An empty path gives -1, as it would otherwise match the first
// line.
int32_t FindListEntry(TStrings* Strings, const std::string& Path) {
  if (Path.empty()) return -1;
  // Counted in characters, not bytes, because Utf8Copy cuts by characters.
  const int32_t Chars = Utf8Length(Path);
  for (int32_t I = 0; I < Strings->Count(); ++I)
    if (AnsiSameText(Utf8Copy(Strings->Strings(I), 1, Chars), Path)) return I;
  return -1;
}

// Cuts the line at "|TAG|" and searches by the path alone, so an entry is still found when its tag
// data has changed since the line was copied.
int32_t FindListEntryByPath(TStrings* Strings, const std::string& Line) {
  size_t Tag = Line.find("|TAG|");
  return FindListEntry(Strings, Tag == std::string::npos ? Line : Line.substr(0, Tag));
}

// The order matters: skin settings and bitmaps come before the controls that draw with them, the
// controls and the play list before BindDeck, and BindDeck before the calls that reach through
// FDeck. No device is opened here; the first slow tick does that.
TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MainForm");
  SetCaption(PlayerTitle);
  SetBorderStyle(bsNone);
  ReadSkinSettings();
  SkinFilesInUse = {"Player.bml"};
  LoadSkinScheme(AppSettings.SelectedSkin, true);
  mainBitmapList = new TMMBitmapList(this);
  mainBitmapList->SetCompressed(true);
  LoadSkinBitmapList(mainBitmapList, "Player.bml");
  for (const TPlayerLayoutEntry& E : PlayerLayoutTable()) {
    // An unknown class name throws here and ends the construction. The form owns the new
    // component.
    TComponent* C = Makers().at(E.Class)(this);
    C->SetName(E.Name);
    // An entry that is not a visible control gets only its name; parent and bounds are for
    // controls.
    if (auto* Ctl = dynamic_cast<TControl*>(C)) {
      Ctl->SetParent(this);
      Ctl->SetBounds(E.Left, E.Top, E.Width, E.Height);
    }
    // The glyph count is set on whichever of the three classes the component has; a zero in the
    // table leaves the class's own value.
    if (E.Glyphs > 0) {
      if (auto* Img = dynamic_cast<TMMBitmapListImage*>(C)) Img->SetNumGlyphs(E.Glyphs);
      if (auto* B = dynamic_cast<TMMBitmapButton*>(C)) B->SetNumGlyphs(E.Glyphs);
      if (auto* D = dynamic_cast<TMMBitmapLEDDigit*>(C)) D->SetNumGlyphs(E.Glyphs);
    }
    // Equal limits in the table mean that the entry gives no range.
    if (E.Min < E.Max)
      if (auto* S = dynamic_cast<TMMBitmapSlider*>(C)) S->SetRange(E.Min, E.Max);
    // A negative bitmap index marks a control without a picture in the skin's list.
    if (auto* L = dynamic_cast<TMMCustomBitmapListControl*>(C); L && E.BitmapIndex >= 0) {
      L->SetBitmapList(mainBitmapList);
      L->SetBitmapIndex(E.BitmapIndex);
    }
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(C)) {
      // The shape decides: a slider taller than it is wide runs vertically, a square one
      // horizontally.
      S->SetOrientation(E.Height > E.Width ? orVertical : orHorizontal);
      if (E.ThumbIndex >= 0) {
        S->SetBitmapThumbIndex(E.ThumbIndex);
        S->SetNumThumbGlyphs(3);
      }
    }
  }
  // The title bar's two glyphs lie one above the other.
  dynamic_cast<TMMBitmapListImage*>(FindComponent("imageTitleBar"))->SetGlyphOrientation(goVertical);
  // The driver and engine are entries of the layout table too, found by name like the controls.
  // The engine needs its driver before OpenDevice can open it.
  AudioDriver = dynamic_cast<TVIRurerDriver*>(FindComponent("AudioDriver"));
  PlayerEngine1 = dynamic_cast<TVIRurerEngine*>(FindComponent("PlayerEngine1"));
  PlayerEngine1->SetAudioDriver(AudioDriver);
  PlayerEngine1->SetSoftwareVolume(true);
  // The play list: a list box that is never shown, whose lines the deck plays.
  PlayList1 = new TMMListBox(this);
  PlayList1->SetName("PlayList1");
  PlayList1->SetVisible(false);
  PlayList1->SetParent(this);
  PlayList1->Font()->SetHeight(-10);
  PlayList1->SetItemHeight(13);
  PlayList1->SetBounds(0, 0, 200, 13 * 10);
  // Ticks every 50 ms in a thread of its own rather than through the message loop. It waits for
  // the running tick when it is switched off, which FormClose relies on before it frees the sample
  // buffer.
  StatusTimer = new TMMHiTimer(this);
  StatusTimer->SetEnabled(false);
  StatusTimer->SetCallBackMode(cmThread);
  StatusTimer->SetInterval(50);
  StatusTimer->SetPriority(tpHigher);
  StatusTimer->SetWaitForTerminate(true);
  StatusTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::StatusTimerTimer));
  // A message-loop timer, off until FormShow. Its handler does the work that may load files or
  // show dialogs.
  SlowTimer = new TTimer(this);
  SlowTimer->SetEnabled(false);
  SlowTimer->SetInterval(250);
  SlowTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SlowTimerTimer));
  SeekTimer = new TTimer(this);
  SeekTimer->SetEnabled(false);
  SeekTimer->SetInterval(500);
  SeekTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SeekTimerTimer));
  SeekTrackEndTimer = new TTimer(this);
  SeekTrackEndTimer->SetEnabled(false);
  SeekTrackEndTimer->SetInterval(250);
  SeekTrackEndTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SeekTrackEndTimerTimer));

  FVisualMode = 1;
  // Needs PlayList1 and the named components, and fills the FDeck pointers that the calls below
  // use.
  BindDeck();
  ApplySkin();
  SetRemainingMode(0, false);
  // A track number below 100 shows no leading zero.
  dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack13"))->SetZeroBlank(true);
  // Comes before the slider is set to its middle position 0, so that the position is set within
  // the final range. The first slow tick calls it again once the settings are read.
  UpdatePitchRange();
  FDeck.PitchSlider->SetPosition(0);
  FHeldCommand = 0;
  PitchKeyStart = -1;
  SetClientWidth(PlayerWidth);
  SetClientHeight(PlayerHeight);
  // The files of the command line, in order.
  for (int32_t I = 1; I <= ParamCount(); ++I) {
    // Parameter 0 is the program itself, so the loop begins at 1. The full path keeps an entry
    // valid if the current folder changes later.
    const std::string Param = ParamStr(I);
    if (!Param.empty()) AddFileToList(ExpandFileName(Param), PlayList1->Items());
  }
  DragAcceptFiles(Handle(), TRUE);
  OnShow = TNotifyEvent(this, &TMainForm::FormShow);
  OnClose = TCloseEvent(this, &TMainForm::FormCloseEvent);
  ApplyVisualMode();
  // These two handlers hang on the Application object, which outlives the window, so the
  // destructor has to take them off again.
  Application->OnMessage = TMessageEvent(this, &TMainForm::AppMessage);
  Application->OnShowHint = TShowHintEvent(this, &TMainForm::AppShowHint);
}

// FormClose does nothing here if the close event has already run it. A handler is taken off only
// if it is still this window's, so one that was set later by other code stays.
TMainForm::~TMainForm() {
  FormClose();
  if (Application->OnMessage == TMessageEvent(this, &TMainForm::AppMessage)) Application->OnMessage = nullptr;
  if (Application->OnShowHint == TShowHintEvent(this, &TMainForm::AppShowHint)) Application->OnShowHint = nullptr;
}

void TMainForm::ApplySkin() {
  SetColor(BackColor);
  // The title line keeps its characters in either font.
  TMMLEDLABEL* Label = FDeck.ScrollLabel;
  // Read before the font changes and written back after it, since a new font size may alter how
  // many characters the label holds.
  const int32_t Chars = Label->NumChars();
  Label->SetLEDColor(DisplayColor);
  Label->SetFontSize(DisplayBold ? fs11x13_bold : fs11x13);
  Label->SetNumChars(Chars);
}

void TMainForm::BindDeck() {
  TPlayerDeck& D = FDeck;
  // Finds a component by name and checks its class through the field's type. A missing name or a
  // wrong class stops the construction with an exception that names the component, instead of
  // leaving a null pointer in FDeck.
  auto As = [&]<typename C>(C*& Field, const std::string& Name) {
    Field = dynamic_cast<C*>(FindComponent(Name));
    if (!Field) throw Exception("The player window has no " + Name);
  };
  As(D.Channel, "AudioPlayer1");
  As(D.PlayStateLED, "ledPlayState1");
  As(D.CueStateLED, "ledCueState1");
  As(D.PitchLED, "ledPitch1");
  As(D.PreloadGauge, "ledPreload1");
  As(D.TimeSeparator, "ledSeparator1");
  As(D.TimePoint, "ledPoint1");
  As(D.MSecDigit, "ledMSec11");
  As(D.SecDigit, "ledSec11");
  As(D.MinDigit, "ledMin11");
  As(D.TrackDigit, "ledTrack11");
  As(D.PitchSignDigit, "ledPitchSign1");
  As(D.PitchPoint, "ledPitchPoint1");
  As(D.PitchDigit1, "ledPitch11");
  As(D.PitchDigit2, "ledPitch12");
  As(D.PitchDigit3, "ledPitch13");
  As(D.PosSlider, "PosSlider1");
  As(D.PitchSlider, "PitchSlider1");
  As(D.SinglePlayButton, "btnSinglePlay1");
  As(D.LoopButton, "btnLoop1");
  As(D.ShuffleButton, "btnShuffle1");
  As(D.LevelL, "Level_L1");
  As(D.LevelR, "Level_R1");
  As(D.Spectrum, "Spectrum1");
  As(D.Oscope, "Oscope1");
  As(D.ScrollLabel, "ScrollLabel1");
  As(D.ImageVisual, "imageVisual1");
  As(D.ImgElapsed, "imgElapsed1");
  As(D.ImgRemaining, "imgRemaining1");
  As(D.ImgPitch, "imgPitch1");
  // Not in the layout table, so it is taken from the member that the constructor has just filled.
  D.PlayList = PlayList1;
  // Minutes, seconds and hundredths pass their tens to the digit on their left; the
  // track's units to its tens and hundreds.
  for (const char* Name : {"ledMin1", "ledSec1", "ledMSec1", "ledTrack1", "ledTrack12"}) {
    // "ledMin1" gives the units digit "ledMin11" and the tens digit "ledMin12".
    auto* Units = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent(std::string(Name) + "1"));
    auto* Tens = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent(std::string(Name) + "2"));
    // The second link of the track number breaks the naming pattern, so its two digits are named
    // outright. With the "ledTrack1" pair this makes the chain ledTrack11, ledTrack12, ledTrack13.
    if (std::string(Name) == "ledTrack12") {
      Units = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack12"));
      Tens = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack13"));
    }
    Units->SetConnect(Tens);
    Units->SetCascadeValues(true);
  }
  D.Channel->SetEngine(PlayerEngine1);
  D.Channel->SetMpegTrailingHeader(0);
  D.Channel->SetNormalizeGain(1);
  D.Channel->SetPreAmp(16384);
  D.Channel->SetUseTempo(false);
  D.Channel->SetUseCueMem(true);
  // These events tie the channel to the deck: the end of a title leads to the next one, and a
  // finished seek ends the slider's drag state.
  D.Channel->OnChange = TNotifyEvent(this, &TMainForm::AudioPlayerChange);
  D.Channel->OnPlayEnd = TNotifyEvent(this, &TMainForm::AudioPlayerPlayEnd);
  D.Channel->OnDropOut = TNotifyEvent(this, &TMainForm::AudioPlayerDropOut);
  D.Channel->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
  D.Channel->OnSeekDone = TNotifyEvent(this, &TMainForm::AudioPlayerSeekDone);
  D.Spectrum->SetFFTLength(1024);
  D.Spectrum->SetTag(3);
  D.Spectrum->SetOnGetXScale(TMMSpectrumGetXScale(this, &TMainForm::SpectrumGetXScale));
  D.Spectrum->SetOnDrawBar(TMMSpectrumDrawBar(this, &TMainForm::SpectrumDrawBar));
  D.Spectrum->OnClearBackground = TMMSpectrumClear(this, &TMainForm::DIBClearBackground);
  for (TMMLevel* L : {D.LevelL, D.LevelR}) L->SetOnDrawBar(TMMLevelDrawBar(this, &TMainForm::LevelDrawBarHoriz));
  D.Oscope->OnDrawLine = TMMOscopeDrawLine(this, &TMainForm::OscopeDrawLine);
  D.PreloadGauge->SetOnDrawBar(TMMLEDDrawBar(this, &TMainForm::ledPreloadDrawBar));
  D.LevelL->SetNumPeaks(1);
  // Tag2 is the on state of a switch, as SwitchButtonGetGlyphIndex reads it, so the loop switch
  // shows as on from the start.
  D.LoopButton->SetTag2(1);
  // The title line keeps its fifteen characters whatever the title's length.
  D.ScrollLabel->SetAutoSize(false);
  D.ScrollLabel->SetNumChars(15);
  D.ScrollLabel->SetScrollSpeed(200);
  // Sized before any format is known; LoadPlayer sizes it again for the loaded title. A negative
  // data size counts as 0.
  D.SampleBuffer.assign(size_t(std::max(D.Spectrum->DataSize(), 0)) * 2 + 4096, 0);
  D.PreloadGauge->SetProgress(0);
  // The name must be that of a control in the layout table, as the result of the search is used
  // without a check. The same holds for Click, MouseUp and Hint below.
  auto Mouse = [&](const char* Name,
                   void (TMainForm::*Handler)(TObject*, TMouseButton, TShiftState, int32_t, int32_t)) {
    dynamic_cast<TControl*>(FindComponent(Name))->OnMouseDown = TMouseEvent(this, Handler);
  };
  auto Click = [&](const char* Name, void (TMainForm::*Handler)(TObject*)) {
    dynamic_cast<TControl*>(FindComponent(Name))->OnClick = TNotifyEvent(this, Handler);
  };
  // Play acts on the press, not on the click, so the sound starts without waiting for the button
  // to come up.
  Mouse("btnPlay1", &TMainForm::btnPlayMouseDown);
  for (const char* Name : {"imageTitleBar", "imgResizeCorner"}) {
    auto* C = dynamic_cast<TControl*>(FindComponent(Name));
    C->OnMouseDown = TMouseEvent(this, &TMainForm::imgMainMouseDown);
    C->OnMouseMove = TMouseMoveEvent(this, &TMainForm::imgMainMouseMove);
    C->OnMouseUp = TMouseEvent(this, &TMainForm::imgMainMouseUp);
  }
  // The four-way move cursor of the component set's cursors.
  dynamic_cast<TControl*>(FindComponent("imgResizeCorner"))->SetCursor(2008);
  Mouse("btnCue1", &TMainForm::btnCueMouseDown);
  Mouse("btnCuePlay1", &TMainForm::btnCuePlayMouseDown);
  Mouse("btnSeekBackward1", &TMainForm::btnSeekBackwardMouseDown);
  Mouse("btnSeekForward1", &TMainForm::btnSeekForwardMouseDown);
  Mouse("btnTrackBackward1", &TMainForm::btnTrackBackwardMouseDown);
  Mouse("btnTrackForward1", &TMainForm::btnTrackForwardMouseDown);
  Mouse("btnPitchBendDown1", &TMainForm::btnPitchBendDownMouseDown);
  Mouse("btnPitchBendUp1", &TMainForm::btnPitchBendUpMouseDown);
  Mouse("PitchSlider1", &TMainForm::PitchSliderMouseDown);
  auto MouseUp = [&](const char* Name,
                     void (TMainForm::*Handler)(TObject*, TMouseButton, TShiftState, int32_t, int32_t)) {
    dynamic_cast<TControl*>(FindComponent(Name))->OnMouseUp = TMouseEvent(this, Handler);
  };
  MouseUp("btnSeekBackward1", &TMainForm::btnSeekMouseUp);
  MouseUp("btnSeekForward1", &TMainForm::btnSeekMouseUp);
  MouseUp("btnTrackBackward1", &TMainForm::btnTrackMouseUp);
  MouseUp("btnTrackForward1", &TMainForm::btnTrackMouseUp);
  MouseUp("btnPitchBendDown1", &TMainForm::btnPitchBendMouseUp);
  MouseUp("btnPitchBendUp1", &TMainForm::btnPitchBendMouseUp);
  Click("btn_A1", &TMainForm::btn_AClick);
  Click("btn_B1", &TMainForm::btn_BClick);
  Click("btn_C1", &TMainForm::btn_CClick);
  // Every button says what it does in its hint as well as on its face. The deck's
  // buttons carry the texts of the mixing program's decks.
  auto Hint = [&](const char* Name, const std::string& Text) {
    auto* C = dynamic_cast<TControl*>(FindComponent(Name));
    C->SetHint(Text);
    C->SetShowHint(true);
  };
  // Each number is the id of a text in the language table, so these hints follow the chosen
  // language.
  const struct {
    const char* Name;
    int32_t Text;
  } Texts[] = {{"btnPlay1", 3000},          {"btnCue1", 3001},         {"btnCuePlay1", 3002},
               {"btnSeekBackward1", 3012},  {"btnSeekForward1", 3013}, {"btnTrackBackward1", 3018},
               {"btnTrackForward1", 3019},  {"btnTime1", 3020},        {"btnPitch1", 3009},
               {"btnShuffle1", 3006},       {"btnLoop1", 3007},        {"btnSinglePlay1", 3008},
               {"btnPitchBendDown1", 3010}, {"btnPitchBendUp1", 3011}, {"btnClose", 1006}};
  for (const auto& T : Texts) Hint(T.Name, LoadLangStr(T.Text));
  // Two range buttons share one language text and differ only in the limits added to it.
  Hint("btn_A1", LoadLangStr(3028) + " +/- 8%");
  Hint("btn_B1", LoadLangStr(3028) + " +/- 16%");
  Hint("btn_C1", "Not Implemented yet");
  Hint("btnPitchReset1", "Pitch Reset");
  Hint("btnMinimize", "Minimize");
  Hint("btnSystem", PlayerTitle);
  for (const char* Name : {"ledPitch11", "ledPitch12", "ledPitch13", "ledPitchSign1", "ledPitchPoint1", "imgPitch1",
                           "imgPitchDragTarget1"})
    Click(Name, &TMainForm::imgPitchClick);
  for (const char* Name : {"ledMin11", "ledMin12", "ledSec11", "ledSec12", "ledMSec11", "ledMSec12", "ledSeparator1",
                           "ledPoint1", "imgElapsed1", "imgRemaining1", "imgTimeDragTarget1"})
    Click(Name, &TMainForm::btnTimeClick);
  // The drag is reported in two steps, movement and release; while PosDragging is set, both timers
  // leave the slider and the time digits alone.
  D.PosSlider->OnTrack = TNotifyEvent(this, &TMainForm::PosSliderTrack);
  D.PosSlider->OnTrackEnd = TNotifyEvent(this, &TMainForm::PosSliderTrackEnd);
  Click("btnShuffle1", &TMainForm::btnShuffleClick);
  for (TMMBitmapButton* B : {D.ShuffleButton, D.LoopButton, D.SinglePlayButton})
    B->OnGetGlyphIndex = TMMGetGylphIndex(this, &TMainForm::SwitchButtonGetGlyphIndex);
  Click("btnLoop1", &TMainForm::btnLoopClick);
  Click("btnSinglePlay1", &TMainForm::btnSinglePlayClick);
  Click("btnMinimize", &TMainForm::btnMinimizeClick);
  Click("btnClose", &TMainForm::btnCloseClick);
  Click("btnTime1", &TMainForm::btnTimeClick);
  Click("btnPitch1", &TMainForm::btnPitchClick);
  Click("btnPitchReset1", &TMainForm::btnPitchResetClick);
  for (const char* Name :
       {"imageVisual1", "imageVisualMap1", "Spectrum1", "Oscope1", "Level_L1", "Level_R1", "ScrollLabel1"})
    Click(Name, &TMainForm::imageVisualClick);
  D.PitchSlider->OnChange = TNotifyEvent(this, &TMainForm::PitchSliderChange);
}

// A variable rather than a function, so other code can put its own way of showing messages in its
// place. ShowMessageFor calls whatever it holds at that moment.
std::function<void(const std::string& Text, int32_t Ms)> ShowPlayerMessage = [](const std::string& Text, int32_t Ms) {
  ShowTimedMessage(Text, Ms);
};

void TMainForm::ShowMessageFor(const std::string& Text, int32_t Ms) {
  // Recorded before it is shown, so the text is in the list even while the message is still on the
  // screen.
  Messages.push_back(Text);
  ShowPlayerMessage(Text, Ms);
}

// The glyph also serves as state: 0 is set on stop and end, 1 on a drop-out, 2 while seeking
// without playing, and 3 when play starts. Both timers read it back to decide on the next one, so
// a new meaning for a number must be carried through them too.
void TMainForm::SetPlayLED(int32_t Glyph) { FDeck.PlayStateLED->SetGlyphIndex(Glyph); }
void TMainForm::SetCueLED(int32_t Glyph) { FDeck.CueStateLED->SetGlyphIndex(Glyph); }

bool TMainForm::ChannelEmpty() { return FDeck.Channel->IsEmpty(); }

// Playing, not paused and not seeking.
bool TMainForm::ChannelPlaying() {
  TVIRurerFileChannel* C = FDeck.Channel;
  return C->GetPlaying() && !C->Paused() && !C->SeekMode();
}

// ---------------------------------------------------------------------------------
// The hand-off's receiving side.

void TMainForm::DefaultHandler(TMessage& Message) {
  TForm::DefaultHandler(Message);
  if (Message.Msg == WM_DROPFILES) {
    HDROP Drop = reinterpret_cast<HDROP>(Message.WParam);
    std::vector<std::string> Files;
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
    const UINT Count = DragQueryFile(Drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT I = 0; I < Count; ++I) {
      char Name[1024] = {};
      if (DragQueryFile(Drop, I, Name, sizeof Name)) Files.push_back(Name);
    }
    // Frees the drop's memory, so the names are copied out first. The loading comes last, because
    // it can show messages and take time.
    DragFinish(Drop);
    Message.Result = 0;
    DropFiles(Files);
    return;
  }
  if (Message.Msg == WM_ACTIVATEAPP) {
    // Glyph 0 is the title bar of the active program and 1 that of an inactive one.
    if (auto* Bar = dynamic_cast<TMMBitmapListImage*>(FindComponent("imageTitleBar")))
      Bar->SetGlyphIndex(Message.WParam ? 0 : 1);
    return;
  }
  // A failed registration gives 0, which is also the number of an ordinary empty message; the
  // second test keeps that one from being taken for a hand-off.
  if (Message.Msg != FileMessage() || FileMessage() == 0) return;
  // 255 characters of UTF-8 and the closing zero.
  char Name[255 * 4 + 1] = {};
  std::string Path;
  // The path travels as a global atom whose number is in the low word. A length of 0 means that
  // the atom could not be read, and leaves Path empty.
  if (GlobalGetAtomName(ATOM(Message.WParam & 0xFFFF), Name, sizeof Name) > 0) Path = Name;
  // Set before the path is checked, so the sender learns that its message arrived even if no name
  // could be read.
  Message.Result = 1;
  if (Path.empty()) return;
  const bool Added = AddFileToList(Path, PlayList1->Items());
  // A file handed over later is played even after a missing head entry: it lifts the
  // block, and an empty deck takes it next.
  if (Added) {
    FDeck.EntryMissing = false;
    // Points at the last line of the list; the next slow tick loads it. A deck that already holds
    // a title keeps it, and the new file just waits in the list.
    if (ChannelEmpty()) FDeck.PendingIndex = PlayList1->Items()->Count() - 1;
  }
}

// Adds all the files but loads only the first. It is looked up by path, so if that file already
// stood higher in the list, the older line is the one loaded.
void TMainForm::DropFiles(const std::vector<std::string>& Files) {
  for (const std::string& F : Files) AddFileToList(F, PlayList1->Items());
  if (Files.empty()) return;
  int32_t Index = FindListEntry(PlayList1->Items(), Files.front());
  if (Index >= 0) LoadPlayer(0, Index);
}

// ---------------------------------------------------------------------------------
// Window events.

void TMainForm::WndProc(TMessage& Message) {
  // Runs the timer's handler directly, outside its interval. The SlowBusy count in the handler
  // makes it harmless if a timer tick is under way.
  if (Message.Msg == WM_FIRSTTICK) {
    SlowTimerTimer(this);
    return;
  }
  // The window previews every key.
  if (Message.Msg == WM_KEYDOWN || Message.Msg == WM_SYSKEYDOWN) {
    // A key that the form handles stops here and does not reach the focused control; the others go
    // on as usual.
    if (FormKeyDown(WORD(Message.WParam))) return;
  } else if (Message.Msg == WM_KEYUP || Message.Msg == WM_SYSKEYUP) {
    if (FormKeyUp(WORD(Message.WParam))) return;
  }
  TForm::WndProc(Message);
}

void TMainForm::FormCloseEvent(TObject*, TCloseAction&) { FormClose(); }

void TMainForm::FormShow(TObject*) {
  SlowTimer->SetEnabled(true);
  Invalidate();
  // The first tick (settings read, the device opened, the first title loaded) comes at
  // once rather than the timer's interval after the window shows: the title may sound
  // before the window has finished drawing.
  PostMessage(Handle(), WM_FIRSTTICK, 0, 0);
}

// The window moves with the pointer while the left button holds the title bar.
void TMainForm::imgMainMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  // Taken in screen coordinates, because the handler's own coordinates are relative to the window,
  // which moves during the drag.
  POINT P{};
  GetCursorPos(&P);
  Dragging = true;
  DragX = P.x;
  DragY = P.y;
}

void TMainForm::imgMainMouseMove(TObject*, TShiftState, int32_t, int32_t) {
  if (!Dragging) return;
  POINT P{};
  GetCursorPos(&P);
  // Shifts the window by the distance since the last move: from DragX 100 to a pointer at 107, it
  // goes 7 to the right. The point is then stored again so that the next step starts from there.
  SetBounds(Left() + P.x - DragX, Top() + P.y - DragY, Width(), Height());
  DragX = P.x;
  DragY = P.y;
}

void TMainForm::imgMainMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbLeft) Dragging = false;
}

void TMainForm::btnMinimizeClick(TObject*) { Application->Minimize(); }
void TMainForm::btnCloseClick(TObject*) { Close(); }

void TMainForm::FormClose() {
  // Both the close event and the destructor come here; the second call must not eject and close
  // again.
  if (FClosed) return;
  FClosed = true;
  // The status thread's tick that runs now ends before the deck goes.
  StatusTimer->SetEnabled(false);
  SlowTimer->SetEnabled(false);
  // Raised and not lowered again, so nothing loads or advances on its own once the window is
  // closing.
  ++FDeck.IdleLock;
  EjectPlayer(0);
  // Only after the status timer has stopped, as its thread writes samples into this buffer.
  FDeck.SampleBuffer.clear();
  FDeck.SampleBuffer.shrink_to_fit();
  PlayerEngine1->Close();
}

void TMainForm::btnShuffleClick(TObject* Sender) {
  // Only the outermost handler acts; a click that comes in while another handler is running is
  // dropped. LeaveHandler runs in both cases to keep the count even.
  if (EnterHandler() == 1) {
    auto* B = FDeck.ShuffleButton;
    B->SetTag2(B->Tag2() ? 0 : 1);
    B->Invalidate();
    FDeck.Shuffle = B->Tag2() != 0;
    // Switching shuffle on deals a new order with the loaded title at its start. Switching it off
    // needs no work, as OrderToEntry then ignores the stored positions.
    if (FDeck.Shuffle) ShuffleList(PlayList1->Items(), FindListEntryByPath(PlayList1->Items(), FDeck.CurrentLine));
  }
  LeaveHandler();
  (void)Sender;
}

void TMainForm::btnLoopClick(TObject*) {
  if (EnterHandler() == 1) {
    auto* B = FDeck.LoopButton;
    B->SetTag2(B->Tag2() ? 0 : 1);
    B->Invalidate();
    // Read by NextIndex and PrevIndex to wrap at the ends of the list, and by the end event when
    // single play reloads the same title.
    FDeck.LoopList = B->Tag2() != 0;
  }
  LeaveHandler();
}

void TMainForm::btnSinglePlayClick(TObject*) {
  if (EnterHandler() == 1) {
    auto* B = FDeck.SinglePlayButton;
    B->SetTag2(B->Tag2() ? 0 : 1);
    B->Invalidate();
    // With this set, the end of a title loads an entry but does not run on through the list.
    FDeck.SinglePlay = B->Tag2() != 0;
  }
  LeaveHandler();
}

// A switch shows its state: on 2 (3 while pressed), off 0 (1 while pressed).
void TMainForm::SwitchButtonGetGlyphIndex(TObject* Sender, bool IsDown, int32_t& Index) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B) return;
  Index = B->Tag2() ? (IsDown ? 3 : 2) : (IsDown ? 1 : 0);
}

void TMainForm::btnPlayMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  // EnterHandler is reached only for the left button, so LeaveHandler below is tied to the same
  // test. Without it, another button would lower a count that it had not raised.
  if (Button == mbLeft && EnterHandler() == 1) {
    // Resuming a paused title keeps the order; any other press deals a new one around the current
    // entry.
    if (!FDeck.Channel->Paused() && FDeck.Shuffle)
      ShuffleList(PlayList1->Items(), FindListEntryByPath(PlayList1->Items(), FDeck.CurrentLine));
    PlayPause(0);
  }
  if (Button == mbLeft) LeaveHandler();
}

// ---------------------------------------------------------------------------------
// Devices.

void TMainForm::SetDriver(int32_t Id) {
  // The choice is also kept in the settings, so that the stored value matches the driver in use.
  AudioDriver->SetDriverID(Id);
  PlayerSettings.DriverInterface = Id;
}

// Device is passed by reference and comes back clamped, so a stored number that no longer exists
// is corrected in the caller's settings. Failures become a false result; with Report set, a
// message names the device as well.
bool TMainForm::OpenDevice(TVIRurerEngine* Engine, int32_t& Device, bool Report) {
  bool Result = false;
  try {
    // The device number is changed only on a closed engine.
    Engine->Close();
    // The last device, never the count itself, which names none.
    Device = std::clamp(Device, 0, std::max(AudioDriver->GetDeviceCount() - 1, 0));
    Engine->SetDeviceID(Device);
    Engine->Open();
    if (AudioDriver->DriverID() == 0) {
      // The DirectSound set-up program: absent here, and its outcome never mattered.
      Application->ProcessMessages();
      ExecAndWait(ExtractFilePath(ParamStr(0)) + "Tessaly.exe " + std::to_string(Device), 5000);
    }
    Result = true;
  } catch (Exception&) {
    Result = false;
  }
  if (!Result && Report) {
    std::string Name = "Audio Device";
    // With no devices even 0 is out of range, and the general name stays in the message.
    if (Device >= 0 && Device < Engine->GetDeviceCount()) Name = Engine->GetDeviceName(Device);
    ShowMessageFor(FormatLangStr(8, Name), 0);
  }
  return Result;
}

// ---------------------------------------------------------------------------------
// Loading and playing.

bool TMainForm::CheckMedia(const TAudioFileInfo& Info, bool Ask) {
  if (FileExists(Info.FileName)) return true;
  if (Info.MediaLabel.empty() || !Ask) return false;
  ShowMessageDlg(FormatLangStr(23, Info.MediaLabel), MediaWaitMs, true);
  Repaint();
  // Looks once more after the dialog; if the file is still not there, the entry counts as missing.
  return FileExists(Info.FileName);
}

bool TMainForm::CheckEntry(int32_t, int32_t Index, bool Ask) {
  // An index outside the list returns before EntryMissing is touched, so running off the end does
  // not mark the list as blocked.
  if (Index < 0 || Index >= PlayList1->Items()->Count()) return false;
  TAudioFileInfo Info;
  ListLineToFileInfo(PlayList1->Items()->Strings(Index), Info);
  const bool Result = CheckMedia(Info, Ask);
  // While this is set, the slow timer does not try to fill the empty deck, which would otherwise
  // look for the same file on every tick. A found entry or a handed-over file clears it.
  FDeck.EntryMissing = !Result;
  return Result;
}

// Puts a list line on the deck and prepares it at its start; starting it is left to PlayPause. Any
// failure after the first two checks ends in the one catch block, which removes the entry from the
// list and sets the same place as pending.
bool TMainForm::LoadPlayer(int32_t Deck, int32_t Index) {
  TPlayerDeck& D = FDeck;
  if (!PlayerEngine1->GetOpened()) {
    std::string Name = "Audio Device";
    const int32_t Id = PlayerEngine1->DeviceID();
    if (Id >= 0 && Id < PlayerEngine1->GetDeviceCount()) Name = PlayerEngine1->GetDeviceName(Id);
    ShowMessageFor(FormatLangStr(8, Name), 0);
    return false;
  }
  if (Index < 0 || Index >= PlayList1->Items()->Count()) {
    ShowCurrentEntry(PlayList1, true);
    return false;
  }
  D.Loading = true;
  TAudioFileInfo Info;
  bool Result = false;
  try {
    // Must come before CurrentLine is set, because ejecting clears it.
    EjectPlayer(Deck);
    D.PlayStart = -1;
    D.CurrentLine = PlayList1->Items()->Strings(Index);
    ListLineToFileInfo(D.CurrentLine, Info);
    // Asks for the medium if need be. A missing file takes the same way out as one that fails to
    // load.
    if (!CheckEntry(Deck, Index, true)) throw Exception("Unable to Load file");
    D.Channel->SetFileName(Info.FileName);
    if (D.Channel->IsEmpty()) throw Exception("Load Error");
    // An MPEG file that reports no bit rate is scanned, unless a ".scn" file already stands beside
    // it.
    if (D.Channel->GetFileType() == ftMpeg && D.Channel->GetBitRate() == 0 &&
        !FileExists(ChangeFileExt(Info.FileName, ".scn")))
      D.Channel->ScanMpegFile(PlayerSettings.ScanVBRFiles ? 1 : 0, nullptr, nullptr);
    D.Channel->SetRangeStart(Info.StartPos);
    D.Channel->SetRangeEnd(Info.EndPos);
    // The entry stores pitch in tenths: 25 becomes 2.5.
    D.Channel->SetBasePitch(Info.Pitch * 0.1);
    D.Channel->SetNormalizeGain(PeakToNormalizeGain(Info.PeakLevel));
    ShowCurrentEntry(PlayList1, true);
    D.Channel->PlayFrom(TMMCuePoint{0, 0, 0, 0});
    if (WAVEFORMATEX* Format = D.Channel->PWaveFormat()) {
      try {
        D.Spectrum->SetPCMWaveFormat(Format);
        D.Oscope->SetPCMWaveFormat(Format);
        // Room for the larger of the two displays, as UpdateVisuals fills this one buffer for
        // whichever is visible and skips a request that does not fit.
        D.SampleBuffer.assign(size_t(std::max({D.Spectrum->DataSize(), D.Oscope->DataSize(), 0})) * 2, 0);
      } catch (Exception&) {
        // A format the displays cannot show leaves them as they were.
      }
    }
    // At least 1, so that an empty range still gives the slider two different ends.
    D.PosSlider->SetRange(0, std::max(D.Channel->GetRangeLength(), 1));
    D.PosSlider->SetPosition(D.Channel->GetPositionTime());
    D.LastPosition = D.Channel->GetPositionTime();
    // The slider counts in tenths and runs the other way: position -40 gives a pitch of +4.0. It
    // is applied only while the pitch LED is lit; otherwise the title keeps its base pitch.
    if (D.PitchLED->GlyphIndex() != 0) D.Channel->SetPitch(-(D.PitchSlider->Position() * 0.1));
    SetCueLED(1);
    ShowTimeDigits(Deck, true, 0xFF00);
    ShowPitchDigits(Deck, true);
    D.PosSlider->SetEnabled(true);
    ShowTitle(Deck, &D.CurrentLine);
    D.LoadFailed = false;
    Result = true;
  } catch (Exception&) {
    D.LoadFailed = true;
    // Keeps the end event and the slow timer from loading anything while the list and the channel
    // are being put in order.
    ++D.IdleLock;
    D.PosSlider->SetEnabled(false);
    ShowTitle(Deck, nullptr);
    // If the failure came before the line was split up, Info has no file name yet and the raw line
    // stands in for it.
    ShowMessageFor(FormatLangStr(9, BareName(Info.FileName.empty() ? D.CurrentLine : Info.FileName)), 3000);
    if (Index < PlayList1->Items()->Count()) PlayList1->Items()->Delete(Index);
    ShowCurrentEntry(PlayList1, false);
    D.CurrentLine.clear();
    try {
      D.Channel->SetFileName("");
    } catch (Exception&) {
    }
    // After the delete, the entry that followed has this same index: if entry 3 fails, the former
    // 4 is now 3 and comes next. The slow timer picks it up unless EntryMissing holds it back, and
    // starts again at 0 if the index lies past the end.
    D.PendingIndex = Index;
    // The replacement starts playing only if the failed title was reached by playing on; a title
    // loaded by hand that fails leaves the deck silent.
    D.StartPending = D.Advanced && !D.SinglePlay;
    --D.IdleLock;
  }
  D.Loading = false;
  ShowCurrentEntry(PlayList1, true);
  return Result;
}

void TMainForm::EjectPlayer(int32_t Deck) {
  TPlayerDeck& D = FDeck;
  // Stopping the channel can raise its end event. With the lock above 1 that event does not
  // advance, so an eject is not taken for the end of a title.
  ++D.IdleLock;
  StopPlayer(Deck);
  D.Channel->Release();
  try {
    D.Channel->SetFileName("");
  } catch (Exception&) {
  }
  // From here on no list line counts as current, so the highlight search gives -1.
  D.CurrentLine.clear();
  D.PlayStart = -1;
  D.PosSlider->SetEnabled(false);
  D.PosSlider->SetPosition(0);
  ShowTitle(Deck, nullptr);
  --D.IdleLock;
}

// Stops the channel and blanks the digits but keeps the file loaded; EjectPlayer adds the
// unloading.
void TMainForm::StopPlayer(int32_t Deck) {
  TPlayerDeck& D = FDeck;
  ++D.IdleLock;
  ShowTimeDigits(Deck, false, 0xFF00);
  D.PitchDigit1->SetVisible(false);
  D.PitchDigit2->SetVisible(false);
  D.PitchDigit3->SetVisible(false);
  D.PitchSignDigit->SetVisible(false);
  D.PitchPoint->SetVisible(false);
  SetPlayLED(0);
  SetCueLED(0);
  D.Channel->Stop();
  --D.IdleLock;
}

bool TMainForm::PlayPause(int32_t) {
  TPlayerDeck& D = FDeck;
  // Cleared on every start or pause. The end event sets it before it loads the next title, so it
  // is still set if that load fails.
  D.Advanced = false;
  if (ChannelEmpty()) return false;
  D.Loading = true;
  bool Result = false;
  if (ChannelPlaying()) {
    SetPlayLED(3);
    D.Channel->Pause();
    // A pause ends the measured stretch of play. Resuming sets PlayStart afresh, so the time
    // before and after a pause is not added up.
    CountPlay(0);
    Result = true;
  } else {
    try {
      // Keeps the status thread from showing the seek glyph over the play glyph while the channel
      // is starting.
      D.Starting = true;
      SetPlayLED(3);
      SetCueLED(0);
      D.Channel->Play();
      // The channel's own state decides, as Play can return without an exception and still not be
      // playing.
      Result = D.Channel->GetPlaying();
      if (!Result) {
        SetPlayLED(0);
        D.PlayStart = -1;
      } else {
        D.PlayStart = NowMs();
      }
    } catch (Exception&) {
      ShowMessageFor(FormatLangStr(11, BareName(D.Channel->FileName())), 3000);
    }
    D.Starting = false;
  }
  D.Loading = false;
  return Result;
}

void TMainForm::CountPlay(int32_t) {
  TPlayerDeck& D = FDeck;
  // -1 means that no play is being measured. It is set back below before anything else, so one
  // stretch cannot count twice.
  if (D.PlayStart == -1) return;
  const int64_t Elapsed = NowMs() - D.PlayStart;
  D.PlayStart = -1;
  // A play counts after more than a minute, or when it comes within a second of the title's
  // length. A title of 30000 ms counts from above 29000, so a play of 29500 is enough.
  if (Elapsed <= 60000 && Elapsed <= int64_t(D.Channel->GetRangeLength()) - 1000) return;
  const int32_t I = FindListEntryByPath(PlayList1->Items(), D.CurrentLine);
  if (I < 0) return;
  // The low byte counts and wraps; the high byte and the shuffle word stay.
  const uint16_t Count = PlayCount(PlayList1->Items(), I);
  // 0x0005 becomes 0x0006, and 0x01FF becomes 0x0100.
  SetListWord(PlayList1->Items(), I, uint16_t((Count & 0xFF00) | ((Count + 1) & 0xFF)),
              ShufflePosition(PlayList1->Items(), I));
}

void TMainForm::AudioPlayerChange(TObject*) {
  SetPlayLED(0);
  SetCueLED(0);
}

void TMainForm::AudioPlayerPlayEnd(TObject*) {
  TPlayerDeck& D = FDeck;
  SetPlayLED(0);
  SetCueLED(0);
  CountPlay(0);
  // 1 is the resting value. Anything higher means that the title ended because the program itself
  // was stopping or ejecting it, and then only the LEDs and the play count are seen to.
  if (D.IdleLock == 1) {
    if (!D.SinglePlay) {
      // Set before NextTrack, so that a load failing inside it knows that play was running on and
      // marks the replacement to start.
      D.Advanced = true;
      if (NextTrack(0))
        PlayPause(0);
      else
        EjectPlayer(0);
    } else {
      D.Advanced = false;
      int32_t Index = FindListEntryByPath(PlayList1->Items(), D.CurrentLine);
      // Single play loads the same entry again or the one below it, by list place and not by
      // shuffle order. Below the last entry CheckEntry fails and the deck is emptied.
      if (!PlayerSettings.ReloadCurrent) ++Index;
      if (CheckEntry(0, Index, true) && LoadPlayer(0, Index)) {
        // Only a reloaded title with loop on starts again; in the other cases the title is loaded
        // and waits for Play.
        if (PlayerSettings.ReloadCurrent && D.LoopList) PlayPause(0);
      } else {
        EjectPlayer(0);
      }
    }
    ShowCurrentEntry(PlayList1, true);
  }
  D.PosSlider->SetEnabled(!ChannelEmpty());
}

void TMainForm::AudioPlayerDropOut(TObject*) {
  if (!ChannelPlaying()) return;
  SetPlayLED(1);
  // 0 stands for no drop-out, so a tick count that happens to be 0 is stored as 1.
  FDeck.DropOutTime = std::max<uint32_t>(GetTickCount(), 1);
}

void TMainForm::AudioPlayerError(TObject*) { ShowMessageFor(FormatLangStr(15), 3000); }

void TMainForm::AudioPlayerSeekDone(TObject*) {
  // Taken from the slider before the drag flag is cleared, so the first slow tick after the seek
  // does not pull the thumb back to the old place.
  FDeck.LastPosition = FDeck.PosSlider->Position();
  FDeck.PosDragging = false;
}

// ---------------------------------------------------------------------------------
// The play order.

int32_t TMainForm::NextIndex(int32_t Deck, int32_t& Order) {
  const int32_t Count = PlayList1->Items()->Count();
  int32_t O = Order + 1;
  // With 5 entries and Order 4, loop gives 0; without loop the place stays 4, equals Order and
  // ends as -1.
  if (O >= Count) O = FDeck.LoopList ? 0 : Count - 1;
  if (O == Order) return -1;
  Order = O;
  return OrderToEntry(Deck, O);
}

// The mirror of NextIndex: from Order 0 of 5 entries, loop gives 4, and without loop the result is
// -1.
int32_t TMainForm::PrevIndex(int32_t Deck, int32_t& Order) {
  const int32_t Count = PlayList1->Items()->Count();
  int32_t O = Order - 1;
  if (O < 0) O = FDeck.LoopList ? Count - 1 : 0;
  if (O == Order) return -1;
  Order = O;
  return OrderToEntry(Deck, O);
}

// Without shuffle the order is the list index itself. With it, the line holding that position is
// searched for, and -1 means that no line has it.
int32_t TMainForm::OrderToEntry(int32_t, int32_t Order) {
  if (!FDeck.Shuffle) return Order;
  for (int32_t I = 0; I < PlayList1->Items()->Count(); ++I)
    if (ShufflePosition(PlayList1->Items(), I) == Order) return I;
  return -1;
}

bool TMainForm::NextTrack(int32_t Deck) {
  TPlayerDeck& D = FDeck;
  // Without shuffle the place is found afresh from the current line, so it stays right after lines
  // were added or removed. A line no longer in the list gives -1, and the next step then leads to
  // entry 0.
  if (!D.Shuffle) D.OrderIndex = FindListEntryByPath(PlayList1->Items(), D.CurrentLine);
  int32_t N = NextIndex(Deck, D.OrderIndex);
  // In a looped list of one entry the next place equals the current one and NextIndex gives -1;
  // this plays that entry again.
  if (N < 0 && PlayList1->Items()->Count() > 0 && D.LoopList) N = 0;
  return CheckEntry(Deck, N, true) && LoadPlayer(Deck, N);
}

// Gives each line its own position from 0 to Count - 1 and leaves the play counts alone. Positions
// share the object word with the count and have 16 bits.
void TMainForm::ShuffleList(TStrings* List, int32_t Current) {
  if (!FDeck.Shuffle) return;
  const int32_t Count = List->Count();
  FDeck.OrderIndex = 0;
  // The current entry is position 0, so that playing on goes to position 1; without one,
  // every entry takes a random position.
  for (int32_t I = 0; I < Count; ++I) SetListWord(List, I, PlayCount(List, I), 0xFFFF);
  std::vector<int32_t> Free;
  const int32_t First = Current >= 0 && Current < Count ? 1 : 0;
  // With 4 entries and Current 2, entry 2 takes position 0, and positions 1, 2 and 3 are left for
  // the others.
  for (int32_t P = First; P < Count; ++P) Free.push_back(P);
  if (First) SetListWord(List, Current, PlayCount(List, Current), 0);
  for (int32_t I = 0; I < Count; ++I) {
    if (First && I == Current) continue;
    // Random gives 0 to size - 1. A drawn position is removed at once, so no two lines share one,
    // and there are as many free positions as lines still to be served.
    const int32_t K = Random(int32_t(Free.size()));
    SetListWord(List, I, PlayCount(List, I), uint16_t(Free[size_t(K)]));
    Free.erase(Free.begin() + K);
  }
}

// Brings the highlight and the track number in line with CurrentLine. With no current line the
// index is -1, and the track number is shown from 0.
void TMainForm::ShowCurrentEntry(TMMListBox* List, bool Scroll) {
  const int32_t I = FindListEntryByPath(List->Items(), FDeck.CurrentLine);
  if (Scroll && I >= 0) {
    // The inner max guards the division against an item height of 0. A height of 130 with items of
    // 13 gives 10 rows.
    const int32_t Rows = List->Height() / std::max(List->ItemHeight(), 1);
    const int32_t Top = List->TopIndex();
    // Scrolls only when the entry lies outside the visible rows, and then puts it in the middle:
    // entry 50 of 100 with 10 rows gives a top of 45. The limit of Count - Rows keeps the last
    // page full.
    if (I < Top || I > Top + Rows)
      List->SetTopIndex(std::clamp(I - Rows / 2, 0, std::max(List->Items()->Count() - Rows, 0)));
  }
  List->SetHighLightIndex(0, I);
  ShowTrackNumber(0, I + 1);
}

void TMainForm::SelectEntry(TMMListBox* List, int32_t Index) {
  List->Items()->BeginUpdate();
  // Kept and put back at the end, so that selecting a line does not move the view.
  const int32_t Top = List->TopIndex();
  for (int32_t I = 0; I < List->Items()->Count(); ++I)
    if (List->Selected(I)) List->SetSelected(I, false);
  if (Index >= 0 && Index < List->Items()->Count()) List->SetSelected(Index, true);
  List->SetTopIndex(Top);
  List->Items()->EndUpdate();
}

TStringList* TMainForm::PlayList() const { return PlayList1->Items(); }

// Sees the program's messages before they reach their window. The handled flag is left alone, so
// the right click also goes on to the control.
void TMainForm::AppMessage(MSG& Msg, bool&) {
  if (Msg.message != WM_RBUTTONDOWN) return;
  POINT P{};
  GetCursorPos(&P);
  // Passing true finds disabled buttons too, so their menus can be opened as well.
  auto* Button = dynamic_cast<TMMBitmapButton*>(FindDragTarget(TPoint{P.x, P.y}, true));
  if (!Button || !Button->PopupMenu()) return;
  Button->PopupMenu()->SetPopupComponent(Button);
  Application->CancelHint();
  // The menu opens at the lower left edge of the button, not at the pointer.
  const TPoint At = Button->ClientToScreen(TPoint{1, Button->Height()});
  Button->PopupMenu()->Popup(At.x, At.y);
}

void TMainForm::AppShowHint(std::string& HintStr, bool& CanShow, THintInfo& HintInfo) {
  auto* List = dynamic_cast<TMMListBox*>(HintInfo.HintControl);
  // Line hints appear only with the left button up, so they do not get in the way of a drag.
  if (List && (GetKeyState(VK_LBUTTON) & 0x8000) == 0) {
    const int32_t Index = List->ItemAtPos(HintInfo.CursorPos, true);
    if (Index >= 0) {
      const std::string Line = List->Items()->Strings(Index);
      // Shows for example "3. Artist - Title"; a list with a tag of 4 or more shows its raw line
      // instead.
      HintStr = List->Tag() >= 4 ? Line : std::to_string(Index + 1) + ". " + LineTitleText(Line);
      HintInfo.HintPos.x = List->ClientToScreen(TPoint{0, 0}).x + 5;
      // No delay while the pointer is over a line, so the hint follows from row to row. The values
      // at the end of the method bring back the normal delay for everything else.
      Application->SetHintPause(0);
      Application->SetHintHidePause(5000);
      CanShow = true;
      return;
    }
    CanShow = false;
  }
  Application->SetHintPause(500);
  Application->SetHintHidePause(2500);
}

// ---------------------------------------------------------------------------------
// The timers.

void TMainForm::SlowTimerTimer(TObject*) {
  // Opening a device processes messages, and loading can show dialogs, so a timer tick can arrive
  // while this one is still running. The inner call takes its count back and leaves.
  if (++SlowBusy != 1) {
    --SlowBusy;
    return;
  }
  TPlayerDeck& D = FDeck;
  // Runs once, on the first tick. A failure in the block is swallowed and FStarted is still set,
  // so the start-up is not tried again.
  if (!FStarted) {
    try {
      ReadGeneralSettings(FVisualMode);
      Application->SetShowHint(PlayerSettings.ShowToolTips);
      UpdatePitchRange();
      FVisualMode = PlayerSettings.VisualMode;
      ApplyVisualMode();
      // The edge ramp and the buffer counts must be in place before OpenDevice, which opens the
      // engine with them.
      EngineEdgeRamp = PlayerSettings.SoftFades;
      EngineSettings.MMENumBuffers = PlayerSettings.WOSBufferSize;
      EngineSettings.KernelNumBuffers = PlayerSettings.KRNLBufferSize;
      SetDriver(PlayerSettings.DriverInterface);
      // No message at this point, as LoadPlayer reports a closed device when a title is to be
      // loaded.
      OpenDevice(PlayerEngine1, PlayerSettings.DevMonitor, false);
    } catch (Exception&) {
      // Settings that fail leave the defaults; the first load reports a closed device.
    }
    // Started only after the settings and the device have been dealt with, so the status thread
    // does not run during the set-up.
    StatusTimer->SetEnabled(true);
    FStarted = true;
  }
  if (ChannelEmpty() && PlayerEngine1->GetOpened()) {
    if (PlayList1->Items()->Count() > 0 && D.IdleLock == 1 && !D.EntryMissing) {
      // A pending index past the end, as after the last entry failed and was deleted, goes back to
      // the top of the list.
      if (D.PendingIndex >= PlayList1->Items()->Count()) D.PendingIndex = 0;
      const int32_t Index = D.PendingIndex;
      // Ask is false, so a timer does not open a dialog for a missing disc; CheckEntry sets
      // EntryMissing instead and the next ticks leave the list alone.
      if (CheckEntry(0, Index, false) && LoadPlayer(0, Index)) {
        if (D.StartPending) PlayPause(0);
        SelectEntry(PlayList1, Index);
      }
      // After a failed load the pending values are those that LoadPlayer has just set, and they
      // must survive until the next tick.
      if (!D.LoadFailed) {
        D.PendingIndex = 0;
        D.StartPending = false;
      }
    }
  } else {
    if (!D.PosDragging) D.PosSlider->SetPosition(D.LastPosition);
    // Changes between 3 and 0 on each tick, so a paused title blinks at the timer's interval of
    // 250 ms.
    if (D.Channel->Paused()) SetPlayLED(D.PlayStateLED->GlyphIndex() == 3 ? 0 : 3);
    const int32_t Length = D.Channel->GetRangeLength();
    // The time digits blink during the last ten seconds: in a title of 180000 ms, once the
    // position is above 170000. Titles shorter than ten seconds are left out, as they would blink
    // from start to end.
    if (PlayerSettings.BlinkBeforeDone && (D.Channel->GetPlaying() || D.Channel->Paused()) && !D.Channel->SeekMode() &&
        !D.PosDragging && Length >= 10000 && D.LastPosition > Length - 10000)
      ShowTimeDigits(0, !D.MinDigit->Visible(), 255);
    const uint32_t Drop = D.DropOutTime;
    // Unsigned subtraction gives the right distance even when the tick count wraps round to 0 in
    // between.
    if (Drop && GetTickCount() - Drop > DropOutShowMs) {
      SetPlayLED(3);
      D.DropOutTime = 0;
    }
  }
  --SlowBusy;
}

// Runs in the timer's thread every 50 ms, so what it touches is shared with the message loop. It
// stores LastPosition, from which the slow timer sets the slider.
void TMainForm::StatusTimerTimer(TObject*) {
  TPlayerDeck& D = FDeck;
  ++StatusTicks;
  // During a drag the position belongs to the user, so neither the stored value nor the digits are
  // overwritten.
  if (!D.PosDragging) {
    D.LastPosition = D.Channel->GetPositionTime();
    ShowTime(0, D.LastPosition);
  }
  // Seeking shows 2, or 0 if the channel is playing as it seeks. Once the seek is over, a glyph
  // still at 2 is turned back to 3.
  if (D.Channel->SeekMode() && !D.Starting)
    SetPlayLED(D.Channel->GetPlaying() ? 0 : 2);
  else if (D.PlayStateLED->GlyphIndex() == 2)
    SetPlayLED(3);
  UpdateVisuals(0);
  // The gauge is full at half the channel's load: 35 percent shows as 70, and from 50 on it stays
  // at 100.
  D.PreloadGauge->SetProgress(std::min(2 * D.Channel->GetLoadPercent(), 100));
}

void TMainForm::UpdateVisuals(int32_t) {
  TPlayerDeck& D = FDeck;
  // While the deck is cueing, the displays keep their last picture.
  if (D.Cueing) return;
  if (D.LevelL->Visible()) {
    int32_t L, R, OP, OR, OL, P;
    D.Channel->GetLevels(L, R, OP, OR, OL, P);
    // Levels come with a sign, and the meters are given only the size.
    D.LevelL->UpdateLevel(std::abs(L));
    D.LevelR->UpdateLevel(std::abs(R));
  }
  int32_t Bytes = 0;
  // One display is served per tick, and the spectrum goes first if both are visible.
  if (D.Spectrum->Visible())
    Bytes = D.Spectrum->DataSize();
  else if (D.Oscope->Visible())
    Bytes = D.Oscope->DataSize();
  // Skips the tick when no display is visible, or when the buffer is too small for the request, as
  // it is once FormClose has emptied it. Without this the read would run past the buffer's end.
  if (Bytes <= 0 || size_t(Bytes) > D.SampleBuffer.size()) return;
  D.Channel->ReadOutputSamples(D.SampleBuffer.data(), Bytes);
  if (D.Spectrum->Visible())
    D.Spectrum->RefreshPCMData(static_cast<const void*>(D.SampleBuffer.data()));
  else
    D.Oscope->RefreshPCMData(D.SampleBuffer.data());
}

void TMainForm::ResetVisuals(int32_t) {
  FDeck.Spectrum->ResetData();
  FDeck.Oscope->ResetData();
  FDeck.LevelL->ResetData();
  FDeck.LevelR->ResetData();
}

}  // namespace SevranoPlayer
