/*
 * Computes gains on the line through fade points and applies them to blocks of 8- or 16-bit PCM.
 * The owner fills and sorts a TMMFadeList and sets its playback fields. PcmApplyFades then cuts
 * each block at the points it meets and has RampChannel scale one channel of a piece at a time.
 * The position and gains reached go back into the list, so the next block continues from there.
 * The position search behind GetGainAt and PcmApplyFades halves the list and needs sorted points.
 */
#include "MMFade.h"

#include <cstring>

#include "core/MMMulDiv.h"

MM_IMPLEMENT_CLASS(TMMFadeList)

int32_t TMMFadeList::GetGainAt(int32_t Position) const {
  int32_t i = IndexFromPos(Position);
  if (i <= 0) return 0;
  if (i > FCount - 1) i = FCount - 1;
  if (i <= 0) return 0;
  const TFadePoint& a = FItems[size_t(i - 1)];
  const TFadePoint& b = FItems[size_t(i)];
  // Points of equal position would make the divisor below zero.
  if (a.Position >= b.Position) return 0;
  return a.Gain + MulDivTrunc(b.Gain - a.Gain, Position - a.Position, b.Position - a.Position);
}

void TMMFadeList::Assign(TPersistent* Source) {
  if (Source == this) return;
  auto* list = dynamic_cast<TMMFadeList*>(Source);
  if (Source && !list) {
    inherited::Assign(Source);
    return;
  }
  Clear();
  if (!list) return;
  SetCapacity(list->Count());
  for (int32_t i = 0; i < list->Count(); ++i) {
    TFadePoint p = list->GetFade(i);
    p.Tag = 0;
    Add(p);
  }
}

// Published interface: the programs do not call it.
void TMMFadeList::AssignEnvelope(TMMEnvelopeView* Envelope) {
  Clear();
  if (!Envelope) return;
  SetCapacity(Envelope->PointCount());
  TMMEnvelopePointList* points = Envelope->Points();
  for (int32_t i = 0; points && i < points->Count(); ++i) {
    TMMEnvelopePoint* p = points->GetPoint(i);
    // Only the overall gain is taken over. PcmApplyFades ramps with GainLeft and GainRight, which
    // start at 0 here.
    Add(TFadePoint{p->X, p->Y, 0, 0, 0});
  }
}

// Published interface: the programs do not call it.
void TMMFadeList::AssignToEnvelope(TMMEnvelopeView* Envelope) {
  if (!Envelope) return;
  Envelope->ResetPoints();
  for (int32_t i = 0; i < FCount; ++i) {
    TMMEnvelopePoint point;
    point.SetPoint(FItems[size_t(i)].Position, FItems[size_t(i)].Gain, false);
    Envelope->InsertPoint(&point, false);
  }
}

namespace {

// Ramps one channel of n bytes (every Stride-th sample) from gain G0 toward G1, which
// lies Span samples ahead, exactly linearly in Q16. Returns the Q14 gain reached.
int32_t RampChannel(uint8_t* Data, int32_t Samples, int32_t Stride, bool Eight, int32_t G0, int32_t G1, int32_t Span,
                    bool& Clipped) {
  if (G0 == 16384 && G1 == 16384) return 16384;
  if (G0 == 0 && G1 == 0) {
    for (int32_t k = 0; k < Samples; ++k) {
      uint8_t* p = Data + int64_t(k) * Stride;
      if (Eight)
        *p = 128;
      else
        std::memset(p, 0, 2);
    }
    return 0;
  }
  const int32_t S = Span > 0 ? Span : 1;
  const int32_t D = G1 > G0 ? G1 - G0 : G0 - G1;
  // Each sample moves the gain by m, and err spreads the remainder r over the span. From 0 to 10
  // in 4 samples, m and r are 2 and the applied gains are 0, 2, 5, 7; the fifth sample would get
  // exactly 10.
  const int32_t m = D / S, r = D % S, dir = G1 >= G0 ? 1 : -1;
  int32_t err = S / 2;
  int32_t g = G0 * 4;
  for (int32_t k = 0; k < Samples; ++k) {
    uint8_t* p = Data + int64_t(k) * Stride;
    if (Eight) {
      const int32_t s = int32_t(*p) - 128;
      const int64_t v = int64_t(s * 256) * g;
      int32_t out;
      // The product is scaled so that full scale fills 32 bits, for 8-bit samples through the
      // extra factor 256. Leaving the 32-bit range therefore means clipping.
      if (v > INT32_MAX || v < INT32_MIN) {
        Clipped = true;
        out = s >= 0 ? 127 : -128;
      } else {
        out = int32_t(v) >> 24;
      }
      *p = uint8_t(out + 128);
    } else {
      int16_t s;
      std::memcpy(&s, p, 2);
      const int64_t v = int64_t(s) * g;
      int32_t out;
      if (v > INT32_MAX || v < INT32_MIN) {
        Clipped = true;
        out = s >= 0 ? 32767 : -32768;
      } else {
        out = int32_t(v) >> 16;
      }
      const int16_t o = int16_t(out);
      std::memcpy(p, &o, 2);
    }
    g += dir * m * 4;
    err -= r;
    if (err < 0) {
      err += S;
      g += dir * 4;
    }
  }
  return g / 4;
}

}  // namespace

bool PcmApplyFades(const WAVEFORMATEX* pwfx, void* Data, int32_t Bytes, TMMFadeList* List) {
  if (!pwfx || pwfx->wFormatTag != WAVE_FORMAT_PCM || !List || !Data) return false;
  bool clipped = false;
  const bool eight = pwfx->wBitsPerSample == 8;
  const bool stereo = pwfx->nChannels >= 2;
  const int32_t sampleBytes = eight ? 1 : 2;
  const int32_t frameBytes = sampleBytes * (stereo ? 2 : 1);
  const int32_t shift = (stereo ? 1 : 0) + (eight ? 0 : 1);
  uint8_t* p = static_cast<uint8_t*>(Data);
  int32_t remaining = Bytes;
  // Starts at the last point at or before the position. Its span is zero or negative, so the loop
  // only steps over it without loading its gains; CurrentLeft and CurrentRight must already fit
  // CurrentPosition.
  int32_t index = List->IndexFromPos(List->CurrentPosition) - 1;
  List->CurrentIndex = index > 0 ? index : 0;
  while (remaining > 0 && List->CurrentIndex < List->Count()) {
    const TFadePoint& P = List->GetFade(List->CurrentIndex);
    const int64_t span = int64_t(P.Position) - List->CurrentPosition;
    const int32_t n = int32_t(span < remaining ? span : remaining);
    if (n > 0) {
      // The ramp length is the whole distance to the point in frames, not just this block's share,
      // so a ramp cut by the block end keeps its slope. For 16-bit stereo, 4000 bytes are 1000
      // frames.
      const int32_t S = int32_t(span >> shift);
      const int32_t samples = n / frameBytes;
      List->CurrentLeft = RampChannel(p, samples, frameBytes, eight, List->CurrentLeft, P.GainLeft, S, clipped);
      if (stereo)
        List->CurrentRight =
            RampChannel(p + sampleBytes, samples, frameBytes, eight, List->CurrentRight, P.GainRight, S, clipped);
      p += n;
      remaining -= n;
      List->CurrentPosition += n;
    }
    if (List->CurrentPosition >= P.Position) ++List->CurrentIndex;
  }
  return clipped;
}
