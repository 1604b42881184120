#pragma once
// The input side of the program's own MPEG audio decoder: the source of a stream (a
// file, a resource of type "MPA" or a global memory block), its leading tags, the frame
// header search and acceptance, frame bodies and the bit reader over them, the table of
// frame lengths for exact seeking, the PCM buffer the synthesis fills, and the CRC-16
// register. Used from one thread at a time (the decoder handle's lock).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "win/Files.h"

// Files are read through a memory mapping while on (the default), else with ordinary
// file reads. A mapped file that another program shortens faults the reader on its next
// access, so a program that reads titles others may rewrite turns it off at start.
extern bool MpegUseMemoryMapping;

namespace MpegDec {

enum TMpegVersion : uint8_t { v2LSF = 0, v1 = 1 };
enum TSampleMode : uint8_t { smStereo = 0, smJointStereo = 1, smDualChannel = 2, smSingleChannel = 3 };

// The decode hook: sees the stream's bytes before they are decoded and may change them.
// Without hook mode it gets each block read (Carried: bytes kept from the block before,
// in front of Bytes); in hook mode one frame body at a time (Carried 0).
using TMpegHookProc = void (*)(void* Stream, uint8_t* Bytes, int32_t Carried, int32_t Count, void* Data);

class TCrc16 {
 public:
  TCrc16() = default;
  // Feeds the Count low bits of Value, most significant first.
  void AddBits(uint32_t Value, uint32_t Count);
  uint16_t Checksum() const { return FRegister; }

 private:
  uint16_t FRegister = 0xFFFF;
};

class THeader;

class TBitStream {
 public:
  static constexpr int32_t FrameBufferSize = 1733;
  static constexpr int32_t HookBufferSize = 16384;

  // Opens the source; raises Exception with the source's text when it cannot.
  TBitStream(const std::string& Name, bool HookMode, void* HookData, TMpegHookProc HookProc, bool ExactPosition,
             int32_t TrailingHeader, int64_t Size, int64_t Offset);
  // The same with the hook mode on, writing every frame body read (after the hook saw
  // it) into a copy of the source for CopyFolder (or for the source itself when empty),
  // which FinishCopy puts in place; until then the target stays as it was.
  static TBitStream* CreateCopy(const std::string& Name, void* HookData, TMpegHookProc HookProc, bool ExactPosition,
                                int32_t TrailingHeader, int64_t Size, int64_t Offset, const std::string& CopyFolder);
  ~TBitStream();
  // Puts a finished copy in place; false when it had a failed write or cannot be put.
  bool FinishCopy();
  TBitStream(const TBitStream&) = delete;
  TBitStream& operator=(const TBitStream&) = delete;

  bool ReadBytes(void* Dest, int32_t Count, int32_t& Read);
  // Origin 0 begin, 1 current, 2 end; the new position or -1.
  int64_t Seek(int64_t Position, int Origin);
  int64_t Position() const { return FPos; }
  // Finds the next header word that the header accepts (at most 1024 candidates before
  // synchronisation, 50 after); False when there is none. The first header, and one
  // found away from where the last frame ended, count only with the next frame's header
  // behind them.
  bool SyncHeader(uint32_t& Word, bool Synchronised, const THeader& Header);
  // Reads Length bytes into the frame buffer; refused for 1733 bytes or more.
  bool ReadFrameBody(int32_t Length);
  // The next N (at most 32) bits of the frame body, most significant first; bits past
  // the body read as zeros.
  uint32_t GetBits(uint32_t N) {
    if (N == 0 || FBitPos >= FBitLimit) return 0;
    uint64_t w;
    std::memcpy(&w, FFrame + (FBitPos >> 3), 8);  // the buffer's 8 spare bytes cover this
    w = __builtin_bswap64(w);
    const uint32_t v = uint32_t((w << (FBitPos & 7)) >> (64 - N));
    FBitPos += N;
    return v;
  }
  // The same for up to 56 bits.
  uint64_t GetBitsWide(uint32_t N) {
    if (N == 0 || FBitPos >= FBitLimit) return 0;
    uint64_t w;
    std::memcpy(&w, FFrame + (FBitPos >> 3), 8);
    w = __builtin_bswap64(w);
    const uint64_t v = (w << (FBitPos & 7)) >> (64 - N);
    FBitPos += N;
    return v;
  }
  uint32_t BitPosition() const { return FBitPos; }
  const uint8_t* FrameData() const { return FFrame; }
  int32_t BodyLength() const { return FBodyLength; }
  int64_t Size() const { return FSize; }
  int64_t DataStart() const { return FDataStart; }
  int64_t LeadingSkip() const { return FLeadingSkip; }
  int32_t TrailingHeader() const { return FTrailingHeader; }
  int32_t Alignment() const { return FAlignment; }
  bool IsMemory() const { return FMemory; }
  bool RiffSeen() const { return FRiffSeen; }
  bool HookMode() const { return FHookMode; }
  bool HasHook() const { return FHookProc != nullptr; }

  int32_t FrameIndex = -1;
  int32_t HighestIndex = -1;
  bool ExactPosition = false;
  uint32_t SyncPattern = 0;
  bool SingleChannel = false;

 private:
  void OpenFile(const std::string& Name, int64_t Size, int64_t Offset);
  void SkipTags();
  // Raw bytes at a stream position (relative to the stream start); the count read.
  int32_t ReadAt(int64_t Position, uint8_t* Dest, int32_t Count);
  int32_t ReadHooked(int64_t Position, uint8_t* Dest, int32_t Count);
  bool FindRiffData(int64_t RiffStart);
  bool HasSuccessor(uint32_t Word);

  HANDLE FFile = INVALID_HANDLE_VALUE;
  HANDLE FMapping = nullptr;
  const uint8_t* FBase = nullptr;  // mapped file, resource or memory block
  const uint8_t* FView = nullptr;  // the mapped view, to unmap
  int64_t FLeadingSkip = 0;
  int32_t FTrailingHeader = 0;
  int64_t FStartOffset = 0;
  int64_t FDataStart = 0;
  int64_t FSize = 0;
  bool FMemory = false, FResource = false;
  int64_t FPos = 0;  // the read position, relative to the start offset
  int32_t FBodyLength = 0;
  uint32_t FBitPos = 0, FBitLimit = 0;
  int64_t FRiffDataStart = -1;  // the "data" chunk of a RIFF container; -2: none found

  TMpegHookProc FHookProc = nullptr;
  void* FHookData = nullptr;
  bool FHookMode = false;
  int32_t FAlignment = 1;
  std::vector<uint8_t> FHookBuffer;
  int64_t FHookPos = -1;  // the stream position of the hook buffer's first byte
  int32_t FHookFill = 0;
  bool FRiffSeen = false;
  HANDLE FCopy = INVALID_HANDLE_VALUE;
  std::unique_ptr<TFileReplacement> FCopyFile;
  bool FCopyFailed = false;

  uint8_t FFrame[FrameBufferSize + 8] = {};
};

class THeader {
 public:
  THeader() = default;
  ~THeader();
  THeader(const THeader&) = delete;
  THeader& operator=(const THeader&) = delete;

  // Reads the next header and its body. Out null: the body stays in the stream's frame
  // buffer and the checksum is handled; else Out gets the 4 header bytes and the body
  // as read (at least 4 + 1732 bytes of room).
  bool ReadHeader(TBitStream& Stream, TCrc16** Crc, uint8_t* Out = nullptr);
  bool SeekToFrame(TBitStream& Stream, int32_t Frame);
  int32_t FrameCount(const TBitStream& Stream) const;
  int32_t FrameCountPadded(const TBitStream& Stream) const;
  double MsPerFrame() const;
  double TotalMs(const TBitStream& Stream) const { return FrameCount(Stream) * MsPerFrame(); }
  std::string BitRateText() const;
  int32_t BitRateKbps() const;
  void SetFrameTable(const int32_t* Table, int32_t Bytes);
  const std::vector<int32_t>& FrameTable() const { return FTable; }
  // Entries of the frame table that hold a length.
  int32_t FrameTableCount() const;

  int32_t BodyLength = 0;
  int32_t FirstBodyLength = 0;
  TMpegVersion Version = v1;
  int32_t Layer = 0;
  int32_t ProtectionBit = 1;
  int32_t BitRateIndex = 0;
  int32_t Padding = 0;
  TSampleMode Mode = smStereo;
  int32_t SampleRateIndex = 0;
  int32_t ModeExtension = 0;
  int32_t Subbands = 0;
  int32_t IntensityBound = 0;
  int32_t Copyright = 0, Original = 0;
  int32_t MainDataSlots = 0;
  uint16_t Checksum = 0;
  TCrc16* Crc = nullptr;
  bool Vbr = false;
  bool Synchronised = false;
  bool FirstPadding = false;

  int32_t SampleRate() const;
  int32_t BitRate() const;  // bit/s
  int32_t FrameLength() const { return BodyLength + 4; }
  // The allocation table of a layer II frame (index into MpegTables::L2AllocTables).
  uint32_t AllocTable = 0;

 private:
  friend class TBitStream;
  bool Accept(uint32_t Word, bool First) const;
  void TakeFields(uint32_t Word);
  void StoreLength(int32_t Index, int32_t Length, const TBitStream& Stream);
  bool SeekFixed(TBitStream& Stream, int32_t Frame, int32_t FrameBytes);

  std::vector<int32_t> FTable;
};

// Decoded 16-bit PCM of one or two channels, interleaved, until the reader takes it.
class TBuffer {
 public:
  static constexpr int32_t Capacity = 9216;
  explicit TBuffer(int32_t Channels);
  void Append(int32_t Channel, int32_t Sample) {
    int32_t& at = FOffset[Channel & 1];
    if (at >= Capacity) return;  // a full buffer drops what does not fit
    const int32_t v = Sample < -32768 ? -32768 : Sample > 32767 ? 32767 : Sample;
    FData[at >> 1] = int16_t(v);
    at += 2 * FChannels;
  }
  // N samples of one channel, already truncated and limited to 16 bits.
  void AppendBlock(int32_t Channel, const int32_t* Values, int32_t N) {
    int32_t& at = FOffset[Channel & 1];
    const int32_t room = (Capacity - at + 2 * FChannels - 1) / (2 * FChannels);
    if (N > room) N = room > 0 ? room : 0;
    if (FChannels == 1) {
      int16_t* out = FData + (at >> 1);
      for (int32_t i = 0; i < N; ++i) out[i] = int16_t(Values[i]);
    } else {
      // A stereo frame is one 32-bit word: channel 0 its low half, channel 1 its high half.
      typedef uint32_t TWord __attribute__((may_alias));
      TWord* out = reinterpret_cast<TWord*>(FData) + (at >> 2);
      if (Channel & 1)
        for (int32_t i = 0; i < N; ++i) out[i] = (out[i] & 0xFFFFu) | uint32_t(Values[i]) << 16;
      else
        for (int32_t i = 0; i < N; ++i) out[i] = (out[i] & 0xFFFF0000u) | (uint32_t(Values[i]) & 0xFFFFu);
    }
    at += 2 * FChannels * N;
  }
  int32_t Read(void* Dest, int32_t Count);
  // Room for interleaved samples that another decoder writes in one piece, and the
  // bytes it wrote (every channel advances by them).
  uint8_t* WritePointer(int32_t& Free) {
    Free = Capacity - Written();
    return reinterpret_cast<uint8_t*>(FData) + Written();
  }
  void Commit(int32_t Bytes) {
    const int32_t w = Written(), n = std::clamp(Bytes, 0, Capacity - w);
    FOffset[0] = w + n;
    FOffset[1] = w + n + 2;
  }
  void Clear();
  int32_t FreeSpace() const { return Capacity - Written(); }
  int32_t Written() const;
  int32_t Channels() const { return FChannels; }

 private:
  alignas(32) int16_t FData[Capacity / 2] = {};
  int32_t FOffset[2] = {0, 2};
  int32_t FChannels = 1;
  int32_t FRead = 0;
};

}  // namespace MpegDec
