#pragma once
// The ADPCM converter: a chain component that decodes the ADPCM formats the component
// set knows itself (tags 2, 3, 51 and 518) to PCM, and passes every other format and
// its data on unchanged. It sits behind the format file of every generic audio file.
#include <cstdint>

#include "MMADPCM.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"

MM_DECLARE_EXCEPTION(EMMADPCMError, Exception);

class TMMADPCMConverter : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMADPCMConverter, TMMDSPComponent)
 public:
  explicit TMMADPCMConverter(TComponent* AOwner);
  ~TMMADPCMConverter() override;

  // True when no decoding is needed or a PCM destination exists.
  bool CanConvert() const { return !FNeedsDecoding || FDestFormat != nullptr; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TMMBits BitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  // Whether the input's format is decoded here, and whether it can be.
  bool NeedsDecoding() const { return FNeedsDecoding; }
  bool CanDecode() const { return FCanDecode; }
  const WAVEFORMATEX* SourceFormat() const { return FSourceFormat; }
  const WAVEFORMATEX* DestFormat() const { return FDestFormat; }

  void SetInputFormat(const WAVEFORMATEX* Format) override;
  // A format set from outside is ignored: the converter publishes what it decodes to.
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Reset() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 protected:
  void Loaded() override;
  virtual void BuildDestFormat();
  virtual void UpdateConversion();
  virtual void OpenConversion();
  virtual void CloseConversion();
  virtual void StartConversion();
  virtual void StopConversion();
  // Decodes the input buffer's first Bytes into the output buffer; the bytes made.
  int32_t Decode(int32_t Bytes);

  bool FEnabled = true;
  bool FConvOpened = false;
  bool FConvStarted = false;
  WAVEFORMATEX* FSourceFormat = nullptr;
  WAVEFORMATEX* FDestFormat = nullptr;
  uint8_t* FInBuffer = nullptr;
  uint8_t* FOutBuffer = nullptr;
  int32_t FInSize = 0;
  int32_t FOutSize = 0;
  // Bytes in the input buffer kept for the next decode (an MS ADPCM block that the
  // input delivered only in part).
  int32_t FInKept = 0;
  int32_t FDecoded = 0;
  int32_t FDelivered = 0;
  bool FNeedsDecoding = false;
  bool FCanDecode = false;
  bool FMoreInput = false;
  bool FInputExhausted = false;
  TMMWaveHdr FHeader{};
  TMMBits FBitLength = b16Bit;
  TADPCMState FState{};

 private:
  // Hands a format down the chain as the converter's own.
  void Publish(const WAVEFORMATEX* Format);
};
