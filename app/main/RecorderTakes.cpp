// The recorder's take files, the voice-activated start and the record-time read-out.
#include "RecorderTakes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "titles/Localize.h"
#include "win/Files.h"
#include "win/Log.h"

std::string RecorderTempFile(const std::string& Folder, std::string* Failure) {
  namespace fs = std::filesystem;
  std::string Dir = Folder;
  std::error_code E;
  if (Dir.empty()) Dir = fs::temp_directory_path(E).string();
  // A folder of the settings not made yet (the default record folder of a first start)
  // is made now.
  if (!E && !fs::is_directory(Dir, E)) {
    E.clear();
    if (!fs::create_directories(Dir, E) && !E) E = std::make_error_code(std::errc::not_a_directory);
  }
  if (E) {
    if (Failure) *Failure = (Dir.empty() ? std::string("?") : Dir) + ": " + E.message();
    return "";
  }
  std::random_device Random;
  for (int Attempt = 0; Attempt < 16; ++Attempt) {
    char Name[32];
    const uint64_t N = (uint64_t(Random()) << 32) ^ Random();
    std::snprintf(Name, sizeof(Name), "w%016llx.tmp", static_cast<unsigned long long>(N));
    const std::string Path = (fs::path(Dir) / Name).string();
    // "x": created here or not at all; a link of that name makes it fail.
    FILE* F = std::fopen(Path.c_str(), "wbx");
    if (!F) continue;
    std::fclose(F);
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, E);
    return Path;
  }
  if (Failure) *Failure = Dir + ": " + std::strerror(errno);
  return "";
}

bool SaveRecordedTake(const std::string& Take, const std::string& Target) {
  if (Take.empty() || Target.empty()) return false;
  if (MoveFileEx(Take.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  if (GetLastError() != ERROR_NOT_SAME_DEVICE) {
    LogMessage("Recording not moved to " + Target);
    return false;
  }
  // Another file system: a copy beside the target is renamed over it, which replaces a
  // link of that name instead of writing where it points.
  const std::string Beside = RecorderTempFile(std::filesystem::path(Target).parent_path().string());
  if (Beside.empty() || !CopyFile(Take.c_str(), Beside.c_str(), FALSE) ||
      !MoveFileEx(Beside.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (!Beside.empty()) DeleteFile(Beside.c_str());
    LogMessage("Recording not copied to " + Target);
    return false;
  }
  DeleteFile(Take.c_str());
  return true;
}

bool SaveTakeLoop(const std::string& Take, const std::function<bool(std::string& Target)>& Ask,
                  const std::function<void(const std::string& Text)>& Show) {
  for (;;) {
    std::string Target;
    if (!Ask || !Ask(Target)) {
      DeleteFile(Take.c_str());
      return false;
    }
    if (SaveRecordedTake(Take, Target)) return true;
    if (Show) Show(LoadLangStr(84));
  }
}

bool VoiceStartsRecording(std::atomic<bool>& Recording, int32_t PeakLeft, int32_t PeakRight) {
  auto Magnitude = [](int32_t V) { return V < 0 ? -int64_t(V) : int64_t(V); };
  if (Magnitude(PeakLeft) <= 3000 && Magnitude(PeakRight) <= 3000) return false;
  bool Expected = false;
  return Recording.compare_exchange_strong(Expected, true);
}

TRecordTimeTexts RecordTimeTexts(int64_t Elapsed, int64_t& WrapCount) {
  if (Elapsed > (WrapCount + 1) * RecordTimeWrap) ++WrapCount;
  int64_t D = Elapsed - WrapCount * RecordTimeWrap;
  if (D < 0) D = 0;
  const int64_t Ms = D % 1000, Sec = D / 1000 % 60, Min = D / 60000 % 60, Hour = D / 3600000;
  char H[24], M[4], S[4], T[4];
  std::snprintf(H, sizeof(H), "%2lld", static_cast<long long>(Hour));
  std::snprintf(M, sizeof(M), "%02lld", static_cast<long long>(Min));
  std::snprintf(S, sizeof(S), "%02lld", static_cast<long long>(Sec));
  std::snprintf(T, sizeof(T), "%lld", static_cast<long long>(Ms / 100));
  return {H, M, S, T};
}
