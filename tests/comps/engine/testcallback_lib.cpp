// A sound hook for the tests (libmmtestcallback.so): the seven notifications the engines
// give, each recorded with its buffer and monitor copy and with what a probe the test
// installs reads of them at that moment (it runs on the caller's thread).
#include <cstdint>
#include <cstdio>
#include <mutex>

#define TEST_API extern "C" __attribute__((visibility("default")))

struct TSoundBufferHandle;

struct TCallbackCall {
  char Name[16];
  TSoundBufferHandle* Buffer;
  TSoundBufferHandle* Monitor;
  int64_t Probed;
};

struct TCallbackLog {
  TCallbackCall Calls[4096];
  int32_t Count;
};

using TCallbackProbe = int64_t (*)(const char* Name, TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor);

namespace {

std::mutex Lock;
TCallbackLog Log{};
TCallbackProbe Probe = nullptr;

void Record(const char* Name, TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor = nullptr) {
  const int64_t Probed = Probe ? Probe(Name, Buffer, Monitor) : 0;
  std::lock_guard<std::mutex> G(Lock);
  if (Log.Count >= 4096) return;
  TCallbackCall& C = Log.Calls[Log.Count++];
  std::snprintf(C.Name, sizeof(C.Name), "%s", Name);
  C.Buffer = Buffer;
  C.Monitor = Monitor;
  C.Probed = Probed;
}

}  // namespace

// The calls so far (copied under the lock), and the probe.
TEST_API int32_t TestCallbackCalls(TCallbackCall* Out, int32_t Max) {
  std::lock_guard<std::mutex> G(Lock);
  const int32_t N = Log.Count < Max ? Log.Count : Max;
  for (int32_t I = 0; I < N; ++I) Out[I] = Log.Calls[I];
  return N;
}
TEST_API void TestCallbackSetProbe(TCallbackProbe P) {
  std::lock_guard<std::mutex> G(Lock);
  Probe = P;
  Log.Count = 0;
}

TEST_API void SBInit(TSoundBufferHandle* Buffer) { Record("SBInit", Buffer); }
TEST_API void SBRelease(TSoundBufferHandle* Buffer) { Record("SBRelease", Buffer); }
TEST_API void SBPlay(TSoundBufferHandle* Buffer) { Record("SBPlay", Buffer); }
TEST_API void SBStop(TSoundBufferHandle* Buffer) { Record("SBStop", Buffer); }
TEST_API void SBSetPosition(TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor) {
  Record("SBSetPosition", Buffer, Monitor);
}
TEST_API void SBSetFrequency(TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor) {
  Record("SBSetFrequency", Buffer, Monitor);
}
TEST_API void SBAdjustSpeed(TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor) {
  Record("SBAdjustSpeed", Buffer, Monitor);
}
