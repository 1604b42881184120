// The simulated drive against Debian's own readers of the same disc description:
// cd-info and cdrdao for the TOC, MCN and ISRC, bchunk and cd-paranoia for the audio,
// libcdio for the CD-Text packs, xorriso, isoinfo and vcdimager for data tracks, and an
// independent ECMA-130 reference for the raw sectors the drive builds.
#include <cdio/cdtext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>

#include "AspiTestSupport.h"
#include "aspi/SimDisc.h"

using namespace cdtest;

namespace {

// The reference script computes sectors and checks packs by itself, so an error in the drive's own
// arithmetic can't confirm itself.
const std::string Reference = std::string(MM_ASPI_TEST_SOURCE) + "/ecma130.py";

// Cue time at 75 blocks a second, counted from the start of the bin: block 190 gives 00:02:40.
std::string Msf(int32_t Blocks) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", Blocks / 4500, (Blocks / 75) % 60, Blocks % 75);
  return t;
}

// Whether bytes read equal a stretch of an image held as a string.
bool Same(const std::vector<uint8_t>& Read, size_t ReadAt, const std::string& Image, size_t At, size_t Length) {
  // A stretch that runs past either buffer counts as different, so a short read gives false and
  // nothing is compared out of bounds.
  if (ReadAt + Length > Read.size() || At + Length > Image.size()) return false;
  return std::memcmp(Read.data() + ReadAt, Image.data() + At, Length) == 0;
}

// One descriptor of a READ TOC reply. Track is 0xAA for the lead-out, Control keeps only the low
// four flag bits, and Lba is a block address if the command did not ask for MSF.
struct TTocEntry {
  int Track;
  uint8_t Control;
  int32_t Lba;
};

// Reply has to hold at least the two length bytes, which are read unchecked.
std::vector<TTocEntry> ParseToc(const std::vector<uint8_t>& Reply) {
  std::vector<TTocEntry> entries;
  // The length field doesn't count its own two bytes: with five entries it says 42, and the reply
  // is 4 + 5 * 8 = 44 bytes.
  size_t length = ((Reply[0] << 8) | Reply[1]) + 2;
  // Both limits matter: the length field may announce more than was transferred, and the buffer
  // may be larger than what the drive filled.
  for (size_t at = 4; at + 8 <= length && at + 8 <= Reply.size(); at += 8)
    entries.push_back({Reply[at + 2], uint8_t(Reply[at + 1] & 0x0F), int32_t(Be32(&Reply[at + 4]))});
  return entries;
}

// READ CD of audio blocks, in commands of at most 200 blocks.
std::string ReadAudio(const std::string& Drive, int32_t From, int32_t To) {
  std::string out;
  // To is exclusive, so an empty range gives an empty string. 450 blocks are read as 200, 200 and
  // 50.
  for (int32_t lba = From; lba < To;) {
    int32_t n = std::min<int32_t>(200, To - lba);
    std::vector<uint8_t> data;
    // A failed command is recorded and the loop goes on, because the fatal ASSERT macros can't be
    // used in a function that returns a value.
    EXPECT_EQ(SendTo(Drive,
                     Cmd({0xBE, 0x04, lba >> 24, (lba >> 16) & 255, (lba >> 8) & 255, lba & 255, 0, n >> 8, n & 255,
                          0xF8, 0, 0}),
                     size_t(n) * 2352, &data),
              SS_COMP)
        << "READ CD at " << lba;
    out.append(data.begin(), data.end());
    lba += n;
  }
  return out;
}

}  // namespace

// Writes one disc description that both the simulated drive and the outside tools read, so each
// test can compare their results. Some tests then insert other discs into the same drive.
class SimReaderPeer : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    // Three audio tracks (the second with a pregap in the bin and an ISRC, the first
    // copy-permitted with pre-emphasis), then a mode 1 data track as raw sectors.
    std::string audio1 = MakeAudio(FFolder, "a1", 2.0), audio2 = MakeAudio(FFolder, "a2", 2.5),
                audio3 = MakeAudio(FFolder, "a3", 3.0);
    FIso = MakeIso(FFolder, "SIMDISC");
    // The blocks at which each track's bytes begin in the bin. For track 2 that is its INDEX 00;
    // its INDEX 01, the start shown in the TOC, is 40 blocks later.
    FStarts = {0, int32_t(audio1.size() / 2352), int32_t((audio1.size() + audio2.size()) / 2352),
               int32_t((audio1.size() + audio2.size() + audio3.size()) / 2352)};
    WriteWholeFile(Path("data.iso"), FIso);
    int code = 0;
    // A raw sector's header holds its own disc address, so the script is told the block at which
    // the data track starts.
    std::string out = Shell("/usr/bin/python3 " + Reference + " mode1 " + Path("data.iso") + " " + Path("data.raw") +
                                " " + std::to_string(FStarts[3]) + " 2>&1",
                            &code);
    ASSERT_EQ(code, 0) << out;
    FRawData = ReadWholeFile(Path("data.raw"));
    WriteWholeFile(Path("disc.bin"), audio1 + audio2 + audio3 + FRawData);
    FAudio = {audio1, audio2, audio3};
    // clang-format off
    std::string cue = "CATALOG 0123456789012\n"
                      "PERFORMER \"The Testers\"\n"
                      "TITLE \"Simulated Disc\"\n"
                      "FILE \"disc.bin\" BINARY\n"
                      "  TRACK 01 AUDIO\n    FLAGS DCP PRE\n    TITLE \"First\"\n    PERFORMER \"Ann\"\n"
                      "    INDEX 01 " + Msf(FStarts[0]) + "\n"
                      "  TRACK 02 AUDIO\n    ISRC USABC1234567\n"
                      "    TITLE \"Second track with a long title that spans several packs\"\n    PERFORMER \"Bob\"\n"
                      "    INDEX 00 " + Msf(FStarts[1]) + "\n    INDEX 01 " + Msf(FStarts[1] + 40) + "\n"
                      "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    PERFORMER \"Cy\"\n"
                      "    INDEX 01 " + Msf(FStarts[2]) + "\n"
                      "  TRACK 04 MODE1/2352\n    INDEX 01 " + Msf(FStarts[3]) + "\n";
    // clang-format on
    WriteWholeFile(Path("disc.cue"), cue);
    AddDrive("Sim", {{"Disc", Path("disc.cue")}});
    aspi::ReenumerateCDDrives();
  }

  // The samples of tracks 1 to 3 as written to the bin, at indexes 0 to 2.
  std::vector<std::string> FAudio;
  std::vector<int32_t> FStarts;
  std::string FIso, FRawData;
};

// The same facts are fetched twice, by SCSI commands and from the text the tools print about the
// cue, and then compared field by field.
TEST_F(SimReaderPeer, TocMcnAndIsrcMatchCdInfoAndCdrdao) {
  std::vector<uint8_t> toc;
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}), 804, &toc), SS_COMP);
  std::vector<TTocEntry> entries = ParseToc(toc);
  ASSERT_EQ(entries.size(), 5u);

  std::string info = Shell("cd-info --no-device-info --no-cddb --cue-file " + Path("disc.cue") + " 2>&1");
  // The groups used below are 1 for the track number, 3 for the block address, 4 for the kind, 6
  // for copy permission and 8 for pre-emphasis. Lines of other shapes are skipped.
  std::regex line(R"(^\s*(\d+): (\d\d:\d\d:\d\d)\s+(\d+) (audio|data|leadout)\s*(\w*)\s*(\w*)\s*(\d*)\s*(\w*))");
  std::map<int, std::smatch> rows;
  std::istringstream lines(info);
  std::string text;
  std::vector<std::string> kept;
  while (std::getline(lines, text)) kept.push_back(text);
  int matched = 0;
  for (const std::string& l : kept) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    int number = std::stoi(m[1]);
    int32_t lsn = std::stoi(m[3]);
    const TTocEntry* e = nullptr;
    // cd-info prints the lead-out as track 170, which is 0xAA in decimal.
    for (const TTocEntry& x : entries)
      if ((number == 170 && x.Track == 0xAA) || x.Track == number) e = &x;
    ASSERT_TRUE(e) << l;
    EXPECT_EQ(e->Lba, lsn) << l;
    if (m[4] == "audio") {
      // Control bit 1 permits copying, bit 0 marks pre-emphasis and bit 2 marks a data track. Only
      // track 1 has the DCP and PRE flags in the cue.
      EXPECT_EQ((e->Control & 0x02) != 0, m[6] == "yes") << "copy: " << l;
      EXPECT_EQ((e->Control & 0x01) != 0, m[8] == "yes") << "pre-emphasis: " << l;
    } else if (m[4] == "data") {
      EXPECT_TRUE(e->Control & 0x04) << l;
    }
    ++matched;
  }
  // Four tracks and the lead-out have to be found; without this count, a change in the tool's
  // output would skip every line and the test would still pass.
  EXPECT_EQ(matched, 5) << info;

  std::vector<uint8_t> mcn;
  // READ SUB-CHANNEL with format 2 returns the catalog number. The top bit of byte 8 says it is
  // valid, and the 13 digits follow from byte 9.
  ASSERT_EQ(SendTo("Sim", Cmd({0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}), 24, &mcn), SS_COMP);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Media Catalog Number \\(MCN\\): (\\d+)")));
  EXPECT_TRUE(mcn[8] & 0x80);
  EXPECT_EQ(std::string(mcn.begin() + 9, mcn.begin() + 22), m[1].str());

  std::string shown = Shell("cd '" + FFolder + "' && cdrdao show-toc disc.cue 2>&1");
  ASSERT_TRUE(std::regex_search(shown, m, std::regex("ISRC (\\w\\w) (\\w\\w\\w) (\\d\\d) (\\d+)"))) << shown;
  std::vector<uint8_t> isrc;
  // Format 3 returns the ISRC of the track named in byte 6, here track 2, the only one with a code
  // in the cue.
  ASSERT_EQ(SendTo("Sim", Cmd({0x42, 0, 0x40, 3, 0, 0, 2, 0, 24, 0}), 24, &isrc), SS_COMP);
  EXPECT_TRUE(isrc[8] & 0x80);
  // cdrdao prints the code in four parts of 2, 3, 2 and 5 characters; joined, they are the 12
  // characters of the reply.
  EXPECT_EQ(std::string(isrc.begin() + 9, isrc.begin() + 21), m[1].str() + m[2].str() + m[3].str() + m[4].str());
  // The pregap of track 2 counts down in index 0 of its formatted Q.
  std::vector<uint8_t> block;
  // Ten blocks into the pregap of 40, so 30 are left before index 1.
  int32_t lba = FStarts[1] + 10;
  // The 2 in byte 10 asks for formatted Q, which puts 16 bytes after the 2352 of the block and
  // makes 2368.
  ASSERT_EQ(SendTo("Sim", Cmd({0xBE, 0, 0, 0, (lba >> 8) & 255, lba & 255, 0, 0, 1, 0xF8, 2, 0}), 2368, &block),
            SS_COMP);
  const uint8_t* q = &block[2352];
  EXPECT_EQ(q[0], 0x01);
  EXPECT_EQ(q[1], 0x02);
  EXPECT_EQ(q[2], 0x00);
  EXPECT_EQ(q[5], 0x30);  // 30 frames before index 1, in BCD
}

// Compares the drive's audio with two extractors that end a track at different places, so two
// ranges are read for each track.
TEST_F(SimReaderPeer, AudioEqualsBchunkAndCdParanoia) {
  // Readers of the audio-only part: bchunk and cd-paranoia take audio tracks as the cue
  // gives them.
  std::string audioOnly = FAudio[0] + FAudio[1] + FAudio[2];
  WriteWholeFile(Path("audio.bin"), audioOnly);
  std::string cue = ReadWholeFile(Path("disc.cue"));
  // Cuts the cue before the data track, then points it at a bin that holds only the audio.
  cue = cue.substr(0, cue.find("  TRACK 04"));
  cue.replace(cue.find("disc.bin"), 8, "audio.bin");
  WriteWholeFile(Path("audio.cue"), cue);
  int code = 0;
  std::string out = Shell("cd '" + FFolder + "' && bchunk -w audio.bin audio.cue bc 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  std::vector<uint8_t> toc;
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}), 804, &toc), SS_COMP);
  std::vector<TTocEntry> entries = ParseToc(toc);
  for (int track = 1; track <= 3; ++track) {
    SCOPED_TRACE(track);
    // From this track's start to the next one's in the TOC, so the pregap before the next track is
    // included, as in cd-paranoia's output. For track 1 that is 40 blocks more than the range
    // bchunk writes.
    std::string read = ReadAudio("Sim", entries[track - 1].Lba, entries[track].Lba);
    // bchunk ends a track where the next one's first index is (its pregap goes with it).
    int32_t end = track < 3 ? FStarts[track] : entries[track].Lba;
    std::string cut = ReadAudio("Sim", entries[track - 1].Lba, end);
    char name[32];
    std::snprintf(name, sizeof name, "/bc%02d.wav", track);
    std::string wav = ReadWholeFile(FFolder + name);
    ASSERT_GT(wav.size(), 44u);
    // The 44 bytes skipped are the WAV header.
    EXPECT_TRUE(cut == wav.substr(44)) << "bchunk differs";
    out =
        Shell("cd '" + FFolder + "' && cd-paranoia -q -d audio.cue -r " + std::to_string(track) + " p.raw 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
    // The raw output has no header, so the whole file is compared.
    EXPECT_TRUE(read == ReadWholeFile(Path("p.raw"))) << "cd-paranoia differs";
  }
}

// The packs the drive builds from the cue are decoded by libcdio, looked up in cd-info's output
// and finally checked by the reference script.
TEST_F(SimReaderPeer, CdTextPacksReadByLibcdioWithValidCrcs) {
  std::vector<uint8_t> header;
  // The first request takes only the 4-byte header, to learn the full length; the second fetches
  // all of it. An answer of 4 bytes would mean that there are no packs.
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 0, 5, 0, 0, 0, 0, 0, 4, 0}), 4, &header), SS_COMP);
  size_t length = ((header[0] << 8) | header[1]) + 2;
  ASSERT_GT(length, 4u);
  std::vector<uint8_t> packs;
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 0, 5, 0, 0, 0, 0, int(length >> 8), int(length & 255), 0}), length, &packs),
            SS_COMP);
  cdtext_t* text = cdtext_init();
  // libcdio is given the packs alone, so the 4-byte header is skipped. It returns 0 when it could
  // parse them.
  ASSERT_EQ(cdtext_data_init(text, packs.data() + 4, length - 4), 0);
  std::string info = Shell("cd-info --no-device-info --no-cddb --cue-file " + Path("disc.cue") + " 2>&1");
  // Track 0 stands for the disc itself. The long title has 55 characters and a pack carries 12
  // bytes of text, so it has to be joined from at least five packs.
  struct TRow {
    cdtext_field_t Field;
    track_t Track;
    const char* Expected;
  } rows[] = {{CDTEXT_FIELD_TITLE, 0, "Simulated Disc"},
              {CDTEXT_FIELD_PERFORMER, 0, "The Testers"},
              {CDTEXT_FIELD_TITLE, 1, "First"},
              {CDTEXT_FIELD_TITLE, 2, "Second track with a long title that spans several packs"},
              {CDTEXT_FIELD_PERFORMER, 3, "Cy"}};
  for (const TRow& row : rows) {
    const char* got = cdtext_get_const(text, row.Field, row.Track);
    // A null means the field is missing, and it has to stop the test before the string comparison.
    ASSERT_TRUE(got) << row.Expected;
    EXPECT_STREQ(got, row.Expected);
    EXPECT_NE(info.find(std::string(": ") + row.Expected), std::string::npos) << "cd-info shows " << row.Expected;
  }
  cdtext_destroy(text);
  WriteWholeFile(Path("packs.bin"), std::string(packs.begin() + 4, packs.end()));
  int code = 0;
  // The script reports bad packs through its exit code; its output is shown only on failure.
  std::string out = Shell("/usr/bin/python3 " + Reference + " packs " + Path("packs.bin"), &code);
  EXPECT_EQ(code, 0) << out;
}

// First a cooked image, for which the drive has to build the raw sectors, then a raw image, which
// it has to pass through unchanged.
TEST_F(SimReaderPeer, DataTracksEqualXorrisoIsoAndVcdimagerImage) {
  // A mode 1 track stored cooked: READ (10) gives the ISO, raw READ CD sectors whose EDC
  // and ECC equal the reference.
  std::string audio = FAudio[0];
  int32_t dataStart = int32_t(audio.size() / 2352);
  // The file mixes block sizes: 2352 bytes a block for the audio, then 2048 for the data. The
  // drive has to find the data by byte offset, not by one size for the whole file.
  WriteWholeFile(Path("cooked.bin"), audio + FIso);
  WriteWholeFile(Path("cooked.cue"),
                 "FILE \"cooked.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 MODE1/2048\n    INDEX 01 " +
                     Msf(dataStart) + "\n");
  auto drive = aspi::FindSimDrive("Sim");
  ASSERT_TRUE(drive->InsertDisc(Path("cooked.cue")));
  int32_t blocks = int32_t(FIso.size() / 2048);
  std::string user;
  // Commands of 16 blocks, the last one shorter if the count doesn't divide evenly. Only two
  // address bytes are filled, which is enough for blocks below 65536.
  for (int32_t lba = dataStart; lba < dataStart + blocks; lba += 16) {
    int32_t n = std::min(16, dataStart + blocks - lba);
    std::vector<uint8_t> data;
    ASSERT_EQ(SendTo("Sim", Cmd({0x28, 0, 0, 0, (lba >> 8) & 255, lba & 255, 0, 0, n, 0}), size_t(n) * 2048, &data),
              SS_COMP);
    user.append(data.begin(), data.end());
  }
  EXPECT_TRUE(user == FIso);
  // isoinfo then reads the blocks back as a file system and has to find the volume name given to
  // MakeIso.
  WriteWholeFile(Path("readback.iso"), user);
  std::string label = Shell("isoinfo -d -i " + Path("readback.iso") + " 2>&1");
  EXPECT_NE(label.find("Volume id: SIMDISC"), std::string::npos) << label;
  std::string raw;
  for (int32_t lba = dataStart; lba < dataStart + blocks; lba += 16) {
    int32_t n = std::min(16, dataStart + blocks - lba);
    std::vector<uint8_t> data;
    // 0x08 asks for mode 1 sectors and 0xF8 for the whole sector. The file holds only user data,
    // so sync, header, EDC and ECC have to be made by the drive.
    ASSERT_EQ(SendTo("Sim", Cmd({0xBE, 0x08, 0, 0, (lba >> 8) & 255, lba & 255, 0, 0, n, 0xF8, 0, 0}), size_t(n) * 2352,
                     &data),
              SS_COMP);
    raw.append(data.begin(), data.end());
  }
  int code = 0;
  // The data starts at another block than on the fixture's disc, so the reference is made anew;
  // the addresses in data.raw would not match.
  Shell("/usr/bin/python3 " + Reference + " mode1 " + Path("data.iso") + " " + Path("ref.raw") + " " +
            std::to_string(dataStart),
        &code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(raw == ReadWholeFile(Path("ref.raw")));
  // A READ CD asking for CD-DA on a data block is refused.
  EXPECT_EQ(SendTo("Sim", Cmd({0xBE, 0x04, 0, 0, (dataStart >> 8) & 255, dataStart & 255, 0, 0, 1, 0xF8, 0, 0}), 2352),
            SS_ERR);

  // A video CD made by vcdimager: raw sectors as the image holds them.
  std::string out = Shell(
      "cd '" + FFolder +
          "' && ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x240:rate=29.97 "
          "-f lavfi -i sine=f=440 -t 1 -target ntsc-vcd v.mpg && vcdimager -t vcd2 -c vcd.cue -b vcd.bin v.mpg 2>&1",
      &code);
  ASSERT_EQ(code, 0) << out;
  ASSERT_TRUE(drive->InsertDisc(Path("vcd.cue")));
  std::string image = ReadWholeFile(Path("vcd.bin"));
  int32_t count = int32_t(image.size() / 2352);
  std::string served;
  for (int32_t lba = 0; lba < count; lba += 100) {
    int32_t n = std::min(100, count - lba);
    std::vector<uint8_t> data;
    // The expected sector type is 0, any type, because a video CD mixes sector forms and a fixed
    // type could refuse some of them.
    ASSERT_EQ(
        SendTo("Sim", Cmd({0xBE, 0, 0, 0, (lba >> 8) & 255, lba & 255, 0, 0, n, 0xF8, 0, 0}), size_t(n) * 2352, &data),
        SS_COMP);
    served.append(data.begin(), data.end());
  }
  // These sectors are already complete in the image, so they have to come back byte for byte.
  EXPECT_TRUE(served == image);
}

// Each setting is tried on the same few blocks of track 1 and turned off before the next, since
// the settings stay with the drive.
TEST_F(SimReaderPeer, JitterBigEndian2368AndReadErrorsBehaveAsSet) {
  auto drive = aspi::FindSimDrive("Sim");
  const std::string& image = FAudio[0];
  // Block 20 leaves room on both sides for the jitter: 300 samples are 1200 bytes, less than one
  // block.
  int32_t lba = 20;
  // Reads whole audio blocks from lba and returns the status, so one call serves for success and
  // failure. The address goes into a single byte, which holds blocks up to 255.
  auto read = [&](int Count, std::vector<uint8_t>& Out) {
    return SendTo("Sim", Cmd({0xBE, 0x04, 0, 0, 0, lba, 0, 0, Count, 0xF8, 0, 0}), size_t(Count) * 2352, &Out);
  };
  std::vector<uint8_t> plain;
  ASSERT_EQ(read(4, plain), SS_COMP);
  EXPECT_TRUE(Same(plain, 0, image, size_t(lba) * 2352, plain.size()));

  // Jitter: each command starts a whole number of stereo samples off, within the limit.
  drive->SetJitter(300);
  int moved = 0;
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> shifted;
    ASSERT_EQ(read(4, shifted), SS_COMP);
    bool found = false;
    // Tries each shift in turn; a stereo sample is 4 bytes, so the slice may begin between byte
    // 45840 and byte 48240 around 20 * 2352 = 47040. A shift by part of a sample is never found.
    for (int s = -300; s <= 300 && !found; ++s) {
      size_t at = size_t(lba * 2352 + s * 4);
      if (Same(shifted, 0, image, at, shifted.size())) {
        found = true;
        moved += s != 0;
      }
    }
    EXPECT_TRUE(found) << "read " << i << " is no slice of the image";
  }
  // Without this, a drive that ignored the jitter setting would pass, since a shift of 0 also
  // counts as found.
  EXPECT_GT(moved, 0);
  drive->SetJitter(0);

  drive->SetBigEndian(true);
  std::vector<uint8_t> swapped;
  ASSERT_EQ(read(1, swapped), SS_COMP);
  // Each 16-bit sample has its two bytes exchanged compared with the image.
  for (size_t i = 0; i < 2352; i += 2) {
    ASSERT_EQ(swapped[i], uint8_t(image[lba * 2352 + i + 1]));
    ASSERT_EQ(swapped[i + 1], uint8_t(image[lba * 2352 + i]));
  }
  drive->SetBigEndian(false);

  // MODE SELECT of density 82h with 2368-byte blocks: READ (10) adds formatted Q.
  std::vector<uint8_t> list = {0, 0, 0, 8, 0x82, 0, 0, 0, 0, 0, 0x09, 0x40};
  TCommand select;
  select.Cdb = Cmd({0x15, 0x10, 0, 0, 12, 0});
  select.Data = list;
  select.In = false;
  aspi::TCDDrive d = DriveNamed("Sim");
  ASSERT_EQ(Send(d.Adapter, d.Target, select), SS_COMP);
  std::vector<uint8_t> blocks;
  ASSERT_EQ(SendTo("Sim", Cmd({0x28, 0, 0, 0, 0, lba, 0, 0, 2, 0}), 2 * 2368, &blocks), SS_COMP);
  EXPECT_TRUE(Same(blocks, 0, image, size_t(lba) * 2352, 2352));
  // The second block begins after the first one's 2352 bytes of audio and 16 of Q.
  EXPECT_TRUE(Same(blocks, 2368, image, size_t(lba + 1) * 2352, 2352));
  EXPECT_EQ(blocks[2352 + 1], 0x01);  // track 1
  EXPECT_EQ(blocks[2352 + 9], 0x20);  // absolute frame 20 + 150 = 02:20, frame 20 in BCD

  // Read errors: a block that fails twice.
  drive->SetReadErrors("22:2");
  TCommand failed;
  EXPECT_EQ(SendTo("Sim", Cmd({0xBE, 0x04, 0, 0, 0, 20, 0, 0, 4, 0xF8, 0, 0}), 4 * 2352, nullptr, &failed), SS_ERR);
  // The sense bytes are key, code and qualifier: 3 is a medium error and 11/05 an unrecovered read
  // error.
  EXPECT_EQ(failed.Sense[0], 3);
  EXPECT_EQ(failed.Sense[1], 0x11);
  EXPECT_EQ(failed.Sense[2], 0x05);
  EXPECT_EQ(read(4, plain), SS_ERR);
  EXPECT_EQ(read(4, plain), SS_COMP);
}

// First gaps that exist only in the cue, checked against cdrdao, then a disc of two sessions,
// checked through the different TOC formats.
TEST_F(SimReaderPeer, GeneratedGapsAndSessionsMatchCdrdao) {
  std::string a = FAudio[0], b = FAudio[1];
  WriteWholeFile(Path("gaps.bin"), a + b);
  int32_t bStart = int32_t(a.size() / 2352);
  // Neither gap is in the bin: the postgap is 75 blocks and the pregap 2 * 75 + 10 = 160, so the
  // drive has to insert 235 blocks between the two tracks.
  WriteWholeFile(Path("gaps.cue"),
                 "FILE \"gaps.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    POSTGAP 00:01:00\n"
                 "  TRACK 02 AUDIO\n    PREGAP 00:02:10\n    INDEX 01 " +
                     Msf(bStart) + "\n");
  auto drive = aspi::FindSimDrive("Sim");
  ASSERT_TRUE(drive->InsertDisc(Path("gaps.cue")));
  std::vector<uint8_t> toc;
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}), 804, &toc), SS_COMP);
  std::vector<TTocEntry> e = ParseToc(toc);
  std::string shown = Shell("cd '" + FFolder + "' && cdrdao show-toc gaps.cue 2>&1");
  std::smatch m;
  std::vector<int32_t> starts;
  std::string rest = shown;
  // Collects the block numbers in brackets after each START, searching on in the rest of the text
  // after every match.
  while (std::regex_search(rest, m, std::regex(R"(START\s+\d\d:\d\d:\d\d\(\s*(\d+)\))"))) {
    starts.push_back(std::stoi(m[1]));
    rest = m.suffix();
  }
  ASSERT_EQ(starts.size(), 2u) << shown;
  // cdrdao counts a track's START from the end of its pregap.
  EXPECT_EQ(e[0].Lba, starts[0]);
  EXPECT_EQ(e[1].Lba, starts[1]) << shown;
  // The generated blocks read as silence.
  std::string gap = ReadAudio("Sim", bStart, bStart + 10);
  EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](char c) { return c == 0; }));

  // Two sessions: full TOC with the B0 pointer of the first, and READ TOC format 1.
  std::string second = std::string(size_t(11400) * 2352, '\0') + b;
  WriteWholeFile(Path("multi.bin"), a + second);
  WriteWholeFile(Path("multi.cue"),
                 "FILE \"multi.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "REM SESSION 02\n  TRACK 02 AUDIO\n    INDEX 01 " +
                     Msf(bStart + 11400) + "\nREM APPENDABLE\n");
  ASSERT_TRUE(drive->InsertDisc(Path("multi.cue")));
  std::vector<uint8_t> full;
  // Format 2 is the full TOC, asked for from session 1 on. Its entries are 11 bytes long, unlike
  // the 8 of the plain TOC.
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 2, 2, 0, 0, 0, 1, 0x03, 0x24, 0}), 804, &full), SS_COMP);
  EXPECT_EQ(full[3], 2);  // last session
  std::map<std::pair<int, int>, const uint8_t*> points;
  size_t length = ((full[0] << 8) | full[1]) + 2;
  // Entries are keyed by session (byte 0) and point (byte 3), because points such as A2 and B0
  // occur once in each session.
  for (size_t at = 4; at + 11 <= length; at += 11) points[{full[at], full[at + 3]}] = &full[at];
  ASSERT_TRUE(points.count({1, 0xA2}));
  ASSERT_TRUE(points.count({1, 0xB0}));
  ASSERT_TRUE(points.count({2, 0xB0}));  // appendable: the last session points on too
  // Bytes 8 to 10 of the A2 point hold the lead-out's minute, second and frame; taking off 150
  // turns the time into a block address. The first session ends where the bytes of track 1 do.
  int32_t leadOut1 = (points[{1, 0xA2}][8] * 60 + points[{1, 0xA2}][9]) * 75 + points[{1, 0xA2}][10] - 150;
  EXPECT_EQ(leadOut1, bStart);
  // B0 (binary, as every time of the full TOC): the next program area, which begins with
  // the next session's first pregap.
  const uint8_t* b0 = points[{1, 0xB0}];
  // B0 holds its address in bytes 4 to 6. It lies 150 blocks before the second session's track,
  // the length of that pregap.
  EXPECT_EQ((b0[4] * 60 + b0[5]) * 75 + b0[6] - 150, bStart + 11400 - 150);
  std::vector<uint8_t> sessions;
  // Format 1 names the last session in byte 3 and gives the start of that session's first track at
  // byte 8.
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}), 12, &sessions), SS_COMP);
  EXPECT_EQ(sessions[3], 2);
  EXPECT_EQ(int32_t(Be32(&sessions[8])), bStart + 11400);
  std::vector<uint8_t> disc;
  ASSERT_EQ(SendTo("Sim", Cmd({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}), 34, &disc), SS_COMP);
  EXPECT_EQ(disc[2] & 3, 1);  // appendable
}

// Every row is a description that has to be turned down, leaving an empty drive that still answers
// commands. A bin that is only too short is accepted, and fails later at the blocks it lacks.
TEST_F(SimReaderPeer, BrokenDescriptionsGiveADriveWithoutADisc) {
  struct TRow {
    const char* Name;
    std::string Cue;
  } rows[] = {
      {"unknown command", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFROBNICATE\n"},
      {"missing file", "FILE \"nothere.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      {"descending indexes",
       "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:01:00\n    INDEX 01 00:00:10\n"},
      {"overlapping tracks",
       "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n"},
      {"frame 75", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:75\n"},
      {"no index 1", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"},
      {"odd CD-Text file",
       "CDTEXTFILE \"odd.cdt\"\nFILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      // Hostile descriptions: nothing waits, nothing is read without end, nothing wraps.
      {"FIFO as the image", "FILE \"fifo.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      {"endless CD-Text file",
       "CDTEXTFILE \"/dev/zero\"\nFILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      {"minutes past any disc", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 30000000:00:00\n"},
      {"image longer than a disc", "FILE \"huge.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      {"gaps longer than a disc",
       "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 99:00:00\n    INDEX 01 00:00:00\n"
       "    POSTGAP 99:00:00\n"},
  };
  // A CD-Text pack is 18 bytes, so 19 bytes can't be a whole number of packs.
  WriteWholeFile(Path("odd.cdt"), std::string(19, 'x'));
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(Path("fifo.bin").c_str(), 0600), 0);
  // A sparse image of a terabyte.
  ASSERT_EQ(truncate((WriteWholeFile(Path("huge.bin"), ""), Path("huge.bin")).c_str(), off_t(1) << 40), 0);
  auto drive = aspi::FindSimDrive("Sim");
  for (const TRow& row : rows) {
    // The log is emptied for each row so that the size checked below counts this row's messages
    // alone: one for each refused description.
    FLog.clear();
    WriteWholeFile(Path("bad.cue"), row.Cue);
    // A failed insert also leaves no earlier disc behind; for the first row, that is the fixture's
    // own disc.
    EXPECT_FALSE(drive->InsertDisc(Path("bad.cue"))) << row.Name;
    EXPECT_FALSE(drive->HasDisc()) << row.Name;
    EXPECT_EQ(FLog.size(), 1u) << row.Name;
    TCommand c;
    // TEST UNIT READY has to fail with code 0x3A, medium not present, just as with an empty drive.
    EXPECT_EQ(SendTo("Sim", Cmd({0x00, 0, 0, 0, 0, 0}), 0, nullptr, &c), SS_ERR) << row.Name;
    EXPECT_EQ(c.Sense[1], 0x3A) << row.Name;
  }
  // A FIFO as the description itself.
  EXPECT_FALSE(drive->InsertDisc(Path("fifo.bin")));
  EXPECT_FALSE(drive->HasDisc());
  // A bin shorter than its tracks: the blocks that exist read, the rest is an
  // unrecoverable read error.
  std::string shortBin = FAudio[0].substr(0, 10 * 2352);
  WriteWholeFile(Path("short.bin"), shortBin);
  WriteWholeFile(Path("short.cue"),
                 "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    INDEX 01 00:00:20\n");
  ASSERT_TRUE(drive->InsertDisc(Path("short.cue")));
  std::vector<uint8_t> out;
  EXPECT_EQ(SendTo("Sim", Cmd({0xBE, 0x04, 0, 0, 0, 0, 0, 0, 10, 0xF8, 0, 0}), 10 * 2352, &out), SS_COMP);
  TCommand c;
  EXPECT_EQ(SendTo("Sim", Cmd({0xBE, 0x04, 0, 0, 0, 15, 0, 0, 1, 0xF8, 0, 0}), 2352, nullptr, &c), SS_ERR);
  // 0x11 is the unrecovered read error, which tells a missing block from a missing disc (0x3A
  // above).
  EXPECT_EQ(c.Sense[1], 0x11);
}
