// With the layer-2 decoder library beside the program, layer-2 titles made by a real
// encoder go into the cutter, from a list and from a sampler pad. (The tests' library of
// the legacy kind stands in for it: the real one cannot run here.)
#include "DeckTestSupport.h"
#include "PeerTools.h"
#include "dialogs/CutterEdit.h"
#include "main/SamplerPads.h"

namespace {

class Layer2Cutter : public maintest::DeckFixture {};

TEST_F(Layer2Cutter, ALayerTwoTitleOpensInTheCutterFromAListAndAPad) {
  if (!peertools::HavePeers("twolame sox")) GTEST_SKIP() << "twolame and sox are needed";
  const std::string Wave = Title("l2.wav", 3);
  const std::string Mp2 = Wave.substr(0, Wave.size() - 3) + "mp2";
  ASSERT_TRUE(peertools::Shell("twolame -b 192 " + Wave + " " + Mp2));
  std::vector<std::string> Opened;
  Form->Editors->RunCutter = [&](const TCutterEdit& E) {
    Opened.push_back(E.FileName);
    TCutterOutcome O;
    O.Result = 2;
    return O;
  };
  TAudioFileInfo Info;
  ListLineToFileInfo(MakeListLine(Mp2), Info);
  ASSERT_EQ(Info.Layer, 2);
  ASSERT_GT(Info.BitRate, 0);
  Form->Editors->OpenInCutter(Info);
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(2, MakeListLine(Mp2), false, false));
  Form->Editors->EditSample(2);
  EXPECT_EQ(Opened, (std::vector<std::string>{Mp2, Mp2}));
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  Form->Services->ClearSamplerPad(2);
}

}  // namespace
