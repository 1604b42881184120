#pragma once
// Track data sources: what a track file holds (its type, where its data begin and how
// long they are), the streams of bytes the writer and the read-ahead cache take a track's
// data from (a plain file source, and the MP3 source that decodes), the blocks of
// generated gaps, the sub-channel helpers, and the small helpers the whole library shares.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/WinTypes.h"

struct Decoder;
struct MpegFileInfo;

// Track file types.
enum TrackFileType : uint8_t {
  tfBinary = 2,    // raw blocks, or raw 16-bit stereo samples little-endian
  tfMotorola = 3,  // raw 16-bit stereo samples, big-endian
  tfWave = 4,
  tfAiff = 6,  // big-endian samples
  tfMp3 = 8,
};

// The bytes of one decoded MP3 frame and of its silence.
inline constexpr uint32_t MP3FrameBytes = 4608;

// The seven operations of a source, in their slot order (slot 0 the destructor).
class TrackDataSource {
 public:
  virtual ~TrackDataSource() = default;
  // 1 when all Count bytes were delivered, else 0.
  virtual int32_t Read(void* Buffer, uint32_t Count) = 0;
  virtual int32_t Close() = 0;
  virtual bool SeekAbsolute(int64_t Offset) = 0;
  virtual bool SeekRelative(int64_t Offset) = 0;
  virtual bool SeekFromEnd(int64_t Offset) = 0;
  // The file's size in bytes (low 32 bits).
  virtual uint32_t Size() = 0;
};

class FileTrackSource : public TrackDataSource {
 public:
  // Opens the file for shared sequential reading (-108) and moves to the data offset
  // (-112); raises on failure.
  FileTrackSource(const std::string& Path, uint32_t DataOffset);
  ~FileTrackSource() override;
  int32_t Read(void* Buffer, uint32_t Count) override;
  int32_t Close() override;
  bool SeekAbsolute(int64_t Offset) override;
  bool SeekRelative(int64_t Offset) override;
  bool SeekFromEnd(int64_t Offset) override;
  uint32_t Size() override;

 protected:
  HANDLE FFile = nullptr;
  std::string FPath;
};

// Decodes an MP3 file frame by frame through the library's decoder: a streaming memory
// input fed at most 4096 bytes at a time. A frame the codec abandons becomes 4608 bytes
// of silence. It cannot seek.
class MP3TrackSource : public FileTrackSource {
 public:
  // Raises -108 (the file), -102 (the decoder).
  explicit MP3TrackSource(const std::string& Path);
  ~MP3TrackSource() override;
  int32_t Read(void* Buffer, uint32_t Count) override;
  int32_t Close() override;
  // A decoded MP3 cannot seek: it is always read from its beginning.
  bool SeekAbsolute(int64_t) override { return false; }
  bool SeekRelative(int64_t) override { return false; }
  bool SeekFromEnd(int64_t) override { return false; }

  uint32_t FramesDelivered() const { return FFrames; }
  uint32_t FramesSilenced() const { return FSilenced; }

 private:
  void Release();

  Decoder* FDecoder = nullptr;
  bool FInputOpen = false;
  std::vector<uint8_t> FInput;
  std::vector<uint8_t> FFrame;
  uint32_t FWaiting = 0;  // decoded bytes at the end of the frame buffer not yet handed over
  uint64_t FUnread = 0;   // file bytes not yet given to the decoder
  uint32_t FFrames = 0, FSilenced = 0;
};

// What a track file holds: 1 with the data offset and length (bytes), or a probe code:
// -110 the file does not open (or is no file), -117 WAVE, -118 AIFF, -119 MP3, -155 a
// BINARY or MOTOROLA file of 4 GiB or more.
int32_t ProbeTrackFile(const std::string& Path, uint8_t FileType, uint32_t& DataOffset, uint32_t& DataLength);
// The same for bytes in memory (WAVE and AIFF; FileSize the whole file's size).
int32_t ProbeWave(const uint8_t* Head, size_t HeadBytes, uint64_t FileSize, uint32_t& DataOffset, uint32_t& DataLength);
int32_t ProbeAiff(const uint8_t* Head, size_t HeadBytes, uint64_t FileSize, uint32_t& DataOffset, uint32_t& DataLength);
// 1 when the MPEG file scanner could scan the file (a change of sample rate stops it),
// with its information; else 0.
int32_t ProbeMP3File(const std::string& Path, MpegFileInfo& Info);

// The source of a track file: the MP3 source for type 8, else a file source. Raises the
// creation errors.
std::unique_ptr<TrackDataSource> CreateTrackSource(const std::string& Path, uint8_t FileType, uint32_t DataOffset,
                                                   uint32_t DataLength);

// The type of a name's extension: none gives Default; ".WAV" 4, ".AIF" 6, ".BIN" and
// ".CDG" 2, ".MOT" 3, ".MP3" 8; any other 0 when Strict, else 2.
uint8_t AudioTypeFromExtension(const std::string& Name, uint8_t Default, bool Strict);

// Headers that make raw CD audio (44100 Hz, 16-bit stereo) a WAVE (44 bytes) or AIFF
// (54 bytes) file.
void MakeWaveHeader(uint8_t Header[44], uint32_t DataLength);
void MakeAiffHeader(uint8_t Header[54], uint32_t DataLength);

// A generated pregap or postgap block: zeros for audio and 2048-byte blocks, else the
// sector model's empty mode-1 (Mode 1) or mode-2 form-2 sector at the address, as 2336 (data
// after the header), 2340 (header and data) or 2352 bytes (scrambled when asked). Other
// sizes raise -102. Block holds BlockSize bytes.
void MakeGapBlock(uint8_t* Block, uint8_t Mode, uint32_t BlockSize, int32_t Address, bool Scramble);
// Count such blocks from Address to a file: 1, or -113 when it cannot be written.
int32_t WriteGapBlocks(HANDLE File, uint8_t Mode, uint32_t BlockSize, int32_t Address, uint32_t Count);

// Q sub-channel bytes 1-5 and 7-9 of each 2368-byte block from binary to BCD.
void QToBCD(uint8_t* Blocks, uint32_t Count);
// A 12-byte Q field and the P flag (bit 7 of byte 15 of Q16) spread over 96 sub-channel
// bytes: bit 7 P, bit 6 Q, most significant first.
void PQToSubcode96(const uint8_t Q16[16], uint8_t Out[96]);

// ---------------------------------------------------------------------------------
// Helpers the whole library shares (with BinToBCD and BCDToBin of frame/MsgVec.h, the
// bit reversals of devices/CDSector.h and the lower-case test of frame/FileHelpers.h).

inline uint32_t DivRoundUp(uint64_t A, uint32_t B) { return uint32_t((A + B - 1) / B); }
// Blocks of Unit bytes that a 64-bit size fills.
uint32_t BlocksOf64(uint32_t Low, uint32_t High, uint32_t Unit);
// A path with Extension (".xxx") when it has none, or always when Force is set.
std::string DefaultExtension(const std::string& Path, const std::string& Extension, bool Force);
// The path as it opens: as given, else with its case resolved (as given when neither opens).
std::string OpenablePath(const std::string& Path);
// Reverses the byte order of every 16-bit (32-bit) word of a buffer.
void SwapBytes16(void* Buffer, size_t Bytes);
void SwapBytes32(void* Buffer, size_t Bytes);

// A text in UCS-2: code points above U+FFFF become "_".
std::u16string ToUcs2(std::string_view Utf8);
// UCS-2 big-endian bytes (Count characters, up to the first zero) as UTF-8.
std::string FromUcs2BE(const uint8_t* Bytes, size_t Count);
// A fixed-width field of Bytes bytes filled with the pad character and then the text in
// UCS-2 big-endian, cut to whole characters.
void ToWideField(uint8_t* Field, size_t Bytes, std::string_view Utf8, char16_t Pad);

// A text of a fixed-width field: up to its first zero byte or the field's end.
std::string FieldText(const char* Field, size_t Width);
// At most Width bytes of a text, the rest of the field filled with Pad.
void CopyPadded(uint8_t* Field, size_t Width, std::string_view Text, uint8_t Pad);
// The text without its leading and trailing characters of codes up to 32.
std::string TrimBlanks(std::string_view Text);
// The index of a text in a list ended by an empty text, or -1.
int FindInTextList(const char* const* List, std::string_view Text, bool IgnoreCase);
// The sum of the 16-bit little-endian words (El Torito checksum) and of the 32-bit ones.
uint16_t WordSum16(const uint8_t* Buffer, size_t Bytes);
uint32_t WordSum32(const uint8_t* Buffer, size_t Bytes);
// An integer from First to Last.
int32_t RandomInRange(int32_t First, int32_t Last);
// Bytes as "%02Xh ", and the 276 ECC bytes of a sector in rows of 24.
void DumpBytes(FILE* Out, const uint8_t* Bytes, size_t Count);
void DumpEcc(FILE* Out, const uint8_t Sector[2352]);
