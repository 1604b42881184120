#pragma once
// INI files of any size held whole in memory: the archive's group and folder files,
// the CD information cache and the shared-data file.
//
// A line "[x]" starts a section only when its first character is "[" and its last
// "]" (a blank after the bracket makes it an ordinary line); nothing is trimmed;
// empty lines, Ctrl-Z lines and lines before the first section are dropped. Sections
// of equal names (case ignored) are merged on loading: the first survives unless
// OnDuplicateSection says otherwise. Lines end with CR, LF or CR LF when read and with
// CR LF when written; a file that is not valid UTF-8 is read as Windows-1252.
//
// The file is written only when something changed, as a new file renamed over the
// old one, so the old file stays whole until the new one is complete. Read and write
// failures raise EInOutError with the system's error code.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"

// The section names in file order, each with its lines as the attached string list.
// The search starts at the section found last and wraps round.
class TSectionList {
 public:
  int32_t Count() const { return int32_t(FItems.size()); }
  const std::string& Name(int32_t Index) const { return FItems[size_t(Index)].Name; }
  TStringList* Lines(int32_t Index) const { return FItems[size_t(Index)].Lines.get(); }
  int32_t Add(const std::string& Name);
  void Delete(int32_t Index);
  void Clear();
  // -1 when no section has the name (case ignored).
  int32_t IndexOf(const std::string& Name);
  int32_t LastFound() const { return FLastFound; }
  void SetLastFound(int32_t Value) { FLastFound = Value; }

 private:
  struct TItem {
    std::string Name;
    std::string Folded;
    TObjectPtr<TStringList> Lines;
  };
  std::vector<TItem> FItems;
  int32_t FLastFound = 0;
};

// Asked on loading for two sections of one name: true lets the later one be dropped,
// false drops the earlier one instead.
using TDuplicateSectionEvent = TDelegate<bool(const std::string& Name, TStringList* Earlier, TStringList* Later)>;

class TBigIniFile : public TObject {
 public:
  explicit TBigIniFile(const std::string& FileName);
  // Writes the file when it was changed; a failure there is logged, never raised.
  ~TBigIniFile() override;

  virtual std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default);
  virtual void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  virtual int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default);
  virtual void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
  virtual bool ReadBool(const std::string& Section, const std::string& Key, bool Default);
  virtual void WriteBool(const std::string& Section, const std::string& Key, bool Value);
  // Appends the keys of the section's lines (Target is not cleared).
  virtual void ReadSection(const std::string& Section, TStrings* Target);
  // Target becomes the section names in file order.
  virtual void ReadSections(TStrings* Target);
  // Appends the section's lines (Target is not cleared).
  virtual void ReadSectionValues(const std::string& Section, TStrings* Target);
  virtual void EraseSection(const std::string& Section);
  virtual void DeleteKey(const std::string& Section, const std::string& Key);
  virtual void UpdateFile();
  virtual void LoadFromFile(const std::string& FileName);
  void Open(const std::string& FileName);

  const std::string& FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  TSectionList& Sections() { return FSections; }
  // The lines of a section, none when it is missing.
  TStringList* SectionLines(const std::string& Section);

  TDuplicateSectionEvent OnDuplicateSection;
  int32_t TextBufferSize = 0x7000;

 private:
  // The section's index, created at the end when Create is set; -1 when missing.
  int32_t FindSection(const std::string& Section, bool Create);
  int32_t FindKey(TStringList* Lines, const std::string& Key);

  std::string FFileName;
  bool FModified = false;
  TSectionList FSections;
  int32_t FLastSection = 0;
};

// The key of a "key=value" line (the whole line without "=").
std::string KeyOfLine(const std::string& Line);
// The value: the text after the first "=", empty without "=".
std::string ValueOfKeyLine(const std::string& Line);
// Names compare as the user's collation does without case.
bool SameName(const std::string& A, const std::string& B);
