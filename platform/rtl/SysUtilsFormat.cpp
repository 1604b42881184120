#include "rtl/SysUtils.h"

// First cut: the full formatter follows.
std::string Format(const std::string& Fmt, const std::vector<TVarRec>& Args,
                   const TFormatSettings&) {
  (void)Args;
  return Fmt;
}

std::string Format(const std::string& Fmt, const std::vector<TVarRec>& Args) {
  return Format(Fmt, Args, CurrentFormatSettings());
}
