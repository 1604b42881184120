#pragma once
// The binary file: the chain end that writes the audio pushed into it to a file, as raw
// bytes, as a wave file, or encoded to MP3 through the codec library (as a raw stream
// behind an empty ID3 tag, or inside a wave file of the MPEG layer-3 format).
//
// Any block that cannot be written in full makes the write fail: the component then
// closes itself and fires OnClose. The file is written beside an old one of its name,
// which it replaces when closed; a failed open leaves the old file as it was, and what a
// failed write keeps is chosen by KeepPartial. Discard drops the file being written.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/MMDSPObj.h"
#include "mpeg/dll/QuilletDLL.h"
#include "wave/MMWave.h"

class TFileReplacement;

enum TMMFileType { ftWAV, ftRAW };
enum TMMID3TagSize { tsSmall, tsLarge };
// What a write that failed midway (a full disk) keeps of the new file: kpNewFile keeps it
// only where no file of its name was there before (an old file stays as it was);
// kpAlways keeps it in any case (a take written over the empty file reserved for it);
// kpNever keeps nothing (an export that is whole or not at all).
enum TMMKeepPartial { kpNewFile, kpAlways, kpNever };

class TMMBinaryFile : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMBinaryFile, TMMDSPComponent)
 public:
  explicit TMMBinaryFile(TComponent* AOwner);
  ~TMMBinaryFile() override;

  const std::string& FileName() const { return FFileName; }
  // Refused while the file is open.
  void SetFileName(const std::string& Value);
  TMMFileType FileType() const { return FFileType; }
  void SetFileType(TMMFileType Value);
  bool EncodeMP3() const { return FEncodeMP3; }
  void SetEncodeMP3(bool Value) { FEncodeMP3 = Value; }
  TMMID3TagSize ID3TagSize() const { return FID3TagSize; }
  void SetID3TagSize(TMMID3TagSize Value) { FID3TagSize = Value; }
  // The encoder's output format; 44100 Hz, 2 channels and 128000 bit/s at start.
  mp3_EncoderFormat& EncoderFormat() { return FEncoderFormat; }
  TMMKeepPartial KeepPartial() const { return FKeepPartial; }
  void SetKeepPartial(TMMKeepPartial Value) { FKeepPartial = Value; }
  // Drops the file being written: when it closes, the new file goes, a file it would
  // replace stays byte for byte and none is left where there was none. Any thread; it
  // holds until the next open.
  void Discard() { FDiscard = true; }
  bool FileOpen() const { return FFileOpen; }
  // The last close found a write or the file's completion failed (OnClose may ask).
  bool CloseFailed() const { return FCloseFailed; }

  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;

 private:
  bool OpenOutput();
  bool WriteBlock(const void* Data, int32_t Count);
  bool WriteOutput(const void* Data, int32_t Count);
  // Failed: the recording failed (a write or the open).
  bool CloseOutput(bool Failed);
  void CallOpen(TComponent*);
  void CallClose(TComponent*);

  std::string FFileName;
  TMMFileType FFileType = ftRAW;
  bool FEncodeMP3 = false;
  TMMID3TagSize FID3TagSize = tsSmall;
  TMMKeepPartial FKeepPartial = kpNewFile;
  std::atomic<bool> FDiscard{false};
  std::unique_ptr<TFileReplacement> FRawFile;
  bool FFileOpen = false;
  // Set and read by the thread that hands on the buffers as well as by the owner's.
  std::atomic<bool> FWriteFailed{false};
  bool FCloseFailed = false;
  std::atomic<bool> FWriting{false};
  HMP3ENCODER FEncoder = nullptr;
  uint8_t* FOutBuffer = nullptr;
  int32_t FOutSize = 0;
  mp3_EncoderFormat FEncoderFormat{44100, 2, 128000};
  TMMWave* FWave = nullptr;
};

// The MPEG layer-3 wave format (30 bytes) for an encoder format.
void MakeMP3WaveFormat(const mp3_EncoderFormat& Encoder, WAVEFORMATEX* Format);
