// A bounded, seeded fuzz of the CD database entry parser: replies built from fragments of
// real entries, NUL bytes, stray line ends and high bytes parse without a crash, and what
// is parsed stays within the reply.
#include <gtest/gtest.h>

#include <random>

#include "cd/MMCDDB.h"

// clang-format off
TEST(CDDBFuzz, EntriesOfAnyShape) {
  const std::string pieces[] = {"210 rock 0a0b0c0d entry\r\n", "# Revision: ", "12", "x", "DTITLE=", "TTITLE",
                                "EXTT", "EXTD=", "=", "0", "1", "9999999", "/", " - ", "\r\n", "\n", "\r",
                                std::string(1, '\0'), "\xE4\xF6", "\xC3\xA4", ".\r\n", "?:*|<>\"\\", "600", "700"};
  // clang-format on
  std::mt19937 random(1213);
  TMMCDDB db(nullptr);
  for (int round = 0; round < 3000; ++round) {
    std::string reply;
    int n = 1 + int(random() % 60);
    for (int i = 0; i < n; ++i) reply += pieces[random() % std::size(pieces)];
    db.ClearEntry();
    std::string result;
    db.ParseEntry(reply, result);
    ASSERT_LE(db.DiscTitle.size(), reply.size() * 2);
    ASSERT_LE(db.TrackTitles->Count(), int32_t(reply.size()));
  }
}
