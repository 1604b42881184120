/*
 * Checks TRegIniFile, which gives ini-style sections and values on top of registry keys. A section
 * is a subkey of the settings key, and numbers and Booleans are written as text. One test writes
 * through TRegIniFile and looks at the result through TRegistry; the other plants raw values with
 * PutRaw and PutText and reads them back through TRegIniFile, to see which ones turn into numbers
 * and which fall back to the default.
 */
#include "services_support.h"
#include "win/RegIniFile.h"

namespace {

class RegIniFileTest : public TServicesTest {};

// Stores a raw value under the settings key, as another program or an older version
// might have left it.
void PutRaw(const std::string& Section, const std::string& Ident, DWORD Type, const void* Data, DWORD Size) {
  HKEY key;
  std::string path = Section.empty() ? SettingsKey : SettingsKey + "\\" + Section;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, Ident.c_str(), 0, Type, static_cast<const BYTE*>(Data), Size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void PutText(const std::string& Section, const std::string& Ident, const std::string& Text) {
  // The size counts the terminating zero, which is stored with the text: "2" takes two bytes.
  PutRaw(Section, Ident, REG_SZ, Text.c_str(), DWORD(Text.size() + 1));
}

TEST_F(RegIniFileTest, WritesTextIntoSectionsAndCreatesTheKey) {
  {
    TRegIniFile ini(SettingsKey);
    EXPECT_EQ(ini.FileName(), SettingsKey);
    ini.WriteInteger("General", "Volume", -12);
    ini.WriteBool("General", "ShowToolTips", true);
    ini.WriteBool("General", "Muted", false);
    ini.WriteString("General", "Skin", "Grün");
    ini.WriteString("", "LastApp", "Software\\Drennic\\TOLLIMAR");
    // The backslash in the section makes nested keys, Mixer and Deck A below it.
    ini.WriteInteger("Mixer\\Deck A", "Gain", 7);
    // A section's values are committed at once and seen by another reader.
    TRegIniFile other(SettingsKey);
    EXPECT_EQ(other.ReadInteger("general", "VOLUME", 0), -12);
  }
  // Every value is stored as a registry text; the empty section is the key itself.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(SettingsKey + "\\General"));
  struct {
    const char* Name;
    const char* Text;
  } stored[] = {{"Volume", "-12"}, {"ShowToolTips", "1"}, {"Muted", "0"}, {"Skin", "Grün"}};
  for (auto& s : stored) {
    EXPECT_EQ(reg.GetDataType(s.Name), rdString) << s.Name;
    EXPECT_EQ(reg.ReadString(s.Name), s.Text) << s.Name;
  }
  // A key is already open, so the leading backslash is needed to start from the root again and not
  // below General.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + SettingsKey));
  EXPECT_EQ(reg.ReadString("LastApp"), "Software\\Drennic\\TOLLIMAR");
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + SettingsKey + "\\Mixer\\Deck A"));
  EXPECT_EQ(reg.ReadString("Gain"), "7");
}

TEST_F(RegIniFileTest, ReadsNumbersAndFallsBackToTheDefault) {
  PutText("S", "Dec", " -42");
  PutText("S", "Hex", "0x1F");
  PutText("S", "Dollar", "$10");
  PutText("S", "Word", "abc");
  PutText("S", "Empty", "");
  PutText("S", "Huge", "99999999999");
  PutText("S", "Two", "2");
  PutText("S", "Zero", "0");
  const int32_t dword = 300;
  PutRaw("S", "Dword", REG_DWORD, &dword, 4);
  const BYTE blob[3] = {1, 2, 3};
  PutRaw("S", "Blob", REG_BINARY, blob, 3);

  TRegIniFile ini(SettingsKey);
  // A leading blank is skipped for the number but kept in the text; 0x1F is 16 + 15 = 31 and $10
  // is 16. 99999999999 does not fit 32 bits, so it gives the default 5, as do words, empty text
  // and binary data.
  struct {
    const char* Section;
    const char* Ident;
    int32_t Integer;   // read with the default 5
    bool Bool;         // read with the default true
    const char* Text;  // read with the default "d"
  } cases[] = {
      {"S", "Dec", -42, true, " -42"}, {"S", "Hex", 31, true, "0x1F"}, {"S", "Dollar", 16, true, "$10"},
      {"S", "Word", 5, true, "abc"},   {"S", "Empty", 5, true, ""},    {"S", "Huge", 5, true, "99999999999"},
      {"S", "Two", 2, true, "2"},      {"S", "Zero", 0, false, "0"},   {"S", "Dword", 300, true, "300"},
      {"S", "Blob", 5, true, "d"},     {"S", "Missing", 5, true, "d"}, {"Nowhere", "Dec", 5, true, "d"},
      {"", "Dec", 5, true, "d"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.Section) + "/" + c.Ident);
    EXPECT_EQ(ini.ReadInteger(c.Section, c.Ident, 5), c.Integer);
    EXPECT_EQ(ini.ReadBool(c.Section, c.Ident, true), c.Bool);
    EXPECT_EQ(ini.ReadString(c.Section, c.Ident, "d"), c.Text);
  }
  // The table uses true as the default throughout, so a false default is checked here.
  EXPECT_FALSE(ini.ReadBool("S", "Missing", false));
  // Reading never creates a section.
  EXPECT_FALSE(ini.KeyExists("Nowhere"));
}

}  // namespace
