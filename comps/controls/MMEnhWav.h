#pragma once
// The enhanced wave: a wave object that also opens MPEG layer 2 and 3 files (raw, with a
// built MPEG format, decoded through the compression-manager conversion), always
// delivers PCM in an output format, converts sample positions between the file's rate
// and the output's, and carries a volume envelope that it maps through the play list
// into the fade list applied while play data are read. The enhanced wave file plays one
// and takes its envelope from an envelope editor.
//
// Threads: the playing chain reads the wave (ReadPlayData, SetPosition, PrepareFades)
// while the GUI thread edits its envelope, output format and play range. One lock of the
// wave guards the conversion, the envelope fades, the play list and the play-fade list;
// each read of play data holds it whole, so a buffer carries one version of the fades.
// The lock is never held while waiting for another thread.
#include <cstdint>
#include <mutex>
#include <string>

#include "MMEnvelpEdit.h"
#include "mpeg/MMMpegDec.h"
#include "wave/MMACMSup.h"
#include "wave/MMMrkLst.h"
#include "wave/MMWave.h"

// Where the audio of an MPEG file lies: behind any ID3v2 tags and an information frame
// (Xing, Info, VBRI), before a trailing ID3v1 tag.
struct TMpegAudioSpan {
  int64_t Offset = 0;      // the first audio frame
  int64_t Bytes = 0;       // the audio bytes from there
  bool InfoFrame = false;  // an information frame stood before Offset
  // Of a constant bit rate: the bytes a second really holds (frames without padding, as
  // some encoders write them, hold fewer than the bit rate says); 0 when it varies.
  double ConstantBytesPerSec = 0;
};
bool MpegFindAudioSpan(const std::string& FileName, TMpegAudioSpan& Span);

// The 30-byte wave format of raw MPEG data (GlobalBlockAlloc; the caller frees it). The
// byte rate is BytesPerSec rounded, or, for 0, the information's own.
WAVEFORMATEX* MakeMpegWaveFormat(const TMpegStreamInfo& Info, double BytesPerSec = 0);

class TMMEnhancedWave : public TMMWave {
  MM_DECLARE_CLASS(TMMEnhancedWave, TMMWave)
 public:
  TMMEnhancedWave();
  ~TMMEnhancedWave() override;

  void Assign(TPersistent* Source) override;
  int32_t ReadData(void* Buffer, int32_t Count) override;
  WAVEFORMATEX* GetPWaveFormat() override;
  void SetPosition(int32_t Value) override;
  // File samples to output samples and back.
  int32_t FileToPlayPos(int32_t Samples) override;
  int32_t PlayToFilePos(int32_t Samples) override;
  int32_t SamplesToFormat(int32_t Samples) override;
  int32_t FormatToSamples(int32_t Value) override;
  void SetFileName(const std::string& Value) override;
  void PrepareFades(bool Repositioned) override;
  void OpenFile() override;
  void CloseFile() override;
  void WaveRestarted() override;
  int32_t ReadPlayData(void* Buffer, int32_t Count) override;
  void SetPlayStart(int32_t Value) override;
  void SetPlayEnd(int32_t Value) override;
  void SetCutList(TMMCutList* List) override;

  // PCM (copied) or nil (the format suggested for the file's own, when one is open).
  void SetOutputFormat(const WAVEFORMATEX* Format);
  WAVEFORMATEX* GetOutputFormat();
  // The file's own format; nil without a file.
  WAVEFORMATEX* GetDataFormat();
  // Bits and rate of the output, channels of the file.
  WAVEFORMATEX* GetDisplayFormat();
  bool CanDecode();
  void SetFades(TMMFadeList* Source);
  TMMFadeList* EnvelopeFades() const { return FEnvelopeFades; }
  void SetMarkerList(TMMMarkerList* List) { FMarkerList = List; }
  TMMMarkerList* MarkerList() const { return FMarkerList; }
  bool AutoFormat() const { return FAutoFormat; }
  void SetAutoFormat(bool Value) { FAutoFormat = Value; }
  bool Converting() const { return FConverting; }
  bool ConversionOK() const { return FConversionOK; }
  // The wave's lock, for owners that change its fades.
  std::recursive_mutex& DataLock() { return FDataLock; }

 protected:
  void Changed() override;

 private:
  int32_t ConvertSamples(int32_t Samples, bool ToOutput);

  std::recursive_mutex FDataLock;
  TMMFadeList* FEnvelopeFades = nullptr;
  WAVEFORMATEX FOutputFormat{};
  WAVEFORMATEX FDisplayFormat{};
  TACMConvertState* FConversion = nullptr;
  bool FConverting = false;
  bool FConversionOK = false;
  uint8_t* FSourceBuffer = nullptr;
  TMMMarkerList* FMarkerList = nullptr;
  bool FAutoFormat = true;
  // Raw MPEG: the bytes of one frame on average and the frames a seek starts before its
  // position, so that the decoder has its reservoir when the position comes.
  double FFrameBytes = 0;
  int32_t FLeadFrames = 0;
};

class TMMEnhancedWaveFile : public TMMWaveFile {
  MM_DECLARE_CLASS(TMMEnhancedWaveFile, TMMWaveFile)
 public:
  explicit TMMEnhancedWaveFile(TComponent* AOwner);
  ~TMMEnhancedWaveFile() override;

  TMMEnhancedWave* EnhancedWave() const { return static_cast<TMMEnhancedWave*>(FWave); }
  TMMEnvelope* Envelope() const { return FEnvelope; }
  void SetEnvelope(TMMEnvelope* Value);
  void UpdateEnvelope();
  // The envelope's points as the wave's envelope fades.
  void CopyEnvelopeToFades();

 protected:
  void Changed() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void EnvelopeChanged(TObject* Sender, void* Data);

  TMMEnvelope* FEnvelope = nullptr;
  TMMObserver* FEnvelopeObserver = nullptr;
};
