// The DirectSound driver: the card-name rules as tables, the device list built over the
// stand-in (channel pairs, front/rear devices, settings of every kind), the staged
// buffers of channel-pair devices, a pair's samples landing in its two channels of a
// 6-channel file device on virtual time, and the halves of a stereo title placed by the
// front and rear devices on a four-channel one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/MMDSound.h"
#include "engine/DSDriver.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Messages.h"
#include "win/SysInfo.h"

using namespace soundtest;

namespace {

TEST(DSDriverRules, SkippedCardsAnd3DCounts) {
  struct {
    const char* Description;
    bool Skip;
  } Skips[] = {
      {"M-Audio Multichannel Delta 1010", true},
      {"INCA88 EWDM 5.1 Out", true},
      {"1-Maya 7.1 Stereo", true},
      {"1-Maya 7.1 Wave-pcm,spdif,ac3", true},
      {"2-Maya 7.1 Wave-7.1 channels", false},
      {"multichannel delta", false},  // case matters
  };
  for (const auto& C : Skips) EXPECT_EQ(DSDriverSkipDescription(C.Description), C.Skip) << C.Description;

  // Fewer than 32 buffers count as none, so 31 and the negative -1 give 0 while 32 passes as it
  // is. The module EWSAudio.VXD gives 0 even with 64.
  struct {
    int32_t Count;
    const char* Module;
    int32_t Want;
  } Counts[] = {{-1, "x.sys", 0}, {0, "x.sys", 0}, {31, "x.sys", 0}, {32, "x.sys", 32}, {64, "EWSAudio.VXD", 0}};
  for (const auto& C : Counts) EXPECT_EQ(DSDriver3DCount(C.Count, C.Module), C.Want) << C.Count << " " << C.Module;
}

TEST(DSDriverRules, NamesAlikeAreNumbered) {
  std::vector<std::string> Names;
  // Names are compared without regard to case, and an earlier entry is changed when its double
  // arrives: "Card" becomes "Card (1)" only on adding "CARD", which keeps its own spelling.
  // "Other" has no double and stays bare.
  for (const char* N : {"Card", "Other", "CARD"}) DSDriverAddName(Names, N);
  EXPECT_EQ(Names, (std::vector<std::string>{"Card (1)", "Other", "CARD (2)"}));
}

TEST(DSDriverRules, ChannelsAndSpeakerMasks) {
  // Ks is what kernel streaming would answer, and KsAsked tells whether the layout had to ask. A
  // stereo-only card, a SigmaTel module, a /CH: parameter or a name with a known width settles the
  // count first.
  struct Case {
    const char* Name;
    std::string Description, Module;
    bool StereoOnly;
    // The first /CH: counts, wherever it stands in a parameter, and a bad number gives 0 without
    // falling back to kernel streaming. 4294967302 is 2^32 + 6 and would pass for 6 if cut to 32
    // bits; 70000 is more than the 16-bit channel field of a wave format can hold.
    std::vector<std::string> Params;
    int32_t Ks;
    // Mask has one bit per speaker and is computed only for some modules. Four channels give 0x33,
    // the front and back pairs, and six give 0x3F. "/SM:$F" is read as hexadecimal 15 and replaces
    // the mask but not the channel count; an unreadable value keeps the computed mask.
    int32_t Channels, Mask;
    bool KsAsked;
  } Cases[] = {
      {"kernel streaming answers", "Card", "card.sys", false, {}, 6, 6, 0, true},
      {"switch W", "Card", "card.sys", true, {"/CH:6"}, 6, 0, 0, false},
      {"SigmaTel", "Card", "sigmatel audio", false, {}, 6, 0, 0, false},
      {"/ch:4 upper-cased", "Card", "card.sys", false, {"-x", "/ch:4"}, 8, 4, 0, false},
      {"first parameter wins", "Card", "card.sys", false, {"a/CH:2", "/CH:8"}, 8, 2, 0, false},
      {"/CH: garbage", "Card", "card.sys", false, {"/CH:abc"}, 8, 0, 0, false},
      {"/CH: beyond 32 bits", "Card", "card.sys", false, {"/CH:4294967302"}, 8, 0, 0, false},
      {"/CH: beyond any format", "Card", "card.sys", false, {"/CH:70000"}, 8, 0, 0, false},
      {"/CH: negative", "Card", "card.sys", false, {"/CH:-6"}, 8, 0, 0, false},
      {"GIGAPort", "GIGAPort AG USB", "x", false, {}, 2, 8, 0, false},
      {"MAYA7.1", "MAYA7.1 USB", "x", false, {}, 2, 8, 0, false},
      {"MAYA5.1", "MAYA5.1 USB", "x", false, {}, 2, 6, 0, false},
      {"SB Live! limited", "SB Live! 5.1", "x", false, {}, 6, 4, 0, true},
      {"emu10k1, 3 channels", "C", "EMU10K1.sys", false, {}, 3, 3, 3, true},
      {"e10kx2k, 4 channels", "C", "e10kx2k.sys", false, {}, 4, 4, 0x33, true},
      {"ctaud2k, 6 channels", "C", "ctaud2k.sys", false, {}, 6, 6, 0x3F, true},
      {"emu10k1, 10 channels", "C", "emu10k1", false, {}, 10, 10, 0xFF, true},
      {"stereo emu10k1", "C", "emu10k1", false, {}, 2, 2, 0, true},
      {"/SM: overrides", "C", "emu10k1", false, {"/SM:$F"}, 6, 6, 15, true},
      {"/SM: garbage keeps", "C", "emu10k1", false, {"/SM:zz"}, 6, 6, 0x3F, true},
  };
  for (const Case& C : Cases) {
    TDSCardQuery Q;
    Q.Description = C.Description;
    Q.Module = C.Module;
    Q.StereoOnly = C.StereoOnly;
    Q.Params = C.Params;
    bool Asked = false;
    // Both start at -1, so a 0 in the table proves that the call wrote it.
    int32_t Channels = -1, Mask = -1;
    DSDriverCardLayout(
        Q,
        [&] {
          Asked = true;
          return C.Ks;
        },
        Channels, Mask);
    EXPECT_EQ(Channels, C.Channels) << C.Name;
    EXPECT_EQ(Mask, C.Mask) << C.Name;
    EXPECT_EQ(Asked, C.KsAsked) << C.Name;
  }
}

TEST(DSDriverRules, PairMapping) {
  struct {
    const char *Module, *Description;
    // Map[P] is the wanted result for pair P: {0, 2, 1, 3} swaps the second and third pairs.
    // Module and description must both match; the module's case does not matter, and "Multi
    // Channel" swaps on ma72wdm2 but not on ma71wdm2.
    int32_t Map[4];
  } Cases[] = {
      {"MA71WDM2.sys", "2-Maya 7.1 Wave-7.1 channels", {0, 2, 1, 3}},
      {"ma72wdm2.sys", "2-Maya 7.1 Multi Channel", {0, 2, 1, 3}},
      {"ma71wdm2.sys", "2-Maya 7.1 Multi Channel", {0, 1, 2, 3}},
      {"card.sys", "2-Maya 7.1 Wave-7.1 channels", {0, 1, 2, 3}},
  };
  for (const auto& C : Cases)
    for (int32_t P = 0; P < 4; ++P) EXPECT_EQ(DSDriverMapPair(C.Module, C.Description, P), C.Map[P]) << C.Module;
}

// --- over the stand-in ----------------------------------------------------------------------

WAVEFORMATEX Stereo16(DWORD Rate = 44100) {
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, Rate, Rate * 4, 4, 16, 0};
  return F;
}

constexpr DWORD Controls =
    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;

// Engine and Buffer record what they create so that TearDown can free it, also after an assertion
// ended the test early. The device list is global to the driver, and List rebuilds it for the
// parameters a test needs.
class DSDriverDevices : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    ASSERT_TRUE(MMDSoundLoad());
  }
  void TearDown() override {
    // Buffers go before the engines they were made on. The empty parameters and the new listing
    // then keep one test's switches from reaching the next.
    for (auto*& B : FBuffers) DSDriverTable.FreeBuffer(&B);
    for (auto* E : FEngines) DSDriverTable.Free(E);
    SetParams({});
    DSDriverInit();
    TSoundTest::TearDown();
  }

  // The parameters are read when the list is built, so they are set first. An index taken from an
  // older list may name another device afterwards.
  std::vector<std::string> List(const std::vector<std::string>& Params) {
    SetParams(Params);
    DSDriverInit();
    std::vector<std::string> Names;
    for (int32_t I = 0; I < DSDriverDeviceCount(); ++I) Names.push_back(DSDriverDeviceName(I));
    return Names;
  }

  // The stored value takes effect at the next List. The key is created if no listing has made it
  // yet.
  void SetDeviceValue(const char* Name, DWORD Value) {
    HKEY Key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\Engine\\DSOUND\\File device", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
    RegCloseKey(Key);
  }
  void SetDeviceText(const char* Name, const std::string& Value) {
    HKEY Key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\Engine\\DSOUND\\File device", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
    RegCloseKey(Key);
  }

  TSoundEngineCopy* Engine(int32_t Index) {
    TSoundEngineCopy* E = nullptr;
    EXPECT_EQ(DSDriverTable.Create(Index, 0, 0, FALSE, &E), 0);
    if (E) FEngines.push_back(E);
    return E;
  }
  // Returns the result instead of checking it. B is nulled first, so a failed creation leaves
  // nothing to be recorded and freed.
  HRESULT Buffer(TSoundEngineCopy* E, DWORD Flags, DWORD Bytes, WAVEFORMATEX* F, TSoundBufferHandle*& B) {
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), Flags, Bytes, 0, F};
    B = nullptr;
    const HRESULT R = DSDriverTable.CreateBuffer(E, &D, &B);
    if (B) FBuffers.push_back(B);
    return R;
  }

  // Handles still to be freed. A test that frees them itself clears both lists, or TearDown would
  // free them a second time.
  std::vector<TSoundEngineCopy*> FEngines;
  std::vector<TSoundBufferHandle*> FBuffers;
};

TEST_F(DSDriverDevices, ChannelPairsOfAMultichannelCard) {
  UseFileDevice(6);
  // A card of N channels is listed as N / 2 pairs, so 5 gives two and the odd channel is dropped;
  // /CH:4 wins over the six channels the device has. A card taken as stereo is listed whole,
  // followed by front and rear devices with its 3D buffer count in brackets.
  struct Case {
    std::vector<std::string> Params;
    std::vector<std::string> Names;
  } Cases[] = {
      {{"/CH:6"}, {"File device (1+2)", "File device (3+4)", "File device (5+6)"}},
      // As stereo, the card places 3D buffers front and rear.
      {{"/CH:6", "/W"}, {"File device", "File device - Front [64]", "File device - Rear [64]"}},
      {{"/CH:4"}, {"File device (1+2)", "File device (3+4)"}},
      {{"/CH:5"}, {"File device (1+2)", "File device (3+4)"}},
      {{"/CH:junk"}, {"File device", "File device - Front [64]", "File device - Rear [64]"}},
      {{}, {"File device (1+2)", "File device (3+4)", "File device (5+6)"}},  // kernel streaming answers 6
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(List(C.Params), C.Names) << (C.Params.empty() ? "" : C.Params[0]);
  }
  List({"/CH:6"});
  // Channels is the width of the card, not of the pair; FirstChannel places the pair in it, at 0,
  // 2 and 4.
  for (int32_t I = 0; I < 3; ++I) {
    const TDSDeviceEntry E = DSDriverDevice(I);
    EXPECT_EQ(E.Channels, 6);
    EXPECT_EQ(E.FirstChannel, 2 * I);
    EXPECT_EQ(E.Module, "file");
    EXPECT_EQ(E.Flags, 0);
  }
}

TEST_F(DSDriverDevices, SettingsOfTheCard) {
  UseFileDevice(2);
  // Measured and written on the first listing: no hardware 3D buffers, not emulated.
  EXPECT_EQ(List({}), std::vector<std::string>{"File device"});
  TRegistry Reg;
  Reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(Reg.OpenKey("Software\\Drennic\\Engine\\DSOUND\\File device", false));
  EXPECT_EQ(Reg.ReadInteger("3D"), 0);
  EXPECT_FALSE(Reg.ReadBool("Emulated"));
  Reg.CloseKey();

  // A stored count is used without measuring again, and the limit of 32 holds for it too: 32 adds
  // the front and rear devices, and 31 below does not.
  SetDeviceValue("3D", 32);
  EXPECT_EQ(List({}), (std::vector<std::string>{"File device", "File device - Front [32]", "File device - Rear [32]"}));
  EXPECT_EQ(DSDriverDevice(1).Flags, 3);
  EXPECT_EQ(DSDriverDevice(2).Flags, 5);
  SetDeviceValue("3D", 31);
  EXPECT_EQ(List({}), std::vector<std::string>{"File device"});
  SetDeviceValue("Emulated", 1);
  EXPECT_TRUE(List({}).empty());
  // Values of the wrong type count as missing: "3D" is measured again.
  SetDeviceText("3D", "many");
  SetDeviceText("Emulated", "yes");
  EXPECT_EQ(List({}), std::vector<std::string>{"File device"});
  // Switch R forgets every device's settings.
  SetDeviceValue("3D", 40);
  EXPECT_EQ(List({"/R"}), std::vector<std::string>{"File device"});
}

// The amplitude of a tone of Hz in one channel of frames [From, From + Count).
double ToneIn(const TWave& W, int Channel, int64_t From, int64_t Count, double Hz) {
  // Correlates the channel with a cosine and a sine of Hz, which makes the result independent of
  // the tone's phase; 2 / Count turns the sum into a peak and 32768 scales it to 1.0. Count should
  // hold whole periods of the tones present: 17640 frames at 44100 Hz hold 200 of 500 Hz and 520
  // of 1300 Hz, so neither tone leaks into the other's result.
  double C = 0, S = 0;
  for (int64_t F = From; F < From + Count; ++F) {
    const double X = W.Samples[size_t(F) * W.Channels + Channel], A = 2 * M_PI * Hz * double(F) / W.Rate;
    C += X * std::cos(A);
    S += X * std::sin(A);
  }
  return 2 * std::sqrt(C * C + S * S) / double(Count) / 32768.0;
}

// A stereo title on the front and rear devices of a four-speaker card: its left half a
// source on the left, its right half one on the right, in front or behind; the pan moves
// one half over to the other side. The buffers are made at minimum distance 1 and maximum
// 2, so both sources are heard at half their level.
TEST_F(DSDriverDevices, FrontAndRearDevicesPlaceTheHalvesOfAStereoTitle) {
  TWatchdog Watchdog;
  UseFileDevice(4);
  // The stored count of 32 gives the card its front and rear devices, and /W keeps its four
  // channels from being split into pairs.
  SetDeviceValue("3D", 32);
  ASSERT_EQ(List({"/W"}),
            (std::vector<std::string>{"File device", "File device - Front [32]", "File device - Rear [32]"}));
  constexpr double LeftHz = 500, RightHz = 1300;
  // What each speaker of a four-channel file (front left and right, back left and right)
  // gives of each half: a half at a speaker, or half-way between two, at constant power.
  constexpr double On = 0.25, Mid = 0.25 * M_SQRT1_2;
  // Pan runs from -10000 to 10000 and moves only the half on the far side. At 5000 the left half
  // comes midway and the right one stays; at -10000 the right half lands on the left speaker.
  struct {
    int32_t Device;
    LONG Pan;
    double Left[4], Right[4];
  } Cases[] = {
      {1, 0, {On, 0, 0, 0}, {0, On, 0, 0}},       {2, 0, {0, 0, On, 0}, {0, 0, 0, On}},
      {1, -10000, {On, 0, 0, 0}, {On, 0, 0, 0}},  {2, 10000, {0, 0, 0, On}, {0, 0, 0, On}},
      {1, 5000, {Mid, Mid, 0, 0}, {0, On, 0, 0}}, {2, -5000, {0, 0, On, 0}, {0, 0, Mid, Mid}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "device " << C.Device << " pan " << C.Pan);
    // The check below takes the largest wave of the folder, so files of an earlier case must be
    // gone.
    std::filesystem::remove_all(FFolder / "out");
    auto Clock = std::make_unique<TVirtualClock>();
    TSoundEngineCopy* E = Engine(C.Device);
    ASSERT_NE(E, nullptr);
    ASSERT_EQ(DSDriverTable.SetLevel(E, GetDesktopWindow(), DSSCL_PRIORITY), 0);
    TSoundBufferHandle *Primary = nullptr, *B = nullptr;
    ASSERT_EQ(Buffer(E, DSBCAPS_PRIMARYBUFFER, 0, nullptr, Primary), 0);
    ASSERT_EQ(DSDriverTable.BPlay(Primary, 0, 0, DSBPLAY_LOOPING), 0);
    WAVEFORMATEX F = Stereo16();
    const DWORD Frames = 22050;
    ASSERT_EQ(Buffer(E, Controls | DSBCAPS_CTRLPOSITIONNOTIFY, Frames * 4, &F, B), 0);
    void *P1, *P2;
    DWORD L1, L2;
    ASSERT_EQ(DSDriverTable.BLock(B, 0, Frames * 4, &P1, &L1, &P2, &L2, 0), 0);
    auto* Title = static_cast<int16_t*>(P1);
    for (DWORD I = 0; I < Frames; ++I) {
      // The halves have different tones so that they can still be told apart where both come from
      // one speaker.
      Title[2 * I] = int16_t(std::lround(16384 * std::sin(2 * M_PI * LeftHz * I / 44100)));
      Title[2 * I + 1] = int16_t(std::lround(16384 * std::sin(2 * M_PI * RightHz * I / 44100)));
    }
    ASSERT_EQ(DSDriverTable.BUnlock(B, P1, L1, P2, L2, 1), 0);
    ASSERT_EQ(DSDriverTable.BSetPan(B, C.Pan), 0);
    ASSERT_EQ(DSDriverTable.BPlay(B, 0, 0, 0), 0);
    Clock->Advance(800);
    DSDriverTable.BStop(Primary);
    // Buffers, engines and clock go in this order before the wave is read, and the lists are
    // emptied because the next case and TearDown use them again.
    for (auto*& H : FBuffers) DSDriverTable.FreeBuffer(&H);
    FBuffers.clear();
    for (auto* En : FEngines) DSDriverTable.Free(En);
    FEngines.clear();
    Clock.reset();

    const TWave W = LargestWave(FFolder / "out");
    ASSERT_EQ(W.Channels, 4);
    int64_t At = -1;
    for (int64_t Fr = 0; Fr < W.Frames() && At < 0; ++Fr)
      for (int Ch = 0; Ch < 4; ++Ch)
        if (W.Samples[size_t(Fr) * 4 + Ch] != 0) At = Fr;
    ASSERT_GE(At, 0);
    ASSERT_GE(W.Frames(), At + Frames);
    // Leaves out 50 ms (2205 frames) at the start and as much at the end: 2205 + 17640 = 19845 of
    // 22050.
    const int64_t From = At + 2205, Count = 17640;
    for (int Ch = 0; Ch < 4; ++Ch) {
      const double Left = ToneIn(W, Ch, From, Count, LeftHz), Right = ToneIn(W, Ch, From, Count, RightHz);
      EXPECT_NEAR(Left, C.Left[Ch], 0.005) << "left half on channel " << Ch;
      EXPECT_NEAR(Right, C.Right[Ch], 0.005) << "right half on channel " << Ch;
    }
  }
  // The plain device of the same card plays its buffers as they are.
  TSoundEngineCopy* Plain = Engine(0);
  WAVEFORMATEX F = Stereo16();
  TSoundBufferHandle* B = nullptr;
  EXPECT_EQ(Buffer(Plain, Controls | DSBCAPS_CTRLPOSITIONNOTIFY, 17640, &F, B), 0);
}

TEST_F(DSDriverDevices, StagedLocksOfAPairBuffer) {
  UseFileDevice(6);
  List({"/CH:6"});
  TSoundEngineCopy* E = Engine(1);
  ASSERT_NE(E, nullptr);
  WAVEFORMATEX F = Stereo16();
  TSoundBufferHandle* B = nullptr;
  ASSERT_EQ(Buffer(E, Controls | DSBCAPS_CTRLPOSITIONNOTIFY, 35280, &F, B), 0);

  // The device plays the card's width; the caller sees its own bytes.
  WAVEFORMATEXTENSIBLE X{};
  DWORD Written = 0;
  ASSERT_EQ(DSDriverTable.BGetFormat(B, &X.Format, sizeof(X), &Written), 0);
  EXPECT_EQ(X.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(X.Format.nChannels, 6);
  DSBCAPS Caps{sizeof(DSBCAPS), 0, 0, 0, 0};
  ASSERT_EQ(DSDriverTable.BGetCaps(B, &Caps), 0);
  EXPECT_EQ(Caps.dwBufferBytes, 35280u);
  // 8820 counts the caller's 4-byte frames, so it is frame 2205, though a six-channel frame of the
  // device is wider; the position has to be converted on the way in and back out.
  ASSERT_EQ(DSDriverTable.BSetPosition(B, 8820), 0);
  DWORD Play = 0, Write = 0;
  ASSERT_EQ(DSDriverTable.BGetPosition(B, &Play, &Write), 0);
  EXPECT_EQ(Play, 8820u);

  // P2 and L2 start with rubbish to show that a lock without a second part clears them.
  void *P1 = nullptr, *P2 = reinterpret_cast<void*>(1);
  DWORD L1 = 0, L2 = 7;
  ASSERT_EQ(DSDriverTable.BLock(B, 0, 8820, &P1, &L1, &P2, &L2, 0), 0);
  EXPECT_NE(P1, nullptr);
  EXPECT_EQ(L1, 8820u);
  EXPECT_EQ(P2, nullptr);
  EXPECT_EQ(L2, 0u);
  // The first byte of the staging block, kept because the later cases check pointers as offsets
  // from it; the block stays where it is between locks.
  uint8_t* Start = static_cast<uint8_t*>(P1);
  // Ten records: the eleventh lock fails until one is given back.
  std::vector<std::pair<void*, DWORD>> Held;
  // These nine locks lie inside the range still held by the first, so overlapping is allowed and
  // only the number of records sets the limit.
  for (int I = 1; I < 10; ++I) {
    void *Q1, *Q2;
    DWORD M1, M2;
    ASSERT_EQ(DSDriverTable.BLock(B, DWORD(I * 400), 400, &Q1, &M1, &Q2, &M2, 0), 0) << I;
    Held.push_back({Q1, M1});
  }
  void *Q1, *Q2;
  DWORD M1, M2;
  EXPECT_EQ(DSDriverTable.BLock(B, 0, 4, &Q1, &M1, &Q2, &M2, 0), E_FAIL);
  // Unlock finds the record by its pointers and lengths; without a commit it is 0.
  EXPECT_EQ(DSDriverTable.BUnlock(B, P1, 8819, nullptr, 0, 1), E_FAIL);
  EXPECT_EQ(DSDriverTable.BUnlock(B, P1, L1, nullptr, 0, 0), 0);
  EXPECT_EQ(DSDriverTable.BUnlock(B, P1, L1, nullptr, 0, 0), E_FAIL);
  for (auto& H : Held) EXPECT_EQ(DSDriverTable.BUnlock(B, H.first, H.second, nullptr, 0, 0), 0);

  struct Case {
    const char* Name;
    // The buffer has 35280 bytes, so 35284 is one frame too many, and 0xFFFFFFFC is -4 when read
    // as signed. From 35180, 400 bytes split into 100 up to the end and 300 from the start;
    // without a second pointer only the 100 are locked. DSBLOCK_ENTIREBUFFER ignores offset and
    // size.
    DWORD Offset, Bytes, Flags;
    bool Second;
    HRESULT Result;
    DWORD At, Len1, Len2;
  } Cases[] = {
      {"more than the buffer", 0, 35284, 0, true, E_INVALIDARG, 0, 0, 0},
      {"negative offset", 0xFFFFFFFC, 4, 0, true, E_INVALIDARG, 0, 0, 0},
      {"offset past the end", 40000, 4, 0, true, E_INVALIDARG, 0, 0, 0},
      {"wraps", 35180, 400, 0, true, 0, 35180, 100, 300},
      {"no second pointer: cut", 35180, 400, 0, false, 0, 35180, 100, 0},
      {"offset at the end is 0", 35280, 400, 0, true, 0, 0, 400, 0},
      {"whole buffer", 123, 5, DSBLOCK_ENTIREBUFFER, true, 0, 0, 35280, 0},
  };
  for (const Case& C : Cases) {
    void *A1 = nullptr, *A2 = nullptr;
    DWORD N1 = 0, N2 = 0;
    const HRESULT R = DSDriverTable.BLock(B, C.Offset, C.Bytes, &A1, &N1, C.Second ? &A2 : nullptr,
                                          C.Second ? &N2 : nullptr, C.Flags);
    EXPECT_EQ(R, C.Result) << C.Name;
    // A refused lock takes no record, so there is nothing to unlock.
    if (R != 0) continue;
    EXPECT_EQ(static_cast<uint8_t*>(A1), Start + C.At) << C.Name;
    EXPECT_EQ(N1, C.Len1) << C.Name;
    EXPECT_EQ(N2, C.Len2) << C.Name;
    if (C.Len2) {
      EXPECT_EQ(A2, Start) << C.Name;
    }
    EXPECT_EQ(DSDriverTable.BUnlock(B, A1, N1, A2, N2, 1), 0) << C.Name;
  }

  // Frequency 0 is the caller's rate; others are held to 100..100000.
  for (auto [Set, Want] : {std::pair<DWORD, DWORD>{0, 44100}, {50, 100}, {200000, 100000}, {22050, 22050}}) {
    ASSERT_EQ(DSDriverTable.BSetFrequency(B, Set), 0) << Set;
    DWORD Got = 0;
    ASSERT_EQ(DSDriverTable.BGetFrequency(B, &Got), 0);
    EXPECT_EQ(Got, Want) << Set;
  }
  DSBPOSITIONNOTIFY N{0, CreateEvent(nullptr, FALSE, FALSE, nullptr)};
  // The pointer starts non-null to show that the refusal clears it; the refusal comes even though
  // the buffer was created with the notification flag.
  void* Notify = reinterpret_cast<void*>(1);
  EXPECT_EQ(DSDriverTable.BSetNotification(B, 1, &N, &Notify), E_NOTIMPL);
  EXPECT_EQ(Notify, nullptr);
  CloseHandle(N.hEventNotify);
}

TEST_F(DSDriverDevices, APairPlaysIntoItsTwoChannelsOnly) {
  TWatchdog Watchdog;
  UseFileDevice(6);
  auto Clock = std::make_unique<TVirtualClock>();
  List({"/CH:6"});
  TSoundEngineCopy* E = Engine(1);  // (3+4)
  ASSERT_NE(E, nullptr);
  ASSERT_EQ(DSDriverTable.SetLevel(E, GetDesktopWindow(), DSSCL_PRIORITY), 0);
  TSoundBufferHandle *Primary = nullptr, *B = nullptr;
  ASSERT_EQ(Buffer(E, DSBCAPS_PRIMARYBUFFER, 0, nullptr, Primary), 0);
  ASSERT_EQ(DSDriverTable.BPlay(Primary, 0, 0, DSBPLAY_LOOPING), 0);
  WAVEFORMATEX F = Stereo16();
  const DWORD Bytes = 35280;
  ASSERT_EQ(Buffer(E, Controls, Bytes, &F, B), 0);
  // Two wrapped regions, written through the staging block.
  std::vector<int16_t> Pattern(Bytes / 2);
  // The samples lie between 1000 and 20999, so none is zero and silence cannot pass for data. The
  // step 7919 shares no factor with 20000, so the 17640 values all differ and a shifted or swapped
  // sample shows.
  for (size_t I = 0; I < Pattern.size(); ++I) Pattern[I] = int16_t(1000 + (I * 7919) % 20000);
  for (DWORD Off : {DWORD(0), DWORD(17640)}) {
    void *P1, *P2;
    DWORD L1, L2;
    ASSERT_EQ(DSDriverTable.BLock(B, Off, 17640, &P1, &L1, &P2, &L2, 0), 0);
    std::memcpy(P1, reinterpret_cast<uint8_t*>(Pattern.data()) + Off, L1);
    ASSERT_EQ(DSDriverTable.BUnlock(B, P1, L1, P2, L2, 1), 0);
  }
  ASSERT_EQ(DSDriverTable.BPlay(B, 0, 0, 0), 0);
  // 35280 bytes are 200 ms, so the buffer has time to play out before the 400 ms are over.
  Clock->Advance(400);
  DWORD Status = 1;
  ASSERT_EQ(DSDriverTable.BGetStatus(B, &Status), 0);
  EXPECT_EQ(Status, 0u);  // a one-shot buffer ends by itself
  DSDriverTable.BStop(Primary);
  for (auto*& H : FBuffers) DSDriverTable.FreeBuffer(&H);
  FBuffers.clear();
  for (auto* En : FEngines) DSDriverTable.Free(En);
  FEngines.clear();
  Clock.reset();

  // The device's last file holds the run.
  std::string Last;
  for (const auto& Entry : std::filesystem::directory_iterator(FFolder / "out"))
    if (Entry.path().extension() == ".wav" && Entry.path().string() > Last) Last = Entry.path().string();
  const TWave W = ReadWave(Last);
  ASSERT_EQ(W.Channels, 6);
  ASSERT_EQ(W.Rate, 44100);
  int64_t At = -1;
  // Index 2 is the left channel of pair (3+4). The pattern's first value is 1000, so the first
  // non-zero sample is its frame 0.
  for (int64_t Fr = 0; Fr < W.Frames() && At < 0; ++Fr)
    if (W.Samples[size_t(Fr) * 6 + 2] != 0) At = Fr;
  ASSERT_GE(At, 0);
  const int64_t Frames = Bytes / 4;
  ASSERT_GE(W.Frames(), At + Frames);
  // Checks the file from end to end: exact pattern values in channels 2 and 3 during the run, and
  // zero in the other channels and before and after it, so a one-frame error or a leak between
  // pairs fails.
  for (int64_t Fr = 0; Fr < W.Frames(); ++Fr)
    for (int Ch = 0; Ch < 6; ++Ch) {
      const int16_t Got = W.Samples[size_t(Fr) * 6 + Ch];
      const bool InRun = Fr >= At && Fr < At + Frames;
      const int16_t Want = (InRun && (Ch == 2 || Ch == 3)) ? Pattern[size_t(Fr - At) * 2 + (Ch - 2)] : 0;
      ASSERT_EQ(Got, Want) << "frame " << Fr << " channel " << Ch;
    }
}

}  // namespace
