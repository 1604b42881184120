#pragma once
// The oscilloscope: blocks of PCM drawn as a waveform, one value per pixel column, as
// dots, connected lines, vertical lines, mirrored lines or spikes, optionally coloured
// by an effect; or, in scroll mode, each block reduced to its minimum and maximum and
// added as one column at the right like a chart recorder. Around it: amplitude and time
// scales, a grid, a readout of milliseconds and volts under the mouse while the left
// button is held, and a column range chosen with the right button.
//
// Threads: the producer (a connector on its audio thread, or the main window) calls
// SetPCMWaveFormat, RefreshPCMData and ResetData while the GUI thread paints, resizes,
// sets properties and runs the readout and the selection. The scope's state and its
// DataBuffer are guarded by its own lock, taken before the canvas lock and the DIB
// drawing lock; the list of scrolling scopes that restart together has its own lock.
// OnDrawLine, OnPcmOverflow, OnGainOverflow and OnPostPaint run on the thread that fed
// the data (the GUI thread when painting); OnSelecting and OnSelectEnd on the GUI thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MMDispCtl.h"
#include "devices/MMConect.h"
#include "visual/MMDIBCv.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMOscopeError, Exception);

enum TMMOscopeKind { okDots, okConLines, okVertLines, okMirLines, okSpikes };
enum TMMOscopeEffect { efNone, efPeak, efSplit };

using TMMOscopeDrawLine = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Data)>;
using TMMOscopeSelect = TMMDisplaySelect;

class TMMOscope : public TMMDisplayControl, public TMMOscopeDisplay {
  MM_DECLARE_CLASS(TMMOscope, TMMDisplayControl)
 public:
  explicit TMMOscope(TComponent* AOwner);
  ~TMMOscope() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetEnabled(bool Value) override;

  int32_t BufferBytes() const { return FBufferBytes; }
  // A PCM format (PcmIsValidFormat), else EMMOscopeError "Invalid WaveFormat".
  void SetPCMWaveFormat(const WAVEFORMATEX* Format) override;
  void GetPCMWaveFormat(WAVEFORMATEX* Format) const;
  void RefreshPCMData(const void* Data) override;
  // Ends a readout, clears the data and repaints.
  void ResetData() override;

  // The connector's view.
  TComponent* DisplayComponent() override { return this; }
  int32_t DataSize() override { return FBufferBytes; }
  int32_t FFTLength() override { return FFFTLength; }
  bool Scroll() override { return FScroll; }
  bool Accelerate() override { return FAccelerate; }
  int32_t BitLengthCode() override { return FBitLength; }
  int32_t ModeCode() override { return FMode; }

  void SetAccelerate(bool Value);
  void SetScroll(bool Value);
  void SetFFTLength(int32_t Value);
  bool DrawMidLine() const { return FDrawMidLine; }
  void SetDrawMidLine(bool Value);
  TMMOscopeKind Kind() const { return FKind; }
  void SetKind(TMMOscopeKind Value);
  // Foreground (0), Inactive (1), Effect (2), Disabled (3), ScaleText (4), ScaleLine (5),
  // Grid (6), Bar (7), BarTick (8), Selection (10), SelectionDot (11), Locator (12).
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
  int32_t Steps() const { return FSteps; }
  void SetSteps(int32_t Value);
  int32_t Zoom() const { return FZoom; }
  void SetZoom(int32_t Value);
  int32_t Gain() const { return FGainFactor - 8; }
  void SetGain(int32_t Value);
  TMMOscopeEffect Effect() const { return FEffect; }
  void SetEffect(TMMOscopeEffect Value);
  bool DrawAmpScale() const { return FDrawAmpScale; }
  void SetDrawAmpScale(bool Value);
  bool DrawTimeScale() const { return FDrawTimeScale; }
  void SetDrawTimeScale(bool Value);
  bool DrawGrid() const { return FDrawGrid; }
  void SetDrawGrid(bool Value);
  bool LowPass() const { return FLowPass; }
  void SetLowPass(bool Value) { FLowPass = Value; }

  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }
  int32_t MidRow() const { return FRows / 2; }
  TRect DrawRect() const { return FDrawRect; }
  int32_t AmpDivisions() const { return FAmpDivisions; }
  int32_t TimeDivisions() const { return ScaleDivisions(32, FColumns, true); }
  int32_t WriteColumn() const { return FWriteColumn; }
  int32_t BarColumn() const { return FBarColumn; }
  const int16_t* DataBuffer() const { return FData.data(); }
  // The height above the bottom of a value, and overflow events as drawing fires them.
  int32_t HeightOf(int32_t V) const;
  double AmplitudeAt(int32_t X, int32_t Y) const;
  double TimeAt(int32_t X, int32_t Y) const;
  std::string InfoText(int32_t X, int32_t Y) const override;

  TNotifyEvent OnGainOverflow;
  TNotifyEvent OnPcmOverflow;
  TNotifyEvent OnPostPaint;
  TMMOscopeDrawLine OnDrawLine;

 protected:
  std::recursive_mutex* DataLock() override { return &FLock; }
  void Paint() override;
  void SetDesigning(bool Value) override;
  void LayoutDisplay() override { Layout(); }
  virtual void GainOverflow();
  virtual void PcmOverflow();
  TRect InfoArea() const override { return FDrawRect; }
  int32_t InfoScaleWidth() const override { return FDrawAmpScale ? 32 : 0; }

 private:
  void Layout();
  void AdjustBounds();
  void CalcBufferBytes();
  void CalcAmpDivisions();
  void CalcEffectLimits();
  void ClearData();
  int32_t Sample(const TMMPcmFrames& F, int32_t Frame) const;
  void DrawToDIB(bool Clear);
  void DrawKind(TMMDIBCanvas* DIB);
  void DrawScrollColumn(TMMDIBCanvas* DIB);
  void DrawValueLine(TMMDIBCanvas* DIB, int32_t X, int32_t V, uint32_t Colour, bool Effects);
  void DrawBand(TMMDIBCanvas* DIB);
  void DrawGridLines(TMMDIBCanvas* DIB);
  void DrawBar();
  void PaintAmpScale();
  void PaintTimeScale();
  TRect ScaleFreeRect();

  std::vector<int16_t> FData;
  TColor FColors[13] = {clAqua, clTeal,  clRed,   clGray, clBlack, clBlack, clGray,
                        clGray, clWhite, clBlack, clRed,  clRed,   clYellow};
  TMMOscopeEffect FEffect = efNone;
  int32_t FSampleRate = 11025;
  TMMBits FBitLength = b8Bit;
  TMMChannel FChannel = chBoth;
  TMMMode FMode = mMono;
  std::atomic<int32_t> FBufferBytes{0};  // read by the producer before it locks
  TMMOscopeKind FKind = okDots;
  int32_t FSteps = 1;
  int32_t FZoom = 1;
  int32_t FGainFactor = 8;
  int32_t FColumns = 4;
  int32_t FRows = 4;
  TRect FDrawRect{};
  bool FDrawMidLine = false;
  bool FDrawAmpScale = false;
  bool FDrawTimeScale = false;
  bool FDrawGrid = false;
  int32_t FActiveFirst = 0;
  int32_t FActiveLast = 194;
  std::atomic<int32_t> FFFTLength{128};  // read by the connector, as are FAccelerate and FScroll
  int32_t FWriteColumn = -5;
  int32_t FBarColumn = 0;
  int32_t FAmpDivisions = 2;
  int32_t FBarWidth = 5;
  TMMRestartMember FRestart;
  std::atomic<bool> FAccelerate{true};
  std::atomic<bool> FScroll{false};
  int32_t FAmpRange = 65535;
  int32_t FAmpOffset = 32767;
  int32_t FEffectLow = 0;
  int32_t FEffectHigh = 0;
  bool FLowPass = false;
  TPoint FLastPoint{0, 0};
  uint32_t FPixels[3] = {};  // foreground, inactive, effect in the current frame
};
