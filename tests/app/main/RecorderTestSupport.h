#pragma once
// The main window's decks on their device with the recorder on the mix of deck 1's
// device, a record folder of the test, and the save dialog answered by Save (the chosen
// path, or false for Cancel).
#include "DeckTestSupport.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"

namespace maintest {

class RecorderFixture : public DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    soundtest::SetSetting("Inputs", "mix:" + Form->Desk->Mixer->PlayerEngine1->ProductName());
    RecordPath = FFolder / "rec";
    std::filesystem::create_directories(RecordPath);
    Form->Desk->Recorder->RunRecordSaveDialog = [this](const std::string& Folder, std::string& Name,
                                                       const std::string& Filter, const std::string& Extension) {
      Dialogs.push_back(Folder + "|" + Name + "|" + Filter + "|" + Extension);
      return Save(Name);
    };
  }
  virtual bool Save(std::string& Name) = 0;
  std::vector<std::string> Dialogs;
};

}  // namespace maintest
