/*
 * Carries out the recorder operations for both CD and DVD media. DoGetDiscType finds the medium by
 * a chain of queries, and types 0 and 1 are mostly handed on to TMmcRecorder. The two start
 * methods store the type in CurrentDiscType; finishing and closing rely on that stored value
 * without asking the drive again, so a start has to come first. The maximum capacity is found by a
 * query chain of its own.
 */
#include "models/DvdRecorders.h"

#include <algorithm>
#include <cstring>

#include "models/ModelSupport.h"

namespace {

// READ FORMAT CAPACITIES: the formattable descriptors after the current-capacity one,
// never more than the 252 bytes read hold.
struct TFormatCapacities {
  // A 4-byte header and 31 descriptors of 8 bytes fill the 252 bytes exactly.
  uint8_t Data[252] = {};
  uint32_t Listed = 0;  // descriptors in the capacity list, the current one included
  const uint8_t* Descriptor(uint32_t I) const { return Data + 4 + 8 * I; }
  // The type is in the upper six bits of byte 4: 0x98 gives 0x26.
  static uint8_t FormatType(const uint8_t* D) { return D[4] >> 2; }
};

int32_t ReadFormatList(CDWriter& Device, TFormatCapacities& List) {
  const int32_t Result = Device.ReadFormatCapacities(List.Data, sizeof(List.Data));
  if (Result != 1) return Result;
  // Byte 3 is the list's length in bytes: 16 gives 2 descriptors. The limit of 248 keeps Listed at
  // 31 or less, so Descriptor stays inside Data for each index below Listed.
  List.Listed = std::min<uint32_t>(List.Data[3], sizeof(List.Data) - 4) / 8;
  return 1;
}

// The size of track 1 when READ TRACK INFORMATION answers one above 1,000,000 blocks.
bool LargeFirstTrack(CDWriter& Device, uint32_t& Size) {
  uint8_t Track[28];
  // The length field does not count its own two bytes, hence the + 2. All 28 bytes must have come,
  // as the size is in the last four.
  if (Device.ReadTrackInformation(1, Track) != 1 || GetBE16(Track) + 2 < 28) return false;
  Size = GetBE32(Track + 24);
  // An 80-minute CD has 360,000 blocks, so a track above this limit can only be on a DVD. Size is
  // written even when the result is false.
  return Size > 1000000;
}

}  // namespace

int32_t TDvdRecorder::ReadDvdStructure(uint32_t Address, uint8_t Layer, uint8_t Format, uint8_t* Out, uint16_t Length) {
  uint8_t Cdb[12] = {0xAD};
  PutBE32(Cdb + 2, Address);
  Cdb[6] = Layer;
  Cdb[7] = Format;
  PutBE16(Cdb + 8, Length);
  // Clearing first makes the bytes a short answer leaves out read as zero.
  std::memset(Out, 0, Length);
  return Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 12, Out, Length);
}

// The queries run from the most specific to the least: the book type, the format list, the size of
// track 1, then the ATIP. Each path returns 1, and when no query tells anything the type is 9.
int32_t TDvdRecorder::DoGetDiscType(uint32_t& Out) {
  Out = 255;
  {
    std::vector<uint8_t> Structure(2052);
    // The book type is the high nibble of the first byte after the header.
    if (ReadDvdStructure(0, 0, 0, Structure.data(), uint16_t(Structure.size())) == 1 &&
        GetBE16(Structure.data()) + 2 >= 5) {
      // A book type not listed here falls through to the next queries.
      switch (Structure[4] >> 4) {
        case 0: Out = dtDvdRom; return 1;
        case 1: Out = dtDvdRam; return 1;
        case 2: Out = dtDvdR; return 1;
        case 3: Out = dtDvdRW; return 1;
        case 8: Out = dtDvdPlusR; return 1;
        case 9: Out = dtDvdPlusRW; return 1;
      }
    }
  }
  TFormatCapacities List;
  if (ReadFormatList(*this, List) == 1) {
    // The whole list is read, so when both types occur the last one decides.
    uint32_t Found = 0;
    for (uint32_t I = 1; I < List.Listed; ++I) {
      const uint8_t Type = TFormatCapacities::FormatType(List.Descriptor(I));
      if (Type == 0x15) Found = dtDvdRW;
      if (Type == 0x26) Found = dtDvdPlusRW;
    }
    if (Found) {
      Out = Found;
      return 1;
    }
  }
  uint32_t Size = 0;
  if (LargeFirstTrack(*this, Size)) {
    Out = dtDvdPlusR;
    return 1;
  }
  uint8_t Atip[28];
  // The ATIP counts only when bytes 8 to 10 arrived and are not all zero; bit 6 of byte 6 then
  // tells CD-RW from CD-R.
  if (ReadATIP(Atip) == 1 && GetBE16(Atip) + 2 >= 11 && (Atip[8] | Atip[9] | Atip[10]) != 0)
    Out = (Atip[6] & 0x40) ? 1 : 0;
  else
    Out = 9;
  return 1;
}

int32_t TDvdRecorder::DoGetDiscMaximumCapacity(uint32_t& Out) {
  uint8_t Atip[28];
  // Bytes 12 to 14 hold the lead-out time, so at least 15 bytes must have come.
  if (ReadATIP(Atip) == 1 && GetBE16(Atip) + 2 >= 15 && CapacityOfLeadOut(Atip + 12, Out)) return 1;
  TFormatCapacities List;
  if (ReadFormatList(*this, List) == 1)
    for (uint32_t I = 1; I < List.Listed; ++I) {
      const uint8_t* D = List.Descriptor(I);
      const uint8_t Type = TFormatCapacities::FormatType(D);
      if (Type == 0x15 || Type == 0x26) {
        Out = GetBE32(D);
        return 1;
      }
    }
  // Out may hold a small track size after a false result; the lines below replace it or set it to
  // 0.
  if (LargeFirstTrack(*this, Out)) return 1;
  if (DoGetDiscCurrentCapacity(Out) == 1 && Out != 0) return 1;
  Out = 0;
  return 0;
}

int32_t TDvdRecorder::DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) {
  uint32_t Type;
  if (DoGetDiscType(Type) != 1) return -300;
  if (Type <= 1) return TMmcRecorder::DoGetNextWritableAddress(WriteType, Out);
  // The range test relies on the four recordable DVD types having the consecutive values 4 to 7.
  // Writing on them starts at block 0.
  if (Type >= dtDvdR && Type <= dtDvdPlusRW) {
    Out = 0;
    return 1;
  }
  return -300;
}

int32_t TDvdRecorder::DoStartDAORecording(DAORecord& Record) {
  // The type is stored even when the recording is then refused.
  if (DoGetDiscType(CurrentDiscType) != 1) return -300;
  if (CurrentDiscType <= 1) return TMmcRecorder::DoStartDAORecording(Record);
  return -300;
}

int32_t TDvdRecorder::SetDvdRWritePage(const TAORecord& Record) {
  return ChangeWriteParameters([&](uint8_t* P) {
    // Bit 6 survives, the rest is rebuilt: 0x61 with a test write becomes 0x40 + 0x10 + 2 = 0x52.
    P[2] = uint8_t((P[2] & 0x40) | (Record.TestWrite ? 0x10 : 0) | 2);  // session-at-once, BUFE kept
    P[3] = 4;
    P[4] = uint8_t((P[4] & 0xF0) | 8);
    P[7] = uint8_t(P[7] & 0xC0);
    P[8] = 0;
    std::memset(P + 10, 0, 5);
    P[15] = 150;
    std::memset(P + 16, 0, 32);
    return 1;
  });
}

int32_t TDvdRecorder::DoStartTAORecording(TAORecord& Record) {
  if (DoGetDiscType(CurrentDiscType) != 1) return -300;
  const uint32_t Type = CurrentDiscType;
  if (Type <= 1) return TMmcRecorder::DoStartTAORecording(Record);
  if (Type < dtDvdR || Type > dtDvdPlusRW) return -300;
  const bool Minus = Type == dtDvdR || Type == dtDvdRW;
  if (Minus) {
    // The start value 255 makes a status that was never filled in count as not writable.
    uint32_t State = 255;
    if (DoGetWriteStatus(State) != 1 || State != 0) return -301;
  }
  if (SetCDSpeed(0xFFFF, SpeedKBs(Record.SpeedIndex)) != 1) return -310;
  if (Minus && SetDvdRWritePage(Record) != 1) return -308;
  if (WriteFlags & wfUnderrunProtection) SetBufferUnderrunProtection(Record.UnderrunProtection != 0);
  // The reservation follows the write page, since session-at-once needs its size beforehand:
  // length 1000 and postgap 150 reserve 1150 blocks.
  if (Minus && ReserveTrack(Record.Track.Length + Record.Track.Postgap) != 1) return -319;
  NextWriteAddress = 0;
  return 1;
}

int32_t TDvdRecorder::DoFinishTAORecording(TAORecord& Record) {
  const uint32_t Type = CurrentDiscType;
  // The plus types finish as a CD track does; DVD-R and DVD-RW only need the cache flushed and the
  // drive idle.
  if (Type <= 1 || Type == dtDvdPlusR || Type == dtDvdPlusRW) return TMmcRecorder::DoFinishTAORecording(Record);
  if (Type != dtDvdR && Type != dtDvdRW) return -300;
  const bool Progress = Record.Progress != 0;
  if (Progress) PostEvent(2, {0});
  const int32_t Result = SynchronizeCache(true);
  if (Result != 1) return Result;
  WaitForLongOperation();
  if (Progress) PostEvent(3);
  return 1;
}

int32_t TDvdRecorder::DoCloseSession(uint8_t SessionFormat, bool MultiSession) {
  // Without an earlier start the type is still 255 and the result -300.
  switch (CurrentDiscType) {
    case 0:
    case 1: return TMmcRecorder::DoCloseSession(SessionFormat, MultiSession);
    case dtDvdR:
    case dtDvdRW:
    case dtDvdPlusRW: return 1;
    case dtDvdPlusR: {
      const int32_t Result = CloseTrackSession(true, 5, 0);
      return Result == 1 ? WaitForLongOperation() : Result;
    }
    default: return -300;
  }
}

int32_t TDvdRecorder::DoFormatDisc(uint32_t SizeLimit, uint32_t PacketSize) {
  uint32_t Type;
  if (DoGetDiscType(Type) != 1) return -300;
  if (Type == 1) return TMmcRecorder::DoFormatDisc(SizeLimit, PacketSize);
  if (Type != dtDvdRW && Type != dtDvdPlusRW) return -302;
  TFormatCapacities List;
  if (ReadFormatList(*this, List) != 1 || List.Listed < 2) return -302;
  const uint8_t* Chosen = nullptr;
  for (uint32_t I = 1; I < List.Listed && !Chosen; ++I) {
    const uint8_t FormatType = TFormatCapacities::FormatType(List.Descriptor(I));
    // The first usable descriptor in the drive's order wins. Index 0 is the current capacity and
    // no choice, so the list needs two entries.
    if (FormatType == 0 || FormatType == 0x10 || FormatType == 0x26) Chosen = List.Descriptor(I);
  }
  if (!Chosen) return -302;
  uint32_t Blocks = GetBE32(Chosen);
  // The limit can only lower the size, and 0xFFFFFFFF means no limit.
  if (SizeLimit != 0xFFFFFFFF && SizeLimit < Blocks) Blocks = SizeLimit;
  uint8_t FormatType = TFormatCapacities::FormatType(Chosen);
  // Type 0 is formatted as 0x10, which needs the fixed packet page of 16 blocks set before the
  // command.
  if (FormatType == 0) FormatType = 0x10;
  if (FormatType == 0x10 && SetFixedPacketPage(16) != 1) return -307;
  // The header announces 8 bytes, one descriptor; its bit 1 in byte 1 asks for an immediate
  // return, which is why the wait follows. Type 0x26 is stored as 0x98.
  uint8_t List12[12] = {0, 2, 0, 8};
  PutBE32(List12 + 4, Blocks);
  List12[8] = uint8_t(FormatType << 2);
  PutBE24(List12 + 9, FormatType == 0x10 ? 16 : 0);
  const int32_t Result = FormatUnit(1, List12, sizeof(List12));
  if (Result != 1) return Result;
  WaitForLongOperation();
  return 1;
}
