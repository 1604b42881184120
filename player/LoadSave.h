#pragma once
// The player's settings: what it takes from the mixing program's registry key. The player
// only reads them; the mixing program owns and writes them.
#include <cstdint>
#include <string>

struct TPlayerSettings {
  // Of the key itself.
  std::string SelectedSkin = "Rudurerudo";
  int32_t HandleType = 0;
  std::string LastApp = "Software\\Drennic\\Tollimar";
  // Of section "General" of the key LastApp names.
  bool ShowToolTips = true;
  int32_t PitchScale = 2;
  int32_t DriverInterface = 0;
  int32_t DevMonitor = 0;
  int32_t WOSBufferSize = 3;
  int32_t KRNLBufferSize = 2;
  int32_t VisualMode = 1;
  bool ScanVBRFiles = true;
  bool SoftPitch = true;
  bool SoftFades = true;
  bool ReloadCurrent = false;
  bool BlinkBeforeDone = true;
  bool UseNormalization = false;
};
extern TPlayerSettings PlayerSettings;

// The key the player reads first.
inline constexpr const char* PlayerSettingsKey = "Software\\Drennic\\Tollimar";

// "SelectedSkin", "HandleType" and "LastApp" of the key; the skin also becomes the
// process's selected skin. A missing key or value keeps the current value.
void ReadSkinSettings();
// The values of section "General" of the key "LastApp" names, with VisualMode's default
// given by the caller (the window's current mode). "PitchScale" below 1 is read as 1. The
// keys are opened read-only: a missing key is never made.
void ReadGeneralSettings(int32_t CurrentVisualMode);

// The glide time of a pitch change of Delta percent: 500 ms a percent (halves to even),
// at least 1; 1 without "SoftPitch".
int32_t PitchGlideTime(float Delta);
// The gain that brings a title's stored peak level to full scale: the larger of its two
// 16-bit halves; 1.0 without "UseNormalization" or without a peak.
double PeakToNormalizeGain(int32_t Peak);
