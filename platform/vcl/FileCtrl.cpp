/*
 * Shortens a path for display by measuring ever shorter candidates with the canvas until one fits.
 */
#include "vcl/FileCtrl.h"

#include "vcl/Graphics.h"

std::string MinimizeName(const std::string& FileName, TCanvas* Canvas, int32_t MaxWidth) {
  if (Canvas->TextWidth(FileName) <= MaxWidth) return FileName;
  const size_t nameStart = FileName.rfind('/');
  // A bare name has no folder to drop, so it comes back whole even when too wide.
  if (nameStart == std::string::npos) return FileName;
  // Drop one leading folder at a time; what is left keeps its "/" after ".../".
  size_t from = FileName[0] == '/' ? 1 : 0;
  for (;;) {
    const size_t slash = FileName.find('/', from);
    if (slash == std::string::npos || slash >= nameStart) break;
    const std::string shortened = ".../" + FileName.substr(slash + 1);
    if (Canvas->TextWidth(shortened) <= MaxWidth) return shortened;
    from = slash + 1;
  }
  return ".../" + FileName.substr(nameStart + 1);
}
