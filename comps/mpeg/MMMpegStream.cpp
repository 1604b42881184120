/*
 * Feeds MPEG audio frames from a file, a resource or a memory block to the decoders, and answers
 * seek and length questions about them. A header read searches for the next sync word through the
 * stream, takes the fields apart, and loads the frame's body into the stream's buffer or a
 * caller's. The first accepted header fixes the sync pattern and the reference frame length that
 * later searches, fixed-length seeks and frame counts depend on, so one header must be read before
 * those are used. Each frame read also stores its length in a table, from which later seeks get
 * exact positions. A hook may see the bytes on their way in, and a copy of the file can be written
 * alongside.
 */
#include "MMMpegStream.h"

#include <algorithm>
#include <cstdio>

#include "core/MMString.h"
#include "core/MMUtils.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegCrc.h"
#include "mpegaudio/MpegHeader.h"
#include "mpegaudio/MpegLayer12.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Resources.h"
#include "win/Volumes.h"

// Looked at only while a file is being opened, so a change affects streams created afterwards.
bool MpegUseMemoryMapping = true;

namespace MpegDec {

namespace {

// Layer and channel mode are left out of the mask; the searches that use it compare those bits
// separately.
constexpr uint32_t SyncMask = 0xFFF80C00u;  // 12 sync bits, version bit, sampling-rate bits

uint32_t Be32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

bool StartsWith(const std::string& Upper, const char* Prefix) { return Upper.rfind(Prefix, 0) == 0; }

// Frame size, side info size and rates are all computed by the MpegAudio helpers from this struct,
// so the header's own fields must be filled before it is called.
MpegAudio::THeaderFields FieldsOf(const THeader& H) {
  MpegAudio::THeaderFields f;
  f.Version = H.Version == v1 ? MpegAudio::mvMpeg1 : MpegAudio::mvMpeg2;
  f.Layer = uint32_t(H.Layer);
  f.ProtectionBit = uint32_t(H.ProtectionBit);
  f.BitRateIndex = uint32_t(H.BitRateIndex);
  f.SampleRateIndex = uint32_t(H.SampleRateIndex);
  f.Padding = uint32_t(H.Padding);
  f.Mode = H.Mode;
  f.ModeExtension = uint32_t(H.ModeExtension);
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------------

void TCrc16::AddBits(uint32_t Value, uint32_t Count) { FRegister = MpegAudio::Crc16Bits(FRegister, Value, Count); }

// ---------------------------------------------------------------------------------

TBitStream::TBitStream(const std::string& Name, bool HookMode, void* HookData, TMpegHookProc HookProc,
                       bool ExactPosition, int32_t TrailingHeader, int64_t Size, int64_t Offset)
    : ExactPosition(ExactPosition) {
  FHookProc = HookProc;
  FHookData = HookProc ? HookData : nullptr;
  FHookMode = HookMode;
  // A hook outside hook mode works on blocks that start at multiples of 4, so seek targets are
  // rounded down to 4 for it.
  FAlignment = (HookProc && !HookMode) ? 4 : 1;
  FTrailingHeader = std::max(0, TrailingHeader);
  const std::string upper = UpperCaseUmlaut(Name);
  if (StartsWith(upper, "RESOURCE://")) {
    // The prefix is recognised in the upper-cased name, but the rest is cut from the original, so
    // the resource name keeps its case. The prefix is 11 characters long.
    const std::string res = Name.substr(11);
    HRSRC info = FindResource(HInstance(), res.c_str(), "MPA");
    if (!info) throw Exception("Resource not found");
    HGLOBAL data = LoadResource(HInstance(), info);
    if (!data) throw Exception("Unable to load resource");
    FBase = static_cast<const uint8_t*>(LockResource(data));
    if (!FBase) throw Exception("Unable to lock resource");
    FSize = SizeofResource(HInstance(), info);
    FMemory = FResource = true;
  } else if (StartsWith(upper, "POINTER://")) {
    // The block is read in place through FBase and never freed here: it must outlive the stream.
    int64_t size = Size;
    if (!ParsePointerName(Name, FBase, size)) throw Exception("File not found");
    FSize = size;
    FMemory = true;
    SkipTags();
  } else {
    OpenFile(Name, Size, Offset);
    SkipTags();
  }
  // An executable is no MPEG stream, whatever frame-like bytes it may hold.
  uint8_t head[112] = {};
  // Read from position 0, not from behind the tags. Each test first checks that enough bytes
  // arrived, so a very short stream passes.
  const int32_t n = ReadAt(0, head, 112);
  if ((n >= 3 && head[0] == 'M' && head[1] == 'Z' && (head[2] == 'P' || head[2] == 0xC9)) ||
      (n >= 111 && head[108] == 'D' && head[109] == 'O' && head[110] == 'S'))
    throw Exception("Datei " + Name + " ist keine MP3 Datei");
  // A provisional start behind the tags; the first accepted header moves it to the first frame.
  FDataStart = FLeadingSkip;
  FPos = FDataStart;
}

// Sets up the window of the file that all positions count from. A Size below 1 means up to the end
// of the file, and a larger one is cut to what is there: with 1000 bytes and Offset 200, both Size
// 0 and Size 900 give 800.
void TBitStream::OpenFile(const std::string& Name, int64_t Size, int64_t Offset) {
  FFile =
      CreateFile(Name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (FFile == INVALID_HANDLE_VALUE) throw Exception("Datei " + Name + " konnte nicht geöffnet werden");
  FStartOffset = Offset < 1 ? 0 : Offset;
  LARGE_INTEGER fileSize{};
  GetFileSizeEx(FFile, &fileSize);
  const int64_t rest = std::max<int64_t>(0, fileSize.QuadPart - FStartOffset);
  FSize = Size < 1 ? rest : std::min(Size, rest);
  const UINT drive = GetDriveType(Name.c_str());
  // A view can only begin at a multiple of the system's allocation granularity, so only streams
  // from offset 0 are mapped. If the mapping or the view fails, FBase stays null and ReadAt reads
  // through the file handle instead.
  if (MpegUseMemoryMapping && FStartOffset == 0 && FSize > 0 && drive != DRIVE_REMOVABLE && drive != DRIVE_CDROM) {
    FMapping = CreateFileMapping(FFile, nullptr, PAGE_READONLY, DWORD(uint64_t(FSize) >> 32), DWORD(FSize), nullptr);
    if (FMapping) {
      FView = static_cast<const uint8_t*>(MapViewOfFile(FMapping, FILE_MAP_READ, 0, 0, size_t(FSize)));
      FBase = FView;
    }
  }
}

void TBitStream::SkipTags() {
  uint8_t h[10];
  // Several ID3v2 tags may follow one another. The size has 7 bits per byte and leaves out the
  // 10-byte tag header: size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so 267 bytes are skipped.
  while (ReadAt(FLeadingSkip, h, 10) == 10 && h[0] == 'I' && h[1] == 'D' && h[2] == '3')
    FLeadingSkip +=
        (int64_t(h[6] & 0x7F) << 21 | int64_t(h[7] & 0x7F) << 14 | int64_t(h[8] & 0x7F) << 7 | (h[9] & 0x7F)) + 10;
  if (ReadAt(FLeadingSkip, h, 10) == 10 && h[0] == 'F' && h[1] == 'I' && h[2] == 'L' && h[3] == 'E') {
    // After "FILE#" up to four decimal digits give the length, counted from the "F"; the first
    // other character ends the number. Without the "#" the length is 256.
    if (h[4] == '#') {
      int64_t n = 0;
      for (int i = 5; i < 9 && h[i] >= '0' && h[i] <= '9'; ++i) n = n * 10 + (h[i] - '0');
      FLeadingSkip += n;
    } else {
      FLeadingSkip += 256;
    }
  }
}

TBitStream* TBitStream::CreateCopy(const std::string& Name, void* HookData, TMpegHookProc HookProc, bool ExactPosition,
                                   int32_t TrailingHeader, int64_t Size, int64_t Offset,
                                   const std::string& CopyFolder) {
  // Hook mode is always on here, because only then does ReadFrameBody write to the copy.
  auto* s = new TBitStream(Name, true, HookData, HookProc, ExactPosition, TrailingHeader, Size, Offset);
  try {
    const std::string copy =
        CopyFolder.empty() ? Name : IncludeTrailingPathDelimiter(CopyFolder) + ExtractFileName(Name);
    // The copy is made beside its target (the source itself without a copy folder) and
    // replaces it only when the scan is through (FinishCopy).
    if (FileExists(copy)) SetFileAttributes(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    s->FCopyFile = std::make_unique<TFileReplacement>();
    if (!s->FCopyFile->BeginCopy(copy, Name, copy != Name))
      throw Exception("Datei " + copy + " konnte nicht geöffnet werden");
    // OPEN_EXISTING because frame bodies are written over a file that already has its full
    // contents; headers and the bytes between frames are not written again.
    s->FCopy = CreateFile(s->FCopyFile->TempName().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (s->FCopy == INVALID_HANDLE_VALUE) throw Exception("Datei " + copy + " konnte nicht geöffnet werden");
  } catch (...) {
    // The constructor has finished by now, so the destructor closes whatever was opened.
    delete s;
    throw;
  }
  return s;
}

// Returns true only if every body was written and the target was replaced. A second call finds no
// FCopyFile and returns false.
bool TBitStream::FinishCopy() {
  if (!FCopyFile) return false;
  // The handle was opened without delete sharing, and Windows would refuse to rename or replace
  // the file while it is open.
  if (FCopy != INVALID_HANDLE_VALUE) CloseHandle(FCopy);
  FCopy = INVALID_HANDLE_VALUE;
  const std::string copy = FCopyFile->TargetName();
  const bool ok = !FCopyFailed && FCopyFile->Commit();
  FCopyFile.reset();
  if (ok) SetFileAttributes(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ok;
}

TBitStream::~TBitStream() {
  if (FView) UnmapViewOfFile(FView);
  if (FMapping) CloseHandle(FMapping);
  if (FFile != INVALID_HANDLE_VALUE) CloseHandle(FFile);
  if (FCopy != INVALID_HANDLE_VALUE) CloseHandle(FCopy);
}

// Reads at a position within the window without moving FPos. The count is clipped at the end, and
// a failed read gives 0 just as the end does. FStartOffset is added only for the file handle,
// since a mapped view exists only for offset 0.
int32_t TBitStream::ReadAt(int64_t Position, uint8_t* Dest, int32_t Count) {
  if (Position < 0 || Count <= 0 || Position >= FSize) return 0;
  const int32_t n = int32_t(std::min<int64_t>(Count, FSize - Position));
  if (FBase) {
    std::memcpy(Dest, FBase + Position, size_t(n));
    return n;
  }
  LARGE_INTEGER at;
  at.QuadPart = FStartOffset + Position;
  DWORD got = 0;
  if (!SetFilePointerEx(FFile, at, nullptr, FILE_BEGIN) || !ReadFile(FFile, Dest, DWORD(n), &got, nullptr)) return 0;
  return int32_t(got);
}

// Serves a read from one cached block that the hook has already seen. The buffer keeps 4 spare
// bytes in front of the block, so the stream byte at FHookPos lies at index 4.
int32_t TBitStream::ReadHooked(int64_t Position, uint8_t* Dest, int32_t Count) {
  if (FHookBuffer.empty()) FHookBuffer.resize(4 + HookBufferSize);
  int32_t done = 0;
  while (done < Count) {
    const int64_t p = Position + done;
    if (FHookPos >= 0 && p >= FHookPos && p < FHookPos + FHookFill) {
      const int32_t n = int32_t(std::min<int64_t>(Count - done, FHookPos + FHookFill - p));
      std::memcpy(Dest + done, FHookBuffer.data() + (p - FHookPos) + 4, size_t(n));
      done += n;
      continue;
    }
    // A block that follows the last one keeps its last 4 bytes in front of the new ones.
    const int64_t start = p & ~int64_t(3);
    int32_t carried = 0;
    // Only a block that directly continues the cached one has carried bytes; after a jump the hook
    // is told 0. The move must come before ReadAt overwrites the block.
    if (FHookPos >= 0 && start == FHookPos + FHookFill && FHookFill >= 4) {
      std::memmove(FHookBuffer.data(), FHookBuffer.data() + 4 + FHookFill - 4, 4);
      carried = 4;
    }
    // At a ragged end the block start can lie before p. With 10 bytes cached from position 0 and p
    // = 10, start is 8 and 2 bytes come back; p is not inside them, and without the check at the
    // loop's end this would repeat forever.
    const int32_t got = ReadAt(start, FHookBuffer.data() + 4, HookBufferSize);
    FHookPos = start;
    FHookFill = got;
    if (got <= 0) break;
    uint8_t* bytes = FHookBuffer.data() + 4 - carried;
    // A block that begins with a RIFF header is kept from the hook and only noted in FRiffSeen.
    if (got >= 4 && std::memcmp(FHookBuffer.data() + 4, "RIFF", 4) == 0)
      FRiffSeen = true;
    else
      FHookProc(this, bytes, carried, got, FHookData);
    // The stream's last bytes, all before the position: nothing more to read.
    if (p >= start + got) break;
  }
  return done;
}

bool TBitStream::ReadBytes(void* Dest, int32_t Count, int32_t& Read) {
  Read = (FHookProc && !FHookMode) ? ReadHooked(FPos, static_cast<uint8_t*>(Dest), Count)
                                   : ReadAt(FPos, static_cast<uint8_t*>(Dest), Count);
  // The position moves by what was delivered, even when that is less than Count and the result is
  // false.
  FPos += Read;
  return Read == Count;
}

// Origin 1 counts from the current position, 2 from the end, anything else from the start. A
// refused seek returns -1 and leaves FPos alone. A file may be positioned past its end, where
// reads then give 0 bytes; a resource or memory block may not.
int64_t TBitStream::Seek(int64_t Position, int Origin) {
  const int64_t base = Origin == 1 ? FPos : Origin == 2 ? FSize : 0;
  const int64_t p = base + Position;
  if (p < 0 || (FMemory && p > FSize)) return -1;
  FPos = p;
  return FPos;
}

bool TBitStream::FindRiffData(int64_t RiffStart) {
  uint8_t h[8];
  // The chunks begin behind "RIFF", the size and the form type, 12 bytes in all.
  int64_t at = RiffStart + 12;
  while (ReadAt(at, h, 8) == 8) {
    const uint32_t len = GetLE32(h + 4);
    if (std::memcmp(h, "data", 4) == 0) {
      FRiffDataStart = at + 8;
      return true;
    }
    // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
    at += 8 + int64_t(len) + (len & 1);
  }
  // FRiffDataStart is -1 before a search, -2 when there is no data chunk, otherwise the chunk's
  // position. With -2 no first header is accepted at all.
  FRiffDataStart = -2;
  return false;
}

// A first header is taken only when the next frame's header follows it (or the stream
// ends there): a stray sync pattern inside other data is no stream.
bool TBitStream::HasSuccessor(uint32_t Word) {
  MpegAudio::THeaderFields f;
  if (!MpegAudio::ParseHeader(Word, f)) return false;
  // FPos must stand right behind the header word, and it is not moved here.
  const int64_t next = FPos - 4 + f.FrameBytes();
  uint8_t b[4];
  // A frame that ends the stream, or that an ID3v1 tag follows, has no successor to show.
  if (next == FSize - FTrailingHeader) return true;
  // Read as the frames are read: a hook without hook mode sees the bytes first.
  if ((FHookProc && !FHookMode ? ReadHooked(next, b, 4) : ReadAt(next, b, 4)) < 4) return false;
  if (b[0] == 'T' && b[1] == 'A' && b[2] == 'G') return true;
  const uint32_t w = Be32(b);
  // Version, sampling rate and layer must agree, and both frames must be mono or neither. Stereo
  // and joint stereo may alternate: FFFB9064 followed by FFFB9004 passes, FFFB90C4 does not.
  return (w & SyncMask) == (Word & SyncMask) && ((w >> 17) & 3) == ((Word >> 17) & 3) &&
         (((w >> 6) & 3) == 3) == (((Word >> 6) & 3) == 3);
}

bool TBitStream::SyncHeader(uint32_t& Word, bool Synchronised, const THeader& Header) {
  // Counts rejected candidates, not bytes: words that do not look like a header cost nothing.
  int32_t candidates = Synchronised ? 50 : 1024;
  // Where the next frame should start. A header found anywhere else follows a broken
  // one, and the search may have landed on a pattern inside audio data: it counts only
  // when the next frame's header follows it, as the first header does.
  const int64_t expected = FPos;
  uint8_t b[4];
  for (;;) {
    if (FPos < FDataStart) return false;
    // The first header must turn up within HookBufferSize bytes of the data start.
    if (!Synchronised && FPos > FDataStart + HookBufferSize) return false;
    int32_t got = 0;
    if (!ReadBytes(b, 4, got)) return false;
    const uint32_t w = Be32(b);
    bool candidate;
    if (!Synchronised) {
      if (w == 0x52494646u && FRiffDataStart == -1) {  // "RIFF": frames only inside its data chunk
        FRiffSeen = true;
        if (FindRiffData(FPos - 4)) {
          // Rounding down can land before the chunk's data, which is why a candidate must also lie
          // at or behind FRiffDataStart. With data at 46 and alignment 4 the search resumes at 44,
          // and a match there is ignored.
          FPos = FRiffDataStart & ~int64_t(FAlignment - 1);
          continue;
        }
      }
      candidate = (w >> 20) == 0xFFF && FRiffDataStart != -2 && (FRiffDataStart < 0 || FPos - 4 >= FRiffDataStart);
    } else {
      // SyncPattern and SingleChannel come from the first accepted header.
      candidate = (w & SyncMask) == SyncPattern && (((w >> 6) & 3) == 3) == SingleChannel;
    }
    if (candidate) {
      if (Header.Accept(w, !Synchronised) && ((Synchronised && FPos - 4 == expected) || HasSuccessor(w))) {
        if (!Synchronised) {
          // Bytes in front of the first frame now count as leading skip, which keeps them out of
          // the frame counts and seek positions.
          FLeadingSkip = FPos - 4;
          FDataStart = FLeadingSkip;
        }
        // A seek therefore sets FrameIndex to one less than the frame it wants. FPos is left right
        // behind the header word, where the body begins.
        ++FrameIndex;
        if (ExactPosition && FrameIndex > HighestIndex) HighestIndex = FrameIndex;
        Word = w;
        return true;
      }
      if (--candidates <= 0) return false;
    }
    // Four bytes were read, so going back three tries the next byte position.
    FPos -= 3;
  }
}

bool TBitStream::ReadFrameBody(int32_t Length) {
  if (Length < 0 || Length >= FrameBufferSize) return false;
  // Taken before the read moves FPos; the copy is written at this same place.
  const int64_t at = FPos;
  int32_t got = 0;
  if (!ReadBytes(FFrame, Length, got)) return false;
  // Clears what a longer earlier frame may have left behind the body.
  std::memset(FFrame + Length, 0, 8);
  FBodyLength = Length;
  FBitPos = 0;
  FBitLimit = uint32_t(Length) * 8;
  // The hook runs before the write, so what it changes in FFrame ends up in the copy. A failed
  // write does not stop the reading; it only makes FinishCopy refuse to replace the target.
  if (FHookMode && FHookProc) {
    FHookProc(this, FFrame, 0, Length, FHookData);
    if (FCopy != INVALID_HANDLE_VALUE) {
      LARGE_INTEGER p;
      p.QuadPart = FStartOffset + at;
      DWORD written = 0;
      if (!SetFilePointerEx(FCopy, p, nullptr, FILE_BEGIN) ||
          !WriteFile(FCopy, FFrame, DWORD(Length), &written, nullptr) || written != DWORD(Length))
        FCopyFailed = true;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------

THeader::~THeader() { delete Crc; }

// Refuses bit rate indexes 0 and 15 in every case. A first header may have any valid layer and
// sampling rate; later ones must keep the layer, while SyncHeader has already compared version and
// sampling rate.
bool THeader::Accept(uint32_t Word, bool First) const {
  const uint32_t layerBits = (Word >> 17) & 3, bri = (Word >> 12) & 15, sri = (Word >> 10) & 3;
  if (bri < 1 || bri > 14) return false;
  if (First) return sri < 3 && layerBits != 0;
  return int32_t(4 - layerBits) == Layer;
}

void THeader::TakeFields(uint32_t Word) {
  Version = ((Word >> 19) & 1) ? v1 : v2LSF;
  Layer = int32_t(4 - ((Word >> 17) & 3));
  ProtectionBit = int32_t((Word >> 16) & 1);
  BitRateIndex = int32_t((Word >> 12) & 15);
  SampleRateIndex = int32_t((Word >> 10) & 3);
  Padding = int32_t((Word >> 9) & 1);
  Mode = TSampleMode((Word >> 6) & 3);
  ModeExtension = int32_t((Word >> 4) & 3);
  Copyright = int32_t((Word >> 3) & 1);
  Original = int32_t((Word >> 2) & 1);
  // Needs the assignments above: the table choice and the lengths below are computed from them.
  const MpegAudio::THeaderFields f = FieldsOf(*this);
  if (Layer == 1) {
    Subbands = 32;
  } else {
    AllocTable = MpegAudio::Layer2AllocTable(f);
    Subbands = MpegTables::L2AllocTables[AllocTable].Sblimit;
  }
  // In joint stereo the bound is 4, 8, 12 or 16, but no more than Subbands: extension 2 gives 12,
  // or 8 if there are only 8 subbands. In the other modes it is 0.
  IntensityBound = Mode == smJointStereo ? std::min(4 + 4 * ModeExtension, Subbands) : 0;
  const int32_t frame = int32_t(f.FrameBytes());
  BodyLength = frame - 4;
  // The bytes left for Layer III main data. A 417-byte MPEG-1 stereo frame without checksum has
  // 417 - 4 - 32 = 381, with one 379.
  MainDataSlots = Layer == 3 ? frame - 4 - int32_t(f.SideInfoBytes()) - (ProtectionBit ? 0 : 2) : 0;
}

int32_t THeader::SampleRate() const { return int32_t(FieldsOf(*this).SampleRate()); }

int32_t THeader::BitRate() const { return int32_t(FieldsOf(*this).BitRate()); }

// Without Out the body goes to the stream's frame buffer, ready for bit reading. With Out the raw
// frame is stored there, header first, so Out needs room for BodyLength + 4 bytes, and the
// checksum is not handled. When the body cannot be read, the fields and FrameIndex already belong
// to the failed frame.
bool THeader::ReadHeader(TBitStream& Stream, TCrc16** CrcOut, uint8_t* Out) {
  const bool first = !Synchronised;
  uint32_t word = 0;
  if (!Stream.SyncHeader(word, Synchronised, *this)) return false;
  TakeFields(word);
  if (first) {
    Stream.SyncPattern = word & SyncMask;
    Stream.SingleChannel = Mode == smSingleChannel;
    Synchronised = true;
  }
  if (Out) {
    for (int i = 0; i < 4; ++i) Out[i] = uint8_t(word >> (24 - 8 * i));
    int32_t got = 0;
    if (BodyLength >= TBitStream::FrameBufferSize || !Stream.ReadBytes(Out + 4, BodyLength, got)) return false;
  } else if (!Stream.ReadFrameBody(BodyLength)) {
    return false;
  }
  // Done for the first frame only, whose length becomes the reference for fixed-length seeks and
  // frame counts.
  if (FirstBodyLength == 0) {
    const uint8_t* body = Out ? Out + 4 : Stream.FrameData();
    // A Xing tag stands where main data would begin, behind the side info and any checksum; a VBRI
    // tag stands 32 bytes behind the header.
    const int32_t side = int32_t(FieldsOf(*this).SideInfoBytes()) + (ProtectionBit ? 0 : 2);
    auto tagAt = [&](int32_t At, const char* Tag) {
      return At + 4 <= BodyLength && std::memcmp(body + At, Tag, 4) == 0;
    };
    Vbr = Layer == 3 && (tagAt(side, "Xing") || tagAt(side, "VBRI") || tagAt(32, "VBRI"));
    FirstBodyLength = BodyLength;
    FirstPadding = Padding != 0;
  }
  if (!Out) {
    if (ProtectionBit == 0) {
      // Reading the checksum also moves the bit position to the data behind it.
      Checksum = uint16_t(Stream.GetBits(16));
      if (!Crc) Crc = new TCrc16;
      *Crc = TCrc16();
      // The checksum covers only the lower half of the header word. The register restarts for each
      // frame, and the caller adds the protected body bits through CrcOut. The object stays owned
      // by the header and is deleted at the next frame without a checksum, so the pointer must not
      // be kept.
      Crc->AddBits(word & 0xFFFF, 16);
    } else {
      delete Crc;
      Crc = nullptr;
    }
    if (CrcOut) *CrcOut = Crc;
  }
  StoreLength(Stream.FrameIndex, BodyLength + 4, Stream);
  return true;
}

void THeader::StoreLength(int32_t Index, int32_t Length, const TBitStream& Stream) {
  if (Index < 0) return;
  // The first size is an estimate, which is why FirstBodyLength has to be set before. Zero marks a
  // frame whose length is not known.
  if (FTable.empty()) FTable.assign(size_t(std::max(0, FrameCount(Stream))) + 256, 0);
  while (size_t(Index) >= FTable.size()) FTable.resize(FTable.size() + 256, 0);
  FTable[size_t(Index)] = Length;
}

// Counts only the unbroken run from frame 0. With lengths stored for frames 0, 1 and 5 the result
// is 2, because a position can only be summed up without gaps.
int32_t THeader::FrameTableCount() const {
  int32_t n = 0;
  while (size_t(n) < FTable.size() && FTable[size_t(n)] > 0) ++n;
  return n;
}

void THeader::SetFrameTable(const int32_t* Table, int32_t Bytes) {
  FTable.clear();
  // Bytes is the size of the table in bytes, 4 per entry; the entries are copied.
  if (Table && Bytes > 0) FTable.assign(Table, Table + Bytes / 4);
}

bool THeader::SeekFixed(TBitStream& Stream, int32_t Frame, int32_t FrameBytes) {
  // With the data at 100 and 417-byte frames, frame 10 is sought at 4270, or 4268 with alignment
  // 4. The header search then runs forward from there, and a header found off that spot also needs
  // a valid successor.
  int64_t pos = Stream.DataStart() + int64_t(Frame) * FrameBytes;
  pos &= ~int64_t(Stream.Alignment() - 1);
  if (Stream.Seek(pos, 0) < 0) return false;
  Stream.FrameIndex = Frame - 1;
  return ReadHeader(Stream, nullptr);
}

bool THeader::SeekToFrame(TBitStream& Stream, int32_t Frame) {
  if (Frame < 0) Frame = 0;
  const int32_t known = FrameTableCount();
  // A table that reaches the frame gives its exact place, whatever the rate.
  if (Frame <= known) {
    // Summing the first Frame lengths also works when Frame equals known: that is the start of the
    // first frame not yet measured.
    int64_t pos = Stream.DataStart();
    for (int32_t i = 0; i < Frame; ++i) pos += FTable[size_t(i)];
    pos &= ~int64_t(Stream.Alignment() - 1);
    if (Stream.Seek(pos, 0) < 0) return false;
    Stream.FrameIndex = Frame - 1;
    return ReadHeader(Stream, nullptr);
  }
  // At 48 and 32 kHz and their halves, frames of one bit rate all have the same length. At index 0
  // (44.1 and 22.05 kHz) padding makes them vary by a slot.
  if (SampleRateIndex != 0) return SeekFixed(Stream, Frame, FirstBodyLength + 4);
  if (Stream.ExactPosition) {
    // Read forward from the last known frame, extending the table.
    int64_t pos = Stream.DataStart();
    for (int32_t i = 0; i < known; ++i) pos += FTable[size_t(i)];
    if (Stream.Seek(pos, 0) < 0) return false;
    // Each ReadHeader raises FrameIndex by one and stores that frame's length, so the loop stops
    // just before the wanted frame.
    Stream.FrameIndex = known - 1;
    while (Stream.FrameIndex < Frame - 1)
      if (!ReadHeader(Stream, nullptr)) return false;
    return ReadHeader(Stream, nullptr);
  }
  // An estimate from the unpadded length, which ignores the padding bytes in between.
  return SeekFixed(Stream, Frame, FirstBodyLength - (FirstPadding ? 1 : 0) + 4);
}

// Divides by the unpadded length, so for a constant bit rate this is the high estimate: 4,170,000
// bytes at 417 give 10000 frames. It is 0 before the first frame has been read.
int32_t THeader::FrameCount(const TBitStream& Stream) const {
  const int64_t frame = FirstBodyLength - (FirstPadding ? 1 : 0) + 4;
  if (FirstBodyLength <= 0 || frame <= 0) return 0;
  return int32_t(std::max<int64_t>(0, Stream.Size() - Stream.LeadingSkip() - Stream.TrailingHeader()) / frame);
}

// The low estimate, as if every frame were padded: the same 4,170,000 bytes at 418 give 9976.
int32_t THeader::FrameCountPadded(const TBitStream& Stream) const {
  const int64_t frame = FirstBodyLength - (FirstPadding ? 1 : 0) + 5;
  if (FirstBodyLength <= 0) return 0;
  return int32_t(std::max<int64_t>(0, Stream.Size() - Stream.LeadingSkip() - Stream.TrailingHeader()) / frame);
}

double THeader::MsPerFrame() const {
  // Ordered by sampling rate index, 44.1, 48 and 32 kHz: 1152 / 44100 is 26.12 ms. Layer III needs
  // no doubling at the lower rates because its frames halve to 576 samples there.
  static const double layer1[3] = {8.707483, 8.0, 12.0}, others[3] = {26.12245, 24.0, 36.0};
  const int32_t i = std::clamp(SampleRateIndex, 0, 2);
  const double ms = Layer == 1 ? layer1[i] : others[i];
  // Layers I and II keep their 384 and 1152 samples at the lower rates: twice as long.
  return (Version == v2LSF && Layer != 3) ? 2 * ms : ms;
}

std::string THeader::BitRateText() const {
  if (BitRateIndex == 0) return "free format";
  if (BitRateIndex == 15) return "forbidden";
  return std::to_string(BitRate() / 1000) + " kbit/s";
}

// Takes the number from the text: "128 kbit/s" gives 128, while "free format" and "forbidden" fail
// at their first letter and give 0.
int32_t THeader::BitRateKbps() const {
  const std::string t = BitRateText();
  const std::string number = t.substr(0, t.find(' '));
  int32_t v = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// ---------------------------------------------------------------------------------

TBuffer::TBuffer(int32_t Channels) : FChannels(Channels == 2 ? 2 : 1) { Clear(); }

// In bytes. Channel 1 starts 2 bytes in, so its offset is reduced by 2 before comparing. The
// channel that is behind sets the limit: offsets 12 and 10 give 8.
int32_t TBuffer::Written() const { return FChannels == 2 ? std::min(FOffset[0], FOffset[1] - 2) : FOffset[0]; }

int32_t TBuffer::Read(void* Dest, int32_t Count) {
  const int32_t n = std::max(0, std::min(Count, Written() - FRead));
  std::memcpy(Dest, reinterpret_cast<const uint8_t*>(FData) + FRead, size_t(n));
  FRead += n;
  // Once all is read, writing starts again at the front. This also happens when only one channel
  // has been written, whose samples are then dropped, so read only after both channels are
  // complete.
  if (FRead >= Written()) Clear();
  return n;
}

void TBuffer::Clear() {
  FOffset[0] = 0;
  FOffset[1] = 2;
  FRead = 0;
}

}  // namespace MpegDec
