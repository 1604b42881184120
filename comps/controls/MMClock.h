#pragma once
// The analogue clock: hour, minute and second hands drawn over the DIB control's
// background (a dial picture as BackGroundDIB, else the plain colour). It has no timer:
// the owner calls UpdateTime periodically, and the clock draws a frame only when the
// second it shows changes.
//
// Threads: UpdateTime and every setter may be called from any thread (the main window
// calls UpdateTime from its timer thread); the values are single atomics, and a frame is
// drawn under the canvas lock and the DIB drawing lock.
#include <atomic>
#include <cstdint>

#include "visual/MMDibCtrl.h"

class TMMClock : public TMMDIBControl {
  MM_DECLARE_CLASS(TMMClock, TMMDIBControl)
 public:
  explicit TMMClock(TComponent* AOwner);

  // SecColor (0), MinColor (1), HourColor (2).
  TColor GetColor(int32_t Index) const { return Index >= 0 && Index < 3 ? FColors[Index].load() : clNone; }
  void SetColors(int32_t Index, TColor Value);
  TColor SecColor() const { return GetColor(0); }
  void SetSecColor(TColor Value) { SetColors(0, Value); }
  TColor MinColor() const { return GetColor(1); }
  void SetMinColor(TColor Value) { SetColors(1, Value); }
  TColor HourColor() const { return GetColor(2); }
  void SetHourColor(TColor Value) { SetColors(2, Value); }
  // SecThickness (0), MinThickness (1), HourThickness (2): pen widths of at least 1.
  int32_t GetThickness(int32_t Index) const { return Index >= 0 && Index < 3 ? FThickness[Index].load() : 0; }
  void SetThickness(int32_t Index, int32_t Value);
  int32_t SecThickness() const { return GetThickness(0); }
  void SetSecThickness(int32_t Value) { SetThickness(0, Value); }
  int32_t MinThickness() const { return GetThickness(1); }
  void SetMinThickness(int32_t Value) { SetThickness(1, Value); }
  int32_t HourThickness() const { return GetThickness(2); }
  void SetHourThickness(int32_t Value) { SetThickness(2, Value); }
  // MarginX (0) and MarginY (1): where the hands' centre lies from the DIB's centre.
  int32_t GetMargin(int32_t Index) const { return Index >= 0 && Index < 2 ? FMargins[Index].load() : 0; }
  void SetMargins(int32_t Index, int32_t Value);
  int32_t MarginX() const { return GetMargin(0); }
  void SetMarginX(int32_t Value) { SetMargins(0, Value); }
  int32_t MarginY() const { return GetMargin(1); }
  void SetMarginY(int32_t Value) { SetMargins(1, Value); }

  // The time of day (00:00:00 while disabled or designed); a frame when the shown second
  // changes.
  void UpdateTime();
  // The time last shown, as hour * 3600 + minute * 60 + second.
  int32_t ShownTime() const { return FShown.load(); }

 protected:
  void DrawDIB(const TRect& Rect) override;

 private:
  std::atomic<TColor> FColors[3] = {clRed, clWhite, clWhite};
  std::atomic<int32_t> FThickness[3] = {1, 2, 2};
  std::atomic<int32_t> FMargins[2] = {0, 0};
  std::atomic<int32_t> FShown{0};
};
