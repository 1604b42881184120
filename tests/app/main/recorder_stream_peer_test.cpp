// The record panel in the streaming format against a real icecast2 on loopback (real
// clock): a file input of a 1 kHz tone reaches a listener (curl) as MP3 (ffprobe, mpg123, sox) only
// once recording starts; switching to WAV closes the input and frees the streaming window;
// after a restart in the streaming format REC shows the window, which connects by itself.
#include <cstdio>

#include "MainTestSupport.h"
#include "app/remote/IcecastTestSupport.h"
#include "app/remote/ServerTestSupport.h"
#include "devices/MMWavIn.h"
#include "platform/sound/SoundTestSupport.h"
#include "remote/Shout.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"

namespace {

using apptest::Output;
using apptest::Quote;

class RecorderStream : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    SettingsKey = FixedSettingsKey;
    AppSettings = TAppSettings();
    soundtest::SetSetting("Output", "null");
    // A file input: ten seconds of a 1 kHz tone made by sox.
    ASSERT_EQ(apptest::Run("sox -D -n -r 44100 -c 2 -b 16 " + Quote(Path("tone.wav")) + " synth 10 sine 1000 vol 0.5"),
              0);
    soundtest::SetSetting("Inputs", "file:" + Path("tone.wav"));
    RecordPath = Folder;
    Server = std::make_unique<icecasttest::TIcecastServer>(Folder);
    ASSERT_TRUE(Server->Start()) << "icecast2 did not start";
    Form = new TMainForm(nullptr);
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    servertest::Pump();
    if (Server && HasFailure()) std::printf("%s\n", Server->Logs().c_str());
    Server.reset();
    TAppTest::TearDown();
  }
  bool ServeUntil(const std::function<bool()>& Done, int Seconds = 15) {
    auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > End) return false;
      servertest::Pump();
      usleep(2000);
    }
    return true;
  }
  void Serve(int Ms) {
    auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < End) {
      servertest::Pump();
      usleep(2000);
    }
  }

  std::unique_ptr<icecasttest::TIcecastServer> Server;
  TMainForm* Form = nullptr;
};

TEST_F(RecorderStream, TheInputReachesAListenerOnlyWhileRecording) {
  ASSERT_TRUE(Form->Desk->Recorder->EncoderAvailable) << "the layer-3 encoder";
  Form->Desk->Recorder->menRecordingFormatClick(Form->FindComponent("menRecordStream"));
  EXPECT_EQ(Form->Desk->Recorder->Format, 2);
  EXPECT_TRUE(dynamic_cast<TMenuItem*>(Form->FindComponent("menRecordStream"))->Checked());
  TCastForm* Cast = Form->Desk->Recorder->CastForm;
  ASSERT_NE(Cast, nullptr);
  TCastProfile& P = Cast->Settings.Profiles[0];
  P.RemoteHost = "127.0.0.1";
  P.RemotePort = std::to_string(Server->Port);
  P.Password = "s3cret";
  P.Shoutcast = true;
  Cast->btnConnectClick(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return !Cast->Busy(); }));
  ASSERT_TRUE(Cast->Connected()) << Cast->StatusText();

  // Monitoring alone sends nothing.
  Form->Desk->Recorder->RecordMonitorClick(nullptr);
  ASSERT_TRUE(Form->Desk->Recorder->WaveIn->IsOpen());
  Serve(1000);
  EXPECT_EQ(Cast->BytesSent(), 0);
  Form->Desk->Recorder->RecordClick(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return Cast->BytesSent() > 20000; })) << Cast->BytesSent();
  const std::string Got = Path("got.mp3");
  // The listener hangs up after 20000 bytes: the server's burst alone holds that much.
  servertest::ServeWhile(
      [&] { Output("curl -s --max-time 4 " + Server->StreamUrl() + " | head -c 20000 >" + Quote(Got)); });
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + Quote(Got)),
            "mp3,22050,1\n");
  ASSERT_EQ(apptest::Run("mpg123 -q -w " + Quote(Path("got.wav")) + " " + Quote(Got)), 0);
  const std::string Stat = Output("sox " + Quote(Path("got.wav")) + " -n stat 2>&1");
  const size_t At = Stat.find("Rough   frequency:");
  ASSERT_NE(At, std::string::npos) << Stat;
  EXPECT_NEAR(std::atoi(Stat.c_str() + At + 18), 1000, 20) << Stat;

  // Back to WAV: the input closes and the streaming window goes.
  Form->Desk->Recorder->menRecordingFormatClick(Form->FindComponent("menRecordWave"));
  EXPECT_EQ(Form->Desk->Recorder->Format, 0);
  EXPECT_EQ(Form->Desk->Recorder->CastForm, nullptr);
  EXPECT_FALSE(Form->Desk->Recorder->WaveIn->IsOpen());
}

// After a restart in the streaming format (the format and the server kept in the settings,
// the format never chosen in this run): REC shows the streaming window, which connects by
// itself as its settings ask and sends the input.
TEST_F(RecorderStream, AfterARestartRecordShowsTheWindowAndSends) {
  TCastSettings Kept;
  LoadCastSettings(SettingsKey, Kept);
  ASSERT_FALSE(Kept.Profiles.empty());
  Kept.AutoConnect = true;
  Kept.Profiles[0].RemoteHost = "127.0.0.1";
  Kept.Profiles[0].RemotePort = std::to_string(Server->Port);
  Kept.Profiles[0].Password = "s3cret";
  Kept.Profiles[0].Shoutcast = true;
  SaveCastSettings(SettingsKey, Kept);
  AppSettings.RecordFormat = 2;
  Form->ApplySettings();
  TCastForm* Cast = Form->Desk->Recorder->CastForm;
  ASSERT_NE(Cast, nullptr);
  EXPECT_FALSE(Cast->Visible()) << "the window waits for the recorder";
  Form->Desk->Recorder->RecordClick(nullptr);
  EXPECT_TRUE(Cast->Visible());
  EXPECT_TRUE(ServeUntil([&] { return Cast->BytesSent() > 20000; })) << Cast->BytesSent() << " " << Cast->StatusText();
  Form->Desk->Recorder->RecordStopClick(nullptr);
}

}  // namespace
