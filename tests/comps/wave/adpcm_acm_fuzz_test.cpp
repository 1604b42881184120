// A bounded, seeded fuzz of the ADPCM decoders, the ADPCM converter and the ACM's
// decoders: random, truncated and mutated data and format records whose fields lie.
// Every call stays inside its buffers (the address sanitizer watches) and returns; a
// converter either delivers what it can or ends with its error.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "AudioFileTestSupport.h"
#include "wave/MMACM.h"
#include "wave/MMACMCvt.h"
#include "wave/MMADCvt.h"
#include "wave/MMADPCM.h"

using namespace audiotest;

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937& Rng, size_t N) {
  std::vector<uint8_t> B(N);
  for (auto& X : B) X = uint8_t(Rng());
  return B;
}

// Exactly sized copies, so that any read past them is caught.
std::vector<uint8_t> MsFormat(std::mt19937& Rng) {
  WAVEFORMATEX P{};
  PcmMakeFormat(&P, 16, 1 + int(Rng() % 2), 8000 + int(Rng() % 40000));
  std::vector<uint8_t> F(sizeof(TMsAdpcmWaveFormat));
  MsAdpcmBuildFormat(&P, reinterpret_cast<WAVEFORMATEX*>(F.data()), 0, 0, 0);
  auto* M = reinterpret_cast<TMsAdpcmWaveFormat*>(F.data());
  switch (Rng() % 6) {
    case 0:
      M->wfx.cbSize = uint16_t(Rng() % 40);
      F.resize(18 + M->wfx.cbSize);
      break;
    case 1: M->wNumCoef = uint16_t(Rng() % 1001); break;
    case 2: M->wSamplesPerBlock = uint16_t(Rng()); break;
    case 3: M->wfx.nBlockAlign = uint16_t(Rng() % 9000); break;
    case 4: M->wfx.nChannels = uint16_t(Rng() % 6); break;
    default: break;
  }
  return F;
}

TEST(AdpcmFuzz, DecodersStayInsideTheirBuffers) {
  std::mt19937 Rng(20240611);
  for (int Round = 0; Round < 400; ++Round) {
    auto F = MsFormat(Rng);
    const auto* Fmt = reinterpret_cast<const WAVEFORMATEX*>(F.data());
    const int32_t Bytes = int32_t(Rng() % 20000);
    const auto Data = RandomBytes(Rng, size_t(Bytes));
    WAVEFORMATEX Dest{};
    PcmMakeFormat(&Dest, Rng() % 2 ? 8 : 16, 1, 8000);
    std::vector<uint8_t> Out(size_t(MsAdpcmDecodedBytes(Fmt, Bytes, Dest.wBitsPerSample)));
    const int32_t N = MsAdpcmDecode(Fmt, &Dest, Data.data(), Out.data(), Bytes);
    ASSERT_LE(N, int32_t(Out.size()));
    ASSERT_GE(N, 0);

    TADPCMState S{};
    S.Channel[0].Index = int16_t(Rng());
    S.Channel[1].Index = int16_t(Rng());
    std::vector<uint8_t> Ima(Data.size() * 4);
    using TDecode = int32_t (*)(TADPCMState&, int32_t, void*, const void*);
    const TDecode Decoders[] = {ImaWrapDecodeMono, ImaWrapDecodeStereo, ImaSatDecodeMono, ImaSatDecodeStereo};
    ASSERT_EQ(Decoders[Rng() % 4](S, Bytes, Ima.data(), Data.data()), Bytes * 4);
    ASSERT_LE(uint16_t(S.Channel[0].Index), 88);
  }
}

// Pulls until the end; an error of the converter ends the stream as well. Ended tells
// whether the stream ended within the pulls allowed.
int64_t Drive(TMMDSPComponent& Source, TMMDSPComponent& Conv, std::mt19937& Rng, bool* Ended = nullptr) {
  int64_t Total = 0;
  if (Ended) *Ended = false;
  try {
    OpenAndStart({&Source, &Conv});
    for (int I = 0; I < 2000; ++I) {
      const size_t Size = 1 + Rng() % 9000;
      std::vector<uint8_t> Buf(Size);
      TMMWaveHdr H{};
      H.lpData = reinterpret_cast<LPSTR>(Buf.data());
      H.dwBufferLength = DWORD(Size);
      bool More = false;
      Conv.BufferLoad(&H, More);
      EXPECT_LE(H.dwBytesRecorded, Size);
      Total += H.dwBytesRecorded;
      if (!More) {
        if (Ended) *Ended = true;
        break;
      }
    }
  } catch (const EMMADPCMError&) {
    if (Ended) *Ended = true;
  } catch (const EMMConverterError&) {
    if (Ended) *Ended = true;
  }
  Conv.Closed();
  Source.Closed();
  return Total;
}

TEST(AdpcmFuzz, ConverterEndsOrDelivers) {
  std::mt19937 Rng(77);
  for (int Round = 0; Round < 150; ++Round) {
    std::vector<uint8_t> Format;
    if (Rng() % 3) {
      Format = MsFormat(Rng);
    } else {
      const WORD Tags[] = {3, 51, 518};
      WAVEFORMATEX F{Tags[Rng() % 3], WORD(Rng() % 4), 8000 + DWORD(Rng() % 40000), 4000, WORD(Rng() % 3), 4, 0};
      Format.assign(reinterpret_cast<uint8_t*>(&F), reinterpret_cast<uint8_t*>(&F) + 18);
    }
    // Drawn in this order: the size of the source's pieces, the stream's length, its bytes.
    const int32_t Piece = 1 + int32_t(Rng() % 5000);
    const size_t Length = Rng() % 30000;
    TByteSource Source(Format, RandomBytes(Rng, Length), Piece);
    TMMADPCMConverter Conv(nullptr);
    Conv.SetBitLength(Rng() % 2 ? b8Bit : b16Bit);
    Conv.SetInput(&Source);
    Conv.SetEnabled(Conv.CanConvert());
    bool Ended = false;
    Drive(Source, Conv, Rng, &Ended);
    EXPECT_TRUE(Ended) << "round " << Round << ": the stream never ended";
  }
}

// Real encoded data, then mutated and cut short, through the ACM's decoders behind a
// PCM converter.
TEST(AcmFuzz, DecodersOfTheAcmTakeDamagedData) {
  ASSERT_TRUE(ACMLoaded);  // loads the ACM beside the program
  std::mt19937 Rng(5);
  WAVEFORMATEX Cd{};
  PcmMakeFormat(&Cd, 16, 2, 44100);
  const auto Pcm = Pattern16(22050, 2);
  for (WORD Tag :
       {WORD(WAVE_FORMAT_ADPCM), WORD(WAVE_FORMAT_IMA_ADPCM), WORD(WAVE_FORMAT_MPEGLAYER3), WORD(WAVE_FORMAT_MPEG)}) {
    std::vector<uint8_t> Format(64);
    reinterpret_cast<WAVEFORMATEX*>(Format.data())->wFormatTag = Tag;
    ASSERT_EQ(acmFormatSuggest(nullptr, &Cd, reinterpret_cast<WAVEFORMATEX*>(Format.data()), 64,
                               ACM_FORMATSUGGESTF_WFORMATTAG),
              MMSYSERR_NOERROR);
    Format.resize(18 + reinterpret_cast<WAVEFORMATEX*>(Format.data())->cbSize);
    // Encode once through the ACM itself.
    TByteSource Plain(&Cd, Pcm);
    TMMACMConverter Encoder(nullptr);
    Encoder.SetInput(&Plain);
    Encoder.SetPWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(Format.data()));
    OpenAndStart({&Plain, &Encoder});
    const std::vector<uint8_t> Coded = PullAll(Encoder, 4096).Data;
    Encoder.Closed();
    ASSERT_GT(Coded.size(), 1000u) << Tag;
    for (int Round = 0; Round < 25; ++Round) {
      auto Damaged = Coded;
      if (Round % 3 == 0) Damaged = RandomBytes(Rng, Coded.size());
      for (int K = 0; K < 50; ++K) Damaged[Rng() % Damaged.size()] = uint8_t(Rng());
      Damaged.resize(Rng() % Damaged.size());
      TByteSource Source(Format, Damaged, 1 + int32_t(Rng() % 6000));
      // Another rate than the source's: the ACM's decoder, then its resampler.
      TMMPCMConverter Conv(nullptr);
      Conv.SetInput(&Source);
      Conv.SetBitLength(b16Bit);
      Conv.SetMode(mStereo);
      Conv.SetSampleRate(22050);
      Conv.SetRequired({rpSampleRate});
      Conv.SetAutoConvert(false);
      const int64_t Total = Drive(Source, Conv, Rng);
      ASSERT_LE(Total, int64_t(Pcm.size()) * 4 + 1000000) << Tag;
    }
  }
}

}  // namespace
