// Region files and sample banks read by crudini, on samples made by sox.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "RegionTestSupport.h"
#include "SamplerHostDouble.h"

namespace {

using apptest::Output;
using apptest::Quote;

// Saves a region file and a sample bank with the program's own code, then reads them back through
// crudini, so the text on disk is checked by an independent INI reader. The test sets values on
// the wave or the host double, saves, and compares single keys through Get. Get parses a whole
// file on its first request and answers later ones from the fixture's map, so a file must be
// complete before its first key is asked for.
class BankFilesPeer : public apptest::TAppTest {
 protected:
  // Every key of the file as crudini reads it ("[ S ] key = value", or "[ S ] key" for
  // an empty value), in one run; a missing key reads as "missing".
  std::string Get(const std::string& File, const std::string& Section, const std::string& Key) {
    // The cache is keyed by path alone: a file saved again under the same name would still give
    // its old keys.
    if (FRead != File) {
      FRead = File;
      FKeys.clear();
      std::istringstream lines(Output("crudini --get --format=lines " + Quote(File) + " 2>&1"));
      for (std::string line; std::getline(lines, line);) {
        // For "[ Sample ] StartPos = 44100" close is 8, so the section is the 6 characters from 2
        // and the rest starts at 11.
        const size_t close = line.find(" ] ");
        if (line.size() < 2 || close == std::string::npos) continue;
        const std::string section = line.substr(2, close - 2), rest = line.substr(close + 3);
        const size_t eq = rest.find(" = ");
        FKeys[section + "/" + rest.substr(0, eq)] = eq == std::string::npos ? "" : rest.substr(eq + 3);
      }
    }
    auto it = FKeys.find(Section + "/" + Key);
    return it == FKeys.end() ? "missing" : it->second;
  }
  std::string FRead;
  std::map<std::string, std::string> FKeys;
};

TEST_F(BankFilesPeer, CrudiniReadsTheKeysWritten) {
  const std::string wav = Path("x.wav");
  ASSERT_EQ(apptest::Run("sox -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 10 sine 440"), 0);
  regiontest::TRegionWave w;
  w.Wave->SetFileName(wav);
  w.Wave->SetPlayEnd(300000);
  w.Wave->SetPlayStart(44100);
  w.Cuts->AddCut(TCutRegion{50000, 0, 1000, 0, 0});
  w.Markers->AddMarker(regiontest::Marker(3, 60000, "Drop"));
  const std::string cut = Path("take.cut");
  ASSERT_TRUE(SaveRegionFile(w.Wave.get(), cut));
  EXPECT_EQ(Get(cut, "General", "Validate"), "Velstrad Region-File");
  EXPECT_EQ(Get(cut, "General", "Version"), "1.00");
  EXPECT_EQ(Get(cut, "Sample", "FileName"), wav);
  EXPECT_EQ(Get(cut, "Sample", "StartPos"), "44100");
  EXPECT_EQ(Get(cut, "Sample", "EndPos"), "300000");
  EXPECT_EQ(Get(cut, "Sample", "NumFades"), "2");
  // The second point lies at the sample's length in frames, 10 s * 44100 = 441000.
  EXPECT_EQ(Get(cut, "Sample", "Fades1"), "(0,16384);(441000,16384);");
  EXPECT_EQ(Get(cut, "Sample", "Cuts1"), "(50000,1000,0);");
  EXPECT_EQ(Get(cut, "Marker_0", "Name"), "Drop");
  EXPECT_EQ(Get(cut, "Marker_0", "Offset"), "60000");

  banktest::TSamplerHostDouble host;
  host.Pads[0].FileName = wav;
  host.Pads[0].Pitch = 2.5;
  host.Pads[0].Looping = true;
  host.Sliders["SampleVolume"] = 1234;
  TSampleBankFile bank(&host);
  const std::string smp = Path("set.smp");
  ASSERT_TRUE(bank.SaveSampleBank(smp));
  EXPECT_EQ(Get(smp, "SAMPLER", "TollimarSMP"), "TollimarSMP");
  EXPECT_EQ(Get(smp, "SAMPLER", "Version"), "10");
  EXPECT_EQ(Get(smp, "SAMPLER", "Volume"), "1234");
  EXPECT_EQ(Get(smp, "SAMPLER", "File1"), wav);
  EXPECT_EQ(Get(smp, "SAMPLER", "Loop1"), "1");
  // The pitch is stored in tenths, so 2.5 becomes 25; Pads[0] has the keys numbered 1.
  EXPECT_EQ(Get(smp, "SAMPLER", "Pitch1"), "25");
  EXPECT_EQ(Get(smp, "SAMPLER", "EndPos9"), "-1");
  // An unused pad still has its key, with an empty value; an absent key would read as "missing".
  EXPECT_EQ(Get(smp, "SAMPLER", "File9"), "");
}

}  // namespace
