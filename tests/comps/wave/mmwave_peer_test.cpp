// The wave file object and component against sox, soxi and ffprobe: the play range with
// a cut reads the source's samples, a saved range keeps the source's tags and a chain
// run by a trigger or recorded from wave input makes a file the peers read with the
// chain's format and data.
#include <gtest/gtest.h>

#include "AudioFileTestSupport.h"
#include "devices/MMWavIn.h"
#include "platform/sound/SoundTestSupport.h"
#include "wave/MMWave.h"

using namespace audiotest;

namespace {

std::string Probe(const std::string& Path, const std::string& Entries) {
  return Output("ffprobe -v error -show_entries " + Entries + " -of default=noprint_wrappers=1:nokey=1 " + Path);
}

TEST(MMWavePeer, RangeWithCutAndSavingKeepTheSourcesSamplesAndTags) {
  TTempDir Dir;
  const std::string Src = Dir("src.wav");
  ASSERT_TRUE(Shell("sox -D -n -r 22050 -b 16 -c 2 " + Dir("tone.wav") + " synth 0.5 sine 300 sine 700"));
  ASSERT_TRUE(Shell("ffmpeg -v error -i " + Dir("tone.wav") +
                    " -c:a pcm_s16le -metadata title=Tagged -metadata artist=Someone " + Src));
  ASSERT_TRUE(Shell("sox -D " + Src + " -t raw " + Dir("src.raw")));
  const auto Raw = ReadFileBytes(Dir("src.raw"));
  auto Expected = std::vector<uint8_t>(Raw.begin() + 1000 * 4, Raw.begin() + 2000 * 4);
  Expected.insert(Expected.end(), Raw.begin() + 3000 * 4, Raw.begin() + 5000 * 4);

  TMMWave Wave;
  Wave.SetFileName(Src);
  TMMCutList Cuts;
  Cuts.AddCut(TCutRegion{2000, 0, 1000, 0, 0});
  Wave.SetCutList(&Cuts);
  Wave.SetPlayEnd(5000);
  Wave.SetPlayStart(1000);
  Wave.OpenFile();
  std::vector<uint8_t> Read(20000);
  EXPECT_EQ(Wave.ReadPlayData(Read.data(), 20000), 12000);
  Read.resize(12000);
  EXPECT_TRUE(Read == Expected);
  Wave.CloseFile();

  const std::string Saved = Dir("saved.wav");
  Wave.SaveToFile(Saved);
  EXPECT_EQ(Output("soxi -s " + Saved), "3000");
  EXPECT_EQ(Output("soxi -r " + Saved), "22050");
  ASSERT_TRUE(Shell("sox -D " + Saved + " -t raw " + Dir("saved.raw")));
  EXPECT_TRUE(ReadFileBytes(Dir("saved.raw")) == Expected);
  EXPECT_EQ(Probe(Saved, "format_tags=title"), "Tagged");
  EXPECT_EQ(Probe(Saved, "format_tags=artist"), "Someone");
}

// A chain run by a trigger into a wave file sink.
TEST(MMWavePeer, RecordingAChainIntoASink) {
  TTempDir Dir;
  const std::string Src = Dir("src.wav");
  ASSERT_TRUE(Shell("sox -D -n -r 32000 -b 8 -c 2 " + Src + " synth 0.4 sine 500 gain -2"));
  TMMWaveFile Source(nullptr);
  Source.SetFileName(Src);
  TMMWaveFile Sink(nullptr);
  Sink.SetInput(&Source);
  Sink.Wave()->SetFileMustExist(false);
  const std::string Rec = Dir("rec.wav");
  Sink.Wave()->SetFileName(Rec);
  RunTrigger(Sink);
  EXPECT_EQ(Output("soxi -r " + Rec), "32000");
  EXPECT_EQ(Output("soxi -c " + Rec), "2");
  EXPECT_EQ(Output("soxi -b " + Rec), "8");
  EXPECT_EQ(Probe(Rec, "stream=codec_name"), "pcm_u8");
  EXPECT_EQ(Output("soxi -s " + Rec), Output("soxi -s " + Src));
  ASSERT_TRUE(Shell("sox -D " + Src + " -t raw " + Dir("a.raw") + " && sox -D " + Rec + " -t raw " + Dir("b.raw")));
  EXPECT_TRUE(ReadFileBytes(Dir("a.raw")) == ReadFileBytes(Dir("b.raw")));
}

// Wave input on a file-fed input device, recorded into a wave file sink: the file holds
// the input file's format and data.
class WaveDevicePeer : public soundtest::TSoundTest {};

TEST_F(WaveDevicePeer, RecordsTheInputIntoAWaveFileSink) {
  const std::string Src = FFolder / "src.wav", Rec = FFolder / "rec.wav";
  ASSERT_TRUE(Shell("sox -D -n -r 22050 -b 8 -c 1 " + Src + " synth 2 sine 300 sine 3100 gain -3"));
  ASSERT_TRUE(Shell("sox -D " + Src + " -t raw " + (FFolder / "src.raw")));
  const auto Expected = ReadFileBytes(FFolder / "src.raw");
  ASSERT_EQ(Expected.size(), 44100u);
  soundtest::SetSetting("Output", "null");
  soundtest::SetSetting("Inputs", "file:" + Src);
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    TMMWaveIn In(nullptr);
    In.SetNumBuffers(20);
    In.SetBufferSize(2048);
    In.SetMode(mMono);
    In.SetBitLength(b8Bit);
    In.SetSampleRate(22050);
    In.SetTimeFormat(tfByte);
    In.SetMaxRecordTime(int32_t(Expected.size()));
    TMMWaveFile Sink(nullptr);
    In.SetOutput(&Sink);
    Sink.Wave()->SetFileMustExist(false);
    Sink.Wave()->SetFileName(Rec);
    TStopFlag Stop;
    In.OnStop = Stop.Event();
    In.Start();
    ASSERT_TRUE(Stop.Wait());
    In.Close();
  }
  EXPECT_EQ(Output("soxi -r " + Rec), "22050");
  EXPECT_EQ(Output("soxi -c " + Rec), "1");
  EXPECT_EQ(Probe(Rec, "stream=codec_name"), "pcm_u8");
  ASSERT_TRUE(Shell("sox -D " + Rec + " -t raw " + (FFolder / "rec.raw")));
  EXPECT_TRUE(ReadFileBytes(FFolder / "rec.raw") == Expected);
}

}  // namespace
