#pragma once
// The main window as the tempo counter sees it: CD drives that are always granted (and
// counted), the monitor at full volume in the middle.
#include <string>

#include "dialogs/BPMCount.h"

namespace dialogtest {

struct TBPMHostDouble : TBPMCounterHost {
  int32_t Acquired = 0, Released = 0;
  bool AcquireCDDrive(const std::string&, int32_t) override {
    ++Acquired;
    return true;
  }
  void ReleaseCDDrive(const std::string&, int32_t) override { ++Released; }
  int32_t MonitorVolume() override { return 0; }
  int32_t MonitorPanning() override { return 0; }
};

}  // namespace dialogtest
