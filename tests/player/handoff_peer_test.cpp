// The player between processes: a second start hands its file to the running copy and
// ends, with real sevrano processes on the headless presentation and the file device.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "PlayerTestSupport.h"
#include "app/titles/ChildProcess.h"
#include "core/MMUtils.h"
#include "platform/vcl/VclTestSupport.h"
#include "player/SevranoPlayer.h"
#include "vcl/Forms.h"
#include "win/Messages.h"
#include "win/Shared.h"
#include "win/Sync.h"
#include "win/Windows.h"

namespace {

using apptest::WaitFor;

class TSevrano : public apptest::TChildProcess {
 public:
  explicit TSevrano(std::vector<std::string> Args) : TChildProcess(MM_SEVRANO, std::move(Args)) {}
};

class HandOff : public playertest::TPlayerFolder {
 protected:
  void SetUp() override {
    TPlayerFolder::SetUp();
    setenv("MM_PRESENTATION", "headless", 1);
  }
  static HWND PlayerWindow() { return FindWindow("TMainForm", SevranoPlayer::PlayerTitle); }
  static int PlayerWindows() {
    int N = 0;
    for (const TRemoteWindow& W : RemoteTopLevelWindows())
      N += W.ClassName == "TMainForm" && W.Text == SevranoPlayer::PlayerTitle;
    return N;
  }
  static void PressEnter(HWND Window) {
    PostMessage(Window, WM_KEYDOWN, VK_RETURN, 0);
    PostMessage(Window, WM_KEYUP, VK_RETURN, 0);
  }
  static void Sleep(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }
};

TEST_F(HandOff, TheSecondStartHandsItsFirstFileOverAndEnds) {
  // c.wav is louder than the others, so that any of it would show in the recording's peak.
  const std::string A = Sine("a.wav", 440, 1), B = Sine("b.wav", 880, 1), C = Sine("c.wav", 220, 1, 0.95);
  TSevrano first({A});
  ASSERT_TRUE(WaitFor([] { return PlayerWindow() != nullptr; }));
  HWND window = PlayerWindow();
  // The first title loads on the slow timer's second tick.
  Sleep(1000);
  const auto start = std::chrono::steady_clock::now();
  TSevrano second({B, C});
  EXPECT_EQ(second.Wait(10), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  PressEnter(window);
  Sleep(2500);
  PostMessage(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(10), 0);
  const std::string Rec = playertest::Recording(Path("out"));
  ASSERT_FALSE(Rec.empty());
  // sox's rough frequency of each title as it reads the title itself.
  const int a = playertest::RoughFrequency(A, 0.1, 0.7), b = playertest::RoughFrequency(B, 0.1, 0.7);
  EXPECT_NEAR(playertest::RoughFrequency(Rec, 0.1, 0.7), a, a / 20) << "a.wav first";
  EXPECT_NEAR(playertest::RoughFrequency(Rec, 1.1, 0.7), b, b / 20) << "then the handed-over b.wav";
  // Only the first file went over: c.wav never played (after b.wav the list starts again
  // with a.wav).
  EXPECT_LT(playertest::MaximumAmplitude(Rec), 0.7) << "none of the louder c.wav";
  // The device records from its opening; the sound from Enter to the close, not before
  // Enter. On a loaded machine the player answers Enter later than it answers the close, so
  // the sound can be shorter than the 2.5 s between them.
  const std::string Stat = playertest::CommandOutput("sox '" + Rec + "' -n silence 1 0.002 1% stat 2>&1");
  const size_t At = Stat.find("Length (seconds):");
  ASSERT_NE(At, std::string::npos);
  const double Sounding = std::atof(Stat.c_str() + At + 17);
  EXPECT_GT(Sounding, 1.5) << "played from Enter to the close";
  EXPECT_LT(Sounding, 2.75) << "played from Enter to the close";
  EXPECT_GT(std::atof(playertest::CommandOutput("soxi -D '" + Rec + "'").c_str()), 2.5);
}

TEST_F(HandOff, WithoutAFileTheSecondStartOnlyRestores) {
  const std::string A = Sine("a.wav", 440, 1);
  TSevrano first({A});
  ASSERT_TRUE(WaitFor([] { return PlayerWindow() != nullptr; }));
  HWND app = FindWindow("TApplication", SevranoPlayer::PlayerTitle);
  ASSERT_NE(app, nullptr);
  TSevrano again({A});
  EXPECT_EQ(again.Wait(10), 0) << "a file already listed: handed over, not added twice";
  TSevrano bare({});
  EXPECT_EQ(bare.Wait(10), 0);
  PostMessage(PlayerWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(10), 0);
}

TEST_F(HandOff, APathTooLongForAnAtomStartsAPlayerOfItsOwn) {
  const std::string A = Sine("a.wav", 440, 1);
  std::filesystem::create_directories(Path(std::string(150, 'd')));
  const std::string Long = Sine(std::string(150, 'd') + "/" + std::string(140, 'f') + ".wav", 880, 1);
  ASSERT_GT(Long.size(), 300u);
  TSevrano first({A});
  ASSERT_TRUE(WaitFor([] { return PlayerWindow() != nullptr; }));
  TSevrano second({Long});
  EXPECT_TRUE(WaitFor([] { return PlayerWindows() == 2; }, 10))
      << "it could not hand the file over, so it plays it itself";
  EXPECT_TRUE(second.Running());
  second.Kill();
  PostMessage(PlayerWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(10), 0);
}

TEST_F(HandOff, AKilledFirstCopyLeavesNothingInTheWay) {
  const std::string A = Sine("a.wav", 440, 1);
  {
    TSevrano first({A});
    ASSERT_TRUE(WaitFor([] { return PlayerWindow() != nullptr; }));
    first.Kill();
  }
  TSevrano next({A});
  ASSERT_TRUE(WaitFor([] { return PlayerWindow() != nullptr; }, 10)) << "the next start is the first copy";
  EXPECT_TRUE(next.Running());
  PostMessage(PlayerWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(next.Wait(10), 0);
}

// This process plays the first copy: it holds the name and makes its windows late.
TEST_F(HandOff, TheSecondStartWaitsForTheFirstCopysWindows) {
  const std::string B = Sine("b.wav", 880, 1);
  Application->SetTitle(SevranoPlayer::PlayerTitle);
  HANDLE marker = CreateSemaphore(nullptr, 0, 1, SevranoPlayer::PlayerTitle);
  ASSERT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  TSevrano second({B});
  Sleep(1000);
  EXPECT_TRUE(second.Running()) << "it waits for the windows";
  Application->Handle();
  static std::vector<std::string> Received;
  Received.clear();
  vcltest::RegisterTestClass("TMainForm", [](HWND W, UINT Msg, WPARAM WP, LPARAM LP) -> LRESULT {
    if (Msg == SevranoPlayer::FileMessage()) {
      char Name[1024] = {};
      GlobalGetAtomName(ATOM(WP), Name, sizeof Name);
      Received.push_back(Name);
      return 1;
    }
    return DefWindowProc(W, Msg, WP, LP);
  });
  HWND form = CreateWindowEx(0, "TMainForm", SevranoPlayer::PlayerTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitFor(
      [&] {
        Application->ProcessMessages();
        return !second.Running();
      },
      12));
  EXPECT_EQ(second.Wait(1), 0);
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0], B) << "the full path";
  DestroyWindow(form);
  CloseHandle(marker);
}

}  // namespace

namespace {

TEST(SevranoProgram, CarriesItsVersion) { EXPECT_EQ(GetFileVersionStr(MM_SEVRANO), "4.8.0.0"); }

}  // namespace
