#pragma once
// The registry: the Win32 calls and the VCL class TRegistry over them.
//
// Each predefined root lives in its own SQLite database in the settings folder
// (RegistryFolder()): hkcu.db, hklm.db, hkcr.db, hku.db, hkcc.db, hkpd.db, hkdd.db.
// Keys and value names compare without regard to case and keep the case they were
// created with. Writes through an opened key are committed when the key is closed
// (RegCloseKey, RegFlushKey, or the end of the process), all at once: a program that
// reads the same key meanwhile sees either none or all of them. Writes through a
// predefined root handle are committed at once. Within the process, a key's pending
// writes are seen through the handle that made them.
//
// A damaged database, or another program's database in its place, is reported with
// LogMessage, kept beside the new one under the name "<file>.damaged-<date>-<time>"
// untouched, and replaced by an empty one; a database that cannot be opened at all is
// replaced by an empty one in memory for the run. A database that another process holds
// (it keeps it locked for longer than a commit takes) is never written: the run works on
// a copy of it in memory, or on an empty one when it cannot even be read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "base/WinTypes.h"
#include "rtl/SysUtils.h"
#include "rtl/Variants.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
struct SECURITY_ATTRIBUTES;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002u));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t(0x80000003u));
inline const HKEY HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(uintptr_t(0x80000004u));
inline const HKEY HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(uintptr_t(0x80000005u));
inline const HKEY HKEY_DYN_DATA = reinterpret_cast<HKEY>(uintptr_t(0x80000006u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM STANDARD_RIGHTS_READ = 0x00020000;
inline constexpr REGSAM STANDARD_RIGHTS_WRITE = 0x00020000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_EXECUTE = 0x00020019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// The folder of the databases: $MM_REGISTRY_DIR, else $XDG_CONFIG_HOME/tollimar, else
// ~/.config/tollimar. Read at every opening of a root, so a test can point it elsewhere.
std::string RegistryFolder();

// What the user is to be told about the databases opened so far in this run, in the
// order it happened (each is also in the log).
struct TRegistryNotice {
  enum TKind { rnSetAside, rnInUse } Kind;
  std::string Path;    // the database
  std::string KeptAs;  // rnSetAside: where the old file was kept ("" when it could not be moved)
  std::string Reason;  // rnSetAside: why ("damaged", "another program's")
};
std::vector<TRegistryNotice> RegistryNotices();

// What changes whenever the settings under a predefined root change, written by this
// process or another: two equal stamps taken of one root mean that nothing was committed
// there in between (writes still pending on an open key are not counted; nothing else sees
// them either). For caches of settings read very often, such as the drive map. False when
// the database cannot tell now: nothing may be taken as unchanged then.
struct TRegistryStamp {
  const void* Database = nullptr;  // the root's database in the settings folder of the moment
  uint64_t Generation = 0;         // bumped when a damaged database is replaced
  int64_t Changes = 0;             // rows this process has changed there
  int64_t DataVersion = 0;         // moves with every commit of another process
  bool operator==(const TRegistryStamp&) const = default;
};
bool RegistryStamp(HKEY Root, TRegistryStamp& Stamp);

// Set-up of the machine: functions that run once per registry folder, the first time the
// process touches HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT there (under the registry's
// lock, so they may use the registry), writing what an installer would have written before
// the program ran: the platform registers its drivers so.
void RegisterMachineSetup(void (*Setup)());

// The calls return ERROR_SUCCESS or an error code.
LONG RegOpenKeyEx(HKEY Key, LPCSTR SubKey, DWORD Options, REGSAM Desired, PHKEY Result);
LONG RegCreateKeyEx(HKEY Key, LPCSTR SubKey, DWORD Reserved, LPSTR Class, DWORD Options, REGSAM Desired,
                    SECURITY_ATTRIBUTES* SecurityAttributes, PHKEY Result, DWORD* Disposition);
LONG RegCloseKey(HKEY Key);
LONG RegFlushKey(HKEY Key);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY Key, LPCSTR SubKey);
LONG RegDeleteValue(HKEY Key, LPCSTR ValueName);
// Data is null to ask for the size only; a buffer too small gives ERROR_MORE_DATA
// with the size needed in *DataSize. A string is returned as it was stored.
LONG RegQueryValueEx(HKEY Key, LPCSTR ValueName, DWORD* Reserved, DWORD* Type, BYTE* Data, DWORD* DataSize);
LONG RegSetValueEx(HKEY Key, LPCSTR ValueName, DWORD Reserved, DWORD Type, const BYTE* Data, DWORD DataSize);
// Subkeys and values come in the order of their names ignoring case. Name sizes are
// in bytes, with the terminating zero on the way in and without it on the way out.
LONG RegEnumKeyEx(HKEY Key, DWORD Index, LPSTR Name, DWORD* NameSize, DWORD* Reserved, LPSTR Class, DWORD* ClassSize,
                  FILETIME* LastWriteTime);
LONG RegEnumValue(HKEY Key, DWORD Index, LPSTR ValueName, DWORD* ValueNameSize, DWORD* Reserved, DWORD* Type,
                  BYTE* Data, DWORD* DataSize);
LONG RegQueryInfoKey(HKEY Key, LPSTR Class, DWORD* ClassSize, DWORD* Reserved, DWORD* SubKeys, DWORD* MaxSubKeyLen,
                     DWORD* MaxClassLen, DWORD* Values, DWORD* MaxValueNameLen, DWORD* MaxValueLen,
                     DWORD* SecurityDescriptor, FILETIME* LastWriteTime);

// ---------------------------------------------------------------------------------
// TRegistry

MM_DECLARE_EXCEPTION(ERegistryException, Exception);

inline constexpr const char* SRegCreateFailed = "Failed to create key %s";
inline constexpr const char* SRegGetDataFailed = "Failed to get data for '%s'";
inline constexpr const char* SRegSetDataFailed = "Failed to set data for '%s'";
inline constexpr const char* SInvalidRegType = "Invalid data type for '%s'";

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int32_t DataSize = 0;
};

struct TRegKeyInfo {
  int32_t NumSubKeys = 0;
  int32_t MaxSubKeyLen = 0;
  int32_t NumValues = 0;
  int32_t MaxValueLen = 0;
  int32_t MaxDataLen = 0;
  FILETIME FileTime{0, 0};
};

// A key path that starts with "\" is taken from the root; any other is taken from
// the current key when one is open, else from the root. The readers raise
// ERegistryException when the value is missing or has another type (ReadString and
// ReadBinaryData give "" and 0 for a missing value); the writers raise it when the
// write is refused.
class TRegistry {
 public:
  TRegistry();
  explicit TRegistry(REGSAM AAccess);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY CurrentKey() const { return FCurrentKey; }
  const std::string& CurrentPath() const { return FCurrentPath; }
  HKEY RootKey() const { return FRootKey; }
  // Closes the current key when the root changes.
  void SetRootKey(HKEY Value);
  bool LazyWrite() const { return FLazyWrite; }
  void SetLazyWrite(bool Value) { FLazyWrite = Value; }
  REGSAM Access() const { return FAccess; }
  void SetAccess(REGSAM Value) { FAccess = Value; }

  void CloseKey();
  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  // Raises ERegistryException when the key cannot be created.
  bool CreateKey(const std::string& Key);
  // Deletes the key with all its subkeys.
  bool DeleteKey(const std::string& Key);
  bool KeyExists(const std::string& Key);
  bool DeleteValue(const std::string& Name);
  bool ValueExists(const std::string& Name);
  bool HasSubKeys();
  bool GetKeyInfo(TRegKeyInfo& Value);
  bool GetDataInfo(const std::string& ValueName, TRegDataInfo& Value);
  // -1 when the value does not exist.
  int32_t GetDataSize(const std::string& ValueName);
  TRegDataType GetDataType(const std::string& ValueName);

  void GetKeyNames(std::vector<std::string>& Names);
  void GetValueNames(std::vector<std::string>& Names);
  // For TStrings and any other list with Clear() and Add(text).
  template <typename TList>
  void GetKeyNames(TList* Strings) {
    std::vector<std::string> names;
    GetKeyNames(names);
    Strings->Clear();
    for (const std::string& n : names) Strings->Add(n);
  }
  template <typename TList>
  void GetValueNames(TList* Strings) {
    std::vector<std::string> names;
    GetValueNames(names);
    Strings->Clear();
    for (const std::string& n : names) Strings->Add(n);
  }

  int32_t ReadInteger(const std::string& Name);
  void WriteInteger(const std::string& Name, int32_t Value);
  bool ReadBool(const std::string& Name);
  void WriteBool(const std::string& Name, bool Value);
  double ReadFloat(const std::string& Name);
  void WriteFloat(const std::string& Name, double Value);
  Currency ReadCurrency(const std::string& Name);
  void WriteCurrency(const std::string& Name, Currency Value);
  TDateTime ReadDateTime(const std::string& Name);
  void WriteDateTime(const std::string& Name, TDateTime Value);
  TDateTime ReadDate(const std::string& Name) { return ReadDateTime(Name); }
  void WriteDate(const std::string& Name, TDateTime Value) { WriteDateTime(Name, Value); }
  TDateTime ReadTime(const std::string& Name) { return ReadDateTime(Name); }
  void WriteTime(const std::string& Name, TDateTime Value) { WriteDateTime(Name, Value); }
  std::string ReadString(const std::string& Name);
  void WriteString(const std::string& Name, const std::string& Value);
  void WriteExpandString(const std::string& Name, const std::string& Value);
  // The number of bytes read; 0 for a missing value. Raises when the value is not
  // binary or does not fit.
  int32_t ReadBinaryData(const std::string& Name, void* Buffer, int32_t BufSize);
  void WriteBinaryData(const std::string& Name, const void* Buffer, int32_t BufSize);

 private:
  HKEY GetBaseKey(bool Relative) const;
  HKEY GetKey(const std::string& Key);
  void ChangeKey(HKEY Value, const std::string& Path);
  void PutData(const std::string& Name, const void* Buffer, int32_t BufSize, TRegDataType RegData);
  int32_t GetData(const std::string& Name, void* Buffer, int32_t BufSize, TRegDataType& RegData);
  [[noreturn]] void ReadError(const std::string& Name);
  bool DeleteKeyTree(HKEY Base, const std::string& SubKey);

  HKEY FCurrentKey = nullptr;
  HKEY FRootKey;
  bool FLazyWrite = true;
  std::string FCurrentPath;
  REGSAM FAccess;
};
