/*
 * Finds out where the audio or data of a track file lies, streams it as bytes, and makes the
 * headers, gap blocks and sub-channel forms that go with it. A probe checks the file's format and
 * yields the offset and length of its data; a source built from the same path and offset then
 * delivers the bytes in sequence. WAVE and AIFF share one chunk walk that reads from a handle or
 * from memory, while MP3 is measured by a scan and decoded frame by frame as it is read. Probes
 * answer with negative codes, whereas the sources' constructors throw. The rest are stateless
 * helpers for paths, byte order, text fields and checksums, except for one random generator kept
 * between calls.
 */
#include "layout/TrackSource.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "decoder/Decoder.h"
#include "decoder/MemoryInput.h"
#include "decoder/MpegCodec.h"
#include "decoder/MpegScanner.h"
#include "devices/CDSector.h"
#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"
#include "rtl/BigEndian.h"
#include "rtl/LittleEndian.h"
#include "rtl/Text.h"
#include "win/Paths.h"

namespace {

// Data lengths are handed out as uint32_t, so a length from here up is refused with -155 instead
// of being cut to its low 32 bits.
constexpr uint64_t FourGiB = uint64_t(1) << 32;

// Where a probe reads its bytes: a file through its handle, or a buffer.
class TProbeInput {
 public:
  virtual ~TProbeInput() = default;
  // True only when all Count bytes were delivered; the format tests treat anything less as a
  // rejected file.
  virtual bool ReadAt(uint64_t Offset, void* Buffer, size_t Count) = 0;
};

class TFileInput : public TProbeInput {
 public:
  explicit TFileInput(HANDLE File) : FFile(File) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Count) override {
    return FileHelpers::SeekFromStart(FFile, int64_t(Offset)) == 1 &&
           FileHelpers::ReadFully(FFile, Buffer, uint32_t(Count)) == 1;
  }

 private:
  // Borrowed: ProbeTrackFile opens the handle and closes it after the probe.
  HANDLE FFile;
};

class TMemoryInput : public TProbeInput {
 public:
  TMemoryInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Count) override {
    // Written as a subtraction because Offset + Count could wrap. With 100 bytes held, 8 bytes at
    // offset 96 fail, since only 4 remain.
    if (Offset > FSize || Count > FSize - Offset) return false;
    std::memcpy(Buffer, FData + Offset, Count);
    return true;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
};

// The chunks of a RIFF or IFF file after its 12-byte head. Each chunk is skipped by its
// size and the pad byte that follows an odd size; positions are 64-bit, so no size near
// 2^32 can wrap them.
template <class FChunk>
bool WalkChunks(TProbeInput& In, uint64_t FileSize, bool BigEndian, FChunk&& OnChunk) {
  uint64_t Position = 12;
  // A tail of fewer than 8 bytes cannot hold a chunk head and ends the walk.
  while (Position + 8 <= FileSize) {
    uint8_t Head[8];
    if (!In.ReadAt(Position, Head, 8)) return false;
    const uint32_t Size = BigEndian ? GetBE32(Head + 4) : GetLE32(Head + 4);
    // 1 accepted, 0 go on, -1 rejected.
    const int Verdict = OnChunk(Head, Position + 8, uint64_t(Size));
    if (Verdict != 0) return Verdict > 0;
    // A chunk at 12 with size 5 leads to 12 + 8 + 5 + 1 = 26.
    Position += 8 + uint64_t(Size) + (Size & 1);
  }
  // Running out of chunks without a verdict is a rejection: the audio chunk was never met.
  return false;
}

// Returns 1 or -117, and writes the two results only on acceptance. For a plain 44-byte header the
// walk meets "fmt " at 12 with its body at 20, then "data" at 36 with its body at 44, so
// DataOffset is 44.
int32_t WaveOf(TProbeInput& In, uint64_t FileSize, uint32_t& DataOffset, uint32_t& DataLength) {
  uint8_t Head[12];
  if (FileSize < 12 || !In.ReadAt(0, Head, 12)) return -117;
  if (std::memcmp(Head, "RIFF", 4) != 0 || GetLE32(Head + 4) > FileSize || std::memcmp(Head + 8, "WAVE", 4) != 0)
    return -117;
  bool Format = false;
  const bool Found = WalkChunks(In, FileSize, false, [&](const uint8_t* Chunk, uint64_t Body, uint64_t Size) {
    if (std::memcmp(Chunk, "fmt ", 4) == 0) {
      uint8_t F[16];
      // Extended format chunks of up to 80 bytes pass, but only the 16 bytes common to them are
      // read and judged.
      if (Size < 16 || Size > 80 || !In.ReadAt(Body, F, 16)) return -1;
      // PCM, stereo, 44100 Hz, 4-byte frames of 16-bit samples; the byte rate is not read.
      if (GetLE16(F) != 1 || GetLE16(F + 2) != 2 || GetLE32(F + 4) != 44100 || GetLE16(F + 12) != 4 ||
          GetLE16(F + 14) != 16)
        return -1;
      Format = true;
      return 0;
    }
    if (std::memcmp(Chunk, "data", 4) == 0) {
      // The format must have been accepted before the data chunk, and the data must end inside the
      // file, so a truncated file is refused here.
      if (!Format || Body + Size > FileSize) return -1;
      DataOffset = uint32_t(Body);
      DataLength = uint32_t(Size);
      return 1;
    }
    return 0;
  });
  return Found ? 1 : -117;
}

// The big-endian counterpart of WaveOf, with -118 for a refusal. COMM must come before SSND, just
// as the format must come before the data there.
int32_t AiffOf(TProbeInput& In, uint64_t FileSize, uint32_t& DataOffset, uint32_t& DataLength) {
  // The rate field is compared as raw bytes with this array, which spares a conversion from its
  // 10-byte floating-point form.
  static const uint8_t Rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  uint8_t Head[12];
  if (FileSize < 12 || !In.ReadAt(0, Head, 12)) return -118;
  if (std::memcmp(Head, "FORM", 4) != 0 || GetBE32(Head + 4) > FileSize || std::memcmp(Head + 8, "AIFF", 4) != 0)
    return -118;
  bool Common = false;
  const bool Found = WalkChunks(In, FileSize, true, [&](const uint8_t* Chunk, uint64_t Body, uint64_t Size) {
    if (std::memcmp(Chunk, "COMM", 4) == 0) {
      uint8_t C[18];
      if (Size < 18 || Size > 82 || !In.ReadAt(Body, C, 18)) return -1;
      if (GetBE16(C) != 2 || GetBE16(C + 6) != 16 || std::memcmp(C + 8, Rate44100, 10) != 0) return -1;
      Common = true;
      return 0;
    }
    if (std::memcmp(Chunk, "SSND", 4) == 0) {
      // Its offset and block size fields are passed over.
      if (!Common || Size < 8 || Body + Size > FileSize) return -1;
      // The audio starts after the two 4-byte fields. In a file headed by MakeAiffHeader the SSND
      // chunk is at 38 and its body at 46, so DataOffset is 54, and the 8 taken off the size gives
      // back the DataLength written there.
      DataOffset = uint32_t(Body + 8);
      DataLength = uint32_t(Size - 8);
      return 1;
    }
    return 0;
  });
  return Found ? 1 : -118;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Probing.

int32_t ProbeWave(const uint8_t* Head, size_t HeadBytes, uint64_t FileSize, uint32_t& DataOffset,
                  uint32_t& DataLength) {
  // Only chunk heads and the format fields have to lie within HeadBytes. The audio itself may lie
  // beyond them, as its end is checked against FileSize; a chunk head outside the buffer gives
  // -117.
  TMemoryInput In(Head, HeadBytes);
  return WaveOf(In, FileSize, DataOffset, DataLength);
}

int32_t ProbeAiff(const uint8_t* Head, size_t HeadBytes, uint64_t FileSize, uint32_t& DataOffset,
                  uint32_t& DataLength) {
  // As in ProbeWave, the buffer must reach up to the head of the sound chunk, and FileSize is that
  // of the whole file.
  TMemoryInput In(Head, HeadBytes);
  return AiffOf(In, FileSize, DataOffset, DataLength);
}

int32_t ProbeMP3File(const std::string& Path, MpegFileInfo& Info) {
  std::memset(&Info, 0, sizeof(Info));
  // Set before the scanner is made, so a failure to make it leaves values that no format test
  // accepts.
  Info.SampleRate = Info.Channels = -1;
  MpegScanner* Scanner = nullptr;
  if (MpegScanner_New(&Scanner) != 0 || !Scanner) return 0;
  // 40: a change of sample rate ends the scan.
  const int32_t Result = MpegScanner_Scan(Scanner, Path.c_str(), nullptr, nullptr, &Info, 40, 0, 0);
  MpegScanner_Delete(Scanner);
  // The texts lived in the scanner.
  Info.Title = Info.Artist = Info.Album = Info.Year = Info.Comment = nullptr;
  return Result == 0 ? 1 : 0;
}

int32_t ProbeTrackFile(const std::string& Path, uint8_t FileType, uint32_t& DataOffset, uint32_t& DataLength) {
  // Cleared first, and set again only on success, so a failed probe leaves both at 0.
  DataOffset = DataLength = 0;
  HANDLE File = FileHelpers::OpenForRead(Path);
  if (!File) return -110;
  const int64_t Size = FileHelpers::FileSize64(File);
  int32_t Result = 1;
  TFileInput In(File);
  switch (FileType) {
    case tfMp3: {
      // The scan opens the file by its path, so this handle is given up before it; this case
      // returns directly and must not reach the close at the end.
      FileHelpers::CloseFile(File);
      MpegFileInfo Info;
      if (!ProbeMP3File(Path, Info) || Info.SampleRate != 44100 || Info.Channels != 2) return -119;
      // The streaming decoder never delivers the last frame: it waits for the header
      // after it.
      const uint64_t Bytes = Info.Frames > 1 ? uint64_t(Info.Frames - 1) * MP3FrameBytes : 0;
      // A file of 1000 frames counts as 999 * MP3FrameBytes, and one of a single frame as 0. The
      // product is made in 64 bits so that this test sees its true value.
      if (Bytes >= FourGiB) return -155;
      DataLength = uint32_t(Bytes);
      return 1;
    }
    case tfWave: Result = Size < 0 ? -117 : WaveOf(In, uint64_t(Size), DataOffset, DataLength); break;
    case tfAiff: Result = Size < 0 ? -118 : AiffOf(In, uint64_t(Size), DataOffset, DataLength); break;
    default:
      // BINARY and MOTOROLA, refused from their whole size.
      if (Size < 0)
        Result = -110;
      else if (uint64_t(Size) >= FourGiB)
        Result = -155;
      else
        DataLength = uint32_t(Size);
      break;
  }
  FileHelpers::CloseFile(File);
  return Result;
}

// ---------------------------------------------------------------------------------
// The file source.

FileTrackSource::FileTrackSource(const std::string& Path, uint32_t DataOffset) : FPath(OpenablePath(Path)) {
  FFile = FileHelpers::OpenForRead(FPath);
  // The message names the path the caller gave, not the one OpenablePath may have found in its
  // place.
  if (!FFile) ThrowMsgVec(-108, {Path});
  if (DataOffset && !FileHelpers::SeekFromStart(FFile, DataOffset)) {
    // A constructor that throws never gets its destructor run, so the handle has to be closed
    // here.
    Close();
    ThrowMsgVec(-112);
  }
}

// The qualified name states which Close runs: inside a destructor the call could not reach a
// derived class's override anyway.
FileTrackSource::~FileTrackSource() { FileTrackSource::Close(); }

int32_t FileTrackSource::Read(void* Buffer, uint32_t Count) { return FileHelpers::ReadFully(FFile, Buffer, Count); }

int32_t FileTrackSource::Close() {
  FileHelpers::CloseFile(FFile);
  // A null handle marks the source as closed; Size then answers 0.
  FFile = nullptr;
  return 1;
}

bool FileTrackSource::SeekAbsolute(int64_t Offset) { return FileHelpers::SeekFromStart(FFile, Offset) == 1; }
bool FileTrackSource::SeekRelative(int64_t Offset) { return FileHelpers::SeekFromCurrent(FFile, Offset) == 1; }
bool FileTrackSource::SeekFromEnd(int64_t Offset) { return FileHelpers::SeekFromEnd(FFile, Offset) == 1; }
uint32_t FileTrackSource::Size() { return FFile ? FileHelpers::FileSize(FFile) : 0; }

// ---------------------------------------------------------------------------------
// The MP3 source.

MP3TrackSource::MP3TrackSource(const std::string& Path) : FileTrackSource(Path, 0) {
  // Each step needs the one before it, and the chain stops at the first failure. FInputOpen
  // records whether the last step was reached and succeeded, which tells Release whether there is
  // an input to close.
  const bool Ready = Decoder_New(&FDecoder) == decOk && FDecoder &&
                     Decoder_RegisterCodecModule(FDecoder, &MpegCodec_Descriptor) >= 0 &&
                     Decoder_RegisterInputModule(FDecoder, &MemoryInput_Descriptor) >= 0 &&
                     Decoder_InputNew(FDecoder, nullptr, -1) == decOk &&
                     (FInputOpen = Decoder_InputOpen(FDecoder) == decOk);
  if (!Ready) {
    // This class's destructor will not run after the throw, so the decoder is released by hand.
    // The file is closed by the base class's destructor, since the base is already complete.
    Release();
    ThrowMsgVec(-102);
  }
  FInput.resize(4096);
  FFrame.resize(MP3FrameBytes);
  const int64_t Size = FileHelpers::FileSize64(FFile);
  // The bytes still to be fed to the decoder; Read counts it down and never asks the file for
  // more.
  FUnread = Size > 0 ? uint64_t(Size) : 0;
  // A streaming input cannot seek over an ID3v2 tag, and the reader loses frames hunting
  // for sync through it: the tag is never fed.
  uint8_t Head[10];
  uint64_t Tag = 0;
  // A file shorter than 10 bytes cannot hold a tag head. The tag is capped at the file's size, so
  // the subtraction below cannot wrap: a 2000-byte tag claimed in a 1500-byte file leaves 0 bytes
  // to feed.
  if (FUnread >= sizeof Head && FileHelpers::ReadFully(FFile, Head, sizeof Head) == 1)
    Tag = std::min<uint64_t>(MpegCodec_Id3v2Size(Head), FUnread);
  // Needed even without a tag, because reading the head has moved the file position by 10 bytes.
  if (FileHelpers::SeekFromStart(FFile, int64_t(Tag)) != 1) {
    Release();
    ThrowMsgVec(-112);
  }
  FUnread -= Tag;
}

MP3TrackSource::~MP3TrackSource() { MP3TrackSource::Close(); }

// Serves both a half-built decoder and a complete one, and can be called again: the null pointer
// makes a second call do nothing.
void MP3TrackSource::Release() {
  if (FDecoder) {
    if (FInputOpen) Decoder_InputClose(FDecoder);
    Decoder_InputDelete(FDecoder);
    Decoder_Delete(FDecoder);
  }
  FDecoder = nullptr;
  FInputOpen = false;
}

int32_t MP3TrackSource::Close() {
  // The decoder goes first; with it gone, Read answers 0 instead of touching the closed file.
  Release();
  return FileTrackSource::Close();
}

// Hands over what is left of the previous frame, then decodes frames until Count bytes are
// delivered. Returns 1 only for the full count; on 0 the buffer may be partly filled. What remains
// of the last frame waits in FFrame for the next call.
int32_t MP3TrackSource::Read(void* Buffer, uint32_t Count) {
  if (!FDecoder) return 0;
  uint8_t* Out = static_cast<uint8_t*>(Buffer);
  // The waiting bytes are always the last FWaiting of the buffer. With 1000 waiting and 300
  // wanted, it copies from MP3FrameBytes - 1000 and leaves 700, which start at MP3FrameBytes -
  // 700.
  auto HandOver = [&](uint32_t FrameBytes) {
    const uint32_t N = std::min(Count, FWaiting);
    std::memcpy(Out, FFrame.data() + (FrameBytes - FWaiting), N);
    Out += N;
    Count -= N;
    FWaiting -= N;
  };
  HandOver(MP3FrameBytes);
  while (Count > 0) {
    // Overwriting FFrame loses nothing: Count can still be above 0 only when HandOver has used up
    // the waiting bytes.
    const int32_t Result = Decoder_Decode(FDecoder, FFrame.data());
    if (Result == decOk || Result == decBadFrame) {
      uint32_t Bytes = MP3FrameBytes;
      if (Result == decBadFrame) {
        // The codec abandoned a corrupt frame: its time is kept as silence.
        std::memset(FFrame.data(), 0, MP3FrameBytes);
        ++FSilenced;
      } else {
        const FrameInfo& F = FDecoder->Frame;
        // Two bytes for each sample: 576 stereo samples make 2304 bytes. The cap keeps a larger
        // frame description from running past the buffer.
        Bytes = std::min<uint32_t>(uint32_t(F.SamplesPerChannel) * uint32_t(F.Channels) * 2, MP3FrameBytes);
        // A shorter frame sits at the end of the buffer, where the waiting bytes are taken.
        std::memmove(FFrame.data() + (MP3FrameBytes - Bytes), FFrame.data(), Bytes);
      }
      ++FFrames;
      FWaiting = Bytes;
      HandOver(MP3FrameBytes);
    } else if (Result == decNeedData) {
      const uint32_t N = uint32_t(std::min<uint64_t>(FInput.size(), FUnread));
      // The data length never asks for more than the file holds.
      if (N == 0) ThrowMsgVec(-102);
      // At most one 4096-byte piece is fed at a time, and only when the decoder asks for it.
      if (FileHelpers::ReadFully(FFile, FInput.data(), N) != 1) return 0;
      FUnread -= N;
      // The input must take the whole piece, as these bytes have left FUnread and would not be
      // offered again.
      if (Decoder_InputSendMessage(FDecoder, miAppend, FInput.data(), int32_t(N)) != int32_t(N)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

std::unique_ptr<TrackDataSource> CreateTrackSource(const std::string& Path, uint8_t FileType, uint32_t DataOffset,
                                                   uint32_t) {
  // DataOffset plays no part for MP3: that source finds its own start behind the tag.
  if (FileType == tfMp3) return std::make_unique<MP3TrackSource>(Path);
  return std::make_unique<FileTrackSource>(Path, DataOffset);
}

// ---------------------------------------------------------------------------------
// Types, headers, gaps and sub-channels.

uint8_t AudioTypeFromExtension(const std::string& Name, uint8_t Default, bool Strict) {
  const size_t Slash = Name.find_last_of("/\\");
  const size_t Dot = Name.rfind('.');
  // A dot in a folder name is no extension: "/a.b/track" gets Default.
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return Default;
  // Parallel to Types, so both must change together; the empty text ends the list and has no type.
  static const char* const Extensions[] = {".WAV", ".AIF", ".BIN", ".CDG", ".MOT", ".MP3", ""};
  static const uint8_t Types[] = {tfWave, tfAiff, tfBinary, tfBinary, tfMotorola, tfMp3};
  const int Found = FindInTextList(Extensions, std::string_view(Name).substr(Dot), true);
  if (Found >= 0) return Types[Found];
  // Default is for names without an extension. An unknown one such as ".xyz" gives 0 when Strict,
  // else binary.
  return Strict ? 0 : tfBinary;
}

void MakeWaveHeader(uint8_t Header[44], uint32_t DataLength) {
  std::memcpy(Header, "RIFF", 4);
  // The 44 header bytes less the 8 of the RIFF head: 176400 bytes of audio give 176436.
  PutLE32(Header + 4, DataLength + 36);
  std::memcpy(Header + 8, "WAVEfmt ", 8);
  PutLE32(Header + 16, 16);
  PutLE16(Header + 20, 1);
  PutLE16(Header + 22, 2);
  PutLE32(Header + 24, 44100);
  PutLE32(Header + 28, 176400);
  PutLE16(Header + 32, 4);
  PutLE16(Header + 34, 16);
  std::memcpy(Header + 36, "data", 4);
  PutLE32(Header + 40, DataLength);
}

void MakeAiffHeader(uint8_t Header[54], uint32_t DataLength) {
  static const uint8_t Rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  // The clearing also supplies the SSND offset and block size at 46 to 53, which are not written
  // below.
  std::memset(Header, 0, 54);
  std::memcpy(Header, "FORM", 4);
  // 46 is the 54-byte header less the 8 bytes of the FORM head.
  PutBE32(Header + 4, DataLength + 46);
  std::memcpy(Header + 8, "AIFFCOMM", 8);
  PutBE32(Header + 16, 18);
  PutBE16(Header + 20, 2);
  // COMM counts sample frames of 4 bytes: 176400 bytes are 44100 frames.
  PutBE32(Header + 22, DataLength / 4);
  PutBE16(Header + 26, 16);
  std::memcpy(Header + 28, Rate44100, 10);
  std::memcpy(Header + 38, "SSND", 4);
  PutBE32(Header + 42, DataLength + 8);
}

void MakeGapBlock(uint8_t* Block, uint8_t Mode, uint32_t BlockSize, int32_t Address, bool Scramble) {
  if (Mode == 0 || BlockSize == 2048) {
    std::memset(Block, 0, BlockSize);
    return;
  }
  // Keeps the tail copy below to the block sizes that begin at a part boundary of the sector.
  if (BlockSize != 2336 && BlockSize != 2340 && BlockSize != 2352) ThrowMsgVec(-102);
  uint8_t Sector[CDSectorSize];
  BuildSector(Sector, Mode == 1 ? stMode1 : stMode2Form2, Address, nullptr, nullptr, false, false,
              Scramble && BlockSize == 2352);
  // Shorter blocks are the tail of a full sector: 2336 bytes start at 16, after sync and header,
  // and 2340 start at 12, after the sync alone.
  std::memcpy(Block, Sector + (CDSectorSize - BlockSize), BlockSize);
}

int32_t WriteGapBlocks(HANDLE File, uint8_t Mode, uint32_t BlockSize, int32_t Address, uint32_t Count) {
  if (Mode == 0 || BlockSize != 2352) {
    std::vector<uint8_t> Zeros(65000);
    // The total is 64-bit because Count * BlockSize can pass 2^32. Pieces need not match block
    // borders, as everything written is zero.
    for (uint64_t Left = uint64_t(Count) * BlockSize; Left > 0;) {
      const uint32_t N = uint32_t(std::min<uint64_t>(Left, Zeros.size()));
      if (!FileHelpers::WriteBlock(File, Zeros.data(), N)) return -113;
      Left -= N;
    }
    return 1;
  }
  uint8_t Sector[CDSectorSize];
  for (uint32_t I = 0; I < Count; ++I) {
    // The address advances with each block because it is part of what BuildSector puts into the
    // sector.
    MakeGapBlock(Sector, Mode, 2352, Address + int32_t(I), false);
    if (!FileHelpers::WriteBlock(File, Sector, CDSectorSize)) return -113;
  }
  return 1;
}

void QToBCD(uint8_t* Blocks, uint32_t Count) {
  for (uint32_t I = 0; I < Count; ++I) {
    uint8_t* Q = Blocks + size_t(I) * 2368 + 2352;
    // Bytes 0 and 6 are left as they are. Convert a block only once: 12 becomes 0x12, and a second
    // pass would take that as 18 and make it 0x18.
    for (int B : {1, 2, 3, 4, 5, 7, 8, 9}) Q[B] = BinToBCD(Q[B]);
  }
}

void PQToSubcode96(const uint8_t Q16[16], uint8_t Out[96]) {
  const uint8_t P = (Q16[15] & 0x80) ? 0x80 : 0;
  // Each of the first 96 Q bits, highest first, becomes bit 6 of its own byte, with the P flag
  // from byte 15 repeated in bit 7. A first byte of 0x41 sets 0x40 in Out[1] and Out[7].
  for (int I = 0; I < 96; ++I) Out[I] = uint8_t(P | (((Q16[I / 8] >> (7 - I % 8)) & 1) ? 0x40 : 0));
}

// ---------------------------------------------------------------------------------
// Shared helpers.

uint32_t BlocksOf64(uint32_t Low, uint32_t High, uint32_t Unit) {
  // High counts whole 4 GiB steps, exact when Unit divides 2^32. For 2048 a step is 2097151 + 1 =
  // 2097152 blocks, so High 1 and Low 1 give 2097153.
  return DivRoundUp(Low, Unit) + High * (uint32_t(0xFFFFFFFFu / Unit) + 1);
}

std::string OpenablePath(const std::string& Path) {
  HANDLE File = FileHelpers::OpenForRead(Path);
  if (File) {
    FileHelpers::CloseFile(File);
    return Path;
  }
  const std::string Found = FindFileIgnoringCase(Path);
  // With no match the path comes back unchanged, so the caller's own open fails and reports it.
  return Found.empty() ? Path : Found;
}

std::string DefaultExtension(const std::string& Path, const std::string& Extension, bool Force) {
  const size_t Slash = Path.find_last_of('/');
  const size_t Dot = Path.rfind('.');
  // Only a dot after the last slash counts: "/a.b/disc" with ".iso" becomes "/a.b/disc.iso", while
  // "disc.bin" changes to "disc.iso" only with Force.
  const bool Has = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash);
  if (Has && !Force) return Path;
  return (Has ? Path.substr(0, Dot) : Path) + Extension;
}

void SwapBytes16(void* Buffer, size_t Bytes) {
  uint8_t* B = static_cast<uint8_t*>(Buffer);
  // An odd last byte stays where it is.
  for (size_t I = 0; I + 1 < Bytes; I += 2) std::swap(B[I], B[I + 1]);
}

void SwapBytes32(void* Buffer, size_t Bytes) {
  uint8_t* B = static_cast<uint8_t*>(Buffer);
  for (size_t I = 0; I + 3 < Bytes; I += 4) {
    std::swap(B[I], B[I + 3]);
    std::swap(B[I + 1], B[I + 2]);
  }
}

std::u16string ToUcs2(std::string_view Utf8) {
  std::u16string Out;
  for (size_t At = 0; At < Utf8.size();) {
    // DecodeUtf8 moves At forward; the loop has no step of its own.
    const uint32_t C = DecodeUtf8(Utf8, At);
    // UCS-2 holds no surrogates in these structures.
    Out.push_back(C > 0xFFFF || (C >= 0xD800 && C <= 0xDFFF) ? u'_' : char16_t(C));
  }
  return Out;
}

// Count is in 2-byte characters, not bytes. The text ends at the first zero character or after
// Count.
std::string FromUcs2BE(const uint8_t* Bytes, size_t Count) {
  std::string Out;
  for (size_t I = 0; I < Count; ++I) {
    const uint32_t C = GetBE16(Bytes + 2 * I);
    if (C == 0) break;
    AppendUtf8(Out, C >= 0xD800 && C <= 0xDFFF ? uint32_t('_') : C);
  }
  return Out;
}

void ToWideField(uint8_t* Field, size_t Bytes, std::string_view Utf8, char16_t Pad) {
  // The padding is laid first and the text written over it. A longer text is cut without a
  // terminator, and an odd last byte is not touched.
  for (size_t I = 0; I + 1 < Bytes; I += 2) PutBE16(Field + I, Pad);
  const std::u16string Wide = ToUcs2(Utf8);
  for (size_t I = 0; I < Wide.size() && 2 * I + 1 < Bytes; ++I) PutBE16(Field + 2 * I, Wide[I]);
}

std::string FieldText(const char* Field, size_t Width) {
  // A field filled to its full width has no terminator, so the search is bounded by Width.
  const void* Zero = std::memchr(Field, 0, Width);
  return std::string(Field, Zero ? static_cast<const char*>(Zero) - Field : Width);
}

void CopyPadded(uint8_t* Field, size_t Width, std::string_view Text, uint8_t Pad) {
  const std::string Cut = Utf8Cap(Text, Width);
  // The cut text must not exceed Width bytes, or the padding length below would wrap. No
  // terminator is added.
  std::memcpy(Field, Cut.data(), Cut.size());
  std::memset(Field + Cut.size(), Pad, Width - Cut.size());
}

std::string TrimBlanks(std::string_view Text) {
  // The casts to uint8_t matter: as signed char, bytes of UTF-8 sequences would be negative and be
  // trimmed as blanks.
  size_t First = 0, Last = Text.size();
  while (First < Last && uint8_t(Text[First]) <= 32) ++First;
  while (Last > First && uint8_t(Text[Last - 1]) <= 32) --Last;
  return std::string(Text.substr(First, Last - First));
}

int FindInTextList(const char* const* List, std::string_view Text, bool IgnoreCase) {
  const std::string Folded = IgnoreCase ? FoldNameCase(std::string(Text)) : std::string();
  // A null pointer or an empty text ends the list, so an empty Text is never found. The first
  // match wins.
  for (int I = 0; List[I] && *List[I]; ++I) {
    if (IgnoreCase ? FoldNameCase(List[I]) == Folded : Text == List[I]) return I;
  }
  return -1;
}

uint16_t WordSum16(const uint8_t* Buffer, size_t Bytes) {
  uint16_t Sum = 0;
  // The sum wraps at 16 bits: the words 0xFFFF and 2 give 1. An odd last byte is not counted.
  for (size_t I = 0; I + 1 < Bytes; I += 2) Sum = uint16_t(Sum + GetLE16(Buffer + I));
  return Sum;
}

uint32_t WordSum32(const uint8_t* Buffer, size_t Bytes) {
  uint32_t Sum = 0;
  // Wraps at 32 bits and leaves out a tail of 1 to 3 bytes.
  for (size_t I = 0; I + 3 < Bytes; I += 4) Sum += GetLE32(Buffer + I);
  return Sum;
}

int32_t RandomInRange(int32_t First, int32_t Last) {
  static std::minstd_rand Generator{std::random_device{}()};
  if (Last <= First) return First;
  // Last is included: for 3 to 5 the remainder is taken by 3, giving 3, 4 or 5.
  return First + int32_t(Generator() % uint32_t(int64_t(Last) - First + 1));
}

void DumpBytes(FILE* Out, const uint8_t* Bytes, size_t Count) {
  for (size_t I = 0; I < Count; ++I) std::fprintf(Out, "%02Xh ", Bytes[I]);
}

void DumpEcc(FILE* Out, const uint8_t Sector[2352]) {
  std::fprintf(Out, "ECC       :");
  // The last 276 bytes of the sector, 24 to a row: 11 full rows and one of 12. The line break
  // comes before each row, so none follows the last.
  for (int I = 0; I < 276; ++I) std::fprintf(Out, I % 24 == 0 ? "\n%02hX " : "%02hX ", uint16_t(Sector[2076 + I]));
}
