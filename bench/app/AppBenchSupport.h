#pragma once
// What the programs' benchmarks share: a scratch folder removed with its contents, and the
// sound layer's settings written as the programs read them.
#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace appbench
