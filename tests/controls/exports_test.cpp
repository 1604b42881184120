// Farrowin as the programs load it: exactly its two exports, loaded by name through the
// platform's loader and through dlopen, the classes it registers and their removal.
#include <dlfcn.h>

#include <filesystem>
#include <set>
#include <string>

#include "Exports.h"
#include "ListMessages.h"
#include "TestExports.h"
#include "platform/vcl/VclTestSupport.h"
#include "win/Library.h"

namespace {

using TRegister = ATOM (*)();
using TUnregister = BOOL (*)();

std::string TestFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

class FarrowinExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("headless")); }

  // Registration, the class styles, a second registration refused, and unregistration
  // that keeps a class while a window of it lives.
  static void CheckRegistration(TRegister Register, TUnregister Unregister) {
    const ATOM atom = Register();
    ASSERT_NE(atom, 0);
    struct TRow {
      const char* Name;
      UINT Style;
    } rows[] = {
        {"MMListBox", CS_DBLCLKS}, {"MMComboLBox", CS_DBLCLKS | CS_SAVEBITS}, {"MMComboBox", CS_DBLCLKS | CS_PARENTDC}};
    for (const TRow& row : rows) {
      WNDCLASS cls{};
      ASSERT_TRUE(GetClassInfo(nullptr, row.Name, &cls)) << row.Name;
      EXPECT_EQ(cls.style, row.Style) << row.Name;
      EXPECT_EQ(cls.cbClsExtra, 0);
      EXPECT_EQ(cls.cbWndExtra, 0);
      EXPECT_EQ(cls.hbrBackground, nullptr);
      EXPECT_NE(cls.hCursor, nullptr);
    }
    // Class names compare without case: the programs ask for "MMLISTBOX".
    HWND list = CreateWindowEx(0, "MMLISTBOX", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessage(list, LB_ADDSTRING + 2048, 0, reinterpret_cast<LPARAM>("x")), 0);
    EXPECT_EQ(Register(), 0);   // the classes exist already
    EXPECT_TRUE(Unregister());  // the last one, "MMComboBox", goes
    WNDCLASS cls{};
    EXPECT_TRUE(GetClassInfo(nullptr, "MMListBox", &cls));  // kept while its window lives
    EXPECT_FALSE(GetClassInfo(nullptr, "MMComboLBox", &cls));
    DestroyWindow(list);
    Unregister();
    EXPECT_FALSE(GetClassInfo(nullptr, "MMListBox", &cls));
    EXPECT_FALSE(GetClassInfo(nullptr, "MMComboBox", &cls));
  }
};

TEST_F(FarrowinExportsTest, ExactlyTheTwoExportsAreDefined) {
  const auto exported = DefinedDynamicSymbols(TestFolder() + "/libfarrowin.so");
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, (std::set<std::string>{"CONTROLS_Register", "CONTROLS_Unregister"}));
}

TEST_F(FarrowinExportsTest, LoadedByNameAsTheBindingDoes) {
  SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibrary("Farrowin.DLL");
  ASSERT_NE(module, nullptr);
  auto reg = reinterpret_cast<TRegister>(GetProcAddress(module, "CONTROLS_Register"));
  auto unreg = reinterpret_cast<TUnregister>(GetProcAddress(module, "CONTROLS_Unregister"));
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);
  CheckRegistration(reg, unreg);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandle("Farrowin.DLL"), nullptr);
}

TEST_F(FarrowinExportsTest, LoadedThroughDlopen) {
  const std::string path = TestFolder() + "/libfarrowin.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto reg = reinterpret_cast<TRegister>(dlsym(library, "CONTROLS_Register"));
  auto unreg = reinterpret_cast<TUnregister>(dlsym(library, "CONTROLS_Unregister"));
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);
  EXPECT_EQ(dlsym(library, "_ZN8farrowin14ListBoxWndProcEP6HWND__jmm"), nullptr);  // nothing else is visible
  CheckRegistration(reg, unreg);
  EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
