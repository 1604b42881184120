#pragma once
// Helpers of the title data layer's tests: a temporary folder per test with the
// registry, the data folder and the user's data folder inside it, the log collected,
// and small file helpers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../TestFiles.h"
#include "TestData.h"
#include "titles/Global.h"
#include "win/Log.h"

namespace apptest {

// A fixture of tests/data.
inline std::string TestData(const std::string& Name) {
  return (std::filesystem::path(TestDataFolder()) / Name).string();
}

// Copies the files of a fixture folder of tests/data into a folder.
inline void CopyTestData(const std::string& Fixture, const std::string& Folder) {
  std::filesystem::create_directories(Folder);
  for (auto& entry : std::filesystem::directory_iterator(TestData(Fixture)))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      std::filesystem::copy_file(entry.path(), std::filesystem::path(Folder) / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
}

// Runs a shell command; its exit code.
inline int Run(const std::string& Command) {
  int status = std::system(Command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of a shell command.
inline std::string Output(const std::string& Command) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Runs the writer in a child limited to Limit bytes per file (SIGXFSZ ignored, so that
// writes fail); its exit code says whether the writer reported the failure (0) or
// success (1).
inline int WithFullDisk(size_t Limit, const std::function<bool()>& Writer) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{rlim_t(Limit), rlim_t(Limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = false;
    try {
      ok = Writer();
    } catch (...) {
      ok = false;
    }
    _exit(ok ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& Text) {
  std::string q = "'";
  for (char c : Text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A folder per test: the registry, $XDG_DATA_HOME and the data folders live in it.
class TAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mm-appdata-XXXXXX").string();
    Folder = mkdtemp(pattern.data());
    setenv("MM_REGISTRY_DIR", (Folder + "/registry").c_str(), 1);
    setenv("XDG_DATA_HOME", (Folder + "/share").c_str(), 1);
    LocalDataPath = Folder + "/share/tollimar/DATA/";
    SetDataFolders(LocalDataPath);
    std::filesystem::create_directories(LocalDataPath);
    SetLogSink([this](const std::string& Line) { Log.push_back(Line); });
  }
  void TearDown() override {
    SetLogSink({});
    std::error_code ignored;
    for (auto& entry : std::filesystem::recursive_directory_iterator(Folder, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    std::filesystem::remove_all(Folder, ignored);
  }
  std::string Path(const std::string& Name) const { return Folder + "/" + Name; }
  bool Logged(const std::string& Part) const {
    for (const std::string& line : Log)
      if (line.find(Part) != std::string::npos) return true;
    return false;
  }

  std::string Folder;
  std::vector<std::string> Log;
};

}  // namespace apptest
