/*
 * Runs the colour, file and font dialogs by translating between the Windows records and the
 * presentation's choosers. Each dialog checks its record, copies the start values into locals,
 * shows the chooser through RunOnMainThread and writes the choice back. The file dialogs share
 * RunFileDialog, which also packs the chosen paths into the caller's buffer. The thread's
 * LastDialogError is cleared at the start of a file or font dialog, so a cancelled one reads as 0.
 */
#include "win/CommDlg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "present/Present.h"
#include "win/Threads.h"

BOOL ChooseColor(CHOOSECOLOR* lpcc) {
  if (!lpcc || lpcc->lStructSize != sizeof(CHOOSECOLOR) || !lpcc->lpCustColors) return FALSE;
  COLORREF color = (lpcc->Flags & CC_RGBINIT) ? lpcc->rgbResult & 0x00FFFFFF : 0;
  COLORREF custom[16];
  for (int i = 0; i < 16; ++i) custom[i] = lpcc->lpCustColors[i] & 0x00FFFFFF;
  bool fullOpen = (lpcc->Flags & CC_FULLOPEN) && !(lpcc->Flags & CC_PREVENTFULLOPEN);
  bool ok = false;
  HWND owner = lpcc->hwndOwner;
  // The chooser fills the locals by reference and they are read right afterwards, so this relies
  // on RunOnMainThread returning only when the call is done.
  RunOnMainThread([&] { ok = mmpresent::Presentation().ChooseColor(owner, color, custom, fullOpen); });
  // Copied back before the result is checked, so edits to the custom colours survive a cancelled
  // dialog.
  for (int i = 0; i < 16; ++i) lpcc->lpCustColors[i] = custom[i];
  if (!ok) return FALSE;
  lpcc->rgbResult = color;
  return TRUE;
}

BOOL ChooseColorA(CHOOSECOLOR* lpcc) { return ChooseColor(lpcc); }

namespace {

// Set outside the lambda given to RunOnMainThread, so it belongs to the thread that asked for the
// dialog, not to the one that showed it.
thread_local DWORD LastDialogError = 0;

// The zero-separated pairs of a filter.
std::vector<std::pair<std::string, std::string>> SplitFilter(LPCSTR Filter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!Filter) return pairs;
  while (*Filter) {
    std::string text = Filter;
    Filter += text.size() + 1;
    // A description with no patterns after it ends the list and is dropped. "Text", "*.txt" and
    // the closing empty string give one pair.
    if (!*Filter) break;
    std::string patterns = Filter;
    Filter += patterns.size() + 1;
    pairs.emplace_back(text, patterns);
  }
  return pairs;
}

// Index of the first character after the last slash: 3 for "/a/b.txt", 0 for a bare name.
size_t NameStart(const std::string& Path) {
  size_t slash = Path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Where the name's extension starts (after its dot), or 0 when it has none.
size_t ExtensionStart(const std::string& Path) {
  // A dot in a folder's name does not count: in "/a.b/c" the last dot is at 2 but the name starts
  // at 5, so the result is 0.
  size_t dot = Path.rfind('.');
  return dot == std::string::npos || dot < NameStart(Path) ? 0 : dot + 1;
}

// Both file dialogs. The caller's buffer is left alone until the result is complete and its size
// known, so a cancelled dialog keeps the start name.
BOOL RunFileDialog(OPENFILENAME* Ofn, bool Save) {
  LastDialogError = 0;
  if (!Ofn || Ofn->lStructSize != sizeof(OPENFILENAME) || !Ofn->lpstrFile || Ofn->nMaxFile == 0) return FALSE;
  mmpresent::TPresentation::TFileChoice choice;
  choice.Save = Save;
  choice.MultiSelect = !Save && (Ofn->Flags & OFN_ALLOWMULTISELECT);
  choice.OverwritePrompt = Save && (Ofn->Flags & OFN_OVERWRITEPROMPT);
  choice.MustExist = !Save && (Ofn->Flags & OFN_FILEMUSTEXIST);
  if (Ofn->lpstrTitle) choice.Title = Ofn->lpstrTitle;
  if (Ofn->lpstrInitialDir) choice.InitialDir = Ofn->lpstrInitialDir;
  choice.Filters = SplitFilter(Ofn->lpstrFilter);
  choice.FilterIndex = Ofn->nFilterIndex ? int32_t(Ofn->nFilterIndex) : 1;
  // The buffer may be full without a terminator, so the search for its end stops at nMaxFile.
  std::string start(Ofn->lpstrFile, strnlen(Ofn->lpstrFile, Ofn->nMaxFile));
  if (!start.empty()) choice.Files.push_back(start);
  bool ok = false;
  HWND owner = Ofn->hwndOwner;
  RunOnMainThread([&] { ok = mmpresent::Presentation().ChooseFile(owner, choice); });
  if (!ok || choice.Files.empty()) return FALSE;
  // A name without an extension takes the default one.
  std::string defExt = Ofn->lpstrDefExt ? Ofn->lpstrDefExt : "";
  // With "txt", "/a/b" becomes "/a/b.txt". A path that ends in a slash has no name to extend and
  // stays as it is.
  for (auto& file : choice.Files)
    if (!defExt.empty() && ExtensionStart(file) == 0 && NameStart(file) < file.size()) file += "." + defExt;
  std::string result;
  WORD offset = 0;
  WORD extension = 0;
  if (choice.Files.size() == 1 || !choice.MultiSelect) {
    const std::string& file = choice.Files.front();
    result = file;
    result.push_back('\0');
    offset = WORD(std::min<size_t>(NameStart(file), 0xFFFF));
    extension = WORD(std::min<size_t>(ExtensionStart(file), 0xFFFF));
  } else {
    // The folder of the first, then the names (all in one folder, as the chooser gives them).
    const std::string& first = choice.Files.front();
    // Drops the slash after the folder except for the root: "/a/b.txt" gives "/a", but "/b.txt"
    // keeps "/", which would otherwise become empty.
    std::string folder = first.substr(0, NameStart(first) > 1 ? NameStart(first) - 1 : NameStart(first));
    result = folder;
    result.push_back('\0');
    // The names start after the folder and its zero: with "/a" the offset is 3.
    offset = WORD(std::min<size_t>(result.size(), 0xFFFF));
    for (auto& file : choice.Files) {
      result += file.substr(NameStart(file));
      result.push_back('\0');
    }
  }
  // Ends the list. A single path gets this second zero too, so the buffer must hold the path's
  // length plus 2.
  result.push_back('\0');
  if (result.size() > Ofn->nMaxFile) {
    LastDialogError = FNERR_BUFFERTOOSMALL;
    if (Ofn->nMaxFile >= 2) {
      // The size goes out as 16 bits, low byte first, capped at 65535: 300 is stored as 0x2C,
      // 0x01.
      size_t need = std::min<size_t>(result.size(), 0xFFFF);
      Ofn->lpstrFile[0] = char(need & 0xFF);
      Ofn->lpstrFile[1] = char(need >> 8);
    }
    return FALSE;
  }
  std::memcpy(Ofn->lpstrFile, result.data(), result.size());
  Ofn->nFileOffset = offset;
  Ofn->nFileExtension = extension;
  if (!choice.Filters.empty())
    Ofn->nFilterIndex = DWORD(std::clamp<int32_t>(choice.FilterIndex, 1, int32_t(choice.Filters.size())));
  if (Ofn->lpstrFileTitle && Ofn->nMaxFileTitle) {
    std::string title = choice.Files.front().substr(NameStart(choice.Files.front()));
    size_t n = std::min<size_t>(title.size(), Ofn->nMaxFileTitle - 1);
    std::memcpy(Ofn->lpstrFileTitle, title.data(), n);
    Ofn->lpstrFileTitle[n] = '\0';
  }
  return TRUE;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* lpofn) { return RunFileDialog(lpofn, false); }
BOOL GetSaveFileName(OPENFILENAME* lpofn) { return RunFileDialog(lpofn, true); }
BOOL GetOpenFileNameA(OPENFILENAME* lpofn) { return GetOpenFileName(lpofn); }
BOOL GetSaveFileNameA(OPENFILENAME* lpofn) { return GetSaveFileName(lpofn); }
DWORD CommDlgExtendedError() { return LastDialogError; }

BOOL ChooseFont(CHOOSEFONT* lpcf) {
  LastDialogError = 0;
  if (!lpcf || lpcf->lStructSize != sizeof(CHOOSEFONT) || !lpcf->lpLogFont) return FALSE;
  LOGFONT& lf = *lpcf->lpLogFont;
  mmpresent::TPresentation::TFontChoice choice;
  if (lpcf->Flags & CF_INITTOLOGFONTSTRUCT) {
    choice.Face = std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    // Either sign is taken as a size in pixels; the way back always writes it negative, which in a
    // LOGFONT means character height rather than cell height.
    choice.PixelHeight = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    choice.Bold = lf.lfWeight >= FW_BOLD;
    choice.Italic = lf.lfItalic != 0;
    choice.Underline = lf.lfUnderline != 0;
    choice.StrikeOut = lf.lfStrikeOut != 0;
  }
  choice.Effects = (lpcf->Flags & CF_EFFECTS) != 0;
  choice.Color = lpcf->rgbColors & 0x00FFFFFF;
  bool ok = false;
  HWND owner = lpcf->hwndOwner;
  RunOnMainThread([&] { ok = mmpresent::Presentation().ChooseFont(owner, choice); });
  if (!ok) return FALSE;
  // Clears what the chooser does not supply, such as width and escapement, and leaves zeros behind
  // the face name, which the copy below relies on for its terminator.
  lf = LOGFONT{};
  // The face is cut to the record's field, never inside a character.
  size_t n = std::min<size_t>(choice.Face.size(), LF_FACESIZE - 1);
  while (n > 0 && n < choice.Face.size() && (uint8_t(choice.Face[n]) & 0xC0) == 0x80) --n;
  std::memcpy(lf.lfFaceName, choice.Face.data(), n);
  lf.lfHeight = -LONG(choice.PixelHeight);
  // Only two weights come back: a start weight of 900 returns as FW_BOLD, one of 500 as FW_NORMAL.
  lf.lfWeight = choice.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = choice.Italic;
  lf.lfUnderline = choice.Underline;
  lf.lfStrikeOut = choice.StrikeOut;
  lf.lfCharSet = DEFAULT_CHARSET;
  // Points at the screen's 96 dots per inch, in tenths.
  lpcf->iPointSize = INT((int64_t(choice.PixelHeight) * 720 + 48) / 96);
  if (choice.Effects) lpcf->rgbColors = choice.Color & 0x00FFFFFF;
  return TRUE;
}

BOOL ChooseFontA(CHOOSEFONT* lpcf) { return ChooseFont(lpcf); }
