#pragma once
// The hand-over watch: while the usual GSIF host is installed, the driver watches the registry
// writes by which GSIF card drivers hand over their interface, captures the card's own values,
// and publishes its replacement callback and a shared interface object (GsifProxy) in their
// place, through which both hosts use the card. The registry is observed through the kernel's
// registry callbacks; the driver's own reads and writes go unobserved.
#include "ntkernel/Wdm.h"

// At add-device, when the usual host's legacy root key exists.
NTSTATUS HookRegistryServices();
// At removal: the captured values written back, the proxies released, the callback withdrawn.
void UnhookRegistryServices();
