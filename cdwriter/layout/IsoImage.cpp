/*
 * Builds an ISO 9660, Joliet and UDF volume from a directory tree and sends it as 2048-byte
 * sectors to an image file or a recorder. TIsoGenerator works in a fixed order: Prepare checks the
 * parameters and the boot image, Layout gives each structure and file its address, and Emit writes
 * them in that same order. The plan is kept in TState, and Emit raises -102 as soon as its
 * position differs from it. TBatcher gathers the sectors for a TSectorSink, which is TFileSink for
 * WriteImageFile and TBlockWriter for RecordCDFSDisc. Any change to what Emit writes needs the
 * same change in Layout.
 */
#include "layout/IsoImage.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "devices/CDSector.h"
#include "devices/CDWriter.h"
#include "devices/CacheThread.h"
#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"
#include "layout/DirTree.h"
#include "layout/TrackSource.h"
#include "rtl/BigEndian.h"
#include "rtl/LittleEndian.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Paths.h"
#include "win/Time.h"

namespace {

// The UDF structures' tag identifiers.
enum : uint16_t {
  tagPrimary = 1,
  tagAnchor = 2,
  tagImplementationUse = 4,
  tagPartition = 5,
  tagLogicalVolume = 6,
  tagUnallocated = 7,
  tagTerminating = 8,
  tagIntegrity = 9,
  tagFileSet = 256,
  tagFileIdentifier = 257,
  tagFileEntry = 261,
};

// Both offsets count from the volume's start. The partition begins right behind the anchor, and
// block numbers inside the UDF file structures count from the partition.
constexpr uint32_t UdfAnchorOffset = 256;
constexpr uint32_t UdfPartitionOffset = 257;

const TCrcTable& UdfCrcTable() {
  // The 16-bit CRC with polynomial 0x1021, not reflected, that UDF descriptor tags use. The table
  // is built on the first call and kept.
  static const TCrcTable Table = MakeCrcTable(0x1021, 16, false);
  return Table;
}

// ISO 9660 stores many numbers twice, little-endian first and big-endian behind it, so a 16-bit
// value takes four bytes and a 32-bit value eight.
void PutBoth16(uint8_t* P, uint16_t V) {
  PutLE16(P, V);
  PutBE16(P + 2, V);
}

void PutBoth32(uint8_t* P, uint32_t V) {
  PutLE32(P, V);
  PutBE32(P + 4, V);
}

// 8-bit texts of the ISO hierarchy are Windows-1252.
std::string Ansi(const std::string& Text) { return Utf8ToWin1252(Text, '?'); }

// Joliet forbids these in identifiers; names made on Windows never hold them.
std::string JolietName(const std::string& Name) {
  std::string Out;
  for (size_t At = 0; At < Name.size();) {
    // DecodeUtf8 moves At past the character it reads, which is what drives the loop. Control
    // characters and the forbidden signs become an underscore, so "a:b" turns into "a_b".
    const uint32_t C = DecodeUtf8(Name, At);
    AppendUtf8(Out, C < 0x20 || C == '*' || C == '/' || C == ':' || C == ';' || C == '?' || C == '\\' ? '_' : C);
  }
  return Out;
}

std::string Ucs2Bytes(const std::string& Utf8) {
  std::string Out;
  // Joliet and UDF store the high byte first, so the bytes are split by hand, whatever the
  // machine's own order.
  for (char16_t C : ToUcs2(Utf8)) {
    Out.push_back(char(C >> 8));
    Out.push_back(char(C & 0xFF));
  }
  return Out;
}

bool HasDot(const std::string& Name) { return Name.find('.') != std::string::npos; }

uint32_t RecordLength(size_t IdentifierLength) {
  // Directory records must have an even length. The fixed part is 33 bytes, so an identifier of
  // even length gets a pad byte: 7 characters give 40, 8 give 33 + 8 + 1 = 42.
  return uint32_t(33 + IdentifierLength + (IdentifierLength % 2 == 0 ? 1 : 0));
}

// Rounds up to whole sectors: 0 bytes take none, 1 and 2048 take one, 2049 take two.
uint32_t Blocks(uint64_t Bytes) { return uint32_t((Bytes + IsoSectorSize - 1) / IsoSectorSize); }

// A sector being built.
struct TSector {
  uint8_t B[IsoSectorSize] = {};
};

// The batches of the sink: at most 31 sectors, filled in place.
class TBatcher {
 public:
  // Address gives the place of the next sector, counting those still waiting in the batch. Nothing
  // is flushed on destruction, so Emit has to call Flush at its end.
  TBatcher(TSectorSink& Sink, uint32_t Address) : FSink(Sink), FAddress(Address) {}
  uint32_t Address() const { return FAddress + FCount; }
  // Room for up to Wanted sectors at the end of the batch.
  uint8_t* Room(uint32_t& Wanted) {
    // A full batch is sent before room is handed out, so the caller gets space for at least one
    // sector when it wants any. Wanted may come back smaller; the caller fills that many sectors,
    // commits them and asks again.
    if (FCount == IsoBatchSectors) Flush();
    Wanted = std::min(Wanted, IsoBatchSectors - FCount);
    return FBuffer + size_t(FCount) * IsoSectorSize;
  }
  void Commit(uint32_t Sectors) { FCount += Sectors; }
  void Put(const uint8_t* Data, uint64_t Bytes) {
    const uint32_t Total = Blocks(Bytes);
    for (uint32_t Done = 0; Done < Total;) {
      uint32_t N = Total - Done;
      uint8_t* At = Room(N);
      const uint64_t From = uint64_t(Done) * IsoSectorSize;
      // The tail of the last sector is cleared because the buffer still holds older batches. 5000
      // bytes take three sectors, the last 1144 bytes of them zero.
      const uint64_t Copy = std::min<uint64_t>(uint64_t(N) * IsoSectorSize, Bytes - From);
      std::memcpy(At, Data + From, size_t(Copy));
      std::memset(At + Copy, 0, size_t(uint64_t(N) * IsoSectorSize - Copy));
      Commit(N);
      Done += N;
    }
  }
  void Zeros(uint32_t Sectors) {
    while (Sectors > 0) {
      uint32_t N = Sectors;
      uint8_t* At = Room(N);
      std::memset(At, 0, size_t(N) * IsoSectorSize);
      Commit(N);
      Sectors -= N;
    }
  }
  void ZerosUntil(uint32_t To) {
    if (To > Address()) Zeros(To - Address());
  }
  void Flush() {
    if (FCount) FSink.Write(FBuffer, FCount);
    // The address moves on only here, by the sectors just sent, so Address gives the same value
    // before and after a flush.
    FAddress += FCount;
    FCount = 0;
  }

 private:
  TSectorSink& FSink;
  uint32_t FAddress;
  uint32_t FCount = 0;
  uint8_t FBuffer[IsoBatchSectors * IsoSectorSize];
};

}  // namespace

// ---------------------------------------------------------------------------------

struct TIsoGenerator::TState {
  DirTree& Tree;
  ISOParametersEx P;
  bool Iso = true, Udf = false, Joliet = false, Boot = false;
  DateTime Generation{};
  int32_t ZoneMinutes = 0;
  std::string BootPath;
  uint32_t BootSize = 0;

  // The disc address of the volume's first sector. The sector numbers below are absolute disc
  // addresses as well, except in TUdfDir, where they count from the partition.
  int32_t S = 0;
  uint32_t Volume = 0;
  uint32_t Terminator = 0, Recognition = 0, CatalogAt = 0, BootAt = 0;
  uint32_t IsoPathL = 0, IsoPathM = 0, IsoPathBytes = 0;
  uint32_t JolPathL = 0, JolPathM = 0, JolPathBytes = 0;
  uint32_t FileSetAt = 0, ClosingAnchor = 0, DataEnd = 0;
  uint64_t NextUniqueId = 16;

  // One directory of a hierarchy: its entries in the pass's order.
  struct TDir {
    DirNode* Node = nullptr;
    std::vector<DirEntry*> Entries;
    // Numbers count from 1 in level order, as the path table wants them; the root is 1 and its own
    // parent.
    uint16_t Number = 0, Parent = 0;
    std::string Identifier;  // as written in the path table
    uint32_t Extent = 0, Blocks = 0;
  };
  std::vector<TDir> IsoDirs, JolietDirs;
  std::unordered_map<const DirNode*, size_t> IsoIndex, JolietIndex;

  struct TUdfDir {
    DirNode* Node = nullptr;
    std::vector<DirEntry*> Entries;
    uint32_t Entry = 0;  // block of its file entry, relative to the partition
    uint32_t Identifiers = 0, IdentifierBytes = 0;
    uint64_t UniqueId = 0;
    // These two run parallel to Entries. A directory's slot holds 0, since its file entry and id
    // are in its own TUdfDir.
    std::vector<uint32_t> FileEntries;
    std::vector<uint64_t> FileIds;
  };
  std::vector<TUdfDir> UdfDirs;
  std::unordered_map<const DirNode*, size_t> UdfIndex;
  // The files whose data Emit writes, in address order; empty and imported files are not in it.
  std::vector<DirEntry*> DataFiles;

  TState(DirTree& T, const ISOParametersEx& Parameters) : Tree(T), P(Parameters) {}

  uint32_t PartitionStart() const { return uint32_t(S) + UdfPartitionOffset; }
  // Valid for addresses from the partition's start on; a lower one would wrap.
  uint32_t Relative(uint32_t Address) const { return Address - PartitionStart(); }

  const DateTime& EntryDate(const DirEntry& E) const {
    // Mode 1 stamps the entries with the time of generation, mode 2 with the fixed date, and mode
    // 0 keeps each file's own time.
    return P.DateMode == 1 ? Generation : P.DateMode == 2 ? P.FixedDate : E.Written;
  }
  const DateTime& VolumeDate() const { return P.DateMode == 2 ? P.FixedDate : Generation; }

  // Identifiers: ISO the 8.3 name, Joliet the long name; files with "." and ";1".
  std::string IsoIdentifier(const DirEntry& E) const {
    std::string Id = Ansi(E.ShortName);
    if (E.IsDirectory()) return Id;
    // A file without a dot gets one, so README becomes "README.;1", or "README." when versions are
    // omitted. Layout and Emit both build the name here, which keeps planned and written lengths
    // equal.
    if (!HasDot(Id)) Id += ".";
    return P.OmitVersions ? Id : Id + ";1";
  }
  std::string JolietIdentifier(const DirEntry& E) const {
    std::string Name = JolietName(E.Name());
    if (!E.IsDirectory()) {
      if (!HasDot(Name)) Name += ".";
      if (!P.OmitVersions) Name += ";1";
    }
    return Ucs2Bytes(Name);
  }

  // ---- layout --------------------------------------------------------------------

  // The directories in level order, each with its entries, as the tree is sorted now.
  std::vector<TDir> LevelOrder(std::unordered_map<const DirNode*, size_t>& Index) {
    std::vector<TDir> Dirs;
    Index.clear();
    Dirs.emplace_back();
    Dirs.back().Node = Tree.Root;
    // Dirs grows while it is walked, so the elements are reached by index; a reference would
    // dangle after emplace_back. Appending the children at the end is what yields level order.
    for (size_t I = 0; I < Dirs.size(); ++I) {
      Index[Dirs[I].Node] = I;
      // Copies the entry order, because the tree is sorted again for the next hierarchy while Emit
      // still needs the order of this one.
      for (DirEntry* E = Dirs[I].Node->FirstEntry; E; E = E->Next) Dirs[I].Entries.push_back(E);
      for (DirNode* C = Dirs[I].Node->FirstChild; C; C = C->Next) {
        Dirs.emplace_back();
        Dirs.back().Node = C;
      }
    }
    for (size_t I = 0; I < Dirs.size(); ++I) {
      Dirs[I].Number = uint16_t(I + 1);
      // If the root's Parent is not among the directories, the lookup inserts it with index 0, so
      // the root's parent is 1 either way. Emit finds the same key later through at().
      Dirs[I].Parent = uint16_t(Index[Dirs[I].Node->Parent] + 1);
    }
    return Dirs;
  }

  // Bytes of a directory's extent: "." and "..", then a record per entry, none across a
  // sector's end.
  template <class FIdentifier>
  uint32_t ExtentBytes(const TDir& D, FIdentifier&& Identifier) const {
    // The "." and ".." records have one-byte identifiers and take 34 bytes each.
    uint32_t Offset = 68;
    for (const DirEntry* E : D.Entries) {
      const uint32_t Length = RecordLength(Identifier(*E).size());
      // The record length must fit one byte. The longest identifier is 221 bytes, for a record of
      // 254; in Joliet that is 110 characters, the dot and version included.
      if (Length >= 256) ThrowMsgVec(-149, {}, -101, {E->Name()});
      // A record that would cross a sector's end starts in the next sector: at offset 2030 a
      // 40-byte record moves to 2048. Extents in Emit has to take the same steps.
      if (Offset % IsoSectorSize + Length > IsoSectorSize) Offset = Blocks(Offset) * IsoSectorSize;
      Offset += Length;
    }
    return Offset;
  }

  static uint32_t PathTableBytes(const std::vector<TDir>& Dirs) {
    uint32_t Bytes = 0;
    // Eight fixed bytes and the identifier, padded to an even length, just as PathTable writes it.
    for (const TDir& D : Dirs) Bytes += uint32_t(8 + D.Identifier.size() + D.Identifier.size() % 2);
    return Bytes;
  }

  void Sort(bool LongNames) {
    TSortOptions O;
    O.LongNames = LongNames;
    SortDirTree(Tree, O);
  }
};

ISOParametersEx ToParametersEx(const ISOParameters& C) {
  ISOParametersEx X;
  // Clears whatever is not copied below. A FileSystemMode of 0 means that these parameters give an
  // ISO volume without UDF.
  std::memset(&X, 0, sizeof(X));
  X.FileSystemMode = 0;
  X.DateMode = C.DateMode;
  X.BootEmulation = C.BootEmulation;
  X.Creation = C.Creation;
  X.Modification = C.Modification;
  X.Effective = C.Effective;
  X.Expiration = C.Expiration;
  X.FixedDate = C.FixedDate;
  X.Joliet = C.Joliet;
  X.Bootable = C.Bootable;
  X.OmitVersions = C.OmitVersions;
  X.KeepCase = C.KeepCase;
  X.UseCreation = C.UseCreation;
  X.UseModification = C.UseModification;
  X.UseEffective = C.UseEffective;
  X.UseExpiration = C.UseExpiration;
  X.Reserved = C.Reserved;
  X.JolietOwnTexts = C.JolietOwnTexts;
  X.BootLoadSegment = C.BootLoadSegment;
  X.BootSectorCount = C.BootSectorCount;
  std::memcpy(X.BootImage, C.BootImage, sizeof(X.BootImage));
  std::memcpy(X.BootCatalogId, C.BootCatalogId, sizeof(X.BootCatalogId));
  X.Texts = C.Texts;
  X.JolietTexts = C.JolietTexts;
  return X;
}

TIsoGenerator::TIsoGenerator(DirTree& Tree, const ISOParametersEx& Parameters)
    : F(std::make_unique<TState>(Tree, Parameters)) {
  // Mode 0 is ISO alone, 1 ISO with UDF, 2 UDF alone. Joliet and booting hang on the ISO
  // descriptors and are dropped in mode 2. A mode above 2 is refused by Prepare, not here.
  F->Iso = Parameters.FileSystemMode != 2;
  F->Udf = Parameters.FileSystemMode == 1 || Parameters.FileSystemMode == 2;
  F->Joliet = F->Iso && Parameters.Joliet;
  F->Boot = F->Iso && Parameters.Bootable;
}

TIsoGenerator::~TIsoGenerator() = default;

uint32_t TIsoGenerator::VolumeSectors() const { return F->Volume; }
int32_t TIsoGenerator::StartAddress() const { return F->S; }

void TIsoGenerator::Prepare() {
  TState& T = *F;
  if (T.P.FileSystemMode > 2 || T.P.DateMode > 2) ThrowMsgVec(-102);
  // The zone's offset from GMT now: its bias and the standard or daylight part. A zone
  // without daylight saving time answers "unknown" and has its bias alone.
  TIME_ZONE_INFORMATION Zone;
  // Windows counts the bias from local time to GMT, hence the minus sign. A bias of -60 with a
  // daylight part of -60 gives +120 minutes in summer.
  const DWORD Which = GetTimeZoneInformation(&Zone);
  FileHelpers::CurrentDateTime(T.Generation);
  if (Which == TIME_ZONE_ID_STANDARD)
    T.ZoneMinutes = -(Zone.Bias + Zone.StandardBias);
  else if (Which == TIME_ZONE_ID_DAYLIGHT)
    T.ZoneMinutes = -(Zone.Bias + Zone.DaylightBias);
  else if (Which == TIME_ZONE_ID_UNKNOWN)
    T.ZoneMinutes = -Zone.Bias;
  else
    T.ZoneMinutes = 0;
  // Done before Layout, since changed short names change the sort order and the identifiers.
  if (!T.P.KeepCase) UpperCaseShortNames(T.Tree);
  if (!T.Boot) return;
  if (T.P.BootEmulation > 4) ThrowMsgVec(-102);
  const std::string Given = FieldText(T.P.BootImage, sizeof(T.P.BootImage));
  std::string Path = WinPathToNative(Given);
  // The path is taken from the parameters as a Windows path, so when it is not found as spelled, a
  // match in another case is accepted.
  if (FileHelpers::PathExists(Path) == 0) {
    const std::string Found = FindFileIgnoringCase(Path);
    if (!Found.empty()) Path = Found;
  }
  // A folder is no image of any length.
  if (!Path.empty() && FileHelpers::PathExists(Path) == 2) ThrowMsgVec(-130);
  HANDLE File = FileHelpers::OpenForRead(Path);
  if (!File) ThrowMsgVec(-108, {Given});
  const int64_t Size = FileHelpers::FileSize64(File);
  FileHelpers::CloseFile(File);
  // Image sizes of the 1.2, 1.44 and 2.88 MB diskettes, indexed by the emulation number. Other
  // emulations need whole 2048-byte sectors and a size that fits the 32-bit BootSize.
  static const int64_t Diskette[4] = {0, 1228800, 1474560, 2949120};
  const uint8_t E = T.P.BootEmulation;
  const bool Fits =
      Size > 0 && ((E >= 1 && E <= 3) ? Size == Diskette[E] : Size % 2048 == 0 && Size < (int64_t(1) << 32));
  if (!Fits) ThrowMsgVec(-130);
  T.BootPath = Path;
  T.BootSize = uint32_t(Size);
}

uint32_t TIsoGenerator::Layout(int32_t StartAddress) {
  TState& T = *F;
  T.S = StartAddress;
  const uint32_t S = uint32_t(StartAddress);
  // The first 16 sectors are the system area. A grows from here as each part takes its sectors,
  // and the order of these steps is the order in which Emit writes.
  uint32_t A = S + 16;
  if (T.Iso) {
    A += 2;  // the primary descriptor, and the boot record or the primary's copy
    if (T.Joliet) ++A;
    T.Terminator = A++;
  }
  if (T.Udf) {
    T.Recognition = A;
    // Jumps to the partition at S + 257. The sectors between hold the fixed UDF volume structures
    // and the anchor, with zeros in the gaps. What is laid out from here on, ISO structures
    // included, lies within the partition.
    A = T.PartitionStart();
  }
  if (T.Boot) {
    T.CatalogAt = A++;
    T.BootAt = A;
    A += Blocks(T.BootSize);
  }
  if (T.Iso) {
    // ISO 9660: by 8.3 names, case counting.
    T.Sort(false);
    T.IsoDirs = T.LevelOrder(T.IsoIndex);
    for (auto& D : T.IsoDirs) {
      // The root's identifier in a path table is a single zero byte.
      D.Identifier = D.Node == T.Tree.Root ? std::string(1, '\0') : T.IsoIdentifier(*D.Node->OwnEntry);
      D.Node->PathTableNumber = D.Number;
    }
    T.IsoPathBytes = TState::PathTableBytes(T.IsoDirs);
    // The little-endian table comes first, then the big-endian one; both have the same size, so
    // one byte count serves for the two.
    T.IsoPathL = A;
    A += Blocks(T.IsoPathBytes);
    T.IsoPathM = A;
    A += Blocks(T.IsoPathBytes);
    if (T.Joliet) {
      // Sorts the whole tree by long names. IsoDirs keeps the 8.3 order in its own entry lists and
      // is not disturbed.
      T.Sort(true);
      T.JolietDirs = T.LevelOrder(T.JolietIndex);
      for (auto& D : T.JolietDirs) {
        D.Identifier = D.Node == T.Tree.Root ? std::string(1, '\0') : T.JolietIdentifier(*D.Node->OwnEntry);
        // A directory's name must fit its record as well.
        if (RecordLength(D.Identifier.size()) >= 256) ThrowMsgVec(-149, {}, -101, {D.Node->OwnEntry->Name()});
      }
      T.JolPathBytes = TState::PathTableBytes(T.JolietDirs);
      T.JolPathL = A;
      A += Blocks(T.JolPathBytes);
      T.JolPathM = A;
      A += Blocks(T.JolPathBytes);
    }
    // Extents can be placed only now, behind the path tables, whose sizes depend on the names but
    // not on the addresses.
    for (auto& D : T.IsoDirs) {
      D.Extent = A;
      D.Blocks = Blocks(T.ExtentBytes(D, [&](const DirEntry& E) { return T.IsoIdentifier(E); }));
      A += D.Blocks;
    }
    for (auto& D : T.JolietDirs) {
      D.Extent = A;
      D.Blocks = Blocks(T.ExtentBytes(D, [&](const DirEntry& E) { return T.JolietIdentifier(E); }));
      A += D.Blocks;
    }
  }
  // The file data's order: by long names with Joliet, else by 8.3 names. The tree stays
  // in this order (the read-ahead cache walks it).
  T.Sort(T.Joliet);
  if (T.Udf) {
    T.FileSetAt = A;
    A += 2;  // the file set descriptor and its terminator
    std::unordered_map<const DirNode*, size_t> Index;
    std::vector<TState::TDir> Dirs = T.LevelOrder(Index);
    T.UdfDirs.clear();
    T.UdfIndex = Index;
    // The root has id 0 and the others count from 16. Within a directory the files take theirs
    // after the directory itself, so the value left at the end is the next free one.
    uint64_t Unique = 16;
    for (auto& D : Dirs) {
      TState::TUdfDir U;
      U.Node = D.Node;
      U.Entries = D.Entries;
      // On the disc a directory is its file entry, its identifier blocks and then one file entry
      // per file. Emit writes them in this order.
      U.Entry = T.Relative(A++);
      U.UniqueId = D.Node == T.Tree.Root ? 0 : Unique++;
      // The identifier of the parent has no name: 38 bytes rounded up to 40.
      U.IdentifierBytes = 40;
      for (const DirEntry* E : D.Entries) {
        const size_t Characters = ToUcs2(E->Name()).size();
        // The name's length is stored in one byte and counts a compression byte and two bytes per
        // character, so 127 characters, or 255 bytes, are the most.
        if (Characters >= 128) ThrowMsgVec(-149, {}, -101, {E->Name()});
        // The same sum as in Emit, 38 fixed bytes plus the name rounded up to a multiple of 4. For
        // 5 characters it is 16 + 36 = 52, and there 38 + 11 = 49 is rounded to 52.
        U.IdentifierBytes += uint32_t(16 + ((2 * Characters + 23 + 3) & ~size_t(3)));
      }
      U.Identifiers = T.Relative(A);
      A += Blocks(U.IdentifierBytes);
      for (const DirEntry* E : D.Entries) {
        if (E->IsDirectory()) {
          U.FileEntries.push_back(0);
          U.FileIds.push_back(0);
        } else {
          U.FileEntries.push_back(T.Relative(A++));
          U.FileIds.push_back(Unique++);
        }
      }
      T.UdfDirs.push_back(std::move(U));
    }
    // A subdirectory's unique id is its own directory's.
    T.NextUniqueId = Unique;
  }
  // File data: a directory's files, then its subdirectories, depth first.
  T.DataFiles.clear();
  struct TWalk {
    TState& T;
    uint32_t& A;
    void Run(DirNode* N) {
      for (DirEntry* E = N->FirstEntry; E; E = E->Next) {
        if (E->IsDirectory()) continue;
        if (E->Flags & defImported) {
          // Data already on the disc: a UDF partition after it cannot point back at it.
          if (T.Udf) ThrowMsgVec(-102);
          // Imported files point at their existing sectors. They take no room in this volume and
          // are left out of DataFiles.
          E->IsoAddress = E->JolietAddress = E->SourceAddress;
        } else if (E->Size == 0) {
          // Empty files get address 0 and no sectors, so they do not share an address with the
          // file behind them.
          E->SourceAddress = E->IsoAddress = E->JolietAddress = 0;
        } else {
          // Both ISO hierarchies point at the same data, so a file is stored once however many
          // file systems show it.
          E->SourceAddress = E->IsoAddress = E->JolietAddress = A;
          A += Blocks(E->Size);
          T.DataFiles.push_back(E);
        }
        E->IsoSize = E->JolietSize = E->UdfSize = E->Size;
        E->UdfAddress = T.Udf && E->Size ? T.Relative(E->SourceAddress) : 0;
      }
      for (DirNode* C = N->FirstChild; C; C = C->Next) Run(C);
    }
  } Walk{T, A};
  Walk.Run(T.Tree.Root);
  T.DataEnd = A;
  // The last sector of a UDF volume repeats the anchor. The partition does not include it.
  if (T.Udf) T.ClosingAnchor = A++;
  const uint64_t Volume = uint64_t(A) - S;
  if (Volume > MaxVolumeSectors) ThrowMsgVec(-155);
  T.Volume = uint32_t(Volume);
  // The extents of the directories in the tree and in their entries.
  for (auto& D : T.IsoDirs) {
    // The directories' own entries receive the extents, because Extents in Emit takes a
    // subdirectory's address and size from its entry. The root needs an own entry as well.
    D.Node->IsoExtent = D.Extent;
    D.Node->IsoBlocks = D.Blocks;
    D.Node->OwnEntry->IsoAddress = D.Extent;
    D.Node->OwnEntry->IsoSize = D.Blocks * IsoSectorSize;
  }
  for (auto& D : T.JolietDirs) {
    D.Node->JolietExtent = D.Extent;
    D.Node->JolietBlocks = D.Blocks;
    D.Node->OwnEntry->JolietAddress = D.Extent;
    D.Node->OwnEntry->JolietSize = D.Blocks * IsoSectorSize;
  }
  for (auto& U : T.UdfDirs) {
    U.Node->UdfFileEntry = U.Entry;
    U.Node->UdfBlocks = Blocks(U.IdentifierBytes);
    U.Node->OwnEntry->UdfAddress = U.Entry;
    U.Node->OwnEntry->UdfSize = U.IdentifierBytes;
  }
  return T.Volume;
}

void TIsoGenerator::CheckFiles() const {
  // Opens the planned files once before any output starts, so that a missing one is reported
  // early. Needs Layout first, which fills DataFiles.
  for (const DirEntry* E : F->DataFiles) {
    HANDLE File = FileHelpers::OpenForRead(E->SourcePath());
    if (!File) ThrowMsgVec(-108, {E->SourcePath()});
    FileHelpers::CloseFile(File);
  }
}

// ---------------------------------------------------------------------------------
// The structures.

namespace {

void IsoRecordDate(uint8_t* P, const DateTime& D, int32_t ZoneMinutes) {
  // One byte holds the years since 1900, so the value is kept between 1900 and 2155.
  P[0] = uint8_t(D.Year >= 1900 ? std::min(D.Year - 1900, 255) : 0);
  P[1] = uint8_t(D.Month);
  P[2] = uint8_t(D.Day);
  P[3] = uint8_t(D.Hour);
  P[4] = uint8_t(D.Minute);
  P[5] = uint8_t(D.Second);
  // The zone is stored in quarter hours east of GMT: +120 minutes become 8, -300 become -20.
  P[6] = uint8_t(int8_t(ZoneMinutes / 15));
}

void IsoVolumeDate(uint8_t* P, const DateTime* D) {
  char Text[32];
  if (D)
    std::snprintf(Text, sizeof(Text), "%4u%02u%02u%02u%02u%02u00", unsigned(D->Year % 10000), unsigned(D->Month % 100),
                  unsigned(D->Day % 100), unsigned(D->Hour % 100), unsigned(D->Minute % 100),
                  unsigned(D->Second % 100));
  else
    std::memcpy(Text, "0000000000000000", 17);
  std::memcpy(P, Text, 16);
  P[16] = 0;
}

void UdfTimestamp(uint8_t* P, const DateTime& D, int32_t ZoneMinutes) {
  // The top four bits hold type 1, local time, and the lower twelve the signed zone in minutes:
  // +60 gives 0x103C, -300 gives 0x1ED4.
  PutLE16(P, uint16_t((1 << 12) | (uint16_t(int16_t(ZoneMinutes)) & 0x0FFF)));
  PutLE16(P + 2, D.Year);
  P[4] = uint8_t(D.Month);
  P[5] = uint8_t(D.Day);
  P[6] = uint8_t(D.Hour);
  P[7] = uint8_t(D.Minute);
  P[8] = uint8_t(D.Second);
  P[9] = uint8_t(D.Millisecond / 10);
  P[10] = 0;
  P[11] = 0;
}

// Has to be called last for a descriptor, as the CRC covers the finished body behind the 16 tag
// bytes. Length counts the tag too.
void UdfTag(uint8_t* D, uint16_t Id, uint32_t Location, uint32_t Length) {
  PutLE16(D, Id);
  PutLE16(D + 2, 2);
  PutLE16(D + 6, 1);
  PutLE16(D + 10, uint16_t(Length - 16));
  PutLE16(D + 8, uint16_t(Crc(UdfCrcTable(), D + 16, Length - 16, 0, 0, false, false)));
  PutLE32(D + 12, Location);
  uint8_t Sum = 0;
  // The checksum covers the tag's other 15 bytes, the CRC among them, so it is formed after they
  // are all in place.
  for (int I = 0; I < 16; ++I)
    if (I != 4) Sum = uint8_t(Sum + D[I]);
  D[4] = Sum;
}

void CharSpec(uint8_t* D) {
  D[0] = 0;
  std::memcpy(D + 1, "OSTA Compressed Unicode", 23);
}

void EntityId(uint8_t* D, const char* Id, const uint8_t* Suffix = nullptr, size_t SuffixBytes = 0) {
  // An identifier has 23 bytes behind the flags byte, and the suffix starts at 24. The rest stays
  // as the caller left it, so the sector has to be zeroed beforehand.
  std::memcpy(D + 1, Id, std::min<size_t>(std::strlen(Id), 23));
  if (Suffix) std::memcpy(D + 24, Suffix, SuffixBytes);
}

void ImplementationId(uint8_t* D) {
  const uint8_t Suffix[2] = {5, 0};  // operating-system class 5
  EntityId(D, UdfImplementationId, Suffix, 2);
}

void UdfSuffix(uint8_t* D, const char* Id, uint8_t Flags) {
  const uint8_t Suffix[3] = {0x02, 0x01, Flags};  // UDF revision 1.02
  EntityId(D, Id, Suffix, 3);
}

// A d-string of Width bytes: compression 16, the characters, the length in the last byte.
void DString(uint8_t* D, size_t Width, const std::string& Text) {
  std::memset(D, 0, Width);
  if (Text.empty()) return;
  const std::u16string W = ToUcs2(Text);
  // Longer text is cut to the field. A width of 32 leaves room for 15 characters, and the last
  // byte then says 1 + 2 * 15 = 31.
  const size_t N = std::min(W.size(), (Width - 2) / 2);
  D[0] = 16;
  for (size_t I = 0; I < N; ++I) PutBE16(D + 1 + 2 * I, W[I]);
  D[Width - 1] = uint8_t(1 + 2 * N);
}

void ShortAd(uint8_t* D, uint32_t Length, uint32_t Position) {
  PutLE32(D, Length);
  PutLE32(D + 4, Position);
}

void LongAd(uint8_t* D, uint32_t Length, uint32_t Block) {
  PutLE32(D, Length);
  PutLE32(D + 4, Block);
  PutLE16(D + 8, 0);
}

// The ISO directory record of an extent or a file.
uint32_t DirectoryRecord(uint8_t* D, const std::string& Identifier, uint32_t Extent, uint32_t Size,
                         const DateTime& Date, int32_t Zone, uint8_t Flags) {
  // The caller must provide this many bytes at D; the return value is the step to the next record.
  const uint32_t Length = RecordLength(Identifier.size());
  std::memset(D, 0, Length);
  D[0] = uint8_t(Length);
  PutBoth32(D + 2, Extent);
  PutBoth32(D + 10, Size);
  IsoRecordDate(D + 18, Date, Zone);
  D[25] = Flags;
  PutBoth16(D + 28, 1);
  D[32] = uint8_t(Identifier.size());
  std::memcpy(D + 33, Identifier.data(), Identifier.size());
  return Length;
}

}  // namespace

void TIsoGenerator::Emit(TSectorSink& Sink, bool UseTreeCache, bool Events) {
  TState& T = *F;
  const uint32_t S = uint32_t(T.S);
  TBatcher B(Sink, S);
  auto At = [&](uint32_t Planned) {
    // Compares the writer's position with the plan from Layout. A mismatch would leave the
    // addresses already written pointing at wrong sectors, so it stops the run.
    if (B.Address() != Planned) ThrowMsgVec(-102);
  };
  auto Sector = [&](const TSector& X) { B.Put(X.B, IsoSectorSize); };
  const DateTime& VolumeDate = T.VolumeDate();

  B.Zeros(16);
  // ---- ISO 9660 volume descriptors
  auto Descriptor = [&](bool Joliet) {
    TSector X;
    uint8_t* D = X.B;
    D[0] = Joliet ? 2 : 1;
    std::memcpy(D + 1, "CD001", 5);
    D[6] = 1;
    const ISOVolumeTexts& Texts = Joliet && T.P.JolietOwnTexts ? T.P.JolietTexts : T.P.Texts;
    auto Text = [&](uint8_t* To, size_t Width, const char* Field, size_t FieldWidth) {
      const std::string V = FieldText(Field, FieldWidth);
      if (Joliet)
        ToWideField(To, Width, V, u' ');
      else
        CopyPadded(To, Width, Ansi(V), ' ');
    };
    Text(D + 8, 32, Texts.SystemId, sizeof(Texts.SystemId));
    Text(D + 40, 32, Texts.VolumeId, sizeof(Texts.VolumeId));
    // The volume space counts from the disc's start: a later session's addresses are the
    // disc's own.
    PutBoth32(D + 80, S + T.Volume);
    if (Joliet) {
      // The escape sequence %/E marks the descriptor as Joliet with UCS-2 level 3 names.
      D[88] = 0x25;
      D[89] = 0x2F;
      D[90] = 0x45;
    }
    PutBoth16(D + 120, 1);
    PutBoth16(D + 124, 1);
    PutBoth16(D + 128, IsoSectorSize);
    PutBoth32(D + 132, Joliet ? T.JolPathBytes : T.IsoPathBytes);
    PutLE32(D + 140, Joliet ? T.JolPathL : T.IsoPathL);
    PutBE32(D + 148, Joliet ? T.JolPathM : T.IsoPathM);
    // LevelOrder puts the root first, so front() is the root directory. Its record fills the 34
    // bytes from offset 156 up to the volume set field at 190.
    const TState::TDir& Root = Joliet ? T.JolietDirs.front() : T.IsoDirs.front();
    DirectoryRecord(D + 156, std::string(1, '\0'), Root.Extent, Root.Blocks * IsoSectorSize, VolumeDate, T.ZoneMinutes,
                    2);
    Text(D + 190, 128, Texts.VolumeSetId, sizeof(Texts.VolumeSetId));
    Text(D + 318, 128, Texts.PublisherId, sizeof(Texts.PublisherId));
    Text(D + 446, 128, Texts.PreparerId, sizeof(Texts.PreparerId));
    Text(D + 574, 128, Texts.ApplicationId, sizeof(Texts.ApplicationId));
    Text(D + 702, 37, Texts.CopyrightFile, sizeof(Texts.CopyrightFile));
    Text(D + 739, 37, Texts.AbstractFile, sizeof(Texts.AbstractFile));
    Text(D + 776, 37, Texts.BibliographicFile, sizeof(Texts.BibliographicFile));
    IsoVolumeDate(D + 813, T.P.UseCreation ? &T.P.Creation : &VolumeDate);
    IsoVolumeDate(D + 830, T.P.UseModification ? &T.P.Modification : &VolumeDate);
    IsoVolumeDate(D + 847, T.P.UseExpiration ? &T.P.Expiration : nullptr);
    IsoVolumeDate(D + 864, T.P.UseEffective ? &T.P.Effective : nullptr);
    D[881] = 1;
    return X;
  };
  if (T.Iso) {
    const TSector Primary = Descriptor(false);
    Sector(Primary);
    if (T.Boot) {
      TSector X;
      std::memcpy(X.B + 1, "CD001", 5);
      X.B[6] = 1;
      std::memcpy(X.B + 7, "EL TORITO SPECIFICATION", 23);
      PutLE32(X.B + 71, T.CatalogAt);
      Sector(X);
    } else {
      // Without a boot record the primary descriptor is written a second time, so the terminator's
      // address is the same with and without booting.
      Sector(Primary);
    }
    if (T.Joliet) Sector(Descriptor(true));
    At(T.Terminator);
    TSector X;
    X.B[0] = 255;
    std::memcpy(X.B + 1, "CD001", 5);
    X.B[6] = 1;
    Sector(X);
  }
  // ---- UDF volume structures
  const uint32_t Partition = T.PartitionStart();
  const std::string VolumeId = FieldText(T.P.Texts.VolumeId, sizeof(T.P.Texts.VolumeId));
  if (T.Udf) {
    At(T.Recognition);
    for (const char* Id : {"BEA01", "NSR02", "TEA01"}) {
      TSector X;
      std::memcpy(X.B + 1, Id, 5);
      X.B[6] = 1;
      Sector(X);
    }
    B.ZerosUntil(S + 32);
    // The descriptor sequence is written twice, as the main one at S + 32 and as the reserve at S
    // + 48. The two differ in their tags' locations, and so in the tag checksums.
    for (uint32_t Base : {S + 32, S + 48}) {
      At(Base);
      TSector X;
      // D points into X, and assigning a fresh TSector clears that same storage, so D stays valid
      // for all the descriptors below.
      uint8_t* D = X.B;
      // Primary volume descriptor.
      PutLE32(D + 16, 1);
      DString(D + 24, 32, VolumeId);
      PutLE16(D + 56, 1);
      PutLE16(D + 58, 1);
      PutLE16(D + 60, 2);
      PutLE16(D + 62, 2);
      PutLE32(D + 64, 1);
      PutLE32(D + 68, 1);
      const DateTime& G = T.Generation;
      // The volume set gets its name from the generation time, as the low 32 bits of a seconds
      // count in eight hex digits. Months are counted as 30 days, so the number serves as an
      // identifier and not as a date.
      const uint32_t Serial =
          uint32_t(((((365ull * G.Year + 30ull * G.Month + G.Day) * 24 + G.Hour) * 60 + G.Minute + 38265184ull) * 60 +
                    G.Second) &
                   0xFFFFFFFFu);
      char SetId[16];
      std::snprintf(SetId, sizeof(SetId), "%08lX", static_cast<unsigned long>(Serial));
      DString(D + 72, 128, SetId);
      CharSpec(D + 200);
      CharSpec(D + 264);
      UdfTimestamp(D + 376, VolumeDate, T.ZoneMinutes);
      ImplementationId(D + 388);
      UdfTag(D, tagPrimary, Base, 512);
      Sector(X);
      // Implementation use volume descriptor.
      X = TSector();
      PutLE32(D + 16, 2);
      UdfSuffix(D + 20, "*UDF LV Info", 0);
      CharSpec(D + 52);
      DString(D + 116, 128, VolumeId);
      ImplementationId(D + 352);
      UdfTag(D, tagImplementationUse, Base + 1, 512);
      Sector(X);
      // Partition descriptor.
      X = TSector();
      PutLE32(D + 16, 3);
      PutLE16(D + 20, 1);
      PutLE16(D + 22, 0);
      EntityId(D + 24, "+NSR02");
      PutLE32(D + 184, 1);  // read only
      PutLE32(D + 188, Partition);
      // The partition runs from S + 257 up to the closing anchor: the 257 sectors before it and
      // the anchor's one are taken off.
      PutLE32(D + 192, T.Volume - 258);
      ImplementationId(D + 196);
      UdfTag(D, tagPartition, Base + 2, 512);
      Sector(X);
      // Logical volume descriptor.
      X = TSector();
      PutLE32(D + 16, 4);
      CharSpec(D + 20);
      DString(D + 84, 128, VolumeId);
      PutLE32(D + 212, IsoSectorSize);
      UdfSuffix(D + 216, "*OSTA UDF Compliant", 3);
      LongAd(D + 248, IsoSectorSize, T.Relative(T.FileSetAt));
      PutLE32(D + 264, 6);
      PutLE32(D + 268, 1);
      ImplementationId(D + 272);
      // The integrity sequence is two sectors long, the descriptor at S + 64 and its terminator
      // behind it.
      PutLE32(D + 432, 2 * IsoSectorSize);
      PutLE32(D + 436, S + 64);
      D[440] = 1;
      D[441] = 6;
      PutLE16(D + 442, 1);
      PutLE16(D + 444, 0);
      // The length ends with the single 6-byte partition map: 440 + 6.
      UdfTag(D, tagLogicalVolume, Base + 3, 446);
      Sector(X);
      // Unallocated space descriptor, terminating descriptor.
      X = TSector();
      PutLE32(D + 16, 5);
      UdfTag(D, tagUnallocated, Base + 4, 24);
      Sector(X);
      X = TSector();
      UdfTag(D, tagTerminating, Base + 5, 512);
      Sector(X);
      // Six descriptors and ten empty sectors fill the 16 that the anchors state for each
      // sequence.
      B.Zeros(10);
    }
    At(S + 64);
    TSector X;
    uint8_t* D = X.B;
    UdfTimestamp(D + 16, VolumeDate, T.ZoneMinutes);
    PutLE32(D + 28, 1);  // closed
    PutLE64(D + 40, T.NextUniqueId);
    PutLE32(D + 72, 1);
    // The implementation part is 46 bytes: a 32-byte identifier, two 4-byte counts and three
    // 2-byte revisions. Behind the 80 fixed bytes and two 4-byte table values this makes the 134
    // bytes tagged below.
    PutLE32(D + 76, 46);
    PutLE32(D + 80, 0);
    PutLE32(D + 84, T.Volume - 258);
    ImplementationId(D + 88);
    PutLE32(D + 120, T.Tree.FileCount);
    PutLE32(D + 124, T.Tree.DirCount);
    PutLE16(D + 128, 0x0102);
    PutLE16(D + 130, 0x0102);
    PutLE16(D + 132, 0x0102);
    UdfTag(D, tagIntegrity, S + 64, 134);
    Sector(X);
    X = TSector();
    UdfTag(D, tagTerminating, S + 65, 512);
    Sector(X);
  }
  auto Anchor = [&](uint32_t Location) {
    TSector X;
    // An anchor names the main and the reserve sequence with their lengths. Its own location goes
    // into the tag, so the two anchors of a volume differ.
    PutLE32(X.B + 16, 16 * IsoSectorSize);
    PutLE32(X.B + 20, S + 32);
    PutLE32(X.B + 24, 16 * IsoSectorSize);
    PutLE32(X.B + 28, S + 48);
    UdfTag(X.B, tagAnchor, Location, 512);
    Sector(X);
  };
  if (T.Udf) {
    B.ZerosUntil(S + UdfAnchorOffset);
    Anchor(S + UdfAnchorOffset);
  }
  // ---- El Torito
  if (T.Boot) {
    At(T.CatalogAt);
    TSector X;
    uint8_t* E = X.B;
    E[0] = 1;
    CopyPadded(E + 4, 24, Ansi(FieldText(T.P.BootCatalogId, sizeof(T.P.BootCatalogId))), 0);
    E[30] = 0x55;
    E[31] = 0xAA;
    // Makes the 16-bit words of the validation entry add up to zero: a sum of 0x1234 needs 0xEDCC.
    // The name and the key bytes must be set before, and the field itself must still be zero.
    PutLE16(E + 28, uint16_t(0x10000 - WordSum16(E, 32)));
    uint8_t* I = E + 32;
    I[0] = 0x88;
    I[1] = T.P.BootEmulation;
    const bool Emulated = T.P.BootEmulation != 0;
    // 1984 is 0x7C0, the segment that El Torito means by 0, so it is written as 0. Emulated media
    // get 0 as well, and one sector to load.
    PutLE16(I + 2, Emulated || T.P.BootLoadSegment == 1984 ? 0 : T.P.BootLoadSegment);
    PutLE16(I + 6, Emulated ? 1 : T.P.BootSectorCount);
    PutLE32(I + 8, T.BootAt);
    Sector(X);
    HANDLE File = FileHelpers::OpenForRead(T.BootPath);
    if (!File) ThrowMsgVec(-108, {T.BootPath});
    // The image is read anew with the size found in Prepare. If the file has become shorter since
    // then, the read fails with -112.
    std::vector<uint8_t> Image(T.BootSize);
    const bool Read = FileHelpers::ReadFully(File, Image.data(), T.BootSize) == 1;
    FileHelpers::CloseFile(File);
    if (!Read) ThrowMsgVec(-112, {}, -101, {T.BootPath});
    B.Put(Image.data(), Image.size());
  }
  // ---- Path tables and directories
  auto PathTable = [&](const std::vector<TState::TDir>& Dirs, uint32_t Bytes, bool BigEndian) {
    std::vector<uint8_t> Table;
    Table.reserve(Bytes);
    for (const auto& D : Dirs) {
      // The second byte, the length of an extended attribute record, stays 0.
      uint8_t R[8] = {uint8_t(D.Identifier.size()), 0};
      if (BigEndian) {
        PutBE32(R + 2, D.Extent);
        PutBE16(R + 6, D.Parent);
      } else {
        PutLE32(R + 2, D.Extent);
        PutLE16(R + 6, D.Parent);
      }
      Table.insert(Table.end(), R, R + 8);
      Table.insert(Table.end(), D.Identifier.begin(), D.Identifier.end());
      if (D.Identifier.size() % 2) Table.push_back(0);
    }
    B.Put(Table.data(), Table.size());
  };
  auto Extents = [&](const std::vector<TState::TDir>& Dirs, const std::unordered_map<const DirNode*, size_t>& Index,
                     bool Joliet) {
    for (const auto& D : Dirs) {
      At(D.Extent);
      // The buffer starts as zeros, so the gaps left where a record moves to the next sector need
      // no filling.
      std::vector<uint8_t> Bytes(size_t(D.Blocks) * IsoSectorSize);
      const auto& Parent = Dirs[Index.at(D.Node->Parent)];
      const DateTime& Own = T.EntryDate(*D.Node->OwnEntry);
      uint32_t Offset =
          DirectoryRecord(&Bytes[0], std::string(1, '\0'), D.Extent, D.Blocks * IsoSectorSize, Own, T.ZoneMinutes, 2);
      Offset += DirectoryRecord(&Bytes[Offset], std::string(1, '\1'), Parent.Extent, Parent.Blocks * IsoSectorSize, Own,
                                T.ZoneMinutes, 2);
      for (const DirEntry* E : D.Entries) {
        const std::string Id = Joliet ? T.JolietIdentifier(*E) : T.IsoIdentifier(*E);
        const uint32_t Length = RecordLength(Id.size());
        if (Offset % IsoSectorSize + Length > IsoSectorSize) Offset = Blocks(Offset) * IsoSectorSize;
        if (Offset + Length > Bytes.size()) ThrowMsgVec(-102);
        const uint8_t Flags = uint8_t((E->Flags & defHidden ? 1 : 0) | (E->IsDirectory() ? 2 : 0));
        Offset += DirectoryRecord(&Bytes[Offset], Id, Joliet ? E->JolietAddress : E->IsoAddress,
                                  Joliet ? E->JolietSize : E->IsoSize, T.EntryDate(*E), T.ZoneMinutes, Flags);
      }
      // The sectors written must be the ones planned.
      if (Blocks(Offset) != D.Blocks) ThrowMsgVec(-102);
      B.Put(Bytes.data(), Bytes.size());
    }
  };
  if (T.Iso) {
    At(T.IsoPathL);
    PathTable(T.IsoDirs, T.IsoPathBytes, false);
    At(T.IsoPathM);
    PathTable(T.IsoDirs, T.IsoPathBytes, true);
    if (T.Joliet) {
      At(T.JolPathL);
      PathTable(T.JolietDirs, T.JolPathBytes, false);
      At(T.JolPathM);
      PathTable(T.JolietDirs, T.JolPathBytes, true);
    }
    Extents(T.IsoDirs, T.IsoIndex, false);
    Extents(T.JolietDirs, T.JolietIndex, true);
  }
  // ---- UDF file set and directories
  if (T.Udf) {
    At(T.FileSetAt);
    TSector X;
    uint8_t* D = X.B;
    UdfTimestamp(D + 16, VolumeDate, T.ZoneMinutes);
    PutLE16(D + 28, 3);
    PutLE16(D + 30, 3);
    PutLE32(D + 32, 1);
    PutLE32(D + 36, 1);
    CharSpec(D + 48);
    DString(D + 112, 128, VolumeId);
    CharSpec(D + 240);
    DString(D + 304, 32, VolumeId);
    LongAd(D + 400, IsoSectorSize, T.UdfDirs.front().Entry);
    UdfSuffix(D + 416, "*OSTA UDF Compliant", 3);
    UdfTag(D, tagFileSet, T.Relative(T.FileSetAt), 512);
    Sector(X);
    X = TSector();
    UdfTag(D, tagTerminating, T.Relative(T.FileSetAt + 1), 512);
    Sector(X);
    auto FileEntry = [&](uint32_t Block, bool Directory, uint16_t Links, uint64_t Length, uint32_t Data,
                         uint64_t Unique, const DateTime& Date) {
      TSector X;
      uint8_t* D = X.B;
      PutLE16(D + 16 + 4, 4);  // strategy 4
      PutLE16(D + 16 + 8, 1);  // one entry
      // The file type is 4 for a directory and 5 for a plain file.
      D[16 + 11] = Directory ? 4 : 5;
      PutLE16(D + 16 + 18, 0x210);  // short descriptors, non-relocatable, contiguous
      PutLE32(D + 36, 0xFFFFFFFFu);
      PutLE32(D + 40, 0xFFFFFFFFu);
      PutLE32(D + 44, 0x14A5);
      PutLE16(D + 48, Links);
      PutLE64(D + 56, Length);
      PutLE64(D + 64, Blocks(Length));
      UdfTimestamp(D + 72, Date, T.ZoneMinutes);
      UdfTimestamp(D + 84, Date, T.ZoneMinutes);
      UdfTimestamp(D + 96, Date, T.ZoneMinutes);
      PutLE32(D + 108, 1);
      ImplementationId(D + 128);
      PutLE64(D + 160, Unique);
      uint32_t Size = 176;
      // An empty file has no allocation descriptor, so its entry ends at 176 bytes instead of 184.
      if (Length) {
        PutLE32(D + 172, 8);
        ShortAd(D + 176, uint32_t(Length), Data);
        Size += 8;
      }
      UdfTag(D, tagFileEntry, Block, Size);
      Sector(X);
    };
    for (size_t I = 0; I < T.UdfDirs.size(); ++I) {
      const TState::TUdfDir& U = T.UdfDirs[I];
      At(Partition + U.Entry);
      const DirEntry& Own = *U.Node->OwnEntry;
      FileEntry(U.Entry, true, uint16_t(U.Node->ChildCount + 1), U.IdentifierBytes, U.Identifiers, U.UniqueId,
                T.EntryDate(Own));
      // The file identifiers: the parent, then each entry.
      std::vector<uint8_t> Ids(size_t(Blocks(U.IdentifierBytes)) * IsoSectorSize);
      uint32_t Offset = 0;
      auto Identifier = [&](const std::string& Name, uint8_t Characteristics, uint32_t Entry) {
        // The byte 16 in front says that the characters take 16 bits each. The parent's identifier
        // has no name and no such byte.
        const std::string Wide = Name.empty() ? std::string() : std::string(1, '\x10') + Ucs2Bytes(Name);
        const uint32_t Size = uint32_t((38 + Wide.size() + 3) & ~size_t(3));
        uint8_t* D = &Ids[Offset];
        PutLE16(D + 16, 1);
        D[18] = Characteristics;
        D[19] = uint8_t(Wide.size());
        LongAd(D + 20, IsoSectorSize, Entry);
        std::memcpy(D + 38, Wide.data(), Wide.size());
        // The records follow one another without gaps and may cross a block's end, unlike ISO
        // records. The tag names the block in which the record begins.
        UdfTag(D, tagFileIdentifier, U.Identifiers + Offset / IsoSectorSize, Size);
        Offset += Size;
      };
      const TState::TUdfDir& Parent = T.UdfDirs[T.UdfIndex.at(U.Node->Parent)];
      // 0x0A joins the directory bit 2 and the parent bit 8.
      Identifier(std::string(), 0x0A, Parent.Entry);
      for (size_t K = 0; K < U.Entries.size(); ++K) {
        const DirEntry* E = U.Entries[K];
        const uint8_t Characteristics = uint8_t((E->Flags & defHidden ? 1 : 0) | (E->IsDirectory() ? 2 : 0));
        Identifier(E->Name(), Characteristics,
                   E->IsDirectory() ? T.UdfDirs[T.UdfIndex.at(E->Node)].Entry : U.FileEntries[K]);
      }
      if (Offset != U.IdentifierBytes) ThrowMsgVec(-102);
      B.Put(Ids.data(), Ids.size());
      // The files' own entries come right behind the identifiers, in the order in which Layout
      // numbered them. Subdirectories are skipped because they get theirs in a later round of the
      // outer loop.
      for (size_t K = 0; K < U.Entries.size(); ++K) {
        const DirEntry* E = U.Entries[K];
        if (E->IsDirectory()) continue;
        FileEntry(U.FileEntries[K], false, 1, E->Size, E->UdfAddress, U.FileIds[K], T.EntryDate(*E));
      }
    }
  }
  // ---- File data
  std::unique_ptr<CacheThread> Cache;
  // CacheRead is given no file name, so the data matches only because the cache delivers the files
  // in the order of DataFiles. A new order in Layout's walk must hold for the cache too.
  if (UseTreeCache) Cache = CreateTreeCache(T.Tree.Root, IsoSectorSize);
  for (const DirEntry* E : T.DataFiles) {
    At(E->SourceAddress);
    const std::string Path = E->SourcePath();
    if (Events) PostEvent(38, {Path});
    HANDLE File = nullptr;
    if (!Cache && !(File = FileHelpers::OpenForRead(Path))) ThrowMsgVec(-108, {Path});
    const uint32_t Total = Blocks(E->Size);
    uint64_t Left = E->Size;
    try {
      for (uint32_t Done = 0; Done < Total;) {
        uint32_t N = Total - Done;
        uint8_t* Room = B.Room(N);
        // Data is read straight into the batch. A 70000-byte file takes 35 sectors: with an empty
        // batch of 31 the first round reads 63488 bytes, the second 6512 bytes into four sectors
        // with 1680 zeros behind them.
        const uint32_t Bytes = uint32_t(std::min<uint64_t>(Left, uint64_t(N) * IsoSectorSize));
        const uint32_t Padded = N * IsoSectorSize;
        if (Cache) {
          // The cache delivers each file padded to whole sectors.
          uint32_t Got = 0;
          const int32_t Result = Cache->CacheRead(Room, Padded, &Got);
          // A successful read that brings too few bytes is reported as -140; otherwise the cache's
          // own result becomes the secondary code.
          if (Result != 1 || Got != Padded) ThrowMsgVec(-135, {}, Result == 1 ? -140 : Result);
        } else {
          if (FileHelpers::ReadFully(File, Room, Bytes) != 1) ThrowMsgVec(-112, {}, -101, {Path});
          std::memset(Room + Bytes, 0, Padded - Bytes);
        }
        B.Commit(N);
        Left -= Bytes;
        Done += N;
      }
    } catch (...) {
      FileHelpers::CloseFile(File);
      throw;
    }
    FileHelpers::CloseFile(File);
    if (Events) PostEvent(39, {Path});
  }
  At(T.DataEnd);
  if (T.Udf) {
    At(T.ClosingAnchor);
    Anchor(T.ClosingAnchor);
  }
  // The last check covers the volume's full length. Flush then passes on the final, partly filled
  // batch.
  At(S + T.Volume);
  B.Flush();
}

// ---------------------------------------------------------------------------------
// Image files and recording on the fly.

namespace {

// Writes batches to an open file, either as plain 2048-byte sectors or built into raw mode 1
// sectors. It does not close the handle; WriteImageFile does so on success and on failure.
class TFileSink : public TSectorSink {
 public:
  TFileSink(HANDLE File, int32_t Start, bool Raw) : FFile(File), FAddress(Start), FRaw(Raw) {
    if (Raw) FRawBuffer.resize(IsoBatchSectors * CDSectorSize);
  }
  void Write(const uint8_t* Sectors, uint32_t Count) override {
    const uint8_t* Data = Sectors;
    uint32_t Bytes = Count * IsoSectorSize;
    if (FRaw) {
      // Mode-1 sectors with their addresses counted from the image's start.
      for (uint32_t I = 0; I < Count; ++I)
        BuildSector(&FRawBuffer[size_t(I) * CDSectorSize], stMode1, FAddress + int32_t(I), nullptr,
                    Sectors + size_t(I) * IsoSectorSize, false, false, false);
      Data = FRawBuffer.data();
      Bytes = Count * uint32_t(CDSectorSize);
    }
    if (!FileHelpers::WriteBlock(FFile, Data, Bytes)) ThrowMsgVec(-113);
    // Carried on from batch to batch, since raw sectors have their address in the header.
    FAddress += int32_t(Count);
    PostEvent(33, {Count});
    CheckAbort();
  }

 private:
  HANDLE FFile;
  int32_t FAddress;
  bool FRaw;
  std::vector<uint8_t> FRawBuffer;
};

// The block writer of recording on the fly: a 65012-byte buffer of 2048-byte blocks over
// the recorder.
class TBlockWriter : public TSectorSink {
 public:
  TBlockWriter(CDWriter& Writer, bool Events) : FWriter(Writer), FBuffer(65012), FEvents(Events) {}
  void Write(const uint8_t* Sectors, uint32_t Count) override {
    // 65012 bytes hold 31 whole blocks, or 63488 bytes; the rest of the buffer stays unused.
    const uint32_t Capacity = uint32_t(FBuffer.size() / IsoSectorSize);
    for (uint32_t Done = 0; Done < Count;) {
      const uint32_t N = std::min(Count - Done, Capacity - FCount);
      std::memcpy(&FBuffer[size_t(FCount) * IsoSectorSize], Sectors + size_t(Done) * IsoSectorSize,
                  size_t(N) * IsoSectorSize);
      FCount += N;
      Done += N;
      if (FCount == Capacity) Flush();
    }
    if (FEvents) PostEvent(33, {Count});
    CheckAbort();
  }
  void Flush() {
    // Runs by itself only when the buffer is full. The caller has to flush once more after the
    // last Write, or the remaining blocks never reach the recorder.
    if (FCount) FWriter.CheckedWrite(FBuffer.data(), IsoSectorSize, FCount);
    FCount = 0;
  }

 private:
  CDWriter& FWriter;
  std::vector<uint8_t> FBuffer;
  uint32_t FCount = 0;
  bool FEvents;
};

}  // namespace

// The volume is planned and its source files are checked before the output is opened, so those
// errors leave no file behind. Returns 1 when written, and 0 when the question about an existing
// file is answered with 0.
int32_t WriteImageFile(DirTree& Tree, const ISOParametersEx& Parameters, int32_t StartAddress, const std::string& Path,
                       bool RawSectors, bool Overwrite) {
  TIsoGenerator Generator(Tree, Parameters);
  Generator.Prepare();
  Generator.Layout(StartAddress);
  Generator.CheckFiles();
  if (!Overwrite && FileHelpers::PathExists(Path) != 0 && PostEvent(45, {Path}) == 0) return 0;
  // The image grows under a temporary name and replaces the old file only when complete. A failure
  // or an abort deletes the temporary file and leaves the old image as it was.
  const std::string Temporary = Path + ".new";
  HANDLE File = FileHelpers::OpenForWrite(Temporary);
  if (!File) ThrowMsgVec(-109, {Path});
  try {
    PostEvent(32, {Generator.VolumeSectors()});
    TFileSink Sink(File, StartAddress, RawSectors);
    Generator.Emit(Sink, false, true);
    PostEvent(34);
  } catch (...) {
    FileHelpers::CloseFile(File);
    FileHelpers::DeleteFile(Temporary);
    throw;
  }
  FileHelpers::CloseFile(File);
  if (!MoveFileEx(Temporary.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    FileHelpers::DeleteFile(Temporary);
    ThrowMsgVec(-109, {Path});
  }
  return 1;
}

int32_t RecordCDFSDisc(CDWriter& Writer, DirTree& Tree, const ISOParametersEx& Parameters, const WriteOptions* Options,
                       bool Mode2) {
  WriteOptions O{};
  if (Options) O = *Options;
  O.Mode2 = Mode2 ? 1 : 0;
  const bool Progress = O.Progress != 0;
  TIsoGenerator Generator(Tree, Parameters);
  // Outside the try block on purpose of order: a bad parameter ends the call before the recorder
  // is used, so there is nothing to abort.
  Generator.Prepare();
  TAORecord Record{};
  try {
    Writer.Checked(Writer.LoadDisc(true, false), "START TAO RECORDING", true);
    Writer.RezeroUnit();
    int32_t Start = 0;
    Writer.GetNextWritableAddress(0, Start, true);
    uint32_t Capacity = 0;
    Writer.GetDiscMaximumCapacity(Capacity, true);
    // Signed 64-bit, so that a start beyond the stated capacity gives a negative number and fails
    // the test below instead of wrapping.
    const int64_t Free = int64_t(Capacity) - Start;
    // The layout has to wait for the drive's next writable address, because the volume holds
    // absolute disc addresses.
    const uint32_t Image = Generator.Layout(Start);
    const uint32_t Padding = ShortTrackPadding(Image, O.PostGap != 0);
    if (int64_t(Image) + Padding > Free) ThrowMsgVec(-128);
    Generator.CheckFiles();
    Record.Track.BlockSize = 2048;
    Record.Track.Mode = Mode2 ? 2 : 1;
    Record.Track.Data = 1;
    Record.Track.Length = Image;
    // The padding that brings a short track to its length is recorded as postgap. It is not part
    // of the volume size, but it counts against the free space.
    Record.Track.Postgap = Padding;
    Record.DataLength = Image * IsoSectorSize;
    Record.Description = &Record.Track;
    Record.SpeedIndex = O.SpeedIndex;
    Record.SessionFormat = Mode2 ? 2 : 0;
    Record.CloseSession = O.CloseSession;
    Record.MultiSession = O.MultiSession;
    Record.UnderrunProtection = O.UnderrunProtection;
    Record.TestWrite = O.TestWrite;
    Record.BeepWhenDone = O.BeepWhenDone;
    Record.EjectWhenDone = O.EjectWhenDone;
    Record.Progress = O.Progress;
    Writer.WriteMode = wmTrackAtOnce;
    Writer.TestMode = O.TestWrite ? 1 : 0;
    // Allocated before Emit, whose argument below checks that the ring has a size; without one the
    // files are read directly.
    AllocateCacheRing();
    TBlockWriter Sink(Writer, Progress);
    Writer.StartTAORecording(Record, true);
    // The drive must write where the volume was laid out.
    if (Writer.NextWriteAddress != Start) ThrowMsgVec(-306);
    if (Progress) PostEvent(32, {Image + Padding});
    Generator.Emit(Sink, CacheSettings().Enabled && CacheRingSize() > 0, Progress);
    std::vector<uint8_t> Zeros(IsoBatchSectors * IsoSectorSize);
    // The zeros go through the same sink, behind what Emit left in its buffer, so full 31-block
    // writes continue without a break. The progress total of Image + Padding includes them.
    for (uint32_t Left = Padding; Left > 0;) {
      const uint32_t N = std::min(Left, IsoBatchSectors);
      Sink.Write(Zeros.data(), N);
      Left -= N;
    }
    Sink.Flush();
    if (Progress) PostEvent(34);
    const int32_t Finished = Writer.DoFinishTAORecording(Record);
    // The ring is released before the result is checked. If that check or a later step throws, the
    // handler below calls FreeCacheRing a second time.
    FreeCacheRing();
    Writer.Checked(Finished, "FINISH TAO RECORDING", true);
    if (Record.CloseSession) Writer.CloseSession(Record.SessionFormat, Record.MultiSession != 0, Progress, true);
    Writer.PreventAllow(false);
    Writer.WaitUntilReady(15);
    if (Record.EjectWhenDone) Writer.EjectDisc(false);
    if (Record.BeepWhenDone) FileHelpers::BeepDone();
    return 1;
  } catch (...) {
    // Covers the steps from loading the disc on, so it can also run when the recording had not
    // begun or was already finished. The error is passed on after the cleanup.
    Writer.AbortTAORecording();
    FreeCacheRing();
    if (O.EjectWhenDone) Writer.EjectDisc(false);
    throw;
  }
}
