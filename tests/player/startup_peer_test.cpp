// The player's start-up between processes: a real sevrano on the headless presentation and
// the file device plays its first title without loading the codec manager and the codec
// libraries it brings (they cost most of a start's linking and page-ins).
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "PlayerTestSupport.h"
#include "app/titles/ChildProcess.h"
#include "player/SevranoPlayer.h"
#include "win/Messages.h"
#include "win/Windows.h"

namespace {

using apptest::WaitFor;

class Startup : public playertest::TPlayerFolder {
 protected:
  void SetUp() override {
    TPlayerFolder::SetUp();
    setenv("MM_PRESENTATION", "headless", 1);
  }
};

// The libraries mapped into a running process.
std::string Maps(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Whether a file holds a non-zero byte past its header.
bool HasSound(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  In.seekg(64);
  char C;
  while (In.get(C))
    if (C) return true;
  return false;
}

TEST_F(Startup, AWaveTitlePlaysWithoutTheCodecLibraries) {
  const std::string Title = Sine("a.wav", 440, 3);
  apptest::TChildProcess Player(MM_SEVRANO, {Title});
  // Enter plays the loaded title; before the title is there it does nothing.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (HWND W = FindWindow("TMainForm", SevranoPlayer::PlayerTitle)) {
          PostMessage(W, WM_KEYDOWN, VK_RETURN, 0);
          PostMessage(W, WM_KEYUP, VK_RETURN, 0);
        }
        const std::string Rec = playertest::Recording(Path("out"));
        return !Rec.empty() && HasSound(Rec);
      },
      20))
      << Player.State();
  const std::string Mapped = Maps(Player.Pid());
  ASSERT_NE(Mapped.find("libmmplatform"), std::string::npos) << "the maps of the running player";
  EXPECT_EQ(Mapped.find("libmsacm32"), std::string::npos);
  EXPECT_EQ(Mapped.find("libavcodec"), std::string::npos);
  PostMessage(FindWindow("TMainForm", SevranoPlayer::PlayerTitle), WM_CLOSE, 0, 0);
  EXPECT_EQ(Player.Wait(10), 0);
}

}  // namespace
