#pragma once
// Display data: for each audio file a wave view shows, a ".SDD" file with a pyramid of
// minimum/maximum peaks (the finest level about one entry per millisecond, each coarser
// level half as many), named and placed beside the audio file or in a folder of the
// user's own in the temporary folder, counted by the views that use it, checked against
// the audio file and rebuilt with progress and cancel, held open at most 25 at a time,
// and read one entry per pixel column for any zoom (the audio file itself when the view
// is finer than the finest level).
//
// File layout (little-endian): a 24-byte header {Magic 2000, SampleFrames, AudioFileAge,
// FinestBytes, Resolution, 0}, a gap of one entry, then levels 0 .. h of 2^l entries
// each at 24 + g * 2^l. An entry holds per channel the two extremes of its stretch in
// the order they occur: {left first, right first, left second, right second} (g = 8) or
// {first, second} (g = 4), on the 16-bit scale. The header is written last.
//
// Threads: the GUI thread, as the views are; a small lock keeps a call from another
// thread from corrupting the cache, its counters, DisplayDataPeak and the read buffer.
// No lock is held while the progress event runs.
#include <atomic>
#include <cstdint>
#include <string>

#include "MMEnhWav.h"

using TMMGenerateEvent = TDelegate<void(TObject* Sender, int32_t Percent, bool& Cancel)>;

// One audio file in use.
struct TDataFile {
  std::string FileName;      // as the caller named it; found by exact comparison
  std::string DataFileName;  // its ".SDD" file
  int32_t RefCount = 0;
  int32_t Handle = -1;        // read handle of the ".SDD" file
  uint32_t LastAccess = 0;    // ms of the last OpenDisplayData
  uint8_t* Buffer = nullptr;  // the 64 KB read window, while Handle is open
  int32_t WindowEnd = -1;     // behind the buffered bytes, counted from the end of the header
  int32_t WindowBytes = 0;
};

// Each finest entry covers at least one and less than two of these milliseconds.
inline constexpr int32_t DisplayDataResolution = 1;
// The largest sample magnitude the last build found (16-bit scale), -1 at start.
extern std::atomic<int32_t> DisplayDataPeak;

// The bytes of the levels (header excluded); 0 for a file that cannot be opened or has
// no display data (more than two channels, shorter than the resolution).
int32_t DisplayDataSize(const std::string& FileName);
std::string DisplayDataFileName(const std::string& FileName);
TDataFile* FindDisplayData(const std::string& FileName);
TDataFile* AddDisplayData(const std::string& FileName);
TDataFile* AddDisplayDataOfWave(TMMEnhancedWave* Wave);
TDataFile* GetDisplayData(const std::string& FileName);
void ReleaseDisplayData(const std::string& FileName, bool DeleteFile);
void RemoveDisplayData(const std::string& FileName);
std::string GetDisplayDataFileName(const std::string& FileName);
TDataFile* OpenDisplayData(const std::string& FileName);
bool DisplayDataValid(TMMEnhancedWave* Wave);
void UpdateDisplayData(TMMEnhancedWave* Wave, TMMGenerateEvent OnProgress);
// Raises EMMWaveError "Unable to create Display Data"; a cancel leaves no file and
// raises nothing.
void BuildDisplayData(TMMEnhancedWave* Wave, TMMGenerateEvent OnProgress);
// Fills 8-byte items for the columns X1 ..< X2 of a strip where pixel B is sample 0 and
// pixel A the end of the data; Items holds Len + 20 of them. True when the audio file
// itself was read. Raises Exception "Could not read Display Data".
bool ReadDisplayData(TMMEnhancedWave* Wave, int32_t X1, int32_t X2, int32_t B, int32_t A, int16_t* Items);

// For tests: the entries and the open ".SDD" handles.
int32_t DisplayDataEntryCount();
int32_t DisplayDataOpenCount();
