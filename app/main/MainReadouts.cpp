// The lamps with their remote lamps, and the small sizes and time texts of the read-outs.
#include <algorithm>
#include <cstdio>

#include "Main.h"
#include "controls/MMBmpEx.h"

int32_t VisualBufferSize(int32_t FFTLength) { return std::max(2 * FFTLength, 17640); }

// At 50 ms, 16-bit stereo above 88.2 kHz would read more than the block holds.
int32_t BeatReadBytes(int32_t IntervalBytes, int32_t BufferSize) { return std::clamp(IntervalBytes, 0, BufferSize); }

std::string MsToMinSecText(int32_t Ms, int32_t Part, bool Pad) {
  int32_t Total = std::max(Ms, 0) / 1000;
  int32_t Minutes = (Total / 60) % 60, Seconds = Total % 60;
  char M[8], S[8];
  std::snprintf(M, sizeof M, Pad ? "%02d" : "%d", Minutes);
  std::snprintf(S, sizeof S, "%02d", Seconds);
  switch (Part) {
    case 0: return std::string(M) + ":" + S;
    case 1: return M;
    case 2: return S;
    default: return "";
  }
}

// ---------------------------------------------------------------------------------

void TMainForm::SetLampGlyph(TMMBitmapListImage* Image, int32_t Glyph, bool Blink, bool ToRemote) {
  if (!Image) return;
  if (ToRemote) Desk->Mirror->SetLamp(Tag2(Image), Glyph, Blink);
  for (const std::unique_ptr<TDeck>& D : Desk->Decks)
    if (D->View().ledPlayState == Image) D->View().PlayStateGlyph = Glyph;
  if (Glyph != Image->GlyphIndex()) Image->SetGlyphIndex(Glyph);
}
