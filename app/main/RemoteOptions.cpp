/*
 * Copies two remote units, three slider rows and eight fader-start channels between global
 * settings and a TRemoteSettings value, which goes out by value so edits touch nothing until they
 * are handed back.
 */
#include "RemoteOptions.h"

#include "HW.h"
#include "remote/FaderStart.h"

namespace {
// The fields the dialog edits, in one place for both directions.
template <class TUnit, class TPage>
void CopyUnitFields(TUnit& To, const TPage& From) {
  To.Active = From.Active;
  To.Port = From.Port;
  To.Levels = From.Levels;
  To.Scroll = From.Scroll;
  To.AdjustSliders = From.AdjustSliders;
  To.FaderStart = From.FaderStart;
  To.FaderStop = From.FaderStop;
  To.PulseStart = From.PulseStart;
  To.Master = From.Master;
}
template <class TTo, class TFrom>
void CopyFaderFields(TTo& To, const TFrom& From) {
  To.Target = From.Target;
  To.Start = From.Start;
  To.Stop = From.Stop;
  To.Pulse = From.Pulse;
}
}  // namespace

TRemoteSettings CurrentRemoteSettings() {
  TRemoteSettings s;
  for (int n = 0; n < 2; ++n) CopyUnitFields(s.Units[n], RemoteUnits[n]);
  s.Sliders[0] = SliderA;
  s.Sliders[1] = SliderB;
  s.Sliders[2] = SliderC;
  for (int c = 0; c < 8; ++c) CopyFaderFields(s.Faders[c], FaderStartChannels[c]);
  return s;
}

void TakeRemoteSettings(const TRemoteSettings& Settings, THWForm* Form) {
  for (int n = 0; n < 2; ++n) CopyUnitFields(RemoteUnits[n], Settings.Units[n]);
  SliderA = Settings.Sliders[0];
  SliderB = Settings.Sliders[1];
  SliderC = Settings.Sliders[2];
  for (int c = 0; c < 8; ++c) CopyFaderFields(FaderStartChannels[c], Settings.Faders[c]);
  // Neither this call nor the one below is passed the settings, so the globals must all be filled
  // first. Without a form the settings are still saved and nothing is applied.
  SaveRemoteSettings();
  if (Form) Form->ApplyRemoteSettings();
}
