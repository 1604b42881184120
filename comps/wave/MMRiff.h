#pragma once
// The RIFF INFO list (text fields) and the DISP list (clipboard-style text or packed
// bitmap) of a wave file: read when a file is parsed, copied between wave blocks and
// written again when a new file is finished. Lists, fields, items and their data are
// zero-filled global blocks, so that GlobalBlockSize gives their size; the lists own
// everything they point to.
//
// Result codes: 0 success, 2 invalid argument, 3 read or write error, 4 no memory.
#include <cstdint>
#include <string>

#include "winmm/MMIO.h"

inline constexpr int32_t RIFF_NOERROR = 0;
inline constexpr int32_t RIFF_INVALIDPARAM = 2;
inline constexpr int32_t RIFF_IOERROR = 3;
inline constexpr int32_t RIFF_NOMEM = 4;

// The INFO field identifiers, in table order; a field is referred to by its index.
inline constexpr int32_t RiffInfoFieldCount = 23;
extern const char* const RiffInfoIds[RiffInfoFieldCount];

struct TRiffInfoField {
  uint16_t Index;  // into RiffInfoIds
  uint16_t State;  // 0 text only from the file, 1 text set by the program
  int32_t Offset;  // of the file's text in the list's Data, 0 = none
  int32_t Length;  // bytes of that sub-chunk's data inside Data
  char* Text;      // set by the program (owned global block), nil = none
  TRiffInfoField* Next;
};

struct TRiffInfoList {
  char* Data;  // the payload after "INFO", or nil
  int32_t Length;
  TRiffInfoField* First;  // one field per table entry, in table order
};

struct TRiffDispItem {
  uint32_t Kind;  // 1 text, 8 packed bitmap; other kinds are kept but not written
  uint16_t State;
  void* RawData;  // the chunk's data after the kind, as read
  void* Data;     // set or copied by the program, nil = none
  TRiffDispItem* Next;
};

// The head cell of a DISP list.
struct TRiffDispList {
  TRiffDispItem* First;
};

int32_t InfoListCreate(TRiffInfoList*& List);
// Reads a LIST INFO chunk (positioned after its type) into a fresh Data and parses it.
int32_t InfoListRead(HMMIO hmmio, const MMCKINFO* Chunk, TRiffInfoList* List);
// Records the offsets of the sub-chunks of Data; the walk stays inside Data.
int32_t InfoListParse(TRiffInfoList* List);
TRiffInfoField* InfoListFind(TRiffInfoList* List, FOURCC Id);
// NewText (a global block or nil) passes to the call, which keeps or frees it.
void InfoFieldSetText(TRiffInfoList* List, TRiffInfoField* Field, uint16_t State, char* NewText, int32_t Offset);
// The field's current text as UTF-8 (a file's 8-bit text is read as Windows-1252
// unless it is well-formed UTF-8); empty when there is none.
std::string InfoFieldGetText(const TRiffInfoList* List, const TRiffInfoField* Field);
int32_t InfoListCopy(TRiffInfoList* Target, const TRiffInfoList* Source);
int32_t InfoListWrite(HMMIO hmmio, const TRiffInfoList* List);
int32_t InfoListFree(TRiffInfoList*& List);

int32_t DispListCreate(TRiffDispList*& Head);
int32_t DispListRead(HMMIO hmmio, const MMCKINFO* Chunk, TRiffDispList* Head);
int32_t DispListCopy(TRiffDispList* Target, const TRiffDispList* Source);
int32_t DispListWrite(HMMIO hmmio, const TRiffDispList* Head);
void DispListClear(TRiffDispList*& Head, bool FreeHead);
