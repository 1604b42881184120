// Smoke: a card on the file device plays a buffer.
#include "KernelTestSupport.h"

using namespace kerneltest;

namespace {

class Playback : public TKernelTest {};

TEST_F(Playback, ABufferReachesTheCard) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  EXPECT_EQ(DeviceCount(), 1u);
  EXPECT_EQ(DeviceName(0), "Sim (1+2)");
  NTSTATUS S = 0;
  const uint32_t E = CreateEngine(0, 1, &S);
  ASSERT_EQ(S, 0);
  uint8_t* Memory = nullptr;
  const uint32_t Frames = 44100;
  const uint32_t B = CreateBuffer(E, Pcm(16, 2, 44100), Frames * 4, &S, &Memory);
  ASSERT_EQ(S, 0);
  auto* Samples = reinterpret_cast<int16_t*>(Memory);
  // Values run from -10000 to 9999 and repeat after 20000 samples.
  for (uint32_t K = 0; K < Frames * 2; ++K) Samples[K] = int16_t((K * 37) % 20000 - 10000);
  ASSERT_EQ(Play(B), 0);
  // The buffer lasts one second, so half a second more lets it end by itself.
  FClock->Advance(1500);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, B), 0u);
  void* Client = nullptr;
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_BUFFER, B, &Client, sizeof(Client)), 0);
  // Freeing hands back the address that creation gave the client.
  EXPECT_EQ(Client, Memory);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, E), 0);
  CloseDevice();
  NtkShutdown();
  const auto W = Output();
  ASSERT_EQ(W.Channels, 2);
  // The first 512 samples, 256 frames, are left out because the fade-in alters them.
  std::vector<int16_t> In(Samples + 512, Samples + Frames * 2);
  const int64_t At = Find(W.Samples, In, 1000);
  ASSERT_GE(At, 0);
  // A match near the end of the output could be too short, and std::equal would then read past it.
  ASSERT_GE(W.Samples.size() - size_t(At), In.size());
  EXPECT_TRUE(std::equal(In.begin(), In.end(), W.Samples.begin() + At));
}

}  // namespace
