// The recorder side of the simulated drive: write parameters, cue sheets, track-at-once,
// session-at-once and raw writing, closing, blanking, and the disc and track information
// a recorder reports. What is written lives in the Output folder as one cue/bin pair named
// after the drive (2352-byte sectors throughout), rewritten after every command that
// changes the disc, and becomes the drive's disc for the reader commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "aspi/SectorCode.h"
#include "aspi/SimDrivePrivate.h"
#include "base/Clock.h"
#include "win/Files.h"
#include "win/Log.h"

namespace aspi {

namespace {

// Falls back to Default unless the text begins with three numbers, with seconds in 0..59 and
// frames in 0..74; minutes have no upper limit because lead-in times such as 97:27:00 lie beyond
// the capacity of a disc. Characters after the third number are ignored.
int32_t ParseMsfText(const std::string& Text, int32_t Default) {
  int m = 0, s = 0, f = 0;
  if (std::sscanf(Text.c_str(), "%d:%d:%d", &m, &s, &f) != 3 || s > 59 || f > 74 || m < 0 || s < 0 || f < 0)
    return Default;
  return MsfToLba(m, s, f);
}

// One 8-byte cue sheet entry, decoded. CueEntries fills it by position, so the order of the fields
// matters.
struct TCueEntry {
  uint8_t Control, Adr, Track, Index, Form, Scms;
  int32_t Lba;
};

// The bytes a block of a write carries, by data block type of page 5.
int TaoBlockSize(int Type) {
  // A result of 0 marks a type that cannot be written: RecorderModeSelectPage refuses it and
  // WriteTao checks again. The sizes above 2352 are a whole sector plus 16 or 96 bytes of subcode;
  // 2056 and 2332 are user data of 2048 and 2324 with an 8-byte subheader in front.
  switch (Type) {
    case 0: return 2352;
    case 1: return 2368;
    case 2:
    case 3: return 2448;
    case 8: return 2048;
    case 9: return 2336;
    case 10: return 2048;
    case 11: return 2056;
    case 12: return 2324;
    case 13: return 2332;
  }
  return 0;
}

// The bytes a block of a session-at-once write carries, by the cue sheet's data form.
int FormBlockSize(uint8_t Form) {
  // The low six bits choose the main data and the top two add 96 bytes of subcode, so form 0x50
  // gives 2048 + 96 = 2144. Forms returning 0 leave before the addition: 0x41 is 0, not 96.
  // Unknown forms give -1, which callers must test before they use the value as a size.
  int main = 0;
  switch (Form & 0x3F) {
    case 0x00: main = 2352; break;
    case 0x01: return 0;
    case 0x10: main = 2048; break;
    case 0x11: main = 2352; break;
    case 0x12: main = 2048; break;
    case 0x13: main = 2352; break;
    case 0x14: return 0;
    case 0x20: main = 2336; break;
    case 0x21: main = 2352; break;
    case 0x22: main = 2336; break;
    case 0x23: main = 2352; break;
    case 0x24: return 0;
    case 0x30: main = 2336; break;
    case 0x31: main = 2352; break;
    case 0x32: main = 2336; break;
    case 0x33: main = 2352; break;
    case 0x34: return 0;
    default: return -1;
  }
  return main + ((Form & 0xC0) ? 96 : 0);
}

// Lives for one command and holds only references; whatever must last until the next command
// belongs in TRecorder or TState. Nothing in here takes S.Lock.
struct TRec {
  TSimDrive& Drive;
  TSimDrive::TState& S;
  TScsiRequest& R;
  const TSimSettings& Set;
  TRecorder& Rec;

  bool Rewritable() const { return Set.Medium == "CD-RW"; }
  int32_t CapacityLba() const { return ParseMsfText(Set.Capacity, MsfToLba(79, 59, 74)); }
  int32_t LeadInLba() const { return ParseMsfText(Set.LeadIn, MsfToLba(97, 27, 0)); }
  std::string Base() const { return Set.Output + "/" + Set.Name; }

  // When it returns true the request already carries its sense data, so the caller must return
  // without answering again. The tray is tested first, so an open tray hides a running flush or
  // blank, and an absent medium hides both waits.
  bool NotReady() {
    if (S.TrayOpen) return R.Check(2, 0x3A, 0x02), true;
    if (Set.Medium == "none") return R.Check(2, 0x3A, 0x00), true;
    if (S.BusyUntil && ClockNow() < S.BusyUntil) return R.Check(2, 0x04, S.BusyAscq), true;
    if (ClockNow() < S.ReadyAt) return R.Check(2, 0x04, 0x01), true;
    return false;
  }

  // Sessions count from 1 and the current one is the one after the last closed, so closing a
  // session is enough to make SessionOpen false until a new track is recorded.
  bool Blank() const { return Rec.Tracks.empty() && Rec.ClosedSessions == 0; }
  int CurrentSession() const { return Rec.ClosedSessions + 1; }
  // Stays true when the last track is closed: closing a track does not end its session.
  bool SessionOpen() const { return !Rec.Tracks.empty() && Rec.Tracks.back().Session == CurrentSession(); }
  int NextTrackNumber() const { return Rec.Tracks.empty() ? 1 : Rec.Tracks.back().Number + 1; }
  // Where the invisible track starts and where it takes data.
  int32_t InvisibleStart() const {
    // Within an open session the next track follows the last one directly. After a closed session
    // come lead-out, lead-in and pregap: 6750 + 4500 + 150 = 11400 blocks after the first, 2250 +
    // 4500 + 150 = 6900 after later ones. A first lead-out at 20000 puts the next track at 31400.
    if (!Rec.Tracks.empty() && Rec.Tracks.back().Session == CurrentSession()) return Rec.Tracks.back().End;
    if (Rec.ClosedSessions == 0) return 0;
    return Rec.LeadOuts.back() + (Rec.ClosedSessions == 1 ? 11400 : 6900);
  }
  // Differs from InvisibleStart only behind a closed track: with an end of 10000 the invisible
  // track starts at 10000 but takes data from 10150. OpenTrack turns that difference into the
  // pregap.
  int32_t NextWritable() const {
    if (!SessionOpen()) return InvisibleStart();
    const TRecTrack& last = Rec.Tracks.back();
    // After a closed track the drive leaves the next one's two-second pregap.
    return last.Closed ? last.End + 150 : last.End;
  }

  // --- the image -------------------------------------------------------------------

  int OpenBin() {
    // open creates the file but not its folder. Without O_TRUNC the tracks already in the bin
    // survive each reopening. The caller owns the descriptor and must close it.
    std::filesystem::create_directories(Set.Output);
    return open((Base() + ".bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }

  // The bin starts at address 0, so the pregap before it has no place there and is dropped. Block
  // 10150 goes to byte 10150 * 2352 = 23872800; blocks skipped on the way read as zeros.
  void StoreBlock(int32_t Lba, const uint8_t* Raw) {
    if (Lba < 0) return;
    int fd = OpenBin();
    if (fd < 0) return;
    ssize_t written = pwrite(fd, Raw, CDRawSector, off_t(Lba) * CDRawSector);
    (void)written;
    close(fd);
  }

  // Quotes are removed because a quote inside the text would end the string early in the cue
  // sheet.
  static std::string Quoted(const std::string& Text) {
    std::string t = Text;
    t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
    return "\"" + t + "\"";
  }

  // Texts of block 0 of the packs, per track number.
  void TextsOfPacks(std::vector<std::pair<int, std::string>> (&Texts)[SimTextKinds]) {
    // A pack is 18 bytes: type, track, sequence number, block and position, 12 bytes of text and a
    // CRC. Texts run on from pack to pack and end with a zero byte, so the 12-byte pieces are
    // joined before they are split.
    const std::vector<uint8_t>& p = Rec.LeadInPacks;
    for (int kind = 0; kind < SimTextKinds; ++kind) {
      std::string stream;
      int firstTrack = -1;
      for (size_t at = 0; at + 18 <= p.size(); at += 18) {
        if (p[at] != SimTextPackType[kind] || ((p[at + 3] >> 4) & 7) != 0) continue;
        if (firstTrack < 0) firstTrack = p[at + 1];
        stream.append(reinterpret_cast<const char*>(&p[at + 4]), 12);
      }
      if (firstTrack < 0) continue;
      // The first pack names the track of the first text and each zero byte moves on to the next.
      // A start of 0 with "Album", "One", "Two" gives the disc, track 1 and track 2. Zero padding
      // yields empty texts, which SaveImage leaves out; a text without its zero byte is dropped.
      int track = firstTrack;
      size_t from = 0;
      for (size_t i = 0; i < stream.size(); ++i)
        if (stream[i] == '\0') {
          Texts[kind].emplace_back(track++, stream.substr(from, i - from));
          from = i + 1;
        }
    }
  }

  // Writes the recorder state out as files and loads them back as S.Disc, so the reader commands
  // see just what the image holds. The cue is written after the files it names, and the load comes
  // last. With no tracks the cue goes away and the drive has no disc to read; the bin stays.
  void SaveImage() {
    std::string cuePath = Base() + ".cue";
    if (Rec.Tracks.empty()) {
      std::remove(cuePath.c_str());
      S.Disc.reset();
      return;
    }
    std::filesystem::create_directories(Set.Output);
    std::ostringstream cue;
    static const char* const keywords[SimTextKinds] = {"TITLE",   "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER",
                                                       "MESSAGE", "DISC_ID",   "GENRE",      "UPC_EAN"};
    std::vector<std::pair<int, std::string>> texts[SimTextKinds];
    TextsOfPacks(texts);
    auto textLines = [&](int Track, const char* Indent) {
      for (int kind = 0; kind < SimTextKinds; ++kind)
        for (auto& [t, s] : texts[kind])
          if (t == Track && !s.empty()) cue << Indent << keywords[kind] << " " << Quoted(s) << "\n";
    };
    if (!Rec.Catalog.empty()) cue << "CATALOG " << Rec.Catalog << "\n";
    if (!Rec.LeadInPacks.empty()) {
      std::string cdt = Base() + ".cdt";
      // The length is passed explicitly because packs are binary and contain zero bytes, at which
      // a plain C string would stop.
      ReplaceFileContents(cdt.c_str(),
                          std::string(reinterpret_cast<const char*>(Rec.LeadInPacks.data()), Rec.LeadInPacks.size()));
      cue << "CDTEXTFILE " << Quoted(Set.Name + ".cdt") << "\n";
    }
    // Track 0 stands for the disc; its texts must come before the first TRACK line to count for
    // the whole disc.
    textLines(0, "");
    cue << "FILE " << Quoted(Set.Name + ".bin") << " BINARY\n";
    int session = 1;
    for (const TRecTrack& t : Rec.Tracks) {
      if (t.Session != session) {
        session = t.Session;
        char line[32];
        std::snprintf(line, sizeof line, "REM SESSION %02d\n", session);
        cue << line;
      }
      char head[64];
      std::snprintf(head, sizeof head, "  TRACK %02d %s\n", t.Number, SimModeName(t.Mode));
      cue << head;
      if (t.Flags) {
        cue << "    FLAGS";
        if (t.Flags & 0x02) cue << " DCP";
        if (t.Flags & 0x08) cue << " 4CH";
        if (t.Flags & 0x01) cue << " PRE";
        cue << "\n";
      }
      if (!t.Isrc.empty()) cue << "    ISRC " << t.Isrc << "\n";
      textLines(t.Number, "    ");
      // Times in the cue count from the start of the bin, so the two seconds before address 0 are
      // not added: block 10150 becomes 02:15:25.
      auto msf = [](int32_t Lba) {
        char m[16];
        std::snprintf(m, sizeof m, "%02d:%02d:%02d", Lba / 4500, (Lba / 75) % 60, Lba % 75);
        return std::string(m);
      };
      for (const TSimIndex& x : t.Indexes) {
        char line[48];
        std::snprintf(line, sizeof line, "    INDEX %02d %s\n", x.Number, msf(std::max(0, x.Lba)).c_str());
        cue << line;
      }
    }
    // Keeps "takes another session" across a restart: RecorderLoadImage derives Finalised from the
    // Appendable flag of the loaded disc. The line is written only between sessions, when at least
    // one is closed and none is open.
    if (Rec.ClosedSessions > 0 && !Rec.Finalised && !SessionOpen()) cue << "REM APPENDABLE\n";
    // The bin reaches the end of what was written.
    int fd = OpenBin();
    if (fd >= 0) {
      struct stat st {};
      // The file only ever grows here. ftruncate fills the added part with zeros, and a bin that
      // is already long enough is left alone.
      fstat(fd, &st);
      off_t want = off_t(std::max(0, Rec.Tracks.back().End)) * CDRawSector;
      if (st.st_size < want && ftruncate(fd, want) != 0)
        LogMessage("CD drive " + Set.Name + ": cannot extend the image");
      close(fd);
    }
    std::string text = cue.str();
    ReplaceFileContents(cuePath.c_str(), text);
    std::string error;
    // Replaces the pointer and not the disc object, so a holder of the earlier shared pointer
    // keeps a consistent disc. A failed load leaves the drive without a disc while the recorder
    // state stays as it is.
    S.Disc = TSimDisc::Load(cuePath, error);
    if (!S.Disc) LogMessage("CD drive " + Set.Name + ": the written image does not read: " + error);
  }

  // Removing a file that does not exist has no effect here, so this also works on a blank disc or
  // without CD-TEXT.
  void RemoveImage() {
    for (const char* ext : {".cue", ".bin", ".cdt"}) std::remove((Base() + ext).c_str());
    S.Disc.reset();
  }

  // --- information -----------------------------------------------------------------

  void Atip() {
    std::vector<uint8_t> reply(28, 0);
    // The length field does not count its own two bytes: 28 - 2 = 26. The other replies follow the
    // same rule, 34 with 32 and 36 with 34.
    PutBe16(&reply[0], 26);
    reply[4] = 0x80;
    reply[5] = 0x40;  // unrestricted use
    reply[6] = uint8_t(Rewritable() ? 0x40 : 0x00);
    uint8_t m, s, f;
    LbaToMsf(LeadInLba(), m, s, f);
    reply[8] = m;
    reply[9] = s;
    reply[10] = f;
    LbaToMsf(CapacityLba(), m, s, f);
    reply[12] = m;
    reply[13] = s;
    reply[14] = f;
    Answer(reply, GetBe16(R.Cdb + 7));
  }

  void Answer(const std::vector<uint8_t>& Reply, size_t Allocation) {
    // Copies no more than the reply, the allocation length and the buffer allow. The length field
    // inside the reply is not adjusted, so a host that asks for 4 bytes of the disc information
    // still reads 32 there and can ask again for the rest. A zero allocation succeeds with no
    // data.
    size_t n = std::min({Reply.size(), Allocation, R.Data.size()});
    if (n) std::memcpy(R.Data.data(), Reply.data(), n);
    R.Good(uint32_t(n));
  }

  static void PutMsf(uint8_t* P, int32_t Lba) {
    uint8_t m, s, f;
    LbaToMsf(Lba, m, s, f);
    P[0] = 0;
    P[1] = m;
    P[2] = s;
    P[3] = f;
  }

  void DiscInformation() {
    std::vector<uint8_t> reply(34, 0);
    PutBe16(&reply[0], 32);
    bool complete = Rec.Finalised;
    // Status is 0 for blank, 1 for appendable, 2 for complete; the last session is 0 empty, 1
    // incomplete or 3 complete. They share byte 2 with the rewritable bit: a CD-R with an open
    // session gives (1 << 2) | 1 = 0x05, a finalised CD-RW 0x10 | (3 << 2) | 2 = 0x1E.
    uint8_t status = Blank() ? 0 : complete ? 2 : 1;
    uint8_t last = complete ? 3 : SessionOpen() ? 1 : 0;
    reply[2] = uint8_t((Rewritable() ? 0x10 : 0) | (last << 2) | status);
    reply[3] = 1;
    // The session after the closed ones counts even when it is still empty, unless the disc is
    // finalised.
    int sessions = Rec.ClosedSessions + (complete ? 0 : 1);
    reply[4] = uint8_t(sessions);
    // Without tracks in the last session both numbers name the invisible track: after a closed
    // session with tracks 1 and 2 on an appendable disc, both are 3. The loop then narrows them to
    // the tracks it finds.
    int firstInLast = NextTrackNumber();
    int lastInLast = NextTrackNumber();
    for (const TRecTrack& t : Rec.Tracks)
      if (t.Session == (complete ? Rec.ClosedSessions : CurrentSession())) {
        firstInLast = std::min(firstInLast, t.Number);
        lastInLast = t.Number;
      }
    if (complete) firstInLast = std::min(firstInLast, lastInLast);
    reply[5] = uint8_t(firstInLast);
    reply[6] = uint8_t(lastInLast);
    reply[7] = 0x20;
    if (complete) {
      // A finalised disc has no next lead-in and no further lead-out, which all bits set in both
      // addresses say.
      std::memset(&reply[16], 0xFF, 8);
    } else {
      int32_t leadIn = Rec.ClosedSessions == 0 ? LeadInLba() : Rec.LeadOuts.back() + 6750;
      PutMsf(&reply[16], leadIn);
      PutMsf(&reply[20], CapacityLba());
    }
    Answer(reply, GetBe16(R.Cdb + 7));
  }

  void TrackInformation() {
    int type = R.Cdb[1] & 3;
    uint32_t number = GetBe32(R.Cdb + 2);
    std::vector<uint8_t> reply(36, 0);
    PutBe16(&reply[0], 34);
    const TRecTrack* t = nullptr;
    // Recorded tracks are found only by number (type 1). The invisible track answers to 0xFF or to
    // the number after the last track; other requests are refused with 5/24/00.
    if (type == 1)
      for (const TRecTrack& x : Rec.Tracks)
        if (uint32_t(x.Number) == number) t = &x;
    bool invisible = !t && (number == 0xFF || (type == 1 && int(number) == NextTrackNumber()));
    if (!t && !invisible) return R.Check(5, 0x24, 0x00);
    if (invisible) {
      if (Rec.Finalised) return R.Check(5, 0x24, 0x00);
      int32_t start = InvisibleStart(), nwa = NextWritable();
      reply[2] = uint8_t(NextTrackNumber());
      reply[3] = uint8_t(CurrentSession());
      reply[5] = 0x04;
      reply[6] = 0x40 | 0x0F;  // blank
      reply[7] = 0x01;         // next writable address valid
      PutBe32(&reply[8], uint32_t(start));
      PutBe32(&reply[12], uint32_t(nwa));
      // Free blocks count from where data may go, the size from where the track starts. After a
      // closed track ending at 10000, with a capacity of 300000, that is 289850 free and a size of
      // 290000.
      PutBe32(&reply[16], uint32_t(std::max(0, CapacityLba() - nwa)));
      PutBe32(&reply[24], uint32_t(std::max(0, CapacityLba() - start)));
    } else {
      reply[2] = uint8_t(t->Number);
      reply[3] = uint8_t(t->Session);
      // TRecTrack::Flags never holds the data bit 0x04, since each place that fills it while
      // recording masks with 0x0B; the bit is put back here from the mode.
      reply[5] = uint8_t(t->Flags | (t->Mode == TSimMode::Audio ? 0 : 0x04));
      reply[6] = uint8_t(t->Mode == TSimMode::Audio ? 0x0F : t->Mode == TSimMode::Mode1_2352 ? 1 : 2);
      PutBe32(&reply[8], uint32_t(t->PregapStart));
      // The size includes the pregap: a pregap from 10000 and an end of 12150 give 2150 blocks,
      // the last recorded one being 12149.
      PutBe32(&reply[24], uint32_t(t->End - t->PregapStart));
      PutBe32(&reply[28], uint32_t(t->End - 1));
    }
    Answer(reply, GetBe16(R.Cdb + 7));
  }

  // --- writing -----------------------------------------------------------------------

  TRecTrack& OpenTrack(TSimMode Mode, uint8_t Flags, const std::string& Isrc) {
    // Number, session and both addresses are worked out from the last track in the list, so they
    // must be taken before the push_back. The returned reference points into the vector and is
    // valid only until the next track is added.
    TRecTrack t;
    t.Number = NextTrackNumber();
    t.Session = CurrentSession();
    t.Mode = Mode;
    t.Flags = Flags;
    t.Isrc = Isrc;
    t.PregapStart = InvisibleStart();
    t.Start = NextWritable();
    t.End = t.Start;
    // Index 0 exists only where there is a gap, as behind a closed track. The first track of a
    // blank disc starts at 0 with index 1 alone.
    if (t.Start > t.PregapStart) t.Indexes.push_back({0, t.PregapStart});
    t.Indexes.push_back({1, t.Start});
    Rec.Tracks.push_back(t);
    return Rec.Tracks.back();
  }

  // A raw block from what a track-at-once write carries.
  bool TaoBlock(int Type, const uint8_t* In, int32_t Lba, uint8_t* Raw, TSimMode& Mode) {
    bool data = (Rec.Page5[3] & 0x04) != 0;
    std::memset(Raw, 0, CDRawSector);
    uint8_t buffer[2336] = {};
    switch (Type) {
      case 0:
      case 1:
      case 2:
      case 3:
        // These types bring a whole sector; subcode behind it is not kept. Byte 15 is the mode
        // byte of the sector header and tells mode 2 from mode 1, but only when page 5 declares a
        // data track.
        std::memcpy(Raw, In, CDRawSector);
        Mode = !data ? TSimMode::Audio : Raw[15] == 2 ? TSimMode::Mode2_2352 : TSimMode::Mode1_2352;
        return true;
      case 8:
        BuildMode1Sector(Raw, Lba, In);
        Mode = TSimMode::Mode1_2352;
        return true;
      case 9:
        BuildMode2Sector(Raw, Lba, In, false);
        Mode = TSimMode::Mode2_2352;
        return true;
      case 10:
      case 12:
        // These types come without a subheader, so the four bytes at offset 48 of page 5 are used,
        // written twice as the sector layout requires. Types 11 and 13 bring their own 8 bytes.
        // What the input does not fill stays zero.
        std::memcpy(buffer, &Rec.Page5[48], 4);
        std::memcpy(buffer + 4, &Rec.Page5[48], 4);
        std::memcpy(buffer + 8, In, Type == 10 ? 2048 : 2324);
        BuildMode2Sector(Raw, Lba, buffer, true);
        Mode = TSimMode::Mode2_2352;
        return true;
      case 11:
      case 13:
        std::memcpy(buffer, In, Type == 11 ? 2056 : 2332);
        BuildMode2Sector(Raw, Lba, buffer, true);
        Mode = TSimMode::Mode2_2352;
        return true;
    }
    return false;
  }

  void WriteTao(int32_t Lba, int32_t Count) {
    int type = Rec.Page5[4] & 0x0F;
    int size = TaoBlockSize(type);
    if (size == 0) return R.Check(5, 0x64, 0x00);
    bool test = Rec.Page5[2] & 0x10;
    // A test write has its own address, which starts at the real one and moves on alone, so the
    // host sees the sequence of a real write while the disc does not change.
    if (test && Rec.TestNwa == INT32_MIN) Rec.TestNwa = NextWritable();
    if (Lba != (test ? Rec.TestNwa : NextWritable())) return R.Check(5, 0x21, 0x02);
    if (Lba + Count > CapacityLba()) return R.Check(5, 0x21, 0x00);
    if (R.Data.size() < size_t(Count) * size_t(size)) return R.Check(5, 0x24, 0x00);
    if (test) {
      // A test write goes through the motions and records nothing.
      Rec.TestNwa += Count;
      return R.Good(uint32_t(R.Data.size()));
    }
    // Null means that no track is open. The loop then opens one at the first block and not before,
    // because the track's mode is known only once TaoBlock has looked at that block.
    TRecTrack* track = SessionOpen() && !Rec.Tracks.back().Closed ? &Rec.Tracks.back() : nullptr;
    uint8_t raw[CDRawSector];
    for (int32_t i = 0; i < Count; ++i) {
      TSimMode mode;
      if (!TaoBlock(type, &R.Data[size_t(i) * size_t(size)], Lba + i, raw, mode)) return R.Check(5, 0x64, 0x00);
      if (!track) {
        std::string isrc;
        if (Rec.Page5[32] & 0x80) isrc.assign(reinterpret_cast<const char*>(&Rec.Page5[33]), 12);
        // The data bit 0x04 is masked out because the mode already carries it: a control of 0x07
        // is kept as 0x03.
        track = &OpenTrack(mode, uint8_t(Rec.Page5[3] & 0x0B), isrc);
      }
      StoreBlock(Lba + i, raw);
    }
    track->End = Lba + Count;
    SaveImage();
    R.Good(uint32_t(R.Data.size()));
  }

  // Takes the last position entry at or before the address, which relies on the ascending order
  // that SendCueSheet enforces. With entries at 0, 10000 and 10150, block 10100 belongs to the one
  // at 10000. Null means the address lies before the first entry.
  const TCueEntry* CueAt(const std::vector<TCueEntry>& Entries, int32_t Lba) {
    const TCueEntry* found = nullptr;
    for (const TCueEntry& e : Entries)
      if (e.Adr == 1 && e.Lba <= Lba) found = &e;
    return found;
  }

  // Keeps one entry for every 8 bytes, so entry i is found again at CueSheet[i * 8];
  // BuildSaoTracks depends on that. In catalog and ISRC entries (ADR 2 and 3) the last bytes are
  // text, so Lba has a meaning only where Adr is 1.
  std::vector<TCueEntry> CueEntries() const {
    std::vector<TCueEntry> entries;
    for (size_t at = 0; at + 8 <= Rec.CueSheet.size(); at += 8) {
      const uint8_t* e = &Rec.CueSheet[at];
      TCueEntry x{uint8_t(e[0] >> 4), uint8_t(e[0] & 0x0F), e[1], e[2], e[3], e[4], MsfToLba(e[5], e[6], e[7])};
      entries.push_back(x);
    }
    return entries;
  }

  // R-W symbols of the lead-in back into packs: every 4 symbols of 6 bits give 3 bytes.
  void LeadInText(const uint8_t* Block) {
    // A block of 96 symbols holds four packs of 24 symbols, 18 bytes each. The mask drops the P
    // and Q bits. Symbols 20 08 00 01 (hexadecimal) join to 808001 and give the bytes 80 80 01.
    for (int p = 0; p < 4; ++p) {
      uint8_t pack[18];
      const uint8_t* s = Block + p * 24;
      for (int g = 0; g < 6; ++g) {
        uint32_t bits = (uint32_t(s[4 * g] & 0x3F) << 18) | (uint32_t(s[4 * g + 1] & 0x3F) << 12) |
                        (uint32_t(s[4 * g + 2] & 0x3F) << 6) | (s[4 * g + 3] & 0x3F);
        pack[3 * g] = uint8_t(bits >> 16);
        pack[3 * g + 1] = uint8_t(bits >> 8);
        pack[3 * g + 2] = uint8_t(bits);
      }
      // The lead-in repeats the packs: keep one round of them.
      std::vector<uint8_t>& packs = Rec.LeadInPacks;
      bool seen = false;
      for (size_t at = 0; at + 18 <= packs.size() && !seen; at += 18) seen = std::memcmp(&packs[at], pack, 18) == 0;
      // Only a pack whose own CRC matches is kept, so damaged data does not reach the CD-TEXT
      // file.
      uint16_t crc = SubcodeCrc(pack, 16);
      if (!seen && pack[16] == uint8_t(crc >> 8) && pack[17] == uint8_t(crc))
        packs.insert(packs.end(), pack, pack + 18);
    }
  }

  void WriteSao(int32_t Lba, int32_t Count) {
    std::vector<TCueEntry> entries = CueEntries();
    if (entries.empty()) return R.Check(5, 0x2C, 0x00);
    // SendCueSheet sets the first address and each finished write moves it on. A write refused
    // halfway leaves it unchanged, so the host can repeat that write: blocks are stored over the
    // earlier ones and known packs are not added twice.
    if (Lba != Rec.Nwa) return R.Check(5, 0x21, 0x02);
    int32_t leadOut = 0;
    for (const TCueEntry& e : entries)
      if (e.Adr == 1 && e.Track == 0xAA) leadOut = e.Lba;
    // A write may end at the lead-out but not cross it. With the lead-out at 20000, 20 blocks from
    // 19980 are taken and 20 from 19990 are refused.
    if (Lba + Count > std::max(leadOut, 0) || leadOut > CapacityLba()) return R.Check(5, 0x21, 0x00);
    bool test = Rec.Page5[2] & 0x10;
    size_t at = 0;
    uint8_t raw[CDRawSector];
    for (int32_t i = 0; i < Count; ++i) {
      int32_t lba = Lba + i;
      // Lead-in blocks carry 96 bytes of subcode and no main data. Because the size changes at
      // -150 and again wherever the form changes, the offset is summed up block by block and
      // cannot be computed from i.
      if (lba < -150) {
        if (at + 96 > R.Data.size()) return R.Check(5, 0x24, 0x00);
        if (!test) LeadInText(&R.Data[at]);
        at += 96;
        continue;
      }
      const TCueEntry* e = CueAt(entries, lba);
      if (!e) return R.Check(5, 0x21, 0x02);
      int size = FormBlockSize(e->Form);
      if (size < 0) return R.Check(5, 0x64, 0x00);
      if (at + size_t(size) > R.Data.size()) return R.Check(5, 0x24, 0x00);
      const uint8_t* in = &R.Data[at];
      at += size_t(size);
      // Comes after the offset has moved, since blocks that are not stored still take up their
      // bytes in the buffer.
      if (test || lba < 0 || e->Track == 0 || e->Track == 0xAA) continue;
      std::memset(raw, 0, sizeof raw);
      uint8_t main = e->Form & 0x3F;
      // Forms without main data store a sector of zeros.
      if (size == 0) {
      } else if (main == 0x00 || main == 0x11 || main == 0x13 || main == 0x21 || main == 0x23 || main == 0x31 ||
                 main == 0x33) {
        std::memcpy(raw, in, CDRawSector);
      } else if (main == 0x10 || main == 0x12) {
        BuildMode1Sector(raw, lba, in);
      } else {
        BuildMode2Sector(raw, lba, in, main == 0x20 || main == 0x22);
      }
      StoreBlock(lba, raw);
    }
    // Test writes move the address too, but build no tracks. The next SEND CUE SHEET sets it back
    // for the real run.
    Rec.Nwa = Lba + Count;
    if (!test) BuildSaoTracks(entries, Rec.Nwa);
    R.Good(uint32_t(R.Data.size()));
  }

  // The tracks of the session as far as it is written.
  void BuildSaoTracks(const std::vector<TCueEntry>& Entries, int32_t WrittenEnd) {
    int session = CurrentSession();
    // The session is rebuilt from the cue sheet after each write, so its tracks grow with the
    // written end and nothing has to be patched. Tracks of earlier sessions stay in front.
    Rec.Tracks.erase(
        std::remove_if(Rec.Tracks.begin(), Rec.Tracks.end(), [&](const TRecTrack& t) { return t.Session == session; }),
        Rec.Tracks.end());
    std::string isrc[100];
    std::string catalog;
    for (size_t i = 0; i < Entries.size(); ++i) {
      const uint8_t* e = &Rec.CueSheet[i * 8];
      // Catalog and ISRC are each split over two entries: 7 + 7 characters, of which 13 count, and
      // 6 + 6 for the 12 of an ISRC. They are collected first because the tracks below need them.
      if ((e[0] & 0x0F) == 2) catalog.append(reinterpret_cast<const char*>(e + 1), 7);
      if ((e[0] & 0x0F) == 3 && e[1] < 100) isrc[e[1]].append(reinterpret_cast<const char*>(e + 2), 6);
    }
    if (catalog.size() >= 13) Rec.Catalog = catalog.substr(0, 13);
    for (const TCueEntry& e : Entries) {
      if (e.Adr != 1 || e.Track == 0 || e.Track == 0xAA || e.Lba >= WrittenEnd) continue;
      // The first entry of a track creates it, and later ones only add indexes. Entries for track
      // 2 at 10000 (index 0) and 10150 (index 1) give PregapStart 10000 and Start 10150.
      if (Rec.Tracks.empty() || Rec.Tracks.back().Number != e.Track || Rec.Tracks.back().Session != session) {
        TRecTrack t;
        t.Number = e.Track;
        t.Session = session;
        uint8_t main = e.Form & 0x3F;
        t.Mode = main < 0x10 ? TSimMode::Audio : main < 0x20 ? TSimMode::Mode1_2352 : TSimMode::Mode2_2352;
        t.Flags = uint8_t(e.Control & 0x0B);
        if (isrc[e.Track].size() >= 12) t.Isrc = isrc[e.Track].substr(0, 12);
        t.PregapStart = std::max(0, e.Lba);
        t.Start = t.PregapStart;
        Rec.Tracks.push_back(t);
      }
      TRecTrack& t = Rec.Tracks.back();
      if (e.Index == 1) {
        // The track's own form: the first part of a two-part pregap has the form of the
        // track before it.
        uint8_t main = e.Form & 0x3F;
        t.Mode = main < 0x10 ? TSimMode::Audio : main < 0x20 ? TSimMode::Mode1_2352 : TSimMode::Mode2_2352;
        t.Flags = uint8_t(e.Control & 0x0B);
      }
      if (e.Lba < 0 && e.Index != 1) continue;  // the first pregap before address 0 is not kept
      t.Indexes.push_back({e.Index, std::max(0, e.Lba)});
      if (e.Index == 1) t.Start = std::max(0, e.Lba);
    }
    for (size_t i = 0; i < Rec.Tracks.size(); ++i) {
      TRecTrack& t = Rec.Tracks[i];
      if (t.Session != session) continue;
      // A track ends where the pregap of the next one begins, and the last one where writing has
      // got to.
      t.End = i + 1 < Rec.Tracks.size() ? Rec.Tracks[i + 1].PregapStart : WrittenEnd;
      // Happens while only the pregap is written: with index 0 at 10000 and a written end of
      // 10100, index 1 is set to 10000 for now. The rebuild after the next write drops it.
      if (std::none_of(t.Indexes.begin(), t.Indexes.end(), [](const TSimIndex& x) { return x.Number == 1; }))
        t.Indexes.push_back({1, t.Start});
    }
    SaveImage();
  }

  void WriteRaw(int32_t Lba, int32_t Count) {
    int type = Rec.Page5[4] & 0x0F;
    if (type != 1) return R.Check(5, 0x64, 0x00);
    // INT32_MIN means that no raw session has begun. The first write must then start at the
    // lead-in, and each later one where the last ended.
    if (Rec.RawLastLba == INT32_MIN) {
      if (Lba != LeadInLba()) return R.Check(5, 0x21, 0x02);
      Rec.RawTrack = 0;
      Rec.RawIndex = 0;
    } else if (Lba != Rec.RawLastLba) {
      return R.Check(5, 0x21, 0x02);
    }
    if (R.Data.size() < size_t(Count) * 2368) return R.Check(5, 0x24, 0x00);
    bool test = Rec.Page5[2] & 0x10;
    int session = CurrentSession();
    for (int32_t i = 0; i < Count; ++i) {
      int32_t lba = Lba + i;
      uint8_t raw[CDRawSector];
      std::memcpy(raw, &R.Data[size_t(i) * 2368], CDRawSector);
      const uint8_t* q = &R.Data[size_t(i) * 2368 + CDRawSector];
      if ((q[0] & 0x0F) != 1) continue;  // catalog and ISRC frames carry no position
      // 0xAA marks the lead-out and is not a BCD number, so it is kept out of the conversion.
      int track = q[1] == 0xAA ? 0xAA : FromBcd(q[1]);
      int index = FromBcd(q[2]);
      if (lba < -150) {
        if (q[1] != 0) return R.Check(5, 0x64, 0x00);
        continue;
      }
      uint8_t m, s, f;
      LbaToMsf(lba, m, s, f);
      // Q carries the absolute time in BCD, in which address 0 is 00:02:00. A frame that does not
      // match its block's address is refused.
      bool addressOk = q[7] == ToBcd(m) && q[8] == ToBcd(s) && q[9] == ToBcd(f);
      // Tracks may stay, go up by one, or change to the lead-out once a track has been seen. A new
      // track starts with index 0 or 1, and within a track the index stays or goes up by one.
      bool trackOk = track == Rec.RawTrack || (track == 0xAA && Rec.RawTrack > 0) ||
                     (track == Rec.RawTrack + 1 && Rec.RawTrack != 0xAA) || (Rec.RawTrack == 0 && track == 1);
      bool indexOk = track != Rec.RawTrack ? (index <= 1) : (index == Rec.RawIndex || index == Rec.RawIndex + 1);
      if (!addressOk || !trackOk || !indexOk) return R.Check(5, 0x64, 0x00);
      // The capacity limits the start of the lead-out, so the lead-out itself may run 6750 blocks
      // (90 seconds) beyond it.
      if (lba + 1 > CapacityLba() + 6750) return R.Check(5, 0x21, 0x00);
      bool newTrack = track != Rec.RawTrack;
      // Set before the lead-out is skipped, because Synchronize recognises a complete raw session
      // by RawTrack being 0xAA.
      Rec.RawTrack = track;
      Rec.RawIndex = index;
      if (test || track == 0xAA) continue;
      uint8_t control = q[0] >> 4;
      // Data blocks of raw writes arrive scrambled; the disc keeps them as they read.
      if (control & 0x04) ScrambleSector(raw);
      if (newTrack) {
        TRecTrack t;
        t.Number = track;
        t.Session = session;
        // Byte 15 can be read as the mode only because the sector was descrambled just above.
        t.Mode = !(control & 0x04) ? TSimMode::Audio : raw[15] == 2 ? TSimMode::Mode2_2352 : TSimMode::Mode1_2352;
        t.Flags = uint8_t(control & 0x0B);
        t.PregapStart = std::max(0, lba);
        t.Start = t.PregapStart;
        Rec.Tracks.push_back(t);
      }
      TRecTrack& t = Rec.Tracks.back();
      if (lba < 0) continue;  // the first track's pregap before address 0 is not kept
      // An index begins where its number first appears in Q; further blocks with that number only
      // move the end.
      if (t.Indexes.empty() || t.Indexes.back().Number != index) {
        t.Indexes.push_back({index, lba});
        if (index == 1) t.Start = lba;
      }
      t.End = lba + 1;
      StoreBlock(lba, raw);
    }
    Rec.RawLastLba = Lba + Count;
    if (!test) SaveImage();
    R.Good(uint32_t(R.Data.size()));
  }

  void Write() {
    if (NotReady()) return;
    if (Rec.Finalised) return R.Check(5, 0x21, 0x00);
    if (!Rec.Page5Set) return R.Check(5, 0x2C, 0x00);
    if (Rec.WriteBusy > 0) {
      // Counts only writes that got past the checks above: with 2, two writes are answered 2/04/08
      // and the third is carried out.
      --Rec.WriteBusy;
      return R.Check(2, 0x04, 0x08);
    }
    // The cast keeps addresses before 0: FFFFFF6A is -150, the start of the first pregap.
    int32_t lba = int32_t(GetBe32(R.Cdb + 2));
    int32_t count = GetBe16(R.Cdb + 7);
    switch (Rec.Page5[2] & 0x0F) {
      case 1: return WriteTao(lba, count);
      case 2: return WriteSao(lba, count);
      case 3: return WriteRaw(lba, count);
    }
    R.Check(5, 0x64, 0x00);
  }

  void SendCueSheet() {
    if (NotReady()) return;
    size_t length = std::min<size_t>(GetBe24(R.Cdb + 6), R.Data.size());
    if (length == 0 || length % 8) return R.Check(5, 0x24, 0x00);
    // Position entries must ascend in address and track, without skipping a number: 1, 1, 2 passes
    // and 1, 3 does not. CueAt and BuildSaoTracks rely on this.
    int32_t last = INT32_MIN;
    int lastTrack = 0;
    bool leadOut = false;
    for (size_t at = 0; at < length; at += 8) {
      const uint8_t* e = &R.Data[at];
      int adr = e[0] & 0x0F;
      if (adr == 2 || adr == 3) continue;
      if (adr != 1 || FormBlockSize(e[3]) < 0 || e[5] > 99 || e[6] > 59 || e[7] > 74) return R.Check(5, 0x24, 0x00);
      int32_t lba = MsfToLba(e[5], e[6], e[7]);
      int track = e[1];
      if (lba < last || (track != 0xAA && track != 0 && track < lastTrack)) return R.Check(5, 0x24, 0x00);
      if (track != 0 && track != 0xAA && track > lastTrack + 1) return R.Check(5, 0x24, 0x00);
      last = lba;
      if (track != 0xAA) lastTrack = track;
      leadOut = leadOut || track == 0xAA;
    }
    // WriteSao takes its limit from the lead-out entry and Synchronize its moment to close, so a
    // sheet without one is refused.
    if (!leadOut) return R.Check(5, 0x24, 0x00);
    // Stored only after every entry has passed; a refused sheet leaves the previous one in force.
    Rec.CueSheet.assign(R.Data.begin(), R.Data.begin() + long(length));
    const uint8_t* first = &R.Data[0];
    for (size_t at = 0; at < length; at += 8)
      if ((R.Data[at] & 0x0F) == 1) {
        first = &R.Data[at];
        break;
      }
    // Bit 0x40 in the form of the first position entry says that the host sends the lead-in
    // subcode itself, so writing begins at the lead-in. Otherwise it begins with the pregap at
    // -150.
    Rec.Nwa = (first[3] & 0x40) ? LeadInLba() : -150;
    Rec.LeadInPacks.clear();
    R.Good(0);
  }

  void CloseSession(int32_t LeadOut) {
    // ClosedSessions and LeadOuts must grow together, since InvisibleStart reads the last lead-out
    // as soon as the count is above 0.
    Rec.ClosedSessions++;
    Rec.LeadOuts.push_back(LeadOut);
    // Both top bits of page 5 byte 3 must be set to allow another session: 0xC4 leaves the disc
    // appendable, 0x04 finalises it. SaveImage reads the result, so it has to run after this.
    Rec.Finalised = (Rec.Page5[3] & 0xC0) != 0xC0;
    for (TRecTrack& t : Rec.Tracks) t.Closed = true;
    // Without its cue sheet a session cannot be written or closed a second time; the next one
    // needs its own SEND CUE SHEET.
    Rec.CueSheet.clear();
    Rec.RawLastLba = INT32_MIN;
    SaveImage();
  }

  void Close() {
    if (NotReady()) return;
    int function = R.Cdb[2] & 7;
    if (Rec.Page5[2] & 0x10) return R.Good(0);
    if (function == 1) {
      // Only affects where the next write goes. The image does not record it, so nothing is saved,
      // and closing with no open session succeeds unchanged.
      if (SessionOpen()) Rec.Tracks.back().Closed = true;
    } else if (function == 2) {
      if (!SessionOpen()) return R.Check(5, 0x2C, 0x00);
      CloseSession(Rec.Tracks.back().End);
    } else {
      return R.Check(5, 0x24, 0x00);
    }
    // The work is already done at this point. The delay only makes later commands answer 2/04/08
    // through NotReady, and only when the immediate bit is set.
    if (R.Cdb[1] & 1) Busy(Set.FlushDelay, 0x08);
    R.Good(0);
  }

  void Busy(int Ms, uint8_t Ascq) {
    if (Ms <= 0) return;
    S.BusyUntil = ClockDeadline(DWORD(Ms));
    S.BusyAscq = Ascq;
  }

  void Synchronize() {
    if (NotReady()) return;
    int type = Rec.Page5[2] & 0x0F;
    if (!(Rec.Page5[2] & 0x10)) {
      // Session-at-once and raw sessions end with their lead-out.
      if (type == 2 && !Rec.CueSheet.empty()) {
        int32_t leadOut = 0;
        for (const TCueEntry& e : CueEntries())
          if (e.Adr == 1 && e.Track == 0xAA) leadOut = e.Lba;
        // A flush before the lead-out is reached changes nothing, so a host may send one in the
        // middle of a session.
        if (Rec.Nwa >= leadOut && SessionOpen()) CloseSession(leadOut);
      } else if (type == 3 && Rec.RawTrack == 0xAA && SessionOpen()) {
        // Lead-out blocks of a raw write are not added to a track, so the end of the last track is
        // where the lead-out starts.
        CloseSession(Rec.Tracks.back().End);
      }
    }
    if (R.Cdb[1] & 0x02) Busy(Set.FlushDelay, 0x08);
    R.Good(0);
  }

  void BlankDisc() {
    if (NotReady()) return;
    if (!Rewritable()) return R.Check(5, 0x30, 0x00);
    // Types 0 and 1, full and minimal blanking, do the same here. The write parameters of page 5
    // are kept.
    int type = R.Cdb[1] & 7;
    if (type > 1) return R.Check(5, 0x24, 0x00);
    Rec.Tracks.clear();
    Rec.ClosedSessions = 0;
    Rec.LeadOuts.clear();
    Rec.Finalised = false;
    Rec.CueSheet.clear();
    Rec.LeadInPacks.clear();
    Rec.Catalog.clear();
    Rec.RawLastLba = INT32_MIN;
    RemoveImage();
    if (R.Cdb[1] & 0x10) Busy(Set.BlankDelay, 0x07);
    R.Good(0);
  }

  bool Run() {
    // True means the request has been answered, also when it was refused; false leaves it to the
    // reader commands.
    switch (R.Opcode()) {
      case 0x00:
        if (!NotReady()) R.Good(0);
        return true;
      case 0x43:
        if ((R.Cdb[2] & 0x0F) == 4) {
          if (!NotReady()) Atip();
          return true;
        }
        if (!NotReady() && !S.Disc) R.Check(5, 0x24, 0x00);
        // Once something is recorded, the reader commands answer the other formats from S.Disc. A
        // disc without an image has no table of contents and is refused here.
        return !S.Disc;
      case 0x51:
        if (!NotReady()) DiscInformation();
        return true;
      case 0x52:
        if (!NotReady()) TrackInformation();
        return true;
      case 0x25:
        if (NotReady()) return true;
        {
          std::vector<uint8_t> reply(8, 0);
          // The address of the last block, not a count: an end of 12150 reports 12149. A blank
          // disc reports 0.
          int32_t last = Rec.Tracks.empty() ? 0 : Rec.Tracks.back().End - 1;
          PutBe32(&reply[0], uint32_t(std::max(0, last)));
          PutBe32(&reply[4], 2048);
          Answer(reply, 8);
        }
        return true;
      case 0x5D: SendCueSheet(); return true;
      case 0x53:
        if (!NotReady()) R.Good(0);
        return true;
      case 0x2A: Write(); return true;
      case 0x5B: Close(); return true;
      case 0x35: Synchronize(); return true;
      case 0xA1: BlankDisc(); return true;
      case 0x04:
      case 0x23: R.Check(5, 0x20, 0x00); return true;
    }
    return false;
  }
};

std::vector<uint8_t> DefaultPage5() {
  std::vector<uint8_t> p(52, 0);
  p[0] = 0x05;
  // The page length leaves out the first two bytes: 52 - 2 = 50.
  p[1] = 50;
  p[2] = 0x01;  // track-at-once
  p[3] = 0x04;  // data track mode
  p[4] = 0x08;  // mode 1, 2048 bytes
  p[15] = 150;  // audio pause
  return p;
}

}  // namespace

bool RecorderExecute(TSimDrive& Drive, TSimDrive::TState& S, TScsiRequest& R) {
  TRec rec{Drive, S, R, Drive.Settings(), S.Rec};
  return rec.Run();
}

void RecorderLoadImage(TSimDrive& Drive, TSimDrive::TState& S) {
  // The defaults can be read back with MODE SENSE, but Page5Set stays false, so Write is refused
  // until the host has selected the page itself.
  std::vector<uint8_t> page = DefaultPage5();
  std::memcpy(S.Rec.Page5, page.data(), page.size());
  const TSimSettings& set = Drive.Settings();
  std::string cue = set.Output + "/" + set.Name + ".cue";
  // Without an image the recorder stays blank. Tracks and lead-outs are appended below without
  // clearing, so this must run on a fresh TRecorder.
  if (access(cue.c_str(), F_OK) != 0) return;
  std::string error;
  auto disc = TSimDisc::Load(cue, error);
  if (!disc) {
    LogMessage("CD drive " + set.Name + ": the recorded image does not read: " + error);
    return;
  }
  S.Disc = disc;
  TRecorder& rec = S.Rec;
  for (const TSimTrack& t : disc->Tracks) {
    TRecTrack r;
    r.Number = t.Number;
    r.Session = t.Session;
    r.Mode = t.Mode;
    r.Flags = t.Flags;
    r.Isrc = t.Isrc;
    r.PregapStart = t.PregapStart;
    r.Start = t.Start;
    r.End = t.End;
    r.Indexes = t.Indexes;
    r.Closed = true;
    rec.Tracks.push_back(r);
  }
  rec.Catalog = disc->Catalog;
  rec.LeadInPacks = disc->TextPacks;
  // One lead-out for each closed session keeps the two in step, as CloseSession does.
  rec.ClosedSessions = int(disc->Sessions.size());
  for (const TSimSession& s : disc->Sessions) rec.LeadOuts.push_back(s.LeadOut);
  rec.Finalised = !disc->Appendable;
}

std::vector<uint8_t> RecorderPage5(const TSimDrive::TState& S) {
  return std::vector<uint8_t>(S.Rec.Page5, S.Rec.Page5 + 52);
}

bool RecorderModeSelectPage(TSimDrive::TState& S, const uint8_t* Page, size_t Length, TScsiRequest& R) {
  // Reads up to byte 4, so the caller must pass at least five bytes. The check comes before the
  // copy, and a refused page leaves the old parameters in force; on false the request already has
  // its sense data.
  if ((Page[2] & 0x0F) > 3 || TaoBlockSize(Page[4] & 0x0F) == 0) {
    R.Check(5, 0x26, 0x00);
    return false;
  }
  bool wasTest = S.Rec.Page5Set && (S.Rec.Page5[2] & 0x10);
  // A shorter page replaces only its own bytes, and the rest keeps its earlier values.
  std::memcpy(S.Rec.Page5, Page, std::min<size_t>(Length, 52));
  S.Rec.Page5[0] &= 0x3F;
  S.Rec.Page5Set = true;
  // The address of a test write survives only from one test page to the next. Any other change
  // makes the next test start from the real next writable address.
  if (!wasTest || !(S.Rec.Page5[2] & 0x10)) S.Rec.TestNwa = INT32_MIN;
  return true;
}

// Passes only these four opcodes to Run, so a command that writes cannot get in this way.
bool RecorderInformation(TSimDrive& Drive, TSimDrive::TState& S, TScsiRequest& R) {
  if (!S.IsRecorder) return false;
  TRec rec{Drive, S, R, Drive.Settings(), S.Rec};
  switch (R.Opcode()) {
    case 0x43:
    case 0x51:
    case 0x52:
    case 0x25: return rec.Run();
  }
  return false;
}

// Must name the same file as TRec::Base and RecorderLoadImage, which each put the path together
// themselves.
std::string TSimDrive::ImageCuePath() const { return FSettings.Output + "/" + FSettings.Name + ".cue"; }

}  // namespace aspi
