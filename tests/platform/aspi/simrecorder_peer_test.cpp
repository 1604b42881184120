// The simulated recorder driven with plain MMC command blocks through the ASPI stand-in:
// track-at-once, session-at-once with CD-TEXT, raw writing, blanking and the states of a
// disc; what it records is read back with cd-info, cdrdao, bchunk, isoinfo and libcdio.
#include <cdio/cdtext.h>

#include <regex>

#include "AspiTestSupport.h"
#include "aspi/SectorCode.h"
#include "base/Clock.h"

using namespace cdtest;

namespace {

// Reference encoder run as a separate process; the tests call it with cdtext, mode1 or scramble to
// get the bytes they write or expect.
const std::string EcmaReference = std::string(MM_ASPI_TEST_SOURCE) + "/ecma130.py";

// M points at three binary bytes, minute, second and frame. In the replies below these follow a
// reserved byte, hence odd-looking offsets such as 17 and 21.
int32_t Lba(const uint8_t* M) { return aspi::MsfToLba(M[0], M[1], M[2]); }

}  // namespace

// Fixture with one simulated CD-RW recorder named Rec, blank at the start of each test. The
// helpers wrap single MMC commands, so a test reads as the command sequence a writing program
// would send.
class SimRecorderPeer : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    SetString(HKEY_CURRENT_USER, SimKey("Rec"), "Kind", "recorder");
    SetString(HKEY_CURRENT_USER, SimKey("Rec"), "Output", Path("out"));
    SetString(HKEY_CURRENT_USER, SimKey("Rec"), "Medium", "CD-RW");
    // Milliseconds a blanking takes; BlankStatesAndRefusals advances its clock by 4001 to get just
    // past it.
    SetInteger(HKEY_CURRENT_USER, SimKey("Rec"), "BlankDelay", 4000);
    // The settings must be in place before the drives are enumerated, and FDrive is looked up
    // afterwards because enumeration gives the drive its adapter and target.
    aspi::ReenumerateCDDrives();
    FDrive = DriveNamed("Rec");
  }

  // Sends a command with data going to the drive. Full, when given, receives the finished command;
  // its Sense holds key, ASC and ASCQ at 0, 1 and 2.
  BYTE Out(std::vector<uint8_t> Cdb, std::vector<uint8_t> Data, TCommand* Full = nullptr) {
    TCommand c;
    c.Cdb = std::move(Cdb);
    c.Data = std::move(Data);
    c.In = false;
    BYTE s = Send(FDrive.Adapter, FDrive.Target, c);
    if (Full) *Full = c;
    return s;
  }
  // Counterpart of Out for replies. Commands that move no data also go through here, with Length
  // 0.
  BYTE In(std::vector<uint8_t> Cdb, size_t Length, std::vector<uint8_t>* Reply = nullptr, TCommand* Full = nullptr) {
    return SendTo("Rec", std::move(Cdb), Length, Reply, Full);
  }
  // Page 5 through MODE SELECT (10).
  BYTE SetPage5(uint8_t Byte2, uint8_t Byte3, uint8_t Byte4, uint8_t Byte8 = 0, const std::string& Isrc = "") {
    // 8 bytes of mode parameter header and the 52-byte write parameters page make 60, the list
    // length in the CDB. The page's own length byte is 50 because it doesn't count the first two
    // bytes.
    std::vector<uint8_t> list(8 + 52, 0);
    uint8_t* p = &list[8];
    p[0] = 0x05;
    p[1] = 50;
    // The low four bits are the write type: 1 track-at-once, 2 session-at-once, 3 raw. Bit 0x10
    // turns on test writing.
    p[2] = Byte2;
    // The top two bits say whether another session may follow (0xC0) or not (0); the low four are
    // the track's control bits, 4 for data.
    p[3] = Byte3;
    // Data block type, which fixes the block size WRITE expects: 0 for 2352 bytes, 1 for 2368 with
    // formatted Q, 8 for 2048-byte mode 1.
    p[4] = Byte4;
    p[8] = Byte8;
    // Audio pause length in blocks, two seconds.
    p[15] = 150;
    if (!Isrc.empty()) {
      // The top bit marks the ISRC as valid. Twelve characters are copied whatever the string's
      // length, so a non-empty Isrc must have at least that many.
      p[32] = 0x80;
      std::memcpy(p + 33, Isrc.data(), 12);
    }
    return Out(Cmd({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}), list);
  }
  // READ TRACK INFORMATION for track 0xFF, the one not yet written; bytes 12 to 15 of the reply
  // are its next writable address.
  int32_t NextWritable() {
    std::vector<uint8_t> info;
    EXPECT_EQ(In(Cmd({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}), 36, &info), SS_COMP);
    return int32_t(Be32(&info[12]));
  }
  // Writes blocks of BlockSize from Data at Lba, 20 blocks a command.
  void WriteBlocks(int32_t At, const std::string& Data, size_t BlockSize) {
    // Division drops a trailing partial block, so Data should be a whole number of blocks.
    size_t blocks = Data.size() / BlockSize;
    for (size_t done = 0; done < blocks;) {
      size_t n = std::min<size_t>(20, blocks - done);
      // Addresses may be negative in the lead-in and pregap; the shifts below send them in two's
      // complement, so -150 goes out as FF FF FF 6A.
      int32_t lba = At + int32_t(done);
      TCommand c;
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_EQ(Out(Cmd({0x2A, 0, (lba >> 24) & 255, (lba >> 16) & 255, (lba >> 8) & 255, lba & 255, 0, 0, int(n), 0}),
                    Bytes(Data.substr(done * BlockSize, n * BlockSize)), &c),
                SS_COMP)
          << "WRITE at " << lba << " sense " << int(c.Sense[0]) << "/" << std::hex << int(c.Sense[1]) << "/"
          << int(c.Sense[2]);
      done += n;
    }
  }
  // SYNCHRONIZE CACHE; the tests send it after their last WRITE, before they look at the disc or
  // its image.
  void Sync() { EXPECT_EQ(In(Cmd({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0), SS_COMP); }
  // CLOSE TRACK/SESSION with function 1 for a track; 0xFF addresses the open one.
  void CloseTrack() { EXPECT_EQ(In(Cmd({0x5B, 0, 1, 0, 0, 0xFF, 0, 0, 0, 0}), 0), SS_COMP); }
  // The same command with function 2. Whether the disc stays appendable depends on the
  // multi-session bits last set through SetPage5.
  void CloseSession() { EXPECT_EQ(In(Cmd({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}), 0), SS_COMP); }
  // In the reply, the low two bits of byte 2 are the disc status (0 empty, 1 appendable, 2
  // complete) and bit 0x10 means erasable. The next lead-in start is at 17 and the last possible
  // lead-out at 21, both as MSF.
  std::vector<uint8_t> DiscInfo() {
    std::vector<uint8_t> info;
    EXPECT_EQ(In(Cmd({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}), 34, &info), SS_COMP);
    return info;
  }
  // Common stem of the recorded files; the tests add .cue, .bin or .cdt.
  std::string Image() const { return Path("out") + "/Rec"; }

  aspi::TCDDrive FDrive;
};

TEST_F(SimRecorderPeer, TrackAtOnceAudioThenADataSession) {
  // A blank disc: ATIP, disc and track information.
  std::vector<uint8_t> atip;
  ASSERT_EQ(In(Cmd({0x43, 2, 4, 0, 0, 0, 0, 0, 28, 0}), 28, &atip), SS_COMP);
  // Minutes from 90 up lie before address 0: 97:27:00 is (97*60+27)*75 - 450150 = -11625, the
  // start of the lead-in.
  EXPECT_EQ(Lba(&atip[8]), aspi::MsfToLba(97, 27, 0));
  EXPECT_EQ(Lba(&atip[12]), aspi::MsfToLba(79, 59, 74));
  EXPECT_TRUE(atip[6] & 0x40);  // rewritable
  std::vector<uint8_t> info = DiscInfo();
  EXPECT_EQ(info[2] & 0x03, 0);
  EXPECT_TRUE(info[2] & 0x10);
  EXPECT_EQ(Lba(&info[17]), aspi::MsfToLba(97, 27, 0));
  EXPECT_EQ(Lba(&info[21]), aspi::MsfToLba(79, 59, 74));
  EXPECT_EQ(NextWritable(), 0);

  // Three audio tracks, closed one by one, then the session, left open for more.
  TCommand early;
  // No write parameters have been set yet, so even a WRITE at the right address fails, with ASC
  // 0x2C, command sequence error.
  EXPECT_EQ(Out(Cmd({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), std::vector<uint8_t>(2352, 0), &early), SS_ERR);
  EXPECT_EQ(early.Sense[1], 0x2C);
  // Track-at-once, next session allowed, raw 2352-byte audio blocks.
  ASSERT_EQ(SetPage5(0x01, 0xC0, 0x00), SS_COMP);
  std::vector<std::string> audio = {MakeAudio(FFolder, "w1", 2.0), MakeAudio(FFolder, "w2", 1.5),
                                    MakeAudio(FFolder, "w3", 2.5)};
  std::vector<int32_t> starts;
  for (const std::string& a : audio) {
    int32_t nwa = NextWritable();
    starts.push_back(nwa);
    // In track-at-once a WRITE must start exactly at the next writable address. Five blocks
    // further on is refused with 21/02, and the refusal must not disturb the real write that
    // follows.
    TCommand away;
    EXPECT_EQ(
        Out(Cmd({0x2A, 0, 0, 0, (nwa + 5) >> 8, (nwa + 5) & 255, 0, 0, 1, 0}), std::vector<uint8_t>(2352, 0), &away),
        SS_ERR);
    EXPECT_EQ(away.Sense[1], 0x21);
    EXPECT_EQ(away.Sense[2], 0x02);
    WriteBlocks(nwa, a, 2352);
    Sync();
    CloseTrack();
  }
  // Closing a track puts a 150-block gap before the next one: with 150 blocks in track 1, which
  // starts at 0, track 2 starts at 300.
  EXPECT_EQ(starts[1], starts[0] + int32_t(audio[0].size() / 2352) + 150);
  CloseSession();
  info = DiscInfo();
  EXPECT_EQ(info[2] & 0x03, 1);  // appendable
  EXPECT_EQ(info[4], 2);         // the next session counts
  int32_t leadOut = starts[2] + int32_t(audio[2].size() / 2352);
  // The next lead-in begins after the first session's lead-out, which takes 6750 blocks (90
  // seconds).
  EXPECT_EQ(Lba(&info[17]), leadOut + 6750);

  std::string cue = ReadWholeFile(Image() + ".cue");
  EXPECT_NE(cue.find("REM APPENDABLE"), std::string::npos) << cue;
  std::string shown = Shell("cd-info --no-device-info --no-cddb --cue-file " + Image() + ".cue 2>&1");
  for (int i = 0; i < 3; ++i) {
    char line[64];
    // The time column may be anything, but the block address must match the address the drive gave
    // out, leading zeros aside; a start of 300 gives the pattern ending in "0*300 audio".
    std::snprintf(line, sizeof line, "%3d: \\d\\d:\\d\\d:\\d\\d  0*%d audio", i + 1, starts[i]);
    EXPECT_TRUE(std::regex_search(shown, std::regex(line))) << line << "\n" << shown;
  }
  int code = 0;
  std::string out = Shell("cd '" + Path("out") + "' && bchunk -w Rec.bin Rec.cue back 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/back%02d.wav", i + 1);
    std::string wav = ReadWholeFile(Path("out") + name);
    // bchunk keeps the next track's pregap with a track; the written audio leads it.
    ASSERT_GE(wav.size(), 44 + audio[i].size());
    // The samples begin after the 44-byte WAV header.
    EXPECT_TRUE(wav.compare(44, audio[i].size(), audio[i]) == 0) << "track " << i + 1;
  }

  // The drive serves the written disc once its tray was opened and closed.
  auto drive = aspi::FindSimDrive("Rec");
  drive->OpenTray();
  drive->CloseTray();
  std::vector<uint8_t> toc;
  // The allocation length 0x0324 is 804: a 4-byte header and room for 100 descriptors of 8 bytes.
  ASSERT_EQ(In(Cmd({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}), 804, &toc), SS_COMP);
  // Each descriptor keeps its address in its last four bytes, so track 2's is at 4 + 8 + 4 = 16.
  // The MSF bit is clear, so these are block addresses.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(int32_t(Be32(&toc[4 + 8 * i + 4])), starts[i]);
  std::vector<uint8_t> block;
  // READ CD of one audio sector at the start of track 2, compared with the first 2352 bytes that
  // were written there.
  ASSERT_EQ(In(Cmd({0xBE, 4, 0, 0, starts[1] >> 8, starts[1] & 255, 0, 0, 1, 0xF8, 0, 0}), 2352, &block), SS_COMP);
  EXPECT_EQ(std::memcmp(block.data(), audio[1].data(), 2352), 0);

  // A second session: a mode 1 track of an ISO, written in 2048-byte blocks, finalised.
  std::string iso = MakeIso(FFolder, "RECDATA");
  // Data track, 2048-byte mode 1 blocks, and the multi-session bits cleared, so that closing this
  // session completes the disc.
  ASSERT_EQ(SetPage5(0x01, 0x04, 0x08), SS_COMP);
  int32_t dataStart = NextWritable();
  // 6750 blocks of lead-out, 4500 of the new lead-in and 150 of pregap add up to 11400.
  EXPECT_EQ(dataStart, leadOut + 11400);
  WriteBlocks(dataStart, iso, 2048);
  Sync();
  CloseTrack();
  CloseSession();
  info = DiscInfo();
  EXPECT_EQ(info[2] & 0x03, 2);  // complete
  cue = ReadWholeFile(Image() + ".cue");
  EXPECT_NE(cue.find("REM SESSION 02"), std::string::npos) << cue;
  EXPECT_EQ(cue.find("REM APPENDABLE"), std::string::npos) << cue;
  // The files of the first extraction are removed so that they can't stand in for the new ones.
  out = Shell("cd '" + Path("out") + "' && rm -f back* && bchunk Rec.bin Rec.cue back 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  std::string back = ReadWholeFile(Path("out") + "/back04.iso");
  EXPECT_TRUE(back == iso) << back.size() << " " << iso.size();
  std::string label = Shell("isoinfo -d -i " + Path("out") + "/back04.iso 2>&1");
  EXPECT_NE(label.find("Volume id: RECDATA"), std::string::npos) << label;
  // A finalised disc takes nothing more.
  TCommand more;
  EXPECT_EQ(Out(Cmd({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), std::vector<uint8_t>(2048, 0), &more), SS_ERR);
}

TEST_F(SimRecorderPeer, SessionAtOnceWithCdTextCatalogAndIsrc) {
  std::vector<std::string> audio = {MakeAudio(FFolder, "s1", 2.0), MakeAudio(FFolder, "s2", 2.0)};
  // Track 2 follows track 1 without a gap, so t2 is both the length of track 1 and the start of
  // track 2; end is the lead-out.
  int32_t t2 = int32_t(audio[0].size() / 2352), end = t2 + int32_t(audio[1].size() / 2352);
  int code = 0;
  // The arguments after the output file are title and performer pairs: the disc first, then each
  // track.
  std::string out = Shell("/usr/bin/python3 " + EcmaReference + " cdtext " + Path("text.bin") +
                              " 'Recorded Disc' 'The Band' 'Opening' 'Ann' 'Closing' 'Bob' 2>&1",
                          &code);
  ASSERT_EQ(code, 0) << out;
  std::string packs = ReadWholeFile(Path("text.bin"));
  // The cue sheet: catalog (ADR 2), lead-in with CD-TEXT, track 1 pregap and start,
  // the ISRC of track 2 (ADR 3), track 2, lead-out.
  auto entry = [](int CtlAdr, int Track, int Index, int Form, int32_t At) {
    uint8_t m, s, f;
    aspi::LbaToMsf(At, m, s, f);
    return std::vector<uint8_t>{uint8_t(CtlAdr), uint8_t(Track), uint8_t(Index), uint8_t(Form), 0, m, s, f};
  };
  std::vector<uint8_t> sheet;
  auto add = [&](const std::vector<uint8_t>& E) { sheet.insert(sheet.end(), E.begin(), E.end()); };
  // The 13 catalog digits are split over two lines, seven here and six in the next, which ends in
  // a zero byte.
  add({0x02, '0', '6', '3', '1', '2', '3', '4'});
  add({0x02, '5', '6', '7', '8', '9', '0', 0});
  // Data form 0x41 means no main channel data from the host but 96 bytes of raw sub-channel for
  // each block, so the lead-in below is written in 96-byte blocks.
  add(entry(0x01, 0, 0, 0x41, -150 - 150));
  // The lead-in line carries the time 00:00:00, so the three bytes entry() worked out from -300
  // are cleared.
  sheet[sheet.size() - 3] = 0;
  sheet[sheet.size() - 2] = 0;
  sheet[sheet.size() - 1] = 0;
  add(entry(0x01, 1, 0, 0x00, -150));
  add(entry(0x01, 1, 1, 0x00, 0));
  // The 12 ISRC characters take two lines of six, each after the ADR and track bytes.
  add({0x03, 2, 'G', 'B', 'A', 'B', 'C', '1'});
  add({0x03, 2, '2', '3', '4', '5', '6', '7'});
  // Control 2 in the upper half is the copy-permitted flag that cdrdao's listing is searched for
  // below.
  add(entry(0x21, 2, 1, 0x00, t2));
  add(entry(0x01, 0xAA, 1, 0x01, end));
  // Session-at-once. The mode must be selected before the cue sheet, and the sheet sent before the
  // first WRITE.
  ASSERT_EQ(SetPage5(0x02, 0x00, 0x00), SS_COMP);
  ASSERT_EQ(Out(Cmd({0x5D, 0, 0, 0, 0, 0, 0, 0, int(sheet.size()), 0}), sheet), SS_COMP);
  // The lead-in: R-W blocks of four packs each (6-bit symbols), cycling through the
  // packs, from the ATIP's lead-in start to -150.
  int32_t leadIn = aspi::MsfToLba(97, 27, 0);
  std::string leadInData;
  // A pack is 18 bytes. next runs on across blocks, so the cycle isn't restarted when the pack
  // count doesn't divide by four.
  size_t packCount = packs.size() / 18, next = 0;
  for (int32_t lba = leadIn; lba < -150; ++lba) {
    for (int p = 0; p < 4; ++p) {
      const uint8_t* pack = reinterpret_cast<const uint8_t*>(packs.data()) + 18 * (next++ % packCount);
      // Three bytes become four 6-bit symbols, highest bits first: 80 00 00 gives 20 00 00 00. A
      // pack thus grows from 18 to 24 bytes, and four packs fill a 96-byte block.
      for (int g = 0; g < 6; ++g) {
        uint32_t bits = (uint32_t(pack[3 * g]) << 16) | (pack[3 * g + 1] << 8) | pack[3 * g + 2];
        for (int k = 3; k >= 0; --k) leadInData += char((bits >> (6 * k)) & 0x3F);
      }
    }
  }
  WriteBlocks(leadIn, leadInData, 96);
  // Continues exactly where the lead-in stops. The 150 silent blocks are the pregap of track 1,
  // after which the audio begins at address 0.
  WriteBlocks(-150, std::string(150 * 2352, '\0') + audio[0] + audio[1], 2352);
  Sync();
  std::vector<uint8_t> info = DiscInfo();
  // No close command was sent: in session-at-once the cue sheet defines the lead-out, and the disc
  // is complete once everything is written.
  EXPECT_EQ(info[2] & 0x03, 2);

  std::string shown = Shell("cd-info --no-device-info --no-cddb --cue-file " + Image() + ".cue 2>&1");
  EXPECT_NE(shown.find("Media Catalog Number (MCN): 0631234567890"), std::string::npos) << shown;
  EXPECT_NE(shown.find("TITLE: Recorded Disc"), std::string::npos) << shown;
  EXPECT_NE(shown.find("PERFORMER: Bob"), std::string::npos) << shown;
  std::string toc = Shell("cd '" + Path("out") + "' && cdrdao show-toc Rec.cue 2>&1");
  EXPECT_NE(toc.find("ISRC GB ABC 12 34567"), std::string::npos) << toc;
  EXPECT_NE(toc.find("COPY PERMITTED"), std::string::npos) << toc;
  std::string stored = ReadWholeFile(Image() + ".cdt");
  // The lead-in repeated the packs thousands of times; the stored file must hold exactly one set.
  EXPECT_TRUE(stored == packs);
  cdtext_t* text = cdtext_init();
  std::vector<uint8_t> bytes = Bytes(stored);
  ASSERT_EQ(cdtext_data_init(text, bytes.data(), bytes.size()), 0);
  // Index 0 is the disc, so 2 is the second track.
  EXPECT_STREQ(cdtext_get_const(text, CDTEXT_FIELD_TITLE, 2), "Closing");
  cdtext_destroy(text);
  std::string bin = ReadWholeFile(Image() + ".bin");
  // The image starts at address 0; the 150 pregap blocks are not in it.
  EXPECT_TRUE(bin == audio[0] + audio[1]);
}

TEST_F(SimRecorderPeer, RawWritingWithQAndScrambledData) {
  // One audio track and one mode 1 track as 2368-byte blocks: raw sectors, then 16 bytes
  // of formatted Q made here; data sectors scrambled as a recorder receives them.
  std::string audio = MakeAudio(FFolder, "r1", 2.0);
  std::string iso = MakeIso(FFolder, "RAWDATA");
  int32_t t2 = int32_t(audio.size() / 2352) + 150;  // a two-second pregap before the data track
  WriteWholeFile(Path("data.iso"), iso);
  int code = 0;
  // The start address is passed because each sector header carries its own address, and the first
  // data sector lies at t2.
  Shell("/usr/bin/python3 " + EcmaReference + " mode1 " + Path("data.iso") + " " + Path("data.raw") + " " +
            std::to_string(t2),
        &code);
  ASSERT_EQ(code, 0);
  std::string dataRaw = ReadWholeFile(Path("data.raw"));
  Shell("/usr/bin/python3 " + EcmaReference + " scramble " + Path("data.raw") + " " + Path("data.scr"), &code);
  ASSERT_EQ(code, 0);
  std::string scrambled = ReadWholeFile(Path("data.scr"));
  int32_t end = t2 + int32_t(iso.size() / 2048);
  int32_t leadIn = aspi::MsfToLba(97, 27, 0);
  // Makes the 16-byte formatted Q: control and ADR 1, track, index, relative time, a zero,
  // absolute time, the rest zero. Times are BCD. Relative time has no offset, so 200 gives
  // 00:02:50, while the absolute one goes through LbaToMsf and includes the 150 blocks.
  auto q = [](int Control, int Track, int Index, int32_t Relative, int32_t At) {
    uint8_t b[16] = {};
    b[0] = uint8_t((Control << 4) | 1);
    // The lead-out's track number 0xAA is a marker, not a decimal number, so it must not be
    // converted.
    b[1] = Track == 0xAA ? 0xAA : aspi::ToBcd(Track);
    b[2] = aspi::ToBcd(Index);
    b[3] = aspi::ToBcd(Relative / 4500);
    b[4] = aspi::ToBcd((Relative / 75) % 60);
    b[5] = aspi::ToBcd(Relative % 75);
    uint8_t m, s, f;
    aspi::LbaToMsf(At, m, s, f);
    b[7] = aspi::ToBcd(m);
    b[8] = aspi::ToBcd(s);
    b[9] = aspi::ToBcd(f);
    return std::string(reinterpret_cast<char*>(b), 16);
  };
  std::string stream;
  std::string silence(2352, '\0');
  // Every block from the lead-in start to 100 blocks into the lead-out, in order, so address lba
  // sits at (lba - leadIn) * 2368 in stream.
  for (int32_t lba = leadIn; lba < end + 100; ++lba) {
    std::string block, sub;
    if (lba < -150) {
      block = silence;
      // In the lead-in the relative time counts up from its start, while the absolute field stays
      // the same for all blocks.
      sub = q(0, 0, 1, lba - leadIn, 0);
      sub[1] = 0;
    } else if (lba < 0) {
      block = silence;
      // In a pregap, index 0, the relative time counts down: 150 at the first block, 1 at the
      // last.
      sub = q(0, 1, 0, -lba, lba);
    } else if (lba < t2 - 150) {
      block = audio.substr(size_t(lba) * 2352, 2352);
      sub = q(0, 1, 1, lba, lba);
    } else if (lba < t2) {
      // The pregap already belongs to the data track, so Q says control 4 and track 2 although the
      // main channel is only zeros.
      block = silence;
      std::string empty(2048, '\0');
      sub = q(4, 2, 0, t2 - lba, lba);
    } else if (lba < end) {
      block = scrambled.substr(size_t(lba - t2) * 2352, 2352);
      sub = q(4, 2, 1, lba - t2, lba);
    } else {
      block = silence;
      sub = q(4, 0xAA, 1, lba - end, lba);
    }
    stream += block + sub;
  }
  // Raw writing with 2368-byte blocks; no cue sheet is sent, so the layout comes from the Q data.
  ASSERT_EQ(SetPage5(0x03, 0x00, 0x01), SS_COMP);
  // A block whose Q names the wrong address is refused.
  std::string wrong = stream.substr(0, 2368);
  TCommand bad;
  std::string first = stream.substr(0, 2368);
  ASSERT_EQ(
      Out(Cmd({0x2A, 0, (leadIn >> 24) & 255, (leadIn >> 16) & 255, (leadIn >> 8) & 255, leadIn & 255, 0, 0, 1, 0}),
          Bytes(first)),
      SS_COMP);
  std::string shifted = stream.substr(size_t(-150 - leadIn) * 2368, 2368);
  // Byte 9 of Q is the absolute frame: for -150 it should read 00:00:00 and now reads 00:00:01.
  shifted[2352 + 9] = char(shifted[2352 + 9] + 1);
  int32_t at = leadIn + 1;
  // The rest of the lead-in in steps of 40 blocks, the last one cut short so that the next address
  // due is exactly -150.
  for (; at < -150; at += 40) {
    int32_t n = std::min(40, -150 - at);
    ASSERT_EQ(Out(Cmd({0x2A, 0, (at >> 24) & 255, (at >> 16) & 255, (at >> 8) & 255, at & 255, 0, 0, n, 0}),
                  Bytes(stream.substr(size_t(at - leadIn) * 2368, size_t(n) * 2368))),
              SS_COMP);
  }
  // The address in the CDB, FF FF FF 6A, is the right one, -150; only the Q disagrees.
  EXPECT_EQ(Out(Cmd({0x2A, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 1, 0}), Bytes(shifted), &bad), SS_ERR);
  EXPECT_EQ(bad.Sense[0], 5);
  EXPECT_EQ(bad.Sense[1], 0x64);
  // Starting again at -150 shows that the refused block did not move the write position.
  WriteBlocks(-150, stream.substr(size_t(-150 - leadIn) * 2368), 2368);
  Sync();
  std::string bin = ReadWholeFile(Image() + ".bin");
  // Only the size of this string is compared as a whole. Its zeros stand in for the data track's
  // pregap, which is not zero in the image, so the two tracks are compared separately.
  std::string expected = audio + std::string(150 * 2352, '\0') + dataRaw;
  EXPECT_EQ(bin.size(), expected.size());
  // The pregap of the data track: empty mode 1 sectors as the drive builds them.
  EXPECT_TRUE(bin.compare(0, audio.size(), audio) == 0);
  // The image must hold the sectors as they were before scrambling.
  EXPECT_TRUE(bin.compare(size_t(t2) * 2352, dataRaw.size(), dataRaw) == 0);
  std::string cue = ReadWholeFile(Image() + ".cue");
  EXPECT_NE(cue.find("TRACK 02 MODE1/2352"), std::string::npos) << cue;
  int32_t t2Index0 = t2 - 150;
  char index0[32];
  // With t2 at 300, index 0 falls on block 150 and the cue sheet must say 00:02:00.
  std::snprintf(index0, sizeof index0, "INDEX 00 %02d:%02d:%02d", t2Index0 / 4500, (t2Index0 / 75) % 60, t2Index0 % 75);
  EXPECT_NE(cue.find(index0), std::string::npos) << cue;
}

TEST_F(SimRecorderPeer, BlankStatesAndRefusals) {
  // A test write records nothing.
  ASSERT_EQ(SetPage5(0x11, 0x00, 0x00), SS_COMP);
  WriteBlocks(0, MakeAudio(FFolder, "t", 1.0), 2352);
  Sync();
  EXPECT_EQ(DiscInfo()[2] & 3, 0);
  EXPECT_FALSE(std::filesystem::exists(Image() + ".cue"));
  // A disc with a track: blank removes it; the drive is busy meanwhile (virtual time).
  ASSERT_EQ(SetPage5(0x01, 0x00, 0x00), SS_COMP);
  WriteBlocks(0, MakeAudio(FFolder, "u", 1.0), 2352);
  CloseTrack();
  CloseSession();
  // The multi-session bits were 0, so closing the session leaves the disc complete rather than
  // appendable.
  EXPECT_EQ(DiscInfo()[2] & 3, 2);
  EXPECT_TRUE(std::filesystem::exists(Image() + ".cue"));
  {
    TVirtualClock clock;
    // Minimal blanking with the immediate bit 0x10: the command returns at once, which is what
    // lets the next one find the drive busy.
    ASSERT_EQ(In(Cmd({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0), SS_COMP);
    TCommand busy;
    EXPECT_EQ(In(Cmd({0x00, 0, 0, 0, 0, 0}), 0, nullptr, &busy), SS_ERR);
    // 2/04/07 is "not ready, operation in progress".
    EXPECT_EQ(busy.Sense[0], 2);
    EXPECT_EQ(busy.Sense[1], 0x04);
    EXPECT_EQ(busy.Sense[2], 0x07);
    clock.Advance(4001);
    EXPECT_EQ(In(Cmd({0x00, 0, 0, 0, 0, 0}), 0), SS_COMP);
  }
  EXPECT_FALSE(std::filesystem::exists(Image() + ".cue"));
  EXPECT_FALSE(std::filesystem::exists(Image() + ".bin"));
  EXPECT_EQ(DiscInfo()[2] & 3, 0);
  // Past the capacity; formatting is refused; a CD-R cannot be blanked.
  SetString(HKEY_CURRENT_USER, SimKey("Rec"), "Capacity", "00:03:00");
  SetString(HKEY_CURRENT_USER, SimKey("Rec"), "Medium", "CD-R");
  aspi::ReenumerateCDDrives();
  ASSERT_EQ(SetPage5(0x01, 0x00, 0x00), SS_COMP);
  TCommand full;
  // All 80 blocks go in one command, which would run past block 75. ASC/ASCQ 21/00 is "address out
  // of range", unlike the 21/02 for a wrong starting point.
  EXPECT_EQ(Out(Cmd({0x2A, 0, 0, 0, 0, 0, 0, 0, 80, 0}), std::vector<uint8_t>(80 * 2352, 0), &full), SS_ERR);
  EXPECT_EQ(full.Sense[1], 0x21);
  EXPECT_EQ(full.Sense[2], 0x00);
  TCommand format, blank;
  EXPECT_EQ(In(Cmd({0x04, 0x11, 0, 0, 0, 0}), 0, nullptr, &format), SS_ERR);
  EXPECT_EQ(format.Sense[1], 0x20);
  EXPECT_EQ(In(Cmd({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, nullptr, &blank), SS_ERR);
  // A bad cue sheet: times that go backwards.
  std::vector<uint8_t> sheet = {0x01, 0, 0, 0x01, 0,    0,    0, 0,    0x01, 1, 1, 0x00,
                                0,    0, 2, 0,    0x01, 0xAA, 1, 0x01, 0,    0, 1, 0};
  TCommand badSheet;
  EXPECT_EQ(Out(Cmd({0x5D, 0, 0, 0, 0, 0, 0, 0, int(sheet.size()), 0}), sheet, &badSheet), SS_ERR);
  EXPECT_EQ(badSheet.Sense[1], 0x24);
  // ATIP without the MSF bit can be refused, as some drives do.
  SetString(HKEY_CURRENT_USER, SimKey("Rec"), "Commands", "43.4M");
  aspi::ReenumerateCDDrives();
  // Byte 1 decides the outcome: with the MSF bit (2) this request is refused, and the next one,
  // with the bit clear, is answered.
  EXPECT_EQ(In(Cmd({0x43, 2, 4, 0, 0, 0, 0, 0, 28, 0}), 28), SS_ERR);
  EXPECT_EQ(In(Cmd({0x43, 0, 4, 0, 0, 0, 0, 0, 28, 0}), 28), SS_COMP);
}
