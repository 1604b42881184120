/*
 * Keeps wave markers in offset order and finds them by offset or by id. AddMarker and FindMarker
 * depend on that order through IndexFromPos, and SetPosition restores it after a move. Links are
 * stored as ids, so they survive the index changes of a sort.
 */
#include "MMMrkLst.h"

#include <utility>

MM_IMPLEMENT_CLASS(TMMMarkerList)

TMarkerRecord& TMMMarkerList::GetMarker(int32_t Index) { return RecordAt(Index); }

void TMMMarkerList::AddMarker(const TMarkerRecord& Marker) {
  // With offsets 10, 20, 20, 30, a new marker at 20 gets index 3, behind its equals.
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
    // The sort may give the marker another index, so callers must look it up again.
    Sort();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int32_t TMMMarkerList::FindMarker(int32_t Offset) const {
  if (FCount == 0) return -1;
  const int32_t i = IndexFromPos(Offset);
  const int32_t candidate = i > 0 ? i - 1 : 0;
  return FItems[size_t(candidate)].Offset == Offset ? candidate : -1;
}

int32_t TMMMarkerList::IndexOfLinked(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(Index);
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
    // 0 is drawn again because a NextID of 0 means no link.
    if (id <= 0) continue;
    bool used = false;
    for (int32_t i = 0; i < FCount && !used; ++i) used = FItems[size_t(i)].ID == uint32_t(id);
    if (!used) return uint32_t(id);
  }
}

void TMMMarkerList::Assign(TPersistent* Source) { AssignList<TMMMarkerList>(Source, true); }
