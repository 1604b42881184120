/*
 * Decodes MS ADPCM and IMA-style ADPCM to 8-bit or 16-bit PCM as buffers are pulled through the
 * component, and passes other audio on untouched. A change of input format, bit length or Enabled
 * runs UpdateConversion, which decides whether decoding is needed and possible and publishes the
 * resulting format. Opening allocates the buffers and starting clears the positions and decoder
 * state; BufferLoad then pulls compressed data from the input, decodes it and copies it out,
 * carrying any surplus over to the next call.
 */
#include "MMADCvt.h"

#include <algorithm>
#include <cstring>

#include "MMPCMSup.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMADPCMConverter, P) {
  P.Object("Input", &TMMADPCMConverter::GetInput, &TMMADPCMConverter::SetInput);
  P.Object("Output", &TMMADPCMConverter::GetOutput, &TMMADPCMConverter::SetOutput);
  P.Enum("BitLength", &TMMADPCMConverter::BitLength, &TMMADPCMConverter::SetBitLength, {"b8Bit", "b16Bit"}, "TMMBits")
      .Default(b16Bit);
  P.Boolean("Enabled", &TMMADPCMConverter::Enabled, &TMMADPCMConverter::SetEnabled).Default(1);
}

namespace {

constexpr int32_t kInputSize = 4096;
constexpr const char* kUnableToConvert = "Unable to convert to destination format";

bool IsImaTag(WORD Tag) {
  return Tag == WAVE_FORMAT_MEDIAVISION_ADPCM || Tag == WAVE_FORMAT_ANTEX_ADPCME || Tag == WAVE_FORMAT_ANTEX_DVI_OKI;
}

}  // namespace

TMMADPCMConverter::TMMADPCMConverter(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

TMMADPCMConverter::~TMMADPCMConverter() {
  Destroying();
  Closed();
  GlobalBlockFree(FSourceFormat);
  GlobalBlockFree(FDestFormat);
}

void TMMADPCMConverter::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateConversion();
}

void TMMADPCMConverter::SetBitLength(TMMBits Value) {
  if (Value == FBitLength) return;
  FBitLength = Value;
  UpdateConversion();
}

void TMMADPCMConverter::Loaded() {
  inherited::Loaded();
  UpdateConversion();
}

// The new copy is made before the old block is freed, so an exception while copying leaves the
// previous format in place.
void TMMADPCMConverter::SetInputFormat(const WAVEFORMATEX* Format) {
  if (WaveFormatEqual(Format, FSourceFormat)) return;
  WAVEFORMATEX* Copy = WaveFormatCopy(Format);
  GlobalBlockFree(FSourceFormat);
  FSourceFormat = Copy;
  UpdateConversion();
}

// The converter's output format follows its source (Publish); one set from outside is dropped.
void TMMADPCMConverter::SetPWaveFormat(const WAVEFORMATEX*) {}

// Calls the inherited setter directly, because this class's own SetPWaveFormat discards its
// argument.
void TMMADPCMConverter::Publish(const WAVEFORMATEX* Format) { inherited::SetPWaveFormat(Format); }

// An early return leaves no destination, which UpdateConversion takes as unable to decode. The bit
// count comes from the enum's position: b8Bit is 0 and gives 8, b16Bit is 1 and gives 16.
void TMMADPCMConverter::BuildDestFormat() {
  GlobalBlockFree(FDestFormat);
  if (!FSourceFormat || !FEnabled) return;
  const int32_t Bits = (int32_t(FBitLength) + 1) * 8;
  const WAVEFORMATEX& S = *FSourceFormat;
  TMsAdpcmWaveFormat Dest{};
  if (S.wFormatTag == WAVE_FORMAT_ADPCM) {
    if (!MsAdpcmBuildFormat(FSourceFormat, &Dest.wfx, Bits, S.nChannels, int32_t(S.nSamplesPerSec))) return;
  } else if (IsImaTag(S.wFormatTag)) {
    // Tag 3 is also IEEE floating point in today's files: it is ADPCM only with 4 bits.
    if (S.wFormatTag == WAVE_FORMAT_MEDIAVISION_ADPCM && S.wBitsPerSample != 4) return;
    if (S.nChannels < 1 || S.nSamplesPerSec < 1) return;
    PcmMakeFormat(&Dest.wfx, Bits, S.nChannels, int32_t(S.nSamplesPerSec));
  } else {
    return;
  }
  FDestFormat = WaveFormatCopy(&Dest.wfx);
}

// Leaves one of three states: pass-through with both flags false, decoding with both true, or
// FNeedsDecoding alone for a compressed format without a decoder. In the last, the source format
// is still published and OpenConversion raises the error.
void TMMADPCMConverter::UpdateConversion() {
  FNeedsDecoding = false;
  FCanDecode = false;
  if (FSourceFormat && FEnabled && FSourceFormat->wFormatTag != WAVE_FORMAT_PCM) {
    FNeedsDecoding = true;
    BuildDestFormat();
    if (FDestFormat && FDestFormat->wFormatTag == WAVE_FORMAT_PCM) {
      FCanDecode = true;
      Publish(FDestFormat);
      return;
    }
  }
  Publish(FSourceFormat);
}

void TMMADPCMConverter::OpenConversion() {
  if (FConvOpened || !FEnabled) return;
  if (FNeedsDecoding) {
    if (!FCanDecode) throw EMMADPCMError(kUnableToConvert);
    if (FSourceFormat->wFormatTag == WAVE_FORMAT_ADPCM) {
      // Whole blocks, at least one, so that no block is ever decoded in two parts.
      const int32_t Align = std::max<int32_t>(FSourceFormat->nBlockAlign, 1);
      // Blocks of 1500 bytes give 3000, the most that fits in 4096, while a block of 5000 gets a
      // buffer of its own size.
      FInSize = Align >= kInputSize ? Align : kInputSize / Align * Align;
      FOutSize = MsAdpcmDecodedBytes(FSourceFormat, FInSize, FDestFormat->wBitsPerSample);
    } else {
      FInSize = kInputSize;
      // A byte holds two 4-bit samples that become 16 bits each, hence four times the input. The
      // full size is needed for 8-bit output too, as Decode narrows the samples afterwards in the
      // same buffer.
      FOutSize = 4 * kInputSize;
    }
    try {
      FInBuffer = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(FInSize)));
      FOutBuffer = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(std::max(FOutSize, 4))));
    } catch (const EOutOfMemory&) {
      GlobalBlockFree(FInBuffer);
      GlobalBlockFree(FOutBuffer);
      FCanDecode = false;
      throw EMMADPCMError(kUnableToConvert);
    }
  }
  FConvOpened = true;
}

void TMMADPCMConverter::CloseConversion() {
  if (!FConvOpened) return;
  StopConversion();
  FConvOpened = false;
  GlobalBlockFree(FInBuffer);
  GlobalBlockFree(FOutBuffer);
}

void TMMADPCMConverter::StartConversion() {
  if (!FConvOpened || FConvStarted) return;
  FConvStarted = true;
  FMoreInput = false;
  FInputExhausted = false;
  FDecoded = 0;
  FDelivered = 0;
  FInKept = 0;
  FState = TADPCMState{};
}

void TMMADPCMConverter::StopConversion() {
  if (!FConvStarted) return;
  FConvStarted = false;
  // Drops decoded bytes that were not yet delivered.
  FDelivered = FDecoded;
}

void TMMADPCMConverter::Opened() {
  // Comes before the inherited call, so a format that cannot be decoded raises before the base
  // class handles the opening.
  OpenConversion();
  inherited::Opened();
}

void TMMADPCMConverter::Closed() {
  CloseConversion();
  inherited::Closed();
}

void TMMADPCMConverter::Started() {
  inherited::Started();
  StartConversion();
}

void TMMADPCMConverter::Stopped() {
  StopConversion();
  inherited::Stopped();
}

void TMMADPCMConverter::Reset() {
  inherited::Reset();
  FDelivered = FDecoded;
  // FState carries the IMA decoder from one call to the next and would be wrong after a jump. MS
  // ADPCM does not use it, as its blocks are decoded whole.
  FState = TADPCMState{};
  // The stream starts again elsewhere: input is read afresh.
  FInKept = 0;
  FMoreInput = false;
  FInputExhausted = false;
}

// Returns the decoded byte count. IMA data with other than one or two channels yields 0, which
// BufferLoad treats as undecodable.
int32_t TMMADPCMConverter::Decode(int32_t Bytes) {
  if (Bytes <= 0) return 0;
  const WAVEFORMATEX& S = *FSourceFormat;
  int32_t Result = 0;
  if (S.wFormatTag == WAVE_FORMAT_ADPCM) return MsAdpcmDecode(FSourceFormat, FDestFormat, FInBuffer, FOutBuffer, Bytes);
  if (S.wFormatTag == WAVE_FORMAT_MEDIAVISION_ADPCM) {
    if (S.nChannels == 1) Result = ImaWrapDecodeMono(FState, Bytes, FOutBuffer, FInBuffer);
    if (S.nChannels == 2) Result = ImaWrapDecodeStereo(FState, Bytes, FOutBuffer, FInBuffer);
  } else {
    if (S.nChannels == 1) Result = ImaSatDecodeMono(FState, Bytes, FOutBuffer, FInBuffer);
    if (S.nChannels == 2) Result = ImaSatDecodeStereo(FState, Bytes, FOutBuffer, FInBuffer);
  }
  if (Result > 0 && FBitLength == b8Bit) Result = PcmConvertBits(8, FOutBuffer, 16, FOutBuffer, Result);
  return Result;
}

void TMMADPCMConverter::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!(FConvOpened && FConvStarted && FEnabled && FNeedsDecoding)) {
    inherited::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  if (!FInput) return;
  lpWaveHdr->dwBytesRecorded = 0;
  // Decoding was switched off by a block that decoded to nothing: the data ends here,
  // never with the compressed bytes passed on as PCM.
  if (!FCanDecode || !FInBuffer) {
    MoreBuffers = false;
    return;
  }
  const WORD Tag = FSourceFormat->wFormatTag;
  // The unit that is decoded whole: an MS ADPCM block, a swapped byte pair.
  const int32_t Unit = Tag == WAVE_FORMAT_ADPCM ? std::max<int32_t>(FSourceFormat->nBlockAlign, 1)
                       : (Tag != WAVE_FORMAT_MEDIAVISION_ADPCM && FSourceFormat->nChannels == 2) ? 2
                                                                                                 : 1;
  int32_t Recorded = 0;
  int32_t N = int32_t(lpWaveHdr->dwBufferLength);
  for (;;) {
    const int32_t Pending = FDecoded - FDelivered;
    if (Pending > 0 && N > 0) {
      const int32_t K = std::min(Pending, N);
      std::memcpy(lpWaveHdr->lpData + Recorded, FOutBuffer + FDelivered, size_t(K));
      FDelivered += K;
      Recorded += K;
      N -= K;
    }
    // A buffer marked as looped is handed back at once, even when only partly filled.
    if (lpWaveHdr->Looped || !FConvStarted || N <= 0) break;
    int32_t Got = 0;
    if (!FInputExhausted) {
      FHeader = TMMWaveHdr{};
      // New input goes behind the bytes kept from the last round, so a split unit becomes whole
      // again.
      FHeader.lpData = reinterpret_cast<LPSTR>(FInBuffer + FInKept);
      FHeader.dwBufferLength = DWORD(FInSize - FInKept);
      LoopFieldsToInner(FHeader, *lpWaveHdr);
      // Cleared first, so an input that does not set it counts as finished.
      FMoreInput = false;
      inherited::BufferLoad(&FHeader, FMoreInput);
      LoopFieldsToOuter(*lpWaveHdr, FHeader);
      Got = std::clamp(int32_t(FHeader.dwBytesRecorded), 0, FInSize - FInKept);
      if (Got <= 0 || !FMoreInput) FInputExhausted = true;
    }
    const int32_t Available = FInKept + Got;
    if (Available <= 0) break;
    // With 1024-byte blocks and 2500 bytes available, 2048 are decoded and 452 kept. Once the
    // input is exhausted nothing can complete the rest, so all 2500 go to the decoder.
    const int32_t Whole = FInputExhausted ? Available : Available - Available % Unit;
    if (Whole <= 0) {
      FInKept = Available;
      continue;
    }
    const int32_t Result = Decode(Whole);
    FInKept = Available - Whole;
    if (FInKept > 0) std::memmove(FInBuffer, FInBuffer + Whole, size_t(FInKept));
    // At the end of the input an undecodable remainder is simply dropped. Earlier it switches
    // decoding off until UpdateConversion runs again, and this call still returns what was already
    // copied.
    if (Result <= 0) {
      FInKept = 0;
      if (FInputExhausted) break;
      FCanDecode = false;
      lpWaveHdr->dwBytesRecorded = DWORD(Recorded);
      MoreBuffers = false;
      return;
    }
    FDecoded = Result;
    FDelivered = 0;
  }
  lpWaveHdr->dwBytesRecorded = DWORD(Recorded);
  // Decoded or kept bytes call for another round even when the input has no more.
  MoreBuffers = FMoreInput || FDecoded - FDelivered > 0 || FInKept > 0;
}
