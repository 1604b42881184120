// Files that TBigIniFile writes, read by another tool.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "titles/MMBigIni.h"

namespace {

class BigIniPeer : public apptest::TAppTest {};

TEST_F(BigIniPeer, OtherToolsReadWhatItWrites) {
  {
    // The block ends the object's life before crudini runs; no call here asks for a write, so the
    // destructor has to produce the file.
    TBigIniFile ini(Path("p.ini"));
    ini.WriteString("Groups", "NumGroups", "2");
    ini.WriteString("Groups", "Group1", "ROCK.GRP");
  }
  EXPECT_EQ(apptest::Output("crudini --get " + apptest::Quote(Path("p.ini")) + " Groups Group1"), "ROCK.GRP\n");
}

}  // namespace
