// The decks' loop samplers: the windows made over the decks' recordings and loop
// channels, their presses, and the recording shown as it grows.
#include "LoopSamplers.h"

#include <mutex>
#include <string>

#include "Desk.h"
#include "WindowPort.h"
#include "controls/MMBmpBtn.h"
#include "dialogs/LoopSampler.h"
#include "engine/MMEngine.h"

namespace {

// The loop sampler's view of the deck and the main window's loop lamp.
class TDeckLoopSamplerHost final : public TLoopSamplerHost {
 public:
  TDeckLoopSamplerHost(TWindowPort& Window, TDesk& Desk, TLoopSamplers& Samplers) : W(Window), D(Desk), S(Samplers) {}
  TLoopBufferRec& LoopBuffer(int32_t Deck) override { return S.Buffers[Deck]; }
  TVIRurerChannel* LoopChannel(int32_t Deck) override { return D.Decks[Deck]->Sampler(); }
  const WAVEFORMATEX* DeckFormat(int32_t Deck) override {
    TVIRurerFileChannel* C = D.Decks[Deck]->Channel();
    return C && !D.Decks[Deck]->Empty() ? C->PWaveFormat() : nullptr;
  }
  int32_t DeckPlayCursor(int32_t Deck) override {
    TVIRurerFileChannel* C = D.Decks[Deck]->Channel();
    return C ? C->GetPlayCursor() : -1;
  }
  void SetDeckLoopLed(int32_t Deck, int32_t Glyph, bool Visible) override {
    auto* Led = dynamic_cast<TMMBitmapListImage*>(W.MainComponent("ledLoopSampler" + std::to_string(Deck + 1)));
    if (!Led) return;
    if (Glyph >= 0) Led->SetGlyphIndex(Glyph);
    Led->SetVisible(Visible);
  }

 private:
  TWindowPort& W;
  TDesk& D;
  TLoopSamplers& S;
};

// The host is made before the window it serves and goes after it.
struct TLoopSamplerHostHolder {
  TDeckLoopSamplerHost LoopHost;
};

// A deck's loop sampler window in the main window: it feeds the deck's loop channel.
class TDeckSamplerForm final : private TLoopSamplerHostHolder, public TSamplerForm {
 public:
  TDeckSamplerForm(TForm& Owner, TWindowPort& Window, TDesk& Desk, TLoopSamplers& Samplers, int32_t Deck)
      : TLoopSamplerHostHolder{{Window, Desk, Samplers}}, TSamplerForm(&Owner, &LoopHost, Deck) {}
  // The loop channel's OnLoadData, on its feeding thread.
  void ChannelLoadData(TObject*, char* Data, int32_t Length) { LoopSamplerFillBuffer(this, Data, Length); }
};

}  // namespace

TSamplerForm* TLoopSamplers::Window(int32_t Deck) {
  if (Deck < 0 || Deck >= DeckCount) return nullptr;
  TDeckView& P = FDesk.Decks[Deck]->View();
  if (!P.SamplerForm) {
    auto* W = new TDeckSamplerForm(FOwner, FWindow, FDesk, *this, Deck);
    // The channel is still closed: the window opens it when it plays.
    if (FDesk.Decks[Deck]->Sampler())
      FDesk.Decks[Deck]->Sampler()->OnLoadData = TMMLoadData(W, &TDeckSamplerForm::ChannelLoadData);
    P.SamplerForm = W;
  }
  return P.SamplerForm;
}

void TLoopSamplers::btnLoopSamplerClick(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  TSamplerForm* W = C ? Window(int32_t(C->Tag())) : nullptr;
  if (!W) return;
  W->SetParentWindow(FOwner.Handle());
  W->Show();
}

void TLoopSamplers::FreeWindows() {
  for (const std::unique_ptr<TDeck>& D : FDesk.Decks) {
    TDeckView& P = D->View();
    if (!P.SamplerForm) continue;
    // Its destructor closes the loop channel, so nothing feeds through the handler after.
    P.SamplerForm->Free();
    P.SamplerForm = nullptr;
    if (D->Sampler()) D->Sampler()->OnLoadData = TMMLoadData();
  }
}

void TLoopSamplers::PressWindow(int32_t Deck, int32_t Pressed) {
  TSamplerForm* W = Window(Deck);
  if (!W) return;
  switch (Pressed) {
    case 0: W->btnRecordMouseDown(nullptr, mbLeft, TShiftState(), 0, 0); break;
    case 1: W->btnStopMouseDown(nullptr, mbLeft, TShiftState(), 0, 0); break;
    case 2: W->btnPlayMouseDown(nullptr, mbLeft, TShiftState(), 0, 0); break;
    default: break;
  }
}

void TLoopSamplers::TitleEnded(int32_t Deck) {
  TLoopBufferRec& B = Buffers[Deck];
  bool ToMark;
  {
    std::lock_guard<std::mutex> G(B.Lock);
    ToMark = B.Recording && B.StopAt >= 0;
  }
  // The deck's loop sampler window takes the press of its stop button.
  if (ToMark) Stop(Deck);
}

void TLoopSamplers::ShowRecording(int32_t Deck) {
  TSamplerForm* W = FDesk.Decks[Deck]->View().SamplerForm;
  if (!W) return;
  TLoopBufferRec& B = Buffers[Deck];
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
