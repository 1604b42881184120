// The published properties of the driver selector, the engine and its three channels: a room
// of them with values other than their defaults written to the property stream and read back
// into a new room, references to the room's other components included; the defaults, the
// driver's names, the capabilities and the rates are not written.
#include <fstream>

#include "comps/core/PropertyStreamSupport.h"
#include "devices/Layer.h"
#include "dsp/MMAGC.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"

using namespace soundtest;

namespace {

// Fixture for both tests: the null output keeps them off a real device, and registering drivers
// and classes in SetUp lets the rooms be built and read back.
class EngineProperties : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    LayerRegisterDrivers();
    // Reading an image makes components from what the stream says, so each class that a room here
    // holds has to be registered first, the AGC and equaliser that the deck refers to included.
    // The room itself is not listed: the test makes it and hands it to the reader.
    RegisterClasses({TVIRurerDriver::StaticClass(), TVIRurerEngine::StaticClass(), TVIRurerChannel::StaticClass(),
                     TVIRurerFXChannel::StaticClass(), TVIRurerFileChannel::StaticClass(), TMMAGC::StaticClass(),
                     TMMEqualizer::StaticClass()});
  }
  void TearDown() override {
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  // A second of 16-bit stereo at 44100 Hz.
  std::string Title() {
    const std::string Path = FFolder.Path() + "/title.wav";
    const uint32_t Data = 176400;
    std::ofstream Out(Path, std::ios::binary);
    // Writes the low byte first, as RIFF wants: Le(44100, 4) puts 0x44, 0xAC, 0, 0.
    auto Le = [&](uint32_t V, int Bytes) {
      for (int I = 0; I < Bytes; ++I) Out.put(char(V >> (8 * I)));
    };
    Out << "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make the 36.
    Le(36 + Data, 4);
    Out << "WAVEfmt ";
    // A 16-byte PCM format: 2 channels of 16 bits are 4 bytes a frame, and 44100 x 4 = 176400
    // bytes a second, so the data lasts exactly one second.
    Le(16, 4), Le(1, 2), Le(2, 2), Le(44100, 4), Le(176400, 4), Le(4, 2), Le(16, 2);
    Out << "data";
    Le(Data, 4);
    // The cast wraps the ramp at 65536. Out closes as the function returns, so the caller finds a
    // complete file.
    for (uint32_t I = 0; I < Data / 2; ++I) Le(uint16_t(I * 37), 2);
    return Path;
  }
  // The room passed to the constructor is the owner, and the tests delete nothing themselves. The
  // name is needed too: FindComponent looks the copies up by it.
  template <typename T>
  T* Make(TComponent* Room, const char* Name) {
    auto* C = new T(Room);
    C->SetName(Name);
    return C;
  }
};

TEST_F(EngineProperties, ARoomOfEnginesAndChannelsStreamsAndComesBack) {
  const std::string File = Title();
  TComponent Room(nullptr);
  auto* Driver = Make<TVIRurerDriver>(&Room, "Driver1");
  auto* Other = Make<TVIRurerDriver>(&Room, "Driver2");
  ASSERT_GT(Other->GetDriverCount(), 1);
  // The last index is at least 1 after the assertion above; with two drivers it is 1. A lone
  // driver would leave only index 0 and nothing to tell the two selectors apart.
  Other->SetDriverID(Other->GetDriverCount() - 1);
  auto* Monitor = Make<TVIRurerEngine>(&Room, "Engine2");
  auto* Engine = Make<TVIRurerEngine>(&Room, "Engine1");
  Engine->SetAudioDriver(Driver);
  Engine->SetSampleRate(22050);
  Engine->SetBitLength(b8Bit);
  Engine->SetMode(mMono);
  Engine->SetLevel(prExclusive);
  Engine->SetSoftwareVolume(true);
  Engine->SetVolume(-600);
  Engine->SetPanning(2500);
  Engine->SetMuted(true);
  Engine->SetPitch(3.5);
  Engine->SetEnablePosition(true);
  Engine->SetMonitorEngine(Monitor);

  // (Monitor is left at its default: it holds only with an engine that has a monitor engine,
  // and a stream sets references after every other value.)
  auto* Stream = Make<TVIRurerChannel>(&Room, "Stream1");
  Stream->SetEngine(Engine);
  Stream->SetBufferSize(8192);
  Stream->SetVolume(-300);
  Stream->SetPanning(-1000);
  Stream->SetPitch(2.25);
  Stream->SetMuted(true);

  auto* Pad = Make<TVIRurerFXChannel>(&Room, "Pad1");
  // On the other engine than Stream1 and Deck1, so the image holds references to two different
  // engines and a mix-up would show.
  Pad->SetEngine(Monitor);
  Pad->SetFileName(File);
  Pad->SetVolume(-900);
  Pad->SetPanning(700);
  Pad->SetPitch(12.5);
  Pad->SetDirection(dirBackward);
  Pad->SetMuted(true);
  Pad->SetMonitor(true);
  Pad->SetLooping(true);

  auto* AGC = Make<TMMAGC>(&Room, "AGC1");
  auto* EQ = Make<TMMEqualizer>(&Room, "EQ1");
  auto* Deck = Make<TVIRurerFileChannel>(&Room, "Deck1");
  Deck->SetEngine(Engine);
  Deck->SetFileName(File);
  // These four switches are each set against their default: the test below finds none of them in
  // the image of untouched components.
  Deck->SetUseCueMem(true);
  Deck->SetUseTempo(false);
  Deck->SetUseBPM(true);
  Deck->SetUseSeek(false);
  Deck->SetLooping(true);
  Deck->SetLoopCount(3);
  Deck->SetAGC(AGC);
  Deck->SetEqualizer(EQ);
  Deck->SetNormalizeGain(0.5);
  // Within the setter's limit of 32768, as the tempo below is within 16, so the values streamed
  // are the ones given here.
  Deck->SetPreAmp(20000);
  Deck->SetVolume(-1200);
  Deck->SetPanning(500);
  Deck->SetMuted(true);
  Deck->SetPitch(-4);
  Deck->SetBasePitch(1.5);
  Deck->SetTempo(6);

  const std::string Image = propstream::StreamImage(&Room);
  // A name counts wherever it stands in the image, whichever component wrote it; the values are
  // left to the comparison of the two rooms.
  for (const char* Name : {"DriverID",       "AudioDriver",   "SampleRate", "BitLength", "Mode",      "Level",
                           "SoftwareVolume", "Volume",        "Panning",    "Muted",     "Pitch",     "EnablePosition",
                           "MonitorEngine",  "BufferSize",    "Engine",     "FileName",  "Direction", "Looping",
                           "UseCueMem",      "UseTempo",      "UseBPM",     "UseSeek",   "LoopCount", "AGC",
                           "Equalizer",      "NormalizeGain", "PreAmp",     "BasePitch", "Tempo"})
    EXPECT_NE(Image.find(Name), std::string::npos) << Name << " is not written";
  TComponent Copy(nullptr);
  propstream::ReadImage(Image, &Copy);
  propstream::ExpectSameStoredProperties(&Room, &Copy, Image);

  auto* Back = dynamic_cast<TVIRurerEngine*>(Copy.FindComponent("Engine1"));
  ASSERT_NE(Back, nullptr);
  // Both rooms are alive and use the same names, so comparing with Copy's own component proves
  // that the reference was resolved in the new room and does not point back into the old one.
  EXPECT_EQ(Back->MonitorEngine(), Copy.FindComponent("Engine2"));
  EXPECT_EQ(Back->AudioDriver(), Copy.FindComponent("Driver1"));
  // The format is worked out from the properties: 22050 from SampleRate, one channel from mMono.
  EXPECT_EQ(Back->EngineFormat().nSamplesPerSec, 22050u);
  EXPECT_EQ(Back->EngineFormat().nChannels, 1);
  auto* BackDeck = dynamic_cast<TVIRurerFileChannel*>(Copy.FindComponent("Deck1"));
  ASSERT_NE(BackDeck, nullptr);
  EXPECT_EQ(BackDeck->FileName(), File);
  // No file type was set on the deck; it has to follow from the title.
  EXPECT_EQ(BackDeck->GetFileType(), ftWave);
  EXPECT_EQ(BackDeck->AGC(), Copy.FindComponent("AGC1"));
  EXPECT_EQ(BackDeck->Equalizer(), Copy.FindComponent("EQ1"));
  EXPECT_EQ(BackDeck->Tempo(), 6);
  EXPECT_EQ(dynamic_cast<TVIRurerDriver*>(Copy.FindComponent("Driver2"))->DriverShort(), Other->DriverShort());
}

TEST_F(EngineProperties, DefaultsAreNotWritten) {
  TComponent Room(nullptr);
  Make<TVIRurerDriver>(&Room, "Driver1");
  Make<TVIRurerEngine>(&Room, "Engine1");
  Make<TVIRurerChannel>(&Room, "Stream1");
  Make<TVIRurerFXChannel>(&Room, "Pad1");
  Make<TVIRurerFileChannel>(&Room, "Deck1");
  const std::string Image = propstream::StreamImage(&Room);
  // The search is for substrings, so Volume rules out SoftwareVolume as well, and Monitor also
  // MonitorEngine. Engine cannot be in the list, because the component name Engine1 contains it.
  for (const char* Name :
       {"DriverID",  "DeviceID", "SampleRate",     "BitLength",  "Mode",      "Level",       "Volume",
        "Panning",   "Muted",    "EnablePosition", "BufferSize", "Monitor",   "Direction",   "Looping",
        "UseCueMem", "UseTempo", "UseBPM",         "UseSeek",    "LoopCount", "AudioDriver", "FileName"})
    EXPECT_EQ(Image.find(Name), std::string::npos) << Name;
}

}  // namespace
