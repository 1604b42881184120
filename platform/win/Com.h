#pragma once
// COM as far as in-process servers need it: interface identifiers, IUnknown and the class
// factory, per-thread initialisation, and CoCreateInstance, which finds the class's server
// library under HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" (its default value is the
// library's path), loads it and asks its DllGetClassObject for the class factory. An outer
// unknown given to CoCreateInstance is handed to the factory for aggregation.
//
// Interfaces are C++ abstract classes: on this build their virtual tables are the slot
// tables (IUnknown's three methods first). Server libraries, once loaded, stay loaded.
#include <string>

#include "win/WinTypes.h"

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = HRESULT(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = HRESULT(0x80030009);
inline constexpr HRESULT STG_E_READFAULT = HRESULT(0x8003001E);
inline constexpr HRESULT STG_E_WRITEFAULT = HRESULT(0x8003001D);
inline constexpr HRESULT STG_E_MEDIUMFULL = HRESULT(0x80030070);
inline constexpr HRESULT STG_E_REVERTED = HRESULT(0x80030102);
inline bool SUCCEEDED(HRESULT Hr) { return Hr >= 0; }
inline bool FAILED(HRESULT Hr) { return Hr < 0; }
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HRESULT(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = HRESULT(0x800401F9);

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID Riid, void** Object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* Outer, REFIID Riid, void** Object) = 0;
  virtual HRESULT LockServer(BOOL Lock) = 0;
};

// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
inline constexpr GUID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// {0000000C-0000-0000-C000-000000000046}
inline constexpr GUID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Byte streams handed between components (a reader reading from the caller's memory).
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG {
  LPWSTR pwcsName;  // null here: no stream of this platform carries a name
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* Buffer, ULONG Count, ULONG* Read) = 0;
  virtual HRESULT Write(const void* Buffer, ULONG Count, ULONG* Written) = 0;
};

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(LARGE_INTEGER Move, DWORD Origin, ULARGE_INTEGER* NewPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER NewSize) = 0;
  virtual HRESULT CopyTo(IStream* Target, ULARGE_INTEGER Count, ULARGE_INTEGER* Read, ULARGE_INTEGER* Written) = 0;
  virtual HRESULT Commit(DWORD Flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER Offset, ULARGE_INTEGER Count, DWORD LockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER Offset, ULARGE_INTEGER Count, DWORD LockType) = 0;
  virtual HRESULT Stat(STATSTG* Stat, DWORD Flags) = 0;
  virtual HRESULT Clone(IStream** Stream) = 0;
};

// What a server library exports under the C name "DllGetClassObject".
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID Clsid, REFIID Riid, void** Object);

// The class objects of a driver library that serves one driver in two classes, on JACK
// and on the device back-ends: two static factories, never freed. Create makes an object
// and gives its own unknown (the inner one of an aggregatable object) with one reference,
// or null without memory; an aggregated object is asked for nothing but that unknown.
class TDriverClassObjects {
 public:
  using TCreate = IUnknown* (*)(bool Jack, IUnknown* Outer);
  TDriverClassObjects(TCreate Create, bool Aggregatable, const CLSID& JackClass, const CLSID& DeviceClass)
      : FJack(Create, Aggregatable, true),
        FDevice(Create, Aggregatable, false),
        FJackClass(JackClass),
        FDeviceClass(DeviceClass) {}
  // The answer of the library's DllGetClassObject.
  HRESULT Get(REFCLSID Clsid, REFIID Riid, void** Object) {
    if (!Object) return E_POINTER;
    *Object = nullptr;
    TFactory* factory = Clsid == FJackClass ? &FJack : Clsid == FDeviceClass ? &FDevice : nullptr;
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(Riid, Object);
  }

 private:
  class TFactory : public IClassFactory {
   public:
    TFactory(TCreate Create, bool Aggregatable, bool Jack)
        : FCreate(Create), FAggregatable(Aggregatable), FJack(Jack) {}
    HRESULT QueryInterface(REFIID Riid, void** Object) override {
      if (!Object) return E_POINTER;
      *Object = Riid == IID_IUnknown || Riid == IID_IClassFactory ? this : nullptr;
      return *Object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* Outer, REFIID Riid, void** Object) override {
      if (!Object) return E_POINTER;
      *Object = nullptr;
      if (Outer && (!FAggregatable || !(Riid == IID_IUnknown))) return CLASS_E_NOAGGREGATION;
      IUnknown* own = FCreate(FJack, Outer);
      if (!own) return HRESULT(0x8007000E);  // out of memory
      const HRESULT result = own->QueryInterface(Riid, Object);
      own->Release();
      return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

   private:
    TCreate FCreate;
    bool FAggregatable;
    bool FJack;
  };

  TFactory FJack, FDevice;
  CLSID FJackClass, FDeviceClass;
};

// Counted per thread: the first call on a thread gives S_OK, later ones S_FALSE.
HRESULT CoInitialize(LPVOID Reserved);
HRESULT CoInitializeEx(LPVOID Reserved, DWORD CoInit);
void CoUninitialize();
// In-process servers only (CLSCTX_INPROC_SERVER); REGDB_E_CLASSNOTREG when the class
// has no server entry, CO_E_DLLNOTFOUND when its library does not load, CO_E_ERRORINDLL
// when it exports no DllGetClassObject; otherwise the factory's answer.
HRESULT CoCreateInstance(REFCLSID Clsid, LPUNKNOWN Outer, DWORD ClsContext, REFIID Riid, LPVOID* Object);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits in either case.
// CO_E_CLASSSTRING (and GUID_NULL) for any other text.
HRESULT CLSIDFromString(LPCSTR Text, CLSID* Clsid);
// The braced upper-case form; the characters written with the terminating zero (39), or 0
// when Size is too small.
int StringFromGUID2(REFGUID Guid, LPSTR Text, int Size);
std::string GuidToString(REFGUID Guid);
