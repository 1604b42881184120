// The binary file behind a trigger: raw PCM against sox, raw MP3 (through the codec
// library) behind its empty tag and MP3 wave files read by ffprobe and mpg123, writes
// that fail and encoders that fail (a test library of the encoder group), and the
// blob's stored bytes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <cstring>

#include "../../TestFiles.h"
#include "comps/dsp/DspPeerSupport.h"
#include "core/MMUtils.h"
#include "devices/BinBlob.h"
#include "devices/BinFile.h"
#include "devices/MMTrigg.h"
#include "devices/MMVolume.h"
#include "mpeg/dll/QuilletDLL.h"
#include "platform/win/kernel_support.h"
#include "wave/MMWave.h"

using namespace dsp_peer;

namespace {

class BinaryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("mm-binfile-" + std::to_string(getpid()));
    fs::create_directories(FDir);
    FSavedName = MP3DLLName;
    UseEncoder(FSavedName);
    FSrc = (FDir / "in.wav").string();
    ASSERT_TRUE(Shell("sox -D -V1 -r 44100 -c 2 -n -b 16 " + FSrc + " synth 2 sine 440 sine 660 vol 0.5"));
  }
  void TearDown() override {
    unsetenv("MP3TEST_FAIL");
    UseEncoder(FSavedName);
    fs::remove_all(FDir);
  }
  static void UseEncoder(const std::string& Name) {
    UnloadMP3DLL();
    MP3DLLName = Name;
  }

  // Source -> [volume] -> trigger -> binary file; true when the trigger ran to its end.
  struct TRun {
    bool Stopped = false;
    int Closes = 0;
    std::string Error;
    void Stop(TObject*) { Stopped = true; }
    void Close(TObject*) { ++Closes; }
  };
  TRun Run(TMMBinaryFile& File, TMMVolume* Volume = nullptr) {
    TRun R;
    TVirtualClock Clock;
    TMMWaveFile Source(nullptr);
    Source.SetFileName(FSrc);
    TMMTrigger Trigger(nullptr);
    if (Volume) {
      Source.SetOutput(Volume);
      Volume->SetOutput(&Trigger);
    } else {
      Source.SetOutput(&Trigger);
    }
    Trigger.SetOutput(&File);
    Trigger.OnStop = TNotifyEvent(&R, &TRun::Stop);
    File.OnClose = TNotifyEvent(&R, &TRun::Close);
    try {
      Trigger.Start();
      for (int I = 0; I < 100000 && !R.Stopped; ++I) DelayMs(10, true);
    } catch (Exception& E) {
      R.Error = E.Message();
    }
    Trigger.Close();
    File.SetInput(nullptr);
    return R;
  }

  TWatchdog FWatchdog{300};
  fs::path FDir;
  std::string FSrc;
  std::string FSavedName;
};

TEST_F(BinaryFile, RawPcmAndTheVolumeAgainstSox) {
  const std::string Raw = (FDir / "out.raw").string();
  {
    TMMBinaryFile File(nullptr);
    File.SetFileName(Raw);
    ASSERT_TRUE(Run(File).Stopped);
  }
  ASSERT_TRUE(Shell("sox -D " + FSrc + " -t raw " + (FDir / "sox.raw").string()));
  EXPECT_TRUE(ReadWholeFile(Raw) == ReadWholeFile(FDir / "sox.raw"));

  // Volume 8192, pan 0 against sox -v 0.5, within 1 LSB.
  const std::string Half = (FDir / "half.raw").string();
  {
    TMMBinaryFile File(nullptr);
    File.SetFileName(Half);
    TMMVolume Volume(nullptr);
    Volume.SetVolume(8192);
    ASSERT_TRUE(Run(File, &Volume).Stopped);
  }
  ASSERT_TRUE(Shell("sox -D -v 0.5 " + FSrc + " -t raw " + (FDir / "sox-half.raw").string()));
  const std::string A = ReadWholeFile(Half), B = ReadWholeFile(FDir / "sox-half.raw");
  ASSERT_EQ(A.size(), B.size());
  const auto* X = reinterpret_cast<const int16_t*>(A.data());
  const auto* Y = reinterpret_cast<const int16_t*>(B.data());
  for (size_t I = 0; I < A.size() / 2; ++I) ASSERT_LE(std::abs(X[I] - Y[I]), 1) << I;
}

TEST_F(BinaryFile, RawMp3BehindAnEmptyTag) {
  for (auto [Size, FirstFrame] : {std::pair{tsSmall, 1226}, std::pair{tsLarge, 5322}}) {
    const std::string Mp3 = (FDir / ("out" + std::to_string(FirstFrame) + ".mp3")).string();
    {
      TMMBinaryFile File(nullptr);
      File.SetFileName(Mp3);
      File.SetEncodeMP3(true);
      File.SetID3TagSize(Size);
      ASSERT_TRUE(Run(File).Stopped);
    }
    const std::string Bytes = ReadWholeFile(Mp3);
    ASSERT_GT(Bytes.size(), size_t(FirstFrame) + 4);
    const std::string Tag =
        Size == tsSmall ? std::string("ID3\x03\0\0\0\0\x09\x40", 10) : std::string("ID3\x03\0\0\0\0\x29\x40", 10);
    EXPECT_EQ(Bytes.substr(0, 10), Tag);
    EXPECT_EQ(uint8_t(Bytes[size_t(FirstFrame)]), 0xFF);
    EXPECT_EQ(uint8_t(Bytes[size_t(FirstFrame) + 1]) & 0xE0, 0xE0);
    EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,bit_rate -of csv=p=0 " + Mp3), "mp3,128000\n");
    // mpg123 decodes the input's length: the sound ends within the encoder's delay and
    // a frame of the input's end (what follows is silence the codec's flush adds).
    ASSERT_TRUE(Shell("mpg123 -q -s " + Mp3 + " > " + (FDir / "dec.raw").string()));
    const std::string Decoded = ReadWholeFile(FDir / "dec.raw");
    const auto* S = reinterpret_cast<const int16_t*>(Decoded.data());
    int64_t Last = int64_t(Decoded.size() / 2) - 1;
    while (Last >= 0 && std::abs(S[Last]) < 200) --Last;
    const int64_t SoundEnd = Last / 2 + 1;
    EXPECT_GE(SoundEnd, 88200 - 1152);
    EXPECT_LE(SoundEnd, 88200 + 2 * 1152);
  }
}

TEST_F(BinaryFile, Mp3WaveFilesCarryTheLayer3Format) {
  struct Case {
    uint32_t Rate, BitRate, Bytes, Block;
  } Cases[] = {{44100, 128000, 16000, 418}, {22050, 64000, 8000, 209}};
  for (const Case& C : Cases) {
    const std::string Wav = (FDir / ("mp3-" + std::to_string(C.Rate) + ".wav")).string();
    {
      TMMBinaryFile File(nullptr);
      File.SetFileName(Wav);
      File.SetFileType(ftWAV);
      File.SetEncodeMP3(true);
      File.EncoderFormat() = {C.Rate, 2, C.BitRate};
      ASSERT_TRUE(Run(File).Stopped);
    }
    const std::string Bytes = ReadWholeFile(Wav);
    const size_t Fmt = Bytes.find("fmt ");
    ASSERT_NE(Fmt, std::string::npos);
    auto U16 = [&](size_t At) { return uint16_t(uint8_t(Bytes[At]) | uint8_t(Bytes[At + 1]) << 8); };
    auto U32 = [&](size_t At) { return uint32_t(U16(At)) | uint32_t(U16(At + 2)) << 16; };
    const size_t F = Fmt + 8;
    EXPECT_EQ(U32(Fmt + 4), 30u) << C.Rate;
    EXPECT_EQ(U16(F), 85) << C.Rate;
    EXPECT_EQ(U32(F + 8), C.Bytes) << C.Rate;
    EXPECT_EQ(U16(F + 18 + 6), C.Block) << C.Rate;
    EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 " + Wav),
              "mp3," + std::to_string(C.Rate) + "\n");
  }
}

// Music-like input (a chord over noise, tremolo) encoded at lower rates runs through the
// encoder's resampler, which now and then takes nothing and gives nothing for a call: the
// file holds the whole take all the same, and its sound.
TEST_F(BinaryFile, Mp3AtLowerRatesHoldsTheWholeTake) {
  FSrc = (FDir / "music.wav").string();
  ASSERT_TRUE(Shell("sox -D -V1 -n -r 44100 -c 2 -b 16 " + FSrc +
                    " synth 20 sine 220 sine 277 synth 20 sine mix 330 sine mix 440 synth 20 pinknoise mix"
                    " tremolo 3 60 vol 0.4"));
  for (const mp3_EncoderFormat& F :
       {mp3_EncoderFormat{22050, 2, 40000}, mp3_EncoderFormat{11025, 2, 32000}, mp3_EncoderFormat{22050, 1, 32000}}) {
    const std::string Name = std::to_string(F.SampleRate) + "-" + std::to_string(F.Channels);
    const std::string Mp3 = (FDir / (Name + ".mp3")).string();
    {
      TMMBinaryFile File(nullptr);
      File.SetFileName(Mp3);
      File.SetEncodeMP3(true);
      File.EncoderFormat() = F;
      const TRun R = Run(File);
      ASSERT_TRUE(R.Stopped) << Name;
      EXPECT_EQ(R.Closes, 1) << Name;
    }
    const std::string Wav = (FDir / (Name + ".wav")).string();
    ASSERT_TRUE(Shell("mpg123 -q -w " + Wav + " " + Mp3)) << Name;
    // 20 s, give or take the codec's delay and its last frame.
    const double Seconds = std::atof(Output("soxi -D " + Wav).c_str());
    EXPECT_GT(Seconds, 19.9) << Name;
    EXPECT_LT(Seconds, 20.2) << Name;
    // The sound to its end: the last seconds as loud as the source's in as many channels.
    const auto Rms = [&](const std::string& File, const std::string& Remix) {
      return std::atof(
          Output("sox " + File + " -n trim 18.5 1 " + Remix + " stat 2>&1 | awk '/RMS +amplitude/ {print $3}'")
              .c_str());
    };
    const double Source = Rms(FSrc, F.Channels == 1 ? "remix 1,2" : "");
    EXPECT_NEAR(Rms(Wav, ""), Source, 0.2 * Source) << Name;
  }
}

TEST_F(BinaryFile, FailedWritesAndEncodersCloseTheFileWithoutHanging) {
  // A file that may grow only a little: the first block is cut short, the later calls
  // give nothing to write. The write fails, the component closes.
  signal(SIGXFSZ, SIG_IGN);
  struct Case {
    const char* Fail;
    rlim_t Limit;
  } Cases[] = {{"short", 1226 + 4000}, {"error", RLIM_INFINITY}, {"stall", RLIM_INFINITY}};
  for (const Case& C : Cases) {
    setenv("MP3TEST_FAIL", C.Fail, 1);
    UseEncoder("mp3failenc.dll");
    TMMBinaryFile File(nullptr);
    File.SetFileName((FDir / (std::string(C.Fail) + ".mp3")).string());
    File.SetEncodeMP3(true);
    rlimit Old{};
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit New = Old;
    New.rlim_cur = std::min(C.Limit, Old.rlim_max);
    setrlimit(RLIMIT_FSIZE, &New);
    const TRun R = Run(File);
    setrlimit(RLIMIT_FSIZE, &Old);
    EXPECT_EQ(R.Closes, 1) << C.Fail;
    EXPECT_FALSE(File.FileOpen()) << C.Fail;
  }
  signal(SIGXFSZ, SIG_DFL);
}

TEST_F(BinaryFile, WithoutAnEncoderTheOldFileStays) {
  const fs::path Old = FDir / "keep.mp3";
  std::ofstream(Old) << "old contents";
  for (const char* Case : {"nosuchenc.dll", "open"}) {
    if (std::string(Case) == "open") {
      setenv("MP3TEST_FAIL", "open", 1);
      UseEncoder("mp3failenc.dll");
    } else {
      UseEncoder(Case);
    }
    TMMBinaryFile File(nullptr);
    File.SetFileName(Old.string());
    File.SetEncodeMP3(true);
    const TRun R = Run(File);
    EXPECT_EQ(R.Error, "Unable to create \"" + Old.string() + "\"") << Case;
    EXPECT_EQ(ReadWholeFile(Old), "old contents") << Case;
  }
  // The name cannot change while the file is open.
  TMMBinaryFile File(nullptr);
  TMMWaveFile Source(nullptr);
  Source.SetFileName(FSrc);
  File.SetFileName((FDir / "x.raw").string());
  Source.SetOutput(&File);
  File.Opened();
  EXPECT_THROW(File.SetFileName("other.raw"), Exception);
  EXPECT_EQ(File.FileName(), (FDir / "x.raw").string());
  File.Closed();
}

TEST_F(BinaryFile, ABlobsBytesTravelWithItsForm) {
  const fs::path Data = FDir / "blob.bin";
  std::ofstream(Data, std::ios::binary) << std::string("\x01\x02\x00\x03 bytes", 10);
  TMMBinaryBlob Blob(nullptr);
  Blob.SetFileName(Data.string());
  EXPECT_EQ(Blob.FileName(), "");
  EXPECT_EQ(Blob.Data()->Size(), 10);
  EXPECT_THROW(Blob.SetFileName((FDir / "missing.bin").string()), Exception);
  EXPECT_EQ(Blob.Data()->Size(), 10);

  TMemoryStream Stream;
  Stream.WriteComponent(&Blob);
  TMMBinaryBlob Copy(nullptr);
  Stream.SetPosition(0);
  Stream.ReadComponent(&Copy);
  ASSERT_EQ(Copy.Data()->Size(), 10);
  EXPECT_EQ(std::memcmp(Copy.Data()->Memory(), Blob.Data()->Memory(), 10), 0);

  TMMBinaryBlob Empty(nullptr);
  TMemoryStream None;
  None.WriteComponent(&Empty);
  const std::string Bytes(static_cast<const char*>(None.Memory()), size_t(None.Size()));
  EXPECT_EQ(Bytes.find("Data"), std::string::npos);
}

}  // namespace
