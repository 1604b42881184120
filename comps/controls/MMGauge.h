#pragma once
// The percentage gauge: the progress of an operation as a percentage, shown as text only,
// a horizontal or vertical bar, a pie or a needle, with the percentage (and an optional
// caption) written over it. Each paint renders into a bitmap of the inner size.
//
// Threads: the setters may be called from any thread; the state is guarded by the
// control's state lock (lock order: canvas, state).
#include <cstdint>
#include <string>

#include "core/MMObjVis.h"

enum TMMGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

class TMMCustomGauge : public TMMGraphicControl {
  MM_DECLARE_CLASS(TMMCustomGauge, TMMGraphicControl)
 public:
  explicit TMMCustomGauge(TComponent* AOwner);

  TMMGaugeKind Kind() const;
  void SetKind(TMMGaugeKind Value);
  bool ShowText() const;
  void SetShowText(bool Value);
  TColor ForeColor() const;
  void SetForeColor(TColor Value);
  TColor BackColor() const;
  void SetBackColor(TColor Value);
  bool BWText() const;
  void SetBWText(bool Value);
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  int32_t MinValue() const;
  // Clamped into -2147483647 .. MaxValue.
  void SetMinValue(int32_t Value);
  int32_t MaxValue() const;
  // Clamped into MinValue .. 2147483647.
  void SetMaxValue(int32_t Value);
  int32_t Progress() const;
  // Clamped into MinValue .. MaxValue; repaints at once only when the percentage changes.
  void SetProgress(int32_t Value);
  // Truncated; 0 for an empty range.
  int32_t PercentDone() const;
  // trunc(Size * Percent * 0.01).
  static int32_t PercentOf(int32_t Percent, int32_t Size);
  // What the gauge writes: "<caption> <n>%" or "<n>%".
  std::string GaugeText() const;

 protected:
  void Paint() override;
  virtual void DrawGauge(TCanvas* Canvas, const TRect& Rect);
  virtual void DrawGaugeText(TCanvas* Canvas, const TRect& Rect);
  virtual void DrawBar(TCanvas* Canvas, const TRect& Rect, bool Horizontal);
  virtual void DrawPie(TCanvas* Canvas, const TRect& Rect);
  virtual void DrawNeedle(TCanvas* Canvas, const TRect& Rect);
  void DrawDialFace(TCanvas* Canvas, const TRect& Rect);
  virtual void DrawTextKind(TCanvas* Canvas, const TRect& Rect);

 private:
  void Changed(bool Now);

  int32_t FMinValue = 0;
  int32_t FMaxValue = 100;
  int32_t FProgress = 0;
  TMMGaugeKind FKind = gkHorizontalBar;
  bool FShowText = true;
  TColor FForeColor = clActiveCaption;
  TColor FBackColor = clWhite;
  bool FBWText = false;
  std::string FCaption;
};

class TMMGauge : public TMMCustomGauge {
  MM_DECLARE_CLASS(TMMGauge, TMMCustomGauge)
 public:
  explicit TMMGauge(TComponent* AOwner) : TMMCustomGauge(AOwner) {}
};
