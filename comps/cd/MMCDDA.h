#pragma once
// The CD device layer: a flat set of operations on one context per reader. It finds the
// machine's CD drives, names them, gives their letters, opens and closes one and sends it
// SCSI commands, through ASPI for Win32 or through the CD-ROM class driver's device
// controls (the pass-through transport); it reads the table of contents, CD-Text and the
// drive's capabilities, sets the speed, locks and moves the tray, reads audio blocks with
// retries, and reads ahead (burst) or overlapped with jitter correction (sync).
//
// Every operation returns 0 or a negative code (CDDAGetErrorText gives its text); a
// missing context gives -2.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "cd/MMCDATyp.h"
#include "win/Sync.h"

inline constexpr int CDMaxTracks = 100;
inline constexpr int CDTextBlockCount = 8;
inline constexpr int CDTextEntries = 101;
inline constexpr int CDTextFields = 9;
inline constexpr int CDTextMaxChars = 160;
inline constexpr int CDRawBlock = 2352;

struct TCDTrackEntry {
  int32_t TrackNumber = 0;
  uint32_t Start = 0;   // packed MSF, with the 150-frame offset
  uint32_t Length = 0;  // packed MSF
  uint8_t Audio = 0;
  bool CopyProhibited = false;
  bool PreEmphasis = false;
};

struct TCDTrackTable {
  int32_t Count = 0;
  TCDTrackEntry Entries[CDMaxTracks];
};

// CD-Text: per block (language) up to 101 entries (0 the disc, n the n-th track), each
// with the title, performer, songwriter, composer, arranger, message, disc id, genre and
// UPC/EAN or ISRC strings (UTF-8, at most 160 characters).
enum TCDTextField { ctTitle, ctPerformer, ctSongwriter, ctComposer, ctArranger, ctMessage, ctDiscID, ctGenre, ctCode };
struct TCDTextEntry {
  int32_t Index = 0;
  std::string Text[CDTextFields];
};
struct TCDTextBlock {
  int32_t TitleCount = 0;
  TCDTextEntry Entries[CDTextEntries];
};
using TCDTextBlocks = std::array<TCDTextBlock*, CDTextBlockCount>;

// The first 22 bytes of the capabilities page, the 16-bit fields in host order.
struct TCDCapabilities {
  uint8_t PageCode = 0;
  uint8_t PageLength = 0;
  uint8_t Flags[6] = {};
  uint16_t MaxReadSpeed = 0;
  uint16_t VolumeLevels = 0;
  uint16_t BufferSize = 0;
  uint16_t CurrentReadSpeed = 0;
  uint16_t Reserved = 0;
  uint16_t MaxWriteSpeed = 0;
  uint16_t CurrentWriteSpeed = 0;
};

struct TASPIDeviceNode {
  int32_t HostAdapter = 0;
  int32_t TargetId = 0;
  int32_t Lun = 0;
  uint8_t Inquiry[56] = {};
};

struct TCDDASlot {
  uint8_t* Buffer = nullptr;
  std::atomic<int32_t> Count{-1};  // -1 empty, -2 read failed, 0 or more blocks filled
  std::atomic<bool> Requested{false};
};

struct TCDDAContext {
  CRITICAL_SECTION Lock;
  int32_t CurrentDevice = -2;
  char DriveLetter = 0;
  bool Open = false;
  // MCI device for control.
  int32_t MciDevice = -1;
  std::string MciElement, MciAlias;
  bool AspiInUse = false;
  HANDLE CompletionEvent = nullptr;
  std::atomic<bool> Executing{false};
  uint8_t AdapterCount = 0;
  std::vector<TASPIDeviceNode> Devices;
  int32_t CurrentNode = -1;
  TCDDeviceType DeviceType = dtAUTO;
  int32_t BlockSize = CDRawBlock;
  bool SwapSamples = false;
  int32_t ReadFlavour = 3;
  bool FirstRead = false;
  bool ProbeDone = false;
  uint16_t LastSpeed = 0;
  bool ReadCDWorks = false;
  std::atomic<bool> Streaming{false};
  std::atomic<bool> Reading{false};
  std::atomic<bool> Abort{false};
  std::atomic<bool> StopThread{false};
  HANDLE ThreadState = nullptr, ThreadRequest = nullptr, Thread = nullptr;
  DWORD ThreadId = 0;
  int32_t BlocksPerBuffer = 0, NextBlock = 0, BlocksLeft = 0;
  TCDDASlot Slots[2];
  int32_t ConsumerSlot = 0, ProducerSlot = 0;
  int32_t FirstAudioBlock = 0, AudioEndBlock = 0;
  int32_t MatchOffset = 0, BytesAvailable = 0, BytesTaken = 0, BytesLeft = 0;
  // Sync: the read buffer holds RunBlocks blocks from RunFirst (one command's worth, room
  // for RunCapacity), the current window of two buffers starts WindowAt bytes into it;
  // after a run failed, windows are read one by one up to RunsFrom.
  int32_t RunFirst = 0, RunBlocks = 0, RunCapacity = 0, WindowAt = 0, RunsFrom = 0;
  bool PassThroughInUse = false;
  HANDLE DeviceHandle = nullptr;  // INVALID_HANDLE_VALUE when closed
  uint8_t* RawReadInfo = nullptr;
  // The block buffer of 2368-byte drives (compacted into the caller's buffer).
  std::vector<uint8_t> WideBlocks;
};

// ---- Part of the transport (drives, names, letters, opening) ----
// Null with Result -100 when no context can be made; UsePassThrough says on return
// whether the device controls are the transport.
TCDDAContext* CDDAInit(int32_t& Result, bool& UsePassThrough);
int32_t CDDADone(TCDDAContext*& Context);
int32_t CDDAGetDeviceCount(TCDDAContext* Context);
int32_t CDDASelectDevice(TCDDAContext* Context, int32_t Index);
int32_t CDDAGetDeviceName(TCDDAContext* Context, int32_t Index, std::string& Name);
int32_t CDDAGetDriveLetter(TCDDAContext* Context, int32_t Index, char& Letter);
int32_t CDDAOpen(TCDDAContext* Context, bool ForReading);
int32_t CDDAClose(TCDDAContext* Context);

// ---- Commands ----
int32_t CDDASetDeviceType(TCDDAContext* Context, TCDDeviceType Type, bool Detect);
int32_t CDDAGetCapabilities(TCDDAContext* Context, TCDCapabilities& Capabilities);
int32_t CDDASetSpeed(TCDDAContext* Context, uint16_t Speed);
int32_t CDDAReadTOC(TCDDAContext* Context, TCDTrackTable& Tracks);
int32_t CDDAReadCDText(TCDDAContext* Context, TCDTextBlocks& Blocks);
int32_t CDDAFreeCDText(TCDDAContext* Context, TCDTextBlocks& Blocks);
int32_t CDDAMediaPresent(TCDDAContext* Context);
int32_t CDDAGetMode(TCDDAContext* Context);
int32_t CDDAStopAudio(TCDDAContext* Context);
int32_t CDDALock(TCDDAContext* Context, bool Lock);
int32_t CDDALoadEject(TCDDAContext* Context, bool Load);
// 0 with the code's text; -100 and "Unknown error code" for a code not in the table.
int32_t CDDAGetErrorText(int32_t Code, std::string& Text);
int32_t ReadCDDA10(TCDDAContext* Context, uint8_t* Buffer, int32_t Block, int32_t Count);
int32_t ReadCDDAD4(TCDDAContext* Context, uint8_t* Buffer, int32_t Block, int32_t Count);
int32_t ReadCDDAD8(TCDDAContext* Context, uint8_t* Buffer, int32_t Block, int32_t Count);
int32_t ReadCDDABE(TCDDAContext* Context, uint8_t* Buffer, int32_t Block, int32_t Count);
int32_t RawReadIoctl(TCDDAContext* Context, uint8_t* Buffer, int32_t Block, int32_t Count);

// ---- Read modes ----
// Buffer: Count * 2352 bytes, whatever the drive's block size.
int32_t CDDAReadBlocks(TCDDAContext* Context, uint8_t* Buffer, int32_t Block, int32_t Count);
int32_t CDDAStartStream(TCDDAContext* Context, int32_t BlocksPerBuffer, int32_t First, int32_t Count);
int32_t CDDAReadStream(TCDDAContext* Context, uint8_t* Buffer);
int32_t CDDAStopStream(TCDDAContext* Context);
int32_t CDDAStartSync(TCDDAContext* Context, int32_t BlocksPerBuffer, int32_t First, int32_t Count);
// Buffer: BlocksPerBuffer * 2352 bytes.
int32_t CDDAReadSync(TCDDAContext* Context, uint8_t* Buffer);
int32_t CDDAStopSync(TCDDAContext* Context);
// While a block read is in progress it ends a pending command wait and the retries.
int32_t CDDAAbort(TCDDAContext* Context);

// ---- Helpers ----
uint16_t CDSwapWord(uint16_t Value);
uint32_t CDSwapLong(uint32_t Value);
void CDSwapSamples(void* Buffer, int32_t Bytes);
bool DriveRootReady(char Letter);
// Vendor and product of INQUIRY data, each up to its width or first NUL, trailing blanks
// gone, joined by Separator.
std::string InquiryName(const uint8_t* Inquiry, const std::string& Separator);
// Internal, open for the tests: one SRB, and an execute SRB to the current device.
int32_t ExecuteSRB(TCDDAContext* Context, void* Srb);
int32_t ExecuteDeviceSRB(TCDDAContext* Context, void* Srb);
// The process's ASPI binding: the library's file name, or "" when none is bound.
std::string CDDABoundLibrary();
