#pragma once
// The hidden hardware form: the main window's door to the remote units. It owns the two
// remote-control units RC1 and RC2 and the fader-start device, turns their events into
// command words and remote handler calls on the main window, drives three screen sliders
// from the units' faders, and mirrors deck state to every unit that should show it.
// Every member the main window calls is virtual, so that a test's recording form takes
// its place. The display thread calls the mirroring members too: the form's lock
// serialises them.
#include <array>
#include <cstdint>
#include <string>

#include "core/MMObj.h"
#include "vcl/Forms.h"

class THWServices;
class TMMRemoteControl;
class TMMFaderStart;

// One remote unit's settings; the settings dialog edits them, the form reads them.
struct TRemoteUnitRec {
  TMMRemoteControl* RC = nullptr;
  bool Active = false;
  int32_t Port = 1;  // 1-4 COM1-COM4, 5 USB
  bool Levels = true;
  bool Scroll = true;
  // Uncalibrated text-unit faders use the narrowed range 30-993.
  bool AdjustSliders = false;
  bool FaderStart = true;
  bool FaderStop = true;
  bool PulseStart = false;
  // This unit's faders act while two fader units are connected.
  bool Master = false;
};
extern TRemoteUnitRec RemoteUnits[2];
// The screen slider of each fader row: A 0 player 1 pitch, 1 player 1 volume; B 0 player
// 2 pitch, 1 player 2 volume; C 0 sampler pitch, 1 sampler volume, 2 manual fade.
extern int32_t SliderA, SliderB, SliderC;
// The fader-start device's settings.
extern bool FaderStartActive;
extern int32_t FaderStartDeviceId;

// Row 0 holds the calibration suffixes "A", "B", "C"; rows 1-77 the modifier (byte 0) and
// the key code (bytes 4-5) of each button.
extern const std::array<std::array<uint8_t, 8>, 78> RemoteButtonTable;
inline constexpr uint32_t DoublePressTime = 50;

// The defaults the program starts with, and the stored values under HKCU
// "Software\Drennic\Tollimar\Remote Control" (no dialog page edits them).
void SetRemoteDefaults();
void LoadRemoteSettings();
void SaveRemoteSettings();

class THWForm : public TForm {
  MM_DECLARE_CLASS(THWForm, TForm)
 public:
  explicit THWForm(TComponent* AOwner);
  ~THWForm() override;

  TMMRemoteControl* RC1 = nullptr;
  TMMRemoteControl* RC2 = nullptr;
  TMMFaderStart* FaderStart = nullptr;

  // The main window's calls the form makes; the application's main form when it offers
  // them, else nothing is acted on.
  THWServices* Main() const { return FMain; }
  void SetMain(THWServices* Value) { FMain = Value; }

  // Some unit is Active and connected.
  virtual bool RemoteConnected();
  int32_t ConnectedCount();
  // A unit with faders is connected: the bound sliders are the faders'.
  virtual bool FadersActive();
  // The last value a fader set on that screen slider ("PitchSlider1"), -10000 when none.
  virtual int32_t FaderValueOfSlider(const std::string& Slider);
  virtual bool AnyRemoteHold();
  virtual void SetRemoteHold(bool Value);
  virtual void FlushRemotes(bool Reset = false);
  void LoadCalibration(int32_t n);
  void BindSliders();
  void DisableSliders();
  void EnableSliders();
  // Reads the stored settings again and reopens a unit whose Active or Port changed.
  void ApplyRemoteSettings();

  // Mirroring, to every unit that should show it. Lamp 0..36; State 0 off, 1 on, 2 the
  // second colour.
  virtual void SetLamp(int32_t Lamp, int32_t State, bool Blink);
  virtual void SetLampState(int32_t Lamp, int32_t State);
  // A non-empty text goes only to units whose Scroll setting is on.
  virtual void ShowText(int32_t Deck, const std::string& Text, bool Refresh, bool Scroll);
  // TimeMs -1 blanks the read-out.
  virtual void ShowTime(int32_t Deck, bool Blink, int32_t TimeMs, int32_t Suppress, bool CueBit, bool LowBit,
                        int32_t ModeBit);
  // Mode 0, 1 or 2.
  virtual void ShowTimeMode(int32_t Deck, int32_t Mode);
  virtual void ShowTrackNumber(int32_t Deck, bool Shown, int32_t Number, int32_t Highlight);
  virtual void ShowListPosition(int32_t Deck, bool Shown, int32_t Number, bool Highlight);
  virtual void ShowTrackMode(int32_t Deck, int32_t Mode);
  virtual void ShowPosition(int32_t Deck, bool Shown, int32_t Percent);
  virtual void ShowPreload(int32_t Deck, int32_t Percent);
  virtual void ShowLevels(int32_t Deck, int32_t LeftValue, int32_t LeftPeak, int32_t RightValue, int32_t RightPeak);
  virtual void ShowBPM(int32_t Deck, bool Shown, float BPM, bool Highlight = false);
  virtual void ShowPitch(int32_t Deck, int32_t Range, const std::string& Label, double Value, int32_t Highlight,
                         bool Shown);
  virtual void ShowPitchValue(int32_t Deck, int32_t Value);
  // Mode 1 pitch, 2 tempo; type-2 units show no mode while Active is off.
  virtual void ShowPitchMode(int32_t Deck, bool Active, bool Blink, int32_t Mode);
  // Wheel mode 1..3.
  virtual void ShowWheelMode(int32_t Deck, int32_t Mode);
  virtual void ShowLoopStartMark(int32_t Deck, bool On, bool Blink);
  virtual void ShowLoopEndMark(int32_t Deck, bool On, bool Blink);
  // Symbols with a value 0 off, 1 on, 2 blinking; On and Blink give that value.
  virtual void ShowContinuousMark(int32_t Deck, bool On, bool Blink);
  virtual void ShowSinglePlay(int32_t Deck, bool On, bool Blink);
  virtual void ShowShuffle(int32_t Deck, bool On, bool Blink);
  virtual void ShowLoop(int32_t Deck, bool On, bool Blink);

  // The units' and the device's events.
  void RC_RC_Found(TObject* Sender);
  void RC_RC_Lost(TObject* Sender);
  void RC_RC_Update(TObject* Sender, bool Initial);
  void RC_RC_Command(TObject* Sender, int32_t Cmd, int32_t idx, int32_t Param);
  void RC_Error(TObject* Sender);
  void FaderStartDeviceFound(TObject* Sender);
  void FaderStartDeviceLost(TObject* Sender);
  void FaderStartCommand(TObject* Sender, int32_t Index, int32_t State);

  // For tests: a row's state for unit n.
  int32_t FaderOffset(int32_t Row, int32_t n) const { return FRows[Row].Offset[n]; }
  bool FaderCalibrated(int32_t Row, int32_t n) const { return FRows[Row].Calibrated[n]; }
  int32_t FaderUnits() const { return FFaderUnits; }

 private:
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  // Calls Op for every unit that should receive a mirrored value, under the lock.
  template <typename TOp>
  void Mirror(TOp Op);
  bool Eligible(int32_t n);
  void FaderValue(int32_t n, int32_t Row, int32_t Param);
  void SetRowSlider(int32_t n, int32_t Row, int32_t Value);
  void FaderStartOfUnit(int32_t n, int32_t idx, int32_t Param);
  void DeckAction(int32_t Deck, const char* Action);
  bool DeckPlays(int32_t Deck, bool CueCounts);
  void PadFaderStart(int32_t Pad, bool Opening, const struct TFaderChannelRec& Channel);
  void MonitorFaderStart(bool Opening, const struct TFaderChannelRec& Channel);
  void ApplyFaderStart();
  void OpenUnits();

  struct TFaderRow {
    std::string Slider;
    int32_t PitchDeck = -1;
    int32_t Offset[2] = {0, 0};
    bool Calibrated[2] = {false, false};
    int32_t LastValue[2] = {-10000, -10000};
  };
  TFaderRow FRows[3];
  int32_t FUpdateTarget = -1;
  int32_t FInitialising = -1;
  int32_t FCurrent = -1;
  TMMCriticalSection FLock;
  int32_t FFaderUnits = 0;
  THWServices* FMain = nullptr;
  // What the link errors already logged were.
  int32_t FLastError[2] = {0, 0};
  // The opened settings, to reopen a unit whose port or state changed.
  bool FOpenActive[2] = {false, false};
  int32_t FOpenPort[2] = {0, 0};
};

// The application's hardware form, made after the main window; nil before.
extern THWForm* HWForm;
