#pragma once
// The desk's equaliser panel: three deck equalisers of 14 bands, one edited at a time, its
// sliders, switch and pre-amplifier menu, the overflow lamp, and the presets of "eq.eqp"
// and ".equ" files; and the panel's rules that need no window: the band layout, the
// pre-amplifier's gain and the values of a preset record.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowPort.h"
#include "vcl/Controls.h"

class TCoolMenu;
class TDesk;
class TEQPresetList;
class TMMEqualizer;

inline constexpr int32_t EQBandCount = 14;

// The deck's pre-amplifier in Q14 (16384 unity) for a level index -2..3 (+6 .. -12 dB);
// unity outside.
int32_t EQPreAmpGain(int32_t Level);

// What a 140-byte preset record applies: the switch, the level index (-2..3; a byte
// outside switches the pre-amplifier off at index 0) and the gains in tenths, limited to
// the sliders' -120..120.
struct TEQRecordValues {
  bool PreAmpOn = false;
  int32_t Level = 0;
  int32_t Gains[EQBandCount] = {};
};
TEQRecordValues DecodeEQRecord(const uint8_t* Record);

class TEQPanel {
 public:
  TEQPanel(TWindowPort& Window, TDesk& Desk) : FWindow(Window), FDesk(Desk) {}
  TEQPanel(const TEQPanel&) = delete;
  TEQPanel& operator=(const TEQPanel&) = delete;

  // The equalisers on the decks' channels, the panel's controls bound and its menu made
  // (owned by Owner, which repaints after a file dialog).
  void Bind(TControl* Owner);
  TMMEqualizer* EQs[3] = {};
  TMMEqualizer* CurrentEQ = nullptr;
  int32_t EQPlayer = 0;
  // Per deck: the pre-amplifier switch and its level index (-2..3).
  uint8_t EQPreAmpOn[3] = {};
  int32_t EQPreAmpLevel[3] = {};
  // The deck whose overflows light the lamp, and the time of the last one (load threads).
  std::atomic<int32_t> EQOverflowDeck{0};
  std::atomic<uint32_t> EQOverflowTime{0};
  std::shared_ptr<TEQPresetList> EQPresets;
  // How often the response curve was asked to redraw.
  int32_t EQResponseRedraws = 0;
  TCoolMenu* EQPopup = nullptr;
  void InitEQ();
  void SelectEQPlayer(int32_t Deck);
  void LoadEQPresets();
  // Writes "eq.eqp" when the preset list differs from what was read; false on failure.
  bool SaveEQPresets();
  bool LoadEQFile(const std::string& FileName);
  // Applies a preset record to the edited deck, as a ".equ" file does.
  void ApplyEQRecord(const uint8_t* Record);
  // The edited equaliser's band values in pixels from the middle line, raised gains
  // above it (the band sliders show its gains); empty: nothing to draw.
  std::vector<double> EQBandValues(int32_t Height);
  // The preset window (mode 0 save, 1 load, 2 delete) over EQPresets, and the ".equ"
  // open dialog; nothing without them.
  std::function<void(int32_t Mode)> RunEQPresetForm;
  std::function<bool(std::string& FileName, std::string& Folder)> RunEQFileDialog;

  // The panel's handlers.
  void btnEQPlayerClick(TObject* Sender);
  void btnEQOnClick(TObject* Sender);
  void btnEQResetClick(TObject* Sender);
  void EQResponseMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void EQSliderChange(TObject* Sender);
  void EQSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void EQPopupPopup(TObject* Sender);
  void menEQPreAmpClick(TObject* Sender);
  void menEQDBClick(TObject* Sender);
  void menEQPresetClick(TObject* Sender);
  void menEQLoadFileClick(TObject* Sender);
  void EQChange(TObject* Sender);
  void EQPcmOverflow(TObject* Sender);

 private:
  void SetupEQBands(TMMEqualizer* EQ);
  void ShowEQSliders();
  void ApplyEQPreAmp();
  void RedrawEQResponse();
  TWindowPort& FWindow;
  TDesk& FDesk;
  TControl* FOwner = nullptr;
  // The list as read, to tell at close whether it was changed.
  std::vector<uint8_t> FPresetsRead;
};
