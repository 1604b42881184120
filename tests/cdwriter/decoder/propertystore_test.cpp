// The property store: one entry per name, newest first; watchers after a set and before
// a removal, safe when a watcher removes watchers; the byte form and its reader, which
// stays inside the bytes and the scratch buffer whatever the bytes claim.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder/PropertyStore.h"

namespace {

// Owns one store per test. The destructor deletes it even when a failed ASSERT leaves the test
// body early. The tests declare logs and watch records after it, so these are destroyed before the
// store is deleted.
struct TStore {
  PropertyStore* S = nullptr;
  TStore() { EXPECT_EQ(PropertyStore_New(&S), decOk); }
  ~TStore() { PropertyStore_Delete(S); }
};

// One call as a watcher saw it. The strings are copies, so they stay readable after the callback
// returns. Null tells a removal from a set, since Int is 0 in both a removal and a set to 0.
struct TCall {
  std::string Watcher, Name;
  bool Null;
  int32_t Int;
};

struct TLog {
  std::vector<TCall> Calls;
};

// The user pointer given to a watcher. The store calls back with its address, so it must stay in
// place as long as sets or removals can happen. Several records may share one log, which then
// shows the order of the calls across watchers.
struct TWatch {
  TLog* Log;
  std::string Id;
};

// Copies four bytes whatever the value is, because the void pointer carries no type. Attach it
// only to names that hold integers: a short string could end before the fourth byte.
void Record(void* User, const char* Name, const void* Value) {
  auto* w = static_cast<TWatch*>(User);
  int32_t v = 0;
  if (Value) std::memcpy(&v, Value, sizeof v);
  w->Log->Calls.push_back({w->Id, Name, Value == nullptr, v});
}

TEST(PropertyStore, OneEntryPerNameAndWatchers) {
  TStore st;
  TLog log;
  TWatch w{&log, "w"};
  PropertyWatcher* h = nullptr;
  ASSERT_EQ(PropertyStore_AddWatcher(st.S, "mpeg/layer", &w, Record, &h), decOk);
  ASSERT_EQ(PropertyStore_SetInt(st.S, "mpeg/layer", 3), decOk);
  ASSERT_EQ(PropertyStore_SetInt(st.S, "mpeg/layer", 2), decOk);
  ASSERT_EQ(PropertyStore_SetInt(st.S, "mpeg/mode", 1), decOk);
  PropertyArray* a = nullptr;
  ASSERT_EQ(PropertyStore_ToArray(st.S, &a), decOk);
  // Three sets gave two entries: the second set of mpeg/layer replaced 3 by 2 in place of adding a
  // row. The set of mpeg/mode came last and stands in front.
  ASSERT_EQ(a->Count, 2);
  EXPECT_STREQ(a->Entries[0].Name, "mpeg/mode") << "newest first";
  EXPECT_STREQ(a->Entries[1].Name, "mpeg/layer");
  EXPECT_EQ(a->Entries[1].Value.Int, 2);
  ASSERT_EQ(log.Calls.size(), 2u) << "the watcher sees its own name only";
  EXPECT_EQ(log.Calls[0].Int, 3);
  EXPECT_EQ(log.Calls[1].Int, 2);

  // The other type is refused and the value kept.
  EXPECT_EQ(PropertyStore_SetString(st.S, "mpeg/layer", "x"), decPropertyType);
  int32_t v = 0;
  EXPECT_EQ(PropertyStore_GetInt(st.S, "mpeg/layer", &v), decOk);
  EXPECT_EQ(v, 2);
  char text[16];
  EXPECT_EQ(PropertyStore_GetString(st.S, "mpeg/layer", text, sizeof text), decPropertyType);

  // A string set twice stays one entry; a buffer too small gets nothing.
  ASSERT_EQ(PropertyStore_SetString(st.S, "title", "first"), decOk);
  ASSERT_EQ(PropertyStore_SetString(st.S, "title", "second"), decOk);
  ASSERT_EQ(PropertyStore_ToArray(st.S, &a), decOk);
  // mpeg/mode, mpeg/layer and title make three. Neither the refused string for mpeg/layer nor the
  // second title added an entry.
  EXPECT_EQ(a->Count, 3);
  EXPECT_STREQ(a->Entries[0].Value.Text, "second");
  EXPECT_EQ(PropertyStore_GetString(st.S, "title", text, sizeof text), decOk);
  EXPECT_STREQ(text, "second");
  // "second" needs seven bytes with its terminator, so six is one too few. The # filling would
  // show even a partial copy.
  char small[6];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(PropertyStore_GetString(st.S, "title", small, sizeof small), decInvalidArgument);
  // Compared by length, because the untouched buffer has no terminator.
  EXPECT_EQ(std::string(small, sizeof small), "######");
  EXPECT_EQ(PropertyStore_GetInt(st.S, "title", &v), decPropertyType);

  // Removal: the watchers first, with no value; then the name is gone.
  ASSERT_EQ(PropertyStore_Remove(st.S, "mpeg/layer"), decOk);
  // Only the third call so far: the refused string and the two sets of title reached nobody.
  ASSERT_EQ(log.Calls.size(), 3u);
  EXPECT_TRUE(log.Calls[2].Null);
  EXPECT_EQ(PropertyStore_GetInt(st.S, "mpeg/layer", &v), decNoProperty);
  EXPECT_EQ(PropertyStore_Remove(st.S, "mpeg/layer"), decNoProperty);

  // Clearing calls no watcher.
  PropertyStore_Clear(st.S);
  ASSERT_EQ(PropertyStore_ToArray(st.S, &a), decOk);
  EXPECT_EQ(a->Count, 0);
  EXPECT_EQ(a->Entries, nullptr);
  EXPECT_EQ(log.Calls.size(), 3u);
}

// The calls run while the table is built, in row order, and the loop below only compares their
// results. v and text need no value, as they serve only as valid addresses beside the null
// argument under test.
TEST(PropertyStore, NullArgumentsAndHandles) {
  TStore st;
  int32_t v;
  char text[4];
  PropertyWatcher* h = nullptr;
  PropertyArray* a = nullptr;
  struct TCase {
    const char* Name;
    int32_t Result;
  } cases[] = {
      {"set int, null store", PropertyStore_SetInt(nullptr, "a", 1)},
      {"set int, null name", PropertyStore_SetInt(st.S, nullptr, 1)},
      {"get int, null out", PropertyStore_GetInt(st.S, "a", nullptr)},
      {"set string, null text", PropertyStore_SetString(st.S, "a", nullptr)},
      {"get string, null buffer", PropertyStore_GetString(st.S, "a", nullptr, 4)},
      {"get string, null store", PropertyStore_GetString(nullptr, "a", text, 4)},
      {"remove, null name", PropertyStore_Remove(st.S, nullptr)},
      {"watch, null callback", PropertyStore_AddWatcher(st.S, "a", nullptr, nullptr, &h)},
      {"watch, null handle", PropertyStore_AddWatcher(st.S, "a", nullptr, Record, nullptr)},
      {"unwatch, null handle", PropertyStore_RemoveWatcher(st.S, nullptr)},
      {"to array, null out", PropertyStore_ToArray(st.S, nullptr)},
      {"to array, null store", PropertyStore_ToArray(nullptr, &a)},
      {"get, null store", PropertyStore_GetInt(nullptr, "a", &v)},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Result, decInvalidArgument) << c.Name;
  // No watcher was ever added to this store, so any handle is unknown. This one points at a plain
  // int, which must not be read as a watcher.
  int dummy = 0;
  EXPECT_EQ(PropertyStore_RemoveWatcher(st.S, reinterpret_cast<PropertyWatcher*>(&dummy)), decRefused)
      << "an unknown handle is compared, never followed";
}

TEST(PropertyStore, RemovingWatchers) {
  TStore st;
  TLog log;
  TWatch a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
  PropertyWatcher *ha, *hb, *hc;
  ASSERT_EQ(PropertyStore_AddWatcher(st.S, "x", &a, Record, &ha), decOk);
  ASSERT_EQ(PropertyStore_AddWatcher(st.S, "x", &b, Record, &hb), decOk);
  ASSERT_EQ(PropertyStore_AddWatcher(st.S, "x", &c, Record, &hc), decOk);
  // The second-newest, by its handle.
  ASSERT_EQ(PropertyStore_RemoveWatcher(st.S, hb), decOk);
  // The handle is stale now. A second removal has to find it missing by comparing addresses.
  EXPECT_EQ(PropertyStore_RemoveWatcher(st.S, hb), decRefused);
  ASSERT_EQ(PropertyStore_SetInt(st.S, "x", 1), decOk);
  // One set gives two calls: with b taken out of the middle, c still leads on to a.
  ASSERT_EQ(log.Calls.size(), 2u);
  EXPECT_EQ(log.Calls[0].Watcher, "c") << "newest first";
  EXPECT_EQ(log.Calls[1].Watcher, "a");
}

// A watcher that removes itself and the watcher after it while being called: neither is
// called afterwards, the walk goes on with the rest, and nothing freed is touched.
struct TSelfRemover {
  // The state of a watcher that edits the list during a walk. Both handles must be filled in
  // before the first set, as the callback uses them at once.
  PropertyStore* Store;
  PropertyWatcher* Self = nullptr;
  PropertyWatcher* Next = nullptr;
  int Calls = 0;
};

// Works once only: in a second call both handles would be gone, the removals would return
// decRefused and the expectations would fail the test.
void RemoveSelfAndNext(void* User, const char*, const void*) {
  auto* r = static_cast<TSelfRemover*>(User);
  ++r->Calls;
  EXPECT_EQ(PropertyStore_RemoveWatcher(r->Store, r->Self), decOk);
  EXPECT_EQ(PropertyStore_RemoveWatcher(r->Store, r->Next), decOk);
}

TEST(PropertyStore, WatcherRemovingItselfAndItsSuccessor) {
  TStore st;
  TLog log;
  TWatch oldest{&log, "oldest"}, next{&log, "next"};
  PropertyWatcher *hOldest, *hNext;
  TSelfRemover remover{st.S};
  ASSERT_EQ(PropertyStore_AddWatcher(st.S, "x", &oldest, Record, &hOldest), decOk);
  ASSERT_EQ(PropertyStore_AddWatcher(st.S, "x", &next, Record, &hNext), decOk);
  // Added last, so it is called first, and "next", added just before it, is its successor in the
  // walk. The handle goes straight into Self.
  ASSERT_EQ(PropertyStore_AddWatcher(st.S, "x", &remover, RemoveSelfAndNext, &remover.Self), decOk);
  remover.Next = hNext;
  ASSERT_EQ(PropertyStore_SetInt(st.S, "x", 7), decOk);
  ASSERT_EQ(PropertyStore_SetInt(st.S, "x", 8), decOk);
  // Two sets but one call, since the first call took the watcher out. "oldest" gets both 7 and 8,
  // and "next" gets neither.
  EXPECT_EQ(remover.Calls, 1);
  ASSERT_EQ(log.Calls.size(), 2u);
  EXPECT_EQ(log.Calls[0].Watcher, "oldest");
  EXPECT_EQ(log.Calls[1].Watcher, "oldest");
  EXPECT_EQ(PropertyStore_RemoveWatcher(st.S, hNext), decRefused) << "gone after the walk";
}

TEST(PropertyStore, ByteForm) {
  TStore st;
  ASSERT_EQ(PropertyStore_SetInt(st.S, "a", 5), decOk);
  PropertyArray* a = nullptr;
  ASSERT_EQ(PropertyStore_ToArray(st.S, &a), decOk);
  // Four bytes of count, one of type, two of name length, the name "a" with its terminator, and
  // four of value: 4 + 1 + 2 + 2 + 4 = 13. Numbers have the high byte first.
  ASSERT_EQ(PropertyArray_SerializedSize(a), 13);
  std::vector<uint8_t> bytes(13);
  ASSERT_EQ(PropertyArray_Serialize(a, bytes.data()), 13);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 1, 'a', 0, 0, 0, 0, 5}));

  // Newest first: a string, an integer and an entry of another type that carries no value.
  ASSERT_EQ(PropertyStore_SetString(st.S, "name", "text"), decOk);
  ASSERT_EQ(PropertyStore_ToArray(st.S, &a), decOk);
  // The setters used here make only strings and integers, so the entry of type 7 is added by hand
  // to a copy of the table.
  std::vector<PropertyArrayEntry> entries(a->Entries, a->Entries + a->Count);
  entries.push_back({"odd", 7, {0}});
  const PropertyArray three = {3, entries.data()};
  const int32_t size = PropertyArray_SerializedSize(&three);
  // Each name costs its length plus four: type, two length bytes, terminator. The string value
  // adds 2 + 4 + 1 = 7, the integer adds 4 and type 7 adds nothing, so the sum is 4 + 15 + 9 + 7 =
  // 35.
  EXPECT_EQ(size, 4 + (4 + 4 + 7) + (1 + 8) + (3 + 4));
  bytes.assign(size_t(size), 0);
  ASSERT_EQ(PropertyArray_Serialize(&three, bytes.data()), size);
  alignas(8) uint8_t scratch[256];
  PropertyArray back = {};
  // Success returns the number of bytes read, not the number of entries.
  ASSERT_EQ(PropertyArray_Deserialize(&back, bytes.data(), bytes.size(), scratch, sizeof scratch), size);
  ASSERT_EQ(back.Count, 3);
  EXPECT_STREQ(back.Entries[0].Name, "name");
  EXPECT_EQ(back.Entries[0].Type, ptString);
  EXPECT_STREQ(back.Entries[0].Value.Text, "text");
  EXPECT_STREQ(back.Entries[1].Name, "a");
  EXPECT_EQ(back.Entries[1].Value.Int, 5);
  EXPECT_STREQ(back.Entries[2].Name, "odd");
  EXPECT_EQ(back.Entries[2].Type, 7);
}

// Bytes whose counts and lengths lie: refused, with nothing written past the scratch
// buffer (a guard follows it) and nothing read past the bytes (ASan).
TEST(PropertyStore, DeserialisingLies) {
  const std::vector<uint8_t> good = {0, 0, 0, 1, 1, 0, 1, 'a', 0, 0, 0, 0, 5};
  // Scratch is the size the reader is told, and is chosen so that the named lie is the cause of
  // the refusal. The name claims 65535 characters and the string 32767, yet their scratch buffers
  // of 131072 and 65536 bytes have room for them, so the end of the bytes must stop the reader. In
  // the last row one byte is left after the table, while "a" needs two with its terminator.
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    size_t Scratch;
  } cases[] = {
      {"empty", {}, 64},
      {"count of 2^32 - 1", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 'a', 0, 0, 0, 0, 5}, 64},
      {"count of 2", {0, 0, 0, 2, 1, 0, 1, 'a', 0, 0, 0, 0, 5}, 256},
      {"name longer than the bytes", {0, 0, 0, 1, 1, 0xFF, 0xFF, 'a', 0, 0, 0, 0, 5}, 1 << 17},
      {"string longer than the bytes", {0, 0, 0, 1, 0, 0, 1, 'a', 0, 0x7F, 0xFF, 'x', 0}, 1 << 16},
      {"integer cut short", {0, 0, 0, 1, 1, 0, 1, 'a', 0, 0, 0}, 64},
      {"scratch too small for the table", good, sizeof(PropertyArrayEntry) - 1},
      {"scratch too small for the name", good, sizeof(PropertyArrayEntry) + 1},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> bytes = c.Bytes;  // exactly its size, so that ASan sees any overread
    // Words of 64 bits keep the start aligned. The four extra words leave at least 25 guard bytes:
    // with 64 claimed there are 12 words, or 96 bytes, and 32 of them are guard.
    std::vector<uint64_t> memory(c.Scratch / 8 + 4, 0x5A5A5A5A5A5A5A5AULL);
    auto* scratch = reinterpret_cast<uint8_t*>(memory.data());
    PropertyArray a = {};
    // For the empty row data() may be null, with a size of 0.
    EXPECT_EQ(PropertyArray_Deserialize(&a, bytes.data(), bytes.size(), scratch, c.Scratch), decInvalidArgument)
        << c.Name;
    // Starts at the claimed end: a refused call may have written inside the scratch buffer, but
    // not behind it.
    for (size_t i = c.Scratch; i < memory.size() * 8; ++i) ASSERT_EQ(scratch[i], 0x5A) << c.Name << " at " << i;
  }
  alignas(8) uint8_t scratch[64];
  PropertyArray a = {};
  EXPECT_EQ(PropertyArray_Deserialize(&a, good.data(), good.size(), scratch, sizeof scratch), 13);
  // Rounding up to a multiple of 8 costs 7 of the 63 bytes and leaves 56 for one entry and its
  // name.
  EXPECT_EQ(PropertyArray_Deserialize(&a, good.data(), good.size(), scratch + 1, sizeof scratch - 1), 13)
      << "an unaligned scratch buffer is aligned inside";
}

}  // namespace
