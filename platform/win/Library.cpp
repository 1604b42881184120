/*
 * Offers the Windows module calls on top of dlopen, dlsym and dladdr. A module handle is the
 * address at which the module is mapped, so handles from LoadLibrary, GetModuleHandle and
 * ModuleOfAddress can be compared with each other. LoadLibrary and FreeLibrary keep their own
 * reference counts in a locked table; modules that came in another way are found by walking the
 * loaded objects. Names pass through LibraryFileName first, so a Windows name leads to a
 * lower-case "lib*.so" file.
 */
#include "win/Library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "base/Handles.h"
#include "win/Log.h"
#include "win/Paths.h"

namespace {

// One entry owns one dlopen handle, however high References is; the handle is closed when the
// count reaches zero.
struct TLoadedLibrary {
  void* Handle = nullptr;
  int32_t References = 0;
  std::string Path;
};

struct TLibraryTable {
  // Recursive: a library's start-up code, run inside dlopen, may load or bind libraries too.
  std::recursive_mutex Lock;
  std::map<uintptr_t, TLoadedLibrary> Loaded;  // by module address
};

TLibraryTable& Table() {
  static TLibraryTable* table = new TLibraryTable;  // outlives every static destructor
  return *table;
}

// Swapped in one step by SetErrorMode, so threads that set it together each get the value they
// replaced.
std::atomic<UINT> ErrorMode{0};

// Keeps the slash, so a file name can be appended directly: "/opt/app/run" gives "/opt/app/".
std::string FolderOf(const std::string& Path) {
  size_t slash = Path.rfind('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  // readlink writes no final zero, so the length has to come from its result.
  return std::string(buffer, size_t(n));
}

bool FileExists(const std::string& Path) { return !Path.empty() && access(Path.c_str(), F_OK) == 0; }

// Compares the normalised name, so "KERNEL32.DLL" and "kernel32" both match. A name with a folder
// does not, since the folder stays in front.
bool IsPlatformAlias(const std::string& Name) {
  std::string file = LibraryFileName(Name);
  return file == "libkernel32.so";
}

HMODULE PlatformModule() {
  // Only its address matters: it lies in whichever module this code is linked into, be it the
  // program or a shared library.
  static const char anchor = 0;
  return ModuleOfAddress(&anchor);
}

// The mapping start of a loaded object, the same value dladdr reports as its base.
uintptr_t MappingStart(const dl_phdr_info* Info) {
  uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < Info->dlpi_phnum; ++i)
    if (Info->dlpi_phdr[i].p_type == PT_LOAD && Info->dlpi_phdr[i].p_vaddr < lowest)
      lowest = Info->dlpi_phdr[i].p_vaddr;
  if (lowest == UINTPTR_MAX) lowest = 0;
  uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // dlpi_addr is an offset and not the start itself: a program linked at 0x400000 has offset 0 and
  // lowest segment 0x400000. Rounding down to the page, a power of two, matches how segments are
  // mapped: 0x7000 + 0x234 gives 0x7000 with 4096-byte pages.
  return (Info->dlpi_addr + lowest) & ~(page - 1);
}

struct TModuleInfo {
  uintptr_t Base = 0;
  std::string Path;  // empty for the program itself
  bool Program = false;
};

// A snapshot: a module in the list may be unloaded by another thread after it was taken.
std::vector<TModuleInfo> LoadedModules() {
  std::vector<TModuleInfo> modules;
  dl_iterate_phdr(
      [](dl_phdr_info* Info, size_t, void* Data) -> int {
        auto* list = static_cast<std::vector<TModuleInfo>*>(Data);
        TModuleInfo m;
        m.Base = MappingStart(Info);
        m.Program = list->empty();  // the program comes first
        if (Info->dlpi_name) m.Path = Info->dlpi_name;
        list->push_back(std::move(m));
        // Zero tells dl_iterate_phdr to go on; another value would end the walk early.
        return 0;
      },
      &modules);
  return modules;
}

// A dlopen handle for any module in the process; the caller passes it to dlclose.
void* OpenModuleHandle(HMODULE Module, std::string* Path) {
  uintptr_t base = reinterpret_cast<uintptr_t>(Module);
  for (const TModuleInfo& m : LoadedModules()) {
    if (m.Base != base) continue;
    if (m.Program) {
      if (Path) *Path = ProgramPath();
      // A null name is how dlopen gives a handle for the running program.
      return dlopen(nullptr, RTLD_LAZY);
    }
    if (Path) *Path = m.Path;
    // RTLD_NOLOAD finds a module that is already present and does not bring one in. It still adds
    // a reference, which the caller's dlclose takes back.
    return m.Path.empty() ? nullptr : dlopen(m.Path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  }
  return nullptr;
}

FARPROC FindExport(void* Handle, HMODULE Module, LPCSTR Name) {
  const void* proc = nullptr;
  // A small number in place of a name pointer is an ordinal; it must be tested first, as dlsym
  // would treat it as an address.
  if (IS_INTRESOURCE(Name)) {
    uint32_t ordinal = uint32_t(reinterpret_cast<uintptr_t>(Name));
    auto* table = static_cast<const TOrdinalEntry*>(dlsym(Handle, MM_ORDINAL_TABLE_NAME));
    // dlsym may have found the table of a library this one depends on; its ordinals would name the
    // wrong functions.
    if (table && ModuleOfAddress(table) == Module) {
      // The table ends with an entry whose Proc is null.
      for (; table->Proc; ++table)
        if (table->Ordinal == ordinal) {
          proc = table->Proc;
          break;
        }
    }
  } else {
    proc = dlsym(Handle, Name);
    // dlsym also searches the libraries this one depends on; the original only
    // finds the module's own exports.
    if (proc && ModuleOfAddress(proc) != Module) proc = nullptr;
  }
  if (!proc) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(const_cast<void*>(proc));
}

}  // namespace

// "Plugins\Foo.dll" has its file part turned into "libfoo.so", while the folder keeps its case. A
// name that already ends in ".so" keeps its spelling and gets no "lib" in front.
std::string LibraryFileName(const std::string& Name) {
  std::string path = Name.find('\\') != std::string::npos ? WinPathToNative(Name) : Name;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) return folder + file;
  size_t dot = file.rfind('.');
  // Only the last extension goes: "Foo.Bar.dll" becomes "libfoo.bar.so". A dot at the very start
  // is not taken for an extension.
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  for (char& c : file)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return folder + "lib" + file + ".so";
}

std::string FindLibraryFile(const std::string& Name) {
  if (Name.empty()) return std::string();
  std::string file = LibraryFileName(Name);
  // A name with a folder is checked in that place alone; the search below is for bare names.
  if (file.find('/') != std::string::npos) return FileExists(file) ? file : std::string();
  std::vector<std::string> folders;
  std::string program = ProgramPath();
  if (!program.empty()) folders.push_back(FolderOf(program));
  if (const char* extra = getenv("MM_LIBRARY_PATH")) {
    std::string list = extra;
    size_t start = 0;
    // Splits at the colons and skips empty parts: "/a::/b" adds "/a/" and "/b/". These come after
    // the program's own folder, which therefore wins when both hold the file.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string folder = list.substr(start, end - start);
      if (!folder.empty()) folders.push_back(folder.back() == '/' ? folder : folder + "/");
      start = end + 1;
    }
  }
  for (const std::string& folder : folders)
    if (FileExists(folder + file)) return folder + file;
  return std::string();
}

HMODULE ModuleOfAddress(const void* Address) {
  Dl_info info;
  if (!Address || dladdr(Address, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE LoadLibrary(LPCSTR FileName) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Not entered in the table and not counted; FreeLibrary answers TRUE for this module to match.
  if (IsPlatformAlias(FileName)) return PlatformModule();
  std::string path = FindLibraryFile(FileName);
  if (path.empty()) {
    // Libraries that are optional are simply absent: no log line.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto& t = Table();
  std::lock_guard<std::recursive_mutex> guard(t.Lock);
  // RTLD_NOW makes a missing function show up here as a failed load, not later in the middle of a
  // call. RTLD_LOCAL keeps the library's symbols from resolving references of libraries loaded
  // after it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    LogMessage("LoadLibrary: " + path + " did not load: " + (why ? why : "unknown error"));
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  link_map* map = nullptr;
  HMODULE module = nullptr;
  // l_ld points to the library's dynamic section, which lies inside its mapping, so looking up
  // that address gives the module's base.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) module = ModuleOfAddress(map->l_ld);
  if (!module) {
    dlclose(handle);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // Creates an entry with zero references on the first load. A second load finds References at 1,
  // closes the extra dlopen handle and counts 2; two FreeLibrary calls then lead to one dlclose.
  TLoadedLibrary& entry = t.Loaded[reinterpret_cast<uintptr_t>(module)];
  if (entry.References > 0) dlclose(handle);  // dlopen counted it again; we count ourselves
  entry.Handle = entry.References > 0 ? entry.Handle : handle;
  entry.Path = path;
  ++entry.References;
  return module;
}

HMODULE LoadLibraryA(LPCSTR FileName) { return LoadLibrary(FileName); }

FARPROC GetProcAddress(HMODULE Module, LPCSTR Name) {
  if (!Module || !Name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  {
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.Lock);
    auto it = t.Loaded.find(reinterpret_cast<uintptr_t>(Module));
    // Looked up while the lock is held, so another thread's FreeLibrary cannot close the handle
    // during the search.
    if (it != t.Loaded.end()) return FindExport(it->second.Handle, Module, Name);
  }
  // For modules that LoadLibrary did not bring in, such as the program or a linked library, a
  // handle is borrowed for this one search.
  void* handle = OpenModuleHandle(Module, nullptr);
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  FARPROC proc = FindExport(handle, Module, Name);
  dlclose(handle);
  return proc;
}

BOOL FreeLibrary(HMODULE Module) {
  if (Module && Module == PlatformModule()) return TRUE;
  void* handle = nullptr;
  {
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.Lock);
    auto it = t.Loaded.find(reinterpret_cast<uintptr_t>(Module));
    if (it == t.Loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The entry leaves the table before the handle is closed, so no later call can pick up a dying
    // handle. A LoadLibrary that comes in between holds its own dlopen reference, and the dlclose
    // below then just drops this one.
    if (--it->second.References == 0) {
      handle = it->second.Handle;
      t.Loaded.erase(it);
    }
  }
  // Outside the lock: the library's static destructors may call back into the platform.
  if (handle) dlclose(handle);
  return TRUE;
}

UINT SetErrorMode(UINT Mode) { return ErrorMode.exchange(Mode); }

// Adds no reference, so the result must not be paired with a FreeLibrary. A null name gives the
// program, which is first in the list.
HMODULE GetModuleHandle(LPCSTR ModuleName) {
  std::vector<TModuleInfo> modules = LoadedModules();
  if (!ModuleName) return modules.empty() ? nullptr : reinterpret_cast<HMODULE>(modules.front().Base);
  if (IsPlatformAlias(ModuleName)) return PlatformModule();
  std::string wanted = LibraryFileName(ModuleName);
  bool withFolder = wanted.find('/') != std::string::npos;
  for (const TModuleInfo& m : modules) {
    if (m.Program || m.Path.empty()) continue;
    std::string path = m.Path;
    // A bare name is compared with the file part: "Foo.dll" matches "/opt/x/libfoo.so". Without a
    // slash in the path, rfind gives npos, and npos + 1 is 0, so the whole path is compared.
    if (withFolder ? path == wanted : path.substr(path.rfind('/') + 1) == wanted)
      return reinterpret_cast<HMODULE>(m.Base);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR ModuleName) { return GetModuleHandle(ModuleName); }

std::string GetModuleFileName(HMODULE Module) {
  if (!Module) return ProgramPath();
  {
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.Lock);
    auto it = t.Loaded.find(reinterpret_cast<uintptr_t>(Module));
    if (it != t.Loaded.end()) return it->second.Path;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(Module);
  for (const TModuleInfo& m : LoadedModules())
    if (m.Base == base) {
      if (m.Program) return ProgramPath();
      char resolved[PATH_MAX];
      // The loader may know the module by a relative or linked path; if it cannot be resolved, it
      // is returned as it stands.
      if (!m.Path.empty() && realpath(m.Path.c_str(), resolved)) return resolved;
      return m.Path;
    }
  // An empty text means an unknown module; the overload with a buffer turns it into
  // ERROR_MOD_NOT_FOUND.
  return std::string();
}

DWORD GetModuleFileName(HMODULE Module, LPSTR FileName, DWORD Size) {
  std::string path = GetModuleFileName(Module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!FileName || Size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The final zero needs room too. A path of 10 characters with Size 10 is cut to 9 and returns
  // 10; with Size 11 it fits and also returns 10. A result equal to Size thus tells the caller
  // that the path was cut.
  if (path.size() >= Size) {
    std::memcpy(FileName, path.data(), Size - 1);
    FileName[Size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return Size;
  }
  std::memcpy(FileName, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

DWORD GetModuleFileNameA(HMODULE Module, LPSTR FileName, DWORD Size) {
  return GetModuleFileName(Module, FileName, Size);
}
