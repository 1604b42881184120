// The readers of region files, sample banks and "eq.eqp" on hostile files: random bytes,
// mutations of real files and real files cut at every offset. Nothing crashes, and a
// file that is refused leaves the wave and the pads as they were.
#include <gtest/gtest.h>

#include <random>

#include "RegionTestSupport.h"
#include "SamplerHostDouble.h"
#include "dialogs/EQPreset.h"

namespace {

// Each test feeds the variants of one valid seed file to a reader. An exception that escapes the
// reader fails the test as a crash would.
class BankFilesFuzz : public apptest::TAppTest {
 protected:
  // Random bytes, byte flips and inserted separators of the seed, and every prefix of it.
  std::vector<std::string> Variants(const std::string& Seed, uint32_t RandomSeed) {
    // A fixed seed gives the same variants on each run, so a failure can be repeated.
    std::mt19937 rng(RandomSeed);
    std::vector<std::string> out;
    // The step grows with the seed. Below 300 bytes each length is tried; a seed of 600 bytes is
    // cut at 0, 3, 6 and so on up to 600, which makes 201 files.
    for (size_t cut = 0; cut <= Seed.size(); cut += 1 + Seed.size() / 300) out.push_back(Seed.substr(0, cut));
    // Pieces of the formats' own syntax get past the first checks more often than random bytes do.
    // The long number does not fit in 32 bits.
    const std::string tokens[] = {";", ",", "(", ")", "0x", "-", "=", "\n", "[", "]", "99999999999", "\0"};
    for (int i = 0; i < 300; ++i) {
      std::string m = Seed;
      // One to eight edits, which add up in the same copy. The test for an empty string keeps the
      // modulo below from dividing by zero.
      for (int k = 0, n = 1 + int(rng() % 8); k < n && !m.empty(); ++k) {
        const size_t at = rng() % m.size();
        if (rng() % 2)
          m[at] = char(rng());
        else
          m.insert(at, tokens[rng() % std::size(tokens)]);
      }
      out.push_back(m);
    }
    for (int i = 0; i < 50; ++i) {
      std::string r(rng() % 2000, '\0');
      for (char& c : r) c = char(rng());
      out.push_back(r);
    }
    return out;
  }
};

TEST_F(BankFilesFuzz, RegionFiles) {
  regiontest::WriteWav(Path("s.wav"), 3000, 1, 8);
  // The seed is valid and uses the less common forms: seven fades split five and two over two
  // lines, five cuts split four and one, a hexadecimal offset, and a second marker with several
  // keys left out.
  const std::string seed =
      "[General]\nValidate=Velstrad Region-File\nVersion=1.00\n[Sample]\nFileName=" + Path("s.wav") +
      "\nStartPos=10\nEndPos=2000\nPosition=0\nNumFades=7\nFades1=(0,0);(5,16384);(9,1);(20,2);(30,3);\n"
      "Fades2=(40,5);(50,6);\nNumCuts=5\nCuts1=(100,10,0);(200,5,1);(300,1,2);(400,9,3);\nCuts2=(500,2,4);\n"
      "NumMarkers=2\n[Marker_0]\nName=A\nComment=c\nID=1\nNextID=2\nOffset=5\nColor=255\nFlags=0\nFixed=0\n"
      "Visible=1\n[Marker_1]\nName=B\nID=2\nOffset=0x40\n";
  int loaded = 0;
  for (const std::string& v : Variants(seed, 4243)) {
    regiontest::TRegionWave w;
    w.Wave->SetFileName(Path("s.wav"));
    // A marker that is not in the file makes a refused load visible if it has already cleared or
    // changed the lists.
    w.Markers->AddMarker(regiontest::Marker(9, 9));
    const std::string before = w.State();
    WriteWholeFile(Path("f.cut"), v);
    if (LoadRegionFile(w.Wave.get(), Path("f.cut")))
      ++loaded;
    else
      ASSERT_EQ(w.State(), before);
    // The entry parsers also get the whole file as one line. They may throw EConvertError, but
    // each successful call has to use up some of the line, or the loop would never end.
    std::string line = v;
    TFadePoint p;
    TCutRegion c;
    try {
      while (ParseFadeEntry(line, p)) {
      }
    } catch (const EConvertError&) {
    }
    line = v;
    try {
      while (ParseCutEntry(line, c)) {
      }
    } catch (const EConvertError&) {
    }
  }
  // Guards against a reader that refuses nearly everything, with which the comparison above would
  // pass without proving much.
  EXPECT_GT(loaded, 50);
}

TEST_F(BankFilesFuzz, SampleBanks) {
  regiontest::WriteWav(Path("k.wav"), 441);
  const std::string seed =
      "[SAMPLER]\nTollimarSMP=TollimarSMP\nVersion=10\nVolume=1000\nPanning=5\nPitch=9\nFile1=" + Path("k.wav") +
      "\nLoop1=1\nVolume1=5\nPitch1=-9\nStartPos1=1\nEndPos1=99\n"
      "CuePoints1=C1:5|C2:9|CI:1|\nFile2=" +
      Path("k.wav") + "\nCuePoints2=C1:|C2\n";
  for (const std::string& v : Variants(seed, 11114)) {
    banktest::TSamplerHostDouble host;
    // The seed names files for pads 1 and 2 only, so this mark shows whether a refused bank
    // touched the pads.
    host.Pads[4].FileName = "before";
    TSampleBankFile bank(&host);
    bank.ShowMessage = [](const std::string&) {};
    WriteWholeFile(Path("f.smp"), v);
    if (!bank.LoadSampleBank(Path("f.smp"))) {
      ASSERT_EQ(host.Pads[4].FileName, "before");
    }
    // Checked after a refusal too: whatever the cue text said, a pad holds 0 to 6 cues and its
    // index does not pass the count.
    for (const TSamplerPadInfo& p : host.Pads) {
      ASSERT_GE(p.Cues.Count, 0);
      ASSERT_LE(p.Cues.Count, 6);
      ASSERT_LE(p.Cues.Index, p.Cues.Count);
    }
  }
}

TEST_F(BankFilesFuzz, PresetFiles) {
  std::string seed;
  for (int i = 0; i < 4; ++i) {
    TEQPresetRecord p;
    p.Name = "Preset " + std::to_string(i);
    uint8_t bytes[EQPresetRecordSize];
    WriteEQPresetRecord(p, bytes);
    seed.append(reinterpret_cast<char*>(bytes), sizeof bytes);
  }
  // The file is bare records of a fixed size, so any content loads and a partial record at the end
  // adds nothing: two and a half records give at most two presets. What was read must also save
  // again.
  for (const std::string& v : Variants(seed, 11118)) {
    WriteWholeFile(Path("eq.eqp"), v);
    TEQPresetList list;
    ASSERT_TRUE(list.LoadFromFile(Path("eq.eqp")));
    ASSERT_EQ(list.Count() <= int32_t(v.size() / EQPresetRecordSize), true);
    ASSERT_TRUE(list.SaveToFile(Path("out.eqp")));
  }
}

}  // namespace
