#pragma once
// The block coder of compressed bitmap lists: a small LZ77 coder with one hash probe per
// position, back-references of 3 to 18 bytes up to 4095 bytes back, run items for 16 or
// more equal bytes, literal/copy flags in 16-bit control words, and a stored form for
// blocks that do not shrink.
//
// Block: byte 0 is 128 (stored: the bytes follow unchanged) or 64 (compressed: a control
// word, high byte first, then up to 16 items, then the next control word ...). A control
// word's bits, from the top, tell literal (0) from copy (1) items. Literal: one byte.
// Back-reference: b0 b1, offset b0 * 16 + (b1 >> 4), length (b1 & 15) + 3. Run: 0 b1 b2 v
// (the offset field 0), b1 * 256 + b2 + 16 bytes v.
#include <cstdint>

// The most a block decodes to: the writer cuts images into chunks of this size.
inline constexpr int32_t LZRWChunkSize = 32781;
// The longest block a reader accepts: a stored full chunk.
inline constexpr int32_t LZRWMaxBlock = LZRWChunkSize + 1;
// What a coder's destination must hold: the stored form and the overshoot of its item
// loop (one control word and one run item past the input's length).
inline constexpr int32_t LZRWBufferSize = LZRWChunkSize + 8;
// LZRWDecompress's answer for a block that reads or writes outside its bounds.
inline constexpr uint16_t LZRWCorrupt = 0xFFFF;

// Codes Length (0 .. LZRWChunkSize) bytes of Source into Dest (LZRWBufferSize bytes);
// returns the block's length. Raises EInvalidPointer "LZRW Error!" when the hash table
// cannot be had or Length is out of range.
uint16_t LZRWCompress(const uint8_t* Source, uint8_t* Dest, uint16_t Length);
// Decodes a block of Length bytes into Dest (LZRWChunkSize bytes); returns the number of
// bytes decoded. Any flag but 128 means compressed. A block that would read beyond
// itself, refer before the output's start or decode to more than LZRWChunkSize bytes
// gives LZRWCorrupt, and nothing outside the two buffers is touched.
uint16_t LZRWDecompress(const uint8_t* Source, uint8_t* Dest, uint16_t Length);
// The hash probe at Pos (Table: 4096 positions, 0xFFFF for none; updated with Pos):
// true with the match's position and length when the earlier position found there
// repeats at least 3 bytes of the input at Pos.
bool LZRWFindMatch(const uint8_t* Source, int32_t Pos, int32_t Length, uint16_t* Table, int32_t& MatchPos,
                   int32_t& MatchLength);
