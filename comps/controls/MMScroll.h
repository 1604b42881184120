#pragma once
// The range scroll panel: an overview scroll bar whose track stands for RangeMin..RangeMax
// and whose slider selects SliderMin..SliderMax. The slider is dragged, resized at either
// end, centred on a click and widened to the whole range and back with a double click; a
// locator line marks a position (the play position) without repainting the panel.
//
// Threads: Locator may be set from any thread (a playback timer): the line is drawn at
// once under the canvas lock. The rest runs on the GUI thread. Lock order: canvas, state.
#include <cstdint>

#include "core/MMObjVis.h"

enum TMMScrollPanelKind { spHorizontal, spVertical };

using TMMScrollChangeEvent = TDelegate<void(TObject* Sender, int32_t Min, int32_t Max)>;

class TMMScrollPanel : public TMMGraphicControl {
  MM_DECLARE_CLASS(TMMScrollPanel, TMMGraphicControl)
 public:
  explicit TMMScrollPanel(TComponent* AOwner);

  void WndProc(TMessage& Message) override;

  TMMScrollPanelKind Kind() const { return FKind; }
  void SetKind(TMMScrollPanelKind Value);
  int32_t RangeMin() const;
  void SetRangeMin(int32_t Value) { SetRange(Value, RangeMax()); }
  int32_t RangeMax() const;
  void SetRangeMax(int32_t Value) { SetRange(RangeMin(), Value); }
  // Bounds in reverse order are swapped; the slider is cut into the new range.
  void SetRange(int32_t AMin, int32_t AMax);
  bool Sizeable() const { return FSizeable; }
  void SetSizeable(bool Value) { FSizeable = Value; }
  int32_t SliderMin() const;
  void SetSliderMin(int32_t Value) { SetSlider(Value, SliderMax()); }
  int32_t SliderMax() const;
  void SetSliderMax(int32_t Value) { SetSlider(SliderMin(), Value); }
  // Then OnTrackEnd.
  void SetSlider(int32_t AMin, int32_t AMax);
  int32_t Locator() const;
  // From any thread: the line moves at once; a negative value removes it.
  void SetLocator(int32_t Value);
  TColor LocatorColor() const { return FLocatorColor; }
  void SetLocatorColor(TColor Value);
  TColor SliderColor() const { return FSliderColors[0]; }
  void SetSliderColor(TColor Value) { SetSliderColors(0, Value); }
  TColor SliderLight() const { return FSliderColors[1]; }
  void SetSliderLight(TColor Value) { SetSliderColors(1, Value); }
  TColor SliderShadow() const { return FSliderColors[2]; }
  void SetSliderShadow(TColor Value) { SetSliderColors(2, Value); }
  void SetSliderColors(int32_t Index, TColor Value);

  // The mapping between values and pixels along the track (64 bits inside).
  int32_t ValueToPixel(int64_t Value) const;
  int32_t PixelToValue(int64_t Pixel) const;
  // The slider's first and last pixel (at least 15 pixels long) and what a point hits:
  // 1 the start grip, 2 the end grip, 3 the slider, 4 the track, 0 nothing.
  void SliderPixels(int32_t& Start, int32_t& End) const;
  int32_t HitTest(int32_t P) const;

  TMMScrollChangeEvent OnTrack;
  TMMScrollChangeEvent OnTrackEnd;
  TMMScrollChangeEvent OnTrackSize;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  virtual void DoTrack();
  virtual void DoTrackEnd();
  void InternalSetSlider(int32_t AMin, int32_t AMax);
  void DrawLocator();

 private:
  int32_t Length() const { return FKind == spHorizontal ? Width() : Height(); }
  bool Covered() const { return FSliderMin <= FRangeMin && FSliderMax >= FRangeMax; }
  void PaintLocator();

  TMMScrollPanelKind FKind = spHorizontal;
  int32_t FRangeMin = 0;
  int32_t FRangeMax = 1000;
  bool FSizeable = true;
  int32_t FSliderMin = 200;
  int32_t FSliderMax = 500;
  int32_t FLocator = -1;
  TColor FLocatorColor = clYellow;
  TColor FSliderColors[3] = {clBtnFace, clBtnHighlight, clBlack};
  int32_t FMode = 0;
  int64_t FOffset = 0;
  bool FPressedLook = false;
  int32_t FLocatorPixel = -1;
  int32_t FSaved[2] = {0, 0};
};
