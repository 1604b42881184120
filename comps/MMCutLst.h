#pragma once
// The regions of a wave that play: a growable array of 20-byte records sorted by start
// (as long as callers insert with AddCut), with a halving search by position and the
// change notification of TMMObject.
#include <cstdint>
#include <vector>

#include "MMObj.h"

struct TCutRegion {
  int32_t Start;        // first sample; the sort key
  int32_t StartBytes;   // the start in the owner's second unit
  int32_t Length;       // samples: the region covers Start .. Start + Length - 1
  int32_t LengthBytes;
  int32_t Tag;
};

// The most records a list of fixed records may hold.
inline constexpr int32_t MaxRecordListSize = 134217727;

class TMMCutList : public TMMObject {
  MM_DECLARE_CLASS(TMMCutList, TMMObject)
 public:
  TMMCutList() = default;
  ~TMMCutList() override;

  // A cut list or nil (which empties the list), inside one update bracket.
  void Assign(TPersistent* Source) override;
  [[noreturn]] virtual void Error(int32_t Value);
  virtual void Clear();

  int32_t Add(const TCutRegion& Region);
  void Insert(int32_t Index, const TCutRegion& Region);
  void Delete(int32_t Index);
  TCutRegion& GetCut(int32_t Index);
  // Inserted at its place when no region contains its start; false otherwise.
  bool AddCut(const TCutRegion& Region);
  void SetCutRange(int32_t Index, int32_t Start, int32_t Length);
  // The index of the first region starting after Pos (Count at or after the last
  // start, -1 for an empty list).
  int32_t IndexFromPos(int32_t Pos) const;
  // The region that contains Pos, -1 if none.
  int32_t FindCut(int32_t Pos) const;
  bool IsFreePos(int32_t Pos) const { return FindCut(Pos) == -1; }

  int32_t Count() const { return FCount; }
  void SetCount(int32_t NewCount);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t NewCapacity);

 protected:
  virtual void Grow();

 private:
  std::vector<TCutRegion> FItems;  // sized to the capacity
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};
