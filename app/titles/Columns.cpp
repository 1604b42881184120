/*
 * Supplies the columns of a list view and answers which column or border lies at a pixel. A set
 * starts as a copy of a built-in table, takes its sort column from the set name, and is then
 * overlaid with the values found in the registry; the plain defaults stay beside it for a reset.
 * Widths are kept as base widths and converted by GetWidth and SetWidth for the number of lines,
 * so drawing and hit tests must use the same line count. Columns of width 0 or less take no room.
 */
#include "Columns.h"

#include <algorithm>

#include "Global.h"

namespace {

constexpr int32_t L = 0, R = 2;

THeaderColumn C(int32_t Width, char Id, int32_t Align, int32_t E100, int32_t E1000) {
  // The cast through uint8_t keeps the code positive whether or not char is signed.
  return THeaderColumn{Width, int32_t(uint8_t(Id)), Align, E100, E1000, false};
}

// In every table the extra widths add up to zero, so a growing list keeps its total width. Here
// 100 lines give the first column 6 more and the next two 3 less each, and the total stays 410. A
// changed extra needs a balancing one.
const THeaderColumnTable Play1024 = {C(22, '`', L, 6, 14), C(162, '3', L, -3, -7), C(162, '2', L, -3, -7),
                                     C(26, 'b', R, 0, 0), C(38, '8', R, 0, 0)};
const THeaderColumnTable Ripper1024 = {C(22, '`', L, 6, 14), C(156, '3', L, -3, -7), C(156, '2', L, -3, -7),
                                       C(26, 'b', R, 0, 0), C(38, '8', R, 0, 0)};
const THeaderColumnTable File1024 = {C(23, '`', L, 7, 13), C(218, '3', L, -3, -6), C(218, '2', L, -4, -7),
                                     C(90, '4', L, 0, 0),  C(70, '9', L, 0, 0),    C(40, '6', L, 0, 0),
                                     C(48, 'b', R, 0, 0),  C(54, '8', R, 0, 0)};
const THeaderColumnTable Play800 = {C(20, '`', L, 6, 14), C(120, '3', L, -3, -7), C(120, '2', L, -3, -7),
                                    C(23, 'b', R, 0, 0), C(38, '8', R, 0, 0)};
const THeaderColumnTable Ripper800 = {C(20, '`', L, 6, 14), C(117, '3', L, -3, -7), C(117, '2', L, -3, -7),
                                      C(23, 'b', R, 0, 0), C(31, '8', R, 0, 0)};
const THeaderColumnTable File800 = {C(22, '`', L, 6, 12), C(190, '3', L, -3, -6), C(190, '2', L, -3, -6),
                                    C(80, '9', L, 0, 0),  C(40, '6', L, 0, 0),    C(30, 'b', R, 0, 0),
                                    C(44, '8', R, 0, 0)};
// The file list's wide view: album and version columns.
const THeaderColumnTable Play41024 = {C(23, '`', L, 7, 13), C(218, '3', L, -3, -6), C(218, '2', L, -4, -7),
                                      C(149, '4', L, 0, 0), C(148, '5', L, 0, 0),   C(70, '9', L, 0, 0),
                                      C(40, '6', L, 0, 0),  C(48, 'b', R, 0, 0),    C(54, '8', R, 0, 0)};
const THeaderColumnTable Play4800 = {C(22, '`', L, 6, 12), C(190, '3', L, -3, -6), C(190, '2', L, -3, -6),
                                     C(159, '4', L, 0, 0), C(80, '9', L, 0, 0),    C(40, '6', L, 0, 0),
                                     C(30, 'b', R, 0, 0),  C(44, '8', R, 0, 0)};
const THeaderColumnTable NoTable;

std::vector<THeaderColumns*>& Sets() {
  // Made at first use. The pointers aren't owned: the constructor adds a set and the destructor
  // takes it out.
  static std::vector<THeaderColumns*> sets;
  return sets;
}

// Reads one integer value; false when it is missing or of another type.
bool ReadStoredInt(TRegistry& Reg, const std::string& Name, int32_t& Value) {
  try {
    if (!Reg.ValueExists(Name)) return false;
    // Value is written only after a successful read, so on failure the caller's value stands.
    Value = Reg.ReadInteger(Name);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

const THeaderColumnTable& DefaultColumnTable(bool Layout1024, const std::string& SetName) {
  if (SetName == "Play1" || SetName == "Play2") return Layout1024 ? Play1024 : Play800;
  if (SetName == "Ripper") return Layout1024 ? Ripper1024 : Ripper800;
  if (SetName == "Play4") return Layout1024 ? Play41024 : Play4800;
  if (SetName == "Play3" || SetName == "File" || SetName == "File2") return Layout1024 ? File1024 : File800;
  return NoTable;
}

THeaderColumns::THeaderColumns(const THeaderColumnTable& Defaults, const std::string& SetName, int32_t LastIndex,
                               bool Layout1024)
    : FSetName(SetName) {
  // For a table of five, LastIndex 4 or 20 gives all five columns and -1 gives none.
  size_t n = size_t(std::clamp<int32_t>(LastIndex + 1, 0, int32_t(Defaults.size())));
  FDefaults.assign(Defaults.begin(), Defaults.begin() + std::ptrdiff_t(n));
  // Copied before the sort column is marked, so FDefaults never carries a mark.
  FColumns = FDefaults;
  if (SetName == "File" && FColumns.size() > 1) FColumns[1].Active = true;
  if (SetName == "File2" && !FColumns.empty()) FColumns[0].Active = true;
  // Loaded after the rules above so that stored values win. If this leaves two columns marked,
  // ActiveColumn reports the first.
  LoadLayout(RegRoot, SettingsKey + (Layout1024 ? "\\Columns\\1024\\" : "\\Columns\\800\\") + SetName);
  FPreviousActive = ActiveColumn();
  Sets().push_back(this);
}

THeaderColumns::~THeaderColumns() {
  auto& sets = Sets();
  sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
}

void THeaderColumns::ResetToDefaults() {
  // Read before the copy, which wipes the mark.
  int32_t active = ActiveColumn();
  FColumns = FDefaults;
  if (active >= 0 && active < Count()) FColumns[size_t(active)].Active = true;
}

int32_t THeaderColumns::VisibleCount() const {
  return int32_t(std::count_if(FColumns.begin(), FColumns.end(), [](const THeaderColumn& c) { return c.Width > 0; }));
}

int32_t THeaderColumns::GetWidth(int32_t Index, int32_t LineCount) const {
  const THeaderColumn& c = FColumns[size_t(Index)];
  // A hidden column gets no extra, which could otherwise make it appear.
  if (c.Width <= 0 || LineCount < 100) return c.Width;
  return c.Width + (LineCount >= 1000 ? c.Extra1000 : c.Extra100);
}

void THeaderColumns::SetWidth(int32_t Index, int32_t LineCount, int32_t Width) {
  THeaderColumn& c = FColumns[size_t(Index)];
  // The reverse of GetWidth: a base of 162 with -3 shows as 159 at 250 lines, and setting 159
  // there stores 162 again.
  if (Width > 0 && LineCount >= 100) Width -= LineCount >= 1000 ? c.Extra1000 : c.Extra100;
  c.Width = Width;
}

void THeaderColumns::SetActive(int32_t Index, bool Value) {
  // Noted before the marks are cleared. A false Value or an index out of range leaves no sort
  // column.
  FPreviousActive = ActiveColumn();
  for (THeaderColumn& c : FColumns) c.Active = false;
  if (Index >= 0 && Index < Count()) FColumns[size_t(Index)].Active = Value;
}

int32_t THeaderColumns::ActiveColumn() const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FColumns[size_t(i)].Active) return i;
  return -1;
}

int32_t THeaderColumns::BorderAt(int32_t X, int32_t LineCount) const {
  int32_t edge = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (FColumns[size_t(i)].Width <= 0) continue;
    edge += GetWidth(i, LineCount);
    // The border belongs to the column on its left: with a first column 22 wide, X from 19 to 25
    // gives 0, and 10 gives -1.
    if (X >= edge - 3 && X <= edge + 3) return i;
    if (X < edge) return -1;
  }
  return -1;
}

int32_t THeaderColumns::ColumnAt(int32_t X, int32_t LineCount) const {
  int32_t edge = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (FColumns[size_t(i)].Width <= 0) continue;
    edge += GetWidth(i, LineCount);
    // The edge pixel still counts for the column: 22 gives the first, 23 the next. Right of the
    // last column the result is -1.
    if (edge >= X) return i;
  }
  return -1;
}

int32_t THeaderColumns::NextVisible(int32_t Index) const {
  for (int32_t i = Index + 1; i < Count(); ++i)
    if (FColumns[size_t(i)].Width > 0) return i;
  // With no visible column left this can be a hidden column or Count(), so check the range before
  // using it as an index; PrevVisible can likewise give -1.
  return Index + 1;
}

int32_t THeaderColumns::PrevVisible(int32_t Index) const {
  for (int32_t i = Index - 1; i >= 0; --i)
    if (FColumns[size_t(i)].Width > 0) return i;
  return Index - 1;
}

void THeaderColumns::LoadLayout(HKEY Root, const std::string& Key) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(Root);
  for (int32_t i = 0; i < Count(); ++i) {
    // Each column has a subkey named by its index. A missing key or value leaves the column as it
    // is, and the extra widths always stay those of the table.
    if (!reg.OpenKeyReadOnly(Key + "\\" + std::to_string(i))) continue;
    THeaderColumn& c = FColumns[size_t(i)];
    int32_t value;
    if (ReadStoredInt(reg, "Width", value)) c.Width = value;
    if (ReadStoredInt(reg, "ID", value)) c.ID = value;
    if (ReadStoredInt(reg, "Align", value)) c.Align = value;
    if (ReadStoredInt(reg, "Active", value)) c.Active = value != 0;
    reg.CloseKey();
  }
}
