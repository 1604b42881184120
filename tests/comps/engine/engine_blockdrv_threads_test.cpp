// The playout engine and its channels on the block drivers, on virtual time: an engine on
// the wave-interface driver whose primary buffer refuses volume and pan, a stream channel
// on the device-backed ASIO driver (no notifications) refilled by its timer, and a device
// index that no longer exists.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "EngineTestSupport.h"
#include "comps/drivers/BlockDrvTestSupport.h"
#include "drivers/MMEDriver.h"
#include "engine/MMEngine.h"
#include "win/SysInfo.h"

using namespace blockdrvtest;

namespace {

struct TOstreviCall {
  char Name[32];
  intptr_t A, B;
  bool Locked;
};
struct TOstreviLog {
  TOstreviCall Calls[64];
  int32_t Count;
};

class EngineOnBlockDrivers : public TBlockDrvTest {
 protected:
  void SetUp() override {
    TBlockDrvTest::SetUp();
    EngineIniFolder = FFolder.Path();
    // A driver library an earlier test of the process loaded goes first.
    MMEDriverDone();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    TBlockDrvTest::TearDown();
    MMEDriverDone();
    MMEDriverLibraryName = "Ostrevi.DRV";
  }
  // A sox-made title; false when sox failed.
  bool Sox(const std::string& Args) { return std::system(("sox -R " + Args + " 2>/dev/null").c_str()) == 0; }
  std::vector<int16_t> Output() {
    std::string Largest;
    uintmax_t Size = 0;
    for (const auto& E : std::filesystem::directory_iterator(FFolder / "out"))
      if (E.file_size() > Size) {
        Size = E.file_size();
        Largest = E.path().string();
      }
    return soundtest::ReadWave(Largest).Samples;
  }
  // The engine on device 0 of the driver with this short name.
  void Select(TVIRurerDriver& Driver, TVIRurerEngine& Engine, const char* Short) {
    Driver.SetDriverShort(Short);
    ASSERT_EQ(Driver.DriverShort(), Short);
    Engine.SetAudioDriver(&Driver);
    Engine.SetDeviceID(0);
    ASSERT_EQ(Engine.DeviceID(), 0);
  }
};

TEST_F(EngineOnBlockDrivers, WaveInterfacePrimaryWithoutVolumeAndPanStillOpens) {
  MMEDriverLibraryName = "mmtestostrevi.dll";
  Build();
  ASSERT_TRUE(MMEDriverLoaded());
  HMODULE Lib = LoadLibrary("mmtestostrevi.dll");
  ASSERT_NE(Lib, nullptr);
  auto* Log = reinterpret_cast<TOstreviLog* (*)()>(GetProcAddress(Lib, "TestOstreviLog"))();
  {
    TVIRurerDriver Driver(nullptr);
    TVIRurerEngine Engine(nullptr);
    Select(Driver, Engine, "MME");
    // No "MMDriver.ini": the wave-interface driver's own values.
    int32_t Size = 0, Num = 0, Direct = 0;
    Engine.ReadDriverSettings(Size, Num, Direct);
    EXPECT_EQ(Size, 8192);
    EXPECT_EQ(Num, 4);
    EXPECT_EQ(Direct, 1);
    Log->Count = 0;
    Engine.Open();
    EXPECT_TRUE(Engine.GetOpened());
    std::vector<std::pair<std::string, intptr_t>> Creates;
    for (int32_t I = 0; I < Log->Count; ++I)
      if (std::string(Log->Calls[I].Name).rfind("WOSCreate", 0) == 0)
        Creates.emplace_back(Log->Calls[I].Name, Log->Calls[I].B);
    // The engine with 4 buffers; the primary buffer asked with volume and pan, then without.
    EXPECT_EQ(Creates, (std::vector<std::pair<std::string, intptr_t>>{
                           {"WOSCreate", 4}, {"WOSCreateBuffer", 0xC1}, {"WOSCreateBuffer", 0x01}}));
    Engine.Close();
  }
  FreeLibrary(Lib);
}

TEST_F(EngineOnBlockDrivers, StreamChannelOnAsioRefillsOnItsTimer) {
  ASSERT_TRUE(
      Sox("-n -r 44100 -c 2 -b 16 " + FFolder / "title.wav" + " synth 2 pinknoise synth 2 sine amod 3 gain -4"));
  enginetest::TStreamSource Source;
  Source.Samples = soundtest::ReadWave(FFolder / "title.wav").Samples;
  ASSERT_EQ(Source.Samples.size(), 2u * 2 * 44100);
  Build();
  {
    TVIRurerDriver Driver(nullptr);
    TVIRurerEngine Engine(nullptr);
    Select(Driver, Engine, "ASIO");
    TVIRurerChannel Channel(nullptr);
    Channel.SetEngine(&Engine);
    Channel.SetBufferSize(17640);
    Channel.OnLoadData = TMMLoadData(&Source, &enginetest::TStreamSource::Load);
    Channel.Play();
    // The block drivers give no notifications: the quarter-buffer timer refills.
    EXPECT_FALSE(Channel.Notified());
    FClock->Advance(2600);
    EXPECT_EQ(Source.At, Source.Samples.size());
    Channel.Stop();
    Channel.Close();
    Engine.Close();
  }
  LayerFreeDrivers();
  const auto Out = Output();
  // From frame 1024 on, past the card's start ramp, the title comes out whole.
  const auto& S = Source.Samples;
  auto At = std::search(Out.begin(), Out.end(), S.begin() + 2048, S.begin() + 4096);
  ASSERT_NE(At, Out.end());
  ASSERT_GE(size_t(Out.end() - At), S.size() - 2048);
  EXPECT_TRUE(std::equal(S.begin() + 2048, S.end(), At));
}

TEST_F(EngineOnBlockDrivers, ADeviceIndexThatNoLongerExists) {
  // Eight outputs: four ASIO devices; DirectSound, held to stereo by the "W" switch, has
  // three (the card, and its front and rear pairs for 3D sound).
  SetParams({"/W"});
  UseFileDevice(8);
  Build();
  TVIRurerDriver Driver(nullptr);
  TVIRurerEngine Engine(nullptr);
  Select(Driver, Engine, "ASIO");
  ASSERT_EQ(Engine.GetDeviceCount(), 4);
  Engine.SetDeviceID(3);
  EXPECT_EQ(Engine.ProductName(), "Out 7+8");
  Driver.SetDriverShort("DS");
  EXPECT_EQ(Engine.DeviceID(), -2);
  EXPECT_EQ(Engine.ProductName(), "No playback devices found");
  std::string Error;
  try {
    Engine.Open();
  } catch (const Exception& E) {
    Error = E.Message();
  }
  EXPECT_EQ(Error, "Invalid DeviceID");
  EXPECT_FALSE(Engine.GetOpened());
  // Back on ASIO the engine takes the first device again.
  Driver.SetDriverShort("ASIO");
  EXPECT_EQ(Engine.DeviceID(), 0);
  EXPECT_EQ(Engine.ProductName(), "Out 1+2");
  SetParams({});
}

}  // namespace
