#pragma once
// Farrowin's flat interface: the programs bind it by name after loading the library.
#include "win/Messages.h"

extern "C" {
// Registers "MMListBox", "MMComboLBox" and "MMComboBox"; the atom of the last one (0 when
// it could not be registered, as when the classes exist already).
ATOM CONTROLS_Register();
// Unregisters the three classes; the result of the last one (FALSE while a window of
// the class lives).
BOOL CONTROLS_Unregister();
}
