#pragma once
// What the benchmarks against peers share. Each case runs five repetitions by default, in
// an order shuffled per round (--benchmark_repetitions and
// --benchmark_enable_random_interleaving given on the command line win), so that a load
// that comes and goes on a shared machine falls on both sides of a pair alike. The figure
// of a case is its processor time per iteration: the running thread's by default, the
// whole process's where a case says MeasureProcessCPUTime(), and, where a case runs
// another program, the counter "cpu_s" (the process's and its children's, see
// TProcessorTime). A pair's ratio is taken per repetition (the peer's time over ours,
// above 1: ours is faster), and its min and median are printed after the run: on the
// standard output beside the console table, on the error output when
// --benchmark_format asks for JSON or CSV, which then stays clean.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace peerratio {

// The processor time of this process and of its children that have ended, in seconds.
inline double ProcessorSeconds() {
  auto Seconds = [](int Who) {
    rusage U{};
    getrusage(Who, &U);
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
  };
  return Seconds(RUSAGE_SELF) + Seconds(RUSAGE_CHILDREN);
}

// For a case that runs another program: the processor time of the process and its
// children over the timed loop, per iteration, as the counter "cpu_s". Both sides of a
// pair with such a case measure so (ours with it too), so that neither leaves out threads.
class TProcessorTime {
 public:
  explicit TProcessorTime(benchmark::State& State) : FState(State), FStart(ProcessorSeconds()) {}
  ~TProcessorTime() {
    if (FState.iterations() > 0)
      FState.counters["cpu_s"] = benchmark::Counter((ProcessorSeconds() - FStart) / double(FState.iterations()));
  }
  TProcessorTime(const TProcessorTime&) = delete;
  TProcessorTime& operator=(const TProcessorTime&) = delete;

 private:
  benchmark::State& FState;
  double FStart;
};

// Seconds as "12.3 ms", "4.56 us" or "1.23 s".
inline std::string Time(double Seconds) {
  char B[32];
  if (Seconds >= 1) {
    std::snprintf(B, sizeof B, "%.3g s", Seconds);
  } else if (Seconds >= 1e-3) {
    std::snprintf(B, sizeof B, "%.3g ms", Seconds * 1e3);
  } else {
    std::snprintf(B, sizeof B, "%.3g us", Seconds * 1e6);
  }
  return B;
}

inline double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  const size_t N = V.size();
  return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

// Passes every run on to the reporter that --benchmark_format chose, keeping each case's
// processor seconds per iteration and its counters, repetition by repetition.
class TReporter : public benchmark::BenchmarkReporter {
 public:
  TReporter() : FDisplay(benchmark::CreateDefaultDisplayReporter()) {}

  bool ReportContext(const Context& C) override {
    FDisplay->SetOutputStream(&GetOutputStream());
    FDisplay->SetErrorStream(&GetErrorStream());
    return FDisplay->ReportContext(C);
  }
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.run_type != Run::RT_Iteration || R.error_occurred || R.iterations == 0) continue;
      // The case's name and arguments, without the run's settings (iterations, time kind).
      const std::string Name = R.run_name.function_name + (R.run_name.args.empty() ? "" : "/" + R.run_name.args);
      const auto Cpu = R.counters.find("cpu_s");
      FSeconds[Name].push_back(Cpu != R.counters.end() ? double(Cpu->second)
                                                       : R.cpu_accumulated_time / double(R.iterations));
      FWall[Name].push_back(R.real_accumulated_time / double(R.iterations));
      for (const auto& [Counter, Value] : R.counters) FCounters[Name][Counter].push_back(double(Value));
    }
    FDisplay->ReportRuns(Runs);
  }
  void Finalize() override { FDisplay->Finalize(); }

  bool Has(const std::string& Name) const { return FSeconds.count(Name) > 0; }
  // The processor seconds per iteration of each repetition; with Wall, the wall seconds.
  const std::vector<double>& Seconds(const std::string& Name, bool Wall = false) const {
    return (Wall ? FWall : FSeconds).at(Name);
  }
  // The median over the repetitions of a counter; 0 when the case has none.
  double Counter(const std::string& Name, const std::string& Counter) const {
    const auto C = FCounters.find(Name);
    if (C == FCounters.end()) return 0;
    const auto V = C->second.find(Counter);
    return V == C->second.end() ? 0 : Median(V->second);
  }
  // The peer's time over ours, per repetition (the i-th of each, which ran in the same
  // round).
  std::vector<double> Ratios(const std::string& Ours, const std::string& Peer, bool Wall = false) const {
    std::vector<double> R;
    if (!Has(Ours) || !Has(Peer)) return R;
    const auto &O = Seconds(Ours, Wall), &P = Seconds(Peer, Wall);
    for (size_t I = 0; I < std::min(O.size(), P.size()); ++I)
      if (O[I] > 0) R.push_back(P[I] / O[I]);
    return R;
  }
  // Where the closing lines go: beside a console table, or out of the way of JSON and CSV.
  std::FILE* Out() const { return dynamic_cast<benchmark::ConsoleReporter*>(FDisplay) ? stdout : stderr; }

  // One line: the pair, each side's median processor time per iteration, the ratio's min and median and
  // the number of repetitions; Note (quality figures, say) follows. Nothing when a filter
  // left either side out. With Wall, the same on wall time.
  void PrintRatio(const std::string& Ours, const std::string& Peer, const std::string& Note = "",
                  bool Wall = false) const {
    const std::vector<double> R = Ratios(Ours, Peer, Wall);
    if (R.empty()) return;
    if (!FHeader) {
      std::fprintf(Out(), "\n%-34s %-34s %11s %11s %7s %7s %4s\n", "ours", "peer", "ours", "peer", "min", "median",
                   "reps");
      FHeader = true;
    }
    std::fprintf(Out(), "%-34s %-34s %11s %11s %7.2f %7.2f %4zu%s%s\n", Ours.c_str(), Peer.c_str(),
                 Time(Median(Seconds(Ours, Wall))).c_str(), Time(Median(Seconds(Peer, Wall))).c_str(),
                 *std::min_element(R.begin(), R.end()), Median(R), R.size(), Note.empty() ? "" : "  ", Note.c_str());
  }

  // For cases named "<what>/<implementation>[/<argument>]": ours ("ours") against every
  // other implementation of the same case and argument.
  void PrintNamedPairs() const {
    auto Split = [](const std::string& Name, std::string& Case, std::string& Impl) {
      const size_t A = Name.find('/'), B = Name.find('/', A == std::string::npos ? A : A + 1);
      if (A == std::string::npos) return false;
      Impl = Name.substr(A + 1, B == std::string::npos ? std::string::npos : B - A - 1);
      Case = Name.substr(0, A) + (B == std::string::npos ? "" : Name.substr(B));
      return true;
    };
    std::string Case, Impl, OtherCase, OtherImpl;
    for (const auto& [Ours, Unused] : FSeconds)
      if (Split(Ours, Case, Impl) && Impl == "ours")
        for (const auto& [Peer, Unused2] : FSeconds)
          if (Split(Peer, OtherCase, OtherImpl) && OtherCase == Case && OtherImpl != "ours") PrintRatio(Ours, Peer);
  }

 private:
  BenchmarkReporter* FDisplay;  // the library's own, kept by it
  std::map<std::string, std::vector<double>> FSeconds, FWall;
  std::map<std::string, std::map<std::string, std::vector<double>>> FCounters;
  mutable bool FHeader = false;
};

// benchmark::Initialize with five interleaved repetitions unless the command line says
// otherwise. Returns false on an unknown flag.
inline bool Initialize(int& argc, char** argv, int Repetitions = 5) {
  static std::string Reps;
  Reps = "--benchmark_repetitions=" + std::to_string(Repetitions);
  static std::vector<char*> Args;
  Args.assign(argv, argv + argc);
  static char Interleave[] = "--benchmark_enable_random_interleaving=true";
  Args.insert(Args.begin() + 1, {Reps.data(), Interleave});
  Args.push_back(nullptr);
  int N = int(Args.size()) - 1;
  benchmark::Initialize(&N, Args.data());
  return !benchmark::ReportUnrecognizedArguments(N, Args.data());
}

}  // namespace peerratio
