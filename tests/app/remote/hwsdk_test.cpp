// The remote-control protocol against a simulated unit on an in-memory pair, on virtual
// time: the hand-shake of both families, what the unit sends, the display frames and the
// link's timing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "remote/HWSDK.h"

namespace {

using remotetest::MapPort;
using remotetest::TPeer;

using THwsdkUnit = remotetest::TUnitSim;

// Builds frames from numbers so that they can hold zero bytes, at which a plain string literal
// would be cut when turned into a std::string.
std::string HwsdkBytes(std::initializer_list<int> List) {
  std::string s;
  for (int b : List) s += char(b);
  return s;
}

struct THwsdkCommand {
  int32_t Cmd, Idx, Param;
  // Lets whole vectors of commands be compared, which checks their number and order as well as
  // their contents.
  bool operator==(const THwsdkCommand& o) const { return Cmd == o.Cmd && Idx == o.Idx && Param == o.Param; }
};

// Unit and RC sit on the two ends of one pair. A test usually sends from the unit, pumps virtual
// time so that RC can handle the bytes, and then looks at what the event handlers stored in
// FoundCount, LostCount, Updates and Commands. Unit->Take gives the opposite direction, what RC
// sent, already descrambled.
class RemoteProtocol : public apptest::TAppTest {
 protected:
  // The ports are mapped first because the unit opens COM2 in its constructor. The handlers are
  // set before SetActive so that no event of the opening link is missed.
  void SetUp() override {
    TAppTest::SetUp();
    Clock = std::make_unique<TVirtualClock>();
    MapPort(1, "pair:rc:1");
    MapPort(2, "pair:rc:2");
    Unit = std::make_unique<THwsdkUnit>();
    ASSERT_TRUE(Unit->Ok());
    RC = std::make_unique<TMMRemoteControl>(nullptr);
    RC->On_RC_Found = TNotifyEvent(this, &RemoteProtocol::Found);
    RC->On_RC_Lost = TNotifyEvent(this, &RemoteProtocol::Lost);
    RC->On_RC_Update = TMMRCUpdateEvent(this, &RemoteProtocol::Update);
    RC->On_RC_Command = TMMRCCommandEvent(this, &RemoteProtocol::Command);
    RC->SetActive(true);
    ASSERT_TRUE(RC->Serial()->Active());
  }
  // RC goes first, while the far end and the virtual clock still exist, and the clock goes after
  // both.
  void TearDown() override {
    RC.reset();
    Unit.reset();
    Clock.reset();
    TAppTest::TearDown();
  }
  void Pump(int Ms = 20) { DelayMs(Ms, true); }
  // Connects a unit of that firmware and returns what it received on the way.
  std::string Connect(const std::string& Version) {
    // The carriage returns come first because a descrambler that is out of step needs four bytes
    // to recover; a version line sent at once could lose its start.
    Unit->Send("\r\r\r\r\rV=" + Version + "\rID=12345678\r");
    // The reset waits 50 ms for the link before the rest goes out.
    Pump(200);
    // Take decodes only when it is called, so the mode has to be set before it. In text mode it
    // would look for the text reset in binary frames.
    Unit->Text = Version != "4.00";
    std::string got = Unit->Take();
    if (Version == "4.00") {
      // A binary unit counts as found only once this type frame has arrived, so the hand-shake is
      // not complete without it.
      Unit->Send(HwsdkBytes({0x8D, 0x03, 0x00, 0xFF}));
      Pump();
      got += Unit->Take();
    }
    // Drops the found command so that a test sees just its own commands. FoundCount and Updates
    // keep what the hand-shake left in them.
    Commands.clear();
    return got;
  }
  // What one display call sends, flushed.
  std::string Frames(const std::function<void()>& Call) {
    // Discards earlier traffic so that the result belongs to this call alone. The display methods
    // batch their output, hence the flush, and only 5 ms pass, little against the 2 s between
    // keep-alives.
    Unit->Take();
    Call();
    RC->Flush(false);
    Pump(5);
    return Unit->Take();
  }

 public:
  // The count goes up before the hook runs, so it is already right while WhileFound pumps messages
  // inside the event.
  void Found(TObject*) {
    ++FoundCount;
    if (WhileFound) WhileFound();
  }
  void Lost(TObject*) { ++LostCount; }
  void Update(TObject*, bool Initial) { Updates.push_back(Initial); }
  // The command is stored before the hook runs, so OnCommand sees a size of 1 while the first
  // command is being handled.
  void Command(TObject*, int32_t Cmd, int32_t Idx, int32_t Param) {
    Commands.push_back({Cmd, Idx, Param});
    if (OnCommand) OnCommand();
  }
  std::function<void()> OnCommand;

 protected:
  std::unique_ptr<TVirtualClock> Clock;
  std::unique_ptr<THwsdkUnit> Unit;
  std::unique_ptr<TMMRemoteControl> RC;
  int FoundCount = 0, LostCount = 0;
  // Runs inside the found event, as the program's message box with its own message loop does.
  std::function<void()> WhileFound;
  std::vector<bool> Updates;
  std::vector<THwsdkCommand> Commands;
};

TEST_F(RemoteProtocol, TextFirmwaresConnectAndUnknownOnesKeepBeingPolled) {
  Pump(1100);
  EXPECT_NE(Unit->Take().find("\r\r\r\r\r?=1\r"), std::string::npos);
  // Version 2.00 is not among the accepted firmwares: the answer must neither connect the link nor
  // stop the polling.
  Unit->Send("V=2.00\rID=1\r");
  Pump(1000);
  EXPECT_FALSE(RC->Connected());
  EXPECT_NE(Unit->Take().find("?=1\r"), std::string::npos);

  for (const char* version : {"1.50", "3.00", "3.00B", "3.00C"}) {
    SCOPED_TRACE(version);
    RC->SetActive(false);
    // Take does more than discard here: the unit follows a reset only while decoding, so bytes
    // left unread could leave its keys out of step for the next version.
    Unit->Take();
    RC->SetActive(true);
    FoundCount = 0;
    Updates.clear();
    std::vector<THwsdkCommand> seen;
    Unit->Send(std::string("\r\r\r\r\rV=") + version + "\rID=12345678\r");
    Pump(200);
    seen = Commands;
    const std::string got = Unit->Take();
    EXPECT_TRUE(RC->Connected());
    EXPECT_EQ(RC->ProtocolKind(), 0);
    EXPECT_TRUE(RC->HasFaders());
    EXPECT_EQ(RC->UnitID(), "12345678");
    EXPECT_EQ(FoundCount, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back() == (THwsdkCommand{rcFound, 0, 0}));
    EXPECT_EQ(Updates, std::vector<bool>{true});
    // The reset, the display mode and the glyphs, in that order.
    const size_t reset = got.find("Z166=1\r" + std::string(20, '0') + "\r");
    // The positions are compared below because the order matters: the reset must come ahead of the
    // settings that follow it.
    const size_t mode = got.find("Z024=1\r");
    const size_t glyph = got.find("C044=781514157800\r");
    EXPECT_NE(reset, std::string::npos);
    EXPECT_NE(got.find("C064=205554557800\r"), std::string::npos);
    EXPECT_NE(got.find("C031=00242E240000\r"), std::string::npos);
    EXPECT_LT(reset, mode);
    EXPECT_LT(mode, glyph);
    Commands.clear();
  }
  // Buttons, fader starts and fader values once connected; bad lines are dropped.
  Unit->Send("T24=1\rF02=0\rS1=3ff\rS7=1\rTxy=1\rT05=abc\r=1\rT05=\rnothing\r");
  Pump();
  // Fader values are hexadecimal, so S1=3ff gives 1023. The other six lines raise no command: S7
  // as well as those with a bad or missing index or value.
  std::vector<THwsdkCommand> expected = {{rcButton, 24, 1}, {rcFaderStart, 2, 0}, {rcFaderValue, 1, 1023}};
  EXPECT_EQ(Commands, expected);
  EXPECT_TRUE(Logged("not a number"));
}

TEST_F(RemoteProtocol, BinaryUnitGetsItsResetAndSpeaksFrames) {
  Unit->Send("V=4.00\rID=12345678\r");
  Pump(200);
  // The kind is 2 as soon as version 4.00 is seen; the type frame sent further down turns it into
  // 1.
  EXPECT_EQ(RC->ProtocolKind(), 2);
  const std::string got = Unit->Take();
  const std::string ff(5, '\xFF');
  // Ends the test here if the answer is short, since the fixed offsets below reach up to byte 24.
  ASSERT_GE(got.size(), 30u);
  EXPECT_EQ(got.substr(0, 10), ff + ff);
  EXPECT_EQ(got.substr(10, 6), HwsdkBytes({0x25, 0x90, 0xF5, 0x43, 0x02, 0xFF}));
  EXPECT_EQ(got[16], '\x31');
  // These four data bytes are checked by range only. They must stay below 250 because 255 ends a
  // frame and a receiver drops 250 to 254.
  for (int i = 17; i < 21; ++i) EXPECT_LT(uint8_t(got[i]), 250);
  EXPECT_EQ(got.substr(21, 4), HwsdkBytes({0xFF, 0x29, 0x01, 0xFF}));
  // The same glyph bytes went to the text unit as C044=781514157800. Here they are stored as
  // character 1, which is what display text uses for a capital A with umlaut; character 8 below is
  // the plus-minus sign.
  EXPECT_NE(got.find(HwsdkBytes({0x2A, 1, 0x78, 0x15, 0x14, 0x15, 0x78, 0xFF})), std::string::npos);
  EXPECT_NE(got.find(HwsdkBytes({0x2A, 8, 0x00, 0x24, 0x2E, 0x24, 0x00, 0xFF})), std::string::npos);
  EXPECT_TRUE(RC->Serial()->KeepAlive);
  // No found command before the type frame.
  EXPECT_TRUE(Commands.empty());
  Unit->Send(HwsdkBytes({0x8D, 0x01, 0x00, 0xFF}));
  Pump();
  EXPECT_TRUE(RC->HasFaders());
  EXPECT_EQ(RC->ProtocolKind(), 1);
  ASSERT_EQ(Commands.size(), 1u);
  EXPECT_TRUE(Commands[0] == (THwsdkCommand{rcFound, 0, 0}));
  Commands.clear();

  // A jog frame inside the quiet time after the hand-shake (about 170 ms now) is dropped.
  Unit->Send("\x88\x05\xFF");
  Pump();
  EXPECT_TRUE(Commands.empty());
  Pump(150);
  Unit->Send("\x88\x05\xFF");
  Pump();

  // In the data bytes bit 7 is the sign of a wheel step or the pressed state of a button: 0x83 is
  // -3, and 0x95 is button 21 pressed while 0x15 is its release. A search wheel step of 15 comes
  // out as 7. Fader values come as two five-bit halves, low one first: 0x01, 0x02 is 1 + 2 * 32 =
  // 65, and 0x1F, 0x1F is 31 + 31 * 32 = 1023.
  const struct {
    std::string Frame;
    THwsdkCommand Expected;
  } cases[] = {
      {HwsdkBytes({0x84, 0x03}), {rcSearchWheel, 0, 3}},
      {HwsdkBytes({0x84, 0x83}), {rcSearchWheel, 0, -3}},
      {HwsdkBytes({0x85, 0x8F}), {rcSearchWheel, 1, -7}},
      {HwsdkBytes({0x80, 0x95}), {rcButton, 21, 1}},
      {HwsdkBytes({0x80, 0x15}), {rcButton, 21, 0}},
      {HwsdkBytes({0x81, 0x82}), {rcFaderStart, 2, 1}},
      {HwsdkBytes({0x82, 0x1F, 0x1F}), {rcFaderValue, 1, 1023}},
      {HwsdkBytes({0x83, 0x01, 0x02}), {rcFaderValue, 2, 65}},
      {HwsdkBytes({0x87, 0xBF}), {rcTrackEncoder, 1, -63}},
      {HwsdkBytes({0x89, 0x41}), {rcJogWheel, 1, 1}},
      {HwsdkBytes({0x8A, 0x02}), {rcPitchEncoder, 0, 2}},
      {HwsdkBytes({0x8C, 0xB3}), {rcSpecialKey, 51, 1}},
      // Bytes 250-254 are dropped from frames.
      {HwsdkBytes({0x84, 0xFA, 0xFE, 0x01}), {rcSearchWheel, 0, 1}},
  };
  for (const auto& c : cases) Unit->Send(c.Frame + '\xFF');
  // Unknown codes and wrong lengths are ignored; an empty frame too.
  Unit->Send(HwsdkBytes({0x90, 0x01, 0xFF, 0x80, 0x01, 0x02, 0xFF, 0x82, 0x01, 0xFF, 0xFF}));
  Pump();
  // The leading entry is the jog frame sent after the quiet time; the identical one sent during it
  // must have left nothing.
  std::vector<THwsdkCommand> expected = {{rcJogWheel, 0, 5}};
  for (const auto& c : cases) expected.push_back(c.Expected);
  EXPECT_EQ(Commands, expected);
}

// The case of the command letter picks the deck, as in X and x for text. Numbers are limited and
// rounded before they are written: a pitch value of -12.6 becomes 13, sent as 00d after Q8 for the
// negative side, and 5000 is held at 1000, sent as 3e8. A third level of -1 means two levels only,
// so 255 and 16 give ff10. Text goes out in the Windows-1252 code page, where the euro sign is
// 0x80, with control characters as spaces, unknown ones as '?', and at most 79 characters.
TEST_F(RemoteProtocol, TextDisplayFrames) {
  Connect("3.00");
  const struct {
    const char* Name;
    std::function<void(TMMRemoteControl&)> Call;
    std::string Expected;
  } cases[] = {
      {"time", [](TMMRemoteControl& r) { r.ShowTime(0, false, 61230, false, false, 0, false); }, "Y813012=02643\r"},
      {"blank time", [](TMMRemoteControl& r) { r.ShowTime(1, true, -1, false, true, 0, true); },
       "y873012=00000\rf3012=       \r"},
      {"lamp", [](TMMRemoteControl& r) { r.SetLamp(3, 1, false); }, "L3=1\r"},
      {"rect", [](TMMRemoteControl& r) { r.SendRect(1, 1, 5, 10, 4, 2); }, "r022040a=5\r"},
      {"rect without size", [](TMMRemoteControl& r) { r.SendRect(1, 1, 5, 0, 4, 2); }, ""},
      {"preload", [](TMMRemoteControl& r) { r.ShowPreload(0, 50); }, "R0190407=1\rR0120407=0\r"},
      {"level display", [](TMMRemoteControl& r) { r.InitLevelDisplay(1); }, "vdf00410=81\r"},
      {"levels", [](TMMRemoteControl& r) { r.ShowLevels(0, 1, 2, 3, 4); }, "W=01020304\r"},
      {"mono levels", [](TMMRemoteControl& r) { r.ShowLevels(0, 255, 16, -1, 0); }, "W=ff10\r"},
      {"text", [](TMMRemoteControl& r) { r.ShowText(1, "\xC3\x84\x01\rb\xE2\x82\xAC\xE2\x9C\x93", false, true); },
       "x01400001=\xC4  b\x80?\r"},
      {"long text", [](TMMRemoteControl& r) { r.ShowText(0, std::string(100, 'a'), false, false); },
       "X01400000=" + std::string(79, 'a') + "\r"},
      {"pitch", [](TMMRemoteControl& r) { r.ShowPitch(0, 8, "P", 2.5, false, true); }, "E009000=P +2.5%   \xB1 8%\r"},
      {"negative pitch", [](TMMRemoteControl& r) { r.ShowPitch(1, 16, "", -10.24, false, true); },
       "e009000=-10.2%  \xB1 16%\r"},
      {"pitch value", [](TMMRemoteControl& r) { r.ShowPitchValue(0, -12.6); }, "Q8=00d\r"},
      {"big pitch value", [](TMMRemoteControl& r) { r.ShowPitchValue(0, 5000); }, "Q0=3e8\r"},
      {"track", [](TMMRemoteControl& r) { r.ShowTrackNumber(0, true, 5, false); }, "F0812= 05\r"},
      {"no track", [](TMMRemoteControl& r) { r.ShowTrackNumber(0, true, -1, false); }, "F0812=---\r"},
      {"display mode", [](TMMRemoteControl& r) { r.SetDisplayMode(1, 3); }, "Z024=3\r"},
      {"display area", [](TMMRemoteControl& r) { r.SetDisplayMode(0, 3); }, "R0007820=0\r"},
      {"BPM on a text unit", [](TMMRemoteControl& r) { r.ShowBPM(0, true, 120, false); }, ""},
      {"a third deck", [](TMMRemoteControl& r) { r.ShowTime(2, false, 1000, false, false, 0, false); }, ""},
  };
  // All cases run on one connection and share its display cache, so a case that repeats an earlier
  // frame could come back empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Frames([&] { c.Call(*RC); }), c.Expected);
  }
}

// Numbers are split in base 250, low part first, which keeps data bytes clear of 250 to 255. 61230
// ms is 6123 hundredths, 24 * 250 + 123, sent as 0x7B, 0x18; 128.4 BPM is 1284 tenths, 5 * 250 +
// 34, sent as 0x22, 0x05. The long time is held at 1999999 hundredths, that is 249 + 249 * 250 +
// 31 * 62500.
TEST_F(RemoteProtocol, BinaryDisplayFrames) {
  Connect("4.00");
  // For lamps and symbols 0x40 means on, 0x80 blinking and neither means off, added to the number:
  // lamp 3 on is 0x43, lamp 4 blinking 0x84. A two-colour lamp has a number for each colour, and
  // the unused one is switched off first: lamp 9 in colour 2 sends 0x09, then 0x40 + 35 = 0x63. In
  // text, characters without a mapping become '_' and control characters spaces.
  const struct {
    const char* Name;
    std::function<void(TMMRemoteControl&)> Call;
    std::string Expected;
  } cases[] = {
      {"time", [](TMMRemoteControl& r) { r.ShowTime(0, false, 61230, false, false, 0, true); },
       HwsdkBytes({0x10, 0x7B, 0x18, 0x00, 0x02, 0xFF})},
      {"blank time", [](TMMRemoteControl& r) { r.ShowTime(1, true, -1, false, false, 0, false); },
       HwsdkBytes({0x11, 0x00, 0x00, 0x60, 0x00, 0xFF})},
      {"suppressed blank", [](TMMRemoteControl& r) { r.ShowTime(0, false, -1, true, false, 0, false); }, ""},
      {"long time", [](TMMRemoteControl& r) { r.ShowTime(0, true, 2000000000, false, false, 0, false); },
       HwsdkBytes({0x10, 0xF9, 0xF9, 0x5F, 0x01, 0xFF})},
      {"lamp 7", [](TMMRemoteControl& r) { r.SetLamp(7, 2, false); }, HwsdkBytes({0x30, 0x02, 0xFF})},
      {"two colours", [](TMMRemoteControl& r) { r.SetLamp(9, 2, false); },
       HwsdkBytes({0x24, 0x09, 0xFF, 0x24, 0x63, 0xFF})},
      {"blinking colour", [](TMMRemoteControl& r) { r.SetLamp(29, 1, true); },
       HwsdkBytes({0x24, 0x9D, 0xFF, 0x24, 0x30, 0xFF})},
      {"lamp", [](TMMRemoteControl& r) { r.SetLamp(3, 1, false); }, HwsdkBytes({0x24, 0x43, 0xFF})},
      {"blinking lamp", [](TMMRemoteControl& r) { r.SetLamp(4, 1, true); }, HwsdkBytes({0x24, 0x84, 0xFF})},
      {"BPM", [](TMMRemoteControl& r) { r.ShowBPM(0, true, 128.4, false); }, HwsdkBytes({0x12, 0x22, 0x05, 0xFF})},
      {"zero BPM", [](TMMRemoteControl& r) { r.ShowBPM(1, true, 0, true); }, HwsdkBytes({0x13, 0x01, 0xA8, 0xFF})},
      {"hidden BPM", [](TMMRemoteControl& r) { r.ShowBPM(0, false, 99, false); }, HwsdkBytes({0x12, 0x00, 0x28, 0xFF})},
      {"pitch", [](TMMRemoteControl& r) { r.ShowPitch(0, 8, "", -2.5, false, true); },
       HwsdkBytes({0x14, 0x19, 0x60, 0xFF})},
      {"hidden pitch", [](TMMRemoteControl& r) { r.ShowPitch(1, 8, "", 3, false, false); },
       HwsdkBytes({0x15, 0x00, 0x04, 0xFF})},
      {"pitch value", [](TMMRemoteControl& r) { r.ShowPitchValue(1, 300); }, HwsdkBytes({0x1B, 0x32, 0x41, 0xFF})},
      {"track", [](TMMRemoteControl& r) { r.ShowTrackNumber(1, true, 300, true); },
       HwsdkBytes({0x17, 0x32, 0x81, 0xFF})},
      {"no track", [](TMMRemoteControl& r) { r.ShowTrackNumber(0, false, 3, false); }, HwsdkBytes({0x16, 0, 4, 0xFF})},
      {"list position", [](TMMRemoteControl& r) { r.ShowListPosition(0, true, -1, false); },
       HwsdkBytes({0x26, 0x01, 0x04, 0xFF})},
      {"time mode", [](TMMRemoteControl& r) { r.ShowTimeMode(0, 1); },
       HwsdkBytes({0x18, 0x01, 0xFF, 0x18, 0x42, 0xFF, 0x18, 0x03, 0xFF})},
      {"track mode", [](TMMRemoteControl& r) { r.ShowTrackMode(1, true); }, HwsdkBytes({0x19, 0x40, 0xFF})},
      {"loop start", [](TMMRemoteControl& r) { r.ShowLoopStartMark(0, true, true); }, HwsdkBytes({0x18, 0x84, 0xFF})},
      {"loop end", [](TMMRemoteControl& r) { r.ShowLoopEndMark(0, true, false); }, HwsdkBytes({0x18, 0x45, 0xFF})},
      {"shuffle", [](TMMRemoteControl& r) { r.ShowShuffle(0, 5); }, HwsdkBytes({0x18, 0x88, 0xFF})},
      {"single play", [](TMMRemoteControl& r) { r.ShowSinglePlay(1, 1); }, HwsdkBytes({0x19, 0x47, 0xFF})},
      {"wheel mode", [](TMMRemoteControl& r) { r.ShowWheelMode(1, 2); },
       HwsdkBytes({0x19, 0x0A, 0xFF, 0x19, 0x4B, 0xFF, 0x19, 0x0C, 0xFF, 0x33, 0x01, 0xFF})},
      {"symbol 13", [](TMMRemoteControl& r) { r.ShowSymbol13(0, true); }, HwsdkBytes({0x18, 0x4D, 0xFF})},
      {"pitch mode", [](TMMRemoteControl& r) { r.ShowPitchMode(0, 2, true); },
       HwsdkBytes({0x18, 0x0E, 0xFF, 0x18, 0x8F, 0xFF})},
      {"position", [](TMMRemoteControl& r) { r.ShowPosition(0, true, 50); },
       HwsdkBytes({0x1C, 0x55, 0x95, 0x00, 0x40, 0xFF})},
      {"hidden position", [](TMMRemoteControl& r) { r.ShowPosition(1, false, 50); },
       HwsdkBytes({0x1D, 0x00, 0x00, 0x00, 0x40, 0xFF})},
      {"text", [](TMMRemoteControl& r) { r.ShowText(0, "\xC3\x84 \xC3\xBC \xC3\xBF\x0A\xE2\x9C\x93", false, false); },
       HwsdkBytes({0x20, 0x01, 0x20, 0x06, 0x20, 0x5F, 0x20, 0x5F, 0xFF})},
      {"scrolling text", [](TMMRemoteControl& r) { r.ShowText(1, "ab", false, true); },
       HwsdkBytes({0x23, 'a', 'b', 0xFF})},
      {"levels on a binary unit", [](TMMRemoteControl& r) { r.ShowLevels(0, 1, 2, 3, 4); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Frames([&] { c.Call(*RC); }), c.Expected);
  }
  // Text is cut at 128 characters.
  EXPECT_EQ(Frames([&] { RC->ShowText(0, std::string(200, 'x'), false, false); }),
            "\x20" + std::string(128, 'x') + "\xFF");
}

TEST_F(RemoteProtocol, CachedFramesGoOutOnceUntilTheCacheIsReset) {
  Connect("4.00");
  // Each call is made twice with the same values, and only the first of each pair may produce a
  // frame. 120 BPM is 1200 tenths, 4 * 250 + 200, hence 0xC8, 0x04.
  EXPECT_EQ(
      Frames([&] {
        RC->SetLamp(3, 1, false);
        RC->SetLamp(3, 1, false);
        RC->ShowBPM(0, true, 120, false);
        RC->ShowBPM(0, true, 120, false);
        RC->ShowText(0, "a", false, false);
        RC->ShowText(0, "a", false, false);
        RC->ShowPosition(0, true, 10);
        RC->ShowPosition(0, true, 10);
      }),
      HwsdkBytes({0x24, 0x43, 0xFF, 0x12, 0xC8, 0x04, 0xFF, 0x20, 'a', 0xFF, 0x1C, 0x09, 0x00, 0x00, 0x40, 0xFF}));
  // A change of the refresh flag alone forces the text.
  EXPECT_EQ(Frames([&] { RC->ShowText(0, "a", true, false); }), HwsdkBytes({0x20, 'a', 0xFF}));
  // The lamp was already sent with this state, so only the emptied cache lets the same frame out
  // again.
  RC->ResetDisplayCache();
  EXPECT_EQ(Frames([&] { RC->SetLamp(3, 1, false); }), HwsdkBytes({0x24, 0x43, 0xFF}));
}

TEST_F(RemoteProtocol, BatchingImmediateSendsAndAFlushThatCouldNotSend) {
  Connect("3.00");
  // Above 448 bytes the batch goes at once, without a flush.
  Unit->Take();
  // Each line is 14 bytes with its carriage return. 32 lines make exactly 448 bytes, which is not
  // yet above the limit; the 33rd makes 462 and sends the batch. The last 7 lines wait for the
  // flush.
  for (int i = 0; i < 40; ++i) RC->QueueLine("L1=0123456789");
  Pump(5);
  EXPECT_EQ(Unit->Take().size(), 14u * 33);
  RC->Flush(false);
  Pump(5);
  EXPECT_EQ(Unit->Take().size(), 14u * 7);

  // Immediate sends go in pieces of at most one serial block.
  std::string big(1500, 'z');
  EXPECT_TRUE(RC->SendNow(reinterpret_cast<const uint8_t*>(big.data()), int32_t(big.size())));
  Pump(20);
  EXPECT_EQ(Unit->Take(), big);

  // While another immediate send runs, a flush keeps its batch for the next one.
  RC->QueueLine("L2=1");
  // The counter is static and stands for a send in progress. Raising it by hand makes SendLineNow
  // refuse its line, which is lost, while Flush leaves its batch alone. It has to be lowered
  // again, or later sends would be held back too.
  TMMRemoteControl::ImmediateSends()++;
  EXPECT_FALSE(RC->SendLineNow("dropped"));
  RC->Flush(false);
  Pump(5);
  EXPECT_EQ(Unit->Take(), "");
  TMMRemoteControl::ImmediateSends()--;
  RC->Flush(false);
  Pump(5);
  EXPECT_EQ(Unit->Take(), "L2=1\r");
}

TEST_F(RemoteProtocol, AQueueFailureClosesShowsAndReopensTheLink) {
  Connect("3.00");
  // The unit never raises RTS: nothing leaves the queue, which fills up.
  RC->Serial()->SetFlowMode(fcRTS_CTS);
  // Ten blocks more than the whole pool holds, so the queue runs out partway through the send.
  std::string big(SerialBlockSize * (SerialBlockCount + 10), 'q');
  // The call still returns true although the queue overflows; the failure shows only later, in the
  // log and the restart.
  EXPECT_TRUE(RC->SendNow(reinterpret_cast<const uint8_t*>(big.data()), int32_t(big.size())));
  // The link timer shows the failure and starts the link over, on the main thread.
  Pump(150);
  EXPECT_TRUE(Logged("SERIAL: Queue has no free Buffers !"));
  EXPECT_TRUE(RC->Serial()->Active());
  EXPECT_EQ(remotetest::BlocksTaken(*RC->Serial()), SerialBlockCount) << "the reopened link has its whole pool";
}

TEST_F(RemoteProtocol, LinkTimingKeepAliveBlinkUpdatesAndLoss) {
  Connect("3.00");
  Updates.clear();
  // Keep the unit talking for 10 s: keep-alives every 2 s, a blinking lamp every 500 ms.
  RC->SetLamp(2, 1, true);
  std::string got;
  // 25 rounds of 400 ms make the 10 s, and a line in each keeps the unit far from the 5000 ms of
  // silence that count as loss.
  for (int i = 0; i < 25; ++i) {
    Unit->Send("Z=0\r");
    Pump(400);
    got += Unit->Take();
  }
  int on = 0, off = 0, keepAlive = 0;
  // The lamp changes every 500 ms, so 10 s bring about 20 lamp lines, half of them with 1 and half
  // with 0. The character after "L2=" tells which.
  for (size_t at = 0; (at = got.find("L2=", at)) != std::string::npos; ++at) (got[at + 3] == '1' ? on : off)++;
  // A keep-alive is an empty line, visible as a carriage return right after the one that ended the
  // line before. One every 2 s makes five.
  for (size_t at = 0; (at = got.find("\r\r", at)) != std::string::npos; ++at) ++keepAlive;
  EXPECT_NEAR(on, 10, 1);
  EXPECT_NEAR(off, 10, 1);
  EXPECT_NEAR(keepAlive, 5, 1);
  // Updates was emptied after the hand-shake, so this is a single later update, not marked as
  // initial.
  EXPECT_EQ(Updates, std::vector<bool>{false});
  EXPECT_EQ(LostCount, 0);

  // Silence: lost once after 5000 ms, then polled again.
  Unit->Send("Z=0\r");
  // Lets the last line arrive, which starts the silence anew. 20 + 4900 ms is still below 5000 and
  // the next 300 ms go past it.
  Pump(20);
  Pump(4900);
  EXPECT_EQ(LostCount, 0);
  EXPECT_TRUE(RC->Connected());
  Pump(300);
  EXPECT_EQ(LostCount, 1);
  EXPECT_FALSE(RC->Connected());
  EXPECT_FALSE(RC->Serial()->KeepAlive);
  Unit->Take();
  Pump(5000);
  // Another 5 s of silence must not report the loss a second time.
  EXPECT_EQ(LostCount, 1);
  EXPECT_NE(Unit->Take().find("\r\r\r\r\r?=1\r"), std::string::npos);
}

TEST_F(RemoteProtocol, BinaryKeepAliveAndCloseReset) {
  Connect("4.00");
  Unit->Send(HwsdkBytes({0x8C, 0x01, 0xFF}));
  // The frames from the unit on both sides of this wait keep it from being taken as lost while the
  // test waits for a keep-alive.
  Pump(1990);
  Unit->Take();
  Unit->Send(HwsdkBytes({0x8C, 0x01, 0xFF}));
  Pump(2000);
  EXPECT_NE(Unit->Take().find(HwsdkBytes({0x29, 0x00, 0xFF})), std::string::npos);
  RC->SetActive(false);
  EXPECT_FALSE(RC->Serial()->Active());
  // No time is pumped between closing and reading, so the reset must have left before SetActive
  // returned. Its last data byte is 0x01, where the reset of the hand-shake has 0x02.
  EXPECT_EQ(Unit->Take(), std::string(5, '\xFF') + HwsdkBytes({0x25, 0x90, 0xF5, 0x43, 0x01, 0xFF}));
  EXPECT_EQ(RC->Version(), "");
  EXPECT_EQ(RC->ProtocolKind(), 0);
}

TEST_F(RemoteProtocol, OverlongLinesAndNoiseDoNoHarm) {
  Connect("3.00");
  // A line longer than the receive buffer is dropped up to its end.
  Unit->Send("T01=" + std::string(2000, '1') + "\rT02=1\r");
  Pump();
  // Exactly one command: the overlong line must raise none, and dropping it must not swallow the
  // line behind it.
  ASSERT_EQ(Commands.size(), 1u);
  EXPECT_TRUE(Commands[0] == (THwsdkCommand{rcButton, 2, 1}));
  Commands.clear();
  // Raw noise on the wire: the descrambler is back in step after four bytes.
  Unit->Peer.Write("\x13\x99\x42\x07");
  // The noise went out past the unit's scrambler. The receiver's state now consists of those four
  // bytes, so the sender is set to the same value, first byte highest. The carriage return sent
  // next ends whatever line the noise decoded to.
  Unit->Tx.State = 0x13994207;
  Unit->Send("\rT03=1\r");
  Pump();
  ASSERT_FALSE(Commands.empty());
  EXPECT_TRUE(Commands.back() == (THwsdkCommand{rcButton, 3, 1}));
}

// A unit that floods the link does not hold the main thread: a message posted when the
// first line is handled is served long before the last, and every line arrives in order.
TEST_F(RemoteProtocol, AFloodFromTheUnitLeavesTheMainThreadServing) {
  Connect("3.00");
  struct TMarker {
    size_t* Seen;
    std::vector<THwsdkCommand>* Commands;
    // Notes how many commands had been handled when the posted message was served. If it never is,
    // the count stays 0 and the check below fails.
    void WndProc(TMessage& M) {
      if (M.Msg == WM_USER + 7) *Seen = Commands->size();
    }
  };
  size_t seen = 0;
  TMarker marker{&seen, &Commands};
  HWND window = AllocateHWnd(TWndMethod(&marker, &TMarker::WndProc));
  OnCommand = [&] {
    // Command stores before it calls this hook, so the message is posted once, while the first
    // line is being handled.
    if (Commands.size() == 1) PostMessage(window, WM_USER + 7, 0, 0);
  };
  const size_t lines = 40000;  // 240 KB
  std::string flood;
  // The index runs through 1 to 9 over and over, so a lost or swapped line shows up in the
  // comparison below.
  for (size_t i = 0; i < lines; ++i) flood += "T0" + std::to_string(1 + i % 9) + "=1\r";
  Unit->Send(flood);
  // Stops as soon as every line has arrived, and after 10 s of virtual time at the latest.
  for (int i = 0; i < 200 && Commands.size() < lines; ++i) Pump(50);
  // The hook refers to the window and to locals of this test, so it is removed before the window
  // is destroyed.
  OnCommand = nullptr;
  DeallocateHWnd(window);
  ASSERT_EQ(Commands.size(), lines);
  for (size_t i = 0; i < lines; ++i) ASSERT_EQ(Commands[i].Idx, int32_t(1 + i % 9)) << i;
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, lines / 4) << "the posted message waited for the flood";
}

TEST_F(RemoteProtocol, WhatArrivesDuringTheFoundMessageLeavesTheStreamInStep) {
  // The hand-shake and the start of a button line come in one read; the rest of that line and
  // another come while the found message shows. Lines cut then are not decoded, but the next
  // line after the message is, whole.
  WhileFound = [this] {
    // Pumping inside the found event lets the rest of the button line, T0 followed by 5=1, arrive
    // while the hand-shake is still being handled.
    Unit->Send("5=1\rT24=1\r");
    Pump(100);
  };
  Unit->Send("\r\r\r\r\rV=3.00\rID=12345678\rT0");
  Pump(300);
  ASSERT_TRUE(RC->Connected());
  // What became of the lines cut by the message is left open; only the line sent from here on has
  // to arrive whole.
  Commands.clear();
  Unit->Send("T07=1\r");
  Pump();
  ASSERT_EQ(Commands.size(), 1u);
  EXPECT_TRUE(Commands[0] == (THwsdkCommand{rcButton, 7, 1}));
  // A half line glued to another one would have been logged as a bad number.
  EXPECT_FALSE(Logged("not a number"));
}

TEST_F(RemoteProtocol, BinaryTextMappingAndTextUnitCharacters) {
  // The results 2 to 5, 7 and 8 are display character numbers, not letters; the accented u at the
  // end has none and becomes '_'.
  EXPECT_EQ(TMMRemoteControl::MapDisplayChars("\xC3\xA4\xC3\x96\xC3\xB6\xC3\x9C\xC3\x9F\xC2\xB1\xC3\xBA"),
            HwsdkBytes({2, 3, 4, 5, 7, 8, '_'}));
  // A text unit gets a space for the tab and '?' for what its code page lacks, where a binary unit
  // would get '_'.
  EXPECT_EQ(TMMRemoteControl::TextUnitChars("a\tb\xE2\x9C\x93"), "a b?");
}

}  // namespace
