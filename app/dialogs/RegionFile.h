#pragma once
// Region files (".cut"): one edit of a sample file kept beside it without touching it:
// the sample's path, its play range and position, the user's fade points, the cut
// regions that playback skips and the markers. An INI file:
//
//   [General]  Validate=Velstrad Region-File, Version=1.00
//   [Sample]   FileName, StartPos, EndPos, Position, NumFades, Fades1.., NumCuts, Cuts1..,
//              NumMarkers
//   [Marker_n] Name, Comment, ID, NextID, Offset, Color, Flags, Fixed, Visible
//
// Positions are sample frames (the waves keep the time format tfSample). A fade line
// holds up to five entries "(pos,gain);", a cut line up to four "(start,length,extra);".
#include <string>

#include "wave/MMCutLst.h"
#include "wave/MMFade.h"

class TMMEnhancedWave;

inline constexpr const char* RegionFileSignature = "Velstrad Region-File";
inline constexpr const char* RegionFileVersion = "1.00";
// A count of markers above this is no file the cutter wrote: it is refused rather than
// filled with default markers until memory runs out.
inline constexpr int32_t MaxRegionMarkers = 65536;

// Replaces the wave's sample, play range, fade points, cuts and markers by the file's.
// The whole file is read and checked first: a missing, foreign or damaged file, a bad
// number or a sample that cannot be opened gives false and leaves the wave as it was.
bool LoadRegionFile(TMMEnhancedWave* Wave, const std::string& FileName);
// Writes the file anew from the wave, at once (a new file renamed over the old one).
// True, or raises EIniFileException ("Unable to write to %s"); the old file is then kept.
bool SaveRegionFile(TMMEnhancedWave* Wave, const std::string& FileName);

// Take the first entry off the front of Line into a zeroed record; false when the line
// holds no further entry. A number that is no integer raises EConvertError.
bool ParseFadeEntry(std::string& Line, TFadePoint& Point);
bool ParseCutEntry(std::string& Line, TCutRegion& Cut);
