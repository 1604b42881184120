// COM activation and the platform's ASIO and EASI drivers over the sound device: what the
// setup registers, class ids as text, the drivers' answers from their settings, and
// blocks on virtual time written by the file device as the host filled them.
#include <filesystem>

#include "SoundTestSupport.h"
#include "asio/Asio.h"
#include "easi/Easi.h"
#include "platform/win/kernel_support.h"
#include "sound/BlockDevice.h"
#include "win/Com.h"

using namespace soundtest;

namespace {

// Writes a number the block drivers read as a setting, creating the key if needed. The tests call
// it before they create the driver. A failed ASSERT leaves only this helper, not the calling test,
// and needs the void return type.
void SetDriverSetting(const char* Name, DWORD Value) {
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, mmsound::BlockDriverSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &Key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
  RegCloseKey(Key);
}

void SetDriverSetting(const char* Name, const std::string& Value) {
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, mmsound::BlockDriverSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &Key, nullptr),
            ERROR_SUCCESS);
  // The size includes the terminating zero, as REG_SZ data should.
  RegSetValueEx(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(Key);
}

// Returns a marker text instead of failing, so that a missing key or value shows up in the
// comparison the caller makes. An empty Name reads the key's default value.
std::string ReadString(HKEY Root, const std::string& Key, const char* Name) {
  HKEY K = nullptr;
  if (RegOpenKeyEx(Root, Key.c_str(), 0, KEY_READ, &K) != ERROR_SUCCESS) return "(no key)";
  char Text[512] = "";
  // The array starts zero-filled and the query may use all but its last byte, so the text stays
  // terminated even when the stored value lacks a zero.
  DWORD Size = sizeof(Text) - 1, Type = 0;
  const LONG R = RegQueryValueEx(K, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Text), &Size);
  RegCloseKey(K);
  return R == ERROR_SUCCESS ? std::string(Text) : "(no value)";
}

// The accepted form is strict: both braces, dashes in their places, hex digits of either case and
// nothing after the closing brace.
TEST(Com, ClassIdsAsText) {
  struct Case {
    const char* Text;
    HRESULT Want;
  } Cases[] = {
      {"{C1D06481-CB39-11D2-A7E0-0000B43F4FFC}", S_OK},
      {"{c1d06481-cb39-11d2-a7e0-0000b43f4ffc}", S_OK},
      {"C1D06481-CB39-11D2-A7E0-0000B43F4FFC", CO_E_CLASSSTRING},
      {"{C1D06481-CB39-11D2-A7E0-0000B43F4FFG}", CO_E_CLASSSTRING},
      {"{C1D06481+CB39-11D2-A7E0-0000B43F4FFC}", CO_E_CLASSSTRING},
      {"{C1D06481-CB39-11D2-A7E0-0000B43F4FFC}x", CO_E_CLASSSTRING},
      {"", CO_E_CLASSSTRING},
  };
  for (const auto& C : Cases) {
    // Left unset on purpose: a failed parse must itself store GUID_NULL, which the check below
    // relies on.
    CLSID Id;
    EXPECT_EQ(CLSIDFromString(C.Text, &Id), C.Want) << C.Text;
    if (C.Want == S_OK)
      EXPECT_TRUE(Id == IID_IEASIDriver) << C.Text;
    else
      EXPECT_TRUE(Id == GUID_NULL) << C.Text;
  }
  EXPECT_EQ(GuidToString(IID_IEASIHost), "{C1D06480-CB39-11D2-A7E0-0000B43F4FFC}");
  // The text takes 32 digits, 4 dashes and 2 braces, 38 characters in all, so there is no room for
  // the terminating zero and the call must return 0.
  char Small[38];
  EXPECT_EQ(StringFromGUID2(IID_IEASIHost, Small, sizeof(Small)), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE means already initialized on this thread, but it still counts as a success, so both
  // calls need their own CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
}

// An EASI host object: the outer unknown of an aggregated driver.
class THost : public IEASIHost {
 public:
  // Answers for the whole aggregate: its own interfaces directly, the driver's through the inner
  // unknown. Until FInner is set, a request for the driver ends in E_NOINTERFACE. The forwarded
  // branch adds no reference here because the inner QueryInterface does its own counting.
  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    if (Riid == IID_IUnknown || Riid == IID_IEASIHost) {
      *Object = static_cast<IEASIHost*>(this);
      AddRef();
      return S_OK;
    }
    if (Riid == IID_IEASIDriver && FInner) return FInner->QueryInterface(Riid, Object);
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++FRefs); }
  // Nothing is deleted at zero: the host lives on the test's stack, and the count starts at 1 for
  // the test itself.
  ULONG Release() override { return ULONG(--FRefs); }
  // Called by the driver when a transfer wants data; Xfer picks one of the two halves. The number
  // is raised before filling, so the first block holds 1 and can be told from silence.
  int32_t Notify(int32_t Xfer) override {
    // Each block a different value, left then right: the transfer's index and a count.
    ++FCalls;
    FXfers[Xfer]++;
    for (int C = 0; C < 2; ++C) {
      TEASIXfer* X = FDriver->GetXfer(Xfer, 0, C);
      if (!X) continue;
      auto* Out = static_cast<float*>(X->Buffer);
      // Dividing by 32768 makes block N come out as exactly N in a 16-bit file; the right channel
      // gets -N, so swapped channels would show.
      for (int K = 0; K < X->Frames; ++K) Out[K] = float(FCalls * (C ? -1 : 1)) / 32768.0f;
    }
    return 0;
  }
  int32_t Reserved4() override { return 0; }
  int32_t GetVersion() override { return 1; }
  int32_t ObjectCount() override { return 1; }

  std::atomic<int> FRefs{1};
  // The test owns this reference and releases it last. FDriver below is not released separately,
  // since its reference was counted on the host and given back at once.
  IUnknown* FInner = nullptr;
  IEASIDriver* FDriver = nullptr;
  int FCalls = 0;
  int FXfers[2] = {0, 0};
};

class BlockDrivers : public TFileDeviceTest {
 protected:
  TWatchdog FWatchdog;
};

TEST_F(BlockDrivers, TheSetupRegistersBothKindsBesideTheProgram) {
  for (const char* List : {"software\\asio\\", "software\\easi\\"})
    for (const char* Name : {"JACK Audio", "Sound Device"}) {
      const std::string Key = std::string(List) + Name;
      const std::string Id = ReadString(HKEY_LOCAL_MACHINE, Key, "clsid");
      CLSID Clsid;
      // The id must parse before it is used to build the path of the server entry below.
      ASSERT_EQ(CLSIDFromString(Id.c_str(), &Clsid), S_OK) << Key;
      EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, Key, "description"), Name);
      const std::string Server = ReadString(HKEY_CLASSES_ROOT, "CLSID\\" + Id + "\\InprocServer32", "");
      EXPECT_TRUE(std::filesystem::exists(Server)) << Server;
    }
}

TEST_F(BlockDrivers, CreationFailures) {
  // Starts as a non-null value so that the check after the call proves the failure cleared it.
  IUnknown* Object = reinterpret_cast<IUnknown*>(1);
  // Made-up id with no registration at first; the loop at the end registers it with servers that
  // cannot deliver the class.
  const CLSID Unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CoCreateInstance(Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&Object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(Object, nullptr);
  // The ASIO drivers are not aggregated; the EASI ones give only their inner unknown so.
  THost Host;
  EXPECT_EQ(
      CoCreateInstance(CLSID_DeviceAsio, &Host, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&Object)),
      CLASS_E_NOAGGREGATION);
  // Under COM's aggregation rule an outer object may ask only for IUnknown at creation, so asking
  // for the driver interface is refused.
  EXPECT_EQ(CoCreateInstance(CLSID_DeviceEasi, &Host, CLSCTX_INPROC_SERVER, IID_IEASIDriver,
                             reinterpret_cast<void**>(&Object)),
            CLASS_E_NOAGGREGATION);
  // A server path whose library does not load, and one without the class export.
  HKEY K = nullptr;
  const std::string Id = GuidToString(Unknown);
  for (const std::string& Path :
       {FFolder / "missing.so",
        std::filesystem::canonical("/proc/self/exe").parent_path().append("libdsound.so").string()}) {
    // Both rounds use the same key, so the second path replaces the first as its default value.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, ("CLSID\\" + Id + "\\InprocServer32").c_str(), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &K, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(K, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(Path.c_str()), DWORD(Path.size() + 1));
    RegCloseKey(K);
    const HRESULT Want = Path.find("missing") != std::string::npos ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
    EXPECT_EQ(CoCreateInstance(Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&Object)),
              Want)
        << Path;
  }
}

std::atomic<int> Switches{0};
// Starts at -1, which no buffer half uses, so the first switch passes the alternation check.
std::atomic<int> LastIndex{-1};
// Indexed by channel, then by buffer half. It is global like its neighbours because the callback
// receives no context pointer; the test fills it before Start.
int32_t* Halves[2][2];
int32_t BlockFrames = 0;

// Fills the half the driver hands over with the block's number. The exchange returns the previous
// index, which must differ because the two halves take turns. The shift by 16 puts the number in
// the upper half of the 32-bit sample, so that 16-bit output shows N itself.
void BufferSwitch(int32_t Index, int32_t) {
  const int N = ++Switches;
  EXPECT_NE(Index, LastIndex.exchange(Index));
  for (int C = 0; C < 2; ++C)
    for (int K = 0; K < BlockFrames; ++K) Halves[C][Index][K] = (N * (C ? -1 : 1)) << 16;
}

// Takes the driver through its life in order: settings, creation, Init, queries, buffers, Start,
// Stop, disposal and release, then reads back what the file device wrote. Sound moves only as the
// virtual clock is advanced.
TEST_F(BlockDrivers, TheAsioSoundDeviceFromItsSettings) {
  SetDriverSetting("Rate", 48000);
  SetDriverSetting("Rates", "44100;48000;bad");
  SetDriverSetting("BufferFrames", 256);
  SetDriverSetting("Channels", 4);
  IASIO* A = nullptr;
  // ASIO drivers are requested with their class id in place of an interface id.
  ASSERT_EQ(
      CoCreateInstance(CLSID_DeviceAsio, nullptr, CLSCTX_INPROC_SERVER, CLSID_DeviceAsio, reinterpret_cast<void**>(&A)),
      S_OK);
  int32_t In = -1, Out = -1, Min, Max, Pref, Gran;
  EXPECT_EQ(A->GetChannels(&In, &Out), ASIOErrNotPresent);
  // Init reports success with a nonzero value, unlike the other ASIO calls here, where ASIOErrOK
  // is compared. Before it, the channel query answers ASIOErrNotPresent.
  ASSERT_NE(A->Init(nullptr), 0);
  ASSERT_EQ(A->GetChannels(&In, &Out), ASIOErrOK);
  EXPECT_EQ(In, 0);
  EXPECT_EQ(Out, 4);
  ASSERT_EQ(A->GetBufferSize(&Min, &Max, &Pref, &Gran), ASIOErrOK);
  EXPECT_EQ(Pref, 256);
  double Rate = 0;
  ASSERT_EQ(A->GetSampleRate(&Rate), ASIOErrOK);
  EXPECT_EQ(Rate, 48000);
  EXPECT_EQ(A->CanSampleRate(96000), ASIOErrNoClock);
  ASSERT_EQ(A->SetSampleRate(44100), ASIOErrOK);
  // Channel numbers start at 0 while names start at 1, so channel 3 is "Out 4".
  TASIOChannelInfo Info{3, 0, 0, 0, 0, ""};
  ASSERT_EQ(A->GetChannelInfo(&Info), ASIOErrOK);
  EXPECT_STREQ(Info.Name, "Out 4");
  EXPECT_EQ(Info.SampleType, ASIOTypeInt32LSB);

  TASIOBufferInfo Infos[2] = {{0, 0, {}}, {0, 1, {}}};
  TASIOCallbacks Callbacks{&BufferSwitch, nullptr, nullptr, nullptr};
  // Only the configured block size is accepted, so 512 is refused when the setting says 256.
  EXPECT_EQ(A->CreateBuffers(Infos, 2, 512, &Callbacks), ASIOErrInvalidMode);
  ASSERT_EQ(A->CreateBuffers(Infos, 2, 256, &Callbacks), ASIOErrOK);
  for (int C = 0; C < 2; ++C)
    for (int H = 0; H < 2; ++H) Halves[C][H] = static_cast<int32_t*>(Infos[C].Buffers[H]);
  BlockFrames = 256;
  Switches = 0;
  ASSERT_EQ(A->Start(), ASIOErrOK);
  FClock->Advance(1000);
  ASSERT_EQ(A->Stop(), ASIOErrOK);
  const int Done = Switches.load();
  // One second at 44100 Hz is 44100 frames. Less 882 frames that is 168 whole blocks of 256, and
  // one more is allowed for, giving at least 167; the upper bound is 172 + 4 = 176.
  EXPECT_GE(Done, (44100 - 882) / 256 - 1);
  EXPECT_LE(Done, 44100 / 256 + 4);
  TASIOSamples Position{};
  ASSERT_EQ(A->GetSamplePosition(&Position, nullptr), ASIOErrOK);
  // The high word is widened before the shift, which would otherwise exceed its 32 bits.
  EXPECT_EQ((uint64_t(Position.Hi) << 32) | Position.Lo, uint64_t(Done) * 256);
  EXPECT_EQ(A->DisposeBuffers(), ASIOErrOK);
  A->Release();

  // The file device played block N as N on the left and -N on the right, from block 1 on.
  const TWave W = ReadWave(FFolder / "out/output-1.wav");
  // The setting asked for 48000, so 44100 here shows that SetSampleRate took effect.
  ASSERT_EQ(W.Rate, 44100);
  ASSERT_EQ(W.Channels, 2);
  // Skips the leading silence. Block 1 is nonzero throughout, so the first nonzero left sample is
  // its first frame.
  int64_t First = 0;
  while (First < W.Frames() && W.Samples[size_t(2 * First)] == 0) ++First;
  // What the output had taken when it stopped: all but its ring (at most two periods).
  ASSERT_GE(W.Frames() - First, int64_t(Done - 6) * 256);
  // Frame F belongs to block F / 256 + 1: frame 255 must hold 1 and frame 256 must hold 2. The
  // last six blocks are left out, as they may not have reached the file.
  for (int64_t F = 0; F < int64_t(Done - 6) * 256; ++F) {
    const int N = int(F / 256) + 1;
    ASSERT_EQ(W.Samples[size_t(2 * (First + F))], N) << F;
    ASSERT_EQ(W.Samples[size_t(2 * (First + F) + 1)], -N) << F;
  }
}

// Runs the EASI driver as the inner part of a host object, checks whose reference count moves,
// then plays half a second and compares the file as the ASIO test does.
TEST_F(BlockDrivers, TheEasiSoundDeviceAggregated) {
  SetDriverSetting("BufferFrames", 128);
  THost Host;
  ASSERT_EQ(CoCreateInstance(CLSID_DeviceEasi, &Host, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&Host.FInner)),
            S_OK);
  // The interface's unknown is the host's; the inner one belongs to the driver.
  ASSERT_EQ(Host.FInner->QueryInterface(IID_IEASIDriver, reinterpret_cast<void**>(&Host.FDriver)), S_OK);
  // The driver's interface counts on its outer object, so the host goes from 1 to 2. The test
  // gives that reference back at once, which keeps host and driver from holding each other.
  EXPECT_EQ(Host.FRefs.load(), 2);
  Host.Release();
  void* Other = nullptr;
  // A query on the driver's interface goes out to the host, which returns itself and counts one
  // more reference, released below.
  EXPECT_EQ(Host.FDriver->QueryInterface(IID_IEASIHost, &Other), S_OK);
  EXPECT_EQ(Other, static_cast<IEASIHost*>(&Host));
  Host.Release();
  IEASIDriver* D = Host.FDriver;
  EXPECT_EQ(D->GetNumChannels(0), 0);
  // Zero means success here, the opposite of the ASIO Init above. Before this call the driver
  // reports no channels.
  ASSERT_EQ(D->Init(), 0);
  EXPECT_EQ(D->GetNumChannels(0), 2);
  EXPECT_STREQ(D->GetChannelName(0, 1), "Out 2");
  EXPECT_EQ(D->GetChannelName(0, 2), nullptr);
  ASSERT_EQ(D->GetNumSampleRates(), 1);
  EXPECT_EQ(D->GetSampleRate(0), 44100);
  EXPECT_NE(D->SetSampleRate(48000), 0);
  const TEASIXfer* Std = D->GetStdXfer(0);
  ASSERT_NE(Std, nullptr);
  EXPECT_EQ(Std->Type, EASITypeFloat32);
  EXPECT_EQ(Std->FullScale, 1.0);
  EXPECT_EQ(Std->Frames, 128);
  for (int Field : {8, 12, 16, 20}) EXPECT_NE(D->IsConst(0, Field), 0) << Field;
  EXPECT_EQ(D->IsConst(0, 0), 0);
  ASSERT_EQ(D->SetPlayPosition(0), 0);
  ASSERT_EQ(D->Start(), 0);
  FClock->Advance(500);
  ASSERT_EQ(D->Stop(), 0);
  // Half a second is 22050 frames; less 882 that is 165 whole blocks of 128, with one more allowed
  // for, so at least 164.
  EXPECT_GE(Host.FCalls, (22050 - 882) / 128 - 1);  // after two periods of silence
  // The halves alternate, so their counts can differ by one at most.
  EXPECT_LE(std::abs(Host.FXfers[0] - Host.FXfers[1]), 1);
  EXPECT_EQ(D->GetPlayPosition(), uint32_t(Host.FCalls) * 128);
  D->Cleanup();
  // Gives up the test's own reference to the driver after Cleanup; FDriver must not be used from
  // here on.
  Host.FInner->Release();

  const TWave W = ReadWave(FFolder / "out/output-1.wav");
  int64_t First = 0;
  while (First < W.Frames() && W.Samples[size_t(2 * First)] == 0) ++First;
  ASSERT_GE(W.Frames() - First, int64_t(Host.FCalls - 10) * 128);
  // Block numbers follow from the frame as before: frame 128 starts block 2, with 2 on the left
  // and -2 on the right. Ten blocks at the end are left unchecked.
  for (int64_t F = 0; F < int64_t(Host.FCalls - 10) * 128; ++F) {
    const int N = int(F / 128) + 1;
    ASSERT_EQ(W.Samples[size_t(2 * (First + F))], N) << F;
    ASSERT_EQ(W.Samples[size_t(2 * (First + F) + 1)], -N) << F;
  }
}

}  // namespace
