// The recording library's binding: the recorder list of the real library over simulated
// drives, their letters, speeds kept in the registry, and the fixed-field texts.
#include <gtest/gtest.h>

#include "cd/Writer.h"
#include "core/MMUtils.h"
#include "platform/aspi/AspiTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "win/Registry.h"

namespace {

using namespace cdtest;

// Exercises the recorder binding in three ways: its text helpers on plain strings, its device list
// over simulated drives in this process, and its loading by separate programs whose printed output
// is compared. The simulated tests write a drive's values to the registry, enumerate the drives
// again and then call InitWriterDevices, which fills the global WriterDevices. That list,
// WriterLibLoaded and WinNT outlive a single test, so the fixture sets or frees them around each
// one. A chosen speed passes from one load to the next through the registry.
TEST(WriterTexts, TrimFixedStringAndJoinTrimmed) {
  struct TRow {
    const char* Name;
    std::string Field;
    size_t Length;
    std::string Trimmed;
  } rows[] = {
      {"trailing blanks", "PLEXTOR ", 8, "PLEXTOR"},
      {"cut at the length", "CD-R   PREMIUM", 7, "CD-R"},
      {"stops at a zero", std::string("TEAC\0\0\0\0", 8), 8, "TEAC"},
      {"leading blanks stay", "  LG    ", 8, "  LG"},
      {"all blanks", "        ", 8, ""},
  };
  // The length cuts the field before its end is trimmed: "CD-R   PREMIUM" cut at 7 is "CD-R" and
  // three blanks, which leaves "CD-R".
  for (const TRow& r : rows) EXPECT_EQ(TrimFixedString(r.Field.data(), r.Length), r.Trimmed) << r.Name;

  struct TJoin {
    const char* Name;
    const char* A;
    const char* B;
    std::string Joined;
  } joins[] = {
      {"blanks between", "PLEXTOR ", "CD-R   PX-W4012A", "PLEXTOR CD-R   PX-W4012A"},
      {"leading blanks go", "  TEAC", "CD-W552E  ", "TEAC CD-W552E"},
      {"control characters at the ends go", "\x01\tYAMAHA", "CRW2100E\x7f\x05", "YAMAHA CRW2100E\x7f"},
      {"empty vendor", "", "CD-RW 52X", "CD-RW 52X"},
      {"empty product", "SONY", "", "SONY"},
      {"nothing", nullptr, nullptr, ""},
  };
  // Characters up to the blank go from the outer ends, so 0x05 is dropped while 0x7F, which lies
  // above the blank, stays. An empty part leaves no separating blank behind.
  for (const TJoin& j : joins) EXPECT_EQ(JoinTrimmed(j.A, j.B), j.Joined) << j.Name;
}

class WriterBinding : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    // FindWriterDriveLetter takes another walk when this is false, and that walk finds no letter
    // for the simulated drives.
    WinNT = true;
    vcltest::Headless().ClearMessageBoxes();
  }
  void TearDown() override {
    // Freeing still writes the recorders' speeds to the registry, so it comes before the base
    // class's teardown.
    FreeWriterLibrary();
    TCDTest::TearDown();
  }
  // Values go straight under the drive's registry key once AddDrive has run, so a test names just
  // what matters to it. The caller enumerates the drives again after the last one is added.
  void AddRecorder(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Values) {
    AddDrive(Name, {{"Kind", "recorder"}, {"Vendor", "DRENNIC "}, {"PeripheralType", "5"}});
    for (auto& [k, v] : Values) SetString(HKEY_CURRENT_USER, SimKey(Name), k, v);
  }
};

// A is added before B, yet B on target 0 is expected first: the order is that of the scan, not of
// the adding. C is dropped for its target and R because it is a reader.
TEST_F(WriterBinding, RecordersAreListedInScanOrderWithTheirLettersAndSpeeds) {
  AddRecorder("A", {{"Product", "CRD-BP1900P"}, {"Target", "5"}, {"Lun", "3"}});
  AddRecorder("B", {{"Product", "CRD-BP1900P"}, {"Target", "0"}, {"Lun", "0"}, {"WriteSpeeds", "176,352"}});
  AddRecorder("C", {{"Product", "CRD-BP1900P"}, {"Target", "9"}, {"Lun", "0"}});
  AddDrive("R", {{"Target", "2"}});  // a reader
  aspi::ReenumerateCDDrives();

  // The result is not the number of recorders: it is 1 here although two are listed.
  ASSERT_EQ(InitWriterDevices(true), 1);
  EXPECT_TRUE(WriterLibLoaded);
  EXPECT_TRUE(vcltest::Headless().MessageBoxes().empty());
  ASSERT_EQ(WriterDevices.size(), 2u) << "the recorder on target 9 is not asked for";
  struct TRow {
    const char* Sim;
    int Target, Lun;
  } rows[] = {{"B", 0, 0}, {"A", 5, 3}};
  for (size_t i = 0; i < 2; ++i) {
    const TWriterDevice& w = *WriterDevices[i];
    const aspi::TCDDrive drive = DriveNamed(rows[i].Sim);
    EXPECT_EQ(w.TargetId, rows[i].Target) << i;
    EXPECT_EQ(w.Lun, rows[i].Lun) << i;
    EXPECT_EQ(w.HostAdapter, drive.Adapter) << i;
    // Two recorders of one model tell their letters apart by target and LUN.
    EXPECT_EQ(w.DriveLetter, drive.Letter) << "the letter the naming keys give is the drive's own";
    // A letter that was not found would be '?', which sorts below 'D' and fails here too.
    EXPECT_GE(w.DriveLetter, 'D');
    EXPECT_EQ(w.Name, "DRENNIC CRD-BP1900P") << i;
    EXPECT_NE(w.Device, nullptr);
  }
  // The list is made once.
  EXPECT_EQ(InitWriterDevices(false), 1);
  // A second call that appended its finds again would give 4.
  EXPECT_EQ(WriterDevices.size(), 2u);
}

// A simulated recorder set up by its kind alone is a recorder of the library's tables.
TEST_F(WriterBinding, ARecorderNamedByItsKindAloneRecords) {
  AddDrive("W", {{"Kind", "recorder"}});
  aspi::ReenumerateCDDrives();
  ASSERT_EQ(InitWriterDevices(true), 1);
  ASSERT_EQ(WriterDevices.size(), 1u);
  EXPECT_NE(WriterDevices[0]->Device, nullptr);
  EXPECT_EQ(WriterDevices[0]->Name, std::string("DRENNIC ") + aspi::SimRecorderProduct);
}

TEST_F(WriterBinding, SpeedDefaultsByMaskAndIsStoredAtTheEnd) {
  AddRecorder("A", {{"Product", "CRD-BP1900P"}});
  aspi::ReenumerateCDDrives();
  ASSERT_EQ(InitWriterDevices(false), 1);
  ASSERT_EQ(WriterDevices.size(), 1u);
  TWriterDevice& w = *WriterDevices[0];
  // Index 4 belongs to bit 4 of the mask (1 << 4 = 16); without that bit the index is 255.
  EXPECT_EQ(w.SpeedIndex, (w.SpeedMask & 16) ? 4 : 255);
  // The key is built while w is still valid: w refers into WriterDevices, which FreeWriterLibrary
  // empties.
  const std::string key = WriterDeviceKey(w.Vendor, w.Product);
  w.SpeedIndex = 2;
  FreeWriterLibrary();
  EXPECT_FALSE(WriterLibLoaded);
  EXPECT_TRUE(WriterDevices.empty());
  // The library's exports are bound as function pointers, and a freed library must leave them
  // null.
  EXPECT_EQ(brannock::CDR_GetLastError, nullptr);
  // The default of -1 tells a value that was not stored from the stored 2.
  EXPECT_EQ(RegReadVariant(RegRoot, key, "Speed", -1).AsInteger(), 2);
  ASSERT_EQ(InitWriterDevices(false), 1);
  // The stored speed wins over the default taken from the mask.
  EXPECT_EQ(WriterDevices[0]->SpeedIndex, 2);
}

TEST_F(WriterBinding, LettersComeOnlyFromCdRomNamesOfDToZ) {
  AddRecorder("A", {{"Product", "CRD-BP1900P"}, {"Letter", "K"}});
  aspi::ReenumerateCDDrives();
  const aspi::TCDDrive drive = DriveNamed("A");
  EXPECT_EQ(FindWriterDriveLetter(drive.Vendor, drive.Product, drive.Lun, drive.Target), 'K');
  // Vendor, product, LUN and target must all fit; one that differs gives '?'.
  EXPECT_EQ(FindWriterDriveLetter(drive.Vendor, "OTHER", drive.Lun, drive.Target), '?');
  EXPECT_EQ(FindWriterDriveLetter(drive.Vendor, drive.Product, drive.Lun + 1, drive.Target), '?');
  // The same names under C: count for nothing.
  HKEY mounted = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\MountedDevices", 0, KEY_ALL_ACCESS, &mounted), ERROR_SUCCESS);
  BYTE data[1024];
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(RegQueryValueEx(mounted, "\\DosDevices\\K:", nullptr, &type, data, &size), ERROR_SUCCESS);
  RegDeleteValue(mounted, "\\DosDevices\\K:");
  // The value keeps its type and data and changes just its name, so the lookup below can fail for
  // no reason but the letter.
  RegSetValueEx(mounted, "\\DosDevices\\C:", 0, type, data, size);
  RegCloseKey(mounted);
  EXPECT_EQ(FindWriterDriveLetter(drive.Vendor, drive.Product, drive.Lun, drive.Target), '?');
  // Without the CD-ROM class's list, no name is a CD-ROM's.
  EXPECT_FALSE(IsCdromEnumName(drive.InstancePath + "x"));
  // The whole path has to match: one more character at its end was enough to fail above.
  EXPECT_TRUE(IsCdromEnumName(drive.InstancePath));
  // The Windows 9x walk finds nothing here.
  WinNT = false;
  EXPECT_EQ(FindWriterDriveLetter(drive.Vendor, drive.Product, drive.Lun, drive.Target), '?');
  WinNT = true;
}

}  // namespace

namespace {

// What the loading program printed, run from a folder of its own.
std::string RunWriterLoad(const std::string& Program) {
  // The inherited library path is removed and the registry folder is new, so neither can change
  // the outcome. Both output streams are joined because the log lines are compared along with the
  // printed ones.
  return Shell("env -u MM_LIBRARY_PATH MM_REGISTRY_DIR=$(mktemp -d) " + Program + " 2>&1");
}

TEST(WriterLibrary, AMissingLibraryOrExportCountsAsNotLoaded) {
  struct TCase {
    const char* Name;
    std::string Program;
    std::string Expected;
  } cases[] = {
      {"no library", MM_WRITER_LOAD_NONE, ""},
      {"one export missing", MM_WRITER_LOAD_78, "log Brannock.dll lacks the export DirTree_GetTotalDiscSpace\n"},
  };
  // Each load tries again and shows the box again; nothing stays bound.
  for (TCase& c : cases) {
    const std::string box = "log MessageBox: Unable to load Brannock.dll\n";
    // The right side still reads the case's own log line, empty for the first case, and repeats it
    // before the box of each of the three loads. The three boxes shown are listed at the end.
    c.Expected = c.Expected + box + "loaded 0\nbound 0\n" + c.Expected + box + "devices 0\n" + c.Expected + box +
                 "devices 0\nbox Unable to load Brannock.dll\nbox Unable to load Brannock.dll\n"
                 "box Unable to load Brannock.dll\n";
  }
  for (const TCase& c : cases) EXPECT_EQ(RunWriterLoad(c.Program), c.Expected) << c.Name;
}

TEST(WriterLibrary, AFailedManagerStartIsShownOnceAndNotTriedAgain) {
  const std::string text = "Unable to initialize the ASPI manager\nASPI manager was not found on system";
  // The library itself loads and binds. The first device call gives -1 and shows the box; the
  // second gives 0 and adds no box.
  EXPECT_EQ(RunWriterLoad(MM_WRITER_LOAD_FAIL),
            "loaded 1\nbound 1\nlog MessageBox: " + text + "\ndevices -1\n" + "devices 0\nbox " + text + "\n");
}

}  // namespace
