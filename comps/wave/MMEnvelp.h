#pragma once
// Envelope points: the data of the envelope editor, points with X, Y and a selection
// flag, kept in an object list and streamed with the envelope's ranges.
#include <cstdint>

#include "core/MMObjLst.h"

class TMMEnvelopePointList;

class TMMEnvelopePoint : public TObject {
  MM_DECLARE_CLASS(TMMEnvelopePoint, TObject)
 public:
  TMMEnvelopePoint() = default;
  // Copies a point; any other object changes nothing.
  void Assign(TObject* Point);
  void SetPoint(int32_t AX, int32_t AY, bool ASelected);
  virtual void WriteToStream(TStream* Stream);
  virtual void ReadFromStream(TStream* Stream);

  int32_t X = 0;
  int32_t Y = 0;
  bool Selected = false;
};

// The envelope editor control as its point list and the fade list use it.
class TMMEnvelopeView {
 public:
  virtual ~TMMEnvelopeView() = default;
  virtual int32_t RangeMinX() const = 0;
  virtual int32_t RangeMaxX() const = 0;
  virtual int32_t RangeMinY() const = 0;
  virtual int32_t RangeMaxY() const = 0;
  virtual TMMEnvelopePointList* Points() = 0;
  virtual int32_t PointCount() = 0;
  // Deletes every point but the first and the last.
  virtual void ResetPoints() = 0;
  // Inserts a copy of Point at its place in X order (with the flag, its Y from the
  // line between its neighbours); false when the point is rejected.
  virtual bool InsertPoint(TMMEnvelopePoint* Point, bool YFromNeighbours) = 0;
  // Maps every point from the old ranges into the current ones.
  virtual void ScalePoints(int32_t OldMinX, int32_t OldMaxX, int32_t OldMinY, int32_t OldMaxY) = 0;
};

class TMMEnvelopePointList : public TObjectList {
  MM_DECLARE_CLASS(TMMEnvelopePointList, TObjectList)
 public:
  explicit TMMEnvelopePointList(TMMEnvelopeView* Envelope = nullptr) : FEnvelope(Envelope) {}
  TMMEnvelopePoint* GetPoint(int32_t Index) { return static_cast<TMMEnvelopePoint*>(Get(Index)); }
  // A point list or nil: the points' X and Y, unselected.
  void Assign(TPersistent* Source) override;
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;
  TMMEnvelopeView* Envelope() const { return FEnvelope; }

 private:
  TMMEnvelopeView* FEnvelope;
};
