// The sampler pads and the output routing while the engines' threads play and end the
// pads and the decks and the display tick runs every 25 ms: the main thread fires and
// stops pads, switches monitoring and mutes, and enables and disables the monitor.
#include "DeckTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "main/SamplerPads.h"

namespace {

// Stresses the pads and the routing by firing handlers from the main thread while audio and timers
// run. SetUp opens the sampler and monitor engines and links the other engines to the monitor. The
// test then starts both decks and loops over clicks whose periods differ, so the combinations keep
// shifting. TearDown empties the pads before it closes their engines.
class PadsRoutingThreads : public maintest::DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so a missing form has to
    // be caught here.
    if (!Form) return;
    UsePadDevices();
    for (TVIRurerEngine* E : {Form->Desk->Mixer->SamplerEngine, Form->Desk->Mixer->MonitorEngine}) {
      int32_t Device = 0;
      ASSERT_TRUE(Form->OpenEngineDevice(E, Device, false, false));
    }
    const std::string Key = SettingsKey + "\\Devices\\" + Form->Desk->Mixer->AudioDriver->DriverName();
    // The monitor engine is the target of the link, so it is left out of this list.
    for (TVIRurerEngine* E : {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2,
                              Form->Desk->Mixer->RipperEngine, Form->Desk->Mixer->SamplerEngine}) {
      E->SetMonitorEngine(Form->Desk->Mixer->MonitorEngine);
      RegWriteVariant(HKEY_CURRENT_USER, Key, E->ProductName(), Variant(double(12.0)));
    }
  }
  void TearDown() override {
    if (Form) {
      // The pads' channels belong to the sampler engine, so they are emptied while it is still
      // open.
      for (int32_t K = 0; K < SamplerPadCount; ++K) Form->Services->ClearSamplerPad(K);
      Form->Desk->Mixer->SamplerEngine->Close();
      Form->Desk->Mixer->MonitorEngine->Close();
    }
    SampleBufferLimit = 20000;
    DeckFixture::TearDown();
  }
  std::string PadLine(const std::string& Path) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.EntryID = 1;
    return FileInfoToListLine(I);
  }
  TMMBitmapButton* Button(const std::string& Name) { return dynamic_cast<TMMBitmapButton*>(Form->FindComponent(Name)); }
};

TEST_F(PadsRoutingThreads, PadsAndRoutingChangeWhileEverythingPlays) {
  SetList(0, {Line(Title("a.wav", 20, 300))});
  SetList(1, {Line(Title("b.wav", 20, 500))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Form->Desk->Pads->SetSamplerRouting(1, true);
  Run(1200, 50);
  // The pads last 0.3, 0.5, 0.7 and 0.9 seconds, so some end by themselves between clicks and
  // others are stopped by one.
  for (int32_t K = 0; K < 4; ++K)
    ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(
        K, PadLine(Title("p" + std::to_string(K) + ".wav", 0.3 + 0.2 * K, 700 + 100 * K)), false, true));
  Form->Desk->Mixer->SetMonitorEnabled(true);
  ASSERT_TRUE(AppSettings.MonitorEnabled);
  Form->Desk->Feed->StatusTimer->SetInterval(25);
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  Form->Desk->Decks[0]->TogglePlay();
  Form->Desk->Decks[1]->TogglePlay();
  const char* Monitors[] = {"btnMonitorPlayer11", "btnMonitorPlayer22", "btnMonitorSampler"};
  const char* Mutes[] = {"btnMutePlayer1", "btnMutePlayer2", "btnMuteMaster", "btnMuteMonitor"};
  int32_t Fired = 0;
  // Each pad comes round every fourth step, about 120 ms later, and a click on one still playing
  // stops it.
  for (int32_t Step = 0; Step < 200; ++Step) {
    Form->Desk->Pads->PadClick(Form->Desk->Pads->Pad(Step % 4).Button);
    // Counted before the stop below, which would otherwise hide a pad that has just started.
    Fired += Form->Desk->Pads->Pad(Step % 4).Channel->Playing();
    if (Step % 7 == 0) Form->Services->StopAllSamplerPads();
    if (Step % 5 == 0) Form->Desk->Mixer->btnMonitorClick(Button(Monitors[Step / 5 % 3]));
    if (Step % 3 == 0) Form->Desk->Mixer->btnMuteClick(Button(Mutes[Step / 3 % 4]));
    // Steps 0, 74 and 148 switch the monitor off; 37, 111 and 185 switch it on, so the loop ends
    // with it on.
    if (Step % 37 == 0) Form->Desk->Mixer->SetMonitorEnabled(Step % 74 != 0);
    Run(30, 10);
  }
  EXPECT_GT(Fired, 50);
  Form->Desk->Mixer->SetMonitorEnabled(false);
  for (int32_t D = 0; D < 2; ++D) EXPECT_FALSE(Form->Desk->Decks[D]->Channel()->Monitor()) << D;
  Form->Services->StopAllSamplerPads();
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
}

}  // namespace
