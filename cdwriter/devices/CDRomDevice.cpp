/*
 * Turns CD drive operations into SCSI command blocks and interprets the answers. The public
 * operations call overridable slots, which build a command and run it through Execute; 1 means
 * success, and the outcome goes to Checked or, for block reads, to an exception carrying the
 * address range. SetReadParameters has to precede data reads, because the sector type it stores
 * selects the READ CD variant that DoReadSectors requests. The track end search and the sector
 * mode query build on ReadRawSector, whose layout depends on RawReadBlockLength.
 */
#include "devices/CDRomDevice.h"

#include <algorithm>
#include <cstring>

#include "devices/CDSector.h"
#include "frame/MsgVec.h"
#include "win/Sync.h"

namespace {

const uint8_t SpeedFactors[17] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 24, 32, 40, 44, 48, 52};
// The factors above times 176.4 kB/s (75 blocks of 2352 bytes a second), rounded up: 8 gives
// 1411.2, stored as 1412. Both tables share one index, so they must change together.
const uint16_t SpeedTable[17] = {177,  353,  706,  1059, 1412, 1764, 2117, 2470, 2823,
                                 3176, 3528, 4234, 5645, 7056, 7762, 8468, 9173};

enum { SearchAudio, SearchMode1, SearchMode2 };

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsValidBcd(uint8_t V) { return (V >> 4) <= 9 && (V & 0x0F) <= 9; }

}  // namespace

uint16_t SpeedKBs(uint8_t Index) { return Index <= 16 ? SpeedTable[Index] : 0xFFFF; }

uint8_t SpeedFactor(int32_t Index) {
  if (Index >= 0 && Index <= 16) return SpeedFactors[Index];
  return Index >= 17 && Index <= 20 ? 52 : 0;
}

CDRomDevice::CDRomDevice(const DeviceIdentity& Identity) : ASPIDevice(Identity) {}

// ---------------------------------------------------------------------------------
// Mode pages, 10-byte forms.

int32_t CDRomDevice::DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount) {
  // Eight zero bytes of mode parameter header, then page 01h with length 6; the page bytes after
  // the two parameters stay zero.
  const uint8_t List[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x06, RecoveryParameter, ReadRetryCount};
  return ModeSelect10(List, sizeof(List), true);
}

int32_t CDRomDevice::DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount) {
  // The 8 in the header's last byte announces one block descriptor: density, 3-byte count, a
  // reserved byte, 3-byte length. No page follows it.
  uint8_t List[16] = {0, 0, 0, 0, 0, 0, 0, 8, DensityCode};
  PutBE24(List + 9, BlockCount);
  PutBE24(List + 13, BlockLength);
  return ModeSelect10(List, sizeof(List), false);
}

int32_t CDRomDevice::DoSetInactivityTimer(uint8_t Multiplier) {
  return ChangeModePage10(0x0D, [&](uint8_t* Page, uint32_t Size) {
    // Returning 0 makes ChangeModePage10 stop before its MODE SELECT, so a page without byte 3 is
    // left as it was. The upper four bits of that byte are kept.
    if (Size < 4) return 0;
    Page[3] = uint8_t((Page[3] & 0xF0) | (Multiplier & 0x0F));
    return 1;
  });
}

// ---------------------------------------------------------------------------------
// Slots 4-12.

int32_t CDRomDevice::DoEjectDisc() { return StartStopUnit(false, true, false); }

int32_t CDRomDevice::DoLoadDisc() { return StartStopUnit(true, true, false); }

int32_t CDRomDevice::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReadCD(Buffer, rtAudio, BlockLength, Count, Address);
}

// Uses the type left by the last successful SetReadParameters. It starts as rtAudio, with which
// ReadCD refuses 2048-byte blocks.
int32_t CDRomDevice::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReadCD(Buffer, ReadSectorType, BlockLength, Count, Address);
}

// READ CD carries sector type and length in each command, so the drive needs no setup; the 1 lets
// SetReadParameters store the values.
int32_t CDRomDevice::DoSetReadParameters(uint8_t, uint32_t) { return 1; }

int32_t CDRomDevice::DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) {
  return SetCDSpeed(SpeedKBs(ReadIndex), SpeedKBs(WriteIndex));
}

int32_t CDRomDevice::GetSessionCount() {
  uint8_t Answer[12] = {};
  // The length field does not count its own two bytes, hence the + 2; byte 3, the last session's
  // number, needs at least 4. A failed or short answer counts as one session.
  if (DoReadTOC(Answer, sizeof(Answer), 1) != 1 || GetBE16(Answer) + 2 < 4) return 1;
  return Answer[3];
}

// A reader delivers sub-channel data as it is; recorders convert it.
void CDRomDevice::FixSubchannelData(void*, uint32_t, uint32_t) {}

int32_t CDRomDevice::DoReadTOC(void* Buffer, uint16_t AllocationLength, uint8_t Format) {
  uint8_t Cdb[10] = {0x43, LunBits()};
  PutBE16(Cdb + 7, AllocationLength);
  // The format sits in the top two bits of the last byte, so 1 becomes 40h and 2 becomes 80h;
  // ReadTOCEx puts it into byte 2 instead. The MSF bit stays clear, so format 1 answers with block
  // addresses.
  Cdb[9] = uint8_t((Format & 3) << 6);
  return Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Buffer, AllocationLength);
}

// ---------------------------------------------------------------------------------
// Checked operations.

int32_t CDRomDevice::EjectDisc(bool Raise) {
  // The result is ignored on purpose: a pending unit attention can be reported here instead of
  // failing the eject.
  TestUnitReady();
  return Checked(DoEjectDisc(), "EJECT DISC", Raise);
}

int32_t CDRomDevice::LoadDisc(bool WaitReady, bool Raise) {
  TestUnitReady();
  int32_t Result = DoLoadDisc();
  // Only an accepted load is waited for, and the wait's result then replaces the load's, so a
  // drive that stays not ready is reported as a failed LOAD DISC.
  if (Result == 1 && WaitReady) {
    Sleep(1000);
    Result = WaitUntilReady(30);
  }
  return Checked(Result, "LOAD DISC", Raise);
}

int32_t CDRomDevice::ReadTOC(void* Buffer, uint16_t Length, uint8_t Format, bool Raise) {
  return Checked(DoReadTOC(Buffer, Length, Format), "READ TOC", Raise);
}

int32_t CDRomDevice::ReadSubChannel(uint8_t Out[48], bool Msf, uint8_t Format, uint8_t Track, bool SubQ, bool Raise) {
  uint8_t Cdb[10] = {0x42, uint8_t(LunBits() | (Msf ? 2 : 0)), uint8_t(SubQ ? 0x40 : 0), Format, 0, 0, Track};
  PutBE16(Cdb + 7, 48);
  return Checked(Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Out, 48), "READ SUBCHANNEL", Raise);
}

int32_t CDRomDevice::SetReadParameters(uint8_t SectorType, uint32_t BlockLength, bool Raise) {
  const int32_t Result = DoSetReadParameters(SectorType, BlockLength);
  // Stored only after the drive accepted them, so a refused change leaves later reads on the
  // previous type.
  if (Result == 1) {
    ReadSectorType = SectorType;
    ReadBlockLength = uint16_t(BlockLength);
  }
  return Checked(Result, "SET READ PARAMETERS", Raise);
}

int32_t CDRomDevice::SetSpeed(uint8_t ReadIndex, uint8_t WriteIndex, bool Raise) {
  return Checked(DoSetSpeed(ReadIndex, WriteIndex), "SET SPEED", Raise);
}

// ---------------------------------------------------------------------------------
// Block reads.

int32_t CDRomDevice::ReadAudioBlocks(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address, bool Raise) {
  const int32_t Result = DoReadAudio(Buffer, BlockLength, Count, Address);
  if (Result == 1) {
    // Runs only on delivered data, giving a derived class the chance to convert the sub-channel
    // bytes in place.
    FixSubchannelData(Buffer, BlockLength, Count);
  } else if (Raise) {
    const uint8_t* S = LastFailureStatus();
    // The range is inclusive: 10 blocks from 1000 are reported as 1000 to 1009.
    ThrowMsgVec(-106, {Address, Address + int32_t(Count) - 1, Adapter(), Target(), Lun()}, LastErrorCode(),
                {S[0], S[1], S[2], S[3], S[4], S[5]});
  }
  return Result;
}

int32_t CDRomDevice::ReadDataBlocks(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address, bool Raise) {
  const int32_t Result = DoReadSectors(Buffer, BlockLength, Count, Address);
  if (Result == 1) {
    FixSubchannelData(Buffer, BlockLength, Count);
  } else if (Raise) {
    const uint8_t* S = LastFailureStatus();
    ThrowMsgVec(-107, {Address, Address + int32_t(Count) - 1, Adapter(), Target(), Lun()}, LastErrorCode(),
                {S[0], S[1], S[2], S[3], S[4], S[5]});
  }
  return Result;
}

int32_t CDRomDevice::ReadRawSector(uint8_t Buffer[2352], int32_t Address, bool SetParameters) {
  // Thrown regardless of any Raise flag, while a failed read below only returns its code.
  if (RawReadBlockLength != 2340 && RawReadBlockLength != 2352) ThrowMsgVec(-143);
  if (SetParameters) SetReadParameters(rtMode1, RawReadBlockLength, false);
  // 2340 bytes are a sector without its 12 sync bytes. Supplying them here puts the header at byte
  // 12 and the mode at byte 15 for both lengths, which the sector tests rely on.
  if (RawReadBlockLength == 2340) {
    std::memcpy(Buffer, SectorSyncPattern, 12);
    return ReadDataBlocks(Buffer + 12, 2340, 1, Address, false);
  }
  return ReadDataBlocks(Buffer, 2352, 1, Address, false);
}

uint8_t CDRomDevice::GetSectorModeShort(int32_t Address) {
  uint8_t Sector[2352];
  if (ReadRawSector(Sector, Address, true) != 1) return 255;
  switch (Sector[15]) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 255;
  }
}

bool CDRomDevice::ReadForSearch(int Kind, uint8_t* Buffer, int32_t Address) {
  if (Kind == SearchAudio) return DoReadAudio(Buffer, 2352, 1, Address) == 1;
  // Parameters are not set again for each block: FindTrackEnd has done so before its first read.
  return ReadRawSector(Buffer, Address, false) == 1;
}

// Steps back from ExpectedEnd - Span in 75-block steps, at most 16 probes, to a block of the
// wanted kind, then walks forward to the last one that still belongs. With end 20000 and span 150
// it probes 19850, 19775 and so on down to 18725; if 19775 fits and 19900 is the first that does
// not, the result is 19899.
int32_t CDRomDevice::FindTrackEnd(int Kind, int32_t ExpectedEnd, int32_t Span) {
  if (Kind == SearchAudio)
    SetReadParameters(rtAudio, 2352, false);
  else
    SetReadParameters(Kind == SearchMode1 ? rtMode1 : rtMode2Form1, RawReadBlockLength, false);
  auto Belongs = [&](const uint8_t* Sector, int32_t Address) {
    if (Kind == SearchAudio) return DiffersFromDataSectorAt(Sector, Address);
    return Kind == SearchMode1 ? IsMode1SectorAt(Sector, Address) : IsMode2SectorAt(Sector, Address);
  };
  uint8_t Sector[2352];
  int32_t Offset = ExpectedEnd - Span;
  bool Found = false;
  for (int Step = 0; Step < 16 && !Found; ++Step) {
    const bool Readable = ReadForSearch(Kind, Sector, Offset);
    // For audio this probe is looser than Belongs: it rejects a block only if sync pattern and
    // address both match, while Belongs wants both to differ. A block passing only here ends the
    // walk at once with 0.
    if (Kind == SearchAudio)
      Found = Readable && !IsDataSectorAt(Sector, Offset);
    else
      Found = Readable && Belongs(Sector, Offset);
    if (Found) break;
    Offset -= 75;
    if (Offset <= 150) return 0;
  }
  if (!Found || Offset > ExpectedEnd) return 0;
  int32_t Last = 0;
  for (int32_t J = Offset; J <= ExpectedEnd; ++J) {
    // A failed read gets one retry; a second failure ends the track at the last block accepted so
    // far.
    if (!ReadForSearch(Kind, Sector, J) && !ReadForSearch(Kind, Sector, J)) break;
    if (!Belongs(Sector, J)) break;
    Last = J;
  }
  return Last;
}

int32_t CDRomDevice::FindAudioTrackEnd(int32_t ExpectedEnd, int32_t Span) {
  return FindTrackEnd(SearchAudio, ExpectedEnd, Span);
}

int32_t CDRomDevice::FindMode1TrackEnd(int32_t ExpectedEnd, int32_t Span) {
  return FindTrackEnd(SearchMode1, ExpectedEnd, Span);
}

int32_t CDRomDevice::FindMode2TrackEnd(int32_t ExpectedEnd, int32_t Span) {
  return FindTrackEnd(SearchMode2, ExpectedEnd, Span);
}

int32_t CDRomDevice::ReadMediaCatalogNumber(char Out[13]) {
  uint8_t Answer[48] = {};
  // Format 2 asks for the catalog number. The top bit of byte 8 is the drive's valid flag and the
  // digits fill bytes 9 to 21, so 22 bytes are required.
  if (ReadSubChannel(Answer, false, 2, 0, true, false) != 1) return 0;
  // The answer must hold the 13 characters after its 4-byte header.
  if (GetBE16(Answer + 2) + 4 < 22 || !(Answer[8] & 0x80)) return 0;
  for (int I = 0; I < 13; ++I)
    if (!IsDigit(char(Answer[9 + I]))) return 0;
  // Out is written only after all the checks have passed, and gets no terminating zero.
  std::memcpy(Out, Answer + 9, 13);
  return 1;
}

int32_t CDRomDevice::ReadISRC(uint8_t Track, char Out[12]) {
  uint8_t Answer[48] = {};
  if (ReadSubChannel(Answer, false, 3, Track, true, false) != 1) return 0;
  if (GetBE16(Answer + 2) + 4 < 21 || !(Answer[8] & 0x80)) return 0;
  for (int I = 0; I < 12; ++I) {
    const char C = char(Answer[9 + I]);
    // The first five characters, country and owner, may be digits or capital letters; the other
    // seven, year and serial number, must be digits.
    if (!IsDigit(C) && !(I < 5 && C >= 'A' && C <= 'Z')) return 0;
  }
  std::memcpy(Out, Answer + 9, 12);
  return 1;
}

int32_t CDRomDevice::GetLastSessionStart(int32_t& Out) {
  uint8_t Answer[12] = {};
  if (DoReadTOC(Answer, sizeof(Answer), 1) != 1 || GetBE16(Answer) + 2 < 12) return 0;
  // The single track descriptor occupies bytes 4 to 11 with its address in the last four. On
  // failure Out keeps its old value.
  Out = int32_t(GetBE32(Answer + 8));
  return 1;
}

// Published interface: the programs do not call it.
int32_t CDRomDevice::GetNextSessionStart(int32_t& Out) {
  // Room for the 4-byte header and 200 entries of 11 bytes.
  uint8_t Answer[2204] = {};
  Out = 0;
  if (DoReadTOC(Answer, sizeof(Answer), 2) != 1) return 0;
  // MMC gives every time of the full TOC in binary (the disc's BCD converted by the
  // drive), whatever the MSF bit says.
  LastNextProgramArea(Answer, sizeof(Answer), Out, false);
  return 1;
}

bool CDRomDevice::LastNextProgramArea(const uint8_t* Answer, size_t Size, int32_t& Address, bool Bcd) {
  // The drive's data length, but never more entries than the buffer holds.
  const size_t Length = std::min<size_t>(GetBE16(Answer) + 2, Size);
  // A partial entry at the end is dropped: 37 bytes give 3 entries, and so do 47.
  const size_t Entries = Length < 4 ? 0 : (Length - 4) / 11;
  bool Found = false;
  for (size_t I = 0; I < Entries; ++I) {
    const uint8_t* E = Answer + 4 + 11 * I;
    // Byte 3 is the entry's point; for B0 the next three bytes hold the time of the next program
    // area. The loop goes on after a match, so the last usable B0 wins.
    if (E[3] != 0xB0) continue;
    if (Bcd) {
      if (!IsValidBcd(E[4]) || !IsValidBcd(E[5]) || !IsValidBcd(E[6])) continue;
      Address = MSFToLBA(BCDToBin(E[4]), BCDToBin(E[5]), BCDToBin(E[6]));
    } else {
      // Also drops FF FF FF, as the BCD test does; an address from an earlier entry then stands.
      if (E[4] > 99 || E[5] > 59 || E[6] > 74) continue;
      Address = MSFToLBA(E[4], E[5], E[6]);
    }
    Found = true;
  }
  return Found;
}

int32_t CDRomDevice::ReadTOCEx(void* Buffer, uint16_t AllocationLength, uint8_t Format) {
  uint8_t Cdb[10] = {0x43, uint8_t(LunBits() | (Format >= 2 && Format <= 4 ? 2 : 0)), uint8_t(Format & 0x0F)};
  PutBE16(Cdb + 7, AllocationLength);
  int32_t Result = Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Buffer, AllocationLength);
  // Only -42 leads to the second try, and only if the MSF bit was set; other errors return
  // directly.
  if (Result == -42 && (Cdb[1] & 2)) {
    Cdb[1] &= uint8_t(~2);
    Result = Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Buffer, AllocationLength);
  }
  return Result;
}

// ---------------------------------------------------------------------------------
// Command builders.

int32_t CDRomDevice::ReadCD(void* Buffer, uint8_t SectorType, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  if (SectorType > 3) return -144;
  uint8_t Expected, Selection, Subchannel = 0;
  if (SectorType == rtAudio) {
    Expected = 1;
    Selection = 0x10;
    // The extra 16 or 96 bytes behind the 2352 audio bytes are sub-channel data.
    switch (BlockLength) {
      case 2352: break;
      case 2368: Subchannel = 2; break;
      case 2448: Subchannel = 4; break;
      default: return -143;
    }
  } else {
    Expected = SectorType == rtMode1 ? 2 : 4;
    switch (BlockLength) {
      case 2048: Selection = 0x10; break;
      case 2336:
        Expected = 3;
        Selection = 0x10;
        break;
      // Expected type 0 accepts any sector type, so raw reads requested as mode 1 also deliver
      // mode 2 sectors. 78h selects headers, user data and EDC/ECC; F8h adds the sync bytes, 2340
      // + 12 = 2352.
      case 2340:
        Expected = 0;
        Selection = 0x78;
        break;
      case 2352:
        Expected = 0;
        Selection = 0xF8;
        break;
      case 2368:
        Expected = 0;
        Selection = 0xF8;
        Subchannel = 2;
        break;
      default: return -143;
    }
  }
  uint8_t Cdb[12] = {0xBE, uint8_t(Expected << 2)};
  // A negative address goes out in two's complement: -150 becomes FFFFFF6Ah.
  PutBE32(Cdb + 2, uint32_t(Address));
  PutBE24(Cdb + 6, Count);
  Cdb[9] = Selection;
  Cdb[10] = Subchannel;
  return Execute(SC_EXEC_SCSI_CMD, efDataIn | efCallerBuffer, Cdb, 12, Buffer, BlockLength * Count);
}

// The vendor audio read of the older drive models (READ CDDA, D8h).
int32_t CDRomDevice::ReadCDDA(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  uint8_t Code;
  switch (BlockLength) {
    case 2352: Code = 0; break;
    case 2368: Code = 1; break;
    case 2448: Code = 2; break;
    // Sub-channel data alone, without the audio.
    case 96: Code = 3; break;
    default: return -143;
  }
  uint8_t Cdb[12] = {0xD8, LunBits()};
  PutBE32(Cdb + 2, uint32_t(Address));
  // The count takes four bytes here, against three in READ CD, which moves the sub-channel code to
  // byte 10.
  PutBE32(Cdb + 6, Count);
  Cdb[10] = Code;
  return Execute(SC_EXEC_SCSI_CMD, efDataIn | efCallerBuffer, Cdb, 12, Buffer, BlockLength * Count);
}

int32_t CDRomDevice::SetCDSpeed(uint16_t ReadKBs, uint16_t WriteKBs) {
  // Read speed goes to bytes 2-3 and write speed to bytes 4-5, in kB/s: index 4, factor 8, sends
  // 1412 or 0584h.
  uint8_t Cdb[12] = {0xBB};
  PutBE16(Cdb + 2, ReadKBs);
  PutBE16(Cdb + 4, WriteKBs);
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 12, nullptr, 0);
}
