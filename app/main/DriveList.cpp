/*
 * Forwards each drive query to the component set's CD list and lets a caller swap that list for
 * another behind one accessor.
 */
#include "DriveList.h"

#include "cd/MMCDRead.h"
#include "titles/TitleInfo.h"

namespace {

// The component set's list of the CD drives found on the machine.
class TProgramDriveList : public TMainDriveList {
 public:
  bool HasDrive(char Letter) override { return CDDrives().IndexOfDrive(Letter) >= 0; }
  int32_t AddUse(char Letter, int32_t Kind) override { return CDDrives().AddUse(Letter, Kind); }
  int32_t ReleaseUse(char Letter, int32_t Kind) override { return CDDrives().ReleaseUse(Letter, Kind); }
  int32_t GetUseCount(char Letter, int32_t Kind) override { return CDDrives().GetUseCount(Letter, Kind); }
  int32_t GetLockCount(char Letter) override { return CDDrives().GetLockCount(Letter); }
  // Turns the bare letter into a drive name, so 'D' asks for the label of "D:".
  std::string MediaLabel(char Letter) override { return GetMediaLabel(std::string(1, Letter) + ":"); }
};

TMainDriveList* CurrentList = nullptr;

}  // namespace

TMainDriveList& MainDriveList() {
  // Built on the first call and kept for the process; a list that was put in is not owned here and
  // must outlive its use.
  static TProgramDriveList Program;
  return CurrentList ? *CurrentList : Program;
}

void SetMainDriveList(TMainDriveList* List) { CurrentList = List; }
