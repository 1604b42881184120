// The recorder's side of the CD panel on a real X server, driven by a person's mouse and
// keys (cdwriter_x11_test.sh does them with xdotool). With the Qt presentation and a
// simulated recorder it starts a new writer list, which asks for the disc's format; puts
// two WAVE files made by sox into the list and records them, which shows the statistics,
// the CD-Text dialog, the progress window and the closing box. At the end it prints what
// the person chose and what the recorder wrote:
//   "mode <CDWDiscMode>", "image <line>" for each line of the recorded sheet,
//   "boxes <n>" and "result <text of the last box>".
//   cdwriter_show <folder> <ready-file>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "aspi/CDDrives.h"
#include "cd/MMCDRead.h"
#include "core/MMUtils.h"
#include "aspi/SimDrives.h"
#include "cd/Ripper.h"
#include "cd/RipperRuns.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "dialogs/Dialoge.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "win/Library.h"
#include "win/Registry.h"

namespace {

void SetValue(const std::string& Key, const std::string& Name, const std::string& Value) {
  HKEY k = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueEx(k, Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(k);
}

void SetNumber(const std::string& Key, const std::string& Name, DWORD Value) {
  HKEY k = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueEx(k, Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
  RegCloseKey(k);
}

// Every box the run shows is recorded with its text; the person answers it.
struct TShownBoxes : TWriterDialogs {
  using TWriterDialogs::TWriterDialogs;
  std::vector<std::string> Texts;
  void Error(const std::string& Text) override { Texts.push_back(Text), TWriterDialogs::Error(Text); }
  void Information(const std::string& Text) override { Texts.push_back(Text), TWriterDialogs::Information(Text); }
  void Plain(const std::string& Text) override { Texts.push_back(Text), TWriterDialogs::Plain(Text); }
  bool Ask(const std::string& Text) override { return Texts.push_back(Text), TWriterDialogs::Ask(Text); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cdwriter_show <folder> <ready-file>\n");
    return 2;
  }
  const std::string folder = argv[1];
  setenv("MM_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
  setenv("MM_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder + "/xdg").c_str(), 1);
  for (const char* f : {"runtime", "xdg", "data", "music"}) std::filesystem::create_directories(folder + "/" + f);
  SetNumber(aspi::CDDrivesKey, "RealDrives", 0);
  const std::string sim = std::string(aspi::CDDrivesKey) + "\\Simulated\\W";
  SetValue(sim, "Kind", "recorder");
  SetValue(sim, "Vendor", "DRENNIC");
  SetValue(sim, "Product", "CRD-BP1900P");
  SetValue(sim, "Letter", "F");
  aspi::ReenumerateCDDrives();
  CDDrives().ScanDrives();

  std::string error;
  if (!mmpresent::StartPresentation("qt", error)) {
    std::fprintf(stderr, "cdwriter_show: %s\n", error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  ProductName = "Korvana";
  WinNT = WinNT4Up = true;
  DataPath = folder + "/data/";
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  AppSettings = TAppSettings();
  AppSettings.SelectedSkin = DefaultSkinName;
  AppSettings.CDAMode = rmWriter;
  AppSettings.CDWDiscMode = 0;
  AppSettings.CDWEject = false;
  AppSettings.CDWGapSize = 150;
  LoadSkinScheme(DefaultSkinName, false);

  // The CD panel's controls on a window of their own.
  TForm* host = new TForm(nullptr);
  host->SetCaption("CDPanel");
  host->SetBounds(0, 0, 500, 400);
  auto* list = new TMMListBox(host);
  list->SetParent(host);
  list->SetBounds(0, 40, 400, 300);
  auto* combo = new TComboBox(host);
  combo->SetParent(host);
  combo->SetBounds(0, 0, 300, 24);
  TRipperPanel panel;
  panel.RipperList = list;
  panel.comboDevices = combo;
  TControl** buttons[] = {&panel.btnEject, &panel.btnCopy, &panel.btnCDDB, &panel.btnEncode};
  int32_t x = 300;
  for (TControl** b : buttons) {
    auto* button = new TButton(host);
    button->SetParent(host);
    button->SetBounds(x, 0, 40, 24);
    *b = button;
    x += 45;
  }
  panel.lblStatus = new TLabel(host);
  panel.lblStatus->SetParent(host);
  host->Show();
  auto* ripper = new TRipperForm(host, panel);
  TShownBoxes boxes(host);
  ripper->SetRunUI(&boxes);
  ripper->ActivateDevices();
  ripper->Timer2Timer(nullptr);
  if (!ripper->SelectedRecorder()) {
    std::fprintf(stderr, "cdwriter_show: no recorder\n");
    return 1;
  }
  std::ofstream(argv[2]) << "ready\n";

  // A new list: the person picks its format.
  const bool listed = ripper->NewWriterList();
  std::printf("mode %d\n", listed ? int(AppSettings.CDWDiscMode) : -1);
  for (const char* name : {"one", "two"}) {
    const std::string wav = folder + "/music/" + name + ".wav";
    const std::string command = "sox -D -R -n -r 44100 -c 2 -b 16 '" + wav + "' synth 5 pinknoise vol 0.5 2>&1";
    if (std::system(command.c_str()) != 0) return 1;
    TAudioFileInfo info;
    InitFileInfo(info);
    ReadFileInfo(wav, info);
    info.FileName = wav;
    info.Title = name;
    list->Items()->Add(FileInfoToListLine(info));
  }
  ripper->UpdateDiscUsage();
  ripper->UpdateDiscStatus();
  ripper->WriteCD();

  std::ifstream sheet(aspi::FindSimDrive("W")->ImageCuePath());
  for (std::string line; std::getline(sheet, line);) std::printf("image %s\n", line.c_str());
  std::printf("boxes %d\n", int(boxes.Texts.size()));
  std::printf("result %s\n", boxes.Texts.empty() ? "" : boxes.Texts.back().c_str());
  std::printf("cue %s\n", std::filesystem::exists(DataPath + "_Writer_.Cue") ? "left" : "gone");
  std::fflush(stdout);
  delete ripper;
  host->Free();
  return 0;
}
