/*
 * Passes the names of dropped files to the caller's handlers one by one, and reads which modifier
 * keys and mouse buttons are down.
 */
#include "MMListUtl.h"

void MMDropFiles(TObject* Sender, HDROP Drop, const TNotifyEvent& OnStart, const TMMFileDropEvent& OnFile,
                 const TNotifyEvent& OnStop) {
  if (OnStart) OnStart(Sender);
  UINT count = DragQueryFile(Drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The first call returns the length without the closing zero, so the second is told one more;
    // a std::string has room for that zero behind its characters.
    std::string name(DragQueryFile(Drop, i, nullptr, 0), '\0');
    name.resize(DragQueryFile(Drop, i, name.data(), UINT(name.size() + 1)));
    if (OnFile) OnFile(Sender, name);
  }
  DragFinish(Drop);
  if (OnStop) OnStop(Sender);
}

TShiftState MMRollShiftState() {
  BYTE keys[256];
  GetKeyboardState(keys);
  TShiftState shift;
  // Only the down bit: the low bit toggles with every press and says nothing of now.
  auto held = [&](int Key) { return (keys[Key] & 0x80) != 0; };
  if (held(VK_SHIFT)) shift.Include(ssShift);
  if (held(VK_CONTROL)) shift.Include(ssCtrl);
  if (held(VK_MENU)) shift.Include(ssAlt);
  if (held(VK_LBUTTON)) shift.Include(ssLeft);
  if (held(VK_RBUTTON)) shift.Include(ssRight);
  if (held(VK_MBUTTON)) shift.Include(ssMiddle);
  return shift;
}
