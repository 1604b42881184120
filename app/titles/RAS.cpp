/*
 * Binds three functions of "rasapi32.dll" and uses them to find the first dial-up connection and
 * to hang one up. LoadRasLibrary has to run first; after FreeRasLibrary the flag and pointers are
 * cleared, so the other calls fall back to doing nothing.
 */
#include "RAS.h"

#include <cstring>

#include "win/Library.h"

bool RasAvailable = false;

namespace {

using TRasEnumConnections = uint32_t (*)(void* Connections, uint32_t* Size, uint32_t* Count);
using TRasGetConnectStatus = uint32_t (*)(HRASCONN Connection, void* Status);
using TRasHangUp = uint32_t (*)(HRASCONN Connection);

HMODULE Library = nullptr;
TRasEnumConnections EnumConnections = nullptr;
TRasGetConnectStatus GetConnectStatus = nullptr;
TRasHangUp HangUp = nullptr;

// Puts the value together from low byte to high, so P needs no alignment.
uint32_t Read32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
void Write32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = uint8_t(V >> (8 * i));
}

}  // namespace

void LoadRasLibrary() {
  if (Library) return;
  // Keeps the system from showing an error box when the library is missing; the former mode is put
  // back right after.
  UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  Library = LoadLibrary("rasapi32.dll");
  SetErrorMode(mode);
  if (!Library) return;
  RasAvailable = true;
  EnumConnections = reinterpret_cast<TRasEnumConnections>(GetProcAddress(Library, "RasEnumConnectionsA"));
  GetConnectStatus = reinterpret_cast<TRasGetConnectStatus>(GetProcAddress(Library, "RasGetConnectStatusA"));
  HangUp = reinterpret_cast<TRasHangUp>(GetProcAddress(Library, "RasHangUpA"));
}

void FreeRasLibrary() {
  if (Library) FreeLibrary(Library);
  Library = nullptr;
  RasAvailable = false;
  EnumConnections = nullptr;
  GetConnectStatus = nullptr;
  HangUp = nullptr;
}

HRASCONN GetActiveRasConnection() {
  if (!RasAvailable || !EnumConnections || !GetConnectStatus) return 0;
  uint8_t connections[RasConnBufferSize] = {};
  // The platform requires the structure size in the first field, here and in the status block,
  // before the call.
  Write32(connections, RasConnSize);
  uint32_t size = RasConnBufferSize, count = 0;
  if (EnumConnections(connections, &size, &count) != 0 || count == 0) return 0;
  // Bytes 0 to 3 of the entry hold its size, 4 to 7 the handle; the status block has the
  // connection state at the same offset.
  HRASCONN first = Read32(connections + 4);
  uint8_t status[RasConnStatusSize] = {};
  Write32(status, RasConnStatusSize);
  if (GetConnectStatus(first, status) != 0 || Read32(status + 4) != RASCS_Connected) return 0;
  return first;
}

void HangUpRasConnection(HRASCONN Connection) {
  if (RasAvailable && HangUp && Connection != 0) HangUp(Connection);
}
