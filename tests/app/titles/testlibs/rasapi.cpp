// A remote-access library of the tests. MM_TEST_RAS lists the connections as
// "handle:state,handle:state"; every hang-up is appended to the file MM_TEST_RAS_LOG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Answers connection queries from the text in MM_TEST_RAS instead of a real service. Connections
// parses the variable again on each call, so a test can change the list without reloading the
// library. The exports use plain byte offsets in the caller's buffers through Put32 and Get32. A
// hang-up is only logged, so the connection stays listed until the variable changes.
struct TConn {
  uint32_t Handle, State;
};
// "7:3,9:1" gives handle 7 in state 3 and handle 9 in state 1. An unset variable gives no
// connections, and an item without a colon is skipped.
std::vector<TConn> Connections() {
  std::vector<TConn> out;
  const char* spec = std::getenv("MM_TEST_RAS");
  std::string s = spec ? spec : "";
  size_t pos = 0;
  while (pos < s.size()) {
    size_t comma = s.find(',', pos);
    std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    size_t colon = item.find(':');
    if (colon != std::string::npos)
      out.push_back(TConn{uint32_t(std::stoul(item.substr(0, colon))), uint32_t(std::stoul(item.substr(colon + 1)))});
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}
void Put32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }
uint32_t Get32(const uint8_t* P) {
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t RasEnumConnectionsA(void* Buffer, uint32_t* Size,
                                                                               uint32_t* Count) {
  auto* b = static_cast<uint8_t*>(Buffer);
  if (Get32(b) != 412) return 632;  // the entry size is checked as the platform does
  auto conns = Connections();
  // Two connections need 824 bytes. With less room, the needed size is returned along with 603, so
  // the caller can enlarge the buffer and retry.
  if (*Size < conns.size() * 412) {
    *Size = uint32_t(conns.size() * 412);
    return 603;
  }
  for (size_t i = 0; i < conns.size(); ++i) {
    Put32(b + i * 412, 412);
    Put32(b + i * 412 + 4, conns[i].Handle);
  }
  *Count = uint32_t(conns.size());
  return 0;
}

extern "C" __attribute__((visibility("default"))) uint32_t RasGetConnectStatusA(uint32_t Handle, void* Status) {
  auto* s = static_cast<uint8_t*>(Status);
  if (Get32(s) != 160) return 632;
  for (auto& c : Connections())
    if (c.Handle == Handle) {
      Put32(s + 4, c.State);
      return 0;
    }
  return 6;
}

extern "C" __attribute__((visibility("default"))) uint32_t RasHangUpA(uint32_t Handle) {
  if (const char* log = std::getenv("MM_TEST_RAS_LOG"))
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%u\n", Handle);
      std::fclose(f);
    }
  return 0;
}
