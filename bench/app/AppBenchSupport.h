#pragma once
// What the programs' benchmarks share: a scratch folder removed with its contents, the
// sound layer's settings written as the programs read them, and the figures of repeated
// runs reported by their median.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sound/Sound.h"
#include "win/Registry.h"

namespace appbench {

struct TFolder {
  std::filesystem::path Root;
  TFolder() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "mm-app-bench-XXXXXX").string();
    Root = mkdtemp(Pattern.data());
  }
  ~TFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(Root, Ignored);
  }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
};

inline void SetSoundSetting(const char* Name, const std::string& Value) {
  HKEY Key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, mmsound::SoundSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key,
                     nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueEx(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(Key);
}

// Each named figure's values over the runs; the median stands for them (the best of a few
// runs of a whole program flatters whichever had the luckiest start).
class TSamples {
 public:
  void Add(const std::string& Name, double Value) { FValues[Name].push_back(Value); }
  bool Has(const std::string& Name) const { return FValues.count(Name) > 0; }
  double Median(const std::string& Name) const {
    auto It = FValues.find(Name);
    if (It == FValues.end() || It->second.empty()) return 0;
    std::vector<double> V = It->second;
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> FValues;
};

}  // namespace appbench
