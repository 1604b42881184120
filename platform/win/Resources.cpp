/*
 * Keeps the resources that modules register and serves them through the Win32 resource calls.
 * Constructing a TResourceRegistration sorts its files into strings and typed items, and
 * destroying it takes them out again; one list under one lock holds them. A lookup goes from
 * FindResource to LoadResource and SizeofResource, which accept a handle only while its item is
 * listed. Cursors are cached as shared handles over the same data. Version information goes
 * another way: it is read from a section of the file asked about and packed into a block, which
 * VerQueryValue then searches.
 */
#include "win/Resources.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Handles.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/SysInfo.h"

namespace {

// The address of an item is its HRSRC, so items are allocated one by one and stay in place when
// the list grows. Data points at the registered bytes, which the item does not own.
struct TResourceItem {
  uintptr_t Type = 0;
  std::string TypeName;  // upper case, for a named type (Type 0)
  uint32_t Id = 0;       // 0 when named
  std::string Name;      // upper case
  const unsigned char* Data = nullptr;
  size_t Size = 0;
};

// The resources of one registration. Several registrations may name the same Module, so lookups
// must go through the whole list and not stop at the first match of Module.
struct TModuleResources {
  const TResourceRegistration* Owner = nullptr;
  HMODULE Module = nullptr;
  std::map<uint32_t, std::string> Strings;
  std::vector<std::unique_ptr<TResourceItem>> Items;
};

// The object behind an HCURSOR. Its Info holds a pointer to the registered bytes, not a copy,
// which is why the handle is closed with the module's last registration.
class TCursorObject : public TKernelObject {
 public:
  TCursorResource Info;
};

// Lock guards both Modules and Cursors. The helpers below that take a TResourceState do not lock:
// their callers hold Lock already, and std::mutex must not be locked twice by one thread.
struct TResourceState {
  std::mutex Lock;
  std::vector<std::unique_ptr<TModuleResources>> Modules;
  std::map<std::pair<HMODULE, std::string>, HANDLE> Cursors;  // shared cursor handles
};

TResourceState& State() {
  static TResourceState* state = new TResourceState;  // outlives every static destructor
  return *state;
}

// Only ASCII letters change; other bytes, such as those of UTF-8 sequences, stay as they are,
// whatever the locale.
std::string UpperName(const std::string& Name) {
  std::string result = Name;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return result;
}

// The limit of five digits keeps std::stoul from throwing on overflow, but still lets through
// numbers up to 99999. Callers that need a 16-bit id check for 0xFFFF themselves.
bool AllDigits(const std::string& S) {
  return !S.empty() && S.size() <= 5 && std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each line is an id, a tab and the text. Empty lines, lines starting with '#' and lines without a
// valid id are skipped, and a later line with the same id replaces the earlier one.
void ParseStrings(const unsigned char* Data, size_t Size, std::map<uint32_t, std::string>& Strings) {
  std::string text(reinterpret_cast<const char*>(Data), Size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || !AllDigits(line.substr(0, tab))) continue;
    uint32_t id = uint32_t(std::stoul(line.substr(0, tab)));
    if (id > 0xFFFF) continue;
    std::string value;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        char next = line[i + 1];
        if (next == 'n' || next == 't' || next == '\\') {
          value += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
          ++i;
          continue;
        }
      }
      value += line[i];
    }
    Strings[id] = value;
  }
}

// A stem of digits becomes a number, so "00012" is stored as id 12. "70000" does not fit in 16
// bits and is kept as a name. The bytes are not copied and must outlive the item.
void AddItem(TModuleResources& Module, uintptr_t Type, const std::string& Stem, const unsigned char* Data,
             size_t Size) {
  auto item = std::make_unique<TResourceItem>();
  item->Type = Type;
  if (AllDigits(Stem) && std::stoul(Stem) <= 0xFFFF)
    item->Id = uint32_t(std::stoul(Stem));
  else
    item->Name = UpperName(Stem);
  item->Data = Data;
  item->Size = Size;
  Module.Items.push_back(std::move(item));
}

TModuleResources* FindModule(TResourceState& S, HMODULE Module, size_t Start = 0) {
  for (size_t i = Start; i < S.Modules.size(); ++i)
    if (S.Modules[i]->Module == Module) return S.Modules[i].get();
  return nullptr;
}

// A name comes as a number in the pointer itself, as "#12", or as text. The number must be tested
// for first, because such a pointer cannot be read as a string. An item made from the stem "12" is
// found by the number 12 or by "#12", but not by "12", since it has no Name.
bool Matches(const TResourceItem& Item, LPCSTR Name) {
  if (IS_INTRESOURCE(Name)) return Item.Name.empty() && Item.Id == uint32_t(reinterpret_cast<uintptr_t>(Name));
  std::string name = Name;
  if (!name.empty() && name[0] == '#' && AllDigits(name.substr(1)))
    return Item.Name.empty() && Item.Id == std::stoul(name.substr(1));
  return !Item.Name.empty() && Item.Name == UpperName(name);
}

// Gives 0 for a type named by text; FindItem then compares the type's name instead.
uintptr_t TypeNumber(LPCSTR Type) {
  if (IS_INTRESOURCE(Type)) return reinterpret_cast<uintptr_t>(Type);
  std::string type = Type ? Type : "";
  if (!type.empty() && type[0] == '#' && AllDigits(type.substr(1))) return std::stoul(type.substr(1));
  return 0;
}

// Type and TypeName can be compared together because only one of them is ever set: a numeric type
// goes with an empty name and a named type with 0. When two registrations of a module hold the
// same resource, the one registered first is found.
TResourceItem* FindItem(TResourceState& S, HMODULE Module, LPCSTR Name, LPCSTR Type) {
  uintptr_t type = TypeNumber(Type);
  const std::string typeName = type ? std::string() : UpperName(Type ? Type : "");
  if (!type && typeName.empty()) return nullptr;
  for (auto& m : S.Modules) {
    if (m->Module != Module) continue;
    for (auto& item : m->Items)
      if (item->Type == type && item->TypeName == typeName && Matches(*item, Name)) return item.get();
  }
  return nullptr;
}

// Compares addresses only and does not read through ResInfo, so a handle whose item is gone can be
// turned down without touching freed memory.
bool KnownItem(TResourceState& S, HRSRC ResInfo) {
  auto* wanted = reinterpret_cast<TResourceItem*>(ResInfo);
  for (auto& m : S.Modules)
    for (auto& item : m->Items)
      if (item.get() == wanted) return true;
  return false;
}

// A null module means the program itself. LoadCursor does not use this, because a null instance
// means the system's cursors there.
HMODULE ModuleOrProgram(HMODULE Module) { return Module ? Module : MainInstance(); }

// ---------------------------------------------------------------------------------
// Version information.

// The contents of a named section of an ELF file, read without loading the file.
bool ReadElfSection(const std::string& Path, const char* Section, std::string& Out) {
  int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Reads at an absolute offset. A short read counts as a failure, so a truncated file is not
  // taken for a whole one.
  auto readAt = [fd](void* Buffer, size_t Size, uint64_t Offset) {
    return pread(fd, Buffer, Size, off_t(Offset)) == ssize_t(Size);
  };
  bool found = false;
  Elf64_Ehdr header;
  // Only 64-bit ELF files with the expected section entry size are read. The bound on e_shnum
  // limits the allocation below, and e_shstrndx must be a valid index because it picks the name
  // table out of the sections.
  if (readAt(&header, sizeof(header), 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
      header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr) && header.e_shnum > 0 &&
      header.e_shnum < 4096 && header.e_shstrndx < header.e_shnum) {
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
      const Elf64_Shdr& names = sections[header.e_shstrndx];
      std::string table(std::min<uint64_t>(names.sh_size, 1 << 20), '\0');
      if (readAt(table.data(), table.size(), names.sh_offset)) {
        for (const Elf64_Shdr& s : sections) {
          // The offset is checked against the part of the table that was read. The string's own
          // terminator ends the comparison even if the table has none.
          if (s.sh_name >= table.size() || std::strcmp(table.c_str() + s.sh_name, Section) != 0) continue;
          // A SHT_NOBITS section has no bytes in the file. Such a section, or one over 1 MiB, ends
          // the search as not found.
          if (s.sh_type == SHT_NOBITS || s.sh_size > (1 << 20)) break;
          Out.assign(size_t(s.sh_size), '\0');
          found = readAt(Out.data(), Out.size(), s.sh_offset);
          break;
        }
      }
    }
  }
  close(fd);
  // Text is cut at the first zero byte: "A\0B\0" leaves "A". Without a zero, find gives npos and
  // the size stays as it is.
  if (found) Out.resize(std::min(Out.size(), Out.find('\0')));  // the first resource wins
  return found;
}

// Tries the path as given, then ignoring case, then as a library. The result is empty when nothing
// was found, which VersionBlockOf relies on.
std::string VersionFile(const std::string& FileName) {
  std::string path = FileName.find('\\') != std::string::npos ? WinPathToNative(FileName) : FileName;
  if (access(path.c_str(), F_OK) == 0) return path;
  std::string found = FindFileIgnoringCase(path);
  if (!found.empty()) return found;
  // A library named in the system folder is found where LoadLibrary finds it by its name.
  const size_t slash = path.rfind('/');
  // Only when the folder part equals the system folder is the bare file name looked up as a
  // library.
  if (slash != std::string::npos) {
    char system[MAX_PATH] = "";
    GetSystemDirectory(system, sizeof(system));
    if (path.compare(0, slash, system) == 0) {
      std::string library = FindLibraryFile(path.substr(slash + 1));
      if (!library.empty()) return library;
    }
  }
  return FindLibraryFile(path);
}

struct TVersionText {
  std::vector<std::pair<std::string, std::string>> Strings;
  std::vector<DWORD> Translations;
};

// Reads "key=value" lines. "Translation" lines are collected apart, and all others are kept in
// their order, duplicates included.
void ParseVersion(const std::string& Text, TVersionText& V) {
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Translation") {
      std::vector<uint32_t> numbers;
      std::string digits;
      // Numbers are runs of exactly four hex digits, with or without separators, so "0409 04E4"
      // and "040904E4" both give 0x0409 and 0x04E4. A shorter run is dropped.
      for (char c : value + " ") {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
          digits += c;
          if (digits.size() == 4) {
            numbers.push_back(uint32_t(std::stoul(digits, nullptr, 16)));
            digits.clear();
          }
        } else {
          digits.clear();
        }
      }
      // The first number of a pair goes into the low half and the second into the high half: 0409
      // 04E4 becomes 0x04E40409. A last number without a partner is ignored.
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) V.Translations.push_back(numbers[i] | (numbers[i + 1] << 16));
    } else {
      V.Strings.emplace_back(key, value);
    }
  }
  // There is always at least one translation, since VerQueryValue finds strings only under a
  // listed one.
  if (V.Translations.empty()) V.Translations.push_back(0x0409 | (0x04E4u << 16));
}

// Accepts dots or commas and skips spaces; missing parts stay 0 and each part stops at 65535.
// "6.0.2600.0" gives MS 0x00060000 and LS 0x0A280000. A fourth separator or any other character
// ends the number.
void ParseVersionNumber(const std::string& Text, DWORD& MS, DWORD& LS) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t index = 0;
  for (char c : Text) {
    if (c >= '0' && c <= '9')
      parts[index] = std::min<uint32_t>(parts[index] * 10 + uint32_t(c - '0'), 0xFFFF);
    else if ((c == '.' || c == ',') && index < 3)
      ++index;
    else if (c != ' ')
      break;
  }
  MS = (parts[0] << 16) | parts[1];
  LS = (parts[2] << 16) | parts[3];
}

constexpr uint32_t VersionMagic = 0x4956'4D4D;  // "MMVI"

void Put32(std::string& Block, uint32_t Value) { Block.append(reinterpret_cast<const char*>(&Value), 4); }
// The stored length leaves out the terminating zero. "AB" takes 4 bytes of length, 2 of text, the
// zero and one byte of padding, 8 in all. readText in VerQueryValue steps over texts by the same
// rule, so the two must change together.
void PutText(std::string& Block, const std::string& Text) {
  Put32(Block, uint32_t(Text.size()));
  Block += Text;
  Block += '\0';
  while (Block.size() % 4) Block += '\0';
}

// The block GetFileVersionInfo hands out: magic, total size, the fixed record, the
// translations, then the strings as (key, value) pairs, each text with its length
// and a terminating zero, padded to 4 bytes.
std::string BuildVersionBlock(const std::string& Text, bool Library) {
  TVersionText v;
  ParseVersion(Text, v);
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = 0x00010000;
  std::string fileVersion, productVersion;
  // If a key is repeated, the last one sets the fixed record, while VerQueryValue returns the
  // first one as text.
  for (auto& [key, value] : v.Strings) {
    if (key == "FileVersion") fileVersion = value;
    if (key == "ProductVersion") productVersion = value;
  }
  ParseVersionNumber(fileVersion, fixed.dwFileVersionMS, fixed.dwFileVersionLS);
  ParseVersionNumber(productVersion.empty() ? fileVersion : productVersion, fixed.dwProductVersionMS,
                     fixed.dwProductVersionLS);
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = Library ? VFT_DLL : VFT_APP;
  std::string block;
  Put32(block, VersionMagic);
  // Holds the place of the total size, which is known only at the end and written at offset 4
  // below.
  Put32(block, 0);
  block.append(reinterpret_cast<const char*>(&fixed), sizeof(fixed));
  Put32(block, uint32_t(v.Translations.size()));
  for (DWORD t : v.Translations) Put32(block, t);
  Put32(block, uint32_t(v.Strings.size()));
  for (auto& [key, value] : v.Strings) {
    PutText(block, key);
    PutText(block, value);
  }
  uint32_t size = uint32_t(block.size());
  std::memcpy(block.data() + 4, &size, 4);
  return block;
}

// "Explorer.exe" in the Windows folder, which exists only as a version resource.
bool IsShellProgram(const std::string& FileName) {
  std::string path = FileName.find('\\') != std::string::npos ? WinPathToNative(FileName) : FileName;
  char folder[MAX_PATH];
  UINT length = GetWindowsDirectory(folder, MAX_PATH);
  // GetWindowsDirectory returns 0 on failure, and the size it needs when the buffer is too small;
  // the folder is not usable in either case.
  if (length == 0 || length >= MAX_PATH) return false;
  std::string shell = folder;
  if (shell.empty() || shell.back() != '/') shell += '/';
  return AnsiSameText(path, shell + "explorer.exe");
}

// Both GetFileVersionInfoSize and GetFileVersionInfo come here and build the block anew, so the
// size and the contents agree as long as the file does not change between the calls. Each failure
// here sets the last error.
bool VersionBlockOf(LPCSTR FileName, std::string& Block) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string path = VersionFile(FileName);
  if (path.empty() && IsShellProgram(FileName)) {
    // The shell's version resource tells the language of the user's desktop: here it
    // is the locale's, in the code page of the system's 8-bit text.
    char translation[32];
    std::snprintf(translation, sizeof translation, "Translation=%04X 04E4\n", GetUserDefaultLangID());
    Block = BuildVersionBlock(std::string(translation) + "FileVersion=6.0.2600.0\n", false);
    return true;
  }
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string text;
  if (!ReadElfSection(path, "mm_version", text) || text.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  // Only a path ending in ".so" is marked as a library; a name such as "x.so.1" is marked as a
  // program.
  bool library = path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0;
  Block = BuildVersionBlock(text, library);
  return true;
}

// Copies the bytes because P need not be aligned: the caller chooses where the block lies.
uint32_t Get32(const unsigned char* P) {
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}

}  // namespace

HINSTANCE MainInstance() { return GetModuleHandle(nullptr); }

// The folder of each path decides the resource type and the file name without its extension the
// resource's name. Files nested deeper, and files outside a folder other than the two text files,
// are left out. The module is the one this object lies in, so the object must be defined in the
// module whose resources it registers. The file data is not copied.
TResourceRegistration::TResourceRegistration(const TResourceFile* Files, size_t Count) {
  auto module = std::make_unique<TModuleResources>();
  module->Owner = this;
  module->Module = ModuleOfAddress(this);
  for (size_t i = 0; i < Count; ++i) {
    std::string path = Files[i].Path;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    // A name that only starts with a dot has no extension to cut and is kept whole.
    std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    const unsigned char* data = Files[i].Data;
    size_t size = Files[i].Size;
    if (path == "strings.txt") {
      ParseStrings(data, size, module->Strings);
    } else if (path == "version.txt") {
      AddItem(*module, 16, "1", data, size);
    } else if (folder == "bitmaps") {
      // The 14-byte file header of a .bmp is dropped, because a bitmap resource starts at its info
      // header, where LoadBitmap expects it.
      if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
        data += 14;
        size -= 14;
      }
      AddItem(*module, 2, stem, data, size);
    } else if (folder == "cursors") {
      // Type 12 is RT_GROUP_CURSOR, the type LoadCursor asks for.
      AddItem(*module, 12, stem, data, size);
    } else if (folder == "rcdata") {
      AddItem(*module, 10, stem, data, size);
    } else if (!folder.empty() && folder.find('/') == std::string::npos) {
      // Any other folder is a type of that name ("MPA").
      AddItem(*module, 0, stem, data, size);
      module->Items.back()->TypeName = UpperName(folder);
    }
  }
  // The lock is taken only now that the module is complete, so other threads never see a
  // half-filled one.
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.Modules.push_back(std::move(module));
}

// Frees the items, so HRSRC values taken from this registration are invalid from here on.
TResourceRegistration::~TResourceRegistration() {
  auto& s = State();
  std::vector<HANDLE> cursors;
  {
    std::lock_guard<std::mutex> guard(s.Lock);
    auto it = std::find_if(s.Modules.begin(), s.Modules.end(), [this](auto& m) { return m->Owner == this; });
    if (it == s.Modules.end()) return;
    HMODULE module = (*it)->Module;
    // The module must leave the list before the cursors are checked: FindModule then finds only
    // other registrations of the same module, and if there is one, the cursors stay.
    s.Modules.erase(it);
    // Cursor handles point into the module's data: they go with it.
    for (auto c = s.Cursors.begin(); c != s.Cursors.end();)
      if (c->first.first == module && !FindModule(s, module)) {
        cursors.push_back(c->second);
        c = s.Cursors.erase(c);
      } else {
        ++c;
      }
  }
  // Closed after the lock is released; the entries are already out of the cache, so LoadCursor
  // cannot hand these handles out any more.
  for (HANDLE h : cursors) CloseHandle(h);
}

// Gives an empty string both for an unknown id and for an empty text. The result is a copy, so it
// stays valid after the module is gone.
std::string LoadString(HINSTANCE Instance, UINT Id) {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  HMODULE module = ModuleOrProgram(Instance);
  for (auto& m : s.Modules) {
    if (m->Module != module) continue;
    auto it = m->Strings.find(Id);
    if (it != m->Strings.end()) return it->second;
  }
  return std::string();
}

int LoadString(HINSTANCE Instance, UINT Id, LPSTR Buffer, int BufferMax) {
  if (!Buffer || BufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One byte is kept for the terminating zero: a BufferMax of 8 leaves at most 7 bytes of text.
  std::string text = Utf8Cap(LoadString(Instance, Id), size_t(BufferMax - 1));
  std::memcpy(Buffer, text.c_str(), text.size() + 1);
  if (text.empty()) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return int(text.size());
}

int LoadStringA(HINSTANCE Instance, UINT Id, LPSTR Buffer, int BufferMax) {
  return LoadString(Instance, Id, Buffer, BufferMax);
}

HRSRC FindResource(HMODULE Module, LPCSTR Name, LPCSTR Type) {
  if (!Name || !Type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  TResourceItem* item = FindItem(s, ModuleOrProgram(Module), Name, Type);
  if (!item) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return reinterpret_cast<HRSRC>(item);
}

HRSRC FindResourceA(HMODULE Module, LPCSTR Name, LPCSTR Type) { return FindResource(Module, Name, Type); }

// The HGLOBAL is simply the address of the registered bytes. Nothing is allocated, so LockResource
// only casts and FreeResource has nothing to release. The module argument is ignored because the
// item alone identifies the data.
HGLOBAL LoadResource(HMODULE, HRSRC ResInfo) {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (!ResInfo || !KnownItem(s, ResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto* item = reinterpret_cast<TResourceItem*>(ResInfo);
  return reinterpret_cast<HGLOBAL>(const_cast<unsigned char*>(item->Data));
}

// Null passes through, so a caller may chain the calls and check only the final pointer, as
// LoadBitmap does.
LPVOID LockResource(HGLOBAL ResData) { return reinterpret_cast<LPVOID>(ResData); }

DWORD SizeofResource(HMODULE, HRSRC ResInfo) {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (!ResInfo || !KnownItem(s, ResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return DWORD(reinterpret_cast<TResourceItem*>(ResInfo)->Size);
}

// FALSE is the success result of this call in Win32.
BOOL FreeResource(HGLOBAL) { return FALSE; }

// The same instance and name give the same handle until the module goes. The lock is held from the
// search of the cache to the storing of the new handle, so two threads cannot create two handles
// for one cursor. Failures are not cached.
HCURSOR LoadCursor(HINSTANCE Instance, LPCSTR Name) {
  if (!Name) return nullptr;
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  // A number is written as "#12", so the number 12 and the text "#12" share one cache entry for a
  // module.
  std::string key = IS_INTRESOURCE(Name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(Name)) : UpperName(Name);
  auto cached = s.Cursors.find({Instance, key});
  if (cached != s.Cursors.end()) return reinterpret_cast<HCURSOR>(cached->second);
  auto object = std::make_shared<TCursorObject>();
  if (!Instance) {
    uintptr_t id = reinterpret_cast<uintptr_t>(Name);
    // Without an instance only the numbers 32512 to 32651 are accepted. Such a cursor carries just
    // its Id, with no module data.
    if (!IS_INTRESOURCE(Name) || id < 32512 || id > 32651) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    object->Info.Id = uint32_t(id);
  } else {
    TResourceItem* item = FindItem(s, Instance, Name, RT_GROUP_CURSOR);
    if (!item) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    object->Info.Module = Instance;
    object->Info.Id = item->Id;
    object->Info.Name = item->Name;
    object->Info.Data = item->Data;
    object->Info.Size = item->Size;
  }
  HANDLE handle = CreateHandle(object);
  s.Cursors[{Instance, key}] = handle;
  return reinterpret_cast<HCURSOR>(handle);
}

HCURSOR LoadCursorA(HINSTANCE Instance, LPCSTR Name) { return LoadCursor(Instance, Name); }

// Info is left unchanged on failure. The Data it receives still points into the module's bytes and
// is valid only while the module stays registered.
bool GetCursorResource(HCURSOR Cursor, TCursorResource& Info) {
  auto object = ReferenceHandleAs<TCursorObject>(reinterpret_cast<HANDLE>(Cursor));
  if (!object) return false;
  Info = object->Info;
  return true;
}

DWORD GetFileVersionInfoSize(LPCSTR FileName, DWORD* Handle) {
  if (Handle) *Handle = 0;
  std::string block;
  return VersionBlockOf(FileName, block) ? DWORD(block.size()) : 0;
}

DWORD GetFileVersionInfoSizeA(LPCSTR FileName, DWORD* Handle) { return GetFileVersionInfoSize(FileName, Handle); }

// Len must cover the whole block; a smaller buffer gets ERROR_INSUFFICIENT_BUFFER and no partial
// copy.
BOOL GetFileVersionInfo(LPCSTR FileName, DWORD, DWORD Len, LPVOID Data) {
  std::string block;
  if (!Data || !VersionBlockOf(FileName, block)) return FALSE;
  if (Len < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(Data, block.data(), block.size());
  return TRUE;
}

BOOL GetFileVersionInfoA(LPCSTR FileName, DWORD Handle, DWORD Len, LPVOID Data) {
  return GetFileVersionInfo(FileName, Handle, Len, Data);
}

// Searches a block made by BuildVersionBlock. The pointers handed out lie inside the caller's
// block, so they live as long as it does and must not be freed. Queries ignore case and accept
// either kind of slash.
BOOL VerQueryValue(LPCVOID Block, LPCSTR SubBlock, LPVOID* Buffer, UINT* Len) {
  if (!Block || !SubBlock || !Buffer || !Len) return FALSE;
  auto* base = static_cast<const unsigned char*>(Block);
  if (Get32(base) != VersionMagic) return FALSE;
  size_t total = Get32(base + 4);
  const size_t fixedAt = 8, countAt = fixedAt + sizeof(VS_FIXEDFILEINFO);
  if (total < countAt + 4) return FALSE;
  std::string query = SubBlock;
  std::replace(query.begin(), query.end(), '/', '\\');
  while (query.size() > 1 && query.back() == '\\') query.pop_back();
  std::string folded = FoldNameCase(query);
  if (folded.empty() || folded == "\\") {
    *Buffer = const_cast<unsigned char*>(base + fixedAt);
    *Len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  uint32_t translations = Get32(base + countAt);
  size_t pos = countAt + 4;
  // Dividing the remaining size, instead of multiplying the count, keeps a huge count from
  // wrapping around.
  if (translations > (total - pos) / 4) return FALSE;
  const unsigned char* translationData = base + pos;
  pos += translations * 4;
  if (folded == "\\varfileinfo\\translation") {
    *Buffer = const_cast<unsigned char*>(translationData);
    *Len = translations * 4;
    return TRUE;
  }
  const std::string prefix = "\\stringfileinfo\\";
  // After the prefix come eight hex digits, a backslash and at least one character of the key, ten
  // characters at the least.
  if (folded.compare(0, prefix.size(), prefix) != 0 || folded.size() < prefix.size() + 10 ||
      folded[prefix.size() + 8] != '\\')
    return FALSE;
  std::string pair = folded.substr(prefix.size(), 8);
  if (!std::all_of(pair.begin(), pair.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return FALSE;
  uint32_t number = uint32_t(std::stoul(pair, nullptr, 16));
  // The query puts the language first, while the block keeps it in the low half, so the halves are
  // swapped: "040904E4" is looked for as 0x04E40409.
  DWORD wanted = (number >> 16) | ((number & 0xFFFF) << 16);
  bool known = false;
  for (uint32_t i = 0; i < translations; ++i) known = known || Get32(translationData + 4 * i) == wanted;
  if (!known) return FALSE;
  // The strings are stored once and shared: any listed translation leads to the same texts.
  std::string key = folded.substr(prefix.size() + 9);
  if (pos + 4 > total) return FALSE;
  uint32_t strings = Get32(base + pos);
  pos += 4;
  auto readText = [&](size_t& At, const unsigned char*& Text, uint32_t& Length) {
    if (At + 4 > total) return false;
    Length = Get32(base + At);
    if (Length > total - At - 4 - 1) return false;
    Text = base + At + 4;
    At += 4 + Length + 1;
    // Moves on to the next multiple of 4, as PutText padded it: a text of 5 bytes at 100 ends at
    // 110, and the next one starts at 112.
    At = (At + 3) & ~size_t(3);
    return true;
  };
  for (uint32_t i = 0; i < strings; ++i) {
    const unsigned char *name, *value;
    uint32_t nameLength, valueLength;
    // The value is read even when the name does not match, because pos must move past both.
    if (!readText(pos, name, nameLength) || !readText(pos, value, valueLength)) return FALSE;
    if (FoldNameCase(std::string(reinterpret_cast<const char*>(name), nameLength)) == key) {
      *Buffer = const_cast<unsigned char*>(value);
      *Len = valueLength + 1;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL VerQueryValueA(LPCVOID Block, LPCSTR SubBlock, LPVOID* Buffer, UINT* Len) {
  return VerQueryValue(Block, SubBlock, Buffer, Len);
}
