/*
 * Keeps the registry in SQLite databases, one per root key, under the Reg functions and TRegistry.
 * A call works under the one global lock, resolves its handle to a database and key id, and walks
 * sub-key names row by row. Values written through an opened key wait in it and are committed
 * together when it is flushed, enumerated for values, queried for its information or closed, or
 * when the process ends; values written to a root go straight in. A damaged database is replaced
 * under a new generation number, which makes handles opened before stale.
 */
#include "win/Registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/Handles.h"
#include "base/KernelLevel.h"
#include "win/Log.h"
#include "win/Paths.h"

namespace {

// ---------------------------------------------------------------------------------
// SQLite helpers.

class TStatement {
 public:
  // When preparing fails, FStmt stays null and the error is kept: the Bind calls then do nothing
  // and Step returns that error, so callers check the result of Step alone.
  TStatement(sqlite3* Db, const char* Sql) { FResult = sqlite3_prepare_v2(Db, Sql, -1, &FStmt, nullptr); }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(int Index, int64_t Value) {
    if (FStmt) sqlite3_bind_int64(FStmt, Index, Value);
    return *this;
  }
  TStatement& Bind(int Index, const std::string& Value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as a freshly
    // folded name may be gone before Step.
    if (FStmt) sqlite3_bind_text(FStmt, Index, Value.data(), int(Value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  TStatement& BindBlob(int Index, const std::string& Value) {
    if (FStmt) sqlite3_bind_blob(FStmt, Index, Value.data(), int(Value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return FStmt ? sqlite3_step(FStmt) : FResult; }
  int64_t Int(int Column) { return sqlite3_column_int64(FStmt, Column); }
  std::string Text(int Column) {
    const unsigned char* text = sqlite3_column_text(FStmt, Column);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(FStmt, Column)))
                : std::string();
  }
  std::string Blob(int Column) {
    const void* data = sqlite3_column_blob(FStmt, Column);
    // The length comes from SQLite, not from a closing zero, so zero bytes inside are kept.
    return data ? std::string(static_cast<const char*>(data), size_t(sqlite3_column_bytes(FStmt, Column)))
                : std::string();
  }

 private:
  sqlite3_stmt* FStmt = nullptr;
  int FResult = SQLITE_OK;
};

bool IsDamage(int Result) {
  // SQLite's extended codes carry the primary code in the low byte: 267 (a kind of corruption)
  // gives 11, SQLITE_CORRUPT.
  int primary = Result & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool IsBusy(int Result) {
  int primary = Result & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A commit of another copy of the program takes milliseconds; a process that holds a
// database longer keeps it, and waiting longer for it would only freeze the caller.
constexpr int BusyWaitMs = 1000;

// Results of a database's preparation beside SQLite's own.
constexpr int PrepareForeign = -2;  // another program's database
// Negative like PrepareForeign, so neither can be mistaken for an SQLite code, which is 0 or
// greater.
constexpr int PrepareHeld = -3;     // readable, but another process holds it for writing

// Told to the user; the registry's lock guards it.
std::vector<TRegistryNotice>& Notices() {
  static std::vector<TRegistryNotice>* notices = new std::vector<TRegistryNotice>;
  return *notices;
}

// SQLITE_BUSY, like the other codes not listed, becomes ERROR_CANTWRITE, so a locked database and
// a full disk look alike to the caller.
LONG ToWin32(int Result) {
  switch (Result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return LONG(ERROR_ACCESS_DENIED);
    case SQLITE_NOMEM: return LONG(ERROR_NOT_ENOUGH_MEMORY);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    default: return ERROR_CANTWRITE;
  }
}

int64_t FileTimeNow() {
  using namespace std::chrono;
  // FILETIME counts 100-nanosecond steps, so one second is 10,000,000; the constant moves the
  // count from the system clock's epoch to FILETIME's.
  int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return ns / 100 + 116444736000000000LL;
}

FILETIME ToFileTime(int64_t Value) {
  return FILETIME{DWORD(uint64_t(Value) & 0xFFFFFFFFu), DWORD(uint64_t(Value) >> 32)};
}

void MakeRegistryFolders(const std::string& Folder) {
  // For /a/b it makes /a and then /a/b, starting at 1 to skip the leading slash. Results are
  // ignored: an existing folder fails harmlessly, and a real failure shows when the file is
  // opened.
  for (size_t pos = 1; pos <= Folder.size(); ++pos)
    if (pos == Folder.size() || Folder[pos] == '/') mkdir(Folder.substr(0, pos).c_str(), 0700);
}

// ---------------------------------------------------------------------------------
// One root's database.

class TRegDatabase {
 public:
  explicit TRegDatabase(std::string Path) : FPath(std::move(Path)) { Open(); }
  ~TRegDatabase() { Close(); }

  sqlite3* Db() const { return FDb; }
  uint64_t Generation() const { return FGeneration; }

  // Another process's commits since the last call show as a new value; -1 when the
  // database cannot be read now.
  int64_t DataVersion() {
    // Prepared once and kept, as the version is only comparable between calls on one connection;
    // Close drops it with the connection.
    if (!FDataVersion && sqlite3_prepare_v3(FDb, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &FDataVersion,
                                            nullptr) != SQLITE_OK) {
      sqlite3_finalize(FDataVersion);
      FDataVersion = nullptr;
      return -1;
    }
    const int64_t version = sqlite3_step(FDataVersion) == SQLITE_ROW ? sqlite3_column_int64(FDataVersion, 0) : -1;
    sqlite3_reset(FDataVersion);
    return version;
  }

  // Reports a damaged database, keeps it aside and starts again with an empty one.
  // Every handle opened on the old one is then stale.
  void Recover(const std::string& Why) {
    Close();
    // Ids start again in the new database: without a new generation an old handle's id could match
    // an unrelated new key.
    ++FGeneration;
    ReportDamage("damaged: " + Why);
    OpenFresh();
  }

  // Checks a result: a damaged database is replaced at once.
  LONG Check(int Result) {
    if (IsDamage(Result)) {
      // The result is ERROR_BADDB even after the replacement: the call in hand has failed, and
      // later ones work on the new database.
      Recover(sqlite3_errstr(Result));
      return ERROR_BADDB;
    }
    return ToWin32(Result);
  }

 private:
  void Close() {
    sqlite3_finalize(FDataVersion);
    FDataVersion = nullptr;
    sqlite3_close(FDb);
    FDb = nullptr;
  }

  void Open() {
    size_t slash = FPath.rfind('/');
    if (slash != std::string::npos) MakeRegistryFolders(FPath.substr(0, slash));
    int result = OpenFile();
    if (result == SQLITE_OK) return;
    // PrepareHeld comes with FDb still open on the file, and OpenCopy reads from that connection.
    if (result == PrepareHeld) {
      OpenCopy();
      return;
    }
    if (IsBusy(result)) {
      // Not even readable: the run starts from nothing, and the file stays as it is.
      ReportInUse("cannot be read");
      OpenInMemory("");
      return;
    }
    if (result == PrepareForeign) {
      ReportDamage("another program's database");
      OpenFresh();
      return;
    }
    // Besides a foreign database, only these results move the file aside. Others, such as a
    // missing permission, leave it in place and the run works in memory.
    if (IsDamage(result) || result == SQLITE_ERROR) {
      ReportDamage(std::string("damaged: ") + sqlite3_errstr(result));
      OpenFresh();
      return;
    }
    OpenInMemory(sqlite3_errstr(result));
  }

  void OpenFresh() {
    // ReportDamage sets FInMemory when the old file could not be moved; opening the path again
    // would meet the same file.
    if (FInMemory) {
      OpenInMemory("");
      return;
    }
    int result = OpenFile();
    // A second failure goes to memory and not back to ReportDamage, so this cannot loop.
    if (result != SQLITE_OK) OpenInMemory(sqlite3_errstr(result));
  }

  int OpenFile() {
    // Made readable by the user alone when new; an existing file keeps its mode until it
    // is known to be ours.
    int fd = open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor served only to create the file with mode 0600 before SQLite would create it
    // with its own; a failure here shows again in the open below.
    if (fd >= 0) close(fd);
    int result = sqlite3_open_v2(FPath.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result == SQLITE_OK) {
      sqlite3_busy_timeout(FDb, BusyWaitMs);
      result = Prepare(true);
    }
    if (result == SQLITE_OK) {
      // Settings may hold secrets (a stream's source password): readable by the user alone,
      // also a database made by an older build.
      for (const char* suffix : {"", "-wal", "-shm"}) chmod((FPath + suffix).c_str(), 0600);
    } else if (result != PrepareHeld) {
      // On PrepareHeld the connection stays open for OpenCopy; on other failures it is closed
      // before the caller moves the file aside or turns to memory.
      sqlite3_close(FDb);
      FDb = nullptr;
    }
    return result;
  }

  void OpenInMemory(const std::string& Why) {
    // An empty reason means that the cause has been logged already.
    if (!Why.empty())
      LogMessage("Registry: the settings database " + FPath + " cannot be opened (" + Why +
                 "); settings are kept in memory for this run");
    // From here on ReportDamage and OpenFresh leave the file on disk alone.
    FInMemory = true;
    sqlite3_open(":memory:", &FDb);
    Prepare(false);
  }

  // The database is read into memory and the run works on that copy: nothing of the
  // run is written to the file another process holds.
  void OpenCopy() {
    sqlite3* file = FDb;
    FDb = nullptr;
    FInMemory = true;
    sqlite3_open(":memory:", &FDb);
    if (sqlite3_backup* copy = sqlite3_backup_init(FDb, "main", file, "main")) {
      // -1 copies all pages in one step, so the copy shows a single state of the database.
      sqlite3_backup_step(copy, -1);
      sqlite3_backup_finish(copy);
    }
    sqlite3_close(file);
    // The tables are created here if the file had none, for example when it was still empty.
    Prepare(false);
    ReportInUse("is read, but nothing of this run is saved to it");
  }

  void ReportInUse(const std::string& What) {
    LogMessage("Registry: the settings database " + FPath + " is in use by another process; it " + What +
               ", and settings are kept in memory for this run");
    Notices().push_back({TRegistryNotice::rnInUse, FPath, "", ""});
  }

  // Sets the database up and proves that it is ours and sound; on disk it is only read
  // until that is known, so that a file of another program is set aside as it was.
  int Prepare(bool OnDisk) {
    int result;
    if (OnDisk) {
      {
        // quick_check gives the single row ok for a sound database; another first row names a
        // defect. The inner block ends the statement before the lock is tried below.
        TStatement check(FDb, "PRAGMA quick_check");
        result = check.Step();
        if (result != SQLITE_ROW) return result;
        if (check.Text(0) != "ok") return SQLITE_CORRUPT;
      }
      // Comes before the first write: a database of another program leaves here with its content
      // unchanged.
      if ((result = CheckOurs()) != SQLITE_OK) return result;
      // Another process that keeps the database for writing makes every commit wait.
      result = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      if (IsBusy(result)) return PrepareHeld;
      if (result != SQLITE_OK) return result;
      sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
      {
        TStatement wal(FDb, "PRAGMA journal_mode=WAL");
        result = wal.Step();
        if (result != SQLITE_ROW) return result;
      }
      if ((result = sqlite3_exec(FDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK)
        return result;
    }
    // A key is found by its parent's id and its folded name; a root has id 0 and no row.
    // AUTOINCREMENT gives no id twice, so a handle on a deleted key cannot come to mean a later
    // one. The statements change nothing in a database that has its tables.
    return sqlite3_exec(FDb,
                        "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, "
                        "written INTEGER NOT NULL, UNIQUE(parent, fold));"
                        "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, "
                        "fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, "
                        "PRIMARY KEY(key, fold)) WITHOUT ROWID;",
                        nullptr, nullptr, nullptr);
  }

  // SQLITE_OK for an empty database or one of our tables with our columns alone,
  // PrepareForeign for another program's.
  int CheckOurs() {
    // The underscore is a wildcard in LIKE, hence the escape. SQLite's own tables are left out,
    // such as sqlite_sequence, which AUTOINCREMENT adds and which would otherwise mark our
    // database as foreign.
    TStatement tables(FDb,
                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'");
    int result;
    while ((result = tables.Step()) == SQLITE_ROW) {
      const std::string name = tables.Text(0);
      const char* probe = name == "keys"   ? "SELECT id, parent, name, fold, written FROM keys LIMIT 0"
                          : name == "vals" ? "SELECT key, name, fold, type, data FROM vals LIMIT 0"
                                           : nullptr;
      if (!probe) return PrepareForeign;
      // LIMIT 0 returns no rows, so DONE means that the columns exist. A missing column fails in
      // the preparation, and Step passes that error on.
      TStatement s(FDb, probe);
      int probed = s.Step();
      if (IsBusy(probed) || IsDamage(probed)) return probed;
      if (probed != SQLITE_DONE) return PrepareForeign;
    }
    return result == SQLITE_DONE ? SQLITE_OK : result;
  }

  void ReportDamage(const std::string& Why) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    std::string aside = FPath + ".damaged-" + stamp;
    // The stamp has whole seconds and rename would replace an existing file, so a second one in
    // the same second gets -2, the next -3.
    for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n)
      aside = FPath + ".damaged-" + stamp + "-" + std::to_string(n);
    // In memory there is no file to move, so rename is not even tried.
    if (FInMemory || rename(FPath.c_str(), aside.c_str()) != 0) {
      LogMessage("Registry: the settings database " + FPath + " cannot be used (" + Why +
                 ") and cannot be moved aside; settings are kept in memory for this run");
      Notices().push_back({TRegistryNotice::rnSetAside, FPath, "", Why});
      FInMemory = true;
      return;
    }
    // The journal may hold the last writes: it goes aside with the file it belongs to.
    rename((FPath + "-wal").c_str(), (aside + "-wal").c_str());
    // The -shm file is only an index into the journal that SQLite rebuilds, so it need not be
    // kept; left behind, it would not belong to the new database.
    unlink((FPath + "-shm").c_str());
    LogMessage("Registry: the settings database " + FPath + " cannot be used (" + Why + "); it was kept as " + aside +
               " and replaced by an empty one");
    Notices().push_back({TRegistryNotice::rnSetAside, FPath, aside, Why});
  }

  std::string FPath;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FDataVersion = nullptr;
  // Counts the replacements; a handle remembers the value it was opened under, and Resolve refuses
  // it after a change.
  uint64_t FGeneration = 0;
  bool FInMemory = false;
};

// ---------------------------------------------------------------------------------
// Opened keys.

struct TPendingValue {
  std::string Name;
  // A deletion waits like a write, so that reads through this key no longer find the stored value
  // before the commit.
  bool Deleted = false;
  DWORD Type = REG_NONE;
  std::string Data;
};

LONG CommitPending(class TRegKeyObject& Key);

class TRegKeyObject : public TKernelObject {
 public:
  std::shared_ptr<TRegDatabase> Database;
  uint64_t Generation = 0;
  int64_t Id = 0;
  REGSAM Access = 0;
  std::map<std::string, TPendingValue> Pending;  // by folded name, in name order

  void Closing() override;
};

// Lock guards this state, the databases and the keys' pending writes. It is recursive so that the
// machine set-up functions, which DatabaseFor runs under it, can call the Reg functions.
struct TRegistryState {
  std::recursive_mutex Lock;
  std::map<std::string, std::shared_ptr<TRegDatabase>> Databases;  // by file path
  std::set<TRegKeyObject*> Dirty;                                  // keys with writes not yet committed
  std::vector<void (*)()> MachineSetup;
  std::set<std::string> SetUpFolders;  // folders whose machine set-up has run
};

TRegistryState& State() {
  static TRegistryState* state = new TRegistryState;  // outlives every static destructor
  return *state;
}

void TRegKeyObject::Closing() {
  // Catches handles that go without RegCloseKey. The commit also takes the key out of Dirty, which
  // holds plain pointers that must not outlive their keys.
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  CommitPending(*this);
}

// Writes of keys still open when the process ends are not lost.
struct TCommitAtExit {
  ~TCommitAtExit() {
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.Lock);
    // A copy is walked because CommitPending erases each key from Dirty.
    std::set<TRegKeyObject*> dirty = s.Dirty;
    for (TRegKeyObject* key : dirty) CommitPending(*key);
  }
} CommitAtExit;

const char* RootFile(HKEY Key) {
  // The predefined roots are fixed numbers and not opened handles, so they are told apart by
  // value; null means that the key must be looked up as a handle.
  switch (reinterpret_cast<uintptr_t>(Key)) {
    case 0x80000000u: return "hkcr.db";
    case 0x80000001u: return "hkcu.db";
    case 0x80000002u: return "hklm.db";
    case 0x80000003u: return "hku.db";
    case 0x80000004u: return "hkpd.db";
    case 0x80000005u: return "hkcc.db";
    case 0x80000006u: return "hkdd.db";
    default: return nullptr;
  }
}

std::shared_ptr<TRegDatabase> DatabaseFor(const char* File) {
  auto& s = State();
  // The folder is asked for at each call, so a change of the environment leads to other databases
  // while the earlier ones stay in the map.
  std::string path = RegistryFolder() + "/" + File;
  auto it = s.Databases.find(path);
  if (it != s.Databases.end()) return it->second;
  auto db = std::make_shared<TRegDatabase>(path);
  s.Databases.emplace(path, db);
  // The machine's part of a folder first touched: what an installer would have written.
  const std::string folder = RegistryFolder();
  // The database is in the map and the folder is marked before the functions run, so their own
  // registry calls come back here without starting the set-up again. hklm and hkcr share one mark:
  // whichever is touched first runs it for both.
  if ((std::strcmp(File, "hklm.db") == 0 || std::strcmp(File, "hkcr.db") == 0) && s.SetUpFolders.insert(folder).second)
    for (auto* setup : s.MachineSetup) setup();
  return db;
}

bool KeyAlive(TRegDatabase& Db, int64_t Id) {
  // A root has id 0 and no row in keys, so it counts as present.
  if (Id == 0) return true;
  TStatement s(Db.Db(), "SELECT 1 FROM keys WHERE id = ?");
  s.Bind(1, Id);
  int result = s.Step();
  // An error is passed to Check, which may replace the database, and the key then counts as gone.
  if (result != SQLITE_ROW && result != SQLITE_DONE) Db.Check(result);
  return result == SQLITE_ROW;
}

// What a handle stands for.
struct TKeyRef {
  std::shared_ptr<TRegDatabase> Db;
  int64_t Id = 0;
  REGSAM Access = KEY_ALL_ACCESS;
  std::shared_ptr<TRegKeyObject> Object;  // null for a predefined root
};

LONG Resolve(HKEY Key, TKeyRef& Ref) {
  if (const char* file = RootFile(Key)) {
    Ref.Db = DatabaseFor(file);
    Ref.Id = 0;
    Ref.Access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  // Ref.Object keeps the key object alive for the whole call, even if another thread closes the
  // handle meanwhile.
  Ref.Object = ReferenceHandleAs<TRegKeyObject>(reinterpret_cast<HANDLE>(Key));
  if (!Ref.Object) return LONG(ERROR_INVALID_HANDLE);
  Ref.Db = Ref.Object->Database;
  Ref.Id = Ref.Object->Id;
  Ref.Access = Ref.Object->Access;
  // After a replacement or a deletion, by whatever handle, the id no longer means this key; the
  // generation is compared first because ids of different generations may be equal.
  if (Ref.Object->Generation != Ref.Db->Generation() || !KeyAlive(*Ref.Db, Ref.Id)) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// Splits "a\b\c" into its names; a leading "\" or an empty name inside is refused, a
// trailing "\" is ignored.
bool SplitPath(LPCSTR SubKey, std::vector<std::string>& Names) {
  Names.clear();
  if (!SubKey || !*SubKey) return true;
  std::string path = SubKey;
  if (path[0] == '\\') return false;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end == start) return false;
    Names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// The id of a direct subkey, 0 when missing, -1 on an error (in Error).
int64_t FindChild(TRegDatabase& Db, int64_t Parent, const std::string& Name, LONG& Error) {
  TStatement s(Db.Db(), "SELECT id FROM keys WHERE parent = ? AND fold = ?");
  // The folded name decides, so Software and SOFTWARE are the same key; UNIQUE(parent, fold) keeps
  // it to one row.
  s.Bind(1, Parent).Bind(2, FoldNameCase(Name));
  int result = s.Step();
  if (result == SQLITE_ROW) return s.Int(0);
  if (result == SQLITE_DONE) return 0;
  Error = Db.Check(result);
  return -1;
}

LONG WalkPath(TRegDatabase& Db, int64_t Start, const std::vector<std::string>& Names, int64_t& Id) {
  // With no names the result is Start itself. On a failure Id holds the last key reached, so it
  // counts only with ERROR_SUCCESS.
  Id = Start;
  for (const std::string& name : Names) {
    LONG error = ERROR_SUCCESS;
    int64_t child = FindChild(Db, Id, name, error);
    if (child < 0) return error;
    if (child == 0) return LONG(ERROR_FILE_NOT_FOUND);
    Id = child;
  }
  return ERROR_SUCCESS;
}

HKEY NewKeyHandle(const TKeyRef& Parent, int64_t Id, REGSAM Access) {
  auto object = std::make_shared<TRegKeyObject>();
  object->Database = Parent.Db;
  object->Generation = Parent.Db->Generation();
  object->Id = Id;
  // The rights are stored as asked; calls such as RegSetValueEx test them later.
  object->Access = Access;
  return reinterpret_cast<HKEY>(CreateHandle(object));
}

// Reads a value, the key's pending writes first. Found is false when it is missing.
LONG ReadValue(const TKeyRef& Ref, const std::string& Name, bool& Found, DWORD& Type, std::string& Data,
               std::string* StoredName = nullptr) {
  std::string fold = FoldNameCase(Name);
  // A pending entry decides alone, a deletion included: it is newer than the row. Other handles to
  // the same key see the row until the commit.
  if (Ref.Object) {
    auto it = Ref.Object->Pending.find(fold);
    if (it != Ref.Object->Pending.end()) {
      Found = !it->second.Deleted;
      Type = it->second.Type;
      Data = it->second.Data;
      if (StoredName) *StoredName = it->second.Name;
      return ERROR_SUCCESS;
    }
  }
  TStatement s(Ref.Db->Db(), "SELECT type, data, name FROM vals WHERE key = ? AND fold = ?");
  s.Bind(1, Ref.Id).Bind(2, fold);
  int result = s.Step();
  Found = result == SQLITE_ROW;
  if (Found) {
    Type = DWORD(s.Int(0));
    Data = s.Blob(1);
    if (StoredName) *StoredName = s.Text(2);
    return ERROR_SUCCESS;
  }
  return result == SQLITE_DONE ? ERROR_SUCCESS : Ref.Db->Check(result);
}

// Applies one value change to the database (inside the caller's transaction, if any).
int ApplyValue(TRegDatabase& Db, int64_t Key, const TPendingValue& Value) {
  // Success is SQLITE_DONE, not SQLITE_OK, also for a delete that finds no row.
  std::string fold = FoldNameCase(Value.Name);
  if (Value.Deleted) {
    TStatement s(Db.Db(), "DELETE FROM vals WHERE key = ? AND fold = ?");
    s.Bind(1, Key).Bind(2, fold);
    return s.Step();
  }
  // An existing value keeps the case of its name.
  TStatement s(Db.Db(),
               "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
               "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.Bind(1, Key).Bind(2, Value.Name).Bind(3, fold).Bind(4, int64_t(Value.Type)).BindBlob(5, Value.Data);
  return s.Step();
}

int TouchKey(TRegDatabase& Db, int64_t Key) {
  // A root has no row to stamp, and DONE lets callers go on as after an update.
  if (Key == 0) return SQLITE_DONE;
  TStatement s(Db.Db(), "UPDATE keys SET written = ? WHERE id = ?");
  s.Bind(1, FileTimeNow()).Bind(2, Key);
  return s.Step();
}

LONG CommitPending(TRegKeyObject& Key) {
  auto& s = State();
  // The key leaves Dirty on every path, and the swap empties its list before the database is
  // touched, so the same writes are not applied twice.
  s.Dirty.erase(&Key);
  if (Key.Pending.empty()) return ERROR_SUCCESS;
  std::map<std::string, TPendingValue> pending;
  pending.swap(Key.Pending);
  TRegDatabase& db = *Key.Database;
  // Writes to a key deleted meanwhile go with it, as they would on the original.
  if (Key.Generation != db.Generation() || !KeyAlive(db, Key.Id)) return ERROR_KEY_DELETED;
  // One transaction makes the values and the key's time appear together or not at all. IMMEDIATE
  // takes the write lock at the start, so a wait for another process happens here and not halfway.
  int result = sqlite3_exec(db.Db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) {
    for (const auto& [fold, value] : pending) {
      result = ApplyValue(db, Key.Id, value);
      if (result != SQLITE_DONE) break;
    }
    if (result == SQLITE_DONE) result = TouchKey(db, Key.Id);
    if (result == SQLITE_DONE) result = sqlite3_exec(db.Db(), "COMMIT", nullptr, nullptr, nullptr);
    // Reached with an error from any step above, a failed COMMIT included, so that no transaction
    // stays open on the shared connection.
    if (result != SQLITE_OK) sqlite3_exec(db.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (result != SQLITE_OK) {
    LogMessage(std::string("Registry: settings could not be saved (") + sqlite3_errstr(result) + ")");
    return db.Check(result);
  }
  return ERROR_SUCCESS;
}

// Through an opened key the write is only queued, so ERROR_SUCCESS says nothing yet about the
// database; a root has no queue and is written at once.
LONG WriteValue(const TKeyRef& Ref, TPendingValue Value) {
  if (Ref.Object) {
    std::string fold = FoldNameCase(Value.Name);
    auto it = Ref.Object->Pending.find(fold);
    // A second write keeps the spelling of the first: Volume and then VOLUME stays Volume with the
    // new data.
    if (it != Ref.Object->Pending.end() && !it->second.Deleted) Value.Name = it->second.Name;
    Ref.Object->Pending[fold] = std::move(Value);
    State().Dirty.insert(Ref.Object.get());
    return ERROR_SUCCESS;
  }
  TRegDatabase& db = *Ref.Db;
  int result = ApplyValue(db, Ref.Id, Value);
  if (result == SQLITE_DONE) result = TouchKey(db, Ref.Id);
  return db.Check(result);
}

LONG CopyName(const std::string& Name, LPSTR Buffer, DWORD* Size) {
  if (!Size) return LONG(ERROR_INVALID_PARAMETER);
  // The size must leave room for the closing zero: abc does not fit in 3 and fits in 4. With a
  // buffer, the size handed back is 3 in both cases, without the zero; without one it is left as
  // it was.
  if (!Buffer || *Size <= Name.size()) {
    if (Buffer) *Size = DWORD(Name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(Buffer, Name.c_str(), Name.size() + 1);
  *Size = DWORD(Name.size());
  return ERROR_SUCCESS;
}

LONG CopyData(const std::string& Data, BYTE* Buffer, DWORD* Size) {
  if (!Size) return Buffer ? LONG(ERROR_INVALID_PARAMETER) : ERROR_SUCCESS;
  // The full size is reported even when the data does not fit: 10 bytes into a buffer of 4 gives
  // ERROR_MORE_DATA and 10, with nothing copied. Without a buffer this is a plain size query.
  DWORD available = *Size;
  *Size = DWORD(Data.size());
  if (!Buffer) return ERROR_SUCCESS;
  if (available < Data.size()) return ERROR_MORE_DATA;
  if (!Data.empty()) std::memcpy(Buffer, Data.data(), Data.size());
  return ERROR_SUCCESS;
}

}  // namespace

// Has to happen before HKLM or HKCR of a folder is first used: a function added later does not run
// for a folder already set up.
void RegisterMachineSetup(void (*Setup)()) {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  State().MachineSetup.push_back(Setup);
}

std::vector<TRegistryNotice> RegistryNotices() {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  // A copy is returned, since the list may grow once the lock is released.
  return Notices();
}

std::string RegistryFolder() {
  // An empty variable counts as unset. MM_REGISTRY_DIR is taken as it stands, the others get the
  // program's folder appended.
  if (const char* dir = getenv("MM_REGISTRY_DIR"); dir && *dir) return dir;
  if (const char* config = getenv("XDG_CONFIG_HOME"); config && *config) return std::string(config) + "/tollimar";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/tollimar";
}

bool RegistryStamp(HKEY Root, TRegistryStamp& Stamp) {
  const char* file = RootFile(Root);
  if (!file) return false;
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  const std::shared_ptr<TRegDatabase> db = DatabaseFor(file);
  Stamp.Database = db.get();
  Stamp.Generation = db->Generation();
  // Two counters are needed: Changes sees the rows changed through this connection, DataVersion
  // the commits of other processes. Writes still pending in a key show in neither.
  Stamp.Changes = sqlite3_total_changes64(db->Db());
  Stamp.DataVersion = db->DataVersion();
  return Stamp.DataVersion >= 0;
}

LONG RegOpenKeyEx(HKEY Key, LPCSTR SubKey, DWORD, REGSAM Desired, PHKEY Result) {
  MM_VERIFY_PASSIVE("RegOpenKeyEx");
  if (!Result) return LONG(ERROR_INVALID_PARAMETER);
  *Result = nullptr;
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  std::vector<std::string> names;
  if (!SplitPath(SubKey, names)) return ERROR_BAD_PATHNAME;
  int64_t id;
  if (LONG error = WalkPath(*ref.Db, ref.Id, names, id)) return error;
  *Result = NewKeyHandle(ref, id, Desired);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY Key, LPCSTR SubKey, DWORD, LPSTR, DWORD, REGSAM Desired, SECURITY_ATTRIBUTES*, PHKEY Result,
                    DWORD* Disposition) {
  MM_VERIFY_PASSIVE("RegCreateKeyEx");
  if (!Result) return LONG(ERROR_INVALID_PARAMETER);
  *Result = nullptr;
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  std::vector<std::string> names;
  if (!SplitPath(SubKey, names)) return ERROR_BAD_PATHNAME;
  TRegDatabase& db = *ref.Db;
  int64_t id = ref.Id;
  bool created = false;
  int result = SQLITE_OK;
  for (const std::string& name : names) {
    LONG error = ERROR_SUCCESS;
    int64_t child = FindChild(db, id, name, error);
    if (child < 0) return error;
    if (child == 0) {
      // The right is needed only for the first missing level: the levels below hang on a key this
      // call has just made.
      if (!(ref.Access & KEY_CREATE_SUB_KEY) && !created) return LONG(ERROR_ACCESS_DENIED);
      TStatement s(db.Db(), "INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
      s.Bind(1, id).Bind(2, name).Bind(3, FoldNameCase(name)).Bind(4, FileTimeNow());
      // Each insert commits by itself, so levels made before a failure stay.
      result = s.Step();
      if (result != SQLITE_DONE) return db.Check(result);
      child = sqlite3_last_insert_rowid(db.Db());
      created = true;
    }
    id = child;
  }
  if (Disposition) *Disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *Result = NewKeyHandle(ref, id, Desired);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY Key) {
  MM_VERIFY_PASSIVE("RegCloseKey");
  if (RootFile(Key)) return ERROR_SUCCESS;
  std::shared_ptr<TRegKeyObject> object = ReferenceHandleAs<TRegKeyObject>(reinterpret_cast<HANDLE>(Key));
  if (!object) return LONG(ERROR_INVALID_HANDLE);
  LONG result;
  {
    std::lock_guard<std::recursive_mutex> guard(State().Lock);
    // Committed here so that the caller gets the result; the Closing that follows then finds
    // nothing pending.
    result = CommitPending(*object);
  }
  CloseHandle(reinterpret_cast<HANDLE>(Key));
  // A key deleted while it was open closes without an error; its pending writes are dropped.
  return result == ERROR_KEY_DELETED ? ERROR_SUCCESS : result;
}

LONG RegFlushKey(HKEY Key) {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  // Writes to a root are already in the database.
  return ref.Object ? CommitPending(*ref.Object) : ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY Key, LPCSTR SubKey) {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  std::vector<std::string> names;
  if (!SplitPath(SubKey, names)) return ERROR_BAD_PATHNAME;
  // An empty path would name the key of the handle itself, or a whole root.
  if (names.empty()) return LONG(ERROR_INVALID_PARAMETER);
  TRegDatabase& db = *ref.Db;
  int64_t id;
  if (LONG error = WalkPath(db, ref.Id, names, id)) return error;
  {
    // A key with sub-keys is refused, since its children would be left without a parent;
    // DeleteKeyTree therefore works from the leaves up.
    TStatement s(db.Db(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    s.Bind(1, id);
    int result = s.Step();
    if (result == SQLITE_ROW) return LONG(ERROR_ACCESS_DENIED);
    if (result != SQLITE_DONE) return db.Check(result);
  }
  // Values and key go in one transaction, so no value rows are left under an id that has no key.
  int result = sqlite3_exec(db.Db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) {
    TStatement values(db.Db(), "DELETE FROM vals WHERE key = ?");
    values.Bind(1, id);
    result = values.Step();
    if (result == SQLITE_DONE) {
      TStatement key(db.Db(), "DELETE FROM keys WHERE id = ?");
      key.Bind(1, id);
      result = key.Step();
    }
    if (result == SQLITE_DONE) result = sqlite3_exec(db.Db(), "COMMIT", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) sqlite3_exec(db.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return db.Check(result);
}

LONG RegDeleteValue(HKEY Key, LPCSTR ValueName) {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  if (!(ref.Access & KEY_SET_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  std::string name = ValueName ? ValueName : "";
  bool found = false;
  DWORD type;
  std::string data;
  // Looked up first so that a missing value gives ERROR_FILE_NOT_FOUND; the marker queued below
  // would not reveal it.
  if (LONG error = ReadValue(ref, name, found, type, data)) return error;
  if (!found) return LONG(ERROR_FILE_NOT_FOUND);
  TPendingValue value;
  value.Name = name;
  value.Deleted = true;
  return WriteValue(ref, std::move(value));
}

LONG RegQueryValueEx(HKEY Key, LPCSTR ValueName, DWORD*, DWORD* Type, BYTE* Data, DWORD* DataSize) {
  MM_VERIFY_PASSIVE("RegQueryValueEx");
  // Without a size the buffer's length is unknown. A null ValueName means the value with the empty
  // name.
  if (Data && !DataSize) return LONG(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  if (!(ref.Access & KEY_QUERY_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  bool found = false;
  DWORD type = REG_NONE;
  std::string data;
  if (LONG error = ReadValue(ref, ValueName ? ValueName : "", found, type, data)) return error;
  if (!found) return LONG(ERROR_FILE_NOT_FOUND);
  if (Type) *Type = type;
  return CopyData(data, Data, DataSize);
}

LONG RegSetValueEx(HKEY Key, LPCSTR ValueName, DWORD, DWORD Type, const BYTE* Data, DWORD DataSize) {
  MM_VERIFY_PASSIVE("RegSetValueEx");
  if (!Data && DataSize) return LONG(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  if (!(ref.Access & KEY_SET_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  TPendingValue value;
  value.Name = ValueName ? ValueName : "";
  value.Type = Type;
  if (DataSize) value.Data.assign(reinterpret_cast<const char*>(Data), DataSize);
  return WriteValue(ref, std::move(value));
}

LONG RegEnumKeyEx(HKEY Key, DWORD Index, LPSTR Name, DWORD* NameSize, DWORD*, LPSTR Class, DWORD* ClassSize,
                  FILETIME* LastWriteTime) {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  if (!(ref.Access & KEY_ENUMERATE_SUB_KEYS)) return LONG(ERROR_ACCESS_DENIED);
  // The index is a position in the order of folded names, not a fixed number: deleting sub-key 0
  // moves sub-key 1 to 0.
  TStatement s(ref.Db->Db(), "SELECT name, written FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
  s.Bind(1, ref.Id).Bind(2, int64_t(Index));
  int result = s.Step();
  if (result == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (result != SQLITE_ROW) return ref.Db->Check(result);
  if (LONG error = CopyName(s.Text(0), Name, NameSize)) return error;
  if (Class && ClassSize && *ClassSize) Class[0] = 0;
  if (ClassSize) *ClassSize = 0;
  if (LastWriteTime) *LastWriteTime = ToFileTime(s.Int(1));
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY Key, DWORD Index, LPSTR ValueName, DWORD* ValueNameSize, DWORD*, DWORD* Type, BYTE* Data,
                  DWORD* DataSize) {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  if (!(ref.Access & KEY_QUERY_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  // The query below sees only the database, so pending writes are saved first; enumerating thus
  // has the effect of a flush.
  if (ref.Object)
    if (LONG error = CommitPending(*ref.Object)) return error;
  TStatement s(ref.Db->Db(), "SELECT name, type, data FROM vals WHERE key = ? ORDER BY fold LIMIT 1 OFFSET ?");
  s.Bind(1, ref.Id).Bind(2, int64_t(Index));
  int result = s.Step();
  if (result == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (result != SQLITE_ROW) return ref.Db->Check(result);
  if (LONG error = CopyName(s.Text(0), ValueName, ValueNameSize)) return error;
  if (Type) *Type = DWORD(s.Int(1));
  return CopyData(s.Blob(2), Data, DataSize);
}

LONG RegQueryInfoKey(HKEY Key, LPSTR Class, DWORD* ClassSize, DWORD*, DWORD* SubKeys, DWORD* MaxSubKeyLen,
                     DWORD* MaxClassLen, DWORD* Values, DWORD* MaxValueNameLen, DWORD* MaxValueLen,
                     DWORD* SecurityDescriptor, FILETIME* LastWriteTime) {
  std::lock_guard<std::recursive_mutex> guard(State().Lock);
  TKeyRef ref;
  if (LONG error = Resolve(Key, ref)) return error;
  if (!(ref.Access & KEY_QUERY_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  if (ref.Object)
    if (LONG error = CommitPending(*ref.Object)) return error;
  TRegDatabase& db = *ref.Db;
  // The cast makes length count bytes instead of characters, as the caller sizes buffers with it:
  // a letter of two bytes counts 2. max over no rows is NULL, hence the 0.
  TStatement keys(db.Db(), "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?");
  keys.Bind(1, ref.Id);
  int result = keys.Step();
  if (result != SQLITE_ROW) return db.Check(result);
  TStatement vals(db.Db(),
                  "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0) "
                  "FROM vals WHERE key = ?");
  vals.Bind(1, ref.Id);
  result = vals.Step();
  if (result != SQLITE_ROW) return db.Check(result);
  int64_t written = 0;
  // A root has no row, so its time is reported as 0.
  if (ref.Id != 0) {
    TStatement w(db.Db(), "SELECT written FROM keys WHERE id = ?");
    w.Bind(1, ref.Id);
    if (w.Step() == SQLITE_ROW) written = w.Int(0);
  }
  if (Class && ClassSize && *ClassSize) Class[0] = 0;
  if (ClassSize) *ClassSize = 0;
  if (SubKeys) *SubKeys = DWORD(keys.Int(0));
  if (MaxSubKeyLen) *MaxSubKeyLen = DWORD(keys.Int(1));
  if (MaxClassLen) *MaxClassLen = 0;
  if (Values) *Values = DWORD(vals.Int(0));
  if (MaxValueNameLen) *MaxValueNameLen = DWORD(vals.Int(1));
  if (MaxValueLen) *MaxValueLen = DWORD(vals.Int(2));
  if (SecurityDescriptor) *SecurityDescriptor = 0;
  if (LastWriteTime) *LastWriteTime = ToFileTime(written);
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------
// TRegistry

namespace {
// REG_NONE and types such as REG_MULTI_SZ come out as rdUnknown, and ReadBinaryData still accepts
// them.
TRegDataType DataTypeOf(DWORD Type) {
  switch (Type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
  }
}

DWORD RegTypeOf(TRegDataType Type) {
  switch (Type) {
    case rdString: return REG_SZ;
    case rdExpandString: return REG_EXPAND_SZ;
    case rdInteger: return REG_DWORD;
    case rdBinary: return REG_BINARY;
    default: return REG_NONE;
  }
}

// A leading backslash means from the root key; callers strip it, as SplitPath would refuse it.
bool IsRelative(const std::string& Key) { return Key.empty() || Key[0] != '\\'; }
}  // namespace

TRegistry::TRegistry() : FRootKey(HKEY_CURRENT_USER), FAccess(KEY_ALL_ACCESS) {}
TRegistry::TRegistry(REGSAM AAccess) : FRootKey(HKEY_CURRENT_USER), FAccess(AAccess) {}
TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY Value) {
  // Setting the same root again leaves the current key open; another root closes it, since it lies
  // under the old one.
  if (Value == FRootKey) return;
  CloseKey();
  FRootKey = Value;
}

void TRegistry::CloseKey() {
  if (!FCurrentKey) return;
  // RegCloseKey commits in either case; the flush only does it a step earlier.
  if (!FLazyWrite) RegFlushKey(FCurrentKey);
  RegCloseKey(FCurrentKey);
  FCurrentKey = nullptr;
  FCurrentPath.clear();
}

HKEY TRegistry::GetBaseKey(bool Relative) const { return FCurrentKey && Relative ? FCurrentKey : FRootKey; }

// Takes over the handle: CloseKey releases it later. The old key closes first, which commits its
// pending writes.
void TRegistry::ChangeKey(HKEY Value, const std::string& Path) {
  CloseKey();
  FCurrentKey = Value;
  FCurrentPath = Path;
}

// The caller must close the result; null stands for every kind of failure.
HKEY TRegistry::GetKey(const std::string& Key) {
  bool relative = IsRelative(Key);
  std::string s = relative ? Key : Key.substr(1);
  HKEY result = nullptr;
  if (RegOpenKeyEx(GetBaseKey(relative), s.c_str(), 0, FAccess, &result) != ERROR_SUCCESS) return nullptr;
  return result;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  bool relative = IsRelative(Key);
  std::string s = relative ? Key : Key.substr(1);
  HKEY temp = nullptr;
  LONG result;
  if (!CanCreate || s.empty()) {
    result = RegOpenKeyEx(GetBaseKey(relative), s.c_str(), 0, FAccess, &temp);
  } else {
    DWORD disposition;
    result = RegCreateKeyEx(GetBaseKey(relative), s.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, FAccess, nullptr,
                            &temp, &disposition);
  }
  // The current key is still open and unchanged at this point, so a failed call leaves the object
  // as it was.
  if (result != ERROR_SUCCESS) return false;
  // With Software\A current, B gives Software\A\B. When one of the two parts is empty no separator
  // is added.
  if (FCurrentKey && relative) s = FCurrentPath.empty() || s.empty() ? FCurrentPath + s : FCurrentPath + "\\" + s;
  ChangeKey(temp, s);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  bool relative = IsRelative(Key);
  std::string s = relative ? Key : Key.substr(1);
  HKEY temp = nullptr;
  // KEY_READ replaces FAccess for this key only, so RegSetValueEx then refuses writes with
  // ERROR_ACCESS_DENIED.
  if (RegOpenKeyEx(GetBaseKey(relative), s.c_str(), 0, KEY_READ, &temp) != ERROR_SUCCESS) return false;
  if (FCurrentKey && relative) s = FCurrentPath.empty() || s.empty() ? FCurrentPath + s : FCurrentPath + "\\" + s;
  ChangeKey(temp, s);
  return true;
}

bool TRegistry::CreateKey(const std::string& Key) {
  bool relative = IsRelative(Key);
  std::string s = relative ? Key : Key.substr(1);
  HKEY temp = nullptr;
  DWORD disposition;
  if (RegCreateKeyEx(GetBaseKey(relative), s.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                     &temp, &disposition) != ERROR_SUCCESS)
    throw ERegistryException(SRegCreateFailed, Key);
  // The key was only to be made; the current key stays as it is.
  RegCloseKey(temp);
  return true;
}

bool TRegistry::DeleteKeyTree(HKEY Base, const std::string& SubKey) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(Base, SubKey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    // Names are collected before anything is deleted, because each deletion would shift the
    // indexes that RegEnumKeyEx counts by.
    std::vector<std::string> children;
    char name[1024];
    for (DWORD index = 0;; ++index) {
      DWORD size = sizeof(name);
      LONG result = RegEnumKeyEx(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (result == ERROR_NO_MORE_ITEMS || (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)) break;
      if (result == ERROR_SUCCESS) children.emplace_back(name, size);
    }
    for (const std::string& child : children) DeleteKeyTree(key, child);
    RegCloseKey(key);
  }
  // RegDeleteKey refuses a key that still has children, so a failure further down also makes this
  // false. A key that could not be opened ends here too.
  return RegDeleteKey(Base, SubKey.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const std::string& Key) {
  bool relative = IsRelative(Key);
  std::string s = relative ? Key : Key.substr(1);
  // Keeps an empty name or a lone backslash from deleting the current key or the whole root.
  if (s.empty()) return false;
  return DeleteKeyTree(GetBaseKey(relative), s);
}

bool TRegistry::KeyExists(const std::string& Key) {
  REGSAM old = FAccess;
  // GetKey opens with FAccess, so read rights are lent to it for one call.
  FAccess = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
  HKEY temp = GetKey(Key);
  FAccess = old;
  if (temp) RegCloseKey(temp);
  return temp != nullptr;
}

bool TRegistry::DeleteValue(const std::string& Name) {
  return RegDeleteValue(FCurrentKey, Name.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::GetDataInfo(const std::string& ValueName, TRegDataInfo& Value) {
  DWORD type = REG_NONE, size = 0;
  Value = TRegDataInfo{};
  if (RegQueryValueEx(FCurrentKey, ValueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  Value.RegData = DataTypeOf(type);
  Value.DataSize = int32_t(size);
  return true;
}

bool TRegistry::ValueExists(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info);
}

int32_t TRegistry::GetDataSize(const std::string& ValueName) {
  TRegDataInfo info;
  // -1 tells a missing value from one that is present with 0 bytes.
  return GetDataInfo(ValueName, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const std::string& ValueName) {
  TRegDataInfo info;
  return GetDataInfo(ValueName, info) ? info.RegData : rdUnknown;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& Value) {
  Value = TRegKeyInfo{};
  DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueLen = 0, maxDataLen = 0;
  // Pending writes are committed by this call and so are counted. Here MaxValueLen is the longest
  // value name and MaxDataLen the longest data.
  if (RegQueryInfoKey(FCurrentKey, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values, &maxValueLen,
                      &maxDataLen, nullptr, &Value.FileTime) != ERROR_SUCCESS)
    return false;
  Value.NumSubKeys = int32_t(subKeys);
  Value.MaxSubKeyLen = int32_t(maxSubKeyLen);
  Value.NumValues = int32_t(values);
  Value.MaxValueLen = int32_t(maxValueLen);
  Value.MaxDataLen = int32_t(maxDataLen);
  return true;
}

bool TRegistry::HasSubKeys() {
  TRegKeyInfo info;
  return GetKeyInfo(info) && info.NumSubKeys > 0;
}

void TRegistry::GetKeyNames(std::vector<std::string>& Names) {
  Names.clear();
  TRegKeyInfo info;
  if (!GetKeyInfo(info)) return;
  // One byte more than the longest name, as CopyName also needs room for the zero.
  std::string buffer(size_t(info.MaxSubKeyLen) + 1, '\0');
  for (DWORD index = 0; index < DWORD(info.NumSubKeys); ++index) {
    DWORD size = DWORD(buffer.size());
    if (RegEnumKeyEx(FCurrentKey, index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    Names.emplace_back(buffer.data(), size);
  }
}

void TRegistry::GetValueNames(std::vector<std::string>& Names) {
  Names.clear();
  TRegKeyInfo info;
  if (!GetKeyInfo(info)) return;
  std::string buffer(size_t(info.MaxValueLen) + 1, '\0');
  for (DWORD index = 0; index < DWORD(info.NumValues); ++index) {
    // RegEnumValue overwrites size with the length of the name, so it is set again each round.
    DWORD size = DWORD(buffer.size());
    if (RegEnumValue(FCurrentKey, index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    Names.emplace_back(buffer.data(), size);
  }
}

void TRegistry::ReadError(const std::string& Name) { throw ERegistryException(SInvalidRegType, Name); }

void TRegistry::PutData(const std::string& Name, const void* Buffer, int32_t BufSize, TRegDataType RegData) {
  if (RegSetValueEx(FCurrentKey, Name.c_str(), 0, RegTypeOf(RegData), static_cast<const BYTE*>(Buffer),
                    DWORD(BufSize)) != ERROR_SUCCESS)
    throw ERegistryException(SRegSetDataFailed, Name);
}

int32_t TRegistry::GetData(const std::string& Name, void* Buffer, int32_t BufSize, TRegDataType& RegData) {
  DWORD type = REG_NONE, size = DWORD(BufSize);
  // A missing value and one larger than BufSize raise the same exception, as anything but
  // ERROR_SUCCESS counts as failure.
  if (RegQueryValueEx(FCurrentKey, Name.c_str(), nullptr, &type, static_cast<BYTE*>(Buffer), &size) != ERROR_SUCCESS)
    throw ERegistryException(SRegGetDataFailed, Name);
  RegData = DataTypeOf(type);
  return int32_t(size);
}

int32_t TRegistry::ReadInteger(const std::string& Name) {
  int32_t result = 0;
  TRegDataType type;
  GetData(Name, &result, sizeof(result), type);
  // The type is checked after the read: text abc is 4 bytes with its zero, fits the buffer and is
  // caught only here. Longer text already raises in GetData.
  if (type != rdInteger) ReadError(Name);
  return result;
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
  PutData(Name, &Value, sizeof(Value), rdInteger);
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }
void TRegistry::WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

double TRegistry::ReadFloat(const std::string& Name) {
  double result = 0;
  TRegDataType type;
  int32_t size = GetData(Name, &result, sizeof(result), type);
  // The size is checked because a shorter value would fill only some of the bytes of result.
  if (type != rdBinary || size != int32_t(sizeof(result))) ReadError(Name);
  return result;
}

void TRegistry::WriteFloat(const std::string& Name, double Value) { PutData(Name, &Value, sizeof(Value), rdBinary); }

Currency TRegistry::ReadCurrency(const std::string& Name) {
  // The amount travels as its scaled 64-bit integer and not as a floating-point number, so it
  // comes back exactly.
  int64_t scaled = 0;
  TRegDataType type;
  int32_t size = GetData(Name, &scaled, sizeof(scaled), type);
  if (type != rdBinary || size != int32_t(sizeof(scaled))) ReadError(Name);
  return Currency::FromScaled(scaled);
}

void TRegistry::WriteCurrency(const std::string& Name, Currency Value) {
  int64_t scaled = Value.Scaled();
  PutData(Name, &scaled, sizeof(scaled), rdBinary);
}

TDateTime TRegistry::ReadDateTime(const std::string& Name) {
  TDateTime result = 0;
  TRegDataType type;
  int32_t size = GetData(Name, &result, sizeof(result), type);
  if (type != rdBinary || size != int32_t(sizeof(result))) ReadError(Name);
  return result;
}

void TRegistry::WriteDateTime(const std::string& Name, TDateTime Value) {
  PutData(Name, &Value, sizeof(Value), rdBinary);
}

std::string TRegistry::ReadString(const std::string& Name) {
  int32_t size = GetDataSize(Name);
  // A missing value gives an empty string and no exception, so callers that must tell the two
  // apart ask ValueExists.
  if (size <= 0) return std::string();
  std::string result(size_t(size), '\0');
  TRegDataType type;
  size = GetData(Name, result.data(), size, type);
  if (type != rdString && type != rdExpandString) ReadError(Name);
  result.resize(size_t(size));
  // The data normally ends in the zero that WriteString stores: abc is read as 4 bytes and cut to
  // 3.
  size_t end = result.find('\0');
  if (end != std::string::npos) result.resize(end);
  return result;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  // The closing zero is stored with the text, as is usual for REG_SZ, so GetDataSize gives 4 for
  // abc.
  PutData(Name, Value.c_str(), int32_t(Value.size() + 1), rdString);
}

void TRegistry::WriteExpandString(const std::string& Name, const std::string& Value) {
  PutData(Name, Value.c_str(), int32_t(Value.size() + 1), rdExpandString);
}

int32_t TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, int32_t BufSize) {
  TRegDataInfo info;
  if (!GetDataInfo(Name, info)) return 0;
  // Checked before reading, so a value too large for the buffer raises here and not in GetData:
  // with BufSize 4, 8 bytes of binary data raise.
  if ((info.RegData != rdBinary && info.RegData != rdUnknown) || info.DataSize > BufSize) ReadError(Name);
  TRegDataType type;
  // The result is the number of bytes stored, which may be less than BufSize.
  return GetData(Name, Buffer, info.DataSize, type);
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, int32_t BufSize) {
  PutData(Name, Buffer, BufSize, rdBinary);
}
