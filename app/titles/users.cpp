#include "users.h"

#include "crypt/PasswordHash.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

bool UsersIsDataServer = true;

namespace {

constexpr int32_t MaxUserText = 80;

std::string Cut80(const std::string& Text) { return Utf8Copy(Text, 1, MaxUserText); }

std::string HashPassword(const std::string& Password) {
  if (Password.empty()) return std::string();
  std::string hash = MakePasswordHash(Password);
  if (hash.empty()) throw Exception("Unable to hash a password");
  return hash;
}

}  // namespace

void MakeUserRecord(const std::string& Name, const std::string& Password, int32_t Rights, TUserRecord& Record) {
  Record.Name = Cut80(Name);
  Record.PasswordHash = HashPassword(Cut80(Password));
  Record.Rights = Rights;
}

bool PasswordMatches(const std::string& Hash, const std::string& Password) {
  std::string cut = Cut80(Password);
  if (Hash.empty()) return cut.empty();
  return CheckPasswordHash(cut, Hash);
}

void TUsers::AddUser(const TUserRecord& Record) {
  int32_t i = IndexOfUser(Record.Name);
  if (i < 0) {
    auto user = std::make_unique<TUserRecord>();
    user->Name = Cut80(Record.Name);
    FUsers.push_back(std::move(user));
    i = Count() - 1;
    if (Count() == 1) FCurrent = 0;
  }
  FUsers[size_t(i)]->PasswordHash = Record.PasswordHash;
  FUsers[size_t(i)]->Rights = Record.Rights;
}

void TUsers::Assign(const TUsers& Other) {
  if (&Other == this) return;
  Clear();
  for (const auto& user : Other.FUsers) AddUser(*user);
}

void TUsers::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

void TUsers::Delete(int32_t Index) {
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

const TUserRecord* TUsers::CurrentUser() const {
  return FCurrent >= 0 && FCurrent < Count() ? FUsers[size_t(FCurrent)].get() : nullptr;
}

bool TUsers::HasRight(int32_t Right) const {
  if (Right == urArchiveReadOnly && !UsersIsDataServer) return true;
  const TUserRecord* user = CurrentUser();
  return user && (user->Rights & Right) == Right;
}

bool TUsers::CheckLogin(const std::string& Name, const std::string& Password) const {
  int32_t i = IndexOfUser(Name);
  return i >= 0 && PasswordMatches(FUsers[size_t(i)]->PasswordHash, Password);
}
