// Item lists and the special folders.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rtl/SysUtils.h"

#include "win/ShlObj.h"
#include "win/SysInfo.h"

namespace {

constexpr uint32_t ItemListMagic = 0x4C444950;  // "PIDL"

// The record behind an item list: the magic, the path's length, the path and a zero.
struct TItemRecord {
  // Stays the first field: IsItemList reads it to recognise a record before the rest is trusted.
  uint32_t Magic;
  uint32_t Length;
  // Declared with one byte, but the allocation extends it to hold the whole path and its zero.
  char Path[1];
};

std::string Environment(const char* Name) {
  // An unset variable and an empty one both come back as "", so callers fall back to their default
  // in either case.
  const char* v = std::getenv(Name);
  return v ? v : "";
}

std::string Home() {
  std::string home = Environment("HOME");
  return home.empty() ? "/" : home;
}

// An XDG user folder: its variable, else the folder under the home folder.
std::string UserFolder(const char* Variable, const char* Default) {
  std::string v = Environment(Variable);
  if (!v.empty()) return v;
  return Home() + "/" + Default;
}

}  // namespace

// malloc(0) may return null, which callers would take for lack of memory, so at least one byte is
// requested.
LPVOID CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

LPITEMIDLIST mmwindows::MakeItemList(const std::string& Path) {
  // Counted from the offset of Path rather than the size of the struct, which already includes one
  // path byte and padding: "/tmp" takes 8 + 4 + 1 = 13 bytes. The caller owns the block and frees
  // it with CoTaskMemFree.
  auto* r = static_cast<TItemRecord*>(CoTaskMemAlloc(offsetof(TItemRecord, Path) + Path.size() + 1));
  if (!r) return nullptr;
  r->Magic = ItemListMagic;
  r->Length = uint32_t(Path.size());
  std::memcpy(r->Path, Path.data(), Path.size());
  r->Path[Path.size()] = '\0';
  return reinterpret_cast<LPITEMIDLIST>(r);
}

bool mmwindows::IsItemList(LPCITEMIDLIST Item) {
  // Only null is ruled out before the read, so a non-null Item must point to at least four
  // readable bytes.
  return Item && reinterpret_cast<const TItemRecord*>(Item)->Magic == ItemListMagic;
}

std::string mmwindows::ItemListPath(LPCITEMIDLIST Item) {
  if (!IsItemList(Item)) return "";
  auto* r = reinterpret_cast<const TItemRecord*>(Item);
  // Built from the stored length, without searching for the zero.
  return std::string(r->Path, r->Length);
}

std::string mmwindows::ItemDisplayName(LPCITEMIDLIST Item) {
  std::string path = ItemListPath(Item);
  // Covers a null or unrecognised item as well as one with an empty path, since ItemListPath
  // returns "" for all of them.
  if (path.empty()) return "Desktop";
  if (path == "/") return path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With trailing slashes gone, "/home/ann/" yields "ann"; a path without a slash is returned
  // whole, because npos + 1 wraps to 0.
  return path.substr(path.rfind('/') + 1);
}

BOOL SHGetPathFromIDListEx(LPCITEMIDLIST pidl, LPSTR pszPath, DWORD cchPath, int) {
  if (!pszPath || cchPath == 0) return FALSE;
  // Cleared first, so the buffer holds an empty string on each failure below.
  pszPath[0] = '\0';
  std::string path = mmwindows::ItemListPath(pidl);
  // The zero needs room too: "/tmp" is refused with a cchPath of 4 and fits with 5. A path too
  // long is refused, not cut.
  if (path.empty() || path.size() >= cchPath) return FALSE;
  std::memcpy(pszPath, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR pszPath) {
  return SHGetPathFromIDListEx(pidl, pszPath, MAX_PATH, 0);
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath) { return SHGetPathFromIDList(pidl, pszPath); }

HRESULT SHGetSpecialFolderLocation(HWND, int nFolder, LPITEMIDLIST* ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  std::string path;
  switch (nFolder) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: path = UserFolder("XDG_DESKTOP_DIR", "Desktop"); break;
    case CSIDL_PERSONAL: path = Home(); break;
    case CSIDL_DRIVES: path = "/"; break;
    case CSIDL_FONTS: {
      std::string data = Environment("XDG_DATA_HOME");
      path = (data.empty() ? Home() + "/.local/share" : data) + "/fonts";
      break;
    }
    case CSIDL_TEMPLATES: path = UserFolder("XDG_TEMPLATES_DIR", "Templates"); break;
    case CSIDL_APPDATA: path = UserFolder("XDG_CONFIG_HOME", ".config"); break;
    default: return E_INVALIDARG;
  }
  *ppidl = mmwindows::MakeItemList(path);
  // The folder is not checked for existence or created; success means only that the item list was
  // made.
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------
// Listing folders.

std::vector<mmwindows::TShellEntry> mmwindows::ShellListFolder(const std::string& Path, bool IncludeFiles) {
  std::vector<TShellEntry> list;
  DIR* dir = opendir(Path.empty() ? "/" : Path.c_str());
  // A folder that cannot be opened gives the same empty list as one with nothing to show.
  if (!dir) return list;
  std::string base = Path;
  if (base.empty() || base.back() != '/') base += '/';
  while (dirent* e = readdir(dir)) {
    // Drops "." and ".." together with the hidden names.
    if (e->d_name[0] == '.') continue;
    struct stat st;
    // Links are followed; one that leads nowhere is left out.
    if (stat((base + e->d_name).c_str(), &st) != 0) continue;
    // Taken from stat, so a link to a folder counts as a folder.
    bool folder = S_ISDIR(st.st_mode);
    if (!folder && !IncludeFiles) continue;
    list.push_back(TShellEntry{e->d_name, folder});
  }
  closedir(dir);
  // Sorted by each name's key, made once, rather than comparing the names anew each time.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(list.size());
  // The index leads back to the entry after sorting and also breaks ties: names with equal keys
  // keep the order in which they were read.
  for (size_t i = 0; i < list.size(); ++i) order.emplace_back(AnsiCompareTextKey(list[i].Name), i);
  std::sort(order.begin(), order.end());
  std::vector<TShellEntry> sorted;
  sorted.reserve(list.size());
  // Each index occurs once in order, so no entry is moved from twice.
  for (const auto& entry : order) sorted.push_back(std::move(list[entry.second]));
  return sorted;
}

std::string mmwindows::ShellRealPath(const std::string& Path) {
  // With a null buffer realpath allocates the result, which is freed below; it fails when a part
  // of the path does not exist, giving "".
  char* real = realpath(Path.c_str(), nullptr);
  if (!real) return "";
  std::string result = real;
  std::free(real);
  return result;
}
