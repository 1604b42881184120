#pragma once
// The layout of CD sectors (ECMA-130): sync and header, the EDC and the two layers of
// Reed-Solomon ECC that drives add to cooked data, the scrambler of raw writes, BCD,
// and the CRC of Q sub-channel and CD-Text packs. The simulated drive builds raw
// sectors with it, as a drive does when asked for the whole 2352 bytes.
#include <cstddef>
#include <cstdint>

namespace aspi {

inline constexpr int CDRawSector = 2352;

inline uint8_t ToBcd(int Value) { return uint8_t(((Value / 10) << 4) | (Value % 10)); }
inline int FromBcd(uint8_t Value) { return (Value >> 4) * 10 + (Value & 15); }
// Minute, second and frame of a block address (the 150-block offset added).
void LbaToMsf(int32_t Lba, uint8_t& M, uint8_t& S, uint8_t& F);
int32_t MsfToLba(int M, int S, int F);

// The 12 sync bytes and the header of block Lba in mode Mode (BCD address).
void WriteSectorHeader(uint8_t* Sector, int32_t Lba, uint8_t Mode);
// The EDC (CRC-32 of ECMA-130) of Length bytes.
uint32_t SectorEdc(const uint8_t* Data, size_t Length);
// P and Q parity of a sector whose bytes 12-2075 are in place (written at 2076-2351).
void SectorEcc(uint8_t* Sector);
// A complete mode 1 sector of 2048 user bytes.
void BuildMode1Sector(uint8_t* Sector, int32_t Lba, const uint8_t* User);
// A mode 2 sector from its 2336 bytes (subheader on): form 1 gets its EDC and ECC
// (computed with the header address cleared, as the standard wants), form 2 its EDC.
void BuildMode2Sector(uint8_t* Sector, int32_t Lba, const uint8_t* Data2336, bool Complete);
// XORs bytes 12-2351 with the scrambler's sequence (its own inverse).
void ScrambleSector(uint8_t* Sector);
// CRC-16 (CCITT, polynomial 1021h, initial 0) inverted, as Q sub-channel and CD-Text
// packs carry it.
uint16_t SubcodeCrc(const uint8_t* Data, size_t Length);

}  // namespace aspi
