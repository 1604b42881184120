/*
 * Reads the capabilities and counts of multimedia devices by type, turns failed result codes into
 * exceptions, and implements the base component that stands for one device. A new id or type
 * closes the device, stores the value and runs UpdateDevice, which refreshes the cached
 * capabilities before observers and then OnChange hear of it. The open flag and the id are shared
 * with descendants, whose Open and Close do the real work. While a form loads, Active is just
 * remembered, and Loaded applies it.
 */
#include "MMDevice.h"

#include <cstring>

#include "rtl/TypInfo.h"
#include "winmm/MMDevices.h"
#include "winmm/Mixer.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMDeviceCaps, P) {
  P.Integer("ManufacturerId", &TMMDeviceCaps::ManufacturerId, &TMMDeviceCaps::SetManufacturerId, "Word");
  P.Integer("ProductId", &TMMDeviceCaps::ProductId, &TMMDeviceCaps::SetProductId, "Word");
  P.Integer("VerMajor", &TMMDeviceCaps::VerMajor, &TMMDeviceCaps::SetVerMajor, "Byte");
  P.Integer("VerMinor", &TMMDeviceCaps::VerMinor, &TMMDeviceCaps::SetVerMinor, "Byte");
  P.String("ProductName", &TMMDeviceCaps::ProductName, &TMMDeviceCaps::SetProductName);
}
MM_IMPLEMENT_CLASS(TMMDeviceChange)
MM_IMPLEMENT_CLASS(TMMCustomAudioDevice)

namespace {

std::string MCIErrorText(MMRESULT Code) {
  char Text[1024] = {};
  // mciGetErrorString returns zero for a code it has no text for, and the number is shown then.
  // The size passed is one less than the buffer, so a final zero remains.
  if (mciGetErrorString(Code, Text, 1023)) return Text;
  return Format("MMSystem error: %d", int32_t(Code));
}

// A capability function handed a record of the common size.
template <typename TCaps>
MMRESULT CallCaps(MMRESULT (*Fn)(UINT_PTR, TCaps*, UINT), TMMDeviceId Id, TMMAudioDevCaps& Caps) {
  // Widening through intptr_t keeps the sign, so the mapper's -1 arrives as an all-ones UINT_PTR,
  // the value winmm takes for the mapper.
  return Fn(UINT_PTR(intptr_t(Id)), reinterpret_cast<TCaps*>(&Caps), sizeof Caps);
}

// Known tells an unsupported type from a call that succeeded, since both give MMSYSERR_NOERROR.
// Caps is left untouched for such a type.
MMRESULT DevCaps(TMMDeviceType Type, TMMDeviceId Id, TMMAudioDevCaps& Caps, bool& Known) {
  Known = true;
  switch (Type) {
    case dtMidiIn: return CallCaps(&midiInGetDevCaps, Id, Caps);
    case dtMidiOut: return CallCaps(&midiOutGetDevCaps, Id, Caps);
    case dtWaveIn: return CallCaps(&waveInGetDevCaps, Id, Caps);
    case dtWaveOut: return CallCaps(&waveOutGetDevCaps, Id, Caps);
    case dtAux: return CallCaps(&auxGetDevCaps, Id, Caps);
    case dtMixer: return CallCaps(&mixerGetDevCaps, Id, Caps);
    default: Known = false; return MMSYSERR_NOERROR;
  }
}

DWORD MixerObjectFlag(TMMDeviceType Type) {
  switch (Type) {
    case dtMidiIn: return MIXER_OBJECTF_MIDIIN;
    case dtMidiOut: return MIXER_OBJECTF_MIDIOUT;
    case dtWaveIn: return MIXER_OBJECTF_WAVEIN;
    case dtWaveOut: return MIXER_OBJECTF_WAVEOUT;
    case dtAux: return MIXER_OBJECTF_AUX;
    default: return MIXER_OBJECTF_MIXER;
  }
}

}  // namespace

EMMMCIError::EMMMCIError(MMRESULT Code) : Exception(MCIErrorText(Code)), FErrorCode(Code) {}

void MMCheck(MMRESULT Result) {
  if (Result != MMSYSERR_NOERROR) throw EMMMCIError(Result);
}

MMRESULT MMCheckExcept(MMRESULT Result, std::initializer_list<MMRESULT> Tolerated) {
  for (MMRESULT T : Tolerated)
    if (Result == T) return Result;
  // Success passes even when the list leaves it out, because MMCheck accepts it.
  MMCheck(Result);
  return Result;
}

void GetAudioDevCaps(TMMDeviceType Type, TMMDeviceId Id, TMMAudioDevCaps& Caps) {
  bool Known;
  const MMRESULT R = DevCaps(Type, Id, Caps, Known);
  if (Known) MMCheck(R);
}

bool HasMapper(TMMDeviceType Type) {
  TMMAudioDevCaps Caps{};
  bool Known;
  const MMRESULT R = DevCaps(Type, MapperId, Caps, Known);
  if (!Known) return false;
  // These two codes mean that there is no mapper; another failure is raised, not reported as
  // false.
  if (R == MMSYSERR_BADDEVICEID || R == MMSYSERR_INVALHANDLE) return false;
  MMCheck(R);
  return true;
}

int32_t AudioDeviceCount(TMMDeviceType Type) {
  switch (Type) {
    case dtMidiIn: return int32_t(midiInGetNumDevs());
    case dtMidiOut: return int32_t(midiOutGetNumDevs());
    case dtWaveIn: return int32_t(waveInGetNumDevs());
    case dtWaveOut: return int32_t(waveOutGetNumDevs());
    case dtAux: return int32_t(auxGetNumDevs());
    case dtMixer: return int32_t(mixerGetNumDevs());
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------

TMMCustomAudioDevice::TMMCustomAudioDevice(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  FObservable = new TMMObservable;
  FDeviceCaps = new TMMDeviceCaps;
  // Without a device of the type, or when its capabilities cannot be read, there is none.
  try {
    ReadDeviceCaps();
    if (DeviceCount() < 1) FDeviceId = InvalidId;
  } catch (Exception&) {
    // With InvalidId the second read takes the clearing branch, which makes no capability call and
    // so can't fail the same way.
    FDeviceId = InvalidId;
    ReadDeviceCaps();
  }
}

TMMCustomAudioDevice::~TMMCustomAudioDevice() {
  try {
    // In a destructor this reaches this class's Close, not a descendant's, so a descendant has to
    // release its real device in its own destructor.
    Close();
  } catch (Exception&) {
  }
  delete FDeviceCaps;
  delete FObservable;
  FObservable = nullptr;
}

void TMMCustomAudioDevice::AddObserver(TMMObserver* Observer) { FObservable->AddObserver(Observer); }

void TMMCustomAudioDevice::RemoveObserver(TMMObserver* Observer) {
  if (FObservable) FObservable->RemoveObserver(Observer);
}

void TMMCustomAudioDevice::Open() { FOpen = true; }
void TMMCustomAudioDevice::Close() { FOpen = false; }

bool TMMCustomAudioDevice::Active() { return Loading() ? FLoadedActive : FOpen; }

void TMMCustomAudioDevice::SetActive(bool Value) {
  if (Loading()) {
    FLoadedActive = Value;
    return;
  }
  if (Value == FOpen) return;
  Close();
  if (Value) Open();
}

void TMMCustomAudioDevice::Loaded() {
  inherited::Loaded();
  if (FLoadedActive != FOpen) SetActive(FLoadedActive);
}

void TMMCustomAudioDevice::SetDeviceId(TMMDeviceId Value) {
  // With two devices, 0 and 1 pass and 2 raises. The check comes before Close, so a refused id
  // leaves the device as it was.
  if (Value != InvalidId && Value != MapperId && Value != 0 && (Value < 0 || Value >= DeviceCount()))
    throw EMMDeviceError("Device id is out of range");
  if (Value == FDeviceId) return;
  const bool WasActive = Active();
  Close();
  FDeviceId = Value;
  UpdateDevice();
  if (WasActive) SetActive(true);
}

void TMMCustomAudioDevice::SetDeviceType(TMMDeviceType Value) {
  if (Value == FDeviceType) return;
  // Unlike SetDeviceId, this does not reopen the device afterwards.
  Close();
  FDeviceType = Value;
  FDeviceId = DeviceCount() > 0 ? 0 : InvalidId;
  UpdateDevice();
}

bool TMMCustomAudioDevice::ValidDevice() { return DeviceCount() >= 1 && FDeviceId != InvalidId; }

void TMMCustomAudioDevice::ReadDeviceCaps() {
  TMMDeviceCaps& C = *FDeviceCaps;
  if (ValidDevice()) {
    TMMAudioDevCaps Caps{};
    GetAudioDevCaps(FDeviceType, FDeviceId, Caps);
    C.FManufacturerId = Caps.wMid;
    C.FProductId = Caps.wPid;
    // The high byte is the major version: 0x0501 gives 5 and 1.
    C.FVerMajor = uint8_t(Caps.vDriverVersion >> 8);
    C.FVerMinor = uint8_t(Caps.vDriverVersion);
    // The length is bounded in case the name fills the field without a final zero.
    C.FProductName.assign(Caps.szPname, strnlen(Caps.szPname, MAXPNAMELEN));
  } else {
    C.FManufacturerId = 0;
    C.FProductId = 0;
    C.FVerMajor = 0;
    C.FVerMinor = 0;
    C.FProductName.clear();
  }
}

void TMMCustomAudioDevice::UpdateDevice() {
  ReadDeviceCaps();
  DeviceChanged();
}

void TMMCustomAudioDevice::DeviceChanged() {
  TMMDeviceChange Change;
  FObservable->NotifyObservers(&Change);
  this->Change();
}

void TMMCustomAudioDevice::Change() {
  if (OnChange) OnChange(this);
}

TMMDeviceId TMMCustomAudioDevice::GetMixerId() {
  // This start value is what the last line reads as "no mixer" when a tolerated MMSYSERR_NODRIVER
  // leaves Id unset.
  UINT Id = UINT(-1);
  MMCheckExcept(mixerGetID(reinterpret_cast<HMIXEROBJ>(intptr_t(FDeviceId)), &Id, MixerObjectFlag(FDeviceType)),
                {MMSYSERR_NOERROR, MMSYSERR_NODRIVER});
  return int32_t(Id) == -1 ? InvalidId : TMMDeviceId(Id);
}
