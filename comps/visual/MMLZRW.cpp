/*
 * Packs a byte block and unpacks it again. A block's first byte tells whether a plain copy or a
 * stream of items follows: single bytes, two-byte back references and four-byte runs, up to
 * sixteen behind each control word. The packer finds references through a hash table of earlier
 * positions and falls back to the plain copy when the stream outgrows the input.
 */
#include "MMLZRW.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "rtl/SysUtils.h"

namespace {

[[noreturn]] void LZRWError() { throw EInvalidPointer("LZRW Error!"); }

constexpr uint8_t FlagStored = 128;
constexpr uint8_t FlagCompressed = 64;

}  // namespace

bool LZRWFindMatch(const uint8_t* Source, int32_t Pos, int32_t Length, uint16_t* Table, int32_t& MatchPos,
                   int32_t& MatchLength) {
  // Bytes past the input enter the hash as 0; no match can start there anyway.
  auto At = [&](int32_t I) -> uint32_t { return I < Length ? Source[I] : 0; };
  uint32_t V = ((((At(Pos) << 4) ^ At(Pos + 1)) << 4) ^ At(Pos + 2));
  uint32_t H = ((V * 40543u) >> 4) & 4095;
  uint16_t Entry = Table[H];
  // The slot passes to Pos whether or not a match follows; a hit may be a mere collision, hence
  // the byte comparison below.
  Table[H] = uint16_t(Pos);
  MatchLength = 0;
  if (Entry == 0xFFFF) return false;
  // Positions from 32768 on read back negative and lie too far behind.
  int32_t Q = int16_t(Entry);
  if (Pos - Q >= 4096) return false;
  int32_t M = 0;
  while (M < 18 && Pos + M < Length && Source[Pos + M] == Source[Q + M]) ++M;
  if (M < 3) return false;
  MatchPos = Q;
  MatchLength = M;
  return true;
}

uint16_t LZRWCompress(const uint8_t* Source, uint8_t* Dest, uint16_t Length) {
  if (Length > LZRWChunkSize) LZRWError();
  std::unique_ptr<uint16_t[]> Table(new (std::nothrow) uint16_t[4096]);
  if (!Table) LZRWError();
  std::fill(Table.get(), Table.get() + 4096, uint16_t(0xFFFF));
  const int32_t N = Length;
  Dest[0] = FlagCompressed;
  int32_t P = 0, O = 3, C = 1, K = 0;
  uint16_t W = 0;
  auto StoreControl = [&] {
    Dest[C] = uint8_t(W >> 8);
    Dest[C + 1] = uint8_t(W);
  };
  // The size is tested only between items, so Dest can be written a few bytes past Length before
  // the fallback.
  while (P < N && O <= N) {
    if (K > 15) {
      StoreControl();
      C = O;
      O += 2;
      K = 0;
    }
    int32_t R = 1;
    while (R < 4095 && P + R < N && Source[P + R] == Source[P]) ++R;
    int32_t Q = 0, M = 0;
    if (R >= 16) {
      // A run reads back as distance 0, since the cap of 4095 keeps the second byte below 16. A
      // run of 300 stores 284 as 1 and 28.
      Dest[O] = 0;
      Dest[O + 1] = uint8_t((R - 16) >> 8);
      Dest[O + 2] = uint8_t((R - 16) & 255);
      Dest[O + 3] = Source[P];
      O += 4;
      P += R;
      W = uint16_t(2 * W + 1);
    } else if (LZRWFindMatch(Source, P, N, Table.get(), Q, M)) {
      // Twelve bits of distance and four of length less 3, hence the limits 4095 and 18: distance
      // 5, length 6 give 83, stored as 0 and 83.
      int32_t Code = (P - Q) * 16 + (M - 3);
      Dest[O] = uint8_t(Code >> 8);
      Dest[O + 1] = uint8_t(Code & 255);
      O += 2;
      P += M;
      W = uint16_t(2 * W + 1);
    } else {
      Dest[O] = Source[P];
      O += 1;
      P += 1;
      W = uint16_t(2 * W);
    }
    ++K;
  }
  // Moves the first item's bit to the top, where unpacking starts: byte, byte, reference give 1,
  // shifted by 13 to 0x2000.
  W = uint16_t(W << (16 - K));
  StoreControl();
  if (O > N) {
    Dest[0] = FlagStored;
    if (N) std::memcpy(Dest + 1, Source, size_t(N));
    return uint16_t(N + 1);
  }
  return uint16_t(O);
}

uint16_t LZRWDecompress(const uint8_t* Source, uint8_t* Dest, uint16_t Length) {
  const int32_t L = Length;
  if (L < 1 || L > LZRWMaxBlock) return LZRWCorrupt;
  if (Source[0] == FlagStored) {
    std::memcpy(Dest, Source + 1, size_t(L - 1));
    return uint16_t(L - 1);
  }
  if (L < 3) return LZRWCorrupt;
  uint32_t W = (uint32_t(Source[1]) << 8) | Source[2];
  int32_t Bits = 16, I = 3, O = 0;
  while (I < L) {
    if (Bits == 0) {
      if (I + 2 > L) return LZRWCorrupt;
      W = (uint32_t(Source[I]) << 8) | Source[I + 1];
      Bits = 16;
      I += 2;
      // A control word that ends the block announces nothing.
      if (I >= L) break;
    }
    if (!(W & 0x8000)) {
      if (O >= LZRWChunkSize) return LZRWCorrupt;
      Dest[O++] = Source[I++];
    } else {
      if (I + 2 > L) return LZRWCorrupt;
      int32_t Offset = Source[I] * 16 + (Source[I + 1] >> 4);
      if (Offset == 0) {
        if (I + 4 > L) return LZRWCorrupt;
        int32_t Count = Source[I + 1] * 256 + Source[I + 2] + 16;
        if (Count > LZRWChunkSize - O) return LZRWCorrupt;
        std::memset(Dest + O, Source[I + 3], size_t(Count));
        O += Count;
        I += 4;
      } else {
        int32_t Count = (Source[I + 1] & 15) + 3;
        // A reference must start within the output already produced, and its copy must end within
        // the chunk size.
        if (Offset > O || Count > LZRWChunkSize - O) return LZRWCorrupt;
        // One byte at a time: a reference may overlap what it produces.
        for (int32_t K = 0; K < Count; ++K, ++O) Dest[O] = Dest[O - Offset];
        I += 2;
      }
    }
    W = (W << 1) & 0xFFFF;
    --Bits;
  }
  return uint16_t(O);
}
