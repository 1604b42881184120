/*
 * Turns a cue sheet into the layout, track records, file blocks and CD-TEXT packs that describe a
 * disc. Each line goes through one compiler object, which keeps a running disc address and the
 * count of file bytes not yet given to an index; FILE, TRACK, INDEX and the gap commands move
 * these two on, and a command's legality depends on those before it. A final step adds the
 * lead-out, works out the track lengths and hands over the sheet. The record-based entry point
 * writes commands as text and feeds them to the same compiler, so both inputs obey the same rules.
 */
#include "layout/CueSheet.h"

#include <algorithm>
#include <cstring>

#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"
#include "layout/TrackSource.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Paths.h"

namespace {

// Track looks words up here and takes row 0 for AUDIO when it checks compressed and WAVE-like
// files, so AUDIO must stay first.
struct TModeRow {
  const char* Word;
  uint8_t Mode;
  uint16_t BlockSize;
};
// "MODE2/2048" is not a word of the language.
const TModeRow Modes[] = {{"AUDIO", 0, 2352},      {"CDG", 0, 2448},        {"MODE1/2048", 1, 2048},
                          {"MODE1/2352", 1, 2352}, {"MODE2/2336", 2, 2336}, {"MODE2/2352", 2, 2352},
                          {"CDI/2336", 3, 2336},   {"CDI/2352", 3, 2352}};

// Read both ways: File finds the type for a word, and FileTypeWord the word for a type.
struct TTypeRow {
  const char* Word;
  uint8_t Type;
};
const TTypeRow FileTypes[] = {
    {"BINARY", tfBinary}, {"MOTOROLA", tfMotorola}, {"WAVE", tfWave}, {"AIFF", tfAiff}, {"MP3", tfMp3}};

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\v' || C == '\f'; }

// Only A is folded to upper case, so B must be given in capitals.
bool SameWord(std::string_view A, const char* B) {
  const size_t N = std::strlen(B);
  if (A.size() != N) return false;
  for (size_t I = 0; I < N; ++I) {
    char C = A[I];
    if (C >= 'a' && C <= 'z') C = char(C - 32);
    if (C != B[I]) return false;
  }
  return true;
}

// Decimal digits only; a value beyond 32 bits stays at the largest.
bool ParseNumber(std::string_view Word, uint32_t& Value) {
  if (Word.empty()) return false;
  uint64_t V = 0;
  for (char C : Word) {
    if (C < '0' || C > '9') return false;
    // Capping at each digit keeps V * 10 + 9 well inside 64 bits, so a long run of digits cannot
    // wrap round to a small, plausible number.
    V = std::min<uint64_t>(V * 10 + uint64_t(C - '0'), 0xFFFFFFFFu);
  }
  Value = uint32_t(V);
  return true;
}

// MM:SS:FF in blocks: 1, or -408.
int32_t ParseTime(std::string_view Word, uint32_t& Blocks) {
  uint32_t Field[3];
  size_t At = 0;
  for (int I = 0; I < 3; ++I) {
    // The third field runs to the end of the word, so a further colon lands in it and fails as a
    // non-digit.
    const size_t Colon = I < 2 ? Word.find(':', At) : Word.size();
    if (Colon == std::string_view::npos) return -408;
    if (!ParseNumber(Word.substr(At, Colon - At), Field[I]) || Field[I] > 0xFFFF) return -408;
    At = Colon + 1;
  }
  if (Field[0] > 89 || Field[1] > 59 || Field[2] > 74) return -408;
  // 75 blocks to the second and 4500 to the minute: 03:10:20 gives 13500 + 750 + 20 = 14270. The
  // largest time, 89:59:74, is 404999.
  Blocks = Field[0] * 4500 + Field[1] * 75 + Field[2];
  return 1;
}

// The words of a command's line.
class TArguments {
 public:
  // Keeps a view, not a copy: the line must outlive this object and the words that Word returns.
  explicit TArguments(std::string_view Line) : FLine(Line) {}
  bool Word(std::string_view& Out) {
    while (FPos < FLine.size() && IsBlank(FLine[FPos])) ++FPos;
    if (FPos >= FLine.size()) return false;
    const size_t Start = FPos;
    while (FPos < FLine.size() && !IsBlank(FLine[FPos])) ++FPos;
    Out = FLine.substr(Start, FPos - Start);
    return true;
  }
  // One word, or a non-empty text in double quotes: 1 or -400.
  int32_t Text(std::string& Out) {
    while (FPos < FLine.size() && IsBlank(FLine[FPos])) ++FPos;
    if (FPos < FLine.size() && FLine[FPos] == '"') {
      const size_t Close = FLine.find('"', FPos + 1);
      // There is no escape for a quote inside a text; the next quote ends it. A missing closing
      // quote and the empty text "" both fail.
      if (Close == std::string_view::npos || Close == FPos + 1) return -400;
      Out = std::string(FLine.substr(FPos + 1, Close - FPos - 1));
      FPos = Close + 1;
      return 1;
    }
    std::string_view W;
    if (!Word(W)) return -400;
    Out = std::string(W);
    return 1;
  }

 private:
  std::string_view FLine;
  size_t FPos = 0;
};

// A file named by a sheet: a Windows path made native, a relative one completed with the
// sheet's folder, and a name whose case differs found as the user meant it.
std::string SheetPath(const std::string& Given, const std::string& Folder) {
  std::string Path = WinPathToNative(Given);
  if (!Path.empty() && Path[0] != '/' && !Folder.empty()) Path = Folder + "/" + Path;
  return OpenablePath(Path);
}

// An empty result means the path has no folder part; SheetPath then leaves relative names as they
// are. The root is kept as "/" so that it isn't taken for that case.
std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return std::string();
  return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

// The parse state of one create.
class TCueCompiler {
 public:
  TCueCompiler(const std::string& Folder, bool Events) : FFolder(Folder), FEvents(Events) {
    FSheet = std::make_unique<CueSheet>();
    // The file blocks get their full number at once and the names their full capacity. FFile
    // points into the first, and each block's Name into a string of the second, so neither vector
    // may reallocate while lines are compiled.
    FSheet->FileBlocks.assign(MaxSheetFiles, FILECB{});
    FSheet->Names.reserve(MaxSheetFiles);
    FSheet->Owned.Builder = std::make_unique<CDTextBuilder>();
    FDisc = FSheet->Owned.Disc.get();
    FLayout = FSheet->Owned.Layout.get();
    FTrack = &FDisc->Tracks[0];
    FFile = &FSheet->FileBlocks[0];
  }

  // Event 43 marks the start and Finish posts 44. A line that fails raises first, so 44 does not
  // follow it, but the closing checks in Finish run after 44 has been posted.
  void Begin() {
    if (FEvents) PostEvent(43);
  }

  // One line (or generated command): its code becomes -116 at the line number.
  void Line(std::string_view Text, bool Counted = true) {
    if (Counted) ++FLineNumber;
    // A failing command ends the whole compile by the exception, so commands may return an error
    // after changing part of the state. With Counted false, an error is reported at the last
    // counted line.
    const int32_t Code = Command(Text);
    if (Code != 1) ThrowMsgVec(-116, {FLineNumber}, Code);
  }

  // Call once, after the last line: it closes the open track and file, then gives the sheet away.
  // The raw pointers stored in it stay good because the objects they point to are on the heap and
  // do not move with the owner.
  std::unique_ptr<CueSheet> Finish() {
    if (FEvents) PostEvent(44);
    if (FTrackCount == 0) ThrowMsgVec(-424);
    if (FFileGiven && !FTrackOpen) ThrowMsgVec(-425);
    if (!HasStartingIndex()) ThrowMsgVec(-426);
    // Only plain audio may end in a part block, which BlocksOf rounds up to a whole one; data and
    // CDG tracks must fill their last block.
    if ((FCurrentMode != 0 || FCurrentBlockSize != 2352) && FUnplaced % FCurrentBlockSize != 0)
      ThrowMsgVec(-116, {FLineNumber}, -405);
    // Texts of TITLE, PERFORMER and SONGWRITER replace the packs of a CDTEXTFILE.
    CDTextBuilder& Builder = *FSheet->Owned.Builder;
    Builder.SetTrackCount(FTrackCount);
    if (Builder.CountPacks() > 0) FSheet->Owned.Packs = Builder.BuildPacks();
    // Has to come after the packs are final, as it stores a pointer to their bytes.
    FSheet->Owned.Attach();
    // What is left of the last file belongs to the last track, and its postgap follows that data.
    const int64_t LeadOut = FAddress + BlocksOf(FUnplaced, FCurrentBlockSize) + FPendingPostgap;
    if (LeadOut > 0x7FFFFFFF) ThrowMsgVec(-155);
    FLayout->CuePoints[FCuePoints++] = MakeCuePoint(LeadOutTrack, 1, int32_t(LeadOut));
    // The blocks each track takes from its file.
    int First = 0;
    // First is the first point of the current track; the first point of another track closes it.
    // The lead-out point added above closes the last track.
    for (int I = 1; I < FCuePoints; ++I) {
      if (FLayout->CuePoints[I].Track == FLayout->CuePoints[First].Track) continue;
      TrackInfo* T = TrackNumbered(FLayout->CuePoints[First].Track);
      if (T) {
        const int64_t Span =
            int64_t(CuePointAddress(FLayout->CuePoints[I])) - CuePointAddress(FLayout->CuePoints[First]);
        // The span includes gaps that take nothing from the file. A first track with 1000 blocks
        // of data runs from -150 to 1000: 1150 less the pregap of 150 leaves 1000.
        T->Length = uint32_t(std::max<int64_t>(Span - T->FirstPartLength - T->Pregap - T->Postgap, 0));
      }
      First = I;
    }
    FLayout->CuePointCount = uint16_t(FCuePoints);
    FDisc->TrackCount = uint8_t(FTrackCount);
    FDisc->LeadOutAddress = int32_t(LeadOut);
    CueSheet& S = *FSheet;
    S.Layout = FLayout;
    S.Files = S.FileBlocks.data();
    S.FileCount = uint16_t(FFileCount);
    S.TrackCount = uint16_t(FTrackCount);
    S.CuePointCount = uint16_t(FCuePoints);
    S.TotalDataLength = uint32_t(FTotalData);
    S.HighAddress = int32_t(LeadOut);
    return std::move(FSheet);
  }

 private:
  // Rounds up: 5000 bytes in blocks of 2352 give (5000 + 2351) / 2352 = 3.
  static int64_t BlocksOf(int64_t Bytes, uint32_t BlockSize) { return (Bytes + BlockSize - 1) / BlockSize; }

  // INDEX 00 alone is not enough: a track needs INDEX 01 before the next TRACK or FILE, or the end
  // of the sheet.
  bool HasStartingIndex() const { return FIndexInTrack && FLastIndex >= 1; }

  TrackInfo* TrackNumbered(uint8_t Number) {
    for (int I = 0; I < FTrackCount; ++I)
      if (FDisc->Tracks[I].TrackNumber == Number) return &FDisc->Tracks[I];
    return nullptr;
  }

  int32_t Command(std::string_view Text) {
    TArguments Args(Text);
    std::string_view Keyword;
    // A blank line is valid and does nothing, though it still counts as a line.
    if (!Args.Word(Keyword)) return 1;
    if (SameWord(Keyword, "REM")) return 1;
    if (SameWord(Keyword, "CATALOG")) return Catalog(Args);
    if (SameWord(Keyword, "CDTEXTFILE")) return TextFile(Args);
    if (SameWord(Keyword, "FILE")) return File(Args);
    if (SameWord(Keyword, "FLAGS")) return Flags(Args);
    if (SameWord(Keyword, "INDEX")) return Index(Args);
    if (SameWord(Keyword, "ISRC")) return Isrc(Args);
    if (SameWord(Keyword, "PERFORMER")) return Text_(Args, ctPerformer);
    if (SameWord(Keyword, "POSTGAP")) return Postgap(Args);
    if (SameWord(Keyword, "PREGAP")) return Pregap(Args);
    if (SameWord(Keyword, "SONGWRITER")) return Text_(Args, ctSongwriter);
    if (SameWord(Keyword, "TITLE")) return Text_(Args, ctTitle);
    if (SameWord(Keyword, "TRACK")) return Track(Args);
    return -400;
  }

  int32_t Catalog(TArguments& Args) {
    if (FCatalogGiven) return -401;
    std::string_view Number;
    if (!Args.Word(Number)) return -400;
    if (Number.size() != 13 || !std::all_of(Number.begin(), Number.end(), [](char C) { return C >= '0' && C <= '9'; }))
      return -406;
    // Copies the digits without a terminator.
    std::memcpy(FDisc->Catalog, Number.data(), 13);
    FDisc->CatalogPresent = 1;
    FCatalogGiven = true;
    return 1;
  }

  int32_t TextFile(TArguments& Args) {
    if (FTextFileGiven) return -401;
    std::string Given;
    if (Args.Text(Given) != 1) return -400;
    const std::string Path = SheetPath(Given, FFolder);
    std::vector<uint8_t> Packs;
    const int32_t Result = ReadCDTextPackFile(Path, Packs, -423);
    // Raised directly with the name as the sheet gives it, so a missing file is not wrapped in
    // -116 as the returned codes are.
    if (Result == -108) ThrowMsgVec(-108, {Given});
    if (Result != 1) return Result;
    FSheet->Owned.Packs = std::move(Packs);
    FTextFileGiven = true;
    return 1;
  }

  int32_t File(TArguments& Args) {
    // A file must have received a track, and that track its INDEX 01, before the next file may
    // begin.
    if (FFileGiven && !FTrackOpen) return -419;
    if (FFileGiven && !HasStartingIndex()) return -420;
    std::string Given;
    std::string_view TypeWord;
    if (Args.Text(Given) != 1 || !Args.Word(TypeWord)) return -400;
    uint8_t Type = 0;
    for (const TTypeRow& Row : FileTypes)
      if (SameWord(TypeWord, Row.Word)) Type = Row.Type;
    // Zero stands for "no such word" here, so the types in the table must not be zero.
    if (!Type) return -404;
    if (FFileCount >= MaxSheetFiles) return -403;
    const std::string Path = SheetPath(Given, FFolder);
    uint32_t Offset = 0, Length = 0;
    const int32_t Probe = ProbeTrackFile(Path, Type, Offset, Length);
    if (Probe != 1) return Probe;
    if (Length == 0) return -111;
    FTotalData += Length;
    // The rest of the previous file goes to its last track, followed by that track's postgap. This
    // must be settled before FUnplaced and the block are replaced. The first file has nothing
    // before it and uses the block FFile already points to.
    if (FFileCount > 0) {
      if ((FCurrentMode != 0 || FCurrentBlockSize != 2352) && FUnplaced % FCurrentBlockSize != 0) return -405;
      FAddress += BlocksOf(FUnplaced, FCurrentBlockSize) + FPendingPostgap;
      FPendingPostgap = 0;
      ++FFile;
    }
    FSheet->Names.push_back(Path);
    *FFile = FILECB{};
    FFile->Name = FSheet->Names.back().c_str();
    FFile->FileType = Type;
    FFile->DataLength = Length;
    FFile->DataOffset = Offset;
    ++FFileCount;
    FUnplaced = Length;
    // Index times restart with each file, while FAddress runs on over the whole disc.
    FLastIndexTime = 0;
    FFileGiven = true;
    FTrackOpen = FIndexInFile = FIndexInTrack = false;
    FFlagsGiven = FIsrcGiven = FPregapGiven = FPostgapGiven = false;
    return 1;
  }

  int32_t Track(TArguments& Args) {
    if (!FFileGiven) return -409;
    if (FTrackOpen && !HasStartingIndex()) return -420;
    std::string_view NumberWord, ModeWord;
    uint32_t Number = 0;
    if (!Args.Word(NumberWord) || !ParseNumber(NumberWord, Number) || !Args.Word(ModeWord)) return -400;
    if (Number == 0 || Number > 99) return -411;
    // The first track may have any number from 1 to 99; the later ones must follow without a hole.
    // That also limits a sheet to 99 tracks.
    if (FTrackCount > 0 && Number != uint32_t(FLastTrackNumber) + 1) return -412;
    const TModeRow* Row = nullptr;
    for (const TModeRow& R : Modes)
      if (SameWord(ModeWord, R.Word)) Row = &R;
    if (!Row) return -123;
    if ((FFile->FileType == tfWave || FFile->FileType == tfAiff || FFile->FileType == tfMp3) && Row != &Modes[0])
      return -123;
    // The first track counts as its own predecessor, so Pregap sees no change of mode and Index
    // uses its own block size. FTrack already points to its record; only later tracks step on.
    if (FTrackCount == 0) {
      FPreviousMode = Row->Mode;
      FPreviousBlockSize = Row->BlockSize;
    } else {
      FPreviousMode = FCurrentMode;
      FPreviousBlockSize = FCurrentBlockSize;
      ++FTrack;
    }
    FCurrentMode = Row->Mode;
    FCurrentBlockSize = Row->BlockSize;
    *FTrack = TrackInfo{};
    FTrack->TrackNumber = uint8_t(Number);
    FTrack->Mode = Row->Mode;
    FTrack->BlockSize = Row->BlockSize;
    FTrack->Data = Row->Mode != 0;
    // 150 for the first track and 0 for later ones, since INDEX uses up the pending pregap; a
    // PREGAP command changes it afterwards.
    FTrack->Pregap = FPendingPregap;
    if (!FFile->FirstTrack) FFile->FirstTrack = FTrack;
    ++FFile->TrackCount;
    ++FTrackCount;
    FLastTrackNumber = int(Number);
    FLastIndex = 0;
    FFlagsGiven = FIsrcGiven = FPregapGiven = FPostgapGiven = false;
    FIndexInTrack = false;
    FTrackOpen = true;
    return 1;
  }

  // The rules of FLAGS, ISRC and PREGAP: after TRACK, before its first INDEX.
  bool BeforeFirstIndex() const { return FTrackOpen && !FIndexInTrack; }

  int32_t Flags(TArguments& Args) {
    if (FFlagsGiven) return -402;
    if (!BeforeFirstIndex()) return -403;
    int32_t* Fields[4] = {&FTrack->DCP, &FTrack->FourChannel, &FTrack->PreEmphasis, &FTrack->SCMS};
    const char* Words[4] = {"DCP", "4CH", "PRE", "SCMS"};
    int32_t Set[4] = {};
    int Count = 0;
    std::string_view W;
    // The words are gathered first and all four fields set together. A repeated word is harmless
    // but counts towards the limit of four.
    while (Args.Word(W)) {
      if (++Count > 4) return -400;
      int Found = -1;
      for (int I = 0; I < 4; ++I)
        if (SameWord(W, Words[I])) Found = I;
      if (Found < 0) return -400;
      Set[Found] = 1;
    }
    if (Count == 0) return -400;
    for (int I = 0; I < 4; ++I) *Fields[I] = Set[I];
    FFlagsGiven = true;
    return 1;
  }

  int32_t Isrc(TArguments& Args) {
    if (FIsrcGiven) return -402;
    if (!BeforeFirstIndex()) return -403;
    std::string_view Code;
    if (!Args.Word(Code)) return -400;
    if (Code.size() != 12) return -407;
    for (size_t I = 0; I < 12; ++I) {
      const char C = Code[I];
      // The first five characters may be digits or capitals, the other seven digits only. Unlike
      // keywords, small letters are refused.
      if (!((C >= '0' && C <= '9') || (I < 5 && C >= 'A' && C <= 'Z'))) return -407;
    }
    std::memcpy(FTrack->ISRC, Code.data(), 12);
    FTrack->ISRCPresent = 1;
    FIsrcGiven = true;
    return 1;
  }

  int32_t Text_(TArguments& Args, int Kind) {
    std::string Text;
    if (Args.Text(Text) != 1) return -400;
    // The slot follows the order of the tracks, not their numbers: in a sheet starting with TRACK
    // 05, that track's texts go to slot 1. Before any TRACK they belong to the disc. A repeated
    // command replaces the earlier text.
    FSheet->Owned.Builder->Entries[FTrackCount == 0 ? 0 : FTrackCount].Texts[Kind] = Text;
    return 1;
  }

  int32_t TimeArgument(TArguments& Args, uint32_t& Blocks) {
    std::string_view W;
    if (!Args.Word(W)) return -400;
    return ParseTime(W, Blocks);
  }

  int32_t Pregap(TArguments& Args) {
    if (FPregapGiven) return -402;
    if (!BeforeFirstIndex()) return -403;
    uint32_t Blocks = 0;
    const int32_t Code = TimeArgument(Args, Blocks);
    if (Code != 1) return Code;
    // Adds to the 150 blocks the first track already has; for later tracks the pending value is 0
    // here.
    FPendingPregap += Blocks;
    if (FTrack->Mode == 0 || FTrack->Mode == FPreviousMode) {
      FTrack->Pregap = FPendingPregap;
    } else {
      // A data track after a track of another mode: its first 75 blocks keep the mode
      // before it.
      if (FPendingPregap < 225) return -315;
      FTrack->FirstPartLength = 75;
      FTrack->FirstPartMode = FPreviousMode;
      FTrack->FirstPartBlockSize = FPreviousBlockSize;
      FTrack->Pregap = FPendingPregap - 75;
    }
    FPregapGiven = true;
    return 1;
  }

  int32_t Postgap(TArguments& Args) {
    if (FPostgapGiven) return -402;
    if (!FTrackOpen || !FIndexInTrack) return -403;
    uint32_t Blocks = 0;
    const int32_t Code = TimeArgument(Args, Blocks);
    if (Code != 1) return Code;
    // Held back rather than added to FAddress, because the track's remaining file data comes
    // first. The next track's first INDEX, the next FILE or Finish adds it.
    FPendingPostgap = Blocks;
    FTrack->Postgap = Blocks;
    FPostgapGiven = true;
    return 1;
  }

  int32_t AddPoint(uint8_t Index) {
    if (FCuePoints >= MaxSheetCuePoints) return -421;
    // Places the point at the current FAddress, so the caller must move the address first.
    FLayout->CuePoints[FCuePoints++] = MakeCuePoint(FTrack->TrackNumber, Index, int32_t(FAddress));
    return 1;
  }

  int32_t Index(TArguments& Args) {
    if (!FTrackOpen) return -410;
    // A postgap closes its track; a further index would put the pending gap in the middle of it.
    if (FPostgapGiven) return -403;
    std::string_view NumberWord;
    uint32_t Number = 0, Time = 0;
    if (!Args.Word(NumberWord) || !ParseNumber(NumberWord, Number)) return -400;
    if (Number > 99) return -413;
    const int32_t TimeCode = TimeArgument(Args, Time);
    if (TimeCode != 1) return TimeCode;
    uint32_t BlockSize;
    // Later indexes of a track must rise by one, and times must rise within a file. A track's
    // first index is 0 or 1, and the first one in a file must be at time 0 so that no data is left
    // without a track.
    if (FIndexInTrack) {
      if (int(Number) != FLastIndex + 1) return -414;
      if (FIndexInFile && Time <= FLastIndexTime) return -415;
      BlockSize = FCurrentBlockSize;
    } else {
      if (Number > 1) return -417;
      if (!FIndexInFile && Time != 0) return -418;
      if (FIndexInFile && Time <= FLastIndexTime) return -415;
      // The data up to a track's first index still belongs to the track before, so it is measured
      // in that track's blocks. With MODE1/2048 followed by AUDIO at 00:10:00, 750 * 2048 =
      // 1536000 bytes are taken.
      BlockSize = FPreviousBlockSize;
    }
    const int64_t Span = int64_t(Time) - FLastIndexTime;
    if (Span * BlockSize > FUnplaced) return -416;
    FUnplaced -= Span * BlockSize;
    // In one audio file, track 2 with INDEX 00 at 03:00:00 and INDEX 01 at 03:02:00 gets points at
    // 13500 and 13650, if track 1 began at address 0 and has no postgap.
    FAddress += Span + FPendingPostgap;
    FPendingPostgap = 0;
    // A pregap without data in the file gets an index 0 point of its own even when the sheet names
    // only INDEX 01. For a plain first track this gives index 0 at -150 and index 1 at 0.
    if (FPendingPregap != 0 || Number == 0) {
      const int32_t Code = AddPoint(0);
      if (Code != 1) return Code;
      FAddress += FPendingPregap;
      FPendingPregap = 0;
    }
    if (Number != 0) {
      const int32_t Code = AddPoint(uint8_t(Number));
      if (Code != 1) return Code;
    }
    FLastIndexTime = Time;
    FLastIndex = int(Number);
    FIndexInFile = FIndexInTrack = true;
    return 1;
  }

  std::string FFolder;
  bool FEvents;
  std::unique_ptr<CueSheet> FSheet;
  DiscInfo* FDisc;
  DiscLayout* FLayout;
  TrackInfo* FTrack;
  FILECB* FFile;

  uint32_t FLineNumber = 0;
  int FLastTrackNumber = 0;
  int FLastIndex = 0;
  // The previous pair describes the track before the current one, for the data ahead of a first
  // index and for the first part of a pregap.
  uint8_t FCurrentMode = 0, FPreviousMode = 0;
  uint32_t FCurrentBlockSize = 2352, FPreviousBlockSize = 2352;
  // Bytes of the current file after the last index placed; INDEX takes from it, and the next FILE
  // or Finish uses up the rest.
  int64_t FUnplaced = 0;
  // Disc address reached so far, in blocks. Starting at -150 with a pending pregap of 150 puts the
  // first track's INDEX 01 at 0.
  int64_t FAddress = -150;
  // In blocks from the start of the current file, not of the disc.
  uint32_t FLastIndexTime = 0;
  uint32_t FPendingPregap = 150;
  uint32_t FPendingPostgap = 0;
  int FFileCount = 0, FTrackCount = 0, FCuePoints = 0;
  uint64_t FTotalData = 0;
  bool FCatalogGiven = false, FTextFileGiven = false, FFileGiven = false, FTrackOpen = false;
  bool FIndexInFile = false, FIndexInTrack = false;
  bool FFlagsGiven = false, FIsrcGiven = false, FPregapGiven = false, FPostgapGiven = false;
};

// The lines of a sheet: LF, CR LF and CR end one; a line longer than 255 bytes goes on as
// the next, cut where no UTF-8 character is split.
template <class F>
void ForEachLine(std::string_view Text, F&& OnLine) {
  size_t At = 0;
  while (At < Text.size()) {
    size_t End = At;
    while (End < Text.size() && Text[End] != '\n' && Text[End] != '\r') ++End;
    std::string_view Line = Text.substr(At, End - At);
    // The pieces are handed on as separate lines, so each also raises the line number in errors.
    while (Line.size() > MaxCueLine) {
      const size_t Cut = Utf8Cap(Line, MaxCueLine).size();
      // Should no whole character fit, the cut is made by bytes; taking nothing would loop for
      // ever.
      const size_t Take = Cut ? Cut : MaxCueLine;
      OnLine(Line.substr(0, Take));
      Line.remove_prefix(Take);
    }
    OnLine(Line);
    // Skips the LF of a CR LF pair, which would otherwise count as an extra blank line.
    if (End < Text.size() && Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n') ++End;
    At = End + 1;
  }
}

// Writes a time that ParseTime reads back; it needs no leading zeros, so 4575 becomes "1:1:0".
// From 405000 blocks on the minutes reach 90 and the command is refused.
std::string BlocksText(uint32_t Blocks) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%u:%u:%u", Blocks / 4500, (Blocks / 75) % 60, Blocks % 75);
  return Text;
}

}  // namespace

// Undoes MakeCuePoint. Track lengths are differences of these addresses, so the two conversions
// must match.
int32_t CuePointAddress(const CuePoint& Point) { return MSFToLBA(Point.Minute, Point.Second, Point.Frame); }

CuePoint MakeCuePoint(uint8_t Track, uint8_t Index, int32_t Address) {
  uint8_t Msf[3];
  LBAToMSF(Address, Msf);
  return CuePoint{0, Track, Index, Msf[0], Msf[1], Msf[2]};
}

// Block sizes without a word of their own fall to the last choice of their mode, so mode 1 with
// 2336 gives "MODE1/2352". Null is returned only for a mode above 3.
const char* TrackModeWord(uint8_t Mode, uint16_t BlockSize) {
  switch (Mode) {
    case 0: return BlockSize == 2448 ? "CDG" : "AUDIO";
    case 1: return BlockSize == 2048 ? "MODE1/2048" : "MODE1/2352";
    case 2: return BlockSize == 2048 ? "MODE2/2048" : BlockSize == 2336 ? "MODE2/2336" : "MODE2/2352";
    case 3: return BlockSize == 2336 ? "CDI/2336" : "CDI/2352";
  }
  return nullptr;
}

const char* FileTypeWord(uint8_t FileType) {
  for (const TTypeRow& Row : FileTypes)
    if (Row.Type == FileType) return Row.Word;
  return nullptr;
}

TOwnedLayout::TOwnedLayout() : Layout(std::make_unique<DiscLayout>()), Disc(std::make_unique<DiscInfo>()) {
  // Zeroing first gives the counts, flags and pointers a defined start; the link to the disc has
  // to be set afterwards.
  std::memset(Layout.get(), 0, sizeof(DiscLayout));
  std::memset(Disc.get(), 0, sizeof(DiscInfo));
  Layout->Disc = Disc.get();
}

// The disc only borrows the packs and the builder. Call this again after either is replaced or the
// packs change size, or the pointers and the count go stale.
void TOwnedLayout::Attach() {
  Disc->TextPacks = Packs.empty() ? nullptr : Packs.data();
  Disc->TextPackCount = uint16_t(Packs.size() / CDTextPackSize);
  Disc->TextBuilder = Builder.get();
}

std::unique_ptr<CueSheet> CompileCueSheetText(const std::string& Text, const std::string& Folder, bool Events) {
  TCueCompiler Compiler(Folder, Events);
  Compiler.Begin();
  ForEachLine(Text, [&](std::string_view Line) { Compiler.Line(Line); });
  return Compiler.Finish();
}

std::unique_ptr<CueSheet> CompileCueSheetFile(const std::string& Path, bool Events) {
  // The native path also supplies the folder, so relative names in the sheet are looked up beside
  // it.
  const std::string Native = SheetPath(Path, std::string());
  HANDLE File = FileHelpers::OpenForRead(Native);
  if (!File) ThrowMsgVec(-108, {Path});
  const int64_t Size = FileHelpers::FileSize64(File);
  std::string Text;
  // A sheet is a few kilobytes; one beyond 16 MB is no sheet.
  const bool Read = Size >= 0 && Size <= (16 << 20) &&
                    (Text.resize(size_t(Size)), Size == 0 || FileHelpers::ReadFully(File, Text.data(), uint32_t(Size)));
  // Closed before the result is tested, so a failed read does not leave the handle open.
  FileHelpers::CloseFile(File);
  if (!Read) ThrowMsgVec(-108, {Path});
  return CompileCueSheetText(Text, FolderOf(Native), Events);
}

// Each track gets a file of its own, starting at time 0. The order of the commands matters: ISRC,
// FLAGS and PREGAP are accepted only between TRACK and INDEX, and POSTGAP only after INDEX.
std::unique_ptr<CueSheet> CompileCueSheetEasy(const CueSheetEasyRecord& Record, bool Events) {
  TCueCompiler Compiler(std::string(), Events);
  Compiler.Begin();
  // Only the commands of the tracks count as lines.
  if (Record.CatalogPresent)
    Compiler.Line("CATALOG " + std::string(Record.Catalog, strnlen(Record.Catalog, 13)), false);
  if (Record.Title && *Record.Title) Compiler.Line("TITLE \"" + std::string(Record.Title) + "\"", false);
  const int First = Record.FirstTrack ? Record.FirstTrack : 1;
  for (int I = 0; I < Record.TrackCount; ++I) {
    const CueSheetEasyTrack& T = Record.Tracks[I];
    const char* Type = FileTypeWord(T.FileType);
    if (!Type) ThrowMsgVec(-404);
    const char* Mode = TrackModeWord(T.Mode, T.BlockSize);
    if (!Mode) ThrowMsgVec(-102);
    const std::string Path = T.Path ? T.Path : "";
    Compiler.Line("FILE \"" + Path + "\" " + Type);
    Compiler.Line("TRACK " + std::to_string(First + I) + " " + Mode);
    std::string Title = T.Title ? T.Title : "";
    // The name is used only when the title is null; an empty title means none. "Song.one.wav"
    // becomes "Song.one", and a name without a slash is taken whole because npos + 1 is 0.
    if (!T.Title && T.TitleFromName) {
      const std::string Native = WinPathToNative(Path);
      Title = Native.substr(Native.rfind('/') + 1);
      const size_t Dot = Title.rfind('.');
      if (Dot != std::string::npos) Title.resize(Dot);
    }
    if (!Title.empty()) Compiler.Line("TITLE \"" + Title + "\"", false);
    // The length is bounded because the field may fill all 12 bytes without a zero. A shorter code
    // is refused by the ISRC command.
    if (T.ISRCPresent) Compiler.Line("ISRC " + std::string(T.ISRC, strnlen(T.ISRC, 12)));
    if (T.DCP || T.FourChannel || T.PreEmphasis || T.SCMS)
      Compiler.Line(std::string("FLAGS") + (T.DCP ? " DCP" : "") + (T.FourChannel ? " 4CH" : "") +
                    (T.PreEmphasis ? " PRE" : "") + (T.SCMS ? " SCMS" : ""));
    if (T.Pregap) Compiler.Line("PREGAP " + BlocksText(T.Pregap));
    Compiler.Line("INDEX 01 00:00:00");
    if (T.Postgap) Compiler.Line("POSTGAP " + BlocksText(T.Postgap));
  }
  return Compiler.Finish();
}

// Returns 0 when a track has less than 300 blocks (4 seconds) from its index 1 on, else 1. The
// points must end with a lead-out, since each one is measured up to the next.
int32_t CheckCueSheet(const CueSheet& Sheet) {
  const DiscLayout& L = *Sheet.Layout;
  int64_t Sum = 0;
  for (int I = 0; I < L.CuePointCount; ++I) {
    const CuePoint& P = L.CuePoints[I];
    if (P.Track == LeadOutTrack) break;
    const CuePoint& Next = L.CuePoints[I + 1];
    // Index 0 stretches are left out, but a postgap counts because the next track's first point
    // lies behind it. From index 1 at 0 to the next track at 299 is one block too short.
    if (P.Index >= 1) Sum += CuePointAddress(Next) - CuePointAddress(P);
    if (Next.Track != P.Track) {
      if (Sum < 300) return 0;
      Sum = 0;
    }
  }
  return 1;
}
