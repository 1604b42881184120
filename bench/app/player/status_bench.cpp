// One tick of the player's status timer at the window's size, in visual modes 0 (level
// meters), 1 (wide spectrum bars with peaks), 3 (narrow bars with peaks) and 5
// (oscilloscope): the time digits, the displays' data read from the playing channel, the
// spectrum's transform and the skin-coloured spots, bars and dots drawn over the skin's
// background. Against QPainter drawing the same background piece, spots, bars and dots
// into a QImage of the visual area. A tick should take under 5 ms, a tenth of its period.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../AppBenchSupport.h"
#include "AgainstQt.h"
#include "base/Clock.h"
#include "devices/Layer.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "engine/MMEngine.h"
#include "layouts/PlayerLayout.h"
#include "player/LoadSave.h"
#include "player/SevranoPlayer.h"
#include "skins/SkinVisuals.h"
#include "sound/Sound.h"
#include "titles/Global.h"
#include "win/Library.h"
#include "win/Registry.h"
#include "win/SysInfo.h"

namespace {

namespace fs = std::filesystem;

using appbench::SetSoundSetting;

// The window playing a minute of pink noise on the null device; virtual time that the
// benchmark moves itself, so that only its own ticks run.
struct TOurs {
  fs::path Root;
  std::unique_ptr<TVirtualClock> Clock;
  SevranoPlayer::TMainForm* Form = nullptr;
  TOurs() {
    std::string Pattern = (fs::temp_directory_path() / "mm-status-bench-XXXXXX").string();
    Root = mkdtemp(Pattern.data());
    setenv("MM_REGISTRY_DIR", (Root / "registry").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (Root / "run").c_str(), 1);
    const std::string Wav = (Root / "noise.wav").string();
    std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + Wav + "' synth 60 pinknoise vol 0.7 2>/dev/null").c_str());
    benchqt::HeadlessForm(16, 16);
    SkinPath = fs::path(GetModuleFileName(nullptr)).parent_path().string() + "/SKINS/";
    SetSoundSetting("Output", "null");
    LayerRegisterDrivers();
    SevranoPlayer::ShowPlayerMessage = [](const std::string&, int32_t) {};
    SetParams({"sevrano", Wav});
    Clock = std::make_unique<TVirtualClock>();
    Form = new SevranoPlayer::TMainForm(nullptr);
    Form->SlowTimerTimer(nullptr);
    Form->SlowTimerTimer(nullptr);
    Form->Show();
    Form->PlayPause(0);
    Run(2000);
    // The displays are fed with sound, not silence.
    std::vector<int16_t> Samples(4096);
    const int32_t Read = Form->Deck().Channel->ReadOutputSamples(Samples.data(), int32_t(Samples.size() * 2));
    int32_t Loud = 0;
    for (int16_t V : Samples) Loud += std::abs(V) > 256;
    std::fprintf(stderr, "playing: %d bytes read, %d of %zu samples above -42 dB\n", Read, Loud, Samples.size());
  }
  ~TOurs() {
    std::error_code Ignored;
    fs::remove_all(Root, Ignored);
  }
  void Run(int Ms) {
    for (int T = 0; T < Ms; T += 50) {
      Clock->Advance(50);
      Application->ProcessMessages();
    }
  }
};

TOurs& Ours() {
  static TOurs* O = new TOurs;
  return *O;
}

void BM_TickOurs(benchmark::State& State) {
  TOurs& O = Ours();
  O.Form->SetVisualMode(int32_t(State.range(0)));
  O.Form->ApplyVisualMode();
  O.Run(200);
  // The ticks read the channel's last output again and again: time stands still.
  for (auto _ : State) O.Form->StatusTimerTimer(nullptr);
}

// ---------------------------------------------------------------------------------
// Qt: the same pictures composed by QPainter on an image of the visual area, over a piece
// of the background, in the skin's colours; the heights follow a fixed pink-noise shape.

QColor Vis(int32_t Entry) {
  const uint32_t V = VisColorValue(Entry);
  return QColor(int(V & 0xFF), int((V >> 8) & 0xFF), int((V >> 16) & 0xFF));
}

struct TQt {
  const TPlayerLayoutEntry* Area = PlayerLayoutEntry("Spectrum1");
  QImage Background{Area->Width, Area->Height, QImage::Format_RGB32};
  QImage Image{Area->Width, Area->Height, QImage::Format_RGB32};
  QColor Spots[16], Peak = Vis(23), Oscope[5];
  TQt() {
    Background.fill(QColor(12, 14, 18));
    for (int32_t S = 0; S < 16; ++S) Spots[S] = Vis(SpotColorEntry(S));
    for (int32_t S = 0; S < 5; ++S) Oscope[S] = Vis(18 + S);
  }
};

TQt& QtSide() {
  static TQt* Q = new TQt;
  return *Q;
}

void BM_TickQt(benchmark::State& State) {
  TQt& Q = QtSide();
  const int32_t Mode = int32_t(State.range(0)), W = Q.Area->Width, H = Q.Area->Height;
  int32_t Frame = 0;
  for (auto _ : State) {
    QPainter P(&Q.Image);
    P.drawImage(0, 0, Q.Background);
    ++Frame;
    if (Mode == 0) {
      // Two meters of 1-pixel spots 2 apart, about three quarters lit.
      for (int32_t Row : {8, 24})
        for (int32_t X = 4, S = 0; X < W - 4 - (Frame & 7) * 4; X += 2, ++S)
          P.fillRect(X, Row, 1, 8, Q.Spots[std::min(4 + S / 16, 15)]);
    } else if (Mode == 1 || Mode == 3) {
      const int32_t Bar = Mode == 1 ? 3 : 1, Pitch = Mode == 1 ? 4 : 1;
      for (int32_t X = 0, B = 0; X + Bar <= W; X += Pitch, ++B) {
        const int32_t Spots = std::min(15, int32_t(12 - B * 8 / (W / Pitch)) + ((B + Frame) & 3));
        for (int32_t S = 0; S < Spots; ++S) P.fillRect(X, H - 1 - S, Bar, 1, Q.Spots[S]);
        P.setPen(Q.Peak);
        P.drawLine(X, H - 2 - Spots, X + Bar - 1, H - 2 - Spots);
      }
    } else {
      for (int32_t X = 0; X < W; ++X) {
        const int32_t Y = int32_t(6 * std::sin((X + Frame) * 0.3));
        P.setPen(Q.Oscope[(std::abs(Y) + 1) / 2]);
        P.drawPoint(X, H / 2 - Y);
      }
    }
    P.end();
    benchmark::DoNotOptimize(Q.Image.constBits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  return benchqt::RunAgainstQt(argc, argv,
                               {{"tick mode 0", BM_TickOurs, BM_TickQt, 0},
                                {"tick mode 1", BM_TickOurs, BM_TickQt, 1},
                                {"tick mode 3", BM_TickOurs, BM_TickQt, 3},
                                {"tick mode 5", BM_TickOurs, BM_TickQt, 5}},
                               "QPainter");
}
