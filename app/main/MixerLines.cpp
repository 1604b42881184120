// The recording device's mixer lines: the microphone and line-in volume sliders of the
// mixer panel bound to the volume controls of the mixer that serves the input device.
#include <cstdint>

#include "Desk.h"
#include "Mixer.h"
#include "controls/BmpMixSlider.h"
#include "devices/MMMixer.h"
#include "devices/MMWavIn.h"
#include "engine/MMEngine.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"
#include "winmm/MMDevices.h"
#include "winmm/Mixer.h"

namespace {

TMMBitmapMixerSlider* MixerLineSlider(TWindowPort& Window, const char* Name) {
  return dynamic_cast<TMMBitmapMixerSlider*>(Window.MainComponent(Name));
}

void SliderToMinimum(TMMBitmapMixerSlider* Slider) {
  if (Slider) Slider->SetPosition(Slider->MinValue());
}

void UnbindLine(TVIRurerLine* Line) {
  Line->SetComponentType(ctSrcUndefined);
  Line->SetLineId(badLineId);
}

}  // namespace

void TMixer::MakeMixerLines(TComponent* Owner) {
  MixerDevice = new TMMMixerDevice(Owner);
  MixerDevice->SetName("MixerDevice");
  MixerDevice->SetDeviceId(InvalidId);
  auto MakeLine = [this, Owner](const char* LineName, const char* ControlName, const char* SliderName,
                                TVIRurerLine*& Line, TMMMixerControl*& Control) {
    Line = new TVIRurerLine(Owner);
    Line->SetName(LineName);
    Line->SetMixer(MixerDevice);
    UnbindLine(Line);
    Control = new TMMMixerControl(Owner);
    Control->SetName(ControlName);
    Control->SetAudioLine(Line);
    Control->SetControlType(ctVolume);
    if (TMMBitmapMixerSlider* S = MixerLineSlider(FWindow, SliderName)) S->SetControl(Control);
  };
  MakeLine("MicAudioLine", "MicVolControl", "MicVolume", MicAudioLine, MicVolControl);
  MakeLine("LineInAudioLine", "LineVolControl", "LineInVolume", LineInAudioLine, LineVolControl);
}

void TMixer::BindMixerLines(int32_t Index) {
  if (!MixerDevice) return;
  TMMBitmapMixerSlider* MicSlider = MixerLineSlider(FWindow, "MicVolume");
  TMMBitmapMixerSlider* LineSlider = MixerLineSlider(FWindow, "LineInVolume");
  try {
    TStrings* Devices = WaveInDevices();
    if (!Devices || Devices->Count() == 0) {
      UnbindLine(LineInAudioLine);
      UnbindLine(MicAudioLine);
    } else {
      if (Index < 0 || Index >= Devices->Count()) Index = 0;
      const auto Id = TMMDeviceId(reinterpret_cast<intptr_t>(Devices->Objects(Index)));
      // A take being recorded ends as the Stop button ends it (offered for saving)
      // rather than dropped with the closed input.
      if (FDesk.Recorder->RecordingOn) FDesk.Recorder->StopRecording();
      FDesk.Recorder->CloseInput();
      FDesk.Recorder->WaveIn->SetDeviceID(Id);
      if (auto* Menu = dynamic_cast<TMenuItem*>(FWindow.MainComponent("menRecordingDevice")))
        for (int32_t K = 0; K < Menu->Count(); ++K) Menu->Items(K)->SetChecked(K == Index);
      UINT MixerId = UINT(-1);
      if (MixerDevice->DeviceCount() == 0 ||
          mixerGetID(reinterpret_cast<HMIXEROBJ>(uintptr_t(Id)), &MixerId, MIXER_OBJECTF_WAVEIN) != MMSYSERR_NOERROR) {
        UnbindLine(LineInAudioLine);
        UnbindLine(MicAudioLine);
      } else {
        MixerDevice->SetActive(false);
        MixerDevice->SetDeviceId(InvalidId);
        UnbindLine(LineInAudioLine);
        UnbindLine(MicAudioLine);
        SliderToMinimum(LineSlider);
        SliderToMinimum(MicSlider);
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
  if (LineInAudioLine->LineId() == badLineId) SliderToMinimum(LineSlider);
  if (MicAudioLine->LineId() == badLineId) SliderToMinimum(MicSlider);
}

// The input opens on the chosen device the next time it starts; the mixer sliders take
// that device's lines at once.
void TMixer::menRecordingDeviceClick(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return;
  AppSettings.RecordDevice = int32_t(C->Tag());
  BindMixerLines(AppSettings.RecordDevice);
}

// The input the user chose; until one is chosen, the mix of what player A plays out where
// the sound layer offers it: a take of silence is never what a fresh setup means.
int32_t TMixer::RecordInput() {
  if (AppSettings.RecordDevice >= 0) return AppSettings.RecordDevice;
  const std::string Output = PlayerEngine1 ? PlayerEngine1->ProductName() : std::string();
  if (Output.empty()) return 0;
  // The inputs as the input will open them, not as the menu listed them.
  const UINT Count = waveInGetNumDevs();
  for (UINT K = 0; K < Count; ++K) {
    std::string Name;
    if (GetWaveInDeviceName(TMMDeviceId(K), Name) && Name == "Mix " + Output) return int32_t(K);
  }
  return 0;
}
