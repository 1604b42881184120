// Files dropped through Qt (offscreen): the drop travels as a URI list and reaches the
// window that accepts them with every byte of every name, as on the headless one.
#include "DropSupport.h"

namespace {

using droptest::Received;

TEST(ShellDropQt, ADropThroughQtArrivesWhole) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt"));
  droptest::TDropForm f;
  std::vector<std::string> names = droptest::HostileNames();
  names.push_back("/with space/and%percent#hash.wav");
  f.Drop(20 + 110, 20 + 60, names);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].Window, f.Accepting->Handle());
  EXPECT_EQ(Received()[0].Files, names);
  EXPECT_EQ(Received()[0].Point.x, 110);
  EXPECT_EQ(Received()[0].Point.y, 60);
}

}  // namespace
