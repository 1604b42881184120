// Stream information: the first frame and its offset, the wave format's pattern and
// flags, Xing and VBRI headers with their seek tables, and the tag-checked handle layer.
#include <cstring>

#include "Mp3FileInfo.h"
#include "QuilletTestSupport.h"

namespace {

// Writes the most significant byte first, the byte order of the Xing and VBRI fields: 1000 becomes
// 00 00 03 E8. It overwrites in place and checks no bounds, so the vector must already reach at +
// 4.
void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (24 - 8 * i));
}
// Keeps only the low 16 bits of x, so a VBRI field or table entry above 65535 would lose its upper
// part.
void PutBe16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 8);
  v[at + 1] = uint8_t(x);
}

// Owns one scanner for the length of a test and gives it back through Destroy, also when an ASSERT
// leaves the test early. Keep it uncopied: a copy would hold the same pointer and destroy it a
// second time.
struct TInfo {
  mp3_FileInfo* I = mp3h_NewInfo();
  ~TInfo() { I->Destroy(); }
};

TEST(FileInfo, NothingToFind) {
  TInfo t;
  EXPECT_FALSE(t.I->Scan(nullptr, 0, 0));
  std::vector<uint8_t> one = MakeFrame(TFrameDesc());
  EXPECT_FALSE(t.I->Scan(one.data(), int32_t(one.size()), int64_t(one.size()))) << "a frame needs its successor";
  EXPECT_EQ(t.I->FirstFrameBitOffset(), -1);
  // Zero bytes hold no frame sync, which needs eleven set bits in a row.
  std::vector<uint8_t> zeros(5000, 0);
  EXPECT_FALSE(t.I->Scan(zeros.data(), int32_t(zeros.size()), 5000));
}

TEST(FileInfo, ConstantBitRateAfterGarbage) {
  // The filler 0x33 cannot form a sync either, so the first frame is the one at byte 100, reported
  // as bit 800.
  std::vector<uint8_t> s(100, 0x33);
  Append(s, Frames(TFrameDesc(), 20));  // 417 bytes each, none padded, no CRC
  // Far more than the buffer holds: the duration must come from this size and not from the bytes
  // scanned. At 128000 bit/s, or 16000 bytes/s, it is 62500 ms.
  const int64_t size = 1000000;
  TInfo t;
  ASSERT_TRUE(t.I->Scan(s.data(), int32_t(s.size()), size));
  EXPECT_EQ(t.I->FirstFrameBitOffset(), 800);
  const mp3_Info& i = *t.I->GetInfo();
  EXPECT_EQ(i.AvgBitRate, 128000u);
  EXPECT_EQ(i.Channels, 2u);
  EXPECT_EQ(i.SampleRate, 44100u);
  EXPECT_EQ(i.Duration, uint32_t(size * 1000 / 16000));
  EXPECT_EQ(i.Vbr, 0u);
  EXPECT_EQ(i.Header, 0u);
  EXPECT_EQ(i.Seekable, 1u);
  mp3_WaveFormat w = t.I->WaveFormat();
  EXPECT_EQ(w.FormatTag, 85);
  EXPECT_EQ(w.AvgBytesPerSec, 16000u);
  EXPECT_EQ(w.Flags, MP3_WF_PADDING_OFF | MP3_WF_CRC_OFF);
  EXPECT_EQ(w.BlockSize, 417);
  EXPECT_EQ(w.FramesPerBlock, 1);
  // The byte rate decides here, not whole frames: 38 frames of 417 bytes would give 15846.
  EXPECT_EQ(t.I->TimeToPosition(1000), 16000);
  EXPECT_EQ(t.I->TimeToPosition(1e9f), size) << "limited to the duration";
  // Half of 62500 ms at 16000 bytes/s is byte 500000.
  EXPECT_EQ(t.I->PercentToPosition(50), int64_t(16000.0 * 0.5 * i.Duration / 1000));
}

TEST(FileInfo, RepeatingPatternAndVariableRate) {
  TFrameDesc a, b;
  b.Padding = 1;
  a.Crc = b.Crc = true;
  std::vector<uint8_t> s;
  // Frames of 417 and 418 bytes alternate, so the shortest repeating block is a pair of 835 bytes,
  // and the size passed below is 100 such pairs.
  for (int k = 0; k < 10; ++k) Append(s, MakeFrame(k % 2 ? b : a));
  TInfo t;
  ASSERT_TRUE(t.I->Scan(s.data(), int32_t(s.size()), 83500));
  mp3_WaveFormat w = t.I->WaveFormat();
  EXPECT_EQ(w.Flags, MP3_WF_CRC_ON) << "padding varies";
  EXPECT_EQ(w.BlockSize, 417 + 418);
  EXPECT_EQ(w.FramesPerBlock, 2);
  // 1000 ms = 38.28 frames: 19 whole blocks of two frames.
  EXPECT_EQ(t.I->TimeToPosition(1000), 19 * 835);

  std::vector<uint8_t> v;
  // Index 9 comes back three times but is followed by 11, 12 and 10, so no short run of frames
  // repeats as a block.
  const uint32_t rates[] = {9, 11, 10, 13, 9, 12, 14, 9, 10};
  for (uint32_t r : rates) {
    TFrameDesc f;
    f.BitrateIndex = r;
    Append(v, MakeFrame(f));
  }
  // Scans with the object used above, so the results of the first stream must give way to those of
  // the second.
  ASSERT_TRUE(t.I->Scan(v.data(), int32_t(v.size()), int64_t(v.size())));
  EXPECT_EQ(t.I->GetInfo()->Vbr, 1u);
  EXPECT_EQ(t.I->GetInfo()->Seekable, 0u) << "variable bit rate without a header";
  EXPECT_TRUE(t.I->WaveFormat().Flags & MP3_WF_VBR);
  // With no repeating block, the expected size is that of an unpadded frame at the average rate,
  // rounded down; 128000 bit/s would give 417.
  EXPECT_EQ(t.I->WaveFormat(true).BlockSize, t.I->GetInfo()->AvgBitRate * 144 / 44100);
}

TEST(FileInfo, XingHeaderAndTable) {
  std::vector<uint8_t> s = MakeFrame(TFrameDesc());
  // The tag follows the 4 header bytes and the 32 bytes of side information of an MPEG-1 stereo
  // frame without CRC. Another channel mode or MPEG version would move it.
  std::memcpy(&s[36], "Xing", 4);
  // The low four flag bits announce the frame count, byte count, seek table and quality, in that
  // order. Clearing one would shift the offsets of the fields after it.
  PutBe32(s, 40, 15);
  PutBe32(s, 44, 1000);    // frames
  PutBe32(s, 48, 500000);  // bytes
  // Entries are positions in 256ths of the byte count. The step of 20 after entry 50 makes the
  // table uneven, and the largest entry, 99 * 2 + 20 = 218, still fits a byte.
  for (int i = 0; i < 100; ++i) s[52 + size_t(i)] = uint8_t(i * 2 + (i > 50 ? 20 : 0));
  Append(s, Frames(TFrameDesc(), 5));
  TInfo t;
  ASSERT_TRUE(t.I->Scan(s.data(), int32_t(s.size()), 123456));
  EXPECT_TRUE(t.I->XingFound());
  const mp3_Info& i = *t.I->GetInfo();
  const double frameMs = 1152000.0 / 44100;
  EXPECT_EQ(i.Duration, uint32_t(1000 * frameMs));
  EXPECT_EQ(i.AvgBitRate, uint32_t(500000 * 8 / (1000 * frameMs * 0.001)));
  EXPECT_EQ(i.Vbr, 1u);
  EXPECT_EQ(i.Header, 1u);
  EXPECT_EQ(i.Seekable, 1u);
  EXPECT_EQ(t.I->PercentToPosition(100), 500000) << "the file size becomes the header's byte count";
  EXPECT_EQ(t.I->PercentToPosition(0), 0);
  // Halfway between entry 10 (20) and entry 11 (22) is 21, and 21 * 500000 / 256 cut to a whole
  // number is 41015.
  EXPECT_EQ(t.I->PercentToPosition(10.5f), int64_t((20 + 0.5 * 2) * 500000 / 256.0));
  // A quarter of the duration must take the same way through the table as 25 percent: entry 25 is
  // 50, which gives byte 97656.
  EXPECT_EQ(t.I->TimeToPosition(float(i.Duration) * 0.25f), t.I->PercentToPosition(25));
}

TEST(FileInfo, VbriHeaderAndTable) {
  std::vector<uint8_t> s = MakeFrame(TFrameDesc());
  std::memcpy(&s[36], "VBRI", 4);
  PutBe16(s, 40, 1);                                     // version
  // The byte count is 4000 above the table's sum on purpose, so that the check of the last
  // interval can tell the two ends apart.
  PutBe32(s, 46, 44000);                                 // bytes: the table sums to 40000
  PutBe32(s, 50, 40);                                    // frames
  PutBe16(s, 54, 4);                                     // entries
  PutBe16(s, 56, 2);                                     // scale
  PutBe16(s, 58, 2);                                     // entry size
  PutBe16(s, 60, 10);                                    // frames per entry
  // Scaled by 2 they are 10000, 8000, 12000 and 10000 bytes, so the intervals start at 0, 10000,
  // 18000 and 30000. Four entries of 10 frames cover the 40 frames.
  const uint32_t entries[4] = {5000, 4000, 6000, 5000};  // x 2 bytes
  for (int k = 0; k < 4; ++k) PutBe16(s, 62 + size_t(2 * k), entries[k]);
  Append(s, Frames(TFrameDesc(), 5));
  TInfo t;
  ASSERT_TRUE(t.I->Scan(s.data(), int32_t(s.size()), 999999));
  EXPECT_TRUE(t.I->VbriFound());
  EXPECT_EQ(t.I->GetInfo()->Seekable, 1u);
  const float frameMs = 1152000.0f / 44100;
  // 15 frames: halfway through the second entry (10000 .. 18000).
  EXPECT_NEAR(double(t.I->TimeToPosition(15 * frameMs)), 14000.0, 1.0);
  // Frame 35 is halfway through the last entry. That interval runs from 30000 to 44000, giving
  // 37000; ending at the table's sum would give 35000.
  EXPECT_NEAR(double(t.I->TimeToPosition(35 * frameMs)), 30000.0 + 0.5 * 14000.0, 1.0)
      << "the last interval ends at the byte count";
}

TEST(FileInfo, HandleLayerRefusesOtherKindsAndFreedHandles) {
  EXPECT_EQ(mp3h_DecoderCreate(nullptr, 0, 0, 0), MP3S_E_PARAMETER);
  EXPECT_EQ(mp3h_InfoCreate(nullptr), MP3S_E_PARAMETER);
  mp3_Handle dec = nullptr, inf = nullptr;
  ASSERT_EQ(mp3h_DecoderCreate(&dec, 0, 0, 0), MP3S_OK);
  ASSERT_EQ(mp3h_InfoCreate(&inf), MP3S_OK);
  int32_t n = 0;
  // Null handles and handles of the other kind.
  for (mp3_Handle bad : {mp3_Handle(nullptr), inf}) {
    EXPECT_EQ(mp3h_DecoderReset(bad), MP3S_E_HANDLE);
    // The output pointer is null too, yet the answer must be the handle error.
    EXPECT_EQ(mp3h_Decode(bad, nullptr, 0, &n), MP3S_E_HANDLE);
    EXPECT_EQ(mp3h_DecoderFeed(bad, "x", 1, &n), MP3S_E_HANDLE);
    EXPECT_EQ(mp3h_DecoderGetFreeSpace(bad, &n), MP3S_E_HANDLE);
    EXPECT_EQ(mp3h_DecoderSetEndOfInput(bad), MP3S_E_HANDLE);
    EXPECT_FALSE(mp3h_DecoderIsEndOfStream(bad));
    EXPECT_EQ(mp3h_DecoderGetStreamInfo(bad), nullptr);
    // Refusing to free must leave the info object alive: inf is scanned with further down.
    EXPECT_EQ(mp3h_DecoderFree(bad), MP3S_E_HANDLE);
  }
  for (mp3_Handle bad : {mp3_Handle(nullptr), dec}) {
    EXPECT_FALSE(mp3h_InfoScan(bad, "x", 1, 1));
    EXPECT_EQ(mp3h_InfoGet(bad), nullptr);
    EXPECT_EQ(mp3h_InfoPercentToPosition(bad, 50), 0);
    EXPECT_EQ(mp3h_InfoTimeToPosition(bad, 50), 0);
    EXPECT_EQ(mp3h_InfoFree(bad), MP3S_E_HANDLE);
  }
  // The handle is good here, so the missing result pointer is what gets reported.
  EXPECT_EQ(mp3h_DecoderFeed(dec, "x", 1, nullptr), MP3S_E_PARAMETER);
  EXPECT_EQ(mp3h_DecoderGetFreeSpace(dec, nullptr), MP3S_E_PARAMETER);
  EXPECT_EQ(mp3h_DecoderGetBuffered(dec, nullptr), MP3S_E_PARAMETER);

  std::vector<uint8_t> s = Frames(TFrameDesc(), 3);
  EXPECT_EQ(mp3h_DecoderFeed(dec, s.data(), int32_t(s.size()), &n), MP3S_OK);
  EXPECT_EQ(n, int32_t(s.size()));
  // Room for one decoded frame: 1152 samples * 2 channels * 2 bytes.
  std::vector<uint8_t> out(4608);
  EXPECT_EQ(mp3h_Decode(dec, out.data(), 4608, &n), MP3S_OK);
  const mp3_StreamInfo* si = mp3h_DecoderGetStreamInfo(dec);
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si->Layer, 3u);
  EXPECT_EQ(si->StreamSampleRate, 44100u);
  // The frame length is counted in bits.
  EXPECT_EQ(si->FrameLength, 417u * 8);
  EXPECT_TRUE(mp3h_InfoScan(inf, s.data(), int32_t(s.size()), int64_t(s.size())));
  EXPECT_EQ(mp3h_InfoGet(inf)->SampleRate, 44100u);
  EXPECT_EQ(mp3h_DecoderFree(dec), MP3S_OK);
  EXPECT_EQ(mp3h_InfoFree(inf), MP3S_OK);
  // Freed handles stay dead: freeing again or using them finds nothing.
  EXPECT_EQ(mp3h_DecoderFree(dec), MP3S_E_HANDLE);
  EXPECT_EQ(mp3h_Decode(dec, out.data(), 4608, &n), MP3S_E_HANDLE);
  EXPECT_EQ(mp3h_DecoderGetStreamInfo(dec), nullptr);
  EXPECT_EQ(mp3h_InfoFree(inf), MP3S_E_HANDLE);
  EXPECT_EQ(mp3h_InfoGet(inf), nullptr);
}

}  // namespace
