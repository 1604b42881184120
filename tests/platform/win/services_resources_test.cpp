/*
 * Checks how strings, bitmaps, raw data, cursors and version blocks are read from the resources of
 * loaded modules and of files on disk. Strings, bitmaps, raw data and cursors are looked up
 * through a module handle, and the expected values are literals that must match the resources
 * built into the test program and ServicesTestLib.dll. Version data takes another path: a file
 * name gives a size, then a block of bytes, which VerQueryValue searches. The tests share the
 * process's module list, so the one that loads the library also frees it.
 */
#include <cstring>

#include "base/Handles.h"
#include "services_support.h"
#include "vcl/Graphics.h"
#include "win/Library.h"
#include "win/Resources.h"
#include "win/SysInfo.h"

// Linked into both this program and the test library, so the same code runs once per module and
// can be asked which module it belongs to.
int ServicesStaticString(char* Buffer, int Size);
HINSTANCE ServicesStaticModule();

namespace {

class ResourcesTest : public TServicesTest {};

TEST_F(ResourcesTest, LoadsStringsOfTheProgram) {
  struct {
    UINT Id;
    const char* Text;
  } cases[] = {
      {28004, "Wave Files(*.wav)|*.wav"},         {28070, "The actual device can''t play this format"},
      {28079, "Unabele to restart device"},       {100, "Two\nlines\twith a tab and a \\ backslash"},
      {101, "Umlaute: \xC3\xA4\xC3\xB6\xC3\xBC"}, {28005, ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(LoadString(HInstance(), c.Id), c.Text) << c.Id;
    // A null module means the program itself, so both calls must give the same text.
    EXPECT_EQ(LoadString(nullptr, c.Id), c.Text) << c.Id;
  }

  char buffer[64];
  // The result counts the bytes copied without the terminator: 10 for "Wave Files", 7 for
  // "(*.wav)", 1 for the bar and 5 for "*.wav" make 23.
  EXPECT_EQ(LoadString(HInstance(), 28004, buffer, sizeof(buffer)), 23);
  EXPECT_STREQ(buffer, "Wave Files(*.wav)|*.wav");
  // Cut to the buffer, never inside a character: "Umlaute: ä" is 11 bytes.
  EXPECT_EQ(LoadString(HInstance(), 101, buffer, 12), 11);
  EXPECT_STREQ(buffer, "Umlaute: \xC3\xA4");
  // Eleven bytes leave room for ten and the terminator. The tenth would be the first half of the
  // two-byte "ä", so the cut moves back to the 9 bytes of "Umlaute: ".
  EXPECT_EQ(LoadString(HInstance(), 101, buffer, 11), 9);
  // An unknown number still writes the terminator; otherwise the buffer would keep the text of the
  // call before.
  EXPECT_EQ(LoadString(HInstance(), 4711, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(ResourcesTest, ALanguageLibraryHasItsOwnStringsAndEachModuleItsOwnStaticCopy) {
  HMODULE lib = LoadLibrary("ServicesTestLib.dll");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(LoadString(lib, 28004), "Wave-Dateien(*.wav)|*.wav");
  // The program has a string 28079 and the library has none: a lookup in one module does not fall
  // back to another.
  EXPECT_EQ(LoadString(lib, 28079), "");
  EXPECT_EQ(LoadString(HInstance(), 28004), "Wave Files(*.wav)|*.wav");

  // The static library's code finds its strings in whichever module holds it.
  auto libStaticModule = reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(lib, "ServicesTestStaticModule"));
  // GetProcAddress knows no signature, so these casts must be kept in step by hand with the
  // library's exports.
  auto libStaticString = reinterpret_cast<int (*)(char*, int)>(GetProcAddress(lib, "ServicesTestStaticString"));
  ASSERT_TRUE(libStaticModule && libStaticString);
  EXPECT_EQ(libStaticModule(), lib);
  EXPECT_EQ(ServicesStaticModule(), HInstance());
  char buffer[64];
  EXPECT_GT(libStaticString(buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "From the static library");
  EXPECT_GT(ServicesStaticString(buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "From the static library");

  // The two library function pointers dangle from here on, so every call through them has to come
  // before this.
  EXPECT_TRUE(FreeLibrary(lib));
  // Unloaded, its strings are gone with it.
  EXPECT_EQ(LoadString(lib, 28004), "");
}

TEST_F(ResourcesTest, ABitmapLoadsFromItsResourceByName) {
  TBitmap Logo, File;
  Logo.LoadFromResourceName(HInstance(), "logo");
  EXPECT_EQ(Logo.Width(), 2);
  EXPECT_EQ(Logo.Height(), 2);
  // The same pixels as the file the resource was made from.
  File.LoadFromFile(std::string(MM_SERVICES_DATA_DIR) + "/program/bitmaps/LOGO.bmp");
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 2; ++X) EXPECT_EQ(Logo.Canvas()->Pixels(X, Y), File.Canvas()->Pixels(X, Y));
  // A failed load throws and leaves the bitmap already held in place, as the width still being 2
  // shows.
  EXPECT_THROW(Logo.LoadFromResourceName(HInstance(), "missing"), EResNotFound);
  EXPECT_EQ(Logo.Width(), 2);
}

TEST_F(ResourcesTest, FindsBitmapsAndRawDataByNameOrNumber) {
  HRSRC byName = FindResource(HInstance(), "logo", RT_BITMAP);
  HRSRC byNumber = FindResource(HInstance(), MAKEINTRESOURCE(101), RT_BITMAP);
  // "#101" is the number 101 written as a string, and must find the same resource as
  // MAKEINTRESOURCE(101).
  HRSRC byHashNumber = FindResource(HInstance(), "#101", RT_BITMAP);
  ASSERT_TRUE(byName && byNumber);
  EXPECT_EQ(byHashNumber, byNumber);
  // A bitmap resource starts with its info header: the file header is not part of it.
  EXPECT_EQ(SizeofResource(HInstance(), byName), 70u - 14u);
  auto* info = static_cast<const uint8_t*>(LockResource(LoadResource(HInstance(), byName)));
  ASSERT_NE(info, nullptr);
  uint32_t headerSize;
  // Copied out rather than read through a cast pointer, so the test does not depend on the
  // alignment of the resource data.
  std::memcpy(&headerSize, info, 4);
  EXPECT_EQ(headerSize, 40u);

  HRSRC blob = FindResource(nullptr, "BLOB", RT_RCDATA);
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, blob), 7u);
  auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, blob)));
  EXPECT_EQ(bytes[6], 6);

  // A folder of another name is a named type.
  HRSRC song = FindResource(nullptr, "SONG", "mpa");
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, song), 10u);
  // Raw data carries no terminator: the size is exactly the 10 characters of "named type", hence
  // memcmp with a length and not a string comparison.
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(nullptr, song)), "named type", 10), 0);
  // The type is part of the key: a name that exists under one type is not found under another.
  EXPECT_EQ(FindResource(nullptr, "Song", "WAVE"), nullptr);
  EXPECT_EQ(FindResource(nullptr, "Song", RT_RCDATA), nullptr);
  EXPECT_EQ(FindResource(nullptr, "Blob", "MPA"), nullptr);

  EXPECT_EQ(FindResource(HInstance(), "logo", RT_RCDATA), nullptr);
  EXPECT_EQ(FindResource(HInstance(), "missing", RT_BITMAP), nullptr);
  // Belongs to the lookup just above; a further call in between could overwrite the error.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A made-up handle must be recognised as not being a resource and give size 0, not be followed
  // as a pointer.
  EXPECT_EQ(SizeofResource(HInstance(), reinterpret_cast<HRSRC>(uintptr_t(0x40))), 0u);
  EXPECT_EQ(LoadResource(HInstance(), nullptr), nullptr);
}

TEST_F(ResourcesTest, LoadsNumberedCursorsAsSharedHandles) {
  HCURSOR cursor = LoadCursor(HInstance(), MAKEINTRESOURCE(2001));
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(LoadCursor(HInstance(), MAKEINTRESOURCE(2001)), cursor);
  TCursorResource info;
  ASSERT_TRUE(GetCursorResource(cursor, info));
  EXPECT_EQ(info.Module, HInstance());
  EXPECT_EQ(info.Id, 2001u);
  ASSERT_EQ(info.Size, 17u);
  // The text starts at offset 6 and has 11 characters, which together give the 17 bytes checked
  // above.
  EXPECT_EQ(std::string(static_cast<const char*>(info.Data) + 6, 11), "cursor-2001");

  EXPECT_EQ(LoadCursor(HInstance(), MAKEINTRESOURCE(2002)), nullptr);
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  ASSERT_TRUE(GetCursorResource(arrow, info));
  EXPECT_EQ(info.Module, nullptr);
  EXPECT_EQ(info.Id, 32512u);
  // For cursors a null module means the system's own set, not the program as with LoadString and
  // FindResource, so the program's 2001 is not found here.
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(2001)), nullptr);
  EXPECT_FALSE(GetCursorResource(nullptr, info));
}

std::string VersionString(const std::vector<uint8_t>& Block, const std::string& Query) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValue(Block.data(), Query.c_str(), &value, &length)) return "<none>";
  EXPECT_EQ(std::strlen(static_cast<const char*>(value)) + 1, length);
  return static_cast<const char*>(value);
}

std::vector<uint8_t> VersionBlock(const std::string& File) {
  // Starts at 1 so that the check for 0 proves the call wrote it.
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSize(File.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  if (size) {
    EXPECT_TRUE(GetFileVersionInfo(File.c_str(), handle, size, block.data()));
  }
  // Empty when the file has no version. Callers check for that before they query the block.
  return block;
}

TEST_F(ResourcesTest, ReadsTheVersionOfTheProgramAndOfALibraryFromTheirFiles) {
  std::vector<uint8_t> block = VersionBlock(GetModuleFileName(nullptr));
  ASSERT_FALSE(block.empty());
  LPVOID value;
  UINT length;
  ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  WORD pair[2];
  std::memcpy(pair, value, 4);
  // Language, then code page. Written as hex digits in this order they form the key "040904E4" of
  // the string queries below.
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 0x04E4);
  EXPECT_EQ(VersionString(block, "\\StringFileInfo\\040904E4\\FileVersion"), "2.5.1.1136");
  // Keys are found regardless of case, in the language part as well as in the name.
  EXPECT_EQ(VersionString(block, "\\StringFileInfo\\040904e4\\companyname"), "Drennic");
  EXPECT_EQ(VersionString(block, "\\StringFileInfo\\040704E4\\FileVersion"), "<none>");
  EXPECT_EQ(VersionString(block, "\\StringFileInfo\\040904E4\\Comments"), "<none>");
  ASSERT_TRUE(VerQueryValue(block.data(), "\\", &value, &length));
  auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
  // Each half holds two 16-bit numbers: 2.5 is 0x00020005, and 1.1136 is 0x00010470 because 1136
  // is 0x470.
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010470u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020005u);
  EXPECT_EQ(fixed->dwFileType, VFT_APP);

  // A library's version is read from its file without loading it, also by the
  // Windows name beside the program.
  std::string folder = GetModuleFileName(nullptr);
  // Keeps the slash, so the library's name can be appended directly.
  folder.erase(folder.rfind('/') + 1);
  block = VersionBlock(folder + "ServicesTestLib.dll");
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(VersionString(block, "\\StringFileInfo\\040704E4\\FileVersion"), "1.0.0.7");
  // Holds only while no other test leaves the library loaded.
  EXPECT_EQ(GetModuleHandle("ServicesTestLib.dll"), nullptr);

  // No version: the extra library has none; a missing file, a short buffer.
  EXPECT_EQ(GetFileVersionInfoSize((std::string(MM_SERVICES_EXTRA_DIR) + "/libservicesextra.so").c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSize((FFolder / "Explorer.exe").c_str(), nullptr), 0u);
  // The file's name alone does not make it the shell: in the test's folder it is simply missing, a
  // different error from a file without a version.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Only the Windows folder's shell has a version resource, which carries the locale's language.
  char windows[MAX_PATH];
  GetWindowsDirectory(windows, MAX_PATH);
  block = VersionBlock(std::string(windows) + "/EXPLORER.EXE");
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<WORD*>(value)[0], GetUserDefaultLangID());
  EXPECT_EQ(static_cast<WORD*>(value)[1], 0x04E4);
  // A file that exists but is no module gives size 0, like one without a version.
  WriteWholeFile(FFolder / "garbage.exe", std::string(200, '\x7f'));
  EXPECT_EQ(GetFileVersionInfoSize((FFolder / "garbage.exe").c_str(), nullptr), 0u);
  std::vector<uint8_t> small(8);
  EXPECT_FALSE(GetFileVersionInfo(GetModuleFileName(nullptr).c_str(), 0, DWORD(small.size()), small.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // After the refused read the 8-byte block holds no version, and the query must fail within those
  // bytes.
  EXPECT_FALSE(VerQueryValue(small.data(), "\\", &value, &length));
}

}  // namespace
