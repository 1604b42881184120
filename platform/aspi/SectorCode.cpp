/*
 * Turns user data into complete 2352-byte CD sectors and converts block addresses to and from disc
 * times. The mode 1 and mode 2 builders work in a fixed order of header, data, EDC and parity,
 * because the later steps read bytes that the earlier ones wrote. The EDC, parity and scrambling
 * steps share lookup tables that are computed once, on first use; the sub-channel CRC works bit by
 * bit without them.
 */
#include "aspi/SectorCode.h"

#include <array>
#include <cstring>

namespace aspi {

namespace {

struct TTables {
  std::array<uint32_t, 256> Edc{};
  std::array<uint8_t, 256> EccF{};
  std::array<uint8_t, 256> EccB{};
  std::array<uint8_t, 2340> Scramble{};
  TTables() {
    // EDC: x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bit-reversed.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);
      Edc[i] = r;
    }
    // GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1: F multiplies by alpha, B undoes alpha + 1.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      EccF[i] = uint8_t(f);
      // The key is i times (alpha + 1), so looking up such a product gives i back: for i = 1, f is
      // 2 and EccB[3] is 1.
      EccB[i ^ f] = uint8_t(i);
    }
    // x^15 + x + 1, seeded with 1, least significant bit first.
    uint16_t reg = 1;
    for (size_t i = 0; i < Scramble.size(); ++i) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; ++b) {
        byte |= uint8_t((reg & 1) << b);
        uint16_t fb = uint16_t((reg ^ (reg >> 1)) & 1);
        // A 15-bit register: the feedback enters at bit 14 while bit 0 leaves, which makes the
        // sequence begin 01h, 80h.
        reg = uint16_t((reg >> 1) | (fb << 14));
      }
      Scramble[i] = byte;
    }
  }
};

const TTables& Tables() {
  static const TTables T;
  return T;
}

// One layer of the product code: MajorCount code words of MinorCount symbols, read from
// the 2064 bytes (1032 16-bit words, each byte plane apart) starting at the header.
void EccBlock(const uint8_t* Source, uint32_t MajorCount, uint32_t MinorCount, uint32_t MajorMult, uint32_t MinorInc,
              uint8_t* Dest) {
  const TTables& t = Tables();
  uint32_t size = MajorCount * MinorCount;
  for (uint32_t major = 0; major < MajorCount; ++major) {
    uint32_t index = (major >> 1) * MajorMult + (major & 1);
    uint8_t a = 0, b = 0;
    for (uint32_t minor = 0; minor < MinorCount; ++minor) {
      uint8_t v = Source[index];
      index += MinorInc;
      // Q steps by 88 through 2236 bytes and wraps here, so its code words run diagonally; P steps
      // by 86, straight down a column.
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = t.EccF[a];
    }
    a = t.EccB[t.EccF[a] ^ b];
    Dest[major] = a;
    // With this second symbol the code word and its two parity bytes XOR to zero.
    Dest[major + MajorCount] = uint8_t(a ^ b);
  }
}

}  // namespace

void LbaToMsf(int32_t Lba, uint8_t& M, uint8_t& S, uint8_t& F) {
  int32_t frames = Lba + 150;
  if (frames < 0) frames += 450000;  // the lead-in counts down from 100:00:00
  M = uint8_t(frames / 4500);
  S = uint8_t((frames / 75) % 60);
  F = uint8_t(frames % 75);
}

int32_t MsfToLba(int M, int S, int F) {
  int32_t lba = M * 4500 + S * 75 + F - 150;
  // Minutes from 90 up are taken as lead-in, the reverse of LbaToMsf: 99:59:74 gives -151.
  if (M >= 90) lba -= 450000;
  return lba;
}

void WriteSectorHeader(uint8_t* Sector, int32_t Lba, uint8_t Mode) {
  Sector[0] = 0;
  std::memset(Sector + 1, 0xFF, 10);
  Sector[11] = 0;
  uint8_t m, s, f;
  LbaToMsf(Lba, m, s, f);
  Sector[12] = ToBcd(m);
  Sector[13] = ToBcd(s);
  Sector[14] = ToBcd(f);
  Sector[15] = Mode;
}

uint32_t SectorEdc(const uint8_t* Data, size_t Length) {
  const TTables& t = Tables();
  uint32_t edc = 0;
  for (size_t i = 0; i < Length; ++i) edc = (edc >> 8) ^ t.Edc[(edc ^ Data[i]) & 0xFF];
  return edc;
}

static void PutLe32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}

void SectorEcc(uint8_t* Sector) {
  EccBlock(Sector + 12, 86, 24, 2, 86, Sector + 2076);
  // Q covers bytes 12 to 2247, which include the 172 P bytes just written, so P must come first.
  EccBlock(Sector + 12, 52, 43, 86, 88, Sector + 2248);
}

void BuildMode1Sector(uint8_t* Sector, int32_t Lba, const uint8_t* User) {
  WriteSectorHeader(Sector, Lba, 1);
  std::memcpy(Sector + 16, User, 2048);
  PutLe32(Sector + 2064, SectorEdc(Sector, 2064));
  // These eight bytes lie inside the area the parity covers, so they must be zero before SectorEcc
  // runs.
  std::memset(Sector + 2068, 0, 8);
  SectorEcc(Sector);
}

void BuildMode2Sector(uint8_t* Sector, int32_t Lba, const uint8_t* Data2336, bool Complete) {
  WriteSectorHeader(Sector, Lba, 2);
  std::memcpy(Sector + 16, Data2336, 2336);
  // The caller's 2336 bytes then keep the EDC and parity they came with.
  if (!Complete) return;
  bool form2 = (Sector[18] & 0x20) != 0;
  if (form2) {
    PutLe32(Sector + 2348, SectorEdc(Sector + 16, 2332));
    return;
  }
  PutLe32(Sector + 2072, SectorEdc(Sector + 16, 2056));
  uint8_t header[4];
  std::memcpy(header, Sector + 12, 4);
  std::memset(Sector + 12, 0, 4);
  SectorEcc(Sector);
  std::memcpy(Sector + 12, header, 4);
}

void ScrambleSector(uint8_t* Sector) {
  const TTables& t = Tables();
  for (size_t i = 0; i < t.Scramble.size(); ++i) Sector[12 + i] ^= t.Scramble[i];
}

uint16_t SubcodeCrc(const uint8_t* Data, size_t Length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < Length; ++i) {
    crc ^= uint16_t(Data[i] << 8);
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return uint16_t(~crc);
}

}  // namespace aspi
