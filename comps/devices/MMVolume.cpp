/*
 * Scales PCM in place as buffers are pushed or pulled through a chain, and separately turns a
 * mixer control's notices into events. Volume and pan changes are reduced to a left and a right
 * gain, which the buffer path loads for each buffer it scales. Scaling takes place only between
 * Opened and Closed, with the component enabled and a valid PCM format set.
 */
#include "MMVolume.h"

#include <algorithm>

#include "core/MMUtils.h"
#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMVolume, P) {
  P.Object("Input", &TMMVolume::GetInput, &TMMVolume::SetInput);
  P.Object("Output", &TMMVolume::GetOutput, &TMMVolume::SetOutput);
  P.Boolean("Enabled", &TMMVolume::Enabled, &TMMVolume::SetEnabled).Default(1);
  P.Integer("Volume", &TMMVolume::Volume, &TMMVolume::SetVolume).Default(16384);
  P.Integer("Panning", &TMMVolume::Panning, &TMMVolume::SetPanning).Default(0);
}
MM_IMPLEMENT_CLASS(TMMControlLink)

TMMVolume::TMMVolume(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

TMMVolume::~TMMVolume() { FActive.store(false); }

// Index 0 is the volume and any other index the pan. The value is clamped before it is compared,
// so 40000 on a volume already at 32768 changes nothing. Both gains are worked out again from the
// stored pair.
void TMMVolume::SetLevel(int32_t Index, int32_t Value) {
  if (Index == 0) {
    Value = std::clamp(Value, 0, 32768);
    if (Value == FVolume) return;
    FVolume = Value;
  } else {
    Value = std::clamp(Value, -16384, 16384);
    if (Value == FPanning) return;
    FPanning = Value;
  }
  int32_t Left = 0, Right = 0;
  PanToVolumes(16384, FVolume, FPanning, Left, Right);
  FLeftGain.store(Left);
  FRightGain.store(Right);
}

void TMMVolume::SetPWaveFormat(const WAVEFORMATEX* Format) {
  if (Format && !ComponentState().Contains(csDesigning) && !PcmIsValidFormat(Format))
    throw EMMVolumeError(LoadLibStr(62));
  inherited::SetPWaveFormat(Format);
}

void TMMVolume::Opened() {
  // Tested again here because SetPWaveFormat lets any format through at design time; without a
  // valid one the buffers pass unscaled.
  FActive.store(PcmIsValidFormat(PWaveFormat()));
  inherited::Opened();
}

void TMMVolume::Closed() {
  FActive.store(false);
  inherited::Closed();
}

void TMMVolume::Scale(PWaveHdr lpWaveHdr) {
  if (!FEnabled.load() || !FActive.load() || int32_t(lpWaveHdr->dwBytesRecorded) <= 0) return;
  PcmApplyGain(PWaveFormat(), lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded), FLeftGain.load(),
               FRightGain.load());
}

void TMMVolume::BufferReady(PWaveHdr lpWaveHdr) {
  Scale(lpWaveHdr);
  inherited::BufferReady(lpWaveHdr);
}

void TMMVolume::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // The input chain has to fill the buffer first; scaling before that would touch data about to be
  // overwritten.
  inherited::BufferLoad(lpWaveHdr, MoreBuffers);
  Scale(lpWaveHdr);
}

// ---------------------------------------------------------------------------------

TMMControlLink::~TMMControlLink() { SetControl(nullptr); }

void TMMControlLink::SetControl(TMMCustomMixerControl* Control) {
  if (Control == FControl) return;
  // Through the observable held rather than the control: a control that is ending has
  // let its observers go already and is no longer one to call.
  if (TMMObservable* Old = Observable()) Old->RemoveObserver(this);
  FControl = Control;
  if (Control) Control->AddObserver(this);
}

void TMMControlLink::Notify(void* Data) {
  if (IsLocked()) return;
  auto* Change = static_cast<TObject*>(Data);
  if (dynamic_cast<TMMControlChange*>(Change)) {
    if (OnChange) OnChange(FControl);
  } else if (dynamic_cast<TMMControlIdChange*>(Change)) {
    if (OnControlIdChange) OnControlIdChange();
  }
}

bool MixerItemInRange(TMMCustomMixerControl* Control, TMMItemIndex Item) {
  if (!Control || !Control->IsValid()) return false;
  // A control with 4 items takes 0 to 3, and one without items takes NoItem alone.
  if (!Control->ControlInfo()->Flags().Contains(cfMultiple)) return Item == NoItem;
  return Item >= 0 && Item <= Control->ControlInfo()->MultipleItems() - 1;
}

bool MixerItemValid(TMMCustomMixerControl* Control, TMMItemIndex Item) {
  return MixerItemInRange(Control, Item) && Control->IsEnabled();
}
