/*
 * Keeps marker records in a growable array and finds them by binary search on their offsets. The
 * search needs the records in offset order, which AddMarker, SetPosition and Assign maintain,
 * while Add, Insert and writes through GetMarker leave it to the caller. Add, Insert, Delete and
 * Clear announce themselves with Changing and Changed. FItems is as long as the capacity, and only
 * its first FCount records are live.
 */
#include "MMMrkLst.h"

#include <utility>

MM_IMPLEMENT_CLASS(TMMMarkerList)

TMMMarkerList::~TMMMarkerList() {
  // The handlers go first, because Clear announces a change and would otherwise call them during
  // destruction.
  OnChange.Clear();
  OnChanging.Clear();
  Clear();
}

void TMMMarkerList::Error(int32_t Value) { throw EListError("List index out of bounds (%d)", Value); }

void TMMMarkerList::Grow() {
  // Capacity runs 0, 4, 8, 16, 32 and then on by 16.
  int32_t delta = FCapacity > 8 ? 16 : FCapacity < 5 ? 4 : 8;
  SetCapacity(FCapacity + delta);
}

void TMMMarkerList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < FCount || NewCapacity > MaxRecordListSize) Error(NewCapacity);
  if (NewCapacity == FCapacity) return;
  FItems.resize(size_t(NewCapacity));
  if (NewCapacity == 0) FItems.shrink_to_fit();
  FCapacity = NewCapacity;
}

void TMMMarkerList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxRecordListSize) Error(NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  // Slots beyond the count may still hold records from a larger count, so they are reset on return
  // to use.
  for (int32_t i = FCount; i < NewCount; ++i) FItems[size_t(i)] = TMarkerRecord{};
  FCount = NewCount;
}

int32_t TMMMarkerList::Add(const TMarkerRecord& Marker) {
  // Marker may refer to a record of this list, which growing would move.
  TMarkerRecord copy = Marker;
  Changing();
  if (FCount == FCapacity) Grow();
  FItems[size_t(FCount)] = std::move(copy);
  ++FCount;
  Changed();
  return FCount - 1;
}

void TMMMarkerList::Insert(int32_t Index, const TMarkerRecord& Marker) {
  if (Index < 0 || Index > FCount) Error(Index);
  TMarkerRecord copy = Marker;
  Changing();
  if (FCount == FCapacity) Grow();
  // Runs from the end downwards, so no record is overwritten before it has moved.
  for (int32_t i = FCount; i > Index; --i) FItems[size_t(i)] = std::move(FItems[size_t(i - 1)]);
  FItems[size_t(Index)] = std::move(copy);
  ++FCount;
  Changed();
}

void TMMMarkerList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(Index);
  Changing();
  for (int32_t i = Index; i < FCount - 1; ++i) FItems[size_t(i)] = std::move(FItems[size_t(i + 1)]);
  --FCount;
  FItems[size_t(FCount)] = TMarkerRecord{};
  Changed();
}

TMarkerRecord& TMMMarkerList::GetMarker(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(Index);
  return FItems[size_t(Index)];
}

void TMMMarkerList::Clear() {
  Changing();
  // The count must drop first, as SetCapacity refuses a capacity below it.
  FCount = 0;
  SetCapacity(0);
  Changed();
}

void TMMMarkerList::AddMarker(const TMarkerRecord& Marker) {
  const int32_t index = IndexFromPos(Marker.Offset);
  if (index < 0 || index >= FCount)
    Add(Marker);
  else
    Insert(index, Marker);
}

void TMMMarkerList::SetPosition(int32_t Index, int32_t Offset) {
  if (Index < 0 || Index >= FCount) Error(Index);
  BeginUpdate();
  try {
    FItems[size_t(Index)].Offset = Offset;
    Sort();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMMMarkerList::Sort() {
  // Shell sort with steps 1, 4, 13 and so on: 40 records start at 13. Markers of equal offset may
  // change places.
  int32_t h = 1;
  while (FCount / 9 >= h) h = 3 * h + 1;
  while (h > 0) {
    for (int32_t b = h; b < FCount; ++b) {
      TMarkerRecord taken = std::move(FItems[size_t(b)]);
      int32_t j = b;
      while (j >= h && FItems[size_t(j - h)].Offset > taken.Offset) {
        FItems[size_t(j)] = std::move(FItems[size_t(j - h)]);
        j -= h;
      }
      FItems[size_t(j)] = std::move(taken);
    }
    h /= 3;
  }
}

// Gives the index of the first marker later than Offset, FCount if there is none. With offsets 10,
// 20, 20, 30, position 20 gives 3 and 5 gives 0.
int32_t TMMMarkerList::IndexFromPos(int32_t Offset) const {
  if (FCount == 0) return -1;
  if (Offset >= FItems[size_t(FCount - 1)].Offset) return FCount;
  int32_t lo = 0, hi = FCount - 1, mid = hi / 2;
  while (lo < hi) {
    if (Offset >= FItems[size_t(mid)].Offset)
      lo = mid + 1;
    else
      hi = mid;
    mid = (lo + hi) / 2;
  }
  return mid;
}

int32_t TMMMarkerList::FindMarker(int32_t Offset) const {
  if (FCount == 0) return -1;
  const int32_t i = IndexFromPos(Offset);
  const int32_t candidate = i > 0 ? i - 1 : 0;
  return FItems[size_t(candidate)].Offset == Offset ? candidate : -1;
}

int32_t TMMMarkerList::IndexOfLinked(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(Index);
  // Read as signed, so a NextID above 2147483647 counts as no link, like 0.
  const int32_t next = int32_t(FItems[size_t(Index)].NextID);
  if (next <= 0) return -1;
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[size_t(i)].ID == uint32_t(next)) return i;
  return -1;
}

uint32_t TMMMarkerList::NewMarkerId() const {
  Randomize();
  for (;;) {
    const int32_t id = Random(2147483647);
    if (id <= 0) continue;
    bool used = false;
    for (int32_t i = 0; i < FCount && !used; ++i) used = FItems[size_t(i)].ID == uint32_t(id);
    if (!used) return uint32_t(id);
  }
}

void TMMMarkerList::Assign(TPersistent* Source) {
  if (Source == this) return;
  auto* list = dynamic_cast<TMMMarkerList*>(Source);
  // A nil Source passes this test and just empties the list.
  if (Source && !list) {
    inherited::Assign(Source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    if (list)
      for (int32_t i = 0; i < list->Count(); ++i) Add(list->GetMarker(i));
    Sort();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}
