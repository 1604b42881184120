#pragma once
// The envelope editor: a marker panel that edits a volume envelope, an ordered list of
// points drawn as a polyline with a handle on every point. Points are inserted and
// deleted by double click, selected by click, Shift and Ctrl clicks or a rubber band,
// and dragged within limits that keep their order. Observers hear of every change, of a
// drag once, at its release. The points and their stream live with the wave data
// (wave/MMEnvelp.h); this control is the view they call (TMMEnvelopeView).
//
// Threads: the GUI thread only (the marker panel's position setters aside).
#include <cstdint>

#include "MMPanel.h"
#include "core/MMObsrv.h"
#include "visual/MMDIBCv.h"
#include "wave/MMEnvelp.h"

enum TMMEnvelopeKind : uint8_t { ekRectangle, ekCircle, ekOwnerDraw };

using TMMEnvelopeDrawPoint = TDelegate<void(TObject* Sender, TCanvas* Canvas, const TRect& Rect, bool Selected)>;

class TMMEnvelope : public TMMCustomMarkerPanel, public TMMEnvelopeView {
  MM_DECLARE_CLASS(TMMEnvelope, TMMCustomMarkerPanel)
 public:
  explicit TMMEnvelope(TComponent* AOwner);
  ~TMMEnvelope() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetRange(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY, int32_t ABaseY) override;
  void DrawDottedVLine(TCanvas* Canvas, int32_t X, int32_t Y1, int32_t Y2, TColor Color) override;
  void DrawDottedHLine(TCanvas* Canvas, int32_t X1, int32_t X2, int32_t Y, TColor Color) override;

  // The view the point list and the fade list call.
  int32_t RangeMinX() const override { return TMMCustomMarkerPanel::RangeMinX(); }
  int32_t RangeMaxX() const override { return TMMCustomMarkerPanel::RangeMaxX(); }
  int32_t RangeMinY() const override { return TMMCustomMarkerPanel::RangeMinY(); }
  int32_t RangeMaxY() const override { return TMMCustomMarkerPanel::RangeMaxY(); }
  TMMEnvelopePointList* Points() override { return FPoints; }
  int32_t PointCount() override { return FPoints->Count(); }
  void ResetPoints() override;
  // False when CanInsert refuses; with Interpolate the copy's Y lies on the line between
  // its neighbours.
  bool InsertPoint(TMMEnvelopePoint* Point, bool Interpolate) override;
  void ScalePoints(int32_t OldMinX, int32_t OldMaxX, int32_t OldMinY, int32_t OldMaxY) override;

  void AddObserver(TMMObserver* Observer) { FObservable->AddObserver(Observer); }
  void RemoveObserver(TMMObserver* Observer) { FObservable->RemoveObserver(Observer); }
  // Moves a client's link from the envelope it follows to Value, with its free
  // notification and its observer; Attached runs before the observer hears anything.
  template <typename F>
  static void Relink(TMMEnvelope*& Link, TMMEnvelope* Value, TComponent* Client, TMMObserver* Observer, F Attached) {
    if (Link) {
      Link->RemoveObserver(Observer);
      Link->RemoveFreeNotification(Client);
    }
    Link = Value;
    if (Value) {
      Value->FreeNotification(Client);
      Attached();
      Value->AddObserver(Observer);
    }
  }
  // Invalidates, then (unless the component is being read) tells the observers and fires
  // OnChange.
  void NotifyChange();
  // Copies another list's points.
  void SetPoints(TMMEnvelopePointList* List);
  bool CanInsert(TMMEnvelopePoint* Point);
  void AddDefaultPoints();
  // Only inner points go.
  void DeletePoint(int32_t Index);
  void FlattenPoints();
  int32_t IndexOfX(int32_t V);
  // The envelope's value at a position; guarded for any list a stream may bring.
  int32_t GetValueAt(int32_t V);

  bool IsSelected(int32_t Index);
  void SetSelected(int32_t Index, bool Value);
  void SelectRange(int32_t A, int32_t B, bool Value);
  void SelectAll(bool Value);
  void SelectInRect(TRect Rect, bool Value);
  void MoveSelected(int32_t DX, int32_t DY);
  // The point under a pixel, -1 when none.
  int32_t FindPointAt(int32_t X, int32_t Y);
  // The shift the selected points may make: keeps their order and the Y range.
  void GetMoveLimits();

  // Draws the whole picture at once (the frame of Paint).
  void Redraw();
  void DrawEnvelope(TMMDIBCanvas* DIB);

  TMMEnvelopeKind Kind() const { return FKind; }
  void SetKind(TMMEnvelopeKind Value);
  // 0 mid line, 1 line, 2 point, 3 selected point.
  TColor GetColors(int32_t Index) const { return Index >= 0 && Index <= 3 ? FColors[Index] : clNone; }
  void SetColors(int32_t Index, TColor Value);
  TColor MidLineColor() const { return FColors[0]; }
  void SetMidLineColor(TColor Value) { SetColors(0, Value); }
  TColor LineColor() const { return FColors[1]; }
  void SetLineColor(TColor Value) { SetColors(1, Value); }
  TColor PointColor() const { return FColors[2]; }
  void SetPointColor(TColor Value) { SetColors(2, Value); }
  TColor SelectedColor() const { return FColors[3]; }
  void SetSelectedColor(TColor Value) { SetColors(3, Value); }
  int32_t PointSize() const { return FPointSize; }
  void SetPointSize(int32_t Value);
  bool DrawMidLine() const { return FDrawMidLine; }
  void SetDrawMidLine(bool Value);
  // 0 MoveFirstPoint, 1 MoveLastPoint.
  bool GetMoveFlags(int32_t Index) const { return Index == 0 ? FMoveFirstPoint : FMoveLastPoint; }
  void SetMoveFlags(int32_t Index, bool Value);
  bool MoveFirstPoint() const { return FMoveFirstPoint; }
  void SetMoveFirstPoint(bool Value) { SetMoveFlags(0, Value); }
  bool MoveLastPoint() const { return FMoveLastPoint; }
  void SetMoveLastPoint(bool Value) { SetMoveFlags(1, Value); }
  TMMDIBCanvas* DIBCanvas() const { return FDIB; }
  // Whether a press has started a gesture, and whether it drags points.
  bool Pressed() const { return FPressed; }
  bool PointDrag() const { return FPointDrag; }

  TNotifyEvent OnChange;
  TMMEnvelopeDrawPoint OnDrawPoint;

 protected:
  void Paint() override;
  void BevelChanged() override;
  void RangeChanged() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void DoDrawPoint(TCanvas* Canvas, const TRect& Rect, bool Selected);

 private:
  void PointsChanged(TObject* Sender);
  int32_t FirstMovable();
  int32_t LastMovable();
  void Confine(bool On);
  bool Reading() const { return FComponentState.Contains(csReading) || FComponentState.Contains(csLoading); }

  TMMDIBCanvas* FDIB = nullptr;
  TMMObservable* FObservable = nullptr;
  TMMEnvelopePointList* FPoints = nullptr;
  TMMEnvelopePoint* FScratch = nullptr;
  TMMEnvelopeKind FKind = ekRectangle;
  TColor FColors[4] = {clBlack, clBlack, clWhite, clBlack};
  int32_t FPointSize = 6;
  bool FDrawMidLine = true;
  bool FMoveFirstPoint = true, FMoveLastPoint = true;
  // The gesture.
  bool FPressed = false;
  bool FPointDrag = false;
  bool FPressOnSelected = false;
  TMouseButton FGestureButton = mbLeft;
  int32_t FGrabbed = -1;
  int32_t FLastClicked = 0;
  int32_t FGrabX = 0, FGrabY = 0;
  int32_t FDXMin = 0, FDXMax = 0, FDYMin = 0, FDYMax = 0;
  TPoint FAnchor{};
  TRect FBand{};
};
