#pragma once
// The main window's dressing: the language texts of its hints and menu captions, the
// skin's colours and bitmaps, and the 800 or 1024 layout with its scaling, its fit to
// the screen and the list views' column sets.
#include <cstdint>
#include <string>
#include <vector>

class TComponent;

// Value x Factor + 0.45, rounded to the nearest integer.
int32_t ScaleValue(int32_t Value, double Factor);

// One row of the text table: a text id and the components that take it. A name
// starting with "+" or "-" shows that sign before the text, one ending in "..." shows
// the dots after it; menu items take the text as caption, other components as hint.
struct TMainTextRow {
  int32_t Id;
  const char* Names;  // separated by blanks
};
const std::vector<TMainTextRow>& MainTextTable();
// Puts the texts of the table into the components of Owner that exist; returns how many
// components took a text. The cue point images add a blank and their point number.
int32_t ApplyMainTexts(TComponent* Owner);

// The window's place on the screen: centred, never off the top or left edge, and at top
// 2 on screens at most 600 pixels high.
void CenterRect(int32_t ScreenWidth, int32_t ScreenHeight, int32_t Width, int32_t Height, int32_t& Left, int32_t& Top);
// A stored window place that would leave the title bar (its top 20 rows, at least 40
// pixels of its width) off the screen counts as unset.
bool StoredPlaceUsable(int32_t Left, int32_t Top, int32_t Width, int32_t ScreenWidth, int32_t ScreenHeight);
// Whether the tall window fits: never with "ChangeScreen", else on screens at least 1024
// pixels high, or above 600 pixels while the skin has no 1024 layout.
bool TallWindowFits(bool ChangeScreen, int32_t ScreenHeight, bool Has1024Layout);

// The seven column sets' names, in the order they are made.
const std::vector<std::string>& ColumnSetNames();
