// The options dialog's CD drives over a simulated drive: the page's copy of the ripper's
// drive list, the speeds the drive reports, and what OK hands back to the ripper and
// writes for its next start (and Cancel does not).
#include <gtest/gtest.h>

#include "OptionsTestSupport.h"
#include "cd/CDFrontEnd.h"
#include "cd/MMCDRead.h"
#include "comps/cd/CDTestSupport.h"
#include "engine/MMEngine.h"
#include "reg/VIRurerReg.h"
#include "win/Paths.h"

namespace {

using namespace optionstest;

struct TRipperHost : TOptionsHostDouble {
  TMMCDReader* Ripper = nullptr;
  TMMCDReader* RipperReader() override { return Ripper; }
};

class OptionsDrives : public TOptionsTest {
 protected:
  void SetUp() override {
    TOptionsTest::SetUp();
    WinNT = WinNT4Up = true;
    cdtest::SetInteger(HKEY_CURRENT_USER, aspi::CDDrivesKey, "RealDrives", 0);
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("Sim"), "Kind", "reader");
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("Sim"), "Speeds", "706,1411,2822,5645");
    // The drive reports its speeds with a disc inserted.
    cdtest::MakeDisc(Folder, "disc", {300});
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("Sim"), "Disc", Path("disc.cue"));
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("Sim"), "Letter", "E");
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
    RipperRegRoot = HKEY_CURRENT_USER;
    RipperRegKey = SettingsKey + "\\Ripper";
    OptionsLastPage = 4;  // CDDA-Copy
  }
  void TearDown() override {
    Form.reset();
    aspi::ReenumerateCDDrives();
    TOptionsTest::TearDown();
  }
  // Opens the dialog with the host that answers the ripper; the drive list comes after
  // the window shows.
  TOptionForm& OpenWithRipper(TVirtualClock& Clock) {
    Form = std::make_unique<TOptionForm>(nullptr, RipperHost);
    Form->FormShow(Form.get());
    Clock.Advance(300);
    vcltest::Pump();
    return *Form;
  }
  static std::string Stored(const std::string& Drive, const char* Name) {
    return std::to_string(
        RegReadVariant(RipperRegRoot, RipperRegKey + "\\Devices\\" + Drive, Name, Variant(-99)).AsInteger());
  }
  TRipperHost RipperHost;
};

TEST_F(OptionsDrives, TheDrivesSpeedsAndCopyModesGoToTheRipperOnOk) {
  TVirtualClock clock;
  TMMCDReader ripper(nullptr);
  ASSERT_EQ(ripper.Devices().Count(), 1);
  TMMCDDeviceInfo* drive = ripper.Devices().GetDevice(0);
  drive->ReadSpeed = 1411;
  drive->CopyMode = cmSync;
  const std::string name = drive->Name;
  RipperHost.Ripper = &ripper;

  for (TModalResult result : {mrCancel, mrOk}) {
    TOptionForm& f = OpenWithRipper(clock);
    ASSERT_TRUE(f.DrivesFilled());
    EXPECT_EQ(Items(f.comboCDADrives), std::vector<std::string>{"<E:> " + name});
    EXPECT_EQ(f.comboCDADriveType->Items()->Count(), 25);
    EXPECT_EQ(f.comboCDADriveType->Items()->Strings(24), "SCSI-YAMAHA");
    EXPECT_EQ(f.comboCDACopyMode->ItemIndex(), 2);
    EXPECT_EQ(Items(f.comboCDASpeed),
              (std::vector<std::string>{"Default", " 4.00 X", " 8.00 X", "16.00 X", "32.00 X"}));
    EXPECT_EQ(f.comboCDASpeed->Text(), " 8.00 X");
    Pick(f.comboCDASpeed, 3);
    Pick(f.comboCDACopyMode, 0);
    Pick(f.comboCDADriveType, 1);
    Close(result);
    if (result == mrCancel) {
      EXPECT_EQ(drive->ReadSpeed, 1411);
      EXPECT_EQ(Stored(name, "Speed"), "-99");
    }
  }
  drive = ripper.Devices().GetDevice(0);
  EXPECT_EQ(drive->ReadSpeed, 2822);
  EXPECT_EQ(drive->CopyMode, cmNormal);
  EXPECT_EQ(drive->DeviceType, TCDDeviceType(1));
  EXPECT_EQ(Stored(name, "Speed"), "2822");
  EXPECT_EQ(Stored(name, "CopyMode"), "0");
  EXPECT_EQ(Stored(name, "Type"), "1");
}

// The type and speed stored on OK reach a CD track a deck plays, through the program's CD
// glue, not only the ripper.
TEST_F(OptionsDrives, TheStoredSpeedReachesATrackADeckPlays) {
  TVirtualClock clock;
  TMMCDReader ripper(nullptr);
  RipperHost.Ripper = &ripper;
  TOptionForm& f = OpenWithRipper(clock);
  ASSERT_TRUE(f.DrivesFilled());
  Pick(f.comboCDASpeed, 2);  // 8.00 X
  Close(mrOk);
  ASSERT_EQ(Stored(ripper.Devices().GetDevice(0)->Name, "Speed"), "1411");
  InstallCDFrontEnd(AppSettings);
  RegisterAudioFileClasses();
  auto drive = aspi::FindSimDrive("Sim");
  ASSERT_TRUE(drive);
  drive->ClearCommandLog();
  {
    TVIRurerFileChannel deck(nullptr);
    deck.SetFileName(MappedDriveFolder('E') + "/Track01.cda");
    EXPECT_FALSE(deck.IsEmpty());
  }
  RemoveCDFrontEnd();
  const auto log = drive->CommandLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::vector<uint8_t>& C) {
    return C[0] == 0xBB && C[2] == (1411 >> 8) && C[3] == (1411 & 255);
  })) << "SET CD SPEED 1411";
}

TEST_F(OptionsDrives, WithoutTheRipperTheDriveListsAreDisabled) {
  TVirtualClock clock;
  TOptionForm& f = OpenWithRipper(clock);
  EXPECT_FALSE(f.DrivesFilled());
  EXPECT_FALSE(f.comboCDADrives->Enabled());
  EXPECT_FALSE(f.comboCDASpeed->Enabled());
  Close(mrOk);
}

}  // namespace
