// The frame every export shares: error records and their texts, the last error's state
// machine, events, the abort event and the MSF conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/MsgVec.h"
#include "win/Sync.h"

namespace {

// Stores an error the way an export body does.
void Fail(int32_t Code, TMsgValues Values = {}, int32_t Secondary = 0, TMsgValues SecondaryValues = {}) {
  GuardCall([&]() -> int32_t { ThrowMsgVec(Code, Values, Secondary, SecondaryValues); });
}

TEST(Frame, LastErrorStateMachine) {
  // Nothing stored: the stored code 0 equals the argument 0.
  StoreLastError(EMsgVec());
  EXPECT_STREQ(GetLastErrorText(0), "Failure!");
  EXPECT_STREQ(GetLastErrorText(0), "Failure!");  // 0 stays 0

  Fail(-110);
  struct {
    int32_t Code;
    const char* Text;
  } steps[] = {
      {-111, ""},                             // another code: empty, the error is kept
      {-110, "Unable to find or open file"},  // the stored code: its text, once
      {-110, ""},                             // then empty
  };
  for (auto& s : steps) EXPECT_STREQ(GetLastErrorText(s.Code), s.Text) << s.Code;

  // After an abort: empty, and the stored code is cleared.
  Fail(-100);
  EXPECT_STREQ(GetLastErrorText(-100), "");
  EXPECT_EQ(LastError().Code(), 0);
  // A success leaves the last error as it was.
  Fail(-42, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(GuardCall([] { return 1; }), 1);
  EXPECT_EQ(LastError().Code(), -42);
}

TEST(Frame, CommandFailureGivesTwoLines) {
  Fail(-105, {"READ TOC", 1, 2, 3}, -39, {4, 2, 0, 2, 0x3A, 0});
  EXPECT_STREQ(GetLastErrorText(-105),
               "'READ TOC' command failed on device 1:2:3\n"
               "Device contains no disc or is not ready (04h 02h 00h 02h 3Ah 00h)");
  Fail(-106, {100, 126, 0, 1, 0});
  EXPECT_STREQ(GetLastErrorText(-106), "Unable to read AUDIO sectors 100 to 126 on device 0:1:0");
}

TEST(Frame, TextsAreOwnedAndCutOnCharacterBoundaries) {
  // 300 characters, the last 200 of them two bytes each.
  std::string name(100, 'a');
  for (int i = 0; i < 200; ++i) name += "\xC3\xA4";
  {
    std::string temporary = name;
    Fail(-108, {temporary});
    temporary.assign(temporary.size(), 'x');  // the record keeps its own copy
  }
  const std::string text = GetLastErrorText(-108);
  EXPECT_LE(text.size(), 255u);
  EXPECT_GE(text.size(), 254u);
  EXPECT_EQ(text.rfind("Unable to open file \"" + std::string(100, 'a'), 0), 0u);
  // Ends on a whole character.
  const size_t prefix = std::strlen("Unable to open file \"") + 100;
  EXPECT_EQ((text.size() - prefix) % 2, 0u);

  // The secondary line is cut at 79 bytes.
  Fail(-1, {}, -101, {std::string(200, 'z')});
  EXPECT_EQ(std::string(GetLastErrorText(-1)), "Unable to initialize the ASPI manager\n" + std::string(79, 'z'));
}

TEST(Frame, EveryRowFormatsWithinItsValues) {
  // Every code of every range, with no values, numbers and texts: a "%s" never reads a
  // number, and nothing reads past the eight values.
  for (int32_t code = 1; code >= -426; --code) {
    const std::string row = GetErrorText(code);
    if (row.empty()) continue;
    Fail(code);
    EXPECT_NO_THROW(GetLastErrorText(code)) << code;
    Fail(code, {1, 2, 3, 4, 5, 6, 7, 8}, code, {"a", "b", "c", "d", "e", "f", "g", "h"});
    const std::string text = GetLastErrorText(code);
    if (code != 0 && code != -100) {
      EXPECT_NE(text.find('\n'), std::string::npos) << code;
    }
  }
  EXPECT_STREQ(GetErrorText(-134), "Unexpected failure creating tree cache");
  EXPECT_STREQ(GetErrorText(-999), "");
  Fail(-999);
  EXPECT_STREQ(GetLastErrorText(-999), "");
}

TEST(Frame, GuardKeepsEveryExceptionInside) {
  EXPECT_EQ(GuardCall([]() -> int32_t { throw std::bad_alloc(); }), -103);
  EXPECT_STREQ(GetLastErrorText(-103), "Memory allocation request failed");
  EXPECT_EQ(GuardCall([]() -> int32_t { throw std::runtime_error("x"); }), -102);
  EXPECT_STREQ(GetLastErrorText(-102), "Internal bugcheck detected");
}

struct TEventLog {
  std::vector<CDREventRecord> Events;
  std::vector<std::string> Texts;
  int32_t Answer = 1;
};

int32_t RecordEvent(intptr_t User, CDREventRecord* Event) {
  auto* log = reinterpret_cast<TEventLog*>(User);
  log->Events.push_back(*Event);
  log->Texts.push_back(Event->Event == 45 ? reinterpret_cast<const char*>(Event->Values[0]) : "");
  return log->Answer;
}

TEST(Frame, EventsReachTheCallback) {
  RegisterEventCallback(nullptr, 0);
  EXPECT_EQ(PostEvent(45, {"/tmp/image.iso"}), 1);  // without a callback: overwrite

  TEventLog log;
  RegisterEventCallback(RecordEvent, reinterpret_cast<intptr_t>(&log));
  EXPECT_EQ(PostEvent(25, {3, 1000}), 1);
  log.Answer = 0;
  EXPECT_EQ(PostEvent(45, {"/tmp/image.iso"}), 0);  // the callback cancels
  log.Answer = 77;
  EXPECT_EQ(PostEvent(24), 77);
  RegisterEventCallback(nullptr, 0);

  ASSERT_EQ(log.Events.size(), 3u);
  EXPECT_EQ(log.Events[0].Event, 25);
  EXPECT_EQ(log.Events[0].ValueCount, 2);
  EXPECT_EQ(log.Events[0].Values[0], 3);
  EXPECT_EQ(log.Events[0].Values[1], 1000);
  EXPECT_EQ(log.Events[0].Values[2], 0);
  EXPECT_EQ(log.Texts[1], "/tmp/image.iso");
  EXPECT_EQ(log.Events[2].ValueCount, 0);
}

TEST(Frame, AbortEventIsPolled) {
  SetAbortEvent(nullptr);
  EXPECT_FALSE(IsAbortSignalled());

  HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  SetAbortEvent(manual);
  EXPECT_FALSE(IsAbortSignalled());
  SetEvent(manual);
  EXPECT_TRUE(IsAbortSignalled());
  EXPECT_TRUE(IsAbortSignalled());  // manual reset: stays set
  EXPECT_EQ(GuardCall([] {
              CheckAbort();
              return 1;
            }),
            -100);

  // An auto-reset event is consumed by the first check point that sees it.
  HANDLE automatic = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  SetAbortEvent(automatic);
  EXPECT_TRUE(IsAbortSignalled());
  EXPECT_FALSE(IsAbortSignalled());

  // A handle that is no event, or a closed one, counts as not signalled.
  SetAbortEvent(reinterpret_cast<HANDLE>(intptr_t(0x7FFF1234)));
  EXPECT_FALSE(IsAbortSignalled());
  CloseHandle(manual);
  SetAbortEvent(manual);
  EXPECT_FALSE(IsAbortSignalled());
  SetAbortEvent(nullptr);
  CloseHandle(automatic);
}

TEST(Frame, MsfConversions) {
  struct {
    uint8_t M, S, F;
    int32_t Address;
  } addresses[] = {
      {0, 2, 0, 0},         {0, 0, 0, -150},     {90, 0, 0, -45150}, {99, 59, 74, -151},
      {79, 59, 74, 359849}, {97, 27, 0, -11625}, {1, 0, 0, 4350},
  };
  for (auto& a : addresses) {
    EXPECT_EQ(MSFToLBA(a.M, a.S, a.F), a.Address) << int(a.M) << ":" << int(a.S) << ":" << int(a.F);
    uint8_t msf[3];
    LBAToMSF(a.Address, msf);
    EXPECT_EQ(msf[0], a.M) << a.Address;
    EXPECT_EQ(msf[1], a.S) << a.Address;
    EXPECT_EQ(msf[2], a.F) << a.Address;
  }
  // Bytes out of range follow the formula.
  EXPECT_EQ(MSFToLBA(0, 60, 75), 60 * 75 + 75 - 150);
  EXPECT_EQ(MSFToLBA(255, 255, 255), 255 * 4500 + 255 * 75 + 255 - 450150);

  EXPECT_EQ(MSFToBlocks(74, 0, 0), 333000);
  uint8_t msf[3];
  BlocksToMSF(333000, msf);
  EXPECT_EQ(msf[0], 74);
  EXPECT_EQ(msf[1], 0);
  EXPECT_EQ(msf[2], 0);

  const uint8_t t[3] = {10, 20, 30};
  EXPECT_EQ(CompareMSF(t, 10, 20, 30), 0);
  EXPECT_EQ(CompareMSF(t, 9, 59, 74), 1);
  EXPECT_EQ(CompareMSF(t, 10, 21, 0), -1);
  EXPECT_EQ(CompareMSF(t, 10, 20, 31), -1);

  EXPECT_EQ(BinToBCD(59), 0x59);
  EXPECT_EQ(BinToBCD(100), 0x99);
  EXPECT_EQ(BCDToBin(0x74), 74);
}

}  // namespace
