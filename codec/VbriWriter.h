#pragma once
// The variable-bit-rate seek table and the "VBRI" header frame that describes a stream:
// total size, frame count, delay, quality and a table of contents. In the layout the
// table describes, the header frame stands first in the file, so every recorded position
// already counts the header frame's size.
#include <cstdint>

struct VbriTable {
  int32_t Count = 0;  // stored entries, 0..300
  int32_t Step = 1;   // frames per entry
  uint32_t Entries[300] = {};
  uint32_t LastPosition = 0;
  uint32_t FramesRecorded = 0;

  void Add(uint32_t Position);
  // The entries the header carries (spaced LogicalStep() frames apart).
  int32_t LogicalCount() const { return Count <= 200 ? Count : Count - 100; }
  uint32_t Logical(int32_t i) const {
    return Count <= 200 || i < 100 ? Entries[Count <= 200 ? i : 2 * i] : Entries[i + 100];
  }
  // At exactly 200 stored entries the step has already doubled while the entries keep
  // the spacing before it: the header states the spacing they really have.
  int32_t LogicalStep() const { return Count == 200 && Step > 1 ? Step / 2 : Step; }
};

struct VbriWriter {
  int32_t HeaderSize = 0;  // bytes of the header frame
  int32_t Version = 0;     // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int32_t Channels = 0;
  int32_t BitrateIndex = 0;
  int32_t RateIndex = 0;  // 0 = 44100 family, 1 = 48000, 2 = 32000
  int32_t SamplesPerFrame = 0;
  int32_t DelayField = 0, QualityField = 0;
  uint32_t LastFrameSize = 0;
  VbriTable Table;
};

// Bitrate index 15 picks the smallest whose frame holds the header; null for a rate
// outside the nine, a bad index or no memory.
VbriWriter* VbriCreate(int32_t BitrateIndex, uint32_t SampleRate, int32_t Channels);
void VbriSetDelayQuality(VbriWriter* Writer, int32_t Delay, int32_t Quality);
// A frame that starts at Position of the encoded stream (the header frame not counted).
void VbriAddFrame(VbriWriter* Writer, uint32_t Position, uint32_t Size);
int32_t VbriHeaderSize(const VbriWriter* Writer);
// Writes the header frame into Buffer when Length holds it; returns its size.
int32_t VbriWriteHeaderFrame(const VbriWriter* Writer, uint8_t* Buffer, int32_t Length, bool Private, bool Copyright,
                             bool Original);
void VbriFree(VbriWriter* Writer);
