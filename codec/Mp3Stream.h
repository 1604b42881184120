#pragma once
// The decoder's input: the byte ring with its bit reader, the frame header parser and
// the frame synchronisation state machine.
#include <cstdint>

#include "Mp3Status.h"

// One parsed layer III frame header.
struct mp3_FrameHeader {
  uint32_t Raw = 0;
  uint32_t VersionBit20 = 0, VersionBit19 = 0;
  uint32_t Layer = 0;       // 4 - the 2-bit field
  uint32_t Protection = 0;  // 1 when a CRC follows
  uint32_t BitrateIndex = 0, SampleRateIndex = 0, Padding = 0, Private = 0;
  uint32_t Mode = 0, ModeExtension = 0, Copyright = 0, Original = 0, Emphasis = 0;
  // Derived.
  uint32_t Version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint32_t Channels = 0, SampleRate = 0, BitRate = 0, SamplesPerFrame = 0;
  uint32_t FrameBits = 0;   // padding included
  float FrameDuration = 0;  // milliseconds
  bool Valid = false;

  // Parses 32 bits; an invalid word clears the record and returns false.
  bool Parse(uint32_t Word);
};

// Bits a header may differ in from its successor: bitrate, protection, padding, private,
// mode, mode extension, copyright, original and emphasis.
constexpr uint32_t MP3_SYNC_FREE_MASK = 0x0001F3FFu;

// A source the ring pulls from by itself (not reachable through the exports).
class mp3_IReader {
 public:
  virtual ~mp3_IReader() = default;
  virtual void Read(void* Dest, int32_t Max, int32_t* Done) = 0;
  virtual bool AtEnd() = 0;
};

class mp3_InputStream {
 public:
  mp3_InputStream() = default;
  ~mp3_InputStream();
  mp3_InputStream(const mp3_InputStream&) = delete;
  mp3_InputStream& operator=(const mp3_InputStream&) = delete;

  // Size is rounded up to a power of two, at most 65536 bytes. Memory null: the ring
  // allocates its own; otherwise the caller's memory (at least the rounded size) is used.
  bool Init(uint32_t Size, uint8_t* Memory);
  void Reset();

  int32_t Feed(const uint8_t* Data, int32_t Length);
  uint32_t FreeSpace() const { return (FSizeBits - FBitsHeld) / 8; }
  uint32_t Buffered() const { return FBitsHeld / 8; }
  uint32_t Size() const { return FSize; }
  uint32_t BitsHeld() const { return FBitsHeld; }
  void SetEndOfInput() { FEndOfInput = true; }
  bool EndOfInput() const { return FEndOfInput; }
  void SetReader(mp3_IReader* Reader) { FReader = Reader; }

  // Bit access at the read position, most significant bit first.
  uint32_t Peek32() const;
  uint32_t ReadBits(uint32_t Count);  // Count 1..32
  void Skip(uint32_t Bits);
  void Rewind(uint32_t Bits);
  // Copies whole bytes from the read position (which may stand inside a byte) and advances.
  void ReadBytes(uint8_t* Dest, uint32_t Count);

  // One synchronisation step: leaves the read position at the header of a whole frame
  // (MP3S_OK) or reports why there is none.
  Mp3Status NextFrame();
  const mp3_FrameHeader& Header() const { return FHeader; }
  Mp3Status SyncStatus() const { return FStatus; }

 private:
  Mp3Status Search();
  Mp3Status CheckNext();
  void Refill();

  uint8_t* FMem = nullptr;
  uint32_t FSize = 0, FSizeBits = 0, FBitsHeld = 0, FWrite = 0, FReadPos = 0, FRewind = 0;
  bool FEndOfInput = false, FOwns = false;
  mp3_IReader* FReader = nullptr;

  mp3_FrameHeader FHeader;
  Mp3Status FStatus = MP3S_W_SYNC_SEARCHED;
  uint32_t FSyncPattern = 0, FVerify = 0, FFailed = 0;
};
