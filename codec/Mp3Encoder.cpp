/*
 * Runs one of two encoding engines behind a common handle, with an optional resampler in front of
 * engine B. EncoderOpen and the two set calls store the wishes in the handle and let EncoderInit
 * build everything from them; the set calls tear the old engine down first. EncoderEncode then
 * gathers input into a frame buffer for engine B or hands it straight to engine A, and a call with
 * no input flushes. With variable bit rate the sizes of engine B's frames are collected for the
 * seek header that VbriWriteHeader produces.
 */
#include "Mp3Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const uint32_t IsoRates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Float input beyond this cannot be coded anyway; keeping it finite keeps every energy
// of the analysis finite.
constexpr float InputLimit = 1099511627776.0f;  // 2^40

// The finite test must come first, because clamping would let a NaN through.
inline float Sanitize(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -InputLimit, InputLimit);
}

int32_t SampleBytes(const mp3_Encoder* e) { return e->Settings.InputFormat == 1 ? 4 : 2; }

// Copies the bytes because the caller's pointer need not be aligned for the sample type. Values
// are not scaled: 16-bit samples keep their integer range.
inline float ReadSample(const uint8_t* p, bool isFloat) {
  if (isFloat) {
    float v;
    std::memcpy(&v, p, 4);
    return Sanitize(v);
  }
  int16_t v;
  std::memcpy(&v, p, 2);
  return float(v);
}

// Converts the caller's bytes into float values of a buffer of Length values holding
// Fill; returns the bytes consumed. N = 0 zero-fills the free part.
int32_t ConvertToFrame(const mp3_Encoder* e, const uint8_t* In, int32_t N, float* Buf, int32_t Length, int32_t& Fill,
                       bool Downmix) {
  const int32_t free = Length - Fill;
  if (N == 0) {
    std::fill(Buf + Fill, Buf + Length, 0.0f);
    Fill = Length;
    return 0;
  }
  const bool isFloat = e->Settings.InputFormat == 1;
  const int32_t sb = isFloat ? 4 : 2;
  float* out = Buf + Fill;
  if (!Downmix) {
    // Counts single values, not sample frames. Five bytes of 16-bit input yield two values and
    // report four bytes taken; the odd byte stays with the caller.
    const int32_t k = std::min(free, N / sb);
    if (isFloat)
      for (int32_t i = 0; i < k; ++i) out[i] = ReadSample(In + size_t(i) * 4, true);
    else
      for (int32_t i = 0; i < k; ++i) out[i] = ReadSample(In + size_t(i) * 2, false);
    Fill += k;
    return k * sb;
  }
  // A stereo pair becomes one value, so four bytes of 16-bit input fill one place: 100 and 50 give
  // 75.
  const int32_t pairs = std::min(free, N / (2 * sb));
  for (int32_t i = 0; i < pairs; ++i) {
    const uint8_t* p = In + size_t(i) * 2 * sb;
    out[i] = (ReadSample(p, isFloat) + ReadSample(p + sb, isFloat)) * 0.5f;
  }
  Fill += pairs;
  return pairs * 2 * sb;
}

// The resampler's output values that carry the input: the input resampled, and the
// filter's delay behind it.
uint64_t ResamplerWanted(const mp3_Encoder* e) {
  const Mp3Resampler& rs = e->Resampler;
  const uint64_t ch = uint64_t(rs.Channels()), frames = e->ResamplerIn / ch;
  const uint64_t L = uint64_t(rs.L()), M = uint64_t(rs.M());
  // Rounds up so that a last partial output frame counts. With L 2, M 3, a delay of 10 and 100
  // input frames, that is 67 + 10 = 77 frames, times the channels.
  return ((frames * L + M - 1) / M + uint64_t(rs.Delay())) * ch;
}

// Moves pending resampler output into the frame buffer, as much as fits; on a flush no
// further than the values that carry the input, dropping what follows them.
void MovePending(mp3_Encoder* e) {
  Mp3Resampler& rs = e->Resampler;
  uint64_t k = uint64_t(std::max(0, std::min(rs.OutputPending, e->FrameLength - e->Fill)));
  bool last = false;
  if (e->Flush) {
    // Both counts run from set-up and are in values. The comparison before the subtraction keeps
    // the unsigned difference from wrapping.
    const uint64_t wanted = ResamplerWanted(e), moved = e->ResamplerOut;
    k = std::min(k, wanted > moved ? wanted - moved : 0);
    last = moved + k >= wanted;
  }
  if (k > 0) std::memcpy(e->Frame + e->Fill, rs.OutputBlock() + rs.OutputTaken(), sizeof(float) * size_t(k));
  e->Fill += int32_t(k);
  e->ResamplerOut += k;
  // Once the wanted values are out, the rest of the block comes only from padding zeros and is
  // discarded.
  rs.OutputPending = last ? 0 : rs.OutputPending - int32_t(k);
}

// With variable bit rate, the frames of the last engine call go into the seek table.
void RecordFrames(mp3_Encoder* e) {
  if (!e->Vbri) return;
  // The first entry is the count and the sizes follow. The offset is advanced after the frame is
  // entered, so sizes of 400 and 420 from offset 0 are entered at 0 and 400 and leave 820. It must
  // run after each successful engine call, or later offsets would be short.
  if (const uint32_t* sizes = EncBGetFrameSizes(e->B))
    for (uint32_t i = 0; i < sizes[0]; ++i) {
      VbriAddFrame(e->Vbri, e->BytesEmitted, sizes[1 + i]);
      e->BytesEmitted += sizes[1 + i];
    }
}

bool IsRatio(uint32_t In, uint32_t Out) {
  // Widened to 64 bits because the products can exceed 32. The last case is a ratio of 3 to 2,
  // such as 48000 to 32000.
  const uint64_t in = In, out = Out;
  return in == 2 * out || in == 3 * out || in == 4 * out || in == 6 * out || 2 * in == 3 * out;
}

}  // namespace

Mp3EngineChoice ChooseEncoderEngine(uint32_t InRate, uint32_t OutRate, uint32_t Mode, uint32_t VbrQuality,
                                    uint32_t Bitrate, uint32_t InChannels, uint32_t OutChannels) {
  Mp3EngineChoice c;
  const bool ratio = OutRate > 0 && IsRatio(InRate, OutRate);
  // Variable bit rate is settled first, without regard to mode or bit rate, and uses no resampler.
  // Below 16000 Hz the choice keeps its initial value.
  if (VbrQuality > 0) {
    if (OutRate >= 16000) c.Engine = Mp3Engine::B;
    return c;
  }
  if (Mode == 0) {
    if (ratio)
      c.Engine = Mp3Engine::B, c.Resampler = true;
    else if (InRate == OutRate)
      c.Engine = Mp3Engine::B;
    else
      c.Engine = Mp3Engine::A;
  } else if (Mode <= 2) {
    // From 40000 bit/s per channel these modes take engine A, except at exactly 320000. Stereo at
    // 128000 has 64000 per channel and goes to A; at 64000 it has 32000 and goes to B when the
    // rates allow it, through the resampler even if they are equal.
    if (Bitrate != 320000 && OutChannels > 0 && Bitrate / OutChannels >= 40000)
      c.Engine = Mp3Engine::A;
    else if (ratio || InRate == OutRate)
      c.Engine = Mp3Engine::B, c.Resampler = true;
    else
      c.Engine = Mp3Engine::A;
  }
  // Channels are reduced here only ahead of the resampler; otherwise the engine receives the input
  // channels as they are.
  c.Downmix = c.Resampler && OutChannels < InChannels;
  return c;
}

// Rises with the rate and the channels: 44100 Hz stereo gives 128000. A rate outside the nine
// gives 0.
uint32_t DefaultBitrate(uint32_t Rate, uint32_t Channels) {
  uint32_t perChannel;
  switch (Rate) {
    case 8000: perChannel = 8000; break;
    case 11025:
    case 12000: perChannel = 16000; break;
    case 16000: perChannel = 24000; break;
    case 22050:
    case 24000: perChannel = 32000; break;
    case 32000: perChannel = 48000; break;
    case 44100:
    case 48000: perChannel = 64000; break;
    default: return 0;
  }
  return perChannel * Channels;
}

// Releases what EncoderInit built but keeps the rates, mode and settings, which the next
// EncoderInit reads. Pointers are cleared because this can run twice on one handle: a set call
// that fails in set-up leaves it half built, and EncoderClose comes through here again.
void EncoderTeardown(mp3_Encoder* e) {
  DeleteEncoderConfig(e->AConfig);
  e->AConfig = nullptr;
  DeleteEncoder(e->A);
  e->A = nullptr;
  EncBClose(e->B);
  e->B = nullptr;
  VbriFree(e->Vbri);
  e->Vbri = nullptr;
  delete[] e->Frame;
  e->Frame = nullptr;
  e->Fill = 0;
  e->Resampler.Free();
  e->ResamplerOn = e->Downmix = false;
}

// Expects a fresh or torn-down handle, since it overwrites the pointers without releasing them. On
// failure it returns false and leaves what it built so far to EncoderTeardown.
bool EncoderInit(mp3_Encoder* e) {
  e->ResamplerOn = e->Downmix = e->Flush = false;
  e->ResamplerIn = e->ResamplerOut = 0;
  e->Fill = 0;
  e->BytesEmitted = 0;
  mp3_EncoderSettings& s = e->Settings;
  const Mp3EngineChoice choice =
      ChooseEncoderEngine(e->InRate, e->OutRate, e->Mode, s.VbrQuality, e->Bitrate, e->InChannels, e->OutChannels);

  // Engine A's configuration is built whatever runs: the format list and the format
  // choice read it.
  if (ErrorRecord* err = CreateEncoderConfig(&e->AConfig)) {
    // An error record belongs to whoever receives it, so each failing path has to release it.
    DeleteError(err);
    return false;
  }
  const int32_t quality = e->Mode == 0 ? 0 : e->Mode == 1 ? 5 : 9, one = 1;
  const int32_t padding = int32_t(s.PaddingMode);
  // One bit per header flag: private and original together give 5.
  const int32_t flags = (s.PrivateBit ? 1 : 0) | (s.CopyrightBit ? 2 : 0) | (s.OriginalBit ? 4 : 0);
  SetEncoderConfig(e->AConfig, ECFG_QUALITY, &quality);
  if (s.MonoFallback) SetEncoderConfig(e->AConfig, ECFG_ALLOW_FEWER_CHANNELS, &one);
  SetEncoderConfig(e->AConfig, ECFG_PADDING, &padding);
  SetEncoderConfig(e->AConfig, ECFG_HEADER_FLAGS, &flags);
  if (!s.IntensityStereo) SetEncoderConfig(e->AConfig, ECFG_NO_INTENSITY, &one);
  // Zero means no wish, so the configuration keeps its own bandwidth.
  if (s.Lowpass > 0) SetEncoderConfig(e->AConfig, ECFG_BANDWIDTH, &s.Lowpass);

  if (choice.Engine == Mp3Engine::None) return false;
  e->AInput.ConversionType = s.InputFormat == 0 ? 1 : 0;
  if (choice.Engine == Mp3Engine::A) {
    e->AOutput = EncoderOutputFormat{};
    e->AOutput.Channels = int32_t(e->OutChannels);
    e->AOutput.SampleRate = float(e->OutRate);
    e->AOutput.Bitrate = int32_t(std::min<uint32_t>(e->Bitrate, INT32_MAX));
    e->AOutput.Crc = s.Crc ? 1 : 0;
    ErrorRecord* err = SelectEncoderFormat(&e->AInput, &e->AOutput, e->AConfig);
    if (!err) {
      // SelectEncoderFormat can write to the format it is given, as EncoderSetFormat relies on to
      // learn a rate. The requested rate is therefore put back before the engine is created.
      e->AOutput.SampleRate = float(e->OutRate);
      err = CreateEncoder(&e->A, &e->AInput, &e->AOutput, e->AConfig);
    }
    if (err) {
      DeleteError(err);
      return false;
    }
    EncoderInfo info{};
    GetEncoderInfo(e->A, &info);
    // The values in effect replace the requested ones, so EncoderGetSettings reports what the
    // engine really uses.
    s.Lowpass = info.Bandwidth;
    s.Delay = uint32_t(info.Delay);
    return true;
  }

  EncBParams p{};
  p.Rate = e->OutRate;
  p.Bitrate = e->Bitrate;
  // After a downmix the engine sees a single channel, whatever the caller supplies.
  p.InputChannels = choice.Downmix ? 1 : e->InChannels;
  p.OutputChannels = e->OutChannels;
  p.Lowpass = s.Lowpass;
  p.NoIntensity = s.IntensityStereo == 0;
  p.FullRegionSearch = e->Mode != 0;
  p.PaddingMode = s.PaddingMode;
  p.Crc = s.Crc != 0;
  p.Private = s.PrivateBit != 0;
  p.Copyright = s.CopyrightBit != 0;
  p.Original = s.OriginalBit != 0;
  // Quality replaces the bit rate here, and intensity stereo is off even if the settings ask for
  // it.
  if (s.VbrQuality > 0) {
    p.Bitrate = 0;
    p.Vbr = 1;
    p.Quality = s.VbrQuality;
    p.NoIntensity = 1;
  }
  if (EncBOpen(&e->B, &p) != ENCB_OK) return false;
  EncBGetInfo(e->B, &e->BInfo);
  s.Lowpass = e->BInfo.Lowpass;
  s.Delay = e->BInfo.Delay;
  if (s.VbrQuality > 0) {
    e->Vbri = VbriCreate(15, e->OutRate, int32_t(e->OutChannels));
    if (!e->Vbri) return false;
    VbriSetDelayQuality(e->Vbri, int32_t(e->BInfo.Delay), int32_t(s.VbrQuality));
  }
  // Counted in values over the channels, so a stereo buffer of 576 sample frames holds 1152.
  e->FrameLength = int32_t(e->InChannels) * 576;
  e->Frame = new (std::nothrow) float[size_t(e->FrameLength)]();
  if (!e->Frame) return false;
  if (choice.Resampler) {
    if (!e->Resampler.Setup(e->InRate, e->OutRate, e->BInfo.Lowpass, int32_t(e->OutChannels))) {
      // Clearing the engine makes later EncoderEncode calls take and write nothing, instead of
      // feeding input that was never resampled.
      EncBClose(e->B);
      e->B = nullptr;
      return false;
    }
    e->ResamplerOn = true;
    e->Downmix = choice.Downmix;
    // The buffer was allocated for the input channels, which are more than the output channels
    // here, so the shorter length still fits.
    if (e->Downmix) e->FrameLength = int32_t(e->OutChannels) * 576;
    // The caller sees one delay, the engine's and the filter's together.
    s.Delay += uint32_t(e->Resampler.Delay());
  }
  return true;
}

mp3_Encoder* EncoderOpen(uint32_t Rate, uint32_t Channels, uint32_t Mode) {
  if (Rate == 0 || Channels == 0 || Channels > 2 || Mode > 2) return nullptr;
  auto* e = new (std::nothrow) mp3_Encoder();
  if (!e) return nullptr;
  mp3_EncoderSettings& s = e->Settings;
  s = mp3_EncoderSettings{};
  s.IntensityStereo = 1;
  s.Reserved = 1;
  s.MonoFallback = 1;
  e->AInput.Channels = int32_t(Channels);
  e->AInput.SampleRate = float(Rate);
  e->AInput.ConversionType = 1;
  e->AInput.FullScale = 32768.0f;
  e->AInput.CastFn = nullptr;
  // Output starts out equal to the input; the set calls change it later.
  e->InRate = e->OutRate = Rate;
  e->InChannels = e->OutChannels = Channels;
  e->Bitrate = DefaultBitrate(Rate, Channels);
  e->Mode = Mode;
  if (!EncoderInit(e)) {
    EncoderTeardown(e);
    delete e;
    return nullptr;
  }
  return e;
}

int32_t EncoderEncode(mp3_Encoder* e, const void* Input, int32_t Length, int32_t* Consumed, void* Output,
                      int32_t Size) {
  if (Consumed) *Consumed = 0;
  // Consumed is required because a call may take only part of the input, and the caller has to
  // offer the rest again. Null pointers are accepted only with a zero length or size.
  if (!e || !Consumed || Length < 0 || (!Input && Length > 0) || (!Output && Size > 0) || Size < 0) return -1;
  const auto* in = static_cast<const uint8_t*>(Input);
  auto* out = static_cast<uint8_t*>(Output);

  if (e->A) {
    // Below engine A's output space, or shorter than one sample frame, nothing moves: 0
    // with nothing taken, as after the end of a flush.
    if (Size < EncoderMinOutputSpace) return 0;
    if (Length > 0 && Length < SampleBytes(e) * int32_t(e->InChannels)) return 0;
    int32_t consumed = 0, written = 0;
    ErrorRecord* err = AdvanceEncoder(e->A, Input, Length, Output, Size, &consumed, &written);
    *Consumed = consumed;
    if (err) {
      DeleteError(err);
      return -1;
    }
    return written;
  }
  // Without an engine (a set call whose set-up failed) nothing is taken or written.
  if (!e->B || !e->Frame) return 0;
  // The least input that can yield a value: one sample, or a pair when downmixing. Shorter input
  // is left with the caller.
  const int32_t unit = SampleBytes(e) * (e->Downmix ? 2 : 1);
  if (Length > 0 && Length < unit) return 0;

  if (!e->ResamplerOn) {
    if (Length > 0) {
      e->Flush = false;
      *Consumed = ConvertToFrame(e, in, Length, e->Frame, e->FrameLength, e->Fill, false);
    } else {
      // Engine B pads the collecting frame with zeros itself and counts them towards its
      // delay, so the flush ends where the input and the delay do.
      e->Flush = true;
    }
  } else {
    Mp3Resampler& rs = e->Resampler;
    if (Length > 0) {
      e->Flush = false;
      MovePending(e);
      // New input waits until earlier output has moved on. If the frame buffer fills before that,
      // Consumed stays 0 and the call goes on to encode the full buffer.
      if (rs.OutputPending == 0) {
        const int32_t before = rs.InputFill;
        *Consumed = ConvertToFrame(e, in, Length, rs.InputBlock(), rs.InputBlockSize(), rs.InputFill, e->Downmix);
        // Counts real input only, not the zeros of a flush, because ResamplerWanted derives the
        // end of the stream from it.
        e->ResamplerIn += uint64_t(rs.InputFill - before);
        if (rs.InputFill == rs.InputBlockSize()) {
          rs.Run();
          MovePending(e);
        }
      }
    } else {
      // The partial block goes through with zeros behind it, and blocks of zeros after it
      // until the filter's delay is out. A flush call writes something while anything is
      // left: frames the engine holds back make it go on with the next frame.
      e->Flush = true;
      for (;;) {
        MovePending(e);
        // Runs the filter only while wanted values are outstanding and there is room for them. A
        // buffer still short after that holds the tail, which the code after the loop encodes.
        if (e->ResamplerOut < ResamplerWanted(e) && e->Fill < e->FrameLength) {
          rs.Run();
          continue;
        }
        if (e->Fill < e->FrameLength) break;
        if (Size < int32_t(e->BInfo.MinOutput)) return -1;
        int32_t written = 0;
        if (EncBEncode(e->B, e->Frame, e->Fill, out, Size, &written) != ENCB_OK) return -1;
        e->Fill = 0;
        RecordFrames(e);
        // One call returns the output of a single engine call, so the caller repeats the flush
        // until it gets 0.
        if (written > 0) return written;
      }
    }
  }

  if (e->Fill < e->FrameLength && !e->Flush) return 0;
  // Too little room fails the call but leaves the frame buffer untouched, and the input already
  // taken stays counted in Consumed. A later call with more room goes on from there.
  if (Size < int32_t(e->BInfo.MinOutput)) return -1;
  int32_t written = 0;
  // On a flush only whole sample frames go in; engine B pads the rest.
  const int32_t channels = e->FrameLength / 576;
  // For stereo, a fill of 7 values is cut to 6.
  const int32_t fill = e->Fill - e->Fill % channels;
  if (EncBEncode(e->B, e->Frame, fill, out, Size, &written) != ENCB_OK) return -1;
  // The engine may take the tail without writing a frame. The second call, with no input, lets it
  // pad and finish, so that a 0 is not mistaken for the end of the flush.
  if (written == 0 && e->Flush && fill > 0) {
    if (EncBEncode(e->B, e->Frame, 0, out, Size, &written) != ENCB_OK) return -1;
  }
  e->Fill = 0;
  RecordFrames(e);
  return written;
}

// The list lives in the encoder, so the next call overwrites it and closing the encoder ends it.
// It is ordered by channels, then bit rate, then sampling rate.
mp3_EncoderFormatList* EncoderGetFormats(mp3_Encoder* e) {
  if (!e) return nullptr;
  static const uint32_t bitrates[] = {8000,  16000, 18000,  20000,  24000,  32000,  40000,  48000,  56000, 64000,
                                      80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000};
  const bool fewer = e->AConfig ? e->AConfig->AllowFewerChannels != 0 : e->Settings.MonoFallback != 0;
  mp3_EncoderFormatList& list = e->Formats;
  list.Count = 0;
  for (uint32_t c = fewer ? 1 : e->InChannels; c <= e->InChannels; ++c)
    for (uint32_t br : bitrates) {
      // Mono is offered from 8000 to 128000 bit/s and stereo from 20000 to 320000.
      if (c == 1 ? (br < 8000 || br > 128000) : (br < 20000 || br > 320000)) continue;
      const EncoderTuningRow* row = FindTuningRow(int32_t(c), int32_t(br));
      if (!row) continue;
      for (uint32_t rate : IsoRates) {
        // Only whole divisors of the input rate inside the tuning row's range are listed: 44100
        // can give 44100, 22050 and 11025, while 48000 cannot give 32000.
        if (rate > e->InRate || int64_t(rate) < row->LowestRate || int64_t(rate) > row->HighestRate ||
            e->InRate % rate != 0)
          continue;
        if (list.Count < 64) list.Formats[list.Count++] = mp3_EncoderFormat{rate, c, br};
      }
    }
  return &list;
}

int32_t EncoderSetFormat(mp3_Encoder* e, const mp3_EncoderFormat* f) {
  if (!e || !f) return 0;
  uint32_t rate = f->SampleRate, channels = f->Channels;
  // A format that names a sampling rate is taken as it stands. With only a bit rate,
  // SelectEncoderFormat finds the rate, and mono is tried when the wanted channels fail and the
  // settings allow it.
  if (f->Bitrate == 0 || f->SampleRate != 0) {
    if (channels > e->InChannels || rate > e->InRate) return 0;
  } else {
    if (channels == 0) channels = e->InChannels;
    if (channels > e->InChannels) return 0;
    EncoderOutputFormat o{};
    o.Channels = int32_t(channels);
    o.Bitrate = int32_t(std::min<uint32_t>(f->Bitrate, INT32_MAX));
    ErrorRecord* err = SelectEncoderFormat(&e->AInput, &o, e->AConfig);
    if (err && e->Settings.MonoFallback) {
      DeleteError(err);
      // Cleared before the second attempt so that nothing the failed one wrote carries over.
      o = EncoderOutputFormat{};
      o.Channels = 1;
      o.Bitrate = int32_t(std::min<uint32_t>(f->Bitrate, INT32_MAX));
      err = SelectEncoderFormat(&e->AInput, &o, e->AConfig);
    }
    if (err) {
      DeleteError(err);
      return 0;
    }
    channels = uint32_t(o.Channels);
    rate = uint32_t(o.SampleRate);
  }
  // Until this point a refusal leaves the running encoder as it was. From here the old engine is
  // lost, and a failed set-up leaves the handle without a new one.
  e->OutRate = rate;
  e->OutChannels = channels;
  e->Bitrate = f->Bitrate;
  // An explicit format ends variable bit rate. The lowpass is cleared because set-up wrote the old
  // format's value there, and it would otherwise count as a wish for the new one.
  e->Settings.VbrQuality = 0;
  e->Settings.Delay = 0;
  e->Settings.Lowpass = 0;
  EncoderTeardown(e);
  return EncoderInit(e) ? 1 : 0;
}

mp3_EncoderSettings* EncoderGetSettings(mp3_Encoder* e) { return e ? &e->Settings : nullptr; }

int32_t EncoderSetSettings(mp3_Encoder* e, const mp3_EncoderSettings* s) {
  if (!e || !s) return 0;
  if (s->InputFormat > 1 || s->PaddingMode > 2 || s->VbrQuality > 100) return 0;
  // A lowpass that is not a number, negative or infinite would wreck the spectrum.
  if (!std::isfinite(s->Lowpass) || s->Lowpass < 0) return 0;
  // Half the output rate. With variable bit rate the input rate counts, since the output is set to
  // it below: 44100 Hz allows up to 22050.
  const double limit = (s->VbrQuality == 0 ? e->OutRate : e->InRate) / 2.0;
  if (double(s->Lowpass) > limit) return 0;
  e->Settings = *s;
  if (s->VbrQuality > 0) {
    e->OutRate = e->InRate;
    e->OutChannels = e->InChannels;
    e->Bitrate = 0;
  }
  EncoderTeardown(e);
  return EncoderInit(e) ? 1 : 0;
}

int32_t EncoderClose(mp3_Encoder* e) {
  if (!e) return 0;
  EncoderTeardown(e);
  delete e;
  return 1;
}

// Only an exact match returns 0; otherwise the result is 3. The library's version is stored in
// both cases.
int32_t CheckFrontEndVersion(uint32_t ClientVersion, uint32_t* LibraryVersion) {
  constexpr uint32_t version = 0x00630011;
  if (LibraryVersion) *LibraryVersion = version;
  return ClientVersion == version ? 0 : 3;
}

int32_t VbriWriteHeader(const mp3_Encoder* e, uint8_t* Buffer, int32_t Length) {
  if (!e || e->Settings.VbrQuality == 0 || !e->Vbri) return 0;
  const int32_t size = VbriHeaderSize(e->Vbri);
  // A missing or short buffer returns the size needed, so a caller can ask first and then call
  // again with enough room.
  if (!Buffer || Length < size) return size;
  return VbriWriteHeaderFrame(e->Vbri, Buffer, Length, e->Settings.PrivateBit != 0, e->Settings.CopyrightBit != 0,
                              e->Settings.OriginalBit != 0);
}
