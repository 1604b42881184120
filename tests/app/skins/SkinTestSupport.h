#pragma once
// The committed skin as the tests see it: the entries of a list's table file, the list
// beside the test programs, a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "../../TestFiles.h"

namespace skintest {

struct TEntry {
  int32_t Index = 0;
  std::string Name;
  int32_t Width = 0, Height = 0, Bits = 0;
};

// The rows of a list's table ("index<TAB>name<TAB>W x H<TAB>bits<TAB>...").
inline std::vector<TEntry> ReadTable(const std::string& Path) {
  std::ifstream In(Path);
  std::vector<TEntry> Out;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream Fields(Line);
    std::string Index, Name, Size, Bits;
    std::getline(Fields, Index, '\t');
    std::getline(Fields, Name, '\t');
    std::getline(Fields, Size, '\t');
    std::getline(Fields, Bits, '\t');
    TEntry E;
    E.Index = std::stoi(Index);
    E.Name = Name;
    E.Width = std::stoi(Size);
    E.Height = std::stoi(Size.substr(Size.find('x') + 1));
    E.Bits = std::stoi(Bits);
    Out.push_back(E);
  }
  return Out;
}

// A folder of its own under the system's temporary folder, removed at the end.
struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "skintest-XXXXXX").string();
    Path = mkdtemp(Pattern.data());
  }
  ~TTempDir() {
    std::error_code E;
    std::filesystem::remove_all(Path, E);
  }
};

}  // namespace skintest
