#pragma once
// The mixing desk under the main window: the decks, automatic play and the cross-fade,
// the sampler pads, the monitor player, the recorder, the remote units' mirror, the key
// map, the mixer with the engines, the equaliser and dynamics panels, and the display
// feed. The window makes the desk and hosts its rooms; the desk owns them, so that whoever
// reaches a deck, the pads or the recorder names the desk's room that holds it.
#include <cstdint>
#include <memory>

#include "AutoPlay.h"
#include "Commands.h"
#include "Deck.h"
#include "DisplayFeed.h"
#include "DynamicsPanel.h"
#include "EQPanel.h"
#include "FunctionButtons.h"
#include "LoopSamplers.h"
#include "Mixer.h"
#include "MonitorPlayer.h"
#include "Recorder.h"
#include "RemoteMirror.h"
#include "SamplerPads.h"

class TDesk : private TRemoteMirrorHost, private TAutoPlayDecks, private TRecorderHost {
 public:
  // The rooms that need no control of the window are made with the desk. Every room
  // reaches the window's controls through Window.
  TDesk(TWindowPort& Window, TDeckHost& DeckHost, TAutoPlayHost& AutoHost, TMonitorHost& MonitorHost);
  TDesk(const TDesk&) = delete;
  TDesk& operator=(const TDesk&) = delete;

  // The pads find their channels and buttons by name, the key map asks the window's
  // panels: both are made once the window's controls are there.
  void MakePads(TSamplerPadsHost& Host);
  void MakeCommands(TCommandsHost& Host);
  // The loop sampler windows are the main window's own (owner and parent).
  void MakeLoopSamplers(TForm& Owner);
  // The display feed's timer belongs to the window, which hosts it.
  void MakeFeed(std::unique_ptr<TDisplayFeedHost> Host);
  // The window's lists, given to the decks once the window has made them.
  void BindLists(TDeckLists& Lists) {
    for (const std::unique_ptr<TDeck>& D : Decks) D->BindLists(Lists);
  }

  std::unique_ptr<TDeck> Decks[DeckCount];
  const std::unique_ptr<TAutoPlay> Auto;
  const std::unique_ptr<TRemoteMirror> Mirror;
  std::unique_ptr<TCommands> Commands;
  std::unique_ptr<TSamplerPads> Pads;
  const std::unique_ptr<TMainRecorder> Recorder;
  const std::unique_ptr<TMonitorPlayer> Monitor;
  const std::unique_ptr<TMixer> Mixer;
  const std::unique_ptr<TEQPanel> EQ;
  const std::unique_ptr<TDynamicsPanel> Dynamics;
  std::unique_ptr<TLoopSamplers> LoopSamplers;
  const std::unique_ptr<TFunctionButtons> FunctionButtons;
  std::unique_ptr<TDisplayFeed> Feed;

 private:
  TWindowPort& FWindow;
  // What the mirror reads of the decks.
  TRemoteDeckView RemoteDeckView(int32_t Deck) override;
  int32_t ShownTime(int32_t Deck) override { return Decks[Deck]->ShownTime(); }
  int32_t ShownTrackNumber(int32_t Deck) override { return Decks[Deck]->ShownTrackNumber(); }
  std::string TitleText(int32_t Deck) override { return Decks[Deck]->TitleText(); }
  double PlayerBPM(int32_t Deck) override { return Decks[Deck]->BPM(); }
  // What automatic play does to the decks.
  TDeckView& Controler(int32_t Deck) override { return Decks[Deck]->View(); }
  TVIRurerFileChannel* Channel(int32_t Deck) override { return Decks[Deck]->Channel(); }
  TMMCriticalSection& ChannelLock(int32_t Deck) override { return Decks[Deck]->ChannelLock(); }
  bool DeckPlays(int32_t Deck) override { return Decks[Deck]->Plays(); }
  void StandStill(int32_t Deck, bool ClearLoop) override { Decks[Deck]->StandStill(ClearLoop); }
  bool PlayPause(int32_t Deck, int32_t Volume, int32_t FadeTime, bool UseVolume, bool Brake) override {
    return Decks[Deck]->PlayPause(Volume, FadeTime, UseVolume, Brake);
  }
  void CancelLoopCapture(int32_t Deck) override { Decks[Deck]->CancelLoopCapture(); }
  void SetRemoteLamp(int32_t Lamp, int32_t State, bool Blink) override { Mirror->SetLamp(Lamp, State, Blink); }
  void RemoteShowShuffle(int32_t Deck, bool OnlyConnected) override { Mirror->ShowShuffle(Deck, OnlyConnected); }
  void RemoteShowLoop(int32_t Deck, bool OnlyConnected) override { Mirror->ShowLoop(Deck, OnlyConnected); }
  void RemoteShowSinglePlay(int32_t Deck, bool OnlyConnected) override { Mirror->ShowSinglePlay(Deck, OnlyConnected); }
  void ApplyDynamicsSwitch() override;
  // What the recorder asks of the decks and the mixer.
  bool PlayingTitle(std::string& Title) override;
  int32_t RecordInput() override { return Mixer->RecordInput(); }
};
