/*
 * Runs layer III decoding through one of two back ends and gives the caller the same calls and
 * statuses for both. L3Create picks the back end per instance: the codec library when its decoder
 * group is bound, else a private copy of a legacy library, made on disk and loaded just for that
 * instance. The other calls branch on the instance's Legacy flag and report L3_NO_DECODER when
 * there is nothing to work on. The base name and the list of copies made are shared under
 * UnitLock; an instance itself has no lock. L3Destroy removes one instance's copy, and L3Unload
 * deletes the copies still listed.
 */
#include "mpeg/dll/L3DecDLL.h"

#include <mutex>
#include <new>
#include <vector>

#include "mpeg/dll/QuilletDLL.h"
#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Library.h"

namespace {

std::mutex UnitLock;  // the base name, and the list of copies made
bool BaseNameFound = false;
std::string BaseName;
std::vector<std::string> CopiesMade;

// Needs UnitLock held by the caller. The search loads libraries, so its answer is kept for the
// rest of the run.
std::string BaseNameLocked() {
  if (!BaseNameFound) {
    BaseName = L3FindLegacyBaseName();
    BaseNameFound = true;
  }
  return BaseName;
}

template <class T>
bool Bind(HMODULE Module, T& Proc, const char* Name) {
  Proc = reinterpret_cast<T>(GetProcAddress(Module, Name));
  return Proc != nullptr;
}

// Bind stands left of && so that it runs even after an earlier name was missing; each pointer is
// then either found or null.
bool BindLegacy(TL3Instance& I) {
  bool all = Bind(I.Module, I.mpegInit, "mpegInit");
  all = Bind(I.Module, I.mpegOpen, "mpegOpen") && all;
  all = Bind(I.Module, I.mpegGetFrame, "mpegGetFrame") && all;
  all = Bind(I.Module, I.mpegCommand, "mpegCommand") && all;
  all = Bind(I.Module, I.mpegClose, "mpegClose") && all;
  all = Bind(I.Module, I.mpegDone, "mpegDone") && all;
  return all;
}

// Needs UnitLock held by the caller.
void Forget(const std::string& Copy) {
  for (size_t i = 0; i < CopiesMade.size(); ++i)
    if (CopiesMade[i] == Copy) {
      CopiesMade.erase(CopiesMade.begin() + long(i));
      return;
    }
}

// A legacy instance on a private copy of the base library, nil when none can be made.
PL3Instance CreateLegacy() {
  // Held for the whole creation, so two threads cannot choose the same free number for their
  // copies.
  std::lock_guard<std::mutex> lock(UnitLock);
  const std::string base = BaseNameLocked();
  const std::string baseName = base + ".DLL";
  // GetModuleHandle adds no reference, so the module is freed at the end only when this call
  // loaded it itself.
  HMODULE module = GetModuleHandle(baseName.c_str());
  bool loadedHere = false;
  if (!module) {
    module = LoadLibraryQuiet(baseName);
    loadedHere = module != nullptr;
  }
  if (!module) return nullptr;
  PL3Instance result = nullptr;
  const std::string file = GetModuleFileName(module);
  // A library without the six entry points (the codec library itself, found under the
  // base name) is never copied and never called.
  TL3Instance probe;
  // The probe's pointers lead into the base module and are thrown away; the instance is bound
  // again from its own copy.
  probe.Module = module;
  if (!file.empty() && FileExists(file) && BindLegacy(probe)) {
    const std::string folder = ExtractFilePath(file);
    // Only a taken name or a failed copy moves on to the next number. Once a copy is on disk the
    // loop ends, whether that copy works or not. With "_1" and "_2" present, the third pass makes
    // "_3".
    for (int n = 1; n <= 254 && !result; ++n) {
      const std::string copyName = folder + base + "_" + std::to_string(n) + ".DLL";
      const std::string copyFile = LibraryFileName(copyName);
      // A copy another instance or process still uses is left alone.
      if (FileExists(copyFile)) continue;
      if (!CopyFile(file.c_str(), copyFile.c_str(), FALSE)) continue;
      // Listed before it is loaded, so that L3Unload finds the file from the moment it exists.
      CopiesMade.push_back(copyFile);
      auto* inst = new (std::nothrow) TL3Instance();
      HMODULE copy = inst ? LoadLibraryQuiet(copyName) : nullptr;
      if (copy) {
        inst->Legacy = true;
        inst->Module = copy;
        inst->CopyName = copyFile;
        // mpegInit runs only when all six entry points were found. On either failure the copy is
        // unloaded first, as Windows does not delete a loaded module's file.
        if (BindLegacy(*inst) && inst->mpegInit(inst) == 0) {
          result = inst;
          break;
        }
        FreeLibrary(copy);
      }
      delete inst;
      DeleteFile(copyFile.c_str());
      Forget(copyFile);
      break;
    }
  }
  if (loadedHere) FreeLibrary(module);
  return result;
}

// Defined after UnitLock and CopiesMade, so it is destroyed before them and L3Unload can still use
// both.
struct TL3Unit {
  ~TL3Unit() { L3Unload(); }
} L3Unit;

}  // namespace

std::string L3FindLegacyBaseName() {
  for (const char* name : {"Quillet", "Dunmerrow", "Caskell"}) {
    HMODULE h = LoadLibraryQuiet(std::string(name) + ".DLL");
    if (h) {
      FreeLibrary(h);
      return name;
    }
  }
  return "Caskell";
}

std::string L3LegacyBaseName() {
  std::lock_guard<std::mutex> lock(UnitLock);
  return BaseNameLocked();
}

// LoadMP3DecoderDLL only says that the library is loaded, so the bound flag is tested as well; a
// library without the full decoder group leads to the legacy way.
PL3Instance L3Create() {
  if (LoadMP3DecoderDLL() && MP3DecoderBound) return new (std::nothrow) TL3Instance();
  return CreateLegacy();
}

void L3Destroy(PL3Instance& Instance) {
  if (!Instance) return;
  PL3Instance inst = Instance;
  // The caller's pointer is cleared first, so a second call with it does nothing.
  Instance = nullptr;
  if (!inst->Legacy) {
    L3Close(inst);
  } else {
    // The order matters: mpegDone needs the code still loaded, and the file can go only after the
    // module is released.
    inst->mpegDone(inst);
    FreeLibrary(inst->Module);
    DeleteFile(inst->CopyName.c_str());
    std::lock_guard<std::mutex> lock(UnitLock);
    Forget(inst->CopyName);
  }
  delete inst;
}

uint32_t L3Open(PL3Instance Instance, void* Ring, int32_t RingSize, bool Mono) {
  if (!Instance) return L3_NO_DECODER;
  if (Instance->Legacy) {
    Instance->mpegClose(Instance);
    return uint32_t(Instance->mpegOpen(Instance, "external://", Mono ? 1 : 0));
  }
  if (Instance->Decoder || !MP3DecoderBound) return L3_NO_DECODER;
  HMP3DECODER d = nullptr;
  const Mp3Status s = mp3_DecoderOpenBuffer(&d, Ring, RingSize, 0, 0, Mono ? 1 : 0);
  if (s == 0) Instance->Decoder = d;
  return s;
}

uint32_t L3Close(PL3Instance Instance) {
  if (!Instance) return L3_NO_DECODER;
  if (Instance->Legacy) return uint32_t(Instance->mpegClose(Instance));
  if (!Instance->Decoder) return L3_NO_DECODER;
  const Mp3Status s = mp3_DecoderClose(Instance->Decoder);
  // Cleared whatever the status, so the handle is not closed twice and L3Open can be used again.
  Instance->Decoder = nullptr;
  return s;
}

// A legacy library is reset by closing and opening it again, which is why Mono is needed here; the
// codec decoder is reset in place and Mono is not used.
uint32_t L3Reset(PL3Instance Instance, bool Mono) {
  if (!Instance) return L3_NO_DECODER;
  if (Instance->Legacy) {
    Instance->mpegClose(Instance);
    return uint32_t(Instance->mpegOpen(Instance, "external://", Mono ? 1 : 0));
  }
  if (!Instance->Decoder) return L3_NO_DECODER;
  return mp3_DecoderReset(Instance->Decoder);
}

uint32_t L3Decode(PL3Instance Instance, void* Dest, int32_t Size, int32_t& Written) {
  Written = 0;
  if (!Instance) return L3_NO_DECODER;
  if (Instance->Legacy) return Instance->mpegGetFrame(Instance, Dest, Size, &Written, nullptr);
  if (!Instance->Decoder) return L3_NO_DECODER;
  const Mp3Status s = mp3_Decode(Instance->Decoder, Dest, Size, &Written);
  // The codec library numbers its sync statuses differently, so they are mapped one by one and not
  // by an offset: 0x81010002 (lost) becomes 0x81010103, while 0x81010003 (need data) becomes
  // 0x81010102. Other values pass unchanged.
  switch (s) {
    case 0x81010001: return L3_SYNC_SEARCHED;
    case 0x81010002: return L3_SYNC_LOST;
    case 0x81010003: return L3_SYNC_NEED_DATA;
    case 0x81010004: return L3_SYNC_EOF;
    default: return s;
  }
}

uint32_t L3Feed(PL3Instance Instance, const void* Data, int32_t Length, int32_t& Accepted) {
  Accepted = 0;
  if (!Instance) return L3_NO_DECODER;
  if (Instance->Legacy) return uint32_t(Instance->mpegCommand(Instance, MPEG_CMD_FEED, Data, Length, &Accepted));
  if (!Instance->Decoder) return L3_NO_DECODER;
  return mp3_DecoderFeed(Instance->Decoder, Data, Length, &Accepted);
}

uint32_t L3GetFreeSpace(PL3Instance Instance, int32_t& Free) {
  Free = 0;
  if (!Instance) return L3_NO_DECODER;
  if (Instance->Legacy) return uint32_t(Instance->mpegCommand(Instance, MPEG_CMD_GET_FREE_SPACE, nullptr, 0, &Free));
  if (!Instance->Decoder) return L3_NO_DECODER;
  return mp3_DecoderGetFreeSpace(Instance->Decoder, &Free);
}

uint32_t L3EndOfInput(PL3Instance Instance) {
  if (!Instance) return L3_NO_DECODER;
  if (Instance->Legacy) {
    int32_t unused = 0;
    return uint32_t(Instance->mpegCommand(Instance, MPEG_CMD_END_OF_INPUT, nullptr, 0, &unused));
  }
  if (!Instance->Decoder) return L3_NO_DECODER;
  return mp3_DecoderSetEndOfInput(Instance->Decoder);
}

// Decoders on the codec library must be closed before this, because L3Close calls through a
// pointer that UnloadMP3DLL sets to null.
void L3Unload() {
  UnloadMP3DLL();
  std::lock_guard<std::mutex> lock(UnitLock);
  for (const std::string& f : CopiesMade) DeleteFile(f.c_str());
  CopiesMade.clear();
}
