#pragma once
// Circular bit stores written and read most significant bit first, the frame control that
// decides each frame's size and bit-rate index, and the frame queue that interleaves header
// and main data into byte-exact frames.
#include <cstdint>

#include "../psycommon/errorhnd.h"

// A circular store of a whole number of 32-bit words. Positions count bits from the start
// of the stream; the store keeps the bits between the read and the write position.
struct BitBuffer {
  uint32_t* Words;
  int32_t WordCount;
  int64_t ReadPos, WritePos;
};

// Size rounded up to whole words; null when memory runs out.
BitBuffer* CreateBitBuffer(int32_t Bits);
void DeleteBitBuffer(BitBuffer* Buffer);
int32_t BitBufferSize(const BitBuffer* Buffer);
inline int32_t BitsStored(const BitBuffer* Buffer) { return int32_t(Buffer->WritePos - Buffer->ReadPos); }
inline int32_t BitsFree(const BitBuffer* Buffer) { return BitBufferSize(Buffer) - BitsStored(Buffer); }
// Appends the low Count bits of Value (Count 0..32); the caller keeps within the free room.
void PutBits(BitBuffer* Buffer, uint32_t Value, int32_t Count);
// Overwrites Count bits at an absolute position that is still stored.
void PokeBits(BitBuffer* Buffer, int64_t Pos, uint32_t Value, int32_t Count);
uint32_t PeekBits(const BitBuffer* Buffer, int64_t Pos, int32_t Count);
uint32_t GetBits(BitBuffer* Buffer, int32_t Count);
// Moves Count stored bits from one store to another, 32 at a time.
void MoveBits(BitBuffer* From, BitBuffer* To, int32_t Count);

// CRC-16 (generator 0x8005) of Count bits stored at Pos, continuing from Crc.
uint32_t BitBufferCrc(const BitBuffer* Buffer, int64_t Pos, int32_t Count, uint32_t Crc);

// Frame control: the layer III bit rates, padding and alternating bit-rate indices.
struct FrameControl {
  int32_t Bitrate;          // M, bit/s
  int32_t SamplesPerFrame;  // 1152 or 576
  int32_t Rate;
  const int32_t* Table;  // 15 entries, index 0 the free-format floor
  int32_t TableSize;     // entries in use (MPEG-2.5 stops at 64000 bit/s)
  int32_t Mode;          // 0 table entry, 1 alternating, 2 free format
  int32_t PaddingMode;
  int32_t PaddingAcc;
  int32_t Lower, Upper;  // alternating indices
  int32_t AltAcc, AltThreshold;
  int32_t Surplus;       // D, bytes
  int32_t MaxReservoir;  // bits
  int32_t R, H;          // reservoir fill and headroom, bits
};

struct FrameSetup {
  int32_t Bytes;
  int32_t Padding;
  int32_t BitrateIndex;
  int32_t MainDataBegin;  // bytes
  int32_t NominalBits;
};

// Version 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5. Reads "padding" (0 standard, 1 never, 2 always)
// from the registry.
ErrorRecord* InitFrameControl(FrameControl* Control, int32_t Bitrate, int32_t Rate, int32_t Version,
                              int32_t BitstreamMode);
FrameSetup SetupNextFrame(FrameControl* Control);
