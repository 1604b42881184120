#pragma once
// The "MME" driver table: every slot forwarded to the wave-interface bridge library
// "Ostrevi.DRV", which exports the same interface under WOS names, each call under one
// lock. Engine copies hold the bridge's engine handle as engine word; buffer handles hold
// the bridge's buffer handle as second word.
//
// On the 9x family the 16-bit bridge "Pellacor.DRV" is chosen when MMThunkUse16Bit says so
// (no switch "T", not the NT family, the thunk found): it is loaded with KERNEL32's 16-bit
// loader and every call goes through the thunk, with the pointer arguments carried in three
// transfer blocks of 16-bit memory (A of 4096 bytes, B and C of 1024) that the lock guards.
#include "devices/Layer.h"
#include "win/Sync.h"

extern TSoundDriverTable MMEDriverTable;

// The bridges' names; tests point them at libraries of their own before the binding.
extern const char* MMEDriverLibraryName;
extern const char* MMEDriver16LibraryName;

// Binds once (a second call only refills the table), then fills the table, bound or not.
void MMEDriverInit();
bool MMEDriverLoaded();
// Whether 16-bit mode was chosen at the binding.
bool MMEDriver16Bit();
// The unit's end: the bridge freed, the binding cleared (so a test can bind again).
void MMEDriverDone();
// The lock every forwarded call holds (for tests).
CRITICAL_SECTION* MMEDriverLock();
