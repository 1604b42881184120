// The wave-interface bridge through its exports, on the file device at virtual time: the names
// and ordinals, the device filter, shared engines, locks, bad requests, a buffer playing out,
// the device counter's wrap, and its mixing against references made with sox and the resample
// library (the 9x family's timer path giving the same output).
#include <cmath>
#include <cstring>
#include <fstream>

#include "OstreviTestSupport.h"
#include "core/MMUtils.h"
#include "win/WinMath.h"

using namespace ostrevitest;

namespace {

// Drives the wave-interface bridge through its exported functions and the table in each engine
// handle. A test loads the library, creates an engine, fills and plays buffers, and moves the
// virtual clock forward, since playing advances with that clock. Handles are freed before the
// library is unloaded, and the device's output file is read after the unloading, when it is
// complete. The later tests compare that output sample by sample with references mixed outside the
// bridge.
constexpr HRESULT Allocated = HRESULT(0x8878000A);
constexpr HRESULT BadFormat = HRESULT(0x88780064);

// clang-format off
const char* const Names[34] = {
    "WOSGetDriverName", "WOSGetDriverID",   "WOSGetDeviceCount", "WOSGetDeviceName",    "WOSGetDeviceLatency",
    "WOSInit",          "WOSCreate",        "WOSFree",           "WOSSetLevel",         "WOSGetCaps",
    "WOSCreateBuffer",  "WOSFreeBuffer",    "WOSBGetCaps",       "WOSBGetStatus",       "WOSBGetPosition",
    "WOSBSetPosition",  "WOSBGetFormat",    "WOSBSetFormat",     "WOSBGetVolume",       "WOSBSetVolume",
    "WOSBGetPan",       "WOSBSetPan",       "WOSBGetFrequency",  "WOSBSetFrequency",    "WOSBGetDirection",
    "WOSBSetDirection", "WOSBLock",         "WOSBUnlock",        "WOSBPlay",            "WOSBStop",
    "WOSBReset",        "WOSBRestore",      "WOSBSetNotification", "WOSBFreeNotification",
};
// clang-format on

class Ostrevi : public TOstreviTest {};

TEST_F(Ostrevi, ExportsItsNamesAndOrdinalsInReverseAlphabeticalOrder) {
  Load();
  // Sorting through reverse iterators gives descending order, so ordinal K is Sorted[K - 1]:
  // ordinal 1 is WOSSetLevel and ordinal 34 is WOSBFreeNotification. A new export would shift the
  // ordinals of the names that sort after it.
  std::vector<std::string> Sorted(std::begin(Names), std::end(Names));
  std::sort(Sorted.rbegin(), Sorted.rend());
  for (const char* N : Names) EXPECT_NE(GetProcAddress(FLibrary, N), nullptr) << N;
  // Configure is reached through the table of the engine handle and is no export.
  EXPECT_EQ(GetProcAddress(FLibrary, "WOSConfigure"), nullptr);
  for (uintptr_t K = 1; K <= 34; ++K)
    EXPECT_EQ(GetProcAddress(FLibrary, MAKEINTRESOURCE(K)), GetProcAddress(FLibrary, Sorted[K - 1].c_str())) << K;
  EXPECT_EQ(GetProcAddress(FLibrary, MAKEINTRESOURCE(35)), nullptr);
  char Text[256] = {};
  ASSERT_EQ(Proc<HRESULT (*)(char*)>("WOSGetDriverName")(Text), 0);
  EXPECT_STREQ(Text, "WaveOut Driver");
  ASSERT_EQ(Proc<HRESULT (*)(char*)>("WOSGetDriverID")(Text), 0);
  EXPECT_STREQ(Text, "MME");
  // The engine handle carries the bridge's own table; its configure slot answers 0.
  TSoundEngineCopy* E = Engine();
  EXPECT_EQ(reinterpret_cast<FARPROC>(E->Table.BLock), GetProcAddress(FLibrary, "WOSBLock"));
  ASSERT_NE(E->Table.Configure, nullptr);
  EXPECT_EQ(E->Table.Configure(E, nullptr), 0);
  DSCAPS Caps{};
  ASSERT_EQ(E->Table.GetCaps(E, &Caps), 0);
  // The structure goes in zeroed, so the size must have been filled in by the bridge.
  EXPECT_EQ(Caps.dwSize, 96u);
  EXPECT_EQ(Caps.dwFlags, DWORD(DSCAPS_EMULDRIVER));
  EXPECT_EQ(E->Table.Free(E), 0);
}

TEST_F(Ostrevi, TheDeviceFilterDropsSynchronousDevicesAndUsbOrWdmNames) {
  // A device counts as usable when its query succeeded, it is not synchronous, and its name holds
  // neither USB nor WDM in capitals; volume support makes no difference.
  struct TCase {
    const char* Name;
    DWORD Support;
    MMRESULT Result;
    bool Usable;
  } Cases[] = {
      {"Speakers", 0, MMSYSERR_NOERROR, true},
      {"USB Audio CODEC", 0, MMSYSERR_NOERROR, false},
      {"SB Live! WDM", 0, MMSYSERR_NOERROR, false},
      {"wdm and usb in lower case", 0, MMSYSERR_NOERROR, true},
      {"Speakers", WAVECAPS_SYNC, MMSYSERR_NOERROR, false},
      {"Speakers", WAVECAPS_VOLUME | WAVECAPS_LRVOLUME, MMSYSERR_NOERROR, true},
      {"Speakers", 0, MMSYSERR_NODRIVER, false},
  };
  for (const TCase& C : Cases) {
    WAVEOUTCAPS Caps{};
    std::snprintf(Caps.szPname, sizeof(Caps.szPname), "%s", C.Name);
    Caps.dwSupport = C.Support;
    EXPECT_EQ(ostrevi::UsableDevice(C.Result, Caps), C.Usable) << C.Name << " " << C.Support;
  }
  // A name of 32 characters without its end is read as far as it goes.
  WAVEOUTCAPS Full{};
  // The name field is 32 bytes, here without a closing zero, so the search must stop at the
  // field's end.
  std::memset(Full.szPname, 'A', sizeof(Full.szPname));
  EXPECT_TRUE(ostrevi::UsableDevice(MMSYSERR_NOERROR, Full));
  // WDM in bytes 29 to 31 must still be found, so the search has to include the last byte.
  std::memcpy(Full.szPname + 29, "WDM", 3);
  EXPECT_FALSE(ostrevi::UsableDevice(MMSYSERR_NOERROR, Full));
}

TEST_F(Ostrevi, ListsTheWaveOutDevicesAndTheirLatency) {
  Load();
  ASSERT_EQ(DeviceCount(), int32_t(waveOutGetNumDevs()));
  ASSERT_GE(DeviceCount(), 1);
  WAVEOUTCAPS Caps{};
  ASSERT_EQ(waveOutGetDevCaps(0, &Caps, sizeof(Caps)), MMSYSERR_NOERROR);
  char Text[32] = {};
  ASSERT_EQ(DeviceName(0, Text), 0);
  EXPECT_STREQ(Text, Caps.szPname);
  EXPECT_EQ(DeviceName(DeviceCount(), Text), E_INVALIDARG);
  EXPECT_EQ(DeviceName(-1, Text), E_INVALIDARG);
  // Latency is blocks times size over 176400 bytes a second, rounded: 4 x 8192 is 32768 bytes or
  // 185.8 ms, giving 186. Counts and sizes of zero or less give the same answer as 4 x 8192.
  struct TCase {
    int32_t Blocks, Size, Ms;
  } Cases[] = {{4, 8192, 186}, {0, 0, 186}, {-3, -1, 186}, {2, 4096, 46}, {20, 1024, 116}, {1, 4, 0}};
  for (const TCase& C : Cases) {
    int32_t Ms = -1;
    ASSERT_EQ(DeviceLatency(0, C.Blocks, C.Size, &Ms), 0);
    EXPECT_EQ(Ms, C.Ms) << C.Blocks << " x " << C.Size;
  }
  int32_t Ms = 0;
  EXPECT_EQ(DeviceLatency(DeviceCount(), 4, 8192, &Ms), E_INVALIDARG);
  EXPECT_EQ(DeviceLatency(0, 4, 8192, nullptr), E_INVALIDARG);
}

TEST_F(Ostrevi, EnginesAreSharedPerDeviceWithTheFirstCallsBlocks) {
  Load();
  // The second call asks for 8 blocks of 16384 bytes but joins the engine that is already open on
  // the device, so its sizes are ignored. It still gets a handle of its own, and each handle must
  // be freed.
  TSoundEngineCopy* A = Engine(2, 4096);
  TSoundEngineCopy* B = Engine(8, 16384);
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_NE(A, B);
  EXPECT_EQ(A->Engine, B->Engine);
  EXPECT_EQ(Inside(A)->BlockCount, 2);
  EXPECT_EQ(Inside(A)->BlockSize, 4096);
  // The primary buffer: the block size, one buffer for every request.
  TSoundBufferHandle* P1 = Buffer(A, Pcm(16, 2, 44100), 0, DSBCAPS_PRIMARYBUFFER);
  TSoundBufferHandle* P2 = Buffer(B, Pcm(16, 2, 44100), 0, DSBCAPS_PRIMARYBUFFER);
  EXPECT_EQ(P1->Buffer, P2->Buffer);
  DSBCAPS Caps{};
  ASSERT_EQ(A->Table.BGetCaps(P1, &Caps), 0);
  EXPECT_EQ(Caps.dwBufferBytes, 4096u);
  EXPECT_EQ(Caps.dwFlags, DWORD(DSBCAPS_PRIMARYBUFFER));
  // Freeing takes the address of the handle and sets it to null; the buffer behind it lives on
  // while P2 refers to it.
  EXPECT_EQ(A->Table.FreeBuffer(&P1), 0);
  EXPECT_EQ(P1, nullptr);
  // The other reference keeps the buffer and the engine.
  EXPECT_EQ(A->Table.Free(A), 0);
  ASSERT_EQ(B->Table.BGetCaps(P2, &Caps), 0);
  EXPECT_EQ(Caps.dwBufferBytes, 4096u);
  EXPECT_EQ(B->Table.FreeBuffer(&P2), 0);
  EXPECT_EQ(B->Table.Free(B), 0);

  // A new engine: block count 50 uses 20, sizes are whole frames.
  TSoundEngineCopy* C = Engine(50, 1001);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(Inside(C)->BlockCount, 20);
  EXPECT_EQ(Inside(C)->BlockSize, 1000);
  EXPECT_EQ(C->Table.Free(C), 0);

  TSoundEngineCopy* None = reinterpret_cast<TSoundEngineCopy*>(1);
  EXPECT_EQ(Create(DeviceCount(), 4, 1024, FALSE, &None), E_INVALIDARG);
  EXPECT_EQ(Create(0, 4, 1024, FALSE, nullptr), E_INVALIDARG);
  EXPECT_EQ(Proc<HRESULT (*)(TSoundEngineCopy*)>("WOSFree")(nullptr), E_INVALIDARG);
}

TEST_F(Ostrevi, ADeviceThatCannotOpenGivesAllocated) {
  // A plain file stands where a folder is needed, so the device's output folder below it cannot be
  // made and opening fails.
  std::ofstream(FFolder / "blocked") << "a file where the device's folder would be";
  soundtest::SetSetting("OutputFolder", FFolder / "blocked/out");
  Load();
  // The pointer starts as a value other than null, so the null checked below must have been
  // written by the failing call.
  TSoundEngineCopy* E = reinterpret_cast<TSoundEngineCopy*>(1);
  EXPECT_EQ(Create(0, 4, 1024, FALSE, &E), Allocated);
  EXPECT_EQ(E, nullptr);
  EXPECT_EQ(DeviceCount(), 1);
}

TEST_F(Ostrevi, LocksSplitAtTheBufferEnd) {
  Load();
  TSoundEngineCopy* E = Engine();
  TSoundBufferHandle* B = Buffer(E, Pcm(16, 2, 44100), 1024);
  // The second pointer and both lengths start with junk, so a null or 0 afterwards was written by
  // BLock and not left over.
  const auto Lock = [&](DWORD Offset, DWORD Bytes, DWORD Flags, uint8_t*& P1, DWORD& L1, uint8_t*& P2, DWORD& L2) {
    void *V1 = nullptr, *V2 = reinterpret_cast<void*>(1);
    L1 = L2 = 12345;
    const HRESULT R = E->Table.BLock(B, Offset, Bytes, &V1, &L1, &V2, &L2, Flags);
    P1 = static_cast<uint8_t*>(V1);
    P2 = static_cast<uint8_t*>(V2);
    return R;
  };
  uint8_t *Data = nullptr, *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  // With this flag the offset and length passed in are ignored.
  ASSERT_EQ(Lock(900, 1000, DSBLOCK_ENTIREBUFFER, Data, L1, P2, L2), 0);
  EXPECT_EQ(L1, 1024u);
  EXPECT_EQ(P2, nullptr);
  EXPECT_EQ(L2, 0u);
  // From 900 there are 1024 - 900 = 124 bytes to the end; the other 876 of the 1000 go on from the
  // buffer's start.
  ASSERT_EQ(Lock(900, 1000, 0, P1, L1, P2, L2), 0);
  EXPECT_EQ(P1, Data + 900);
  EXPECT_EQ(L1, 124u);
  EXPECT_EQ(P2, Data);
  EXPECT_EQ(L2, 876u);
  ASSERT_EQ(Lock(100, 100, 0, P1, L1, P2, L2), 0);
  EXPECT_EQ(P1, Data + 100);
  EXPECT_EQ(L1, 100u);
  EXPECT_EQ(P2, nullptr);
  EXPECT_EQ(L2, 0u);
  // An offset at the end starts again at 0; from the write cursor.
  ASSERT_EQ(Lock(1024, 10, 0, P1, L1, P2, L2), 0);
  EXPECT_EQ(P1, Data);
  ASSERT_EQ(E->Table.BSetPosition(B, 512), 0);
  // The offset argument gives way to the write cursor, which stands at 512 in the stopped buffer:
  // 512 bytes to the end, then 88 from the start.
  ASSERT_EQ(Lock(0, 600, DSBLOCK_FROMWRITECURSOR, P1, L1, P2, L2), 0);
  EXPECT_EQ(P1, Data + 512);
  EXPECT_EQ(L1, 512u);
  EXPECT_EQ(L2, 88u);
  EXPECT_EQ(Lock(0, 1025, 0, P1, L1, P2, L2), E_INVALIDARG);
  // In 32 bits this offset plus 10 wraps round to 6, so a check of the sum alone would let it
  // pass.
  EXPECT_EQ(Lock(DWORD(-4), 10, 0, P1, L1, P2, L2), E_INVALIDARG);
  EXPECT_EQ(E->Table.BUnlock(B, Data, 10, nullptr, 0, 1), 0);
  EXPECT_EQ(E->Table.FreeBuffer(&B), 0);
  EXPECT_EQ(E->Table.Free(E), 0);
}

TEST_F(Ostrevi, BadRequestsGetTheirCodes) {
  Load();
  TSoundEngineCopy* E = Engine();
  // The table lies inside the engine handle, so this reference is good until the handle is freed
  // at the end of the test.
  const TSoundDriverTable& T = E->Table;
  // Nil handles.
  DWORD D = 0;
  LONG L = 0;
  int32_t I = 0;
  void* P = nullptr;
  TSoundBufferHandle* Nil = nullptr;
  DSBCAPS BCaps{};
  WAVEFORMATEX F{};
  // clang-format off
  const HRESULT NilResults[] = {
      T.BGetCaps(nullptr, &BCaps),         T.BGetStatus(nullptr, &D),        T.BGetPosition(nullptr, &D, &D),
      T.BSetPosition(nullptr, 0),          T.BGetFormat(nullptr, &F, 18, &D), T.BSetFormat(nullptr, &F),
      T.BGetVolume(nullptr, &L),           T.BSetVolume(nullptr, 0),         T.BGetPan(nullptr, &L),
      T.BSetPan(nullptr, 0),               T.BGetFrequency(nullptr, &D),     T.BSetFrequency(nullptr, 0),
      T.BGetDirection(nullptr, &I),        T.BSetDirection(nullptr, 1),      T.BLock(nullptr, 0, 4, &P, &D, &P, &D, 0),
      T.BUnlock(nullptr, P, 0, P, 0, 0),   T.BPlay(nullptr, 0, 0, 0),        T.BStop(nullptr),
      T.BReset(nullptr),                   T.BRestore(nullptr),              T.BSetNotification(nullptr, 0, nullptr, &P),
      T.FreeBuffer(nullptr),               T.FreeBuffer(&Nil),               T.BFreeNotification(nullptr),
      T.BFreeNotification(&P),             T.GetCaps(nullptr, nullptr),      T.CreateBuffer(nullptr, nullptr, &Nil),
  };
  // clang-format on
  for (size_t K = 0; K < std::size(NilResults); ++K) EXPECT_EQ(NilResults[K], E_INVALIDARG) << K;

  // Descriptions the bridge refuses.
  HRESULT R = 0;
  // The unsupported flag gets its own code, and the handle stays null as with the other refusals.
  EXPECT_EQ(Buffer(E, Pcm(16, 2, 44100), 1024, 0x100, &R), nullptr);
  EXPECT_EQ(R, E_NOTIMPL);
  WAVEFORMATEX Adpcm = Pcm(16, 2, 44100);
  Adpcm.wFormatTag = 2;
  EXPECT_EQ(Buffer(E, Adpcm, 1024, 0, &R), nullptr);
  EXPECT_EQ(R, BadFormat);
  WAVEFORMATEX Odd[] = {Pcm(16, 0, 44100), Pcm(16, 3, 44100), Pcm(24, 2, 44100),
                        Pcm(12, 2, 44100), Pcm(16, 2, 0),     Pcm(8, 2, 44100)};
  // Eight-bit stereo is a valid format, so the zero block size is the one thing wrong with this
  // entry.
  Odd[5].nBlockAlign = 0;
  for (const WAVEFORMATEX& X : Odd) {
    EXPECT_EQ(Buffer(E, X, 1024, 0, &R), nullptr);
    EXPECT_EQ(R, BadFormat) << X.nChannels << " " << X.wBitsPerSample << " " << X.nSamplesPerSec;
  }
  DSBUFFERDESC NoFormat{sizeof(DSBUFFERDESC), 0, 1024, 0, nullptr};
  TSoundBufferHandle* B = nullptr;
  // A missing format is a bad argument, unlike a format that is present but cannot be played.
  EXPECT_EQ(T.CreateBuffer(E, &NoFormat, &B), E_INVALIDARG);

  // Sizes are limited to 4 .. 0x0FFFFFFF.
  for (const auto& [Asked, Given] : {std::pair<DWORD, DWORD>{0, 4}, {3, 4}, {5, 5}, {0xFFFFFFFF, 0x0FFFFFFF}}) {
    // Eight-bit mono has frames of one byte, so the odd size 5 can be kept without rounding.
    B = Buffer(E, Pcm(8, 1, 44100), Asked);
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(T.BGetCaps(B, &BCaps), 0);
    EXPECT_EQ(BCaps.dwBufferBytes, Given);
    EXPECT_EQ(T.FreeBuffer(&B), 0);
  }

  // The format: exactly its 18 bytes into an 18-byte room (the sanitizer sees any more).
  B = Buffer(E, Pcm(16, 2, 22050), 1024);
  auto Room = std::make_unique<uint8_t[]>(18);
  // The filler is not zero, so the cbSize of 0 read below was written by the bridge.
  std::memset(Room.get(), 0xEE, 18);
  auto* Out = reinterpret_cast<WAVEFORMATEX*>(Room.get());
  D = 0;
  ASSERT_EQ(T.BGetFormat(B, Out, 18, &D), 0);
  EXPECT_EQ(D, 18u);
  EXPECT_EQ(Out->nSamplesPerSec, 22050u);
  EXPECT_EQ(Out->cbSize, 0);
  // A room one byte too small is refused instead of being filled in part.
  EXPECT_EQ(T.BGetFormat(B, Out, 17, &D), E_INVALIDARG);
  // A null format with a size pointer asks for the size needed; with neither there is nothing to
  // answer.
  EXPECT_EQ(T.BGetFormat(B, nullptr, 0, &D), 0);
  EXPECT_EQ(D, 18u);
  EXPECT_EQ(T.BGetFormat(B, nullptr, 0, nullptr), E_INVALIDARG);

  // Values beyond their ranges are limited.
  struct TRange {
    HRESULT (*Set)(TSoundBufferHandle*, LONG);
    HRESULT (*Get)(TSoundBufferHandle*, LONG*);
    LONG Value, Kept;
  } Ranges[] = {{T.BSetVolume, T.BGetVolume, 100, 0},
                {T.BSetVolume, T.BGetVolume, -20000, -10000},
                {T.BSetPan, T.BGetPan, 20000, 10000},
                {T.BSetPan, T.BGetPan, -20000, -10000}};
  for (const TRange& X : Ranges) {
    ASSERT_EQ(X.Set(B, X.Value), 0);
    ASSERT_EQ(X.Get(B, &L), 0);
    EXPECT_EQ(L, X.Kept) << X.Value;
  }
  // A frequency of 0 goes back to the rate of the buffer's format, 22050 here; other values are
  // held between 100 and 100000. The value is unsigned, so 0xFFFFFFFF counts as too high.
  for (const auto& [Asked, Kept] :
       {std::pair<DWORD, DWORD>{0, 22050}, {50, 100}, {800000, 100000}, {0xFFFFFFFF, 100000}, {48000, 48000}}) {
    ASSERT_EQ(T.BSetFrequency(B, Asked), 0);
    ASSERT_EQ(T.BGetFrequency(B, &D), 0);
    EXPECT_EQ(D, Kept) << Asked;
  }
  // A direction is kept as 1 or -1, and 0 counts as backwards.
  for (const auto& [Asked, Kept] : {std::pair<int32_t, int32_t>{0, -1}, {-7, -1}, {5, 1}}) {
    ASSERT_EQ(T.BSetDirection(B, Asked), 0);
    ASSERT_EQ(T.BGetDirection(B, &I), 0);
    EXPECT_EQ(I, Kept);
  }
  // The pointer is set to a value other than null to show that the refused call clears it.
  P = reinterpret_cast<void*>(1);
  EXPECT_EQ(T.BSetNotification(B, 0, nullptr, &P), E_NOTIMPL);
  EXPECT_EQ(P, nullptr);
  EXPECT_EQ(T.FreeBuffer(&B), 0);

  // The 101st buffer; room again once one is freed.
  std::vector<TSoundBufferHandle*> Many;
  // An engine takes 100 buffers. The next request fails with E_OUTOFMEMORY although the buffers
  // are tiny, because the limit is on their number.
  for (int K = 0; K < 100; ++K) Many.push_back(Buffer(E, Pcm(16, 2, 44100), 64));
  EXPECT_EQ(Buffer(E, Pcm(16, 2, 44100), 64, 0, &R), nullptr);
  EXPECT_EQ(R, E_OUTOFMEMORY);
  EXPECT_EQ(T.FreeBuffer(&Many.back()), 0);
  Many.back() = Buffer(E, Pcm(16, 2, 44100), 64);
  EXPECT_NE(Many.back(), nullptr);
  // The loop takes references because FreeBuffer clears the handle it is given.
  for (TSoundBufferHandle*& X : Many) EXPECT_EQ(T.FreeBuffer(&X), 0);
  EXPECT_EQ(T.Free(E), 0);
}

TEST_F(Ostrevi, AOneShotBufferPlaysUntilItsLastBlockHasPlayed) {
  Load();
  TSoundEngineCopy* E = Engine(4, 1024);
  const int32_t Frames = 3000;
  std::string Data(size_t(Frames) * 4, '\0');
  // The samples run from 1000 to 6999 and are never 0, so the last non-zero frame in the output
  // marks the end of the buffer.
  for (int32_t K = 0; K < Frames * 2; ++K) {
    const int16_t V = int16_t(1000 + K % 7000);
    std::memcpy(&Data[size_t(K) * 2], &V, 2);
  }
  TSoundBufferHandle* B = Holding(E, Pcm(16, 2, 44100), Data);
  ASSERT_EQ(E->Table.BPlay(B, 0, 0, 0), 0);
  EXPECT_EQ(Status(E, B), 1u);
  HWAVEOUT Wave = Inside(E)->Wave;
  // Reads the device's own play position in frames, which is the measure for the bridge's status.
  const auto Played = [&] {
    MMTIME T{};
    T.wType = TIME_SAMPLES;
    EXPECT_EQ(waveOutGetPosition(Wave, &T, sizeof(T)), MMSYSERR_NOERROR);
    return int64_t(T.u.sample);
  };
  int64_t LastPlaying = 0, Stopped = -1;
  // Steps of 1 ms give both sides of the change: the last position at which the buffer still
  // counted as playing and the first at which it had stopped. The limit of 1000 steps ends the
  // loop if it never stops.
  for (int Ms = 0; Ms < 1000 && Stopped < 0; ++Ms) {
    FClock->Advance(1);
    const int64_t Now = Played();
    if (Status(E, B) == 0)
      Stopped = Now;
    else
      LastPlaying = Now;
  }
  ASSERT_GE(Stopped, 0);
  // A buffer that has played out is back at its start.
  EXPECT_EQ(Cursors(E, B), std::make_pair(DWORD(0), DWORD(0)));
  EXPECT_EQ(E->Table.FreeBuffer(&B), 0);
  EXPECT_EQ(E->Table.Free(E), 0);
  // The output file is read next, and it is complete only when the library is gone.
  Unload();
  // Where the buffer's last frame went out, and the end of the block that held it.
  const soundtest::TWave W = Output();
  int64_t Last = -1;
  for (int64_t F = 0; F < W.Frames(); ++F)
    if (W.Samples[size_t(2 * F)] != 0) Last = F;
  ASSERT_GE(Last, Frames - 1);
  // A block of 1024 bytes holds 256 frames. Were the last frame number 2999, its block would end
  // at (2999 / 256 + 1) * 256 = 3072.
  const int64_t BlockEnd = (Last / 256 + 1) * 256;
  // The status may not drop before the device has played the block with the last frame, and it
  // must drop within one more block after that.
  EXPECT_GE(Stopped, BlockEnd);
  EXPECT_LT(LastPlaying, BlockEnd + 256);
}

TEST_F(Ostrevi, ADeviceCounterFallingByMoreThan65535IsAWrapAtTheNextMegasample) {
  Load();
  TSoundEngineCopy* E = Engine(4, 1024);
  // One second of sound played in a loop, so cursor positions repeat every 44100 * 4 bytes.
  TSoundBufferHandle* B = Holding(E, Pcm(16, 2, 44100), std::string(44100 * 4, '\x01'));
  ASSERT_EQ(E->Table.BPlay(B, 0, 0, DSBPLAY_LOOPING), 0);
  // Blocks have come back: the play cursor is anchored to the device position.
  FClock->Advance(200);
  ASSERT_NE(Inside(E)->Blocks.size(), 0u);
  ASSERT_NE(B, nullptr);
  // A DevicePosition of -1 would mean that the cursor is not tied to the device yet, and the jumps
  // below would then not show in it.
  ASSERT_NE(static_cast<ostrevi::TBuffer*>(B->Buffer)->S.DevicePosition, -1);
  HWAVEOUT Wave = Inside(E)->Wave;
  // This is 6 samples below 1048576, the megasample at which the wrap is assumed.
  waveOutTestSetPosition(Wave, 1048570);
  const DWORD Before = Cursors(E, B).first;
  waveOutTestSetPosition(Wave, 10);
  const DWORD After = Cursors(E, B).first;
  // 16 samples on: (1048570 | 0xFFFFF) + 1 + 10 - 1048570.
  EXPECT_EQ((After + 44100 * 4 - Before) % (44100 * 4), 16u * 4);
  waveOutTestSetPosition(Wave, 30);
  // The second reading is 20 samples on and the counter has risen, so the wrap must not be added
  // again: 1048576 + 30 - 1048570 = 36.
  EXPECT_EQ((Cursors(E, B).first + 44100 * 4 - Before) % (44100 * 4), 36u * 4);
  EXPECT_EQ(E->Table.FreeBuffer(&B), 0);
  EXPECT_EQ(E->Table.Free(E), 0);
}

// Two tones mixed: a 1 kHz tone at its rate, and a 440 Hz tone played at 22050 Hz, at -6 dB,
// panned half right. The output of the run, and the two sources.
struct TTonesRun {
  soundtest::TWave Output;
  std::vector<TVoice> Voices;
};

class OstreviMix : public TOstreviTest {
 protected:
  // Makes both sources, plays them together to the end and returns the output with the voices from
  // which the reference is mixed. It loads and unloads the bridge itself, so a platform setting
  // made before the call holds for the whole run.
  TTonesRun PlayTones(const std::string& KeepAs = "") {
    TTonesRun Run;
    const soundtest::TWave A = Sox("a.wav", "-r 44100 -b 16 -c 2", "synth 1 sine 1000 vol 0.5");
    const soundtest::TWave B = Sox("b.wav", "-r 44100 -b 16 -c 2", "synth 1 sine 440 vol 0.5");
    Load();
    TSoundEngineCopy* E = Engine(4, 4096);
    TSoundBufferHandle* BA = Holding(E, Pcm(16, 2, 44100), WaveBytes(A));
    TSoundBufferHandle* BB = Holding(E, Pcm(16, 2, 44100), WaveBytes(B));
    // Half the source's rate: the one-second tone takes two seconds to play.
    EXPECT_EQ(E->Table.BSetFrequency(BB, 22050), 0);
    EXPECT_EQ(E->Table.BSetVolume(BB, -600), 0);
    EXPECT_EQ(E->Table.BSetPan(BB, 5000), 0);
    EXPECT_EQ(E->Table.BPlay(BA, 0, 0, 0), 0);
    EXPECT_EQ(E->Table.BPlay(BB, 0, 0, 0), 0);
    // At most 2.5 seconds of virtual time, enough for the slower tone, and the loop ends early
    // once both buffers have stopped.
    for (int K = 0; K < 25 && (Status(E, BA) != 0 || Status(E, BB) != 0); ++K) FClock->Advance(100);
    EXPECT_EQ(Status(E, BB), 0u);
    EXPECT_EQ(E->Table.FreeBuffer(&BA), 0);
    EXPECT_EQ(E->Table.FreeBuffer(&BB), 0);
    EXPECT_EQ(E->Table.Free(E), 0);
    Unload();
    Run.Output = Output(KeepAs);
    int32_t Left = 0, Right = 0;
    // The reference takes volume and pan on a scale of 16384, so the pan of 5000 in 10000 becomes
    // 8192, and -600 hundredths of a decibel become -6.0.
    PanToVolumes(16384, ScaleByDB(16384, -6.0), MulDiv(5000, 16384, 10000), Left, Right);
    Run.Voices = {TVoice{A.Samples}, TVoice{B.Samples, 16384, Left, Right}};
    return Run;
  }
};

TEST_F(OstreviMix, TwoBuffersMixAsTheResamplerAndTheClipRoutineMakeThem) {
  const TTonesRun Run = PlayTones("out.wav");
  ASSERT_EQ(Run.Output.Channels, 2);
  const std::vector<int16_t> Ref = MixReference(Run.Voices, 2 * 44100);
  EXPECT_TRUE(HoldsExactly(Run.Output.Samples, Ref));
  // sox reads the level of the whole file as the reference has it.
  double Sum = 0;
  // The sum runs over the reference but is divided by the sample count of the output file: silence
  // before and after the tones adds nothing to the sum, yet sox counts it in its mean.
  for (int16_t V : Ref) Sum += double(V) * V;
  const double Expected = std::sqrt(Sum / double(Run.Output.Samples.size())) / 32768.0;
  EXPECT_NEAR(SoxRms(FFolder / "out.wav"), Expected, Expected * 0.001);
}

TEST_F(OstreviMix, TheNineXTimerWritesTheSameOutput) {
  const TTonesRun Nt = PlayTones();
  // Set before the second run loads the bridge. The first run's output folder has been emptied by
  // then, so its file cannot be taken for the second.
  SetPlatformWindows98(true);
  const TTonesRun Nine = PlayTones();
  // The tones are made without dither: both runs play the same data.
  ASSERT_EQ(Nt.Voices[1].Samples, Nine.Voices[1].Samples);
  const std::vector<int16_t> Ref = MixReference(Nt.Voices, 2 * 44100);
  EXPECT_TRUE(HoldsExactly(Nt.Output.Samples, Ref));
  EXPECT_TRUE(HoldsExactly(Nine.Output.Samples, Ref));
  // Block for block: the same leading silence too.
  EXPECT_EQ(FirstHeard(Nt.Output.Samples), FirstHeard(Nine.Output.Samples));
}

TEST_F(OstreviMix, EightBitSourcesAreExactAgainstSox) {
  Sox("in8.wav", "-r 44100 -b 8 -c 2", "synth 0.5 sine 500 vol 0.7");
  // Sox itself widens the 8-bit file to 16 bits, and dither is off because it would add noise that
  // the bridge does not make.
  ASSERT_TRUE(Shell("sox -D " + FFolder / "in8.wav" + " -b 16 " + FFolder / "ref.wav"));
  const soundtest::TWave In = soundtest::ReadWave(FFolder / "in8.wav");
  const soundtest::TWave Ref = soundtest::ReadWave(FFolder / "ref.wav");
  ASSERT_EQ(In.Bits, 8);
  ASSERT_EQ(Ref.Samples.size(), 44100u);
  Load();
  TSoundEngineCopy* E = Engine(4, 4096);
  // Half a second of 8-bit stereo is 22050 * 2 = 44100 bytes; the cut keeps anything beyond them
  // out of the buffer.
  TSoundBufferHandle* B = Holding(E, Pcm(8, 2, 44100), WaveBytes(In).substr(0, 44100));
  ASSERT_EQ(E->Table.BPlay(B, 0, 0, 0), 0);
  // Twice the length of the sound, so the last block has been played and the status has dropped.
  FClock->Advance(1000);
  EXPECT_EQ(Status(E, B), 0u);
  EXPECT_EQ(E->Table.FreeBuffer(&B), 0);
  EXPECT_EQ(E->Table.Free(E), 0);
  Unload();
  EXPECT_TRUE(HoldsExactly(Output().Samples, Ref.Samples));
}

}  // namespace
