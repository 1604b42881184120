// The program's CD glue: the engine's door factory, the pass-through setting, and title
// records of CD tracks read from a simulated drive.
#include "cd/CDFrontEnd.h"
#include "../../comps/cd/CDTestSupport.h"
#include "cd/MMCDRead.h"
#include "engine/MMEngine.h"
#include "win/Paths.h"

using namespace cdtest;

// The fixture puts a simulated disc of three audio tracks in drive E, and the test reads its
// titles through the installed glue. Installing again with changed settings switches on
// pass-through, and removal takes the door factory away.
class CDFrontEnd : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    WinNT = WinNT4Up = true;
    MakeDisc(FFolder, "disc", {300, 200, 250}, 0, "TITLE \"Glue Album\"\n",
             {"    TITLE \"Alpha\"\n    PERFORMER \"Ann\"\n", "    TITLE \"Beta\"\n    PERFORMER \"Bob\"\n",
              "    TITLE \"Gamma\"\n"});
    AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Letter", "E"}});
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
  }
};

TEST_F(CDFrontEnd, TitleRecordsOfCDTracks) {
  TAppSettings settings;
  settings.CDAForceGeneric = false;
  InstallCDFrontEnd(settings);
  ASSERT_TRUE(EngineCDReaderFactory);
  std::unique_ptr<TMMCDDoor> door(EngineCDReaderFactory());
  EXPECT_EQ(door->IndexOfDriveLetter('E'), 0);
  TitleReadSettings().CDAUseCDText = true;
  std::string root = MappedDriveFolder('E');
  TAudioFileInfo info;
  ASSERT_TRUE(ReadFileInfo(root + "/Track02.cda", info));
  EXPECT_EQ(info.Title, "Beta");
  EXPECT_EQ(info.Artist, "Bob");
  EXPECT_EQ(info.Album, "Glue Album");
  // Packs a frame count as minute, second and frame, at 75 frames a second: 650 gives 8 * 256 + 50
  // = 2098. The tracks start at 150, 450 and 650, and the last term is the disc's end plus one,
  // 901.
  auto packed = [](uint32_t F) { return (F / 4500) * 65536 + ((F / 75) % 60) * 256 + F % 75; };
  EXPECT_EQ(uint32_t(info.DiscID), packed(150) + packed(450) + packed(650) + (650 + 250 + 1));
  EXPECT_FALSE(ReadFileInfo(root + "/Track07.cda", info));
  // The device controls when the settings ask for them.
  settings.CDAForceGeneric = true;
  InstallCDFrontEnd(settings);
  EXPECT_TRUE(CDPassThroughRequest);
  TMMCDReader reader(nullptr);
  EXPECT_TRUE(reader.PassThrough());
  // This flag is global, so it is reset by hand to keep it from later tests.
  CDPassThroughRequest = false;
  RemoveCDFrontEnd();
  EXPECT_FALSE(EngineCDReaderFactory);
}
