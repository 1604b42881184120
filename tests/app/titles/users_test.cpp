// Users, rights and the log-in check.
#include <gtest/gtest.h>

#include "crypt/PasswordHash.h"
#include "titles/users.h"

namespace {

// Checks the user list, the rights masks and the stored passwords. MakeUserRecord cuts the name
// and turns the password into a hash; TUsers finds records by name and answers log-ins and rights
// for the current user, who is the first one added. UsersIsDataServer is a global that changes the
// answers about rights, so it is set back after each test.
class Users : public ::testing::Test {
 protected:
  void TearDown() override { UsersIsDataServer = true; }
};

TUserRecord User(const std::string& Name, const std::string& Password, int32_t Rights) {
  TUserRecord r;
  MakeUserRecord(Name, Password, Rights, r);
  return r;
}

TEST_F(Users, NamesIgnoreCaseAndTheFirstIsCurrent) {
  TUsers users;
  EXPECT_EQ(users.CurrentUser(), nullptr);
  users.AddUser(User("Administrator", "", AdministratorRights));
  users.AddUser(User("Dj", "one", 0x10));
  // A name that differs only in case updates the existing user: rights and password are replaced,
  // the first spelling stays.
  users.AddUser(User("DJ", "two", 0x40));
  ASSERT_EQ(users.Count(), 2);
  EXPECT_EQ(users.GetUser(1).Name, "Dj");
  EXPECT_EQ(users.GetUser(1).Rights, 0x40);
  EXPECT_TRUE(users.CheckLogin("dj", "two"));
  EXPECT_FALSE(users.CheckLogin("dj", "one"));
  EXPECT_EQ(users.CurrentUser()->Name, "Administrator");
  // An index outside the list is ignored.
  users.Delete(7);
  users.DeleteUser("DJ");
  EXPECT_EQ(users.IndexOfUser("dj"), -1);
  TUsers copy;
  copy.Assign(users);
  EXPECT_EQ(copy.CurrentIndex(), 0);
  users.Clear();
  EXPECT_EQ(users.CurrentIndex(), -1);
}

TEST_F(Users, Rights) {
  struct {
    // On the data server a right is held when its bits are all in the mask, so urRipper alone does
    // not satisfy urRipper with urRecorder. The administrator's mask leaves out the read-only
    // rights and urAdminCues. With the flag off, the two cases get their right whatever the mask
    // says.
    int32_t Mask, Right;
    bool Server, Has;
  } cases[] = {
      {0, urArchiveReadOnly, true, false},
      {0, urMayClose, true, false},
      {0, urOptions, true, false},
      {0, urDeleteFiles, true, false},
      {AdministratorRights, urArchiveReadOnly, true, false},
      {AdministratorRights, urPlayListsReadOnly, true, false},
      {AdministratorRights, urAdminCues, true, false},
      {AdministratorRights, urOptions | urMixer, true, true},
      {AdministratorRights, urArchiveReadOnly, false, true},  // a client of a shared data folder
      {0, urArchiveReadOnly, false, true},
      {urRipper, urRipper | urRecorder, true, false},
  };
  for (auto& c : cases) {
    TUsers users;
    users.AddUser(User("u", "", c.Mask));
    UsersIsDataServer = c.Server;
    EXPECT_EQ(users.HasRight(c.Right), c.Has) << c.Mask << " " << c.Right << " " << c.Server;
  }
}

TEST_F(Users, PasswordsAreKeptOnlyAsHashesOfTheirFirst80Characters) {
  // Both texts are longer than the 80 characters kept; typed passwords are cut the same way, so
  // what follows the 80th character makes no difference.
  std::string name(100, 'n'), password(100, 'p');
  TUserRecord r = User(name, password, 0);
  EXPECT_EQ(r.Name, std::string(80, 'n'));
  EXPECT_EQ(r.PasswordHash.find(std::string(8, 'p')), std::string::npos);
  EXPECT_LE(r.PasswordHash.size(), 80u);
  // The prefix of a yescrypt hash in crypt format.
  EXPECT_EQ(r.PasswordHash.compare(0, 3, "$y$"), 0);
  EXPECT_TRUE(PasswordMatches(r.PasswordHash, password));
  EXPECT_TRUE(PasswordMatches(r.PasswordHash, std::string(80, 'p') + "anything"));
  EXPECT_FALSE(PasswordMatches(r.PasswordHash, std::string(79, 'p')));
  EXPECT_NE(User("a", "same", 0).PasswordHash, User("a", "same", 0).PasswordHash) << "salted";
  TUserRecord none = User("a", "", 0);
  // An empty password is stored as an empty text, not as a hash, and is matched by an empty entry
  // alone.
  EXPECT_EQ(none.PasswordHash, "");
  EXPECT_TRUE(PasswordMatches(none.PasswordHash, ""));
  EXPECT_FALSE(PasswordMatches(none.PasswordHash, "x"));
  EXPECT_EQ(User("Grüße", "", 0).Name, "Grüße");
}

}  // namespace

namespace {

TEST_F(Users, PasswordsCompareWithoutRegardToTheCaseOfAToZ) {
  TUserRecord r = User("dj", "Night Shift", 0);
  // The hash is of the text with a to z as capitals.
  EXPECT_TRUE(CheckPasswordHash("NIGHT SHIFT", r.PasswordHash));
  struct {
    const char* Typed;
    bool Passes;
  } const cases[] = {{"Night Shift", true}, {"nIGHT sHIFT", true}, {"NIGHT SHIFT", true}, {"Night Shift ", false}};
  for (auto& c : cases) EXPECT_EQ(PasswordMatches(r.PasswordHash, c.Typed), c.Passes) << c.Typed;
  // Other letters keep their case.
  TUserRecord umlaut = User("dj", "grün", 0);
  // The stored hash is of "GRüN": ü is not raised, so a typed Ü is another password.
  EXPECT_TRUE(PasswordMatches(umlaut.PasswordHash, "GRüN"));
  EXPECT_FALSE(PasswordMatches(umlaut.PasswordHash, "GRÜN"));
  // 81 characters are cut to 80, never inside a character.
  std::string long81 = std::string(79, 'x') + "ää";
  // The 80th character is the first ä, two bytes long in UTF-8; a cut at 80 bytes would split it.
  TUserRecord cut = User("dj", long81, 0);
  EXPECT_TRUE(PasswordMatches(cut.PasswordHash, std::string(79, 'X') + "ä"));
}

}  // namespace
