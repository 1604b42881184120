#include "MpegCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "DecoderPrivate.h"

using namespace DecoderInternal;
#include "MpegLayers.h"

// Adds checks on top of ParseHeader so that random bytes pass for a header less often during the
// sync search. Fields is written only on success, so a refused word leaves the caller's earlier
// header as it was.
bool MpegCodec_ValidHeader(uint32_t Word, MpegAudio::THeaderFields& Fields) {
  MpegAudio::THeaderFields f;
  if (!MpegAudio::ParseHeader(Word, f)) return false;
  // Only the 44.1 kHz family (index 0) needs padding. The other rates give whole frame lengths,
  // such as 144 * 128000 / 48000 = 384 bytes.
  if (f.Padding && f.SampleRateIndex != 0) return false;
  if (f.Version == MpegAudio::mvMpeg25 && f.Layer != 3) return false;
  if (f.Version == MpegAudio::mvMpeg1 && f.Layer == 2) {
    const uint32_t i = f.BitRateIndex;
    // MPEG-1 layer II ties some bit rates to the channel mode: the low ones listed here exist only
    // in mono, and those from index 11 up do not exist in mono.
    const bool monoOnly = i == 1 || i == 2 || i == 3 || i == 5, neverMono = i >= 11;
    if ((monoOnly && f.Mode != 3) || (neverMono && f.Mode == 3)) return false;
  }
  Fields = f;
  return true;
}

// Head must hold at least 10 bytes. The size is stored as four groups of 7 bits and excludes the
// tag's own 10-byte header: size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the answer is 267. 0
// means there is no tag.
uint32_t MpegCodec_Id3v2Size(const uint8_t* Head) {
  if (std::memcmp(Head, "ID3", 3) != 0) return 0;
  return 10 + ((uint32_t(Head[6] & 0x7F) << 21) | (uint32_t(Head[7] & 0x7F) << 14) | (uint32_t(Head[8] & 0x7F) << 7) |
               uint32_t(Head[9] & 0x7F));
}

namespace {

uint32_t BigEndian32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

}  // namespace

MpegVbrHeader MpegCodec_FindVbrHeader(const uint8_t* Frame, size_t Bytes, const MpegAudio::THeaderFields& H) {
  MpegVbrHeader v = {};
  const bool mpeg1 = H.Version == MpegAudio::mvMpeg1, mono = H.Mode == 3;
  // The VBR header stands where the side information ends: 4 header bytes plus 32 or 17 for MPEG-1
  // (36, or 21 in mono), and plus 17 or 9 for the other versions (21, or 13 in mono).
  const size_t at = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
  if (Bytes < at + 4) return v;
  const uint8_t* p = Frame + at;
  const size_t left = Bytes - at;
  if (std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Lame", 4) == 0) {
    if (left < 8) return v;
    v.Found = true;
    v.Flags = BigEndian32(p + 4);
    // The optional fields follow one another, so each one that is present moves the next. With all
    // three flags set, the frame count is at 8, the skipped field at 12 and the table at 16.
    size_t next = 8;
    if (v.Flags & 1) {
      if (left < next + 4) return v;
      v.Frames = BigEndian32(p + next);
      next += 4;
    }
    if (v.Flags & 2) next += 4;
    // Toc points into the caller's Frame buffer and has to be copied before that buffer is reused.
    if ((v.Flags & 4) && left >= next + 100) v.Toc = p + next;
  } else if (std::memcmp(p, "VBRI", 4) == 0 && left >= 18) {
    v.Found = v.Vbri = true;
    // Sets the same flag as the other header kind, so that callers test one bit to learn whether
    // Frames is filled in.
    v.Flags = 1;
    v.Frames = BigEndian32(p + 14);
  }
  return v;
}

int64_t MpegCodec_FramesToMs(uint32_t Frames, const MpegAudio::THeaderFields& H) {
  // VBR headers come with layer III: 1152 samples a frame for MPEG-1, 576 for the others.
  const int64_t samples = H.Version == MpegAudio::mvMpeg1 ? 1152 : 576;
  // Multiplying first in 64 bits keeps the precision without overflow: 1000 MPEG-1 frames at 44100
  // Hz give 1152000000 / 44100 = 26122 ms.
  return int64_t(Frames) * samples * 1000 / H.SampleRate();
}

namespace {

struct TMpegCodec {
  Decoder* Owner = nullptr;
  int32_t ChannelMode = cmStereo, Downsample = dmNone;
  MpegLayerDecoder Layers;
  MpegBitReader Reader;
  const char* MimeType = "audio/mpeg";
  MpegAudio::THeaderFields Header;  // of the frame being read
  uint32_t BodyBytes = 0;           // the frame after its header
  // The last header information (-1: none yet).
  int32_t LastLevel = -1, LastLayer = -1, LastBitRate = -1, LastSampleRate = -1, LastMode = -1;
  bool ExactDuration = false;  // a VBR header gave the duration
  uint32_t Smoothed = 0;       // kbit/s x 1024
  int64_t AudioSize = 0;       // the input without a leading ID3v2 tag
  int64_t StartOffset = 0;     // the size of that tag
  uint8_t Toc[100] = {};
  bool HasToc = false;
  int64_t Samples = 0;  // per channel since the last reset
  int64_t LastSeekOffset = 0;
};

TMpegCodec* Self(void* Instance) { return static_cast<TMpegCodec*>(Instance); }

int32_t Level(const MpegAudio::THeaderFields& H) {
  return H.Version == MpegAudio::mvMpeg1 ? 1 : H.Version == MpegAudio::mvMpeg2 ? 2 : 0;
}

// Reads the next frame through the Decoder. Every step can be repeated after an input
// error (such as decNeedData), which comes back with the state kept.
int32_t ReadFrame(TMpegCodec& C) {
  MpegBitReader& r = C.Reader;
  Decoder* d = C.Owner;
  const MpegAudio::THeaderFields& h = C.Header;
  for (;;) {
    switch (r.State) {
      case 0: {
        uint32_t word;
        // State 4 has already taken this header from the input while confirming the frame before
        // it.
        if (r.HaveStored) {
          word = r.Stored;
          r.HaveStored = false;
        } else {
          // HaveWord stays set while the search below waits for input, so that a repeated call
          // goes on with the bytes already shifted in.
          if (!r.HaveWord) {
            uint8_t b[4];
            const int32_t e = d->Methods.Read(d, b, 4);
            if (e != decOk) {
              r.InSync = false;
              return e;
            }
            r.Word = BigEndian32(b);
            r.HaveWord = true;
          }
          // Slides on by one byte until the top 11 bits are all ones: 0x00FFFB90 followed by 0x64
          // becomes 0xFFFB9064, which ends the search.
          while ((r.Word >> 21) != 0x7FF) {
            r.InSync = false;
            uint8_t b;
            const int32_t e = d->Methods.Read(d, &b, 1);
            if (e != decOk) return e;
            r.Word = r.Word << 8 | b;
          }
          r.HaveWord = false;
          word = r.Word;
        }
        if (!MpegCodec_ValidHeader(word, C.Header) || C.Header.FrameBytes() - 4 > MpegBitReader::FrameBytes) {
          r.InSync = false;
          continue;
        }
        C.BodyBytes = h.FrameBytes() - 4;
        r.FrameStart = h.HasCrc() ? 2 : 0;
        // For layer III only the CRC and side information go into Frame; the rest is main data for
        // the reservoir. A 417-byte MPEG-1 stereo frame without CRC has a body of 413, of which 32
        // are read here and 381 remain. The minimum keeps that remainder from going below zero in
        // a very short frame.
        r.FrameLength = h.Layer == 3 ? std::min(C.BodyBytes, h.SideInfoBytes() + r.FrameStart) : C.BodyBytes;
        r.State = 1;
        break;
      }
      case 1: {
        const int32_t e = d->Methods.Read(d, r.Frame, int32_t(r.FrameLength));
        if (e != decOk) return e;
        // Clears what an earlier, longer frame may have left behind the new data.
        std::memset(r.Frame + r.FrameLength, 0, MpegBitReader::Slack);
        if (h.Layer != 3) {
          r.State = 5;
          break;
        }
        // Kept so that state 4 can take the main data back out of the reservoir if the frame turns
        // out to be false.
        r.SavedWritePos = r.WritePos;
        r.SavedFill = r.Fill;
        r.MainStart = r.WritePos;
        r.MainBytes = C.BodyBytes - r.FrameLength;
        r.State = r.MainBytes ? 2 : 5;
        break;
      }
      case 2:
      case 3: {
        // The main data goes into the ring, in two pieces where it passes the end.
        const uint32_t done = r.State == 2 ? 0 : MpegBitReader::ReservoirBytes - r.MainStart;
        // In state 3 the first piece has reached the end of the ring and WritePos is 0, so done is
        // the length of that piece. With 100 bytes left before the end and 381 to read, state 2
        // reads 100 and state 3 the other 281.
        const uint32_t piece = std::min(r.MainBytes - done, MpegBitReader::ReservoirBytes - r.WritePos);
        const int32_t e = d->Methods.Read(d, r.Reservoir + r.WritePos, int32_t(piece));
        if (e != decOk) return e;
        r.WritePos = (r.WritePos + piece) % MpegBitReader::ReservoirBytes;
        r.State = done + piece < r.MainBytes ? 3 : 5;
        break;
      }
      case 5:
        // The body is in; the layer III data joins the reservoir.
        if (h.Layer == 3) r.Fill = std::min(r.Fill + r.MainBytes, MpegBitReader::ReservoirBytes);
        if (r.InSync) {
          r.State = 0;
          return decOk;
        }
        r.State = 4;
        break;
      case 4: {
        // Out of sync: a frame counts only when a valid header follows it.
        uint8_t b[4];
        const int32_t e = d->Methods.Read(d, b, 4);
        // The last frame of the input has no successor to confirm it, so it is accepted as it is.
        if (e == decEndOfInput) {
          r.State = 0;
          return decOk;
        }
        if (e != decOk) return e;
        MpegAudio::THeaderFields next;
        const uint32_t word = BigEndian32(b);
        // Set before the check because both outcomes continue in state 0: the next call starts
        // from the stored header, or this loop searches on.
        r.State = 0;
        if (MpegCodec_ValidHeader(word, next)) {
          r.Stored = word;
          r.HaveStored = true;
          r.InSync = true;
          return decOk;
        }
        // Dropped: the reservoir forgets its data, and the search goes on after these bytes.
        if (h.Layer == 3) {
          r.WritePos = r.SavedWritePos;
          r.Fill = r.SavedFill;
        }
        break;
      }
    }
  }
}

int32_t Probe(const char*, const char*) { return decOk; }

int32_t Query(ModuleInfo* Info, int32_t Flags) {
  if (!Info) return decInvalidArgument;
  // The module answer returns early because the device answer would write the same text fields.
  if (Flags & mqModule) {
    SetInfoText(Info->Name, "MPEG Audio Codec");
    SetInfoText(Info->Description, "Version 1.2");
    if (Flags & mqDeviceCount) Info->Index = 1;
    return decOk;
  }
  if (Flags & mqDeviceCount) Info->Index = 1;
  if (Flags & mqDevice) {
    if (Info->Index != 0) return decInvalidArgument;
    SetInfoText(Info->Name, "MP1, MP2, MP3");
    SetInfoText(Info->Description, "MPEG 1 or 2 audio");
    Info->Flags = 0;
  }
  if (Flags & mqMaxOutput) Info->MaxOutputBytes = MpegCodecMaxOutputBytes;
  if (Flags & mqCaps) Info->Flags = 3;
  return decOk;
}

// Forgets everything that depends on continuous input, but keeps the stream's facts: offsets,
// table, duration source and last header values.
void Reset(void* Instance) {
  TMpegCodec* c = Self(Instance);
  c->Layers.Reset();
  c->Reader.Reset();
  c->Samples = 0;
  c->LastSeekOffset = 0;
}

int32_t New(void** Instance, const char*, const char*, CodecModuleNode*, Decoder* Owner) {
  if (!Instance) return decInvalidArgument;
  TMpegCodec* c = new (std::nothrow) TMpegCodec;
  *Instance = c;
  if (!c) return decNoMemory;
  c->Owner = Owner;
  Reset(c);
  return decOk;
}

void Delete(void* Instance) { delete Self(Instance); }

// The status after a frame: properties, change flags, bit rate and the duration estimate.
void Publish(TMpegCodec& C, DecoderStatus* S) {
  // The Last values start at -1 after InputOpened, so without a ScanStart the first frame reports
  // every property. After a ScanStart only differences are reported.
  Decoder* d = C.Owner;
  const MpegAudio::THeaderFields& h = C.Header;
  const int32_t level = Level(h), layer = int32_t(h.Layer), mode = int32_t(h.Mode);
  const int32_t rate = int32_t(h.SampleRate()), bitRate = int32_t(h.BitRate() / 1000);
  if (level != C.LastLevel) {
    S->ChangeFlags |= dsFormat;
    d->Methods.StatusSetInt(d, "mpeg/level", level);
  }
  if (layer != C.LastLayer) {
    S->ChangeFlags |= dsFormat;
    d->Methods.StatusSetInt(d, "mpeg/layer", layer);
  }
  if (mode != C.LastMode) {
    S->ChangeFlags |= dsFormat;
    d->Methods.StatusSetInt(d, "mpeg/mode", mode);
    S->Channels = mode == 3 ? 1 : 2;
    // Going between stereo and joint stereo changes the format but not the channel count, so this
    // flag goes up only when mono is entered or left.
    if (C.LastMode < 0 || (C.LastMode == 3) != (mode == 3)) S->ChangeFlags |= dsChannels;
  }
  if (rate != C.LastSampleRate) {
    S->ChangeFlags |= dsRate;
    S->SampleRate = rate;
  }
  if (bitRate != C.LastBitRate) {
    S->ChangeFlags |= dsRate;
    S->BitRate = bitRate;
  }
  C.LastLevel = level, C.LastLayer = layer, C.LastMode = mode, C.LastSampleRate = rate, C.LastBitRate = bitRate;

  // The smoothed bit rate follows the frames slowly; the status moves when it drifts by
  // more than a 32nd.
  const uint32_t frame = uint32_t(bitRate);
  if (S->BitRate == 0) {
    S->BitRate = bitRate;
    C.Smoothed = frame * 1024;
    S->ChangeFlags |= dsRate;
  } else {
    const uint32_t status = uint32_t(S->BitRate);
    // ScanStart sets a status bit rate but no average, so the average starts from the status.
    if (!C.Smoothed) C.Smoothed = status * 1024;
    // Each frame weighs one 32nd. After a steady 128, a first frame of 160 gives (163840 + 131072
    // * 31) >> 5 = 132096, which rounds to 129. The status, just set to 160 above, is 31 away,
    // more than 160 >> 5 = 5, and so ends at 129.
    C.Smoothed = (frame * 1024 + C.Smoothed * 31) >> 5;
    const uint32_t candidate = (C.Smoothed + 512) >> 10;
    if ((candidate > status ? candidate - status : status - candidate) > status >> 5) {
      S->BitRate = int32_t(candidate);
      S->ChangeFlags |= dsRate;
    }
  }

  if (S->BitRate == 0 || !(S->ChangeFlags & dsRate) || C.AudioSize == 0 || S->SampleRate <= 0) return;
  // Samples restarts at 0 with each seek, so this is the time since the last seek; skipped
  // estimates the time before it and remaining the time still ahead.
  const double elapsed = double(C.Samples) * 1000.0 / S->SampleRate;
  const double position = double(d->Input.Position), seek = double(C.LastSeekOffset);
  const double start = double(C.StartOffset);
  const double byteRate = position > seek && elapsed > 0 ? (position - seek) / elapsed : double(S->BitRate);
  const double skipped = seek > start && byteRate > 0 ? (seek - start) * 0.8 / byteRate : 0.0;
  // One kbit/s is one bit per millisecond: 160000 bytes left at 128 kbit/s are 160000 * 8 / 128 =
  // 10000 ms.
  const double remaining = (start + double(C.AudioSize) - position) * 8.0 / S->BitRate;
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
  S->Duration = int32_t(std::clamp(std::trunc(elapsed + skipped + remaining), 0.0, double(INT32_MAX)));
  S->ChangeFlags |= dsRate;
}

int32_t Decode(void* Instance, FrameInfo* F, DecoderStatus* S) {
  TMpegCodec& c = *Self(Instance);
  if (!F || !S || !F->Samples) return decInvalidArgument;
  const int32_t r = ReadFrame(c);
  if (r != decOk) return r;
  const MpegAudio::THeaderFields& h = c.Header;
  // SetConfig stores what it is given, so values out of range are replaced by the defaults here.
  const int32_t mode = c.ChannelMode >= cmStereo && c.ChannelMode <= cmMix ? c.ChannelMode : cmStereo;
  const int32_t down = c.Downsample >= dmNone && c.Downsample <= dmQuarter ? c.Downsample : dmNone;
  const uint32_t rate = h.SampleRate();
  uint32_t shift = 0;
  // Low rates are reduced less or not at all. At 44100 Hz, dmHalf gives 22050 Hz and turns 1152
  // samples into 576; at 24000 Hz it changes nothing, while dmQuarter only halves to 12000 Hz.
  if (down == dmHalf && rate >= 32000) shift = 1;
  if (down == dmQuarter) shift = rate >= 32000 ? 2 : rate >= 16000 ? 1 : 0;
  F->SampleRate = int32_t(rate >> shift);
  F->Channels = h.Mode != 3 && mode == cmStereo ? 2 : 1;
  F->SamplesPerChannel = int32_t(h.SamplesPerFrame() >> shift);
  c.Layers.DecodeFrame(h, c.Reader, MpegRouting{shift, mode, static_cast<int16_t*>(F->Samples)}, c.Owner);

  if (!S->MimeType || std::strcmp(S->MimeType, c.MimeType) != 0) {
    S->MimeType = c.MimeType;
    S->ChangeFlags |= dsChannels;
  }
  // Counts samples before downsampling, to match S->SampleRate, which holds the stream's own rate.
  c.Samples += h.SamplesPerFrame();
  if (!c.ExactDuration) Publish(c, S);
  return decOk;
}

int32_t ScanStart(void* Instance, DecoderStatus* S) {
  TMpegCodec& c = *Self(Instance);
  Decoder* d = c.Owner;
  S->MimeType = c.MimeType;
  c.AudioSize = d->Input.Size;
  c.HasToc = false;
  // Exactly holds the furthest case of MpegCodec_FindVbrHeader: 36 bytes before the VBR header, 16
  // before its table and 100 for the table.
  uint8_t b[152];
  int32_t r = d->Methods.Read(d, b, sizeof b);
  if (r != decOk) return r;
  if (const uint32_t tag = MpegCodec_Id3v2Size(b)) {
    c.StartOffset = tag;
    if (c.StartOffset > c.AudioSize) {
      c.StartOffset = c.AudioSize;
      c.AudioSize = 0;
    } else {
      // From here AudioSize covers the audio alone: an input of 1000000 bytes with a tag of 267
      // leaves 999733.
      c.AudioSize -= c.StartOffset;
    }
    d->Methods.SeekBytes(d, int32_t(c.StartOffset));
    r = d->Methods.Read(d, b, sizeof b);
    if (r != decOk) return r;
  }
  // Goes back over the bytes just examined, so that Decode starts with the first frame.
  d->Methods.SeekBytes(d, int32_t(c.StartOffset));
  MpegAudio::THeaderFields h;
  if (b[0] != 0xFF || b[1] < 0xE0 || !MpegCodec_ValidHeader(BigEndian32(b), h)) {
    S->ChangeFlags = 0;
    return decRefused;
  }
  const int32_t bitRate = int32_t(h.BitRate() / 1000);
  c.LastLevel = Level(h), c.LastLayer = int32_t(h.Layer), c.LastMode = int32_t(h.Mode);
  c.LastSampleRate = int32_t(h.SampleRate()), c.LastBitRate = bitRate;
  // 128 kbit/s are 16 bytes per millisecond, so 4000000 bytes last 250000 ms. This holds for a
  // constant bit rate; a VBR frame count replaces it below.
  const int64_t bytesPerMs = bitRate / 8;
  int64_t duration = bytesPerMs ? c.AudioSize / bytesPerMs : 0;
  int32_t statusBitRate = bitRate;
  const MpegVbrHeader v = MpegCodec_FindVbrHeader(b, sizeof b, h);
  if (v.Found && (v.Flags & 1)) {
    duration = MpegCodec_FramesToMs(v.Frames, h);
    statusBitRate = duration ? int32_t(std::min<int64_t>(c.AudioSize / duration * 8, INT32_MAX)) : 0;
    // Turns Publish off in Decode, so the exact duration and average bit rate stay. InputOpened is
    // what clears it for the next stream.
    c.ExactDuration = true;
  }
  if (v.Toc) {
    std::memcpy(c.Toc, v.Toc, sizeof c.Toc);
    c.HasToc = true;
  }
  S->Duration = int32_t(std::min<int64_t>(duration, INT32_MAX));
  S->BitRate = statusBitRate;
  S->SampleRate = c.LastSampleRate;
  d->Methods.StatusSetInt(d, "mpeg/level", c.LastLevel);
  d->Methods.StatusSetInt(d, "mpeg/layer", c.LastLayer);
  d->Methods.StatusSetInt(d, "mpeg/mode", c.LastMode);
  S->Channels = h.Mode == 3 ? 1 : 2;
  S->ChangeFlags = dsFormat | dsRate | dsChannels;
  return decOk;
}

// Answers the share of the audio bytes, not counting the tag and without using the table; offsets
// inside the tag, or an unknown size, give 0.
float ByteToFraction(void* Instance, int32_t Offset) {
  const TMpegCodec& c = *Self(Instance);
  if (c.AudioSize == 0 || Offset < c.StartOffset) return 0.0f;
  return float(double(Offset - c.StartOffset) / double(c.AudioSize));
}

// Takes a fraction of the playing time and answers a fraction of the whole input, tag included,
// not a byte count.
float FractionToByte(void* Instance, float Fraction) {
  const TMpegCodec& c = *Self(Instance);
  double f = Fraction;
  if (c.HasToc) {
    // The table gives the byte position of every hundredth of the time, in 256ths.
    const double p = f * 100.0;
    // The clamp keeps a fraction of 1.0 inside the table: i is 99 and p - i is 1, which reaches
    // the upper bound of 256 and gives 1.0 again.
    const int i = std::clamp(int(std::trunc(p)), 0, 99);
    const double lower = c.Toc[i], upper = i == 99 ? 256.0 : c.Toc[i + 1];
    // Interpolates between two entries: for 0.505 with entries 120 and 124 at 50 and 51, the
    // result is (120 + 0.5 * 4) / 256, about 0.477.
    f = (lower + (p - i) * (upper - lower)) / 256.0;
  }
  // Shifts the result past the tag: with 100 tag bytes and 900 audio bytes, 0.5 becomes (450 +
  // 100) / 1000 = 0.55.
  if (c.StartOffset && c.AudioSize)
    f = (f * double(c.AudioSize) + double(c.StartOffset)) / double(c.StartOffset + c.AudioSize);
  return float(f);
}

int32_t InputOpened(void* Instance, const char*, const char*) {
  TMpegCodec& c = *Self(Instance);
  c.LastLevel = c.LastLayer = c.LastBitRate = c.LastSampleRate = c.LastMode = -1;
  c.ExactDuration = false;
  c.Smoothed = 0;
  c.StartOffset = 0;
  c.AudioSize = c.Owner ? c.Owner->Input.Size : 0;
  Reset(Instance);
  return decOk;
}

void SeekNotice(void* Instance, int32_t Offset) {
  Reset(Instance);
  // Must follow Reset, which sets this offset to 0.
  Self(Instance)->LastSeekOffset = Offset;
}

int32_t SetConfig(void* Instance, CodecConfig* Config, int32_t Flags) {
  TMpegCodec& c = *Self(Instance);
  if (!Config) return decInvalidArgument;
  if (Flags & cfChannels) c.ChannelMode = Config->ChannelMode;
  if (Flags & cfDownsample) c.Downsample = Config->Downsample;
  if (Flags & cfEqualizer) {
    c.Layers.SetGains(0, Config->Equalizer);
    // The block holds 32 gains for each of two channels. A null pointer is passed on as null for
    // both, never as null plus 32.
    c.Layers.SetGains(1, Config->Equalizer ? Config->Equalizer + 32 : nullptr);
  }
  return decOk;
}

int32_t GetConfig(void* Instance, CodecConfig* Config, int32_t Flags) {
  const TMpegCodec& c = *Self(Instance);
  // The equalizer's 64 bytes go where the block points: a block without one is refused.
  if (!Config || ((Flags & cfEqualizer) && !Config->Equalizer)) return decInvalidArgument;
  if (Flags & cfChannels) Config->ChannelMode = c.ChannelMode;
  if (Flags & cfDownsample) Config->Downsample = c.Downsample;
  if (Flags & cfEqualizer) {
    c.Layers.GetGains(0, Config->Equalizer);
    c.Layers.GetGains(1, Config->Equalizer + 32);
  }
  return decOk;
}

}  // namespace

// Filled by position, so the order has to match CodecModuleDescriptor; the nullptr entries are
// methods this codec does not provide.
const CodecModuleDescriptor MpegCodec_Descriptor = {
    ModuleVersionWord, Probe,       Query,   New,        Delete, Decode,    ScanStart, ByteToFraction,
    FractionToByte,    InputOpened, nullptr, SeekNotice, Reset,  SetConfig, GetConfig, nullptr};
