// The sector model on its own: building, EDC and ECC shortcuts, the scrambler, header
// tests and the CRC engine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "devices/CDSector.h"

namespace {

using TBytes = std::vector<uint8_t>;

TEST(Sector, Mode1ZeroSectorAtAddressZero) {
  CDSector s;
  BuildSector(s.Bytes, stMode1, 0, nullptr, nullptr, false, false, false);
  EXPECT_TRUE(HasSyncPattern(s.Bytes));
  const uint8_t header[4] = {0x00, 0x02, 0x00, 0x01};
  EXPECT_EQ(std::memcmp(s.Bytes + 12, header, 4), 0);
  EXPECT_EQ(GetSectorType(s.Bytes), stMode1);
  EXPECT_TRUE(CheckEdc(s.Bytes));
  EXPECT_NE(GetStoredEdc(s.Bytes), 0u);

  // The zero-data shortcut equals the full computation.
  CDSector full = s;
  ComputeEcc(full.Bytes, false);
  EXPECT_EQ(std::memcmp(full.Bytes, s.Bytes, CDSectorSize), 0);
  // And the parity is not trivially zero.
  bool any = false;
  for (size_t i = 2076; i < CDSectorSize; ++i) any |= s.Bytes[i] != 0;
  EXPECT_TRUE(any);
}

TEST(Sector, ZeroDataShortcutMatchesAtManyAddresses) {
  // Headers of every kind of address, lead-in ones included, for both modes.
  for (int32_t address : {-11625, -151, -150, 0, 1, 74, 75, 4499, 333000, 359849}) {
    for (int32_t type : {stMode1, stMode2Form1}) {
      CDSector s;
      static const uint8_t zeros[2048] = {};
      static const uint8_t subheader[4] = {0, 0, 0x08, 0};
      BuildSector(s.Bytes, type, address, subheader, zeros, false, false, false);
      CDSector shortcut = s;
      ComputeEcc(shortcut.Bytes, true);
      EXPECT_EQ(std::memcmp(shortcut.Bytes, s.Bytes, CDSectorSize), 0) << address << " type " << type;
    }
  }
}

TEST(Sector, Mode2FormsAndHeaders) {
  CDSector s;
  BuildSector(s.Bytes, stMode2Form2, 0, nullptr, nullptr, true, false, false);
  EXPECT_EQ(s.Bytes[15], 2);
  EXPECT_EQ(s.Bytes[18], 0x20);
  EXPECT_EQ(s.Bytes[22], 0x20);
  EXPECT_EQ(GetStoredEdc(s.Bytes), 0u);
  EXPECT_EQ(GetSectorType(s.Bytes), stMode2Form2);

  // Mode 2 ECC ignores the header: the same data at another address has the same parity.
  TBytes data(2048);
  std::mt19937 rng(7);
  for (auto& b : data) b = uint8_t(rng());
  const uint8_t subheader[4] = {1, 2, 0x08, 0};
  CDSector a, b;
  BuildSector(a.Bytes, stMode2Form1, 100, subheader, data.data(), false, false, false);
  BuildSector(b.Bytes, stMode2Form1, 5000, subheader, data.data(), false, false, false);
  EXPECT_EQ(std::memcmp(a.Bytes + 16, b.Bytes + 16, CDSectorSize - 16), 0);
  EXPECT_TRUE(CheckEdc(a.Bytes));
  EXPECT_EQ(GetUserData(a.Bytes), a.Bytes + 24);

  // Header tests: the right header at the wrong address fails.
  EXPECT_TRUE(IsDataSectorAt(a.Bytes, 100));
  EXPECT_TRUE(IsMode2SectorAt(a.Bytes, 100));
  EXPECT_FALSE(IsMode1SectorAt(a.Bytes, 100));
  EXPECT_FALSE(IsDataSectorAt(a.Bytes, 101));
  EXPECT_FALSE(DiffersFromDataSectorAt(a.Bytes, 101));  // it has the sync pattern
  CDSector audio;
  BuildSector(audio.Bytes, stAudio, 100, nullptr, nullptr, false, false, false);
  EXPECT_TRUE(DiffersFromDataSectorAt(audio.Bytes, 100));
  EXPECT_EQ(GetSectorType(audio.Bytes), stAudio);

  // Lead-in blocks carry the minute less 0x60: -11625 is 97:27:00.
  CDSector leadin;
  BuildSector(leadin.Bytes, stMode1, -11625, nullptr, nullptr, false, true, false);
  EXPECT_EQ(leadin.Bytes[12], 0x97 - 0x60);
  EXPECT_EQ(leadin.Bytes[13], 0x27);
  EXPECT_EQ(leadin.Bytes[14], 0x00);
}

TEST(Sector, ScramblerAndSwaps) {
  const uint8_t start[16] = {0x01, 0x80, 0x00, 0x60, 0x00, 0x28, 0x00, 0x1E,
                             0x80, 0x08, 0x60, 0x06, 0xA8, 0x02, 0xFE, 0x81};
  const uint8_t* table = ScramblerTable();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(table[i], 0) << i;
  EXPECT_EQ(std::memcmp(table + 12, start, 16), 0);

  CDSector s;
  TBytes data(2048);
  std::mt19937 rng(11);
  for (auto& b : data) b = uint8_t(rng());
  BuildSector(s.Bytes, stMode1, 1234, nullptr, data.data(), false, false, false);
  CDSector scrambled;
  BuildSector(scrambled.Bytes, stMode1, 1234, nullptr, data.data(), false, false, true);
  EXPECT_EQ(std::memcmp(scrambled.Bytes, s.Bytes, 12), 0);  // the sync stays
  EXPECT_NE(std::memcmp(scrambled.Bytes, s.Bytes, CDSectorSize), 0);
  ScrambleSector(scrambled.Bytes);
  EXPECT_EQ(std::memcmp(scrambled.Bytes, s.Bytes, CDSectorSize), 0);

  struct {
    bool Swap16, Swap32;
    uint8_t Expected[4];
  } swaps[] = {{true, false, {2, 1, 4, 3}}, {false, true, {3, 4, 1, 2}}, {true, true, {4, 3, 2, 1}}};
  for (auto& w : swaps) {
    CDSector t;
    for (size_t i = 0; i < CDSectorSize; ++i) t.Bytes[i] = uint8_t(i % 4 + 1);
    SwapSectorBytes(t.Bytes, w.Swap16, w.Swap32, false);
    EXPECT_EQ(std::memcmp(t.Bytes, w.Expected, 4), 0) << w.Swap16 << w.Swap32;
    EXPECT_EQ(std::memcmp(t.Bytes + 2348, w.Expected, 4), 0) << w.Swap16 << w.Swap32;
  }
}

TEST(Sector, CrcEngine) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  struct {
    const char* Name;
    uint32_t Polynomial;
    int Width;
    bool Reflected;
    uint32_t Initial, FinalXor;
    bool ReflectInput, ReflectResult;
    uint32_t Expected;
  } cases[] = {
      // The CD-TEXT pack CRC: CCITT, most significant bit first, inverted.
      {"CD-TEXT", 0x1021, 16, false, 0, 0xFFFF, false, false, 0xCE3C},
      {"XMODEM", 0x1021, 16, false, 0, 0, false, false, 0x31C3},
      // Reflected by table, and reflected by input and result bits: the same CRC-32.
      {"CRC-32", 0x04C11DB7, 32, true, 0xFFFFFFFF, 0xFFFFFFFF, false, false, 0xCBF43926},
      {"CRC-32 by bits", 0x04C11DB7, 32, false, 0xFFFFFFFF, 0xFFFFFFFF, true, true, 0xCBF43926},
      {"KERMIT", 0x1021, 16, true, 0, 0, false, false, 0x2189},
  };
  for (auto& c : cases) {
    const TCrcTable table = MakeCrcTable(c.Polynomial, c.Width, c.Reflected);
    EXPECT_EQ(Crc(table, check, sizeof(check), c.Initial, c.FinalXor, c.ReflectInput, c.ReflectResult), c.Expected)
        << c.Name;
  }
  EXPECT_EQ(ReverseBits8(0x01), 0x80);
  EXPECT_EQ(ReverseBits(0x8001801B, 32), 0xD8018001u);
}

}  // namespace
