// Tags written by us and read by other tools, written by other tools and read by us.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "rtl/Classes.h"
#include "titles/Id3Extra.h"
#include "titles/TitleInfo.h"
#include "win/Files.h"

namespace {

using apptest::Output;
using apptest::Quote;

// The MPEG audio of a file: without its ID3v2 tag and its trailing ID3v1 blocks.
std::string AudioBytes(const std::string& File) {
  std::string b = ReadWholeFile(File);
  if (b.size() >= 10 && b.compare(0, 3, "ID3") == 0) {
    // The tag size is stored in four bytes of seven bits each and leaves out the ten-byte header.
    // Bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so 267 bytes are removed.
    size_t size =
        (size_t(b[6] & 0x7F) << 21) | (size_t(b[7] & 0x7F) << 14) | (size_t(b[8] & 0x7F) << 7) | size_t(b[9] & 0x7F);
    b.erase(0, 10 + size);
  }
  while (b.size() >= 128 && b.compare(b.size() - 128, 3, "TAG") == 0) b.resize(b.size() - 128);
  return b;
}

// Each test works on copies of a freshly encoded, untagged MP3. If sox or lame fails, the
// assertion in SetUp ends the test before its body runs.
class Tags : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    // One second of sound, encoded once per test.
    ASSERT_EQ(apptest::Run("sox -n -r 44100 -c 2 " + Quote(Path("t.wav")) + " synth 1 sine 440 2>/dev/null"), 0);
    ASSERT_EQ(apptest::Run("lame --quiet -b 128 " + Quote(Path("t.wav")) + " " + Quote(Path("clean.mp3"))), 0);
  }
  // copy_file throws when the target exists, so a name can be used only once per test.
  std::string Copy(const std::string& Name) {
    std::filesystem::copy_file(Path("clean.mp3"), Path(Name));
    return Path(Name);
  }
  static TTAGInfo Sample(float BPM) {
    TTAGInfo tag;
    tag.Title = "Night Train";
    tag.Artist = "The Examples";
    tag.Album = "First Album";
    tag.Version = "Radio Edit";
    tag.Year = "1999";
    tag.Comment = "Nice";
    tag.Track = 7;
    tag.Genre = "Dance";
    tag.BPM = BPM;
    return tag;
  }
};

TEST_F(Tags, OurTagsReadByOtherTools) {
  std::string file = Copy("ours.mp3");
  std::string audio = AudioBytes(file);
  TStringList lines;
  lines.Add(FileInfoToListLine(TAudioFileInfo{}));
  // Positions are in CD sectors, 75 per second after an offset of 150. The entry is at 4830, and
  // (4830 - 150) / 75 = 62.4 seconds, the 62400 ms expected below. The block goes in before
  // WriteTags, so the tag write has something to preserve.
  ASSERT_TRUE(WriteTrackListBlock(BuildTrackListBlock(&lines, {150 + 75 * 62 + 30}).get(), file));
  // The tempo is written in tenths without a decimal point, so 128.5 must show up as 1285 in the
  // other tools.
  ASSERT_TRUE(WriteTags(file, Sample(128.5f), true));
  std::string v2 = Output("mid3v2 -l " + Quote(file));
  for (const char* frame : {"TIT2=Night Train", "TPE1=The Examples", "TALB=First Album", "TIT3=Radio Edit", "TRCK=7",
                            "TBPM=1285", "TCON=Dance", "COMM==eng=Nice"})
    EXPECT_NE(v2.find(frame), std::string::npos) << frame << "\n" << v2;
  EXPECT_NE(v2.find("PRIV=" + std::string(ExtraDataOwner)), std::string::npos) << v2;
  // Searched without a frame name, because ID3v2.3 and ID3v2.4 keep the year in different frames.
  EXPECT_NE(v2.find("1999"), std::string::npos);
  std::string probe = Output("ffprobe -v error -show_entries format_tags " + Quote(file));
  EXPECT_NE(probe.find("TAG:TBPM=1285"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:track=7"), std::string::npos) << probe;
  // This reads the ID3v1 block at the end of the file, so the track number is checked in both
  // kinds of tag.
  std::string v1 = Output("eyeD3 -1 --no-color " + Quote(file) + " 2>/dev/null");
  EXPECT_NE(v1.find("track: 7"), std::string::npos) << v1;
  std::string id3v2 = Output("id3v2 -l " + Quote(file));
  EXPECT_NE(id3v2.find("Track: 7"), std::string::npos) << id3v2;
  EXPECT_NE(id3v2.find("id3v2 tag info"), std::string::npos) << id3v2;
  EXPECT_EQ(AudioBytes(file), audio) << "the audio is untouched";
  EXPECT_EQ(apptest::Run("mpg123 -q -t " + Quote(file) + " 2>/dev/null"), 0);

  TTAGInfo back;
  ASSERT_TRUE(ReadTags(file, back));
  EXPECT_FLOAT_EQ(back.BPM, 128.5f);
  EXPECT_EQ(back.Track, 7);
  EXPECT_EQ(back.Genre, "Dance");
  PTrackListBlock block = ReadTrackListBlock(file);
  ASSERT_TRUE(block) << "the track list survives the tag write";
  EXPECT_EQ(TrackListEntries(*block).at(0).StartMs, 62400);

  // 35 is 350 tenths and is padded to 0350. Without the zero it would look like a plain 350, the
  // whole-number form other tools write.
  ASSERT_TRUE(WriteTags(file, Sample(35), true));
  std::string slow = Output("mid3v2 -l " + Quote(file));
  EXPECT_NE(slow.find("TBPM=0350"), std::string::npos) << slow;
  ASSERT_TRUE(ReadTags(file, back));
  EXPECT_FLOAT_EQ(back.BPM, 35) << "a slow tempo reads back as written";
}

TEST_F(Tags, OtherToolsTagsReadByUs) {
  // A genre number in an ID3v2 tag is not translated: (17)Rock gives Rock, but (17) alone gives an
  // empty genre. The number 13 in an ID3v1 block does become Pop. Tempos such as 128 are whole
  // beats here, not tenths, and a missing track or tempo reads as 0.
  struct {
    const char* Label;
    std::string Command;  // "%" stands for the file
    const char* Title;
    const char* Genre;
    int Track;
    float BPM;
  } cases[] = {
      {"mid3v2 (2.4)", "mid3v2 -t 'Song A' -a 'Artist A' -T 5 --TCON '(17)Rock' --TBPM 128 %", "Song A", "Rock", 5,
       128},
      {"mid3v2 genre number", "mid3v2 -t 'Song B' -a 'B' --TCON '(17)' %", "Song B", "", 0, 0},
      {"eyeD3 (2.4)", "eyeD3 --no-color -t 'Song C' -a 'C' -n 3 -G Pop --bpm 95 % >/dev/null", "Song C", "Pop", 3, 95},
      {"eyeD3 2.3", "eyeD3 --no-color --to-v2.3 -t 'Song D' -a 'D' -n 4 % >/dev/null", "Song D", "", 4, 0},
      {"id3v2 (2.3), genre by number", "id3v2 -t 'Song E' -a 'E' -T 6 -g 17 %", "Song E", "", 6, 0},
      {"id3v2 -1", "id3v2 -1 -t 'Song F' -a 'F' -T 8 -g 13 %", "Song F", "Pop", 8, 0},
      {"ffmpeg 2.3",
       "ffmpeg -v error -y -i % -c copy -metadata title='Song G' -metadata artist=G -metadata track=9 "
       "-id3v2_version 3 %.out.mp3 && mv %.out.mp3 %",
       "Song G", "", 9, 0},
      {"ffmpeg 2.4",
       "ffmpeg -v error -y -i % -c copy -metadata title='Song H' -metadata artist=H "
       "-id3v2_version 4 %.out.mp3 && mv %.out.mp3 %",
       "Song H", "", 0, 0},
      {"lame v1 and v2",
       "lame --quiet --tt 'Song I' --ta I --tl Album --ty 2001 --tc Note --tn 2 --tg Rock " + std::string("WAV %"),
       "Song I", "Rock", 2, 0},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new copy per case, so tags left by one tool cannot answer for the next.
    std::string file = Copy("peer" + std::to_string(n++) + ".mp3");
    std::string command = c.Command;
    // The search restarts at the beginning after each replacement, so the inserted path must not
    // contain the placeholder itself, or the loop would never end. The same holds for the percent
    // sign below.
    for (size_t at; (at = command.find("WAV")) != std::string::npos;) command.replace(at, 3, Quote(Path("t.wav")));
    for (size_t at; (at = command.find('%')) != std::string::npos;) command.replace(at, 1, Quote(file));
    ASSERT_EQ(apptest::Run(command), 0) << command;
    TTAGInfo tag;
    ASSERT_TRUE(ReadTags(file, tag));
    EXPECT_EQ(tag.Title, c.Title);
    EXPECT_EQ(tag.Genre, c.Genre);
    EXPECT_EQ(tag.Track, c.Track);
    EXPECT_FLOAT_EQ(tag.BPM, c.BPM);
  }
}

TEST_F(Tags, ID3v1AndTheOwnBlock) {
  // Builds a 128-byte ID3v1 block with the title at offset 3 and the comment at 97. Bytes 125 and
  // 126 are set last because they lie within the comment's 30 bytes. Each replace swaps equal
  // lengths, so the size stays 128.
  auto v1 = [](uint8_t B125, uint8_t B126, const std::string& Comment) {
    std::string block(128, '\0');
    block.replace(0, 3, "TAG");
    block.replace(3, 5, "Title");
    block.replace(97, Comment.size(), Comment);
    block[125] = char(B125);
    block[126] = char(B126);
    // 255 stands for no genre, which must read as empty text.
    block[127] = char(255);
    return block;
  };
  // The track may sit in either byte: 5, 0 and 0, 5 both give 5. With blanks or 100 there, two
  // leading digits of the comment are used, so "12 rest" gives 12 and "07 rest" gives 7, while the
  // single digit of "3x" gives 0.
  struct {
    uint8_t B125, B126;
    const char* Comment;
    int Track;
  } cases[] = {{5, 0, "", 5},          {0, 5, "", 5},     {0x20, 0x20, "12 rest", 12},
               {100, 0, "07 rest", 7}, {100, 0, "3x", 0}, {0, 0, "", 0}};
  for (auto& c : cases) {
    WriteWholeFile(Path("v1.mp3"), std::string(500, 'x') + v1(c.B125, c.B126, c.Comment));
    TTAGInfo tag;
    ASSERT_TRUE(ReadTags(Path("v1.mp3"), tag));
    EXPECT_EQ(tag.Track, c.Track) << int(c.B125) << " " << int(c.B126);
    EXPECT_EQ(tag.Genre, "");
  }
  std::string own(67, '\0');
  own.replace(0, 6, "krvtg0");
  // The tempo is a little-endian number in hundredths: 0x323C is 12860, which reads as 128.6.
  own[14] = '\x3C';
  own[15] = '\x32';
  own.replace(18, 10, "Radio Edit");
  // The extra block sits directly in front of the ID3v1 block, which stays last in the file.
  WriteWholeFile(Path("own.mp3"), std::string(500, 'x') + own + v1(0, 0, ""));
  TTAGInfo tag;
  ASSERT_TRUE(ReadTags(Path("own.mp3"), tag));
  EXPECT_FLOAT_EQ(tag.BPM, 128.6f);
  EXPECT_EQ(tag.Version, "Radio Edit");

  // Two trailing blocks: both go, one new block follows.
  std::string file = Copy("two.mp3");
  std::string audio = ReadWholeFile(file);
  WriteWholeFile(file, audio + v1(1, 0, "") + v1(2, 0, ""));
  TTAGInfo write;
  // One ID3v1 title holds 30 characters, so only the first 30 of these 81 may come back.
  write.Title = std::string(81, 'T');
  write.Track = 200;
  ASSERT_TRUE(WriteTags(file, write, false));
  std::string after = ReadWholeFile(file);
  // The two old blocks took 256 bytes and one new block takes 128. Asserted because the offsets
  // below count from the end.
  ASSERT_EQ(after.size(), audio.size() + 128);
  EXPECT_EQ(after.substr(0, audio.size()), audio);
  // A zero in byte 125 marks byte 126 as the track number. The casts matter where char is signed,
  // since 200 would otherwise compare as -56.
  EXPECT_EQ(uint8_t(after[after.size() - 3]), 0);
  EXPECT_EQ(uint8_t(after[after.size() - 2]), 200);
  ASSERT_TRUE(ReadTags(file, tag));
  EXPECT_EQ(tag.Title, std::string(30, 'T'));
  EXPECT_FALSE(WriteTags(Path("missing.mp3"), write, false)) << "no file, no write";
}

TEST_F(Tags, WritesWaitWhileTheFileIsInUse) {
  std::string file = Copy("busy.mp3");
  // Sharing is limited to reading, so the tag writer cannot get at the file until this handle is
  // closed.
  HANDLE held = CreateFile(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(IsFileInUse(file));
  // True here means the write was accepted, not that it is in the file yet.
  EXPECT_TRUE(WriteTags(file, Sample(100), true));
  auto title = [&] {
    TTAGInfo tag;
    ReadTags(file, tag);
    return tag.Title;
  };
  EXPECT_NE(title(), "Night Train") << "the write waits";
  // A flush during the hold must keep the write queued; if it dropped it, the last check after
  // CloseHandle would fail.
  FlushPendingTagWrites();
  EXPECT_NE(title(), "Night Train") << "still held";
  CloseHandle(held);
  FlushPendingTagWrites();
  EXPECT_EQ(title(), "Night Train");
}

// Every write makes a new file that replaces the old one in one step, also the one that
// only changes the ID3v1 block: a reader that had the file open goes on reading the old
// one whole, and a link to the file stays a link.
TEST_F(Tags, WritesReplaceTheFileInOneStep) {
  for (bool id3v2 : {false, true}) {
    std::string file = Copy(id3v2 ? "one2.mp3" : "one1.mp3");
    // Gives the file an ID3v1 block first, so the later write with id3v2 false changes an existing
    // block rather than adding one.
    ASSERT_TRUE(WriteTags(file, Sample(90), false));
    const std::string before = ReadWholeFile(file);
    std::string link = Path(id3v2 ? "link2.mp3" : "link1.mp3");
    std::filesystem::create_symlink(file, link);
    // Opened before the second write but read only after it. A write in place would show the
    // reader new bytes; a replacement leaves it on the old file.
    std::ifstream reader(file, std::ios::binary);
    TTAGInfo other = Sample(120);
    other.Title = "Day Train";
    // Written through the link but read back through the real name, which shows that the link's
    // target was replaced and not the link.
    ASSERT_TRUE(WriteTags(link, other, id3v2)) << id3v2;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << id3v2;
    TTAGInfo tag;
    ASSERT_TRUE(ReadTags(file, tag));
    EXPECT_EQ(tag.Title, "Day Train") << id3v2;
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(seen == before) << id3v2 << ": the reader's file is the old one, whole";
  }
}

TEST_F(Tags, AFullDiskLeavesTheFileAsItWas) {
  for (bool id3v2 : {false, true}) {
    std::string file = Copy(id3v2 ? "full2.mp3" : "full1.mp3");
    std::string before = ReadWholeFile(file);
    // The file size limit covers the whole process, so it is set in a child only.
    pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      // Half the original size, so a complete new file cannot be written and the failure comes
      // after some data is already out.
      rlimit limit{rlim_t(before.size() / 2), rlim_t(before.size() / 2)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // Exit code 0 means WriteTags reported the failure.
      _exit(WriteTags(file, Sample(120), id3v2) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure is reported";
    EXPECT_EQ(ReadWholeFile(file), before) << id3v2;
  }
}

}  // namespace
