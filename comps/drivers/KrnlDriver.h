#pragma once
// The "KERNEL" driver table over the real-time driver, reached through its access library
// (the program) or its device (the stand-alone player): each slot one device I/O control
// call. The binding moves the driver's settings into the machine's part of the registry.
//
// The control records are those of KrnlIoctl.h, which the driver includes too.
#include <cstdint>

#include "devices/Layer.h"
#include "drivers/KrnlIoctl.h"

extern TSoundDriverTable KrnlDriverTable;

// The access library's entry points.
using TOpenKernelDriver = HANDLE (*)(uint8_t Reserved);
using TCloseKernelDriver = void (*)(HANDLE Device);
using TCallKernelDriver = BOOL (*)(HANDLE Device, DWORD Code, LPVOID In, DWORD InSize, LPVOID Out, DWORD OutSize,
                                   DWORD* Returned, void* Overlapped);

// The control code of function N: ((N + 2048) shl 2) or 0x84060003 on the NT family, N on
// the 9x family.
DWORD KrnlControlCode(uint32_t N, bool NTFamily);

// The access library's file name, kept scrambled.
std::string KrnlAccessLibraryName();
// Tests point the binding at another access library name (null: the library's own).
extern const char* KrnlAccessLibraryOverride;

// Binds once; after a failure at the version or open call it may run again.
void KrnlDriverInit();
bool KrnlDriverLoaded();
// The unit's end: the device closed, the library freed, the binding cleared.
void KrnlDriverDone();
// The older binding of the stand-alone player (the device opened directly, version above
// 1140); a process-wide switch its program sets at start.
void KrnlDriverUsePlayerForm(bool On);

int32_t KrnlGetHWDriverCount();
bool KrnlGetHWDriverInfo(int32_t N, void* Info308);
