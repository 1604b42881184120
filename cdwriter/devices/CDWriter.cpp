/*
 * Records CDs through MMC commands and gives the base behaviour that the drive-model classes
 * replace slot by slot. A track-at-once start sets the speed, rewrites mode page 5, and only then
 * asks the drive for its next writable address, which it keeps in NextWriteAddress. From there
 * CheckedWrite prepares blocks, sends them and moves that address on; the finish step flushes the
 * drive's cache and closes the track. The slots answer 1 for success and another value for
 * failure, and the checked entries at the end turn failures into raised errors.
 */
#include "devices/CDWriter.h"

#include <algorithm>
#include <cstring>

#include "base/Clock.h"
#include "devices/CDSector.h"
#include "frame/MsgVec.h"
#include "layout/TrackSource.h"
#include "win/Sync.h"

namespace {

// The data block type of a track-at-once track, or -143 / -144.
int32_t DataBlockType(uint8_t Mode, uint32_t BlockLength) {
  if (Mode > 3) return -144;
  // Modes 0 and 1 accept any length and single out one each, 2448 and 2352. Only modes 2 and 3
  // reject an unknown length, with -143.
  if (Mode == 0) return BlockLength == 2448 ? 3 : 0;
  if (Mode == 1) return BlockLength == 2352 ? 0 : 8;
  switch (BlockLength) {
    case 2048: return 10;
    case 2056: return 11;
    case 2324: return 12;
    case 2332: return 13;
    default: return -143;
  }
}

uint8_t SessionFormatOfMode(uint8_t Mode) { return Mode == 2 ? 0x20 : Mode == 3 ? 0x10 : 0; }

// The disc information fields, read only where the answer holds them.
bool DiscInfoHolds(const uint8_t* Info, uint32_t Offset) { return GetBE16(Info) + 2 > Offset; }

}  // namespace

// A non-zero mode counts as data even when Data is not set. A mode 1 track with DCP gives 4 | 2 =
// 6.
uint8_t ControlNibble(const TrackInfo& Track) {
  uint8_t Control = 0;
  if (Track.Mode != 0 || Track.Data) Control |= 4;
  if (Track.DCP) Control |= 2;
  if (Track.PreEmphasis) Control |= 1;
  if (Track.FourChannel) Control |= 8;
  return Control;
}

// Fills a track up to 300 blocks, and with a postgap never returns less than 150. 200 blocks give
// 100 without and 150 with a postgap; 100 blocks give 200 either way.
uint32_t ShortTrackPadding(uint32_t Blocks, bool PostGap) {
  uint32_t Padding = Blocks < 300 ? 300 - Blocks : 0;
  if (PostGap) Padding = std::max<uint32_t>(Padding, 150);
  return Padding;
}

CDWriter::CDWriter(const DeviceIdentity& Identity) : CDRomDevice(Identity) {
  ReaderFlags = 11;
  RawReadBlockLength = 2352;
  HighestReadSpeed[0] = HighestReadSpeed[1] = 11;
}

void ConvertQTimesToBcd(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  if (BlockLength == 2368) QToBCD(static_cast<uint8_t*>(Buffer), Count);
}

void ScrambleSyncedBlocks(void* Blocks, uint32_t Count) {
  for (uint32_t I = 0; I < Count; ++I) {
    uint8_t* Sector = static_cast<uint8_t*>(Blocks) + size_t(I) * 2352;
    // Blocks without the sync pattern, such as audio, stay as they are. The scrambler table starts
    // with 12 zero bytes, so the pattern itself survives and a second pass would match again and
    // undo the first.
    if (HasSyncPattern(Sector)) ScrambleSector(Sector);
  }
}

void CDWriter::FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  ConvertQTimesToBcd(Buffer, BlockLength, Count);
}

// ---------------------------------------------------------------------------------
// MMC commands.

int32_t CDWriter::ReadDiscInformation(uint8_t Out[42]) {
  uint8_t Cdb[10] = {0x51};
  PutBE16(Cdb + 7, 42);
  // Zeros make an answer that never arrives look empty: its length field is 0, and
  // DiscInfoHolds(Info, 2) then tests 0 + 2 > 2, which is false.
  std::memset(Out, 0, 42);
  return Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Out, 42);
}

int32_t CDWriter::ReadTrackInformation(uint8_t Track, uint8_t Out[28]) {
  // The 1 in byte 1 says that the address field holds a track number. Callers here pass 255, which
  // asks for the incomplete track, the one to be written next.
  uint8_t Cdb[10] = {0x52, 1};
  PutBE32(Cdb + 2, Track);
  PutBE16(Cdb + 7, 28);
  std::memset(Out, 0, 28);
  return Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Out, 28);
}

int32_t CDWriter::CloseTrackSession(bool Immediate, uint8_t Function, uint16_t Track) {
  uint8_t Cdb[10] = {0x5B, uint8_t(Immediate ? 1 : 0), uint8_t(Function & 7)};
  PutBE16(Cdb + 4, Track);
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 10, nullptr, 0);
}

int32_t CDWriter::ReserveTrack(uint32_t Size) {
  uint8_t Cdb[10] = {0x53};
  PutBE32(Cdb + 5, Size);
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 10, nullptr, 0);
}

int32_t CDWriter::SendCueSheetCommand(const uint8_t* Data, uint32_t Length) {
  uint8_t Cdb[10] = {0x5D};
  PutBE24(Cdb + 6, Length);
  return Execute(SC_EXEC_SCSI_CMD, efDataOut | efCallerBuffer, Cdb, 10, const_cast<uint8_t*>(Data), Length);
}

// Reads the page, changes bit 0 of its byte 3 and writes it back. The mode header takes 8 bytes,
// so Data[9] is the page's length byte and Data[8 + 3] the byte changed.
int32_t CDWriter::SetVendorUnderrunProtection(bool On) {
  uint8_t Data[24] = {};
  int32_t Result = ModeSense10(0x30, 0, Data, sizeof(Data), false);
  if (Result != 1) return Result;
  // A page too short to hold its byte 3 is not changed.
  if (Data[9] < 2) return 0;
  // The mode data length is reserved in MODE SELECT, so the header goes back as zeros.
  std::memset(Data, 0, 8);
  Data[8 + 3] = uint8_t((Data[8 + 3] & 0xFE) | (On ? 1 : 0));
  return ModeSelect10(Data, sizeof(Data), true);
}

int32_t CDWriter::SetFixedPacketPage(uint32_t PacketSize) {
  return ChangeWriteParameters([&](uint8_t* P) {
    P[2] = uint8_t(P[2] & 0xF0);               // packet writing
    // Only the copy bit 0x10 survives from the old byte; the multisession bits above it are
    // cleared.
    P[3] = uint8_t((P[3] & 0x10) | 0x20 | 5);  // fixed packets, data track
    P[4] = 8;
    PutBE32(P + 10, PacketSize);
    return 1;
  });
}

// Both limits are exclusive, and Out is left alone when the time is refused. The 150 blocks before
// 00:02:00 are not part of the capacity: 74:00:00 is 333000 blocks, so Out becomes 332850.
bool CDWriter::CapacityOfLeadOut(const uint8_t Msf[3], uint32_t& Out) {
  if (CompareMSF(Msf, 0, 2, 0) <= 0 || CompareMSF(Msf, 90, 0, 0) >= 0 || Msf[1] > 59 || Msf[2] > 74) return false;
  Out = uint32_t(MSFToBlocks(Msf[0], Msf[1], Msf[2]) - 150);
  return true;
}

int32_t CDWriter::WaitForLongOperation() {
  // The factor turns milliseconds into the clock's nanoseconds. Two hours come to 7.2 * 10^12, so
  // the product needs 64 bits.
  const int64_t Deadline = ClockNow() + int64_t(LongOperationLimitMs) * 1000000;
  for (;;) {
    CheckAbort();
    // Sleeping comes before the first poll, so even a quick operation costs one full pause. The
    // abort checks on both sides keep a request from waiting longer than that pause.
    Sleep(5000);
    CheckAbort();
    uint8_t Info[42];
    const int32_t Result = ReadDiscInformation(Info);
    if (Result == 1) return 1;
    // These sense codes mean that the drive is still busy, so polling goes on. Any other failure
    // ends the wait at once and is returned as it is.
    const bool InProgress = SenseIs(2, 4, 4) || SenseIs(2, 4, 7) || SenseIs(2, 4, 8) || SenseIs(9, 0x80, 1) ||
                            SenseIs(5, 0x64, 0) || SenseIs(6, 0x2E, 0);
    // A drive that keeps answering "in progress" must not hold the writer for ever.
    if (!InProgress || ClockNow() >= Deadline) return Result;
  }
}

// ---------------------------------------------------------------------------------
// Slots 13-37.

int32_t CDWriter::DoCloseSession(uint8_t SessionFormat, bool MultiSession) {
  if (SessionFormat > 3) return -144;
  if (ChangeWriteParameters([&](uint8_t* P) {
        // The top two bits are 11 when a further session may follow and 00 when the disc is to be
        // final.
        P[3] = uint8_t((P[3] & 0x3F) | (MultiSession ? 0xC0 : 0));
        // A track mode of 7 is replaced by 4, plain data: 0xC7 becomes 0xC4.
        if ((P[3] & 0x0F) == 7) P[3] = uint8_t((P[3] & 0xF0) | 4);
        P[8] = SessionFormat == 2 ? 0x20 : SessionFormat == 3 ? 0x10 : 0;
        return 1;
      }) != 1)
    return -308;
  int32_t Result = CloseTrackSession(true, 2, 0);
  // On -42 the command is repeated without the immediate bit. That form returns only when the
  // drive has finished, so it needs no polling.
  if (Result == -42) {
    Result = CloseTrackSession(false, 2, 0);
  } else if (Result == 1) {
    Result = WaitForLongOperation();
  }
  // Closing a test write finalises nothing.
  return TestMode ? 1 : Result;
}

int32_t CDWriter::DoEraseDisc(int32_t EraseType) {
  // The argument runs opposite to the BLANK command's type: 0 asks for the minimal blank (type 1),
  // anything else for the whole disc (type 0).
  const uint8_t Type = EraseType ? 0 : 1;
  int32_t Result = Blank(Type, true, 0);
  if (Result == -42) return Blank(Type, false, 0);
  if (Result == 1) Result = WaitForLongOperation();
  return Result;
}

int32_t CDWriter::DoFormatDisc(uint32_t SizeLimit, uint32_t PacketSize) {
  uint8_t Info[42];
  int32_t Result = ReadDiscInformation(Info);
  if (Result != 1) return Result;
  // Bit 0x10 of byte 2 marks an erasable disc; other discs are refused with -302.
  if (!DiscInfoHolds(Info, 2) || !(Info[2] & 0x10)) return -302;
  PacketSize = std::max<uint32_t>(PacketSize, 32);
  uint32_t Capacity = 0;
  // The result can be ignored because a failing query still leaves the fallback of 333000 blocks
  // in Capacity. SizeLimit can only lower the figure, and 0 means no limit.
  DoGetDiscMaximumCapacity(Capacity);
  if (SizeLimit && SizeLimit < Capacity) Capacity = SizeLimit;
  // The size already raised to at least 32 goes both here and into the descriptor below, so the
  // page and the format list agree.
  if (SetFixedPacketPage(PacketSize) != 1) return -307;
  // Format list header (immediate), then a descriptor of the blocks and the packet size.
  uint8_t List[16] = {0x00, 0x82, 0x00, 0x0C};
  List[4 + 1] = 0x10;
  PutBE32(List + 8, Capacity);
  PutBE32(List + 12, PacketSize);
  return FormatUnit(7, List, sizeof(List));
}

// Published interface: the programs do not call it.
int32_t CDWriter::GetVendorWritableAddress(int32_t, int32_t& Out) {
  Out = -1;
  return 1;
}

// Translates WriteType to the write type of page 5, writes that page and then reads the incomplete
// track's information. The page stays changed afterwards, so a recording has to set its own
// parameters after this call. Out is 0 on every failure, and type 3 is refused with -102.
int32_t CDWriter::DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) {
  Out = 0;
  uint8_t Type, Mode = 4;
  bool FixedPacket = false;
  switch (WriteType) {
    case 0: Type = 1; break;
    case 1: Type = 2; break;
    case 2: Type = 3; break;
    case 4:
      Type = 0;
      Mode = 5;
      break;
    case 5:
      Type = 0;
      Mode = 5;
      FixedPacket = true;
      break;
    default: return -102;
  }
  uint8_t Info[42];
  if (ReadDiscInformation(Info) != 1 || !DiscInfoHolds(Info, 2)) return -304;
  // Disc status 2 is a complete disc, which has no next address.
  if ((Info[2] & 3) == 2) return -301;
  if (ChangeWriteParameters([&](uint8_t* P) {
        P[2] = uint8_t((P[2] & 0xF0) | Type);
        P[3] = uint8_t((P[3] & 0x10) | (FixedPacket ? 0x20 : 0) | Mode);
        // Raw writing takes block type 1; the others use 8, data blocks of 2048 bytes.
        P[4] = Type == 3 ? 1 : 8;
        P[8] = 0;
        std::memset(P + 10, 0, 4);
        return 1;
      }) != 1)
    return -307;
  uint8_t Track[28];
  // The length field does not count its own two bytes. The address lies in bytes 12-15, so at
  // least 16 bytes must have come.
  if (ReadTrackInformation(255, Track) != 1 || GetBE16(Track) + 2 < 16) return -305;
  Out = int32_t(GetBE32(Track + 12));
  return 1;
}

int32_t CDWriter::DoSetTrackBlockLength(uint8_t, uint32_t) { return 1; }

int32_t CDWriter::DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) {
  const int32_t Result = SetCDSpeed(0xFFFF, SpeedKBs(SpeedIndex));
  if (Result != 1) return Result;
  return ChangeWriteParameters([&](uint8_t* P) {
    // Only the test-write bit changes; the write type and the underrun bit stay.
    P[2] = uint8_t((P[2] & ~0x10) | (TestWrite ? 0x10 : 0));
    return 1;
  });
}

// Raw mode hands over to WriteRawBlocks and throws on a wrong length. Otherwise the same WRITE 10
// is repeated every 100 ms while the drive reports a long write in progress, for ten minutes at
// most. NextWriteAddress does not move here, so each retry goes to the same place. Count must fit
// 16 bits.
int32_t CDWriter::WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t) {
  if (WriteMode == wmRaw) {
    if (BlockLength != 2352) ThrowMsgVec(-143);
    WriteRawBlocks(static_cast<const uint8_t*>(Buffer), Count);
    return 1;
  }
  const int64_t Deadline = ClockNow() + int64_t(LongWriteLimitMs) * 1000000;
  for (;;) {
    const int32_t Result = Write10(Buffer, uint32_t(NextWriteAddress), uint16_t(Count), BlockLength);
    if (Result == 1 || !SenseIs(2, 4, 8) || ClockNow() >= Deadline) return Result;
    CheckAbort();
    Sleep(100);
  }
}

int32_t CDWriter::WriteTrackParameters(const TAORecord& Record) {
  const TrackInfo& T = Record.Track;
  const int32_t BlockType = DataBlockType(T.Mode, T.BlockSize);
  if (BlockType < 0) return BlockType;
  return ChangeWriteParameters([&](uint8_t* P) {
    // The mask keeps the top three bits, the underrun bit 0x40 among them, while the test bit and
    // the write type are set afresh.
    P[2] = uint8_t((P[2] & 0xE0) | (Record.TestWrite ? 0x10 : 0) | 1);
    P[3] = uint8_t((T.SCMS ? 0x10 : 0) | ControlNibble(T));
    P[4] = uint8_t(BlockType);
    P[8] = SessionFormatOfMode(T.Mode);
    PutBE16(P + 14, 150);
    // The catalog number and ISRC fields are cleared so that values from an earlier track are not
    // recorded with this one.
    std::memset(P + 16, 0, 16);
    std::memset(P + 32, 0, 16);
    if (T.ISRCPresent) {
      // 0x80 marks the ISRC as valid; its 12 characters follow in bytes 33-44.
      P[32] = 0x80;
      std::memcpy(P + 33, T.ISRC, 12);
    }
    // Blocks of 2048 and 2324 bytes bring no subheader, so the drive takes it from bytes 48-51 of
    // the page. The 2056 and 2332 lengths are the same data with 8 subheader bytes in front.
    if (BlockType == 10 || BlockType == 12) P[48 + 2] = 8;
    return 1;
  });
}

int32_t CDWriter::DoStartTAORecording(TAORecord& Record) {
  if (SetCDSpeed(0xFFFF, SpeedKBs(Record.SpeedIndex)) != 1) return -310;
  const int32_t Result = WriteTrackParameters(Record);
  // These two codes name a bad block length or mode and reach the caller unchanged; other failures
  // become -308.
  if (Result == -143 || Result == -144) return Result;
  if (Result != 1) return -308;
  if (WriteFlags & wfUnderrunProtection) SetBufferUnderrunProtection(Record.UnderrunProtection != 0);
  uint8_t Info[42];
  if (ReadDiscInformation(Info) != 1 || !DiscInfoHolds(Info, 2)) return -304;
  if ((Info[2] & 3) == 2) return -301;
  uint8_t Track[28];
  if (ReadTrackInformation(255, Track) != 1 || GetBE16(Track) + 2 < 16) return -305;
  NextWriteAddress = TrackAddress = int32_t(GetBE32(Track + 12));
  // Free blocks lie in bytes 16-19, hence the larger length test. Starting at 0 with 333000 free,
  // the last address is 332999.
  if (GetBE16(Track) + 2 >= 20) LastAddress = NextWriteAddress + int32_t(GetBE32(Track + 16)) - 1;
  return 1;
}

int32_t CDWriter::DoFinishTAORecording(TAORecord&) {
  const int32_t Result = SynchronizeCache(false);
  if (Result != 1) return Result;
  // The data is already flushed by now, so the result of closing the track does not decide the
  // outcome.
  CloseTrackSession(false, 1, 255);
  return 1;
}

int32_t CDWriter::DoGetDiscCurrentCapacity(uint32_t& Out) {
  uint32_t Last = 0, Length = 0;
  Out = 0;
  if (ReadCapacity(Last, Length) != 1) return 0;
  // A last block of 0 counts as no capacity: Out stays 0 though the call succeeds, which is why
  // DoGetDiscMaximumCapacity tests both.
  if (Last) Out = Last + 1;
  return 1;
}

// Published interface: the programs do not call it.
int32_t CDWriter::DoGetDiscFreeSpace(uint32_t& Out) {
  Out = 0;
  uint32_t Maximum = 0;
  int32_t Next = 0;
  if (DoGetDiscMaximumCapacity(Maximum) != 1 || DoGetNextWritableAddress(0, Next) != 1) return 0;
  // A negative next address counts as 0, and the difference never wraps below 0. A maximum of
  // 333000 with 100000 as the next address leaves 233000.
  Out = Maximum > uint32_t(std::max(Next, 0)) ? Maximum - uint32_t(std::max(Next, 0)) : 0;
  return 1;
}

int32_t CDWriter::DoGetDiscMaximumCapacity(uint32_t& Out) {
  // The last possible lead-out start, from the ATIP or else the disc information, when
  // it lies after 00:02:00 and before 90:00:00.
  uint8_t Atip[28] = {};
  if (ReadATIP(Atip) == 1 && GetBE16(Atip) + 2 >= 15 && CapacityOfLeadOut(Atip + 12, Out)) return 1;
  uint8_t Info[42];
  if (ReadDiscInformation(Info) == 1 && DiscInfoHolds(Info, 23) && CapacityOfLeadOut(Info + 21, Out)) return 1;
  if (DoGetDiscCurrentCapacity(Out) == 1 && Out != 0) return 1;
  // 74 minutes of 75 blocks a second. The 0 returned with it tells callers that this is a guess
  // and not an answer.
  Out = 333000;
  return 0;
}

int32_t CDWriter::DoGetDiscType(uint32_t& Out) {
  Out = 255;
  uint8_t Info[42];
  if (ReadDiscInformation(Info) != 1) return 0;
  uint8_t Atip[28] = {};
  const bool Known = ReadATIP(Atip) == 1 && GetBE16(Atip) + 2 >= 15 && (Atip[8] | Atip[9] | Atip[10]) != 0 &&
                     (Atip[12] | Atip[13] | Atip[14]) != 0;
  // Bit 0x40 of ATIP byte 6 marks rewritable media. Type 9 stands for a disc whose ATIP is missing
  // or has zero times, and 255 for disc information that could not be read.
  Out = Known ? ((Atip[6] & 0x40) ? 1 : 0) : 9;
  return 1;
}

int32_t CDWriter::DoGetDiscStatus(DiscStatusRecord& Status) {
  Status = {255, 255, 255};
  DoGetDiscType(Status.DiscType);
  uint8_t Info[42];
  if (ReadDiscInformation(Info) != 1 || !DiscInfoHolds(Info, 2)) return 0;
  // Disc state sits in bits 0-1 and the last session's in bits 2-3, with 3 reported as 255. 0x0E
  // gives disc state 2 and session state 255.
  const uint8_t State = Info[2] & 3, Session = (Info[2] >> 2) & 3;
  Status.DiscState = State == 3 ? 255 : State;
  Status.LastSessionState = Session == 3 ? 255 : Session;
  return 1;
}

int32_t CDWriter::DoGetWriteStatus(uint32_t& Out) {
  Out = 255;
  uint8_t Info[42];
  if (ReadDiscInformation(Info) != 1 || !DiscInfoHolds(Info, 2)) return 0;
  const uint8_t State = Info[2] & 3;
  Out = State == 3 ? 255 : State;
  return 1;
}

void CDWriter::AbortDAORecording() {
  SynchronizeCache(false);
  PreventAllow(false);
  FreeRawTables();
}

void CDWriter::AbortTAORecording() {
  SynchronizeCache(false);
  PreventAllow(false);
}

int32_t CDWriter::PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count) {
  if (WriteMode != wmRaw) return 1;
  if (BlockLength != 2352) return -102;
  // This changes the caller's buffer in place, so it must run exactly once before a buffer is
  // written.
  ScrambleSyncedBlocks(Blocks, Count);
  return 1;
}

int32_t CDWriter::ReadATIP(uint8_t Out[28]) {
  std::memset(Out, 0, 28);
  return ReadTOCEx(Out, 28, 4);
}

// Published interface: the programs do not call it.
int32_t CDWriter::GetLeadInStart(uint8_t Msf[3]) {
  uint8_t Atip[28];
  const int32_t Result = ReadATIP(Atip);
  if (Result != 1) return Result;
  if (GetBE16(Atip) + 2 < 11) return 0;
  std::memcpy(Msf, Atip + 8, 3);
  return 1;
}

int32_t CDWriter::FlushCache(bool Progress) {
  if (Progress) PostEvent(30);
  int32_t Result = SynchronizeCache(true);
  // As with closing and blanking, -42 leads to the command without the immediate bit, and success
  // of the immediate form leads to polling.
  if (Result == -42)
    Result = SynchronizeCache(false);
  else if (Result == 1)
    Result = WaitForLongOperation();
  if (Progress) PostEvent(31);
  return Result;
}

int32_t CDWriter::SetBufferUnderrunProtection(bool On) {
  // Without the model's write flag the bit is cleared even when On is set.
  const bool Bufe = On && (WriteFlags & wfUnderrunProtection);
  return ChangeWriteParameters([&](uint8_t* P) {
    P[2] = uint8_t((P[2] & ~0x40) | (Bufe ? 0x40 : 0));
    return 1;
  });
}

// ---------------------------------------------------------------------------------
// Checked entries.

int32_t CDWriter::CloseSession(uint8_t SessionFormat, bool MultiSession, bool Progress, bool Raise) {
  if (Progress) PostEvent(2, {MultiSession ? 1 : 0});
  const int32_t Result = Checked(DoCloseSession(SessionFormat, MultiSession), "CLOSE SESSION", Raise);
  if (Progress) PostEvent(3);
  return Result;
}

int32_t CDWriter::EraseDisc(int32_t EraseType, bool Raise) {
  PostEvent(4);
  const int32_t Result = Checked(DoEraseDisc(EraseType), "ERASE DISC", Raise);
  PostEvent(5);
  return Result;
}

int32_t CDWriter::GetNextWritableAddress(uint8_t WriteType, int32_t& Out, bool Raise) {
  return Checked(DoGetNextWritableAddress(WriteType, Out), "NEXT WRITABLE ADDRESS", Raise);
}

int32_t CDWriter::SetTrackBlockLength(uint8_t TrackMode, uint32_t BlockLength, bool Raise) {
  return Checked(DoSetTrackBlockLength(TrackMode, BlockLength), "SET TRACK BLOCK LENGTH", Raise);
}

int32_t CDWriter::StartDAORecording(DAORecord& Record, bool Raise) {
  return Checked(DoStartDAORecording(Record), "START DAO RECORDING", Raise);
}

int32_t CDWriter::StartTAORecording(TAORecord& Record, bool Raise) {
  return Checked(DoStartTAORecording(Record), "START TAO RECORDING", Raise);
}

int32_t CDWriter::GetDiscMaximumCapacity(uint32_t& Out, bool Raise) {
  const int32_t Result = DoGetDiscMaximumCapacity(Out);
  if (Result == 0 && Raise) RaiseCommandFailure("GET DISC MAXIMUM CAPACITY");
  return Result;
}

void CDWriter::CheckedWrite(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  const int32_t Prepared = PrepareRawBlocks(Buffer, BlockLength, Count);
  if (Prepared != 1) ThrowMsgVec(Prepared);
  if (WriteBlocks(Buffer, BlockLength, Count, 0) != 1) RaiseCommandFailure("WRITE");
  // Reached only after a successful write, so the address always points behind the last block the
  // drive accepted.
  NextWriteAddress += int32_t(Count);
}
