/*
 * Loads the ASPI layer, builds the adapters and devices found through it, and tears them down
 * again. ASPIStartup runs ASPIInit, which opens the trace, loads and tests the library, and then
 * scans: an adapter that answers its inquiry walks its own targets and keeps the device objects.
 * The state sits in one TASPIManager, and requests built here reach the loaded entry point through
 * ASPISendCommand. ASPIFindDevice lends out pointers that the adapters own, so they end with a
 * shutdown, a new scan or a second start.
 */
#include "frame/ASPIManager.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frame/MsgVec.h"
#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Paths.h"
#include "win/SysInfo.h"

TASPIManager& ASPIManager() {
  static TASPIManager Manager;
  return Manager;
}

// HA_Unique is joined low byte first: bytes 4 to 7 holding 00 00 01 00 give a
// MaximumTransferLength of 65536. ResidualSupported is bit 1 of byte 2, so 0x02 gives 1 and 0x01
// gives 0.
ASPIHostAdapter::ASPIHostAdapter(uint8_t Number, const SRB_HAInquiry& Inquiry)
    : ManagerId(TrimmedIdentification(Inquiry.HA_ManagerId, 16)),
      AdapterId(TrimmedIdentification(Inquiry.HA_Identifier, 16)),
      AdapterNumber(Number),
      OwnScsiId(Inquiry.HA_SCSI_ID),
      MaximumTargets(Inquiry.HA_Unique[3]),
      MaximumTransferLength(uint32_t(Inquiry.HA_Unique[4]) | uint32_t(Inquiry.HA_Unique[5]) << 8 |
                            uint32_t(Inquiry.HA_Unique[6]) << 16 | uint32_t(Inquiry.HA_Unique[7]) << 24),
      AlignmentMask(uint16_t(Inquiry.HA_Unique[0] | Inquiry.HA_Unique[1] << 8)),
      ResidualSupported((Inquiry.HA_Unique[2] >> 1) & 1) {}

ASPIHostAdapter::~ASPIHostAdapter() { FreeDevices(); }

// Tries 8 or 16 targets with 1 or 8 LUNs each, up to 128 inquiries. Devices is appended to, not
// cleared, so a repeated scan needs FreeDevices first or units appear twice.
void ASPIHostAdapter::ScanDevices(bool ScanAllLUNs, bool ScanWideTargets) {
  const uint8_t Targets = ScanWideTargets ? 16 : 8;
  const uint8_t Luns = ScanAllLUNs ? 8 : 1;
  for (uint8_t Target = 0; Target < Targets; ++Target)
    for (uint8_t Lun = 0; Lun < Luns; ++Lun) {
      uint8_t Inquiry[36] = {};
      if (ASPIDevice::InquiryAt(AdapterNumber, Target, Lun, Inquiry, nullptr, false) != 1) continue;
      if (auto Device = CreateDevice(Target, Lun, Inquiry)) Devices.push_back(std::move(Device));
    }
}

void ASPIHostAdapter::FreeDevices() { Devices.clear(); }

DWORD ASPISendCommand(void* Srb) {
  TASPIManager& M = ASPIManager();
  if (!M.SendCommand) {
    // The refusal goes into the block as well, because the callers here read SRB_Status and drop
    // the return value.
    static_cast<SRB_Header*>(Srb)->SRB_Status = SS_NO_ASPI;
    return SS_NO_ASPI;
  }
  return M.SendCommand(Srb);
}

std::string ASPITracePath() { return UserDataFolder() + "ASPI.LOG"; }

int32_t ASPIStartup(bool ScanAllLUNs, bool ScanWideTargets, bool RaiseErrors, const char* LibraryName) {
  const int32_t Result = ASPIInit(LibraryName, TransferLimit, ScanAllLUNs, ScanWideTargets, true);
  if (Result != 1 && RaiseErrors) ThrowMsgVec(-1, {}, Result);
  return Result;
}

int32_t ASPIInit(const char* LibraryName, uint32_t Limit, bool ScanAllLUNs, bool ScanWideTargets, bool OpenTrace) {
  TASPIManager& M = ASPIManager();
  // A second start-up replaces the first: its devices end as after a shutdown.
  if (M.Module || M.Trace || !M.Adapters.empty()) ASPIShutdown();
  // The trace is opened before the load and stays open when the load fails; the test of M.Trace
  // above lets the next start close it.
  if (OpenTrace) {
    ForceDirectories(ExcludeTrailingPathDelimiter(UserDataFolder()));
    M.Trace = std::fopen(ASPITracePath().c_str(), "w");
  }
  const int32_t Result = ASPILoadManager(LibraryName);
  if (Result != 1) return Result;
  ASPIScanAdapters(ScanAllLUNs, ScanWideTargets);
  M.TransferLimit = Limit;
  std::srand(unsigned(std::time(nullptr)));
  return 1;
}

int32_t ASPILoadManager(const char* LibraryName) {
  TASPIManager& M = ASPIManager();
  OSVERSIONINFO Version{};
  Version.dwOSVersionInfoSize = sizeof(Version);
  GetVersionEx(&Version);
  M.PlatformId = Version.dwPlatformId;
  if (LibraryName) {
    M.Module = LoadLibrary(LibraryName);
  } else {
    M.Module = LoadLibrary(M.PlatformId == VER_PLATFORM_WIN32_NT ? "WNASPINT" : "WNASPI9X");
    if (!M.Module) M.Module = LoadLibrary("WNASPI32");
  }
  if (!M.Module) return -2;
  M.GetSupportInfo = reinterpret_cast<TGetASPI32SupportInfo>(GetProcAddress(M.Module, "GetASPI32SupportInfo"));
  M.SendCommand = reinterpret_cast<TSendASPI32Command>(GetProcAddress(M.Module, "SendASPI32Command"));
  M.RegisterClient = reinterpret_cast<TRegisterASPI32Client>(GetProcAddress(M.Module, "RegisterASPI32Client"));
  int32_t Result = 1;
  if (!M.GetSupportInfo || !M.SendCommand) {
    Result = -3;
  } else if (M.RegisterClient && !M.RegisterClient(1)) {
    Result = -14;
  } else {
    const DWORD Info = M.GetSupportInfo();
    // The second byte must be 1 and the low byte is the adapter count: 0x0102 (258) passes with
    // two adapters, 0x0100 with none.
    if (Info < 256 || Info > 511)
      Result = -4;
    else
      M.AdapterCount = uint8_t(Info & 0xFF);
  }
  // The entry points must go with the module: ASPISendCommand tests only SendCommand and would
  // otherwise call into unloaded code.
  if (Result != 1) {
    FreeLibrary(M.Module);
    M.Module = nullptr;
    M.GetSupportInfo = nullptr;
    M.SendCommand = nullptr;
    M.RegisterClient = nullptr;
  }
  return Result;
}

bool ASPIHostAdapterInquiry(uint8_t Adapter, SRB_HAInquiry& Out) {
  std::memset(&Out, 0, sizeof(Out));
  Out.SRB_Cmd = SC_HA_INQUIRY;
  Out.SRB_HaId = Adapter;
  ASPISendCommand(&Out);
  return Out.SRB_Status == SS_COMP;
}

void ASPIScanAdapters(bool ScanAllLUNs, bool ScanWideTargets) {
  TASPIManager& M = ASPIManager();
  M.Adapters.clear();
  for (unsigned Number = 0; Number < M.AdapterCount; ++Number) {
    SRB_HAInquiry Inquiry;
    if (!ASPIHostAdapterInquiry(uint8_t(Number), Inquiry)) {
      // The empty slot keeps the index equal to the adapter number, so loops over Adapters must
      // skip nulls.
      M.Adapters.push_back(nullptr);
      continue;
    }
    auto Adapter = std::make_unique<ASPIHostAdapter>(uint8_t(Number), Inquiry);
    Adapter->ScanDevices(ScanAllLUNs, ScanWideTargets);
    M.Adapters.push_back(std::move(Adapter));
  }
}

bool ASPIGetDeviceType(uint8_t Adapter, uint8_t Target, uint8_t Lun, uint8_t& Type, uint8_t& NextByte) {
  SRB_GDEVBlock Block{};
  Block.SRB_Cmd = SC_GET_DEV_TYPE;
  Block.SRB_HaId = Adapter;
  Block.SRB_Target = Target;
  Block.SRB_Lun = Lun;
  ASPISendCommand(&Block);
  if (Block.SRB_Status != SS_COMP) {
    Type = 31;
    NextByte = 0;
    return false;
  }
  Type = Block.SRB_DeviceType;
  NextByte = Block.SRB_Rsvd1;
  return true;
}

ASPIDevice* ASPIFindDevice(uint32_t TypeMask, uint8_t Adapter, uint8_t Target, uint8_t Lun, const char* ProductId) {
  for (const auto& A : ASPIManager().Adapters) {
    if (!A) continue;
    for (const auto& D : A->Devices) {
      if (ProductId && !SameTextIgnoringCase(ProductId, D->ProductId())) continue;
      if (Adapter != 255 && (Adapter != D->Adapter() || Target != D->Target() || Lun != D->Lun())) continue;
      // Device type 5 needs bit 0x20 in TypeMask. The cut to 16 bits means types 16 to 31 never
      // match, and the remainder keeps the shift below 32.
      if (!(TypeMask & 0xFFFF & (1u << (D->DeviceType() % 32)))) continue;
      return D.get();
    }
  }
  return nullptr;
}

int32_t ASPIShutdown() {
  TASPIManager& M = ASPIManager();
  // The devices are destroyed first, while the layer is still loaded and its entry points can
  // still be called.
  M.Adapters.clear();
  M.AdapterCount = 0;
  if (M.Module) FreeLibrary(M.Module);
  M.Module = nullptr;
  M.GetSupportInfo = nullptr;
  M.SendCommand = nullptr;
  M.RegisterClient = nullptr;
  int32_t Result = 0;
  if (M.Trace) Result = std::fclose(M.Trace);
  M.Trace = nullptr;
  return Result;
}
