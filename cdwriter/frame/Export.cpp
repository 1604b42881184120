// The library's 81 exports: thin entries that test their handles, run their bodies under
// the export guard (frame/MsgVec.h) and answer. Nothing is thrown across them.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Brannock.h"
#include "devices/CDWriter.h"
#include "devices/CacheThread.h"
#include "frame/ASPIManager.h"
#include "frame/MsgVec.h"
#include "layout/CueSheet.h"
#include "layout/DirTree.h"
#include "layout/IsoImage.h"
#include "layout/SessionImport.h"

namespace {

// A body whose answer is not a code: a raised error is kept as the last error and the
// null answer is given.
template <class T, class F>
T GuardValue(T NullAnswer, F&& Body) {
  // Answer changes only when Body returns normally, so after a throw it still holds NullAnswer.
  // The guard's own result is not needed and is dropped.
  T Answer = NullAnswer;
  GuardCall([&]() -> int32_t {
    Answer = Body();
    return 1;
  });
  return Answer;
}

// Static storage, so the pointer given for a null handle stays valid and callers get text rather
// than null.
const char EmptyText[] = "";

// A handle is the ASPIDevice pointer itself, unchecked. It must come from Handle and still be
// alive; a cast from a derived class's pointer could give another address.
ASPIDevice* Dev(CDRDEVICE Device) { return reinterpret_cast<ASPIDevice*>(Device); }
// The run-time cast tells recorders from other devices: a live handle to a unit that is no
// CDWriter gives null, the same as a null handle, and the exports below treat both alike.
CDWriter* Writer(CDRDEVICE Device) { return Device ? dynamic_cast<CDWriter*>(Dev(Device)) : nullptr; }

// A device operation that reports by its result: the last error stays as it was.
template <class F>
int32_t Unraised(F&& Body) {
  // Body's answer is taken from Result, not from the guard, so a body that throws before it
  // returns answers 0.
  int32_t Result = 0;
  GuardCall([&] { return Result = Body(); });
  return Result;
}
CDRDEVICE Handle(ASPIDevice* Device) { return reinterpret_cast<CDRDEVICE>(Device); }

}  // namespace

// ---------------------------------------------------------------------------------
// Host adapters and devices.

// The adapter handle: the manager is one per library, whatever handle is passed.
struct CDRAdapter_ {
  // Never read: the handle carries no state, and the exports test it only for null.
  int32_t Unused = 0;
};

// Without memory the answer is null instead of an exception, and the other adapter exports then do
// nothing with that handle.
BRANNOCK_API CDRADAPTER ASPIAdapter_New() { return new (std::nothrow) CDRAdapter_; }

// Frees only the handle. The loaded layer and its devices stay until ASPIAdapter_ShutdownManager,
// which needs a handle that is not null, so shut down before deleting the last one.
BRANNOCK_API int32_t ASPIAdapter_Delete(CDRADAPTER Adapter) {
  delete Adapter;
  return 0;
}

// The flags count as set for any nonzero value. 1 means started; 0 means the handle was null, and
// other values are start-up codes.
BRANNOCK_API int32_t ASPIAdapter_StartupManager(CDRADAPTER Adapter, int32_t ScanAllLUNs, int32_t ScanWideTargets,
                                                int32_t RaiseErrors) {
  if (!Adapter) return 0;
  return GuardCall([&] { return ASPIStartup(ScanAllLUNs != 0, ScanWideTargets != 0, RaiseErrors != 0); });
}

// Here 0 is also the good result, since ASPIShutdown passes on what closing the trace gave. Device
// handles obtained earlier are dead afterwards.
BRANNOCK_API int32_t ASPIAdapter_ShutdownManager(CDRADAPTER Adapter) {
  if (!Adapter) return 0;
  return GuardCall([] { return ASPIShutdown(); });
}

// Adapter 255 stands for any address, so the first device in scan order whose type bit is in
// TypeMask is given.
BRANNOCK_API CDRDEVICE ASPIAdapter_FindDeviceObject1(CDRADAPTER Adapter, uint32_t TypeMask) {
  if (!Adapter) return nullptr;
  return Handle(ASPIFindDevice(TypeMask, 255, 0, 0, nullptr));
}

BRANNOCK_API CDRDEVICE ASPIAdapter_FindDeviceObject2(CDRADAPTER Adapter, uint32_t TypeMask, const char* ProductId) {
  if (!Adapter) return nullptr;
  return Handle(ASPIFindDevice(TypeMask, 255, 0, 0, ProductId));
}

// The three numbers are cut to bytes. HostAdapter 255 therefore searches all adapters, and Target
// and Lun are then ignored.
BRANNOCK_API CDRDEVICE ASPIAdapter_FindDeviceObject3(CDRADAPTER Adapter, uint32_t TypeMask, uint32_t HostAdapter,
                                                     uint32_t Target, uint32_t Lun) {
  if (!Adapter) return nullptr;
  return Handle(ASPIFindDevice(TypeMask, uint8_t(HostAdapter), uint8_t(Target), uint8_t(Lun), nullptr));
}

// Counts the adapters the layer reported, including those whose inquiry failed and which hold no
// devices.
BRANNOCK_API int32_t ASPIAdapter_GetAdapterCount(CDRADAPTER Adapter) {
  return Adapter ? ASPIManager().AdapterCount : 0;
}

BRANNOCK_API const char* ASPIDevice_GetVendorId(CDRDEVICE Device) {
  return Device ? Dev(Device)->VendorId() : EmptyText;
}

BRANNOCK_API const char* ASPIDevice_GetProductId(CDRDEVICE Device) {
  return Device ? Dev(Device)->ProductId() : EmptyText;
}

BRANNOCK_API const char* ASPIDevice_GetFirmwareLevel(CDRDEVICE Device) {
  return Device ? Dev(Device)->Revision() : EmptyText;
}

// 0 is given for a null handle here and in the four getters that follow, where it can also be a
// real value: adapter 0, target 0 or LUN 0. Callers must test the handle themselves.
BRANNOCK_API uint16_t ASPIDevice_GetModel(CDRDEVICE Device) { return Device ? Dev(Device)->ModelId() : 0; }

BRANNOCK_API uint8_t ASPIDevice_GetDeviceType(CDRDEVICE Device) { return Device ? Dev(Device)->DeviceType() : 0; }

BRANNOCK_API uint8_t ASPIDevice_GetAdapter(CDRDEVICE Device) { return Device ? Dev(Device)->Adapter() : 0; }

BRANNOCK_API uint8_t ASPIDevice_GetId(CDRDEVICE Device) { return Device ? Dev(Device)->Target() : 0; }

BRANNOCK_API uint8_t ASPIDevice_GetLogUnitNum(CDRDEVICE Device) { return Device ? Dev(Device)->Lun() : 0; }

// A unit that is not ready is an ordinary answer, so it goes through Unraised and leaves the last
// error alone.
BRANNOCK_API int32_t ASPIDevice_TestUnitReady(CDRDEVICE Device) {
  if (!Device) return 0;
  return Unraised([&] { return Dev(Device)->TestUnitReady(); });
}

// ---------------------------------------------------------------------------------
// Errors, events, abort and conversions.

BRANNOCK_API const char* CDR_GetLastError(int32_t Code) { return GetLastErrorText(Code); }

// There is one registration call behind both exports: a null Callback with UserValue 0 does here
// exactly what CDR_EventUnregisterCallback does, except that the answer is 1 instead of 0.
BRANNOCK_API int32_t CDR_EventRegisterCallback(CDREventCallback Callback, intptr_t UserValue) {
  RegisterEventCallback(Callback, UserValue);
  return 1;
}

BRANNOCK_API int32_t CDR_EventUnregisterCallback() {
  RegisterEventCallback(nullptr, 0);
  return 0;
}

// The answer is the handle just passed in, not the one registered before, so a caller that wants
// to restore an earlier event must remember it.
BRANNOCK_API HANDLE CDR_RegisterAbortEvent(HANDLE Event) {
  SetAbortEvent(Event);
  return Event;
}

BRANNOCK_API void CDR_UnregisterAbortEvent() { SetAbortEvent(nullptr); }

// Reads three bytes in the order minute, second, frame. A null pointer gives 0, which can also be
// a true address.
BRANNOCK_API int32_t CDR_ConvertMSF2LBA(const uint8_t* MSF) { return MSF ? MSFToLBA(MSF[0], MSF[1], MSF[2]) : 0; }

// The parts are cut to bytes before the conversion, so this gives the same result as the
// three-byte form; a value such as 256 counts as 0.
BRANNOCK_API int32_t CDR_ConvertMSF2LBA2(int32_t M, int32_t S, int32_t F) {
  return MSFToLBA(uint8_t(M), uint8_t(S), uint8_t(F));
}

BRANNOCK_API int32_t CDR_ConvertMSF2Blocks(const uint8_t* MSF) { return MSF ? MSFToBlocks(MSF[0], MSF[1], MSF[2]) : 0; }

BRANNOCK_API int32_t CDR_ConvertMSF2Blocks2(int32_t M, int32_t S, int32_t F) {
  return MSFToBlocks(uint8_t(M), uint8_t(S), uint8_t(F));
}

// The result goes into the caller's buffer, and a null buffer is passed over without a sign.
BRANNOCK_API void CDR_ConvertLBA2MSF(int32_t Address, uint8_t* MSF) {
  if (MSF) LBAToMSF(Address, MSF);
}

BRANNOCK_API void CDR_ConvertBlocks2MSF(int32_t Blocks, uint8_t* MSF) {
  if (MSF) BlocksToMSF(Blocks, MSF);
}

// ---------------------------------------------------------------------------------
// Cache settings: stored as given (byte settings keep their low byte).

BRANNOCK_API int32_t CacheThread_GetEnabled() { return CacheSettings().Enabled; }
BRANNOCK_API int32_t CacheThread_SetEnabled(int32_t Enabled) { return CacheSettings().Enabled = Enabled; }
BRANNOCK_API uint8_t CacheThread_GetSize() { return CacheSettings().Size; }
// The answer is the value as stored, not as asked for: 300 keeps its low byte and both stores and
// returns 44. Comparing it with the argument shows whether it fitted.
BRANNOCK_API uint8_t CacheThread_SetSize(int32_t Megabytes) { return CacheSettings().Size = uint8_t(Megabytes); }
BRANNOCK_API uint16_t CacheThread_GetAlignment() { return CacheSettings().Alignment; }
BRANNOCK_API uint16_t CacheThread_SetAlignment(int32_t Alignment) {
  return CacheSettings().Alignment = uint8_t(Alignment);
}
BRANNOCK_API int32_t CacheThread_GetPriority() { return CacheSettings().Priority; }
BRANNOCK_API int32_t CacheThread_SetPriority(int32_t Priority) { return CacheSettings().Priority = Priority; }
BRANNOCK_API uint8_t CacheThread_GetEmptyPercentage() { return CacheSettings().EmptyPercentage; }
BRANNOCK_API uint8_t CacheThread_SetEmptyPercentage(int32_t Percent) {
  return CacheSettings().EmptyPercentage = uint8_t(Percent);
}

// ---------------------------------------------------------------------------------
// Recorders.

// The recorder exports take a recorder; any other device gets the null answer.
BRANNOCK_API int32_t CDWriter_GetDiscStatus(CDRDEVICE Device, DiscStatusRecord* Status) {
  CDWriter* W = Writer(Device);
  if (!W || !Status) return 0;
  return Unraised([&] { return W->DoGetDiscStatus(*Status); });
}

BRANNOCK_API int32_t CDWriter_IsDiscWritable(CDRDEVICE Device, int32_t* State) {
  CDWriter* W = Writer(Device);
  if (!W || !State) return 0;
  return Unraised([&] {
    // Preset so that State has a defined value even when the call leaves Value alone. If the call
    // throws, the line that writes State is not reached and the caller's variable keeps its old
    // content.
    uint32_t Value = 255;
    const int32_t Result = W->DoGetWriteStatus(Value);
    *State = int32_t(Value);
    return Result;
  });
}

BRANNOCK_API int32_t CDWriter_EjectDisc(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  if (!W) return 0;
  return Unraised([&] { return W->EjectDisc(false); });
}

BRANNOCK_API int32_t CDWriter_LoadDisc(CDRDEVICE Device, int32_t WaitReady) {
  CDWriter* W = Writer(Device);
  if (!W) return 0;
  return Unraised([&] { return W->LoadDisc(WaitReady != 0, false); });
}

// SpeedIndex is cut to a byte before it reaches the recorder; it is an index, which
// CDWriter_CalcSpeed turns into a factor.
BRANNOCK_API int32_t CDWriter_SetWriteParameters(CDRDEVICE Device, int32_t SpeedIndex) {
  CDWriter* W = Writer(Device);
  if (!W) return 0;
  return Unraised([&] { return W->DoSetWriteParameters(uint8_t(SpeedIndex), true); });
}

// Runs under GuardCall directly, not Unraised like the calls above, so a raised error is kept as
// the last error and the answer is the guard's.
BRANNOCK_API int32_t CDWriter_EraseDisc(CDRDEVICE Device, int32_t EraseType) {
  CDWriter* W = Writer(Device);
  if (!W) return 0;
  return GuardCall([&] { return W->EraseDisc(EraseType, true); });
}

// Reads what the object holds and sends nothing to the drive, as do the getters below. 0 can mean
// no flags or no recorder.
BRANNOCK_API uint32_t CDWriter_GetWriteFlags(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->WriteFlags : 0;
}

BRANNOCK_API uint32_t CDWriter_GetWriteSpeedMask(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->WriteSpeedMask : 0;
}

BRANNOCK_API uint8_t CDWriter_GetMinWriteSpeed(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->LowestWriteSpeed : 0;
}

BRANNOCK_API uint8_t CDWriter_GetMaxWriteSpeed(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->HighestWriteSpeed : 0;
}

// The device is ignored, so the factor can be had without a recorder and a null handle is fine.
BRANNOCK_API uint8_t CDWriter_CalcSpeed(CDRDEVICE, int32_t SpeedIndex) { return SpeedFactor(SpeedIndex); }

BRANNOCK_API uint8_t CDWriter_GetWriteMode(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->WriteMode : 0;
}

BRANNOCK_API uint8_t CDWriter_GetTestMode(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->TestMode : 0;
}

// One common bit is enough: with flags 0x05 and Mask 0x06 the shared bit 0x04 gives 1.
BRANNOCK_API int32_t CDWriter_IsFlagSet(CDRDEVICE Device, uint32_t Mask) {
  CDWriter* W = Writer(Device);
  return W && (W->WriteFlags & Mask) ? 1 : 0;
}

// Needs all bits of Mask to be clear. It is not the reverse of CDWriter_IsFlagSet: without a
// recorder both answer 0.
BRANNOCK_API int32_t CDWriter_IsFlagClear(CDRDEVICE Device, uint32_t Mask) {
  CDWriter* W = Writer(Device);
  return W && !(W->WriteFlags & Mask) ? 1 : 0;
}

// An address of 0 is also the answer when there is no recorder, so test the handle before relying
// on it; the same holds for the two getters below.
BRANNOCK_API int32_t CDWriter_GetNextLBA(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->NextWriteAddress : 0;
}

BRANNOCK_API int32_t CDWriter_GetLastLBA(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->LastAddress : 0;
}

BRANNOCK_API int32_t CDWriter_GetTrackLBA(CDRDEVICE Device) {
  CDWriter* W = Writer(Device);
  return W ? W->TrackAddress : 0;
}

// A null device or record does nothing and answers "Failure!", as the other exports do:
// a "success" for a recording that never happened would be reported to the user as done.
BRANNOCK_API int32_t CDWriter_RecordDiscAtOnce(CDRDEVICE Device, DAORecord* Record) {
  CDWriter* W = Writer(Device);
  if (!W || !Record) return 0;
  return GuardCall([&] { return W->RecordDiscAtOnce(*Record); });
}

BRANNOCK_API int32_t CDWriter_RecordTrackAtOnce(CDRDEVICE Device, TAORecord* Record) {
  CDWriter* W = Writer(Device);
  if (!W || !Record) return 0;
  return GuardCall([&] { return W->RecordTrackAtOnce(*Record); });
}

// A null recorder records nothing, and says so.
BRANNOCK_API int32_t CDWriter_RecordCDFSDisc(CDRDEVICE Device, DirTree* Tree, ISOParametersEx* Parameters,
                                             WriteOptions* Options, int32_t Mode2) {
  // Options is not tested, so a null goes on to RecordCDFSDisc as it is, while a null tree or null
  // parameters end here with 0.
  CDWriter* W = Writer(Device);
  if (!W || !Tree || !Parameters) return 0;
  return GuardCall([&] { return RecordCDFSDisc(*W, *Tree, *Parameters, Options, Mode2 != 0); });
}

BRANNOCK_API int32_t CDWriter_RecordISO9660Disc(CDRDEVICE Device, DirTree* Tree, ISOParameters* Parameters,
                                                WriteOptions* Options, int32_t Mode2) {
  // Only what is used here is tested. The tree and the kind of device are checked by
  // CDWriter_RecordCDFSDisc, which does the work with the widened parameters.
  if (!Device || !Parameters) return 0;
  ISOParametersEx Ex = ToParametersEx(*Parameters);
  return CDWriter_RecordCDFSDisc(Device, Tree, &Ex, Options, Mode2);
}

// The import answers 1 whatever happens; its callers test the tree it gives.
BRANNOCK_API int32_t CDWriter_ImportLastSession(CDRDEVICE Device, int32_t Joliet, SessionInfo* Info,
                                                DirTree** Tree) MM_MEETS_FORCED_UNWIND;
BRANNOCK_API int32_t CDWriter_ImportLastSession(CDRDEVICE Device, int32_t Joliet, SessionInfo* Info, DirTree** Tree) {
  // With a null Tree there is nowhere to put a result. In the other cases the pointer is cleared
  // first, so each early return leaves null for the caller to test.
  if (!Device || !Tree) return 1;
  *Tree = nullptr;
  // The cast asks for a CDRomDevice, not a CDWriter, because importing only reads.
  auto* Reader = dynamic_cast<CDRomDevice*>(Dev(Device));
  if (!Reader) return 1;
  try {
    *Tree = ImportLastSession(*Reader, Joliet != 0, Info).release();
  } catch (TForcedUnwind&) {
    // This handler must stand before the general one, which would swallow the unwind instead of
    // letting it go on.
    throw;
  } catch (...) {
    *Tree = nullptr;
  }
  return 1;
}

// ---------------------------------------------------------------------------------
// Directory trees.

BRANNOCK_API DirTree* DirTree_Create(const DirTreePathRecord* Paths, int32_t Count) {
  if (!Paths) return nullptr;
  return GuardValue<DirTree*>(nullptr, [&] {
    std::vector<TTreePath> List;
    // A Count of 0 or less skips the loop, and CreateDirTree is then called with an empty list.
    for (int32_t I = 0; I < Count; ++I) {
      const DirTreePathRecord& R = Paths[I];
      TTreePath P;
      // Null strings in the record are replaced by empty text, so both fields may be left out by
      // the caller.
      P.Path = R.Path ? R.Path : "";
      P.TargetFolder = R.TargetFolder ? R.TargetFolder : "";
      P.KeepFullPath = R.KeepFullPath != 0;
      P.LongNames = R.LongNames != 0;
      P.Subfolders = R.Subfolders != 0;
      P.Hidden = R.Hidden != 0;
      P.System = R.System != 0;
      P.ArchiveOnly = R.ArchiveOnly != 0;
      List.push_back(P);
    }
    return CreateDirTree(List).release();
  });
}

// Null is allowed, since deleting it does nothing. Node pointers obtained from the tree must not
// be used afterwards.
BRANNOCK_API void DirTree_Free(DirTree* Tree) { delete Tree; }

BRANNOCK_API void DirTree_Merge(DirTree* Tree, DirTree* Other, int32_t ReplaceDirectories, int32_t ReplaceMode) {
  if (!Tree || !Other) return;
  // The export has no answer, so a failed merge shows only in the last error; the 1 merely tells
  // the guard that the body ended well.
  GuardCall([&] {
    MergeDirTree(*Tree, *Other, ReplaceDirectories != 0, ReplaceMode);
    return 1;
  });
}

// Root receives the tree's own pointer, not a copy. On a 0 answer it is left unwritten.
BRANNOCK_API int32_t DirTree_GetRootNode(DirTree* Tree, DirNode** Root) {
  if (!Tree || !Root) return 0;
  *Root = Tree->Root;
  return 1;
}

BRANNOCK_API uint16_t DirTree_GetMaxDirDepth(DirTree* Tree) { return Tree ? Tree->Depth : 0; }
BRANNOCK_API uint16_t DirTree_GetDirCount(DirTree* Tree) { return Tree ? Tree->DirCount : 0; }
BRANNOCK_API uint32_t DirTree_GetFileCount(DirTree* Tree) { return Tree ? Tree->FileCount : 0; }

// All sectors of the files in bytes; a tree beyond 4 GiB shows the largest value rather
// than a small one that would seem to fit a disc.
BRANNOCK_API uint32_t DirTree_GetTotalFileSize(DirTree* Tree) {
  // The product is formed in 64 bits: 2097152 sectors make 4294967296 bytes, which would wrap to 0
  // in 32 bits and is shown as 4294967295 instead. 330000 sectors give 675840000 unchanged.
  return Tree ? uint32_t(std::min<uint64_t>(uint64_t(Tree->AllSectors) * 2048, 0xFFFFFFFFu)) : 0;
}

BRANNOCK_API uint32_t DirTree_GetTotalDiscSpace(DirTree* Tree) { return DirTree_GetTotalFileSize(Tree); }

// ---------------------------------------------------------------------------------
// Cue sheets.

BRANNOCK_API CueSheet* CueSheet_CreateFile(const char* Path, int32_t Events) {
  // A sheet that raises an error while compiling gives null. Otherwise release hands it to the
  // caller, who ends it with CueSheet_Free.
  if (!Path) return nullptr;
  return GuardValue<CueSheet*>(nullptr, [&] { return CompileCueSheetFile(Path, Events != 0).release(); });
}

BRANNOCK_API CueSheet* CueSheet_CreateEasy(const CueSheetEasyRecord* Record, int32_t Events) {
  if (!Record) return nullptr;
  return GuardValue<CueSheet*>(nullptr, [&] { return CompileCueSheetEasy(*Record, Events != 0).release(); });
}

// Ends sheets from both create exports; null does nothing. Read what is needed from the sheet
// before this call.
BRANNOCK_API void CueSheet_Free(CueSheet* Sheet) { delete Sheet; }

// The getters do not test the handle beyond null.
BRANNOCK_API DiscLayout* CueSheet_GetDiscLayout(CueSheet* Sheet) { return Sheet ? Sheet->Layout : nullptr; }
BRANNOCK_API FILECB* CueSheet_GetFILECB(CueSheet* Sheet) { return Sheet ? Sheet->Files : nullptr; }
BRANNOCK_API uint16_t CueSheet_GetFileCount(CueSheet* Sheet) { return Sheet ? Sheet->FileCount : 0; }
BRANNOCK_API uint16_t CueSheet_GetTrackCount(CueSheet* Sheet) { return Sheet ? Sheet->TrackCount : 0; }
BRANNOCK_API uint16_t CueSheet_GetCuePointCount(CueSheet* Sheet) { return Sheet ? Sheet->CuePointCount : 0; }
BRANNOCK_API uint32_t CueSheet_GetTotalDataLen(CueSheet* Sheet) { return Sheet ? Sheet->TotalDataLength : 0; }
BRANNOCK_API int32_t CueSheet_GetHighLBA(CueSheet* Sheet) { return Sheet ? Sheet->HighAddress : 0; }
// 0 comes back for a null sheet without any check having run.
BRANNOCK_API int32_t CueSheet_Check(CueSheet* Sheet) { return Sheet ? CheckCueSheet(*Sheet) : 0; }
