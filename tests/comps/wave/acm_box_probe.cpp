// Shows the format chooser's "not installed" box on the display Qt finds, and says
// "closed" once somebody has closed it.
#include <cstdio>

#include "vcl/Forms.h"
#include "wave/MMACM.h"
#include "wave/MMACMDlg.h"

int main() {
  try {
    Application->Initialize(false);
  } catch (const Exception& E) {
    std::printf("no display: %s\n", E.what());
    return 2;
  }
  LoadACMLibraryFrom("NOSUCHACM.DLL");
  { TMMACM Acm(nullptr); }
  std::printf("closed\n");
  return 0;
}
