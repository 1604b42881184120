#pragma once
// What the list controls (the owner-drawn list box and the group list) share: files
// dropped on them from the desktop, and the shift state of the wheel driver's roll
// message.
//
// Threads: the GUI thread.
#include <string>

#include "rtl/Delegate.h"
#include "vcl/Controls.h"
#include "win/ShellApi.h"

// A file dropped from the desktop, reported once per file in the order dropped.
using TMMFileDropEvent = TDelegate<void(TObject* Sender, const std::string& FileName)>;

// OnStart, OnFile for each dropped name in the desktop's order, the drop released, then
// OnStop. Each name is fetched whole, however long: a cut path names another file or none.
void MMDropFiles(TObject* Sender, HDROP Drop, const TNotifyEvent& OnStart, const TMMFileDropEvent& OnFile,
                 const TNotifyEvent& OnStop);

// The roll message carries no keys: Shift, Ctrl, Alt and the buttons as the keyboard
// state has them down now.
TShiftState MMRollShiftState();
