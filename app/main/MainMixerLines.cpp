// The recording device's mixer lines: the microphone and line-in volume sliders of the
// mixer panel bound to the volume controls of the mixer that serves the input device.
#include <cstdint>

#include "Main.h"
#include "controls/BmpMixSlider.h"
#include "devices/MMMixer.h"
#include "devices/MMWavIn.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"
#include "winmm/Mixer.h"

namespace {

// Gives null when the layout has no such slider or the name belongs to another type of control, so
// callers have to test it.
TMMBitmapMixerSlider* MixerLineSlider(TMainForm* Form, const char* Name) {
  return dynamic_cast<TMMBitmapMixerSlider*>(Form->FindComponent(Name));
}

void SliderToMinimum(TMMBitmapMixerSlider* Slider) {
  if (Slider) Slider->SetPosition(Slider->MinValue());
}

// Unbound means both an undefined component type and badLineId; BindMixerLines tests the id to see
// whether a line was found.
void UnbindLine(TVIRurerLine* Line) {
  Line->SetComponentType(ctSrcUndefined);
  Line->SetLineId(badLineId);
}

}  // namespace

// Creates the device and both lines unbound. It has to run before BindMixerLines, which does
// nothing without MixerDevice and uses both lines unchecked.
void TMainForm::MakeMixerLines() {
  MixerDevice = new TMMMixerDevice(this);
  MixerDevice->SetName("MixerDevice");
  MixerDevice->SetDeviceId(InvalidId);
  // Each call builds one chain from device to line to volume control to slider, and stores the
  // line and control in the members passed by reference.
  auto MakeLine = [this](const char* LineName, const char* ControlName, const char* SliderName, TVIRurerLine*& Line,
                         TMMMixerControl*& Control) {
    Line = new TVIRurerLine(this);
    Line->SetName(LineName);
    Line->SetMixer(MixerDevice);
    UnbindLine(Line);
    Control = new TMMMixerControl(this);
    Control->SetName(ControlName);
    Control->SetAudioLine(Line);
    Control->SetControlType(ctVolume);
    if (TMMBitmapMixerSlider* S = MixerLineSlider(this, SliderName)) S->SetControl(Control);
  };
  MakeLine("MicAudioLine", "MicVolControl", "MicVolume", MicAudioLine, MicVolControl);
  MakeLine("LineInAudioLine", "LineVolControl", "LineInVolume", LineInAudioLine, LineVolControl);
}

void TMainForm::BindMixerLines(int32_t Index) {
  if (!MixerDevice) return;
  TMMBitmapMixerSlider* MicSlider = MixerLineSlider(this, "MicVolume");
  TMMBitmapMixerSlider* LineSlider = MixerLineSlider(this, "LineInVolume");
  try {
    TStrings* Devices = WaveInDevices();
    if (!Devices || Devices->Count() == 0) {
      UnbindLine(LineInAudioLine);
      UnbindLine(MicAudioLine);
    } else {
      if (Index < 0 || Index >= Devices->Count()) Index = 0;
      // The list's object slot carries the device's number cast to a pointer; it points to nothing
      // and must not be followed.
      const auto Id = TMMDeviceId(reinterpret_cast<intptr_t>(Devices->Objects(Index)));
      // A take being recorded ends as the Stop button ends it (offered for saving)
      // rather than dropped with the closed input.
      if (Desk->Recorder->RecordingOn) Desk->Recorder->StopRecording();
      // The input is closed before its device number changes.
      Desk->Recorder->CloseInput();
      Desk->Recorder->WaveIn->SetDeviceID(Id);
      if (auto* Menu = dynamic_cast<TMenuItem*>(FindComponent("menRecordingDevice")))
        for (int32_t K = 0; K < Menu->Count(); ++K) Menu->Items(K)->SetChecked(K == Index);
      UINT MixerId = UINT(-1);
      // With MIXER_OBJECTF_WAVEIN the first argument is a wave input's number in place of a
      // handle, and the call returns the mixer serving that input.
      if (MixerDevice->DeviceCount() == 0 ||
          mixerGetID(reinterpret_cast<HMIXEROBJ>(uintptr_t(Id)), &MixerId, MIXER_OBJECTF_WAVEIN) != MMSYSERR_NOERROR) {
        UnbindLine(LineInAudioLine);
        UnbindLine(MicAudioLine);
      } else {
        // The old mixer is let go and both lines are unbound before the sliders drop to their
        // minimum and the new mixer's number is set.
        MixerDevice->SetActive(false);
        MixerDevice->SetDeviceId(InvalidId);
        UnbindLine(LineInAudioLine);
        UnbindLine(MicAudioLine);
        SliderToMinimum(LineSlider);
        SliderToMinimum(MicSlider);
        // Each type below is tried only while its line still has badLineId, so a line input that
        // was found is not replaced by the auxiliary one.
        MixerDevice->SetDeviceId(TMMDeviceId(MixerId));
        // A card without a line input may call it auxiliary.
        if (LineInAudioLine->LineId() == badLineId) LineInAudioLine->SetComponentType(ctSrcLine);
        if (LineInAudioLine->LineId() == badLineId) LineInAudioLine->SetComponentType(ctSrcAux);
        if (MicAudioLine->LineId() == badLineId) MicAudioLine->SetComponentType(ctSrcMicrophone);
        MixerDevice->SetActive(true);
      }
    }
  } catch (std::exception&) {
  }
  // This also runs after a caught exception or with no input device, so a slider whose line was
  // not found rests at its minimum.
  if (LineInAudioLine->LineId() == badLineId) SliderToMinimum(LineSlider);
  if (MicAudioLine->LineId() == badLineId) SliderToMinimum(MicSlider);
}
