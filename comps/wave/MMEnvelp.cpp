/*
 * Copies envelope points between lists and streams them together with the axis ranges they were
 * saved under. Writing stores a header, the ranges and then the points by class name; reading
 * takes them in the same order and finally has the envelope rescale the points to its current
 * ranges. Both list-filling methods work inside an update bracket that is closed on exceptions
 * too.
 */
#include "MMEnvelp.h"

#include <algorithm>

MM_IMPLEMENT_CLASS(TMMEnvelopePoint)
MM_IMPLEMENT_CLASS(TMMEnvelopePointList)

namespace {
void ReadPoint(TObject* Object, TStream* Stream) { static_cast<TMMEnvelopePoint*>(Object)->ReadFromStream(Stream); }
void WritePoint(TObject* Object, TStream* Stream) { static_cast<TMMEnvelopePoint*>(Object)->WriteToStream(Stream); }

// Points are streamed by class name: the class registers at start-up.
struct TRegisterPoints {
  // Runs during static initialisation, so the class is known before main reads a stream.
  TRegisterPoints() { RegisterObjectClass(ReadPoint, WritePoint, TMMEnvelopePoint::StaticClass()); }
} RegisterPoints;
}  // namespace

void TMMEnvelopePoint::Assign(TObject* Point) {
  if (auto* p = dynamic_cast<TMMEnvelopePoint*>(Point)) SetPoint(p->X, p->Y, p->Selected);
}

void TMMEnvelopePoint::SetPoint(int32_t AX, int32_t AY, bool ASelected) {
  X = AX;
  Y = AY;
  Selected = ASelected;
}

void TMMEnvelopePoint::WriteToStream(TStream* Stream) {
  Stream->WriteLongint(X);
  Stream->WriteLongint(Y);
  Stream->WriteByte(Selected ? 1 : 0);
}

void TMMEnvelopePoint::ReadFromStream(TStream* Stream) {
  X = Stream->ReadLongint();
  Y = Stream->ReadLongint();
  Selected = Stream->ReadByte() != 0;
}

// Makes new points, so the two lists share no objects.
void TMMEnvelopePointList::Assign(TPersistent* Source) {
  auto* list = dynamic_cast<TMMEnvelopePointList*>(Source);
  if (Source && !list) {
    TObjectList::Assign(Source);
    return;
  }
  // Assigning a list to itself would otherwise free the points before they are copied.
  if (list == this) return;
  BeginUpdate();
  try {
    FreeAll();
    if (list)
      for (int32_t i = 0; i < list->Count(); ++i) {
        auto* p = new TMMEnvelopePoint;
        p->SetPoint(list->GetPoint(i)->X, list->GetPoint(i)->Y, false);
        Add(p);
      }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMMEnvelopePointList::WriteData(TStream* Stream) {
  // The fourth byte is the string's terminating zero, which ReadData checks as well.
  Stream->WriteBuffer("ENV", 4);
  Stream->WriteByte(FOwnsObjects ? 1 : 0);
  // Without an envelope the four ranges are written as zeros, which keeps the layout the same.
  Stream->WriteLongint(FEnvelope ? FEnvelope->RangeMinX() : 0);
  Stream->WriteLongint(FEnvelope ? FEnvelope->RangeMaxX() : 0);
  Stream->WriteLongint(FEnvelope ? FEnvelope->RangeMinY() : 0);
  Stream->WriteLongint(FEnvelope ? FEnvelope->RangeMaxY() : 0);
  Stream->WriteWord(uint16_t(FCount));
  for (int32_t i = 0; i < FCount; ++i) WriteObjectToStream(FItems[size_t(i)], Stream);
}

void TMMEnvelopePointList::ReadData(TStream* Stream) {
  BeginUpdate();
  try {
    char magic[4];
    Stream->ReadBuffer(magic, 4);
    if (magic[0] != 'E' || magic[1] != 'N' || magic[2] != 'V' || magic[3] != 0)
      throw EStreamError("Invalid Object stream");
    FreeAll();
    FOwnsObjects = Stream->ReadByte() != 0;
    const int32_t minX = Stream->ReadLongint(), maxX = Stream->ReadLongint();
    const int32_t minY = Stream->ReadLongint(), maxY = Stream->ReadLongint();
    // The count is taken as signed, so a negative one loads no points.
    int64_t n = int16_t(Stream->ReadWord());
    // No more points than the envelope has X positions.
    if (FEnvelope) n = std::min<int64_t>(n, int64_t(FEnvelope->RangeMaxX()) - FEnvelope->RangeMinX() + 1);
    if (n > 0 && FCapacity - FCount < n) SetCapacity(FCount + int32_t(n));
    for (int64_t i = 0; i < n; ++i) {
      TObject* object = ReadObjectFromStream(Stream);
      if (auto* p = dynamic_cast<TMMEnvelopePoint*>(object)) p->Selected = false;
      Add(object);
    }
    // Must follow the loop, because it maps the loaded points from the stream's ranges: they still
    // have their saved coordinates until then.
    if (FEnvelope) FEnvelope->ScalePoints(minX, maxX, minY, maxY);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}
