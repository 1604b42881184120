// Wave output over the file device, on virtual time: headers played in write order and each
// reported done on the device's callback thread once its last frame has played, the samples
// exact in the file, close and reset, the position in its units and its 32-bit wrap, and a
// callback that writes again while another thread resets and closes.
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Threads.h"
#include "winmm/MMDevices.h"

using namespace soundtest;

namespace {

// H.lpData points into Data, so a header must neither move nor die while the device holds it. The
// last test therefore keeps its headers behind unique_ptr, where a growing vector leaves their
// addresses alone.
struct TWaveOutHeader {
  explicit TWaveOutHeader(std::string Bytes) : Data(std::move(Bytes)) {
    H.lpData = Data.data();
    H.dwBufferLength = DWORD(Data.size());
  }
  std::string Data;
  WAVEHDR H{};
};

// The device's notices as a function callback sees them.
struct TListener {
  std::mutex Lock;
  std::vector<UINT> Messages;
  std::vector<WAVEHDR*> Done;
  std::vector<DWORD> PlayedAtDone;
  std::vector<std::thread::id> Threads;
  int PriorityInCallback = 0;

  // Runs with Lock held throughout, including the calls back into the wave API, so those calls
  // must work from inside a callback. Tests take the same lock before reading the lists while the
  // device is open.
  static void Proc(HWAVEOUT Wave, UINT Msg, DWORD_PTR Instance, DWORD_PTR P1, DWORD_PTR) {
    auto* Self = reinterpret_cast<TListener*>(Instance);
    std::lock_guard<std::mutex> G(Self->Lock);
    Self->Messages.push_back(Msg);
    // Opening and closing notices are only logged in Messages; the lists below get one entry per
    // finished header, so their indexes match.
    if (Msg != WOM_DONE) return;
    Self->Done.push_back(reinterpret_cast<WAVEHDR*>(P1));
    Self->Threads.push_back(std::this_thread::get_id());
    MMTIME T{};
    T.wType = TIME_SAMPLES;
    EXPECT_EQ(waveOutGetPosition(Wave, &T, sizeof(T)), MMSYSERR_NOERROR);
    Self->PlayedAtDone.push_back(T.u.sample);
    // A callback raises its own thread, as a real-time client does.
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
    Self->PriorityInCallback = GetThreadPriority(GetCurrentThread());
  }
};

class WaveOut : public TFileDeviceTest {
 protected:
  // The device keeps L's address as its instance value, so L must outlive the open handle. A
  // failed open returns null, which callers check with ASSERT_NE.
  HWAVEOUT Open(const WAVEFORMATEX& F, TListener& L) {
    HWAVEOUT W = nullptr;
    EXPECT_EQ(waveOutOpen(&W, 0, &F, DWORD_PTR(&TListener::Proc), DWORD_PTR(&L), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    return W;
  }
  // The device may answer in another unit than the one asked for and says so in wType, so the
  // union is read by the answered type, not by Type.
  static DWORD Position(HWAVEOUT W, UINT Type, UINT* Answered = nullptr) {
    MMTIME T{};
    T.wType = Type;
    EXPECT_EQ(waveOutGetPosition(W, &T, sizeof(T)), MMSYSERR_NOERROR);
    if (Answered) *Answered = T.wType;
    return T.wType == TIME_SAMPLES ? T.u.sample : T.u.cb;
  }

  TWatchdog FWatchdog;
};

// A 16-bit stereo ramp that tells every frame apart.
std::string Ramp(int Frames, int From) {
  std::string S;
  for (int I = 0; I < Frames * 2; ++I) {
    // Left and right take successive values, 3 apart. Ramp(300, 0) runs from 0 to 1797, while
    // Ramp(1000, -20000) ends at -14003 and Ramp(2000, 5000) at 16997, so the three headers of the
    // order test share no value. Long ramps wrap in the 16-bit cast.
    const int16_t V = int16_t(From + I * 3);
    S.append(reinterpret_cast<const char*>(&V), 2);
  }
  return S;
}

TEST_F(WaveOut, OpenRefusesWhatItCannotPlay) {
  const WAVEFORMATEX Good = Pcm(16, 2, 44100);
  // A query checks the format alone and needs no place for a handle.
  EXPECT_EQ(waveOutOpen(nullptr, 0, &Good, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  // Each entry spoils one field of Good: the bits, the channels, the format tag (set on the next
  // line) and the rate.
  WAVEFORMATEX Bad[] = {Pcm(24, 2, 44100), Pcm(16, 3, 44100), Pcm(16, 2, 44100), Pcm(16, 2, 0)};
  Bad[2].wFormatTag = 2;
  for (const WAVEFORMATEX& F : Bad) EXPECT_EQ(waveOutOpen(nullptr, 0, &F, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  HWAVEOUT W = nullptr;
  // Device numbers start at 0, so the count itself is the first invalid one.
  EXPECT_EQ(waveOutOpen(&W, waveOutGetNumDevs(), &Good, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&W, 0, &Good, 0, 0, CALLBACK_EVENT), MMSYSERR_INVALFLAG);
  // A file device whose folder cannot be made.
  std::ofstream(FFolder / "blocked") << "a file";
  // "blocked" is a regular file, so no folder can be created beneath it and the open has to fail.
  SetSetting("OutputFolder", FFolder / "blocked/out");
  EXPECT_EQ(waveOutOpen(&W, 0, &Good, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
}

TEST_F(WaveOut, HeadersPlayInOrderAndComeBackOnceTheyHavePlayed) {
  TListener L;
  const HWAVEOUT W = Open(Pcm(16, 2, 44100), L);
  ASSERT_NE(W, nullptr);
  {
    std::lock_guard<std::mutex> G(L.Lock);
    EXPECT_EQ(L.Messages, std::vector<UINT>{WOM_OPEN});
  }
  TWaveOutHeader A(Ramp(1000, -20000)), B(Ramp(300, 0)), C(Ramp(2000, 5000));
  for (TWaveOutHeader* X : {&A, &B, &C}) {
    // A refused write must leave the header untouched enough to be prepared and written right
    // after.
    EXPECT_EQ(waveOutWrite(W, &X->H, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(W, &X->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(W, &X->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // The clock has not advanced since the writes, so A is certain to be still queued here, and
  // neither the header nor the device can be let go.
  EXPECT_EQ(waveOutUnprepareHeader(W, &A.H, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(W), WAVERR_STILLPLAYING);
  FClock->Advance(200);
  {
    std::lock_guard<std::mutex> G(L.Lock);
    ASSERT_EQ(L.Done, (std::vector<WAVEHDR*>{&A.H, &B.H, &C.H}));
    // Each after its last frame.
    EXPECT_GE(L.PlayedAtDone[0], 1000u);
    EXPECT_GE(L.PlayedAtDone[1], 1300u);
    EXPECT_GE(L.PlayedAtDone[2], 3300u);
    for (std::thread::id T : L.Threads) EXPECT_NE(T, std::this_thread::get_id());
    EXPECT_EQ(L.PriorityInCallback, THREAD_PRIORITY_TIME_CRITICAL);
  }
  for (TWaveOutHeader* X : {&A, &B, &C}) {
    // The mask leaves out the prepared flag, which stays set until the header is unprepared; done
    // must be set and in-queue clear.
    EXPECT_EQ(X->H.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(W, &X->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveOutClose(W), MMSYSERR_NOERROR);
  EXPECT_EQ(L.Messages.back(), UINT(WOM_CLOSE));
  // The file holds the three headers back to back.
  const TWave Out = LargestWave(FFolder / "out");
  const std::string All = A.Data + B.Data + C.Data;
  const std::vector<int16_t> Want(reinterpret_cast<const int16_t*>(All.data()),
                                  reinterpret_cast<const int16_t*>(All.data() + All.size()));
  // The recording may hold other samples before and after, so the headers are searched for as one
  // unbroken run; a gap or a swap between them would break the match.
  const auto At = std::search(Out.Samples.begin(), Out.Samples.end(), Want.begin(), Want.end());
  EXPECT_NE(At, Out.Samples.end());
}

TEST_F(WaveOut, EightBitMonoIsHeardOnBothSides) {
  TListener L;
  const HWAVEOUT W = Open(Pcm(8, 1, 22050), L);
  ASSERT_NE(W, nullptr);
  std::string Bytes;
  for (int I = 0; I < 500; ++I) Bytes += char(uint8_t(I % 251 + 3));
  TWaveOutHeader A(Bytes);
  ASSERT_EQ(waveOutPrepareHeader(W, &A.H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(W, &A.H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  FClock->Advance(100);
  ASSERT_EQ(waveOutClose(W), MMSYSERR_NOERROR);
  std::vector<int16_t> Want;
  // Unsigned 8-bit sound is centred on 128 and every value is written twice, for left and right: 3
  // becomes -32000, 128 becomes 0 and 253 becomes 32000.
  for (unsigned char U : Bytes) Want.insert(Want.end(), 2, int16_t((int(U) - 128) * 256));
  const TWave Out = LargestWave(FFolder / "out");
  EXPECT_EQ(Out.Rate, 22050);
  EXPECT_NE(std::search(Out.Samples.begin(), Out.Samples.end(), Want.begin(), Want.end()), Out.Samples.end());
}

TEST_F(WaveOut, ResetReturnsEveryHeaderAndThePositionWraps) {
  TListener L;
  const HWAVEOUT W = Open(Pcm(16, 2, 44100), L);
  ASSERT_NE(W, nullptr);
  // One second of sound each, far more than is played before the reset, so the reset has to hand
  // back unfinished headers.
  TWaveOutHeader A(Ramp(44100, 0)), B(Ramp(44100, 100));
  for (TWaveOutHeader* X : {&A, &B}) {
    ASSERT_EQ(waveOutPrepareHeader(W, &X->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(W, &X->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  FClock->Advance(100);
  UINT Type = 0;
  const DWORD Samples = Position(W, TIME_SAMPLES, &Type);
  EXPECT_EQ(Type, TIME_SAMPLES);
  EXPECT_GT(Samples, 0u);
  // A 16-bit stereo frame is 4 bytes. The separate calls agree exactly because the clock stands
  // still between them.
  EXPECT_EQ(Position(W, TIME_BYTES), Samples * 4);
  // Milliseconds are not offered: the device answers in bytes and changes the type to say so.
  EXPECT_EQ(Position(W, TIME_MS, &Type), Samples * 4);
  EXPECT_EQ(Type, TIME_BYTES);
  ASSERT_EQ(waveOutReset(W), MMSYSERR_NOERROR);
  {
    std::lock_guard<std::mutex> G(L.Lock);
    EXPECT_EQ(L.Done, (std::vector<WAVEHDR*>{&A.H, &B.H}));
  }
  EXPECT_EQ(A.H.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(Position(W, TIME_SAMPLES), 0u);
  // 32 bits, wrapping.
  waveOutTestSetPosition(W, 0xFFFFFF00u);
  FClock->Advance(100);
  // The position was set 256 frames short of 2^32, so playing on takes it through zero to a small
  // number; 4410 frames, for example, would give 4154. A position that stuck at the top would fail
  // the bound.
  EXPECT_LT(Position(W, TIME_SAMPLES), 0x10000u);
  ASSERT_EQ(waveOutClose(W), MMSYSERR_NOERROR);
  MMTIME T{};
  EXPECT_EQ(waveOutGetPosition(W, &T, sizeof(T)), MMSYSERR_INVALHANDLE);
}

// Rewrites every header that comes back until told to stop, reading the position as it goes.
struct TRewriter {
  // Once set, returning headers are no longer queued again, so a reset can empty the queue for
  // good.
  std::atomic<bool> Stop{false};
  std::atomic<int> Rewritten{0};
  static void Proc(HWAVEOUT Wave, UINT Msg, DWORD_PTR Instance, DWORD_PTR P1, DWORD_PTR) {
    auto* Self = reinterpret_cast<TRewriter*>(Instance);
    if (Msg != WOM_DONE || Self->Stop.load()) return;
    MMTIME T{};
    T.wType = TIME_SAMPLES;
    waveOutGetPosition(Wave, &T, sizeof(T));
    auto* H = reinterpret_cast<WAVEHDR*>(P1);
    waveOutPrepareHeader(Wave, H, sizeof(WAVEHDR));
    // The write may be refused while the other thread resets or closes, so only accepted ones are
    // counted.
    if (waveOutWrite(Wave, H, sizeof(WAVEHDR)) == MMSYSERR_NOERROR) ++Self->Rewritten;
  }
};

TEST_F(WaveOut, ACallbackWritesWhileAnotherThreadResetsAndCloses) {
  for (int Round = 0; Round < 20; ++Round) {
    TRewriter R;
    HWAVEOUT W = nullptr;
    const WAVEFORMATEX F = Pcm(16, 2, 44100);
    ASSERT_EQ(waveOutOpen(&W, 0, &F, DWORD_PTR(&TRewriter::Proc), DWORD_PTR(&R), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    std::vector<std::unique_ptr<TWaveOutHeader>> Headers;
    for (int K = 0; K < 4; ++K) {
      Headers.push_back(std::make_unique<TWaveOutHeader>(Ramp(256, K * 1000)));
      ASSERT_EQ(waveOutPrepareHeader(W, &Headers.back()->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(W, &Headers.back()->H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    std::atomic<bool> Closed{false};
    std::thread Closer([&] {
      // Closing at different points of the device's work.
      for (int K = 0; K < 500 * (Round % 5); ++K) std::this_thread::yield();
      // A reset while the callback still writes may leave a header queued: reset again.
      MMRESULT C = WAVERR_STILLPLAYING;
      for (int Try = 0; Try < 1000 && C == WAVERR_STILLPLAYING; ++Try) {
        // The first three tries compete with a callback that still rewrites; from the fourth on it
        // has stopped, so the close can succeed.
        if (Try == 3) R.Stop = true;
        EXPECT_EQ(waveOutReset(W), MMSYSERR_NOERROR);
        C = waveOutClose(W);
      }
      EXPECT_EQ(C, MMSYSERR_NOERROR);
      Closed = true;
    });
    while (!Closed.load()) FClock->Advance(3);
    Closer.join();
  }
}

}  // namespace
