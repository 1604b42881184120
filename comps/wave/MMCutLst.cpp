/*
 * Adds, changes and finds cut regions through a position search that relies on the records being
 * in start order.
 */
#include "MMCutLst.h"

MM_IMPLEMENT_CLASS(TMMCutList)

TCutRegion& TMMCutList::GetCut(int32_t Index) { return RecordAt(Index); }

bool TMMCutList::AddCut(const TCutRegion& Region) {
  // Only the start is tested, so a new region may still reach into the one after it.
  if (!IsFreePos(Region.Start)) return false;
  const int32_t index = IndexFromPos(Region.Start);
  if (index < 0 || index >= FCount)
    Add(Region);
  else
    Insert(index, Region);
  return true;
}

void TMMCutList::SetCutRange(int32_t Index, int32_t Start, int32_t Length) {
  if (Index < 0 || Index >= FCount) Error(Index);
  BeginUpdate();
  FItems[size_t(Index)].Start = Start;
  FItems[size_t(Index)].Length = Length;
  EndUpdate();
}

int32_t TMMCutList::FindCut(int32_t Pos) const {
  const int32_t i = IndexFromPos(Pos);
  if (i <= 0 || i > FCount) return -1;
  const TCutRegion& r = FItems[size_t(i - 1)];
  // The end is summed in 64 bits so that it cannot overflow. Start 100 with Length 50 covers 100
  // to 149, and a Length of 0 covers nothing.
  return int64_t(r.Start) <= Pos && Pos <= int64_t(r.Start) + r.Length - 1 ? i - 1 : -1;
}

void TMMCutList::Assign(TPersistent* Source) { AssignList<TMMCutList>(Source, false); }
