#pragma once
// The markers of a wave: a growable array of records sorted by position (as long as
// callers insert with AddMarker and move with SetPosition), with position search,
// links between markers by id and random unique ids.
#include <cstdint>
#include <string>

#include "MMRecLst.h"

struct TMarkerRecord {
  uint32_t ID;          // positive and unique in its list
  uint32_t NextID;      // the marker this one links to; 0 or less for none
  int32_t Offset;       // samples; the sort key
  std::string Name;     // at most 80 characters (callers cut longer names)
  std::string Comment;  // at most 255 characters
  bool Fixed;
  bool Visible;
  uint32_t Color;
  int32_t Tag;
  uint32_t Flags;
};

class TMMMarkerList : public TMMRecordList<TMarkerRecord, &TMarkerRecord::Offset> {
  MM_DECLARE_CLASS(TMMMarkerList, TMMObject)
 public:
  TMMMarkerList() = default;

  // A marker list or nil, inside one update bracket, sorted afterwards.
  void Assign(TPersistent* Source) override;

  TMarkerRecord& GetMarker(int32_t Index);
  // Inserted after the markers of an equal offset; duplicates are not checked.
  void AddMarker(const TMarkerRecord& Marker);
  // Moves a marker and sorts again, inside one update bracket.
  void SetPosition(int32_t Index, int32_t Offset);
  void Sort() { SortRecords(); }
  // The last marker at exactly Offset, -1 if none.
  int32_t FindMarker(int32_t Offset) const;
  bool IsFreePos(int32_t Offset) const { return FindMarker(Offset) == -1; }
  // The first marker whose ID is the marker's NextID, -1 if none.
  int32_t IndexOfLinked(int32_t Index);
  // A positive id that no marker of the list has.
  uint32_t NewMarkerId() const;
};
