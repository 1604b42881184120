// The variable-bit-rate seek table and the VBRI header frame: the header frame's size and
// first bytes per rate, the table's growth, doubling and thinning, and the fields written.
#include <gtest/gtest.h>

#include <vector>

#include "VbriWriter.h"

namespace {

// The header's multi-byte fields are stored most significant byte first, so these read them back
// the same way whatever the host's byte order.
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

// Byte 2 holds the bitrate index in its top four bits and the rate index in bits 3 and 2: at 48000
// Hz, 10 << 4 | 1 << 2 = 0xA4. Byte 3 is 0xC0 for one channel and 0 for two.
TEST(Vbri, HeaderFramePerRate) {
  struct {
    uint32_t Rate;
    int32_t Channels, Version, RateIndex, Spf, BitrateIndex, Size;
    uint8_t B1, B2, B3;
  } const rows[] = {
      {44100, 2, 0, 0, 1152, 10, 522, 0xFB, 0xA0, 0x00}, {48000, 1, 0, 1, 1152, 10, 480, 0xFB, 0xA4, 0xC0},
      {32000, 2, 0, 2, 1152, 8, 504, 0xFB, 0x88, 0x00},  {22050, 2, 1, 0, 576, 13, 470, 0xF3, 0xD0, 0x00},
      {16000, 1, 1, 2, 576, 11, 504, 0xF3, 0xB8, 0xC0},  {11025, 2, 2, 0, 576, 9, 522, 0xE3, 0x90, 0x00},
      {8000, 1, 2, 2, 576, 7, 504, 0xE3, 0x78, 0xC0},
  };
  for (const auto& r : rows) {
    VbriWriter* w = VbriCreate(15, r.Rate, r.Channels);
    ASSERT_NE(w, nullptr) << r.Rate;
    EXPECT_EQ(w->Version, r.Version) << r.Rate;
    EXPECT_EQ(w->RateIndex, r.RateIndex) << r.Rate;
    EXPECT_EQ(w->SamplesPerFrame, r.Spf) << r.Rate;
    EXPECT_EQ(w->BitrateIndex, r.BitrateIndex) << r.Rate;
    EXPECT_EQ(VbriHeaderSize(w), r.Size) << r.Rate;
    // The 0xAA fill makes the zero check below prove that the writer cleared the frame itself.
    std::vector<uint8_t> b(size_t(r.Size), 0xAA);
    EXPECT_EQ(VbriWriteHeaderFrame(w, b.data(), r.Size, false, false, false), r.Size);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], r.B1) << r.Rate;
    EXPECT_EQ(b[2], r.B2) << r.Rate;
    EXPECT_EQ(b[3], r.B3) << r.Rate;
    // Nothing recorded: the four bytes and zeros.
    for (size_t i = 4; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << r.Rate << " byte " << i;
    VbriFree(w);
  }
  EXPECT_EQ(VbriCreate(15, 44000, 2), nullptr);
  VbriWriter* w = VbriCreate(15, 44100, 2);
  std::vector<uint8_t> b(522);
  // 521 is one byte less than the frame needs, and the return value is still the size required, so
  // a caller can tell that the buffer was too small.
  EXPECT_EQ(VbriWriteHeaderFrame(w, b.data(), 521, false, false, false), 522) << "too short: size only";
  // The three flags together set the low bit of byte 2 (0xA0 becomes 0xA1) and bits 3 and 2 of
  // byte 3 (0x0C).
  VbriWriteHeaderFrame(w, b.data(), 522, true, true, true);
  EXPECT_EQ(b[2], 0xA1);
  EXPECT_EQ(b[3], 0x0C);
  VbriFree(w);
}

TEST(Vbri, TableGrowsDoublesAndThins) {
  VbriWriter* w = VbriCreate(15, 44100, 2);
  // The stored delay is the one passed in plus one frame of 1152 samples.
  VbriSetDelayQuality(w, 1201, 50);
  EXPECT_EQ(w->DelayField, 1201 + 1152);
  uint32_t pos = 0;
  VbriAddFrame(w, pos, 400);
  // The first frame adds the header frame at 0 and itself at the header's size.
  EXPECT_EQ(w->Table.Count, 2);
  EXPECT_EQ(w->Table.Entries[0], 0u);
  EXPECT_EQ(w->Table.Entries[1], 522u);
  pos += 400;
  std::vector<uint32_t> starts = {0, 522};  // every frame's position, the header frame's included
  // pos counts audio bytes without the header frame, while the table's entries include its 522
  // bytes. The sizes vary so that an entry taken from the wrong frame shows up as a wrong
  // position.
  auto add = [&](uint32_t size) {
    VbriAddFrame(w, pos, size);
    starts.push_back(pos + 522);
    pos += size;
  };
  while (w->Table.FramesRecorded < 199) add(300 + starts.size() % 7);
  EXPECT_EQ(w->Table.Count, 199);
  EXPECT_EQ(w->Table.Step, 1);
  // The 200th entry doubles Step, which governs only the entries still to come; the 200 already
  // held stay one frame apart.
  add(333);
  EXPECT_EQ(w->Table.Count, 200);
  EXPECT_EQ(w->Table.Step, 2);
  EXPECT_EQ(w->Table.LogicalStep(), 1) << "the entries still have the spacing before the doubling";
  while (w->Table.Step == 2) {
    // Bounds the loop should the thinning never happen. At 300 entries, the first 200 are one
    // frame apart and the last 100 two apart; halving the first part leaves 100 + 100 = 200, all
    // two apart.
    ASSERT_LT(w->Table.Count, 300);
    add(300 + starts.size() % 5);
  }
  EXPECT_EQ(w->Table.Count, 200) << "thinned at 300";
  EXPECT_EQ(w->Table.Step, 4);
  EXPECT_EQ(w->Table.LogicalStep(), 2);
  // Past 200 entries the older ones are two frames apart and the newer four, so the logical view
  // skips every other old entry to give an even spacing of four.
  for (int i = 0; i < 9; ++i) add(320);
  ASSERT_GT(w->Table.Count, 200);
  const VbriTable& t = w->Table;
  EXPECT_EQ(t.LogicalStep(), 4);
  for (int32_t i = 0; i < t.LogicalCount(); ++i) ASSERT_EQ(t.Logical(i), starts[size_t(i) * 4]) << "entry " << i;

  // The header carries the logical entries as differences.
  std::vector<uint8_t> b(522);
  VbriWriteHeaderFrame(w, b.data(), 522, false, false, false);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "VBRI");
  EXPECT_EQ(Be16(&b[40]), 1u);
  EXPECT_EQ(Be16(&b[42]), uint32_t(1201 + 1152));
  EXPECT_EQ(Be16(&b[44]), 50u);
  // The byte total includes the header frame.
  EXPECT_EQ(Be32(&b[46]), pos + 522);
  EXPECT_EQ(Be32(&b[50]), t.FramesRecorded);
  // One less than the logical count, because the first entry is 0 and only differences are stored.
  EXPECT_EQ(Be16(&b[54]), uint32_t(t.LogicalCount() - 1));
  EXPECT_EQ(Be16(&b[56]), 1u);
  EXPECT_EQ(Be16(&b[58]), 2u);
  EXPECT_EQ(Be16(&b[60]), 4u);
  uint32_t at = 0;
  for (int32_t i = 1; i < t.LogicalCount(); ++i) {
    // The difference leading to entry i is at 62 + 2(i - 1), so entry 1 is read from byte 62 and
    // entry 2 from byte 64. Four frames of about 300 bytes fit easily in 16 bits.
    at += Be16(&b[size_t(62 + 2 * (i - 1))]);
    ASSERT_EQ(at, starts[size_t(i) * 4]) << "entry " << i;
  }
  VbriFree(w);
}

}  // namespace
