/*
 * Simulates a CD from a cue sheet and the image files it names. Load parses the sheet into a
 * TCueReader, which lays tracks, gaps and sessions out as block addresses and extents, and then
 * takes CD-Text packs from a file or builds them from the sheet's texts. A read goes from a block
 * address to an extent and from there to an offset in an image file; sector parts the image lacks,
 * such as headers and parity, are computed. The image descriptors stay open as long as the disc
 * exists and are read with pread, so reads share no file position.
 */
#include "aspi/SimDisc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "aspi/SectorCode.h"

namespace aspi {

int SimSectorSize(TSimMode Mode) {
  switch (Mode) {
    case TSimMode::Mode1_2048: return 2048;
    case TSimMode::Mode2_2336: return 2336;
    default: return 2352;
  }
}

const char* SimModeName(TSimMode Mode) {
  switch (Mode) {
    case TSimMode::Audio: return "AUDIO";
    case TSimMode::Mode1_2048: return "MODE1/2048";
    case TSimMode::Mode1_2352: return "MODE1/2352";
    case TSimMode::Mode2_2336: return "MODE2/2336";
    case TSimMode::Mode2_2352: return "MODE2/2352";
  }
  return "AUDIO";
}

TSimDisc::~TSimDisc() {
  // The disc owns these descriptors from the moment Layout adds them, so a load that fails halfway
  // closes them here too.
  for (int fd : FFiles)
    if (fd >= 0) close(fd);
}

namespace {

std::string Upper(std::string S) {
  for (char& c : S) c = char(std::toupper((unsigned char)c));
  return S;
}

// The next word of a line; a quoted word keeps its blanks.
bool NextWord(const std::string& Line, size_t& Pos, std::string& Word) {
  while (Pos < Line.size() && std::isspace((unsigned char)Line[Pos])) ++Pos;
  // At the end of the line Word is left as it was, so callers must check the result or start with
  // an empty word.
  if (Pos >= Line.size()) return false;
  Word.clear();
  // FILE "my disc.bin" BINARY gives my disc.bin as one word. A missing closing quote takes the
  // rest of the line, and "" is a valid empty word.
  if (Line[Pos] == '"') {
    size_t end = Line.find('"', Pos + 1);
    if (end == std::string::npos) end = Line.size();
    Word = Line.substr(Pos + 1, end - Pos - 1);
    Pos = end + 1;
    return true;
  }
  while (Pos < Line.size() && !std::isspace((unsigned char)Line[Pos])) Word += Line[Pos++];
  return true;
}

// The frames of the longest disc: 100 minutes.
constexpr int32_t kDiscFrames = 100 * 60 * 75;

// "mm:ss:ff" in frames; -1 when malformed, the frame is above 74 or the time lies past
// the longest disc.
int32_t ParseMsf(const std::string& Text) {
  // 00:02:00 gives 150; the highest value accepted, 99:59:74, gives 449999, which is one below
  // kDiscFrames.
  int m = 0, s = 0, f = 0;
  char c1 = 0, c2 = 0;
  std::istringstream in(Text);
  if (!(in >> m >> c1 >> s >> c2 >> f) || c1 != ':' || c2 != ':' || m < 0 || m > 99 || s < 0 || s > 59 || f < 0 ||
      f > 74)
    return -1;
  return m * 4500 + s * 75 + f;
}

// Opens a regular file to read without waiting on a FIFO or a device; -1 with Error
// when it cannot be opened or is no regular file.
int OpenRegular(const std::string& Path, std::string& Error) {
  int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Error = "cannot open " + Path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Error = Path + " is not a regular file";
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A regular file read whole, refused when it holds more than Limit bytes.
bool ReadBounded(const std::string& Path, size_t Limit, std::string& Data, std::string& Error) {
  int fd = OpenRegular(Path, Error);
  if (fd < 0) return false;
  Data.clear();
  char buffer[16384];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Error = "cannot read " + Path + ": " + std::strerror(errno);
      break;
    }
    if (got == 0) {
      close(fd);
      return true;
    }
    // Checked before the append, so Data does not grow past Limit; a file of exactly Limit bytes
    // is still accepted.
    if (Data.size() + size_t(got) > Limit) {
      Error = Path + " is larger than " + std::to_string(Limit) + " bytes";
      break;
    }
    Data.append(buffer, size_t(got));
  }
  close(fd);
  Data.clear();
  return false;
}

bool ParseMode(const std::string& Text, TSimMode& Mode) {
  std::string t = Upper(Text);
  if (t == "AUDIO")
    Mode = TSimMode::Audio;
  else if (t == "MODE1/2048")
    Mode = TSimMode::Mode1_2048;
  else if (t == "MODE1/2352")
    Mode = TSimMode::Mode1_2352;
  else if (t == "MODE2/2336")
    Mode = TSimMode::Mode2_2336;
  else if (t == "MODE2/2352")
    Mode = TSimMode::Mode2_2352;
  else
    return false;
  return true;
}

// The position in this list is the kind number that indexes the Text arrays and SimTextPackType,
// so the orders must agree. The match is case-sensitive; Parse passes the keyword in upper case.
int TextKind(const std::string& Keyword) {
  static const char* const names[SimTextKinds] = {"TITLE",   "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER",
                                                  "MESSAGE", "DISC_ID",   "GENRE",      "UPC_EAN"};
  for (int i = 0; i < SimTextKinds; ++i)
    if (Keyword == names[i]) return i;
  return -1;
}

// disc.cue gives a dot and /disc.cue an empty string, so adding a slash and a name makes a valid
// path in both cases.
std::string FolderOf(const std::string& Path) {
  size_t slash = Path.rfind('/');
  return slash == std::string::npos ? "." : Path.substr(0, slash);
}

}  // namespace

// The sheet as it is written, before the layout is computed.
struct TCueReader {
  struct TFile {
    std::string Path;
    bool Swap = false;
  };
  // A track as parsed. Its own Indexes hold frames counted within the image file; Layout turns
  // them into block addresses in Track.Indexes.
  struct TTrack {
    TSimTrack Track;
    int File = -1;
    std::vector<std::pair<int, int32_t>> Indexes;  // number, frame in the file
    int32_t Pregap = 0, Postgap = 0;
    bool NewSession = false;
    int Line = 0;  // of its TRACK command
  };
  std::vector<TFile> Files;
  std::vector<TTrack> Tracks;
  std::string TextFile;

  // A cue sheet is text of a few kilobytes: a megabyte is more than any disc needs.
  static constexpr size_t kCueLimit = 1 << 20;

  // Goes through the sheet line by line; track commands apply to the last track added. Order is
  // checked as the lines come in, which is what lets Layout subtract one frame from another
  // without getting a negative count. A false return leaves the reason in Error and the disc
  // possibly half filled.
  bool Parse(const std::string& CuePath, TSimDisc& Disc, std::string& Error) {
    std::string sheet;
    if (!ReadBounded(CuePath, kCueLimit, sheet, Error)) return false;
    std::istringstream in(sheet);
    Sheet = CuePath;
    std::string line;
    int lineNumber = 0;
    bool pendingSession = false;
    while (std::getline(in, line)) {
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t pos = 0;
      std::string keyword;
      if (!NextWord(line, pos, keyword)) continue;
      keyword = Upper(keyword);
      std::string a, b;
      auto fail = [&](const std::string& Why) {
        Error = CuePath + " line " + std::to_string(lineNumber) + ": " + Why;
        return false;
      };
      // Looked up anew for each line, because adding a track may move the vector's elements.
      TTrack* track = Tracks.empty() ? nullptr : &Tracks.back();
      if (keyword == "REM") {
        NextWord(line, pos, a);
        a = Upper(a);
        if (a == "SESSION") {
          if (!NextWord(line, pos, b) || std::atoi(b.c_str()) < 1) return fail("bad session number");
          // The number itself is not kept: a value above 1 makes the next TRACK open a new
          // session, and Layout numbers sessions in order.
          if (std::atoi(b.c_str()) > 1) pendingSession = true;
        } else if (a == "APPENDABLE") {
          Disc.Appendable = true;
        }
      } else if (keyword == "FILE") {
        if (!NextWord(line, pos, a) || !NextWord(line, pos, b)) return fail("FILE needs a name and a type");
        b = Upper(b);
        if (b != "BINARY" && b != "MOTOROLA") return fail("file type " + b + " is not read");
        TFile f;
        f.Path = !a.empty() && a[0] == '/' ? a : FolderOf(CuePath) + "/" + a;
        f.Swap = b == "MOTOROLA";
        Files.push_back(f);
      } else if (keyword == "TRACK") {
        if (Files.empty()) return fail("TRACK before FILE");
        if (!NextWord(line, pos, a) || !NextWord(line, pos, b)) return fail("TRACK needs a number and a mode");
        TTrack t;
        t.Track.Number = std::atoi(a.c_str());
        if (t.Track.Number < 1 || t.Track.Number > 99) return fail("track number out of range");
        // The first track may have any number from 1 to 99; after that each must be one higher, as
        // BuildTextPacks derives the numbers from the first alone.
        if (!Tracks.empty() && t.Track.Number != Tracks.back().Track.Number + 1)
          return fail("track numbers must follow each other");
        if (!ParseMode(b, t.Track.Mode)) return fail("unknown track mode " + b);
        t.File = int(Files.size()) - 1;
        t.NewSession = pendingSession;
        t.Line = lineNumber;
        pendingSession = false;
        Tracks.push_back(t);
      } else if (keyword == "INDEX") {
        if (!track) return fail("INDEX outside a track");
        if (!NextWord(line, pos, a) || !NextWord(line, pos, b)) return fail("INDEX needs a number and a time");
        int number = std::atoi(a.c_str());
        int32_t frame = ParseMsf(b);
        if (number < 0 || number > 99 || frame < 0) return fail("bad INDEX");
        // A FILE line between a TRACK and its INDEX lines ends up here, since frames of two files
        // cannot be compared.
        if (track->File != int(Files.size()) - 1) return fail("a track's indexes must lie in its file");
        if (!track->Indexes.empty() &&
            (number != track->Indexes.back().first + 1 || frame < track->Indexes.back().second))
          return fail("indexes must ascend");
        if (track->Indexes.empty() && number > 1) return fail("a track starts with INDEX 00 or 01");
        if (track->Indexes.empty() && Tracks.size() > 1) {
          const TTrack& prev = Tracks[Tracks.size() - 2];
          if (prev.File == track->File && !prev.Indexes.empty() && frame < prev.Indexes.back().second)
            return fail("tracks overlap");
        }
        track->Indexes.emplace_back(number, frame);
      } else if (keyword == "PREGAP" || keyword == "POSTGAP") {
        if (!track || !NextWord(line, pos, a) || ParseMsf(a) < 0) return fail("bad " + keyword);
        (keyword == "PREGAP" ? track->Pregap : track->Postgap) = ParseMsf(a);
      } else if (keyword == "FLAGS") {
        if (!track) return fail("FLAGS outside a track");
        while (NextWord(line, pos, a)) {
          a = Upper(a);
          if (a == "DCP")
            track->Track.Flags |= 0x02;
          else if (a == "PRE")
            track->Track.Flags |= 0x01;
          else if (a == "4CH")
            track->Track.Flags |= 0x08;
          else if (a != "SCMS")
            return fail("unknown flag " + a);
        }
      } else if (keyword == "CATALOG") {
        if (!NextWord(line, pos, a) || a.size() != 13) return fail("CATALOG needs 13 digits");
        Disc.Catalog = a;
      } else if (keyword == "ISRC") {
        if (!track || !NextWord(line, pos, a) || a.size() != 12) return fail("ISRC needs 12 characters");
        track->Track.Isrc = a;
      } else if (keyword == "CDTEXTFILE") {
        if (!NextWord(line, pos, a)) return fail("CDTEXTFILE needs a name");
        TextFile = !a.empty() && a[0] == '/' ? a : FolderOf(CuePath) + "/" + a;
      } else if (int kind = TextKind(keyword); kind >= 0) {
        NextWord(line, pos, a);
        (track ? track->Track.Text[kind] : Disc.DiscText[kind]) = a;
      } else {
        return fail("unknown command " + keyword);
      }
    }
    if (Tracks.empty()) {
      Error = CuePath + ": no track";
      return false;
    }
    for (const TTrack& t : Tracks)
      if (std::none_of(t.Indexes.begin(), t.Indexes.end(), [](auto& I) { return I.first == 1; })) {
        Error = CuePath + ": track " + std::to_string(t.Track.Number) + " has no INDEX 01";
        return false;
      }
    return true;
  }

  std::string Sheet;

  // Places the files one after another on a single block count, cursor. Each track gets a data
  // extent and, for PREGAP and POSTGAP, extents without a file around it. A second pass sets where
  // tracks end and a third cuts them into sessions; Disc.Tracks is filled last, once both are
  // known.
  bool Layout(TSimDisc& Disc, std::string& Error) {
    for (const TFile& f : Files) {
      int fd = OpenRegular(f.Path, Error);
      if (fd < 0) return false;
      Disc.FFiles.push_back(fd);
    }
    // A track past the longest disc makes an impossible disc: refused with its line.
    auto tooLong = [&](const TTrack& t) {
      Error = Sheet + " line " + std::to_string(t.Line) + ": track " + std::to_string(t.Track.Number) +
              " ends past the longest disc";
      return false;
    };
    int32_t cursor = 0;
    for (size_t fi = 0; fi < Files.size(); ++fi) {
      struct stat st {};
      fstat(Disc.FFiles[fi], &st);
      uint64_t fileSize = uint64_t(st.st_size);
      std::vector<size_t> inFile;
      for (size_t i = 0; i < Tracks.size(); ++i)
        if (Tracks[i].File == int(fi)) inFile.push_back(i);
      if (inFile.empty()) continue;
      uint64_t offset = 0;
      int32_t prevFrame = 0;
      int prevSize = SimSectorSize(Tracks[inFile[0]].Track.Mode);
      // When a file's first index is not at frame 0, the blocks before it are skipped in the file
      // but still take up addresses on the disc.
      cursor += Tracks[inFile[0]].Indexes.front().second;  // blocks before the first index
      for (size_t k = 0; k < inFile.size(); ++k) {
        TTrack& t = Tracks[inFile[k]];
        int size = SimSectorSize(t.Track.Mode);
        int32_t first = t.Indexes.front().second;
        // The bytes passed are those of the previous track, so its sector size counts: 1000 blocks
        // of MODE1/2048 before a 2352-byte track put that track at byte 2048000.
        offset += uint64_t(first - prevFrame) * uint64_t(prevSize);
        int32_t count;
        if (k + 1 < inFile.size()) {
          count = Tracks[inFile[k + 1]].Indexes.front().second - first;
        } else {
          // A partial block at the end counts: it reads as an unrecoverable error.
          uint64_t rest = fileSize > offset ? fileSize - offset : 0;
          // 5000 bytes left in 2352-byte sectors make 3 blocks, of which ReadRaw can fill only
          // two. The limit is tested before the cast so that a huge file cannot overflow int32_t.
          const uint64_t blocks = (rest + size - 1) / size;
          if (blocks > uint64_t(kDiscFrames)) return tooLong(t);
          count = int32_t(blocks);
          // An empty or too short file still gives its track one block, which fails when read.
          if (count < 1) count = 1;
        }
        t.Track.PregapStart = cursor;
        // PREGAP blocks are not in the file. They become index 0, so an INDEX 00 of the file is
        // dropped below, though its blocks stay in the data extent.
        if (t.Pregap > 0) {
          TSimDisc::TExtent gap;
          gap.Lba = cursor;
          gap.Count = t.Pregap;
          gap.Mode = t.Track.Mode;
          Disc.FExtents.push_back(gap);
          t.Track.Indexes.push_back({0, cursor});
          cursor += t.Pregap;
        }
        TSimDisc::TExtent data;
        data.Lba = cursor;
        data.Count = count;
        data.Source = int(fi);
        data.Offset = offset;
        data.SectorSize = size;
        data.Mode = t.Track.Mode;
        data.Swap = Files[fi].Swap;
        Disc.FExtents.push_back(data);
        // With INDEX 00 at frame 150 and INDEX 01 at 300, index 1 lands 150 blocks after the start
        // of the extent.
        for (auto& [number, frame] : t.Indexes)
          if (!(t.Pregap > 0 && number == 0)) t.Track.Indexes.push_back({number, cursor + (frame - first)});
        cursor += count;
        if (cursor > kDiscFrames) return tooLong(t);
        if (t.Postgap > 0) {
          TSimDisc::TExtent gap;
          gap.Lba = cursor;
          gap.Count = t.Postgap;
          gap.Mode = t.Track.Mode;
          Disc.FExtents.push_back(gap);
          cursor += t.Postgap;
          if (cursor > kDiscFrames) return tooLong(t);
        }
        for (const TSimIndex& x : t.Track.Indexes)
          if (x.Number == 1) t.Track.Start = x.Lba;
        prevFrame = first;
        prevSize = size;
      }
    }
    // Tracks end where the next one begins; sessions end their standard gap before the
    // next session's first track.
    for (size_t i = 0; i < Tracks.size(); ++i) {
      TTrack& t = Tracks[i];
      // The next track's PregapStart is the boundary, so blocks skipped at the head of a new file
      // count towards the track before.
      t.Track.End = i + 1 < Tracks.size() ? Tracks[i + 1].Track.PregapStart : cursor;
    }
    TSimSession session;
    session.FirstTrack = 0;
    for (size_t i = 0; i < Tracks.size(); ++i) {
      if (i > 0 && Tracks[i].NewSession) {
        // The gap is taken from the end of the previous track rather than inserted: a second
        // session whose track starts at 20000 puts the first lead-out at 8600. Later sessions use
        // 6900.
        int32_t gap = Disc.Sessions.empty() ? 11400 : 6900;
        int32_t leadOut = Tracks[i].Track.Start - gap;
        TTrack& last = Tracks[i - 1];
        if (leadOut <= last.Track.Start) {
          Error = "session " + std::to_string(session.Number + 1) + " leaves less than the standard gap";
          return false;
        }
        last.Track.End = leadOut;
        session.LastTrack = int(i) - 1;
        session.LeadOut = leadOut;
        Disc.Sessions.push_back(session);
        session = TSimSession();
        session.Number = int(Disc.Sessions.size()) + 1;
        session.FirstTrack = int(i);
      }
      Tracks[i].Track.Session = session.Number;
    }
    session.LastTrack = int(Tracks.size()) - 1;
    session.LeadOut = cursor;
    Disc.Sessions.push_back(session);
    for (TTrack& t : Tracks) Disc.Tracks.push_back(t.Track);
    return true;
  }
};

std::shared_ptr<TSimDisc> TSimDisc::Load(const std::string& CuePath, std::string& Error) {
  auto disc = std::make_shared<TSimDisc>();
  TCueReader reader;
  // Layout relies on the checks Parse has made, and the text step below on the track list Layout
  // fills.
  if (!reader.Parse(CuePath, *disc, Error) || !reader.Layout(*disc, Error)) return nullptr;
  if (!reader.TextFile.empty()) {
    // Eight blocks of 256 packs of 18 bytes are all that a disc's lead-in holds.
    std::string packs;
    if (!ReadBounded(reader.TextFile, 8 * 256 * 18, packs, Error)) return nullptr;
    if (packs.size() % 18 != 0) {
      Error = reader.TextFile + " does not hold whole packs of 18 bytes";
      return nullptr;
    }
    disc->TextPacks.assign(packs.begin(), packs.end());
  } else {
    std::vector<const std::string*> texts;
    for (const TSimTrack& t : disc->Tracks) texts.push_back(t.Text);
    disc->TextPacks = BuildTextPacks(disc->DiscText, texts, disc->Tracks.front().Number);
  }
  return disc;
}

const TSimTrack* TSimDisc::TrackAt(int32_t Lba) const {
  // The pregap belongs to the track; blocks in the gap between sessions belong to none.
  for (const TSimTrack& t : Tracks)
    if (Lba >= t.PregapStart && Lba < t.End) return &t;
  return nullptr;
}

int TSimDisc::SessionOfTrack(int TrackIndex) const {
  // TrackIndex counts from zero along Tracks and is not the track number; 0 means no session holds
  // it.
  for (const TSimSession& s : Sessions)
    if (TrackIndex >= s.FirstTrack && TrackIndex <= s.LastTrack) return s.Number;
  return 0;
}

bool TSimDisc::ReadRaw(int32_t Lba, uint8_t* Out) const {
  const TExtent* extent = nullptr;
  for (const TExtent& e : FExtents)
    if (Lba >= e.Lba && Lba < e.Lba + e.Count) extent = &e;
  // Cleared before anything can fail, so a false result leaves Out all zeros.
  std::memset(Out, 0, CDRawSector);
  const TSimTrack* track = TrackAt(Lba);
  // A block of a track without an extent, such as one skipped at the head of a later file, is made
  // up from zeros in the track's mode.
  TSimMode mode = extent ? extent->Mode : track ? track->Mode : TSimMode::Audio;
  uint8_t data[CDRawSector] = {};
  if (extent && extent->Source >= 0) {
    uint64_t at = extent->Offset + uint64_t(Lba - extent->Lba) * uint64_t(extent->SectorSize);
    ssize_t got = pread(FFiles[extent->Source], data, extent->SectorSize, off_t(at));
    if (got != extent->SectorSize) return false;
  } else if (!track) {
    return false;  // outside every track: the drive has nothing there
  }
  switch (mode) {
    case TSimMode::Audio:
      std::memcpy(Out, data, CDRawSector);
      if (extent && extent->Swap)
        for (int i = 0; i + 1 < CDRawSector; i += 2) std::swap(Out[i], Out[i + 1]);
      break;
    case TSimMode::Mode1_2048: BuildMode1Sector(Out, Lba, data); break;
    // Blocks from a file keep the EDC and parity bytes stored in it; gap blocks get computed ones.
    case TSimMode::Mode2_2336: BuildMode2Sector(Out, Lba, data, !(extent && extent->Source >= 0)); break;
    case TSimMode::Mode1_2352:
    case TSimMode::Mode2_2352:
      if (extent && extent->Source >= 0)
        std::memcpy(Out, data, CDRawSector);
      else if (mode == TSimMode::Mode1_2352)
        BuildMode1Sector(Out, Lba, data);
      else
        BuildMode2Sector(Out, Lba, data, true);
      break;
  }
  return true;
}

// Start counts bytes from block 0: 3000 bytes from 5000 touch blocks 2 and 3. A false result does
// not mean the audio is unreadable, as gaps and byte-swapped files are refused here but served by
// ReadRaw.
bool TSimDisc::ReadAudioSpan(int64_t Start, size_t Bytes, uint8_t* Out) const {
  if (Start < 0 || Bytes == 0) return false;
  const int32_t first = int32_t(Start / CDRawSector), last = int32_t((Start + int64_t(Bytes) - 1) / CDRawSector);
  for (int32_t lba = first; lba <= last;) {
    const TSimTrack* track = TrackAt(lba);
    if (!track || track->IsData()) return false;
    lba = track->End;
  }
  // ReadRaw takes a block from the last extent that holds it: that must be one extent for
  // the whole span, stored as the drive reads it.
  size_t chosen = FExtents.size();
  for (size_t i = 0; i < FExtents.size(); ++i)
    if (first >= FExtents[i].Lba && first < FExtents[i].Lba + FExtents[i].Count) chosen = i;
  if (chosen == FExtents.size()) return false;
  const TExtent& e = FExtents[chosen];
  if (e.Source < 0 || e.Mode != TSimMode::Audio || e.Swap || e.SectorSize != CDRawSector || last >= e.Lba + e.Count)
    return false;
  for (size_t i = chosen + 1; i < FExtents.size(); ++i)
    if (FExtents[i].Lba <= last && first < FExtents[i].Lba + FExtents[i].Count) return false;
  const uint64_t at = e.Offset + uint64_t(Start - int64_t(e.Lba) * CDRawSector);
  return pread(FFiles[size_t(e.Source)], Out, Bytes, off_t(at)) == ssize_t(Bytes);
}

bool TSimDisc::ReadUser(int32_t Lba, uint8_t* Out) const {
  uint8_t raw[CDRawSector];
  if (!ReadRaw(Lba, raw)) return false;
  // Mode 2 has 8 subheader bytes between the header and the data. Byte 15 is a mode only in data
  // sectors, so the block must not be audio.
  std::memcpy(Out, raw + (raw[15] == 2 ? 24 : 16), 2048);
  return true;
}

void TSimDisc::FormattedQ(int32_t Lba, uint8_t* Q, bool Bcd) const {
  std::memset(Q, 0, 16);
  const TSimTrack* track = TrackAt(Lba);
  if (!track) return;
  auto code = [&](int V) { return Bcd ? ToBcd(V) : uint8_t(V); };
  int index = 1;
  for (const TSimIndex& x : track->Indexes)
    if (Lba >= x.Lba) index = x.Number;
  // Relative time counts down to zero through the pregap and up after it: with Start at 1000,
  // block 900 gives 100 frames, 00:01:25.
  int32_t relative = Lba >= track->Start ? Lba - track->Start : track->Start - Lba;
  Q[0] = uint8_t((track->Control() << 4) | 1);
  Q[1] = code(track->Number);
  Q[2] = code(index);
  Q[3] = code(relative / 4500);
  Q[4] = code((relative / 75) % 60);
  Q[5] = code(relative % 75);
  uint8_t m, s, f;
  LbaToMsf(Lba, m, s, f);
  Q[7] = code(m);
  Q[8] = code(s);
  Q[9] = code(f);
  // Covers the bytes as coded above, so it can differ between BCD and binary output; it is stored
  // high byte first.
  uint16_t crc = SubcodeCrc(Q, 10);
  Q[10] = uint8_t(crc >> 8);
  Q[11] = uint8_t(crc);
}

std::vector<uint8_t> TSimDisc::BuildTextPacks(const std::string (&Disc)[SimTextKinds],
                                              const std::vector<const std::string*>& TrackTexts, int FirstTrack) {
  std::vector<uint8_t> packs;
  int counts[16] = {};
  int sequence = 0;
  // Type must lie between 80h and 8Fh, as its distance from 80h indexes counts. The sequence runs
  // on over all kinds.
  auto addPack = [&](uint8_t Type, uint8_t Track, uint8_t Position, const uint8_t* Payload) {
    uint8_t p[18] = {};
    p[0] = Type;
    p[1] = Track;
    p[2] = uint8_t(sequence++);
    p[3] = Position;  // block 0, single-byte characters
    std::memcpy(p + 4, Payload, 12);
    uint16_t crc = SubcodeCrc(p, 16);
    p[16] = uint8_t(crc >> 8);
    p[17] = uint8_t(crc);
    packs.insert(packs.end(), p, p + 18);
    ++counts[Type - 0x80];
  };
  for (int kind = 0; kind < SimTextKinds; ++kind) {
    bool any = !Disc[kind].empty();
    for (const std::string* t : TrackTexts) any = any || !t[kind].empty();
    // Once one string of a kind is set, the disc and all tracks take part, empty ones as a lone
    // NUL.
    if (!any) continue;
    // The strings of the disc and every track, each ended by a NUL, cut into payloads.
    struct TChar {
      uint8_t Byte;
      uint8_t Track;
      uint8_t Position;
    };
    std::vector<TChar> stream;
    for (size_t i = 0; i <= TrackTexts.size(); ++i) {
      const std::string& s = i == 0 ? Disc[kind] : TrackTexts[i - 1][kind];
      uint8_t trackNumber = uint8_t(i == 0 ? 0 : FirstTrack + int(i) - 1);
      for (size_t c = 0; c <= s.size(); ++c)
        stream.push_back({c < s.size() ? uint8_t(s[c]) : uint8_t(0), trackNumber, uint8_t(std::min<size_t>(c, 15))});
    }
    // A pack is labelled with the track and position of its first character. For disc ABC and
    // track 1 Hello World!, the first pack ends in Wo and the second starts at r, with track 1 and
    // position 8.
    for (size_t at = 0; at < stream.size(); at += 12) {
      uint8_t payload[12] = {};
      for (size_t k = 0; k < 12 && at + k < stream.size(); ++k) payload[k] = stream[at + k].Byte;
      addPack(SimTextPackType[kind], stream[at].Track, stream[at].Position, payload);
    }
  }
  if (packs.empty()) return packs;
  // Set by hand because info is filled in before the three packs it counts are added.
  counts[0x0F] = 3;
  uint8_t info[36] = {};
  info[0] = 0x00;  // ISO-8859-1
  info[1] = uint8_t(FirstTrack);
  info[2] = uint8_t(FirstTrack + int(TrackTexts.size()) - 1);
  info[3] = 0;
  for (int i = 0; i < 16; ++i) info[4 + i] = uint8_t(counts[i]);
  // After 10 text packs numbered 0 to 9 the three below take 10 to 12, so the last is 12.
  info[20] = uint8_t(sequence + 2);  // the last sequence number of block 0
  info[28] = 0x09;                   // English
  for (int i = 0; i < 3; ++i) addPack(0x8F, uint8_t(i), 0, info + 12 * i);
  return packs;
}

}  // namespace aspi
