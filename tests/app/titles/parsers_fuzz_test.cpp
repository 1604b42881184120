// Bounded, seeded fuzzing of every parser of the title data layer: random bytes,
// mutations of real inputs, truncation at every offset. Nothing may crash, hang or
// read outside its input (the address sanitizer watches).
#include <gtest/gtest.h>

#include <random>

#include "AppTestSupport.h"
#include "rtl/Classes.h"
#include "titles/Archive.h"
#include "titles/Id3Extra.h"
#include "titles/Id3v2Frames.h"
#include "titles/MMBigIni.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"
#include "vcl/Outline.h"

namespace {

// One sample for each kind of text: a list line, an INI file with a repeated section, and an
// outline indented by tabs. The list line has to stay first, since Seeds[0] also serves as the
// fixed partner in the comparison test.
const char* const Seeds[] = {
    "C:\\MUSIC\\NIGHT TRAIN.MP3|TAG|THE EXAMPLES|NIGHT TRAIN|RADIO EDIT|FIRST ALBUM|1999||DANCE|MP3|128|215000|0|"
    "327680|0|0|-1|0|0|0|3|192|8|268443648|0|0|0|305419896|-1||0|-1|-1|C1:15000|C2:60000|CI:0|F0:3000|F1:50|F2:950|"
    "F3:50|F4:950|",
    "[Groups]\r\nNumGroups=2\r\nGroup1=A.GRP\r\n[A]\r\n1=x|TAG|\r\n[a]\r\n\x1A\r\n",
    "ROCK\r\n\tCLASSIC\r\n\t\tEARLY\r\nPOP\r\n",
};

// Applies one to eight random edits in a row, each to the result of the one before: overwrite a
// byte, insert a character the parsers react to, erase up to eight bytes, or repeat a piece of up
// to fifteen.
std::string Mutate(std::mt19937& Rng, std::string S) {
  std::uniform_int_distribution<int> op(0, 3), byte(0, 255);
  int n = 1 + int(Rng() % 8);
  for (int i = 0; i < n; ++i) {
    // An empty string gets position 0, which avoids a modulo by zero; otherwise the position lies
    // below the size, so insert, erase and substr cannot throw.
    size_t at = S.empty() ? 0 : Rng() % S.size();
    switch (op(Rng)) {
      case 0:
        if (!S.empty()) S[at] = char(byte(Rng));
        break;
      case 1:
        // The two pieces hold 9 + 14 = 23 characters, so index 23 picks the terminating NUL, which
        // is inserted like the others. They are split to keep \x1A from taking the digits into its
        // escape.
        S.insert(at, 1,
                 "|:=[]\t\r\n\x1A"
                 "0123456789-CFI"[Rng() % 24]);
        break;
      case 2:
        if (!S.empty()) S.erase(at, 1 + Rng() % 8);
        break;
      default: S.insert(at, S.substr(at, Rng() % 16)); break;
    }
  }
  return S;
}

// Gives prefixes of each seed in steps of seven bytes, Count mutants of each seed, and Count
// strings of pure noise up to 299 bytes long. With 400 that is 3 * 400 mutants and 400 noise
// strings besides the prefixes, the empty input among them.
std::vector<std::string> Inputs(std::mt19937& Rng, int Count) {
  std::vector<std::string> out;
  for (const char* seed : Seeds) {
    std::string s = seed;
    for (size_t cut = 0; cut <= s.size(); cut += 7) out.push_back(s.substr(0, cut));
    for (int i = 0; i < Count; ++i) out.push_back(Mutate(Rng, s));
  }
  for (int i = 0; i < Count; ++i) {
    std::string random(Rng() % 300, '\0');
    for (char& c : random) c = char(Rng());
    out.push_back(random);
  }
  return out;
}

class Fuzz : public apptest::TAppTest {};

TEST_F(Fuzz, ListLinesAndTheirReaders) {
  // A fixed seed repeats the same inputs on the next run, so a failure can be reproduced with the
  // same standard library.
  std::mt19937 rng(20240601);
  for (const std::string& input : Inputs(rng, 400)) {
    TAudioFileInfo info;
    ListLineToFileInfo(input, info);
    // UpgradeListLine changes its argument in place; it gets a copy so that the calls below still
    // see the raw input.
    std::string line = input;
    UpgradeListLine(line);
    ListLineCues(input);
    ListLineFades(input);
    for (char column : std::string("23456789`ab_")) ListSortKey(input, column);
    CompareListLines(input, Seeds[0], '`');
    TSearchList search;
    search.Add(input);
    // Both arguments are cut short, which bounds the matching work on hostile wildcards.
    MatchMask(input.substr(0, 64), input.substr(0, 16));
    ScrambleBPMListLine(input);
    GetCDTrackIndex(input);
    TTAGInfo tag;
    tag.Title = input;
    ExtractBPMFromTitle(tag);
    TStringList list;
    int32_t missing = 0;
    ImportListLine(input, &list, true, missing, false);
  }
}

TEST_F(Fuzz, IniOutlineListAndTempoFiles) {
  std::mt19937 rng(7);
  int n = 0;
  for (const std::string& input : Inputs(rng, 150)) {
    // Four names are used in turn and overwritten, so the folder stays small. n is already raised
    // when LoadListFile tests it below.
    std::string file = Path("f" + std::to_string(n++ % 4));
    WriteWholeFile(file, input);
    // EInOutError is an accepted answer to bad input; any other exception leaves the loop and
    // fails the test.
    try {
      TBigIniFile ini(file);
      ini.ReadInteger("Groups", "NumGroups", 0);
      TStringList sections, all;
      ini.ReadSections(&sections);
      // The names the parser itself found are fed back, so sections with odd or empty names are
      // read as well.
      for (int32_t i = 0; i < sections.Count(); ++i) ini.ReadSectionValues(sections.Strings(i), &all);
    } catch (const EInOutError&) {
    }
    TOutlineModel outline;
    try {
      outline.LoadFromText(input);
    } catch (const EOutlineError&) {
    }
    // Runs even after a failed load: the model must still be able to give its text.
    outline.OutlineText();
    TStringList list;
    int32_t missing = 0;
    LoadListFile(&list, file, n % 2 == 0, missing, false);
    WriteWholeFile(LocalDataPath + "BPMList.csv", input);
    BPMListLoadFile(LocalDataPath + "BPMList.csv");
  }
  // The tempo list is shared state that outlives this test, so the last fuzzed entries are cleared
  // away.
  BPMListClear();
}

// Play lists of other programs: the extension chooses the reading (M3U8 is UTF-8,
// the others are decoded), each line goes through the list-line import.
TEST_F(Fuzz, PlayListFiles) {
  // The first seed carries a byte order mark in the middle, at the start of a line, where a reader
  // may not expect one.
  const std::string seeds[] = {
      "#EXTM3U\r\n#EXTINF:215,The Examples - Night Train\r\nC:\\MUSIC\\NIGHT TRAIN.MP3\r\n../rel/b.mp3\r\n"
      "\xEF\xBB\xBF/abs/\xC3\xA4.mp3\r\n",
      "[playlist]\r\nFile1=C:\\x.mp3\r\nTitle1=X\r\nLength1=-1\r\nFile2=http://host/s\r\n"
      "NumberOfEntries=2\r\nVersion=2\r\n",
  };
  std::mt19937 rng(31337);
  const char* const extensions[] = {".m3u", ".M3U8", ".pls", ".Pls"};
  int n = 0;
  for (const std::string& seed : seeds) {
    std::vector<std::string> inputs;
    for (size_t cut = 0; cut <= seed.size(); cut += 5) inputs.push_back(seed.substr(0, cut));
    for (int i = 0; i < 200; ++i) inputs.push_back(Mutate(rng, seed));
    for (const std::string& input : inputs) {
      // The extension rotates regardless of the seed, so each format is also read under the
      // other's extension. Mixed case checks that the choice ignores it.
      std::string file = Path("list" + std::to_string(n % 4) + extensions[n % 4]);
      ++n;
      WriteWholeFile(file, input);
      TStringList list;
      int32_t missing = 0;
      LoadListFile(&list, file, n % 2 == 0, missing, n % 3 == 0);
      EXPECT_GE(missing, 0);
    }
  }
}

TEST_F(Fuzz, TagsTruncatedAndMutated) {
  // An ID3v2.3 tag with text, comment, genre, tempo and a track-list frame, then MPEG
  // bytes, an own block and an ID3v1 block.
  auto frame = [](const std::string& Id, const std::string& Body) {
    std::string f = Id;
    uint32_t n = uint32_t(Body.size());
    f += char(n >> 24);
    f += char(n >> 16);
    f += char(n >> 8);
    f += char(n);
    f += std::string(2, '\0');
    return f + Body;
  };
  // The length stands in the first bytes, low byte first: 12 + 2 * 208 = 428 = 0x1AC gives 0xAC,
  // 0x01. Byte 8 is the track count that the last check falsifies.
  std::string block(12 + 2 * 208, '\0');
  block[0] = char(block.size());
  block[1] = char(block.size() >> 8);
  block[4] = 1;
  block[8] = 1;
  // Explicit lengths keep the NUL bytes inside the bodies. The first byte of a text body names its
  // encoding: 0 for Latin-1, 1 for UTF-16, where FF FE marks low byte first. Two literals are
  // split for their escapes: "\01285" would begin with the octal \012, and \xFE would swallow the
  // "A".
  std::string frames = frame("TIT2", std::string("\0Title", 6)) + frame("TCON", std::string("\0(17)Rock", 9)) +
                       frame("TBPM", std::string("\0"
                                                 "1285",
                                                 5)) +
                       frame("COMM", std::string("\0engd\0Text", 10)) +
                       frame("PRIV", std::string(ExtraDataOwner) + '\0' + block) +
                       frame("TPE1", std::string("\x01\xFF\xFE"
                                                 "A\0",
                                                 5));
  std::string header = "ID3\x03";
  header += '\0';
  header += '\0';
  uint32_t size = uint32_t(frames.size());
  // The tag size, unlike the frame sizes, uses seven bits per byte, so that no byte looks like an
  // MPEG sync: 300 would be stored as 0, 0, 2, 44. It leaves out the ten header bytes.
  for (int shift : {21, 14, 7, 0}) header += char((size >> shift) & 0x7F);
  std::string own(67, '\0');
  own.replace(0, 6, "KRVTG0");
  std::string v1(128, ' ');
  v1.replace(0, 3, "TAG");
  // Order matters: the ID3v1 block takes the last 128 bytes and the own block the 67 before it.
  std::string file = header + frames + std::string(400, '\xFF') + own + v1;
  std::mt19937 rng(99);
  std::vector<std::string> inputs;
  for (size_t cut = 0; cut <= header.size() + frames.size(); ++cut) inputs.push_back(file.substr(0, cut));
  // Tails of the file up to 67 + 128 = 195 bytes, so both end blocks are met whole and cut at each
  // offset from the front.
  for (size_t cut = 0; cut <= 195; ++cut) inputs.push_back(file.substr(file.size() - cut));
  for (int i = 0; i < 300; ++i) inputs.push_back(Mutate(rng, file));
  for (const std::string& input : inputs) {
    WriteWholeFile(Path("t.mp3"), input);
    TTAGInfo tag;
    ReadTags(Path("t.mp3"), tag);
    TID3v2Frames parsed;
    ParseID3v2Frames(input, parsed);
    ReadTrackListBlock(Path("t.mp3"));
  }
  // The untouched file must read correctly; otherwise the loops above would only have exercised
  // the rejection of a bad sample.
  TTAGInfo tag;
  WriteWholeFile(Path("whole.mp3"), file);
  ASSERT_TRUE(ReadTags(Path("whole.mp3"), tag));
  EXPECT_EQ(tag.Title, "Title");
  // The text after "(17)" wins over the number.
  EXPECT_EQ(tag.Genre, "Rock");
  // "1285" without a decimal point is read as tenths, 128.5.
  EXPECT_FLOAT_EQ(tag.BPM, 128.5f);
  EXPECT_TRUE(ReadTrackListBlock(Path("whole.mp3")));
  // A block that claims more tracks than it holds is none.
  std::string lying = block;
  lying[8] = 5;
  EXPECT_FALSE(IsValidTrackListBlock(lying));
}

}  // namespace
