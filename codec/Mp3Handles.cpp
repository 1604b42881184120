/*
 * Keeps the library's objects in one locked table and hands out odd integer keys for them, 3 first
 * and then 5. Lookup and removal succeed only when the key exists and its kind matches. A lookup
 * returns a shared reference, so the object outlives a removal that comes later.
 */
#include "Mp3Handles.h"

#include <mutex>
#include <unordered_map>

namespace {

struct TEntry {
  THandleKind Kind;
  std::shared_ptr<void> Object;
};

struct TTable {
  std::mutex Lock;
  std::unordered_map<uintptr_t, TEntry> Entries;
  uintptr_t Next = 1;
};

// Goes with the library when it is unloaded.
TTable& Table() {
  static TTable table;
  return table;
}

}  // namespace

void* AddHandle(THandleKind Kind, std::shared_ptr<void> Object) {
  if (!Object) return nullptr;
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  // Odd values: never the address of an object.
  uintptr_t key = (t.Next++ << 1) | 1;
  try {
    t.Entries.emplace(key, TEntry{Kind, std::move(Object)});
  } catch (...) {
    return nullptr;
  }
  return reinterpret_cast<void*>(key);
}

std::shared_ptr<void> FindHandle(void* Handle, THandleKind Kind) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Entries.find(reinterpret_cast<uintptr_t>(Handle));
  if (it == t.Entries.end() || it->second.Kind != Kind) return nullptr;
  return it->second.Object;
}

std::shared_ptr<void> RemoveHandle(void* Handle, THandleKind Kind) {
  auto& t = Table();
  // Declared before the guard, so it outlives the lock, and the object's destructor cannot run
  // here while the table is held.
  std::shared_ptr<void> object;
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Entries.find(reinterpret_cast<uintptr_t>(Handle));
  if (it == t.Entries.end() || it->second.Kind != Kind) return nullptr;
  object = std::move(it->second.Object);
  t.Entries.erase(it);
  return object;
}
