/*
 * Opens raw MPEG layer 2 and 3 files as waves, delivers PCM to the player and maps a volume
 * envelope onto the play list. SetFileName measures the audio with MpegFindAudioSpan, builds a
 * format and attaches a block; OpenFile then sets up the conversion from the data format to the
 * output format, and ReadData pulls file bytes through it. PrepareFades turns the envelope fades,
 * held in file samples, into play fades held at byte positions. FDataLock guards the state these
 * steps share and is recursive, so locked methods may call one another. The wave file class at the
 * end copies the points of its envelope into the wave's fades.
 */
#include "MMEnhWav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/MMUtils.h"
#include "mpeg/MMMPEG.h"
#include "mpegaudio/MpegHeader.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"
#include "winmm/MMIO.h"

MM_IMPLEMENT_CLASS(TMMEnhancedWave)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMEnhancedWaveFile, P) {
  P.Object("Envelope", &TMMEnhancedWaveFile::Envelope, &TMMEnhancedWaveFile::SetEnvelope);
}

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;
constexpr int32_t kSourceBufferSize = 4096;

uint32_t BigEndian32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

// A header that a second frame of the same kind follows (or the end of the audio).
bool FrameAt(const std::vector<uint8_t>& Data, size_t At, int64_t AudioEnd, int64_t Base,
             MpegAudio::THeaderFields& Fields) {
  // At counts from the start of Data, while Base is the file position of Data[0]; AudioEnd is a
  // file position too, so Base is added before the two are compared.
  if (At + 4 > Data.size() || !MpegAudio::ParseHeader(BigEndian32(&Data[At]), Fields)) return false;
  const size_t Next = At + Fields.FrameBytes();
  // The last frame has no follower, so ending exactly at AudioEnd confirms it instead. A frame
  // that would run past AudioEnd is refused.
  if (int64_t(Next) + Base >= AudioEnd) return int64_t(Next) + Base == AudioEnd;
  MpegAudio::THeaderFields F2;
  if (Next + 4 > Data.size() || !MpegAudio::ParseHeader(BigEndian32(&Data[Next]), F2)) return false;
  // Bit rate and padding are left out of the comparison, because they may change from frame to
  // frame within one stream.
  return F2.Version == Fields.Version && F2.Layer == Fields.Layer && F2.SampleRateIndex == Fields.SampleRateIndex;
}

}  // namespace

bool MpegFindAudioSpan(const std::string& FileName, TMpegAudioSpan& Span) {
  // Reset first, so that a false return leaves the defaults and no values of an earlier file.
  Span = TMpegAudioSpan();
  const int32_t H = FileOpen(FileName, fmOpenRead | fmShareDenyNone);
  if (H == INVALID_FILE_HANDLE) return false;
  // A failed seek or read counts as 0 bytes, so callers only compare the count with what they
  // asked for.
  auto ReadAt = [&](int64_t Pos, void* Buffer, int32_t Count) {
    if (FileSeek(H, Pos, 0) != Pos) return 0;
    return std::max(FileRead(H, Buffer, Count), 0);
  };
  const int64_t Size = FileSeek(H, 0, 2);
  int64_t End = Size;
  uint8_t Tail[3];
  // An ID3v1 tag is the last 128 bytes of the file and starts with TAG. A file of 1000 bytes that
  // has one ends its audio at 872.
  if (Size >= 128 && ReadAt(Size - 128, Tail, 3) == 3 && std::memcmp(Tail, "TAG", 3) == 0) End -= 128;
  // Tags in front of the audio: each ID3v2 tag says its size (with an optional footer).
  int64_t Pos = 0;
  // Several tags may stand one behind the other. The limit of 16 bounds the reads on a file that
  // repeats the mark endlessly.
  for (int32_t Tags = 0; Tags < 16; ++Tags) {
    uint8_t Head[10];
    if (ReadAt(Pos, Head, 10) != 10 || std::memcmp(Head, "ID3", 3) != 0) break;
    // Each size byte carries 7 bits. The bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so Pos moves on
    // by 267 with the 10-byte header, or by 277 when the flag announces a footer.
    const int64_t TagSize = int64_t(Head[6] & 0x7F) << 21 | int64_t(Head[7] & 0x7F) << 14 |
                            int64_t(Head[8] & 0x7F) << 7 | int64_t(Head[9] & 0x7F);
    Pos += 10 + TagSize + ((Head[5] & 0x10) ? 10 : 0);
  }
  // The first frame that another follows, within 64 KB of the tags.
  std::vector<uint8_t> Data(65536 + 4096);
  // The buffer shrinks to what was really read, so later bounds checks against Data.size() hold
  // for short files as well. The 4096 bytes beyond the searched 65536 leave room to check the
  // follower of a late candidate.
  Data.resize(size_t(std::max(ReadAt(Pos, Data.data(), int32_t(Data.size())), 0)));
  bool Found = false;
  MpegAudio::THeaderFields F;
  size_t At = 0;
  for (; At + 4 <= std::min<size_t>(Data.size(), 65536); ++At) {
    if (Data[At] != 0xFF) continue;
    if (FrameAt(Data, At, End, Pos, F)) {
      Found = true;
      break;
    }
  }
  FileClose(H);
  if (!Found) return false;
  Span.Offset = Pos + int64_t(At);
  // The information mark sits where the frame's main data would begin: behind the 4 header bytes,
  // an optional 2-byte CRC and the side information. VBRI instead has a fixed place, 36 bytes from
  // the start of the frame.
  if (F.Layer == 3 && At + F.FrameBytes() <= Data.size()) {
    const size_t Side = At + 4 + (F.HasCrc() ? 2 : 0) + F.SideInfoBytes();
    auto Tag = [&](size_t O, const char* Name) { return O + 4 <= Data.size() && std::memcmp(&Data[O], Name, 4) == 0; };
    if (Tag(Side, "Xing") || Tag(Side, "Info") || Tag(At + 36, "VBRI")) {
      Span.InfoFrame = true;
      // The information frame holds no sound, so the audio starts one frame later.
      Span.Offset += F.FrameBytes();
    }
  }
  Span.Bytes = std::max<int64_t>(End - Span.Offset, 0);
  // The first frames tell whether the rate is constant and whether it pads.
  bool Constant = true, Padded = false;
  uint32_t Index = 0;
  // Back from a file position to an index into Data: At itself, or one frame further when an
  // information frame was skipped.
  size_t Walk = size_t(Span.Offset - Pos);
  // At most 64 frames are looked at, fewer when the loaded data end or a header does not parse. A
  // rate that first changes later still counts as constant.
  for (int32_t K = 0; K < 64 && Walk + 4 <= Data.size(); ++K) {
    MpegAudio::THeaderFields H2;
    if (!MpegAudio::ParseHeader(BigEndian32(&Data[Walk]), H2)) break;
    if (K == 0) Index = H2.BitRateIndex;
    Constant = Constant && H2.BitRateIndex == Index;
    Padded = Padded || H2.Padding != 0;
    Walk += H2.FrameBytes();
  }
  // With padding the stream averages its nominal rate. Without it each frame is cut to whole
  // bytes: layer 3 at 128 kbit/s and 44100 Hz has 417-byte frames of 1152 samples, hence 417 *
  // 44100 / 1152 = about 15963 bytes a second and not 16000.
  if (Constant) {
    MpegAudio::THeaderFields Plain = F;
    Plain.BitRateIndex = Index;
    Plain.Padding = 0;
    const double Nominal = double(Plain.BitRate()) / 8;
    Span.ConstantBytesPerSec =
        Padded ? Nominal : double(Plain.FrameBytes()) * Plain.SampleRate() / Plain.SamplesPerFrame();
  }
  return true;
}

WAVEFORMATEX* MakeMpegWaveFormat(const TMpegStreamInfo& Info, double BytesPerSec) {
  // 18 bytes of WAVEFORMATEX and the 12 extra bytes announced in cbSize.
  auto* F = static_cast<WAVEFORMATEX*>(GlobalBlockAlloc(30));
  F->wFormatTag = Info.Layer == 3 ? WAVE_FORMAT_MPEGLAYER3 : WAVE_FORMAT_MPEG;
  F->nChannels = Info.Mode == 3 ? 1 : 2;
  F->nSamplesPerSec = DWORD(Info.SampleRate);
  // FrameDuration is in milliseconds, so 1000 / FrameDuration is the number of frames a second;
  // times the average frame length it gives bytes a second. With no duration either, the rate ends
  // up as 0.
  if (BytesPerSec <= 0 && Info.FrameDuration > 0) BytesPerSec = 1000.0 / Info.FrameDuration * Info.AvgFrameLength;
  F->nAvgBytesPerSec = DWORD(Round(std::max(BytesPerSec, 0.0)));
  F->nBlockAlign = 1;
  F->wBitsPerSample = 0;
  F->cbSize = 12;
  uint8_t* Extra = reinterpret_cast<uint8_t*>(F) + 18;
  // Stores a value low byte first, one byte at a time, so the alignment of Extra does not matter.
  auto Put16 = [&](int32_t At, uint16_t V) {
    Extra[At] = uint8_t(V);
    Extra[At + 1] = uint8_t(V >> 8);
  };
  Put16(0, 1);
  Put16(2, 2);
  Put16(4, 0);
  Put16(6, Info.BitRate == 128 ? 417 : 365);
  Put16(8, 1);
  Put16(10, 1393);
  return F;
}

// ---------------------------------------------------------------------------------
// The enhanced wave.

TMMEnhancedWave::TMMEnhancedWave() {
  FEnvelopeFades = new TMMFadeList;
  FPlayFadeList = new TMMFadeList;
}

TMMEnhancedWave::~TMMEnhancedWave() {
  // The handlers go first, so that nothing Clear does can call an owner during destruction. Clear
  // runs here, while the members of this class still exist.
  OnChange.Clear();
  Clear();
  FreeAndNil(FEnvelopeFades);
}

void TMMEnhancedWave::Assign(TPersistent* Source) {
  // Only the pointer is taken over: afterwards both waves refer to the same marker list.
  if (auto* W = dynamic_cast<TMMEnhancedWave*>(Source)) SetMarkerList(W->FMarkerList);
  TMMWave::Assign(Source);
}

void TMMEnhancedWave::Changed() {
  // While FAutoFormat is set, every change derives the output format anew and replaces one set by
  // hand. A caller that wants its own format to last must turn AutoFormat off.
  if (FAutoFormat) SetOutputFormat(nullptr);
  TMMWave::Changed();
}

// The call names the base class because GetPWaveFormat is overridden here to return the output
// format; a plain virtual call would come back through GetOutputFormat without end.
WAVEFORMATEX* TMMEnhancedWave::GetDataFormat() { return TMMWave::GetPWaveFormat(); }

namespace {

bool IsExtensibleLinearPcm(const WAVEFORMATEX* F) {
  // The cbSize test comes before SubFormat is read, since a shorter block does not contain that
  // field.
  if (F->wFormatTag != WAVE_FORMAT_EXTENSIBLE || F->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
    return false;
  const auto* X = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(F);
  return std::memcmp(&X->SubFormat, &KSDATAFORMAT_SUBTYPE_PCM, sizeof(GUID)) == 0;
}

}  // namespace

WAVEFORMATEX* TMMEnhancedWave::GetOutputFormat() {
  // A format tag of 0 marks FOutputFormat as unset, and the data are then delivered in their own
  // format. The pointer leads to a member, so its content changes with the next SetOutputFormat.
  return FOutputFormat.wFormatTag != 0 ? &FOutputFormat : GetDataFormat();
}

WAVEFORMATEX* TMMEnhancedWave::GetPWaveFormat() { return GetOutputFormat(); }

WAVEFORMATEX* TMMEnhancedWave::GetDisplayFormat() {
  TGuard G(FDataLock);
  const WAVEFORMATEX* File = GetDataFormat();
  // Built on first use and kept until SetOutputFormat zeroes the tag again.
  if (FDisplayFormat.wFormatTag == 0 && File && FOutputFormat.wFormatTag != 0)
    PcmMakeFormat(&FDisplayFormat, FOutputFormat.wBitsPerSample, File->nChannels,
                  int32_t(FOutputFormat.nSamplesPerSec));
  return FDisplayFormat.wFormatTag != 0 ? &FDisplayFormat : GetOutputFormat();
}

void TMMEnhancedWave::SetOutputFormat(const WAVEFORMATEX* Format) {
  TGuard G(FDataLock);
  // A format other than plain PCM is treated like null: the choice then falls to the format
  // suggested for the data.
  if (Format && Format->wFormatTag == WAVE_FORMAT_PCM) {
    std::memcpy(&FOutputFormat, Format, sizeof(WAVEFORMATEX));
    FOutputFormat.cbSize = 0;
    // Marks the cached display format as stale; GetDisplayFormat rebuilds it.
    FDisplayFormat.wFormatTag = 0;
  } else if (const WAVEFORMATEX* Data = GetDataFormat()) {
    // Linear PCM in the extensible form is edited and saved as it stands, as the plain form
    // of any width is: only compressed data and floats are decoded.
    if (IsExtensibleLinearPcm(Data))
      FOutputFormat.wFormatTag = 0;
    else
      ACMSuggestPCMFormat(Data, FOutputFormat);
    FDisplayFormat.wFormatTag = 0;
  } else {
    FOutputFormat.wFormatTag = 0;
  }
}

bool TMMEnhancedWave::CanDecode() {
  TGuard G(FDataLock);
  // With the file open, the answer is the outcome of OpenFile. Otherwise the converter is asked
  // without starting a conversion.
  if (FFileOpen) return !FConverting || FConversionOK;
  const WAVEFORMATEX* File = GetDataFormat();
  if (!File) return false;
  WAVEFORMATEX Pcm{};
  ACMSuggestPCMFormat(File, Pcm);
  // PCM needs no decoder.
  if (Pcm.wFormatTag != 0 && !ACMFormatsDiffer(File, &Pcm)) return true;
  return ACMQueryConvert(File, &Pcm, true);
}

void TMMEnhancedWave::SetFades(TMMFadeList* Source) {
  TGuard G(FDataLock);
  FEnvelopeFades->Assign(Source);
}

int32_t TMMEnhancedWave::ConvertSamples(int32_t Samples, bool ToOutput) {
  const WAVEFORMATEX* Out = FOutputFormat.wFormatTag != 0 ? &FOutputFormat : nullptr;
  const WAVEFORMATEX* File = GetDataFormat();
  // Without an output format, a file or a usable rate there is nothing to convert, and positions
  // pass through unchanged.
  if (!Out || !File || Out->nSamplesPerSec == 0 || File->nSamplesPerSec == 0) return Samples;
  const long double Rf = File->nSamplesPerSec, Ro = Out->nSamplesPerSec;
  long double V;
  // The ratio is always formed as larger over smaller rate. From 22050 to 44100 Hz, 1000 file
  // samples become 2000 output samples, and the way back halves them.
  if (ToOutput)
    V = Rf < Ro ? (Ro / Rf) * Samples : Samples / (Rf / Ro);
  else
    V = Rf < Ro ? Samples / (Ro / Rf) : Samples * (Rf / Ro);
  // Clamped before the cast, because an upward conversion can leave the 32-bit range: 2000000000
  // samples doubled end at 2147483647.
  return int32_t(Round(std::clamp<long double>(V, INT32_MIN, INT32_MAX)));
}

int32_t TMMEnhancedWave::FileToPlayPos(int32_t Samples) { return ConvertSamples(Samples, true); }
int32_t TMMEnhancedWave::PlayToFilePos(int32_t Samples) { return ConvertSamples(Samples, false); }
// The base class counts in output samples here, so a file position is converted first.
// FormatToSamples takes the same two steps in reverse order.
int32_t TMMEnhancedWave::SamplesToFormat(int32_t Samples) { return TMMWave::SamplesToFormat(FileToPlayPos(Samples)); }
int32_t TMMEnhancedWave::FormatToSamples(int32_t Value) { return PlayToFilePos(TMMWave::FormatToSamples(Value)); }

void TMMEnhancedWave::SetFileName(const std::string& AValue) {
  if (AValue.empty()) {
    TMMWave::SetFileName(AValue);
  } else {
    const std::string Name = ExpandFileName(AValue);
    TMpegStreamInfo Info;
    if (MpegGetFileInfo(Name, Info, true, false, nullptr, nullptr)) {
      TMpegAudioSpan Span;
      // Layer 2 and 3, of a fixed or a variable bit rate; layer 1 is not read here.
      if (Info.Layer > 1 && (Info.BitRate != 0 || Info.Frames > 0) && MpegFindAudioSpan(Name, Span)) {
        // The information frame is counted in Info.Frames but its bytes are not in Span.Bytes, so
        // it must not add playing time.
        const int32_t Frames = Info.Frames - (Span.InfoFrame ? 1 : 0);
        double Exact = 0;
        // A fixed rate uses the measured figure, or kbit/s times 125 (128 gives 16000). A variable
        // rate is averaged: 480000 bytes in 1000 frames of 24 ms make 24 seconds, thus 20000 bytes
        // a second.
        if (Info.BitRate != 0)
          Exact = Span.ConstantBytesPerSec > 0 ? Span.ConstantBytesPerSec : Info.BitRate * 125.0;
        else if (Frames > 0 && Info.FrameDuration > 0)
          Exact = double(Span.Bytes) / (Frames * Info.FrameDuration / 1000.0);
        WAVEFORMATEX* F = MakeMpegWaveFormat(Info, Exact);
        TWaveFileBlock* Block = nullptr;
        const bool Opened = Exact > 0 && WaveOpenRawFile(Block, Name.c_str(), uint32_t(Span.Offset), F) == 0;
        GlobalBlockFree(F);
        if (Opened) {
          // Average size of one frame, used by SetPosition to step back: 16000 bytes a second at
          // 24 ms a frame gives 384.
          FFrameBytes = Exact * Info.FrameDuration / 1000.0;
          FLeadFrames = Info.Layer == 3 ? 2 : 1;
          // The audio only: no tag counts, and positions follow the exact byte rate.
          Block->Flags |= WAVE_SRC_FILE;
          Block->ExactBytesPerSec = Exact;
          // The order counts: the exact rate and the byte count must be in the block before its
          // samples are computed, and EndSample follows from those.
          Block->DataBytes = uint32_t(std::min<int64_t>(Span.Bytes, Block->DataBytes));
          Block->Samples = WaveBlockBytesToSamples(Block, Block->DataBytes);
          Block->EndSample = Block->Samples;
          try {
            // Until AttachWaveIO returns, the block belongs to this method, which therefore closes
            // it when attaching throws.
            AttachWaveIO(Block);
          } catch (...) {
            WaveCloseFile(Block);
            throw;
          }
        }
      }
      if (IsEmpty()) throw Exception("This is not a valid Audiofile");
    } else {
      TMMWave::SetFileName(Name);
    }
  }
  TGuard G(FDataLock);
  // A new file starts with a flat envelope: two points, at the first sample and at the end, both
  // at 16384, the base value that UpdateEnvelope also uses within 0 to 32768.
  FEnvelopeFades->Clear();
  if (!IsEmpty() && FWaveBlock) {
    const int32_t N = int32_t(std::min<uint32_t>(FWaveBlock->Samples, INT32_MAX));
    FEnvelopeFades->Add(TFadePoint{0, 16384, 16384, 16384, 0});
    FEnvelopeFades->Add(TFadePoint{N, 16384, 16384, 16384, 0});
  }
}

void TMMEnhancedWave::OpenFile() {
  TGuard G(FDataLock);
  if (FWaveBlock) {
    const WAVEFORMATEX* File = GetDataFormat();
    const WAVEFORMATEX* Out = GetOutputFormat();
    FConversionOK = false;
    // When the formats differ but no conversion can be had, FConverting stays true with
    // FConversionOK false. ReadData then returns 0 rather than passing the undecoded bytes off as
    // PCM.
    if (ACMFormatsDiffer(File, Out)) {
      FConverting = true;
      ACMEndConvert(FConversion);
      GlobalBlockFree(FSourceBuffer);
      if (ACMQueryConvert(File, Out, true)) {
        FSourceBuffer = static_cast<uint8_t*>(GlobalBlockAlloc(kSourceBufferSize));
        FConversion = ACMBeginConvert(File, Out, FSourceBuffer, kSourceBufferSize, true);
        FConversionOK = FConversion != nullptr;
      }
    } else {
      FConverting = false;
    }
  }
  TMMWave::OpenFile();
}

void TMMEnhancedWave::CloseFile() {
  // Held throughout, so that a read on the playing thread cannot meet a conversion that is half
  // taken down.
  TGuard G(FDataLock);
  if (!FWaveBlock) {
    TMMWave::CloseFile();
    return;
  }
  TMMWave::CloseFile();
  GlobalBlockFree(FSourceBuffer);
  ACMEndConvert(FConversion);
}

void TMMEnhancedWave::WaveRestarted() {
  TGuard G(FDataLock);
  if (FWaveBlock) ACMResetConvert(FConversion);
  TMMWave::WaveRestarted();
}

void TMMEnhancedWave::SetPosition(int32_t Value) {
  TGuard G(FDataLock);
  // The reset precedes the seek, so decoded data of the old position are not delivered at the new
  // one.
  if (FConversion) ACMResetConvert(FConversion);
  TMMWave::SetPosition(Value);
  // A seek into raw MPEG lands inside a frame: the decoder starts at the next one and
  // needs the frame before it for its reservoir. Starting a frame or two earlier brings
  // the position's own frame out whole, at most a frame early.
  TWaveFileBlock* B = FWaveBlock;
  if (!FConverting || FFrameBytes <= 0 || !B || !B->Handle || !(B->Flags & WAVE_SRC_RAW)) return;
  const int64_t At = mmioSeek64(B->Handle, 0, SEEK_CUR);
  // Never further back than the start of the data. Two frames of 417.96 bytes ask for 836 bytes,
  // but 500 bytes into the data only 500 are available.
  const int64_t Back = std::min<int64_t>(int64_t(std::ceil(FLeadFrames * FFrameBytes)), At - int64_t(B->DataOffset));
  if (At < 0 || Back <= 0 || mmioSeek64(B->Handle, At - Back, SEEK_SET) != At - Back) return;
  // The bytes stepped back over will be read again; without adding them the reader would stop that
  // much before the end.
  B->BytesLeft += uint32_t(Back);
}

int32_t TMMEnhancedWave::ReadPlayData(void* Buffer, int32_t Count) {
  TGuard G(FDataLock);
  return TMMWave::ReadPlayData(Buffer, Count);
}

void TMMEnhancedWave::SetPlayStart(int32_t Value) {
  TGuard G(FDataLock);
  TMMWave::SetPlayStart(Value);
}

void TMMEnhancedWave::SetPlayEnd(int32_t Value) {
  TGuard G(FDataLock);
  TMMWave::SetPlayEnd(Value);
}

void TMMEnhancedWave::SetCutList(TMMCutList* List) {
  TGuard G(FDataLock);
  TMMWave::SetCutList(List);
}

int32_t TMMEnhancedWave::ReadData(void* Buffer, int32_t Count) {
  TGuard G(FDataLock);
  if (!FConverting) return TMMWave::ReadData(Buffer, Count);
  // No usable conversion reads like the end of the data.
  if (!FConversionOK || !FConversion) return 0;
  uint8_t* Out = static_cast<uint8_t*>(Buffer);
  int32_t Copied = 0;
  // Each round first hands out converted bytes that are waiting, and only then fetches and
  // converts another block. With 4096 wanted and 1000 ready, 1000 are copied and the loop goes on
  // for 3096. A short result means the end of the data or a failure.
  for (;;) {
    const int32_t Ready = std::max(FConversion->OutputAvailable - FConversion->OutputTaken, 0);
    const int32_t N = std::min(Ready, Count - Copied);
    if (N > 0) {
      std::memcpy(Out + Copied, FConversion->OutputBuffer + FConversion->OutputTaken, size_t(N));
      FConversion->OutputTaken += N;
      Copied += N;
    }
    if (Copied >= Count) return Copied;
    const int32_t Raw = TMMWave::ReadData(FConversion->SourceBuffer, FConversion->BlockSize);
    if (Raw > 0) {
      if (ACMDoConvert(FConversion, Raw) > 0) continue;
      // The converter took the block but cannot produce output from it yet, which is no error.
      if (FConversion->NeedsMoreInput) continue;
      // The failed step has already taken the block in: the flush drains what it left
      // without handing the same bytes in (and out) a second time.
      if (ACMFlushConvert(FConversion, 0) > 0) continue;
      // Later calls return 0 at once, while the bytes already copied are still delivered now.
      FConversionOK = false;
      return Copied;
    }
    // At the end of the file the converter may still hold sound. Each successful flush goes back
    // to the copying step, until a flush yields nothing.
    if (ACMFlushConvert(FConversion, 0) > 0) continue;
    return Copied;
  }
}

void TMMEnhancedWave::PrepareFades(bool Repositioned) {
  TGuard G(FDataLock);
  if (FEnvelopeFades->Count() == 0 || IsEmpty() || FTimeFormat != tfSample || !FPlayFadeList) return;
  TMMFadeList* P = FPlayFadeList;
  // Play fades are placed by bytes, envelope fades by samples. The clamp keeps the 64-bit sums
  // within what SamplesToBytes accepts.
  auto Bytes = [&](int64_t Samples) {
    return SamplesToBytes(int32_t(std::clamp<int64_t>(Samples, INT32_MIN, INT32_MAX)));
  };
  auto Gain = [&](int32_t G2) { return std::max(G2, 0); };
  auto Add = [&](int64_t Samples, int32_t G2) { P->Add(TFadePoint{Bytes(Samples), G2, G2, G2, 0}); };
  if (Repositioned) {
    P->CurrentIndex = 1;
  } else {
    P->Clear();
    // Removed counts the file samples left out before the current region. With regions 0 to 1000
    // and 3000 to 3500 it is 0, then 2000, so an envelope point at 3200 lands at play position
    // 1200.
    int64_t Removed = 0, PrevEnd = 0;
    for (int32_t R = 0; R < FPlayList->Count(); ++R) {
      const TCutRegion& C = FPlayList->GetCut(R);
      const int64_t S = C.Start, L = C.Length;
      Removed += S - PrevEnd;
      PrevEnd = S + L;
      // The envelope seldom has a point just where a region starts, so its gain there is looked up
      // and set as one.
      Add(S - Removed, Gain(FEnvelopeFades->GetGainAt(int32_t(S))));
      int32_t K = std::max(FEnvelopeFades->IndexFromPos(int32_t(S)), 0);
      for (; K < FEnvelopeFades->Count(); ++K) {
        const TFadePoint& F = FEnvelopeFades->GetFade(K);
        if (F.Position >= S + L) break;
        Add(F.Position - Removed, Gain(F.Gain));
      }
      // One sample before the end, because the next region puts its own start point at the end
      // position itself. In the example above these are 999 and 1000, and the gain can jump
      // between them.
      Add(S + L - Removed - 1, Gain(FEnvelopeFades->GetGainAt(int32_t(std::min<int64_t>(S + L, INT32_MAX)))));
    }
    Add(GetDataSize(), 0);
    P->CurrentIndex = std::max(P->IndexFromPos(Bytes(FPosition)), 0);
  }
  // Both ways end here: the running gain is set for the present position, so playing resumes at
  // the right volume.
  P->CurrentPosition = Bytes(FPosition);
  P->CurrentLeft = P->CurrentRight = P->GetGainAt(P->CurrentPosition);
}

// ---------------------------------------------------------------------------------
// The enhanced wave file.

TMMEnhancedWaveFile::TMMEnhancedWaveFile(TComponent* AOwner) : TMMWaveFile(AOwner) {
  FEnvelopeObserver = new TMMObserver;
  FEnvelopeObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMEnhancedWaveFile::EnvelopeChanged);
  // EnhancedWave() casts FWave without a check and relies on the object installed here being of
  // that class.
  OwnWave(new TMMEnhancedWave);
}

TMMEnhancedWaveFile::~TMMEnhancedWaveFile() {
  // Detaches from the envelope while the observer still exists; the observer is deleted only
  // afterwards.
  SetEnvelope(nullptr);
  delete FEnvelopeObserver;
}

void TMMEnhancedWaveFile::SetEnvelope(TMMEnvelope* Value) {
  if (Value == FEnvelope) return;
  TMMEnvelope::Relink(FEnvelope, Value, this, FEnvelopeObserver, [this] { UpdateEnvelope(); });
}

void TMMEnhancedWaveFile::UpdateEnvelope() {
  if (!FEnvelope) return;
  // Fits the envelope to the wave's length, which rescales its points and notifies the observer.
  if (FWave && !FWave->IsEmpty()) FEnvelope->SetRange(0, FWave->GetDataSize(), 0, 32768, 16384);
  // Needed besides the notification, because SetRange returns without one when the range has not
  // changed.
  CopyEnvelopeToFades();
}

void TMMEnhancedWaveFile::CopyEnvelopeToFades() {
  if (!FEnvelope || !EnhancedWave()) return;
  TMMEnhancedWave* W = EnhancedWave();
  // Held from Clear to the last Add, so a reader on the playing thread never meets an empty or
  // half-filled list.
  TGuard G(W->DataLock());
  TMMFadeList* F = W->EnvelopeFades();
  F->Clear();
  F->SetCapacity(FEnvelope->PointCount());
  for (int32_t I = 0; I < FEnvelope->PointCount(); ++I) {
    const TMMEnvelopePoint* P = FEnvelope->Points()->GetPoint(I);
    F->Add(TFadePoint{P->X, P->Y, P->Y, P->Y, 0});
  }
}

void TMMEnhancedWaveFile::EnvelopeChanged(TObject*, void*) { CopyEnvelopeToFades(); }

void TMMEnhancedWaveFile::Changed() {
  // The envelope is fitted before the base class handles the change, so whoever hears of it there
  // finds range and fades up to date.
  UpdateEnvelope();
  TMMWaveFile::Changed();
}

void TMMEnhancedWaveFile::Notification(TComponent* AComponent, TOperation Operation) {
  TMMWaveFile::Notification(AComponent, Operation);
  // The envelope went: its observable has let the observer go; the fades stay.
  if (Operation == opRemove && AComponent == FEnvelope) FEnvelope = nullptr;
}
