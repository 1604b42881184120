// The CD reader component and the drive counters.
#include "cd/MMCDRead.h"
#include "CDTestSupport.h"
#include "wave/MMPCMSup.h"

using namespace cdtest;

// Drives TMMCDReader by hand, without the rest of a playback chain, against a simulated drive at
// letter E. SetUp fills the drive and scans it into the shared CDDrives() list, where readers find
// it as device 0. A test selects the device, reads the table of contents, picks a track and then
// reads it. The lock and use counters belong to CDDrives(), so they are shared between readers.
class CDReader : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    WinNT = WinNT4Up = true;
    FImage = MakeDisc(FFolder, "disc", {300, 200, 250, 150});
    MakeDisc(FFolder, "three", {300, 200, 250});
    AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Speeds", "706,1411,2822,5645"}, {"Letter", "E"}});
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
  }
  // The bytes of the four-track image, against which the chain test compares what the reader
  // delivers.
  std::string FImage;
};

TEST_F(CDReader, PropertiesAndRefusals) {
  TMMCDReader reader(nullptr);
  ASSERT_EQ(reader.InitError(), 0);
  ASSERT_EQ(reader.Devices().Count(), 1);
  EXPECT_EQ(reader.IndexOfDriveLetter('e'), 0);
  EXPECT_EQ(reader.IndexOfDriveLetter('Q'), -1);
  // With no device selected the getter returns a text instead of throwing.
  EXPECT_EQ(reader.GetDriveLetter(), "Invalid DeviceID");
  struct TRow {
    int32_t Set, Stored;
  } volumes[] = {{40000, 32768}, {-5, 0}, {16384, 16384}};
  for (const TRow& row : volumes) {
    reader.SetCopyVolume(row.Set);
    EXPECT_EQ(reader.CopyVolume(), row.Stored) << row.Set;
  }
  reader.SetCopyVolume(16384);
  reader.SetDeviceID(0);
  EXPECT_EQ(reader.GetDriveLetter(), "E");
  EXPECT_EQ(reader.GetDeviceName(), "DRENNIC - SIMULATED CD-ROM");
  EXPECT_EQ(reader.Speeds().Count(), 1);
  reader.SetDeviceID(-1);
  // A DeviceID of -1 does not read back as itself: it is stored as -2.
  EXPECT_EQ(reader.DeviceID(), -2);
  reader.SetDeviceID(0);
  ASSERT_TRUE(reader.ReadTOC());
  EXPECT_EQ(reader.Tracks().GetCount(), 4);
  reader.SelectTrack(1);
  // Track index 1 is the second track: it follows 300 blocks and holds 200, so the range is 300 up
  // to, not including, 500. These blocks leave out the 150 frames that the disc key adds.
  EXPECT_EQ(reader.StartBlock(), 300);
  EXPECT_EQ(reader.EndBlock(), 500);
  // Effective block counts.
  struct TCount {
    TMMCDCopyMode Mode;
    int32_t Set, Effective;
  } counts[] = {{cmSync, 14, 7}, {cmSync, 13, 13}, {cmNormal, 14, 14}, {cmNormal, 0, 1}};
  for (const TCount& row : counts) {
    reader.SetCopyMode(row.Mode);
    reader.SetBlockCount(row.Set);
    // InitReading settles the effective count and locks the properties. DoneReading must close
    // each round, or SetCopyMode in the next row would be refused.
    reader.InitReading();
    EXPECT_EQ(reader.EffectiveBlockCount(), row.Effective) << row.Set;
    // Refusals while reading.
    EXPECT_THROW(reader.SetCopyMode(cmBurst), EMMCDDAError);
    EXPECT_THROW(reader.SetDeviceID(-1), EMMCDDAError);
    EXPECT_THROW(reader.SetReadRange(0, 0), EMMCDDAError);
    reader.DoneReading();
  }
  // EXPECT_THROW checks only the type, so the message text needs a catch of its own.
  try {
    reader.InitReading();
    reader.SetIgnoreSpeed(true);
    FAIL() << "no refusal";
  } catch (const EMMCDDAError& e) {
    EXPECT_STREQ(e.what(), "Change to property while device was open");
  }
  reader.DoneReading();
  EXPECT_THROW(reader.SetPWaveFormat(nullptr), EMMCDDAError);
}

TEST_F(CDReader, DiscKeysSpeedsAndCounters) {
  TMMCDReader reader(nullptr);
  reader.SetDeviceID(0);
  ASSERT_TRUE(reader.ReadTOC());
  auto packed = [](uint32_t F) { return (F / 4500) * 65536 + ((F / 75) % 60) * 256 + F % 75; };
  // Four tracks: the packed starts alone, 512 + 1536 + 2098 + 3072 = 7218.
  EXPECT_EQ(reader.GetDiscID(), packed(150) + packed(450) + packed(650) + packed(900));
  aspi::FindSimDrive("Sim")->InsertDisc(Path("three.cue"));
  ASSERT_TRUE(reader.ReadTOC());
  // With three tracks the reader also adds the end of the disc plus one: 4146 + 901 = 5047.
  // TMMCDInfo's key for the same track lengths is 4146 alone.
  EXPECT_EQ(reader.GetDiscID(), packed(150) + packed(450) + packed(650) + (650 + 250 + 1));

  reader.QuerySpeeds();
  std::vector<std::string> texts;
  for (int32_t i = 0; i < reader.Speeds().Count(); ++i) texts.push_back(reader.Speeds().Strings(i));
  // Speeds come in kB/s and are shown as multiples of 176.4, the audio rate of 44100 * 4 bytes:
  // 706 gives 4.00. "Default" stays first, and the numbers are padded to equal width.
  EXPECT_EQ(texts, (std::vector<std::string>{"Default", " 4.00 X", " 8.00 X", "16.00 X", "32.00 X"}));

  // Two readers locking one drive: one PREVENT and one ALLOW.
  TMMCDReader other(nullptr);
  other.SetDeviceID(0);
  auto drive = aspi::FindSimDrive("Sim");
  // Locks are counted per drive: the first one locks the door, and only the release that brings
  // the count back to 0 unlocks it.
  reader.LockMedia(true);
  other.LockMedia(true);
  EXPECT_EQ(CDDrives().GetLockCount('E'), 2);
  reader.LockMedia(false);
  EXPECT_TRUE(drive->Locked());
  other.LockMedia(false);
  EXPECT_FALSE(drive->Locked());
  EXPECT_EQ(drive->PreventCount(), 1);
  EXPECT_EQ(drive->AllowCount(), 1);
  // The counters.
  EXPECT_EQ(CDDrives().ReleaseUse('E', 0), 0);
  // Releasing a lock that nobody holds reports -1.
  EXPECT_EQ(CDDrives().ReleaseLock('E'), -1);
  // The letter's case does not matter, and kind 7 lands in the same counter as kind 1, apart from
  // kind 0.
  EXPECT_EQ(CDDrives().AddUse('e', 7), 1);
  EXPECT_EQ(CDDrives().GetUseCount('E', 1), 1);
  EXPECT_EQ(CDDrives().GetUseCount('E', 0), 0);
  EXPECT_EQ(CDDrives().ReleaseUse('E', 1), 0);
  EXPECT_EQ(CDDrives().AddUse('Z', 0), -1);
}

TEST_F(CDReader, ChainDeliversTheTrackInEveryCopyMode) {
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(int(mode));
    TMMCDReader reader(nullptr);
    reader.SetDeviceID(0);
    ASSERT_TRUE(reader.ReadTOC());
    reader.SetCopyMode(mode);
    reader.SelectTrack(1);
    reader.Opened();
    reader.Started();
    std::string out;
    // 10000 is no multiple of the 2352-byte sector, so buffers end in mid-sector and the reader
    // must carry the rest over without loss or repetition.
    std::vector<char> data(10000);
    for (bool more = true; more;) {
      TMMWaveHdr h{};
      h.lpData = data.data();
      h.dwBufferLength = DWORD(data.size());
      reader.BufferLoad(&h, more);
      out.append(data.data(), h.dwBytesRecorded);
      // Ends the loop on an empty buffer even if more is still true.
      if (h.dwBytesRecorded == 0) break;
    }
    reader.Stopped();
    reader.Closed();
    EXPECT_EQ(out.size(), size_t(200) * 2352);
    EXPECT_TRUE(out == FImage.substr(300 * 2352, 200 * 2352));
  }
  // Disabled: a buffer of silence, more data.
  TMMCDReader reader(nullptr);
  // No device is chosen and nothing is opened or started: a disabled reader needs none of it. The
  // 'x' fill and the false flag show that the reader itself writes the zeros and sets more.
  reader.SetEnabled(false);
  std::vector<char> data(1000, 'x');
  TMMWaveHdr h{};
  h.lpData = data.data();
  h.dwBufferLength = 1000;
  bool more = false;
  reader.BufferLoad(&h, more);
  EXPECT_TRUE(more);
  EXPECT_EQ(h.dwBytesRecorded, 1000u);
  EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](char c) { return c == 0; }));
}
