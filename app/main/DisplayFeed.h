#pragma once
// The desk's display feed: the display timer, which on its own thread moves the decks' time
// digits, play lamps and preload gauges and feeds the level meters, the spectra, the
// oscilloscopes and the beat lamps; and the decks' display strips with their visual modes
// and the cue-memory view. Its controls are the window's, reached through the window port.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Deck.h"
#include "WindowPort.h"

class TDesk;
class TForm;
class TObject;
class TControl;
class TCoolMenu;
class TMMBitmapLabel;
class TMMBitmapListImage;
class TMMBPM;
class TMMHiTimer;
class TMMLevel;
class TMMOscope;
class TMMSpectrum;

// The displays' sample block of a deck: twice the spectrum's FFT length, at least 17640.
int32_t VisualBufferSize(int32_t FFTLength);
// The bytes the beat lamp reads for one display interval, never beyond the block.
int32_t BeatReadBytes(int32_t IntervalBytes, int32_t BufferSize);
// A level with the title's normalisation gain taken out again, within 16 bits.
int32_t CompensatedLevel(int32_t Value, double NormalizeGain);
// A part of a deck's strip by its name and the deck's number ("Spectrum" 2 for deck 1).
TControl* StripPart(TWindowPort& Window, const char* Name, int32_t Deck);
// The deck a strip's part belongs to: its Tag (-1 for no component).
int32_t DeckOfTag(TObject* Sender);

// What the feed asks of the window beyond the window port: the window itself (the timer's
// and the display menu's owner, whose meters are reset together), its enabled state and
// which panels show.
class TDisplayFeedHost {
 public:
  virtual ~TDisplayFeedHost() = default;
  virtual TForm& Window() = 0;
  // Read on the display thread.
  virtual bool WindowEnabled() = 0;
  virtual bool MixerVisible() = 0;
  virtual bool DynamicsVisible() = 0;
  virtual bool RipperVisible() = 0;
};

class TDisplayFeed {
 public:
  TDisplayFeed(TWindowPort& Window, TDesk& Desk, std::unique_ptr<TDisplayFeedHost> Host);
  ~TDisplayFeed();
  TDisplayFeed(const TDisplayFeed&) = delete;
  TDisplayFeed& operator=(const TDisplayFeed&) = delete;

  // The display timer made (stopped) and the meters and displays found by name.
  void MakeStatusTimer();
  void StatusTimerTimer(TObject* Sender);
  void SetAggressiveRefresh(bool On);
  void ShowPreload(int32_t Deck, int32_t Percent);
  void ShowLevels(int32_t Deck, int32_t Left, int32_t Right);
  void UpdateVisuals(int32_t Deck);
  void ResetVisuals(int32_t Deck);
  // Every meter of the window at rest and the beat lamps off.
  void UpdateLevelMeters();
  TMMHiTimer* StatusTimer = nullptr;
  std::atomic<int32_t> StatusTicks{0};
  int32_t DeckOutLevelL[DeckCount] = {}, DeckOutLevelR[DeckCount] = {}, DeckOutPeak[DeckCount] = {};

  // What the display thread feeds per deck, bound by name when the window is made: the
  // strip's meters, the mixer's ("Level_L" n "_2"), the spectrum and oscilloscope, the
  // sample block and the beat detector.
  struct TDeckFeed {
    TMMLevel* LevelL = nullptr;
    TMMLevel* LevelR = nullptr;
    TMMLevel* LevelL2 = nullptr;
    TMMLevel* LevelR2 = nullptr;
    TMMSpectrum* Spectrum = nullptr;
    TMMOscope* Oscope = nullptr;
    std::vector<uint8_t> VisualBuffer;
    std::shared_ptr<TMMBPM> BPMCounter;
    // What the remote units' level display shows (left value, peak, right value, peak),
    // and the deck's level calls, of which every second one goes there.
    int32_t RemoteLevels[4] = {-1, -1, -1, -1};
    uint32_t LevelCalls = 0;
  };
  TDeckFeed DeckFeed[DeckCount];
  // The mixer's sampler, master and monitor meters and the dynamics panel's meters.
  TMMLevel *LevelLS = nullptr, *LevelRS = nullptr, *LevelLMaster = nullptr, *LevelRMaster = nullptr;
  TMMLevel *LevelLMonitor = nullptr, *LevelRMonitor = nullptr;
  TMMLevel *AGCInputMeter = nullptr, *AGCOutputMeter = nullptr, *AGCGainMeter = nullptr, *LimitMeter = nullptr;
  TMMBitmapLabel *labelInputLevelInt = nullptr, *labelInputLevelFloat = nullptr;
  TMMBitmapLabel *labelOutputLevelInt = nullptr, *labelOutputLevelFloat = nullptr;
  TMMBitmapLabel *labelAGCLevelInt = nullptr, *labelLimitLevelInt = nullptr;

  // The decks' visual modes: -1 the title, 0 the meters, 1..4 the spectrum's forms, 5 the
  // oscilloscope, 6 the loop, 7 the cue memory (decks 1 and 2).
  void SetVisualMode(int32_t Deck);
  // A click on a strip's part steps its deck's mode (not out of the cue-memory view).
  void imageVisualClick(TObject* Sender);
  void SetCueMemoryView(int32_t Deck, bool On);
  // The menu of a deck's display: the visualisation or the cue-memory view.
  TCoolMenu* CueMemPopup = nullptr;
  void BuildCueMemPopup();

 private:
  void BindDisplayFeed();
  void ShowCueControls(int32_t Deck, bool Visible);
  void CueMemPopupPopup(TObject* Sender);
  void menCueVisualizationClick(TObject* Sender);
  void menCueMemoryClick(TObject* Sender);
  void FeedDeckDisplays(int32_t Deck, bool Plays);
  void FeedDynamicsMeters(int32_t Deck);
  void FeedMixerMeters(int32_t Deck, int32_t Left, int32_t Right);
  TWindowPort& FWindow;
  TDesk& FDesk;
  const std::unique_ptr<TDisplayFeedHost> FHost;
  // The dynamics meters' held extremes (touched by the display thread only).
  int32_t AGCMeterTicks = 0, AGCInputPeak = 0, AGCOutputPeak = 0, AGCGainPeak = 0, AGCLimitPeak = 32768;
};
