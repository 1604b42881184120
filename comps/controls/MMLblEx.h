#pragma once
// The transparent label: the platform's label with a transparency flag of its own that
// leaves the control's (opaque) style as it is, for captions over skinned backgrounds.
#include "vcl/StdCtrls.h"

class TMMLabelEx : public TLabel {
  MM_DECLARE_CLASS(TMMLabelEx, TLabel)
 public:
  explicit TMMLabelEx(TComponent* AOwner) : TLabel(AOwner) {}

  bool Transparent() const { return FTransparentEx; }
  // Only draws differently: the style stays.
  void SetTransparent(bool Value);

 protected:
  void Paint() override;

 private:
  bool FTransparentEx = false;
};
