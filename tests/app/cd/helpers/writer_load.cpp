// Loads the recording library as the program does, from this program's own folder, and
// prints what came of it: "loaded 0|1", two recorder lists' results, each message box's
// text, each log line.
#include <cstdio>
#include <string>

#include "cd/Writer.h"
#include "headless/Headless.h"
#include "present/Present.h"
#include "win/Log.h"
#include "win/Windows.h"

int main() {
  std::string error;
  if (!mmpresent::StartPresentation("headless", error)) return 2;
  mmwindows::ConnectPresentation();
  SetLogSink([](const std::string& Line) { std::printf("log %s\n", Line.c_str()); });
  bool loaded = LoadWriterLibrary();
  std::printf("loaded %d\n", loaded ? 1 : 0);
  std::printf("bound %d\n", brannock::DirTree_GetTotalDiscSpace || brannock::CDR_GetLastError ? 1 : 0);
  std::printf("devices %d\n", InitWriterDevices(true));
  std::printf("devices %d\n", InitWriterDevices(true));
  auto& headless = dynamic_cast<mmpresent::THeadlessPresentation&>(mmpresent::Presentation());
  for (const auto& box : headless.MessageBoxes()) std::printf("box %s\n", box.Text.c_str());
  FreeWriterLibrary();
  return 0;
}
