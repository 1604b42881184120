// Index times and the cue sheet of a writer list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "WriterRunSupport.h"
#include "aspi/SimDrives.h"
#include "cd/RipperRuns.h"
#include "core/MMUtils.h"
#include "platform/aspi/AspiTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "rtl/Classes.h"
#include "titles/Id3Extra.h"
#include "titles/TitleInfo.h"

namespace {

using namespace cdtest;
using namespace writertest;
using WriterRuns = TWriterRunTest;

// A frame is 1/75 s. 993 ms is 74.475 frames and rounds down to 74; 994 ms is 74.55, rounds up to
// 75 and must carry into the next second. Minutes do not wrap into hours, so 3599999 ms becomes
// 60:00:00.
TEST(WriterRunTimes, IndexTimesRoundToWholeFrames) {
  struct TRow {
    int64_t Ms;
    int32_t M, S, F;
  } rows[] = {{0, 0, 0, 0},   {993, 0, 0, 74},  {994, 0, 1, 0},   {998, 0, 1, 0},
              {999, 0, 1, 0}, {60000, 1, 0, 0}, {61013, 1, 1, 1}, {3599999, 60, 0, 0}};
  for (const TRow& r : rows) {
    TMSFBytes m = MsToMSFBytes(r.Ms);
    EXPECT_EQ(m.Minute, r.M) << r.Ms;
    EXPECT_EQ(m.Second, r.S) << r.Ms;
    EXPECT_EQ(m.Frame, r.F) << r.Ms;
    EXPECT_LT(m.Frame, 75) << r.Ms;
  }
}

TEST_F(WriterRuns, TheCueSheetOfAList) {
  const std::string a = Wave("a", 1), b = Wave("b", 1);
  Shell("ffmpeg -v quiet -f lavfi -i sine=d=1 -ac 2 -ar 44100 -c:a mp2 '" + Path("c.mp2") + "'");
  TRunAnswers ui;
  const std::string cue = Path("_Writer_.Cue");

  // The gap is given in frames: 150 / 75 = 2 s, written as a PREGAP from the second list line on.
  // Double quotes inside a title become single ones, since a double quote would end the quoted
  // text, and an empty artist writes no PERFORMER line.
  ASSERT_TRUE(WriteCueSheet({{a, "One", "Ann"}, {b, "Two \"2\"", ""}}, cue, "Disc", "Band", 150, ui));
  EXPECT_EQ(Cue(), "TITLE \"Disc\"\nPERFORMER \"Band\"\nFILE \"" + a +
                       "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"Ann\"\n"
                       "    INDEX 01 00:00:00\nFILE \"" +
                       b +
                       "\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Two '2'\"\n    PREGAP 00:02:00\n"
                       "    INDEX 01 00:00:00\n");
  CueSheet* sheet = brannock::CueSheet_CreateFile(cue.c_str(), 0);
  ASSERT_NE(sheet, nullptr) << "the library reads what was written";
  EXPECT_EQ(brannock::CueSheet_GetTrackCount(sheet), 2);
  brannock::CueSheet_Free(sheet);

  // A first line the library cannot take is skipped; the next track still gets its gap.
  ASSERT_TRUE(WriteCueSheet({{Path("c.mp2"), "x", ""}, {a, "", ""}}, cue, "", "", 150, ui));
  // Track numbers count the tracks written, while the gap follows the place in the list: the wave
  // is line two, so it becomes TRACK 01 and keeps its PREGAP.
  EXPECT_EQ(Cue(), "FILE \"" + a + "\" WAVE\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");

  // A missing file, and one whose FILE line would pass 255 bytes, stop with text 9.
  const std::string longFolder = Path(std::string(240, 'd'));
  std::filesystem::create_directories(longFolder);
  // The long path holds a real, readable wave, so the length of its FILE line is the one reason
  // left for the refusal.
  std::filesystem::copy_file(a, longFolder + "/a.wav");
  for (const std::string& bad : {Path("none.wav"), longFolder + "/a.wav"}) {
    // The answers object is shared by both rounds; without clearing it the second comparison would
    // also see the first round's message.
    ui.Shown.clear();
    EXPECT_FALSE(WriteCueSheet({{a, "", ""}, {bad, "", ""}}, cue, "", "", 0, ui));
    EXPECT_EQ(ui.Shown, (std::vector<std::string>{"error Unable to load \"" + bad + "\" !"}));
    // The good first line was written before the bad one was reached, and it remains in the sheet
    // after the failure.
    EXPECT_EQ(Cue(), "FILE \"" + a + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n") << "kept so far";
  }
}

TEST_F(WriterRuns, ACDDumpGivesOneFileWithATrackPerEntry) {
  const std::string mp3 = Path("dump.mp3");
  Shell("sox -n -r 44100 -c 2 -b 16 -t wav - synth 5 sine 440 | lame --quiet - '" + mp3 + "'");
  TStringList lines;
  for (auto [title, artist] : {std::pair{"First", "Ann"}, std::pair{"Second", ""}, std::pair{"Third", "Cy"}}) {
    TAudioFileInfo info;
    InitFileInfo(info);
    info.Title = title;
    info.Artist = artist;
    // The list line holds its texts in capitals, which is why "First" is expected as FIRST in the
    // sheet.
    lines.Add(FileInfoToListLine(info));
  }
  // The starts are disc addresses that count from 150. Less that offset they are 0, 149 and 299
  // frames, which give the indexes 00:00:00, 00:01:74 and 00:03:74.
  PTrackListBlock block = BuildTrackListBlock(&lines, {150, 150 + 149, 150 + 3 * 75 + 74});
  ASSERT_TRUE(block);
  ASSERT_TRUE(WriteTrackListBlock(block.get(), mp3));
  TRunAnswers ui;
  // The block's entries replace the title "Dump" given here. The tracks lie back to back in one
  // file, so the 150-frame gap adds no PREGAP between them.
  ASSERT_TRUE(WriteCueSheet({{mp3, "Dump", ""}}, Path("_Writer_.Cue"), "", "", 150, ui));
  EXPECT_EQ(Cue(), "FILE \"" + mp3 +
                       "\" MP3\n  TRACK 01 AUDIO\n    TITLE \"FIRST\"\n    PERFORMER \"ANN\"\n    INDEX 01 00:00:00\n"
                       "  TRACK 02 AUDIO\n    TITLE \"SECOND\"\n    INDEX 01 00:01:74\n"
                       "  TRACK 03 AUDIO\n    TITLE \"THIRD\"\n    PERFORMER \"CY\"\n    INDEX 01 00:03:74\n");
}

TEST(WriterRunRecords, TheISORecordKeepsTheLabelInItsFieldAndGivesItToJoliet) {
  struct TRow {
    const char* Name;
    std::string Label, Kept;
  } rows[] = {
      {"short", "MY DISC", "MY DISC"},
      {"32 bytes", std::string(32, 'A'), std::string(32, 'A')},
      {"80 characters", std::string(80, 'B'), std::string(32, 'B')},
      {"a letter across the edge", std::string(31, 'C') + "\xC3\x84" + "D", std::string(31, 'C')},
      {"a letter just inside", std::string(30, 'C') + "\xC3\x84" + "D", std::string(30, 'C') + "\xC3\x84"},
  };
  for (const TRow& r : rows) {
    ISOParameters p;
    // The record starts full of nonzero bytes, so a terminator or flag that FillISOParameters
    // fails to write shows up instead of passing as a lucky zero.
    std::memset(&p, 0x55, sizeof p);
    FillISOParameters(p, true, r.Label);
    // The label is cut to 32 bytes without splitting a UTF-8 letter. After 31 bytes the two-byte
    // letter would end at 33 and is dropped whole; after 30 it ends at 32 and stays, and the D
    // behind it goes.
    EXPECT_EQ(std::string(p.Texts.VolumeId), r.Kept) << r.Name;
    EXPECT_EQ(std::string(p.JolietTexts.VolumeId), r.Kept) << r.Name;
    EXPECT_EQ(p.Texts.SystemId[0], 0) << r.Name << ": the next field is untouched";
    // Flags in these records are -1 for on and 0 for off, so code that compares them with 1 would
    // miss a set flag.
    EXPECT_EQ(p.Joliet, -1);
    EXPECT_EQ(p.JolietOwnTexts, -1);
    EXPECT_EQ(p.Bootable, 0);
  }
}

TEST(WriterRunRecords, WriteOptionsOfAudioAndDataDiscs) {
  TAppSettings s;
  s.CDWCloseSession = false;
  s.CDWPostGap = true;
  s.CDWMultiSession = true;
  s.CDWBurnProof = true;
  s.CDWBeep = false;
  s.CDWEject = true;
  // An audio disc overrides two settings: its session is closed although CDWCloseSession is off,
  // and multisession stays off although CDWMultiSession is on. The data disc takes both as they
  // are set.
  WriteOptions audio = MakeWriteOptions(s, 4, true, true);
  WriteOptions data = MakeWriteOptions(s, 255, false, false);
  EXPECT_EQ(audio.SpeedIndex, 4);
  EXPECT_EQ(data.SpeedIndex, 255);
  EXPECT_EQ(audio.CloseSession, -1);
  EXPECT_EQ(data.CloseSession, 0);
  EXPECT_EQ(audio.MultiSession, 0);
  EXPECT_EQ(data.MultiSession, -1);
  // These options do not depend on the kind of disc: gap, underrun protection, beep and eject
  // follow the settings, and the rest are fixed in both records.
  for (const WriteOptions* o : {&audio, &data}) {
    EXPECT_EQ(o->RawDiscAtOnce, 0);
    EXPECT_EQ(o->Mode2, 0);
    EXPECT_EQ(o->PostGap, -1);
    EXPECT_EQ(o->UnderrunProtection, -1);
    EXPECT_EQ(o->BeepWhenDone, 0);
    EXPECT_EQ(o->EjectWhenDone, -1);
    EXPECT_EQ(o->Progress, -1);
  }
  EXPECT_EQ(audio.TestWrite, -1);
  EXPECT_EQ(data.TestWrite, 0);
}

}  // namespace
