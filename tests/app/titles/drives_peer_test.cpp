// Drives and media as the title lists see them: fixture mount tables with a USB stick
// and a CD of real file systems (made by mkfs.vfat and xorriso), network shares and a
// RAM disk; moved files found on another drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "AppTestSupport.h"
#include "Xorriso.h"
#include "titles/Global.h"
#include "titles/TitleInfo.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/Volumes.h"

namespace {

using apptest::Quote;

// Builds a small world of drives in the test folder and checks how drive types, labels, serials
// and moved files are worked out from it. SetUp maps letters to folders in the registry, makes two
// real images, and writes a mount table and a sysfs tree that tie folders, file systems and
// devices together. Two environment variables point the code at those fixtures, and TearDown takes
// them away again so that later tests see the real system.
class Drives : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    for (const char* d : {"c", "stick", "cd", "nfs", "smb", "ram", "d"}) std::filesystem::create_directories(Path(d));
    Map('C', Path("c"));
    Map('D', Path("d"));
    Map('E', Path("stick"));
    Map('F', Path("cd"));
    Map('N', Path("nfs"));
    Map('S', Path("smb"));
    Map('R', Path("ram"));
    // The label and the serial given here are the ones the volume test expects to read back from
    // the image.
    ASSERT_EQ(apptest::Run("mkfs.vfat -C -n 'MY STICK' -i 1234ABCD " + Quote(Path("stick.img")) + " 1440 >/dev/null"),
              0);
    std::filesystem::create_directories(Path("cdroot"));
    WriteWholeFile(Path("cdroot/Track01.cda"), "x");
    std::string out;
    ASSERT_EQ(MakeIsoWithXorriso(Folder, "-V 'Audio CD' 'cdroot'", "cd.iso", &out), 0) << out;
    // The images stand for the devices: the optical one by its name in sysfs.
    WriteWholeFile(Path("mounts"), "/dev/sda1 / ext4 rw 0 0\n" + Path("stick.img") + " " + Path("stick") +
                                       " vfat rw 0 0\n" + Path("cd.iso") + " " + Path("cd") +
                                       " iso9660 ro 0 0\nserver:/m " + Path("nfs") + " nfs rw 0 0\n//h/s " +
                                       Path("smb") + " cifs rw 0 0\ntmpfs " + Path("ram") + " tmpfs rw 0 0\n");
    // The entry is found by the last part of the device path in the mount table, so the folder
    // must be named stick.img like the image.
    WriteWholeFile(Path("sys/class/block/stick.img/removable"), "1\n");
    WriteWholeFile(Path("sys/class/block/cd.iso/device/type"), "5\n");
    setenv("MM_MOUNT_TABLE", Path("mounts").c_str(), 1);
    setenv("MM_SYSFS_ROOT", Path("sys").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MM_MOUNT_TABLE");
    unsetenv("MM_SYSFS_ROOT");
    TAppTest::TearDown();
  }
  void Map(char Letter, const std::string& Folder) {
    TRegistry reg;
    // A failed ASSERT leaves only this helper, not the SetUp that called it.
    ASSERT_TRUE(reg.OpenKey("\\" + std::string(DriveMapKey), true));
    reg.WriteString(std::string(1, Letter), Folder);
  }
};

TEST_F(Drives, TypesLabelsAndSerials) {
  // The images stand for block devices: sysfs marks them as this test says.
  EXPECT_EQ(GetDriveType("C:"), DRIVE_FIXED);
  // Each folder also lies below the mounted "/", so the deepest mount that holds it has to decide;
  // otherwise all of them would look fixed.
  EXPECT_EQ(GetDriveType("E:"), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveType("F:"), DRIVE_CDROM);
  EXPECT_TRUE(IsRemovableMediaPath(Path("stick/a.mp3")));
  EXPECT_EQ(GetDriveType("N:"), DRIVE_REMOTE);
  EXPECT_EQ(GetDriveType("S:"), DRIVE_REMOTE);
  EXPECT_EQ(GetDriveType("R:"), DRIVE_RAMDISK);
  char label[64] = {};
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformation("E:\\", label, sizeof label, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "MY STICK");
  EXPECT_EQ(serial, 0x1234ABCDu);
  ASSERT_TRUE(GetVolumeInformation("F:", label, sizeof label, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "Audio CD");
  EXPECT_EQ(GetMediaLabel("E"), "MY STICK");
  EXPECT_EQ(GetMediaLabel(Path("cd/Track01.cda")).size(), 8u) << "an audio CD is named by its serial";
  EXPECT_TRUE(IsRemotePath(Path("nfs/a.mp3")));
  EXPECT_FALSE(IsRemotePath(Path("c/a.mp3")));
  // No mount entry is needed here: the two leading backslashes name a network share.
  EXPECT_TRUE(IsRemotePath("\\\\OTHERHOST\\SHARE\\A.MP3"));
  ListFixedDrives();
  // Network drives count among the fixed ones; the stick, the CD and the RAM disk are left out.
  EXPECT_EQ(FixedDrives(), (std::vector<std::string>{"C:", "D:", "N:", "S:"}));
}

TEST_F(Drives, MovedFilesAreFoundOnAnotherDrive) {
  std::filesystem::create_directories(Path("d/Music/Pop"));
  WriteWholeFile(Path("d/Music/Pop/Song.mp3"), "x");
  ListFixedDrives();
  EXPECT_EQ(LocateAudioFile(Path("c/Music/Pop/Song.mp3")), Path("d/Music/Pop/Song.mp3"));
  // The path is matched without regard to case, and the answer carries the spelling found on the
  // disk.
  EXPECT_EQ(LocateAudioFile("C:\\MUSIC\\POP\\SONG.MP3"), Path("d/Music/Pop/Song.mp3"));
  EXPECT_EQ(LocateAudioFile(Path("c/Other/None.mp3")), Path("c/Other/None.mp3")) << "nothing found: unchanged";
  // In DataPath the bare name is enough: folder x is not part of the match.
  WriteWholeFile(DataPath + "Lost.mp3", "x");
  EXPECT_EQ(LocateAudioFile(Path("c/x/LOST.MP3")), DataPath + "Lost.mp3");
}

}  // namespace
