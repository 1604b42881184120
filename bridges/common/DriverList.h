#pragma once
// The driver list that the ASIO and EASI bridges share: the drivers installed under one
// HKEY_LOCAL_MACHINE key ("software\asio" or "software\easi"), each kept only when its
// class's in-process server file exists, numbered from 0 in registry order. Built once, on
// the first call that needs it; never rebuilt.
#include <cstdint>
#include <string>
#include <vector>

#include "win/Com.h"

namespace bridges {

struct TDriverEntry {
  int32_t Index = 0;
  CLSID ClassId{};             // zero when the text does not parse
  std::string ServerPath;      // at most 511 bytes
  std::string KeyName;         // at most 127 bytes
  std::string DriverName;      // the description (at most 127 bytes), else the key name
  IUnknown* Object = nullptr;  // the driver object the entry holds (counted), or nil
};

class TDriverList {
 public:
  explicit TDriverList(const char* RegistryKey) : FKey(RegistryKey) {}
  // Builds the list on first use; COM is initialised for the calling thread when it has
  // at least one entry.
  std::vector<TDriverEntry>& Entries();
  TDriverEntry* Entry(int32_t Index);

 private:
  const char* FKey;
  bool FBuilt = false;
  std::vector<TDriverEntry> FEntries;
};

// Text into a caller's room of Size bytes (with the zero), never splitting a character;
// false when it does not fit whole.
bool CopyWhole(const std::string& Text, char* Buffer, int32_t Size);
// The longest start of Text of at most Bytes bytes that ends on a character boundary.
std::string CutAtCharacter(const std::string& Text, size_t Bytes);

}  // namespace bridges
