/*
 * Runs the Windows library calls against real shared objects and checks that a Windows name leads
 * to the right .so file and that handles behave as a Windows program expects. The usual path is
 * that LoadLibrary or GetModuleHandle gives a handle, GetProcAddress turns it into a function
 * pointer to call, and FreeLibrary gives the reference back. GetLastError is read straight after
 * the call that failed, before another call can change it. The log and the temporary folder come
 * from the fixture.
 */
#include <unistd.h>

#include "base/Handles.h"
#include "services_support.h"
#include "win/Library.h"
#include "win/Resources.h"

namespace {

class LibraryTest : public TServicesTest {};

using TAdd = int (*)(int, int);
using TUnary = int (*)(int);
using TNullary = int (*)();
using TInstance = HINSTANCE (*)();

// The folder part is kept; the last part is lowercased, loses .dll and gains lib and .so.
// C:\Plugins\Vis.dll also loses its drive and has its backslashes turned, giving
// /Plugins/libvis.so, while a name already in the library form stays as it is.
TEST_F(LibraryTest, MapsWindowsNamesToLibraryFiles) {
  struct {
    const char* Name;
    const char* File;
  } cases[] = {
      {"Quillet.dll", "libquillet.so"},
      {"MSACM32.DLL", "libmsacm32.so"},
      {"Plain", "libplain.so"},
      {"/opt/Mix/Vis.DLL", "/opt/Mix/libvis.so"},
      {"libalready.so", "libalready.so"},
      {"C:\\Plugins\\Vis.dll", "/Plugins/libvis.so"},
      {"plugins/Lang.Deutsch.dll", "plugins/liblang.deutsch.so"},
  };
  for (auto& c : cases) EXPECT_EQ(LibraryFileName(c.Name), c.File) << c.Name;
}

TEST_F(LibraryTest, LoadsByWindowsNameAndBindsByNameAndByOrdinal) {
  HMODULE lib = LoadLibrary("ServicesTestLib.dll");
  ASSERT_NE(lib, nullptr) << GetLastError();

  auto add = reinterpret_cast<TAdd>(GetProcAddress(lib, "ServicesTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // MAKEINTRESOURCE puts a small number where a name pointer would be, so these look up exports by
  // ordinal.
  auto twice = reinterpret_cast<TUnary>(GetProcAddress(lib, MAKEINTRESOURCE(1)));
  auto thrice = reinterpret_cast<TUnary>(GetProcAddress(lib, MAKEINTRESOURCE(2)));
  auto version = reinterpret_cast<TNullary>(GetProcAddress(lib, MAKEINTRESOURCE(42)));
  ASSERT_TRUE(twice && thrice && version);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(thrice(5), 15);
  EXPECT_EQ(version(), 1136);

  // Unknown ordinals and names fail; so do the exports of the libraries it uses.
  EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(3)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(lib, "Double"), nullptr);
  EXPECT_EQ(GetProcAddress(lib, "malloc"), nullptr);

  // The handle is the module's own HInstance, and names the file that was loaded.
  auto instance = reinterpret_cast<TInstance>(GetProcAddress(lib, "ServicesTestInstance"));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance(), lib);
  EXPECT_EQ(GetModuleHandle("SERVICESTESTLIB.DLL"), lib);
  std::string path = GetModuleFileName(lib);
  EXPECT_EQ(path.substr(path.rfind('/')), "/libservicestestlib.so");
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST_F(LibraryTest, CountsReferences) {
  HMODULE first = LoadLibrary("ServicesTestLib.dll");
  // Without extension and in lower case this still maps to libservicestestlib.so, so it adds a
  // reference to the loaded module instead of loading another.
  HMODULE second = LoadLibrary("servicestestlib");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  // Still loaded: one reference is left.
  auto add = reinterpret_cast<TAdd>(GetProcAddress(second, "ServicesTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(1, 1), 2);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(GetModuleHandle("ServicesTestLib.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(second));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(LibraryTest, MissingOrBrokenLibrariesFailCleanly) {
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(LoadLibrary("NoSuchDecoder.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  // SetErrorMode returns the mode it replaces, so this both restores the old mode and shows that
  // the failed loads left it alone.
  EXPECT_EQ(SetErrorMode(old), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // An optional library that is absent is no news.
  EXPECT_TRUE(FLog.empty());

  // A file that is there but is no library is reported.
  WriteWholeFile(FFolder / "libbroken.so", "this is not a library");
  EXPECT_EQ(LoadLibrary((FFolder / "Broken.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(FLog.size(), 1u);

  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(uintptr_t(0x1234)), "x"), nullptr);
}

TEST_F(LibraryTest, SearchesTheFolderOfTheEnvironmentVariableAndExplicitFolders) {
  // An inherited value could make the library findable and spoil the first check.
  unsetenv("MM_LIBRARY_PATH");
  EXPECT_EQ(LoadLibrary("ServicesExtra.dll"), nullptr);

  setenv("MM_LIBRARY_PATH", (FFolder.Path() + ":" + MM_SERVICES_EXTRA_DIR).c_str(), 1);
  HMODULE lib = LoadLibrary("ServicesExtra.dll");
  // Removed before the assertion below, which may leave the test, so the setting does not reach
  // later tests.
  unsetenv("MM_LIBRARY_PATH");
  ASSERT_NE(lib, nullptr);
  auto value = reinterpret_cast<TNullary>(GetProcAddress(lib, "ServicesExtraValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 77);

  // The folder is given outright but the file still by its Windows name; it is the same module, so
  // the handle is equal and two frees are due.
  HMODULE byPath = LoadLibrary((std::string(MM_SERVICES_EXTRA_DIR) + "/ServicesExtra.dll").c_str());
  EXPECT_EQ(byPath, lib);
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST_F(LibraryTest, NamesTheProgramAndItsModules) {
  HMODULE program = GetModuleHandle(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(HInstance(), program);
  EXPECT_EQ(MainInstance(), program);
  EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(&GetModuleHandle)), GetModuleHandle("kernel32.dll"));

  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  std::string expected(self, size_t(n));
  EXPECT_EQ(GetModuleFileName(nullptr), expected);

  char buffer[8];
  // Eight bytes hold seven characters and the terminating zero; a cut path returns the buffer
  // size, a whole one its length without the zero.
  EXPECT_EQ(GetModuleFileName(nullptr, buffer, sizeof(buffer)), DWORD(sizeof(buffer)));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buffer), expected.substr(0, 7));
  char full[4096];
  EXPECT_EQ(GetModuleFileName(program, full, sizeof(full)), DWORD(expected.size()));
  EXPECT_EQ(std::string(full), expected);
}

}  // namespace
