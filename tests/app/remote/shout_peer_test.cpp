// The streaming window against a real icecast2 on loopback (real clock): a Shoutcast
// source on port + 1 fed with a sox-made tone, heard by a listener with curl, decoded by
// mpg123 and ffprobe; the title through the metadata request; a wrong password; the server
// stopped and started again under a stream; the window's own controls driving a stream.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "IcecastTestSupport.h"
#include "ServerTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "remote/Shout.h"
#include "vcl/Graphics.h"
#include "vcl/StdCtrls.h"

namespace {

using apptest::Output;
using apptest::Quote;

constexpr const char* Key = "Software\\Drennic\\Tollimar";

class ShoutPeer : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Server = std::make_unique<icecasttest::TIcecastServer>(Folder);
    Port = Server->Port;
    StartServer();
    // Eight seconds of a 1 kHz tone, 44.1 kHz stereo.
    ASSERT_EQ(apptest::Run("sox -D -n -r 44100 -c 2 -b 16 -e signed-integer " + Quote(Path("tone.raw")) +
                           " synth 8 sine 1000 vol 0.5"),
              0);
    Tone = ReadWholeFile(Path("tone.raw"));
  }
  void TearDown() override {
    Form.reset();
    StopServer();
    if (HasFailure()) std::printf("%s\n", Server->ErrorLog().c_str());
    Server.reset();
    TAppTest::TearDown();
  }
  void StartServer() { ASSERT_TRUE(Server->Start()) << "icecast2 did not start"; }
  void StopServer() { Server->Stop(); }
  // Serves the window's messages until Done or the guard.
  bool ServeUntil(const std::function<bool()>& Done, int Seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      servertest::Pump();
      usleep(2000);
    }
    return true;
  }
  void MakeForm(const std::string& Password) {
    Form = std::make_unique<TCastForm>(nullptr, Key);
    TCastProfile& p = Form->Settings.Profiles[0];
    p.RemoteHost = "127.0.0.1";
    p.RemotePort = std::to_string(Port);
    p.Password = Password;
    p.Shoutcast = true;
  }
  // Feeds tenths of a second of the tone from Offset, as a recorder would.
  void Feed(size_t& Offset, int Tenths) {
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 44100 * 4;
    const size_t chunk = 17640;
    for (int i = 0; i < Tenths && Offset + chunk <= Tone.size(); ++i, Offset += chunk) {
      Form->BufferReady(&format, Tone.data() + Offset, int32_t(chunk));
      servertest::Pump();
      usleep(3000);
    }
  }
  std::string Status() { return Server->Status(); }

  int Port = 0;
  std::unique_ptr<icecasttest::TIcecastServer> Server;
  std::string Tone;
  std::unique_ptr<TCastForm> Form;
};

TEST_F(ShoutPeer, StreamsATonePerIcecast) {
  MakeForm("s3cret");
  Form->SetTitle("A & B");
  Form->btnConnectClick(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return !Form->Busy(); }));
  ASSERT_TRUE(Form->Connected()) << Form->StatusText();
  EXPECT_EQ(Form->StatusText(), "Source stream connected");
  size_t offset = 0;
  Feed(offset, 80);
  ASSERT_TRUE(ServeUntil([&] { return Form->BytesSent() > 20000; })) << Form->BytesSent();
  EXPECT_EQ(Form->Dropouts(), 0);
  // A listener gets the stream from the server's burst and hangs up once it has what was
  // sent (nothing more is fed while it listens: at the latest a second after the burst).
  std::string got = Path("got.mp3");
  std::string listen;
  servertest::ServeWhile([&] {
    listen = Output("curl -s --speed-limit 1 --speed-time 1 --max-time 4 http://127.0.0.1:" + std::to_string(Port) +
                    "/stream | head -c 20000 >" + Quote(got));
  });
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + Quote(got)),
            "mp3,22050,1\n");
  ASSERT_EQ(apptest::Run("mpg123 -q -w " + Quote(Path("got.wav")) + " " + Quote(got)), 0);
  std::string stat = Output("sox " + Quote(Path("got.wav")) + " -n stat 2>&1");
  size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_NEAR(std::atoi(stat.c_str() + at + 18), 1000, 20) << stat;
  // The title arrived through the metadata request, and a new one replaces it.
  EXPECT_NE(Status().find("\"title\":\"A & B\""), std::string::npos) << Status();
  // The server takes a new title with the next audio.
  Form->SetTitle("C D");
  offset = 0;
  EXPECT_TRUE(ServeUntil(
      [&] {
        Feed(offset, 2);
        return Status().find("\"title\":\"C D\"") != std::string::npos;
      },
      10))
      << Status();

  // The server goes away under the stream: lost, a countdown, a failed reconnect while it
  // is down, and a stream again once it is back.
  StopServer();
  ASSERT_TRUE(ServeUntil([&] {
    Feed(offset, 1);
    if (offset + 17640 > Tone.size()) offset = 0;
    return !Form->Connected();
  }));
  EXPECT_TRUE(ServeUntil([&] { return Form->ConnectCaption() == "Connect [4]"; }, 5)) << Form->ConnectCaption();
  EXPECT_EQ(Form->StatusText(), "Connection to remote server lost");
  EXPECT_TRUE(ServeUntil([&] { return Form->StatusText() == "Error connecting to host"; }, 10)) << Form->StatusText();
  EXPECT_TRUE(Form->AutoConnectBlocked());
  StartServer();
  Form->btnConnectClick(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return !Form->Busy(); }));
  ASSERT_TRUE(Form->Connected()) << Form->StatusText();
  offset = 0;
  Feed(offset, 40);
  ASSERT_TRUE(ServeUntil([&] { return Form->BytesSent() > 10000; })) << Form->BytesSent();
  servertest::ServeWhile([&] {
    Output("curl -s --speed-limit 1 --speed-time 1 --max-time 3 http://127.0.0.1:" + std::to_string(Port) +
           "/stream | head -c 10000 >" + Quote(got));
  });
  EXPECT_GT(std::filesystem::file_size(got), 5000u);

  // A wrong password: refused, and no connect of its own after that.
  Form.reset();
  MakeForm("wrong");
  Form->Settings.AutoConnect = true;
  Form->btnConnectClick(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return !Form->Busy(); }));
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(Form->StatusText(), "Error connecting to host");
  EXPECT_TRUE(Form->AutoConnectBlocked());
  offset = 0;
  Feed(offset, 3);
  EXPECT_FALSE(Form->Busy());
}

TEST_F(ShoutPeer, TheWindowsControlsConnectAndShowTheStatus) {
  if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
  MakeForm("s3cret");
  Form->ShowSettings();
  Form->Show();
  servertest::Pump();
  // Every control is there by name, on the window and shown.
  for (const char* name :
       {"lblRemoteHost", "lblFormat", "lblStatus", "lblAutoConnect", "btnConfig", "btnFormat", "btnServerControl",
        "btnConnect", "btnSetMeta", "ckbAutoTitle", "ckbAutoURL", "ckbAutoConnect", "editTitle", "editURL"}) {
    auto* c = dynamic_cast<TControl*>(Form->FindComponent(name));
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->Parent(), Form.get()) << name;
    EXPECT_TRUE(c->Visible()) << name;
    EXPECT_GT(c->Width(), 0) << name;
  }
  auto caption = [&](const char* Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name))->Caption(); };
  auto* connect = dynamic_cast<TButton*>(Form->FindComponent("btnConnect"));
  auto* autoTitle = dynamic_cast<TCheckBox*>(Form->FindComponent("ckbAutoTitle"));
  auto* autoURL = dynamic_cast<TCheckBox*>(Form->FindComponent("ckbAutoURL"));
  auto* title = dynamic_cast<TEdit*>(Form->FindComponent("editTitle"));
  auto* url = dynamic_cast<TEdit*>(Form->FindComponent("editURL"));
  EXPECT_EQ(caption("lblRemoteHost"), "Server: 127.0.0.1:" + std::to_string(Port));
  EXPECT_EQ(caption("lblFormat"), "Format: MP3 @ 24kbps 22");
  EXPECT_EQ(caption("lblStatus"), "No Connection");
  EXPECT_EQ(caption("lblAutoConnect"), "Auto connect");
  EXPECT_EQ(connect->Caption(), "Connect");
  EXPECT_EQ(Form->Caption(), "MP3 streaming - Default");

  // The Auto boxes: checked, the edits disabled in the button face colour and nothing to
  // send by hand; cleared, the edits take text and the metadata button comes on.
  EXPECT_TRUE(autoTitle->Checked());
  EXPECT_TRUE(autoURL->Checked());
  for (TEdit* e : {title, url}) {
    EXPECT_FALSE(e->Enabled());
    EXPECT_EQ(e->Color(), clBtnFace);
  }
  EXPECT_FALSE(Form->btnSetMeta->Enabled());
  autoTitle->SetChecked(false);
  autoURL->SetChecked(false);
  for (TEdit* e : {title, url}) {
    EXPECT_TRUE(e->Enabled());
    EXPECT_EQ(e->Color(), clWindow);
  }
  EXPECT_TRUE(Form->btnSetMeta->Enabled());
  EXPECT_FALSE(Form->Settings.AutoTitle);
  // Typed into the edits' windows: their change notes reach the form.
  title->SetSelText("Typed by hand");
  url->SetSelText("http://typed.example/");
  // A title from the decks leaves a typed one alone.
  Form->SetTitle("From the deck");
  EXPECT_EQ(title->Text(), "Typed by hand");
  dynamic_cast<TCheckBox*>(Form->FindComponent("ckbAutoConnect"))->SetChecked(true);
  EXPECT_TRUE(Form->Settings.AutoConnect);

  // The Connect button as clicked: the sending thread logs in, and the window's thread
  // shows what it reported.
  connect->Click();
  ASSERT_TRUE(ServeUntil([&] { return !Form->Busy(); }));
  ASSERT_TRUE(Form->Connected()) << Form->StatusText();
  EXPECT_TRUE(ServeUntil([&] { return caption("lblStatus") == "Source stream connected"; }, 5)) << caption("lblStatus");
  EXPECT_EQ(connect->Caption(), "Disconnect");
  size_t offset = 0;
  Feed(offset, 20);
  ASSERT_TRUE(ServeUntil([&] { return Form->BytesSent() > 3000; })) << Form->BytesSent();
  // The progress reaches the status line.
  EXPECT_TRUE(ServeUntil([&] { return caption("lblStatus").find(" bytes sent") != std::string::npos; }, 5))
      << caption("lblStatus");
  // The typed title and URL went to the server: the URL with the login, the title with the
  // metadata.
  EXPECT_TRUE(ServeUntil(
      [&] {
        if (offset + 17640 > Tone.size()) offset = 0;
        Feed(offset, 1);
        return Status().find("\"title\":\"Typed by hand\"") != std::string::npos;
      },
      10))
      << Status();
  EXPECT_NE(Status().find("typed.example"), std::string::npos) << Status();

  connect->Click();
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(caption("lblStatus"), "Disconnected");
  EXPECT_EQ(connect->Caption(), "Connect");

  // The window's place and boxes come back with the next window.
  Form->SetBounds(123, 45, Form->Width(), Form->Height());
  Form.reset();
  MakeForm("s3cret");
  EXPECT_EQ(Form->Left(), 123);
  EXPECT_EQ(Form->Top(), 45);
  EXPECT_FALSE(Form->ckbAutoTitle->Checked());
  EXPECT_TRUE(Form->editTitle->Enabled());
  EXPECT_TRUE(Form->ckbAutoConnect->Checked());
}

}  // namespace
