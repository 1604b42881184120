#pragma once
// The equaliser: a chain component that shapes the spectrum of 16-bit PCM with a list
// of frequency bands through the FFT filter engine, and can show its own response on
// a linked spectrum display. Bands stream with the component ("EQU" data of the band
// list) and presets live in a section of a TRegIniFile.
//
// ProcessBuffer runs on the chain's (or the file channel's load) thread. Band, window
// and switch changes come from the user interface: they reach the engine under its
// lock, and a change of the band list rebuilds the whole response inside one hold of
// the lock. OnPcmOverflow reaches the main thread through SynchronizeDSPCall.
#include <atomic>
#include <cstdint>
#include <string>

#include "MMFFT.h"
#include "MMFFTFlt.h"
#include "core/MMDSPObj.h"
#include "core/MMObjLst.h"

class TRegIniFile;
class TMMEqualizer;

MM_DECLARE_EXCEPTION(EMMEqualizerError, Exception);

// What the equaliser calls of the spectrum display that shows its response; the
// spectrum analyser implements it. The display asks for data through the handler the
// equaliser gives it, and draws inside RefreshPCMData.
class TMMEQSpectrum {
 public:
  virtual ~TMMEQSpectrum() = default;
  // The component, for the equaliser's free notification.
  virtual TComponent* SpectrumComponent() = 0;
  virtual void SetPCMWaveFormat(const WAVEFORMATEX* Format) = 0;
  virtual void SetWindow(TMMFFTWindow Value) = 0;
  virtual void SetOnNeedData(const TNotifyEvent& Value) = 0;
  virtual void ResetData() = 0;
  // The bytes RefreshPCMData consumes.
  virtual int32_t BufferBytes() = 0;
  virtual void RefreshPCMData(void* Data) = 0;
};

// One band. Its stream record is 13 bytes: Enabled, then F1, F2 and Gain as
// little-endian singles.
class TMMEQFilter : public TObject {
  MM_DECLARE_CLASS(TMMEQFilter, TObject)
 public:
  // An empty band: 0 Hz, 0 Hz, 0 dB, enabled.
  TMMEQFilter() = default;
  TMMEQFilter(float AF1, float AF2, float AGain) : FF1(AF1), FF2(AF2), FGain(AGain) {}
  static TMMEQFilter* CreateBand(float AF1, float AF2, float AGain) { return new TMMEQFilter(AF1, AF2, AGain); }

  virtual void WriteData(TStream* Stream);
  // Values that are not finite raise EStreamError "Invalid Object stream".
  virtual void ReadData(TStream* Stream);
  virtual void Changed();

  // Copies the values, the user value and the switch of another band.
  void Assign(TObject* Source);
  // Changed when any of the three differs.
  void SetValues(float AF1, float AF2, float AGain);
  // 0 F1, 1 F2, 2 Gain.
  void SetValue(int32_t Index, float Value);
  float GetValue(int32_t Index) const { return Index == 0 ? FF1 : Index == 1 ? FF2 : FGain; }
  void SetEnabled(bool Value);

  float F1() const { return FF1; }
  float F2() const { return FF2; }
  float Gain() const { return FGain; }
  bool Enabled() const { return FEnabled; }
  // Free for the owner (the main window keeps the band's slider there).
  void* UserValue() const { return FUserValue; }
  void SetUserValue(void* Value) { FUserValue = Value; }

  // Set by the band list to the owning equaliser's FilterChanged.
  TNotifyEvent OnChange;

 private:
  float FF1 = 0;
  float FF2 = 0;
  float FGain = 0;
  void* FUserValue = nullptr;
  bool FEnabled = true;
};

// The bands of an equaliser. Its "ObjectContainer" data: "EQU" and a zero byte, the
// OwnsObjects flag, the Description (32-bit length and text), the FFTLength (32-bit),
// the number of bands (16-bit) and each band by class name.
class TMMEQFilterList : public TObjectList {
  MM_DECLARE_CLASS(TMMEQFilterList, TObjectList)
 public:
  TMMEQFilterList() = default;
  explicit TMMEQFilterList(TMMEqualizer* AEqualizer) : FEqualizer(AEqualizer) {}

  TMMEQFilter* GetFilter(int32_t Index) { return static_cast<TMMEQFilter*>(Get(Index)); }
  // From another band list or nil: the bands are replaced by copies, in one update.
  void Assign(TPersistent* Source) override;
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;
  // Hooks the band's OnChange to the equaliser.
  int32_t Add(TObject* Item) override;
  TMMEqualizer* Equalizer() const { return FEqualizer; }
  // Above 0 inside BeginUpdate … EndUpdate.
  int32_t UpdateCount() const { return FUpdateCount; }

 protected:
  void DefineProperties(TFiler* Filer) override;

 private:
  TMMEqualizer* FEqualizer = nullptr;
};

class TMMEqualizer : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMEqualizer, TMMDSPComponent)
 public:
  explicit TMMEqualizer(TComponent* AOwner);
  ~TMMEqualizer() override;

  void Assign(TPersistent* Source) override;
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  // Resets the response to 0 dB, then applies every enabled band in list order (the
  // later band wins where bands overlap), in one hold of the engine's lock.
  virtual void UpdateBands();
  virtual void ResetBands();
  virtual void Changed();

  // The operations of the file channel, which drives the equaliser itself. OpenFilter
  // makes the engine for the format and BufferSize set, and applies the bands; it does
  // nothing while open, or for a format that is not 16-bit PCM of one or two channels.
  void OpenFilter();
  // Clears the filter's history; only while open.
  void ResetFilter();
  void CloseFilter();
  // Filters a buffer of 16-bit samples in place while open and Enabled.
  void ProcessBuffer(void* Data, int32_t Bytes);
  // Open: the engine exists and the bands are applied.
  bool Active() const { return FActive; }

  void SaveToIni(TRegIniFile* Ini, const std::string& Section);
  // Reads the whole preset first and applies it only when every value was read;
  // otherwise the bands stay as they were and the problem is logged. A section without
  // "FFTLen" changes nothing.
  void LoadFromIni(TRegIniFile* Ini, const std::string& Section);

  bool Enabled() const { return FEnabled.load(std::memory_order_relaxed); }
  void SetEnabled(bool Value);
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  int32_t FFTLength() const { return FFFTLength; }
  void SetFFTLength(int32_t Value);
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value) { FDescription = Value; }
  TMMEQFilterList* Filters() const { return FFilters; }
  void SetFilters(TMMEQFilterList* Value);
  TMMEQSpectrum* Spectrum() const { return FSpectrum; }
  void SetSpectrum(TMMEQSpectrum* Value);
  TMMChannel Channel() const { return FChannel; }
  void SetChannel(TMMChannel Value) { FChannel = Value; }
  TMMFFTWindow Window() const { return FWindow; }
  void SetWindow(TMMFFTWindow Value);

  // The engine, nil while closed.
  TFFTFilter* Engine() const { return FEngine; }

  TNotifyEvent OnChange;
  TNotifyEvent OnPcmOverflow;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void PcmOverflow();

 private:
  friend class TMMEQFilterList;

  void FilterChanged(TObject* Sender);
  void FiltersChanged(TObject* Sender);
  TFFTFilter* MakeEngine();
  void UpdatePreview();
  void UpdateSpectrum();
  void SpectrumNeedData(TObject* Sender);
  void SyncOverflow(TComponent* Component);

  std::atomic<bool> FEnabled{true};
  int32_t FSampleRate = 4000;
  int32_t FFFTLength = 256;
  std::string FDescription = "Untitled";
  TMMEQFilterList* FFilters = nullptr;
  TMMEQSpectrum* FSpectrum = nullptr;
  TComponent* FSpectrumComponent = nullptr;
  TMMChannel FChannel = chBoth;
  TMMFFTWindow FWindow = fwHamming;
  TFFTFilter* FEngine = nullptr;
  bool FActive = false;
  TFFTFilter* FPreview = nullptr;
  int32_t FEngineBufferSize = 0;
  bool FUpdating = false;
  // Asked by SetEnabled from the user interface, done by the processing thread.
  std::atomic<bool> FResetPending{false};
};
