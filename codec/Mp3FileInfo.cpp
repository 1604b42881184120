/*
 * Walks the frames in a block of MP3 data, gathers totals and repeating patterns of frame size and
 * bit rate, and reads a VBRI or Xing header from the first frame. Scan resets the object and fills
 * the info record, the wave format and the seek data; the position calls and WaveFormat only read
 * these, so they need a successful Scan first. A header's frame and byte counts take precedence
 * over what the frames and the caller's file size suggest. The functions at the end reach decoders
 * and scanners through typed handles.
 */
#include "Mp3FileInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Mp3Handles.h"

namespace {

// The scanner's input: the caller's bytes, pulled by the ring as it needs them.
class TMemoryReader final : public mp3_IReader {
 public:
  // The bytes are not copied, so they must outlive the reader. A negative length counts as empty.
  TMemoryReader(const uint8_t* Data, int32_t Length) : FData(Data), FLength(Length > 0 ? Length : 0) {}
  void Read(void* Dest, int32_t Max, int32_t* Done) override {
    int32_t n = std::min(Max, FLength - FPos);
    if (n > 0) std::memcpy(Dest, FData + FPos, size_t(n));
    FPos += std::max(n, 0);
    *Done = std::max(n, 0);
  }
  bool AtEnd() override { return FPos >= FLength; }
  // Bytes handed to the ring so far, which runs ahead of the parser; Scan subtracts the bits still
  // held to get the parser's place.
  int32_t Pos() const { return FPos; }

 private:
  const uint8_t* FData;
  int32_t FLength, FPos = 0;
};

// A repeating pattern of up to 4 values: the shortest period that every value so far keeps.
struct TPattern {
  // First keeps the opening values for Sum; Last is a ring of the latest four, indexed by Count &
  // 3.
  uint32_t First[4] = {}, Last[4] = {};
  uint32_t Count = 0;
  bool Valid[5] = {false, true, true, true, true};
  // Each period p stays valid while every value equals the one p places before. Sizes 417, 418,
  // 417, 418 rule out 1 and 3 and leave 2. The comparison must precede the store, because for p =
  // 4 the value compared sits in the slot about to be overwritten.
  void Add(uint32_t v) {
    for (uint32_t p = 1; p <= 4; ++p)
      if (Count >= p && Last[(Count - p) & 3] != v) Valid[p] = false;
    if (Count < 4) First[Count] = v;
    Last[Count & 3] = v;
    ++Count;
  }
  // Returns the shortest surviving period, or 0. Count >= p keeps it from claiming a period longer
  // than the values seen; a single value has period 1.
  uint32_t Period() const {
    for (uint32_t p = 1; p <= 4; ++p)
      if (Valid[p] && Count >= p) return p;
    return 0;
  }
  uint64_t Sum(uint32_t p) const {
    uint64_t s = 0;
    for (uint32_t i = 0; i < p; ++i) s += First[i];
    return s;
  }
};

// The bytes are widened before the shift, since a top byte of 128 or more shifted by 24 as int
// would reach the sign bit.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

}  // namespace

// Needs Left of at least 62, the fixed part ahead of the table; Scan checks this, and the unsigned
// Left - 62 below relies on it.
void mp3_FileInfo::ReadVbri(const uint8_t* f, int32_t Left) {
  FVbriFound = true;
  FVbriVersion = Be16(f + 40);
  FVbriDelay = Be16(f + 42);
  FVbriQuality = Be16(f + 44);
  FVbriBytes = Be32(f + 46);
  FVbriFrames = Be32(f + 50);
  FVbriEntries = Be16(f + 54);
  FVbriScale = Be16(f + 56);
  FVbriEntrySize = Be16(f + 58);
  FVbriFramesPerEntry = Be16(f + 60);
  // Only the entries that are really there count.
  if (FVbriEntrySize < 1 || FVbriEntrySize > 4)
    FVbriEntries = 0;
  else
    FVbriEntries = std::min<uint32_t>(FVbriEntries, uint32_t(Left - 62) / FVbriEntrySize);
  // One element more than entries: element i is where entry i starts. Entry values 3 and 4 with a
  // scale of 100 give 0, 300, 700.
  FVbriTable.assign(FVbriEntries + 1, 0);
  for (uint32_t i = 0; i < FVbriEntries; ++i) {
    const uint8_t* e = f + 62 + i * FVbriEntrySize;
    uint32_t v = 0;
    for (uint32_t b = 0; b < FVbriEntrySize; ++b) v = v << 8 | e[b];
    FVbriTable[i + 1] = FVbriTable[i] + int64_t(v) * FVbriScale;
  }
}

void mp3_FileInfo::ReadXing(const uint8_t* f, int32_t Left, const mp3_FrameHeader& H) {
  // The tag follows the four header bytes and the side information, whose length depends on
  // version and channels.
  const int32_t at = H.Version == 0 ? (H.Channels == 2 ? 36 : 21) : (H.Channels == 2 ? 21 : 13);
  // 120 bytes cover the tag, the flags and all four optional fields (4 + 4 + 4 + 4 + 100 + 4), so
  // the reads below need no further checks.
  if (Left < at + 120 || std::memcmp(f + at, "Xing", 4) != 0) return;
  FXingFound = true;
  const uint8_t* p = f + at + 4;
  FXingFlags = Be32(p);
  p += 4;
  // A field takes up space only when its flag is set, so the pointer moves on only then and the
  // order of these lines is fixed.
  if (FXingFlags & 1) FXingFrames = Be32(p), p += 4;
  if (FXingFlags & 2) FXingBytes = Be32(p), p += 4;
  if (FXingFlags & 4) std::memcpy(FXingToc, p, 100), p += 100;
  if (FXingFlags & 8) FXingQuality = Be32(p);
}

// Everything is reset first, so an object can be scanned again. FInfo is filled only after the
// last failure exit and stays zero when the scan fails.
bool mp3_FileInfo::Scan(const void* Data, int32_t Length, int64_t FileSize) {
  FVbriFound = FXingFound = false;
  FInfo = mp3_Info();
  FFormat = mp3_WaveFormat();
  FFileSize = FileSize;
  FFirstFrameBits = -1;
  FFrameDuration = 0;
  FPatternFrames = FPatternBytes = 0;
  FVbriVersion = FVbriDelay = FVbriQuality = FVbriBytes = FVbriFrames = 0;
  FVbriEntries = FVbriScale = FVbriEntrySize = FVbriFramesPerEntry = 0;
  FVbriTable.clear();
  FXingFlags = FXingFrames = FXingBytes = FXingQuality = 0;
  std::memset(FXingToc, 0, sizeof FXingToc);
  if (!Data || Length <= 0) return false;

  const uint8_t* data = static_cast<const uint8_t*>(Data);
  mp3_InputStream in;
  if (!in.Init(65536, nullptr)) return false;
  TMemoryReader reader(data, Length);
  in.SetReader(&reader);
  // The whole input is at hand, so its end is declared before the first frame is sought; the
  // loop's normal exit is MP3S_W_SYNC_EOF.
  in.SetEndOfInput();

  uint64_t frames = 0, sumChannels = 0, sumRate = 0, sumBitRate = 0, padded = 0, crc = 0;
  TPattern sizes, rates;
  mp3_FrameHeader first;
  for (;;) {
    Mp3Status s = in.NextFrame();
    if (s == MP3S_W_SYNC_EOF) break;
    // Severity 3 aborts the scan; other statuses that are not MP3S_OK just lead to the next
    // attempt.
    if (Mp3Severity(s) == 3) return false;
    if (s != MP3S_OK) continue;
    const mp3_FrameHeader& h = in.Header();
    if (frames == 0) {
      // Bits pulled less bits still held: 4096 bytes pulled with 32000 bits held gives bit 768,
      // byte 96. It must be taken before Skip moves on.
      FFirstFrameBits = int64_t(reader.Pos()) * 8 - in.BitsHeld();
      first = h;
    }
    ++frames;
    sumChannels += h.Channels;
    sumRate += h.SampleRate;
    sumBitRate += h.BitRate;
    padded += h.Padding;
    crc += h.Protection;
    sizes.Add(h.FrameBits / 8);
    rates.Add(h.BitRate);
    in.Skip(h.FrameBits);
  }
  if (frames == 0) return false;

  FFrameDuration = first.FrameDuration;
  const uint32_t ratePeriod = rates.Period(), sizePeriod = sizes.Period();
  // With a repeating pattern one period is averaged, so a scan that stops in mid-pattern does not
  // skew the rate; otherwise it is the mean of all frames.
  uint32_t avgBitRate = ratePeriod ? uint32_t(rates.Sum(ratePeriod) / ratePeriod) : uint32_t(sumBitRate / frames);
  FPatternFrames = sizePeriod;
  FPatternBytes = sizePeriod ? uint32_t(sizes.Sum(sizePeriod)) : 0;

  // A mixture of padded and unpadded frames sets neither padding flag; the CRC flags work the same
  // way.
  uint32_t flags = padded == frames ? MP3_WF_PADDING_ISO : padded == 0 ? MP3_WF_PADDING_OFF : 0;
  flags |= crc == frames ? MP3_WF_CRC_ON : crc == 0 ? MP3_WF_CRC_OFF : 0;
  if (!ratePeriod) flags |= MP3_WF_VBR;

  // A Xing or VBRI header in the first frame.
  uint32_t duration = 0;
  bool durationKnown = false;
  if (FFirstFrameBits >= 0 && FFirstFrameBits / 8 < Length) {
    const int32_t off = int32_t(FFirstFrameBits / 8);
    const uint8_t* f = data + off;
    const int32_t left = Length - off;
    // The VBRI tag is sought at offset 36 whatever the version and channels. Any version but 1
    // falls through to the Xing test.
    if (left >= 62 && std::memcmp(f + 36, "VBRI", 4) == 0 && Be16(f + 40) == 1)
      ReadVbri(f, left);
    else
      ReadXing(f, left, first);
    uint32_t hdrFrames = 0, hdrBytes = 0;
    if (FVbriFound)
      hdrFrames = FVbriFrames, hdrBytes = FVbriBytes;
    else if (FXingFound && (FXingFlags & 3) == 3)
      hdrFrames = FXingFrames, hdrBytes = FXingBytes;
    if (FVbriFound || FXingFound) flags |= MP3_WF_VBR;
    if (hdrFrames && hdrBytes && first.SampleRate) {
      // Frames hold 576 samples up to 24000 Hz and 1152 above. At 44100 Hz a frame lasts 26.122
      // ms, so 1000 frames with 418000 bytes give 26122 ms and 128012 bit/s.
      const double frameMs = (first.SampleRate < 24001 ? 576.0 : 1152.0) * 1000.0 / first.SampleRate;
      avgBitRate = uint32_t(double(hdrBytes) * 8.0 / (double(hdrFrames) * frameMs * 0.001));
      duration = uint32_t(hdrFrames * frameMs);
      durationKnown = true;
    }
  }

  FFormat.FormatTag = 85;
  FFormat.Channels = uint16_t(sumChannels / frames);
  FFormat.SamplesPerSec = uint32_t(sumRate / frames);
  FFormat.AvgBytesPerSec = avgBitRate / 8;
  FFormat.BlockAlign = 1;
  FFormat.BitsPerSample = 0;
  FFormat.ExtraSize = 12;
  FFormat.Id = 1;
  FFormat.Flags = flags;
  // Sizes alternating between 417 and 418 give a block of 835 bytes and 2 frames. Without a
  // pattern the size 1 is a marker that WaveFormat can replace.
  FFormat.BlockSize = uint16_t(sizePeriod ? FPatternBytes : 1);
  FFormat.FramesPerBlock = uint16_t(sizePeriod ? sizePeriod : 1);
  FFormat.CodecDelay = 0;

  if (FVbriFound)
    FFileSize = FVbriBytes;
  else if (FXingFound && (FXingFlags & 2))
    FFileSize = FXingBytes;
  FInfo.AvgBitRate = avgBitRate;
  FInfo.Channels = FFormat.Channels;
  FInfo.SampleRate = FFormat.SamplesPerSec;
  // The header's duration wins. The estimate needs at least 8 bit/s, because the integer division
  // by 8 would otherwise make the divisor zero.
  if (durationKnown)
    FInfo.Duration = duration;
  else if (FFileSize > 0 && avgBitRate >= 8)
    FInfo.Duration = uint32_t(double(FFileSize) / (avgBitRate / 8) * 1000.0);
  FInfo.Vbr = (flags & MP3_WF_VBR) ? 1 : 0;
  FInfo.Header = (FVbriFound || FXingFound) ? 1 : 0;
  // VBRI counts as seekable, Xing only with its table of contents, and a stream without either
  // only at a constant rate.
  FInfo.Seekable = FVbriFound ? 1 : FXingFound ? ((FXingFlags & 4) ? 1 : 0) : FInfo.Vbr ? 0 : 1;
  return true;
}

mp3_WaveFormat mp3_FileInfo::WaveFormat(bool RealBlockSize) const {
  mp3_WaveFormat w = FFormat;
  if (RealBlockSize && w.BlockSize == 1 && w.SamplesPerSec) {
    // Samples per frame divided by 8: 128000 * 144 / 44100 gives 417 bytes.
    const uint32_t perFrame = w.SamplesPerSec < 32000 ? 72 : 144;
    w.BlockSize = uint16_t(uint64_t(FInfo.AvgBitRate) * perFrame / w.SamplesPerSec * w.FramesPerBlock);
  }
  return w;
}

int64_t mp3_FileInfo::PercentToPosition(float Percent) {
  double x = std::clamp(double(Percent), 0.0, 100.0);
  if (FXingFound && (FXingFlags & 4) && FFileSize > 0) {
    // Table values are 256ths of the file, interpolated between percents. At 50.5 with neighbours
    // 120 and 124 the result is 122/256 of the size; 100 percent uses entry 99 and ends at 256,
    // the full size.
    int p = std::min(int(std::floor(x)), 99);
    double a = FXingToc[p], b = p == 99 ? 256.0 : FXingToc[p + 1];
    double pos = (a + (x - p) * (b - a)) * double(FFileSize) / 256.0;
    return std::min(FFileSize, int64_t(pos));
  }
  // This and TimeToPosition call each other but cannot loop: with a Xing table, a nonzero duration
  // implies a positive FFileSize, so the branch above is taken.
  return TimeToPosition(float(x * 0.01 * FInfo.Duration));
}

int64_t mp3_FileInfo::TimeToPosition(float Ms) {
  double t = std::clamp(double(Ms), 0.0, double(FInfo.Duration));
  if (FXingFound && (FXingFlags & 4)) return FInfo.Duration ? PercentToPosition(float(t / FInfo.Duration * 100.0)) : 0;
  if (FVbriFound && FVbriEntries > 0 && FVbriFramesPerEntry > 0 && FFrameDuration > 0) {
    // Time as a fractional entry index: 600 ms at 24 ms a frame and 10 frames an entry gives 2.5,
    // halfway between elements 2 and 3.
    double e = t / FFrameDuration / FVbriFramesPerEntry;
    e = std::clamp(e, 0.0, double(FVbriEntries));
    // At the very end e equals the entry count; holding i one lower makes the fraction 1, which
    // yields the end of the last entry.
    uint32_t i = std::min(uint32_t(e), FVbriEntries - 1);
    double a = double(FVbriTable[i]);
    double b = i + 1 == FVbriEntries ? double(FVbriBytes) : double(FVbriTable[i + 1]);
    return std::min(FFileSize, int64_t(a + (e - i) * (b - a)));
  }
  if (FPatternFrames > 1 && FFrameDuration > 0) {
    // Only whole blocks count, so the result is a multiple of the pattern: 1000 ms at 26.122 ms
    // and 2 frames a block gives 19 blocks, 15865 bytes for 835 each.
    int64_t blocks = int64_t(t / FFrameDuration / FPatternFrames);
    return std::min(FFileSize, int64_t(FPatternBytes) * blocks);
  }
  return std::min(FFileSize, int64_t(FInfo.AvgBitRate / 8 * t / 1000.0));
}

// The handle layer: handles from the library's table (Mp3Handles.h).
namespace {

std::shared_ptr<mp3_Decoder> Dec(mp3_Handle h) { return FindHandleAs<mp3_Decoder>(h, THandleKind::Decoder); }
std::shared_ptr<mp3_FileInfo> Inf(mp3_Handle h) { return FindHandleAs<mp3_FileInfo>(h, THandleKind::Info); }

Mp3Status Add(mp3_Handle* Handle, THandleKind Kind, std::shared_ptr<void> Object) {
  void* handle = AddHandle(Kind, std::move(Object));
  if (!handle) return MP3S_E_NOMEMORY;
  *Handle = handle;
  return MP3S_OK;
}

}  // namespace

Mp3Status mp3h_DecoderCreate(mp3_Handle* Handle, uint32_t RateShift, uint32_t EightBit, uint32_t Mono) {
  if (!Handle) return MP3S_E_PARAMETER;
  return Add(Handle, THandleKind::Decoder,
             ShareDestroyable(mp3_Decoder::Create(8192, nullptr, RateShift, EightBit, Mono)));
}

Mp3Status mp3h_DecoderFree(mp3_Handle Handle) {
  return RemoveHandle(Handle, THandleKind::Decoder) ? MP3S_OK : MP3S_E_HANDLE;
}

Mp3Status mp3h_DecoderReset(mp3_Handle Handle) {
  auto d = Dec(Handle);
  if (!d) return MP3S_E_HANDLE;
  d->Reset();
  return MP3S_OK;
}

Mp3Status mp3h_Decode(mp3_Handle Handle, void* Buffer, int32_t Size, int32_t* Written) {
  auto d = Dec(Handle);
  // Here a bad handle leaves Written untouched, unlike mp3_Decode.
  if (!d) return MP3S_E_HANDLE;
  return d->Decode(Buffer, Size, Written);
}

Mp3Status mp3h_DecoderFeed(mp3_Handle Handle, const void* Data, int32_t Length, int32_t* Accepted) {
  auto d = Dec(Handle);
  if (!d) return MP3S_E_HANDLE;
  // Tested before Feed, so no input is taken without its count being reported.
  if (!Accepted) return MP3S_E_PARAMETER;
  *Accepted = d->Feed(Data, Length);
  return MP3S_OK;
}

Mp3Status mp3h_DecoderGetFreeSpace(mp3_Handle Handle, int32_t* Free) {
  auto d = Dec(Handle);
  if (!d) return MP3S_E_HANDLE;
  if (!Free) return MP3S_E_PARAMETER;
  *Free = d->GetFreeSpace();
  return MP3S_OK;
}

Mp3Status mp3h_DecoderGetBuffered(mp3_Handle Handle, int32_t* Buffered) {
  auto d = Dec(Handle);
  if (!d) return MP3S_E_HANDLE;
  if (!Buffered) return MP3S_E_PARAMETER;
  *Buffered = d->GetBuffered();
  return MP3S_OK;
}

Mp3Status mp3h_DecoderSetEndOfInput(mp3_Handle Handle) {
  auto d = Dec(Handle);
  if (!d) return MP3S_E_HANDLE;
  d->SetEndOfInput();
  return MP3S_OK;
}

bool mp3h_DecoderIsEndOfStream(mp3_Handle Handle) {
  auto d = Dec(Handle);
  return d && d->IsEndOfStream();
}

const mp3_StreamInfo* mp3h_DecoderGetStreamInfo(mp3_Handle Handle) {
  auto d = Dec(Handle);
  return d ? d->GetStreamInfo() : nullptr;
}

Mp3Status mp3h_InfoCreate(mp3_Handle* Handle) {
  if (!Handle) return MP3S_E_PARAMETER;
  return Add(Handle, THandleKind::Info, ShareDestroyable(new (std::nothrow) mp3_FileInfo()));
}

Mp3Status mp3h_InfoFree(mp3_Handle Handle) { return RemoveHandle(Handle, THandleKind::Info) ? MP3S_OK : MP3S_E_HANDLE; }

bool mp3h_InfoScan(mp3_Handle Handle, const void* Data, int32_t Length, int64_t FileSize) {
  auto i = Inf(Handle);
  // False stands both for a bad handle and for data without an acceptable frame.
  return i && i->Scan(Data, Length, FileSize);
}

const mp3_Info* mp3h_InfoGet(mp3_Handle Handle) {
  auto i = Inf(Handle);
  // The record lies inside the object: the pointer ends with the handle, and another scan
  // overwrites what it shows.
  return i ? i->GetInfo() : nullptr;
}

int64_t mp3h_InfoPercentToPosition(mp3_Handle Handle, float Percent) {
  auto i = Inf(Handle);
  return i ? i->PercentToPosition(Percent) : 0;
}

int64_t mp3h_InfoTimeToPosition(mp3_Handle Handle, float Ms) {
  auto i = Inf(Handle);
  return i ? i->TimeToPosition(Ms) : 0;
}

mp3_Decoder* mp3h_NewDecoder() { return mp3_Decoder::Create(8192, nullptr, 0, 0, 0); }

// Not in the handle table, so the mp3h_ calls do not take it; the caller owns it and ends it with
// Destroy. Null when memory runs out.
mp3_FileInfo* mp3h_NewInfo() { return new (std::nothrow) mp3_FileInfo(); }
