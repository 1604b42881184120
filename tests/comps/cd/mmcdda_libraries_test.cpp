// The ASPI libraries in their order: WNASPI32, then C2ASPI, then ASAPI with its own entry
// names, seen by a probe run from a folder of its own with MM_LIBRARY_PATH naming test
// copies of the stand-in.
#include "CDTestSupport.h"

using namespace cdtest;

class CDDALibraries : public TCDTest {};

TEST_F(CDDALibraries, FallbackOrder) {
  AddDrive("Sim", {});
  std::filesystem::create_directories(Path("program"));
  std::filesystem::create_directories(Path("both"));
  std::filesystem::create_directories(Path("asapi"));
  std::filesystem::copy_file(MM_ASPI_PROBE, Path("program/aspi_probe"));
  std::filesystem::permissions(Path("program/aspi_probe"), std::filesystem::perms::owner_all);
  std::string libs = MM_ASPI_LIBS;
  std::filesystem::copy_file(libs + "/libc2aspi.so", Path("both/libc2aspi.so"));
  std::filesystem::copy_file(libs + "/libasapi.so", Path("both/libasapi.so"));
  std::filesystem::copy_file(libs + "/libasapi.so", Path("asapi/libasapi.so"));
  // The platform library comes from the build's folder; the ASPI libraries do not.
  std::string env = "MM_REGISTRY_DIR='" + Path("registry") + "' MM_RUNTIME_DIR='" + Path("runtime") +
                    "' LD_LIBRARY_PATH='" + std::filesystem::path(MM_ASPI_PROBE).parent_path().string() + "' ";
  struct TRow {
    const char* Name;
    std::string LibraryPath;
    std::string Expected;
  } rows[] = {
      {"none: the device controls", Path("empty"), "none 0 1 1\n"},
      {"C2ASPI before ASAPI", Path("both"), "C2ASPI.DLL 0 0 1\n"},
      {"ASAPI by its own names", Path("asapi"), "ASAPI.DLL 0 0 1\n"},
  };
  for (const TRow& row : rows)
    EXPECT_EQ(Shell(env + "MM_LIBRARY_PATH='" + row.LibraryPath + "' '" + Path("program/aspi_probe") + "' 2>&1"),
              row.Expected)
        << row.Name;
}
