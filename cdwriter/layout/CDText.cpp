/*
 * Converts the CD-TEXT of a disc between texts and 18-byte packs. A builder holds one entry for
 * each slot, 0 for the disc and 1 to 99 for the tracks, in UTF-8; the packs hold Windows-1252.
 * BuildPacks joins the texts of each type into a zero-separated stream, cuts it into 12-byte
 * payloads and adds headers and CRCs, while FromPacks finds the texts again by counting zeros. The
 * builder raises its errors, but ReadCDTextPackFile returns a code. Checking CRCs is a separate
 * call, which FromPacks does not make.
 */
#include "layout/CDText.h"

#include <algorithm>
#include <cstring>

#include "devices/CDSector.h"
#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"
#include "rtl/Text.h"
#include "win/Files.h"

namespace {

const uint8_t KindType[ctKinds] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x8E};

// The table is built on the first call and kept for later ones.
const TCrcTable& PackCrcTable() {
  static const TCrcTable Table = MakeCrcTable(0x1021, 16, false);
  return Table;
}

// One byte of a type's stream, with the slot whose text it belongs to and the characters
// of that text before it.
struct TStreamByte {
  uint8_t Byte;
  uint8_t Slot;
  uint8_t Position;
};

// The loop runs one step past the text to add its zero, so an empty text still takes a byte and
// later slots stay in step. Before counts bytes of the same slot already in the stream; positions
// stop at 15.
void AppendText(std::vector<TStreamByte>& Stream, const std::string& Bytes, uint8_t Slot, size_t Before = 0) {
  for (size_t I = 0; I <= Bytes.size(); ++I)
    Stream.push_back(
        {I < Bytes.size() ? uint8_t(Bytes[I]) : uint8_t(0), Slot, uint8_t(std::min<size_t>(Before + I, 15))});
}

// Lengths must be taken from this form: an accented letter of two UTF-8 bytes is one byte here.
// Characters outside the code page become '?'.
std::string Stored(const std::string& Text) { return Utf8ToWin1252(Text, '?'); }

// Rounds up: 12 bytes take one pack, 13 take two.
size_t PacksFor(size_t Bytes) { return (Bytes + 11) / 12; }

}  // namespace

void CDTextBuilder::SetTrackCount(int32_t Count) {
  TrackCount = std::clamp(Count, 0, 99);
  // Clears the slots above the count, so that old texts do not return when the count is raised
  // again.
  for (int Slot = TrackCount + 1; Slot < 100; ++Slot) Entries[Slot] = CDTextEntry();
}

// One of the builder's operations; no sheet or writer in the library copies an entry.
void CDTextBuilder::CopyEntry(int From, int To) {
  if (From >= 0 && From < 100 && To >= 0 && To < 100) Entries[To] = Entries[From];
}

// Has to count just what BuildPacks emits, which takes its limit check and its reserve from here.
// Titles "AB", "C" and "D" for the disc and two tracks take 3 + 2 + 2 = 7 bytes: one pack, plus
// three size packs, makes 4.
int32_t CDTextBuilder::CountPacks() const {
  int32_t Total = 0;
  for (int Kind = 0; Kind < ctKinds; ++Kind) {
    size_t Bytes = 0;
    bool Any = false;
    for (int Slot = 0; Slot <= TrackCount; ++Slot) {
      const std::string Text = Stored(Entries[Slot].Texts[Kind]);
      Any = Any || !Text.empty();
      Bytes += Text.size() + 1;
    }
    if (Any) Total += int32_t(PacksFor(Bytes));
  }
  if (!DiscId.empty()) Total += int32_t(PacksFor(Stored(DiscId).size() + 1));
  // The genre code takes two bytes; a text adds its length and a zero.
  if (GenreCode) Total += int32_t(PacksFor(GenreText.empty() ? 2 : Stored(GenreText).size() + 3));
  return Total ? Total + 3 : 0;
}

std::vector<uint8_t> CDTextBuilder::BuildPacks() const {
  const int32_t Count = CountPacks();
  if (Count > MaxBuiltPacks) ThrowMsgVec(-316);
  std::vector<uint8_t> Packs;
  Packs.reserve(size_t(Count) * CDTextPackSize);
  int PerType[16] = {};
  auto Emit = [&](uint8_t Type, const std::vector<TStreamByte>& Stream) {
    // The header describes the payload's first byte: in a disc title of 14 characters the second
    // pack has slot 0 and position 12. The unused end of a last pack stays zero.
    for (size_t At = 0; At < Stream.size(); At += 12) {
      uint8_t Pack[CDTextPackSize] = {Type, Stream[At].Slot, uint8_t(Packs.size() / CDTextPackSize),
                                      Stream[At].Position};
      for (size_t K = 0; K < 12 && At + K < Stream.size(); ++K) Pack[4 + K] = Stream[At + K].Byte;
      SetCDTextPackCrc(Pack);
      Packs.insert(Packs.end(), Pack, Pack + CDTextPackSize);
      ++PerType[Type & 0x0F];
    }
  };
  for (uint8_t Type : {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8E}) {
    std::vector<TStreamByte> Stream;
    if (Type == 0x86) {
      if (DiscId.empty()) continue;
      AppendText(Stream, Stored(DiscId), 0);
    } else if (Type == 0x87) {
      if (!GenreCode) continue;
      // The genre code goes high byte first, and the high byte is written as 0.
      Stream.push_back({0, 0, 0});
      Stream.push_back({uint8_t(GenreCode), 0, 1});
      if (!GenreText.empty()) AppendText(Stream, Stored(GenreText), 0, 2);
    } else {
      const int Kind = Type == 0x8E ? ctCode : Type - 0x80;
      bool Any = false;
      for (int Slot = 0; Slot <= TrackCount; ++Slot) Any = Any || !Entries[Slot].Texts[Kind].empty();
      if (!Any) continue;
      // One text is enough to write the type for every slot, since readers count zeros to find the
      // track.
      for (int Slot = 0; Slot <= TrackCount; ++Slot)
        AppendText(Stream, Stored(Entries[Slot].Texts[Kind]), uint8_t(Slot));
    }
    Emit(Type, Stream);
  }
  if (Packs.empty()) return Packs;
  // Includes the three size packs still to come, because their own contents give the final
  // figures.
  const uint8_t Total = uint8_t(Packs.size() / CDTextPackSize + 3);
  uint8_t Size[3][12] = {};
  Size[0][0] = 0x01;
  Size[0][1] = 1;
  Size[0][2] = uint8_t(TrackCount);
  // Pack counts by type: 0x80 to 0x87 here, 0x88 to 0x8E in the next payload, then 3 for the size
  // packs themselves.
  for (int I = 0; I < 8; ++I) Size[0][4 + I] = uint8_t(PerType[I]);
  for (int I = 0; I < 6; ++I) Size[1][I] = uint8_t(PerType[8 + I]);
  Size[1][6] = uint8_t(PerType[0x0E]);
  Size[1][7] = 3;
  Size[1][8] = uint8_t(Total - 1);
  Size[2][4] = uint8_t(LanguageCode);
  for (uint8_t I = 0; I < 3; ++I) {
    uint8_t Pack[CDTextPackSize] = {0x8F, I, uint8_t(Packs.size() / CDTextPackSize), 0};
    std::memcpy(Pack + 4, Size[I], 12);
    SetCDTextPackCrc(Pack);
    Packs.insert(Packs.end(), Pack, Pack + CDTextPackSize);
  }
  return Packs;
}

void CDTextBuilder::WriteFile(const std::string& Path) const {
  std::vector<uint8_t> Packs = BuildPacks();
  // One zero byte ends the file; ReadCDTextPackFile allows for it.
  Packs.push_back(0);
  const std::string Data(Packs.begin(), Packs.end());
  if (!ReplaceFileContents(Path.c_str(), Data)) ThrowMsgVec(-109, {Path});
}

std::unique_ptr<CDTextBuilder> CDTextBuilder::FromPacks(const uint8_t* Packs, size_t Count) {
  auto B = std::make_unique<CDTextBuilder>();
  const size_t StreamBytes = Count * 12;
  // Reads the payloads as one stream: byte 13 is in pack 1, at offset 18 + 4 + 1 = 23.
  auto StreamAt = [&](size_t I) { return Packs[(I / 12) * CDTextPackSize + 4 + I % 12]; };
  // A text from Start up to its zero, or to the end of the stream.
  auto TextFrom = [&](size_t Start, size_t& End) {
    std::string Bytes;
    for (End = Start; End < StreamBytes && StreamAt(End) != 0; ++End) Bytes.push_back(char(StreamAt(End)));
    return Win1252ToUtf8(Bytes);
  };
  int PreviousType = -1, PreviousTrack = -1;
  int Slot = 0;
  size_t Start = 0;
  bool SizeSeen = false;
  int HighestSlot = 0;
  for (size_t P = 0; P < Count; ++P) {
    const uint8_t* Pack = Packs + P * CDTextPackSize;
    const uint8_t Type = Pack[0], Track = Pack[1], Position = Pack[3] & 0x0F;
    const size_t PayloadStart = P * 12;
    if ((Type >= 0x80 && Type <= 0x85) || Type == 0x8E) {
      if (Track > 99) ThrowMsgVec(-317);
      const int Kind = Type == 0x8E ? ctCode : Type - 0x80;
      // Position tells how far back the text began: at payload start 24, position 5 gives Start
      // 19. Packs that go on with the same type and track keep Slot and Start, as their position
      // may be capped at 15.
      if (Type != PreviousType || Track != PreviousTrack) {
        // The text began in an earlier payload; a position beyond the stream's bytes so
        // far cannot, and is read from the stream's start.
        Slot = Track;
        Start = Position <= PayloadStart ? PayloadStart - Position : 0;
      }
      for (size_t I = PayloadStart; I < PayloadStart + 12; ++I) {
        if (StreamAt(I) != 0) continue;
        size_t End;
        const std::string Text = TextFrom(Start, End);
        if (Slot < 100) {
          B->Entries[Slot].Texts[Kind] = Text;
          HighestSlot = std::max(HighestSlot, Slot);
        }
        ++Slot;
        Start = I + 1;
      }
      // A text still open where the run of this type and track ends goes on to its zero
      // in a later payload, or to the end of the stream.
      const bool RunEnds =
          P + 1 == Count || Packs[(P + 1) * CDTextPackSize] != Type || Packs[(P + 1) * CDTextPackSize + 1] != Track;
      if (RunEnds && Start < PayloadStart + 12 && Slot < 100) {
        size_t End;
        B->Entries[Slot].Texts[Kind] = TextFrom(Start, End);
        HighestSlot = std::max(HighestSlot, Slot);
      }
    } else if (Type == 0x86) {
      size_t End;
      // Only the pack at position 0 is used; TextFrom runs on into the next payloads by itself.
      if (Position == 0) B->DiscId = TextFrom(PayloadStart, End);
    } else if (Type == 0x87) {
      size_t End;
      if (Position == 0) {
        B->GenreCode = Pack[5];
        B->GenreText = TextFrom(PayloadStart + 2, End);
      }
    } else if (Type == 0x8F) {
      if (Track == 0) {
        if (Pack[6] < Pack[5] || Pack[6] > 99) ThrowMsgVec(-317);
        B->CharacterCode = Pack[4];
        B->FirstTrack = Pack[5];
        B->LastTrack = Pack[6];
        SizeSeen = true;
      }
    } else if (Type < 0x88 || Type > 0x8D) {
      // Types 0x88 to 0x8D are skipped without an error; those below 0x80 or above 0x8F end up
      // here.
      ThrowMsgVec(-317);
    }
    PreviousType = Type;
    PreviousTrack = Track;
  }
  B->TrackCount = SizeSeen ? B->LastTrack - B->FirstTrack + 1 : HighestSlot;
  B->LanguageCode = 9;
  return B;
}

// Returns 1 or an error code, and Packs is empty unless the result is 1. TooMany lets the caller
// choose the code for an oversized file.
int32_t ReadCDTextPackFile(const std::string& Path, std::vector<uint8_t>& Packs, int32_t TooMany) {
  Packs.clear();
  HANDLE File = FileHelpers::OpenForRead(Path);
  if (!File) return -108;
  const int64_t Size = FileHelpers::FileSize64(File);
  int32_t Result = 1;
  // A remainder of 1 is the closing zero byte: 37 bytes pass as two packs, 38 are refused.
  if (Size <= 0 || (Size % int64_t(CDTextPackSize) > 1)) {
    Result = -317;
  } else if (Size / int64_t(CDTextPackSize) > MaxFilePacks) {
    Result = TooMany;
  } else {
    Packs.resize(size_t(Size / int64_t(CDTextPackSize)) * CDTextPackSize);
    // A file of a single byte passes the size test but holds no pack.
    if (Packs.empty())
      Result = -317;
    else if (FileHelpers::ReadFully(File, Packs.data(), uint32_t(Packs.size())) != 1)
      Result = -422;
  }
  FileHelpers::CloseFile(File);
  if (Result != 1) Packs.clear();
  return Result;
}

// One of the builder's operations; the sheets take a CD-TEXT file's packs as they stand.
std::unique_ptr<CDTextBuilder> CDTextBuilder::FromFile(const std::string& Path) {
  std::vector<uint8_t> Packs;
  const int32_t Result = ReadCDTextPackFile(Path, Packs, -317);
  if (Result == -108) ThrowMsgVec(-108, {Path});
  if (Result != 1) ThrowMsgVec(-317);
  return FromPacks(Packs.data(), Packs.size() / CDTextPackSize);
}

uint16_t CDTextPackCrc(const uint8_t* Pack) { return uint16_t(Crc(PackCrcTable(), Pack, 16, 0, 0xFFFF, false, false)); }

// Call it last, once the first 16 bytes are final; the CRC is stored high byte first.
void SetCDTextPackCrc(uint8_t* Pack) {
  const uint16_t Value = CDTextPackCrc(Pack);
  Pack[16] = uint8_t(Value >> 8);
  Pack[17] = uint8_t(Value);
}

bool CheckCDTextCrcs(const uint8_t* Packs, size_t Count) {
  for (size_t I = 0; I < Count; ++I) {
    const uint8_t* Pack = Packs + I * CDTextPackSize;
    if (CDTextPackCrc(Pack) != (uint16_t(Pack[16]) << 8 | Pack[17])) return false;
  }
  return true;
}

// Every 3 bytes become four 6-bit symbols, so Out needs 24 bytes for each pack. The bytes 80 00 00
// give 20 00 00 00.
void PacksToRWSymbols(const uint8_t* Packs, size_t PackCount, uint8_t* Out) {
  for (size_t I = 0; I < PackCount * CDTextPackSize; I += 3) {
    const uint32_t Bits = uint32_t(Packs[I]) << 16 | uint32_t(Packs[I + 1]) << 8 | Packs[I + 2];
    *Out++ = uint8_t((Bits >> 18) & 0x3F);
    *Out++ = uint8_t((Bits >> 12) & 0x3F);
    *Out++ = uint8_t((Bits >> 6) & 0x3F);
    *Out++ = uint8_t(Bits & 0x3F);
  }
}

void DumpCDTextPacks(const uint8_t* Packs, size_t Count, FILE* Out) {
  for (size_t I = 0; I < Count; ++I) {
    const uint8_t* P = Packs + I * CDTextPackSize;
    std::fprintf(Out, "%02X %02X %02X %02X ", P[0], P[1], P[2], P[3]);
    // Control bytes and those above 127 print as a dot; the hex column shows their values.
    for (int K = 4; K < 16; ++K) std::fputc(P[K] < 32 || P[K] > 127 ? '.' : P[K], Out);
    for (int K = 4; K < 16; ++K) std::fprintf(Out, " %02X", P[K]);
    std::fprintf(Out, " CRC=%04X\n", uint16_t(P[16]) << 8 | P[17]);
  }
}
