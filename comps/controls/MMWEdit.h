#pragma once
// The wave editor: an audio file drawn as a waveform on a marker panel whose X unit is
// the sample, from the file's display data (one minimum/maximum pair per pixel column
// and channel, whatever the zoom), with the active range, the cut regions, a selection,
// the grid, the markers and an optional volume envelope. The right button draws,
// resizes and moves the selection (editing a cut region it coincides with) or drags a
// zoom band.
//
// Threads: the GUI thread; the marker panel's position setters may come from a playback
// timer. The gesture state is shared by all editors: one gesture at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MMDispData.h"
#include "MMEnhWav.h"
#include "MMEnvelpEdit.h"
#include "MMPanel.h"
#include "vcl/Menus.h"
#include "visual/MMDIBCv.h"

MM_DECLARE_EXCEPTION(EMMWaveEditError, Exception);

enum TMMWaveEditorKind : uint8_t { ekLines, ekSpikes };

using TMMDrawBevelEvent = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect)>;

// The editor's hints; an owner may replace them with its own language's.
extern std::string SelectionEdgeHint;
extern std::string SelectionHint;
extern std::string RegionHint;

class TMMCustomWaveEditor : public TMMMarkerPanel {
  MM_DECLARE_CLASS(TMMCustomWaveEditor, TMMMarkerPanel)
 public:
  explicit TMMCustomWaveEditor(TComponent* AOwner) : TMMMarkerPanel(AOwner) {}
  // The wave shown.
  virtual TMMEnhancedWave* GetShownWave() = 0;
};

class TMMWaveEditor : public TMMCustomWaveEditor {
  MM_DECLARE_CLASS(TMMWaveEditor, TMMCustomWaveEditor)
 public:
  explicit TMMWaveEditor(TComponent* AOwner);
  ~TMMWaveEditor() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void DrawDottedVLine(TCanvas* Canvas, int32_t X, int32_t Y1, int32_t Y2, TColor Color) override;
  void GetHintText(TPoint Point, std::string& Text) override;
  bool SnapX(int32_t X, int32_t& Pos) override;
  TMMEnhancedWave* GetShownWave() override { return FWave; }

  TMMEnhancedWave* Wave() const { return FWave; }
  // Copies the given wave into the own one (nil empties it).
  void SetWave(TMMEnhancedWave* Value);
  TMMEnvelope* Envelope() const { return FEnvelope; }
  void SetEnvelope(TMMEnvelope* Value);
  TPopupMenu* SelectPopup() const { return FSelectPopup; }
  void SetSelectPopup(TPopupMenu* Value);

  int32_t SelStart() const { return FSelStart; }
  int32_t SelEnd() const { return FSelEnd; }
  void SetSelection(int32_t Start, int32_t End, bool Repaint);
  int32_t ActiveStart() const { return FActiveStart; }
  int32_t ActiveEnd() const { return FActiveEnd; }
  void SetActiveRange(int32_t Start, int32_t End, bool Repaint);
  const std::string& DisplayFile() const { return FDisplayFile; }
  bool DirectData() const { return FDirectData; }
  // Reads the columns of a window of positions, then redraws.
  void UpdateDisplay(int32_t FromPos, int32_t ToPos);
  // The frame: wave, bevel and markers through the DIB to the screen.
  void Redraw();

  bool Zoom() const { return FZoom; }
  void SetZoom(bool Value) { FZoom = Value; }
  bool AutoZoom() const { return FAutoZoom; }
  void SetAutoZoom(bool Value) { FAutoZoom = Value; }
  bool DeleteDisplayFile() const { return FDeleteDisplayFile; }
  void SetDeleteDisplayFile(bool Value) { FDeleteDisplayFile = Value; }
  bool DrawMidLine() const { return FDrawMidLine; }
  void SetDrawMidLine(bool Value);
  TMMWaveEditorKind Kind() const { return FKind; }
  void SetKind(TMMWaveEditorKind Value);
  // 0 foreground, 1 inactive, 2 mid line, 3 select, 4 zoom, 5 region, 6 region border.
  TColor GetColors(int32_t Index) const { return Index >= 0 && Index <= 6 ? FColors[Index] : clNone; }
  void SetColors(int32_t Index, TColor Value);
  TColor ForegroundColor() const { return FColors[0]; }
  void SetForegroundColor(TColor Value) { SetColors(0, Value); }
  TColor InactiveColor() const { return FColors[1]; }
  void SetInactiveColor(TColor Value) { SetColors(1, Value); }
  TColor MidLineColor() const { return FColors[2]; }
  void SetMidLineColor(TColor Value) { SetColors(2, Value); }
  TColor SelectColor() const { return FColors[3]; }
  void SetSelectColor(TColor Value) { SetColors(3, Value); }
  TColor ZoomColor() const { return FColors[4]; }
  void SetZoomColor(TColor Value) { SetColors(4, Value); }
  TColor RegionColor() const { return FColors[5]; }
  void SetRegionColor(TColor Value) { SetColors(5, Value); }
  TColor RegionBorder() const { return FColors[6]; }
  void SetRegionBorder(TColor Value) { SetColors(6, Value); }
  TMMDIBCanvas* DIBCanvas() const { return FDIB; }
  // The selection's gesture is going on (right button).
  bool Selecting() const { return FSelecting; }

  bool IsOnSelStart(int32_t X);
  bool IsOnSelEnd(int32_t X);
  bool IsInSelection(int32_t X);

  TRangeChangeEvent OnSelecting;
  TRangeChangeEvent OnSelectEnd;
  TRangeChangeEvent OnZooming;
  TRangeChangeEvent OnZoomEnd;
  TMMGenerateEvent OnGenerate;
  TMMDrawBevelEvent OnDrawBevel;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  void Resize() override;
  void BevelChanged() override;
  void DoTrackEnd() override;
  void LocatorChanged(int32_t Pos) override;
  void RangeChanged() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void DoSelecting(int32_t A, int32_t B);
  virtual void DoSelectEnd(int32_t A, int32_t B);
  virtual void DoZooming(int32_t Min, int32_t Max);
  virtual void DoZoomEnd(int32_t Min, int32_t Max);

 private:
  void WaveNotify(TObject* Sender, void* Data);
  void EnvelopeNotify(TObject* Sender, void* Data);
  void WaveChanged();
  void ResetView();
  void UpdateEnvelopeRange();
  void ClearColumns();
  int32_t ApplyEnvelope(int32_t X, int32_t V);
  void DrawWave(TMMDIBCanvas* DIB, const TRect& R);
  void DrawRange(TMMDIBCanvas* DIB, int32_t Start, int32_t End, TColor Color, bool Filled);
  void DrawRegions(TMMDIBCanvas* DIB, TColor Color, bool Filled);
  void DrawLines(TMMDIBCanvas* DIB, const TRect& R);
  void DrawSpikes(TMMDIBCanvas* DIB, const TRect& R);
  void DrawSeparator(TMMDIBCanvas* DIB, const TRect& R, int32_t H);
  void Progress(TObject* Sender, int32_t Percent, bool& Cancel);
  void ShowBuildProgress(TObject* Sender, int32_t Percent, bool& Cancel);
  void EnsureColumns();
  // The selectable band and its narrowing by the neighbouring cut regions.
  void Limits(int64_t& Lower, int64_t& Upper);
  // The zoom band between the anchor column and an edge, inverted on the screen.
  void InvertBand(int32_t Edge);
  void InvertColumns(int32_t From, int32_t To);
  void SetCursorByEditor(TCursor Value);
  bool Designing() const { return FComponentState.Contains(csDesigning); }
  bool UpdatesSuppressed() const { return FComponentState.Contains(csLoading); }
  bool IsDestroying() const { return FComponentState.Contains(csDestroying); }

  TMMEnhancedWave* FWave = nullptr;
  TMMObserver* FWaveObserver = nullptr;
  TMMObserver* FEnvelopeObserver = nullptr;
  TMMEnvelope* FEnvelope = nullptr;
  TMMDIBCanvas* FDIB = nullptr;
  std::vector<int16_t> FColumns;  // four values per column: left first, right first, left second, right second
  TPopupMenu* FSelectPopup = nullptr;
  bool FZoom = false, FAutoZoom = true, FDeleteDisplayFile = true, FDrawMidLine = true;
  TMMWaveEditorKind FKind = ekLines;
  TColor FColors[7] = {clAqua, clTeal, clGray, clRed, clWhite, clBlack, clSilver};
  int32_t FSelStart = -1, FSelEnd = -1;
  int32_t FActiveStart = 0, FActiveEnd = 2147483647;
  std::string FDisplayFile;
  bool FDirectData = false;
  std::string FSavedCaption;
  bool FCaptionSaved = false;
  // Set false when the editor goes, for a load that is still on the stack.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  // The right-button gesture.
  bool FSelecting = false;
  int32_t FAnchorColumn = 0;
  int32_t FEdge = 0;
  TBitmap* FZoomBitmap = nullptr;
  int32_t FSelRegion = -1;
  int32_t FNextRegion = -1;
};
