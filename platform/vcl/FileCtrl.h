#pragma once
// Path texts fitted to a width.
#include <cstdint>
#include <string>

class TCanvas;

// The path as it fits MaxWidth pixels in the canvas's font: unchanged when it fits,
// else its leading folders replaced by ".../" one by one (".../b/c/name"), down to
// ".../name" when nothing else fits.
std::string MinimizeName(const std::string& FileName, TCanvas* Canvas, int32_t MaxWidth);
