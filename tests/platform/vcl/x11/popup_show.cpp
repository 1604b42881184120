// A form titled "Popup" on the Qt presentation whose panel opens a pop-up menu on a right
// click: "Cut", a line, "Copy". A chosen item's caption is added as a line to the log
// file. Marks itself ready once shown and stays up until it is ended (60 s at most).
//   popup_show <log-file> <ready-file>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/vcl/VclTestSupport.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

namespace {

struct TChosenLog {
  std::string Path;
  void Chosen(TObject* Sender) {
    std::ofstream(Path, std::ios::app) << static_cast<TMenuItem*>(Sender)->Caption() << "\n";
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: popup_show <log-file> <ready-file>\n");
    return 2;
  }
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "popup_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  TChosenLog Log{argv[1]};
  TForm* Form = new TForm(nullptr);
  Form->SetCaption("Popup");
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(0, 0, 300, 200);
  auto* Menu = new TPopupMenu(Form);
  for (const char* Caption : {"Cut", "-", "Copy"}) {
    auto* Item = new TMenuItem(Menu);
    Item->SetCaption(Caption);
    Item->OnClick = TNotifyEvent(&Log, &TChosenLog::Chosen);
    Menu->Items()->Add(Item);
  }
  auto* Panel = new TPanel(Form);
  Panel->SetParent(Form);
  Panel->SetBounds(0, 0, 300, 200);
  Panel->SetPopupMenu(Menu);
  Form->Show();
  vcltest::Shown(Form);
  std::ofstream(argv[2]) << "ready\n";
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  Form->Free();
  return 0;
}
