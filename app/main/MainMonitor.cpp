// The window's panels repainted after a dialog changed how they draw.
#include "Main.h"

void TMainForm::RefreshPanels() {
  Repaint();
  for (const char* Name :
       {"ExplorerPanel", "MixerClientPanel", "DynamicsPanel", "EQPanel", "RecordPanel", "RipperPanel"})
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name)); C && C->Visible()) C->Repaint();
}
