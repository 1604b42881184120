#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestFolder.h"
#include "core/MMUtils.h"

namespace fs = std::filesystem;

namespace {

TEST(MMUtilsExec, ExecAndWaitReportsWhetherTheProgramEndedInTime) {
  const fs::path Folder = MakeTestFolder("mmutils-exec-");
  const fs::path Marker = Folder / "marker";

  // Arguments are split without a shell: the quoted script reaches sh as one argument.
  EXPECT_TRUE(ExecAndWait("/bin/sh -c \"echo done > '" + Marker.string() + "'\"", 10000));
  EXPECT_TRUE(fs::exists(Marker));
  fs::remove(Marker);

  // Out of time: the program is ended before it can write.
  EXPECT_FALSE(ExecAndWait("/bin/sh -c \"sleep 1; echo late > '" + Marker.string() + "'\"", 100));
  ASSERT_TRUE(ExecAndWait("/bin/sleep 1.5", 10000));
  EXPECT_FALSE(fs::exists(Marker));

  EXPECT_FALSE(ExecAndWait("/nonexistent/program", 1000));
  EXPECT_FALSE(ExecAndWait("", 1000));
  fs::remove_all(Folder);
}

}  // namespace
