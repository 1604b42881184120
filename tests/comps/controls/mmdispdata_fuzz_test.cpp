// ".SDD" files as a disk or another program may leave them: a seeded fuzz of files with a
// valid header and anything after it, sizes from none to 24 + 4g, FinestBytes and
// SampleFrames of every sign and size. The check and the query never fault, and the
// query never reads outside its 64 KB window or writes outside the caller's items.
#include <gtest/gtest.h>

#include <random>

#include "DisplayDataSupport.h"
#include "controls/MMDispData.h"
#include "wave/MMPCMSup.h"

namespace {

using namespace ddtest;

TEST(DisplayDataFuzz, AnyFileUnderTheNameReadsSafely) {
  TFolder Dir;
  TFixedPlacement Place(Dir.Path());
  std::mt19937 R(135);
  for (int32_t Channels : {1, 2}) {
    const std::string Song = Dir("song" + std::to_string(Channels) + ".wav");
    WAVEFORMATEX F{};
    PcmMakeFormat(&F, 16, Channels, 8000);
    std::vector<uint8_t> Pcm(size_t(8000) * 3 * Channels * 2);
    for (auto& B : Pcm) B = uint8_t(R());
    ASSERT_EQ(WaveSaveBuffer(Song.c_str(), &F, Pcm.data(), int32_t(Pcm.size())), 0);
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    W->SetFileName(Song);
    const int32_t G = Channels == 2 ? 8 : 4;
    const std::string Sdd = GetDisplayDataFileName(W->FileName());
    const int32_t Sizes[] = {0,    1,     23,    24, 24 + G, 24 + 2 * G, 24 + 3 * G, 24 + 4 * G, 24 + 4 * G + 1,
                             5000, 70000, 200000};
    const int32_t Values[] = {0, 1, -1, 24000, 2 * 8192, INT32_MAX, INT32_MIN, 65536, -65536};
    for (int32_t Round = 0; Round < 400; ++Round) {
      SCOPED_TRACE("round " + std::to_string(Round));
      const int32_t Size = Round < 12 ? Sizes[Round] : Sizes[R() % 12] + int32_t(R() % 3);
      std::vector<uint8_t> D(static_cast<size_t>(Size));
      for (auto& B : D) B = uint8_t(R());
      auto Put = [&](size_t At, uint32_t V) {
        for (size_t K = 0; K < 4 && At + K < D.size(); ++K) D[At + K] = uint8_t(V >> (8 * K));
      };
      Put(0, 2000);
      Put(4, R() % 3 ? W->WaveBlock()->Samples : uint32_t(Values[R() % 9]));
      Put(8, uint32_t(FileAge(W->FileName())));
      Put(12, uint32_t(Values[R() % 9]));
      Put(16, 1);
      Write(Sdd, D);
      AddDisplayData(W->FileName());
      DisplayDataValid(W.get());
      for (int32_t Query = 0; Query < 6; ++Query) {
        const int32_t Len = int32_t(R() % 300) + 1;
        const int32_t X1 = int32_t(R() % 600) - 300;
        const int32_t B = int32_t(R() % 2000) - 1000;
        const int32_t Span = Query == 0 ? 0 : int32_t(1 + R() % (Query < 3 ? 5000 : 40000));
        std::vector<int16_t> Items(size_t(Len + 20) * 4);
        try {
          ReadDisplayData(W.get(), X1, X1 + Len, B, B + Span, Items.data());
        } catch (const Exception& E) {
          EXPECT_EQ(E.Message(), "Could not read Display Data");
        }
      }
      ReleaseDisplayData(W->FileName(), false);
    }
    RemoveDisplayData(W->FileName());
  }
}

}  // namespace
