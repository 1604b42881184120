// The default skin's list of the stand-alone player's window (app/skins/Rudurerudo/
// Player.bml): the background is drawn with a sunken field under every display of the
// window's layout table, so the pictures sit where the controls are.
#include "SkinGen.h"
#include "controls/MMLEDLbl.h"
#include "layouts/PlayerLayout.h"
#include "skins/SkinFiles.h"

namespace skingen {

// Builds the picture list of the player's window, taking the places and sizes of displays and
// buttons from the window's layout table. PlayerList fills the entries in a fixed order, because
// an entry's position is the index the window asks for, and checks that order before handing the
// list on. The entries hold routines rather than pixels: these run later, when the generator
// passes in a bitmap and the loaded patterns, so whatever they need from PlayerList is captured by
// value. DotText writes the captions, here and in other lists, from the dot patterns.
void DotText(TCanvas* C, const TSources& S, int32_t X, int32_t Y, const std::string& Text, TColor Color) {
  for (size_t I = 0; I < Text.size(); ++I) {
    // A character without a pattern makes at() throw, so a bad caption stops the run instead of
    // leaving a gap.
    const TDotPattern& P = S.Dots.at(LEDFontCode(uint8_t(Text[I])));
    for (int32_t R = 0; R < 7; ++R)
      for (int32_t D = 0; D < 5; ++D)
        if (P[size_t(R)][size_t(D)] == '#') C->SetPixels(X + int32_t(I) * 6 + D, Y + R, Color);
  }
}

namespace {

const TColor Panel = Rgb(44, 46, 60), Field = Rgb(8, 10, 14), LabelColor = Rgb(150, 170, 210);

// Right and bottom are exclusive, one past the control's last pixel. A name missing from the table
// throws, since an empty rectangle would go unnoticed in the picture.
TRect RectOf(const char* Name) {
  const TPlayerLayoutEntry* E = PlayerLayoutEntry(Name);
  if (!E) throw std::runtime_error(std::string("the player's layout has no ") + Name);
  return TRect{E->Left, E->Top, E->Left + E->Width, E->Top + E->Height};
}

// From the top left of one control to the bottom right of another.
TRect Span(const char* First, const char* Last) {
  // Nothing is sorted here: First has to be the upper left control and Last the lower right one,
  // or the rectangle comes out inverted.
  const TRect A = RectOf(First), B = RectOf(Last);
  return TRect{A.left, A.top, B.right, B.bottom};
}

// A field sunk into the panel around R.
void Sunken(TCanvas* C, TRect R) {
  // Two pixels are added on each side: a control from 10 to 50 gets a field from 8 to 52. The
  // outermost pixel takes the edge line, which leaves one pixel of plain field around the control.
  R = TRect{R.left - 2, R.top - 2, R.right + 2, R.bottom + 2};
  Fill(C, R, Field);
  Line(C, R.left, R.top, R.right - 1, R.top, Rgb(20, 20, 28));
  Line(C, R.left, R.top, R.left, R.bottom - 1, Rgb(20, 20, 28));
  // Dark edges at the top left and light ones at the bottom right make the field look recessed.
  // The light lines start one pixel in, so the dark ones keep the two shared corners.
  Line(C, R.left + 1, R.bottom - 1, R.right - 1, R.bottom - 1, Rgb(96, 100, 124));
  Line(C, R.right - 1, R.top + 1, R.right - 1, R.bottom - 1, Rgb(96, 100, 124));
}

void Background(TBitmap& B) {
  TCanvas* C = B.Canvas();
  // The gradient covers the whole bitmap, so it has to come before the edges, the fields and the
  // grip.
  VerticalGradient(C, TRect{0, 0, PlayerWidth, PlayerHeight}, Rgb(60, 62, 82), Rgb(34, 36, 48));
  Line(C, 0, 0, PlayerWidth - 1, 0, Rgb(150, 160, 190));
  Line(C, 0, 0, 0, PlayerHeight - 1, Rgb(150, 160, 190));
  Line(C, PlayerWidth - 1, 1, PlayerWidth - 1, PlayerHeight - 1, Rgb(16, 16, 22));
  Line(C, 1, PlayerHeight - 1, PlayerWidth - 1, PlayerHeight - 1, Rgb(16, 16, 22));
  // The displays: visual area with the title line, track, time and pitch digits, lamps.
  Sunken(C, RectOf("imageVisual1"));
  Sunken(C, Span("ledTrack13", "ledTrack11"));
  Sunken(C, Span("ledMin12", "ledMSec11"));
  Sunken(C, Span("ledPitchSign1", "ledPitch11"));
  Sunken(C, Span("ledPlayState1", "ledPitch1"));
  Sunken(C, RectOf("ledPreload1"));
  // The grip of the resize corner.
  for (int32_t K = 0; K < 3; ++K)
    Line(C, PlayerWidth - 3 - 3 * K, PlayerHeight - 2, PlayerWidth - 2, PlayerHeight - 3 - 3 * K, Rgb(120, 126, 150));
  (void)Panel;
}

void TitleBar(TBitmap& B, const TSources& S) {
  TCanvas* C = B.Canvas();
  const TColor Light[2] = {Rgb(96, 128, 196), Rgb(90, 92, 104)}, Dark[2] = {Rgb(40, 56, 110), Rgb(52, 54, 62)};
  for (int32_t Row = 0; Row < 2; ++Row) {
    VerticalGradient(C, TRect{0, 16 * Row, 272, 16 * Row + 16}, Light[Row], Dark[Row]);
    // Fourteen characters at 6 pixels each, starting at 6, end before x = 90, clear of the grip
    // ticks that run from 100 to 264.
    DotText(C, S, 6, 16 * Row + 5, "KORVANA PLAYER", Row ? Rgb(170, 170, 176) : Rgb(240, 240, 250));
    for (int32_t X = 100; X < 266; X += 4) Line(C, X, 16 * Row + 7, X, 16 * Row + 9, Dark[Row]);
  }
}

void Lamps(TBitmap& B) {
  TCanvas* C = B.Canvas();
  // The order is that of the glyphs: off, drop-out, intermediate, on.
  const TColor Lit[4] = {Rgb(40, 30, 20), Rgb(255, 60, 40), Rgb(255, 190, 40), Rgb(60, 255, 80)};
  for (int32_t G = 0; G < 4; ++G) {
    Fill(C, TRect{12 * G, 0, 12 * G + 12, 8}, Field);
    Fill(C, TRect{12 * G + 2, 2, 12 * G + 10, 6}, Lit[G]);
  }
}

// The colon or the point in both colours of the digits.
void Separator(TBitmap& B, bool Colon) {
  TCanvas* C = B.Canvas();
  const TColor On[2] = {Rgb(40, 255, 64), Rgb(255, 48, 32)};
  Fill(C, TRect{0, 0, 12, 21}, clBlack);
  for (int32_t G = 0; G < 2; ++G) {
    // Each colour has a cell 6 pixels wide with its dots in columns 2 and 3. A colon has dots at
    // rows 6 and 13, a point has a single one at row 18.
    if (Colon) Fill(C, TRect{6 * G + 2, 6, 6 * G + 4, 8}, On[G]);
    Fill(C, TRect{6 * G + 2, Colon ? 13 : 18, 6 * G + 4, Colon ? 15 : 20}, On[G]);
  }
}

// Gives each text a cell of W pixels, and an empty text a bare cell. For the pitch label W is 36,
// so PITCH starts at 0, the blank cell at 36 and BPM at 72, in a strip 108 wide. A character takes
// 6 pixels, so a text longer than W / 6 characters would run into the next cell.
TSkinPicture Label(const std::string& Name, const std::vector<std::string>& Texts, int32_t W) {
  const int32_t N = int32_t(Texts.size());
  return Picture(Name, Name, W * N, 7, 24, std::to_string(N) + " x " + std::to_string(W) + " x 7",
                 [Texts, W](TBitmap& B, const TSources& S) {
                   Fill(B.Canvas(), TRect{0, 0, W * int32_t(Texts.size()), 7}, Rgb(44, 46, 62));
                   for (size_t I = 0; I < Texts.size(); ++I)
                     DotText(B.Canvas(), S, W * int32_t(I), 0, Texts[I], LabelColor);
                 });
}

// Each button's face: its entry, its control and its mark (a text in the dot font or a
// drawn mark, as the mixing program's buttons wear them).
struct TPlayerFace {
  // The position its face must have in the finished list; PlayerList compares the two.
  TPlayerPicture Index;
  const char* Control;
  const char* Mark;
  bool Switch = false;
};
// The first three rows are placed by hand near the start of the list and the others are appended
// in this order, so moving a row here moves its entry as well.
const TPlayerFace Faces[] = {
    {ppSystem, "btnSystem", "@system"},
    {ppMinimize, "btnMinimize", "@minimize"},
    {ppClose, "btnClose", "@close"},
    {ppPlay, "btnPlay1", "@play"},
    {ppCue, "btnCue1", "CUE"},
    {ppCuePlay, "btnCuePlay1", "@cueplay"},
    {ppSeekBackward, "btnSeekBackward1", "@seekback"},
    {ppSeekForward, "btnSeekForward1", "@seekforward"},
    {ppTrackBackward, "btnTrackBackward1", "@trackback"},
    {ppTrackForward, "btnTrackForward1", "@trackforward"},
    {ppTime, "btnTime1", "TIME"},
    {ppPitch, "btnPitch1", "PITCH"},
    {ppShuffle, "btnShuffle1", "SHUF", true},
    {ppLoop, "btnLoop1", "LOOP", true},
    {ppSinglePlay, "btnSinglePlay1", "1", true},
    {ppPitchReset, "btnPitchReset1", "RESET"},
    {ppBendDown, "btnPitchBendDown1", "@minus"},
    {ppBendUp, "btnPitchBendUp1", "@plus"},
    {ppRangeA, "btn_A1", "A"},
    {ppRangeB, "btn_B1", "B"},
    {ppRangeC, "btn_C1", "C"},
};

TSkinPicture Face(const TPlayerFace& F) {
  const TRect R = RectOf(F.Control);
  return MainButtonFaces(F.Control, R.right - R.left, R.bottom - R.top, F.Mark, F.Switch);
}

}  // namespace

TSkinList PlayerList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/Player.bml";
  const TRect Area = RectOf("imageVisual1");
  L.Entries = {
      Picture("background", "imgMain", PlayerWidth, PlayerHeight, 24, "1",
              [](TBitmap& B, const TSources&) { Background(B); }),
      Picture("title bar: active, inactive", "imageTitleBar", 272, 32, 24, "2 x 272 x 16 (rows)", TitleBar),
      Face(Faces[0]),
      Face(Faces[1]),
      Face(Faces[2]),
      Picture("LED digits: blank, 0-9; normal, alternative", "ledTrack, ledMin, ledSec, ledMSec, ledPitch", 110, 42, 24,
              "11 x 10 by 2 x 21", [](TBitmap& B, const TSources& S) { LEDDigits(B, S); }),
      Picture("lamp: off, drop-out, intermediate, on", "ledPlayState1, ledCueState1, ledPitch1", 48, 8, 24,
              "4 x 12 x 8", [](TBitmap& B, const TSources&) { Lamps(B); }),
      Picture("colon: normal, alternative", "ledSeparator1", 12, 21, 24, "2 x 6 x 21",
              [](TBitmap& B, const TSources&) { Separator(B, true); }),
      Picture("point: normal, alternative", "ledPoint1, ledPitchPoint1", 12, 21, 24, "2 x 6 x 21",
              [](TBitmap& B, const TSources&) { Separator(B, false); }),
      Label("imgElapsed1", {"ELAPSE"}, 42),
      Label("imgRemaining1", {"REMAIN"}, 42),
      Label("imgPitch1", {"PITCH", "", "BPM"}, 36),
      Label("imgTrack1", {"TRACK"}, 30),
      Picture("position track", "PosSlider1", 280, 16, 24, "1",
              [](TBitmap& B, const TSources&) { Track(B.Canvas(), 280, 16, true); }),
      Picture("pitch track", "PitchSlider1", 16, 64, 24, "1",
              [](TBitmap& B, const TSources&) { Track(B.Canvas(), 16, 64, false); }),
      Picture("position thumb: normal, disabled, dragged", "PosSlider1", 30, 16, 24, "3 x 10 x 16",
              [](TBitmap& B, const TSources&) {
                // Glyphs 0 and 1 match the values of bsNormal and bsDisabled; the third, the
                // dragged thumb, takes the pressed look.
                for (int32_t G = 0; G < 3; ++G)
                  Thumb(B.Canvas(), TRect{10 * G, 0, 10 * G + 10, 16}, TButtonState(G == 2 ? bsPressed : G), true);
              }),
      Picture("pitch thumb: normal, disabled, dragged", "PitchSlider1", 48, 10, 24, "3 x 16 x 10",
              [](TBitmap& B, const TSources&) {
                for (int32_t G = 0; G < 3; ++G)
                  Thumb(B.Canvas(), TRect{16 * G, 0, 16 * G + 16, 10}, TButtonState(G == 2 ? bsPressed : G), false);
              }),
      Picture("visual area", "imageVisual1", Area.right - Area.left, Area.bottom - Area.top, 24, "1",
              [Area](TBitmap& B, const TSources&) {
                Fill(B.Canvas(), TRect{0, 0, Area.right - Area.left, Area.bottom - Area.top}, Field);
              }),
  };
  // The first three faces are already in. The entries above fill indices 0 to 17, so the play
  // button's face lands at 18.
  for (size_t I = 3; I < std::size(Faces); ++I) L.Entries.push_back(Face(Faces[I]));
  // An entry moved or inserted above shifts the faces behind it; this stops the run before a
  // button can be given another one's picture.
  for (size_t I = 0; I < std::size(Faces); ++I)
    if (L.Entries.at(size_t(Faces[I].Index)).For != Faces[I].Control)
      throw std::runtime_error(std::string("Player.bml's face of ") + Faces[I].Control + " is out of place");
  // The count must equal the window's own table exactly and also reach the minimum stated for the
  // skin file.
  if (int32_t(L.Entries.size()) != PlayerBitmapEntries ||
      int32_t(L.Entries.size()) < SkinFileEntriesNeeded("Player.bml"))
    throw std::runtime_error("Player.bml's entries differ from the player window's table");
  return L;
}

}  // namespace skingen
