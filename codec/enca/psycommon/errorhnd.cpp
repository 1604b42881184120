/*
 * Carries errors as linked records and turns them into text. MakeError starts a chain,
 * AddErrorContext appends to its end, and DeleteError frees it record by record. When memory runs
 * out the shared static Fallback takes the place of a chain, and the functions recognise it by its
 * address. Formatting reads the first record of a chain, and one routine serves both to measure
 * and to write the text.
 */
#include "errorhnd.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by all callers, so it must be neither extended nor freed; a context record hung on it
// would show up in unrelated errors.
ErrorRecord Fallback = {"errorhnd", 0, "error()", "errorhnd: the error handler has run out of memory", nullptr};

constexpr size_t MaxMessage = 199;

// The module name of a source path: after its last '/', without the extension.
void ModuleName(const char* Path, const char** Begin, size_t* Length) {
  const char* p = Path ? Path : "";
  const char* slash = std::strrchr(p, '/');
  if (slash) p = slash + 1;
  // Searched after the folder part is gone, so a dot in a folder name does not cut the path.
  // "a.b/errorhnd.cpp" gives "errorhnd", length 8.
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
  // The 3 extra bytes are the terminators of the three texts. Since the record lies at the start
  // of the block, freeing the record frees its texts too.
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
  // If the allocation fails this stores null again, and the chain stays valid without the extra
  // context.
  last->Next = NewRecord(Path, Line, Detail, nullptr);
  return Chain;
}

void DeleteError(ErrorRecord* Chain) {
  while (Chain && Chain != &Fallback) {
    // Next lies inside the block about to be freed, so it has to be read first.
    ErrorRecord* next = Chain->Next;
    std::free(Chain);
    Chain = next;
  }
}

uint32_t ModuleHash(const char* Module) {
  // For "ab" the first step gives 97 * 257 = 0x6161; doubled to 0xC2C2 and xored with 98 * 257 =
  // 0x6262 it becomes 0xA0A0.
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(Module ? Module : ""); *p; ++p)
    h = ((h * 2) ^ (uint32_t(*p) * 257)) & 0xFFFF;
  return h;
}

int32_t FormatErrorText(const ErrorRecord* Chain, const char* Format, char* Buffer, int32_t Size) {
  const ErrorRecord* r = Chain ? Chain : FallbackError();
  int32_t n = 0;
  // Counts characters even when they no longer fit, and leaves room for the terminator. A null
  // buffer therefore turns the call into a pure length measurement.
  auto put = [&](char c) {
    if (Buffer && n + 1 < Size) Buffer[n] = c;
    ++n;
  };
  auto puts = [&](const char* s) {
    for (; s && *s; ++s) put(*s);
  };
  for (const char* f = Format ? Format : ""; *f; ++f) {
    if (*f == '\\') {
      put(*f);
      // Copying the next character here keeps an escaped percent sign from being expanded: \%m
      // stays \%m.
      if (f[1]) put(*++f);
      continue;
    }
    if (*f != '%') {
      put(*f);
      continue;
    }
    if (!f[1]) break;
    char tmp[24];
    switch (*++f) {
      case 'm': puts(r->Module); break;
      case 'n':
        std::snprintf(tmp, sizeof tmp, "%d", r->Line);
        puts(tmp);
        break;
      case 'e': puts(r->Message); break;
      case 'f': puts(r->Detail); break;
      case '#':
        std::snprintf(tmp, sizeof tmp, "%08lx",
                      (unsigned long)((ModuleHash(r->Module) << 16) | (uint32_t(r->Line) & 0xFFFF)));
        puts(tmp);
        break;
      case '%': put('%'); break;
      default: break;
    }
  }
  if (Buffer && Size > 0) Buffer[std::min(n, Size - 1)] = 0;
  return n;
}

int32_t GetErrorTextLength(const ErrorRecord* Chain, const char* Format) {
  return FormatErrorText(Chain, Format, nullptr, 0) + 1;
}

void GetEncoderErrorText(const ErrorRecord* Chain, const char* Format, int32_t Size, char* Buffer) {
  if (!Buffer || Size <= 0) return;
  // Text that does not fit is replaced rather than cut. A null chain also ends here, whereas
  // FormatErrorText would describe the fallback record.
  if (!Chain || Size < GetErrorTextLength(Chain, Format)) {
    const char* fallback = "error message unavailable";
    // A Size of 6 leaves "error" and the terminator.
    const size_t n = std::min(std::strlen(fallback), size_t(Size - 1));
    std::memcpy(Buffer, fallback, n);
    Buffer[n] = 0;
    return;
  }
  FormatErrorText(Chain, Format, Buffer, Size);
}

namespace {
const char* Basename(const char* Path) {
  const char* p = Path ? Path : "";
  const char* s = std::strrchr(p, '/');
  return s ? s + 1 : p;
}
}  // namespace

void PrintWarning(const char* Message, const char* Path, int32_t Line, const char* Detail) {
  std::fprintf(stderr, "\a##########\n#warning: %s in file %s,%d", Message ? Message : "", Basename(Path), Line);
  if (Detail && *Detail) std::fprintf(stderr, " (%s)", Detail);
  std::fprintf(stderr, "\n##########\n");
}

void FatalError(const char* Message, const char* Path, int32_t Line) {
  std::fprintf(stderr, "\a##########\nfatal error: %s in file %s, %d", Message ? Message : "", Basename(Path), Line);
  std::fprintf(stderr, "\nThis is a program design failure - Aborting.\n##########\n");
}
