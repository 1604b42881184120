#pragma once
// Engine B's last stage: the Huffman coder that measures and writes one granule and
// channel, and the frame writer that builds header, side information and main data,
// keeps the bit reservoir within its limits, holds frames back until their main data is
// complete and emits them, with the CRC when asked.
#include <cstdint>

#include "EncBAnalysis.h"

// The Huffman layout of one granule and channel.
struct HuffmanChoice {
  int32_t BigValues = 0;                       // pairs
  int32_t Count1 = 0;                          // quadruples
  int32_t Count1Table = 0;                     // 0 = A, 1 = B
  int32_t Regions = 3;                         // 3 for long blocks, 2 with window switching
  int32_t Region0Count = 0, Region1Count = 0;  // as written (bands - 1)
  int32_t Table[3] = {};
  int32_t RegionEnd[3] = {};  // line at which each region ends
  int32_t BigBits = 0, Count1Bits = 0, Bits = 0;
};

// Band layout for the coder: boundaries of the bands (long 22, short 39 band-windows).
struct HuffBands {
  const int32_t* Start;  // BandCount + 1 entries
  int32_t BandCount;
  int32_t CodedEnd;  // the line above which everything is zero
  int32_t BlockType;
};

// Measures the granule and channel: Q holds 576 signed values of at most 8191 in
// magnitude, BandMax the largest magnitude of each band. Returns the Huffman bits.
int32_t HuffCount(const HuffBands& Bands, bool FullSearch, const int32_t* Q, const int32_t* BandMax,
                  HuffmanChoice* Choice);

// Appends bit fields of up to 32 bits, most significant bit first, into a byte ring and
// hands bytes out from the front.
class BitFifo {
 public:
  explicit BitFifo(int32_t Bytes = 8192);
  ~BitFifo();
  BitFifo(const BitFifo&) = delete;
  BitFifo& operator=(const BitFifo&) = delete;
  bool Ok() const { return FBuf != nullptr; }
  void Put(uint32_t Value, int32_t Bits);
  int64_t BitsHeld() const { return FBits; }
  // Takes Count whole bytes from the front (Bits held must be a multiple of 8 there).
  void Take(uint8_t* To, int32_t Count);

 private:
  uint8_t* FBuf = nullptr;
  int32_t FSize = 0, FRead = 0;
  int64_t FBits = 0;  // held
  uint32_t FAcc = 0;  // bits not yet a whole byte
  int32_t FAccBits = 0;
  int32_t FWrite = 0;
};

// What the writer needs of a granule and channel.
struct EncBChannelRecord;

void HuffWritePair(BitFifo& Out, int32_t Table, int32_t X, int32_t Y);
void HuffWriteQuad(BitFifo& Out, int32_t Table, int32_t V, int32_t W, int32_t X, int32_t Y);

struct FrameWriter;

struct FrameWriterParams {
  uint32_t Rate;
  int32_t Channels;  // output channels
  int32_t Mode;      // header mode: 1 joint stereo, 3 single channel
  bool Crc, Private, Copyright, Original;
};

FrameWriter* FrameWriterCreate(const FrameWriterParams& Params);
void FrameWriterDelete(FrameWriter* Writer);
// Side-information bits, header and CRC included.
int32_t FrameWriterSideBits(const FrameWriter* Writer);
// Writes one frame of G granule records; returns the bits it filled (side information,
// part2_3 data and stuffing). Ready frames are emitted into Out while they fit.
int32_t WriteFrame(FrameWriter* Writer, EncBChannelRecord* const (*Granules)[2], int32_t BitrateIndex, int32_t Padding,
                   int32_t ModeExtension, uint8_t* Out, int32_t Capacity, int32_t* Emitted);
// Emits the frames whose main data is complete, while they fit into the output.
void EmitReady(FrameWriter* Writer, uint8_t* Out, int32_t Capacity, int32_t* Emitted);
// Emits every queued frame (main data that never came is zero-filled), while they fit.
void FlushFrames(FrameWriter* Writer, uint8_t* Out, int32_t Capacity, int32_t* Emitted);
int32_t QueuedFrames(const FrameWriter* Writer);
// The byte sizes of the frames emitted since the last clear: count, then sizes.
const uint32_t* EmittedSizes(const FrameWriter* Writer);
void ClearEmittedSizes(FrameWriter* Writer);
// Frame sizes in bits for the 15 bitrate indices of a rate's version.
void FrameSizeTable(uint32_t Rate, int32_t* Bits15);
