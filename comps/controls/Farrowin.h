#pragma once
// The binding of the control library Farrowin. The library supplies the list-box window
// class on the 9x family only: there, at start-up, it is loaded by name (without the
// open-file error box), its registration entry is called, and at exit its classes are
// unregistered before it is freed. Everywhere else nothing is loaded and the list box
// takes the system's own class.
//
// Threads: start-up and exit run once; ControlsDllLoaded may be asked from any thread.

// True while the library is loaded.
bool ControlsDllLoaded();

// The start-up and exit steps. The unit runs them itself when the program starts and
// ends; a test that reports the 9x family runs them again around its check.
void FarrowinLoad();
void FarrowinUnload();
