// ShellExecute of a URL: recorded for tests, other verbs refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "services_support.h"
#include "win/ShellApi.h"

namespace {

TEST(ShellExecuteTest, AnOpenedUrlIsRecordedAndOtherVerbsAreRefused) {
  TTempFolder folder;
  const std::string record = folder / "calls.txt";
  setenv("MM_SHELL_RECORD", record.c_str(), 1);
  // ShellExecute reports success with a value above 32; lower ones are error codes.
  EXPECT_GT(reinterpret_cast<intptr_t>(
                ShellExecute(nullptr, "open", "http://localhost:8000/admin.cgi?pass=a%26b", nullptr, nullptr, 1)),
            32);
  // Without a verb the call still succeeds, and its record starts with an empty field.
  EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecute(nullptr, nullptr, "http://x/", "p", nullptr, 1)), 32);
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecute(nullptr, "print", "http://x/", nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
  unsetenv("MM_SHELL_RECORD");
  std::ifstream in(record);
  std::stringstream s;
  s << in.rdbuf();
  // One line for each accepted call, with verb, address and parameters separated by tabs. The
  // refused "print" has left none.
  EXPECT_EQ(s.str(), "open\thttp://localhost:8000/admin.cgi?pass=a%26b\t\n\thttp://x/\tp\n");
}

}  // namespace
