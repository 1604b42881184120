#pragma once
// The driver table over ASIO cards (driver id "ASIO"): one stereo device per pair of output
// channels of the ASIO device list, DirectSound-style engines and buffers emulated in memory
// and mixed in the card's buffer switch, the block converted by the bridge into the card's
// sample type.
#include "devices/Layer.h"

extern TSoundDriverTable ASIODriverTable;

// Starts the ASIO unit when it has not started (bridge, lists) and fills the table; run by
// every registry build. True when the bridge is bound (the table is then registered).
bool ASIODriverInit();
// Closes every engine still open (the unit's end).
void ASIODriverDone();
