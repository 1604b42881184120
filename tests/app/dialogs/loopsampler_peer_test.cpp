// The loop sampler's wave files read back by sox: a selection of a sox-made tone dropped
// on a pad ("Loop" n ".wav", the first free number, none past 250, all gone at the end
// of the run) and saved through the save dialog under the user's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../titles/AppTestSupport.h"
#include "LoopSamplerTestSupport.h"
#include "controls/MMWheel.h"
#include "dialogs/FileOpen.h"
#include "titles/Localize.h"
#include "titles/Settings.h"

namespace {

namespace fs = std::filesystem;
using apptest::Output;
using apptest::Quote;

class LoopSamplerFiles : public looptest::LoopSamplerTest {
 protected:
  void SetUp() override {
    LoopSamplerTest::SetUp();
    const std::string Raw = Folder + "/tone.raw";
    ASSERT_EQ(
        apptest::Run("sox -D -n -r 44100 -c 2 -b 16 -e signed -t raw " + Quote(Raw) + " synth 0.5 sine 440 sine 660"),
        0);
    Tone = ReadWholeFile(Raw);
    ASSERT_EQ(Tone.size(), 22050u * 4);
    Record(Tone);
    Form->WheelOut->SetValue(5000);
    Form->WheelIn->SetValue(1000);
  }
  // The samples of a wave file as sox decodes them.
  std::string Decoded(const std::string& Wav) {
    const std::string Raw = Wav + ".raw";
    EXPECT_EQ(apptest::Run("sox " + Quote(Wav) + " -t raw -e signed -b 16 " + Quote(Raw)), 0);
    return ReadWholeFile(Raw);
  }
  std::string Tone;
};

TEST_F(LoopSamplerFiles, DroppedSelectionIsAWaveFileOfTheLoopFormatGoneAtTheEnd) {
  std::string First, Second;
  ASSERT_TRUE(MakeLoopFileName(Form, First));
  EXPECT_EQ(First, DataPath + "Loop1.wav");
  EXPECT_EQ(Output("soxi -r " + Quote(First)) + Output("soxi -c " + Quote(First)) + Output("soxi -b " + Quote(First)),
            "44100\n2\n16\n");
  EXPECT_EQ(Decoded(First), Tone.substr(1000 * 4, 4000 * 4));
  ASSERT_TRUE(MakeLoopFileName(Form, Second));
  EXPECT_EQ(Second, DataPath + "Loop2.wav");
  // Only the run's own files go; a file the user keeps there stays.
  std::ofstream(DataPath + "Loop3.txt") << "mine";
  DeleteLoopFiles();
  EXPECT_FALSE(fs::exists(First));
  EXPECT_FALSE(fs::exists(Second));
  EXPECT_TRUE(fs::exists(DataPath + "Loop3.txt"));
}

TEST_F(LoopSamplerFiles, NoFreeNameAmong250WritesNothing) {
  for (int32_t N = 1; N <= LoopFileNameLimit; ++N) std::ofstream(DataPath + "Loop" + std::to_string(N) + ".wav");
  std::string Name = "unchanged";
  EXPECT_FALSE(MakeLoopFileName(Form, Name));
  EXPECT_TRUE(Name.empty());
  EXPECT_FALSE(fs::exists(DataPath + "Loop251.wav"));
  EXPECT_EQ(fs::file_size(DataPath + "Loop250.wav"), 0u);
}

TEST_F(LoopSamplerFiles, SaveWritesTheSelectionUnderTheChosenName) {
  fs::create_directories(Folder + "/mine");
  AppSettings.LastFileFolder = Folder + "/start/";
  const std::string Target = Folder + "/mine/take.wav";
  std::ofstream(Target) << "an older take";
  std::string Filter, Ext, Initial;
  bool Overwrite = false;
  Form->RunFileDialog = [&](TMMPTFileDlg* D) {
    Filter = D->Filter();
    Ext = D->DefaultExt;
    Initial = D->InitialDir;
    Overwrite = D->Options().Contains(ptofOverwritePrompt);
    D->SetFileName(Target);
    return true;
  };
  std::vector<std::string> Messages;
  Form->ShowMessage = [&](const std::string& Text) { Messages.push_back(Text); };
  Form->btnSaveClick(Form->btnSave);
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(Filter, LoadLangStr(40));
  EXPECT_EQ(Ext, "wav");
  EXPECT_EQ(Initial, Folder + "/start/");
  EXPECT_TRUE(Overwrite);
  EXPECT_EQ(Decoded(Target), Tone.substr(1000 * 4, 4000 * 4));
  EXPECT_EQ(AppSettings.LastFileFolder, Folder + "/mine/");
  EXPECT_FALSE(fs::exists(Target + ".part"));
  // A cancelled dialog writes nothing.
  Form->RunFileDialog = [](TMMPTFileDlg*) { return false; };
  fs::remove(Target);
  Form->btnSaveClick(Form->btnSave);
  EXPECT_FALSE(fs::exists(Target));
  // A folder that cannot be written says so (text 77) and leaves nothing behind.
  Form->RunFileDialog = [&](TMMPTFileDlg* D) {
    D->SetFileName(Folder + "/missing/take.wav");
    return true;
  };
  Form->btnSaveClick(Form->btnSave);
  EXPECT_EQ(Messages, std::vector<std::string>{LoadLangStr(77)});
  EXPECT_FALSE(fs::exists(Folder + "/missing"));
}

}  // namespace
