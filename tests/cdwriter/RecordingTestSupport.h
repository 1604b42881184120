#pragma once
// Shared by the recording tests: a simulated recorder with the generic recorder class
// over it, client read functions, the events of a recording and the image it leaves.
#include <string>
#include <vector>

#include "DriveTestSupport.h"
#include "LayoutTestSupport.h"
#include "devices/CacheThread.h"

namespace recordingtest {

// The data the client read function delivers; one source at a time.
struct TClientData {
  std::string Data;
  size_t Position = 0;
};
inline TClientData& Client() {
  static TClientData Data;
  return Data;
}
inline void SetClient(const std::string& Data) {
  Client().Data = Data;
  Client().Position = 0;
}
inline int32_t ClientRead(void* Buffer, uint32_t Count) {
  TClientData& c = Client();
  if (c.Position + Count > c.Data.size()) return 0;
  std::memcpy(Buffer, c.Data.data() + c.Position, Count);
  c.Position += Count;
  return 1;
}

// The events of a recording, with the values that matter.
struct TRecordingEvent {
  int32_t Event;
  intptr_t Value0, Value1;
};
inline std::vector<TRecordingEvent>& RecordingEvents() {
  static std::vector<TRecordingEvent> Log;
  return Log;
}
inline int32_t LogRecordingEvent(intptr_t, CDREventRecord* E) {
  RecordingEvents().push_back({E->Event, E->Values[0], E->Values[1]});
  return 1;
}
// The event numbers, a run of 21 or 26 counted once.
inline std::vector<int32_t> EventSequence() {
  std::vector<int32_t> seq;
  for (const TRecordingEvent& e : RecordingEvents())
    if (seq.empty() || seq.back() != e.Event || (e.Event != 21 && e.Event != 26)) seq.push_back(e.Event);
  return seq;
}

class TRecordingTest : public drivetest::TDriveTest {
 protected:
  void SetUp() override {
    drivetest::TDriveTest::SetUp();
    RecordingEvents().clear();
    RegisterEventCallback(LogRecordingEvent, 0);
  }
  void TearDown() override {
    RegisterEventCallback(nullptr, 0);
    CacheSettings().Enabled = 0;
    drivetest::TDriveTest::TearDown();
  }
  // A simulated recorder (started with the others) and the generic recorder class over it
  // (the class of the listed model 010C).
  void AddRecorder(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Values = {}) {
    std::vector<std::pair<std::string, std::string>> all = {{"Kind", "recorder"}};
    all.insert(all.end(), Values.begin(), Values.end());
    AddDrive(Name, all);
  }
  std::unique_ptr<CDWriter> Writer(const std::string& Name) { return Make<CDWriter>(Name, 4, 0x010C); }
  std::string ImageOf(const std::string& Name) {
    std::string cue = aspi::FindSimDrive(Name)->ImageCuePath();
    return cue.substr(0, cue.size() - 4);
  }
  // The WRITE (10) commands a drive received: address and block count.
  std::vector<std::pair<int32_t, uint32_t>> Writes(const std::string& Name) {
    std::vector<std::pair<int32_t, uint32_t>> writes;
    for (auto& cdb : aspi::FindSimDrive(Name)->CommandLog())
      if (cdb.size() >= 10 && cdb[0] == 0x2A) writes.push_back({int32_t(GetBE32(&cdb[2])), GetBE16(&cdb[7])});
    return writes;
  }
  bool Received(const std::string& Name, std::initializer_list<int> Prefix) {
    for (auto& cdb : aspi::FindSimDrive(Name)->CommandLog()) {
      if (cdb.size() < Prefix.size()) continue;
      bool match = true;
      size_t i = 0;
      for (int b : Prefix) {
        if (b >= 0 && cdb[i] != uint8_t(b)) match = false;
        ++i;
      }
      if (match) return true;
    }
    return false;
  }
};

}  // namespace recordingtest
