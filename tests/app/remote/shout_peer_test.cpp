// The streaming window against a real icecast2 on loopback (real clock): a Shoutcast
// source on port + 1 fed with a sox-made tone, heard by a listener with curl, decoded by
// mpg123 and ffprobe; the title through the metadata request; a wrong password; the server
// stopped and started again under a stream; the window's own controls driving a stream.
// Then the window on the desktop: its icon in the notification area, and a close asked
// while a login waits on a loopback server that holds its answer.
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
#include "remote/TrayIcon.h"
#include "vcl/Graphics.h"
#include "vcl/StdCtrls.h"

namespace {

using apptest::Output;
using apptest::Quote;

constexpr const char* Key = "Software\\Drennic\\Tollimar";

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
    if (HasFailure()) std::printf("%s\n", Server->Logs().c_str());
    Server.reset();
    TAppTest::TearDown();
  }
  void StartServer() { ASSERT_TRUE(Server->Start()) << "icecast2 did not start"; }
  void StopServer() { Server->Stop(); }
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
  EXPECT_TRUE(ServeUntil([&] { return Form->btnConnect->Caption() == "Connect [4]"; }, 5))
      << Form->btnConnect->Caption();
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

// Music-like input (a chord over noise) streamed at 22 050 Hz goes through the encoder's
// resampler, which now and then takes nothing and gives nothing for a call: the listener
// hears every buffer fed, without a gap.
TEST_F(ShoutPeer, MusicAtALowerRateReachesTheListenerWhole) {
  ASSERT_EQ(apptest::Run("sox -D -n -r 44100 -c 2 -b 16 -e signed-integer " + Quote(Path("music.raw")) +
                         " synth 20 sine 220 sine 277 synth 20 sine mix 330 sine mix 440 synth 20 pinknoise mix"
                         " tremolo 3 60 vol 0.4"),
            0);
  Tone = ReadWholeFile(Path("music.raw"));
  MakeForm("s3cret");
  Form->Settings.NumChannels = 2;
  Form->Settings.BitRate = 40000;
  Form->btnConnectClick(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return !Form->Busy(); }));
  ASSERT_TRUE(Form->Connected()) << Form->StatusText();
  size_t offset = 0;
  Feed(offset, 200);
  // 40 kbit/s: 100 000 bytes for the 20 s, less what the encoder still holds.
  ASSERT_TRUE(ServeUntil([&] { return Form->BytesSent() > 97000; })) << Form->BytesSent();
  const std::string got = Path("music.mp3");
  servertest::ServeWhile([&] {
    Output("curl -s --speed-limit 1 --speed-time 1 --max-time 4 http://127.0.0.1:" + std::to_string(Port) +
           "/stream >" + Quote(got));
  });
  ASSERT_EQ(apptest::Run("mpg123 -q -w " + Quote(Path("music.wav")) + " " + Quote(got)), 0);
  // All of the 20 s but what the encoder still holds.
  const double seconds = std::atof(Output("soxi -D " + Quote(Path("music.wav"))).c_str());
  EXPECT_GT(seconds, 19.5);
  EXPECT_LT(seconds, 20.1);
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

// A Shoutcast server on loopback that takes the source's password and answers only when
// told to, so that the login runs as long as a test wants.
class THeldLogin {
 public:
  THeldLogin() {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FListen, 1) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    Port = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~THeldLogin() {
    FEnd = true;
    if (FThread.joinable()) FThread.join();
    close(FListen);
  }
  // The source port is this one; the profile names the one below it.
  int Port = 0;
  std::atomic<bool> Asked{false}, Answer{false};

 private:
  // Waits for Fd to be readable while the server runs; false at its end.
  bool Readable(int Fd) {
    pollfd p{Fd, POLLIN, 0};
    while (!FEnd)
      if (poll(&p, 1, 20) > 0) return true;
    return false;
  }
  void Serve() {
    if (!Readable(FListen)) return;
    int c = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    char buffer[1024];
    if (c >= 0 && Readable(c) && recv(c, buffer, sizeof buffer, 0) > 0) {
      Asked = true;
      while (!Answer && !FEnd) usleep(2000);
      send(c, "OK2\r\n", 5, MSG_NOSIGNAL);
      while (Readable(c) && recv(c, buffer, sizeof buffer, 0) > 0) {
      }
    }
    if (c >= 0) close(c);
  }
  int FListen = -1;
  std::atomic<bool> FEnd{false};
  std::thread FThread;
};

class CastWindowPeer : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    vcltest::Headless().SetTrayAvailable(true);
  }
  void TearDown() override {
    Form.reset();
    servertest::Pump();
    TAppTest::TearDown();
  }
  // The notification area's icon of a window, as the desktop shows it.
  static const mmpresent::TTrayIcon* Shown(const std::vector<mmpresent::TTrayIcon>& Icons, TTrayIcon* Icon) {
    for (const auto& I : Icons)
      if (I.Window == Icon->Handle() && I.Id == uint32_t(Icon->Tag())) return &I;
    return nullptr;
  }
  static void TrayMouse(TTrayIcon* Icon, UINT Message) {
    mmpresent::TEvent e;
    e.Kind = mmpresent::TEventKind::TrayMouse;
    e.Window = Icon->Handle();
    e.TrayId = UINT(Icon->Tag());
    e.TrayMessage = Message;
    vcltest::Headless().Inject(e);
    servertest::Pump();
  }
  std::unique_ptr<TCastForm> Form;
};

// The streaming window's icon stands beside another window's in the notification area,
// its tip the window's caption (a new profile's name too); a left click on it shows the
// hidden window, one on the other icon does not; the icon goes with the window.
TEST_F(CastWindowPeer, ItsTrayIconCarriesTheCaptionAndShowsTheWindow) {
  auto& desktop = vcltest::Headless();
  TTrayIcon other(nullptr);
  other.SetHint("Visualization PlugIn Setup");
  other.SetEnabled(true);
  Form = std::make_unique<TCastForm>(nullptr, Key);
  EXPECT_FALSE(Form->Visible());
  auto icons = desktop.TrayIcons();
  ASSERT_EQ(icons.size(), 2u);
  const mmpresent::TTrayIcon* mine = Shown(icons, Form->TrayIcon);
  ASSERT_NE(mine, nullptr) << "the window has no icon of its own";
  EXPECT_EQ(mine->Tip, "MP3 streaming - Default");
  ASSERT_NE(Shown(icons, &other), nullptr);
  EXPECT_EQ(Shown(icons, &other)->Tip, "Visualization PlugIn Setup");

  Form->Settings.Profiles[0].Name = "Night shift";
  Form->ShowSettings();
  icons = desktop.TrayIcons();
  ASSERT_NE(Shown(icons, Form->TrayIcon), nullptr);
  EXPECT_EQ(Shown(icons, Form->TrayIcon)->Tip, "MP3 streaming - Night shift");
  EXPECT_EQ(Form->Caption(), "MP3 streaming - Night shift");

  TrayMouse(&other, WM_LBUTTONDOWN);
  EXPECT_FALSE(Form->Visible()) << "the other window's icon";
  TrayMouse(Form->TrayIcon, WM_MOUSEMOVE);
  EXPECT_FALSE(Form->Visible());
  TrayMouse(Form->TrayIcon, WM_LBUTTONDOWN);
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(IsWindowVisible(Form->Handle()));

  Form.reset();
  icons = desktop.TrayIcons();
  ASSERT_EQ(icons.size(), 1u) << "the icon stayed after its window";
  EXPECT_EQ(icons[0].Tip, "Visualization PlugIn Setup");
}

// A close asked as the desktop asks it (the close box) while a login waits for the
// server's answer leaves the window on the screen; once connected, the close hides it
// and the stream goes on.
TEST_F(CastWindowPeer, TheWindowStaysWhileAConnectRuns) {
  THeldLogin server;
  ASSERT_GT(server.Port, 0);
  Form = std::make_unique<TCastForm>(nullptr, Key);
  TCastProfile& p = Form->Settings.Profiles[0];
  p.RemoteHost = "127.0.0.1";
  p.RemotePort = std::to_string(server.Port - 1);
  p.Password = "s3cret";
  Form->Show();
  servertest::Pump();
  auto askClose = [&] {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::Close, 0, 0, 0);
    servertest::Pump();
  };
  Form->btnConnect->Click();
  ASSERT_TRUE(ServeUntil([&] { return server.Asked.load(); })) << Form->StatusText();
  ASSERT_TRUE(Form->Busy());
  askClose();
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(IsWindowVisible(Form->Handle())) << "closed while connecting";
  server.Answer = true;
  ASSERT_TRUE(ServeUntil([&] { return !Form->Busy(); }));
  ASSERT_TRUE(Form->Connected()) << Form->StatusText();
  askClose();
  EXPECT_FALSE(Form->Visible());
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
  EXPECT_TRUE(Form->Connected()) << "closing only hides the window";
}

}  // namespace
