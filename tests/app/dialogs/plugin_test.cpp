// The visualisation plug-in set-up window over the host's test plug-ins, and its tray
// icon in the headless presentation's notification area: the scan and its description
// cache, the list and the modules, Start and "(NONE)", the priority, the tray icon's
// tip, showing and removal, and its mouse reports reaching the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/titles/AppTestSupport.h"
#include "controls/MMSlider.h"
#include "dialogs/Plugin.h"
#include "displays/MMPlugIn.h"
#include "platform/vcl/VclTestSupport.h"
#include "remote/TrayIcon.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"
#include "win/Registry.h"

namespace {

namespace fs = std::filesystem;

// Drives the plug-in set-up window and a tray icon through a headless presentation. The fixture
// points the plug-in path at a test folder, clears the description cache, resets the settings and
// makes a plug-in host; a test copies built libraries, found beside the running binary, into that
// folder before it constructs a form, because construction scans the folder. Clicks on the form
// then show up in its lists, in the host and in AppSettings, which the tests compare. Mouse
// reports are injected as presentation events and pumped, so they reach the icon's handlers as
// events and not as direct calls.
std::string TestPlugInLibrary(const std::string& Name) {
  return fs::read_symlink("/proc/self/exe").parent_path().string() + "/lib" + Name + ".so";
}

// Builds the report a notification area would send: the icon's window, its Tag as the icon id, and
// the mouse message. The pump runs before the return, so a caller can check the handlers' effects
// on its next line.
void TrayMouse(TTrayIcon& Icon, UINT Message) {
  mmpresent::TEvent e;
  e.Kind = mmpresent::TEventKind::TrayMouse;
  e.Window = Icon.Handle();
  e.TrayId = UINT(Icon.Tag());
  e.TrayMessage = Message;
  vcltest::Headless().Inject(e);
  vcltest::Pump();
}

class TrayAndPlugIns : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    // The presentation is started once and shared, so a test that turned the notification area off
    // would affect later ones; TearDown sets this again for the same reason.
    vcltest::Headless().SetTrayAvailable(true);
    SettingsKey = FixedSettingsKey;
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // The cache is kept in the registry, and an answer stored there is used instead of asking the
    // library again, so leftovers would change what a scan lists.
    reg.DeleteKey(PlugInCacheKey());
    AppSettings.VisPlugInFile.clear();
    AppSettings.VisPlugInIndex = 0;
    AppSettings.VisPlugInPriority = 2;
    // The closing slash belongs to the value: the tests make full names by plain joining, and both
    // the cache entries and the path box are compared with it.
    PlugIns = Path("plugins") + "/";
    fs::create_directories(PlugIns);
    PlugInPath = PlugIns;
    Host = new TMMVISPlugin(nullptr);
  }
  // The forms are locals of the test bodies, so they are gone before the host they were given is
  // freed here.
  void TearDown() override {
    Host->Free();
    vcltest::Headless().SetTrayAvailable(true);
    TAppTest::TearDown();
  }
  std::vector<std::string> Listed(TPlugInForm& F) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < F.comboPlugInVIS->Items()->Count(); ++i)
      out.push_back(F.comboPlugInVIS->Items()->Strings(i));
    return out;
  }
  std::string Cached(const std::string& Name) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKey(PlugInCacheKey(), false) || !reg.ValueExists(PlugIns + Name)) return "<none>";
    return reg.ReadString(PlugIns + Name);
  }
  std::string PlugIns;
  TMMVISPlugin* Host = nullptr;
};

TEST_F(TrayAndPlugIns, TheTrayIconShowsWhileEnabledWithItsTipCut) {
  auto& present = vcltest::Headless();
  {
    // The inner block ends the icon's life before the check that it has left the notification
    // area.
    TTrayIcon icon(nullptr);
    icon.SetHint(std::string(70, 'h'));
    EXPECT_FALSE(icon.Shown()) << "not enabled yet";
    EXPECT_TRUE(present.TrayIcons().empty());
    icon.SetEnabled(true);
    ASSERT_TRUE(icon.Shown());
    ASSERT_EQ(present.TrayIcons().size(), 1u);
    // 70 letters went in and 63 are kept.
    EXPECT_EQ(present.TrayIcons()[0].Tip, std::string(63, 'h'));
    // Never inside a character: a two-byte letter at bytes 63 and 64 is left out whole.
    icon.SetHint(std::string(62, 'a') + "\xC3\xA9z");
    // The 62 letters and both bytes of the accented letter make 64, one more than fits. The z
    // behind it is not pulled forward into the free byte.
    EXPECT_EQ(present.TrayIcons()[0].Tip, std::string(62, 'a'));
    icon.SetEnabled(false);
    EXPECT_FALSE(icon.Shown());
    EXPECT_TRUE(present.TrayIcons().empty());
    icon.SetEnabled(true);
    EXPECT_EQ(present.TrayIcons().size(), 1u);
  }
  EXPECT_TRUE(present.TrayIcons().empty()) << "the icon goes with its component";

  // A desktop without a notification area: the icon stays marked not shown, and the next
  // change tries again.
  present.SetTrayAvailable(false);
  TTrayIcon icon(nullptr);
  icon.SetEnabled(true);
  EXPECT_FALSE(icon.Shown());
  present.SetTrayAvailable(true);
  // Enabled is still true from before, so a changed hint is enough to add the icon without a
  // second SetEnabled.
  icon.SetHint("again");
  EXPECT_TRUE(icon.Shown());
  ASSERT_EQ(present.TrayIcons().size(), 1u);
  EXPECT_EQ(present.TrayIcons()[0].Tip, "again");
}

// Notes each handler in the order called, so one comparison checks which events fired, how often
// and in what order.
struct TFired {
  std::vector<std::string> List;
  void Move(TObject*) { List.push_back("move"); }
  void Left(TObject*) { List.push_back("left"); }
  void Double(TObject*) { List.push_back("double"); }
  void Right(TObject*) { List.push_back("right"); }
  void First(TObject*) { List.push_back("first item"); }
};

TEST_F(TrayAndPlugIns, TheMouseOnTheIconFiresItsEvents) {
  TTrayIcon icon(nullptr);
  icon.SetEnabled(true);
  TFired fired;
  icon.OnMouseMove = TNotifyEvent(&fired, &TFired::Move);
  icon.OnLeftBtnClick = TNotifyEvent(&fired, &TFired::Left);
  icon.OnLeftBtnDblClick = TNotifyEvent(&fired, &TFired::Double);
  icon.OnRightBtnClick = TNotifyEvent(&fired, &TFired::Right);
  TPopupMenu menu(nullptr);
  auto* first = new TMenuItem(&menu);
  first->OnClick = TNotifyEvent(&fired, &TFired::First);
  menu.Items()->Add(first);
  // No menu is attached yet, so the double click gives its own event and nothing more.
  for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN}) TrayMouse(icon, message);
  EXPECT_EQ(fired.List, (std::vector<std::string>{"move", "left", "double", "right"}));
  fired.List.clear();
  // With a menu attached, a double click fires its event first and then clicks the menu's first
  // item.
  icon.PopupMenu = &menu;
  TrayMouse(icon, WM_LBUTTONDBLCLK);
  EXPECT_EQ(fired.List, (std::vector<std::string>{"double", "first item"}));
  fired.List.clear();
  // AutoShow off drops the menu step alone; the double-click event still fires.
  icon.AutoShow = false;
  TrayMouse(icon, WM_LBUTTONDBLCLK);
  EXPECT_EQ(fired.List, std::vector<std::string>{"double"});
}

TEST_F(TrayAndPlugIns, OnlyNativeSharedObjectsAreOpened) {
  const std::string real = TestPlugInLibrary("visrecorder");
  std::string bytes;
  {
    std::ifstream in(real, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Each case changes one byte of a real library, so a refusal can only come from that byte. The
  // offsets are those of the ELF header: 1 lies in the magic, 4 is the class, 16 the file type and
  // 18 the machine. The first case writes the byte already there and is the control.
  struct {
    const char* Label;
    size_t At;
    char Byte;
    bool Native;
  } cases[] = {
      {"the library as built", 0, 0x7f, true},
      {"not ELF", 1, 'X', false},
      {"32-bit", 4, 1, false},
      {"another machine", 18, 40, false},
      {"a program, not a shared object", 16, 2, false},
  };
  for (const auto& c : cases) {
    std::string copy = bytes;
    copy[c.At] = c.Byte;
    const std::string path = Path("probe.so");
    // The temporary stream closes at the end of the statement, so the whole copy is on disk when
    // it is examined.
    std::ofstream(path, std::ios::binary) << copy;
    EXPECT_EQ(IsNativeSharedObject(path), c.Native) << c.Label;
  }
  // The literal is split because the hex escape would otherwise take the E as a further digit. The
  // file holds three bytes, less than the four-byte magic.
  std::ofstream(Path("short.so")) << "\x7f"
                                     "EL";
  EXPECT_FALSE(IsNativeSharedObject(Path("short.so")));
  EXPECT_FALSE(IsNativeSharedObject(Path("missing.so")));
}

TEST_F(TrayAndPlugIns, TheScanListsEachDescriptionOnceAndCachesTheAnswers) {
  fs::copy_file(TestPlugInLibrary("visrecorder"), PlugIns + "librecorder.so");
  fs::copy_file(TestPlugInLibrary("visaltname"), PlugIns + "libalt.so");  // the same description
  fs::copy_file(TestPlugInLibrary("visold"), PlugIns + "libold.so");      // no plug-in
  std::ofstream(PlugIns + "notes.so") << "not a library";
  std::ofstream(PlugIns + "readme.txt") << "not looked at";
  TForm* reference = nullptr;
  {
    TPlugInForm form(nullptr, Host, &reference);
    // Set only after construction, so the null seen after the block must have been written when
    // the form was destroyed.
    reference = &form;
    EXPECT_EQ(form.Caption(), "Visualization PlugIn Setup");
    EXPECT_EQ(form.TrayIcon->Hint(), form.Caption());
    EXPECT_EQ(form.editPlugInPath->Text(), PlugIns);
    EXPECT_EQ(Listed(form), (std::vector<std::string>{"(NONE)", "Test plug-in"}));
    EXPECT_EQ(form.comboPlugInVIS->ItemIndex(), 0);
    EXPECT_FALSE(form.btnVISConfig->Enabled());
    EXPECT_EQ(Cached("libalt.so"), "Test plug-in");
    EXPECT_EQ(Cached("librecorder.so"), "Test plug-in");
    EXPECT_EQ(Cached("libold.so"), "");
    EXPECT_EQ(Cached("notes.so"), "");
    EXPECT_EQ(Cached("readme.txt"), "<none>");

    // The first library found stands for the description; choosing it lists its modules.
    form.comboPlugInVIS->SetItemIndex(1);
    form.comboPlugInVISClick(nullptr);
    ASSERT_NE(form.SelectedPlugIn(), nullptr);
    // The library copied first was librecorder.so, so the choice does not follow the order of
    // copying.
    EXPECT_EQ(form.SelectedPlugIn()->FileName, PlugIns + "libalt.so");
    EXPECT_GT(form.comboModuleVIS->Items()->Count(), 1);
    EXPECT_EQ(form.comboModuleVIS->Items()->Strings(0), "Recorder");
    EXPECT_EQ(form.comboModuleVIS->ItemIndex(), 0);
    EXPECT_TRUE(form.btnVISConfig->Enabled());
    form.comboPlugInVIS->SetItemIndex(0);
    form.comboPlugInVISClick(nullptr);
    EXPECT_EQ(form.comboModuleVIS->Items()->Count(), 0);
    EXPECT_FALSE(form.btnVISConfig->Enabled());
  }
  EXPECT_EQ(reference, nullptr) << "the main window's reference is cleared";

  // A cached empty value keeps a library out, also once a real plug-in replaced it.
  fs::remove(PlugIns + "libold.so");
  // The two good libraries go as well, since either would list the description and hide what
  // happens to libold.so.
  fs::remove(PlugIns + "libalt.so");
  fs::remove(PlugIns + "librecorder.so");
  fs::copy_file(TestPlugInLibrary("visrecorder"), PlugIns + "libold.so");
  TPlugInForm again(nullptr, Host, nullptr);
  EXPECT_EQ(Listed(again), std::vector<std::string>{"(NONE)"});
}

TEST_F(TrayAndPlugIns, StartRunsTheChosenPlugInAndNoneStopsIt) {
  fs::copy_file(TestPlugInLibrary("visrecorder"), PlugIns + "librecorder.so");
  TPlugInForm form(nullptr, Host, nullptr);
  form.comboPlugInVIS->SetItemIndex(1);
  form.comboPlugInVISClick(nullptr);
  form.comboModuleVIS->SetItemIndex(5);  // the same module as 0, without a delay
  form.btnVISStartClick(nullptr);
  EXPECT_TRUE(Host->PlugInLoaded());
  EXPECT_EQ(Host->FileName(), PlugIns + "librecorder.so");
  EXPECT_EQ(Host->ModuleIndex(), 5);
  EXPECT_EQ(AppSettings.VisPlugInFile, PlugIns + "librecorder.so");
  EXPECT_EQ(AppSettings.VisPlugInIndex, 5);

  // Moving the slider is enough: the setting goes from 2 to 3 and the running host changes
  // priority without another Start.
  form.sliderPriority->SetPosition(3);
  EXPECT_EQ(AppSettings.VisPlugInPriority, 3);
  EXPECT_EQ(Host->Priority(), tpHigher);

  // A new window picks the stored plug-in and module.
  {
    // Built while the plug-in runs and the first form still exists; it must come up with the
    // stored choice without a click.
    TPlugInForm next(nullptr, Host, nullptr);
    EXPECT_EQ(next.comboPlugInVIS->ItemIndex(), 1);
    EXPECT_EQ(next.comboModuleVIS->ItemIndex(), 5);
    EXPECT_EQ(next.sliderPriority->Position(), 3);
  }

  form.comboPlugInVIS->SetItemIndex(0);
  form.comboPlugInVISClick(nullptr);
  // Start with "(NONE)" chosen is the way to stop: the host unloads, and the stored module goes
  // back from 5 to 0 with the file name.
  form.btnVISStartClick(nullptr);
  EXPECT_FALSE(Host->PlugInLoaded());
  EXPECT_EQ(AppSettings.VisPlugInFile, "");
  EXPECT_EQ(AppSettings.VisPlugInIndex, 0);
}

TEST_F(TrayAndPlugIns, CloseHidesTheWindowAndTheTrayIconShowsIt) {
  TPlugInForm form(nullptr, Host, nullptr);
  form.Show();
  // Close only hides the form, so the object and its tray icon stay usable for the click that
  // brings it back.
  form.btnCloseClick(nullptr);
  EXPECT_FALSE(form.Visible());
  ASSERT_TRUE(form.TrayIcon->Shown());
  TrayMouse(*form.TrayIcon, WM_LBUTTONDOWN);
  EXPECT_TRUE(form.Visible());
}

}  // namespace
