/*
 * Reads, edits, copies and writes the INFO texts and DISP items of a RIFF file. An info list has
 * one field per id in RiffInfoIds; InfoListRead loads the payload and InfoListParse points the
 * fields into it, while edited texts live in blocks of their own and take precedence. Display
 * items likewise hold either bytes read from a file or a copied block. The lists own their blocks,
 * which come from BlockNew and go back through GlobalBlockFree. Create a list before reading into
 * it and release it with InfoListFree or DispListClear.
 */
#include "MMRiff.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/MMUtils.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "visual/MMDIB.h"
#include "wave/WaveBlocks.h"

const char* const RiffInfoIds[RiffInfoFieldCount] = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY",
    "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH",
};

namespace {

// Index must be below RiffInfoFieldCount; callers test a field's Index before they come here.
FOURCC IdOf(int32_t Index) {
  const char* s = RiffInfoIds[Index];
  return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

// The text the file gave a field: its sub-chunk's bytes up to the first zero, never
// past the sub-chunk or the payload.
std::string_view FileText(const TRiffInfoList* List, const TRiffInfoField* F) {
  // Offset 0 means that the file gave no text: a real one starts at 8 or later, behind its
  // sub-chunk header. With Length 20, Offset 12 and a claimed field length of 50, only 8 bytes are
  // looked at.
  if (!List || !List->Data || F->Offset <= 0 || F->Offset > List->Length) return {};
  size_t room = size_t(std::min<int64_t>(F->Length, int64_t(List->Length) - F->Offset));
  const char* p = List->Data + F->Offset;
  return std::string_view(p, strnlen(p, room));
}

std::string_view OwnText(const char* Text) {
  if (!Text) return {};
  // The block size bounds the search, so Text must be the start of a block and not a pointer into
  // one.
  return std::string_view(Text, strnlen(Text, GlobalBlockSize(Text)));
}

// The field's current text as stored bytes.
std::string_view CurrentText(const TRiffInfoList* List, const TRiffInfoField* F) {
  // An own text counts even when it is empty. That is how a field can be blanked although the
  // payload still holds its old text.
  if (F->Text) return OwnText(F->Text);
  return FileText(List, F);
}

char* CopyText(std::string_view Text) {
  // The extra byte is the terminating zero. It is not written here, so the code counts on BlockNew
  // handing out zeroed memory.
  char* p = BlockNew<char>(Text.size() + 1);
  if (p) std::memcpy(p, Text.data(), Text.size());
  return p;
}

// Strict check that separates UTF-8 from Windows-1252 bytes. A text ending in a lone E9 fails
// because its continuation bytes are missing, while C3 A9 passes as code point E9. Plain ASCII and
// the empty text pass too.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t least;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      least = 0x10000;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 continuation bytes.
    uint32_t cp = c & (0x3Fu >> n);
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses forms longer than needed, values beyond Unicode and surrogates, none of which are
    // valid UTF-8.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

void FreeItem(TRiffDispItem*& Item) {
  GlobalBlockFree(Item->RawData);
  GlobalBlockFree(Item->Data);
  GlobalBlockFree(Item);
}

const void* CurrentData(const TRiffDispItem* Item) { return Item->Data ? Item->Data : Item->RawData; }

void Append(TRiffDispList* Head, TRiffDispItem* Item) {
  // Walks the links rather than the items, so an empty list needs no special case and the order of
  // arrival is kept.
  TRiffDispItem** link = &Head->First;
  while (*link) link = &(*link)->Next;
  *link = Item;
}

}  // namespace

int32_t InfoListCreate(TRiffInfoList*& List) {
  List = BlockNew<TRiffInfoList>(sizeof(TRiffInfoList));
  if (!List) return RIFF_NOMEM;
  // link is the place where the next field hangs, first in the head and then in the field before.
  // After a failure InfoListFree can walk the part built so far.
  TRiffInfoField** link = &List->First;
  for (int32_t i = 0; i < RiffInfoFieldCount; ++i) {
    auto* f = BlockNew<TRiffInfoField>(sizeof(TRiffInfoField));
    if (!f) {
      InfoListFree(List);
      return RIFF_NOMEM;
    }
    f->Index = uint16_t(i);
    *link = f;
    link = &f->Next;
  }
  return RIFF_NOERROR;
}

int32_t InfoListRead(HMMIO hmmio, const MMCKINFO* Chunk, TRiffInfoList* List) {
  if (!hmmio || !Chunk || !List) return RIFF_INVALIDPARAM;
  if (Chunk->cksize < 5) return RIFF_NOERROR;
  // The chunk size includes the 4-byte list type, which must already have been read: the stream
  // has to stand on the first sub-chunk. A list without sub-chunks leaves List unchanged.
  const uint32_t n = Chunk->cksize - 4;
  if (n > 0x7FFFFFFEu) return RIFF_IOERROR;
  char* data = BlockNew<char>(size_t(n) + 1);  // a zero behind the payload
  if (!data) return RIFF_NOMEM;
  // Reads into a new block first, so a failed read leaves the old payload and its fields intact.
  if (mmioRead(hmmio, data, LONG(n)) != LONG(n)) {
    GlobalBlockFree(data);
    return RIFF_IOERROR;
  }
  // The old payload goes: no field may keep an offset into it.
  GlobalBlockFree(List->Data);
  for (TRiffInfoField* f = List->First; f; f = f->Next) {
    f->Offset = 0;
    f->Length = 0;
  }
  List->Data = data;
  List->Length = int32_t(n);
  return InfoListParse(List);
}

int32_t InfoListParse(TRiffInfoList* List) {
  if (!List) return RIFF_INVALIDPARAM;
  int64_t o = 0;
  const int64_t length = List->Data ? List->Length : 0;
  while (o + 8 <= length) {
    const FOURCC id = GetLE32(List->Data + o);
    const uint32_t size = GetLE32(List->Data + o + 4);
    const int64_t start = o + 8;
    if (TRiffInfoField* f = InfoListFind(List, id)) {
      // State 0 with no text records the offset and drops an edited text, so the file's value
      // shows again. If an id occurs twice, the later sub-chunk wins.
      InfoFieldSetText(List, f, 0, nullptr, int32_t(start));
      f->Length = int32_t(std::min<int64_t>(size, length - start));
    }
    // Sub-chunks start at even offsets, so an odd size is followed by a pad byte: size 5 moves on
    // by 6. The sum is 64 bits wide, so a huge size ends the loop instead of wrapping.
    o = start + int64_t(size) + (size & 1);
  }
  return RIFF_NOERROR;
}

TRiffInfoField* InfoListFind(TRiffInfoList* List, FOURCC Id) {
  if (!List) return nullptr;
  for (TRiffInfoField* f = List->First; f; f = f->Next)
    if (f->Index < RiffInfoFieldCount && IdOf(f->Index) == Id) return f;
  return nullptr;
}

// Takes ownership of NewText on every path: it is either stored or freed, so the caller must not
// use it afterwards. It must be a block, as its size is asked for. A null NewText removes the
// edited text.
void InfoFieldSetText(TRiffInfoList* List, TRiffInfoField* Field, uint16_t State, char* NewText, int32_t Offset) {
  if (!Field) {
    GlobalBlockFree(NewText);
    return;
  }
  if (State == 0) Field->Offset = Offset;
  if (!Field->Text) {
    if (!NewText) return;
    // A text equal to the file's is not stored, and the field keeps its State.
    if (OwnText(NewText) == FileText(List, Field)) {
      GlobalBlockFree(NewText);
      return;
    }
  } else if (NewText && OwnText(NewText) == OwnText(Field->Text)) {
    GlobalBlockFree(NewText);
    return;
  } else {
    GlobalBlockFree(Field->Text);
  }
  Field->Text = NewText;
  Field->State = State;
}

std::string InfoFieldGetText(const TRiffInfoList* List, const TRiffInfoField* Field) {
  if (!Field) return {};
  std::string_view bytes = CurrentText(List, Field);
  if (IsUtf8(bytes)) return std::string(bytes);
  return Win1252ToUtf8(bytes);
}

int32_t InfoListCopy(TRiffInfoList* Target, const TRiffInfoList* Source) {
  if (!Target || !Source) return RIFF_INVALIDPARAM;
  for (const TRiffInfoField* s = Source->First; s; s = s->Next) {
    std::string_view text = CurrentText(Source, s);
    if (text.empty() || s->Index >= RiffInfoFieldCount) continue;
    TRiffInfoField* t = InfoListFind(Target, IdOf(s->Index));
    if (!t) continue;
    char* copy = CopyText(text);
    if (!copy) return RIFF_NOMEM;
    // State 1 leaves the target's own file offset alone. The text is a fresh copy, so Source can
    // be freed afterwards; empty source fields never blank a target field.
    InfoFieldSetText(Target, t, 1, copy, 0);
  }
  return RIFF_NOERROR;
}

int32_t InfoListWrite(HMMIO hmmio, const TRiffInfoList* List) {
  if (!hmmio || !List) return RIFF_INVALIDPARAM;
  MMCKINFO list{};
  bool created = false;
  for (const TRiffInfoField* f = List->First; f; f = f->Next) {
    std::string_view text = CurrentText(List, f);
    if (text.empty() || f->Index >= RiffInfoFieldCount) continue;
    // The LIST chunk is opened at the first text to be written, so a list without texts adds
    // nothing to the file.
    if (!created) {
      list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
      if (mmioCreateChunk(hmmio, &list, MMIO_CREATELIST) != MMSYSERR_NOERROR) return RIFF_IOERROR;
      created = true;
    }
    MMCKINFO sub{};
    sub.ckid = IdOf(f->Index);
    sub.cksize = DWORD(text.size() + 1);
    if (mmioCreateChunk(hmmio, &sub, 0) != MMSYSERR_NOERROR) return RIFF_IOERROR;
    if (mmioWrite(hmmio, text.data(), LONG(text.size())) != LONG(text.size())) return RIFF_IOERROR;
    if (mmioWrite(hmmio, "", 1) != 1) return RIFF_IOERROR;
    if (mmioAscend(hmmio, &sub, 0) != MMSYSERR_NOERROR) return RIFF_IOERROR;
  }
  if (created && mmioAscend(hmmio, &list, 0) != MMSYSERR_NOERROR) return RIFF_IOERROR;
  return RIFF_NOERROR;
}

int32_t InfoListFree(TRiffInfoList*& List) {
  if (!List) return RIFF_INVALIDPARAM;
  GlobalBlockFree(List->Data);
  TRiffInfoField* f = List->First;
  while (f) {
    TRiffInfoField* next = f->Next;
    GlobalBlockFree(f->Text);
    GlobalBlockFree(f);
    f = next;
  }
  GlobalBlockFree(List);
  return RIFF_NOERROR;
}

int32_t DispListCreate(TRiffDispList*& Head) {
  Head = BlockNew<TRiffDispList>(sizeof(TRiffDispList));
  return Head ? RIFF_NOERROR : RIFF_NOMEM;
}

int32_t DispListRead(HMMIO hmmio, const MMCKINFO* Chunk, TRiffDispList* Head) {
  if (!hmmio || !Chunk || !Head) return RIFF_INVALIDPARAM;
  if (Chunk->cksize < 5) return RIFF_NOERROR;
  // The size includes the 4-byte kind, which is read below; the stream must stand at the start of
  // the chunk's data.
  const uint32_t n = Chunk->cksize - 4;
  if (n > 0x7FFFFFFEu) return RIFF_IOERROR;
  unsigned char kind[4];
  if (mmioRead(hmmio, reinterpret_cast<char*>(kind), 4) != 4) return RIFF_IOERROR;
  auto* item = BlockNew<TRiffDispItem>(sizeof(TRiffDispItem));
  if (!item) return RIFF_NOMEM;
  item->Kind = GetLE32(kind);
  item->RawData = BlockNew<char>(n);
  if (!item->RawData) {
    FreeItem(item);
    return RIFF_NOMEM;
  }
  if (mmioRead(hmmio, static_cast<char*>(item->RawData), LONG(n)) != LONG(n)) {
    FreeItem(item);
    return RIFF_IOERROR;
  }
  // Linked in only when complete, so a failed read leaves the list as it was.
  Append(Head, item);
  return RIFF_NOERROR;
}

int32_t DispListCopy(TRiffDispList* Target, const TRiffDispList* Source) {
  if (!Target || !Source) return RIFF_INVALIDPARAM;
  TRiffDispList* head = Target;
  // Empties Target but keeps its head. Source must be another list, since its items are read after
  // this.
  DispListClear(head, false);
  for (const TRiffDispItem* s = Source->First; s; s = s->Next) {
    const void* data = CurrentData(s);
    const uint32_t size = GlobalBlockSize(data);
    if (s->Kind == 0 || !data || size == 0) continue;
    auto* item = BlockNew<TRiffDispItem>(sizeof(TRiffDispItem));
    if (!item) return RIFF_NOMEM;
    item->Kind = s->Kind;
    item->Data = BlockNew<char>(size);
    if (!item->Data) {
      FreeItem(item);
      return RIFF_NOMEM;
    }
    MoveBytes(data, item->Data, int32_t(size));
    Append(Target, item);
  }
  return RIFF_NOERROR;
}

int32_t DispListWrite(HMMIO hmmio, const TRiffDispList* Head) {
  if (!hmmio || !Head) return RIFF_INVALIDPARAM;
  for (const TRiffDispItem* item = Head->First; item; item = item->Next) {
    // Other kinds stay in the list but are not written.
    if (item->Kind != 1 && item->Kind != 8) continue;
    const auto* data = static_cast<const char*>(CurrentData(item));
    const uint32_t room = GlobalBlockSize(data);
    if (!data || room == 0) continue;
    uint32_t bytes;
    bool addZero = false;
    if (item->Kind == 1) {
      bytes = uint32_t(strnlen(data, room));
      addZero = true;  // the text with its terminating zero
    } else {
      // The bitmap's own header gives its size; a header that claims more than the
      // item holds is cut to what is there.
      bytes = room >= 36 ? std::min(DIBTotalSize(data), room) : room;
    }
    MMCKINFO ck{};
    ck.ckid = mmioFOURCC('D', 'I', 'S', 'P');
    // The size covers the kind, the data and the zero: the text "Hi" gives 4 + 2 + 1 = 7.
    ck.cksize = 4 + bytes + (addZero ? 1 : 0);
    if (mmioCreateChunk(hmmio, &ck, 0) != MMSYSERR_NOERROR) return RIFF_IOERROR;
    // Low byte first, matching the GetLE32 in DispListRead.
    unsigned char kind[4] = {BYTE(item->Kind), BYTE(item->Kind >> 8), BYTE(item->Kind >> 16), BYTE(item->Kind >> 24)};
    if (mmioWrite(hmmio, reinterpret_cast<char*>(kind), 4) != 4) return RIFF_IOERROR;
    if (mmioWrite(hmmio, data, LONG(bytes)) != LONG(bytes)) return RIFF_IOERROR;
    if (addZero && mmioWrite(hmmio, "", 1) != 1) return RIFF_IOERROR;
    if (mmioAscend(hmmio, &ck, 0) != MMSYSERR_NOERROR) return RIFF_IOERROR;
  }
  return RIFF_NOERROR;
}

void DispListClear(TRiffDispList*& Head, bool FreeHead) {
  if (!Head) return;
  TRiffDispItem* item = Head->First;
  while (item) {
    TRiffDispItem* next = item->Next;
    FreeItem(item);
    item = next;
  }
  // A head that is kept must not point to the freed items; it can then be filled again.
  Head->First = nullptr;
  if (FreeHead) GlobalBlockFree(Head);
}
