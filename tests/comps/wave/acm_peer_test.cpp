// Conversion through the ACM against sox, ffmpeg and mpg123: IMA ADPCM files play
// exactly as ffmpeg decodes them, chains encode to MS ADPCM, IMA ADPCM, MP3 and MP2
// files the peers read (the ADPCM ones as close to the source as sox's own encoder),
// and PCM converters change rate, depth and channels as sox does, in one or two stages.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

#include "AudioFileTestSupport.h"
#include "wave/MMACMCvt.h"
#include "wave/MMACMDlg.h"
#include "wave/MMWave.h"

using namespace audiotest;

namespace {

class AcmPeer : public testing::Test {
 protected:
  TTempDir Dir;

  std::string Sox(const std::string& Name, const std::string& Synth, int Rate = 44100, int Channels = 2) {
    const std::string Path = Dir(Name);
    EXPECT_TRUE(Shell("sox -R -D -n -r " + std::to_string(Rate) + " -c " + std::to_string(Channels) + " -b 16 " + Path +
                      " synth " + Synth));
    return Path;
  }
  std::vector<uint8_t> Raw(const std::string& Command) {
    const std::string Out = Dir("out.raw");
    EXPECT_TRUE(Shell(Command + " > " + Out)) << Command;
    return ReadFileBytes(Out);
  }
  std::vector<int16_t> SoxDecode(const std::string& Path) {
    return Samples16(Raw("sox -D " + Path + " -t raw -e signed -b 16 -"));
  }
  std::map<std::string, std::string> Probe(const std::string& Path) {
    std::map<std::string, std::string> M;
    const std::string Text = Output(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
        "-of default=noprint_wrappers=1 " +
        Path);
    size_t At = 0;
    while (At < Text.size()) {
      const size_t End = Text.find('\n', At);
      const std::string Line = Text.substr(At, End == std::string::npos ? std::string::npos : End - At);
      const size_t Eq = Line.find('=');
      if (Eq != std::string::npos) M[Line.substr(0, Eq)] = Line.substr(Eq + 1);
      At = End == std::string::npos ? Text.size() : End + 1;
    }
    return M;
  }

  // Encodes a wave file through an ACM converter into a wave file sink, run by a trigger;
  // the format is the one the format chooser suggests for the tag at the source's rate
  // and channels.
  void Encode(const std::string& Src, WORD Tag, const std::string& Target, TMMConvertQuality Quality = cqHigh) {
    TMMWaveFile Source(nullptr);
    Source.SetFileName(Src);
    ASSERT_NE(Source.PWaveFormat(), nullptr);
    TMMACM Acm(nullptr);
    WAVEFORMATEX Template = *Source.PWaveFormat();
    Template.wFormatTag = Tag;
    Acm.SetFormat(&Template);
    ASSERT_TRUE(Acm.SuggestFormat(Source.PWaveFormat(), ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                                            ACM_FORMATSUGGESTF_NSAMPLESPERSEC));
    ASSERT_EQ(Acm.Format()->wFormatTag, Tag);
    TMMACMConverter Conv(nullptr);
    Conv.SetQuality(Quality);
    Conv.SetInput(&Source);
    Conv.SetPWaveFormat(Acm.Format());
    ASSERT_TRUE(Conv.CanConvert());
    TMMWaveFile Sink(nullptr);
    Sink.SetInput(&Conv);
    Sink.Wave()->SetFileMustExist(false);
    Sink.Wave()->SetFileName(Target);
    RunTrigger(Sink);
  }
};

// IMA ADPCM files reach the ACM through the PCM converter of the generic audio file and
// play as ffmpeg decodes them, every sample of the files' blocks.
TEST_F(AcmPeer, ImaAdpcmFilesPlayExactly) {
  const std::string Src = Sox("src.wav", "0.7 sine 300 sine 3000 pinknoise gain -5");
  for (const std::string& Make :
       {"sox -D " + Src + " -e ima-adpcm ", "ffmpeg -v error -y -i " + Src + " -c:a adpcm_ima_wav "}) {
    const std::string Ima = Dir("ima.wav");
    ASSERT_TRUE(Shell(Make + Ima));
    TPlainAudioFile File;
    File.OpenFile(Ima);
    ASSERT_EQ(File.PWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
    const auto Data = WithoutTail(Play(File));
    const auto Ref = Raw("ffmpeg -v error -i " + Ima + " -f s16le -");
    EXPECT_EQ(Data.size(), Ref.size()) << Make;
    EXPECT_TRUE(Data == Ref) << Make;
  }
}

// An MP3 inside a wave file plays through the generic audio file at its own rate and
// channels: the PCM converter's conversion decodes it with the codec library (no ACM
// stage, although the ACM has an MP3 decoder), within 2 LSB of mpg123 and as long. A
// layer-2 stream inside a wave file needs the layer-2 library, which is not there: the
// file is refused with the converter's error. Garbage in place of the MP3 data ends the
// conversion call with -1 after a hundred searches.
TEST_F(AcmPeer, MpegInWaveDecodesThroughTheCodecLibrary) {
  const std::string Src = Sox("src.wav", "1.5 sine 50-15000 pinknoise gain -9");
  const std::string Mp3 = Dir("mp3.wav");
  ASSERT_TRUE(Shell("ffmpeg -v error -y -i " + Src + " -c:a libmp3lame -b:a 128k -f wav " + Mp3));
  ASSERT_TRUE(Shell("ffmpeg -v error -y -i " + Mp3 + " -c:a copy -f mp3 " + Dir("plain.mp3")));
  // ffmpeg declares a block alignment of 1152, which MPEG frames do not keep: the file's
  // last frames are read all the same.
  ASSERT_EQ(ReadFileBytes(Mp3)[32] | ReadFileBytes(Mp3)[33] << 8, 1152);
  const auto Ref = Samples16(Raw("mpg123 -q --no-gapless -s " + Dir("plain.mp3")));
  TPlainAudioFile File;
  File.OpenFile(Mp3);
  ASSERT_NE(File.PWaveFormat(), nullptr);
  EXPECT_EQ(File.PWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(File.PWaveFormat()->nSamplesPerSec, 44100u);
  EXPECT_EQ(File.PWaveFormat()->nChannels, 2);
  EXPECT_EQ(File.PWaveFormat()->wBitsPerSample, 16);
  const auto Data = Samples16(WithoutTail(Play(File)));
  ASSERT_NE(File.PCMConverter(), nullptr);
  EXPECT_EQ(Data.size(), Ref.size());
  int Worst = 0;
  for (size_t I = 0; I < std::min(Data.size(), Ref.size()); ++I) Worst = std::max(Worst, std::abs(Data[I] - Ref[I]));
  EXPECT_LE(Worst, 2);
  EXPECT_GE(Snr(Ref, Data), 90);

  // The conversion the converter runs: the codec library's, with the ACM never asked.
  WAVEFORMATEX* Format = nullptr;
  {
    TMMWaveFile Wave(nullptr);
    Wave.SetFileName(Mp3);
    ASSERT_EQ(Wave.PWaveFormat()->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    Format = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX) + Wave.PWaveFormat()->cbSize));
    std::memcpy(Format, Wave.PWaveFormat(), sizeof(WAVEFORMATEX) + Wave.PWaveFormat()->cbSize);
  }
  const WAVEFORMATEX Cd = Pcm(16, 2, 44100);
  TACMConvertState* State = ACMBeginConvert(Format, &Cd, nullptr, 8192, true);
  ASSERT_NE(State, nullptr);
  EXPECT_TRUE(State->Layer3);
  EXPECT_TRUE(State->Stages.empty());
  std::memset(State->SourceBuffer, 0x55, size_t(State->BlockSize));
  int32_t Result = 0;
  for (int Call = 0; Call < 4 && Result >= 0; ++Call) Result = ACMDoConvert(State, State->BlockSize);
  EXPECT_EQ(Result, -1) << "garbage only searches";
  EXPECT_TRUE(ACMResetConvert(State));
  ACMEndConvert(State);
  EXPECT_EQ(State, nullptr);
  std::free(Format);

  const std::string Mp2 = Dir("mp2.wav");
  ASSERT_TRUE(Shell("ffmpeg -v error -y -i " + Src + " -c:a mp2 -b:a 192k -f wav " + Mp2));
  TPlainAudioFile Layer2;
  try {
    Layer2.OpenFile(Mp2);
    Play(Layer2);
    ADD_FAILURE() << "a layer-2 stream played without its library";
  } catch (const Exception& E) {
    EXPECT_EQ(std::string(E.what()), "Unable to convert to destination format");
  }
}

// Encoded by the ACM, the ADPCM files are what the peers expect, and at least as close
// to the source as sox's own encoder makes them (within 1 dB).
TEST_F(AcmPeer, AdpcmEncodingMatchesSox) {
  const struct {
    const char* Name;
    const char* Synth;
  } Signals[] = {{"tones", "1.2 sine 440 sine 1760 gain -3"}, {"noise", "1.2 pinknoise gain -3"}};
  const struct {
    WORD Tag;
    const char* Encoding;
    const char* Codec;
    int Block;
  } Codecs[] = {{WAVE_FORMAT_ADPCM, "ms-adpcm", "adpcm_ms", 2036},
                {WAVE_FORMAT_IMA_ADPCM, "ima-adpcm", "adpcm_ima_wav", 2041}};
  for (const auto& S : Signals) {
    const std::string Src = Sox(std::string(S.Name) + ".wav", S.Synth);
    const auto Source = SoxDecode(Src);
    for (const auto& C : Codecs) {
      const std::string What = std::string(S.Name) + " as " + C.Encoding;
      const std::string Ours = Dir("ours.wav"), Theirs = Dir("theirs.wav");
      Encode(Src, C.Tag, Ours);
      ASSERT_TRUE(Shell("sox -D " + Src + " -e " + C.Encoding + " " + Theirs)) << What;
      auto P = Probe(Ours);
      EXPECT_EQ(P["codec_name"], C.Codec) << What;
      EXPECT_EQ(P["sample_rate"], "44100") << What;
      EXPECT_EQ(P["channels"], "2") << What;
      EXPECT_NEAR(std::atof(Output("soxi -s " + Ours).c_str()), 52920, C.Block) << What;
      const auto Decoded = SoxDecode(Ours);
      EXPECT_NEAR(double(Decoded.size()) / 2, 52920, C.Block) << What;
      // ffmpeg decodes it too, every block (its arithmetic differs from sox's a little).
      EXPECT_EQ(Raw("ffmpeg -v error -i " + Ours + " -f s16le -").size(), Decoded.size() * 2) << What;
      const double Mine = Snr(Source, Decoded), Sox = Snr(Source, SoxDecode(Theirs));
      std::cout << What << ": " << Mine << " dB, sox " << Sox << " dB\n";
      EXPECT_GE(Mine, Sox - 1) << What;
    }
  }
}

TEST_F(AcmPeer, MpegEncodingMakesStreamsThePeersRead) {
  const std::string Src = Sox("src.wav", "1.0 sine 440 sine 2500 gain -6");
  const struct {
    WORD Tag;
    const char* Codec;
    const char* BitRate;
  } Cases[] = {{WAVE_FORMAT_MPEGLAYER3, "mp3", "128000"}, {WAVE_FORMAT_MPEG, "mp2", "192000"}};
  for (const auto& C : Cases) {
    const std::string Out = Dir(std::string("out_") + C.Codec + ".wav");
    Encode(Src, C.Tag, Out);
    auto P = Probe(Out);
    EXPECT_EQ(P["codec_name"], C.Codec);
    EXPECT_EQ(P["bit_rate"], C.BitRate);
    EXPECT_EQ(P["sample_rate"], "44100");
    const auto Decoded = Raw("mpg123 -q -s " + Out);
    // The input's length, give or take a frame and the encoder's delay.
    EXPECT_NEAR(double(Decoded.size()) / 4, 44100, 1152 + 1200) << C.Codec;
  }
}

// A required rate: as many samples as sox gives; a 1 kHz sine keeps its purity in both
// qualities; what lies above the new rate's band is stated.
TEST_F(AcmPeer, PcmConversionOfRates) {
  const std::string Sine = Sox("sine.wav", "2 sine 1000 gain -6");
  const std::string Sweep = Sox("sweep.wav", "2 sine 12000-21000 gain -6");
  for (int32_t Rate : {22050, 48000})
    for (TMMConvertQuality Q : {cqLow, cqHigh}) {
      const std::string What = std::to_string(Rate) + (Q == cqLow ? " low" : " high");
      TMMWaveFile Source(nullptr);
      Source.SetFileName(Sine);
      TMMPCMConverter Conv(nullptr);
      Conv.SetQuality(Q);
      Conv.SetInput(&Source);
      Conv.SetSampleRate(Rate);
      Conv.SetRequired({rpSampleRate});
      Conv.SetAutoConvert(false);
      ASSERT_EQ(Conv.PWaveFormat()->nSamplesPerSec, uint32_t(Rate)) << What;
      ASSERT_EQ(Conv.PWaveFormat()->nChannels, 2) << What;
      ASSERT_EQ(Conv.PWaveFormat()->wBitsPerSample, 16) << What;
      OpenAndStart({&Source, &Conv});
      const std::vector<uint8_t> All = PullAll(Conv, 8192).Data;
      Conv.Closed();
      Source.Closed();
      ASSERT_TRUE(Shell("sox -D " + Sine + " -r " + std::to_string(Rate) + " " + Dir("soxr.wav")));
      EXPECT_NEAR(double(All.size()) / 4, std::atof(Output("soxi -s " + Dir("soxr.wav")).c_str()), 1) << What;
      const double Snr = SineSnr(Samples16(All), 2, 0, 1000, Rate, size_t(Rate / 10));
      std::cout << "1 kHz sine to " << What << ": " << Snr << " dB\n";
      EXPECT_GE(Snr, 85) << What;

      if (Rate != 22050) continue;
      TMMWaveFile SweepSource(nullptr);
      SweepSource.SetFileName(Sweep);
      TMMPCMConverter Down(nullptr);
      Down.SetQuality(Q);
      Down.SetInput(&SweepSource);
      Down.SetSampleRate(Rate);
      Down.SetRequired({rpSampleRate});
      Down.SetAutoConvert(false);
      OpenAndStart({&SweepSource, &Down});
      const std::vector<uint8_t> Residue = PullAll(Down, 8192).Data;
      // Power per sample, away from the edges where the sweep starts and stops.
      auto Power = [](const std::vector<int16_t>& X, size_t Skip) {
        double P = 0;
        for (size_t I = Skip; I + Skip < X.size(); ++I) P += double(X[I]) * X[I];
        return P / double(std::max<size_t>(X.size() - 2 * std::min(Skip, X.size() / 2), 1));
      };
      const double In = Power(SoxDecode(Sweep), 44100 / 5), Left = Power(Samples16(Residue), 22050 / 5);
      std::cout << "12-21 kHz sweep to " << What << ": residue " << 10 * std::log10(std::max(Left, 1e-9) / In)
                << " dB\n";
    }
}

// 16 to 8 bits at half the rate, and MP3 at 44100 Hz to 22050 Hz: two ACM stages each
// (the rate is changed at an unchanged depth; the decoder gives its own rate).
TEST_F(AcmPeer, TwoStageConversions) {
  const std::string Src = Sox("src.wav", "1.0 sine 440 sine 1500 gain -6");
  const std::string Mp3 = Dir("mp3.wav");
  ASSERT_TRUE(Shell("ffmpeg -v error -i " + Src + " -c:a libmp3lame -b:a 128k " + Mp3));
  const struct {
    std::string Path;
    TMMRequiredParams Required;
    TMMBits Bits;
    TMMMode Mode;
  } Cases[] = {{Src, {rpBits, rpChannels, rpSampleRate}, b8Bit, mMono}, {Mp3, {rpSampleRate}, b16Bit, mStereo}};
  for (const auto& C : Cases) {
    TMMWaveFile Source(nullptr);
    Source.SetFileName(C.Path);
    TMMPCMConverter Conv(nullptr);
    Conv.SetQuality(cqHigh);
    Conv.SetInput(&Source);
    Conv.SetBitLength(C.Bits);
    Conv.SetMode(C.Mode);
    Conv.SetSampleRate(22050);
    Conv.SetRequired(C.Required);
    Conv.SetAutoConvert(false);
    ASSERT_TRUE(Conv.CanConvert()) << C.Path;
    OpenAndStart({&Source, &Conv});
    ASSERT_NE(Conv.Conversion(), nullptr);
    EXPECT_EQ(Conv.Conversion()->Stages.size(), 2u) << C.Path;
    const std::vector<uint8_t> All = PullAll(Conv, 8192).Data;
    Conv.Closed();
    Source.Closed();
    if (C.Path != Mp3) {
      EXPECT_NEAR(double(All.size()), 22050, 1);
      continue;
    }
    ASSERT_TRUE(Shell("mpg123 -q -s " + Mp3 + " > " + Dir("mpg.raw") +
                      " && sox -D -t raw -r 44100 -e signed -b 16 -c 2 " + Dir("mpg.raw") + " -r 22050 -t raw " +
                      Dir("ref.raw")));
    const double Match = Snr(Samples16(ReadFileBytes(Dir("ref.raw"))), Samples16(All), 2000);
    std::cout << "MP3 to 22050 Hz against mpg123 and sox: " << Match << " dB\n";
    EXPECT_GE(Match, 80);
  }
}

}  // namespace
