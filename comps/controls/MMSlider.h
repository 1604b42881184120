#pragma once
// The drawn track bar: a bevel, a groove, a rectangular or owner-drawn thumb, a tick
// scale on one or both sides, pictures at both ends, a linear or logarithmic mapping of
// Position, keys and mouse, and a focus indication that can blink the thumb. Painting
// goes through an off-screen bitmap shared by all sliders of one size (MMBCache).
//
// Threads: Position, MinValue and MaxValue may be set from any thread (a timer); they
// take the control's state lock and repaint on the GUI thread. Everything else runs on
// the GUI thread.
#include <cstdint>
#include <optional>

#include "MMCtrl.h"
#include "core/MMObjVis.h"
#include "displays/MMScale.h"

namespace MMSlider {
enum TMMFocusAction { faNone, faFocusThumb, faFocusRect, faFocusColor, faAll };
}

enum TMMThumbStyle { tsRect, tsOwnerDraw };
enum TMMGrooveStyle { gsRect, gsOwnerDraw };
enum TMMScalePos { spAboveOrLeft, spBelowOrRight, spBoth };

using TMMThumbDrawEvent =
    TDelegate<void(TObject* Sender, TCanvas* aCanvas, const TRect& aRect, bool Dragged, bool Focused)>;
using TMMGrooveDrawEvent = TDelegate<void(TObject* Sender, TCanvas* aCanvas, TRect& aRect)>;

class TMMCustomSlider : public TMMCustomControl {
  MM_DECLARE_CLASS(TMMCustomSlider, TMMCustomControl)
 public:
  using TMMFocusAction = MMSlider::TMMFocusAction;

  explicit TMMCustomSlider(TComponent* AOwner);
  ~TMMCustomSlider() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // The value the user sees (through the logarithmic mapping when it is on).
  int32_t Position();
  void SetPosition(int32_t Value);
  int32_t MinValue() const;
  void SetMinValue(int32_t Value);
  int32_t MaxValue() const;
  void SetMaxValue(int32_t Value);
  // Both at once; unless loading, MaxValue becomes at least Min + 1. OnChange fires even
  // when the position stays.
  void SetRange(int32_t Min, int32_t Max);
  // The internal position, always within the range.
  int32_t InternalPosition() const;
  // Every change of the internal position goes through here; false when nothing changed.
  bool UpdatePosition(int32_t Value);

  int32_t LineSize() const { return FLineSize; }
  void SetLineSize(int32_t Value) { FLineSize = Value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  bool Logarithmic() const { return FLogarithmic; }
  void SetLogarithmic(bool Value);
  // Kept within -96 .. -20.
  int32_t Sensitivity() const { return FSensitivity; }
  void SetSensitivity(int32_t Value);
  TMMOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TMMOrientation Value);

  // 0 focus, 1 groove, 2 thumb, 3 disabled.
  TColor GetColor(int32_t Index) const;
  void SetColor(int32_t Index, TColor Value);
  TColor FocusColor() const { return GetColor(0); }
  void SetFocusColor(TColor Value) { SetColor(0, Value); }
  TColor GrooveColor() const { return GetColor(1); }
  void SetGrooveColor(TColor Value) { SetColor(1, Value); }
  TColor ThumbColor() const { return GetColor(2); }
  void SetThumbColor(TColor Value) { SetColor(2, Value); }
  TColor DisabledColor() const { return GetColor(3); }
  void SetDisabledColor(TColor Value) { SetColor(3, Value); }
  using TMMCustomControl::Color;
  using TMMCustomControl::SetColor;

  uint8_t ThumbWidth() const { return FThumbWidth; }
  void SetThumbWidth(uint8_t Value) { SetThumbSize(0, Value); }
  uint8_t ThumbHeight() const { return FThumbHeight; }
  void SetThumbHeight(uint8_t Value) { SetThumbSize(1, Value); }
  void SetThumbSize(int32_t Index, uint8_t Value);
  uint8_t GrooveSize() const { return FGrooveSize; }
  void SetGrooveSize(uint8_t Value);
  bool ThumbBorder() const { return FThumbBorder; }
  void SetThumbBorder(bool Value);
  TMMThumbStyle ThumbStyle() const { return FThumbStyle; }
  void SetThumbStyle(TMMThumbStyle Value);
  TMMGrooveStyle GrooveStyle() const { return FGrooveStyle; }
  void SetGrooveStyle(TMMGrooveStyle Value);
  int32_t ScaleDistance() const { return FScaleDistance; }
  void SetScaleDistance(int32_t Value);
  TMMScalePos ScalePosition() const { return FScalePosition; }
  void SetScalePosition(TMMScalePos Value);
  TMMFocusAction FocusAction() const { return FFocusAction; }
  void SetFocusAction(TMMFocusAction Value);
  bool HandCursor() const { return FHandCursor; }
  void SetHandCursor(bool Value) { FHandCursor = Value; }
  TCursor ThumbCursor() const { return FThumbCursor; }
  void SetThumbCursor(TCursor Value) { FThumbCursor = Value; }
  TMMBevel* Groove() const { return FGroove; }
  void SetGroove(TMMBevel* Value) { FGroove->Assign(Value); }
  TMMScale* Scale() const { return FScale; }
  void SetScale(TMMScale* Value) { FScale->Assign(Value); }
  TBitmap* PicLeft() const { return FPicLeft; }
  void SetPicLeft(TBitmap* Value) { FPicLeft->Assign(Value); }
  TBitmap* PicRight() const { return FPicRight; }
  void SetPicRight(TBitmap* Value) { FPicRight->Assign(Value); }

  // The track area: the client rectangle inside the bevel, less the pictures.
  TRect SliderRect();
  // Where the thumb stands in slider rectangle R for the internal position.
  TRect ThumbRectFor(const TRect& R);
  // The thumb of the last paint.
  TRect ThumbRect() const;
  // The value at a point; none when the track is not longer than the thumb.
  std::optional<int32_t> PointToValue(int32_t X, int32_t Y);
  bool Dragging() const { return FDragging; }
  bool Blink() const { return FBlink; }
  // The shared off-screen bitmap this slider paints through.
  TBitmap* CachedBitmap() const { return FBitmap; }

  TNotifyEvent OnChange;
  TNotifyEvent OnTrack;
  TNotifyEvent OnTrackEnd;
  TMMThumbDrawEvent OnDrawThumb;
  TMMGrooveDrawEvent OnDrawGroove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnGetFocus;
  TNotifyEvent OnLostFocus;

 protected:
  void Loaded() override;
  void Paint() override;
  void WndProc(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void Change();
  virtual void Track();
  virtual void TrackEnd();
  virtual void DrawThumb(TCanvas* Canvas, const TRect& R, bool Dragged, bool Focused);
  virtual void DrawGroove(TCanvas* Canvas, TRect& R);

 private:
  int32_t RangeOf() const;
  void ResizeBuffer(int32_t W, int32_t H);
  void RestartBlink(bool Start);
  void BlinkTick(TObject* Sender);
  void SetThumbCursorAt(bool OverThumb);
  void PartChanged(TObject* Sender);
  // Refresh on the GUI thread; an invalidation from any other.
  void RefreshNow();
  bool Busy() const;

  int32_t FMin = 0, FMax = 10, FPosition = 0;
  int32_t FLineSize = 1, FPageSize = 5;
  bool FLogarithmic = false;
  int32_t FSensitivity = -24;
  TMMOrientation FOrientation = orHorizontal;
  TColor FColors[4] = {clActiveCaption, clBtnFace, clBtnFace, clWhite};
  uint8_t FThumbWidth = 11, FThumbHeight = 23, FGrooveSize = 3;
  bool FThumbBorder = true;
  TMMThumbStyle FThumbStyle = tsRect;
  TMMGrooveStyle FGrooveStyle = gsRect;
  int32_t FScaleDistance = 10;
  TMMScalePos FScalePosition = spBelowOrRight;
  TMMFocusAction FFocusAction = MMSlider::faFocusRect;
  bool FHandCursor = false;
  TCursor FThumbCursor = crDefault;
  TMMBevel* FGroove = nullptr;
  TMMScale* FScale = nullptr;
  TBitmap* FPicLeft = nullptr;
  TBitmap* FPicRight = nullptr;
  TRect FThumbRect{};
  bool FDragging = false, FTracking = false, FBlink = false, FForce = false;
  int32_t FDragOrigin = 0, FDragStart = 0;
  TBitmap* FBitmap = nullptr;
};

class TMMSlider : public TMMCustomSlider {
  MM_DECLARE_CLASS(TMMSlider, TMMCustomSlider)
 public:
  using TMMCustomSlider::TMMCustomSlider;
};

// The blink timer of all sliders (null while none blinks); for tests.
TTimer* SliderBlinkTimer();
// The factor of a track length over a range as the thumb placement holds it: rounded to
// a 40-bit mantissa, the precision of the 6-byte real the design gives it.
long double SliderTrackFactor(int32_t Track, int32_t Range);
