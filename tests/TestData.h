#pragma once
// The folder of the tests' fixed fixtures (tests/data): CTest names it in MM_TEST_DATA; a
// test program run by hand finds it from its own place in a build folder at the top of the
// tree (build/bin/...), else from the current folder. The path stays out of the compile
// lines, so that a compiler cache shared between clones serves them all.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline std::string TestDataFolder() {
  if (const char* data = std::getenv("MM_TEST_DATA"); data && *data) return data;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = exe.parent_path().parent_path().parent_path() / "tests" / "data";
    if (std::filesystem::is_directory(beside, ec)) return beside.string();
  }
  return "tests/data";
}
