#pragma once
// The remote units' settings, the slider rows and the fader-start table as the options
// dialog edits them, over the hardware form's settings.
#include "dialogs/Options.h"

class THWForm;

// The settings as they stand.
TRemoteSettings CurrentRemoteSettings();
// Takes the dialog's settings: they are stored, and the hardware form (when there is one)
// rebinds its sliders and reopens a unit whose state or port changed.
void TakeRemoteSettings(const TRemoteSettings& Settings, THWForm* Form);
