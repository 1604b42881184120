/*
 * Wraps the Windows mixer API in a chain of three components: a mixer device, an audio line on it
 * and a control on that line. A line or control keeps a copy of what its lookup found, together
 * with FMode, which records the property that chose it. Changes arrive as window messages in the
 * device's WndProc, pass to the lines observing it and from there to their controls, with notices
 * for other ids dropped on the way. A change of device or line makes the dependants look
 * themselves up again; during loading that is put off until Loaded.
 */
#include "MMMixer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "win/Log.h"
#include "winmm/Mixer.h"

namespace {

// Names, API codes and TMMComponentType values share one order: position 4 is ctDstSpeakers here
// and MIXERLINE_COMPONENTTYPE_DST_SPEAKERS in ComponentTypeApi. An entry added or moved here has
// to change in the other table, the enum and the published list below as well.
const char* const ComponentTypeNames[] = {"ctDstDigital",     "ctDstHeadPhones", "ctDstLine",       "ctDstMonitor",
                                          "ctDstSpeakers",    "ctDstTelephone",  "ctDstUndefined",  "ctDstVoiceIn",
                                          "ctDstWaveIn",      "ctSrcAnalog",     "ctSrcAux",        "ctSrcCD",
                                          "ctSrcDigital",     "ctSrcLine",       "ctSrcMicrophone", "ctSrcPCSpeaker",
                                          "ctSrcSynthesizer", "ctSrcTelephone",  "ctSrcUndefined",  "ctSrcWaveOut"};

// Indexed directly by ComponentTypeToApi and searched the other way by ComponentTypeFromApi, where
// a repeated code would come back as its first position.
const DWORD ComponentTypeApi[] = {MIXERLINE_COMPONENTTYPE_DST_DIGITAL,     MIXERLINE_COMPONENTTYPE_DST_HEADPHONES,
                                  MIXERLINE_COMPONENTTYPE_DST_LINE,        MIXERLINE_COMPONENTTYPE_DST_MONITOR,
                                  MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,    MIXERLINE_COMPONENTTYPE_DST_TELEPHONE,
                                  MIXERLINE_COMPONENTTYPE_DST_UNDEFINED,   MIXERLINE_COMPONENTTYPE_DST_VOICEIN,
                                  MIXERLINE_COMPONENTTYPE_DST_WAVEIN,      MIXERLINE_COMPONENTTYPE_SRC_ANALOG,
                                  MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY,   MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC,
                                  MIXERLINE_COMPONENTTYPE_SRC_DIGITAL,     MIXERLINE_COMPONENTTYPE_SRC_LINE,
                                  MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,  MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER,
                                  MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE,
                                  MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED,   MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT};

// Same order as ControlTypeNames, grouped by control class: one custom type, five faders, four
// lists, four meters, four numbers, three sliders, seven switches and two times. ControlTypeToApi
// indexes the table directly, so it needs an entry for each TMMControlType value.
const DWORD ControlTypeApi[] = {
    MIXERCONTROL_CONTROLTYPE_CUSTOM,       MIXERCONTROL_CONTROLTYPE_BASS,           MIXERCONTROL_CONTROLTYPE_EQUALIZER,
    MIXERCONTROL_CONTROLTYPE_FADER,        MIXERCONTROL_CONTROLTYPE_TREBLE,         MIXERCONTROL_CONTROLTYPE_VOLUME,
    MIXERCONTROL_CONTROLTYPE_MIXER,        MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT, MIXERCONTROL_CONTROLTYPE_MUX,
    MIXERCONTROL_CONTROLTYPE_SINGLESELECT, MIXERCONTROL_CONTROLTYPE_BOOLEANMETER,   MIXERCONTROL_CONTROLTYPE_PEAKMETER,
    MIXERCONTROL_CONTROLTYPE_SIGNEDMETER,  MIXERCONTROL_CONTROLTYPE_UNSIGNEDMETER,  MIXERCONTROL_CONTROLTYPE_DECIBELS,
    MIXERCONTROL_CONTROLTYPE_PERCENT,      MIXERCONTROL_CONTROLTYPE_SIGNED,         MIXERCONTROL_CONTROLTYPE_UNSIGNED,
    MIXERCONTROL_CONTROLTYPE_PAN,          MIXERCONTROL_CONTROLTYPE_QSOUNDPAN,      MIXERCONTROL_CONTROLTYPE_SLIDER,
    MIXERCONTROL_CONTROLTYPE_BOOLEAN,      MIXERCONTROL_CONTROLTYPE_BUTTON,         MIXERCONTROL_CONTROLTYPE_LOUDNESS,
    MIXERCONTROL_CONTROLTYPE_MONO,         MIXERCONTROL_CONTROLTYPE_MUTE,           MIXERCONTROL_CONTROLTYPE_ONOFF,
    MIXERCONTROL_CONTROLTYPE_STEREOENH,    MIXERCONTROL_CONTROLTYPE_MICROTIME,      MIXERCONTROL_CONTROLTYPE_MILLITIME};

// The published names of the control types; position 5, ctVolume, goes with
// MIXERCONTROL_CONTROLTYPE_VOLUME.
const char* const ControlTypeNames[] = {
    "ctCustom",      "ctBass",           "ctEqualizer", "ctFader",        "ctTreble",       "ctVolume",
    "ctMixer",       "ctMultipleSelect", "ctMux",       "ctSingleSelect", "ctBooleanMeter", "ctPeakMeter",
    "ctSignerMeter", "ctUnsignedMeter",  "ctDecibels",  "ctPercent",      "ctSigned",       "ctUnsigned",
    "ctPan",         "ctQSoundPan",      "ctSlider",    "ctBoolean",      "ctButton",       "ctLoudness",
    "ctMono",        "ctMute",           "ctOnOff",     "ctStereoEnh",    "ctMicroTime",    "ctMilliTime"};

// The idents that forms store for the "none" value of the three id types.
const TIdentMapEntry LineIds[] = {{-1, "badLineId"}};
const TIdentMapEntry ControlIds[] = {{-1, "badControlId"}};
const TIdentMapEntry ItemIndexes[] = {{-1, "NoItem"}};
// The converters come in pairs, one pair for each id type: the text badLineId gives -1, and -1
// gives the text back. For a value that the map lacks the result is false.
bool IdentToLineId(const std::string& S, int32_t& V) { return IdentToInt(S, V, LineIds); }
bool LineIdToIdent(int32_t V, std::string& S) { return IntToIdent(V, S, LineIds); }
bool IdentToControlId(const std::string& S, int32_t& V) { return IdentToInt(S, V, ControlIds); }
bool ControlIdToIdent(int32_t V, std::string& S) { return IntToIdent(V, S, ControlIds); }
bool IdentToItemIndex(const std::string& S, int32_t& V) { return IdentToInt(S, V, ItemIndexes); }
bool ItemIndexToIdent(int32_t V, std::string& S) { return IntToIdent(V, S, ItemIndexes); }

// The one static object of this type registers the converters during static initialization. The
// type names must match those passed to P.Integer below, or the properties would not be tied to
// the converters.
struct TIdentRegistration {
  TIdentRegistration() {
    RegisterIntegerConsts("TMMLineId", IdentToLineId, LineIdToIdent);
    RegisterIntegerConsts("TMMControlId", IdentToControlId, ControlIdToIdent);
    RegisterIntegerConsts("TMMItemIndex", IdentToItemIndex, ItemIndexToIdent);
  }
} IdentRegistration;

// Text fields of the mixer records have a fixed size; the bounded length keeps the read inside the
// field when no zero ends it.
std::string FixedText(const char* Text, size_t Size) { return std::string(Text, strnlen(Text, Size)); }

// The change object a notice carries.
TObject* NoticeObject(void* Data) { return static_cast<TObject*>(Data); }

void NotifyAll(TMMObservable* Observable, TObject* Change) {
  // Destructors set their observable to null after freeing it, and a notice sent after that is
  // dropped here.
  if (Observable) Observable->NotifyObservers(Change);
}

// Moves Observer from Old's observable to New's (each may be nil).
template <typename T, typename Add, typename Remove>
void MoveObserver(TMMObserver* Observer, T* Old, T* New, Add AddFn, Remove RemoveFn) {
  // The old source lets go first, so the observer is not attached to both at once.
  if (Old) (Old->*RemoveFn)(Observer);
  if (New) (New->*AddFn)(Observer);
}

}  // namespace

MM_IMPLEMENT_CLASS(TMMMixerChange)
MM_IMPLEMENT_CLASS(TMMLineChange)
MM_IMPLEMENT_CLASS(TMMControlChange)
MM_IMPLEMENT_CLASS(TMMLineIdChange)
MM_IMPLEMENT_CLASS(TMMControlIdChange)

MM_IMPLEMENT_CLASS_PUBLISHED(TMMMixerDevice, P) {
  // StoredDeviceId keeps the id out of the form when it is the default 0 or can be worked out from
  // Device.
  P.Integer("DeviceId", &TMMMixerDevice::DeviceId, &TMMMixerDevice::SetDeviceId, "TMMDeviceId")
      .Stored(&TMMMixerDevice::StoredDeviceId);
  P.Object("Device", &TMMMixerDevice::Device, &TMMMixerDevice::SetDevice);
  P.Integer("Destinations", &TMMMixerDevice::Destinations);
  P.Integer("DeviceCount", &TMMMixerDevice::DeviceCount);
  P.Object("DeviceCaps", &TMMMixerDevice::DeviceCaps);
  P.Boolean("Mapper", &TMMMixerDevice::Mapper);
  P.Boolean("Active", &TMMMixerDevice::Active, &TMMMixerDevice::SetActive).Default(0);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMLineInfo, P) {
  P.Integer("Flags", &TMMLineInfo::FlagBits);
  P.Integer("Channels", &TMMLineInfo::Channels);
  P.Integer("Connections", &TMMLineInfo::Connections);
  P.Integer("Controls", &TMMLineInfo::Controls);
  P.String("ShortName", &TMMLineInfo::ShortName);
  P.String("Name", &TMMLineInfo::Name);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TVIRurerLine, P) {
  P.Object("Mixer", &TVIRurerLine::Mixer, &TVIRurerLine::SetMixer);
  P.Integer("LineId", &TVIRurerLine::LineId, &TVIRurerLine::SetLineId, "TMMLineId").Stored(&TVIRurerLine::StoredLineId);
  P.Enum("ComponentType", &TVIRurerLine::ComponentType, &TVIRurerLine::SetComponentType,
         {ComponentTypeNames[0],  ComponentTypeNames[1],  ComponentTypeNames[2],  ComponentTypeNames[3],
          ComponentTypeNames[4],  ComponentTypeNames[5],  ComponentTypeNames[6],  ComponentTypeNames[7],
          ComponentTypeNames[8],  ComponentTypeNames[9],  ComponentTypeNames[10], ComponentTypeNames[11],
          ComponentTypeNames[12], ComponentTypeNames[13], ComponentTypeNames[14], ComponentTypeNames[15],
          ComponentTypeNames[16], ComponentTypeNames[17], ComponentTypeNames[18], ComponentTypeNames[19]},
         "TMMComponentType")
      .Stored(&TVIRurerLine::StoredComponentType);
  P.Object("Target", &TVIRurerLine::Target, &TVIRurerLine::SetTarget).Stored(&TVIRurerLine::StoredTarget);
  P.Object("DestLine", &TVIRurerLine::DestLine, &TVIRurerLine::SetDestLine);
  P.Object("LineInfo", &TVIRurerLine::LineInfo);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMControlInfo, P) {
  P.Integer("Flags", &TMMControlInfo::FlagBits);
  P.Integer("MultipleItems", &TMMControlInfo::MultipleItems, nullptr, "TMMItemIndex");
  P.String("ShortName", &TMMControlInfo::ShortName);
  P.String("Name", &TMMControlInfo::Name);
  P.Integer("MinValue", &TMMControlInfo::MinValue);
  P.Integer("MaxValue", &TMMControlInfo::MaxValue);
  P.Integer("Steps", &TMMControlInfo::Steps);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMCustomMixerControl, P) {
  P.Object("AudioLine", &TMMCustomMixerControl::AudioLine, &TMMCustomMixerControl::SetAudioLine);
  P.Integer("ControlId", &TMMCustomMixerControl::ControlId, &TMMCustomMixerControl::SetControlId, "TMMControlId")
      .Stored(&TMMCustomMixerControl::StoredControlId);
  // The null setter makes the class read-only; UpdateControl derives it from the control type.
  P.Enum("ControlClass", &TMMCustomMixerControl::ControlClass, nullptr,
         {"ccCustom", "ccFader", "ccList", "ccMeter", "ccNumber", "ccSlider", "ccSwitch", "ccTime"}, "TMMControlClass");
  P.Object("ControlInfo", &TMMCustomMixerControl::ControlInfo);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMMixerControl, P) {
  P.Enum("ControlType", &TMMMixerControl::ControlType, &TMMMixerControl::SetControlType,
         {ControlTypeNames[0],  ControlTypeNames[1],  ControlTypeNames[2],  ControlTypeNames[3],  ControlTypeNames[4],
          ControlTypeNames[5],  ControlTypeNames[6],  ControlTypeNames[7],  ControlTypeNames[8],  ControlTypeNames[9],
          ControlTypeNames[10], ControlTypeNames[11], ControlTypeNames[12], ControlTypeNames[13], ControlTypeNames[14],
          ControlTypeNames[15], ControlTypeNames[16], ControlTypeNames[17], ControlTypeNames[18], ControlTypeNames[19],
          ControlTypeNames[20], ControlTypeNames[21], ControlTypeNames[22], ControlTypeNames[23], ControlTypeNames[24],
          ControlTypeNames[25], ControlTypeNames[26], ControlTypeNames[27], ControlTypeNames[28], ControlTypeNames[29]},
         "TMMControlType")
      .Stored(&TMMMixerControl::StoredControlType);
}

// ---------------------------------------------------------------------------------
// Conversions

DWORD ComponentTypeToApi(TMMComponentType Type) { return ComponentTypeApi[Type]; }

// A code that the table lacks raises, whereas ControlTypeFromApi falls back to ctCustom.
TMMComponentType ComponentTypeFromApi(DWORD Type) {
  for (size_t I = 0; I < std::size(ComponentTypeApi); ++I)
    if (ComponentTypeApi[I] == Type) return TMMComponentType(I);
  throw EMMMixerServiceError("Undefined API component type");
}

// Translates the three known bits one by one; other bits are dropped.
TMMLineFlags LineFlagsFromApi(DWORD Flags) {
  TMMLineFlags F;
  if (Flags & MIXERLINE_LINEF_ACTIVE) F.Include(cfActive);
  if (Flags & MIXERLINE_LINEF_DISCONNECTED) F.Include(cfDisconnected);
  if (Flags & MIXERLINE_LINEF_SOURCE) F.Include(cfSource);
  return F;
}

DWORD TargetTypeOfDevice(TMMDeviceType Type) {
  switch (Type) {
    case dtMidiIn: return MIXERLINE_TARGETTYPE_MIDIIN;
    case dtMidiOut: return MIXERLINE_TARGETTYPE_MIDIOUT;
    case dtWaveIn: return MIXERLINE_TARGETTYPE_WAVEIN;
    case dtWaveOut: return MIXERLINE_TARGETTYPE_WAVEOUT;
    case dtAux: return MIXERLINE_TARGETTYPE_AUX;
    // dtMixer ends here too, but SetTarget refuses a mixer as target.
    default: return MIXERLINE_TARGETTYPE_UNDEFINED;
  }
}

// The reverse of the split in ReadDeviceCaps: 4 and 10 give 0x040A.
MMVERSION MakeDriverVersion(uint8_t Major, uint8_t Minor) { return MMVERSION(Major) << 8 | Minor; }

DWORD ControlTypeToApi(TMMControlType Type) { return ControlTypeApi[Type]; }

TMMControlType ControlTypeFromApi(DWORD Type) {
  for (size_t I = 0; I < std::size(ControlTypeApi); ++I)
    if (ControlTypeApi[I] == Type) return TMMControlType(I);
  // A type that the table lacks, such as a driver's own, counts as ctCustom.
  return ctCustom;
}

// Looks at the class bits alone, so a type missing from ControlTypeApi can still be classified
// here.
TMMControlClass ControlClassFromApi(DWORD Type) {
  switch (Type & MIXERCONTROL_CT_CLASS_MASK) {
    case MIXERCONTROL_CT_CLASS_CUSTOM: return ccCustom;
    case MIXERCONTROL_CT_CLASS_FADER: return ccFader;
    case MIXERCONTROL_CT_CLASS_LIST: return ccList;
    case MIXERCONTROL_CT_CLASS_METER: return ccMeter;
    case MIXERCONTROL_CT_CLASS_NUMBER: return ccNumber;
    case MIXERCONTROL_CT_CLASS_SLIDER: return ccSlider;
    case MIXERCONTROL_CT_CLASS_SWITCH: return ccSwitch;
    case MIXERCONTROL_CT_CLASS_TIME: return ccTime;
    default: throw EMMMixerServiceError("Undefined API control class");
  }
}

// Goes through the table, so a control whose API type is unlisted gets the class of ctCustom, the
// type that ControlTypeFromApi gave it.
TMMControlClass ControlClassOf(TMMControlType Type) { return ControlClassFromApi(ControlTypeToApi(Type)); }

// The flags steer later steps: cfUniform makes GetChannels answer 1, and cfDisabled makes
// IsEnabled false.
TMMControlFlags ControlFlagsFromApi(DWORD Flags) {
  TMMControlFlags F;
  if (Flags & MIXERCONTROL_CONTROLF_DISABLED) F.Include(cfDisabled);
  if (Flags & MIXERCONTROL_CONTROLF_MULTIPLE) F.Include(cfMultiple);
  if (Flags & MIXERCONTROL_CONTROLF_UNIFORM) F.Include(cfUniform);
  return F;
}

// A zero subclass within the list class means one choice at a time: ctSingleSelect and ctMux pass,
// ctMultipleSelect and ctMixer do not. SetBooleanItem relies on this when it clears the other
// items.
bool IsSingleSelectType(DWORD Type) {
  return (Type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_LIST &&
         (Type & MIXERCONTROL_CT_SUBCLASS_MASK) == 0;
}

// ---------------------------------------------------------------------------------
// TMMMixerDevice

TMMMixerDevice::TMMMixerDevice(TComponent* AOwner) : TMMCustomAudioDevice(AOwner) {
  // The observer and the line observable are created before SetDeviceType, which already sends
  // notices through UpdateDevice and DeviceChanged.
  FDeviceObserver = new TMMObserver;
  FDeviceObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMMixerDevice::DeviceNotify);
  FLineObservable = new TMMObservable;
  try {
    // The base constructor starts with dtWaveOut, so this is a real change: the id becomes 0, or
    // InvalidId without a mixer, and the capabilities are read for the new type.
    SetDeviceType(dtMixer);
  } catch (Exception&) {
    // A failed capability read leaves a component without a device instead of a failed
    // construction.
    FDeviceId = InvalidId;
  }
}

TMMMixerDevice::~TMMMixerDevice() {
  try {
    // Has to happen here, because the base destructor reaches the base Close, which knows nothing
    // of the handle and the window. Errors are swallowed since a destructor must not throw.
    Close();
  } catch (Exception&) {
  }
  // The followed device may live on and would notify a freed observer, so it lets go first.
  if (FDevice) FDevice->RemoveObserver(FDeviceObserver);
  FDevice = nullptr;
  delete FDeviceObserver;
  delete FLineObservable;
  FLineObservable = nullptr;
}

bool TMMMixerDevice::StoredDeviceId() {
  // Without a followed device, 0 is the default and needs no storing. With one, the id is stored
  // when that device is invalid or its mixer has another number: mixer 1 and FDeviceId 1 store
  // nothing.
  if (!FDevice) return FDeviceId != 0;
  return !FDevice->ValidDevice() || FDevice->GetMixerId() != FDeviceId;
}

// The followed device has changed, so the mixer id is derived from it again.
void TMMMixerDevice::DeviceNotify(TObject*, void*) { UpdateDevice(); }

void TMMMixerDevice::SetDevice(TMMCustomAudioDevice* Value) {
  // Checked before anything is closed, so a refused value leaves the component unchanged.
  if (Value && Value->DeviceType() == dtMixer) throw EMMMixerDeviceError("Mixer can't reference mixer");
  if (Value == FDevice) return;
  // Read before Close clears it. Outside loading, the SetActive at the end opens the new mixer
  // again, and raises through Open when the new device has none.
  const bool WasActive = Active();
  Close();
  MoveObserver(FDeviceObserver, FDevice, Value, &TMMCustomAudioDevice::AddObserver,
               &TMMCustomAudioDevice::RemoveObserver);
  FDevice = Value;
  // Asks for the opRemove call in which Notification drops the pointer.
  if (Value) Value->FreeNotification(this);
  UpdateDevice();
  SetActive(WasActive);
}

void TMMMixerDevice::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  // Just the pointer goes; the mixer id found through the device stays in use.
  if (Operation == opRemove && AComponent && AComponent == static_cast<TComponent*>(FDevice)) FDevice = nullptr;
}

void TMMMixerDevice::UpdateDevice() {
  // SetDeviceIdField stores the id without the work of SetDeviceId, which would call back into
  // UpdateDevice.
  if (FDevice) SetDeviceIdField(FDevice->ValidDevice() ? FDevice->GetMixerId() : InvalidId);
  inherited::UpdateDevice();
}

void TMMMixerDevice::DeviceChanged() {
  TMMDeviceChange Change;
  // The lines hear first, so they have looked themselves up again by the time the device's own
  // observers and OnChange run.
  NotifyAll(FLineObservable, &Change);
  inherited::DeviceChanged();
}

void TMMMixerDevice::Open() {
  if (!ValidDevice()) throw EMMMixerDeviceError("Device not valid");
  // CALLBACK_WINDOW sends the change messages to a window, so one has to exist before mixerOpen is
  // called.
  if (!FWindow) FWindow = AllocateHWnd(TWndMethod(this, &TMMMixerDevice::WndProc));
  HMIXER H = nullptr;
  // A failed open does not raise: the window is given back and FOpen stays false. An invalid
  // device, in contrast, has raised above.
  if (mixerOpen(&H, UINT(FDeviceId), reinterpret_cast<DWORD_PTR>(FWindow), 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    DeallocateHWnd(FWindow);
    FWindow = nullptr;
    return;
  }
  FHandle = H;
  inherited::Open();
}

void TMMMixerDevice::Close() {
  if (FHandle) {
    const HMIXER H = FHandle;
    // Cleared before mixerClose, so WndProc no longer takes messages for this handle. The result
    // is checked last: the window is gone and FOpen is false even when the error is raised.
    FHandle = nullptr;
    const MMRESULT R = mixerClose(H);
    if (FWindow) DeallocateHWnd(FWindow);
    FWindow = nullptr;
    inherited::Close();
    MMCheck(R);
    return;
  }
  // Reached when nothing is open, since the setters call Close without asking; it then just resets
  // the state.
  if (FWindow) DeallocateHWnd(FWindow);
  FWindow = nullptr;
  inherited::Close();
}

TMMDeviceId TMMMixerDevice::GetCurrentMixerId() {
  if (!FHandle) return FDeviceId;
  UINT Id = UINT(-1);
  // The open handle is asked which number its mixer has now. A new number is stored before
  // DeviceChanged, because observers query the mixer in turn and come back here through Object;
  // they then find the numbers equal, which ends the recursion. If the call fails, the stored id
  // is used.
  if (mixerGetID(reinterpret_cast<HMIXEROBJ>(FHandle), &Id, MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR &&
      TMMDeviceId(Id) != FDeviceId) {
    SetDeviceIdField(TMMDeviceId(Id));
    DeviceChanged();
  }
  return FDeviceId;
}

int32_t TMMMixerDevice::Destinations() {
  // An invalid device or a failed capability call gives 0 instead of an exception.
  if (!ValidDevice()) return 0;
  MIXERCAPS Caps{};
  if (mixerGetDevCaps(UINT_PTR(GetCurrentMixerId()), &Caps, sizeof Caps) != MMSYSERR_NOERROR) return 0;
  return int32_t(Caps.cDestinations);
}

// Names the mixer by number, not by handle, so queries work on a closed mixer too. It adds to
// Flags, so callers run it in a statement of its own: as an argument of the same call, its order
// against reading Flags would not be fixed.
HMIXEROBJ TMMMixerDevice::Object(DWORD& Flags) {
  Flags |= MIXER_OBJECTF_MIXER;
  return reinterpret_cast<HMIXEROBJ>(uintptr_t(UINT(GetCurrentMixerId())));
}

// Shared end of the four line lookups below: they fill in the search fields, and winmm completes
// the record. The tolerated errors mean that no such line or mixer exists and come back as false;
// other failures raise EMMMCIError.
bool TMMMixerDevice::LineQuery(MIXERLINE& Line, DWORD Flags) {
  Line.cbStruct = sizeof Line;
  HMIXEROBJ O = Object(Flags);
  return MMCheckExcept(mixerGetLineInfo(O, &Line, Flags), {MMSYSERR_NOERROR, MIXERR_INVALLINE, MMSYSERR_NODRIVER,
                                                           MMSYSERR_INVALPARAM}) == MMSYSERR_NOERROR;
}

bool TMMMixerDevice::GetLineInfoById(TMMLineId LineId, MIXERLINE& Line) {
  // Starting from a zeroed record keeps the fields of an earlier lookup out of this query.
  Line = MIXERLINE{};
  Line.dwLineID = DWORD(LineId);
  return LineQuery(Line, MIXER_GETLINEINFOF_LINEID);
}

// winmm returns the first line of the type, so a second one can't be reached this way.
// FindSourceLine walks the sources for that reason.
bool TMMMixerDevice::GetLineInfoByType(TMMComponentType Type, MIXERLINE& Line) {
  Line = MIXERLINE{};
  Line.dwComponentType = ComponentTypeToApi(Type);
  return LineQuery(Line, MIXER_GETLINEINFOF_COMPONENTTYPE);
}

// Both numbers are indexes from 0, not line ids; Source runs up to the destination's connection
// count less one.
bool TMMMixerDevice::GetLineInfoBySource(int32_t Destination, int32_t Source, MIXERLINE& Line) {
  Line = MIXERLINE{};
  Line.dwDestination = DWORD(Destination);
  Line.dwSource = DWORD(Source);
  return LineQuery(Line, MIXER_GETLINEINFOF_SOURCE);
}

bool TMMMixerDevice::GetLineInfoByTarget(TMMCustomAudioDevice* Target, MIXERLINE& Line) {
  Line = MIXERLINE{};
  if (!Target) return false;
  // winmm recognizes a target by type, maker, product, version and name together, so these are
  // rebuilt from the capabilities cached by the target device.
  TMMDeviceCaps* Caps = Target->DeviceCaps();
  Line.Target.dwType = TargetTypeOfDevice(Target->DeviceType());
  Line.Target.wMid = Caps->ManufacturerId();
  Line.Target.wPid = Caps->ProductId();
  Line.Target.vDriverVersion = MakeDriverVersion(Caps->VerMajor(), Caps->VerMinor());
  // MAXPNAMELEN is 32, so at most 31 characters are kept and the copy with its final zero fits the
  // field.
  const std::string Name = Caps->ProductName().substr(0, MAXPNAMELEN - 1);
  std::memcpy(Line.Target.szPname, Name.c_str(), Name.size() + 1);
  return LineQuery(Line, MIXER_GETLINEINFOF_TARGETTYPE);
}

// Asks for a single control, so the array that winmm fills is the caller's one record, and
// cbmxctrl gives the size of one element. A missing control, line or driver gives false.
bool TMMMixerDevice::GetControlById(TMMControlId ControlId, MIXERCONTROL& Control) {
  Control = MIXERCONTROL{};
  MIXERLINECONTROLS Q{};
  Q.cbStruct = sizeof Q;
  Q.dwControlID = DWORD(ControlId);
  Q.cControls = 1;
  Q.cbmxctrl = sizeof Control;
  Q.pamxctrl = &Control;
  DWORD Flags = MIXER_GETLINECONTROLSF_ONEBYID;
  HMIXEROBJ O = Object(Flags);
  return MMCheckExcept(mixerGetLineControls(O, &Q, Flags), {MMSYSERR_NOERROR, MIXERR_INVALCONTROL, MIXERR_INVALLINE,
                                                            MMSYSERR_NODRIVER}) == MMSYSERR_NOERROR;
}

// Needs the line id because the same type can occur on several lines; winmm gives the line's first
// control of that type.
bool TMMMixerDevice::GetControlByType(TMMLineId LineId, TMMControlType Type, MIXERCONTROL& Control) {
  Control = MIXERCONTROL{};
  MIXERLINECONTROLS Q{};
  Q.cbStruct = sizeof Q;
  Q.dwLineID = DWORD(LineId);
  // Shares its storage with dwControlID in the query record, so just one of the two may be set.
  Q.dwControlType = ControlTypeToApi(Type);
  Q.cControls = 1;
  Q.cbmxctrl = sizeof Control;
  Q.pamxctrl = &Control;
  DWORD Flags = MIXER_GETLINECONTROLSF_ONEBYTYPE;
  HMIXEROBJ O = Object(Flags);
  return MMCheckExcept(mixerGetLineControls(O, &Q, Flags), {MMSYSERR_NOERROR, MIXERR_INVALCONTROL, MIXERR_INVALLINE,
                                                            MMSYSERR_NODRIVER}) == MMSYSERR_NOERROR;
}

// Runs the query of GetControlById for its side result: winmm fills in dwLineID with the line that
// owns the control. The control record itself is needed as a buffer but not used.
TMMLineId TMMMixerDevice::GetControlLineId(TMMControlId ControlId) {
  MIXERCONTROL C{};
  MIXERLINECONTROLS Q{};
  Q.cbStruct = sizeof Q;
  Q.dwControlID = DWORD(ControlId);
  Q.cControls = 1;
  Q.cbmxctrl = sizeof C;
  Q.pamxctrl = &C;
  DWORD Flags = MIXER_GETLINECONTROLSF_ONEBYID;
  HMIXEROBJ O = Object(Flags);
  if (mixerGetLineControls(O, &Q, Flags) != MMSYSERR_NOERROR) {
    // Runs while a change message is handled, so a failure is logged and answered with badLineId
    // instead of an exception.
    OutputDebugString(Format("Control %d out of range for device %d", ControlId, FDeviceId).c_str());
    return badLineId;
  }
  return TMMLineId(Q.dwLineID);
}

// Common path of the value calls. Values must hold max(Channels, 1) * max(Items, 1) four-byte
// entries: two channels without items take 2, two channels with three items take 6. With a smaller
// buffer winmm would run past its end.
void TMMMixerDevice::Transfer(TMMControlId ControlId, int32_t Channels, int32_t Items, void* Values, bool Set) {
  MIXERCONTROLDETAILS D{};
  D.cbStruct = sizeof D;
  D.dwControlID = DWORD(ControlId);
  D.cChannels = DWORD(std::max(Channels, 1));
  D.cMultipleItems = DWORD(std::max(Items, 0));
  // The size of one value, not of the array; signed, unsigned and boolean details are one
  // four-byte field each.
  D.cbDetails = sizeof(LONG);
  D.paDetails = Values;
  DWORD Flags = Set ? MIXER_SETCONTROLDETAILSF_VALUE : MIXER_GETCONTROLDETAILSF_VALUE;
  HMIXEROBJ O = Object(Flags);
  MMCheck(Set ? mixerSetControlDetails(O, &D, Flags) : mixerGetControlDetails(O, &D, Flags));
}

void TMMMixerDevice::GetValues(TMMControlId ControlId, int32_t Channels, int32_t Items, int32_t* Values) {
  Transfer(ControlId, Channels, Items, Values, false);
}

void TMMMixerDevice::SetValues(TMMControlId ControlId, int32_t Channels, int32_t Items, const int32_t* Values) {
  // paDetails is not const, so the values travel in a copy. A count of 0 is taken as 1 for its
  // size, matching the layout described at Transfer.
  std::vector<int32_t> Copy(Values, Values + size_t(std::max(Channels, 1)) * size_t(std::max(Items, 1)));
  Transfer(ControlId, Channels, Items, Copy.data(), true);
}

// Published interface: the programs do not call it.
void TMMMixerDevice::GetBooleanValues(TMMControlId ControlId, int32_t Channels, int32_t Items, bool* Values) {
  // A bool does not have the layout of the four-byte field that winmm fills, so the values pass
  // through a buffer. The caller's array needs as many entries as this buffer has.
  std::vector<int32_t> V(size_t(std::max(Channels, 1)) * size_t(std::max(Items, 1)));
  Transfer(ControlId, Channels, Items, V.data(), false);
  for (size_t I = 0; I < V.size(); ++I) Values[I] = V[I] != 0;
}

// Published interface: the programs do not call it.
void TMMMixerDevice::SetBooleanValues(TMMControlId ControlId, int32_t Channels, int32_t Items, const bool* Values) {
  // Takes as many entries from the caller's array as the buffer holds: two channels and four items
  // make 8.
  std::vector<int32_t> V(size_t(std::max(Channels, 1)) * size_t(std::max(Items, 1)));
  for (size_t I = 0; I < V.size(); ++I) V[I] = Values[I] ? 1 : 0;
  Transfer(ControlId, Channels, Items, V.data(), true);
}

void TMMMixerDevice::WndProc(TMessage& Message) {
  try {
    // WParam carries the mixer handle and LParam the line or control id. A message for a handle
    // that is no longer open goes on to DefWindowProc.
    if ((Message.Msg == MM_MIXM_LINE_CHANGE || Message.Msg == MM_MIXM_CONTROL_CHANGE) &&
        reinterpret_cast<HMIXER>(Message.WParam) == FHandle && FHandle) {
      if (Message.Msg == MM_MIXM_LINE_CHANGE)
        LineChanged(TMMLineId(Message.LParam));
      else
        ControlChanged(TMMControlId(Message.LParam));
      return;
    }
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
  } catch (std::exception&) {
    // An exception must not leave a window procedure, so the application reports it here.
    Application->HandleException(this);
  }
}

void TMMMixerDevice::LineChanged(TMMLineId LineId) {
  // The change object lives on the stack: observers may read it during the notice but must not
  // keep it.
  TMMLineChange Change(LineId);
  NotifyAll(FLineObservable, &Change);
  DoLineChange(LineId);
}

void TMMMixerDevice::ControlChanged(TMMControlId ControlId) {
  // The message names just the control. Its line is looked up so that the lines can tell by id
  // whether the notice concerns them.
  const TMMLineId Line = GetControlLineId(ControlId);
  TMMControlChange Change(Line, ControlId);
  NotifyAll(FLineObservable, &Change);
  DoControlChange(Line, ControlId);
}

void TMMMixerDevice::DoLineChange(TMMLineId LineId) {
  if (OnLineChange) OnLineChange(this, LineId);
}

void TMMMixerDevice::DoControlChange(TMMLineId LineId, TMMControlId ControlId) {
  if (OnControlChange) OnControlChange(this, LineId, ControlId);
}

// ---------------------------------------------------------------------------------
// TVIRurerLine

TVIRurerLine::TVIRurerLine(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  // Mixer, target and destination get an observer each, so their notices arrive in separate
  // handlers.
  FLineInfo = new TMMLineInfo;
  FMixerObserver = new TMMObserver;
  FMixerObserver->OnNotify = TMMObserverNotifyEvent(this, &TVIRurerLine::MixerNotify);
  FTargetObserver = new TMMObserver;
  FTargetObserver->OnNotify = TMMObserverNotifyEvent(this, &TVIRurerLine::TargetNotify);
  FDestObserver = new TMMObserver;
  FDestObserver->OnNotify = TMMObserverNotifyEvent(this, &TVIRurerLine::DestNotify);
  FObservable = new TMMObservable;
}

TVIRurerLine::~TVIRurerLine() {
  // The three sources may live on, so they let go of the observers before these are freed below.
  if (FMixer) FMixer->RemoveLineObserver(FMixerObserver);
  if (FTarget) FTarget->RemoveObserver(FTargetObserver);
  if (FDestLine) FDestLine->RemoveObserver(FDestObserver);
  delete FObservable;
  FObservable = nullptr;
  delete FMixerObserver;
  delete FTargetObserver;
  delete FDestObserver;
  delete FLineInfo;
}

void TVIRurerLine::SetMixer(TMMMixerDevice* Value) {
  if (Value == FMixer) return;
  MoveObserver(FMixerObserver, FMixer, Value, &TMMMixerDevice::AddLineObserver, &TMMMixerDevice::RemoveLineObserver);
  FMixer = Value;
  if (Value) Value->FreeNotification(this);
  // FMode stays as it was: a line chosen by type is looked up by type on the new mixer as well.
  UpdateLine();
}

void TVIRurerLine::SetLineId(TMMLineId Value) {
  if (Value == FLineId) return;
  FLineId = Value;
  // From here on the line is looked up by id. The last change to LineId, ComponentType or Target
  // decides the mode.
  FMode = 0;
  UpdateLine();
}

void TVIRurerLine::SetComponentType(TMMComponentType Value) {
  if (Value == FComponentType) return;
  FComponentType = Value;
  FMode = 1;
  UpdateLine();
}

void TVIRurerLine::SetTarget(TMMCustomAudioDevice* Value) {
  if (Value && Value->DeviceType() == dtMixer) throw EMMMixerDeviceError("Can't target to mixer");
  if (Value == FTarget) return;
  MoveObserver(FTargetObserver, FTarget, Value, &TMMCustomAudioDevice::AddObserver,
               &TMMCustomAudioDevice::RemoveObserver);
  FTarget = Value;
  if (Value) Value->FreeNotification(this);
  // Holds for a null Value too: LookUp then finds nothing, and with a valid mixer and no
  // destination line UpdateLine sets badLineId.
  FMode = 2;
  UpdateLine();
}

void TVIRurerLine::SetDestLine(TComponent* Value) {
  // The parameter is a plain component, so its class is checked here; null passes and detaches the
  // line. FMode is left alone, because a destination narrows the search but does not say which
  // line is wanted.
  auto* Line = dynamic_cast<TVIRurerLine*>(Value);
  if (Value && !Line) throw EMMMixerDeviceError("DestLine should be TVIRurerLine");
  if (Line == FDestLine) return;
  MoveObserver(FDestObserver, FDestLine, Line, &TVIRurerLine::AddObserver, &TVIRurerLine::RemoveObserver);
  FDestLine = Line;
  if (Line) Line->FreeNotification(this);
  UpdateLine();
}

void TVIRurerLine::Loaded() {
  inherited::Loaded();
  // UpdateLine returns at once during loading, so until now the setters have just stored their
  // values. This is the first real lookup.
  UpdateLine();
}

void TVIRurerLine::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  // The component is half destroyed: only its pointer is dropped (its observable has
  // already let go of the observer).
  bool Changed = false;
  if (AComponent == static_cast<TComponent*>(FMixer)) FMixer = nullptr, Changed = true;
  if (AComponent == static_cast<TComponent*>(FTarget)) FTarget = nullptr, Changed = true;
  if (AComponent == static_cast<TComponent*>(FDestLine)) FDestLine = nullptr, Changed = true;
  // A line that is itself being destroyed skips the new lookup.
  if (Changed && !ComponentState().Contains(csDestroying)) UpdateLine();
}

// FMixer must not be null here. UpdateLine tests its own mixer first, and before it asks a
// destination line it checks that both lines share that mixer. Mode 0 goes by id, 1 by type and 2
// by target.
bool TVIRurerLine::LookUp(MIXERLINE& Line) {
  switch (FMode) {
    case 0: return FLineId != badLineId && FMixer->GetLineInfoById(FLineId, Line);
    case 1: return FMixer->GetLineInfoByType(FComponentType, Line);
    default: return FTarget && FMixer->GetLineInfoByTarget(FTarget, Line);
  }
}

void TVIRurerLine::UpdateLine() {
  if (Loading()) return;
  // Stays -1 unless a destination line is found; FindSourceLine refuses to search from a line with
  // -1.
  FDestIndex = -1;
  // Without a valid mixer the id and the info are kept, so an id set before the mixer is still
  // there to look up when one arrives.
  if (FMixer && FMixer->ValidDevice()) {
    MIXERLINE Line{};
    bool Found;
    // With a destination set, the search is handed to that line, so the result is limited to what
    // feeds it.
    if (FDestLine)
      Found = FDestLine->Mixer() == FMixer && FDestLine->FindSourceLine(this, Line);
    else
      Found = LookUp(Line);
    if (Found) {
      // The result overwrites both id and type, whichever was searched for, so that the two agree.
      // FMode keeps the choice for the next lookup.
      FLineId = TMMLineId(Line.dwLineID);
      FComponentType = ComponentTypeFromApi(Line.dwComponentType);
      FLineInfo->FFlags = LineFlagsFromApi(Line.fdwLine);
      FLineInfo->FChannels = int32_t(Line.cChannels);
      FLineInfo->FConnections = int32_t(Line.cConnections);
      FLineInfo->FControls = int32_t(Line.cControls);
      FLineInfo->FShortName = FixedText(Line.szShortName, MIXER_SHORT_NAME_CHARS);
      FLineInfo->FName = FixedText(Line.szName, MIXER_LONG_NAME_CHARS);
      // For a destination, dwDestination is its own index; for a source it names the line being
      // fed, hence -1.
      FDestIndex = (Line.fdwLine & MIXERLINE_LINEF_SOURCE) ? -1 : int32_t(Line.dwDestination);
    } else {
      // FComponentType and FTarget stay, so a line chosen by one of them can be found again at a
      // later update.
      FLineId = badLineId;
      FLineInfo->Clear();
    }
  }
  // Sent even when the id is the same as before, because the mixer or the details behind it may
  // have changed.
  LineIdChanged();
}

// Runs on the destination line and looks for Source among the lines that feed it. The destination
// has to be resolved itself first, with a valid mixer, an id and a destination index.
bool TVIRurerLine::FindSourceLine(TVIRurerLine* Source, MIXERLINE& Line) {
  if (Loading() || !MixerValid() || FLineId == badLineId || FDestIndex < 0 || !Source) return false;
  if (!Source->LookUp(Line)) return false;
  if ((Line.fdwLine & MIXERLINE_LINEF_SOURCE) && Line.dwDestination == DWORD(FLineId)) return true;
  // An id names one exact line, so there is no other candidate to try.
  if (Source->FMode == 0) return false;
  // By type or target: this destination's first source that fits.
  for (int32_t I = 0; I < FLineInfo->Connections(); ++I) {
    MIXERLINE S{};
    // An index that gives no line is skipped and the search goes on. With FDestIndex 0 and three
    // connections the queries are (0,0), (0,1) and (0,2).
    if (!FMixer->GetLineInfoBySource(FDestIndex, I, S)) continue;
    if (Source->FMode == 1) {
      if (S.dwComponentType != ComponentTypeToApi(Source->FComponentType)) continue;
    } else {
      if (!Source->FTarget) return false;
      TMMDeviceCaps* Caps = Source->FTarget->DeviceCaps();
      // The same five marks that GetLineInfoByTarget sends. The product name is cut to 31
      // characters as it is there, so a longer name can still match.
      if (S.Target.dwType != TargetTypeOfDevice(Source->FTarget->DeviceType()) ||
          S.Target.wMid != Caps->ManufacturerId() || S.Target.wPid != Caps->ProductId() ||
          S.Target.vDriverVersion != MakeDriverVersion(Caps->VerMajor(), Caps->VerMinor()) ||
          FixedText(S.Target.szPname, MAXPNAMELEN) != Caps->ProductName().substr(0, MAXPNAMELEN - 1))
        continue;
    }
    Line = S;
    return true;
  }
  return false;
}

void TVIRurerLine::MixerNotify(TObject*, void* Data) {
  // The mixer's notices cover its lines as a whole, so line and control changes go on just when
  // the line id matches. A device change leads to a new lookup, since ids belong to one mixer.
  TObject* Change = NoticeObject(Data);
  if (auto* L = dynamic_cast<TMMLineChange*>(Change)) {
    if (L->LineId == FLineId) LineChanged();
  } else if (auto* C = dynamic_cast<TMMControlChange*>(Change)) {
    if (C->LineId == FLineId) ControlChanged(C->ControlId);
  } else if (dynamic_cast<TMMDeviceChange*>(Change)) {
    UpdateLine();
  }
}

// The target's type and capabilities take part in the lookup and may differ now.
void TVIRurerLine::TargetNotify(TObject*, void*) { UpdateLine(); }

void TVIRurerLine::DestNotify(TObject*, void* Data) {
  // The destination's other notices, about values, do not affect which source line fits.
  if (dynamic_cast<TMMLineIdChange*>(NoticeObject(Data))) UpdateLine();
}

void TVIRurerLine::LineChanged() {
  TMMLineChange Change(FLineId);
  NotifyAll(FObservable, &Change);
  this->Change();
}

void TVIRurerLine::LineIdChanged() {
  // Carries no id: receivers read the new state from the line itself. OnChange is not called for
  // this notice.
  TMMLineIdChange Change;
  NotifyAll(FObservable, &Change);
}

void TVIRurerLine::ControlChanged(TMMControlId ControlId) {
  // MixerNotify has compared the ids, so the line's own id is the one that came with the notice.
  TMMControlChange Change(FLineId, ControlId);
  NotifyAll(FObservable, &Change);
  DoControlChange(ControlId);
}

void TVIRurerLine::Change() {
  if (OnChange) OnChange(this);
}

void TVIRurerLine::DoControlChange(TMMControlId ControlId) {
  if (OnControlChange) OnControlChange(this, FLineId, ControlId);
}

// ---------------------------------------------------------------------------------
// TMMCustomMixerControl

TMMCustomMixerControl::TMMCustomMixerControl(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  FControlInfo = new TMMControlInfo;
  FLineObserver = new TMMObserver;
  FLineObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMCustomMixerControl::LineNotify);
  FObservable = new TMMObservable;
}

TMMCustomMixerControl::~TMMCustomMixerControl() {
  // The line may live on, so it lets go of the observer before that is freed.
  if (FAudioLine) FAudioLine->RemoveObserver(FLineObserver);
  delete FObservable;
  FObservable = nullptr;
  delete FLineObserver;
  delete FControlInfo;
}

void TMMCustomMixerControl::SetAudioLine(TVIRurerLine* Value) {
  if (Value == FAudioLine) return;
  MoveObserver(FLineObserver, FAudioLine, Value, &TVIRurerLine::AddObserver, &TVIRurerLine::RemoveObserver);
  FAudioLine = Value;
  if (Value) Value->FreeNotification(this);
  UpdateControl();
}

void TMMCustomMixerControl::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && AComponent == static_cast<TComponent*>(FAudioLine)) {
    FAudioLine = nullptr;
    // With no line left, UpdateControl keeps the id and info and just tells the observers.
    if (!ComponentState().Contains(csDestroying)) UpdateControl();
  }
}

void TMMCustomMixerControl::Loaded() {
  inherited::Loaded();
  UpdateControl();
}

void TMMCustomMixerControl::SetControlId(TMMControlId Value) {
  if (Value == FControlId) return;
  FControlId = Value;
  // As with lines, the last property changed decides the lookup: 0 by id, 1 by type.
  FMode = 0;
  UpdateControl();
}

void TMMCustomMixerControl::SetControlType(TMMControlType Value) {
  if (Value == FControlType) return;
  FControlType = Value;
  FMode = 1;
  UpdateControl();
}

// Null stands for no line as well as for a line whose mixer is not valid, so callers need a single
// test.
TMMMixerDevice* TMMCustomMixerControl::GetMixer() {
  return FAudioLine && FAudioLine->MixerValid() ? FAudioLine->Mixer() : nullptr;
}

void TMMCustomMixerControl::CheckMixer() {
  if (!GetMixer()) throw EMMDeviceError("Mixer required for this operation");
}

// Guards the value calls: raises before winmm is asked when no mixer can be reached or the last
// lookup found no control.
void TMMCustomMixerControl::CheckValid() {
  CheckMixer();
  if (FControlId == badControlId) throw EMMDeviceError("Control not valid");
}

// Published interface: the programs do not call it.
TMMLineId TMMCustomMixerControl::GetLineId() {
  CheckMixer();
  return FAudioLine->LineId();
}

// The three tests build on one another, from LineValid through IsValid to IsEnabled. GetMixer
// comes first because it ensures that FAudioLine is not null for the second half.
bool TMMCustomMixerControl::LineValid() { return GetMixer() && FAudioLine->LineId() != badLineId; }
bool TMMCustomMixerControl::IsValid() { return LineValid() && FControlId != badControlId; }
bool TMMCustomMixerControl::IsEnabled() { return IsValid() && !FControlInfo->Flags().Contains(cfDisabled); }
// Any control found will do here; the typed controls narrow it down.
bool TMMCustomMixerControl::AcceptControl(const MIXERCONTROL&) { return true; }

void TMMCustomMixerControl::UpdateControl() {
  // Without a valid line the stored id is left alone, so it can still be looked up once the line
  // is found.
  if (!Loading() && LineValid()) {
    MIXERCONTROL C{};
    TMMMixerDevice* M = GetMixer();
    // An id is searched on the whole mixer, a type just within the audio line.
    const bool Found =
        FMode == 0 ? M->GetControlById(FControlId, C) : M->GetControlByType(FAudioLine->LineId(), FControlType, C);
    // A control that AcceptControl refuses counts as not found.
    if (Found && AcceptControl(C)) {
      FControlId = TMMControlId(C.dwControlID);
      FControlType = ControlTypeFromApi(C.dwControlType);
      TMMControlInfo& I = *FControlInfo;
      I.FFlags = ControlFlagsFromApi(C.fdwControl);
      I.FMultipleItems = TMMItemIndex(C.cMultipleItems);
      I.FShortName = FixedText(C.szShortName, MIXER_SHORT_NAME_CHARS);
      I.FName = FixedText(C.szName, MIXER_LONG_NAME_CHARS);
      // Bounds is a union and the signed view is read; a range of 0 to 65535 is the same in both
      // views.
      I.FMinValue = C.Bounds.s.lMinimum;
      I.FMaxValue = C.Bounds.s.lMaximum;
      I.FSteps = int32_t(C.Metrics.cSteps);
    } else {
      // FControlType stays, so a control chosen by type can be found again when the line next
      // changes.
      FControlId = badControlId;
      FControlInfo->Clear();
    }
  }
  // Runs during loading too, so the class agrees with the type just set; the notice has to wait
  // until loading is over.
  FControlClass = ControlClassOf(FControlType);
  if (!Loading()) ControlIdChanged();
}

void TMMCustomMixerControl::LineNotify(TObject*, void* Data) {
  TObject* Change = NoticeObject(Data);
  if (auto* C = dynamic_cast<TMMControlChange*>(Change)) {
    // Both ids must match, because the line passes on changes of its other controls too.
    if (FAudioLine && C->LineId == FAudioLine->LineId() && C->ControlId == FControlId) ControlChanged();
  } else if (dynamic_cast<TMMLineIdChange*>(Change)) {
    // The line was looked up again, so the stored control may no longer exist or may have other
    // limits.
    UpdateControl();
  }
}

void TMMCustomMixerControl::ControlChanged() {
  // The test also covers a null FAudioLine, which must not be asked for its id.
  TMMControlChange Change(LineValid() ? FAudioLine->LineId() : badLineId, FControlId);
  NotifyAll(FObservable, &Change);
  this->Change();
}

void TMMCustomMixerControl::ControlIdChanged() {
  TMMControlIdChange Change;
  NotifyAll(FObservable, &Change);
}

void TMMCustomMixerControl::Change() {
  if (OnChange) OnChange(this);
}

int32_t TMMCustomMixerControl::GetChannels() {
  if (!GetMixer()) return 0;
  // A uniform control has one value for the channels together, so it counts as 1 even on a stereo
  // line. Otherwise the number comes from the line, not from the control.
  if (FControlInfo->Flags().Contains(cfUniform)) return 1;
  return FAudioLine->LineInfo()->Channels();
}

int32_t TMMCustomMixerControl::GetItems() { return GetMixer() ? FControlInfo->MultipleItems() : 0; }

int32_t TMMCustomMixerControl::ReadScalar() {
  CheckValid();
  // winmm writes one value per channel, so the buffer spans them all though just the first is
  // returned. On a stereo line that is two entries, and V[0] is the left channel.
  const int32_t Channels = std::max(GetChannels(), 1);
  std::vector<int32_t> V(size_t(Channels), 0);
  GetMixer()->GetValues(FControlId, Channels, 0, V.data());
  return V[0];
}

// Every channel takes the value, so that a volume slider moves both sides.
void TMMCustomMixerControl::WriteScalar(int32_t Value) {
  // On a two-channel line a value of 100 goes out as 100 and 100; a uniform control gets one
  // entry.
  CheckValid();
  const int32_t Channels = std::max(GetChannels(), 1);
  std::vector<int32_t> V(size_t(Channels), Value);
  GetMixer()->SetValues(FControlId, Channels, 0, V.data());
}

// Published interface: the programs do not call it.
bool TMMCustomMixerControl::GetBoolean() { return ReadScalar() != 0; }
// Published interface: the programs do not call it.
void TMMCustomMixerControl::SetBoolean(bool Value) { WriteScalar(Value ? 1 : 0); }
// Published interface: the programs do not call it.
uint32_t TMMCustomMixerControl::GetUnsigned() { return uint32_t(ReadScalar()); }
// Published interface: the programs do not call it.
void TMMCustomMixerControl::SetUnsigned(uint32_t Value) { WriteScalar(int32_t(Value)); }
// Published interface: the programs do not call it.
int32_t TMMCustomMixerControl::GetSigned() { return ReadScalar(); }
// Published interface: the programs do not call it.
void TMMCustomMixerControl::SetSigned(int32_t Value) { WriteScalar(Value); }

// Checks the item and hands back the two counts from which callers size their buffer and compute
// the index.
void TMMCustomMixerControl::PrepareAccess(TMMChannel, TMMItemIndex Item, int32_t& Channels, int32_t& Items) {
  CheckValid();
  Channels = std::max(GetChannels(), 1);
  if (Item == NoItem) {
    // NoItem addresses a control without items; with Items 0 the callers allot one entry per
    // channel.
    Items = 0;
    return;
  }
  // With four items, 0 to 3 pass. Items then becomes the full count, not 1, because the items of a
  // control are transferred together.
  if (Item < 0 || Item > GetItems() - 1) throw EMMMixerControlError("Item index out of range");
  Items = GetItems();
}

// Items outer, channels inner; chBoth means the item's first channel.
int32_t TMMCustomMixerControl::ValueIndex(TMMChannel Channel, TMMItemIndex Item, int32_t Channels) {
  // NoItem is negative and is treated as item 0.
  const int32_t Base = std::max(Item, 0);
  if (Channels <= 1) return Base;
  // With two channels, item 3 sits at 6 for the left and at 7 for the right.
  return Channels * Base + (Channel == chRight ? 1 : 0);
}

int32_t TMMCustomMixerControl::ReadItem(TMMChannel Channel, TMMItemIndex Item) {
  int32_t Channels, Items;
  PrepareAccess(Channel, Item, Channels, Items);
  std::vector<int32_t> V(size_t(Channels) * size_t(std::max(Items, 1)), 0);
  // Reads the complete set even for one value, as the index is computed for that layout.
  GetMixer()->GetValues(FControlId, Channels, Items, V.data());
  return V[size_t(ValueIndex(Channel, Item, Channels))];
}

void TMMCustomMixerControl::WriteItem(TMMChannel Channel, TMMItemIndex Item, int32_t Value) {
  int32_t Channels, Items;
  PrepareAccess(Channel, Item, Channels, Items);
  std::vector<int32_t> V(size_t(Channels) * size_t(std::max(Items, 1)), 0);
  // The set is written back as a whole, so the current values are read first; without this the
  // other items and the other channel would become 0.
  GetMixer()->GetValues(FControlId, Channels, Items, V.data());
  V[size_t(ValueIndex(Channel, Item, Channels))] = Value;
  GetMixer()->SetValues(FControlId, Channels, Items, V.data());
}

int32_t TMMCustomMixerControl::GetSignedItem(TMMChannel Channel, TMMItemIndex Item) { return ReadItem(Channel, Item); }
void TMMCustomMixerControl::SetSignedItem(TMMChannel Channel, TMMItemIndex Item, int32_t Value) {
  WriteItem(Channel, Item, Value);
}
uint32_t TMMCustomMixerControl::GetUnsignedItem(TMMChannel Channel, TMMItemIndex Item) {
  // The cast keeps the bits: -1 reads as 4294967295, and values up to 2147483647 are the same in
  // both forms.
  return uint32_t(ReadItem(Channel, Item));
}
void TMMCustomMixerControl::SetUnsignedItem(TMMChannel Channel, TMMItemIndex Item, uint32_t Value) {
  // A value above 2147483647 travels as a negative number with the same bits.
  WriteItem(Channel, Item, int32_t(Value));
}
// Published interface: the programs do not call it.
bool TMMCustomMixerControl::GetBooleanItem(TMMChannel Channel, TMMItemIndex Item) {
  return ReadItem(Channel, Item) != 0;
}

// Published interface: the programs do not call it.
void TMMCustomMixerControl::SetBooleanItem(TMMChannel Channel, TMMItemIndex Item, bool Value) {
  int32_t Channels, Items;
  PrepareAccess(Channel, Item, Channels, Items);
  std::vector<int32_t> V(size_t(Channels) * size_t(std::max(Items, 1)), 0);
  // Read first because the other channel and, in a multiple-select list, the other items have to
  // keep their state.
  GetMixer()->GetValues(FControlId, Channels, Items, V.data());
  // A single-select list keeps exactly one item chosen.
  if (Items > 0 && IsSingleSelectType(ControlTypeToApi(FControlType)))
    for (int32_t I = 0; I < Items; ++I) V[size_t(ValueIndex(Channel, I, Channels))] = 0;
  // With two channels and three items, chRight on a single-select list has cleared entries 1, 3
  // and 5 above; setting item 2 then writes entry 5. The left channel's entries 0, 2 and 4 go back
  // as they were read.
  V[size_t(ValueIndex(Channel, Item, Channels))] = Value ? 1 : 0;
  GetMixer()->SetValues(FControlId, Channels, Items, V.data());
}
