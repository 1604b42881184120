#pragma once
// The FFT spectrum analyser: blocks of PCM are windowed, transformed and turned into bin
// values on a decibel or linear scale (with decay), the bins are mapped to display
// columns on a linear or logarithmic frequency axis, and each frame draws the columns as
// dots, lines, centred bars, spot bars, single spots or a scrolling trace, with peaks
// that the shared 25 ms timer lets fall, a grid, frequency and amplitude scales, the
// frequency of the strongest column and a readout that follows the mouse.
//
// Threads: the producer (a connector on its audio thread, or the equaliser) calls
// SetPCMWaveFormat, RefreshPCMData and ResetData while the GUI thread paints, resizes and
// sets properties. The analyser's state, its per-column tables and records are guarded
// by the analyser's own lock, taken before the canvas lock and the DIB drawing lock. The
// timer's callback takes no lock: it touches only each record's peak and hold and the
// record list's end marker, all atomic, and the record list is replaced only while the
// timer client is paused. OnNeedData, OnGetXScale, OnDrawBar, OnClearBackground,
// OnPcmOverflow and OnGainOverflow run on the thread that fed the data or changed the
// setting (the GUI thread when painting).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MMDispCtl.h"
#include "devices/MMConect.h"
#include "dsp/MMEQ.h"
#include "visual/MMDIBCv.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMSpectrumError, Exception);

enum TMMSpectrumKind { skDots, skLines, skVLines, skBars, skPeaks, skScroll };
enum TMMSpectrumGain { sgNone, sg3db, sg6db, sg9db, sg12db };

using TMMSpectrumGetXScale = TDelegate<void(TObject* Sender, int32_t* pX1, int32_t* pX2)>;
using TMMSpectrumDrawBar =
    TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t nSpots, int32_t Peak)>;
using TMMSpectrumClear = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect)>;

// One run of display columns showing one value: first column, end column (exclusive),
// value (pixels above the bottom), peak and hold counter. First = −1 ends the list.
struct TMMSpectrumRecord {
  std::atomic<int32_t> First{-1};
  std::atomic<int32_t> End{0};
  std::atomic<int32_t> Value{0};
  std::atomic<int32_t> Peak{0};
  std::atomic<int32_t> Hold{0};
};

class TMMSpectrum : public TMMDisplayControl, public TMMSpectrumDisplay, public TMMEQSpectrum {
  MM_DECLARE_CLASS(TMMSpectrum, TMMDisplayControl)
 public:
  explicit TMMSpectrum(TComponent* AOwner);
  ~TMMSpectrum() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // 8 or 24, else EMMDIBError "Bitlength not supported yet".
  void SetBitsPerPixel(int32_t Value) override;
  void SetEnabled(bool Value) override;
  void WndProc(TMessage& Message) override;

  // (BitLength + 1) · (Mode + 1) · FFTLength.
  int32_t BufferBytes() override { return FBufferBytes; }
  // A PCM format (PcmIsValidFormat), else EMMSpectrumError "Invalid WaveFormat".
  void SetPCMWaveFormat(const WAVEFORMATEX* Format) override;
  void RefreshPCMData(const void* Data) override;
  void RefreshPCMData(void* Data) override { RefreshPCMData(static_cast<const void*>(Data)); }
  // Ends a readout, clears the analysis (OnNeedData may refill it) and repaints.
  void ResetData() override;
  void UpdateScales();

  // The display interfaces.
  TComponent* DisplayComponent() override { return this; }
  int32_t DataSize() override { return FBufferBytes; }
  TComponent* SpectrumComponent() override { return this; }
  void SetOnNeedData(const TNotifyEvent& Value) override;

  // --- analysis -------------------------------------------------------------------
  int32_t FFTLength() const { return FFFT.Length(); }
  void SetFFTLength(int32_t Value);
  TMMFFTWindow Window() const { return FFFT.Window(); }
  void SetWindow(TMMFFTWindow Value) override;
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  bool LogFreq() const { return FLogFreq; }
  void SetLogFreq(bool Value);
  bool LogAmp() const { return FLogAmp; }
  void SetLogAmp(bool Value);
  int32_t FrequencyScale() const { return int32_t(FFreqZoom); }
  void SetFrequencyScale(int32_t Value);
  int32_t VerticalScale() const { return int32_t(Round(double(FVScale) * 100)); }
  void SetVerticalScale(int32_t Value);
  int32_t RefFreq() const { return FRefFreq; }
  void SetRefFreq(int32_t Value);
  TMMSpectrumGain Gain() const { return FGain; }
  void SetGain(TMMSpectrumGain Value);
  TMMDecayMode DecayMode() const { return FDecayMode; }
  void SetDecayMode(TMMDecayMode Value);
  int32_t Decay() const { return FDecay; }
  void SetDecay(int32_t Value);
  float DecayFactor() const { return FBinDecay.Factor; }
  int32_t DecaySteps() const { return FBinDecay.Steps; }
  int32_t NumPeaks() const { return FNumPeaks; }
  void SetNumPeaks(int32_t Value);
  int32_t PeakDelay() const { return FPeakDelay; }
  void SetPeakDelay(int32_t Value);
  int32_t PeakSpeed() const { return FPeakSpeed.load(std::memory_order_relaxed); }
  void SetPeakSpeed(int32_t Value);
  TMMBits BitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  TMMChannel Channel() const { return FChannel; }
  void SetChannel(TMMChannel Value);
  // nChannels − 1 of the format (3 for four channels: frames of four, channels 0 and 1).
  TMMMode Mode() const { return FMode; }
  void SetMode(TMMMode Value);

  // --- display --------------------------------------------------------------------
  TMMSpectrumKind Kind() const { return FKind; }
  void SetKind(TMMSpectrumKind Value);
  int32_t Space() const { return FSpace; }
  void SetSpace(int32_t Value);
  int32_t SpotSpace() const { return FSpotSpace; }
  void SetSpotSpace(int32_t Value);
  int32_t SpotHeight() const { return FSpotHeight; }
  void SetSpotHeight(int32_t Value);
  // Bar1..3 (0-2), Inactive1..3 (3-5), ScaleText (6), ScaleLine (7), Grid (8).
  using TControl::SetColor;
  TColor GetColor(int32_t Index) const { return FColors[Index]; }
  void SetColor(int32_t Index, TColor Value);
  int32_t Point1() const { return FPoint1; }
  void SetPoint1(int32_t Value);
  int32_t Point2() const { return FPoint2; }
  void SetPoint2(int32_t Value);
  bool DrawInactive() const { return FDrawInactive; }
  void SetDrawInactive(bool Value);
  bool InactiveDoted() const { return FInactiveDoted; }
  void SetInactiveDoted(bool Value);
  bool ActiveDoted() const { return FActiveDoted; }
  void SetActiveDoted(bool Value);
  bool DrawFreqScale() const { return FDrawFreqScale; }
  void SetDrawFreqScale(bool Value);
  bool DrawAmpScale() const { return FDrawAmpScale; }
  void SetDrawAmpScale(bool Value);
  bool DrawGrid() const { return FDrawGrid; }
  void SetDrawGrid(bool Value);
  bool DisplayPeak() const { return FDisplayPeak; }
  void SetDisplayPeak(bool Value);
  void SetOnDrawBar(const TMMSpectrumDrawBar& Value);
  void SetOnGetXScale(const TMMSpectrumGetXScale& Value);

  // --- read-outs of the state (the tests' window into the analysis) ---------------
  int32_t Columns() const { return FColumns; }
  int32_t BarHeight() const { return FBarHeight; }
  int32_t NumSpots() const { return FNumSpots; }
  int32_t FirstOffset() const { return FFirstOffset; }
  int32_t Zone1() const { return FZone1; }
  int32_t Zone2() const { return FZone2; }
  TRect DisplayRect() const { return FDisplayRect; }
  int32_t X1(int32_t C) const { return FX1[size_t(C)]; }
  int32_t X2(int32_t C) const { return FX2[size_t(C)]; }
  int32_t ColScale(int32_t C) const { return FColScale[size_t(C)]; }
  int32_t AmpShift() const { return FAmpShift; }
  int32_t BinValue(int32_t K) const { return FBinValue[size_t(K)]; }
  int32_t BinOffset(int32_t K) const { return FBinOffset[size_t(K)]; }
  const int16_t* FFTData() const { return FFFTData.data(); }
  const int32_t* WindowTable() const { return FFFT.WindowTable(); }
  float FreqOffset() const { return FFreqOffset; }
  float LogMul() const { return FLogMul; }
  float PixelsPerUnit() const { return FPixelsPerUnit; }
  int32_t PeakValue() const { return FPeakValue; }
  int32_t PeakBin() const { return FPeakBin; }
  int32_t PeakColumn() const { return FPeakColumn; }
  int32_t RecordCount() const { return FRecordCount.load(std::memory_order_relaxed); }
  const TMMSpectrumRecord& Record(int32_t I) const { return FRecords[size_t(I)]; }
  // The readout's values at a client point (0 outside the display).
  double PointToFrequency(int32_t X, int32_t Y) const;
  double PointToAmplitude(int32_t X, int32_t Y) const;
  // The readout's text for a client point inside the display.
  std::string InfoText(int32_t X, int32_t Y) const override;
  // The text of the strongest column's frequency.
  std::string PeakFrequencyText() const;

  TNotifyEvent OnNeedData;
  TMMSpectrumGetXScale OnGetXScale;
  TNotifyEvent OnGainOverflow;
  TNotifyEvent OnPcmOverflow;
  TMMSpectrumDrawBar OnDrawBar;
  TMMSpectrumClear OnClearBackground;

 protected:
  std::recursive_mutex* DataLock() override { return &FLock; }
  void Loaded() override;
  void Paint() override;
  void SetDesigning(bool Value) override;
  void LayoutDisplay() override { Geometry(); }
  TRect InfoArea() const override { return FDisplayRect; }
  int32_t InfoScaleWidth() const override { return FDrawAmpScale ? 32 : 0; }
  // The readout is drawn from the spectrum's values, and the analyser has no column range.
  bool InfoFromScreen() const override { return false; }
  void AfterInfo() override { PaintPeakFrequency(); }
  bool Selects() const override { return false; }
  virtual void GainOverflow();
  virtual void PcmOverflow();

 private:
  static void SpectrumPeakTimer(TMMTimerClient* Client, void* Owner);
  bool Loading() const { return FComponentState.Contains(csLoading) || FComponentState.Contains(csReading); }
  void TimerWanted();
  void Geometry();
  void ApplySizeRule();
  void CalcBufferBytes();
  void CalcFreqRange();
  void CalcXScale();
  void CalcAmpScale();
  void CalcLogAmpScale();
  void CalcLinAmpScale();
  void CalcBinValues();
  void CalcColumns();
  void CalcSpectrumSpots();
  void BuildInactiveBars();
  void ResetPeaks();
  void ResetDecay();
  void ClearData();
  void RequestData();
  void Changed() override;
  int32_t BaselineLift() const { return FKind == skScroll ? FBarHeight - FBarHeight / 3 : 1; }
  int32_t RowOf(int32_t Value) const;
  void BarSpan(int32_t First, int32_t End, int32_t& L, int32_t& R) const;
  int32_t SpotZone(int32_t Spot) const;
  int32_t HeightZone(int32_t H) const;
  void DrawSpots(TMMDIBCanvas* DIB, int32_t L, int32_t R, int32_t Count, int32_t Only, int32_t Peak, bool Inactive);
  void UpdatePeak(TMMSpectrumRecord& Rec, int32_t H);
  void DrawSpectrum(bool ClearAll);
  void DrawGridLines(TMMDIBCanvas* DIB);
  void DrawDots(TMMDIBCanvas* DIB);
  void DrawSpectrumLines(TMMDIBCanvas* DIB);
  void DrawZoneLine(TMMDIBCanvas* DIB, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1);
  void DrawVLines(TMMDIBCanvas* DIB);
  void DrawBars(TMMDIBCanvas* DIB);
  void PaintFreqScale(bool Unused);
  void PaintAmpScale();
  void PaintPeakFrequency();
  int32_t GridCount(int32_t N, int32_t Length) const;
  TRect ScaleFreeRect();

  TMMDisplayTimer FTimer;
  TMMDisplayFFT FFFT;
  TMMBinDecay FBinDecay;
  TMMDIBCanvas* FInactiveBars = nullptr;
  std::vector<int16_t> FFFTData;
  std::vector<int32_t> FBinValue;
  std::vector<int32_t> FBinOffset;
  std::vector<int32_t> FX1, FX2, FColScale;
  std::unique_ptr<TMMSpectrumRecord[]> FRecords;
  std::atomic<int32_t> FRecordCount{0};

  int32_t FSampleRate = 11025;
  bool FLogFreq = false;
  bool FLogAmp = false;
  float FFreqZoom = 1.0f;
  float FFreqOffset = 1.0f;
  float FVScale = 1.0f;
  int32_t FRefFreq = 1000;
  TMMSpectrumGain FGain = sgNone;
  int32_t FDiffOrder = 0;
  int32_t FTiltHalf = 0;
  TMMDecayMode FDecayMode = dmNone;
  int32_t FDecay = 1;
  int32_t FNumPeaks = 1;
  int32_t FPeakDelay = 20;
  std::atomic<int32_t> FPeakSpeed{0};
  TMMBits FBitLength = b8Bit;
  TMMChannel FChannel = chBoth;
  TMMMode FMode = mMono;
  std::atomic<int32_t> FBufferBytes{0};  // read by the producer before it locks

  TMMSpectrumKind FKind = skBars;
  int32_t FSpace = 1;
  int32_t FSpotSpace = 1;
  int32_t FSpotHeight = 1;
  TColor FColors[9] = {clAqua, clAqua, clRed, clTeal, clTeal, clMaroon, clBlack, clBlack, clGray};
  int32_t FPoint1 = 50;
  int32_t FPoint2 = 85;
  bool FDrawInactive = true;
  bool FInactiveDoted = false;
  bool FActiveDoted = false;
  bool FDrawFreqScale = false;
  bool FDrawAmpScale = false;
  bool FDrawGrid = false;
  bool FDisplayPeak = false;

  int32_t FColumns = 4;
  int32_t FBarHeight = 4;
  TRect FDisplayRect{};
  int32_t FNumSpots = 1;
  int32_t FFirstOffset = 0;
  int32_t FZone1 = 0;
  int32_t FZone2 = 0;
  int32_t FAmpShift = 0;
  float FLogMul = 0;
  float FPixelsPerUnit = 0;
  int32_t FPeakValue = 0;
  int32_t FPeakBin = 0;
  int32_t FPeakColumn = 0;
  uint32_t FPixels[6] = {};  // pixel values of the six bar colours in the current frame
  bool FCreating = true;
};
