// A thread at time-critical priority sets an event every millisecond; a waiter at
// highest priority measures how long after SetEvent its WaitForSingleObject returns.
// Meanwhile the main thread handles 100 000 posted messages, round after round, and
// repaints a window after every 1000 of them. The figures (p50, p99, max in
// microseconds) are taken once with the kernel's split locks and once with every
// kernel lock standing for one process-wide lock (MM_KERNEL_ONE_LOCK=1), each in a
// process of its own, since the choice is made when the platform starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gdi/Gdi.h"
#include "present/Present.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/Windows.h"

namespace {

constexpr int Signals = 2000;
constexpr int MessagesPerRound = 100000;
constexpr int MessagesPerPaint = 1000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HANDLE GEvent;
std::atomic<int64_t> GSignalledAt{0};
std::atomic<bool> GDone{false};
std::vector<int64_t> GLatencies;

// A signal the waiter has not taken yet when the next one comes is one wake-up: the
// latency counts from the later one.
DWORD Signaller(LPVOID) {
  for (int i = 0; i < Signals; ++i) {
    Sleep(1);
    GSignalledAt.store(NowNs());
    SetEvent(GEvent);
  }
  GDone = true;
  SetEvent(GEvent);
  return 0;
}

DWORD Waiter(LPVOID) {
  GLatencies.reserve(Signals);
  for (;;) {
    WaitForSingleObject(GEvent, INFINITE);
    int64_t now = NowNs();
    if (GDone.load()) break;
    GLatencies.push_back(now - GSignalledAt.load());
  }
  return 0;
}

LRESULT PaintProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  static int frame = 0;
  if (Msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Wnd, &ps);
    HBRUSH brush = CreateSolidBrush(RGB(frame * 7 % 256, 80, 160));
    RECT r{0, 0, 400, 300};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    std::string text = "frame " + std::to_string(++frame);
    TextOut(dc, 10, 10, text.c_str(), int32_t(text.size()));
    EndPaint(Wnd, &ps);
    return 0;
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

std::atomic<long> GHandled{0};
LRESULT CountProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_USER) {
    ++GHandled;
    return 0;
  }
  return DefWindowProc(Wnd, Msg, W, L);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// The measurement, in the child process; prints "p50 p99 max messages" in microseconds.
int Measure() {
  std::string error;
  mmpresent::StartPresentation("headless", error);
  mmwindows::ConnectPresentation();
  WNDCLASS paint{};
  paint.lpfnWndProc = PaintProc;
  paint.lpszClassName = "BenchPaint";
  RegisterClass(&paint);
  WNDCLASS count{};
  count.lpfnWndProc = CountProc;
  count.lpszClassName = "BenchCount";
  RegisterClass(&count);
  HWND shown = CreateWindowEx(0, "BenchPaint", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
  HWND target = CreateWindowEx(0, "BenchCount", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  GEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);

  HANDLE waiter = CreateThread(nullptr, 0, Waiter, nullptr, 0, nullptr);
  SetThreadPriority(waiter, THREAD_PRIORITY_HIGHEST);
  HANDLE signaller = CreateThread(nullptr, 0, Signaller, nullptr, 0, nullptr);
  SetThreadPriority(signaller, THREAD_PRIORITY_TIME_CRITICAL);
  long rounds = 0;
  while (!GDone.load()) {
    for (int i = 0; i < MessagesPerRound && !GDone.load(); i += MessagesPerPaint) {
      for (int k = 0; k < MessagesPerPaint; ++k) PostMessage(target, WM_USER, 0, 0);
      InvalidateRect(shown, nullptr, TRUE);
      Pump();
    }
    ++rounds;
  }
  WaitForSingleObject(waiter, INFINITE);
  WaitForSingleObject(signaller, INFINITE);
  std::sort(GLatencies.begin(), GLatencies.end());
  auto at = [](double Q) { return double(GLatencies[size_t(Q * double(GLatencies.size() - 1))]) / 1000.0; };
  std::printf("%.1f %.1f %.1f %ld %zu\n", at(0.5), at(0.99), at(1.0), GHandled.load(), GLatencies.size());
  return 0;
}

struct TFigures {
  double P50 = 0, P99 = 0, Max = 0;
  long Messages = 0;
  size_t Samples = 0;
};
TFigures GFigures[2];

void BM_WakeLatency(benchmark::State& State) {
  bool oneLock = State.range(0) != 0;
  std::string command = std::string("MM_WAKE_BENCH_CHILD=1 MM_KERNEL_ONE_LOCK=") + (oneLock ? "1" : "0") + " /proc/" +
                        std::to_string(getpid()) + "/exe";
  TFigures f;
  for (auto _ : State) {
    FILE* child = popen(command.c_str(), "r");
    if (!child || std::fscanf(child, "%lf %lf %lf %ld %zu", &f.P50, &f.P99, &f.Max, &f.Messages, &f.Samples) != 5) {
      State.SkipWithError("the measuring process failed");
      if (child) pclose(child);
      return;
    }
    pclose(child);
  }
  GFigures[oneLock ? 1 : 0] = f;
  State.SetLabel(oneLock ? "one process-wide lock" : "split locks");
  State.counters["p50_us"] = f.P50;
  State.counters["p99_us"] = f.P99;
  State.counters["max_us"] = f.Max;
  State.counters["messages"] = double(f.Messages);
  State.counters["wake-ups"] = double(f.Samples);
}
BENCHMARK(BM_WakeLatency)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("MM_WAKE_BENCH_CHILD")) return Measure();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const TFigures& split = GFigures[0];
  const TFigures& one = GFigures[1];
  if (split.P50 > 0 && one.P50 > 0)
    std::printf("one lock / split: p50 %.2fx, p99 %.2fx, max %.2fx\n", one.P50 / split.P50, one.P99 / split.P99,
                one.Max / split.Max);
  return 0;
}
