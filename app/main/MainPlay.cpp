// The decks' channel events: the forwarder that hands those a worker raises to the main
// thread, the events that are the window's (errors, fades, loading) and the output blocks
// for the loop sampler.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "HW.h"
#include "Main.h"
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
      AppendLoopBlock(LoopSamplerBuffers[D], Position, reinterpret_cast<const uint8_t*>(Data), Length);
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
    // A loop recording waiting for its stop mark ends with the title: the deck's loop
    // sampler window takes the press of its stop button.
    D->SubscribeEnded([this](int32_t Deck) {
      TLoopBufferRec& B = LoopSamplerBuffers[Deck];
      bool ToMark;
      {
        std::lock_guard<std::mutex> G(B.Lock);
        ToMark = B.Recording && B.StopAt >= 0;
      }
      if (ToMark) LoopSamplerStop(Deck);
    });
    // The deck's title counts as played today.
    D->SubscribePlayed([this](int32_t Deck, const std::string& Line) { MarkTitlePlayed(Deck, Line, true); });
    TVIRurerFileChannel* C = D->Channel();
    if (!C) continue;
    C->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
    C->OnBufferDone = TMMBufferDoneEvent(this, &TMainForm::AudioPlayerBufferDone);
  }
}

void TMainForm::ShowLoopRecording(int32_t Deck) {
  TSamplerForm* W = Desk->Decks[Deck]->View().SamplerForm;
  if (!W) return;
  TLoopBufferRec& B = LoopSamplerBuffers[Deck];
  int32_t Fill, Size;
  {
    std::lock_guard<std::mutex> G(B.Lock);
    Fill = B.Fill;
    Size = B.Size;
  }
  if (Size <= 0) return;
  // A full buffer drops its oldest bytes for new ones: the view is not extended then.
  if (Fill < Size) W->DrawLoopWave(false, true);
  W->SetLevelGauge(int32_t(int64_t(Fill) * 100 / Size));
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
    case TDeckEvent::LoopRecorded: ShowLoopRecording(Deck); break;
    case TDeckEvent::LoopStopped:
      if (TSamplerForm* W = Desk->Decks[Deck]->View().SamplerForm)
        W->btnStopMouseDown(nullptr, mbLeft, TShiftState(), 0, 0);
      break;
    default: break;
  }
}
