// A visualisation plug-in for the host's tests, built in several variants (VIS_VARIANT):
//   1 modules below, version 257, the first entry name
//   2 the same under the second entry name only
//   3 both entry names, each with its own description
//   4 version 256
//   5 the entry point returns nil
//   6 get-module never returns nil
// Every call is appended to the file named by MM_VIS_TEST_LOG, one line each:
//   Call module thread rate channels x87cw mxcsr wave0 wave1 spec0 spec1 wave1[0] spec1[0]
// Modules of the full variants:
//   0 "Recorder": delay 30 ms; its Render fails on the call numbered by MM_VIS_TEST_FAIL_AT
//   1 "Trap": Init unmasks the divide-by-zero trap; delay 80 ms
//   2 "Init throws"
//   3 "Others throw": Config, Render and Quit throw
//   4 nil description and nil functions
//   5 module 0 again
//   6 "Caller": Init calls the hook the test set (TestVisSetHook) with the module
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "displays/MMVisApi.h"

#define VIS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int RenderCalls = 0;
void (*Hook)(TVisModuleRec*) = nullptr;

unsigned ControlWord() {
  unsigned short Cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(Cw));
  return Cw;
}

unsigned Mxcsr() {
  unsigned M = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(M));
  return M;
}

void Log(const char* Call, TVisModuleRec* M) {
  const char* Path = std::getenv("MM_VIS_TEST_LOG");
  if (!Path) return;
  FILE* F = std::fopen(Path, "a");
  if (!F) return;
  std::fprintf(F, "%s %s %ld %d %d %04x %08x %d %d %d %d %d %d\n", Call, M->description ? M->description : "-",
               long(syscall(SYS_gettid)), M->sRate, M->nCh, ControlWord(), Mxcsr(),
               int(static_cast<signed char>(M->waveformData[0][0])),
               int(static_cast<signed char>(M->waveformData[0][1])), int(M->spectrumData[0][0]),
               int(M->spectrumData[0][1]), int(static_cast<signed char>(M->waveformData[1][0])),
               int(M->spectrumData[1][0]));
  std::fclose(F);
}

void Config(TVisModuleRec* M) { Log("Config", M); }
int32_t Init(TVisModuleRec* M) {
  Log("Init", M);
  return 0;
}
int32_t Render(TVisModuleRec* M) {
  Log("Render", M);
  ++RenderCalls;
  const char* FailAt = std::getenv("MM_VIS_TEST_FAIL_AT");
  return FailAt && std::atoi(FailAt) == RenderCalls ? 1 : 0;
}
void Quit(TVisModuleRec* M) { Log("Quit", M); }

int32_t TrapInit(TVisModuleRec* M) {
  Log("Init", M);
  unsigned M2 = Mxcsr() & ~(1u << 9);  // divide-by-zero unmasked
  __asm__ volatile("ldmxcsr %0" : : "m"(M2));
  return 0;
}

int32_t ThrowingInit(TVisModuleRec* M) {
  Log("Init", M);
  throw std::runtime_error("Init failed");
}
void ThrowingConfig(TVisModuleRec* M) {
  Log("Config", M);
  throw std::runtime_error("Config failed");
}
int32_t ThrowingRender(TVisModuleRec* M) {
  Log("Render", M);
  throw 42;
}
void ThrowingQuit(TVisModuleRec* M) {
  Log("Quit", M);
  throw std::runtime_error("Quit failed");
}

int32_t CallerInit(TVisModuleRec* M) {
  Log("Init", M);
  if (Hook) Hook(M);
  return 0;
}

char Names[7][16] = {"Recorder", "Trap", "Init throws", "Others throw", "", "", "Caller"};

// clang-format off
TVisModuleRec Modules[6] = {
    {Names[0], nullptr, nullptr, 0, 0, 0, 30, 2, 2, {}, {}, Config, Init, Render, Quit, nullptr},
    {Names[1], nullptr, nullptr, 0, 0, 0, 80, 2, 2, {}, {}, Config, TrapInit, Render, Quit, nullptr},
    {Names[2], nullptr, nullptr, 0, 0, 0, 30, 2, 2, {}, {}, Config, ThrowingInit, Render, Quit, nullptr},
    {Names[3], nullptr, nullptr, 0, 0, 0, 30, 2, 2, {}, {}, ThrowingConfig, Init, ThrowingRender, ThrowingQuit, nullptr},
    {nullptr, nullptr, nullptr, 0, 0, 0, 30, 2, 2, {}, {}, nullptr, nullptr, nullptr, nullptr, nullptr},
    {Names[6], nullptr, nullptr, 0, 0, 0, 30, 2, 2, {}, {}, Config, CallerInit, Render, Quit, nullptr},
};
// clang-format on

[[maybe_unused]] TVisModuleRec* GetModule(int32_t Index) {
#if VIS_VARIANT == 6
  return &Modules[Index % 2];
#else
  switch (Index) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return &Modules[Index];
    case 5: return &Modules[0];
    case 6: return &Modules[5];
    default: return nullptr;
  }
#endif
}

#if VIS_VARIANT != 5
char Description[] = "Test plug-in";
TVisHeaderRec Header = {VIS_VARIANT == 4 ? 256 : 257, Description, GetModule};
#endif
#if VIS_VARIANT == 3
char OtherDescription[] = "Second entry";
TVisHeaderRec OtherHeader = {257, OtherDescription, GetModule};
#endif

}  // namespace

VIS_EXPORT void TestVisSetHook(void (*Value)(TVisModuleRec*)) { Hook = Value; }

#if VIS_VARIANT == 2
VIS_EXPORT TVisHeaderRec* MMPlugInVisGetHeader() { return &Header; }
#elif VIS_VARIANT == 5
VIS_EXPORT TVisHeaderRec* VisPlugInGetHeader() { return nullptr; }
#else
VIS_EXPORT TVisHeaderRec* VisPlugInGetHeader() { return &Header; }
#if VIS_VARIANT == 3
VIS_EXPORT TVisHeaderRec* MMPlugInVisGetHeader() { return &OtherHeader; }
#endif
#endif
