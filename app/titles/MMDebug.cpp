/*
 * Filters trace text by DebugEnabled and DebugLevel and hands what passes to the debug window
 * through a short-lived global atom; DebugSend called directly skips the filter.
 */
#include "MMDebug.h"

#include "rtl/Text.h"
#include "win/Messages.h"
#include "win/Shared.h"
#include "win/Windows.h"

bool DebugEnabled = true;
int32_t DebugLevel = 0;

namespace {

struct TDebugMessages {
  UINT LogIt = RegisterWindowMessage("MM_LOGGIT");
};

const TDebugMessages& Messages() {
  static TDebugMessages messages;
  return messages;
}

}  // namespace

UINT DebugLogMessage() { return Messages().LogIt; }

void DebugSend(const std::string& Text, bool LineEnd) {
  HWND window = FindWindow("TDebugForm", nullptr);
  if (!window) return;
  std::string line = LineEnd ? Text + "\r\n" : Text;
  // The text is cut after the line end is added, so an overlong line loses its CR LF too.
  ATOM atom = GlobalAddAtom(Utf8Copy(line, 1, 255).c_str());
  // SendMessage returns after the window has handled the message, so the atom can be deleted next;
  // a posted message could find it gone.
  SendMessage(window, DebugLogMessage(), WPARAM(atom), 0);
  if (atom) GlobalDeleteAtom(atom);
}

void DebugLog(int32_t Level, const std::string& Text, bool LineEnd) {
  if (DebugEnabled && Level <= DebugLevel) DebugSend(Text, LineEnd);
}

void DebugLogLn(int32_t Level, const std::string& Text) { DebugLog(Level, Text, true); }
