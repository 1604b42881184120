#pragma once
// Sample bank files (".smp"): the nine sampler pads and the three sampler sliders in the
// INI section "SAMPLER". Slot n (1..9) holds pad n-1 under the keys "File" n, "Title" n,
// "Loop" n, "Volume" n, "Panning" n, "Pitch" n, "StartPos" n, "EndPos" n, "FadeIn" n,
// "FadeOut" n and "CuePoints" n, after the header "TollimarSMP", "Version", "Volume",
// "Panning" and "Pitch".
//
// The routines act on the main window's pads through TSamplerHost; the main window
// implements it, tests stand a double in for it.
#include <cstdint>
#include <functional>
#include <string>

#include "remote/MainServices.h"
#include "titles/TitleInfo.h"

inline constexpr const char* SampleBankSection = "SAMPLER";
inline constexpr const char* SampleBankSignature = "TollimarSMP";
inline constexpr int32_t SampleBankVersion = 10;
inline constexpr int32_t SamplerPadCount = 9;

// What a pad holds, as its channel and record give it.
struct TSamplerPadInfo {
  std::string FileName;  // "" for an empty pad
  bool Looping = false;
  double Pitch = 0;      // percent
  int32_t StartPos = 0;  // ms
  int32_t EndPos = -1;   // ms, -1 = to the end of the file
  int32_t FadeIn = 0;    // ms
  int32_t FadeOut = 0;   // ms
  int32_t Volume = UnityVolume;
  int32_t Panning = 0;
  TCueBlock Cues;
};

// What the bank routines use of the main window.
class TSamplerHost {
 public:
  virtual ~TSamplerHost() = default;
  virtual TSamplerPadInfo SamplerPad(int32_t Pad) = 0;
  virtual void ClearSamplerPad(int32_t Pad) = 0;
  virtual bool LoadSamplerPad(int32_t Pad, const std::string& ListLine, bool OpenNow, bool CheckLength) = 0;
  virtual void SetPadLooping(int32_t Pad, bool Value) = 0;
  // "SampleVolume", "SampleVolume2", "SamplePanning" and "SamplePitch".
  virtual int32_t SliderPosition(const std::string& Name) = 0;
  virtual void SetSliderPosition(const std::string& Name, int32_t Position) = 0;
  virtual void StartSamplerEngine() = 0;
  // Refreshes the sample editor's row of a slot (1..9) when the editor is open.
  virtual void UpdateEditorSlot(int32_t Slot) = 0;
};

// The bank routines over one host; the command server reaches them as SampleBank.
class TSampleBankFile : public TSampleBank {
 public:
  explicit TSampleBankFile(TSamplerHost* Host);

  // Loads a bank into the pads and sliders. False for an empty name, a missing,
  // unreadable or damaged file, or a file of another kind (a wrong signature with a
  // version of 1 or more): the pads and sliders then stay as they were. Slots whose
  // sample cannot be loaded stay empty and are reported with text 10.
  bool LoadSampleBank(const std::string& FileName) override;
  // Writes the pads and sliders into the file's "SAMPLER" section, keeping every key it
  // does not write; the file is written whole at once, so a failure (false) leaves the
  // old file as it was.
  bool SaveSampleBank(const std::string& FileName) override;
  void ClearSampleBank() override;

  // How text 10 reaches the user: ShowTimedMessage until confirmed, unless replaced.
  std::function<void(const std::string& Text)> ShowMessage;

 private:
  TSamplerHost* FHost;
};
