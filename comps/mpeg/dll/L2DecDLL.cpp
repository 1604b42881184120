/*
 * Wraps a layer II decoder library, loaded at run time, in an adapter record of function pointers.
 * L2Create loads and binds the library once, then makes an adapter with its own decoder handle.
 * Input arrives through the feed command into Pending, and each get-frame call decodes from
 * ReadOffset onward, asking for more data or reporting lost sync when it cannot. The library table
 * is shared by all adapters, and L2Lock guards its loading, first initialisation and unloading.
 */
#include "mpeg/dll/L2DecDLL.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "mpeg/dll/QuilletDLL.h"
#include "rtl/SysUtils.h"
#include "win/Library.h"

TL2Library L2Library;

namespace {

std::mutex L2Lock;

// The library's name, chosen at start-up by a test load.
std::string ChooseName() {
  HMODULE h = LoadLibraryQuiet("Arventa.DLL");
  if (h) {
    FreeLibrary(h);
    return "Arventa.DLL";
  }
  return "Corvessa.DLL";
}

// Throws when an export is missing. L2DecLoad is then left with Tried set and Bound false, so
// later calls return false without trying again.
template <class T>
void Bind(T& Proc, const char* Export) {
  Proc = reinterpret_cast<T>(GetProcAddress(L2Library.Module, Export));
  if (!Proc) throw Exception("Entry point \"" + std::string(Export) + "\" not found (unit L2DecDLL)");
}

TL2State& StateOf(void* Record) { return static_cast<TL2Adapter*>(Record)->State; }

// Clears Pending and ReadOffset together, because their difference is taken as an unsigned count
// of unread bytes.
void Empty(TL2State& S) {
  S.AnalysisNeeded = true;
  S.Pending.clear();
  S.ReadOffset = 0;
}

// Takes L2Lock itself, and the mutex is not recursive, so the caller must not hold it. LibInit
// runs once per loaded library, while each adapter gets its own handle.
int32_t AdapterInit(void* Record) {
  TL2State& s = StateOf(Record);
  s.AnalysisNeeded = true;
  {
    std::lock_guard<std::mutex> lock(L2Lock);
    if (!L2Library.Initialised) {
      if (L2Library.LibInit(nullptr) != 1) return -1;
      L2Library.Initialised = true;
    }
  }
  s.Mpeg = L2Library.New_MPEG();
  return s.Mpeg ? 0 : -1;
}

int32_t AdapterOpen(void* Record, const char* Name, uint32_t /*Mono*/) {
  Empty(StateOf(Record));
  return Name && std::strcmp(Name, "external://") == 0 ? 0 : 2;
}

uint32_t AdapterGetFrame(void* Record, void* Dest, int32_t Size, int32_t* Written, void* Info) {
  TL2State& s = StateOf(Record);
  if (Written) *Written = 0;
  const size_t avail = s.Pending.size() - s.ReadOffset;
  // Waits for a whole frame of the last known length: with FrameLength 400 and 300 bytes unread,
  // nothing is consumed.
  if (avail == 0 || avail < size_t(s.FrameLength > 0 ? s.FrameLength : 0)) return L3_SYNC_NEED_DATA;
  const uint8_t* in = s.Pending.data() + s.ReadOffset;
  if (s.AnalysisNeeded) {
    TL2StreamDesc d = {};
    bool ok =
        L2Library.Analyze_MPEG(s.Mpeg, in, int32_t(avail), &d) == 0 && L2Library.Set_MPEG_Source_Param(s.Mpeg, &d) == 0;
    if (ok) {
      // The output keeps the source's sample rate, with 16-bit samples and one channel for mode 3,
      // else two.
      d.DestRate = d.SampleRate;
      d.DestChannels = d.Mode == 3 ? 1 : 2;
      d.DestBits = 16;
      ok = L2Library.Set_MPEG_Dest_Param(s.Mpeg, d.DestRate, d.DestChannels, d.DestBits) == 0;
    }
    const int32_t len = ok ? L2Library.Get_MPEG_Frame_Length(s.Mpeg) : 0;
    if (!ok || len <= 0) {
      ++s.ReadOffset;  // the next search starts one byte further
      return L3_SYNC_LOST;
    }
    s.Desc = d;
    s.FrameLength = len;
    s.AnalysisNeeded = false;
    // The analysis is kept, so the next call with enough bytes goes straight to decoding.
    if (avail < size_t(len)) return L3_SYNC_NEED_DATA;
  }
  if (L2Library.Transform_MPEG(s.Mpeg, in, int32_t(avail), Dest, Size) != 0) {
    ++s.ReadOffset;
    s.AnalysisNeeded = true;
    return L3_SYNC_LOST;
  }
  const int32_t used = L2Library.MPEG_Source_Bytes_Transformed(s.Mpeg);
  const int32_t made = L2Library.MPEG_Dest_Bytes_Transformed(s.Mpeg);
  // The clamp keeps ReadOffset within Pending, whatever count the library reports.
  s.ReadOffset += size_t(std::clamp<int32_t>(used, 0, int32_t(avail)));
  if (Written) *Written = std::clamp<int32_t>(made, 0, Size);
  if (Info) std::memcpy(Info, &s.Desc, sizeof s.Desc);
  return 0;
}

int32_t AdapterCommand(void* Record, uint32_t Command, const void* Data, int32_t Length, int32_t* Result) {
  TL2State& s = StateOf(Record);
  if (Command != MPEG_CMD_FEED || !Data || Length <= 0) return 0;
  // Drops consumed bytes before appending: with 1000 bytes pending and ReadOffset 400, the last
  // 600 move to the front and new data follows them.
  if (s.ReadOffset) {
    s.Pending.erase(s.Pending.begin(), s.Pending.begin() + long(s.ReadOffset));
    s.ReadOffset = 0;
  }
  const auto* p = static_cast<const uint8_t*>(Data);
  s.Pending.insert(s.Pending.end(), p, p + Length);
  if (Result) *Result = Length;
  return 0;
}

int32_t AdapterReset(void* Record) {
  Empty(StateOf(Record));
  return 0;
}

// Defined after L2Library and L2Lock, so it is destroyed before them and its unload can still use
// both.
struct TL2Unit {
  TL2Unit() { L2Library.Name = ChooseName(); }
  ~TL2Unit() { L2Unload(); }
} L2Unit;

}  // namespace

bool L2DecLoad() {
  std::lock_guard<std::mutex> lock(L2Lock);
  if (L2Library.Tried) return L2Library.Bound;
  L2Library.Tried = true;
  L2Library.Module = LoadLibraryQuiet(L2Library.Name);
  if (!L2Library.Module) return false;
  Bind(L2Library.LibInit, "Func0");
  Bind(L2Library.Init_MPEG, "Func0");
  Bind(L2Library.Exit_Mpeg, "Func0");
  Bind(L2Library.New_MPEG, "Func10");
  Bind(L2Library.Delete_MPEG, "Func11");
  Bind(L2Library.Analyze_MPEG, "Func12");
  Bind(L2Library.Set_MPEG_Source_Param, "Func13");
  Bind(L2Library.Get_MPEG_Source_Param, "Func14");
  Bind(L2Library.Set_MPEG_Dest_Param, "Func15");
  Bind(L2Library.Get_MPEG_Dest_Param, "Func16");
  Bind(L2Library.Get_MPEG_Frame_Length, "Func17");
  Bind(L2Library.Check_MPEG_Transform, "Func18");
  Bind(L2Library.Transform_MPEG, "Func19");
  Bind(L2Library.MPEG_Frames_Not_Transformed, "Func20");
  Bind(L2Library.MPEG_Source_Bytes_Transformed, "Func21");
  Bind(L2Library.MPEG_Dest_Bytes_Transformed, "Func22");
  Bind(L2Library.MPEG_ErrorText, "Func23");
  L2Library.Bound = true;
  return true;
}

PL2Adapter L2Create() {
  try {
    if (!L2DecLoad()) return nullptr;
  } catch (const Exception&) {
    return nullptr;
  }
  auto* a = new (std::nothrow)
      TL2Adapter{AdapterInit, AdapterOpen, AdapterGetFrame, AdapterCommand, AdapterReset, AdapterReset, TL2State()};
  if (!a) return nullptr;
  // Init runs after L2DecLoad has released L2Lock. On failure L2Destroy also copes with a null
  // decoder handle.
  if (a->Init(a) != 0) {
    L2Destroy(a);
    return nullptr;
  }
  return a;
}

void L2Destroy(PL2Adapter& Adapter) {
  if (!Adapter) return;
  PL2Adapter a = Adapter;
  Adapter = nullptr;
  a->Close(a);
  if (a->State.Mpeg) L2Library.Delete_MPEG(a->State.Mpeg);
  delete a;
}

// Adapters must be destroyed first, since L2Destroy calls through the table cleared here. Only the
// name survives, so a later L2DecLoad starts afresh.
void L2Unload() {
  std::lock_guard<std::mutex> lock(L2Lock);
  if (L2Library.Module) FreeLibrary(L2Library.Module);
  const std::string name = L2Library.Name;
  L2Library = TL2Library();
  L2Library.Name = name;
}
