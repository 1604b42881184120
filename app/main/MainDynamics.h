#pragma once
// The dynamics panel's tables: the time steps of the attack and release sliders, the
// five presets, and which spots a gain bar lights.
#include <cstdint>
#include <vector>

#include "dsp/MMAGC.h"

inline constexpr int32_t AGCTimeCount = 59;
inline constexpr int32_t AGCPresetCount = 5;
// ms by slider index 0..58.
int32_t AGCTimeAt(int32_t Index);
// The index of a time in the table; -1 when the table lacks it.
int32_t AGCTimeIndex(int32_t Ms);

// The spots a bar lights, counted from its first spot: Centred a marker of
// 2 x HalfWidth + 1 spots ending at the level, else the level's spots from the first.
std::vector<int32_t> AGCBarSpots(bool Centred, int32_t Spots, int32_t NumSpots, int32_t HalfWidth);
