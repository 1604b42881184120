// Building a data disc image with Joliet names: the recording library's image file
// operation (the tree made from the folder, then the image written) against libisofs
// making the same image through its API and against the program `genisoimage -J -o`, on
// the same tree and file system, in one run: every image carries Joliet names and no Rock
// Ridge entries (xorriso adds Rock Ridge of itself). The tree
// (about 650 MB: 3000 files of 1 KB to 20 MB over five levels, long names) is made once
// in $TMPDIR and kept for later runs; the page cache is warmed by one untimed pass of
// each. The images are written to a tmpfs (/dev/shm, else $TMPDIR), so that a shared
// disk's writes do not spread the times, and each case is timed on the processor time of
// the whole process and its children (genisoimage's own), five repetitions interleaved.
// Prints MB/s and, per peer, its processor time over ours per repetition (min and median;
// above 1: ours is faster). Run by hand:
//   <build>/bin/cdr_isoimage_bench
#include <benchmark/benchmark.h>
// The burn source's definition comes with libisofs when libburn is not used.
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Brannock.h"
#include "PeerRatio.h"
#include "frame/MsgVec.h"
#include "layout/DirTree.h"
#include "layout/IsoImage.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t TreeBytes = 650ull << 20;
constexpr int Files = 3000;

fs::path Root() { return fs::temp_directory_path() / "cdr_isoimage_bench_tree"; }
fs::path Output(const char* Name) {
  static const fs::path Folder = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return Folder / ("cdr_isoimage_bench_" + std::to_string(::getpid()) + Name);
}

// File sizes spread over 1 KB to 20 MB, most of them small, scaled to the tree's size.
std::vector<uint64_t> Sizes() {
  std::mt19937_64 rng(650);
  std::vector<double> raw(Files);
  double total = 0;
  for (double& s : raw) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    s = 1024.0 * std::pow(20480.0, std::pow(u, 2.5));
    total += s;
  }
  std::vector<uint64_t> sizes;
  for (double s : raw) sizes.push_back(uint64_t(std::clamp(s * double(TreeBytes) / total, 1024.0, 20971520.0)));
  return sizes;
}

bool MakeTree() {
  const fs::path done = Root() / ".complete";
  if (fs::exists(done)) return true;
  fs::remove_all(Root());
  std::mt19937_64 rng(1);
  std::vector<char> data(1 << 20);
  const std::vector<uint64_t> sizes = Sizes();
  for (int i = 0; i < Files; ++i) {
    // Five levels: the folder of a file follows its number.
    fs::path dir = Root();
    int n = i;
    for (int level = 0; level < 4 && n % 3 != 0; ++level, n /= 3)
      dir /= "Folder with a long name " + std::to_string(level) + "-" + std::to_string(n % 5);
    fs::create_directories(dir);
    std::ofstream f(dir / ("A file with a long name number " + std::to_string(i) + ".data"), std::ios::binary);
    for (uint64_t left = sizes[size_t(i)]; left > 0;) {
      for (size_t k = 0; k < data.size(); k += 8) {
        const uint64_t v = rng();
        std::memcpy(&data[k], &v, 8);
      }
      const size_t n = size_t(std::min<uint64_t>(left, data.size()));
      f.write(data.data(), std::streamsize(n));
      left -= n;
    }
    if (!f) return false;
  }
  std::ofstream(done) << "";
  return true;
}

uint64_t TreeSize() {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(Root()))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

ISOParametersEx Parameters() {
  ISOParametersEx p;
  std::memset(&p, 0, sizeof p);
  p.Joliet = 1;
  std::strcpy(p.Texts.VolumeId, "BENCH");
  return p;
}

bool Ours() {
  const std::string out = Output("ours.iso").string();
  const int32_t r = GuardCall([&] {
    TTreePath path;
    path.Path = Root().string() + "/";
    auto tree = CreateDirTree({path});
    return WriteImageFile(*tree, Parameters(), 0, out, false, true);
  });
  fs::remove(out);
  return r == 1;
}

bool Genisoimage() {
  const std::string out = Output("genisoimage.iso").string();
  const bool ok =
      std::system(
          ("genisoimage -quiet -J -V BENCH -o '" + out + "' '" + Root().string() + "' >/dev/null 2>&1").c_str()) == 0;
  fs::remove(out);
  return ok;
}

// libisofs: the tree added from the folder, the image read from its burn source in blocks
// of 32 sectors into the file.
bool Libisofs() {
  const std::string out = Output("libisofs.iso").string();
  IsoImage* image = nullptr;
  if (iso_image_new("BENCH", &image) < 0) return false;
  iso_tree_set_follow_symlinks(image, 0);
  bool ok = iso_tree_add_dir_rec(image, iso_image_get_root(image), Root().c_str()) >= 0;
  IsoWriteOpts* opts = nullptr;
  ok = ok && iso_write_opts_new(&opts, 0) >= 0;
  burn_source* source = nullptr;
  if (ok) {
    iso_write_opts_set_rockridge(opts, 0);
    iso_write_opts_set_joliet(opts, 1);
    ok = iso_image_create_burn_source(image, opts, &source) >= 0;
  }
  if (ok) {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    std::vector<unsigned char> block(32 * 2048);
    for (int n = int(block.size()); f && n == int(block.size());) {
      n = source->read_xt(source, block.data(), int(block.size()));
      if (n > 0) ok = ok && std::fwrite(block.data(), 1, size_t(n), f) == size_t(n);
    }
    ok = f && ok && std::fclose(f) == 0;
    source->free_data(source);
    std::free(source);
  }
  if (opts) iso_write_opts_free(opts);
  iso_image_unref(image);
  fs::remove(out);
  return ok;
}

void Run(benchmark::State& State, bool (*Body)()) {
  static bool warmed = false;
  if (!MakeTree()) return State.SkipWithError("the tree could not be made");
  if (!warmed) {
    warmed = true;
    if (!Ours() || !Libisofs() || !Genisoimage()) return State.SkipWithError("a warm-up pass failed");
  }
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State)
    if (!Body()) return State.SkipWithError("the image was not made");
  static const double bytes = double(TreeSize());
  State.SetBytesProcessed(int64_t(bytes) * State.iterations());
  State.counters["MB/s"] = benchmark::Counter(bytes / 1e6 * double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_OurImageFile(benchmark::State& State) { Run(State, Ours); }
void BM_Libisofs(benchmark::State& State) { Run(State, Libisofs); }
void BM_Genisoimage(benchmark::State& State) { Run(State, Genisoimage); }

BENCHMARK(BM_OurImageFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Libisofs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Genisoimage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  iso_init();
  iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("FATAL"), const_cast<char*>(""));
  if (!peerratio::Initialize(argc, argv)) return 1;
  peerratio::TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_OurImageFile", "BM_Libisofs");
  reporter.PrintRatio("BM_OurImageFile", "BM_Genisoimage", "genisoimage: a whole program");
  benchmark::Shutdown();
  iso_finish();
  return 0;
}
