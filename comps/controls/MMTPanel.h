#pragma once
// The time ruler above or below a wave view: a marker panel whose positions are samples
// of a wave format (milliseconds without one), labelled with times at round steps that
// fit its width, with the panel's locator and markers, and a zoom band on the right
// button. It never changes its own window on a zoom: its owner does, from OnZoomEnd.
//
// Threads: the marker panel's position setters may come from any thread (see MMPanel.h);
// everything else runs on the GUI thread. Only one time panel drags a band at a time.
#include <cstdint>
#include <string>

#include "MMPanel.h"
#include "winmm/MMSystem.h"

using TMMGridCalcEvent = TDelegate<void(TObject* Sender, TCanvas* aCanvas, float& aGridWidth)>;
using TMMZoomChangeEvent = TDelegate<void(TObject* Sender, int32_t Min, int32_t Max)>;

class TMMTimePanel : public TMMCustomMarkerPanel {
  MM_DECLARE_CLASS(TMMTimePanel, TMMCustomMarkerPanel)
 public:
  explicit TMMTimePanel(TComponent* AOwner);
  ~TMMTimePanel() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // The grid width follows the labels: it cannot be set from outside.
  void SetGridWidthX(float Value) override;
  TCursor GetCursorAt(TPoint Point) override;
  virtual void GetTimeText(int32_t Ms, std::string& Text);
  std::string TimeText(int32_t Ms) {
    std::string T;
    GetTimeText(Ms, T);
    return T;
  }

  // A copy is held; nil: positions are milliseconds.
  const WAVEFORMATEX* WaveFormat() const { return FWaveFormat; }
  void SetWaveFormat(const WAVEFORMATEX* Format);
  int32_t PosToMs(int32_t Pos);
  // Chooses the labelled step that fits and the grid width from it.
  void CalcGridWidth();

  bool Zoom() const { return FZoom; }
  void SetZoom(bool Value) { FZoom = Value; }
  TColor ZoomColor() const { return FZoomColor; }
  void SetZoomColor(TColor Value) { FZoomColor = Value; }
  int32_t GridStepsX() const { return FGridStepsX; }
  // Kept in 1 .. 10.
  void SetGridStepsX(int32_t Value);
  // The ticks' colour, the ruler's own (not the marker panel's grid colour).
  TColor GridColor() const { return FRulerColor; }
  void SetGridColor(TColor Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  bool ShowMsec() const { return FShowMsec; }
  void SetShowMsec(bool Value);
  // Whether this panel drags a zoom band now.
  bool ZoomBandActive() const { return FBand != nullptr; }

  TNotifyEvent OnGridChanged;
  TMMGridCalcEvent OnCalcGridWidth;
  TMMPaintEvent OnPaint;
  TMMZoomChangeEvent OnZooming;
  TMMZoomChangeEvent OnZoomEnd;

 protected:
  void Paint() override;
  void RangeChanged() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void DoGridChanged();
  virtual void DoTimeZooming(int32_t Min, int32_t Max);
  virtual void DoTimeZoomEnd(int32_t Min, int32_t Max);
  void DrawRuler();

 private:
  void InvertColumns(int32_t From, int32_t To);
  void InvertBand();

  WAVEFORMATEX* FWaveFormat = nullptr;
  TBitmap* FBitmap = nullptr;
  bool FZoom = true;
  TColor FZoomColor = clSilver;
  int32_t FGridStepsX = 2;
  TColor FRulerColor = clBlack;
  int32_t FMargin = 1;
  bool FShowMsec = true;
  int32_t FLastMin = -1, FLastMax = -1;
  // The band: its picture, the anchor column and the moving edge.
  TBitmap* FBand = nullptr;
  int32_t FAnchor = 0, FEdge = 0;
};
