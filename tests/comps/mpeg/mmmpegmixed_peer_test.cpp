// The own layer III decoder on lame files whose start and stop blocks were made mixed
// (only the flag changes: the lines read the same): it decodes them as mpg123 does.
#include <cstring>

#include "MpegTestSupport.h"
#include "codec/Layer3MixedReference.h"
#include "mpeg/MMMPEG.h"
#include "mpeg/dll/QuilletDLL.h"

namespace {

using namespace MpegTest;

TEST(MpegLayer3Peer, MixedStartAndStopBlocksLikeMpg123) {
  const std::string saved = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = "NoSuchCodec.dll";  // the own decoder takes layer III
  TFolder dir;
  struct TCase {
    uint32_t Rate;
    const char* Options;
  } cases[] = {{44100, "-b 192 -m s"}, {22050, "-b 96 -m j"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rate);
    const fs::path plain = dir / ("plain" + std::to_string(c.Rate) + ".mp3");
    ASSERT_TRUE(
        Shell(std::string("lame --quiet ") + c.Options + " " + Signal(dir, c.Rate).string() + " " + plain.string()));
    std::vector<uint8_t> file = ReadFileBytes(plain);
    const size_t changed = Layer3Ref::MixStartStopBlocks(file);
    EXPECT_GE(changed, 2u) << "the bursts force short blocks, framed by start and stop blocks";
    const fs::path mixed = dir / ("mixed" + std::to_string(c.Rate) + ".mp3");
    WriteWholeFile(mixed, file);
    EXPECT_NE(Mpg123(dir, mixed), Mpg123(dir, plain)) << "the flags change the output";
    const std::vector<int16_t> ours = Decode(mixed.string());
    const size_t frame = (c.Rate >= 32000 ? 1152 : 576) * 2;
    // This decoder truncates its samples: against mpg123's float output truncated alike it
    // is within 1 LSB, against mpg123's rounded output within 2, as on plain files.
    const TComparison truncated = Compare(ours, Mpg123Truncated(dir, mixed), frame);
    const TComparison rounded = Compare(ours, Mpg123(dir, mixed), frame);
    EXPECT_LE(truncated.MaxDiff, 1) << changed << " blocks made mixed";
    EXPECT_LE(rounded.MaxDiff, 2) << changed << " blocks made mixed";
  }
  UnloadMP3DLL();
  MP3DLLName = saved;
}

}  // namespace
