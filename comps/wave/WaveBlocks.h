#pragma once
// The wave files' memory blocks: a global block (core/MMUtils.h) asked for where running
// out of memory is an answer the caller handles, not an exception.
#include <cstddef>
#include <cstdint>

#include "core/MMUtils.h"
#include "rtl/SysUtils.h"

// A zero-filled global block of Bytes, or nil when memory runs out. GlobalBlockFree
// frees it.
template <class T>
T* BlockNew(size_t Bytes) {
  try {
    return static_cast<T*>(GlobalBlockAlloc(uint32_t(Bytes)));
  } catch (const EOutOfMemory&) {
    return nullptr;
  }
}
