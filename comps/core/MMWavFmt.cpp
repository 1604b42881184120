/*
 * Sizes, copies, compares and names wave format records, and converts positions between bytes,
 * samples and milliseconds. The size routine decides how many bytes of a record count, and copying
 * and comparing both rely on it. The 32-bit conversions share one scaling helper that guards
 * against a zero divisor, while the 64-bit ones test the sample rate themselves. Results in bytes
 * are then raised to whole blocks.
 */
#include "MMWavFmt.h"

#include <cstring>

#include "MMMulDiv.h"
#include "MMUtils.h"

// Row order matters because lookup stops at the first match: tag 0x0011 yields "IMA ADPCM", so the
// "DVI ADPCM" row below it is not reached by tag.
const TStrFormat FormatNames[38] = {
    {"Unknown", 0x0000},
    {"PCM", 0x0001},
    {"PCM 32", 0x020C},
    {"Microsoft ADPCM", 0x0002},
    {"Mediavision's ADPCM", 0x0003},
    {"IBM CVSD", 0x0005},
    {"CCITT A-Law", 0x0006},
    {"CCITT mu-Law", 0x0007},
    {"OKI ADPCM", 0x0010},
    {"IMA ADPCM", 0x0011},
    {"DVI ADPCM", 0x0011},
    {"Mediaspace's ADPCM", 0x0012},
    {"Sierra's ADPCM", 0x0013},
    {"CCITT G.723 ADPCM", 0x0014},
    {"Digisound DIGISTD", 0x0015},
    {"Digisound DIGIFIX", 0x0016},
    {"Dialogic OKI ADPCM", 0x0017},
    {"Yamaha ADPCM", 0x0020},
    {"Sonarc", 0x0021},
    {"DSP Group's Truespeech", 0x0022},
    {"Echo SC1", 0x0023},
    {"Audiofile AF36", 0x0024},
    {"Audio Processing Technology", 0x0025},
    {"Audiofile AF10", 0x0026},
    {"Dolby AC2", 0x0030},
    {"Dolby AC2", 0x0209},
    {"GSM 6.10", 0x0031},
    {"Antex ADPCME", 0x0033},
    {"CS IMA ADPCM", 0x0039},
    {"CCITT G.721 ADPCM", 0x0040},
    {"MPEG 1", 0x0050},
    {"MPEG Layer-3", 0x0055},
    {"Creative's ADPCM", 0x0200},
    {"Olivetti's ADPCM", 0x1001},
    {"CDI-C", 0x0204},
    {"CDI-B", 0x0205},
    {"Antex-DVI-OKI ADPCME", 0x0206},
    {"*DEVELOPMENT ONLY TAG*", 0xFFFF},
};

namespace {

// MulDivRound with the format's divisor; 0 instead of a division by zero.
int32_t Convert(int32_t Value, uint32_t Mul, uint32_t Div) {
  if (Div == 0) return 0;
  return MulDivRound(Value, int32_t(Mul), int32_t(Div));
}

// Adding Align - 1 before the truncating division lifts a partial block to a full one: 10 bytes
// with Align 4 give 13 / 4 = 3 blocks, so 12. A zero Align returns the count unrounded.
int64_t RoundUpToBlocks(int64_t Bytes, uint32_t Align) {
  if (Align == 0) return Bytes;
  return ((Bytes + Align - 1) / Align) * Align;
}

}  // namespace

int32_t WaveFormatSize(const WAVEFORMATEX* pwfx) {
  if (!pwfx) return 0;
  if (pwfx->wFormatTag == WAVE_FORMAT_PCM) return int32_t(sizeof(WAVEFORMATEX));
  return int32_t(sizeof(WAVEFORMATEX)) + pwfx->cbSize;
}

WAVEFORMATEX* WaveFormatCopy(const WAVEFORMATEX* pwfx) {
  const int32_t size = WaveFormatSize(pwfx);
  if (size <= 0) return nullptr;
  auto* copy = static_cast<WAVEFORMATEX*>(GlobalBlockAlloc(size));
  // Reads 18 bytes even for PCM, so the source must be a full WAVEFORMATEX, cbSize field included.
  std::memcpy(copy, pwfx, size_t(size));
  if (copy->wFormatTag == WAVE_FORMAT_PCM) copy->cbSize = 0;
  return copy;
}

bool WaveFormatEqual(const WAVEFORMATEX* A, const WAVEFORMATEX* B) {
  if (!A || !B) return A == B;
  const int32_t size = WaveFormatSize(A);
  if (size != WaveFormatSize(B)) return false;
  // The first 16 bytes stop just before cbSize, which PCM ignores. They include the tag, so PCM
  // still differs from another format whose cbSize is 0, although both sizes are 18.
  const size_t compared = A->wFormatTag == WAVE_FORMAT_PCM ? 16 : size_t(size);
  return std::memcmp(A, B, compared) == 0;
}

std::string WaveFormatTagName(const uint16_t* FormatTag) {
  if (FormatTag) {
    uint16_t tag;
    // Copying bytewise allows a tag pointer that is not aligned for uint16_t.
    std::memcpy(&tag, FormatTag, sizeof tag);
    for (const auto& row : FormatNames)
      if (row.Tag == tag) return row.Name;
  }
  return "Unknown";
}

int32_t WaveBytesToSamples(const WAVEFORMATEX* pwfx, int32_t Bytes) {
  if (!pwfx) return 0;
  return Convert(Bytes, pwfx->nSamplesPerSec, pwfx->nAvgBytesPerSec);
}

int32_t WaveBytesToMs(const WAVEFORMATEX* pwfx, int32_t Bytes) {
  if (!pwfx) return 0;
  return Convert(Bytes, 1000, pwfx->nAvgBytesPerSec);
}

int32_t WaveSamplesToMs(const WAVEFORMATEX* pwfx, int32_t Samples) {
  if (!pwfx) return 0;
  return Convert(Samples, 1000, pwfx->nSamplesPerSec);
}

int32_t WaveMsToSamples(const WAVEFORMATEX* pwfx, int32_t Ms) {
  if (!pwfx) return 0;
  return Convert(Ms, pwfx->nSamplesPerSec, 1000);
}

int32_t WaveSamplesToBytes(const WAVEFORMATEX* pwfx, int32_t Samples) {
  if (!pwfx) return 0;
  // 1000 samples at 8000 Hz and 4000 bytes per second make 500 bytes, which become 512 with
  // 256-byte blocks.
  return int32_t(RoundUpToBlocks(Convert(Samples, pwfx->nAvgBytesPerSec, pwfx->nSamplesPerSec), pwfx->nBlockAlign));
}

int32_t WaveMsToBytes(const WAVEFORMATEX* pwfx, int32_t Ms) {
  if (!pwfx) return 0;
  return int32_t(RoundUpToBlocks(Convert(Ms, pwfx->nAvgBytesPerSec, 1000), pwfx->nBlockAlign));
}

// With large blocks this is a whole block, not a sample's average share.
int32_t WaveBytesPerSample(const WAVEFORMATEX* pwfx) { return WaveSamplesToBytes(pwfx, 1); }

int64_t WaveSamplesToBytes64(const WAVEFORMATEX* pwfx, int64_t Samples) {
  // MulDiv64 is called directly, without Convert's zero check, so the divisor is tested here.
  if (!pwfx || pwfx->nSamplesPerSec == 0) return 0;
  return RoundUpToBlocks(MulDiv64(Samples, pwfx->nAvgBytesPerSec, pwfx->nSamplesPerSec), pwfx->nBlockAlign);
}

int64_t WaveSamplesToMs64(const WAVEFORMATEX* pwfx, int64_t Samples) {
  if (!pwfx || pwfx->nSamplesPerSec == 0) return 0;
  return MulDiv64(Samples, 1000, pwfx->nSamplesPerSec);
}
