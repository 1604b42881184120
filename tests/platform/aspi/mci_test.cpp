// MCI CD audio, status only, and the media player component over it.
#include <random>

#include "AspiTestSupport.h"
#include "vcl/MPlayer.h"
#include "winmm/Mci.h"

using namespace cdtest;

// Each test gets a simulated drive whose 850-block disc holds three audio tracks and a data track.
// Positions are reported 150 blocks (2 seconds) above the cue's times, while lengths carry no such
// offset.
class MciCDAudioTest : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    // Tracks of 300, 200 and 250 blocks, then a data track of 100.
    WriteWholeFile(Path("disc.bin"), std::string(850 * 2352, '\x11'));
    // The bin has no gaps, so each INDEX 01 is the sum of the blocks before it at 75 a second:
    // track 3 begins at 300 + 200 = 500 = 6 * 75 + 50, written 00:06:50.
    WriteWholeFile(Path("disc.cue"),
                   "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                   "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n  TRACK 03 AUDIO\n    INDEX 01 00:06:50\n"
                   "  TRACK 04 MODE1/2352\n    INDEX 01 00:10:00\n");
    AddDrive("Sim", {{"Disc", Path("disc.cue")}});
    aspi::ReenumerateCDDrives();
  }
  MCIDEVICEID OpenDevice() {
    MCI_OPEN_PARMS p{};
    // With MCI_OPEN_TYPE_ID set, this pointer field carries the numeric device type and not the
    // address of a name.
    p.lpstrDeviceType = reinterpret_cast<LPCSTR>(uintptr_t(MCI_DEVTYPE_CD_AUDIO));
    p.lpstrElementName = "D:";
    p.lpstrAlias = "CD1234:";
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN,
                             MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_OPEN_SHAREABLE,
                             reinterpret_cast<DWORD_PTR>(&p)),
              0u);
    MCI_SET_PARMS set{};
    // The tests compare with values packed by MCI_MAKE_MSF, so the format is set before a position
    // or length is asked for.
    set.dwTimeFormat = MCI_FORMAT_MSF;
    EXPECT_EQ(mciSendCommand(p.wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)), 0u);
    return p.wDeviceID;
  }
  // Track 0 asks about the whole disc and leaves MCI_TRACK out. Value is overwritten even when the
  // command fails, so it means something only if the returned error is 0.
  MCIERROR Status(MCIDEVICEID Id, DWORD Item, DWORD_PTR& Value, int Track = 0) {
    MCI_STATUS_PARMS p{};
    p.dwItem = Item;
    p.dwTrack = DWORD(Track);
    MCIERROR e =
        mciSendCommand(Id, MCI_STATUS, MCI_STATUS_ITEM | (Track ? MCI_TRACK : 0), reinterpret_cast<DWORD_PTR>(&p));
    Value = p.dwReturn;
    return e;
  }
};

TEST_F(MciCDAudioTest, StatusItemsFollowTheToc) {
  MCIDEVICEID id = OpenDevice();
  // Expected follows from the block counts: track 3 is at 500 + 150 = 650 blocks, 8 seconds and 50
  // frames, and the disc is 850 blocks long, 11 seconds and 25 frames.
  struct TRow {
    const char* Name;
    DWORD Item;
    int Track;
    DWORD_PTR Expected;
  } rows[] = {
      {"media present", MCI_STATUS_MEDIA_PRESENT, 0, 1},
      {"ready", MCI_STATUS_READY, 0, 1},
      {"mode", MCI_STATUS_MODE, 0, MCI_MODE_STOP},
      {"tracks", MCI_STATUS_NUMBER_OF_TRACKS, 0, 4},
      {"current track", MCI_STATUS_CURRENT_TRACK, 0, 1},
      {"position of track 1", MCI_STATUS_POSITION, 1, MCI_MAKE_MSF(0, 2, 0)},
      {"position of track 3", MCI_STATUS_POSITION, 3, MCI_MAKE_MSF(0, 8, 50)},
      {"length of track 2", MCI_STATUS_LENGTH, 2, MCI_MAKE_MSF(0, 2, 50)},
      {"length of the disc", MCI_STATUS_LENGTH, 0, MCI_MAKE_MSF(0, 11, 25)},
      {"position of the disc", MCI_STATUS_POSITION, 0, MCI_MAKE_MSF(0, 2, 0)},
      {"type of track 3", MCI_CDA_STATUS_TYPE_TRACK, 3, MCI_CDA_TRACK_AUDIO},
      {"type of track 4", MCI_CDA_STATUS_TYPE_TRACK, 4, MCI_CDA_TRACK_OTHER},
  };
  for (const TRow& row : rows) {
    DWORD_PTR value = 0;
    EXPECT_EQ(Status(id, row.Item, value, row.Track), 0u) << row.Name;
    EXPECT_EQ(value, row.Expected) << row.Name;
  }
  DWORD_PTR value = 0;
  EXPECT_EQ(Status(id, MCI_STATUS_POSITION, value, 9), MCIERR_OUTOFRANGE);
  MCI_GENERIC_PARMS generic{};
  // PLAY is refused as unsupported, yet STOP succeeds on a device that is already in stop mode.
  EXPECT_EQ(mciSendCommand(id, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&generic)), MCIERR_UNSUPPORTED_FUNCTION);
  EXPECT_EQ(mciSendCommand(id, MCI_STOP, 0, reinterpret_cast<DWORD_PTR>(&generic)), 0u);

  auto drive = aspi::FindSimDrive("Sim");
  // The device stays open through the tray and disc changes below, so the same ID has to answer
  // with each new state.
  drive->OpenTray();
  EXPECT_EQ(Status(id, MCI_STATUS_MODE, value), 0u);
  EXPECT_EQ(value, MCI_MODE_OPEN);
  EXPECT_EQ(Status(id, MCI_STATUS_MEDIA_PRESENT, value), 0u);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Status(id, MCI_STATUS_NUMBER_OF_TRACKS, value), MCIERR_DEVICE_NOT_READY);
  // The tray is shut again before the disc goes, because an open tray reports MCI_MODE_OPEN and
  // would hide the not-ready mode of an empty drive.
  drive->CloseTray();
  drive->RemoveDisc();
  EXPECT_EQ(Status(id, MCI_STATUS_MODE, value), 0u);
  EXPECT_EQ(value, MCI_MODE_NOT_READY);
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, 0, 0), 0u);
  EXPECT_EQ(Status(id, MCI_STATUS_MODE, value), MCIERR_INVALID_DEVICE_ID);
}

// The player has to give the numbers of the raw commands on the same disc: track 2 starts at 300 +
// 150 = 450 blocks, which is 6 seconds.
TEST_F(MciCDAudioTest, MediaPlayerReportsTracksInMsf) {
  TMediaPlayer player(nullptr);
  player.SetDeviceType(dtCDAudio);
  player.SetFileName("D:");
  player.SetShareable(true);
  player.Open();
  EXPECT_NE(player.DeviceID(), 0u);
  player.SetTimeFormat(tfMSF);
  EXPECT_EQ(player.Mode(), mpStopped);
  EXPECT_EQ(player.Tracks(), 4);
  EXPECT_EQ(player.TrackPosition(2), int32_t(MCI_MAKE_MSF(0, 6, 0)));
  EXPECT_EQ(player.TrackLength(1), int32_t(MCI_MAKE_MSF(0, 4, 0)));
  EXPECT_EQ(player.Length(), int32_t(MCI_MAKE_MSF(0, 11, 25)));
  aspi::FindSimDrive("Sim")->OpenTray();
  EXPECT_EQ(player.Mode(), mpOpen);
  // What the raw command returns as an error code reaches the player's caller as an exception.
  EXPECT_THROW(player.Tracks(), EMCIDeviceError);
  player.Close();
  EXPECT_EQ(player.DeviceID(), 0u);
}
