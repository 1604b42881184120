#pragma once
// A wave editor on a shown form with wave files written by the test, and the picture of
// its columns as the test computes it from the samples: the two extremes of each
// column's stretch (the oracle) on the editor's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ControlsTestSupport.h"
#include "DisplayDataSupport.h"
#include "controls/MMWEdit.h"
#include "wave/MMPCMSup.h"

namespace wetest {

using namespace ddtest;

inline void WriteTone(const std::string& Path, int64_t Frames, int32_t Channels, int32_t Rate = 8000, int32_t Bits = 16,
                      double Level = 1.0) {
  ASSERT_TRUE(WriteToneFile(Path, Frames, Channels, Rate, Bits, Level)) << Path;
}

class EditorFixture : public ctltest::FormFixture {
 protected:
  void SetUp() override {
    ctltest::FormFixture::SetUp();
    Place = std::make_unique<TFixedPlacement>(Dir.Path());
    Form->SetBounds(20, 20, 700, 300);
    Ed = new TMMWaveEditor(Form);
    Ed->SetParent(Form);
    Ed->SetBounds(10, 10, 602, 122);  // 600 x 120 inner pixels
    vcltest::Pump();
  }
  void TearDown() override {
    ctltest::FormFixture::TearDown();
    Place.reset();
  }
  // Loads a file into the editor.
  void Load(const std::string& Path) {
    Ed->Wave()->SetFileName(Path);
    vcltest::Pump();
  }
  // The rows a value of a column takes in a channel's band (the editor's formula).
  struct TBand {
    int32_t Top = 0, H = 0, Gap = 0;
  };
  TBand Band(int32_t Channel, bool Stereo) {
    TRect R;
    Ed->GetInnerRect(R);
    TBand B;
    B.H = (R.bottom - R.top) / (Stereo ? 2 : 1) - (Stereo ? 1 : 0);
    B.Gap = B.H % 2 + 2;
    B.Top = Channel == 0 ? R.top : R.top + B.H + B.Gap;
    return B;
  }
  int32_t RowOf(const TBand& B, int32_t V) { return B.Top + B.H - int32_t((int64_t(V) + 32767) * B.H / 65535) - 1; }
  // The oracle's extremes of the finest entry a column shows (the whole file in view).
  TExtremes ColumnExtremes(const TPcm& P, int32_t Column, int32_t Channel) {
    const int32_t IW = Ed->Width() - 2 * Ed->GetBevelExtent();
    const int64_t N = P.Frames();
    const int64_t Finest = int64_t(1) << int32_t(std::trunc(std::log2((N + 1) * 1000.0 / P.Rate)));
    if (IW > Finest) {
      // Finer than the finest level: the column's own frames.
      const int64_t F0 = int64_t(Column) * N / IW;
      return Extremes(P, F0, std::max<int64_t>(int64_t(Column + 1) * N / IW, F0 + 1), Channel);
    }
    const int64_t E = std::min<int64_t>(int64_t(1) << (int32_t(std::log2(IW + 0.5)) + 1), Finest);
    const int64_t Index = E * Column / IW;
    const int64_t Per = Finest / E;
    return Extremes(P, Index * Per * N / Finest, (Index + 1) * Per * N / Finest, Channel);
  }

  TFolder Dir;
  std::unique_ptr<TFixedPlacement> Place;
  TMMWaveEditor* Ed = nullptr;
};

}  // namespace wetest
