#pragma once
// CD-TEXT: the texts of a disc and its tracks, their 18-byte packs (sequence numbers,
// character positions, size information and CRCs), texts read back from packs, CD-TEXT
// files, and the packs in the six-bit symbols of the lead-in's R-W sub-channel.
//
// Texts are UTF-8 here; the packs carry their Windows-1252 bytes ("?" for a character
// the code page lacks) in block 0 with character code 1. Double-byte texts and the
// blocks 1-7 are neither read nor written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline constexpr size_t CDTextPackSize = 18;
// Packs of one disc's lead-in and of a CD-TEXT file.
inline constexpr int MaxBuiltPacks = 256;
inline constexpr int MaxFilePacks = 255;

// The seven texts of an entry, in pack type order 0x80-0x85 and 0x8E.
enum TCDTextKind { ctTitle, ctPerformer, ctSongwriter, ctComposer, ctArranger, ctMessage, ctCode, ctKinds };

// Slot 0 the disc, slot n track n. An empty text is an absent one.
struct CDTextEntry {
  std::string Texts[ctKinds];
};

class CDTextBuilder {
 public:
  int32_t FirstTrack = 0;  // from the size information; 0 when built
  int32_t LastTrack = 0;
  int32_t TrackCount = 0;  // slots in use besides the disc's
  int32_t GenreCode = 0;   // 0: no genre
  int32_t CharacterCode = 1;
  int32_t LanguageCode = 9;
  std::string DiscId;
  std::string GenreText;
  CDTextEntry Entries[100];

  // The track count, and the texts of the slots above it gone.
  void SetTrackCount(int32_t Count);
  void CopyEntry(int From, int To);
  // Packs the texts need (0 without any text).
  int32_t CountPacks() const;
  // The packs with their sequence numbers, size information and CRCs; -316 raised when
  // more than 256 would be needed.
  std::vector<uint8_t> BuildPacks() const;
  // Writes the packs and one zero byte as a new file renamed over the old one; -109
  // raised when it cannot be created.
  void WriteFile(const std::string& Path) const;

  // Texts read back from packs; -317 raised for an unknown pack type and for track
  // numbers that no slot holds. The CRCs are not tested.
  static std::unique_ptr<CDTextBuilder> FromPacks(const uint8_t* Packs, size_t Count);
  // A CD-TEXT file read whole: -108 when it does not open, -317 unless it holds 1 to 255
  // packs (and at most one byte more).
  static std::unique_ptr<CDTextBuilder> FromFile(const std::string& Path);
};

// A CD-TEXT file's packs: 1, -108 (does not open), -317 (a size that is no whole number
// of packs, or empty), TooMany (more than 255 packs) or -422 (a short read).
int32_t ReadCDTextPackFile(const std::string& Path, std::vector<uint8_t>& Packs, int32_t TooMany);

// The CRC of a pack over its bytes 0-15 (CRC-CCITT, most significant bit first, initial
// 0, inverted), as stored in bytes 16-17 most significant byte first.
uint16_t CDTextPackCrc(const uint8_t* Pack);
void SetCDTextPackCrc(uint8_t* Pack);
// True when every pack's stored CRC is its own.
bool CheckCDTextCrcs(const uint8_t* Packs, size_t Count);

// Each pack becomes 24 symbols of 6 bits (one per byte, upper two bits 0): every 3
// bytes give four symbols, most significant bits first. Out holds 24 bytes per pack.
void PacksToRWSymbols(const uint8_t* Packs, size_t PackCount, uint8_t* Out);

// Prints the packs (a debugging aid) to a stream, the console by default.
void DumpCDTextPacks(const uint8_t* Packs, size_t Count, FILE* Out = stdout);
