// The bitmap mixer slider on the simulated mixer: the control's range in its steps and its
// value, the value written back for the channel and item, changes made elsewhere, a
// disabled control, the classes it takes and refuses, items out of range, a control that
// goes away or changes under it.
#include <gtest/gtest.h>

#include "controls/BmpMixSlider.h"
#include "devices/MMMixer.h"
#include "platform/sound/SoundTestSupport.h"
#include "win/Messages.h"
#include "winmm/Mixer.h"

using namespace soundtest;

namespace {

void Pump() {
  MSG M;
  while (PeekMessage(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&M);
}

mmmixer::TSimControl Sim(DWORD Type, const char* Name, DWORD Flags = 0, LONG Min = 0, LONG Max = 65535,
                         DWORD Steps = 16) {
  mmmixer::TSimControl C;
  C.Type = Type;
  C.Name = Name;
  C.Flags = Flags;
  C.Min = Min;
  C.Max = Max;
  C.Steps = Steps;
  return C;
}

class MixerSliderTest : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    mmmixer::TSimMixer M;
    mmmixer::TSimLine Dest{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 2, {}, {}};
    Dest.Controls = {Sim(MIXERCONTROL_CONTROLTYPE_VOLUME, "Volume"),
                     Sim(MIXERCONTROL_CONTROLTYPE_MUTE, "Mute"),
                     Sim(MIXERCONTROL_CONTROLTYPE_BASS, "Bass", MIXERCONTROL_CONTROLF_DISABLED),
                     Sim(MIXERCONTROL_CONTROLTYPE_PAN, "Pan", 0, -32768, 32767, 0),
                     Sim(MIXERCONTROL_CONTROLTYPE_MILLITIME, "Time", 0, 0, 1000, 10),
                     Sim(MIXERCONTROL_CONTROLTYPE_UNSIGNED, "Number", 0, 0, 100, 100),
                     Sim(MIXERCONTROL_CONTROLTYPE_PEAKMETER, "Peak", 0, -32768, 32767),
                     Sim(MIXERCONTROL_CONTROLTYPE_MUX, "Mux")};
    M.Destinations = {Dest};
    mmmixer::SimSetMixers({M});
    Owner = new TComponent(nullptr);
    Mixer = new TMMMixerDevice(Owner);
    Mixer->SetActive(true);
    Line = new TVIRurerLine(Owner);
    Line->SetMixer(Mixer);
    Line->SetComponentType(ctDstSpeakers);
    Slider = new TMMBitmapMixerSlider(Owner);
  }
  void TearDown() override {
    delete Owner;
    mmmixer::ResetMixers();
    TSoundTest::TearDown();
  }
  TMMMixerControl* Make(TMMControlType Type) {
    auto* C = new TMMMixerControl(Owner);
    C->SetAudioLine(Line);
    C->SetControlType(Type);
    return C;
  }
  TComponent* Owner = nullptr;
  TMMMixerDevice* Mixer = nullptr;
  TVIRurerLine* Line = nullptr;
  TMMBitmapMixerSlider* Slider = nullptr;
};

TEST_F(MixerSliderTest, ItTakesTheControlsRangeAndValueAndWritesItsOwn) {
  TMMMixerControl* Volume = Make(ctVolume);
  ASSERT_TRUE(mmmixer::SimSetValues(0, DWORD(Volume->ControlId()), {40960, 8192}));
  Pump();
  EXPECT_FALSE(Slider->Enabled());
  Slider->SetChannel(chLeft);
  Slider->SetControl(Volume);
  EXPECT_TRUE(Slider->Enabled());
  // 16 steps of 65535 / 16.
  EXPECT_EQ(Slider->MinValue(), 0);
  EXPECT_EQ(Slider->MaxValue(), 16);
  EXPECT_EQ(Slider->Position(), 10);  // Round(40960 / 4095.9375)
  Slider->SetChannel(chRight);
  EXPECT_EQ(Slider->Position(), 2);
  // Moving the slider writes the value of its channel.
  Slider->SetPosition(12);
  EXPECT_EQ(Volume->GetUnsignedItem(chRight, NoItem), 49151u);  // Round(12 * 4095.9375)
  EXPECT_EQ(Volume->GetUnsignedItem(chLeft, NoItem), 40960u);
  // Another program moves the control: the slider follows.
  ASSERT_TRUE(mmmixer::SimSetValues(0, DWORD(Volume->ControlId()), {40960, 65535}));
  Pump();
  EXPECT_EQ(Slider->Position(), 16);
  // Its own switch off: disabled at the bottom.
  Slider->SetMixerEnabled(false);
  EXPECT_FALSE(Slider->Enabled());
  EXPECT_EQ(Slider->MaxValue(), 2);
  EXPECT_EQ(Slider->Position(), 0);
}

TEST_F(MixerSliderTest, StepsZeroDisabledControlsAndTheClassesItTakes) {
  TMMMixerControl* Pan = Make(ctPan);
  Slider->SetControl(Pan);
  EXPECT_EQ(Slider->MaxValue(), 32);  // no steps: 32
  EXPECT_EQ(double(Slider->Step()), 65535.0 / 32);
  // A disabled control snaps the slider back to its value.
  TMMMixerControl* Bass = Make(ctBass);
  ASSERT_TRUE(Bass->ControlInfo()->Flags().Contains(cfDisabled));
  ASSERT_TRUE(mmmixer::SimSetValues(0, DWORD(Bass->ControlId()), {1, 1}));
  Pump();
  Slider->SetControl(Bass);
  EXPECT_FALSE(Slider->Enabled());
  EXPECT_EQ(Slider->Position(), 1);
  Slider->SetPosition(2);
  EXPECT_EQ(Slider->Position(), 1);
  EXPECT_EQ(Bass->GetUnsignedItem(chBoth, NoItem), 1u);
  // Every class: faders, numbers, sliders and times are taken, the others refused.
  struct {
    TMMControlType Type;
    bool Taken;
  } Cases[] = {{ctVolume, true}, {ctPan, true},        {ctMilliTime, true}, {ctUnsigned, true},
               {ctMute, false},  {ctPeakMeter, false}, {ctMux, false}};
  for (const auto& C : Cases) {
    TMMMixerControl* M = Make(C.Type);
    if (C.Taken) {
      EXPECT_NO_THROW(Slider->SetControl(M)) << C.Type;
      EXPECT_EQ(Slider->Control(), M);
    } else {
      try {
        Slider->SetControl(M);
        ADD_FAILURE() << "class of type " << C.Type << " taken";
      } catch (const EMMMixerControlError& E) {
        EXPECT_STREQ(E.what(), "Invalid control class");
      }
    }
  }
}

TEST_F(MixerSliderTest, ItemsOutOfRangeAndControlsThatGoAway) {
  TMMMixerControl* Volume = Make(ctVolume);
  Slider->SetControl(Volume);
  EXPECT_TRUE(Slider->Enabled());
  // A control without items takes only item -1.
  Slider->SetItem(3);
  EXPECT_FALSE(Slider->Enabled());
  EXPECT_EQ(Slider->Position(), 0);
  Slider->SetPosition(1);  // nothing is written for an item that does not fit
  Slider->SetItem(NoItem);
  EXPECT_TRUE(Slider->Enabled());
  // The mixer is renumbered under the slider: it follows the control's new identity.
  mmmixer::SimInsertMixer(0, mmmixer::DefaultSimMixer());
  Pump();
  Slider->UpdateControl();
  // The control component goes away: the slider lets it go and disables itself.
  Volume->Free();
  EXPECT_EQ(Slider->Control(), nullptr);
  EXPECT_FALSE(Slider->Enabled());
  Slider->SetPosition(2);
}

}  // namespace
