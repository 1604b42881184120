// The ripper window's database lookup against the fake server on loopback: a queued disc
// that is answered gets its records and leaves the queue, one whose lookup times out stays
// queued, and the disc in the drive is looked up and re-titled; an address without "@"
// stops at text 32.
#include <csignal>
#include <thread>

#include "RipperTestSupport.h"
#include "base/Clock.h"
#include "cd/MMCDDB.h"
#include "titles/MMBigIni.h"

using namespace rippertest;

namespace {

std::string CDDBJson(const std::string& S) {
  std::string out = "\"";
  for (char c : S) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

const std::string CDDBEntry =
    "210 rock 0a0b0c0d CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\n#\r\n# Revision: 7\r\n"
    "DISCID=0a0b0c0d\r\nDTITLE=The Band/Great Disc\r\nDYEAR=1999\r\n"
    "TTITLE0=First\r\nTTITLE1=Guest - "
    "Second\r\nTTITLE2=Third\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nEXTT2=\r\nPLAYORDER=\r\n.\r\n";

}  // namespace

class RipperCDDB : public TRipperTest {
 protected:
  void TearDown() override {
    if (FServer > 0) kill(FServer, SIGTERM);
    TRipperTest::TearDown();
  }
  // The fake server answering the discs of Replies (disc id -> query reply); its port.
  int Serve(const std::vector<std::pair<std::string, std::string>>& Replies) {
    std::string query;
    for (const auto& [id, reply] : Replies)
      query += (query.empty() ? "" : ", ") + CDDBJson(id) + ": " + CDDBJson(reply);
    WriteWholeFile(Path("table.json"), "{\"mode\": \"normal\", \"query\": {" + query +
                                           "}, \"read\": {\"rock 0a0b0c0d\": " + CDDBJson(CDDBEntry) +
                                           "}, \"sites\": \"\"}");
    const std::string portFile = Path("port"), script = std::string(MM_CD_TEST_SOURCE) + "/cddb_server.py";
    FServer = fork();
    if (FServer == 0) {
      execl("/usr/bin/python3", "python3", script.c_str(), portFile.c_str(), Path("table.json").c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::atoi(ReadWholeFile(portFile).c_str());
  }
  pid_t FServer = -1;
};

TEST_F(RipperCDDB, QueuedDiscsAndTheDiscInTheDrive) {
  MakeDisc(FFolder, "disc", {300, 225, 260});
  Drive(Path("disc.cue"));
  AppSettings.CDAUseCDText = false;
  AppSettings.CDDBServer = "127.0.0.1";
  AppSettings.CDDBEmail = "tester@example.invalid";
  // The disc in the drive, one queued disc the server answers and one it never answers.
  TMMCDReader probe(nullptr);
  probe.SetDeviceID(0);
  TMMCDDB db(nullptr);
  db.SetCDReader(&probe);
  std::string current;
  db.CalcDiscID(current);
  const std::string answer = "200 rock 0a0b0c0d The Band / Great Disc\r\n";
  AppSettings.CDDBPort = std::to_string(Serve({{current, answer}, {"0A0B0C0D", answer}}));
  {
    TBigIniFile ini(Path("data/cdda.cdb"));
    ini.WriteString("TODO", "0A0B0C0D", "G|OLD DISC|not a number|cddb query 0A0B0C0D 3 150 3150 5650 130|");
    ini.WriteString("TODO", "11111111", "H|LOST|1234|cddb query 11111111 1 150 60|");
  }
  MakeRipper();
  ReadFirstDrive();
  ASSERT_EQ(List->Items()->Count(), 3);
  Answering();
  {
    TVirtualClock clock;
    Ripper->QueryCDDB();
  }
  auto queued = [&] {
    TBigIniFile ini(Path("data/cdda.cdb"));
    TStringList keys;
    ini.ReadSection("TODO", &keys);
    std::string text;
    for (int32_t i = 0; i < keys.Count(); ++i) text += keys.Strings(i) + " ";
    return text;
  };
  // The time-out ends the run with text 33: the disc that timed out and the one not
  // reached stay queued; the answered one left the queue.
  EXPECT_EQ(queued(), "11111111 " + current + " ");
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], LoadLangStr(33));
  // The answered queued disc's records, disc id 0 for a number that is none.
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = "G:\\TRACK02.CDA";
  ASSERT_TRUE(ReadCDTrackInfo(0, info));
  EXPECT_EQ(info.Title, "SECOND");
  EXPECT_EQ(info.Artist, "GUEST");
  EXPECT_EQ(info.Album, "GREAT DISC");
  EXPECT_EQ(info.MediaLabel, "OLD DISC");
  // Without the lost disc the run reaches the disc in the drive, which is titled from the
  // database and leaves the queue.
  {
    TBigIniFile ini(Path("data/cdda.cdb"));
    ini.DeleteKey("TODO", "11111111");
  }
  Boxes.clear();
  {
    TVirtualClock clock;
    Ripper->QueryCDDB();
  }
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(queued(), "");
  ListLineToFileInfo(List->Items()->Strings(0), info);
  EXPECT_EQ(info.Title, "FIRST");
  EXPECT_EQ(info.Artist, "THE BAND");
}

TEST_F(RipperCDDB, AnAddressWithoutAtStopsAtText32) {
  MakeDisc(FFolder, "disc", {300});
  Drive(Path("disc.cue"));
  // A wrong setting: the window still comes up, and the lookup stops at text 32.
  AppSettings.CDDBEmail = "nobody";
  MakeRipper();
  ReadFirstDrive();
  Answering();
  Ripper->QueryCDDB();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], LoadLangStr(32));
}
