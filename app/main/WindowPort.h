#pragma once
// What every room of the desk asks of the main window: its controls by name, the second
// tags of the component table, the lamps, the level labels, the switch buttons, the
// handler counter and the window's own messages and hints. The main window implements it once; tests stand a small
// double in.
#include <cstdint>
#include <string>

class TComponent;
class TMMBitmapButton;
class TMMBitmapLabel;
class TMMBitmapListImage;
class TVIRurerEngine;

class TWindowPort {
 public:
  virtual ~TWindowPort() = default;
  // A component of the window by name; nil when there is none.
  virtual TComponent* MainComponent(const std::string& Name) = 0;
  // The second tag of a component of the table (0 for others); a switch button's state.
  virtual int32_t Tag2(TComponent* Component) const = 0;
  virtual void SetTag2(TComponent* Component, int32_t Value) = 0;
  // A named slider's position; nothing without such a slider.
  virtual int32_t SliderPosition(const std::string& Name) = 0;
  virtual void SetSliderPosition(const std::string& Name, int32_t Position) = 0;
  // A lamp image's glyph, mirrored to the remote lamp numbered by the image's second tag.
  virtual void SetLampGlyph(TMMBitmapListImage* Image, int32_t Glyph, bool Blink, bool ToRemote) = 0;
  // A level in dB on a pair of bitmap labels, as the mixer shows it.
  virtual void ShowDBLabels(TMMBitmapLabel* IntLabel, TMMBitmapLabel* FracLabel, float DB) = 0;
  // A switch button's state (its second tag) set or flipped, shown at once.
  virtual void SetSwitch(TMMBitmapButton* Button, bool On) = 0;
  virtual void ToggleState(TMMBitmapButton* Button) = 0;
  // The window's handler counter: 1 when no other handler runs.
  virtual int32_t EnterHandler() = 0;
  virtual void LeaveHandler() = 0;
  // The message that an engine's output device failed to open.
  virtual void ShowDeviceError(TVIRurerEngine* Engine) = 0;
  // The function buttons' hints, which follow the decks' pitch modes.
  virtual void UpdatePitchRangeCaptions() = 0;
};

// The window's handler counter for a scope: Acts when no other handler runs.
struct TWindowHandler {
  TWindowPort& W;
  bool Acts;
  explicit TWindowHandler(TWindowPort& Window) : W(Window), Acts(Window.EnterHandler() == 1) {}
  ~TWindowHandler() { W.LeaveHandler(); }
  TWindowHandler(const TWindowHandler&) = delete;
  TWindowHandler& operator=(const TWindowHandler&) = delete;
};
