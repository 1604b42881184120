// The ripper window's database lookup against the fake server on loopback: a queued disc
// that is answered gets its records and leaves the queue, one whose lookup times out stays
// queued, and the disc in the drive is looked up and re-titled; an address without "@"
// stops at text 32.
#include "RipperTestSupport.h"
#include "cd/MMCDDB.h"
#include "titles/MMBigIni.h"

using namespace rippertest;

class RipperCDDB : public TRipperTest {
 protected:
  int Serve(const std::vector<std::pair<std::string, std::string>>& Replies) { return Server.Start(FFolder, Replies); }
  TFakeCDDB Server;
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
    TPacedClock clock;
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
    TPacedClock clock;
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
