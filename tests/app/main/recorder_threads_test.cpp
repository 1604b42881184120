// The recorder taking the mix with voice activation on the input's thread, while the
// display tick runs every 25 ms and the main thread switches formats, monitors, records
// and stops.
#include "RecorderTestSupport.h"
#include "core/MMHTimer.h"
#include "devices/MMWavIn.h"
#include "engine/MMEngine.h"

namespace {

// Keeps changing the recorder's state from the test's thread while a deck plays and the display
// timer ticks. The 120 steps repeat a cycle of six actions, with Run after each one. Finished
// takes end in Save, whose answer decides between a move into FFolder and deletion.
class RecorderThreads : public maintest::RecorderFixture {
 protected:
  // Every other take is kept.
  bool Save(std::string& Name) override {
    Name = FFolder / ("take" + std::to_string(++Takes) + ".wav");
    return Takes % 2 == 0;
  }
  int Takes = 0;
};

TEST_F(RecorderThreads, VoiceActivationWhileTheMainThreadSwitchesAndStops) {
  SetList(0, {Line(Title("a.wav", 30, 440))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Form->Desk->Feed->StatusTimer->SetInterval(25);
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  Form->Desk->Decks[0]->TogglePlay();
  Form->Desk->Recorder->SetVoiceActivated(true);
  for (int32_t Step = 0; Step < 120; ++Step) {
    switch (Step % 6) {
      case 0: Form->Desk->Recorder->RecordMonitorClick(nullptr); break;
      // Voice activation alternates: step 1 turns it off, step 7 on, step 13 off again.
      case 1: Form->Desk->Recorder->SetVoiceActivated((Step % 12 != 1)); break;
      case 2: Form->Desk->Recorder->RecordClick(nullptr); break;
      case 3: Form->Desk->Recorder->RecordStopClick(nullptr); break;
      case 4: Form->Desk->Recorder->SetRecordingFormat((Step % 4 == 0 ? 3 : 0), true); break;
      default: Form->Desk->Recorder->SetRecordingFormat(0, true); break;
    }
    Run(60, 20);
    // A running input with voice activation must have begun recording by now, since the title is
    // playing.
    if (Step % 6 == 1) {
      EXPECT_TRUE(!Form->Desk->Recorder->Running() || Form->Desk->Recorder->RecordingOn ||
                  !Form->Desk->Recorder->VoiceActivated);
    }
  }
  Form->Desk->Recorder->RecordStopClick(nullptr);
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
  EXPECT_FALSE(Form->Desk->Recorder->Running());
  EXPECT_GT(Takes, 5) << "recordings were made and offered";
  // Kept takes went to FFolder and declined ones were deleted, so neither kind may remain here.
  EXPECT_TRUE(std::filesystem::is_empty(RecordPath)) << "every take was moved or deleted";
}

}  // namespace
