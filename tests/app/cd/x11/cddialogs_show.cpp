// Shows one of the CD front end's dialogs with the Qt presentation, for the scenes' X11
// check (tests/comps/displays/x11/scene_x11_test.sh), in a window titled by the scene:
//   "CDCopy"         the copy dialog in the default skin (title strip and background
//                    probed against the skin's pictures);
//   "WriterProgress" the recorder's progress window with two lines and both gauges;
//   "WriterSelect"   the disc format choice with its two drawn discs, audio chosen.
// Only when the probes of the composed picture hold does it go to <expected.bmp> (which
// the script compares with the server's grab) and the ready file get written. The dialog
// then stays until killed (or a minute has passed).
//   cddialogs_show <scene> <bits> <expected.bmp> <ready-file>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cd/CDCopy.h"
#include "cd/Ripper.h"
#include "cd/WriterPrgress.h"
#include "cd/WriterSelect.h"
#include "controls/MMGauge.h"
#include "platform/vcl/PictureSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Skins.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"
#include "win/Library.h"

namespace {

std::string CDCopyFaults(const mmwindows::TImage& Shown, TCDCopyDlg* D) {
  const struct {
    int32_t Entry, X, Y;
  } Places[] = {{cdcTitleBar, 60, 1}, {cdcTitleBar, 300, 7}, {cdcBackground, 2, 200}, {cdcBackground, 200, 72}};
  for (const auto& P : Places) {
    const uint32_t Want = vcltest::Rgb(D->CDCopyBMPList->GetBitmap(P.Entry)->Canvas()->Pixels(P.X, P.Y));
    if (Shown.At(P.X, P.Y) != Want)
      return "the skin's picture is not at " + std::to_string(P.X) + "," + std::to_string(P.Y);
  }
  return "";
}

// The two lines' gauges are drawn: each holds more than one colour.
std::string ProgressFaults(const mmwindows::TImage& Shown, TWriterProgress* W) {
  for (TMMGauge* G : {W->Gauge1, W->Gauge2}) {
    if (!G->Visible()) return "a gauge is hidden";
    const uint32_t First = Shown.At(G->Left() + 1, G->Top() + G->Height() / 2);
    bool Varied = false;
    for (int32_t X = G->Left() + 1; X < G->Left() + G->Width() - 1 && !Varied; ++X)
      Varied = Shown.At(X, G->Top() + G->Height() / 2) != First;
    if (!Varied) return "a gauge shows one colour";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string Scene = argc == 5 ? argv[1] : "";
  if (Scene != "CDCopy" && Scene != "WriterProgress" && Scene != "WriterSelect") {
    std::fprintf(stderr,
                 "usage: cddialogs_show CDCopy|WriterProgress|WriterSelect <bits> <expected.bmp> <ready-file>\n");
    return 2;
  }
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "cddialogs_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  AppSettings.SelectedSkin = DefaultSkinName;
  LoadSkinScheme(DefaultSkinName, false);
  TForm* D = nullptr;
  TRipperForm* Ripper = nullptr;
  if (Scene == "CDCopy") {
    Ripper = new TRipperForm(nullptr, TRipperPanel{});
    D = new TCDCopyDlg(nullptr, Ripper);
  } else if (Scene == "WriterProgress") {
    auto* W = new TWriterProgress(nullptr);
    D = W;
  } else {
    auto* S = new TWriterFormatSelection(nullptr);
    S->SetAudioCD(true);
    D = S;
  }
  D->SetCaption(Scene);
  D->SetBounds(20, 20, D->Width(), D->Height());
  D->Show();
  if (auto* W = dynamic_cast<TWriterProgress*>(D)) {
    TWriterProgressView V;
    V.Changed = true;
    V.Caption = Scene;
    V.Message1 = "Writing Track 1 of 2";
    V.Message2 = "Buffer";
    V.TwoLines = V.Gauges = V.LaidOut = true;
    V.Gauge1 = 40;
    V.Gauge2 = 75;
    V.Layout = TWriterLayout::TwoLines;
    W->ShowWriterProgress(V);
    W->StopAnimation();
  }
  // Lets the server draw what Qt sent it.
  vcltest::Shown(D);
  for (auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
       std::chrono::steady_clock::now() < Until;) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(10);
  }
  const mmwindows::TImage Composed = vcltest::Picture(D);
  std::string Faults;
  if (auto* C = dynamic_cast<TCDCopyDlg*>(D)) Faults = CDCopyFaults(Composed, C);
  if (auto* W = dynamic_cast<TWriterProgress*>(D)) Faults = ProgressFaults(Composed, W);
  if (auto* S = dynamic_cast<TWriterFormatSelection*>(D); S && !S->GetAudioCD()) Faults = "audio is not chosen";
  if (!Faults.empty()) {
    std::fprintf(stderr, "cddialogs_show: %s\n", Faults.c_str());
    return 1;
  }
  vcltest::SavePicture(Composed, argv[3]);
  std::ofstream(argv[4]) << "ready\n";
  for (auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < Until;) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  D->Free();
  delete Ripper;
  return 0;
}
