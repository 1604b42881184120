/*
 * Forwards the two exported C functions to farrowin's class registration, passing results through
 * unchanged.
 */
#include "Exports.h"

#include "ListBoxClass.h"

extern "C" {

__attribute__((visibility("default"))) ATOM CONTROLS_Register() { return farrowin::RegisterControls(); }

__attribute__((visibility("default"))) BOOL CONTROLS_Unregister() { return farrowin::UnregisterControls(); }
}
