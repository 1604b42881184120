/*
 * Keeps shared kernel objects in one process-wide table under a mutex, and a last error code per
 * thread. Creation stores a reference under a fresh key, lookup copies that reference out, and
 * closing removes it, so an object one thread still uses survives another thread closing its
 * handle. Translating an errno value leaves the last error untouched.
 */
#include "base/Handles.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace {
struct THandleTable {
  std::mutex Lock;
  std::unordered_map<uintptr_t, std::shared_ptr<TKernelObject>> Objects;
  // Starts high and steps by 4 so that handles never collide with small integers
  // that code treats as "no handle" or as error values.
  uintptr_t Next = 0x1000;
};

THandleTable& Table() {
  static THandleTable* table = new THandleTable;  // outlives every static destructor
  return *table;
}

thread_local DWORD LastError = 0;
}  // namespace

HANDLE CreateHandle(std::shared_ptr<TKernelObject> Object) {
  if (!Object) return nullptr;
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  uintptr_t key = t.Next;
  // Advanced under the lock, so two threads can't get the same key: the first handle is 0x1000,
  // the next 0x1004.
  t.Next += 4;
  t.Objects.emplace(key, std::move(Object));
  return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<TKernelObject> ReferenceHandle(HANDLE Handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Objects.find(reinterpret_cast<uintptr_t>(Handle));
  return it == t.Objects.end() ? nullptr : it->second;
}

BOOL CloseHandle(HANDLE Handle) {
  // Declared outside the locked block so that the object's last release, and its destructor, run
  // after the mutex is free.
  std::shared_ptr<TKernelObject> object;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    auto it = t.Objects.find(reinterpret_cast<uintptr_t>(Handle));
    if (it == t.Objects.end()) {
      LastError = ERROR_INVALID_HANDLE;
      return FALSE;
    }
    object = std::move(it->second);
    t.Objects.erase(it);
  }
  // Runs unlocked, with the key already gone: an override may use the handle functions without
  // deadlock, but can't find itself by this handle.
  object->Closing();
  return TRUE;
}

DWORD GetLastError() { return LastError; }
void SetLastError(DWORD Error) { LastError = Error; }

DWORD ErrorFromErrno(int Errno) {
  switch (Errno) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EIO: return ERROR_READ_FAULT;
    default: return ERROR_GEN_FAILURE;
  }
}
