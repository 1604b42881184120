// The codec bindings as the programs meet them beside the codec library: its groups bound
// by ordinal, the decoder's warnings renumbered, the bare-name retry, and the silent
// fall-back when the library is missing (the legacy search then finds the codec library
// itself, which has no legacy entry points).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "mpeg/dll/L2DecDLL.h"
#include "mpeg/dll/L3DecDLL.h"
#include "mpeg/dll/QuilletDLL.h"
#include "rtl/SysUtils.h"
#include "win/Library.h"

namespace {

// A silent MPEG-1 layer III frame (128 kbit/s, 44100 Hz, stereo): all side information 0.
std::vector<uint8_t> SilentFrames(int Count) {
  std::vector<uint8_t> f(417 * size_t(Count), 0);
  for (int i = 0; i < Count; ++i) {
    f[417 * size_t(i)] = 0xFF;
    f[417 * size_t(i) + 1] = 0xFB;
    f[417 * size_t(i) + 2] = 0x90;
  }
  return f;
}

TEST(QuilletBinding, GroupsBoundByOrdinal) {
  ASSERT_TRUE(LoadMP3DecoderDLL());
  EXPECT_TRUE(MP3DecoderBound);
  EXPECT_NE(mp3_Decode, nullptr);
  EXPECT_STREQ(mp3_GetStatusText(0x81010001), "(Mp3Status) warning: Decoder - sync searched");
  // The encoder group is bound only when the library exports all of it.
  EXPECT_TRUE(LoadMP3EncoderDLL());
  bool all = true;
  for (uint32_t ord = 1; ord <= 7; ++ord) {
    all = all && GetProcAddress(MP3DLLHandle, MAKEINTRESOURCE(ord));
  }
  EXPECT_EQ(MP3EncoderBound, all);
  EXPECT_EQ(mp3_EncoderOpen != nullptr, all);
}

TEST(QuilletBinding, DecoderWarningsRenumbered) {
  PL3Instance inst = L3Create();
  ASSERT_NE(inst, nullptr);
  EXPECT_FALSE(inst->Legacy);
  int32_t n = -1;
  std::vector<uint8_t> ring(16384), out(8192);
  EXPECT_EQ(L3Decode(inst, out.data(), int32_t(out.size()), n), L3_NO_DECODER) << "not opened yet";
  ASSERT_EQ(L3Open(inst, ring.data(), int32_t(ring.size()), false), 0u);
  EXPECT_EQ(L3Open(inst, ring.data(), int32_t(ring.size()), false), L3_NO_DECODER) << "already open";

  // Garbage, three frames and half of a fourth; then the rest as garbage, and the end.
  std::vector<uint32_t> statuses;
  size_t pcm = 0;
  auto run = [&](const std::vector<uint8_t>& In, bool Last) {
    int32_t accepted = 0;
    ASSERT_EQ(L3Feed(inst, In.data(), int32_t(In.size()), accepted), 0u);
    ASSERT_EQ(accepted, int32_t(In.size()));
    if (Last) {
      EXPECT_EQ(L3EndOfInput(inst), 0u);
    }
    for (int guard = 0; guard < 100; ++guard) {
      const uint32_t s = L3Decode(inst, out.data(), int32_t(out.size()), n);
      statuses.push_back(s);
      if (s == 0) pcm += size_t(n);
      if (s == L3_SYNC_EOF || (!Last && (s == L3_SYNC_NEED_DATA || s == L3_SYNC_SEARCHED))) return;
    }
    ADD_FAILURE() << "no end";
  };
  const std::vector<uint8_t> frames = SilentFrames(4);
  int32_t free = 0;
  ASSERT_EQ(L3GetFreeSpace(inst, free), 0u);
  EXPECT_EQ(free, 16384);
  run(std::vector<uint8_t>(3000, 0x55), false);
  run(std::vector<uint8_t>(frames.begin(), frames.end() - 200), false);
  EXPECT_EQ(pcm, 3u * 4608);
  run(std::vector<uint8_t>(600, 0x55), true);
  const std::set<uint32_t> seen(statuses.begin(), statuses.end());
  EXPECT_TRUE(seen.count(L3_SYNC_SEARCHED)) << "garbage";
  EXPECT_TRUE(seen.count(L3_SYNC_NEED_DATA)) << "half a frame";
  EXPECT_TRUE(seen.count(L3_SYNC_LOST)) << "garbage after a frame";
  EXPECT_TRUE(seen.count(L3_SYNC_EOF));
  for (uint32_t raw : {0x81010001u, 0x81010002u, 0x81010003u, 0x81010004u}) {
    EXPECT_FALSE(seen.count(raw)) << raw;
  }
  EXPECT_EQ(L3Reset(inst, false), 0u);
  EXPECT_EQ(L3Decode(inst, out.data(), int32_t(out.size()), n), L3_SYNC_SEARCHED) << "empty after a reset";
  L3Destroy(inst);
  EXPECT_EQ(inst, nullptr);

  PL3Instance none = nullptr;
  EXPECT_EQ(L3GetFreeSpace(none, free), L3_NO_DECODER);
  EXPECT_EQ(L3EndOfInput(none), L3_NO_DECODER);
  EXPECT_EQ(L3Close(none), L3_NO_DECODER);
  L3Destroy(none);
}

TEST(QuilletBinding, BareNameRetryAndMissingLibrary) {
  const std::string saved = MP3DLLName;
  UnloadMP3DLL();
  EXPECT_FALSE(MP3DecoderBound);
  MP3DLLName = "/no/such/folder/Quillet.dll";
  EXPECT_TRUE(LoadMP3DecoderDLL()) << "found again by its bare name";
  EXPECT_TRUE(MP3DecoderBound);

  UnloadMP3DLL();
  MP3DLLName = "NoSuchCodec.dll";
  EXPECT_FALSE(LoadMP3DecoderDLL());
  EXPECT_FALSE(MP3DecoderBound);
  // The legacy search finds the codec library as "Quillet": it lacks the legacy entry
  // points, so no instance and no private copy.
  EXPECT_EQ(L3LegacyBaseName(), "Quillet");
  EXPECT_EQ(L3Create(), nullptr);
  const std::string folder = ExtractFilePath(FindLibraryFile("Quillet.dll"));
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(FileExists(folder + "libquillet_1.so"));
  // No layer II library here.
  EXPECT_FALSE(L2DecLoad());
  EXPECT_EQ(L2Create(), nullptr);

  UnloadMP3DLL();
  MP3DLLName = saved;
  EXPECT_TRUE(LoadMP3DecoderDLL());
}

}  // namespace
