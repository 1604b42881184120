/*
 * Buffers encoded bytes in a power-of-two ring and finds whole layer III frames in it. Bytes enter
 * through Feed or, when a reader is set, through Refill, and leave through the bit reader.
 * NextFrame picks the step from the last status: Search while unsynchronised, CheckNext once a
 * frame has been accepted. Both read ahead and then use FRewind to return to the header, so the
 * consumer must itself move past a frame before the next call.
 */
#include "Mp3Stream.h"

#include <cstring>
#include <new>

#include "mpegaudio/MpegHeader.h"

bool mp3_FrameHeader::Parse(uint32_t Word) {
  *this = mp3_FrameHeader();
  MpegAudio::THeaderFields f;
  if (!MpegAudio::ParseHeader(Word, f) || f.Layer != 3) return false;
  Raw = Word;
  VersionBit20 = (Word >> 20) & 1;
  VersionBit19 = (Word >> 19) & 1;
  Layer = f.Layer;
  Protection = f.HasCrc() ? 1 : 0;
  BitrateIndex = f.BitRateIndex;
  SampleRateIndex = f.SampleRateIndex;
  Padding = f.Padding;
  Private = f.Private;
  Mode = f.Mode;
  ModeExtension = f.ModeExtension;
  Copyright = f.Copyright;
  Original = f.Original;
  Emphasis = f.Emphasis;
  Version = f.Version;
  Channels = f.Channels();
  SampleRate = f.SampleRate();
  BitRate = f.BitRate();
  SamplesPerFrame = f.SamplesPerFrame();
  FrameBits = 8 * f.FrameBytes();
  // 1152 samples at 44100 Hz last about 26.12 ms.
  FrameDuration = float(SamplesPerFrame) * 1000.0f / float(SampleRate);
  Valid = true;
  return true;
}

mp3_InputStream::~mp3_InputStream() {
  if (FOwns) delete[] FMem;
}

bool mp3_InputStream::Init(uint32_t Size, uint8_t* Memory) {
  // The masks used for wrapping work only with a power of two: 5000 becomes 8192, and 70000 stops
  // at 65536.
  uint32_t size = 1;
  while (size < Size && size < 65536) size <<= 1;
  if (Memory) {
    FMem = Memory;
    FOwns = false;
  } else {
    FMem = new (std::nothrow) uint8_t[size];
    if (!FMem) return false;
    FOwns = true;
  }
  FSize = size;
  FSizeBits = size * 8;
  Reset();
  return true;
}

void mp3_InputStream::Reset() {
  FBitsHeld = FWrite = FReadPos = FRewind = 0;
  FEndOfInput = false;
  FHeader = mp3_FrameHeader();
  // This status sends the next NextFrame to Search, as there is no sync pattern to check against.
  // The reader and the memory are kept.
  FStatus = MP3S_W_SYNC_SEARCHED;
  FSyncPattern = FVerify = FFailed = 0;
}

int32_t mp3_InputStream::Feed(const uint8_t* Data, int32_t Length) {
  if (!Data || Length <= 0) return 0;
  // Takes only what fits; the caller must offer the rest again, going by the returned count.
  uint32_t n = uint32_t(Length) < FreeSpace() ? uint32_t(Length) : FreeSpace();
  // The copy is split at the end of the ring: with 8192 bytes, FWrite at 8000 and n = 500, 192
  // bytes go to the end and 308 to the start.
  uint32_t first = FSize - FWrite < n ? FSize - FWrite : n;
  std::memcpy(FMem + FWrite, Data, first);
  std::memcpy(FMem, Data + first, n - first);
  FWrite = (FWrite + n) & (FSize - 1);
  FBitsHeld += n * 8;
  return int32_t(n);
}

uint32_t mp3_InputStream::Peek32() const {
  uint32_t mask = FSize - 1, byte = FReadPos >> 3;
  uint64_t v = 0;
  // Five bytes are needed because 32 bits starting inside a byte reach into a fifth. The final
  // cast drops the bits already consumed at the top.
  for (uint32_t i = 0; i < 5; ++i) v = (v << 8) | FMem[(byte + i) & mask];
  return uint32_t(v >> (8 - (FReadPos & 7)));
}

void mp3_InputStream::Skip(uint32_t Bits) {
  // There is no check against FBitsHeld: skipping more than is held would make the unsigned count
  // wrap.
  FReadPos = (FReadPos + Bits) & (FSizeBits - 1);
  FBitsHeld -= Bits;
  FRewind += Bits;
}

uint32_t mp3_InputStream::ReadBits(uint32_t Count) {
  uint32_t v = Peek32() >> (32 - Count);
  Skip(Count);
  return v;
}

void mp3_InputStream::Rewind(uint32_t Bits) {
  FReadPos = (FReadPos - Bits) & (FSizeBits - 1);
  FBitsHeld += Bits;
  FRewind = 0;
}

void mp3_InputStream::ReadBytes(uint8_t* Dest, uint32_t Count) {
  if ((FReadPos & 7) == 0) {
    uint32_t byte = FReadPos >> 3;
    uint32_t first = FSize - byte < Count ? FSize - byte : Count;
    std::memcpy(Dest, FMem + byte, first);
    std::memcpy(Dest + first, FMem, Count - first);
    Skip(Count * 8);
  } else {
    for (uint32_t i = 0; i < Count; ++i) Dest[i] = uint8_t(ReadBits(8));
  }
}

void mp3_InputStream::Refill() {
  while (FreeSpace() > 0) {
    // Asks only for the contiguous stretch up to the end of the ring; a second round fills the
    // part at the start. A short read ends the loop.
    uint32_t ask = FSize - FWrite < FreeSpace() ? FSize - FWrite : FreeSpace();
    int32_t got = 0;
    FReader->Read(FMem + FWrite, int32_t(ask), &got);
    if (got < 0) got = 0;
    if (uint32_t(got) > ask) got = int32_t(ask);
    FWrite = (FWrite + uint32_t(got)) & (FSize - 1);
    FBitsHeld += uint32_t(got) * 8;
    if (uint32_t(got) < ask) break;
  }
  if (FReader->AtEnd()) FEndOfInput = true;
}

Mp3Status mp3_InputStream::NextFrame() {
  Mp3Status st = FStatus;
  // The end state is kept until Reset.
  if (st == MP3S_W_SYNC_EOF) return st;
  if (FReader && ((FHeader.Valid && FBitsHeld < FHeader.FrameBits) || st == MP3S_W_SYNC_NEEDDATA ||
                  st == MP3S_W_SYNC_SEARCHED || FBitsHeld == 0))
    Refill();
  // Too few bits for a header. A stream in sync goes on waiting, while a lost one falls back to
  // searching.
  if (FBitsHeld < 32)
    st = (st == MP3S_OK || st == MP3S_W_SYNC_NEEDDATA) ? MP3S_W_SYNC_NEEDDATA : MP3S_W_SYNC_SEARCHED;
  else if (st == MP3S_OK || st == MP3S_W_SYNC_NEEDDATA)
    st = CheckNext();
  else
    st = Search();
  if (FEndOfInput && (st == MP3S_W_SYNC_SEARCHED || st == MP3S_W_SYNC_NEEDDATA)) st = MP3S_W_SYNC_EOF;
  FStatus = st;
  return st;
}

Mp3Status mp3_InputStream::Search() {
  for (;;) {
    FRewind = 0;
    if (FBitsHeld < 32) return MP3S_W_SYNC_SEARCHED;
    uint32_t h = ReadBits(32);
    mp3_FrameHeader hdr;
    if (hdr.Parse(h)) {
      uint32_t f = hdr.FrameBits;
      // The header has been read already, so this demands the whole frame plus the 32 bits of its
      // successor's header.
      if (FBitsHeld < f) {
        Rewind(FRewind);
        return MP3S_W_SYNC_SEARCHED;
      }
      Skip(f - 32);
      uint32_t next = ReadBits(32);
      if (((next ^ h) & ~MP3_SYNC_FREE_MASK) == 0) {
        FSyncPattern = h & ~MP3_SYNC_FREE_MASK;
        // The next ten frames that CheckNext accepts are compared with their successors as well.
        FVerify = 10;
        Rewind(FRewind);
        FHeader = hdr;
        return MP3S_OK;
      }
    }
    ++FFailed;
    Rewind(FRewind);
    // Moves on by a single bit, so a frame may start inside a byte; ReadBytes has a path for that.
    Skip(1);
  }
}

Mp3Status mp3_InputStream::CheckNext() {
  FFailed = 0;
  FRewind = 0;
  uint32_t heldBefore = FBitsHeld;
  uint32_t h = ReadBits(32);
  mp3_FrameHeader hdr;
  if ((h & ~MP3_SYNC_FREE_MASK) != FSyncPattern || !hdr.Parse(h)) {
    Rewind(FRewind);
    return MP3S_W_SYNC_LOST;
  }
  uint32_t f = hdr.FrameBits;
  // The count from before the header was read is compared, since FrameBits includes the header.
  if (heldBefore < f) {
    Rewind(FRewind);
    return MP3S_W_SYNC_NEEDDATA;
  }
  if (FVerify > 0) {
    // If the following header is not buffered yet, the frame is accepted without the comparison
    // and still uses up one of the checks.
    if (FBitsHeld >= f) {
      Skip(f - 32);
      uint32_t next = ReadBits(32);
      if ((next & ~MP3_SYNC_FREE_MASK) != FSyncPattern) {
        Rewind(FRewind);
        return MP3S_W_SYNC_LOST;
      }
    }
    --FVerify;
  }
  Rewind(FRewind);
  FHeader = hdr;
  return MP3S_OK;
}
