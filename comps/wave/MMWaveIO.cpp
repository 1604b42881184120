/*
 * Turns a RIFF WAVE file, a memory image or a headerless raw file into a TWaveFileBlock, and moves
 * sample data in and out of it through the multimedia I/O (mmio) calls. Opening only scans the
 * chunks and closes the source again. WaveReopenFile or WaveReopenForWriting later attaches a
 * handle and positions it with WaveSeek, and WaveReadData and WaveWriteData then keep
 * CurrentSample and BytesLeft in step. New data goes to a temporary file held by the block's
 * Replacement, which takes the target's place only when WaveFinishFile has completed the chunks
 * and commits it. Closing the block earlier drops that file.
 */
#include "MMWaveIO.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "wave/WaveBlocks.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/SysInfo.h"

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
// Chunk ids are four characters wide, so this one ends in a space; without it no format chunk
// would match.
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr FOURCC kDisp = mmioFOURCC('D', 'I', 'S', 'P');
constexpr FOURCC kInfo = mmioFOURCC('I', 'N', 'F', 'O');
// A format record describes at most 18 + 65535 bytes (cbSize is 16-bit).
constexpr uint32_t kMaxFormatRoom = 18 + 0xFFFF;
// The furthest a RIFF file can reach: its sizes and offsets are 32-bit.
constexpr int64_t kMaxRiffExtent = 0xFFFFFFFFll;

// Copies names as well as the MMIOINFO record of a memory source. Callers pass a string's length
// without its terminator, for which the extra byte leaves room. The result is null when allocation
// fails; otherwise it is released with GlobalBlockFree.
char* CopyBytes(const void* Source, size_t Bytes) {
  char* p = BlockNew<char>(Bytes + 1);
  if (p) std::memcpy(p, Source, Bytes);
  return p;
}

// A zero-filled block with room for FormatRoom bytes of format and a spare byte.
TWaveFileBlock* NewBlock(size_t FormatRoom) {
  // Format is followed in the same allocation by its codec-specific bytes, so the size is counted
  // from where Format starts. A 50-byte format needs that offset plus 51 bytes.
  size_t size = offsetof(TWaveFileBlock, Format) + FormatRoom + 1;
  if (size < sizeof(TWaveFileBlock)) size = sizeof(TWaveFileBlock);  // the record's own tail
  void* mem = BlockNew<char>(size);
  if (!mem) return nullptr;
  // The block is later released as plain memory with no destructor call, so whatever its pointers
  // own has to be freed by hand first, as WaveCloseFile does.
  auto* block = new (mem) TWaveFileBlock{};
  block->Size = int32_t(size);
  return block;
}

// Either list may be null, so a half-built block can be released through here too.
void FreeLists(TRiffInfoList*& Info, TRiffDispList*& Disp) {
  if (Info) InfoListFree(Info);
  if (Disp) DispListClear(Disp, true);
}

// Looks at the tag alone: an extensible format that carries PCM samples counts as not PCM, so it
// keeps its extra bytes and gets a fact chunk when written.
bool IsPcm(const WAVEFORMATEX& f) { return f.wFormatTag == WAVE_FORMAT_PCM; }
bool IsMpeg(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_MPEG || f.wFormatTag == WAVE_FORMAT_MPEGLAYER3;
}

// The format chunk's bytes as a record: the 18 fixed bytes little-endian, the rest as is.
void DecodeFormat(const unsigned char* Bytes, uint32_t Count, WAVEFORMATEX* Format) {
  // Starting from zeros lets a short chunk decode cleanly: the usual 16-byte PCM chunk has no
  // cbSize field, which then reads as 0. Format must have room for Count bytes, and for 18 at
  // least.
  unsigned char head[18] = {};
  std::memcpy(head, Bytes, Count < 18 ? Count : 18);
  Format->wFormatTag = GetLE16(head);
  Format->nChannels = GetLE16(head + 2);
  Format->nSamplesPerSec = GetLE32(head + 4);
  Format->nAvgBytesPerSec = GetLE32(head + 8);
  Format->nBlockAlign = GetLE16(head + 12);
  Format->wBitsPerSample = GetLE16(head + 14);
  Format->cbSize = GetLE16(head + 16);
  if (Count > 18) std::memcpy(reinterpret_cast<unsigned char*>(Format) + 18, Bytes + 18, Count - 18);
}

// Writes 18 bytes whatever the format, so the target needs that much room even if fewer go to the
// file. The codec-specific bytes are left to the caller.
void EncodeFormat(const WAVEFORMATEX* Format, unsigned char* Bytes) {
  PutLE16(Bytes, Format->wFormatTag);
  PutLE16(Bytes + 2, Format->nChannels);
  PutLE32(Bytes + 4, Format->nSamplesPerSec);
  PutLE32(Bytes + 8, Format->nAvgBytesPerSec);
  PutLE16(Bytes + 12, Format->nBlockAlign);
  PutLE16(Bytes + 14, Format->wBitsPerSample);
  PutLE16(Bytes + 16, Format->cbSize);
}

// Opens a file or memory source and enters its RIFF chunk of the form asked for.
HMMIO OpenSource(const char* Source, int32_t Flags, FOURCC FormType, MMCKINFO& Riff) {
  HMMIO h = nullptr;
  if (Flags & WAVE_SRC_MEMORY) {
    MMIOINFO info;
    // For a memory source the pointer leads to an MMIOINFO record, not to a name. It is copied
    // because the fields set below must not change the caller's record.
    std::memcpy(&info, Source, sizeof info);
    info.fccIOProc = FOURCC_MEM;
    info.adwInfo[0] = 0;  // not growable
    info.pIOProc = nullptr;
    h = mmioOpen(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
  } else {
    // Only read: writing goes through a new file (WaveReopenForWriting).
    std::string name = Source;
    h = mmioOpen(name.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYNONE);
  }
  if (!h) return nullptr;
  Riff = MMCKINFO{};
  // With no parent and no search flag this enters whatever chunk comes first, so its id and form
  // type are checked here. On success the position is just behind the form type, at the first
  // inner chunk.
  if (mmioDescend(h, &Riff, nullptr, 0) != MMSYSERR_NOERROR || Riff.ckid != FOURCC_RIFF || Riff.fccType != FormType) {
    mmioClose(h, 0);
    return nullptr;
  }
  return h;
}

uint32_t Saturate32(long double v) {
  // Written as a negated test so that NaN, which fails any comparison, also gives 0.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0L) return 0xFFFFFFFFu;
  return uint32_t(v);
}

// bytes x mul / div with halves rounded up, in full width.
uint64_t MulDivRoundU(uint64_t a, uint64_t mul, uint64_t div) {
  if (div == 0) return 0;
  unsigned __int128 p = (unsigned __int128)a * mul;
  unsigned __int128 q = p / div, r = p % div;
  // The remainder decides the rounding. With 8000 samples and 32000 bytes per second, 5 bytes
  // leave 8000 of 32000 and give 1 sample, while 6 bytes leave 16000, exactly half, and give 2.
  return uint64_t(q + (2 * r >= div ? 1 : 0));
}

uint32_t Clip32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

uint32_t RoundDownToBlocks(uint32_t Bytes, uint32_t Align) { return Align ? Bytes - Bytes % Align : Bytes; }

// Working in 64 bits keeps the added Align - 1 from wrapping near 4 GiB. With an alignment of 4,
// 10 bytes become 12 here and 8 in RoundDownToBlocks; an alignment of 0 leaves the count alone in
// both.
uint64_t RoundUpToBlocks(uint64_t Bytes, uint32_t Align) { return Align ? (Bytes + Align - 1) / Align * Align : Bytes; }

}  // namespace

// A nonzero ExactBytesPerSec replaces the format's integer byte rate. For 16-bit stereo at 44100
// Hz (176400 bytes per second), 1000 bytes give 250 samples. Exact halves go up on the integer
// path, but to the even neighbour under nearbyint's default rounding mode.
uint32_t WaveBlockBytesToSamples(const TWaveFileBlock* Block, uint32_t Bytes) {
  if (!Block) return 0;
  const WAVEFORMATEX& f = Block->Format;
  if (Block->ExactBytesPerSec == 0) return Clip32(MulDivRoundU(Bytes, f.nSamplesPerSec, f.nAvgBytesPerSec));
  // Formed in full width: a 32-bit product would overflow for raw files above 48 KB.
  return Saturate32(std::nearbyint((long double)Bytes * f.nSamplesPerSec / Block->ExactBytesPerSec));
}

// The result is a whole number of blocks, rounded up, so converting there and back need not return
// the same sample. At 8000 samples and 4000 bytes per second with 256-byte blocks, sample 100 lies
// at byte 50, becomes 256, and converts back to 512. The result may lie past the data, so WaveSeek
// caps it.
uint32_t WaveBlockSamplesToBytes(const TWaveFileBlock* Block, uint32_t Samples) {
  if (!Block) return 0;
  const WAVEFORMATEX& f = Block->Format;
  if (f.nSamplesPerSec == 0) return 0;
  uint64_t bytes;
  if (Block->ExactBytesPerSec == 0)
    bytes = MulDivRoundU(Samples, f.nAvgBytesPerSec, f.nSamplesPerSec);
  else
    bytes = Saturate32(std::nearbyint((long double)Samples * Block->ExactBytesPerSec / f.nSamplesPerSec));
  return Clip32(RoundUpToBlocks(bytes, f.nBlockAlign));
}

// Walks the chunks once and builds a closed block from what it finds. Block stays null unless
// everything succeeds, and the source handle is closed on either way out.
int32_t WaveOpenFile(TWaveFileBlock*& Block, const char* Source, FOURCC FormType, int32_t Flags) {
  Block = nullptr;
  if (!Source) return WAVEERR_IOERROR;
  const bool memory = (Flags & WAVE_SRC_MEMORY) != 0;
  MMCKINFO riff;
  HMMIO h = OpenSource(Source, Flags, FormType, riff);
  if (!h) return WAVEERR_IOERROR;

  TWaveFileBlock* block = nullptr;
  TRiffInfoList* info = nullptr;
  TRiffDispList* disp = nullptr;
  char* name = nullptr;
  int32_t result = WAVEERR_IOERROR;
  // Captures by reference, so it frees whatever has been acquired by the time it is called. The
  // name and the lists stay in the local variables until the end, hence they are freed here
  // separately from the block.
  auto fail = [&](int32_t code) {
    mmioClose(h, 0);
    FreeLists(info, disp);
    GlobalBlockFree(name);
    if (block) GlobalBlockFree(block);
    return code;
  };

  // For a memory source the "name" is a copy of the MMIOINFO record, which WaveReopenFile hands to
  // OpenSource again. Only the record is copied, so the image it points to must outlive the block.
  name = memory ? CopyBytes(Source, sizeof(MMIOINFO)) : CopyBytes(Source, std::strlen(Source));
  if (!name) return fail(WAVEERR_NOMEMORY);

  int64_t fileLength = mmioSeek64(h, 0, SEEK_END);
  // Measuring moved the position to the end. A RIFF chunk's data offset points at its form type,
  // so 4 bytes further is the first inner chunk, where the scan has to begin.
  if (fileLength < 0 || mmioSeek64(h, int64_t(riff.dwDataOffset) + 4, SEEK_SET) < 0) return fail(result);
  if (fileLength > kMaxRiffExtent) fileLength = kMaxRiffExtent;  // past it no chunk can be reached
  // A header may claim more than the source holds. With the data offset at 8, a claimed size of
  // 5000 and a source of 1008 bytes, the size becomes 1000.
  if (int64_t(riff.dwDataOffset) + riff.cksize > fileLength) riff.cksize = DWORD(fileLength - riff.dwDataOffset);

  if ((result = InfoListCreate(info)) != RIFF_NOERROR) return fail(result);
  if ((result = DispListCreate(disp)) != RIFF_NOERROR) return fail(result);

  int64_t fact = -1;
  bool haveFmt = false, haveData = false, haveFact = false;
  uint32_t dataBytes = 0, dataOffset = 0;
  MMCKINFO dataChunk{};
  const int64_t riffEnd = int64_t(riff.dwDataOffset) + riff.cksize;
  for (;;) {
    MMCKINFO ck{};
    // Running out of chunks inside the RIFF chunk is the normal end of the scan, so a failure here
    // is not an error.
    if (mmioDescend(h, &ck, &riff, 0) != MMSYSERR_NOERROR) break;
    const int64_t ckEnd = int64_t(ck.dwDataOffset) + ck.cksize;
    // A chunk reaching past the RIFF end is ignored once format and data are known. Before that it
    // is still accepted, cut to the end of the source, so that a wave with a wrong RIFF size can
    // be opened.
    if (ckEnd > riffEnd) {
      if (haveFmt && haveData) break;
      if (ckEnd > fileLength) ck.cksize = DWORD(fileLength - ck.dwDataOffset);
    }
    if (ck.ckid == FOURCC_LIST) {
      // Lists of another type fall through to the ascend below and are skipped.
      if (ck.fccType == kInfo && (result = InfoListRead(h, &ck, info)) != RIFF_NOERROR) return fail(result);
    } else if (ck.ckid == kDisp) {
      if ((result = DispListRead(h, &ck, disp)) != RIFF_NOERROR) return fail(result);
    } else if (ck.ckid == kFmt) {
      // A second format chunk ends the scan, so the block made for the first one is not replaced.
      if (haveFmt) break;
      const uint32_t bytes = ck.cksize < kMaxFormatRoom ? ck.cksize : kMaxFormatRoom;
      // DecodeFormat fills the 18 fixed bytes even when the chunk is shorter, so the block never
      // gets less room than that.
      block = NewBlock(bytes > 18 ? bytes : 18);
      if (!block) return fail(WAVEERR_NOMEMORY);
      unsigned char* raw = BlockNew<unsigned char>(bytes + 1);
      if (!raw) return fail(WAVEERR_NOMEMORY);
      const bool ok = mmioRead(h, reinterpret_cast<char*>(raw), LONG(bytes)) == LONG(bytes);
      if (ok) DecodeFormat(raw, bytes, &block->Format);
      GlobalBlockFree(raw);
      if (!ok) return fail(WAVEERR_IOERROR);
      // A record that claims more extra bytes than its chunk held would make every copy
      // of it (sized by cbSize) read past the block: it keeps only what was there.
      WAVEFORMATEX& f = block->Format;
      // For example, a 20-byte chunk whose cbSize says 22 would need 40 bytes; cbSize becomes 2.
      if (!IsPcm(f) && 18u + f.cbSize > bytes) f.cbSize = WORD(bytes > 18 ? bytes - 18 : 0);
      haveFmt = true;
    } else if (ck.ckid == kData) {
      if (haveData) break;
      // Only the place and size are noted here; the audio itself is read later through a reopened
      // handle.
      dataBytes = ck.cksize;
      dataOffset = ck.dwDataOffset;
      dataChunk = ck;
      haveData = true;
    } else if (ck.ckid == kFact) {
      if (haveFact) break;
      unsigned char word[4];
      if (mmioRead(h, reinterpret_cast<char*>(word), 4) == 4) fact = GetLE32(word);
      haveFact = true;
    }
    // Moves to the end of the chunk however much of it was read, and over the pad byte that
    // follows an odd size. If this fails after the data chunk was found, what has been gathered is
    // still used.
    if (mmioAscend(h, &ck, 0) != MMSYSERR_NOERROR) {
      if (haveData) break;
      return fail(WAVEERR_IOERROR);
    }
  }
  (void)fact;

  // haveFmt is set only after the block was allocated, so from here on block is not null.
  if (!haveFmt) return fail(WAVEERR_NOFORMAT);
  WAVEFORMATEX& f = block->Format;
  if (IsPcm(f)) {
    // The header's own alignment and byte rate are not trusted for PCM.
    f.nBlockAlign = WORD((uint32_t(f.wBitsPerSample) * f.nChannels) / 8);
    // 16-bit stereo at 44100 Hz gives an alignment of 16 * 2 / 8 = 4 and a rate of 4 * 44100 =
    // 176400.
    f.nAvgBytesPerSec = uint32_t(f.nBlockAlign) * f.nSamplesPerSec;
  }
  // Every position conversion divides by these: such a format cannot be played.
  if (f.nBlockAlign == 0 || f.nSamplesPerSec == 0 || f.nAvgBytesPerSec == 0) return fail(WAVEERR_NOFORMAT);
  // Times are signed 32-bit counts: a rate beyond them, or a play length in milliseconds
  // beyond them, would make every time conversion fail.
  if (f.nSamplesPerSec > INT32_MAX || f.nAvgBytesPerSec > INT32_MAX) return fail(WAVEERR_NOFORMAT);

  // The data chunk's declared size wins, cut to what the source holds: pad bytes and
  // whatever follows the chunk are not audio.
  if (!haveData) {
    dataOffset = 0;
    dataBytes = uint32_t(fileLength);
  } else if (int64_t(dataOffset) + dataBytes > fileLength) {
    dataBytes = uint32_t(fileLength - dataOffset);
  }
  // MPEG frames vary in size, so an MPEG format's block alignment is nominal (1152 from
  // some writers): cutting to it would drop the last frames.
  if (!IsMpeg(f)) dataBytes = RoundDownToBlocks(dataBytes, f.nBlockAlign);

  // The block is handed out closed; a reopen call must attach a handle before data can be read.
  block->Handle = nullptr;
  block->Flags = memory ? WAVE_SRC_MEMORY : WAVE_SRC_FILE;
  block->RiffChunk = riff;
  block->DataChunk = dataChunk;
  block->FileLength = uint32_t(fileLength);
  block->DataBytes = dataBytes;
  block->DataOffset = dataOffset;
  // Needs Format and DataBytes in their final form, since the sample count is derived from both.
  block->Samples = WaveBlockBytesToSamples(block, dataBytes);
  // Samples fits in 32 bits, so only very low rates reach this limit: 4000000000 samples at 1000
  // per second last 4000000000 ms, beyond INT32_MAX.
  if (WaveSamplesToMs64(&f, block->Samples) > INT32_MAX) return fail(WAVEERR_NOFORMAT);
  block->StartSample = 0;
  block->EndSample = block->Samples;
  block->BytesLeft = 0;
  block->CurrentSample = 0;
  // The block now owns the name and both lists, and WaveCloseFile releases them.
  block->FileName = name;
  block->InfoList = info;
  block->DispList = disp;
  mmioClose(h, 0);
  Block = block;
  return WAVEERR_NOERROR;
}

int32_t WaveOpenMemory(TWaveFileBlock*& Block, void* Pointer, int32_t Size) {
  Block = nullptr;
  if (!Pointer || Size <= 0) return WAVEERR_IOERROR;
  // This local record may go out of scope because WaveOpenFile keeps a copy of it. The image at
  // Pointer is not copied and has to stay in place until the block is closed.
  MMIOINFO info{};
  info.pchBuffer = static_cast<char*>(Pointer);
  info.cchBuffer = Size;
  return WaveOpenFile(Block, reinterpret_cast<const char*>(&info), kWave, WAVE_SRC_MEMORY);
}

// Makes a block with a format and empty lists but no file behind it. WaveCreateFile can then give
// it one, and WaveOpenRawFile fills in the rest for a raw file.
int32_t WaveCreateBlock(TWaveFileBlock*& Block, const WAVEFORMATEX* Format) {
  Block = nullptr;
  if (!Format) return WAVEERR_BADPARAM;
  const int32_t size = WaveFormatSize(Format);
  TWaveFileBlock* block = NewBlock(size_t(size));
  if (!block) return WAVEERR_NOMEMORY;
  std::memcpy(&block->Format, Format, size_t(size));
  if (IsPcm(block->Format)) block->Format.cbSize = 0;
  int32_t result = InfoListCreate(block->InfoList);
  if (result == RIFF_NOERROR) result = DispListCreate(block->DispList);
  if (result != RIFF_NOERROR) {
    // Also copes with a block whose second list was never made, since FreeLists skips null
    // pointers.
    WaveCloseFile(block);
    return result;
  }
  Block = block;
  return WAVEERR_NOERROR;
}

// There is no header to parse: the caller supplies the format, and the file is opened only to
// measure it.
int32_t WaveOpenRawFile(TWaveFileBlock*& Block, const char* FileName, uint32_t DataOffset, const WAVEFORMATEX* Format) {
  Block = nullptr;
  if (!FileName) return WAVEERR_IOERROR;
  TWaveFileBlock* block;
  if (WaveCreateBlock(block, Format) != WAVEERR_NOERROR) return WAVEERR_IOERROR;
  std::string name = FileName;
  HMMIO h = mmioOpen(name.data(), nullptr, MMIO_READ | MMIO_DENYNONE);
  if (!h) {
    WaveCloseFile(block);
    return WAVEERR_IOERROR;
  }
  int64_t size = mmioSeek64(h, 0, SEEK_END);
  mmioClose(h, 0);
  block->FileName = CopyBytes(FileName, name.size());
  if (size < 0 || !block->FileName) {
    WaveCloseFile(block);
    return WAVEERR_IOERROR;
  }
  if (size > kMaxRiffExtent) size = kMaxRiffExtent;
  block->Flags = WAVE_SRC_RAW;
  block->FileLength = uint32_t(size);
  // A file of 10044 bytes with an offset of 44 has 10000 data bytes. An offset at or past the end
  // gives an empty wave, not an error.
  block->DataBytes = DataOffset < block->FileLength ? block->FileLength - DataOffset : 0;
  block->DataOffset = DataOffset;
  block->Samples = WaveBlockBytesToSamples(block, block->DataBytes);
  block->EndSample = block->Samples;
  Block = block;
  return WAVEERR_NOERROR;
}

// Writes the headers to a temporary file and leaves the data chunk open, with the position at its
// first byte, ready for WaveWriteData. The block is changed only after the last step that can
// fail.
int32_t WaveCreateFile(TWaveFileBlock* Block, const char* FileName) {
  if (!Block || !FileName) return WAVEERR_BADPARAM;
  std::string name = FileName;
  auto* file = new TFileReplacement;
  HMMIO h = nullptr;
  if (file->Begin(name)) {
    std::string temp = file->TempName();
    h = mmioOpen(temp.data(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  }
  if (!h) {
    delete file;
    return WAVEERR_IOERROR;
  }
  // The handle is closed before the replacement goes, as the temporary file is still open through
  // it.
  auto fail = [&]() {
    mmioClose(h, 0);
    delete file;
    return WAVEERR_IOERROR;
  };
  MMCKINFO riff{};
  riff.fccType = kWave;
  if (mmioCreateChunk(h, &riff, MMIO_CREATERIFF) != MMSYSERR_NOERROR) return fail();
  const WAVEFORMATEX& f = Block->Format;
  // PCM is written in the short 16-byte form without cbSize. Other formats take 18 bytes plus
  // their extra ones, so a cbSize of 2 gives 20.
  const uint32_t fmtBytes = IsPcm(f) ? 16 : 18 + uint32_t(f.cbSize);
  MMCKINFO fmt{};
  fmt.ckid = kFmt;
  fmt.cksize = fmtBytes;
  if (mmioCreateChunk(h, &fmt, 0) != MMSYSERR_NOERROR) return fail();
  // EncodeFormat writes 18 bytes, so the buffer holds at least that many even when only 16 go to
  // the file.
  std::string bytes(fmtBytes < 18 ? 18 : fmtBytes, '\0');
  EncodeFormat(&f, reinterpret_cast<unsigned char*>(bytes.data()));
  if (fmtBytes > 18) std::memcpy(bytes.data() + 18, reinterpret_cast<const char*>(&f) + 18, fmtBytes - 18);
  if (mmioWrite(h, bytes.data(), LONG(fmtBytes)) != LONG(fmtBytes)) return fail();
  if (mmioAscend(h, &fmt, 0) != MMSYSERR_NOERROR) return fail();
  MMCKINFO data{};
  data.ckid = kData;
  // Not ascended here: the size is unknown until WaveFinishFile puts the position at the end of
  // the data and ascends.
  if (mmioCreateChunk(h, &data, 0) != MMSYSERR_NOERROR) return fail();
  // Copied before the old name is freed, so FileName may be the block's own name. The block stores
  // the target name, not the temporary one.
  char* copy = CopyBytes(FileName, name.size());
  if (!copy) return fail();
  GlobalBlockFree(Block->FileName);
  Block->FileName = copy;
  Block->Flags = WAVE_SRC_FILE;
  Block->Handle = h;
  delete Block->Replacement;
  Block->Replacement = file;
  Block->RiffChunk = riff;
  Block->DataChunk = data;
  Block->DataOffset = data.dwDataOffset;
  Block->Samples = WaveBlockBytesToSamples(Block, Block->DataBytes);
  Block->EndSample = Block->Samples;
  // Tells WaveFinishFile that both chunk records come from mmioCreateChunk, so their sizes need no
  // reset.
  Block->Created = true;
  return WAVEERR_NOERROR;
}

// Frees the block and what it owns without finishing a file being written: the replacement is
// deleted uncommitted, so WaveFinishFile has to come first if the data is to be kept.
int32_t WaveCloseFile(TWaveFileBlock*& Block) {
  if (!Block) return WAVEERR_BADPARAM;
  if (Block->Handle) mmioClose(Block->Handle, 0);
  Block->Handle = nullptr;
  delete Block->Replacement;
  Block->Replacement = nullptr;
  GlobalBlockFree(Block->FileName);
  FreeLists(Block->InfoList, Block->DispList);
  GlobalBlockFree(Block);
  return WAVEERR_NOERROR;
}

// With a handle already attached this only seeks. CurrentSample survives while the block is
// closed, so reading resumes where the last seek left it.
int32_t WaveReopenFile(TWaveFileBlock* Block) {
  if (!Block) return WAVEERR_BADPARAM;
  if (!Block->Handle) {
    if (!Block->FileName) return WAVEERR_IOERROR;
    if (Block->Flags & WAVE_SRC_RAW) {
      std::string name = Block->FileName;
      Block->Handle = mmioOpen(name.data(), nullptr, MMIO_READ | MMIO_DENYNONE);
    } else {
      MMCKINFO riff;
      Block->Handle = OpenSource(Block->FileName, Block->Flags, kWave, riff);
    }
    if (!Block->Handle) return WAVEERR_IOERROR;
  }
  return WaveSeek(Block, Block->CurrentSample) == WAVEERR_NOERROR ? WAVEERR_NOERROR : WAVEERR_IOERROR;
}

int32_t WaveReopenForWriting(TWaveFileBlock* Block) {
  if (!Block) return WAVEERR_BADPARAM;
  // Only a closed block of an ordinary file qualifies; memory images and raw files are refused.
  if (Block->Handle || !Block->FileName || !(Block->Flags & WAVE_SRC_FILE)) return WAVEERR_IOERROR;
  auto* file = new TFileReplacement;
  // The writing works on a copy, so the original stays untouched until WaveFinishFile commits.
  // Chunk offsets found when the file was opened hold for the copy too.
  if (file->BeginCopy(Block->FileName, Block->FileName)) {
    std::string temp = file->TempName();
    Block->Handle = mmioOpen(temp.data(), nullptr, MMIO_READWRITE | MMIO_ALLOCBUF);
  }
  MMCKINFO riff{};
  if (!Block->Handle || mmioDescend(Block->Handle, &riff, nullptr, 0) != MMSYSERR_NOERROR) {
    if (Block->Handle) mmioClose(Block->Handle, 0);
    Block->Handle = nullptr;
    delete file;
    return WAVEERR_IOERROR;
  }
  Block->Replacement = file;
  return WaveSeek(Block, Block->CurrentSample) == WAVEERR_NOERROR ? WAVEERR_NOERROR : WAVEERR_IOERROR;
}

// Sample counts from StartSample and is held to the last sample of the range: with a range of 1000
// to 5000, asking for 9000 becomes 3999, file sample 4999. A seek therefore does not reach the
// append position behind the data.
int32_t WaveSeek(TWaveFileBlock* Block, int64_t Sample) {
  if (!Block || Sample < 0) return WAVEERR_IOERROR;
  const int64_t range = int64_t(Block->EndSample) - Block->StartSample;
  if (Sample > range - 1) Sample = range > 0 ? range - 1 : 0;
  const uint32_t target = Clip32(uint64_t(Block->StartSample) + uint64_t(Sample));
  const uint32_t align = Block->Format.nBlockAlign;
  uint32_t b = WaveBlockSamplesToBytes(Block, target);
  // Without a handle only the position is recorded, adjusted to a block as it would be in the
  // file; WaveReopenFile seeks to it later.
  if (!Block->Handle) {
    uint32_t at = WaveBlockBytesToSamples(Block, b);
    Block->CurrentSample = at > Block->StartSample ? at - Block->StartSample : 0;
    return WAVEERR_NOERROR;
  }
  // Rounding up to a block can pass the end of the data, and the data itself need not end on a
  // block. So the offset is capped first and then cut back to a block boundary; the other order
  // could leave it inside a block.
  if (b > Block->DataBytes) b = Block->DataBytes;
  b = RoundDownToBlocks(b, align);
  HMMIO h = Block->Handle;
  if (Block->Flags & WAVE_SRC_RAW) {
    if (mmioSeek64(h, int64_t(Block->DataOffset) + b, SEEK_SET) != int64_t(Block->DataOffset) + b)
      return WAVEERR_IOERROR;
  } else {
    // The id and size fields take the 8 bytes before the data. Descending from there leaves the
    // position at the first data byte, from which b is counted.
    const int64_t header = int64_t(Block->DataOffset) - 8;
    if (header < 0 || mmioSeek64(h, header, SEEK_SET) != header) return WAVEERR_IOERROR;
    // Enter the data chunk again; the block keeps its own record (and its dirty mark).
    MMCKINFO ck{};
    if (mmioDescend(h, &ck, nullptr, 0) != MMSYSERR_NOERROR) return WAVEERR_IOERROR;
    if (mmioSeek64(h, b, SEEK_CUR) < 0) return WAVEERR_IOERROR;
  }
  // Never past the data: what follows the declared data is not audio.
  uint32_t end = WaveBlockSamplesToBytes(Block, Block->EndSample);
  if (end > Block->DataBytes) end = Block->DataBytes;
  Block->BytesLeft = end > b ? end - b : 0;
  // The position comes from the byte actually reached, so it can differ from the sample asked for
  // when blocks hold many samples.
  const uint32_t at = WaveBlockBytesToSamples(Block, b);
  Block->CurrentSample = at > Block->StartSample ? at - Block->StartSample : 0;
  return WAVEERR_NOERROR;
}

int32_t WaveReadData(TWaveFileBlock* Block, void* Buffer, int32_t Bytes) {
  // -1 means closed or at the end; a request for no bytes gives 0 instead.
  if (!Block || !Block->Handle || Block->BytesLeft == 0) return -1;
  if (Bytes <= 0) return 0;
  const int32_t asked = uint32_t(Bytes) < Block->BytesLeft ? Bytes : int32_t(Block->BytesLeft);
  const LONG read = mmioRead(Block->Handle, static_cast<char*>(Buffer), asked);
  if (read < 0) return -1;
  // A short read means the source ended early; clearing the rest makes the next call return -1.
  if (read < asked) Block->BytesLeft = 0;
  if (read > 0) {
    Block->BytesLeft = Block->BytesLeft > uint32_t(read) ? Block->BytesLeft - uint32_t(read) : 0;
    const uint32_t span = Block->EndSample - Block->StartSample;
    const uint32_t left = WaveBlockBytesToSamples(Block, Block->BytesLeft);
    // Counted back from the end, so it lands exactly on the range's length when no bytes are left.
    // With 1000 samples of 4 bytes, reading 1000 of 4000 bytes leaves 750 samples and gives
    // position 250.
    Block->CurrentSample = span > left ? span - left : 0;
  }
  return read;
}

int32_t WaveWriteData(TWaveFileBlock* Block, const void* Buffer, int32_t Bytes) {
  // Replacement is set only by WaveCreateFile and WaveReopenForWriting, so a handle opened for
  // reading is refused here.
  if (!Block || !Block->Handle || !Block->Replacement || Bytes <= 0 || (Block->Flags & WAVE_SRC_RAW)) return -1;
  HMMIO h = Block->Handle;
  // Writing starts at the handle's own position, not at CurrentSample. The limit is checked before
  // anything is written, so a refused call leaves the file unchanged.
  const int64_t pos = mmioSeek64(h, 0, SEEK_CUR);
  if (pos < 0) return -1;
  if (pos + Bytes > kMaxRiffExtent) {
    LogMessage("Wave file: writing past 4 GiB refused (" + std::string(Block->FileName ? Block->FileName : "") + ")");
    return -1;
  }
  const LONG written = mmioWrite(h, static_cast<const char*>(Buffer), Bytes);
  if (written <= 0) return -1;
  Block->DataChunk.dwFlags |= MMIO_DIRTY;
  const int64_t now = mmioSeek64(h, 0, SEEK_CUR);
  const uint32_t w = now > Block->DataOffset ? uint32_t(now - Block->DataOffset) : 0;
  Block->CurrentSample = WaveBlockBytesToSamples(Block, w);
  // Overwriting inside the data keeps its size; only writing past the end extends it. With 400
  // bytes of 4-byte samples, writing 200 more at the end gives 600 bytes and 150 samples.
  if (w > Block->DataBytes) Block->DataBytes = w;
  if (Block->CurrentSample > Block->Samples) {
    Block->Samples = Block->CurrentSample;
    Block->EndSample = Block->CurrentSample;
  }
  const uint32_t rest = Block->EndSample > Block->CurrentSample ? Block->EndSample - Block->CurrentSample : 0;
  Block->BytesLeft = WaveBlockSamplesToBytes(Block, rest);
  return written;
}

// Closes the chunks in file order, closes the handle and only then commits. A break out of the
// block below leaves the error code set, so the replacement is dropped and the old file stays.
int32_t WaveFinishFile(TWaveFileBlock* Block) {
  if (!Block) return WAVEERR_IOERROR;
  int32_t result = WAVEERR_NOERROR;
  HMMIO h = Block->Handle;
  const bool written = h && !(Block->Flags & WAVE_SRC_RAW) && (Block->DataChunk.dwFlags & MMIO_DIRTY);
  if (written) {
    result = WAVEERR_IOERROR;
    do {
      if (mmioFlush(h, 0) != MMSYSERR_NOERROR) break;
      if (!Block->Created) {
        // An existing file written again: both sizes are rewritten from the data's end.
        Block->DataChunk.cksize = 0;
        Block->RiffChunk.cksize = 0;
        // mmioAscend rewrites a size only for a chunk marked dirty, and WaveWriteData marks just
        // the data chunk.
        Block->RiffChunk.dwFlags |= MMIO_DIRTY;
      }
      // Ascending sizes the chunk from the position: put it at the end of the data,
      // wherever the last write left it.
      const int64_t end = int64_t(Block->DataOffset) + Block->DataBytes;
      if (mmioSeek64(h, end, SEEK_SET) != end) break;
      if (mmioAscend(h, &Block->DataChunk, 0) != MMSYSERR_NOERROR) break;
      // Compressed formats get a fact chunk with the sample count, which byte counts alone do not
      // give exactly.
      if (!IsPcm(Block->Format)) {
        MMCKINFO fact{};
        fact.ckid = kFact;
        fact.cksize = 4;
        unsigned char word[4];
        PutLE32(word, Block->Samples);
        if (mmioCreateChunk(h, &fact, 0) != MMSYSERR_NOERROR) break;
        if (mmioWrite(h, reinterpret_cast<char*>(word), 4) != 4) break;
        if (mmioAscend(h, &fact, 0) != MMSYSERR_NOERROR) break;
      }
      // A failed write counts only if there was a list to write. The info list below is treated
      // the same way.
      if (DispListWrite(h, Block->DispList) != RIFF_NOERROR && Block->DispList) break;
      if (InfoListWrite(h, Block->InfoList) != RIFF_NOERROR && Block->InfoList) break;
      // Ascended last, because the RIFF size covers the chunks written before it.
      if (mmioAscend(h, &Block->RiffChunk, 0) != MMSYSERR_NOERROR) break;
      const int64_t length = mmioSeek64(h, 0, SEEK_CUR);
      if (length < 0) break;
      Block->FileLength = uint32_t(length);
      Block->EndSample = Block->Samples;
      result = WAVEERR_NOERROR;
    } while (false);
  }
  // Closing can still flush buffered bytes, so its failure counts as a failed write and must be
  // known before the commit.
  if (h && mmioClose(h, 0) != MMSYSERR_NOERROR) result = WAVEERR_IOERROR;
  Block->Handle = nullptr;
  Block->BytesLeft = 0;
  Block->CurrentSample = 0;
  if (Block->Replacement) {
    // A file opened for writing and left unwritten stays as it was.
    if (result == WAVEERR_NOERROR && written && !Block->Replacement->Commit()) result = WAVEERR_IOERROR;
    delete Block->Replacement;
    Block->Replacement = nullptr;
  }
  return result;
}

// Runs the whole sequence of create, write and finish. An empty buffer fails, since WaveWriteData
// refuses a count of 0, and no file is put in place.
int32_t WaveSaveBuffer(const char* FileName, const WAVEFORMATEX* Format, const void* Buffer, int32_t Bytes) {
  TWaveFileBlock* block = nullptr;
  int32_t result = WaveCreateBlock(block, Format);
  if (result == WAVEERR_NOERROR) result = WaveCreateFile(block, FileName);
  if (result == WAVEERR_NOERROR && WaveWriteData(block, Buffer, Bytes) <= 0) result = WAVEERR_IOERROR;
  if (result == WAVEERR_NOERROR) {
    result = WaveFinishFile(block);
  }
  // Unfinished, the new file goes with the block and an old one stays.
  if (block) WaveCloseFile(block);
  return result;
}

int32_t WaveSetIOBuffer(TWaveFileBlock* Block, int32_t BufferSize) {
  if (!Block) return WAVEERR_BADPARAM;
  // The buffer size has no bearing on these sources, so the call succeeds without doing anything.
  // Other sources need an open handle.
  if (Block->Flags & (WAVE_SRC_MEMORY | WAVE_SRC_RAW)) return WAVEERR_NOERROR;
  if (!Block->Handle || BufferSize < 0) return WAVEERR_NOFORMAT;
  return int32_t(mmioSetBuffer(Block->Handle, nullptr, BufferSize, 0));
}

int32_t WaveCopyInfo(TWaveFileBlock* Target, const TWaveFileBlock* Source) {
  if (!Target || !Source) return WAVEERR_BADPARAM;
  if (InfoListCopy(Target->InfoList, Source->InfoList) != RIFF_NOERROR) return WAVEERR_NOFORMAT;
  if (DispListCopy(Target->DispList, Source->DispList) != RIFF_NOERROR) return WAVEERR_NOFORMAT;
  return WAVEERR_NOERROR;
}

bool WaveFileIsValid(const char* FileName, int32_t Flags) {
  if (!FileName || !*FileName) return false;
  TWaveFileBlock* block;
  if (WaveOpenFile(block, FileName, kWave, Flags) != WAVEERR_NOERROR) return false;
  WaveCloseFile(block);
  return true;
}

// MMIO_PARSE writes the full path back into the same buffer, which must have room for it. The
// non-null result signals success and is not a handle to close.
bool WaveParseFileName(char* FileName) { return FileName && mmioOpen(FileName, nullptr, MMIO_PARSE) != nullptr; }

bool WaveFileExists(const char* FileName) {
  if (!FileName) return false;
  // mmioOpen takes a writable name, so it gets a copy and the caller's string stays as it is.
  std::string name = FileName;
  return mmioOpen(name.data(), nullptr, MMIO_EXIST) != nullptr;
}

bool WaveDeleteFile(const char* FileName) {
  if (!FileName) return false;
  std::string name = FileName;
  return mmioOpen(name.data(), nullptr, MMIO_DELETE) != nullptr;
}

// FileName is both input and output and must hold 260 characters. An empty string selects the
// system's temporary folder; otherwise the folder part of the given name is used.
bool WaveTempFileName(char* FileName) {
  if (!FileName) return false;
  constexpr DWORD kRoom = 260;
  if (!*FileName) {
    const DWORD n = GetTempPath(kRoom, FileName);
    if (n == 0 || n >= kRoom) return false;
  }
  if (!WaveParseFileName(FileName)) return false;
  std::string folder = FileName;
  const size_t slash = folder.rfind('/');
  // "/tmp/a.wav" gives "/tmp/"; a name without a slash gives the current folder.
  folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
  // A free name is taken by creating its file exclusively, so no existing file is ever
  // touched; only that empty file, made here, is deleted again for the caller to create.
  char name[kRoom];
  if (GetTempFileName(folder.c_str(), "w", 0, name) == 0) return false;
  WaveDeleteFile(name);
  std::snprintf(FileName, kRoom, "%s", name);
  return true;
}
