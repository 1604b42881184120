// The DIB canvas at 1920 x 1080 against QPainter on a QImage (antialiasing off), for the
// drawing of a display frame: our 8-bit and our 24-bit DIB each beside Qt drawing on the
// RGB32 image a Qt program draws on (its fast path), the blit's source kept as an 8-bit
// indexed or a 24-bit RGB888 image like the DIB beside it. Prints the times, the full-HD frames per second of each,
// then per case how many times faster than QPainter the DIB routines are.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "visual/MMDIBCv.h"

namespace {

constexpr int32_t W = 1920, H = 1080;

// The shapes every frame draws, the same for both sides.
struct TShapes {
  std::vector<int32_t> BarHeights, Min, Max, Trace;
  TShapes() {
    uint32_t Seed = 1;
    auto Next = [&Seed] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
    for (int I = 0; I < 200; ++I) BarHeights.push_back(int32_t(Next() % H));
    for (int X = 0; X < W; ++X) {
      int32_t A = int32_t(Next() % (H / 2)), B = int32_t(Next() % (H / 2));
      Min.push_back(H / 2 - A);
      Max.push_back(H / 2 + B);
      Trace.push_back(int32_t(Next() % H));
    }
  }
};
const TShapes& Shapes() {
  static const TShapes S;
  return S;
}

// A DIB canvas of one depth inside its drawing bracket, with a background of the same
// geometry and a 32-bit window surface to blit to.
struct TOurs {
  TObjectPtr<TMMDIBGraphicControl> Owner{new TMMDIBGraphicControl(nullptr)};
  TMMDIBCanvas* C;
  std::vector<uint8_t> Background;
  std::shared_ptr<TGdiSurface> Window = std::make_shared<TGdiSurface>(W, H);
  HDC WindowDC;
  explicit TOurs(int32_t Bits) {
    C = Owner->DIBCanvas();
    C->SetBitsPerPixel(Bits);
    C->SetBounds(0, 0, W, H);
    C->BeginDraw();
    int32_t Stride = (W * Bits / 8 + 3) & ~3;
    Background.resize(size_t(Stride) * H);
    for (size_t I = 0; I < Background.size(); ++I) Background[I] = uint8_t(I * 7 / 3);
    WindowDC = CreateSurfaceDC(Window);
    C->SetDrawColor(clLime);
  }
  ~TOurs() {
    DeleteDC(WindowDC);
    C->EndDraw();
  }
};

struct TQt {
  QImage Image, Background, Window;
  std::unique_ptr<QPainter> P;
  explicit TQt(QImage::Format Format) : Image(W, H, Format), Background(W, H, Format) {
    Image.fill(Qt::black);
    for (int Y = 0; Y < H; ++Y) {
      uchar* Row = Background.scanLine(Y);
      for (int I = 0; I < Background.bytesPerLine(); ++I) Row[I] = uchar((Y * 13 + I) * 7 / 3);
    }
  }
  void Paint(QImage& Target) {
    P = std::make_unique<QPainter>(&Target);
    P->setRenderHint(QPainter::Antialiasing, false);
    P->setPen(QPen(QColor(0, 255, 0), 0));
  }
};

enum TCase { Clear, Fill, Bars, Wave, Scope, Restore, Blit };
const char* const CaseNames[] = {"clear", "fill", "bars", "wave", "scope", "restore", "blit"};

void BM_Ours(benchmark::State& State, TCase Case, int32_t Bits) {
  TOurs O(Bits);
  const TShapes& S = Shapes();
  for (auto _ : State) {
    switch (Case) {
      case Clear: O.C->DIBClear(); break;
      case Fill: O.C->DIBFillRect(TRect{0, 0, W, H}); break;
      case Bars:
        for (int32_t I = 0; I < 200; ++I)
          O.C->DIBFillRect(TRect{I * 9 + 2, H - S.BarHeights[size_t(I)], I * 9 + 10, H});
        break;
      case Wave:
        for (int32_t X = 0; X < W; ++X) O.C->DIBVLine(X, S.Min[size_t(X)], S.Max[size_t(X)]);
        break;
      case Scope:
        O.C->DIBMoveTo(0, S.Trace[0]);
        for (int32_t X = 1; X < W; ++X) O.C->DIBLineTo(X, S.Trace[size_t(X)]);
        break;
      case Restore: O.C->DIBCopyRect(O.Background.data(), 0, 0, W, H, 0, 0); break;
      case Blit: O.C->BlitTo(O.WindowDC, TRect{0, 0, W, H}, 0, 0); break;
    }
    benchmark::DoNotOptimize(O.C->Surface());
    benchmark::ClobberMemory();
  }
}

// Format is the blit source's: the drawing is on RGB32 in every case.
void BM_Qt(benchmark::State& State, TCase Case, QImage::Format Format) {
  TQt Q(QImage::Format_RGB32);
  const TShapes& S = Shapes();
  std::vector<QPoint> Points;
  for (int32_t X = 0; X < W; ++X) Points.emplace_back(X, S.Trace[size_t(X)]);
  // The source of a blit: what a Qt program would keep its 8- or 24-bit frame in.
  QImage Source;
  if (Case == Blit) {
    Source =
        Format == QImage::Format_RGB888 ? QImage(W, H, QImage::Format_RGB888) : QImage(W, H, QImage::Format_Indexed8);
    if (Source.format() == QImage::Format_Indexed8) {
      QVector<QRgb> Table;
      for (int I = 0; I < 256; ++I) Table.push_back(qRgb(I, 255 - I, I / 2));
      Source.setColorTable(Table);
    }
    Source.fill(7);
    Q.Window = QImage(W, H, QImage::Format_RGB32);
    Q.Paint(Q.Window);
  } else if (Case != Clear) {
    Q.Paint(Q.Image);
  }
  for (auto _ : State) {
    switch (Case) {
      case Clear: Q.Image.fill(QColor(0, 255, 0)); break;
      case Fill: Q.P->fillRect(QRect(0, 0, W, H), QColor(0, 255, 0)); break;
      case Bars:
        for (int32_t I = 0; I < 200; ++I)
          Q.P->fillRect(QRect(I * 9 + 2, H - S.BarHeights[size_t(I)], 8, S.BarHeights[size_t(I)]), QColor(0, 255, 0));
        break;
      case Wave:
        for (int32_t X = 0; X < W; ++X) Q.P->drawLine(X, S.Min[size_t(X)], X, S.Max[size_t(X)] - 1);
        break;
      case Scope: Q.P->drawPolyline(Points.data(), int(Points.size())); break;
      case Restore: Q.P->drawImage(0, 0, Q.Background); break;
      case Blit: Q.P->drawImage(0, 0, Source); break;
    }
    benchmark::DoNotOptimize(Q.Image.constBits());
    benchmark::ClobberMemory();
  }
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Seconds;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const auto& R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
      Seconds[R.run_name.str()] = R.GetAdjustedRealTime() / 1e3;  // reported in milliseconds
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int C = Clear; C <= Blit; ++C) {
    TCase Case = TCase(C);
    std::string N = CaseNames[C];
    benchmark::RegisterBenchmark((N + "/dib8").c_str(), BM_Ours, Case, 8)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((N + "/qt_src8").c_str(), BM_Qt, Case, QImage::Format_Indexed8)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((N + "/dib24").c_str(), BM_Ours, Case, 24)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((N + "/qt_src24").c_str(), BM_Qt, Case, QImage::Format_RGB888)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n%-8s %12s %12s %9s %12s %12s %9s\n", "case", "dib8 fps", "qt fps", "8 vs Qt", "dib24 fps", "qt fps",
              "24 vs Qt");
  for (int C = Clear; C <= Blit; ++C) {
    std::string N = CaseNames[C];
    auto T = [&](const char* Kind) {
      auto It = Reporter.Seconds.find(N + "/" + Kind);
      return It == Reporter.Seconds.end() ? 0.0 : It->second;
    };
    double D8 = T("dib8"), Q32 = T("qt_src8"), D24 = T("dib24"), Q888 = T("qt_src24");
    if (D8 <= 0 || Q32 <= 0 || D24 <= 0 || Q888 <= 0) continue;
    std::printf("%-8s %12.0f %12.0f %8.2fx %12.0f %12.0f %8.2fx\n", N.c_str(), 1 / D8, 1 / Q32, Q32 / D8, 1 / D24,
                1 / Q888, Q888 / D24);
  }
  benchmark::Shutdown();
  return 0;
}
