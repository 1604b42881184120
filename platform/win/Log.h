#pragma once
// The log sink of the platform: OutputDebugString and the platform's own reports
// (a damaged settings database, a library that did not load) end up here.
#include <functional>
#include <string>

// Writes one line to the log (standard error unless a sink is installed).
void LogMessage(const std::string& Text);
// Installs a sink that receives every line instead of standard error; an empty
// function restores the default. Tests use it to check what was reported.
void SetLogSink(std::function<void(const std::string&)> Sink);
void OutputDebugString(const char* Text);
