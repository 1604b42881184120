// ASPI for Win32 loaded by name: each entry point forwards to the platform's manager, so
// that the program's CD layer and the recording library in one process share one set of
// adapters. The ASAPI names answer the same.
#include "aspi/Aspi.h"

#define MM_EXPORT __attribute__((visibility("default")))

extern "C" {

MM_EXPORT DWORD GetASPI32SupportInfo() { return aspi::GetASPI32SupportInfo(); }
MM_EXPORT DWORD SendASPI32Command(void* Srb) { return aspi::SendASPI32Command(Srb); }
MM_EXPORT BOOL RegisterASPI32Client(uintptr_t Value) { return aspi::RegisterASPI32Client(Value); }
MM_EXPORT DWORD GetASAPI32SupportInfo() { return aspi::GetASPI32SupportInfo(); }
MM_EXPORT DWORD SendASAPI32Command(void* Srb) { return aspi::SendASPI32Command(Srb); }

}  // extern "C"
