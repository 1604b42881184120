#pragma once
// Handles of the library's objects. A handle is a table key, never an address: keys
// grow and are never reused, and none is an aligned address, so a stale, forged or
// twice-closed handle finds nothing and the caller gets MP3S_E_HANDLE. An object lives
// on while a call holds it, even when another thread closes its handle meanwhile.
#include <cstdint>
#include <memory>

enum class THandleKind : uint8_t { Decoder = 1, Info = 2 };

// A new handle for Object; null when there is no memory for it.
void* AddHandle(THandleKind Kind, std::shared_ptr<void> Object);
// The object behind a handle of that kind, or null.
std::shared_ptr<void> FindHandle(void* Handle, THandleKind Kind);
// Takes the handle out of the table; the object, or null when there was none.
std::shared_ptr<void> RemoveHandle(void* Handle, THandleKind Kind);

template <class T>
std::shared_ptr<T> FindHandleAs(void* Handle, THandleKind Kind) {
  return std::static_pointer_cast<T>(FindHandle(Handle, Kind));
}

// The objects that end with Destroy(): shared, and destroyed with the last holder.
template <class T>
std::shared_ptr<void> ShareDestroyable(T* Object) {
  if (!Object) return nullptr;
  try {
    return std::shared_ptr<T>(Object, [](T* O) { O->Destroy(); });
  } catch (...) {
    Object->Destroy();
    return nullptr;
  }
}
