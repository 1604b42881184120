// The link scrambler.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "remote/FastCrypt.h"

namespace {

// Scrambled plain bytes 0 to 15 from the seed, computed by the unit simulator's own
// implementation (tests/app/remote/unitsim.py keys).
const uint8_t KnownScrambled[16] = {0x78, 0xFE, 0x07, 0x36, 0x2A, 0x96, 0x65, 0x5D,
                                    0x5F, 0x32, 0xD4, 0xB2, 0x81, 0x49, 0xB5, 0x8E};

// A round trip passes with any pair of matching keys, so fixed output bytes pin the key sequence
// itself. A change to the seed or the key step shows up here.
TEST(FastCrypt, KeyBytesFromTheSeedMatchAnIndependentImplementation) {
  TFastCrypter sender;
  EXPECT_EQ(sender.State, 0x4D7A13Eu);
  for (int p = 0; p < 16; ++p) EXPECT_EQ(sender.Scramble(static_cast<uint8_t>(p)), KnownScrambled[p]) << "byte " << p;
}

TEST(FastCrypt, RandomBytesRoundTrip) {
  std::mt19937 rng(45);
  std::vector<uint8_t> plain(1000);
  for (uint8_t& b : plain) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> wire = plain;
  TFastCrypter sender, receiver;
  sender.ScrambleBuffer(wire.data(), wire.size());
  EXPECT_NE(wire, plain);
  for (uint8_t& b : wire) b = receiver.Descramble(b);
  EXPECT_EQ(wire, plain);
  // Both sides must also end in the same state, or the next bytes sent would decode wrongly.
  EXPECT_EQ(sender.State, receiver.State);
}

// The 32-bit state follows the bytes on the wire, so four of them replace a wrong seed completely.
// Both states are fixed, which makes the count of exactly four wrong bytes repeatable.
TEST(FastCrypt, AWronglySeededReceiverIsBackInStepAfterFourBytes) {
  TFastCrypter sender, receiver;
  receiver.State = 0x12345678;
  const uint8_t plain[12] = {'H', 'e', 'l', 'l', 'o', ',', ' ', 'u', 'n', 'i', 't', '!'};
  int wrong = 0;
  for (int i = 0; i < 12; ++i) {
    const uint8_t got = receiver.Descramble(sender.Scramble(plain[i]));
    if (i >= 4)
      EXPECT_EQ(got, plain[i]) << "byte " << i;
    else if (got != plain[i])
      ++wrong;
  }
  EXPECT_EQ(wrong, 4);
}

// Asking for the key twice must give the same key, because looking at it does not advance the
// state.
TEST(FastCrypt, NextKeyLeavesTheStateAlone) {
  TFastCrypter c;
  c.State = 0xDEADBEEF;
  const uint32_t first = c.NextKey();
  EXPECT_EQ(c.NextKey(), first);
  EXPECT_EQ(c.State, 0xDEADBEEFu);
}

}  // namespace
