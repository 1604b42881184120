#pragma once
// Engine A's error records: an error travels back up the call chain as a return value,
// each caller that passes it on adds a context record (its module and line) at the end.
// A chain belongs to whoever receives it and is freed with DeleteError.
#include <cstdint>

struct ErrorRecord {
  const char* Module;   // the source file's name without folder or extension
  int32_t Line;
  const char* Detail;   // may be null
  const char* Message;  // null in context records
  ErrorRecord* Next;
};

// A new chain of one record (the message printf-style, at most 199 characters), or the
// static fallback record when memory runs out.
ErrorRecord* MakeError(const char* Path, int32_t Line, const char* Detail, const char* Format, ...)
    __attribute__((format(printf, 4, 5)));
// Appends a context record; a null chain stays null, and a chain that cannot grow (no
// memory, or the fallback record) comes back unchanged.
ErrorRecord* AddErrorContext(const char* Path, int32_t Line, const char* Detail, ErrorRecord* Chain);
// Frees a chain; the fallback record is never freed.
void DeleteError(ErrorRecord* Chain);
// The record that stands for an error that could not be allocated.
ErrorRecord* FallbackError();

#define ENCA_ERROR(...) MakeError(__FILE__, __LINE__, nullptr, __VA_ARGS__)
#define ENCA_CONTEXT(chain) AddErrorContext(__FILE__, __LINE__, nullptr, (chain))
