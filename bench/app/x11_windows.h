#pragma once
// The X display's top-level windows as the programs' benchmarks watch them: shown, drawn,
// and typed into as a user would.
#include <string>

// Whether the display (DISPLAY) can be opened.
bool DisplayAnswers();
// The shown (viewable) top-level window with this name, 0 when there is none.
unsigned long ShownTopLevel(const std::string& Name);
inline bool TopLevelWindowShown(const std::string& Name) { return ShownTopLevel(Name) != 0; }
// Whether a window shows its picture: the picture fills the window (a window that is
// mapped but not drawn yet shows its background alone, a launch image a spot in the
// middle).
bool WindowDrawn(unsigned long Window);
// A key (an X key name such as "Return") pressed and let go in the window, as a user's
// key reaches the window that has the focus.
void TypeKey(unsigned long Window, const char* Key);
// Makes sure the benchmark runs as on a user's desktop: without DISPLAY it runs itself
// again under xvfb-run (a screen of 1280 x 1024), without a session bus under
// dbus-run-session; ends the process when no display answers.
void RunOnADisplay(int argc, char** argv, const char* Program);
