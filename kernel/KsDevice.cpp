// Kernel-streaming devices (provisional: no device is listed yet).
#include "Driver.h"
#include "HwDriver.h"

NTSTATUS KsEnable() {
  if (!Helvarn->KsDevices) return STATUS_INVALID_PARAMETER;
  Helvarn->KsEnabled = 1;
  return STATUS_SUCCESS;
}
NTSTATUS KsDisable() {
  Helvarn->KsEnabled = 0;
  return STATUS_SUCCESS;
}
NTSTATUS KsOpen(KernelKsDevice*, bool) { return ResultFail; }
NTSTATUS KsStart(KernelKsDevice*, bool) { return ResultInvalidCall; }
void KsClose(KernelKsDevice*) {}
uint8_t* KsEngineRing(KernelKsDevice*, ULONG) { return nullptr; }
void KsEngineRingFree(KernelKsDevice*, ULONG) {}
ULONG KsDevicePosition(KernelKsDevice*) { return 0; }
void MixKsBlock(KernelKsDevice*) {}
