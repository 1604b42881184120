/*
 * Reads and writes registry values by section and ident, with text as the written form. The
 * constructor opens the file's key as the current key; a read opens the section's sub-key, queries
 * the value and turns it into a kind plus content, from which the typed readers choose or fall
 * back to the default. The writers all end in WriteString, which creates the section when it is
 * missing and closes it before returning.
 */
#include "win/RegIniFile.h"

#include <vector>

namespace {
// A key handle that is closed (and so committed) when it goes; the current key
// itself is borrowed, not closed.
class TSectionKey {
 public:
  TSectionKey(HKEY Key, bool Owned) : FKey(Key), FOwned(Owned) {}
  ~TSectionKey() {
    if (FOwned && FKey) RegCloseKey(FKey);
  }
  // A copy would close the same handle twice.
  TSectionKey(const TSectionKey&) = delete;
  TSectionKey& operator=(const TSectionKey&) = delete;
  HKEY Key() const { return FKey; }

 private:
  HKEY FKey;
  bool FOwned;
};

enum class TValueKind { Missing, Text, Integer, Other };

struct TValue {
  TValueKind Kind = TValueKind::Missing;
  std::string Text;
  int32_t Integer = 0;
};

TValue QueryValue(HKEY Key, const std::string& Ident) {
  TValue result;
  DWORD type = REG_NONE, size = 0;
  if (!Key || RegQueryValueEx(Key, Ident.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return result;
  // The first call only told the size. The spare byte keeps the buffer non-empty for a value
  // without data.
  std::vector<BYTE> data(size_t(size) + 1, 0);
  if (RegQueryValueEx(Key, Ident.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return result;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    result.Kind = TValueKind::Text;
    result.Text.assign(reinterpret_cast<const char*>(data.data()), size);
    // The stored size normally counts the closing zero: abc is 4 bytes and is cut back to 3 here.
    size_t end = result.Text.find('\0');
    if (end != std::string::npos) result.Text.resize(end);
  } else if (type == REG_DWORD && size == sizeof(int32_t)) {
    result.Kind = TValueKind::Integer;
    // The lowest byte comes first: 1, 2, 0, 0 gives 513.
    result.Integer =
        int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
  } else {
    result.Kind = TValueKind::Other;
  }
  return result;
}

TValue QuerySectionValue(HKEY Current, const std::string& Section, const std::string& Ident) {
  if (!Current) return TValue();
  if (Section.empty()) return QueryValue(Current, Ident);
  HKEY key = nullptr;
  // Reading does not create a missing section.
  if (RegOpenKeyEx(Current, Section.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return TValue();
  TSectionKey section(key, true);
  return QueryValue(key, Ident);
}
}  // namespace

TRegIniFile::TRegIniFile(const std::string& FileName) : TRegIniFile(FileName, KEY_ALL_ACCESS) {}

TRegIniFile::TRegIniFile(const std::string& FileName, REGSAM AAccess) : TRegistry(AAccess), FFileName(FileName) {
  // A failure raises nothing here: without a current key, reads give their defaults and writes
  // raise ERegistryException.
  OpenKey(FileName, true);
}

std::string TRegIniFile::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) {
  TValue value = QuerySectionValue(CurrentKey(), Section, Ident);
  switch (value.Kind) {
    case TValueKind::Text: return value.Text;
    case TValueKind::Integer: return std::to_string(value.Integer);
    default: return Default;
  }
}

int32_t TRegIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
  TValue value = QuerySectionValue(CurrentKey(), Section, Ident);
  switch (value.Kind) {
    case TValueKind::Text: return StrToIntDef(value.Text, Default);
    case TValueKind::Integer: return value.Integer;
    default: return Default;
  }
}

bool TRegIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
  // The default goes through as 1 or 0, so that it comes back unchanged.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  HKEY key = nullptr;
  if (!Section.empty()) {
    DWORD disposition;
    if (!CurrentKey() || RegCreateKeyEx(CurrentKey(), Section.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
      throw ERegistryException(SRegCreateFailed, Section);
  }
  // The section's key closes, and so commits, on return or throw; the current key stays open, so
  // writes to it stay pending.
  TSectionKey section(Section.empty() ? CurrentKey() : key, !Section.empty());
  if (!section.Key() ||
      RegSetValueEx(section.Key(), Ident.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                    DWORD(Value.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException(SRegSetDataFailed, Ident);
}

void TRegIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TRegIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}
