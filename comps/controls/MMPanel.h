#pragma once
// The panels of the component set: TMMPanel, a framed panel that only publishes what
// its base offers, for plain framed areas of the forms.
#include <cstdint>

#include "core/MMObjVis.h"

class TMMPanel : public TMMCustomPanel {
  MM_DECLARE_CLASS(TMMPanel, TMMCustomPanel)
 public:
  explicit TMMPanel(TComponent* AOwner) : TMMCustomPanel(AOwner) {}
};
