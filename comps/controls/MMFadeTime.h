#pragma once
// The shape of a cross-fade: over FadeTime milliseconds the outgoing title fades out
// between two points and the incoming one fades in between two others, each point in
// per mille of the fade time. The control draws the two volume lines (top: full volume,
// bottom: silence) and a locator, and lets the user drag each end of each line.
//
// Threads: SetLocator may be called from any thread (a running fade); it takes the
// control's state lock and draws at once under the drawing locks. Everything else runs
// on the GUI thread.
#include <cstdint>

#include "MMFadeTimeRec.h"
#include "visual/MMDibCtrl.h"

extern const TMMFadeTimeRec DefaultFadeCurve;
extern const TMMFadeTimeRec FadePresets[6];

class TMMFadeTime : public TMMDIBControl {
  MM_DECLARE_CLASS(TMMFadeTime, TMMDIBControl)
 public:
  explicit TMMFadeTime(TComponent* AOwner);

  // FadeTime always; the four points (and a repaint) only when one differs.
  void SetFade(const TMMFadeTimeRec& Rec);
  TMMFadeTimeRec GetFade() const;
  // -1 for the default curve's points, else the first preset with Rec's points, else -1;
  // FadeTime is not compared.
  static int32_t FindPreset(const TMMFadeTimeRec& Rec);

  // 0 fade-in, 1 fade-out, 2 locator.
  TColor GetColors(int32_t Index) const;
  void SetColors(int32_t Index, TColor Value);
  TColor FadeInColor() const { return GetColors(0); }
  void SetFadeInColor(TColor Value) { SetColors(0, Value); }
  TColor FadeOutColor() const { return GetColors(1); }
  void SetFadeOutColor(TColor Value) { SetColors(1, Value); }
  TColor LocatorColor() const { return GetColors(2); }
  void SetLocatorColor(TColor Value) { SetColors(2, Value); }
  // 0 FadeInStart, 1 FadeInEnd, 2 FadeOutStart, 3 FadeOutEnd; no range or order enforced.
  int32_t GetFadePoints(int32_t Index) const;
  void SetFadePoints(int32_t Index, int32_t Value);
  int32_t FadeInStart() const { return GetFadePoints(0); }
  void SetFadeInStart(int32_t Value) { SetFadePoints(0, Value); }
  int32_t FadeInEnd() const { return GetFadePoints(1); }
  void SetFadeInEnd(int32_t Value) { SetFadePoints(1, Value); }
  int32_t FadeOutStart() const { return GetFadePoints(2); }
  void SetFadeOutStart(int32_t Value) { SetFadePoints(2, Value); }
  int32_t FadeOutEnd() const { return GetFadePoints(3); }
  void SetFadeOutEnd(int32_t Value) { SetFadePoints(3, Value); }
  int32_t FadeTime() const { return FFadeTime; }
  void SetFadeTime(int32_t Value) { FFadeTime = Value; }
  // Per mille, -1 for none. From any thread.
  int32_t Locator() const;
  void SetLocator(int32_t Value);
  bool Locked() const { return FLocked; }
  void SetLocked(bool Value) { FLocked = Value; }

  // MulDiv(Value, PerMille, 1000), rounded halves away from zero.
  static int32_t PerMilleOf(int32_t PerMille, int32_t Value);
  int32_t PerMilleToX(int32_t P);
  int32_t XToPerMille(int32_t X);

  TNotifyEvent OnTrack;
  TNotifyEvent OnTrackEnd;
  void WndProc(TMessage& Message) override;

 protected:
  void DrawDIB(const TRect& Rect) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void DoTrack();
  virtual void DoTrackEnd();

 private:
  // Whether (X, Y) lies on the line through the two points.
  static bool OnLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  bool OnFadeOut(int32_t X, int32_t Y);
  bool OnFadeIn(int32_t X, int32_t Y);

  TColor FColors[3] = {TColor(16711680), TColor(255), TColor(16777215)};
  int32_t FPoints[4] = {50, 950, 50, 950};
  int32_t FFadeTime = 3000;
  int32_t FLocator = -1;
  bool FLocked = false;
  bool FTracking = false;
  int32_t FAnchor = 0;
  bool FAutoDragPress = false;  // a left press of a control dragged automatically
  int32_t FPart = 0;            // 0 none, 1 FadeInStart, 2 FadeInEnd, 3 FadeOutStart, 4 FadeOutEnd
};
