/*
 * Ties the slider's position to a mixer value through a control link. Link notices, property
 * changes and the end of loading lead to UpdateControl, which sets range and step first and the
 * position second. A position change goes the other way: DoChange turns it into a control value
 * and writes it. Both directions lock the link, and DoChange leaves the mixer alone while it is
 * locked, so a position set from the mixer is not written back to it.
 */
#include "BmpMixSlider.h"

#include <cmath>

#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapMixerSlider, P) {
  P.Object("Control", &TMMBitmapMixerSlider::Control, &TMMBitmapMixerSlider::SetControl);
  P.Enum("Channel", &TMMBitmapMixerSlider::Channel, &TMMBitmapMixerSlider::SetChannel, {"chBoth", "chLeft", "chRight"},
         "TMMChannel")
      .Default(chBoth);
  P.Integer("Item", &TMMBitmapMixerSlider::Item, &TMMBitmapMixerSlider::SetItem).Default(-1);
  P.Boolean("Enabled", &TMMBitmapMixerSlider::MixerEnabled, &TMMBitmapMixerSlider::SetMixerEnabled).Default(true);
}

namespace {

// Holds a link's notices back for a scope.
class TLinkLock {
 public:
  explicit TLinkLock(TMMControlLink* Link) : FLink(Link) { FLink->Lock(); }
  ~TLinkLock() { FLink->Unlock(); }
  TLinkLock(const TLinkLock&) = delete;
  TLinkLock& operator=(const TLinkLock&) = delete;

 private:
  TMMControlLink* FLink;
};

// Chooses the signed or the unsigned accessors in ReadValue and WriteValue; of the classes
// SetControl accepts, faders and times are unsigned. C must not be null.
bool Signed(TMMCustomMixerControl* C) { return C->ControlClass() == ccSlider || C->ControlClass() == ccNumber; }

}  // namespace

TMMBitmapMixerSlider::TMMBitmapMixerSlider(TComponent* AOwner) : TMMBitmapSlider(AOwner) {
  FLink = new TMMControlLink;
  FLink->OnChange = TNotifyEvent(this, &TMMBitmapMixerSlider::LinkChanged);
  FLink->OnControlIdChange = TDelegate<void()>(this, &TMMBitmapMixerSlider::LinkIdChanged);
  SetEnabled(false);
}

TMMBitmapMixerSlider::~TMMBitmapMixerSlider() {
  FLink->Free();
  FLink = nullptr;
}

TMMCustomMixerControl* TMMBitmapMixerSlider::Control() const { return FLink ? FLink->Control() : nullptr; }

// The class is checked before anything changes, so a refused control leaves the old binding in
// place. Null unbinds.
void TMMBitmapMixerSlider::SetControl(TMMCustomMixerControl* Value) {
  if (Value) {
    const TMMControlClass C = Value->ControlClass();
    if (C != ccFader && C != ccNumber && C != ccSlider && C != ccTime)
      throw EMMMixerControlError("Invalid control class");
  }
  if (Value == Control()) return;
  if (TMMCustomMixerControl* Old = Control()) Old->RemoveFreeNotification(this);
  FLink->SetControl(Value);
  if (Value) Value->FreeNotification(this);
  UpdateControl();
}

void TMMBitmapMixerSlider::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && FLink && AComponent == FLink->Control()) {
    // The control is partway through its destructor and has taken both ends of the free
    // notice off already: only the link lets go of it.
    FLink->SetControl(nullptr);
    UpdateControl();
  }
}

void TMMBitmapMixerSlider::SetChannel(TMMChannel Value) {
  FChannel = Value;
  UpdateControl();
}

void TMMBitmapMixerSlider::SetItem(TMMItemIndex Value) {
  FItem = Value;
  UpdateControl();
}

void TMMBitmapMixerSlider::SetMixerEnabled(bool Value) {
  if (Value == FMixerEnabled) return;
  FMixerEnabled = Value;
  UpdateControl();
}

void TMMBitmapMixerSlider::Loaded() {
  inherited::Loaded();
  // Stored properties reach their setters one by one, so the refresh is repeated once they are all
  // set.
  UpdateControl();
}

void TMMBitmapMixerSlider::LinkChanged(TObject*) { UpdateControl(); }
void TMMBitmapMixerSlider::LinkIdChanged() { UpdateControl(); }

void TMMBitmapMixerSlider::UpdateControl() {
  UpdateRange();
  UpdatePosition();
}

void TMMBitmapMixerSlider::UpdateRange() {
  TMMCustomMixerControl* C = Control();
  // Without a control only the enabled state changes; the last range and step stay.
  if (!FLink || !C || Destroying()) {
    SetEnabled(false);
    return;
  }
  const bool On = FMixerEnabled && MixerItemValid(C, FItem);
  SetEnabled(On);
  TLinkLock Lock(FLink);
  if (On) {
    const TMMControlInfo* Info = C->ControlInfo();
    // The cast makes the subtraction run in long double, so a wide range cannot overflow an
    // integer.
    const long double Width = (long double)Info->MaxValue() - Info->MinValue();
    // A control that reports no steps gets 32. For 0 to 65535 that gives a step of 2047.96875 and
    // a slider range of 0 to 32.
    FStep = Width / (Info->Steps() ? Info->Steps() : 32);
    // A control whose minimum equals its maximum has step 0; the fixed range avoids dividing by
    // it.
    SetRange(0, FStep != 0 ? int32_t(std::trunc(Width / FStep)) : 1);
  } else {
    SetRange(0, 2);
    FStep = 1.0L;
  }
}

// 64 bits hold both the signed and the unsigned 32-bit range.
int64_t TMMBitmapMixerSlider::ReadValue() {
  TMMCustomMixerControl* C = Control();
  return Signed(C) ? int64_t(C->GetSignedItem(FChannel, FItem)) : int64_t(C->GetUnsignedItem(FChannel, FItem));
}

void TMMBitmapMixerSlider::WriteValue(int64_t Value) {
  TMMCustomMixerControl* C = Control();
  if (Signed(C))
    C->SetSignedItem(FChannel, FItem, int32_t(Value));
  else
    C->SetUnsignedItem(FChannel, FItem, uint32_t(Value));
}

void TMMBitmapMixerSlider::UpdatePosition() {
  if (!FLink || Destroying()) return;
  TLinkLock Lock(FLink);
  TMMCustomMixerControl* C = Control();
  if (MixerItemInRange(C, FItem) && FStep != 0 && MinValue() < MaxValue() && FMixerEnabled) {
    // The inverse of the formula in DoChange: with minimum 0 and step 2047.96875, a value of 32768
    // gives about 16.0002, so position 16.
    const long double V = (ReadValue() - (long double)C->ControlInfo()->MinValue()) / FStep;
    SetPosition(int32_t(Round(V)));
  } else {
    SetPosition(MinValue());
  }
}

void TMMBitmapMixerSlider::DoChange() {
  if (FLink && !FLink->IsLocked()) {
    // Also stops the write branch from running again if UpdatePosition below leads back here.
    TLinkLock Lock(FLink);
    TMMCustomMixerControl* C = Control();
    if (C && C->IsValid() && C->ControlInfo()->Flags().Contains(cfDisabled)) {
      UpdatePosition();  // a disabled control snaps the slider back to its value
    } else if (MixerItemValid(C, FItem)) {
      // With minimum 0 and step 2047.96875, position 8 gives 16383.75 and writes 16384.
      WriteValue(Round(GetPosition() * FStep + C->ControlInfo()->MinValue()));
    }
  }
  inherited::DoChange();
}
