#pragma once
// Shared by the tests of the layouts and file systems: a folder of the test's own with
// files written byte by byte, audio headers built in the test, the events the library
// posts, and the last error's text through the library as the programs read it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/aspi/AspiTestSupport.h"
#include "comps/wave/RiffBuilder.h"
#include "frame/MsgVec.h"

namespace layoutfiles {

namespace fs = std::filesystem;

// Bytes that differ from file to file.
inline std::string Noise(size_t Bytes, uint32_t Seed) {
  std::mt19937 Random(Seed);
  std::string Data(Bytes, '\0');
  for (size_t I = 0; I < Bytes; I += 4) {
    const uint32_t V = Random();
    std::memcpy(&Data[I], &V, std::min<size_t>(4, Bytes - I));
  }
  return Data;
}

// A file of Size zero bytes, sparse.
inline void Sparse(const std::string& Path, uint64_t Size) {
  WriteWholeFile(Path, std::string());
  fs::resize_file(Path, Size);
}

// A WAVE file of CD audio with Bytes of zero samples (and a LIST chunk of odd size before
// its data when asked).
inline std::vector<uint8_t> CdWave(uint32_t Bytes, bool OddList = false) {
  TRiffBuilder b;
  if (OddList) b.Chunk("LIST", "INFOISFT\x05\0\0\0Lavf\0");
  b.Chunk("fmt ", TRiffBuilder::Pcm(2, 44100, 16)).Chunk("data", std::string(Bytes, '\0'));
  return b.Riff();
}

// Runs a shell command: its standard output, and its exit code in Code.
using cdtest::Shell;

// A folder, settings and data folder of the test's own (no real drive), removed at the end.
class TLayoutTest : public cdtest::TCDTest {
 protected:
  void TearDown() override {
    RegisterEventCallback(nullptr, 0);
    cdtest::TCDTest::TearDown();
  }
};

// The events posted, with their first two values (texts copied).
struct TEvent {
  int32_t Event;
  intptr_t Value0, Value1;
  std::string Text;
};
inline std::vector<TEvent>& Events() {
  static std::vector<TEvent> Log;
  return Log;
}
inline int32_t& EventAnswer() {
  static int32_t Answer = 1;
  return Answer;
}
inline int32_t LogEvent(intptr_t, CDREventRecord* E) {
  TEvent Copy{E->Event, E->Values[0], E->Values[1], {}};
  // The file events carry a path.
  if (E->Event == 38 || E->Event == 39 || E->Event == 45) Copy.Text = reinterpret_cast<const char*>(E->Values[0]);
  Events().push_back(Copy);
  return E->Event == 45 ? EventAnswer() : 1;
}
inline void LogEvents() {
  Events().clear();
  EventAnswer() = 1;
  RegisterEventCallback(LogEvent, 0);
}
inline std::vector<int32_t> EventNumbers() {
  std::vector<int32_t> N;
  for (const TEvent& E : Events()) N.push_back(E.Event);
  return N;
}

// The text of a raised error as CDR_GetLastError gives it.
template <class F>
std::string ErrorText(F&& Body, int32_t* Code = nullptr) {
  const int32_t Result = GuardCall([&] {
    Body();
    return 1;
  });
  if (Code) *Code = Result;
  return Result == 1 ? std::string() : std::string(GetLastErrorText(Result));
}

}  // namespace layoutfiles
