// The decks' channel events: the forwarder that hands those a worker raises to the main
// thread, the events that are the window's (errors, fades, loading) and the output blocks
// for the loop sampler.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMLEDLbl.h"
#include "core/MMHTimer.h"
#include "dialogs/LoopSampler.h"
#include "engine/MMEngine.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "winmm/MMTimer.h"

int32_t TMainForm::DeckOf(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  int32_t Deck = C ? C->Tag() : -1;
  return Deck >= 0 && Deck < DeckCount ? Deck : -1;
}

void TMainForm::AudioPlayerFadeToDone(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D == 0 || D == 1) ShowFadeVolume(D);
}

void TMainForm::AudioPlayerBufferDone(TObject* Sender, int32_t Position, char* Data, int32_t Length) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  // On the channel's thread: the buffer's own lock, never the fade lock that the end of
  // a title holds while it waits for this very thread.
  const TLoopAppend R =
      AppendLoopBlock(Desk->LoopSamplers->Buffers[D], Position, reinterpret_cast<const uint8_t*>(Data), Length);
  // Only the loop sampler window records: it shows the recording, and ends it at the stop
  // mark, on the main thread.
  if (R.Appended && FDeckEvents) FDeckEvents->Raise(D, TDeckEvent::LoopRecorded);
  if (R.Stop && FDeckEvents) FDeckEvents->Raise(D, TDeckEvent::LoopStopped);
}

// ---------------------------------------------------------------------------------
// Binding the channels' events.

void TMainForm::BindDeckEvents() {
  FDeckEvents =
      std::make_unique<TDeckEventForwarder>([this](int32_t Deck, TDeckEvent Event) { DeckEvent(Deck, Event); });
  for (const std::unique_ptr<TDeck>& D : Desk->Decks) {
    D->BindEvents(*FDeckEvents, this);
    // A loop recording waiting for its stop mark ends with the title.
    D->SubscribeEnded([this](int32_t Deck) { Desk->LoopSamplers->TitleEnded(Deck); });
    // The deck's title counts as played today.
    D->SubscribePlayed([this](int32_t Deck, const std::string& Line) { ListsPane->MarkTitlePlayed(Deck, Line, true); });
    TVIRurerFileChannel* C = D->Channel();
    if (!C) continue;
    C->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
    C->OnBufferDone = TMMBufferDoneEvent(this, &TMainForm::AudioPlayerBufferDone);
  }
}

void TMainForm::DeckEvent(int32_t Deck, TDeckEvent Event) {
  TDeck& K = *Desk->Decks[Deck];
  TObject* Sender = K.Channel();
  switch (Event) {
    case TDeckEvent::PitchToDone: K.AudioPlayerPitchToDone(Sender); break;
    case TDeckEvent::FadeToDone: AudioPlayerFadeToDone(Sender); break;
    case TDeckEvent::LoopDone: K.AudioPlayerLoopDone(Sender); break;
    case TDeckEvent::DropOut: K.AudioPlayerDropOut(Sender); break;
    case TDeckEvent::SeekMode: K.AudioPlayerSeekMode(Sender); break;
    case TDeckEvent::Loading: AudioPlayerLoading(Sender); break;
    case TDeckEvent::LoopRecorded: Desk->LoopSamplers->ShowRecording(Deck); break;
    case TDeckEvent::LoopStopped:
      if (TSamplerForm* W = Desk->Decks[Deck]->View().SamplerForm)
        W->btnStopMouseDown(nullptr, mbLeft, TShiftState(), 0, 0);
      break;
    default: break;
  }
}
