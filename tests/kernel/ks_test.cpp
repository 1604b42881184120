// Kernel-streaming devices: enabled by a client, the sound back-end's render filters follow the
// GSIF devices; two engines on the pairs of a four-channel file device are heard exact in their
// own channels (no tone), and disabling closes them.
#include "KernelTestSupport.h"

using namespace kerneltest;

namespace {

class KernelStreaming : public TKernelTest {
 protected:
  void SetUp() override {
    TKernelTest::SetUp();
    UseFileDevice(4);
  }
  // A buffer of Frames stereo frames of a signal of its own, played once from its start.
  uint32_t Playing(uint32_t Engine, int Frames, int Seed, std::vector<int16_t>& Samples) {
    Samples.resize(size_t(Frames) * 2);
    for (int K = 0; K < Frames; ++K) {
      Samples[size_t(2 * K)] = int16_t(2000 + (K * 13 * Seed) % 25000);
      Samples[size_t(2 * K + 1)] = int16_t(-2000 - (K * 7 * Seed) % 25000);
    }
    uint8_t* Memory = nullptr;
    NTSTATUS S = 0;
    const uint32_t B = CreateBuffer(Engine, Pcm(16, 2, 44100), uint32_t(Frames) * 4, &S, &Memory);
    EXPECT_EQ(S, 0);
    std::memcpy(Memory, Samples.data(), Samples.size() * 2);
    EXPECT_EQ(Play(B), 0);
    return B;
  }
};

TEST_F(KernelStreaming, EnabledDevicesFollowTheCardsAndPlayInTheirOwnChannels) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  ASSERT_EQ(DeviceCount(), 1u);
  ASSERT_EQ(Call(IOCTL_KERNEL_KS_ENABLE, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(Call(IOCTL_KERNEL_KS_ENABLE, nullptr, 0, nullptr, 0), 0) << "enabled again";
  ASSERT_EQ(DeviceCount(), 3u);
  EXPECT_EQ(DeviceName(0), "Sim (1+2)");
  EXPECT_EQ(DeviceName(1), "File device (1+2)");
  EXPECT_EQ(DeviceName(2), "File device (3+4)");
  // The information list, built again for the first client: the card, then the device.
  ASSERT_EQ(Call(IOCTL_KERNEL_CLOSE, nullptr, 0, nullptr, 0), 0);
  Open();
  KernelHwDriverInfo Info{};
  const uint32_t One = 1;
  ASSERT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_INFO, &One, 4, &Info, sizeof(Info)), 0);
  EXPECT_EQ(Info.Kind, 1u);
  EXPECT_STREQ(Info.DisplayName, "File device");
  EXPECT_EQ(Info.UseISR, 1u);
  EXPECT_EQ(Info.DMASize, 512u);
  // A kernel-streaming device: latency of DMASize 512 with the Preload of a direct writer.
  EXPECT_EQ(U32(IOCTL_KERNEL_GET_DEVICE_LATENCY, 1), (512u * 3 * 1040 - 256 * 1040) / 176400);

  const uint32_t Low = CreateEngine(1), High = CreateEngine(2);
  ASSERT_NE(Low, 0u);
  ASSERT_NE(High, 0u);
  std::vector<int16_t> A, B;
  const uint32_t BA = Playing(Low, 20000, 1, A);
  const uint32_t BB = Playing(High, 20000, 3, B);
  FClock->Advance(800);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, BA), 0u);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, BB), 0u);

  // Disabled: the devices are gone from the numbering and their pins closed; the engines still
  // answer and are freed.
  ASSERT_EQ(Call(IOCTL_KERNEL_KS_DISABLE, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(DeviceCount(), 1u);
  EXPECT_EQ(Play(BA), NTSTATUS(0x88780032));
  void* Client = nullptr;
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_BUFFER, BA, &Client, sizeof(Client)), 0);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_BUFFER, BB, &Client, sizeof(Client)), 0);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, Low), 0);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, High), 0);
  CloseDevice();
  NtkShutdown();
  const soundtest::TWave W = Output();
  ASSERT_EQ(W.Channels, 4);
  // Past the first block (the buffers' fade-in).
  const std::vector<int16_t> WantA(A.begin() + 512, A.end()), WantB(B.begin() + 512, B.end());
  const auto Low2 = Pair(W, 0), High2 = Pair(W, 2);
  const int64_t AtA = Find(Low2, WantA, 1000), AtB = Find(High2, WantB, 1000);
  ASSERT_GE(AtA, 0) << "channels 1 and 2";
  ASSERT_GE(AtB, 0) << "channels 3 and 4";
  EXPECT_TRUE(std::equal(WantA.begin(), WantA.end(), Low2.begin() + AtA));
  EXPECT_TRUE(std::equal(WantB.begin(), WantB.end(), High2.begin() + AtB));
  // Both started in the same block.
  EXPECT_EQ(AtA, AtB);
}

TEST_F(KernelStreaming, WithoutACardTheFiltersAloneAreDevicesUntilDisabled) {
  ASSERT_NE(OpenDevice(), nullptr);
  NtkGsifRemoveAll();
  Open();
  EXPECT_EQ(Call(IOCTL_KERNEL_KS_DISABLE, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(Call(IOCTL_KERNEL_KS_ENABLE, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(DeviceCount(), 2u);
  EXPECT_EQ(Call(IOCTL_KERNEL_KS_DISABLE, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(DeviceCount(), 0u);
}

}  // namespace
