// The default skin's lists of the main window (app/skins/Rudurerudo/main800.bml and
// main1024.bml): one description drawn at the 800 layout and at the 1024 layout's scale.
// The panels' pictures sink a field under every display of the window's component table,
// so the pictures sit where the controls are.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "SkinGen.h"
#include "layouts/MainLayout.h"

namespace skingen {

// The layout's scaling: Value x Factor + 0.45, rounded to the nearest integer.
int32_t MainScaled(int32_t Value, double Factor) { return int32_t(std::nearbyint(Value * Factor + 0.45)); }

namespace {

const TColor MainField = Rgb(6, 8, 12), MainEdgeDark = Rgb(18, 18, 26), MainEdgeLight = Rgb(92, 98, 122);

// The displays of a panel: the places where the window shows digits, levels and pictures.
bool MainIsDisplay(const TLayoutItem& I) {
  return I.Class == "TMMLEDLABEL" || I.Class == "TMMBitmapLEDDigit" || I.Class == "TMMBitmapLabel" ||
         I.Class == "TMMLevel" || I.Class == "TMMSpectrum" || I.Class == "TMMOscope" || I.Class == "TMMLEDGauge" ||
         I.Class == "TMMDIBControl" || I.Name.rfind("ImageVisual", 0) == 0;
}

void MainSunken(TCanvas* C, TRect R) {
  R = TRect{R.left - 1, R.top - 1, R.right + 1, R.bottom + 1};
  Fill(C, R, MainField);
  Line(C, R.left, R.top, R.right - 1, R.top, MainEdgeDark);
  Line(C, R.left, R.top, R.left, R.bottom - 1, MainEdgeDark);
  Line(C, R.left + 1, R.bottom - 1, R.right - 1, R.bottom - 1, MainEdgeLight);
  Line(C, R.right - 1, R.top + 1, R.right - 1, R.bottom - 1, MainEdgeLight);
}

// A panel's picture: a gradient with raised edges and a field under each display that
// the table places on Panel.
TSkinPicture MainPanel(const std::string& What, const std::string& Panel, int32_t W, int32_t H, double F, TColor Top,
                       TColor Bottom) {
  const int32_t SW = MainScaled(W, F), SH = MainScaled(H, F);
  return Picture(What, Panel, SW, SH, 24, "1", [=](TBitmap& B, const TSources&) {
    TCanvas* C = B.Canvas();
    VerticalGradient(C, TRect{0, 0, SW, SH}, Top, Bottom);
    Line(C, 0, 0, SW - 1, 0, MainEdgeLight);
    Line(C, 0, 0, 0, SH - 1, MainEdgeLight);
    Line(C, SW - 1, 1, SW - 1, SH - 1, MainEdgeDark);
    Line(C, 1, SH - 1, SW - 1, SH - 1, MainEdgeDark);
    for (const TLayoutItem& I : MainLayoutItems())
      if (I.Parent == Panel && MainIsDisplay(I))
        MainSunken(C, TRect{MainScaled(I.Bounds.left, F), MainScaled(I.Bounds.top, F), MainScaled(I.Bounds.right, F),
                            MainScaled(I.Bounds.bottom, F)});
  });
}

TSkinPicture MainUnused(int32_t Index) {
  return Picture("unused " + std::to_string(Index), "", 1, 1, 24, "1", [](TBitmap& B, const TSources&) {
    Fill(B.Canvas(), TRect{0, 0, 1, 1}, Magenta);
  });
}

// Four button glyphs (off, off pressed, on, on pressed) with one or two list strokes.
TSkinPicture MainWaitListButton(const std::string& What, int32_t Lists, double F) {
  const int32_t GW = MainScaled(18, F), GH = MainScaled(10, F);
  return Picture(What, "btnShowWaitList", 4 * GW, GH, 24, "4 x " + std::to_string(GW) + " x " + std::to_string(GH),
                 [=](TBitmap& B, const TSources&) {
                   TCanvas* C = B.Canvas();
                   for (int32_t G = 0; G < 4; ++G) {
                     const TRect R{G * GW, 0, G * GW + GW, GH};
                     const bool Down = G % 2 == 1;
                     SoftRect(C, R, Rgb(20, 22, 30), Down ? Rgb(50, 54, 70) : Rgb(110, 116, 140),
                              Down ? Rgb(90, 96, 120) : Rgb(58, 62, 80));
                     const TColor Mark = G >= 2 ? Rgb(120, 230, 120) : Rgb(210, 214, 230);
                     for (int32_t K = 0; K < Lists; ++K) {
                       const int32_t X = R.left + GW / 2 + (Lists == 1 ? 0 : (K == 0 ? -GW / 6 : GW / 6));
                       Line(C, X, GH / 4, X, GH - GH / 4, Mark);
                     }
                   }
                 });
}

// The fade menu's pictures: the default curve (Mode 0) and fade modes 1 to 6, the
// outgoing title falling and the incoming one rising, overlapping less with each mode.
// Menus keep their size in the large layout, so the pictures do too.
TSkinPicture MainFadePicture(int32_t Mode) {
  const int32_t S = 16;
  const std::string Name = Mode == 0 ? "fade menu: default curve" : "fade menu: mode " + std::to_string(Mode);
  return Picture(Name, Mode == 0 ? "menDefaultFade" : "menFade" + std::to_string(Mode), S, S, 24, "1",
                 [=](TBitmap& B, const TSources&) {
                   TCanvas* C = B.Canvas();
                   Fill(C, TRect{0, 0, S, S}, Magenta);
                   FadeCurve(C, TRect{1, 1, S - 1, S - 1}, Mode, Rgb(230, 90, 80), Rgb(90, 200, 110));
                 });
}

TSkinPicture MainClockFace(double F) {
  const int32_t W = MainScaled(48, F), H = MainScaled(44, F);
  return Picture("clock face", "Clock", W, H, 24, "1", [=](TBitmap& B, const TSources&) {
    TCanvas* C = B.Canvas();
    Fill(C, TRect{0, 0, W, H}, Magenta);
    const double CX = (W - 1) / 2.0, CY = (H - 1) / 2.0, R = std::min(W, H) / 2.0 - 1;
    for (int32_t K = 0; K < 12; ++K) {
      const double A = K * 3.14159265358979 / 6;
      const int32_t Len = K % 3 == 0 ? 4 : 2;
      Line(C, int32_t(std::lround(CX + std::sin(A) * R)), int32_t(std::lround(CY - std::cos(A) * R)),
           int32_t(std::lround(CX + std::sin(A) * (R - Len))), int32_t(std::lround(CY - std::cos(A) * (R - Len))),
           Rgb(200, 206, 226));
    }
  });
}

TSkinPicture MainStateImage(bool Checked, double F) {
  const int32_t S = MainScaled(16, F);
  return Picture(Checked ? "state image: checked" : "state image: unchecked", "StateImages", S, S, 24, "1",
                 [=](TBitmap& B, const TSources&) {
                   TCanvas* C = B.Canvas();
                   Fill(C, TRect{0, 0, S, S}, Magenta);
                   SoftRect(C, TRect{3, 3, S - 3, S - 3}, Rgb(30, 32, 44), Rgb(200, 204, 220), Rgb(150, 156, 176));
                   if (Checked) {
                     Line(C, 5, S / 2, S / 2 - 1, S - 6, Rgb(30, 120, 40));
                     Line(C, S / 2 - 1, S - 6, S - 6, 5, Rgb(30, 120, 40));
                   }
                 });
}

// ---------------------------------------------------------------------------------
// The glyphs of the window's buttons, digits and sliders. Each entry is drawn at the
// size of the table's rows that show it (scaled for the large layout); rows sharing an
// entry share their size and glyph count.

// Push buttons: normal, disabled, pressed, down. Switch buttons (the owner picks the
// glyph by the switch state): off, off pressed, on, on pressed, and disabled as a fifth.
enum TMainButtonKind { mbPush, mbSwitch };

struct TMainGlyphs {
  int32_t Index;
  // A text in the dot font, or "@" and the name of a drawn mark; for the digits "digits",
  // "colon", "point" or "sign"; "track" for a slider (its thumb is the next entry); for
  // a lamp "lamp:" and its glyphs' colours.
  const char* Mark;
  TMainButtonKind Kind = mbPush;
  // The glyphs the window gives the control when it differs from its row's.
  int32_t Glyphs = 0;
  // The entry a row shows in another state, drawn at the size of the entry the row starts
  // with (0: the entry's own row).
  int32_t SizeOf = 0;
};

// clang-format off
const TMainGlyphs MainGlyphTable[] = {
  {13, "@system"}, {14, "@minimize"}, {15, "@close"}, {16, "TIME"}, {17, "@play"}, {18, "CUE"},
  {19, "@cueplay"}, {20, "@trackback"}, {21, "@trackforward"}, {22, "@seekback"}, {23, "@seekforward"},
  {24, "TMP"}, {25, "1"}, {26, "LOOP"}, {27, "SHUF"}, {28, "SMP"}, {29, "MUTE", mbSwitch}, {30, "MON1", mbSwitch, 5},
  {32, "MON2", mbSwitch, 5}, {33, "PITCH"}, {34, "@minus"}, {35, "@plus"}, {36, "MATCH"}, {37, "RESET"}, {38, "@pad"},
  {39, "A"}, {40, "B"}, {41, "LOAD"}, {42, "EQ 1"}, {43, "EQ 2"}, {44, "EQ 3"}, {45, "ON"}, {46, "RESET"},
  {47, "MON"}, {48, "REC"}, {50, "STOP"}, {51, "VOICE"}, {52, "P1"}, {53, "P2"}, {54, "P3"}, {55, "P4"},
  {56, "P5"}, {57, "AGC"}, {58, "MON", mbSwitch, 5}, {59, "M", mbSwitch}, {60, "A"}, {61, "B"}, {62, "C"},
  {63, "@previous"}, {64, "@play"}, {65, "@stop"}, {66, "@next"},
  // The cross-fade panel: the automatic-play switch, Start Fade and the fade modes' curves.
  {159, "AUTO", mbSwitch}, {160, "START"}, {161, "@fade1"}, {162, "@fade2"}, {163, "@fade3"}, {164, "@fade4"},
  {165, "@fade5"}, {166, "@fade6"},
  // The panel switches: the lists' row, the ripper panel's, the mixer's and the others'.
  // The CD panel: eject, the mode switches, and the action buttons of the reader and
  // encoder modes (copy, database query, encoding) and of the writer mode (write, test
  // write, erase), which the mode puts on the same buttons.
  {128, "@eject"}, {129, "READ"}, {130, "WRITE"}, {132, "ENC"}, {137, "COPY"}, {138, "CDDB"}, {139, "MP3"},
  {147, "WRITE", mbPush, 0, 137}, {148, "TEST", mbPush, 0, 138}, {149, "ERASE", mbPush, 0, 139},
  {169, "GROUPS", mbSwitch}, {170, "FILES"}, {171, "MIXER"}, {172, "CD"}, {173, "INFO"}, {174, "WEB"},
  {175, "F"}, {176, "M"}, {177, "CD"}, {178, "I"}, {179, "W"},
  {121, "FILES"}, {122, "CD"}, {123, "AGC", mbSwitch}, {124, "INFO"}, {125, "MIXER"}, {126, "REC"}, {127, "EQ"},
  // The lists' buttons: clear, load, add files, add a folder, remove, select all, invert,
  // select none, title information, the archive's sort switch, saving a deck's list and
  // the archive search.
  {185, "NEW"}, {186, "LOAD"}, {187, "ADD"}, {188, "DIR"}, {189, "DEL"}, {190, "ALL"}, {191, "INV"},
  {192, "NONE"}, {193, "INFO"}, {194, "SORT"}, {195, "SAVE"}, {196, "FIND"},
  {70, "digits"}, {71, "colon"}, {72, "point"}, {73, "digits"}, {74, "sign"}, {75, "point"},
  // Lamps: "lamp:" and a colour per glyph (o off, r red, a amber, g green, b blue);
  // "lamp:fade" rises in eight steps.
  {100, "lamp:orag"}, {101, "lamp:oaaa"}, {102, "lamp:ob"}, {103, "lamp:or"}, {104, "lamp:fade"}, {105, "lamp:rg"},
  {106, "lamp:oago"}, {107, "lamp:or"}, {108, "lamp:og"}, {109, "lamp:og"}, {167, "lamp:g"},
  {80, "track"}, {82, "track"}, {84, "track"}, {86, "track"}, {88, "track"}, {90, "track"}, {92, "track"},
  {94, "track"}, {96, "track"}, {98, "track"},
};
// clang-format on

}  // namespace

// The rows that show an entry: all of one size and glyph count.
const TLayoutItem& MainRowOf(int32_t Index) {
  static const std::vector<TLayoutItem> Items = MainLayoutItems();
  const TLayoutItem* First = nullptr;
  for (const TLayoutItem& I : Items) {
    if (I.BitmapIndex != Index) continue;
    if (!First) {
      First = &I;
    } else if (I.Bounds.right - I.Bounds.left != First->Bounds.right - First->Bounds.left ||
               I.Bounds.bottom - I.Bounds.top != First->Bounds.bottom - First->Bounds.top ||
               I.Glyphs != First->Glyphs) {
      throw std::runtime_error("the main window's rows " + First->Name + " and " + I.Name + " share entry " +
                               std::to_string(Index) + " at different sizes");
    }
  }
  if (!First) throw std::runtime_error("no row of the main window shows entry " + std::to_string(Index));
  return *First;
}

namespace {

// A triangle Size pixels deep pointing right (Way 1) or left (Way -1), its flat side at X.
void MainTriangle(TCanvas* C, int32_t X, int32_t CY, int32_t Size, int32_t Way, TColor Color) {
  for (int32_t K = 0; K < Size; ++K) Line(C, X + Way * K, CY - (Size - 1 - K), X + Way * K, CY + (Size - 1 - K), Color);
}

// The drawn marks, centred in R.
void MainMark(TCanvas* C, const TSources& S, const TRect& R, const std::string& Mark, TColor Color) {
  const int32_t CX = (R.left + R.right) / 2, CY = (R.top + R.bottom - 1) / 2;
  const int32_t Size = std::max(2, std::min(R.right - R.left, R.bottom - R.top) / 3);
  if (Mark.empty() || Mark[0] != '@') {
    const int32_t W = int32_t(Mark.size()) * 6 - 1;
    DotText(C, S, CX - W / 2, CY - 3, Mark, Color);
  } else if (Mark == "@play") {
    MainTriangle(C, CX - Size / 2, CY, Size, 1, Color);
  } else if (Mark == "@cueplay") {
    Fill(C, TRect{CX - Size / 2 - 3, CY - Size + 1, CX - Size / 2 - 1, CY + Size}, Color);
    MainTriangle(C, CX - Size / 2 + 1, CY, Size, 1, Color);
  } else if (Mark == "@seekforward" || Mark == "@trackforward" || Mark == "@next") {
    const int32_t T = std::max(2, Size * 2 / 3);
    MainTriangle(C, CX - T, CY, T, 1, Color);
    MainTriangle(C, CX, CY, T, 1, Color);
    if (Mark != "@seekforward") Line(C, CX + T, CY - T + 1, CX + T, CY + T - 1, Color);
  } else if (Mark == "@seekback" || Mark == "@trackback" || Mark == "@previous") {
    const int32_t T = std::max(2, Size * 2 / 3);
    MainTriangle(C, CX + T - 1, CY, T, -1, Color);
    MainTriangle(C, CX - 1, CY, T, -1, Color);
    if (Mark != "@seekback") Line(C, CX - T - 1, CY - T + 1, CX - T - 1, CY + T - 1, Color);
  } else if (Mark == "@up" || Mark == "@down") {
    const int32_t T = std::max(2, (std::min(R.right - R.left, R.bottom - R.top) - 2) / 2);
    for (int32_t K = 0; K < T; ++K) {
      const int32_t Y = Mark == "@up" ? CY - T / 2 + K : CY + T / 2 - K;
      Line(C, CX - K, Y, CX + K, Y, Color);
    }
  } else if (Mark == "@eject") {
    // A triangle pointing up over a bar.
    const int32_t T = std::max(2, Size);
    for (int32_t K = 0; K < T; ++K) Line(C, CX - K, CY - T + 1 + K, CX + K, CY - T + 1 + K, Color);
    Fill(C, TRect{CX - T + 1, CY + 2, CX + T, CY + 4}, Color);
  } else if (Mark == "@record") {
    // A round dot.
    for (int32_t Y = -Size; Y <= Size; ++Y) {
      const int32_t Half = int32_t(std::sqrt(double(Size * Size - Y * Y)) + 0.3);
      Line(C, CX - Half, CY + Y, CX + Half, CY + Y, Color);
    }
  } else if (Mark == "@forward" || Mark == "@backward" || Mark == "@both") {
    // An arrow's shaft with its head at the end it points to, or at both.
    const int32_t T = std::max(2, Size * 2 / 3), Reach = Size + T;
    const bool Right = Mark != "@backward", Left = Mark != "@forward";
    Fill(C, TRect{CX - Reach + (Left ? T : 0), CY, CX + Reach - (Right ? T : 0) + 1, CY + 2}, Color);
    // Each head twice, a row apart, so that it sits even on the two rows of the shaft.
    for (int32_t Row = 0; Row < 2; ++Row) {
      if (Right) MainTriangle(C, CX + Reach - T + 1, CY + Row, T + 1, 1, Color);
      if (Left) MainTriangle(C, CX - Reach + T - 1, CY + Row, T + 1, -1, Color);
    }
  } else if (Mark == "@stop") {
    Fill(C, TRect{CX - Size + 1, CY - Size + 1, CX + Size, CY + Size}, Color);
  } else if (Mark == "@minus" || Mark == "@plus") {
    Fill(C, TRect{CX - Size, CY, CX + Size + 1, CY + 2}, Color);
    if (Mark == "@plus") Fill(C, TRect{CX, CY - Size + 1, CX + 2, CY + Size + 1}, Color);
  } else if (Mark == "@close") {
    Line(C, CX - Size, CY - Size, CX + Size, CY + Size, Color);
    Line(C, CX - Size, CY + Size, CX + Size, CY - Size, Color);
  } else if (Mark == "@minimize") {
    Line(C, CX - Size, CY + Size, CX + Size, CY + Size, Color);
  } else if (Mark == "@system") {
    Fill(C, TRect{CX - Size, CY - 1, CX + Size + 1, CY + 1}, Color);
    Fill(C, TRect{CX - Size, CY - Size, CX + Size + 1, CY - Size + 1}, Color);
    Fill(C, TRect{CX - Size, CY + Size - 1, CX + Size + 1, CY + Size}, Color);
  } else if (Mark.rfind("@fade", 0) == 0) {
    FadeCurve(C, TRect{R.left + 3, R.top + 2, R.right - 3, R.bottom - 2}, std::stoi(Mark.substr(5)), Color, Color);
  } else if (Mark == "@pad") {
    SoftRect(C, TRect{R.left + 4, R.top + 4, R.right - 4, R.bottom - 6}, Rgb(20, 22, 30), Color, Rgb(60, 64, 84));
  } else {
    throw std::runtime_error("no mark " + Mark);
  }
}

// A button's strip: Glyphs faces of W x H side by side.
void MainButtonStrip(TBitmap& B, const TSources& S, int32_t W, int32_t H, int32_t Glyphs, const std::string& Mark,
                     TMainButtonKind Kind) {
  TCanvas* C = B.Canvas();
  for (int32_t G = 0; G < Glyphs; ++G) {
    const TRect R{G * W, 0, G * W + W, H};
    const bool Disabled = Kind == mbPush ? G == 1 : G == 4;
    const bool Pressed = Kind == mbPush ? G >= 2 : G == 1 || G == 3;
    const bool Lit = Kind == mbPush ? G == 3 : G == 2 || G == 3;
    Fill(C, R, Magenta);
    TColor Top = Rgb(112, 118, 140), Bottom = Rgb(58, 62, 80);
    if (Disabled) Top = Rgb(78, 80, 88), Bottom = Rgb(60, 62, 68);
    if (Pressed) std::swap(Top, Bottom);
    SoftRect(C, R, Rgb(16, 18, 24), Top, Bottom);
    if (!Pressed && !Disabled) Line(C, R.left + 2, 1, R.right - 3, 1, Rgb(150, 156, 178));
    const TColor Ink = Disabled ? Rgb(104, 106, 114)
                       : Lit    ? (Kind == mbSwitch ? Rgb(110, 240, 120) : Rgb(255, 184, 48))
                                : Rgb(226, 230, 242);
    const int32_t Shift = Pressed ? 1 : 0;
    MainMark(C, S, TRect{R.left + Shift, R.top + Shift, R.right + Shift, R.bottom + Shift}, Mark, Ink);
  }
}

// Seven segments filling a W x H cell at (X, Y), Side pixels in from its left and right;
// Lit names the segments that are on.
void MainSegments(TCanvas* C, int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Lit, TColor On, TColor Off,
                  int32_t Side) {
  const int32_t T = std::max(2, W / 6), X0 = X + Side, X1 = X + W - Side, Y0 = Y + 1, Y1 = Y + H - 1;
  const int32_t M = Y + H / 2 - T / 2;
  const struct {
    char Name;
    TRect R;
  } Segments[] = {{'a', {X0 + T, Y0, X1 - T, Y0 + T}}, {'g', {X0 + T, M, X1 - T, M + T}},
                  {'d', {X0 + T, Y1 - T, X1 - T, Y1}}, {'f', {X0, Y0 + T, X0 + T, M}},
                  {'b', {X1 - T, Y0 + T, X1, M}},      {'e', {X0, M + T, X0 + T, Y1 - T}},
                  {'c', {X1 - T, M + T, X1, Y1 - T}}};
  for (const auto& S : Segments) Fill(C, S.R, Lit.find(S.Name) != std::string::npos ? On : Off);
}

// A digit strip: 11 cells (blank, 0-9) per row, a row per colour. The colon and the
// point show in every cell but the blank one; the sign's blank cell is the minus.
void MainDigitStrip(TBitmap& B, const TSources& S, int32_t W, int32_t H, int32_t Rows, const std::string& Mark,
                    int32_t Side = 2) {
  TCanvas* C = B.Canvas();
  const TColor On[3] = {Rgb(40, 255, 64), Rgb(255, 48, 32), Rgb(255, 184, 40)};
  const TColor Off[3] = {Rgb(14, 40, 18), Rgb(46, 14, 10), Rgb(46, 34, 10)};
  Fill(C, TRect{0, 0, 11 * W, Rows * H}, clBlack);
  for (int32_t Row = 0; Row < Rows; ++Row)
    for (int32_t Col = 0; Col < 11; ++Col) {
      const int32_t X = Col * W, Y = Row * H, D = std::max(2, W / 3);
      const int32_t L = X + (W - D) / 2;
      if (Mark == "digits" || Mark == "sign") {
        const std::string Lit = Col > 0 ? S.Segments[size_t(Col - 1)] : Mark == "sign" ? "g" : "";
        MainSegments(C, X, Y, W, H, Lit, On[Row % 3], Off[Row % 3], Side);
      } else if (Col > 0) {
        if (Mark == "colon") Fill(C, TRect{L, Y + H / 3 - D / 2, L + D, Y + H / 3 - D / 2 + D}, On[Row % 3]);
        const int32_t Low = Mark == "colon" ? Y + 2 * H / 3 - D / 2 : Y + H - 1 - D;
        Fill(C, TRect{L, Low, L + D, Low + D}, On[Row % 3]);
      }
    }
}

// A lamp's strip: Glyphs round lamps of W x H side by side on the see-through colour.
void MainLampStrip(TBitmap& B, int32_t W, int32_t H, int32_t Glyphs, const std::string& Colours) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, Glyphs * W, H}, Magenta);
  auto Lit = [](char K) {
    switch (K) {
      case 'r': return Rgb(255, 56, 40);
      case 'a': return Rgb(255, 184, 40);
      case 'g': return Rgb(60, 240, 80);
      case 'b': return Rgb(80, 160, 255);
      default: return Rgb(44, 46, 56);
    }
  };
  const int32_t D = std::max(2, std::min(W, H) - 4);
  for (int32_t G = 0; G < Glyphs; ++G) {
    const int32_t X = G * W + (W - D) / 2, Y = (H - D) / 2;
    C->Pen()->SetColor(Rgb(14, 14, 18));
    if (Colours == "fade") {
      // A bar of G + 1 eighths, green to amber.
      Fill(C, TRect{X, Y, X + D, Y + D}, Rgb(30, 32, 40));
      const int32_t Top = Y + D - (G + 1) * D / Glyphs;
      Fill(C, TRect{X + 1, Top, X + D - 1, Y + D - 1}, G >= Glyphs - 2 ? Rgb(255, 184, 40) : Rgb(60, 240, 80));
      continue;
    }
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Lit(Colours[size_t(G) % Colours.size()]));
    C->Ellipse(X, Y, X + D, Y + D);
  }
}

// A slider's groove along its W x H track, ends and sides see-through.
void MainTrack(TBitmap& B, int32_t W, int32_t H, bool Upright) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, W, H}, Magenta);
  const int32_t Across = Upright ? W : H, Along = Upright ? H : W, Mid = Across / 2;
  for (int32_t K = 2; K < Along - 2; ++K) {
    auto Px = [&](int32_t A, TColor Color) { Upright ? C->SetPixels(A, K, Color) : C->SetPixels(K, A, Color); };
    Px(Mid - 2, Rgb(10, 10, 14));
    Px(Mid - 1, Rgb(24, 24, 30));
    Px(Mid, Rgb(24, 24, 30));
    Px(Mid + 1, Rgb(120, 124, 144));
  }
}

// The thumb's size on a W x H slider.
TPoint MainThumbSize(int32_t W, int32_t H, bool Upright, double F) {
  return Upright ? TPoint{W, MainScaled(10, F)} : TPoint{MainScaled(8, F), H};
}

void MainAddGlyphs(TSkinList& L, double F) {
  for (const TMainGlyphs& G : MainGlyphTable) {
    const TLayoutItem& Row = MainRowOf(G.SizeOf ? G.SizeOf : G.Index);
    const int32_t W = MainScaled(Row.Bounds.right - Row.Bounds.left, F);
    const int32_t H = MainScaled(Row.Bounds.bottom - Row.Bounds.top, F);
    const std::string Mark = G.Mark, For = Row.Name;
    const int32_t N = G.Glyphs > 0 ? G.Glyphs : std::max(Row.Glyphs, 1);
    const std::string Cells = std::to_string(N) + " x " + std::to_string(W) + " x " + std::to_string(H);
    if (Row.Class == "TMMBitmapButton") {
      // The button centres its glyph: two pixels all round stay free for the frame it
      // draws when the pointer is over it or it is down.
      const int32_t W = MainScaled(Row.Bounds.right - Row.Bounds.left, F) - 4;
      const int32_t H = MainScaled(Row.Bounds.bottom - Row.Bounds.top, F) - 4;
      const std::string Cells = std::to_string(N) + " x " + std::to_string(W) + " x " + std::to_string(H);
      const TMainButtonKind Kind = G.Kind;
      L.Entries[size_t(G.Index)] =
          Picture("button: " + Mark, For, N * W, H, 24, Cells,
                  [=](TBitmap& B, const TSources& S) { MainButtonStrip(B, S, W, H, N, Mark, Kind); });
    } else if (Row.Class == "TMMBitmapListImage") {
      const std::string Colours = Mark.substr(Mark.find(':') + 1);
      L.Entries[size_t(G.Index)] = Picture(Mark, For, N * W, H, 24, Cells,
                                           [=](TBitmap& B, const TSources&) { MainLampStrip(B, W, H, N, Colours); });
    } else if (Row.Class == "TMMBitmapLEDDigit") {
      L.Entries[size_t(G.Index)] =
          Picture("LED " + Mark, For, 11 * W, N * H, 24,
                  "11 x " + std::to_string(W) + " by " + std::to_string(N) + " x " + std::to_string(H),
                  [=](TBitmap& B, const TSources& S) { MainDigitStrip(B, S, W, H, N, Mark); });
    } else {
      const bool Upright = H > W;
      const TPoint T = MainThumbSize(W, H, Upright, F);
      L.Entries[size_t(G.Index)] = Picture("slider track", For, W, H, 24, "1",
                                           [=](TBitmap& B, const TSources&) { MainTrack(B, W, H, Upright); });
      L.Entries[size_t(G.Index + 1)] = Picture(
          "slider thumb: normal, disabled, dragged", For, 3 * T.x, T.y, 24,
          "3 x " + std::to_string(T.x) + " x " + std::to_string(T.y), [=](TBitmap& B, const TSources&) {
            for (int32_t K = 0; K < 3; ++K)
              Thumb(B.Canvas(), TRect{K * T.x, 0, K * T.x + T.x, T.y}, TButtonState(K == 2 ? bsPressed : K), !Upright);
          });
    }
  }
}

}  // namespace

void MainPushButtonStrip(TBitmap& B, const TSources& S, int32_t W, int32_t H, const std::string& Mark) {
  MainButtonStrip(B, S, W, H, 4, Mark, mbPush);
}

TSkinPicture MainButtonFaces(const std::string& For, int32_t W, int32_t H, const std::string& Mark, bool Switch) {
  return Picture(std::string(Switch ? "switch: " : "button: ") + Mark, For, 4 * W, H, 24,
                 "4 x " + std::to_string(W) + " x " + std::to_string(H), [=](TBitmap& B, const TSources& S) {
                   MainButtonStrip(B, S, W, H, 4, Mark, Switch ? mbSwitch : mbPush);
                 });
}

void MainDigitCells(TBitmap& B, const TSources& S, int32_t W, int32_t H, int32_t Rows, int32_t Side) {
  MainDigitStrip(B, S, W, H, Rows, "digits", Side);
}

TSkinList MainList(int32_t Width) {
  const double F = Width == 1024 ? 1.28 : 1.0;
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/main" + std::to_string(Width) + ".bml";
  for (int32_t I = 0; I < mpEntries; ++I) L.Entries.push_back(MainUnused(I));
  const TColor DeckTop = Rgb(62, 64, 86), DeckBottom = Rgb(36, 38, 52);
  L.Entries[0] = MainPanel("deck panel", "PanelDeck1", 336, 200, F, DeckTop, DeckBottom);
  L.Entries[3] = MainPanel("mixer panel", "MixerPanel", 464, 160, F, Rgb(54, 58, 76), Rgb(32, 34, 46));
  L.Entries[4] = MainPanel("ripper deck panel", "PanelDeck3", 376, 160, F, DeckTop, DeckBottom);
  L.Entries[133] = MainPanel("CD list buttons", "ButtonClientPanel4", 408, 16, F, Rgb(66, 68, 90), Rgb(44, 46, 62));
  L.Entries[134] = MainPanel("CD list panel", "RipperClientPanel", 424, 160, F, Rgb(54, 58, 76), Rgb(32, 34, 46));
  L.Entries[5] = MainPanel("equaliser panel", "EQPanel", 336, 160, F, Rgb(50, 56, 72), Rgb(30, 34, 44));
  L.Entries[6] = MainPanel("recorder panel", "RecordPanel", 336, 160, F, Rgb(58, 50, 60), Rgb(34, 30, 38));
  L.Entries[7] =
      MainPanel("cross-fade panel: two lists", "FadeClientPanel", 128, 200, F, Rgb(70, 72, 96), Rgb(40, 42, 58));
  L.Entries[8] =
      MainPanel("cross-fade panel: wait list", "FadeClientPanel", 143, 200, F, Rgb(70, 72, 96), Rgb(40, 42, 58));
  L.Entries[1] = MainPanel("deck 1 list buttons", "ButtonClientPanel1", 324, 16, F, Rgb(66, 68, 90), Rgb(44, 46, 62));
  L.Entries[9] = MainPanel("deck 2 list buttons", "ButtonClientPanel2", 324, 16, F, Rgb(66, 68, 90), Rgb(44, 46, 62));
  L.Entries[10] =
      MainPanel("deck 2 list buttons: wait list", "ButtonClientPanel2", 588, 16, F, Rgb(66, 68, 90), Rgb(44, 46, 62));
  L.Entries[11] = MainPanel("file-list buttons: explorer alone", "ButtonClientPanel3", 800, 16, F, Rgb(66, 68, 90),
                            Rgb(44, 46, 62));
  L.Entries[12] = MainPanel("file-list buttons: explorer above a panel", "ButtonClientPanel3", 800, 16, F,
                            Rgb(56, 58, 78), Rgb(36, 38, 52));
  L.Entries[31] = MainWaitListButton("wait-list button: show double lists", 2, F);
  L.Entries[49] = MainWaitListButton("wait-list button: show single wait list", 1, F);
  // The monitor strips' meters take their background from point 2,1 of it.
  L.Entries[111] = Picture("monitor meter background", "LevelMonitor1 ... LevelMonitor4", MainScaled(12, F),
                           MainScaled(26, F), 24, "1", [=](TBitmap& B, const TSources&) {
                             Fill(B.Canvas(), TRect{0, 0, B.Width(), B.Height()}, MainField);
                           });
  for (int32_t Mode = 0; Mode <= 6; ++Mode) L.Entries[size_t(114 + Mode)] = MainFadePicture(Mode);
  L.Entries[131] = MainClockFace(F);
  L.Entries[135] = MainStateImage(false, F);
  L.Entries[136] = MainStateImage(true, F);
  MainAddGlyphs(L, F);
  MainAddLabelFonts(L, F);
  MainAddImages(L, F);
  // The explorer's picture: its rows from the fifth on repeat down an enlarged explorer.
  // The corner image shows in its button row while it is enlarged.
  L.Entries[2] = MainPanel("explorer panel", "ExplorerPanel", 800, 106, F, Rgb(58, 60, 80), Rgb(40, 42, 56));
  L.Entries[110] = Picture("resize corner", "imgResizeCorner", MainScaled(12, F), MainScaled(12, F), 24, "1",
                           [](TBitmap& B, const TSources&) {
                             TCanvas* C = B.Canvas();
                             const int32_t N = B.Width();
                             Fill(C, TRect{0, 0, N, N}, Rgb(44, 46, 62));
                             for (int32_t K = 2; K < N; K += 3) Line(C, K, N - 1, N - 1, K, Rgb(153, 169, 196));
                           });
  L.Entries[141] = MainPanel("dynamics panel", "DynamicsPanel", 464, 160, F, Rgb(50, 60, 58), Rgb(30, 36, 34));
  return L;
}

}  // namespace skingen
