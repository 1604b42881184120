#pragma once
// The ripper window in tests: a host form with the CD panel's controls, the folders of the
// settings in the test's folder, and an idle hand that answers the boxes of a run and
// closes the copy dialog when its run has ended.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../comps/cd/CDTestSupport.h"
#include "base/Clock.h"
#include "cd/CDCopy.h"
#include "cd/MMCDRead.h"
#include "cd/Ripper.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "mpeg/dll/QuilletDLL.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Library.h"

namespace rippertest {

using namespace cdtest;

// The CD database's fake server of the client's tests on loopback: it answers the queries
// of Replies (disc id -> reply) and reads the one entry below ("rock 0a0b0c0d"), until the
// test ends.
#ifdef MM_CD_TEST_SOURCE
class TFakeCDDB {
 public:
  static inline const std::string Entry =
      "210 rock 0a0b0c0d CD database entry follows (until terminating `.')\r\n"
      "# xmcd\r\n#\r\n# Revision: 7\r\n"
      "DISCID=0a0b0c0d\r\nDTITLE=The Band/Great Disc\r\nDYEAR=1999\r\n"
      "TTITLE0=First\r\nTTITLE1=Guest - "
      "Second\r\nTTITLE2=Third\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nEXTT2=\r\nPLAYORDER=\r\n.\r\n";
  ~TFakeCDDB() {
    if (FServer > 0) kill(FServer, SIGTERM);
  }
  // Starts it with its files in Folder; its port.
  int Start(const std::string& Folder, const std::vector<std::pair<std::string, std::string>>& Replies) {
    std::string query;
    for (const auto& [id, reply] : Replies) query += (query.empty() ? "" : ", ") + Json(id) + ": " + Json(reply);
    const std::string table = Folder + "/table.json", portFile = Folder + "/port",
                      script = std::string(MM_CD_TEST_SOURCE) + "/cddb_server.py";
    WriteWholeFile(table, "{\"mode\": \"normal\", \"query\": {" + query +
                              "}, \"read\": {\"rock 0a0b0c0d\": " + Json(Entry) + "}, \"sites\": \"\"}");
    FServer = fork();
    if (FServer == 0) {
      execl("/usr/bin/python3", "python3", script.c_str(), portFile.c_str(), table.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::atoi(ReadWholeFile(portFile).c_str());
  }

 private:
  static std::string Json(const std::string& S) {
    std::string out = "\"";
    for (char c : S) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\r')
        out += "\\r";
      else if (c == '\n')
        out += "\\n";
      else
        out += c;
    }
    return out + "\"";
  }
  pid_t FServer = -1;
};

// Virtual time for lookups that the fake server, a process of its own, answers on real time:
// it moves on at most StepMs a real millisecond, so that a lookup's time-out passes in a
// moment while a busy machine's server still has real time to answer. (A clock that jumped
// to the next deadline whenever the program waited would take the time-out before the
// answer.)
class TPacedClock {
 public:
  explicit TPacedClock(DWORD StepMs = 20)
      : FPacer([this, StepMs] {
          while (!FStop.load()) {
            FClock.Advance(StepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          FDone = true;
        }) {}
  // The pacer's last step ends only while this thread lets time pass too.
  ~TPacedClock() {
    FStop = true;
    while (!FDone.load()) FClock.Advance(1);
    FPacer.join();
  }

 private:
  TVirtualClock FClock{-1, false};
  std::atomic<bool> FStop{false}, FDone{false};
  std::thread FPacer;
};
#endif

class TRipperTest : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    WinNT = WinNT4Up = true;
    for (const char* f : {"rip", "mp3", "data", "lists"}) std::filesystem::create_directories(Path(f));
    RipperPath = Path("rip") + "/";
    MP3Path = Path("mp3") + "/";
    DataPath = Path("data") + "/";
    PlayListPath = Path("lists") + "/";
    AppSettings = TAppSettings();
    AppSettings.CDAUseCDText = true;
    AppSettings.CDAEncodeDirect = false;
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    LoadMP3EncoderDLL();
  }
  void TearDown() override {
    Application->OnIdle = TIdleEvent();
    delete Ripper;
    Ripper = nullptr;
    if (Host) Host->Free();
    Host = nullptr;
    vcltest::Pump();
    FreeWriterLibrary();
    TCDTest::TearDown();
  }
  // The reader drive "Sim" at letter E with the disc.
  void Drive(const std::string& Cue, bool Recorder = false) {
    AddDrive("Sim", {{"Disc", Cue}, {"Letter", "E"}, {"Jitter", "0"}});
    if (Recorder)
      AddDrive("W", {{"Kind", "recorder"}, {"Vendor", "DRENNIC"}, {"Product", "CRD-BP1900P"}, {"Letter", "F"}});
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
  }
  void MakeRipper() {
    Host = new TForm(nullptr);
    Host->SetBounds(0, 0, 500, 400);
    List = new TMMListBox(Host);
    List->SetParent(Host);
    List->SetBounds(0, 40, 400, 300);
    Combo = new TComboBox(Host);
    Combo->SetParent(Host);
    Combo->SetBounds(0, 0, 300, 24);
    TButton** buttons[] = {&Eject, &Copy, &CDDBButton, &Encode};
    int x = 300;
    for (TButton** b : buttons) {
      *b = new TButton(Host);
      (*b)->SetParent(Host);
      (*b)->SetBounds(x, 0, 40, 24);
      x += 45;
    }
    Status = new TLabel(Host);
    Status->SetParent(Host);
    TRipperPanel panel;
    panel.RipperList = List;
    panel.comboDevices = Combo;
    panel.btnEject = Eject;
    panel.btnCopy = Copy;
    panel.btnCDDB = CDDBButton;
    panel.btnEncode = Encode;
    panel.lblStatus = Status;
    // The archive hand-off is the program's own (app_cdpanel_peer): left unconnected here.
    Ripper = new TRipperForm(Host, panel);
  }
  // The reader on the drive, its disc read.
  void ReadFirstDrive() {
    Combo->SetItemIndex(0);
    Ripper->ComboDevicesChange(nullptr);
  }
  std::string Listing(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path(Folder)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    return text;
  }
  void Mark(int32_t Index) { List->Items()->SetObjects(Index, reinterpret_cast<TObject*>(uintptr_t(0x01000000))); }

  // Every idle turn: skinned boxes are answered (their texts kept); the copy dialog is
  // closed once its run has ended; Cancel is pressed once when CancelAt blocks were read.
  void Idle(TObject*, bool& Done) {
    Done = false;
    for (int32_t i = 0; i < Screen->FormCount(); ++i) {
      TCustomForm* f = Screen->Forms(i);
      if (auto* box = dynamic_cast<TBMPDialog*>(f); box && box->Visible()) {
        Boxes.push_back(box->Label2->Caption());
        box->SetModalResult(mrOk);
      }
    }
    TCDCopyDlg* d = Ripper ? Ripper->CopyDialog() : nullptr;
    if (!d || !d->Visible()) return;
    if (CancelAt >= 0 && !d->Aborting() && d->Outcome() == 0 &&
        Ripper->CDReader->CurrentBlock() - Ripper->CDReader->StartBlock() >= CancelAt) {
      CancelAt = -1;
      d->btnAbortClick(nullptr);
    }
    if (d->Outcome() != 0 && !d->Aborting()) {
      for (int32_t i = 0; i < d->Messages->Items()->Count(); ++i) Messages.push_back(d->Messages->Items()->Strings(i));
      Outcomes.push_back(d->Outcome());
      d->btnAbortClick(nullptr);
    }
  }
  void Answering() { Application->OnIdle = TIdleEvent(this, &TRipperTest::Idle); }

  TForm* Host = nullptr;
  TMMListBox* List = nullptr;
  TComboBox* Combo = nullptr;
  TButton *Eject = nullptr, *Copy = nullptr, *CDDBButton = nullptr, *Encode = nullptr;
  TLabel* Status = nullptr;
  TRipperForm* Ripper = nullptr;
  std::vector<std::string> Boxes, Messages;
  std::vector<int32_t> Outcomes;
  int32_t CancelAt = -1;
};

}  // namespace rippertest
