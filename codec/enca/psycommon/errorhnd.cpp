#include "errorhnd.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ErrorRecord Fallback = {"errorhnd", 0, "error()", "errorhnd: the error handler has run out of memory", nullptr};

constexpr size_t MaxMessage = 199;

// The module name of a source path: after its last '/', without the extension.
void ModuleName(const char* Path, const char** Begin, size_t* Length) {
  const char* p = Path ? Path : "";
  const char* slash = std::strrchr(p, '/');
  if (slash) p = slash + 1;
  const char* dot = std::strrchr(p, '.');
  *Begin = p;
  *Length = dot ? size_t(dot - p) : std::strlen(p);
}

// One allocation holds the record and its texts.
ErrorRecord* NewRecord(const char* Path, int32_t Line, const char* Detail, const char* Message) {
  const char* mod;
  size_t modLen;
  ModuleName(Path, &mod, &modLen);
  const size_t detLen = Detail ? std::strlen(Detail) : 0, msgLen = Message ? std::strlen(Message) : 0;
  char* block = static_cast<char*>(std::malloc(sizeof(ErrorRecord) + modLen + detLen + msgLen + 3));
  if (!block) return nullptr;
  auto* r = reinterpret_cast<ErrorRecord*>(block);
  char* text = block + sizeof(ErrorRecord);
  std::memcpy(text, mod, modLen);
  text[modLen] = 0;
  r->Module = text;
  text += modLen + 1;
  r->Detail = nullptr;
  if (Detail) {
    std::memcpy(text, Detail, detLen + 1);
    r->Detail = text;
    text += detLen + 1;
  }
  r->Message = nullptr;
  if (Message) {
    std::memcpy(text, Message, msgLen + 1);
    r->Message = text;
  }
  r->Line = Line;
  r->Next = nullptr;
  return r;
}

}  // namespace

ErrorRecord* FallbackError() { return &Fallback; }

ErrorRecord* MakeError(const char* Path, int32_t Line, const char* Detail, const char* Format, ...) {
  char msg[MaxMessage + 1];
  va_list args;
  va_start(args, Format);
  std::vsnprintf(msg, sizeof msg, Format ? Format : "", args);
  va_end(args);
  ErrorRecord* r = NewRecord(Path, Line, Detail, msg);
  return r ? r : &Fallback;
}

ErrorRecord* AddErrorContext(const char* Path, int32_t Line, const char* Detail, ErrorRecord* Chain) {
  if (!Chain || Chain == &Fallback) return Chain;
  ErrorRecord* last = Chain;
  while (last->Next) last = last->Next;
  last->Next = NewRecord(Path, Line, Detail, nullptr);
  return Chain;
}

void DeleteError(ErrorRecord* Chain) {
  while (Chain && Chain != &Fallback) {
    ErrorRecord* next = Chain->Next;
    std::free(Chain);
    Chain = next;
  }
}
