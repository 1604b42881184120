#pragma once
// The player's unit starts and ends: the shared units as the mixing program starts them,
// with the player's own choices among them (its form of the kernel driver's binding, MPEG
// data in ".WAV" files, the CD drive doors of the titles it plays).
void InitPlayerUnits();
// In the reverse order; the kernel driver's device is closed here.
void DonePlayerUnits();
