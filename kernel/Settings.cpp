/*
 * Keeps driver settings in the registry: a versioned binary block under the service key, and DWORD
 * values under a root key and its per-device subkeys. Each access opens its own key into a TKey,
 * whose destructor closes it on return, so no handle outlives a call. The device rules and the
 * switches both read through KernelReadDword and turn a failed read into a default.
 * ReadDeviceSettings then adjusts the stored values by driver file name and fills in a Preload
 * that is still 0.
 */
#include "Settings.h"

#include <cstring>

#include "KernelHelpers.h"

namespace {

constexpr const char* RootPath = "\\Registry\\Machine\\Software\\Drennic\\Helvarn";

struct TKey {
  HANDLE Handle = nullptr;
  ~TKey() {
    if (Handle) ZwClose(Handle);
  }
};

bool OpenKey(const UNICODE_STRING* Path, bool Create, TKey& Key) {
  if (!Path || !Path->Buffer) return false;
  KernelObjectName N(Path);
  // ZwCreateKey also opens a key that already exists, but it creates just the last path component,
  // so the parent key must be there.
  const NTSTATUS S = Create ? ZwCreateKey(&Key.Handle, KEY_ALL_ACCESS, &N.Attributes, 0, nullptr, 0, nullptr)
                            : ZwOpenKey(&Key.Handle, KEY_ALL_ACCESS, &N.Attributes);
  // A null handle tells the TKey destructor that there is nothing to close.
  if (!NT_SUCCESS(S)) Key.Handle = nullptr;
  return NT_SUCCESS(S);
}

bool OpenKey(const WCHAR* Path, bool Create, TKey& Key) {
  UNICODE_STRING U;
  RtlInitUnicodeString(&U, Path);
  return OpenKey(&U, Create, Key);
}

bool IsFile(const char* FileName, const char* Name) { return std::strcmp(FileName, Name) == 0; }

}  // namespace

void LoadKernelSettings(const UNICODE_STRING* ServicePath, KernelSettings* Block) {
  TKey Key;
  if (!OpenKey(ServicePath, false, Key)) return;
  ULONG Type = 0, Length = 0, Version = 0;
  if (!KernelQueryValue(Key.Handle, "Version", 4, Type, reinterpret_cast<uint8_t*>(&Version), Length)) return;
  if (Type != REG_DWORD || Length < 4 || Version < KernelInterfaceVersion) return;
  // Reading into a local copy leaves Block untouched when the value is missing, short or of
  // another type.
  KernelSettings Read{};
  if (!KernelQueryValue(Key.Handle, "Settings", 16, Type, reinterpret_cast<uint8_t*>(&Read), Length)) return;
  if (Type != REG_BINARY || Length < 16) return;
  *Block = Read;
}

void SaveKernelSettings(const UNICODE_STRING* ServicePath, const KernelSettings* Block) {
  TKey Key;
  if (!OpenKey(ServicePath, true, Key)) return;
  // The block is written before the version: LoadKernelSettings gives up without a Version, so a
  // first save cut short between the two writes is ignored.
  KernelSetValue(Key.Handle, "Settings", REG_BINARY, Block, sizeof(KernelSettings));
  const ULONG Version = KernelInterfaceVersion;
  KernelSetValue(Key.Handle, "Version", REG_DWORD, &Version, 4);
}

void KernelDeviceKeyPath(const char* FileName, WCHAR* Path, size_t Capacity) {
  if (!Path || !Capacity) return;
  Path[0] = 0;
  KernelWidenAppend(Path, Capacity, RootPath);
  KernelWidenAppend(Path, Capacity, "\\");
  KernelWidenAppend(Path, Capacity, FileName);
}

NTSTATUS KernelReadDword(const WCHAR* KeyPath, const char* Name, ULONG& Value) {
  Value = 0;
  TKey Key;
  if (!OpenKey(KeyPath, true, Key)) return STATUS_OBJECT_NAME_NOT_FOUND;
  return KernelQueryDword(Key.Handle, Name, Value) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS KernelWriteDword(const WCHAR* KeyPath, const char* Name, ULONG Value) {
  TKey Key;
  if (!OpenKey(KeyPath, true, Key)) return STATUS_UNSUCCESSFUL;
  KernelSetValue(Key.Handle, Name, REG_DWORD, &Value, 4);
  return STATUS_SUCCESS;
}

TDeviceSettings ReadDeviceSettings(bool Ks, bool GsifFlag, const char* FileName, bool DirectWrite) {
  TDeviceSettings S;
  bool Digi96 = false;
  if (!Ks) {
    WCHAR Path[512];
    KernelDeviceKeyPath(FileName, Path, 512);
    // A stored 0xFFFFFFFF becomes -1 here, the same as a missing UseISR, HasPos or UsePos.
    auto Read = [&](const char* Name, LONG Missing) {
      ULONG V = 0;
      return NT_SUCCESS(KernelReadDword(Path, Name, V)) ? LONG(V) : Missing;
    };
    S.Preload = ULONG(Read("Preload", 0));
    S.DMASize = ULONG(Read("DMASize", 512));
    S.UseISR = Read("UseISR", -1);
    S.HasPos = Read("HasPos", -1);
    S.UsePos = Read("UsePos", -1);
    // With DMASize 512 and CurDMASize 256, a stored Preload of 4 is dropped and chosen again
    // below; a 0 in either size skips this check.
    const ULONG Current = ULONG(Read("CurDMASize", 0));
    // The stored Preload was chosen for another block size.
    if (S.DMASize > 0 && Current > 0 && Current != S.DMASize) S.Preload = 0;
    if (!GsifFlag) {
      S.UseISR = 0;
      S.UsePos = 1;
    } else {
      if (S.UseISR == -1) S.UseISR = IsFile(FileName, "WboxWdm.sys") ? 0 : 1;
      if (IsFile(FileName, "hwsys.sys") || IsFile(FileName, "hdsp.sys")) {
        S.Preload &= ~1u;
        // With no stored UsePos, UseISR becomes 1 even over a stored 0; a stored UsePos leaves
        // UseISR alone.
        if (S.UsePos == -1) {
          S.UsePos = 0;
          S.UseISR = 1;
        }
      } else if (IsFile(FileName, "digi96.sys")) {
        if (S.Preload == 0) S.Preload = 2;
        Digi96 = true;
      }
    }
  }
  if (S.Preload == 0 && !Digi96) S.Preload = DirectWrite ? 3 : 5;
  return S;
}

bool ReadKernelSwitch(const char* Name, bool Default) {
  WCHAR Path[128] = {};
  KernelWidenAppend(Path, 128, RootPath);
  ULONG V = 0;
  return NT_SUCCESS(KernelReadDword(Path, Name, V)) ? V != 0 : Default;
}
