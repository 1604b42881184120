// The display data of a 10-minute stereo title at 44100 Hz, built from a WAV file (sox)
// and an MP3 file (lame, 192 kbit/s), against ffmpeg drawing the same kind of peak
// overview (showwavespic, peak filter, 32768 columns) as a whole process; and the wave
// editor's redraw of a 1920-pixel view on the headless presentation (the update that
// reads the columns, and the drawing alone) of the whole title, of one minute and of one
// second (then from the audio file), against QPainter drawing the same columns as a
// polyline on a QImage. Prints the times, frames per second and the ratios.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "comps/controls/DisplayDataSupport.h"
#include "controls/MMWEdit.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

constexpr int32_t Columns = 1920, Rows = 200;
// The build cases make and remove the display data of copies of the titles: the editor's
// view keeps the data of the WAV it shows, whichever case runs first.
std::string Folder, Wav, Mp3, BuildWav, BuildMp3;

bool Run(const std::string& Command) { return std::system(("( " + Command + " ) >/dev/null 2>&1").c_str()) == 0; }

void BM_Build(benchmark::State& State, const std::string* Name) {
  TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
  W->SetFileName(*Name);
  for (auto _ : State) {
    RemoveDisplayData(W->FileName());
    BuildDisplayData(W.get(), nullptr);
  }
  RemoveDisplayData(W->FileName());
}

void BM_Ffmpeg(benchmark::State& State, const std::string* Name) {
  for (auto _ : State)
    if (!Run("ffmpeg -v error -y -i '" + *Name +
             "' -lavfi showwavespic=s=32768x240:split_channels=1:filter=peak "
             "-frames:v 1 '" +
             Folder + "/overview.png'"))
      State.SkipWithError("ffmpeg failed");
}

// The editor on a shown form, its display data built once.
struct TView {
  TForm* Form = nullptr;
  TMMWaveEditor* Editor = nullptr;
  TView() {
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, Columns + 10, Rows + 10);
    Editor = new TMMWaveEditor(Form);
    Editor->SetParent(Form);
    Editor->SetBounds(0, 0, Columns + 2, Rows + 2);
    Editor->SetUseLocator(false);
    Form->Show();
    Editor->Wave()->SetFileName(Wav);
    vcltest::Pump();
  }
};
TView& View() {
  static TView V;
  return V;
}
const int32_t Windows[3] = {0, 44100 * 60, 44100};  // the whole title, a minute, a second
const char* WindowNames[3] = {"whole", "minute", "second"};

void Show(int32_t Window) {
  TMMWaveEditor* E = View().Editor;
  const int32_t From = 44100 * 100;
  E->SetDisplayX(Window == 0 ? 0 : From, Window == 0 ? E->RangeMaxX() : From + Window);
}

void BM_Update(benchmark::State& State, int32_t Window) {
  Show(Window);
  for (auto _ : State) View().Editor->UpdateDisplay(View().Editor->DispMinX(), View().Editor->DispMaxX());
}

void BM_Redraw(benchmark::State& State, int32_t Window) {
  Show(Window);
  TMMWaveEditor* E = View().Editor;
  for (auto _ : State) {
    E->Canvas()->Lock();
    E->Redraw();
    E->Canvas()->FreeHandle();
    E->Canvas()->Unlock();
  }
}

// The same columns as the editor reads them, drawn by QPainter as its polylines.
void BM_Qt(benchmark::State& State, int32_t Window) {
  Show(Window);
  TMMWaveEditor* E = View().Editor;
  std::vector<int16_t> Items((Columns + 20) * 4);
  const long double Span = (long double)E->DispMaxX() - E->DispMinX();
  const int32_t S0 = int32_t(std::llround(-E->DispMinX() * (long double)Columns / Span));
  const int32_t Len = int32_t(std::llround(E->Wave()->GetDataSize() * (long double)Columns / Span));
  ReadDisplayData(E->Wave(), 0, Columns, S0, S0 + Len, Items.data());
  QImage Image(Columns, Rows, QImage::Format_RGB32);
  const int32_t H = Rows / 2 - 1;
  std::vector<QPoint> Points[2];
  for (int32_t C = 0; C < 2; ++C)
    for (int32_t X = 0; X < Columns; ++X)
      for (int32_t K : {0, 2}) {
        const int32_t V = Items[size_t(X) * 4 + K + C];
        Points[C].emplace_back(X, C * (H + 3) + H - (V + 32767) * H / 65535 - 1);
      }
  for (auto _ : State) {
    QPainter P(&Image);
    P.fillRect(Image.rect(), Qt::black);
    P.setPen(QColor(0, 255, 255));
    for (auto& Line : Points) P.drawPolyline(Line.data(), int(Line.size()));
    P.end();
    benchmark::DoNotOptimize(Image.constBits());
  }
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Seconds;
  void ReportRuns(const std::vector<Run>& Runs) override {
    // A single run's time, or the median of repetitions (reported after them).
    for (const auto& R : Runs)
      if (R.run_type != Run::RT_Aggregate || R.aggregate_name == "median")
        Seconds[R.run_name.str()] = R.GetAdjustedRealTime() / 1e3;
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Folder = MakeTestFolder("displaydata_bench_").string();
  ddtest::TFixedPlacement Place(Folder);
  Wav = Folder + "/title.wav";
  Mp3 = Folder + "/title.mp3";
  if (!Run("sox -n -r 44100 -c 2 -b 16 '" + Wav + "' synth 600 pinknoise vol 0.5 tremolo 0.5 60") ||
      !Run("lame -S -b 192 '" + Wav + "' '" + Mp3 + "'")) {
    std::fprintf(stderr, "displaydata_bench: sox and lame are needed\n");
    return 1;
  }
  BuildWav = Folder + "/build.wav";
  BuildMp3 = Folder + "/build.mp3";
  if (!Run("cp '" + Wav + "' '" + BuildWav + "' && cp '" + Mp3 + "' '" + BuildMp3 + "'")) return 1;
  std::string Error;
  mmpresent::StartPresentation("headless", Error);
  mmwindows::ConnectPresentation();
  benchmark::RegisterBenchmark("build/wav", BM_Build, &BuildWav)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("ffmpeg/wav", BM_Ffmpeg, &Wav)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("build/mp3", BM_Build, &BuildMp3)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("ffmpeg/mp3", BM_Ffmpeg, &Mp3)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  for (int32_t I = 0; I < 3; ++I) {
    const std::string N = WindowNames[I];
    benchmark::RegisterBenchmark(("update/" + N).c_str(), BM_Update, Windows[I])->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("redraw/" + N).c_str(), BM_Redraw, Windows[I])->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("qpainter/" + N).c_str(), BM_Qt, Windows[I])->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  auto T = [&](const std::string& Name) {
    for (const auto& [Run, Seconds] : Reporter.Seconds)
      if (Run == Name || Run.rfind(Name + "/", 0) == 0) return Seconds;
    return 0.0;
  };
  std::printf(
      "\ndisplay data of 10 minutes against ffmpeg (a whole program): wav %.2f s (ffmpeg %.2f s, %.2fx), mp3 %.2f s "
      "(ffmpeg %.2f s, %.2fx)\n",
      T("build/wav"), T("ffmpeg/wav"), T("ffmpeg/wav") / T("build/wav"), T("build/mp3"), T("ffmpeg/mp3"),
      T("ffmpeg/mp3") / T("build/mp3"));
  std::printf("%-8s %12s %12s %12s %10s\n", "view", "update fps", "redraw fps", "qpainter fps", "vs Qt");
  for (const char* N : WindowNames)
    std::printf("%-8s %12.0f %12.0f %12.0f %9.2fx\n", N, 1 / T(std::string("update/") + N),
                1 / T(std::string("redraw/") + N), 1 / T(std::string("qpainter/") + N),
                T(std::string("qpainter/") + N) / T(std::string("redraw/") + N));
  View().Form->Free();
  benchmark::Shutdown();
  Run("rm -rf '" + Folder + "'");
  return 0;
}
