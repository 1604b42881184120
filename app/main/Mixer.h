#pragma once
// The desk's mixer: the driver selector and the engines with their devices, the decks'
// channel volumes under the cross-fader, the master and monitor outputs, the fade time,
// the recording device's microphone and line-in lines, and monitoring and muting. Its
// faders, buttons and read-outs are the window's, reached by name through the window port.
#include <cstdint>
#include <string>
#include <vector>

#include "WindowPort.h"
#include "controls/MMFadeTimeRec.h"
#include "vcl/Controls.h"

class TComponent;
class TDesk;
class TObject;
class TVIRurerDriver;
class TVIRurerEngine;
class TVIRurerLine;
class TMMMixerDevice;
class TMMMixerControl;

// A deck's channel volume in hundredths of a dB: the cross-fader (decks 0 and 1), the
// deck fader and the title's own volume.
int32_t PlayerVolumeLaw(int32_t Deck, int32_t ManualFade, int32_t DeckVolume, int32_t TitleVolume);
// The fade-volume lamp's glyph (0..7) for a channel volume in hundredths of a dB.
int32_t FadeVolumeGlyph(int32_t Volume);
// A device number limited to 0 .. Count - 1 (0 when there is no device).
int32_t ClampDeviceNumber(int32_t Device, int32_t Count);
// The per-device delay value as the engine takes it: negative, NaN or infinite count as 0.
float DeviceDelayValue(double Stored);
// The right button's resets of a fader: to zero (an enabled one), to its maximum.
void ResetSliderToZero(TObject* Slider);
void ResetSliderToMax(TObject* Slider);

// The window's default cross-fade curve.
inline constexpr TMMFadeTimeRec DefaultFadeTimes{3000, 50, 950, 50, 950};

class TMixer {
 public:
  TMixer(TWindowPort& Window, TDesk& Desk) : FWindow(Window), FDesk(Desk) {}
  TMixer(const TMixer&) = delete;
  TMixer& operator=(const TMixer&) = delete;

  // The driver selector and the engines of the window's table: every engine plays through
  // the one driver with software volume, and stays without a device until the settings
  // open it.
  void BindEngines();
  TVIRurerDriver* AudioDriver = nullptr;
  TVIRurerEngine* PlayerEngine1 = nullptr;
  TVIRurerEngine* PlayerEngine2 = nullptr;
  TVIRurerEngine* RipperEngine = nullptr;
  TVIRurerEngine* SamplerEngine = nullptr;
  TVIRurerEngine* MonitorEngine = nullptr;

  // Output devices.
  void SetDriverID(int32_t Id);
  // The device number is limited to the devices there are and written back.
  bool SetEngineDevice(TVIRurerEngine* Engine, int32_t& Device);
  bool OpenEngineDevice(TVIRurerEngine* Engine, int32_t& Device, bool Report);
  // The stored driver and each engine on its stored device (the numbers written back as
  // opened), the monitor engine first; an engine already open stays as it is.
  void OpenStoredDevices(bool Report);
  void ShowDeviceError(TVIRurerEngine* Engine);
  // The engines reported as failed; the options dialog empties it.
  std::vector<TVIRurerEngine*> FailedDevices;

  // Volumes and the fade time.
  int32_t GetPlayerVolume(int32_t Deck);
  void ApplyPlayerVolume(int32_t Deck);
  void ShowFadeVolume(int32_t Deck);
  void ApplyMasterVolume();
  void ApplyMonitorVolume();
  void SetFadeTime(int32_t Ms);
  // The fades of a deck list's entry (or of the nearest entry above it with fades) on the
  // fade-time control; the default curve when none has them.
  void ShowEntryFades(const std::vector<std::string>& Lines, int32_t ListTag, int32_t Index);
  // An automatic cross-fade is running: the manual cross-fader has no effect.
  bool AutoFadeRunning = false;

  // The published handlers of the faders.
  void SliderPlayerVolumeChange(TObject* Sender);
  void SliderManualFadeChange(TObject* Sender);
  void SliderMasterVolumeChange(TObject* Sender);
  void SliderMonitorVolumeChange(TObject* Sender);
  void SliderMicVolumeChange(TObject* Sender);
  void SliderLineInVolumeChange(TObject* Sender);
  void btnResetMonitorClick(TObject* Sender);
  void SliderFadeTimeChange(TObject* Sender);
  void SliderFadeTimeTrack(TObject* Sender);
  void SliderFadeTimeTrackEnd(TObject* Sender);
  void PitchSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void MixerSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void SampleVolumeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void SliderFadeTimeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

  // The recording device's mixer lines: the microphone and line-in sliders drive the
  // volume controls of the mixer that serves the chosen input device (made owned by
  // Owner, with the recorder bound).
  void MakeMixerLines(TComponent* Owner);
  // Chooses input device Index (0 when out of range) for the input and its mixer lines;
  // without an input device or a mixer both lines stay unbound. Never raises.
  void BindMixerLines(int32_t Index);
  // The input the user chose; until one is chosen, the mix of what player A plays out.
  int32_t RecordInput();
  // A recording device's menu entry: the input opens on it the next time it starts.
  void menRecordingDeviceClick(TObject* Sender);
  TMMMixerDevice* MixerDevice = nullptr;
  TVIRurerLine* MicAudioLine = nullptr;
  TVIRurerLine* LineInAudioLine = nullptr;
  TMMMixerControl* MicVolControl = nullptr;
  TMMMixerControl* LineVolControl = nullptr;

  // Monitoring and muting: Index 0..2 a deck, 3 the sampler; muting also 4 the master
  // outputs and 5 the monitor output.
  void SetMonitorEnabled(bool Enable);
  void SetMonitor(int32_t Index, bool On);
  void SetMuted(int32_t Index, bool On);
  void btnMonitorClick(TObject* Sender);
  void btnMuteClick(TObject* Sender);

 private:
  bool ApplyOutputVolume(TVIRurerEngine* Engine, const std::string& Output);
  TWindowPort& FWindow;
  TDesk& FDesk;
};
