// The own layer III decoder on hand-made streams: start and stop blocks with the
// mixed-block flag against a plain model of the standard.
#include <iostream>

#include "MpegTestSupport.h"
#include "codec/Layer3MixedReference.h"
#include "mpeg/dll/QuilletDLL.h"

namespace {

using namespace MpegTest;

TEST(MpegLayer3, MixedStartAndStopBlocksMatchTheStandard) {
  const std::string saved = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = "NoSuchCodec.dll";  // the own decoder takes layer III
  TFolder dir;
  const Layer3Ref::TStreamSpec specs[] = {{"MPEG-1 44100 Hz", 0, 0, 9}, {"MPEG-2 22050 Hz", 1, 0, 8}};
  for (const auto& s : specs) {
    SCOPED_TRACE(s.Name);
    const fs::path file = dir / "mixed.mp3";
    WriteWholeFile(file, Layer3Ref::Stream(s));
    const std::vector<int16_t> ours = Decode(file.string());
    const std::vector<double> ref = Layer3Ref::Decode();
    ASSERT_EQ(ours.size(), ref.size());
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      const double want = std::clamp(std::trunc(ref[i] * 32768), -32768.0, 32767.0);
      if (std::fabs(ours[i] - want) > worst) worst = int(std::fabs(ours[i] - want)), at = i;
    }
    EXPECT_LE(worst, 1) << "at " << at;
  }
  UnloadMP3DLL();
  MP3DLLName = saved;
}

}  // namespace
