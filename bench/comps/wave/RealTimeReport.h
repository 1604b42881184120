#pragma once
// The wave benchmarks' report: each benchmark's speed as a multiple of real time (its
// "x_realtime" counter; the median when run with --benchmark_repetitions=N), and the
// ratio of ours to the peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchreport {

class TRealTimeCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Speed;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
      auto It = R.counters.find("x_realtime");
      if (It != R.counters.end() && !R.error_occurred) Speed[R.run_name.function_name] = It->second;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

inline void Ratio(const TRealTimeCollector& C, const char* Ours, const char* Peer) {
  auto A = C.Speed.find(Ours), B = C.Speed.find(Peer);
  if (A != C.Speed.end() && B != C.Speed.end())
    std::printf("%s %.0fx real time, %s %.0fx real time: %.2f times as fast\n", Ours, A->second, Peer, B->second,
                A->second / B->second);
}

// Runs the benchmarks the command line selects and prints the ratio of each pair (ours,
// the peer's).
inline int RunAndReport(int argc, char** argv, std::initializer_list<std::pair<const char*, const char*>> Pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRealTimeCollector Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n");
  for (const auto& [Ours, Peer] : Pairs) Ratio(Reporter, Ours, Peer);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchreport
