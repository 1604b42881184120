// CD information from "cdplayer.ini": disc keys, entries and their fallbacks, the door.
#include "cd/MMCDInfo.h"
#include "CDTestSupport.h"

using namespace cdtest;

// Runs TMMCDInfo against a simulated drive at letter E, which it reaches through an opened
// TMediaPlayer. SetUp writes the disc images, puts three.cue in the drive and opens the player;
// each test hands that player to an info object of its own. The tests then swap discs or move the
// tray on the drive itself and check what the info object reports.
class CDInfo : public TCDTest {
 protected:
  // The images must exist before the drive that names one of them, and the drives are enumerated
  // before the player opens "E:".
  void SetUp() override {
    TCDTest::SetUp();
    MakeDisc(FFolder, "one", {488});
    MakeDisc(FFolder, "two", {300, 200});
    MakeDisc(FFolder, "three", {300, 200, 250});
    MakeDisc(FFolder, "data", {}, 300);
    AddDrive("Sim", {{"Disc", Path("three.cue")}, {"Letter", "E"}});
    aspi::ReenumerateCDDrives();
    FPlayer = std::make_unique<TMediaPlayer>(nullptr);
    FPlayer->SetDeviceType(dtCDAudio);
    FPlayer->SetFileName("E:");
    FPlayer->Open();
  }
  void TearDown() override {
    FPlayer.reset();
    TCDTest::TearDown();
  }
  // Owns the player; the info objects get the bare pointer and, as locals of the test body, are
  // gone before TearDown resets it.
  std::unique_ptr<TMediaPlayer> FPlayer;
};

TEST_F(CDInfo, DiscKeysFromTheTrackPositions) {
  TMMCDInfo info(nullptr);
  info.SetPlayer(FPlayer.get());
  // Packs a frame position as minute, second and frame, 75 frames to the second: 650 is 0:08:50,
  // so 8 * 256 + 50 = 2098.
  auto packed = [](uint32_t F) { return (F / 4500) * 65536 + ((F / 75) % 60) * 256 + F % 75; };
  auto drive = aspi::FindSimDrive("Sim");
  auto hex = [](uint32_t V) {
    char t[16];
    std::snprintf(t, sizeof t, "%x", V);
    return std::string(t);
  };
  // The first track starts at frame 150, so lengths 300, 200 and 250 start at 150, 450 and 650:
  // 512 + 1536 + 2098 = 4146, key "1032". With one or two tracks the disc's length in frames is
  // added: 512 + 1536 + 500 = 2548, key "9f4".
  struct TRow {
    const char* Disc;
    std::string Key;
  } rows[] = {
      {"three.cue", hex(packed(150) + packed(450) + packed(650))},
      {"two.cue", hex(packed(150) + packed(450) + 500)},
      {"one.cue", "3e8"},  // 512 for 0:02:00 and the disc's 488 frames
  };
  for (const TRow& row : rows) {
    drive->InsertDisc(Path(row.Disc));
    ASSERT_TRUE(info.IsAudioDisc()) << row.Disc;
    info.CalcDiscID();
    EXPECT_EQ(info.DiscKey(), row.Key) << row.Disc;
  }
  EXPECT_EQ(FPlayer->TimeFormat(), tfMilliseconds);  // restored
  drive->InsertDisc(Path("data.cue"));
  EXPECT_FALSE(info.IsAudioDisc());
  info.PollTimer(nullptr);
  EXPECT_EQ(info.DiscKey(), "No Disc");
}

TEST_F(CDInfo, EntriesTheirFallbacksAndTheDoor) {
  WriteWholeFile(Path("cdplayer.ini"),
                 "[1a2b]\nEntryType=1\nartist=The Band\ntitle=The Album\nnumtracks=3\n0=Opening\n2=Closing\nnumplay=5\n"
                 "order=2 x 7\n"
                 "[off]\nEntryType=0\nartist=Hidden\n"
                 "[huge]\nnumtracks=4000000\nnumplay=4000000\norder=1 2\n");
  TMMCDInfo info(nullptr);
  info.SetPlayer(FPlayer.get());
  info.SetIniFile(Path("cdplayer.ini"));
  info.SetDiscID("1a2b");
  EXPECT_EQ(info.GetArtist(), "The Band");
  EXPECT_EQ(info.GetTitle(), "The Album");
  ASSERT_EQ(info.GetTrackTitles()->Count(), 3);
  EXPECT_EQ(info.GetTrackTitles()->Strings(0), "Opening");
  EXPECT_EQ(info.GetTrackTitles()->Strings(1), "Track 2");
  EXPECT_EQ(info.GetTrackTitles()->Strings(2), "Closing");
  // "2" stays, "x" and "7" (above the track count) and the missing ones are their position.
  EXPECT_EQ(info.PlayOrder(), (std::vector<uint8_t>{2, 1, 2, 3, 4}));
  // EntryType=0 switches the section off: its artist is ignored and the default texts return.
  info.SetDiscID("off");
  EXPECT_EQ(info.GetArtist(), "New Artist");
  EXPECT_EQ(info.GetTrackTitles()->Strings(0), "Track 1");
  // Both counts are capped at 99, the highest track number on an audio CD, however large the
  // file's values are.
  info.SetDiscID("huge");
  EXPECT_EQ(info.TrackCount(), 99);
  EXPECT_EQ(info.PlayOrder().size(), 99u);
  info.SetDiscID("");
  EXPECT_EQ(info.DiscKey(), "No Disc");

  // The door: opened, closed, and the entry loaded again at the next poll.
  int opened = 0, closed = 0, ready = 0;
  struct TCounter : TObject {
    int* Count;
    explicit TCounter(int* C) : Count(C) {}
    void Fire(TObject*) { ++*Count; }
  } openCounter(&opened), closeCounter(&closed), readyCounter(&ready);
  info.OnDoorOpen = TNotifyEvent(&openCounter, &TCounter::Fire);
  info.OnDoorClose = TNotifyEvent(&closeCounter, &TCounter::Fire);
  info.OnReady = TNotifyEvent(&readyCounter, &TCounter::Fire);
  // The first poll finds the disc and fires OnReady; the second finds no change and must stay
  // silent.
  info.PollTimer(nullptr);
  EXPECT_EQ(ready, 1);
  info.PollTimer(nullptr);
  EXPECT_EQ(ready, 1);
  auto drive = aspi::FindSimDrive("Sim");
  drive->OpenTray();
  info.PollTimer(nullptr);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(info.DiscKey(), "No Disc");
  drive->CloseTray();
  info.PollTimer(nullptr);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ready, 2);
}
