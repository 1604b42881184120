// The library as the programs see it: loaded by name, exactly its 81 exports, and the
// answers every export gives to null handles and null records.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "BrannockTestSupport.h"
#include "TestExports.h"

namespace {

// The interface header compiles in a program as it does in the library; its
// static_asserts pin the records' offsets in both.
static_assert(sizeof(TAORecord) == 168 && sizeof(DAORecord) == 72 && sizeof(FILECB) == 48);

// /proc/self/exe is Linux's link to the running program, and canonical() follows it to the real
// file, so the library is looked for beside the test binary whatever the current folder is.
std::string TestFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

// The comparison is between two sets, so it fails in both directions: for a listed name the
// library doesn't export and for an exported name that isn't on the list.
TEST(Exports, ExactlyTheInterfaceIsExported) {
  std::set<std::string> expected;
// BRANNOCK_EXPORTS applies the macro to each name in its list, and # turns the name into a string,
// so each one becomes an insert. A name listed twice would collapse in the set and fail the count
// of 81.
#define BRANNOCK_NAME(Name) expected.insert(#Name);
  BRANNOCK_EXPORTS(BRANNOCK_NAME)
#undef BRANNOCK_NAME
  ASSERT_EQ(expected.size(), 81u);

  const auto exported = DefinedDynamicSymbols(TestFolder() + "/libbrannock.so");
  // Stops the test here when the symbols couldn't be read, because the next line dereferences the
  // result.
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, expected);
}

TEST(Exports, ProgramBindsEveryName) {
  TBrannock b;
  ASSERT_NE(b.Module, nullptr);
  // A plain EXPECT is enough here, since the lookups below use only b.Module. The tests that call
  // through b's members assert this instead, so they never reach a call with a name unbound.
  EXPECT_EQ(b.Missing, 0);
  // The names the mixing program binds, in its order.
  // clang-format off
  const char* program[] = {
      "CDR_GetLastError", "CDR_EventRegisterCallback", "CDR_EventUnregisterCallback", "CDR_RegisterAbortEvent",
      "CDR_UnregisterAbortEvent", "CDR_ConvertMSF2LBA", "CDR_ConvertMSF2LBA2", "CDR_ConvertMSF2Blocks",
      "CDR_ConvertMSF2Blocks2", "CDR_ConvertLBA2MSF", "CDR_ConvertBlocks2MSF", "ASPIAdapter_New",
      "ASPIAdapter_Delete", "ASPIAdapter_ShutdownManager", "ASPIAdapter_StartupManager",
      "ASPIAdapter_FindDeviceObject1", "ASPIAdapter_FindDeviceObject2", "ASPIAdapter_FindDeviceObject3",
      "ASPIAdapter_GetAdapterCount", "ASPIDevice_GetVendorId", "ASPIDevice_GetProductId",
      "ASPIDevice_GetFirmwareLevel", "ASPIDevice_GetModel", "ASPIDevice_GetDeviceType", "ASPIDevice_GetAdapter",
      "ASPIDevice_GetId", "ASPIDevice_GetLogUnitNum", "ASPIDevice_TestUnitReady", "CacheThread_GetEnabled",
      "CacheThread_GetSize", "CacheThread_GetAlignment", "CacheThread_GetPriority",
      "CacheThread_GetEmptyPercentage", "CacheThread_SetEnabled", "CacheThread_SetSize",
      "CacheThread_SetAlignment", "CacheThread_SetPriority", "CacheThread_SetEmptyPercentage",
      "CDWriter_GetDiscStatus", "CDWriter_IsDiscWritable", "CDWriter_EjectDisc", "CDWriter_LoadDisc",
      "CDWriter_EraseDisc", "CDWriter_SetWriteParameters", "CDWriter_RecordDiscAtOnce",
      "CDWriter_RecordTrackAtOnce", "CDWriter_ImportLastSession", "CDWriter_RecordISO9660Disc",
      "CDWriter_GetWriteFlags", "CDWriter_GetWriteSpeedMask", "CDWriter_GetMinWriteSpeed",
      "CDWriter_GetMaxWriteSpeed", "CDWriter_CalcSpeed", "CDWriter_GetWriteMode", "CDWriter_GetTestMode",
      "CDWriter_IsFlagSet", "CDWriter_IsFlagClear", "CDWriter_GetNextLBA", "CDWriter_GetLastLBA",
      "CDWriter_GetTrackLBA", "CueSheet_CreateFile", "CueSheet_CreateEasy", "CueSheet_Free",
      "CueSheet_GetDiscLayout", "CueSheet_GetFILECB", "CueSheet_GetFileCount", "CueSheet_GetTrackCount",
      "CueSheet_GetCuePointCount", "CueSheet_GetTotalDataLen", "CueSheet_GetHighLBA", "CueSheet_Check",
      "DirTree_Create", "DirTree_Free", "DirTree_Merge", "DirTree_GetMaxDirDepth", "DirTree_GetDirCount",
      "DirTree_GetFileCount", "DirTree_GetTotalFileSize", "DirTree_GetTotalDiscSpace"};
  // clang-format on
  EXPECT_EQ(std::size(program), 79u);
  // The list has 79 names against 81 exports: CDWriter_RecordCDFSDisc and DirTree_GetRootNode,
  // which the next test calls, are not in it. Printing the name shows which lookup failed, and the
  // loop goes on to the rest.
  for (const char* name : program) EXPECT_NE(GetProcAddress(b.Module, name), nullptr) << name;
}

// The exports are called while the table is being built, row by row in the order written, and the
// answers are compared afterwards. The error text is read before the table and again at the very
// end, so a null path that stored a different message would show up there.
TEST(Exports, NullHandlesGetTheirNullAnswers) {
  TBrannock b;
  ASSERT_EQ(b.Missing, 0);
  // Every failure below must leave this error alone: null answers store nothing.
  b.CDR_GetLastError(0);
  EXPECT_EQ(b.ASPIAdapter_StartupManager(nullptr, -1, -1, -1), 0);
  EXPECT_STREQ(b.CDR_GetLastError(0), "Failure!");  // still nothing stored

  // These records are real and zeroed, so in the calls that take them the device is the only null
  // argument.
  DiscStatusRecord status{};
  int32_t state = 0;
  DAORecord dao{};
  TAORecord tao{};
  WriteOptions options{};
  // Both pointers start null and are checked after the table, which shows that the import and
  // DirTree_GetRootNode put nothing in them.
  DirTree* tree = nullptr;
  DirNode* root = nullptr;
  const CDRDEVICE nodevice = nullptr;
  const CDRADAPTER noadapter = nullptr;
  // Answer is wide enough for an integer or a pointer, so one table serves both; exports that
  // return pointers need the explicit intptr_t cast. The vendor, product and firmware rows
  // dereference the returned text, so those exports must answer a null device with an empty
  // string: a null pointer would crash the test before any comparison.
  struct {
    const char* Name;
    intptr_t Answer;
    intptr_t Expected;
  } cases[] = {
      {"ASPIAdapter_Delete", b.ASPIAdapter_Delete(noadapter), 0},
      {"ASPIAdapter_StartupManager", b.ASPIAdapter_StartupManager(noadapter, -1, -1, -1), 0},
      {"ASPIAdapter_ShutdownManager", b.ASPIAdapter_ShutdownManager(noadapter), 0},
      {"ASPIAdapter_FindDeviceObject1", intptr_t(b.ASPIAdapter_FindDeviceObject1(noadapter, 48)), 0},
      {"ASPIAdapter_FindDeviceObject2", intptr_t(b.ASPIAdapter_FindDeviceObject2(noadapter, 48, "X")), 0},
      {"ASPIAdapter_FindDeviceObject3", intptr_t(b.ASPIAdapter_FindDeviceObject3(noadapter, 48, 255, 0, 0)), 0},
      {"ASPIAdapter_GetAdapterCount", b.ASPIAdapter_GetAdapterCount(noadapter), 0},
      {"ASPIDevice_GetVendorId", *b.ASPIDevice_GetVendorId(nodevice), 0},
      {"ASPIDevice_GetProductId", *b.ASPIDevice_GetProductId(nodevice), 0},
      {"ASPIDevice_GetFirmwareLevel", *b.ASPIDevice_GetFirmwareLevel(nodevice), 0},
      {"ASPIDevice_GetModel", b.ASPIDevice_GetModel(nodevice), 0},
      {"ASPIDevice_GetDeviceType", b.ASPIDevice_GetDeviceType(nodevice), 0},
      {"ASPIDevice_GetAdapter", b.ASPIDevice_GetAdapter(nodevice), 0},
      {"ASPIDevice_GetId", b.ASPIDevice_GetId(nodevice), 0},
      {"ASPIDevice_GetLogUnitNum", b.ASPIDevice_GetLogUnitNum(nodevice), 0},
      {"ASPIDevice_TestUnitReady", b.ASPIDevice_TestUnitReady(nodevice), 0},
      {"CDR_ConvertMSF2LBA", b.CDR_ConvertMSF2LBA(nullptr), 0},
      {"CDR_ConvertMSF2Blocks", b.CDR_ConvertMSF2Blocks(nullptr), 0},
      {"CDWriter_GetDiscStatus", b.CDWriter_GetDiscStatus(nodevice, &status), 0},
      {"CDWriter_IsDiscWritable", b.CDWriter_IsDiscWritable(nodevice, &state), 0},
      {"CDWriter_EjectDisc", b.CDWriter_EjectDisc(nodevice), 0},
      {"CDWriter_LoadDisc", b.CDWriter_LoadDisc(nodevice, 1), 0},
      {"CDWriter_SetWriteParameters", b.CDWriter_SetWriteParameters(nodevice, 4), 0},
      {"CDWriter_EraseDisc", b.CDWriter_EraseDisc(nodevice, 0), 0},
      {"CDWriter_GetWriteFlags", b.CDWriter_GetWriteFlags(nodevice), 0},
      {"CDWriter_GetWriteSpeedMask", b.CDWriter_GetWriteSpeedMask(nodevice), 0},
      {"CDWriter_GetMinWriteSpeed", b.CDWriter_GetMinWriteSpeed(nodevice), 0},
      {"CDWriter_GetMaxWriteSpeed", b.CDWriter_GetMaxWriteSpeed(nodevice), 0},
      {"CDWriter_GetWriteMode", b.CDWriter_GetWriteMode(nodevice), 0},
      {"CDWriter_GetTestMode", b.CDWriter_GetTestMode(nodevice), 0},
      {"CDWriter_IsFlagSet", b.CDWriter_IsFlagSet(nodevice, 0xFFFFFFFF), 0},
      {"CDWriter_IsFlagClear", b.CDWriter_IsFlagClear(nodevice, 0xFFFFFFFF), 0},
      {"CDWriter_GetNextLBA", b.CDWriter_GetNextLBA(nodevice), 0},
      {"CDWriter_GetLastLBA", b.CDWriter_GetLastLBA(nodevice), 0},
      {"CDWriter_GetTrackLBA", b.CDWriter_GetTrackLBA(nodevice), 0},
      // The four recording exports answer "Failure!" for a null device, as the others do.
      {"CDWriter_RecordDiscAtOnce", b.CDWriter_RecordDiscAtOnce(nodevice, &dao), 0},
      {"CDWriter_RecordTrackAtOnce", b.CDWriter_RecordTrackAtOnce(nodevice, &tao), 0},
      {"CDWriter_RecordCDFSDisc", b.CDWriter_RecordCDFSDisc(nodevice, nullptr, nullptr, &options, 0), 0},
      {"CDWriter_RecordISO9660Disc", b.CDWriter_RecordISO9660Disc(nodevice, nullptr, nullptr, &options, 0), 0},
      // The import answers 1 with no tree: its callers test the tree.
      {"CDWriter_ImportLastSession", b.CDWriter_ImportLastSession(nodevice, 1, nullptr, &tree), 1},
      {"DirTree_Create", intptr_t(b.DirTree_Create(nullptr, 1)), 0},
      {"DirTree_GetRootNode", b.DirTree_GetRootNode(nullptr, &root), 0},
      {"DirTree_GetMaxDirDepth", b.DirTree_GetMaxDirDepth(nullptr), 0},
      {"DirTree_GetDirCount", b.DirTree_GetDirCount(nullptr), 0},
      {"DirTree_GetFileCount", b.DirTree_GetFileCount(nullptr), 0},
      {"DirTree_GetTotalFileSize", b.DirTree_GetTotalFileSize(nullptr), 0},
      {"DirTree_GetTotalDiscSpace", b.DirTree_GetTotalDiscSpace(nullptr), 0},
      {"CueSheet_CreateFile", intptr_t(b.CueSheet_CreateFile(nullptr, 0)), 0},
      {"CueSheet_CreateEasy", intptr_t(b.CueSheet_CreateEasy(nullptr, 0)), 0},
      {"CueSheet_GetDiscLayout", intptr_t(b.CueSheet_GetDiscLayout(nullptr)), 0},
      {"CueSheet_GetFILECB", intptr_t(b.CueSheet_GetFILECB(nullptr)), 0},
      {"CueSheet_GetFileCount", b.CueSheet_GetFileCount(nullptr), 0},
      {"CueSheet_GetTrackCount", b.CueSheet_GetTrackCount(nullptr), 0},
      {"CueSheet_GetCuePointCount", b.CueSheet_GetCuePointCount(nullptr), 0},
      {"CueSheet_GetTotalDataLen", b.CueSheet_GetTotalDataLen(nullptr), 0},
      {"CueSheet_GetHighLBA", b.CueSheet_GetHighLBA(nullptr), 0},
      {"CueSheet_Check", b.CueSheet_Check(nullptr), 0},
  };
  for (auto& c : cases) EXPECT_EQ(c.Answer, c.Expected) << c.Name;
  // The import's answer of 1 looks like success, so the untouched tree pointer is the only sign
  // that nothing was imported.
  EXPECT_EQ(tree, nullptr);
  EXPECT_EQ(root, nullptr);

  // The exports without answers accept nulls.
  b.ASPIAdapter_Delete(nullptr);
  // These calls have no result to compare; the test passes them simply by coming back.
  b.DirTree_Free(nullptr);
  b.DirTree_Merge(nullptr, nullptr, 0, 0);
  b.CueSheet_Free(nullptr);
  // The output array is null here, so the conversion must not write its three bytes.
  b.CDR_ConvertLBA2MSF(0, nullptr);
  b.CDR_ConvertBlocks2MSF(0, nullptr);
  EXPECT_EQ(b.CDR_RegisterAbortEvent(nullptr), nullptr);
  b.CDR_UnregisterAbortEvent();
  // Registering answers nonzero even for a null callback, while unregistering answers 0.
  EXPECT_NE(b.CDR_EventRegisterCallback(nullptr, 0), 0);
  EXPECT_EQ(b.CDR_EventUnregisterCallback(), 0);
  EXPECT_STREQ(b.CDR_GetLastError(0), "Failure!");  // nothing was stored on the way
}

TEST(Exports, ConversionsAndSettingsThroughTheLibrary) {
  TBrannock b;
  ASSERT_EQ(b.Missing, 0);
  const uint8_t start[3] = {0, 2, 0};
  // Minute 0, second 2, frame 0 is 2 * 75 = 150 frames, and taking off the 150-frame offset gives
  // LBA 0.
  EXPECT_EQ(b.CDR_ConvertMSF2LBA(start), 0);
  // From minute 90 on, addresses count as negative: 90 * 60 * 75 = 405000, less 450150, is -45150.
  EXPECT_EQ(b.CDR_ConvertMSF2LBA2(90, 0, 0), -45150);
  // 256 becomes 0 and 258 becomes 2, which is 0:02:00 again and so LBA 0.
  EXPECT_EQ(b.CDR_ConvertMSF2LBA2(256 + 0, 256 + 2, 0), 0);  // the low byte of each argument
  // A block count has no 150-frame offset: (1 * 60 + 1) * 75 + 1 = 4576.
  EXPECT_EQ(b.CDR_ConvertMSF2Blocks2(1, 1, 1), 4576);
  uint8_t msf[3];
  // LBA -150 is 0:00:00, so -151 wraps to the top of the range: -151 + 450150 = 449999 frames,
  // which is 99:59:74.
  b.CDR_ConvertLBA2MSF(-151, msf);
  EXPECT_EQ(msf[0], 99);
  EXPECT_EQ(msf[1], 59);
  EXPECT_EQ(msf[2], 74);
  // The round trip proves only that the two directions agree; the value itself is pinned by the
  // check on 1:01:01 above.
  b.CDR_ConvertBlocks2MSF(4576, msf);
  EXPECT_EQ(b.CDR_ConvertMSF2Blocks(msf), 4576);

  // Setters store the value as given (the low byte of byte settings) and return it.
  EXPECT_EQ(b.CacheThread_GetSize(), 2);
  // The cache settings take no handle, so they belong to the library and not to an object. These
  // defaults must be read before the setters below change them.
  EXPECT_EQ(b.CacheThread_GetAlignment(), 8);
  EXPECT_EQ(b.CacheThread_GetEmptyPercentage(), 15);
  // 0x128 is 296, and its low byte 0x28 is 40. The setter returns what it stored, not what it was
  // passed, and the getter must agree.
  EXPECT_EQ(b.CacheThread_SetSize(0x128), 0x28);
  EXPECT_EQ(b.CacheThread_GetSize(), 0x28);
  // 0x930 is 2352; only its low byte 0x30, which is 48, is kept.
  EXPECT_EQ(b.CacheThread_SetAlignment(0x930), 0x30);
  EXPECT_EQ(b.CacheThread_SetEmptyPercentage(90), 90);
  // The priority keeps its sign; cut to an unsigned byte, -2 would come back as 254.
  EXPECT_EQ(b.CacheThread_SetPriority(-2), -2);
  // Any nonzero value is kept as it is, not turned into 1, so a caller that passes -1 for true
  // reads -1 back.
  EXPECT_EQ(b.CacheThread_SetEnabled(-1), -1);
  EXPECT_EQ(b.CacheThread_GetEnabled(), -1);
  // Leaves the setting at 0 and not at -1 for whatever runs later in the process.
  b.CacheThread_SetEnabled(0);
}

}  // namespace
