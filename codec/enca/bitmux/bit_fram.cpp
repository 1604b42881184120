/*
 * Provides circular bit stores and the control that decides the size of each frame. Read and write
 * positions count up without wrapping, and only the word index is reduced to the store size, so an
 * absolute position stays valid for as long as its bits are stored. PutBits and GetBits are
 * PokeBits and PeekBits plus a step of the position; neither checks the room. InitFrameControl
 * derives the limits and starting accumulators, and SetupNextFrame must then run once per frame,
 * because each call moves the accumulators on.
 */
#include "bit_fram.h"

#include <cstdlib>
#include <cstring>

#include "../psycommon/registry.h"

BitBuffer* CreateBitBuffer(int32_t Bits) {
  if (Bits <= 0) return nullptr;
  BitBuffer* b = static_cast<BitBuffer*>(std::calloc(1, sizeof(BitBuffer)));
  if (!b) return nullptr;
  // Rounds up to whole words, so 33 bits take 2 words. The zeroed struct leaves both positions at
  // 0.
  b->WordCount = (Bits + 31) / 32;
  b->Words = static_cast<uint32_t*>(std::calloc(size_t(b->WordCount), sizeof(uint32_t)));
  if (!b->Words) {
    std::free(b);
    return nullptr;
  }
  return b;
}

void DeleteBitBuffer(BitBuffer* Buffer) {
  if (!Buffer) return;
  std::free(Buffer->Words);
  std::free(Buffer);
}

int32_t BitBufferSize(const BitBuffer* Buffer) { return Buffer->WordCount * 32; }

// Writes the value in pieces that end at word borders. 12 bits at offset 28 put the top 4 into the
// end of one word and the other 8 at the top of the next. Count must not exceed 32.
void PokeBits(BitBuffer* Buffer, int64_t Pos, uint32_t Value, int32_t Count) {
  // The word is found once; a value crossing into the next word moves on by one.
  int64_t word = (Pos >> 5) % Buffer->WordCount;
  int32_t off = int32_t(Pos & 31);
  while (Count > 0) {
    const int32_t take = Count < 32 - off ? Count : 32 - off;
    // A full word is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t part = take == 32 ? Value : (Value >> (Count - take)) & ((1u << take) - 1);
    const int32_t shift = 32 - off - take;
    const uint32_t mask = (take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1)) << shift;
    uint32_t& w = Buffer->Words[word];
    // The old bits must be cleared first, since the ring still holds data from earlier rounds or a
    // placeholder.
    w = (w & ~mask) | (part << shift);
    Count -= take;
    off = 0;
    if (++word == Buffer->WordCount) word = 0;
  }
}

// Collects the pieces from high to low and leaves ReadPos alone, so bits can be looked at again,
// as the checksum does.
uint32_t PeekBits(const BitBuffer* Buffer, int64_t Pos, int32_t Count) {
  uint32_t v = 0;
  int64_t word = (Pos >> 5) % Buffer->WordCount;
  while (Count > 0) {
    const int32_t off = int32_t(Pos & 31);
    const int32_t take = Count < 32 - off ? Count : 32 - off;
    const uint32_t w = Buffer->Words[word];
    const uint32_t part = take == 32 ? w : (w >> (32 - off - take)) & ((1u << take) - 1);
    v = take == 32 ? part : (v << take) | part;
    if (++word == Buffer->WordCount) word = 0;
    Pos += take;
    Count -= take;
  }
  return v;
}

void PutBits(BitBuffer* Buffer, uint32_t Value, int32_t Count) {
  // A width of 0 is allowed and writes nothing; scalefactors of zero length rely on it.
  if (Count <= 0) return;
  if (Count < 32) Value &= (1u << Count) - 1;
  PokeBits(Buffer, Buffer->WritePos, Value, Count);
  Buffer->WritePos += Count;
}

uint32_t GetBits(BitBuffer* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  const uint32_t v = PeekBits(Buffer, Buffer->ReadPos, Count);
  Buffer->ReadPos += Count;
  return v;
}

// Count must fit both the stored bits of the source and the free room of the target, as Multiplex
// makes sure.
void MoveBits(BitBuffer* From, BitBuffer* To, int32_t Count) {
  while (Count > 0) {
    const int32_t n = Count < 32 ? Count : 32;
    PutBits(To, GetBits(From, n), n);
    Count -= n;
  }
}

// Works bit by bit, highest first, in a 16-bit register. Passing the result back in as Crc
// continues over a second range, which lets the caller skip the bits between.
uint32_t BitBufferCrc(const BitBuffer* Buffer, int64_t Pos, int32_t Count, uint32_t Crc) {
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t bit = PeekBits(Buffer, Pos + i, 1);
    const uint32_t top = (Crc >> 15) & 1;
    Crc = (Crc << 1) & 0xFFFF;
    if (top ^ bit) Crc ^= 0x8005;
  }
  return Crc;
}

namespace {

// Index 0 is the floor of free format, 1..14 the layer III bit-rate indices.
const int32_t Mpeg1Rates[15] = {8000,   32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                112000, 128000, 160000, 192000, 224000, 256000, 320000};
const int32_t Mpeg2Rates[15] = {4000,  8000,  16000, 24000,  32000,  40000,  48000, 56000,
                                64000, 80000, 96000, 112000, 128000, 144000, 160000};
// MPEG-2.5 stops at 64000 bit/s: the upper indices are not used.
const int32_t Mpeg25Rates[15] = {4000, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 0, 0, 0, 0, 0, 0};

}  // namespace

ErrorRecord* InitFrameControl(FrameControl* Control, int32_t Bitrate, int32_t Rate, int32_t Version,
                              int32_t BitstreamMode) {
  // Built in a local copy, so the caller's control stays unchanged when an error is returned.
  FrameControl c{};
  c.Bitrate = Bitrate;
  c.Rate = Rate;
  if (Rate <= 0) return ENCA_ERROR("invalid samplerate");
  switch (Version) {
    case 0:
      c.SamplesPerFrame = 1152;
      c.Table = Mpeg1Rates;
      c.TableSize = 15;
      // Twice what one granule at the mean rate leaves free of 3840 bits. 256000 bit/s at 44100 Hz
      // takes 3343 bits a granule, which leaves 2 * 497 = 994.
      c.MaxReservoir = int32_t(2 * (3840 - int64_t(Bitrate) * 576 / Rate));
      if (c.MaxReservoir < 0) c.MaxReservoir = 0;
      // 4088 bits are 511 bytes, the most a 9-bit main_data_begin can express; the 2040 below are
      // 255 bytes for its 8-bit form.
      if (c.MaxReservoir > 4088) c.MaxReservoir = 4088;
      break;
    case 1:
    case 2:
      c.SamplesPerFrame = 576;
      c.Table = Version == 1 ? Mpeg2Rates : Mpeg25Rates;
      c.TableSize = Version == 1 ? 15 : 9;
      c.MaxReservoir = int32_t(7680 - int64_t(Bitrate) * 576 / Rate);
      if (c.MaxReservoir < 0) c.MaxReservoir = 0;
      if (c.MaxReservoir > 2040) c.MaxReservoir = 2040;
      break;
    default: return ENCA_ERROR("unknown bitstream type");
  }
  // Rounds up to whole bytes, so 994 becomes 1000. The caps are multiples of 8 and cannot be
  // exceeded by this.
  c.MaxReservoir = (c.MaxReservoir + 7) / 8 * 8;
  // The search starts at 1, so the free-format floor never counts as an exact match.
  int32_t exact = -1;
  for (int32_t i = 1; i < c.TableSize; ++i)
    if (c.Table[i] == Bitrate) exact = i;
  const int64_t slot = c.SamplesPerFrame / 8;
  switch (BitstreamMode) {
    case 0:
      if (exact < 0) return ENCA_ERROR("non-ISO bitrate");
      c.Lower = c.Upper = exact;
      break;
    case 2:
      if (Bitrate < c.Table[0]) return ENCA_ERROR("bitrate too low");
      c.Lower = c.Upper = 0;
      break;
    case 1:
      if (exact >= 0) {
        BitstreamMode = 0;
        c.Lower = c.Upper = exact;
        break;
      }
      if (Bitrate < c.Table[1]) return ENCA_ERROR("bitrate too low");
      if (Bitrate > c.Table[c.TableSize - 1]) return ENCA_ERROR("bitrate too high");
      for (int32_t i = 1; i < c.TableSize - 1; ++i)
        if (c.Table[i] < Bitrate && Bitrate < c.Table[i + 1]) {
          c.Lower = i;
          c.Upper = i + 1;
        }
      // Bytes by which the lower index falls short of the mean frame. For 100000 bit/s at 44100 Hz
      // in MPEG-1 the mean is 326 and the lower index gives 313, so the threshold is 13.
      c.AltThreshold = int32_t(slot * Bitrate / Rate - slot * c.Table[c.Lower] / Rate);
      c.AltAcc = 0;
      break;
    default: return ENCA_ERROR("unknown bitstream mode");
  }
  c.Mode = BitstreamMode;
  int32_t padding = 0;
  PrmGetInt("padding", 0, 2, "padding mode: 0 ISO, 1 never, 2 always", nullptr, &padding);
  c.PaddingMode = padding;
  c.R = 0;
  c.H = c.MaxReservoir;
  c.Surplus = 0;
  // Starting with one frame's remainder leaves the first frame unpadded: the first step brings the
  // accumulator to exactly 0.
  c.PaddingAcc = int32_t(slot * Bitrate % Rate);
  *Control = c;
  return nullptr;
}

FrameSetup SetupNextFrame(FrameControl* c) {
  FrameSetup f{};
  const int64_t slot = c->SamplesPerFrame / 8;
  // Taken before Surplus changes, because it points back into the frames already set up.
  f.MainDataBegin = c->R / 8 + c->Surplus;
  switch (c->PaddingMode) {
    case 0:
      // Pads whenever the lost fractions add up to a byte. 128000 bit/s at 44100 Hz leaves a
      // remainder of 42300: the first frame ends at 0, and the second falls to -42300, is padded
      // and goes on with 1800.
      c->PaddingAcc -= int32_t(slot * c->Bitrate % c->Rate);
      if (c->PaddingAcc < 0) {
        c->PaddingAcc += c->Rate;
        f.Padding = 1;
      }
      break;
    case 2: f.Padding = 1; break;
    default: break;
  }
  const int32_t nominal = int32_t(slot * c->Bitrate / c->Rate) + f.Padding;
  int32_t bytes;
  if (c->Mode == 0) {
    f.BitrateIndex = c->Lower;
    bytes = int32_t(slot * c->Table[f.BitrateIndex] / c->Rate) + f.Padding;
  } else if (c->Mode == 2) {
    f.BitrateIndex = 0;
    bytes = nominal;
  } else {
    // AltAcc holds the bytes sent beyond the mean. In the 100000 bit/s case the upper index adds
    // 39 and each lower one takes off 13, so one upper and three lower frames bring it back to 0.
    f.BitrateIndex = c->AltAcc < c->AltThreshold ? c->Upper : c->Lower;
    c->AltAcc += int32_t(slot * c->Table[f.BitrateIndex] / c->Rate - slot * c->Bitrate / c->Rate);
    bytes = int32_t(slot * c->Table[f.BitrateIndex] / c->Rate) + f.Padding;
  }
  f.Bytes = bytes;
  c->Surplus += bytes - nominal;
  // Surplus bytes also count towards main_data_begin, so they reduce the headroom. A fill kept
  // within H then keeps R / 8 + Surplus within the field's range.
  c->H = c->MaxReservoir - 8 * c->Surplus;
  if (c->H < 0) c->H = 0;
  f.NominalBits = 8 * nominal;
  return f;
}
