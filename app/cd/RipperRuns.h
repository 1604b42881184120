#pragma once
// The recording runs of the ripper window's writer mode: an audio disc written disc-at-once
// from a cue sheet made of the writer list. The run checks the layout, asks for
// confirmation, fills the library's records from the settings and records on the writer
// thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cd/RipperWriter.h"
#include "cd/Writer.h"
#include "titles/Settings.h"

// Minute, second and frame of a time in ms, rounded to the nearest frame (994 ms is
// 0:01:00, never frame 75).
struct TMSFBytes {
  int32_t Minute = 0, Second = 0, Frame = 0;
};
TMSFBytes MsToMSFBytes(int64_t Ms);

// One line of the writer list as the cue sheet needs it.
struct TWriterListItem {
  std::string FileName, Title, Artist;
};

struct TDirTreeTotals;

// The boxes, questions and dialogs of a run.
class TWriterRunUI {
 public:
  virtual ~TWriterRunUI() = default;
  virtual void Error(const std::string& Text) = 0;
  virtual void Information(const std::string& Text) = 0;
  virtual void Plain(const std::string& Text) = 0;
  // Yes or no.
  virtual bool Ask(const std::string& Text) = 0;
  // The disc's CD-Text; false when cancelled.
  virtual bool CDText(std::string& Artist, std::string& Title) = 0;
  // The statistics of an audio disc for confirmation; false when cancelled.
  virtual bool AudioStatistics(int32_t Files, int32_t Tracks, int32_t CuePoints, uint32_t DataLength,
                               const std::string& RunningTime) = 0;
  // The statistics of a data disc: with an imported session its totals, the hard disk's
  // and the merged tree's; without one only the tree's (as Merged). False when cancelled.
  virtual bool DataStatistics(const TDirTreeTotals* Imported, const TDirTreeTotals* HardDisk,
                              const TDirTreeTotals* Merged) = 0;
  // The volume label; false when cancelled.
  virtual bool VolumeLabel(std::string& Label) = 0;
};

// The run's boxes and dialogs as the program shows them: message boxes, the CD-Text, volume
// label and statistics dialogs, owned by Owner.
class TWriterDialogs : public TWriterRunUI {
 public:
  explicit TWriterDialogs(class TComponent* Owner) : FOwner(Owner) {}
  void Error(const std::string& Text) override;
  void Information(const std::string& Text) override;
  void Plain(const std::string& Text) override;
  bool Ask(const std::string& Text) override;
  bool CDText(std::string& Artist, std::string& Title) override;
  bool AudioStatistics(int32_t Files, int32_t Tracks, int32_t CuePoints, uint32_t DataLength,
                       const std::string& RunningTime) override;
  bool DataStatistics(const TDirTreeTotals* Imported, const TDirTreeTotals* HardDisk,
                      const TDirTreeTotals* Merged) override;
  bool VolumeLabel(std::string& Label) override;

 private:
  class TComponent* FOwner;
};

// The five totals of a directory tree.
struct TDirTreeTotals {
  int32_t Directories = 0, Depth = 0;
  uint32_t Files = 0, FileSize = 0, DiscSpace = 0;
};
TDirTreeTotals GetDirTreeTotals(DirTree* Tree);
// The tree of the listed files that exist; none when there is none.
DirTree* BuildDirTree(const std::vector<std::string>& Files, const TAppSettings& Settings);
// The ISO record: Joliet by the setting and the volume label, cut to the 32 bytes of its
// field without splitting a character, in both the ISO and the Joliet texts.
void FillISOParameters(ISOParameters& Parameters, bool Joliet, const std::string& VolumeLabel);
// Records the listed files as an ISO 9660 data disc, merged with the disc's last session
// when "CDWImportSession" asks for it. The library's result, 0 when the run stopped
// before recording.
// BeforeRecording runs once the disc was found writable, before the library is asked.
int32_t RecordDataCD(TWriterRunner& Runner, const TWriterDevice& Recorder, const std::vector<std::string>& Files,
                     const TAppSettings& Settings, bool TestWrite, TWriterRunUI& UI,
                     const std::function<void()>& BeforeRecording = {});

// The cue sheet of the list. A file that cannot be opened, or whose FILE line would pass
// the 255 bytes a cue line may have, shows text 9 and ends it with false (what was written
// so far is kept). A double quote in a title or performer becomes an apostrophe. GapSize:
// blocks between tracks ("CDWGapSize", at most 99 minutes).
bool WriteCueSheet(const std::vector<TWriterListItem>& List, const std::string& Path, const std::string& Title,
                   const std::string& Performer, int32_t GapSize, TWriterRunUI& UI);

// A disc with a session to import: an appendable disc (whose next session is empty once
// the last one was closed) or one whose last session holds data.
inline bool HasPreviousSession(const DiscStatusRecord& Status) {
  return Status.DiscState == 1 || ((Status.DiscState == 0) && Status.LastSessionState != 0);
}

// The options of a recording by the settings.
WriteOptions MakeWriteOptions(const TAppSettings& Settings, uint8_t SpeedIndex, bool AudioDisc, bool TestWrite);

// Records the list as an audio disc on the recorder; the cue sheet goes to DataFolder +
// "_Writer_.Cue" and is deleted afterwards. The library's result, 0 when the run stopped
// before recording. BeforeRecording runs once the cue sheet was written, before the
// library compiles it.
int32_t RecordAudioCD(TWriterRunner& Runner, const TWriterDevice& Recorder, const std::vector<TWriterListItem>& List,
                      const TAppSettings& Settings, const std::string& DataFolder, bool TestWrite, TWriterRunUI& UI,
                      const std::function<void()>& BeforeRecording = {});

// Erases a rewritable disc after the user agreed (text 6719) and reports the end: 1 text
// 6007, -100 text 6006, else the library's text. The library's result, 0 when not asked to.
int32_t EraseDisc(TWriterRunner& Runner, const TWriterDevice& Recorder, TWriterRunUI& UI);
