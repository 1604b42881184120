// The volume law, the dB read-outs and the mixer's faders, resets and fade time.
#include <cmath>

#include "MainTestSupport.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"

using maintest::MainFormFixture;

// Checks PlayerVolumeLaw, whose results are hundredths of a dB. A fader at 292000 of 327680 is a
// factor of 0.891, about -1.00 dB, hence -100. Half a fader is -6.02 dB, hence -602, and factors
// multiply, so 292000 with a title at half gives -702. A factor of 0 has no logarithm and reads as
// the floor of -11000.
TEST(MixerLaw, FaderAndCrossFader) {
  struct Case {
    const char* What;
    int32_t Deck, Fade, Volume, Title, Expected;
  } Cases[] = {
      {"default fader", 0, 0, 292000, 327680, -100},
      {"unity", 1, 0, 327680, 327680, 0},
      {"fader at 0", 0, 0, 0, 327680, -11000},
      {"cross-fader at deck 1's end keeps deck 1", 0, -327680, 327680, 327680, 0},
      {"cross-fader at deck 1's end silences deck 2", 1, -327680, 327680, 327680, -11000},
      {"cross-fader half to deck 2 halves deck 1", 0, 163840, 327680, 327680, -602},
      {"cross-fader half to deck 2 keeps deck 2", 1, 163840, 327680, 327680, 0},
      {"title volume half", 0, 0, 327680, 163840, -602},
      {"deck 3 ignores the cross-fader", 2, -327680, 327680, 327680, 0},
      {"deck 3 with its title volume", 2, 0, 292000, 163840, -702},
  };
  // Fade runs from -327680 to 327680, and its sign picks the deck that is turned down: positive
  // values lower deck 0, negative ones deck 1, while the other stays at full. At 163840 deck 0
  // keeps (327680 - 163840) / 327680 = 0.5, which is -602.
  for (const Case& C : Cases) EXPECT_EQ(PlayerVolumeLaw(C.Deck, C.Fade, C.Volume, C.Title), C.Expected) << C.What;
}

// The whole part is padded to three characters with the sign in front, so one and two digit values
// line up. The sign survives a whole part of zero: -0.4 reads "- 0" and "4".
TEST(MixerLabels, DBRule) {
  struct Case {
    float DB;
    const char *Int, *Frac;
  } Cases[] = {
      {-0.4f, "- 0", "4"},
      {-1.0f, "- 1", "0"},
      {-20.0f, "-20", "0"},
      {0.0f, "  0", "0"},
      {6.02f, "+ 6", "0"},
      {12.3f, "+12", "3"},
      {-99.5f, "-Inf", ""},
      {-110.0f, "-Inf", ""},
      // The rounded tenths give both digits: -0.96 is -1.0, never "- 1" "9".
      {-0.96f, "- 1", "0"},
      {-1.04f, "- 1", "0"},
      {9.97f, "+10", "0"},
      {ValueToDB(292000, 327680), "- 1", "0"},
  };
  for (const Case& C : Cases) {
    std::string I, F;
    DBLabelTexts(C.DB, I, F);
    EXPECT_EQ(I, C.Int) << C.DB;
    EXPECT_EQ(F, C.Frac) << C.DB;
  }
}

// Zero carries no sign in either rule.
TEST(MixerLabels, SignedAndSingleRules) {
  struct Case {
    float X;
    const char *Int, *Frac;
  } Signed[] = {{0, "  0", "0"}, {4.2f, "+ 4", "2"}, {12, "+12", "0"}, {-3.5f, "- 4", "5"}, {-10, "-10", "0"}};
  for (const Case& C : Signed) {
    std::string I, F;
    SignedLabelTexts(C.X, I, F);
    EXPECT_EQ(I, C.Int) << C.X;
    EXPECT_EQ(F, C.Frac) << C.X;
  }
  // Wide pads to three characters, so -5 is " -5" when wide and "-5" otherwise. A value of 2.5
  // gives "+2", not "+3".
  struct One {
    float X;
    bool Wide;
    const char* Text;
  } Single[] = {{-120, true, "-Inf"}, {-12, true, "-12"}, {-5, true, " -5"}, {-5, false, "-5"}, {0, true, "  0"},
                {0, false, "0"},      {3, true, " +3"},   {3, false, "+3"},  {10, true, "+10"}, {2.5f, false, "+2"}};
  for (const One& C : Single) EXPECT_EQ(DBLabelText(C.X, C.Wide), C.Text) << C.X << " " << C.Wide;
}

// The glyph stays within 0 to 7: -2000 and all the way down to -10000 share glyph 0, and -100
// already reaches the top glyph that 0 has.
TEST(MixerLabels, FadeVolumeGlyph) {
  EXPECT_EQ(FadeVolumeGlyph(-10000), 0);
  EXPECT_EQ(FadeVolumeGlyph(-2000), 0);
  EXPECT_EQ(FadeVolumeGlyph(-1000), 4);
  EXPECT_EQ(FadeVolumeGlyph(-100), 7);
  EXPECT_EQ(FadeVolumeGlyph(0), 7);
}

// A fade time of 0 means the entry has none of its own. From entry 3 the search passes entries 3
// and 2, both 0, and stops at entry 1 with 6000. Entry 0 gives 0 because the entry below it is not
// looked at.
TEST(MixerEntryFades, SearchesUpwardFromTheEntry) {
  auto Line = [](int32_t FadeTime) {
    TAudioFileInfo T;
    T.FileName = "/music/a.wav";
    T.Fades = TMMFadeTimeRec{FadeTime, 100, 900, 100, 900};
    return FileInfoToListLine(T);
  };
  std::vector<std::string> Lines = {Line(0), Line(6000), Line(0), Line(0)};
  EXPECT_EQ(ReadEntryFades(Lines, 0, 3).FadeTime, 6000);
  EXPECT_EQ(ReadEntryFades(Lines, 1, 1).FadeTime, 6000);
  EXPECT_EQ(ReadEntryFades(Lines, 0, 0).FadeTime, 0);
  EXPECT_EQ(ReadEntryFades(Lines, 2, 3).FadeTime, 0) << "not a play list";
  EXPECT_EQ(ReadEntryFades(Lines, 0, 4).FadeTime, 0) << "beyond the list";
}

class MixerForm : public MainFormFixture {};

// Follows slider moves through the law to the engines, the channels and the read-outs.
TEST_F(MixerForm, FadersDriveChannelsEnginesAndLabels) {
  auto* Master = Get<TMMBitmapSlider>("MasterVolume");
  // Passing through 0 makes the next move a real change, wherever the slider stood before.
  Master->SetPosition(0);
  Master->SetPosition(292000);
  for (TVIRurerEngine* E : {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2,
                            Form->Desk->Mixer->RipperEngine, Form->Desk->Mixer->SamplerEngine})
    EXPECT_EQ(E->Volume(), -100);
  EXPECT_EQ(Get<TMMBitmapLabel>("labelVolumeIntMaster")->Caption(), "- 1");
  EXPECT_EQ(Get<TMMBitmapLabel>("labelVolumeFloatMaster")->Caption(), "0");
  EXPECT_EQ(Form->Desk->Mixer->MonitorEngine->Volume(), 0) << "the monitor keeps its own fader";

  auto* Volume1 = Get<TMMBitmapSlider>("VolumeSlider1");
  Volume1->SetPosition(0);
  EXPECT_EQ(Form->Desk->Decks[0]->Channel()->Volume(), -10000) << "the channel limits -11000";
  EXPECT_EQ(Get<TMMBitmapLabel>("labelVolumeIntPlayer1")->Caption(), "-Inf");
  // With the cross-fader in the middle and the title at full volume, the law gives 0 here, which
  // lights the top glyph 7.
  Volume1->SetPosition(327680);
  EXPECT_EQ(Form->Desk->Decks[0]->Channel()->Volume(), 0);
  EXPECT_EQ(Form->Services->Controler(0).ledFadeVolume->GlyphIndex(), 7);

  Get<TMMBitmapSlider>("SliderManualFade")->SetPosition(-327680);
  EXPECT_EQ(Form->Desk->Decks[1]->Channel()->Volume(), -10000);
  // While this flag is set, moving the cross-fader back to the middle must not bring deck 1 up
  // again. Without the flag the law would return it to an audible level.
  Form->Desk->Mixer->AutoFadeRunning = true;
  Get<TMMBitmapSlider>("SliderManualFade")->SetPosition(0);
  EXPECT_EQ(Form->Desk->Decks[1]->Channel()->Volume(), -10000) << "an automatic fade owns the decks";
  Form->Desk->Mixer->AutoFadeRunning = false;

  Get<TMMBitmapSlider>("PanningSlider2")->SetPosition(8000);
  // The slider and the title add up to 8000 + 5000 = 13000, which the channel holds at 10000.
  // TitlePanning is a plain field, so ApplyPlayerVolume has to be called to bring it to the
  // channel.
  Form->Services->Controler(1).TitlePanning = 5000;
  Form->ApplyPlayerVolume(1);
  EXPECT_EQ(Form->Desk->Decks[1]->Channel()->Panning(), 10000);
}

// Each slider has its own reset value: the record volume goes to 327680, the sampler volume to
// 292000 and the pitch to 0.
TEST_F(MixerForm, RightClickResets) {
  auto* Record = Get<TMMBitmapSlider>("RecordVolume");
  auto* Sampler = Get<TMMBitmapSlider>("SampleVolume2");
  auto* Pitch = Get<TMMBitmapSlider>("PitchSlider1");
  Record->SetPosition(100);
  Sampler->SetPosition(100);
  Form->Desk->Mixer->MixerSliderMouseDown(Record, mbRight, {}, 0, 0);
  Form->Desk->Mixer->MixerSliderMouseDown(Sampler, mbRight, {}, 0, 0);
  EXPECT_EQ(Record->Position(), 327680);
  EXPECT_EQ(Sampler->Position(), 292000);
  Form->Desk->Mixer->MixerSliderMouseDown(Sampler, mbLeft, {}, 0, 0);
  EXPECT_EQ(Sampler->Position(), 292000);
  Sampler->SetPosition(5);
  Sampler->SetEnabled(false);
  // This handler differs from MixerSliderMouseDown, which put the same slider to 292000 above.
  Form->Desk->Mixer->SampleVolumeMouseDown(Sampler, mbRight, {}, 0, 0);
  EXPECT_EQ(Sampler->Position(), 327680) << "to the maximum, enabled or not";

  Pitch->SetPosition(40);
  Pitch->SetEnabled(false);
  Form->Desk->Mixer->PitchSliderMouseDown(Pitch, mbRight, {}, 0, 0);
  EXPECT_EQ(Pitch->Position(), 40) << "a disabled slider stays";
  Pitch->SetEnabled(true);
  Form->Desk->Mixer->PitchSliderMouseDown(Pitch, mbRight, {}, 0, 0);
  EXPECT_EQ(Pitch->Position(), 0);

  auto* Monitor = Get<TMMBitmapSlider>("MonitorVolume");
  Monitor->SetPosition(1000);
  Form->Desk->Mixer->btnResetMonitorClick(nullptr);
  EXPECT_EQ(Monitor->Position(), 292000);
  EXPECT_EQ(Form->Desk->Mixer->MonitorEngine->Volume(), -100);
}

// The time is in milliseconds and shown in tenths of a second: 12500 is 12.5 s, so the digits are
// 1, 2 and 5. Below 10 s the tens digit is hidden, not shown as 0.
TEST_F(MixerForm, FadeTimeDigitsAndEntryCurves) {
  auto* Tens = Get<TMMBitmapLEDDigit>("ledFadeSec2");
  Form->Services->SetFadeTime(12500);
  EXPECT_TRUE(Tens->Visible());
  EXPECT_EQ(Tens->Value(), 1);
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledFadeSec")->Value(), 2);
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledFadeMSec")->Value(), 5);
  Form->Services->SetFadeTime(9900);
  EXPECT_FALSE(Tens->Visible());
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledFadeMSec")->Value(), 9);
  Form->Services->SetFadeTime(25000);
  EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeTime, 20000) << "the slider's range holds";
  Form->Desk->Mixer->SliderFadeTimeMouseDown(Get<TMMBitmapSlider>("SliderFadeTime"), mbRight, {}, 0, 0);
  EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeTime, 3000);

  TAudioFileInfo T;
  T.FileName = "/music/a.wav";
  std::string Plain = FileInfoToListLine(T);
  T.Fades = TMMFadeTimeRec{6000, 100, 900, 100, 900};
  std::vector<std::string> Lines = {FileInfoToListLine(T), Plain};
  // Entry 1 has no fades of its own, so the 6000 comes from entry 0 above it.
  Form->Desk->Mixer->ShowEntryFades(Lines, 0, 1);
  EXPECT_EQ(Get<TMMBitmapSlider>("SliderFadeTime")->Position(), 6000);
  EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeOutStart, 100);
  // With no fades in the list the defaults return, 3000 ms and a fade-out end of 950. The 900 of
  // the entry shown before must not linger.
  Lines = {Plain, Plain};
  Form->Desk->Mixer->ShowEntryFades(Lines, 1, 1);
  EXPECT_EQ(Get<TMMBitmapSlider>("SliderFadeTime")->Position(), 3000);
  EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeOutEnd, 950);
}

TEST_F(MixerForm, MicAndLineInReadZeroAtTheTop) {
  auto* Mic = Get<TMMBitmapSlider>("MicVolume");
  Mic->SetPosition(0);
  // The top is asked of the slider, since a slider bound to a mixer control takes that control's
  // step count as its maximum.
  Mic->SetPosition(Mic->MaxValue());
  EXPECT_EQ(Get<TMMBitmapLabel>("labelVolumeIntMic")->Caption(), "  0");
}
