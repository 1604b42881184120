// The CD panel on a real X server, driven by a person's mouse and keys (cdpanel_x11_test.sh
// does them with xdotool), with the Qt presentation and simulated drives. Two scenes:
//   "writer"  a new writer list, which asks for the disc's format; two WAVE files made by
//             sox in the list are recorded, which shows the CD-Text dialog, the
//             statistics, the progress window and the closing box. It prints
//             "mode <CDWDiscMode>", "image <line>" for each line of the recorded sheet,
//             "result <text of the last box>" and "cue gone|left".
//   "ripper"  a reader whose disc reads at single speed on the real clock, its list
//             read from the disc's CD-Text; the person picks a line and presses the
//             panel's copy button, and cancels the copy dialog. It prints
//             "outcome <text number>", "older <the older file's text>" and
//             "files <names in the ripper folder>".
//   cdpanel_show writer|ripper <folder> <ready-file>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "aspi/CDDrives.h"
#include "aspi/SimDrives.h"
#include "cd/MMCDRead.h"
#include "cd/Ripper.h"
#include "cd/RipperRuns.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "win/Library.h"
#include "win/Registry.h"

namespace {

// One value of the simulated drives' settings.
void SetValue(const std::string& Key, const std::string& Name, DWORD Type, const void* Data, DWORD Size) {
  HKEY k = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueEx(k, Name.c_str(), 0, Type, static_cast<const BYTE*>(Data), Size);
  RegCloseKey(k);
}

void SetValue(const std::string& Key, const std::string& Name, const std::string& Value) {
  SetValue(Key, Name, REG_SZ, Value.c_str(), DWORD(Value.size() + 1));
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

// The panel's copy button as the main window wires it in reader mode.
struct TCopyButton {
  TRipperForm* Ripper;
  void Click(TObject*) { Ripper->RipSelected(); }
};

// A disc of two 20-second noise tracks with CD-Text, as disc.cue/.bin in Folder.
bool MakeDisc(const std::string& Folder) {
  const std::string raw = Folder + "/disc.bin";
  const std::string command =
      "sox -D -R -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" + raw + "' synth 40 pinknoise vol 0.5 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  std::ofstream(Folder + "/disc.cue") << "TITLE \"Songs\"\nPERFORMER \"Various\"\nFILE \"disc.bin\" BINARY\n"
                                      << "  TRACK 01 AUDIO\n    TITLE \"Alpha\"\n    PERFORMER \"AC/DC\"\n"
                                      << "    INDEX 01 00:00:00\n"
                                      << "  TRACK 02 AUDIO\n    TITLE \"Beta\"\n    PERFORMER \"Bob\"\n"
                                      << "    INDEX 01 00:20:00\n";
  return true;
}

int RecordScene(TRipperForm* Ripper, TMMListBox* List, TShownBoxes& Boxes, const std::string& Folder,
                const std::string& Ready) {
  if (!Ripper->SelectedRecorder()) {
    std::fprintf(stderr, "cdpanel_show: no recorder\n");
    return 1;
  }
  std::ofstream(Ready) << "ready\n";
  // A new list: the person picks its format.
  const bool listed = Ripper->NewWriterList();
  std::printf("mode %d\n", listed ? int(AppSettings.CDWDiscMode) : -1);
  for (const char* name : {"one", "two"}) {
    const std::string wav = Folder + "/music/" + name + ".wav";
    const std::string command = "sox -D -R -n -r 44100 -c 2 -b 16 '" + wav + "' synth 5 pinknoise vol 0.5 2>&1";
    if (std::system(command.c_str()) != 0) return 1;
    TAudioFileInfo info;
    InitFileInfo(info);
    ReadFileInfo(wav, info);
    info.FileName = wav;
    info.Title = name;
    List->Items()->Add(FileInfoToListLine(info));
  }
  Ripper->UpdateDiscUsage();
  Ripper->UpdateDiscStatus();
  Ripper->WriteCD();
  std::ifstream sheet(aspi::FindSimDrive("W")->ImageCuePath());
  for (std::string line; std::getline(sheet, line);) std::printf("image %s\n", line.c_str());
  std::printf("result %s\n", Boxes.Texts.empty() ? "" : Boxes.Texts.back().c_str());
  std::printf("cue %s\n", std::filesystem::exists(DataPath + "_Writer_.Cue") ? "left" : "gone");
  return 0;
}

int RipScene(TRipperForm* Ripper, TComboBox* Combo, TButton* Copy, const std::string& Folder,
             const std::string& Ready) {
  const std::string older = Folder + "/rip/AC DC - ALPHA.WAV";
  std::ofstream(older) << "an older rip";
  Combo->SetItemIndex(0);
  Ripper->ComboDevicesChange(nullptr);
  if (!Ripper->ListItems() || Ripper->ListItems()->Count() != 2) {
    std::fprintf(stderr, "cdpanel_show: the disc's tracks are not listed\n");
    return 1;
  }
  TCopyButton hand{Ripper};
  Copy->OnClick = TNotifyEvent(&hand, &TCopyButton::Click);
  std::ofstream(Ready) << "ready\n";
  // The person works the panel until the copy dialog has come and gone.
  for (auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < Until && Ripper->LastCopyOutcome() == 0;) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  std::printf("outcome %d\n", int(Ripper->LastCopyOutcome()));
  std::ifstream in(older);
  std::string text;
  std::getline(in, text);
  std::printf("older %s\n", text.c_str());
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(Folder + "/rip"))
    names += e.path().filename().string() + ";";
  std::printf("files %s\n", names.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scene = argc == 4 ? argv[1] : "";
  if (scene != "writer" && scene != "ripper") {
    std::fprintf(stderr, "usage: cdpanel_show writer|ripper <folder> <ready-file>\n");
    return 2;
  }
  const std::string folder = argv[2], ready = argv[3];
  setenv("MM_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
  setenv("MM_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder + "/xdg").c_str(), 1);
  for (const char* f : {"runtime", "xdg", "data", "music", "rip", "mp3"})
    std::filesystem::create_directories(folder + "/" + f);
  const DWORD none = 0;
  SetValue(aspi::CDDrivesKey, "RealDrives", REG_DWORD, &none, sizeof none);
  const std::string sim = std::string(aspi::CDDrivesKey) + "\\Simulated\\";
  if (scene == "writer") {
    SetValue(sim + "W", "Kind", "recorder");
    SetValue(sim + "W", "Vendor", "DRENNIC");
    SetValue(sim + "W", "Product", "CRD-BP1900P");
    SetValue(sim + "W", "Letter", "F");
  } else {
    if (!MakeDisc(folder)) return 1;
    SetValue(sim + "Sim", "Kind", "reader");
    SetValue(sim + "Sim", "Disc", folder + "/disc.cue");
    SetValue(sim + "Sim", "Letter", "E");
    SetValue(sim + "Sim", "Jitter", "0");
    SetValue(sim + "Sim", "Speeds", "176");
    SetValue(sim + "Sim", "Pace", "1");
  }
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
  RipperPath = folder + "/rip/";
  MP3Path = folder + "/mp3/";
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  AppSettings = TAppSettings();
  AppSettings.SelectedSkin = DefaultSkinName;
  AppSettings.CDAMode = scene == "writer" ? rmWriter : rmReader;
  AppSettings.CDAUseCDText = true;
  AppSettings.CDAInternalCodec = false;
  AppSettings.CDAEncodeDirect = false;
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
  int status = 0;
  if (scene == "writer")
    status = RecordScene(ripper, list, boxes, folder, ready);
  else
    status = RipScene(ripper, combo, static_cast<TButton*>(panel.btnCopy), folder, ready);
  std::fflush(stdout);
  delete ripper;
  host->Free();
  return status;
}
