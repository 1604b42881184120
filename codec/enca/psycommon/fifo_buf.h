#pragma once
// The masking model's two containers of recent signal: a circular float buffer that keeps
// the last n samples without moving them, and a FIFO of k frames of m floats whose pushes
// rotate frame pointers, so only the new frame is copied.
#include <cstdint>

#include "errorhnd.h"

struct FloatModuleBuffer {
  int32_t Size;
  int32_t WritePos;
  int32_t ReadPos;
  float* Data;
};

// Null when memory runs out or n is below 1. The floats are not cleared.
FloatModuleBuffer* CreateFloatModuleBuffer(int32_t N);
void DeleteFloatModuleBuffer(FloatModuleBuffer* Buffer);
// Appends count floats (at most n) at the write position.
void WriteFloatModuleBuffer(FloatModuleBuffer* Buffer, const float* Source, int32_t Count);
void WriteZerosFloatModuleBuffer(FloatModuleBuffer* Buffer, int32_t Count);
// Copies count floats beginning delay samples behind the write position; neither position
// moves. Delay and count are at most n: larger values are refused and nothing is copied
// (returns false).
bool ReadFloatModuleBuffer(const FloatModuleBuffer* Buffer, float* Destination, int32_t Count, int32_t Delay);
// Copies count floats (at most n) from the read position and advances it.
bool ReadNextFloatModuleBuffer(FloatModuleBuffer* Buffer, float* Destination, int32_t Count);

struct FifoBuffer {
  int32_t FrameLength;  // m
  int32_t Pushed;       // at most the capacity
  int32_t Capacity;     // k
  float* Block;         // k x m floats
  float** Frames;       // index 0 the newest
};

ErrorRecord* CreateFifoBuffer(FifoBuffer** Out, int32_t Capacity, int32_t FrameLength);
void DeleteFifoBuffer(FifoBuffer* Fifo);
int32_t PushFifoBuffer(FifoBuffer* Fifo, const float* Frame);
int32_t PushFifoBufferZero(FifoBuffer* Fifo);
int32_t PushFifoBufferValue(FifoBuffer* Fifo, float Value);
// Frame i (0 the newest); null when fewer than i + 1 frames were pushed.
float* GetFifoBufferFrame(const FifoBuffer* Fifo, int32_t I);
