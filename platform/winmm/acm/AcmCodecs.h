#pragma once
// The ACM stand-in's drivers: the PCM converter and the codecs (MS ADPCM, IMA ADPCM,
// MPEG layer 3, MPEG layers 1 and 2). Each describes its formats and opens streams;
// the ACM entry points (Acm.cpp) work only through this interface.
//
// A stream converts whole source blocks; what it produces goes into its output queue,
// from which a conversion call takes what fits into the caller's buffer, so a codec
// never has to know the caller's buffer size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winmm/MSAcm.h"

namespace mmacm {

// A wave format of any size, as bytes.
using TFormat = std::vector<uint8_t>;
inline const WAVEFORMATEX* Wfx(const TFormat& F) { return reinterpret_cast<const WAVEFORMATEX*>(F.data()); }
inline WAVEFORMATEX* Wfx(TFormat& F) { return reinterpret_cast<WAVEFORMATEX*>(F.data()); }

// A copy of a caller's format, read no further than its tag's record reaches. Empty for
// nil. ExtraWanted: the extra bytes the tag's record has (the rest is not read).
TFormat ReadFormat(const WAVEFORMATEX* Format);
// A PCM format: 8 or 16 bits, one or two channels, 8000..96000 Hz, alignment and byte
// rate as they must be.
bool IsPcm(const WAVEFORMATEX* F);
bool IsValidPcm(const WAVEFORMATEX* F);
TFormat MakePcm(int32_t Bits, int32_t Channels, int32_t Rate);
// The PCM converter also reads what it does not offer: 24- and 32-bit PCM, 32-bit floats
// and the extensible forms of PCM and floats, one or two channels, 8000..96000 Hz. None
// for any other format, plain 8- and 16-bit PCM among them.
enum class TWideKind { None, Int8, Int16, Int24, Int32, Float32 };
TWideKind WideKindOf(const WAVEFORMATEX* F);
// Samples of such a format to 16 bits, to the nearest value (floats clipped at full scale).
void WideToInt16(TWideKind Kind, const uint8_t* Src, uint32_t Samples, int16_t* Dst);

class TAcmStream {
 public:
  virtual ~TAcmStream() = default;
  // Takes input; returns the bytes used. With BlockAlign only whole source blocks are
  // taken; without it a codec keeps a partial block for the next call.
  virtual uint32_t Feed(const uint8_t* Src, uint32_t Length, bool BlockAlign) = 0;
  // The end of the stream: whatever the codec still holds goes into the queue.
  virtual void Drain() = 0;
  // Forgets everything held, as at the start of a stream.
  virtual void Reset() = 0;

  // Moves queued output into Dst; the bytes moved.
  uint32_t Take(uint8_t* Dst, uint32_t Length);
  void Clear() {
    FOut.clear();
    FOutAt = 0;
  }

 protected:
  void Put(const void* Data, size_t Bytes);
  // Room for Bytes more at the end of the queue; Commit the bytes used of it.
  uint8_t* Reserve(size_t Bytes);
  void Commit(size_t Bytes);

 private:
  std::vector<uint8_t> FOut;
  size_t FOutAt = 0;
  size_t FReserved = 0;
};

// A decoder of fixed-size source blocks.
class TBlockDecoder : public TAcmStream {
 public:
  explicit TBlockDecoder(int32_t Align) : FAlign(Align) {}
  uint32_t Feed(const uint8_t* Src, uint32_t Length, bool BlockAlign) override;
  void Drain() override { FPart.clear(); }
  void Reset() override;

 protected:
  virtual void Block(const uint8_t* Data) = 0;
  virtual void ResetCodec() {}

 private:
  int32_t FAlign;
  std::vector<uint8_t> FPart;
};

// An encoder of blocks of a fixed number of frames of 16-bit samples (8-bit input is
// widened); the last block is padded with silence.
class TFrameEncoder : public TAcmStream {
 public:
  TFrameEncoder(const WAVEFORMATEX& Src, int32_t Frames)
      : FCh(Src.nChannels), FFrames(Frames), FSrcBits(Src.wBitsPerSample), FSrcAlign(Src.nBlockAlign) {}
  uint32_t Feed(const uint8_t* Src, uint32_t Length, bool BlockAlign) override;
  void Drain() override;
  void Reset() override;

 protected:
  virtual void Block(const int16_t* Frames) = 0;
  virtual void ResetCodec() {}
  int32_t FCh;
  int32_t FFrames;

 private:
  int32_t FSrcBits, FSrcAlign;
  std::vector<int16_t> FPending;
};

class TAcmDriver {
 public:
  virtual ~TAcmDriver() = default;
  virtual const char* ShortName() const = 0;
  virtual const char* LongName() const = 0;
  virtual const char* Features() const = 0;
  // ACMDRIVERDETAILS_SUPPORTF_CODEC or _CONVERTER.
  virtual DWORD Support() const = 0;
  // The format tag the driver describes (one each) and its record size.
  virtual WORD Tag() const = 0;
  virtual DWORD FormatSize() const = 0;
  virtual const char* TagName() const = 0;
  // The formats offered to choosers.
  virtual std::vector<TFormat> StandardFormats() const = 0;
  // A format of this tag that the driver can read or write.
  virtual bool IsValid(const WAVEFORMATEX* F) const = 0;
  virtual std::string Describe(const WAVEFORMATEX* F) const = 0;
  // Whether a stream Src -> Dst can be opened through this driver.
  virtual bool CanConvert(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const = 0;
  // The destination of this driver's tag for Src with the restricted fields of Want
  // (ACM_FORMATSUGGESTF_*); empty when it cannot be made.
  virtual TFormat Suggest(const WAVEFORMATEX* Src, const WAVEFORMATEX& Want, DWORD Flags) const = 0;
  virtual std::unique_ptr<TAcmStream> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, bool RealTime) const = 0;
  // Bytes of output that Bytes of input can make at the most (by source), or bytes of
  // input whose output always fits into Bytes (by destination); 0 when none.
  virtual uint64_t Size(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, uint64_t Bytes, bool ByDest) const = 0;
};

// The ADPCM codecs: 4-bit formats at the standard rates, one or two channels, with the
// samples of a block in the first word of their extra part; each decodes a valid format
// to PCM of its rate and channels, and encodes such PCM to a format it can write.
class TAdpcmDriver : public TAcmDriver {
 public:
  DWORD Support() const override { return ACMDRIVERDETAILS_SUPPORTF_CODEC; }
  std::vector<TFormat> StandardFormats() const override;
  std::string Describe(const WAVEFORMATEX* F) const override;
  bool CanConvert(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const override;
  TFormat Suggest(const WAVEFORMATEX* Src, const WAVEFORMATEX& Want, DWORD Flags) const override;
  uint64_t Size(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, uint64_t Bytes, bool ByDest) const override;

 protected:
  virtual TFormat MakeFormat(int32_t Channels, int32_t Rate) const = 0;
  // A valid format the encoder can make (the decoder reads any valid one).
  virtual bool Encodable(const WAVEFORMATEX* F) const { return IsValid(F); }
  // The common checks: the tag, 4 bits, one or two channels, a plausible rate, and the
  // extra part of the tag's size.
  bool IsAdpcm(const WAVEFORMATEX* F, uint16_t Extra) const;
  static uint32_t SamplesPerBlockOf(const WAVEFORMATEX* F);
};

// The five drivers in the order of their tags: PCM, MS ADPCM, IMA ADPCM, MPEG layer 3,
// MPEG 1.
const std::vector<const TAcmDriver*>& Drivers();
const TAcmDriver* DriverOfTag(WORD Tag);

const TAcmDriver& MsAdpcmDriver();
const TAcmDriver& ImaAdpcmDriver();
const TAcmDriver& Mpeg3Driver();
const TAcmDriver& Mpeg1Driver();
const TAcmDriver& PcmDriver();

// Shared by the codecs: "44100 Hz, 16 Bit, Stereo" and the like.
std::string ChannelsText(int32_t Channels);
// 16-bit samples from 8- or 16-bit PCM.
void ToInt16(const uint8_t* Src, uint32_t Frames, int32_t Bits, int32_t Channels, int16_t* Dst);
void FromInt16(const int16_t* Src, uint32_t Samples, int32_t Bits, uint8_t* Dst);

// The sizes of a codec of blocks of SamplesPerBlock frames in the coded format's block
// alignment, decoding or encoding (an encoder may complete a held block and pad one).
uint64_t BlockCodecSize(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, uint64_t Bytes, bool ByDest, bool Decoding,
                        uint32_t SamplesPerBlock);

// The restricted fields of a suggestion match the format.
bool Restricted(const WAVEFORMATEX& Want, DWORD Flags, const WAVEFORMATEX& F);

}  // namespace mmacm
