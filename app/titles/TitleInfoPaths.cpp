// The path routines of the title lists: Windows-form paths, moved files, drives and
// media, files in use.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "Global.h"
#include "TitleInfo.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "vcl/Graphics.h"
#include "win/Files.h"
#include "win/Paths.h"
#include "win/SysInfo.h"
#include "win/Volumes.h"

namespace {

// Filled by ListFixedDrives and handed out by FixedDrives; it stays empty until the first fill.
std::vector<std::string>& FixedDriveList() {
  static std::vector<std::string> drives;
  return drives;
}

// The root a path's drive stands for: "X:" of its letter, else the path itself.
std::string DriveRootOf(const std::string& Path) {
  if (IsWindowsFormPath(Path) && Path.size() >= 2 && Path[1] == ':') return Path.substr(0, 2);
  char letter = DriveOfPath(Path);
  return letter ? std::string(1, letter) + ":" : Path;
}

// True for folders as well as files, since it asks only whether there are attributes.
bool Exists(const std::string& Path) {
  return !Path.empty() && GetFileAttributes(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An existing file found ignoring case, "" when none.
std::string ExistingIgnoringCase(const std::string& Path) { return FindFileIgnoringCase(Path); }

}  // namespace

// A letter and colon decide first, so "C:a.mp3" counts. After that a leading slash means a native
// path even when the name holds a backslash. "Mp3\a.mp3" is Windows form, plain "a.mp3" is not.
bool IsWindowsFormPath(const std::string& Path) {
  if (Path.size() >= 2 && Path[1] == ':' && ((Path[0] >= 'A' && Path[0] <= 'Z') || (Path[0] >= 'a' && Path[0] <= 'z')))
    return true;
  if (Path.empty() || Path[0] == '/') return false;
  return Path.find('\\') != std::string::npos;
}

namespace {

struct TPathCache {
  // Open TListPathScope objects, nested ones included; NativeListPath uses the cache only while
  // this is above zero.
  int32_t Scopes = 0;
  // Keys are case-folded folders without their closing slash; an empty value records a folder that
  // was not found.
  std::map<std::string, std::string> Folders;  // Windows folder -> native
  std::unique_ptr<TFolderIndexScope> Entries;
};

TPathCache& PathCache() {
  static TPathCache cache;
  return cache;
}

}  // namespace

// Only the outermost scope creates the entry index; inner ones just raise the count.
TListPathScope::TListPathScope() {
  if (PathCache().Scopes++ == 0) PathCache().Entries = std::make_unique<TFolderIndexScope>();
}

// The cached answers live as long as the outermost scope. Dropping them there lets the next scope
// see folders that were moved or created meanwhile.
TListPathScope::~TListPathScope() {
  if (--PathCache().Scopes == 0) {
    PathCache().Folders.clear();
    PathCache().Entries.reset();
  }
}

// Within a scope the path is split at its last slash and the folder is resolved once: after
// "D:\Mp3\a.mp3", the path "D:\MP3\b.mp3" needs a search for its file name only. Outside a scope,
// or without a slash, the whole path is resolved on each call.
std::string NativeListPath(const std::string& Path) {
  if (!IsWindowsFormPath(Path)) return Path;
  TPathCache& cache = PathCache();
  size_t slash = Path.find_last_of("\\/");
  if (cache.Scopes > 0 && slash != std::string::npos) {
    std::string folderKey = FoldNameCase(Path.substr(0, slash));
    auto it = cache.Folders.find(folderKey);
    if (it == cache.Folders.end()) {
      // The slash stays on for the conversion, so that "C:\a.mp3" looks up the root "C:\" and not
      // a bare "C:".
      std::string native = WinPathToNative(Path.substr(0, slash + 1));
      std::string found = FindFileIgnoringCase(native);
      it = cache.Folders.emplace(folderKey, found.empty() ? std::string() : IncludeTrailingPathDelimiter(found)).first;
    }
    std::string name = Path.substr(slash + 1);
    if (!it->second.empty()) {
      std::string found = FindFileIgnoringCase(it->second + name);
      // A missing file still gets a path, in the folder's spelling on disk.
      return found.empty() ? it->second + name : found;
    }
    return WinPathToNative(Path);
  }
  std::string native = WinPathToNative(Path);
  std::string found = FindFileIgnoringCase(native);
  return found.empty() ? native : found;
}

bool SameListPath(const std::string& A, const std::string& B) { return A == B || FoldNameCase(A) == FoldNameCase(B); }

std::string ListLineNativePath(const std::string& Line) { return NativeListPath(ListLineFileName(Line)); }

std::string ResolveLinkFile(const std::string& Path) {
  if (Path.size() < 4 || Path.compare(Path.size() - 4, 4, ".KRV") != 0) return Path;
  std::string bytes;
  if (!ReadFileContents(Path.c_str(), bytes)) return Path;
  std::string text = DecodeFileText(bytes);
  // Only the first line names the target. Without a line break, end is npos and substr takes the
  // whole text.
  size_t end = text.find_first_of("\r\n");
  std::string target = ListLineFileName(text.substr(0, end));
  return NativeListPath(target);
}

// When the given path does not exist, the bare name is tried in DataPath and MP3Path, then the
// same path below the root of each listed drive and of the data drive. The first hit wins. With no
// hit, or on an exception, Path comes back unchanged. The listed drives take part only once
// ListFixedDrives has run.
std::string LocateAudioFile(const std::string& Path) {
  try {
    std::string native = NativeListPath(Path);
    if (Exists(native)) {
      std::string spelled = ExistingIgnoringCase(native);
      return spelled.empty() ? native : spelled;
    }
    std::string name = ExtractFileName(native);
    if (name.empty()) return Path;
    std::vector<std::string> candidates = {IncludeTrailingPathDelimiter(DataPath) + name,
                                           IncludeTrailingPathDelimiter(MP3Path) + name};
    std::string below = PathBelowDrive(native);
    for (const std::string& drive : FixedDrives()) {
      std::string folder = MappedDriveFolder(drive[0]);
      // A drive mapped to "/" adds nothing, because below brings its own leading slash and "//"
      // would result.
      if (!folder.empty()) candidates.push_back((folder == "/" ? std::string() : folder) + below);
    }
    char dataDrive = DriveOfPath(DataPath);
    if (dataDrive) {
      std::string folder = MappedDriveFolder(dataDrive);
      candidates.push_back((folder == "/" ? std::string() : folder) + below);
    }
    for (const std::string& candidate : candidates) {
      std::string found = ExistingIgnoringCase(candidate);
      if (!found.empty()) return found;
    }
  } catch (...) {
  }
  return Path;
}

bool IsRemotePath(const std::string& Path) {
  if (Path.size() >= 2 && Path[0] == '\\' && Path[1] == '\\') {
    // A UNC path names another computer unless it names this one.
    std::string host = Path.substr(2, Path.find('\\', 2) - 2);
    char name[256] = {};
    DWORD size = sizeof name;
    // "\\PC1\music" gives the host "PC1". If this computer's own name cannot be read, the path
    // counts as remote.
    if (GetComputerName(name, &size) && UpperCase(host) == UpperCase(name)) return false;
    return true;
  }
  std::string native = NativeListPath(Path);
  return GetDriveType(DriveRootOf(native).c_str()) == DRIVE_REMOTE;
}

// Share mode 0 asks for sole access. A failed open for another reason, such as a missing file,
// also answers true.
bool IsFileInUse(const std::string& Path) {
  HANDLE file =
      CreateFile(NativeListPath(Path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  return false;
}

bool IsRemovableMediaPath(const std::string& Path) {
  if (Path.empty()) return false;
  UINT type = GetDriveType(DriveRootOf(NativeListPath(Path)).c_str());
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

bool IsCDAFile(const std::string& Path) { return UpperCase(Path).find(".CDA") != std::string::npos; }
bool IsWMAFile(const std::string& Path) { return UpperCase(Path).find(".WMA") != std::string::npos; }

std::string GetMediaLabel(const std::string& Path) {
  // A single character is taken as a drive letter, "D" becoming "D:".
  std::string root = Path.size() == 1 ? Path + ":" : DriveRootOf(NativeListPath(Path));
  char label[256] = {};
  DWORD serial = 0;
  if (!GetVolumeInformation(root.c_str(), label, sizeof label, &serial, nullptr, nullptr, nullptr, 0))
    return std::string();
  std::string text = label;
  if (!text.empty() && UpperCase(text) != "AUDIO CD") return text;
  // An empty label or "Audio CD" does not tell discs apart, so the serial number stands in: 0x1A2B
  // gives "00001A2B".
  return IntToHex(serial, 8);
}

void ListFixedDrives() {
  auto& drives = FixedDriveList();
  drives.clear();
  // Letters A and B are left out, and so are letters without a mapped folder. Network drives are
  // listed along with fixed ones.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (MappedDriveFolder(letter).empty()) continue;
    std::string root = std::string(1, letter) + ":";
    UINT type = GetDriveType(root.c_str());
    if (type == DRIVE_FIXED || type == DRIVE_REMOTE) drives.push_back(root);
  }
}

const std::vector<std::string>& FixedDrives() { return FixedDriveList(); }

std::string PathBelowDrive(const std::string& Path) {
  std::string below;
  DriveOfPath(NativeListPath(Path), &below);
  return below;
}

// A path with a drive letter just changes it: "C:\Mp3\a.mp3" on D is "D:\Mp3\a.mp3". A native path
// moves to the folder mapped for Letter, or stays unchanged if it lies on no drive or Letter has
// no folder.
std::string PathOnDrive(const std::string& Path, char Letter) {
  if (Path.size() >= 2 && Path[1] == ':') return std::string(1, Letter) + Path.substr(1);
  std::string below;
  const std::string root = MappedDriveFolder(Letter);
  if (!DriveOfPath(Path, &below) || root.empty()) return Path;
  return (root == "/" ? std::string() : root) + below;
}

std::string FitTextToWidth(const std::string& Text, TCanvas* Canvas, int32_t Width) {
  if (Width <= 0 || !Canvas) return std::string();
  std::string text = Text;
  while (!text.empty() && Canvas->TextWidth(text) > Width) text.erase(Utf8ByteOffset(text, Utf8Length(text)));
  // A cut just inside a bracket would leave "Song (", so the lone bracket goes too.
  if (!text.empty() && text.back() == '(') text.pop_back();
  return text;
}
