#pragma once
// The LED gauge: a progress bar of LED-like spots drawn into a DIB. Progress (0..100 %)
// lights a number of spots coloured in three zones split at Point1 and Point2 percent,
// over a bar of unlit spots in three dimmer colours. The unlit bar is kept rendered in a
// second DIB, so that a change of progress costs one copy, the lit spots and one blit.
//
// Threads: SetProgress may be called from any thread (a timer or play thread): it draws
// at once into the parent's window. The other setters run on the GUI thread. The state
// is guarded by the control's state lock; lock order: canvas, state, DIB drawing lock.
#include <cstdint>

#include "visual/MMDIBCv.h"

enum TMMLEDGaugeKind { gkHorizontal, gkVertical };
// Scoped: the level display has a direction of the same names.
enum class TMMLEDGaugeDirection { dirNormal, dirReversed };

// (Sender, the DIB canvas, (0, 0, DIB width, DIB height), the lit spots).
using TMMLEDDrawBar = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t nSpots)>;

class TMMLEDGauge : public TMMDIBGraphicControl {
  MM_DECLARE_CLASS(TMMLEDGauge, TMMDIBGraphicControl)
 public:
  explicit TMMLEDGauge(TComponent* AOwner);
  ~TMMLEDGauge() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // 8 or 24, else EMMDIBError "Bitlength not supported yet" before either DIB changes.
  void SetBitsPerPixel(int32_t Value) override;
  void WndProc(TMessage& Message) override;

  TMMLEDGaugeKind Kind() const { return FKind; }
  // Swaps width and height when the new kind runs across the longer side.
  void SetKind(TMMLEDGaugeKind Value);
  TMMLEDGaugeDirection Direction() const { return FDirection; }
  void SetDirection(TMMLEDGaugeDirection Value);
  int32_t SpotSpace() const { return FBar.SpotSpace; }
  // 0..10.
  void SetSpotSpace(int32_t Value);
  int32_t SpotWidth() const { return FBar.SpotWidth; }
  // 1 .. a third of the bar's length.
  void SetSpotWidth(int32_t Value);
  int32_t Point1() const { return FPoints[0]; }
  void SetPoint1(int32_t Value) { SetPoints(0, Value); }
  int32_t Point2() const { return FPoints[1]; }
  void SetPoint2(int32_t Value) { SetPoints(1, Value); }
  // Index 0 or 1, clamped into 1..100.
  void SetPoints(int32_t Index, int32_t Value);
  // Bar1Color .. Bar3Color (0..2) and Inactive1Color .. Inactive3Color (3..5).
  TColor GetColor(int32_t Index) const { return FColors[Index]; }
  void SetColors(int32_t Index, TColor Value);
  TColor Bar1Color() const { return FColors[0]; }
  void SetBar1Color(TColor V) { SetColors(0, V); }
  TColor Bar2Color() const { return FColors[1]; }
  void SetBar2Color(TColor V) { SetColors(1, V); }
  TColor Bar3Color() const { return FColors[2]; }
  void SetBar3Color(TColor V) { SetColors(2, V); }
  TColor Inactive1Color() const { return FColors[3]; }
  void SetInactive1Color(TColor V) { SetColors(3, V); }
  TColor Inactive2Color() const { return FColors[4]; }
  void SetInactive2Color(TColor V) { SetColors(4, V); }
  TColor Inactive3Color() const { return FColors[5]; }
  void SetInactive3Color(TColor V) { SetColors(5, V); }
  bool InactiveDoted() const { return FInactiveDoted; }
  void SetInactiveDoted(bool Value);
  bool ActiveDoted() const { return FActiveDoted; }
  void SetActiveDoted(bool Value);
  int32_t Progress() const;
  // From any thread: clamped into 0..100 (a value equal to the stored one, before
  // clamping, does nothing) and drawn at once.
  void SetProgress(int32_t Value);

  const TMMLEDDrawBar& OnDrawBar() const { return FOnDrawBar; }
  // The handler draws the bar instead (inside the DIB's bracket); clearing it renders the
  // unlit bar again.
  void SetOnDrawBar(const TMMLEDDrawBar& Value);

  // What the geometry came to (for the owner and tests).
  int32_t Spots() const;
  int32_t Margin() const;
  int32_t Zone1End() const;
  int32_t Zone2End() const;
  int32_t DIBWidth() const;
  int32_t DIBHeight() const;
  // Spot N (from 1) in the DIB.
  TRect SpotRect(int32_t N) const;

 protected:
  void Loaded() override;
  void BevelChanged() override;
  void Paint() override;
  // One frame (Clear is not used).
  void DrawBar(bool Clear);

 private:
  void CheckSize(int32_t& AWidth, int32_t& AHeight) const;
  void CalcSpots();
  void DrawUnlit();
  bool Loading() const { return FComponentState.Contains(csLoading); }

  TMMDIBCanvas* FUnlit = nullptr;
  bool FUnlitValid = false;
  TMMLEDGaugeKind FKind = gkHorizontal;
  TMMLEDGaugeDirection FDirection = TMMLEDGaugeDirection::dirNormal;
  TColor FColors[6] = {clAqua, clAqua, clRed, clTeal, clTeal, clMaroon};
  bool FInactiveDoted = false;
  bool FActiveDoted = false;
  int32_t FPoints[2] = {50, 85};
  TMMSpotBar FBar;
  int32_t FProgress = 0;
  int32_t FLitSpots = 0;
  TRect FInnerRect{};
  TMMLEDDrawBar FOnDrawBar;
};
