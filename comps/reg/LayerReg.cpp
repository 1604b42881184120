// The registration module of the driver layer: it lies above the drivers (drivers/) and the
// DirectSound driver (engine/), so that the layer (devices/Layer.h) names none of them. It
// installs the standard drivers as the layer's source when the program starts.
#include <vector>

#include "devices/Layer.h"
#include "drivers/ASIO.h"
#include "drivers/ASIODriver.h"
#include "drivers/EASI.h"
#include "drivers/EASIDriver.h"
#include "drivers/KrnlDriver.h"
#include "drivers/MMEDriver.h"
#include "engine/DSDriver.h"

namespace {

// DirectSound, always; then the wave-interface, ASIO, EASI and kernel drivers, each where
// its library or a device is found.
void StandardDrivers(std::vector<TSoundDriverTable*>& List) {
  DSDriverInit();
  List.push_back(&DSDriverTable);
  MMEDriverInit();
  if (MMEDriverLoaded()) List.push_back(&MMEDriverTable);
  if (ASIODriverInit()) List.push_back(&ASIODriverTable);
  if (EASIDriverInit()) List.push_back(&EASIDriverTable);
  KrnlDriverInit();
  if (KrnlDriverLoaded()) List.push_back(&KrnlDriverTable);
}

// The units' ends, in the reverse order of their starts.
void StandardDriversDone() {
  KrnlDriverDone();
  EASIDriverDone();
  EASIUnitDone();
  ASIODriverDone();
  ASIOUnitDone();
  MMEDriverDone();
}

// Installed before anything can build the registry: it is built on first use, never while
// the program starts.
const bool SourceInstalled = (LayerSetDriverSource(StandardDrivers, StandardDriversDone), true);

}  // namespace
