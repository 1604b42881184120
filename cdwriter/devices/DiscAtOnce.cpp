// The start and finish of disc-at-once recording: the MMC cue sheet with the CD-TEXT
// lead-in as R-W sub-channel, the raw mode with its Q sub-channel generated from tables
// built at the start, and the vendor variant with its own table of contents.
#include <algorithm>
#include <cstring>

#include "base/Clock.h"
#include "devices/CDSector.h"
#include "devices/CDWriter.h"
#include "frame/MsgVec.h"
#include "layout/CDText.h"
#include "layout/CueSheet.h"
#include "win/Sync.h"

namespace {

const TrackInfo* FindTrack(const DiscInfo& Disc, uint8_t Number) { return FindLayoutTrack(Disc, Number); }

// The count is raised to at least 1 before the subtraction, so an empty disc yields element 0
// instead of index -1.
const TrackInfo& LastTrack(const DiscInfo& Disc) { return Disc.Tracks[std::max(1, int(Disc.TrackCount)) - 1]; }

// Appends one eight-byte cue sheet entry. The address goes in as binary minute, second and frame,
// not BCD; INT32_MIN stands for no address and leaves those three bytes zero.
void PutEntry(std::vector<uint8_t>& Sheet, uint8_t ControlAdr, uint8_t Track, uint8_t Index, uint8_t Form, uint8_t Scms,
              int32_t Address) {
  uint8_t Msf[3] = {0, 0, 0};
  if (Address != INT32_MIN) LBAToMSF(Address, Msf);
  const uint8_t E[8] = {ControlAdr, Track, Index, Form, Scms, Msf[0], Msf[1], Msf[2]};
  Sheet.insert(Sheet.end(), E, E + 8);
}

// Writes a length of time, not a disc position, as three BCD bytes. A negative count is written as
// zero, because BCD has no sign.
void PutBcdTime(uint8_t* P, int32_t Blocks) {
  uint8_t Msf[3];
  BlocksToMSF(std::max(Blocks, 0), Msf);
  for (int I = 0; I < 3; ++I) P[I] = BinToBCD(Msf[I]);
}

}  // namespace

// Returns the first entry with that number, or null, and looks at no more than 100 entries
// whatever TrackCount says. The pointer leads into Disc itself, so it lasts only as long as Disc
// does, and callers compare such pointers to tell tracks apart.
const TrackInfo* FindLayoutTrack(const DiscInfo& Disc, uint8_t Number) {
  for (int I = 0; I < Disc.TrackCount && I < 100; ++I)
    if (Disc.Tracks[I].TrackNumber == Number) return &Disc.Tracks[I];
  return nullptr;
}

// Packs 13 digits into seven bytes, high nibble first: "1234567890123" becomes 12 34 56 78 90 12
// 30. An even position overwrites the whole byte and an odd one fills its low half, so Out need
// not be cleared beforehand, and the last low nibble ends as zero.
void PutCatalogBcd(uint8_t* Out, const char Catalog[13]) {
  for (int I = 0; I < 13; ++I) {
    const uint8_t Digit = uint8_t(Catalog[I] & 0x0F);
    Out[I / 2] = uint8_t(I % 2 ? (Out[I / 2] & 0xF0) | Digit : Digit << 4);
  }
}

// Packs the seven digits from Isrc[5] on into four bytes, so "9800012" becomes 98 00 01 20. The
// first five characters are left to the caller, which stores them in a form of its own.
void PutIsrcNibbles(uint8_t* Out, const char Isrc[12]) {
  for (int I = 0; I < 7; ++I) {
    const uint8_t Nibble = uint8_t(Isrc[5 + I] & 0x0F);
    Out[I / 2] = uint8_t(I % 2 ? (Out[I / 2] & 0xF0) | Nibble : Nibble << 4);
  }
}

// ---------------------------------------------------------------------------------
// The MMC cue sheet.

int32_t CDWriter::BuildCueSheet(const DiscLayout& Layout, std::vector<uint8_t>& Sheet) {
  const DiscInfo& Disc = *Layout.Disc;
  Sheet.clear();
  // Sized by what the layout needs: a catalog, the lead-in, per point up to two entries,
  // and two ISRC entries per track.
  Sheet.reserve(8 * (3 + 2 * size_t(Layout.CuePointCount) + 2 * size_t(Disc.TrackCount)));
  // The track of the first cue point sets the form of the lead-in entry; the first track of the
  // disc stands in when that number is not found.
  const TrackInfo* First = FindTrack(Disc, Layout.CuePoints[0].Track);
  if (!First) First = &Disc.Tracks[0];
  if (First->Mode > 3) return -144;
  // The 13 digits do not fit in one eight-byte entry, so they are split into seven and six, each
  // part behind its own 0x02, with a zero to fill the second entry.
  if (Disc.CatalogPresent) {
    Sheet.push_back(0x02);
    Sheet.insert(Sheet.end(), Disc.Catalog, Disc.Catalog + 7);
    Sheet.push_back(0x02);
    Sheet.insert(Sheet.end(), Disc.Catalog + 7, Disc.Catalog + 13);
    Sheet.push_back(0);
  }
  // CD-TEXT changes the lead-in form of an audio disc only; a disc that starts with a data track
  // gets the same form with or without text packs.
  const bool Text = (WriteFlags & wfCDText) && Disc.TextPackCount > 0;
  const uint8_t LeadInForm = First->Mode == 0 ? (Text ? 0x41 : 0x01) : First->Mode == 1 ? 0x14 : 0x24;
  PutEntry(Sheet, uint8_t(ControlNibble(*First) << 4 | 1), 0, 0, LeadInForm, 0, -150);

  const TrackInfo* Previous = nullptr;
  // These values outlive one pass of the loop: later indexes of a track reuse them, and the
  // lead-out entry takes the last track's Control and Generated.
  uint8_t Form = 0, Generated = 0x01, Control = 0, Scms = 0;
  uint8_t PreviousForm = 0, PreviousControl = 0, PreviousScms = 0;
  for (int I = 0; I < Layout.CuePointCount; ++I) {
    const CuePoint& P = Layout.CuePoints[I];
    const int32_t Address = CuePointAddress(P);
    // This is the one way to succeed. The lead-out uses Generated rather than Form, since its
    // blocks do not come from the user's data.
    if (P.Track == LeadOutTrack) {
      PutEntry(Sheet, uint8_t(Control << 4 | 1), 0xAA, 1, Generated, 0, Address);
      return 1;
    }
    const TrackInfo* T = FindTrack(Disc, P.Track);
    if (!T) return -102;
    // A track starts where its record differs from that of the point before. Point 0 is compared
    // with null, so it starts a track as well. The old form, control and SCMS must be saved before
    // they are overwritten, because a two-part pregap still needs them.
    if (T != (I ? FindTrack(Disc, Layout.CuePoints[I - 1].Track) : nullptr)) {
      if (T->Mode > 3) return -144;
      PreviousForm = Form, PreviousControl = Control, PreviousScms = Scms;
      Previous = I ? FindTrack(Disc, Layout.CuePoints[I - 1].Track) : nullptr;
      if (T->Mode == 0) {
        Form = T->BlockSize == 2448 ? 0xC0 : 0x00;
        Generated = 0x01;
      } else if (T->Mode == 1) {
        Form = T->BlockSize == 2352 ? 0x11 : 0x10;
        Generated = 0x14;
      } else {
        Form = T->BlockSize == 2352 ? 0x21 : 0x20;
        Generated = 0x24;
      }
      Control = ControlNibble(*T);
      Scms = T->SCMS ? 0x80 : 0;
      // The 12 characters are split six and six over two entries with ADR 3, placed ahead of the
      // track's own position entries.
      if (T->ISRCPresent) {
        const uint8_t Adr3 = uint8_t(Control << 4 | 3);
        Sheet.insert(Sheet.end(), {Adr3, P.Track});
        Sheet.insert(Sheet.end(), T->ISRC, T->ISRC + 6);
        Sheet.insert(Sheet.end(), {Adr3, P.Track});
        Sheet.insert(Sheet.end(), T->ISRC + 6, T->ISRC + 12);
      }
    }
    // A data track that follows a track of another mode gets its pregap in two parts: 75 blocks in
    // the old track's form, then the rest in its own. An audio track, or the first track of the
    // disc, needs no such split.
    const bool TwoPart = P.Index == 0 && Previous && T->Mode != 0 && T->Mode != Previous->Mode;
    if (TwoPart) {
      const int32_t Span = I + 1 < Layout.CuePointCount ? CuePointAddress(Layout.CuePoints[I + 1]) - Address : 0;
      // 225 blocks are the 75 of the first part plus 150 for the second. With index 0 at 10000 and
      // index 1 at 10225 the entries stand at 10000 and 10075. An index 0 without a following
      // point counts as span 0 and is refused too.
      if (Span < 225) ThrowMsgVec(-315);
      PutEntry(Sheet, uint8_t(PreviousControl << 4 | 1), P.Track, 0, PreviousForm, PreviousScms, Address);
      PutEntry(Sheet, uint8_t(Control << 4 | 1), P.Track, 0, Form, Scms, Address + 75);
    } else {
      PutEntry(Sheet, uint8_t(Control << 4 | 1), P.Track, P.Index, Form, Scms, Address);
    }
  }
  return -102;  // no lead-out point
}

// Errors from building the sheet go back unchanged, and a sheet the recorder refuses becomes -314.
// A partly built sheet is not sent.
int32_t CDWriter::SendCueSheet(const DiscLayout& Layout) {
  std::vector<uint8_t> Sheet;
  const int32_t Result = BuildCueSheet(Layout, Sheet);
  if (Result != 1) return Result;
  return SendCueSheetCommand(Sheet.data(), uint32_t(Sheet.size())) == 1 ? 1 : -314;
}

void CDWriter::WriteCDTextLeadIn(const DiscLayout& Layout, int32_t LeadInStart, bool Progress) {
  const DiscInfo& Disc = *Layout.Disc;
  // Returning here is not an error: without text, or without room before -150, there is simply
  // nothing to write.
  if (!(WriteFlags & wfCDText) || Disc.TextPackCount == 0 || !Disc.TextPacks || LeadInStart >= -150) return;
  // The text fills the lead-in up to, but not including, -150: a start of -11650 gives 11500
  // blocks.
  const uint32_t Blocks = uint32_t(-150 - LeadInStart);
  const uint32_t PerTransfer = TransferLimit / 96;
  // An 18-byte pack holds 144 bits, which make 24 six-bit symbols, one per byte. Four such groups
  // fill the 96 sub-channel bytes of a block.
  std::vector<uint8_t> Symbols(size_t(Disc.TextPackCount) * 24);
  PacksToRWSymbols(Disc.TextPacks, Disc.TextPackCount, Symbols.data());
  std::vector<uint8_t> Buffer(size_t(PerTransfer) * 96);
  NextWriteAddress = LeadInStart;
  if (Progress) PostEvent(20, {gpLeadIn, Blocks});
  size_t Pack = 0;
  for (uint32_t Done = 0; Done < Blocks;) {
    const uint32_t M = std::min(PerTransfer, Blocks - Done);
    // The packs repeat without a break, and Pack keeps its place from one transfer to the next.
    // With 10 packs, block 0 carries packs 0 to 3, block 1 packs 4 to 7 and block 2 packs 8, 9, 0
    // and 1.
    for (uint32_t B = 0; B < M * 4; ++B) {
      std::memcpy(&Buffer[size_t(B) * 24], &Symbols[Pack * 24], 24);
      Pack = (Pack + 1) % Disc.TextPackCount;
    }
    CheckedWrite(Buffer.data(), 96, M);
    if (Progress) PostEvent(21, {gpLeadIn, M});
    Done += M;
    CheckAbort();
  }
  if (Progress) PostEvent(22, {gpLeadIn});
}

// ---------------------------------------------------------------------------------
// Raw mode.

int32_t CDWriter::BuildRawTables(const DiscLayout& Layout, int32_t LeadInStart) {
  // The code below appends to the tables, so those of an earlier recording have to go first.
  FreeRawTables();
  const DiscInfo& Disc = *Layout.Disc;
  for (int I = 0; I < Disc.TrackCount; ++I)
    if (Disc.Tracks[I].BlockSize != 2352 || Disc.Tracks[I].Mode > 3) return -314;
  int LeadOutAt = -1;
  for (int I = 0; I < Layout.CuePointCount; ++I)
    if (Layout.CuePoints[I].Track == LeadOutTrack) {
      LeadOutAt = I;
      break;
    }
  // Refuses both a layout without a lead-out (-1) and one that starts with it (0), so at least one
  // point precedes the lead-out and Next in the segment loop stays within the points searched.
  if (LeadOutAt < 1) return -314;

  // The lead-in's table of contents.
  auto AddQ = [&](uint8_t Byte0, uint8_t Point, uint8_t P7, uint8_t P8, uint8_t P9) {
    // An entry is 16 bytes, the size of the Q block RawQ returns. The running time in bytes 3 to 5
    // stays zero here, because RawQ fills it in for each address.
    const uint8_t Q[16] = {Byte0, 0, Point, 0, 0, 0, 0, P7, P8, P9, 0, 0, 0, 0, 0, 0};
    LeadInQ.insert(LeadInQ.end(), Q, Q + 16);
  };
  uint8_t FirstNumber = 0, LastNumber = 0;
  for (int I = 0; I < LeadOutAt; ++I) {
    const CuePoint& P = Layout.CuePoints[I];
    // The table of contents lists where each track's index 1 lies; pregaps and higher indexes
    // appear in the segments alone.
    if (P.Index != 1) continue;
    const TrackInfo* T = FindTrack(Disc, P.Track);
    if (!T) return -314;
    if (!FirstNumber) FirstNumber = P.Track;
    LastNumber = P.Track;
    AddQ(uint8_t(ControlNibble(*T) << 4 | 1), BinToBCD(P.Track), BinToBCD(P.Minute), BinToBCD(P.Second),
         BinToBCD(P.Frame));
  }
  const TrackInfo* FirstTrack = FindTrack(Disc, FirstNumber);
  if (!FirstTrack) return -314;
  // Must follow the same rule as the session format that DoStartDAORecording puts into the write
  // parameters.
  const uint8_t DiscType = FirstTrack->Mode == 2 ? 0x20 : FirstTrack->Mode == 3 ? 0x10 : 0;
  const CuePoint& LeadOut = Layout.CuePoints[LeadOutAt];
  // Three closing entries: A0 carries the first track number and the disc type, A1 the last track
  // number, A2 the lead-out time.
  AddQ(1, 0xA0, BinToBCD(FirstNumber), DiscType, 0);
  AddQ(1, 0xA1, BinToBCD(LastNumber), 0, 0);
  AddQ(1, 0xA2, BinToBCD(LeadOut.Minute), BinToBCD(LeadOut.Second), BinToBCD(LeadOut.Frame));

  // The segments: lead-in, every index of every track, the pauses before tracks, lead-out.
  Segments.push_back({0, 1, 0, LeadInStart, LeadInStart, -151, -150 - LeadInStart, false});
  // The address from which a track's relative time counts. Index 0 and index 1 each set it; higher
  // indexes keep the value of index 1, so the time runs on through them.
  int32_t TrackStart = 0;
  for (int I = 0; I < LeadOutAt; ++I) {
    const CuePoint& P = Layout.CuePoints[I];
    const CuePoint& Next = Layout.CuePoints[I + 1];
    const TrackInfo* T = FindTrack(Disc, P.Track);
    if (!T) return -314;
    const int32_t First = CuePointAddress(P), End = CuePointAddress(Next);
    // CheckLayout lets two points share an address, but here a segment needs at least one block.
    if (End <= First) return -314;
    if (P.Index <= 1) TrackStart = First;
    const uint8_t Control = ControlNibble(*T);
    int32_t PauseLength = 0;
    // The pause is taken from the end of a track's last segment. A pregap of its own is already
    // flagged as a pause, so a segment with index 0 is left whole.
    if (Next.Track != P.Track && P.Index != 0) {
      // The two seconds before the next track are a pause.
      if (Next.Index != 0) {
        PauseLength = 150;
      } else if (Next.Track != LeadOutTrack && I + 2 <= LeadOutAt) {
        // The pregap counts towards the 150 blocks, and only the shortage comes out of this track:
        // a pregap of 100 blocks flags the last 50 here.
        const int32_t NextPause = CuePointAddress(Layout.CuePoints[I + 2]) - End;
        if (NextPause < 150) PauseLength = 150 - NextPause;
      }
      // The lead-out has its own flag pattern in RawQ, so the last track gets no pause, even where
      // the first branch set 150.
      if (Next.Track == LeadOutTrack) PauseLength = 0;
    }
    const int32_t Length = End - First;
    PauseLength = std::min(PauseLength, Length);
    // With First 1000, End 2000 and a pause of 150, the segments are 1000 to 1849 and 1850 to
    // 1999. A segment no longer than its pause becomes one pause segment.
    if (Length > PauseLength)
      Segments.push_back(
          {P.Track, P.Index, Control, TrackStart, First, End - PauseLength - 1, Length - PauseLength, P.Index == 0});
    if (PauseLength > 0)
      Segments.push_back({P.Track, P.Index, Control, TrackStart, End - PauseLength, End - 1, PauseLength, true});
  }
  const int32_t LeadOutAddress = CuePointAddress(LeadOut);
  const TrackInfo& Last = LastTrack(Disc);
  // 6750 blocks are 90 seconds. DoFinishDAORecording writes the same number, and a block past this
  // segment would find no Q data.
  Segments.push_back(
      {0xAA, 1, ControlNibble(Last), LeadOutAddress, LeadOutAddress, LeadOutAddress + 6749, 6750, false});
  CurrentSegment = 0;
  return 1;
}

void CDWriter::FreeRawTables() {
  LeadInQ.clear();
  Segments.clear();
  CurrentSegment = 0;
}

bool CDWriter::RawQ(int32_t Address, uint8_t Q[16]) const {
  const TRawSegment* S = nullptr;
  // Writing moves forward, so the search starts at the current segment and tries the earlier ones
  // only when that fails. CurrentSegment itself is moved by WriteRawBlocks, not here.
  for (size_t I = CurrentSegment; I < Segments.size() && !S; ++I)
    if (Address >= Segments[I].First && Address <= Segments[I].Last) S = &Segments[I];
  for (size_t I = 0; I < CurrentSegment && I < Segments.size() && !S; ++I)
    if (Address >= Segments[I].First && Address <= Segments[I].Last) S = &Segments[I];
  if (!S) return false;
  std::memset(Q, 0, 16);
  if (S->Track == 0) {
    // The lead-in repeats the table of contents, each entry three times.
    const size_t Entries = LeadInQ.size() / 16;
    const int32_t Relative = Address - S->First;
    // With five entries, relative block 10 takes entry 3 and block 15 is back at entry 0. The
    // table cannot be empty here, as a lead-in segment is added only after the A0 to A2 entries.
    std::memcpy(Q, &LeadInQ[(size_t(Relative / 3) % Entries) * 16], 16);
    PutBcdTime(Q + 3, Relative);
    return true;
  }
  Q[0] = uint8_t(S->Control << 4 | 1);
  // 0xAA marks the lead-out and is not a number to convert, so it bypasses BCD.
  Q[1] = S->Track == 0xAA ? 0xAA : BinToBCD(S->Track);
  Q[2] = BinToBCD(S->Index);
  // Within index 0 the relative time counts down to the next index.
  PutBcdTime(Q + 3, S->Index == 0 ? S->Last - Address : Address - S->TrackStart);
  uint8_t Msf[3];
  LBAToMSF(Address, Msf);
  for (int B = 0; B < 3; ++B) Q[7 + B] = BinToBCD(Msf[B]);
  bool P = S->Pause;
  if (S->Track == 0xAA) {
    // On for 150 blocks, then toggling at every address divisible by 19.
    const int32_t From = S->First + 150;
    P = true;
    if (Address >= From) {
      // Counts multiples of 19 rounding down, for negative addresses too. With the lead-out at
      // 1000, the flag is on up to 1158, off from 1159 (61 times 19) and on again from 1178.
      auto Multiples = [](int32_t X) { return X >= 0 ? X / 19 : -((-X + 18) / 19); };
      P = ((Multiples(Address) - Multiples(From - 1)) % 2) == 0;
    }
  }
  // The P flag is the top bit of the last byte. Lead-in blocks have returned earlier and keep the
  // zero from their table entry.
  Q[15] = P ? 0x80 : 0;
  return true;
}

void CDWriter::WriteRawBlocks(const uint8_t* Buffer, uint32_t Count) {
  // Each block is sent as 2352 bytes of sector plus the 16 bytes from RawQ.
  std::vector<uint8_t> Raw(size_t(Count) * 2368);
  // Writing runs from the first segment's start through every segment in turn.
  if (NextWriteAddress != RawNextAddress || Segments.empty()) ThrowMsgVec(-102);
  for (uint32_t I = 0; I < Count; ++I) {
    const int32_t A = NextWriteAddress + int32_t(I);
    while (CurrentSegment < Segments.size() && A > Segments[CurrentSegment].Last) ++CurrentSegment;
    uint8_t* Block = &Raw[size_t(I) * 2368];
    std::memcpy(Block, Buffer + size_t(I) * 2352, 2352);
    if (!RawQ(A, Block + 2352)) ThrowMsgVec(-102);
  }
  // Moves on the address expected of the next call. NextWriteAddress is left as it is, since the
  // write below still uses it and this method does not advance it.
  RawNextAddress = NextWriteAddress + int32_t(Count);
  const int64_t Deadline = ClockNow() + int64_t(LongWriteLimitMs) * 1000000;
  for (;;) {
    const int32_t Result = Write10(Raw.data(), uint32_t(NextWriteAddress), uint16_t(Count), 2368);
    if (Result == 1) return;
    // Sense 2/4/8 means that a long write is still in progress, so the same blocks are offered
    // again every 100 ms until the deadline. Other failures are raised at once.
    if (!SenseIs(2, 4, 8) || ClockNow() >= Deadline) RaiseCommandFailure("WRITE");
    CheckAbort();
    Sleep(100);
  }
}

// ---------------------------------------------------------------------------------
// Start and finish.

int32_t CDWriter::DoStartDAORecording(DAORecord& Record) {
  const DiscLayout& Layout = *Record.Layout;
  const DiscInfo& Disc = *Layout.Disc;
  const WriteOptions& O = Record.Options;
  const TrackInfo& First = Disc.Tracks[0];
  const bool Raw = WriteMode == wmRaw;
  if (SetCDSpeed(0xFFFF, SpeedKBs(O.SpeedIndex)) != 1) return -310;
  if (ChangeWriteParameters([&](uint8_t* P) {
        // Keeps the upper three bits and replaces the test flag and the write type: 2 for
        // disc-at-once, 3 for raw.
        P[2] = uint8_t((P[2] & 0xE0) | (O.TestWrite ? 0x10 : 0) | (Raw ? 3 : 2));
        uint8_t Multi = (!Raw && O.MultiSession) ? 0xC0 : 0;
        P[3] = uint8_t(Multi | (P[3] & 0x3F));
        if ((P[3] & 0x0F) == 7) P[3] = uint8_t((P[3] & 0xF0) | 4);
        // Block type 1 is the raw sector with 16 bytes of P and Q, which matches the 2368-byte
        // blocks of WriteRawBlocks.
        if (Raw) P[4] = 1;
        P[8] = First.Mode == 2 ? 0x20 : First.Mode == 3 ? 0x10 : 0;
        std::memset(P + 10, 0, 4);
        PutBE16(P + 14, 150);
        return 1;
      }) != 1)
    return -309;
  if (WriteFlags & wfUnderrunProtection) SetBufferUnderrunProtection(O.UnderrunProtection != 0);
  uint8_t Info[42];
  // The length field does not count its own two bytes. At least 20 bytes are needed, because the
  // lead-in start is read from bytes 17 to 19.
  if (ReadDiscInformation(Info) != 1 || GetBE16(Info) + 2 < 20) return -304;
  // Status 2 in the low bits is a complete disc, which takes no further recording.
  if ((Info[2] & 3) == 2) return -301;
  const int32_t LeadInStart = MSFToLBA(Info[17], Info[18], Info[19]);
  if (!Raw) {
    uint8_t Track[28];
    ReadTrackInformation(255, Track);
    // The cue sheet has to reach the recorder before the first block of the session, the CD-TEXT
    // lead-in included.
    const int32_t Result = SendCueSheet(Layout);
    if (Result != 1) return Result;
    WriteCDTextLeadIn(Layout, LeadInStart, O.Progress != 0);
    // The program area starts at -150 whether or not a text lead-in was written before it.
    NextWriteAddress = -150;
    return 1;
  }
  if (LeadInStart >= 0) return -301;
  // The tables come before the lead-in, because WriteRawBlocks takes the Q data of every block
  // from them. It also raises an error unless both addresses below agree.
  if (BuildRawTables(Layout, LeadInStart) != 1) return -314;
  NextWriteAddress = LeadInStart;
  RawNextAddress = LeadInStart;
  WriteGeneratedBlocks(gpLeadIn, First.Mode, 2352, uint32_t(-150 - LeadInStart), O.Progress != 0);
  return 1;
}

int32_t CDWriter::DoFinishDAORecording(DAORecord& Record) {
  const bool Progress = Record.Options.Progress != 0;
  // Outside raw mode the lead-out was described in the cue sheet, so flushing the cache is enough.
  if (WriteMode != wmRaw) return FlushCache(Progress);
  WriteGeneratedBlocks(gpLeadOut, LastTrack(*Record.Layout->Disc).Mode, 2352, 6750, Progress);
  SynchronizeCache(false);
  // Freed after the lead-out, whose blocks still look up their Q data in these tables.
  FreeRawTables();
  return 1;
}

// ---------------------------------------------------------------------------------
// The vendor variant.

bool CDWriter::BuildVendorToc(const DiscLayout& Layout, std::vector<uint8_t>& Toc) {
  const DiscInfo& Disc = *Layout.Disc;
  // The table is built in a fixed 6400 bytes and cut to its used length at the lead-out. Each
  // track has a 12-byte header with length, control and ISRC, followed by four-byte addresses.
  Toc.assign(6400, 0);
  size_t Used = 0;
  size_t Block = 0;  // start of the open block
  int Addresses = 0;
  const TrackInfo* Open = nullptr;
  auto OpenBlock = [&](const TrackInfo& T) {
    if (Used + 12 > Toc.size()) return false;
    Block = Used;
    Addresses = 0;
    Open = &T;
    Toc[Block + 2] = uint8_t(ControlNibble(T) | (T.ISRCPresent ? 0x80 : 0));
    if (T.ISRCPresent) {
      // The first five characters are stored as their distance from '0', so 'A' becomes 17. The
      // seven digits follow packed, from byte 8.
      for (int I = 0; I < 5; ++I) Toc[Block + 3 + I] = uint8_t(T.ISRC[I] - 48);
      PutIsrcNibbles(&Toc[Block + 8], T.ISRC);
    }
    Used += 12;
    return true;
  };
  auto AddAddress = [&](int32_t Address) {
    if (Used + 4 > Toc.size()) return false;
    PutBE32(&Toc[Used], uint32_t(Address));
    Used += 4;
    ++Addresses;
    // The length at the head of a block is rewritten with each address, so it is right whenever
    // the block ends: two addresses give 20.
    PutBE16(&Toc[Block], uint32_t(12 + 4 * Addresses));
    return true;
  };
  for (int I = 0; I < Disc.TrackCount; ++I)
    if (Disc.Tracks[I].BlockSize != 2352) return false;
  if (Layout.CuePointCount < 2) return false;
  const TrackInfo* T = FindTrack(Disc, Layout.CuePoints[0].Track);
  // The first point opens a block, but its own address is not stored.
  if (!T || !OpenBlock(*T)) return false;
  PutBE16(&Toc[Block], 12);
  for (int I = 1; I < Layout.CuePointCount; ++I) {
    const CuePoint& P = Layout.CuePoints[I];
    const int32_t Address = CuePointAddress(P);
    if (P.Track != LeadOutTrack && Open && Open->TrackNumber == P.Track) {
      if (!AddAddress(Address)) return false;
      continue;
    }
    // The start of the next track is also the end of this one. With points at -150 and 0 for track
    // 1, 20000 and 20150 for track 2 and a lead-out at 40000, the blocks hold 0, 20000 and 20150,
    // 40000.
    if (!AddAddress(Address)) return false;  // the end of the open block
    if (P.Track == LeadOutTrack) {
      Toc.resize(Used);
      return true;
    }
    T = FindTrack(Disc, P.Track);
    if (!T || !OpenBlock(*T)) return false;
    PutBE16(&Toc[Block], 12);
    // A track without an index 0 starts with its audible part, so its address goes into its own
    // block as well as closing the one before.
    if (P.Index != 0 && !AddAddress(Address)) return false;
  }
  return false;  // no lead-out point
}

int32_t CDWriter::StartVendorDAORecording(DAORecord& Record, const TVendorDaoStyle& Style) {
  const DiscLayout& Layout = *Record.Layout;
  const DiscInfo& Disc = *Layout.Disc;
  const WriteOptions& O = Record.Options;
  if (DoSetWriteParameters(O.SpeedIndex, O.TestWrite != 0) != 1) return Style.SpeedFailure;
  uint8_t Lengths[4] = {};
  uint8_t Query[10] = {0xEE, LunBits()};
  Query[8] = sizeof(Lengths);
  if (Execute(SC_EXEC_SCSI_CMD, efDataIn, Query, 10, Lengths, 4) != 1) return -304;
  // The recorder states how many lead-in and lead-out blocks it wants. The second figure is kept
  // for FinishVendorDAORecording.
  VendorLeadIn = GetBE16(Lengths);
  VendorLeadOut = GetBE16(Lengths + 2);
  const int32_t Catalog = Style.Catalog ? Style.Catalog(Disc) : ChangeWriteParameters([&](uint8_t* P) {
    // Cleared even when the disc has no catalog, so that one from an earlier recording does not
    // stay in the parameters.
    std::memset(P + 16, 0, 16);
    if (Disc.CatalogPresent) {
      P[16] = 0x80;
      std::memcpy(P + 17, Disc.Catalog, 13);
    }
    return 1;
  });
  if (Catalog != 1) return -312;
  if (SetReadParameters(rtMode1, 2352, false) != 1) return -303;
  // The drive takes whole 2352-byte blocks only.
  for (int I = 0; I < Disc.TrackCount && I < 100; ++I)
    if (Disc.Tracks[I].BlockSize != 2352) return -143;
  std::vector<uint8_t> Toc;
  if (!BuildVendorToc(Layout, Toc)) return -314;
  const TrackInfo& First = Disc.Tracks[0];
  if (First.Mode > 3) return -144;
  uint8_t Send[10] = {0xED, LunBits()};
  Send[6] = uint8_t((First.Mode == 0 ? 0 : First.Mode + 1) | Style.DiscCodeBits);
  PutBE16(Send + 7, uint32_t(Toc.size()));
  if (Execute(SC_EXEC_SCSI_CMD, efDataOut, Send, 10, Toc.data(), uint32_t(Toc.size())) != 1) return -314;
  // Starts far enough back for the lead-in to end just before -150: with 4500 blocks it runs from
  // -4650 to -4651 + 4500.
  NextWriteAddress = -int32_t(VendorLeadIn) - 150;
  WriteGeneratedBlocks(gpLeadIn, First.Mode, 2352, VendorLeadIn, O.Progress != 0);
  return 1;
}

int32_t CDWriter::FinishVendorDAORecording(DAORecord& Record) {
  WriteGeneratedBlocks(gpLeadOut, LastTrack(*Record.Layout->Disc).Mode, 2352, VendorLeadOut,
                       Record.Options.Progress != 0);
  SynchronizeCache(false);
  return 1;
}
