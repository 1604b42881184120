#pragma once
// The ACM converter: a chain component that converts what flows through it from its
// input's format into a requested format (pulled or pushed), and the PCM converter,
// which chooses its PCM format itself: automatically for the source, or with a
// required depth, channel count and rate. Every generic audio file ends its inner
// chain with a PCM converter, so that any format the ACM or the codec libraries can
// decode arrives as PCM.
#include <cstdint>

#include "MMACMSup.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"

enum TMMConvertQuality : uint8_t { cqHigh, cqLow };
enum TMMRequiredParam : uint8_t { rpBits, rpChannels, rpSampleRate };
using TMMRequiredParams = TSet<TMMRequiredParam>;

MM_DECLARE_EXCEPTION(EMMConverterError, Exception);

class TMMACMConverter : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMACMConverter, TMMDSPComponent)
 public:
  explicit TMMACMConverter(TComponent* AOwner);
  ~TMMACMConverter() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // cqLow asks for real-time conversions only; cqHigh allows the others.
  TMMConvertQuality Quality() const { return FQuality; }
  void SetQuality(TMMConvertQuality Value);
  bool NeedsConversion() const { return FNeedsConversion; }
  bool CanConvert() const { return FCanConvert; }
  const WAVEFORMATEX* SourceFormat() const { return FSourceFormat; }
  const WAVEFORMATEX* DestFormat() const { return FDestFormat; }
  // The open conversion, nil when none.
  TACMConvertState* Conversion() const { return FState; }

  void SetInputFormat(const WAVEFORMATEX* Format) override;
  // A format set from outside becomes the requested format.
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Reset() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  void BufferReady(PWaveHdr lpWaveHdr) override;

 protected:
  void Loaded() override;
  virtual void BuildDestFormat();
  // Decides whether and how the source is converted and hands the result down.
  virtual void UpdateConversion();
  virtual void OpenConversion();
  virtual void CloseConversion();
  virtual void StartConversion();
  virtual void StopConversion();
  // Hands a format down the chain as the component's own.
  void Publish(const WAVEFORMATEX* Format);
  [[noreturn]] void ConvertError();

  bool FEnabled = true;
  bool FConvOpened = false;
  bool FConvStarted = false;
  int32_t FBlockSize = 0;
  WAVEFORMATEX* FSourceFormat = nullptr;
  WAVEFORMATEX* FRequestedFormat = nullptr;
  WAVEFORMATEX* FDestFormat = nullptr;
  bool FNeedsConversion = false;
  bool FCanConvert = false;
  TACMConvertState* FState = nullptr;
  bool FMoreInput = false;
  bool FInputExhausted = false;
  TMMConvertQuality FQuality = cqLow;
  TMMWaveHdr FHeader{};
};

class TMMPCMConverter : public TMMACMConverter {
  MM_DECLARE_CLASS(TMMPCMConverter, TMMACMConverter)
 public:
  explicit TMMPCMConverter(TComponent* AOwner) : TMMACMConverter(AOwner) {}

  // Unless designing, only valid PCM is accepted ("Invalid WaveFormat").
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;

  bool AutoConvert() const { return FAutoConvert; }
  void SetAutoConvert(bool Value);
  // 8000 .. 88200.
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  TMMBits BitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  // mMono or mStereo; anything else is refused and the old mode kept.
  TMMMode Mode() const { return FMode; }
  void SetMode(TMMMode Value);
  TMMRequiredParams Required() const { return FRequired; }
  void SetRequired(TMMRequiredParams Value);

 protected:
  void BuildDestFormat() override;
  void ApplySettings();

  bool FAutoConvert = true;
  int32_t FSampleRate = 11025;
  TMMBits FBitLength = b8Bit;
  TMMMode FMode = mMono;
  TMMRequiredParams FRequired{rpBits, rpChannels, rpSampleRate};
};
