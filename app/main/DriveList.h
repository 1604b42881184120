#pragma once
// What the main window needs of the process's CD drive list: the use counters per drive
// letter and kind (0 holders of the drive's titles, 1 its readers), the door-lock count
// and the medium label. The program uses the component set's drive list; tests put in a
// list of their own.
#include <cstdint>
#include <string>

class TMainDriveList {
 public:
  virtual ~TMainDriveList() = default;
  // True when the letter names a CD drive of the list.
  virtual bool HasDrive(char Letter) = 0;
  virtual int32_t AddUse(char Letter, int32_t Kind) = 0;
  virtual int32_t ReleaseUse(char Letter, int32_t Kind) = 0;
  virtual int32_t GetUseCount(char Letter, int32_t Kind) = 0;
  virtual int32_t GetLockCount(char Letter) = 0;
  // The label of the medium in the drive, "" when there is none.
  virtual std::string MediaLabel(char Letter) = 0;
};

// The list the main window uses; never nil. SetMainDriveList(nil) gives back the
// program's own list.
TMainDriveList& MainDriveList();
void SetMainDriveList(TMainDriveList* List);
