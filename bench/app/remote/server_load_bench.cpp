// The command server under load on loopback: clients on threads send telnet lines on one
// connection each, or HTTP commands on a connection per request, while the benchmark's
// thread serves the server through its message loop, as the program's main thread does.
// Reports requests per second and the p50 and p99 latency of a request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MainDouble.h"
#include "ServerTestSupport.h"
#include "remote/Server.h"
#include "titles/Settings.h"

namespace {

using servertest::ServeWhile;
using servertest::TClient;
using Clock = std::chrono::steady_clock;

// With one client an iteration yields 20 latencies, so p99 falls on the second slowest; with 200
// clients it yields 4000.
constexpr int RequestsPerClient = 20;

// Port "0" lets the system pick free ports, which BM_Server reads back with BoundPort. The
// position 1234 is the answer its clients check for. Main stands before Form because the form is
// given a pointer to it and must be destroyed first.
struct TServer {
  TServer() {
    AppSettings.TelenetPort = "0";
    AppSettings.HttpPort = "0";
    Main.State[0].Loaded = true;
    Main.State[0].PositionTime = 1234;
    Form = std::make_unique<TServerForm>(nullptr, &Main);
    // The timer is switched off because the servers are started by hand on the next line.
    Form->StartTimer->SetEnabled(false);
    Form->StartServers();
  }
  remotetest::TMainDouble Main;
  std::unique_ptr<TServerForm> Form;
};

// Made on the first call and never deleted, so the telnet and HTTP runs share one server and its
// ports.
TServer& Server() {
  static TServer* S = new TServer;
  return *S;
}

// Sorts the latencies in place, then takes the value at the rounded-down rank: of 1000, p99 is
// index size_t(0.99 * 999) = 989. An empty list gives 0.
void Report(benchmark::State& State, std::vector<double>& Latencies, double Seconds) {
  std::sort(Latencies.begin(), Latencies.end());
  auto at = [&](double Q) { return Latencies.empty() ? 0.0 : Latencies[size_t(Q * double(Latencies.size() - 1))]; };
  State.counters["req/s"] = double(Latencies.size()) / Seconds;
  State.counters["p50_us"] = at(0.50);
  State.counters["p99_us"] = at(0.99);
}

template <bool Http>
void BM_Server(benchmark::State& State) {
  TServer& server = Server();
  const int clients = int(State.range(0));
  const int telnet = server.Form->TelnetServer->BoundPort(), http = server.Form->HttpServer->BoundPort();
  std::vector<double> latencies;
  double seconds = 0;
  int failed = 0;
  for (auto _ : State) {
    // Guards latencies and failed. A client gathers its own figures and merges them once at its
    // end, so waiting for the lock falls into no latency.
    std::mutex lock;
    auto start = Clock::now();
    ServeWhile([&] {
      std::vector<std::thread> threads;
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
          std::vector<double> mine;
          int bad = 0;
          std::unique_ptr<TClient> session;
          if (!Http) {
            // The session opens and its first prompt is read before any clock starts; an HTTP
            // latency includes its connection.
            session = std::make_unique<TClient>(telnet);
            session->ReadUntil("=>");
          }
          for (int r = 0; r < RequestsPerClient; ++r) {
            auto t0 = Clock::now();
            std::string a;
            if (Http) {
              a = TClient::Get(http, "/GETCURTIME1");
              // The length is tested first: on a shorter answer size() - 4 would wrap round and
              // substr would throw.
              bad += a.size() < 4 || a.substr(a.size() - 4) != "1234";
            } else {
              session->Send("GETCURTIME1\r\n");
              a = session->ReadUntil("=>");
              // Reading up to the next prompt leaves nothing over to be taken for the following
              // answer.
              bad += a != "GETCURTIME1\r\n1234\r\n+OK\r\n=>";
            }
            mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          }
          if (session) {
            session->Send("quit\r\n");
            session->ReadAll();
          }
          std::lock_guard<std::mutex> g(lock);
          latencies.insert(latencies.end(), mine.begin(), mine.end());
          failed += bad;
        });
      // Joined inside the callable, so that all clients have merged their figures when it ends.
      for (auto& t : threads) t.join();
    });
    // Wall time of the whole round, with thread starts, telnet greetings and goodbyes, so req/s is
    // not simply the inverse of the latencies.
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (failed) State.SkipWithError("wrong answers");
  Report(State, latencies, seconds);
}

// clang-format off
BENCHMARK_TEMPLATE(BM_Server, false)->Name("telnet")->Arg(1)->Arg(50)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Server, true)->Name("http")->Arg(1)->Arg(50)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);
// clang-format on

}  // namespace

int main(int argc, char** argv) {
  // A registry of its own, in a temporary folder.
  std::string folder = (std::filesystem::temp_directory_path() / "mm-server-bench").string();
  std::filesystem::create_directories(folder);
  // Has to precede the runs, since the first of them builds the server.
  setenv("MM_REGISTRY_DIR", folder.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
