// Shows one window of the program's dialogs with the Qt presentation, for the check on a
// real X server (dialogs_x11_test.sh): the options dialog on one of its pages, the
// latency dialog, the plug-in set-up window, the cutter with a title loaded, the decode
// and normalise windows, the help screen and the about box in either layout. The window
// is titled by the name given; the picture the window layer composed goes to
// <expected.bmp>, and <probes> gets what the grab must show, found apart from that
// picture:
//   size W H            the window's size
//   skin X Y RRGGBB     a pixel of a skinned picture, read from the skin's own bitmap
//   drawn X Y W H NAME  a control's place (or the whole window's), where more than a
//                       flat colour was drawn
// Then the ready file is written and the window stays until killed (or a minute passed).
//   dialogs_show <window> <expected.bmp> <probes> <ready-file> [title.wav]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controls/MMBmpBtn.h"
#include "controls/MMEnhWav.h"
#include "dialogs/About.h"
#include "dialogs/BatchForms.h"
#include "dialogs/Cutter.h"
#include "dialogs/Help.h"
#include "dialogs/Latency.h"
#include "dialogs/Options.h"
#include "dialogs/Plugin.h"
#include "displays/MMPlugIn.h"
#include "platform/vcl/PictureSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/ComCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"
#include "visual/MMBmpLst.h"
#include "win/Library.h"

namespace {

// One sound device, so that the audio page lists something; no recorders.
struct TShowOptionsHost : TOptionsHost {
  int32_t DriverCount() override { return 1; }
  std::string DriverName(int32_t) override { return "Test Driver"; }
  std::string DriverShort(int32_t) override { return "DS"; }
  int32_t DeviceCount(int32_t) override { return 1; }
  std::string DeviceName(int32_t, int32_t) override { return "Test Device"; }
  bool DeviceLatency(int32_t, int32_t, int32_t& Ms) override {
    Ms = 40;
    return true;
  }
  bool InitWriterDevices() override { return false; }
  int32_t ScreenWidth() override { return 800; }
};

// The control's place in the window's client coordinates.
TRect PlaceInWindow(TControl* C, TWinControl* Window) {
  TRect r{0, 0, C->Width(), C->Height()};
  for (TControl* p = C; p && p != Window; p = p->Parent()) {
    r.left += p->Left(), r.top += p->Top();
    r.right += p->Left(), r.bottom += p->Top();
  }
  return r;
}

bool ShownInWindow(TControl* C, TWinControl* Window) {
  for (TControl* p = C; p && p != Window; p = p->Parent())
    if (!p->Visible()) return false;
  return true;
}

// Whether a point of the window lies on a visible control drawn over the image I (a
// later sibling of I or of one of I's parents).
bool Covered(TControl* I, TWinControl* Window, int32_t X, int32_t Y) {
  for (TControl* c = I; c && c != Window; c = c->Parent()) {
    TWinControl* parent = c->Parent();
    if (!parent) break;
    bool after = false;
    for (int32_t k = 0; k < parent->ControlCount(); ++k) {
      TControl* s = parent->Controls(k);
      if (s == c) {
        after = true;
        continue;
      }
      if (!after || !ShownInWindow(s, Window)) continue;
      const TRect r = PlaceInWindow(s, Window);
      if (X >= r.left && X < r.right && Y >= r.top && Y < r.bottom) return true;
    }
  }
  return false;
}

void WriteProbes(TWinControl* Window, const std::string& Path) {
  std::ofstream out(Path);
  out << "size " << Window->ClientWidth() << " " << Window->ClientHeight() << "\n";
  out << "drawn 0 0 " << Window->ClientWidth() << " " << Window->ClientHeight() << " window\n";
  std::function<void(TWinControl*)> walk = [&](TWinControl* Parent) {
    for (int32_t k = 0; k < Parent->ControlCount(); ++k) {
      TControl* c = Parent->Controls(k);
      if (!ShownInWindow(c, Window) || c->Width() < 4 || c->Height() < 4) continue;
      const TRect r = PlaceInWindow(c, Window);
      if (r.left < 0 || r.top < 0 || r.right > Window->ClientWidth() || r.bottom > Window->ClientHeight()) continue;
      // A skinned picture drawn one to one: its pixels are the skin bitmap's.
      if (auto* image = dynamic_cast<TMMBitmapListImage*>(c); image && !image->OnPaint) {
        TBitmap* b = image->GetBitmap();
        const TRect g = b ? image->GetGlyphRect(image->GlyphIndex()) : TRect{};
        if (b && g.right - g.left == c->Width() && g.bottom - g.top == c->Height()) {
          for (auto [fx, fy] : {std::pair{1, 1}, {2, 2}, {3, 1}, {1, 3}, {3, 3}}) {
            const int32_t x = c->Width() * fx / 4, y = c->Height() * fy / 4;
            if (Covered(c, Window, r.left + x, r.top + y)) continue;
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06X", unsigned(vcltest::Rgb(b->Canvas()->Pixels(g.left + x, g.top + y))));
            out << "skin " << r.left + x << " " << r.top + y << " " << hex << "\n";
          }
        }
      }
      const bool drawn = dynamic_cast<TButtonControl*>(c) || dynamic_cast<TCustomComboBox*>(c) ||
                         dynamic_cast<TCustomEdit*>(c) || dynamic_cast<TGroupBox*>(c) ||
                         dynamic_cast<TMMBitmapButton*>(c) || dynamic_cast<TPageControl*>(c);
      if (drawn)
        out << "drawn " << r.left << " " << r.top << " " << c->Width() << " " << c->Height() << " "
            << (c->Name().empty() ? c->ClassName() : c->Name()) << "\n";
      if (auto* w = dynamic_cast<TWinControl*>(c)) walk(w);
    }
  };
  walk(Window);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: dialogs_show <window> <expected.bmp> <probes> <ready-file> [title.wav]\n");
    return 2;
  }
  const std::string Name = argv[1];
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "dialogs_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  AppSettings.SelectedSkin = DefaultSkinName;
  AppSettings.CutterFirstRun = false;
  if (!LoadSkinScheme(DefaultSkinName, false)) return 1;
  TUsers users;
  TUserRecord admin;
  MakeUserRecord(AdministratorName, "", AdministratorRights, admin);
  users.AddUser(admin);
  Users = &users;
  SettingsKey = "Software\\Drennic\\TOLLIMAR";

  TShowOptionsHost optionsHost;
  std::unique_ptr<TMMVISPlugin> visHost;
  TForm* plugInRef = nullptr;
  TMMEnhancedWave wave;
  TForm* Form = nullptr;
  const std::map<std::string, std::function<TTabSheet*(TOptionForm&)>> pages = {
      {"OptionsPreferences", [](TOptionForm& f) { return f.PreferenceOptionsPage; }},
      {"OptionsOptions", [](TOptionForm& f) { return f.GeneralOptionsPage; }},
      {"OptionsAudio", [](TOptionForm& f) { return f.AudioOptionsPage; }},
      {"OptionsStorage", [](TOptionForm& f) { return f.FileOptionsPage; }},
      {"OptionsCDDA", [](TOptionForm& f) { return f.CDAOptionsPage; }},
      {"OptionsWriter", [](TOptionForm& f) { return f.CDWOptionsPage; }},
      {"OptionsUsers", [](TOptionForm& f) { return f.UserOptionsPage; }},
      {"OptionsServer", [](TOptionForm& f) { return f.ServerOptionsPage; }}};
  if (auto page = pages.find(Name); page != pages.end()) {
    auto* f = new TOptionForm(nullptr, optionsHost);
    f->Show();
    f->OptionSheet->SetActivePage(page->second(*f));
    f->OptionSheetChange(f->OptionSheet);
    Form = f;
  } else if (Name == "Latency") {
    Form = new TLatencyForm(nullptr);
  } else if (Name == "PlugIn") {
    visHost = std::make_unique<TMMVISPlugin>(nullptr);
    Form = new TPlugInForm(nullptr, visHost.get(), &plugInRef);
  } else if (Name == "Cutter" && argc == 6) {
    auto* f = new TCutterForm(nullptr);
    wave.SetTimeFormat(tfSample);
    wave.SetFileName(argv[5]);
    f->Show();
    f->LoadWave(&wave);
    Form = f;
  } else if (Name == "Decode") {
    Form = new TDecodeForm(nullptr);
  } else if (Name == "Normalize") {
    Form = new TNormalizeForm(nullptr);
  } else if (Name == "Help") {
    Form = new THelpForm(nullptr);
  } else if (Name == "About0" || Name == "About1") {
    AboutMode = Name == "About0" ? 0 : 1;
    Form = new TAboutDialog(nullptr);
  } else {
    std::fprintf(stderr, "dialogs_show: no window \"%s\"\n", Name.c_str());
    return 2;
  }
  Form->Show();
  Form->SetCaption(Name);
  vcltest::Shown(Form);
  // Let the server draw what Qt sent it.
  auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(10);
  }
  vcltest::SavePicture(vcltest::Picture(Form), argv[2]);
  WriteProbes(Form, argv[3]);
  std::ofstream(argv[4]) << "ready\n";
  Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  return 0;
}
