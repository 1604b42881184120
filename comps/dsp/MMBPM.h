#pragma once
// The beat detector: estimates the tempo of music while it plays, in integer
// arithmetic. Each block of 1024 samples is split by two fixed low-pass filters into a
// low, a mid and a high band; the energy increase of each band, normalised by a slowly
// adapting level, goes into a leaky autocorrelation over 512 block lags, whose peak
// and the beats it holds give the tempo in tenths of a BPM, smoothed by acceptance
// rules. Changes below a fifth of a band's level are no onsets, and where no lag holds
// any periodicity (silence, a steady tone) there is no tempo: 0. The arithmetic is
// 32-bit two's complement as the detector was designed (sums and products wrap); it is
// done in 64 bits and narrowed, so that it stays defined.
//
// The file channel's load thread feeds it while the main thread and the status timer
// read GetBPM and call Hold and Resume: one lock guards the state, taken once per call.
#include <cstdint>
#include <mutex>

#include "core/MMDSPObj.h"

class TMMBPM : public TObject {
  MM_DECLARE_CLASS(TMMBPM, TObject)
 public:
  // Reset, lag limit of range 1; SampleRate is the rate of what is fed.
  explicit TMMBPM(int32_t SampleRate = 44100);

  // Clears everything but the hold count; 2 seconds needed before a result.
  void Reset();
  // 0 … 3: 50 … 100, 75 … 150, 100 … 200, 150 … 300 BPM; other values change nothing.
  void SetBPMRange(int32_t Range);
  // The rate the tempo is read at (44100 at creation); lags and seconds follow it.
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  // 16-bit mono samples (Bytes div 2 of them) or stereo frames (Bytes div 4), each
  // frame counting as the sample (L + R) >> 1.
  void AddMonoData(const void* Data, int32_t Bytes);
  void AddStereoData(const void* Data, int32_t Bytes);
  // Freezes the shown value (nested); the last Resume waits Seconds of new audio.
  void Hold();
  void Resume(int32_t Seconds);
  // The tempo in BPM, or 0.
  double GetBPM();

  // Of the last filter call: the energies of the bands (low: the squared low-band
  // outputs, each shifted right by 14).
  int32_t LowEnergy() const { return FLowEnergy; }
  int32_t MidEnergy() const { return FMidEnergy; }
  int32_t HighEnergy() const { return FHighEnergy; }
  // In tenths of a BPM; 0: no tempo found.
  int32_t Estimate() const { return FEstimate; }
  int32_t LagLimit() const { return FLagLimit; }

 private:
  friend void BPMFilterMono(TMMBPM*, bool, int32_t, const int16_t*);
  friend void BPMFilterStereo(TMMBPM*, bool, int32_t, const int16_t*);

  template <bool Stereo>
  void Feed(const int16_t* Data, int32_t Count);
  template <bool Stereo>
  void Filter(bool Clear, int32_t Count, const int16_t* Data);
  void Analyse();
  void ResetState();

  std::mutex FLock;
  int32_t FSampleRate = 44100;
  int32_t FEstimate = 0;
  int32_t FAccepted = 0;
  int32_t FHeld = 0;
  bool FFirstPeriod = true;
  int32_t FBlockRemainder = 0;
  int32_t FHoldCount = 0;
  int64_t FSamplesCounted = 0;
  int32_t FLowEnergy = 0, FMidEnergy = 0, FHighEnergy = 0;
  int32_t FX1 = 0, FX2 = 0, FA1 = 0, FA2 = 0, FB1 = 0, FB2 = 0;
  int32_t FLowNorm = 1000, FMidNorm = 1000, FHighNorm = 1000;
  int32_t FPrevLow = 0, FPrevMid = 0, FPrevHigh = 0;
  int32_t FLowRing[512] = {}, FMidRing[512] = {}, FHighRing[512] = {};
  int32_t FCorrelation[512] = {};
  int32_t FRingPos = 0;
  int32_t FRange = 1;
  int32_t FLagLimit = 17640;
  int32_t FMinSeconds = 2;
};

// The detector's two band filters alone over Count 16-bit mono samples or stereo
// frames; with Clear the energies start from 0. The main window's beat lamp reads the
// low-band energy afterwards (a beat above 8320255).
void BPMFilterMono(TMMBPM* Detector, bool Clear, int32_t Count, const int16_t* Samples);
void BPMFilterStereo(TMMBPM* Detector, bool Clear, int32_t Count, const int16_t* Frames);

// The detector as a chain component: counts the tempo of the 16-bit mono or stereo
// audio that passes.
class TMMBPMCounter : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMBPMCounter, TMMDSPComponent)
 public:
  explicit TMMBPMCounter(TComponent* AOwner);
  ~TMMBPMCounter() override;

  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Started() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  double GetBPM() { return FDetector->GetBPM(); }
  TMMBPM* Detector() const { return FDetector; }

 private:
  void Count(PWaveHdr lpWaveHdr);

  TMMBPM* FDetector;
};
