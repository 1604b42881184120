#pragma once
// The "MME" driver table: every slot forwarded to the wave-interface bridge library
// "Ostrevi.DRV", which exports the same interface under WOS names, each call under one
// lock. Engine copies hold the bridge's engine handle as engine word; buffer handles hold
// the bridge's buffer handle as second word.
//
// The 16-bit bridge of the 9x family is chosen when MMThunkUse16Bit says so (no switch
// "T", not the NT family, the thunk found) but cannot be called here: when chosen,
// nothing is bound.
#include "devices/Layer.h"
#include "win/Sync.h"

extern TSoundDriverTable MMEDriverTable;

// The bridge's name; tests point it at a library of their own before the binding.
extern const char* MMEDriverLibraryName;

// Binds once (a second call only refills the table), then fills the table, bound or not.
void MMEDriverInit();
bool MMEDriverLoaded();
// Whether 16-bit mode was chosen at the binding.
bool MMEDriver16Bit();
// The unit's end: the bridge freed, the binding cleared (so a test can bind again).
void MMEDriverDone();
// The lock every forwarded call holds (for tests).
CRITICAL_SECTION* MMEDriverLock();
