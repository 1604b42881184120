#pragma once
// The main window's component table: every component of the window with its class,
// name, parent, place and size in the 800 x 600 design, tags, bitmap indexes, glyph count,
// range, default and the handlers its events call. The window is made by walking it;
// the layout program of the tests prints rectangles from it.
//
// A name holding "#" is a deck row: it stands for decks 1, 2 and 3 (the digit replaces
// the "#"), each placed relative to its deck's panel ("PanelDeck#"; deck 3's is the
// ripper panel). Decks rows marked DecksOneTwo skip deck 3.
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/GdiTypes.h"

struct TLayoutEntry {
  const char* Class;
  const char* Name;
  // "" the window itself.
  const char* Parent;
  int32_t Left, Top, Width, Height;
  int32_t Tag = 0;
  int32_t Tag2 = 0;
  int32_t BitmapIndex = -1;
  int32_t BackIndex = -1;
  int32_t Glyphs = 0;
  // A range is set when Min < Max; Default is the position or value then.
  int32_t Min = 0, Max = 0, Default = 0;
  // "Event=Handler" pairs separated by ";".
  const char* Events = "";
  bool DecksOneTwo = false;
};

// Pictures of the window's bitmap list that the table's rows and the code name: the
// bitmap labels' fonts (31 x 3 character cells each) and the lists' scroll buttons (made
// with the lists, outside the table). mpEntries is the list's length.
enum TMainSkinPicture : int32_t {
  mpFontLevel = 180,    // volumes, gains and levels in dB: cells of 8 x 10
  mpFontSmall = 181,    // monitor time, attack and release, gain peaks: cells of 6 x 10
  mpFontRecTime = 182,  // the record time: cells of 12 x 20
  mpScrollUp = 183,     // push-button glyphs: normal, disabled, pressed, down
  mpScrollDown = 184,
  mpListSave = 195,    // the deck lists' Save button
  mpFileSearch = 196,  // the file list's search button
  mpEntries = 205
};

// The table as written.
const std::vector<TLayoutEntry>& MainLayoutTable();

// One component with its deck rows expanded: the name, parent and Tag carry the deck.
struct TLayoutItem {
  std::string Class, Name, Parent;
  TRect Bounds;
  int32_t Tag, Tag2, BitmapIndex, BackIndex, Glyphs, Min, Max, Default;
  std::string Events;
};
std::vector<TLayoutItem> MainLayoutItems();
// The component's rectangle in window coordinates; false when there is no such name.
bool MainLayoutRect(const std::string& Name, TRect& Rect);
