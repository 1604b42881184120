#pragma once
// CD recorders: write parameters (mode page 5), speed, test writing, the next writable
// address, capacity, status and type queries, closing, erasing and formatting, and the
// start and finish steps of track-at-once and disc-at-once recording. The base follows
// MMC; the drive-model classes replace single slots with vendor commands.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Brannock.h"
#include "devices/CDRomDevice.h"

struct DiscInfo;
struct DiscLayout;
struct TrackInfo;
class TrackDataSource;
class TTrackReader;

// Write flags of the model values.
inline constexpr uint32_t wfTrackAtOnce = 1;
inline constexpr uint32_t wfDiscAtOnce = 2;
inline constexpr uint32_t wfRaw = 4;
inline constexpr uint32_t wfRawOnly = 8;
inline constexpr uint32_t wfVendorTocMultisession = 16;
inline constexpr uint32_t wfCDText = 128;
inline constexpr uint32_t wfUnderrunProtection = 256;

// Write modes of a recording.
inline constexpr uint8_t wmTrackAtOnce = 0;
inline constexpr uint8_t wmDiscAtOnce = 1;
inline constexpr uint8_t wmRaw = 2;

// Generated block parts.
inline constexpr int32_t gpPregap = 0;
inline constexpr int32_t gpPostgap = 1;
inline constexpr int32_t gpLeadIn = 2;
inline constexpr int32_t gpLeadOut = 3;

// How long the waits after long operations may last: the longest full blank of a 1x
// disc with room to spare, and the longest run of "long write in progress".
inline constexpr uint32_t LongOperationLimitMs = 2 * 3600 * 1000;
inline constexpr uint32_t LongWriteLimitMs = 10 * 60 * 1000;

// The control nibble of a track: 4 data, 2 digital copy permitted, 1 pre-emphasis, 8
// four channels.
uint8_t ControlNibble(const TrackInfo& Track);
// The track of a layout with a number, null when there is none.
const TrackInfo* FindLayoutTrack(const DiscInfo& Disc, uint8_t Number);
// The short-track padding rule of image recording.
uint32_t ShortTrackPadding(uint32_t Blocks, bool PostGap);
// The recorders' Q sub-channel conversion of 2368-byte blocks: the times to BCD.
void ConvertQTimesToBcd(void* Buffer, uint32_t BlockLength, uint32_t Count);
// Scrambles every 2352-byte block that starts with the sector sync pattern.
void ScrambleSyncedBlocks(void* Blocks, uint32_t Count);
// The 13 catalog digits as BCD pairs, the 13th in the high nibble of the last byte.
void PutCatalogBcd(uint8_t* Out, const char Catalog[13]);
// ISRC characters 6-12 as nibbles, two per byte, high nibble first, the last low nibble 0.
void PutIsrcNibbles(uint8_t* Out, const char Isrc[12]);

// One segment of the raw-mode table: a stretch of one index of one track.
struct TRawSegment {
  uint8_t Track;  // 0 lead-in, 0xAA lead-out
  uint8_t Index;
  uint8_t Control;
  int32_t TrackStart;  // the track's latest index 0 or 1 point, for the relative time
  int32_t First;
  int32_t Last;
  int32_t Length;
  bool Pause;
};

// How a model's vendor disc-at-once start differs from the base form.
struct TVendorDaoStyle {
  int32_t SpeedFailure = -309;  // the code of a failing DoSetWriteParameters
  // Sends the media catalog number (1 or a code); page 5 when empty.
  std::function<int32_t(const DiscInfo&)> Catalog;
  uint8_t DiscCodeBits = 0;  // further bits of byte 6 of 0xED
};

class CDWriter : public CDRomDevice {
 public:
  explicit CDWriter(const DeviceIdentity& Identity);

  // Slot 11: the Q sub-channel time fields of 2368-byte reads to BCD.
  void FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) override;
  // Slots 13-37.
  virtual int32_t DoCloseSession(uint8_t SessionFormat, bool MultiSession);
  virtual int32_t DoEraseDisc(int32_t EraseType);
  virtual int32_t DoFormatDisc(uint32_t SizeLimit, uint32_t PacketSize);
  // Answered by the models with vendor commands; the shared recording code never asks it.
  virtual int32_t GetVendorWritableAddress(int32_t Ignored, int32_t& Out);
  virtual int32_t DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out);
  virtual int32_t DoSetTrackBlockLength(uint8_t TrackMode, uint32_t BlockLength);
  virtual int32_t DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite);
  virtual int32_t WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Ignored);
  virtual int32_t DoStartDAORecording(DAORecord& Record);
  virtual int32_t DoFinishDAORecording(DAORecord& Record);
  virtual int32_t DoStartTAORecording(TAORecord& Record);
  virtual int32_t DoFinishTAORecording(TAORecord& Record);
  virtual int32_t DoGetDiscCurrentCapacity(uint32_t& Out);
  virtual int32_t DoGetDiscFreeSpace(uint32_t& Out);
  virtual int32_t DoGetDiscMaximumCapacity(uint32_t& Out);
  virtual int32_t DoGetDiscStatus(DiscStatusRecord& Status);
  virtual int32_t DoGetDiscType(uint32_t& Out);
  virtual int32_t DoGetWriteStatus(uint32_t& Out);
  virtual void AbortDAORecording();
  virtual void AbortTAORecording();
  virtual int32_t PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count);
  virtual int32_t ReadATIP(uint8_t Out[28]);
  virtual int32_t GetLeadInStart(uint8_t Msf[3]);
  virtual int32_t FlushCache(bool Progress);
  virtual int32_t SetBufferUnderrunProtection(bool On);

  // Checked entries: -105 with the printed name when the slot fails and Raise is set.
  int32_t CloseSession(uint8_t SessionFormat, bool MultiSession, bool Progress, bool Raise);
  int32_t EraseDisc(int32_t EraseType, bool Raise);
  int32_t GetNextWritableAddress(uint8_t WriteType, int32_t& Out, bool Raise);
  int32_t SetTrackBlockLength(uint8_t TrackMode, uint32_t BlockLength, bool Raise);
  int32_t StartDAORecording(DAORecord& Record, bool Raise);
  int32_t StartTAORecording(TAORecord& Record, bool Raise);
  // (The finishes are checked by the recordings themselves, after the cache ring is freed.)
  int32_t GetDiscMaximumCapacity(uint32_t& Out, bool Raise);
  // PrepareRawBlocks, WriteBlocks and the next write address; -105 "WRITE" on failure.
  void CheckedWrite(void* Buffer, uint32_t BlockLength, uint32_t Count);

  // The recordings (they raise).
  int32_t RecordTrackAtOnce(TAORecord& Record);
  int32_t RecordDiscAtOnce(DAORecord& Record);
  // The generated blocks of a part: pregap, postgap or padding, lead-in, lead-out.
  void WriteGeneratedBlocks(int32_t Part, uint8_t Mode, uint32_t BlockLength, uint32_t Count, bool Progress);

  // MMC commands of the recorders.
  int32_t ReadDiscInformation(uint8_t Out[42]);
  int32_t ReadTrackInformation(uint8_t Track, uint8_t Out[28]);
  int32_t CloseTrackSession(bool Immediate, uint8_t Function, uint16_t Track);
  int32_t ReserveTrack(uint32_t Size);
  int32_t SendCueSheetCommand(const uint8_t* Data, uint32_t Length);
  // MODE SENSE 10 of page 5 changed by Change and written back; 0 when the page is too
  // short for the fields changed.
  template <class F>
  int32_t ChangeWriteParameters(F&& Change) {
    return ChangeModePage10(0x05, [&](uint8_t* Page, uint32_t Size) { return Size < 52 ? 0 : Change(Page); });
  }
  // The vendor buffer-underrun switch of the models that have it (vendor page 0x30).
  int32_t SetVendorUnderrunProtection(bool On);
  // Page 5 for fixed packets of a size.
  int32_t SetFixedPacketPage(uint32_t PacketSize);
  // The capacity of a disc whose last possible lead-out starts at Msf: its blocks - 150
  // when it lies after 00:02:00 and before 90:00:00, else false.
  static bool CapacityOfLeadOut(const uint8_t Msf[3], uint32_t& Out);
  // Waits after close, blank and flush until the drive answers READ DISC INFORMATION.
  int32_t WaitForLongOperation();

  // The disc-at-once start of the cue-sheet path and its parts.
  int32_t SendCueSheet(const DiscLayout& Layout);
  void WriteCDTextLeadIn(const DiscLayout& Layout, int32_t LeadInStart, bool Progress);
  int32_t BuildRawTables(const DiscLayout& Layout, int32_t LeadInStart);
  void FreeRawTables();
  // The Q sub-channel of a raw block at an address; false outside the segments.
  bool RawQ(int32_t Address, uint8_t Q[16]) const;
  // The vendor disc-at-once start and finish (commands 0xEE and 0xED) of the models with
  // a vendor table of contents.
  int32_t StartVendorDAORecording(DAORecord& Record, const TVendorDaoStyle& Style = {});
  int32_t FinishVendorDAORecording(DAORecord& Record);
  // The vendor TOC of a layout: its bytes, or false when a track's block length is not
  // 2352.
  static bool BuildVendorToc(const DiscLayout& Layout, std::vector<uint8_t>& Toc);
  // The MMC cue sheet of a layout (8 bytes per entry); a failure code, or 1.
  int32_t BuildCueSheet(const DiscLayout& Layout, std::vector<uint8_t>& Sheet);

  // The model values and the state of the current recording.
  int32_t NextWriteAddress = 0;
  int32_t LastAddress = 0;
  int32_t TrackAddress = 0;
  uint32_t WriteFlags = 0x397;
  uint8_t TestMode = 0;
  uint8_t WriteMode = 0;
  uint32_t WriteSpeedMask = 118;
  uint8_t LowestWriteSpeed = 1;
  uint8_t HighestWriteSpeed = 6;

  // Raw-mode tables, from the raw start to the finish or abort.
  std::vector<uint8_t> LeadInQ;  // 16 bytes per entry
  std::vector<TRawSegment> Segments;
  size_t CurrentSegment = 0;
  int32_t RawNextAddress = 0;
  // The lead-in and lead-out lengths of the vendor start.
  uint32_t VendorLeadIn = 0, VendorLeadOut = 0;

 private:
  int32_t WriteTrackParameters(const TAORecord& Record);
  void WriteRawBlocks(const uint8_t* Buffer, uint32_t Count);
  void WriteTrackData(TAORecord& Record);
  void WriteFileTracks(const FILECB& File, const DiscLayout& Layout, bool Progress);
  void WriteFromSource(TTrackReader& Reader, uint8_t Track, uint32_t Blocks, uint32_t BlockLength, bool Swap,
                       bool Progress);
};
