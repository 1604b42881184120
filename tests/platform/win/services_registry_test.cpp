/*
 * Checks the registry calls and TRegistry, which keep each root key in an SQLite database in the
 * folder that MM_REGISTRY_DIR names. Writes collect on an open key and reach other handles and
 * processes when the key is closed or flushed, or the program exits; much of the order in these
 * tests follows from that. The later tests put damaged, foreign, unopenable or locked databases in
 * place before the registry is used on them and look at the log, the notices and the files left
 * behind. RunChild starts this program again to see the database from a second process.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "services_support.h"
#include "win/Process.h"
#include "win/Registry.h"
#include "win/Sync.h"

// POSIX has programs declare this themselves; RunChild copies the environment from it.
extern char** environ;

namespace {

class RegistryTest : public TServicesTest {};

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTrip) {
  const uint8_t blob[5] = {0, 1, 2, 254, 255};
  {
    // The block ends the writer before the reader opens, so its key is closed and its values are
    // committed.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteInteger("Volume", -12345);
    reg.WriteBool("AutoFade", true);
    // This number and the date below are exact in binary, so they can be compared for equality
    // after the trip.
    reg.WriteFloat("Pitch", -3.25);
    reg.WriteCurrency("Price", Currency::FromScaled(123456789));
    reg.WriteDateTime("LastRun", 45123.75);
    reg.WriteString("Skin", "Grün \"quoted\"");
    reg.WriteString("Empty", "");
    reg.WriteExpandString("Folder", "%HOME%/music");
    reg.WriteBinaryData("Blob", blob, sizeof(blob));
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(SettingsKey));
  EXPECT_EQ(reg.ReadInteger("Volume"), -12345);
  EXPECT_TRUE(reg.ReadBool("AutoFade"));
  EXPECT_EQ(reg.ReadFloat("Pitch"), -3.25);
  EXPECT_EQ(reg.ReadCurrency("Price"), Currency::FromScaled(123456789));
  EXPECT_EQ(reg.ReadDateTime("LastRun"), 45123.75);
  EXPECT_EQ(reg.ReadString("Skin"), "Grün \"quoted\"");
  EXPECT_EQ(reg.ReadString("Empty"), "");
  EXPECT_EQ(reg.ReadString("Folder"), "%HOME%/music");
  uint8_t read[8] = {};
  EXPECT_EQ(reg.ReadBinaryData("Blob", read, sizeof(read)), 5);
  EXPECT_EQ(std::memcmp(read, blob, 5), 0);

  // The stored forms are the original platform's: floats, currency and dates are
  // 8-byte binaries, Booleans 0/1 integers, strings with their terminating zero.
  struct {
    // Sizes count bytes of UTF-8: the ü takes two, so Grün with the quoted word is 14 bytes and 15
    // with the zero. %HOME%/music is 12 and 13. A missing value has size -1.
    const char* Name;
    TRegDataType Type;
    int32_t Size;
  } stored[] = {{"Volume", rdInteger, 4},       {"AutoFade", rdInteger, 4}, {"Pitch", rdBinary, 8},
                {"Price", rdBinary, 8},         {"LastRun", rdBinary, 8},   {"Skin", rdString, 15},
                {"Folder", rdExpandString, 13}, {"Blob", rdBinary, 5},      {"Missing", rdUnknown, -1}};
  for (auto& s : stored) {
    EXPECT_EQ(reg.GetDataType(s.Name), s.Type) << s.Name;
    EXPECT_EQ(reg.GetDataSize(s.Name), s.Size) << s.Name;
  }

  // Values that TRegistry does not write round-trip through the calls as they are.
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Raw", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Nine bytes: two words with a zero each and the zero the literal adds, which ends the list.
  const char multi[] = "one\0two\0";
  ASSERT_EQ(RegSetValueEx(key, "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof(multi)),
            ERROR_SUCCESS);
  // A null name means the key's unnamed value, which is read below under the empty name; 8 is
  // seven letters and the zero.
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("default"), 8), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Raw", 0, KEY_READ, &key), ERROR_SUCCESS);
  char data[32];
  DWORD type = 0, size = sizeof(data);
  ASSERT_EQ(RegQueryValueEx(key, "List", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(std::string(data, size), std::string(multi, sizeof(multi)));
  // The query before put the 9 bytes it returned into size, so the buffer's capacity must be set
  // again.
  size = sizeof(data);
  ASSERT_EQ(RegQueryValueEx(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_STREQ(data, "default");
  RegCloseKey(key);
}

TEST_F(RegistryTest, TypeMismatchesAndMissingValuesRaiseAsTheOriginalDoes) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
  reg.WriteString("Text", "12");
  reg.WriteInteger("Number", 7);
  reg.WriteBinaryData("Six", "abcdef", 6);
  reg.WriteBinaryData("Twelve", "abcdefghijkl", 12);

  // Gives the text of the exception a call raises. A call that raises nothing yields "no
  // exception", which matches none of the expected texts.
  auto message = [](auto&& Read) -> std::string {
    try {
      Read();
    } catch (const ERegistryException& e) {
      EXPECT_STREQ(e.ClassName(), "ERegistryException");
      return e.Message();
    }
    return "no exception";
  };
  uint8_t small[4];
  // As the original: a value too large for the reader fails the read, a small one of
  // another type fails the type check.
  EXPECT_EQ(message([&] { reg.ReadInteger("Text"); }), "Invalid data type for 'Text'");
  // An integer read has room for 4 bytes. "12" takes 3 and gets as far as the type check; these 12
  // bytes do not fit and fail earlier.
  EXPECT_EQ(message([&] { reg.ReadInteger("Twelve"); }), "Failed to get data for 'Twelve'");
  EXPECT_EQ(message([&] { reg.ReadString("Number"); }), "Invalid data type for 'Number'");
  EXPECT_EQ(message([&] { reg.ReadFloat("Number"); }), "Invalid data type for 'Number'");
  // Binary is the right type for a float, but 6 bytes are not the 8 of a double, so the size is
  // checked as well.
  EXPECT_EQ(message([&] { reg.ReadFloat("Six"); }), "Invalid data type for 'Six'");
  EXPECT_EQ(message([&] { reg.ReadFloat("Twelve"); }), "Failed to get data for 'Twelve'");
  EXPECT_EQ(message([&] { reg.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
  // Reading binary into a buffer that is too small reports a type error, unlike the number
  // readers, which report failed data for a value that is too large.
  EXPECT_EQ(message([&] { reg.ReadBinaryData("Six", small, sizeof(small)); }), "Invalid data type for 'Six'");
  EXPECT_EQ(message([&] { reg.ReadBinaryData("Text", small, sizeof(small)); }), "Invalid data type for 'Text'");
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadBinaryData("Missing", small, sizeof(small)), 0);

  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(SettingsKey));
  EXPECT_EQ(message([&] { reg.WriteInteger("Number", 8); }), "Failed to set data for 'Number'");
  EXPECT_FALSE(reg.DeleteValue("Number"));
  reg.CloseKey();
  // Without an open key, reads raise and tests answer false.
  EXPECT_EQ(message([&] { reg.ReadInteger("Number"); }), "Failed to get data for 'Number'");
  EXPECT_FALSE(reg.ValueExists("Number"));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirCase) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey + "\\Player1", true));
    reg.WriteInteger("Volume", 1);
    reg.WriteInteger("VOLUME", 2);  // the same value: its name keeps its first case
    reg.WriteInteger("Ärger", 3);
    // The leading backslash starts from the root; without it the new key would land below Player1,
    // which is open.
    ASSERT_TRUE(reg.OpenKey("\\" + SettingsKey + "\\b", true));
    ASSERT_TRUE(reg.OpenKey("\\" + SettingsKey + "\\C", true));
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\drennic\\TOLLIMAR\\player1", false));
  // The path is reported as it was asked for, without the leading backslash, while the names
  // listed below keep the case they were created with.
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\drennic\\TOLLIMAR\\player1");
  EXPECT_EQ(reg.ReadInteger("volume"), 2);
  EXPECT_EQ(reg.ReadInteger("ärger"), 3);
  std::vector<std::string> names;
  reg.GetValueNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Volume", "Ärger"}));

  ASSERT_TRUE(reg.OpenKey("\\software\\drennic", false));
  reg.GetKeyNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Tollimar"}));
  ASSERT_TRUE(reg.OpenKey("Tollimar", false));  // relative to the current key
  EXPECT_EQ(reg.CurrentPath(), "software\\drennic\\Tollimar");
  reg.GetKeyNames(names);
  // The order ignores case: by plain bytes b would come last, after C and Player1.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "C", "Player1"}));
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_TRUE(reg.KeyExists("PLAYER1"));
  EXPECT_FALSE(reg.KeyExists("Player2"));
  EXPECT_FALSE(reg.OpenKey("Player2", false));
}

TEST_F(RegistryTest, KeysAreDeletedWithTheirSubkeysAndStaleHandlesFailCleanly) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(SettingsKey + "\\EQ1\\Bands", true));
  reg.WriteInteger("Count", 10);
  reg.CloseKey();

  HKEY stale;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, (SettingsKey + "\\EQ1").c_str(), 0, KEY_ALL_ACCESS, &stale), ERROR_SUCCESS);
  // The plain call refuses a key with subkeys; TRegistry deletes the whole tree.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, (SettingsKey + "\\EQ1").c_str()), LONG(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(reg.DeleteKey("\\" + SettingsKey + "\\eq1"));
  EXPECT_FALSE(reg.KeyExists(SettingsKey + "\\EQ1"));
  EXPECT_TRUE(reg.KeyExists(SettingsKey));
  EXPECT_FALSE(reg.DeleteKey(SettingsKey + "\\EQ1"));

  DWORD value = 1;
  // The handle outlives its key: writing reports the deletion, the first close still works and the
  // second finds no handle.
  EXPECT_EQ(RegSetValueEx(stale, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(stale), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(stale), LONG(ERROR_INVALID_HANDLE));
  // The plain calls take no leading backslash, though TRegistry does, and no empty part between
  // two backslashes.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &stale), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\\\Drennic", 0, KEY_READ, &stale), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(uintptr_t(0x4242)), "x", 0, KEY_READ, &stale),
            LONG(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, BufferRulesOfTheQueriesAndEnumerations) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  const char text[] = "twelve chars";
  ASSERT_EQ(RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)), ERROR_SUCCESS);
  char small[4];
  DWORD size = sizeof(small), type = 0;
  // Size goes in as the room there is, 4, and comes out as the room needed, 13 for twelve
  // characters and the zero.
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(text));
  size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof(text));
  EXPECT_EQ(RegQueryValueEx(key, "Nope", nullptr, nullptr, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));

  // Starting at 9 shows that the 0 expected below was really written by the call.
  DWORD subKeys = 9, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &maxName, &maxData,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(maxName, 4u);
  EXPECT_EQ(maxData, sizeof(text));
  char name[8];
  // Four bytes are one short of Name with its zero. With 8 the call succeeds and returns 4, which
  // leaves the zero out.
  DWORD nameSize = 4;
  EXPECT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  nameSize = sizeof(name);
  EXPECT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "Name");
  EXPECT_EQ(nameSize, 4u);
  EXPECT_EQ(type, REG_SZ);
  nameSize = sizeof(name);
  EXPECT_EQ(RegEnumValue(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);

  // Each root is a database of its own.
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("Software\\Drennic\\Helvarn"));
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(reg.KeyExists("Software\\Drennic\\Helvarn"));
  EXPECT_TRUE(std::filesystem::exists(RegistryFolder() + "/hklm.db"));
}

// Closing a key is where its writes are committed: another handle, like another
// program, sees none of them before and all of them after.
TEST_F(RegistryTest, WritesAreCommittedWhenTheKeyCloses) {
  HKEY writer, reader;
  ASSERT_EQ(
      RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Batch", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &writer, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Batch", 0, KEY_READ, &reader), ERROR_SUCCESS);
  DWORD one = 1, two = 2, value = 0, size = 4;
  RegSetValueEx(writer, "A", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  RegSetValueEx(writer, "B", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4);
  // A is written and deleted in the same batch, so the reader must not see it even after the
  // commit.
  RegDeleteValue(writer, "A");
  // The writing handle sees its own writes at once.
  EXPECT_EQ(RegQueryValueEx(writer, "B", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(RegQueryValueEx(writer, "A", nullptr, nullptr, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegQueryValueEx(reader, "B", nullptr, nullptr, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
  size = 4;
  EXPECT_EQ(RegQueryValueEx(reader, "B", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(RegQueryValueEx(reader, "A", nullptr, nullptr, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(reader);
}

TEST_F(RegistryTest, ADamagedDatabaseIsKeptAsideAndReplaced) {
  // The explicit length keeps the zero, the sixteenth byte of an SQLite header. The second case
  // thus looks like a database at the start, with garbage behind it.
  std::string header("SQLite format 3\0", 16);
  std::string pages(8192, '\xA5');
  struct {
    const char* Label;
    std::string Content;
  } cases[] = {{"not a database", "this is a text file, not settings"}, {"broken pages", header + pages}};
  for (auto& c : cases) {
    TTempFolder folder;
    setenv("MM_REGISTRY_DIR", folder.Path().c_str(), 1);
    WriteWholeFile(folder / "hkcu.db", c.Content);
    FLog.clear();

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true)) << c.Label;
    reg.WriteInteger("Volume", 5);
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(SettingsKey, false)) << c.Label;
    EXPECT_EQ(reg.ReadInteger("Volume"), 5) << c.Label;

    ASSERT_EQ(FLog.size(), 1u) << c.Label;
    EXPECT_NE(FLog[0].find("damaged"), std::string::npos) << FLog[0];
    int kept = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      std::string name = entry.path().filename().string();
      // rfind at position 0 tests for a prefix. A set-aside -wal companion is left out, so that
      // one database counts once.
      if (name.rfind("hkcu.db.damaged-", 0) == 0 && name.find("-wal") == std::string::npos) {
        ++kept;
        EXPECT_EQ(ReadWholeFile(entry.path().string()), c.Content) << c.Label;
        // The user is told where the old file went.
        const auto notices = RegistryNotices();
        ASSERT_FALSE(notices.empty()) << c.Label;
        EXPECT_EQ(notices.back().Kind, TRegistryNotice::rnSetAside) << c.Label;
        EXPECT_EQ(notices.back().Path, folder / "hkcu.db") << c.Label;
        EXPECT_EQ(notices.back().KeptAs, entry.path().string()) << c.Label;
      }
    }
    EXPECT_EQ(kept, 1) << c.Label;
  }
}

// Runs a python script with the sqlite3 module on Path (as sys.argv[1]); its exit code.
int Python(const std::string& Script, const std::string& Path) {
  // The shell gets the script in double quotes, so scripts passed here keep to single quotes
  // inside. Zero means that Python ran it without an error.
  return std::system(("python3 -c \"" + Script + "\" '" + Path + "'").c_str());
}

// Another program's database where ours belongs is set aside byte for byte as it was:
// nothing is created in it and its journal mode stays.
TEST_F(RegistryTest, AnotherProgramsDatabaseIsSetAsideUntouched) {
  // The second case has a table named keys like ours but with other columns, so table names alone
  // must not pass as proof.
  struct {
    const char* Label;
    const char* Schema;
  } cases[] = {{"other tables", "create table songs(title text)"},
               {"our names, other columns", "create table keys(id integer, title text)"}};
  for (auto& c : cases) {
    TTempFolder folder;
    setenv("MM_REGISTRY_DIR", folder.Path().c_str(), 1);
    ASSERT_EQ(Python(std::string("import sqlite3,sys; d=sqlite3.connect(sys.argv[1]); d.execute('") + c.Schema +
                         "'); d.commit()",
                     folder / "hkcu.db"),
              0);
    const std::string before = ReadWholeFile(folder / "hkcu.db");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true)) << c.Label;
    reg.WriteInteger("Volume", 5);
    reg.CloseKey();
    const auto notices = RegistryNotices();
    ASSERT_FALSE(notices.empty()) << c.Label;
    EXPECT_EQ(notices.back().Kind, TRegistryNotice::rnSetAside) << c.Label;
    ASSERT_FALSE(notices.back().KeptAs.empty()) << c.Label;
    EXPECT_EQ(ReadWholeFile(notices.back().KeptAs), before) << c.Label;
    ASSERT_TRUE(reg.OpenKeyReadOnly(SettingsKey)) << c.Label;
    EXPECT_EQ(reg.ReadInteger("Volume"), 5) << c.Label;
  }
}

TEST_F(RegistryTest, DatabasesAreReadableByTheUserAlone) {
  TTempFolder folder;
  setenv("MM_REGISTRY_DIR", folder.Path().c_str(), 1);
  WriteWholeFile(folder / "hkcu.db", "");
  // The file exists beforehand and others may read it, so its rights have to be narrowed, not just
  // set at creation.
  std::filesystem::permissions(folder / "hkcu.db", std::filesystem::perms(0644));
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteString("Password", "secret");
    reg.CloseKey();
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.OpenKeyReadOnly("Software");
  }
  for (auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    // Files beside the database, such as hkcu.db-wal, have another extension and are passed over.
    if (entry.path().extension() != ".db") continue;
    auto perms = std::filesystem::status(entry.path()).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms(0600)) << entry.path();
  }
}

TEST_F(RegistryTest, ADatabaseThatCannotBeOpenedLeavesSettingsInMemory) {
  std::filesystem::create_directories(FFolder / "registry/hkcu.db");  // a folder where the file belongs
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
  reg.WriteString("Skin", "Dark");
  reg.CloseKey();
  // Reopening finds the value, so the memory copy outlives the key that wrote it.
  ASSERT_TRUE(reg.OpenKey(SettingsKey, false));
  EXPECT_EQ(reg.ReadString("Skin"), "Dark");
  ASSERT_EQ(FLog.size(), 1u);
  EXPECT_NE(FLog[0].find("in memory"), std::string::npos) << FLog[0];
  EXPECT_TRUE(std::filesystem::is_directory(FFolder / "registry/hkcu.db"));
}

// ---------------------------------------------------------------------------------
// A second process: this test program started again, with a role in MM_REGISTRY_ROLE.

int RunChild(const std::string& Role) {
  // The filter picks the one role test, and since it is disabled it runs only with the second
  // flag.
  std::string command = "\"" + std::filesystem::read_symlink("/proc/self/exe").string() +
                        "\" --gtest_filter=RegistryChild.DISABLED_Role --gtest_also_run_disabled_tests --gtest_brief=1";
  // A block of NAME=value texts, each ended by a zero; the string's own final zero makes the empty
  // entry that ends the block. The old role is left out so that the child finds just the new one,
  // and MM_REGISTRY_DIR is copied along, which gives both processes the same database.
  std::string environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "MM_REGISTRY_ROLE=", 17) != 0) environment += std::string(*e) + '\0';
  environment += "MM_REGISTRY_ROLE=" + Role + '\0';
  STARTUPINFO startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcess(nullptr, command.data(), nullptr, nullptr, FALSE, 0, environment.data(), nullptr, &startup,
                     &process))
    return -1;
  // Stays -1 if the child does not end within 60 seconds, the same answer as for a child that
  // could not start.
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

// Disabled: it runs only in the child process that the cross-process test starts.
TEST(RegistryChild, DISABLED_Role) {
  const char* role = getenv("MM_REGISTRY_ROLE");
  ASSERT_NE(role, nullptr);
  TRegistry reg;
  // Maps each reading role to the value it reports; every other role falls through to writing.
  const std::map<std::string, std::string> reads = {{"read", "Counter"}, {"mine", "Mine"}, {"read-written", "Written"}};
  if (auto it = reads.find(role); it != reads.end()) {
    // The exit code is the value read, 100 when there is none.
    int result = 100;
    if (reg.OpenKeyReadOnly("Software\\Shared") && reg.ValueExists(it->second)) result = reg.ReadInteger(it->second);
    // Ends at once, so the test framework cannot replace the exit code with its own result.
    std::_Exit(result);
  }
  // "write": writes and ends without closing the key.
  reg.OpenKey("Software\\Shared", true);
  reg.WriteInteger("Written", 33);
  // exit runs the program's exit handlers but not the destructors of locals, so reg never closes
  // its key here and the write has to be committed at exit.
  std::exit(0);
}

// Another process keeps the settings database, for writing or whole, for as long as it
// likes: this one starts on it at once, says so, and never writes to it; what it reads is
// what the database holds, when it can read it at all.
TEST_F(RegistryTest, ADatabaseAnotherProcessHoldsIsNeverWritten) {
  // BEGIN IMMEDIATE takes the write lock and lets readers in; the exclusive locking mode keeps
  // readers out too, so there the value of the earlier run cannot be seen.
  struct {
    const char* Label;
    const char* Hold;  // python statements on the connection d
    bool Readable;
  } cases[] = {{"held for writing", "d.execute('BEGIN IMMEDIATE')", true},
               {"held whole", "d.execute('PRAGMA locking_mode=EXCLUSIVE'); d.execute('BEGIN EXCLUSIVE')", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TTempFolder folder;
    setenv("MM_REGISTRY_DIR", folder.Path().c_str(), 1);
    ASSERT_EQ(RunChild("write"), 0);  // the database as an earlier run left it
    const std::string file = folder / "hkcu.db";
    // The holder takes its lock, then creates the .held file as a signal, and waits for a .stop
    // file for at most 60 seconds. isolation_level=None keeps the Python module from opening
    // transactions of its own, so the statements in Hold alone decide the lock.
    const std::string script =
        std::string(
            "import os,sqlite3,sys,time; d=sqlite3.connect(sys.argv[1], "
            "isolation_level=None); ") +
        c.Hold + "; open(sys.argv[1] + '.held', 'w').close()\n" +
        "t=time.time()\nwhile not os.path.exists(sys.argv[1] + '.stop') and time.time() < t + 60: time.sleep(0.02)";
    std::thread holder([&] { Python(script, file); });
    // The holder lets go however the test ends.
    struct TRelease {
      std::string Stop;
      std::thread& Holder;
      // Called by hand below and again by the destructor, where joinable is false the second time.
      // Destroying a thread that was not joined ends the program, so a failed assertion must pass
      // through here as well.
      void Now() {
        if (!Holder.joinable()) return;
        WriteWholeFile(Stop, "");
        Holder.join();
      }
      ~TRelease() { Now(); }
    } release{file + ".stop", holder};
    for (int i = 0; i < 500 && !std::filesystem::exists(file + ".held"); ++i) usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(file + ".held"));
    // Notices add up over the whole process, so the new ones are counted from here.
    const size_t noticed = RegistryNotices().size();
    FLog.clear();

    const auto start = std::chrono::steady_clock::now();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Shared", true));
    EXPECT_EQ(reg.ValueExists("Written"), c.Readable);
    reg.WriteInteger("Mine", 7);
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Shared"));
    EXPECT_EQ(reg.ReadInteger("Mine"), 7);  // the run keeps its settings in memory
    reg.CloseKey();
    // Well under the holder's 60 seconds: waiting for the lock to be freed would fail this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    const auto notices = RegistryNotices();
    ASSERT_EQ(notices.size(), noticed + 1);
    EXPECT_EQ(notices.back().Kind, TRegistryNotice::rnInUse);
    EXPECT_EQ(notices.back().Path, file);
    ASSERT_EQ(FLog.size(), 1u);
    EXPECT_NE(FLog[0].find("in use"), std::string::npos) << FLog[0];

    // The children below open the same file, so the holder has to be gone first.
    release.Now();
    // Nothing of this run reached the file; what was there still is.
    EXPECT_EQ(RunChild("mine"), 100);
    // 33 was written by the child at the top of the loop, before the lock.
    EXPECT_EQ(RunChild("read-written"), 33);
  }
}

TEST_F(RegistryTest, AnotherProcessReadsWhatThisOneCommittedAndThisOneReadsItsWrites) {
  HKEY key;
  ASSERT_EQ(
      RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  DWORD value = 42;
  ASSERT_EQ(RegSetValueEx(key, "Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
  EXPECT_EQ(RunChild("read"), 100);  // not yet committed
  // Flushing commits and leaves the key open, so the next write goes through the same handle and
  // is committed by the close.
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RunChild("read"), 42);
  value = 43;
  RegSetValueEx(key, "Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  RegCloseKey(key);
  EXPECT_EQ(RunChild("read"), 43);

  // A program that ends with its key still open loses nothing.
  EXPECT_EQ(RunChild("write"), 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Shared"));
  // This process used the same database before the child wrote, and still reads the child's value.
  EXPECT_EQ(reg.ReadInteger("Written"), 33);
}

}  // namespace
