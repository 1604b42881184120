// The ring buffer: slots and their sizes, reads of part of a slot and of an empty
// queue, the duplex pre-roll, the read-ahead and the write-behind with their threads.
#include <gtest/gtest.h>

#include <cstring>

#include <mutex>

#include "base/Clock.h"
#include "devices/MMRingBf.h"
#include "platform/win/kernel_support.h"
#include "wave/MMPCMSup.h"

namespace {

WAVEFORMATEX RingPcm(int Bits) {
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, Bits, 2, 44100);
  return F;
}

struct TCounter {
  int N = 0;
  void Hit(TObject*) { ++N; }
};

// Bytes that tell their position: byte I is I * 7 + I / 251.
std::string RingRamp(size_t Bytes, size_t From = 0) {
  std::string S(Bytes, '\0');
  for (size_t I = 0; I < Bytes; ++I) S[I] = char((I + From) * 7 + (I + From) / 251);
  return S;
}

class RingBuffer : public ::testing::Test {
 protected:
  TWatchdog FWatchdog;
  TVirtualClock FClock;
};

TEST_F(RingBuffer, SlotsSizesAndPartialReads) {
  TMMRingBuffer R(nullptr);
  R.SetNumBuffers(1);
  EXPECT_EQ(R.NumBuffers(), 20);
  R.SetBufferSize(16);
  EXPECT_EQ(R.GetBufferSize(), 32);
  for (auto [Size, Block] : {std::pair{3000, 21 * 3000}, std::pair{100000, 100000}}) {
    R.SetBufferSize(Size);
    R.OpenQueue();
    EXPECT_EQ(R.FillSize(), Block) << Size;
    EXPECT_EQ(R.FlushSize(), Block) << Size;
    EXPECT_THROW(R.SetBufferSize(4096), EMMBufferError);
    R.CloseQueue();
  }

  R.SetBufferSize(2048);
  WAVEFORMATEX F = RingPcm(16);
  R.SetPWaveFormat(&F);
  TCounter Overflows;
  R.OnOverlow = TNotifyEvent(&Overflows, &TCounter::Hit);
  R.OpenQueue();
  const std::string Data = RingRamp(5000);
  // One slot per write; the part that does not fit is reported.
  R.WriteData(Data.data(), 5000);
  EXPECT_EQ(R.QueuedBuffers(), 1);
  EXPECT_EQ(R.QueuedBytes(), 2048);
  EXPECT_EQ(Overflows.N, 1);
  R.ClearQueue();
  EXPECT_EQ(R.WriteBlock(Data.data(), 5000), 5000);
  EXPECT_EQ(R.QueuedBuffers(), 3);
  EXPECT_EQ(R.QueuedBytes(), 5000);
  // 500 bytes of the first slot leave 1548 in it.
  std::string Got(500, '\0');
  int32_t Count = 500;
  uint32_t Flags = 0;
  DWORD_PTR User = 0;
  R.ReadData(Got.data(), Count, Flags, User);
  EXPECT_EQ(Count, 500);
  EXPECT_EQ(Got, Data.substr(0, 500));
  EXPECT_EQ(R.QueuedBuffers(), 3);
  EXPECT_EQ(R.QueuedBytes(), 4500);
  Got.assign(5000, '\0');
  EXPECT_EQ(R.ReadBlock(Got.data(), 5000), 4500);
  EXPECT_EQ(Got.substr(0, 4500), Data.substr(500));
  EXPECT_TRUE(R.IsEmpty());
  R.CloseQueue();
}

TEST_F(RingBuffer, EmptyReadsGiveSilenceOrTheLastSlot) {
  struct Case {
    const char* Name;
    int Bits;
    bool Loop;
    char Want;
  } Cases[] = {{"16-bit", 16, false, 0}, {"8-bit", 8, false, char(128)}, {"looping", 16, true, 'x'}};
  for (const Case& C : Cases) {
    TMMRingBuffer R(nullptr);
    WAVEFORMATEX F = RingPcm(C.Bits);
    R.SetPWaveFormat(&F);
    R.SetLoopIfEmpty(C.Loop);
    TCounter Empty;
    R.OnEmpty = TNotifyEvent(&Empty, &TCounter::Hit);
    R.OpenQueue();
    const std::string Slot(100, 'x');
    R.WriteData(Slot.data(), 100);
    std::string Got(100, '\0');
    int32_t Count = 100;
    uint32_t Flags;
    DWORD_PTR User;
    R.ReadData(Got.data(), Count, Flags, User);
    Count = 100;
    R.ReadData(Got.data(), Count, Flags, User);
    EXPECT_EQ(Count, 100) << C.Name;
    EXPECT_EQ(Got, std::string(100, C.Want)) << C.Name;
    EXPECT_EQ(Empty.N, 1) << C.Name;
    R.CloseQueue();
  }
}

TEST_F(RingBuffer, DuplexReadsSilenceUntilHalfTheQueueIsFilled) {
  TMMRingBuffer R(nullptr);
  R.SetQueueMode(qmDuplex);
  R.SetNumBuffers(6);
  R.SetBufferSize(64);
  WAVEFORMATEX F = RingPcm(16);
  R.SetPWaveFormat(&F);
  R.OpenQueue();
  std::string Got(64, 'z');
  auto Read = [&] {
    int32_t Count = 64;
    uint32_t Flags;
    DWORD_PTR User;
    R.ReadData(Got.data(), Count, Flags, User);
  };
  for (int I = 0; I < 4; ++I) {
    const std::string Data = RingRamp(64, size_t(I) * 64);
    R.WriteData(Data.data(), 64);
    Read();
    EXPECT_EQ(Got, std::string(64, '\0')) << I;  // the pre-roll
  }
  // More than half queued: from now on the queue is read in order.
  Read();
  EXPECT_EQ(Got, RingRamp(64));
  Read();
  EXPECT_EQ(Got, RingRamp(64, 64));
  R.CloseQueue();
}

// A sink that takes its time and records what reaches it.
class TSlowSink : public TMMDSPInterface {
 public:
  TSlowSink() : TMMDSPInterface(nullptr) {}
  void BufferReady(PWaveHdr H) override {
    Sleep(20);
    std::lock_guard<std::mutex> G(Lock);
    Bytes.append(H->lpData, H->dwBytesRecorded);
  }
  std::mutex Lock;
  std::string Bytes;
};

TEST_F(RingBuffer, AWriteBehindLosesNothingAndWritesTheRestWhenStopped) {
  TMMDSPInterface Source(nullptr);
  WAVEFORMATEX F = RingPcm(16);
  Source.SetPWaveFormat(&F);
  TMMRingBuffer R(nullptr);
  R.SetQueueMode(qmWrite);
  R.SetWaitIfFull(true);
  R.SetNumBuffers(8);
  R.SetBufferSize(1000);
  TSlowSink Sink;
  Source.SetOutput(&R);
  R.SetOutput(&Sink);
  TCounter Overflows;
  R.OnOverlow = TNotifyEvent(&Overflows, &TCounter::Hit);
  R.Opened();
  Sink.Opened();
  R.Started();
  const std::string Data = RingRamp(60000);
  for (int I = 0; I < 60; ++I) {
    TMMWaveHdr H{};
    H.lpData = const_cast<char*>(Data.data()) + I * 1000;
    H.dwBytesRecorded = 1000;
    R.BufferReady(&H);
  }
  // Stopping writes the queued rest out before the queue is emptied.
  R.Stopped();
  EXPECT_EQ(Overflows.N, 0);
  EXPECT_TRUE(R.IsEmpty());
  EXPECT_EQ(Sink.Bytes, Data);
  R.Closed();
}

// A source of N ramp bytes that ends with its last buffer.
class TRampSource : public TMMDSPInterface {
 public:
  explicit TRampSource(size_t Total) : TMMDSPInterface(nullptr), FData(RingRamp(Total)) {}
  void BufferLoad(PWaveHdr H, bool& More) override {
    const size_t N = std::min<size_t>(H->dwBufferLength, FData.size() - FAt);
    std::memcpy(H->lpData, FData.data() + FAt, N);
    FAt += N;
    H->dwBytesRecorded = DWORD(N);
    More = FAt < FData.size();
    ++Pulls;
  }
  std::atomic<int> Pulls{0};

 private:
  std::string FData;
  size_t FAt = 0;
};

TEST_F(RingBuffer, AReadAheadServesPullsFromLargeBlocks) {
  TRampSource Source(50000);
  WAVEFORMATEX F = RingPcm(16);
  Source.SetPWaveFormat(&F);
  TMMRingBuffer R(nullptr);
  R.SetQueueMode(qmRead);
  R.SetNumBuffers(10);
  R.SetBufferSize(2000);
  Source.SetOutput(&R);
  TCounter Fills;
  R.OnFillQueue = TNotifyEvent(&Fills, &TCounter::Hit);
  R.Opened();
  R.Started();
  std::string Got;
  std::vector<char> Buf(2000);
  bool More = true;
  while (More) {
    // A sink takes its buffers at a pace; the queue thread fills meanwhile.
    Sleep(2);
    TMMWaveHdr H{};
    H.lpData = Buf.data();
    H.dwBufferLength = 2000;
    More = false;
    R.BufferLoad(&H, More);
    Got.append(Buf.data(), H.dwBytesRecorded);
    ASSERT_LT(Got.size(), 60000u);
  }
  EXPECT_EQ(Got, RingRamp(50000));
  // The source was pulled in blocks of up to the fill size, not per buffer.
  EXPECT_LT(Source.Pulls, 25);
  EXPECT_GE(Fills.N, 1);
  R.Stopped();
  R.Closed();
}

}  // namespace
