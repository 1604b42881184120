// The sampler pads heard on the file device at virtual time: a sox-made tone of each kind
// of WAV file a user meets (16-bit stereo, 24-bit, 32-bit mono as sox writes by default,
// floats, 8-bit at 22.05 kHz) is loaded into pad 1 through the sample editor's row, fired
// with keypad 1 and must sound once for its length at the same level, then stop; nothing
// fails on the way.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "DeckTestSupport.h"
#include "app/dialogs/DialogTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "dialogs/LoopSampler.h"
#include "dialogs/SampleEditor.h"
#include "main/SamplerPads.h"
#include "titles/Global.h"

namespace {

using maintest::DeckFixture;

constexpr int32_t PadsRate = 44100;
constexpr int32_t PadsWindowMs = 10;

class PadsSound : public DeckFixture {
 protected:
  PadsSound() { FileOutput = true; }
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    UsePadDevices();
    int32_t Device = AppSettings.DevSampler;
    ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->SamplerEngine, Device, false, false));
    Form->Desk->Pads->SetSamplerRouting(1, true);
    Run(1200, 50);
  }
  void TearDown() override {
    if (Form) {
      for (int32_t K = 0; K < SamplerPadCount; ++K) Form->Services->ClearSamplerPad(K);
      Form->Desk->Mixer->SamplerEngine->Close();
    }
    DeckFixture::TearDown();
  }
};

// Windows of sound: the first window and the count of each run, short gaps bridged.
std::vector<std::pair<size_t, size_t>> SoundRuns(const std::vector<double>& P) {
  std::vector<std::pair<size_t, size_t>> Runs;
  for (size_t W = 0; W < P.size(); ++W) {
    if (P[W] < 0.01) continue;
    if (Runs.empty() || W > Runs.back().first + Runs.back().second + 5)
      Runs.push_back({W, 1});
    else
      Runs.back().second = W + 1 - Runs.back().first;
  }
  return Runs;
}

// The peak of each window of the first channel, as a share of full scale.
std::vector<double> Peaks(const soundtest::TWave& W) {
  const size_t N = size_t(PadsRate) * PadsWindowMs / 1000;
  std::vector<double> Out;
  for (size_t At = 0; (At + N) * size_t(W.Channels) <= W.Samples.size(); At += N) {
    double Peak = 0;
    for (size_t K = At; K < At + N; ++K) Peak = std::max(Peak, std::fabs(W.Samples[K * size_t(W.Channels)] / 32768.0));
    Out.push_back(Peak);
  }
  return Out;
}

TEST_F(PadsSound, EveryKindOfWaveLoadedInTheEditorPlaysOnceWhenFired) {
  struct {
    const char* Name;
    const char* Sox;
  } const Kinds[] = {
      {"16-bit stereo", "-r 44100 -b 16 -c 2"},          {"24-bit stereo", "-r 44100 -b 24 -c 2"},
      {"32-bit mono at 48 kHz", "-b 32 -c 1"},           {"float stereo", "-r 44100 -e floating-point -b 32 -c 2"},
      {"8-bit mono at 22.05 kHz", "-r 22050 -b 8 -c 1"},
  };
  dialogtest::UseProgramSkins();
  auto* Editor = dynamic_cast<TSampleEditor*>(Form->Desk->Pads->MakeSampleEditor());
  ASSERT_NE(Editor, nullptr);
  std::string Chosen;
  Form->Desk->Pads->RunSampleOpenDialog = [&](std::string& File, std::string&) {
    File = Chosen;
    return true;
  };
  const int32_t ToneMs = 1000, GapMs = 700;
  for (const auto& K : Kinds) {
    SCOPED_TRACE(K.Name);
    Chosen = FFolder / (std::string(K.Name) + ".wav");
    const std::string Cmd = std::string("sox -n ") + K.Sox + " '" + Chosen + "' synth 1 sine 1000 vol 0.5 2>/dev/null";
    ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    Editor->btnLoadClick(Editor->Slot(0).btnLoad);
    ASSERT_TRUE(Form->Desk->Pads->Pad(0).Channel->Opened());
    WORD Key = VK_NUMPAD0 + 1;
    Form->FormKeyDown(Form, Key, TShiftState());
    Key = VK_NUMPAD0 + 1;
    Form->FormKeyUp(Form, Key, TShiftState());
    EXPECT_TRUE(Form->Desk->Pads->Pad(0).Channel->Playing());
    Run(ToneMs + GapMs);
    EXPECT_FALSE(Form->Desk->Pads->Pad(0).Channel->Playing()) << "a pad stops at the end of its sample";
    EXPECT_FALSE(Form->Desk->Pads->Pad(0).Button->Down());
  }
  Editor->Free();
  // The device's file is whole once every engine on it has closed.
  for (TVIRurerEngine* E : {Form->Desk->Mixer->SamplerEngine, Form->Desk->Mixer->PlayerEngine1,
                            Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();
  for (const std::string& L : FLog) {
    EXPECT_EQ(L.find("Sampler open failed"), std::string::npos) << L;
    EXPECT_EQ(L.find("Sampler start failed"), std::string::npos) << L;
  }
  EXPECT_TRUE(Messages.empty()) << Messages.front();

  // One run of the tone per kind, each as long as the tone and at the level of the first.
  const std::vector<double> P = Peaks(soundtest::LargestWave(FFolder / "out"));
  const std::vector<std::pair<size_t, size_t>> Runs = SoundRuns(P);
  ASSERT_EQ(Runs.size(), std::size(Kinds));
  const double Level = P[Runs[0].first + 50];
  EXPECT_GT(Level, 0.3);
  for (size_t R = 0; R < Runs.size(); ++R) {
    SCOPED_TRACE(Kinds[R].Name);
    EXPECT_NEAR(double(Runs[R].second * PadsWindowMs), ToneMs, 2 * PadsWindowMs);
    for (size_t W = Runs[R].first + 2; W + 2 < Runs[R].first + Runs[R].second; ++W)
      ASSERT_NEAR(P[W], Level, Level * 0.03) << "window " << W - Runs[R].first;
  }
}

// A second of deck 1 recorded in its loop sampler window, the wave view dragged onto pad
// 5: the selection lands in the data folder as the first free loop file, and keypad 5
// plays it once, as long as the recording, after the deck has been paused.
TEST_F(PadsSound, ALoopDraggedFromTheLoopSamplerPlaysOnThePad) {
  dialogtest::UseProgramSkins();
  const std::string KeptDataPath = DataPath;
  const std::filesystem::path Data = std::filesystem::path(std::string(FFolder / "data"));
  DataPath = Data.string();
  std::filesystem::create_directories(Data);
  { std::ofstream Taken(Data / "Loop1.wav"); }  // a loop file of an earlier run
  SetList(0, {Line(Title("deck.wav", 2, 1000))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  auto* Button = dynamic_cast<TControl*>(Form->FindComponent("btnLoopSampler1"));
  ASSERT_TRUE(Button && Button->OnClick);
  Button->OnClick(Button);
  TSamplerForm* Loop = Form->Desk->Decks[0]->View().SamplerForm;
  ASSERT_NE(Loop, nullptr);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(300);
  Form->Desk->LoopSamplers->Record(0);
  Run(1000);
  Form->Desk->LoopSamplers->Stop(0);
  Run(300);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(700);
  ASSERT_FALSE(Form->Desk->Decks[0]->Plays());

  TMMBitmapButton* Pad5 = Form->Desk->Pads->Pad(4).Button;
  bool Accept = false;
  Form->Desk->Pads->PadDragOver(Pad5, Loop->Oscope, 2, 2, dsDragMove, Accept);
  EXPECT_TRUE(Accept);
  Form->Desk->Pads->PadDragDrop(Pad5, Loop->Oscope, 2, 2);
  EXPECT_EQ(std::filesystem::file_size(Data / "Loop1.wav"), 0u) << "an earlier loop file was overwritten";
  ASSERT_TRUE(std::filesystem::exists(Data / "Loop2.wav"));
  // Its length as sox reads it, in ms.
  const std::string Soxi = "soxi -D '" + (Data / "Loop2.wav").string() + "'";
  FILE* Pipe = popen(Soxi.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  double Seconds = 0;
  ASSERT_EQ(fscanf(Pipe, "%lf", &Seconds), 1) << Soxi;
  pclose(Pipe);
  const int32_t LoopMs = int32_t(Seconds * 1000);
  EXPECT_GT(LoopMs, 500) << "the recorded second";
  ASSERT_TRUE(Form->Desk->Pads->Pad(4).Channel->Opened());
  EXPECT_TRUE(Pad5->Enabled());
  EXPECT_FALSE(Pad5->Down());
  WORD Key = VK_NUMPAD0 + 5;
  Form->FormKeyDown(Form, Key, TShiftState());
  Key = VK_NUMPAD0 + 5;
  Form->FormKeyUp(Form, Key, TShiftState());
  EXPECT_TRUE(Form->Desk->Pads->Pad(4).Channel->Playing());
  Run(LoopMs + 700);
  EXPECT_FALSE(Form->Desk->Pads->Pad(4).Channel->Playing());
  DataPath = KeptDataPath;
  for (TVIRurerEngine* E : {Form->Desk->Mixer->SamplerEngine, Form->Desk->Mixer->PlayerEngine1,
                            Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();
  EXPECT_TRUE(Messages.empty()) << Messages.front();

  // The deck's title, then the pad's loop: as long as its file, at the tone's level.
  const std::vector<double> P = Peaks(soundtest::LargestWave(FFolder / "out"));
  const std::vector<std::pair<size_t, size_t>> Runs = SoundRuns(P);
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_NEAR(double(Runs[1].second * PadsWindowMs), LoopMs, 3 * PadsWindowMs);
  EXPECT_NEAR(P[Runs[1].first + Runs[1].second / 2], 0.5, 0.03);
}

}  // namespace
