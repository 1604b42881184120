// The generic audio file against sox: the information of sox-made files, and the PCM it
// delivers with the envelope off and on, panned, at its end and when it loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "AudioFileTestSupport.h"
#include "core/MMWavFmt.h"
#include "wave/MMWave.h"
#include "wave/VIRurer.h"

using namespace audiotest;

namespace {

class AudioFilePeer : public testing::Test {
 protected:
  TTempDir Dir;
  // A 1-second two-tone file of that shape, made by sox.
  std::string MakeSox(const std::string& Name, int Bits, int Channels, int Rate, double Seconds = 1.0) {
    const std::string Path = Dir(Name);
    EXPECT_TRUE(Shell("sox -D -n -r " + std::to_string(Rate) + " -b " + std::to_string(Bits) + " -c " +
                      std::to_string(Channels) + " " + Path + " synth " + std::to_string(Seconds) +
                      " sine 440 sine 1234 gain -3"))
        << Path;
    return Path;
  }
  static std::vector<uint8_t> SoxRaw(const std::string& Path) {
    const std::string Raw = Path + ".raw";
    EXPECT_TRUE(Shell("sox -D " + Path + " -t raw " + Raw));
    return ReadFileBytes(Raw);
  }
};

TEST_F(AudioFilePeer, InformationOfSoxFiles) {
  struct Case {
    int Bits, Channels, Rate;
    double Seconds;
  } Cases[] = {{8, 1, 8000, 1.0},    {8, 2, 11025, 0.7}, {16, 1, 22050, 2.345}, {16, 2, 44100, 1.5},
               {16, 2, 48000, 0.25}, {8, 1, 96000, 1.1}, {16, 1, 96000, 0.333}};
  for (const Case& C : Cases) {
    const std::string Name =
        "info_" + std::to_string(C.Bits) + "_" + std::to_string(C.Channels) + "_" + std::to_string(C.Rate) + ".wav";
    const std::string Path = MakeSox(Name, C.Bits, C.Channels, C.Rate, C.Seconds);
    TVIRurerFileInfo Info;
    ASSERT_TRUE(AudioFileGetInfo(Path, Info, true)) << Name;
    EXPECT_EQ(Info.FileType, ftWave) << Name;
    EXPECT_EQ(Info.Tag.Title, Name);
    const double Soxi = std::atof(Output("soxi -D " + Path).c_str()) * 1000.0;
    EXPECT_NEAR(Info.Length, Soxi, 1.0) << Name;
  }
}

// With the envelope off the data is the file's, byte for byte; with it on, everything
// but the first and the last millisecond; after the data one 4-byte block of silence.
TEST_F(AudioFilePeer, DeliversTheFilesPcm) {
  struct Case {
    int Bits, Channels, Rate;
  } Cases[] = {{16, 2, 44100}, {8, 1, 22050}, {16, 1, 48000}};
  for (const Case& C : Cases) {
    const std::string Path = MakeSox("pcm.wav", C.Bits, C.Channels, C.Rate, 1.3);
    const auto Raw = SoxRaw(Path);
    for (bool Fades : {false, true}) {
      TTestAudioFile File;
      File.SetFadesEnabled(Fades);
      File.OpenFile(Path);
      const TReadResult R = Play(File);
      const std::string What = Path + (Fades ? " with fades" : " without fades");
      ASSERT_GE(R.Blocks.size(), 3u) << What;
      EXPECT_EQ(R.Blocks[R.Blocks.size() - 2], 4) << What;
      EXPECT_EQ(R.Blocks.back(), 0) << What;
      const std::vector<uint8_t> Tail(R.Data.end() - 4, R.Data.end());
      EXPECT_EQ(Tail, std::vector<uint8_t>(4, 0)) << What;
      const auto Data = WithoutTail(R);
      ASSERT_EQ(Data.size(), Raw.size()) << What;
      if (!Fades) {
        EXPECT_TRUE(Data == Raw) << What;
        continue;
      }
      const size_t Edge = size_t(File.MsToBytes(1));
      const size_t End = size_t(File.MsToBytes(File.PlayLength() - 1));
      EXPECT_TRUE(std::equal(Data.begin() + Edge, Data.begin() + End, Raw.begin() + Edge)) << What;
      EXPECT_FALSE(std::equal(Data.begin(), Data.begin() + Edge, Raw.begin())) << What << ": no fade-in";
    }
  }
}

TEST_F(AudioFilePeer, PanningSilencesOneSide) {
  const std::string Path = MakeSox("pan.wav", 16, 2, 44100, 0.5);
  const auto Raw = SoxRaw(Path);
  for (int32_t Pan : {32768, -32768}) {
    TTestAudioFile File;
    File.OpenFile(Path);
    File.SetPanning(Pan);
    const auto Data = WithoutTail(Play(File));
    ASSERT_EQ(Data.size(), Raw.size());
    const size_t Edge = size_t(File.MsToBytes(1)), End = size_t(File.MsToBytes(File.PlayLength() - 1));
    const int Silent = Pan > 0 ? 0 : 1;
    bool SilentSide = true, OtherSide = true;
    for (size_t I = 0; I + 4 <= Data.size(); I += 4) {
      for (int Ch = 0; Ch < 2; ++Ch) {
        const size_t At = I + 2 * size_t(Ch);
        const bool Zero = Data[At] == 0 && Data[At + 1] == 0;
        if (Ch == Silent) SilentSide &= Zero;
        if (Ch != Silent && I >= Edge && I < End) OtherSide &= Data[At] == Raw[At] && Data[At + 1] == Raw[At + 1];
      }
    }
    EXPECT_TRUE(SilentSide) << Pan;
    EXPECT_TRUE(OtherSide) << Pan;
  }
}

// A pull that asks for looping with a loop count of 2 restarts at the start twice.
TEST_F(AudioFilePeer, LoopCountTwoRestartsTwice) {
  const std::string Path = MakeSox("loop.wav", 16, 1, 8000, 0.3);
  const auto Raw = SoxRaw(Path);
  TTestAudioFile File;
  File.SetFadesEnabled(false);
  File.OpenFile(Path);
  File.OpenChain(1000);
  File.StartChain();
  std::vector<uint8_t> All, Buf(1000);
  TMMWaveHdr H{};
  H.LoopRequest = -1;
  H.LoopCount = 2;
  H.LoopsLeft = 2;
  int Loops = 0;
  for (int I = 0; I < 100; ++I) {
    H.lpData = reinterpret_cast<LPSTR>(Buf.data());
    H.dwBufferLength = DWORD(Buf.size());
    H.dwBytesRecorded = 0;
    H.Looped = 0;
    bool More = false;
    File.BufferLoad(&H, More);
    Loops += H.Looped != 0;
    All.insert(All.end(), Buf.begin(), Buf.begin() + H.dwBytesRecorded);
    if (!More) break;
  }
  File.CloseChain();
  EXPECT_EQ(Loops, 2);
  std::vector<uint8_t> Three = Raw;
  Three.insert(Three.end(), Raw.begin(), Raw.end());
  Three.insert(Three.end(), Raw.begin(), Raw.end());
  EXPECT_TRUE(All == Three) << All.size() << " bytes for " << Three.size();
}

// Positions count from where delivery started; a play length below the file's ends
// the data there.
TEST_F(AudioFilePeer, PositionAndPlayLength) {
  const std::string Path = MakeSox("pos.wav", 16, 2, 44100, 1.0);
  const auto Raw = SoxRaw(Path);
  TTestAudioFile File;
  File.SetFadesEnabled(false);
  File.OpenFile(Path);
  File.SetPlayLength(800);
  EXPECT_EQ(File.PlayLength(), 800);
  File.OpenChain(65536);
  File.StartChain();
  File.SetPosition(250);
  EXPECT_EQ(File.GetPosition(), 250);
  const auto Data = WithoutTail(ReadAll(File));
  EXPECT_EQ(File.GetPosition(), 800);
  File.CloseChain();
  const size_t From = size_t(File.MsToBytes(250)), To = size_t(File.MsToBytes(800));
  ASSERT_EQ(Data.size(), To - From);
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Raw.begin() + From));
}

// A quick fade-out while reading: the delivered data ends when the fade is done, well
// before the file's end, and falls towards silence; the tail that follows is the silence
// of the format (127 for 8 bits, as the deck's fade wrote it). A reset of the chain or a
// stop and start puts the title's own fade-out back, and it then plays to its end.
TEST_F(AudioFilePeer, AQuickFadeOutEndsEarlyAndAResetRestoresTheTitlesEnd) {
  for (int Bits : {8, 16}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    const std::string Path = MakeSox("fade" + std::to_string(Bits) + ".wav", Bits, 2, 8000, 2.0);
    const int32_t Frame = Bits / 8 * 2, Second = 8000 * Frame;
    TVIRurerFile File(nullptr);
    File.OpenFile(Path);
    File.OpenChain(Second / 10);
    File.StartChain();
    std::vector<uint8_t> Buf(size_t(Second / 10));
    bool More = false;
    ASSERT_EQ(File.ReadData(Buf.data(), Second / 10, More), Second / 10);
    File.FadeOutNow(200);
    TReadResult Faded = ReadAll(File, Second / 10);
    ASSERT_GE(Faded.Blocks.size(), 2u);
    const std::vector<uint8_t> Data = WithoutTail(Faded);
    EXPECT_NEAR(double(Data.size()), 0.2 * Second, 0.02 * Second) << "the data ends with the fade";
    const uint8_t Silence = Bits == 8 ? 127 : 0;
    EXPECT_EQ(std::vector<uint8_t>(Faded.Data.end() - 4, Faded.Data.end()), std::vector<uint8_t>(4, Silence));
    // The last frames are near silence, the first ones of the fade are not.
    auto Level = [&](size_t At) {
      return Bits == 8 ? std::abs(int(Data[At]) - 128) * 256 : std::abs(int(int16_t(Data[At] | Data[At + 1] << 8)));
    };
    int32_t Start = 0, End = 0;
    for (size_t I = 0; I < size_t(Second / 100); I += size_t(Frame)) {
      Start = std::max(Start, Level(I));
      End = std::max(End, Level(Data.size() - size_t(Frame) - I));
    }
    EXPECT_GT(Start, 8000);
    EXPECT_LT(End, Start / 8);
    // Reset: the title plays on to its own end.
    File.ResetChain();
    const std::vector<uint8_t> Rest = WithoutTail(ReadAll(File, Second / 10));
    EXPECT_NEAR(double(Rest.size()), 2.0 * Second - 0.3 * Second, 0.02 * Second);
    // A stop and start puts the title's fade back as well.
    File.SetPosition(0);
    File.FadeOutNow(100);
    File.StopChain();
    File.StartChain();
    File.SetPosition(0);
    EXPECT_NEAR(double(WithoutTail(ReadAll(File, Second / 10)).size()), 2.0 * Second, 0.02 * Second);
    File.StopChain();
    File.CloseChain();
  }
}

}  // namespace
