#include "win/Paths.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/DriveViews.h"
#include "rtl/Text.h"
#include "win/Registry.h"

std::string FoldNameCase(const std::string& Name) {
  // ASCII names, the usual case, need no decoding.
  if (std::all_of(Name.begin(), Name.end(), [](char c) { return (unsigned char)c < 0x80; })) {
    std::string result = Name;
    for (char& c : result)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
  }
  std::string result;
  result.reserve(Name.size());
  size_t pos = 0;
  while (pos < Name.size()) {
    size_t start = pos;
    uint32_t code = DecodeUtf8(Name, pos);
    if (code == ReplacementCodePoint && pos - start == 1)
      result += Name[start];  // a stray byte stays as it is
    else
      AppendUtf8(result, LowCaseCodePoint(code));
  }
  return result;
}

namespace {

std::string MapFolder(char Letter) {
  std::string folder;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, DriveMapKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    for (std::string name : {std::string(1, Letter), std::string(1, Letter) + ":"}) {
      DWORD type = 0, size = 0;
      if (RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      std::string data(size, '\0');
      if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
          ERROR_SUCCESS)
        continue;
      data.resize(std::min<size_t>(size, data.find('\0')));
      folder = data;
      break;
    }
    RegCloseKey(key);
  }
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

namespace {

// The drive map as last read, with the settings' stamp it was read at: every path a list or
// the archive turns into a drive asks for it, thousands of times a second while a long list's
// titles are read, and it changes only when the settings do.
struct TDriveMapCache {
  std::mutex Lock;
  bool Valid = false;
  TRegistryStamp Stamp;
  std::vector<std::pair<char, std::string>> Drives;
};

TDriveMapCache& DriveMapCache() {
  static TDriveMapCache* cache = new TDriveMapCache;  // outlives every static destructor
  return *cache;
}

std::vector<std::pair<char, std::string>> ReadDriveMap() {
  std::vector<std::pair<char, std::string>> drives;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, DriveMapKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return drives;
  for (DWORD index = 0;; ++index) {
    char name[16];
    DWORD nameSize = sizeof name, type = 0, size = 0;
    LONG result = RegEnumValue(key, index, name, &nameSize, nullptr, &type, nullptr, &size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) continue;
    std::string value(name, nameSize);
    if ((value.size() != 1 && !(value.size() == 2 && value[1] == ':')) || !std::isalpha((unsigned char)value[0]))
      continue;
    char letter = char(std::toupper((unsigned char)value[0]));
    if (std::any_of(drives.begin(), drives.end(), [&](const auto& d) { return d.first == letter; })) continue;
    std::string folder = MapFolder(letter);
    if (!folder.empty()) drives.emplace_back(letter, folder);
  }
  RegCloseKey(key);
  std::sort(drives.begin(), drives.end());
  return drives;
}

}  // namespace

std::string MappedDriveFolder(char Letter) {
  if (Letter >= 'a' && Letter <= 'z') Letter = char(Letter - 'a' + 'A');
  std::string folder;
  for (const auto& [letter, mapped] : DriveMapDrives())
    if (letter == Letter) {
      folder = mapped;
      break;
    }
  if (folder.empty() && Letter >= 'D' && Letter <= 'Z') folder = ViewedDriveRoot(Letter);
  return folder;
}

std::vector<std::pair<char, std::string>> MappedDrives() {
  std::vector<std::pair<char, std::string>> drives = DriveMapDrives();
  for (auto& viewed : ViewedDrives())
    if (std::none_of(drives.begin(), drives.end(), [&](const auto& d) { return d.first == viewed.first; }))
      drives.push_back(viewed);
  std::sort(drives.begin(), drives.end());
  return drives;
}

std::vector<std::pair<char, std::string>> DriveMapDrives() {
  // The stamp is taken before the map is read: a change committed meanwhile leaves the
  // cache under the older stamp, and the next call reads the map again.
  TRegistryStamp stamp;
  const bool known = RegistryStamp(HKEY_CURRENT_USER, stamp);
  TDriveMapCache& cache = DriveMapCache();
  if (known) {
    std::lock_guard<std::mutex> guard(cache.Lock);
    if (cache.Valid && cache.Stamp == stamp) return cache.Drives;
  }
  std::vector<std::pair<char, std::string>> drives = ReadDriveMap();
  if (known) {
    std::lock_guard<std::mutex> guard(cache.Lock);
    cache.Valid = true;
    cache.Stamp = stamp;
    cache.Drives = drives;
  }
  return drives;
}

std::string DriveFolder(char Letter) {
  std::string folder = MappedDriveFolder(Letter);
  return folder.empty() ? "/" : folder;
}

std::string WinPathToNative(const std::string& Path) {
  std::string rest = Path;
  std::string root;
  bool drive =
      rest.size() >= 2 && rest[1] == ':' && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (drive) {
    root = DriveFolder(rest[0]);
    rest.erase(0, 2);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (!drive) return rest;
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  if (rest.empty()) return root;
  return root == "/" ? "/" + rest : root + "/" + rest;
}

namespace {

// The folders read while a TFolderIndexScope lives on this thread: folded name -> the
// entries of that name, in name order.
struct TFolderIndex {
  int32_t Scopes = 0;
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> Folders;
  std::unordered_set<std::string> OnPath;  // folders found on the way to an entry
};
thread_local TFolderIndex FolderIndex;

// The entries of Folder whose names equal Name ignoring case, in name order.
std::vector<std::string> EntriesIgnoringCase(const std::string& Folder, const std::string& Name) {
  const std::string wanted = FoldNameCase(Name);
  const bool indexed = FolderIndex.Scopes > 0;
  if (indexed)
    if (auto it = FolderIndex.Folders.find(Folder); it != FolderIndex.Folders.end()) {
      auto names = it->second.find(wanted);
      return names == it->second.end() ? std::vector<std::string>() : names->second;
    }
  std::unordered_map<std::string, std::vector<std::string>> index;
  std::vector<std::string> matches;
  if (DIR* dir = opendir(Folder.empty() ? "." : Folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string folded = FoldNameCase(entry->d_name);
      if (folded == wanted) matches.emplace_back(entry->d_name);
      if (indexed) index[std::move(folded)].emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(matches.begin(), matches.end());
  if (indexed) {
    for (auto& [folded, names] : index) std::sort(names.begin(), names.end());
    FolderIndex.Folders.emplace(Folder, std::move(index));
  }
  return matches;
}

// Whether Path exists; a folder on the way (not Last) found once is remembered while a
// scope lives, so that the entries of one folder do not ask again for each folder above.
bool FolderOnPath(const std::string& Path, bool Last) {
  const bool indexed = FolderIndex.Scopes > 0 && !Last;
  if (indexed && FolderIndex.OnPath.count(Path)) return true;
  if (access(Path.c_str(), F_OK) != 0) return false;
  if (indexed) FolderIndex.OnPath.insert(Path);
  return true;
}

// Resolves Components[Index..] below Resolved (which ends in "/" or is empty); an
// exact match is tried first, then the other spellings in name order.
bool ResolveFrom(const std::string& Resolved, const std::vector<std::string>& Components, size_t Index,
                 std::string& Result, int& Budget, bool Folder) {
  if (Index == Components.size()) {
    // "." and ".." are taken unread, and a path ending in "/" names a folder: below a file,
    // or for a file, they lead nowhere.
    const std::string found = Resolved.empty() ? "." : Folder ? Resolved + "/" : Resolved;
    if (access(found.c_str(), F_OK) != 0) return false;
    Result = Resolved;
    return true;
  }
  if (--Budget < 0) return false;
  const std::string& name = Components[Index];
  bool last = Index + 1 == Components.size();
  auto next = [&](const std::string& Entry) {
    std::string path = Resolved + Entry;
    return ResolveFrom(last ? path : path + "/", Components, Index + 1, Result, Budget, Folder);
  };
  if (name == "." || name == ".." || FolderOnPath(Resolved + name, last))
    if (next(name)) return true;
  for (const std::string& entry : EntriesIgnoringCase(Resolved.empty() ? "." : Resolved, name))
    if (entry != name && next(entry)) return true;
  return false;
}

}  // namespace

TFolderIndexScope::TFolderIndexScope() { ++FolderIndex.Scopes; }

TFolderIndexScope::~TFolderIndexScope() {
  if (--FolderIndex.Scopes == 0) {
    FolderIndex.Folders.clear();
    FolderIndex.OnPath.clear();
  }
}

std::string FindFileIgnoringCase(const std::string& Path) {
  if (Path.empty()) return std::string();
  if (access(Path.c_str(), F_OK) == 0) return Path;
  std::vector<std::string> components;
  for (size_t pos = 0; pos < Path.size();) {
    size_t slash = Path.find('/', pos);
    if (slash == std::string::npos) slash = Path.size();
    if (slash > pos) components.push_back(Path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  std::string result;
  int budget = 4096;  // spellings tried at most, so that no folder tree makes this slow
  if (!ResolveFrom(Path[0] == '/' ? "/" : "", components, 0, result, budget, Path.back() == '/')) return std::string();
  if (Path.back() == '/' && result.back() != '/') result += "/";
  return result;
}

std::string UserDataFolder() {
  const char* Data = std::getenv("XDG_DATA_HOME");
  std::string Base;
  if (Data && *Data)
    Base = Data;
  else if (const char* Home = std::getenv("HOME"); Home && *Home)
    Base = std::string(Home) + "/.local/share";
  else
    Base = "/tmp";
  if (Base.back() != '/') Base += '/';
  return Base + "tollimar/";
}

std::string ResolveSymbolicLink(const std::string& Path) {
  std::error_code ec;
  if (Path.empty() || !std::filesystem::is_symlink(std::filesystem::path(Path), ec)) return "";
  std::filesystem::path target = std::filesystem::canonical(std::filesystem::path(Path), ec);
  if (ec) return "";
  return target.string();
}

bool MimeDatabaseKnowsExtension(const std::string& Ext) {
  if (Ext.size() < 2 || Ext[0] != '.') return false;
  const char* env = std::getenv("MM_MIME_GLOBS");
  const std::string file = env && *env ? env : "/usr/share/mime/globs2";
  static std::mutex lock;
  static std::map<std::string, std::set<std::string>> known;  // by file
  std::lock_guard<std::mutex> guard(lock);
  auto it = known.find(file);
  if (it == known.end()) {
    std::set<std::string> globs;
    // Lines "weight:type:glob[:flags]"; only plain "*.ext" globs name an extension.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t a = line.find(':');
      size_t b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      std::string glob = line.substr(b + 1);
      if (size_t c = glob.find(':'); c != std::string::npos) glob.resize(c);
      if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.') continue;
      if (glob.find_first_of("*?[", 1) != std::string::npos) continue;
      globs.insert(FoldNameCase(glob.substr(1)));
    }
    it = known.emplace(file, std::move(globs)).first;
  }
  return it->second.count(FoldNameCase(Ext)) > 0;
}
