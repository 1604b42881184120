#pragma once
// CD times and the command flavours of CD drives. A packed MSF holds the minute in bits
// 0-7, the second in bits 8-15 and the frame in bits 16-23; a second has 75 frames, and a
// block address is the frame count less 150.
#include <cstdint>
#include <string>

// clang-format off
enum TCDDeviceType : uint8_t {
  dtAUTO, dtATAPI, dtCYBER, dtDEC, dtGRUNDIG, dtHITACHI, dtHP, dtIBM, dtIMS, dtKODAK, dtMATSHITA, dtMITSUMI, dtMP,
  dtMS, dtNEC, dtPANASONIC, dtPHILIPS, dtPIONEER, dtPLASMON, dtPLEXTOR, dtRICOH, dtSONY, dtTOSHIBA, dtTEAC, dtYAMAHA
};
// clang-format on
inline constexpr int CDDeviceTypeCount = 25;

// The display names, which are also the vendor prefixes the flavour rules compare.
extern const char* const CDDeviceTypeNames[CDDeviceTypeCount];

uint32_t MSFToFrames(uint32_t MSF);
// The minute keeps its low 8 bits.
uint32_t FramesToMSFParts(uint32_t Frames, uint8_t* Minute = nullptr, uint8_t* Second = nullptr,
                          uint8_t* Frame = nullptr);
uint32_t FramesToMSF(uint32_t Frames);
uint32_t MSFToSeconds(uint32_t MSF);
uint32_t MSFToMs(uint32_t MSF);
// A frame that rounds up to 75 carries into the second (and on into the minute).
uint32_t MsToMSF(uint32_t Ms);

inline uint8_t MSFMinute(uint32_t MSF) { return uint8_t(MSF); }
inline uint8_t MSFSecond(uint32_t MSF) { return uint8_t(MSF >> 8); }
inline uint8_t MSFFrame(uint32_t MSF) { return uint8_t(MSF >> 16); }
inline uint32_t MakeMSF(uint8_t M, uint8_t S, uint8_t F) {
  return uint32_t(M) | (uint32_t(S) << 8) | (uint32_t(F) << 16);
}
