/*
 * Builds disc layouts in memory without parsing a sheet. Compile places cue points on a running
 * address, track by track, then reads the finished points back to derive the track lengths.
 * TitlePacks makes CD-TEXT that SetPacks attaches, and Record hands the result to a recording. The
 * structures point into storage owned by TLayout, so it must outlive any record taken from it.
 */
#pragma once
// Disc layouts for the recording tests, filled the way the cue sheet compiler fills them
// for simple sheets: one source per track, INDEX 00 and INDEX 01 points, PREGAP and
// POSTGAP, a catalog, ISRCs and CD-TEXT packs.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/CDSector.h"
#include "devices/CDWriter.h"
#include "frame/MsgVec.h"
#include "layout/CueSheet.h"

namespace layouttest {

struct TTrackSpec {
  uint8_t Mode = 0;
  uint16_t BlockSize = 2352;
  uint32_t Index0 = 0;   // blocks of the source before INDEX 01 (INDEX 00 at 00:00:00)
  uint32_t Length = 0;   // blocks from INDEX 01 on
  uint32_t Pregap = 0;   // PREGAP
  uint32_t Postgap = 0;  // POSTGAP
  std::string Isrc;
  bool Dcp = false, Pre = false, Scms = false;
  // The source: a file (with its type), or a read function.
  std::string FileName;
  uint8_t FileType = 2;
  CDRClientReadFunc Read = nullptr;
  uint32_t DataLength = 0;  // 0: the blocks of the track exactly
};

struct TLayout {
  std::unique_ptr<DiscLayout> Layout = std::make_unique<DiscLayout>();
  std::unique_ptr<DiscInfo> Disc = std::make_unique<DiscInfo>();
  std::vector<FILECB> Files;
  std::vector<std::string> Names;
  std::vector<uint8_t> Packs;

  // Borrows the Files array, so take the record after the last change to Files.
  DAORecord Record() {
    DAORecord r{};
    r.Layout = Layout.get();
    r.Files = Files.data();
    r.FileCount = uint16_t(Files.size());
    r.Options.Progress = 1;
    return r;
  }
};

// Appends at the end, so points must be added in disc order; the length pass in Compile relies on
// it.
inline void AddPoint(DiscLayout& L, uint8_t Track, uint8_t Index, int32_t Address) {
  uint8_t Msf[3];
  LBAToMSF(Address, Msf);
  L.CuePoints[L.CuePointCount++] = CuePoint{0, Track, Index, Msf[0], Msf[1], Msf[2]};
}

// Compiles the tracks as a sheet of one FILE per track would be compiled.
inline std::unique_ptr<TLayout> Compile(const std::vector<TTrackSpec>& Tracks, const std::string& Catalog = "") {
  auto out = std::make_unique<TLayout>();
  DiscLayout& L = *out->Layout;
  DiscInfo& D = *out->Disc;
  std::memset(&L, 0, sizeof(L));
  std::memset(&D, 0, sizeof(D));
  L.Disc = &D;
  // The file entries keep c_str() pointers into these strings. Without the reserve, a growing
  // vector could move them and leave earlier names dangling.
  out->Names.reserve(Tracks.size());
  // Starting at -150 with 150 pending blocks puts the first INDEX 01 at 0. Two 300-block tracks,
  // the second with a PREGAP of 150, give points at -150, 0, 300 and 450 and the lead-out at 750.
  int32_t address = -150;
  uint32_t pendingPregap = 150, pendingPostgap = 0, unplaced = 0;
  for (size_t n = 0; n < Tracks.size(); ++n) {
    const TTrackSpec& s = Tracks[n];
    TrackInfo& t = D.Tracks[n];
    address += int32_t(unplaced + pendingPostgap);  // the previous file's rest
    pendingPostgap = 0;
    t.TrackNumber = uint8_t(n + 1);
    t.Mode = s.Mode;
    t.BlockSize = s.BlockSize;
    t.Data = s.Mode != 0;
    t.DCP = s.Dcp;
    t.PreEmphasis = s.Pre;
    t.SCMS = s.Scms;
    if (!s.Isrc.empty()) {
      t.ISRCPresent = 1;
      // Copies 12 bytes unchecked, so a given ISRC needs at least 12 characters.
      std::memcpy(t.ISRC, s.Isrc.data(), 12);
    }
    pendingPregap += s.Pregap;
    const TrackInfo* previous = n ? &D.Tracks[n - 1] : nullptr;
    // A data track whose mode differs from its predecessor's gets a two-part pregap: 75 blocks in
    // the previous mode, then the rest, so 225 splits into 75 and 150. At least 75 blocks must be
    // pending here.
    if (!previous || s.Mode == 0 || s.Mode == previous->Mode) {
      t.Pregap = pendingPregap;
    } else {
      t.FirstPartLength = 75;
      t.FirstPartMode = previous->Mode;
      t.FirstPartBlockSize = previous->BlockSize;
      t.Pregap = pendingPregap - 75;
    }
    // INDEX 00 covers the generated pregap and then the source's own blocks, while t.Pregap counts
    // only the generated ones.
    if (s.Index0) {
      AddPoint(L, t.TrackNumber, 0, address);
      address += int32_t(pendingPregap);
      pendingPregap = 0;
      address += int32_t(s.Index0);
    }
    if (pendingPregap) {
      AddPoint(L, t.TrackNumber, 0, address);
      address += int32_t(pendingPregap);
      pendingPregap = 0;
    }
    AddPoint(L, t.TrackNumber, 1, address);
    unplaced = s.Length;
    pendingPostgap = s.Postgap;
    t.Postgap = s.Postgap;
    FILECB f{};
    f.FirstTrack = &t;
    f.TrackCount = 1;
    f.FileType = s.FileType;
    f.DataLength = s.DataLength ? s.DataLength : (s.Index0 + s.Length) * s.BlockSize;
    f.ReadFunction = s.Read;
    if (!s.FileName.empty()) {
      out->Names.push_back(s.FileName);
      f.Name = out->Names.back().c_str();
    }
    out->Files.push_back(f);
  }
  D.TrackCount = uint8_t(Tracks.size());
  D.LeadOutAddress = address + int32_t(unplaced + pendingPostgap);
  // This point also ends the last track in the length pass below.
  AddPoint(L, LeadOutTrack, 1, D.LeadOutAddress);
  // Track lengths: the blocks each track takes from its source.
  for (size_t n = 0; n < Tracks.size(); ++n) {
    TrackInfo& t = D.Tracks[n];
    int32_t first = 0, next = 0;
    bool seen = false;
    for (int i = 0; i < L.CuePointCount; ++i) {
      if (L.CuePoints[i].Track == t.TrackNumber && !seen) {
        first = CuePointAddress(L.CuePoints[i]);
        seen = true;
      } else if (seen && L.CuePoints[i].Track != t.TrackNumber) {
        next = CuePointAddress(L.CuePoints[i]);
        break;
      }
    }
    // Generated gaps do not come from the source, so they are taken off; Index0 blocks stay in.
    // The first track of the example above gives 300 + 150 - 150 = 300.
    t.Length = uint32_t(next - first) - t.FirstPartLength - t.Pregap - t.Postgap;
  }
  if (!Catalog.empty()) {
    D.CatalogPresent = 1;
    std::memcpy(D.Catalog, Catalog.data(), 13);
  }
  return out;
}

// CD-TEXT packs of titles (disc and tracks) with their size information and CRCs.
inline std::vector<uint8_t> TitlePacks(const std::vector<std::string>& Titles) {
  std::string stream;
  for (const std::string& t : Titles) stream += t + '\0';
  std::vector<uint8_t> packs;
  const TCrcTable table = MakeCrcTable(0x1021, 16, false);
  auto add = [&](uint8_t type, uint8_t track, uint8_t position, const uint8_t* text) {
    uint8_t p[18] = {type, track, uint8_t(packs.size() / 18), position};
    std::memcpy(p + 4, text, 12);
    const uint32_t crc = Crc(table, p, 16, 0, 0xFFFF, false, false);
    p[16] = uint8_t(crc >> 8);
    p[17] = uint8_t(crc);
    packs.insert(packs.end(), p, p + 18);
  };
  size_t title = 0, inTitle = 0;
  for (size_t at = 0; at < stream.size(); at += 12) {
    uint8_t text[12] = {};
    std::memcpy(text, stream.data() + at, std::min<size_t>(12, stream.size() - at));
    // Track and position describe the pack's first byte. "Disc", "One", "Two" make 13 bytes with
    // their terminators, so the second pack holds only the last terminator and gets track 2,
    // position 3.
    add(0x80, uint8_t(title), uint8_t(std::min<size_t>(inTitle, 15)), text);
    for (size_t i = at; i < std::min(at + 12, stream.size()); ++i) {
      if (stream[i] == '\0') {
        ++title;
        inTitle = 0;
      } else {
        ++inTitle;
      }
    }
  }
  const uint8_t titlePacks = uint8_t(packs.size() / 18);
  // The three size packs count too, so two title packs make a total of 5 and a last sequence
  // number of 4.
  const uint8_t total = uint8_t(titlePacks + 3);
  const uint8_t size0[12] = {0x01, 1, uint8_t(Titles.size() - 1), 0, titlePacks, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t size1[12] = {0, 0, 0, 0, 0, 0, 0, 3, uint8_t(total - 1), 0, 0, 0};
  const uint8_t size2[12] = {0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
  add(0x8F, 0, 0, size0);
  add(0x8F, 1, 0, size1);
  add(0x8F, 2, 0, size2);
  return packs;
}

inline void SetPacks(TLayout& Layout, std::vector<uint8_t> Packs) {
  // Stored before the pointer is taken, so that TextPacks refers to memory the layout owns.
  Layout.Packs = std::move(Packs);
  Layout.Disc->TextPacks = Layout.Packs.data();
  Layout.Disc->TextPackCount = uint16_t(Layout.Packs.size() / 18);
}

}  // namespace layouttest
