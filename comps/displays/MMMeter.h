#pragma once
// The analogue meter: a needle swinging over an arc scale with three zone colours, a
// peak needle that falls on the shared 25 ms timer, a caption and an optional picture
// stretched over the face. Fed like the level bar (blocks of PCM or ready magnitudes)
// and drawn with the platform canvas into two bitmaps: one keeps the face with its
// scale, the other composes each frame.
//
// Threads: the producer calls SetPCMWaveFormat, RefreshPCMData, UpdateMeter and
// ResetData while the GUI thread paints and sets properties; the meter's lock guards
// its state and bitmaps (taken before the canvas lock). The timer's callback touches
// only the peak position, the hold counter and the redraw flag (atomics) and reads the
// needle's position. OnPostPaint, OnPcmOverflow and OnGainOverflow run on the thread
// that fed the data (the GUI thread when painting).
//
// The meter is one of the connector's meter displays: it takes the connector's format and
// blocks of BufferBytes bytes through the display interface.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "MMDispUtl.h"
#include "MMScale.h"
#include "core/MMObjVis.h"
#include "devices/MMConect.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMMeterError, Exception);

class TMMCustomMeter : public TMMGraphicControl, public TMMMeterDisplay {
  MM_DECLARE_CLASS(TMMCustomMeter, TMMGraphicControl)
 public:
  explicit TMMCustomMeter(TComponent* AOwner);
  ~TMMCustomMeter() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetEnabled(bool Value) override;
  void WndProc(TMessage& Message) override;
  // The picture's palette when there is one.
  HPALETTE GetPalette() override;

  // Bytes one RefreshPCMData consumes: (BitLength + 1) · (Mode + 1) · Samples.
  int32_t BufferBytes() const { return FFeed.BufferBytes(); }
  // A PCM format (PcmIsValidFormat), else EMMMeterError "Invalid WaveFormat"; the sample
  // width and the channel mode come from it, the channel stays.
  void SetPCMWaveFormat(const WAVEFORMATEX* Format) override;
  // The peak of one block of BufferBytes bytes.
  void RefreshPCMData(const void* Data) override;
  void UpdateMeter(int32_t Value);
  void ResetData() override;
  TComponent* DisplayComponent() override { return this; }
  int32_t DataSize() override { return BufferBytes(); }

  // Scale1..3 (0-2), Needle (3), Peak (4).
  TColor GetColor(int32_t Index) const { return FColors[Index]; }
  void SetColor(int32_t Index, TColor Value);
  using TControl::SetColor;
  TColor Scale1Color() const { return FColors[0]; }
  void SetScale1Color(TColor V) { SetColor(0, V); }
  TColor Scale2Color() const { return FColors[1]; }
  void SetScale2Color(TColor V) { SetColor(1, V); }
  TColor Scale3Color() const { return FColors[2]; }
  void SetScale3Color(TColor V) { SetColor(2, V); }
  TColor NeedleColor() const { return FColors[3]; }
  void SetNeedleColor(TColor V) { SetColor(3, V); }
  TColor PeakColor() const { return FColors[4]; }
  void SetPeakColor(TColor V) { SetColor(4, V); }
  int32_t NeedleOffset() const { return FNeedleOffset; }
  void SetNeedleOffset(int32_t Value);
  int32_t NeedleWidth() const { return FNeedleWidth; }
  void SetNeedleWidth(int32_t Value);
  TMMScaleOrigin ScaleOrigin() const { return FScaleOrigin; }
  void SetScaleOrigin(TMMScaleOrigin Value);
  int32_t ScaleHeight1() const { return FScaleHeight1; }
  void SetScaleHeight1(int32_t Value);
  int32_t ScaleHeight2() const { return FScaleHeight2; }
  void SetScaleHeight2(int32_t Value);
  int32_t ScaleAngle() const { return FScaleAngle; }
  void SetScaleAngle(int32_t Value);
  int32_t ScaleTicks() const { return FScaleTicks; }
  void SetScaleTicks(int32_t Value);
  int32_t ScaleTicksEnlargeEvery() const { return FEnlargeEvery; }
  void SetScaleTicksEnlargeEvery(int32_t Value);
  int32_t ScaleTicksTextEvery() const { return FTextEvery; }
  void SetScaleTicksTextEvery(int32_t Value);
  bool DrawScale() const { return FDrawScale; }
  void SetDrawScale(bool Value);
  int32_t TopSpace() const { return FTopSpace; }
  void SetTopSpace(int32_t Value);
  int32_t Point1() const { return FPoint1; }
  void SetPoint1(int32_t Value);
  int32_t Point2() const { return FPoint2; }
  void SetPoint2(int32_t Value);
  TMMBits BitLength() const { return FFeed.BitLength(); }
  void SetBitLength(TMMBits Value);
  TMMChannel Channel() const { return FFeed.Channel(); }
  void SetChannel(TMMChannel Value);
  TMMMode Mode() const { return FFeed.Mode(); }
  void SetMode(TMMMode Value);
  int32_t Gain() const { return FFeed.Gain(); }
  void SetGain(int32_t Value);
  int32_t Samples() const { return FFeed.Samples(); }
  void SetSamples(int32_t Value);
  int32_t Sensitivy() const { return FSensitivy; }
  void SetSensitivy(int32_t Value);
  bool LogAmp() const { return FLogAmp; }
  void SetLogAmp(bool Value);
  TMMDecayMode DecayMode() const { return FFeed.DecayMode(); }
  void SetDecayMode(TMMDecayMode Value);
  int32_t Decay() const { return FFeed.Decay(); }
  void SetDecay(int32_t Value);
  bool ShowPeak() const { return FShowPeak; }
  void SetShowPeak(bool Value);
  int32_t PeakDelay() const { return FPeakDelay; }
  void SetPeakDelay(int32_t Value);
  int32_t PeakSpeed() const { return FPeakSpeed; }
  void SetPeakSpeed(int32_t Value);
  TBitmap* BackGroundDIB() const { return FBackGroundDIB; }
  // Copies the picture.
  void SetBackGroundDIB(TBitmap* Value);
  int32_t Value() const;
  void SetValue(int32_t Percent);
  int32_t DCOffsetL() const { return FFeed.DCOffsetL(); }
  void SetDCOffsetL(int32_t Value);
  int32_t DCOffsetR() const { return FFeed.DCOffsetR(); }
  void SetDCOffsetR(int32_t Value);

  // The needle's and the peak needle's positions, 0 … 32767.
  int32_t Current() const { return FCurrent.load(std::memory_order_relaxed); }
  int32_t PeakValue() const { return FPeakValue.load(std::memory_order_relaxed); }
  TRect InnerRect() const { return FInnerRect; }
  // The point at Position (0 … 32767) and Radius from the pivot, in face coordinates.
  TPoint NeedlePoint(int32_t Position, int32_t Radius) const;

  TNotifyEvent OnGainOverflow;
  TNotifyEvent OnPcmOverflow;
  TNotifyEvent OnPostPaint;

 protected:
  std::recursive_mutex* DataLock() override { return &FLock; }
  void Paint() override;
  void SetDesigning(bool Value) override;
  void BevelChanged() override;
  virtual void GainOverflow();
  virtual void PcmOverflow();

 private:
  static void MeterPeakTimer(TMMTimerClient* Client, void* Owner);
  void Geometry();
  void BuildScale();
  void DrawMeterFrame(bool Fast);
  void DrawDirect();
  void Changed() override;
  void TimerWanted();
  float LinearFloor() const;

  mutable std::recursive_mutex FLock;
  TMMDisplayTimer FTimer;
  TColor FColors[5] = {clGreen, clYellow, clRed, clWhite, clRed};
  int32_t FNeedleOffset = 30;
  int32_t FNeedleWidth = 1;
  TMMScaleOrigin FScaleOrigin = soInner;
  int32_t FScaleHeight1 = 4;
  int32_t FScaleHeight2 = 8;
  int32_t FScaleAngle = 90;
  int32_t FScaleTicks = 41;
  int32_t FEnlargeEvery = 4;
  int32_t FTextEvery = 8;
  bool FDrawScale = true;
  int32_t FTopSpace = 14;
  int32_t FPoint1 = 60;
  int32_t FPoint2 = 80;
  TMMPeakFeed FFeed;
  int32_t FSensitivy = -50;
  bool FLogAmp = true;
  std::atomic<int32_t> FCurrent{0};
  bool FShowPeak = true;
  std::atomic<int32_t> FPeakValue{0};
  std::atomic<int32_t> FHoldCounter{0};
  int32_t FPeakDelay = 20;
  std::atomic<int32_t> FPeakSpeed{0};
  int32_t FFaceWidth = 0;
  int32_t FFaceHeight = 0;
  TRect FInnerRect{};
  std::atomic<bool> FNeedRedraw{false};
  // The control's font as the face draws it (see WndProc).
  TFont* FScaleFont = nullptr;
  TBitmap* FBackGroundDIB = nullptr;
  TBitmap* FFrameImage = nullptr;
  TBitmap* FScaleImage = nullptr;
  bool FScaleValid = false;
};

class TMMMeter : public TMMCustomMeter {
  MM_DECLARE_CLASS(TMMMeter, TMMCustomMeter)
 public:
  explicit TMMMeter(TComponent* AOwner) : TMMCustomMeter(AOwner) {}
};
