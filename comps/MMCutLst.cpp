/*
 * Keeps wave regions in a vector sized to the capacity, with a separate count of the records in
 * use. AddCut is the entry that keeps the list sorted: FindCut tells whether the start is free,
 * IndexFromPos where it belongs, and Add or Insert stores it. Both searches rely on that order, so
 * records placed or changed in other ways have to respect it. Bad indexes and sizes end in Error,
 * which throws before a record is touched.
 */
#include "MMCutLst.h"

MM_IMPLEMENT_CLASS(TMMCutList)

TMMCutList::~TMMCutList() {
  // Clear reports a change, so the events are emptied first and no handler hears from a dying
  // list.
  OnChange.Clear();
  OnChanging.Clear();
  Clear();
}

void TMMCutList::Error(int32_t Value) { throw EListError("List index out of bounds (%d)", Value); }

void TMMCutList::Grow() {
  // From empty the capacity runs 4, 8, 16, 32, 48.
  int32_t delta = FCapacity > 8 ? 16 : FCapacity < 5 ? 4 : 8;
  SetCapacity(FCapacity + delta);
}

void TMMCutList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < FCount || NewCapacity > MaxRecordListSize) Error(NewCapacity);
  if (NewCapacity == FCapacity) return;
  FItems.resize(size_t(NewCapacity));
  if (NewCapacity == 0) FItems.shrink_to_fit();
  FCapacity = NewCapacity;
}

void TMMCutList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxRecordListSize) Error(NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  // Slots above the count may still hold deleted records, so they are blanked before they count
  // again.
  for (int32_t i = FCount; i < NewCount; ++i) FItems[size_t(i)] = TCutRegion{};
  FCount = NewCount;
}

int32_t TMMCutList::Add(const TCutRegion& Region) {
  const TCutRegion copy = Region;  // Region may live in this list
  Changing();
  if (FCount == FCapacity) Grow();
  FItems[size_t(FCount)] = copy;
  ++FCount;
  Changed();
  return FCount - 1;
}

void TMMCutList::Insert(int32_t Index, const TCutRegion& Region) {
  if (Index < 0 || Index > FCount) Error(Index);
  const TCutRegion copy = Region;
  Changing();
  if (FCount == FCapacity) Grow();
  // Moves from the end down, so no record is overwritten before it has been copied.
  for (int32_t i = FCount; i > Index; --i) FItems[size_t(i)] = FItems[size_t(i - 1)];
  FItems[size_t(Index)] = copy;
  ++FCount;
  Changed();
}

void TMMCutList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(Index);
  Changing();
  for (int32_t i = Index; i < FCount - 1; ++i) FItems[size_t(i)] = FItems[size_t(i + 1)];
  --FCount;
  Changed();
}

TCutRegion& TMMCutList::GetCut(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(Index);
  return FItems[size_t(Index)];
}

void TMMCutList::Clear() {
  Changing();
  FCount = 0;
  SetCapacity(0);
  Changed();
}

bool TMMCutList::AddCut(const TCutRegion& Region) {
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

int32_t TMMCutList::IndexFromPos(int32_t Pos) const {
  if (FCount == 0) return -1;
  if (Pos >= FItems[size_t(FCount - 1)].Start) return FCount;
  // With starts 0, 100 and 200, Pos 150 passes the start at 100, so lo and mid become 2 and 2 is
  // returned.
  int32_t lo = 0, hi = FCount - 1, mid = hi / 2;
  while (lo < hi) {
    if (Pos >= FItems[size_t(mid)].Start)
      lo = mid + 1;
    else
      hi = mid;
    mid = (lo + hi) / 2;
  }
  return mid;
}

int32_t TMMCutList::FindCut(int32_t Pos) const {
  const int32_t i = IndexFromPos(Pos);
  if (i <= 0 || i > FCount) return -1;
  const TCutRegion& r = FItems[size_t(i - 1)];
  // The sum is taken in 64 bits so that a region near the top of the range cannot overflow; a
  // region of length 0 contains nothing.
  return int64_t(r.Start) <= Pos && Pos <= int64_t(r.Start) + r.Length - 1 ? i - 1 : -1;
}

void TMMCutList::Assign(TPersistent* Source) {
  if (Source == this) return;
  auto* list = dynamic_cast<TMMCutList*>(Source);
  if (Source && !list) {
    inherited::Assign(Source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    if (list)
      for (int32_t i = 0; i < list->Count(); ++i) Add(list->GetCut(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}
