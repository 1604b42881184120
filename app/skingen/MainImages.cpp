// The main window's images that show a word or a state: the decks' time-mode and
// pitch-mode images, the cue-memory keys, the sampler's step images and pad field, the
// monitor strips' idle meter, the cross-fade panel's caption and the title bar. Each
// entry is drawn at the size of the table's rows that show it, one glyph per state side
// by side on the see-through colour.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SkinGen.h"
#include "layouts/MainLayout.h"

namespace skingen {

void FadeCurve(TCanvas* C, const TRect& R, int32_t Mode, TColor Out, TColor In) {
  const int32_t Gap = Mode * (R.right - R.left) / 8;
  Line(C, R.left, R.top, R.right - 1 - Gap, R.bottom - 1, Out);
  Line(C, R.left + Gap, R.bottom - 1, R.right - 1, R.top, In);
}

namespace {

const TColor ImageInk = Rgb(226, 230, 242), ImageAmber = Rgb(255, 184, 48), ImageGreen = Rgb(110, 240, 120);

// Text in the dot font, centred in R.
void ImageText(TCanvas* C, const TSources& S, const TRect& R, const std::string& Text, TColor Color) {
  const int32_t W = int32_t(Text.size()) * 6 - 1;
  DotText(C, S, (R.left + R.right - W) / 2, (R.top + R.bottom - 7) / 2, Text, Color);
}

// A quarter note centred in R: the tempo read-out's unit.
void ImageNote(TCanvas* C, const TRect& R, TColor Color) {
  const int32_t X = (R.left + R.right) / 2 - 2, Bottom = (R.top + R.bottom + 7) / 2;
  Fill(C, TRect{X, Bottom - 2, X + 4, Bottom}, Color);
  Fill(C, TRect{X + 1, Bottom - 3, X + 3, Bottom + 1}, Color);
  Line(C, X + 3, Bottom - 3, X + 3, Bottom - 9, Color);
  Line(C, X + 4, Bottom - 8, X + 5, Bottom - 7, Color);
}

// A triangle pointing up (Way -1) or down (Way 1), centred in R.
void ImageArrow(TCanvas* C, const TRect& R, int32_t Way, TColor Color) {
  const int32_t CX = (R.left + R.right - 1) / 2, CY = (R.top + R.bottom - 1) / 2;
  const int32_t Size = std::max(2, (R.right - R.left) / 2), Tip = CY + Way * (Size / 2);
  for (int32_t K = 0; K < Size; ++K) Line(C, CX - K, Tip - Way * K, CX + K, Tip - Way * K, Color);
}

// The cue-memory keys' looks: a face and its ink.
struct TImageKeyLook {
  TColor Top, Bottom, Ink;
};
const TImageKeyLook ImageKeyIdle{Rgb(112, 118, 140), Rgb(58, 62, 80), ImageInk};
const TImageKeyLook ImageKeyArmed{Rgb(236, 92, 70), Rgb(140, 34, 26), Rgb(255, 240, 230)};
const TImageKeyLook ImageKeyEmpty{Rgb(64, 68, 86), Rgb(38, 40, 54), Rgb(110, 114, 130)};
const TImageKeyLook ImageKeySet{Rgb(112, 118, 140), Rgb(58, 62, 80), ImageGreen};
const TImageKeyLook ImageKeyHere{Rgb(255, 200, 90), Rgb(176, 112, 20), Rgb(30, 24, 10)};

void ImageKey(TCanvas* C, const TSources& S, const TRect& R, const std::string& Text, const TImageKeyLook& Look) {
  SoftRect(C, R, Rgb(16, 18, 24), Look.Top, Look.Bottom);
  ImageText(C, S, R, Text, Look.Ink);
}

// Glyph G of an image in its cell R.
using TImageGlyph = std::function<void(TCanvas* C, const TSources& S, const TRect& R, int32_t G)>;

struct TMainImage {
  int32_t Index;
  std::string What;
  TImageGlyph Draw;
};

TImageGlyph ImageWords(std::vector<std::string> Texts, std::vector<TColor> Inks) {
  return [=](TCanvas* C, const TSources& S, const TRect& R, int32_t G) {
    ImageText(C, S, R, Texts[size_t(G) % Texts.size()], Inks[size_t(G) % Inks.size()]);
  };
}

TImageGlyph ImageKeyGlyph(std::string Text, std::vector<TImageKeyLook> Looks) {
  return [=](TCanvas* C, const TSources& S, const TRect& R, int32_t G) {
    ImageKey(C, S, R, Text, Looks[size_t(G) % Looks.size()]);
  };
}

std::vector<TMainImage> MainImageTable() {
  std::vector<TMainImage> T = {
      {142, "time mode: elapsed", ImageWords({"ELA"}, {ImageAmber})},
      {143, "time mode: remaining", ImageWords({"REM"}, {ImageAmber})},
      // The unit of the pitch read-out: percent of pitch, of tempo, or beats per minute.
      {144, "pitch read-out: pitch, tempo, BPM",
       [](TCanvas* C, const TSources& S, const TRect& R, int32_t G) {
         if (G == 2)
           ImageNote(C, R, ImageInk);
         else
           ImageText(C, S, R, "%", G == 0 ? ImageInk : ImageAmber);
       }},
      {145, "pitch mode: pitch, tempo", ImageWords({"P", "T"}, {ImageInk, ImageAmber})},
      {197, "cue memory: store (normal, armed)", ImageKeyGlyph("MEM", {ImageKeyIdle, ImageKeyArmed})},
      {198, "cue memory: clear (normal, armed)", ImageKeyGlyph("CLR", {ImageKeyIdle, ImageKeyArmed})},
  };
  for (int32_t K = 0; K < 6; ++K)
    T.push_back({199 + K, "cue point " + std::to_string(K + 1) + " (empty, set, here)",
                 ImageKeyGlyph(std::to_string(K + 1), {ImageKeyEmpty, ImageKeySet, ImageKeyHere})});
  T.push_back(
      {154, "step down", [](TCanvas* C, const TSources&, const TRect& R, int32_t) { ImageArrow(C, R, 1, ImageInk); }});
  T.push_back(
      {155, "step up", [](TCanvas* C, const TSources&, const TRect& R, int32_t) { ImageArrow(C, R, -1, ImageInk); }});
  // The plate the pads stand on: it shows around and between them.
  T.push_back({156, "sampler pad field", [](TCanvas* C, const TSources&, const TRect& R, int32_t) {
                 SoftRect(C, R, Rgb(14, 16, 22), Rgb(30, 32, 44), Rgb(20, 22, 30));
               }});
  // The monitor's meter while nothing plays: its spots unlit.
  T.push_back({157, "monitor meter at rest", [](TCanvas* C, const TSources&, const TRect& R, int32_t) {
                 SoftRect(C, R, Rgb(16, 18, 24), Rgb(6, 8, 12), Rgb(6, 8, 12));
                 for (int32_t Y = R.bottom - 3; Y > R.top + 1; Y -= 2)
                   Fill(C, TRect{R.left + 2, Y, R.right - 2, Y + 1}, Rgb(22, 64, 28));
               }});
  T.push_back({158, "cross-fade display: fades, clock", ImageWords({"FADE", "CLOCK"}, {Rgb(150, 170, 210)})});
  // The window's title bar, active and inactive; its bottom edge is the see-through colour
  // (the picture is its own background).
  T.push_back({168, "title bar: active, inactive", [](TCanvas* C, const TSources&, const TRect& R, int32_t G) {
                 VerticalGradient(C, R, G == 0 ? Rgb(74, 80, 116) : Rgb(66, 68, 76),
                                  G == 0 ? Rgb(34, 36, 56) : Rgb(38, 40, 46));
                 Line(C, R.left, R.top, R.right - 1, R.top, G == 0 ? Rgb(120, 128, 170) : Rgb(96, 98, 106));
                 Line(C, R.left, R.bottom - 1, R.right - 1, R.bottom - 1, Rgb(12, 12, 18));
               }});
  return T;
}

}  // namespace

void MainAddImages(TSkinList& L, double F) {
  for (const TMainImage& I : MainImageTable()) {
    const TLayoutItem& Row = MainRowOf(I.Index);
    const int32_t W = MainScaled(Row.Bounds.right - Row.Bounds.left, F);
    const int32_t H = MainScaled(Row.Bounds.bottom - Row.Bounds.top, F);
    const int32_t N = std::max(Row.Glyphs, 1);
    const TImageGlyph Draw = I.Draw;
    L.Entries.at(size_t(I.Index)) = Picture(I.What, Row.Name, N * W, H, 24,
                                            std::to_string(N) + " x " + std::to_string(W) + " x " + std::to_string(H),
                                            [=](TBitmap& B, const TSources& S) {
                                              Fill(B.Canvas(), TRect{0, 0, N * W, H}, Magenta);
                                              for (int32_t G = 0; G < N; ++G)
                                                Draw(B.Canvas(), S, TRect{G * W, 0, G * W + W, H}, G);
                                            });
  }
}

}  // namespace skingen
