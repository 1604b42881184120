// The mixing desk: its rooms made and owned, and what the mirror reads of the decks.
#include "Desk.h"

#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"

// Builds and owns the desk's rooms and gathers what some of them ask of the decks. The constructor
// makes the rooms and then the decks; the pads, commands, loop samplers and feed stay null until
// their Make method is called with the host or owner they need. PlayingTitle and RemoteDeckView
// read the decks afresh at each call and keep nothing.
TDesk::TDesk(TWindowPort& Window, TDeckHost& DeckHost, TAutoPlayHost& AutoHost, TMonitorHost& MonitorHost)
    : Auto(std::make_unique<TAutoPlay>(Window, static_cast<TAutoPlayDecks&>(*this), AutoHost)),
      Mirror(std::make_unique<TRemoteMirror>(static_cast<TRemoteMirrorHost&>(*this))),
      Recorder(std::make_unique<TMainRecorder>(Window, static_cast<TRecorderHost&>(*this))),
      Monitor(std::make_unique<TMonitorPlayer>(Window, MonitorHost)),
      Mixer(std::make_unique<TMixer>(Window, *this)),
      EQ(std::make_unique<TEQPanel>(Window, *this)),
      Dynamics(std::make_unique<TDynamicsPanel>(Window, *this)),
      FunctionButtons(std::make_unique<TFunctionButtons>(Window, *this)),
      FWindow(Window) {
  // The rooms above were handed the desk while these entries were still null, so a room's
  // constructor must not ask for a deck. Decks is declared first in the class and is therefore
  // destroyed last, after the rooms that refer to it.
  for (int32_t D = 0; D < DeckCount; ++D) Decks[D] = std::make_unique<TDeck>(Window, DeckHost, *this, D);
}

void TDesk::MakePads(TSamplerPadsHost& Host) { Pads = std::make_unique<TSamplerPads>(FWindow, Host); }

void TDesk::MakeCommands(TCommandsHost& Host) { Commands = std::make_unique<TCommands>(FWindow, Host); }

void TDesk::MakeLoopSamplers(TForm& Owner) { LoopSamplers = std::make_unique<TLoopSamplers>(FWindow, *this, Owner); }

// The gain control acts only while automatic play runs continuously.
void TDesk::ApplyDynamicsSwitch() { Dynamics->SetAGCEnabled(AppSettings.DynamicsEnabled); }

void TDesk::MakeFeed(std::unique_ptr<TDisplayFeedHost> Host) {
  Feed = std::make_unique<TDisplayFeed>(FWindow, *this, std::move(Host));
}

// Deck 0 wins when both decks play; Title is left untouched when the result is false.
bool TDesk::PlayingTitle(std::string& Title) {
  for (int32_t D = 0; D < 2; ++D)
    if (Decks[D]->Channel() && Decks[D]->Plays()) {
      Title = Decks[D]->TitleText();
      return true;
    }
  return false;
}

// An index out of range gives the view's defaults, before any deck is touched.
TRemoteDeckView TDesk::RemoteDeckView(int32_t Deck) {
  TRemoteDeckView V;
  if (Deck < 0 || Deck >= DeckCount) return V;
  TDeckView& P = Decks[Deck]->View();
  TVIRurerFileChannel* C = Decks[Deck]->Channel();
  V.Open = C && !Decks[Deck]->Empty();
  V.Plays = Decks[Deck]->Plays();
  V.SeekMode = C && C->SeekMode();
  V.TimeMode = P.TimeMode;
  V.PitchOn = P.PitchOn;
  V.PitchDiffMode = P.PitchDiffMode;
  V.TempoMode = P.TempoMode;
  V.PitchScale = P.PitchScale;
  V.TempoScale = P.TempoScale;
  V.PitchSliderPosition = P.PitchSlider ? P.PitchSlider->Position() : 0;
  V.ChannelPitch = C ? (P.TempoMode ? C->Tempo() : C->Pitch()) : 0;
  // A RemotePitch of -9999 or below counts as no pitch shown.
  V.RemotePitchShown = P.RemotePitch > -9999;
  V.Shuffle = P.Shuffle;
  V.SinglePlay = P.SinglePlay;
  V.LoopPlay = P.LoopPlay;
  V.BrakeMode = P.BrakeMode;
  V.RemoteDisplayMode = P.RemoteDisplayMode;
  V.WheelMode = P.WheelMode;
  V.RemoteTrackMode = P.RemoteTrackMode;
  V.RemoteListPos = P.RemoteListPos;
  V.TitleVisible = P.TitleVisible;
  // The -1 tells a deck without a preload lamp from one whose progress is 0.
  V.Preload = P.ledPreload ? P.ledPreload->Progress() : -1;
  if (TMMBitmapSlider* S = P.PosSlider) {
    V.HasPosSlider = true;
    V.PosSliderEnabled = S->Enabled();
    V.PosSliderPosition = S->Position();
    V.PosSliderMax = S->MaxValue();
  }
  return V;
}
