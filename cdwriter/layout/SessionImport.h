#pragma once
// The import of a disc's last session: its volume descriptors (ISO 9660 primary, Joliet,
// El Torito) into a SessionInfo, and its directories and files into a directory tree
// whose files point at their data on the disc, so that a next session can take them over
// without copying them.
#include <cstdint>
#include <memory>

#include "Brannock.h"

class CDRomDevice;
struct DirTree;

// The descriptors of the last session starting at Start; raises -145, -146, -147.
void ReadVolumeDescriptors(CDRomDevice& Reader, int32_t Start, SessionInfo& Info);
// 1 with the descriptors of the last session, 0 on any failure.
int32_t ReadSessionInfo(CDRomDevice& Reader, SessionInfo& Info);
// The tree of the last session (the Joliet hierarchy when asked and present), or null
// when the disc has none or the import failed. Info, when given, receives the
// descriptors. Events 40 and 42. The errors met are not kept as the last error.
std::unique_ptr<DirTree> ImportLastSession(CDRomDevice& Reader, bool Joliet, SessionInfo* Info);
// The same on descriptors already read, for the crafted discs of the tests: raises -148
// and -125 (and -127) for directories that cannot be imported.
std::unique_ptr<DirTree> ImportSessionTree(CDRomDevice& Reader, const SessionInfo& Info, bool Joliet);
