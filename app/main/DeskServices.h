#pragma once
// What the command server and the hardware form may do to the program: the desk's decks,
// automatic play, the pads, the monitor, the key map and the remote mirror, reached
// directly, and the window's controls by name through the window port. What only the
// window holds (its lists, the wait list's layout, the close, the wait cursor, the remote
// wheels' browsing) it asks of TServicesWindow.
#include <cstdint>
#include <string>
#include <vector>

#include "HWServices.h"

class TDesk;
class TListsPane;
class TMMBitmapSlider;
class TWindowPort;

// What the services ask of the main window beyond its controls.
class TServicesWindow {
 public:
  virtual ~TServicesWindow() = default;
  // The lists' lines (0 and 1 the players' lists, 2 the ripper's, 3 the file list) and
  // their views; nil without them.
  virtual TStrings* GetListBox(int32_t List) = 0;
  virtual int32_t FindListLine(int32_t List, const std::string& Line) = 0;
  virtual void DeleteListLine(int32_t List, int32_t Index) = 0;
  virtual void RefreshList(int32_t List) = 0;
  virtual void SelectListItem(int32_t List, int32_t Index) = 0;
  virtual TListsPane* ListsView() = 0;
  virtual void SetWaitCursor(bool On) = 0;
  virtual void SetWaitList(bool On) = 0;
  virtual void btnCloseClick(TObject* Sender) = 0;
  virtual void SetConfirmClose(bool Value) = 0;
  virtual void RemoteSearchWheel(int32_t Deck, int32_t Steps) = 0;
  virtual void RemoteJogWheel(int32_t Deck, int32_t Steps) = 0;
  virtual void RemotePitchEncoder(int32_t Deck, int32_t Steps) = 0;
  virtual void RemoteTrackEncoder(int32_t Deck, int32_t Steps) = 0;
};

class TDeskServices : public THWServices {
 public:
  TDeskServices(TDesk& Desk, TWindowPort& Port, TServicesWindow& Window) : FDesk(Desk), FPort(Port), FWindow(Window) {}
  TDeskServices(const TDeskServices&) = delete;
  TDeskServices& operator=(const TDeskServices&) = delete;

  TDeckView& Controler(int32_t Deck) override;
  TDeckState DeckState(int32_t Deck) override;
  void DeckFadeOut(int32_t Deck, int32_t Ms) override;
  double PlayerBPM(int32_t Deck) override;

  // The window's controls by name.
  TComponent* MainComponent(const std::string& Name) override;
  bool SliderRange(const std::string& Name, int32_t& Min, int32_t& Max) override;
  int32_t SliderPosition(const std::string& Name) override;
  void SetSliderPosition(const std::string& Name, int32_t Position) override;
  // A switch button's state is its second tag.
  int32_t ButtonState(const std::string& Name) override;
  void SetButtonDown(const std::string& Name, bool Down) override;
  bool StateLamp(const std::string& Name, int32_t& Lamp, int32_t& State) override;
  void SetWaitCursor(bool On) override { FWindow.SetWaitCursor(On); }

  // The key map and the remote input.
  bool ExecuteCommand(uint32_t Command) override;
  void SetHeldCommand(uint32_t Command) override;
  void RemoteSearchWheel(int32_t Deck, int32_t Steps) override { FWindow.RemoteSearchWheel(Deck, Steps); }
  void RemoteJogWheel(int32_t Deck, int32_t Steps) override { FWindow.RemoteJogWheel(Deck, Steps); }
  void RemotePitchEncoder(int32_t Deck, int32_t Steps) override { FWindow.RemotePitchEncoder(Deck, Steps); }
  void RemoteTrackEncoder(int32_t Deck, int32_t Steps) override { FWindow.RemoteTrackEncoder(Deck, Steps); }

  // The mirror, with what the decks show.
  void RemoteShowTime(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowPitchValue(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowBPM(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowTrackNumber(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowListPosition(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowPitchMode(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowPosition(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowWheelMode(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowTitle(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowPreload(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowTimeMode(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowLoopState(int32_t Deck, bool OnlyConnected) override;
  void UpdateCueLamps(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowShuffle(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowSinglePlay(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowLoop(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowBrakeMode(int32_t Deck, bool OnlyConnected) override;
  void RemoteShowPitch(int32_t Deck, bool OnlyConnected, int32_t Value) override;
  void CancelPitchDiff(int32_t Deck) override;
  void UpdatePitchRangeCaptions() override;

  // A deck's position slider dragged (the slider's Tag is its deck).
  void PosSliderTrack(TObject* Sender) override;
  void PosSliderTrackEnd(TObject* Sender) override;
  void btnStartFadeClick(TObject* Sender) override;
  void btnCloseClick(TObject* Sender) override { FWindow.btnCloseClick(Sender); }
  void SetConfirmClose(bool Value) override { FWindow.SetConfirmClose(Value); }

  // The deck setters.
  void SetTimeMode(int32_t Deck, int32_t Mode) override;
  void SetShuffle(int32_t Deck, int32_t Value) override;
  void SetLoopPlay(int32_t Deck, int32_t Value) override;
  void SetSinglePlay(int32_t Deck, int32_t Value) override;
  void SetPitchOn(int32_t Deck, bool Value) override;
  void SetPitchMode(int32_t Deck, int32_t Mode, bool Update) override;
  void SetBPMDisplay(int32_t Deck, int32_t Value) override;
  void SetAutoPlayMode(bool On, bool Single) override;
  void SetWaitList(bool On) override { FWindow.SetWaitList(On); }
  void SetFadeTime(int32_t Ms) override;
  void SetFadePreset(int32_t Preset) override;
  void SetMuted(int32_t Channel, bool Value) override;
  bool AutoPlayMode() override;
  bool WaitList() override;
  // The fader-start device fires one pad at a time while the sampler plays singly.
  bool ExclusiveSampler() override;
  int32_t TempoRangeUnit() override { return 4; }

  // The lists.
  TStrings* GetListBox(int32_t List) override { return FWindow.GetListBox(List); }
  void ClearList(int32_t List) override;
  void RemoveListLine(int32_t List, int32_t Index, bool DeleteFile) override;
  void CopyListLines(int32_t FromList, int32_t FromIndex, int32_t ToList, int32_t ToIndex) override;
  void MoveListLine(int32_t List, int32_t FromIndex, int32_t ToIndex) override;
  void SelectListItem(int32_t List, int32_t Index) override { FWindow.SelectListItem(List, Index); }
  void RefreshList(int32_t List) override { FWindow.RefreshList(List); }
  // A deck list in a new order when its deck shuffles (a list just loaded: nothing kept first).
  void ShufflePlayList(int32_t Deck) override;
  int32_t FindListLine(int32_t List, const std::string& Path) override { return FWindow.FindListLine(List, Path); }
  bool LoadPlayer(int32_t Deck, int32_t Index) override;
  // The shown tree of the lists' pane.
  int32_t GetActiveGroupTree() override;
  std::vector<std::string> GroupTreeLines(int32_t Tree) override;
  void ShowGroupByName(int32_t Tree, const std::string& Name) override;
  // The list box that has the focus, and its selected line (a fader aimed at the monitor).
  bool FocusedListLine(int32_t& List, int32_t& Index) override;

  // The pads and the monitor.
  bool EngineOpened() override;
  bool PadLoaded(int32_t Pad) override;
  bool PadPlaying(int32_t Pad) override;
  void PadPlay(int32_t Pad) override;
  void PadStop(int32_t Pad) override;
  void PadSetPosition(int32_t Pad, int32_t Ms) override;
  bool PadLooping(int32_t Pad) override;
  void SetPadLooping(int32_t Pad, bool Value) override;
  void SetPadButtonDown(int32_t Pad, bool Down) override;
  void ClearSamplerPad(int32_t Pad) override;
  // Bit 0 of Flags: report a file that cannot be loaded as the window's own load does.
  bool LoadSamplerPad(int32_t Pad, const std::string& ListLine, int32_t Flags) override;
  bool StopAllSamplerPads() override;
  void StopMonitor() override;
  void PlayInMonitor(int32_t List, int32_t Index) override;
  bool MonitorPlaying() override;

 private:
  TMMBitmapSlider* Slider(const std::string& Name);

  TDesk& FDesk;
  TWindowPort& FPort;
  TServicesWindow& FWindow;
};
