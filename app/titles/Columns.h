#pragma once
// The columns of one kind of list view: width, field, alignment and sort column, with
// defaults for the 800- and 1024-pixel window layouts and a stored layout per list
// kind in the registry (read only: nothing writes it).
#include <cstdint>
#include <string>
#include <vector>

#include "win/Registry.h"

struct THeaderColumn {
  int32_t Width;      // base width; 0 or less = hidden
  int32_t ID;         // character code of the column id
  int32_t Align;      // 0 left, 2 right
  int32_t Extra100;   // added while the list holds 100..999 lines
  int32_t Extra1000;  // added from 1000 lines
  bool Active;        // the sort column
};

using THeaderColumnTable = std::vector<THeaderColumn>;

// The default tables by layout (true: 1024 pixels) and set name ("Play1", "Play2",
// "Play3", "Play4", "Ripper", "File", "File2"); empty for an unknown name.
const THeaderColumnTable& DefaultColumnTable(bool Layout1024, const std::string& SetName);

class THeaderColumns {
 public:
  // Copies LastIndex + 1 records of the table, applies the sort-column rule of the
  // set name, and reads the stored layout of the layout given.
  THeaderColumns(const THeaderColumnTable& Defaults, const std::string& SetName, int32_t LastIndex,
                 bool Layout1024 = true);
  ~THeaderColumns();
  THeaderColumns(const THeaderColumns&) = delete;
  THeaderColumns& operator=(const THeaderColumns&) = delete;

  void ResetToDefaults();
  int32_t Count() const { return int32_t(FColumns.size()); }
  int32_t VisibleCount() const;
  const THeaderColumn& GetColumn(int32_t Index) const { return FColumns[size_t(Index)]; }
  int32_t GetWidth(int32_t Index, int32_t LineCount) const;
  void SetWidth(int32_t Index, int32_t LineCount, int32_t Width);
  int32_t GetAlign(int32_t Index) const { return FColumns[size_t(Index)].Align; }
  void SetAlign(int32_t Index, int32_t Value) { FColumns[size_t(Index)].Align = Value; }
  int32_t GetID(int32_t Index) const { return FColumns[size_t(Index)].ID; }
  void SetID(int32_t Index, int32_t Value) { FColumns[size_t(Index)].ID = Value; }
  bool IsActive(int32_t Index) const { return FColumns[size_t(Index)].Active; }
  void SetActive(int32_t Index, bool Value);
  int32_t ActiveColumn() const;
  int32_t PreviousActive() const { return FPreviousActive; }
  int32_t BorderAt(int32_t X, int32_t LineCount) const;
  int32_t ColumnAt(int32_t X, int32_t LineCount) const;
  int32_t NextVisible(int32_t Index) const;
  int32_t PrevVisible(int32_t Index) const;
  void LoadLayout(HKEY Root, const std::string& Key);
  const std::string& SetName() const { return FSetName; }

 private:
  THeaderColumnTable FColumns;
  THeaderColumnTable FDefaults;
  std::string FSetName;
  int32_t FPreviousActive = -1;
};
