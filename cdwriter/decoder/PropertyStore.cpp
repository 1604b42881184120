/*
 * Keeps named integer and text properties in a linked list and tells watchers of the same name
 * when one is set or about to be removed. The setters find or add an entry, store the value and
 * then call Notify, whose callbacks may call back into the store; watchers removed meanwhile are
 * freed once the outermost walk ends. ToArray lends a view of the entries, which the PropertyArray
 * functions turn into big-endian bytes and back. Nothing here locks, so callers must not use one
 * store from several threads at once.
 */
#include "PropertyStore.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

// The type is fixed when the entry is created; the setters refuse the other type until the entry
// is removed.
struct PropertyEntry {
  std::string Name;
  int32_t Type = ptInteger;
  union {
    int32_t Int;
    const char* Text;
  } Value = {0};
  std::string TextCopy;  // what Value.Text points to
  PropertyEntry* Prev = nullptr;
  PropertyEntry* Next = nullptr;
};

// The watcher's address is the handle given to the caller. Its name need not belong to an existing
// property.
struct PropertyWatcher {
  std::string Name;
  void* UserData = nullptr;
  PropertyWatchCallback Callback = nullptr;
  PropertyWatcher* Next = nullptr;
  PropertyWatcher* Prev = nullptr;
  // Removed while the watchers were being called: unlinked when the outermost call ends,
  // so that the walk never steps on a freed watcher.
  bool Removed = false;
};

struct PropertyStore {
  PropertyEntry* Entries = nullptr;
  PropertyWatcher* Watchers = nullptr;
  PropertyArray Array = {0, nullptr};
  // Storage behind Array.Entries, replaced by the next successful ToArray.
  std::vector<PropertyArrayEntry> ArrayEntries;
  // Number of Notify calls now running, nested ones included; watchers may be freed only at 0.
  int32_t WalkDepth = 0;
};

namespace {

PropertyEntry* Find(PropertyStore* Store, const char* Name) {
  for (PropertyEntry* e = Store->Entries; e; e = e->Next)
    if (e->Name == Name) return e;
  return nullptr;
}

// Also frees the watcher, so it must not run while a walk could still stand on it.
void Unlink(PropertyStore* Store, PropertyWatcher* W) {
  if (W->Prev)
    W->Prev->Next = W->Next;
  else
    Store->Watchers = W->Next;
  if (W->Next) W->Next->Prev = W->Prev;
  delete W;
}

// New watchers go in at the head, behind the walk's back, so one added by a callback is first
// called at the next notification.
void Notify(PropertyStore* Store, const char* Name, const void* Value) {
  ++Store->WalkDepth;
  for (PropertyWatcher* w = Store->Watchers; w; w = w->Next)
    if (!w->Removed && w->Name == Name) w->Callback(w->UserData, Name, Value);
  if (--Store->WalkDepth == 0)
    for (PropertyWatcher* w = Store->Watchers; w;) {
      PropertyWatcher* next = w->Next;
      if (w->Removed) Unlink(Store, w);
      w = next;
    }
}

// Watchers are not told, and the names and texts lent out by ToArray become invalid.
void FreeEntries(PropertyStore* Store) {
  for (PropertyEntry* e = Store->Entries; e;) {
    PropertyEntry* next = e->Next;
    delete e;
    e = next;
  }
  Store->Entries = nullptr;
}

// A new entry at the head of the list, or null without memory.
PropertyEntry* AddEntry(PropertyStore* Store, const char* Name) {
  PropertyEntry* e = new (std::nothrow) PropertyEntry;
  if (!e) return nullptr;
  // The name is copied before the entry is linked, so running out of memory leaves the list as it
  // was. The caller sets the type.
  try {
    e->Name = Name;
  } catch (const std::bad_alloc&) {
    delete e;
    return nullptr;
  }
  e->Next = Store->Entries;
  if (e->Next) e->Next->Prev = e;
  Store->Entries = e;
  return e;
}

void PutU16(uint8_t*& P, uint32_t V) {
  *P++ = uint8_t(V >> 8);
  *P++ = uint8_t(V);
}

// The high half goes first: 0x12345678 becomes 12 34 56 78.
void PutU32(uint8_t*& P, uint32_t V) {
  PutU16(P, V >> 16);
  PutU16(P, V);
}

// The length leaves out the closing zero: "Ab" becomes 00 02 41 62 00. It must fit 16 bits, which
// PropertyArray_SerializedSize checks beforehand.
void PutText(uint8_t*& P, const char* Text, size_t Length) {
  PutU16(P, uint32_t(Length));
  std::memcpy(P, Text, Length);
  P += Length;
  *P++ = 0;
}

}  // namespace

int32_t PropertyStore_New(PropertyStore** Store) {
  if (!Store) return decInvalidArgument;
  *Store = new (std::nothrow) PropertyStore;
  return *Store ? decOk : decNoMemory;
}

// Must not be called from a watcher, since Notify still uses the store after the callback returns.
int32_t PropertyStore_Delete(PropertyStore* Store) {
  if (!Store) return decInvalidArgument;
  FreeEntries(Store);
  for (PropertyWatcher* w = Store->Watchers; w;) {
    PropertyWatcher* next = w->Next;
    delete w;
    w = next;
  }
  delete Store;
  return decOk;
}

void PropertyStore_Clear(PropertyStore* Store) {
  if (Store) FreeEntries(Store);
}

int32_t PropertyStore_SetInt(PropertyStore* Store, const char* Name, int32_t Value) {
  if (!Store || !Name) return decInvalidArgument;
  PropertyEntry* e = Find(Store, Name);
  if (e && e->Type != ptInteger) return decPropertyType;
  if (!e) {
    e = AddEntry(Store, Name);
    if (!e) return decNoMemory;
    e->Type = ptInteger;
  }
  e->Value.Int = Value;
  // Sent even when the value is unchanged. Watchers get the address of the union: an int32_t here,
  // a pointer to a const char* for texts.
  Notify(Store, Name, &e->Value);
  return decOk;
}

int32_t PropertyStore_GetInt(PropertyStore* Store, const char* Name, int32_t* Value) {
  if (!Store || !Name || !Value) return decInvalidArgument;
  const PropertyEntry* e = Find(Store, Name);
  if (!e) return decNoProperty;
  if (e->Type != ptInteger) return decPropertyType;
  *Value = e->Value.Int;
  return decOk;
}

int32_t PropertyStore_SetString(PropertyStore* Store, const char* Name, const char* Text) {
  if (!Store || !Name || !Text) return decInvalidArgument;
  PropertyEntry* e = Find(Store, Name);
  if (e && e->Type != ptString) return decPropertyType;
  // Copied before anything changes, so a failure leaves no empty entry behind, and Text may even
  // be the entry's own current text.
  std::string copy;
  try {
    copy = Text;
  } catch (const std::bad_alloc&) {
    return decNoMemory;
  }
  if (!e) {
    e = AddEntry(Store, Name);
    if (!e) return decNoMemory;
    e->Type = ptString;
  }
  e->TextCopy.swap(copy);
  // The swap brought in another buffer, so the pointer has to be fetched again.
  e->Value.Text = e->TextCopy.c_str();
  Notify(Store, Name, &e->Value);
  return decOk;
}

int32_t PropertyStore_GetString(PropertyStore* Store, const char* Name, char* Buffer, size_t BufferSize) {
  if (!Store || !Name || !Buffer) return decInvalidArgument;
  const PropertyEntry* e = Find(Store, Name);
  if (!e) return decNoProperty;
  if (e->Type != ptString) return decPropertyType;
  // The closing zero needs room too: a text of 5 bytes takes a buffer of 6. If it is too small,
  // nothing is written.
  if (e->TextCopy.size() >= BufferSize) return decInvalidArgument;
  std::memcpy(Buffer, e->TextCopy.c_str(), e->TextCopy.size() + 1);
  return decOk;
}

int32_t PropertyStore_Remove(PropertyStore* Store, const char* Name) {
  if (!Store || !Name) return decInvalidArgument;
  PropertyEntry* e = Find(Store, Name);
  if (!e) return decNoProperty;
  // Null announces the removal. The entry is still in the list, so a watcher can read its last
  // value.
  Notify(Store, Name, nullptr);
  // A watcher may have removed it already.
  e = Find(Store, Name);
  if (!e) return decOk;
  if (e->Prev)
    e->Prev->Next = e->Next;
  else
    Store->Entries = e->Next;
  if (e->Next) e->Next->Prev = e->Prev;
  delete e;
  return decOk;
}

// The newest watcher is called first. Registering does not report the current value, and repeated
// registrations each get their own handle.
int32_t PropertyStore_AddWatcher(PropertyStore* Store, const char* Name, void* UserData, PropertyWatchCallback Callback,
                                 PropertyWatcher** Handle) {
  if (!Store || !Name || !Callback || !Handle) return decInvalidArgument;
  PropertyWatcher* w = new (std::nothrow) PropertyWatcher;
  if (!w) return decNoMemory;
  try {
    w->Name = Name;
  } catch (const std::bad_alloc&) {
    delete w;
    return decNoMemory;
  }
  w->UserData = UserData;
  w->Callback = Callback;
  w->Next = Store->Watchers;
  if (w->Next) w->Next->Prev = w;
  Store->Watchers = w;
  *Handle = w;
  return decOk;
}

int32_t PropertyStore_RemoveWatcher(PropertyStore* Store, PropertyWatcher* Handle) {
  if (!Store || !Handle) return decInvalidArgument;
  // The handle is only compared, never followed, until it is found in the list.
  PropertyWatcher* w = Store->Watchers;
  while (w && w != Handle) w = w->Next;
  // A watcher already marked in the running walk is still in the list, but a second removal is
  // refused like an unknown handle.
  if (!w || w->Removed) return decRefused;
  if (Store->WalkDepth > 0)
    w->Removed = true;
  else
    Unlink(Store, w);
  return decOk;
}

int32_t PropertyStore_ToArray(PropertyStore* Store, PropertyArray** Array) {
  if (!Store || !Array) return decInvalidArgument;
  // Built aside, so that running out of memory leaves the array lent out earlier intact.
  std::vector<PropertyArrayEntry> entries;
  try {
    for (const PropertyEntry* e = Store->Entries; e; e = e->Next) {
      // Names and texts are borrowed from the entries, so they hold only until the entry is
      // changed or removed.
      PropertyArrayEntry a{e->Name.c_str(), e->Type, {0}};
      if (e->Type == ptString)
        a.Value.Text = e->Value.Text;
      else
        a.Value.Int = e->Value.Int;
      entries.push_back(a);
    }
  } catch (const std::bad_alloc&) {
    return decNoMemory;
  }
  Store->ArrayEntries.swap(entries);
  Store->Array.Count = int32_t(Store->ArrayEntries.size());
  Store->Array.Entries = Store->ArrayEntries.empty() ? nullptr : Store->ArrayEntries.data();
  *Array = &Store->Array;
  return decOk;
}

int32_t PropertyArray_SerializedSize(const PropertyArray* Array) {
  if (!Array || Array->Count < 0 || (Array->Count > 0 && !Array->Entries)) return decInvalidArgument;
  // Four bytes for the count. An entry adds its type, a two-byte length, the name and a zero, so
  // an integer named "Vol" makes 4 + 7 + 4 = 15 bytes in all.
  int64_t size = 4;
  for (int32_t i = 0; i < Array->Count; ++i) {
    const PropertyArrayEntry& e = Array->Entries[i];
    if (!e.Name) return decInvalidArgument;
    const size_t n = std::strlen(e.Name);
    if (n > 0xFFFF) return decInvalidArgument;
    size += int64_t(n) + 4;
    if (e.Type == ptInteger) {
      size += 4;
    } else if (e.Type == ptString) {
      const size_t m = e.Value.Text ? std::strlen(e.Value.Text) : 0;
      if (m > 0xFFFF) return decInvalidArgument;
      size += int64_t(m) + 3;
    }
    // Checked per entry, so the 64-bit sum cannot overflow however many entries there are.
    if (size > INT32_MAX) return decInvalidArgument;
  }
  return int32_t(size);
}

int32_t PropertyArray_Serialize(const PropertyArray* Array, uint8_t* Bytes) {
  // This call also validates the array for the loop below. Bytes must have room for the size it
  // returns, as no buffer size is passed.
  const int32_t size = PropertyArray_SerializedSize(Array);
  if (size < 0 || !Bytes) return size < 0 ? size : decInvalidArgument;
  uint8_t* p = Bytes;
  PutU32(p, uint32_t(Array->Count));
  for (int32_t i = 0; i < Array->Count; ++i) {
    const PropertyArrayEntry& e = Array->Entries[i];
    *p++ = uint8_t(e.Type);
    PutText(p, e.Name, std::strlen(e.Name));
    if (e.Type == ptInteger) {
      PutU32(p, uint32_t(e.Value.Int));
    } else if (e.Type == ptString) {
      const char* t = e.Value.Text ? e.Value.Text : "";
      PutText(p, t, std::strlen(t));
    }
  }
  return int32_t(p - Bytes);
}

int32_t PropertyArray_Deserialize(PropertyArray* Array, const uint8_t* Bytes, size_t ByteCount, void* Scratch,
                                  size_t ScratchSize) {
  if (!Array || !Bytes || !Scratch) return decInvalidArgument;
  // Every count and length is checked against what is left of the bytes and of the
  // scratch buffer before anything is copied.
  size_t at = 0;
  // Reads N bytes as a big-endian number. Since at never passes ByteCount, the subtraction cannot
  // wrap.
  auto take = [&](size_t N, uint32_t& V) {
    if (ByteCount - at < N) return false;
    V = 0;
    for (size_t i = 0; i < N; ++i) V = V << 8 | Bytes[at++];
    return true;
  };
  uint32_t count = 0;
  if (!take(4, count) || count > INT32_MAX) return decInvalidArgument;
  // The smallest entry takes four bytes.
  if (count > (ByteCount - at) / 4) return decInvalidArgument;
  auto* base = static_cast<uint8_t*>(Scratch);
  // Bytes up to the next aligned address: with an alignment of 8, an address ending in 5 gives 3,
  // and an aligned one gives 8 % 8 = 0.
  const size_t pad = (alignof(PropertyArrayEntry) - reinterpret_cast<uintptr_t>(base) % alignof(PropertyArrayEntry)) %
                     alignof(PropertyArrayEntry);
  // Divides instead of multiplying, so a huge count cannot overflow. The table comes first in
  // Scratch and the texts follow it.
  if (pad > ScratchSize || (ScratchSize - pad) / sizeof(PropertyArrayEntry) < count) return decInvalidArgument;
  auto* table = reinterpret_cast<PropertyArrayEntry*>(base + pad);
  size_t used = pad + size_t(count) * sizeof(PropertyArrayEntry);
  auto text = [&](const char*& Out) {
    uint32_t n = 0;
    if (!take(2, n) || ByteCount - at < size_t(n) + 1 || ScratchSize - used < size_t(n) + 1) return false;
    char* dst = reinterpret_cast<char*>(base + used);
    std::memcpy(dst, Bytes + at, n);
    // The zero is written here; the one in the input is skipped without being looked at.
    dst[n] = 0;
    at += size_t(n) + 1;
    used += size_t(n) + 1;
    Out = dst;
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    // An entry of another type keeps its name and a zero value, matching Serialize, which writes
    // no value for it.
    PropertyArrayEntry e{nullptr, 0, {0}};
    if (!take(1, type) || !text(e.Name)) return decInvalidArgument;
    e.Type = int32_t(type);
    if (type == ptInteger) {
      uint32_t v = 0;
      if (!take(4, v)) return decInvalidArgument;
      e.Value.Int = int32_t(v);
    } else if (type == ptString) {
      if (!text(e.Value.Text)) return decInvalidArgument;
    }
    table[i] = e;
  }
  if (at > INT32_MAX) return decInvalidArgument;
  // Array is set only on success and points into Scratch, which must outlive it. The result is the
  // number of bytes used, so more data may follow them.
  Array->Count = int32_t(count);
  Array->Entries = count ? table : nullptr;
  return int32_t(at);
}
