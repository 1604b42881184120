#pragma once
// The bitmap mixer slider: a bitmap slider bound to one value (a channel and an item) of a
// control of the sound card's mixer. It takes the control's range in the control's steps,
// follows the control when another program changes it, and writes the value back when the
// user moves it.
//
// Threads: as the bitmap slider; the mixer's notices arrive on the thread that made the
// mixer's window.
#include <cstdint>

#include "MMCtrl.h"
#include "devices/MMMixer.h"
#include "devices/MMVolume.h"

class TMMBitmapMixerSlider : public TMMBitmapSlider {
  MM_DECLARE_CLASS(TMMBitmapMixerSlider, TMMBitmapSlider)
 public:
  explicit TMMBitmapMixerSlider(TComponent* AOwner);
  ~TMMBitmapMixerSlider() override;

  TMMCustomMixerControl* Control() const;
  // A fader, number, slider or time control; any other class raises EMMMixerControlError
  // "Invalid control class".
  void SetControl(TMMCustomMixerControl* Value);
  TMMChannel Channel() const { return FChannel; }
  void SetChannel(TMMChannel Value);
  TMMItemIndex Item() const { return FItem; }
  void SetItem(TMMItemIndex Value);
  // The slider's own switch; the control's Enabled follows it and the binding.
  bool MixerEnabled() const { return FMixerEnabled; }
  void SetMixerEnabled(bool Value);
  // The control's range per slider step.
  long double Step() const { return FStep; }

  // Range, then position, from the control.
  void UpdateControl();

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DoChange() override;

 private:
  void UpdateRange();
  void UpdatePosition();
  int64_t ReadValue();
  void WriteValue(int64_t Value);
  void LinkChanged(TObject* Sender);
  void LinkIdChanged();
  bool Destroying() const { return FComponentState.Contains(csDestroying); }

  TMMControlLink* FLink = nullptr;
  TMMChannel FChannel = chBoth;
  TMMItemIndex FItem = NoItem;
  bool FMixerEnabled = true;
  long double FStep = 1.0L;
};
