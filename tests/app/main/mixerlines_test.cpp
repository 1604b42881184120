// The microphone and line-in sliders on the recording device's mixer lines: the lines
// found by kind (line input, else auxiliary), the sliders driving the mixer's controls
// and following them, no mixer or no line leaving the slider at its minimum, and the
// choice of the input device, which ends a recording as Stop does.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "MainTestSupport.h"
#include "controls/BmpMixSlider.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "devices/Layer.h"
#include "devices/MMMixer.h"
#include "devices/MMWavIn.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"
#include "winmm/Mixer.h"

namespace {

mmmixer::TSimLine Source(DWORD Type, const char* Name) {
  mmmixer::TSimControl Volume;
  Volume.Name = "Volume";
  Volume.Flags = MIXERCONTROL_CONTROLF_UNIFORM;
  Volume.Steps = 16;
  return mmmixer::TSimLine{Type, Name, 2, {Volume}, {}};
}

// A mixer whose recording destination has the given sources.
mmmixer::TSimMixer RecordingMixer(std::vector<mmmixer::TSimLine> Sources) {
  mmmixer::TSimMixer M;
  mmmixer::TSimControl Volume;
  Volume.Name = "Volume";
  M.Destinations = {mmmixer::TSimLine{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 2, {Volume}, {}},
                    mmmixer::TSimLine{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording Control", 2, {}, Sources}};
  return M;
}

class MixerLines : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    soundtest::TSoundTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    SettingsKey = FixedSettingsKey;
    AppSettings = TAppSettings();
    soundtest::SetSetting("Output", "null");
    soundtest::SetSetting("Inputs", "tone:440;tone:880");
    BuildWaveInDeviceList();
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    vcltest::Pump();
    mmmixer::ResetMixers();
    AppSettings = TAppSettings();
    soundtest::TSoundTest::TearDown();
  }
  void Make(const std::vector<mmmixer::TSimMixer>& Mixers) {
    mmmixer::SimSetMixers(Mixers);
    Form = new TMainForm(nullptr);
  }
  TMMBitmapMixerSlider* Slider(const char* Name) {
    return dynamic_cast<TMMBitmapMixerSlider*>(Form->FindComponent(Name));
  }
  TMainForm* Form = nullptr;
};

TEST_F(MixerLines, TheLinesFoundOnTheRecordingMixer) {
  const mmmixer::TSimLine Mic = Source(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone");
  const mmmixer::TSimLine Line = Source(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In");
  const mmmixer::TSimLine Aux = Source(MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, "Aux");
  struct Case {
    const char* Name;
    std::vector<mmmixer::TSimMixer> Mixers;
    bool MicBound, LineBound;
    TMMComponentType LineType;
  } Cases[] = {
      {"microphone and line input", {RecordingMixer({Mic, Line})}, true, true, ctSrcLine},
      {"auxiliary in place of the line input", {RecordingMixer({Aux, Mic})}, true, true, ctSrcAux},
      {"line input preferred to auxiliary", {RecordingMixer({Aux, Line, Mic})}, true, true, ctSrcLine},
      {"microphone only", {RecordingMixer({Mic})}, true, false, ctSrcUndefined},
      {"no mixer at all", {}, false, false, ctSrcUndefined},
  };
  for (const Case& C : Cases) {
    Make(C.Mixers);
    EXPECT_EQ(Form->Desk->Mixer->MicAudioLine->LineId() != badLineId, C.MicBound) << C.Name;
    EXPECT_EQ(Form->Desk->Mixer->LineInAudioLine->LineId() != badLineId, C.LineBound) << C.Name;
    if (C.LineBound) {
      EXPECT_EQ(Form->Desk->Mixer->LineInAudioLine->ComponentType(), C.LineType) << C.Name;
    }
    for (auto [S, Bound] :
         {std::pair{Slider("MicVolume"), C.MicBound}, std::pair{Slider("LineInVolume"), C.LineBound}}) {
      ASSERT_NE(S, nullptr) << C.Name;
      EXPECT_EQ(S->Enabled(), Bound) << C.Name << " " << S->Name();
      if (Bound) {
        EXPECT_EQ(S->MaxValue(), 16) << C.Name << " " << S->Name() << ": the control's steps";
      } else {
        EXPECT_EQ(S->Position(), S->MinValue()) << C.Name << " " << S->Name() << ": unbound at its minimum";
      }
    }
    Form->Free();
    Form = nullptr;
    vcltest::Pump();
  }
}

TEST_F(MixerLines, TheSlidersDriveAndFollowTheMixer) {
  Make({RecordingMixer({Source(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone"),
                        Source(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In")})});
  TMMBitmapMixerSlider* Mic = Slider("MicVolume");
  TMMBitmapMixerSlider* Line = Slider("LineInVolume");
  // Moving a slider writes its line's control, and only that one.
  const uint32_t LineBefore = Form->Desk->Mixer->LineVolControl->GetUnsignedItem(chBoth, NoItem);
  Mic->SetPosition(16);
  EXPECT_EQ(Form->Desk->Mixer->MicVolControl->GetUnsignedItem(chBoth, NoItem), 65535u);
  EXPECT_EQ(Form->Desk->Mixer->LineVolControl->GetUnsignedItem(chBoth, NoItem), LineBefore);
  EXPECT_EQ(dynamic_cast<TMMBitmapLabel*>(Form->FindComponent("labelVolumeIntMic"))->Caption(), "  0");
  Line->SetPosition(8);
  EXPECT_EQ(Form->Desk->Mixer->LineVolControl->GetUnsignedItem(chBoth, NoItem), 32768u);  // Round(8 * 65535 / 16)
  // Another program moves the line input: the slider follows.
  ASSERT_TRUE(mmmixer::SimSetValues(0, DWORD(Form->Desk->Mixer->LineVolControl->ControlId()), {16384}));
  vcltest::Pump();
  EXPECT_EQ(Line->Position(), 4);
  // The right button's reset goes to the slider's top here (the design's value is above it).
  Form->Desk->Mixer->MixerSliderMouseDown(Mic, mbRight, TShiftState(), 1, 1);
  EXPECT_EQ(Mic->Position(), 16);
}

TEST_F(MixerLines, TheInputDeviceIsChosenByIndex) {
  Make({RecordingMixer({Source(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone")})});
  // The two inputs of the settings, then what the null and file devices play.
  ASSERT_EQ(WaveInDevices()->Count(), 4);
  // None chosen on fresh settings: the first input while player A has no device, then the
  // mix of what player A plays out.
  EXPECT_EQ(AppSettings.RecordDevice, -1);
  EXPECT_EQ(Form->Desk->Mixer->RecordInput(), 0);
  int32_t Null = 0;
  ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->PlayerEngine1, Null, false, false));
  EXPECT_EQ(WaveInDevices()->Strings(Form->Desk->Mixer->RecordInput()), "Mix Null device");
  struct Case {
    int32_t Index, Bound;
  } Cases[] = {{1, 1}, {4, 0}, {-1, 0}, {3, 3}, {99, 0}};
  for (const Case& C : Cases) {
    Form->Desk->Mixer->BindMixerLines(C.Index);
    EXPECT_EQ(AppSettings.RecordDevice, -1) << "binding is no choice: " << C.Index;
    EXPECT_EQ(Form->Desk->Recorder->WaveIn->GetDeviceID(), C.Bound) << C.Index;
    EXPECT_NE(Form->Desk->Mixer->MicAudioLine->LineId(), badLineId) << C.Index;
  }
  // The recorder's device menu: its radio entries made with the window, the click binds
  // the entry's device and the check mark follows.
  auto* Menu = dynamic_cast<TMenuItem*>(Form->FindComponent("menRecordingDevice"));
  ASSERT_NE(Menu, nullptr);
  ASSERT_EQ(Menu->Count(), 4);
  EXPECT_EQ(Menu->Items(3)->Caption(), "Mix File device");
  Menu->Items(3)->OnClick(Menu->Items(3));
  EXPECT_EQ(AppSettings.RecordDevice, 3);
  EXPECT_EQ(Form->Desk->Recorder->WaveIn->GetDeviceID(), 3);
  EXPECT_EQ(Form->Desk->Recorder->WaveIn->GetProductName(), "Mix File device");
  EXPECT_TRUE(Menu->Items(3)->Checked());
  EXPECT_FALSE(Menu->Items(0)->Checked());
  // The stored device taken with the settings.
  AppSettings.RecordDevice = 0;
  Form->ApplySettings();
  EXPECT_EQ(Form->Desk->Recorder->WaveIn->GetDeviceID(), 0);
  EXPECT_TRUE(Menu->Items(0)->Checked());
}

TEST_F(MixerLines, ChoosingADeviceWhileRecordingOffersTheTake) {
  Make({RecordingMixer({Source(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone")})});
  RecordPath = FFolder / "rec";
  std::filesystem::create_directories(RecordPath);
  const std::string Target = FFolder / "take.wav";
  int32_t Asked = 0;
  Form->Desk->Recorder->RunRecordSaveDialog = [&](const std::string&, std::string& Name, const std::string&,
                                                  const std::string&) {
    ++Asked;
    Name = Target;
    return true;
  };
  Form->Desk->Recorder->RecordClick(nullptr);
  ASSERT_TRUE(Form->Desk->Recorder->Running());
  for (int32_t K = 0; K < 40; ++K) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    vcltest::Pump();
  }
  Form->Desk->Mixer->BindMixerLines(1);
  EXPECT_FALSE(Form->Desk->Recorder->Running());
  EXPECT_EQ(Asked, 1) << "the take is offered as after Stop";
  ASSERT_TRUE(std::filesystem::exists(Target)) << "the take is kept (mended)";
  EXPECT_GT(std::filesystem::file_size(Target), 44u);
  EXPECT_EQ(Form->Desk->Recorder->WaveIn->GetDeviceID(), 1);
}

}  // namespace
