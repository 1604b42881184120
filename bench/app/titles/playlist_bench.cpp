// A play list of 100 000 lines (tests/app/titles/LongPlayList.h), as an M3U list and in
// the program's own format. Timed: the load as the window and the command server do it
// (the titles listed at once, the headers read in the background) until the list is
// there and until every header is in place; the same load reading every header on the spot first (the way it
// went before); and sox reading the same M3U list's headers (soxi -T -D), the other
// tool here that loads a play list. Prints the median of the runs and the ratios.
// Run by hand, never by the tests:
//   <build>/bin/playlist_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "../AppBenchSupport.h"
#include "app/titles/LongPlayList.h"
#include "rtl/Classes.h"
#include "titles/TitleInfo.h"

namespace {

using longlist::Titles;

double Since(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  appbench::TFolder Folder;
  const std::string Music = (Folder.Root / "music").string();
  if (!longlist::Make(Music)) return 1;
  appbench::TSamples S;
  for (int Run = 0; Run < Runs; ++Run) {
    for (const char* Name : {"long.m3u", "long.lst"}) {
      const std::string Kind = Name;
      TStringList List;
      int32_t Missing = 0;
      const double Cpu = ThreadSeconds();
      const auto Start = std::chrono::steady_clock::now();
      {
        TListFill Fill(&List);
        LoadListFile(&List, Music + "/" + Name, false, Missing, true);
      }
      S.Add(Kind + " listed", Since(Start));
      S.Add(Kind + " listed, main thread's CPU", ThreadSeconds() - Cpu);
      WaitListFill(600000);
      S.Add(Kind + " every header in place", Since(Start));
      if (List.Count() != Titles || ListLineLength(List.Strings(Titles - 1)) <= 0) {
        std::fprintf(stderr, "%s: %d lines, not %d filled ones\n", Name, List.Count(), Titles);
        return 1;
      }
    }
    {
      TStringList List;
      int32_t Missing = 0;
      const auto Start = std::chrono::steady_clock::now();
      LoadListFile(&List, Music + "/long.m3u", false, Missing, true);
      S.Add("long.m3u every header read on the spot (before)", Since(Start));
    }
    {
      const auto Start = std::chrono::steady_clock::now();
      if (std::system(("soxi -T -D '" + Music + "/long.m3u' >/dev/null 2>&1").c_str()) != 0) return 1;
      S.Add("long.m3u read by soxi -T -D", Since(Start));
    }
  }
  StopListFill();
  for (const char* Figure : {"long.m3u listed", "long.m3u listed, main thread's CPU", "long.m3u every header in place",
                             "long.lst listed", "long.lst listed, main thread's CPU", "long.lst every header in place",
                             "long.m3u every header read on the spot (before)", "long.m3u read by soxi -T -D"})
    std::printf("%-50s %8.3f s\n", Figure, S.Median(Figure));
  const double Listed = S.Median("long.m3u listed");
  std::printf("before / listed: %.1fx   soxi / listed: %.1fx   before / every header in place: %.1fx\n",
              S.Median("long.m3u every header read on the spot (before)") / Listed,
              S.Median("long.m3u read by soxi -T -D") / Listed,
              S.Median("long.m3u every header read on the spot (before)") / S.Median("long.m3u every header in place"));
  return 0;
}
