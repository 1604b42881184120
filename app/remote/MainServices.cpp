// The window's controls pressed as the user would: the handler bound to the control runs.
#include "remote/MainServices.h"

bool FireMouseDown(TComponent* Component, TMouseButton Button, int32_t X) {
  auto* C = dynamic_cast<TControl*>(Component);
  if (C && C->OnMouseDown) C->OnMouseDown(C, Button, TShiftState(), X, 0);
  return C != nullptr;
}

bool FireMouseUp(TComponent* Component, TMouseButton Button) {
  auto* C = dynamic_cast<TControl*>(Component);
  if (C && C->OnMouseUp) C->OnMouseUp(C, Button, TShiftState(), 0, 0);
  return C != nullptr;
}

bool FireClick(TComponent* Component, bool OnlyEnabled) {
  auto* C = dynamic_cast<TControl*>(Component);
  if (!C || (OnlyEnabled && !C->Enabled())) return false;
  if (C->OnClick) C->OnClick(C);
  return true;
}
