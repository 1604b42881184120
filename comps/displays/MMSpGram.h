#pragma once
// The spectrogram: each block of PCM becomes one column of a time-frequency picture.
// The block is filtered, windowed and transformed, every bin's magnitude becomes a
// level, the levels are mapped onto the rows (low frequencies at the bottom) and the
// column is written as palette indexes into an 8-bit DIB whose palette is one of eight
// colour ramps. Columns wrap from left to right behind a position bar or, with Scroll,
// stay at the right edge while the picture moves left. Around it: frequency scales, a
// readout of the frequency under the mouse and a column range chosen with the right
// button.
//
// Threads: the producer (a connector on its audio thread) calls SetPCMWaveFormat,
// RefreshPCMData and ResetData while the GUI thread paints, resizes, sets properties
// and runs the readout and the selection. The spectrogram's state and its row tables
// are guarded by its own lock, taken before the canvas lock and the DIB drawing lock;
// the list of spectrograms that restart together has its own lock. OnPcmOverflow runs
// on the thread that fed the data; OnSelecting and OnSelectEnd on the GUI thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MMDispCtl.h"
#include "devices/MMConect.h"
#include "visual/MMDIBCv.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMSpectrogramError, Exception);

enum TMMSpectrogramGain { sgrNone, sgr6db, sgr12db };
enum TMMSpectrogramPalette { spHSV, spThreshold, spBlackWhite, spWhiteBlack, spBone, spCopper, spCool, spHot };

using TMMSpectrogramSelect = TMMDisplaySelect;

// The colour of palette entry Index (10 … 245) of a ramp, as (red, green, blue) in
// a TColor; 0 outside the ramp.
TColor SpectrogramRampColor(TMMSpectrogramPalette Palette, int32_t Index);

class TMMSpectrogram : public TMMDisplayControl, public TMMSpectrogramDisplay {
  MM_DECLARE_CLASS(TMMSpectrogram, TMMDisplayControl)
 public:
  explicit TMMSpectrogram(TComponent* AOwner);
  ~TMMSpectrogram() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Only 8: the columns are palette indexes ("Bitlength not supported yet").
  void SetBitsPerPixel(int32_t Value) override;
  void SetEnabled(bool Value) override;

  int32_t BufferBytes() const { return FBufferBytes; }
  // A PCM format (PcmIsValidFormat), else EMMSpectrogramError "Invalid WaveFormat".
  void SetPCMWaveFormat(const WAVEFORMATEX* Format) override;
  void RefreshPCMData(const void* Data) override;
  // Ends a readout and starts the picture again.
  void ResetData() override;

  TComponent* DisplayComponent() override { return this; }
  int32_t DataSize() override { return FBufferBytes; }
  bool Accelerate() override { return FAccelerate; }
  void SetAccelerate(bool Value);

  bool Scroll() const { return FScroll; }
  void SetScroll(bool Value);
  bool DrawScale() const { return FDrawScale; }
  void SetDrawScale(bool Value);
  // ScaleText (0), ScaleLine (1), Bar (2), BarTick (3), Selection (5), SelectionDot (6),
  // Locator (7).
  using TControl::SetColor;
  TColor GetColor(int32_t Index) const { return FColors[Index]; }
  void SetColor(int32_t Index, TColor Value);
  int32_t BarWidth() const { return FBarWidth; }
  void SetBarWidth(int32_t Value);
  TMMBits BitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  TMMChannel Channel() const { return FChannel; }
  void SetChannel(TMMChannel Value);
  TMMMode Mode() const { return FMode; }
  void SetMode(TMMMode Value);
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  TMMSpectrogramGain Gain() const { return FGain; }
  void SetGain(TMMSpectrogramGain Value);
  int32_t FFTLength() const { return FFFT.Length(); }
  void SetFFTLength(int32_t Value);
  TMMFFTWindow Window() const { return FFFT.Window(); }
  void SetWindow(TMMFFTWindow Value);
  bool LogAmp() const { return FLogAmp; }
  void SetLogAmp(bool Value) { FLogAmp = Value; }
  bool Embossed() const { return FEmbossed; }
  void SetEmbossed(bool Value);
  int32_t AmplitudeScale() const { return int32_t(Round(double(FAmpFactor) * 100)); }
  void SetAmplitudeScale(int32_t Value);
  int32_t FrequencyBase() const { return int32_t(FFreqBase); }
  void SetFrequencyBase(int32_t Value);
  int32_t FrequencyScale() const { return int32_t(FFreqScale); }
  void SetFrequencyScale(int32_t Value);
  int32_t Sensitivy() const { return FSensitivy; }
  void SetSensitivy(int32_t Value);
  TMMSpectrogramPalette PaletteTyp() const { return FPaletteTyp; }
  void SetPaletteTyp(TMMSpectrogramPalette Value);

  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }
  TRect DrawRect() const { return FDrawRect; }
  int32_t FreqDivisions() const { return FFreqDivisions; }
  int32_t RowFirstBin(int32_t Row) const { return FRowFirst[size_t(Row)]; }
  int32_t RowEndBin(int32_t Row) const { return FRowEnd[size_t(Row)]; }
  int32_t WriteColumn() const { return FWriteColumn; }
  int32_t BarColumn() const { return FBarColumn; }
  const int16_t* FFTData() const { return FFFTData.data(); }
  const int32_t* WindowTable() const { return FFFT.WindowTable(); }
  // The palette index of bin K in the last column, before the rows.
  int32_t ColumnValue(int32_t K) const { return FColumnValues[size_t(K)]; }
  double FrequencyAt(int32_t X, int32_t Y) const;
  std::string InfoText(int32_t X, int32_t Y) const override;
  // The labels of the frequency scale from the bottom tick up.
  std::vector<std::string> ScaleLabels() const;

  TNotifyEvent OnPcmOverflow;

 protected:
  std::recursive_mutex* DataLock() override { return &FLock; }
  void Loaded() override;
  void Paint() override;
  void SetDesigning(bool Value) override;
  void LayoutDisplay() override { Layout(); }
  virtual void PcmOverflow();
  TRect InfoArea() const override { return FDrawRect; }
  int32_t InfoScaleWidth() const override { return FDrawScale ? 32 : 0; }

 private:
  bool Loading() const { return FComponentState.Contains(csLoading) || FComponentState.Contains(csReading); }
  void Layout();
  void AdjustBounds();
  void CalcBufferBytes();
  void CalcFrequencyTable();
  void CalcFreqDivisions();
  void BuildPalette();
  void CalcColumn();
  void DrawColumn(TMMDIBCanvas* DIB);
  void DrawToDIB(bool Clear);
  void DrawBar();
  void PaintFreqScale();
  void Restart();
  TRect ScaleFreeRect();

  TMMDisplayFFT FFFT;
  std::vector<int16_t> FFFTData;
  std::vector<int16_t> FEmboss;
  std::vector<int32_t> FColumnValues;
  std::vector<uint8_t> FColumnBytes;
  std::vector<int32_t> FRowFirst, FRowEnd;
  int32_t FSampleRate = 11025;
  float FFreqScale = 1.0f;
  float FFreqBase = 0.0f;
  float FAmpFactor = 1.0f;
  bool FLogAmp = false;
  int32_t FSensitivy = -90;
  bool FEmbossed = false;
  TColor FColors[8] = {clBlack, clBlack, clGray, clWhite, clBlack, clRed, clRed, clYellow};
  TMMSpectrogramPalette FPaletteTyp = spThreshold;
  TMMBits FBitLength = b8Bit;
  TMMChannel FChannel = chBoth;
  TMMMode FMode = mMono;
  std::atomic<int32_t> FBufferBytes{0};  // read by the producer before it locks
  TMMSpectrogramGain FGain = sgrNone;
  bool FDrawScale = false;
  int32_t FColumns = 4;
  int32_t FRows = 4;
  TRect FDrawRect{};
  int32_t FWriteColumn = -5;
  int32_t FBarColumn = 0;
  int32_t FFreqDivisions = 1;
  int32_t FBarWidth = 5;
  TMMRestartMember FRestart;
  std::atomic<bool> FAccelerate{true};  // read by the connector
  bool FScroll = false;
};
