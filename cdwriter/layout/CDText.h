#pragma once
// CD-TEXT packs (18 bytes each) and their form in the R-W sub-channel of the lead-in.
#include <cstddef>
#include <cstdint>

inline constexpr size_t CDTextPackSize = 18;

// Each pack becomes 24 symbols of 6 bits (one per byte, upper two bits 0): every 3
// bytes give four symbols, most significant bits first. Out holds 24 bytes per pack.
void PacksToRWSymbols(const uint8_t* Packs, size_t PackCount, uint8_t* Out);
