/*
 * Works out the layout of a disc in a reader for a later copy, and prints a layout as a report or
 * cue sheet. AnalyseDisc lets ReadDiscInfo fill the track table from the TOC and sector headers,
 * cuts the disc into copy segments where audio, mode 1 and mode 2 meet, and then derives the cue
 * points from segments and tracks. TSearch finds audio index points in the Q sub-channel. The
 * steps share one TOwnedLayout, which must start empty because tracks, segments and points are
 * appended by count. DiscReportText and CueSheetText read a finished layout without changing it.
 */
#include "layout/DiscAnalysis.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "devices/CDRomDevice.h"
#include "frame/MsgVec.h"
#include "rtl/BigEndian.h"
#include "win/Files.h"

namespace {

constexpr uint32_t QBlock = 2368;

[[noreturn]] void Unanalysable(int32_t Reason) { ThrowMsgVec(-121, {}, Reason); }

// 0 audio, 1 mode 1, 2 mode 2 (CD-i with it).
int KindOf(const TrackInfo& T) { return T.Mode == 0 ? 0 : T.Mode == 1 ? 1 : 2; }

// One decoded Q frame. The other fields mean something only when Position is set, since a frame
// with another ADR carries other data in those bytes; the searches therefore test Position first.
struct TQ {
  bool Position;  // ADR 1
  int Track, Index;
  int32_t Address;  // of the absolute time
};

TQ ParseQ(const uint8_t* Q) {
  // The low nibble of byte 0 is the ADR, the high one holds the control bits. Bytes 1 and 2 are
  // track and index, bytes 7 to 9 the absolute minute, second and frame, all in BCD.
  TQ Out{(Q[0] & 0x0F) == 1, BCDToBin(Q[1]), BCDToBin(Q[2]), MSFToLBA(BCDToBin(Q[7]), BCDToBin(Q[8]), BCDToBin(Q[9]))};
  return Out;
}

// Accepts a Q that is up to 15 blocks off the address asked for: at block 1000 it may say 985 to
// 1015. Anything farther away does not count as a hit in the searches.
bool Near(const TQ& Q, int32_t Address) { return std::abs(Q.Address - Address) <= 15; }

std::string AnalysisLine(const char* Format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so output beyond 511 characters is cut. Text of free length, such
// as the file names in CueSheetText, has to be joined with + instead of passing through here.
std::string AnalysisLine(const char* Format, ...) {
  char Line[512];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Line, sizeof(Line), Format, Args);
  va_end(Args);
  return Line;
}

std::string Msf(int32_t Blocks) {
  uint8_t M[3];
  BlocksToMSF(std::max(Blocks, 0), M);
  return AnalysisLine("%02u:%02u:%02u", M[0], M[1], M[2]);
}

void WriteText(const std::string& Text, const std::string& Path) {
  if (Path.empty()) {
    std::fputs(Text.c_str(), stdout);
    return;
  }
  if (!ReplaceFileContents(Path.c_str(), Text)) ThrowMsgVec(-109, {Path});
}

// The searches of the Q sub-channel over raw 2368-byte reads.
class TSearch {
 public:
  TSearch(CDRomDevice& Reader, uint8_t Speed) : FReader(Reader), FSpeed(Speed) {}
  ~TSearch() {
    // Puts the reader back to 2048-byte mode 1 reads, also when an exception leaves a search
    // halfway. Without a search the reader was never touched, and nothing needs restoring.
    if (FStarted) FReader.SetReadParameters(rtMode1, 2048, false);
  }

  // The index 0 point of track Track starting at Start, searched back to Window.
  bool Index0(int Track, int32_t Start, int32_t Window, int32_t& Point) {
    Begin(Window, Start + 10);
    // With Start 10000 and a pregap from 9850, the probes hit 9900 (index 0, go on) and 9825
    // (previous track, stop); the forward scan then starts at 9815 and meets index 0 at 9850. A
    // pregap shorter than 100 blocks ends the probing at once, and the scan from 9890 still covers
    // it.
    int32_t P = Start - 100;
    uint8_t Block[QBlock];
    // Back in steps of a second until the track's pregap lies behind.
    while (P > Window) {
      CheckAbort();
      if (!Read(Block, P, 1)) break;
      const TQ Q = ParseQ(Block + 2352);
      // A frame without a position says nothing about the track, so the walk goes on past it and
      // only a readable position outside this pregap ends it.
      if (Q.Position && (Q.Track != Track || Q.Index != 0)) break;
      P -= 75;
    }
    bool Found = false;
    Scan(std::max(Window, P - 10), Start + 10, [&](const TQ& Q, int32_t Address) {
      if (Q.Position && Q.Track == Track && Q.Index == 0 && Near(Q, Address) && Address < Start) {
        // The point is the address the Q itself states, not the block asked for, which may differ
        // by the tolerance of Near. When nothing is found Point keeps the caller's value.
        Point = Q.Address;
        Found = true;
      }
      return Found;
    });
    PostEvent(19);
    return Found;
  }

  // The index 2 and later points of a track: an index seen three times in a row.
  std::vector<std::pair<int, int32_t>> Subindexes(int Track, int32_t Start, int32_t End) {
    std::vector<std::pair<int, int32_t>> Points;
    Begin(Start, End);
    // Indexes are expected to rise one by one from 2. If blocks 5000, 5001 and 5002 all say index
    // 2, the point {2, 5000} is stored and index 3 is awaited; a number that is skipped on the
    // disc ends the finds, because Expected stays at it.
    int Expected = 2, Run = 0;
    int32_t First = 0;
    Scan(Start, End, [&](const TQ& Q, int32_t Address) {
      if (Q.Position && Q.Track == Track && Q.Index == Expected && Near(Q, Address)) {
        if (Run++ == 0) First = Address;
        if (Run == 3) {
          Points.push_back({Expected, First});
          ++Expected;
          Run = 0;
        }
      } else {
        // One frame that does not fit breaks the run, so a single misread index cannot create a
        // point.
        Run = 0;
      }
      return Expected > 99;
    });
    PostEvent(19);
    return Points;
  }

 private:
  void Begin(int32_t First, int32_t Last) {
    // The speed is set once per TSearch, before its first search; the flag also tells the
    // destructor that there is something to restore.
    if (!FStarted) {
      FReader.SetSpeed(FSpeed, 255, false);
      FStarted = true;
    }
    PostEvent(17, {First, Last});
  }

  bool Read(uint8_t* Buffer, int32_t Address, uint32_t Count) {
    return FReader.ReadAudioBlocks(Buffer, QBlock, Count, Address, false) == 1;
  }

  // Reads From to To (exclusive) in chunks, block by block where a chunk fails, and hands
  // each block's Q over until Visit answers true or a block cannot be read.
  template <class F>
  void Scan(int32_t From, int32_t To, F&& Visit) {
    std::vector<uint8_t> Buffer(size_t(SearchChunk) * QBlock);
    for (int32_t At = From; At < To;) {
      CheckAbort();
      // A failed chunk is retried as its first block alone, and the next round tries a full chunk
      // again. With block 103 unreadable, a chunk at 100 fails, 100 to 102 are read singly, and
      // the scan ends at 103 without an error to the caller.
      uint32_t N = uint32_t(std::min<int32_t>(int32_t(SearchChunk), To - At));
      if (!Read(Buffer.data(), At, N)) {
        N = 1;
        if (!Read(Buffer.data(), At, 1)) return;
      }
      PostEvent(18, {At, N});
      for (uint32_t I = 0; I < N; ++I)
        if (Visit(ParseQ(&Buffer[size_t(I) * QBlock + 2352]), At + int32_t(I))) return;
      At += int32_t(N);
    }
  }

  CDRomDevice& FReader;
  uint8_t FSpeed;
  bool FStarted = false;
};

}  // namespace

// The top byte is the digit sum of the track start times in seconds modulo 255, then come 16 bits
// of playing time and the track count. The 150 adds the two seconds before address 0. One track at
// 0 with the lead-out at 15000 starts at second 2 and lasts 202 - 2 = 200 seconds, which gives
// 0x0200C801.
uint32_t CddbDiscId(const DiscInfo& Disc) {
  if (Disc.TrackCount == 0) return 0;
  uint32_t Sum = 0;
  for (int I = 0; I < Disc.TrackCount; ++I)
    for (int32_t Seconds = (Disc.Tracks[I].StartAddress + 150) / 75; Seconds > 0; Seconds /= 10) Sum += Seconds % 10;
  const int32_t Length = (Disc.LeadOutAddress + 150) / 75 - (Disc.Tracks[0].StartAddress + 150) / 75;
  return (Sum % 255) << 24 | (uint32_t(Length) & 0xFFFF) << 8 | Disc.TrackCount;
}

void ReadDiscInfo(CDRomDevice& Reader, TOwnedLayout& Layout, bool HeaderReads, bool IsrcAndCatalog, bool CDText) {
  DiscInfo& D = *Layout.Disc;
  // Room for the 4-byte header and 100 descriptors of 8 bytes: 99 tracks and the lead-out.
  uint8_t Toc[804] = {};
  Reader.ReadTOC(Toc, sizeof(Toc), 0, true);
  // The length field does not count its own two bytes. A disc of three tracks answers 34, so 36
  // bytes are valid and (36 - 4) / 8 = 4 entries follow. The cap keeps a larger answer from
  // leading the loop past the buffer.
  const uint32_t Length = std::min<uint32_t>(GetBE16(Toc) + 2, sizeof(Toc));
  const uint32_t Entries = Length < 4 ? 0 : (Length - 4) / 8;
  D.FirstTrack = Toc[2];
  D.LastTrack = Toc[3];
  bool LeadOut = false;
  for (uint32_t E = 0; E < Entries && !LeadOut; ++E) {
    const uint8_t* P = Toc + 4 + 8 * E;
    const uint8_t Number = P[2];
    const int32_t Start = int32_t(GetBE32(P + 4));
    const TrackInfo* Previous = D.TrackCount ? &D.Tracks[D.TrackCount - 1] : nullptr;
    // Tracks in order, each after the one before: else no layout can be made of them.
    if (Previous && (Start <= Previous->StartAddress || (Number <= 99 && Number != Previous->TrackNumber + 1)))
      Unanalysable(-151);
    if (Number > 99) {
      // The lead-out is 0xAA; another number beyond 99 is no track of a CD.
      if (Number != 0xAA) Unanalysable(-151);
      D.LeadOutAddress = Start;
      LeadOut = true;
      break;
    }
    // At most 99 tracks (a slot stays for a track 1 the TOC may lack).
    if (Number == 0 || D.TrackCount >= 99) Unanalysable(-151);
    TrackInfo& T = D.Tracks[D.TrackCount++];
    T = TrackInfo{};
    T.Valid = 1;
    T.TrackNumber = Number;
    T.StartAddress = Start;
    const uint8_t Control = P[1] & 0x0F;
    T.Data = (Control & 4) ? 1 : 0;
    T.DCP = (Control & 2) ? 1 : 0;
    T.FourChannel = (Control & 8) ? 1 : 0;
    T.PreEmphasis = (Control & 1) ? 1 : 0;
    T.BlockSize = 2352;
    // A data track stays at 1 until its header is read, which makes it 2 plus the mode byte: 3 for
    // mode 1, 4 for mode 2. AnalyseDisc raises -123 for 1 and 2, so a data track with an
    // unreadable first sector cannot be analysed.
    T.SectorType = T.Data ? 1 : 0;
  }
  if (!LeadOut || D.TrackCount == 0) Unanalysable(-151);
  for (int I = 0; I < D.TrackCount; ++I) {
    TrackInfo& T = D.Tracks[I];
    T.Length = uint32_t((I + 1 < D.TrackCount ? D.Tracks[I + 1].StartAddress : D.LeadOutAddress) - T.StartAddress);
    if (!T.Data || !HeaderReads) continue;
    uint8_t Sector[2352];
    if (Reader.ReadRawSector(Sector, T.StartAddress, true) != 1) continue;
    // Byte 15 follows the 12 sync bytes and the 3 address bytes and holds the sector mode, for
    // which 0 to 2 are the defined values.
    if (Sector[15] > 2) ThrowMsgVec(-102);
    T.HeaderMode = Sector[15];
    T.SectorType = uint8_t(2 + Sector[15]);
  }
  if (HeaderReads) Reader.SetReadParameters(rtMode1, 2048, false);
  if (IsrcAndCatalog) {
    for (int I = 0; I < D.TrackCount; ++I)
      D.Tracks[I].ISRCPresent = Reader.ReadISRC(D.Tracks[I].TrackNumber, D.Tracks[I].ISRC) == 1;
    D.CatalogPresent = Reader.ReadMediaCatalogNumber(D.Catalog) == 1;
  }
  if (CDText && !D.Tracks[0].Data) {
    // The packs count only whole and with their CRCs right.
    std::vector<uint8_t> Reply(4594);
    if (Reader.ReadTOCEx(Reply.data(), uint16_t(Reply.size()), 5) == 1) {
      // The field counts the two header bytes after it as well as the packs: 56 means (56 - 2) /
      // 18 = 3 packs. The test for at least 2 comes before the subtraction is relied on, as the
      // unsigned value would wrap.
      const uint32_t Field = GetBE16(Reply.data());
      const uint32_t Packs = Field >= 2 ? (Field - 2) / CDTextPackSize : 0;
      if (Field >= 2 && (Field - 2) % CDTextPackSize == 0 && Packs >= 1 && Packs <= MaxFilePacks &&
          4 + Packs * CDTextPackSize <= Reply.size() && CheckCDTextCrcs(&Reply[4], Packs)) {
        try {
          Layout.Builder = CDTextBuilder::FromPacks(&Reply[4], Packs);
          Layout.Packs.assign(Reply.begin() + 4, Reply.begin() + 4 + Packs * CDTextPackSize);
        } catch (EMsgVec&) {
          // Packs that the builder refuses are dropped and the analysis goes on as for a disc
          // without CD-TEXT. Builder and Packs are cleared together so that they cannot disagree.
          Layout.Builder.reset();
          Layout.Packs.clear();
        }
      }
    }
  }
  Layout.Attach();
  D.SessionCount = uint8_t(Reader.GetSessionCount());
  D.DiscId = D.Tracks[0].Data ? 0 : CddbDiscId(D);
}

std::unique_ptr<TOwnedLayout> AnalyseDisc(CDRomDevice& Reader, uint8_t SpeedIndex, int CopyMode, bool IsrcAndCatalog,
                                          bool CDText, bool Events) {
  auto Owned = std::make_unique<TOwnedLayout>();
  DiscLayout& L = *Owned->Layout;
  DiscInfo& D = *Owned->Disc;
  Reader.TestUnitReady();
  if (Events) PostEvent(0);
  ReadDiscInfo(Reader, *Owned, true, IsrcAndCatalog, CDText);
  if (D.SessionCount > 1) Unanalysable(-122);
  // A first track that the TOC does not show: a CD-i track before it.
  if (D.Tracks[0].TrackNumber > 1 && D.Tracks[0].StartAddress > 0) {
    // Shifts the tracks up one slot to make room for track 1, which spans address 0 to the first
    // track of the TOC. ReadDiscInfo has already computed DiscId, so the added track does not
    // enter it.
    std::memmove(&D.Tracks[1], &D.Tracks[0], sizeof(TrackInfo) * D.TrackCount);
    TrackInfo& T = D.Tracks[0];
    T = TrackInfo{};
    T.Valid = 1;
    T.TrackNumber = 1;
    T.StartAddress = 0;
    T.Length = uint32_t(D.Tracks[1].StartAddress);
    T.SectorType = 5;
    T.HeaderMode = 2;
    T.Data = 1;
    T.BlockSize = 2352;
    ++D.TrackCount;
  }
  for (int I = 0; I < D.TrackCount; ++I) {
    TrackInfo& T = D.Tracks[I];
    switch (T.SectorType) {
      case 0: T.Mode = 0; break;
      case 3: T.Mode = 1; break;
      case 4: T.Mode = 2; break;
      case 5: T.Mode = 3; break;
      default: Unanalysable(-123);
    }
  }
  // The copy segments, group by group of tracks of one kind.
  auto Segment = [&](uint8_t Kind, int Mode, int First, int Count, int32_t Start, int32_t Length) {
    // First is an index into D.Tracks, not a track number. Kind 0 covers the tracks themselves, 1
    // the blocks left over behind a group's end, 2 the gap before the next track, and 3 the part
    // of that gap in the next track's own mode.
    if (L.CopySegmentCount >= 300) Unanalysable(-151);
    L.CopySegments[L.CopySegmentCount++] =
        CopySegment{Kind, uint8_t(Mode), uint8_t(First), uint8_t(Count), Start, uint32_t(std::max(Length, 0))};
  };
  auto TrackEnd = [&](int Kind, int32_t ExpectedEnd, int32_t Span) {
    const int32_t End = Kind == 0   ? Reader.FindAudioTrackEnd(ExpectedEnd, Span)
                        : Kind == 1 ? Reader.FindMode1TrackEnd(ExpectedEnd, Span)
                                    : Reader.FindMode2TrackEnd(ExpectedEnd, Span);
    // A result of 0 or less means no end was found. Otherwise it is the last block of the kind, so
    // what follows the group begins at End + 1.
    if (End <= 0) Unanalysable(Kind == 0 ? -152 : Kind == 1 ? -153 : -154);
    return End;
  };
  for (int I = 0; I < D.TrackCount;) {
    const int Kind = KindOf(D.Tracks[I]);
    int J = I;
    while (J + 1 < D.TrackCount && KindOf(D.Tracks[J + 1]) == Kind) ++J;
    const int Count = J - I + 1;
    const int32_t GroupStart = D.Tracks[I].StartAddress;
    if (J + 1 == D.TrackCount) {
      // The end of the last group: its last readable block before the lead-out.
      const int32_t End = TrackEnd(Kind, D.LeadOutAddress - 1, 75);
      Segment(0, Kind, I, Count, GroupStart, End + 1 - GroupStart);
      // With the lead-out at 10000 and the last good block at 9997, the group ends before 9998 and
      // the two blocks from there form a segment of kind 1.
      if (End + 1 < D.LeadOutAddress) Segment(1, Kind, J, 1, End + 1, D.LeadOutAddress - End - 1);
    } else {
      TrackInfo& B = D.Tracks[J + 1];
      const int Next = KindOf(B);
      if (Next != 0) {
        // Into a data track: 75 blocks of the kind before it, 150 of its own.
        if (D.Tracks[J].Length < 525) Unanalysable(-151);
        Segment(0, Kind, I, Count, GroupStart, B.StartAddress - 225 - GroupStart);
        Segment(2, Kind, J + 1, 1, B.StartAddress - 225, 75);
        Segment(3, Next, J + 1, 1, B.StartAddress - 150, 150);
        B.FirstPartLength = 75;
        B.FirstPartMode = uint8_t(Kind);
        B.FirstPartBlockSize = 2352;
        B.Pregap = 150;
      } else {
        // Into audio: the data end, whole seconds of audio pregap, the odd blocks filled.
        const int32_t End = TrackEnd(Kind, B.StartAddress - 1, 300);
        const int32_t F = B.StartAddress - (End + 1);
        // A gap of 152 blocks becomes 150 of pregap and 2 of fill at the data end; one of 100 is
        // below two seconds and is kept whole as pregap.
        const int32_t G = F >= 150 ? F - F % 75 : F;
        Segment(0, Kind, I, Count, GroupStart, End + 1 - GroupStart);
        if (F - G > 0) Segment(1, Kind, J, 1, End + 1, F - G);
        if (G > 0) Segment(2, 0, J + 1, 1, B.StartAddress - G, G);
        B.Pregap = uint32_t(G);
      }
    }
    I = J + 1;
  }
  for (int I = 0; I < D.TrackCount; ++I) {
    const int Kind = KindOf(D.Tracks[I]);
    (Kind == 0 ? L.AudioTracks : Kind == 1 ? L.Mode1Tracks : L.Mode2Tracks)++;
  }
  L.LastAddress = D.LeadOutAddress - 1;
  if (Events) PostEvent(1);
  // The cue points.
  auto Point = [&](uint8_t Track, uint8_t Index, int32_t Address) {
    // Keeps one slot free for the lead-out point, which is appended at the end without a check of
    // its own.
    if (L.CuePointCount >= MaxCuePoints - 1) Unanalysable(-151);
    L.CuePoints[L.CuePointCount++] = MakeCuePoint(Track, Index, Address);
  };
  Point(D.Tracks[0].TrackNumber, 0, -150);
  TSearch Search(Reader, SpeedIndex);
  const bool Searches =
      CopyMode == cmSearchedIndex0 || CopyMode == cmSearchedIndexes || (CopyMode == 0 && (Reader.ReaderFlags & 2));
  for (int S = 0; S < L.CopySegmentCount; ++S) {
    const CopySegment& G = L.CopySegments[S];
    // Supplies the index 0 of the first track of a following group. That is why the loop below
    // sets an index 0 only for K above 0; the disc's first track got its own at -150.
    if (G.Kind == 2) Point(D.Tracks[G.FirstTrackIndex].TrackNumber, 0, G.Start);
    if (G.Kind != 0) continue;
    for (int K = 0; K < G.TrackCount; ++K) {
      const TrackInfo& T = D.Tracks[G.FirstTrackIndex + K];
      if (G.Mode == 0 && K > 0 && CopyMode != cmNoIndex0) {
        int32_t Index0 = 0;
        if (Searches) {
          // The search reaches back no farther than the start of the previous track. When it finds
          // nothing, the track gets no index 0 point at all.
          if (Search.Index0(T.TrackNumber, T.StartAddress, D.Tracks[G.FirstTrackIndex + K - 1].StartAddress, Index0))
            Point(T.TrackNumber, 0, Index0);
        } else {
          Point(T.TrackNumber, 0, T.StartAddress - 150);
        }
      }
      Point(T.TrackNumber, 1, T.StartAddress);
      if (G.Mode == 0 && CopyMode == cmSearchedIndexes) {
        // The search for later indexes stops 75 blocks before the next track or the lead-out; for
        // a track no longer than that the range is empty and nothing is read.
        const int32_t Next = G.FirstTrackIndex + K + 1 < D.TrackCount ? D.Tracks[G.FirstTrackIndex + K + 1].StartAddress
                                                                      : D.LeadOutAddress;
        for (auto& [Index, Address] : Search.Subindexes(T.TrackNumber, T.StartAddress, Next - 75))
          Point(T.TrackNumber, uint8_t(Index), Address);
      }
    }
  }
  L.CuePoints[L.CuePointCount++] = MakeCuePoint(LeadOutTrack, 1, D.LeadOutAddress);
  Reader.SetReadParameters(rtMode1, 2048, false);
  return Owned;
}

// ---------------------------------------------------------------------------------
// The report and the cue sheet.

std::string DiscReportText(const DiscLayout& L) {
  const DiscInfo& D = *L.Disc;
  const std::string Rule(68, '=');
  const std::string Dashes = "  ----------------------------------------------------------------\n";
  std::string T = Rule + "\n\nDISC INFORMATION\n\n";
  T += AnalysisLine("  Number of Tracks     : %u\n\n", unsigned(D.TrackCount));
  uint8_t M[3];
  LBAToMSF(D.LeadOutAddress, M);
  T += AnalysisLine("  Total Disc Time      : %02u:%02u:%02u\n\n", M[0], M[1], M[2]);
  T += D.CatalogPresent ? AnalysisLine("  Media Catalog Number : %.13s\n\n", D.Catalog)
                        : std::string("  Media Catalog Number : Not Specified\n\n");
  T += Rule + "\nTRACK/INDEX INFORMATION\n\n";
  T += "                                                 Start     Length\n";
  T += "  TRK IDX  TITLE/ISRC    TYPE   COPY EMPH 4CHN  MM:SS:FF  MM:SS:FF\n";
  static const char* const Types[] = {"AUDIO", "MODE1", "MODE2", "CDI"};
  for (int I = 0; I < L.CuePointCount; ++I) {
    const CuePoint& P = L.CuePoints[I];
    if (P.Track == LeadOutTrack) {
      T += Dashes + AnalysisLine("           LeadOut                              %02u:%02u:%02u\n", P.Minute, P.Second,
                                 P.Frame);
      break;
    }
    if (I == 0 || L.CuePoints[I - 1].Track != P.Track) {
      const TrackInfo* Track = nullptr;
      for (int K = 0; K < D.TrackCount; ++K)
        if (D.Tracks[K].TrackNumber == P.Track) Track = &D.Tracks[K];
      const std::string Isrc = Track && Track->ISRCPresent ? std::string(Track->ISRC, 12) : std::string();
      T +=
          Dashes + AnalysisLine("  %02u       %-12.12s  %-5s  %3s  %3s  %3s\n", P.Track, Isrc.c_str(),
                                Track ? Types[Track->Mode & 3] : "", Track && Track->DCP ? "Yes" : "No",
                                Track && Track->PreEmphasis ? "Yes" : "No", Track && Track->FourChannel ? "Yes" : "No");
    }
    // A point lasts until the next one, whichever track that belongs to, so a track's last index
    // ends where the next track's pregap begins.
    const int32_t Length = I + 1 < L.CuePointCount ? CuePointAddress(L.CuePoints[I + 1]) - CuePointAddress(P) : 0;
    const char* Kind = P.Index == 0 ? "Pregap" : P.Index == 1 ? "Track" : "Subindex";
    T += AnalysisLine("      %02u   %-8s                             %02u:%02u:%02u  %s\n", P.Index, Kind, P.Minute,
                      P.Second, P.Frame, Msf(Length).c_str());
    if (I + 1 < L.CuePointCount && L.CuePoints[I + 1].Track != P.Track) {
      int32_t Total = 0;
      // Walks back over the points of this track and adds up their lengths, pregap included. With
      // index 0 at 9850, index 1 at 10000 and the next track's first point at 20000, the total is
      // 10150 blocks, or 02:15:25.
      for (int K = I; K >= 0 && L.CuePoints[K].Track == P.Track; --K)
        Total += CuePointAddress(L.CuePoints[K + 1]) - CuePointAddress(L.CuePoints[K]);
      T += "                                                   TOTAL  " + Msf(Total) + "\n";
    }
  }
  return T;
}

void WriteDiscReport(const DiscLayout& Layout, const std::string& Path) { WriteText(DiscReportText(Layout), Path); }

std::string CueSheetText(const DiscLayout& L, const std::string& ImageName, const std::string& CDTextName) {
  const DiscInfo& D = *L.Disc;
  std::string T;
  if (!CDTextName.empty()) T += "CDTEXTFILE \"" + CDTextName + "\"\n";
  if (D.CatalogPresent) T += AnalysisLine("CATALOG %.13s\n", D.Catalog);
  T += ImageName.empty() ? std::string("REM Add 'FILE <filename> <filetype>' command here!\n")
                         : "FILE \"" + ImageName + "\" BINARY\n";
  // Counts the blocks that PREGAP and POSTGAP lines generate and the image therefore lacks; a
  // position in the image is the disc address less this sum. For a data track at 20000 with 75 +
  // 150 generated blocks, INDEX 01 stands at 19775, or 04:23:50.
  int32_t Gaps = 0;
  const TrackInfo* Open = nullptr;
  for (int I = 0; I < L.CuePointCount; ++I) {
    const CuePoint& P = L.CuePoints[I];
    if (!Open || Open->TrackNumber != P.Track) {
      if (Open) {
        // The gap behind a track is added only when the next track or the lead-out comes up, so it
        // moves the later tracks and not the indexes of its own.
        if (Open->Postgap) T += "    POSTGAP " + Msf(int32_t(Open->Postgap)) + "\n";
        Gaps += int32_t(Open->Postgap);
      }
      if (P.Track == LeadOutTrack) break;
      Open = nullptr;
      for (int K = 0; K < D.TrackCount; ++K)
        if (D.Tracks[K].TrackNumber == P.Track) Open = &D.Tracks[K];
      if (!Open) ThrowMsgVec(-102);
      const char* Mode = TrackModeWord(Open->Mode, Open->BlockSize);
      T += AnalysisLine("  TRACK %02u %s\n", P.Track, Mode ? Mode : "AUDIO");
      if (Open->ISRCPresent) T += AnalysisLine("    ISRC %.12s\n", Open->ISRC);
      if (Open->DCP || Open->FourChannel || Open->PreEmphasis || Open->SCMS)
        T += std::string("    FLAGS") + (Open->DCP ? " DCP" : "") + (Open->FourChannel ? " 4CH" : "") +
             (Open->PreEmphasis ? " PRE" : "") + (Open->SCMS ? " SCMS" : "") + "\n";
      const int32_t Generated = int32_t(Open->FirstPartLength + Open->Pregap);
      if (Generated) T += "    PREGAP " + Msf(Generated) + "\n";
      Gaps += Generated;
      // The first track's index 0 before address 0 is the one a parser gives it itself.
      if (I == 0 && CuePointAddress(P) > 0) T += "    INDEX 00 00:00:00\n";
    }
    const int32_t Address = CuePointAddress(P);
    if (P.Index == 0) {
      const int32_t Span = I + 1 < L.CuePointCount ? CuePointAddress(L.CuePoints[I + 1]) - Address : 0;
      // An index 0 line is written only if the gap is longer than its generated part, that is, if
      // some of it lies in the image. Gaps already includes this track's generated blocks, so they
      // are added back to reach the place where the stored part begins.
      if (I > 0 && Span > int32_t(Open->FirstPartLength + Open->Pregap))
        T += "    INDEX 00 " + Msf(Address - Gaps + int32_t(Open->FirstPartLength + Open->Pregap)) + "\n";
      continue;
    }
    T += AnalysisLine("    INDEX %02u ", P.Index) + Msf(Address - Gaps) + "\n";
  }
  return T;
}

int32_t WriteCueSheet(const DiscLayout& Layout, const std::string& Path, const std::string& ImageName,
                      const std::string& CDTextName) {
  WriteText(CueSheetText(Layout, ImageName, CDTextName), Path);
  return 1;
}
