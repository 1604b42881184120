#pragma once
// The project's skin generator: every picture of the default skin's bitmap lists and the
// component set's bitmap resources, drawn from code and from the pattern files beside it
// through the platform's drawing layer, so that the same bytes come out on every run.
//
// A bitmap list is described by a TSkinList: its file, and per entry a name, what it is
// for, its size and depth and the routine that draws it. The generator saves each list
// as the list component saves itself (compressed, "MBMC"), writes a table of its entries
// beside it, and saves each resource bitmap as a BMP file.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Patterns.h"
#include "vcl/Graphics.h"

struct TLayoutItem;

namespace skingen {

// What the drawing routines may read: the pattern files.
struct TSources {
  std::map<int32_t, TDotPattern> Dots;
  std::array<std::string, 10> Segments;
};

struct TSkinPicture {
  std::string Name;
  std::string For;  // the controls that show it
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Bits = 24;   // 4, 8 or 24
  std::string Layout;  // how it is cut into glyphs, for the table
  std::function<void(TBitmap& B, const TSources& S)> Draw;
};

struct TSkinList {
  std::string Path;  // from the repository's root
  std::vector<TSkinPicture> Entries;
};

TSkinPicture Picture(std::string Name, std::string For, int32_t W, int32_t H, int32_t Bits, std::string Layout,
                     std::function<void(TBitmap&, const TSources&)> Draw);

// The lists and resources, one routine per list.
TSkinList ControlsList();
TSkinList DialogList();
// The ripper's copy dialog (cdcopy.bml).
TSkinList CDCopyList();
// The skinned file dialog (open.bml) and the folder picker (folder.bml).
TSkinList OpenList();
TSkinList FolderList();
// The equaliser preset chooser (preset.bml).
TSkinList PresetList();
// The loop sampler (loop.bml) and the sample editor (sampler.bml).
TSkinList LoopList();
TSkinList SamplerList();
// The title editor (Info.bml) and the tempo counter (BPMCount.bml).
TSkinList InfoList();
TSkinList BPMCountList();
// The about box (about.bml).
TSkinList AboutList();
// The cutter (cutter.bml).
TSkinList CutterList();
// The stand-alone player's window (Player.bml), drawn at the places of its layout table.
TSkinList PlayerList();
// The main window's lists at the 800 and 1024 layouts (main800.bml, main1024.bml).
TSkinList MainList(int32_t Width);
// The main window's lists share these (MainList.cpp, MainImages.cpp): the table's rows
// that show an entry (all of one size and glyph count), the images drawn beside the
// glyphs, and a fade's two curves in R (the outgoing title falling, the incoming one
// rising, overlapping less with each Mode).
const TLayoutItem& MainRowOf(int32_t Index);
void MainAddImages(TSkinList& L, double F);
void FadeCurve(TCanvas* C, const TRect& R, int32_t Mode, TColor Out, TColor In);
// The default skin's colour scheme: the built-in colours and version 4.
std::string ColorScheme();
std::vector<std::pair<std::string, TSkinPicture>> LEDFontResources();
std::vector<std::pair<std::string, TSkinPicture>> ControlResources();
// A knob of Size x Size pixels at (Left, Top): the wheel's face, lit from the top left.
void Knob(TCanvas* C, int32_t Left, int32_t Top, int32_t Size);
// The platform library's own pictures (platform/resources/bitmaps).
std::vector<std::pair<std::string, TSkinPicture>> PlatformResources();

// Drawing helpers shared by the lists.
inline constexpr TColor Magenta = TColor(0xFF00FF);  // the transparent colour
inline TColor Rgb(int32_t R, int32_t G, int32_t B) { return TColor(R | (G << 8) | (B << 16)); }
void Fill(TCanvas* C, const TRect& R, TColor Color);
// Rows from Top to Bottom colour, linearly.
void VerticalGradient(TCanvas* C, const TRect& R, TColor Top, TColor Bottom);
// A line from (X1, Y1) to (X2, Y2), both ends included.
void Line(TCanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color);
// A rectangle with its four corner pixels left as they are (a softened outline).
void SoftRect(TCanvas* C, const TRect& R, TColor Border, TColor Top, TColor Bottom);
// Pictures the lists share (controls.bml draws them first).
enum TButtonState { bsNormal, bsDisabled, bsPressed, bsDown };
// The skinned dialogs' 9 x 9 close button: normal, pressed, disabled side by side.
void SmallCloseButton(TBitmap& B);
// A 48 x 28 push button face at X.
void PushButton(TCanvas* C, int32_t X, TButtonState State);
// A groove along a W x H track, ends magenta.
void Track(TCanvas* C, int32_t W, int32_t H, bool Horizontal);
// A thumb glyph in R.
void Thumb(TCanvas* C, const TRect& R, TButtonState State, bool Horizontal);
// The bitmap check box's strip: 4 glyphs of 16 x 16 (unchecked, checked, disabled, grayed).
void CheckBoxStrip(TBitmap& B);
// The LED digit strip: 11 cells of 10 x 21 (blank, 0-9), a green row and a red row.
void LEDDigits(TBitmap& B, const TSources& S);
// A bitmap-label font: 31 x 3 cells of CellW x CellH on Paper, each character of the
// label's map in its cell as its 5 x 7 dots in Ink, each dot a square as large as the
// cell allows, centred.
void BitmapLabelFont(TBitmap& B, const TSources& S, int32_t CellW, int32_t CellH, TColor Ink, TColor Paper);
// The main window's layout scaling: Value x Factor + 0.45, rounded to the nearest integer.
int32_t MainScaled(int32_t Value, double Factor);
// The main window's push-button faces (normal, disabled, pressed, down) of W x H side
// by side with a mark ("@up", "@down", a text ...), as its table's buttons wear them.
void MainPushButtonStrip(TBitmap& B, const TSources& S, int32_t W, int32_t H, const std::string& Mark);
// A list entry of a button's four faces of W x H for the controls For: a push button's
// strip as above, or a switch's of the same look (off, off pressed, on, on pressed, the
// mark lit when on).
TSkinPicture MainButtonFaces(const std::string& For, int32_t W, int32_t H, const std::string& Mark, bool Switch);
// The main window's LED digits: 11 cells of W x H (blank, 0-9) per row, a row per colour
// (green, red, amber), each digit's segments Side pixels in from its cell's sides.
void MainDigitCells(TBitmap& B, const TSources& S, int32_t W, int32_t H, int32_t Rows, int32_t Side);
// The main window's pictures beyond its table's glyphs: the bitmap labels' fonts and the
// lists' scroll buttons, at the layout's scale F.
void MainAddLabelFonts(TSkinList& L, double F);
// Text in the 5 x 7 dots, one character every 6 pixels from (X, Y).
void DotText(TCanvas* C, const TSources& S, int32_t X, int32_t Y, const std::string& Text, TColor Color);
// A small deterministic noise source.
uint32_t Noise(uint32_t X, uint32_t Y, uint32_t Seed);

}  // namespace skingen
