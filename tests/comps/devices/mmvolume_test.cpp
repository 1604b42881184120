// The volume component's gains and pass-through, the control link, and the item tests.
#include <gtest/gtest.h>

#include "devices/MMVolume.h"
#include "platform/sound/SoundTestSupport.h"
#include "wave/MMPCMSup.h"
#include "winmm/Mixer.h"

using namespace soundtest;

namespace {

TEST(Volume, ClampsGainsAndPassThrough) {
  TMMVolume V(nullptr);
  V.SetVolume(40000);
  // Volume is held to at most 32768 and panning to at least -16384, so 40000 and -20000 end at
  // those limits.
  EXPECT_EQ(V.Volume(), 32768);
  V.SetPanning(-20000);
  EXPECT_EQ(V.Panning(), -16384);
  // Panning lowers one side and leaves the other at the volume. At volume 16384, a pan of 8192
  // halves the left gain to 8192, and -16384 silences the right. Volume 0 keeps both at 0.
  struct Case {
    int32_t Volume, Pan, Left, Right;
  } Cases[] = {{16384, 8192, 8192, 16384}, {16384, -16384, 16384, 0}, {32768, 0, 32768, 32768}, {0, 100, 0, 0}};
  for (const Case& C : Cases) {
    V.SetVolume(C.Volume);
    V.SetPanning(C.Pan);
    EXPECT_EQ(V.LeftGain(), C.Left) << C.Volume << " " << C.Pan;
    EXPECT_EQ(V.RightGain(), C.Right) << C.Volume << " " << C.Pan;
  }

  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  V.SetPWaveFormat(&F);
  V.SetVolume(8192);
  V.SetPanning(0);
  V.Opened();
  int16_t Data[4] = {1000, -1000, 3001, 7};
  TMMWaveHdr H{};
  H.lpData = reinterpret_cast<char*>(Data);
  H.dwBytesRecorded = sizeof Data;
  // The samples are changed in place, so one buffer serves both calls: disabled, it must come
  // through untouched although the gain is 8192.
  V.SetEnabled(false);
  V.BufferReady(&H);
  EXPECT_EQ(Data[0], 1000);
  V.SetEnabled(true);
  V.BufferReady(&H);
  // A gain of 16384 leaves samples as they are, so 8192 halves them: 1000 becomes 500 and -1000
  // becomes -500.
  EXPECT_EQ(Data[0], 500);
  EXPECT_EQ(Data[1], -500);

  WAVEFORMATEX Adpcm = F;
  Adpcm.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  try {
    V.SetPWaveFormat(&Adpcm);
    FAIL() << "accepted";
  } catch (EMMVolumeError& E) {
    EXPECT_EQ(E.Message(), "Invalid WaveFormat");
  }
  // The refused format must not replace the one set before.
  EXPECT_EQ(V.PWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
}

class ControlLink : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    mmmixer::SimSetMixers({mmmixer::DefaultSimMixer()});
  }
  void TearDown() override {
    // Torn down in the reverse order of SetUp: the simulated mixers go before the base fixture.
    mmmixer::ResetMixers();
    TSoundTest::TearDown();
  }
};

TEST_F(ControlLink, NoticesAndItemRanges) {
  TMMMixerDevice Mixer(nullptr);
  Mixer.SetActive(true);
  TVIRurerLine Rec(nullptr), Line(nullptr);
  Rec.SetMixer(&Mixer);
  Rec.SetComponentType(ctDstWaveIn);
  Line.SetMixer(&Mixer);
  Line.SetComponentType(ctSrcLine);
  TMMMixerControl Volume(nullptr), Mux(nullptr), None(nullptr);
  Volume.SetAudioLine(&Line);
  Volume.SetControlType(ctVolume);
  Mux.SetAudioLine(&Rec);
  Mux.SetControlType(ctMux);

  // A control without items accepts NoItem alone. The mux needs a real item and has two, counted
  // from 0, so 1 passes and 2 does not. A null control or one without a line accepts nothing.
  struct Case {
    TMMCustomMixerControl* Control;
    TMMItemIndex Item;
    bool Want;
  } Cases[] = {{&Volume, 0, false},   {&Volume, NoItem, true},  {&Mux, 1, true},       {&Mux, 2, false},
               {&Mux, NoItem, false}, {nullptr, NoItem, false}, {&None, NoItem, false}};
  for (const Case& C : Cases) {
    EXPECT_EQ(MixerItemInRange(C.Control, C.Item), C.Want) << C.Item;
    EXPECT_EQ(MixerItemValid(C.Control, C.Item), C.Want) << C.Item;
  }

  TMMControlLink Link;
  struct TSeen {
    std::vector<TObject*> Changes;
    int IdChanges = 0;
    void Changed(TObject* Sender) { Changes.push_back(Sender); }
    void IdChanged() { ++IdChanges; }
  } Seen;
  Link.OnChange = TNotifyEvent(&Seen, &TSeen::Changed);
  Link.OnControlIdChange = TDelegate<void()>(&Seen, &TSeen::IdChanged);
  Link.SetControl(&Volume);
  Volume.SetSigned(1234);  // the change comes back through the mixer's window
  MSG M;
  while (PeekMessage(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&M);
  EXPECT_EQ(Seen.Changes, std::vector<TObject*>{&Volume});
  Volume.SetControlType(ctMute);
  EXPECT_EQ(Seen.IdChanges, 1);
  // Linking again and then unlinking must not count as an id change, and the type change after
  // that no longer reaches the link, so the count stays at 1.
  Link.SetControl(&Volume);
  Link.SetControl(nullptr);
  Volume.SetControlType(ctVolume);
  EXPECT_EQ(Seen.IdChanges, 1);
}

}  // namespace
