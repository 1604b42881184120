/*
 * Keeps the program's users in memory, with an index for the current one, and checks passwords
 * against their hashes. Hashing and checking both pass a password through PasswordForm first, so
 * the two must keep sharing it. The log-out password takes the same path but lives in the
 * registry.
 */
#include "users.h"

#include "core/MMString.h"
#include "core/MMUtils.h"
#include "crypt/PasswordHash.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "titles/Global.h"

bool UsersIsDataServer = true;

namespace {

constexpr int32_t MaxUserText = 80;

// The key older versions scrambled the log-out password with.
constexpr uint16_t OldLogOutPasswordKey = 3958;

std::string Cut80(const std::string& Text) { return Utf8Copy(Text, 1, MaxUserText); }

// Overwrites a password's text before its memory goes back.
void Wipe(std::string& Text) {
  // Volatile keeps the optimizer from dropping these writes as useless just before the text is
  // cleared.
  volatile char* p = Text.data();
  for (size_t i = 0; i < Text.size(); ++i) p[i] = 0;
  Text.clear();
}

// A password as it is hashed and checked: cut to 80 characters, a to z as capitals.
std::string PasswordForm(const std::string& Password) {
  std::string form = Cut80(Password);
  // Only ASCII letters change: "Käse1" becomes "KäSE1". Another rule here would make stored hashes
  // stop matching.
  for (char& c : form)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return form;
}

std::string LogOutPasswordKey() { return SettingsKey + "\\General"; }

std::string HashPassword(const std::string& Password) {
  if (Password.empty()) return std::string();
  std::string hash = MakePasswordHash(Password);
  // An empty hash means "no password", so a failed hashing must throw instead of being stored.
  if (hash.empty()) throw Exception("Unable to hash a password");
  return hash;
}

}  // namespace

void MakeUserRecord(const std::string& Name, const std::string& Password, int32_t Rights, TUserRecord& Record) {
  Record.Name = Cut80(Name);
  std::string form = PasswordForm(Password);
  Record.PasswordHash = HashPassword(form);
  Wipe(form);
  Record.Rights = Rights;
}

bool PasswordMatches(const std::string& Hash, const std::string& Password) {
  std::string form = PasswordForm(Password);
  // An empty hash accepts only an empty password.
  bool matches = Hash.empty() ? form.empty() : CheckPasswordHash(form, Hash);
  Wipe(form);
  return matches;
}

std::string WriteLogOutPassword(const std::string& Password) {
  TUserRecord record;
  MakeUserRecord("", Password, 0, record);
  RegWriteVariant(RegRoot, LogOutPasswordKey(), "LogOutPassword", Variant(record.PasswordHash));
  return record.PasswordHash;
}

std::string ReadLogOutPassword() {
  std::string stored =
      RegReadVariant(RegRoot, LogOutPasswordKey(), "LogOutPassword", Variant(std::string())).AsString();
  // A leading "$" marks the crypt form. An old value gets past this line once, since the hash
  // written below replaces it.
  if (stored.empty() || stored[0] == '$') return stored;
  std::string plain = UnscrambleStr(stored, OldLogOutPasswordKey);
  std::string hash = WriteLogOutPassword(plain);
  Wipe(plain);
  Wipe(stored);
  return hash;
}

void TUsers::AddUser(const TUserRecord& Record) {
  int32_t i = IndexOfUser(Record.Name);
  if (i < 0) {
    auto user = std::make_unique<TUserRecord>();
    user->Name = Cut80(Record.Name);
    FUsers.push_back(std::move(user));
    i = Count() - 1;
    // The first user added becomes the current one without a log-in.
    if (Count() == 1) FCurrent = 0;
  }
  // For a known name only hash and rights are replaced; its stored spelling stays.
  FUsers[size_t(i)]->PasswordHash = Record.PasswordHash;
  FUsers[size_t(i)]->Rights = Record.Rights;
}

void TUsers::Assign(const TUsers& Other) {
  // Clearing would otherwise empty the source as well. The current user is not copied: the first
  // one becomes current.
  if (&Other == this) return;
  Clear();
  for (const auto& user : Other.FUsers) AddUser(*user);
}

void TUsers::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

void TUsers::Delete(int32_t Index) {
  // This also takes the -1 that DeleteUser passes for an unknown name.
  if (Index < 0 || Index >= Count()) return;
  FUsers.erase(FUsers.begin() + Index);
  if (FUsers.empty()) FCurrent = -1;
}

void TUsers::DeleteUser(const std::string& Name) { Delete(IndexOfUser(Name)); }

int32_t TUsers::IndexOfUser(const std::string& Name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (AnsiCompareText(FUsers[size_t(i)]->Name, Name) == 0) return i;
  return -1;
}

// The pointer survives later additions, as each record has its own allocation, but not the
// deletion of that user.
const TUserRecord* TUsers::CurrentUser() const {
  return FCurrent >= 0 && FCurrent < Count() ? FUsers[size_t(FCurrent)].get() : nullptr;
}

bool TUsers::HasRight(int32_t Right) const {
  // Off the data server the archive is read-only for everyone, even with no current user.
  if (Right == urArchiveReadOnly && !UsersIsDataServer) return true;
  const TUserRecord* user = CurrentUser();
  // Every bit asked for must be set: rights 0x0001 do not satisfy 0x0003.
  return user && (user->Rights & Right) == Right;
}

// Changes nothing; LogIn asks for no password, so this check has to come before it.
bool TUsers::CheckLogin(const std::string& Name, const std::string& Password) const {
  int32_t i = IndexOfUser(Name);
  return i >= 0 && PasswordMatches(FUsers[size_t(i)]->PasswordHash, Password);
}

bool TUsers::LogIn(const std::string& Name) {
  const int32_t i = IndexOfUser(Name);
  if (i < 0) return false;
  FCurrent = i;
  return true;
}
