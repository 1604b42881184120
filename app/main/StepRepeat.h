#pragma once
// The step images beside the pitch sliders, the fade-time slider, the cross-fader and the
// sampler's volume and pitch: a press moves the slider one step at once; held, the step
// repeats after 400 ms and then every 50 ms until the release. The window's "RepeatTimer"
// times the repeats; the layout binds the images' and the timer's events here by name.
#include <cstdint>

#include "WindowPort.h"
#include "vcl/Controls.h"

class TMMBitmapSlider;
class TObject;
class TTimer;

// What the step images ask of the decks, the cross-fade and the window.
class TStepRepeatHost {
 public:
  virtual ~TStepRepeatHost() = default;
  // The pitch slider of deck 0..2; nil when there is none.
  virtual TMMBitmapSlider* PitchSlider(int32_t Deck) = 0;
  // The fade time was stepped: the running cross-fade is planned anew.
  virtual void FadeTimesChanged() = 0;
  // A pitch step image is one of the deck's controls, whose release also opens the deck's menu.
  virtual void DeckControlMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) = 0;
};

class TStepRepeat {
 public:
  TStepRepeat(TWindowPort& Window, TStepRepeatHost& Host) : FWindow(Window), FHost(Host) {}
  virtual ~TStepRepeat() = default;
  TStepRepeat(const TStepRepeat&) = delete;
  TStepRepeat& operator=(const TStepRepeat&) = delete;

  // Takes the window's repeat timer, stopped (once the window's controls are there).
  void Bind();

  // A step image pressed: with the left button its step (the image's second tag) starts.
  void imgPitchStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgFadeTimeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgManualFadeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgSampleVolumeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgSamplerPitchStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgStepMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void RepeatTimerTimer(TObject* Sender);

 private:
  enum class TSlider { None, Pitch, FadeTime, ManualFade, SampleVolume, SamplerPitch };
  void StartRepeat(TObject* Image, TMouseButton Button, TSlider Slider);
  void RepeatStep();
  TMMBitmapSlider* Slider(const char* Name);

  TWindowPort& FWindow;
  TStepRepeatHost& FHost;
  // The timer's Tag is the step, FSlider the slider it moves.
  TTimer* FTimer = nullptr;
  TSlider FSlider = TSlider::None;
};
