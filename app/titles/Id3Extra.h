#pragma once
// The track list of a file made from a whole CD, kept in a private ID3v2 frame whose
// owner is ExtraDataOwner: a 12-byte header (size, version 1, count), then 208 bytes
// per track (index, start in ms, artist 80, title 80, version 40, in Windows-1252),
// then one spare entry of zeros. All integers 32-bit little-endian.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStrings;

using TTrackListBlock = std::vector<uint8_t>;
using PTrackListBlock = std::unique_ptr<TTrackListBlock>;

inline constexpr int32_t TrackListHeaderSize = 12;
inline constexpr int32_t TrackListEntrySize = 208;

// Lines: the titles; TrackStarts: each CD track's start in frames as the CD reader
// gives it (with the 2-second offset of 150 frames).
PTrackListBlock BuildTrackListBlock(TStrings* Lines, const std::vector<int32_t>& TrackStarts);
bool WriteTrackListBlock(const TTrackListBlock* Block, const std::string& Path);
// None unless the block's size is 12 + (count + 1) x 208 and it holds that many bytes.
PTrackListBlock ReadTrackListBlock(const std::string& Path);
void FreeTrackListBlock(PTrackListBlock& Block);
// The same check on block bytes.
bool IsValidTrackListBlock(const std::string& Data);

struct TTrackListEntry {
  int32_t Index;
  int32_t StartMs;
  std::string Artist, Title, Version;
};
std::vector<TTrackListEntry> TrackListEntries(const TTrackListBlock& Block);
