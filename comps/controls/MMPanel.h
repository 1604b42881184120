#pragma once
// The panels of the component set: TMMPanel, a framed panel that only publishes what
// its base offers, and the marker panel, the base of the editing panels. A marker
// panel maps an integer X range and Y range onto its inner area, shows a window of
// each, draws a dotted grid, and carries the locator, markers A and B, the help locator
// and the markers of a marker list, which the mouse drags.
//
// Threads: the four position setters (Locator, HelpLocator, MarkerA, MarkerB) may be
// called from any thread (a playback timer): they take the canvas lock, then the
// panel's state lock, and draw their marker at once. Everything else runs on the GUI
// thread. Lock order: canvas, panel state, DIB drawing lock.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/MMObjVis.h"
#include "wave/MMMrkLst.h"

class TMMPanel : public TMMCustomPanel {
  MM_DECLARE_CLASS(TMMPanel, TMMCustomPanel)
 public:
  explicit TMMPanel(TComponent* AOwner) : TMMCustomPanel(AOwner) {}
};

// ---------------------------------------------------------------------------------
// The marker panel.

// The item a drag moves.
enum TMarkerShift : uint8_t { msNone, msLocator, msMarkerA, msMarkerB, msPairByA, msPairByB, msListMarker };

using TMarkerChangeEvent = TDelegate<void(TObject* Sender, int32_t& Value)>;
using TMarkersChangeEvent = TDelegate<void(TObject* Sender, TMarkerShift Shift, int32_t& ValueA, int32_t& ValueB)>;
using TRangeChangeEvent = TDelegate<void(TObject* Sender, int32_t Min, int32_t Max)>;

class TMMCustomMarkerPanel : public TMMCustomPanel {
  MM_DECLARE_CLASS(TMMCustomMarkerPanel, TMMCustomPanel)
 public:
  explicit TMMCustomMarkerPanel(TComponent* AOwner);
  ~TMMCustomMarkerPanel() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // Ranges and window.
  int32_t RangeMinX() const;
  void SetRangeMinX(int32_t Value);
  int32_t RangeMaxX() const;
  void SetRangeMaxX(int32_t Value);
  int32_t RangeMinY() const;
  void SetRangeMinY(int32_t Value);
  int32_t RangeMaxY() const;
  void SetRangeMaxY(int32_t Value);
  int32_t BaseY() const;
  void SetBaseY(int32_t Value);
  int32_t DispMinX() const;
  void SetDispMinX(int32_t Value);
  int32_t DispMaxX() const;
  void SetDispMaxX(int32_t Value);
  int32_t DispMinY() const;
  void SetDispMinY(int32_t Value);
  int32_t DispMaxY() const;
  void SetDispMaxY(int32_t Value);

  // Fits a window into a range, at least MinSpan units wide where the range allows.
  virtual void FitWindow(int32_t& Lo, int32_t& Hi, int32_t RangeLo, int32_t RangeHi, int32_t MinSpan);
  // Scrolls the window when Pos nears an edge; true when it scrolled.
  virtual bool ScrollToPos(int32_t Pos);
  // Every third pixel of a column (Y1 .. Y2) or a row (X1 .. X2).
  virtual void DrawDottedVLine(TCanvas* Canvas, int32_t X, int32_t Y1, int32_t Y2, TColor Color);
  virtual void DrawDottedHLine(TCanvas* Canvas, int32_t X1, int32_t X2, int32_t Y, TColor Color);
  virtual void DrawGridX(TCanvas* Canvas, int32_t FromPos, int32_t ToPos);
  virtual void DrawGridY(TCanvas* Canvas, int32_t FromValue, int32_t ToValue);
  float GridWidthX() const { return FGridWidthX; }
  virtual void SetGridWidthX(float Value);
  bool GetDrawGridX() const { return FDrawGridX; }
  virtual void SetDrawGridX(bool Value);
  float GridWidthY() const { return FGridWidthY; }
  virtual void SetGridWidthY(float Value);
  bool GetDrawGridY() const { return FDrawGridY; }
  virtual void SetDrawGridY(bool Value);
  virtual void GetHintText(TPoint Point, std::string& Text);
  virtual TCursor GetCursorAt(TPoint Point);
  // Mapping between positions and pixels (columns, rows of the whole control).
  virtual int32_t PosToPixel(int32_t Pos);
  virtual int32_t PosToPixelClamped(int32_t Pos);
  virtual int32_t PixelToPos(int32_t X);
  virtual int32_t PosToPixelY(int32_t Value);
  virtual int32_t PosToPixelYClamped(int32_t Value);
  virtual int32_t PixelToPosY(int32_t Y);
  // Column to position with the grid snap; true when it snapped.
  virtual bool SnapX(int32_t X, int32_t& Pos);
  virtual bool SnapY(int32_t Y, int32_t& Value);
  virtual void SetDisplayX(int32_t MinX, int32_t MaxX);
  virtual void SetDisplayY(int32_t MinY, int32_t MaxY);
  virtual void SetRange(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY, int32_t ABaseY);
  virtual void SetDisplay(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY);

  // Hit tests (X a pixel column).
  bool IsOnLocator(int32_t X);
  bool IsOnMarkerA(int32_t X);
  bool IsOnMarkerB(int32_t X);
  int32_t MarkerAtPos(int32_t X);
  bool IsOnMovableMarker(int32_t X);
  bool IsOverDraggable(int32_t X);
  TMarkerShift GetHitKind(TMouseButton Button, int32_t X);

  // Positions: -1 = none.
  int32_t HelpLocator() const;
  void SetHelpLocator(int32_t Value);
  int32_t Locator() const;
  void SetLocator(int32_t Value);
  int32_t MarkerA() const;
  void SetMarkerA(int32_t Value);
  int32_t MarkerB() const;
  void SetMarkerB(int32_t Value);

  // Colours: 0 help locator, 1 locator, 2 marker A, 3 marker B, 4 grid.
  TColor GetColors(int32_t Index) const;
  void SetColors(int32_t Index, TColor Value);
  TColor HelpLocatorColor() const { return GetColors(0); }
  void SetHelpLocatorColor(TColor Value) { SetColors(0, Value); }
  TColor LocatorColor() const { return GetColors(1); }
  void SetLocatorColor(TColor Value) { SetColors(1, Value); }
  TColor MarkerAColor() const { return GetColors(2); }
  void SetMarkerAColor(TColor Value) { SetColors(2, Value); }
  TColor MarkerBColor() const { return GetColors(3); }
  void SetMarkerBColor(TColor Value) { SetColors(3, Value); }
  TColor GridColor() const { return GetColors(4); }
  void SetGridColor(TColor Value) { SetColors(4, Value); }

  bool SnapToGrid() const { return FSnapToGrid; }
  void SetSnapToGrid(bool Value) { FSnapToGrid = Value; }
  int32_t SnapRange() const { return FSnapRange; }
  void SetSnapRange(int32_t Value) { FSnapRange = Value; }
  bool UseHelpLocator() const { return FUseHelpLocator; }
  void SetUseHelpLocator(bool Value);
  bool UseLocator() const { return FUseLocator; }
  void SetUseLocator(bool Value);
  bool UseMarkers() const { return FUseMarkers; }
  void SetUseMarkers(bool Value);
  bool CorralLocator() const { return FCorralLocator; }
  void SetCorralLocator(bool Value) { FCorralLocator = Value; }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value) { FAutoScroll = Value; }
  bool DrawSolid() const { return FDrawSolid; }
  void SetDrawSolid(bool Value);
  bool DrawGriff() const { return FDrawGriff; }
  void SetDrawGriff(bool Value);
  const std::string& DefaultHint() const { return FDefaultHint; }
  void SetDefaultHint(const std::string& Value);
  bool Locked() const { return FLocked; }
  void SetLocked(bool Value) { FLocked = Value; }
  TMMMarkerList* MarkerList() const { return FMarkerList; }
  void SetMarkerList(TMMMarkerList* Value);
  // Whether a drag of the panel's own items is going on, and which.
  bool Dragging() const { return FDragging; }
  TMarkerShift DragKind() const { return FDragKind; }

  TNotifyEvent OnTrackBegin;
  TNotifyEvent OnTrack;
  TNotifyEvent OnTrackEnd;
  TMarkerChangeEvent OnHelpLocatorChanged;
  TMarkerChangeEvent OnLocatorChanged;
  TMarkerChangeEvent OnMarkerAChanged;
  TMarkerChangeEvent OnMarkerBChanged;
  TMarkersChangeEvent OnMarkersChanged;
  TRangeChangeEvent OnRangeChanged;

 protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

  virtual void DoTrackBegin();
  virtual void DoTrack();
  virtual void DoTrackEnd();
  virtual void HelpLocatorChanged(int32_t Pos);
  virtual void LocatorChanged(int32_t Pos);
  virtual void MarkerAChanged(int32_t Pos);
  virtual void MarkerBChanged(int32_t Pos);
  virtual void MarkersChanged(TMarkerShift Shift, int32_t ValueA, int32_t ValueB);
  virtual void RangeChanged();

  // The markers at the end of a picture: list markers, A and B, locator, help locator.
  void DrawMarkers(TCanvas* Canvas);
  void DrawListMarkers(TCanvas* Canvas);
  // Draws a grip of a kind (0..6) with the canvas's pen and brush.
  void DrawGrip(TCanvas* Canvas, int32_t X, int32_t Kind);
  void DrawMarkerXor(TCanvas* Canvas, int32_t Kind, TColor Color, bool Dotted, int32_t& Drawn, int32_t X);
  void DrawMarkerSolid(TCanvas* Canvas, TBitmap* Bitmap, TColor Color, bool Dotted, int32_t& Drawn, int32_t X,
                       int32_t Kind);
  void UpdateSaveBitmaps();
  // Paints now when the window exists (outside a paint message).
  void RedrawNow();
  // The canvas the position setters draw on (the panel's own).
  virtual TCanvas* MarkerCanvas() { return FCanvas; }
  bool Designing() const { return FComponentState.Contains(csDesigning); }
  bool Loading() const { return FComponentState.Contains(csLoading); }

  // The extent of the bevel and the inner size.
  int32_t Extent() const { return GetBevelExtentLocked(); }
  int32_t InnerWidth() const { return Width() - 2 * Extent(); }
  int32_t InnerHeight() const { return Height() - 2 * Extent(); }
  // One pixel's worth of units.
  int64_t PixelUnits();

  mutable std::recursive_mutex FPanelLock;
  int32_t FRangeMinX = 0, FRangeMaxX = 1000, FRangeMinY = 0, FRangeMaxY = 1000, FBaseY = 500;
  int32_t FDispMinX = 0, FDispMaxX = 1000, FDispMinY = 0, FDispMaxY = 1000;
  float FGridWidthX = 100.0f, FGridWidthY = 100.0f;
  bool FDrawGridX = false, FDrawGridY = false;
  TColor FColors[5] = {clSilver, clLime, clRed, clRed, clGray};
  bool FSnapToGrid = false;
  int32_t FSnapRange = 3;
  int32_t FHelpLocator = -1, FLocator = -1, FMarkerA = -1, FMarkerB = -1;
  bool FUseHelpLocator = true, FUseLocator = false, FUseMarkers = false, FCorralLocator = true;
  bool FAutoScroll = true, FDrawSolid = false, FDrawGriff = false;
  std::string FDefaultHint;
  bool FLocked = false;
  TMMMarkerList* FMarkerList = nullptr;
  // Columns drawn now (-1: not drawn).
  int32_t FHelpDrawn = -1, FLocatorDrawn = -1, FMarkerADrawn = -1, FMarkerBDrawn = -1;
  TBitmap* FLocatorBitmap = nullptr;
  TBitmap* FMarkerABitmap = nullptr;
  TBitmap* FMarkerBBitmap = nullptr;
  // The drag, on the GUI thread.
  bool FDragging = false;
  TMarkerShift FDragKind = msNone;
  TMouseButton FDragButton = mbLeft;
  int32_t FDragIndex = -1;
  bool FLeftDown = false, FRightDown = false;
  bool FUserShowHint = false;
  TCursor FUserCursor = crDefault;
  bool FSettingByPanel = false;

 private:
  int32_t GetBevelExtentLocked() const { return FBevel ? FBevel->GetTotalWidth() : 0; }
  // Draws one of the four position markers at its column now.
  void RedrawPosition(int32_t Which);
  int32_t ColumnOf(int32_t Which);
  void DrawPosition(TCanvas* Canvas, int32_t Which);
  template <typename F>
  void WithMarkerCanvas(F Draw);
  template <typename F>
  void ChangeMarkerLook(F Change);
  template <typename F>
  bool SnapToGridLine(long double W, int32_t& Value, F Gap);
  void SendToSelf(UINT Msg, int32_t X, int32_t Y);
};

class TMMMarkerPanel : public TMMCustomMarkerPanel {
  MM_DECLARE_CLASS(TMMMarkerPanel, TMMCustomMarkerPanel)
 public:
  explicit TMMMarkerPanel(TComponent* AOwner) : TMMCustomMarkerPanel(AOwner) {}
};
