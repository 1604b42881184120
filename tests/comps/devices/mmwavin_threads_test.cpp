// Wave input on the virtual inputs and virtual time: the recording limit, stops from a
// buffer handler, the three properties' clamps, the format test, the position's wrap
// (through the function table), in window, thread and window-callback modes.
#include <gtest/gtest.h>

#include <mutex>

#include "core/MMUtils.h"
#include "devices/MMWavIn.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "wave/MMPCMSup.h"
#include "win/Messages.h"

using namespace soundtest;

namespace {

// The chain's end: collects what reaches it.
struct TWaveInSink {
  // The interface's event keeps a pointer to this object, so a sink has to stay where it was built
  // for as long as the source can deliver.
  explicit TWaveInSink(TMMDSPComponent* Source) : Interface(nullptr) {
    Interface.OnBufferReady = TMMBufferEvent(this, &TWaveInSink::Ready);
    Source->SetOutput(&Interface);
  }
  void Ready(TObject*, PWaveHdr H) {
    // In thread mode buffers arrive on another thread while the test may ask for the size, so both
    // sides take the lock.
    std::lock_guard<std::mutex> G(Lock);
    Bytes.append(H->lpData, H->dwBytesRecorded);
    ++Buffers;
  }
  size_t Size() {
    std::lock_guard<std::mutex> G(Lock);
    return Bytes.size();
  }
  std::mutex Lock;
  std::string Bytes;
  int Buffers = 0;
  TMMDSPInterface Interface;
};

struct TWaveInEvents {
  std::atomic<int> Stops{0};
  std::atomic<int> Opens{0};
  std::atomic<int> Closes{0};
  void Stopped(TObject*) { ++Stops; }
  void Opened(TObject*) { ++Opens; }
  void Closed(TObject*) { ++Closes; }
};

class WaveInComponent : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    // The order gives the device numbers: 0 is the 1000 Hz tone, 1 the silence.
    SetSetting("Inputs", "tone:1000;silence");
    FClock = std::make_unique<TVirtualClock>();
  }
  void TearDown() override {
    // The virtual clock goes before the base fixture is torn down, the reverse of SetUp.
    FClock.reset();
    TSoundTest::TearDown();
  }
  // Waits on virtual time, handling messages, until Done or a minute has passed.
  template <typename F>
  bool WaitFor(F Done) {
    // 6000 steps of 10 ms; the final call of Done makes a timeout return false.
    for (int I = 0; I < 6000 && !Done(); ++I) DelayMs(10, true);
    return Done();
  }

  TWatchdog FWatchdog;
  std::unique_ptr<TVirtualClock> FClock;
};

TEST_F(WaveInComponent, PropertiesAndTheirClamps) {
  TMMWaveIn In(nullptr);
  EXPECT_EQ(In.NumDevs(), 4);  // the two inputs of the settings, the null and file devices' mix
  EXPECT_EQ(In.GetProductName(), "Tone 1000 Hz");
  // The number of devices is one past the last id, so it turns into InvalidId, and opening then
  // throws.
  In.SetDeviceID(In.NumDevs());
  EXPECT_EQ(In.GetDeviceID(), InvalidId);
  EXPECT_EQ(In.GetProductName(), "No wave audio recording device found");
  EXPECT_THROW(In.Open(), EMMWaveInError);
  In.SetDeviceID(MapperId);
  EXPECT_EQ(In.GetProductName(), "Wave input mapper");

  In.SetMode(mStereo);
  // Choosing multichannel mode alone keeps the two channels set by stereo; it is the channel count
  // of 3 below that goes beyond them.
  In.SetMode(mMultiChannel);
  EXPECT_EQ(In.Channels(), 2);
  In.SetChannels(3);
  EXPECT_EQ(In.Mode(), mMultiChannel);
  In.SetChannels(20);
  EXPECT_EQ(In.Channels(), 8);
  In.SetSampleRate(200000);
  EXPECT_EQ(In.SampleRate(), 100000);
  In.SetNumBuffers(1);
  // The buffer count is held between 10 and 4096, so 1 and 5000 land on the two ends.
  EXPECT_EQ(In.GetNumBuffers(), 10);
  In.SetNumBuffers(5000);
  EXPECT_EQ(In.GetNumBuffers(), 4096);
  In.SetBufferSize(10);
  EXPECT_EQ(In.GetBufferSize(), 32);

  // The limit follows the time format.
  In.SetChannels(2);
  In.SetBitLength(b16Bit);
  In.SetSampleRate(44100);
  In.SetTimeFormat(tfMillisecond);
  // 1000 ms at 44100 frames of 4 bytes are 176400 bytes. Changing the time format keeps that
  // amount and only converts the value read back: 176400 bytes, or 44100 samples.
  In.SetMaxRecordTime(1000);
  EXPECT_EQ(In.MaxBytes(), 176400);
  In.SetTimeFormat(tfByte);
  EXPECT_EQ(In.MaxRecordTime(), 176400);
  In.SetTimeFormat(tfSample);
  EXPECT_EQ(In.MaxRecordTime(), 44100);

  // A property of an open device cannot change.
  In.SetDeviceID(0);
  In.Open();
  EXPECT_TRUE(In.IsOpen());
  EXPECT_THROW(In.SetSampleRate(22050), EMMWaveInError);
  EXPECT_THROW(In.SetNumBuffers(20), EMMWaveInError);
  In.Close();
  EXPECT_TRUE(In.IsClosed());
}

struct TModeCase {
  const char* Name;
  TMMCBMode Mode;
  bool WindowCallback;  // the device's notices through the hidden window
};

class WaveInModes : public WaveInComponent, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(WaveInModes, RecordsExactlyMaxRecordTimeAndStopsItself) {
  const TModeCase& C = GetParam();
  const bool SavedNT = WinNT4Up, Saved9x = Win9x;
  // With both flags off the component takes the window callback path. They are global, so they are
  // saved first and put back after the inner block, once the component is gone.
  if (C.WindowCallback) WinNT4Up = Win9x = false;
  {
    TMMWaveIn In(nullptr);
    TWaveInSink Sink(&In);
    TWaveInEvents Events;
    In.OnStop = TNotifyEvent(&Events, &TWaveInEvents::Stopped);
    In.OnOpen = TNotifyEvent(&Events, &TWaveInEvents::Opened);
    In.SetCallBackMode(C.Mode);
    In.SetMode(mStereo);
    In.SetBitLength(b16Bit);
    In.SetSampleRate(44100);
    In.SetNumBuffers(8);
    // 4000 does not divide the limit of 176400 bytes: 44 full buffers make 176000, and the last
    // one may carry only 400 bytes.
    In.SetBufferSize(4000);
    In.SetTimeFormat(tfMillisecond);
    In.SetMaxRecordTime(1000);
    std::atomic<int32_t> Highest{0};
    struct TWatch {
      TMMWaveIn* In;
      std::atomic<int32_t>* Highest;
      void Ready(TObject*, PWaveHdr) {
        // The position is read in milliseconds here, following the time format, so it must never
        // exceed the limit of 1000.
        const int32_t P = In->GetPositionValue();
        if (P > *Highest) *Highest = P;
      }
    } Watch{&In, &Highest};
    In.OnBufferReady = TMMBufferEvent(&Watch, &TWatch::Ready);
    In.Start();
    EXPECT_EQ(Events.Opens, 1);
    ASSERT_TRUE(WaitFor([&] { return Events.Stops > 0; })) << C.Name;
    EXPECT_EQ(Sink.Size(), 176400u) << C.Name;
    EXPECT_LE(Highest.load(), 1000) << C.Name;
    EXPECT_FALSE(In.IsStarted());
    // Another 100 ms of virtual time would reveal buffers delivered after the stop or a second
    // stop event.
    DelayMs(100, true);
    EXPECT_EQ(Sink.Size(), 176400u) << C.Name;
    EXPECT_EQ(Events.Stops, 1);
    // The tone: a 1 kHz period of 44.1 frames, the same on both sides.
    const auto* S = reinterpret_cast<const int16_t*>(Sink.Bytes.data());
    // 441 frames are ten whole periods of 44.1, so the samples repeat exactly. The bound keeps F +
    // 441 within the 44100 recorded frames, and the step of 97 checks a spread of phases without
    // comparing each frame.
    for (size_t F = 0; F + 441 < 44100; F += 97) {
      ASSERT_EQ(S[2 * F], S[2 * F + 1]) << F;
      ASSERT_EQ(S[2 * F], S[2 * (F + 441)]) << F;
    }
    In.Close();
  }
  WinNT4Up = SavedNT;
  Win9x = Saved9x;
}

TEST_P(WaveInModes, AStopFromTheBufferHandlerEndsAfterIt) {
  const TModeCase& C = GetParam();
  const bool SavedNT = WinNT4Up, Saved9x = Win9x;
  if (C.WindowCallback) WinNT4Up = Win9x = false;
  {
    TMMWaveIn In(nullptr);
    TWaveInSink Sink(&In);
    TWaveInEvents Events;
    In.OnStop = TNotifyEvent(&Events, &TWaveInEvents::Stopped);
    In.SetCallBackMode(C.Mode);
    struct TStopper {
      TMMWaveIn* In;
      TWaveInEvents* Events;
      std::atomic<int> Calls{0};
      std::atomic<bool> StoppedInside{false};
      void Ready(TObject*, PWaveHdr) {
        // Calls after the third are still counted, so the check for exactly 3 fails if a buffer
        // follows the stop.
        if (++Calls != 3) return;
        In->Stop();
        // Read directly after Stop returns, still inside the handler: the stop event must not have
        // come yet.
        StoppedInside = Events->Stops > 0;
      }
    } Stopper{&In, &Events};
    In.OnBufferReady = TMMBufferEvent(&Stopper, &TStopper::Ready);
    In.Start();
    ASSERT_TRUE(WaitFor([&] { return Events.Stops > 0; })) << C.Name;
    EXPECT_FALSE(Stopper.StoppedInside);
    EXPECT_EQ(Stopper.Calls, 3);
    EXPECT_EQ(Sink.Buffers, 3);
    EXPECT_EQ(Events.Stops, 1);
    // Stopping ends the recording but leaves the device open; Close is a separate step.
    EXPECT_TRUE(In.IsOpen());
    In.Close();
  }
  WinNT4Up = SavedNT;
  Win9x = Saved9x;
}

// The tests are named by index because the case names contain spaces, which the test framework
// does not allow in a test name.
INSTANTIATE_TEST_SUITE_P(Modes, WaveInModes,
                         ::testing::Values(TModeCase{"window", cmWindow, false}, TModeCase{"thread", cmThread, false},
                                           TModeCase{"window callback", cmWindow, true}),
                         [](const auto& Info) { return std::to_string(Info.index); });

// The system's functions, with a position that the test sets and capability bits of its
// own: the seam for what a real device cannot show in a test.
struct TFakeApi {
  // The function table takes plain function pointers, which carry no object, so the test passes
  // its values through statics. They outlive a test, so each test sets what it depends on.
  static inline std::atomic<DWORD> Position{0};
  static inline DWORD Formats = 0;
  static MMRESULT GetPosition(HWAVEIN, LPMMTIME T, UINT) {
    // Answers in samples whatever unit was asked for, so the tests that use it count in samples.
    T->wType = TIME_SAMPLES;
    T->u.sample = Position;
    return MMSYSERR_NOERROR;
  }
  static MMRESULT GetDevCaps(UINT_PTR Id, LPWAVEINCAPS Caps, UINT Size) {
    // The real query runs first and only the format bits are replaced, so the other capabilities
    // stay those of the configured input.
    const MMRESULT R = waveInGetDevCaps(Id, Caps, Size);
    Caps->dwFormats = Formats;
    return R;
  }
};

class TSeamWaveIn : public TMMCustomWaveIn {
 public:
  // Initialize is called here and not left to the base constructor: a virtual call made while the
  // base is being built would not reach the BindApi below.
  explicit TSeamWaveIn(TComponent* Owner) : TMMCustomWaveIn(Owner) { Initialize(); }

 protected:
  void BindApi() override {
    // The real functions are bound first and two are then replaced; the other way round the fakes
    // would be overwritten.
    BindWaveInApi(FApi);
    FApi.GetPosition = &TFakeApi::GetPosition;
    FApi.GetDevCaps = &TFakeApi::GetDevCaps;
  }
};

TEST_F(WaveInComponent, APositionThatFallsBackFarCountsAsAWrap) {
  TSeamWaveIn In(nullptr);
  TWaveInSink Sink(&In);
  In.SetTimeFormat(tfSample);
  In.SetCallBackMode(cmThread);
  struct TStep {
    std::atomic<int> N{0};
    // Before each buffer's position is read: near the top, then past the wrap.
    void Ready(TObject*, PWaveHdr) {
      // N is raised before use, so the first buffer sees 1. The positions run 0, 0xFFFFF000,
      // 0x100, 0x200: one large fall and otherwise only rises.
      const int I = ++N;
      TFakeApi::Position = I == 1 ? 0xFFFFF000u : I == 2 ? 0x100u : 0x200u;
    }
  } Step;
  In.OnBufferReady = TMMBufferEvent(&Step, &TStep::Ready);
  TFakeApi::Position = 0;
  // All 20 low format bits are set so that Start is not refused for the format; with no bits set,
  // opening at 44100 Hz fails, as the format test shows.
  TFakeApi::Formats = 0xFFFFF;
  In.Start();
  ASSERT_TRUE(WaitFor([&] { return Step.N >= 3; }));
  // Above the last 0x200, so no second wrap is counted. The result is 0xFFFFFFFF + 0x300 =
  // 0x1000002FF.
  TFakeApi::Position = 0x300;
  // One wrap of a base with the low 20 bits set.
  EXPECT_EQ(In.GetPosition64(), int64_t(0xFFFFFFFF) + 0x300);
  In.Close();
}

TEST_F(WaveInComponent, CanRecordFormatAsksTheFormatsBitOrOnlyTheQuery) {
  TSeamWaveIn In(nullptr);
  auto Pcm = [](int Rate, int Channels, int Bits) {
    WAVEFORMATEX F{};
    PcmMakeFormat(&F, Bits, Channels, Rate);
    return F;
  };
  const WAVEFORMATEX S16 = Pcm(44100, 2, 16), M8 = Pcm(8000, 1, 8), High = Pcm(96000, 2, 16), Mid = Pcm(22050, 1, 16);
  // 0x800 is a single bit and 0x7FF is every bit below it, so the first two cases show that 44100
  // Hz stereo 16-bit depends on that one bit alone. 96 kHz has no bit and passes even with 0.
  struct Case {
    const char* Name;
    DWORD Bits;
    const WAVEFORMATEX* Format;
    bool Want;
  } Cases[] = {
      {"fourth bit of the third group", 0x800, &S16, true}, {"third group without it", 0x7FF, &S16, false},
      {"first bit of the first group", 0x001, &M8, true},   {"third bit of the second group", 0x040, &Mid, true},
      {"96 kHz: the query alone", 0, &High, true},
  };
  for (const Case& C : Cases) {
    TFakeApi::Formats = C.Bits;
    EXPECT_EQ(In.CanRecordFormat(0, C.Format), C.Want) << C.Name;
  }
  EXPECT_FALSE(In.CanRecordFormat(2, &S16));
  EXPECT_FALSE(In.CanRecordFormat(0, nullptr));
  // A format the device refuses cannot be opened.
  TFakeApi::Formats = 0;
  In.SetMode(mStereo);
  In.SetBitLength(b16Bit);
  In.SetSampleRate(44100);
  try {
    In.Open();
    FAIL() << "opened";
  } catch (EMMWaveInError& E) {
    EXPECT_EQ(E.Message(), "WaveInOpen:\n\rThe actual device can''t record this format");
  }
  // An open that throws must leave the component closed, so that it can be set up again.
  EXPECT_TRUE(In.IsClosed());
}

TEST_F(WaveInComponent, TheDeviceListNamesTheConfiguredInputs) {
  // Built explicitly after SetUp has written the settings, so the list reflects the inputs
  // configured for this test.
  BuildWaveInDeviceList();
  TStrings* List = WaveInDevices();
  ASSERT_EQ(List->Count(), 4);
  const char* const Names[] = {"Tone 1000 Hz", "Silence", "Mix Null device", "Mix File device"};
  for (int32_t I = 0; I < 4; ++I) {
    EXPECT_EQ(List->Strings(I), Names[I]);
    // The object slot carries the device id itself, cast to a pointer; it must not be dereferenced
    // or freed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(List->Objects(I)), uintptr_t(I));
  }
}

}  // namespace
