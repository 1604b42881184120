/*
 * Converts wave data between two formats as it passes through a component chain. UpdateConversion
 * compares source and requested format and publishes the format the next component will see;
 * Opened then creates the conversion state, and Started lets data flow. BufferLoad (pull) and
 * BufferReady (push) both fill the state's SourceBuffer, convert, and hand out the bytes between
 * OutputTaken and OutputAvailable. The PCM converter reuses all this and changes only how the
 * destination format is chosen and checked.
 */
#include "MMACMCvt.h"

#include <algorithm>
#include <cstring>

#include "MMPCMSup.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/TypInfo.h"

// The defaults here and below repeat the field initialisers of the classes, and the name lists
// follow the order of the enumerators; change them together.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMACMConverter, P) {
  P.Object("Input", &TMMACMConverter::GetInput, &TMMACMConverter::SetInput);
  P.Object("Output", &TMMACMConverter::GetOutput, &TMMACMConverter::SetOutput);
  P.Boolean("Enabled", &TMMACMConverter::Enabled, &TMMACMConverter::SetEnabled).Default(1);
  P.Enum("Quality", &TMMACMConverter::Quality, &TMMACMConverter::SetQuality, {"cqHigh", "cqLow"}, "TMMConvertQuality")
      .Default(cqLow);
}
MM_IMPLEMENT_CLASS_PUBLISHED(TMMPCMConverter, P) {
  P.Boolean("AutoConvert", &TMMPCMConverter::AutoConvert, &TMMPCMConverter::SetAutoConvert).Default(1);
  P.Integer("SampleRate", &TMMPCMConverter::SampleRate, &TMMPCMConverter::SetSampleRate).Default(11025);
  P.Enum("BitLength", &TMMPCMConverter::BitLength, &TMMPCMConverter::SetBitLength, {"b8Bit", "b16Bit"}, "TMMBits")
      .Default(b8Bit);
  P.Enum("Mode", &TMMPCMConverter::Mode, &TMMPCMConverter::SetMode, {"mMono", "mStereo", "mMultiChannel"}, "TMMMode")
      .Default(mMono);
}

namespace {

constexpr int32_t kBlockSize = 8192;
constexpr int32_t kMaxFailures = 5;

// The copy is made before the old block is freed, so Format may point into Held itself.
void Replace(WAVEFORMATEX*& Held, const WAVEFORMATEX* Format) {
  WAVEFORMATEX* Copy = WaveFormatCopy(Format);
  GlobalBlockFree(Held);
  Held = Copy;
}

}  // namespace

// ---------------------------------------------------------------------------------
// TMMACMConverter

TMMACMConverter::TMMACMConverter(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

TMMACMConverter::~TMMACMConverter() {
  // The conversion is closed before the formats it was opened with are freed.
  Destroying();
  Closed();
  GlobalBlockFree(FSourceFormat);
  GlobalBlockFree(FRequestedFormat);
  GlobalBlockFree(FDestFormat);
}

void TMMACMConverter::ConvertError() { throw EMMConverterError("Unable to convert to destination format"); }

void TMMACMConverter::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateConversion();
}

void TMMACMConverter::SetQuality(TMMConvertQuality Value) {
  if (Value == FQuality) return;
  FQuality = Value;
  UpdateConversion();
}

void TMMACMConverter::Loaded() {
  inherited::Loaded();
  UpdateConversion();
}

void TMMACMConverter::SetInputFormat(const WAVEFORMATEX* Format) {
  if (WaveFormatEqual(Format, FSourceFormat)) return;
  Replace(FSourceFormat, Format);
  UpdateConversion();
}

// Records Format as the wish only. What the component really puts out is decided by
// UpdateConversion and set through Publish.
void TMMACMConverter::SetPWaveFormat(const WAVEFORMATEX* Format) {
  if (Quiet()) return;
  Replace(FRequestedFormat, Format);
  UpdateConversion();
}

// Calls the base directly: the override would store the published format as the request and enter
// UpdateConversion again.
void TMMACMConverter::Publish(const WAVEFORMATEX* Format) { inherited::SetPWaveFormat(Format); }

void TMMACMConverter::BuildDestFormat() {
  GlobalBlockFree(FDestFormat);
  if (FEnabled) FDestFormat = WaveFormatCopy(FRequestedFormat);
}

// Has three outcomes. With no source, when disabled, or with equal formats, both flags are false
// and the source format passes through. If the ACM can convert, both are true and the destination
// is published. If it cannot, only FNeedsConversion is true and the source format is published;
// the error waits until OpenConversion.
void TMMACMConverter::UpdateConversion() {
  FNeedsConversion = false;
  FCanConvert = false;
  if (FSourceFormat && FEnabled) {
    BuildDestFormat();
    if (ACMFormatsDiffer(FSourceFormat, FDestFormat)) {
      FNeedsConversion = true;
      if (ACMQueryConvert(FSourceFormat, FDestFormat, FQuality == cqLow)) {
        FCanConvert = true;
        Publish(FDestFormat);
        return;
      }
    }
  }
  Publish(FSourceFormat);
}

// When no conversion is needed the component still counts as opened, with FState null, and the
// buffer methods pass data through. After an error FConvOpened stays false.
void TMMACMConverter::OpenConversion() {
  if (FConvOpened || !FEnabled) return;
  if (FNeedsConversion) {
    if (!FCanConvert) ConvertError();
    FBlockSize = kBlockSize;
    FState = ACMBeginConvert(FSourceFormat, FPWaveFormat, nullptr, FBlockSize, FQuality == cqLow);
    if (!FState) {
      FCanConvert = false;
      ConvertError();
    }
    // The state may work with another block size than the one asked for; the buffer methods must
    // use this one.
    FBlockSize = FState->BlockSize;
  }
  FConvOpened = true;
}

void TMMACMConverter::CloseConversion() {
  if (!FConvOpened) return;
  StopConversion();
  FConvOpened = false;
  ACMEndConvert(FState);
}

void TMMACMConverter::StartConversion() {
  if (!FConvOpened || FConvStarted) return;
  FConvStarted = true;
  FMoreInput = false;
  FInputExhausted = false;
}

void TMMACMConverter::StopConversion() {
  if (!FConvStarted) return;
  FConvStarted = false;
  // Marks converted but undelivered bytes as taken, so that a restart does not begin with old
  // sound.
  if (FState) FState->OutputTaken = FState->OutputAvailable;
}

void TMMACMConverter::Opened() {
  // The conversion opens before the inherited step, so an impossible conversion raises before that
  // step runs.
  OpenConversion();
  inherited::Opened();
}

void TMMACMConverter::Closed() {
  CloseConversion();
  inherited::Closed();
}

void TMMACMConverter::Started() {
  inherited::Started();
  StartConversion();
}

void TMMACMConverter::Stopped() {
  StopConversion();
  inherited::Stopped();
}

void TMMACMConverter::Reset() {
  inherited::Reset();
  ACMResetConvert(FState);
  // After a reset the source may deliver again, so its earlier end is forgotten.
  FInputExhausted = false;
}

// Fills the caller's buffer by alternately copying converted bytes and pulling and converting
// another source block. If each block yields 3000 bytes and 4000 are wanted, the second round
// copies 1000 and leaves 2000 for the next call.
void TMMACMConverter::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!(FConvOpened && FConvStarted && FInput && FNeedsConversion && FCanConvert && FState)) {
    inherited::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  TACMConvertState& S = *FState;
  int32_t Recorded = 0;
  int32_t N = int32_t(lpWaveHdr->dwBufferLength);
  int32_t Failures = 0;
  lpWaveHdr->dwBytesRecorded = 0;
  for (;;) {
    const int32_t Pending = S.OutputAvailable - S.OutputTaken;
    if (Pending > 0 && N > 0) {
      const int32_t K = std::min(Pending, N);
      std::memcpy(lpWaveHdr->lpData + Recorded, S.OutputBuffer + S.OutputTaken, size_t(K));
      S.OutputTaken += K;
      Recorded += K;
      N -= K;
    }
    // FConvStarted is tested in each round because the calls made in the loop can stop the
    // component.
    if (lpWaveHdr->Looped || !FConvStarted || N < 1) break;
    int32_t Got = 0;
    if (!FInputExhausted) {
      FHeader = TMMWaveHdr{};
      FHeader.lpData = reinterpret_cast<LPSTR>(S.SourceBuffer);
      FHeader.dwBufferLength = DWORD(FBlockSize);
      // The loop fields travel to the inner header and back, so the source sees and changes the
      // loop state of the caller's buffer.
      LoopFieldsToInner(FHeader, *lpWaveHdr);
      FMoreInput = false;
      inherited::BufferLoad(&FHeader, FMoreInput);
      LoopFieldsToOuter(*lpWaveHdr, FHeader);
      Got = std::clamp(int32_t(FHeader.dwBytesRecorded), 0, FBlockSize);
      // A last block that still holds bytes is converted first; only the next round turns to
      // flushing.
      if (Got <= 0 || !FMoreInput) FInputExhausted = true;
    }
    if (Got <= 0) {
      if (!FConvStarted) break;
      if (ACMFlushConvert(FState, 0) < 1) break;
      continue;
    }
    if (ACMDoConvert(FState, Got) >= 1) continue;
    if (FInputExhausted) {
      // The bytes went into the codecs already: only their rest is drained.
      if (ACMFlushConvert(FState, 0) < 1) break;
      continue;
    }
    // Failures add up over one call and are not cleared by a success; the fifth raises, after the
    // bytes already copied have been recorded.
    if (++Failures >= kMaxFailures) {
      FCanConvert = false;
      lpWaveHdr->dwBytesRecorded = DWORD(Recorded);
      ConvertError();
    }
  }
  lpWaveHdr->dwBytesRecorded = DWORD(Recorded);
  // FMoreInput is a field because a call served from leftover output alone does not ask the
  // source; its last answer then still holds.
  MoreBuffers = FMoreInput || S.OutputAvailable - S.OutputTaken > 0 || S.PendingInput;
}

// Pushes a buffer through in blocks: 20000 bytes with a block size of 8192 go in as 8192, 8192 and
// 3616. The output goes on in pieces of at most GetBufferSize bytes.
void TMMACMConverter::BufferReady(PWaveHdr lpWaveHdr) {
  if (!(FConvOpened && FConvStarted && FOutput && FNeedsConversion && FCanConvert && FState)) {
    inherited::BufferReady(lpWaveHdr);
    return;
  }
  TACMConvertState& S = *FState;
  const int32_t Bytes = int32_t(lpWaveHdr->dwBytesRecorded);
  for (int32_t Offset = 0; Offset < Bytes && FConvStarted;) {
    const int32_t K = std::min(FBlockSize, Bytes - Offset);
    std::memcpy(S.SourceBuffer, lpWaveHdr->lpData + Offset, size_t(K));
    Offset += K;
    int32_t Result;
    try {
      Result = ACMDoConvert(FState, K);
    } catch (...) {
      FCanConvert = false;
      throw;
    }
    // No output is an error only if the state neither holds input back nor waits for more.
    if (Result < 1 && !S.PendingInput && !S.NeedsMoreInput) {
      FCanConvert = false;
      ConvertError();
    }
    // At least 1, or a buffer size of 0 would keep the inner loop from advancing.
    const int32_t Piece = std::max(GetBufferSize(), 1);
    while (S.OutputAvailable - S.OutputTaken > 0 && FConvStarted) {
      const int32_t N = std::min(Piece, S.OutputAvailable - S.OutputTaken);
      FHeader = *lpWaveHdr;
      FHeader.lpData = reinterpret_cast<LPSTR>(S.OutputBuffer + S.OutputTaken);
      FHeader.dwBufferLength = DWORD(N);
      FHeader.dwBytesRecorded = DWORD(N);
      // Advanced before the call: a stop during it sets OutputTaken to OutputAvailable, and adding
      // N afterwards would run past the end.
      S.OutputTaken += N;
      inherited::BufferReady(&FHeader);
    }
  }
}

// ---------------------------------------------------------------------------------
// TMMPCMConverter

void TMMPCMConverter::SetPWaveFormat(const WAVEFORMATEX* Format) {
  if (Quiet()) return;
  if (!ComponentState().Contains(csDesigning) && !PcmIsValidFormat(Format)) throw EMMConverterError(LoadLibStr(62));
  inherited::SetPWaveFormat(Format);
}

void TMMPCMConverter::BuildDestFormat() {
  GlobalBlockFree(FDestFormat);
  if (!FEnabled) return;
  // The ordinals give the numbers: b16Bit (1) makes 16 bits, mStereo (1) makes 2 channels.
  const int32_t Bits = (int32_t(FBitLength) + 1) * 8;
  const int32_t Channels = int32_t(FMode) + 1;
  WAVEFORMATEX F{};
  if (FSourceFormat) {
    ACMSuggestPCMFormat(FSourceFormat, F);
    if (!FAutoConvert) {
      const TMMRequiredParams All{rpBits, rpChannels, rpSampleRate};
      // Parts that are not required come from the suggestion, so without one all three must be
      // required. With only rpSampleRate required at 11025, a suggested 16-bit stereo 44100
      // becomes 16-bit stereo 11025.
      if (F.wFormatTag == 0 && FRequired != All) return;
      PcmMakeFormat(&F, FRequired.Contains(rpBits) ? Bits : F.wBitsPerSample,
                    FRequired.Contains(rpChannels) ? Channels : F.nChannels,
                    FRequired.Contains(rpSampleRate) ? FSampleRate : int32_t(F.nSamplesPerSec));
    }
  } else {
    PcmMakeFormat(&F, Bits, Channels, FSampleRate);
  }
  if (F.wFormatTag == 0) return;
  FDestFormat = WaveFormatCopy(&F);
}

void TMMPCMConverter::ApplySettings() {
  BuildDestFormat();
  // SetPWaveFormat copies the format before UpdateConversion rebuilds, and so frees, the
  // FDestFormat passed here.
  SetPWaveFormat(FDestFormat ? FDestFormat : FSourceFormat);
}

void TMMPCMConverter::SetAutoConvert(bool Value) {
  if (Value == FAutoConvert) return;
  FAutoConvert = Value;
  ApplySettings();
}

void TMMPCMConverter::SetSampleRate(int32_t Value) {
  // Clamped before the comparison: with 88200 set, a value of 96000 changes nothing.
  Value = std::clamp(Value, 8000, 88200);
  if (Value == FSampleRate) return;
  FSampleRate = Value;
  ApplySettings();
}

void TMMPCMConverter::SetBitLength(TMMBits Value) {
  if (Value == FBitLength) return;
  FBitLength = Value;
  ApplySettings();
}

void TMMPCMConverter::SetMode(TMMMode Value) {
  if (Value == FMode || (Value != mMono && Value != mStereo)) return;
  FMode = Value;
  ApplySettings();
}

// Published property: the programs do not use it.
void TMMPCMConverter::SetRequired(TMMRequiredParams Value) {
  // The set matters only with AutoConvert off and a source format present; BuildDestFormat does
  // not read it otherwise.
  if (Value == FRequired) return;
  FRequired = Value;
  ApplySettings();
}
