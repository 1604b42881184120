#include "encifc.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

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

const int32_t IsoRates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

bool IsIsoRate(int64_t r) {
  for (int32_t x : IsoRates)
    if (x == r) return true;
  return false;
}

}  // namespace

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

ErrorRecord* SetEncoderConfig(EncoderConfig* Config, int32_t Id, const void* Value) {
  if (!Config || !Value) return ENCA_ERROR("invalid function parameter");
  auto Int = [Value] { return *static_cast<const int32_t*>(Value); };
  switch (Id) {
    case ECFG_QUALITY:
      if (Int() < 0 || Int() > 9) break;
      Config->Quality = Int();
      return nullptr;
    case ECFG_NO_INTENSITY:
      Config->NoIntensityStereo = 1;
      return nullptr;
    case ECFG_ALLOW_FEWER_CHANNELS:
      Config->AllowFewerChannels = 1;
      return nullptr;
    case ECFG_PADDING:
      if (Int() < 0 || Int() > 2) break;
      Config->PaddingMode = Int();
      return nullptr;
    case ECFG_FOREIGN_REGISTRY:
      Config->OwnsRegistry = 0;
      return nullptr;
    case ECFG_HEADER_FLAGS:
      Config->HeaderFlags = Int();
      return nullptr;
    case ECFG_EMPHASIS:
      if (Int() < 0 || Int() > 3) break;
      Config->Emphasis = Int();
      return nullptr;
    case ECFG_BANDWIDTH:
      Config->Bandwidth = *static_cast<const float*>(Value);
      return nullptr;
    default:
      break;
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
  if (row->PreferredRate == 0) return ENCA_ERROR("bitrate invalid for this mode");
  Output->SampleRate = float(row->PreferredRate);
  if (cfg.Quality <= 6) {
    // A coding rate that divides the input rate lets the resampler run at a whole ratio.
    const double inRate = Input->SampleRate;
    if (std::isfinite(inRate) && inRate >= 1 && inRate < 4294967296.0) {
      const int64_t in = int64_t(inRate);
      for (int64_t i = 1; i <= 6; ++i) {
        const int64_t r = in / i;
        if (r > 0 && in % r == 0 && r >= row->LowestRate && r <= row->HighestRate && IsIsoRate(r)) {
          Output->SampleRate = float(r);
          break;
        }
      }
    }
  }
  Output->StereoTools = (row->MidSide ? EST_MIDSIDE : 0) | (row->Intensity && !cfg.NoIntensityStereo ? EST_INTENSITY : 0);
  Output->FullHuffman = cfg.Quality <= 2 ? 0 : cfg.Quality <= 7 ? row->FullHuffman : 1;
  return nullptr;
}

// Until engine A's body is built, creation is refused like any engine failure.
ErrorRecord* CreateEncoder(EncoderA** Encoder, const EncoderInputFormat* Input, const EncoderOutputFormat* Output,
                           const EncoderConfig* Config) {
  (void)Input;
  (void)Output;
  (void)Config;
  if (!Encoder) return ENCA_ERROR("invalid function parameter");
  *Encoder = nullptr;
  return ENCA_ERROR("CreateLoopKernel() failed");
}

ErrorRecord* GetEncoderInfo(const EncoderA* Encoder, EncoderInfo* Info) {
  (void)Encoder;
  if (Info) *Info = EncoderInfo{0, 0, 1, 1, EncoderMinOutputSpace};
  return nullptr;
}

ErrorRecord* AdvanceEncoder(EncoderA* Encoder, const void* Input, int32_t InputBytes, void* Output,
                            int32_t OutputSize, int32_t* BytesConsumed, int32_t* BytesWritten) {
  (void)Input;
  (void)InputBytes;
  (void)Output;
  (void)OutputSize;
  if (BytesConsumed) *BytesConsumed = 0;
  if (BytesWritten) *BytesWritten = 0;
  if (!Encoder) return ENCA_ERROR("invalid function parameter");
  return nullptr;
}

void DeleteEncoder(EncoderA* Encoder) { (void)Encoder; }
