#pragma once
// The drive-model tables and the model classes, generated at build time from
// DriveModelList.txt and ModelClasses.txt (gen_drive_models.py): which product
// identification selects which model id, and for every model id with a class the class
// to build with its model's values and switches.
#include <cstddef>
#include <cstdint>

// One row of a drive-model table: the INQUIRY product identification and its model id.
struct DriveModelRow {
  char Key[18];  // zero-terminated; an empty key ends the table
  uint16_t ModelId;
};

extern const DriveModelRow RecorderModelTable[];
extern const DriveModelRow ReaderModelTable[];
extern const DriveModelRow TransporterModelTable[];

// The class a model id gets.
enum class TModelClass : uint8_t {
  CDRomDevice,     // the MMC reader itself
  GenericReader2,  // the second generic reader
  Reader,          // a reader with vendor command variants
  Mmc,             // an MMC recorder
  Dvd,             // an MMC recorder that also handles DVD media
  VendorSetC,
  VendorSetA,
  VendorSetB,
  Model0700,
  Model1300,
};

// The commands behind the reader slots that differ between reader models.
enum class TReaderVariant : uint8_t { M, A, B, C, D, E, F, G, H };
// FixSubchannelData: nothing, the recorder's BCD conversion of the Q times, or the Q
// layout fix of variants G and H.
enum class TQFix : uint8_t { None, Always, Layout };
enum class TFlushKind : uint8_t { Base, Plain, Wait, Bare };
enum class TUnderrunKind : uint8_t { Base, Page30 };
// WriteBlocks: MMC, vendor 0xE1 in disc-at-once (family 0x10), or the vendor disc-at-once
// set of family 0x0E.
enum class TWriteKind : uint8_t { Base, VendorE1, VendorDao };
// Vendor command set A.
enum class TSpeedKind : uint8_t { Table, Flag, TwoFour, Page31 };
enum class TRawFixKind : uint8_t { SwapAudio, Descramble };
enum class TDaoKind : uint8_t { Toc, Tracks };

struct TModelCapability {
  uint16_t ModelId;
  uint16_t KeyCount;  // the class table's count, second rows of twice-listed keys included
  const char* FirstKey;
  TModelClass Class;
  // The model values; the recorder values are 0 for readers.
  uint32_t WriteFlags;
  uint32_t WriteSpeedMask;
  uint8_t LowestWriteSpeed;
  uint8_t HighestWriteSpeed;
  uint32_t ReaderFlags;
  uint16_t RawReadBlockLength;
  uint8_t HighestReadSpeed;
  // Switches.
  TReaderVariant Variant;
  TQFix QFix;
  const char* QFixFrom;  // the first INQUIRY revision with the fix, or null: always
  TFlushKind Flush;
  TUnderrunKind Underrun;
  TWriteKind Write;
  bool RawPrepAlways;
  bool VendorTray;          // vendor 0xE7 instead of START STOP UNIT
  bool CddaAudio;           // READ CDDA 0xD8 instead of READ(10) for audio
  bool ReadParamsDataOnly;  // no block descriptor for audio
  bool FirstSessionCount;   // the first session of READ TOC format 1
  TSpeedKind Speed;
  TRawFixKind RawFix;
  TDaoKind Dao;
  bool EraseBlank;
};

extern const TModelCapability ModelCapabilities[];
extern const size_t ModelCapabilityCount;

// The capability record of a model id, null when the id has no class.
const TModelCapability* FindModelCapability(uint16_t ModelId);
