#pragma once
// The command dispatcher: every key of the main window and every button of a remote unit
// as one command word, carried out on a deck or on the window. It remembers the one
// command that is held down, so that its release reaches the right handler, gates the
// keys that may come while one is held, accelerates the pitch-slider keys and keeps the
// character of a key taken as a command out of the focused list. Most commands end in the
// handler a click on the deck's control reaches, found by its name, so that a key, a
// remote button and a click behave alike. The dispatcher reaches the window through
// TCommandsHost.
#include <cstdint>
#include <string>

#include "CommandWord.h"
#include "WindowPort.h"
#include "remote/MainServices.h"
#include "vcl/Controls.h"

class TComponent;
class TDeck;
struct TDeckView;

class TCommandsHost {
 public:
  virtual ~TCommandsHost() = default;
  // Deck 0..2; the remote units' own state of decks 0 and 1.
  virtual TDeck& CommandDeck(int32_t Deck) = 0;
  virtual TDeckRemoteState& RemoteState(int32_t Deck) = 0;
  // The modifier held at this moment: 17 Ctrl, else 16 Shift, else 18 Alt, else 0.
  virtual uint32_t HeldModifier() = 0;

  // Global keys.
  virtual bool PreListenToggle(int32_t List, bool NeedFocus) = 0;
  // Left and right: the monitor's or a deck's position moves while the key is down
  // (Deck 0 the monitor; Forward or back); stopped on the release.
  virtual bool MonitorPlaying() = 0;
  virtual void StartPositionKey(int32_t Deck, bool Forward) = 0;
  virtual void EndPositionKey(int32_t Deck) = 0;
  virtual bool AnySamplerPadPlaying() = 0;
  virtual void StopAllSamplerPads() = 0;
  virtual void TriggerSamplerPad(int32_t Pad) = 0;
  virtual void SetSamplerRouting(int32_t Target) = 0;
  virtual void SetScratchMode(bool On) = 0;
  virtual bool LoopToSamplerPad(int32_t Deck, int32_t Pad) = 0;

  // Deck keys on the lists and the panels.
  virtual int32_t FocusedList() = 0;
  virtual bool RipperShown() = 0;
  virtual void LoadListItemToPlayer(int32_t List, int32_t Deck) = 0;
  virtual bool QueueFromFileList(int32_t Deck) = 0;
  virtual bool ListCopy() = 0;
  virtual bool ListCut() = 0;
  virtual bool ListPaste() = 0;
  virtual bool ListClearFocused() = 0;
  virtual bool ListSelectAll() = 0;
  virtual bool ListLoadKey() = 0;
  // Alt+G, K, M, R and W.
  virtual bool PanelKey(uint32_t Key) = 0;
  virtual void ResetPitchSlider(int32_t Deck) = 0;

  // The remote-only codes that are the window's.
  virtual void NextFadePreset() = 0;
  virtual void SetBrakeMode(int32_t Deck, bool On) = 0;
  virtual void ToggleWheelMode(int32_t Deck, int32_t Which) = 0;
  virtual void ToggleRemoteTrackMode(int32_t Deck) = 0;
  virtual void CycleRemoteDisplayMode(int32_t Deck) = 0;
  virtual void ConfirmRemoteDisplayMode(int32_t Deck) = 0;
  // The track key's release in a browse mode (1014, or 1026 while 1014 is held) and the
  // load key's release (1022).
  virtual void RemoteTrackKeyUp(int32_t Deck, uint32_t Key) = 0;
  virtual void RemoteLoadOrJump(int32_t Deck) = 0;
};

class TCommands {
 public:
  TCommands(TWindowPort& Window, TCommandsHost& Host) : FWindow(Window), FHost(Host) {}

  // The keyboard: true when the key was taken as a command (the key is then consumed).
  bool KeyDown(uint32_t Key);
  bool KeyUp(uint32_t Key);
  // A character typed by a key taken as a command: false, it is dropped.
  bool KeepsCharacter() const { return !KeySwallow; }

  // One command word; true when it was handled.
  bool Execute(uint32_t Command);
  bool AcceptsWhileHeld(uint32_t Key) const;
  // The window lost the keyboard: the held command is released as its key-up would.
  void ReleaseHeld();

  // -1 or the word of the last handled key-down.
  int32_t HeldCommand = -1;
  int64_t SliderKeyStart = -1;
  int32_t SliderKeyStep = 1;
  // A key-down was taken as a command and its key-up has not come yet.
  bool KeySwallow = false;

 private:
  enum class THold { Hold, Keep };
  bool FireMouseDown(const std::string& Name, TMouseButton Button, int32_t X);
  bool FireMouseUp(const std::string& Name, TMouseButton Button);
  bool FireClick(const std::string& Name, bool OnlyEnabled);
  bool GlobalKeyDown(uint32_t Key);
  void GlobalKeyUp(uint32_t Key);
  bool DeckKeyDown(int32_t Deck, uint32_t Key);
  void DeckKeyUp(int32_t Deck, uint32_t Key);
  bool RemoteKeyDown(int32_t Deck, uint32_t Key);
  void PitchKeyStep(int32_t Deck, bool Raise);
  void CueMemKeyUp(int32_t Deck);
  bool CueMemArmed(int32_t Deck);

  TWindowPort& FWindow;
  TCommandsHost& FHost;
  THold FHoldResult = THold::Hold;
};
