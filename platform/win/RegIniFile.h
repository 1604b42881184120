#pragma once
// TRegIniFile: the registry seen as an INI file. The "file" is a key under
// HKEY_CURRENT_USER, created when missing; a section is a sub-key of it (an empty
// section is the key itself) and an ident is a value name.
//
// Every value is written as text: integers in decimal, Booleans as "1" and "0".
// Integers are read from text in decimal, or in hexadecimal after "0x" or "$", and
// from integer values as they are; Booleans are true when the integer is not 0. A
// missing section or value, a text that is no number, or a value of another type
// gives the default. Writes to a section are committed when the call returns; writes
// to the key itself when the object goes.
#include <cstdint>
#include <string>

#include "win/Registry.h"

class TRegIniFile : public TRegistry {
 public:
  explicit TRegIniFile(const std::string& FileName);
  TRegIniFile(const std::string& FileName, REGSAM AAccess);

  const std::string& FileName() const { return FFileName; }

  // The value readers and writers of the current key, as TRegistry has them.
  using TRegistry::ReadBool;
  using TRegistry::ReadInteger;
  using TRegistry::ReadString;
  using TRegistry::WriteBool;
  using TRegistry::WriteInteger;
  using TRegistry::WriteString;

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default);
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
  // Raise ERegistryException when the section cannot be created or the value written.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

 private:
  std::string FFileName;
};
