#pragma once
// Helpers of the services tests: a temporary folder that goes away with the test, and
// the registry pointed into it so that no test touches the user's settings.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../TestFiles.h"
#include "win/Log.h"

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mm-services-XXXXXX").string();
    FPath = mkdtemp(pattern.data());
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Each test gets a registry of its own and collects what the platform logs.
class TServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MM_REGISTRY_DIR", (FFolder / "registry").c_str(), 1);
    SetLogSink([this](const std::string& Line) { FLog.push_back(Line); });
  }
  void TearDown() override { SetLogSink({}); }

  TTempFolder FFolder;
  std::vector<std::string> FLog;
};

// The program's settings key.
inline const std::string SettingsKey = "Software\\Drennic\\Tollimar";
