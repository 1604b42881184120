/*
 * Controls CD drives and reads raw audio blocks, either with SCSI commands through an ASPI library
 * or with Windows device control calls. CDDAInit chooses the transport and builds the context the
 * other calls share; a device is then selected, opened and read. Audio comes directly from
 * CDDAReadBlocks, from a background thread filling two buffers in turn, or from overlapping
 * windows joined where their contents agree. MCI supplies the media state, the play mode and,
 * without ASPI, the track times. Most results are 0 for success or a negative code.
 */
#include "cd/MMCDDA.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "aspi/Aspi.h"
#include "aspi/NtCdrom.h"
#include "core/MMUtils.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/Threads.h"
#include "win/Volumes.h"
#include "winmm/MMTimer.h"
#include "winmm/Mci.h"

namespace {

// ---- The process's ASPI binding ----

using TSendCommand = DWORD (*)(void*);
using TGetSupportInfo = DWORD (*)();

// A non-null Library means that Send and Support are both set, since they are stored together
// after both were found. The library stays loaded until the process ends.
struct TAspiBinding {
  std::mutex Lock;
  HMODULE Library = nullptr;
  std::string Name;
  TSendCommand Send = nullptr;
  TGetSupportInfo Support = nullptr;
  ~TAspiBinding() {
    if (Library) FreeLibrary(Library);
  }
};

// Built on first use; the language makes that first construction safe between threads.
TAspiBinding& Aspi() {
  static TAspiBinding B;
  return B;
}

int32_t LoadASPILibrary(const char* Name) {
  TAspiBinding& b = Aspi();
  std::lock_guard<std::mutex> g(b.Lock);
  // The first library bound serves the whole process: a later call returns 0 whatever name it
  // passes.
  if (b.Library) return 0;
  // Keeps Windows from showing its own dialog for a missing library. The previous mode is put back
  // straight after the load, because it applies to the whole process.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibrary(Name);
  SetErrorMode(previous);
  if (!library) return -101;
  // ASAPI.DLL exports the same pair of entry points under names of its own.
  bool asapi = std::string(Name) == "ASAPI.DLL";
  auto send =
      reinterpret_cast<TSendCommand>(GetProcAddress(library, asapi ? "SendASAPI32Command" : "SendASPI32Command"));
  auto support = reinterpret_cast<TGetSupportInfo>(
      GetProcAddress(library, asapi ? "GetASAPI32SupportInfo" : "GetASPI32SupportInfo"));
  // A library with just one of the two entry points is useless here and is released, so that the
  // next name can be tried.
  if (!send || !support) {
    FreeLibrary(library);
    return -101;
  }
  b.Library = library;
  b.Name = Name;
  b.Send = send;
  b.Support = support;
  return 0;
}

DWORD SendCommand(void* Srb) {
  TAspiBinding& b = Aspi();
  return b.Send ? b.Send(Srb) : SS_NO_ASPI;
}

BYTE SrbStatus(const void* Srb) {
  // The manager changes the status behind the compiler's back, so a plain read could be kept in a
  // register and the wait loops would never end. The acquire order also makes the data written
  // before the status visible to this thread.
  return __atomic_load_n(&static_cast<const SRB_Header*>(Srb)->SRB_Status, __ATOMIC_ACQUIRE);
}

struct TLock {
  // The context must not be null and must outlive the lock. The critical section may be entered
  // again by the thread that holds it.
  explicit TLock(TCDDAContext* C) : Context(C) { EnterCriticalSection(&C->Lock); }
  ~TLock() { LeaveCriticalSection(&Context->Lock); }
  TCDDAContext* Context;
};

std::string CopyTrimmed(const uint8_t* Data, size_t Width) {
  std::string s;
  // INQUIRY fields have a fixed width and are padded with blanks rather than terminated, so the
  // width ends the copy unless a zero byte comes first.
  for (size_t i = 0; i < Width && Data[i]; ++i) s += char(Data[i]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The INQUIRY text as UTF-8: the drive's 8-bit codes, control characters blanked.
std::string InquiryText(const uint8_t* Data, size_t Width) {
  std::string s = CopyTrimmed(Data, Width);
  for (char& c : s)
    if ((unsigned char)c < 0x20) c = ' ';
  return Win1252ToUtf8(s);
}

std::string UpperAscii(std::string S) {
  for (char& c : S) c = char(std::toupper((unsigned char)c));
  return S;
}

void PutBe32(uint8_t* P, uint32_t V) {
  // SCSI commands carry addresses with the highest byte first: block 0x00012345 is sent as 00 01
  // 23 45.
  P[0] = uint8_t(V >> 24);
  P[1] = uint8_t(V >> 16);
  P[2] = uint8_t(V >> 8);
  P[3] = uint8_t(V);
}

// The CD-ROM drives among the logical drives, in the order the system lists them.
std::vector<char> CDRomLetters() {
  std::vector<char> letters;
  char buffer[256] = {};
  DWORD length = GetLogicalDriveStrings(sizeof buffer, buffer);
  // A length above the buffer's size means that the list did not fit, which counts as no drives.
  // Otherwise the roots follow one another, each ended by a zero byte, and an empty one ends the
  // list.
  if (length == 0 || length > sizeof buffer) return letters;
  for (const char* p = buffer; *p; p += std::strlen(p) + 1)
    if (GetDriveType(p) == DRIVE_CDROM) letters.push_back(char(std::toupper((unsigned char)p[0])));
  return letters;
}

// Builds an execute SRB for the current device.
struct TExec {
  SRB_ExecSCSICmd Srb{};
  TExec(std::initializer_list<uint8_t> Cdb, uint8_t Direction, void* Buffer, uint32_t Length) {
    // The request starts zeroed. The number of bytes listed becomes the command's length, so
    // callers must write out its trailing zeros too.
    std::copy(Cdb.begin(), Cdb.end(), Srb.CDBByte);
    Srb.SRB_CDBLen = uint8_t(Cdb.size());
    Srb.SRB_Flags = Direction;
    Srb.SRB_BufPointer = static_cast<BYTE*>(Buffer);
    Srb.SRB_BufLen = Length;
  }
};

int32_t Exec(TCDDAContext* C, std::initializer_list<uint8_t> Cdb, uint8_t Direction = 0, void* Buffer = nullptr,
             uint32_t Length = 0) {
  // Addressed to the selected node and waited for. Besides 0 the result may be -104 without a
  // selected node, -103 without an adapter, -105 for a request given up, or -200 for a command
  // that failed.
  TExec e(Cdb, Direction, Buffer, Length);
  return ExecuteDeviceSRB(C, &e.Srb);
}

// Opens for control when closed and closes again afterwards.
struct TControlOpen {
  TCDDAContext* C;
  bool Opened = false;
  int32_t Result = 0;
  explicit TControlOpen(TCDDAContext* Context) : C(Context) {
    // A context that is already open is used as it stands and left open afterwards. If it was
    // opened for reading it has no MCI device, so users of MCI must test MciDevice as well as
    // Result.
    if (!C->Open) {
      Result = CDDAOpen(C, false);
      Opened = Result == 0;
    }
  }
  ~TControlOpen() {
    if (Opened) CDDAClose(C);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------
// Transport

std::string CDDABoundLibrary() {
  std::lock_guard<std::mutex> g(Aspi().Lock);
  return Aspi().Name;
}

std::string InquiryName(const uint8_t* Inquiry, const std::string& Separator) {
  // In the standard INQUIRY reply the vendor takes bytes 8 to 15 and the product bytes 16 to 31.
  return InquiryText(Inquiry + 8, 8) + Separator + InquiryText(Inquiry + 16, 16);
}

uint16_t CDSwapWord(uint16_t Value) { return uint16_t((Value >> 8) | (Value << 8)); }

uint32_t CDSwapLong(uint32_t Value) {
  return (Value >> 24) | ((Value >> 8) & 0xFF00) | ((Value << 8) & 0xFF0000) | (Value << 24);
}

void CDSwapSamples(void* Buffer, int32_t Bytes) {
  auto* p = static_cast<uint8_t*>(Buffer);
  // Works in place on whole stereo samples of two 16-bit values; one to three bytes left at the
  // end stay as they are.
  for (int32_t i = 0; i + 3 < Bytes; i += 4) {
    std::swap(p[i], p[i + 1]);
    std::swap(p[i + 2], p[i + 3]);
  }
}

bool DriveRootReady(char Letter) {
  // An empty drive would otherwise bring up a system dialog asking for a disc. With critical
  // errors masked, the attribute query simply fails and the drive counts as not ready.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  std::string root = WinPathToNative(std::string(1, Letter) + ":\\");
  DWORD attributes = GetFileAttributes(root.c_str());
  SetErrorMode(previous);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int32_t ExecuteSRB(TCDDAContext* C, void* Srb) {
  if (!C) return -2;
  if (C->AdapterCount == 0) return -103;
  // Held until the command has ended, so a context runs one command at a time and other users of
  // the lock wait for it.
  TLock lock(C);
  // TDone clears the flag on each way out, while the lock is still held, because locals are
  // destroyed in reverse order. CDDADone reads it to see whether a command is running.
  C->Executing = true;
  struct TDone {
    TCDDAContext* C;
    ~TDone() { C->Executing = false; }
  } done{C};
  auto* header = static_cast<SRB_Header*>(Srb);
  // Other requests, such as the adapter inquiry and the abort, are judged by the value the manager
  // returns, without waiting on their status.
  if (header->SRB_Cmd != SC_EXEC_SCSI_CMD && header->SRB_Cmd != SC_RESET_DEV)
    return SendCommand(Srb) == SS_COMP ? 0 : -200;
  auto* exec = static_cast<SRB_ExecSCSICmd*>(Srb);
  // A request given up (time-out or abort) is aborted, so that the manager never writes
  // into a buffer its caller has let go of.
  auto giveUp = [&]() {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = exec->SRB_HaId;
    abort.SRB_ToAbort = Srb;
    SendCommand(&abort);
    return -105;
  };
  if (header->SRB_Flags & SRB_EVENT_NOTIFY) {
    // Must come before the send: it drops a signal left over from an earlier request, while a
    // reset after the send could wipe out this request's own completion.
    ResetEvent(C->CompletionEvent);
    exec->SRB_PostProc = C->CompletionEvent;
    SendCommand(Srb);
    // The event may also carry the late signal of the command before (its status was
    // seen before the manager signalled): only the request's own status ends the wait.
    // An abort counts once a wait has returned with the request still pending, so that a
    // flag left from a stopped read does not give up a command about to complete.
    const DWORD start = timeGetTime();
    while (SrbStatus(Srb) == SS_PENDING) {
      // The unsigned difference stays right when the millisecond counter wraps. After 9990 ms of
      // waiting the next wait gets the remaining 10, so repeated early signals cannot stretch the
      // limit of ten seconds.
      const DWORD waited = timeGetTime() - start;
      if (waited >= 10000) return giveUp();
      WaitForSingleObject(C->CompletionEvent, 10000 - waited);
      if (SrbStatus(Srb) == SS_PENDING && C->Abort) return giveUp();
    }
  } else {
    SendCommand(Srb);
    DWORD start = timeGetTime();
    while (SrbStatus(Srb) == SS_PENDING) {
      // Without an event the status is polled. Unlike above, an abort flag that is already set
      // gives up a pending command at once.
      if (timeGetTime() - start > 9999 || C->Abort) return giveUp();
      Sleep(0);
    }
  }
  return SrbStatus(Srb) == SS_COMP ? 0 : -200;
}

// Completes a request whose command bytes, direction and buffer the caller has filled in: it adds
// the selected node's address and asks for completion by event, then hands it to ExecuteSRB. The
// flag is added with "or" so that the direction survives.
int32_t ExecuteDeviceSRB(TCDDAContext* C, void* Srb) {
  if (!C || C->CurrentNode < 0 || C->CurrentNode >= int32_t(C->Devices.size())) return -104;
  auto* s = static_cast<SRB_ExecSCSICmd*>(Srb);
  const TASPIDeviceNode& node = C->Devices[size_t(C->CurrentNode)];
  s->SRB_Cmd = SC_EXEC_SCSI_CMD;
  s->SRB_Flags |= SRB_EVENT_NOTIFY;
  s->SRB_HaId = uint8_t(node.HostAdapter);
  s->SRB_Target = uint8_t(node.TargetId);
  s->SRB_Lun = uint8_t(node.Lun);
  s->SRB_SenseLen = SENSE_LEN;
  // The upper three bits of command byte 1 carry the logical unit and the lower five belong to the
  // command: unit 2 with a byte of 0x04 gives 0x44.
  s->CDBByte[1] = uint8_t((s->CDBByte[1] & 0x1F) | (node.Lun << 5));
  return ExecuteSRB(C, Srb);
}

namespace {

int32_t ScanASPIDevices(TCDDAContext* C) {
  TAspiBinding& b = Aspi();
  // The answer packs a status in its second byte and the number of adapters in its lowest one.
  // Without a bound library it is taken as 0.
  DWORD info = b.Support ? b.Support() : 0;
  if (((info >> 8) & 0xFF) != SS_COMP) return -102;
  // Stored before the scan because ExecuteSRB refuses with -103 while the count is 0.
  C->AdapterCount = uint8_t(info & 0xFF);
  if (C->AdapterCount == 0) return -103;
  for (int adapter = 0; adapter < C->AdapterCount; ++adapter)
    for (int target = 0; target < 8; ++target)
      for (int lun = 0; lun < 8; ++lun) {
        // The request is addressed by hand and goes to ExecuteSRB, as ExecuteDeviceSRB works on a
        // selected node and none is in the list yet. Command 0x12 is INQUIRY.
        uint8_t data[56] = {};
        SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = uint8_t(adapter);
        srb.SRB_Target = uint8_t(target);
        srb.SRB_Lun = uint8_t(lun);
        srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
        srb.SRB_BufLen = sizeof data;
        srb.SRB_BufPointer = data;
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = 6;
        srb.CDBByte[0] = 0x12;
        srb.CDBByte[1] = uint8_t(lun << 5);
        srb.CDBByte[4] = sizeof data;
        // The lower five bits of the first reply byte are the device type, and 5 is a CD-ROM
        // drive. Addresses that do not answer are passed over. The order of discovery becomes the
        // device index used by the other calls.
        if (ExecuteSRB(C, &srb) == 0 && (data[0] & 0x1F) == 5) {
          TASPIDeviceNode node;
          node.HostAdapter = adapter;
          node.TargetId = target;
          node.Lun = lun;
          std::memcpy(node.Inquiry, data, sizeof data);
          C->Devices.push_back(node);
        }
      }
  return 0;
}

}  // namespace

TCDDAContext* CDDAInit(int32_t& Result, bool& UsePassThrough) {
  auto* c = new (std::nothrow) TCDDAContext;
  if (!c) {
    // No context: the caller gets nil and the code, never a code posing as a context.
    Result = -100;
    UsePassThrough = false;
    return nullptr;
  }
  // From here on a context is returned even when Result holds an error, so the caller must release
  // it with CDDADone in that case too.
  InitializeCriticalSection(&c->Lock);
  c->DeviceHandle = INVALID_HANDLE_VALUE;
  Result = 0;
  // A wish for pass-through counts only on the NT family. Otherwise the three libraries are tried
  // in turn, and the loop leaves with the first that binds or with the last error.
  if (!(UsePassThrough && WinNT)) {
    Result = -101;
    for (const char* name : {"WNASPI32.DLL", "C2ASPI.DLL", "ASAPI.DLL"})
      if ((Result = LoadASPILibrary(name)) == 0) break;
    if (Result == 0) {
      c->CompletionEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
      Result = ScanASPIDevices(c);
      // Where pass-through is not available, ASPI stays the transport even after a failed scan,
      // and Result keeps the scan's error. On NT 4 and later a failed scan leaves the flag off,
      // which leads to the fallback below.
      c->AspiInUse = Result == 0 || !WinNT4Up;
    }
  }
  if (!c->AspiInUse && WinNT4Up) {
    c->PassThroughInUse = true;
    c->RawReadInfo = static_cast<uint8_t*>(GlobalBlockAlloc(16));
    Result = 0;
  }
  // Reports the transport really taken, which may differ from the one asked for.
  UsePassThrough = c->PassThroughInUse;
  return c;
}

int32_t CDDADone(TCDDAContext*& Context) {
  TCDDAContext* c = Context;
  if (!c) return -2;
  // A running stream must be stopped before this call, because the buffers and the lock its thread
  // uses are destroyed below. Closing comes first, while the context is still whole.
  CDDAClose(c);
  if (c->CompletionEvent) {
    // Gives a command still under way up to ten seconds to signal before its event is closed.
    if (c->Executing) WaitForSingleObject(c->CompletionEvent, 10000);
    CloseHandle(c->CompletionEvent);
  }
  if (c->RawReadInfo) {
    void* p = c->RawReadInfo;
    GlobalBlockFree(p);
  }
  for (TCDDASlot& s : c->Slots) delete[] s.Buffer;
  DeleteCriticalSection(&c->Lock);
  delete c;
  Context = nullptr;
  return 0;
}

// With ASPI the count is fixed by the scan in CDDAInit; with pass-through the letters are listed
// anew on each call, so the count follows the drives present.
int32_t CDDAGetDeviceCount(TCDDAContext* C) {
  if (!C) return -2;
  if (C->AspiInUse) return int32_t(C->Devices.size());
  if (C->PassThroughInUse) return int32_t(CDRomLetters().size());
  return 0;
}

// Finds the letter in one of three ways. Pass-through indexes the list of CD letters directly.
// ASPI on NT 4 and later looks for the letter whose device name carries the index, and on Windows
// 9x it compares the node's INQUIRY name, unit and target with the registry. Letter is written
// only on success.
int32_t CDDAGetDriveLetter(TCDDAContext* C, int32_t Index, char& Letter) {
  if (!C) return -2;
  if (C->PassThroughInUse) {
    std::vector<char> letters = CDRomLetters();
    if (Index < 0 || Index >= int32_t(letters.size())) return -4;
    Letter = letters[size_t(Index)];
    return 0;
  }
  if (!C->AspiInUse || Index < 0 || Index >= int32_t(C->Devices.size())) return -4;
  if (WinNT4Up) {
    // The letter whose device is \Device\CdRom<index>.
    std::string wanted = "\\Device\\CdRom" + std::to_string(Index);
    for (char letter : CDRomLetters()) {
      char device[256] = {};
      char name[3] = {letter, ':', 0};
      if (QueryDosDevice(name, device, sizeof device) == 0) continue;
      std::string path = device;
      size_t at = path.find(wanted);
      // The character after the match must not be a digit, or index 1 would also accept
      // \Device\CdRom10.
      if (at != std::string::npos &&
          (at + wanted.size() == path.size() || !std::isdigit((unsigned char)path[at + wanted.size()]))) {
        Letter = letter;
        return 0;
      }
    }
    return -4;
  }
  // The Windows 9x family: the Configuration Manager's list of devices.
  const TASPIDeviceNode& node = C->Devices[size_t(Index)];
  std::string description = InquiryName(node.Inquiry, " ");
  HKEY enumKey = nullptr;
  if (RegOpenKeyEx(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_READ, &enumKey) != ERROR_SUCCESS) return -4;
  int32_t result = -4;
  // Ends when a device matches, which sets result to 0, or when the enumeration has no further
  // key; a candidate that fails a test moves on to the next one.
  for (DWORD i = 0; result != 0; ++i) {
    char sub[256];
    DWORD size = sizeof sub;
    if (RegEnumKeyEx(enumKey, i, sub, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // A key or value that cannot be read gives "\x01", which keeps it apart from a value that
    // exists but is empty. One byte of the zeroed buffer is held back so that the text stays
    // terminated.
    auto text = [](HKEY Root, const std::string& Key, const char* Value) {
      HKEY k = nullptr;
      std::string out;
      if (RegOpenKeyEx(Root, Key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::string("\x01");
      char buffer[1025] = {};
      DWORD length = sizeof buffer - 1, type = 0;
      if (RegQueryValueEx(k, Value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) == ERROR_SUCCESS)
        out = buffer;
      else
        out = "\x01";
      RegCloseKey(k);
      return out;
    };
    std::string hardware = text(HKEY_DYN_DATA, "Config Manager\\Enum\\" + std::string(sub, size), "HardWareKey");
    if (hardware.find("SCSI\\") == std::string::npos) continue;
    std::string key = "Enum\\" + hardware;
    // Gives -1 unless the whole text is a decimal number. Scanned units and targets lie in 0 to 7,
    // so a missing or malformed value cannot match.
    auto number = [](const std::string& T) {
      char* end = nullptr;
      long v = std::strtol(T.c_str(), &end, 10);
      return T.empty() || !end || *end ? -1L : v;
    };
    if (text(HKEY_LOCAL_MACHINE, key, "Class") != "CDROM") continue;
    if (FoldNameCase(text(HKEY_LOCAL_MACHINE, key, "DeviceDesc")) != FoldNameCase(description)) continue;
    if (number(text(HKEY_LOCAL_MACHINE, key, "SCSILUN")) != node.Lun) continue;
    if (number(text(HKEY_LOCAL_MACHINE, key, "SCSITargetID")) != node.TargetId) continue;
    std::string assigned = text(HKEY_LOCAL_MACHINE, key, "CurrentDriveLetterAssignment");
    if (assigned.empty() || assigned == "\x01") continue;
    Letter = char(std::toupper((unsigned char)assigned[0]));
    result = 0;
  }
  RegCloseKey(enumKey);
  return result;
}

// With ASPI the name is "vendor - product" from the INQUIRY reply. With pass-through the drive
// letter leads through MountedDevices to the device's registry key and its FriendlyName; if a step
// on that way fails, the generic name stands and the result is still 0.
int32_t CDDAGetDeviceName(TCDDAContext* C, int32_t Index, std::string& Name) {
  if (!C) return -2;
  if (!C->PassThroughInUse) {
    if (!C->AspiInUse || Index < 0 || Index >= int32_t(C->Devices.size())) return -4;
    Name = InquiryName(C->Devices[size_t(Index)].Inquiry, " - ");
    return 0;
  }
  Name = "Generic Win32 Device";
  char letter = 0;
  if (CDDAGetDriveLetter(C, Index, letter) != 0) return 0;
  HKEY mounted = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\MountedDevices", 0, KEY_READ, &mounted) != ERROR_SUCCESS) return 0;
  for (DWORD i = 0;; ++i) {
    char value[1025];
    BYTE data[1025];
    DWORD valueSize = sizeof value - 1, dataSize = sizeof data, type = 0;
    LONG r = RegEnumValue(mounted, i, value, &valueSize, nullptr, &type, data, &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;
    std::string valueName(value, valueSize);
    // The searched text has 12 characters, so the character at + 12 is the drive letter.
    size_t at = valueName.find("\\DosDevices\\");
    if (at == std::string::npos || at + 12 >= valueName.size() ||
        std::toupper((unsigned char)valueName[at + 12]) != letter)
      continue;
    std::string text;
    // The data is 16-bit text, of which the low byte of each pair is kept.
    for (DWORD k = 0; k + 1 < dataSize; k += 2) text += char(data[k]);
    size_t link = text.find("\\??\\");
    if (link == std::string::npos || text.size() < 43 + 4) continue;
    // Drops the four characters of the prefix and the last 39: of 100 characters with the prefix
    // at the start, the 57 from index 4 remain.
    std::string path = text.substr(link + 4, text.size() - 43);
    // The "#" of "#RW" has to become "/" before the replacement below turns the remaining ones
    // into key separators.
    size_t rw = path.find("#RW");
    if (rw != std::string::npos) path[rw] = '/';
    std::replace(path.begin(), path.end(), '#', '\\');
    HKEY instance = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ("SYSTEM\\CurrentControlSet\\Enum\\" + path).c_str(), 0, KEY_READ,
                     &instance) != ERROR_SUCCESS)
      continue;
    char friendly[1025] = {};
    DWORD size = sizeof friendly - 1;
    if (RegQueryValueEx(instance, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(friendly), &size) ==
        ERROR_SUCCESS) {
      std::string f = friendly;
      // "ACME DRIVE SCSI CdRom Device" is shortened to "ACME DRIVE"; a name without that ending is
      // taken whole.
      size_t suffix = f.find(" SCSI CdRom Device");
      Name = suffix == std::string::npos ? f : f.substr(0, suffix);
    }
    RegCloseKey(instance);
    break;
  }
  RegCloseKey(mounted);
  return 0;
}

// A success makes Index the current device and fixes its drive letter. Naming the current index
// again returns -4, and so does a negative index, which deselects the device.
int32_t CDDASelectDevice(TCDDAContext* C, int32_t Index) {
  if (!C) return -2;
  if (Index == C->CurrentDevice) return -4;
  // The probe's outcome and the last speed belong to one drive. With LastSpeed back at 0, the next
  // nonzero speed is sent even if the former drive had the same one.
  C->ProbeDone = false;
  C->LastSpeed = 0;
  C->ReadCDWorks = false;
  int32_t count = CDDAGetDeviceCount(C);
  if (Index >= 0 && Index < count) {
    C->CurrentDevice = Index;
    if (C->AspiInUse) {
      C->CurrentNode = Index;
      // Without detection this just restores the default block size and read command; the drive is
      // not asked until it is opened for reading.
      CDDASetDeviceType(C, C->DeviceType, false);
      return CDDAGetDriveLetter(C, Index, C->DriveLetter);
    }
    C->DriveLetter = CDRomLetters()[size_t(Index)];
    return 0;
  }
  if (Index < 0) {
    C->CurrentDevice = -2;
    C->CurrentNode = -1;
  }
  return -4;
}

// Opens the selected device in one of two forms. For reading, ASPI first works out the drive's
// read command and no MCI device is used; for control, an MCI device is opened with its times set
// to MSF. Pass-through needs a device handle in both forms. A second open without a close returns
// -5.
int32_t CDDAOpen(TCDDAContext* C, bool ForReading) {
  if (!C) return -2;
  if (C->CurrentDevice < 0) return -4;
  if (C->Open) return -5;
  if (C->AspiInUse) {
    int32_t r = CDDASetDeviceType(C, C->DeviceType, ForReading);
    if (r != 0) return r;
  } else if (C->PassThroughInUse) {
    if (!C->DriveLetter) return -7;
    std::string path = std::string("\\\\.\\") + C->DriveLetter + ":";
    HANDLE h = INVALID_HANDLE_VALUE;
    // Four attempts ask for read access and the last two for read and write access; the loop stops
    // at the first handle obtained.
    for (int attempt = 1; attempt <= 6 && h == INVALID_HANDLE_VALUE; ++attempt)
      h = CreateFile(path.c_str(), attempt <= 4 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -7;
    C->DeviceHandle = h;
  }
  if (ForReading) {
    C->MciDevice = -1;
    // Limits the first block read after opening to a single attempt, and tells CDDAReadSync that
    // there is no earlier window to match.
    C->FirstRead = true;
    C->Open = true;
    return 0;
  }
  MCI_OPEN_PARMS open{};
  // Element and alias are kept in the context, so the pointers handed to MCI refer to strings that
  // outlive this function.
  C->MciElement = std::string(1, C->DriveLetter) + ":";
  C->MciAlias = "CD" + std::to_string(GetTickCount()) + ":";
  // With MCI_OPEN_TYPE_ID this field carries the number of the device type instead of a pointer to
  // its name.
  open.lpstrDeviceType = reinterpret_cast<LPCSTR>(uintptr_t(MCI_DEVTYPE_CD_AUDIO));
  open.lpstrElementName = C->MciElement.c_str();
  open.lpstrAlias = C->MciAlias.c_str();
  MCI_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_MSF;
  if (mciSendCommand(0, MCI_OPEN,
                     MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_OPEN_SHAREABLE,
                     reinterpret_cast<DWORD_PTR>(&open)) != 0) {
    CDDAClose(C);
    return -7;
  }
  C->MciDevice = int32_t(open.wDeviceID);
  if (mciSendCommand(open.wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)) != 0) {
    // Open is raised so that the state is complete before CDDAClose takes it down along with the
    // MCI device.
    C->Open = true;
    CDDAClose(C);
    return -7;
  }
  C->Open = true;
  return 0;
}

// May be called in any state, also after a half-finished open: -1 and INVALID_HANDLE_VALUE mark
// what is not there, and both are restored after closing, so a second call does nothing.
int32_t CDDAClose(TCDDAContext* C) {
  if (!C) return -2;
  if (C->MciDevice != -1) {
    mciSendCommand(MCIDEVICEID(C->MciDevice), MCI_CLOSE, 0, 0);
    C->MciDevice = -1;
  }
  if (C->DeviceHandle && C->DeviceHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(C->DeviceHandle);
    C->DeviceHandle = INVALID_HANDLE_VALUE;
  }
  C->Open = false;
  return 0;
}

// ---------------------------------------------------------------------------------
// Commands

int32_t CDDASetDeviceType(TCDDAContext* C, TCDDeviceType Type, bool Detect) {
  if (!C) return -2;
  // The defaults are 2352-byte blocks, no byte swap and the READ CD command. They must be in place
  // before the probe below, because the read takes its buffer length from BlockSize.
  C->DeviceType = Type;
  C->BlockSize = CDRawBlock;
  C->SwapSamples = false;
  C->ReadFlavour = 3;
  if (!Detect || C->PassThroughInUse) return 0;
  std::string vendor, product;
  if (Type == dtAUTO) {
    if (!C->ProbeDone) {
      // One block is tried with READ CD, once for a selected device; the flag is set beforehand,
      // so a failed probe is not repeated either. The block is the first audio one of the last
      // table of contents read, since a data block would say nothing about audio.
      C->ProbeDone = true;
      uint8_t block[CDRawBlock];
      C->ReadCDWorks = ReadCDDABE(C, block, C->FirstAudioBlock, 1) == 0;
    }
    if (!C->ReadCDWorks && C->CurrentNode >= 0) {
      const uint8_t* inquiry = C->Devices[size_t(C->CurrentNode)].Inquiry;
      vendor = UpperAscii(CopyTrimmed(inquiry + 8, 8));
      product = UpperAscii(CopyTrimmed(inquiry + 16, 16));
    }
  } else if (Type == dtATAPI) {
    C->ReadCDWorks = true;
  } else {
    // An explicit type supplies a vendor but no product, so the MP and MS exception below applies
    // only to detected drives.
    vendor = CDDeviceTypeNames[Type];
  }
  if (C->ReadCDWorks) return 0;
  auto starts = [&](std::initializer_list<const char*> Prefixes) {
    for (const char* p : Prefixes)
      if (vendor.rfind(p, 0) == 0) return true;
    return false;
  };
  // RICOH stands in this list and again in the one for flavour 2: it keeps the byte swap from here
  // and ends up with flavour 2.
  if (starts({"HP", "PHILIPS", "KODAK", "MITSUMI", "GRUNDIG", "PLASMON", "IMS", "RICOH"})) {
    C->SwapSamples = true;
    C->ReadFlavour = 0;
    if (product.rfind("MP", 0) == 0 || product.rfind("MS", 0) == 0) C->SwapSamples = false;
  }
  bool wide = starts({"TOSHIBA", "IBM", "DEC"});
  if (wide) {
    // These drives deliver 16 bytes more than the 2352 of audio; ReadAttempt cuts them off.
    C->BlockSize = 2368;
    C->ReadFlavour = 0;
  }
  if (starts({"NEC", "MATSHITA", "PANASONIC"}))
    C->ReadFlavour = 1;
  else if (starts({"SONY", "HITACHI", "PIONEER", "PLEXTOR", "TEAC", "RICOH"}))
    C->ReadFlavour = 2;
  else if (starts({"CYBER"}))
    C->ReadFlavour = 0;
  // A MODE SELECT list: four header bytes, whose last gives the length 8 of the block descriptor
  // that follows. Its final bytes are the block size, 0x0930 for 2352 or 0x0940 for 2368. The
  // drive's answer is not evaluated, so a refusal does not fail the open.
  uint8_t list[12] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30};
  if (wide) {
    list[4] = 0x82;
    list[11] = 0x40;
  }
  Exec(C, {0x15, 0x10, 0, 0, 12, 0}, SRB_DIR_OUT, list, sizeof list);
  return 0;
}

int32_t CDDAGetCapabilities(TCDDAContext* C, TCDCapabilities& Caps) {
  if (!C) return -2;
  if (C->PassThroughInUse) return -17;
  uint8_t page[128] = {};
  const uint8_t* p = nullptr;
  // The short MODE SENSE command comes first, and the ten-byte form serves drives that refuse it.
  // Their headers take 4 and 8 bytes, and the page starts after the header and the block
  // descriptors.
  int32_t r = Exec(C, {0x1A, 0, 0x2A, 0, 128, 0}, SRB_DIR_IN, page, sizeof page);
  if (r == 0) {
    // With one 8-byte descriptor the page starts at 12. The 22 bytes decoded below must fit behind
    // it, or the reply is refused.
    size_t at = 4 + size_t(page[3]);
    if (at + 22 > sizeof page) return -200;
    p = page + at;
  } else {
    std::memset(page, 0, sizeof page);
    r = Exec(C, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 128, 0, 0, 0}, SRB_DIR_IN, page, sizeof page);
    if (r != 0) return r;
    size_t at = 8 + size_t((page[6] << 8) | page[7]);
    // A block-descriptor length that points past the page is the command's error.
    if (at + 22 > sizeof page) return -200;
    p = page + at;
  }
  auto be16 = [&](int At) { return uint16_t((p[At] << 8) | p[At + 1]); };
  Caps.PageCode = p[0];
  Caps.PageLength = p[1];
  std::memcpy(Caps.Flags, p + 2, 6);
  Caps.MaxReadSpeed = be16(8);
  Caps.VolumeLevels = be16(10);
  Caps.BufferSize = be16(12);
  Caps.CurrentReadSpeed = be16(14);
  Caps.Reserved = be16(16);
  Caps.MaxWriteSpeed = be16(18);
  Caps.CurrentWriteSpeed = be16(20);
  return 0;
}

int32_t CDDASetSpeed(TCDDAContext* C, uint16_t Speed) {
  if (!C) return -2;
  if (C->PassThroughInUse) return -17;
  if (Speed == C->LastSpeed) return 0;
  // Remembered before the drive answers: a speed it refuses is not sent again until another speed
  // or device has been chosen.
  C->LastSpeed = Speed;
  return Exec(C, {0xBB, 0, uint8_t(Speed >> 8), uint8_t(Speed), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
}

namespace {

void SetAudioBounds(TCDDAContext* C, const TCDTrackTable& T) {
  // Both stay 0 on a disc without audio tracks, and ReadBlocks then answers reads from block 0 on
  // with silence.
  C->FirstAudioBlock = 0;
  C->AudioEndBlock = 0;
  for (int32_t i = 0; i < T.Count; ++i)
    if (T.Entries[i].Audio) {
      // A start time counts the 150 frames before block 0, so a track starting at 0:02:00 begins
      // at block 0.
      C->FirstAudioBlock = int32_t(MSFToFrames(T.Entries[i].Start)) - 150;
      break;
    }
  for (int32_t i = T.Count - 1; i >= 0; --i)
    if (T.Entries[i].Audio) {
      C->AudioEndBlock = int32_t(MSFToFrames(T.Entries[i].Start) + MSFToFrames(T.Entries[i].Length)) - 150;
      break;
    }
}

int32_t McxStatus(TCDDAContext* C, DWORD Item, DWORD_PTR& Value, int Track = 0) {
  MCI_STATUS_PARMS p{};
  p.dwItem = Item;
  p.dwTrack = DWORD(Track);
  // Track 0 asks about the disc as a whole; another number adds the MCI_TRACK flag, which makes
  // the driver look at dwTrack.
  MCIERROR e = mciSendCommand(MCIDEVICEID(C->MciDevice), MCI_STATUS, MCI_STATUS_ITEM | (Track ? MCI_TRACK : 0),
                              reinterpret_cast<DWORD_PTR>(&p));
  Value = p.dwReturn;
  return e == 0 ? 0 : -6;
}

}  // namespace

// Fills the table by one of two routes. Pass-through takes the times from MCI and the track flags
// from the device's own table, so it needs handle and MCI device together. ASPI reads everything
// with one READ TOC command and derives each length from the next track's start. Both finish by
// setting the audio bounds.
int32_t CDDAReadTOC(TCDDAContext* C, TCDTrackTable& T) {
  if (!C) return -2;
  T.Count = 0;
  // Room for the four header bytes and 100 descriptors of 8 bytes: 99 tracks and the lead-out.
  uint8_t toc[804] = {};
  if (C->PassThroughInUse) {
    TControlOpen open(C);
    if (open.Result != 0) return -6;
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    DWORD got = 0;
    BOOL ok = DeviceIoControl(C->DeviceHandle, IOCTL_CDROM_READ_TOC, nullptr, 0, toc, sizeof toc, &got, nullptr);
    SetErrorMode(previous);
    if (!ok) return -6;
    DWORD_PTR count = 0;
    if (McxStatus(C, MCI_STATUS_NUMBER_OF_TRACKS, count) != 0) return -6;
    T.Count = int32_t(std::min<DWORD_PTR>(count, CDMaxTracks));
    for (int32_t t = 1; t <= T.Count; ++t) {
      DWORD_PTR position = 0, length = 0;
      if (McxStatus(C, MCI_STATUS_POSITION, position, t) != 0 || McxStatus(C, MCI_STATUS_LENGTH, length, t) != 0)
        return -6;
      TCDTrackEntry& e = T.Entries[t - 1];
      // MCI was set to MSF when opened, and its packing is that of the table, so the value is
      // stored unchanged.
      e.Start = uint32_t(position);
      e.Length = uint32_t(length);
      if (t - 1 < 99 && size_t(4 + 8 * (t - 1) + 8) <= sizeof toc) {
        const uint8_t* d = toc + 4 + 8 * (t - 1);
        e.TrackNumber = d[2];
        // Bit 2 marks a data track, bit 1 permits copying and bit 0 tells of pre-emphasis: 0x06 is
        // a data track that may be copied.
        uint8_t control = d[1] & 0x0F;
        e.Audio = (control & 0x04) ? 0 : 1;
        e.CopyProhibited = !(control & 0x02);
        e.PreEmphasis = control & 0x01;
      }
    }
    SetAudioBounds(C, T);
    return 0;
  }
  int32_t r = Exec(C, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, SRB_DIR_IN, toc, sizeof toc);
  if (r != 0) return r;
  // Descriptors past the reply (or past the buffer) are not read.
  size_t length = std::min<size_t>(sizeof toc, size_t((toc[0] << 8) | toc[1]) + 2);
  // The length field does not count its own two bytes. Ten tracks and the lead-out give a field of
  // 90, hence 92 bytes and 11 descriptors.
  int32_t descriptors = length >= 4 ? int32_t((length - 4) / 8) : 0;
  int32_t first = toc[2], last = toc[3];
  int32_t i = std::max(first - 1, 0);
  // A length needs the descriptor after the track's own, so the loop stops where that one is
  // missing; for the last track it is the lead-out.
  for (; i < last && i < 99 && i + 1 < descriptors; ++i) {
    const uint8_t* d = toc + 4 + 8 * i;
    const uint8_t* n = d + 8;
    // Addresses beyond a CD's hundred minutes are a broken reply: kept inside that range.
    auto address = [](const uint8_t* P) {
      int64_t a = int32_t((uint32_t(P[0]) << 24) | (P[1] << 16) | (P[2] << 8) | P[3]);
      return int32_t(std::clamp<int64_t>(a, -150, 450000));
    };
    int32_t start = address(d + 4);
    int32_t next = address(n + 4);
    int32_t frames = std::max(0, next - start);
    // An enhanced CD's last audio track ends where its data session's gap begins.
    if (i == last - 2 && (n[1] & 0x04) && frames > 11400) frames -= 11400;
    TCDTrackEntry& e = T.Entries[i];
    e.TrackNumber = d[2];
    // Turns the block address back into disc time: block 0 becomes 0:02:00.
    e.Start = FramesToMSF(uint32_t(std::max(0, start + 150)));
    e.Length = FramesToMSF(uint32_t(frames));
    uint8_t control = d[1] & 0x0F;
    e.Audio = (control & 0x04) ? 0 : 1;
    e.CopyProhibited = !(control & 0x02);
    e.PreEmphasis = control & 0x01;
  }
  // A reply whose first track lies above its last one holds no track; the count never
  // reaches past the entries the table has.
  T.Count = first > last ? 0 : std::clamp(i, 0, 99);
  SetAudioBounds(C, T);
  return 0;
}

int32_t CDDAFreeCDText(TCDDAContext* C, TCDTextBlocks& Blocks) {
  if (!C) return -2;
  // The blocks belong to the caller's array. Setting the pointers to null allows a second call,
  // and makes CDDAReadCDText allocate afresh.
  for (TCDTextBlock*& b : Blocks) {
    delete b;
    b = nullptr;
  }
  return 0;
}

int32_t CDDAReadCDText(TCDDAContext* C, TCDTextBlocks& Blocks) {
  if (!C) return -2;
  CDDAFreeCDText(C, Blocks);
  if (C->PassThroughInUse) return -17;
  uint8_t header[4] = {};
  // Reads in two steps: the 4-byte header tells how long the data is, then the whole is fetched.
  // Format 5 of READ TOC is CD text.
  int32_t r = Exec(C, {0x43, 0, 5, 0, 0, 0, 0, 0, 4, 0}, SRB_DIR_IN, header, sizeof header);
  if (r != 0) return r;
  uint32_t length = uint32_t((header[0] << 8) | header[1]) + 4;
  length = std::min<uint32_t>(length, 0xFFFF);
  std::vector<uint8_t> data(length, 0);
  r = Exec(C, {0x43, 0, 5, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0}, SRB_DIR_IN, data.data(), length);
  if (r != 0) return r;
  // The reply's own length may have grown or shrunk since the first read: only the bytes
  // both say are there are walked.
  uint32_t said = std::min<uint32_t>(uint32_t((data[0] << 8) | data[1]) + 2, length);
  struct TParser {
    std::string Text;
    int Type = -1;
    int Index = 0;
  } parsers[CDTextBlockCount];
  // Finishes one string. Index counts the strings of a type, starting again when the type changes:
  // 0 belongs to the disc and n to track n, so "Album", "Song A" and "Song B" go to entries 0, 1
  // and 2. Types 0x80 to 0x87 fill fields 0 to 7 and 0x8E fills field 8. Strings of other types
  // are dropped but still counted.
  auto store = [&](TCDTextBlock* Block, TParser& P, int Type) {
    std::string text = P.Text;
    P.Text.clear();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (Type != P.Type) P.Index = 0;
    P.Type = Type;
    int field = Type >= 0x80 && Type <= 0x87 ? Type - 0x80 : Type == 0x8E ? 8 : -1;
    if (field >= 0 && P.Index <= 100) {
      std::string utf8 = Win1252ToUtf8(text);
      if (Utf8Length(utf8) > CDTextMaxChars) utf8 = Utf8Copy(utf8, 1, CDTextMaxChars);
      TCDTextEntry& e = Block->Entries[P.Index];
      e.Text[field] = utf8;
      if (Type == 0x80) {
        e.Index = P.Index;
        Block->TitleCount++;
      }
    }
    P.Index++;
  };
  // Packs have 18 bytes: four of header, twelve of text and two that are not looked at. A string
  // may run over several packs, so its beginning waits in the parser of its language block. Packs
  // with the top bit of byte 1 set are skipped.
  for (uint32_t at = 4; at + 18 <= said; at += 18) {
    const uint8_t* pack = &data[at];
    int type = pack[0];
    int block = (pack[3] >> 4) & 7;
    if (pack[1] & 0x80) continue;
    if (!Blocks[size_t(block)]) {
      Blocks[size_t(block)] = new TCDTextBlock;
      parsers[block] = TParser();
    }
    TParser& p = parsers[block];
    for (int k = 0; k < 12; ++k) {
      uint8_t c = pack[4 + k];
      // A zero byte ends a string. Without one the text stops growing at 4096 bytes, so a faulty
      // reply cannot make it swell.
      if (c == 0)
        store(Blocks[size_t(block)], p, type);
      else if (p.Text.size() < 4096)
        p.Text += char(c);
    }
  }
  return 0;
}

int32_t CDDAMediaPresent(TCDDAContext* C) {
  if (!C) return -2;
  // The file system is asked first, which spares opening the MCI device for an empty drive. While
  // the context is open for reading there is no MCI device, and the answer is -6.
  if (!DriveRootReady(C->DriveLetter)) return -6;
  TControlOpen open(C);
  if (open.Result != 0 || C->MciDevice == -1) return -6;
  DWORD_PTR present = 0;
  if (McxStatus(C, MCI_STATUS_MEDIA_PRESENT, present) != 0) return -6;
  return present ? 0 : -6;
}

int32_t CDDAGetMode(TCDDAContext* C) {
  if (!C) return -2;
  TControlOpen open(C);
  if (open.Result != 0 || C->MciDevice == -1) return -6;
  DWORD_PTR mode = 0;
  if (McxStatus(C, MCI_STATUS_MODE, mode) != 0) return -6;
  // MCI's mode numbers are positive, so they cannot be mistaken for the negative error codes.
  return int32_t(mode);
}

int32_t CDDAStopAudio(TCDDAContext* C) {
  if (!C) return -2;
  TControlOpen open(C);
  // A drive that cannot be opened for control counts as not playing, which is a success here; only
  // a refused stop command returns -13.
  if (open.Result != 0 || C->MciDevice == -1) return 0;
  DWORD_PTR mode = 0;
  if (McxStatus(C, MCI_STATUS_MODE, mode) == 0 && mode == MCI_MODE_PLAY) {
    MCI_GENERIC_PARMS p{};
    if (mciSendCommand(MCIDEVICEID(C->MciDevice), MCI_STOP, 0, reinterpret_cast<DWORD_PTR>(&p)) != 0) return -13;
  }
  return 0;
}

// Locks or releases the disc tray, through a device control call or the SCSI command 0x1E.
// Whatever the cause, a failure is reported as -14, except for a null context.
int32_t CDDALock(TCDDAContext* C, bool Lock) {
  if (!C) return -2;
  if (C->PassThroughInUse) {
    TControlOpen open(C);
    if (open.Result != 0) return -14;
    PREVENT_MEDIA_REMOVAL p{uint8_t(Lock ? 1 : 0)};
    DWORD got = 0;
    return DeviceIoControl(C->DeviceHandle, IOCTL_CDROM_MEDIA_REMOVAL, &p, 1, nullptr, 0, &got, nullptr) ? 0 : -14;
  }
  return Exec(C, {0x1E, 0, 0, 0, uint8_t(Lock ? 1 : 0), 0}) == 0 ? 0 : -14;
}

int32_t CDDALoadEject(TCDDAContext* C, bool Load) {
  if (!C) return -2;
  if (C->PassThroughInUse) {
    TControlOpen open(C);
    if (open.Result != 0) return -9;
    DWORD got = 0;
    return DeviceIoControl(C->DeviceHandle, Load ? IOCTL_CDROM_LOAD_MEDIA : IOCTL_CDROM_EJECT_MEDIA, nullptr, 0,
                           nullptr, 0, &got, nullptr)
               ? 0
               : -9;
  }
  // In START STOP UNIT the value 3 asks for load and start, and 2 for eject.
  return Exec(C, {0x1B, 0, 0, 0, uint8_t(Load ? 3 : 2), 0}) == 0 ? 0 : -9;
}

int32_t CDDAGetErrorText(int32_t Code, std::string& Text) {
  static const struct {
    int32_t Code;
    const char* Text;
  } table[] = {{0, ""},
               {-1, "Initialization Error"},
               {-2, "Invalid Handle"},
               {-3, "Invalid param"},
               {-4, "Invalid DeviceID"},
               {-5, "Device already Open"},
               {-6, "Device not ready"},
               {-7, "Unable to open device"},
               {-8, "Unable to close device"},
               {-9, "Unable to load/eject device"},
               {-10, "Unable to start device"},
               {-11, "Unable to pause device"},
               {-12, "Unable to restart device"},
               {-13, "Unable to stop device"},
               {-14, "Unable to lock/unlock device"},
               {-15, "Unable to read audio data"},
               {-16, "Synchronisation failed"},
               {-101, "Could not load WNASPI32.DLL"},
               {-102, "ASPI-Manager not available"},
               {-103, "No Host-Adapter available"},
               {-104, "Invalid DeviceID"},
               {-105, "Timeout during ASPI-call"}};
  for (const auto& e : table)
    if (e.Code == Code) {
      Text = e.Text;
      return 0;
    }
  // A code without a line of its own, such as -200, gets this text and the result -100, so the
  // caller still has something to show.
  Text = "Unknown error code";
  return -100;
}

namespace {

int32_t ReadAudio(TCDDAContext* C, std::initializer_list<uint8_t> Cdb, uint8_t* Buffer, int32_t Count) {
  // The length follows the drive's block size, so the buffer must hold 2368 bytes a block for the
  // wide drives. Time-outs and refusals alike become -15.
  return Exec(C, Cdb, SRB_DIR_IN, Buffer, uint32_t(Count) * uint32_t(C->BlockSize)) == 0 ? 0 : -15;
}

}  // namespace

// The four read commands differ in their code and in the place of the count. That count is a
// single byte in each of them, so 256 would be sent as 0; ReadAttempt keeps to 255.
int32_t ReadCDDA10(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count) {
  if (!C) return -2;
  uint8_t b[4];
  PutBe32(b, uint32_t(Block));
  return ReadAudio(C, {0x28, 0, b[0], b[1], b[2], b[3], 0, 0, uint8_t(Count), 0}, Buffer, Count);
}

int32_t ReadCDDAD4(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count) {
  if (!C) return -2;
  uint8_t b[4];
  PutBe32(b, uint32_t(Block));
  return ReadAudio(C, {0xD4, 0, b[0], b[1], b[2], b[3], 0, 0, uint8_t(Count), 0}, Buffer, Count);
}

int32_t ReadCDDAD8(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count) {
  if (!C) return -2;
  uint8_t b[4];
  PutBe32(b, uint32_t(Block));
  return ReadAudio(C, {0xD8, 0, b[0], b[1], b[2], b[3], 0, 0, 0, uint8_t(Count), 0, 0}, Buffer, Count);
}

int32_t ReadCDDABE(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count) {
  if (!C) return -2;
  uint8_t b[4];
  PutBe32(b, uint32_t(Block));
  // In READ CD the 0x04 asks for audio sectors and the 0xF0 selects which parts of a sector are
  // sent.
  return ReadAudio(C, {0xBE, 0x04, b[0], b[1], b[2], b[3], 0, 0, uint8_t(Count), 0xF0, 0, 0}, Buffer, Count);
}

int32_t RawReadIoctl(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count) {
  if (!C) return -2;
  TLock lock(C);
  RAW_READ_INFO info{};
  // The offset is given in units of 2048 bytes although 2352 arrive for a block: block 100 lies at
  // 204800.
  info.DiskOffset.QuadPart = int64_t(Block) * 2048;
  info.SectorCount = DWORD(Count);
  info.TrackMode = CDDA;
  if (C->RawReadInfo) std::memcpy(C->RawReadInfo, &info, sizeof info);
  DWORD got = 0;
  return DeviceIoControl(C->DeviceHandle, IOCTL_CDROM_RAW_READ, &info, sizeof info, Buffer, DWORD(Count) * CDRawBlock,
                         &got, nullptr)
             ? 0
             : -15;
}

// ---------------------------------------------------------------------------------
// Read modes

namespace {

// One attempt: the drive's read flavour, at most 255 blocks a command.
int32_t ReadAttempt(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count) {
  // A request for 600 blocks becomes commands of 255, 255 and 90. A failure ends the loop, and a
  // retry by ReadBlocks starts again at the first block.
  for (int32_t done = 0; done < Count;) {
    int32_t n = std::min(255, Count - done);
    uint8_t* out = Buffer + size_t(done) * CDRawBlock;
    int32_t r;
    if (C->PassThroughInUse) {
      r = RawReadIoctl(C, out, Block + done, n);
    } else {
      // 2368-byte blocks go through a buffer of their own and are compacted into the
      // caller's 2352-byte blocks.
      uint8_t* target = out;
      if (C->BlockSize != CDRawBlock) {
        C->WideBlocks.resize(size_t(n) * size_t(C->BlockSize));
        target = C->WideBlocks.data();
      }
      switch (C->ReadFlavour) {
        case 0: r = ReadCDDA10(C, target, Block + done, n); break;
        case 1: r = ReadCDDAD4(C, target, Block + done, n); break;
        case 2: r = ReadCDDAD8(C, target, Block + done, n); break;
        default: r = ReadCDDABE(C, target, Block + done, n); break;
      }
      if (r == 0 && C->BlockSize != CDRawBlock)
        for (int32_t i = 0; i < n; ++i)
          std::memcpy(out + size_t(i) * CDRawBlock, target + size_t(i) * size_t(C->BlockSize), CDRawBlock);
      // Runs on the caller's buffer after the compaction, so the extra bytes of wide blocks cannot
      // shift the sample pairs.
      if (r == 0 && C->SwapSamples) CDSwapSamples(out, n * CDRawBlock);
    }
    if (r != 0) return r;
    done += n;
  }
  return 0;
}

// A block read; without Retry it makes one attempt and leaves the salvage out.
int32_t ReadBlocks(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count, bool Retry) {
  // CDDAStopStream and CDDAStopSync wait for this flag to fall before they free the buffers, so it
  // covers the whole read and TDone clears it on each return.
  C->Reading = true;
  struct TDone {
    TCDDAContext* C;
    ~TDone() { C->Reading = false; }
  } done{C};
  TControlOpen open(C);
  if (open.Result != 0) return open.Result;
  // The last two blocks before the end of the audio are not read but delivered as silence. With
  // the end at 1000, a request for 10 blocks at 990 is cleared, then blocks 990 to 997 are read
  // and 998 and 999 stay zero. A request wholly beyond that point succeeds with silence alone.
  if (Block + Count >= C->AudioEndBlock - 2) {
    std::memset(Buffer, 0, size_t(std::max(0, Count)) * CDRawBlock);
    Count = C->AudioEndBlock - Block - 2;
    if (Count < 1) return 0;
  }
  // A stop of the read-ahead that came first keeps its abort.
  C->Abort = C->StopThread.load();
  int32_t result = 0, retries = 0;
  for (;;) {
    result = ReadAttempt(C, Buffer, Block, Count);
    // The first read after opening gets one attempt; later ones get up to 20, the last of them one
    // block shorter. A stop, an abort or a closed device ends the series early.
    if (result == 0 || C->FirstRead || !Retry) break;
    ++retries;
    if (retries == 19) {
      // The salvage: the last attempt reads one block fewer and leaves it silent.
      std::memset(Buffer, 0, size_t(Count) * CDRawBlock);
      --Count;
      if (Count < 1) break;
    }
    if (retries >= 20 || !C->Open || C->Abort) break;
    Sleep(0);
  }
  C->FirstRead = false;
  return result;
}

}  // namespace

int32_t CDDAReadBlocks(TCDDAContext* C, uint8_t* Buffer, int32_t Block, int32_t Count) {
  if (!C) return -2;
  return ReadBlocks(C, Buffer, Block, Count, true);
}

namespace {

// The first position from O on, in steps of 4 below End, whose four bytes are Word: the
// only places where the overlap's comparison can succeed, found four positions a step
// (a call of memcmp per position cost a third of a rip). End if there is none.
int32_t NextWordAt(const uint8_t* Data, int32_t O, int32_t End, uint32_t Word) {
#if defined(__SSE2__)
  // The bounds below count positions, not bytes: a word found just before End reaches up to three
  // bytes past it, so the data must continue there. FindOverlap ensures this by passing S -
  // length.
  const __m128i W = _mm_set1_epi32(int32_t(Word));
  // Sixteen positions a test while none holds the word (nearly everywhere); the block
  // with a hit is searched four positions at a time below.
  for (; O + 60 < End; O += 64) {
    const auto* P = reinterpret_cast<const __m128i*>(Data + O);
    const __m128i A = _mm_cmpeq_epi32(_mm_loadu_si128(P), W), B = _mm_cmpeq_epi32(_mm_loadu_si128(P + 1), W);
    const __m128i C = _mm_cmpeq_epi32(_mm_loadu_si128(P + 2), W), D = _mm_cmpeq_epi32(_mm_loadu_si128(P + 3), W);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(A, B), _mm_or_si128(C, D)))) break;
  }
  for (; O + 12 < End; O += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + O));
    const int Hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(V, W)));
    // One bit stands for each group of four bytes: Hits of binary 0100 means the third group, at O
    // + 8.
    if (Hits) return O + 4 * __builtin_ctz(unsigned(Hits));
  }
#endif
  for (; O < End; O += 4) {
    uint32_t V;
    // Copied instead of read through a cast pointer, since Data need not be aligned.
    std::memcpy(&V, Data + O, 4);
    if (V == Word) return O;
  }
  return End;
}

DWORD StreamThreadProc(LPVOID Parameter) {
  auto* c = static_cast<TCDDAContext*>(Parameter);
  // Tells CDDAStartStream that the thread is running. Afterwards it fills one slot per request and
  // changes to the other, in step with the reader's own alternation.
  SetEvent(c->ThreadState);
  while (!c->StopThread) {
    WaitForSingleObject(c->ThreadRequest, INFINITE);
    if (c->StopThread) break;
    TCDDASlot& slot = c->Slots[c->ProducerSlot];
    int32_t n = std::min(c->BlocksPerBuffer, c->BlocksLeft);
    if (n <= 0) {
      // A slot's Count holds the blocks delivered, 0 when the range is used up, -2 after a failed
      // read and -1 while empty.
      slot.Count = 0;
    } else {
      int32_t r = CDDAReadBlocks(c, slot.Buffer, c->NextBlock, n);
      TLock lock(c);
      if (r != 0) {
        slot.Count = -2;
      } else {
        slot.Count = n;
        c->NextBlock += n;
        c->BlocksLeft -= n;
      }
    }
    // Cleared after Count has been set, because CDDAReadStream waits on this flag and then looks
    // at Count.
    slot.Requested = false;
    c->ProducerSlot ^= 1;
  }
  SetEvent(c->ThreadState);
  return 0;
}

void FreeSlots(TCDDAContext* C) {
  // Neither the thread nor a read may still be using the buffers; the stop functions wait for both
  // before coming here.
  for (TCDDASlot& s : C->Slots) {
    delete[] s.Buffer;
    s.Buffer = nullptr;
    s.Count = -1;
    s.Requested = false;
  }
}

void Request(TCDDAContext* C, TCDDASlot& Slot) {
  // The flag goes up before the event is set; the other way round, a quick thread could clear it
  // first and the reader would then wait on a finished request.
  Slot.Requested = true;
  SetEvent(C->ThreadRequest);
}

}  // namespace

int32_t CDDAStartStream(TCDDAContext* C, int32_t BlocksPerBuffer, int32_t First, int32_t Count) {
  if (!C) return -2;
  if (!C->Open) return -1;
  C->StopThread = false;
  C->Abort = false;
  C->BlocksPerBuffer = std::max(1, BlocksPerBuffer);
  C->NextBlock = First;
  C->BlocksLeft = Count;
  // Buffers left from an earlier run are released before new ones are made, and both slots start
  // as empty.
  FreeSlots(C);
  for (TCDDASlot& s : C->Slots) s.Buffer = new uint8_t[size_t(C->BlocksPerBuffer) * 2368]();
  C->ConsumerSlot = C->ProducerSlot = 0;
  // Both events reset themselves when a wait is released, so one signal wakes the thread for one
  // request.
  C->ThreadState = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  C->ThreadRequest = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  C->Thread = CreateThread(nullptr, 16384, &StreamThreadProc, C, 0, &C->ThreadId);
  // Gives the thread up to five seconds to report. No block is requested yet; the first
  // CDDAReadStream does that.
  WaitForSingleObject(C->ThreadState, 5000);
  C->Streaming = true;
  return 0;
}

// Hands out one buffer: it requests the current slot if nobody has, waits until it is filled,
// copies it, and requests the other slot so that the thread reads ahead while the caller works.
// Buffer needs room for BlocksPerBuffer blocks, but at the end fewer are written: 25 blocks by
// tens arrive as 10, 10 and 5.
int32_t CDDAReadStream(TCDDAContext* C, uint8_t* Buffer) {
  if (!C) return -2;
  if (!C->Open || !C->Thread || C->StopThread || !C->Streaming) return -15;
  TCDDASlot* slot = nullptr;
  {
    TLock lock(C);
    slot = &C->Slots[C->ConsumerSlot];
    if (slot->Count < 0 && C->BlocksLeft > 0 && !slot->Requested) Request(C, *slot);
  }
  while (slot->Requested && C->Open && C->Streaming && !C->StopThread) Sleep(0);
  if (slot->Count < 0 || !C->Open || !C->Streaming) return -15;
  // The range is used up: the slot is marked empty and the caller gets -15, the same code as for a
  // failed read.
  if (slot->Count == 0 && C->BlocksLeft <= 0) {
    slot->Count = -1;
    return -15;
  }
  std::memcpy(Buffer, slot->Buffer, size_t(slot->Count) * CDRawBlock);
  // Marked empty only after the copy, since a slot with a negative Count may be requested again
  // and overwritten.
  slot->Count = -1;
  C->ConsumerSlot ^= 1;
  if (!C->StopThread && C->Open) {
    TLock lock(C);
    TCDDASlot& next = C->Slots[C->ConsumerSlot];
    if (next.Count < 0 && !next.Requested && C->BlocksLeft > 0) Request(C, next);
  }
  return 0;
}

int32_t CDDAStopStream(TCDDAContext* C) {
  if (!C) return -2;
  if (C->Thread) {
    // The stop also ends a pending command wait and the retries (before the context lock,
    // which a waiting command holds), so the thread comes back promptly; it is waited
    // for, never terminated.
    C->Abort = true;
    C->StopThread = true;
    // Wakes a command wait, which then finds its request pending and the abort flag set, and gives
    // up.
    if (C->CompletionEvent) SetEvent(C->CompletionEvent);
    { TLock lock(C); }
    // Wakes a thread that is idle between requests. StopThread is already set, so it leaves its
    // loop instead of filling a slot.
    SetEvent(C->ThreadRequest);
    WaitForSingleObject(C->Thread, INFINITE);
    CloseHandle(C->Thread);
    CloseHandle(C->ThreadState);
    CloseHandle(C->ThreadRequest);
    C->Thread = C->ThreadState = C->ThreadRequest = nullptr;
    C->ThreadId = 0;
  }
  C->Streaming = false;
  while (C->Reading) Sleep(0);
  // Safe to free at this point, as the thread has ended and the flag shows no read in progress.
  FreeSlots(C);
  return 0;
}

namespace {

// The most bytes the current device's adapter moves in one command, 0 when unknown.
uint32_t AdapterMaxTransfer(TCDDAContext* C) {
  if (!C->AspiInUse || C->CurrentNode < 0 || C->CurrentNode >= int32_t(C->Devices.size())) return 0;
  SRB_HAInquiry srb{};
  srb.SRB_Cmd = SC_HA_INQUIRY;
  srb.SRB_HaId = uint8_t(C->Devices[size_t(C->CurrentNode)].HostAdapter);
  if (ExecuteSRB(C, &srb) != 0) return 0;
  // Stored with the lowest byte first: the bytes 00 00 01 00 mean 65536.
  return uint32_t(srb.HA_Unique[4]) | uint32_t(srb.HA_Unique[5]) << 8 | uint32_t(srb.HA_Unique[6]) << 16 |
         uint32_t(srb.HA_Unique[7]) << 24;
}

// Where the first bytes of Tail (the last quarter of the window before) lie in the window
// Read of S bytes: the first place from S/8 on, unless the comparison finds a second one,
// when it is made twice as long and looked for again from the start; still ambiguous at
// 4096 bytes, the overlap is silence that matches everywhere and the nominal place S/4
// holds, provided the window is silent from the first place up to byte 8191. -1 when
// the tail cannot be placed.
int32_t FindOverlap(const uint8_t* Tail, const uint8_t* Read, int32_t S) {
  const int32_t tailBytes = S / 4;
  int32_t length = std::min(128, tailBytes);
  int32_t match = -1;
  uint32_t first;
  std::memcpy(&first, Tail, 4);
  // S / 8 is 588 bytes for each block of a buffer, a multiple of 4, so the search steps from
  // stereo sample to stereo sample. With 10 blocks S is 47040, the search starts at 5880 and the
  // nominal place is 11760. Stopping at S - length keeps the comparison inside the window.
  for (int32_t o = S / 8; o < S - length;) {
    // Jumps to the next place where the first sample agrees; only there is the full comparison
    // worth making.
    o = NextWordAt(Read, o, S - length, first);
    if (o >= S - length) break;
    if (std::memcmp(Tail, Read + o, size_t(length)) == 0) {
      if (match < 0) {
        match = o;
      } else if (length * 2 <= 4096 && length * 2 <= tailBytes) {
        length *= 2;
        o = 0;
        continue;
      } else {
        const int32_t end = std::min(8192, S);
        for (int32_t k = match; k < end; ++k)
          if (Read[k] != 0) return -1;
        return S / 4;
      }
    }
    o += 4;
  }
  return match;
}

// Reads the window of two buffers at the next block into the read buffer and, where the
// adapter takes them in one command, the windows that follow it: a command is a round
// trip through the drive, and a run of windows reads their overlapping halves once. The
// windows are matched one by one as before, so the run changes nothing of what is
// delivered; the next run starts with the last window's successor and is matched against
// its tail. A run that fails is read again as the single window, with its retries, and
// the windows up to its end are read singly as well, so that a bad block ahead costs no
// failing run per window (the first read after opening is a single window: its one
// attempt).
int32_t ReadRun(TCDDAContext* C) {
  const int32_t B = C->BlocksPerBuffer, W = B * CDRawBlock;
  uint8_t* read = C->Slots[1].Buffer;
  // The windows the bytes still to deliver take, and one more for a match that lies late.
  const int32_t windows = (C->BytesLeft + W - 1) / W + 1;
  // With 10 blocks a buffer and 100 blocks left, 11 windows are wanted. Neighbours share half
  // their blocks, so they take 120 blocks, unless the capacity allows fewer.
  const int32_t blocks = int32_t(std::min<int64_t>(C->RunCapacity, int64_t(windows + 1) * B));
  C->RunFirst = C->NextBlock;
  // Zero while the read runs: the buffer is being overwritten, and after a failure no window may
  // be taken from it.
  C->RunBlocks = 0;
  int32_t r = -15;
  // A run no longer than two buffers would be the single window itself, which is read below with
  // its retries.
  if (blocks > 2 * B && !C->FirstRead && C->NextBlock >= C->RunsFrom) {
    r = ReadBlocks(C, read, C->NextBlock, blocks, false);
    if (r == 0) C->RunBlocks = blocks;
    if (r == 0 || !C->Streaming || C->Abort) return r;
    // After a failed run of 120 blocks at 100, windows starting before block 220 are read one at a
    // time.
    C->RunsFrom = C->NextBlock + blocks;
  }
  r = ReadBlocks(C, read, C->NextBlock, 2 * B, true);
  if (r == 0) C->RunBlocks = 2 * B;
  return r;
}

}  // namespace

int32_t CDDAStartSync(TCDDAContext* C, int32_t BlocksPerBuffer, int32_t First, int32_t Count) {
  if (!C) return -2;
  if (!C->Open) return -1;
  C->BlocksPerBuffer = std::max(1, BlocksPerBuffer);
  C->NextBlock = First;
  C->BlocksLeft = Count;
  // Fits 32 bits up to 913045 blocks, about twice what a CD holds.
  C->BytesLeft = Count * CDRawBlock;
  C->BytesAvailable = 0;
  C->BytesTaken = 0;
  C->MatchOffset = 0;
  const int32_t B = C->BlocksPerBuffer;
  // A run of windows is one command: at most 255 blocks (the commands' count byte) and
  // what the adapter moves at once.
  const int32_t most = int32_t(std::min<uint32_t>(255, AdapterMaxTransfer(C) / uint32_t(C->BlockSize)));
  // Rounded down to whole buffers: 65536 bytes are 27 blocks, so 5 blocks a buffer give runs of
  // 25. An unknown limit counts as 0 and leaves the two buffers that one window needs.
  C->RunCapacity = std::max(2 * B, most / B * B);
  C->RunFirst = C->RunBlocks = C->WindowAt = 0;
  C->RunsFrom = First;
  FreeSlots(C);
  // The two slots have other roles here than in the stream: slot 0 keeps the tail of the last
  // window, and slot 1 receives the runs.
  C->Slots[0].Buffer = new uint8_t[size_t(B) * 2368]();
  C->Slots[1].Buffer = new uint8_t[size_t(C->RunCapacity) * CDRawBlock]();
  C->Streaming = true;
  return 0;
}

// Fills Buffer with the next W bytes, first from what the last window left over, then from new
// windows of two buffers that advance by one. Each is placed by finding the previous window's last
// quarter in it, which evens out a drive that starts reading slightly off. At the end of the range
// fewer bytes are written and the result is still 0.
int32_t CDDAReadSync(TCDDAContext* C, uint8_t* Buffer) {
  if (!C) return -2;
  if (!C->Open) return -15;
  const int32_t B = C->BlocksPerBuffer;
  const int32_t S = B * 4704, W = B * CDRawBlock;
  uint8_t* tailCopy = C->Slots[0].Buffer;
  uint8_t* run = C->Slots[1].Buffer;
  // The first window after opening has no predecessor to compare with, so it is taken from its
  // first byte.
  bool matching = !C->FirstRead;
  int32_t delivered = 0;
  if (C->BytesAvailable > 0 && C->BytesLeft > 0) {
    int32_t n = std::min(W, C->BytesAvailable);
    std::memcpy(Buffer, run + C->WindowAt + C->MatchOffset + C->BytesTaken, size_t(n));
    C->BytesAvailable -= n;
    C->BytesTaken += n;
    C->BytesLeft -= n;
    delivered = n;
  }
  while (delivered < W && C->BytesLeft > 0 && C->Streaming) {
    // Each window starts half a buffer before the bytes still to deliver, shifted by the
    // drive's jitter: it has its whole two buffers also at the end of the range, so that
    // no stale bytes of the previous window are handed out (the end clamp still keeps it
    // off the disc's last blocks). The tail (the last S/4 bytes of the window before)
    // nominally lies at S/4 of this window: in the read buffer while both windows came
    // with one command, else kept aside before the next command overwrote it.
    const uint8_t* tail = tailCopy;
    // This window and the one before it must both lie in the buffer. A run of 60 blocks at 100
    // with 10 a buffer serves the windows starting at 110 to 140; the one at 150 needs a new read.
    if (C->RunBlocks > 0 && C->NextBlock - B >= C->RunFirst && C->NextBlock + 2 * B <= C->RunFirst + C->RunBlocks) {
      C->WindowAt = (C->NextBlock - C->RunFirst) * CDRawBlock;
      // The window before starts S / 2 earlier, so its last quarter, at 3 * S / 4, falls on S / 4
      // of this one.
      tail = run + C->WindowAt + S / 4;
    } else {
      // Has to happen before ReadRun overwrites the buffer, and while WindowAt still points to the
      // old window.
      if (C->RunBlocks > 0) std::memcpy(tailCopy, run + C->WindowAt + S - S / 4, size_t(S / 4));
      C->WindowAt = 0;
      int32_t r = ReadRun(C);
      if (r != 0 && C->Streaming) return r;
    }
    const uint8_t* read = run + C->WindowAt;
    C->NextBlock += B;
    C->MatchOffset = 0;
    if (matching) {
      // With fewer than 4 blocks a buffer the comparison may not outgrow the tail, and
      // the silence check stays inside the window.
      const int32_t match = FindOverlap(tail, read, S);
      if (match < 0) {
        // The next call looks for this same tail in a window read anew.
        if (tail != tailCopy) std::memmove(tailCopy, tail, size_t(S / 4));
        // With no run marked, the next call reads a new window and leaves the tail just saved
        // alone.
        C->RunBlocks = 0;
        return -16;
      }
      C->MatchOffset = match;
    }
    // Bytes from the match up to the last quarter are delivered; that quarter comes out of the
    // next window. With 10 blocks a buffer and a match at 11000, 24280 bytes are available: 23520
    // go out and 760 wait for the next call. The unmatched first window yields 35280.
    C->BytesAvailable = std::min(3 * S / 4 - C->MatchOffset, C->BytesLeft);
    C->BytesTaken = std::min(C->BytesAvailable, W - delivered);
    std::memcpy(Buffer + delivered, read + C->MatchOffset, size_t(C->BytesTaken));
    C->BytesAvailable -= C->BytesTaken;
    C->BytesLeft -= C->BytesTaken;
    delivered += C->BytesTaken;
    matching = true;
  }
  return 0;
}

int32_t CDDAStopSync(TCDDAContext* C) {
  if (!C) return -2;
  if (C->Open) {
    // Ends the loop in CDDAReadSync, and the wait below lets a read in progress finish with the
    // buffers. Call this before CDDAClose: on a closed context the buffers stay until the next
    // start or CDDADone.
    C->Streaming = false;
    while (C->Reading) Sleep(0);
    FreeSlots(C);
  }
  return 0;
}

int32_t CDDAAbort(TCDDAContext* C) {
  if (!C) return -2;
  // Has an effect only during a read: it wakes a waiting command and stops the retries, but
  // returns without waiting for the read to end. The next read resets the flag. A device control
  // call under way runs to its end, as it does not look at the flag.
  if (C->Reading) {
    C->Abort = true;
    if (C->CompletionEvent) SetEvent(C->CompletionEvent);
  }
  return 0;
}
