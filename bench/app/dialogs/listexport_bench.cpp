// The list window over the archive at its working size (100 000 titles): the CSV and HTML
// exports beside a plain buffered write of the same bytes (made durable the same way, by
// fsync), the CSV beside a plain stdio writer making it from the cells, both beside what
// a user would otherwise run over the same cells (Python's csv module, Python writing the
// escaped table), the spreadsheet export beside libxlsxwriter and openpyxl (write-only
// mode) writing the same cells, and the page layout and the PDF print beside QPainter
// drawing the same pages on Qt's PDF writer. Every peer's file is synced as ours is.
// Prints the fastest run of each and the ratios (peer time / ours) at the end. Run by
// hand, never by the tests:
//   <build>/bin/listexport_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <xlsxwriter.h>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "dialogs/PrintList.h"
#include "titles/TitleInfo.h"
#include "win/Registry.h"

namespace {

std::filesystem::path Folder;
std::map<std::string, double> Results;
TPrinterForm* Form = nullptr;

// Runs Work once per iteration and keeps the fastest run: the machine is shared, and the
// fastest run is the one least disturbed by the others.
template <class F>
void TimeRuns(benchmark::State& State, const std::string& Name, F Work) {
  double Best = 1e300;
  for (auto _ : State) {
    auto Start = std::chrono::steady_clock::now();
    Work();
    Best = std::min(Best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
  }
  Results[Name] = Best;
}

void PlainWrite(const std::string& Path, const std::string& Bytes) {
  int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "wb");
  std::fwrite(Bytes.data(), 1, Bytes.size(), f);
  std::fflush(f);
  fsync(fd);
  std::fclose(f);
}

void BM_Export(benchmark::State& State) {
  const int32_t Filter = int32_t(State.range(0));
  const char* Name = Filter == lefCSV ? "export csv" : Filter == lefHTML ? "export html" : "export xlsx";
  TimeRuns(State, Name, [&] { Form->ExportTo((Folder / "list").string(), Filter); });
}
BENCHMARK(BM_Export)->Arg(lefCSV)->Arg(lefHTML)->Arg(lefSpreadsheet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainWrite(benchmark::State& State) {
  const bool Csv = State.range(0) == lefCSV;
  Form->Grid->SetDelimiter(';');
  // The bytes are made before the clock starts: the peer only writes.
  const std::string Bytes = Csv ? Form->Grid->CSVText() : Form->Grid->HTMLText();
  TimeRuns(State, Csv ? "plain csv" : "plain html", [&] { PlainWrite((Folder / "plain").string(), Bytes); });
}
BENCHMARK(BM_PlainWrite)->Arg(lefCSV)->Arg(lefHTML)->Unit(benchmark::kMillisecond)->Iterations(5);

// The shown cells, row by row, as the peers are given them.
std::vector<std::vector<std::string>> ShownCells() {
  std::vector<std::vector<std::string>> Rows;
  for (int32_t R = 0; R < Form->Grid->RowCount(); ++R) {
    std::vector<std::string> Row;
    for (int32_t D = 0; D < Form->Grid->VisibleColCount(); ++D)
      Row.push_back(Form->Grid->Cells(Form->Grid->RealColIndex(D), R));
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

void SyncFile(const std::string& Path) {
  int fd = open(Path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A plain C writer of the same CSV: the cells from memory through a buffered stdio file,
// each checked for the characters that need quotes, as one would write it by hand.
void BM_StdioCsv(benchmark::State& State) {
  const auto Rows = ShownCells();
  const std::string Path = (Folder / "stdio.csv").string();
  TimeRuns(State, "stdio csv", [&] {
    FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F) return;
    for (const auto& Row : Rows) {
      for (size_t C = 0; C < Row.size(); ++C) {
        if (C) std::fputc(';', F);
        const std::string& Cell = Row[C];
        if (Cell.find_first_of(";\"\r\n") == std::string::npos) {
          std::fwrite(Cell.data(), 1, Cell.size(), F);
          continue;
        }
        std::fputc('"', F);
        for (char Ch : Cell) {
          if (Ch == '"') std::fputc('"', F);
          std::fputc(Ch, F);
        }
        std::fputc('"', F);
      }
      std::fputs("\r\n", F);
    }
    std::fflush(F);
    fsync(fileno(F));
    std::fclose(F);
  });
}
BENCHMARK(BM_StdioCsv)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LibXlsxWriter(benchmark::State& State) {
  const auto Rows = ShownCells();
  const std::string Path = (Folder / "peer.xlsx").string();
  TimeRuns(State, "libxlsxwriter", [&] {
    lxw_workbook* Book = workbook_new(Path.c_str());
    lxw_worksheet* Sheet = workbook_add_worksheet(Book, nullptr);
    lxw_format* Bold = workbook_add_format(Book);
    format_set_bold(Bold);
    for (size_t R = 0; R < Rows.size(); ++R)
      for (size_t C = 0; C < Rows[R].size(); ++C)
        if (!Rows[R][C].empty())
          worksheet_write_string(Sheet, lxw_row_t(R), lxw_col_t(C), Rows[R][C].c_str(), R == 0 ? Bold : nullptr);
    workbook_close(Book);
    SyncFile(Path);
  });
}
BENCHMARK(BM_LibXlsxWriter)->Unit(benchmark::kMillisecond)->Iterations(5);

// Python is handed the cells as tab-separated lines (the bench titles hold no tab) and
// times its own writing, so its start and its reading of the cells are not counted.
const char* PythonPeers = R"PY(
import csv, html, os, sys, time
src, out, mode, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(src, encoding="utf-8", newline="\n") as f:
    rows = [line.rstrip("\n").split("\t") for line in f]
def durable(f):
    f.flush(); os.fsync(f.fileno())
def write_csv():
    with open(out, "w", encoding="utf-8", newline="") as f:
        csv.writer(f, delimiter=";", lineterminator="\r\n").writerows(rows)
        durable(f)
def write_html():
    with open(out, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n</head>\n<body>\n<table border=\"1\">\n")
        head = True
        for row in rows:
            tag = "th" if head else "td"
            head = False
            f.write("<tr>" + "".join("<%s>%s</%s>" % (tag, html.escape(c, quote=False), tag) for c in row) + "</tr>\n")
        f.write("</table>\n</body>\n</html>\n")
        durable(f)
def write_xlsx():
    import openpyxl
    from openpyxl.cell import WriteOnlyCell
    from openpyxl.styles import Font
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet()
    bold = Font(bold=True)
    head = True
    for row in rows:
        if head:
            cells = []
            for c in row:
                cell = WriteOnlyCell(sheet, value=c)
                cell.font = bold
                cells.append(cell)
            sheet.append(cells)
            head = False
        else:
            sheet.append([c if c else None for c in row])
    book.save(out)
    with open(out, "rb") as f:
        os.fsync(f.fileno())
work = {"csv": write_csv, "html": write_html, "xlsx": write_xlsx}[mode]
best = None
for _ in range(runs):
    start = time.perf_counter()
    work()
    took = (time.perf_counter() - start) * 1000.0
    best = took if best is None else min(best, took)
print(best)
)PY";

void BM_Python(benchmark::State& State) {
  static const char* Modes[] = {"csv", "html", "xlsx"};
  static const char* Names[] = {"python csv", "python html", "openpyxl xlsx"};
  const int64_t Mode = State.range(0);
  const std::string Script = (Folder / "peers.py").string(), Cells = (Folder / "cells.txt").string();
  {
    std::ofstream(Script) << PythonPeers;
    std::ofstream Out(Cells, std::ios::binary);
    for (const auto& Row : ShownCells()) {
      for (size_t C = 0; C < Row.size(); ++C) Out << (C ? "\t" : "") << Row[C];
      Out << '\n';
    }
  }
  const int32_t Runs = Mode == 2 ? 2 : 5;
  const std::string Command = "/usr/bin/python3 " + Script + " " + Cells + " " + (Folder / "peer").string() + " " +
                              Modes[Mode] + " " + std::to_string(Runs);
  double Ms = 0;
  for (auto _ : State) {
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe || std::fscanf(Pipe, "%lf", &Ms) != 1) {
      if (Pipe) pclose(Pipe);
      State.SkipWithError("python peer failed");
      return;
    }
    pclose(Pipe);
  }
  Results[Names[Mode]] = Ms;
}
BENCHMARK(BM_Python)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Layout(benchmark::State& State) {
  TimeRuns(State, "layout", [&] { Form->RebuildPreview(); });
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PrintPdf(benchmark::State& State) {
  Form->RebuildPreview();
  TimeRuns(State, "print pdf", [&] { Form->Preview->Print(); });
}
BENCHMARK(BM_PrintPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

// Qt's own PDF writer drawing the same recorded pages directly with QPainter, the page in
// hundredths of a millimetre as ours is: each step as one painter call, the fonts made
// once per font record.
void BM_QtPdf(benchmark::State& State) {
  static int Argc = 1;
  static char Name[] = "listexport_bench";
  static char* Argv[] = {Name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication* App = new QGuiApplication(Argc, Argv);
  (void)App;
  Form->RebuildPreview();
  std::vector<TGmPage> Pages;
  for (int32_t P = 0; P < Form->Preview->NumPages(); ++P) Pages.push_back(Form->Preview->Page(P + 1));
  const QString Path = QString::fromStdString((Folder / "qt.pdf").string());
  TimeRuns(State, "qpainter pdf", [&] {
    QPdfWriter Writer(Path);
    Writer.setTitle("Korvana Report");
    Writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    Writer.setResolution(2540);
    QPainter Painter(&Writer);
    std::map<const TGmFontRecord*, QFont> Fonts;
    for (size_t P = 0; P < Pages.size(); ++P) {
      if (P) Writer.newPage();
      for (const TGmDrawOp& Op : Pages[P].Ops) {
        const QRect R(Op.Rect.left, Op.Rect.top, Op.Rect.right - Op.Rect.left, Op.Rect.bottom - Op.Rect.top);
        switch (Op.Kind) {
          case TGmDrawOp::FillRect: Painter.fillRect(R, QColor::fromRgb(QRgb(ColorToRGB(Op.BrushColor)))); break;
          case TGmDrawOp::Line: Painter.drawLine(Op.Rect.left, Op.Rect.top, Op.Rect.right, Op.Rect.bottom); break;
          case TGmDrawOp::TextOut:
          case TGmDrawOp::TextBox: {
            if (!Op.Font) break;
            auto F = Fonts.find(Op.Font.get());
            if (F == Fonts.end()) {
              QFont Font(QString::fromStdString(Op.Font->Name));
              Font.setPointSizeF(Op.Font->Size * 96.0 / Op.Font->PixelsPerInch);
              F = Fonts.emplace(Op.Font.get(), Font).first;
            }
            Painter.setFont(F->second);
            if (Op.Kind == TGmDrawOp::TextBox) Painter.setClipRect(R);
            Painter.drawText(Op.X, Op.Y + Painter.fontMetrics().ascent(), QString::fromStdString(Op.Text));
            if (Op.Kind == TGmDrawOp::TextBox) Painter.setClipping(false);
            break;
          }
        }
      }
    }
    Painter.end();
    SyncFile(Path.toStdString());
  });
}
BENCHMARK(BM_QtPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  setenv("MM_PRESENTATION", "headless", 1);
  Folder = std::filesystem::temp_directory_path() / "tollimar-listexport-bench";
  std::filesystem::create_directories(Folder);
  setenv("MM_REGISTRY_DIR", (Folder / "registry").c_str(), 1);
  {
    TRegistry R;
    R.SetRootKey(HKEY_CURRENT_USER);
    if (R.OpenKey("Software\\Drennic\\Printing", true)) R.WriteString("PdfFolder", Folder.string());
  }
  std::vector<std::string> Lines;
  for (int32_t I = 0; I < 100000; ++I) {
    TAudioFileInfo Info;
    Info.FileName = "/music/archive/" + std::to_string(I) + ".mp3";
    Info.FileType = "MP3";
    Info.Artist = "Artist " + std::to_string(I % 3001);
    Info.Title = "Title number " + std::to_string(I);
    Info.Album = "Album " + std::to_string(I % 977);
    Info.Length = (I * 7919) % 600000;
    Info.BPM = float(90 + I % 60);
    Lines.push_back(FileInfoToListLine(Info));
  }
  Form = new TPrinterForm(nullptr);
  Form->SetList(Lines);
  Form->SetColumnChecked(8, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Ours, then the peer where there is one.
  const std::vector<std::pair<std::string, std::string>> Rows = {
      {"export csv", "plain csv"},      {"export csv", "stdio csv"},
      {"export csv", "python csv"},     {"export html", "plain html"},
      {"export html", "python html"},   {"export xlsx", "libxlsxwriter"},
      {"export xlsx", "openpyxl xlsx"}, {"layout", ""},
      {"print pdf", "qpainter pdf"}};
  std::printf("\n%-14s %12s %-14s %12s  peer / ours\n", "", "ours", "peer", "");
  for (const auto& [Ours, Peer] : Rows) {
    if (Peer.empty())
      std::printf("%-14s %9.1f ms\n", Ours.c_str(), Results[Ours]);
    else
      std::printf("%-14s %9.1f ms %-14s %9.1f ms  %5.2f\n", Ours.c_str(), Results[Ours], Peer.c_str(), Results[Peer],
                  Results[Peer] / Results[Ours]);
  }
  delete Form;
  std::filesystem::remove_all(Folder);
  return 0;
}
