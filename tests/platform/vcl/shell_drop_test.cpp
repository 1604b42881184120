// Files dropped from the desktop on the headless presentation: the window that accepts
// them gets the names whole and in order, with the point; the query answers cut on a
// character boundary; a finished or forged drop answers nothing.
#include "DropSupport.h"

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
      {0, 6, 5, "/äö"},
      {0, 5, 3, "/ä"},
      {0, 2, 1, "/"},
      {0, 1, 0, ""},
      {1, 16, 2, "/x"},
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

}  // namespace
