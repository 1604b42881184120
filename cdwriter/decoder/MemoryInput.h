#pragma once
// The memory input module: a streaming ring that the user feeds while decoding (an empty
// name), or a static block holding the whole stream ("size@name", both hexadecimal, where
// the name is one that MemoryInput_RegisterBlock gave for the block).
#include <cstddef>
#include <cstdint>

#include "Decoder.h"

// Messages.
constexpr int32_t miAppend = 4097;     // streaming: appends what fits, answers the bytes taken
constexpr int32_t miEmpty = 4098;      // streaming: empties the ring
constexpr int32_t miMimeType = 4099;   // the MIME type for the next open (null clears it)
constexpr int32_t miTotalSize = 4100;  // data points to the stream's 32-bit total size

constexpr int32_t MemoryInputRingBytes = 65536;

extern const InputModuleDescriptor MemoryInput_Descriptor;

// Makes a block of memory nameable by a static input; the name is never 0 and never given
// twice (0 when the names are used up or memory is short). The block must stay valid
// until it is unregistered.
uint32_t MemoryInput_RegisterBlock(const void* Data, size_t Size);
int32_t MemoryInput_UnregisterBlock(uint32_t Name);

// A byte ring of Capacity bytes over a data area that the caller owns; one byte always
// stays unused, so it holds at most Capacity - 1 bytes.
struct RingBuffer {
  uint8_t* Start;
  uint8_t* End;
  uint8_t* Write;
  uint8_t* Read;

  void Init(uint8_t* Data, size_t Capacity);
  size_t FreeSpace() const;
  size_t Available() const;
  // Count must not exceed FreeSpace() (Available()); a null source only moves the write
  // pointer, a null destination only skips.
  void Put(const void* Source, size_t Count);
  void Get(void* Destination, size_t Count);
  void AdvanceWrite(size_t Count);
  void AdvanceRead(size_t Count);
};
