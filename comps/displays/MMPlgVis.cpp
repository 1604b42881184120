/*
 * Loads visualisation plug-in libraries and calls their functions, keeping what it learns in a
 * TPlugInVIS record. Reading a file maps the library just long enough to copy its texts; loading
 * maps it again and stores the live module pointers that the configure, start, render and quit
 * calls work through. A module renders only between a successful Init and its Quit, and unloading
 * quits the modules before the library goes. A forced unwind of the thread is passed on, while
 * ordinary exceptions are stopped or copied.
 */
#include "MMPlgVis.h"

#include <exception>

#include "rtl/SysUtils.h"
#include "win/Library.h"
#include "win/Threads.h"

namespace {

// Tries the two export names in turn; null means that neither is exported or that the entry
// function itself returned null.
TVisHeaderRec* CallEntry(HMODULE Library) {
  FARPROC Proc = GetProcAddress(Library, MM_VIS_ENTRY_NAME);
  if (!Proc) Proc = GetProcAddress(Library, MM_VIS_ENTRY_NAME_ALT);
  if (!Proc) return nullptr;
  return reinterpret_cast<TVisGetHeaderProc>(Proc)();
}

bool HeaderAccepted(const TVisHeaderRec* Header) { return Header && Header->version > 256; }

std::string TextOf(const char* Text) { return Text ? std::string(Text) : std::string(); }

// The exception being handled, as one of ours: its object may belong to the library
// about to be unloaded.
MM_MEETS_FORCED_UNWIND Exception CopyOfCurrentException() {
  // Works only inside a catch handler: the bare throw raises the current exception again so that
  // its type can be told apart here.
  try {
    throw;
  } catch (TForcedUnwind&) {
    throw;
  } catch (std::exception& E) {
    return Exception(std::string(E.what()));
  } catch (...) {
    return Exception(std::string("Exception in plug-in code"));
  }
}

}  // namespace

MM_MEETS_FORCED_UNWIND PPlugInVIS VISReadPlugIn(const std::string& FileName) {
  if (FileName.empty()) return nullptr;
  HMODULE Library = LoadLibrary(FileName.c_str());
  if (!Library) return nullptr;
  PPlugInVIS Result = nullptr;
  try {
    TVisHeaderRec* Header = CallEntry(Library);
    if (HeaderAccepted(Header)) {
      Result = new TPlugInVIS;
      Result->FileName = FileName;
      // Texts are copied into strings because the records they come from belong to the library,
      // which is unmapped before this returns.
      Result->Description = TextOf(Header->description);
      if (Header->getModule)
        while (Result->ModuleCount < VISMaxModules) {
          // Modules are asked for by index from 0 until the library answers null; the limit keeps
          // the fixed array from overrunning.
          TVisModuleRec* M = Header->getModule(Result->ModuleCount);
          if (!M) break;
          TVISModule& E = Result->Modules[Result->ModuleCount++];
          E.Description = TextOf(M->description);
          E.Active = false;
          E.Owner = Result;
          E.Module = nullptr;
        }
    }
  } catch (TForcedUnwind&) {
    delete Result;
    FreeLibrary(Library);
    throw;
  } catch (...) {
    delete Result;
    Exception Copy = CopyOfCurrentException();
    FreeLibrary(Library);
    throw Copy;
  }
  FreeLibrary(Library);
  return Result;
}

MM_MEETS_FORCED_UNWIND bool VISLoadPlugIn(PPlugInVIS PlugIn, HWND Parent) {
  // Loading twice changes nothing and answers true, so a caller may load before each use without
  // checking first.
  if (!PlugIn || PlugIn->Loaded) return PlugIn && PlugIn->Loaded;
  PlugIn->Handle = LoadLibrary(PlugIn->FileName.c_str());
  if (!PlugIn->Handle) return false;
  try {
    TVisHeaderRec* Header = CallEntry(PlugIn->Handle);
    if (HeaderAccepted(Header)) {
      PlugIn->Header = Header;
      // Counting starts afresh because the record may still hold the count from VISReadPlugIn; the
      // descriptions copied then are left alone.
      PlugIn->ModuleCount = 0;
      if (Header->getModule)
        while (PlugIn->ModuleCount < VISMaxModules) {
          TVisModuleRec* M = Header->getModule(PlugIn->ModuleCount);
          if (!M) break;
          M->hwndParent = Parent;
          M->hDllInstance = PlugIn->Handle;
          TVISModule& E = PlugIn->Modules[PlugIn->ModuleCount++];
          E.Module = M;
          E.Active = false;
          E.Owner = PlugIn;
        }
      PlugIn->Loaded = true;
    }
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    for (TVISModule& E : PlugIn->Modules) E.Module = nullptr;
    PlugIn->Header = nullptr;
    // The message must be copied while the library is still mapped, since the exception may point
    // into it.
    Exception Copy = CopyOfCurrentException();
    FreeLibrary(PlugIn->Handle);
    PlugIn->Handle = nullptr;
    throw Copy;
  }
  if (!PlugIn->Loaded) {
    FreeLibrary(PlugIn->Handle);
    PlugIn->Handle = nullptr;
  }
  return PlugIn->Loaded;
}

void VISUnloadPlugIn(PPlugInVIS PlugIn) {
  if (!PlugIn || !PlugIn->Loaded) return;
  // Modules quit first, while their code is still mapped; the pointers are cleared before the
  // library is freed.
  for (int32_t i = 0; i < PlugIn->ModuleCount; ++i) VISQuitModule(&PlugIn->Modules[i], PlugIn);
  for (TVISModule& E : PlugIn->Modules) {
    E.Module = nullptr;
    E.Active = false;
  }
  PlugIn->Header = nullptr;
  PlugIn->Loaded = false;
  FreeLibrary(PlugIn->Handle);
  PlugIn->Handle = nullptr;
}

void VISFreePlugIn(PPlugInVIS& PlugIn) {
  if (!PlugIn) return;
  VISUnloadPlugIn(PlugIn);
  delete PlugIn;
  PlugIn = nullptr;
}

void VISSetNotify(PPlugInVIS PlugIn, TVISNotifyProc Notify, void* Data) {
  if (!PlugIn) return;
  PlugIn->Notify = Notify;
  PlugIn->NotifyData = Data;
}

MM_MEETS_FORCED_UNWIND void VISConfigModule(PVISModule Module) {
  if (!Module || !Module->Module || !Module->Module->Config) return;
  try {
    Module->Module->Config(Module->Module);
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
  }
}

MM_MEETS_FORCED_UNWIND bool VISInitModule(PVISModule Module, const WAVEFORMATEX* Format) {
  if (!Module || !Module->Module || Module->Active) return Module && Module->Active;
  try {
    TVisModuleRec* M = Module->Module;
    M->sRate = Format ? int32_t(Format->nSamplesPerSec) : 44100;
    M->nCh = Format ? int32_t(Format->nChannels) : 2;
    if (M->Init) {
      // Init reports success with 0. A module that has no Init stays inactive and is therefore not
      // rendered.
      Module->Active = M->Init(M) == 0;
      TPlugInVIS* Owner = Module->Owner;
      if (Module->Active && Owner && Owner->Notify) Owner->Notify(Owner->NotifyData, 0);
    }
    return Module->Active;
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    return false;
  }
}

MM_MEETS_FORCED_UNWIND bool VISRenderModule(PVISModule Module) {
  if (!Module || !Module->Module || !Module->Active || !Module->Module->Render) return true;
  try {
    // A nonzero result and an exception both give false, which TMMVISPlugin::Render answers by
    // unloading the plug-in.
    return Module->Module->Render(Module->Module) == 0;
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    return false;
  }
}

MM_MEETS_FORCED_UNWIND void VISQuitModule(PVISModule Module, PPlugInVIS) {
  if (!Module) return;
  try {
    TVisModuleRec* M = Module->Module;
    // The owner hears of a quit only when Quit was really called, so quitting an inactive module
    // sends no notice.
    if (M && Module->Active && M->Quit) {
      M->Quit(M);
      TPlugInVIS* Owner = Module->Owner;
      if (Owner && Owner->Notify) Owner->Notify(Owner->NotifyData, 1);
    }
    Module->Active = false;
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
  }
}
