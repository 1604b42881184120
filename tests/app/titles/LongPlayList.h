#pragma once
// A play list of 100 000 lines for the load's test and benchmark: 20 000 titles, hard
// links to 300 files of 1 to 5 s made by sox, each listed once under its own path and
// then four times more spelled another way ("/./", "//", "/Sub/../", "/proc/self/root"),
// as "long.m3u" and in the program's own format as "long.lst".
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "titles/TitleInfo.h"

namespace longlist {

inline constexpr int Files = 300, Titles = 20000, Lines = 100000;

// Title T's length in seconds.
inline int Seconds(int T) { return 1 + T % Files % 5; }

// Made in Music (created); false when sox failed.
inline bool Make(const std::string& Music) {
  std::filesystem::create_directories(Music + "/Sub");
  for (int S = 1; S <= 5; ++S)
    if (std::system(("sox -n -r 8000 -c 1 '" + Music + "/len" + std::to_string(S) + ".wav' synth " + std::to_string(S) +
                     " sine 440 2>/dev/null")
                        .c_str()) != 0)
      return false;
  for (int F = 0; F < Files; ++F)
    std::filesystem::copy_file(Music + "/len" + std::to_string(1 + F % 5) + ".wav",
                               Music + "/f" + std::to_string(F) + ".wav");
  for (int T = 0; T < Titles; ++T)
    std::filesystem::create_hard_link(Music + "/f" + std::to_string(T % Files) + ".wav",
                                      Music + "/t" + std::to_string(T) + ".wav");
  const std::string Spellings[] = {"/./", "//", "/Sub/../"};
  std::string M3u, Lst;
  for (int L = 0; L < Lines; ++L) {
    const int T = L % Titles;
    std::string Name = Music + "/t" + std::to_string(T) + ".wav";
    if (L >= Titles)
      Name = L % 4 == 0 ? "/proc/self/root" + Name : Music + Spellings[L % 4 - 1] + "t" + std::to_string(T) + ".wav";
    M3u += Name + "\r\n";
    TAudioFileInfo Info;
    Info.FileName = Name;
    Lst += FileInfoToListLine(Info) + "\r\n";
  }
  std::ofstream(Music + "/long.m3u") << M3u;
  std::ofstream(Music + "/long.lst") << Lst;
  return true;
}

}  // namespace longlist
