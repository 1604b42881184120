// The recorder without a window: its host holds the record panel's buttons and lamp, made
// on the headless presentation, and a file input of a loud tone feeds it. The host holds
// the input's thread inside its hand-off of a buffer (voice activation reaching for the
// record button) while the main thread stops or switches the format, as a busy machine
// can: the stop and the switch return with the input closed and its close handled, and
// the next start is taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "WindowPortDouble.h"
#include "app/titles/AppTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "main/Recorder.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"

namespace {

class HoldingHost : public TRecorderHost, public maintest::TWindowPortDouble {
 public:
  HoldingHost() {
    for (const char* Name : {"btnRecordMonitor", "btnRecord", "btnRecordStop"}) Make<TMMBitmapButton>(Name);
    Make<TMMBitmapListImage>("ledRecordState");
  }

  // Once armed, the next look for the record button (the voice start on the input's
  // thread) waits there until Release.
  TComponent* MainComponent(const std::string& Name) override {
    if (Name == "btnRecord" && Armed.exchange(false)) {
      Held.set_value();
      Released.get_future().wait();
    }
    return TWindowPortDouble::MainComponent(Name);
  }
  bool PlayingTitle(std::string&) override { return false; }
  int32_t RecordInput() override { return 0; }

  bool Enabled(const char* Name) { return dynamic_cast<TMMBitmapButton*>(Owner->FindComponent(Name))->Enabled(); }

  std::atomic<bool> Armed{false};
  std::promise<void> Held, Released;
};

class RecorderRoom : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    AppSettings = TAppSettings();
    ASSERT_EQ(apptest::Run("sox -D -n -r 44100 -c 2 -b 16 " + apptest::Quote(Path("tone.wav")) +
                           " synth 30 sine 1000 vol 0.5"),
              0);
    soundtest::SetSetting("Inputs", "file:" + Path("tone.wav"));
    RecordPath = Path("rec");
    std::filesystem::create_directories(RecordPath);
  }
  void TearDown() override {
    Room.reset();
    Host.reset();
    AppSettings = TAppSettings();
    TAppTest::TearDown();
  }
  void MakeRoom() {
    Host = std::make_unique<HoldingHost>();
    Room = std::make_unique<TMainRecorder>(*Host, *Host);
    Room->Bind(Host->Owner);
    Room->RunRecordSaveDialog = [this](const std::string&, std::string&, const std::string&, const std::string&) {
      ++Dialogs;
      return false;
    };
  }

  std::unique_ptr<HoldingHost> Host;
  std::unique_ptr<TMainRecorder> Room;
  int Dialogs = 0;
};

TEST_F(RecorderRoom, AStopOrSwitchWhileTheInputHandsOnABufferFinishesTheClose) {
  struct Case {
    const char* Name;
    std::function<void(TMainRecorder&)> Act;
    int Dialogs;  // the take offered: only a stop by the user
  } const Cases[] = {
      {"the stop button", [](TMainRecorder& R) { R.StopRecording(); }, 1},
      {"a format change", [](TMainRecorder& R) { R.SetRecordingFormat(3, false); }, 0},
  };
  for (const Case& C : Cases) {
    MakeRoom();
    Dialogs = 0;
    Room->SetVoiceActivated(true);
    Room->Monitor();
    ASSERT_TRUE(Room->Running()) << C.Name;
    // The first loud buffer starts the recording and is held in the input's thread.
    Host->Armed = true;
    ASSERT_EQ(Host->Held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready) << C.Name;
    EXPECT_TRUE(Room->RecordingOn) << C.Name;
    std::thread Releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Host->Released.set_value();
    });
    C.Act(*Room);
    EXPECT_FALSE(Room->Running()) << C.Name << ": the input is closed when the call returns";
    EXPECT_FALSE(Room->RecordingOn) << C.Name;
    EXPECT_TRUE(Host->Enabled("btnRecordMonitor")) << C.Name;
    EXPECT_FALSE(Host->Enabled("btnRecordStop")) << C.Name;
    EXPECT_EQ(Dialogs, C.Dialogs) << C.Name;
    EXPECT_TRUE(std::filesystem::is_empty(RecordPath)) << C.Name << ": the take went with the close";
    Releaser.join();
    // The next start is taken at once.
    Room->Monitor();
    EXPECT_TRUE(Room->Running()) << C.Name;
    EXPECT_FALSE(Host->Enabled("btnRecordMonitor")) << C.Name;
    Room->Close();
    EXPECT_FALSE(Room->Running()) << C.Name;
    Room.reset();
    Host.reset();
  }
}

}  // namespace
