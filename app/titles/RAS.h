#pragma once
// Dial-up connections: the binding to the platform's remote-access library, bound by
// name at start. A network operation notes the connection up before it starts and, when
// there was none, hangs up at its end the one its access made the platform dial.
// Without the library every query answers 0 and hang-up does nothing.
#include <cstdint>

using HRASCONN = uint32_t;

inline constexpr uint32_t RasConnSize = 412;        // one connection entry
inline constexpr uint32_t RasConnBufferSize = 824;  // two entries
inline constexpr uint32_t RasConnStatusSize = 160;
inline constexpr uint32_t RASCS_Connected = 8192;

extern bool RasAvailable;
void LoadRasLibrary();
void FreeRasLibrary();
// The first connection's handle when it is connected; 0 otherwise.
HRASCONN GetActiveRasConnection();
void HangUpRasConnection(HRASCONN Connection);
