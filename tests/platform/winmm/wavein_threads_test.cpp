// Wave input over the virtual inputs, on virtual time: headers filled in queue order,
// the notices through window and function callbacks, stop and reset, the position.
#include <atomic>
#include <mutex>

#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Messages.h"
#include "win/Sync.h"
#include "winmm/MMDevices.h"

using namespace soundtest;

namespace {

// Builds a PCM format with the dependent fields worked out: 22050 Hz, 2 channels and 16 bits give
// 4 bytes a frame and 88200 bytes a second.
WAVEFORMATEX WaveInPcm(int Rate, int Channels, int Bits = 16) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = WORD(Channels);
  F.nSamplesPerSec = DWORD(Rate);
  F.wBitsPerSample = WORD(Bits);
  F.nBlockAlign = WORD(Channels * Bits / 8);
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  return F;
}

// A wave header together with the memory it points to. H.lpData refers to this object's own Data,
// so a copy would still point into the original; the tests keep these objects in place, on the
// stack or behind unique_ptr.
struct THeader {
  explicit THeader(size_t Bytes) : Data(Bytes) {
    H.lpData = Data.data();
    H.dwBufferLength = DWORD(Bytes);
  }
  WAVEHDR H{};
  std::vector<char> Data;
};

// Sets up three virtual inputs and a virtual clock for each test, so that a Sleep stands for an
// exact number of recorded frames.
class WaveIn : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    // The source: 22050 Hz stereo, a ramp that tells every frame apart.
    FWav.Data.clear();
    for (int I = 0; I < 5000 * 2; ++I) {
      // The values wrap past the 16-bit range but do not repeat within the 10000 samples, so a
      // lost, doubled or shifted frame changes the bytes.
      const int16_t V = int16_t(I * 7 - 30000);
      FWav.Data.append(reinterpret_cast<const char*>(&V), 2);
    }
    FFile = FFolder / "src.wav";
    WriteWholeFile(FFile, FWav.Bytes());
    SetSetting("Output", "null");
    // The order fixes the device numbers the tests use: 0 is the file, 1 the tone, 2 the silence.
    SetSetting("Inputs", "file:" + FFile + ";tone:1000;silence");
    FClock = std::make_unique<TVirtualClock>();
  }
  void TearDown() override {
    // The clock goes before the base class cleans up, the reverse of the order in SetUp.
    FClock.reset();
    TSoundTest::TearDown();
  }

  TWatchdog FWatchdog;
  TWavBytes FWav;
  std::string FFile;
  std::unique_ptr<TVirtualClock> FClock;
};

// A function callback that keeps every header queued and collects what it recorded.
struct TRecorder {
  // Guards Bytes, Messages and Order, which the callback fills and the test reads; Requeue is read
  // outside it and is atomic for that reason.
  std::mutex Lock;
  std::string Bytes;
  std::vector<UINT> Messages;
  std::vector<std::pair<WAVEHDR*, DWORD>> Order;
  std::atomic<bool> Requeue{true};

  // Static because the wave call takes a plain function; the recorder comes back through the
  // instance value given to waveInOpen.
  static void Proc(HWAVEIN hwi, UINT Msg, DWORD_PTR Instance, DWORD_PTR P1, DWORD_PTR) {
    auto* Self = reinterpret_cast<TRecorder*>(Instance);
    auto* H = reinterpret_cast<WAVEHDR*>(P1);
    {
      std::lock_guard<std::mutex> G(Self->Lock);
      Self->Messages.push_back(Msg);
      // The open and close notices are logged but carry no header, so H must not be touched for
      // them.
      if (Msg != WIM_DATA) return;
      // The flags have to be settled before the notice goes out, otherwise the callback could not
      // queue the same header again.
      EXPECT_TRUE(H->dwFlags & WHDR_DONE);
      EXPECT_FALSE(H->dwFlags & WHDR_INQUEUE);
      Self->Bytes.append(H->lpData, H->dwBytesRecorded);
      Self->Order.push_back({H, H->dwBytesRecorded});
    }
    // The block above has ended, so the header goes back to the device without Lock being held.
    if (Self->Requeue) {
      EXPECT_EQ(waveInAddBuffer(hwi, H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }
};

TEST_F(WaveIn, RecordsTheFileInputExactlyThroughAFunctionCallback) {
  // The three inputs of the settings, then what the null and file devices play.
  ASSERT_EQ(waveInGetNumDevs(), 5u);
  WAVEINCAPS Caps{};
  ASSERT_EQ(waveInGetDevCaps(0, &Caps, sizeof Caps), MMSYSERR_NOERROR);
  // An exact match, not a mask: the file input offers just the format of its file, 22050 Hz stereo
  // 16-bit.
  EXPECT_EQ(Caps.dwFormats, WAVE_FORMAT_2S16);

  TRecorder R;
  const WAVEFORMATEX F = WaveInPcm(22050, 2);
  HWAVEIN In = nullptr;
  ASSERT_EQ(waveInOpen(&In, 0, &F, reinterpret_cast<DWORD_PTR>(&TRecorder::Proc), reinterpret_cast<DWORD_PTR>(&R),
                       CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // Odd sizes: a header is full when the next whole frame does not fit.
  std::vector<std::unique_ptr<THeader>> Headers;
  for (size_t Bytes : {1001, 998, 4000, 3}) Headers.push_back(std::make_unique<THeader>(Bytes));
  // A header has to be prepared before it can be queued, and one already in the queue cannot be
  // queued a second time, as checked further down.
  EXPECT_EQ(waveInAddBuffer(In, &Headers[0]->H, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(waveInPrepareHeader(In, &Headers[3]->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(In, &Headers[3]->H, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);  // no whole frame
  for (size_t I = 0; I < 3; ++I) {
    ASSERT_EQ(waveInPrepareHeader(In, &Headers[I]->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(In, &Headers[I]->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(waveInAddBuffer(In, &Headers[0]->H, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  // One round of the three headers holds 250 + 249 + 1000 = 1499 frames, so 11025 frames go round
  // more than seven times and depend on the callback queuing each header again.
  Sleep(500);  // 11025 frames: the 5000 of the file, then silence

  MMTIME T{};
  T.wType = TIME_SAMPLES;
  ASSERT_EQ(waveInGetPosition(In, &T, sizeof T), MMSYSERR_NOERROR);
  // The position may lag the clock by up to 256 frames but must not run ahead of it.
  EXPECT_GE(T.u.sample, 11025u - 256);
  EXPECT_LE(T.u.sample, 11025u);
  // Switched off before the stop; otherwise the callback would queue the returned headers again,
  // and they could be neither unprepared nor left behind by the close.
  R.Requeue = false;
  ASSERT_EQ(waveInStop(In), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInReset(In), MMSYSERR_NOERROR);
  for (auto& H : Headers) EXPECT_EQ(H->H.dwFlags & WHDR_INQUEUE, 0u);
  ASSERT_EQ(waveInGetPosition(In, &T, sizeof T), MMSYSERR_NOERROR);
  EXPECT_EQ(T.u.sample, 0u);
  {
    // The callback may still be looking at a header it was handed: not behind its back.
    std::lock_guard<std::mutex> G(R.Lock);
    for (auto& H : Headers) EXPECT_EQ(waveInUnprepareHeader(In, &H->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInClose(In), MMSYSERR_NOERROR);

  std::lock_guard<std::mutex> G(R.Lock);
  ASSERT_GE(R.Bytes.size(), FWav.Data.size());
  EXPECT_EQ(R.Bytes.substr(0, FWav.Data.size()), FWav.Data);
  // After the 20000 bytes of the file there may be nothing but zeros, which is silence in 16-bit
  // PCM.
  EXPECT_EQ(R.Bytes.find_first_not_of('\0', FWav.Data.size()), std::string::npos);
  EXPECT_EQ(R.Bytes.size() % 4, 0u);
  // Filled in queue order: 1001 takes 250 frames, 998 takes 249.
  // The last three came back from the stop and the reset.
  ASSERT_GE(R.Order.size(), 6u);
  for (size_t I = 0; I < R.Order.size(); ++I) {
    EXPECT_EQ(R.Order[I].first, &Headers[I % 3]->H) << I;
    // The last three entries are left out of the size check, since a stop or reset returns headers
    // partly filled or empty.
    if (I + 3 < R.Order.size()) {
      EXPECT_EQ(R.Order[I].second, I % 3 == 0 ? 1000u : I % 3 == 1 ? 996u : 4000u) << I;
    }
  }
  EXPECT_EQ(R.Messages.front(), UINT(WIM_OPEN));
  EXPECT_EQ(R.Messages.back(), UINT(WIM_CLOSE));
}

// Logs the wave input notices that arrive as window messages and passes the rest to DefWindowProc.
// It needs no lock, because the messages are handled when the test pumps them on its own thread.
struct TNoticeLog {
  std::vector<std::pair<UINT, WAVEHDR*>> Got;
  void WndProc(TMessage& M) {
    // MM_WIM_CLOSE lies between these two values, so the range covers all three notices.
    if (M.Msg >= MM_WIM_OPEN && M.Msg <= MM_WIM_DATA)
      Got.push_back({M.Msg, reinterpret_cast<WAVEHDR*>(M.LParam)});
    else
      M.Result = DefWindowProc(nullptr, M.Msg, M.WParam, M.LParam);
  }
};

TEST_F(WaveIn, WindowNoticesStopAndResetHandBackTheHeaders) {
  TNoticeLog Log;
  HWND Window = AllocateHWnd(TWndMethod(&Log, &TNoticeLog::WndProc));
  // Posted notices wait in the queue until this runs, so the test can check the header flags first
  // and the whole order of messages at the end.
  auto Pump = [] {
    MSG M;
    while (PeekMessage(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&M);
  };
  // 8-bit mono has one byte a frame, so byte counts and frame counts are the same number in this
  // test.
  const WAVEFORMATEX F = WaveInPcm(44100, 1, 8);
  HWAVEIN In = nullptr;
  ASSERT_EQ(waveInOpen(&In, 1, &F, reinterpret_cast<DWORD_PTR>(Window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  UINT Id = 9;
  EXPECT_EQ(waveInGetID(In, &Id), MMSYSERR_NOERROR);
  EXPECT_EQ(Id, 1u);
  THeader A(441), B(441), C(441);
  for (THeader* H : {&A, &B, &C}) {
    ASSERT_EQ(waveInPrepareHeader(In, &H->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(In, &H->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  // 44100 frames a second for 15 ms is 661.5, cut to 661: 441 fill A and the other 220 go to B.
  Sleep(15);  // 661 frames: A full, B partly
  ASSERT_EQ(waveInStop(In), MMSYSERR_NOERROR);
  // Stop hands back the partly filled header at once; C stays queued.
  EXPECT_TRUE(A.H.dwFlags & WHDR_DONE);
  EXPECT_TRUE(B.H.dwFlags & WHDR_DONE);
  EXPECT_EQ(A.H.dwBytesRecorded, 441u);
  EXPECT_EQ(B.H.dwBytesRecorded, 220u);
  EXPECT_TRUE(C.H.dwFlags & WHDR_INQUEUE);
  MMTIME T{};
  T.wType = TIME_BYTES;
  ASSERT_EQ(waveInGetPosition(In, &T, sizeof T), MMSYSERR_NOERROR);
  EXPECT_EQ(T.u.cb, 661u);
  T.wType = TIME_SMPTE;  // answered in bytes
  ASSERT_EQ(waveInGetPosition(In, &T, sizeof T), MMSYSERR_NOERROR);
  EXPECT_EQ(T.wType, TIME_BYTES);
  // C is still queued, and a device that holds a header refuses to close.
  EXPECT_EQ(waveInClose(In), WAVERR_STILLPLAYING);
  // Started again, the queued header fills; reset hands it back with what it holds.
  ASSERT_EQ(waveInStart(In), MMSYSERR_NOERROR);
  // 5 ms is 220.5 frames, cut to 220, all of which land in C.
  Sleep(5);
  ASSERT_EQ(waveInReset(In), MMSYSERR_NOERROR);
  EXPECT_TRUE(C.H.dwFlags & WHDR_DONE);
  EXPECT_EQ(C.H.dwBytesRecorded, 220u);
  ASSERT_EQ(waveInGetPosition(In, &T, sizeof T), MMSYSERR_NOERROR);
  EXPECT_EQ(T.u.cb, 0u);
  ASSERT_EQ(waveInClose(In), MMSYSERR_NOERROR);
  Pump();
  // Each header is reported exactly once, in queue order, whether it came back full, from the stop
  // or from the reset.
  const std::vector<std::pair<UINT, WAVEHDR*>> Want = {
      {MM_WIM_OPEN, nullptr}, {MM_WIM_DATA, &A.H}, {MM_WIM_DATA, &B.H}, {MM_WIM_DATA, &C.H}, {MM_WIM_CLOSE, nullptr}};
  EXPECT_EQ(Log.Got, Want);
  DeallocateHWnd(Window);
}

TEST_F(WaveIn, ArgumentsAndQueriesTable) {
  const WAVEFORMATEX S16 = WaveInPcm(44100, 2), M8 = WaveInPcm(8000, 1, 8), Wide = WaveInPcm(44100, 6),
                     Fast = WaveInPcm(192000, 2), FileFormat = WaveInPcm(22050, 2);
  // Differs from S16 in its format tag alone.
  WAVEFORMATEX Float = S16;
  Float.wFormatTag = 3;
  struct Case {
    const char* Name;
    UINT Device;
    const WAVEFORMATEX* Format;
    MMRESULT Want;
  } Cases[] = {
      {"tone 16-bit stereo", 1, &S16, MMSYSERR_NOERROR},
      {"tone 8-bit mono", 1, &M8, MMSYSERR_NOERROR},
      {"six channels", 1, &Wide, WAVERR_BADFORMAT},
      {"192 kHz", 2, &Fast, WAVERR_BADFORMAT},
      {"float", 2, &Float, WAVERR_BADFORMAT},
      {"file in another format", 0, &S16, WAVERR_BADFORMAT},
      {"file in its format", 0, &FileFormat, MMSYSERR_NOERROR},
      {"mapper finds the tone", WAVE_MAPPER, &S16, MMSYSERR_NOERROR},
      {"no such device", waveInGetNumDevs(), &S16, MMSYSERR_BADDEVICEID},
      {"no format", 1, nullptr, MMSYSERR_INVALPARAM},
  };
  // A query asks whether the open would succeed and needs no handle variable; no device stays
  // open, so there is nothing to close.
  for (const Case& C : Cases)
    EXPECT_EQ(waveInOpen(nullptr, C.Device, C.Format, 0, 0, WAVE_FORMAT_QUERY), C.Want) << C.Name;

  HWAVEIN In = nullptr;
  // A function callback needs a function and a window callback a real window; the failed opens
  // must also leave In as it was, which is checked after them.
  EXPECT_EQ(waveInOpen(&In, 1, &S16, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInOpen(&In, 1, &S16, 1, 0, 0x00070000), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveInOpen(&In, 1, &S16, 0x12345, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  EXPECT_EQ(In, nullptr);
  ASSERT_EQ(waveInOpen(&In, 1, &S16, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  WAVEHDR H{};
  char Data[16];
  H.lpData = Data;
  H.dwBufferLength = sizeof Data;
  MMTIME T{};
  // A structure size even one byte short is refused.
  EXPECT_EQ(waveInPrepareHeader(In, &H, sizeof H - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInPrepareHeader(In, nullptr, sizeof H), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInGetPosition(In, &T, 4), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInGetID(In, nullptr), MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveInClose(In), MMSYSERR_NOERROR);
  // A closed handle is gone for every call.
  EXPECT_EQ(waveInStart(In), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInAddBuffer(In, &H, sizeof H), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(In), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInGetPosition(In, &T, sizeof T), MMSYSERR_INVALHANDLE);

  WAVEINCAPS Caps{};
  EXPECT_EQ(waveInGetDevCaps(waveInGetNumDevs(), &Caps, sizeof Caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInGetDevCaps(0, &Caps, sizeof Caps - 1), MMSYSERR_INVALPARAM);
  // With 64-bit pointers this is wider than WAVE_MAPPER, which is an unsigned 32-bit -1; both
  // forms have to reach the mapper.
  ASSERT_EQ(waveInGetDevCaps(UINT_PTR(-1), &Caps, sizeof Caps), MMSYSERR_NOERROR);
  EXPECT_EQ(Caps.dwFormats & WAVE_FORMAT_4S16, WAVE_FORMAT_4S16);

  WAVEOUTCAPS Out{};
  ASSERT_EQ(waveOutGetNumDevs(), 2u);  // the null device, then the file device
  ASSERT_EQ(waveOutGetDevCaps(0, &Out, sizeof Out), MMSYSERR_NOERROR);
  EXPECT_STREQ(Out.szPname, "Null device");
  ASSERT_EQ(waveOutGetDevCaps(1, &Out, sizeof Out), MMSYSERR_NOERROR);
  EXPECT_STREQ(Out.szPname, "File device");
  // Unlike the input side, the output side answers no capability query for the mapper.
  EXPECT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &Out, sizeof Out), MMSYSERR_BADDEVICEID);
  // The counts are unsigned, so one sum of zero shows that there are no such devices of the three
  // kinds.
  EXPECT_EQ(midiInGetNumDevs() + midiOutGetNumDevs() + auxGetNumDevs(), 0u);
  MIDIOUTCAPS Midi{};
  EXPECT_EQ(midiOutGetDevCaps(0, &Midi, sizeof Midi), MMSYSERR_BADDEVICEID);
  AUXCAPS Aux{};
  EXPECT_EQ(auxGetDevCaps(WAVE_MAPPER, &Aux, sizeof Aux), MMSYSERR_BADDEVICEID);
}

TEST(MMErrorTexts, EveryCodeHasATextAndUnknownCodesNone) {
  char Text[MAXERRORLENGTH];
  // These codes are known to both text functions; the ranges below are where the two differ or
  // where both have no text.
  for (MMRESULT Code : {0u, 1u, 2u, 5u, 6u, 11u, 21u, 32u, 33u, 34u, 35u}) {
    ASSERT_EQ(waveInGetErrorText(Code, Text, sizeof Text), MMSYSERR_NOERROR) << Code;
    EXPECT_GT(std::strlen(Text), 10u) << Code;
    ASSERT_TRUE(mciGetErrorString(Code, Text, sizeof Text)) << Code;
  }
  // mciGetErrorString knows these as well, while waveInGetErrorText refuses 1024 in the next loop.
  for (MMRESULT Code : {1024u, 1025u, 1026u}) EXPECT_TRUE(mciGetErrorString(Code, Text, sizeof Text)) << Code;
  for (MMRESULT Code : {22u, 31u, 36u, 1024u, 5000u})
    EXPECT_EQ(waveInGetErrorText(Code, Text, sizeof Text), MMSYSERR_BADERRNUM) << Code;
  for (MMRESULT Code : {22u, 263u, 5000u}) EXPECT_FALSE(mciGetErrorString(Code, Text, sizeof Text)) << Code;
  // A short buffer gets the text cut, ended by a zero.
  ASSERT_EQ(waveInGetErrorText(2, Text, 5), MMSYSERR_NOERROR);
  EXPECT_EQ(std::strlen(Text), 4u);
}

}  // namespace
