/*
 * Registers the designer component's settings for storage with the form, then, after the form has
 * loaded, applies the runtime height to it.
 */
#include "MMDesign.h"

#include "rtl/TypInfo.h"

// Each Default equals the initial value of its member in the class, so the two must be changed
// together.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMDesigner, P) {
  P.Boolean("Active", &TMMDesigner::Active, &TMMDesigner::SetActive).Default(1);
  P.Boolean("AutoUpdate", &TMMDesigner::AutoUpdate, &TMMDesigner::SetAutoUpdate).Default(1);
  P.Boolean("Update", &TMMDesigner::Update, &TMMDesigner::SetUpdate).Default(0);
  P.Boolean("Sound", &TMMDesigner::Sound, &TMMDesigner::SetSound).Default(1);
  P.Integer("Color", &TMMDesigner::Color, &TMMDesigner::SetColor, "TColor").Default(clRed);
  P.Integer("LineWidth", &TMMDesigner::LineWidth, &TMMDesigner::SetLineWidth).Default(1);
  P.Integer("Margin", &TMMDesigner::Margin, &TMMDesigner::SetMargin).Default(6);
  P.Boolean("ShowButton", &TMMDesigner::ShowButton, &TMMDesigner::SetShowButton).Default(0);
  P.Integer("RuntimeHeight", &TMMDesigner::RuntimeHeight, &TMMDesigner::SetRuntimeHeight).Default(-1);
}

TMMDesigner::TMMDesigner(TComponent* AOwner) : TMMWndProcComponent(AOwner) {}

void TMMDesigner::Loaded() {
  inherited::Loaded();
  // Zero counts like -1 here: neither touches the form's height.
  if (!FComponentState.Contains(csDesigning) && FRuntimeHeight > 0) FForm->SetClientHeight(FRuntimeHeight);
}
