// The redraws the main window runs at timer rate, on the headless presentation, against
// QPainter composing the same pictures on a QImage (the backgrounds drawn with drawImage,
// each glyph with its key colour made a mask once): a slider's thumb move on a 40 x 200
// fader and a 200 x 40 slider, a double-buffered button drawn at once, eight cascaded LED
// digits showing a new time, and an LED label of 40 characters stepping once, composed in
// its buffer and shown through the parent's window or handed to OnDrawBitmap. The table
// at the end gives the redraws per second of each and how fast ours is against QPainter.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "AgainstQt.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMLEDLbl.h"
#include "present/Present.h"
#include "vcl/Forms.h"
#include "visual/MMBmpLst.h"
#include "win/Library.h"
#include "win/Resources.h"
#include "win/Windows.h"

namespace {

TForm* TheForm() { return benchqt::HeadlessForm(640, 480); }

TMMBitmapList* Skin() {
  static TMMBitmapList* List = [] {
    auto* L = new TMMBitmapList(nullptr);
    L->LoadFromFile(
        (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS/Rudurerudo/controls.bml").string());
    return L;
  }();
  return List;
}

// A skin entry as a QImage, its magenta made transparent when Keyed.
QImage Entry(int32_t Index, bool Keyed) {
  TBitmap* B = Skin()->GetBitmap(Index);
  QImage I(B->Width(), B->Height(), QImage::Format_ARGB32);
  auto S = GetBitmapSurface(B->Handle());
  std::lock_guard<std::mutex> G(S->Lock());
  for (int32_t Y = 0; Y < B->Height(); ++Y)
    for (int32_t X = 0; X < B->Width(); ++X) {
      const uint32_t P = S->Get(X, Y);
      I.setPixel(X, Y, Keyed && P == 0xFF00FF ? 0u : (0xFF000000u | P));
    }
  return I;
}

// The window the Qt side draws into, and its composition buffer.
struct TQtScene {
  QImage Window{640, 480, QImage::Format_RGB32};
  QImage Frame;
  QImage Background;
  explicit TQtScene(int32_t W, int32_t H) : Frame(W, H, QImage::Format_RGB32), Background(W, H, QImage::Format_RGB32) {
    Window.fill(Qt::darkGray);
    Background.fill(Qt::darkGray);
  }
  // The background, the glyphs at their places, the frame on the window.
  template <typename F>
  void Compose(F&& Glyphs) {
    QPainter P(&Frame);
    P.drawImage(0, 0, Background);
    Glyphs(P);
    P.end();
    QPainter W(&Window);
    W.drawImage(10, 10, Frame);
  }
};

// ---------------------------------------------------------------------------------
// Thumb moves. range(0): 0 the 200 x 40 slider, 1 the 40 x 200 fader.

void BM_SliderOurs(benchmark::State& State) {
  const bool Fader = State.range(0) != 0;
  auto* S = new TMMBitmapSlider(TheForm());
  S->SetParent(TheForm());
  S->SetBounds(10, 10, Fader ? 40 : 200, Fader ? 200 : 40);
  S->SetBitmapList(Skin());
  S->SetOrientation(Fader ? orVertical : orHorizontal);
  S->SetBitmapIndex(Fader ? 8 : 6);
  S->SetBitmapThumbIndex(Fader ? 11 : 10);
  S->SetNumThumbGlyphs(3);
  S->SetRange(0, 100);
  TheForm()->Repaint();
  int32_t P = 0;
  for (auto _ : State) S->SetPosition(P = (P + 37) % 101);
  S->Free();
}

void BM_SliderQt(benchmark::State& State) {
  const bool Fader = State.range(0) != 0;
  const int32_t W = Fader ? 40 : 200, H = Fader ? 200 : 40;
  TQtScene Q(W, H);
  {
    QPainter P(&Q.Background);
    P.drawImage(0, 0, Entry(Fader ? 8 : 6, true));
  }
  const QImage Thumb = Entry(Fader ? 11 : 10, true);
  const int32_t TW = Fader ? 28 : 20, TH = Fader ? 14 : 16;
  int32_t Pos = 0;
  for (auto _ : State) {
    Pos = (Pos + 37) % 101;
    const int32_t O = Pos * ((Fader ? H - TH : W - TW) - 4) / 100 + 2;
    Q.Compose([&](QPainter& P) {
      P.drawImage(QPoint(Fader ? 6 : O, Fader ? H - O - TH : (H - TH) / 2), Thumb, QRect(0, 0, TW, TH));
    });
  }
}

// ---------------------------------------------------------------------------------
// A double-buffered button drawn at once.

void BM_ButtonOurs(benchmark::State& State) {
  auto* B = new TMMBitmapButton(TheForm());
  B->SetParent(TheForm());
  B->SetBounds(10, 10, 48, 28);
  B->SetBitmapList(Skin());
  B->SetBitmapIndex(1);
  B->SetNumGlyphs(4);
  B->SetButtonStyle(TMMButtonStyle::bsNone);
  B->SetDoubleBuffer(true);
  TheForm()->Repaint();
  for (auto _ : State) B->RedrawNow();
  B->Free();
}

void BM_ButtonQt(benchmark::State& State) {
  TQtScene Q(48, 28);
  const QImage Strip = Entry(1, true);
  for (auto _ : State) Q.Compose([&](QPainter& P) { P.drawImage(QPoint(0, 0), Strip, QRect(0, 0, 48, 28)); });
}

// ---------------------------------------------------------------------------------
// Eight cascaded digits showing a new time.

void BM_DigitsOurs(benchmark::State& State) {
  TMMBitmapLEDDigit* D[8];
  for (int32_t K = 0; K < 8; ++K) {
    D[K] = new TMMBitmapLEDDigit(TheForm());
    D[K]->SetParent(TheForm());
    D[K]->SetBounds(200 - 12 * K, 10, 0, 0);
    D[K]->SetBitmapList(Skin());
    D[K]->SetNumGlyphs(2);
    D[K]->SetBitmapIndex(12);
    D[K]->SetCascadeValues(true);
    if (K > 0) D[K - 1]->SetConnect(D[K]);
  }
  TheForm()->Repaint();
  int32_t T = 12345678;
  for (auto _ : State) D[0]->SetValue(T = (T + 11111111) % 100000000);
  for (auto* X : D) X->Free();
}

void BM_DigitsQt(benchmark::State& State) {
  QImage Window(640, 480, QImage::Format_RGB32);
  Window.fill(Qt::darkGray);
  const QImage Strip = Entry(12, false);
  int32_t T = 12345678;
  for (auto _ : State) {
    T = (T + 11111111) % 100000000;
    QPainter P(&Window);
    int32_t V = T;
    for (int32_t K = 0; K < 8; ++K, V /= 10)
      P.drawImage(QPoint(200 - 12 * K, 10), Strip, QRect((V % 10 + 1) * 10, 0, 10, 21));
  }
}

// ---------------------------------------------------------------------------------
// An LED label of 40 characters, one scroll step. range(0): 1 through OnDrawBitmap.

struct TOwnerDraw {
  void Draw(TObject* Sender, TBitmap* B, TRect R) {
    auto* L = static_cast<TMMLEDLABEL*>(Sender);
    L->Canvas()->Draw(R.left, R.top, B);
  }
};

void BM_LEDLabelOurs(benchmark::State& State) {
  auto* L = new TMMLEDLABEL(TheForm());
  L->SetParent(TheForm());
  L->SetBounds(10, 100, 0, 0);
  L->SetFontSize(fs11x13);
  L->SetAutoSize(false);
  L->SetCaption(std::string(200, 'A') + "THE NIGHT SHIFT WITH RUDURERUDO ON THE AIR");
  L->SetNumChars(40);
  L->SetDoubleBuffer(true);
  TOwnerDraw Owner;
  if (State.range(0)) L->OnDrawBitmap = TMMLabelDrawEvent(&Owner, &TOwnerDraw::Draw);
  TheForm()->Repaint();
  int32_t Step = 0;
  for (auto _ : State) {
    L->SetCurrentStep(Step = (Step + 1) % 200);
    L->DrawText();
  }
  L->Free();
}

void BM_LEDLabelQt(benchmark::State& State) {
  TBitmap Font;
  Font.LoadFromResourceName(HInstance(), "FONT_11X13");
  QImage Glyphs(Font.Width(), Font.Height(), QImage::Format_RGB32);
  {
    auto S = GetBitmapSurface(Font.Handle());
    std::lock_guard<std::mutex> G(S->Lock());
    for (int32_t Y = 0; Y < Font.Height(); ++Y)
      for (int32_t X = 0; X < Font.Width(); ++X) Glyphs.setPixel(X, Y, 0xFF000000u | S->Get(X, Y));
  }
  TQtScene Q(11 * 40, 13);
  int32_t Step = 0;
  for (auto _ : State) {
    Step = (Step + 1) % 200;
    Q.Compose([&](QPainter& P) {
      for (int32_t K = 0; K < 40; ++K) {
        const int32_t Code = 'A' + (Step + K) % 26 - 32;
        P.drawImage(QPoint(K * 11, 0), Glyphs, QRect(Code % 63 * 11, Code / 63 * 15, 11, 13));
      }
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  // clang-format off
  const std::vector<benchqt::TCase> Cases = {{"slider 200x40", BM_SliderOurs, BM_SliderQt, 0},
                                             {"fader 40x200", BM_SliderOurs, BM_SliderQt, 1},
                                             {"button", BM_ButtonOurs, BM_ButtonQt, 0},
                                             {"8 digits", BM_DigitsOurs, BM_DigitsQt, 0},
                                             {"LED label", BM_LEDLabelOurs, BM_LEDLabelQt, 0},
                                             {"LED label owner", BM_LEDLabelOurs, BM_LEDLabelQt, 1}};
  // clang-format on
  return benchqt::RunAgainstQt(argc, argv, Cases, "QPainter");
}
