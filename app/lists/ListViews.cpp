/*
 * Paints the lists and their column headers, and turns header, scroll and key input into column
 * changes, sorting and calls to the list operations. Column layouts live in six shared sets,
 * picked by list index and the host's current mode; painting, hit testing and resizing ask the
 * same set with the same line count, so they agree on where a column lies. Item drawing keeps the
 * chosen set in FCache, which has to be dropped when a set changes, mostly through InvalidateList.
 * Header menu clicks act on the list and column stored when the right button was released.
 */
#include "lists/ListViews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/MMUtils.h"
#include "core/MMWndUtl.h"
#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "skins/Skins.h"
#include "titles/Archive.h"
#include "titles/Localize.h"
#include "titles/TitleInfo.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "visual/MMBmpUtl.h"
#include "win/Windows.h"

namespace {

// The check images' size and the column sets' last index by set.
constexpr int32_t CheckImageSize = 13;
// The constructor fills FSets in this order, so a name's place here is also its set's index there.
const char* const SetNames[6] = {"Play1", "Play2", "Play3", "Ripper", "File", "File2"};

// The match is exact; an unknown or empty name gives -1, which GetHeaderColumns turns into a null
// set.
int32_t SetSlot(const std::string& Name) {
  for (int32_t i = 0; i < 6; ++i)
    if (Name == SetNames[i]) return i;
  return -1;
}

// The column menu's items in order, each tagged with the id of its text (0 for the
// separators): the first nine are the column ids of their fields, then Align, Hide and
// Reset.
constexpr int32_t ColumnMenuTags[15] = {51, 50, 52, 53, 97, 57, 55, 54, 98, 0, 99, 0, 3227, 0, 3104};
// Places in the column menu, counted with the separators: nine fields at 0 to 8, a line at 9,
// Align at 10, a line at 11, Hide at 12. They must move with ColumnMenuTags and the order in
// BuildColumnPopup.
constexpr int32_t miAlign = 10, miHide = 12;

// The owner frees the item, so deleting the popup menu takes its items along.
TMenuItem* NewItem(TComponent* Owner, const std::string& Caption, int32_t Tag) {
  auto* item = new TCoolMenuItem(Owner);
  item->SetCaption(Caption);
  item->SetTag(Tag);
  return item;
}

// Text drawn single-line without prefixes, vertically centred, by the column's alignment.
void DrawCellText(TCanvas* Canvas, const TRect& Cell, const std::string& Text, int32_t Align) {
  if (Text.empty()) return;
  RECT r = Cell;
  UINT flags = DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | (Align == 2 ? DT_RIGHT : Align == 1 ? DT_CENTER : DT_LEFT);
  // With a clear brush the text goes over what is already painted. The brush stays clear
  // afterwards, so a caller that fills again must set bsSolid first.
  Canvas->Brush()->SetStyle(bsClear);
  DrawText(Canvas->Handle(), Text.c_str(), int32_t(Text.size()), &r, flags);
}

// A cell never shows more characters than it has pixels: longer texts are cut first, so
// that fitting a field of thousands of characters measures only what may show.
std::string FitCell(const std::string& Text, TCanvas* Canvas, int32_t Width) {
  if (Width <= 0) return std::string();
  // One character more than the pixel width is kept, so the cut text still counts as too long: at
  // 40 pixels, 5000 characters become 41. The cut is made at a byte offset worked out from
  // characters, because substr counts bytes.
  if (Utf8Length(Text) > Width) return FitTextToWidth(Text.substr(0, Utf8ByteOffset(Text, Width + 1)), Canvas, Width);
  if (Canvas->TextWidth(Text) <= Width) return Text;
  return FitTextToWidth(Text, Canvas, Width);
}

}  // namespace

void TListViewHost::PopupColumnMenu(TPopupMenu* Menu, int32_t X, int32_t Y) { Menu->Popup(X, Y); }

// Lists that get the same name share one column set, so a width, field or sort column changed in
// one changes in the other. With a wait list both decks use Play3; the file list shares File with
// the group tree, or File2 with the archive tree while that is visible.
std::string ListColumnSetName(int32_t ListIndex, bool WaitList, bool ArchivVisible) {
  switch (ListIndex) {
    case liDeck1: return WaitList ? "Play3" : "Play1";
    case liDeck2: return WaitList ? "Play3" : "Play2";
    case liRipper: return "Ripper";
    case liFileList: return ArchivVisible ? "File2" : "File";
    case liGroupList: return "File";
    case liArchivList: return "File2";
    default: return "";
  }
}

std::string ListColumnCaption(char ColumnId) {
  if (ColumnId == '`') return "#";
  // The id's character code doubles as the number of its language text: '2' loads text 50. The
  // menu tags rely on the same match.
  if ((ColumnId >= '2' && ColumnId <= '9') || ColumnId == 'a' || ColumnId == 'b') return LoadLangStr(ColumnId);
  return std::string();
}

std::string ListColumnText(const std::string& Line, char ColumnId, int32_t Index, bool TrackPrefix) {
  switch (ColumnId) {
    case '2': return ListLineTitle(Line);
    case '3': {
      // With the prefix, track 7 gives "(07) " before the artist, and a missing track gives "(--)
      // ".
      if (!TrackPrefix) return ListLineArtist(Line);
      int32_t track = ListLineTrack(Line);
      char prefix[24];
      if (track > 0)
        std::snprintf(prefix, sizeof prefix, "(%.2d) ", track);
      else
        std::snprintf(prefix, sizeof prefix, "(--) ");
      return prefix + ListLineArtist(Line);
    }
    case '4': return ListLineAlbum(Line);
    case '5': return ListLineVersion(Line);
    case '6': {
      std::string year = ListLineYear(Line);
      // A year of "0000" stands for no year and leaves the cell empty.
      return year == "0000" ? std::string() : year;
    }
    case '7': return ListLineFileType(Line);
    case '8': {
      // Without an end position the full length counts. An end of 200000 and a start of 5000 show
      // the time of 195000 ms; the clamp keeps odd positions within the 32 bits that MsToTimeStr
      // is given.
      int64_t end = ListLineEndPos(Line);
      if (end <= 0) end = ListLineLength(Line);
      int64_t ms = std::clamp<int64_t>(end - ListLineStartPos(Line), INT32_MIN, INT32_MAX);
      return MsToTimeStr(int32_t(ms), false);
    }
    case '9': return ListLineGenre(Line);
    // Rows count from 0 and are shown from 1; widening before the addition keeps the largest index
    // from overflowing.
    case '`': return std::to_string(int64_t(Index) + 1) + ".";
    case 'a': return ListLineComment(Line);
    case 'b': {
      double bpm = std::round(double(ListLineBPM(Line)));
      // Written as a negated range so that NaN fails it too. A tempo of 127.6 shows as 128, while
      // 0.4 rounds to 0 and shows nothing.
      if (!(bpm >= 1 && bpm < 1e9)) return std::string();
      return std::to_string(int64_t(bpm));
    }
    default: return std::string();
  }
}

// Builds image 0 as an empty box and image 1 as a ticked one. The bitmap is 26 pixels wide, and
// AddMasked splits it by the list's image width of 13 into these two.
void MakeCheckImages(TImageList* Images) {
  Images->SetWidth(CheckImageSize);
  Images->SetHeight(CheckImageSize);
  // Two cells side by side; magenta is transparent.
  TBitmap bitmap;
  bitmap.SetWidth(2 * CheckImageSize);
  bitmap.SetHeight(CheckImageSize);
  TCanvas* c = bitmap.Canvas();
  c->Brush()->SetColor(clFuchsia);
  c->FillRect(TRect{0, 0, 2 * CheckImageSize, CheckImageSize});
  for (int32_t cell = 0; cell < 2; ++cell) {
    int32_t x = cell * CheckImageSize;
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect{x + 1, 1, x + 12, 12});
    c->Brush()->SetColor(TColor(0x404040));
    c->FrameRect(TRect{x + 1, 1, x + 12, 12});
    if (cell == 1) {
      // A tick from the left middle down and up to the top right.
      c->Pen()->SetColor(clBlack);
      // The tick is drawn twice, the second time one pixel lower, which makes its stroke two
      // pixels thick.
      for (int32_t d = 0; d < 2; ++d) {
        c->MoveTo(x + 3, 6 + d);
        c->LineTo(x + 5, 8 + d);
        c->LineTo(x + 10, 3 + d);
      }
    }
  }
  Images->AddMasked(&bitmap, clFuchsia);
}

TListViews::TListViews(TListHost& Host, TListViewHost& View, TMainLists& Lists, bool Layout1024)
    : FHost(Host),
      FView(View),
      FLists(Lists),
      FLayout1024(Layout1024),
      FPlayed(std::make_unique<TStringList>()),
      FStateImages(std::make_unique<TImageList>(nullptr, CheckImageSize, CheckImageSize)) {
  // Find needs a sorted list, and DrawMarks calls it for painted rows. Ignoring duplicates means
  // that a title played twice is kept once.
  FPlayed->SetSorted(true);
  FPlayed->SetDuplicates(dupIgnore);
  MakeCheckImages(FStateImages.get());
  for (int32_t i = 0; i < 6; ++i) {
    const THeaderColumnTable& table = DefaultColumnTable(Layout1024, SetNames[i]);
    // Each set is given the last index of its own default table, so tables may differ in length.
    FSets[size_t(i)] = std::make_unique<THeaderColumns>(table, SetNames[i], int32_t(table.size()) - 1, Layout1024);
  }
  BuildColumnPopup();
}

// The popup is created without an owner, so nothing else deletes it.
TListViews::~TListViews() { delete FColumnPopup; }

void TListViews::AddPlayed(const std::string& Path) { FPlayed->Add(Path); }
void TListViews::ResetPlayed() { FPlayed->Clear(); }

void TListViews::SetShowListColumns(bool Value) {
  // The shift below is relative, so a second call with the same value would move the lists again.
  if (Value == FShowListColumns) return;
  FShowListColumns = Value;
  FView.StoreShowListColumns(Value);
  // The header strip takes 11 pixels off the list's top while its bottom stays put: top 100 and
  // height 200 become 111 and 189, and hiding the columns reverses it.
  int32_t shift = Value ? 11 : -11;
  for (int32_t i = liDeck1; i <= liPlayLists; ++i) {
    TControl* list = FView.ListWindow(i);
    if (list) list->SetBounds(list->Left(), list->Top() + shift, list->Width(), list->Height() - shift);
  }
  for (int32_t i = liDeck1; i <= liGroupList; ++i) {
    TControl* header = FView.ListHeader(i);
    if (!header) continue;
    TControl* list = FView.ListWindow(i);
    // A deck's header shows only together with its list; the headers after the decks follow the
    // setting alone.
    header->SetVisible(Value && (i > liDeck2 || !list || list->Visible()));
    header->Invalidate();
  }
}

// ---------------------------------------------------------------------------------
// Column sets.

THeaderColumns* TListViews::GetHeaderColumns(int32_t ListIndex) {
  // The set is looked up on each call, because the wait list and the visible tree decide which one
  // a list uses. Callers must expect null, as for liPlayLists.
  int32_t slot = SetSlot(ListColumnSetName(ListIndex, FHost.SingleWaitList(), FHost.ArchivListVisible()));
  return slot < 0 ? nullptr : FSets[size_t(slot)].get();
}

char TListViews::GetSortColumnId(int32_t ListIndex) {
  // '_' means that the list has no sort column, and SortFileList leaves the lines alone on it.
  if (ListIndex < liFileList || ListIndex > liArchivList) return '_';
  THeaderColumns* set = GetHeaderColumns(ListIndex);
  int32_t active = set ? set->ActiveColumn() : -1;
  // Column 0 counts as a sort column in the File2 set only. With no usable active column the sort
  // falls back to '3', the artist.
  if (active > 0 || (active == 0 && set->SetName() == "File2")) return char(set->GetID(active));
  return '3';
}

void TListViews::SortFileList(TListControl* List) {
  // While the play lists show, the lines keep the order they have.
  if (!List || FHost.PlayListsVisible()) return;
  char column = GetSortColumnId(liFileList);
  TStrings* items = List->Items();
  int32_t n = items->Count();
  if (n < 2 || column == '_') return;
  // The selection follows the sort's permutation: no line is looked up again.
  TStringList copy;
  copy.SetCapacity(n);
  std::vector<char> selected(size_t(n), 0);
  bool any = List->SelCount() > 0;
  for (int32_t i = 0; i < n; ++i) {
    // Each line's object goes along with it, as the lines are replaced as a whole further down.
    copy.AddObject(items->Strings(i), items->Objects(i));
    if (any) selected[size_t(i)] = List->Selected(i);
  }
  // order[k] is the old row of the line that moves to row k: with 2, 0, 1 the third line comes
  // first, and its selection moves to row 0. This runs before the cursor and the update lock are
  // taken, so an exception here leaves neither behind.
  std::vector<int32_t> order = SortedOrder(&copy, column);
  FHost.SetWaitCursor(true);
  List->BeginUpdate();
  try {
    // The old rows are deselected before the lines change places, so that what is selected at the
    // end comes from the permutation alone.
    for (int32_t i = 0; any && i < n; ++i)
      if (selected[size_t(i)]) List->SetSelected(i, false);
    TStringList sorted;
    sorted.SetCapacity(n);
    for (int32_t k = 0; k < n; ++k) sorted.AddObject(copy.Strings(order[size_t(k)]), copy.Objects(order[size_t(k)]));
    items->Assign(&sorted);
    if (any)
      for (int32_t k = 0; k < n; ++k)
        if (selected[size_t(order[size_t(k)])]) List->SetSelected(k, true);
  } catch (...) {
    // The update lock and the wait cursor must both be released before the exception goes on, or
    // the list would stay locked under a wait cursor.
    List->EndUpdate();
    FHost.SetWaitCursor(false);
    throw;
  }
  List->EndUpdate();
  FHost.SetWaitCursor(false);
}

void TListViews::SortArchiveGroups() {
  TOutlineModel* tree = FHost.Archive().GetGroupTree(liGroupList);
  if (!tree) return;
  char column = GetSortColumnId(liGroupList);
  FHost.SetWaitCursor(true);
  // Outline items count from 1, and nodes that carry no list of lines are passed over.
  for (int32_t i = 1; i <= tree->ItemCount(); ++i)
    if (TStringList* lines = TArchive::NodeList(tree->Items(i))) SortList(lines, column);
  FHost.SetWaitCursor(false);
}

// ---------------------------------------------------------------------------------
// Painting.

TListControl* TListViews::ListOf(int32_t ListIndex) {
  // Only the decks, the ripper and the file list have a list box here. The tree indexes give null,
  // which callers use to tell the two kinds apart.
  return ListIndex >= liDeck1 && ListIndex <= liFileList ? FHost.ListControl(ListIndex) : nullptr;
}

int32_t TListViews::LineCount(int32_t ListIndex) {
  TListControl* list = ListOf(ListIndex);
  return list ? list->Items()->Count() : 0;
}

bool TListViews::ListFocused(int32_t ListIndex) {
  // For the trees the given index does not matter: the active group tree's focus is what counts.
  if (ListIndex >= liGroupList) return FView.TreeFocused(FView.ActiveGroupTree());
  TListControl* list = ListOf(ListIndex);
  return list && list->Focused();
}

// The X at which the first column starts in a header. The ripper's header leaves room for the
// writer border or, outside writer mode, for the check images; mouse positions have this amount
// taken off before the set is asked.
int32_t TListViews::ColumnsLeft(int32_t ListIndex) {
  if (ListIndex != liRipper) return 0;
  if (FHost.WriterMode()) {
    TControl* border = FView.WriterBorder();
    return border ? border->Width() : 0;
  }
  return CheckImageSize;
}

void TListViews::WriterBorderPaint(TCanvas* Canvas, int32_t Width, int32_t Height) {
  Canvas->Brush()->SetColor(ListHeaderColor);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->FillRect(TRect{0, 0, Width, Height});
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Font()->SetHeight(FontHeight());
  TListControl* ripper = ListOf(liRipper);
  Canvas->Font()->SetColor(ripper && ripper->Focused() ? HeaderFontActive : HeaderFontInactive);
  int32_t mode = 0;
  int64_t ms = 0, bytes = 0;
  // Without a compilation the border shows its plain background.
  if (!FView.WriterCompilation(mode, ms, bytes)) return;
  std::string text;
  if (mode == 1) {
    text = LoadLangStr(6726);
    if (ms > 0) {
      // The time is capped just below 80 minutes. The last part counts CD frames, 75 to the
      // second, so 61400 ms gives 01:01.30.
      int64_t t = std::min<int64_t>(ms, 4799999);
      int32_t frames = int32_t(std::lround(double(t % 1000) * 0.075));
      char time[40];
      std::snprintf(time, sizeof time, "    %.2d:%.2d.%.2d", int32_t(t / 60000), int32_t(t / 1000 % 60), frames);
      text += time;
    }
  } else {
    text = LoadLangStr(6725);
    if (bytes > 0) text += "    " + SizeToStr(bytes);
  }
  text = AnsiUpperCase(text);
  int32_t size = std::abs(FontHeight());
  int32_t textWidth = Canvas->TextWidth(text), textHeight = Canvas->TextHeight(text);
  // The text is turned, so its height is centred across the border's width and its length along
  // the border's height. In the small layout, a width of 20 and a text height of 12 give x = 5 + 4
  // = 9.
  int32_t x = (FLayout1024 ? 9 : 5) + (Width - textHeight) / 2;
  int32_t y = (Height - textWidth) / 2;
  DrawRotatedText(Canvas, x, y, 2, size, Canvas->Font()->Name(), text);
}

void TListViews::ListHeaderPaint(int32_t ListIndex, TCanvas* Canvas, int32_t Width, int32_t Height) {
  Canvas->Brush()->SetColor(ListHeaderColor);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->FillRect(TRect{0, 0, Width, Height});
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Font()->SetHeight(FontHeight());
  // The background is painted even when the columns are off, so no old captions remain.
  if (!FShowListColumns) return;
  TColor fontColor = ListFocused(ListIndex) ? HeaderFontActive : HeaderFontInactive;
  Canvas->Font()->SetColor(fontColor);
  // A tree has no columns; its header is one centred caption.
  if (ListIndex >= liGroupList) {
    DrawCellText(Canvas, TRect{0, 0, Width, Height}, LoadLangStr(FHost.PlayListsVisible() ? 94 : 93), 1);
    return;
  }
  TListControl* list = ListOf(ListIndex);
  THeaderColumns* set = GetHeaderColumns(ListIndex);
  if (!list || !set) return;
  int32_t n = list->Items()->Count();
  // Remembers the line count these widths were drawn for. ListBoxDrawBackGround compares it with
  // the current one to decide whether the header must be repainted.
  FHeaderCount[size_t(ListIndex)] = n;
  // The same one pixel offset is used for the rows, so captions and cells line up.
  int32_t x = ColumnsLeft(ListIndex) + 1;
  int32_t wWidth = Canvas->TextWidth("W");
  int32_t last = set->Count() - 1;
  bool sortArrows = ListIndex == liFileList && !FHost.PlayListsVisible();
  for (int32_t i = 0; i <= last; ++i) {
    int32_t w = set->GetWidth(i, n);
    if (w <= 0) continue;
    int32_t align = set->GetAlign(i);
    // Left aligned captions after the first column stop one "W" short of the column's end, which
    // leaves room for the sort arrow there.
    int32_t right = align != 0 || i == 0 ? x + w : x + w - wWidth;
    TRect cell{x, 0, right, Height};
    TRect text = cell;
    if (i == 0) text.left += 3;
    if (i == last) text.right -= ListIndex == liRipper && FHost.WriterMode() && FLayout1024 ? 4 : 2;
    Canvas->Font()->SetColor(fontColor);
    DrawCellText(Canvas, text, ListColumnCaption(char(set->GetID(i))), align);
    if (sortArrows && i > 0 && set->IsActive(i)) {
      // The arrow stands on the side away from the text: at the left for right aligned or centred
      // captions, else at the right.
      int32_t x0 = align != 0 ? cell.left + 3 : cell.right - 4;
      int32_t top = (cell.top + cell.bottom) / 2 - 1;
      Canvas->Pen()->SetColor(fontColor);
      Canvas->Pen()->SetStyle(psSolid);
      // Four lines of 7, 5, 3 and 1 pixels, as LineTo leaves out its end point, form a triangle
      // pointing down.
      for (int32_t k = 0; k < 4; ++k) {
        Canvas->MoveTo(x0 + k, top + k);
        Canvas->LineTo(x0 + 7 - k, top + k);
      }
    }
    x += w;
  }
}

void TListViews::ListBoxDrawBackGround(TListControl* List, TCanvas* Canvas, const TRect& Rect, TColor ListColor) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(ListColor);
  Canvas->FillRect(Rect);
  int32_t tag = List ? List->ListTag() : -1;
  // A missing list has tag -1 and leaves here, so List can be used without a check below.
  if (!FShowListColumns || tag < liDeck1 || tag > liFileList) return;
  // The header follows the widths of the line count; invalidated only when it drew
  // another count, since repainting the header may repaint the list beneath.
  int32_t n = List->Items()->Count();
  if (FHeaderCount[size_t(tag)] != n)
    if (TControl* header = FView.ListHeader(tag)) header->Invalidate();
  THeaderColumns* set = GetHeaderColumns(tag);
  if (!set || !List->Enabled()) return;
  // Outside writer mode the lines start after the check images; in writer mode they start at the
  // list's own left edge, unlike the header, which also covers the border.
  int32_t x = (tag == liRipper && !FHost.WriterMode() ? CheckImageSize : 0) + 1;
  int32_t last = set->Count() - 1;
  Canvas->Pen()->SetColor(ListColumnColor);
  Canvas->Pen()->SetStyle(psSolid);
  for (int32_t i = 0; i <= last; ++i) {
    int32_t w = set->GetWidth(i, n);
    if (w <= 0) continue;
    if (i > 0) {
      // The last column's line stands at its left edge, the others two pixels before theirs.
      // ListBoxDrawItem uses the same rule, so the lines run on unbroken from the rows into the
      // empty space.
      int32_t gx = i == last ? x : x - 2;
      Canvas->MoveTo(gx, Rect.top);
      Canvas->LineTo(gx, Rect.bottom);
    }
    x += w;
  }
}

// Paints the small marks near R, the right edge of the last column. The text is drawn next on the
// same canvas, so brush and pen are put back at the end.
void TListViews::DrawMarks(TListControl* List, TCanvas* Canvas, const std::string& Line, int32_t R, const TRect& Rect) {
  int32_t tag = List->ListTag();
  bool ripper = tag == liRipper;
  int32_t m = Rect.top + (Rect.bottom - Rect.top) / 2;
  TColor brush = Canvas->Brush()->Color();
  TBrushStyle style = Canvas->Brush()->Style();
  TColor pen = Canvas->Pen()->Color();
  Canvas->Brush()->SetStyle(bsSolid);
  auto square = [&](TColor Color, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    Canvas->Brush()->SetColor(Color);
    Canvas->FillRect(TRect{Left, Top, Right, Bottom});
  };
  int32_t found = -1;
  // With nothing played yet, the line is not parsed for its file name. Find relies on FPlayed
  // being sorted.
  if (FPlayed->Count() > 0 && FPlayed->Find(ListLineFileName(Line), found)) {
    int32_t shift = ripper && !(FHost.WriterMode() && FLayout1024) ? 3 : 0;
    // A mark of 3 by 3 pixels around the row's middle. In a row from 0 to 16, m is 8 and the mark
    // covers the pixel rows 6 to 8.
    square(ListPlayedColor, R - 31 + shift, m - 2, R - 28 + shift, m + 1);
  }
  if (!ripper) {
    // The edited mark lies two pixels left of the played mark, and the fade bar runs below both, 8
    // pixels wide and 2 high. The ripper list shows neither of these.
    if (ListLineCueMark(Line) == 1) square(ListEditedColor, R - 36, m - 2, R - 33, m + 1);
    if (HasFades(Line)) square(ListFadeColor, R - 36, Rect.bottom - 4, R - 28, Rect.bottom - 2);
  }
  Canvas->Brush()->SetColor(brush);
  Canvas->Brush()->SetStyle(style);
  Canvas->Pen()->SetColor(pen);
}

void TListViews::ListBoxDrawItem(TListControl* List, TCanvas* Canvas, int32_t Index, const TRect& Rect) {
  if (!List) return;
  int32_t tag = List->ListTag();
  TStrings* items = List->Items();
  if (Index < 0 || Index >= items->Count()) return;
  // Drawing a row also brings the slider up to date, so it follows scrolling that did not come
  // from the slider.
  UpdateListSlider(tag);
  int32_t n = items->Count();
  int32_t width = List->ClientWidth();
  int32_t tree = tag == liFileList ? FView.ActiveGroupTree() : -1;
  // The set is looked up again when the list, its width, its line count or the tree has changed,
  // or when InvalidateList has cleared the pointer. A change to a set that skips this clearing
  // could leave rows drawn with an old set.
  if (FCache.ListIndex != tag || FCache.Width != width || FCache.Count != n || FCache.Tree != tree || !FCache.Columns) {
    FCache.ListIndex = tag;
    FCache.Width = width;
    FCache.Count = n;
    FCache.Tree = tree;
    FCache.WWidth = Canvas->TextWidth("W");
    FCache.Columns = GetHeaderColumns(tag);
  }
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->FillRect(Rect);
  const std::string line = items->Strings(Index);
  bool writer = FHost.WriterMode();
  THeaderColumns* set = FCache.Columns;
  // A list without columns shows its line as it is.
  if (tag < liDeck1 || tag > liFileList || !set) {
    DrawCellText(Canvas, TRect{Rect.left + 2, Rect.top, Rect.right, Rect.bottom}, line, 0);
    return;
  }
  if (tag == liRipper && !writer) {
    // Bits 8 to 15 of the entry's object value hold the number of its check image, so 0x100 means
    // ticked. The value is used as a plain number and must not be followed as a pointer; numbers
    // beyond the image list draw nothing.
    int32_t image = int32_t((reinterpret_cast<intptr_t>(items->Objects(Index)) >> 8) & 0xFF);
    if (image < FStateImages->Count()) FStateImages->Draw(Canvas, 0, Rect.top + (FLayout1024 ? 1 : 0), image);
  }
  // Track numbers go before the artist only when the file list shows the archive tree's titles and
  // is sorted by the "#" column.
  bool trackPrefix = tag == liFileList && tree == liArchivList && set->SetName() == "File2" &&
                     set->ActiveColumn() >= 0 && set->GetID(set->ActiveColumn()) == '`';
  int32_t x = Rect.left + 1;
  int32_t last = set->Count() - 1;
  TColor font = Canvas->Font()->Color();
  for (int32_t j = 0; j <= last; ++j) {
    int32_t w = set->GetWidth(j, n);
    if (w <= 0) continue;
    char id = char(set->GetID(j));
    int32_t align = set->GetAlign(j);
    // Centred and right aligned cells end two pixels early, except for the tempo and time columns.
    // With x 101 and width 60, a right aligned genre ends at 159 and a time at 161.
    int32_t right = x + w - (align != 0 && id != 'b' && id != '8' ? 2 : 0);
    if (j == last) {
      if (tag == liRipper && writer && FLayout1024) right -= 4;
      // The marks come before the text, so a long text in the last column is drawn over them.
      DrawMarks(List, Canvas, line, right, Rect);
    }
    std::string text = FitCell(ListColumnText(line, id, Index, trackPrefix && id == '3'), Canvas, right - x);
    Canvas->Font()->SetColor(font);
    DrawCellText(Canvas, TRect{x, Rect.top, right, Rect.bottom}, text, align);
    // These lines are drawn again for each row because the fill above has covered the
    // background's.
    if (FShowListColumns && j > 0) {
      int32_t gx = j == last ? x : x - 2;
      Canvas->Pen()->SetColor(ListColumnColor);
      Canvas->MoveTo(gx, Rect.top);
      Canvas->LineTo(gx, Rect.bottom);
    }
    x += w;
  }
  // DrawCellText may have left the brush clear.
  Canvas->Brush()->SetStyle(bsSolid);
}

int32_t TListViews::ListBoxMeasureItem(TListControl* List, int32_t Width) {
  // An empty list has no check images to leave room for.
  return List && List->Items()->Count() > 0 ? Width + CheckImageSize : Width;
}

bool TListViews::RipperListAllowMouse(TListControl* List, TMouseButton Button, int32_t X, int32_t Y) {
  // True leaves the press to the list box. That holds in writer mode and for presses outside the
  // 13 pixels of the check images.
  if (!List || FHost.WriterMode() || X < 0 || X >= CheckImageSize) return true;
  // With top index 10 and rows of 16 pixels, Y = 35 falls on entry 12. A slightly negative Y would
  // divide to 0 and hit the top entry, hence its own test below.
  int32_t index = List->TopIndex() + Y / List->ItemHeight();
  if (Y < 0 || index >= List->Items()->Count()) return true;
  if (Button == mbLeft) {
    TStrings* items = List->Items();
    // Flipping bit 8 switches between images 0 and 1 and leaves the other bits as they are.
    intptr_t value = reinterpret_cast<intptr_t>(items->Objects(index)) ^ 0x100;
    items->SetObjects(index, reinterpret_cast<TObject*>(value));
    List->RepaintLine(index, -(List->ClientWidth() - CheckImageSize));
  }
  // Other buttons over a check image change nothing, but they are kept from the list box too.
  return false;
}

// ---------------------------------------------------------------------------------
// Column sizing and the column menu.

int32_t TListViews::GrabbableBorder(int32_t ListIndex, int32_t X) {
  THeaderColumns* set = GetHeaderColumns(ListIndex);
  // A border can be grabbed only in the focused list, outside a drag and with more than three
  // columns visible.
  if (FResize.Dragging || !set || ListIndex > liFileList || !ListFocused(ListIndex) || set->VisibleCount() <= 3)
    return -1;
  int32_t b = set->BorderAt(X - ColumnsLeft(ListIndex), LineCount(ListIndex));
  // The result is the column left of the border. The first column and the last two are excluded:
  // with ten columns, 1 to 7 can be resized.
  return b > 0 && b < set->Count() - 2 ? b : -1;
}

void TListViews::DrawRubberBand(int32_t X) {
  TControl* header = FView.ListHeader(FResize.ListIndex);
  if (!header) return;
  TPen pen;
  pen.SetColor(clGray);
  pen.SetStyle(psDot);
  // Drawing the same line a second time with this pen mode removes it, so each line drawn needs
  // exactly one matching call at the same X.
  DrawXorLine(header, TPoint{X, 0}, TPoint{X, FResize.Bottom}, &pen, R2_NOTXORPEN);
}

void TListViews::ListHeaderMouseMove(int32_t ListIndex, TShiftState, int32_t X, int32_t) {
  if (FResize.Dragging) {
    // Moves over another list's header are ignored while a drag runs.
    if (ListIndex != FResize.ListIndex) return;
    int32_t x = std::clamp(X, FResize.MinX, FResize.MaxX);
    if (x == FResize.X) return;
    // The old line is erased before the stored X changes; in the other order it would stay on the
    // screen.
    DrawRubberBand(FResize.X);
    FResize.X = x;
    DrawRubberBand(x);
    return;
  }
  FView.SetHeaderCursor(ListIndex, GrabbableBorder(ListIndex, X) >= 0 ? crHSplit : crDefault);
}

void TListViews::ListHeaderMouseDown(int32_t ListIndex, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  if (Button != mbLeft || ListIndex < liDeck1 || ListIndex > liFileList) return;
  int32_t b = GrabbableBorder(ListIndex, X);
  TControl* header = FView.ListHeader(ListIndex);
  if (b < 0) {
    // Away from a border, a deck's header can drag its list while the play lists show. With false,
    // the VCL waits for the mouse to move before the drag begins, so a plain click remains a
    // click.
    if (ListIndex <= liDeck2 && FHost.PlayListsVisible() && LineCount(ListIndex) > 0 && header)
      header->BeginDrag(false);
    return;
  }
  THeaderColumns* set = GetHeaderColumns(ListIndex);
  int32_t n = LineCount(ListIndex);
  int32_t minX = 0;
  // The border may travel from the left edge of column b to the right edge of the next visible
  // one. With widths 20, 100 and 80 and b = 1, that is 20 to 200.
  for (int32_t i = 0; i < b; ++i) minX += std::max(0, set->GetWidth(i, n));
  int32_t next = set->NextVisible(b);
  int32_t maxX = minX;
  for (int32_t i = b; i <= next && i < set->Count(); ++i) maxX += std::max(0, set->GetWidth(i, n));
  int32_t shift = ColumnsLeft(ListIndex);
  TControl* list = FView.ListWindow(ListIndex);
  int32_t listHeight = list ? list->Height() : 0;
  // ColumnsLeft turns the range into header coordinates, which X already has. The line's length
  // covers the header and the list below it.
  FResize = TResize{true, ListIndex, b, minX + shift, maxX + shift, X, header ? header->Height() + listHeight : 0};
  if (header) {
    TPoint topLeft = header->ClientToScreen(TPoint{0, 0});
    // The pointer is held within the header and its list, in screen coordinates, until
    // ListHeaderMouseUp lifts the clip.
    RECT clip{topLeft.x, topLeft.y, topLeft.x + header->Width(), topLeft.y + listHeight + header->Height()};
    ClipCursor(&clip);
  }
  DrawRubberBand(X);
}

TMenuItem* TListViews::ColumnMenuItem(int32_t Index) { return FColumnPopup->Items()->Items(Index); }

void TListViews::ListHeaderMouseUp(int32_t ListIndex, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (ListIndex < liDeck1 || ListIndex > liFileList) return;
  THeaderColumns* set = GetHeaderColumns(ListIndex);
  if (!set) return;
  int32_t n = LineCount(ListIndex);
  if (Button == mbLeft && FResize.Dragging) {
    // Cleared first, because GrabbableBorder answers -1 during a drag and the cursor chosen below
    // would then be wrong.
    FResize.Dragging = false;
    ClipCursor(nullptr);
    // Erases the last rubber band, which is still drawn at the stored X.
    DrawRubberBand(FResize.X);
    int32_t x = std::clamp(X, FResize.MinX, FResize.MaxX);
    int32_t b = FResize.Column;
    int32_t a = set->NextVisible(b);
    int32_t oldB = set->GetWidth(b, n);
    int32_t oldA = a < set->Count() ? set->GetWidth(a, n) : 0;
    // The two columns share their old total. With MinX 20, widths 100 and 80 and the border
    // dropped at 150, they become 130 and 50.
    int32_t widthB = x - FResize.MinX;
    int32_t widthA = oldA + oldB + FResize.MinX - x;
    // A column left with two pixels or less is hidden by giving it width 0.
    set->SetWidth(b, n, widthB > 2 ? widthB : 0);
    if (a < set->Count()) set->SetWidth(a, n, widthA > 2 ? widthA : 0);
    InvalidateList(ListIndex);
    FView.SetHeaderCursor(ListIndex, GrabbableBorder(ListIndex, X) >= 0 ? crHSplit : crDefault);
    return;
  }
  if (Button != mbRight) return;
  // The menu's click handlers run later and know their column only through these two fields.
  FMenuList = ListIndex;
  FMenuColumn = set->ColumnAt(X - ColumnsLeft(ListIndex), n);
  int32_t column = FMenuColumn;
  // The first and last columns cannot be edited, and neither can a miss, which gives a negative
  // column.
  bool editable = column >= 1 && column < set->Count() - 1;
  int32_t id = column >= 0 ? set->GetID(column) : -1;
  TMenuItem* align = ColumnMenuItem(miAlign);
  if (editable) {
    // Any alignment other than left is ticked as right, a centred column included.
    bool right = set->GetAlign(column) != 0;
    align->Items(0)->SetChecked(!right);
    align->Items(1)->SetChecked(right);
  }
  int32_t count = FColumnPopup->Items()->Count();
  for (int32_t i = 0; i < count; ++i) {
    TMenuItem* item = ColumnMenuItem(i);
    if (item->IsLine()) continue;
    if (i < 9) item->SetCaption(ListColumnCaption(char(item->Tag())));
    bool enabled = editable;
    // Hiding stays possible only while more than three columns are visible, the same limit that
    // GrabbableBorder uses.
    if (i == miHide) enabled = editable && set->VisibleCount() > 3;
    // The last item, Reset, concerns the whole set and so works wherever the header was clicked.
    if (i == count - 1) enabled = true;
    item->SetEnabled(enabled);
    // Ticks the field that the column shows now. The Align item is left out, since its sub-items
    // carry the ticks.
    if (i != miAlign) item->SetChecked(i < 9 && item->Tag() == id);
  }
  TControl* header = FView.ListHeader(ListIndex);
  FColumnPopup->SetPopupComponent(header);
  TPoint p = header ? header->ClientToScreen(TPoint{X, Y}) : TPoint{X, Y};
  FView.PopupColumnMenu(FColumnPopup, p.x, p.y);
}

// Adds the items in the order that ColumnMenuTags, miAlign and miHide count on. Field captions
// stay empty until SetColumnMenuTags fills them in.
void TListViews::BuildColumnPopup() {
  FColumnPopup = new TCoolMenu(nullptr);
  // The menu opens from ListHeaderMouseUp, which must first store the column and set the ticks.
  FColumnPopup->SetAutoPopup(false);
  TMenuItem* root = FColumnPopup->Items();
  for (int32_t i = 0; i < 9; ++i) {
    TMenuItem* item = NewItem(FColumnPopup, "", 0);
    item->OnClick = TNotifyEvent(this, &TListViews::ColumnItemClick);
    root->Add(item);
  }
  root->Add(NewItem(FColumnPopup, "-", 0));
  TMenuItem* align = NewItem(FColumnPopup, "", 0);
  align->SetName("menColAlign");
  // These tags are the alignment codes that DrawCellText reads, passed on unchanged by
  // menColAlignClick. SetColumnMenuTags walks the top level only and does not overwrite them.
  for (auto [caption, tag] : {std::pair<const char*, int32_t>{"Left", 0}, {"Right", 2}}) {
    TMenuItem* sub = NewItem(FColumnPopup, caption, tag);
    sub->OnClick = TNotifyEvent(this, &TListViews::AlignItemClick);
    align->Add(sub);
  }
  root->Add(align);
  root->Add(NewItem(FColumnPopup, "-", 0));
  TMenuItem* hide = NewItem(FColumnPopup, "", 0);
  hide->OnClick = TNotifyEvent(this, &TListViews::HideItemClick);
  root->Add(hide);
  root->Add(NewItem(FColumnPopup, "-", 0));
  TMenuItem* reset = NewItem(FColumnPopup, "", 0);
  reset->OnClick = TNotifyEvent(this, &TListViews::ResetItemClick);
  root->Add(reset);
  SetColumnMenuTags();
}

void TListViews::SetColumnMenuTags() {
  TMenuItem* root = FColumnPopup->Items();
  for (int32_t i = 0; i < root->Count() && i < int32_t(std::size(ColumnMenuTags)); ++i) {
    TMenuItem* item = root->Items(i);
    // Separators keep tag 0 and their "-" caption, which is what makes them lines.
    if (item->IsLine()) continue;
    item->SetTag(ColumnMenuTags[i]);
    item->SetCaption(LoadLangStr(ColumnMenuTags[i]));
  }
}

void TListViews::ColumnItemClick(TObject* Sender) { menColumnClick(static_cast<TMenuItem*>(Sender)); }
void TListViews::AlignItemClick(TObject* Sender) { menColAlignClick(static_cast<TMenuItem*>(Sender)); }

// To be called after any change to the list's set: it clears the cached pointer, so the next row
// drawn looks the set up again.
void TListViews::InvalidateList(int32_t ListIndex) {
  FCache.Columns = nullptr;
  if (TListControl* list = ListOf(ListIndex)) list->Invalidate();
  if (TControl* header = FView.ListHeader(ListIndex)) header->Invalidate();
}

void TListViews::menColumnClick(TMenuItem* Item) {
  THeaderColumns* set = GetHeaderColumns(FMenuList);
  // The set is picked afresh at the click, so the stored column is checked against its present
  // size.
  if (!set || FMenuColumn < 0 || FMenuColumn >= set->Count()) return;
  // The tags of the nine field items are column ids, so the column keeps its place and width and
  // shows another field.
  set->SetID(FMenuColumn, int32_t(Item->Tag()));
  InvalidateList(FMenuList);
}

void TListViews::menColAlignClick(TMenuItem* Item) {
  THeaderColumns* set = GetHeaderColumns(FMenuList);
  if (!set || FMenuColumn < 0 || FMenuColumn >= set->Count()) return;
  set->SetAlign(FMenuColumn, int32_t(Item->Tag()));
  InvalidateList(FMenuList);
}

void TListViews::menColHideClick() {
  THeaderColumns* set = GetHeaderColumns(FMenuList);
  if (!set || FMenuColumn < 0 || FMenuColumn >= set->Count()) return;
  int32_t a = set->NextVisible(FMenuColumn);
  // The freed width goes to the next visible column, or to the one before when the next is the
  // last column. Column 0 never takes it; if no other is left, nothing is hidden.
  if (a >= set->Count() - 1) a = set->PrevVisible(FMenuColumn);
  if (a <= 0) return;
  int32_t n = LineCount(FMenuList);
  // The width must be handed over before it is set to 0: neighbours of 100 and 60 become 160 and
  // 0.
  set->SetWidth(a, n, set->GetWidth(a, n) + set->GetWidth(FMenuColumn, n));
  set->SetWidth(FMenuColumn, n, 0);
  InvalidateList(FMenuList);
}

void TListViews::menColumnResetClick() {
  THeaderColumns* set = GetHeaderColumns(FMenuList);
  if (!set) return;
  // This also resets the other lists that share the set.
  set->ResetToDefaults();
  InvalidateList(FMenuList);
}

// ---------------------------------------------------------------------------------
// Header clicks and focus.

void TListViews::ListHeaderClick(int32_t ListIndex) {
  if (ListIndex >= liGroupList && ListIndex <= liPlayLists) {
    FView.FocusTree(FView.ActiveGroupTree());
  } else if (TListControl* list = ListOf(ListIndex)) {
    list->SetFocus();
  }
}

void TListViews::ListHeaderDblClick(int32_t ListIndex, int32_t X) {
  if (ListIndex >= liGroupList && ListIndex <= liPlayLists) {
    int32_t tree = FHost.PlayListsVisible() ? int32_t(liPlayLists) : FView.ActiveGroupTree();
    int32_t nodes = FView.TreeNodeCount(tree);
    // Expands all nodes while at least one is closed, else collapses them: 5 of 12 open expands,
    // 12 of 12 collapses.
    FView.ExpandAllNodes(tree, FView.TreeExpandedCount(tree) < nodes);
    return;
  }
  if (ListIndex != liFileList || FHost.PlayListsVisible()) return;
  TListControl* list = ListOf(liFileList);
  THeaderColumns* set = GetHeaderColumns(liFileList);
  if (!list || !set) return;
  int32_t column = set->ColumnAt(X - ColumnsLeft(liFileList), list->Items()->Count());
  // Without the archive list, the number column cannot be sorted by. It stands for the active
  // column, so the next test ends the call.
  if (column == 0 && !FHost.ArchivListVisible()) column = set->ActiveColumn();
  if (column < 0 || set->IsActive(column)) return;
  set->SetActive(column, true);
  FCache.Columns = nullptr;
  FLists.RefreshList(list);
  list->Invalidate();
  // Lets the sorted file list appear before the groups are sorted, which may take longer.
  FView.ProcessMessages();
  int32_t tree = FView.ActiveGroupTree();
  // Sorting below changes the order of the lines stored in the groups, so the group archive is
  // marked as changed.
  if (tree == liGroupList) FView.MarkArchiveChanged();
  if (TOutlineModel* model = FHost.Archive().GetGroupTree(tree)) {
    char sortColumn = GetSortColumnId(tree);
    TOutlineNode* selected = model->SelectedNode();
    for (int32_t i = 1; i <= model->ItemCount(); ++i) {
      TOutlineNode* node = model->Items(i);
      if (node == selected) continue;
      if (TStringList* lines = TArchive::NodeList(node)) SortList(lines, sortColumn);
    }
  }
  list->Invalidate();
  if (TControl* header = FView.ListHeader(liFileList)) header->Invalidate();
}

void TListViews::ListBoxFocusChanged(int32_t ListIndex, bool Focused) {
  // The header's text colour depends on the focus, as does the writer border's.
  if (TControl* header = FView.ListHeader(ListIndex)) header->Invalidate();
  if (ListIndex == liRipper && FHost.WriterMode())
    if (TControl* border = FView.WriterBorder()) border->Invalidate();
  TListControl* list = ListOf(ListIndex);
  if (Focused && list) FHost.ShowEntryFades(ListIndex, list->ItemIndex());
}

// ---------------------------------------------------------------------------------
// Scrolling.

void TListViews::UpdateListSlider(int32_t ListIndex) {
  // Setting the slider can lead back here through ListSliderChange and a redraw, since drawing a
  // row calls this method. The flag ends that circle.
  if (FUpdatingSlider) return;
  FUpdatingSlider = true;
  if (TListControl* list = ListOf(ListIndex)) {
    // The highest top index: 100 entries in 320 pixels with rows of 16 give 80. A list that fits
    // entirely gives 0.
    int32_t max = std::max(list->Items()->Count() - list->ClientHeight() / list->ItemHeight(), 0);
    FView.SetListSlider(ListIndex, max, list->TopIndex());
  } else if (ListIndex >= liGroupList && ListIndex <= liPlayLists) {
    int32_t max = std::max(FView.TreeNodeCount(ListIndex) - FHost.TreeVisibleRows(ListIndex), 0);
    // When all nodes fit, the tree returns to its first row, so that none stays scrolled out of
    // sight.
    if (max == 0) FView.SetTreeTopRow(ListIndex, 0);
    FView.SetListSlider(ListIndex, max, FView.TreeTopRow(ListIndex));
  }
  FUpdatingSlider = false;
}

void TListViews::ListSliderChange(int32_t ListIndex, int32_t Position) {
  if (TListControl* list = ListOf(ListIndex)) {
    list->SetTopIndex(Position);
    return;
  }
  if (ListIndex < liGroupList || ListIndex > liPlayLists) return;
  // The trees share one slider position, which goes to the tree that is visible now, whatever
  // index was given.
  int32_t tree = FHost.TreeVisible(liGroupList)    ? int32_t(liGroupList)
                 : FHost.TreeVisible(liArchivList) ? int32_t(liArchivList)
                                                   : int32_t(liPlayLists);
  if (FView.TreeNodeCount(tree) > FHost.TreeVisibleRows(tree)) FView.SetTreeTopRow(tree, Position);
}

void TListViews::MoveListSlider(int32_t ListIndex, int32_t Lines) {
  int32_t max = 0, top = 0;
  if (TListControl* list = ListOf(ListIndex)) {
    max = std::max(list->Items()->Count() - list->ClientHeight() / list->ItemHeight(), 0);
    top = list->TopIndex();
  } else if (ListIndex >= liGroupList && ListIndex <= liPlayLists) {
    int32_t tree = FHost.PlayListsVisible() ? int32_t(liPlayLists) : FView.ActiveGroupTree();
    max = std::max(FView.TreeNodeCount(tree) - FHost.TreeVisibleRows(tree), 0);
    top = FView.TreeTopRow(tree);
  } else {
    return;
  }
  int32_t position = std::clamp(top + Lines, 0, max);
  FView.SetListSlider(ListIndex, max, position);
  ListSliderChange(ListIndex, position);
  // Reads the position back, so the slider shows where the list really ended up.
  UpdateListSlider(ListIndex);
}

void TListViews::btnListScrollUpMouseDown(int32_t ListIndex, TMouseButton Button) {
  if (Button != mbLeft) return;
  // Scrolling a tree by hand ends remote browsing first; the list boxes have no such state.
  if (ListIndex >= liGroupList) FView.ResetRemoteBrowse();
  MoveListSlider(ListIndex, -5);
}

void TListViews::btnListScrollDownMouseDown(int32_t ListIndex, TMouseButton Button) {
  if (Button != mbLeft) return;
  if (ListIndex >= liGroupList) FView.ResetRemoteBrowse();
  MoveListSlider(ListIndex, 5);
}

// ---------------------------------------------------------------------------------
// Keys.

bool TListViews::ListBoxKeyDown(int32_t ListIndex, WORD Key, TShiftState Shift) {
  // The result tells the caller whether the key is used up; the binding then clears it. Keys that
  // move or leave the selection also drop the letters typed so far for the search.
  bool tree = ListIndex >= liGroupList && ListIndex <= liPlayLists;
  if (tree) FView.ResetRemoteBrowse();
  bool modifiers = Shift.Contains(ssShift) || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt);
  switch (Key) {
    case VK_ESCAPE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME: FLists.ClearTypeAhead(); return false;
    case VK_LEFT:
    case VK_RIGHT: FLists.ClearTypeAhead(); return true;
    case VK_UP:
    // Up and Down go on to the list box unless a modifier is held, in which case they are
    // swallowed.
    case VK_DOWN: FLists.ClearTypeAhead(); return modifiers;
    case VK_SPACE:
      if (!tree) return false;
      FView.ToggleSelectedNode(ListIndex);
      FLists.ClearTypeAhead();
      // The space also arrives as a key press. While this flag is set, ListBoxKeyPress swallows
      // it, so it does not start a search.
      FSpaceHeld = true;
      return true;
    case VK_INSERT:
    case VK_DELETE: break;
    default: return false;
  }
  FLists.ClearTypeAhead();
  // Insert and Delete work without modifiers, and not on the archive tree or on a file list that
  // shows the archive's titles.
  if (modifiers || ListIndex == liArchivList || (ListIndex == liFileList && FHost.ArchivListVisible())) return false;
  bool archive = ListIndex == liFileList || ListIndex == liGroupList || ListIndex == liPlayLists;
  // Holding this right takes away the changes, so true means blocked. The decks and the ripper are
  // not affected.
  if (archive && FHost.HasRight(rtArchiveReadOnly)) return false;
  TListControl* list = ListOf(ListIndex);
  if (Key == VK_INSERT) {
    switch (ListIndex) {
      case liFileList: FLists.btnFileListAddDirClick(); break;
      case liDeck1:
      case liDeck2: btnPlayListAddClick(ListIndex); break;
      case liRipper:
        if (!FHost.ReaderMode()) FLists.LoadFilesIntoList(list, LoadLangStr(40), false);
        break;
      case liGroupList: FLists.menGroupsAddClick(ListIndex, FView.SelectedNode(ListIndex)); break;
      case liPlayLists: FLists.menGroupsAddSubClick(ListIndex, FView.SelectedNode(ListIndex)); break;
      default: break;
    }
  } else if (tree) {
    // An empty tree has no node to remove.
    if (FView.TreeNodeCount(ListIndex) > 0) FLists.menGroupsRemoveClick(ListIndex, FView.SelectedNode(ListIndex));
  } else if (ListIndex != liRipper || !FHost.ReaderMode()) {
    FLists.btnListRemoveClick(ListIndex);
  }
  // The key counts as used even where nothing was done, as with Insert on the ripper list in
  // reader mode.
  return true;
}

// A deck list's add button takes the file list's selected titles while the file list
// shows, else titles from the open dialog; the ripper list's takes waves, or any title in
// writer mode.
void TListViews::btnPlayListAddClick(int32_t ListIndex) {
  TListControl* list = ListOf(ListIndex);
  if (!list) return;
  if (ListIndex == liRipper) {
    FLists.LoadFilesIntoList(list, FHost.WriterMode() ? AudioFileFilter : LoadLangStr(40), false);
    return;
  }
  if (ListIndex != liDeck1 && ListIndex != liDeck2) return;
  TListControl* files = ListOf(liFileList);
  // The file list is used as the source only when it is visible, enabled and has a selection; if
  // one of these fails, the open dialog comes instead.
  if (FView.ExplorerVisible() && files && files->Enabled() && files->SelCount() > 0)
    FLists.InsertFromControl(files, list, -1);
  else
    FLists.LoadFilesIntoList(list, AudioFileFilter, false);
}

void TListViews::ListBoxKeyUp(int32_t ListIndex, WORD Key) {
  // Releasing the space bar lets typed characters through to the search again.
  if (Key == VK_SPACE && ListIndex >= liGroupList && ListIndex <= liPlayLists) FSpaceHeld = false;
}

bool TListViews::ListBoxKeyPress(int32_t ListIndex, const std::string& Key) {
  if (FSpaceHeld) return true;
  return FLists.ListBoxKeyPress(ListIndex, Key);
}

void TListViews::ListBoxExit() { FLists.ClearTypeAhead(); }
