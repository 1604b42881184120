#pragma once
// The player's only window: one skinned deck over one engine and file channel, and the
// hidden play list the deck takes its titles from.
//
// Threads: the status timer ticks on its own thread and writes the read-outs, meters and
// displays (the controls draw under their own canvas locks). What it shares with the
// main thread is atomic; the channel's reads take the channel's own lock. Closing stops
// the timer and waits for a running tick before the deck goes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vcl/Forms.h"

class TVIRurerDriver;
class TVIRurerEngine;
class TVIRurerFileChannel;
class TMMBitmapListImage;
class TMMBitmapList;
class TMMBitmapLEDDigit;
class TMMBitmapSlider;
class TMMBitmapButton;
class TMMLEDGauge;
class TMMLEDLABEL;
class TMMListBox;
class TMMLevel;
class TMMSpectrum;
class TMMOscope;
class TMMHiTimer;
class TTimer;
class TMMDIBCanvas;
struct TAudioFileInfo;
struct TMMCuePoint;

namespace SevranoPlayer {

// The application title, the semaphore's name and the window's caption.
inline constexpr const char* PlayerTitle = "Korvana Player";

// Installs the drag cursors "CR_TRACKDRAG", "CR_TRACKADD" and "CR_TRACKDELETE" as the
// screen's cursors 1, 2 and 3 (done once at start-up).
void InstallPlayerCursors();

// The registered message that carries a file from a second copy.
UINT FileMessage();

// How the window shows a message for Ms (0: until confirmed): the skinned dialog, which
// tests replace.
extern std::function<void(const std::string& Text, int32_t Ms)> ShowPlayerMessage;

// The deck: its channel and controls, bound by name, and its state.
struct TPlayerDeck {
  TVIRurerFileChannel* Channel = nullptr;
  TMMBitmapListImage* PlayStateLED = nullptr;
  TMMBitmapListImage* CueStateLED = nullptr;
  TMMBitmapListImage* PitchLED = nullptr;
  TMMLEDGauge* PreloadGauge = nullptr;
  TMMBitmapListImage* TimeSeparator = nullptr;
  TMMBitmapListImage* TimePoint = nullptr;
  TMMBitmapLEDDigit* MSecDigit = nullptr;
  TMMBitmapLEDDigit* SecDigit = nullptr;
  TMMBitmapLEDDigit* MinDigit = nullptr;
  TMMBitmapLEDDigit* TrackDigit = nullptr;
  TMMBitmapLEDDigit* PitchSignDigit = nullptr;
  TMMBitmapListImage* PitchPoint = nullptr;
  TMMBitmapLEDDigit* PitchDigit1 = nullptr;
  TMMBitmapLEDDigit* PitchDigit2 = nullptr;
  TMMBitmapLEDDigit* PitchDigit3 = nullptr;
  TMMBitmapSlider* PosSlider = nullptr;
  TMMBitmapSlider* PitchSlider = nullptr;
  TMMBitmapButton* SinglePlayButton = nullptr;
  TMMBitmapButton* LoopButton = nullptr;
  TMMBitmapButton* ShuffleButton = nullptr;
  TMMLevel* LevelL = nullptr;
  TMMLevel* LevelR = nullptr;
  TMMSpectrum* Spectrum = nullptr;
  TMMOscope* Oscope = nullptr;
  TMMLEDLABEL* ScrollLabel = nullptr;
  TMMBitmapListImage* ImageVisual = nullptr;
  TMMBitmapListImage* ImgElapsed = nullptr;
  TMMBitmapListImage* ImgRemaining = nullptr;
  TMMBitmapListImage* ImgPitch = nullptr;
  // The hidden play list: list lines; each line's object holds its play count (low
  // word) and its shuffle position (high word).
  TMMListBox* PlayList = nullptr;

  std::atomic<bool> Starting{false};
  std::atomic<bool> Cueing{false};
  bool Loading = false;
  std::atomic<int32_t> LastPosition{0};
  std::atomic<bool> RemainingMode{false};
  std::atomic<bool> BPMMode{false};
  std::atomic<bool> PosDragging{false};
  bool Bending = false;
  std::atomic<uint32_t> DropOutTime{0};
  bool Shuffle = false;
  bool LoopList = true;
  bool SinglePlay = false;
  std::atomic<int32_t> IdleLock{1};
  std::string CurrentLine;
  int32_t OrderIndex = -1;
  int32_t PendingIndex = 0;
  bool StartPending = false;
  bool LoadFailed = false;
  bool EntryMissing = false;
  // The platform clock's ms at the start of play; -1 when not counting.
  int64_t PlayStart = -1;
  bool ResumeAfterSkip = false;
  bool Advanced = false;
  bool ResumeAfterSeek = false;
  std::vector<uint8_t> SampleBuffer;
};

// The play count and shuffle position a list line's object holds.
uint16_t PlayCount(TStrings* List, int32_t Index);
uint16_t ShufflePosition(TStrings* List, int32_t Index);
void SetListWord(TStrings* List, int32_t Index, uint16_t Count, uint16_t Shuffle);

// The title text of a list line: artist and title joined by " - " (or the one present),
// with " (version)" when the text is not empty.
std::string LineTitleText(const std::string& Line);

// The first line whose start equals Path ignoring case; -1 when none.
int32_t FindListEntry(TStrings* Strings, const std::string& Path);
// The first line that starts with the path of Line (before "|TAG|"); -1 when none or
// when that path is empty.
int32_t FindListEntryByPath(TStrings* Strings, const std::string& Line);

class TMainForm : public TForm {
  MM_DECLARE_CLASS(TMainForm, TForm)
 public:
  explicit TMainForm(TComponent* AOwner);
  ~TMainForm() override;

  void DefaultHandler(TMessage& Message) override;
  void WndProc(TMessage& Message) override;

  // Window events.
  void FormShow(TObject* Sender);
  void FormClose();
  void FormCloseEvent(TObject* Sender, TCloseAction& Action);
  void SlowTimerTimer(TObject* Sender);
  void StatusTimerTimer(TObject* Sender);
  void btnPlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnShuffleClick(TObject* Sender);
  void btnLoopClick(TObject* Sender);
  void btnSinglePlayClick(TObject* Sender);
  void SwitchButtonGetGlyphIndex(TObject* Sender, bool IsDown, int32_t& Index);
  void imgMainMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgMainMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void imgMainMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnMinimizeClick(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  void imageVisualClick(TObject* Sender);
  void btnTimeClick(TObject* Sender);
  void btnPitchClick(TObject* Sender);
  void PitchSliderChange(TObject* Sender);
  void PitchSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnCueMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnCuePlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSeekBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSeekForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSeekMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void SeekTimerTimer(TObject* Sender);
  void btnTrackBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnTrackForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnTrackMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void SeekTrackEndTimerTimer(TObject* Sender);
  void PosSliderTrack(TObject* Sender);
  void PosSliderTrackEnd(TObject* Sender);
  void btnPitchBendDownMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnPitchBendUpMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnPitchBendMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btn_AClick(TObject* Sender);
  void btn_BClick(TObject* Sender);
  void btn_CClick(TObject* Sender);
  void imgPitchClick(TObject* Sender);
  void SpectrumGetXScale(TObject* Sender, int32_t* X1, int32_t* X2);
  // The skin's drawing of the meters, spectrum, oscilloscope and preload gauge: the piece
  // of the window's background under the control, then spots and dots in the skin's
  // visualisation colours (status thread).
  void LevelDrawBarHoriz(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Spots, int32_t Peak);
  void SpectrumDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots, int32_t Peak);
  void DIBClearBackground(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect);
  void OscopeDrawLine(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Data);
  void ledPreloadDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots);
  void btnPitchResetClick(TObject* Sender);
  void AudioPlayerChange(TObject* Sender);
  void AudioPlayerPlayEnd(TObject* Sender);
  void AudioPlayerDropOut(TObject* Sender);
  void AudioPlayerError(TObject* Sender);
  void AudioPlayerSeekDone(TObject* Sender);
  // Keys as virtual-key codes; true when the key map took the key.
  bool FormKeyDown(WORD Key);
  bool FormKeyUp(WORD Key);
  // Files dropped on the window, in the order given.
  void DropFiles(const std::vector<std::string>& Files);

  // Deck operations (the deck index is always 0).
  void SetDriver(int32_t Id);
  bool OpenDevice(TVIRurerEngine* Engine, int32_t& Device, bool Report);
  bool CheckMedia(const TAudioFileInfo& Info, bool Ask);
  bool CheckEntry(int32_t Deck, int32_t Index, bool Ask);
  bool LoadPlayer(int32_t Deck, int32_t Index);
  void EjectPlayer(int32_t Deck);
  void StopPlayer(int32_t Deck);
  bool PlayPause(int32_t Deck);
  void CountPlay(int32_t Deck);
  bool NextTrack(int32_t Deck);
  int32_t NextIndex(int32_t Deck, int32_t& Order);
  int32_t PrevIndex(int32_t Deck, int32_t& Order);
  int32_t OrderToEntry(int32_t Deck, int32_t Order);
  void ShuffleList(TStrings* List, int32_t Current);
  // Highlights the current entry and shows its number; with Scroll, brings it into view.
  void ShowCurrentEntry(TMMListBox* List, bool Scroll);
  // Only Index selected, the top row kept.
  void SelectEntry(TMMListBox* List, int32_t Index);
  // The application's message and show-hint hooks, installed while the window lives: a
  // right press on a bitmap button with a pop-up menu opens the menu below the button;
  // a play-list row hints its title at once.
  void AppMessage(MSG& Msg, bool& Handled);
  void AppShowHint(std::string& HintStr, bool& CanShow, THintInfo& HintInfo);
  void ApplySkin();
  void UpdatePitchRange();
  void UpdateVisuals(int32_t Deck);
  void ResetVisuals(int32_t Deck);
  void ApplyVisualMode();
  void SetPitchOn(int32_t Deck, bool On);
  void ShowTime(int32_t Deck, int32_t Ms);
  void ShowTimeDigits(int32_t Deck, bool Visible, int32_t Colour);
  void ShowPitch(int32_t Deck, float Pitch);
  void ShowTrackNumber(int32_t Deck, int32_t N);
  void ShowTitle(int32_t Deck, const std::string* Line);
  void SetRemainingMode(int32_t Deck, bool On);
  void SetBPMMode(int32_t Deck, bool On);
  void ShowPitchDigits(int32_t Deck, bool Visible);
  // Nothing when the channel is empty; Position null: the channel's current place.
  void CueDeck(int32_t Deck, const TMMCuePoint* Position, bool Play);
  bool ExecuteCommand(uint32_t Command);
  int32_t EnterHandler() { return ++BusyCount; }
  void LeaveHandler() { --BusyCount; }

  TPlayerDeck& Deck() { return FDeck; }
  TVIRurerEngine* Engine() const { return PlayerEngine1; }
  TVIRurerDriver* Driver() const { return AudioDriver; }
  TStringList* PlayList() const;
  TMMListBox* PlayListBox() const { return PlayList1; }
  int32_t VisualMode() const { return FVisualMode; }
  void SetVisualMode(int32_t Value) { FVisualMode = Value; }
  bool Started() const { return FStarted; }
  int32_t HeldCommand() const { return FHeldCommand; }
  TTimer* SeekTimerControl() const { return SeekTimer; }
  TTimer* SeekTrackEndTimerControl() const { return SeekTrackEndTimer; }
  TTimer* SlowTimerControl() const { return SlowTimer; }
  // The messages shown (text, ms), newest last; they also go to the skinned dialog.
  std::vector<std::string> Messages;

 private:
  void BindDeck();
  void ShowMessageFor(const std::string& Text, int32_t Ms);
  void SetPlayLED(int32_t Glyph);
  void SetCueLED(int32_t Glyph);
  bool ChannelPlaying();
  bool ChannelEmpty();

  std::atomic<int32_t> BusyCount{0};
  std::atomic<int32_t> SlowBusy{0};
  bool FStarted = false;
  std::atomic<int32_t> StatusTicks{0};
  bool KeyHandled = false;
  int32_t FHeldCommand = 0;
  int32_t PitchKeyStart = -1;
  int32_t PitchKeyStep = 0;
  int32_t FVisualMode = 1;
  bool FClosed = false;
  bool Dragging = false;
  int32_t DragX = 0, DragY = 0;
  TPlayerDeck FDeck;

  TVIRurerDriver* AudioDriver = nullptr;
  TVIRurerEngine* PlayerEngine1 = nullptr;
  TMMListBox* PlayList1 = nullptr;
  TMMBitmapList* mainBitmapList = nullptr;
  TMMHiTimer* StatusTimer = nullptr;
  TTimer* SlowTimer = nullptr;
  TTimer* SeekTimer = nullptr;
  TTimer* SeekTrackEndTimer = nullptr;
  int32_t SeekDeck = -1;
  int32_t SeekKind = 0;
  bool SeekAudible = false;
  bool FPosTracking = false;
  // The spectrum's spot rectangle, carried from bar to bar.
  TRect FSpectrumBarRect{};
  void StartSeek(TMouseButton Button, int32_t Direction);
  void StartTrackSkip(int32_t Direction);
  void StartBend(TMouseButton Button, bool Up);
};

}  // namespace SevranoPlayer

// The single-instance rule of the player: a second copy restores the running one, hands it
// its first parameter and ends; it runs on as a player of its own when the file cannot
// be handed over.
void CheckSingleInstance();
// Hands Path (made a full path) to the running player's window; false when no window
// took it.
bool SendFileToInstance(const std::string& Path);
