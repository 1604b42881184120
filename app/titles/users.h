#pragma once
// The users of the running program, their rights, and the log-in check.
//
// A user record keeps no password: it keeps the password's salted hash in the
// system's crypt form (yescrypt), made from the password cut to 80 characters with the
// letters a to z made capitals (passwords compare without regard to their case); an
// empty password stays empty and means none. Users are not stored: every start has
// the built-in administrator only. The program-wide log-out password is kept the same
// way, as the string value "LogOutPassword" under the settings key + "\General".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TUserRecord {
  std::string Name;          // at most 80 characters
  std::string PasswordHash;  // crypt form, empty = no password
  int32_t Rights = 0;
};

// Rights bits.
inline constexpr int32_t urSeparateSettings = 0x0001;
inline constexpr int32_t urOwnArchive = 0x0002;
inline constexpr int32_t urArchiveReadOnly = 0x0004;
inline constexpr int32_t urPlayListsReadOnly = 0x0008;
inline constexpr int32_t urMayClose = 0x0010;
inline constexpr int32_t urRipper = 0x0020;
inline constexpr int32_t urFileInfo = 0x0040;
inline constexpr int32_t urTempoCounter = 0x0080;
inline constexpr int32_t urFileEditor = 0x0100;
inline constexpr int32_t urSampleEditor = 0x0200;
inline constexpr int32_t urRecorder = 0x0400;
inline constexpr int32_t urOptions = 0x0800;
inline constexpr int32_t urDeleteFiles = 0x1000;
inline constexpr int32_t urMixer = 0x2000;
inline constexpr int32_t urAdminCues = 0x4000;

inline constexpr const char* AdministratorName = "Administrator";
inline constexpr int32_t AdministratorRights = -16397;  // all but 0x4, 0x8 and 0x4000

// Name and password cut to 80 characters; the password is kept only as its hash.
void MakeUserRecord(const std::string& Name, const std::string& Password, int32_t Rights, TUserRecord& Record);
// True when the password (cut to 80 characters) is the one the hash was made from.
bool PasswordMatches(const std::string& Hash, const std::string& Password);

// The stored log-out password's hash (empty: none). A stored value in crypt form is
// taken as it is; any other is the scrambled form of older versions, which is read
// once, hashed and written back at once, so that it does not stay in the registry.
std::string ReadLogOutPassword();
// Stores the log-out password's hash (an empty password: none) and returns it.
std::string WriteLogOutPassword(const std::string& Password);

// False on a workstation that takes part in a shared data folder as a client.
extern bool UsersIsDataServer;

class TUsers {
 public:
  TUsers() = default;
  ~TUsers() = default;
  TUsers(const TUsers&) = delete;
  TUsers& operator=(const TUsers&) = delete;

  void AddUser(const TUserRecord& Record);
  void Assign(const TUsers& Other);
  void Clear();
  void Delete(int32_t Index);
  void DeleteUser(const std::string& Name);
  int32_t IndexOfUser(const std::string& Name) const;
  const TUserRecord& GetUser(int32_t Index) const { return *FUsers[size_t(Index)]; }
  int32_t Count() const { return int32_t(FUsers.size()); }
  int32_t CurrentIndex() const { return FCurrent; }
  // None while the list is empty.
  const TUserRecord* CurrentUser() const;
  bool HasRight(int32_t Right) const;
  // The log-in check: the name is known and the password is its user's.
  bool CheckLogin(const std::string& Name, const std::string& Password) const;
  // The named user becomes the current one, whose rights HasRight answers with; false
  // (nothing changes) for a name the list does not hold.
  bool LogIn(const std::string& Name);

 private:
  std::vector<std::unique_ptr<TUserRecord>> FUsers;
  int32_t FCurrent = -1;
};
