/*
 * Fixes the binary contract by which components talk: result codes, identifiers and pure abstract
 * interfaces. A caller holds an interface pointer, asks QueryInterface for another one by its
 * identifier, and judges each HRESULT by its sign. The order in which virtual methods are declared
 * is part of that contract, since it decides their slots; inserting or reordering one breaks
 * callers and implementations that were built against the old order.
 */
#pragma once
// COM's types: interface identifiers, result codes, IUnknown, the class factory and the
// stream interfaces, which components hand each other (a reader reading from the caller's
// memory, TStreamAdapter). Finding and loading servers is win/Com.h.
//
// Interfaces are C++ abstract classes: on this build their virtual tables are the slot
// tables (IUnknown's three methods first).
#include "base/WinTypes.h"

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

inline constexpr HRESULT S_OK = 0;
// A success code too: SUCCEEDED(S_FALSE) is true, while a comparison with S_OK fails, so the two
// tests are not interchangeable.
inline constexpr HRESULT S_FALSE = 1;
// The cast turns the set top bit into a sign: 0x80004001 becomes -2147467263 in a signed 32-bit
// HRESULT, which is what FAILED relies on.
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);
// The 0x8007 codes carry a Win32 error in their low word: 0x000E is 14 (out of memory), and 0x0057
// below is 87 (invalid parameter).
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

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  // By COM's rules a successful call hands out a counted reference, which the caller must give
  // back with Release.
  virtual HRESULT QueryInterface(REFIID Riid, void** Object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so that code holding an interface pointer cannot delete the object and has to go
  // through Release. It stands after the three methods because a virtual destructor takes table
  // space of its own and would otherwise push them out of the first slots.
  virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

class IClassFactory : public IUnknown {
 public:
  // A non-null Outer asks for aggregation; a class that does not support it answers
  // CLASS_E_NOAGGREGATION.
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
  // Fewer bytes than Count may arrive without a failure code, at the end of the stream for
  // instance, so a caller goes by the count in Read.
  virtual HRESULT Read(void* Buffer, ULONG Count, ULONG* Read) = 0;
  virtual HRESULT Write(const void* Buffer, ULONG Count, ULONG* Written) = 0;
};

class IStream : public ISequentialStream {
 public:
  // Move is signed: -4 from STREAM_SEEK_END in a 10-byte stream leads to position 6, and 0 from
  // STREAM_SEEK_CUR just reports the current position.
  virtual HRESULT Seek(LARGE_INTEGER Move, DWORD Origin, ULARGE_INTEGER* NewPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER NewSize) = 0;
  virtual HRESULT CopyTo(IStream* Target, ULARGE_INTEGER Count, ULARGE_INTEGER* Read, ULARGE_INTEGER* Written) = 0;
  virtual HRESULT Commit(DWORD Flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER Offset, ULARGE_INTEGER Count, DWORD LockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER Offset, ULARGE_INTEGER Count, DWORD LockType) = 0;
  virtual HRESULT Stat(STATSTG* Stat, DWORD Flags) = 0;
  // The clone shares the bytes but has its own seek position, so reading through one does not move
  // the other.
  virtual HRESULT Clone(IStream** Stream) = 0;
};
