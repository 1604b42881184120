#pragma once
// The segmented level bar: a row or column of spots in three colour zones, fed with
// blocks of PCM (RefreshPCMData takes their peak) or with ready magnitudes on the
// 16-bit scale (UpdateLevel), with decay, a linear or decibel scale and a falling peak
// marker moved by the shared 25 ms timer. It draws at once into its parent's window.
//
// Threads: the producer (a connector on its audio thread) calls SetPCMWaveFormat,
// RefreshPCMData, UpdateLevel and ResetData while the GUI thread paints, resizes and
// sets properties. The bar's state is guarded by the bar's own lock, taken before the
// canvas lock and the DIB drawing lock. The timer's callback takes no lock: it touches
// only the peak spot, the hold counter and the redraw flag, which are atomic. OnPaint,
// OnDrawBar, OnPcmOverflow and OnGainOverflow run on the thread that fed the data (the
// GUI thread when painting).
//
// The bar is one of the connector's level displays: it takes the connector's format and
// blocks of BufferBytes bytes through the display interface.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MMDispUtl.h"
#include "devices/MMConect.h"
#include "visual/MMDIBCv.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMLevelError, Exception);

enum TMMLevelKind { lkHorizontal, lkVertical };
enum TMMLevelDirection { dirNormal, dirReversed, dirSymetric };

using TMMLevelDrawBar = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t nSpots, int32_t Peak)>;

class TMMCustomLevel : public TMMDIBGraphicControl, public TMMLevelDisplay {
  MM_DECLARE_CLASS(TMMCustomLevel, TMMDIBGraphicControl)
 public:
  explicit TMMCustomLevel(TComponent* AOwner);
  ~TMMCustomLevel() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // 8 or 24, else EMMDIBError "Bitlength not supported yet".
  void SetBitsPerPixel(int32_t Value) override;
  void SetEnabled(bool Value) override;
  void WndProc(TMessage& Message) override;

  // Bytes one RefreshPCMData consumes: (BitLength + 1) · (Mode + 1) · Samples.
  int32_t BufferBytes() const { return FFeed.BufferBytes(); }
  // A PCM format (PcmIsValidFormat), else EMMLevelError "Invalid WaveFormat"; the sample
  // width and the channel mode come from it, the channel stays.
  void SetPCMWaveFormat(const WAVEFORMATEX* Format) override;
  // The peak of one block of BufferBytes bytes.
  void RefreshPCMData(const void* Data) override;
  void UpdateLevel(int32_t Value);
  void ResetData() override;
  TComponent* DisplayComponent() override { return this; }
  int32_t DataSize() override { return BufferBytes(); }

  TMMLevelKind Kind() const { return FKind; }
  void SetKind(TMMLevelKind Value);
  int32_t SpotSpace() const { return FSpotSpace; }
  void SetSpotSpace(int32_t Value);
  int32_t SpotWidth() const { return FSpotWidth; }
  void SetSpotWidth(int32_t Value);
  // The six colours: Bar1..3 (0-2), Inactive1..3 (3-5). Color is the background.
  using TControl::SetColor;
  TColor GetColor(int32_t Index) const { return FColors[Index]; }
  void SetColor(int32_t Index, TColor Value);
  TColor Bar1Color() const { return FColors[0]; }
  void SetBar1Color(TColor V) { SetColor(0, V); }
  TColor Bar2Color() const { return FColors[1]; }
  void SetBar2Color(TColor V) { SetColor(1, V); }
  TColor Bar3Color() const { return FColors[2]; }
  void SetBar3Color(TColor V) { SetColor(2, V); }
  TColor Inactive1Color() const { return FColors[3]; }
  void SetInactive1Color(TColor V) { SetColor(3, V); }
  TColor Inactive2Color() const { return FColors[4]; }
  void SetInactive2Color(TColor V) { SetColor(4, V); }
  TColor Inactive3Color() const { return FColors[5]; }
  void SetInactive3Color(TColor V) { SetColor(5, V); }
  bool InactiveDoted() const { return FInactiveDoted; }
  void SetInactiveDoted(bool Value);
  bool ActiveDoted() const { return FActiveDoted; }
  void SetActiveDoted(bool Value);
  int32_t Point1() const { return FPoint1; }
  void SetPoint1(int32_t Value);
  int32_t Point2() const { return FPoint2; }
  void SetPoint2(int32_t Value);
  TMMLevelDirection Direction() const { return FDirection; }
  void SetDirection(TMMLevelDirection Value);
  TMMBits BitLength() const { return FFeed.BitLength(); }
  void SetBitLength(TMMBits Value);
  TMMChannel Channel() const { return FFeed.Channel(); }
  void SetChannel(TMMChannel Value);
  // nChannels − 1 of the format (3 for four channels).
  TMMMode Mode() const { return FFeed.Mode(); }
  void SetMode(TMMMode Value);
  // −8 … 32 in eighths above unity; other values are ignored.
  int32_t Gain() const { return FFeed.Gain(); }
  void SetGain(int32_t Value);
  int32_t Samples() const { return FFeed.Samples(); }
  void SetSamples(int32_t Value);
  int32_t Sensitivy() const { return FSensitivy; }
  void SetSensitivy(int32_t Value);
  bool LogAmp() const { return FLogAmp; }
  void SetLogAmp(bool Value);
  int32_t NumPeaks() const { return FNumPeaks; }
  void SetNumPeaks(int32_t Value);
  int32_t PeakDelay() const { return FPeakDelay; }
  void SetPeakDelay(int32_t Value);
  int32_t PeakSpeed() const { return FPeakSpeedTick; }
  void SetPeakSpeed(int32_t Value);
  TMMDecayMode DecayMode() const { return FFeed.DecayMode(); }
  void SetDecayMode(TMMDecayMode Value);
  int32_t Decay() const { return FFeed.Decay(); }
  void SetDecay(int32_t Value);
  int32_t DCOffsetL() const { return FFeed.DCOffsetL(); }
  void SetDCOffsetL(int32_t Value);
  int32_t DCOffsetR() const { return FFeed.DCOffsetR(); }
  void SetDCOffsetR(int32_t Value);
  // With Inverted the lit count is NumSpots minus the measured count (gain reduction).
  bool Inverted() const { return FInverted; }
  void SetInverted(bool Value);
  // Level in percent of the lit spots; the setter feeds Round(percent · 327.67).
  int32_t Value() const;
  void SetValue(int32_t Percent);
  // The held peak in percent, on the same scale.
  int32_t PeakValue() const;

  int32_t NumSpots() const { return FNumSpots; }
  int32_t CurrentSpots() const { return FCurrentSpots; }
  int32_t PeakSpot() const { return FPeakSpot.load(std::memory_order_relaxed); }
  TRect InnerRect() const { return FInnerRect; }

  TNotifyEvent OnGainOverflow;
  TNotifyEvent OnPcmOverflow;
  TNotifyEvent OnPaint;
  TMMLevelDrawBar OnDrawBar;
  void SetOnDrawBar(const TMMLevelDrawBar& Value);
  void Invalidate() override;

 protected:
  std::recursive_mutex* DataLock() override { return &FLock; }
  void Loaded() override;
  void Paint() override;
  void SetDesigning(bool Value) override;
  void BevelChanged() override;
  virtual void GainOverflow();
  virtual void PcmOverflow();
  // Percent of a spot count, on the current scale.
  int32_t PercentOf(int32_t Spots) const;

 private:
  static void LevelPeakTimer(TMMTimerClient* Client, void* Owner);
  void Geometry();
  void CalcNumSpots();
  void BuildInactiveBar();
  // The bar drawn at once into the parent's window: whole when Whole is set or the
  // window's picture of the bar is not known, else only the spots that change.
  void DrawLevel(bool Whole);
  // Spots 1..Count lit (or the five around Count, symmetric) and the peak marker below
  // Peak; only the spots From..To of them.
  void DrawLevelBar(TMMDIBCanvas* DIB, int32_t Count, bool Inactive, int32_t Peak, int32_t From = INT32_MIN,
                    int32_t To = INT32_MAX);
  // The spots whose look may differ between a bar of Count lit spots with its peak at
  // Peak and one of Count2 and Peak2, as spans apart from each other (From > To: none):
  // where the level left and where it came to, and where the peak marker moved.
  struct TSpotSpan {
    int32_t From = INT32_MAX, To = INT32_MIN;
    void Take(int32_t A, int32_t B) {
      From = std::min(From, A);
      To = std::max(To, B);
    }
  };
  void ChangedSpots(int32_t Count, int32_t Peak, int32_t Count2, int32_t Peak2, TSpotSpan (&Spans)[4]) const;
  // Draws the spots of a span on the DIB from the image of the unlit bar and copies them to
  // the window.
  void DrawSpan(TMMDIBCanvas* DIB, const TSpotSpan& Span, int32_t Spots, int32_t Peak);
  TRect SpotRect(int32_t Spot) const;
  // The spot geometry as the DIB routines know it.
  TMMSpotBar Bar() const;
  int32_t ZoneOf(int32_t Spot) const;
  void TimerWanted();
  bool Designing() const { return FComponentState.Contains(csDesigning); }

  mutable std::recursive_mutex FLock;
  TMMDisplayTimer FTimer;
  TMMDIBCanvas* FBarImage = nullptr;
  TMMLevelKind FKind = lkHorizontal;
  TColor FColors[6] = {clAqua, clAqua, clRed, clTeal, clTeal, clMaroon};
  bool FInactiveDoted = false;
  bool FActiveDoted = false;
  int32_t FPoint1 = 50;
  int32_t FPoint2 = 85;
  int32_t FZone1Spots = 0;
  int32_t FZone2Spots = 0;
  int32_t FSpotSpace = 1;
  int32_t FSpotWidth = 1;
  int32_t FFirstOffset = 0;
  int32_t FNumSpots = 1;
  TMMLevelDirection FDirection = dirNormal;
  TMMPeakFeed FFeed;
  int32_t FSensitivy = -35;
  bool FLogAmp = true;
  int32_t FCurrentSpots = 0;
  int32_t FNumPeaks = 1;
  std::atomic<int32_t> FPeakSpot{0};
  int32_t FPeakDelay = 20;
  std::atomic<int32_t> FPeakSpeedTick{0};  // read by the timer
  std::atomic<int32_t> FHoldCounter{0};
  int32_t FBarWidth = 1;
  int32_t FBarHeight = 1;
  TRect FInnerRect{};
  std::atomic<bool> FNeedRedraw{false};
  // What the window shows of the bar since its last whole drawing; an invalidation (a
  // change of look or size) makes it unknown until the bar is drawn whole again.
  std::atomic<bool> FShownKnown{false};
  int32_t FShownSpots = 0;
  int32_t FShownPeak = 0;
  // A bar drawn by OnDrawBar: the pixels the window shows, to copy only what changed.
  std::vector<uint8_t> FShownBits;
  bool FInverted = false;
};

class TMMLevel : public TMMCustomLevel {
  MM_DECLARE_CLASS(TMMLevel, TMMCustomLevel)
 public:
  explicit TMMLevel(TComponent* AOwner) : TMMCustomLevel(AOwner) {}
  // The peak marker in percent, and on the 16-bit magnitude scale.
  int32_t GetPercent() const { return PercentOf(PeakSpot()); }
  int32_t GetScaledPercent() const { return GetPercent() * 32767 / 100; }
  int32_t GetValue() const { return Value(); }
};
