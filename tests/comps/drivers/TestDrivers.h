#pragma once
// The test drivers (libmmtestdrivers.so): ASIO and EASI drivers as in-process servers whose
// answers a test sets and whose calls it reads, and whose blocks the test runs one at a
// time on its own thread. Class n of each kind has the id {7E5A0000+n-...} (ASIO) or
// {7E5E0000+n-...} (EASI), n = 0..7.
#include <cstdint>

#include "asio/Asio.h"
#include "easi/Easi.h"

inline constexpr int TestDriverClasses = 8;

inline CLSID TestAsioClass(int N) { return {0x7E5A0000u + uint32_t(N), 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }
inline CLSID TestEasiClass(int N) { return {0x7E5E0000u + uint32_t(N), 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

struct TTestAsioConfig {
  // Answers.
  int32_t InitOk = 1;
  char Error[124] = "the test card is unplugged";
  char Name[32] = "Test Card";
  int32_t Outputs = 2;
  int32_t BufferFrames = 64;
  double Rate = 44100;
  double Rates[4] = {44100, 48000, 0, 0};  // the rates it accepts, 0 ends the list
  int32_t SampleType = ASIOTypeInt32LSB;
  const char* ChannelNames[8] = {};  // nil: "Out <n+1>"
  int32_t OutputReadyResult = ASIOErrNotPresent;
  // What the driver saw.
  int32_t Inits = 0, Starts = 0, Stops = 0, Disposes = 0, Panels = 0, OutputReadys = 0, Objects = 0;
  void* SystemReference = nullptr;
  TASIOCallbacks Callbacks{};
  int32_t BufferCount = 0;
  void* Buffers[128][2] = {};  // by channel: the halves the driver made
  uint64_t Position = 0;
  int32_t NextHalf = 0;
};

struct TTestEasiCall {
  int32_t Slot;  // driver slot, IUnknown's three first
  intptr_t A, B, C, D;
};

struct TTestEasiConfig {
  int32_t InitResult = 0;
  int32_t Channels = 2;
  int32_t Frames = 64;
  int32_t Type = EASITypeFloat32;
  double FullScale = 1.0;
  int32_t Stride = 1;
  int32_t ConstFields = 1;  // IsConst answers
  int32_t Rates[4] = {44100, 0, 0, 0};
  const char* ChannelNames[8] = {};  // nil: "Out <n+1>"
  uint32_t PlayPosition = 0;
  int32_t Answer = 0;  // what the recorded slots answer
  bool NoDriverInterface = false;
  // What the driver saw.
  TTestEasiCall Calls[256] = {};
  int32_t CallCount = 0;
  int32_t Objects = 0;
  IEASIHost* Host = nullptr;
  // Each channel's transfers, index 0 and 1: room for 4096 elements of 8 bytes.
  alignas(8) uint8_t Data[2][8][4096 * 8] = {};
  TEASIXfer Xfers[2][8] = {};
  TEASIXfer Std{};
};

extern "C" {
using TTestAsioConfigProc = TTestAsioConfig* (*)(int N);
using TTestEasiConfigProc = TTestEasiConfig* (*)(int N);
// Runs one block of ASIO class n on the calling thread: the next half is asked for with
// the buffer switch; the half's index, -1 without buffers.
using TTestAsioBlockProc = int32_t (*)(int N);
// Calls the host of EASI class n for transfer Xfer, as the card would.
using TTestEasiBlockProc = int32_t (*)(int N, int32_t Xfer);
}
