#pragma once
// What the remote units, the command server and the streaming window may do to the main
// window: its command dispatcher, remote handlers, mirroring methods, the position
// slider's drag, setters, list operations and deck state, and nothing else. The main window
// implements this class; tests stand a recording double in for it.
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "vcl/Controls.h"

// The play state of a deck's channel.
struct TDeckState {
  bool Loaded = false;  // the deck has a title
  bool Playing = false;
  bool Paused = false;
  bool CuePlaying = false;
  bool Muted = false;
  int32_t RangeLength = -1;   // ms
  int32_t PositionTime = -1;  // ms
  int32_t SampleRate = 0;
  int32_t BitRate = 0;
  int32_t Channels = 0;
  // The deck's settings, whether or not it holds a title.
  int32_t PitchOn = 0;
  int32_t TempoMode = 0;  // 0 pitch mode (speed and key), 1 tempo mode (time stretch)
  int32_t TimeMode = 0;   // 1: the time read-out shows the remaining time
  int32_t BPMMode = 1;    // the tempo read-out is shown
  // The range of pitch mode in steps of 4 %, of tempo mode in steps of the tempo unit.
  int32_t PitchScale = 2, TempoScale = 2;
  int32_t Shuffle = 0, LoopPlay = 0, SinglePlay = 0;
  // The list line of the deck's title; empty when it holds none.
  std::string FileLine;
};

// The handler a click on the component reaches, as the user's click would (nothing for a
// component without one); false when there is no such control (or, for a click asked only
// of an enabled control, it is disabled).
bool FireMouseDown(TComponent* Component, TMouseButton Button, int32_t X);
bool FireMouseUp(TComponent* Component, TMouseButton Button);
bool FireClick(TComponent* Component, bool OnlyEnabled);

class TMainServices {
 public:
  virtual ~TMainServices() = default;

  // Decks are 0 (player 1), 1 (player 2) and 2 (the ripper's player).
  virtual TDeckState DeckState(int32_t Deck) = 0;
  virtual void DeckFadeOut(int32_t Deck, int32_t Ms) = 0;
  // The title's BPM as the deck shows it.
  virtual double PlayerBPM(int32_t Deck) = 0;

  // A component of the main window by name ("btnPlay1", "PosSlider2", "SliderFadeTime");
  // nil when there is none. Deck handlers take the deck's own component as Sender.
  virtual TComponent* MainComponent(const std::string& Name) = 0;
  // Sliders by name: "PosSlider", "PitchSlider" and "VolumeSlider" with the deck number,
  // "SliderFadeTime", "SliderManualFade", "SampleVolume", "SamplePitch",
  // "MonitorVolume", "MasterVolume". False when there is no such slider.
  virtual bool SliderRange(const std::string& Name, int32_t& Min, int32_t& Max) = 0;
  virtual int32_t SliderPosition(const std::string& Name) = 0;
  virtual void SetSliderPosition(const std::string& Name, int32_t Position) = 0;
  // The state value of a two-state button ("btnMuteSampler").
  virtual int32_t ButtonState(const std::string& Name) = 0;
  virtual void SetButtonDown(const std::string& Name, bool Down) = 0;
  // While busy, the screen shows the wait cursor.
  virtual void SetWaitCursor(bool On) = 0;

  // The dispatcher: key code in bits 0-15, deck 17/16/18 (0 global) in bits 16-23,
  // 2 (down) or 1 (up) in bits 24-31.
  virtual bool ExecuteCommand(uint32_t Command) = 0;
  // Remote input, each (deck 0 or 1, signed steps).
  virtual void RemoteSearchWheel(int32_t Deck, int32_t Steps) = 0;
  virtual void RemoteJogWheel(int32_t Deck, int32_t Steps) = 0;
  virtual void RemotePitchEncoder(int32_t Deck, int32_t Steps) = 0;
  virtual void RemoteTrackEncoder(int32_t Deck, int32_t Steps) = 0;
  // Mirroring of deck state to the remote units, each (deck, only when connected).
  virtual void RemoteShowTime(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowPitchValue(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowBPM(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowTrackNumber(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowListPosition(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowPitchMode(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowPosition(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowWheelMode(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowTitle(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowPreload(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowTimeMode(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowLoopState(int32_t Deck, bool OnlyConnected) = 0;
  virtual void UpdateCueLamps(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowShuffle(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowSinglePlay(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowLoop(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowBrakeMode(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowPitch(int32_t Deck, bool OnlyConnected, int32_t Value) = 0;
  virtual void CancelPitchDiff(int32_t Deck) = 0;
  virtual void UpdatePitchRangeCaptions() = 0;
  virtual void SetHeldCommand(uint32_t Command) = 0;

  // A deck's position slider dragged, with the slider as Sender.
  virtual void PosSliderTrack(TObject* Sender) = 0;
  virtual void PosSliderTrackEnd(TObject* Sender) = 0;
  virtual void btnStartFadeClick(TObject* Sender) = 0;
  virtual void btnCloseClick(TObject* Sender) = 0;
  // The main window's ask-before-closing flag.
  virtual void SetConfirmClose(bool Value) = 0;

  // Setters.
  virtual void SetTimeMode(int32_t Deck, int32_t Mode) = 0;
  virtual void SetShuffle(int32_t Deck, int32_t Value) = 0;
  // Loop play and single play also update their buttons and the remote units.
  virtual void SetLoopPlay(int32_t Deck, int32_t Value) = 0;
  virtual void SetSinglePlay(int32_t Deck, int32_t Value) = 0;
  virtual void SetPitchOn(int32_t Deck, bool Value) = 0;
  virtual void SetPitchMode(int32_t Deck, int32_t Mode, bool Update) = 0;
  virtual void SetBPMDisplay(int32_t Deck, int32_t Value) = 0;
  // Single: one cross-fade now (Start Fade) instead of continuous Auto Play Mode.
  virtual void SetAutoPlayMode(bool On, bool Single) = 0;
  virtual void SetWaitList(bool On) = 0;
  virtual void SetFadeTime(int32_t Ms) = 0;
  virtual void SetFadePreset(int32_t Preset) = 0;
  // Channel 0-2 the decks, 3 the sampler, 4 the master, 5 the monitor.
  virtual void SetMuted(int32_t Channel, bool Value) = 0;
  // Globals.
  virtual bool AutoPlayMode() = 0;
  virtual bool WaitList() = 0;
  virtual bool ExclusiveSampler() = 0;
  virtual int32_t TempoRangeUnit() = 0;

  // Lists: 0 and 1 the players' play lists, 2 the ripper's list, 3 the file list. The
  // items are list lines.
  virtual TStrings* GetListBox(int32_t List) = 0;
  virtual void ClearList(int32_t List) = 0;
  virtual void RemoveListLine(int32_t List, int32_t Index, bool DeleteFile) = 0;
  // Line FromIndex of one list into another at ToIndex.
  virtual void CopyListLines(int32_t FromList, int32_t FromIndex, int32_t ToList, int32_t ToIndex) = 0;
  // Within one list.
  virtual void MoveListLine(int32_t List, int32_t FromIndex, int32_t ToIndex) = 0;
  virtual void SelectListItem(int32_t List, int32_t Index) = 0;
  virtual void RefreshList(int32_t List) = 0;
  virtual void ShufflePlayList(int32_t Deck) = 0;
  // The index of the line with that path, -1 when there is none.
  virtual int32_t FindListLine(int32_t List, const std::string& Path) = 0;
  // False when the title could not be loaded.
  virtual bool LoadPlayer(int32_t Deck, int32_t Index) = 0;
  // The visible group tree (the play-list folder tree, else the archive tree): its tag,
  // and its nodes one a line, indented by tabs.
  virtual int32_t GetActiveGroupTree() = 0;
  virtual std::vector<std::string> GroupTreeLines(int32_t Tree) = 0;
  virtual void ShowGroupByName(int32_t Tree, const std::string& Name) = 0;

  // Sampler pads 0-8.
  virtual bool EngineOpened() = 0;
  virtual bool PadLoaded(int32_t Pad) = 0;
  virtual bool PadPlaying(int32_t Pad) = 0;
  virtual void PadPlay(int32_t Pad) = 0;
  virtual void PadStop(int32_t Pad) = 0;
  virtual void PadSetPosition(int32_t Pad, int32_t Ms) = 0;
  virtual bool PadLooping(int32_t Pad) = 0;
  virtual void SetPadLooping(int32_t Pad, bool Value) = 0;
  // The pad button's down state.
  virtual void SetPadButtonDown(int32_t Pad, bool Down) = 0;
  virtual void ClearSamplerPad(int32_t Pad) = 0;
  virtual bool LoadSamplerPad(int32_t Pad, const std::string& ListLine, int32_t Flags) = 0;
  // True when a pad was playing.
  virtual bool StopAllSamplerPads() = 0;
  virtual void StopMonitor() = 0;
  virtual void PlayInMonitor(int32_t List, int32_t Index) = 0;

  // For the hardware form; a main window without them answers nothing.
  // A state image ("ledPlayState1"): its lamp number (second tag) and glyph index.
  virtual bool StateLamp(const std::string& /*Name*/, int32_t& /*Lamp*/, int32_t& /*State*/) { return false; }
  // The focused control is a list box: its list and selected line.
  virtual bool FocusedListLine(int32_t& /*List*/, int32_t& /*Index*/) { return false; }
  virtual bool MonitorPlaying() { return false; }
};

// The sample bank of the nine pads; the editors' sample-bank unit fills it in. Until then
// it is nil and the commands that use it fail.
class TSampleBank {
 public:
  virtual ~TSampleBank() = default;
  virtual bool LoadSampleBank(const std::string& FileName) = 0;
  virtual bool SaveSampleBank(const std::string& FileName) = 0;
  virtual void ClearSampleBank() = 0;
};
extern TSampleBank* SampleBank;
