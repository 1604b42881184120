// The shell's folder browser on a folder tree the test makes, driven through the
// presentation's input while it is modal: the callback's events, the listing's rules,
// the answers to the browser's messages, OK and Cancel, and the special folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "vcl/ShellCtrls.h"
#include "win/ShlObj.h"
#include "win/SysInfo.h"

namespace {

using K = mmpresent::TEventKind;

// The test's folder tree:
//   Alpha/inner/   beta/   Ä-umlaut/   bad\xff/   .hidden/   file.txt
//   loop -> .      dangling -> nowhere
class ShellBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    char pattern[] = "/tmp/mm_browse_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    Root = pattern;
    for (const char* d : {"Alpha", "Alpha/inner", "beta", "\xC3\x84-umlaut", "bad\xff", ".hidden"})
      mkdir((Root + "/" + d).c_str(), 0755);
    std::ofstream(Root + "/file.txt") << "x";
    ASSERT_EQ(symlink(Root.c_str(), (Root + "/loop").c_str()), 0);
    ASSERT_EQ(symlink((Root + "/nowhere").c_str(), (Root + "/dangling").c_str()), 0);
    Instance = this;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + Root + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    Instance = nullptr;
  }

  // What the callback saw, and the script it runs once the browser is up.
  std::vector<std::string> Events;
  std::function<void(HWND)> Script;
  static ShellBrowseTest* Instance;
  static int Callback(HWND Dialog, UINT Msg, LPARAM LParam, LPARAM Data) {
    auto* t = reinterpret_cast<ShellBrowseTest*>(Data);
    if (Msg == BFFM_INITIALIZED) {
      t->Events.push_back("initialized");
      if (t->Script) t->Script(Dialog);
    }
    if (Msg == BFFM_SELCHANGED) {
      std::string path = mmwindows::ItemListPath(reinterpret_cast<LPCITEMIDLIST>(LParam));
      t->Events.push_back("selected " + (path.empty() ? std::string("(virtual)") : path));
    }
    return 0;
  }
  void Key(HWND Dialog, UINT VirtualKey, const std::string& Text = "", uint32_t Modifiers = 0) {
    vcltest::QueueKeyStroke(Dialog, VirtualKey, Text, Modifiers);
  }
  void Click(HWND Dialog, HWND Item, int32_t X, int32_t Y) { vcltest::QueueChildClick(Dialog, Item, X, Y); }
  static TShellTreeView* Tree(HWND Dialog) {
    return dynamic_cast<TShellTreeView*>(TWinControl::FindControl(GetDlgItem(Dialog, IDC_BROWSE_TREE)));
  }
  static std::vector<std::string> Rows(HWND Dialog) {
    TShellTreeView* tree = Tree(Dialog);
    tree->UpdateRows();
    std::vector<std::string> rows;
    for (int32_t r = 0; r < tree->RowCount(); ++r) rows.push_back(tree->RowNode(r)->Text());
    return rows;
  }
  BROWSEINFO Info(UINT Flags) {
    BROWSEINFO bi;
    bi.pszDisplayName = DisplayName;
    bi.lpszTitle = "Choose a folder";
    bi.ulFlags = Flags;
    bi.lpfn = &Callback;
    bi.lParam = reinterpret_cast<LPARAM>(this);
    return bi;
  }
  std::string Root;
  char DisplayName[MAX_PATH];
};
ShellBrowseTest* ShellBrowseTest::Instance = nullptr;

TEST_F(ShellBrowseTest, TheStartFolderKeysAndOkChooseAFolder) {
  std::vector<std::string> rows, status;
  bool okDisabledOnVirtual = false;
  Script = [&](HWND Dialog) {
    // The virtual root comes first and has no path: OK is off for it.
    okDisabledOnVirtual = !IsWindowEnabled(GetDlgItem(Dialog, IDOK));
    SendMessage(Dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>((Root + "/Alpha").c_str()));
    SendMessage(Dialog, BFFM_SETSTATUSTEXT, 0, reinterpret_cast<LPARAM>("status"));
    status.push_back(GetWindowText(GetDlgItem(Dialog, IDC_BROWSE_STATUS)));
    rows = Rows(Dialog);
    Key(Dialog, VK_ADD, "+");  // Alpha opens
    Key(Dialog, VK_LEFT);      // and closes
    Key(Dialog, VK_RIGHT);     // and opens
    Key(Dialog, VK_RIGHT);     // inner
    Key(Dialog, VK_LEFT);      // back to Alpha
    Key(Dialog, VK_DOWN);      // inner
    Key(Dialog, VK_RETURN);
  };
  BROWSEINFO bi = Info(BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);
  LPITEMIDLIST chosen = SHBrowseForFolder(&bi);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(mmwindows::ItemListPath(chosen), Root + "/Alpha/inner");
  EXPECT_STREQ(DisplayName, "inner");
  EXPECT_EQ(bi.iImage, 3);
  char path[MAX_PATH];
  EXPECT_TRUE(SHGetPathFromIDList(chosen, path));
  EXPECT_EQ(std::string(path), Root + "/Alpha/inner");
  CoTaskMemFree(chosen);
  EXPECT_TRUE(okDisabledOnVirtual);
  EXPECT_EQ(status, std::vector<std::string>{"status"});
  // The first selection is not told when the start moved it at once.
  EXPECT_EQ(Events,
            (std::vector<std::string>{"initialized", "selected " + Root + "/Alpha", "selected " + Root + "/Alpha/inner",
                                      "selected " + Root + "/Alpha", "selected " + Root + "/Alpha/inner"}));
  // The way to the start folder opened: folders only, no hidden ones, no dangling link,
  // in the RTL's order; the link back to the test's folder is there.
  auto at = std::find(rows.begin(), rows.end(), Root.substr(Root.rfind('/') + 1));
  ASSERT_NE(at, rows.end());
  std::vector<std::string> below(at + 1, rows.end());
  below.resize(std::min<size_t>(below.size(), 5));
  EXPECT_EQ(below, (std::vector<std::string>{"\xC3\x84-umlaut", "Alpha", "bad\xff", "beta", "loop"}));
}

TEST_F(ShellBrowseTest, CancelAndEscapeChooseNothingAndALoopListsNothing) {
  std::vector<std::string> rows;
  Script = [&](HWND Dialog) {
    SendMessage(Dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>((Root + "/loop").c_str()));
    Key(Dialog, VK_MULTIPLY, "*");
    mmpresent::Presentation().Post([&rows, Dialog] { rows = Rows(Dialog); });
    Key(Dialog, VK_ESCAPE);
  };
  BROWSEINFO bi = Info(BIF_BROWSEINCLUDEFILES);
  LPITEMIDLIST root = mmwindows::MakeItemList(Root);
  bi.pidlRoot = root;
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  // Under the root given: its entries with the file, the loop's own row without children.
  EXPECT_EQ(rows, (std::vector<std::string>{Root.substr(Root.rfind('/') + 1), "\xC3\x84-umlaut", "Alpha", "bad\xff",
                                            "beta", "file.txt", "loop"}));
  // The Cancel button too.
  Script = [&](HWND Dialog) {
    HWND cancel = GetDlgItem(Dialog, IDCANCEL);
    Click(Dialog, cancel, 5, 5);
  };
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  CoTaskMemFree(root);
}

// A folder chain deeper than 4000 bytes comes back whole; the short form refuses it and
// the display name is cut on a character boundary.
TEST_F(ShellBrowseTest, AVeryLongPathComesBackWhole) {
  std::string deep = Root, name(58, 'x');
  name += "\xC3\xA4";
  while (deep.size() + name.size() + 1 < 4090) {
    deep += "/" + name;
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  Script = [&](HWND Dialog) {
    SendMessage(Dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>(deep.c_str()));
    Key(Dialog, VK_RETURN);
  };
  BROWSEINFO bi = Info(0);
  LPITEMIDLIST chosen = SHBrowseForFolder(&bi);
  ASSERT_NE(chosen, nullptr);
  char small[MAX_PATH];
  EXPECT_FALSE(SHGetPathFromIDList(chosen, small));
  std::vector<char> big(deep.size() + 1);
  EXPECT_TRUE(SHGetPathFromIDListEx(chosen, big.data(), DWORD(big.size()), 0));
  EXPECT_EQ(std::string(big.data()), deep);
  EXPECT_GT(deep.size(), 4000u);
  EXPECT_EQ(std::string(DisplayName), name);
  CoTaskMemFree(chosen);
}

// A folder of 10 000 entries, one deleted while it shows, and start folders that do not
// exist or are files: the nearest folder the tree reaches is selected.
TEST_F(ShellBrowseTest, BigGoneAndMissingFoldersKeepTheBrowserWorking) {
  std::string big = Root + "/beta";
  // Files: removing 10 000 folders again takes the file system long.
  for (int i = 0; i < 10000; ++i) std::ofstream(big + "/" + std::to_string(i));
  std::vector<std::string> selected;
  Script = [&](HWND Dialog) {
    TShellTreeView* tree = Tree(Dialog);
    for (const std::string& start : {Root + "/missing/deeper", Root + "/file.txt", big}) {
      SendMessage(Dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>(start.c_str()));
      selected.push_back(tree->SelectedPath());
    }
    tree->Expand(tree->Model().SelectedNode());
    tree->UpdateRows();
    selected.push_back(std::to_string(tree->RowCount() > 10000));
    // Gone while shown: selecting and opening it lists nothing, and OK still answers.
    rmdir((Root + "/Alpha/inner").c_str());
    rmdir((Root + "/Alpha").c_str());
    SendMessage(Dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>((Root + "/Alpha").c_str()));
    Key(Dialog, VK_ADD, "+");
    Key(Dialog, VK_RETURN);
  };
  BROWSEINFO bi = Info(BIF_BROWSEINCLUDEFILES);
  LPITEMIDLIST root = mmwindows::MakeItemList(Root);
  bi.pidlRoot = root;
  LPITEMIDLIST chosen = SHBrowseForFolder(&bi);
  CoTaskMemFree(root);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(mmwindows::ItemListPath(chosen), Root + "/Alpha");
  CoTaskMemFree(chosen);
  EXPECT_EQ(selected, (std::vector<std::string>{Root, Root + "/file.txt", big, "1"}));
  // Without files, a file as the start selects its folder.
  Script = [&](HWND Dialog) {
    SendMessage(Dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>((Root + "/file.txt").c_str()));
    selected = {Tree(Dialog)->SelectedPath()};
    Key(Dialog, VK_ESCAPE);
  };
  bi.ulFlags = 0;
  bi.pidlRoot = nullptr;
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  EXPECT_EQ(selected, std::vector<std::string>{Root});
}

TEST_F(ShellBrowseTest, SpecialFoldersMapToTheDesktopsFolders) {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  struct TCase {
    int Folder;
    bool Known;
    std::string Path;
  } cases[] = {{CSIDL_PERSONAL, true, home}, {CSIDL_DRIVES, true, "/"},    {CSIDL_CONTROLS, false, ""},
               {CSIDL_PRINTERS, false, ""},  {CSIDL_BITBUCKET, false, ""}, {99, false, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    LPITEMIDLIST item = reinterpret_cast<LPITEMIDLIST>(1);
    HRESULT r = SHGetSpecialFolderLocation(nullptr, c.Folder, &item);
    EXPECT_EQ(r == S_OK, c.Known);
    if (c.Known) {
      EXPECT_EQ(mmwindows::ItemListPath(item), c.Path);
    } else {
      EXPECT_EQ(item, nullptr);
    }
    CoTaskMemFree(item);
  }
  LPITEMIDLIST config = nullptr;
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &config), S_OK);
  EXPECT_EQ(mmwindows::ItemListPath(config), "/somewhere/config");
  unsetenv("XDG_CONFIG_HOME");
  CoTaskMemFree(config);
  char path[MAX_PATH] = "unchanged";
  LPITEMIDLIST virtualRoot = mmwindows::MakeItemList("");
  EXPECT_FALSE(SHGetPathFromIDList(virtualRoot, path));
  EXPECT_STREQ(path, "");
  EXPECT_EQ(mmwindows::ItemDisplayName(virtualRoot), "Desktop");
  CoTaskMemFree(virtualRoot);
}

// The folder tree as a desktop's: folders show the closed folder before they are read
// and when read and shut, files the leaf; typed letters find the next name that starts
// with them; the wheel scrolls the rows and leaves the selection.
TEST_F(ShellBrowseTest, TheTreeShowsFoldersFindsTypedNamesAndScrollsWithTheWheel) {
  TVirtualClock clock;
  TForm* form = new TForm(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(100, 100, 240, 48);
  auto* tree = new TShellTreeView(form);
  tree->SetParent(form);
  tree->SetBorderStyle(bsNone);
  tree->SetBounds(0, 0, 240, 48);
  tree->SetIncludeFiles(true);
  form->Show();
  tree->SetRoot(Root);
  tree->SetFocus();
  vcltest::Pump();
  const HWND window = form->Handle();
  auto rowOf = [&](const std::string& Name) {
    tree->UpdateRows();
    for (int32_t r = 0; r < tree->RowCount(); ++r)
      if (tree->RowNode(r)->Text() == Name) return r;
    return -1;
  };
  auto selected = [&] { return tree->RowNode(tree->Row())->Text(); };
  // The picture square of a row, as drawn.
  auto square = [&](const std::string& Name) {
    const int32_t row = rowOf(Name), h = tree->DefaultRowHeight();
    EXPECT_GE(row, 0) << Name;
    tree->SetTopRow(row);
    mmwindows::TImage picture = vcltest::Picture(tree);
    const int32_t x = h * tree->RowNode(row)->Level(), top = (row - tree->TopRow()) * h;
    std::vector<uint32_t> pixels;
    for (int32_t y = top; y < top + h; ++y)
      for (int32_t i = x; i < x + h; ++i) pixels.push_back(picture.At(i, y));
    return pixels;
  };
  const auto unread = square("beta");
  EXPECT_NE(unread, square("file.txt")) << "a folder not read yet shows the leaf";
  tree->SetSelectedItem(tree->RowNode(rowOf("Alpha"))->Index());  // read, and shut
  vcltest::Pump();
  EXPECT_EQ(square("Alpha"), unread);

  struct TStep {
    const char* Typed;
    DWORD PauseMs;
    const char* Selected;
  } steps[] = {
      {"b", 0, "bad\xff"},                                          // the first "b" after Alpha
      {"b", 100, "beta"},                                           // the same letter again: the next one
      {"a", 1500, "Alpha"},                                         // after a pause, a new name: the search goes round
      {"l", 1500, "loop"},  {"\xC3\xA4", 1500, "\xC3\x84-umlaut"},  // case is folded, umlauts too
      {"A", 1500, "Alpha"}, {"l", 100, "Alpha"},                    // "Al": still Alpha
      {"x", 100, "Alpha"},                                          // "Alx": nothing, the selection stays
  };
  for (const TStep& step : steps) {
    clock.Advance(step.PauseMs);
    const uint8_t first = uint8_t(step.Typed[0]);
    vcltest::KeyStroke(window, first < 0x80 ? UINT(std::toupper(first)) : 0xDE, step.Typed);
    EXPECT_EQ(selected(), step.Selected) << "typed " << step.Typed;
  }

  tree->SetTopRow(0);
  const int32_t before = tree->Row();
  vcltest::Input(window, mmpresent::TEventKind::MouseWheel, 20, 20, 0, 0, "", -WHEEL_DELTA);
  EXPECT_EQ(tree->TopRow(), 3);
  vcltest::Input(window, mmpresent::TEventKind::MouseWheel, 20, 20, 0, 0, "", WHEEL_DELTA);
  EXPECT_EQ(tree->TopRow(), 0);
  EXPECT_EQ(tree->Row(), before);
  form->Free();
  vcltest::Pump();
}

}  // namespace
