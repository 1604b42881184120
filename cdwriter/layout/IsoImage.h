#pragma once
// The file system image of a data disc, generated from a directory tree: ISO 9660 (level
// 1 names), Joliet, El Torito and a UDF 1.02 bridge (or UDF alone). The generator lays the
// whole volume out first, writing the addresses into the tree, and then produces it in
// ascending address order in batches of at most 31 sectors for a sink: the recorder
// (recording on the fly) or an image file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Brannock.h"

struct DirTree;
struct DirNode;
struct DirEntry;
class CDWriter;

inline constexpr uint32_t IsoSectorSize = 2048;
// Sectors of one batch: 65000-byte buffers.
inline constexpr uint32_t IsoBatchSectors = 31;
// The largest volume: 4 GiB of sectors.
inline constexpr uint32_t MaxVolumeSectors = 2097151;

// Where the sectors go, in batches of 1-31 sectors.
class TSectorSink {
 public:
  virtual ~TSectorSink() = default;
  virtual void Write(const uint8_t* Sectors, uint32_t Count) = 0;
};

// The UDF implementation identifier (with the operating-system class suffix 5).
inline constexpr const char* UdfImplementationId = "*Brannock";

// The parameters of the exports as one record: CDWriter_RecordISO9660Disc's moved to the
// offsets of CDWriter_RecordCDFSDisc's, file system mode 0.
ISOParametersEx ToParametersEx(const ISOParameters& Parameters);

class TIsoGenerator {
 public:
  TIsoGenerator(DirTree& Tree, const ISOParametersEx& Parameters);
  ~TIsoGenerator();

  // Dates and zone, the 8.3 names' case, the boot image's test: -102, -108, -130.
  void Prepare();
  // Lays the volume out from StartAddress and writes the addresses into the tree: the
  // volume's sectors; -149 for a name too long for its record, -155 beyond 4 GiB.
  uint32_t Layout(int32_t StartAddress);
  // Opens every file it will copy once: -108 names the first that does not open.
  void CheckFiles() const;
  // Produces the volume. With a cache the file data come from it (-135 on failure), else
  // from the files (-112 for a short read). Events 38 and 39 around each file when asked.
  void Emit(TSectorSink& Sink, bool UseTreeCache, bool Events);

  uint32_t VolumeSectors() const;
  int32_t StartAddress() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Writes the image of a tree to a file, from address StartAddress, in 2048-byte sectors
// or 2352-byte mode-1 sectors: 1, or 0 when the caller's answer to event 45 cancels (the
// file exists and Overwrite is not set). Written under a temporary name and renamed at
// the end; events 32, 33, 38, 39 and 34; the abort is polled after every write (-100);
// -109 when the file cannot be created, -113 when it cannot be written.
int32_t WriteImageFile(DirTree& Tree, const ISOParametersEx& Parameters, int32_t StartAddress, const std::string& Path,
                       bool RawSectors, bool Overwrite);

// Records the image of a tree as one data track written on the fly (track-at-once).
int32_t RecordCDFSDisc(CDWriter& Writer, DirTree& Tree, const ISOParametersEx& Parameters, const WriteOptions* Options,
                       bool Mode2);
