// Sample bank files: a round trip of every pad field and slider, the keys and their
// order, keys of the file kept, the signature and version rules with the mend (a foreign
// file loads nothing and fails), samples found beside a moved bank, failed slots
// reported with text 10, damaged files, and a save stopped by a full disk.
#include <gtest/gtest.h>

#include "RegionTestSupport.h"
#include "SamplerHostDouble.h"
#include "win/IniFiles.h"

namespace {

using banktest::TSamplerHostDouble;
using regiontest::WriteWav;

// Each test drives a real bank object against an in-memory host, then compares what the host holds
// or what the file says. The sample files lie in music/, apart from the folders the banks are
// written to, so a sample can only be found beside a bank when a test puts one there.
class SampleBankFiles : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Bank.ShowMessage = [this](const std::string& Text) { Messages.push_back(Text); };
    for (const char* name : {"kick.wav", "snare.wav", "hat.wav"}) WriteWav(Path(std::string("music/") + name), 4410);
  }
  // Pads 1, 2 and 8 hold samples with every field set; the others are empty.
  void FillPads(TSamplerHostDouble& H) {
    // Both volume sliders get the same value because the file header has a single Volume key and
    // loading sets SampleVolume2 from the first slider. Two different values would not survive the
    // round trip.
    H.Sliders = {{"SampleVolume", 200000}, {"SampleVolume2", 200000}, {"SamplePanning", -300}, {"SamplePitch", 55}};
    const char* files[] = {"kick.wav", "snare.wav", "hat.wav"};
    const int32_t pads[] = {1, 2, 8};
    for (int32_t i = 0; i < 3; ++i) {
      TSamplerPadInfo& p = H.Pads[pads[i]];
      p.FileName = Path(std::string("music/") + files[i]);
      p.Looping = i != 1;
      // Gives -12.34, -5.29 and 1.76, none of them a whole tenth, so rounding is exercised for
      // both signs.
      p.Pitch = -12.34 + i * 7.05;  // stored to a tenth
      p.Volume = 100000 + i;
      p.Panning = -10000 + i * 9000;
      p.StartPos = 10 * i;
      // One pad carries -1, so a negative end position has to survive the file as well.
      p.EndPos = i == 0 ? -1 : 90;
      p.FadeIn = 5 + i;
      p.FadeOut = 7 + i;
      p.Cues.Count = i + 1;
      p.Cues.Index = i;
      // Pad number i of the three gets i + 1 points at 11, 22 and 33, and its index names the last
      // of them.
      for (int32_t k = 0; k <= i; ++k) p.Cues.Positions[k] = 11 * (k + 1);
    }
  }
  // Declared before Bank, which keeps its address, so the host is built first and destroyed last.
  TSamplerHostDouble Host;
  TSampleBankFile Bank{&Host};
  std::vector<std::string> Messages;
};

TEST_F(SampleBankFiles, RoundTripKeepsEveryPadAndSlider) {
  FillPads(Host);
  const std::string file = Path("banks/set.smp");
  // A key of no meaning to the bank, a slot key already present and a second section show what a
  // save leaves in place.
  WriteWholeFile(file, "[SAMPLER]\nMine=kept\nFile5=old\n[Other]\nA=1\n");
  ASSERT_TRUE(Bank.SaveSampleBank(file));

  // The file is read with the plain ini class and not with the bank's own loader, so a mistake
  // made alike in saving and loading would still show.
  TMemIniFile ini(file);
  TStringList keys;
  ini.ReadSection("SAMPLER", &keys);
  // File5 stands second because the file already had it and a rewritten key keeps its place. The
  // loop below therefore leaves it out of slot 5's group.
  std::string expected = "Mine,File5,TollimarSMP,Version,Volume,Panning,Pitch";
  for (int32_t n = 1; n <= 9; ++n)
    for (const char* stem : {"File", "Title", "Loop", "Volume", "Panning", "Pitch", "StartPos", "EndPos", "FadeIn",
                             "FadeOut", "CuePoints"})
      if (!(n == 5 && std::string(stem) == "File")) expected += std::string(",") + stem + std::to_string(n);
  EXPECT_EQ(keys.CommaText(), expected) << "the header, then each slot's keys; keys of the file stay";
  EXPECT_EQ(ini.ReadString("SAMPLER", "Mine", ""), "kept");
  EXPECT_EQ(ini.ReadString("Other", "A", ""), "1");
  EXPECT_EQ(ini.ReadString("SAMPLER", "TollimarSMP", ""), "TollimarSMP");
  EXPECT_EQ(ini.ReadString("SAMPLER", "Version", ""), "10");
  // Keys count slots from 1 while pads count from 0, so pad 1 is written as Pitch2: -12.34 becomes
  // -123 tenths.
  EXPECT_EQ(ini.ReadString("SAMPLER", "Pitch2", ""), "-123");
  EXPECT_EQ(ini.ReadString("SAMPLER", "Title3", ""), Path("music/snare.wav"));
  EXPECT_EQ(ini.ReadString("SAMPLER", "CuePoints2", ""), "C1:11|CI:0|");
  // An empty pad.
  for (const char* key : {"File1", "Title1", "CuePoints1"}) EXPECT_EQ(ini.ReadString("SAMPLER", key, "x"), "") << key;
  EXPECT_EQ(ini.ReadString("SAMPLER", "Pitch1", ""), "0");

  TSamplerHostDouble loaded;
  TSampleBankFile bank(&loaded);
  ASSERT_TRUE(bank.LoadSampleBank(file));
  // The source pads are set to the rounded values the file can hold, for otherwise the two states
  // would differ in pitch alone.
  Host.Pads[1].Pitch = -12.3;
  Host.Pads[2].Pitch = -5.3;
  Host.Pads[8].Pitch = 1.8;  // 1.76: tenths rounded
  EXPECT_EQ(loaded.State(), Host.State());
  EXPECT_EQ(loaded.EngineStarts, 1);
  // Slot 1 is pad 0, which is empty, so its row is refreshed without a load. The first load is
  // then pad 1, the kick.
  EXPECT_EQ(loaded.Calls[0], "slot 1") << "an empty slot loads nothing";
  EXPECT_EQ(loaded.Calls[1], "load 1") << "opened later, length not checked";
}

TEST_F(SampleBankFiles, SignatureAndVersionDecideWhatLoads) {
  const std::string kick = Path("music/kick.wav");
  // Result is what the load returns, Loads whether the sample arrives. They differ for a version
  // out of range, such as 11: the load returns true, yet pad 0 ends empty and one failure is
  // reported.
  struct {
    const char* Label;
    std::string Text;
    bool Result;
    bool Loads;  // pad 0 takes the kick
  } cases[] = {
      {"no signature, no version", "[SAMPLER]\nFile1=" + kick, true, true},
      {"no signature, version 0", "[SAMPLER]\nVersion=0\nFile1=" + kick, true, true},
      {"no signature, version -1", "[SAMPLER]\nVersion=-1\nFile1=" + kick, true, false},
      {"no signature, version 1", "[SAMPLER]\nVersion=1\nFile1=" + kick, false, false},
      {"wrong signature, version 10", "[SAMPLER]\nTollimarSMP=Other\nVersion=10\nFile1=" + kick, false, false},
      {"a newer version", "[SAMPLER]\nTollimarSMP=TollimarSMP\nVersion=11\nFile1=" + kick, true, false},
      {"version 2^31-1", "[SAMPLER]\nTollimarSMP=TollimarSMP\nVersion=2147483647\nFile1=" + kick, true, false},
      {"binary data", std::string("[SAMPLER]\nFile1=\0\xff", 17), false, false},
  };
  for (const auto& c : cases) {
    TSamplerHostDouble host;
    // Values no load would produce, so a rejected file can be seen to have changed neither pads
    // nor sliders.
    host.Pads[0].FileName = "before";
    host.Sliders["SampleVolume"] = 7;
    TSampleBankFile bank(&host);
    std::vector<std::string> messages;
    bank.ShowMessage = [&](const std::string& Text) { messages.push_back(Text); };
    WriteWholeFile(Path("x.smp"), c.Text);
    EXPECT_EQ(bank.LoadSampleBank(Path("x.smp")), c.Result) << c.Label;
    if (!c.Result) {
      EXPECT_EQ(host.Pads[0].FileName, "before") << c.Label << ": the pads stay as they were";
      EXPECT_EQ(host.Sliders["SampleVolume"], 7) << c.Label;
      continue;
    }
    EXPECT_EQ(host.Sliders["SampleVolume"], 327680) << c.Label << ": the defaults of the sliders";
    EXPECT_EQ(host.Pads[0].FileName, c.Loads ? kick : "") << c.Label;
    EXPECT_EQ(messages,
              c.Loads ? std::vector<std::string>{} : std::vector<std::string>{"1 file(s) could not be loaded !"})
        << c.Label;
  }
  EXPECT_FALSE(Bank.LoadSampleBank(""));
  EXPECT_FALSE(Bank.LoadSampleBank(Path("none.smp")));
  EXPECT_FALSE(Bank.LoadSampleBank(Folder)) << "a folder";
}

TEST_F(SampleBankFiles, MovedSamplesAreFoundBesideTheBankAndFailuresCounted) {
  const std::string bank = Path("moved/set.smp");
  WriteWav(Path("moved/kick.wav"), 4410);
  WriteWholeFile(Path("moved/text.wav"), "not a wave");
  // Slots 1 and 2 name folders that do not hold the kick, one in each path style. Slot 3 names a
  // file found nowhere, slot 4 a file that is no wave and slot 5 a folder, which makes the three
  // failures. Slot 6 is empty and is not counted.
  WriteWholeFile(bank,
                 "[SAMPLER]\nTollimarSMP=TollimarSMP\nVersion=10\nVolume=999999\n"
                 "File1=/elsewhere/kick.wav\nLoop1=1\n"
                 "File2=C:\\Samples\\kick.wav\n"
                 "File3=/elsewhere/gone.wav\nFile4=" +
                     Path("moved/text.wav") + "\nFile5=" + Path("moved") +
                     "\nFile6=\nCuePoints1=C1:5|C2:6|C3:7|C4:8|C5:9|C6:10|C7:11|C8:12|CI:9|\nPitch1=-100000\n");
  ASSERT_TRUE(Bank.LoadSampleBank(bank));
  EXPECT_EQ(Host.Pads[0].FileName, Path("moved/kick.wav"));
  EXPECT_TRUE(Host.Pads[0].Looping);
  EXPECT_EQ(Host.Pads[0].Cues.Count, 6) << "at most six cue points";
  EXPECT_EQ(Host.Pads[1].FileName, Path("moved/kick.wav")) << "a Windows-form path, found beside the bank";
  for (int32_t pad : {2, 3, 4, 5}) EXPECT_EQ(Host.Pads[pad].FileName, "") << pad;
  EXPECT_EQ(Messages, std::vector<std::string>{"3 file(s) could not be loaded !"});
  // The file asks for 999999, and both sliders end at 327680, their full volume.
  EXPECT_EQ(Host.Sliders["SampleVolume"], 327680);
  EXPECT_EQ(Host.Sliders["SampleVolume2"], 327680) << "the mirror takes the slider's own position";

  Bank.ClearSampleBank();
  EXPECT_EQ(Host.Pads[0].FileName, "");
  EXPECT_EQ(Host.Calls.back(), "slot 9");
}

TEST_F(SampleBankFiles, AFailedSaveKeepsTheOldBank) {
  FillPads(Host);
  // The six empty pads get names of 3000 characters, so their File keys alone need over 18000
  // bytes, well past the 8192 given to the full-disk helper.
  for (TSamplerPadInfo& p : Host.Pads)
    if (p.FileName.empty()) p.FileName = Path(std::string(3000, 'p'));
  const std::string file = Path("set.smp");
  WriteWholeFile(file, "[SAMPLER]\nTollimarSMP=TollimarSMP\nVersion=10\n");
  const std::string before = ReadWholeFile(file);
  EXPECT_TRUE(regiontest::FailsOnFullDisk(8192, [&] { return Bank.SaveSampleBank(file); }));
  // The comparison covers the whole file, so a bank cut short or emptied by the stopped save would
  // fail here.
  EXPECT_EQ(ReadWholeFile(file), before);
  // A folder that cannot be written.
  EXPECT_FALSE(Bank.SaveSampleBank(Path("no/such/folder/x.smp")));
}

}  // namespace
