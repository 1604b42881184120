#pragma once
// The scale painter: a settings object that draws tick scales with a platform canvas,
// straight beside a slider's groove (DrawColoredScale) or as an arc around a wheel's
// knob (DrawScale). The owner hooks OnChange to repaint itself.
#include <cstdint>

#include "rtl/Classes.h"
#include "vcl/Graphics.h"

MM_DECLARE_EXCEPTION(EMMScaleError, Exception);

enum TMMScaleStyle { stColor, stLowered, stRaised };
enum TMMScaleOrigin { soInner, soOuter };

class TMMCustomScale : public TPersistent {
  MM_DECLARE_CLASS(TMMCustomScale, TPersistent)
 public:
  TMMCustomScale();

  // From another scale: the eight properties, then Changed; anything else goes to the
  // inherited Assign.
  void Assign(TPersistent* Source) override;

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  // Every scale draws in this one colour (the zone colours are never set apart).
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TMMScaleStyle Style() const { return FStyle; }
  void SetStyle(TMMScaleStyle Value);
  // At least 2.
  int32_t TickCount() const { return FTickCount; }
  void SetTickCount(int32_t Value);
  // At least 1: every EnlargeEvery-th tick from tick 0 is full length, the others half.
  int32_t EnlargeEvery() const { return FEnlargeEvery; }
  void SetEnlargeEvery(int32_t Value);
  // At least 1: the length of a full tick.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  TMMScaleOrigin Origin() const { return FOrigin; }
  void SetOrigin(TMMScaleOrigin Value);
  bool Connect() const { return FConnect; }
  void SetConnect(bool Value);

  // The arc scale's angles in degrees, counter-clockwise from 3 o'clock; the arc runs
  // clockwise from StartAngle to EndAngle. The wheel sets them before each drawing.
  int32_t StartAngle() const { return FStartAngle; }
  void SetStartAngle(int32_t Value) { FStartAngle = Value; }
  int32_t EndAngle() const { return FEndAngle; }
  void SetEndAngle(int32_t Value) { FEndAngle = Value; }
  TCanvas* Canvas() const { return FCanvas; }
  void SetCanvas(TCanvas* Value) { FCanvas = Value; }

  // Size; with Connect one more, and one more again for the 3D styles.
  int32_t GetScaleWidth() const;
  // A straight scale inside R. Side is True for a scale above or left of its owner.
  // Both drawing operations draw on the canvas given (kept as Canvas) and raise
  // EMMScaleError "Canvas needed for this operation" without one.
  void DrawColoredScale(TCanvas* ACanvas, const TRect& R, bool Side);
  // An arc scale inside R from StartAngle clockwise to EndAngle.
  void DrawScale(TCanvas* ACanvas, const TRect& R);

  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
  // Fires OnChange.
  virtual void DoChange();

 private:
  void CheckCanvas(TCanvas* ACanvas);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  TPoint ArcPoint(double CX, double CY, double Radius, double Angle) const;
  void DrawArc(double CX, double CY, double Radius);

  bool FVisible = true;
  TColor FColor = clBlack;
  TMMScaleStyle FStyle = stColor;
  int32_t FTickCount = 11;
  int32_t FEnlargeEvery = 5;
  int32_t FSize = 7;
  TMMScaleOrigin FOrigin = soInner;
  bool FConnect = false;
  int32_t FStartAngle = 225;
  int32_t FEndAngle = 315;
  TCanvas* FCanvas = nullptr;
};

class TMMScale : public TMMCustomScale {
  MM_DECLARE_CLASS(TMMScale, TMMCustomScale)
 public:
  TMMScale() = default;
};
