#pragma once
// Equaliser presets: named snapshots of the 14 band gains with the deck's
// pre-amplifier switch and step, and the file "eq.eqp" in the data folder that holds
// them as 140-byte records without a header:
//
//   offset 0   81 bytes  name, Windows-1252, padded with zero bytes (81 characters
//                        have no terminator)
//          81   1 byte   pre-amplifier switch (0 off, 1 on)
//          82   1 byte   pre-amplifier step (index into the main window's gain table)
//          83   1 byte   not used
//          84  14 x 4    band gains 1..14, signed 32-bit little-endian, tenths of a dB
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdWinCtrls.h"

inline constexpr int32_t EQPresetRecordSize = 140;
inline constexpr int32_t EQPresetNameBytes = 81;
inline constexpr int32_t EQPresetBands = 14;
// The longest name the user can type; names in the file may have up to 81 bytes.
inline constexpr int32_t EQPresetMaxTypedName = 30;
inline constexpr const char* EQPresetFileName = "eq.eqp";

struct TEQPresetRecord {
  std::string Name;  // UTF-8 in memory
  uint8_t PreAmpOn = 0;
  uint8_t PreAmpStep = 0;
  std::array<int32_t, EQPresetBands> Gains{};
};

// The record from its 140 bytes; the name up to its first zero byte.
TEQPresetRecord ReadEQPresetRecord(const uint8_t* Bytes);
// The record's 140 bytes: the name in Windows-1252 ("?" for a character outside it), cut
// to 81 bytes, the rest of the field zero; the unused byte zero.
void WriteEQPresetRecord(const TEQPresetRecord& Preset, uint8_t* Bytes);
// A band gain in dB as the record stores it: tenths, rounded to the nearest (halves to
// even), limited to 32 bits.
int32_t EQGainToTenths(double Db);

// The preset list: one preset per name (names compared without regard to case), sorted
// by name.
class TEQPresetList {
 public:
  int32_t Count() const { return int32_t(FItems.size()); }
  const TEQPresetRecord& Preset(int32_t Index) const { return FItems.at(size_t(Index)); }
  // -1 when no preset has that name.
  int32_t IndexOf(const std::string& Name) const;
  // Adds the preset, or overwrites the one of that name (which takes the new letter
  // case); its index afterwards.
  int32_t Store(const TEQPresetRecord& Preset);
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }

  // Reads "eq.eqp": the records in file order, a record whose name is already listed
  // skipped, up to the end of the file or a read error (a last record cut short is not
  // taken). False when the file cannot be read; the list then holds what it held.
  bool LoadFromFile(const std::string& Path);
  // Writes every record in list order as a new file renamed over the old one; false
  // when that fails, and the old file stays whole.
  bool SaveToFile(const std::string& Path) const;

 private:
  std::vector<TEQPresetRecord> FItems;
};

// The name of the preset last saved or loaded; empty after a delete.
extern std::string LastEQPreset;

// ---------------------------------------------------------------------------------
// The preset chooser window.

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMListBox;

// What the chooser uses of the main window: its preset list, the shown equaliser and the
// pre-amplifier of the deck it belongs to.
class TEQPresetHost {
 public:
  virtual ~TEQPresetHost() = default;
  virtual TEQPresetList& EQPresets() = 0;
  // Where the list is written after a save or a delete ("eq.eqp" in the data folder).
  virtual std::string EQPresetFile() = 0;
  // The 14 band gains of the shown equaliser in dB.
  virtual std::array<double, EQPresetBands> EQGains() = 0;
  // Sets the band gains under the equaliser's band lock, and each band's slider to the
  // gain in tenths of a dB.
  virtual void SetEQGains(const std::array<double, EQPresetBands>& Db) = 0;
  virtual void EQPreAmp(uint8_t& On, uint8_t& Step) = 0;
  // Sets the deck's pre-amplifier switch and step and applies them (ApplyEQPreAmp).
  virtual void SetEQPreAmp(uint8_t On, uint8_t Step) = 0;
};

class TEQPresetForm : public TForm {
  MM_DECLARE_CLASS(TEQPresetForm, TForm)
 public:
  enum TMode : int32_t { pmSave = 0, pmLoad = 1, pmDelete = 2 };

  TEQPresetForm(TComponent* AOwner, TEQPresetHost* Host);

  TMMBitmapList* presetBMPList = nullptr;
  TMMBitmapListImage* mainImage = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMListBox* PresetList = nullptr;
  TPanel* ClientEdit = nullptr;
  TEdit* editPreset = nullptr;
  TPanel* ClientButtons = nullptr;
  TMMBitmapButton* btnOK = nullptr;
  TMMBitmapButton* btnCancel = nullptr;

  void SetMode(int32_t Mode);
  int32_t Mode() const { return FMode; }
  bool Cancelled() const { return FCancelled; }
  void ApplySkin();

  void FormCreate(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnOKClick(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  void PresetListClick(TObject* Sender);
  void PresetListDrawItem(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State);
  void editPresetKeyPress(TObject* Sender, char& Key);

 private:
  void FillList(int32_t Select);
  void ApplyPreset(int32_t Index);

  TEQPresetHost* FHost;
  int32_t FMode = pmSave;
  bool FCancelled = false;
  // The equaliser and pre-amplifier as the window found them, put back on Cancel.
  std::array<double, EQPresetBands> FOpenGains{};
  uint8_t FOpenPreAmpOn = 0, FOpenPreAmpStep = 0;
  bool FPreviewed = false;
};
