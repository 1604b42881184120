// A bounded, seeded fuzz of the settings database's recovery: a database of ours, made by
// SQLite's own tool, with bytes changed, cut short or grown. The settings are used as the
// program uses them: every call returns, and what was written is read back. A database
// that could not be used is set aside, and the user is told where it went.
#include <cstdlib>
#include <filesystem>
#include <random>

#include "services_support.h"
#include "win/Registry.h"

namespace registryfuzz {

// Our schema with a few keys and values, in the journal mode an earlier run leaves.
std::string Seed(const std::string& Folder) {
  const std::string file = Folder + "/seed.db";
  const std::string script =
      "import sqlite3,sys; d=sqlite3.connect(sys.argv[1]); d.executescript('''"
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL, "
      "fold TEXT NOT NULL, written INTEGER NOT NULL, UNIQUE(parent, fold));"
      "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, "
      "data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;"
      "INSERT INTO keys VALUES(1, 0, \\'Software\\', \\'software\\', 0);"
      "INSERT INTO keys VALUES(2, 1, \\'Drennic\\', \\'drennic\\', 0);"
      "INSERT INTO vals VALUES(2, \\'Skin\\', \\'skin\\', 1, \\'Dark\\');"
      "INSERT INTO vals VALUES(2, \\'Volume\\', \\'volume\\', 4, x\\'05000000\\');"
      "'''); d.commit()";
  if (std::system(("python3 -c \"" + script + "\" '" + file + "'").c_str()) != 0) return "";
  return ReadWholeFile(file);
}

}  // namespace registryfuzz

TEST(RegistryFuzz, ChangedDatabasesAreUsedOrSetAsideAsTheyWere) {
  TTempFolder seedFolder;
  const std::string seed = registryfuzz::Seed(seedFolder.Path());
  ASSERT_GT(seed.size(), 1000u);
  std::mt19937 Rng(8104);
  for (int Round = 0; Round < 50; ++Round) {
    std::string image = seed;
    for (int e = 1 + int(Rng() % 4); e > 0; --e) {
      const size_t at = Rng() % image.size();
      switch (Rng() % 4) {
        case 0: image.resize(at); break;
        case 1: image.append(size_t(Rng() % 600), char(Rng())); break;
        default: image[at] = char(Rng());
      }
      if (image.empty()) image = "x";
    }
    TTempFolder folder;
    setenv("MM_REGISTRY_DIR", folder.Path().c_str(), 1);
    WriteWholeFile(folder / "hkcu.db", image);
    const size_t told = RegistryNotices().size();
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("Software\\Drennic", true)) << "round " << Round;
      (void)reg.ValueExists("Skin");
      reg.WriteString("Fuzz", std::to_string(Round));
      std::vector<std::string> names;
      reg.GetValueNames(names);
      reg.CloseKey();
      ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Drennic")) << "round " << Round;
      EXPECT_EQ(reg.ReadString("Fuzz"), std::to_string(Round)) << "round " << Round;
    }
    const auto notices = RegistryNotices();
    for (size_t i = told; i < notices.size(); ++i) {
      ASSERT_EQ(notices[i].Kind, TRegistryNotice::rnSetAside) << "round " << Round;
      if (!notices[i].KeptAs.empty()) {
        EXPECT_TRUE(std::filesystem::exists(notices[i].KeptAs)) << "round " << Round;
      }
    }
  }
  unsetenv("MM_REGISTRY_DIR");
}
