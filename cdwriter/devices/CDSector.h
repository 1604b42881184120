#pragma once
// The CD sector model of ECMA-130: the 2352-byte sector, building one of a given type,
// its error detection code (EDC), its error correction code (ECC: P and Q parity), the
// scrambler, the header tests, and a table-driven CRC engine.
#include <cstddef>
#include <cstdint>

inline constexpr size_t CDSectorSize = 2352;

// A whole sector: sync pattern, header (BCD time and mode), then the mode's fields.
struct CDSector {
  uint8_t Bytes[CDSectorSize];
};

// Sector types: the builder's argument and the type query's answer.
enum TSectorType : int32_t {
  stAudio = 1,
  stMode0 = 2,
  stMode1 = 3,
  stMode2 = 4,  // formless
  stMode2Form1 = 5,
  stMode2Form2 = 6,
};

extern const uint8_t SectorSyncPattern[12];

void ClearSector(uint8_t* Sector);
// Builds the whole sector of the type at an address. SubHeader (4 bytes) and UserData
// may be null; without user data the data fields are zero. LeadInHeader reduces the
// header minute by 0x60, the marking of lead-in blocks.
void BuildSector(uint8_t* Sector, int32_t Type, int32_t Address, const uint8_t* SubHeader, const uint8_t* UserData,
                 bool ComputeForm2Edc, bool LeadInHeader, bool Scramble);
int32_t GetSectorType(const uint8_t* Sector);
// Bytes 16 for the types 2-4, 24 for the mode 2 forms.
uint8_t* GetUserData(uint8_t* Sector);
uint32_t GetStoredEdc(const uint8_t* Sector);
void SetStoredEdc(uint8_t* Sector, uint32_t Edc);
// The EDC of the sector's type over its range; stored when asked.
uint32_t ComputeEdc(uint8_t* Sector, bool Store);
bool CheckEdc(uint8_t* Sector);
// P and Q parity. For mode 2 the header counts as zero. ZeroData: the sector carries no
// user data, so only the parity words that its non-zero bytes reach are computed.
void ComputeEcc(uint8_t* Sector, bool ZeroData);
void ScrambleSector(uint8_t* Sector);
// Swaps every 16-bit word's bytes (Swap16), every 32-bit word's halves (Swap32), or
// reverses every 32-bit word (both); with Scramble the scrambler's XOR comes first.
void SwapSectorBytes(uint8_t* Sector, bool Swap16, bool Swap32, bool Scramble);
bool HasSyncPattern(const uint8_t* Sector);
// Exchanges the two bytes of every 16-bit word.
void SwapWords(uint8_t* Buffer, size_t Length);
// Header tests against an address (its absolute time in BCD).
bool IsDataSectorAt(const uint8_t* Sector, int32_t Address);
bool IsMode1SectorAt(const uint8_t* Sector, int32_t Address);
bool IsMode2SectorAt(const uint8_t* Sector, int32_t Address);
bool DiffersFromDataSectorAt(const uint8_t* Sector, int32_t Address);
// The header time of an address: minute, second, frame in BCD.
void AddressToBcdTime(int32_t Address, uint8_t Time[3]);

// The scrambler table: 12 zero bytes, then the scrambler sequence.
const uint8_t* ScramblerTable();

// A 256-entry CRC table of a polynomial (without its top bit) of 16 or 32 bits,
// for processing least significant bit first (Reflected) or most significant first.
struct TCrcTable {
  uint32_t Entries[256];
  int Width;
  bool Reflected;
};
TCrcTable MakeCrcTable(uint32_t Polynomial, int Width, bool Reflected);
uint32_t Crc(const TCrcTable& Table, const uint8_t* Data, size_t Length, uint32_t Initial, uint32_t FinalXor,
             bool ReflectInput, bool ReflectResult);
uint8_t ReverseBits8(uint8_t Value);
uint32_t ReverseBits(uint32_t Value, int Width);
