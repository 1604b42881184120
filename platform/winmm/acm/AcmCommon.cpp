/*
 * Carries what the ACM codecs share: copying and checking wave formats, sample conversion to and
 * from 16 bits, size estimates and the streaming base classes. Input enters through Feed, which
 * cuts it into whole blocks, hands each to the codec's Block and keeps a remainder; output added
 * with Put, or Reserve and Commit, waits in a queue until Take moves it out. Drain settles the
 * remainder at the end of a stream, and Reset empties both. The fixed driver list at the end is
 * what lookups by tag search.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AcmCodecs.h"

namespace mmacm {

namespace {

// The extra bytes of each tag's record that the stand-in reads.
uint16_t ExtraOfTag(WORD Tag) {
  switch (Tag) {
    case WAVE_FORMAT_ADPCM: return 32;
    case WAVE_FORMAT_IMA_ADPCM: return 2;
    case WAVE_FORMAT_MPEGLAYER3: return 12;
    case WAVE_FORMAT_MPEG: return 22;
    case WAVE_FORMAT_EXTENSIBLE: return 22;
    default: return 0;
  }
}

}  // namespace

// A non-null Format gives at least a whole WAVEFORMATEX, so Wfx may be read on the result; null
// gives an empty vector, on which it may not.
TFormat ReadFormat(const WAVEFORMATEX* Format) {
  if (!Format) return {};
  TFormat F(sizeof(WAVEFORMATEX));
  std::memcpy(F.data(), Format, 16);  // a PCM record may be the 16-byte form
  WAVEFORMATEX* W = Wfx(F);
  if (W->wFormatTag == WAVE_FORMAT_PCM) {
    W->cbSize = 0;
    return F;
  }
  std::memcpy(&W->cbSize, reinterpret_cast<const uint8_t*>(Format) + 16, 2);
  // Never further than the tag's own record: a size that claims more is not read.
  const size_t Extra = std::min<size_t>(W->cbSize, ExtraOfTag(W->wFormatTag));
  // cbSize keeps the caller's claim even if fewer bytes are copied: an IMA ADPCM record claiming
  // 100 gets 2 extra bytes and still says 100, which the exact size test in IsAdpcm turns down. W
  // is not used past this resize, which may move the bytes.
  F.resize(sizeof(WAVEFORMATEX) + Extra);
  std::memcpy(F.data() + sizeof(WAVEFORMATEX), reinterpret_cast<const uint8_t*>(Format) + sizeof(WAVEFORMATEX), Extra);
  return F;
}

bool IsPcm(const WAVEFORMATEX* F) { return F && F->wFormatTag == WAVE_FORMAT_PCM; }

bool IsValidPcm(const WAVEFORMATEX* F) {
  return IsPcm(F) && (F->wBitsPerSample == 8 || F->wBitsPerSample == 16) && (F->nChannels == 1 || F->nChannels == 2) &&
         F->nSamplesPerSec >= 8000 && F->nSamplesPerSec <= 96000 &&
         F->nBlockAlign == F->nChannels * F->wBitsPerSample / 8 &&
         F->nAvgBytesPerSec == F->nBlockAlign * F->nSamplesPerSec;
}

TWideKind WideKindOf(const WAVEFORMATEX* F) {
  if (!F || F->nChannels < 1 || F->nChannels > 2 || F->nSamplesPerSec < 8000 || F->nSamplesPerSec > 96000 ||
      F->nBlockAlign != F->nChannels * F->wBitsPerSample / 8)
    return TWideKind::None;
  const WORD Bits = F->wBitsPerSample;
  bool Float = F->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (F->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // SubFormat lies in the 22 extra bytes, which ReadFormat copies only when cbSize claims them,
    // so the cast has to wait for this test.
    if (F->cbSize < 22) return TWideKind::None;
    const auto* X = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(F);
    Float = std::memcmp(&X->SubFormat, &KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, sizeof(GUID)) == 0;
    if (!Float && std::memcmp(&X->SubFormat, &KSDATAFORMAT_SUBTYPE_PCM, sizeof(GUID)) != 0) return TWideKind::None;
    if (X->Samples.wValidBitsPerSample > Bits) return TWideKind::None;
  } else if (!Float && (F->wFormatTag != WAVE_FORMAT_PCM || Bits == 8 || Bits == 16)) {
    return TWideKind::None;  // plain 8- and 16-bit PCM is PCM itself
  }
  if (Float) return Bits == 32 ? TWideKind::Float32 : TWideKind::None;
  switch (Bits) {
    case 8: return TWideKind::Int8;
    case 16: return TWideKind::Int16;
    case 24: return TWideKind::Int24;
    case 32: return TWideKind::Int32;
    default: return TWideKind::None;
  }
}

void WideToInt16(TWideKind Kind, const uint8_t* Src, uint32_t Samples, int16_t* Dst) {
  for (uint32_t I = 0; I < Samples; ++I) {
    int32_t V = 0;
    switch (Kind) {
      case TWideKind::Int8: V = (int32_t(Src[I]) - 128) * 256; break;
      case TWideKind::Int16: V = int16_t(Src[2 * I] | Src[2 * I + 1] << 8); break;
      case TWideKind::Int24: {
        const uint8_t* P = Src + 3 * size_t(I);
        // The bytes go to the top of the word and the shift brings them down with their sign: FF
        // FF FF becomes -1 and not 16777215.
        const int32_t W = int32_t(uint32_t(P[0]) << 8 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 24) >> 8;
        V = (W + 128) >> 8;  // to the nearest
        break;
      }
      case TWideKind::Int32: {
        int32_t W;
        std::memcpy(&W, Src + 4 * size_t(I), 4);
        // Rounding in 64 bits keeps the sum from overflowing: 2147483647 gives 32768, which the
        // clamp below makes 32767.
        V = int32_t((int64_t(W) + 32768) >> 16);
        break;
      }
      case TWideKind::Float32: {
        float W;
        std::memcpy(&W, Src + 4 * size_t(I), 4);
        // The clamp precedes lrint so that the value is in range when converted: 0.5 gives 16384
        // and 1.5 gives 32767. NaN and infinities become silence.
        V = std::isfinite(W) ? int32_t(std::lrint(std::clamp(double(W) * 32768.0, -32768.0, 32767.0))) : 0;
        break;
      }
      case TWideKind::None: break;
    }
    Dst[I] = int16_t(std::clamp(V, -32768, 32767));
  }
}

TFormat MakePcm(int32_t Bits, int32_t Channels, int32_t Rate) {
  TFormat F(sizeof(WAVEFORMATEX));
  WAVEFORMATEX* W = Wfx(F);
  W->wFormatTag = WAVE_FORMAT_PCM;
  W->nChannels = WORD(Channels);
  W->nSamplesPerSec = DWORD(Rate);
  W->wBitsPerSample = WORD(Bits);
  W->nBlockAlign = WORD(Channels * Bits / 8);
  W->nAvgBytesPerSec = W->nBlockAlign * W->nSamplesPerSec;
  return F;
}

std::string ChannelsText(int32_t Channels) { return Channels == 1 ? "Mono" : "Stereo"; }

void ToInt16(const uint8_t* Src, uint32_t Frames, int32_t Bits, int32_t Channels, int16_t* Dst) {
  const size_t N = size_t(Frames) * size_t(Channels);
  if (N == 0) return;
  if (Bits == 8) {
    // 8-bit PCM is unsigned with silence at 128: 0, 128 and 255 give -32768, 0 and 32512.
    for (size_t I = 0; I < N; ++I) Dst[I] = int16_t((int32_t(Src[I]) - 128) * 256);
  } else {
    std::memcpy(Dst, Src, N * 2);
  }
}

void FromInt16(const int16_t* Src, uint32_t Samples, int32_t Bits, uint8_t* Dst) {
  if (Samples == 0) return;
  if (Bits == 8) {
    for (uint32_t I = 0; I < Samples; ++I) Dst[I] = uint8_t((Src[I] >> 8) + 128);
  } else {
    std::memcpy(Dst, Src, size_t(Samples) * 2);
  }
}

uint64_t BlockCodecSize(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, uint64_t Bytes, bool ByDest, bool Decoding,
                        uint32_t SamplesPerBlock) {
  if (Decoding) {
    // Decoding with 505 mono 16-bit frames in 256-byte blocks makes 1010 bytes a block. By source
    // it rounds up, as held bytes may complete a block: 300 bytes can make 2020. By destination it
    // rounds down: 2100 bytes of room take 512.
    const uint64_t BlockOut = uint64_t(SamplesPerBlock) * Dst->nBlockAlign;
    return ByDest ? Bytes / BlockOut * Src->nBlockAlign : (Bytes + Src->nBlockAlign - 1) / Src->nBlockAlign * BlockOut;
  }
  const uint64_t BlockIn = uint64_t(SamplesPerBlock) * Src->nBlockAlign;
  // Encoding allows two blocks more, for a held one and a padded one: in the same format 3000
  // bytes of input can make 1024, and 1024 bytes of room take 2020.
  const uint64_t Blocks = Bytes / Dst->nBlockAlign;
  return ByDest ? (Blocks > 2 ? (Blocks - 2) * BlockIn : 0) : (Bytes / BlockIn + 2) * Dst->nBlockAlign;
}

bool Restricted(const WAVEFORMATEX& Want, DWORD Flags, const WAVEFORMATEX& F) {
  if ((Flags & ACM_FORMATSUGGESTF_WFORMATTAG) && Want.wFormatTag != F.wFormatTag) return false;
  if ((Flags & ACM_FORMATSUGGESTF_NCHANNELS) && Want.nChannels != F.nChannels) return false;
  if ((Flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && Want.nSamplesPerSec != F.nSamplesPerSec) return false;
  if ((Flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && Want.wBitsPerSample != F.wBitsPerSample) return false;
  return true;
}

void TAcmStream::Put(const void* Data, size_t Bytes) {
  if (Bytes == 0) return;
  std::memcpy(Reserve(Bytes), Data, Bytes);
  Commit(Bytes);
}

// The new bytes count as queued at once, so Commit has to cut the unused ones off before the next
// Take. The pointer holds only until the queue next changes.
uint8_t* TAcmStream::Reserve(size_t Bytes) {
  // The queue is compacted when what was taken outweighs what is left.
  if (FOutAt > 0 && FOutAt >= FOut.size() - FOutAt) {
    FOut.erase(FOut.begin(), FOut.begin() + std::ptrdiff_t(FOutAt));
    FOutAt = 0;
  }
  FReserved = FOut.size();
  FOut.resize(FReserved + Bytes);
  return FOut.data() + FReserved;
}

void TAcmStream::Commit(size_t Bytes) { FOut.resize(FReserved + Bytes); }

uint32_t TAcmStream::Take(uint8_t* Dst, uint32_t Length) {
  const size_t N = std::min<size_t>(Length, FOut.size() - FOutAt);
  if (N > 0) std::memcpy(Dst, FOut.data() + FOutAt, N);
  FOutAt += N;
  if (FOutAt == FOut.size()) {
    FOut.clear();
    FOutAt = 0;
  }
  return uint32_t(N);
}

uint32_t TBlockDecoder::Feed(const uint8_t* Src, uint32_t Length, bool BlockAlign) {
  uint32_t Used = 0;
  const uint32_t Align = uint32_t(FAlign);
  // With 256-byte blocks, 100 bytes held and 600 fed, 156 complete the held block, one whole block
  // follows and 188 remain: the result is 412 with BlockAlign, 600 without.
  if (!FPart.empty()) {
    const uint32_t K = std::min<uint32_t>(Length, Align - uint32_t(FPart.size()));
    FPart.insert(FPart.end(), Src, Src + K);
    Used = K;
    if (FPart.size() == Align) {
      Block(FPart.data());
      FPart.clear();
    }
  }
  for (; Length - Used >= Align; Used += Align) Block(Src + Used);
  // Without block alignment a partial block is kept for the next call.
  if (!BlockAlign && Used < Length) {
    // Nothing held is overwritten: a held part that is still incomplete has used up the whole
    // input above.
    FPart.assign(Src + Used, Src + Length);
    Used = Length;
  }
  return Used;
}

void TBlockDecoder::Reset() {
  Clear();
  FPart.clear();
  ResetCodec();
}

uint32_t TFrameEncoder::Feed(const uint8_t* Src, uint32_t Length, bool) {
  const uint32_t Frames = Length / uint32_t(FSrcAlign);
  const size_t At = FPending.size();
  FPending.resize(At + size_t(Frames) * FCh);
  ToInt16(Src, Frames, FSrcBits, FCh, FPending.data() + At);
  const size_t Step = size_t(FFrames) * FCh;
  size_t Done = 0;
  // With blocks of 505 frames, 400 mono frames held and 700 fed, two blocks go out and 90 frames
  // wait.
  for (; FPending.size() - Done >= Step; Done += Step) Block(FPending.data() + Done);
  FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(Done));
  return Frames * uint32_t(FSrcAlign);
}

void TFrameEncoder::Drain() {
  if (FPending.empty()) return;
  // Feed leaves less than a block, so this only adds silence.
  FPending.resize(size_t(FFrames) * FCh, 0);
  Block(FPending.data());
  FPending.clear();
}

void TFrameEncoder::Reset() {
  Clear();
  FPending.clear();
  ResetCodec();
}

std::vector<TFormat> TAdpcmDriver::StandardFormats() const {
  std::vector<TFormat> All;
  for (DWORD Rate : {8000, 11025, 22050, 44100, 48000})
    for (int Ch : {1, 2}) All.push_back(MakeFormat(Ch, int32_t(Rate)));
  return All;
}

std::string TAdpcmDriver::Describe(const WAVEFORMATEX* F) const {
  char Text[128];
  std::snprintf(Text, sizeof Text, "%u Hz, 4 Bit, %s", unsigned(F->nSamplesPerSec), ChannelsText(F->nChannels).c_str());
  return Text;
}

bool TAdpcmDriver::CanConvert(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const {
  // A source this codec can read means decoding; otherwise Src has to be the PCM side and Dst
  // encodable.
  const bool Decoding = IsValid(Src);
  const WAVEFORMATEX* Coded = Decoding ? Src : Dst;
  const WAVEFORMATEX* Pcm = Decoding ? Dst : Src;
  if (!IsValidPcm(Pcm) || !(Decoding || Encodable(Dst))) return false;
  return Pcm->nChannels == Coded->nChannels && Pcm->nSamplesPerSec == Coded->nSamplesPerSec;
}

TFormat TAdpcmDriver::Suggest(const WAVEFORMATEX* Src, const WAVEFORMATEX& Want, DWORD Flags) const {
  if (!IsValidPcm(Src)) return {};
  TFormat F = MakeFormat(Src->nChannels, int32_t(Src->nSamplesPerSec));
  return Restricted(Want, Flags & ~ACM_FORMATSUGGESTF_WFORMATTAG, *Wfx(F)) ? F : TFormat{};
}

uint64_t TAdpcmDriver::Size(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, uint64_t Bytes, bool ByDest) const {
  const bool Decoding = IsValid(Src);
  return BlockCodecSize(Src, Dst, Bytes, ByDest, Decoding, SamplesPerBlockOf(Decoding ? Src : Dst));
}

bool TAdpcmDriver::IsAdpcm(const WAVEFORMATEX* F, uint16_t Extra) const {
  return F && F->wFormatTag == Tag() && F->wBitsPerSample == 4 && F->nChannels >= 1 && F->nChannels <= 2 &&
         F->nSamplesPerSec >= 4000 && F->nSamplesPerSec <= 96000 && F->cbSize == Extra;
}

uint32_t TAdpcmDriver::SamplesPerBlockOf(const WAVEFORMATEX* F) {
  // Low byte first: F9 01 gives 505. F must have at least two extra bytes.
  const auto* Extra = reinterpret_cast<const uint8_t*>(F) + sizeof(WAVEFORMATEX);
  return uint32_t(Extra[0] | Extra[1] << 8);
}

const std::vector<const TAcmDriver*>& Drivers() {
  // Built on the first call and not at program start. Its order shows outside as tag index and
  // priority.
  static const std::vector<const TAcmDriver*> All = {&PcmDriver(), &MsAdpcmDriver(), &ImaAdpcmDriver(), &Mpeg3Driver(),
                                                     &Mpeg1Driver()};
  return All;
}

const TAcmDriver* DriverOfTag(WORD Tag) {
  for (const TAcmDriver* D : Drivers())
    if (D->Tag() == Tag) return D;
  return nullptr;
}

}  // namespace mmacm
