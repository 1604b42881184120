/*
 * Sends each log line to the installed sink, or to standard error when there is none, both under
 * one lock, so a sink must not itself log or replace the sink.
 */
#include "win/Log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}
}  // namespace

void LogMessage(const std::string& Text) {
  std::lock_guard<std::mutex> guard(SinkLock());
  if (Sink()) {
    Sink()(Text);
    return;
  }
  std::fprintf(stderr, "%s\n", Text.c_str());
}

void SetLogSink(std::function<void(const std::string&)> NewSink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  Sink() = std::move(NewSink);
}

void OutputDebugString(const char* Text) { LogMessage(Text ? Text : ""); }
