#pragma once
// The main window's sampler as the bank routines see it: nine pads that take a list
// line as the main window's LoadSamplerPad does, the three sliders with their ranges,
// and a record of the engine restarts, editor refreshes and messages.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dialogs/SampleEdit.h"
#include "titles/TitleInfo.h"

namespace banktest {

class TSamplerHostDouble : public TSamplerHost {
 public:
  TSamplerPadInfo Pads[SamplerPadCount];
  std::map<std::string, int32_t> Sliders{
      {"SampleVolume", 0}, {"SampleVolume2", 0}, {"SamplePanning", 0}, {"SamplePitch", 0}};
  std::vector<std::string> Calls;
  int32_t EngineStarts = 0;

  TSamplerPadInfo SamplerPad(int32_t Pad) override { return Pads[Pad]; }
  void ClearSamplerPad(int32_t Pad) override { Pads[Pad] = TSamplerPadInfo{}; }
  bool LoadSamplerPad(int32_t Pad, const std::string& ListLine, bool OpenNow, bool CheckLength) override {
    Calls.push_back("load " + std::to_string(Pad) + (OpenNow ? " now" : "") + (CheckLength ? " check" : ""));
    TAudioFileInfo info;
    ListLineToFileInfo(ListLine, info);
    TSamplerPadInfo& p = Pads[Pad];
    p = TSamplerPadInfo{};
    p.FileName = info.FileName;
    p.Pitch = info.Pitch / 10.0;
    p.Volume = info.Volume;
    p.Panning = info.Panning;
    p.StartPos = info.StartPos;
    p.EndPos = info.EndPos;
    p.FadeIn = info.FadeIn;
    p.FadeOut = info.FadeOut;
    p.Cues = info.CuePoints;
    return true;
  }
  void SetPadLooping(int32_t Pad, bool Value) override { Pads[Pad].Looping = Value; }
  // The sliders' ranges as the main window's: volume 0..327680, panning and pitch
  // -10000..10000 and -1000..1000.
  int32_t SliderPosition(const std::string& Name) override { return Sliders.at(Name); }
  void SetSliderPosition(const std::string& Name, int32_t Position) override {
    const bool volume = Name.starts_with("SampleVolume");
    const int32_t low = volume ? 0 : Name == "SamplePitch" ? -1000 : -10000;
    const int32_t high = volume ? 327680 : Name == "SamplePitch" ? 1000 : 10000;
    Sliders.at(Name) = std::clamp(Position, low, high);
  }
  void StartSamplerEngine() override { ++EngineStarts; }
  void UpdateEditorSlot(int32_t Slot) override { Calls.push_back("slot " + std::to_string(Slot)); }

  // Every pad and slider as text, for comparing two states.
  std::string State() const {
    std::string s;
    for (const auto& [name, value] : Sliders) s += name + "=" + std::to_string(value) + " ";
    for (const TSamplerPadInfo& p : Pads) {
      char pitch[32];
      std::snprintf(pitch, sizeof pitch, "%.1f", p.Pitch);
      s += "\n[" + p.FileName + " loop" + std::to_string(p.Looping) + " pitch" + pitch + " vol" +
           std::to_string(p.Volume) + " pan" + std::to_string(p.Panning) + " " + std::to_string(p.StartPos) + ".." +
           std::to_string(p.EndPos) + " fade" + std::to_string(p.FadeIn) + "/" + std::to_string(p.FadeOut) + " " +
           CuesToText(p.Cues) + "]";
    }
    return s;
  }
};

}  // namespace banktest
