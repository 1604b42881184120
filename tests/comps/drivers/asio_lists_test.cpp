// The ASIO and EASI driver and device lists: what is listed from the registry and how the
// devices are named, and how hostile driver answers and settings end.
#include "BlockDrvTestSupport.h"

using namespace blockdrvtest;

namespace {

TEST(BlockDriverNames, PairsAreNamedFromTheirFirstChannel) {
  struct Case {
    const char* Channel;  // nil: not readable
    int32_t K;
    const char* Asio;
    const char* Easi;
  } Cases[] = {
      {"Out 1", 0, "Out 1+2", "Out 1+2"},
      {"Out 7", 3, "Out 7+8", "Out 7+8"},
      {"playback_3", 1, "playback_3+4", "playback_3+4"},
      {"1 Analog", 0, "1+2 Analog", "1+2 Analog"},
      {"3 Analog", 1, "3+4 Analog", "3+4 Analog"},
      {"Analog", 0, "Analog 1+2", "Analog"},
      {"Left", 0, "Card (1+2)", "Left"},
      {"", 0, "Card (1+2)", ""},
      {nullptr, 2, "Card (5+6)", "Card (5+6)"},
      {"Out 0", 0, "Out 1+2", "Out 0"},
      {"Out 11", 5, "Out 11+12", "Out 11+12"},
      {"11 Dig", 5, "11+12 Dig", "11+12 Dig"},
      {"Maya71 In 1", 0, "Maya71 In 1 1+2", "Maya71 In 1+2"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(ASIODeviceName("Card", C.Channel, C.K), C.Asio) << (C.Channel ? C.Channel : "nil");
    EXPECT_EQ(EASIDeviceName("Card", C.Channel, C.K), C.Easi) << (C.Channel ? C.Channel : "nil");
  }
  for (const char* Name : {"ASIO DirectX Full Duplex", "asio directsound", "My ASIO MME", "ASIO for WAMI Box"})
    EXPECT_TRUE(ASIOSkippedDriver(Name)) << Name;
  EXPECT_FALSE(ASIOSkippedDriver("ASIO Direct"));
  EXPECT_TRUE(EASISkippedDriver("easi multimedia"));
  EXPECT_FALSE(EASISkippedDriver("EASI JACK"));
}

class BlockLists : public TBlockDrvTest {};

TEST_F(BlockLists, WhatTheRegistryListsAndHowDevicesAreNamed) {
  OnlyTestDrivers();
  Install("software\\asio", "A Card", TestAsioClass(0), "Test ASIO One");
  Install("software\\asio", "B Same Class", TestAsioClass(0), "Second entry of one");
  Install("software\\asio", "C DirectX", TestAsioClass(1), "asio DirectX Full Duplex");
  Install("software\\asio", "D No Server", TestAsioClass(2), "Gone", ProgramFolder() + "/libnothere.so");
  Install("software\\asio", "E Analog", TestAsioClass(3), "");
  Install("software\\asio", "F Broken", TestAsioClass(4), "Broken Card");
  Asio(0)->Outputs = 8;
  static const char* Analog[] = {"1 Analog", "2 Analog", "Left", "4"};
  Asio(3)->Outputs = 4;
  for (int I = 0; I < 4; ++I) Asio(3)->ChannelNames[I] = Analog[I];
  Asio(4)->InitOk = 0;
  Build();

  // Pirrow lists the entries with a server, in key order, numbered without gaps.
  ASSERT_TRUE(ASIOLoaded());
  ASSERT_EQ(ASIOGetNumDevs(), 7);  // A, B, C, E, F, then the platform's two
  char Text[32];
  ASSERT_EQ(ASIOGetKeyName(3, Text, sizeof(Text)), 0);
  EXPECT_STREQ(Text, "E Analog");
  ASSERT_EQ(ASIOGetDriverName(3, Text, sizeof(Text)), 0);
  EXPECT_STREQ(Text, "E Analog");  // no description: the key name
  // The unit skips the switched-off, the DirectX one and the second of one class.
  ASSERT_EQ(ASIODrivers->Count(), 3);
  EXPECT_EQ(ASIODrivers->Items(0)->Name, "Test ASIO One");
  EXPECT_EQ(ASIODrivers->Items(1)->Name, "E Analog");
  EXPECT_EQ(ASIODrivers->Items(2)->Name, "Broken Card");
  const char* Want[] = {"Out 1+2", "Out 3+4", "Out 5+6", "Out 7+8", "1+2 Analog", "E Analog (3+4)"};
  ASSERT_EQ(ASIODevices->Count(), 6);
  for (int I = 0; I < 6; ++I) EXPECT_EQ(ASIODevices->Items(I)->Name, Want[I]);
  EXPECT_EQ(ASIODrivers->LastError, "the test card is unplugged");
  // Probed drivers are marked usable again, also the one that failed to start.
  for (const char* Name : {"Test ASIO One", "E Analog", "Broken Card"})
    EXPECT_TRUE(
        RegReadVariant(HKEY_CURRENT_USER, std::string(ASIOSettingsKey) + Name, "Enabled", Variant(false)).AsBoolean())
        << Name;
  // Every probe ended with the driver released.
  EXPECT_EQ(Asio(0)->Objects, 0);
  EXPECT_EQ(Asio(3)->Disposes, 1);

  char Name[256];
  TSoundDriverTable* T = &ASIODriverTable;
  ASSERT_EQ(T->GetDeviceCount(), 6);
  ASSERT_EQ(T->GetDeviceName(4, Name), 0);
  EXPECT_STREQ(Name, "1+2 Analog");
  EXPECT_EQ(T->GetDeviceName(6, Name), E_INVALIDARG);
  int32_t Latency = -1;
  ASSERT_EQ(T->GetDeviceLatency(0, 4, 4096, &Latency), 0);
  EXPECT_EQ(Latency, 1);  // 64 frames at 44100 Hz
  EXPECT_EQ(T->GetDeviceLatency(6, 4, 4096, &Latency), E_INVALIDARG);
}

TEST_F(BlockLists, DriverAnswersThatEndTheirDevices) {
  OnlyTestDrivers();
  Install("software\\asio", "A Card", TestAsioClass(0), "Answering Card");
  struct Case {
    const char* Name;
    std::function<void(TTestAsioConfig&)> Answer;
    int32_t Devices;
    int32_t Rate;
    HRESULT Create;  // of the first device
    const char* Error;
  } Cases[] = {
      {"96 kHz, refusing 44.1", [](TTestAsioConfig& C) { C.Rate = 96000, C.Rates[0] = 96000, C.Rates[1] = 0; }, 0, 0, 0,
       ""},
      {"48 kHz, refusing 44.1", [](TTestAsioConfig& C) { C.Rate = 48000, C.Rates[0] = 48000, C.Rates[1] = 0; }, 1,
       48000, 0, ""},
      {"96 kHz, taking 44.1", [](TTestAsioConfig& C) { C.Rate = 96000, C.Rates[1] = 44100; }, 1, 44100, 0, ""},
      {"blocks of 0 frames", [](TTestAsioConfig& C) { C.BufferFrames = 0; }, 0, 0, 0,
       "The driver's buffer size of 0 frames cannot be used"},
      {"blocks of 10^9 frames", [](TTestAsioConfig& C) { C.BufferFrames = 1000000000; }, 0, 0, 0,
       "The driver's buffer size of 1000000000 frames cannot be used"},
      {"150 outputs", [](TTestAsioConfig& C) { C.Outputs = 150; }, 50, 44100, 0, ""},
      {"float samples", [](TTestAsioConfig& C) { C.SampleType = ASIOTypeFloat32LSB; }, 1, 44100, HRESULT(0x8878000A),
       ""},
      {"init fails", [](TTestAsioConfig& C) { C.InitOk = 0; }, 0, 0, 0, "the test card is unplugged"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    reinterpret_cast<void (*)()>(GetProcAddress(FLibrary, "TestDriversReset"))();
    C.Answer(*Asio(0));
    Build();
    ASSERT_EQ(ASIODrivers->Count(), 1);
    EXPECT_EQ(ASIODevices->Count(), C.Devices);
    EXPECT_EQ(ASIODrivers->LastError, C.Error);
    if (C.Devices > 0) {
      EXPECT_EQ(ASIODevices->GetSampleRate(0), C.Rate);
      TSoundEngineCopy* Engine = nullptr;
      EXPECT_EQ(ASIODriverTable.Create(0, 4, 4096, FALSE, &Engine), C.Create);
      if (Engine) ASIODriverTable.Free(Engine);
    }
    LayerDoneDrivers();
    EXPECT_EQ(Asio(0)->Objects, 0);
  }
}

TEST_F(BlockLists, TheEnabledSettingAndSwitchR) {
  OnlyTestDrivers();
  Install("software\\asio", "A Card", TestAsioClass(0), "Card A");
  Install("software\\asio", "B Card", TestAsioClass(1), "Card B");
  // A value of another type reads as the default; a false one leaves the driver out.
  WriteString(HKEY_CURRENT_USER, std::string(ASIOSettingsKey) + "Card A", "Enabled", "yes");
  SetEnabled(ASIOSettingsKey, "Card B", false);
  Build();
  ASSERT_EQ(ASIODrivers->Count(), 1);
  EXPECT_EQ(ASIODrivers->Items(0)->Name, "Card A");
  LayerDoneDrivers();
  // "R" deletes the settings: both listed (the platform's own as well).
  SetParams({"/r"});
  Build();
  SetParams({});
  EXPECT_EQ(ASIODrivers->Count(), 4);
}

TEST_F(BlockLists, EasiDrivers) {
  OnlyTestDrivers();
  for (int N = 0; N < 5; ++N) Install("software\\easi", "Card " + std::to_string(N + 1), TestEasiClass(N), "");
  Install("software\\easi", "Card 6", TestEasiClass(5), "");
  Install("software\\easi", "Card 7", TestEasiClass(6), "");
  // "Out 1+2" from a name too long for its room, cut before the character it would split.
  static const char Long[] = "Output channel with a long nam\xC3\xA4 1";
  Easi(0)->ChannelNames[0] = Long;
  Easi(5)->Rates[0] = 48000;  // no 44100: no devices
  Easi(6)->NoDriverInterface = true;
  Build();
  ASSERT_TRUE(EASILoaded());
  ASSERT_EQ(EASIDrivers->Count(), 7);
  ASSERT_EQ(EASIDevices->Count(), 5);
  EXPECT_EQ(EASIDevices->Items(0)->Name, "Output channel with a long nam");
  EXPECT_EQ(EASIDevices->Items(1)->Name, "Out 1+2");
  // Only the first four drivers can be opened.
  for (int32_t I = 0; I < 5; ++I) {
    TSoundEngineCopy* Engine = nullptr;
    EXPECT_EQ(EASIDriverTable.Create(I, 4, 4096, FALSE, &Engine), I < 4 ? 0 : HRESULT(0x8878000A)) << I;
    if (Engine) EASIDriverTable.Free(Engine);
  }
  EXPECT_EQ(Easi(6)->Objects, 0);
  int32_t Latency = -1;
  EXPECT_EQ(EASIDriverTable.GetDeviceLatency(0, 4, 4096, &Latency), 0);
  EXPECT_EQ(Latency, 0);
}

}  // namespace
