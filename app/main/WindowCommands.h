#pragma once
// The window's side of the key map: what the desk's dispatcher asks of the window's lists,
// panels, pads, position keys and of the remote-only deck modes (the display modes, the
// brake, the track mode, the fade presets and the remote units' loads from the lists).
#include <cstdint>
#include <string>

#include "Commands.h"

class TMainForm;

class TWindowCommands : public TCommandsHost {
 public:
  explicit TWindowCommands(TMainForm& Form) : F(Form) {}

  TDeck& CommandDeck(int32_t Deck) override;
  TDeckRemoteState& RemoteState(int32_t Deck) override;
  uint32_t HeldModifier() override;
  bool PreListenToggle(int32_t List, bool NeedFocus) override;
  bool MonitorPlaying() override;
  void StartPositionKey(int32_t Deck, bool Forward) override;
  void EndPositionKey(int32_t Deck) override;
  bool AnySamplerPadPlaying() override;
  void StopAllSamplerPads() override;
  void TriggerSamplerPad(int32_t Pad) override;
  void SetSamplerRouting(int32_t Target) override;
  void SetScratchMode(bool On) override;
  bool LoopToSamplerPad(int32_t Deck, int32_t Pad) override;
  int32_t FocusedList() override;
  bool RipperShown() override;
  void LoadListItemToPlayer(int32_t List, int32_t Deck) override;
  bool QueueFromFileList(int32_t Deck) override;
  bool ListCopy() override;
  bool ListCut() override;
  bool ListPaste() override;
  bool ListClearFocused() override;
  bool ListSelectAll() override;
  bool ListLoadKey() override;
  bool PanelKey(uint32_t Key) override;
  void ResetPitchSlider(int32_t Deck) override;
  void NextFadePreset() override;
  void SetBrakeMode(int32_t Deck, bool On) override;
  void ToggleWheelMode(int32_t Deck, int32_t Which) override;
  void ToggleRemoteTrackMode(int32_t Deck) override;
  void CycleRemoteDisplayMode(int32_t Deck) override;
  void ConfirmRemoteDisplayMode(int32_t Deck) override;
  void RemoteTrackKeyUp(int32_t Deck, uint32_t Key) override;
  void RemoteLoadOrJump(int32_t Deck) override;

  // The start of a cue-list entry of the deck's title in ms; -1 when there is none.
  int32_t CueListEntryTime(int32_t Deck, int32_t Index);

 private:
  bool FireMouseUp(const std::string& Name, TMouseButton Button);
  bool FireClick(const std::string& Name, bool OnlyEnabled);
  bool ComponentVisible(const std::string& Name);
  // A control of the window has the keyboard focus.
  bool ControlFocused();
  bool RemoteUnitConnected();
  // The time of the lists' last search letter; 0 none.
  uint32_t LastTypeAheadTime();
  // The shown group's titles replace the deck's list.
  void AddShownGroupToList(int32_t Deck);
  // The steps after a deck took its list's first entry from a remote load.
  void AfterRemoteLoad(int32_t Deck);
  void RemoteLoadGroup(int32_t Deck);
  void RemoteQueueFileLine(int32_t Deck);
  void RemoteLoadTop(int32_t Deck);
  void RemoteLoadEntry(int32_t Deck);
  void JumpToCueEntry(int32_t Deck, int32_t Ms);

  TMainForm& F;
};
