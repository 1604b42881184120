#pragma once
// Engine A's error records: an error travels back up the call chain as a return value,
// each caller that passes it on adds a context record (its module and line) at the end.
// A chain belongs to whoever receives it and is freed with DeleteError.
#include <cstdint>

struct ErrorRecord {
  const char* Module;  // the source file's name without folder or extension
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

// The text of a chain's first record in a client's format: %m module, %n line, %e message,
// %f detail, %# the 16-bit hash of the module name over the line as 8 hex digits, %% a
// percent sign; a percent sign before any other character inserts nothing, and a
// backslash is copied with the character after it. Writes at most Size bytes including
// the terminator and returns the characters the whole text has.
int32_t FormatErrorText(const ErrorRecord* Chain, const char* Format, char* Buffer, int32_t Size);
// Characters of the formatted text plus one for the terminator.
int32_t GetErrorTextLength(const ErrorRecord* Chain, const char* Format);
// The formatted text, or "error message unavailable" cut to fit when the buffer is too
// small; a buffer of size 0 gets nothing.
void GetEncoderErrorText(const ErrorRecord* Chain, const char* Format, int32_t Size, char* Buffer);
// The 16-bit hash of a module name: (hash x 2) xor (c x 257) per character.
uint32_t ModuleHash(const char* Module);
// Banners on the error stream. FatalError returns: a library does not end its host.
void PrintWarning(const char* Message, const char* Path, int32_t Line, const char* Detail);
void FatalError(const char* Message, const char* Path, int32_t Line);

#define ENCA_ERROR(...) MakeError(__FILE__, __LINE__, nullptr, __VA_ARGS__)
#define ENCA_CONTEXT(chain) AddErrorContext(__FILE__, __LINE__, nullptr, (chain))
