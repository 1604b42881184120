#pragma once
// Skins and colour schemes: whether a skin can be used, a skin's bitmap lists, and its
// colour scheme ("Colors.cfg") in the process-wide colours every window paints with.
//
// A skin is a folder below the skins folder (SkinPath). A skin is taken only when its
// scheme has version 4 and every bitmap-list file the running program uses reads back
// whole with at least the entries its window draws; otherwise the default skin takes
// over. Only a damaged default skin ends the program.
#include <cstdint>
#include <string>
#include <vector>

#include "titles/Global.h"
#include "vcl/Graphics.h"

class TMMBitmapList;

inline constexpr const char* DefaultSkinName = "Rudurerudo";
// The bounds of a bitmap-list file a skin may hold.
inline constexpr int64_t MaxSkinFileBytes = int64_t(64) << 20;
inline constexpr int32_t MaxSkinListEntries = 4096;
inline constexpr int32_t MaxSkinBitmapSide = 8192;
// All the pictures of one skin file together: 64 million pixels (256 MB drawn), many
// times what a skin of the largest window needs.
inline constexpr int64_t MaxSkinListPixels = int64_t(64) << 20;

// The skin whose lists are loaded is the setting AppSettings.SelectedSkin; LoadSkinScheme
// sets it to the skin actually used.
// The bitmap-list files of the running program's windows, checked when a skin is chosen
// (each program names its own at start).
extern std::vector<std::string> SkinFilesInUse;

// [MainColors]
extern TColor BackColor, ListHeaderColor, ListColumnColor, HeaderFontActive, HeaderFontInactive, HeaderFontSelected,
    ListColor, ListDisabledColor, ListFocusColor, ListSelectedColor, ListSelectedFontColor, ListFontColor,
    ListFontColorHigh1, ListFontColorHigh2, ListFontColorHigh3, ListEditedColor, ListPlayedColor, ListFadeColor,
    ListDragPointer, ListTreeColor, ListSpaceColor, FadeOutColor, FadeInColor, FadeColor, DisplayColor, DisplayColor2,
    DisplayInactiveColor, LabelColor, ButtonTextColor;
// [3D]
extern TColor ButtonLight, ButtonHighLight, ButtonShadow, ButtonDarkShadow, ButtonFace;
// [Cutter]
extern TColor CutterLocatorColor, CutterMarkerAColor, CutterMarkerBColor, CutterMarkerColor, CutterMarkerActiveColor,
    CutterGridColor, CutterMidLineColor, CutterRegionColor, CutterRegionBorderColor, CutterSelectedColor,
    CutterZoomColor, CutterZoomTimeColor, CutterLabelColor;
// [LoopSampler]
extern TColor LoopMarkerColor, LoopLocatorColor;
// [About]
extern TColor AboutScrollColor, AboutLabelColor;
// The LED title labels use the bold font.
extern bool DisplayBold;
// The visualisation spots' colours, by index.
inline constexpr int32_t VisColorCount = 24;
extern TMeterColor VisColors[VisColorCount];

// One colour of the scheme: where it is read and its built-in value.
struct TSkinColorKey {
  const char* Section;
  const char* Key;
  TColor* Variable;
  TColor BuiltIn;
};
// Every colour of the scheme, in the order it is read.
const std::vector<TSkinColorKey>& SkinColorKeys();
// Every colour variable and DisplayBold and the visualisation colours to their built-in values.
void ResetSkinColors();

// Cut at the first ";", then blanks and control characters trimmed from both ends.
std::string StripComment(const std::string& Text);
struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
  TColor Color = 0;  // R + 256 G + 65536 B
};
// Three numbers separated by ",", "/", tab, CR or LF; a missing or unreadable number is
// 0, one outside 0..255 keeps its low 8 bits.
TRGB ParseRGB(const std::string& Text);
// The colour of a key of an INI file; an empty or missing value gives Default.
TColor ReadColor(const std::string& Ini, const std::string& Section, const std::string& Key, TColor Default);
// Entries "Vis0".."Vis23" of [VisColors]; an empty value keeps the entry.
void LoadVisColors(const std::string& Ini);

// The folder of a skin, with a trailing "/".
std::string SkinFolder(const std::string& Skin);
// Whether the main window's layout of that width ("main<width>.bml") can be used with the skin.
bool IsSkinUsable(int32_t Width, const std::string& Skin);
// Reads a bitmap-list file of a skin into List (replacing its entries) and checks it
// against the bounds above and the entries its window needs; raises the list's stream
// error (EStreamError, EReadError, EFOpenError) when it fails. Bytes receives the
// file's contents.
void ReadSkinListFile(const std::string& Path, TMMBitmapList* List, std::string* Bytes = nullptr);
// The first of the program's files (SkinFilesInUse) that fails ReadSkinListFile in the
// skin, or empty.
std::string FailingSkinFile(const std::string& Skin);
// Loads a file of the selected skin into the list in place. A file that fails is loaded
// from the default skin instead (text 9 once); when the default's fails too, text 9 and
// the program ends.
void LoadSkinBitmapList(TMMBitmapList* List, const std::string& FileName);
// Makes a skin current and reads its colours; a missing skin, a wrong version or a
// failing bitmap-list file makes it the default skin (reported when Report is set).
bool LoadSkinScheme(const std::string& Skin, bool Report);
