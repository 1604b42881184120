#pragma once
// Visualisation plug-ins (MMVisApi.h): reading a plug-in file's description and module
// list, loading it for use, and calling its modules' Config, Init, Render and Quit.
//
// Libraries load through the platform loader by the path given, kept as it is; a path
// with a folder is loaded from that folder only. Nothing here is thread-safe: the plug-in
// host calls these on its own thread, the set-up dialog on the main thread.
//
// Config, Init, Render, Quit, VISUnloadPlugIn and VISFreePlugIn stop every C++ exception
// that plug-in code raises and return their failure value. VISReadPlugIn and
// VISLoadPlugIn free the library and raise again: as an Exception carrying the original
// message, because the original object may live in the library just unloaded.
#include <cstdint>
#include <string>

#include "MMVisApi.h"
#include "base/WinTypes.h"
#include "winmm/MMSystem.h"

inline constexpr int32_t VISMaxModules = 100;

struct TPlugInVIS;

struct TVISModule {
  std::string Description;
  bool Active = false;  // between a successful Init and Quit
  TPlugInVIS* Owner = nullptr;
  TVisModuleRec* Module = nullptr;  // nil while the library is not loaded
};
using PVISModule = TVISModule*;

// Kind 0: a module was activated; 1: a module quit.
using TVISNotifyProc = void (*)(void* Data, int32_t Kind);

struct TPlugInVIS {
  std::string FileName;
  HMODULE Handle = nullptr;  // nil while not loaded
  std::string Description;
  TVISModule Modules[VISMaxModules];
  int32_t ModuleCount = 0;
  bool Loaded = false;
  TVisHeaderRec* Header = nullptr;  // while loaded
  TVISNotifyProc Notify = nullptr;
  void* NotifyData = nullptr;
};
using PPlugInVIS = TPlugInVIS*;

// A new record with the description and up to 100 module descriptions, the library
// unloaded again; nil when the file is no plug-in (cannot be loaded, no entry point, no
// header, version 256 or less).
PPlugInVIS VISReadPlugIn(const std::string& FileName);
// Loads the library for use and takes the module records; true when loaded.
bool VISLoadPlugIn(PPlugInVIS PlugIn, HWND Parent);
// Quits every module, forgets the module records and the header, frees the library.
void VISUnloadPlugIn(PPlugInVIS PlugIn);
void VISFreePlugIn(PPlugInVIS& PlugIn);
void VISSetNotify(PPlugInVIS PlugIn, TVISNotifyProc Notify, void* Data);
void VISConfigModule(PVISModule Module);
// Starts the module with the format's rate and channels (44100 and 2 without one);
// returns whether it is active.
bool VISInitModule(PVISModule Module, const WAVEFORMATEX* Format);
// True when the module is not running, has no Render, or Render returns 0.
bool VISRenderModule(PVISModule Module);
void VISQuitModule(PVISModule Module, PPlugInVIS PlugIn);
