// Equaliser presets: the 140-byte record byte for byte, the list's one preset per name
// (in any case), the gain rounding, reading "eq.eqp" with its hostile forms, and writing
// it back whole.
#include <gtest/gtest.h>

#include "RegionTestSupport.h"
#include "dialogs/EQPreset.h"
#include "rtl/LittleEndian.h"

namespace {

// A record built byte by byte as the table gives it.
std::string EqRecord(const std::string& NameBytes, uint8_t On, uint8_t Step, int32_t FirstGain) {
  // The layout is 81 name bytes, the switch at 81, the step at 82, a zero at 83 and 14 gains of 4
  // bytes from 84, which ends at 84 + 56 = 140. It is built without the writer under test, so a
  // mistake there cannot hide in the expected bytes.
  std::string r(140, '\0');
  // As many bytes are replaced as are put in, so the record stays 140 long. A shorter name leaves
  // zeros behind it, a longer one is cut at 81.
  r.replace(0, std::min<size_t>(NameBytes.size(), 81), NameBytes.substr(0, 81));
  r[81] = char(On);
  r[82] = char(Step);
  r[83] = '\0';
  for (int i = 0; i < 14; ++i) PutLE32(reinterpret_cast<uint8_t*>(r.data()) + 84 + 4 * i, uint32_t(FirstGain + i));
  return r;
}

// The gains count upwards from FirstGain, so a swapped or shifted band shows up in a comparison.
// The result matches EqRecord with the same arguments and the switch at 1.
TEQPresetRecord Preset(const std::string& Name, int32_t FirstGain, uint8_t Step = 3) {
  TEQPresetRecord p;
  p.Name = Name;
  p.PreAmpOn = 1;
  p.PreAmpStep = Step;
  for (int i = 0; i < 14; ++i) p.Gains[size_t(i)] = FirstGain + i;
  return p;
}

class EQPresets : public apptest::TAppTest {};

TEST_F(EQPresets, RecordsAreTheTablesBytes) {
  struct {
    const char* Label;
    std::string Name;       // in memory
    std::string NameBytes;  // in the file
  } cases[] = {
      {"plain", "Rock", "Rock"},
      {"umlauts in Windows-1252", "Bäss €", "B\xe4ss \x80"},
      {"outside Windows-1252", "Bass \xe2\x99\xaa", "Bass ?"},
      {"81 characters, no terminator", std::string(81, 'n'), std::string(81, 'n')},
  };
  for (const auto& c : cases) {
    uint8_t bytes[140];
    // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int.
    // Together with step 255 it tests the ends of both ranges.
    WriteEQPresetRecord(Preset(c.Name, -2147483647 - 1, 255), bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 140), EqRecord(c.NameBytes, 1, 255, INT32_MIN)) << c.Label;
    const TEQPresetRecord back = ReadEQPresetRecord(bytes);
    // The note sign was written as "?", so this name cannot come back as it was; its other fields
    // still must.
    if (std::string(c.Label) != "outside Windows-1252") {
      EXPECT_EQ(back.Name, c.Name) << c.Label;
    }
    EXPECT_EQ(back.PreAmpStep, 255) << c.Label;
    EXPECT_EQ(back.Gains[0], INT32_MIN) << c.Label;
    EXPECT_EQ(back.Gains[13], INT32_MIN + 13) << c.Label;
  }
  EXPECT_EQ(EQGainToTenths(3.46), 35);
  EXPECT_EQ(EQGainToTenths(-3.46), -35);
  // 0.25 makes 2.5 tenths, which goes to the even 2 and not up to 3.
  EXPECT_EQ(EQGainToTenths(0.25), 2) << "halves to even";
  // A gain too large for 32 bits stops at the highest value instead of overflowing.
  EXPECT_EQ(EQGainToTenths(1e12), INT32_MAX);
}

TEST_F(EQPresets, OnePresetPerNameSortedAndWrittenBack) {
  TEQPresetList list;
  list.Store(Preset("Rock", 10));
  list.Store(Preset("acoustic", 20));
  list.Store(Preset("Pop", 30));
  // Store returns the index of the preset. Sorted without regard to case the list is acoustic,
  // Pop, Rock, so the overwritten entry is at 2.
  EXPECT_EQ(list.Store(Preset("ROCK", 40)), 2) << "an existing name in other case is overwritten";
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Preset(2).Name, "ROCK") << "the name follows the last save";
  EXPECT_EQ(list.Preset(2).Gains[0], 40);
  EXPECT_EQ(list.Preset(0).Name, "acoustic");
  EXPECT_EQ(list.IndexOf("pop"), 1);
  list.Delete(1);
  EXPECT_EQ(list.IndexOf("Pop"), -1);

  const std::string file = DataPath + "eq.eqp";
  ASSERT_TRUE(list.SaveToFile(file));
  // The file is the bare records in list order, with no header or count: here 2 * 140 = 280 bytes.
  EXPECT_EQ(ReadWholeFile(file), EqRecord("acoustic", 1, 3, 20) + EqRecord("ROCK", 1, 3, 40));

  // A full disk keeps the old file.
  list.Store(Preset("Jazz", 50));
  // Three presets need 420 bytes, more than the 300 allowed, so the save must fail and the 280
  // bytes written before must survive.
  EXPECT_TRUE(regiontest::FailsOnFullDisk(300, [&] { return list.SaveToFile(file); }));
  EXPECT_EQ(ReadWholeFile(file), EqRecord("acoustic", 1, 3, 20) + EqRecord("ROCK", 1, 3, 40));
}

TEST_F(EQPresets, ReadingTakesTheFirstOfEachNameUpToTheLastWholeRecord) {
  const std::string file = Path("eq.eqp");
  struct {
    const char* Label;
    std::string Bytes;
    std::string Names;
  } cases[] = {
      {"empty", "", ""},
      {"duplicates in other case", EqRecord("Zed", 1, 1, 1) + EqRecord("zED", 0, 0, 2) + EqRecord("Alpha", 0, 0, 3),
       "Alpha,Zed"},
      {"a record cut short", EqRecord("One", 0, 0, 0) + std::string(139, 'x'), "One"},
      {"81 bytes without terminator and bytes 0x80-0x9f",
       EqRecord(std::string(81, 'a') + "zz", 0, 0, 0) + EqRecord("\x80\x81\x9f", 0, 0, 0),
       "\xe2\x82\xac\xc2\x81\xc5\xb8," + std::string(81, 'a')},  // symbols sort before letters
  };
  for (const auto& c : cases) {
    WriteWholeFile(file, c.Bytes);
    TEQPresetList list;
    // An empty file or a broken tail still counts as a successful load; the whole records before
    // the tail are kept.
    ASSERT_TRUE(list.LoadFromFile(file)) << c.Label;
    std::string names;
    // Joining the names in list order checks the count, the sorting and the dropped duplicates in
    // one comparison.
    for (int32_t i = 0; i < list.Count(); ++i) names += (i ? "," : "") + list.Preset(i).Name;
    EXPECT_EQ(names, c.Names) << c.Label;
  }
  TEQPresetList list;
  list.Store(Preset("Kept", 0));
  EXPECT_FALSE(list.LoadFromFile(Path("missing.eqp")));
  EXPECT_EQ(list.Count(), 1) << "a file that cannot be read changes nothing";
}

}  // namespace
