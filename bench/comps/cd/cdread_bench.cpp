// Ripping a 70-minute audio disc (made once by sox, about 740 MB, kept in the temporary
// folder for later runs) block by block in the synchronised copy mode of the CD reader
// through the simulated drive, without jitter and with 600 samples of it, against
// libcdio-paranoia with full paranoia reading the same cue/bin, in the same run. The drive
// case reads the disc once in plain reads of the synchronised mode's commands (a run of 18
// windows of 26 blocks, 247 blocks), with no overlap and no matching: what the simulated
// drive itself costs. Reported: blocks per second on the processor time of the whole
// process (the simulated drive's threads are counted, as a real drive's work would be),
// five repetitions of one pass each, interleaved; at the end paranoia's processor time
// over each reader's, per repetition (above 1: faster). Run by hand:
//   <build>/bin/cdread_bench [--benchmark_format=json]
#include <benchmark/benchmark.h>
#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "aspi/CDDrives.h"
#include "aspi/SimDrives.h"
#include "cd/MMCDDA.h"
#include "core/MMUtils.h"
#include "win/Registry.h"

namespace {

constexpr int Minutes = 70;

struct TDisc {
  std::string Folder, Cue;
  int32_t Blocks = Minutes * 60 * 75;
  TDisc() {
    const char* tmp = std::getenv("TMPDIR");
    Folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tollimar-cdbench";
    std::filesystem::create_directories(Folder);
    Cue = Folder + "/disc.cue";
    std::string bin = Folder + "/disc.bin";
    if (!std::filesystem::exists(bin) || std::filesystem::file_size(bin) != uint64_t(Blocks) * 2352) {
      std::string cmd = "sox -D -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" + bin + "' synth " +
                        std::to_string(Minutes * 60) + " pinknoise vol 0.5";
      if (std::system(cmd.c_str()) != 0) std::abort();
      FILE* f = std::fopen(Cue.c_str(), "w");
      std::fprintf(f, "FILE \"disc.bin\" BINARY\n");
      // Fourteen tracks of five minutes.
      for (int t = 0; t < 14; ++t) std::fprintf(f, "  TRACK %02d AUDIO\n    INDEX 01 %02d:00:00\n", t + 1, t * 5);
      std::fclose(f);
    }
    // One untimed read of the image, so that no case's first pass pays for the disk (or
    // for the page cache it fills).
    if (FILE* f = std::fopen(bin.c_str(), "rb")) {
      std::vector<char> block(1 << 20);
      while (std::fread(block.data(), 1, block.size(), f) == block.size()) {
      }
      std::fclose(f);
    }
    setenv("MM_REGISTRY_DIR", (Folder + "/registry").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (Folder + "/runtime").c_str(), 1);
    std::filesystem::create_directories(Folder + "/runtime");
  }
};

TDisc& Disc() {
  static TDisc D;
  return D;
}

void SetDrive(int Jitter) {
  HKEY k = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\CDDrives", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  DWORD zero = 0;
  RegSetValueEx(k, "RealDrives", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  RegCloseKey(k);
  RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\CDDrives\\Simulated\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS,
                 nullptr, &k, nullptr);
  RegSetValueEx(k, "Disc", 0, REG_SZ, reinterpret_cast<const BYTE*>(Disc().Cue.c_str()), DWORD(Disc().Cue.size() + 1));
  DWORD jitter = DWORD(Jitter);
  RegSetValueEx(k, "Jitter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&jitter), 4);
  RegCloseKey(k);
  aspi::ReenumerateCDDrives();
  WinNT = WinNT4Up = true;
}

void Record(benchmark::State& State, int64_t Blocks) {
  State.counters["blocks/s"] = benchmark::Counter(double(Blocks), benchmark::Counter::kIsRate);
}

// One pass of full paranoia over the disc, or over its first Limit blocks.
int64_t ParanoiaPass(int64_t Limit) {
  CdIo_t* cdio = cdio_open(Disc().Cue.c_str(), DRIVER_BINCUE);
  cdrom_drive_t* drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
  cdio_cddap_open(drive);
  cdrom_paranoia_t* p = cdio_paranoia_init(drive);
  cdio_paranoia_modeset(p, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
  lsn_t first = cdio_cddap_disc_firstsector(drive), last = cdio_cddap_disc_lastsector(drive);
  cdio_paranoia_seek(p, first, SEEK_SET);
  int64_t blocks = 0;
  for (lsn_t lsn = first; lsn <= last && blocks < Limit; ++lsn) {
    int16_t* data = cdio_paranoia_read(p, nullptr);
    benchmark::DoNotOptimize(data);
    ++blocks;
  }
  cdio_paranoia_free(p);
  cdio_cddap_close(drive);
  return blocks;
}

void BM_Paranoia(benchmark::State& State) {
  int64_t blocks = 0;
  for (auto _ : State) blocks += ParanoiaPass(INT64_MAX);
  Record(State, blocks);
}

TCDDAContext* OpenDrive() {
  int32_t result = 0;
  bool passThrough = false;
  TCDDAContext* c = CDDAInit(result, passThrough);
  CDDASelectDevice(c, 0);
  TCDTrackTable toc;
  CDDAReadTOC(c, toc);
  CDDAOpen(c, true);
  return c;
}

void BM_DriveOnly(benchmark::State& State) {
  SetDrive(0);
  int64_t blocks = 0;
  const int N = 247;
  std::vector<uint8_t> buffer(N * 2352);
  for (auto _ : State) {
    TCDDAContext* c = OpenDrive();
    int32_t count = Disc().Blocks - 2;
    for (int32_t at = 0; at < count; at += N)
      if (CDDAReadBlocks(c, buffer.data(), at, std::min(N, count - at)) != 0) State.SkipWithError("read failed");
    blocks += count;
    CDDADone(c);
  }
  Record(State, blocks);
}

void Sync(benchmark::State& State, int Jitter) {
  SetDrive(Jitter);
  int64_t blocks = 0;
  const int B = 13;
  std::vector<uint8_t> buffer(B * 2352);
  for (auto _ : State) {
    TCDDAContext* c = OpenDrive();
    int32_t count = Disc().Blocks - 2;
    CDDAStartSync(c, B, 0, count);
    for (int32_t done = 0; done < count; done += B)
      if (CDDAReadSync(c, buffer.data()) != 0) State.SkipWithError("synchronisation failed");
    blocks += count;
    CDDAStopSync(c);
    CDDADone(c);
  }
  Record(State, blocks);
}

void BM_SyncWithoutJitter(benchmark::State& State) { Sync(State, 0); }
void BM_SyncWithJitter(benchmark::State& State) { Sync(State, 600); }

BENCHMARK(BM_Paranoia)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_SyncWithoutJitter)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_SyncWithJitter)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_DriveOnly)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  Disc();
  // An untimed pass of the peer over the first track: the first pass in a process took
  // ten times as long as every later one, and no timed repetition should carry that.
  ParanoiaPass(5 * 60 * 75);
  if (!peerratio::Initialize(argc, argv)) return 1;
  peerratio::TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* reader : {"BM_SyncWithoutJitter", "BM_SyncWithJitter", "BM_DriveOnly"})
    reporter.PrintRatio(reader, "BM_Paranoia");
  benchmark::Shutdown();
  return 0;
}
