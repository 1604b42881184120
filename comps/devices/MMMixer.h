#pragma once
// Components over the mixer interface: the mixer device (a device of type 5 that opens
// the mixer with a hidden window for its change messages), the mixer line (found by id,
// by component type, by the device it serves, or as a source of a destination line) and
// the mixer control (found on a line by id or by type, with its values per channel and
// item). Changes reach observers as change objects; everything runs on the main thread.
#include <cstdint>
#include <string>

#include "MMDevice.h"
#include "core/MMObj.h"
#include "core/MMObsrv.h"
#include "win/Messages.h"

MM_DECLARE_EXCEPTION(EMMMixerDeviceError, EMMDeviceError);
MM_DECLARE_EXCEPTION(EMMMixerServiceError, Exception);
MM_DECLARE_EXCEPTION(EMMMixerControlError, Exception);

using TMMLineId = int32_t;
using TMMControlId = int32_t;
using TMMItemIndex = int32_t;
inline constexpr TMMLineId badLineId = -1;
inline constexpr TMMControlId badControlId = -1;
inline constexpr TMMItemIndex NoItem = -1;

// ---------------------------------------------------------------------------------
// Conversions between the set's enumerations and the mixer interface.

// clang-format off
enum TMMComponentType {
  ctDstDigital, ctDstHeadPhones, ctDstLine, ctDstMonitor, ctDstSpeakers, ctDstTelephone, ctDstUndefined,
  ctDstVoiceIn, ctDstWaveIn, ctSrcAnalog, ctSrcAux, ctSrcCD, ctSrcDigital, ctSrcLine, ctSrcMicrophone,
  ctSrcPCSpeaker, ctSrcSynthesizer, ctSrcTelephone, ctSrcUndefined, ctSrcWaveOut
};
// clang-format on
DWORD ComponentTypeToApi(TMMComponentType Type);
// Raises EMMMixerServiceError "Undefined API component type" for another value.
TMMComponentType ComponentTypeFromApi(DWORD Type);

enum TMMLineFlag { cfActive, cfDisconnected, cfSource };
using TMMLineFlags = TSet<TMMLineFlag>;
TMMLineFlags LineFlagsFromApi(DWORD Flags);
DWORD TargetTypeOfDevice(TMMDeviceType Type);
MMVERSION MakeDriverVersion(uint8_t Major, uint8_t Minor);

// clang-format off
enum TMMControlType {
  ctCustom, ctBass, ctEqualizer, ctFader, ctTreble, ctVolume, ctMixer, ctMultipleSelect, ctMux, ctSingleSelect,
  ctBooleanMeter, ctPeakMeter, ctSignerMeter, ctUnsignedMeter, ctDecibels, ctPercent, ctSigned, ctUnsigned, ctPan,
  ctQSoundPan, ctSlider, ctBoolean, ctButton, ctLoudness, ctMono, ctMute, ctOnOff, ctStereoEnh, ctMicroTime,
  ctMilliTime
};
// clang-format on
enum TMMControlClass { ccCustom, ccFader, ccList, ccMeter, ccNumber, ccSlider, ccSwitch, ccTime };
enum TMMControlFlag { cfDisabled, cfMultiple, cfUniform };
using TMMControlFlags = TSet<TMMControlFlag>;

DWORD ControlTypeToApi(TMMControlType Type);
// Another API type reads as ctCustom.
TMMControlType ControlTypeFromApi(DWORD Type);
// The class part of an API type; raises EMMMixerServiceError "Undefined API control class".
TMMControlClass ControlClassFromApi(DWORD Type);
TMMControlClass ControlClassOf(TMMControlType Type);
TMMControlFlags ControlFlagsFromApi(DWORD Flags);
// A list type whose sub-class is 0.
bool IsSingleSelectType(DWORD Type);

// ---------------------------------------------------------------------------------
// Change objects.

class TMMMixerChange : public TMMObject {
  MM_DECLARE_CLASS(TMMMixerChange, TMMObject)
};

// A line's state changed.
class TMMLineChange : public TMMMixerChange {
  MM_DECLARE_CLASS(TMMLineChange, TMMMixerChange)
 public:
  explicit TMMLineChange(TMMLineId Line = badLineId) : LineId(Line) {}
  TMMLineId LineId;
};

// A control's value changed.
class TMMControlChange : public TMMMixerChange {
  MM_DECLARE_CLASS(TMMControlChange, TMMMixerChange)
 public:
  TMMControlChange(TMMLineId Line = badLineId, TMMControlId Control = badControlId)
      : LineId(Line), ControlId(Control) {}
  TMMLineId LineId;
  TMMControlId ControlId;
};

// A line component now stands for another line (or none).
class TMMLineIdChange : public TMMMixerChange {
  MM_DECLARE_CLASS(TMMLineIdChange, TMMMixerChange)
};

// A control component now stands for another control.
class TMMControlIdChange : public TMMMixerChange {
  MM_DECLARE_CLASS(TMMControlIdChange, TMMMixerChange)
};

// ---------------------------------------------------------------------------------

using TMMLineChangeEvent = TDelegate<void(TObject* Sender, TMMLineId LineId)>;
using TMMControlChangeEvent = TDelegate<void(TObject* Sender, TMMLineId LineId, TMMControlId CtlId)>;

class TMMMixerDevice : public TMMCustomAudioDevice {
  MM_DECLARE_CLASS(TMMMixerDevice, TMMCustomAudioDevice)
 public:
  explicit TMMMixerDevice(TComponent* AOwner);
  ~TMMMixerDevice() override;

  void Open() override;
  void Close() override;

  // A device whose mixer this one follows; a mixer cannot follow a mixer.
  TMMCustomAudioDevice* Device() const { return FDevice; }
  void SetDevice(TMMCustomAudioDevice* Value);
  int32_t Destinations();
  HMIXER Handle() const { return FHandle; }

  // DeviceId while closed; while open the handle's current number, followed (without
  // reopening) when the mixer has been renumbered.
  TMMDeviceId GetCurrentMixerId();

  // Line queries: false for an invalid line, no driver or an invalid parameter.
  bool GetLineInfoById(TMMLineId LineId, MIXERLINE& Line);
  bool GetLineInfoByType(TMMComponentType Type, MIXERLINE& Line);
  bool GetLineInfoBySource(int32_t Destination, int32_t Source, MIXERLINE& Line);
  bool GetLineInfoByTarget(TMMCustomAudioDevice* Target, MIXERLINE& Line);
  // Control queries: false for an invalid control or line or no driver.
  bool GetControlById(TMMControlId ControlId, MIXERCONTROL& Control);
  bool GetControlByType(TMMLineId LineId, TMMControlType Type, MIXERCONTROL& Control);
  // The line of a control, -1 (with a debugger message) when out of range.
  TMMLineId GetControlLineId(TMMControlId ControlId);
  // Channels x items 4-byte values (counts below 1 count as 1); failures raise.
  void GetValues(TMMControlId ControlId, int32_t Channels, int32_t Items, int32_t* Values);
  void SetValues(TMMControlId ControlId, int32_t Channels, int32_t Items, const int32_t* Values);
  void GetBooleanValues(TMMControlId ControlId, int32_t Channels, int32_t Items, bool* Values);
  void SetBooleanValues(TMMControlId ControlId, int32_t Channels, int32_t Items, const bool* Values);

  void AddLineObserver(TMMObserver* Observer) { FLineObservable->AddObserver(Observer); }
  void RemoveLineObserver(TMMObserver* Observer) {
    if (FLineObservable) FLineObservable->RemoveObserver(Observer);
  }

  TMMLineChangeEvent OnLineChange;
  TMMControlChangeEvent OnControlChange;

 protected:
  void UpdateDevice() override;
  void DeviceChanged() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void LineChanged(TMMLineId LineId);
  virtual void ControlChanged(TMMControlId ControlId);
  virtual void DoLineChange(TMMLineId LineId);
  virtual void DoControlChange(TMMLineId LineId, TMMControlId ControlId);

 public:
  bool StoredDeviceId();

 private:
  void WndProc(TMessage& Message);
  void DeviceNotify(TObject* Sender, void* Data);
  HMIXEROBJ Object(DWORD& Flags);
  bool LineQuery(MIXERLINE& Line, DWORD Flags);
  void Transfer(TMMControlId ControlId, int32_t Channels, int32_t Items, void* Values, bool Set);

  HMIXER FHandle = nullptr;
  HWND FWindow = nullptr;
  TMMCustomAudioDevice* FDevice = nullptr;
  TMMObserver* FDeviceObserver = nullptr;
  TMMObservable* FLineObservable = nullptr;
};

class TMMLineInfo : public TPersistent {
  MM_DECLARE_CLASS(TMMLineInfo, TPersistent)
 public:
  TMMLineFlags Flags() const { return FFlags; }
  int32_t Channels() const { return FChannels; }
  int32_t Connections() const { return FConnections; }
  int32_t Controls() const { return FControls; }
  std::string ShortName() const { return FShortName; }
  std::string Name() const { return FName; }
  int32_t FlagBits() const { return int32_t(FFlags.Bits()); }
  void Clear() {
    FFlags = {};
    FChannels = FConnections = FControls = 0;
    FShortName.clear();
    FName.clear();
  }

 private:
  friend class TVIRurerLine;
  TMMLineFlags FFlags;
  int32_t FChannels = 0;
  int32_t FConnections = 0;
  int32_t FControls = 0;
  std::string FShortName;
  std::string FName;
};

class TVIRurerLine : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TVIRurerLine, TMMNonVisualComponent)
 public:
  explicit TVIRurerLine(TComponent* AOwner);
  ~TVIRurerLine() override;

  TMMMixerDevice* Mixer() const { return FMixer; }
  void SetMixer(TMMMixerDevice* Value);
  TMMLineId LineId() const { return FLineId; }
  void SetLineId(TMMLineId Value);
  TMMComponentType ComponentType() const { return FComponentType; }
  void SetComponentType(TMMComponentType Value);
  TMMCustomAudioDevice* Target() const { return FTarget; }
  void SetTarget(TMMCustomAudioDevice* Value);
  TComponent* DestLine() const { return FDestLine; }
  void SetDestLine(TComponent* Value);
  TMMLineInfo* LineInfo() const { return FLineInfo; }
  // 0 by LineId, 1 by ComponentType, 2 by Target.
  int32_t SelectionMode() const { return FMode; }
  // The destination index of the line; -1 for a source line.
  int32_t DestIndex() const { return FDestIndex; }
  bool MixerValid() const { return FMixer && FMixer->ValidDevice(); }
  // What a form stores: the value that decides the selection.
  bool StoredLineId() const { return FMode == 0 && FLineId != badLineId; }
  bool StoredComponentType() const { return FMode == 1 && FComponentType != ctDstDigital; }
  bool StoredTarget() const { return FMode == 2 && FTarget; }

  // On a destination line: whether Source is one of its sources; Line then describes it.
  bool FindSourceLine(TVIRurerLine* Source, MIXERLINE& Line);
  void UpdateLine();

  void AddObserver(TMMObserver* Observer) { FObservable->AddObserver(Observer); }
  void RemoveObserver(TMMObserver* Observer) {
    if (FObservable) FObservable->RemoveObserver(Observer);
  }

  TNotifyEvent OnChange;
  TMMControlChangeEvent OnControlChange;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void LineChanged();
  virtual void LineIdChanged();
  virtual void ControlChanged(TMMControlId ControlId);
  virtual void Change();
  virtual void DoControlChange(TMMControlId ControlId);

 private:
  bool Loading() const { return ComponentState().Contains(csLoading); }
  bool LookUp(MIXERLINE& Line);
  void MixerNotify(TObject* Sender, void* Data);
  void TargetNotify(TObject* Sender, void* Data);
  void DestNotify(TObject* Sender, void* Data);

  TMMLineId FLineId = badLineId;
  int32_t FDestIndex = -1;
  TVIRurerLine* FDestLine = nullptr;
  TMMObserver* FDestObserver = nullptr;
  TMMLineInfo* FLineInfo = nullptr;
  TMMComponentType FComponentType = ctDstDigital;
  TMMMixerDevice* FMixer = nullptr;
  TMMObserver* FMixerObserver = nullptr;
  int32_t FMode = 0;
  TMMCustomAudioDevice* FTarget = nullptr;
  TMMObserver* FTargetObserver = nullptr;
  TMMObservable* FObservable = nullptr;
};

// ---------------------------------------------------------------------------------

class TMMControlInfo : public TPersistent {
  MM_DECLARE_CLASS(TMMControlInfo, TPersistent)
 public:
  TMMControlFlags Flags() const { return FFlags; }
  int32_t FlagBits() const { return int32_t(FFlags.Bits()); }
  TMMItemIndex MultipleItems() const { return FMultipleItems; }
  std::string ShortName() const { return FShortName; }
  std::string Name() const { return FName; }
  int32_t MinValue() const { return FMinValue; }
  int32_t MaxValue() const { return FMaxValue; }
  int32_t Steps() const { return FSteps; }
  void Clear() {
    FFlags = {};
    FMultipleItems = FMinValue = FMaxValue = FSteps = 0;
    FShortName.clear();
    FName.clear();
  }

 private:
  friend class TMMCustomMixerControl;
  TMMControlFlags FFlags;
  TMMItemIndex FMultipleItems = 0;
  std::string FShortName;
  std::string FName;
  int32_t FMinValue = 0;
  int32_t FMaxValue = 0;
  int32_t FSteps = 0;
};

class TMMCustomMixerControl : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMCustomMixerControl, TMMNonVisualComponent)
 public:
  explicit TMMCustomMixerControl(TComponent* AOwner);
  ~TMMCustomMixerControl() override;

  TVIRurerLine* AudioLine() const { return FAudioLine; }
  void SetAudioLine(TVIRurerLine* Value);
  TMMControlId ControlId() const { return FControlId; }
  void SetControlId(TMMControlId Value);
  TMMControlType ControlType() const { return FControlType; }
  void SetControlType(TMMControlType Value);
  TMMControlClass ControlClass() const { return FControlClass; }
  TMMControlInfo* ControlInfo() const { return FControlInfo; }
  int32_t SelectionMode() const { return FMode; }
  bool StoredControlId() const { return FMode == 0 && FControlId != badControlId; }
  bool StoredControlType() const { return FMode == 1 && FControlType != ctCustom; }

  // The line's mixer when it is valid, else nil.
  TMMMixerDevice* GetMixer();
  TMMLineId GetLineId();
  bool LineValid();
  virtual bool IsValid();
  bool IsEnabled();

  void AddObserver(TMMObserver* Observer) { FObservable->AddObserver(Observer); }
  void RemoveObserver(TMMObserver* Observer) {
    if (FObservable) FObservable->RemoveObserver(Observer);
  }

  virtual void UpdateControl();
  virtual bool GetBoolean();
  virtual void SetBoolean(bool Value);
  virtual uint32_t GetUnsigned();
  virtual void SetUnsigned(uint32_t Value);
  virtual int32_t GetSigned();
  virtual void SetSigned(int32_t Value);
  virtual int32_t GetChannels();
  virtual int32_t GetItems();
  virtual int32_t GetSignedItem(TMMChannel Channel, TMMItemIndex Item);
  virtual void SetSignedItem(TMMChannel Channel, TMMItemIndex Item, int32_t Value);
  virtual uint32_t GetUnsignedItem(TMMChannel Channel, TMMItemIndex Item);
  virtual void SetUnsignedItem(TMMChannel Channel, TMMItemIndex Item, uint32_t Value);
  virtual bool GetBooleanItem(TMMChannel Channel, TMMItemIndex Item);
  virtual void SetBooleanItem(TMMChannel Channel, TMMItemIndex Item, bool Value);

  TNotifyEvent OnChange;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void ControlChanged();
  virtual void ControlIdChanged();
  virtual bool AcceptControl(const MIXERCONTROL& Control);
  virtual void Change();

 private:
  bool Loading() const { return ComponentState().Contains(csLoading); }
  void CheckMixer();
  void CheckValid();
  // The counts of an item access; raises for an item out of range.
  void PrepareAccess(TMMChannel Channel, TMMItemIndex Item, int32_t& Channels, int32_t& Items);
  int32_t ValueIndex(TMMChannel Channel, TMMItemIndex Item, int32_t Channels);
  int32_t ReadItem(TMMChannel Channel, TMMItemIndex Item);
  void WriteItem(TMMChannel Channel, TMMItemIndex Item, int32_t Value);
  int32_t ReadScalar();
  void WriteScalar(int32_t Value);
  void LineNotify(TObject* Sender, void* Data);

  TVIRurerLine* FAudioLine = nullptr;
  TMMControlId FControlId = badControlId;
  TMMControlType FControlType = ctCustom;
  TMMControlClass FControlClass = ccCustom;
  int32_t FMode = 0;
  TMMObserver* FLineObserver = nullptr;
  TMMObservable* FObservable = nullptr;
  TMMControlInfo* FControlInfo = nullptr;
};

class TMMMixerControl : public TMMCustomMixerControl {
  MM_DECLARE_CLASS(TMMMixerControl, TMMCustomMixerControl)
 public:
  explicit TMMMixerControl(TComponent* AOwner) : TMMCustomMixerControl(AOwner) {}
};
