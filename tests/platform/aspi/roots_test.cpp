// CD roots and their track files, the device controls of "\\.\E:", and the scripted
// drive, on discs written byte by byte here.
#include <random>

#include "AspiTestSupport.h"
#include "aspi/NtCdrom.h"
#include "aspi/ScriptedDrive.h"
#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Paths.h"
#include "win/Volumes.h"

using namespace cdtest;

namespace {

// A bin of Blocks noise blocks.
std::string Noise(int Blocks, uint32_t Seed) {
  // A fixed seed gives the same bytes in each run, and a different seed per track keeps a read
  // from the wrong track from matching by chance.
  std::mt19937 random(Seed);
  std::string data(size_t(Blocks) * 2352, '\0');
  for (char& c : data) c = char(random());
  return data;
}

// Turns a block count into cue time at 75 blocks a second and 4500 a minute: 500 gives 00:06:50.
// Cue times count from the start of the bin, so the 150 blocks of a disc address are not added.
std::string Msf(int32_t Blocks) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", Blocks / 4500, (Blocks / 75) % 60, Blocks % 75);
  return t;
}

}  // namespace

// Builds a disc of 300, 200 and 250 audio blocks and 100 data blocks, and puts it in a simulated
// drive with the fixed letter E.
class CDRootsTest : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    // Three audio tracks and a data track.
    FImage = Noise(300, 1) + Noise(200, 2) + Noise(250, 3) + std::string(100 * 2352, '\0');
    WriteWholeFile(Path("disc.bin"), FImage);
    WriteWholeFile(Path("disc.cue"),
                   "FILE \"disc.bin\" BINARY\n"
                   "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                   "  TRACK 02 AUDIO\n    INDEX 01 " +
                       Msf(300) +
                       "\n"
                       "  TRACK 03 AUDIO\n    INDEX 01 " +
                       Msf(500) +
                       "\n"
                       "  TRACK 04 MODE1/2352\n    INDEX 01 " +
                       Msf(750) + "\n");
    AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Letter", "E"}});
    aspi::ReenumerateCDDrives();
    // The folder is asked for only after the drives are enumerated again, since the new drive has
    // to be known before its letter can map to anything.
    FRoot = MappedDriveFolder('E');
  }
  // FImage keeps the bin's bytes so that raw reads can be compared with them; FRoot is the native
  // folder that stands for E:\.
  std::string FImage, FRoot;
};

TEST_F(CDRootsTest, TheRootShowsTheAudioTracksWhileADiscIsIn) {
  ASSERT_FALSE(FRoot.empty());
  // The mapping works both ways: a Windows path becomes a native one under FRoot, and the native
  // path leads back to its drive letter.
  EXPECT_EQ(WinPathToNative("E:\\Track03.cda"), FRoot + "/Track03.cda");
  EXPECT_EQ(DriveOfPath(FRoot + "/Track03.cda"), 'E');
  EXPECT_EQ(GetFileAttributes(FRoot.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

  TSearchRec f;
  std::vector<std::string> names;
  // FindFirst and FindNext return 0 while there is a match. The names are compared as a whole
  // list, so their order counts and an extra entry for the data track would fail.
  for (int r = FindFirst(FRoot + "/*.*", faAnyFile, f); r == 0; r = FindNext(f)) names.push_back(f.Name);
  FindClose(f);
  EXPECT_EQ(names, (std::vector<std::string>{"Track01.cda", "Track02.cda", "Track03.cda"}));
  EXPECT_TRUE(FileExists(FRoot + "/Track02.cda"));
  // Names match without regard to case, as on Windows.
  EXPECT_TRUE(FileExists(FRoot + "/track02.CDA"));
  EXPECT_FALSE(FileExists(FRoot + "/Track04.cda"));  // the data track has no file
  // FileAge returns -1 for a file it can't find.
  EXPECT_NE(FileAge(FRoot + "/Track01.cda"), -1);
  EXPECT_EQ(FileGetAttr(FRoot + "/Track01.cda") & faReadOnly, faReadOnly);
  EXPECT_EQ(GetFileAttributes((FRoot + "/Track03.cda").c_str()), FILE_ATTRIBUTE_READONLY);

  // Opened for reading: the RIFF "CDDA" record of the track.
  HANDLE h =
      CreateFile((FRoot + "/Track02.cda").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The buffer is larger than the record, so a count of 44 shows that the file ends there and was
  // not cut by the request.
  uint8_t record[64] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, record, sizeof record, &got, nullptr));
  CloseHandle(h);
  ASSERT_EQ(got, 44u);
  EXPECT_EQ(std::memcmp(record, "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(record + 8, "CDDAfmt ", 8), 0);
  EXPECT_EQ(record[22], 2);                        // track number
  // Numbers are stored low byte first: 300 is 0x012C, held as 2C 01. The start is counted from the
  // first block of the disc, without the 150 added elsewhere.
  EXPECT_EQ(record[28] | (record[29] << 8), 300);  // start block
  EXPECT_EQ(record[32] | (record[33] << 8), 200);  // length in blocks
  // The track files are read-only, so an open for writing has to fail even though the file exists.
  EXPECT_EQ(CreateFile((FRoot + "/Track02.cda").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);

  // The volume: "Audio CD" in "CDFS", the disc key as serial (sum of packed starts plus,
  // with four tracks, nothing more).
  char label[32] = {}, fs[32] = {};
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformation("E:\\", label, sizeof label, &serial, nullptr, nullptr, fs, sizeof fs));
  EXPECT_STREQ(label, "Audio CD");
  EXPECT_STREQ(fs, "CDFS");
  // Packs minute, second and frame into one byte each: 650 frames are 8 seconds and 50 frames, so
  // 8 * 256 + 50 = 2098.
  auto packed = [](uint32_t Frames) { return (Frames / 4500) * 65536 + ((Frames / 75) % 60) * 256 + Frames % 75; };
  // The starts of the three audio tracks are summed with the 150-block offset: 512 + 1536 + 2098 =
  // 4146. The data track's start is not part of the sum.
  EXPECT_EQ(serial, packed(150) + packed(450) + packed(650));

  // The tray opened as a user would: the files and the volume go away.
  aspi::FindSimDrive("Sim")->OpenTray();
  EXPECT_EQ(GetFileAttributes(FRoot.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(FileExists(FRoot + "/Track02.cda"));
  EXPECT_NE(FindFirst(FRoot + "/*.cda", faAnyFile, f), 0);
  EXPECT_FALSE(GetVolumeInformation("E:\\", label, sizeof label, &serial, nullptr, nullptr, fs, sizeof fs));
  // The letter still belongs to a CD-ROM drive when no disc can be read; only the root and the
  // volume depend on the disc.
  EXPECT_EQ(GetDriveType("E:\\"), DRIVE_CDROM);
}

// Each device control is checked against the SCSI reply, the image bytes or the state of the
// simulated drive. The handle stays open while the tray opens and closes.
TEST_F(CDRootsTest, DeviceControlsAnswerAsTheScsiCommands) {
  HANDLE h = CreateFile("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CDROM_TOC toc{};
  DWORD got = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc, &got, nullptr));
  std::vector<uint8_t> scsi;
  // The 2 in the second byte asks for MSF addresses, the form the device control returns; without
  // it the two replies would differ. 0x324 is 804 bytes, room for a 4-byte header and 100 entries
  // of 8.
  ASSERT_EQ(SendTo("Sim", Cmd({0x43, 2, 0, 0, 0, 0, 0, 0x03, 0x24, 0}), 804, &scsi), SS_COMP);
  // Four tracks and the lead-out make five entries.
  EXPECT_EQ(got, 4u + 5 * 8);
  EXPECT_EQ(std::memcmp(&toc, scsi.data(), got), 0);
  EXPECT_EQ(toc.TrackData[1].Address[2], 6);  // track 2 at 00:06:00

  RAW_READ_INFO info{};
  // The offset counts 2048 bytes a sector even for audio, while the data returned has 2352 a
  // sector. Block 310 is the eleventh block of track 2.
  info.DiskOffset.QuadPart = int64_t(310) * 2048;
  info.SectorCount = 3;
  info.TrackMode = CDDA;
  std::vector<uint8_t> raw(3 * 2352);
  ASSERT_TRUE(
      DeviceIoControl(h, IOCTL_CDROM_RAW_READ, &info, sizeof info, raw.data(), DWORD(raw.size()), &got, nullptr));
  EXPECT_EQ(got, 3u * 2352);
  EXPECT_EQ(std::memcmp(raw.data(), FImage.data() + 310 * 2352, 3 * 2352), 0);

  auto drive = aspi::FindSimDrive("Sim");
  PREVENT_MEDIA_REMOVAL lock{1};
  // The input is one byte long, the size of the single flag in the structure.
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_CDROM_MEDIA_REMOVAL, &lock, 1, nullptr, 0, &got, nullptr));
  EXPECT_TRUE(drive->Locked());
  // A locked drive refuses to eject, so the lock has to be released before the second attempt
  // below.
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_CDROM_EJECT_MEDIA, nullptr, 0, nullptr, 0, &got, nullptr));
  lock.PreventMediaRemoval = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_CDROM_MEDIA_REMOVAL, &lock, 1, nullptr, 0, &got, nullptr));
  EXPECT_EQ(drive->PreventCount(), 1);
  EXPECT_EQ(drive->AllowCount(), 1);
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_CDROM_EJECT_MEDIA, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_TRUE(drive->TrayIsOpen());
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc, &got, nullptr));
  // 21 is ERROR_NOT_READY, the answer while the tray is open.
  EXPECT_EQ(GetLastError(), 21u);
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_CDROM_LOAD_MEDIA, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_FALSE(drive->TrayIsOpen());
  CloseHandle(h);

  // A drive that refuses opens, and what each open asked for.
  drive->SetRefusedOpens(2);
  EXPECT_EQ(CreateFile("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFile("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // This is the third open, and it also shows that the drive letter may be lower case.
  h = CreateFile("\\\\.\\e:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  std::vector<uint32_t> opens = drive->OpenLog();
  // The log holds refused opens too: the first open of the test, the two refusals and the last
  // success. Index 2 is therefore the second refusal, which asked for read and write.
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_EQ(opens[2], GENERIC_READ | GENERIC_WRITE);
  EXPECT_EQ(CreateFile("\\\\.\\K:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

// The scripted drive matches commands against its rows in sequence. The test sends one command out
// of turn and leaves the last row unused, then checks both in the record.
TEST_F(CDRootsTest, ScriptedDrivePlaysItsRowsInOrder) {
  WriteWholeFile(Path("script.txt"),
                 "# a drive that answers five rows\n"
                 "cdb=00 00 00 00 00 00\n"
                 "cdb=1E 00 00 00 01 00\n"
                 "cdb=43 ?? 00 00 00 00 00 00 0C 00; in=00 0A 01 01 00 14 01 00 00 00 00 00; repeat=2\n"
                 "cdb=15 10 00 00 0C 00; out=00 00 00 08 00 00 00 00 00 00 09 30\n"
                 "cdb=BB 00 FF FF FF FF 00 00 00 00 00 00; status=02; sense=5/24/00\n"
                 "cdb=1E 00 00 00 00 00\n");
  SetString(HKEY_CURRENT_USER, SimKey("Script"), "Kind", "scripted");
  SetString(HKEY_CURRENT_USER, SimKey("Script"), "Script", Path("script.txt"));
  SetString(HKEY_CURRENT_USER, SimKey("Script"), "Vendor", "RICOH");
  SetString(HKEY_CURRENT_USER, SimKey("Script"), "Target", "5");
  aspi::ReenumerateCDDrives();
  aspi::TCDDrive d = DriveNamed("Script");
  EXPECT_EQ(d.Target, 5);
  std::vector<uint8_t> inquiry;
  // INQUIRY is answered from the settings and uses up no row, so the script still begins at row 1.
  // The vendor name sits at byte 8 of the reply.
  ASSERT_EQ(SendTo("Script", Cmd({0x12, 0, 0, 0, 36, 0}), 36, &inquiry), SS_COMP);
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 13), "RICOH");
  EXPECT_EQ(SendTo("Script", Cmd({0x00, 0, 0, 0, 0, 0}), 0), SS_COMP);
  // Out of order: PREVENT is expected, READ TOC comes.
  EXPECT_EQ(SendTo("Script", Cmd({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}), 12), SS_ERR);
  // The unexpected command failed without using up row 2, so this one still matches it.
  EXPECT_EQ(SendTo("Script", Cmd({0x1E, 0, 0, 0, 1, 0}), 0), SS_COMP);
  std::vector<uint8_t> toc;
  EXPECT_EQ(SendTo("Script", Cmd({0x43, 2, 0, 0, 0, 0, 0, 0, 12, 0}), 12, &toc), SS_COMP);
  EXPECT_EQ(toc[5], 0x14);
  EXPECT_EQ(SendTo("Script", Cmd({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}), 12), SS_COMP);
  TCommand select;
  select.Cdb = Cmd({0x15, 0x10, 0, 0, 12, 0});
  select.Data = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 9, 0x30};
  // Marks the data as going to the drive; these twelve bytes equal the "out" bytes of row 4.
  select.In = false;
  EXPECT_EQ(Send(d.Adapter, d.Target, select), SS_COMP);
  TCommand speed;
  EXPECT_EQ(SendTo("Script", Cmd({0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}), 0, nullptr, &speed), SS_ERR);
  // The row's sense=5/24/00 gives key, code and qualifier in that order, so index 1 holds 0x24.
  EXPECT_EQ(speed.Sense[1], 0x24);
  std::vector<std::string> record = aspi::FindScriptedDrive("Script")->Record();
  // Commands appear in the order sent, the mismatch with the row that was due, and the row never
  // reached comes last.
  std::vector<std::string> golden = {
      "12 00 00 00 24 00 -> INQUIRY from the settings",
      "00 00 00 00 00 00 -> row 1",
      "43 00 00 00 00 00 00 00 0C 00 UNEXPECTED, row 2 expects 1E 00 00 00 01 00",
      "1E 00 00 00 01 00 -> row 2",
      "43 02 00 00 00 00 00 00 0C 00 -> row 3",
      "43 00 00 00 00 00 00 00 0C 00 -> row 3",
      "15 10 00 00 0C 00 -> row 4",
      "BB 00 FF FF FF FF 00 00 00 00 00 00 -> row 5",
      "UNUSED row 6: 1E 00 00 00 00 00",
  };
  EXPECT_EQ(record, golden);
}
