#include "win/Paths.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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

std::string MappedDriveFolder(char Letter) {
  if (Letter >= 'a' && Letter <= 'z') Letter = char(Letter - 'a' + 'A');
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

std::string DriveFolder(char Letter) {
  std::string folder = MappedDriveFolder(Letter);
  return folder.empty() ? "/" : folder;
}

std::string WinPathToNative(const std::string& Path) {
  std::string rest = Path;
  std::string root;
  bool drive = rest.size() >= 2 && rest[1] == ':' &&
               ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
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

// The entry of Folder whose name equals Name ignoring case (the first in name order);
// "" when none.
std::string FindEntryIgnoringCase(const std::string& Folder, const std::string& Name) {
  std::string wanted = FoldNameCase(Name);
  DIR* dir = opendir(Folder.empty() ? "." : Folder.c_str());
  if (!dir) return std::string();
  std::vector<std::string> matches;
  while (dirent* entry = readdir(dir))
    if (FoldNameCase(entry->d_name) == wanted) matches.emplace_back(entry->d_name);
  closedir(dir);
  if (matches.empty()) return std::string();
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

}  // namespace

std::string FindFileIgnoringCase(const std::string& Path) {
  if (Path.empty()) return std::string();
  if (access(Path.c_str(), F_OK) == 0) return Path;
  // Component by component: an exact match wins at each level, else the first entry
  // whose name equals it ignoring case.
  std::string resolved;
  size_t pos = 0;
  if (Path[0] == '/') {
    resolved = "/";
    while (pos < Path.size() && Path[pos] == '/') ++pos;
  }
  while (pos < Path.size()) {
    size_t slash = Path.find('/', pos);
    std::string name = Path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? Path.size() : slash + 1;
    while (pos < Path.size() && Path[pos] == '/') ++pos;
    if (name.empty()) continue;
    std::string candidate = resolved + name;
    if (name != "." && name != ".." && access(candidate.c_str(), F_OK) != 0) {
      std::string found = FindEntryIgnoringCase(resolved.empty() ? "." : resolved, name);
      if (found.empty()) return std::string();
      candidate = resolved + found;
    }
    resolved = candidate;
    if (pos < Path.size()) resolved += "/";
  }
  if (!Path.empty() && Path.back() == '/' && (resolved.empty() || resolved.back() != '/')) resolved += "/";
  return resolved;
}
