// The device base, the mixer device, its lines and controls, over the simulated mixers.
#include <gtest/gtest.h>

#include "devices/MMDevice.h"
#include "devices/MMMixer.h"
#include "platform/sound/SoundTestSupport.h"
#include "rtl/Classes.h"
#include "win/Messages.h"
#include "winmm/Mixer.h"

using namespace soundtest;

namespace {

void Pump() {
  MSG M;
  while (PeekMessage(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&M);
}

// Every change object an observable hands out, by class name.
struct TSpy {
  TSpy() { Observer.OnNotify = TMMObserverNotifyEvent(this, &TSpy::Notify); }
  void Notify(TObject*, void* Data) {
    auto* O = static_cast<TObject*>(Data);
    Seen.push_back(O->ClassType()->ClassName());
    if (auto* C = dynamic_cast<TMMControlChange*>(O)) LastControl = {C->LineId, C->ControlId};
  }
  TMMObserver Observer;
  std::vector<std::string> Seen;
  std::pair<int32_t, int32_t> LastControl{0, 0};
};

// A wave input device component: the base with another type.
class TWaveInDevice : public TMMCustomAudioDevice {
 public:
  explicit TWaveInDevice(TComponent* Owner) : TMMCustomAudioDevice(Owner) { SetDeviceType(dtWaveIn); }
};

mmmixer::TSimControl Control(DWORD Type, const char* Name, DWORD Flags = 0, std::vector<std::string> Items = {}) {
  mmmixer::TSimControl C;
  C.Type = Type;
  C.Name = Name;
  C.Flags = Flags;
  C.Items = std::move(Items);
  return C;
}

class MixerComponents : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    SetSetting("Inputs", "tone:440;silence");
    mmmixer::SimSetMixers({mmmixer::DefaultSimMixer()});
    FOwner = new TComponent(nullptr);
  }
  void TearDown() override {
    delete FOwner;
    mmmixer::ResetMixers();
    TSoundTest::TearDown();
  }
  TComponent* FOwner;
};

TEST_F(MixerComponents, DeviceBaseIdsCapabilitiesAndNotices) {
  // The wave input type has a mapper; its capabilities are read for id -1.
  TWaveInDevice In(FOwner);
  EXPECT_EQ(In.DeviceId(), 0);
  EXPECT_EQ(In.DeviceCaps()->ProductName(), "Tone 440 Hz");
  EXPECT_TRUE(In.Mapper());
  int32_t Changes = 0;
  struct TCount {
    int32_t* N;
    void Changed(TObject*) { ++*N; }
  } Counter{&Changes};
  In.OnChange = TNotifyEvent(&Counter, &TCount::Changed);
  In.SetDeviceId(MapperId);
  EXPECT_EQ(In.DeviceCaps()->ProductName(), "Wave input mapper");
  EXPECT_EQ(Changes, 1);
  In.SetDeviceId(MapperId);  // the same id: nothing
  EXPECT_EQ(Changes, 1);
  EXPECT_THROW(In.SetDeviceId(In.DeviceCount()), EMMDeviceError);
  EXPECT_EQ(In.DeviceId(), MapperId);
  EXPECT_EQ(Changes, 1);
  In.SetDeviceId(1);
  EXPECT_EQ(In.DeviceCaps()->ProductName(), "Silence");
  EXPECT_EQ(In.GetMixerId(), 0);

  // Without a mixer: a mixer device has no device and takes only -2, -1 and 0.
  mmmixer::SimSetMixers({});
  TMMMixerDevice None(FOwner);
  EXPECT_EQ(None.DeviceCount(), 0);
  EXPECT_EQ(None.DeviceId(), InvalidId);
  EXPECT_EQ(None.DeviceCaps()->ProductName(), "");
  EXPECT_EQ(None.Destinations(), 0);
  None.SetDeviceId(0);
  None.SetDeviceId(MapperId);
  EXPECT_THROW(None.SetDeviceId(1), EMMDeviceError);
  EXPECT_THROW(None.SetActive(true), EMMMixerDeviceError);
  EXPECT_EQ(In.GetMixerId(), InvalidId);

  // A device without a mixer that serves it has none either.
  mmmixer::TSimMixer Alone = mmmixer::DefaultSimMixer();
  Alone.ServesDevices = false;
  mmmixer::SimSetMixers({Alone});
  EXPECT_EQ(In.GetMixerId(), InvalidId);
}

TEST_F(MixerComponents, ActiveStoredInAFormOpensOnceTheFormIsRead) {
  TMMMixerDevice Mixer(nullptr);
  Mixer.SetActive(true);
  ASSERT_TRUE(Mixer.Active());
  TMemoryStream Stream;
  Stream.WriteComponent(&Mixer);
  Mixer.SetActive(false);

  struct TProbe : TMMMixerDevice {
    using TMMMixerDevice::TMMMixerDevice;
    bool OpenWhileReading = false;
    void Open() override {
      OpenWhileReading = ComponentState().Contains(csLoading);
      TMMMixerDevice::Open();
    }
  } Copy(nullptr);
  Stream.SetPosition(0);
  Stream.ReadComponent(&Copy);
  EXPECT_TRUE(Copy.Active());
  EXPECT_NE(Copy.Handle(), nullptr);
  EXPECT_FALSE(Copy.OpenWhileReading);
}

TEST_F(MixerComponents, LinesFollowTheirSelectionAndTheirMixer) {
  auto* Mixer = new TMMMixerDevice(FOwner);
  TWaveInDevice In(FOwner);
  Mixer->SetDevice(&In);
  EXPECT_EQ(Mixer->DeviceId(), 0);
  EXPECT_THROW(Mixer->SetDevice(Mixer), EMMMixerDeviceError);
  Mixer->SetActive(true);
  ASSERT_NE(Mixer->Handle(), nullptr);
  EXPECT_EQ(Mixer->Destinations(), 2);

  auto* Rec = new TVIRurerLine(FOwner);
  Rec->SetMixer(Mixer);
  Rec->SetComponentType(ctDstWaveIn);
  ASSERT_NE(Rec->LineId(), badLineId);
  EXPECT_EQ(Rec->LineInfo()->Connections(), 2);
  EXPECT_EQ(Rec->LineInfo()->Name(), "Recording Control");

  // A source found by type, and one found as a source of the destination line.
  auto* Mic = new TVIRurerLine(FOwner);
  Mic->SetMixer(Mixer);
  Mic->SetComponentType(ctSrcMicrophone);
  EXPECT_TRUE(Mic->LineInfo()->Flags().Contains(cfSource));
  EXPECT_EQ(Mic->DestIndex(), -1);
  auto* LineIn = new TVIRurerLine(FOwner);
  LineIn->SetMixer(Mixer);
  LineIn->SetComponentType(ctSrcLine);
  LineIn->SetDestLine(Rec);
  EXPECT_EQ(LineIn->LineInfo()->Name(), "Line In");
  EXPECT_THROW(LineIn->SetDestLine(Mixer), EMMMixerDeviceError);
  EXPECT_THROW(LineIn->SetTarget(Mixer), EMMMixerDeviceError);

  // By target: the recording destination serves the first input.
  auto* ByTarget = new TVIRurerLine(FOwner);
  ByTarget->SetMixer(Mixer);
  ByTarget->SetTarget(&In);
  EXPECT_EQ(ByTarget->LineId(), Rec->LineId());
  EXPECT_EQ(ByTarget->SelectionMode(), 2);

  // No CD source: no line, nothing to show, and the controls are told.
  TSpy Spy;
  LineIn->AddObserver(&Spy.Observer);
  LineIn->SetComponentType(ctSrcCD);
  EXPECT_EQ(LineIn->LineId(), badLineId);
  EXPECT_EQ(LineIn->LineInfo()->Name(), "");
  EXPECT_EQ(LineIn->LineInfo()->Channels(), 0);
  EXPECT_EQ(Spy.Seen, std::vector<std::string>{"TMMLineIdChange"});
  // LineId -1 selects by id, and by id -1 there is no line.
  Mic->SetLineId(badLineId);
  EXPECT_EQ(Mic->SelectionMode(), 0);
  EXPECT_EQ(Mic->LineId(), badLineId);

  // A destination line on another mixer never finds its source.
  mmmixer::SimInsertMixer(1, mmmixer::DefaultSimMixer());
  auto* Other = new TMMMixerDevice(FOwner);
  Other->SetDeviceId(1);
  auto* OtherRec = new TVIRurerLine(FOwner);
  OtherRec->SetMixer(Other);
  OtherRec->SetComponentType(ctDstWaveIn);
  ASSERT_NE(OtherRec->LineId(), badLineId);
  auto* Stray = new TVIRurerLine(FOwner);
  Stray->SetMixer(Mixer);
  Stray->SetComponentType(ctSrcMicrophone);
  Stray->SetDestLine(OtherRec);
  EXPECT_EQ(Stray->LineId(), badLineId);
  // Assigned twice, the line observes only the last destination.
  Stray->SetDestLine(Rec);
  EXPECT_NE(Stray->LineId(), badLineId);
  const TMMLineId Found = Stray->LineId();
  OtherRec->SetComponentType(ctDstSpeakers);  // a change the stray must not hear
  EXPECT_EQ(Stray->LineId(), Found);

  // The open mixer is renumbered: its id follows at the next query, the lines search again.
  TSpy MixerSpy;
  Rec->AddObserver(&MixerSpy.Observer);
  mmmixer::SimInsertMixer(0, mmmixer::DefaultSimMixer());
  EXPECT_EQ(Mixer->GetCurrentMixerId(), 1);
  EXPECT_EQ(Mixer->DeviceId(), 1);
  EXPECT_EQ(MixerSpy.Seen, std::vector<std::string>{"TMMLineIdChange"});
  EXPECT_NE(Rec->LineId(), badLineId);
}

TEST_F(MixerComponents, ChangesMadeElsewhereReachObserversThenOnChange) {
  auto* Mixer = new TMMMixerDevice(FOwner);
  Mixer->SetActive(true);
  auto* Line = new TVIRurerLine(FOwner);
  Line->SetMixer(Mixer);
  Line->SetComponentType(ctSrcLine);
  auto* Volume = new TMMMixerControl(FOwner);
  Volume->SetAudioLine(Line);
  Volume->SetControlType(ctVolume);
  ASSERT_TRUE(Volume->IsValid());

  std::vector<std::string> Order;
  TSpy Spy;
  struct TRecorder {
    std::vector<std::string>* Order;
    void Observed(TObject*, void* Data) {
      Order->push_back(std::string("observer ") + static_cast<TObject*>(Data)->ClassType()->ClassName());
    }
    void Changed(TObject*) { Order->push_back("OnChange"); }
  } Rec{&Order};
  Spy.Observer.OnNotify = TMMObserverNotifyEvent(&Rec, &TRecorder::Observed);
  Volume->AddObserver(&Spy.Observer);
  Volume->OnChange = TNotifyEvent(&Rec, &TRecorder::Changed);

  // Another program sets both channels.
  ASSERT_TRUE(mmmixer::SimSetValues(0, DWORD(Volume->ControlId()), {1234, 4321}));
  Pump();
  EXPECT_EQ(Order, (std::vector<std::string>{"observer TMMControlChange", "OnChange"}));
  EXPECT_EQ(Volume->GetSignedItem(chRight, NoItem), 4321);
  // A scalar write moves both sides.
  Volume->SetSigned(999);
  EXPECT_EQ(Volume->GetSignedItem(chLeft, NoItem), 999);
  EXPECT_EQ(Volume->GetSignedItem(chRight, NoItem), 999);

  // A change of a control the mixer does not report: no line, one debugger message.
  TSpy LineSpy;
  Line->Mixer()->AddLineObserver(&LineSpy.Observer);
  FLog.clear();
  ASSERT_TRUE(mmmixer::SimPostControlChange(0, 777));
  Pump();
  EXPECT_EQ(LineSpy.LastControl, (std::pair<int32_t, int32_t>{-1, 777}));
  EXPECT_EQ(FLog, std::vector<std::string>{"Control 777 out of range for device 0"});
}

TEST_F(MixerComponents, ControlValuesByChannelAndItem) {
  // A stereo line with a plain, a uniform, a four-item mux and a stereo multiple-item
  // control, and one of a type outside the table.
  mmmixer::TSimMixer M;
  mmmixer::TSimLine Dest{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Rec", 2, {}, {}};
  Dest.Controls = {Control(MIXERCONTROL_CONTROLTYPE_MUX, "Mux", MIXERCONTROL_CONTROLF_UNIFORM, {"A", "B", "C", "D"}),
                   Control(MIXERCONTROL_CONTROLTYPE_MIXER, "Mix", 0, {"X", "Y", "Z"}),
                   Control(MIXERCONTROL_CONTROLTYPE_VOLUME, "Vol"),
                   Control(MIXERCONTROL_CONTROLTYPE_BASS, "Bass", MIXERCONTROL_CONTROLF_UNIFORM),
                   Control(0x00000007, "Odd")};
  M.Destinations = {Dest};
  mmmixer::SimSetMixers({M});
  auto* Mixer = new TMMMixerDevice(FOwner);
  auto* Line = new TVIRurerLine(FOwner);
  Line->SetMixer(Mixer);
  Line->SetComponentType(ctDstWaveIn);
  auto Make = [&](TMMControlType Type) {
    auto* C = new TMMMixerControl(FOwner);
    C->SetAudioLine(Line);
    C->SetControlType(Type);
    return C;
  };

  TMMMixerControl* Vol = Make(ctVolume);
  EXPECT_EQ(Vol->GetChannels(), 2);
  Vol->SetSignedItem(chLeft, NoItem, 100);
  Vol->SetSignedItem(chRight, NoItem, 200);
  struct Read {
    TMMChannel Channel;
    int32_t Want;
  };
  for (Read R : {Read{chLeft, 100}, Read{chRight, 200}, Read{chBoth, 100}})
    EXPECT_EQ(Vol->GetSignedItem(R.Channel, NoItem), R.Want) << R.Channel;

  TMMMixerControl* Bass = Make(ctBass);
  EXPECT_EQ(Bass->GetChannels(), 1);
  Bass->SetSignedItem(chRight, NoItem, 77);
  for (TMMChannel C : {chBoth, chLeft, chRight}) EXPECT_EQ(Bass->GetSignedItem(C, NoItem), 77) << C;

  TMMMixerControl* Mux = Make(ctMux);
  EXPECT_EQ(Mux->GetItems(), 4);
  EXPECT_EQ(Mux->ControlClass(), ccList);
  Mux->SetBooleanItem(chBoth, 2, true);
  for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(Mux->GetBooleanItem(chBoth, I), I == 2) << I;
  EXPECT_THROW(Mux->GetBooleanItem(chBoth, 4), EMMMixerControlError);

  // Items x channels, items outer: chBoth is the item's first channel.
  TMMMixerControl* Mix = Make(ctMixer);
  ASSERT_EQ(Mix->GetChannels(), 2);
  Mix->SetBooleanItem(chRight, 1, true);
  EXPECT_FALSE(Mix->GetBooleanItem(chBoth, 1));
  Mix->SetBooleanItem(chBoth, 2, true);
  EXPECT_TRUE(Mix->GetBooleanItem(chLeft, 2));
  EXPECT_FALSE(Mix->GetBooleanItem(chRight, 2));
  EXPECT_FALSE(Mix->GetBooleanItem(chLeft, 1));
  EXPECT_TRUE(Mix->GetBooleanItem(chRight, 1));

  // The fifth control, by its id.
  TMMMixerControl* Odd = Make(ctCustom);
  Odd->SetControlId(5);
  EXPECT_EQ(Odd->ControlInfo()->Name(), "Odd");
  EXPECT_EQ(Odd->ControlType(), ctCustom);
  EXPECT_EQ(Odd->ControlClass(), ccCustom);
  EXPECT_TRUE(Odd->IsValid());

  // No treble on this line: no control, nothing shown, the class of a fader.
  TMMMixerControl* Treble = Make(ctTreble);
  EXPECT_EQ(Treble->ControlId(), badControlId);
  EXPECT_EQ(Treble->ControlInfo()->Name(), "");
  EXPECT_EQ(Treble->ControlClass(), ccFader);
  EXPECT_THROW(Treble->GetSigned(), EMMDeviceError);
  // Without a line there is no mixer for the access.
  Treble->SetAudioLine(nullptr);
  EXPECT_THROW(Treble->GetSigned(), EMMDeviceError);
  EXPECT_EQ(Treble->GetChannels(), 0);

  // Conversions outside the tables.
  EXPECT_THROW(ComponentTypeFromApi(0x2000), EMMMixerServiceError);
  EXPECT_THROW(ControlClassFromApi(0x80000000), EMMMixerServiceError);
  EXPECT_EQ(ControlTypeFromApi(0x50030009), ctCustom);
}

}  // namespace
