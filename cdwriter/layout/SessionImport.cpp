#include "layout/SessionImport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/CDRomDevice.h"
#include "frame/MsgVec.h"
#include "layout/DirTree.h"
#include "layout/TrackSource.h"
#include "rtl/LittleEndian.h"
#include "rtl/Text.h"

namespace {

constexpr uint32_t SectorBytes = 2048;
// A descriptor set is a handful of sectors; a track full of descriptors is no set.
constexpr int MaxDescriptors = 512;
// The largest directory extent a directory of at most 16000 records can fill.
constexpr uint32_t MaxDirectorySectors = uint32_t(MaxSortedEntries) * 256 / SectorBytes + 1;

bool ReadSector(CDRomDevice& Reader, int64_t Address, uint8_t* Buffer) {
  if (Address < 0 || Address > 0x7FFFFFFF) return false;
  return Reader.ReadDataBlocks(Buffer, SectorBytes, 1, int32_t(Address), false) == 1;
}

// A text of a descriptor: at most its field's characters, without trailing blanks and
// control characters, in its field of the record (zero-terminated, UTF-8).
void StoreText(char* Field, size_t Width, std::string Text) {
  while (!Text.empty() && uint8_t(Text.back()) <= 32) Text.pop_back();
  const std::string Cut = Utf8Cap(Text, Width - 1);
  std::memset(Field, 0, Width);
  std::memcpy(Field, Cut.data(), Cut.size());
}

void ReadTexts(const uint8_t* D, bool Joliet, ISOVolumeTexts& T) {
  auto Text = [&](size_t Offset, size_t Bytes) {
    return Joliet ? FromUcs2BE(D + Offset, Bytes / 2)
                  : Win1252ToUtf8(std::string_view(reinterpret_cast<const char*>(D + Offset), Bytes));
  };
  StoreText(T.SystemId, sizeof(T.SystemId), Text(8, 32));
  StoreText(T.VolumeId, sizeof(T.VolumeId), Text(40, 32));
  StoreText(T.VolumeSetId, sizeof(T.VolumeSetId), Text(190, 128));
  StoreText(T.PublisherId, sizeof(T.PublisherId), Text(318, 128));
  // The data preparer's text stays empty.
  StoreText(T.ApplicationId, sizeof(T.ApplicationId), Text(574, 128));
  StoreText(T.CopyrightFile, sizeof(T.CopyrightFile), Text(702, 37));
  StoreText(T.AbstractFile, sizeof(T.AbstractFile), Text(739, 37));
  StoreText(T.BibliographicFile, sizeof(T.BibliographicFile), Text(776, 37));
}

// Imports directories, one extent after the other, into a tree.
class TImporter {
 public:
  TImporter(CDRomDevice& Reader, DirTree& Tree, bool Joliet) : FReader(Reader), FTree(Tree), FJoliet(Joliet) {}

  void Directory(uint32_t Extent, uint32_t Sectors, DirNode* Node, const std::string& Path) {
    // A directory that points back at one above it would never end.
    if (std::find(FAncestors.begin(), FAncestors.end(), Extent) != FAncestors.end()) ThrowMsgVec(-148);
    if (Sectors > MaxDirectorySectors) ThrowMsgVec(-148);
    FAncestors.push_back(Extent);
    uint8_t Buffer[SectorBytes];
    for (uint32_t S = 0; S < Sectors; ++S) {
      if (!ReadSector(FReader, int64_t(Extent) + S, Buffer)) ThrowMsgVec(-148);
      for (uint32_t At = 0; At < SectorBytes;) {
        const uint8_t* R = Buffer + At;
        const uint32_t Length = R[0];
        // A record that ends the sector, is too short or crosses the sector's end: the
        // rest of the sector holds no record.
        if (Length < 34 || At + Length > SectorBytes) break;
        Record(R, Length, Node, Path);
        At += Length;
      }
    }
    FAncestors.pop_back();
  }

 private:
  void Record(const uint8_t* R, uint32_t Length, DirNode* Node, const std::string& Path) {
    const uint32_t IdLength = R[32];
    if (33 + IdLength > Length || IdLength == 0) ThrowMsgVec(-148);
    const uint8_t Flags = R[25];
    if (Flags & 4) ThrowMsgVec(-148);                         // associated files are not taken over
    if (IdLength == 1 && (R[33] == 0 || R[33] == 1)) return;  // "." and ".."
    const bool IsDirectory = (Flags & 2) != 0;
    std::string Name;
    if (FJoliet) {
      if (IdLength % 2) ThrowMsgVec(-148);
      for (uint32_t I = 0; I < IdLength; I += 2)
        if (R[33 + I] == 0 && R[34 + I] == 0) ThrowMsgVec(-148);
      Name = FromUcs2BE(R + 33, IdLength / 2);
    } else {
      Name = Win1252ToUtf8(std::string_view(reinterpret_cast<const char*>(R + 33), IdLength));
    }
    if (Name.find('\0') != std::string::npos || Name.find('/') != std::string::npos) ThrowMsgVec(-148);
    if (!IsDirectory) {
      const size_t Version = Name.rfind(';');
      if (Version != std::string::npos) Name.resize(Version);
    }
    if (Name.empty()) ThrowMsgVec(-148);
    DirEntry E;
    if (FJoliet) {
      // The long name stands in as the 8.3 name until the names are made again.
      E.LongName = Name;
    } else if (Name.size() <= 12 && IsShortName(Name)) {
      std::strncpy(E.ShortName, Name.c_str(), sizeof(E.ShortName) - 1);
    } else {
      // A name of another tool's longer levels keeps its whole self as the long name.
      E.LongName = Name;
      const std::string Short = MakeShortName(Name, Node);
      std::strncpy(E.ShortName, Short.c_str(), sizeof(E.ShortName) - 1);
    }
    const uint8_t* Date = R + 18;
    DateTime T{Date[2], Date[1], uint16_t(Date[0] + 1900), 0, Date[3], Date[4], Date[5], 0};
    E.Created = E.Written = E.Accessed = T;
    E.Flags = uint16_t(defReadOnly | (IsDirectory ? defDirectory : defImported) | (Flags & 1 ? defHidden : 0));
    E.SourceFolder = FTree.Intern(Path);
    const uint32_t Extent = GetLE32(R + 2), Size = GetLE32(R + 10);
    if (IsDirectory) {
      DirEntry* Added = FTree.AddEntry(Node, E);
      Directory(Extent, DivRoundUp(Size, SectorBytes), Added->Node, Path + Name + "/");
    } else {
      E.Size = Size;
      E.SourceAddress = E.IsoAddress = E.JolietAddress = Extent;
      E.IsoSize = E.JolietSize = Size;
      FTree.AddEntry(Node, E);
    }
  }

  CDRomDevice& FReader;
  DirTree& FTree;
  bool FJoliet;
  std::vector<uint32_t> FAncestors;
};

}  // namespace

void ReadVolumeDescriptors(CDRomDevice& Reader, int32_t Start, SessionInfo& Info) {
  std::memset(&Info, 0, sizeof(Info));
  bool Primary = false;
  uint8_t D[SectorBytes];
  for (int I = 0;; ++I) {
    if (I >= MaxDescriptors || !ReadSector(Reader, int64_t(Start) + 16 + I, D)) ThrowMsgVec(-145);
    if (std::memcmp(D + 1, "CD001", 5) != 0) ThrowMsgVec(-146);
    const uint8_t Type = D[0];
    if (Type == 255) {
      if (!Primary) ThrowMsgVec(-147);
      return;
    }
    if (Type == 1 && !Primary) {
      Primary = true;
      Info.IsoRoot = GetLE32(D + 156 + 2);
      Info.IsoRootSectors = DivRoundUp(GetLE32(D + 156 + 10), SectorBytes);
      ReadTexts(D, false, Info.Texts);
    } else if (Type == 2 && !Info.Joliet && D[88] == 0x25 && D[89] == 0x2F &&
               (D[90] == 0x40 || D[90] == 0x43 || D[90] == 0x45)) {
      Info.Joliet = 1;
      Info.JolietRoot = GetLE32(D + 156 + 2);
      Info.JolietRootSectors = DivRoundUp(GetLE32(D + 156 + 10), SectorBytes);
      ReadTexts(D, true, Info.JolietTexts);
    } else if (Type == 0 && !Info.Boot && std::memcmp(D + 7, "EL TORITO SPECIFICATION", 23) == 0) {
      Info.Boot = 1;
    }
  }
}

namespace {

// The last session's start, with the read mode of its first track set: false when the
// disc has no data session to import.
bool PrepareSession(CDRomDevice& Reader, int32_t& Start) {
  Reader.LoadDisc(true, false);
  if (Reader.GetLastSessionStart(Start) != 1) return false;
  const uint8_t Type = Reader.GetSectorModeShort(Start);
  if (Type != 3 && Type != 4) return false;
  return Reader.SetReadParameters(Type == 3 ? rtMode1 : rtMode2Form1, SectorBytes, false) == 1;
}

}  // namespace

int32_t ReadSessionInfo(CDRomDevice& Reader, SessionInfo& Info) {
  try {
    int32_t Start = 0;
    if (!PrepareSession(Reader, Start)) return 0;
    ReadVolumeDescriptors(Reader, Start, Info);
    return 1;
  } catch (EMsgVec&) {
    return 0;
  } catch (std::bad_alloc&) {
    return 0;
  }
}

std::unique_ptr<DirTree> ImportSessionTree(CDRomDevice& Reader, const SessionInfo& Info, bool Joliet) {
  const bool UseJoliet = Joliet && Info.Joliet;
  auto Tree = std::make_unique<DirTree>();
  TImporter Importer(Reader, *Tree, UseJoliet);
  Importer.Directory(UseJoliet ? Info.JolietRoot : Info.IsoRoot,
                     UseJoliet ? Info.JolietRootSectors : Info.IsoRootSectors, Tree->Root, std::string());
  if (UseJoliet) RegenerateShortNames(*Tree);
  Tree->Recount();
  return Tree;
}

std::unique_ptr<DirTree> ImportLastSession(CDRomDevice& Reader, bool Joliet, SessionInfo* Info) {
  if (Info) std::memset(Info, 0, sizeof(*Info));
  std::unique_ptr<DirTree> Tree;
  SessionInfo Read{};
  if (!ReadSessionInfo(Reader, Read)) return nullptr;
  if (Info) *Info = Read;
  try {
    PostEvent(40);
    try {
      Tree = ImportSessionTree(Reader, Read, Joliet);
    } catch (...) {
      PostEvent(42);
      throw;
    }
    PostEvent(42);
  } catch (EMsgVec&) {
    // The import's errors end it with no tree; its callers test the tree.
    return nullptr;
  } catch (std::bad_alloc&) {
    return nullptr;
  }
  return Tree;
}
