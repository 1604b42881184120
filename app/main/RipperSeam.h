#pragma once
// What the main window calls of the CD panel's engine window (reading, encoding and
// writing CDs). The window comes with the CD panel; until it is made there is none and
// the ripper panel's handlers do nothing.
#include <cstdint>
#include <string>
#include <vector>

class TObject;

class TRipperWindow {
 public:
  virtual ~TRipperWindow() = default;
  virtual void ActivateDevices() = 0;
  virtual void ComboDevicesChange() = 0;
  virtual void btnEjectClick() = 0;
  virtual void RipSelected() = 0;
  virtual void RipTracks(bool AsOneTrack) = 0;
  virtual void EncodeFiles() = 0;
  virtual void QueryCDDB() = 0;
  virtual void WriteCD() = 0;
  virtual void TestWriteCD() = 0;
  virtual void EraseDisc() = 0;
  // 0 reader, 1 writer, 2 encoder: lamps, list layout, buttons and device list.
  virtual void SetMode(int32_t Mode) = 0;
  virtual int32_t GetRipperMode() = 0;
  virtual void CDDBSelectMatch(TObject* Sender, const std::vector<std::string>& Matches, int32_t& Match) = 0;
  virtual void CDDBState(TObject* Sender, const std::string& Message) = 0;
  virtual void UpdateDiscUsage(const std::vector<std::string>& Lines) = 0;
  virtual void UpdateEncodeButton() = 0;
  // Its buttons' hints in the language in force.
  virtual void UpdateHints() {}
  // Set while it resolves the pending discs of the CD database cache.
  virtual bool ResolvingPending() = 0;
  // The window closes: the drive released, the writer's and encoder's lists saved.
  virtual void CloseRipper() {}
  // The reader's tracks of the list copied into Folder; false when it copies none.
  virtual bool CopyTracks(const std::vector<int32_t>& Items, const std::string& Folder) {
    (void)Items, (void)Folder;
    return false;
  }
  // Writer mode's new list: the disc's format asked, the list emptied.
  virtual void NewWriterList() {}
  // The writer's compilation: its play time in ms (audio disc) or its bytes (data disc,
  // with the session it continues); 0 for the other.
  virtual void Compilation(int64_t& Ms, int64_t& Bytes) {
    Ms = 0;
    Bytes = 0;
  }
};
