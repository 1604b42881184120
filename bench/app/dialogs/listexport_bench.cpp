// The list window over the archive at its working size (100 000 titles): the CSV and HTML
// exports beside a plain buffered write of the same bytes (made durable the same way, by
// fsync), the spreadsheet export, the page layout and the PDF print on their own. Prints
// the times and the ratios (peer time / ours) at the end. Run by hand, never by the tests:
//   <build>/bin/listexport_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "dialogs/PrintList.h"
#include "titles/TitleInfo.h"
#include "win/Registry.h"

namespace {

std::filesystem::path Folder;
std::map<std::string, double> Results;
TPrinterForm* Form = nullptr;

void Record(benchmark::State& State, const std::string& Name, std::chrono::steady_clock::time_point Start) {
  Results[Name] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count() /
                  double(State.iterations());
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
  auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) Form->ExportTo((Folder / "list").string(), Filter);
  Record(State, Name, Start);
}
BENCHMARK(BM_Export)->Arg(lefCSV)->Arg(lefHTML)->Arg(lefSpreadsheet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainWrite(benchmark::State& State) {
  const bool Csv = State.range(0) == lefCSV;
  Form->Grid->SetDelimiter(';');
  // The bytes are made before the clock starts: the peer only writes.
  const std::string Bytes = Csv ? Form->Grid->CSVText() : Form->Grid->HTMLText();
  auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) PlainWrite((Folder / "plain").string(), Bytes);
  Record(State, Csv ? "plain csv" : "plain html", Start);
}
BENCHMARK(BM_PlainWrite)->Arg(lefCSV)->Arg(lefHTML)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Layout(benchmark::State& State) {
  auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) Form->RebuildPreview();
  Record(State, "layout", Start);
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PrintPdf(benchmark::State& State) {
  Form->RebuildPreview();
  auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) Form->Preview->Print();
  Record(State, "print pdf", Start);
}
BENCHMARK(BM_PrintPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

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
  const std::vector<std::pair<std::string, std::string>> Rows = {{"export csv", "plain csv"},
                                                                 {"export html", "plain html"},
                                                                 {"export xlsx", ""},
                                                                 {"layout", ""},
                                                                 {"print pdf", ""}};
  std::printf("\n%-14s %12s %12s  peer / ours\n", "", "ours", "peer");
  for (const auto& [Ours, Peer] : Rows) {
    if (Peer.empty())
      std::printf("%-14s %9.1f ms\n", Ours.c_str(), Results[Ours]);
    else
      std::printf("%-14s %9.1f ms %9.1f ms  %5.2f\n", Ours.c_str(), Results[Ours], Results[Peer],
                  Results[Peer] / Results[Ours]);
  }
  delete Form;
  std::filesystem::remove_all(Folder);
  return 0;
}
