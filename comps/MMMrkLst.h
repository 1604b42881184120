#pragma once
// The markers of a wave: a growable array of records sorted by position (as long as
// callers insert with AddMarker and move with SetPosition), with position search,
// links between markers by id and random unique ids.
#include <cstdint>
#include <string>
#include <vector>

#include "MMCutLst.h"
#include "MMObj.h"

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

class TMMMarkerList : public TMMObject {
  MM_DECLARE_CLASS(TMMMarkerList, TMMObject)
 public:
  TMMMarkerList() = default;
  ~TMMMarkerList() override;

  // A marker list or nil, inside one update bracket, sorted afterwards.
  void Assign(TPersistent* Source) override;
  [[noreturn]] virtual void Error(int32_t Value);
  virtual void Clear();

  int32_t Add(const TMarkerRecord& Marker);
  void Insert(int32_t Index, const TMarkerRecord& Marker);
  void Delete(int32_t Index);
  TMarkerRecord& GetMarker(int32_t Index);
  // Inserted after the markers of an equal offset; duplicates are not checked.
  void AddMarker(const TMarkerRecord& Marker);
  // Moves a marker and sorts again, inside one update bracket.
  void SetPosition(int32_t Index, int32_t Offset);
  void Sort();
  int32_t IndexFromPos(int32_t Offset) const;
  // The last marker at exactly Offset, -1 if none.
  int32_t FindMarker(int32_t Offset) const;
  bool IsFreePos(int32_t Offset) const { return FindMarker(Offset) == -1; }
  // The first marker whose ID is the marker's NextID, -1 if none.
  int32_t IndexOfLinked(int32_t Index);
  // A positive id that no marker of the list has.
  uint32_t NewMarkerId() const;

  int32_t Count() const { return FCount; }
  void SetCount(int32_t NewCount);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t NewCapacity);

 protected:
  virtual void Grow();

 private:
  std::vector<TMarkerRecord> FItems;  // sized to the capacity
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};
