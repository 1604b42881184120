#pragma once
// COM as far as in-process servers need it: per-thread initialisation, and
// CoCreateInstance, which finds the class's server library under HKEY_CLASSES_ROOT
// "CLSID\{...}\InprocServer32" (its default value is the library's path), loads it and
// asks its DllGetClassObject for the class factory. An outer unknown given to
// CoCreateInstance is handed to the factory for aggregation. Server libraries, once
// loaded, stay loaded. The interfaces themselves are base/ComTypes.h.
#include <string>

#include "base/ComTypes.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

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
