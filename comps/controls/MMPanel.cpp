#include "MMPanel.h"

#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMPanel, P) {
  P.Enum("Align", &TMMPanel::Align, &TMMPanel::SetAlign, {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"},
         "TAlign")
      .Default(alNone);
  P.Enum("Alignment", &TMMPanel::Alignment, &TMMPanel::SetAlignment, {"taLeftJustify", "taRightJustify", "taCenter"},
         "TAlignment")
      .Default(taCenter);
  P.Object("Bevel", &TMMPanel::Bevel, &TMMPanel::SetBevel);
  P.String("Caption", &TMMPanel::Caption, &TMMPanel::SetCaption);
  P.Integer("Color", &TMMPanel::Color, &TMMPanel::SetColor, "TColor");
  P.Integer("DragCursor", &TMMPanel::DragCursor, &TMMPanel::SetDragCursor, "TCursor").Default(crDrag);
  P.Enum("DragMode", &TMMPanel::DragMode, &TMMPanel::SetDragMode, {"dmManual", "dmAutomatic"}, "TDragMode")
      .Default(dmManual);
  P.Boolean("Enabled", &TMMPanel::Enabled, &TMMPanel::SetEnabled).Default(1);
  P.Object("Font", &TMMPanel::Font, &TMMPanel::SetFont);
  P.Boolean("ParentColor", &TMMPanel::ParentColor, &TMMPanel::SetParentColor).Default(1);
  P.Boolean("ParentFont", &TMMPanel::ParentFont, &TMMPanel::SetParentFont).Default(1);
  P.Boolean("ParentShowHint", &TMMPanel::ParentShowHint, &TMMPanel::SetParentShowHint).Default(1);
  P.Boolean("ShowHint", &TMMPanel::ShowHint, &TMMPanel::SetShowHint);
  P.Integer("TabOrder", &TMMPanel::TabOrder, &TMMPanel::SetTabOrder).Default(-1);
  P.Boolean("TabStop", &TMMPanel::TabStop, &TMMPanel::SetTabStop).Default(0);
  P.Boolean("Visible", &TMMPanel::Visible, &TMMPanel::SetVisible).Default(1);
}
