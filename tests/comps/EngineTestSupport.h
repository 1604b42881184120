#pragma once
// Shared by the engine's tests on the file device.
#include <cstdint>
#include <filesystem>
#include <string>

namespace enginetest {

// The largest of the files that the file device wrote in Folder: a new primary format
// starts a new file, so the one that holds the run is the largest.
inline std::string LargestOutput(const std::string& Folder) {
  std::string Path;
  uintmax_t Size = 0;
  for (const auto& E : std::filesystem::directory_iterator(Folder))
    if (E.file_size() > Size) {
      Size = E.file_size();
      Path = E.path().string();
    }
  return Path;
}

}  // namespace enginetest
