/*
 * Scales, reverses, searches, converts and measures blocks of PCM samples in plain loops. Each
 * kernel picks its loop from the bit depth and channel count of the format record and keeps no
 * state between calls. 8-bit samples are moved to a centre of 0 by subtracting 128 wherever their
 * size matters, while 16-bit samples pass through Load16 and Store16. Most kernels take any depth
 * other than 8 as 16 bits, so callers should test the format with PcmIsValidFormat first.
 */
#include "MMPCMSup.h"

#include <cstring>

namespace {

// Copying the two bytes instead of casting the pointer lets a sample start at an odd address.
inline int32_t Load16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void Store16(uint8_t* p, int32_t v) {
  int16_t s = int16_t(v);
  std::memcpy(p, &s, 2);
}

bool IsPcmFormat(const WAVEFORMATEX* pwfx) { return pwfx && pwfx->wFormatTag == WAVE_FORMAT_PCM; }

// The product is formed in 32 bits, as the kernels define it; gains up to 65535 are exact.
inline int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(int64_t(a) * b)); }

// Scales the centred sample and limits it before 128 is added back. Byte 228 is 100; with gain
// 24576 (1.5) the product 2457600 shifted by 14 gives 150, which is limited to 127, stored as 255
// and reported as clipped.
inline int32_t Gain8(uint8_t* p, int32_t gain, bool& clipped) {
  int32_t s = Mul32(int32_t(*p) - 128, gain) >> 14;
  if (s < -128) {
    s = -128;
    clipped = true;
  } else if (s > 127) {
    s = 127;
    clipped = true;
  }
  *p = uint8_t(s + 128);
  return s;
}

// The limit must come before Store16, which keeps just the low 16 bits: 40000 would otherwise be
// stored as -25536.
inline void Gain16(uint8_t* p, int32_t gain, bool& clipped) {
  int32_t s = Mul32(Load16(p), gain) >> 14;
  if (s < -32768) {
    s = -32768;
    clipped = true;
  } else if (s > 32767) {
    s = 32767;
    clipped = true;
  }
  Store16(p, s);
}

}  // namespace

bool PcmIsValidFormat(const WAVEFORMATEX* pwfx) {
  // An extensible record fails here even when its sub-format is PCM, because the tag itself must
  // be WAVE_FORMAT_PCM.
  if (!pwfx || pwfx->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (pwfx->wBitsPerSample != 8 && pwfx->wBitsPerSample != 16) return false;
  if (pwfx->nChannels != 1 && pwfx->nChannels != 2 && pwfx->nChannels != 4) return false;
  return pwfx->nSamplesPerSec >= 4000 && pwfx->nSamplesPerSec <= 100000;
}

void PcmMakeFormat(WAVEFORMATEX* pwfx, int32_t Bits, int32_t Channels, int32_t SampleRate) {
  if (!pwfx) return;
  pwfx->wFormatTag = WAVE_FORMAT_PCM;
  pwfx->nChannels = WORD(Channels);
  pwfx->nSamplesPerSec = DWORD(SampleRate);
  pwfx->wBitsPerSample = WORD(Bits);
  pwfx->nBlockAlign = WORD((Channels * Bits) / 8);
  // Uses the block alignment set on the line above. 16-bit stereo at 44100 Hz gives 4 bytes per
  // frame and 176400 bytes per second.
  pwfx->nAvgBytesPerSec = DWORD(pwfx->nBlockAlign) * DWORD(SampleRate);
  pwfx->cbSize = 0;
}

void PcmMakeFormatExtensible(WAVEFORMATEXTENSIBLE* pwfx, int32_t Bits, int32_t Channels, int32_t SampleRate,
                             uint32_t ChannelMask) {
  if (!pwfx) return;
  // The plain builder goes first because it writes the PCM tag and a cbSize of 0, which are both
  // replaced below. The 22 extra bytes are the valid bits (2), the channel mask (4) and the
  // sub-format GUID (16).
  PcmMakeFormat(&pwfx->Format, Bits, Channels, SampleRate);
  pwfx->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  pwfx->Format.cbSize = 22;
  pwfx->Samples.wValidBitsPerSample = WORD(Bits);
  pwfx->dwChannelMask = ChannelMask;
  pwfx->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
}

void PcmFillSilence(const WAVEFORMATEX* pwfx, void* Buffer, int32_t Bytes) {
  if (!pwfx || !Buffer || Bytes <= 0) return;
  std::memset(Buffer, pwfx->wBitsPerSample == 16 ? 0 : 128, size_t(Bytes));
}

bool PcmApplyGain(const WAVEFORMATEX* pwfx, void* Data, int32_t Bytes, int32_t GainLeft, int32_t GainRight) {
  if (!IsPcmFormat(pwfx) || !Data || Bytes <= 0) return false;
  const bool mono = pwfx->nChannels == 1;
  // Mono looks at GainLeft alone, so GainRight may hold any value there. Leaving at unity also
  // means that no clipping is reported.
  if (mono ? GainLeft == 16384 : (GainLeft == 16384 && GainRight == 16384)) return false;
  bool clipped = false;
  uint8_t* p = static_cast<uint8_t*>(Data);
  if (pwfx->wBitsPerSample == 8) {
    if (mono) {
      for (int32_t i = 0; i < Bytes; ++i) Gain8(p + i, GainLeft, clipped);
    } else {
      // The division drops an incomplete frame at the end of the block, which stays unscaled.
      for (int32_t i = 0, n = Bytes / 2; i < n; ++i) {
        Gain8(p + 2 * i, GainLeft, clipped);
        Gain8(p + 2 * i + 1, GainRight, clipped);
      }
    }
  } else {
    if (mono) {
      for (int32_t i = 0, n = Bytes / 2; i < n; ++i) Gain16(p + 2 * i, GainLeft, clipped);
    } else {
      for (int32_t i = 0, n = Bytes / 4; i < n; ++i) {
        Gain16(p + 4 * i, GainLeft, clipped);
        Gain16(p + 4 * i + 2, GainRight, clipped);
      }
    }
  }
  return clipped;
}

void PcmReverse(const WAVEFORMATEX* pwfx, void* Data, int32_t Bytes) {
  if (!IsPcmFormat(pwfx) || !Data || Bytes <= 0) return;
  int32_t frame;
  if (pwfx->wBitsPerSample == 8)
    frame = pwfx->nChannels == 1 ? 1 : 2;
  else
    frame = pwfx->nChannels == 1 ? 2 : 4;
  uint8_t* p = static_cast<uint8_t*>(Data);
  const int32_t frames = Bytes / frame;
  // Half the frames, rounded down, so the middle one of an odd number stays in place. A 20-byte
  // block of 4-byte frames has 5 frames and needs 2 swaps: 0 with 4 and 1 with 3.
  const int32_t swaps = (Bytes / 2) / frame;
  uint8_t tmp[4];
  for (int32_t i = 0; i < swaps; ++i) {
    uint8_t* a = p + i * frame;
    uint8_t* b = p + (frames - 1 - i) * frame;
    std::memcpy(tmp, a, size_t(frame));
    std::memcpy(a, b, size_t(frame));
    std::memcpy(b, tmp, size_t(frame));
  }
}

int32_t PcmFindCrossing(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int32_t Level, int32_t Direction,
                        int32_t Channel) {
  if (!pwfx || !Data || Bytes <= 0) return -1;
  if (Direction != 1 && Direction != 2) return -1;
  // Downward, the level lies equally far below the centre. Level 50 in 16 bits gives 16350 upward
  // and -16350 downward. In 8 bits 63.5 is cut to 63, so the raw bytes compared are 191 and 65.
  if (Direction == 2) Level = -Level;
  const bool up = Direction == 1;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  const bool eight = pwfx->wBitsPerSample == 8;
  // The scope's trigger level: the 8-bit form scales in extended precision and truncates.
  const int32_t T = eight ? int32_t((long double)(Level * 127) * 0.01L) + 128 : Level * 327;
  // The first sample must lie strictly before the level and the second may be exactly on it, so a
  // signal that rests on the level does not trigger again.
  auto crosses = [&](int32_t a, int32_t b) { return up ? (a < T && b >= T) : (T < a && T >= b); };
  const bool pairs = pwfx->nChannels == 2;
  const bool left = Channel == 0 || Channel == 1;
  const bool right = Channel == 0 || Channel == 2;

  if (eight) {
    if (pairs) {
      const int32_t n = Bytes & ~1;
      for (int32_t o = 0; n - o > 4; o += 2) {
        // Left is tested before right, so it wins when both cross in the same frame. The result is
        // the offset of the crossing sample itself, which for the right channel is not the start
        // of a frame.
        if (left && crosses(p[o], p[o + 2])) return o + 2;
        if (right && crosses(p[o + 1], p[o + 3])) return o + 3;
      }
    } else {
      for (int32_t i = 0; Bytes - i > 2; ++i)
        if (crosses(p[i], p[i + 1])) return i + 1;
    }
  } else {
    if (pairs) {
      const int32_t n = Bytes & ~3;
      for (int32_t o = 0; n - o > 8; o += 4) {
        if (left && crosses(Load16(p + o), Load16(p + o + 4))) return o + 4;
        if (right && crosses(Load16(p + o + 2), Load16(p + o + 6))) return o + 6;
      }
    } else {
      const int32_t n = Bytes & ~1;
      for (int32_t o = 0; n - o > 4; o += 2)
        if (crosses(Load16(p + o), Load16(p + o + 2))) return o + 2;
    }
  }
  return -1;
}

void PcmFindLevel(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int32_t& Offset, int32_t Threshold) {
  Offset = -1;
  if (!pwfx || !Data || Bytes <= 0) return;
  // Threshold is in sample units, not percent. With 0 as the least value and a strict comparison,
  // exact silence is never found.
  if (Threshold < 0) Threshold = 0;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  const bool pairs = pwfx->nChannels == 2;
  // Distance from the 8-bit centre: bytes 28 and 228 both give 100.
  auto mag8 = [](uint8_t b) { return int32_t(b) - 128 < 0 ? 128 - int32_t(b) : int32_t(b) - 128; };
  // Formed in 16 bits: -32768 keeps a negative magnitude and never counts.
  auto mag16 = [](int32_t s) { return int32_t(int16_t(s < 0 ? -s : s)); };
  if (pwfx->wBitsPerSample == 8) {
    if (pairs) {
      for (int32_t o = 0, n = Bytes & ~1; o < n; o += 2)
        if (mag8(p[o]) > Threshold || mag8(p[o + 1]) > Threshold) {
          Offset = o;
          return;
        }
    } else {
      for (int32_t o = 0; o < Bytes; ++o)
        if (mag8(p[o]) > Threshold) {
          Offset = o;
          return;
        }
    }
  } else {
    if (pairs) {
      for (int32_t o = 0, n = Bytes & ~3; o < n; o += 4)
        if (mag16(Load16(p + o)) > Threshold || mag16(Load16(p + o + 2)) > Threshold) {
          Offset = o;
          return;
        }
    } else {
      for (int32_t o = 0, n = Bytes & ~1; o < n; o += 2)
        if (mag16(Load16(p + o)) > Threshold) {
          Offset = o;
          return;
        }
    }
  }
}

int32_t PcmConvertBits(int32_t DstBits, void* Dst, int32_t SrcBits, const void* Src, int32_t SrcBytes) {
  if (!Dst || !Src || SrcBytes <= 0) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(Src);
  uint8_t* d = static_cast<uint8_t*>(Dst);
  if (DstBits == SrcBits) {
    // The move allows overlapping buffers, so Src and Dst may be the same block.
    std::memmove(d, s, size_t(SrcBytes));
    return SrcBytes;
  }
  if (SrcBits == 16 && DstBits == 8) {
    const int32_t n = SrcBytes / 2;
    // Division rounds toward zero where a shift would round down: -255 becomes 128, the centre,
    // and not 127. The ends fit exactly, -32768 to 0 and 32767 to 255. Running forward works in
    // place because the write index never passes the read offset.
    for (int32_t i = 0; i < n; ++i) d[i] = uint8_t(Load16(s + 2 * i) / 256 + 128);
    return n;
  }
  if (SrcBits == 8 && DstBits == 16) {
    // Backwards, so that a conversion in place does not overwrite unread samples.
    for (int32_t i = SrcBytes - 1; i >= 0; --i) Store16(d + 2 * i, (int32_t(s[i]) - 128) * 256);
    return 2 * SrcBytes;
  }
  return 0;
}

void PcmGetPeak(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int16_t& Left, int16_t& Right) {
  Left = 0;
  Right = 0;
  if (!pwfx || !Data || Bytes <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  int32_t maxL = 0, maxR = 0;
  auto take = [](int32_t mag, int32_t value, int32_t& max, int16_t& out) {
    // The strict comparison keeps the first of several equally large samples. The signed or raw
    // value is stored, not its magnitude.
    if (mag > max) {
      max = mag;
      out = int16_t(value);
    }
  };
  // Works in 32 bits, so -32768 has the magnitude 32768 and outranks 32767.
  auto mag = [](int32_t v) { return v < 0 ? -v : v; };
  const bool mono = pwfx->nChannels == 1;
  if (pwfx->wBitsPerSample == 8) {
    if (mono) {
      for (int32_t i = 0; i < Bytes; ++i) take(mag(int32_t(p[i]) - 128), p[i], maxL, Left);
    } else {
      for (int32_t i = 0, n = Bytes / 2; i < n; ++i) {
        take(mag(int32_t(p[2 * i]) - 128), p[2 * i], maxL, Left);
        take(mag(int32_t(p[2 * i + 1]) - 128), p[2 * i + 1], maxR, Right);
      }
    }
  } else {
    if (mono) {
      for (int32_t i = 0, n = Bytes / 2; i < n; ++i) {
        int32_t s = Load16(p + 2 * i);
        take(mag(s), s, maxL, Left);
      }
    } else {
      for (int32_t i = 0, n = Bytes / 4; i < n; ++i) {
        int32_t l = Load16(p + 4 * i), r = Load16(p + 4 * i + 2);
        take(mag(l), l, maxL, Left);
        take(mag(r), r, maxR, Right);
      }
    }
  }
  if (mono) Right = Left;
}

void PcmGetMinMax(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int16_t& LeftFirst, int16_t& LeftSecond,
                  int16_t& RightFirst, int16_t& RightSecond) {
  const bool eight = pwfx && pwfx->wBitsPerSample == 8;
  const int16_t centre = eight ? 128 : 0;
  // Set before the arguments are tested, so the caller gets a flat line at the centre for an empty
  // or missing block.
  LeftFirst = LeftSecond = RightFirst = RightSecond = centre;
  if (!pwfx || !Data || Bytes <= 0) return;
  const bool mono = pwfx->nChannels == 1;
  const int32_t frameBytes = (eight ? 1 : 2) * (mono ? 1 : 2);
  const int32_t frames = Bytes / frameBytes;
  if (frames <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(Data);

  struct Extremes {
    int32_t Min, Max, MinAt = 0, MaxAt = 0;
    void Take(int32_t v, int32_t at) {
      if (v < Min) {
        Min = v;
        MinAt = at;
      }
      if (v > Max) {
        Max = v;
        MaxAt = at;
      }
    }
    // The extreme that occurs first comes first.
    void Out(int32_t centre, int16_t& first, int16_t& second) const {
      // For the 16-bit mono samples 5, 9, -3 the maximum 9 is at frame 1 and the minimum -3 at
      // frame 2, so 9 comes out first. When both lie in the same frame, the minimum goes first.
      // Adding the centre turns 8-bit values back into raw bytes.
      bool maxFirst = MaxAt < MinAt;
      first = int16_t((maxFirst ? Max : Min) + centre);
      second = int16_t((maxFirst ? Min : Max) + centre);
    }
  };
  const int32_t lim = eight ? 127 : 32767;
  // The limits start crossed over, the minimum at the top and the maximum at the bottom, so that
  // ordinary samples replace them at once.
  Extremes l{lim, -lim}, r{lim, -lim};
  for (int32_t i = 0; i < frames; ++i) {
    const uint8_t* f = p + i * frameBytes;
    if (eight) {
      l.Take(int32_t(f[0]) - 128, i);
      if (!mono) r.Take(int32_t(f[1]) - 128, i);
    } else {
      l.Take(Load16(f), i);
      if (!mono) r.Take(Load16(f + 2), i);
    }
  }
  l.Out(centre, LeftFirst, LeftSecond);
  if (mono) {
    RightFirst = LeftFirst;
    RightSecond = LeftSecond;
  } else {
    r.Out(centre, RightFirst, RightSecond);
  }
}

// Saturates instead of wrapping: 40000 gives 32767 and -40000 gives -32768.
int32_t PcmClip16(int32_t Value) {
  if (Value > 32767) return 32767;
  if (Value < -32768) return -32768;
  return Value;
}
