#pragma once
// INI files as the original platform's private-profile files, and the VCL classes
// over them (TIniFile, TMemIniFile).
//
// Section and key names compare without regard to case; the first of equal names
// counts. The file keeps its order, its comments and every line it does not
// understand; a value is changed in its own line, a new key goes after the last key of
// its section, a new section to the end. Every write replaces the file at once (a
// temporary file, then a rename), so a file is never left cut short. Integers may be
// written "0x1F". A file whose text is not UTF-8 is read as Windows-1252.
//
// A file that cannot be read, or is damaged (binary data in it, or larger than 64 MB),
// is reported with LogMessage and reads give the defaults. Writing to a damaged file
// keeps it beside the new one as "<file>.damaged-<date>-<time>"; writing to a file
// that cannot be read fails, so that nothing in it is lost.
//
// A file name without a folder names a file in the Windows folder (win/SysInfo.h),
// as on the original platform. A file found only with another case is that file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

// Section null: the section names; Key null: the keys of the section; each text ends
// with a zero and the list with one more. Else the value (a pair of quotes around it
// removed) or Default. Cut to the buffer on a character boundary; returns the bytes
// copied without the final zero.
DWORD GetPrivateProfileString(LPCSTR Section, LPCSTR Key, LPCSTR Default, LPSTR ReturnedString, DWORD Size,
                              LPCSTR FileName);
DWORD GetPrivateProfileStringA(LPCSTR Section, LPCSTR Key, LPCSTR Default, LPSTR ReturnedString, DWORD Size,
                               LPCSTR FileName);
// The value's leading number (decimal, or hexadecimal after "0x"); 0 for a value that
// is no number or below zero; Default when the key is missing.
UINT GetPrivateProfileInt(LPCSTR Section, LPCSTR Key, INT Default, LPCSTR FileName);
UINT GetPrivateProfileIntA(LPCSTR Section, LPCSTR Key, INT Default, LPCSTR FileName);
// Key null deletes the section, String null the key. A name or value with a line
// break is refused (ERROR_INVALID_PARAMETER): it would change the file's structure.
BOOL WritePrivateProfileString(LPCSTR Section, LPCSTR Key, LPCSTR String, LPCSTR FileName);
BOOL WritePrivateProfileStringA(LPCSTR Section, LPCSTR Key, LPCSTR String, LPCSTR FileName);

// The full path a profile file name stands for.
std::string ProfileFilePath(const std::string& FileName);

MM_DECLARE_EXCEPTION(EIniFileException, Exception);
inline constexpr const char* SIniFileWriteError = "Unable to write to %s";

class TIniDocument;

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(const std::string& FileName) : FFileName(FileName) {}
  ~TCustomIniFile() override = default;

  const std::string& FileName() const { return FFileName; }

  virtual std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) = 0;
  // Raises EIniFileException when the file cannot be written.
  virtual void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) = 0;
  // Decimal, "$1F" or "0x1F"; Default when missing or not a number.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  // Any integer but 0 is true; written as "1" or "0".
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // The keys of a section (the list is cleared first).
  virtual void ReadSection(const std::string& Section, TStrings* Strings) = 0;
  virtual void ReadSections(TStrings* Strings) = 0;
  // "key=value" lines of a section (the list is cleared first).
  virtual void ReadSectionValues(const std::string& Section, TStrings* Strings) = 0;
  virtual void EraseSection(const std::string& Section) = 0;
  virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
  virtual void UpdateFile() = 0;
  // A section counts as existing when it has a key.
  bool SectionExists(const std::string& Section);
  bool ValueExists(const std::string& Section, const std::string& Ident);

 private:
  std::string FFileName;
};

// Every call reads the file, and every change writes it.
class TIniFile : public TCustomIniFile {
 public:
  using TCustomIniFile::TCustomIniFile;

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
  void ReadSection(const std::string& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const std::string& Section, TStrings* Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  void UpdateFile() override {}
};

// Reads the file once; changes stay in memory until UpdateFile writes them. Values
// come as they stand in the file (quotes are kept).
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(const std::string& FileName);
  ~TMemIniFile() override;

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
  void ReadSection(const std::string& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const std::string& Section, TStrings* Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  // Forgets every section; UpdateFile then writes the file from nothing.
  void Clear();
  // Raises EIniFileException when the file cannot be written.
  void UpdateFile() override;
  // False when the file is there but could not be read or is damaged: reads give the
  // defaults, which a caller may not want to take for the file's values.
  bool Readable() const { return FReadable; }

 private:
  std::unique_ptr<TIniDocument> FDocument;
  bool FReadable = true;
};
