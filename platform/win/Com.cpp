/*
 * Creates COM objects from in-process server libraries and converts GUIDs to and from text.
 * CoCreateInstance formats the class id into a registry key, reads the library's path there, finds
 * or loads the library, and goes through its DllGetClassObject and the class factory to the
 * object. The loaded modules are shared by the whole process under ServerLock, while the
 * initialisation count belongs to each thread.
 */
#include "win/Com.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "win/Library.h"
#include "win/Registry.h"

namespace {

thread_local int InitCount = 0;

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The server libraries loaded so far, by path: loaded once, kept for the process.
std::mutex ServerLock;
// Built on first use; take ServerLock before touching the map.
std::map<std::string, HMODULE>& Servers() {
  static std::map<std::string, HMODULE> Map;
  return Map;
}

// The default value of the class's "InprocServer32" key, "" when there is none.
std::string ServerPath(REFCLSID Clsid) {
  const std::string Key = "CLSID\\" + GuidToString(Clsid) + "\\InprocServer32";
  HKEY K = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, Key.c_str(), 0, KEY_READ, &K) != ERROR_SUCCESS) return std::string();
  char Path[1024] = "";
  // One byte is held back for the terminator set below, since a registry string need not be stored
  // with one.
  DWORD Size = sizeof(Path) - 1, Type = 0;
  const LONG R = RegQueryValueEx(K, "", nullptr, &Type, reinterpret_cast<BYTE*>(Path), &Size);
  RegCloseKey(K);
  if (R != ERROR_SUCCESS || (Type != REG_SZ && Type != REG_EXPAND_SZ)) return std::string();
  Path[std::min<DWORD>(Size, sizeof(Path) - 1)] = '\0';
  return Path;
}

}  // namespace

// S_FALSE counts as well, so each call that returns it needs its own CoUninitialize.
HRESULT CoInitialize(LPVOID) { return InitCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitializeEx(LPVOID Reserved, DWORD) { return CoInitialize(Reserved); }

void CoUninitialize() {
  if (InitCount > 0) --InitCount;
}

HRESULT CoCreateInstance(REFCLSID Clsid, LPUNKNOWN Outer, DWORD ClsContext, REFIID Riid, LPVOID* Object) {
  if (!Object) return E_POINTER;
  *Object = nullptr;
  if (!(ClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  const std::string Path = ServerPath(Clsid);
  if (Path.empty()) return REGDB_E_CLASSNOTREG;
  HMODULE Module = nullptr;
  {
    // Held across the load, so two threads asking for the same path cannot both load it. A failed
    // load is not recorded, and the next call tries again.
    std::lock_guard<std::mutex> Guard(ServerLock);
    auto It = Servers().find(Path);
    if (It != Servers().end()) {
      Module = It->second;
    } else {
      Module = LoadLibrary(Path.c_str());
      if (!Module) return CO_E_DLLNOTFOUND;
      Servers().emplace(Path, Module);
    }
  }
  auto GetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(Module, "DllGetClassObject"));
  if (!GetClassObject) return CO_E_ERRORINDLL;
  IClassFactory* Factory = nullptr;
  HRESULT R = GetClassObject(Clsid, IID_IClassFactory, reinterpret_cast<void**>(&Factory));
  if (R != S_OK || !Factory) return R != S_OK ? R : CLASS_E_CLASSNOTAVAILABLE;
  R = Factory->CreateInstance(Outer, Riid, Object);
  // The factory is needed for this one object only; its reference goes back whether or not
  // CreateInstance succeeded.
  Factory->Release();
  if (R != S_OK) *Object = nullptr;
  return R;
}

HRESULT CLSIDFromString(LPCSTR Text, CLSID* Clsid) {
  if (!Clsid) return E_POINTER;
  *Clsid = GUID_NULL;
  // Positions of the digits in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  if (!Text || std::strlen(Text) != 38 || Text[0] != '{' || Text[37] != '}') return CO_E_CLASSSTRING;
  for (int At : {9, 14, 19, 24})
    if (Text[At] != '-') return CO_E_CLASSSTRING;
  uint8_t Bytes[16];
  int N = 0;
  // Takes two digits per round: the body's ++At steps over the low digit, the loop's own over the
  // high one. Every group has an even number of digits, so a pair never straddles a dash. "1F"
  // gives 1 * 16 + 15 = 31.
  for (int At = 1; At < 37; ++At) {
    if (At == 9 || At == 14 || At == 19 || At == 24) continue;
    const int Hi = HexDigit(Text[At]), Lo = HexDigit(Text[At + 1]);
    if (Hi < 0 || Lo < 0) return CO_E_CLASSSTRING;
    Bytes[N++] = uint8_t(Hi * 16 + Lo);
    ++At;
  }
  GUID G;
  // Built by shifts, so the result does not depend on the machine's byte order: 12 34 56 78 in the
  // text becomes 0x12345678.
  G.Data1 = (DWORD(Bytes[0]) << 24) | (DWORD(Bytes[1]) << 16) | (DWORD(Bytes[2]) << 8) | Bytes[3];
  G.Data2 = WORD((Bytes[4] << 8) | Bytes[5]);
  G.Data3 = WORD((Bytes[6] << 8) | Bytes[7]);
  std::memcpy(G.Data4, Bytes + 8, 8);
  *Clsid = G;
  return S_OK;
}

int StringFromGUID2(REFGUID Guid, LPSTR Text, int Size) {
  // 38 characters and the terminating zero.
  if (!Text || Size < 39) return 0;
  std::snprintf(Text, size_t(Size), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(Guid.Data1),
                unsigned(Guid.Data2), unsigned(Guid.Data3), Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3],
                Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return 39;
}

std::string GuidToString(REFGUID Guid) {
  char Text[39];
  StringFromGUID2(Guid, Text, sizeof(Text));
  return Text;
}
