// The Windows Media runtime's library as the bridge's loader looks for it
// ("wmvcore.dll"): its presence and its protection test are all that is asked of it.
#include "wmf/Wmf.h"

extern "C" __attribute__((visibility("default"))) HRESULT WMIsContentProtected(LPCWSTR FileName, BOOL* IsProtected) {
  return wmf::IsContentProtected(FileName, IsProtected);
}
