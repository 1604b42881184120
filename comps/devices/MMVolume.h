#pragma once
// The volume component, which scales the PCM passing through a chain by a volume and a
// pan position, and the control link that binds a control to a mixer control.
#include <atomic>
#include <cstdint>

#include "MMMixer.h"
#include "core/MMDSPObj.h"
#include "core/MMObsrv.h"
#include "rtl/SysUtils.h"

MM_DECLARE_EXCEPTION(EMMVolumeError, Exception);

class TMMVolume : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMVolume, TMMDSPComponent)
 public:
  explicit TMMVolume(TComponent* AOwner);
  ~TMMVolume() override;

  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool Value) { FEnabled.store(Value); }
  // 0..32768 (16384 unity) and -16384..16384, clamped.
  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t Value) { SetLevel(0, Value); }
  int32_t Panning() const { return FPanning; }
  void SetPanning(int32_t Value) { SetLevel(1, Value); }
  void SetLevel(int32_t Index, int32_t Value);
  int32_t LeftGain() const { return FLeftGain.load(); }
  int32_t RightGain() const { return FRightGain.load(); }

  // Only a valid PCM format (or none); another raises "Invalid WaveFormat".
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Opened() override;
  void Closed() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 private:
  void Scale(PWaveHdr lpWaveHdr);

  std::atomic<bool> FEnabled{true};
  int32_t FVolume = 16384;
  int32_t FPanning = 0;
  std::atomic<bool> FActive{false};
  // Written by the main thread, read once per buffer by the audio thread.
  std::atomic<int32_t> FLeftGain{16384};
  std::atomic<int32_t> FRightGain{16384};
};

// Observes one mixer control and turns its notices into events.
class TMMControlLink : public TMMObserver {
  MM_DECLARE_CLASS(TMMControlLink, TMMObserver)
 public:
  TMMControlLink() = default;
  ~TMMControlLink() override;

  TMMCustomMixerControl* Control() const { return FControl; }
  void SetControl(TMMCustomMixerControl* Control);
  void Notify(void* Data) override;

  // Sender is the mixer control.
  TNotifyEvent OnChange;
  TDelegate<void()> OnControlIdChange;

 private:
  TMMCustomMixerControl* FControl = nullptr;
};

// Whether Item fits the control: -1 for a control without items, 0..count - 1 for one
// with items; false for a control that is nil or not valid.
bool MixerItemInRange(TMMCustomMixerControl* Control, TMMItemIndex Item);
// In range, and the control is enabled.
bool MixerItemValid(TMMCustomMixerControl* Control, TMMItemIndex Item);
