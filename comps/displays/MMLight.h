#pragma once
// The light organ: three lights for the bass, the middle and the treble of the audio.
// Each block of PCM is windowed and transformed; the bin magnitudes pass an optional
// decay and are combined into three band values (RMS, peak or average) that set the
// brightness of the lights. The lights are drawn once into an 8-bit DIB in animated
// palette colours; a refresh changes only those colours and copies the DIB to the
// window. Lights are filled circles or shaded spheres of concentric zones, in a line or
// a triangle.
//
// Threads: the producer (a connector on its audio thread) calls SetPCMWaveFormat,
// RefreshPCMData and ResetData while the GUI thread paints, resizes and sets
// properties. The organ's state is guarded by its own lock, taken before the canvas
// lock and the DIB drawing lock. OnPcmOverflow runs on the thread that fed the data.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MMDispUtl.h"
#include "devices/MMConect.h"
#include "visual/MMDIBCv.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMLightError, Exception);

enum TMMLightPeakMode { pmRMS, pmPeak, pmAverage };
enum TMMLightKind { lkCircle, lkSphere };
enum TMMLightArrange { laLine, laTriangle };

class TMMLight : public TMMDIBGraphicControl, public TMMLightDisplay {
  MM_DECLARE_CLASS(TMMLight, TMMDIBGraphicControl)
 public:
  explicit TMMLight(TComponent* AOwner);
  ~TMMLight() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Only 8: the lights are animated palette entries ("Bitlength not supported yet").
  void SetBitsPerPixel(int32_t Value) override;
  void SetEnabled(bool Value) override;
  void WndProc(TMessage& Message) override;

  int32_t BufferBytes() const { return FBufferBytes; }
  // A PCM format (PcmIsValidFormat), else EMMLightError "Invalid WaveFormat".
  void SetPCMWaveFormat(const WAVEFORMATEX* Format) override;
  void RefreshPCMData(const void* Data) override;
  // Clears the analysis and the lights and repaints.
  void ResetData() override;
  TComponent* DisplayComponent() override { return this; }
  int32_t DataSize() override { return FBufferBytes; }

  TMMMode Mode() const { return FMode; }
  void SetMode(TMMMode Value);
  TMMBits BitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  TMMChannel Channel() const { return FChannel; }
  void SetChannel(TMMChannel Value);
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  int32_t FFTLength() const { return FFFT.Length(); }
  void SetFFTLength(int32_t Value);
  TMMFFTWindow Window() const { return FFFT.Window(); }
  void SetWindow(TMMFFTWindow Value);
  TMMDecayMode DecayMode() const { return FDecayMode; }
  void SetDecayMode(TMMDecayMode Value);
  int32_t Decay() const { return FDecay; }
  void SetDecay(int32_t Value);
  float DecayFactor() const { return FBinDecay.Factor; }
  int32_t HistorySize() const { return FBinDecay.Steps; }
  // AmplitudeScale (0), GainBass (1), GainMiddle (2), GainTreble (3): 0 … 1000.
  int32_t GetGain(int32_t Index) const;
  void SetGain(int32_t Index, int32_t Value);
  int32_t AmplitudeScale() const { return GetGain(0); }
  void SetAmplitudeScale(int32_t V) { SetGain(0, V); }
  int32_t GainBass() const { return GetGain(1); }
  void SetGainBass(int32_t V) { SetGain(1, V); }
  int32_t GainMiddle() const { return GetGain(2); }
  void SetGainMiddle(int32_t V) { SetGain(2, V); }
  int32_t GainTreble() const { return GetGain(3); }
  void SetGainTreble(int32_t V) { SetGain(3, V); }
  TMMLightPeakMode PeakMode() const { return FPeakMode; }
  void SetPeakMode(TMMLightPeakMode Value);
  TMMLightKind Kind() const { return FKind; }
  void SetKind(TMMLightKind Value);
  TMMLightArrange Arrange() const { return FArrange; }
  void SetArrange(TMMLightArrange Value);
  int32_t TriangleDist() const { return FTriangleDist; }
  void SetTriangleDist(int32_t Value);
  float SphereHorz() const { return FSphereHorz; }
  void SetSphereHorz(float Value);
  float SphereVert() const { return FSphereVert; }
  void SetSphereVert(float Value);
  int32_t ZoneCount() const { return FZoneCount; }
  void SetZoneCount(int32_t Value);

  int32_t BandFirst(int32_t Q) const { return FBandFirst[Q]; }
  int32_t BandEnd(int32_t Q) const { return FBandEnd[Q]; }
  int32_t LightLevel(int32_t I) const { return FLights[I].Level; }
  int32_t BandValue(int32_t I) const { return FLights[I].Value; }
  int32_t Magnitude(int32_t K) const { return FMagnitude[size_t(K)]; }
  const int16_t* FFTData() const { return FFFTData.data(); }
  const int32_t* WindowTable() const { return FFFT.WindowTable(); }
  TRect DrawRect() const { return FDrawRect; }
  // Where light I stands in the DIB (its square), empty when nothing is drawn.
  TRect LightRect(int32_t I) const { return FLightRects[I]; }
  // The brightness of zone Z of a sphere, 0 … 255.
  int32_t Shade(int32_t Z) const;
  // The colour of light I at level V.
  static TColor LightColor(int32_t I, int32_t V);

  TNotifyEvent OnPcmOverflow;

 protected:
  std::recursive_mutex* DataLock() override { return &FLock; }
  void Loaded() override;
  void Paint() override;
  void BevelChanged() override;
  virtual void PcmOverflow();

 private:
  bool Loading() const { return FComponentState.Contains(csLoading) || FComponentState.Contains(csReading); }
  void Layout();
  void CalcBufferBytes();
  void CalcBands();
  void CalcLevels();
  void CalcBandValues();
  void UpdateLights();
  void RefreshLights(bool Unused);
  void Rebuild();
  void DrawLights(TMMDIBCanvas* DIB);
  void ClearData();

  struct TLightRec {
    int32_t Level = -1;
    int32_t Value = 0;
  };

  mutable std::recursive_mutex FLock;
  TMMDisplayFFT FFFT;
  TMMBinDecay FBinDecay;
  std::vector<int16_t> FFFTData;
  std::vector<int32_t> FMagnitude;
  int32_t FBandFirst[3] = {};
  int32_t FBandEnd[3] = {};
  TLightRec FLights[3];
  TRect FLightRects[3] = {};
  int32_t FDecay = 1;
  TMMDecayMode FDecayMode = dmNone;
  int32_t FSampleRate = 11025;
  float FAmpFactor = 1.0f;
  float FGains[3] = {0.05f, 0.05f, 0.05f};
  TMMBits FBitLength = b8Bit;
  TMMChannel FChannel = chBoth;
  TMMMode FMode = mMono;
  std::atomic<int32_t> FBufferBytes{0};  // read by the producer before it locks
  int32_t FColumns = 4;
  int32_t FRows = 4;
  TRect FDrawRect{};
  TMMLightPeakMode FPeakMode = pmPeak;
  TMMLightKind FKind = lkCircle;
  TMMLightArrange FArrange = laLine;
  int32_t FTriangleDist = 10;
  float FSphereHorz = 1.0f;
  float FSphereVert = 1.0f;
  int32_t FZoneCount = 60;
  bool FCreating = true;
};
