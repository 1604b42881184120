#pragma once
// The recording a deck makes for its loop sampler window, appended from the deck's output.
#include <cstdint>
#include <mutex>

// A deck's loop-sampler recording: the newest Size bytes of the deck's output since the
// start mark. The deck's channel appends on its own thread under Lock, which nothing
// holds while it waits for a thread.
struct TLoopBufferRec {
  std::mutex Lock;
  uint8_t* Data = nullptr;
  int32_t Size = 0;
  int32_t Fill = 0;
  // Stream byte positions of the deck's output; negative: at once / no end.
  int32_t StartAt = -1;
  int32_t StopAt = -1;
  int32_t Reserved = 0;
  uint8_t Recording = 0;
};

// What an append did, for the loop-sampler window: bytes dropped from the front, the
// fill after it, and whether the stop mark was reached.
struct TLoopAppend {
  bool Appended = false;
  int32_t Dropped = 0;
  int32_t Fill = 0;
  bool Stop = false;
};
// Appends the part of one output block (its byte position in the stream) that lies
// between the marks; a block longer than the buffer leaves only its last Size bytes.
TLoopAppend AppendLoopBlock(TLoopBufferRec& B, int32_t Position, const uint8_t* Block, int32_t Length);
