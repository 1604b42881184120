#pragma once
// Brannock, the CD recording library: its whole interface, for the library and for the
// programs that load it ("Brannock.dll", libbrannock.so) and bind its 81 exports by name.
//
// Every export uses the C calling convention. Results: 1 success, 0 "Failure!" (also the
// answer to most null handles), a negative number an error code whose text
// CDR_GetLastError gives. Handles are pointers to the library's objects.
//
// The records keep their documented field order. Every slot that carries a pointer, a
// handle or a value that may be a pointer (error and event values, the callback's user
// value) is pointer-sized, so their offsets differ from the 32-bit ones; the
// static_asserts below pin the offsets of this build.
#include <cstddef>
#include <cstdint>

#include "base/WinTypes.h"

#define BRANNOCK_API extern "C" __attribute__((visibility("default")))

// Opaque handles.
struct CDRAdapter_;
struct CDRDevice_;
struct DirTree;
struct DirNode;
struct CueSheet;
using CDRADAPTER = CDRAdapter_*;
using CDRDEVICE = CDRDevice_*;

// A local date and time, eight 16-bit fields.
struct DateTime {
  uint16_t Day;
  uint16_t Month;
  uint16_t Year;
  uint16_t DayOfWeek;  // 0 Sunday
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint16_t Millisecond;
};
static_assert(sizeof(DateTime) == 16);

// ---------------------------------------------------------------------------------
// Errors and events.

// An error record: a code of the error table with the values of its text's
// placeholders, and optionally a second code that explains the first. A value of a "%s"
// placeholder is a pointer to a zero-terminated text.
struct MSGVEC {
  int32_t Code;
  int32_t ValueCount;
  int32_t SecondaryCode;
  int32_t SecondaryValueCount;
  intptr_t Values[8];
  intptr_t SecondaryValues[8];
};
static_assert(offsetof(MSGVEC, Values) == 16 && offsetof(MSGVEC, SecondaryValues) == 80 && sizeof(MSGVEC) == 144);

// One event, valid only during the callback.
struct CDREventRecord {
  int32_t Event;
  int32_t ValueCount;
  intptr_t Values[8];  // a text value is a pointer to a zero-terminated text
};
static_assert(offsetof(CDREventRecord, Values) == 8 && sizeof(CDREventRecord) == 72);

// The result counts only for event 45 (0 cancels).
using CDREventCallback = int32_t (*)(intptr_t UserValue, CDREventRecord* Event);

// Error codes the callers test by number.
inline constexpr int32_t CDR_SUCCESS = 1;
inline constexpr int32_t CDR_FAILURE = 0;
inline constexpr int32_t CDR_USER_ABORT = -100;

// ---------------------------------------------------------------------------------
// Recording records.

// A client read function: delivers exactly ByteCount bytes; non-zero on success.
using CDRClientReadFunc = int32_t (*)(void* Buffer, uint32_t ByteCount);

// The status of the disc in a recorder; 255 = unknown.
struct DiscStatusRecord {
  uint32_t DiscType;          // 0 recordable, 1 rewritable, 9 no disc-type information
  uint32_t DiscState;         // 0 empty, 1 appendable, 2 complete
  uint32_t LastSessionState;  // 0 empty, 1 incomplete, 2 reserved or damaged
};
static_assert(sizeof(DiscStatusRecord) == 12);

// Options of a recording; flags are 32-bit, non-zero = set.
struct WriteOptions {
  uint8_t SpeedIndex;  // 255 = maximum
  uint8_t Reserved1[3];
  int32_t RawDiscAtOnce;
  int32_t CloseSession;
  int32_t Mode2;
  int32_t PostGap;
  int32_t MultiSession;
  int32_t UnderrunProtection;
  int32_t TestWrite;
  int32_t Reserved2;
  int32_t BeepWhenDone;
  int32_t EjectWhenDone;
  int32_t Progress;
};
static_assert(offsetof(WriteOptions, RawDiscAtOnce) == 4 && offsetof(WriteOptions, TestWrite) == 28 &&
              offsetof(WriteOptions, Progress) == 44 && sizeof(WriteOptions) == 48);

// One track of a disc layout. Its 72 bytes are also the head of a TAORecord.
struct TrackInfo {
  int32_t StartAddress;
  uint32_t Length;  // blocks taken from the source
  uint32_t Reserved;
  uint32_t FirstPartLength;
  uint16_t FirstPartBlockSize;
  uint8_t FirstPartMode;
  uint8_t Pad1;
  uint32_t Pregap;
  uint32_t Postgap;
  uint16_t BlockSize;
  uint8_t Valid;
  uint8_t TrackNumber;
  uint8_t Mode;  // 0 audio, 1 mode 1, 2 mode 2, 3 CD-i
  uint8_t SectorType;
  uint8_t HeaderMode;
  uint8_t Pad2;
  int32_t Data;
  int32_t DCP;
  int32_t FourChannel;
  int32_t PreEmphasis;
  int32_t SCMS;
  int32_t ISRCPresent;
  char ISRC[12];
};
static_assert(offsetof(TrackInfo, Pregap) == 20 && offsetof(TrackInfo, BlockSize) == 28 &&
              offsetof(TrackInfo, TrackNumber) == 31 && offsetof(TrackInfo, Mode) == 32 &&
              offsetof(TrackInfo, Data) == 36 && offsetof(TrackInfo, ISRC) == 60 && sizeof(TrackInfo) == 72);

// One source file of a disc layout. A null Name reads the track data through ReadFunction.
struct FILECB {
  uint32_t DataLength;
  TrackInfo* FirstTrack;
  uint8_t TrackCount;
  const char* Name;
  uint32_t DataOffset;
  uint8_t FileType;  // 2 BINARY, 3 MOTOROLA, 4 WAVE, 6 AIFF, 8 MP3
  uint8_t Reserved[3];
  CDRClientReadFunc ReadFunction;
};
static_assert(offsetof(FILECB, FirstTrack) == 8 && offsetof(FILECB, Name) == 24 && offsetof(FILECB, DataOffset) == 32 &&
              offsetof(FILECB, FileType) == 36 && offsetof(FILECB, ReadFunction) == 40 && sizeof(FILECB) == 48);

// ---------------------------------------------------------------------------------
// The disc layout of a compiled cue sheet (or of a disc analysed in a reader).

// One index point: its track, index and absolute time (address + 150).
struct CuePoint {
  uint8_t Reserved;
  uint8_t Track;  // 1-99; 170 the lead-out
  uint8_t Index;  // 0-99
  uint8_t Minute;
  uint8_t Second;
  uint8_t Frame;
};
static_assert(sizeof(CuePoint) == 6);

// A stretch of a disc copy (disc analysis only).
struct CopySegment {
  uint8_t Kind;  // 0 copied, 1 filled after a data area, 2 first pregap part or audio pregap, 3 second part
  uint8_t Mode;  // 0 audio, 1 mode 1, 2 mode 2
  uint8_t FirstTrackIndex;
  uint8_t TrackCount;
  int32_t Start;
  uint32_t Length;
};
static_assert(sizeof(CopySegment) == 12);

class CDTextBuilder;

struct DiscInfo {
  uint8_t FirstTrack;  // the fields marked "analysis" are set only by a disc's analysis
  uint8_t LastTrack;   // analysis
  uint8_t TrackCount;
  uint8_t SessionCount;  // analysis
  int32_t LeadOutAddress;
  uint32_t DiscId;  // analysis: the CDDB disc identifier
  int32_t CatalogPresent;
  char Catalog[13];  // not terminated
  uint16_t TextPackCount;
  uint8_t* TextPacks;          // 18 bytes each, owned by the DiscInfo
  CDTextBuilder* TextBuilder;  // owned by the DiscInfo
  TrackInfo Tracks[100];
};
static_assert(offsetof(DiscInfo, LeadOutAddress) == 4 && offsetof(DiscInfo, Catalog) == 16 &&
              offsetof(DiscInfo, TextPackCount) == 30 && offsetof(DiscInfo, TextPacks) == 32 &&
              offsetof(DiscInfo, TextBuilder) == 40 && offsetof(DiscInfo, Tracks) == 48);

inline constexpr int MaxCuePoints = 1250;

struct DiscLayout {
  DiscInfo* Disc;
  int32_t LastAddress;                            // analysis: lead-out - 1
  uint8_t AudioTracks, Mode1Tracks, Mode2Tracks;  // analysis
  uint16_t CuePointCount;                         // the lead-out point included
  uint16_t CopySegmentCount;                      // analysis
  CuePoint CuePoints[MaxCuePoints];
  CopySegment CopySegments[300];
};
static_assert(offsetof(DiscLayout, LastAddress) == 8 && offsetof(DiscLayout, CuePointCount) == 16 &&
              offsetof(DiscLayout, CuePoints) == 20 && offsetof(DiscLayout, CopySegments) == 7520);

// A disc-at-once recording of a compiled cue sheet. The start step may change the raw
// flag of the options.
struct DAORecord {
  DiscLayout* Layout;
  FILECB* Files;
  uint16_t FileCount;
  uint16_t Reserved;
  WriteOptions Options;
};
static_assert(offsetof(DAORecord, FileCount) == 16 && offsetof(DAORecord, Options) == 20 && sizeof(DAORecord) == 72);

// A track-at-once recording of one track. Its first 72 bytes are the track description
// (Track.Length, Track.Postgap as the padding, BlockSize, TrackNumber, Mode, the flags
// and the ISRC).
struct TAORecord {
  TrackInfo Track;
  uint32_t DataLength;     // bytes of the source
  TrackInfo* Description;  // the record's own Track
  uint32_t Reserved1;
  const char* FileName;  // or null: ReadFunction delivers the data
  uint32_t DataOffset;
  uint8_t FileType;
  CDRClientReadFunc ReadFunction;
  uint8_t SpeedIndex;
  uint8_t SessionFormat;
  uint8_t Reserved2[6];
  int32_t CloseSession;
  int32_t Reserved3[2];
  int32_t MultiSession;
  int32_t UnderrunProtection;
  int32_t TestWrite;
  int32_t Reserved4;
  int32_t BeepWhenDone;
  int32_t EjectWhenDone;
  int32_t Progress;
};
static_assert(offsetof(TAORecord, DataLength) == 72 && offsetof(TAORecord, Description) == 80 &&
              offsetof(TAORecord, FileName) == 96 && offsetof(TAORecord, DataOffset) == 104 &&
              offsetof(TAORecord, FileType) == 108 && offsetof(TAORecord, ReadFunction) == 112 &&
              offsetof(TAORecord, SpeedIndex) == 120 && offsetof(TAORecord, CloseSession) == 128 &&
              offsetof(TAORecord, MultiSession) == 140 && offsetof(TAORecord, Progress) == 164 &&
              sizeof(TAORecord) == 168);

// ---------------------------------------------------------------------------------
// Records of the directory trees and cue sheets.

// One path of DirTree_Create.
struct DirTreePathRecord {
  const char* Path;          // a file, a folder or a pattern
  const char* TargetFolder;  // inside the tree, or null
  int32_t KeepFullPath;
  int32_t LongNames;
  int32_t Subfolders;
  int32_t Hidden;
  int32_t System;
  int32_t ArchiveOnly;
};
static_assert(offsetof(DirTreePathRecord, KeepFullPath) == 16 && sizeof(DirTreePathRecord) == 40);

// One track of CueSheet_CreateEasy.
struct CueSheetEasyTrack {
  const char* Path;
  const char* Title;  // or null
  uint32_t Pregap;
  uint32_t Postgap;
  uint16_t BlockSize;
  uint8_t FileType;
  uint8_t Mode;
  int32_t DCP;
  int32_t FourChannel;
  int32_t PreEmphasis;
  int32_t SCMS;
  int32_t TitleFromName;
  int32_t ISRCPresent;
  char ISRC[12];
};
static_assert(offsetof(CueSheetEasyTrack, Pregap) == 16 && offsetof(CueSheetEasyTrack, DCP) == 28 &&
              offsetof(CueSheetEasyTrack, ISRC) == 52 && sizeof(CueSheetEasyTrack) == 64);

// The input of CueSheet_CreateEasy, followed by TrackCount track entries.
struct CueSheetEasyRecord {
  const char* Title;  // or null
  int32_t CatalogPresent;
  char Catalog[13];
  uint8_t FirstTrack;  // 0 means 1
  uint8_t TrackCount;
  CueSheetEasyTrack Tracks[1];
};
static_assert(offsetof(CueSheetEasyRecord, Catalog) == 12 && offsetof(CueSheetEasyRecord, FirstTrack) == 25 &&
              offsetof(CueSheetEasyRecord, Tracks) == 32);

// ---------------------------------------------------------------------------------
// Records of the data discs. Texts sit zero-terminated in fixed-width fields; a text
// that fills its field is read up to the field's end.

// The nine texts of a volume descriptor, in the order and widths of its fields plus one.
struct ISOVolumeTexts {
  char VolumeId[33];
  char SystemId[33];
  char VolumeSetId[129];
  char PublisherId[129];
  char PreparerId[129];
  char ApplicationId[129];
  char CopyrightFile[38];
  char AbstractFile[38];
  char BibliographicFile[38];
};
static_assert(sizeof(ISOVolumeTexts) == 696 && offsetof(ISOVolumeTexts, VolumeSetId) == 66 &&
              offsetof(ISOVolumeTexts, CopyrightFile) == 582);

// The caller's record of CDWriter_RecordISO9660Disc.
struct ISOParameters {
  DateTime Creation;
  DateTime Modification;
  DateTime Effective;
  DateTime Expiration;
  DateTime FixedDate;        // every file and directory with date mode 2
  uint16_t BootLoadSegment;  // no-emulation boot; 1984 is written as 0
  uint16_t BootSectorCount;
  uint8_t BootEmulation;  // 0 none, 1 1.2 MB, 2 1.44 MB, 3 2.88 MB diskette, 4 hard disk
  uint8_t DateMode;       // 0 the files' times, 1 the time of generation, 2 the fixed date
  uint8_t Unused[2];
  int32_t Joliet;
  int32_t Bootable;
  int32_t OmitVersions;
  int32_t KeepCase;
  int32_t UseCreation;
  int32_t UseModification;
  int32_t UseEffective;
  int32_t UseExpiration;
  int32_t Reserved;
  int32_t JolietOwnTexts;  // the Joliet descriptor takes the Joliet texts
  char BootImage[261];
  char BootCatalogId[25];
  ISOVolumeTexts Texts;
  ISOVolumeTexts JolietTexts;
};
static_assert(offsetof(ISOParameters, FixedDate) == 64 && offsetof(ISOParameters, BootLoadSegment) == 80 &&
              offsetof(ISOParameters, BootEmulation) == 84 && offsetof(ISOParameters, DateMode) == 85 &&
              offsetof(ISOParameters, Joliet) == 88 && offsetof(ISOParameters, JolietOwnTexts) == 124 &&
              offsetof(ISOParameters, BootImage) == 128 && offsetof(ISOParameters, BootCatalogId) == 389 &&
              offsetof(ISOParameters, Texts) == 414 && offsetof(ISOParameters, JolietTexts) == 1110 &&
              sizeof(ISOParameters) == 1808);

// The record of CDWriter_RecordCDFSDisc: the caller's fields at their offsets + 8 (dates),
// the same offsets (flags) and + 4 (texts).
struct ISOParametersEx {
  uint8_t FileSystemMode;  // 0 ISO 9660 (and Joliet), 1 ISO 9660 and UDF bridge, 2 UDF only
  uint8_t Unused1;
  uint8_t DateMode;
  uint8_t Unused2[2];
  uint8_t BootEmulation;
  uint8_t Unused3[2];
  DateTime Creation;
  DateTime Modification;
  DateTime Effective;
  DateTime Expiration;
  DateTime FixedDate;
  int32_t Joliet;
  int32_t Bootable;
  int32_t OmitVersions;
  int32_t KeepCase;
  int32_t UseCreation;
  int32_t UseModification;
  int32_t UseEffective;
  int32_t UseExpiration;
  int32_t Reserved;
  int32_t JolietOwnTexts;
  uint16_t BootLoadSegment;
  uint16_t BootSectorCount;
  char BootImage[261];
  char BootCatalogId[25];
  ISOVolumeTexts Texts;
  ISOVolumeTexts JolietTexts;
};
static_assert(offsetof(ISOParametersEx, DateMode) == 2 && offsetof(ISOParametersEx, BootEmulation) == 5 &&
              offsetof(ISOParametersEx, Creation) == 8 && offsetof(ISOParametersEx, FixedDate) == 72 &&
              offsetof(ISOParametersEx, Joliet) == 88 && offsetof(ISOParametersEx, JolietOwnTexts) == 124 &&
              offsetof(ISOParametersEx, BootLoadSegment) == 128 && offsetof(ISOParametersEx, BootSectorCount) == 130 &&
              offsetof(ISOParametersEx, BootImage) == 132 && offsetof(ISOParametersEx, BootCatalogId) == 393 &&
              offsetof(ISOParametersEx, Texts) == 418 && offsetof(ISOParametersEx, JolietTexts) == 1114 &&
              sizeof(ISOParametersEx) == 1812);

// What the import read from the volume descriptors of a disc's last session.
struct SessionInfo {
  int32_t Joliet;  // a Joliet descriptor was found
  int32_t Boot;    // an El Torito boot record was found
  uint32_t IsoRoot;
  uint32_t IsoRootSectors;
  uint32_t JolietRoot;
  uint32_t JolietRootSectors;
  ISOVolumeTexts Texts;
  ISOVolumeTexts JolietTexts;  // converted to UTF-8
};
static_assert(offsetof(SessionInfo, Texts) == 24 && offsetof(SessionInfo, JolietTexts) == 720 &&
              sizeof(SessionInfo) == 1416);

// ---------------------------------------------------------------------------------
// The 81 exports.

// Host adapters and the device scan. Type masks: bit n selects device type n (16
// recorders, 32 readers, 48 both, 256 disc transporters).
BRANNOCK_API CDRADAPTER ASPIAdapter_New();
BRANNOCK_API int32_t ASPIAdapter_Delete(CDRADAPTER Adapter);
BRANNOCK_API int32_t ASPIAdapter_StartupManager(CDRADAPTER Adapter, int32_t ScanAllLUNs, int32_t ScanWideTargets,
                                                int32_t RaiseErrors);
BRANNOCK_API int32_t ASPIAdapter_ShutdownManager(CDRADAPTER Adapter);
BRANNOCK_API CDRDEVICE ASPIAdapter_FindDeviceObject1(CDRADAPTER Adapter, uint32_t TypeMask);
BRANNOCK_API CDRDEVICE ASPIAdapter_FindDeviceObject2(CDRADAPTER Adapter, uint32_t TypeMask, const char* ProductId);
BRANNOCK_API CDRDEVICE ASPIAdapter_FindDeviceObject3(CDRADAPTER Adapter, uint32_t TypeMask, uint32_t HostAdapter,
                                                     uint32_t Target, uint32_t Lun);
BRANNOCK_API int32_t ASPIAdapter_GetAdapterCount(CDRADAPTER Adapter);

// Devices.
BRANNOCK_API const char* ASPIDevice_GetVendorId(CDRDEVICE Device);
BRANNOCK_API const char* ASPIDevice_GetProductId(CDRDEVICE Device);
BRANNOCK_API const char* ASPIDevice_GetFirmwareLevel(CDRDEVICE Device);
BRANNOCK_API uint16_t ASPIDevice_GetModel(CDRDEVICE Device);
BRANNOCK_API uint8_t ASPIDevice_GetDeviceType(CDRDEVICE Device);  // 4 recorder, 5 reader, 8 disc transporter
BRANNOCK_API uint8_t ASPIDevice_GetAdapter(CDRDEVICE Device);
BRANNOCK_API uint8_t ASPIDevice_GetId(CDRDEVICE Device);
BRANNOCK_API uint8_t ASPIDevice_GetLogUnitNum(CDRDEVICE Device);
BRANNOCK_API int32_t ASPIDevice_TestUnitReady(CDRDEVICE Device);

// Errors, events, abort, conversions. An MSF is three bytes: minute, second, frame.
BRANNOCK_API const char* CDR_GetLastError(int32_t Code);
BRANNOCK_API int32_t CDR_EventRegisterCallback(CDREventCallback Callback, intptr_t UserValue);
BRANNOCK_API int32_t CDR_EventUnregisterCallback();
BRANNOCK_API HANDLE CDR_RegisterAbortEvent(HANDLE Event);
BRANNOCK_API void CDR_UnregisterAbortEvent();
BRANNOCK_API int32_t CDR_ConvertMSF2LBA(const uint8_t* MSF);
BRANNOCK_API int32_t CDR_ConvertMSF2LBA2(int32_t M, int32_t S, int32_t F);
BRANNOCK_API int32_t CDR_ConvertMSF2Blocks(const uint8_t* MSF);
BRANNOCK_API int32_t CDR_ConvertMSF2Blocks2(int32_t M, int32_t S, int32_t F);
BRANNOCK_API void CDR_ConvertLBA2MSF(int32_t Address, uint8_t* MSF);
BRANNOCK_API void CDR_ConvertBlocks2MSF(int32_t Blocks, uint8_t* MSF);

// Read-ahead cache settings.
BRANNOCK_API int32_t CacheThread_GetEnabled();
BRANNOCK_API int32_t CacheThread_SetEnabled(int32_t Enabled);
BRANNOCK_API uint8_t CacheThread_GetSize();
BRANNOCK_API uint8_t CacheThread_SetSize(int32_t Megabytes);
BRANNOCK_API uint16_t CacheThread_GetAlignment();
BRANNOCK_API uint16_t CacheThread_SetAlignment(int32_t Alignment);
BRANNOCK_API int32_t CacheThread_GetPriority();
BRANNOCK_API int32_t CacheThread_SetPriority(int32_t Priority);
BRANNOCK_API uint8_t CacheThread_GetEmptyPercentage();
BRANNOCK_API uint8_t CacheThread_SetEmptyPercentage(int32_t Percent);

// Recorders.
BRANNOCK_API int32_t CDWriter_GetDiscStatus(CDRDEVICE Device, DiscStatusRecord* Status);
BRANNOCK_API int32_t CDWriter_IsDiscWritable(CDRDEVICE Device, int32_t* State);
BRANNOCK_API int32_t CDWriter_EjectDisc(CDRDEVICE Device);
BRANNOCK_API int32_t CDWriter_LoadDisc(CDRDEVICE Device, int32_t WaitReady);
BRANNOCK_API int32_t CDWriter_SetWriteParameters(CDRDEVICE Device, int32_t SpeedIndex);
BRANNOCK_API int32_t CDWriter_EraseDisc(CDRDEVICE Device, int32_t EraseType);
BRANNOCK_API uint32_t CDWriter_GetWriteFlags(CDRDEVICE Device);
BRANNOCK_API uint32_t CDWriter_GetWriteSpeedMask(CDRDEVICE Device);
BRANNOCK_API uint8_t CDWriter_GetMinWriteSpeed(CDRDEVICE Device);
BRANNOCK_API uint8_t CDWriter_GetMaxWriteSpeed(CDRDEVICE Device);
BRANNOCK_API uint8_t CDWriter_CalcSpeed(CDRDEVICE Device, int32_t SpeedIndex);
BRANNOCK_API uint8_t CDWriter_GetWriteMode(CDRDEVICE Device);
BRANNOCK_API uint8_t CDWriter_GetTestMode(CDRDEVICE Device);
BRANNOCK_API int32_t CDWriter_IsFlagSet(CDRDEVICE Device, uint32_t Mask);
BRANNOCK_API int32_t CDWriter_IsFlagClear(CDRDEVICE Device, uint32_t Mask);
BRANNOCK_API int32_t CDWriter_GetNextLBA(CDRDEVICE Device);
BRANNOCK_API int32_t CDWriter_GetLastLBA(CDRDEVICE Device);
BRANNOCK_API int32_t CDWriter_GetTrackLBA(CDRDEVICE Device);
BRANNOCK_API int32_t CDWriter_RecordDiscAtOnce(CDRDEVICE Device, DAORecord* Record);
BRANNOCK_API int32_t CDWriter_RecordTrackAtOnce(CDRDEVICE Device, TAORecord* Record);
BRANNOCK_API int32_t CDWriter_RecordCDFSDisc(CDRDEVICE Device, DirTree* Tree, ISOParametersEx* Parameters,
                                             WriteOptions* Options, int32_t Mode2);
BRANNOCK_API int32_t CDWriter_RecordISO9660Disc(CDRDEVICE Device, DirTree* Tree, ISOParameters* Parameters,
                                                WriteOptions* Options, int32_t Mode2);
BRANNOCK_API int32_t CDWriter_ImportLastSession(CDRDEVICE Device, int32_t Joliet, SessionInfo* Info, DirTree** Tree);

// Directory trees.
BRANNOCK_API DirTree* DirTree_Create(const DirTreePathRecord* Paths, int32_t Count);
BRANNOCK_API void DirTree_Free(DirTree* Tree);
BRANNOCK_API void DirTree_Merge(DirTree* Tree, DirTree* Other, int32_t ReplaceDirectories, int32_t ReplaceMode);
BRANNOCK_API int32_t DirTree_GetRootNode(DirTree* Tree, DirNode** Root);
BRANNOCK_API uint16_t DirTree_GetMaxDirDepth(DirTree* Tree);
BRANNOCK_API uint16_t DirTree_GetDirCount(DirTree* Tree);
BRANNOCK_API uint32_t DirTree_GetFileCount(DirTree* Tree);
BRANNOCK_API uint32_t DirTree_GetTotalFileSize(DirTree* Tree);
BRANNOCK_API uint32_t DirTree_GetTotalDiscSpace(DirTree* Tree);

// Cue sheets.
BRANNOCK_API CueSheet* CueSheet_CreateFile(const char* Path, int32_t Events);
BRANNOCK_API CueSheet* CueSheet_CreateEasy(const CueSheetEasyRecord* Record, int32_t Events);
BRANNOCK_API void CueSheet_Free(CueSheet* Sheet);
BRANNOCK_API DiscLayout* CueSheet_GetDiscLayout(CueSheet* Sheet);
BRANNOCK_API FILECB* CueSheet_GetFILECB(CueSheet* Sheet);
BRANNOCK_API uint16_t CueSheet_GetFileCount(CueSheet* Sheet);
BRANNOCK_API uint16_t CueSheet_GetTrackCount(CueSheet* Sheet);
BRANNOCK_API uint16_t CueSheet_GetCuePointCount(CueSheet* Sheet);
BRANNOCK_API uint32_t CueSheet_GetTotalDataLen(CueSheet* Sheet);
BRANNOCK_API int32_t CueSheet_GetHighLBA(CueSheet* Sheet);
BRANNOCK_API int32_t CueSheet_Check(CueSheet* Sheet);
