#pragma once
#include <string>

// Whether the display (DISPLAY) can be opened.
bool DisplayAnswers();
// Whether a top-level window with this name is shown on the display.
bool TopLevelWindowShown(const std::string& Name);
