// The plug-in host under three threads: a chain thread pushing buffers, the host's
// thread rendering into a module and OnData, and the main thread starting and quitting
// modules and taking OnData's calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "displays/MMPlugIn.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"
#include "win/Thread.h"

namespace {

std::string TestPlugIn(const std::string& Name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/lib" + Name + ".so";
}

class TSource : public TMMDSPComponent {
 public:
  explicit TSource(TComponent* AOwner) : TMMDSPComponent(AOwner) { FOutputAllowed = true; }
};

struct TCounter {
  std::atomic<int32_t> Calls{0};
  int32_t Sum = 0;  // main thread only
  void OnData(TObject*, PWaveFormData W, PSpectrumData S) {
    Sum += (*W)[0][0] + (*S)[0][1];
    Calls.fetch_add(1);
  }
};

TEST(MMPlugInThreads, ChainThreadHostThreadAndMainThread) {
  auto* Host = new TMMVISPlugin(nullptr);
  auto* Source = new TSource(nullptr);
  TCounter Counter;
  Host->SetOnData(TMMVISPlugInDataEvent(&Counter, &TCounter::OnData));
  ASSERT_TRUE(Host->SelectPlugIn(TestPlugIn("visrecorder")));
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  Source->SetPWaveFormat(&F);
  Host->SetInput(Source);
  Host->SetBufferSize(4096);
  Host->SetInterval(0);
  Host->Opened();
  Host->Started();

  std::atomic<bool> Stop{false};
  std::thread Chain([&] {
    std::vector<int16_t> Samples(2048);
    int32_t N = 0;
    while (!Stop.load()) {
      for (size_t i = 0; i < Samples.size(); ++i) Samples[i] = int16_t(10000 * std::sin(0.05 * double(N++)));
      TMMWaveHdr H{};
      H.lpData = reinterpret_cast<char*>(Samples.data());
      H.dwBufferLength = H.dwBytesRecorded = DWORD(Samples.size() * 2);
      Host->BufferReady(&H);
      std::this_thread::yield();
    }
  });
  for (int32_t Round = 0; Round < 6; ++Round) {
    Host->SetEnabled(true);
    Host->SetModuleIndex(Round % 2);
    Host->ActivateModule();
    EXPECT_TRUE(Host->ModuleActive());
    const int32_t Before = Counter.Calls.load();
    while (Counter.Calls.load() < Before + 20) CheckSynchronize(100);
    Host->QuitModule();
    Host->SetEnabled(false);
  }
  Stop.store(true);
  Chain.join();
  Host->Closed();
  Host->Free();
  Source->Free();
  EXPECT_GT(Counter.Calls.load(), 100);
}

// A handler run while the main thread waits for a command (the activation notice is
// handled during the wait) makes a command of its own: both waits end.
TEST(MMPlugInThreads, ACommandMadeByAHandlerDuringAWaitEndsBothWaits) {
  auto* Host = new TMMVISPlugin(nullptr);
  std::atomic<bool> Done{false};
  std::thread Watchdog([&] {
    for (int32_t K = 0; K < 600 && !Done.load(); ++K) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Done.load()) {
      std::fprintf(stderr, "a command's wait did not end\n");
      std::_Exit(1);
    }
  });
  struct THandler {
    TMMVISPlugin* Host;
    int32_t Calls = 0;
    void Activated(TObject*) {
      ++Calls;
      Host->OpenPlugIn();
    }
  } Handler{Host};
  Host->OnPlugInActivate = TNotifyEvent(&Handler, &THandler::Activated);
  ASSERT_TRUE(Host->SelectPlugIn(TestPlugIn("visrecorder")));
  for (int32_t Round = 0; Round < 100; ++Round) {
    Host->SetModuleIndex(5);
    Host->ActivateModule();
    Application->ProcessMessages();
    Host->QuitModule();
  }
  Done.store(true);
  Watchdog.join();
  EXPECT_EQ(Handler.Calls, 100);
  Host->Free();
}

}  // namespace
