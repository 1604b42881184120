/* The visualisation plug-in interface: what a plug-in library exports and the records
 * it shares with the host. A plug-in includes this header alone.
 *
 * A plug-in is a shared library (ELF, x86-64) that exports, with C linkage, a function
 * without arguments returning its header; the host looks the function up under
 * MM_VIS_ENTRY_NAME first, then MM_VIS_ENTRY_NAME_ALT. The header's version must be
 * above 256. getModule(n) returns module n, or null past the last one (the host lists
 * at most 100).
 *
 * The host fills sRate and nCh before Init, the two data areas before each Render, and
 * sets hwndParent and hDllInstance when it loads the library. Init and Render return 0
 * on success; a Render that fails gets the plug-in unloaded. Every call comes from the
 * host's plug-in thread, with all floating-point exceptions masked and rounding to
 * nearest.
 *
 * C++ exceptions that leave Config, Init, Render or Quit are caught by the host and
 * count as a failure. A plug-in that crashes (a signal) takes the process down, as any
 * native library does: the host does not try to survive it.
 */
#ifndef MM_VIS_API_H
#define MM_VIS_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MM_VIS_ENTRY_NAME "VisPlugInGetHeader"
#define MM_VIS_ENTRY_NAME_ALT "MMPlugInVisGetHeader"
#define MM_VIS_DATA_POINTS 576

typedef struct TVisModuleRec {
  char* description;
  void* hwndParent;   /* the host's parent window handle */
  void* hDllInstance; /* the library's module handle */
  int32_t sRate;
  int32_t nCh;
  int32_t latencyMs;
  int32_t delayMs; /* the render period the host keeps while Interval is -1 */
  int32_t spectrumNch;
  int32_t waveformNch;
  unsigned char spectrumData[2][MM_VIS_DATA_POINTS];
  unsigned char waveformData[2][MM_VIS_DATA_POINTS]; /* signed bytes */
  void (*Config)(struct TVisModuleRec* Module);
  int32_t (*Init)(struct TVisModuleRec* Module);
  int32_t (*Render)(struct TVisModuleRec* Module);
  void (*Quit)(struct TVisModuleRec* Module);
  void* userData;
} TVisModuleRec;

typedef struct TVisHeaderRec {
  int32_t version;
  char* description;
  TVisModuleRec* (*getModule)(int32_t Index);
} TVisHeaderRec;

typedef TVisHeaderRec* (*TVisGetHeaderProc)(void);

#ifdef __cplusplus
}
#define MM_VIS_STATIC_ASSERT static_assert
#else
#define MM_VIS_STATIC_ASSERT _Static_assert
#endif

MM_VIS_STATIC_ASSERT(offsetof(TVisHeaderRec, description) == 8, "header layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisHeaderRec, getModule) == 16, "header layout");
MM_VIS_STATIC_ASSERT(sizeof(TVisHeaderRec) == 24, "header size");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, hwndParent) == 8, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, hDllInstance) == 16, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, sRate) == 24, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, waveformNch) == 44, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, spectrumData) == 48, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, waveformData) == 1200, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, Config) == 2352, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, Init) == 2360, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, Render) == 2368, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, Quit) == 2376, "module layout");
MM_VIS_STATIC_ASSERT(offsetof(TVisModuleRec, userData) == 2384, "module layout");
MM_VIS_STATIC_ASSERT(sizeof(TVisModuleRec) == 2392, "module size");

#endif
