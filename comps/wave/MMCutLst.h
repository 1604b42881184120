#pragma once
// The regions of a wave that play: a growable array of 20-byte records sorted by start
// (as long as callers insert with AddCut), with a halving search by position and the
// change notification of TMMObject.
#include <cstdint>

#include "MMRecLst.h"

struct TCutRegion {
  int32_t Start;       // first sample; the sort key
  int32_t StartBytes;  // the start in the owner's second unit
  int32_t Length;      // samples: the region covers Start .. Start + Length - 1
  int32_t LengthBytes;
  int32_t Tag;
};

class TMMCutList : public TMMRecordList<TCutRegion, &TCutRegion::Start> {
  MM_DECLARE_CLASS(TMMCutList, TMMObject)
 public:
  TMMCutList() = default;

  // A cut list or nil (which empties the list), inside one update bracket.
  void Assign(TPersistent* Source) override;

  TCutRegion& GetCut(int32_t Index);
  // Inserted at its place when no region contains its start; false otherwise.
  bool AddCut(const TCutRegion& Region);
  void SetCutRange(int32_t Index, int32_t Start, int32_t Length);
  // The region that contains Pos, -1 if none.
  int32_t FindCut(int32_t Pos) const;
  bool IsFreePos(int32_t Pos) const { return FindCut(Pos) == -1; }
};
