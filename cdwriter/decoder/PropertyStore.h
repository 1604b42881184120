#pragma once
// Named integer and string properties with watchers, flattened into arrays and a compact
// big-endian byte form. The decoder keeps two stores: the stream's status and its modules'.
#include <cstddef>
#include <cstdint>

#include "DecoderCodes.h"

struct PropertyStore;
struct PropertyWatcher;  // a watcher's handle

constexpr int32_t ptString = 0, ptInteger = 1;

// Value: the property's value field (an int32_t, or a const char* for a string), or null
// when the property is being removed.
using PropertyWatchCallback = void (*)(void* UserData, const char* Name, const void* Value);

struct PropertyArrayEntry {
  const char* Name;
  int32_t Type;  // ptString, ptInteger, or another type that carries no value
  union {
    int32_t Int;
    const char* Text;
  } Value;
};

struct PropertyArray {
  int32_t Count;
  PropertyArrayEntry* Entries;  // null when Count is 0
};

int32_t PropertyStore_New(PropertyStore** Store);
int32_t PropertyStore_Delete(PropertyStore* Store);
// Removes every property without calling the watchers.
void PropertyStore_Clear(PropertyStore* Store);

int32_t PropertyStore_SetInt(PropertyStore* Store, const char* Name, int32_t Value);
int32_t PropertyStore_GetInt(PropertyStore* Store, const char* Name, int32_t* Value);
int32_t PropertyStore_SetString(PropertyStore* Store, const char* Name, const char* Text);
// Copies the text with its terminator into Buffer of BufferSize bytes; a text that does
// not fit gives decInvalidArgument and writes nothing.
int32_t PropertyStore_GetString(PropertyStore* Store, const char* Name, char* Buffer, size_t BufferSize);
int32_t PropertyStore_Remove(PropertyStore* Store, const char* Name);

int32_t PropertyStore_AddWatcher(PropertyStore* Store, const char* Name, void* UserData, PropertyWatchCallback Callback,
                                 PropertyWatcher** Handle);
int32_t PropertyStore_RemoveWatcher(PropertyStore* Store, PropertyWatcher* Handle);

// The store keeps the array (newest property first) until the next call or its deletion;
// its texts are the store's own and live as long as their properties.
int32_t PropertyStore_ToArray(PropertyStore* Store, PropertyArray** Array);

// The byte form: count (4 bytes), then per entry its type (1 byte), name length (2),
// name and a zero byte, and for a string its length (2), text and a zero byte, for an
// integer its value (4); numbers big-endian. Names and texts are at most 65535 bytes
// long: a longer one gives decInvalidArgument.
int32_t PropertyArray_SerializedSize(const PropertyArray* Array);
// Writes PropertyArray_SerializedSize bytes; returns their number.
int32_t PropertyArray_Serialize(const PropertyArray* Array, uint8_t* Bytes);
// Reads the byte form of ByteCount bytes into Array: the entry table goes to the start of
// Scratch (aligned there for pointers) and every name and text after it, so Array points
// into Scratch. Returns the bytes consumed, or decInvalidArgument when the bytes are not
// a whole array or do not fit into ScratchSize bytes (nothing is written past either).
int32_t PropertyArray_Deserialize(PropertyArray* Array, const uint8_t* Bytes, size_t ByteCount, void* Scratch,
                                  size_t ScratchSize);
