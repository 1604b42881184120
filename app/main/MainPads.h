#pragma once
// The sampler pads' rules that need no window: the pad's caption, the channel volume
// law and the play range.
#include <cstdint>
#include <string>

#include "dialogs/SampleEdit.h"

// Artist " - " title, or the one that is not empty.
std::string SamplerPadCaption(const std::string& Artist, const std::string& Title);
// A pad channel's volume in hundredths of a dB from the sampler's and the pad's faders
// (0..327680); silence gives -11000.
int32_t SamplerChannelVolume(int32_t SamplerVolume, int32_t PadVolume);
// The play range's length from a list line's start and end (ms); -1 to the file's end.
int32_t SamplerRangeLength(int32_t StartPos, int32_t EndPos);
// The keyboard's Scroll Lock toggle, which carries the scratch mode.
bool ScrollLockOn();
