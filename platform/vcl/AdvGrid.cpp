/*
 * A string grid that keeps its cells as rows of UTF-8 text, with row 0 as the header, and draws,
 * sorts and exports them. Columns are addressed by their real index, hidden ones included;
 * drawing, hit testing and exports skip the hidden ones. A click on the header sorts the rows
 * below it by keys worked out once per cell. The text exports are made row by row and spilled to a
 * file as they grow, while the XLSX and ODT forms are deflated into a zip archive held in memory.
 */
#include "vcl/AdvGrid.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "rtl/SysUtils.h"
#include "win/Files.h"

MM_IMPLEMENT_CLASS(TAdvStringGrid)

namespace {

// ---------------------------------------------------------------------------------
// Sort keys.

enum TAdvCellKind { ackEmpty, ackNumber, ackText };

// The whole string must parse, so "12 " fails while " 12" and "1e3" pass. The character tests keep
// out what strtod would also take, such as "inf", "nan" and hexadecimal, and isfinite refuses an
// overflow such as "1e999".
bool AdvParseNumber(const std::string& S, double& Value) {
  if (S.empty()) return false;
  char* end = nullptr;
  Value = std::strtod(S.c_str(), &end);
  return end == S.c_str() + S.size() && std::isfinite(Value) && S.find_first_of("xXpP") == std::string::npos &&
         S.find_first_not_of("0123456789.+-eE ") == std::string::npos;
}

// "m:ss" or "h:mm:ss" (each part digits, the later ones two of them) as seconds.
bool AdvParseDuration(const std::string& S, double& Value) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = S.find(':', start);
    // For the last part colon is npos; the count is then far too large and substr cuts it to the
    // rest of the string.
    parts.push_back(S.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return false;
  Value = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // At most nine digits a part, which a double holds exactly.
    if (p.empty() || p.size() > 9 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    if (i > 0 && p.size() != 2) return false;
    // "1:02:03" goes 1, 62, 3723.
    Value = Value * 60 + std::stod(p);
  }
  return true;
}

// Number serves plain numbers and durations alike, the latter in seconds. An untouched key stays
// ackEmpty.
struct TAdvSortKey {
  TAdvCellKind Kind = ackEmpty;
  double Number = 0;
  std::string Text;  // the collation key
};

// Different kinds compare by their order in the enum: empty cells, then numbers, then text.
int AdvCompareKeys(const TAdvSortKey& A, const TAdvSortKey& B) {
  if (A.Kind != B.Kind) return A.Kind < B.Kind ? -1 : 1;
  if (A.Kind == ackNumber) return A.Number < B.Number ? -1 : A.Number > B.Number ? 1 : 0;
  return A.Text.compare(B.Text) < 0 ? -1 : A.Text == B.Text ? 0 : 1;
}

// ---------------------------------------------------------------------------------
// Text of the exports.

// The escapes of XML and HTML; the runs between them are copied whole.
void AdvXmlAppend(std::string& Out, const std::string& S, bool KeepControls) {
  const char* p = S.data();
  const char* const end = p + S.size();
  const char* run = p;
  for (; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Stays null for a byte that needs no escape. Bytes of 0x80 and above are among these, so
    // UTF-8 sequences pass through whole.
    const char* escape = nullptr;
    switch (c) {
      case '<': escape = "&lt;"; break;
      case '>': escape = "&gt;"; break;
      case '&': escape = "&amp;"; break;
      case '"': escape = "&quot;"; break;
      case '\'': escape = "&#39;"; break;
      default:
        // XML 1.0 carries no control characters but tab and line breaks.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && !KeepControls) escape = "";
    }
    if (!escape) continue;
    // For "a<b" this copies "a", the escape follows, and the next run starts at "b".
    Out.append(run, size_t(p - run));
    Out += escape;
    run = p + 1;
  }
  Out.append(run, size_t(end - run));
}

// The cell with tabs and line breaks as blanks.
void AdvLineAppend(std::string& Out, const std::string& S) {
  // The search starts at the appended cell, so the separators already in Out are left alone.
  const size_t start = Out.size();
  Out += S;
  for (size_t i = Out.find_first_of("\t\n\r", start); i != std::string::npos; i = Out.find_first_of("\t\n\r", i + 1))
    Out[i] = ' ';
}

// Characters, not bytes: the fixed-width columns line up in an editor.
size_t AdvCharCount(const std::string& S) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: a two-byte letter adds 1.
  size_t n = 0;
  for (unsigned char c : S)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Spreadsheet letters from a zero-based index: 0 is A, 25 is Z, 26 is AA. There is no zero digit,
// hence the minus 1 in each step: 26 becomes 27, gives A and leaves 1, which gives A again and
// leaves 0.
std::string AdvColumnName(size_t Index) {
  std::string name;
  ++Index;
  while (Index > 0) {
    name.insert(name.begin(), char('A' + (Index - 1) % 26));
    Index = (Index - 1) / 26;
  }
  return name;
}

// ---------------------------------------------------------------------------------
// A small zip writer: stored or deflated entries, no zip64 (the exports stay far below
// 4 GB; a larger entry is refused).

// Deflates a zip entry as its text is made: the text gathers in Text() and Spill() packs
// it away once it is large, so a large sheet never stands in memory whole.
class TAdvDeflater {
 public:
  TAdvDeflater() {
    // The fastest level: the table's markup repeats itself, so it still packs about tenfold.
    if (deflateInit2(&FZ, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Exception("Out of memory");
  }
  ~TAdvDeflater() { deflateEnd(&FZ); }
  // The zlib state belongs to this one object; a copy would end it twice.
  TAdvDeflater(const TAdvDeflater&) = delete;
  TAdvDeflater& operator=(const TAdvDeflater&) = delete;

  std::string& Text() { return FText; }
  // Below 256 KiB the text just stays, so this is cheap to call after every row.
  void Spill() {
    if (FText.size() >= (1u << 18)) Pump(Z_NO_FLUSH);
  }
  // The last piece has to go in with Z_FINISH, even when it is empty, to close the deflate stream.
  // FDone lets a second call pass without effect.
  void Finish() {
    if (!FDone) Pump(Z_FINISH);
    FDone = true;
  }
  uint32_t Crc() const { return FCrc; }
  uint32_t Size() const { return uint32_t(FSize); }
  const std::string& Packed() const { return FPacked; }

 private:
  // Feeds the gathered text to deflate and empties it. Size and checksum cover the text before
  // packing and run on from one piece to the next.
  void Pump(int Flush) {
    FSize += FText.size();
    // The sizes in a zip entry have 32 bits, so the total is checked before Size() narrows it.
    if (FSize > 0xFFFFFFF0u) throw Exception("Export too large");
    FCrc = uint32_t(crc32(FCrc, reinterpret_cast<const Bytef*>(FText.data()), uInt(FText.size())));
    FZ.next_in = reinterpret_cast<Bytef*>(FText.data());
    FZ.avail_in = uInt(FText.size());
    for (;;) {
      const size_t used = FPacked.size();
      // Output space grows by a quarter of the text, at least 64 KiB, in each round; the resize
      // after deflate cuts off what was not written.
      const size_t room = std::max<size_t>(1u << 16, FText.size() / 4);
      FPacked.resize(used + room);
      FZ.next_out = reinterpret_cast<Bytef*>(FPacked.data() + used);
      FZ.avail_out = uInt(room);
      const int rc = deflate(&FZ, Flush);
      FPacked.resize(used + room - FZ.avail_out);
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR only means that this round could make no progress, so it is not a failure.
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw Exception("Out of memory");
      // Without a finish, the piece is done when its input is used up and output space is left
      // over. A full output buffer may mean that more is waiting, so the loop goes round again.
      // With Z_FINISH the loop ends at Z_STREAM_END.
      if (Flush != Z_FINISH && FZ.avail_in == 0 && FZ.avail_out != 0) break;
    }
    // The string object stays the same, so a reference taken from Text() remains good for the next
    // rows.
    FText.clear();
  }

  z_stream FZ{};
  std::string FText, FPacked;
  uint32_t FCrc = 0;
  uint64_t FSize = 0;
  bool FDone = false;
};

// Builds the archive in FOut: each Add appends a local header and its body, and Finish appends the
// directory made from the remembered entries. Finish comes last and once, as it moves the buffer
// out.
class TAdvZipWriter {
 public:
  void Add(const std::string& Name, const std::string& Data, bool Deflate) {
    if (Data.size() > 0xFFFFFFF0u) throw Exception("Export too large");
    if (!Deflate) {
      // A stored entry has the same size packed and unpacked, and its checksum is taken over the
      // data as given.
      const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Data.data()), uInt(Data.size())));
      AddPacked(Name, crc, uint32_t(Data.size()), Data, 0);
      return;
    }
    TAdvDeflater z;
    z.Text() = Data;
    Add(Name, z);
  }
  // An entry deflated as it was made.
  void Add(const std::string& Name, TAdvDeflater& Z) {
    // Checksum, size and packed bytes are final only after this call.
    Z.Finish();
    AddPacked(Name, Z.Crc(), Z.Size(), Z.Packed(), 8);
  }
  std::string Finish() {
    if (FOut.size() > 0xFFFFFFF0u) throw Exception("Export too large");
    // The closing record needs the directory's start and length, so the start is noted before the
    // first directory entry is written.
    uint32_t dirStart = uint32_t(FOut.size());
    for (const TEntry& e : FEntries) {
      Put32(0x02014b50);
      Put16(20), Put16(20), Put16(0x0800), Put16(e.Method), Put16(0), Put16(0x21);
      Put32(e.Crc), Put32(e.Packed), Put32(e.Size);
      Put16(uint16_t(e.Name.size())), Put16(0), Put16(0), Put16(0), Put16(0);
      Put32(0), Put32(e.Offset);
      FOut += e.Name;
    }
    // Taken before the closing record is appended, which does not count as part of the directory.
    uint32_t dirSize = uint32_t(FOut.size()) - dirStart;
    Put32(0x06054b50);
    Put16(0), Put16(0), Put16(uint16_t(FEntries.size())), Put16(uint16_t(FEntries.size()));
    Put32(dirSize), Put32(dirStart), Put16(0);
    return std::move(FOut);
  }

 private:
  // What the directory repeats about an entry. Offset is where its local header starts in the
  // archive.
  struct TEntry {
    std::string Name;
    uint32_t Crc, Packed, Size;
    uint16_t Method;
    uint32_t Offset;
  };
  void AddPacked(const std::string& Name, uint32_t Crc, uint32_t Size, const std::string& Body, uint16_t Method) {
    // The offset is read from FOut's size before anything of this entry is appended.
    TEntry e{Name, Crc, uint32_t(Body.size()), Size, Method, uint32_t(FOut.size())};
    Put32(0x04034b50);
    Put16(20), Put16(0x0800), Put16(Method), Put16(0), Put16(0x21);
    Put32(Crc), Put32(e.Packed), Put32(e.Size);
    Put16(uint16_t(Name.size())), Put16(0);
    FOut += Name;
    FOut += Body;
    FEntries.push_back(e);
  }
  // Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12.
  void Put16(uint16_t V) { FOut += char(V & 0xFF), FOut += char(V >> 8); }
  void Put32(uint32_t V) { Put16(uint16_t(V & 0xFFFF)), Put16(uint16_t(V >> 16)); }

  std::string FOut;
  std::vector<TEntry> FEntries;
};

}  // namespace

// ---------------------------------------------------------------------------------
// Cells and columns.

TAdvStringGrid::TAdvStringGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  FFont = new TFont();
  FFont->SetName("Tahoma");
  FFont->SetSize(8);
  FFixedFont = new TFont();
  FFixedFont->Assign(FFont);
  FColor = clWindow;
  FParentColor = false;
  // Columns come first, because SetRowCount makes each new row with as many cells as there are
  // columns.
  SetColCount(5);
  SetRowCount(5);
}

TAdvStringGrid::~TAdvStringGrid() {
  delete FFont;
  delete FFixedFont;
}

// At least one column remains. Every row is resized along with FCols, which keeps the grid
// rectangular; Cells and the exports index rows by column without another check. Cells past a
// smaller count are lost.
void TAdvStringGrid::SetColCount(int32_t Value) {
  Value = std::max(Value, 1);
  FCols.resize(size_t(Value));
  for (auto& row : FRows) row.resize(size_t(Value));
  Invalidate();
}

void TAdvStringGrid::SetRowCount(int32_t Value) {
  Value = std::max(Value, 1);
  FRows.resize(size_t(Value), std::vector<std::string>(FCols.size()));
  Invalidate();
}

// An index outside the grid reads as an empty string; SetCells ignores such an index in the same
// way.
std::string TAdvStringGrid::Cells(int32_t ACol, int32_t ARow) const {
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount()) return {};
  return FRows[size_t(ARow)][size_t(ACol)];
}

void TAdvStringGrid::SetCells(int32_t ACol, int32_t ARow, const std::string& Value) {
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount()) return;
  FRows[size_t(ARow)][size_t(ACol)] = Value;
}

int32_t TAdvStringGrid::ColWidths(int32_t ACol) const {
  if (ACol < 0 || ACol >= ColCount()) return 0;
  return FCols[size_t(ACol)].Width;
}

void TAdvStringGrid::SetColWidths(int32_t ACol, int32_t Value) {
  if (ACol < 0 || ACol >= ColCount()) return;
  FCols[size_t(ACol)].Width = std::max(Value, 0);
  Invalidate();
}

// Only the flag changes. The column keeps its cells, its width and its real index, so showing it
// again restores it as it was.
void TAdvStringGrid::HideColumn(int32_t ACol) {
  if (ACol >= 0 && ACol < ColCount()) FCols[size_t(ACol)].Hidden = true;
  Invalidate();
}

void TAdvStringGrid::UnHideColumn(int32_t ACol) {
  if (ACol >= 0 && ACol < ColCount()) FCols[size_t(ACol)].Hidden = false;
  Invalidate();
}

bool TAdvStringGrid::IsHiddenColumn(int32_t ACol) const {
  return ACol >= 0 && ACol < ColCount() && FCols[size_t(ACol)].Hidden;
}

int32_t TAdvStringGrid::NumHiddenColumns() const {
  return int32_t(std::count_if(FCols.begin(), FCols.end(), [](const TColumn& c) { return c.Hidden; }));
}

// Counts down over the shown columns. With column 1 of four hidden, display index 1 passes column
// 0, skips 1 and returns 2. A negative index or one past the last shown column returns -1.
int32_t TAdvStringGrid::RealColIndex(int32_t ADisplCol) const {
  for (int32_t c = 0; c < ColCount(); ++c)
    if (!FCols[size_t(c)].Hidden && ADisplCol-- == 0) return c;
  return -1;
}

// The reverse of RealColIndex: with column 1 hidden, real column 2 gives 1. A hidden column has no
// display index and gives -1.
int32_t TAdvStringGrid::DisplColIndex(int32_t ARealCol) const {
  if (ARealCol < 0 || ARealCol >= ColCount() || FCols[size_t(ARealCol)].Hidden) return -1;
  int32_t n = 0;
  for (int32_t c = 0; c < ARealCol; ++c)
    if (!FCols[size_t(c)].Hidden) ++n;
  return n;
}

void TAdvStringGrid::MoveColumn(int32_t FromIndex, int32_t ToIndex) {
  if (FromIndex < 0 || FromIndex >= ColCount() || ToIndex < 0 || ToIndex >= ColCount() || FromIndex == ToIndex) return;
  bool allow = true;
  // The handler can veto the move before anything has changed.
  if (OnColumnMove) OnColumnMove(this, FromIndex, allow);
  if (!allow) return;
  auto move = [&](auto& v) {
    auto item = std::move(v[size_t(FromIndex)]);
    // ToIndex is the place after removal, so the column ends up exactly there: A B C D with 0
    // moved to 2 becomes B C A D.
    v.erase(v.begin() + FromIndex);
    v.insert(v.begin() + ToIndex, std::move(item));
  };
  move(FCols);
  for (auto& row : FRows) move(row);
  // The sort keys follow their columns.
  auto follow = [&](int32_t& c) {
    // For a move from 0 to 2, a key on 0 becomes 2, 1 becomes 0, 2 becomes 1 and 3 stays.
    if (c == FromIndex)
      c = ToIndex;
    else if (FromIndex < ToIndex && c > FromIndex && c <= ToIndex)
      --c;
    else if (FromIndex > ToIndex && c >= ToIndex && c < FromIndex)
      ++c;
  };
  if (FSortColumn >= 0) follow(FSortColumn);
  for (int32_t& c : FSortIndexes) follow(c);
  Invalidate();
  if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

// ---------------------------------------------------------------------------------
// Sorting.

void TAdvStringGrid::SortBy(const std::vector<int32_t>& Keys) {
  // With the header and at most one more row there is nothing to order.
  if (FRows.size() <= 2) return;
  const size_t rows = FRows.size() - 1;
  // One key per cell; a column is numeric when every filled cell is a number, or a
  // duration when every filled cell is a time.
  std::vector<std::vector<TAdvSortKey>> keys(Keys.size(), std::vector<TAdvSortKey>(rows));
  for (size_t k = 0; k < Keys.size(); ++k) {
    int32_t col = Keys[k];
    // A key outside the grid leaves its entries ackEmpty, so they compare equal and the next key
    // decides.
    if (col < 0 || col >= ColCount()) continue;
    bool numbers = true, times = true;
    std::vector<double> values(rows);
    // Empty cells rule out neither reading. The loop stops early once both have failed; a column
    // holding "7" and "3:20" fails both and is sorted as text.
    for (size_t r = 0; r < rows && (numbers || times); ++r) {
      const std::string& s = FRows[r + 1][size_t(col)];
      if (s.empty()) continue;
      double v;
      if (numbers && !AdvParseNumber(s, v)) numbers = false;
      if (times && !AdvParseDuration(s, v)) times = false;
    }
    for (size_t r = 0; r < rows; ++r) {
      const std::string& s = FRows[r + 1][size_t(col)];
      TAdvSortKey& key = keys[k][r];
      if (s.empty()) continue;
      if (numbers && AdvParseNumber(s, key.Number))
        key.Kind = ackNumber;
      else if (times && AdvParseDuration(s, key.Number))
        key.Kind = ackNumber;
      else
        key.Kind = ackText, key.Text = AnsiCompareTextKey(s);
    }
  }
  std::vector<size_t> order(rows);
  for (size_t r = 0; r < rows; ++r) order[r] = r;
  const bool descending = FSortDirection == sdDescending;
  // Being stable, the sort keeps rows with equal keys in their present order, in descending
  // direction too, since ties return false either way.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (const auto& column : keys) {
      int c = AdvCompareKeys(column[a], column[b]);
      if (c != 0) return descending ? c > 0 : c < 0;
    }
    return false;
  });
  std::vector<std::vector<std::string>> sorted;
  sorted.reserve(FRows.size());
  // The header row moves over first and is never sorted; entries in order count from the row below
  // it, hence r + 1.
  sorted.push_back(std::move(FRows[0]));
  for (size_t r : order) sorted.push_back(std::move(FRows[r + 1]));
  FRows = std::move(sorted);
  Invalidate();
}

void TAdvStringGrid::QSort() {
  if (FSortColumn >= 0) SortBy({FSortColumn});
}

void TAdvStringGrid::QSortIndexed() { SortBy(FSortIndexes); }

// Single sort: a new column starts ascending, and a click on the same one turns the direction.
// Multi sort: a new column is added as the least significant key, and a click on one already there
// turns the direction of the whole sort.
void TAdvStringGrid::ClickSort(int32_t ACol) {
  if (ACol < 0 || ACol >= ColCount()) return;
  bool doSort = true;
  if (OnCanSort) OnCanSort(this, ACol, doSort);
  if (!doSort) return;
  if (FMultiSort) {
    auto it = std::find(FSortIndexes.begin(), FSortIndexes.end(), ACol);
    if (it == FSortIndexes.end())
      FSortIndexes.push_back(ACol);
    else
      FSortDirection = FSortDirection == sdAscending ? sdDescending : sdAscending;
    QSortIndexed();
  } else {
    if (ACol == FSortColumn)
      FSortDirection = FSortDirection == sdAscending ? sdDescending : sdAscending;
    else
      FSortColumn = ACol, FSortDirection = sdAscending;
    QSort();
  }
  if (OnClickSort) OnClickSort(this, ACol);
}

void TAdvStringGrid::ClickCell(int32_t ACol, int32_t ARow) {
  // The event takes the row before the column, the other way round from this method.
  if (OnClickCell) OnClickCell(this, ARow, ACol);
}

void TAdvStringGrid::AutoSizeColumns(bool DoFixedCols, int32_t Padding) {
  (void)DoFixedCols;
  // The bitmap is never shown; its canvas is there to measure text.
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetWidth(1), bmp->SetHeight(1);
  TCanvas* canvas = bmp->Canvas();
  for (int32_t c = 0; c < ColCount(); ++c) {
    if (FCols[size_t(c)].Hidden) continue;
    int32_t widest = 0;
    for (size_t r = 0; r < FRows.size(); ++r) {
      canvas->Font()->Assign(r == 0 ? FFixedFont : FFont);
      widest = std::max(widest, canvas->TextWidth(FRows[r][size_t(c)]));
    }
    // A widest text of 50 with a Padding of 10 gives 64. Hidden columns keep the width they had.
    FCols[size_t(c)].Width = widest + Padding + 4;
  }
  Invalidate();
}

// ---------------------------------------------------------------------------------
// Drawing and the mouse.

void TAdvStringGrid::Paint() {
  TCanvas* c = TCustomControl::Canvas();
  TRect client = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(client);
  int32_t y = 0;
  // Rows that start below the client area are not drawn.
  for (size_t r = 0; r < FRows.size() && y < client.bottom; ++r, y += FDefaultRowHeight) {
    int32_t x = 0;
    c->Font()->Assign(r == 0 ? FFixedFont : FFont);
    for (int32_t col = 0; col < ColCount(); ++col) {
      if (FCols[size_t(col)].Hidden) continue;
      TRect cell{x, y, x + FCols[size_t(col)].Width, y + FDefaultRowHeight};
      c->Brush()->SetColor(r == 0 ? FFixedColor : Color());
      c->TextRect(cell, cell.left + 2, cell.top + 1, FRows[r][size_t(col)]);
      c->Pen()->SetColor(clSilver);
      // The lines take the last pixel column and row inside the cell, so neighbouring cells do not
      // paint over them.
      c->MoveTo(cell.right - 1, cell.top), c->LineTo(cell.right - 1, cell.bottom);
      c->MoveTo(cell.left, cell.bottom - 1), c->LineTo(cell.right, cell.bottom - 1);
      x = cell.right;
    }
  }
}

void TAdvStringGrid::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // Follows the layout of Paint, with rows of equal height from the top. The lower bound of 1
  // avoids a division by zero.
  int32_t row = Y / std::max(FDefaultRowHeight, 1);
  int32_t x = 0, col = -1;
  for (int32_t c = 0; c < ColCount(); ++c) {
    if (FCols[size_t(c)].Hidden) continue;
    // The right edge belongs to the next column, and a column of width 0 can't be hit.
    if (X >= x && X < x + FCols[size_t(c)].Width) {
      col = c;
      break;
    }
    x += FCols[size_t(c)].Width;
  }
  if (col < 0 || row >= RowCount()) return;
  ClickCell(col, row);
  // A header click raises the cell event first and then sorts.
  if (row == 0) ClickSort(col);
}

// ---------------------------------------------------------------------------------
// Exports.

std::vector<size_t> TAdvStringGrid::ShownColumns() const {
  std::vector<size_t> cols;
  for (size_t c = 0; c < FCols.size(); ++c)
    if (!FCols[c].Hidden) cols.push_back(c);
  return cols;
}

// Each form is made row by row into Out; Spill, called after every row, may take the bytes
// away (into the file, or into the deflater of a zip entry).
void TAdvStringGrid::MakeTabText(std::string& Out, const TExportSpill& Spill) const {
  const auto cols = ShownColumns();
  for (const auto& row : FRows) {
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) Out += '\t';
      // Tabs and line breaks inside a cell become blanks here, so they can't be mistaken for
      // separators.
      AdvLineAppend(Out, row[cols[i]]);
    }
    Out += '\n';
    if (Spill) Spill(Out);
  }
}

void TAdvStringGrid::MakeFixedWidthText(std::string& Out, const TExportSpill& Spill) const {
  const auto cols = ShownColumns();
  // The first pass over all rows finds the widths in characters, since the padding of the first
  // line already depends on the longest cell.
  std::vector<size_t> widths(cols.size());
  for (const auto& row : FRows)
    for (size_t i = 0; i < cols.size(); ++i) widths[i] = std::max(widths[i], AdvCharCount(row[cols[i]]));
  for (const auto& row : FRows) {
    for (size_t i = 0; i < cols.size(); ++i) {
      const std::string& cell = row[cols[i]];
      AdvLineAppend(Out, cell);
      // Every cell gets at least one blank: in a column 5 wide a 3-character cell is followed by
      // 3, the widest by 1.
      Out.append(widths[i] + 1 - AdvCharCount(cell), ' ');
    }
    Out += '\n';
    if (Spill) Spill(Out);
  }
}

void TAdvStringGrid::MakeCSVText(std::string& Out, const TExportSpill& Spill) const {
  const auto cols = ShownColumns();
  // A cell is quoted when it contains the delimiter, a quote or a line break. The closing NUL is
  // there because find_first_of reads a C string.
  const char special[] = {FDelimiter, '"', '\r', '\n', '\0'};
  for (const auto& row : FRows) {
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) Out += FDelimiter;
      const std::string& s = row[cols[i]];
      if (s.find_first_of(special) == std::string::npos) {
        Out += s;
        continue;
      }
      Out += '"';
      for (size_t from = 0;;) {
        const size_t quote = s.find('"', from);
        // Copies up to and including the next quote, and the line after the test adds a second
        // one: a"b is written as "a""b".
        Out.append(s, from, quote == std::string::npos ? std::string::npos : quote + 1 - from);
        if (quote == std::string::npos) break;
        Out += '"';
        from = quote + 1;
      }
      Out += '"';
    }
    Out += "\r\n";
    if (Spill) Spill(Out);
  }
}

void TAdvStringGrid::MakeHTMLText(std::string& Out, const TExportSpill& Spill) const {
  const auto cols = ShownColumns();
  Out +=
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n</head>\n<body>\n<table "
      "border=\"1\">\n";
  for (size_t r = 0; r < FRows.size(); ++r) {
    Out += "<tr>";
    const char* open = r == 0 ? "<th>" : "<td>";
    const char* close = r == 0 ? "</th>" : "</td>";
    for (size_t c : cols) {
      Out += open;
      AdvXmlAppend(Out, FRows[r][c], true);
      Out += close;
    }
    Out += "</tr>\n";
    if (Spill) Spill(Out);
  }
  // Comes after the last Spill call, so whoever passes a Spill must still take what is left in Out
  // at the end.
  Out += "</table>\n</body>\n</html>\n";
}

std::string TAdvStringGrid::TabText() const { return ExportText(&TAdvStringGrid::MakeTabText); }
std::string TAdvStringGrid::FixedWidthText() const { return ExportText(&TAdvStringGrid::MakeFixedWidthText); }
std::string TAdvStringGrid::CSVText() const { return ExportText(&TAdvStringGrid::MakeCSVText); }
std::string TAdvStringGrid::HTMLText() const { return ExportText(&TAdvStringGrid::MakeHTMLText); }

// Without a Spill nothing is taken away, so the whole export gathers in one string.
std::string TAdvStringGrid::ExportText(TExportMaker Maker) const {
  std::string out;
  (this->*Maker)(out, nullptr);
  return out;
}

std::string TAdvStringGrid::XLSXBytes() const {
  const auto cols = ShownColumns();
  std::vector<std::string> names;
  // Letters go by position among the shown columns, so a hidden column leaves no gap in the sheet.
  for (size_t i = 0; i < cols.size(); ++i) names.push_back(AdvColumnName(i));
  TAdvDeflater packer;
  // A reference into the packer: text appended to it is what Spill packs away and empties.
  std::string& sheet = packer.Text();
  sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (size_t r = 0; r < FRows.size(); ++r) {
    const std::string rowNo = std::to_string(r + 1);
    sheet += "<row r=\"";
    sheet += rowNo;
    sheet += "\">";
    for (size_t i = 0; i < cols.size(); ++i) {
      const std::string& cell = FRows[r][cols[i]];
      // An empty cell can be left out because each written cell carries its own reference, such as
      // B3.
      if (cell.empty()) continue;
      sheet += "<c r=\"";
      sheet += names[i];
      sheet += rowNo;
      // The header row uses style 1, the second entry of cellXfs in styles.xml below, which
      // selects the bold font. All cells are written as inline strings, numbers included.
      sheet += r == 0 ? "\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">"
                      : "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
      AdvXmlAppend(sheet, cell, false);
      sheet += "</t></is></c>";
    }
    sheet += "</row>";
    packer.Spill();
  }
  sheet += "</sheetData></worksheet>";
  TAdvZipWriter zip;
  zip.Add("[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
          "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
          "<Override PartName=\"/xl/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
          "</Types>",
          true);
  zip.Add("_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"xl/workbook.xml\"/></Relationships>",
          true);
  zip.Add("xl/workbook.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
          true);
  zip.Add("xl/_rels/workbook.xml.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/></Relationships>",
          true);
  zip.Add("xl/styles.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<fonts count=\"2\"><font><sz val=\"10\"/><name val=\"Arial\"/></font>"
          "<font><b/><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
          "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
          "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
          "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
          "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
          "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
          "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
          "</styleSheet>",
          true);
  // Adding the packer also finishes it, which packs the text gathered since the last Spill, so the
  // closing tags must be in by now.
  zip.Add("xl/worksheets/sheet1.xml", packer);
  return zip.Finish();
}

std::string TAdvStringGrid::ODTBytes() const {
  const auto cols = ShownColumns();
  TAdvDeflater packer;
  std::string& content = packer.Text();
  content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.2\">"
      "<office:body><office:text><table:table table:name=\"Table1\">";
  // At least one column is declared even when every column is hidden.
  content += "<table:table-column table:number-columns-repeated=\"" + std::to_string(std::max<size_t>(cols.size(), 1)) +
             "\"/>";
  for (size_t r = 0; r < FRows.size(); ++r) {
    if (r == 0) content += "<table:table-header-rows>";
    content += "<table:table-row>";
    // Empty cells are written too: these cells carry no reference, so leaving one out would shift
    // the rest of the row to the left.
    for (size_t c : cols) {
      content += "<table:table-cell office:value-type=\"string\"><text:p>";
      AdvXmlAppend(content, FRows[r][c], false);
      content += "</text:p></table:table-cell>";
    }
    content += "</table:table-row>";
    if (r == 0) content += "</table:table-header-rows>";
    packer.Spill();
  }
  content += "</table:table></office:text></office:body></office:document-content>";
  TAdvZipWriter zip;
  // The OpenDocument rule: "mimetype" first and stored.
  zip.Add("mimetype", "application/vnd.oasis.opendocument.text", false);
  zip.Add("META-INF/manifest.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
          "manifest:version=\"1.2\">"
          "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
          "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
          "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
          "</manifest:manifest>",
          true);
  zip.Add("content.xml", packer);
  return zip.Finish();
}

// For exports that are complete in memory before the file is touched.
void TAdvStringGrid::WriteExport(const std::string& FileName, const std::string& Data) const {
  if (!ReplaceFileContents(FileName.c_str(), Data)) throw Exception("Cannot create file " + FileName);
}

// The text forms go into the new file in pieces as they are made.
void TAdvStringGrid::WriteExport(const std::string& FileName, TExportMaker Maker) const {
  TFileReplacement file;
  if (!file.Begin(FileName)) throw Exception("Cannot create file " + FileName);
  std::string out;
  out.reserve(1u << 18);
  // Clearing after each write lets the same buffer serve the following rows. A failed write throws
  // out of the maker, and Commit is then not reached.
  auto put = [&](std::string& Out) {
    if (!file.Write(Out.data(), Out.size())) throw Exception("Cannot create file " + FileName);
    Out.clear();
  };
  (this->*Maker)(out, [&](std::string& Out) {
    // Pieces go out from 256 KiB on, so small rows don't each cost a write.
    if (Out.size() >= (1u << 18)) put(Out);
  });
  // The remainder, with anything the maker added after its last row, such as the closing HTML
  // tags.
  put(out);
  if (!file.Commit()) throw Exception("Cannot create file " + FileName);
}

void TAdvStringGrid::SaveToFile(const std::string& FileName) const {
  WriteExport(FileName, &TAdvStringGrid::MakeTabText);
}
void TAdvStringGrid::SaveToASCII(const std::string& FileName) const {
  // The cells' bytes are written as they are, with no conversion to ASCII.
  WriteExport(FileName, &TAdvStringGrid::MakeFixedWidthText);
}
void TAdvStringGrid::SaveToCSV(const std::string& FileName) const {
  WriteExport(FileName, &TAdvStringGrid::MakeCSVText);
}
// The archive is built before WriteExport runs, so an export that is too large throws before any
// file is opened.
void TAdvStringGrid::SaveToXLSX(const std::string& FileName) const { WriteExport(FileName, XLSXBytes()); }
void TAdvStringGrid::SaveToODT(const std::string& FileName) const { WriteExport(FileName, ODTBytes()); }
void TAdvStringGrid::SaveToHTML(const std::string& FileName) const {
  WriteExport(FileName, &TAdvStringGrid::MakeHTMLText);
}
