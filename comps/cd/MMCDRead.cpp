/*
 * Reads digital audio from a CD drive and feeds it into the audio chain, and keeps the process's
 * counters of drive uses and door locks. The chain drives the reader in order: Opened prepares the
 * device and buffer through InitReading, Started locks the door and starts the copy mode,
 * BufferLoad pulls data through ReadWithEvents and ReadData, and Stopped and Closed undo the two
 * first steps. FReading spans the opened phase and blocks most setting changes, while FRunning
 * spans the started phase inside it. Return codes of the device layer go through Raise, which
 * turns a non-zero code into EMMCDDAError.
 */
#include "cd/MMCDRead.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/MMObj.h"
#include "core/MMUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"
#include "win/Volumes.h"
#include "winmm/Mci.h"

// The defaults given here repeat the field initialisers in the class, so change both together.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMCDReader, P) {
  using R = TMMCDReader;
  P.Object("Output", &R::GetOutput, &R::SetOutput);
  P.Boolean("Enabled", &R::Enabled, &R::SetEnabled).Default(1);
  P.Integer("BlockCount", &R::BlockCount, &R::SetBlockCount).Default(10);
  P.Enum("CopyMode", &R::CopyMode, &R::SetCopyMode, {"cmNormal", "cmBurst", "cmSync"}, "TMMCDCopyMode")
      .Default(cmNormal);
  P.Integer("DeviceID", &R::DeviceID, &R::SetDeviceID, "TMMDeviceId").Default(-2);
  P.String("DeviceName", &R::GetDeviceName, &R::SetDeviceName).Stored(false);
  P.String("DriveLetter", &R::GetDriveLetter, &R::SetDriveLetter).Stored(false);
  P.Enum("DeviceType", &R::GetDeviceType, &R::SetDeviceType,
         {"dtAUTO", "dtATAPI",     "dtCYBER",   "dtDEC",      "dtGRUNDIG", "dtHITACHI", "dtHP",
          "dtIBM",  "dtIMS",       "dtKODAK",   "dtMATSHITA", "dtMITSUMI", "dtMP",      "dtMS",
          "dtNEC",  "dtPANASONIC", "dtPHILIPS", "dtPIONEER",  "dtPLASMON", "dtPLEXTOR", "dtRICOH",
          "dtSONY", "dtTOSHIBA",   "dtTEAC",    "dtYAMAHA"},
         "TCDDeviceType");
  P.Integer("CopyVolume", &R::CopyVolume, &R::SetCopyVolume).Default(16384);
  P.Boolean("IgnoreSpeed", &R::IgnoreSpeed, &R::SetIgnoreSpeed).Default(0);
}

bool CDPassThroughRequest = false;

// ---------------------------------------------------------------------------------

void TMMCDTrackList::GetTrack(int32_t Index, TCDTrackEntry& Entry) const {
  // The limit is the table's capacity, not GetCount, and Clear only sets the count to 0, so an
  // index past the count can give an old entry. An index outside the table leaves Entry untouched.
  if (Index >= 0 && Index < CDMaxTracks) Entry = FTable.Entries[Index];
}

TMMCDTextInfo::~TMMCDTextInfo() {
  for (TCDTextBlock*& b : FBlocks) {
    delete b;
    b = nullptr;
  }
}

void TMMCDTextInfo::GetBlock(int32_t Index, TCDTextBlock& Block) const {
  if (Index >= 0 && Index < CDTextBlockCount && FBlocks[size_t(Index)]) Block = *FBlocks[size_t(Index)];
}

int32_t TMMCDTextInfo::GetBlockCount() const {
  int32_t n = 0;
  while (n < CDTextBlockCount && FBlocks[size_t(n)]) ++n;
  return n;
}

// ---------------------------------------------------------------------------------

TMMCDReader::TMMCDReader(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  FOutputAllowed = true;
  PcmMakeFormat(&FFormat, 16, 2, 44100);
  TMMDSPComponent::SetPWaveFormat(&FFormat);
  // The command line is looked at only while the request is unset. The flag is written back after
  // CDDAInit, so later readers start from what this one ended with.
  if (!CDPassThroughRequest) CDPassThroughRequest = HasCmdLineSwitch("G");
  bool passThrough = CDPassThroughRequest;
  FContext = CDDAInit(FInitError, passThrough);
  CDPassThroughRequest = passThrough;
  FPassThrough = passThrough;
  FSpeeds = std::make_unique<TStringList>();
  // A failed start does not throw here. The object remains with an empty device list, and
  // CheckInit raises the stored error at the first call that needs the device.
  if (!FContext) return;
  int32_t count = CDDAGetDeviceCount(FContext);
  for (int32_t i = 0; i < count; ++i) {
    TMMCDDeviceInfo info;
    char letter = 0;
    if (CDDAGetDeviceName(FContext, i, info.Name) == 0 && CDDAGetDriveLetter(FContext, i, letter) == 0) {
      info.DriveLetter = letter;
      FDevices.Add(info);
    }
  }
}

TMMCDReader::~TMMCDReader() {
  try {
    // DoneReading can throw when closing the device fails, and an exception must not leave a
    // destructor.
    DoneReading();
  } catch (const Exception&) {
  }
  if (FContext) {
    CDDAFreeCDText(FContext, FCDText.Blocks());
    CDDADone(FContext);
  }
}

void TMMCDReader::GetErrorText(int32_t Code, std::string& Text) {
  if (CDDAGetErrorText(Code, Text) != 0) Text.clear();
}

void TMMCDReader::Raise(int32_t Code) const {
  if (Code == 0) return;
  std::string text;
  CDDAGetErrorText(Code, text);
  throw EMMCDDAError(text);
}

void TMMCDReader::CheckInit() const {
  // Code -2 stands in when there is no context and no stored error, because Raise ignores 0 and
  // would let the caller go on with a null context.
  if (!FContext) Raise(FInitError ? FInitError : -2);
  if (FInitError != 0) Raise(FInitError);
}

void TMMCDReader::RefuseWhileReading() const {
  if (FReading) throw EMMCDDAError(LoadLibStr(60));
}

int32_t TMMCDReader::IndexOfDriveLetter(char Letter) const {
  Letter = char(std::toupper((unsigned char)Letter));
  for (int32_t i = 0; i < const_cast<TMMCDDeviceList&>(FDevices).Count(); ++i)
    if (const_cast<TMMCDDeviceList&>(FDevices).GetDevice(i)->DriveLetter == Letter) return i;
  return -1;
}

void TMMCDReader::SetDeviceID(TMMDeviceId Index) {
  RefuseWhileReading();
  if (Index == FDeviceID) return;
  CheckInit();
  // Every negative index means no drive and is stored as -2. For it the result of the selection is
  // ignored and no device type is set.
  if (Index < 0) Index = -2;
  int32_t r = CDDASelectDevice(FContext, Index);
  if (Index != -2) {
    Raise(r);
    TMMCDDeviceInfo* info = FDevices.GetDevice(Index);
    Raise(CDDASetDeviceType(FContext, info ? info->DeviceType : dtAUTO, false));
  }
  // CD text, tracks and speeds belong to the drive that was selected before, so they are dropped.
  // FDeviceID changes last, so a failed selection above leaves the old one in place.
  CDDAFreeCDText(FContext, FCDText.Blocks());
  FTracks.Clear();
  FSpeeds->Clear();
  FSpeeds->AddObject("Default", reinterpret_cast<TObject*>(uintptr_t(0xFFFF)));
  FDeviceID = Index;
}

void TMMCDReader::QuerySpeeds() {
  if (ComponentState().Contains(csDesigning)) return;
  TCursor saved = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  // SetReadSpeed throws while reading, so the cursor is put back by a destructor on every way out.
  struct TRestore {
    TCursor Saved;
    ~TRestore() { Screen->SetCursor(Saved); }
  } restore{saved};
  FSpeeds->Clear();
  FSpeeds->AddObject("Default", reinterpret_cast<TObject*>(uintptr_t(0xFFFF)));
  if (FIgnoreSpeed) return;
  TCDCapabilities caps;
  if (CDDAGetCapabilities(FContext, caps) != 0) return;
  int32_t best = 0;
  // Tries the factors 1, 2, 3, 4, 6, 8 and so on up to the drive's maximum; factor 4 asks for 706.
  for (int m = 1;; m += m < 4 ? 1 : 2) {
    int32_t s = m == 1 ? 176 : int32_t(std::lround(176.4 * m));
    if (s > caps.MaxReadSpeed) break;
    if (!SetReadSpeed(s)) continue;
    TCDCapabilities now;
    if (CDDAGetCapabilities(FContext, now) != 0) continue;
    Application->ProcessMessages();
    int32_t c = now.CurrentReadSpeed;
    // The drive may settle on another speed than the one asked for, so the value read back is what
    // gets listed, and only if it beats the best so far. Several requests that end at one speed
    // thus give one entry.
    if (c > best) {
      best = c;
      FSpeeds->AddObject(Format("%2.d.00 X", {TVarRec(c / 176)}), reinterpret_cast<TObject*>(uintptr_t(c)));
    }
  }
}

bool TMMCDReader::SetReadSpeed(int32_t Speed) {
  RefuseWhileReading();
  // Remembered even without a context, as InitReading applies it again. A negative speed goes to
  // the device as 0xFFFF, the value that the "Default" entry of the speed list carries.
  FReadSpeed = int16_t(Speed);
  if (!FContext) return false;
  return CDDASetSpeed(FContext, uint16_t(Speed < 0 ? 0xFFFF : Speed)) == 0;
}

void TMMCDReader::SetIgnoreSpeed(bool Value) {
  if (Value == FIgnoreSpeed) return;
  RefuseWhileReading();
  FIgnoreSpeed = Value;
}

std::string TMMCDReader::GetDeviceName() {
  TMMCDDeviceInfo* info = FDevices.GetDevice(FDeviceID);
  return info ? info->Name : LoadLibStr(61);
}

std::string TMMCDReader::GetDriveLetter() {
  TMMCDDeviceInfo* info = FDevices.GetDevice(FDeviceID);
  return info ? std::string(1, info->DriveLetter) : LoadLibStr(61);
}

TCDDeviceType TMMCDReader::GetDeviceType() {
  TMMCDDeviceInfo* info = FDevices.GetDevice(FDeviceID);
  return info ? info->DeviceType : dtAUTO;
}

void TMMCDReader::SetDeviceType(TCDDeviceType Value) {
  CheckInit();
  Raise(CDDASetDeviceType(FContext, Value, false));
  // Kept with the drive only after the device layer took it; SetDeviceID applies it again when the
  // drive is next selected.
  if (TMMCDDeviceInfo* info = FDevices.GetDevice(FDeviceID)) info->DeviceType = Value;
}

void TMMCDReader::SetCopyMode(TMMCDCopyMode Value) {
  RefuseWhileReading();
  FCopyMode = Value;
}

void TMMCDReader::SetCopyVolume(int32_t Value) { FCopyVolume = std::clamp(Value, 0, 32768); }

void TMMCDReader::OpenDevice() {
  CheckInit();
  Raise(CDDAOpen(FContext, false));
  // DoneReading looks at this to decide whether to reopen the device for control after a read.
  FOpenedForControl = true;
}

void TMMCDReader::CloseDevice() {
  CheckInit();
  Raise(CDDAClose(FContext));
  FOpenedForControl = false;
}

bool TMMCDReader::MediaPresent() {
  CheckInit();
  return CDDAMediaPresent(FContext) == 0;
}

int32_t TMMCDReader::GetDriveMode() {
  CheckInit();
  switch (CDDAGetMode(FContext)) {
    case 525: return 1;
    case 526: return 2;
    case 528: return 3;
    case 529: return 4;
    case 530: return 5;
  }
  // A mode without a case above, 527 for example, is reported as 0.
  return 0;
}

void TMMCDReader::LockMedia(bool Lock) {
  CheckInit();
  std::string letter = GetDriveLetter();
  char l = letter.size() == 1 ? letter[0] : 0;
  if (Lock) {
    // The count is shared by all readers of the process, so the drive gets a command only for the
    // first lock and the last release. Two locks give 1 and 2, and only the first reaches the
    // drive; two releases give 1 and 0, and only the second does. A letter that is not in the list
    // gives -1 and sends nothing.
    int32_t count = CDDrives().AddLock(l);
    FLocked = true;
    if (count == 1) Raise(CDDALock(FContext, true));
  } else {
    int32_t count = CDDrives().ReleaseLock(l);
    FLocked = false;
    if (count == 0) Raise(CDDALock(FContext, false));
  }
}

void TMMCDReader::LoadEject(bool Load) {
  CheckInit();
  Raise(CDDALoadEject(FContext, Load));
}

void TMMCDReader::StopAudio() {
  if (!FContext) return;
  Raise(CDDAStopAudio(FContext));
}

uint32_t TMMCDReader::GetDiscID() {
  int32_t n = FTracks.GetCount();
  if (n <= 0) return 0;
  uint32_t key = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TCDTrackEntry& e = FTracks[i];
    // Only audio tracks add their start, packed as in an MSF sum. A disc with fewer than four
    // tracks also adds the end of its last track in frames plus 1: one audio track at 0:02:00
    // lasting 3:00:00 gives 512 + 150 + 13500 + 1 = 14163.
    if (e.Audio) key += MSFMinute(e.Start) * 65536u + MSFSecond(e.Start) * 256u + MSFFrame(e.Start);
  }
  if (n < 4) {
    const TCDTrackEntry& last = FTracks[n - 1];
    key += MSFToFrames(last.Start) + MSFToFrames(last.Length) + 1;
  }
  return key;
}

bool TMMCDReader::ReadTOC() {
  CheckInit();
  // Cleared first, so without a disc the list is empty instead of showing the previous one.
  FTracks.Clear();
  FTOCValid = MediaPresent() && CDDAReadTOC(FContext, FTracks.Table()) == 0;
  return FTOCValid;
}

bool TMMCDReader::ReadCDText() {
  CheckInit();
  return MediaPresent() && CDDAReadCDText(FContext, FCDText.Blocks()) == 0 && FCDText.GetBlockCount() > 0;
}

void TMMCDReader::SetReadRange(uint32_t StartMSF, uint32_t LengthMSF) {
  RefuseWhileReading();
  // MSF addresses count the two seconds, or 150 frames, before block 0. A start of 0:02:00 with a
  // length of 0:10:00 gives blocks 0 to 750, where FEndBlock itself is no longer read.
  FStartBlock = int32_t(MSFToFrames(StartMSF)) - 150;
  FEndBlock = FStartBlock + int32_t(MSFToFrames(LengthMSF));
  FCurrentBlock = FStartPosition = FStartBlock;
}

void TMMCDReader::SelectTrack(int32_t Index) {
  if (Index < 0 || Index >= FTracks.GetCount()) return;
  SetReadRange(FTracks[Index].Start, FTracks[Index].Length);
}

void TMMCDReader::SelectDisc() {
  int32_t n = FTracks.GetCount();
  if (n <= 0) return;
  const TCDTrackEntry& first = FTracks[0];
  const TCDTrackEntry& last = FTracks[n - 1];
  uint32_t length = MSFToFrames(last.Start) + MSFToFrames(last.Length) - MSFToFrames(first.Start) - 1;
  SetReadRange(first.Start, FramesToMSF(length));
}

void TMMCDReader::SetPosition(int32_t Block) {
  // Burst and sync receive their range once, in StartReading, so they cannot be moved while open.
  // Normal mode passes FCurrentBlock with each read and can jump.
  if (FReading && FCopyMode != cmNormal) throw EMMCDDAError(LoadLibStr(60));
  // FStartPosition is set too because InitReading and StartReading begin from it. ResetBuffer then
  // drops bytes left over from the old place.
  FStartPosition = FCurrentBlock = Block;
  ResetBuffer();
}

void TMMCDReader::InitReading() {
  if (FReading) return;
  CheckInit();
  StopAudio();
  // Sync mode halves counts above 13, so 14 becomes 7 while 13 stays 13.
  FEffectiveBlocks = FCopyMode == cmSync && FBlockCount > 13 ? FBlockCount / 2 : FBlockCount;
  // A block count of 0 or below would read nothing for ever: one block at least.
  if (FEffectiveBlocks < 1) FEffectiveBlocks = 1;
  // Has to hold one full request of FEffectiveBlocks, since ReadData reads whole requests into it
  // when the caller's space is too short.
  FBlockBuffer.assign(size_t(FEffectiveBlocks) * 2368, 0);
  FBuffered = FTaken = 0;
  FCurrentBlock = FStartPosition;
  // The device may be open for control or not at all, so the result of closing is ignored before
  // it is opened for reading.
  CDDAClose(FContext);
  Raise(CDDAOpen(FContext, true));
  if (FIgnoreSpeed)
    SetReadSpeed(-1);
  else
    SetReadSpeed(FReadSpeed);
  // Must follow SetReadSpeed, which refuses to work once this flag is set.
  FReading = true;
}

void TMMCDReader::DoneReading() {
  if (!FReading) return;
  // Cleared before the calls that can throw, so a second call, such as the one from the
  // destructor, does nothing.
  FReading = false;
  FBlockBuffer.clear();
  FBlockBuffer.shrink_to_fit();
  Raise(CDDAClose(FContext));
  if (FOpenedForControl) Raise(CDDAOpen(FContext, false));
}

void TMMCDReader::StartReading() {
  if (!FReading || FRunning) return;
  FBuffered = FTaken = 0;
  FCurrentBlock = FStartPosition;
  LockMedia(true);
  // Burst and sync get the block range up front. Normal mode needs no start, as each read names
  // its own blocks.
  if (FCopyMode == cmBurst)
    Raise(CDDAStartStream(FContext, FEffectiveBlocks, FStartBlock, FEndBlock - FStartBlock));
  else if (FCopyMode == cmSync)
    Raise(CDDAStartSync(FContext, FEffectiveBlocks, FStartBlock, FEndBlock - FStartBlock));
  FRunning = true;
}

void TMMCDReader::StopReading() {
  if (!FRunning) return;
  // Cleared before the stream is stopped, so that a ReadData in progress leaves its loop and takes
  // a failed read as the stop, not as an error.
  FRunning = false;
  LockMedia(false);
  if (FCopyMode == cmBurst)
    CDDAStopStream(FContext);
  else if (FCopyMode == cmSync)
    CDDAStopSync(FContext);
}

void TMMCDReader::AbortReading() {
  // FAbort makes a repeated abort do nothing until the next ReadData clears it.
  if (FRunning && !FAbort) {
    FAbort = true;
    CDDAAbort(FContext);
  }
}

void TMMCDReader::ResetBuffer() {
  // Needed only while running, as StartReading empties the buffer itself.
  if (FRunning) FBuffered = FTaken = 0;
}

int32_t TMMCDReader::ReadCDDABlocks(uint8_t* Buffer, int32_t Count) {
  switch (FCopyMode) {
    // Count is not passed on in burst and sync mode, where the block count was fixed when the
    // stream started.
    case cmBurst: return CDDAReadStream(FContext, Buffer);
    case cmSync: return CDDAReadSync(FContext, Buffer);
    default: return CDDAReadBlocks(FContext, Buffer, FCurrentBlock, Count);
  }
}

int32_t TMMCDReader::ReadData(uint8_t* Buffer, int32_t Count) {
  if (!FRunning) return 0;
  FAbort = false;
  int32_t wanted = Count;
  // Bytes that the previous call read but could not deliver go out first.
  if (FTaken < FBuffered) {
    int32_t n = std::min(wanted, FBuffered - FTaken);
    std::memcpy(Buffer, FBlockBuffer.data() + FTaken, size_t(n));
    FTaken += n;
    wanted -= n;
  }
  while (wanted > 0 && FRunning && !FAbort && FCurrentBlock < FEndBlock) {
    int32_t n = std::min(FEffectiveBlocks, FEndBlock - FCurrentBlock);
    uint8_t* out = Buffer + (Count - wanted);
    // Whole requests go straight into the caller's buffer; one that does not fit goes through
    // FBlockBuffer, and the rest waits there. With 10 blocks per request and room for 25, two
    // requests are read directly, the third is buffered, 5 of its blocks are copied and 5 are left
    // for the next call.
    bool partial = wanted < n * CDRawBlock;
    uint8_t* target = partial ? FBlockBuffer.data() : out;
    int32_t r = ReadCDDABlocks(target, n);
    if (r != 0) {
      // An error that arrives during a stop or abort ends the read quietly, and the bytes gathered
      // so far are returned.
      if (!FRunning || FAbort) break;
      Raise(r);
    }
    // Applied to the whole request before any of it is copied, so leftovers are already scaled and
    // must not be scaled again.
    PcmApplyGain(&FFormat, target, n * CDRawBlock, FCopyVolume, FCopyVolume);
    if (partial) {
      FBuffered = n * CDRawBlock;
      FTaken = std::min(wanted, FBuffered);
      std::memcpy(out, FBlockBuffer.data(), size_t(FTaken));
      wanted -= FTaken;
    } else {
      wanted -= n * CDRawBlock;
    }
    // Counts blocks taken from the drive, so it runs ahead of the delivered data by whatever is
    // left in FBlockBuffer.
    FCurrentBlock += n;
  }
  return Count - wanted;
}

int32_t TMMCDReader::ReadWithEvents(uint8_t* Buffer, int32_t Count) {
  if (!FReading) return 0;
  if (OnDataRead) OnDataRead(this);
  int32_t n = ReadData(Buffer, Count);
  if (OnDataReadEnd) OnDataReadEnd(this);
  return n;
}

void TMMCDReader::SetPWaveFormat(const WAVEFORMATEX* Format) {
  // The chain drops every format while the component goes away.
  if (ComponentState().Contains(csDestroying)) {
    TMMDSPComponent::SetPWaveFormat(Format);
    return;
  }
  // Outside destruction a null format is refused like a different one. Only these four fields are
  // compared, so the base gets FFormat and not the caller's structure.
  if (!Format || Format->wFormatTag != FFormat.wFormatTag || Format->nChannels != FFormat.nChannels ||
      Format->nSamplesPerSec != FFormat.nSamplesPerSec || Format->wBitsPerSample != FFormat.wBitsPerSample)
    throw EMMCDDAError("It's not allowed to change the WaveFormat");
  TMMDSPComponent::SetPWaveFormat(&FFormat);
}

void TMMCDReader::Opened() {
  // Runs before the base method, which is not reached if the device cannot be prepared.
  InitReading();
  TMMDSPComponent::Opened();
}

void TMMCDReader::Closed() {
  DoneReading();
  TMMDSPComponent::Closed();
}

void TMMCDReader::Started() {
  StartReading();
  TMMDSPComponent::Started();
}

void TMMCDReader::Stopped() {
  StopReading();
  TMMDSPComponent::Stopped();
}

void TMMCDReader::Reset() {
  ResetBuffer();
  TMMDSPComponent::Reset();
}

void TMMCDReader::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!FEnabled) {
    // A disabled reader delivers zeros, which are silence in 16-bit PCM, and always asks for more,
    // so the chain keeps running while the CD position stands still.
    std::memset(lpWaveHdr->lpData, 0, lpWaveHdr->dwBufferLength);
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
    return;
  }
  lpWaveHdr->dwBytesRecorded =
      DWORD(ReadWithEvents(reinterpret_cast<uint8_t*>(lpWaveHdr->lpData), int32_t(lpWaveHdr->dwBufferLength)));
  // Both tests are needed: the last request can reach FEndBlock while part of it still waits in
  // the buffer.
  MoreBuffers = FCurrentBlock < FEndBlock || FTaken < FBuffered;
}

// ---------------------------------------------------------------------------------

TMMCDDrives::TMMCDDrives() { ScanDrives(); }

void TMMCDDrives::ScanDrives() {
  for (char c = 'D'; c <= 'Z'; ++c) {
    char root[4] = {c, ':', '\\', 0};
    // A repeated scan adds only new letters, so the counters of known drives survive. Letters that
    // are gone stay in the list.
    if (GetDriveType(root) == DRIVE_CDROM && IndexOfDrive(c) < 0) FDrives.push_back({c, {0, 0}, 0});
  }
}

int32_t TMMCDDrives::IndexOfDrive(char Letter) const {
  Letter = char(std::toupper((unsigned char)Letter));
  for (size_t i = 0; i < FDrives.size(); ++i)
    if (FDrives[i].Letter == Letter) return int32_t(i);
  return -1;
}

int32_t TMMCDDrives::AddUse(char Letter, int32_t Kind) {
  int32_t i = IndexOfDrive(Letter);
  if (i < 0) return -1;
  // Kind 0 has its own counter and every other value shares the second. An unknown letter gives -1
  // here but 0 in ReleaseUse, which also never counts below 0.
  return ++FDrives[size_t(i)].Uses[Kind == 0 ? 0 : 1];
}

int32_t TMMCDDrives::ReleaseUse(char Letter, int32_t Kind) {
  int32_t i = IndexOfDrive(Letter);
  if (i < 0) return 0;
  int32_t& n = FDrives[size_t(i)].Uses[Kind == 0 ? 0 : 1];
  if (n > 0) --n;
  return n;
}

int32_t TMMCDDrives::GetUseCount(char Letter, int32_t Kind) const {
  int32_t i = IndexOfDrive(Letter);
  return i < 0 ? -1 : FDrives[size_t(i)].Uses[Kind == 0 ? 0 : 1];
}

int32_t TMMCDDrives::AddLock(char Letter) {
  int32_t i = IndexOfDrive(Letter);
  return i < 0 ? -1 : ++FDrives[size_t(i)].Locks;
}

int32_t TMMCDDrives::ReleaseLock(char Letter) {
  int32_t i = IndexOfDrive(Letter);
  // A release without a lock gives -1 and not 0, because LockMedia takes 0 as the last release and
  // would unlock the door.
  if (i < 0 || FDrives[size_t(i)].Locks == 0) return -1;
  return --FDrives[size_t(i)].Locks;
}

int32_t TMMCDDrives::GetLockCount(char Letter) const {
  int32_t i = IndexOfDrive(Letter);
  return i < 0 ? -1 : FDrives[size_t(i)].Locks;
}

TMMCDDrives& CDDrives() {
  // Never deleted, so destructors that run at process exit can still use it.
  static TMMCDDrives* drives = new TMMCDDrives;  // lives as long as the process
  return *drives;
}

// The door has a reader of its own, without an owner. Its locks still add up with those of other
// readers, because LockMedia counts through CDDrives.
TMMCDReaderDoor::TMMCDReaderDoor() : FReader(std::make_unique<TMMCDReader>(nullptr)) {}

// Each call makes a new door, and with it another reader that opens its own device context.
TMMCDDoor* MakeCDReaderDoor() { return new TMMCDReaderDoor; }
