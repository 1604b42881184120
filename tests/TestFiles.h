#pragma once
// Reading a whole file into memory and writing one from memory, as text or as bytes. A file
// that cannot be opened reads as empty; a file written gets its folders made first.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

template <class TContainer = std::string>
inline TContainer ReadWholeFile(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return TContainer(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& Path) {
  return ReadWholeFile<std::vector<uint8_t>>(Path);
}

inline void MakeParentFolder(const std::filesystem::path& Path) {
  std::error_code Ignored;
  if (Path.has_parent_path()) std::filesystem::create_directories(Path.parent_path(), Ignored);
}

// Replaces the file with Data.
inline void WriteWholeFile(const std::filesystem::path& Path, std::string_view Data) {
  MakeParentFolder(Path);
  std::ofstream(Path, std::ios::binary | std::ios::trunc).write(Data.data(), std::streamsize(Data.size()));
}

template <class TByte>
inline void WriteWholeFile(const std::filesystem::path& Path, const std::vector<TByte>& Data) {
  static_assert(sizeof(TByte) == 1, "a file is written from bytes");
  MakeParentFolder(Path);
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}
