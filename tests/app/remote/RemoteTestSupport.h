#pragma once
// Helpers of the remote units' tests: COM ports mapped to in-memory pairs, and the far
// end of a pair driven as a unit would drive it.
#include <gtest/gtest.h>

#include <string>

#include "app/titles/AppTestSupport.h"
#include "remote/FastCrypt.h"
#include "serial/Comm.h"
#include "win/Files.h"
#include "win/Registry.h"
#include "win/Sync.h"

namespace remotetest {

// Maps COM<Number> to a terminal path or a pair end.
inline void MapPort(int Number, const std::string& Target) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\Serial", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  const std::string name = "COM" + std::to_string(Number);
  RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Target.c_str()), DWORD(Target.size() + 1));
  RegCloseKey(key);
}

// The far end of a link: a comm handle written and read without the component.
class TPeer {
 public:
  explicit TPeer(int Number) {
    Handle = CreateFileA(("COM" + std::to_string(Number)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    Event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  }
  ~TPeer() {
    if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    CloseHandle(Event);
  }
  bool Ok() const { return Handle != INVALID_HANDLE_VALUE; }
  void Write(const std::string& Bytes) {
    OVERLAPPED ov{};
    ov.hEvent = Event;
    DWORD n = 0;
    if (!WriteFile(Handle, Bytes.data(), DWORD(Bytes.size()), &n, &ov) && GetLastError() == ERROR_IO_PENDING)
      GetOverlappedResult(Handle, &ov, &n, TRUE);
  }
  std::string Read() {
    std::string all;
    char buffer[4096];
    while (true) {
      OVERLAPPED ov{};
      ov.hEvent = Event;
      DWORD n = 0;
      if (!ReadFile(Handle, buffer, sizeof buffer, &n, &ov) || n == 0) break;
      all.append(buffer, n);
    }
    return all;
  }
  void Line(DWORD Function) { EscapeCommFunction(Handle, Function); }
  DWORD Modem() {
    DWORD s = 0;
    GetCommModemStatus(Handle, &s);
    return s;
  }
  HANDLE Handle = INVALID_HANDLE_VALUE;
  HANDLE Event = nullptr;
};

}  // namespace remotetest

namespace remotetest {

// A stand-in USB device of the driver library, on a pair end.
inline void AddUsbDevice(int Number, const std::string& Description, const std::string& Serial, const std::string& Port,
                         const std::string& Fail = "") {
  HKEY key;
  const std::string name = "Software\\Drennic\\Serial\\FTDI\\" + std::to_string(Number);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto set = [&](const char* Value, const std::string& Text) {
    RegSetValueEx(key, Value, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()), DWORD(Text.size() + 1));
  };
  set("Description", Description);
  set("SerialNumber", Serial);
  set("Port", Port);
  if (!Fail.empty()) set("Fail", Fail);
  RegCloseKey(key);
}

// A value a stand-in device recorded; -1 when there is none.
inline int64_t UsbDeviceValue(int Number, const std::string& Name) {
  HKEY key;
  const std::string path = "Software\\Drennic\\Serial\\FTDI\\" + std::to_string(Number);
  if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  DWORD value = 0, type = 0, size = sizeof value;
  LONG r = RegQueryValueEx(key, Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? int64_t(value) : -1;
}

}  // namespace remotetest

namespace remotetest {

// The unit's side: scrambles what it sends, descrambles what it gets, and follows the
// text reset that reseeds both directions.
class TUnitSim {
 public:
  explicit TUnitSim(int Number = 2) : Peer(Number) {}
  bool Ok() const { return Peer.Ok(); }
  void Send(const std::string& Plain) {
    std::string s = Plain;
    for (char& c : s) c = char(Tx.Scramble(uint8_t(c)));
    Peer.Write(s);
  }
  // Everything received since the last call, descrambled.
  std::string Take() {
    std::string got;
    for (char c : Peer.Read()) {
      const char p = char(Rx.Descramble(uint8_t(c)));
      got += p;
      if (Text) {
        if (p == '\r') {
          // The twenty zeros after the reset line reseed both directions.
          if (Line == std::string(20, '0') && LastLine.rfind("Z166=", 0) == 0) {
            Rx.State = FastCryptSeed;
            Tx.State = FastCryptSeed;
          }
          LastLine = Line;
          Line.clear();
        } else {
          Line += p;
        }
      }
    }
    return got;
  }
  TPeer Peer;
  TFastCrypter Rx, Tx;
  bool Text = true;
  std::string Line, LastLine;
};

}  // namespace remotetest

#include "remote/Serial.h"

namespace remotetest {

// How many blocks (each Block) an open link takes before it refuses one, with RTS/CTS
// flow against a peer whose RTS is off (nothing leaves meanwhile); the blocks are purged
// and the flow mode restored after (one the sending thread had taken may still leave). A
// whole, empty queue takes SerialBlockCount; a block lost from the pool, or one still
// queued, makes it fewer, a block given back twice more.
inline int32_t BlocksTaken(TSerial& Serial, const std::string& Block = "b") {
  const eFlowControl Flow = Serial.FlowMode();
  Serial.SetFlowMode(fcRTS_CTS);
  int32_t Taken = 0;
  try {
    for (; Taken <= SerialBlockCount; ++Taken) Serial.SendBlock(Block.data(), int32_t(Block.size()));
  } catch (const ESerialError&) {
  }
  Serial.PurgeTx();
  Serial.SetFlowMode(Flow);
  return Taken;
}

}  // namespace remotetest
