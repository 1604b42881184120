// The driver selector and the engine on the null and file devices, on virtual time:
// selection, devices, properties, the settings file, the clock, monitor copies and the
// messages of the engine's window.
#include <cstring>
#include <fstream>

#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "devices/MMDSound.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Messages.h"

using namespace soundtest;

namespace {

// Exercises the driver selector and the engine mostly through what they report back: properties,
// error messages, settings, play position, channel callbacks and monitor copies. The fixture
// points the settings folder at the test's own folder and registers the drivers first, since
// drivers and engines pick their device when they are constructed. Recording channels stand in for
// real ones where the engine's calls matter. The edge ramp test at the end works on plain sample
// blocks and needs no device.
class Engine : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    EngineIniFolder = FFolder.Path();
    LayerRegisterDrivers();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
};

// Turns an expected Exception into its message, so a test can compare the text in one line.
// Exceptions of other types pass through and fail the test.
std::string Raised(const std::function<void()>& F) {
  try {
    F();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "";
}

TEST_F(Engine, DriverSelection) {
  TVIRurerDriver Driver(nullptr);
  EXPECT_EQ(DefaultDriver(), &Driver);
  EXPECT_EQ(Driver.DriverID(), 0);
  EXPECT_EQ(Driver.DriverShort(), "DS");
  EXPECT_EQ(Driver.DriverName(), "DirectSound Driver");
  EXPECT_EQ(Raised([&] { Driver.GetDriverName(99); }), "Invalid DriverID (99)");
  EXPECT_EQ(Driver.GetDeviceName(0), "Null device");
  EXPECT_EQ(Raised([&] { Driver.GetDeviceName(7); }), "Invalid DeviceID (7)");

  TVIRurerEngine E(nullptr);
  // Ties the engine to this selector, so that the later driver changes reach its DeviceID and
  // ProductName without another call.
  E.SetAudioDriver(&Driver);
  EXPECT_EQ(E.DeviceID(), 0);
  EXPECT_EQ(E.ProductName(), "Null device");
  // No such driver: nothing selected, and the engines follow.
  Driver.SetDriverID(99);
  EXPECT_EQ(Driver.DriverID(), -1);
  EXPECT_EQ(Driver.DriverName(), "No Driver Selected");
  EXPECT_EQ(Driver.DriverShort(), "");
  EXPECT_EQ(E.DeviceID(), -2);
  EXPECT_EQ(E.ProductName(), "No playback devices found");
  EXPECT_EQ(Raised([&] { E.Open(); }), "No DirectSound playing devices found");
  // Names are found without regard to case; an unknown name changes nothing.
  Driver.SetDriverShort("ds");
  EXPECT_EQ(Driver.DriverID(), 0);
  EXPECT_EQ(E.ProductName(), "Null device");
  // Unlike the unknown number 99 above, which clears the selection, an unknown name keeps driver
  // 0.
  Driver.SetDriverName("nothing");
  EXPECT_EQ(Driver.DriverID(), 0);
}

TEST_F(Engine, PropertiesAndDevices) {
  TVIRurerEngine E(nullptr);
  EXPECT_EQ(DefaultEngine(), &E);
  // Rates are held between 8000 and 44100, and the format follows: 96000 becomes 44100, 4000
  // becomes 8000, and 22050 passes unchanged.
  struct {
    int32_t Set, Want;
  } Rates[] = {{96000, 44100}, {4000, 8000}, {22050, 22050}};
  for (auto R : Rates) {
    E.SetSampleRate(R.Set);
    EXPECT_EQ(E.SampleRate(), R.Want) << R.Set;
    EXPECT_EQ(int32_t(E.EngineFormat().nSamplesPerSec), R.Want);
  }
  // An engine cannot be its own monitor; the request leaves none set.
  E.SetMonitorEngine(&E);
  EXPECT_EQ(E.MonitorEngine(), nullptr);
  E.SetPitch(500);
  EXPECT_EQ(E.Pitch(), 400);
  E.SetVolume(-20000);
  EXPECT_EQ(E.Volume(), -10000);
  E.SetPanning(20000);
  EXPECT_EQ(E.Panning(), 10000);

  // Setting a device that does not exist raises nothing by itself: the ID turns to -2 and the
  // error comes at Open. Its text differs from the one for a driver without devices, checked
  // further down.
  E.SetDeviceID(3);
  EXPECT_EQ(E.DeviceID(), -2);
  EXPECT_EQ(E.ProductName(), "No playback devices found");
  EXPECT_EQ(Raised([&] { E.Open(); }), "Invalid DeviceID");
  E.SetDeviceID(0);
  EXPECT_EQ(Raised([&] { E.GetCaps(); }), "Engine not Open");
  E.Open();
  EXPECT_TRUE(E.GetOpened());
  // Device 0 is already the current one, yet setting it still raises: while the engine is open the
  // call itself is refused, not just a change of value.
  EXPECT_EQ(Raised([&] { E.SetDeviceID(0); }), "Change to property while device was open");
  EXPECT_EQ(Raised([&] { E.SetLevel(prNormal); }), "Change to property while device was open");
  EXPECT_FALSE(E.GetCaps()->EmulDriver());
  EXPECT_EQ(E.GetCaps()->MaxSecondarySampleRate(), 100000);
  E.Close();
  EXPECT_FALSE(E.GetOpened());

  // A driver without devices.
  MarkDevicesEmulated({"Null device", "File device"});
  // Registering again applies the marks to the device list. It must come before None is built,
  // which looks for its device then.
  LayerRegisterDrivers();
  TVIRurerEngine None(nullptr);
  EXPECT_EQ(None.DeviceID(), -2);
  EXPECT_EQ(Raised([&] { None.Open(); }), "No DirectSound playing devices found");
  EXPECT_EQ(None.GetLatency(), 0);
}

TEST_F(Engine, SettingsFile) {
  TVIRurerEngine E(nullptr);
  // Starting at -1 shows that the zeros were written by the call.
  int32_t Size = -1, Num = -1, Direct = -1;
  // No file: the DirectSound driver's start values.
  E.ReadDriverSettings(Size, Num, Direct);
  EXPECT_EQ(Size, 0);
  EXPECT_EQ(Num, 0);
  EXPECT_EQ(Direct, 0);
  // The section name joins device, driver short name and system, and another system's section is
  // ignored. Hexadecimal is accepted (0x3 gives 3), text that is no number falls back to 0, and a
  // negative count is passed on as it is.
  struct {
    const char* Text;
    int32_t Size, Num, Direct;
  } Cases[] = {
      {"[Null device.DS.NT]\nBufferSize=4096\nNumBuffers=0x3\nWriteDirect=1\n", 4096, 3, 1},
      {"[Null device.DS.NT]\nBufferSize=lots\nNumBuffers=-4\n", 0, -4, 0},
      {"[Null device.DS.WIN]\nBufferSize=4096\n", 0, 0, 0},
      {"\x01\x02garbage", 0, 0, 0},
  };
  for (const auto& C : Cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read; opening it also empties the previous case's file.
    std::ofstream(FFolder / "MMDriver.ini") << C.Text;
    E.ReadDriverSettings(Size, Num, Direct);
    EXPECT_EQ(Size, C.Size) << C.Text;
    EXPECT_EQ(Num, C.Num) << C.Text;
    EXPECT_EQ(Direct, C.Direct) << C.Text;
  }
  // Any values open the DirectSound driver, whose business they are.
  E.Open();
  EXPECT_TRUE(E.GetOpened());
}

TEST_F(Engine, ClockCountsOnlyWithPosition) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  for (bool Position : {true, false}) {
    TVIRurerEngine E(nullptr);
    E.SetEnablePosition(Position);
    E.Start();
    const int64_t Before = E.GetPlayPosition();
    Clock.Advance(1000);
    const int64_t Played = E.GetPlayPosition() - Before;
    if (Position) {
      // One second is 44100 frames * 4 bytes = 176400 bytes; the tolerance of 44100 bytes is a
      // quarter of a second.
      EXPECT_NEAR(double(Played), 176400, 44100);
    } else {
      EXPECT_EQ(Played, 0);
    }
    E.Close();
    EXPECT_EQ(E.GetPlayPosition(), 0);
  }
}

// A channel that records what the engine asks of it.
struct TProbe : TMMEngineClient {
  // Must be set before the engine closes, because EngineClose goes through it.
  TVIRurerEngine* Engine = nullptr;
  int Closes = 0, Volumes = 0, Pitches = 0;
  std::vector<UINT> Messages;
  // Birth and death are reported so that a queued message can be told from one for a later channel
  // at the same address.
  TProbe() { EngineChannelBorn(this); }
  ~TProbe() override { EngineChannelDied(this); }
  // The channel takes itself off the engine's list while the engine is closing, so that list
  // shrinks during Close.
  void EngineClose() override {
    ++Closes;
    Engine->RemoveChannel(this);
  }
  void EngineApplyVolume() override { ++Volumes; }
  void EngineApplyPitch() override { ++Pitches; }
  void EngineLevels(int32_t V[6]) override {
    for (int I = 0; I < 6; ++I) V[I] = 20000;
  }
  void EngineMessage(UINT Msg) override { Messages.push_back(Msg); }
};

TEST_F(Engine, ChannelsAndTheirMessages) {
  TVIRurerEngine E(nullptr);
  // Raw storage lets two probes live one after the other at the same address. Both need explicit
  // destructor calls, as nothing else would run them.
  alignas(TProbe) unsigned char Store[sizeof(TProbe)];
  auto* Gone = new (Store) TProbe;
  TProbe Kept;
  Kept.Engine = &E;
  E.AddChannel(&Kept);
  // Adding the same channel twice must not list it twice, or it would get each call double.
  E.AddChannel(&Kept);
  EXPECT_EQ(E.ChannelCount(), 1);
  // Messages for a channel destroyed while they wait are dropped, also when a new
  // channel has taken its address.
  EnginePostToChannel(E.Window(), MM_ENGINE_PLAYEND, Gone);
  EnginePostToChannel(E.Window(), MM_ENGINE_PLAYEND, &Kept);
  EnginePostToChannel(E.Window(), MM_ENGINE_ERROR, &Kept);
  // Names no channel, so no probe may record it.
  PostMessage(E.Window(), MM_ENGINE_ERROR, 0, 0);
  Gone->~TProbe();
  auto* Reborn = new (Store) TProbe;
  // The queue is handled here, after Reborn has taken Gone's address: a check of the address alone
  // would deliver Gone's message to it.
  DelayMs(50, true);
  EXPECT_EQ(Kept.Messages, (std::vector<UINT>{MM_ENGINE_PLAYEND, MM_ENGINE_ERROR}));
  EXPECT_TRUE(Reborn->Messages.empty());
  Reborn->~TProbe();

  E.SetSoftwareVolume(true);
  EXPECT_EQ(Kept.Volumes, 1);
  E.SetPitch(3);
  EXPECT_EQ(Kept.Pitches, 1);
  // Two channels at 20000 each: the sums are limited.
  TProbe Second;
  Second.Engine = &E;
  E.AddChannel(&Second);
  int32_t L, R, OP, OR, OL, P;
  // The plain sum would be 40000, beyond a 16-bit sample, so 32767 is reported.
  E.GetLevels(L, R, OP, OR, OL, P);
  EXPECT_EQ(L, 32767);
  EXPECT_EQ(P, 32767);
  E.Close();
  EXPECT_EQ(Kept.Closes, 1);
  EXPECT_EQ(Second.Closes, 1);
  EXPECT_EQ(E.ChannelCount(), 0);
}

TEST_F(Engine, MonitorCopiesFollowTheBuffers) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  TVIRurerEngine Main(nullptr), Monitor(nullptr);
  Main.SetMonitorEngine(&Monitor);
  Monitor.SetVolume(-600);
  // Main alone is opened by hand; the monitor engine is expected to be open once a buffer exists.
  Main.Open();
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0x1C1E0, 17640, 0, &F};
  TSoundBufferHandle* Buffer = nullptr;
  // The copy is made along with the buffer although it starts inaudible, so it can be switched on
  // later.
  ASSERT_EQ(Main.CreateBuffer(&Desc, Buffer, false), 0);
  EXPECT_TRUE(Monitor.GetOpened());
  ASSERT_EQ(Monitor.MonitorCopyCount(), 1);
  TMMMonitorCopy* Copy = Main.FindMonitorCopy(Buffer);
  ASSERT_NE(Copy, nullptr);
  EXPECT_FALSE(Copy->Audible);
  // 4410 frames * 4 bytes fill the whole buffer of 17640 bytes, so the level holds at any play
  // position.
  std::vector<int16_t> Data(4410 * 2, 1000);
  Main.WriteMonitorCopy(Buffer, 0, DWORD(Data.size() * 2), Data.data());
  Main.SetMonitorAudible(Buffer, true);
  EXPECT_TRUE(Copy->Audible);
  Main.Start();
  // Playing, retuning and stopping are asked of Main's buffer, but each is checked on the copy.
  ASSERT_EQ(Main.PlayBuffer(Buffer, 0, 0, DSBPLAY_LOOPING), 0);
  DWORD Status = 0;
  LayerBGetStatus(Copy->Copy, &Status);
  EXPECT_TRUE(Status & DSBSTATUS_PLAYING);
  int32_t L, R, P;
  Monitor.GetMonitorLevels(L, R, P);
  // 1000 at -6 dB.
  EXPECT_NEAR(L, 501, 1);
  EXPECT_EQ(R, L);
  ASSERT_EQ(Main.SetBufferFrequency(Buffer, 22050), 0);
  DWORD Hz = 0;
  LayerBGetFrequency(Copy->Copy, &Hz);
  EXPECT_EQ(Hz, 22050u);
  Main.StopBuffer(Buffer);
  LayerBGetStatus(Copy->Copy, &Status);
  EXPECT_FALSE(Status & DSBSTATUS_PLAYING);
  // Frees the copy with the buffer and clears the caller's pointer. Copy must not be used after
  // this.
  Main.FreeBuffer(Buffer);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(Monitor.MonitorCopyCount(), 0);
  // A new monitor frees the old one's copies.
  ASSERT_EQ(Main.CreateBuffer(&Desc, Buffer, true), 0);
  EXPECT_EQ(Monitor.MonitorCopyCount(), 1);
  // The copy goes although Buffer still exists; Buffer is then freed without a monitor.
  Main.SetMonitorEngine(nullptr);
  EXPECT_EQ(Monitor.MonitorCopyCount(), 0);
  Main.FreeBuffer(Buffer);
}

TEST(EngineRamp, GainTableAndEdges) {
  // The gain does not rise evenly: entry 25 is half of entry 50, but entry 399 is about 55 times
  // entry 50.
  EXPECT_EQ(EngineGainTable[0], 0);
  EXPECT_EQ(EngineGainTable[50], 583);
  EXPECT_EQ(EngineGainTable[25], 291);
  EXPECT_EQ(EngineGainTable[399], 32393);
  WAVEFORMATEX Stereo{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  WAVEFORMATEX Mono{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  std::vector<int16_t> Block(1000 * 2, 30000);
  // Each table entry serves one frame, both channels alike, so the fade-in covers 400 frames.
  // Index 100 is frame 50: 30000 * 583 >> 15 = 533. Index 800 is frame 400, the first one left as
  // it was.
  EngineApplyRamp(&Stereo, Block.data(), 4000, true);
  EXPECT_EQ(Block[0], 0);
  EXPECT_EQ(Block[1], 0);
  EXPECT_EQ(Block[100], int16_t((30000 * EngineGainTable[50]) >> 15));
  EXPECT_EQ(Block[799], int16_t((30000 * EngineGainTable[399]) >> 15));
  EXPECT_EQ(Block[800], 30000);
  // The fade-out mirrors this over frames 600 to 999. Frame 600 (index 1200) takes entry 399 and
  // the last frame entry 0, while frame 500 (index 1000) lies between both ramps.
  EngineApplyRamp(&Stereo, Block.data(), 4000, false);
  EXPECT_EQ(Block[1999], 0);
  EXPECT_EQ(Block[1200], int16_t((30000 * EngineGainTable[399]) >> 15));
  EXPECT_EQ(Block[1000], 30000);
  // Short blocks, other formats and the switch off are left alone.
  std::vector<int16_t> Other(1000 * 2, -30000);
  // 1596 bytes are 399 stereo frames, one fewer than the ramp needs.
  EngineApplyRamp(&Stereo, Other.data(), 1596, true);
  EngineApplyRamp(&Mono, Other.data(), 4000, true);
  // The switch is global, so it is set back right after the call for the sake of later tests.
  EngineEdgeRamp = false;
  EngineApplyRamp(&Stereo, Other.data(), 4000, true);
  EngineEdgeRamp = true;
  // One check covers all three calls, since a fade-in by any of them would have made this sample
  // 0.
  EXPECT_EQ(Other[0], -30000);
}

}  // namespace
