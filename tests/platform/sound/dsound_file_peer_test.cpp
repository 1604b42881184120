// The file device's WAV files as sox and ffmpeg read them: one file per opened output,
// the extensible format above two channels.
#include <cstdio>

#include "DSoundBufferSupport.h"
#include "SoundTestSupport.h"
#include "dsound/DSound.h"
#include "win/Messages.h"

using namespace soundtest;

namespace {

std::string Output(const std::string& Command) {
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Buf[512];
    while (fgets(Buf, sizeof Buf, P)) Out += Buf;
    pclose(P);
  }
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
  return Out;
}

class DSoundFile : public TSoundTest {};

TEST_F(DSoundFile, EachOutputIsAWaveThatSoxAndFfprobeRead) {
  for (int Channels : {6, 2}) {
    UseFileDevice(Channels);
    LPDIRECTSOUND DS = nullptr;
    ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &DS, nullptr), DS_OK);
    WAVEFORMATEX Fmt{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    std::vector<int16_t> Ramp(2205);
    for (size_t I = 0; I < Ramp.size(); ++I) Ramp[I] = int16_t(I * 10 + 1);
    LPDIRECTSOUNDBUFFER B = FilledBuffer(DS, Fmt, 0, Ramp);
    ASSERT_NE(B, nullptr);
    B->Play(0, 0, 0);
    Sleep(200);
    B->Release();
    DS->Release();
  }
  const std::string Six = FFolder / "out/output-1.wav", Two = FFolder / "out/output-2.wav";
  EXPECT_EQ(Output("soxi -c " + Six), "6");
  EXPECT_EQ(Output("soxi -r " + Six), "44100");
  EXPECT_EQ(Output("soxi -b " + Six), "16");
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=channels,sample_rate,codec_name -of csv=p=0 " + Six),
            "pcm_s16le,44100,6");
  EXPECT_EQ(Output("soxi -c " + Two), "2");
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=channels -of csv=p=0 " + Two), "2");
  // The mono buffer at half the rate went to both front channels of the six.
  const TWave W = ReadWave(Six);
  ASSERT_EQ(W.Tag, WAVE_FORMAT_EXTENSIBLE);
  bool Front = false, Rear = false;
  for (int64_t F = 0; F < W.Frames(); ++F) {
    Front |= W.Samples[size_t(F) * 6] != 0 && W.Samples[size_t(F) * 6] == W.Samples[size_t(F) * 6 + 1];
    for (int C = 2; C < 6; ++C) Rear |= W.Samples[size_t(F) * 6 + C] != 0;
  }
  EXPECT_TRUE(Front);
  EXPECT_FALSE(Rear);
}

// A buffer stopped and played again goes on where the sound stopped: what the mixer had
// already taken ahead of the device is heard once, never a second time after the restart.
TEST_F(DSoundFile, APausedBufferGoesOnWithoutRepeatingWhatWasHeard) {
  UseFileDevice(2);
  LPDIRECTSOUND DS = nullptr;
  ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &DS, nullptr), DS_OK);
  WAVEFORMATEX Fmt{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  std::vector<int16_t> Ramp(22050);
  for (size_t I = 0; I < Ramp.size(); ++I) Ramp[I] = int16_t(I + 1);
  LPDIRECTSOUNDBUFFER B = FilledBuffer(DS, Fmt, 0, Ramp);
  ASSERT_NE(B, nullptr);
  for (int Round = 0; Round < 2; ++Round) {
    B->Play(0, 0, 0);
    Sleep(120);
    B->Stop();
    Sleep(60);
  }
  B->Release();
  DS->Release();
  const TWave W = ReadWave(FFolder / "out/output-1.wav");
  ASSERT_EQ(W.Channels, 2);
  int Last = 0, Heard = 0;
  for (int64_t F = 0; F < W.Frames(); ++F) {
    const int V = W.Samples[size_t(F) * 2];
    if (V == 0) continue;
    ASSERT_GE(V, Last) << "the ramp went back at output frame " << F;
    Last = V;
    ++Heard;
  }
  EXPECT_GT(Heard, 4410);
}

}  // namespace
