#pragma once
// Cue memory: slots that each hold a copy of a title's decoded audio at a cue position,
// so that a deck can sound at once when it jumps there, and the ".MEM"/".CUE" files
// that keep a title's slots from one run to the next. All slot data comes from this
// unit's allocator.
#include <cstdint>
#include <string>

class TMMAllocator;

// A cue point of a file channel; sixteen 0xFF bytes (all fields -1) mean "none".
struct TMMCuePoint {
  int32_t Position;   // byte position in the title at which decoding starts
  int32_t Offset;     // bytes from Position to the point itself
  int32_t Available;  // bytes loaded after the offset when the record was taken
  int32_t Exact;      // -1 when Offset is above 0, else 0
};

// One slot. In files it is a 44-byte record whose data pointer is written as 0; in
// memory the pointer is pointer-sized.
struct TMMCueMemory {
  TMMCuePoint Header;   // all 0xFF when the slot is empty
  uint8_t* Data;        // the slot's block, nil when empty
  int32_t BlockSize;    // bytes of the block
  int32_t DataBytes;    // bytes of audio in the block
  int32_t StartOffset;  // start offset of the cue block, kept for the channel
  int32_t LoopLength;   // loop length in bytes, kept for the channel
  int32_t Index;        // the slot's index, 0-based
  int32_t Modified;     // -1 when changed since it was last saved, else 0
};
using PMMCueMemory = TMMCueMemory*;

inline constexpr int32_t CueMemRecordSize = 44;
inline constexpr int32_t CueMemFileHeaderSize = 20;
inline constexpr uint16_t CueMemFileVersion = 5;
// The largest block a file channel makes for a slot; a stored record asking for more is
// refused on loading.
inline constexpr int32_t CueMemMaxBlockSize = 262144;

// The allocator that holds every slot's data; the file channel takes slot blocks from it.
TMMAllocator& CueMemAllocator();

// True when the slot has a block with audio in it.
bool CueMemHoldsData(const TMMCueMemory& Slot);
// The "none" cue point, and whether a point is it.
TMMCuePoint CueMemNoCuePoint();
bool CueMemIsNoCuePoint(const TMMCuePoint& Point);

// Returns the unused cached blocks of the unit's allocator to the heap.
void CueMemPurge();
// Empties one slot: header "none", sizes and loop length 0, block freed; modified -1
// when it held data, else 0. The index and the start offset stay. Nil: nothing.
void CueMemClear(TMMCueMemory* Slot);
// Empties N slots and numbers them by their position.
void CueMemClearAll(TMMCueMemory* Slots, int32_t N);
// Destination becomes an independent copy of Source, marked modified. Raises
// EOutOfMemory "Unable to allocate Cue-Memory" (destination emptied) when no block can
// be had. Either nil: nothing.
void CueMemCopy(const TMMCueMemory* Source, TMMCueMemory* Destination);
void CueMemCopyAll(const TMMCueMemory* Sources, TMMCueMemory* Destinations, int32_t N);
// True for a nil array or when no slot holds data.
bool CueMemIsEmpty(const TMMCueMemory* Slots, int32_t N);
// True when any slot is marked modified.
bool CueMemModified(const TMMCueMemory* Slots, int32_t N);

// The cue-memory file of an audio file in Folder: its name without folder, extension
// ".MEM" for one slot, ".CUE" for more.
std::string CueMemFileName(const std::string& Folder, const std::string& AudioFileName, int32_t N);
// Writes the slots that hold data (nothing when no slot is modified; the file is deleted
// when none holds data). The file is written whole and then put in place, so it is
// never left half written. False for nil slots or when the file cannot be written.
bool CueMemSaveToFile(const std::string& Folder, const std::string& AudioFileName, TMMCueMemory* Slots, int32_t N);
// Empties and numbers the slots, then fills them from the file when it still matches
// the audio file (its size and whether a ".SCN" seek table lies beside it). False for
// nil slots, a missing, foreign or short file, or a record whose sizes do not fit; the
// record that failed leaves its slot empty. Raises EOutOfMemory "Unable to allocate
// Cue-Memory" when a block cannot be had.
bool CueMemLoadFromFile(const std::string& Folder, const std::string& AudioFileName, TMMCueMemory* Slots, int32_t N);
