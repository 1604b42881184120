#pragma once
// The layout of a finished disc in a reader, as the source of a disc copy: its tracks,
// modes, gaps, index points, ISRCs, catalog and CD-TEXT, and the copy segments; the
// "DISC INFORMATION" report of a layout; and a layout written as the cue sheet of one
// binary image.
#include <cstdint>
#include <memory>
#include <string>

#include "layout/CueSheet.h"

class CDRomDevice;

// Copy modes: how the index 0 points of audio tracks are had.
inline constexpr int cmNoIndex0 = 1;         // none
inline constexpr int cmAssumedIndex0 = 2;    // 150 blocks before each track
inline constexpr int cmSearchedIndex0 = 3;   // searched in the Q sub-channel
inline constexpr int cmSearchedIndexes = 4;  // index 0 and index 2 and up searched
// Mode 0 searches when the reader delivers Q, else assumes.

// The blocks of one search read: 27 of 2368 bytes within the 65000-byte transfer.
inline constexpr uint32_t SearchChunk = 27;

// Reads the disc's TOC, sector headers, ISRCs and catalog, and CD-TEXT (checked by its
// CRCs) into a DiscInfo.
void ReadDiscInfo(CDRomDevice& Reader, TOwnedLayout& Layout, bool HeaderReads, bool IsrcAndCatalog, bool CDText);
// The layout of the disc in a reader; raises -121 with a secondary code, -102, -100.
// The reader is left in mode 1 with 2048-byte blocks.
std::unique_ptr<TOwnedLayout> AnalyseDisc(CDRomDevice& Reader, uint8_t SpeedIndex, int CopyMode, bool IsrcAndCatalog,
                                          bool CDText, bool Events);
// The CDDB disc identifier of a DiscInfo's tracks.
uint32_t CddbDiscId(const DiscInfo& Disc);

// The report to a file (written new, renamed over the old one; -109) or the console.
std::string DiscReportText(const DiscLayout& Layout);
void WriteDiscReport(const DiscLayout& Layout, const std::string& Path);
// The cue sheet of one binary image of a layout, to a file (-109) or the console; the
// names as given.
std::string CueSheetText(const DiscLayout& Layout, const std::string& ImageName, const std::string& CDTextName);
int32_t WriteCueSheet(const DiscLayout& Layout, const std::string& Path, const std::string& ImageName,
                      const std::string& CDTextName);
