#pragma once
// Layer III of the program's own MPEG decoder (used when the codec library is not
// bound): the main-data bit reservoir, Huffman decoding, requantisation, stereo
// processing, reordering, alias reduction, the hybrid filterbank and the synthesis.
#include <cstdint>
#include <cstring>

#include "MMMpegLayer12.h"

namespace MpegDec {

// The main-data reservoir: a ring of 4096 bytes read bit by bit.
class TBitReserve {
 public:
  static constexpr uint32_t Size = 4096;
  TBitReserve() = default;
  uint32_t GetBits(uint32_t N) {
    if (N == 0) return 0;
    const uint32_t v = Peek32() >> (32 - N);
    Skip(N);
    return v;
  }
  void PutByte(uint32_t Value) {
    FBuf[FWrite] = uint8_t(Value);
    if (FWrite < 8) FBuf[Size + FWrite] = uint8_t(Value);  // the mirror that lets reads run over the wrap
    FWrite = (FWrite + 1) & (Size - 1);
    ++FAppended;
  }
  void RewindBits(uint32_t N) {
    FRead = (FRead - N) & (Size * 8 - 1);
    FTotal -= N;
  }
  void RewindBytes(uint32_t N) { RewindBits(N * 8); }
  // The bit source of the Huffman decoding step.
  uint32_t Peek32() const {
    uint64_t w;
    std::memcpy(&w, FBuf + (FRead >> 3), 8);
    return uint32_t((__builtin_bswap64(w) << (FRead & 7)) >> 32);
  }
  // The next 64 bits, of which at least 57 are the stream's.
  uint64_t Peek64() const {
    uint64_t w;
    std::memcpy(&w, FBuf + (FRead >> 3), 8);
    return __builtin_bswap64(w) << (FRead & 7);
  }
  void Skip(uint32_t N) {
    FRead = (FRead + N) & (Size * 8 - 1);
    FTotal += N;
  }
  const uint8_t* Data() const { return FBuf; }
  uint32_t BitPosition() const { return FRead; }
  // Bits read so far, and bytes appended so far (both counted since creation).
  uint64_t TotalBits() const { return FTotal; }
  uint64_t Appended() const { return FAppended; }
  // Puts the read position on a byte appended earlier (counted as Appended() counts).
  void SetReadByte(uint64_t Byte) {
    FRead = uint32_t(Byte % Size) * 8;
    FTotal = Byte * 8;
  }

 private:
  uint8_t FBuf[Size + 8] = {};
  uint32_t FWrite = 0;
  uint32_t FRead = 0;  // bit position in the ring
  uint64_t FTotal = 0, FAppended = 0;
};

// One Huffman code of table 0..31 (x, y) or of the quadruple tables 32 and 33 (v, w, x,
// y), with linbits and signs; tables without codes give 0, 0 and read nothing.
void HuffmanDecode(int32_t Table, int32_t& x, int32_t& y, int32_t& v, int32_t& w, TBitReserve& Reserve);

class TLayer3Decoder {
 public:
  TLayer3Decoder(TBitStream& Stream, TChannelMode ChannelMode, TBuffer& Buffer, TSynthesisFilter* Filter1,
                 TSynthesisFilter* Filter0, THeader& Header);
  ~TLayer3Decoder();
  TLayer3Decoder(const TLayer3Decoder&) = delete;
  TLayer3Decoder& operator=(const TLayer3Decoder&) = delete;

  // Decodes the frame whose header and body the stream holds: 1152 (MPEG-1) or 576
  // samples per output channel, or nothing while the reservoir lacks this frame's main data.
  void DecodeFrame();
  // After a seek: empty reservoir and overlap, filters reset.
  void Reset();

 private:
  struct TGranule {
    uint32_t Part23Length, BigValues, GlobalGain, ScalefacCompress;
    uint32_t WindowSwitching, BlockType, Mixed;
    uint32_t TableSelect[3], SubblockGain[3];
    uint32_t Region0Count, Region1Count;
    uint32_t Preflag, ScalefacScale, Count1Table;
  };
  struct TSideInfo {
    uint32_t MainDataBegin, PrivateBits;
    uint32_t Scfsi[2][4];
    TGranule Gr[2][2];
  };

  // The granules from the first invalid one on are silent.
  uint32_t ReadSideInfo();
  void ReadScaleFactors(uint32_t Gr, uint32_t Ch);
  bool DecodeHuffman(uint32_t Gr, uint32_t Ch, uint64_t Part2Start);
  void Dequantize(uint32_t Gr, uint32_t Ch);
  void Stereo(uint32_t Gr);
  void Reorder(uint32_t Ch, const TGranule& G);
  void Antialias(uint32_t Ch, const TGranule& G);
  void Hybrid(uint32_t Ch, const TGranule& G);

  TBitStream& FStream;
  THeader& FHeader;
  TBuffer& FBuffer;
  TSynthesisFilter* FFilter[2];
  TChannelMode FChoice;
  uint32_t FGranules = 2, FSfIndex = 0, FChannels = 2, FFirstChannel = 0, FLastChannel = 1;
  TSideInfo FSi = {};
  int32_t FScaleL[2][23] = {};
  int32_t FScaleS[2][13][3] = {};
  int32_t FIllegalL[23] = {};  // channel 1's "no intensity" position per band (MPEG-2)
  int32_t FIllegalS[13] = {};
  uint32_t FIntensityScale = 0;
  int32_t FIs[576];               // Huffman output of the channel being decoded
  alignas(32) float FXr[2][576];  // dequantised, then stereo-processed spectra
  uint32_t FNonZero[2] = {};
  alignas(32) float FOverlap[2][32][18] = {};
  TBitReserve* FReserve;
  const struct TLayer3Static* FSt;
};

}  // namespace MpegDec
