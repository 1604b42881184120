/*
 * Codes PCM into Layer-3 frames. SelectEncoderFormat picks the coding rate and tools for a bit
 * rate, and CreateEncoder builds the chain of modules, handing them settings through the registry,
 * which must therefore be filled before they are created. AdvanceEncoder converts input into
 * InBuf, resamples it into granules of 576 sample frames and passes each to CodeGranule. The
 * encoder keeps its place between calls in InFrames, NeedInput and FlushState. A call with no
 * input bytes marks the end of the stream, after which further calls drain what the chain still
 * holds.
 */
#include "encifc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../bitmux/bit_enc.h"
#include "../bitmux/loop_kern.h"
#include "../psy/psymain.h"
#include "../psycommon/registry.h"
#include "VecLib.h"
#include "flf.h"

namespace {

// clang-format off
const EncoderTuningRow TuningRows[] = {
    {1, 8000, 8000, 11025, 0, 0, 1, 16000},      {1, 11025, 16000, 16000, 0, 0, 1, 24000},
    {1, 16000, 16000, 24000, 0, 0, 1, 32000},    {1, 22050, 22050, 24000, 0, 0, 1, 40000},
    {1, 22050, 22050, 24000, 0, 0, 1, 48000},    {1, 22050, 32000, 44100, 0, 0, 0, 64000},
    {1, 32000, 44100, 48000, 0, 0, 0, 320000},   {1, 32000, 44100, 48000, 0, 0, 0, 320001},
    {2, 0, 0, 0, 0, 0, 0, 20000},                {2, 11025, 11025, 12000, 1, 1, 1, 24000},
    {2, 11025, 11025, 12000, 1, 1, 1, 32000},    {2, 11025, 16000, 16000, 1, 1, 1, 40000},
    {2, 22050, 22050, 24000, 1, 1, 1, 48000},    {2, 22050, 22050, 24000, 1, 1, 1, 64000},
    {2, 22050, 22050, 24000, 1, 1, 1, 80000},    {2, 22050, 22050, 32000, 1, 1, 0, 96000},
    {2, 32000, 32000, 44100, 1, 1, 0, 112000},   {2, 32000, 44100, 48000, 0, 1, 0, 160000},
    {2, 32000, 44100, 48000, 0, 0, 0, 320000},   {2, 32000, 48000, 48000, 0, 0, 0, 320001},
};
// clang-format on

const int32_t IsoRates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

bool IsIsoRate(int64_t r) {
  for (int32_t x : IsoRates)
    if (x == r) return true;
  return false;
}

}  // namespace

// Rows of one channel count must stand in rising order of Limit, as the first one above the bit
// rate wins. A bit rate equal to a limit goes to the next row: mono at 64000 takes the row with
// 320000. The 320001 rows catch the rest, so null means an unknown channel count.
const EncoderTuningRow* FindTuningRow(int32_t Channels, int32_t Bitrate) {
  for (const EncoderTuningRow& r : TuningRows)
    if (r.Channels == Channels && (r.Limit > Bitrate || r.Limit >= 320001)) return &r;
  return nullptr;
}

ErrorRecord* CheckEncoderInterfaceVersion(uint32_t ClientVersion, uint32_t* LibraryVersion) {
  if (LibraryVersion) *LibraryVersion = ENCODER_INTERFACE_VERSION;
  if (ClientVersion != ENCODER_INTERFACE_VERSION)
    return ENCA_ERROR("mismatch between encoder interface version and client version");
  return nullptr;
}

ErrorRecord* CreateEncoderConfig(EncoderConfig** Config) {
  if (!Config) return ENCA_ERROR("invalid function parameter");
  *Config = new (std::nothrow) EncoderConfig();
  if (!*Config) return ENCA_ERROR("out of memory");
  return nullptr;
}

void DeleteEncoderConfig(EncoderConfig* Config) { delete Config; }

// Id decides how Value is read: a float for ECFG_BANDWIDTH, an int32_t where another number is
// needed. The pure switches ignore its content but still need a non-null pointer. A rejected value
// leaves Config unchanged.
ErrorRecord* SetEncoderConfig(EncoderConfig* Config, int32_t Id, const void* Value) {
  if (!Config || !Value) return ENCA_ERROR("invalid function parameter");
  auto Int = [Value] { return *static_cast<const int32_t*>(Value); };
  switch (Id) {
    case ECFG_QUALITY:
      if (Int() < 0 || Int() > 9) break;
      Config->Quality = Int();
      return nullptr;
    case ECFG_NO_INTENSITY: Config->NoIntensityStereo = 1; return nullptr;
    case ECFG_ALLOW_FEWER_CHANNELS: Config->AllowFewerChannels = 1; return nullptr;
    case ECFG_PADDING:
      if (Int() < 0 || Int() > 2) break;
      Config->PaddingMode = Int();
      return nullptr;
    case ECFG_FOREIGN_REGISTRY: Config->OwnsRegistry = 0; return nullptr;
    case ECFG_HEADER_FLAGS: Config->HeaderFlags = Int(); return nullptr;
    case ECFG_EMPHASIS:
      if (Int() < 0 || Int() > 3) break;
      Config->Emphasis = Int();
      return nullptr;
    case ECFG_BANDWIDTH: Config->Bandwidth = *static_cast<const float*>(Value); return nullptr;
    default: break;
  }
  return ENCA_ERROR("invalid function parameter");
}

ErrorRecord* SelectEncoderFormat(const EncoderInputFormat* Input, EncoderOutputFormat* Output,
                                 const EncoderConfig* Config) {
  if (!Input || !Output) return ENCA_ERROR("invalid function parameter");
  static const EncoderConfig defaults;
  const EncoderConfig& cfg = Config ? *Config : defaults;
  if (Output->Bitrate < 8000) return ENCA_ERROR("bitrates < 8000 not supported by ISO MPEG Layer-3");
  if (Output->Bitrate > 320000) return ENCA_ERROR("bitrates > 320000 not supported by ISO MPEG Layer-3");
  const EncoderTuningRow* row = FindTuningRow(Output->Channels, Output->Bitrate);
  if (!row) return ENCA_ERROR("invalid function parameter");
  // The table's way of refusing a bit rate: stereo below 20000 ends here.
  if (row->PreferredRate == 0) return ENCA_ERROR("bitrate invalid for this mode");
  Output->SampleRate = float(row->PreferredRate);
  if (cfg.Quality <= 6) {
    // A coding rate that divides the input rate lets the resampler run at a whole ratio.
    const double inRate = Input->SampleRate;
    // Keeps NaN, infinity and huge rates away from the integer conversion, which is undefined for
    // them; the preferred rate then stays.
    if (std::isfinite(inRate) && inRate >= 1 && inRate < 4294967296.0) {
      const int64_t in = int64_t(inRate);
      // Goes from the highest rate down: input at 96000 Hz tries 96000, 48000, 32000 and so on
      // until an ISO rate falls inside the row's range. The remainder test drops quotients that
      // were rounded.
      for (int64_t i = 1; i <= 6; ++i) {
        const int64_t r = in / i;
        if (r > 0 && in % r == 0 && r >= row->LowestRate && r <= row->HighestRate && IsIsoRate(r)) {
          Output->SampleRate = float(r);
          break;
        }
      }
    }
  }
  Output->StereoTools =
      (row->MidSide ? EST_MIDSIDE : 0) | (row->Intensity && !cfg.NoIntensityStereo ? EST_INTENSITY : 0);
  Output->FullHuffman = cfg.Quality <= 2 ? 0 : cfg.Quality <= 7 ? row->FullHuffman : 1;
  return nullptr;
}

namespace {

// Layer-3 bit rates by header index, for coding rates from 32000 Hz up; the table below serves the
// lower ones. Index 0 names no rate and is skipped by the padding computation.
const int32_t Mpeg1Table[15] = {0,      32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                112000, 128000, 160000, 192000, 224000, 256000, 320000};
const int32_t Mpeg2Table[15] = {0,     8000,  16000, 24000,  32000,  40000,  48000, 56000,
                                64000, 80000, 96000, 112000, 128000, 144000, 160000};

// Capacity counts samples over all channels. Rounding down to whole sample frames leaves a partial
// one with the caller: 30 bytes of stereo hold 7 floats, of which 6 are taken and 24 bytes
// reported as consumed.
void FloatCast(const void* Source, int32_t BytesAvailable, float* Destination, int32_t Capacity, int32_t Channels,
               int32_t* BytesConsumed, int32_t* SamplesProduced) {
  int32_t n = std::min(BytesAvailable / 4, Capacity);
  n -= n % std::max(1, Channels);
  const uint8_t* src = static_cast<const uint8_t*>(Source);
  for (int32_t i = 0; i < n; ++i) {
    float v;
    std::memcpy(&v, src + 4 * size_t(i), 4);
    Destination[i] = std::isfinite(v) ? v : 0.0f;
  }
  *BytesConsumed = 4 * n;
  *SamplesProduced = n;
}

void Int16Cast(const void* Source, int32_t BytesAvailable, float* Destination, int32_t Capacity, int32_t Channels,
               int32_t* BytesConsumed, int32_t* SamplesProduced) {
  int32_t n = std::min(BytesAvailable / 2, Capacity);
  n -= n % std::max(1, Channels);
  const uint8_t* src = static_cast<const uint8_t*>(Source);
  for (int32_t i = 0; i < n; ++i) Destination[i] = float(int16_t(uint16_t(src[2 * i] | (src[2 * i + 1] << 8))));
  *BytesConsumed = 2 * n;
  *SamplesProduced = n;
}

int64_t Gcd(int64_t a, int64_t b) {
  while (b) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

// Owns the modules and the buffers. It is allocated zeroed, so pointers not reached during a
// failed creation are null when DeleteEncoder runs.
struct EncoderA {
  PsyMain* Psy;
  LoopKernel* Kernel;
  BitstreamEncoder* Bits;
  TimeStamp* Stamp;
  EncoderInputFormat In;
  EncoderOutputFormat Out;
  CastFunc Cast;
  float* InBuf;      // 576 x input channels
  int32_t InFrames;  // converted sample frames waiting in InBuf
  float* Granule;    // 576 x coding channels, interleaved
  // Points into the second half of the Granule allocation and must not be freed itself.
  float* Planar;
  float Scale;
  int32_t MinOutput;
  float Bandwidth;
  flfChunkBuf Resampler;
  uint8_t Ancillary[7];
  // 0: taking input, 1: emptying the resampler, 2: silence until the delay is covered, 3:
  // completing the frame, 4: spare granules, 5: completing the padding cycle, 6: bytes still to
  // hand out, 7: finished. It only moves forward.
  int32_t FlushState;
  int32_t NeedInput;
  int32_t InitialDelay, Delay;
  int64_t SamplesCoded, GranulesCoded;
  int32_t CycleFrames, CycleBytes;
  int32_t GranulesPerFrame, Spare;
  int32_t Budgets[4];
};

ErrorRecord* CreateEncoder(EncoderA** Encoder, const EncoderInputFormat* Input, const EncoderOutputFormat* Output,
                           const EncoderConfig* Config) {
  if (!Encoder) return ENCA_ERROR("invalid function parameter");
  *Encoder = nullptr;
  if (!Input || !Output) return ENCA_ERROR("invalid function parameter");
  if (Output->Channels < 1 || Output->Channels > 2) return ENCA_ERROR("wrong number of channels on input");
  // Mono input cannot feed a stereo coding format.
  if (Input->Channels < Output->Channels || Input->Channels > 2) return ENCA_ERROR("wrong number of channels on input");
  static const EncoderConfig defaults;
  const EncoderConfig& cfg = Config ? *Config : defaults;
  const bool ownRegistry = cfg.OwnsRegistry != 0;
  if (ownRegistry && PrmInit() != PRM_OK) return ENCA_ERROR("out of memory");
  EncoderA* e = nullptr;
  // The lambda gathers the failures of the build at one exit, where an own registry is closed and
  // a half-built encoder released.
  ErrorRecord* err = [&]() -> ErrorRecord* {
    const float codingRate = Output->SampleRate;
    char text[64];
    // These entries have to be in place before CreatePsyMain and the later modules, since a module
    // reads its parameters when it is created.
    PrmSetParam("noCmdct", "");
    if (cfg.Bandwidth > 0) {
      std::snprintf(text, sizeof text, "%5.0f", double(std::min(cfg.Bandwidth, codingRate / 2)));
      PrmSetParam("bw", text);
    }
    if (Output->FullHuffman) PrmSetParam("hfs", "");
    PrmSetParam("amp", cfg.Quality < 7 ? "2" : "1");
    PrmSetParam("mol", cfg.Quality < 7 ? "14" : "400");
    std::snprintf(text, sizeof text, "%d", cfg.PaddingMode);
    PrmSetParam("padding", text);

    e = static_cast<EncoderA*>(std::calloc(1, sizeof(EncoderA)));
    if (!e) return ENCA_ERROR("out of memory");
    e->In = *Input;
    e->Out = *Output;
    const int32_t inCh = Input->Channels, outCh = Output->Channels;
    e->InBuf = static_cast<float*>(std::calloc(576 * size_t(inCh), sizeof(float)));
    e->Granule = static_cast<float*>(std::calloc(576 * 2 * 2, sizeof(float)));
    if (!e->InBuf || !e->Granule) return ENCA_ERROR("out of memory");
    e->Planar = e->Granule + 576 * 2;
    e->FlushState = 0;
    e->NeedInput = 1;
    e->Delay = 1633;
    e->CycleFrames = e->CycleBytes = 1;
    const int32_t rate = int32_t(codingRate);
    e->GranulesPerFrame = rate >= 32000 ? 2 : 1;
    e->Spare = e->GranulesPerFrame;
    if (Input->ConversionType == 0)
      e->Cast = FloatCast;
    else if (Input->ConversionType == 1)
      e->Cast = Int16Cast;
    else if (Input->CastFn)
      e->Cast = Input->CastFn;
    else
      return ENCA_ERROR("invalid castFunc");
    const float fullScale = Input->FullScale != 0 && std::isfinite(Input->FullScale) ? Input->FullScale : 32768.0f;
    // Brings full scale to 32768 and allows for the channels summed in a downmix: full scale 1
    // from stereo to mono gives 16384, so 1.0 + 1.0 comes out as 32768.
    e->Scale = 32768.0f / (fullScale * float(inCh > outCh ? inCh : 1));
    if (outCh == 1) e->Out.StereoTools = 0;
    const int32_t tools = e->Out.StereoTools;
    if (ErrorRecord* r = CreatePsyMain(&e->Psy, outCh, e->GranulesPerFrame, rate, Output->Bitrate,
                                       (tools & EST_MIDSIDE) != 0, (tools & EST_INTENSITY) != 0))
      return ENCA_CONTEXT(r);
    e->Bandwidth = GetPsyParam(e->Psy->Conf, 0)->Cod.Bandwidth;

    const double inRate = Input->SampleRate;
    if (!(inRate > 0) || !std::isfinite(inRate)) return ENCA_ERROR("flfChunkBufInit() failed");
    const double t = codingRate / inRate;
    // Equal rates still go through the filter from quality setting 4 up when the bandwidth is
    // below 15000 Hz; it then serves as a low-pass.
    const bool filter = rate != int32_t(inRate) || (cfg.Quality >= 4 && e->Bandwidth < 15000);
    // Passband as a fraction of half the input rate: from 48000 to 44100 Hz with a bandwidth of
    // 16000, t is 0.919 and the bandwidth term 0.667, which wins. Quality 0 looks at the rates
    // alone, and the cap at 1 covers upsampling.
    double ratio = cfg.Quality == 0 ? t : std::min(t, 2.0 * e->Bandwidth / inRate);
    ratio = std::min(ratio, 1.0);
    const double v = 0.9 + 0.03 * (std::atan((inRate * ratio * 0.5 - 9000) * 0.004) / M_PI + 0.5);
    const double A = 80;
    const double beta = A * (0.126 - 0.0001 * A) - 1.5297;
    // With A = 80, beta is 7.9103; N grows with v, from 25 near v = 0.90 to 35 near 0.93.
    const int32_t N = int32_t(2 * ((std::exp(14.5 * (v - 0.87)) - 1) * std::pow(beta, 0.83) + beta + 2));
    if (flfChunkBufInit(&e->Resampler, t, outCh, v * ratio, N, beta, !filter) != 0)
      return ENCA_ERROR("flfChunkBufInit() failed");
    // The filter adds its own delay, counted at the coding rate: HalfSpan 36 and t = 0.5 add 17.
    if (filter) e->Delay = 1633 + int32_t(int32_t(e->Resampler.HalfSpan - 1) * t);
    e->InitialDelay = e->Delay;

    e->Kernel = CreateLoopKernel(outCh, e->GranulesPerFrame, rate);
    if (!e->Kernel) return ENCA_ERROR("CreateLoopKernel() failed");
    const int32_t mode = outCh == 1 ? 3 : (tools & EST_DUAL) ? 2 : (tools & (EST_MIDSIDE | EST_INTENSITY)) ? 1 : 0;
    if (ErrorRecord* r =
            CreateBitstreamEncoder(&e->Bits, rate, Output->Bitrate, Output->Crc, cfg.HeaderFlags & 1,
                                   (cfg.HeaderFlags >> 1) & 1, (cfg.HeaderFlags >> 2) & 1, cfg.Emphasis, mode))
      return ENCA_CONTEXT(r);
    SetBitReservoirTuning(e->Bits, GetPsyParam(e->Psy->Conf, 0)->Cod, GetPsyParam(e->Psy->Conf, 2)->Cod);
    if (Output->TimeStampInterval) {
      e->Stamp = CreateTimeStamp();
      if (!e->Stamp) return ENCA_ERROR("CreateTimeStamp() failed");
    }
    // The padding cycle: the frames after which the average bit rate is exact.
    const int64_t b = Output->Bitrate, per = rate >= 32000 ? 144 : 72;
    const bool whole = per * b % rate == 0;
    if (cfg.PaddingMode == 0 && !whole) {
      e->CycleFrames = e->CycleBytes = 1;
    } else {
      const int32_t* table = rate >= 32000 ? Mpeg1Table : Mpeg2Table;
      int64_t P = 0, Q = 0;
      for (int32_t i = 1; i < 15; ++i) {
        if (table[i] <= b) P = table[i];
        if (table[i] >= b && !Q) Q = table[i];
      }
      const int64_t extra = cfg.PaddingMode == 2 ? 1 : 0;
      if (b == P || b == Q || !P || !Q) {
        e->CycleFrames = 1;
        e->CycleBytes = int32_t(per * b / rate + extra);
      } else {
        // Mixes frames of both neighbouring table rates so that they average to b. For b = 100000
        // at 48000 Hz, P is 96000 and Q 112000; g is 4000, so 3 frames at P and 1 at Q make a
        // cycle of 4, with 3 * 288 + 336 = 1200 bytes.
        const int64_t g = Gcd(Q - b, b - P);
        const int64_t nP = (Q - b) / g, nQ = (b - P) / g;
        e->CycleFrames = int32_t(nP + nQ);
        e->CycleBytes = int32_t(nP * (per * P / rate) + nQ * (per * Q / rate) + (nP + nQ) * extra);
      }
    }
    e->MinOutput = EncoderMinOutputSpace;
    return nullptr;
  }();
  if (ownRegistry) PrmDone();
  if (err) {
    DeleteEncoder(e);
    return err;
  }
  *Encoder = e;
  return nullptr;
}

ErrorRecord* GetEncoderInfo(const EncoderA* Encoder, EncoderInfo* Info) {
  if (!Info) return nullptr;
  if (!Encoder) {
    *Info = EncoderInfo{0, 0, 1, 1, EncoderMinOutputSpace};
    return nullptr;
  }
  *Info = EncoderInfo{Encoder->Bandwidth, Encoder->InitialDelay, Encoder->CycleFrames, Encoder->CycleBytes,
                      EncoderMinOutputSpace};
  return nullptr;
}

namespace {

// Codes the granule buffer; the frame's bytes go to the output.
void CodeGranule(EncoderA* e, uint8_t* Out, int32_t Room, int32_t* Written) {
  const int32_t ch = e->Out.Channels;
  for (int32_t c = 0; c < ch; ++c)
    for (int32_t i = 0; i < 576; ++i) e->Planar[c * 576 + i] = e->Granule[i * ch + c];
  AdvancePsyMain(e->Psy, e->Planar);
  int32_t anc = 0;
  const int64_t k = e->Out.TimeStampInterval;
  // Due on the first granule of every k-th frame: with k = 10 and two granules per frame, at
  // granules 0, 20, 40.
  if (e->Stamp && k > 0 && e->GranulesCoded % (k * e->GranulesPerFrame) == 0) {
    CopyTimeStamp(e->Stamp, e->Ancillary);
    anc = 7;
  }
  // The order is fixed: Budgets is filled here from the psychoacoustic result and the ancillary
  // size, then used by the loop kernel, whose outcome WriteBitstream turns into bytes.
  AdvanceBitstreamEncoder(e->Bits, e->Psy->Cod, ch, anc, e->Budgets);
  AdvanceLoopKernel(e->Kernel, e->Psy->Cod, e->Budgets);
  int32_t n = 0;
  WriteBitstream(e->Bits, e->Kernel, e->Ancillary, &n, Out + *Written, Room - *Written);
  *Written += n;
  if (e->Stamp) AdvanceTimeStamp(e->Stamp, 576, e->Out.SampleRate);
  e->SamplesCoded += 576;
  ++e->GranulesCoded;
}

}  // namespace

// Meant to be called repeatedly with the input not yet consumed. It returns when the input is used
// up or less than EncoderMinOutputSpace is left in Output; the state stays in the encoder, so the
// next call resumes there.
ErrorRecord* AdvanceEncoder(EncoderA* Encoder, const void* Input, int32_t InputBytes, void* Output, int32_t OutputSize,
                            int32_t* BytesConsumed, int32_t* BytesWritten) {
  if (BytesConsumed) *BytesConsumed = 0;
  if (BytesWritten) *BytesWritten = 0;
  if (!Encoder || !BytesConsumed || !BytesWritten || !Output) return ENCA_ERROR("invalid function parameter");
  if (InputBytes < 0 || (!Input && InputBytes > 0)) return ENCA_ERROR("invalid function parameter");
  EncoderA* e = Encoder;
  if (OutputSize < EncoderMinOutputSpace) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(Output);
  const uint8_t* in = static_cast<const uint8_t*>(Input);
  int32_t& written = *BytesWritten;
  const int32_t inCh = e->In.Channels, ch = e->Out.Channels;
  // Input after the end of the stream is not taken.
  if (e->FlushState >= 6) {
    if (e->FlushState == 6) {
      int32_t n = 0;
      FlushBitstreamEncoder(e->Bits, &n, out, OutputSize);
      written = n;
      if (PendingOutputBytes(e->Bits) == 0) e->FlushState = 7;
    }
    return nullptr;
  }
  for (;;) {
    if (e->FlushState == 0) {
      // The resampler may yield several granules from one chunk, so new input is fetched only
      // after the old chunk is used up.
      if (e->NeedInput && e->InFrames == 0) {
        const int32_t left = InputBytes - *BytesConsumed;
        if (left > 0) {
          int32_t used = 0, samples = 0;
          float* dst = e->InBuf;
          e->Cast(in + *BytesConsumed, left, dst, 576 * inCh, inCh, &used, &samples);
          // A caller's conversion function may report any counts; the limits keep them within the
          // input and InBuf.
          used = std::max(0, std::min(used, left));
          samples = std::max(0, std::min(samples, 576 * inCh));
          *BytesConsumed += used;
          const int32_t frames = samples / inCh;
          if (inCh > ch) {
            // Mixing in place works because the write index i never passes the read index i *
            // inCh.
            for (int32_t i = 0; i < frames; ++i) {
              float sum = 0;
              for (int32_t c = 0; c < inCh; ++c) sum += dst[i * inCh + c];
              dst[i] = sum;
            }
          }
          FVecScaleInPlace(e->Scale, dst, frames * ch);
          // A caller's conversion may deliver what no sample is: it is coded as silence.
          for (int32_t i = 0; i < frames * ch; ++i)
            if (!std::isfinite(dst[i])) dst[i] = 0;
          e->InFrames = frames;
          if (frames == 0) return nullptr;  // no whole sample frame left
        } else if (InputBytes > 0) {
          return nullptr;
        } else {
          // Only a call with no input bytes at all ends the stream; running out within a call just
          // returns.
          e->FlushState = 1;
        }
      }
    }
    if (e->FlushState == 0) {
      const int32_t r = flfChunkBufProcess(&e->Resampler, e->InBuf, e->InFrames, e->Granule, 576);
      if (r != 1) {
        e->InFrames = 0;
        e->NeedInput = 1;
        if (OutputSize - written < EncoderMinOutputSpace) return nullptr;
        continue;
      }
      e->NeedInput = 0;  // the next granule may come from the rest of the same chunk
    } else if (e->FlushState == 1) {
      // Without input the resampler gives out what it still holds, a full granule at a time while
      // r is 1.
      const int32_t r = flfChunkBufProcess(&e->Resampler, nullptr, 0, e->Granule, 576);
      if (r == 1) {
        e->Delay -= 576;
      } else {
        // The last piece is shorter than a granule and is padded with silence; OutFill has to be
        // read before the reset.
        const int32_t held = e->Resampler.OutFill;
        std::memset(e->Granule + size_t(held) * size_t(ch), 0, sizeof(float) * size_t(576 - held) * size_t(ch));
        flfChunkBufReset(&e->Resampler);
        e->Delay -= held;
        e->FlushState = 2;
      }
    } else if (e->FlushState == 2) {
      // Cleared before the test, so states 3 to 5 find a silent granule here and need not clear it
      // again. A delay of 1633 goes to 1057, 481 and -95, which makes three granules.
      std::memset(e->Granule, 0, sizeof(float) * 576 * size_t(ch));
      if (e->Delay > 0) {
        e->Delay -= 576;
      } else {
        e->FlushState = 3;
        continue;
      }
    } else if (e->FlushState == 3) {
      if (e->GranulesCoded % e->GranulesPerFrame == 0) {
        e->FlushState = 4;
        continue;
      }
    } else if (e->FlushState == 4) {
      if (e->Spare == 0) {
        e->FlushState = 5;
        continue;
      }
      --e->Spare;
    } else if (e->FlushState == 5) {
      // With a cycle of 4 frames, 10 coded frames are extended to 12, so the stream ends on a
      // whole cycle.
      if ((e->GranulesCoded / e->GranulesPerFrame) % e->CycleFrames == 0) {
        int32_t n = 0;
        FlushBitstreamEncoder(e->Bits, &n, out + written, OutputSize - written);
        written += n;
        e->FlushState = PendingOutputBytes(e->Bits) ? 6 : 7;
        return nullptr;
      }
    }
    CodeGranule(e, out, OutputSize, &written);
    if (written > OutputSize) return ENCA_ERROR("panic: memory overwritten");
    if (OutputSize - written < EncoderMinOutputSpace) return nullptr;
  }
}

// Accepts null, as when creation fails before the encoder is allocated.
void DeleteEncoder(EncoderA* Encoder) {
  if (!Encoder) return;
  DeletePsyMain(Encoder->Psy);
  DeleteLoopKernel(Encoder->Kernel);
  DeleteBitstreamEncoder(Encoder->Bits);
  DeleteTimeStamp(Encoder->Stamp);
  flfChunkBufFree(&Encoder->Resampler);
  std::free(Encoder->InBuf);
  std::free(Encoder->Granule);
  std::memset(Encoder, 0, sizeof *Encoder);
  std::free(Encoder);
}
