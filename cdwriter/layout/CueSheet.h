#pragma once
// The cue sheet language and the disc layout it compiles to: a DiscInfo with one
// TrackInfo per track, the cue points in absolute block addresses, and one FILECB per
// source file (the records are in Brannock.h, which the programs share). A sheet comes
// from a text file or from a track list; a create gives a whole sheet or raises with
// nothing left behind.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Brannock.h"
#include "layout/CDText.h"

// The lead-out's track number among the cue points.
inline constexpr uint8_t LeadOutTrack = 170;
// Cue points the language may place before the lead-out's.
inline constexpr int MaxSheetCuePoints = 1000;
inline constexpr int MaxSheetFiles = 100;
// Longest line of a sheet in bytes; a longer one goes on as the next line.
inline constexpr size_t MaxCueLine = 255;

// The block address of a cue point (absolute time - 150).
int32_t CuePointAddress(const CuePoint& Point);
CuePoint MakeCuePoint(uint8_t Track, uint8_t Index, int32_t Address);

// The mode word of a track's mode and block size, as the writers print it (also
// "MODE2/2048", which the parser refuses); null for a mode above 3.
const char* TrackModeWord(uint8_t Mode, uint16_t BlockSize);
// The type word of a file type (null for an unknown type).
const char* FileTypeWord(uint8_t FileType);

// A layout with everything it points to: the DiscInfo, the CD-TEXT packs and builder.
struct TOwnedLayout {
  std::unique_ptr<DiscLayout> Layout;
  std::unique_ptr<DiscInfo> Disc;
  std::vector<uint8_t> Packs;
  std::unique_ptr<CDTextBuilder> Builder;

  TOwnedLayout();
  // Points the DiscInfo at the packs and the builder.
  void Attach();
};

// The handle of the create exports.
struct CueSheet {
  DiscLayout* Layout = nullptr;
  FILECB* Files = nullptr;
  uint16_t FileCount = 0;
  uint16_t TrackCount = 0;
  uint16_t CuePointCount = 0;
  uint32_t TotalDataLength = 0;
  int32_t HighAddress = 0;

  // What the pointers above point to.
  TOwnedLayout Owned;
  std::vector<FILECB> FileBlocks;
  std::vector<std::string> Names;
};

// Compiles a sheet file; raises -108 when it does not open, -116 with the line number and
// the command's code as secondary, and the end-of-sheet errors. Events 43 and 44 when
// asked.
std::unique_ptr<CueSheet> CompileCueSheetFile(const std::string& Path, bool Events);
// Compiles a sheet's text as a file holding it would be compiled (Folder completes
// relative file names).
std::unique_ptr<CueSheet> CompileCueSheetText(const std::string& Text, const std::string& Folder, bool Events);
// Compiles a track list through generated commands.
std::unique_ptr<CueSheet> CompileCueSheetEasy(const CueSheetEasyRecord& Record, bool Events);
// 1 when the indexes 1 and up of every track span at least 300 blocks, else 0.
int32_t CheckCueSheet(const CueSheet& Sheet);
