#pragma once
// The bitmap slider: a track picture and a thumb picture from one bitmap list, a linear or
// logarithmic (decibel) scale, dragging and click-to-position with the mouse, and thumb
// moves composed in the upper half of a double-height bitmap whose lower half keeps the
// background with the track, drawn in one blit.
//
// Threads: Position, the range and Enabled may be set from any thread (the main window
// moves its sliders from its timer); the thumb is then drawn at once. The state is guarded
// by the control's state lock; lock order: the control's canvas, its state, the list
// entry's canvas.
#include <cstdint>

#include "MMBmpBtn.h"
#include "visual/MMBmpLst.h"

enum TMMOrientation { orVertical, orHorizontal };
enum TMMZeroPosition { zpBottomLeft, zpTopRight };

// (Sender, the buffer, the rectangle of it to paint the background into).
using TMMGetBackGround = TDelegate<void(TObject* Sender, TBitmap* Bmp, TRect R)>;

// The library's cursor of a hand (one of the set's cursors 2001..2031).
inline constexpr TCursor crHandLib = 2005;

class TMMBitmapSlider : public TMMCustomBitmapListControl {
  MM_DECLARE_CLASS(TMMBitmapSlider, TMMCustomBitmapListControl)
 public:
  explicit TMMBitmapSlider(TComponent* AOwner);
  ~TMMBitmapSlider() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  TColor GetDefaultTransparentColor() override;
  void WndProc(TMessage& Message) override;

  int32_t BitmapThumbIndex() const { return FBitmapThumbIndex; }
  void SetBitmapThumbIndex(int32_t Value);
  int32_t Margin() const { return FMargin; }
  // 0..25.
  void SetMargin(int32_t Value);
  int32_t ThumbMargin() const { return FThumbMargin; }
  // -5..5.
  void SetThumbMargin(int32_t Value);
  int32_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int32_t Value);
  int32_t NumThumbGlyphs() const { return FNumThumbGlyphs; }
  void SetNumThumbGlyphs(int32_t Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool HandCursor() const { return FHandCursor; }
  void SetHandCursor(bool Value) { FHandCursor = Value; }
  TCursor ThumbCursor() const { return FThumbCursor; }
  void SetThumbCursor(TCursor Value) { FThumbCursor = Value; }
  int32_t MinValue() const;
  void SetMinValue(int32_t Value);
  int32_t MaxValue() const;
  void SetMaxValue(int32_t Value);
  void SetRange(int32_t AMin, int32_t AMax);
  int32_t LineSize() const { return FLineSize; }
  void SetLineSize(int32_t Value) { FLineSize = Value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  TMMOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TMMOrientation Value);
  TMMZeroPosition ZeroPosition() const { return FZeroPosition; }
  void SetZeroPosition(TMMZeroPosition Value);
  // The value: linear also with Logarithmic (the thumb then travels on a decibel scale).
  int32_t Position() const { return GetPosition(); }
  void SetPosition(int32_t Value);
  virtual int32_t GetPosition() const;
  bool Logarithmic() const { return FLogarithmic; }
  void SetLogarithmic(bool Value);
  int32_t Sensitivity() const { return FSensitivity; }
  // -96..-10 decibels at the MinValue end of a logarithmic scale.
  void SetSensitivity(int32_t Value);

  // The thumb's place on its travel, and its rectangle.
  int32_t InternalPosition() const;
  TRect ThumbRect() const;
  // The thumb's cell (each side at most 255).
  int32_t ThumbWidth() const { return FThumbW; }
  int32_t ThumbHeight() const { return FThumbH; }
  bool Dragging() const;
  // Draws the thumb's move at once.
  void DrawNow();

  TNotifyEvent OnChange;
  TNotifyEvent OnTrack;
  TNotifyEvent OnTrackEnd;
  TMMGetGylphIndex OnGetGlyphIndex;
  TMMGetGylphIndex OnGetThumbGlyphIndex;
  TMMGetBackGround OnGetBackground;

 protected:
  void BitmapChanged() override;
  void Loaded() override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void DoChange();
  virtual void DoTrack();
  virtual void DoTrackEnd();
  bool InternalSetPosition(int32_t P);
  void GlyphsChanged();
  TBitmap* ThumbBitmap() const;
  bool Busy() const;

 private:
  int32_t ToInternal(int32_t Value) const;
  int32_t CalcThumb(TRect& R) const;
  TRect CalcThumbRect() const;
  int32_t Span() const;
  int32_t PositionFromPoint(int32_t X, int32_t Y) const;
  int32_t TrackGlyph();
  TRect TrackGlyphRect(int32_t N) const;
  void DrawTrack(TCanvas* Canvas, TBitmap* Track, const TRect& Glyph, int32_t X, int32_t Y);
  void DrawThumb(TCanvas* Canvas);
  void SetThumbCursorAt(int32_t X, int32_t Y);
  void RangeChanged();
  void Redraw();

  int32_t FBitmapThumbIndex = -1;
  int32_t FMargin = 2;
  int32_t FThumbMargin = 0;
  int32_t FNumGlyphs = 1;
  int32_t FNumThumbGlyphs = 1;
  bool FAutoSize = false;
  bool FHandCursor = false;
  TCursor FThumbCursor = crDefault;
  int32_t FMinValue = 0;
  int32_t FMaxValue = 10;
  int32_t FLineSize = 1;
  int32_t FPageSize = 5;
  TMMOrientation FOrientation = orHorizontal;
  TMMZeroPosition FZeroPosition = zpBottomLeft;
  int32_t FPosition = 0;
  bool FLogarithmic = false;
  int32_t FSensitivity = -24;
  uint8_t FThumbW = 0;
  uint8_t FThumbH = 0;
  bool FDragging = false;
  int32_t FStartCoord = 0;
  int32_t FStartPos = 0;
  bool FTracking = false;
  bool FRangeChanging = false;
  TRect FThumbRect{};
  bool FBackgroundValid = false;
  TBitmap* FBuffer = nullptr;
};
