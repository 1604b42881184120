// The streaming client's protocol side: URL encoding, the texts of the logins and the
// metadata request byte for byte, the login answer from a fake server on the in-memory
// transport and virtual time, and the profiles through the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/titles/AppTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "net/InProc.h"
#include "net/ScktComp.h"
#include "platform/vcl/VclTestSupport.h"
#include "remote/Shout.h"
#include "remote/ShoutCfg.h"
#include "remote/ShoutFmt.h"
#include "rtl/Text.h"
#include "vcl/ExtCtrls.h"
#include "win/Registry.h"
#include "win/Sync.h"

namespace {

// Each code from 1 to 255 goes in as UTF-8 and has to come out as a single Windows-1252 byte, kept
// or escaped. Code 0xE4, for instance, enters as two UTF-8 bytes and is expected as "%E4", not as
// two escapes.
TEST(ShoutTexts, UrlEncodeEveryCode) {
  for (int code = 1; code < 256; ++code) {
    const std::string text = Win1252ToUtf8(std::string(1, char(code)));
    // The check against 128 keeps the expectation free of the locale, in which std::isalnum may
    // accept letters above ASCII; those must be escaped. A space is not in the kept set and
    // becomes "%20", not "+".
    const bool keep =
        std::isalnum(code) && code < 128 ? true : std::string("*+-./:@_").find(char(code)) != std::string::npos;
    // Room for the percent sign, two hex digits and the terminating NUL.
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", code);
    EXPECT_EQ(UrlEncode(text), keep ? std::string(1, char(code)) : std::string(escaped)) << code;
  }
  EXPECT_EQ(UrlEncode("A & B"), "A%20%26%20B");
  EXPECT_EQ(UrlEncode("p&ss w"), "p%26ss%20w");
  EXPECT_EQ(UrlEncode("K\xc3\xa4se \xe2\x82\xac"), "K%E4se%20%80");  // 8-bit codes, as such servers expect
  EXPECT_EQ(UrlEncode("\xe4\xb8\xad"), "%3F");                       // a character the code page lacks
}

// Groups of three are counted from the right and parted by dots. The last case lies beyond 32
// bits, so the value has to stay 64 bits wide on its way to text.
TEST(ShoutTexts, FormatThousands) {
  struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {int64_t(1) << 40, "1.099.511.627.776"}};
  for (auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

// One profile goes through all the builders, and its fields change between the checks, so their
// order matters: each expected text depends on the assignments above it.
TEST(ShoutTexts, LoginsAndMetadataByteForByte) {
  TCastProfile p;
  p.Password = "p&ss w";
  p.StreamName = "Night";
  p.Genre = "Jazz";
  p.Description = "Live";
  // The login carries the password as typed, ended by LF; only the request URLs further down carry
  // it escaped. The bit rate is given in bits per second and written in thousands, 24000 as "24".
  EXPECT_EQ(ShoutcastPassword(p), "p&ss w\n");
  EXPECT_EQ(ShoutcastHeaders(p, "http://radio.example/", 24000),
            "icy-name:Night\nicy-genre:Jazz\nicy-url:http://radio.example/\nicy-pub:1\nicy-br:24\n\n");
  // The public flag now has to read 0, where the Shoutcast headers above, built with the flag's
  // default, read 1.
  p.PubServ = false;
  EXPECT_EQ(IcecastLogin(p, "http://radio.example/", 128000),
            "SOURCE p&ss w /Korvana\n\nx-audiocast-name:Night\nx-audiocast-genre:Jazz\n"
            "x-audiocast-url:http://radio.example/\nx-audiocast-public:0\nx-audiocast-bitrate:128\n"
            "x-audiocast-description:Live\n\n");
  EXPECT_EQ(MetadataRequest(p, "A & B", "radio.example/", "host", 8000),
            "GET /admin.cgi?pass=p%26ss%20w&mode=updinfo&song=A%20%26%20B&url=radio.example/ HTTP/1.0\n"
            "Host:host:8000\nUser-Agent:Mozilla\n\n");
  // With Shoutcast off the request names the mount, and the empty URL drops the whole url
  // parameter instead of leaving "&url=" behind.
  p.Shoutcast = false;
  EXPECT_EQ(MetadataRequest(p, "A & B", "", "host", 8000),
            "GET /admin.cgi?pass=p%26ss%20w&mode=updinfo&mount=Korvana&song=A%20%26%20B HTTP/1.0\n"
            "Host:host:8000\nUser-Agent:Mozilla\n\n");
  EXPECT_EQ(AdminUrl(p), "http://localhost:8000/admin.cgi?pass=p%26ss%20w");
}

TEST(ShoutTexts, ValuesCannotAddHeadersOrOverflowALine) {
  TCastProfile p;
  p.StreamName = "Evil\r\nicy-pub:0";
  // CR and LF are taken out of the value, so the text after them stays inside the name line. That
  // line is 23 characters long with its LF, and the 24th is already the "i" of the next header.
  EXPECT_EQ(ShoutcastHeaders(p, "u", 24000).substr(0, 24), "icy-name:Evilicy-pub:0\ni");
  // A long value is cut at a character boundary so that the line with its LF fits.
  std::string name = "a";
  // The prefix, the "a" and the LF make 11 bytes and each further character adds two, so a line of
  // whole characters always has an odd length. An even limit can then only be reached to within
  // one byte, which is why the lower bound is CastLineSize - 1.
  for (int i = 0; i < 600; ++i) name += "\xc3\xa4";
  std::string line = CastLine("icy-name:", name, "\n");
  EXPECT_LE(line.size(), CastLineSize);
  EXPECT_GE(line.size(), CastLineSize - 1);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_TRUE(IsValidUtf8(line));
  // Each "&" and each space grows to three characters, so password and title come to 9000 each and
  // both press on the limit. The shortening has to come out of these values, as the closing "
  // HTTP/1.0" and the headers must remain whole.
  p.Password = std::string(3000, '&');
  std::string request = MetadataRequest(p, std::string(3000, ' '), "", "host", 8000);
  EXPECT_LE(request.size(), CastLineSize);
  const std::string tail = " HTTP/1.0\nHost:host:8000\nUser-Agent:Mozilla\n\n";
  EXPECT_EQ(request.substr(request.size() - tail.size()), tail);
  // The search starts two characters before the tail. The "%" of a complete last escape stands
  // three before it and is not found, while one cut to "%" or "%2" would be.
  EXPECT_EQ(request.find('%', request.size() - tail.size() - 2), std::string::npos);  // no escape cut in two
  EXPECT_EQ(ProfileKeyName("a\\b"), "a_b");
}

// A server that answers the first bytes it gets with a text of the test's choosing.
class TAnswering : public TInprocConnection {
 public:
  explicit TAnswering(std::string A, bool C) : Answer(std::move(A)), CloseAfter(C) {}
  // The answer goes out before the close, so a case with both lets the client read the text first.
  // An empty answer sends nothing, which gives either pure silence or a bare close.
  void Received(const std::string& Bytes) override {
    Got += Bytes;
    if (!Answer.empty()) Send(Answer);
    if (CloseAfter) Close();
  }
  std::string Answer, Got;
  bool CloseAfter;
};

// Each case has its own listener, client and password exchange. The accepted answers show that a
// lone lower-case "o" is enough, while another letter, silence, a close without a word and a
// refusal text all fail.
TEST(ShoutLogin, AnswersFromAFakeServer) {
  TVirtualClock clock;
  struct {
    const char* answer;
    bool close;
    bool ok;
  } cases[] = {{"OK2\r\nicy-caps:11\r\n\r\n", false, true},
               {"o", false, true},
               {"X", false, false},
               {"", false, false},
               {"", true, false},
               {"invalid password", true, false}};
  for (auto& c : cases) {
    std::shared_ptr<TAnswering> server;
    // The factory also stores the connection in the local pointer, so the test can read what the
    // server received. It captures locals of this pass by reference, so the listener has to be
    // removed before the pass ends.
    InprocListen("cast", 8001, [&] { return server = std::make_shared<TAnswering>(c.answer, c.close); });
    TClientSocket client(nullptr);
    client.SetClientType(ctBlocking);
    client.SetHost("inproc:cast");
    client.SetPort(8001);
    client.OnError = TSocketErrorEvent();
    client.SetActive(true);
    ASSERT_TRUE(client.Active());
    TCastProfile p;
    p.Password = "secret";
    // Both temporary strings live until the end of the full expression, so the pointer stays valid
    // during the call.
    client.Socket()->SendBuf(ShoutcastPassword(p).data(), int32_t(ShoutcastPassword(p).size()));
    int64_t before = clock.Now();
    EXPECT_EQ(ReadLoginAnswer(client.Socket()), c.ok) << c.answer;
    EXPECT_EQ(server->Got, "secret\n");
    // Silence fails after ten seconds, on virtual time.
    if (!*c.answer && !c.close) {
      // The clock counts nanoseconds: 10000 ms times 1000000. The test can ask for the exact value
      // because the wait runs on virtual time.
      EXPECT_EQ(clock.Now() - before, 10000 * int64_t(1000000));
    }
    InprocUnlisten("cast", 8001);
  }
}

class ShoutSettings : public apptest::TAppTest {};

// Saves two profiles, loads them into fresh settings and compares, then spoils two stored values
// and loads again.
TEST_F(ShoutSettings, ProfilesRoundTripThroughTheRegistry) {
  TCastSettings s;
  EXPECT_EQ(s.Profiles[0].Password, "");  // no built-in password
  s.AutoConnect = true;
  s.BitRate = 128000;
  s.Profiles[0].Password = "p&ss";
  TCastProfile second;
  // The backslash would part registry keys, so the name is expected back as "Club_Night".
  second.Name = "Club\\Night";
  second.Shoutcast = false;
  second.RemoteHost = "radio.example";
  s.Profiles.push_back(second);
  s.Profile = 1;
  SaveCastSettings("Software\\Drennic\\Tollimar", s);
  TCastSettings back;
  LoadCastSettings("Software\\Drennic\\Tollimar", back);
  // A new TCastSettings already has a profile, so a count of exactly two shows that loading
  // replaces the list and does not append to it.
  ASSERT_EQ(back.Profiles.size(), 2u);
  EXPECT_EQ(back.Profiles[0].Password, "p&ss");
  EXPECT_EQ(back.Profiles[1].Name, "Club_Night");
  EXPECT_FALSE(back.Profiles[1].Shoutcast);
  EXPECT_EQ(back.Profiles[1].RemoteHost, "radio.example");
  EXPECT_TRUE(back.AutoConnect);
  EXPECT_EQ(back.BitRate, 128000);
  EXPECT_EQ(back.Profile, 1);
  // A value of the wrong type leaves the current one; an index beyond the list becomes 0.
  TRegistry reg;
  // The false means that the key is not created here, so opening it also proves that the save
  // above made it.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Drennic\\Tollimar\\Streaming", false));
  reg.WriteString("BitRate", "fast");
  reg.WriteInteger("Profile", 7);
  reg.CloseKey();
  // Fresh settings hold the defaults, so the 24000 below is the default that stayed in place, not
  // the 128000 saved earlier. Index 7 is beyond the two stored profiles and falls back to 0.
  TCastSettings third;
  LoadCastSettings("Software\\Drennic\\Tollimar", third);
  EXPECT_EQ(third.BitRate, 24000);
  EXPECT_EQ(third.Profile, 0);
}

}  // namespace

namespace {

// A source server on the in-memory transport: answers the first bytes as told, records
// what arrives, and can hold a send until the test lets it go.
class TFakeCaster : public TInprocConnection {
 public:
  ~TFakeCaster() override { CloseHandle(Released); }
  // The first bytes get the answer and return at once; later ones wait on the event, which holds
  // the sender while the test wants it. The lock is given up before both the send and the wait, so
  // Text() can be called from the test while a sender is held. With an empty answer even the first
  // bytes go to the wait.
  void Received(const std::string& Bytes) override {
    std::unique_lock<std::mutex> g(Lock);
    Got += Bytes;
    if (!Answered && !Answer.empty()) {
      Answered = true;
      g.unlock();
      Send(Answer);
      return;
    }
    g.unlock();
    // A platform wait, which virtual time sees as blocked.
    WaitForSingleObject(Released, INFINITE);
  }
  // The event is a manual-reset one, so after Hold every later delivery blocks until Release, and
  // after Release all pass until the next Hold.
  void Hold() { ResetEvent(Released); }
  void Release() { SetEvent(Released); }
  std::string Text() {
    std::lock_guard<std::mutex> g(Lock);
    return Got;
  }
  std::mutex Lock;
  std::string Answer = "OK2\r\n", Got;
  bool Answered = false;
  // Created signalled, so a connection holds nobody up until a test calls Hold.
  HANDLE Released = CreateEvent(nullptr, TRUE, TRUE, nullptr);
};

// Runs a real TCastForm against two in-memory listeners: the audio source logs in on 8001, one
// above the profile's port, and the metadata requests arrive on 8000. Tests steer the next login
// through Answer and Refuse and look at the result through Source, Sources and Meta.
class CastForm : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    // The virtual clock comes before the listeners and the form, and TearDown drops it after them,
    // so that their waits begin and end on the same clock.
    Clock = std::make_unique<TVirtualClock>();
    // Answer and Refuse are read when a client connects, so a test can change them between two
    // connects. Source is the latest connection, and Sources counts only the accepted ones.
    InprocListen("cast", 8001, [this]() -> std::shared_ptr<TInprocConnection> {
      if (Refuse) return nullptr;
      Source = std::make_shared<TFakeCaster>();
      Source->Answer = Answer;
      ++Sources;
      return Source;
    });
    // Every metadata request opens a connection of its own, so the length of Meta is the number of
    // requests.
    InprocListen("cast", 8000, [this] { return Meta.emplace_back(std::make_shared<TFakeCaster>()); });
    Form = std::make_unique<TCastForm>(nullptr, "Software\\Drennic\\Tollimar");
    TCastProfile& p = Form->Settings.Profiles[0];
    p.RemoteHost = "inproc:cast";
    p.Password = "p&ss w";
  }
  void TearDown() override {
    // A sender still held in Received could not finish, so it is let go before the form is
    // destroyed.
    if (Source) Source->Release();
    Form.reset();
    InprocUnlisten("cast", 8001);
    InprocUnlisten("cast", 8000);
    Clock.reset();
    TAppTest::TearDown();
  }
  void Pump(int Ms = 20) { DelayMs(Ms, true); }
  // The click only starts the login, so the form is polled until it is no longer busy. The limit
  // of 2000 times 10 ms is 20 virtual seconds, twice the ten that a silent server takes to fail.
  // On a connected form the click disconnects instead.
  bool ConnectNow() {
    Form->btnConnectClick(nullptr);
    for (int i = 0; i < 2000 && Form->Busy(); ++i) Pump(10);
    return Form->Connected();
  }
  void Feed(int Buffers) {
    // A tenth of a second of silence: 44100 samples times 4 bytes is 176400 bytes per second. The
    // buffers are handed over back to back with no pumping between them, so a large count can
    // outrun the sending thread.
    static const std::string pcm(17640, '\0');
    WAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
    for (int i = 0; i < Buffers; ++i) Form->BufferReady(&f, pcm.data(), int32_t(pcm.size()));
  }

  std::unique_ptr<TVirtualClock> Clock;
  std::shared_ptr<TFakeCaster> Source;
  std::vector<std::shared_ptr<TFakeCaster>> Meta;
  std::string Answer = "OK2\r\n";
  bool Refuse = false;
  int Sources = 0;
  std::unique_ptr<TCastForm> Form;
};

TEST_F(CastForm, ShoutcastLogsInOnPortPlusOneAndSendsMetadataOnThePort) {
  Form->SetTitle("A & B");
  ASSERT_TRUE(ConnectNow()) << Form->StatusText();
  EXPECT_EQ(Form->StatusText(), "Source stream connected");
  EXPECT_EQ(Form->btnConnect->Caption(), "Disconnect");
  EXPECT_EQ(Source->Text(),
            "p&ss w\nicy-name:Unnamed\nicy-genre:Unknown Genre\nicy-url:http://localhost/\n"
            "icy-pub:1\nicy-br:24\n\n");
  Feed(10);  // the encoder opens with the first buffer and sends the metadata
  for (int i = 0; i < 100 && (Meta.empty() || Meta.back()->Text().empty()); ++i) Pump();
  ASSERT_EQ(Meta.size(), 1u);
  // The scheme is gone from the URL here, while the login headers above carry it in full.
  EXPECT_EQ(Meta[0]->Text(),
            "GET /admin.cgi?pass=p%26ss%20w&mode=updinfo&song=A%20%26%20B&url=localhost/ HTTP/1.0\n"
            "Host:inproc:cast:8000\nUser-Agent:Mozilla\n\n");
  for (int i = 0; i < 100 && Form->BytesSent() == 0; ++i) Pump();
  EXPECT_GT(Form->BytesSent(), 0);
  // The login text checked above is 95 bytes long and everything after it is audio, so BytesSent
  // has to leave the login out.
  EXPECT_EQ(Source->Text().size(), 95 + size_t(Form->BytesSent()));
  Form->SetTitle("A & B");  // unchanged: nothing sent
  Form->SetTitle("C");
  Pump(100);
  // One request for "A & B" and one for "C"; the repeated title opened none.
  EXPECT_EQ(Meta.size(), 2u);
  Form->btnConnectClick(nullptr);
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(Form->StatusText(), "Disconnected");
  EXPECT_TRUE(Source->ClientClosed());
}

TEST_F(CastForm, AnswersThatFailAndSilence) {
  struct {
    const char* answer;
    bool ok;
  } cases[] = {{"o", true}, {"X", false}, {"", false}};
  for (auto& c : cases) {
    Answer = c.answer;
    int64_t before = Clock->Now();
    EXPECT_EQ(ConnectNow(), c.ok) << c.answer;
    EXPECT_EQ(Form->StatusText(), c.ok ? "Source stream connected" : "Error connecting to host") << c.answer;
    EXPECT_EQ(Form->AutoConnectBlocked(), !c.ok);
    if (!*c.answer) {
      EXPECT_GE(Clock->Now() - before, 10000 * int64_t(1000000));  // ten seconds of silence
    }
    // Back to the unconnected state, since a click on a connected form would end the stream
    // instead of starting the next case.
    Form->Disconnect(true);
  }
  // A blocked stream does not connect by itself; the button does.
  Form->Settings.AutoConnect = true;
  // A good answer this time, so an attempt would be accepted and counted. An unchanged count
  // therefore means that nothing was tried, and that the block from the silent case outlived the
  // Disconnect.
  Answer = "OK";
  int sources = Sources;
  Feed(2);
  Pump(100);
  EXPECT_EQ(Sources, sources);
  EXPECT_TRUE(ConnectNow());
  // Refused and not a port.
  Form->Disconnect(true);
  Refuse = true;
  EXPECT_FALSE(ConnectNow());
  Form->Settings.Profiles[0].RemotePort = "eighty";
  EXPECT_FALSE(ConnectNow());
  EXPECT_EQ(Form->StatusText(), "Error connecting to host");
}

TEST_F(CastForm, AFullRingCountsDropouts) {
  ASSERT_TRUE(ConnectNow());
  Source->Hold();  // the server takes nothing: the thread is held in its first send
  // The first buffer and the pause bring the sending thread into the held send; only then does the
  // flood of 150 find nobody emptying the ring.
  Feed(1);
  Pump(100);
  Feed(150);
  EXPECT_GE(Form->Dropouts(), 40);
  EXPECT_LE(Form->Dropouts(), 51);
  Form->Show();
  Pump(300);
  EXPECT_NE(Form->StatusText().find(" bytes sent ("), std::string::npos) << Form->StatusText();
  EXPECT_NE(Form->StatusText().find(" dropouts)"), std::string::npos) << Form->StatusText();
  Source->Release();
}

TEST_F(CastForm, ASendErrorCountsDownAndReconnects) {
  ASSERT_TRUE(ConnectNow());
  Feed(1);
  Pump(50);
  Source->Close();  // the server goes away
  // The form notices the loss when a send fails, so it needs another buffer after the server has
  // closed.
  Feed(1);
  for (int i = 0; i < 100 && Form->Connected(); ++i) Pump();
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(Form->StatusText(), "Connection to remote server lost");
  std::vector<std::string> captions;
  int sources = Sources;
  // Sampling every 100 ms for up to six seconds outlasts the five-second countdown. Only changes
  // of the caption are kept, so each number appears once however many samples see it.
  for (int i = 0; i < 60 && Sources == sources; ++i) {
    Pump(100);
    if (captions.empty() || captions.back() != Form->btnConnect->Caption())
      captions.push_back(Form->btnConnect->Caption());
  }
  // The server may see the new source before the button shows it.
  for (int i = 0; i < 100 && Form->Busy(); ++i) Pump();
  Pump();  // the caption comes by message from the stream's thread
  if (captions.back() != Form->btnConnect->Caption()) captions.push_back(Form->btnConnect->Caption());
  // On a loaded machine the button may show a plain "Connect" while the new connection is made.
  captions.erase(std::remove(captions.begin(), captions.end(), "Connect"), captions.end());
  EXPECT_EQ(captions, (std::vector<std::string>{"Connect [5]", "Connect [4]", "Connect [3]", "Connect [2]",
                                                "Connect [1]", "Disconnect"}));
  for (int i = 0; i < 100 && Form->Busy(); ++i) Pump();
  EXPECT_TRUE(Form->Connected());
  // A press on the button during the countdown stops it.
  Form->SettingsChanged();
  EXPECT_EQ(Form->StatusText(), "Reconnecting");
  // One and a half seconds puts the sample between two ticks of the countdown, after [5] has
  // become [4].
  Pump(1500);
  EXPECT_EQ(Form->btnConnect->Caption(), "Connect [4]");
  Form->btnConnectMouseDown(nullptr, mbLeft, TShiftState(), 0, 0);
  EXPECT_EQ(Form->btnConnect->Caption(), "Connect");
  EXPECT_EQ(Form->StatusText(), "No Connection");
  sources = Sources;
  // Six seconds is longer than the whole countdown, so one still running would have made a new
  // source by now.
  Pump(6000);
  EXPECT_EQ(Sources, sources);
}

}  // namespace

namespace {

TEST(CastFormats, ListedFromTheEncoder) {
  std::vector<mp3_EncoderFormat> formats = CastEncoderFormats();
  ASSERT_FALSE(formats.empty());
  // The result is an index into the list just fetched, or -1 when no entry has this rate, channel
  // count and bit rate.
  int32_t i = FindCastFormat(formats, 22050, 1, 24000);  // the default
  ASSERT_GE(i, 0);
  EXPECT_EQ(CastFormatText(formats[size_t(i)]), "24 kBit/sek., 22.050 Hz, Mono");
  EXPECT_EQ(CastFormatText({44100, 2, 128000}), "128 kBit/sek., 44.100 Hz, Stereo");
  EXPECT_EQ(FindCastFormat(formats, 1, 1, 1), -1);
}

TEST_F(CastForm, TheAdminPageOpensWithTheEncodedPassword) {
  const std::string record = Path("shell.txt");
  // The variable makes the shell call write its verb and target to this file, which the test then
  // compares. It is removed right after the click so that later tests do not record.
  setenv("MM_SHELL_RECORD", record.c_str(), 1);
  Form->Settings.Profiles[0].RemoteHost = "radio.example";
  Form->btnServerControlClick(nullptr);
  unsetenv("MM_SHELL_RECORD");
  EXPECT_EQ(ReadWholeFile(record), "open\thttp://radio.example:8000/admin.cgi?pass=p%26ss%20w\t\n");
  // The password never reaches the log.
  for (const std::string& line : Log) EXPECT_EQ(line.find("p&ss"), std::string::npos) << line;
}

// Answers the modal dialog a window opens, from its message loop.
class TCastDialogAnswer {
 public:
  // The click that opens a modal dialog does not return until the dialog closes, so the answer has
  // to come from a timer served by the dialog's own message loop. The object must therefore be
  // created before the click and outlive it.
  explicit TCastDialogAnswer(std::function<void()> Do) : FDo(std::move(Do)), FTimer(nullptr) {
    FTimer.SetInterval(50);
    FTimer.SetOnTimer(TNotifyEvent(this, &TCastDialogAnswer::Tick));
  }

 private:
  void Tick(TObject*) {
    // Stopped before the action, so that it runs once even if the action itself serves messages.
    FTimer.SetEnabled(false);
    FDo();
  }
  std::function<void()> FDo;
  TTimer FTimer;
};

TEST_F(CastForm, TheProfileDialogShowsEditsAndAddsProfiles) {
  if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
  TCastProfile second;
  second.Name = "Second";
  second.RemoteHost = "b.example";
  second.Shoutcast = false;
  TCastConfigForm dialog(nullptr);
  dialog.SetProfiles({Form->Settings.Profiles[0], second}, 1);
  EXPECT_EQ(dialog.editServer->Text(), "b.example");
  EXPECT_TRUE(dialog.rbIcecast->Checked());
  dialog.cbProfile->SetItemIndex(0);
  // Setting the index from code does not raise the change event in the VCL, so the handler is
  // called by hand.
  dialog.cbProfileChange(nullptr);
  EXPECT_EQ(dialog.editServer->Text(), "inproc:cast");
  EXPECT_TRUE(dialog.rbShoutcast->Checked());
  // A new name makes a new profile of the fields; "\" would nest registry keys.
  dialog.cbProfile->SetText("new\\one");
  dialog.editPort->SetText("9000");
  // The unknown name is appended as a third profile. It takes the fields on display, the host of
  // profile 0 with the new port, and profile 0 itself keeps port 8000.
  dialog.Accept();
  ASSERT_EQ(dialog.Profiles().size(), 3u);
  EXPECT_EQ(dialog.Selected(), 2);
  EXPECT_EQ(dialog.Profiles()[2].Name, "new_one");
  EXPECT_EQ(dialog.Profiles()[2].RemotePort, "9000");
  EXPECT_EQ(dialog.Profiles()[2].RemoteHost, "inproc:cast");
  EXPECT_EQ(dialog.Profiles()[0].RemotePort, "8000");
  dialog.cbProfile->SetText("");
  dialog.Accept();
  EXPECT_EQ(dialog.Profiles()[size_t(dialog.Selected())].Name, "default");

  // From the window: OK takes the profile and counts down to a connect.
  TCastDialogAnswer answer([&] {
    auto* open = dynamic_cast<TCastConfigForm*>(Form->FindComponent("CastConfigForm"));
    ASSERT_NE(open, nullptr);
    open->editServer->SetText("radio.example");
    open->btnOK->Click();
  });
  Form->btnConfigClick(nullptr);
  EXPECT_EQ(Form->Profile().RemoteHost, "radio.example");
  EXPECT_EQ(Form->Countdown(), 5);
  EXPECT_EQ(Form->btnConnect->Caption(), "Connect [5]");
  EXPECT_EQ(Form->FindComponent("CastConfigForm"), nullptr);
}

TEST_F(CastForm, TheFormatDialogListsTheEncodersFormats) {
  if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
  TCastFormatForm dialog(nullptr);
  EXPECT_EQ(dialog.Caption(), "MP3 Format Selection");
  ASSERT_EQ(dialog.cbType->Items()->Count(), 1);
  EXPECT_EQ(dialog.cbType->Items()->Strings(0), "MPEG Layer-3");
  dialog.SetFormat(22050, 1, 24000);
  ASSERT_GT(dialog.cbFormat->Items()->Count(), 1);
  ASSERT_GE(dialog.cbFormat->ItemIndex(), 0);
  EXPECT_EQ(dialog.cbFormat->Items()->Strings(dialog.cbFormat->ItemIndex()), "24 kBit/sek., 22.050 Hz, Mono");
  // The dialog lists the formats in the encoder's order, so an index found in this list can be
  // used as the combo box's item index.
  const std::vector<mp3_EncoderFormat> formats = CastEncoderFormats();
  const int32_t stereo = FindCastFormat(formats, 44100, 2, 128000);
  ASSERT_GE(stereo, 0);

  TCastDialogAnswer answer([&] {
    auto* open = dynamic_cast<TCastFormatForm*>(Form->FindComponent("CastFormatForm"));
    ASSERT_NE(open, nullptr);
    open->cbFormat->SetItemIndex(stereo);
    open->btnOK->Click();
  });
  Form->btnFormatClick(nullptr);
  // OK copies the rate, channels and bit rate into the settings and starts the same five-second
  // countdown as a changed profile.
  EXPECT_EQ(Form->Settings.SampleRate, 44100);
  EXPECT_EQ(Form->Settings.NumChannels, 2);
  EXPECT_EQ(Form->Settings.BitRate, 128000);
  EXPECT_EQ(Form->Countdown(), 5);
}

}  // namespace
