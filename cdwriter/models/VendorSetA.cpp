/*
 * Carries out the recorder operations with vendor command set A, letting the capability entry
 * choose the tray command, the audio read, the speed page and the disc-at-once method.
 * Track-at-once sets speed and block format, opens the track with 0xE6 and ends with a cache
 * synchronize. Disc-at-once either goes through the shared vendor table of contents or builds a
 * track table, sends it with 0xEF and starts with 0xF0. In between, the raw blocks must pass
 * through PrepareRawBlocks, which scrambles and swaps them in place; FixSubchannelData does the
 * opposite work on blocks that were read.
 */
#include "models/VendorSetA.h"

#include <algorithm>
#include <cstring>

#include "devices/CDSector.h"
#include "models/ModelSupport.h"
#include "models/ReaderModels.h"

namespace {

// The mode codes of 0xED and the track table: audio 0, mode 1 2, mode 2 3, CD-i 4.
uint8_t ModeCode(uint8_t Mode) { return Mode == 0 ? 0 : uint8_t(Mode + 1); }
// The class of a track: 0 audio, 1 mode 1, 2 mode 2 and CD-i.
uint8_t TrackClass(uint8_t Mode) { return Mode == 0 ? 0 : Mode == 1 ? 1 : 2; }

}  // namespace

int32_t TVendorSetA::Tray(bool Eject) {
  TCdb Cdb(*this, 0xE7);
  Cdb[8] = Eject ? 1 : 0;
  return Cdb.Send(*this);
}

int32_t TVendorSetA::DoEjectDisc() { return FCapability.VendorTray ? Tray(true) : TVendorRecorder::DoEjectDisc(); }

int32_t TVendorSetA::DoLoadDisc() { return FCapability.VendorTray ? Tray(false) : TVendorRecorder::DoLoadDisc(); }

int32_t TVendorSetA::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  if (FCapability.CddaAudio) return ReaderCommands::ReadCddaD8(*this, Buffer, BlockLength, Count, Address);
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

int32_t TVendorSetA::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

int32_t TVendorSetA::DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) {
  return ReaderCommands::SetBlockDescriptorParameters(*this, SectorType, BlockLength, !FCapability.ReadParamsDataOnly);
}

// Reading and writing send the same page for a given speed kind, so each call replaces the whole
// setting of the one before, the test flag included.
int32_t TVendorSetA::SelectSpeedPage(uint8_t Index, bool Writing, bool TestWrite) {
  const uint8_t Test = TestWrite ? 1 : 0;
  switch (FCapability.Speed) {
    case TSpeedKind::Table: {
      static const uint8_t Codes[4] = {1, 2, 4, 6};
      // An index above 3 is held at the last entry, so it sends code 6 instead of reading past the
      // table.
      return SelectPage6(*this, PageList6(0x23, {Codes[std::min<uint8_t>(Index, 3)], Test, 0, 0, 0, 0}));
    }
    case TSpeedKind::Flag: {
      // For writing, the byte is a flag: 1 for index 0 and 0 for any higher index.
      if (Writing) return SelectPage6(*this, PageList6(0x23, {uint8_t(Index == 0 ? 1 : 0), Test, 0, 0, 0, 0}));
      // For reading, indexes 0, 1 and 2 give 1, 2 and 0, and higher ones also give 0. Model 0A02
      // takes this code in the first byte of the page, the others in the third.
      const uint8_t Code = Index == 0 ? 1 : Index == 1 ? 2 : 0;
      if (ModelId() == 0x0A02) return SelectPage6(*this, PageList6(0x23, {Code, 0, 0, 0, 0, 0}));
      return SelectPage6(*this, PageList6(0x23, {0, 0, Code, 0, 0, 0}));
    }
    case TSpeedKind::TwoFour:
      // Only index 1 selects 2; every other index, 0 included, selects 4.
      return SelectPage6(*this, PageList6(0x23, {uint8_t(Index == 1 ? 2 : 4), Test, 0, 0, 0, 0}));
    case TSpeedKind::Page31: {
      static const uint8_t Codes[3] = {1, 2, 4};
      // The speed code fills the high half of the byte and the test flag the low: index 2 with a
      // test write gives 4 << 4 | 1 = 0x41.
      return SelectPage6(*this, PageList6(0x31, {0, uint8_t(Codes[std::min<uint8_t>(Index, 2)] << 4 | Test)}));
    }
  }
  return -102;
}

int32_t TVendorSetA::DoSetSpeed(uint8_t ReadIndex, uint8_t) {
  // The write index is ignored and the test flag goes out as 0. A call between
  // DoSetWriteParameters and the recording would therefore undo a test write.
  return SelectSpeedPage(Clamped(ReadIndex, HighestReadSpeed[0]), false, false);
}

int32_t TVendorSetA::DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) {
  return SelectSpeedPage(Clamped(SpeedIndex, HighestWriteSpeed), true, TestWrite);
}

int32_t TVendorSetA::GetSessionCount() {
  return FCapability.FirstSessionCount ? FirstSessionCount() : TVendorRecorder::GetSessionCount();
}

void TVendorSetA::FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  if (BlockLength != 2352) return;
  for (uint32_t I = 0; I < Count; ++I) {
    uint8_t* Block = static_cast<uint8_t*>(Buffer) + size_t(I) * 2352;
    // Data sectors begin with the sync pattern, so a block without it is taken as audio and has
    // its bytes swapped back. Blocks with the pattern keep their byte order.
    if (!HasSyncPattern(Block))
      SwapWords(Block, 2352);
    else if (FCapability.RawFix == TRawFixKind::Descramble)
      ScrambleSector(Block);  // scrambling a scrambled sector restores it
  }
}

int32_t TVendorSetA::PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count) {
  if (BlockLength != 2352) return 1;
  for (uint32_t I = 0; I < Count; ++I) {
    uint8_t* Block = static_cast<uint8_t*>(Blocks) + size_t(I) * 2352;
    // The sync test and the scrambling must come before the swap. Swapped, the pattern 00 FF .. FF
    // 00 would begin FF 00 and no longer be recognised, and the scrambling would meet the bytes in
    // the wrong order.
    if (HasSyncPattern(Block)) ScrambleSector(Block);
    SwapWords(Block, 2352);
  }
  return 1;
}

int32_t TVendorSetA::DoCloseSession(uint8_t SessionFormat, bool MultiSession) {
  return CloseSessionE9(SessionFormat, MultiSession);
}

int32_t TVendorSetA::DoGetNextWritableAddress(uint8_t, int32_t& Out) { return ReadVendorAddress(Out); }

int32_t TVendorSetA::DoGetWriteStatus(uint32_t& Out) { return WriteStatusFromAddress(Out); }

int32_t TVendorSetA::WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return WriteAtArgument(Buffer, BlockLength, Count, Address);
}

int32_t TVendorSetA::DoStartTAORecording(TAORecord& Record) {
  const TrackInfo& T = Record.Track;
  // A failed speed page is reported as -310 whatever the drive answered, whereas the two steps
  // after it pass on their own result.
  if (DoSetWriteParameters(Record.SpeedIndex, Record.TestWrite != 0) != 1) return -310;
  int32_t Result = SetReadParameters(T.Mode, T.BlockSize, false);
  if (Result != 1) return Result;
  if (T.Mode == 2) {
    Result = SelectMode2Page(*this);
    if (Result != 1) return Result;
  }
  if (T.Mode > 3) return -144;
  TCdb Cdb(*this, 0xE6);
  Cdb[5] = T.TrackNumber;
  // Audio is marked by the added 4: plain audio sends 4, audio with pre-emphasis 5, mode 1 sends
  // 1, and modes 2 and 3 both send 2.
  const uint8_t Type = T.Mode == 0 ? (T.PreEmphasis ? 1 : 0) : T.Mode == 1 ? 1 : 2;
  Cdb[6] = uint8_t(Type | (T.Mode == 0 ? 4 : 0));
  return Cdb.Send(*this) == 1 ? 1 : -308;
}

int32_t TVendorSetA::DoFinishTAORecording(TAORecord&) { return SynchronizeCache(false); }

void TVendorSetA::AbortDAORecording() { SynchronizeAndAllow(); }

void TVendorSetA::AbortTAORecording() { SynchronizeAndAllow(); }

int32_t TVendorSetA::SendCatalogPage(const DiscInfo& Disc) {
  std::vector<uint8_t> List = PageList6(0x22, {uint8_t(Disc.CatalogPresent ? 1 : 0), 0, 0, 0, 0, 0, 0, 0});
  // The offset skips the 4-byte parameter header, the page's code and length bytes and the flag.
  // The 13 digits then take the seven bytes left in the page.
  if (Disc.CatalogPresent) PutCatalogBcd(&List[4 + 3], Disc.Catalog);
  return SelectPage6(*this, List);
}

// Works in two passes: the cue points are first reduced to one span per track, then each span
// becomes an entry, because an entry needs the start and pregap of the track after it. Nothing is
// sent here, so a refused layout leaves no table in the drive.
int32_t TVendorSetA::BuildTrackTable(const DAORecord& Record, std::vector<uint8_t>& Table) const {
  const DiscLayout& Layout = *Record.Layout;
  const DiscInfo& Disc = *Layout.Disc;
  for (int I = 0; I < Disc.TrackCount && I < 100; ++I) {
    if (Disc.Tracks[I].BlockSize != 2352) return -143;
    if (Disc.Tracks[I].Mode > 3) return -144;
  }
  // Each track's first cue point and its index-1 point.
  struct TSpan {
    int32_t First = 0, Index1 = 0;
    bool Index0 = false;
  };
  std::vector<TSpan> Spans(size_t(Disc.TrackCount));
  // This address stands only if the layout has no lead-out point; the loop replaces it when it
  // meets one.
  int32_t LeadOut = Disc.LeadOutAddress;
  for (int I = 0; I < Layout.CuePointCount; ++I) {
    const CuePoint& P = Layout.CuePoints[I];
    if (P.Track == LeadOutTrack) {
      LeadOut = CuePointAddress(P);
      break;
    }
    const TrackInfo* T = FindLayoutTrack(Disc, P.Track);
    if (!T) return -102;
    // The subtraction gives the track's position in Disc.Tracks, so entries follow the order of
    // that array and not the track numbers.
    TSpan& S = Spans[size_t(T - Disc.Tracks)];
    if (I == 0 || Layout.CuePoints[I - 1].Track != P.Track) {
      // Index1 starts out equal to First, so a track without an index-1 point counts as having no
      // pregap.
      S.First = S.Index1 = CuePointAddress(P);
      S.Index0 = P.Index == 0;
    }
    if (P.Index == 1) S.Index1 = CuePointAddress(P);
  }
  const TrackInfo& First = Disc.Tracks[0];
  Table.assign(32, 0);
  // For example, a mode 1 first track with MultiSession and a catalog gives 2 | 8 | 0x80 = 0x8A.
  Table[1] = uint8_t(ModeCode(First.Mode) | (Record.Options.MultiSession ? 8 : 0) | (Disc.CatalogPresent ? 0x80 : 0));
  if (Disc.CatalogPresent) PutCatalogBcd(&Table[4], Disc.Catalog);
  for (size_t I = 0; I < Spans.size(); ++I) {
    const TrackInfo& T = Disc.Tracks[I];
    const TSpan& S = Spans[I];
    uint8_t E[32] = {T.TrackNumber};
    const uint8_t Type = T.Mode == 0 ? uint8_t((T.PreEmphasis ? 1 : 0) + (T.FourChannel ? 2 : 0)) : T.Mode == 1 ? 1 : 2;
    E[1] = uint8_t(Type | (T.Mode == 0 ? 4 : 0));
    // Bit 0 is the inverse of DCP, bit 1 is set in every entry and bit 2 announces the ISRC bytes.
    // A track with an ISRC and DCP clear gets 7.
    E[2] = uint8_t((T.DCP ? 0 : 1) | 2 | (T.ISRCPresent ? 4 : 0));
    const bool Last = I + 1 == Spans.size();
    const int32_t Next = Last ? LeadOut : Spans[I + 1].First;
    // The length runs from the track's first point to that of the next track, so it includes the
    // track's own pregap but not the next one's.
    PutBE32(E + 5, uint32_t(Next - S.First));
    PutBE16(E + 9, uint32_t(S.Index1 - S.First));
    // The pause before the next track: what of 150 blocks its own pregap leaves.
    const int32_t NextPregap = Last ? 0 : Spans[I + 1].Index1 - Spans[I + 1].First;
    // If the next track starts at 10000 with its index 1 at 10100, its pregap is 100 and 50 is
    // stored here. The last track has no next pregap and gets 150.
    PutBE16(E + 11, uint32_t(NextPregap >= 150 ? 0 : 150 - NextPregap));
    if (T.ISRCPresent) {
      // The first five characters take a byte each, counted from '0': '7' becomes 7 and 'A'
      // becomes 17. The remaining characters are packed from byte 18 on.
      for (int C = 0; C < 5; ++C) E[13 + C] = uint8_t(T.ISRC[C] - 48);
      PutIsrcNibbles(E + 18, T.ISRC);
    }
    Table.insert(Table.end(), E, E + 32);
  }
  // A closing entry under the lead-out number ends the table. With the 32-byte header, ten tracks
  // make (10 + 2) * 32 = 384 bytes.
  uint8_t End[32] = {0xAA};
  PutBE16(End + 3, 6750);
  Table.insert(Table.end(), End, End + 32);
  return 1;
}

int32_t TVendorSetA::DoStartDAORecording(DAORecord& Record) {
  const DiscLayout& Layout = *Record.Layout;
  const DiscInfo& Disc = *Layout.Disc;
  const WriteOptions& O = Record.Options;
  if (FCapability.Dao == TDaoKind::Toc) {
    TVendorDaoStyle Style;
    Style.SpeedFailure = -310;
    Style.Catalog = [this](const DiscInfo& D) { return SendCatalogPage(D); };
    // The max keeps the index at 0 when the track count is 0.
    const TrackInfo* Last = &Disc.Tracks[std::max(1, int(Disc.TrackCount)) - 1];
    if (Last->Mode > 3) return -144;
    const bool Multi = O.MultiSession && (WriteFlags & wfVendorTocMultisession);
    // Model 0E00 takes no class of the last track.
    const uint8_t LastClass = ModelId() == 0x0E00 ? 0 : TrackClass(Last->Mode);
    // MultiSession sets bit 3 and the class of the last track sits from bit 4 up: both flags
    // granted and a mode 2 track give 8 | 2 << 4 = 0x28.
    Style.DiscCodeBits = uint8_t((Multi ? 8 : 0) | LastClass << 4);
    return StartVendorDAORecording(Record, Style);
  }
  if (DoSetWriteParameters(O.SpeedIndex, O.TestWrite != 0) != 1) return -310;
  // Writing starts after the first cue point's span, counted from -150: a first span of 150 blocks
  // gives address 0, and a lone cue point gives -150.
  NextWriteAddress = (Layout.CuePointCount > 1 ? SpanToNext(Layout, 0) : 0) - 150;
  // One 2352-byte format serves the whole disc, whatever the track modes; BuildTrackTable refuses
  // tracks of any other block size with -143.
  if (SetReadParameters(rtMode1, 2352, false) != 1) return -303;
  std::vector<uint8_t> Table;
  const int32_t Built = BuildTrackTable(Record, Table);
  if (Built != 1) return Built;
  TCdb Send(*this, 0xEF);
  Send[1] |= 1;
  PutBE16(&Send[7], uint32_t(Table.size()));
  // The drive must hold the whole table before 0xF0 starts the recording, so a failed transfer
  // ends here with -314.
  if (Send.Send(*this, efDataOut, Table.data(), uint32_t(Table.size())) != 1) return -314;
  return TCdb(*this, 0xF0).Send(*this);
}

int32_t TVendorSetA::DoFinishDAORecording(DAORecord& Record) {
  if (FCapability.Dao == TDaoKind::Toc) return FinishVendorDAORecording(Record);
  SynchronizeCache(false);
  return 1;
}
