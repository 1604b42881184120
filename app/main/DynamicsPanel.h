#pragma once
// The desk's dynamics panel: players A's and B's gain controls set alike from eight
// sliders and five presets, the second taking the first's gain curve; and its tables: the
// time steps of the attack and release sliders, the five presets, and which spots a gain
// bar lights.
#include <cstdint>
#include <string>
#include <vector>

#include "WindowPort.h"
#include "displays/MMLevel.h"
#include "dsp/MMAGC.h"
#include "vcl/Controls.h"

class TDesk;
class TMMBitmapLabel;
class TMMBitmapSlider;

inline constexpr int32_t AGCTimeCount = 59;
inline constexpr int32_t AGCPresetCount = 5;
// ms by slider index 0..58.
int32_t AGCTimeAt(int32_t Index);
// The index of a time in the table; -1 when the table lacks it.
int32_t AGCTimeIndex(int32_t Ms);

// The spots a bar lights, counted from its first spot: Centred a marker of
// 2 x HalfWidth + 1 spots ending at the level, else the level's spots from the first.
std::vector<int32_t> AGCBarSpots(bool Centred, int32_t Spots, int32_t NumSpots, int32_t HalfWidth);

class TDynamicsPanel {
 public:
  TDynamicsPanel(TWindowPort& Window, TDesk& Desk) : FWindow(Window), FDesk(Desk) {}
  TDynamicsPanel(const TDynamicsPanel&) = delete;
  TDynamicsPanel& operator=(const TDynamicsPanel&) = delete;

  // The gain controls on the channels of players A and B and the panel's controls bound;
  // the gain and limiter bars are drawn by DrawBar.
  void Bind(const TMMLevelDrawBar& DrawBar);
  TMMAGC* AGCs[2] = {};
  int32_t AGCPreset = -1;
  // The sliders and labels show the first gain control's values.
  void ShowAGCSettings();
  void SetAGCPreset(int32_t Preset);
  void ShowAGCPreset(int32_t Preset);
  // The gain control's switch and its lamp.
  void SetAGCEnabled(bool V);

  // The panel's handlers.
  void AGCLevelSliderChange(TObject* Sender);
  void AGCTimeSliderChange(TObject* Sender);
  void AGCSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnAGCPresetClick(TObject* Sender);
  void btnAGCEnableClick(TObject* Sender);

 private:
  void ShareAGCGainTable();
  TMMBitmapSlider* SliderOf(const std::string& Name);
  TMMBitmapLabel* LabelOf(const std::string& Name);
  TWindowPort& FWindow;
  TDesk& FDesk;
};
