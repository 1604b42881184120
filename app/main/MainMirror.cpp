// The window's side of the remote mirror: what a deck shows, read from its record and
// controls, and the mirroring methods the window, the hardware form and the command
// server call, each handed to the mirror.
#include "HW.h"
#include "Main.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "engine/MMEngine.h"

TRemoteDeckView TMainForm::RemoteDeckView(int32_t Deck) {
  TRemoteDeckView V;
  if (Deck < 0 || Deck >= DeckCount) return V;
  TControlerRec& P = Desk->Decks[Deck]->Rec();
  TVIRurerFileChannel* C = P.AudioPlayer;
  V.Open = C && !Desk->Decks[Deck]->Empty();
  V.Plays = DeckPlays(Deck);
  V.SeekMode = C && C->SeekMode();
  V.TimeMode = P.TimeMode;
  V.PitchOn = P.PitchOn;
  V.PitchDiffMode = P.PitchDiffMode;
  V.TempoMode = P.TempoMode;
  V.PitchScale = P.PitchScale;
  V.TempoScale = P.TempoScale;
  V.PitchSliderPosition = P.PitchSlider ? P.PitchSlider->Position() : 0;
  V.Shuffle = P.Shuffle;
  V.SinglePlay = P.SinglePlay;
  V.LoopPlay = P.LoopPlay;
  V.BrakeMode = P.BrakeMode;
  V.RemoteDisplayMode = P.RemoteDisplayMode;
  V.WheelMode = P.WheelMode;
  V.RemoteTrackMode = P.RemoteTrackMode;
  V.RemoteListPos = P.RemoteListPos;
  V.TitleVisible = P.TitleVisible;
  V.Preload = P.ledPreload ? P.ledPreload->Progress() : -1;
  if (TMMBitmapSlider* S = P.PosSlider) {
    V.HasPosSlider = true;
    V.PosSliderEnabled = S->Enabled();
    V.PosSliderPosition = S->Position();
    V.PosSliderMax = S->MaxValue();
  }
  return V;
}

void TMainForm::RemoteShowTime(int32_t Deck, bool Playing, bool Resume, bool OnlyConnected) {
  Desk->Mirror->ShowTime(Deck, Playing, Resume, OnlyConnected);
}
void TMainForm::RemoteShowTrackNumber(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowTrackNumber(Deck, OnlyConnected);
}
void TMainForm::RemoteShowTimeMode(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowTimeMode(Deck, OnlyConnected);
}
void TMainForm::RemoteShowPitchMode(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowPitchMode(Deck, OnlyConnected);
}
void TMainForm::RemoteShowShuffle(int32_t Deck, bool OnlyConnected) { Desk->Mirror->ShowShuffle(Deck, OnlyConnected); }
void TMainForm::RemoteShowSinglePlay(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowSinglePlay(Deck, OnlyConnected);
}
void TMainForm::RemoteShowLoop(int32_t Deck, bool OnlyConnected) { Desk->Mirror->ShowLoop(Deck, OnlyConnected); }
void TMainForm::RemoteShowBrakeMode(int32_t Deck, bool Blink, bool OnlyConnected) {
  Desk->Mirror->ShowBrakeMode(Deck, Blink, OnlyConnected);
}
void TMainForm::RemoteShowPosition(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowPosition(Deck, OnlyConnected);
}
void TMainForm::RemoteShowListPosition(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowListPosition(Deck, OnlyConnected);
}
void TMainForm::RemoteShowPitchValue(int32_t Deck, bool Force, double Value, bool SendValue, bool SendText,
                                     bool OnlyConnected) {
  Desk->Mirror->ShowPitchValue(Deck, Force, Value, SendValue, SendText, OnlyConnected);
}
void TMainForm::RemoteShowPitch(int32_t Deck, bool Flag, double Value, bool OnlyConnected) {
  Desk->Mirror->ShowPitch(Deck, Flag, Value, OnlyConnected);
}
void TMainForm::RemoteShowBPM(int32_t Deck, bool Open, double BPM, bool OnlyConnected) {
  Desk->Mirror->ShowBPM(Deck, Open, BPM, OnlyConnected);
}
void TMainForm::RemoteShowTitle(int32_t Deck, bool Restart, bool OnlyConnected) {
  Desk->Mirror->ShowTitle(Deck, Restart, OnlyConnected);
}
