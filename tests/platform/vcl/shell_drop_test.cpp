// Files dropped from the desktop on the headless presentation: the window that accepts
// them gets the names whole and in order, with the point; the query answers cut on a
// character boundary; a finished or forged drop answers nothing. The file dialog's list
// drags its selected paths onto such a window the same way.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DropSupport.h"
#include "vcl/PTShell.h"

namespace {

using droptest::Received;

class ShellDropTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("headless")); }
};

TEST_F(ShellDropTest, TheWindowThatAcceptsGetsTheFilesInOrderWithThePoint) {
  droptest::TDropForm f;
  // Over the inner panel, which does not accept: its parent does.
  f.Drop(20 + 110, 20 + 60, {"/a/one.wav", "/b/two.mp3", "/c/three.ogg"});
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].Window, f.Accepting->Handle());
  EXPECT_EQ(Received()[0].Files, (std::vector<std::string>{"/a/one.wav", "/b/two.mp3", "/c/three.ogg"}));
  EXPECT_EQ(Received()[0].Point.x, 110);
  EXPECT_EQ(Received()[0].Point.y, 60);
  EXPECT_TRUE(Received()[0].InClient);
  // Outside any window that accepts, and an empty drop: nothing arrives.
  f.Drop(250, 180, {"/a/one.wav"});
  f.Drop(30, 30, {});
  EXPECT_EQ(Received().size(), 1u);
  // One that stops accepting gets nothing more.
  DragAcceptFiles(f.Accepting->Handle(), FALSE);
  f.Drop(30, 30, {"/a/one.wav"});
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(ShellDropTest, HostileNamesAndManyFilesArriveWhole) {
  droptest::TDropForm f;
  std::vector<std::string> names = droptest::HostileNames();
  for (int i = 0; i < 10000; ++i) names.push_back("/music/" + std::to_string(i) + ".wav");
  f.Drop(30, 30, names);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].Files, names);
}

TEST_F(ShellDropTest, TheQueryCutsOnACharacterAndAFinishedDropAnswersNothing) {
  HDROP drop = mmwindows::MakeDrop({"/äöü", "/x"}, POINT{3, 4}, false);
  char buffer[32];
  struct TCase {
    UINT File, Room, Result;
    const char* Text;
  } cases[] = {
      {0, 16, 7, "/äöü"},  // whole
      {0, 7, 5, "/äö"},    // 6 bytes of room: "ü" would be split
      {0, 6, 5, "/äö"},   {0, 5, 3, "/ä"}, {0, 2, 1, "/"}, {0, 1, 0, ""}, {1, 16, 2, "/x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.File) + " in " + std::to_string(c.Room));
    std::memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(DragQueryFile(drop, c.File, buffer, c.Room), c.Result);
    EXPECT_STREQ(buffer, c.Text);
    EXPECT_EQ(buffer[c.Room], 'Z');  // nothing written past the room given
  }
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 7u);
  EXPECT_EQ(DragQueryFile(drop, 2, buffer, 16), 0u);
  EXPECT_EQ(DragQueryFile(drop, 0, buffer, 0), 0u);
  POINT p{};
  EXPECT_FALSE(DragQueryPoint(drop, &p));
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  DragFinish(drop);
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(DragQueryFile(drop, 0, buffer, 16), 0u);
  EXPECT_FALSE(DragQueryPoint(drop, &p));
  DragFinish(drop);  // twice, and a forged handle: harmless
  EXPECT_EQ(DragQueryFile(reinterpret_cast<HDROP>(uintptr_t(12345)), 0xFFFFFFFF, nullptr, 0), 0u);
}

// The file dialog's list as a drag source: pressing on a selected item and moving drags
// the selected paths; let go over a window that accepts files, they arrive as a drop
// there. Without OleDrag, let go elsewhere or cancelled by Escape, nothing arrives.
TEST_F(ShellDropTest, TheFileListDragsItsSelectedPathsOntoAWindowThatAcceptsFiles) {
  namespace fs = std::filesystem;
  const fs::path Folder = fs::temp_directory_path() / ("shell-drag-" + std::to_string(getpid()));
  fs::create_directories(Folder / "sub");
  for (const char* Name : {"a.wav", "b.mp3"}) std::ofstream(Folder / Name) << "x";
  droptest::TDropForm Target;
  auto* Source = new TForm(nullptr);
  Source->SetBorderStyle(bsNone);
  Source->SetBounds(500, 100, 300, 200);
  auto* List = new TPTShellList(Source);
  List->SetParent(Source);
  List->SetBounds(0, 0, 300, 200);
  List->SetMultiSelect(true);
  Source->Show();
  vcltest::Shown(Source);
  ASSERT_TRUE(List->SetFolder(Folder.string()));
  ASSERT_EQ(List->ItemCount(), 3);  // sub, a.wav, b.mp3
  using K = mmpresent::TEventKind;
  // Modifiers: the buttons held and the shift keys, as the presentation reports them.
  auto Input = [&](K Kind, int32_t X, int32_t Y, uint32_t Modifiers, UINT Key = 0) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = Source->Handle();
    e.X = X, e.Y = Y;
    e.Button = mmpresent::pmLeft;
    e.Modifiers = Modifiers;
    e.VirtualKey = Key;
    vcltest::Headless().Inject(e);
    vcltest::Pump();
  };
  const uint32_t L = mmpresent::pmLeft;
  // Clicks item 1, presses on item 2 with Shift (both selected), moves, and lets go at the
  // screen point X, Y; Escape first when Cancel.
  auto Drag = [&](int32_t X, int32_t Y, bool Cancel) {
    const TRect R1 = List->ItemRect(1), R2 = List->ItemRect(2);
    Input(K::MouseDown, R1.left + 20, R1.top + 2, L);
    Input(K::MouseUp, R1.left + 20, R1.top + 2, 0);
    const int32_t PX = R2.left + 20, PY = R2.top + 2;
    Input(K::MouseDown, PX, PY, L | mmpresent::pmShift);
    Input(K::MouseMove, PX + 10, PY, L);
    Input(K::MouseMove, X - 500, Y - 100, L);
    if (Cancel) Input(K::KeyDown, X - 500, Y - 100, L, VK_ESCAPE);
    Input(K::MouseUp, X - 500, Y - 100, 0);
    for (int i = 0; i < 5; ++i) vcltest::Pump();
  };
  const std::vector<std::string> Both = {(Folder / "a.wav").string(), (Folder / "b.mp3").string()};
  List->SetOleDrag(true);
  Drag(100 + 60, 100 + 50, false);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].Window, Target.Accepting->Handle());
  EXPECT_EQ(Received()[0].Files, Both);
  EXPECT_EQ(Received()[0].Point.x, 40);
  EXPECT_EQ(Received()[0].Point.y, 30);
  Drag(100 + 250, 100 + 180, false);  // on the form, outside the panel that accepts
  Drag(100 + 60, 100 + 50, true);
  List->SetOleDrag(false);
  Drag(100 + 60, 100 + 50, false);
  EXPECT_EQ(Received().size(), 1u);
  Source->Free();
  vcltest::Pump();
  fs::remove_all(Folder);
}

}  // namespace
