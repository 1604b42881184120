#include "BinFile.h"

#include <cmath>
#include <cstring>

#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "wave/MMWaveIO.h"
#include "win/Files.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBinaryFile, P) {
  P.Object("Input", &TMMBinaryFile::GetInput, &TMMBinaryFile::SetInput);
  P.String("FileName", &TMMBinaryFile::FileName, &TMMBinaryFile::SetFileName);
  P.Enum("FileType", &TMMBinaryFile::FileType, &TMMBinaryFile::SetFileType, {"ftWAV", "ftRAW"}, "TMMFileType")
      .Default(ftRAW);
  P.Boolean("EncodeMP3", &TMMBinaryFile::EncodeMP3, &TMMBinaryFile::SetEncodeMP3).Default(0);
  P.Enum("ID3TagSize", &TMMBinaryFile::ID3TagSize, &TMMBinaryFile::SetID3TagSize, {"tsSmall", "tsLarge"},
         "TMMID3TagSize")
      .Default(tsSmall);
}

namespace {

constexpr int32_t EncoderBufferSize = 8192;
// Encoder calls that neither end nor stop yielding are not waited for without end.
constexpr int32_t MaxFlushCalls = 10000;

// The ID3 version 2.3 header of an empty tag, followed by its padding.
std::string EmptyID3Tag(TMMID3TagSize Size) {
  const uint32_t Padding = Size == tsSmall ? 1216 : 5312;
  std::string Tag = "ID3";
  Tag += char(3);
  Tag += char(0);
  Tag += char(0);
  for (int Shift = 21; Shift >= 0; Shift -= 7) Tag += char((Padding >> Shift) & 0x7F);
  Tag.append(Padding, '\0');
  return Tag;
}

}  // namespace

void MakeMP3WaveFormat(const mp3_EncoderFormat& Encoder, WAVEFORMATEX* Format) {
  // MPEG-2 and 2.5 frames (below 32000 Hz) hold 576 samples, MPEG-1 frames 1152.
  const bool Mpeg1 = Encoder.SampleRate >= 32000;
  const double Rate = std::max<double>(Encoder.SampleRate, 1);
  const double FrameBytes = double(Encoder.Bitrate) * (Mpeg1 ? 144 : 72) / Rate;
  std::memset(Format, 0, 30);
  Format->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  Format->nChannels = WORD(Encoder.Channels);
  Format->nSamplesPerSec = Encoder.SampleRate;
  Format->nAvgBytesPerSec = DWORD(std::lround(Rate / (Mpeg1 ? 1152 : 576) * FrameBytes));
  Format->nBlockAlign = 1;
  Format->wBitsPerSample = 0;
  Format->cbSize = 12;
  auto* Extra = reinterpret_cast<uint8_t*>(Format) + sizeof(WAVEFORMATEX);
  auto Put16 = [&](int At, uint16_t V) { std::memcpy(Extra + At, &V, 2); };
  auto Put32 = [&](int At, uint32_t V) { std::memcpy(Extra + At, &V, 4); };
  Put16(0, 1);                                  // identifier
  Put32(2, 2);                                  // flags
  Put16(6, uint16_t(std::lround(FrameBytes)));  // block size
  Put16(8, 1);                                  // frames per block
  Put16(10, 1393);                              // codec delay
}

TMMBinaryFile::TMMBinaryFile(TComponent* AOwner) : TMMDSPComponent(AOwner) { FWave = new TMMWave; }

TMMBinaryFile::~TMMBinaryFile() {
  Destroying();
  Closed();
  delete FWave;
}

void TMMBinaryFile::SetFileName(const std::string& Value) {
  if (Value == FFileName) return;
  if (FFileOpen) throw Exception(LoadLibStr(60));
  FFileName = Value;
}

void TMMBinaryFile::SetFileType(TMMFileType Value) {
  if (Value == FFileType) return;
  if (FFileOpen) throw Exception(LoadLibStr(60));
  FFileType = Value;
}

void TMMBinaryFile::CallOpen(TComponent*) {
  if (OnOpen) OnOpen(this);
}

void TMMBinaryFile::CallClose(TComponent*) {
  if (OnClose) OnClose(this);
}

bool TMMBinaryFile::OpenOutput() {
  FFileName = MakeValidFileName(FFileName);
  // Everything that can fail without a file comes first: the old file is replaced only
  // once the encoder is there.
  if (FEncodeMP3) {
    LoadMP3EncoderDLL();
    if (!MP3EncoderBound) return false;
    const WAVEFORMATEX* F = PWaveFormat();
    FEncoder = mp3_EncoderOpen(F->nSamplesPerSec, F->nChannels, 0);
    if (!FEncoder) return false;
    mp3_EncoderSetFormat(FEncoder, &FEncoderFormat);
    FOutBuffer = static_cast<uint8_t*>(GlobalBlockAlloc(EncoderBufferSize));
    FOutSize = EncoderBufferSize;
  }
  uint8_t Mp3Format[30];
  const WAVEFORMATEX* Format = PWaveFormat();
  if (FEncodeMP3) {
    MakeMP3WaveFormat(FEncoderFormat, reinterpret_cast<WAVEFORMATEX*>(Mp3Format));
    Format = reinterpret_cast<const WAVEFORMATEX*>(Mp3Format);
  }
  if (FFileType == ftRAW) {
    // Written beside an old file of that name, which stays until the new one is closed.
    FRawFile = std::make_unique<TFileReplacement>();
    if (!FRawFile->Begin(FFileName)) return false;
    if (FEncodeMP3) {
      const std::string Tag = EmptyID3Tag(FID3TagSize);
      if (!WriteBlock(Tag.data(), int32_t(Tag.size()))) return false;
    }
    return true;
  }
  try {
    FWave->CreateFile(FFileName, Format);
  } catch (Exception&) {
    return false;
  }
  return true;
}

bool TMMBinaryFile::WriteBlock(const void* Data, int32_t Count) {
  if (Count <= 0) return true;
  if (FFileType == ftRAW) return FRawFile && FRawFile->Write(Data, size_t(Count));
  return FWave->WriteData(Data, Count) == Count;
}

bool TMMBinaryFile::WriteOutput(const void* Data, int32_t Count) {
  // Room for the block and what closing still writes (the wave's buffer and header), so
  // that a file kept after the disk filled is complete. A fixed margin would not do: the
  // wave's buffer may be set larger than any such margin, and a take whose buffered end no
  // longer fits would be cut short. The recorder and the wave's copy keep the same rule.
  if (!EnoughDiskSpace(FFileName, int64_t(Count) + FWave->IOBufferSize() + 10240)) return false;
  if (!FEncodeMP3) return WriteBlock(Data, Count);
  return EncodeMP3Buffer(FEncoder, static_cast<const uint8_t*>(Data), Count, 0, FOutBuffer, FOutSize,
                         [this](const uint8_t* Bytes, int32_t N) { return WriteBlock(Bytes, N); });
}

bool TMMBinaryFile::CloseOutput(bool Failed) {
  const bool Drop = FDiscard;
  bool Ok = true;
  if (FEncoder && !Failed && !Drop) {
    for (int32_t I = 0;; ++I) {
      int32_t Consumed = 0;
      const int32_t Bytes = mp3_Encode(FEncoder, nullptr, 0, &Consumed, FOutBuffer, FOutSize);
      if (Bytes == 0) break;
      if (Bytes < 0 || I >= MaxFlushCalls || !WriteBlock(FOutBuffer, std::min(Bytes, FOutSize))) {
        Ok = false;
        break;
      }
    }
  }
  if (FEncoder) mp3_EncoderClose(FEncoder);
  FEncoder = nullptr;
  if (FOutBuffer) GlobalBlockFree(FOutBuffer);
  FOutBuffer = nullptr;
  FOutSize = 0;
  // Whether a file of the name was there before the new one began.
  bool Replaces = false;
  if (FFileType == ftWAV) {
    const TWaveFileBlock* Block = FWave->WaveBlock();
    Replaces = Block && Block->Replacement && Block->Replacement->Replaces();
  } else if (FRawFile) {
    Replaces = FRawFile->Replaces();
  }
  const bool Keep = !Drop && ((Ok && !Failed) || FKeepPartial == kpAlways || (FKeepPartial == kpNewFile && !Replaces));
  if (FFileType == ftWAV) {
    const std::string Name = FWave->FileName();
    // Abandoned, a new file over an old one goes; one without an old file is finished.
    if (!Keep) FWave->AbandonFile();
    FWave->CloseFile();
    FWave->FreeWave();
    if (!Keep && !Replaces && !Name.empty()) DeleteFile(Name.c_str());
  } else if (FRawFile) {
    if (Keep)
      Ok = FRawFile->Commit() && Ok;
    else
      FRawFile->Abort();
    FRawFile.reset();
  }
  return Ok;
}

void TMMBinaryFile::Opened() {
  inherited::Opened();
  if (FFileOpen || !PWaveFormat() || !FInput || FFileName.empty()) return;
  FDiscard = false;
  if (!OpenOutput()) {
    CloseOutput(true);
    throw Exception("Unable to create \"" + FFileName + "\"");
  }
  FFileOpen = true;
  SynchronizeDSPCall(TMMDSPProc(this, &TMMBinaryFile::CallOpen), this);
}

void TMMBinaryFile::Closed() {
  if (FFileOpen) {
    bool Ok = false;
    try {
      Stopped();
      Ok = CloseOutput(FWriteFailed) && !FWriteFailed;
    } catch (Exception&) {
    }
    FCloseFailed = !Ok;
    FWriteFailed = false;
    FFileOpen = false;
    SynchronizeDSPCall(TMMDSPProc(this, &TMMBinaryFile::CallClose), this);
  }
  inherited::Closed();
}

void TMMBinaryFile::Started() {
  inherited::Started();
  FWriting = FFileOpen;
}

void TMMBinaryFile::Stopped() {
  FWriting = false;
  inherited::Stopped();
}

void TMMBinaryFile::BufferReady(PWaveHdr lpWaveHdr) {
  if (FWriting && FInput && !FFileName.empty() && int32_t(lpWaveHdr->dwBytesRecorded) > 0 &&
      !WriteOutput(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded))) {
    FWriteFailed = true;
    Closed();
    return;
  }
  inherited::BufferReady(lpWaveHdr);
}
