// The window's side of the remote mirror: the mirroring methods the window, the hardware
// form and the command server call, each handed to the mirror.
#include "HW.h"
#include "Main.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "engine/MMEngine.h"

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
void TMainForm::RemoteShowPosition(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowPosition(Deck, OnlyConnected);
}
void TMainForm::RemoteShowListPosition(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowListPosition(Deck, OnlyConnected);
}
void TMainForm::RemoteShowTitle(int32_t Deck, bool Restart, bool OnlyConnected) {
  Desk->Mirror->ShowTitle(Deck, Restart, OnlyConnected);
}
