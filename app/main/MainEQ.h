#pragma once
// The equaliser panel's rules that need no window: the band layout, the pre-amplifier's
// gain and the values of a preset record.
#include <cstdint>

inline constexpr int32_t EQBandCount = 14;

// The deck's pre-amplifier in Q14 (16384 unity) for a level index -2..3 (+6 .. -12 dB);
// unity outside.
int32_t EQPreAmpGain(int32_t Level);

// What a 140-byte preset record applies: the switch, the level index (-2..3; a byte
// outside switches the pre-amplifier off at index 0) and the gains in tenths, limited to
// the sliders' -120..120.
struct TEQRecordValues {
  bool PreAmpOn = false;
  int32_t Level = 0;
  int32_t Gains[EQBandCount] = {};
};
TEQRecordValues DecodeEQRecord(const uint8_t* Record);
