#pragma once
// What the controls' benchmarks share: a form shown on the headless presentation, and a
// run of cases each measured as ours and as Qt's, ending with a table of operations per
// second and of how fast ours is against Qt.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "present/Present.h"
#include "vcl/Forms.h"

namespace benchqt {

// A borderless form of that size at the screen's corner, made once.
inline TForm* HeadlessForm(int32_t Width, int32_t Height) {
  static TForm* Form = [&] {
    std::string Error;
    if (!mmpresent::StartPresentation("headless", Error)) std::fprintf(stderr, "no presentation: %s\n", Error.c_str());
    mmwindows::ConnectPresentation();
    Application->Initialize(true);
    auto* F = new TForm(nullptr);
    F->SetBorderStyle(bsNone);
    F->SetBounds(0, 0, Width, Height);
    F->Show();
    return F;
  }();
  return Form;
}

struct TCase {
  const char* Name;
  void (*Ours)(benchmark::State&);
  void (*Qt)(benchmark::State&);
  int64_t Arg;
};

class TCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Seconds;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const auto& R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
      Seconds[R.run_name.str()] = R.GetAdjustedRealTime() / 1e6;  // reported in microseconds
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

// Registers and runs the cases; QtName heads Qt's column.
inline int RunAgainstQt(int argc, char** argv, const std::vector<TCase>& Cases, const char* QtName) {
  for (const TCase& C : Cases) {
    benchmark::RegisterBenchmark((std::string(C.Name) + "/ours").c_str(), C.Ours)
        ->Arg(C.Arg)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(C.Name) + "/qt").c_str(), C.Qt)
        ->Arg(C.Arg)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TCollector Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n%-18s %14s %14s %9s\n", "case", "ours /s", (std::string(QtName) + " /s").c_str(), "vs Qt");
  for (const TCase& C : Cases) {
    auto T = [&](const char* Kind) {
      auto It = Reporter.Seconds.find(std::string(C.Name) + "/" + Kind + "/" + std::to_string(C.Arg));
      return It == Reporter.Seconds.end() ? 0.0 : It->second;
    };
    const double O = T("ours"), Q = T("qt");
    if (O <= 0 || Q <= 0) continue;
    std::printf("%-18s %14.0f %14.0f %8.2fx\n", C.Name, 1 / O, 1 / Q, Q / O);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchqt
