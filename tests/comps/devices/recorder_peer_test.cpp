// The recorder chain of the main window on a file input and virtual time: wave input ->
// volume -> connector -> ring buffer (write-behind) -> binary file, checked against sox;
// and a compressed chain whose displays get PCM through the connector's conversion.
#include <gtest/gtest.h>

#include "../../TestFiles.h"
#include "comps/dsp/DspPeerSupport.h"
#include "core/MMUtils.h"
#include "devices/BinFile.h"
#include "devices/MMConect.h"
#include "devices/MMRingBf.h"
#include "devices/MMTrigg.h"
#include "devices/MMVolume.h"
#include "devices/MMWavIn.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "wave/MMWave.h"

namespace {

struct TRecorderCase {
  const char* Name;
  TMMCBMode Mode;
  TMMFileType Type;
};

class Recorder : public soundtest::TSoundTest, public ::testing::WithParamInterface<TRecorderCase> {};

TEST_P(Recorder, RecordsTheInputExactly) {
  const TRecorderCase& C = GetParam();
  const std::string Src = FFolder / "src.wav";
  // The two channels carry different tones, so swapped or merged channels would show. Dither is
  // off because random noise would make the exact comparisons below impossible.
  ASSERT_TRUE(dsp_peer::Shell("sox -D -V1 -r 44100 -c 2 -n -b 16 " + Src + " synth 5 sine 440 sine 660 vol 0.5"));
  // The same samples without a header serve twice: as the expected bytes and, by their length, as
  // the recording limit.
  ASSERT_TRUE(dsp_peer::Shell("sox -D " + Src + " -t raw " + (FFolder / "src.raw")));
  const std::string Expected = ReadWholeFile(FFolder / "src.raw");
  soundtest::SetSetting("Output", "null");
  // The settings are written before the wave input is created, and the file then acts as the
  // recording device.
  soundtest::SetSetting("Inputs", "file:" + Src);
  const std::string Out = FFolder / (C.Type == ftRAW ? "rec.raw" : "rec.wav");
  {
    // The block destroys the whole chain before the output file is read back. The clock is
    // declared ahead of the components, so it outlives them.
    TWatchdog Watchdog;
    TVirtualClock Clock;
    TMMWaveIn In(nullptr);
    TMMVolume Volume(nullptr);
    TMMConnector Connector(nullptr);
    TMMRingBuffer Ring(nullptr);
    TMMBinaryFile File(nullptr);
    In.SetCallBackMode(C.Mode);
    In.SetNumBuffers(80);
    In.SetMode(mStereo);
    In.SetBitLength(b16Bit);
    In.SetSampleRate(44100);
    In.SetTimeFormat(tfByte);
    // 5 seconds of 44100 frames at 4 bytes are 882000 bytes. The input stops by itself exactly
    // there, so nothing recorded past the source's end can spoil the comparison.
    In.SetMaxRecordTime(int32_t(Expected.size()));
    In.SetOutput(&Volume);
    Volume.SetOutput(&Connector);
    Connector.SetOutput(&Ring);
    Ring.SetOutput(&File);
    // In write mode the ring buffer passes blocks on to the file from its own thread, so a slow
    // write does not hold up the input.
    Ring.SetQueueMode(qmWrite);
    File.SetFileType(C.Type);
    File.SetFileName(Out);
    int Overflows = 0;
    struct TCount {
      int* N;
      void Hit(TObject*) { ++*N; }
    } Count{&Overflows};
    Ring.OnOverlow = TNotifyEvent(&Count, &TCount::Hit);
    struct TStop {
      bool Done = false;
      void Stopped(TObject*) { Done = true; }
    } Stop;
    In.OnStop = TNotifyEvent(&Stop, &TStop::Stopped);
    In.Start();
    // The cap is 1000 seconds of virtual time, far above the 5 seconds recorded; reaching it means
    // that the stop never came.
    for (int I = 0; I < 100000 && !Stop.Done; ++I) DelayMs(10, true);
    ASSERT_TRUE(Stop.Done) << C.Name;
    In.Close();
    // An overflow means lost data, so this check names the cause when the byte comparison below
    // fails too.
    EXPECT_EQ(Overflows, 0) << C.Name;
  }
  if (C.Type == ftRAW) {
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files, nearly a megabyte
    // each.
    EXPECT_TRUE(ReadWholeFile(Out) == Expected) << C.Name;
    return;
  }
  EXPECT_EQ(dsp_peer::Output("soxi -r " + Out), "44100\n");
  EXPECT_EQ(dsp_peer::Output("soxi -c " + Out), "2\n");
  EXPECT_EQ(dsp_peer::Output("soxi -b " + Out), "16\n");
  // soxi counts samples per channel: 5 seconds at 44100 give 220500.
  EXPECT_EQ(dsp_peer::Output("soxi -s " + Out), "220500\n");
  // The wave file is turned back into plain samples, so only the audio is compared and not the
  // header.
  ASSERT_TRUE(dsp_peer::Shell("sox -D " + Out + " -t raw " + (FFolder / "rec.raw")));
  EXPECT_TRUE(ReadWholeFile(FFolder / "rec.raw") == Expected) << C.Name;
}

// The index serves as the test name because the case names hold commas and spaces, which are not
// allowed there.
INSTANTIATE_TEST_SUITE_P(Chains, Recorder,
                         ::testing::Values(TRecorderCase{"raw, thread", cmThread, ftRAW},
                                           TRecorderCase{"raw, window", cmWindow, ftRAW},
                                           TRecorderCase{"wave, thread", cmThread, ftWAV}),
                         [](const auto& Info) { return std::to_string(Info.index); });

// A level display that keeps the format and the blocks it gets.
class TLevel : public TComponent, public TMMLevelDisplay {
 public:
  TLevel() : TComponent(nullptr) {}
  TComponent* DisplayComponent() override { return this; }
  // The format is copied, so the display does not depend on how long the caller's structure lives.
  void SetPCMWaveFormat(const WAVEFORMATEX* F) override { Format = *F; }
  void RefreshPCMData(const void* Data) override {
    const auto* S = static_cast<const int16_t*>(Data);
    // 128 samples of 16 bits are the 256 bytes that DataSize asks for; the two numbers have to
    // change together.
    for (int I = 0; I < 128; ++I) Peak = std::max<int>(Peak, std::abs(S[I]));
    ++Blocks;
  }
  void ResetData() override {}
  int32_t DataSize() override { return 256; }
  WAVEFORMATEX Format{};
  int Peak = 0;
  int Blocks = 0;
};

TEST(ConnectorConversion, AnAdpcmChainShowsPcm) {
  soundtest::TTempFolder Dir;
  const std::string Src = Dir / "src.wav", Adpcm = Dir / "adpcm.wav";
  ASSERT_TRUE(dsp_peer::Shell("sox -D -V1 -r 22050 -c 1 -n -b 16 " + Src + " synth 1 sine 440 vol 0.5"));
  ASSERT_TRUE(dsp_peer::Shell("sox -D " + Src + " -e ima-adpcm " + Adpcm));
  TWatchdog Watchdog;
  TVirtualClock Clock;
  TMMWaveFile File(nullptr);
  File.SetFileName(Adpcm);
  ASSERT_EQ(File.PWaveFormat()->wFormatTag, WAVE_FORMAT_IMA_ADPCM);
  TMMConnector Connector(nullptr);
  Connector.SetRealTime(false);
  Connector.SetSynchronize(false);
  TLevel Level;
  File.SetOutput(&Connector);
  Connector.SetLevel(0, &Level);
  TMMTrigger Trigger(nullptr);
  // The trigger ends the chain and drives it: it pulls blocks from the file through the connector,
  // which feeds the display on the way.
  Connector.SetOutput(&Trigger);
  struct TStop {
    bool Done = false;
    void Stopped(TObject*) { Done = true; }
  } Stop;
  Trigger.OnStop = TNotifyEvent(&Stop, &TStop::Stopped);
  Trigger.Start();
  for (int I = 0; I < 10000 && !Stop.Done; ++I) DelayMs(10, true);
  ASSERT_TRUE(Stop.Done);
  // The file itself is ADPCM, so a PCM format here shows that the connector converted for the
  // display.
  EXPECT_EQ(Level.Format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(Level.Format.wBitsPerSample, 16);
  EXPECT_GE(Level.Blocks, 5);  // one block for each buffer pulled
  // Half of full scale is about 16384, which leaves room for the loss of the codec. A block of 128
  // samples at 22050 Hz lasts 5.8 ms, more than two periods of 440 Hz, so it contains a peak.
  EXPECT_GT(Level.Peak, 10000);
  Trigger.Close();
}

}  // namespace
