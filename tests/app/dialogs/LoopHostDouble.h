#pragma once
// The main window as the loop sampler sees it: the decks' loop buffers, a deck format and
// play cursor the test sets, and the deck's loop LED as it was last shown.
#include "core/MMUtils.h"
#include "dialogs/LoopSampler.h"

namespace looptest {

struct TLoopHostDouble : TLoopSamplerHost {
  TLoopBufferRec Buffers[3];
  WAVEFORMATEX Format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  bool Loaded = true;
  int32_t Cursor = -1;
  int32_t LedGlyph = -1;
  bool LedVisible = false;
  ~TLoopHostDouble() override {
    for (TLoopBufferRec& B : Buffers) GlobalBlockFree(B.Data);
  }
  TLoopBufferRec& LoopBuffer(int32_t Deck) override { return Buffers[Deck]; }
  TVIRurerChannel* LoopChannel(int32_t) override { return nullptr; }
  const WAVEFORMATEX* DeckFormat(int32_t) override { return Loaded ? &Format : nullptr; }
  int32_t DeckPlayCursor(int32_t) override { return Cursor; }
  void SetDeckLoopLed(int32_t, int32_t Glyph, bool Visible) override {
    if (Glyph >= 0) LedGlyph = Glyph;
    LedVisible = Visible;
  }
};

}  // namespace looptest
