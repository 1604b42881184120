#pragma once
// The disc in a simulated drive: a cue sheet with its data in bin files, read the way
// cdrdao reads it (PREGAP and POSTGAP are generated blocks). A block address is the
// block's position in the bin plus the generated gaps before it.
//
// Beyond what libcdio reads: "REM SESSION nn" starts a new session at the next track
// (the bin holds the blocks between sessions as zeros and leaves at least the standard
// gap: 11400 blocks after the first session, 6900 after later ones; the lead-out of a
// session lies that gap before the next session's first track), and "REM APPENDABLE"
// marks a disc whose last session is closed but that takes another one.
//
// Texts of the sheet are kept as the bytes it holds (8-bit, as CD-Text carries them).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aspi {

enum class TSimMode { Audio, Mode1_2048, Mode1_2352, Mode2_2336, Mode2_2352 };

// The CD-Text pack types a sheet can name, in pack type order (80h-87h, 8Eh).
inline constexpr int SimTextKinds = 9;
inline constexpr uint8_t SimTextPackType[SimTextKinds] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8E};

struct TSimIndex {
  int Number;
  int32_t Lba;
};

struct TSimTrack {
  int Number = 0;
  int Session = 1;
  TSimMode Mode = TSimMode::Audio;
  uint8_t Flags = 0;  // control bits besides "data": 01h PRE, 02h DCP, 08h 4CH
  std::string Isrc;
  std::vector<TSimIndex> Indexes;  // ascending; index 0 first when the track has a pregap
  int32_t PregapStart = 0;         // the first block of the track (its index 0, or Start)
  int32_t Start = 0;               // index 1
  int32_t End = 0;                 // the first block after the track
  std::string Text[SimTextKinds];

  bool IsData() const { return Mode != TSimMode::Audio; }
  // The control nibble of TOC and Q.
  uint8_t Control() const { return uint8_t(Flags | (IsData() ? 0x04 : 0)); }
};

struct TSimSession {
  int Number = 1;
  int FirstTrack = 1;  // indexes into the track list
  int LastTrack = 1;
  int32_t LeadOut = 0;
};

class TSimDisc {
 public:
  ~TSimDisc();
  // Null with Error set when the sheet cannot be read.
  static std::shared_ptr<TSimDisc> Load(const std::string& CuePath, std::string& Error);

  std::vector<TSimTrack> Tracks;
  std::vector<TSimSession> Sessions;
  std::string Catalog;
  std::string DiscText[SimTextKinds];
  bool Appendable = false;
  // CD-Text packs of 18 bytes (from the sheet's texts, or as a CDTEXTFILE holds them).
  std::vector<uint8_t> TextPacks;

  int32_t LeadOut() const { return Sessions.empty() ? 0 : Sessions.back().LeadOut; }
  const TSimTrack* TrackAt(int32_t Lba) const;
  int SessionOfTrack(int TrackIndex) const;
  // The 2352 bytes of a block as a drive reads them raw (data sectors complete with sync,
  // header, EDC and ECC); false when the bin does not hold the block. Blocks in the gaps
  // read as zeros (audio) or as empty sectors of the track's mode.
  bool ReadRaw(int32_t Lba, uint8_t* Out) const;
  // Bytes of audio from byte Start of the disc (Lba × 2352, inside a block or not) in one
  // read, as ReadRaw would give them block by block; false, with Out in any state, when
  // they are not all audio of one image file (the caller then reads block by block).
  bool ReadAudioSpan(int64_t Start, size_t Bytes, uint8_t* Out) const;
  // The 2048 user bytes of a mode 1 or mode 2 form 1 block.
  bool ReadUser(int32_t Lba, uint8_t* Out) const;
  // The 16 bytes of formatted Q: ADR 1 with track, index, relative and absolute time
  // (BCD, or binary when Bcd is false), the CRC, then zeros.
  void FormattedQ(int32_t Lba, uint8_t* Q, bool Bcd) const;
  // The CD-Text packs built from texts (disc and per track, 9 kinds each): block 0,
  // ISO-8859-1, with the size information packs and CRCs.
  static std::vector<uint8_t> BuildTextPacks(const std::string (&Disc)[SimTextKinds],
                                             const std::vector<const std::string*>& TrackTexts, int FirstTrack);

 private:
  struct TExtent {
    int32_t Lba = 0;
    int32_t Count = 0;
    int Source = -1;  // index of the open file; -1 for generated blocks
    uint64_t Offset = 0;
    int SectorSize = 2352;
    TSimMode Mode = TSimMode::Audio;
    bool Swap = false;  // MOTOROLA: audio samples stored big-endian
  };
  std::vector<TExtent> FExtents;
  std::vector<int> FFiles;  // descriptors
  friend struct TCueReader;
};

// Bytes per block of each mode as the bin stores it.
int SimSectorSize(TSimMode Mode);
const char* SimModeName(TSimMode Mode);

}  // namespace aspi
