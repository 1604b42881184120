/*
 * Walks an MPEG audio file from frame header to frame header and sums up what it finds, without
 * decoding any sound. MpegScanner_Scan first accounts for the ID3 tags and looks for a VBR header,
 * then calls NextFrame until the file ends, the frame limit is reached or the callback stops it,
 * and fills in the totals last. The scanner holds the open file, the sync state and the running
 * totals, all reset at the start of a scan. Info borrows its texts from the scanner.
 */
#include "MpegScanner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "MpegCodec.h"
#include "rtl/Text.h"

namespace {

// Internal result beside the ms codes: the scan loop takes it as the normal end, so callers do not
// get it.
constexpr int32_t KEndOfFile = -7;

}  // namespace

struct MpegScanner {
  std::FILE* File = nullptr;
  bool InSync = false;
  bool HaveStored = false;
  // A header that NextFrame has read ahead; the file position is then already behind its four
  // bytes.
  uint32_t Stored = 0;
  int64_t Remaining = 0;  // the file without its ID3 tags
  MpegAudio::THeaderFields First;
  bool FirstSeen = false;
  int32_t Frames = 0;
  double Time = 0.0;  // seconds
  int32_t Flags = 0;
  int32_t VbrBitRate = 0;   // kbit/s
  int64_t VbrDuration = 0;  // milliseconds
  std::string Title, Artist, Album, Year, Comment;
  int32_t Genre = 0;

  void Close() {
    if (File) std::fclose(File);
    File = nullptr;
  }
  // All of Count bytes, or KEndOfFile / msReadError.
  int32_t Read(void* To, size_t Count) {
    // A read cut short by the end of the file also gives KEndOfFile, so one to three stray bytes
    // at the end are no error.
    if (std::fread(To, 1, Count, File) == Count) return 0;
    return std::feof(File) ? KEndOfFile : msReadError;
  }
  int32_t ReadWord(uint32_t& Word) {
    uint8_t b[4];
    const int32_t r = Read(b, 4);
    Word = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return r;
  }
  int32_t NextFrame(MpegAudio::THeaderFields& H, int32_t ResyncLimit);
  void ReadId3v1();
};

namespace {

// An ID3v1 field: cut to its width, trailing blanks and zero bytes stripped, read up to
// its first zero byte, as Windows-1252.
std::string Id3Text(const uint8_t* Field, size_t Width) {
  size_t n = Width;
  while (n > 0 && (Field[n - 1] == ' ' || Field[n - 1] == 0)) --n;
  const auto* text = reinterpret_cast<const char*>(Field);
  n = std::find(text, text + n, '\0') - text;
  return Win1252ToUtf8(std::string_view(text, n));
}

int32_t LevelOf(const MpegAudio::THeaderFields& H) {
  return H.Version == MpegAudio::mvMpeg1 ? 1 : H.Version == MpegAudio::mvMpeg2 ? 2 : 0;
}

}  // namespace

void MpegScanner::ReadId3v1() {
  uint8_t tag[128];
  if (std::fseek(File, -128, SEEK_END) != 0 || Read(tag, sizeof tag) != 0 || std::memcmp(tag, "TAG", 3) != 0) return;
  // The fields lie end to end: 3 + 30 = 33, then 63, 93, 93 + 4 = 97 and 97 + 30 = 127, the last
  // byte of the tag.
  Title = Id3Text(tag + 3, 30);
  Artist = Id3Text(tag + 33, 30);
  Album = Id3Text(tag + 63, 30);
  Year = Id3Text(tag + 93, 4);
  Comment = Id3Text(tag + 97, 30);
  Genre = tag[127];
  Flags |= msId3v1;
  Remaining -= 128;
}

// The next frame header, its body skipped: the file version of the codec's frame reader.
int32_t MpegScanner::NextFrame(MpegAudio::THeaderFields& H, int32_t ResyncLimit) {
  int32_t skipped = 0;
  for (;;) {
    uint32_t word;
    if (HaveStored) {
      word = Stored;
      HaveStored = false;
    } else {
      if (const int32_t r = ReadWord(word)) return r;
      while ((word >> 21) != 0x7FF) {
        InSync = false;
        // With ResyncLimit 4, three bytes may be skipped in one call; needing a fourth ends the
        // scan.
        if (ResyncLimit > 0 && skipped >= ResyncLimit - 1) return msNoSync;
        uint8_t b;
        if (const int32_t r = Read(&b, 1)) return r;
        word = word << 8 | b;
        ++skipped;
      }
    }
    if (!MpegCodec_ValidHeader(word, H)) {
      InSync = false;
      continue;
    }
    if (H.Layer < 1 || H.Layer > 3) return msBadLayer;
    // The four header bytes are already read, so a 417-byte frame needs a seek of 413. Seeking
    // past the end of a file succeeds, so a last frame that was cut short still counts.
    if (std::fseek(File, long(H.FrameBytes()) - 4, SEEK_CUR) != 0) return msReadError;
    if (InSync) return 0;
    // Out of sync: the frame counts when a valid header, or the end of the file, follows.
    uint32_t next;
    const int32_t r = ReadWord(next);
    if (r == KEndOfFile) return 0;
    if (r) return r;
    MpegAudio::THeaderFields f;
    // These four bytes are consumed, so a valid header is handed to the next call, and InSync then
    // spares the look-ahead until the chain breaks. Otherwise the candidate frame is dropped and
    // the search goes on behind them.
    if (MpegCodec_ValidHeader(next, f)) {
      Stored = next;
      HaveStored = true;
      InSync = true;
      return 0;
    }
  }
}

int32_t MpegScanner_New(MpegScanner** Out) {
  if (!Out) return msNoMemory;
  *Out = new (std::nothrow) MpegScanner;
  return *Out ? 0 : msNoMemory;
}

int32_t MpegScanner_Delete(MpegScanner* Scanner) {
  if (Scanner) Scanner->Close();
  delete Scanner;
  return 0;
}

int32_t MpegScanner_Scan(MpegScanner* S, const char* Path, MpegScanCallback Callback, void* User, MpegFileInfo* Info,
                         int32_t AbortMask, int32_t ResyncLimit, int32_t FrameLimit) {
  if (!S || !Path || !Info) return msReadError;
  S->Close();
  // A scanner can be used again, but the texts an earlier Info points to stop being valid here.
  S->InSync = S->HaveStored = S->FirstSeen = false;
  S->Frames = S->Flags = S->VbrBitRate = S->Genre = 0;
  S->Time = 0.0;
  S->VbrDuration = 0;
  S->Title.clear(), S->Artist.clear(), S->Album.clear(), S->Year.clear(), S->Comment.clear();
  *Info = MpegFileInfo{-1, -1, -1, -1, -1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};

  // Cleared so that an old ENOENT cannot turn another failure to open into msNotFound.
  errno = 0;
  S->File = std::fopen(Path, "rb");
  if (!S->File) return errno == ENOENT ? msNotFound : msCannotOpen;
  S->Remaining = std::fseek(S->File, 0, SEEK_END) == 0 ? std::max<int64_t>(std::ftell(S->File), 0) : 0;
  if (S->Remaining >= 128) S->ReadId3v1();
  std::fseek(S->File, 0, SEEK_SET);

  uint8_t head[10];
  if (S->Read(head, sizeof head) == 0) {
    if (const uint32_t tag = MpegCodec_Id3v2Size(head)) {
      S->Remaining = std::max<int64_t>(S->Remaining - tag, 0);
      S->Flags |= msId3v2;
      std::fseek(S->File, long(tag), SEEK_SET);
    } else {
      std::fseek(S->File, 0, SEEK_SET);
    }
  } else {
    std::fseek(S->File, 0, SEEK_SET);
  }

  // A VBR header in the first frame.
  const long start = std::ftell(S->File);
  uint8_t frame[128];
  const size_t got = std::fread(frame, 1, sizeof frame, S->File);
  // A file shorter than the buffer sets the end-of-file mark that Read consults. The position goes
  // back too, so the loop below counts this frame like the others.
  std::clearerr(S->File);
  std::fseek(S->File, start, SEEK_SET);
  MpegAudio::THeaderFields h;
  if (got >= 4 && MpegCodec_ValidHeader(
                      uint32_t(frame[0]) << 24 | uint32_t(frame[1]) << 16 | uint32_t(frame[2]) << 8 | frame[3], h)) {
    const MpegVbrHeader v = MpegCodec_FindVbrHeader(frame, got, h);
    if (v.Found && (v.Flags & 1)) {
      S->VbrDuration = MpegCodec_FramesToMs(v.Frames, h);
      // Whole bytes per millisecond times 8 give kbit/s: 4,000,000 bytes over 200,000 ms are 20,
      // so 160. The cap keeps the later multiplication by 1000 within 32 bits.
      if (S->VbrDuration)
        S->VbrBitRate = int32_t(std::min<int64_t>(S->Remaining / S->VbrDuration * 8, INT32_MAX / 1000));
    }
  }

  for (;;) {
    if (FrameLimit > 0 && S->Frames >= FrameLimit) break;
    const int32_t r = S->NextFrame(h, ResyncLimit);
    if (r == KEndOfFile) break;
    if (r) {
      S->Close();
      return r;
    }
    if (!S->FirstSeen) {
      S->First = h;
      S->FirstSeen = true;
    } else {
      const MpegAudio::THeaderFields& f = S->First;
      if (h.Version != f.Version) S->Flags |= msVersion;
      if (h.Layer != f.Layer) S->Flags |= msLayer;
      if (h.BitRateIndex != f.BitRateIndex) S->Flags |= msBitRate;
      if (h.SampleRateIndex != f.SampleRateIndex) S->Flags |= msSampleRate;
      if (h.Mode != f.Mode) S->Flags |= msMode;
    }
    // The tag bits are in the flags word as well, so a mask containing them aborts at the first
    // frame. The callback does not see the frame that aborts.
    if (S->Flags & AbortMask) {
      S->Close();
      return msAborted;
    }
    const uint32_t samples = h.SamplesPerFrame();
    if (Callback) {
      // The position is taken after NextFrame, so it lies behind the frame's body, and four bytes
      // further when a header was read ahead.
      const MpegFrameRecord record = {S->Frames,
                                      LevelOf(h),
                                      int32_t(h.Layer),
                                      int32_t(h.BitRate()),
                                      int32_t(h.SampleRate()),
                                      int32_t(h.Mode),
                                      int32_t(h.Channels()),
                                      int32_t(std::min<long>(std::ftell(S->File), INT32_MAX)),
                                      int32_t(samples)};
      // The frame at which the callback stops is left out of Frames and Time.
      if (Callback(User, &record)) break;
    }
    ++S->Frames;
    S->Time += double(samples) / h.SampleRate();
  }
  S->Close();

  Info->Flags = S->Flags;
  Info->Frames = S->Frames;
  // Capped while still a double, because converting a value too large for the integer is
  // undefined.
  Info->Duration = int32_t(std::min(std::trunc(S->Time * 1000.0), double(INT32_MAX)));
  if (S->Flags & msId3v1) {
    Info->Title = S->Title.c_str();
    Info->Artist = S->Artist.c_str();
    Info->Album = S->Album.c_str();
    Info->Year = S->Year.c_str();
    Info->Comment = S->Comment.c_str();
    Info->Genre = S->Genre;
  }
  if (!S->Frames) return 0;
  const MpegAudio::THeaderFields& f = S->First;
  if (!(S->Flags & msVersion)) Info->Level = LevelOf(f);
  if (!(S->Flags & msLayer)) Info->Layer = int32_t(f.Layer);
  if (!(S->Flags & msMode)) {
    Info->Mode = int32_t(f.Mode);
    Info->Channels = int32_t(f.Channels());
  }
  if (!(S->Flags & msSampleRate)) Info->SampleRate = int32_t(f.SampleRate());
  // A bit rate index stands for different rates in different versions and layers, so all three
  // must be constant. Otherwise the average over the file is used, which needs a full scan because
  // Time covers only the frames read.
  if (!(S->Flags & (msVersion | msLayer | msBitRate)))
    Info->BitRate = int32_t(f.BitRate());
  else if (FrameLimit <= 0 && S->Time > 0)
    Info->BitRate = int32_t(std::min(std::trunc(double(S->Remaining) * 8 / S->Time), double(INT32_MAX)));
  // After a limited scan Time says nothing about the whole file, so the duration comes from the
  // VBR header or, at a constant rate, from the size: 4,800,000 bytes at 128,000 bit/s are 16,000
  // bytes a second, so 300,000 ms. Zero means no estimate.
  if (FrameLimit > 0) {
    if (S->VbrBitRate) {
      Info->BitRate = S->VbrBitRate * 1000;
      Info->Duration = int32_t(std::min<int64_t>(S->VbrDuration, INT32_MAX));
    } else {
      Info->Duration = 0;
      if (!(S->Flags & msBitRate) && S->Remaining && f.BitRate())
        Info->Duration =
            int32_t(std::min(std::trunc(double(S->Remaining) / (f.BitRate() / 8.0) * 1000.0), double(INT32_MAX)));
    }
  }
  return 0;
}
