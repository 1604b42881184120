// The standard "Edit" class: single-line and multi-line text with a caret, a selection
// by mouse and keys, typing, and the clipboard of the presentation. Positions count
// characters (code points); the text messages count bytes of UTF-8.
#include <algorithm>
#include <string>

#include "present/Present.h"
#include "rtl/Text.h"
#include "vcl/StdControlsPrivate.h"
#include "win/Resources.h"

using namespace mmwindows::internal;

namespace {

constexpr int32_t Margin = 1;  // between the border and the text
// In force until EM_LIMITTEXT sets a smaller one; a limit of 0 brings it back.
constexpr int32_t DefaultLimit = 0x7FFFFFFE;

// State of one edit, made in WM_NCCREATE and freed in WM_NCDESTROY. Anchor and Caret are indexes
// into Text from 0 to its size. The caret end moves and the anchor stays, so either may be the
// larger and users take their minimum and maximum; equal values mean no selection. Line starts are
// not kept but worked out from Text when needed, so a change of text has no cache to refresh.
struct TEditState {
  std::u32string Text;
  int32_t Anchor = 0, Caret = 0;  // the selection runs between them
  int32_t Limit = DefaultLimit;
  // CaretPoint, PositionAt and Paint all subtract this from x. They must agree, or clicks and the
  // caret would miss the drawn text.
  int32_t ScrollX = 0;  // pixels scrolled off at the left
  int32_t TopLine = 0;  // multi-line: the first line shown
  bool Modified = false;
  bool Dragging = false;
  HFONT Font = nullptr;
  char32_t Mask = 0;  // a password edit shows this character for each one
};

std::u32string Decode(std::string_view Text) {
  std::u32string out;
  // DecodeUtf8 moves i past the bytes it has read; the loop has no step of its own.
  for (size_t i = 0; i < Text.size();) out.push_back(DecodeUtf8(Text, i));
  return out;
}

std::string Encode(const std::u32string& Text, size_t From = 0, size_t To = std::u32string::npos) {
  std::string out;
  // Brings the default end, npos, down to the size of the text.
  To = std::min(To, Text.size());
  for (size_t i = From; i < To; ++i) AppendUtf8(out, Text[i]);
  return out;
}

// Read from the window each time, because EM_SETREADONLY and EM_SETPASSWORDCHAR change the style
// later.
DWORD EditStyleOf(HWND Wnd) { return DWORD(GetWindowLongPtr(Wnd, GWL_STYLE)); }
bool Multi(HWND Wnd) { return (EditStyleOf(Wnd) & ES_MULTILINE) != 0; }

// Lines of a multi-line text: their starts, split after each "\n" (a "\r" before it is
// part of the break).
std::vector<int32_t> LineStarts(const std::u32string& Text, bool Multi) {
  // There is at least one line, even in an empty text. "ab\r\ncd" gives {0, 4}, and a text ending
  // in "\n" has an empty last line.
  std::vector<int32_t> starts{0};
  if (!Multi) return starts;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == U'\n') starts.push_back(int32_t(i + 1));
  return starts;
}

int32_t LineEnd(const std::u32string& Text, const std::vector<int32_t>& Starts, size_t Line) {
  int32_t end = Line + 1 < Starts.size() ? Starts[Line + 1] - 1 : int32_t(Text.size());
  if (end > Starts[Line] && Text[size_t(end) - 1] == U'\r') --end;
  return end;
}

size_t LineOf(const std::vector<int32_t>& Starts, int32_t Pos) {
  return size_t(std::upper_bound(Starts.begin(), Starts.end(), Pos) - Starts.begin() - 1);
}

// Measures with the control's font on a scratch DC.
class TMeasure {
 public:
  explicit TMeasure(HFONT Font, char32_t Mask = 0) : FDC(CreateCompatibleDC(nullptr)), FMask(Mask) {
    // The same font as Paint selects, so measured widths match the drawn text.
    SelectObject(FDC, ControlFont(Font));
    TEXTMETRIC tm{};
    GetTextMetrics(FDC, &tm);
    // Never below 1, because PositionAt and ShowCaretPosition divide by it.
    LineHeight = std::max<int32_t>(1, tm.tmHeight);
  }
  ~TMeasure() { DeleteDC(FDC); }
  int32_t Width(const std::u32string& Text, int32_t From, int32_t To) const {
    if (To <= From) return 0;
    // With a mask, the width depends only on the number of characters. The drawing calls take
    // UTF-8, so the byte count passed on can be larger than To - From.
    std::string s = FMask ? Encode(std::u32string(size_t(To - From), FMask)) : Encode(Text, size_t(From), size_t(To));
    SIZE size{};
    GetTextExtentPoint32(FDC, s.c_str(), int32_t(s.size()), &size);
    return size.cx;
  }
  int32_t LineHeight = 1;

 private:
  HDC FDC;
  char32_t FMask;
};

struct TView {
  RECT Client{};
  std::vector<int32_t> Starts;
  int32_t LineHeight = 1;
};

// Where a line's text starts (before scrolling), by the alignment style.
int32_t LineLeft(HWND Wnd, const TEditState& S, const TMeasure& M, const RECT& Client, int32_t From, int32_t To) {
  DWORD align = EditStyleOf(Wnd) & (ES_CENTER | ES_RIGHT);
  int32_t room = Client.right - Client.left - 2 * Margin;
  int32_t width = M.Width(S.Text, From, To);
  // Text wider than the room starts at the margin instead of left of it. In a client 100 wide the
  // room is 98; a text of 40 starts at 1 + 58 = 59 when right-aligned and at 1 + 29 = 30 when
  // centred.
  if (align == ES_RIGHT) return Margin + std::max(0, room - width);
  if (align == ES_CENTER) return Margin + std::max(0, (room - width) / 2);
  return Margin;
}

// Turns a position into the client point of its left edge, the reverse of PositionAt. The point
// may lie outside the client area; ShowCaretPosition relies on that to see how far to scroll.
POINT CaretPoint(HWND Wnd, const TEditState& S, const TMeasure& M, int32_t Pos) {
  RECT client;
  GetClientRect(Wnd, &client);
  auto starts = LineStarts(S.Text, Multi(Wnd));
  size_t line = LineOf(starts, Pos);
  int32_t end = LineEnd(S.Text, starts, line);
  int32_t x = LineLeft(Wnd, S, M, client, starts[line], end) + M.Width(S.Text, starts[line], Pos) - S.ScrollX;
  int32_t y = (int32_t(line) - S.TopLine) * M.LineHeight;
  return POINT{x, y};
}

// The position nearest to a client point.
int32_t PositionAt(HWND Wnd, const TEditState& S, const TMeasure& M, POINT P) {
  RECT client;
  GetClientRect(Wnd, &client);
  auto starts = LineStarts(S.Text, Multi(Wnd));
  // A point above the window counts as the first row shown. Rows below the text are clamped to the
  // last line next.
  int32_t row = P.y < 0 ? 0 : P.y / M.LineHeight;
  size_t line = size_t(std::clamp<int32_t>(S.TopLine + row, 0, int32_t(starts.size()) - 1));
  int32_t from = starts[line], to = LineEnd(S.Text, starts, line);
  int32_t left = LineLeft(Wnd, S, M, client, from, to) - S.ScrollX;
  int32_t best = from;
  // Measures the line's start up to each position until one lies right of the point. Widths of
  // whole prefixes are used, as the drawn text is placed by them too.
  for (int32_t i = from; i <= to; ++i) {
    int32_t x = left + M.Width(S.Text, from, i);
    if (x > P.x) {
      int32_t before = left + M.Width(S.Text, from, i - 1 < from ? from : i - 1);
      // Picks the nearer of the two edges. With edges at 10 and 18, a point at 12 gives the left
      // position and one at 15 the right; a tie at 14 goes right.
      return (P.x - before) < (x - P.x) && i > from ? i - 1 : i;
    }
    best = i;
  }
  // Right of the text the result is the line's end, before its break.
  return best;
}

// Scrolls so that the caret is inside the client area.
void ShowCaretPosition(HWND Wnd, TEditState& S) {
  TMeasure m(S.Font, S.Mask);
  RECT client;
  GetClientRect(Wnd, &client);
  int32_t width = client.right - client.left;
  if (EditStyleOf(Wnd) & (ES_AUTOHSCROLL)) {
    POINT p = CaretPoint(Wnd, S, m, S.Caret);
    // Scrolls a quarter of the width further than needed, so some text before the caret shows.
    // With a width of 100, ScrollX 80 and the caret at -9, ScrollX becomes 80 - 9 - 1 - 25 = 45
    // and the caret stands at 26.
    if (p.x < Margin) S.ScrollX = std::max(0, S.ScrollX + p.x - Margin - width / 4);
    // To the right it moves by just the overshoot: a caret at 105 in a width of 100 scrolls by 7
    // and ends at 98.
    if (p.x > width - Margin - 1) S.ScrollX += p.x - (width - Margin - 1);
    if (S.ScrollX < 0) S.ScrollX = 0;
  } else {
    S.ScrollX = 0;
  }
  if (Multi(Wnd)) {
    auto starts = LineStarts(S.Text, true);
    int32_t line = int32_t(LineOf(starts, S.Caret));
    int32_t rows = std::max<int32_t>(1, (client.bottom - client.top) / m.LineHeight);
    if (line < S.TopLine) S.TopLine = line;
    if (line >= S.TopLine + rows) S.TopLine = line - rows + 1;
  }
}

void Paint(HWND Wnd, HDC DC, TEditState& S) {
  RECT client;
  GetClientRect(Wnd, &client);
  DWORD style = EditStyleOf(Wnd);
  bool enabled = IsWindowEnabled(Wnd) != FALSE;
  bool readOnly = (style & ES_READONLY) != 0;
  // Read-only and disabled edits take the colours of static text.
  HBRUSH brush = ControlBrush(Wnd, DC, readOnly || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                              readOnly || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
  FillRect(DC, &client, brush);
  HGDIOBJ oldFont = SelectObject(DC, ControlFont(S.Font));
  COLORREF textColor = enabled ? GetTextColor(DC) : GetSysColor(COLOR_GRAYTEXT);
  TMeasure m(S.Font, S.Mask);
  auto starts = LineStarts(S.Text, (style & ES_MULTILINE) != 0);
  bool focused = GetFocus() == Wnd;
  // Without the focus the selection stays in the state but is not drawn, unless ES_NOHIDESEL asks
  // for it.
  bool showSel = focused || (style & ES_NOHIDESEL);
  int32_t selFrom = std::min(S.Anchor, S.Caret), selTo = std::max(S.Anchor, S.Caret);
  SetBkMode(DC, TRANSPARENT);
  for (size_t line = size_t(std::max(0, S.TopLine)); line < starts.size(); ++line) {
    int32_t y = (int32_t(line) - S.TopLine) * m.LineHeight;
    // Only lines that start below the window are left out, so a partly visible last row is still
    // drawn.
    if (y >= client.bottom) break;
    int32_t from = starts[line], to = LineEnd(S.Text, starts, line);
    int32_t x = LineLeft(Wnd, S, m, client, from, to) - S.ScrollX;
    // Three runs: before, inside and after the selection.
    int32_t cuts[4] = {from, std::clamp(selFrom, from, to), std::clamp(selTo, from, to), to};
    // Puts the whole line into the first run.
    if (!showSel) cuts[1] = cuts[2] = to;
    for (int run = 0; run < 3; ++run) {
      if (cuts[run + 1] <= cuts[run]) continue;
      std::string part = S.Mask ? Encode(std::u32string(size_t(cuts[run + 1] - cuts[run]), S.Mask))
                                : Encode(S.Text, size_t(cuts[run]), size_t(cuts[run + 1]));
      // Measured from the line's start and not from the run before, so each run begins where
      // CaretPoint would put the caret.
      int32_t left = x + m.Width(S.Text, from, cuts[run]);
      int32_t width = m.Width(S.Text, cuts[run], cuts[run + 1]);
      if (run == 1) {
        RECT sel{left, y, left + width, y + m.LineHeight};
        FillRect(DC, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(DC, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(DC, textColor);
      }
      TextOut(DC, left, y, part.c_str(), int32_t(part.size()));
    }
  }
  // The caret is part of the painting, so moving it needs a repaint; Moved and Changed both ask
  // for one. A selection hides it.
  if (focused && selFrom == selTo) {
    // The caret: a line of the text's height, inverted.
    POINT p = CaretPoint(Wnd, S, m, S.Caret);
    RECT caret{p.x, p.y, p.x + 1, p.y + m.LineHeight};
    InvertRect(DC, &caret);
  }
  SelectObject(DC, oldFont);
}

// Called after Text has changed. EN_UPDATE goes out before the repaint is asked for and EN_CHANGE
// after it; scrolling comes first, so both handlers find the caret's position settled.
void Changed(HWND Wnd, TEditState& S, bool Notify = true) {
  S.Modified = true;
  ShowCaretPosition(Wnd, S);
  if (Notify) NotifyParent(Wnd, EN_UPDATE);
  InvalidateRect(Wnd, nullptr, TRUE);
  if (Notify) NotifyParent(Wnd, EN_CHANGE);
}

// For a new caret or selection with the text unchanged: no notification goes to the parent and
// Modified stays as it is.
void Moved(HWND Wnd, TEditState& S) {
  ShowCaretPosition(Wnd, S);
  InvalidateRect(Wnd, nullptr, TRUE);
}

// Replaces the selection with Text as a user would type it (case styles, the limit, a
// single line without line breaks, and the width without ES_AUTOHSCROLL); false when
// nothing of it fits.
bool ReplaceSelection(HWND Wnd, TEditState& S, std::u32string Text, bool Notify = true) {
  DWORD style = EditStyleOf(Wnd);
  for (auto& c : Text) {
    if (style & ES_UPPERCASE) c = UpCaseCodePoint(c);
    if (style & ES_LOWERCASE) c = LowCaseCodePoint(c);
  }
  if (!(style & ES_MULTILINE)) {
    // A single line keeps what comes before the first line break.
    size_t cut = Text.find_first_of(U"\r\n");
    if (cut != std::u32string::npos) Text.resize(cut);
  }
  int32_t from = std::min(S.Anchor, S.Caret), to = std::max(S.Anchor, S.Caret);
  // The selected characters make room, since they are about to go. With a limit of 10, 8
  // characters and 3 of them selected, 10 - (8 - 3) = 5 may come in. The room is negative when the
  // limit was set below the present length, hence the bound of 0 below.
  int64_t room = int64_t(S.Limit) - (int64_t(S.Text.size()) - (to - from));
  bool cut = false;
  if (int64_t(Text.size()) > room) {
    Text.resize(size_t(std::max<int64_t>(0, room)));
    cut = true;
  }
  std::u32string next = S.Text.substr(0, size_t(from)) + Text + S.Text.substr(size_t(to));
  if (!(style & (ES_AUTOHSCROLL | ES_MULTILINE))) {
    // Without horizontal scrolling the text may not grow past the window.
    TMeasure m(S.Font, S.Mask);
    RECT client;
    GetClientRect(Wnd, &client);
    int32_t room = client.right - client.left - 2 * Margin;
    // Drops characters from the end of the new text, never from what was there, until the whole
    // line fits.
    while (!Text.empty() && m.Width(next, 0, int32_t(next.size())) > room) {
      Text.pop_back();
      next = S.Text.substr(0, size_t(from)) + Text + S.Text.substr(size_t(to));
      cut = true;
    }
  }
  // Sent as soon as something was left out, even if the rest still goes in.
  if (cut && Notify) NotifyParent(Wnd, EN_MAXTEXT);
  // An empty Text over a selection is a deletion and goes on; cut, Delete and Backspace use that.
  // With no selection either, nothing changes and no EN_CHANGE is sent.
  if (Text.empty() && from == to) return false;
  S.Text = std::move(next);
  // The caret ends behind the new text and the selection is gone.
  S.Anchor = S.Caret = from + int32_t(Text.size());
  Changed(Wnd, S, Notify);
  return true;
}

void Copy(const TEditState& S) {
  int32_t from = std::min(S.Anchor, S.Caret), to = std::max(S.Anchor, S.Caret);
  // Without a selection the clipboard keeps what it has.
  if (from < to) mmpresent::Presentation().SetClipboardText(Encode(S.Text, size_t(from), size_t(to)));
}

bool Writable(HWND Wnd) { return !(EditStyleOf(Wnd) & ES_READONLY); }

// Anything above the space counts, punctuation included, so "foo," is one word.
bool IsWordChar(char32_t C) { return C > U' ' && C != U'\t'; }

// Skips the gap before Pos and then the word. In "foo, bar" the end, 8, goes to 5, and 5 goes to
// 0.
int32_t WordLeft(const TEditState& S, int32_t Pos) {
  while (Pos > 0 && !IsWordChar(S.Text[size_t(Pos) - 1])) --Pos;
  while (Pos > 0 && IsWordChar(S.Text[size_t(Pos) - 1])) --Pos;
  return Pos;
}

// Skips the rest of the word and then the gap, so it lands on the start of the next word: in "foo,
// bar" from 0 to 5.
int32_t WordRight(const TEditState& S, int32_t Pos) {
  int32_t n = int32_t(S.Text.size());
  while (Pos < n && IsWordChar(S.Text[size_t(Pos)])) ++Pos;
  while (Pos < n && !IsWordChar(S.Text[size_t(Pos)])) ++Pos;
  return Pos;
}

// Handles a key and tells whether it was used; EditProc passes the others to the default handling.
// The movement keys set pos and meet at the end, while the editing keys return on their own.
bool KeyDown(HWND Wnd, TEditState& S, WPARAM Key) {
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  int32_t n = int32_t(S.Text.size()), pos = S.Caret;
  auto starts = LineStarts(S.Text, Multi(Wnd));
  size_t line = LineOf(starts, pos);
  switch (Key) {
    case VK_LEFT:
      // Without Shift, an arrow key first collapses a selection to its edge on that side.
      // Otherwise the caret moves by a word with Control or by one character, taking "\r\n" as one
      // so that it does not stop inside a line break.
      if (!shift && S.Anchor != S.Caret)
        pos = std::min(S.Anchor, S.Caret);
      else
        pos = control
                  ? WordLeft(S, pos)
                  : std::max(0, pos - (pos >= 2 && S.Text[size_t(pos) - 1] == U'\n' && S.Text[size_t(pos) - 2] == U'\r'
                                           ? 2
                                           : 1));
      break;
    case VK_RIGHT:
      // The mirror of the left arrow: to the right edge of a selection, or over a whole "\r\n".
      if (!shift && S.Anchor != S.Caret)
        pos = std::max(S.Anchor, S.Caret);
      else
        pos = control
                  ? WordRight(S, pos)
                  : std::min(
                        n, pos + (pos + 1 < n && S.Text[size_t(pos)] == U'\r' && S.Text[size_t(pos) + 1] == U'\n' ? 2
                                                                                                                  : 1));
      break;
    case VK_HOME: pos = control ? 0 : starts[line]; break;
    case VK_END: pos = control ? n : LineEnd(S.Text, starts, line); break;
    case VK_UP:
    case VK_DOWN: {
      if (!Multi(Wnd)) return false;
      size_t target = Key == VK_UP ? (line == 0 ? 0 : line - 1) : std::min(line + 1, starts.size() - 1);
      // On the first or last line the caret stays, but the code after the switch still drops the
      // selection when Shift is up.
      if (target == line) break;
      TMeasure m(S.Font, S.Mask);
      POINT p = CaretPoint(Wnd, S, m, pos);
      // Shifts the caret's point by a line and takes the nearest position there, so the caret
      // keeps its place in pixels, not its character count.
      p.y += (int32_t(target) - int32_t(line)) * m.LineHeight;
      pos = PositionAt(Wnd, S, m, p);
      break;
    }
    case VK_DELETE:
      if (!Writable(Wnd)) return true;
      if (shift) {  // Shift + Delete cuts
        Copy(S);
        ReplaceSelection(Wnd, S, U"");
        return true;
      }
      if (S.Anchor == S.Caret) {
        if (S.Caret >= n) return true;
        // With nothing selected, the next character, or a whole "\r\n", is selected and then
        // replaced by nothing.
        S.Anchor =
            S.Caret +
            (S.Caret + 1 < n && S.Text[size_t(S.Caret)] == U'\r' && S.Text[size_t(S.Caret) + 1] == U'\n' ? 2 : 1);
      }
      ReplaceSelection(Wnd, S, U"");
      return true;
    case VK_INSERT:
      if (control)
        Copy(S);
      else if (shift && Writable(Wnd))
        SendMessage(Wnd, WM_PASTE, 0, 0);
      return true;
    default: return false;
  }
  S.Caret = pos;
  // With Shift held the anchor stays, and so the selection grows or shrinks.
  if (!shift) S.Anchor = pos;
  Moved(Wnd, S);
  return true;
}

// Takes the typed characters, including the codes that Control with a letter produces: the
// letter's place in the alphabet, so 3, 22 and 24 for C, V and X.
void Char(HWND Wnd, TEditState& S, WPARAM Code) {
  switch (Code) {
    case 1:  // Control + A
      S.Anchor = 0;
      S.Caret = int32_t(S.Text.size());
      Moved(Wnd, S);
      return;
    // Sent as messages, so keys and programs go through the same checks for read-only and password
    // edits.
    case 3: SendMessage(Wnd, WM_COPY, 0, 0); return;
    case 22: SendMessage(Wnd, WM_PASTE, 0, 0); return;
    case 24: SendMessage(Wnd, WM_CUT, 0, 0); return;
    case VK_BACK:
      if (!Writable(Wnd)) return;
      if (S.Anchor == S.Caret) {
        if (S.Caret == 0) return;
        // Selects the character before the caret, or a whole "\r\n", for the deletion below.
        S.Anchor =
            S.Caret -
            (S.Caret >= 2 && S.Text[size_t(S.Caret) - 1] == U'\n' && S.Text[size_t(S.Caret) - 2] == U'\r' ? 2 : 1);
      }
      ReplaceSelection(Wnd, S, U"");
      return;
    case VK_RETURN:
      // A line break is stored as two characters, the form LineEnd and the caret keys expect.
      if (Multi(Wnd) && Writable(Wnd)) ReplaceSelection(Wnd, S, U"\r\n");
      return;
  }
  // Other control codes do not enter the text; a tab does, but only in a multi-line edit.
  if (Code < 32 && Code != VK_TAB) return;
  if (Code == VK_TAB && !Multi(Wnd)) return;
  if (!Writable(Wnd)) return;
  ReplaceSelection(Wnd, S, std::u32string(1, char32_t(Code)));
}

LRESULT EditProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) {
    auto* s = MakeControlState<TEditState>(Wnd);
    auto* create = reinterpret_cast<const CREATESTRUCT*>(L);
    // The window's name at creation is the first text. It is set directly, so no notification is
    // sent for it.
    if (create && create->lpszName) s->Text = Decode(create->lpszName);
    if (create && (create->style & ES_PASSWORD) && !(create->style & ES_MULTILINE)) s->Mask = U'*';
    // A single line holds no line break; the creation text, WM_SETTEXT and ReplaceSelection each
    // cut at the first one.
    if (!(create && (create->style & ES_MULTILINE))) {
      size_t cut = s->Text.find_first_of(U"\r\n");
      if (cut != std::u32string::npos) s->Text.resize(cut);
    }
  }
  auto* s = ControlState<TEditState>(Wnd);
  if (!s) return DefVisualWindowProc(Wnd, Msg, W, L);
  switch (Msg) {
    case WM_NCDESTROY: FreeControlState<TEditState>(Wnd); break;
    // A multi-line edit needs Enter and Tab for itself, which a dialog would otherwise take.
    // DLGC_HASSETSEL tells the dialog that the text can be selected with EM_SETSEL.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (Multi(Wnd) ? DLGC_WANTALLKEYS : 0);
    // Paint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Wnd, &ps);
      Paint(Wnd, dc, *s);
      EndPaint(Wnd, &ps);
      return 0;
    }
    case WM_SIZE:
      ShowCaretPosition(Wnd, *s);
      InvalidateRect(Wnd, nullptr, TRUE);
      break;
    case WM_SETFONT:
    case WM_GETFONT: {
      LRESULT result;
      CommonControlMessage(Wnd, Msg, W, L, s->Font, false, result);
      return result;
    }
    case WM_SETTEXT: {
      std::u32string text = Decode(L ? reinterpret_cast<LPCSTR>(L) : "");
      if (!Multi(Wnd)) {
        size_t cut = text.find_first_of(U"\r\n");
        if (cut != std::u32string::npos) text.resize(cut);
      }
      if (text.size() > size_t(s->Limit)) text.resize(size_t(s->Limit));
      s->Text = std::move(text);
      // The old positions may lie beyond the new text, so they are reset with it.
      s->Anchor = s->Caret = 0;
      s->ScrollX = 0;
      s->TopLine = 0;
      s->Modified = false;
      // The window's own title follows, for FindWindow and the like.
      std::string utf8 = Encode(s->Text);
      DefVisualWindowProc(Wnd, Msg, W, reinterpret_cast<LPARAM>(utf8.c_str()));
      // Only a single-line edit reports a text set by the program; a multi-line one stays silent.
      bool single = !Multi(Wnd);
      if (single) NotifyParent(Wnd, EN_UPDATE);
      InvalidateRect(Wnd, nullptr, TRUE);
      if (single) NotifyParent(Wnd, EN_CHANGE);
      return TRUE;
    }
    // Bytes and not characters: "é" counts as 2.
    case WM_GETTEXTLENGTH: return LRESULT(Encode(s->Text).size());
    case WM_GETTEXT: {
      if (W == 0 || !L) return 0;
      // W includes the closing zero, so the text may take W - 1 bytes.
      std::string text = Utf8Cap(Encode(s->Text), size_t(W) - 1);
      std::copy(text.begin(), text.end(), reinterpret_cast<char*>(L));
      reinterpret_cast<char*>(L)[text.size()] = 0;
      return LRESULT(text.size());
    }
    case WM_ENABLE: InvalidateRect(Wnd, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
      InvalidateRect(Wnd, nullptr, TRUE);
      NotifyParent(Wnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->Dragging = false;
      InvalidateRect(Wnd, nullptr, TRUE);
      NotifyParent(Wnd, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != Wnd) SetFocus(Wnd);
      TMeasure m(s->Font, s->Mask);
      POINT p{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))};
      int32_t pos = PositionAt(Wnd, *s, m, p);
      if (Msg == WM_LBUTTONDBLCLK) {
        // The word under the pointer.
        int32_t from = pos, to = pos, n = int32_t(s->Text.size());
        while (from > 0 && IsWordChar(s->Text[size_t(from) - 1])) --from;
        while (to < n && IsWordChar(s->Text[size_t(to)])) ++to;
        // Spaces are no part of a word, so the selection is empty when the position has them on
        // both sides.
        s->Anchor = from;
        s->Caret = to;
      } else {
        s->Caret = pos;
        // With Shift the old anchor stays, and the selection reaches from there to the click.
        if (!(W & MK_SHIFT)) s->Anchor = pos;
        s->Dragging = true;
        // Keeps the moves coming when the pointer leaves the window; Moved then scrolls so that
        // the caret stays in view.
        SetCapture(Wnd);
      }
      Moved(Wnd, *s);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->Dragging && GetCapture() == Wnd) {
        TMeasure m(s->Font, s->Mask);
        POINT p{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))};
        int32_t pos = PositionAt(Wnd, *s, m, p);
        // Moves within the same character need no repaint.
        if (pos != s->Caret) {
          s->Caret = pos;
          Moved(Wnd, *s);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->Dragging) {
        s->Dragging = false;
        if (GetCapture() == Wnd) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED: s->Dragging = false; return 0;
    case WM_KEYDOWN:
      if (KeyDown(Wnd, *s, W)) return 0;
      break;
    case WM_CHAR: Char(Wnd, *s, W); return 0;
    case WM_CUT:
      // A password never leaves its edit.
      if (!Writable(Wnd) || s->Mask) return 0;
      Copy(*s);
      ReplaceSelection(Wnd, *s, U"");
      return 0;
    case WM_COPY:
      if (!s->Mask) Copy(*s);
      return 0;
    case EM_SETPASSWORDCHAR:
      if (Multi(Wnd)) return 0;
      // A mask of 0 shows the text again. The style bit is kept in step with it.
      s->Mask = char32_t(W);
      SetWindowLongPtr(Wnd, GWL_STYLE, LONG_PTR(W ? EditStyleOf(Wnd) | ES_PASSWORD : EditStyleOf(Wnd) & ~ES_PASSWORD));
      InvalidateRect(Wnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR: return LRESULT(s->Mask);
    case WM_PASTE:
      if (Writable(Wnd)) ReplaceSelection(Wnd, *s, Decode(mmpresent::Presentation().ClipboardText()));
      return 0;
    case WM_CLEAR:
      if (Writable(Wnd)) ReplaceSelection(Wnd, *s, U"");
      return 0;
    case EM_GETSEL: {
      int32_t from = std::min(s->Anchor, s->Caret), to = std::max(s->Anchor, s->Caret);
      if (W) *reinterpret_cast<DWORD*>(W) = DWORD(from);
      if (L) *reinterpret_cast<DWORD*>(L) = DWORD(to);
      // The result has only 16 bits for each end, so position 70000 is given as 65535; the two
      // pointers, when given, receive the full values.
      return LRESULT(MAKELONG(WORD(std::min(from, 0xFFFF)), WORD(std::min(to, 0xFFFF))));
    }
    case EM_SETSEL: {
      // -1 as the start takes the selection away; a negative end means the end of the text.
      int32_t n = int32_t(s->Text.size());
      int32_t from = int32_t(W), to = int32_t(L);
      if (from == -1) {
        s->Anchor = s->Caret;
      } else {
        if (to < 0 || to > n) to = n;
        from = std::clamp(from, 0, n);
        // With 5 characters, (0, -1) sets the anchor to 0 and the caret to 5. A start behind the
        // end is allowed, since users of the pair sort it.
        s->Anchor = from;
        s->Caret = to;
      }
      Moved(Wnd, *s);
      return 0;
    }
    // Read-only stops the user, not the program: this message changes the text without asking
    // Writable.
    case EM_REPLACESEL: ReplaceSelection(Wnd, *s, Decode(L ? reinterpret_cast<LPCSTR>(L) : "")); return 0;
    // A text already longer than the new limit stays; only later insertions are held back.
    case EM_LIMITTEXT: s->Limit = W == 0 || W > WPARAM(DefaultLimit) ? DefaultLimit : int32_t(W); return 0;
    case EM_GETLIMITTEXT: return s->Limit;
    case EM_SETREADONLY: {
      LONG_PTR style = GetWindowLongPtr(Wnd, GWL_STYLE);
      // The style bit is the only record of this state; Writable and Paint read it.
      SetWindowLongPtr(Wnd, GWL_STYLE, W ? (style | LONG_PTR(ES_READONLY)) : (style & ~LONG_PTR(ES_READONLY)));
      InvalidateRect(Wnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETMODIFY: return s->Modified ? TRUE : FALSE;
    case EM_SETMODIFY: s->Modified = W != 0; return 0;
    case EM_GETLINECOUNT: return LRESULT(LineStarts(s->Text, Multi(Wnd)).size());
    case EM_GETRECT:
      if (L) {
        GetClientRect(Wnd, reinterpret_cast<RECT*>(L));
        InflateRect(reinterpret_cast<RECT*>(L), -Margin, 0);
      }
      return 0;
    case EM_SCROLLCARET: Moved(Wnd, *s); return TRUE;
    // No earlier text is kept, so there is nothing to undo.
    case EM_CANUNDO:
    case EM_UNDO: return FALSE;
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

}  // namespace

namespace mmwindows::internal {

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK, which selects a word.
void RegisterEditClass() { RegisterControlClass("Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, IDC_IBEAM); }

}  // namespace mmwindows::internal
