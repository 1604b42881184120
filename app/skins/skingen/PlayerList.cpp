// The default skin's list of the stand-alone player's window (app/skins/Rudurerudo/
// Player.bml): the background is drawn with a sunken field under every display of the
// window's layout table, so the pictures sit where the controls are.
#include "SkinGen.h"
#include "controls/MMLEDLbl.h"
#include "player/PlayerLayout.h"
#include "skins/SkinFiles.h"

namespace skingen {

// X, Y is the top left corner of the first character. Characters advance by 6 pixels, 5 dots and a
// blank column, so "TRACK" takes 30. Unset dots are not painted, which leaves the background
// showing; the caller has to fill it first. The cast to uint8_t keeps characters above 127 from
// turning negative.
void DotText(TCanvas* C, const TSources& S, int32_t X, int32_t Y, const std::string& Text, TColor Color) {
  for (size_t I = 0; I < Text.size(); ++I) {
    const TDotPattern& P = S.Dots.at(LEDFontCode(uint8_t(Text[I])));
    for (int32_t R = 0; R < 7; ++R)
      for (int32_t D = 0; D < 5; ++D)
        if (P[size_t(R)][size_t(D)] == '#') C->SetPixels(X + int32_t(I) * 6 + D, Y + R, Color);
  }
}

namespace {

const TColor Panel = Rgb(44, 46, 60), Field = Rgb(8, 10, 14), LabelColor = Rgb(150, 170, 210);

// Turns the table's width and height into exclusive right and bottom edges. An unknown name
// throws, so a renamed control stops the list from being built instead of leaving its field out.
TRect RectOf(const char* Name) {
  const TPlayerLayoutEntry* E = PlayerLayoutEntry(Name);
  if (!E) throw std::runtime_error(std::string("the player's layout has no ") + Name);
  return TRect{E->Left, E->Top, E->Left + E->Width, E->Top + E->Height};
}

// A field sunk into the panel around R.
void Sunken(TCanvas* C, TRect R) {
  // Grows R by two pixels on each side: the outermost ring takes the edge lines and the next one
  // stays plain field colour around the display. The first field below, 8,20 to 148,77, thus
  // covers 6,18 to 150,79.
  R = TRect{R.left - 2, R.top - 2, R.right + 2, R.bottom + 2};
  Fill(C, R, Field);
  Line(C, R.left, R.top, R.right - 1, R.top, Rgb(20, 20, 28));
  Line(C, R.left, R.top, R.left, R.bottom - 1, Rgb(20, 20, 28));
  Line(C, R.left + 1, R.bottom - 1, R.right - 1, R.bottom - 1, Rgb(96, 100, 124));
  Line(C, R.right - 1, R.top + 1, R.right - 1, R.bottom - 1, Rgb(96, 100, 124));
}

// The order matters: the gradient covers the whole picture, so the edges, fields and grip have to
// follow it.
void Background(TBitmap& B) {
  TCanvas* C = B.Canvas();
  VerticalGradient(C, TRect{0, 0, PlayerWidth, PlayerHeight}, Rgb(60, 62, 82), Rgb(34, 36, 48));
  Line(C, 0, 0, PlayerWidth - 1, 0, Rgb(150, 160, 190));
  Line(C, 0, 0, 0, PlayerHeight - 1, Rgb(150, 160, 190));
  Line(C, PlayerWidth - 1, 1, PlayerWidth - 1, PlayerHeight - 1, Rgb(16, 16, 22));
  Line(C, 1, PlayerHeight - 1, PlayerWidth - 1, PlayerHeight - 1, Rgb(16, 16, 22));
  // The displays: visual area with the title line, track, time and pitch digits, lamps.
  Sunken(C, TRect{8, 20, 148, 77});
  Sunken(C, TRect{160, 30, 190, 51});
  Sunken(C, TRect{196, 30, 268, 51});
  // These coordinates are constants and have to be moved by hand with their controls. Once grown,
  // this field and the one before it share pixel row 52 from x 262 to 269, where the later call
  // wins.
  Sunken(C, TRect{264, 54, 310, 75});
  Sunken(C, TRect{160, 58, 204, 66});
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
    DotText(C, S, 6, 16 * Row + 5, "KORVANA PLAYER", Row ? Rgb(170, 170, 176) : Rgb(240, 240, 250));
    // The 14 characters of the title start at x 6 and take 84 pixels, ending at 90, so the stripes
    // from x 100 on stay clear of them. A longer title needs a later start here.
    for (int32_t X = 100; X < 266; X += 4) Line(C, X, 16 * Row + 7, X, 16 * Row + 9, Dark[Row]);
  }
}

// Button faces of W x H, four glyphs: normal, disabled, pressed, down.
void Faces(TBitmap& B, int32_t W, int32_t H) {
  TCanvas* C = B.Canvas();
  for (int32_t G = 0; G < 4; ++G) {
    const TRect R{W * G, 0, W * G + W, H};
    Fill(C, R, Magenta);
    TColor Top = Rgb(128, 134, 148), Bottom = Rgb(70, 74, 86);
    if (G == 1) Top = Rgb(100, 100, 104), Bottom = Rgb(84, 84, 88);
    // Swapping the shades puts the light at the bottom, so glyphs 2 and 3 look pushed in. Glyph 3
    // differs from 2 by the amber bar, which has to be drawn after the face.
    if (G >= 2) std::swap(Top, Bottom);
    SoftRect(C, R, Rgb(18, 20, 24), Top, Bottom);
    if (G == 3) Fill(C, TRect{R.left + 4, H - 4, R.right - 4, H - 3}, Rgb(255, 176, 40));
  }
}

// Switch faces: off, off pressed, on, on pressed; on lights the lamp strip.
void Switches(TBitmap& B) {
  TCanvas* C = B.Canvas();
  for (int32_t G = 0; G < 4; ++G) {
    const TRect R{28 * G, 0, 28 * G + 28, 12};
    Fill(C, R, Magenta);
    // The glyph number is 2 x on + pressed, unlike the button faces, where 1 is disabled and 2 is
    // pressed. The lamp strip follows On alone and keeps its colour while the switch is held.
    const bool Pressed = G % 2 == 1, On = G >= 2;
    SoftRect(C, R, Rgb(18, 20, 24), Pressed ? Rgb(70, 74, 86) : Rgb(120, 126, 140),
             Pressed ? Rgb(120, 126, 140) : Rgb(70, 74, 86));
    Fill(C, TRect{R.left + 8, 5, R.right - 8, 7}, On ? Rgb(60, 255, 80) : Rgb(30, 60, 34));
  }
}

void Lamps(TBitmap& B) {
  TCanvas* C = B.Canvas();
  // The order is that of the picture's entry: off, drop-out, intermediate, on.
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
    // Each cell is 6 wide with its dots in columns 2 and 3. The colon's dots start at rows 6 and
    // 13, the single point lower at row 17.
    if (Colon) Fill(C, TRect{6 * G + 2, 6, 6 * G + 4, 8}, On[G]);
    Fill(C, TRect{6 * G + 2, Colon ? 13 : 17, 6 * G + 4, Colon ? 15 : 19}, On[G]);
  }
}

TSkinPicture Label(const std::string& Name, const std::vector<std::string>& Texts, int32_t W) {
  // Each text gets a cell W wide, and nothing clips it there, so it may hold at most W / 6
  // characters. An empty text leaves a plain cell: with W 36, "PITCH" starts at 0, the blank cell
  // at 36 and "BPM" at 72.
  const int32_t N = int32_t(Texts.size());
  return Picture(Name, Name, W * N, 7, 24, std::to_string(N) + " x " + std::to_string(W) + " x 7",
                 [Texts, W](TBitmap& B, const TSources& S) {
                   Fill(B.Canvas(), TRect{0, 0, W * int32_t(Texts.size()), 7}, Rgb(44, 46, 62));
                   for (size_t I = 0; I < Texts.size(); ++I)
                     DotText(B.Canvas(), S, W * int32_t(I), 0, Texts[I], LabelColor);
                 });
}

}  // namespace

TSkinList PlayerList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/Player.bml";
  // The position of a picture here is its index in the file. The check at the end compares counts
  // and not order, so a new picture must not shift the others.
  L.Entries = {
      Picture("background", "imgMain", PlayerWidth, PlayerHeight, 24, "1",
              [](TBitmap& B, const TSources&) { Background(B); }),
      Picture("title bar: active, inactive", "imageTitleBar", 272, 32, 24, "2 x 272 x 16 (rows)", TitleBar),
      Picture("small button: normal, disabled, pressed, down", "btnSystem, btnMinimize, btnClose, bends, ranges", 56,
              12, 24, "4 x 14 x 12", [](TBitmap& B, const TSources&) { Faces(B, 14, 12); }),
      Picture("deck button: normal, disabled, pressed, down", "btnPlay1 ... btnPitch1", 112, 16, 24, "4 x 28 x 16",
              [](TBitmap& B, const TSources&) { Faces(B, 28, 16); }),
      Picture("switch: off, off pressed, on, on pressed", "btnShuffle1, btnLoop1, btnSinglePlay1, btnPitchReset1", 112,
              12, 24, "4 x 28 x 12", [](TBitmap& B, const TSources&) { Switches(B); }),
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
                // Cells 0 and 1 are cast straight to the button state of that number, while the
                // third names bsPressed explicitly.
                for (int32_t G = 0; G < 3; ++G)
                  Thumb(B.Canvas(), TRect{10 * G, 0, 10 * G + 10, 16}, TButtonState(G == 2 ? bsPressed : G), true);
              }),
      Picture("pitch thumb: normal, disabled, dragged", "PitchSlider1", 48, 10, 24, "3 x 16 x 10",
              [](TBitmap& B, const TSources&) {
                for (int32_t G = 0; G < 3; ++G)
                  Thumb(B.Canvas(), TRect{16 * G, 0, 16 * G + 16, 10}, TButtonState(G == 2 ? bsPressed : G), false);
              }),
      Picture("visual area", "imageVisual1", 140, 40, 24, "1",
              [](TBitmap& B, const TSources&) {
                Fill(B.Canvas(), TRect{0, 0, 140, 40}, Field);
              }),
  };
  // The count must equal the window's own table exactly and also reach the minimum for this skin
  // file; otherwise the exception leaves the caller without a list.
  if (int32_t(L.Entries.size()) != PlayerBitmapEntries ||
      int32_t(L.Entries.size()) < SkinFileEntriesNeeded("Player.bml"))
    throw std::runtime_error("Player.bml's entries differ from the player window's table");
  return L;
}

}  // namespace skingen
