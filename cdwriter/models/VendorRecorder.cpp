/*
 * Gives the recorders of the vendor command sets their default answers and the pieces they share.
 * Operations without a command behind them return -42, and the status and type queries succeed
 * with 255, so a command set overrides what its drives can do. ReadVendorAddress and
 * CloseSessionE9 send their commands through TCdb and pass on its result, where 1 is success. The
 * cue sheet part needs no drive: WalkCuePoints goes through a layout once and adds 8-byte entries
 * to a TVendorCueSheet, with the form of each track coming from the callbacks in TCueWalk.
 */
#include "models/VendorRecorder.h"

#include <cstring>

#include "models/ModelSupport.h"

// FCapability is a reference, so the capability entry passed in must outlive the recorder.
TVendorRecorder::TVendorRecorder(const DeviceIdentity& Identity, const TModelCapability& Capability)
    : CDWriter(Identity), FCapability(Capability) {
  ApplyRecorderValues(*this, Capability);
}

// The qualified call goes past CDWriter straight to ASPIDevice, as in the next two methods; an
// unqualified one would call this override again without end.
int32_t TVendorRecorder::DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount) {
  return ASPIDevice::DoSetErrorRecovery(RecoveryParameter, ReadRetryCount);
}

int32_t TVendorRecorder::DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount) {
  return ASPIDevice::DoSetBlockDescriptor(DensityCode, BlockLength, BlockCount);
}

int32_t TVendorRecorder::DoSetInactivityTimer(uint8_t Multiplier) {
  return ASPIDevice::DoSetInactivityTimer(Multiplier);
}

int32_t TVendorRecorder::DoEraseDisc(int32_t) { return -42; }

int32_t TVendorRecorder::DoFormatDisc(uint32_t, uint32_t) { return -42; }

int32_t TVendorRecorder::DoGetDiscMaximumCapacity(uint32_t& Out) {
  uint8_t Atip[28];
  // The length field does not count its own two bytes, hence + 2. At least 15 bytes must have come
  // so that offsets 12 to 14 hold data: a field of 13 passes, one of 12 falls back.
  if (ReadATIP(Atip) == 1 && GetBE16(Atip) + 2 >= 15 && CapacityOfLeadOut(Atip + 12, Out)) return 1;
  // The fallback is 74 minutes at 75 blocks a second. The result is 1 either way, so a caller
  // cannot tell it from a capacity read off the disc.
  Out = 333000;
  return 1;
}

int32_t TVendorRecorder::DoGetDiscStatus(DiscStatusRecord& Status) {
  Status = {255, 255, 255};
  return 1;
}

int32_t TVendorRecorder::DoGetDiscType(uint32_t& Out) {
  Out = 255;
  return 1;
}

int32_t TVendorRecorder::DoGetWriteStatus(uint32_t& Out) {
  Out = 255;
  return 1;
}

int32_t TVendorRecorder::PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count) {
  // The blocks are changed in place; other block lengths pass untouched and still count as
  // prepared.
  if (BlockLength == 2352) ScrambleSyncedBlocks(Blocks, Count);
  return 1;
}

int32_t TVendorRecorder::FlushCache(bool) { return -42; }

int32_t TVendorRecorder::SetBufferUnderrunProtection(bool) { return -42; }

int32_t TVendorRecorder::ReadVendorAddress(int32_t& Out) {
  uint8_t Answer[6] = {};
  TCdb Cdb(*this, 0xE2);
  Cdb[3] = 1;
  Cdb[8] = sizeof(Answer);
  const int32_t Result = Cdb.Send(*this, efDataIn, Answer, sizeof(Answer));
  // The address is in bytes 1 to 4, high byte first. On failure Out keeps what the caller had in
  // it.
  if (Result == 1) Out = int32_t(GetBE32(Answer + 1));
  return Result;
}

int32_t TVendorRecorder::CloseSessionE9(uint8_t SessionFormat, bool MultiSession) {
  static const uint8_t Codes[4] = {0, 1, 3, 4};
  // This check must stay ahead of the lookup, which has four entries. Format 2 with MultiSession
  // puts 3 | 8 = 0x0B in byte 8.
  if (SessionFormat > 3) return -144;
  TCdb Cdb(*this, 0xE9);
  Cdb[8] = uint8_t(Codes[SessionFormat] | (MultiSession ? 8 : 0));
  return Cdb.Send(*this);
}

int32_t TVendorRecorder::FirstSessionCount() {
  uint8_t Answer[12] = {};
  // Answer[2] counts only when three bytes or more came back: a length field of 0 gives 2, and so
  // session 1.
  if (DoReadTOC(Answer, sizeof(Answer), 1) != 1 || GetBE16(Answer) + 2 < 3) return 1;
  return Answer[2];
}

// The result is 1 even when the address cannot be read; only Out = 2 tells of that. The address
// comes through the virtual call, so each command set's own way of finding it is used.
int32_t TVendorRecorder::WriteStatusFromAddress(uint32_t& Out) {
  int32_t Address = 0;
  if (DoGetNextWritableAddress(0, Address) == 1)
    Out = Address > 0 ? 1 : 0;
  else
    Out = 2;
  return 1;
}

int32_t TVendorRecorder::WriteAtArgument(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  // A negative address travels as two's complement, so -150 is sent as 0xFFFFFF6A. Count is
  // narrowed to 16 bits and must stay below 65536.
  return Write10(Buffer, uint32_t(Address), uint16_t(Count), BlockLength);
}

void TVendorRecorder::SynchronizeAndAllow() {
  // The cache is written out before the medium is released. Neither result is checked, so the
  // release is sent even after a failed synchronize.
  SynchronizeCache(false);
  PreventAllow(false);
}

bool TVendorRecorder::QFixApplies() const { return RevisionFrom(*this, FCapability.QFixFrom); }

// ---------------------------------------------------------------------------------
// Vendor cue sheets.

uint8_t* TVendorCueSheet::Add(uint8_t Byte0, uint8_t Track, uint8_t Index, uint8_t Byte3, uint8_t Byte4,
                              int32_t Address) {
  uint8_t Msf[3];
  LBAToMSF(Address, Msf);
  const uint8_t Entry[8] = {Byte0,
                            Track == 0xAA ? uint8_t(0xAA) : BinToBCD(Track),
                            BinToBCD(Index),
                            Byte3,
                            Byte4,
                            BinToBCD(Msf[0]),
                            BinToBCD(Msf[1]),
                            BinToBCD(Msf[2])};
  return AddBytes(Entry);
}

uint8_t* TVendorCueSheet::AddBytes(const uint8_t Entry[8]) {
  // Bytes are added in whole entries only, which keeps the division by 8 in Count() exact.
  FBytes.insert(FBytes.end(), Entry, Entry + 8);
  return &FBytes[FBytes.size() - 8];
}

bool IsTwoPartPregap(const CuePoint& Point, const TrackInfo& Track, const TrackInfo* Previous) {
  // The first track has no Previous, and an audio track (mode 0) never needs the split, whatever
  // comes before it.
  return Point.Index == 0 && Previous && Track.Mode != 0 && Track.Mode != Previous->Mode;
}

int32_t SpanToNext(const DiscLayout& Layout, int Index) {
  if (Index + 1 >= Layout.CuePointCount) return 0;
  return CuePointAddress(Layout.CuePoints[Index + 1]) - CuePointAddress(Layout.CuePoints[Index]);
}

void AddIsrcEntries(TVendorCueSheet& Sheet, const TrackInfo& Track) {
  const uint8_t Head[2] = {uint8_t(ControlNibble(Track) << 4 | 3), BinToBCD(Track.TrackNumber)};
  for (int Half = 0; Half < 2; ++Half) {
    uint8_t Entry[8];
    std::memcpy(Entry, Head, 2);
    std::memcpy(Entry + 2, Track.ISRC + 6 * Half, 6);
    Sheet.AddBytes(Entry);
  }
}

void AddCatalogEntries(TVendorCueSheet& Sheet, const DiscInfo& Disc) {
  uint8_t First[8] = {2}, Second[8] = {2};
  std::memcpy(First + 1, Disc.Catalog, 7);
  std::memcpy(Second + 1, Disc.Catalog + 7, 6);
  Sheet.AddBytes(First);
  Sheet.AddBytes(Second);
}

// FormOf and LeadOutForm must be set, since they are called without a test; only AtNewTrack may be
// empty. The points of one track must follow each other, because a change of track is what starts
// a new form.
int32_t WalkCuePoints(const DiscLayout& Layout, TVendorCueSheet& Sheet, const TCueWalk& Walk) {
  const DiscInfo& Disc = *Layout.Disc;
  const TrackInfo* Current = nullptr;
  const TrackInfo* Previous = nullptr;
  TCueForm Form, PreviousForm;
  uint8_t Control = 0, PreviousControl = 0;
  for (int I = 0; I < Layout.CuePointCount; ++I) {
    const CuePoint& P = Layout.CuePoints[I];
    int32_t Address = CuePointAddress(P);
    if (P.Track == LeadOutTrack) {
      if (!Current) return -102;
      const TCueForm LeadOut = Walk.LeadOutForm(*Current);
      Sheet.Add(uint8_t(Control << 4 | 1), 0xAA, 1, LeadOut.Byte3, LeadOut.Byte4, Address);
      return 1;
    }
    const TrackInfo* T = FindLayoutTrack(Disc, P.Track);
    if (!T) return -102;
    if (T != Current) {
      // The old form and control are saved before FormOf overwrites Form; the first part of a
      // two-part pregap is still written with them.
      Previous = Current;
      PreviousForm = Form;
      PreviousControl = Control;
      const int32_t Result = Walk.FormOf(*T, Form);
      if (Result != 1) return Result;
      Control = ControlNibble(*T);
      Current = T;
      if (Walk.AtNewTrack) Walk.AtNewTrack(*T, Sheet);
      // Such a track gets an index 0 of no length: its entry and the index-1 entry below carry the
      // same address.
      if (Walk.Index0First && P.Index != 0)
        Sheet.Add(uint8_t(Control << 4 | 1), P.Track, 0, Form.Byte3, Form.Byte4, Address);
    }
    if (IsTwoPartPregap(P, *T, Previous)) {
      // 225 blocks are the 75 in the previous track's form plus 150 in the track's own. A pregap
      // of 225 at address 10000 gives entries at 10000 and 10075.
      if (SpanToNext(Layout, I) < 225) ThrowMsgVec(-315);
      Sheet.Add(uint8_t(PreviousControl << 4 | 1), P.Track, 0, PreviousForm.Byte3, PreviousForm.Byte4, Address);
      Address += 75;
    }
    Sheet.Add(uint8_t(Control << 4 | 1), P.Track, P.Index, Form.Byte3, Form.Byte4, Address);
  }
  // Reached when the points run out before a lead-out, as with an empty layout; the sheet may then
  // be partly filled.
  return -102;
}
