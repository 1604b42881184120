#pragma once
// The fade list: gain points along a PCM stream (byte positions, Q14 gains), and the
// kernels that ramp successive 8- or 16-bit blocks between them, keeping the position
// and the gains reached between blocks.
#include <cstdint>
#include <vector>

#include "MMEnvelp.h"
#include "MMRecLst.h"
#include "winmm/MMSystem.h"

struct TFadePoint {
  int32_t Position;  // bytes of the stream; the sort key
  int32_t Gain;      // overall gain, Q14
  int32_t GainLeft;  // left (or mono) gain at this point, Q14
  int32_t GainRight;
  int32_t Tag;
};

class TMMFadeList : public TMMRecordList<TFadePoint, &TFadePoint::Position> {
  MM_DECLARE_CLASS(TMMFadeList, TMMObject)
 public:
  TMMFadeList() = default;

  // A fade list or nil.
  void Assign(TPersistent* Source) override;
  // One fade point per envelope point (Position = X, Gain = Y); nil empties the list.
  virtual void AssignEnvelope(TMMEnvelopeView* Envelope);
  // Replaces the envelope's inner points by the fade points.
  virtual void AssignToEnvelope(TMMEnvelopeView* Envelope);

  // Without notification; callers Sort after adding.
  void Clear() override { ClearRecords(); }
  int32_t Add(const TFadePoint& Point) { return AppendRecord(Point); }
  void Sort() { SortRecords(); }
  TFadePoint& GetFade(int32_t Index) { return RecordAt(Index); }
  // The gain on the line through the neighbouring points (the last segment extended
  // beyond the last point); 0 before the first point.
  int32_t GetGainAt(int32_t Position) const;

  // Playback state, set by the owner before playing and advanced by PcmApplyFades.
  int32_t CurrentIndex = 0;     // the next point to reach
  int32_t CurrentPosition = 0;  // stream position of the next byte to process
  int32_t CurrentLeft = 0;      // Q14 gains reached at CurrentPosition
  int32_t CurrentRight = 0;
};

// Ramps the block along the list from its playback state; true when a sample was
// clipped. Nil or non-PCM formats change nothing.
bool PcmApplyFades(const WAVEFORMATEX* pwfx, void* Data, int32_t Bytes, TMMFadeList* List);
