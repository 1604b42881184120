#pragma once
// The directory tree of a data disc: one DirNode per folder, one DirEntry per file or
// subfolder, each with its 8.3 name and, where it differs, its long name.
#include <cstdint>

#include "frame/FileHelpers.h"

struct DirEntry;
struct DirNode;

// Entry flags.
inline constexpr uint16_t defArchive = 1;
inline constexpr uint16_t defDirectory = 2;
inline constexpr uint16_t defHidden = 4;
inline constexpr uint16_t defReadOnly = 8;
inline constexpr uint16_t defSystem = 16;
inline constexpr uint16_t defImported = 32;  // data already on the disc

struct DirEntry {
  DirEntry* Next = nullptr;  // place in the directory's entry list
  DirEntry* Prev = nullptr;
  const char* SourceFolder = nullptr;  // the tree's copy of the folder the file came from
  char* LongName = nullptr;
  char ShortName[14] = {};
  uint16_t Flags = 0;
  DateTime Created{}, Written{}, Accessed{};
  uint32_t Size = 0;
  uint32_t SourceAddress = 0;
  uint32_t IsoSize = 0, IsoAddress = 0;
  uint32_t JolietSize = 0, JolietAddress = 0;
  uint32_t UdfSize = 0, UdfAddress = 0;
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
  uint16_t IsoBlocks = 0, JolietBlocks = 0, UdfBlocks = 0;
  uint16_t PathTableNumber = 0;
  uint8_t Depth = 1;
  char* LongName = nullptr;
  char ShortName[16] = {};
};
