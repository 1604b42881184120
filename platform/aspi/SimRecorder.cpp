#include "aspi/SimDrivePrivate.h"

namespace aspi {

bool RecorderExecute(TSimDrive&, TSimDrive::TState&, TScsiRequest&) { return false; }
void RecorderLoadImage(TSimDrive&, TSimDrive::TState&) {}
std::vector<uint8_t> RecorderPage5(const TSimDrive::TState&) { return {}; }
bool RecorderModeSelectPage(TSimDrive::TState&, const uint8_t*, size_t, TScsiRequest&) { return true; }
bool RecorderInformation(TSimDrive&, TSimDrive::TState&, TScsiRequest&) { return false; }
std::string TSimDrive::ImageCuePath() const { return ""; }

}  // namespace aspi
