#pragma once
// Trace lines for a debug log window: any top-level window of class "TDebugForm" of
// any process of the user. A line travels as a global atom with the registered message
// "MM_LOGGIT", sent synchronously; without such a window nothing happens.
#include <cstdint>
#include <string>

#include "base/WinTypes.h"

extern bool DebugEnabled;
extern int32_t DebugLevel;  // a line is sent when its level is at most this

UINT DebugLogMessage();  // "MM_LOGGIT"

void DebugLogLn(int32_t Level, const std::string& Text);
void DebugLog(int32_t Level, const std::string& Text, bool LineEnd);
void DebugSend(const std::string& Text, bool LineEnd);
