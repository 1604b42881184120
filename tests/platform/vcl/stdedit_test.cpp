// The standard "Edit" class through the presentation's input: typing, the caret and the
// selection by keys and mouse, the clipboard, the styles and the text messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "win/StdControls.h"

using vcltest::Pump;
using vcltest::Sys;

namespace {

// Drives the standard edit class from outside: input events and window messages go in, and the
// text, selection, clipboard and captured pixels are read back. Each fixture test gets a fresh top
// window, and MakeEdit puts a focused child edit in it. Notifications reach EditParentProc as
// WM_COMMAND and land in the global Notes, which Swallow also writes to, so the list must be
// cleared before the steps whose notes count. Keys are sent to the top window and reach the
// focused edit, so focus decides who gets them. The last test stands apart and checks the sounds
// that the headless presentation records.
std::vector<std::string> Notes;

// The notification code sits in the high word of W. After the note is taken the message still goes
// on to the default handling.
LRESULT EditParentProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_COMMAND) {
    switch (HIWORD(W)) {
      case EN_CHANGE: Notes.push_back("change"); break;
      case EN_UPDATE: Notes.push_back("update"); break;
      case EN_SETFOCUS: Notes.push_back("setfocus"); break;
      case EN_KILLFOCUS: Notes.push_back("killfocus"); break;
      case EN_MAXTEXT: Notes.push_back("maxtext"); break;
    }
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

// The procedure that Swallow forwards to. It must be set before a message reaches Swallow, and the
// test stores it from the return value of SetWindowLongPtr.
WNDPROC EditOld = nullptr;
// A subclass that swallows the key Up and the character "#" before the edit sees them.
LRESULT Swallow(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  // The two are stopped at different stages: Up as a key press, "#" as a character. The key press
  // belonging to "#" still passes to the edit.
  if ((Msg == WM_KEYDOWN && W == VK_UP) || (Msg == WM_CHAR && W == '#')) {
    Notes.push_back("swallowed");
    return 0;
  }
  return CallWindowProc(EditOld, H, Msg, W, L);
}

class StdEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    vcltest::RegisterTestClass("StdEditParent", EditParentProc);
    Top = CreateWindowEx(0, "StdEditParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                         nullptr);
    // Creating the window can already produce notes, so the list is emptied last.
    Notes.clear();
  }
  void TearDown() override {
    DestroyWindow(Top);
    Pump();
  }
  HWND MakeEdit(DWORD Style, const char* Text = "", int Width = 150, int Height = 20) {
    // The client edge takes two pixels on each side, so an edit placed at (10, 10) has its client
    // area from (12, 12), and a width of 40 leaves 36 for text. The tests' pixel and mouse
    // positions count on this.
    HWND h = CreateWindowEx(WS_EX_CLIENTEDGE, "Edit", Text, WS_CHILD | WS_VISIBLE | Style, 10, 10, Width, Height, Top,
                            reinterpret_cast<HMENU>(intptr_t(7)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    SetFocus(h);
    Pump();
    // Taking the focus notifies the parent too. Clearing after the pump lets a test count from
    // zero, as the first test does with its ten notes.
    Notes.clear();
    return h;
  }
  void Key(uint32_t Vk, std::string Text = "", uint32_t Modifiers = 0) { vcltest::KeyStroke(Top, Vk, Text, Modifiers); }
  void Type(const std::string& Text) {
    for (char c : Text) {
      // Letter keys have the codes of the capitals, so "a" (97) becomes 65, while digits are their
      // own codes. Anything else except a space shares one key code, and the character itself
      // travels as the text. The loop goes byte by byte, so it suits ASCII only.
      uint32_t vk = c >= 'a' && c <= 'z'     ? uint32_t(c - 32)
                    : (c >= '0' && c <= '9') ? uint32_t(c)
                    : c == ' '               ? VK_SPACE
                                             : VK_OEM_2;
      Key(vk, std::string(1, c));
    }
  }
  void Mouse(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Modifiers = 0) {
    // A move carries the left button unless the kind is a release, so a MouseMove sent here is a
    // drag.
    vcltest::Input(Top, Kind, X, Y, Modifiers | (Kind == mmpresent::TEventKind::MouseUp ? 0 : mmpresent::pmLeft));
  }
  static std::pair<DWORD, DWORD> Sel(HWND Edit) {
    DWORD from = 0, to = 0;
    // Both ends come back through the pointers as full 32-bit values, which positions such as
    // 100000 need.
    SendMessage(Edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    return {from, to};
  }
  HWND Top = nullptr;
};

TEST_F(StdEditTest, TypingAndTheEditingKeysChangeTheTextAndNotify) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL);
  Type("hello");
  EXPECT_EQ(GetWindowText(edit), "hello");
  // Five characters give two notes each, the update before the change.
  EXPECT_EQ(Notes.size(), 10u);
  EXPECT_EQ(Notes[0], "update");
  EXPECT_EQ(Notes[1], "change");
  Key(VK_LEFT);
  Key(VK_LEFT);
  // Two steps left from 5 put the caret at 3, so Backspace removes the second "l" at index 2.
  Key(VK_BACK, "\b");
  EXPECT_EQ(GetWindowText(edit), "helo");
  Key(VK_HOME);
  Key(VK_DELETE);
  EXPECT_EQ(GetWindowText(edit), "elo");
  // Deleting at the start left the caret at 0, which becomes the anchor, so Shift + End selects 0
  // to 3.
  Key(VK_END, "", mmpresent::pmShift);
  EXPECT_EQ(Sel(edit), (std::pair<DWORD, DWORD>{0, 3}));
  Type("x");
  EXPECT_EQ(GetWindowText(edit), "x") << "typing replaces the selection";
  // Ctrl + Left and Right jump by words; Shift extends.
  SetWindowText(edit, "one two three");
  SendMessage(edit, EM_SETSEL, 13, 13);
  // In "one two three" the words start at 0, 4 and 8. From the end at 13 the first jump lands on
  // 8, and the shifted one extends from there back to 4.
  Key(VK_LEFT, "", mmpresent::pmControl);
  EXPECT_EQ(Sel(edit).first, 8u);
  Key(VK_LEFT, "", mmpresent::pmControl | mmpresent::pmShift);
  EXPECT_EQ(Sel(edit), (std::pair<DWORD, DWORD>{4, 8}));
  // Characters the single line does not take: Enter and Tab.
  Notes.clear();
  Key(VK_RETURN, "\r");
  EXPECT_EQ(GetWindowText(edit), "one two three");
  EXPECT_TRUE(Notes.empty());
}

TEST_F(StdEditTest, ASubclassSeesTheKeysBeforeTheEdit) {
  HWND edit = MakeEdit(ES_MULTILINE | ES_AUTOHSCROLL, "", 150, 60);
  SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("ab\r\ncd"));
  EditOld = reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Swallow)));
  // The line break counts as two positions: "c" is at 4, "d" at 5 and the end at 6.
  SendMessage(edit, EM_SETSEL, 6, 6);
  Key(VK_UP);
  EXPECT_EQ(Sel(edit).first, 6u) << "the edit never saw Up";
  Key(VK_DOWN);
  // Down has no further line to go to, so Left moves from 6 to 5 and the "x" lands between "c" and
  // "d".
  Key(VK_LEFT);
  Type("#");
  Type("x");
  EXPECT_EQ(GetWindowText(edit), "ab\r\ncxd");
  EXPECT_EQ(std::count(Notes.begin(), Notes.end(), "swallowed"), 2);
  // A multi-line edit takes Enter as a line break and moves between lines.
  SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditOld));
  // The caret stands at 6, after the "x". The break moves it to 8, the start of the third line, so
  // Up from there reaches 4, the start of the second.
  Key(VK_RETURN, "\r");
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
  Key(VK_UP);
  EXPECT_EQ(Sel(edit).first, 4u);
}

TEST_F(StdEditTest, TheClipboardStylesAndLimit) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "copy me");
  SendMessage(edit, EM_SETSEL, 0, -1);
  SendMessage(edit, WM_COPY, 0, 0);
  EXPECT_EQ(mmpresent::Presentation().ClipboardText(), "copy me");
  SendMessage(edit, EM_SETSEL, 5, 7);
  SendMessage(edit, WM_CUT, 0, 0);
  EXPECT_EQ(GetWindowText(edit), "copy ");
  EXPECT_EQ(mmpresent::Presentation().ClipboardText(), "me");
  mmpresent::Presentation().SetClipboardText("line\nnext");
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(GetWindowText(edit), "copy line") << "a single line keeps the first line";
  // Read-only: copying works, changing does not.
  SendMessage(edit, EM_SETREADONLY, TRUE, 0);
  SendMessage(edit, EM_SETSEL, 0, 4);
  // A cut on a read-only edit must not copy either: the clipboard is checked below and still holds
  // the earlier text.
  SendMessage(edit, WM_CUT, 0, 0);
  SendMessage(edit, WM_PASTE, 0, 0);
  SendMessage(edit, WM_CLEAR, 0, 0);
  Type("z");
  EXPECT_EQ(GetWindowText(edit), "copy line");
  EXPECT_EQ(mmpresent::Presentation().ClipboardText(), "line\nnext");
  SendMessage(edit, WM_COPY, 0, 0);
  EXPECT_EQ(mmpresent::Presentation().ClipboardText(), "copy");
  DestroyWindow(edit);

  // The case styles fold the Latin letters; the limit counts characters.
  edit = MakeEdit(ES_UPPERCASE | ES_AUTOHSCROLL);
  SendMessage(edit, EM_LIMITTEXT, 3, 0);
  Key('A', "a");
  // One character in two UTF-8 bytes, sent through Key because Type would split it into two
  // strokes.
  Key(0xDE, "\xC3\xA4");  // ä
  Type("bc");
  // The literal is split because a hex escape takes in all the hex digits that follow, and "B" is
  // one of them.
  EXPECT_EQ(GetWindowText(edit),
            "A\xC3\x84"
            "B");
  // "A", the umlaut and "B" fill the limit of three characters though they take four bytes. The
  // "c" is refused and reported, and the replacement below is refused as well.
  EXPECT_EQ(Notes.back(), "maxtext");
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("zz"));
  EXPECT_EQ(GetWindowText(edit),
            "A\xC3\x84"
            "B");
  // Positions count characters, text lengths bytes; a short buffer cuts on a character.
  SendMessage(edit, EM_SETSEL, 1, 2);
  EXPECT_EQ(Sel(edit), (std::pair<DWORD, DWORD>{1, 2}));
  EXPECT_EQ(GetWindowTextLength(edit), 4);
  char buffer[3];
  // Three bytes leave room for two and the terminator. "A" takes one, and the umlaut's two no
  // longer fit, so it is left out whole.
  EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 3, reinterpret_cast<LPARAM>(buffer)), 1);
  EXPECT_STREQ(buffer, "A");
  EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 3, 0), 0);
}

TEST_F(StdEditTest, WithoutHorizontalScrollingTheTextStopsAtTheWindow) {
  HWND edit = MakeEdit(0, "", 40, 20);
  Type("wwwwwwwwwwwwwwwwwwww");
  int32_t kept = GetWindowTextLength(edit);
  EXPECT_GT(kept, 1);
  // Both bounds are loose because the number that fits depends on the font.
  EXPECT_LT(kept, 20);
  EXPECT_EQ(Notes.back(), "maxtext");
  // With it the text goes on and scrolls; 100 000 characters are taken whole.
  HWND wide = MakeEdit(ES_AUTOHSCROLL, "", 40, 20);
  std::string big(100000, 'x');
  SetWindowText(wide, big.c_str());
  EXPECT_EQ(GetWindowTextLength(wide), 100000);
  SendMessage(wide, EM_SETSEL, 100000, 100000);
  Type("y");
  EXPECT_EQ(GetWindowTextLength(wide), 100001);
  Pump();
}

TEST_F(StdEditTest, TheMouseSetsTheCaretAndSelects) {
  TVirtualClock clock;
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "alpha beta gamma", 200, 20);
  // The edit's client area starts at (12, 12) of the top window.
  Mouse(mmpresent::TEventKind::MouseDown, 13, 15);
  Mouse(mmpresent::TEventKind::MouseUp, 13, 15);
  EXPECT_EQ(Sel(edit), (std::pair<DWORD, DWORD>{0, 0}));
  // A second press at once is a double click: the word.
  Mouse(mmpresent::TEventKind::MouseDown, 13, 15);
  Mouse(mmpresent::TEventKind::MouseUp, 13, 15);
  EXPECT_EQ(Sel(edit), (std::pair<DWORD, DWORD>{0, 5}));
  // Moving the clock on keeps the next press from pairing with the last one as a double click.
  clock.Advance(1000);
  Mouse(mmpresent::TEventKind::MouseDown, 13, 15);
  // The edit ends at x 210, so the drag has left it, yet the selection still follows to 16, the
  // length of the text.
  Mouse(mmpresent::TEventKind::MouseMove, 300, 15);
  Mouse(mmpresent::TEventKind::MouseUp, 300, 15);
  EXPECT_EQ(Sel(edit), (std::pair<DWORD, DWORD>{0, 16})) << "dragged past the end";
  // Shift extends from the anchor.
  clock.Advance(1000);
  SendMessage(edit, EM_SETSEL, 6, 6);
  Mouse(mmpresent::TEventKind::MouseDown, 205, 15, mmpresent::pmShift);
  Mouse(mmpresent::TEventKind::MouseUp, 205, 15, mmpresent::pmShift);
  EXPECT_EQ(Sel(edit), (std::pair<DWORD, DWORD>{6, 16}));
  WNDCLASS info;
  ASSERT_TRUE(GetClassInfo(nullptr, "EDIT", &info)) << "the class name has no case";
  // Without this class style, windows get no double-click messages, and the word selection above
  // depends on them.
  EXPECT_NE(info.style & CS_DBLCLKS, 0u);
}

TEST_F(StdEditTest, TheSelectionCaretAndReadOnlyFaceAreDrawn) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "selected", 120, 20);
  SendMessage(edit, EM_SETSEL, 0, -1);
  Pump();
  auto image = mmwindows::CaptureWindow(Top);
  int highlight = 0;
  // The glyphs have another colour, so the count asks for more than 20 of the 48 pixels rather
  // than all.
  for (int x = 12; x < 60; ++x) highlight += image.At(x, 14) == Sys(COLOR_HIGHLIGHT);
  EXPECT_GT(highlight, 20);
  EXPECT_EQ(image.At(120, 14), Sys(COLOR_WINDOW));
  // Without the focus the selection is hidden (no ES_NOHIDESEL).
  SetFocus(Top);
  Pump();
  image = mmwindows::CaptureWindow(Top);
  highlight = 0;
  for (int x = 12; x < 60; ++x) highlight += image.At(x, 14) == Sys(COLOR_HIGHLIGHT);
  EXPECT_EQ(highlight, 0);
  // The caret at the start, inverted over the window colour.
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, 0);
  Pump();
  image = mmwindows::CaptureWindow(Top);
  EXPECT_EQ(image.At(13, 15), 0x000000u);
  SendMessage(edit, EM_SETREADONLY, TRUE, 0);
  Pump();
  image = mmwindows::CaptureWindow(Top);
  EXPECT_EQ(image.At(120, 14), Sys(COLOR_BTNFACE));
  // The two focus changes are the whole list: selecting, painting and switching to read-only
  // notify nobody.
  EXPECT_EQ(Notes, (std::vector<std::string>{"killfocus", "setfocus"}));
}

}  // namespace

namespace {

// The presentation is shared between tests, so earlier sounds are cleared first. The sounds are
// compared by type and in order.
TEST(MessageBeepTest, TheHeadlessPresentationCountsTheSounds) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  vcltest::Headless().ClearBeeps();
  MessageBeep(0);
  MessageBeep(MB_ICONHAND);
  EXPECT_EQ(vcltest::Headless().Beeps(), (std::vector<UINT>{0, MB_ICONHAND}));
}

}  // namespace
