// The visualisation plug-in set-up window from the main window: the recorder's
// "Visualization" format makes it (owned by the main window) and shows it again after it
// was closed; a plug-in started there starts the recorder into the plug-in host; another
// format frees the window and the plug-in; the stored plug-in starts with the settings.
#include <chrono>
#include <filesystem>
#include <thread>

#include "MainTestSupport.h"
#include "devices/MMConect.h"
#include "devices/MMRingBf.h"
#include "devices/MMWavIn.h"
#include "dialogs/Plugin.h"
#include "displays/MMPlugIn.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"

namespace {

namespace fs = std::filesystem;

std::string TestVisLibrary(const std::string& Name) {
  return fs::read_symlink("/proc/self/exe").parent_path().string() + "/lib" + Name + ".so";
}

// In real time: the plug-in host's commands wait for its thread, which keeps the
// plug-in's own pace. The recorder takes a tone input.
class VisPlugInWindow : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    soundtest::TSoundTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    SettingsKey = FixedSettingsKey;
    AppSettings = TAppSettings();
    soundtest::SetSetting("Output", "null");
    soundtest::SetSetting("Inputs", "tone:440");
    BuildWaveInDeviceList();
    const std::string Folder = FFolder / "plugins";
    fs::create_directories(Folder);
    ASSERT_TRUE(fs::exists(TestVisLibrary("visrecorder"))) << "the test plug-in is built beside the tests";
    Library = Folder + "/librecorder.so";
    fs::copy_file(TestVisLibrary("visrecorder"), Library);
    PlugInPath = Folder + "/";
    RecordPath = FFolder / "rec";
    fs::create_directories(RecordPath);
    Form = new TMainForm(nullptr);
    Form->Desk->Recorder->RunRecordSaveDialog = [](const std::string&, std::string&, const std::string&,
                                                   const std::string&) { return false; };
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    vcltest::Pump();
    AppSettings = TAppSettings();
    soundtest::TSoundTest::TearDown();
  }
  void Run(int32_t Ms) {
    for (int32_t T = 0; T < Ms; T += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      vcltest::Pump();
    }
  }
  void ChooseFormat(const char* Entry) {
    auto* M = dynamic_cast<TMenuItem*>(Form->FindComponent(Entry));
    ASSERT_NE(M, nullptr) << Entry;
    M->OnClick(M);
    vcltest::Pump();
  }
  TPlugInForm* Window() { return dynamic_cast<TPlugInForm*>(Form->Desk->Recorder->PlugInForm); }
  TMainForm* Form = nullptr;
  std::string Library;
};

TEST_F(VisPlugInWindow, TheRecordersVisualizationFormatOpensAndFreesIt) {
  ASSERT_EQ(Form->Desk->Recorder->PlugInForm, nullptr);
  ChooseFormat("menRecordVisualization");
  EXPECT_EQ(Form->Desk->Recorder->Format, 3);
  TPlugInForm* W = Window();
  ASSERT_NE(W, nullptr) << "the format makes the window";
  EXPECT_EQ(W->Owner(), Form);
  EXPECT_TRUE(W->Visible());
  EXPECT_EQ(Form->Desk->Recorder->RecConnector->Output(),
            static_cast<TMMDSPComponent*>(Form->Desk->Recorder->VISPlugin))
      << "the input feeds the plug-in host";
  ASSERT_EQ(W->comboPlugInVIS->Items()->Count(), 2) << "(NONE) and the folder's plug-in";
  EXPECT_EQ(W->comboPlugInVIS->Items()->Strings(1), "Test plug-in");

  // Closed, it only hides; the format's entry shows the same window again.
  W->btnCloseClick(nullptr);
  EXPECT_FALSE(W->Visible());
  ChooseFormat("menRecordVisualization");
  EXPECT_EQ(Window(), W);
  EXPECT_TRUE(W->Visible());

  // A plug-in started there starts the recorder (automatic start is on by default).
  W->comboPlugInVIS->SetItemIndex(1);
  W->comboPlugInVISClick(nullptr);
  W->comboModuleVIS->SetItemIndex(5);  // the module without a delay
  W->btnVISStartClick(nullptr);
  Run(200);
  EXPECT_TRUE(Form->Desk->Recorder->VISPlugin->ModuleActive());
  EXPECT_TRUE(Form->Desk->Recorder->Running()) << "the recorder runs into the plug-in";
  EXPECT_EQ(AppSettings.VisPlugInFile, Library);

  // Another format: the window and the plug-in go, the input feeds the take again.
  Form->Desk->Recorder->RecordStopClick(nullptr);
  Run(100);
  ChooseFormat("menRecordWave");
  EXPECT_EQ(Form->Desk->Recorder->Format, 0);
  EXPECT_EQ(Form->Desk->Recorder->PlugInForm, nullptr);
  EXPECT_FALSE(Form->Desk->Recorder->VISPlugin->PlugInLoaded());
  EXPECT_EQ(Form->Desk->Recorder->RecConnector->Output(),
            static_cast<TMMDSPComponent*>(Form->Desk->Recorder->RecRingBuffer));
}

TEST_F(VisPlugInWindow, TheStoredPlugInStartsWithTheSettings) {
  struct Case {
    const char* Name;
    bool Active, AutoExec, Started;
  } Cases[] = {
      {"active and automatic", true, true, true},
      {"not active at the last close", false, true, false},
      {"automatic start off", true, false, false},
  };
  for (const Case& C : Cases) {
    AppSettings.RecordFormat = 3;
    AppSettings.VisPlugInFile = Library;
    AppSettings.VisPlugInIndex = 5;
    AppSettings.VisPlugInActive = C.Active;
    AppSettings.VisPlugInAutoExec = C.AutoExec;
    Form->Desk->Recorder->ApplySettings();
    Run(200);
    ASSERT_NE(Window(), nullptr) << C.Name << ": the format makes the window";
    EXPECT_FALSE(Window()->Visible()) << C.Name << ": made, not shown";
    EXPECT_EQ(Form->Desk->Recorder->VISPlugin->ModuleActive(), C.Started) << C.Name;
    EXPECT_EQ(Form->Desk->Recorder->Running(), C.Started) << C.Name;
    Form->Desk->Recorder->CollectSettings();
    EXPECT_EQ(AppSettings.VisPlugInActive, C.Started) << C.Name;
    if (Form->Desk->Recorder->Running()) Form->Desk->Recorder->RecordStopClick(nullptr);
    Run(100);
    Form->Desk->Recorder->SetRecordingFormat(0, true);
    EXPECT_EQ(Form->Desk->Recorder->PlugInForm, nullptr) << C.Name;
  }
}

}  // namespace
