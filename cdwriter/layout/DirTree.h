#pragma once
// The directory tree of a data disc: one DirNode per folder, one DirEntry per file or
// subfolder, each with its 8.3 name and, where it differs, its long name. A tree is built
// from paths on the hard disk (DirTree_Create), or imported from a disc's last session,
// merged, sorted, and laid out by the image generator, which writes addresses into it.
//
// The file systems here keep no 8.3 aliases: every entry read from the disk gets the 8.3
// name Windows would have given it, and remembers the name it has on the disk, through
// which every read opens it.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Brannock.h"
#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"

struct DirNode;

// Entry flags.
inline constexpr uint16_t defArchive = 1;
inline constexpr uint16_t defDirectory = 2;
inline constexpr uint16_t defHidden = 4;
inline constexpr uint16_t defReadOnly = 8;
inline constexpr uint16_t defSystem = 16;
inline constexpr uint16_t defImported = 32;  // data already on the disc

// Limits the counts of a tree can be reported in.
inline constexpr int MaxSortedEntries = 16000;
inline constexpr int MaxTreeDepth = 255;
inline constexpr int MaxTreeDirectories = 65535;

struct DirEntry {
  DirEntry* Next = nullptr;  // place in the directory's entry list
  DirEntry* Prev = nullptr;
  // The tree's copy of the folder the file came from; for an imported entry its
  // directory's path inside the session ("" for the root, "A/B/" below).
  const std::string* SourceFolder = nullptr;
  std::string LongName;  // empty: none
  char ShortName[14] = {};
  uint16_t Flags = 0;
  DateTime Created{}, Written{}, Accessed{};
  uint32_t Size = 0;
  uint32_t SourceAddress = 0;  // an imported file's data, else set by the generator
  uint32_t IsoSize = 0, IsoAddress = 0;
  uint32_t JolietSize = 0, JolietAddress = 0;
  uint32_t UdfSize = 0, UdfAddress = 0;
  // The name on the disk ("" for imported and made-up entries), and the node of a
  // directory entry.
  std::string DiskName;
  DirNode* Node = nullptr;

  bool IsDirectory() const { return (Flags & defDirectory) != 0; }
  // The long name, else the 8.3 name.
  std::string Name() const { return LongName.empty() ? std::string(ShortName) : LongName; }
  // The path that opens the file.
  std::string SourcePath() const;
};

struct DirNode {
  DirNode* FirstChild = nullptr;  // subdirectories in order
  DirNode* LastChild = nullptr;
  DirEntry* FirstEntry = nullptr;  // files and subdirectories in order
  DirEntry* LastEntry = nullptr;
  DirNode* Next = nullptr;  // place in the parent's subdirectories
  DirNode* Prev = nullptr;
  DirNode* Parent = nullptr;  // the root is its own parent
  DirEntry* OwnEntry = nullptr;
  uint32_t IsoExtent = 0, JolietExtent = 0, UdfFileEntry = 0;
  uint32_t IsoBlocks = 0, JolietBlocks = 0, UdfBlocks = 0;
  uint16_t PathTableNumber = 0;
  uint8_t Depth = 1;
  std::string LongName;
  char ShortName[16] = {};
  // The 8.3 names of the entries (folded), for the collision test; and their count.
  std::unordered_set<std::string> TakenNames;
  int EntryCount = 0;
  int ChildCount = 0;
};

struct DirTree {
  DirNode* Root = nullptr;
  uint16_t DirCount = 1;
  uint16_t Depth = 1;
  uint32_t FileCount = 0;
  uint32_t NewSectors = 0;
  uint32_t ImportedSectors = 0;
  uint32_t AllSectors = 0;
  DirEntry RootEntry;  // "." with the time the tree was made

  DirTree();
  ~DirTree();
  DirTree(const DirTree&) = delete;
  DirTree& operator=(const DirTree&) = delete;

  // The tree's one copy of a source folder (kept as given: case counts here).
  const std::string* Intern(const std::string& Folder);
  // A new entry at the end of a directory's list (a directory also gets its node), with
  // the count limits checked.
  DirEntry* AddEntry(DirNode* Parent, const DirEntry& Data);
  // Removes an entry (a directory with its whole subtree).
  void RemoveEntry(DirNode* Parent, DirEntry* Entry);
  void Recount();

 private:
  void FreeNode(DirNode* Node);
  std::unordered_map<std::string, std::unique_ptr<std::string>> FFolders;
  int FNodes = 1;
};

// The options of one path of DirTree_Create.
struct TTreePath {
  std::string Path;
  std::string TargetFolder;
  bool KeepFullPath = false, LongNames = true, Subfolders = true, Hidden = false, System = false, ArchiveOnly = false;
};

// A tree of paths; raises -126 (a path that matches nothing, a folder that cannot be
// listed), -127 (a folder of more than 16000 entries), -125 (too many folders or levels),
// -155 (a file of 4 GiB or more).
std::unique_ptr<DirTree> CreateDirTree(const std::vector<TTreePath>& Paths);
// Merges Other into Tree (Other stays as it was).
void MergeDirTree(DirTree& Tree, const DirTree& Other, bool ReplaceDirectories, int ReplaceMode);

struct TSortOptions {
  bool LongNames = false;
  bool Unsorted = false;  // only the directories are sorted
  bool DirectoriesFirst = false;
  bool IgnoreCase = false;
};
// Sorts every folder's subdirectories and entries; -127 for more than 16000 of either.
void SortDirTree(DirTree& Tree, const TSortOptions& Options);
// Every 8.3 name made again from the long names (after an import), or upper-cased.
void RegenerateShortNames(DirTree& Tree);
void UpperCaseShortNames(DirTree& Tree);

// The 8.3 name of a long name within a directory (null: the first candidate); -124
// raised when no candidate is free.
std::string MakeShortName(const std::string& LongName, const DirNode* Directory);
// The same with a collision test of the caller's own.
template <class FTaken>
std::string MakeShortNameWith(const std::string& LongName, FTaken&& Taken);
// Whether a name is a valid 8.3 name as it stands (before upper-casing).
bool IsShortName(const std::string& Name);

// Finds a subdirectory or an entry by name, ignoring case.
DirNode* FindChild(const DirNode* Parent, const std::string& Name);
DirEntry* FindEntry(const DirNode* Parent, const std::string& Name);
// An entry back as a file record.
FileRecord EntryToRecord(const DirEntry& Entry);

// Prints the tree (a debugging aid) to a file (-109) or, without a path, the console.
void DumpDirTree(const DirTree& Tree, const std::string& Path = std::string());

// ---------------------------------------------------------------------------------

namespace dirtree_detail {
std::string Candidate(const std::string& LongName, int Number, bool& Valid83);
}

template <class FTaken>
std::string MakeShortNameWith(const std::string& LongName, FTaken&& Taken) {
  bool Valid83 = false;
  const std::string Plain = dirtree_detail::Candidate(LongName, 0, Valid83);
  // A Windows name that is an 8.3 name already; two names that differ only in case are
  // two names here, and the second one gets a numbered alias.
  if (Valid83 && !Taken(Plain)) return Plain;
  for (int Number = 1; Number < 1000000; ++Number) {
    const std::string Name = dirtree_detail::Candidate(LongName, Number, Valid83);
    if (!Taken(Name)) return Name;
  }
  ThrowMsgVec(-124);
}
