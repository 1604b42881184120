// The DirectSound stand-in against bad arguments: each gets its error, nothing is
// written outside a buffer.
#include <cmath>
#include <cstring>

#include "SoundTestSupport.h"
#include "dsound/DSound.h"
#include "win/Messages.h"
#include "win/Sync.h"

using namespace soundtest;

namespace {

// Calls the DirectSound interface with good and bad arguments and checks the returned codes, along
// with what the out parameters hold afterwards. The fixture opens a device on the null output and
// one 4000-byte buffer of 16-bit stereo before a test body runs. Limits are mostly tested through
// tables whose rows carry a name, so a failure prints the row. The last two tests create further
// devices themselves while the fixture's device stays open.
WAVEFORMATEX Pcm(int Rate, int Channels, int Bits) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = WORD(Channels);
  F.nSamplesPerSec = DWORD(Rate);
  F.wBitsPerSample = WORD(Bits);
  F.nBlockAlign = WORD(Channels * Bits / 8);
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  return F;
}

class DSoundArgs : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    // The setting must be in place before DirectSoundCreate, because a null GUID opens the output
    // that the settings name.
    SetSetting("Output", "null");
    ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &FDS, nullptr), DS_OK);
    ASSERT_EQ(FDS->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
    WAVEFORMATEX F = Pcm(44100, 2, 16);
    // 4000 bytes are 1000 frames of 4 bytes; the lock ranges, the cursor position and the
    // notification offsets tested below are chosen against this size. DSBCAPS_CTRL3D is left out,
    // which is why the tests expect E_NOINTERFACE for the 3D interface.
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 4000, 0, &F};
    ASSERT_EQ(FDS->CreateSoundBuffer(&D, &FBuffer, nullptr), DS_OK);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp skips the test body but still runs TearDown, so either pointer may
    // be null here.
    if (FBuffer) FBuffer->Release();
    if (FDS) FDS->Release();
    TSoundTest::TearDown();
  }
  LPDIRECTSOUND FDS = nullptr;
  LPDIRECTSOUNDBUFFER FBuffer = nullptr;
};

TEST_F(DSoundArgs, BufferDescriptionsAndFormats) {
  struct Case {
    const char* Name;
    WAVEFORMATEX Format;
    DWORD Flags;
    DWORD Bytes;
    // Want tells kinds of refusal apart: DSERR_BADFORMAT for a format that is not played, such as
    // 12 bits or a rate of 200000, and DSERR_INVALIDPARAM for values that contradict each other or
    // leave nothing to play, such as 3 bytes for a 4-byte frame. The 24-bit row uses 4098 bytes
    // because its frame is 6 bytes and 4098 / 6 = 683 whole frames.
    HRESULT Want;
  } Cases[] = {
      {"plain 16-bit stereo", Pcm(44100, 2, 16), 0, 4096, DS_OK},
      {"8-bit mono, unknown flags", Pcm(8000, 1, 8), 0x00400000 | DSBCAPS_STICKYFOCUS, 100, DS_OK},
      {"0 channels", Pcm(44100, 0, 16), 0, 4096, DSERR_INVALIDPARAM},
      {"rate 0", Pcm(0, 2, 16), 0, 4096, DSERR_INVALIDPARAM},
      {"24 bits, in hardware", Pcm(44100, 2, 24), DSBCAPS_LOCHARDWARE, 4098, DS_OK},
      {"12 bits", Pcm(44100, 2, 12), 0, 4096, DSERR_BADFORMAT},
      {"16-bit floats",
       [] {
         WAVEFORMATEX F = Pcm(44100, 2, 16);
         F.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
         return F;
       }(),
       0, 4096, DSERR_BADFORMAT},
      {"ADPCM",
       [] {
         WAVEFORMATEX F = Pcm(44100, 2, 4);
         F.wFormatTag = WAVE_FORMAT_ADPCM;
         return F;
       }(),
       0, 4096, DSERR_BADFORMAT},
      {"block of 3 for 32-bit mono",
       [] {
         WAVEFORMATEX F = Pcm(44100, 1, 32);
         // Pcm computed 1 * 32 / 8 = 4, so a block of 3 contradicts the channel count and sample
         // size; that is a bad parameter, not an unsupported format.
         F.nBlockAlign = 3;
         return F;
       }(),
       0, 4096, DSERR_INVALIDPARAM},
      {"rate above 100000", Pcm(200000, 2, 16), 0, 4096, DSERR_BADFORMAT},
      {"3D control", Pcm(44100, 1, 16), DSBCAPS_CTRL3D, 4096, DS_OK},
      {"3D control of a stereo buffer", Pcm(44100, 2, 16), DSBCAPS_CTRL3D, 4096, DS_OK},
      {"3D control with pan", Pcm(44100, 1, 16), DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 4096, DSERR_INVALIDPARAM},
      {"3D control of the primary buffer", Pcm(44100, 1, 16), DSBCAPS_CTRL3D | DSBCAPS_PRIMARYBUFFER, 0,
       DSERR_CONTROLUNAVAIL},
      {"no bytes", Pcm(44100, 2, 16), 0, 0, DSERR_INVALIDPARAM},
      {"fewer bytes than a frame", Pcm(44100, 2, 16), 0, 3, DSERR_INVALIDPARAM},
  };
  for (const auto& C : Cases) {
    WAVEFORMATEX F = C.Format;
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), C.Flags, C.Bytes, 0, &F};
    // The pointer starts as 1 instead of null, so the check after a refusal proves that the call
    // itself cleared it.
    LPDIRECTSOUNDBUFFER B = reinterpret_cast<LPDIRECTSOUNDBUFFER>(1);
    EXPECT_EQ(FDS->CreateSoundBuffer(&D, &B, nullptr), C.Want) << C.Name;
    if (C.Want == DS_OK) {
      ASSERT_NE(B, nullptr) << C.Name;
      B->Release();
    } else {
      EXPECT_EQ(B, nullptr) << C.Name;
    }
  }
  LPDIRECTSOUNDBUFFER B = nullptr;
  // A dwSize of 8 covers just dwSize and dwFlags, so the byte count and the format pointer lie
  // beyond the end the caller declares.
  DSBUFFERDESC Small{8, 0, 4096, 0, nullptr};
  EXPECT_EQ(FDS->CreateSoundBuffer(&Small, &B, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(FDS->CreateSoundBuffer(nullptr, &B, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(FDS->SetCooperativeLevel(GetDesktopWindow(), 4), DSERR_INVALIDPARAM);
  EXPECT_EQ(FDS->SetCooperativeLevel(nullptr, 2), DSERR_INVALIDPARAM);
  DSCAPS Caps{};
  EXPECT_EQ(FDS->GetCaps(&Caps), DSERR_INVALIDPARAM);
  Caps.dwSize = sizeof(DSCAPS);
  ASSERT_EQ(FDS->GetCaps(&Caps), DS_OK);
  EXPECT_EQ(Caps.dwFlags & DSCAPS_EMULDRIVER, 0u);
  EXPECT_NE(Caps.dwFlags & DSCAPS_CONTINUOUSRATE, 0u);
  EXPECT_EQ(Caps.dwMinSecondarySampleRate, 100u);
  EXPECT_EQ(Caps.dwMaxSecondarySampleRate, 100000u);
  EXPECT_EQ(Caps.dwMaxHw3DAllBuffers, 0u);
}

TEST_F(DSoundArgs, LocksStayInsideTheBuffer) {
  struct Case {
    const char* Name;
    DWORD Offset, Bytes, Flags;
    bool Second;  // pass the second pair
    HRESULT Want;
    // Expected piece lengths for the 4000-byte buffer. From 3000, a request of 2000 gets 4000 -
    // 3000 = 1000 bytes up to the end and the other 1000 from the start; with one pair the second
    // part is not granted. DSBLOCK_ENTIREBUFFER overrides both offset and size,
    // DSBLOCK_FROMWRITECURSOR the offset alone. The size of -4 becomes 4294967292 as a DWORD, far
    // more than the buffer.
    DWORD Len1, Len2;
  } Cases[] = {
      {"middle", 1000, 2000, 0, true, DS_OK, 2000, 0},
      {"across the end", 3000, 2000, 0, true, DS_OK, 1000, 1000},
      {"across the end, one pair", 3000, 2000, 0, false, DS_OK, 1000, 0},
      {"whole buffer", 123, 1, DSBLOCK_ENTIREBUFFER, true, DS_OK, 4000, 0},
      {"from the write cursor", 999, 400, DSBLOCK_FROMWRITECURSOR, true, DS_OK, 400, 0},
      {"more than the buffer", 0, 4001, 0, true, DSERR_INVALIDPARAM, 0, 0},
      {"offset at the end", 4000, 4, 0, true, DSERR_INVALIDPARAM, 0, 0},
      {"zero bytes", 0, 0, 0, true, DSERR_INVALIDPARAM, 0, 0},
      {"negative size", 0, DWORD(-4), 0, true, DSERR_INVALIDPARAM, 0, 0},
  };
  for (const auto& C : Cases) {
    void *P1 = nullptr, *P2 = nullptr;
    // Starting at 7 shows that Lock really writes the lengths, including the 0 for an unused
    // second piece.
    DWORD L1 = 7, L2 = 7;
    EXPECT_EQ(FBuffer->Lock(C.Offset, C.Bytes, &P1, &L1, C.Second ? &P2 : nullptr, C.Second ? &L2 : nullptr, C.Flags),
              C.Want)
        << C.Name;
    if (C.Want != DS_OK) {
      EXPECT_EQ(P1, nullptr) << C.Name;
      continue;
    }
    EXPECT_EQ(L1, C.Len1) << C.Name;
    if (C.Second) {
      EXPECT_EQ(L2, C.Len2) << C.Name;
    }
    // Fills the whole granted span, so a length that is too long becomes a real overrun and not
    // just a wrong number.
    std::memset(P1, 0x55, L1);
    if (C.Second && P2) std::memset(P2, 0x55, L2);
    EXPECT_EQ(FBuffer->Unlock(P1, L1, C.Second ? P2 : nullptr, C.Second ? L2 : 0), DS_OK) << C.Name;
  }
  // Out pointers missing, and unlocks that match no lock.
  DWORD L1 = 0;
  void* P1 = nullptr;
  EXPECT_EQ(FBuffer->Lock(0, 100, nullptr, &L1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(FBuffer->Lock(0, 100, &P1, nullptr, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  char Stray[16];
  EXPECT_EQ(FBuffer->Unlock(Stray, 16, nullptr, 0), DSERR_INVALIDPARAM);
  ASSERT_EQ(FBuffer->Lock(0, 100, &P1, &L1, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(FBuffer->Unlock(P1, L1, nullptr, 0), DS_OK);
  // The first unlock used up the lock, so repeating it with the same pointer and length is
  // refused.
  EXPECT_EQ(FBuffer->Unlock(P1, L1, nullptr, 0), DSERR_INVALIDPARAM);
  // An unlock that claims more than was locked commits only what was locked.
  ASSERT_EQ(FBuffer->Lock(3990, 10, &P1, &L1, nullptr, nullptr, 0), DS_OK);
  // The 10 bytes from 3990 end exactly at 4000, so believing the claimed 1000000 would run far
  // past the buffer. The offset is no multiple of the 4-byte frame, and the lock is granted all
  // the same.
  EXPECT_EQ(FBuffer->Unlock(P1, 1000000, nullptr, 0), DS_OK);
}

TEST_F(DSoundArgs, ControlsAndNotifications) {
  struct Case {
    const char* Name;
    // Captureless lambdas convert to this plain function pointer, so a row can hold its call. The
    // rows run in order on the same FBuffer: the accepted frequency of 100 stays in force for the
    // looped Play further down. Several values sit one step outside a limit, such as volume -10001
    // or position 4000 after the last byte at 3999.
    HRESULT (*Call)(LPDIRECTSOUNDBUFFER);
    HRESULT Want;
  } Cases[] = {
      {"volume 1", [](LPDIRECTSOUNDBUFFER B) { return B->SetVolume(1); }, DSERR_INVALIDPARAM},
      {"volume -10001", [](LPDIRECTSOUNDBUFFER B) { return B->SetVolume(-10001); }, DSERR_INVALIDPARAM},
      {"pan 10001", [](LPDIRECTSOUNDBUFFER B) { return B->SetPan(10001); }, DSERR_INVALIDPARAM},
      {"frequency 99", [](LPDIRECTSOUNDBUFFER B) { return B->SetFrequency(99); }, DSERR_INVALIDPARAM},
      {"frequency 100001", [](LPDIRECTSOUNDBUFFER B) { return B->SetFrequency(100001); }, DSERR_INVALIDPARAM},
      {"frequency 100", [](LPDIRECTSOUNDBUFFER B) { return B->SetFrequency(100); }, DS_OK},
      {"position at the end", [](LPDIRECTSOUNDBUFFER B) { return B->SetCurrentPosition(4000); }, DSERR_INVALIDPARAM},
      {"format of a secondary", [](LPDIRECTSOUNDBUFFER B) { return B->SetFormat(nullptr); }, DSERR_INVALIDCALL},
      {"status to nil", [](LPDIRECTSOUNDBUFFER B) { return B->GetStatus(nullptr); }, DSERR_INVALIDPARAM},
      {"volume to nil", [](LPDIRECTSOUNDBUFFER B) { return B->GetVolume(nullptr); }, DSERR_INVALIDPARAM},
      {"caps to nil", [](LPDIRECTSOUNDBUFFER B) { return B->GetCaps(nullptr); }, DSERR_INVALIDPARAM},
      {"3D interface",
       [](LPDIRECTSOUNDBUFFER B) {
         void* P = nullptr;
         return B->QueryInterface(IID_IDirectSound3DBuffer, &P);
       },
       E_NOINTERFACE},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Call(FBuffer), C.Want) << C.Name;

  LPDIRECTSOUNDNOTIFY N = nullptr;
  ASSERT_EQ(FBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&N)), S_OK);
  HANDLE E = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Offset 4000 is the first one past the buffer. DSBPN_OFFSETSTOP is a marker and not a byte
  // offset, so it is accepted although it is no position within the buffer.
  DSBPOSITIONNOTIFY Past{4000, E}, NoEvent{100, nullptr}, Good{100, E}, Stop{DSBPN_OFFSETSTOP, E};
  EXPECT_EQ(N->SetNotificationPositions(1, &Past), DSERR_INVALIDPARAM);
  EXPECT_EQ(N->SetNotificationPositions(1, &NoEvent), DSERR_INVALIDPARAM);
  EXPECT_EQ(N->SetNotificationPositions(2, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(N->SetNotificationPositions(1, &Good), DS_OK);
  EXPECT_EQ(N->SetNotificationPositions(1, &Stop), DS_OK);
  ASSERT_EQ(FBuffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(N->SetNotificationPositions(1, &Good), DSERR_INVALIDCALL);
  // The stop comes before CloseHandle because the position set last signals E when the buffer
  // stops.
  FBuffer->Stop();
  N->Release();
  CloseHandle(E);

  // A buffer without controls refuses them.
  WAVEFORMATEX F = Pcm(44100, 2, 16);
  DSBUFFERDESC D{sizeof(DSBUFFERDESC), 0, 4000, 0, &F};
  LPDIRECTSOUNDBUFFER Plain = nullptr;
  ASSERT_EQ(FDS->CreateSoundBuffer(&D, &Plain, nullptr), DS_OK);
  EXPECT_EQ(Plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(Plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  Plain->Release();
}

// The 3D interface exists only on buffers made for it; a place no mixer can use is
// refused and the last good one kept.
TEST_F(DSoundArgs, ThreeDParameters) {
  LPDIRECTSOUND3DBUFFER I3D = reinterpret_cast<LPDIRECTSOUND3DBUFFER>(1);
  EXPECT_EQ(FBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&I3D)), E_NOINTERFACE);
  EXPECT_EQ(I3D, nullptr);
  WAVEFORMATEX F = Pcm(44100, 1, 16);
  DSBUFFERDESC D{sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 4000, 0, &F};
  LPDIRECTSOUNDBUFFER B = nullptr;
  ASSERT_EQ(FDS->CreateSoundBuffer(&D, &B, nullptr), DS_OK);
  ASSERT_EQ(B->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&I3D)), DS_OK);
  DS3DBUFFER Good{};
  Good.dwSize = sizeof(DS3DBUFFER);
  Good.vPosition = {-29, 0, 50};
  Good.dwInsideConeAngle = Good.dwOutsideConeAngle = 360;
  Good.vConeOrientation = {0, 0, 1};
  Good.flMinDistance = 1;
  Good.flMaxDistance = 2;
  // This has to succeed first: the parameters read back at the end are compared with it, to show
  // that the refusals left the stored ones alone.
  ASSERT_EQ(I3D->SetAllParameters(&Good, DS3D_IMMEDIATE), DS_OK);
  struct {
    const char* Name;
    void (*Spoil)(DS3DBUFFER&);
  } Bad[] = {
      {"no minimum distance", [](DS3DBUFFER& P) { P.flMinDistance = 0; }},
      {"negative maximum distance", [](DS3DBUFFER& P) { P.flMaxDistance = -1; }},
      {"position not a number", [](DS3DBUFFER& P) { P.vPosition.x = std::nanf(""); }},
      {"infinite cone", [](DS3DBUFFER& P) { P.vConeOrientation.z = INFINITY; }},
      {"cone wider than a turn", [](DS3DBUFFER& P) { P.dwOutsideConeAngle = 361; }},
      {"outside volume above 0 dB", [](DS3DBUFFER& P) { P.lConeOutsideVolume = 1; }},
      {"unknown mode", [](DS3DBUFFER& P) { P.dwMode = 3; }},
  };
  for (const auto& C : Bad) {
    DS3DBUFFER P = Good;
    C.Spoil(P);
    EXPECT_EQ(I3D->SetAllParameters(&P, DS3D_IMMEDIATE), DSERR_INVALIDPARAM) << C.Name;
  }
  EXPECT_EQ(I3D->SetMinDistance(-1, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(I3D->SetAllParameters(nullptr, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  DS3DBUFFER Now{};
  Now.dwSize = sizeof(DS3DBUFFER);
  ASSERT_EQ(I3D->GetAllParameters(&Now), DS_OK);
  // A byte comparison works because the struct consists of 4-byte fields without padding, and Now
  // had its dwSize set to the same value.
  EXPECT_EQ(std::memcmp(&Now, &Good, sizeof(DS3DBUFFER)), 0);
  // A deferred change is expected to be readable at once; nothing commits it before GetPosition.
  ASSERT_EQ(I3D->SetPosition(29, 0, -50, DS3D_DEFERRED), DS_OK);
  D3DVECTOR At{};
  ASSERT_EQ(I3D->GetPosition(&At), DS_OK);
  EXPECT_EQ(At.x, 29.0f);
  EXPECT_EQ(At.z, -50.0f);
  EXPECT_EQ(I3D->GetPosition(nullptr), DSERR_INVALIDPARAM);
  I3D->Release();
  B->Release();
}

TEST_F(DSoundArgs, EnumerationGivesThePrimaryThenStableDevices) {
  std::vector<std::pair<bool, std::string>> Seen;
  std::vector<GUID> Guids;
  // The API takes a plain function pointer, so the lambda captures nothing and gets both vectors
  // through Ctx. The cast must name exactly the pair type that make_pair(&Seen, &Guids) yields.
  auto Collect = [](GUID* G, LPCSTR Desc, LPCSTR, LPVOID Ctx) -> BOOL {
    auto* P = static_cast<std::pair<std::vector<std::pair<bool, std::string>>*, std::vector<GUID>*>*>(Ctx);
    P->first->push_back({G == nullptr, Desc});
    // The primary device comes with a null GUID and adds nothing here, so Guids holds two entries
    // for three devices seen.
    if (G) P->second->push_back(*G);
    return TRUE;
  };
  auto Ctx = std::make_pair(&Seen, &Guids);
  ASSERT_EQ(dsound::DirectSoundEnumerateA(Collect, &Ctx), DS_OK);
  ASSERT_EQ(Seen.size(), 3u);
  EXPECT_TRUE(Seen[0].first);
  EXPECT_EQ(Seen[1].second, "Null device");
  EXPECT_EQ(Seen[2].second, "File device");
  EXPECT_NE(std::memcmp(&Guids[0], &Guids[1], sizeof(GUID)), 0);
  // The same name gives the same GUID, and that GUID opens the device.
  std::vector<GUID> Again;
  Seen.clear();
  auto Ctx2 = std::make_pair(&Seen, &Again);
  ASSERT_EQ(dsound::DirectSoundEnumerateA(Collect, &Ctx2), DS_OK);
  ASSERT_EQ(Again.size(), 2u);
  EXPECT_EQ(std::memcmp(Again.data(), Guids.data(), 2 * sizeof(GUID)), 0);
  LPDIRECTSOUND DS = nullptr;
  for (const GUID& G : Guids) {
    ASSERT_EQ(dsound::DirectSoundCreate(&G, &DS, nullptr), DS_OK);
    DS->Release();
  }
  GUID Other = Guids[0];
  Other.Data1 ^= 1;
  EXPECT_EQ(dsound::DirectSoundCreate(&Other, &DS, nullptr), DSERR_NODRIVER);
  LPDIRECTSOUNDCAPTURE C = reinterpret_cast<LPDIRECTSOUNDCAPTURE>(1);
  EXPECT_EQ(dsound::DirectSoundCaptureCreate(nullptr, &C, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(C, nullptr);
}

TEST_F(DSoundArgs, AFileDeviceThatCannotWriteIsNotOpened) {
  SetSetting("Output", "file");
  // /dev/null is no directory, so a folder beneath it cannot be made, whatever rights the test
  // runs with.
  SetSetting("OutputFolder", "/dev/null/sound");
  LPDIRECTSOUND DS = reinterpret_cast<LPDIRECTSOUND>(1);
  EXPECT_EQ(dsound::DirectSoundCreate(nullptr, &DS, nullptr), DSERR_ALLOCATED);
  EXPECT_EQ(DS, nullptr);
  EXPECT_TRUE(Logged("cannot be opened"));
}

}  // namespace
