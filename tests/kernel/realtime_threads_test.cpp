// The mixing paths under the kernel emulation's verifier, on virtual time: thousands of passes in
// timer mode, in interrupt mode and on the kernel-streaming work items, while two client threads
// create, play, seek, change and free buffers and engines (and a card is unplugged and plugged
// again), make no call that may block, allocate or touch the registry or a file. C++ allocations
// count too: this program's operator new asks the platform for the caller's level.
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "KernelTestSupport.h"

void* operator new(size_t Size) {
  NtkVerifyCall("operator new");
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
void* operator new[](size_t Size) { return ::operator new(Size); }
void* operator new(size_t Size, const std::nothrow_t&) noexcept {
  NtkVerifyCall("operator new");
  return std::malloc(Size ? Size : 1);
}
void* operator new[](size_t Size, const std::nothrow_t& Tag) noexcept { return ::operator new(Size, Tag); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t) noexcept { std::free(P); }

using namespace kerneltest;

namespace {

class RealTime : public TKernelTest {
 protected:
  void SetUp() override {
    TKernelTest::SetUp();
    ASSERT_TRUE(NtkVerifierBuilt()) << "the platform was built without the kernel verifier";
    NtkVerifierReset();
  }

  // One client: engines on Device, buffers of both sample sizes made, played, sought, changed,
  // stopped and freed, until Stop.
  void Client(uint32_t Device, int Seed, const std::atomic<bool>& Stop, std::atomic<int>& Rounds) {
    std::vector<uint8_t> Memory(24000 + 4);
    for (size_t K = 0; K < Memory.size(); ++K) Memory[K] = uint8_t(K * 7 + Seed);
    for (int I = 0; !Stop.load() || I < 5; ++I) {
      NTSTATUS S = 0;
      const uint32_t E = CreateEngine(Device, I % 2, &S);
      if (S != 0) continue;
      uint32_t Buffers[2] = {};
      const WAVEFORMATEX Formats[2] = {Pcm(16, 2, 22050 + 1000 * DWORD(I % 7)), Pcm(8, 1, 44100)};
      for (int K = 0; K < 2; ++K) {
        WAVEFORMATEX F = Formats[K];
        DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0, 24000, 0, &F};
        const TKernelCreateBufferIn In{E, &Desc, Memory.data()};
        Call(IOCTL_KERNEL_CREATE_BUFFER, &In, sizeof(In), &Buffers[K], 4);
        Play(Buffers[K], (I + K) % 2 ? DSBPLAY_LOOPING : 0);
        Set(IOCTL_KERNEL_BUFFER_SET_VOLUME, Buffers[K], DWORD(-(I * 37 % 3000)));
        Set(IOCTL_KERNEL_BUFFER_SET_PAN, Buffers[K], DWORD((I * 1013 % 20000) - 10000));
        Set(IOCTL_KERNEL_BUFFER_SET_FREQUENCY, Buffers[K], DWORD(30000 + 1000 * (I % 20)));
        Set(IOCTL_KERNEL_BUFFER_SET_POSITION, Buffers[K], DWORD(I * 64 % 20000));
      }
      for (int R = 0; R < 4; ++R) {
        DWORD P = 0, W = 0;
        TKernelPositionOut Out{&P, &W};
        CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, Buffers[R % 2], &Out, sizeof(Out));
        std::this_thread::yield();
      }
      if (I % 3 == 0) CallHandle(IOCTL_KERNEL_BUFFER_STOP, Buffers[0]);
      void* Client = nullptr;
      for (uint32_t B : Buffers) CallHandle(IOCTL_KERNEL_FREE_BUFFER, B, &Client, sizeof(Client));
      CallHandle(IOCTL_KERNEL_FREE_ENGINE, E);
      ++Rounds;
    }
  }

  // Runs the clients on Device for Ms of virtual time; Churn runs every 100 ms of it.
  void Run(uint32_t Device, int Ms, const std::function<void(int)>& Churn = {}) {
    std::atomic<bool> Stop{false};
    std::atomic<int> Rounds{0};
    // One engine plays all along, so that every millisecond has something to mix.
    NTSTATUS S = 0;
    const uint32_t Steady = CreateEngine(Device, 1, &S);
    ASSERT_EQ(S, 0);
    std::vector<uint8_t> Memory(44100 * 4 + 4, 0x21);
    WAVEFORMATEX F = Pcm(16, 2, 44100);
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0, 44100 * 4, 0, &F};
    const TKernelCreateBufferIn In{Steady, &Desc, Memory.data()};
    uint32_t B = 0;
    ASSERT_EQ(Call(IOCTL_KERNEL_CREATE_BUFFER, &In, sizeof(In), &B, 4), 0);
    ASSERT_EQ(Play(B, DSBPLAY_LOOPING), 0);
    std::atomic<int> Done{0};
    std::thread A([&] {
      Client(Device, 1, Stop, Rounds);
      ++Done;
    });
    std::thread Z([&] {
      Client(Device, 2, Stop, Rounds);
      ++Done;
    });
    for (int T = 0; T < Ms; ++T) {
      FClock->Advance(1);
      if (Churn && T % 100 == 50) Churn(T / 100);
    }
    Stop = true;
    // Freeing waits for fades on the clock: time goes on until the clients are done.
    while (Done.load() < 2) FClock->Advance(1);
    A.join();
    Z.join();
    EXPECT_GE(Rounds.load(), 10);
    void* Client = nullptr;
    EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_BUFFER, B, &Client, sizeof(Client)), 0);
    EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, Steady), 0);
  }

  void ExpectNoViolation() { EXPECT_EQ(NtkVerifierViolations(), 0u) << "first: " << NtkVerifierFirstViolation(); }
};

TEST_F(RealTime, TheTimerPassesWhileClientsChurn) {
  ConfigureCard(0, TCard{});
  WriteDword(HKEY_LOCAL_MACHINE, DeviceKey("simgsif.sys"), "UseISR", 0);
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  Run(0, 3000);
  ExpectNoViolation();
}

TEST_F(RealTime, TheCardsCallbacksWhileClientsChurnAndACardComesAndGoes) {
  ConfigureCard(0, TCard{});
  TCard Other;
  Other.Name = "Other";
  Other.File = "simother.sys";
  ConfigureCard(1, Other);
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  const int64_t Before = NtkGsifBlocksPlayed(0);
  Run(0, 3000, [](int Round) { Round % 2 ? NtkGsifPlug(1) : NtkGsifUnplug(1); });
  EXPECT_GE(NtkGsifBlocksPlayed(0) - Before, 1000) << "blocks of 128 frames over three seconds";
  ExpectNoViolation();
}

TEST_F(RealTime, TheKernelStreamingBlocksWhileClientsChurn) {
  NtkGsifRemoveAll();
  soundtest::SetSetting("Output", "file");
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  ASSERT_EQ(Call(IOCTL_KERNEL_KS_ENABLE, nullptr, 0, nullptr, 0), 0);
  ASSERT_GE(DeviceCount(), 1u);
  Run(0, 3000);
  ExpectNoViolation();
  EXPECT_EQ(Call(IOCTL_KERNEL_KS_DISABLE, nullptr, 0, nullptr, 0), 0);
}

}  // namespace
