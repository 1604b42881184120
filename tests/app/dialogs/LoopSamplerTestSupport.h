#pragma once
// The loop sampler over a main window double, with the headless presentation, the
// program's skins and a data folder of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "DialogTestSupport.h"
#include "LoopHostDouble.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "core/MMUtils.h"
#include "dialogs/LoopSampler.h"
#include "titles/Global.h"
#include "visual/MMBmpLst.h"

namespace looptest {

class LoopSamplerTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Folder = dialogtest::MakeDataFolder("mm-loop");
    SavedLimit = SampleBufferLimit;
    SampleBufferLimit = 2000;
    Form = new TSamplerForm(nullptr, &Host, 0);
  }
  void TearDown() override {
    delete Form;
    DeleteLoopFiles();
    SampleBufferLimit = SavedLimit;
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
    DialogTest::TearDown();
  }
  // Bytes as if the recorder had appended them, recording then finished.
  void Record(const std::string& Bytes) {
    Form->btnRecordMouseDown(Form->btnRecord, mbLeft, {}, 0, 0);
    {
      TLoopBufferRec& B = Host.Buffers[0];
      std::lock_guard<std::mutex> G(B.Lock);
      ASSERT_LE(int32_t(Bytes.size()), B.Size);
      std::memcpy(B.Data, Bytes.data(), Bytes.size());
      B.Fill = int32_t(Bytes.size());
    }
    Form->btnStopMouseDown(Form->btnStop, mbLeft, {}, 0, 0);
  }
  TLoopHostDouble Host;
  TSamplerForm* Form = nullptr;
  std::string Folder;
  int32_t SavedLimit = 0;
};

}  // namespace looptest
