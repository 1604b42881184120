#pragma once
// What the recorders of the pre-MMC command sets share: the 6-byte mode page forms, the
// operations they lack (-42), the non-MMC forms of the capacity, status and type
// queries, the scrambling of raw blocks in every write mode, the vendor commands that
// several sets have in common, and the walk of the vendor cue sheets.
#include <cstdint>
#include <functional>
#include <vector>

#include "devices/CDWriter.h"
#include "layout/CueSheet.h"
#include "models/DriveModelTables.h"

class TVendorRecorder : public CDWriter {
 public:
  TVendorRecorder(const DeviceIdentity& Identity, const TModelCapability& Capability);

  int32_t DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount) override;
  int32_t DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount) override;
  int32_t DoSetInactivityTimer(uint8_t Multiplier) override;
  int32_t DoEraseDisc(int32_t EraseType) override;
  int32_t DoFormatDisc(uint32_t SizeLimit, uint32_t PacketSize) override;
  int32_t DoGetDiscMaximumCapacity(uint32_t& Out) override;
  int32_t DoGetDiscStatus(DiscStatusRecord& Status) override;
  int32_t DoGetDiscType(uint32_t& Out) override;
  int32_t DoGetWriteStatus(uint32_t& Out) override;
  int32_t PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count) override;
  // The classes of 36 operations lack both, command set C the second.
  int32_t FlushCache(bool Progress) override;
  int32_t SetBufferUnderrunProtection(bool On) override;

  const TModelCapability& Capability() const { return FCapability; }

 protected:
  // Vendor 0xE2 of command set A: the next writable address.
  int32_t ReadVendorAddress(int32_t& Out);
  // Vendor 0xE9 of command set A: closes the session.
  int32_t CloseSessionE9(uint8_t SessionFormat, bool MultiSession);
  // The first session number of READ TOC format 1 (1 when it fails).
  int32_t FirstSessionCount();
  // 1 when the next writable address is above 0, else 0; 2 when it cannot be read.
  int32_t WriteStatusFromAddress(uint32_t& Out);
  // WRITE(10) at the address argument of the checked write (0: the drive writes on from
  // where the start step set it up).
  int32_t WriteAtArgument(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address);
  // SYNCHRONIZE CACHE without Immed, then the medium may be removed.
  void SynchronizeAndAllow();
  // Whether the first four INQUIRY revision bytes reach the model's Q fix revision.
  bool QFixApplies() const;

  const TModelCapability& FCapability;
};

// A vendor cue sheet: 8-byte entries with the times in BCD.
class TVendorCueSheet {
 public:
  // An entry: byte 0, the track and index (in BCD; 0xAA stays), bytes 3 and 4, and the
  // absolute time of an address; the entry, valid until the next one is added.
  uint8_t* Add(uint8_t Byte0, uint8_t Track, uint8_t Index, uint8_t Byte3, uint8_t Byte4, int32_t Address);
  uint8_t* AddBytes(const uint8_t Entry[8]);
  uint32_t Count() const { return uint32_t(FBytes.size() / 8); }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

// Bytes 3 and 4 of a track's entries.
struct TCueForm {
  uint8_t Byte3 = 0;
  uint8_t Byte4 = 0;
};

// How a command set walks the cue points into its sheet.
struct TCueWalk {
  // The form of a track's entries; -144 for a mode above 3.
  std::function<int32_t(const TrackInfo&, TCueForm&)> FormOf;
  // Entries before a new track's first point (its ISRCs).
  std::function<void(const TrackInfo&, TVendorCueSheet&)> AtNewTrack;
  // An index-0 entry at the same time before a track that starts with index 1.
  bool Index0First = false;
  // The form of the lead-out entry, from the last track.
  std::function<TCueForm(const TrackInfo&)> LeadOutForm;
};

// Walks the cue points of a layout up to the lead-out: one entry per point, a two-part
// pregap as an entry in the previous track's form and the point's own 75 blocks later
// (-315 raised when shorter than 225 blocks), the lead-out with track 0xAA. 1, -144 or
// -102 for a layout without its tracks or lead-out.
int32_t WalkCuePoints(const DiscLayout& Layout, TVendorCueSheet& Sheet, const TCueWalk& Walk);

// Whether a cue point is index 0 of a data track whose mode differs from the previous
// track's (a two-part pregap).
bool IsTwoPartPregap(const CuePoint& Point, const TrackInfo& Track, const TrackInfo* Previous);
// The blocks from a cue point to the next one (0 after the last).
int32_t SpanToNext(const DiscLayout& Layout, int Index);
// The two ISRC entries of 13.149 and 13.150: characters 1-6 and 7-12.
void AddIsrcEntries(TVendorCueSheet& Sheet, const TrackInfo& Track);
// The two catalog entries: characters 1-7, then 8-13 and a 0 byte.
void AddCatalogEntries(TVendorCueSheet& Sheet, const DiscInfo& Disc);
