#pragma once
// The cutter on the headless presentation with the program's skin, in a folder of its
// own (registry, data folder), loaded with wave files the test writes.
#include <gtest/gtest.h>

#include <memory>

#include "RegionTestSupport.h"
#include "controls/MMPanel.h"
#include "dialogs/Cutter.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Settings.h"
#include "win/Library.h"

namespace cuttertest {

class TCutterTest : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    AppSettings.CutterFirstRun = false;
    // Sound goes to the null device, or to files in "out" where a test asks.
    soundtest::SetSetting("Output", UseFileDevice ? "file" : "null");
    soundtest::SetSetting("OutputFolder", Path("out"));
    Form = std::make_unique<TCutterForm>(nullptr);
    Form->ShowExportError = [this](const std::string& Text) { Messages.push_back(Text); };
    Form->Show();
    vcltest::Pump();
  }
  void TearDown() override {
    Form.reset();
    vcltest::Pump();
    TAppTest::TearDown();
  }
  // Loads a file with the play range A..B (B -1: the file's end) and the given markers.
  void Load(const std::string& File, int32_t A = 0, int32_t B = -1, const std::vector<TMarkerRecord>& Markers = {},
            const std::vector<TCutRegion>& Cuts = {}) {
    regiontest::TRegionWave W;
    W.Wave->SetTimeFormat(tfSample);
    W.Wave->SetFileMustExist(false);  // a missing file reaches the window
    W.Wave->SetFileName(File);
    const int32_t N = W.Wave->GetDataSize();
    W.Wave->SetPlayEnd(B < 0 ? N : B);
    W.Wave->SetPlayStart(A);
    for (const TMarkerRecord& M : Markers) W.Markers->AddMarker(M);
    for (const TCutRegion& C : Cuts) W.Cuts->AddCut(C);
    Form->LoadWave(W.Wave.get());
    vcltest::Pump();
  }
  std::vector<int32_t> CueOffsets() {
    std::vector<int32_t> R;
    for (int32_t I = 0; I < Form->CueMarkers->Count(); ++I) R.push_back(Form->CueMarkers->GetMarker(I).Offset);
    return R;
  }

  bool UseFileDevice = false;
  std::unique_ptr<TCutterForm> Form;
  std::vector<std::string> Messages;
};

inline TCutRegion Cut(int32_t Start, int32_t Length) { return TCutRegion{Start, 0, Length, 0, 0}; }

}  // namespace cuttertest
