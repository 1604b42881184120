// The registry, profile files and global memory are shared by every thread of the
// process: concurrent users must neither race nor lose each other's writes.
#include <thread>

#include "services_support.h"
#include "win/IniFiles.h"
#include "win/Memory.h"
#include "win/Registry.h"

namespace {

class SharedServicesTest : public TServicesTest {};

template <typename TBody>
void RunThreads(int Count, TBody Body) {
  std::vector<std::thread> threads;
  // Each thread gets its own copy of Body and its index. What the body captures by reference stays
  // valid, because all threads are joined before the function returns.
  for (int t = 0; t < Count; ++t) threads.emplace_back(Body, t);
  for (auto& t : threads) t.join();
}

TEST_F(SharedServicesTest, ThreadsWritingTheSameKeyAndFileLoseNothing) {
  const int threads = 4, writes = 25;
  std::string file = FFolder / "shared.ini";
  RunThreads(threads, [&](int T) {
    for (int i = 0; i < writes; ++i) {
      // Thread and counter make each name unique, from T0_0 to T3_24, so a lost write shows as a
      // count below 4 * 25 = 100.
      std::string name = "T" + std::to_string(T) + "_" + std::to_string(i);
      TRegistry reg;
      if (reg.OpenKey("Software\\Drennic\\Tollimar\\Shared", true)) reg.WriteInteger(name, i);
      reg.CloseKey();
      WritePrivateProfileString("Values", name.c_str(), std::to_string(i).c_str(), file.c_str());
      HGLOBAL block = GlobalAlloc(GHND, size_t(i) + 1);
      // The block has i + 1 bytes, so index i is its last one.
      static_cast<char*>(GlobalLock(block))[i] = char(T);
      GlobalUnlock(block);
      GlobalFree(block);
    }
  });
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Drennic\\Tollimar\\Shared"));
  std::vector<std::string> names;
  reg.GetValueNames(names);
  EXPECT_EQ(names.size(), size_t(threads * writes));
  TIniFile ini(file);
  TStringList keys;
  ini.ReadSection("Values", &keys);
  EXPECT_EQ(keys.Count(), threads * writes);
  // The last value written by the last thread also has to be right, not just present.
  EXPECT_EQ(ini.ReadInteger("Values", "T3_24", -1), 24);
}

}  // namespace
