#pragma once
// The disc layout a compiled cue sheet describes and the disc-at-once writer records: a
// DiscInfo with one TrackInfo per track, the cue points in absolute block addresses,
// and one FILECB per source file (TrackInfo and FILECB are in Brannock.h, which the
// callers' records share).
#include <cstdint>

#include "Brannock.h"

class CDTextBuilder;

// The lead-out's track number among the cue points.
inline constexpr uint8_t LeadOutTrack = 170;
inline constexpr int MaxCuePoints = 1250;

// One index point: its track, index and absolute time (address + 150).
struct CuePoint {
  uint8_t Reserved;
  uint8_t Track;  // 1-99; 170 the lead-out
  uint8_t Index;  // 0-99
  uint8_t Minute;
  uint8_t Second;
  uint8_t Frame;
};
static_assert(sizeof(CuePoint) == 6);

struct CopySegment {
  uint8_t Kind;
  uint8_t Mode;
  uint8_t FirstTrackIndex;
  uint8_t TrackCount;
  int32_t Start;
  uint32_t Length;
};

struct DiscInfo {
  uint8_t FirstTrack;
  uint8_t LastTrack;
  uint8_t TrackCount;
  uint8_t SessionCount;
  int32_t LeadOutAddress;
  uint32_t DiscId;
  int32_t CatalogPresent;
  char Catalog[13];
  uint16_t TextPackCount;
  uint8_t* TextPacks;  // 18 bytes each, owned by the DiscInfo
  CDTextBuilder* TextBuilder;
  TrackInfo Tracks[100];
};

struct DiscLayout {
  DiscInfo* Disc;
  int32_t LastAddress;
  uint8_t AudioTracks, Mode1Tracks, Mode2Tracks;
  uint16_t CuePointCount;
  uint16_t CopySegmentCount;
  CuePoint CuePoints[MaxCuePoints];
  CopySegment CopySegments[300];
};

// The block address of a cue point (absolute time - 150).
int32_t CuePointAddress(const CuePoint& Point);
