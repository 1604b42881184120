// The decks' channel events: bound to the window's handlers, handed to the main thread
// when a worker raises them, and passed on to the deck; the output blocks for the loop
// sampler.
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

// ---------------------------------------------------------------------------------
// The channel's events.

void TMainForm::AudioPlayerChange(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->ChannelChanged();
}

void TMainForm::AudioPlayerPlayEnd(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->PlayEnded();
}

void TMainForm::AudioPlayerPitchToDone(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->PitchToDone();
}

bool TMainForm::LoopRecordingToMark(int32_t Deck) {
  TLoopBufferRec& B = LoopSamplerBuffers[Deck];
  std::lock_guard<std::mutex> G(B.Lock);
  return B.Recording && B.StopAt >= 0;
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
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = Desk->Decks[D]->View();
    TVIRurerFileChannel* C = Desk->Decks[D]->Channel();
    if (!C) continue;
    C->SetTag(D);
    // Decks 1 and 2 keep a block of audio at their cue point: cue points and loops play from it.
    C->SetUseCueMem(D < 2);
    C->OnChange = TNotifyEvent(this, &TMainForm::AudioPlayerChange);
    C->OnPlayEnd = TNotifyEvent(this, &TMainForm::AudioPlayerPlayEnd);
    C->OnSeeking = TNotifyEvent(this, &TMainForm::AudioPlayerSeeking);
    C->OnSeekDone = TNotifyEvent(this, &TMainForm::AudioPlayerSeekDone);
    C->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
    C->OnBufferDone = TMMBufferDoneEvent(this, &TMainForm::AudioPlayerBufferDone);
    // Raised on the channel's threads: handed to the main thread.
    C->OnPitchToDone = TNotifyEvent(this, &TMainForm::ForwardPitchToDone);
    if (D < 2) C->OnFadeToDone = TNotifyEvent(this, &TMainForm::ForwardFadeToDone);
    C->OnLoopDone = TNotifyEvent(this, &TMainForm::ForwardLoopDone);
    C->OnDropOut = TNotifyEvent(this, &TMainForm::ForwardDropOut);
    C->OnSeekMode = TNotifyEvent(this, &TMainForm::ForwardSeekMode);
    C->OnLoading = TNotifyEvent(this, &TMainForm::ForwardLoading);
    P.JobTimer = new TMMHiTimer(this);
    P.JobTimer->SetTag(D);
    P.JobTimer->SetEnabled(false);
    P.JobTimer->SetCallBackMode(cmThread);
    P.JobTimer->SetSynchronize(true);
    P.JobTimer->SetInterval(200);
    P.JobTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::JobTimerTimer));
    P.SeekStepTimer = new TTimer(this);
    P.SeekStepTimer->SetTag(D);
    P.SeekStepTimer->SetEnabled(false);
    P.SeekStepTimer->SetInterval(500);
    P.SeekStepTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SeekStepTimerTimer));
    P.SeekTrackTimer = new TTimer(this);
    P.SeekTrackTimer->SetTag(D);
    P.SeekTrackTimer->SetEnabled(false);
    P.SeekTrackTimer->SetInterval(200);
    P.SeekTrackTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SeekTrackTimerTimer));
  }
}

void TMainForm::ForwardPitchToDone(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::PitchToDone); }
void TMainForm::ForwardFadeToDone(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::FadeToDone); }
void TMainForm::ForwardLoopDone(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::LoopDone); }
void TMainForm::ForwardDropOut(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::DropOut); }
void TMainForm::ForwardSeekMode(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::SeekMode); }
void TMainForm::ForwardLoading(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::Loading); }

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
  TObject* Sender = Desk->Decks[Deck]->Channel();
  switch (Event) {
    case TDeckEvent::PitchToDone: AudioPlayerPitchToDone(Sender); break;
    case TDeckEvent::FadeToDone: AudioPlayerFadeToDone(Sender); break;
    case TDeckEvent::LoopDone: AudioPlayerLoopDone(Sender); break;
    case TDeckEvent::DropOut: AudioPlayerDropOut(Sender); break;
    case TDeckEvent::SeekMode: AudioPlayerSeekMode(Sender); break;
    case TDeckEvent::Loading: AudioPlayerLoading(Sender); break;
    case TDeckEvent::LoopRecorded: ShowLoopRecording(Deck); break;
    case TDeckEvent::LoopStopped:
      if (TSamplerForm* W = Desk->Decks[Deck]->View().SamplerForm)
        W->btnStopMouseDown(nullptr, mbLeft, TShiftState(), 0, 0);
      break;
    default: break;
  }
}
