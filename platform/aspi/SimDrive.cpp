/*
 * Plays the drive side of SCSI/MMC commands against a loaded TSimDisc, answering with the data or
 * the sense a CD drive would give. Execute is the way in: it logs the command, may hold or refuse
 * it, offers it to the recorder code on a recorder, and otherwise lets a TReader run it. Settings,
 * disc, tray and injected faults live in one TState guarded by its Lock, so the public setters can
 * change the drive between commands. A paced command lets go of that lock while it waits, and a
 * hanging one waits before taking it again. A failed command leaves its sense in the state, where
 * the next REQUEST SENSE finds it.
 */
#include <algorithm>
#include <cstring>
#include <sstream>

#include "aspi/SectorCode.h"
#include "aspi/SimDrivePrivate.h"
#include "base/Clock.h"
#include "win/Log.h"
#include "win/Sync.h"

namespace aspi {

// Ends the command with CHECK CONDITION and fixed-format sense. Byte 7 is the count of bytes after
// it, so 8 + 10 gives the 18 in SenseLength. Transferred goes back to zero, so data already put in
// the buffer does not count as delivered.
void TScsiRequest::Check(uint8_t Key, uint8_t Asc, uint8_t Ascq) {
  TargetStatus = 2;
  Transferred = 0;
  std::memset(Sense, 0, sizeof Sense);
  Sense[0] = 0x70;
  Sense[2] = Key;
  Sense[7] = 10;
  Sense[12] = Asc;
  Sense[13] = Ascq;
  SenseLength = 18;
}

// Turns a list such as "BE, 43.2M" into keys of opcode, format and an MSF mark. "BE" becomes
// BE0000h and "43.2M" becomes 430301h. Opcodes and formats are hexadecimal, and commas and white
// space both separate entries.
void ParseRefused(const std::string& Spec, std::set<uint32_t>& Refused) {
  Refused.clear();
  std::string text = Spec;
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    uint32_t opcode = 0, format = 0, msf = 0;
    size_t dot = word.find('.');
    opcode = uint32_t(std::strtoul(word.substr(0, dot).c_str(), nullptr, 16)) & 0xFF;
    if (dot != std::string::npos) {
      std::string rest = word.substr(dot + 1);
      if (!rest.empty() && (rest.back() == 'M' || rest.back() == 'm')) {
        msf = 1;
        rest.pop_back();
      }
      // One is added so that format 0 differs from an entry without a format: "43" gives 430000h,
      // "43.0" gives 430100h.
      format = uint32_t(std::strtoul(rest.c_str(), nullptr, 16)) + 1;
    }
    Refused.insert((opcode << 16) | (format << 8) | msf);
  }
}

// An opcode alone refuses the command in each of its forms. Entries with a format count only for
// READ TOC (43h), and one marked M only when the command asks for MSF addresses, so "43.2M" still
// lets format 2 through with block addresses.
bool SimRefused(const TSimDrive::TState& S, const uint8_t* Cdb) {
  if (S.Refused.count(uint32_t(Cdb[0]) << 16)) return true;
  if (Cdb[0] == 0x43) {
    uint32_t format = (Cdb[2] & 0x0F) + 1u;
    if (S.Refused.count((0x43u << 16) | (format << 8))) return true;
    if ((Cdb[1] & 0x02) && S.Refused.count((0x43u << 16) | (format << 8) | 1)) return true;
  }
  return false;
}

namespace {

// Fixed-width text as INQUIRY wants it: padded with spaces, cut when too long, with no terminating
// zero.
void PutText(uint8_t* P, const std::string& Text, size_t Width) {
  std::memset(P, ' ', Width);
  std::memcpy(P, Text.data(), std::min(Width, Text.size()));
}

// Reads "100:3, 250" as block 100 failing three times and block 250 once. Numbers are decimal, a
// count of zero or less adds nothing, and a later entry for the same block replaces the earlier
// one.
void ParseReadErrors(const std::string& Spec, std::map<int32_t, int>& Errors) {
  Errors.clear();
  std::string text = Spec;
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    size_t colon = item.find(':');
    int32_t lba = std::atoi(item.substr(0, colon).c_str());
    int count = colon == std::string::npos ? 1 : std::atoi(item.substr(colon + 1).c_str());
    if (count > 0) Errors[lba] = count;
  }
}

// The data of a reply, cut to the allocation length.
void Answer(TScsiRequest& R, const std::vector<uint8_t>& Reply, size_t Allocation) {
  // A short allocation length is no error in SCSI: the reply is cut and the command still
  // succeeds. The size of the caller's buffer limits it as well.
  size_t n = std::min({Reply.size(), Allocation, R.Data.size()});
  if (n) std::memcpy(R.Data.data(), Reply.data(), n);
  R.Good(uint32_t(n));
}

// An XA sector carries its 4-byte subheader twice, at bytes 16 and 20. Equal copies are taken as
// the sign of form 1 or form 2, so this has a meaning only for mode 2 blocks.
bool IsXa(const uint8_t* Raw) { return std::memcmp(Raw + 16, Raw + 20, 4) == 0; }

// The parts of a raw block that READ CD's byte 9 selects.
size_t SelectFields(const uint8_t* Raw, bool Audio, uint8_t Flags, uint8_t* Out) {
  // An audio block has no header or parity to pick from, so any of the main channel bits selects
  // all 2352 bytes, and none of them selects nothing.
  if (Audio) {
    if (!(Flags & 0xF8)) return 0;
    std::memcpy(Out, Raw, CDRawSector);
    return CDRawSector;
  }
  size_t n = 0;
  // Appends a range of the raw block. The calls below go up through the block, so the selected
  // parts keep their order on the disc.
  auto take = [&](size_t From, size_t To) {
    std::memcpy(Out + n, Raw + From, To - From);
    n += To - From;
  };
  int mode = Raw[15];
  bool xa = mode == 2 && IsXa(Raw);
  bool form2 = xa && (Raw[18] & 0x20);
  if (Flags & 0x80) take(0, 12);
  if (Flags & 0x20) take(12, 16);
  if ((Flags & 0x40) && xa) take(16, 24);
  // User data is 2048 bytes in mode 1 and form 1, 2324 in form 2, and 2336 in mode 2 without a
  // subheader.
  if (Flags & 0x10) {
    if (mode == 1)
      take(16, 2064);
    else if (!xa)
      take(16, CDRawSector);
    else if (form2)
      take(24, 2348);
    else
      take(24, 2072);
  }
  // What follows the user data: 288 bytes in mode 1, 280 in form 1, 4 in form 2 and nothing in
  // plain mode 2. With flags F8h a mode 1 block adds up to 12 + 4 + 2048 + 288 = 2352.
  if (Flags & 0x08) {
    if (mode == 1)
      take(2064, CDRawSector);
    else if (xa && form2)
      take(2348, CDRawSector);
    else if (xa)
      take(2072, CDRawSector);
  }
  return n;
}

// READ CD's expected sector type against the block.
bool SectorTypeMatches(int Expected, const TSimTrack* Track, const uint8_t* Raw) {
  // Type 0 accepts anything. A block outside the tracks counts as audio, and Raw is looked at only
  // for data blocks, whose mode is in byte 15. Types 6 and 7 match nothing.
  if (Expected == 0) return true;
  bool audio = !Track || !Track->IsData();
  if (Expected == 1) return audio;
  if (audio) return false;
  int mode = Raw[15];
  bool xa = mode == 2 && IsXa(Raw);
  switch (Expected) {
    case 2: return mode == 1;
    case 3: return mode == 2 && !xa;
    case 4: return xa && !(Raw[18] & 0x20);
    case 5: return xa && (Raw[18] & 0x20);
  }
  return false;
}

}  // namespace

TSimDrive::TSimDrive(const TSimSettings& Settings) : FSettings(Settings), FState(std::make_unique<TState>()) {
  TState& s = *FState;
  // An auto-reset event: one signal releases one wait and is then gone. The waits therefore sit in
  // loops that look at AbortRequested again each time they wake.
  s.Wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  s.IsRecorder = FSettings.Kind == "recorder";
  // A recorder is named as a model the recording library's drive tables know, so that
  // one set up by its kind alone records.
  if (FSettings.Product.empty()) FSettings.Product = s.IsRecorder ? SimRecorderProduct : "SIMULATED CD-ROM";
  s.Jitter = FSettings.Jitter;
  s.BigEndian = FSettings.BigEndian;
  ParseRefused(FSettings.Commands, s.Refused);
  ParseReadErrors(FSettings.ReadErrors, s.ReadErrors);
  // The drive starts at its fastest listed speed; the list may be in any order.
  if (!FSettings.Speeds.empty()) s.ReadSpeed = *std::max_element(FSettings.Speeds.begin(), FSettings.Speeds.end());
  if (!FSettings.WriteSpeeds.empty())
    s.WriteSpeed = *std::max_element(FSettings.WriteSpeeds.begin(), FSettings.WriteSpeeds.end());
  // Seeding from the name makes the jitter of a drive repeat from run to run, while drives with
  // different names get different sequences.
  s.Random.seed(uint32_t(std::hash<std::string>()(FSettings.Name)));
  s.TrayOpen = FSettings.TrayOpen;
  // A recorder gets its medium from RecorderLoadImage, so the Disc setting is read here only for a
  // plain drive. A sheet that cannot be read is logged and leaves the drive usable but empty.
  if (s.IsRecorder) {
    RecorderLoadImage(*this, s);
  } else if (!FSettings.Disc.empty()) {
    std::string error;
    s.Disc = TSimDisc::Load(FSettings.Disc, error);
    if (!s.Disc) LogMessage("CD drive " + FSettings.Name + ": no disc: " + error);
  }
}

TSimDrive::~TSimDrive() {
  if (FState->Wake) CloseHandle(FState->Wake);
}

// Opens the tray whatever Locked says; the lock stops only the eject command in StartStop. The
// disc stays in the state and is there again when the tray closes.
void TSimDrive::OpenTray() {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->TrayOpen = true;
}

void TSimDrive::CloseTray() {
  std::lock_guard<std::mutex> g(FState->Lock);
  // The spin-up delay starts only when a tray that was open closes on a disc. This has to be
  // tested before TrayOpen is cleared, and closing a closed tray must not make a ready disc
  // unready.
  if (FState->TrayOpen && FState->Disc) FState->ReadyAt = ClockDeadline(DWORD(FSettings.ReadyDelay));
  FState->TrayOpen = false;
}

bool TSimDrive::TrayIsOpen() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->TrayOpen;
}

bool TSimDrive::InsertDisc(const std::string& CuePath) {
  std::string error;
  // The sheet is loaded before the lock is taken, so commands are not held up by the file reading.
  // When loading fails the null result still replaces the old disc: the tray ends up closed and
  // the drive empty.
  auto disc = TSimDisc::Load(CuePath, error);
  if (!disc) LogMessage("CD drive " + FSettings.Name + ": no disc: " + error);
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Disc = disc;
  FState->TrayOpen = false;
  FState->ReadyAt = ClockDeadline(DWORD(FSettings.ReadyDelay));
  return disc != nullptr;
}

void TSimDrive::RemoveDisc() {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Disc.reset();
}

bool TSimDrive::HasDisc() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Disc != nullptr && !FState->TrayOpen;
}

// The caller shares ownership, so the disc it got stays valid after RemoveDisc or InsertDisc. It
// is returned even while the tray is open, unlike the answer of HasDisc.
std::shared_ptr<const TSimDisc> TSimDrive::Disc() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Disc;
}

void TSimDrive::SetJitter(int Samples) {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Jitter = std::max(0, Samples);
}

void TSimDrive::SetBigEndian(bool On) {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->BigEndian = On;
}

// Replaces the whole set, including counts that earlier reads have partly used up.
void TSimDrive::SetReadErrors(const std::string& Spec) {
  std::lock_guard<std::mutex> g(FState->Lock);
  ParseReadErrors(Spec, FState->ReadErrors);
}

void TSimDrive::SetRefusedCommands(const std::string& Spec) {
  std::lock_guard<std::mutex> g(FState->Lock);
  ParseRefused(Spec, FState->Refused);
}

// Execute looks at this set once, when a command starts. Taking an opcode out later does not
// release a command already held; only an abort does.
void TSimDrive::SetHangingOpcodes(const std::vector<uint8_t>& Opcodes) {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Hanging = std::set<uint8_t>(Opcodes.begin(), Opcodes.end());
}

void TSimDrive::SetWriteBusy(int Times) {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Rec.WriteBusy = Times;
}

void TSimDrive::SetRefusedOpens(int Times) {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->RefusedOpens = Times;
}

std::vector<uint32_t> TSimDrive::OpenLog() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Opens;
}

// Logs the attempt before deciding, so refused opens show up in OpenLog too. After
// SetRefusedOpens(2) the next two calls return false and the third returns true.
bool TSimDrive::NoteOpen(uint32_t Access) {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Opens.push_back(Access);
  if (FState->RefusedOpens <= 0) return true;
  --FState->RefusedOpens;
  return false;
}

std::vector<std::vector<uint8_t>> TSimDrive::CommandLog() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return {FState->Log.begin(), FState->Log.end()};
}

void TSimDrive::ClearCommandLog() {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Log.clear();
}

int TSimDrive::PreventCount() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Prevents;
}

int TSimDrive::AllowCount() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Allows;
}

bool TSimDrive::Locked() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Locked;
}

int TSimDrive::ReadSpeed() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->ReadSpeed;
}

// Only wakes the waiting command. AbortRequested of that command must be set first, or its loop
// sees no abort and goes back to waiting. No lock is taken here.
void TSimDrive::WakeAborted() { SetEvent(FState->Wake); }

// Puts back what commands have set: block length, density, door lock, read speed and stored sense,
// and ends a busy period. Disc, tray, logs, jitter and injected errors stay as they are.
void TSimDrive::ResetDevice() {
  std::lock_guard<std::mutex> g(FState->Lock);
  TState& s = *FState;
  s.BlockLength = 2048;
  s.Density = 0;
  s.Locked = false;
  s.BusyUntil = 0;
  if (!FSettings.Speeds.empty()) s.ReadSpeed = *std::max_element(FSettings.Speeds.begin(), FSettings.Speeds.end());
  std::memset(s.LastSense, 0, sizeof s.LastSense);
}

namespace {

// Runs one command for Execute. It holds only references, so it must not outlive the request or
// the state, and its methods expect the drive's lock to be held when they are called.
struct TReader {
  TSimDrive& Drive;
  TSimDrive::TState& S;
  TScsiRequest& R;
  const TSimSettings& Set;
  // The drive's lock, let go while a paced command waits so that the user can still move
  // the tray.
  std::unique_lock<std::mutex>* Held = nullptr;

  // Not ready, becoming ready or busy: the sense a drive gives before it reads.
  bool NotReady() {
    // The order decides which sense is given: an open tray comes first, then busy, then no disc,
    // then spin-up. Returning false also proves S.Disc is not null, which the read methods rely
    // on. The comma form sets the sense and returns true in one statement.
    if (S.TrayOpen) return R.Check(2, 0x3A, 0x02), true;
    if (S.BusyUntil && ClockNow() < S.BusyUntil) return R.Check(2, 0x04, S.BusyAscq), true;
    if (!S.Disc) return R.Check(2, 0x3A, 0x00), true;
    if (ClockNow() < S.ReadyAt) return R.Check(2, 0x04, 0x01), true;
    return false;
  }

  size_t Allocation16(int At) const { return GetBe16(R.Cdb + At); }

  // Does not ask NotReady, so a drive without a disc can still be identified. Byte 4 counts the
  // bytes after it: 96 - 5 = 91.
  void Inquiry() {
    std::vector<uint8_t> reply(96, 0);
    reply[0] = uint8_t(Set.PeripheralType & 0x1F);
    reply[1] = 0x80;
    reply[2] = 0x00;
    reply[3] = 0x32;
    reply[4] = uint8_t(reply.size() - 5);
    PutText(&reply[8], Set.Vendor, 8);
    PutText(&reply[16], Set.Product, 16);
    PutText(&reply[32], Set.Revision, 4);
    size_t allocation = R.Cdb[4] | (size_t(R.Cdb[3]) << 8);
    Answer(R, reply, allocation);
  }

  void RequestSense() {
    std::vector<uint8_t> reply(18, 0);
    reply[0] = 0x70;
    reply[7] = 10;
    // NotReady reports by failing a request. It gets a throwaway one here, so that its sense can
    // be copied into the reply while REQUEST SENSE itself succeeds.
    TScsiRequest probe;
    bool notReady = false;
    {
      TReader r{Drive, S, probe, Set, nullptr};
      notReady = r.NotReady();
    }
    // A condition that holds now comes before the stored sense of the last failed command.
    if (notReady) {
      reply[2] = probe.Sense[2];
      reply[12] = probe.Sense[12];
      reply[13] = probe.Sense[13];
    } else {
      reply[2] = S.LastSense[0];
      reply[12] = S.LastSense[1];
      reply[13] = S.LastSense[2];
    }
    // Sense is handed out once. A second REQUEST SENSE on a ready drive finds key 0, and stored
    // sense is dropped even when a not-ready condition was reported in its place.
    std::memset(S.LastSense, 0, sizeof S.LastSense);
    Answer(R, reply, R.Cdb[4]);
  }

  void StartStop() {
    bool loej = R.Cdb[4] & 0x02, start = R.Cdb[4] & 0x01;
    // Without the load/eject bit the command would only spin the disc up or down, which is not
    // simulated, so it succeeds without a change.
    if (!loej) return R.Good(0);
    if (start) {
      if (S.TrayOpen && S.Disc) S.ReadyAt = ClockDeadline(DWORD(Set.ReadyDelay));
      S.TrayOpen = false;
    } else {
      // The door lock stops ejecting only; loading is allowed at any time.
      if (S.Locked) return R.Check(5, 0x53, 0x02);
      S.TrayOpen = true;
    }
    R.Good(0);
  }

  void PreventAllow() {
    bool prevent = R.Cdb[4] & 0x01;
    // The lock is a state, not a count: one allow undoes several prevents. The two counters count
    // commands, whether or not the state changed.
    S.Locked = prevent;
    (prevent ? S.Prevents : S.Allows)++;
    R.Good(0);
  }

  std::vector<uint8_t> CapabilitiesPage() {
    std::vector<uint8_t> p(22, 0);
    p[0] = 0x2A;
    p[1] = 20;
    p[2] = 0x03;  // reads CD-R and CD-RW
    if (S.IsRecorder) p[3] = uint8_t(Set.Medium == "none" ? 0x07 : 0x07);
    p[4] = 0x71;                          // audio play, mode 2 form 1 and 2, multi-session
    p[5] = 0x67;                          // CD-DA commands, accurate stream, R-W, ISRC, UPC
    p[6] = 0x29 | (S.Locked ? 0x02 : 0);  // lock, eject, tray
    p[7] = 0x03;
    int maxRead = Set.Speeds.empty() ? 0 : *std::max_element(Set.Speeds.begin(), Set.Speeds.end());
    // The speeds of this page are big-endian, with the fastest listed one here and the current one
    // at byte 14. A drive without listed speeds reports 0 as its highest.
    PutBe16(&p[8], uint32_t(maxRead));
    PutBe16(&p[10], 256);
    PutBe16(&p[12], 2048);
    PutBe16(&p[14], uint32_t(S.ReadSpeed));
    if (S.IsRecorder) {
      int maxWrite = Set.WriteSpeeds.empty() ? 0 : *std::max_element(Set.WriteSpeeds.begin(), Set.WriteSpeeds.end());
      PutBe16(&p[18], uint32_t(maxWrite));
      PutBe16(&p[20], uint32_t(S.WriteSpeed));
    }
    return p;
  }

  // Appends the page to Out, or returns false and leaves Out alone when the drive does not have
  // it.
  bool Page(int Code, std::vector<uint8_t>& Out) {
    switch (Code) {
      case 0x01: {
        uint8_t p[12] = {0x01, 0x0A, 0x00, 0x05};
        Out.insert(Out.end(), p, p + 12);
        return true;
      }
      case 0x05:
        if (!S.IsRecorder) return false;
        {
          auto p = RecorderPage5(S);
          Out.insert(Out.end(), p.begin(), p.end());
        }
        return true;
      case 0x0D: {
        uint8_t p[8] = {0x0D, 0x06, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x4B};
        Out.insert(Out.end(), p, p + 8);
        return true;
      }
      case 0x2A: {
        auto p = CapabilitiesPage();
        Out.insert(Out.end(), p.begin(), p.end());
        return true;
      }
      case 0x3F:
        // The result is ignored on purpose: on a drive that is no recorder page 05h returns false
        // and is simply left out of "all pages".
        for (int c : {0x01, 0x05, 0x0D, 0x2A}) Page(c, Out);
        return true;
    }
    return false;
  }

  void ModeSense(bool Ten) {
    // The page control bits above the code are masked off, so current values are returned
    // whichever kind was asked for.
    int code = R.Cdb[2] & 0x3F;
    bool dbd = R.Cdb[1] & 0x08;
    std::vector<uint8_t> pages;
    if (!Page(code, pages)) return R.Check(5, 0x24, 0x00);
    std::vector<uint8_t> block;
    if (!dbd) {
      block.assign(8, 0);
      block[0] = S.Density;
      block[5] = uint8_t(S.BlockLength >> 16);
      block[6] = uint8_t(S.BlockLength >> 8);
      block[7] = uint8_t(S.BlockLength);
    }
    std::vector<uint8_t> reply(Ten ? 8 : 4, 0);
    if (Ten) {
      PutBe16(&reply[6], uint32_t(block.size()));
    } else {
      reply[3] = uint8_t(block.size());
    }
    reply.insert(reply.end(), block.begin(), block.end());
    reply.insert(reply.end(), pages.begin(), pages.end());
    // The length field does not count itself. Page 0Dh with a block descriptor makes 4 + 8 + 8 =
    // 20 bytes and a length of 19 in the short form, or 24 bytes and a length of 22 in the long
    // one.
    if (Ten)
      PutBe16(&reply[0], uint32_t(reply.size() - 2));
    else
      reply[0] = uint8_t(reply.size() - 1);
    Answer(R, reply, Ten ? Allocation16(7) : R.Cdb[4]);
  }

  void ModeSelect(bool Ten) {
    size_t length = Ten ? Allocation16(7) : R.Cdb[4];
    length = std::min(length, R.Data.size());
    const uint8_t* d = R.Data.data();
    size_t header = Ten ? 8 : 4;
    // An empty parameter list is allowed and changes nothing; one that stops inside the header is
    // a length error.
    if (length < header) return length == 0 ? R.Good(0) : R.Check(5, 0x1A, 0x00);
    size_t blockDescriptors = Ten ? GetBe16(d + 6) : d[3];
    if (header + blockDescriptors > length) return R.Check(5, 0x26, 0x00);
    // Only the first descriptor is used, and further ones are skipped by the page loop's start.
    // Its block length decides what ReadBlocks delivers: audio needs 2352 or more.
    if (blockDescriptors >= 8) {
      const uint8_t* b = d + header;
      uint32_t blockLength = GetBe24(b + 5);
      if (blockLength != 2048 && blockLength != 2352 && blockLength != 2368 && blockLength != 2336)
        return R.Check(5, 0x26, 0x00);
      // 2368 is 2352 bytes of audio and 16 of formatted Q. ReadBlocks adds the Q only with density
      // 82h, so the pair is accepted only together.
      if (blockLength == 2368 && b[0] != 0x82) return R.Check(5, 0x26, 0x00);
      // Takes effect at once, before the pages after it are looked at.
      S.Density = b[0];
      S.BlockLength = int(blockLength);
    }
    // Each page is its two leading bytes plus the length in the second one. The end is checked
    // before a page is used, so a page cut short is refused.
    for (size_t at = header + blockDescriptors; at + 2 <= length;) {
      const uint8_t* page = d + at;
      size_t size = size_t(page[1]) + 2;
      if (at + size > length) return R.Check(5, 0x26, 0x00);
      int code = page[0] & 0x3F;
      if (code == 0x05) {
        if (!S.IsRecorder) return R.Check(5, 0x26, 0x00);
        if (!RecorderModeSelectPage(S, page, size, R)) return;
      } else if (code != 0x01 && code != 0x0D && code != 0x2A) {
        return R.Check(5, 0x26, 0x00);
      }
      at += size;
    }
    R.Good(0);
  }

  // Picks the fastest listed speed that is not above the one asked for, or the slowest when all
  // are above it. With 706, 1411 and 4234 listed, 2000 gives 1411 and 100 gives 706. Read and
  // write speeds are chosen separately, the latter only on a recorder.
  void SetSpeed() {
    int want = GetBe16(R.Cdb + 2);
    if (!Set.Speeds.empty()) {
      std::vector<int> speeds = Set.Speeds;
      std::sort(speeds.begin(), speeds.end());
      int chosen = speeds.front();
      for (int s : speeds)
        if (s <= want) chosen = s;
      S.ReadSpeed = chosen;
    }
    int write = GetBe16(R.Cdb + 4);
    if (S.IsRecorder && !Set.WriteSpeeds.empty()) {
      std::vector<int> speeds = Set.WriteSpeeds;
      std::sort(speeds.begin(), speeds.end());
      int chosen = speeds.front();
      for (int s : speeds)
        if (s <= write) chosen = s;
      S.WriteSpeed = chosen;
    }
    R.Good(0);
  }

  // Writes the four address bytes of a reply: a big-endian block number, or a zero followed by
  // binary minute, second and frame.
  static void PutAddress(uint8_t* P, int32_t Lba, bool Msf) {
    if (!Msf) return PutBe32(P, uint32_t(Lba));
    uint8_t m, s, f;
    LbaToMsf(Lba, m, s, f);
    P[0] = 0;
    P[1] = m;
    P[2] = s;
    P[3] = f;
  }

  void ReadToc() {
    if (NotReady()) return;
    const TSimDisc& disc = *S.Disc;
    int format = R.Cdb[2] & 0x0F;
    if (format == 0 && (R.Cdb[9] & 0xC0)) format = R.Cdb[9] >> 6;  // the older place of the format
    bool msf = R.Cdb[1] & 0x02;
    std::vector<uint8_t> reply(4, 0);
    const auto& tracks = disc.Tracks;
    switch (format) {
      case 0: {
        int from = R.Cdb[6];
        reply[2] = uint8_t(tracks.front().Number);
        reply[3] = uint8_t(tracks.back().Number);
        // Starting track AAh asks for the lead-out alone: the loop then skips all tracks, as their
        // numbers are lower, and the lead-out entry is added after it.
        if (from > tracks.back().Number && from != 0xAA) return R.Check(5, 0x24, 0x00);
        for (const TSimTrack& t : tracks) {
          if (t.Number < from) continue;
          // The high nibble is ADR 1, the low one the control bits of the track.
          uint8_t d[8] = {0, uint8_t(0x10 | t.Control()), uint8_t(t.Number), 0};
          PutAddress(d + 4, t.Start, msf);
          reply.insert(reply.end(), d, d + 8);
        }
        // A disc that takes more sessions shows the lead-out of its last closed session.
        uint8_t d[8] = {0, uint8_t(0x10 | tracks.back().Control()), 0xAA, 0};
        PutAddress(d + 4, disc.LeadOut(), msf);
        reply.insert(reply.end(), d, d + 8);
        break;
      }
      case 1: {
        reply[2] = 1;
        reply[3] = uint8_t(disc.Sessions.size());
        // FirstTrack is an index into the track list, not a track number; the number goes into the
        // reply separately.
        const TSimTrack& first = tracks[disc.Sessions.back().FirstTrack];
        uint8_t d[8] = {0, uint8_t(0x10 | first.Control()), uint8_t(first.Number), 0};
        PutAddress(d + 4, first.Start, msf);
        reply.insert(reply.end(), d, d + 8);
        break;
      }
      case 2: {
        reply[2] = 1;
        reply[3] = uint8_t(disc.Sessions.size());
        // Adds one 11-byte entry of the full TOC: session, ADR and control, a zero track number,
        // the point, a running time, a zero and the point's own time.
        auto add = [&](int Session, uint8_t AdrControl, uint8_t Point, const uint8_t* Msf, const uint8_t* PMsf) {
          uint8_t d[11] = {uint8_t(Session), AdrControl, 0,       Point,   Msf[0], Msf[1],
                           Msf[2],           0,          PMsf[0], PMsf[1], PMsf[2]};
          reply.insert(reply.end(), d, d + 11);
        };
        for (size_t si = 0; si < disc.Sessions.size(); ++si) {
          const TSimSession& s = disc.Sessions[si];
          const TSimTrack& first = tracks[s.FirstTrack];
          const TSimTrack& last = tracks[s.LastTrack];
          // One mode 2 track is enough to mark the session as XA, which shows as 20h in its A0
          // entry.
          bool xa = std::any_of(
              tracks.begin() + s.FirstTrack, tracks.begin() + s.LastTrack + 1,
              [](const TSimTrack& t) { return t.Mode == TSimMode::Mode2_2336 || t.Mode == TSimMode::Mode2_2352; });
          uint8_t zero[3] = {0, 0, 0};
          uint8_t a0[3] = {uint8_t(first.Number), uint8_t(xa ? 0x20 : 0x00), 0};
          uint8_t a1[3] = {uint8_t(last.Number), 0, 0};
          uint8_t a2[3];
          LbaToMsf(s.LeadOut, a2[0], a2[1], a2[2]);
          add(s.Number, uint8_t(0x10 | first.Control()), 0xA0, zero, a0);
          add(s.Number, uint8_t(0x10 | last.Control()), 0xA1, zero, a1);
          add(s.Number, uint8_t(0x10 | last.Control()), 0xA2, zero, a2);
          for (int i = s.FirstTrack; i <= s.LastTrack; ++i) {
            uint8_t p[3];
            LbaToMsf(tracks[i].Start, p[0], p[1], p[2]);
            add(s.Number, uint8_t(0x10 | tracks[i].Control()), uint8_t(tracks[i].Number), zero, p);
          }
          // A session points onward when another one follows or when the disc can take one. The
          // last session of a closed disc has no B0 entry, which tells the host that nothing comes
          // after it.
          bool more = si + 1 < disc.Sessions.size() || disc.Appendable;
          if (more) {
            // B0: the start of the next program area (MMC: binary, as every time of this
            // format), where the next session's first track has its two-second pregap.
            int32_t gap = s.Number == 1 ? 11400 : 6900;
            uint8_t next[3], max[3];
            // The gap ends at the next session's first track, and the program area begins with its
            // 150 blocks of pregap. After session 1 that is lead-out + 11400 - 150 = lead-out +
            // 11250.
            LbaToMsf(s.LeadOut + gap - 150, next[0], next[1], next[2]);
            LbaToMsf(MsfToLba(79, 59, 74), max[0], max[1], max[2]);
            uint8_t b0[3] = {next[0], next[1], next[2]};
            uint8_t d[11] = {uint8_t(s.Number), 0x50, 0, 0xB0, b0[0], b0[1], b0[2], 2, max[0], max[1], max[2]};
            reply.insert(reply.end(), d, d + 11);
            if (s.Number == 1) {
              uint8_t c0[11] = {1, 0x50, 0, 0xC0, 0xA0, 0, 0, 0, 97, 27, 0};
              reply.insert(reply.end(), c0, c0 + 11);
            }
          }
        }
        break;
      }
      case 4:
        if (!RecorderInformation(Drive, S, R)) return R.Check(5, 0x24, 0x00);
        return;
      case 5:
        reply.resize(4 + disc.TextPacks.size());
        if (!disc.TextPacks.empty()) std::memcpy(&reply[4], disc.TextPacks.data(), disc.TextPacks.size());
        break;
      default: return R.Check(5, 0x24, 0x00);
    }
    // The length leaves out its own two bytes. Three tracks and the lead-out in format 0 make 4 +
    // 4 × 8 = 36 bytes and a length of 34.
    PutBe16(&reply[0], uint32_t(reply.size() - 2));
    Answer(R, reply, Allocation16(7));
  }

  void ReadSubChannel() {
    if (NotReady()) return;
    const TSimDisc& disc = *S.Disc;
    bool msf = R.Cdb[1] & 0x02;
    bool subQ = R.Cdb[2] & 0x40;
    int format = R.Cdb[3];
    std::vector<uint8_t> reply(4, 0);
    reply[1] = 0x15;  // no audio status to report
    // Without the SubQ bit only the 4-byte header is returned, with a length of zero.
    if (subQ) {
      switch (format) {
        case 1: {
          // The position is the last block that Finish delivered. When it lies in no track the
          // first track stands in.
          const TSimTrack* t = disc.TrackAt(S.HeadLba);
          if (!t) t = &disc.Tracks.front();
          int index = 1;
          // The indexes ascend, so the last one at or before the head wins. With index 0 at 1000
          // and index 1 at 1150, head 1100 gives 0 and head 1200 gives 1.
          for (const TSimIndex& x : t->Indexes)
            if (S.HeadLba >= x.Lba) index = x.Number;
          uint8_t d[12] = {1, uint8_t(0x10 | t->Control()), uint8_t(t->Number), uint8_t(index)};
          PutAddress(d + 4, S.HeadLba, msf);
          // Negative in the pregap: start 1150 and head 1100 give -50. As a block count it goes
          // out in two's complement, as a time it goes out as its size, 0:00:50.
          int32_t relative = S.HeadLba - t->Start;
          if (msf) {
            int32_t r = relative < 0 ? -relative : relative;
            d[8] = 0;
            // This is a length and not a disc address, so it is split directly without the address
            // conversion: 4575 blocks are 1 minute, 1 second and 0 frames.
            d[9] = uint8_t(r / 4500);
            d[10] = uint8_t((r / 75) % 60);
            d[11] = uint8_t(r % 75);
          } else {
            PutBe32(d + 8, uint32_t(relative));
          }
          reply.insert(reply.end(), d, d + 12);
          break;
        }
        case 2: {
          uint8_t d[20] = {2};
          // The valid bit in byte 4 tells a missing catalog number from one of zeros. The copy
          // takes 13 characters, so a Catalog that is not empty must hold that many; case 3 needs
          // 12 of Isrc in the same way.
          if (!disc.Catalog.empty()) {
            d[4] = 0x80;
            std::memcpy(d + 5, disc.Catalog.data(), 13);
          }
          reply.insert(reply.end(), d, d + 20);
          break;
        }
        case 3: {
          int number = R.Cdb[6];
          auto it = std::find_if(disc.Tracks.begin(), disc.Tracks.end(),
                                 [&](const TSimTrack& t) { return t.Number == number; });
          if (it == disc.Tracks.end()) return R.Check(5, 0x24, 0x00);
          uint8_t d[20] = {3, uint8_t(0x10 | it->Control()), uint8_t(number)};
          if (!it->Isrc.empty()) {
            d[4] = 0x80;
            std::memcpy(d + 5, it->Isrc.data(), 12);
          }
          reply.insert(reply.end(), d, d + 20);
          break;
        }
        default: return R.Check(5, 0x24, 0x00);
      }
    }
    PutBe16(&reply[2], uint32_t(reply.size() - 4));
    Answer(R, reply, Allocation16(7));
  }

  void ReadCapacity() {
    if (NotReady()) return;
    std::vector<uint8_t> reply(8, 0);
    // The answer is the last address, not the number of blocks. The block size is 2048 whatever
    // MODE SELECT has set.
    PutBe32(&reply[0], uint32_t(S.Disc->LeadOut() - 1));
    PutBe32(&reply[4], 2048);
    Answer(R, reply, 8);
  }

  // The read commands build their answers in buffers kept by the executing thread: a
  // buffer of a long read allocated and freed per command makes the allocator hand its
  // pages back each time, and the page-table flush that follows stalls every core.
  static std::vector<uint8_t>& Scratch(int Which) {
    // Two buffers, because one command can need the audio and the assembled reply together.
    // Clearing keeps the memory; a reference is good until the same thread asks for the same
    // buffer again.
    thread_local std::vector<uint8_t> buffers[2];
    buffers[Which].clear();
    return buffers[Which];
  }

  // Waits Ms on the platform clock, or until the command is aborted.
  bool Pause(int64_t Ms) {
    int64_t until = ClockDeadline(DWORD(Ms));
    // Unlocks for the wait and locks again on each way out. While it is unlocked the tray and even
    // the disc may change, so a caller must not use references into the disc after Pause. With a
    // null Held nothing is unlocked.
    struct TRelock {
      std::unique_lock<std::mutex>* Held;
      explicit TRelock(std::unique_lock<std::mutex>* H) : Held(H) {
        if (Held) Held->unlock();
      }
      ~TRelock() {
        if (Held) Held->lock();
      }
    } relock(Held);
    while (!R.AbortRequested.load()) {
      int64_t now = ClockNow();
      if (now >= until) return true;
      // The clock counts nanoseconds and the wait takes milliseconds, so the rest is rounded up:
      // 1.2 ms left waits 2. Rounding down would spin through the last part of a millisecond. The
      // event can also fire early, so the loop checks the time again.
      WaitForSingleObject(S.Wake, DWORD(std::max<int64_t>(1, (until - now + 999999) / 1000000)));
    }
    return false;
  }

  // A read error set for one of the blocks, counted down.
  bool InjectedError(int32_t Lba, int32_t Count) {
    // Spends one count per command, even when several blocks in the range have errors. With
    // "100:2" two reads that cover block 100 fail and the third succeeds, which lets retries be
    // tried out.
    for (auto it = S.ReadErrors.lower_bound(Lba); it != S.ReadErrors.end() && it->first < Lba + Count; ++it)
      if (it->second > 0) {
        --it->second;
        return true;
      }
    return false;
  }

  // The audio of Count blocks from Lba as one stream, shifted by the command's jitter;
  // what lies outside the program area reads as zeros. Out holds Count blocks.
  bool AudioBlocks(int32_t Lba, int32_t Count, uint8_t* Out) {
    const TSimDisc& disc = *S.Disc;
    int shift = 0;
    // One shift for the whole command, from -Jitter to +Jitter samples: with Jitter 2 the
    // remainder is 0 to 4 and the shift -2 to 2. Blocks of one read fit together, while two reads
    // of the same place may not. A sample is 4 bytes, 16 bits for each of two channels.
    if (S.Jitter > 0) shift = int(S.Random() % uint32_t(2 * S.Jitter + 1)) - S.Jitter;
    int64_t start = int64_t(Lba) * CDRawSector + int64_t(shift) * 4;
    size_t bytes = size_t(Count) * CDRawSector;
    auto swap = [&] {
      if (S.BigEndian)
        for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(Out[i], Out[i + 1]);
    };
    if (disc.ReadAudioSpan(start, bytes, Out)) return swap(), true;
    // A failed span read may have left anything in Out. The loop below skips blocks without
    // writing them, so the zeros must be there first.
    std::memset(Out, 0, bytes);
    uint8_t raw[CDRawSector];
    // Rounds down for a negative start as well, where plain division would round towards zero:
    // start -8 gives block -1, not 0.
    int64_t firstBlock = start >= 0 ? start / CDRawSector : -((-start + CDRawSector - 1) / CDRawSector);
    for (int64_t block = firstBlock; block * CDRawSector < start + int64_t(bytes); ++block) {
      const TSimTrack* t = disc.TrackAt(int32_t(block));
      // Only blocks the command asked for may fail it. A neighbour touched just because of the
      // shift is left as zeros when the bin does not hold it.
      bool inside = block >= Lba && block < Lba + Count;
      if (!t || t->IsData()) continue;
      if (!disc.ReadRaw(int32_t(block), raw)) {
        if (inside) return false;
        continue;
      }
      // Clips the block to the shifted window. One block read with a shift of one sample takes
      // 2348 bytes from the block itself and the last 4 from the next.
      int64_t from = std::max<int64_t>(block * CDRawSector, start);
      int64_t to = std::min<int64_t>((block + 1) * CDRawSector, start + int64_t(bytes));
      std::memcpy(Out + (from - start), raw + (from - block * CDRawSector), size_t(to - from));
    }
    swap();
    return true;
  }

  // Where Count audio blocks are read: straight into the answer when they are all of it
  // and fit there (no copy to make), else into the scratch buffer Pcm.
  uint8_t* AudioTarget(bool Whole, int32_t Count, std::vector<uint8_t>& Pcm) {
    const size_t bytes = size_t(Count) * CDRawSector;
    // When the answer does not fit, the audio goes to Pcm and the caller refuses the command
    // afterwards.
    if (Whole && bytes <= R.Data.size()) return R.Data.data();
    Pcm.resize(bytes);
    return Pcm.data();
  }

  bool CheckRange(int32_t Lba, int32_t Count) {
    // Added in 64 bits, as the sum of an address and a count from the command could overflow 32. A
    // count of zero passes, even right at the lead-out.
    if (Lba < 0 || Count < 0 || int64_t(Lba) + Count > S.Disc->LeadOut()) return R.Check(5, 0x21, 0x00), false;
    return true;
  }

  // The answer of Bytes at Out (which may be the answer's own buffer), after the time the
  // drive takes to read it when it is paced.
  void Finish(const uint8_t* Out, size_t Bytes, int32_t Lba, int32_t Count) {
    if (Set.Pace && S.ReadSpeed > 0) {
      // The speed counts units of 1024 bytes per second: one second of audio, 176400 bytes, at
      // speed 176 takes 978 ms. The wait comes before the answer is copied and marked good.
      int64_t ms = int64_t(Bytes) * 1000 / (int64_t(S.ReadSpeed) * 1024);
      if (!Pause(ms)) return;
    }
    const size_t n = std::min(Bytes, R.Data.size());
    if (n && Out != R.Data.data()) std::memcpy(R.Data.data(), Out, n);
    R.Good(uint32_t(n));
    // Remembers the last block read for the position that READ SUB-CHANNEL reports. A read of no
    // blocks leaves the head where it was.
    if (Count > 0) S.HeadLba = Lba + Count - 1;
  }
  void Finish(const std::vector<uint8_t>& Out, int32_t Lba, int32_t Count) {
    Finish(Out.data(), Out.size(), Lba, Count);
  }

  // READ(10), D4h and D8h: audio in the block length of the last MODE SELECT (or the
  // vendor command's own), data in 2048-byte blocks.
  void ReadBlocks(int32_t Lba, int32_t Count, int SubCode, bool Vendor) {
    // CheckRange uses the disc, so it may run only after NotReady has found one.
    if (NotReady() || !CheckRange(Lba, Count)) return;
    const TSimDisc& disc = *S.Disc;
    if (InjectedError(Lba, Count)) return R.Check(3, 0x11, 0x05);
    const TSimTrack* first = disc.TrackAt(Lba);
    // The first block decides how the whole range is treated; the loops below refuse a range that
    // changes between audio and data.
    bool audio = first && !first->IsData();
    int extra = SubCode == 1 ? 16 : SubCode == 2 ? 96 : 0;
    // For READ(10) the Q bytes come from the MODE SELECT settings; the vendor commands carry their
    // own choice in SubCode.
    if (!Vendor && audio && S.BlockLength == 2368 && S.Density == 0x82) extra = 16;
    std::vector<uint8_t>& out = Scratch(0);
    if (audio) {
      if (!Vendor && S.BlockLength < 2352) return R.Check(5, 0x64, 0x00);
      // Audio blocks alone, as they are read: the answer is the audio itself.
      const bool whole = extra == 0 && SubCode != 3;
      std::vector<uint8_t>& pcm = Scratch(1);
      uint8_t* blocks = AudioTarget(whole, Count, pcm);
      if (!AudioBlocks(Lba, Count, blocks)) return R.Check(3, 0x11, 0x05);
      if (whole) {
        // AudioBlocks leaves zeros for data blocks instead of failing, so each block must be
        // checked here. The audio may already be in the answer buffer, but Check sets Transferred
        // to zero.
        for (int32_t i = 0; i < Count; ++i)
          if (const TSimTrack* t = disc.TrackAt(Lba + i); !t || t->IsData()) return R.Check(5, 0x64, 0x00);
        const size_t bytes = size_t(Count) * CDRawSector;
        if (bytes > R.Data.size()) return R.Check(5, 0x24, 0x00);
        return Finish(blocks, bytes, Lba, Count);
      }
      for (int32_t i = 0; i < Count; ++i) {
        const TSimTrack* t = disc.TrackAt(Lba + i);
        if (!t || t->IsData()) return R.Check(5, 0x64, 0x00);
        // SubCode 3 asks for the subcode alone, so the audio is left out of the answer.
        if (SubCode != 3) out.insert(out.end(), blocks + i * CDRawSector, blocks + (i + 1) * CDRawSector);
        uint8_t q[96] = {};
        if (extra == 16 || SubCode == 3 || extra == 96) disc.FormattedQ(Lba + i, q, !Set.BinaryQ);
        if (extra == 16) out.insert(out.end(), q, q + 16);
        if (extra == 96 || SubCode == 3) {
          uint8_t pw[96] = {};
          out.insert(out.end(), pw, pw + 96);
        }
      }
    } else {
      uint8_t raw[CDRawSector];
      for (int32_t i = 0; i < Count; ++i) {
        const TSimTrack* t = disc.TrackAt(Lba + i);
        if (!t || !t->IsData()) return R.Check(5, 0x64, 0x00);
        if (!disc.ReadRaw(Lba + i, raw)) return R.Check(3, 0x11, 0x05);
        // A raw block is complete with sync and header. The user data begins after the 16 bytes of
        // sync and header, and in mode 2 after 8 more of subheader.
        if (S.BlockLength >= 2352 || Vendor) {
          out.insert(out.end(), raw, raw + CDRawSector);
        } else {
          const uint8_t* user = raw + (raw[15] == 2 ? 24 : 16);
          out.insert(out.end(), user, user + 2048);
        }
      }
    }
    // Unlike the replies of Answer, read data is not cut to fit: a buffer that is too small fails
    // the command.
    if (out.size() > R.Data.size()) return R.Check(5, 0x24, 0x00);
    Finish(out, Lba, Count);
  }

  void ReadCd() {
    if (NotReady()) return;
    int32_t lba = int32_t(GetBe32(R.Cdb + 2));
    int32_t count = int32_t(GetBe24(R.Cdb + 6));
    if (!CheckRange(lba, count)) return;
    const TSimDisc& disc = *S.Disc;
    if (InjectedError(lba, count)) return R.Check(3, 0x11, 0x05);
    int expected = (R.Cdb[1] >> 2) & 7;
    uint8_t flags = R.Cdb[9];
    int sub = R.Cdb[10] & 7;
    std::vector<uint8_t>& out = Scratch(0);
    std::vector<uint8_t>& pcm = Scratch(1);
    const TSimTrack* first = disc.TrackAt(lba);
    bool audioRun = first && !first->IsData();
    // Audio blocks alone, as they are read: the answer is the audio itself.
    const bool whole = audioRun && expected <= 1 && (flags & 0xF8) && !(flags & 0x06) && sub == 0;
    uint8_t* blocks = audioRun ? AudioTarget(whole, count, pcm) : nullptr;
    if (audioRun && !AudioBlocks(lba, count, blocks)) return R.Check(3, 0x11, 0x05);
    if (whole) {
      // A block in no track, as in the gap between sessions, passes as audio here, while
      // ReadBlocks refuses it.
      for (int32_t i = 0; i < count; ++i)
        if (const TSimTrack* t = disc.TrackAt(lba + i); t && t->IsData()) return R.Check(5, 0x64, 0x00);
      const size_t bytes = size_t(count) * CDRawSector;
      if (bytes > R.Data.size()) return R.Check(5, 0x24, 0x00);
      return Finish(blocks, bytes, lba, count);
    }
    uint8_t raw[CDRawSector], fields[CDRawSector];
    for (int32_t i = 0; i < count; ++i) {
      const TSimTrack* t = disc.TrackAt(lba + i);
      bool audio = !t || !t->IsData();
      // A range must be all audio or all data. This also protects the copy below, as blocks is
      // null when the range started in data.
      if (audio != audioRun) return R.Check(5, 0x64, 0x00);
      if (audio) {
        std::memcpy(raw, blocks + size_t(i) * CDRawSector, CDRawSector);
      } else if (!disc.ReadRaw(lba + i, raw)) {
        return R.Check(3, 0x11, 0x05);
      }
      if (!SectorTypeMatches(expected, t, raw)) return R.Check(5, 0x64, 0x00);
      size_t n = SelectFields(raw, audio, flags, fields);
      out.insert(out.end(), fields, fields + n);
      // The bytes for error pointers are zeros, which reports no C2 errors: 294 bytes, or 296 with
      // the block error bytes. Flags FAh on an audio block give 2352 + 294 = 2646 bytes.
      if (flags & 0x06) out.insert(out.end(), (flags & 0x06) == 0x04 ? 296 : 294, 0);
      // Subchannel 2 adds 16 bytes of formatted Q, so a full block becomes 2368 bytes. The 96-byte
      // forms are filled with zeros, and other values add nothing.
      if (sub == 2) {
        uint8_t q[16];
        disc.FormattedQ(lba + i, q, !Set.BinaryQ);
        out.insert(out.end(), q, q + 16);
      } else if (sub == 1 || sub == 4) {
        out.insert(out.end(), 96, 0);
      }
    }
    if (out.size() > R.Data.size()) return R.Check(5, 0x24, 0x00);
    Finish(out, lba, count);
  }

  void ReadDiscInformation() {
    if (NotReady()) return;
    // Recorder code answers first; when it returns false the reply is built from the disc as for a
    // plain drive.
    if (RecorderInformation(Drive, S, R)) return;
    const TSimDisc& disc = *S.Disc;
    std::vector<uint8_t> reply(34, 0);
    PutBe16(&reply[0], 32);
    reply[2] = disc.Appendable ? 0x01 : 0x0E;  // appendable (last session empty) or complete
    reply[3] = uint8_t(disc.Tracks.front().Number);
    // On an appendable disc the empty session to come counts as the last one. One closed session
    // with 10 tracks gives 2 sessions, and 11 as both first and last track of the last session.
    reply[4] = uint8_t(disc.Sessions.size() + (disc.Appendable ? 1 : 0));
    int firstLast =
        disc.Appendable ? disc.Tracks.back().Number + 1 : disc.Tracks[disc.Sessions.back().FirstTrack].Number;
    int lastLast = disc.Appendable ? firstLast : disc.Tracks.back().Number;
    reply[5] = uint8_t(firstLast);
    reply[6] = uint8_t(lastLast);
    reply[7] = 0x20;  // unrestricted use
    reply[8] =
        std::any_of(disc.Tracks.begin(), disc.Tracks.end(),
                    [](const TSimTrack& t) { return t.Mode == TSimMode::Mode2_2352 || t.Mode == TSimMode::Mode2_2336; })
            ? 0x20
            : 0x00;
    if (disc.Appendable) {
      int32_t gap = disc.Sessions.size() == 1 ? 11400 : 6900;
      // The next lead-in starts 4500 blocks before the pregap of the next session. After session 1
      // that is lead-out + 11400 - 150 - 4500 = lead-out + 6750.
      PutAddress(&reply[16], disc.LeadOut() + gap - 150 - 4500, true);
      PutAddress(&reply[20], MsfToLba(79, 59, 74), true);
    } else {
      // A complete disc has no place for another session, which FFh in both address fields says.
      std::memset(&reply[16], 0xFF, 8);
    }
    Answer(R, reply, Allocation16(7));
  }

  void ReadTrackInformation() {
    if (NotReady()) return;
    if (RecorderInformation(Drive, S, R)) return;
    const TSimDisc& disc = *S.Disc;
    int type = R.Cdb[1] & 3;
    uint32_t number = GetBe32(R.Cdb + 2);
    const TSimTrack* t = nullptr;
    // Type 1 looks up a track number and type 0 the track that holds a block address. Other types
    // leave t null and are refused.
    if (type == 1) {
      for (const TSimTrack& x : disc.Tracks)
        if (uint32_t(x.Number) == number) t = &x;
    } else if (type == 0) {
      t = disc.TrackAt(int32_t(number));
    }
    if (!t) return R.Check(5, 0x24, 0x00);
    std::vector<uint8_t> reply(36, 0);
    PutBe16(&reply[0], 34);
    reply[2] = uint8_t(t->Number);
    reply[3] = uint8_t(t->Session);
    reply[5] = t->Control();
    reply[6] = uint8_t(t->Mode == TSimMode::Audio                                             ? 0x0F
                       : (t->Mode == TSimMode::Mode1_2048 || t->Mode == TSimMode::Mode1_2352) ? 1
                                                                                              : 2);
    // The track is reported with its pregap: from 1000 to an End of 2000 gives a size of 1000 and
    // a last block of 1999.
    PutBe32(&reply[8], uint32_t(t->PregapStart));
    PutBe32(&reply[24], uint32_t(t->End - t->PregapStart));
    PutBe32(&reply[28], uint32_t(t->End - 1));
    Answer(R, reply, Allocation16(7));
  }

  // Sends the command to its method by opcode. Methods set the result in R themselves; an opcode
  // not in the list falls out of the switch and is refused as unknown.
  void Run() {
    uint8_t op = R.Opcode();
    switch (op) {
      case 0x00:
        if (!NotReady()) R.Good(0);
        return;
      case 0x03: return RequestSense();
      case 0x12: return Inquiry();
      case 0x1B: return StartStop();
      case 0x1E: return PreventAllow();
      case 0x1A: return ModeSense(false);
      case 0x5A: return ModeSense(true);
      case 0x15: return ModeSelect(false);
      case 0x55: return ModeSelect(true);
      case 0xBB: return SetSpeed();
      case 0x43: return ReadToc();
      case 0x42: return ReadSubChannel();
      case 0x25:
        if (S.IsRecorder && RecorderInformation(Drive, S, R)) return;
        return ReadCapacity();
      case 0x28: return ReadBlocks(int32_t(GetBe32(R.Cdb + 2)), GetBe16(R.Cdb + 7), 0, false);
      case 0xD4:
        // The 12-byte form has a 32-bit count at byte 6, the shorter one a 16-bit count at byte 7.
        return ReadBlocks(int32_t(GetBe32(R.Cdb + 2)),
                          R.CdbLength >= 12 ? int32_t(GetBe32(R.Cdb + 6)) : GetBe16(R.Cdb + 7), 0, true);
      case 0xD8: return ReadBlocks(int32_t(GetBe32(R.Cdb + 2)), int32_t(GetBe32(R.Cdb + 6)), R.Cdb[10] & 3, true);
      case 0xBE: return ReadCd();
      case 0x51: return ReadDiscInformation();
      case 0x52: return ReadTrackInformation();
    }
    R.Check(5, 0x20, 0x00);
  }
};

}  // namespace

void TSimDrive::Execute(TScsiRequest& R) {
  TState& s = *FState;
  bool hang = false;
  {
    std::lock_guard<std::mutex> g(s.Lock);
    // The log keeps the newest CommandLogLimit commands. It is written before anything is decided,
    // so refused and hanging commands appear in it too.
    if (s.Log.size() == CommandLogLimit) s.Log.pop_front();
    s.Log.emplace_back(R.Cdb, R.Cdb + std::max(1, std::min(R.CdbLength, 16)));
    hang = s.Hanging.count(R.Opcode()) != 0;
  }
  // The wait runs without the lock, so the drive can still be used and changed by other threads
  // while this command hangs.
  if (hang) {
    // Holds the command as a drive that stopped answering would, until it is aborted.
    while (!R.AbortRequested.load()) WaitForSingleObject(s.Wake, INFINITE);
    R.Aborted = true;
    R.HostStatus = 0;
    return;
  }
  std::unique_lock<std::mutex> g(s.Lock);
  // Refusal comes before the recorder code and the reader, so a refused command changes nothing in
  // the drive except the log and the stored sense.
  if (SimRefused(s, R.Cdb)) {
    R.Check(5, 0x20, 0x00);
  } else if (s.IsRecorder && RecorderExecute(*this, s, R)) {
    // A paced recorder takes the time of its write speed for the bytes it was sent.
    if (FSettings.Pace && s.WriteSpeed > 0 && R.Opcode() == 0x2A && R.TargetStatus == 0 && !R.Data.empty()) {
      // Made only for its Pause, which needs the held lock so that it can let it go during the
      // wait.
      TReader reader{*this, s, R, FSettings, &g};
      if (!reader.Pause(int64_t(R.Data.size()) * 1000 / (int64_t(s.WriteSpeed) * 1024))) R.Aborted = true;
    }
  } else {
    TReader reader{*this, s, R, FSettings, &g};
    reader.Run();
  }
  // Keeps key and codes for a later REQUEST SENSE. A command that succeeds does not touch them, so
  // they stay until they are read, replaced or reset.
  if (R.TargetStatus == 2) {
    s.LastSense[0] = R.Sense[2];
    s.LastSense[1] = R.Sense[12];
    s.LastSense[2] = R.Sense[13];
  }
}

}  // namespace aspi
