#pragma once
// The driver table over EASI cards (driver id "EASI"): built as the ASIO driver is
// (BlockDrv.h), over the EASI device list; the card asks for each transfer through its
// callback, and the block is written into the two channels' transfers.
#include "devices/Layer.h"

extern TSoundDriverTable EASIDriverTable;

// Starts the EASI unit when it has not started and fills the table; true when the bridge
// is bound.
bool EASIDriverInit();
void EASIDriverDone();
