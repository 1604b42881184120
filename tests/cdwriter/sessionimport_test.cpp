// Crafted discs to import: every broken descriptor set and directory ends the import with
// no tree and no hang; the export answers 1 and keeps no error.
#include "layout/SessionImport.h"
#include "BrannockTestSupport.h"
#include "DriveTestSupport.h"
#include "IsoTestSupport.h"
#include "SessionTestSupport.h"
#include "base/Clock.h"
#include "rtl/BigEndian.h"
#include "rtl/LittleEndian.h"

namespace {

// A directory record as ECMA-119 lays it out.
std::string DirRecord(const std::string& Id, uint32_t Extent, uint32_t Size, uint8_t Flags) {
  std::string R(33 + Id.size() + (Id.size() % 2 ? 0 : 1), '\0');
  R[0] = char(R.size());
  PutLE32(reinterpret_cast<uint8_t*>(&R[2]), Extent);
  PutBE32(reinterpret_cast<uint8_t*>(&R[6]), Extent);
  PutLE32(reinterpret_cast<uint8_t*>(&R[10]), Size);
  PutBE32(reinterpret_cast<uint8_t*>(&R[14]), Size);
  R[18] = 100;
  R[19] = 1;
  R[20] = 1;
  R[25] = char(Flags);
  R[32] = char(Id.size());
  R.replace(33, Id.size(), Id);
  return R;
}

// A descriptor sector of a type.
std::string Descriptor(uint8_t Type, uint32_t Root = 0) {
  std::string D(2048, '\0');
  D[0] = char(Type);
  D.replace(1, 5, "CD001");
  D[6] = 1;
  if (Type == 1) D.replace(156, 34, DirRecord(std::string(1, '\0'), Root, 2048, 2));
  return D;
}

class SessionImportTest : public drivetest::TDriveTest {
 protected:
  // A valid disc: "A" holding "B.TXT", made by the generator (root at 21, A at 22).
  std::string Valid() {
    WriteWholeFile(Path("t/A/B.TXT"), "b");
    int32_t code = 0;
    isotest::Image(Path("t"), isotest::Parameters(0, false), Path("v.iso"), &code);
    EXPECT_EQ(code, 1);
    return ReadWholeFile(Path("v.iso"));
  }
  // Imports a disc: the code of its failure (1 when a tree came).
  int32_t Import(const std::string& Image, std::unique_ptr<DirTree>* Tree = nullptr) {
    sessiontest::MakeDisc(Path("c"), {{0, Image}}, false);
    AddDrive("R", {{"Disc", Path("c.cue")}});
    Start();
    auto r = Make<CDRomDevice>("R");
    // The import itself gives no tree and no error.
    auto tree = ImportLastSession(*r, false, nullptr);
    SessionInfo info{};
    const int32_t code = drivetest::Raised([&] {
      ReadVolumeDescriptors(*r, 0, info);
      auto t = ImportSessionTree(*r, info, false);
      if (Tree) *Tree = std::move(t);
    });
    EXPECT_EQ(tree != nullptr, code == 1);
    ASPIShutdown();
    return code;
  }
};

TEST_F(SessionImportTest, CraftedDiscs) {
  TVirtualClock clock;
  const std::string valid = Valid();
  auto patched = [&](size_t At, const std::string& Bytes) {
    std::string image = valid;
    image.replace(At, Bytes.size(), Bytes);
    return image;
  };
  const size_t rootA = 21 * 2048 + 68, dirB = 22 * 2048 + 68;
  std::string noTerminator = valid.substr(0, 19 * 2048);
  noTerminator.replace(18 * 2048, 2048, valid.substr(16 * 2048, 2048));
  std::string noPrimary = patched(16 * 2048, "\3");
  noPrimary.replace(17 * 2048, 1, "\3");
  std::string hugeRoot = valid;
  PutLE32(reinterpret_cast<uint8_t*>(&hugeRoot[16 * 2048 + 156 + 10]), 0xFFFFFFFF);
  std::string beyond = valid;
  PutLE32(reinterpret_cast<uint8_t*>(&beyond[rootA + 2]), 100000);
  std::string loop = valid;
  PutLE32(reinterpret_cast<uint8_t*>(&loop[rootA + 2]), 21);
  // 300 levels, each folder the next one's parent.
  std::string deep = std::string(16 * 2048, '\0') + Descriptor(1, 20) + Descriptor(255) + std::string(2 * 2048, '\0');
  for (uint32_t i = 0; i < 300; ++i) {
    std::string d =
        DirRecord(std::string(1, '\0'), 20 + i, 2048, 2) + DirRecord(std::string(1, '\1'), i ? 19 + i : 20, 2048, 2);
    if (i + 1 < 300) d += DirRecord("D", 21 + i, 2048, 2);
    d.resize(2048, '\0');
    deep += d;
  }
  const struct {
    const char* Name;
    std::string Image;
    int32_t Code;
  } rows[] = {
      {"no terminator", noTerminator, -145},
      {"no primary descriptor", noPrimary, -147},
      {"CD002", patched(16 * 2048 + 1, "CD002"), -146},
      {"an associated file", patched(dirB + 25, "\4"), -148},
      {"a folder that is its parent", loop, -148},
      {"300 levels", deep, -125},
      {"a root of 4 GB", hugeRoot, -148},
      {"an extent beyond the disc", beyond, -148},
      {"an identifier beyond its record", patched(rootA + 32, "\310"), -148},
      {"a name with NUL", patched(dirB + 33, std::string(1, '\0')), -148},
      {"a name with a slash", patched(dirB + 33, "/"), -148},
  };
  for (const auto& r : rows) EXPECT_EQ(Import(r.Image), r.Code) << r.Name;
  // A record too short to be one: the rest of its sector holds none, and the import goes on.
  std::unique_ptr<DirTree> tree;
  ASSERT_EQ(Import(patched(rootA, "\24"), &tree), 1);
  EXPECT_EQ(tree->Root->FirstEntry, nullptr);
  ASSERT_EQ(Import(valid, &tree), 1);
  ASSERT_NE(tree->Root->FirstChild, nullptr);
  EXPECT_STREQ(tree->Root->FirstChild->FirstEntry->ShortName, "B.TXT");
  EXPECT_EQ(tree->Root->FirstChild->FirstEntry->SourceAddress, 23u);
  EXPECT_EQ(*tree->Root->FirstChild->FirstEntry->SourceFolder, "A/");
}

TEST_F(SessionImportTest, TheExportKeepsNoError) {
  TBrannock b;
  ASSERT_EQ(b.Missing, 0);
  const std::string valid = Valid();
  std::string broken = valid;
  broken.replace(16 * 2048 + 1, 5, "CD002");
  sessiontest::MakeDisc(Path("c"), {{0, broken}}, false);
  AddDrive("R", {{"Disc", Path("c.cue")}});
  aspi::ReenumerateCDDrives();
  TVirtualClock clock;
  CDRADAPTER adapter = b.ASPIAdapter_New();
  ASSERT_EQ(b.ASPIAdapter_StartupManager(adapter, 0, 0, -1), 1);
  CDRDEVICE dev = b.ASPIAdapter_FindDeviceObject1(adapter, 32);
  ASSERT_NE(dev, nullptr);
  b.CDR_GetLastError(0);
  DirTree* tree = reinterpret_cast<DirTree*>(1);
  SessionInfo info;
  EXPECT_EQ(b.CDWriter_ImportLastSession(dev, 1, &info, &tree), 1);
  EXPECT_EQ(tree, nullptr);
  EXPECT_STREQ(b.CDR_GetLastError(-146), "");
  EXPECT_STREQ(b.CDR_GetLastError(0), "Failure!");  // nothing was stored
  // A good disc gives its tree through the export too.
  b.ASPIAdapter_ShutdownManager(adapter);
  sessiontest::MakeDisc(Path("c"), {{0, valid}}, false);
  aspi::ReenumerateCDDrives();
  ASSERT_EQ(b.ASPIAdapter_StartupManager(adapter, 0, 0, -1), 1);
  dev = b.ASPIAdapter_FindDeviceObject1(adapter, 32);
  EXPECT_EQ(b.CDWriter_ImportLastSession(dev, 1, &info, &tree), 1);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(b.DirTree_GetFileCount(tree), 1u);
  EXPECT_EQ(b.DirTree_GetDirCount(tree), 2);
  b.DirTree_Free(tree);
  b.ASPIAdapter_ShutdownManager(adapter);
  b.ASPIAdapter_Delete(adapter);
}

}  // namespace
